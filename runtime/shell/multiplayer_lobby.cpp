// The lobby's menu: its input with auto-repeat, its pages' actions, the room exchange with
// the start handshake, the race started from it, and the lobby installed into the start-up's
// online seam and the canvas.
#include <cstdio>
#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/gfx/skr/gl.h"
#include "runtime/guest/guest.h"
#include "runtime/guest/hooks.h"
#include "runtime/net/netplay.h"
#include "runtime/net/netplay_discovery.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/env.h"
#include "runtime/platform/files.h"
#include "runtime/platform/thread.h"
#include "runtime/shell/front_hooks.h"
#include "runtime/shell/multiplayer_bridge.h"
#include "runtime/shell/multiplayer_canvas.h"
#include "runtime/shell/multiplayer_lobby_parts.h"
#include "runtime/shell/multiplayer_session.h"
#include "runtime/shell/online_glue.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/shell.h"
#include "runtime/tracks/track_mods.h"

using namespace lobby;

multiplayer_lobby_hooks_t multiplayer_lobby_hooks = {platform_monotonic_ms};
void multiplayer_lobby_hooks_set_defaults(void) {
    multiplayer_lobby_hooks = multiplayer_lobby_hooks_t{platform_monotonic_ms};
}

namespace {
constexpr uint32_t NO_TRACK_LAPS = 0xFFFFFFFFu; // no track's laps read yet
// Exchanges of the host's last handshake step at most (the 350 ms bound with a stopped clock).
constexpr int START_EXCHANGES_MAX = 200;
// Headless, a lobby tick that waits on the network waits this long at most (a frame at 60 Hz).
constexpr uint32_t HEADLESS_WAIT_MS = 17;
} // namespace

void lobby::set_status(const char* text) { std::snprintf(menu.status, sizeof menu.status, "%s", text); }
bool lobby::joiner(void) { return menu.session_options.mode == NETPLAY_MODE_JOIN; }

namespace {
void close_room(void) {
    netplay_close();
    SDL_StartTextInput();
    menu.page = MP_PAGE_MAIN;
    menu.cursor = 0;
    menu.connected = 0;
    menu.ready = 0;
    menu.start_state = ROOM_START_NONE;
    menu.remote = room_info{};
    menu.session_options.mode = NETPLAY_MODE_NONE;
    menu.dirty = 1;
}

void advance_revision(void) {
    if (joiner()) return;
    if (++menu.options_revision == 0) menu.options_revision = 1;
}
void options_changed(void) {
    advance_revision();
    menu.ready = 0;
    menu.start_state = ROOM_START_NONE;
}

void cycle_track(int step) {
    const uint32_t n = GAME_TRACK_COUNT + (uint32_t)track_mods_count();
    for (uint32_t i = 0; i < n; i++) {
        menu.track = (uint32_t)(((int64_t)menu.track + step + n) % n);
        if (multiplayer_track_valid(menu.track)) break;
    }
}

// The laps a track races: a custom track's own, else the given count. Read once per track
// while the track list stands (the canvas asks at every redraw): the track last read and its
// own laps (0: none of its own).
struct track_laps_cache {
    uint32_t track = NO_TRACK_LAPS;
    uint32_t own = 0;
};
track_laps_cache laps_cache;
uint32_t track_laps(uint32_t track, uint32_t laps) {
    if (track != laps_cache.track) {
        laps_cache.track = track;
        laps_cache.own = multiplayer_track_laps(track, 0);
    }
    return laps_cache.own ? laps_cache.own : laps;
}
void track_list_changed(void) {
    track_mods_scan();
    track_laps_forget();
}
const char* remote_label_hook(const room_info* remote, char* buffer) {
    return multiplayer_remote_car_label(remote, buffer);
}

} // namespace

multiplayer_config_t lobby::race_setup(void) {
    uint32_t n = netplay_player_count();
    n = n < 2 ? 2 : n > RACE_PLAYERS ? RACE_PLAYERS : n;
    multiplayer_config_t config{};
    for (uint32_t i = 0; i < n; i++) config.players[i] = netplay_player(i);
    config.track = menu.track;
    config.laps = match_laps(); // a custom track races its own laps
    config.input_delay = menu.delay;
    config.player_count = n;
    const uint32_t own = joiner() ? 1 : 0, other = 1 - own;
    race_player& mine = config.players[own];
    char title[CAR_TITLE_SIZE] = {0};
    mine = race_player{menu.car, 0, 0, {}};
    multiplayer_car_describe(menu.car, &mine.mod_hash, &mine.donor, title);
    car_title_copy(mine.title, title);
    race_player& theirs = config.players[other];
    theirs = race_player{menu.remote.car, menu.remote.mod_hash, menu.remote.donor, {}};
    car_title_copy(theirs.title, menu.remote.title);
    return config;
}

namespace {
void race_start(void) {
    select_race_track(menu.track);
    const multiplayer_config_t config = race_setup();
    netplay_options race = menu.session_options;
    race.mod_compatible = 1;
    const char* address = netplay_connected_address();
    if (address && address[0]) std::snprintf(race.address, sizeof race.address, "%.63s", address);
    race.port = (netplay_connected_port() ? netplay_connected_port() : menu.session_options.port) + 1;
    race.input_delay = menu.delay;
    race.timeout_ms = MP_RACE_TIMEOUT_MS;

    netplay_close();
    lan_close();
    menu.connected = 0;
    menu.ready = 0;
    menu.start_state = ROOM_START_NONE;
    menu.session_options.mode = NETPLAY_MODE_NONE;
    menu.remote = room_info{};
    menu.dirty = 1;
    host_multiplayer_race(&race, &config);
    set_status("MATCH ENDED");
    menu.dirty = 1;
    menu.page = MP_PAGE_MAIN;
    menu.cursor = 0;
}

} // namespace

uint32_t lobby::match_laps(void) { return track_laps(menu.track, menu.laps); }
void lobby::track_laps_forget(void) { laps_cache = track_laps_cache{}; }


void multiplayer_menu_init(void) {
    // The lobby's other records start afresh with the menu: no connection job, no
    // local-network room (the laps of the tracks are read again below).
    connection_reset();
    lan_reset();
    uint32_t* art0 = menu.art[0];
    uint32_t* art1 = menu.art[1];
    uint32_t* canvas = menu.canvas;
    menu = multiplayer_menu_t{};
    menu.art[0] = art0; // the pictures and canvas, once loaded, live for the process
    menu.art[1] = art1;
    menu.canvas = canvas;
    menu.laps = 3;
    menu.delay = 2;
    menu.port = MP_LOBBY_PORT;
    // The command line's --online-port and --online-delay are the lobby's too (a lobby
    // session's port must be one below 65535: its race takes the next).
    if (online_options.port >= 1 && online_options.port <= LOBBY_PORT_MAX) {
        menu.port = online_options.port;
        menu.delay = online_options.input_delay <= NETPLAY_MAX_DELAY ? online_options.input_delay : menu.delay;
    }
    menu.options_revision = 1;
    menu.dirty = 1;
    menu.active = multiplayer_vanilla ? 1 : 0;
    set_status("P2P ROLLBACK READY - QUICK MATCH OR CREATE MATCH");
    track_list_changed();
    if (menu.canvas) return;
    char path[64];
    for (int i = 1; i <= 2; i++) {
        std::snprintf(path, sizeof path, MP_ART_PATH_FORMAT, i);
        char byte;
        size_t got = 0;
        if (platform_files_read(path, &byte, 1, &got) != PLATFORM_FILE_OK) return;
    }
    multiplayer_canvas_load();
}

void multiplayer_menu_open(void) {
    track_list_changed();
    const uint32_t p0 = record(0), p1 = record(1);
    if (!record_ok(p0) || !record_ok(p1)) return;
    multiplayer_saved_t& s = multiplayer_saved;
    s.addresses[0] = p0;
    s.addresses[1] = p1;
    std::memcpy(s.profiles[0], &psx_ram[p0 & RAM_MASK], MP_RECORD_SIZE);
    std::memcpy(s.profiles[1], &psx_ram[p1 & RAM_MASK], MP_RECORD_SIZE);
    s.valid = 1;
    s.profile_index = p1 == LW(MP_CURRENT_RECORD) ? 1 : 0;
    s.cursor = (uint8_t)LBU(MP_MENU_CURSOR);
    s.restore_preview = 0;
    menu.previous_buttons = 0xFFFF;
    menu.active = 1;
    menu.page = MP_PAGE_MAIN;
    menu.cursor = 0;
    menu.ready = 0;
    menu.start_state = ROOM_START_NONE;
    const uint32_t car = LBU(p0 + MP_RECORD_CAR), track = LBU(p0 + MP_RECORD_TRACK);
    menu.car = multiplayer_car_valid(car) ? car : 0;
    multiplayer_car_prepare_preview(menu.car);
    menu.track = multiplayer_track_valid(track) ? track : 0;
    multiplayer_native.native_ready = 1;
    multiplayer_native.race_applied = 0;
    multiplayer_native.preview_track = multiplayer_native.preview_car = -1;
    unlock_records(p0, p1); // the saved copies keep the player's own unlocks
    menu.dirty = 1;
    // Back from a race that ended early, the player is told why.
    const char* race_end = host_multiplayer_race_ended();
    set_status(race_end[0] ? race_end : "QUICK MATCH READY - VANILLA & MOD CARS SUPPORTED");
    SDL_StartTextInput(); // a code or address may be typed on the main page
    std::fprintf(stderr, "multiplayer: lobby ready\n");
}

void multiplayer_menu_tick(uint32_t buttons) {
    if (!menu.active) return;
    if (!booting_lock()) buttons |= lobby_script_tick();
    const uint16_t held = (uint16_t)buttons;
    uint16_t pressed = held & (uint16_t)~menu.previous_buttons;
    menu.previous_buttons = held;
    const uint64_t now = multiplayer_lobby_hooks.clock();
    if (held & MP_PAD_DIRECTIONS) {
        if (pressed & MP_PAD_DIRECTIONS) {
            menu.repeat_deadline = now + MP_REPEAT_FIRST_MS;
        } else if (now >= menu.repeat_deadline) {
            menu.repeat_deadline = now + MP_REPEAT_NEXT_MS;
            pressed |= held & MP_PAD_DIRECTIONS;
        }
    }
    const bool lock = booting_lock();
    const uint32_t n = multiplayer_menu_rows(menu.page);
    if (pressed & MP_PAD_UP) {
        if (!lock && !menu.start_state && !searching()) {
            menu.cursor = (menu.cursor + n - 1) % n;
            menu.dirty = 1;
        }
    } else if (pressed & MP_PAD_DOWN) {
        if (!lock && !menu.start_state && !searching()) {
            menu.cursor = (menu.cursor + 1) % n;
            menu.dirty = 1;
        }
    }
    if (pressed & MP_PAD_LEFT) {
        if (!lock) multiplayer_navigate(MP_MOVE_LEFT);
    } else if (pressed & MP_PAD_RIGHT) {
        if (!lock) multiplayer_navigate(MP_MOVE_RIGHT);
    }
    if (pressed & (MP_PAD_CROSS | MP_PAD_START)) {
        if (!lock) multiplayer_navigate(MP_MOVE_CONFIRM);
    }
    if (pressed & MP_PAD_CIRCLE) multiplayer_back();
    const bool car_lock = lock || menu.start_state || searching();
    if (pressed & MP_PAD_L1) {
        if (!car_lock) multiplayer_change_car(-1);
    } else if (pressed & MP_PAD_R1) {
        if (!car_lock) multiplayer_change_car(+1);
    }
    if (menu.connecting) pump_connection();
    if (menu.connected && !menu.connecting) multiplayer_lobby_tick();
    if (!menu.active) return; // left, or the race started
    lan_sync();
    // Headless nothing paces the frames: a tick that waits on the network (the connection
    // job, the other player's room packets) waits for it up to a frame's time, instead of
    // spinning thousands of frames on the processor the job and the peer need.
    if (!headless) return;
    if (menu.connecting) {
        for (uint32_t waited = 0; waited < HEADLESS_WAIT_MS && !connection_finished(); waited++)
            platform_sleep_ms(1);
    } else if (menu.connected) {
        netplay_wait_peer(HEADLESS_WAIT_MS);
    }
}

int multiplayer_menu_event(const SDL_Event* event) {
    if (!menu.active) return 0;
    if (event->type == SDL_KEYDOWN &&
        (event->key.keysym.sym == SDLK_ESCAPE || event->key.keysym.sym == SDLK_AC_BACK))
        multiplayer_back();
    if (event->type == SDL_KEYDOWN && event->key.keysym.sym == SDLK_BACKSPACE) join_erase();
    if (event->type == SDL_TEXTINPUT) join_type(event->text.text);
    return event->type == SDL_KEYDOWN || event->type == SDL_KEYUP || event->type == SDL_TEXTINPUT ? 1 : 0;
}

int multiplayer_menu_active(void) { return menu.active ? 1 : 0; }
int multiplayer_menu_cancelled(void) { return menu.cancel_requested ? 1 : 0; }

void multiplayer_navigate(multiplayer_move move) {
    if (menu.start_state || searching()) return;
    const int step = move == MP_MOVE_LEFT ? -1 : 1;
    const bool confirm = move == MP_MOVE_CONFIRM;
    if (menu.cursor == MP_ROW_CAR) {
        multiplayer_change_car(step);
    } else if (menu.page == MP_PAGE_MAIN) {
        if (confirm && menu.cursor == MP_ROW_QUICK_MATCH) {
            connect_room(NETPLAY_MODE_JOIN);
        } else if (confirm && menu.cursor == MP_ROW_CREATE_MATCH) {
            menu.page = MP_PAGE_OPEN;
            menu.cursor = 0;
            connect_room(NETPLAY_MODE_HOST);
        } else if (confirm && menu.cursor == MP_ROW_BACK) {
            multiplayer_back();
        }
    } else if (menu.page == MP_PAGE_OPEN) {
        if (menu.cursor == MP_ROW_TRACK || menu.cursor == MP_ROW_LAPS) {
            if (menu.cursor == MP_ROW_TRACK)
                cycle_track(step);
            else
                menu.laps = ((menu.laps + 7 + (uint32_t)step) & 7) + 1;
            options_changed();
        } else if (confirm && menu.cursor == MP_ROW_OPEN_MATCH) {
            if (!menu.connecting)
                connect_room(NETPLAY_MODE_HOST);
            else
                multiplayer_back();
        }
    } else if (menu.page == MP_PAGE_ROOM) {
        if (menu.cursor == MP_ROW_TRACK) {
            if (joiner()) {
                if (confirm) set_status("HOST (P1) SELECTS THE TRACK");
            } else {
                cycle_track(step);
                options_changed();
            }
        } else if (confirm && menu.cursor == MP_ROW_READY) {
            menu.ready = !menu.ready;
        } else if (confirm && menu.cursor == MP_ROW_START) {
            if (netplay_files_differ()) {
                set_status("GAME FILES DIFFER - NO RACE WITH THIS PLAYER");
            } else if (menu.ready && menu.remote.ready && menu.remote.options_revision == menu.options_revision) {
                menu.status[0] = 0;
                menu.start_state = joiner() ? ROOM_START_JOINER_READY : ROOM_START_HOST_ASKS;
            } else {
                set_status("BOTH PLAYERS MUST BE READY");
            }
        } else if (confirm && menu.cursor == MP_ROW_LEAVE) {
            multiplayer_back();
        }
    }
    menu.dirty = 1;
}

void multiplayer_change_car(int step) {
    const uint32_t limit = multiplayer_car_limit();
    for (uint32_t i = 0; i < limit; i++) {
        menu.car = (uint32_t)(((int64_t)menu.car + limit + step) % limit);
        if (multiplayer_car_valid(menu.car)) break;
    }
    multiplayer_car_prepare_preview(menu.car);
    menu.ready = 0;
    menu.start_state = ROOM_START_NONE;
    menu.dirty = 1;
    advance_revision();
}

void multiplayer_back(void) {
    if (menu.connecting) {
        menu.cancel_requested = 1;
        return;
    }
    if (menu.start_state) return;
    if (menu.page == MP_PAGE_ROOM) {
        netplay_close();
        menu.connected = 0;
        menu.ready = 0;
        menu.start_state = ROOM_START_NONE;
        menu.remote = room_info{};
        menu.session_options.mode = NETPLAY_MODE_NONE;
    }
    if (menu.page == MP_PAGE_OPEN || menu.page == MP_PAGE_ROOM) {
        menu.page = MP_PAGE_MAIN;
        menu.cursor = 0;
        menu.dirty = 1;
        SDL_StartTextInput(); // a code or address may be typed on the main page
        return;
    }
    netplay_close();
    lan_close();
    menu.active = 0;
    menu.connected = 0;
    menu.ready = 0;
    menu.start_state = ROOM_START_NONE;
    SDL_StopTextInput();
    refresh_idle_timer();
    if (multiplayer_saved.valid) {
        menu.car = multiplayer_saved.profiles[0][MP_RECORD_CAR];
        menu.track = multiplayer_saved.profiles[0][MP_RECORD_TRACK];
        multiplayer_saved.restore_preview = 1;
        multiplayer_native.preview_track = multiplayer_native.preview_car = -1;
    }
    host_multiplayer_close();
}


// ---------------------------------------------------------------------------
namespace {
// A track file's name as the lobby's lines show it: in capitals (the lobby's font has them).
void capitals(char* out, size_t size, const char* name) {
    size_t i = 0;
    for (; name[i] && i + 1 < size; i++) out[i] = name[i] >= 'a' && name[i] <= 'z' ? (char)(name[i] - 32) : name[i];
    out[i] = 0;
}

// The joiner lacks the host's custom track (or has one of its name with other content): the
// player is told its name, the log says which, the host is told why with the last packet, and
// the room ends.
void leave_without_track(room_info& local, const room_info& host, int found) {
    char name[NETPLAY_TRACK_NAME_SIZE], text[MP_STATUS_SIZE];
    capitals(name, sizeof name, host.track_name);
    std::snprintf(text, sizeof text, "HOST TRACK %s IS NOT ON THIS PC", name);
    set_status(text);
    std::fprintf(stderr, "multiplayer: the host's track %s (content %016llx) is not on this PC%s\n", host.track_name,
                 (unsigned long long)host.track_hash,
                 found == TRACK_MODS_OTHER_CONTENT ? " (a track of that name with other content is)" : "");
    local.leave = ROOM_LEAVE_NO_TRACK;
    room_info ignored = menu.remote;
    int received = 0;
    netplay_lobby_exchange(&local, &ignored, &received);
    close_room();
}
} // namespace

void multiplayer_lobby_tick(void) {
    room_info local{};
    local.car = menu.car;
    local.track = menu.track;
    local.laps = menu.laps;
    local.delay = menu.delay;
    local.options_revision = menu.options_revision;
    local.ready = menu.ready;
    local.start_state = menu.start_state;
    char title[CAR_TITLE_SIZE] = {0};
    multiplayer_car_describe(menu.car, &local.mod_hash, &local.donor, title);
    car_title_copy(local.title, title);
    // A custom track goes by what it is, its place being each machine's own.
    multiplayer_track_identity_of(menu.track, local.track_name, &local.track_hash);

    room_info got = menu.remote;
    int received = 0;
    if (!netplay_lobby_exchange(&local, &got, &received)) {
        // A peer that said why it leaves: that, rather than that it left.
        set_status(menu.peer_left[0] ? menu.peer_left : netplay_error());
        close_room();
        return;
    }
    if (received) {
        if (joiner()) {
            // The host's track here: a game track by its place, a custom one by its file name
            // and content, wherever it lies in this machine's list.
            uint32_t track = got.track;
            if (got.track >= (uint32_t)CUSTOM_TRACK_FIRST) {
                const int found = multiplayer_track_find(got.track_name, got.track_hash);
                if (found < 0) return leave_without_track(local, got, found);
                track = (uint32_t)found;
            } else if (!multiplayer_track_valid(got.track)) {
                char text[MP_STATUS_SIZE];
                std::snprintf(text, sizeof text, "HOST TRACK NOT FOUND ON THIS PC (TRACK %u)", got.track);
                set_status(text);
                close_room();
                return;
            }
            const bool same = got.options_revision == menu.options_revision && got.car == menu.remote.car &&
                              got.mod_hash == menu.remote.mod_hash && menu.track == track &&
                              menu.laps == got.laps && menu.delay == got.delay;
            if (!same) {
                menu.ready = 0;
                menu.start_state = ROOM_START_NONE;
            }
            menu.track = track;
            menu.laps = got.laps;
            menu.delay = got.delay;
            menu.options_revision = got.options_revision;
            if ((got.start_state == ROOM_START_HOST_ASKS || got.start_state == ROOM_START_RACE) && got.ready &&
                menu.ready && !netplay_files_differ())
                menu.start_state = ROOM_START_JOINER_READY;
        } else if (got.leave == ROOM_LEAVE_NO_TRACK) {
            // The joiner lacks this room's track and leaves: this side is told which.
            char name[NETPLAY_TRACK_NAME_SIZE];
            capitals(name, sizeof name, local.track_name);
            std::snprintf(menu.peer_left, sizeof menu.peer_left, "THE OTHER PLAYER DOES NOT HAVE TRACK %s", name);
            set_status(menu.peer_left);
            std::fprintf(stderr, "multiplayer: the other player does not have the track %s and leaves the room\n",
                         local.track_name);
            // Alone with it, the room ends now (a relayed room would otherwise wait out its
            // time-out); a further joiner takes its place once its session has ended.
            if (netplay_player_count() <= 2) return close_room();
        } else {
            menu.peer_left[0] = 0; // a further joiner in its place says nothing of the kind
            if (got.car != menu.remote.car || got.mod_hash != menu.remote.mod_hash) {
                menu.ready = 0;
                menu.start_state = ROOM_START_NONE;
            }
        }
        menu.remote = got;
        menu.dirty = 1;
    }
    if (menu.session_options.mode == NETPLAY_MODE_HOST) {
        if (!(menu.remote.start_state == ROOM_START_JOINER_READY && menu.ready && menu.remote.ready &&
              menu.remote.options_revision == menu.options_revision) ||
            netplay_files_differ())
            return;
        menu.start_state = ROOM_START_RACE;
        local.start_state = ROOM_START_RACE;
        received = 0;
        // A joiner that sees state 3 starts its race and closes its lobby session at once; on
        // a host slower than its joiner that close can already be there when this exchange
        // reads after sending state 3. A failure after the send, then, is no reason to stay:
        // the race starts, as after a failure in the exchanges that follow. Closing the room
        // then would part the players: the joiner in its race, the host back on the main
        // page.
        if (!netplay_lobby_exchange(&local, &got, &received) && !netplay_lobby_sent()) {
            set_status(netplay_error());
            netplay_close();
            menu.connected = 0;
            menu.remote = room_info{};
            menu.page = MP_PAGE_MAIN;
            menu.ready = 0;
            menu.start_state = ROOM_START_NONE;
            menu.session_options.mode = NETPLAY_MODE_NONE;
            menu.dirty = 1;
            return;
        }
        // The joiner must see state 3 before both sessions close.
        const uint64_t until = multiplayer_lobby_hooks.clock() + MP_START_EXCHANGE_MS;
        for (int i = 0; i < START_EXCHANGES_MAX && multiplayer_lobby_hooks.clock() < until; i++) {
            if (!netplay_lobby_exchange(&local, &got, &received)) break;
            platform_sleep_ms(MP_START_EXCHANGE_SLEEP_MS);
        }
        race_start();
    } else if (joiner()) {
        if (menu.remote.start_state == ROOM_START_RACE && menu.start_state == ROOM_START_JOINER_READY) race_start();
    }
}


void multiplayer_lobby_install(void) {
    shell_online.menu_init = multiplayer_menu_init;
    shell_online.menu_open = multiplayer_menu_open;
    shell_online.menu_tick = multiplayer_menu_tick;
    shell_online.menu_event = multiplayer_menu_event;
    shell_online.menu_active = multiplayer_menu_active;
    shell_online.menu_frame = multiplayer_menu_frame;
    shell_online.menu_version = multiplayer_menu_version;
    shell_online.booting = multiplayer_booting;
    shell_online.boot_buttons = multiplayer_boot_buttons;
    shell_online.session_accepts_input = multiplayer_session_accepts_input;
    shell_online.native_reset = multiplayer_native_reset;
    front_hooks.multiplayer_native_update = multiplayer_native_update;
    multiplayer_canvas_hooks.car_name = multiplayer_car_name;
    multiplayer_canvas_hooks.track_name = multiplayer_track_name;
    multiplayer_canvas_hooks.track_laps = track_laps;
    multiplayer_canvas_hooks.remote_car_label = remote_label_hook;
    multiplayer_canvas_hooks.native_ready = native_ready_hook;
    skr_draw_hooks.multiplayer_menu_art = multiplayer_menu_art;
}

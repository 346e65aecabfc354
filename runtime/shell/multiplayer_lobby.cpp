// The lobby's input, its pages' actions, the connection thread, the room exchange with the
// start handshake, and the front-end driver that steers the game's main menu behind it.
#include "runtime/shell/multiplayer_lobby.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/gfx/skr/gl.h"
#include "runtime/guest/guest.h"
#include "runtime/guest/hooks.h"
#include "runtime/net/multiplayer_bridge.h"
#include "runtime/net/multiplayer_session.h"
#include "runtime/net/netplay.h"
#include "runtime/net/netplay_discovery.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/env.h"
#include "runtime/platform/files.h"
#include "runtime/platform/thread.h"
#include "runtime/shell/front_hooks.h"
#include "runtime/shell/multiplayer_canvas.h"
#include "runtime/shell/online_glue.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/shell.h"
#include "runtime/tracks/track_mods.h"

multiplayer_native_t multiplayer_native = {0, 0, 0, -1, -1};
multiplayer_saved_t multiplayer_saved;
uint64_t (*multiplayer_lobby_clock)(void) = platform_monotonic_ms;

namespace {
constexpr uint32_t RECORD_PRESENT_BITS = 0x1F0000u;
constexpr uint32_t RAM_MASK = 0x1FFFFFu, RAM_BYTES = 0x200000u;
constexpr uint32_t UNLOCK_CARS = 0xFFFFFFFFu, UNLOCK_TRACKS = 0x1FFu, UNLOCK_MORE = 0xFFFu;
constexpr uint32_t NO_EVENT = 0xFFFF;
constexpr uint32_t NO_TRACK_LAPS = 0xFFFFFFFFu; // no track's laps read yet
// Exchanges of the host's last handshake step at most (the 350 ms bound with a stopped clock).
constexpr int START_EXCHANGES_MAX = 200;
// Headless, a lobby tick that waits on the network waits this long at most (a frame at 60 Hz).
constexpr uint32_t HEADLESS_WAIT_MS = 17;

// The connection job, shared with the "online-connect" thread.
platform_mutex* connection_lock;
char connection_status[MP_STATUS_SIZE];
netplay_options connection_options;
std::atomic<int> connection_done{0}, connection_cancel{0};
platform_thread* connection_thread;
int connection_result;
// The room code or address the job joins ("" to search), and its own reason when it could
// not be read (the session's error text is then the previous session's).
char connection_join[MP_JOIN_TEXT_SIZE];
char connection_failure[MP_STATUS_SIZE];

// The local-network room of the match this host opened: announced (and its code shown) from
// the match's opening to its end; tried once per match.
bool lan_hosting, lan_tried;
uint32_t lan_announced[5]; // port, car, track, laps, delay as announced

multiplayer_menu_t& m = multiplayer_menu;

void set_status(const char* text) { std::snprintf(m.status, sizeof m.status, "%s", text); }

bool booting_lock(void) { return multiplayer_vanilla && !multiplayer_native.native_ready; }
bool searching(void) { return m.connecting && connection_options.mode != 1; }
bool joiner(void) { return m.session_options.mode == 2; }

// Characters a room code or an address is typed with: the number row's digits, '.' and ':'
// (the keys of the pads' bindings are letters, the arrows and the keypad's).
bool join_character(char c) { return (c >= '0' && c <= '9') || c == '.' || c == ':'; }

// Typed text on the main page, before a search runs.
bool typing_open(void) { return m.active && m.page == MP_PAGE_MAIN && !m.connecting && !m.connected && !m.start_state; }

void join_type(const char* text) {
    if (!typing_open()) return;
    size_t n = strnlen(m.join_text, sizeof m.join_text);
    for (; *text; text++)
        if (join_character(*text) && n + 1 < sizeof m.join_text) m.join_text[n++] = *text;
    m.join_text[n] = 0;
    m.dirty = 1;
}

void join_erase(void) {
    const size_t n = strnlen(m.join_text, sizeof m.join_text);
    if (!typing_open() || n == 0) return;
    m.join_text[n - 1] = 0;
    m.dirty = 1;
}

// The match this side hosts: opened and waiting, or connected as its host.
bool hosting_match(void) {
    return (m.connecting && connection_options.mode == 1) || (m.connected && m.session_options.mode == 1);
}

void lan_close(void) {
    if (lan_hosting) netplay_discovery_close();
    lan_hosting = false;
    if (m.room_code[0]) m.dirty = 1;
    m.room_code[0] = 0;
}

// The match's local-network room follows the match: announced while it is hosted, with the
// lobby's car, track, laps and delay, and its queries answered every tick.
void lan_sync(void) {
    if (!hosting_match()) {
        lan_close();
        lan_tried = false;
        return;
    }
    const uint32_t room[5] = {m.port, m.car, m.track, m.laps, m.delay};
    if (!lan_hosting) {
        if (lan_tried) return;
        lan_tried = true;
        if (!netplay_discovery_host(room[0], room[1], room[2], room[3], room[4])) {
            // Players on the network join by the address then; the match itself is open.
            std::fprintf(stderr, "multiplayer: %s\n", netplay_discovery_error());
            return;
        }
        lan_hosting = true;
        std::memcpy(lan_announced, room, sizeof room);
        netplay_room_code_generate(m.port, m.room_code, sizeof m.room_code);
        std::fprintf(stderr, "multiplayer: local network room %s on port %u\n", m.room_code, m.port);
        m.dirty = 1;
    } else if (std::memcmp(room, lan_announced, sizeof room) != 0) {
        netplay_discovery_update(room[0], room[1], room[2], room[3], room[4]);
        std::memcpy(lan_announced, room, sizeof room);
    }
    netplay_discovery_poll();
}

// The lobby script. Scripted pads count vblanks, which a lobby waiting on the network cannot;
// and a pad script starts again at every restart, where this one is done once the program
// has taken it.
enum class step_kind : uint8_t { press, type, wait_ticks, wait_room, wait_ready, wait_track };
struct lobby_step {
    step_kind kind;
    uint16_t bits;
    uint32_t ticks;
    char text[MP_JOIN_TEXT_SIZE];
};
constexpr int LOBBY_SCRIPT_MAX = 64;
lobby_step script_steps[LOBBY_SCRIPT_MAX];
int script_count, script_at;
uint32_t script_phase;
bool script_read;

struct step_name {
    const char* name;
    uint16_t bits;
};
constexpr step_name STEP_BUTTONS[] = {{"up", MP_PAD_UP},     {"down", MP_PAD_DOWN}, {"left", MP_PAD_LEFT},
                                      {"right", MP_PAD_RIGHT}, {"x", MP_PAD_CROSS},  {"o", MP_PAD_CIRCLE},
                                      {"l1", MP_PAD_L1},     {"r1", MP_PAD_R1},     {"start", MP_PAD_START}};

// One step's text (length n) into *out; false when it is none.
bool parse_step(const char* t, size_t n, lobby_step* out) {
    *out = lobby_step{};
    auto is = [&](const char* word) { return std::strlen(word) == n && std::strncmp(t, word, n) == 0; };
    for (const step_name& b : STEP_BUTTONS)
        if (is(b.name)) {
            out->kind = step_kind::press;
            out->bits = b.bits;
            return true;
        }
    if (is("room") || is("ready")) {
        out->kind = is("room") ? step_kind::wait_room : step_kind::wait_ready;
        return true;
    }
    if (n > 5 && std::strncmp(t, "type=", 5) == 0 && n - 5 < sizeof out->text) {
        out->kind = step_kind::type;
        std::memcpy(out->text, t + 5, n - 5);
        return true;
    }
    // "wait=N" and "track=N": a number of at most 5 digits after the name.
    for (const step_kind kind : {step_kind::wait_ticks, step_kind::wait_track}) {
        const char* name = kind == step_kind::wait_ticks ? "wait=" : "track=";
        const size_t at = std::strlen(name);
        if (n <= at || n > at + 5 || std::strncmp(t, name, at) != 0) continue;
        uint32_t v = 0;
        for (size_t i = at; i < n; i++) {
            if (t[i] < '0' || t[i] > '9') return false;
            v = v * 10 + (uint32_t)(t[i] - '0');
        }
        out->kind = kind;
        out->ticks = v;
        return true;
    }
    return false;
}

// This tick's scripted buttons (the step's action taken).
uint32_t script_tick(void) {
    if (!script_read) multiplayer_lobby_script(platform_env_get("SK_LOBBY_SCRIPT"));
    while (script_at < script_count) {
        const lobby_step& s = script_steps[script_at];
        switch (s.kind) {
        case step_kind::press:
            if (script_phase++ == 0) return s.bits;
            break; // let go: the next press is a new one
        case step_kind::type:
            join_type(s.text);
            break;
        case step_kind::wait_ticks:
            if (script_phase++ < s.ticks) return 0;
            break;
        case step_kind::wait_room:
            if (!(m.connected && m.remote.options_revision != 0)) return 0;
            script_at++;
            continue; // a wait that holds takes no tick
        case step_kind::wait_ready:
            if (!(m.connected && m.remote.ready && m.remote.options_revision == m.options_revision)) return 0;
            script_at++;
            continue;
        case step_kind::wait_track:
            if (m.track != s.ticks) return 0;
            script_at++;
            continue;
        }
        script_at++;
        script_phase = 0;
        return 0;
    }
    return 0;
}

// A player record's address: some bit of 0x1F0000 set (so it is not a null or low pointer)
// and the whole record inside RAM.
bool record_ok(uint32_t address) {
    return (address & RECORD_PRESENT_BITS) != 0 && (address & RAM_MASK) + MP_RECORD_SIZE <= RAM_BYTES;
}
uint32_t record(int i) { return LW(MP_PLAYER_RECORDS + 4u * (uint32_t)i); }

void unlock_records(uint32_t p0, uint32_t p1) {
    for (uint32_t p : {p0, p1}) {
        SW(p + MP_RECORD_UNLOCK, UNLOCK_CARS);
        SW(p + MP_RECORD_UNLOCK + 4, UNLOCK_TRACKS);
        SW(p + MP_RECORD_UNLOCK + 8, UNLOCK_MORE);
    }
}

// The game's frame clock into the front end's idle-timer base, so that its 30-second idle
// event does not fire behind the lobby.
void refresh_idle_timer(void) {
    uint32_t clock = LW(MP_FRAME_CLOCK_SLOT);
    if (clock) SW(MP_IDLE_TIMER, guest_call(clock));
}

void close_room(void) {
    netplay_close();
    SDL_StartTextInput();
    m.page = MP_PAGE_MAIN;
    m.cursor = 0;
    m.connected = 0;
    m.ready = m.start_state = 0;
    m.remote = room_info{};
    m.session_options.mode = 0;
    m.dirty = 1;
}

void advance_revision(void) {
    if (joiner()) return;
    if (++m.options_revision == 0) m.options_revision = 1;
}
void options_changed(void) {
    advance_revision();
    m.ready = 0;
    m.start_state = 0;
}

void cycle_track(int step) {
    const uint32_t n = MP_GAME_TRACKS + (uint32_t)track_mods_count();
    for (uint32_t i = 0; i < n; i++) {
        m.track = (uint32_t)(((int64_t)m.track + step + n) % n);
        if (multiplayer_track_valid(m.track)) break;
    }
}

// The session-only track choice of an online race: 0..11 the game's own tracks.
void select_race_track(uint32_t track) {
    track_mods_select_session(track < MP_GAME_TRACKS ? -1 : (int)(track - MP_GAME_TRACKS));
}

void copy_title(char* out, const char* title) { std::snprintf(out, MP_CONFIG_TITLE, "%.19s", title ? title : ""); }

void join_connection(void) {
    platform_thread_join(connection_thread);
    connection_thread = nullptr;
}

void pump_connection(void) {
    if (m.cancel_requested) connection_cancel.store(1);
    platform_mutex_lock(connection_lock);
    if (std::strncmp(m.status, connection_status, sizeof m.status) != 0) {
        std::snprintf(m.status, sizeof m.status, "%s", connection_status);
        m.dirty = 1;
    }
    platform_mutex_unlock(connection_lock);
    if (connection_done.load() != 1) return;
    join_connection(); // the result is read only after the thread has ended
    m.connecting = 0;
    m.dirty = 1;
    if (connection_result == 0 || m.cancel_requested) {
        if (m.cancel_requested)
            set_status("CONNECTION CANCELLED");
        else if (connection_failure[0])
            set_status(connection_failure);
        else if (netplay_error()[0])
            set_status(netplay_error());
        else
            set_status("COULD NOT CONNECT; CHECK FILES AND NETWORK");
        netplay_close();
        return;
    }
    SDL_StopTextInput();
    m.join_text[0] = 0; // joined: the next search starts afresh
    m.session_options = connection_options;
    m.session_options.mode = netplay_local_player() != 0 ? 2 : 1;
    const char* address = netplay_connected_address();
    if (address && address[0])
        std::snprintf(m.session_options.address, sizeof m.session_options.address, "%.63s", address);
    if (netplay_connected_port()) m.session_options.port = netplay_connected_port();
    m.connected = 1;
    m.remote = room_info{};
    // Peers whose game files differ may meet in the lobby but not race.
    set_status(netplay_files_differ() ? "CONNECTED - GAME FILES DIFFER; NO RACE POSSIBLE"
                                      : "CONNECTED - CHOOSE YOUR CAR AND READY");
    m.page = MP_PAGE_ROOM;
    m.cursor = 0;
    m.ready = 0;
    m.start_state = 0;
}

void race_start(void) {
    select_race_track(m.track);
    uint32_t n = netplay_player_count();
    n = n < 2 ? 2 : n > 6 ? 6 : n;
    multiplayer_config_t config{};
    for (uint32_t i = 0; i < n; i++) {
        config.car[i] = netplay_player_car(i);
        config.mod_hash[i] = netplay_player_mod_hash(i);
        config.donor[i] = netplay_player_donor(i);
        copy_title(config.title[i], netplay_player_title(i));
    }
    config.track = m.track;
    config.laps = multiplayer_track_laps(m.track, m.laps); // a custom track races its own laps
    config.input_delay = m.delay;
    config.player_count = n;
    const uint32_t own = joiner() ? 1 : 0, other = 1 - own;
    uint32_t hash = 0, donor = 0;
    char title[MP_TITLE_SIZE] = {0};
    multiplayer_car_describe(m.car, &hash, &donor, title);
    config.car[own] = m.car;
    config.mod_hash[own] = hash;
    config.donor[own] = donor;
    copy_title(config.title[own], title);
    config.car[other] = m.remote.car;
    config.mod_hash[other] = m.remote.mod_hash;
    config.donor[other] = m.remote.donor;
    char remote_title[NETPLAY_ROOM_TITLE + 1] = {0};
    std::memcpy(remote_title, m.remote.title, NETPLAY_ROOM_TITLE);
    copy_title(config.title[other], remote_title);

    netplay_options race = m.session_options;
    race.mod_compatible = 1;
    const char* address = netplay_connected_address();
    if (address && address[0]) std::snprintf(race.address, sizeof race.address, "%.63s", address);
    race.port = (netplay_connected_port() ? netplay_connected_port() : m.session_options.port) + 1;
    race.input_delay = m.delay;
    race.timeout_ms = MP_RACE_TIMEOUT_MS;

    netplay_close();
    lan_close();
    m.connected = 0;
    m.ready = m.start_state = 0;
    m.session_options.mode = 0;
    m.remote = room_info{};
    m.dirty = 1;
    host_multiplayer_race(&race, &config);
    set_status("MATCH ENDED");
    m.dirty = 1;
    m.page = MP_PAGE_MAIN;
    m.cursor = 0;
}

void race_application(uint32_t p0, uint32_t p1) {
    const multiplayer_config_t& c = multiplayer_config;
    if (!multiplayer_track_valid(c.track)) {
        // The console build ended the program here; the player goes back to the offline game
        // with the reason shown, as after any other failed session.
        if (restart_request) return; // said once; the restart is on its way
        std::fprintf(stderr, "online41: invalid track\n");
        if (!headless && !shell_frame_limited()) // no one to click it in a run with a frame limit
            SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Skarnel Dashrun",
                                     "The online race's track is not on this PC.", win);
        restart_request = 2;
        return;
    }
    uint32_t t = c.track;
    select_race_track(t);
    if (t >= MP_GAME_TRACKS) t = 0;
    SB(p0 + MP_RECORD_CAR, c.car[0]);
    SB(p1 + MP_RECORD_CAR, c.car[1]);
    SB(p0 + MP_RECORD_TRACK, t);
    SB(p1 + MP_RECORD_TRACK, t);
    std::memcpy(&psx_ram[(p0 + MP_RECORD_NAME) & RAM_MASK], "PLAYER 1", 9);
    std::memcpy(&psx_ram[(p1 + MP_RECORD_NAME) & RAM_MASK], "PLAYER 2", 9);
    psx_ram_mark(p0 + MP_RECORD_NAME, 9);
    psx_ram_mark(p1 + MP_RECORD_NAME, 9);
    SB(p0 + MP_RECORD_GAME_MODE, MP_GAME_MODE_EXHIBITION);
    SB(p1 + MP_RECORD_GAME_MODE, MP_GAME_MODE_EXHIBITION);
    SB(MP_LOCAL_PLAYERS, 1);
    multiplayer_native.race_applied = 1;
    m.active = 0;
    multiplayer_native.applied_frame = (uint32_t)host_frame_count();
    std::fprintf(stderr, "online41: starting multiplayer exhibition cars=%u/%u track=%u (%s) laps=%u frame=%u\n",
                 c.car[0], c.car[1], c.track, multiplayer_track_name(c.track), c.laps,
                 multiplayer_native.applied_frame);
    native_event(0, MP_EVENT_CONFIRM);
}

bool main_menu_current(void) { return LW(MP_STATE_CURRENT) == LW(MP_MAIN_MENU_STATE); }

void mirror(uint32_t p0, uint32_t p1) {
    if (!main_menu_current() || LHU(MP_STATE_PENDING) != NO_EVENT) return;
    multiplayer_native_t& n = multiplayer_native;
    if ((int32_t)m.car != n.preview_car) {
        multiplayer_car_prepare_preview(m.car);
        const uint32_t limit = multiplayer_car_limit();
        uint32_t c = (limit - 1 + m.car) % limit;
        for (uint32_t i = 0; i < limit && !multiplayer_car_valid(c); i++) c = (limit - 1 + c) % limit;
        SB(p0 + MP_RECORD_CAR, c);
        n.preview_car = (int32_t)m.car;
        native_event(1, MP_EVENT_RIGHT);
    } else if ((int32_t)m.track != n.preview_track) {
        uint32_t t = m.track < MP_GAME_TRACKS ? (m.track + 11) % 12 : 11;
        for (int i = 0; i < 12 && !multiplayer_track_valid(t); i++) t = (t + 11) % 12;
        SB(p0 + MP_RECORD_TRACK, t);
        n.preview_track = (int32_t)m.track;
        native_event(2, MP_EVENT_RIGHT);
    } else if (multiplayer_saved.restore_preview) {
        for (int i = 0; i < 2; i++) {
            const uint32_t p = i == 0 ? p0 : p1;
            if (p == multiplayer_saved.addresses[i] && record_ok(p)) {
                std::memcpy(&psx_ram[p & RAM_MASK], multiplayer_saved.profiles[i], MP_RECORD_SIZE);
                psx_ram_mark(p, MP_RECORD_SIZE);
            }
        }
        SB(MP_MENU_CURSOR, multiplayer_saved.cursor);
        multiplayer_saved.restore_preview = 0;
    } else {
        SB(MP_MENU_CURSOR, 1); // the game's cursor stays on its CAR row
    }
}

int native_ready_hook(void) { return multiplayer_native.native_ready ? 1 : 0; }

// The laps a custom track sets itself, read once per track while the track list stands (the
// canvas asks at every redraw).
uint32_t laps_track = NO_TRACK_LAPS, laps_own;
uint32_t track_laps_hook(uint32_t track, uint32_t laps) {
    if (track != laps_track) {
        laps_track = track;
        laps_own = multiplayer_track_laps(track, 0);
    }
    return laps_own ? laps_own : laps;
}
void track_list_changed(void) {
    track_mods_scan();
    laps_track = NO_TRACK_LAPS;
}
const char* remote_label_hook(const room_info* remote, char* buffer) {
    return multiplayer_remote_car_label(remote, buffer);
}
} // namespace

// ---------------------------------------------------------------------------
int multiplayer_lobby_script(const char* text) {
    script_read = true;
    script_count = script_at = 0;
    script_phase = 0;
    if (!text) return 1;
    for (const char* t = text; *t;) {
        const char* end = std::strchr(t, ',');
        const size_t n = end ? (size_t)(end - t) : std::strlen(t);
        if (script_count == LOBBY_SCRIPT_MAX || !parse_step(t, n, &script_steps[script_count])) {
            std::fprintf(stderr, "multiplayer: SK_LOBBY_SCRIPT stops at step %d (\"%.*s\")\n", script_count + 1,
                         (int)(n < 40 ? n : 40), t);
            return 0;
        }
        script_count++;
        t = end ? end + 1 : t + n;
    }
    return 1;
}

void multiplayer_menu_init(void) {
    uint32_t* art0 = m.art[0];
    uint32_t* art1 = m.art[1];
    uint32_t* canvas = m.canvas;
    m = multiplayer_menu_t{};
    m.art[0] = art0; // the pictures and canvas, once loaded, live for the process
    m.art[1] = art1;
    m.canvas = canvas;
    m.laps = 3;
    m.delay = 2;
    m.port = MP_LOBBY_PORT;
    // The command line's --online-port and --online-delay are the lobby's too (a lobby
    // session's port must be one below 65535: its race takes the next).
    if (online_options.port >= 1 && online_options.port <= 65534) {
        m.port = online_options.port;
        m.delay = online_options.input_delay <= NETPLAY_MAX_DELAY ? online_options.input_delay : m.delay;
    }
    m.options_revision = 1;
    m.dirty = 1;
    m.active = multiplayer_vanilla ? 1 : 0;
    set_status("P2P ROLLBACK READY - QUICK MATCH OR CREATE MATCH");
    track_list_changed();
    if (m.canvas) return;
    char path[64];
    for (int i = 1; i <= 2; i++) {
        std::snprintf(path, sizeof path, MP_ART_PATH_FORMAT, i);
        char byte;
        size_t got = 0;
        if (platform_files_read(path, &byte, 1, &got) != PLATFORM_FILE_OK) return;
    }
    load_canvas();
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
    m.previous_buttons = 0xFFFF;
    m.active = 1;
    m.page = MP_PAGE_MAIN;
    m.cursor = 0;
    m.ready = 0;
    m.start_state = 0;
    const uint32_t car = LBU(p0 + MP_RECORD_CAR), track = LBU(p0 + MP_RECORD_TRACK);
    m.car = multiplayer_car_valid(car) ? car : 0;
    multiplayer_car_prepare_preview(m.car);
    m.track = multiplayer_track_valid(track) ? track : 0;
    multiplayer_native.native_ready = 1;
    multiplayer_native.race_applied = 0;
    multiplayer_native.preview_track = multiplayer_native.preview_car = -1;
    unlock_records(p0, p1); // the saved copies keep the player's own unlocks
    m.dirty = 1;
    set_status("QUICK MATCH READY - VANILLA & MOD CARS SUPPORTED");
    SDL_StartTextInput(); // a code or address may be typed on the main page
    std::fprintf(stderr, "multiplayer: lobby ready\n");
}

void multiplayer_menu_tick(uint32_t buttons) {
    if (!m.active) return;
    if (!booting_lock()) buttons |= script_tick();
    const uint16_t held = (uint16_t)buttons;
    uint16_t pressed = held & (uint16_t)~m.previous_buttons;
    m.previous_buttons = held;
    const uint64_t now = multiplayer_lobby_clock();
    if (held & MP_PAD_DIRECTIONS) {
        if (pressed & MP_PAD_DIRECTIONS) {
            m.repeat_deadline = now + MP_REPEAT_FIRST_MS;
        } else if (now >= m.repeat_deadline) {
            m.repeat_deadline = now + MP_REPEAT_NEXT_MS;
            pressed |= held & MP_PAD_DIRECTIONS;
        }
    }
    const bool lock = booting_lock();
    const uint32_t n = multiplayer_menu_rows(m.page);
    if (pressed & MP_PAD_UP) {
        if (!lock && !m.start_state && !searching()) {
            m.cursor = (m.cursor + n - 1) % n;
            m.dirty = 1;
        }
    } else if (pressed & MP_PAD_DOWN) {
        if (!lock && !m.start_state && !searching()) {
            m.cursor = (m.cursor + 1) % n;
            m.dirty = 1;
        }
    }
    if (pressed & MP_PAD_LEFT) {
        if (!lock) navigate(3);
    } else if (pressed & MP_PAD_RIGHT) {
        if (!lock) navigate(4);
    }
    if (pressed & (MP_PAD_CROSS | MP_PAD_START)) {
        if (!lock) navigate(5);
    }
    if (pressed & MP_PAD_CIRCLE) back();
    const bool car_lock = lock || m.start_state || searching();
    if (pressed & MP_PAD_L1) {
        if (!car_lock) change_car(-1);
    } else if (pressed & MP_PAD_R1) {
        if (!car_lock) change_car(+1);
    }
    if (m.connecting) pump_connection();
    if (m.connected && !m.connecting) lobby_tick();
    if (!m.active) return; // left, or the race started
    lan_sync();
    // Headless nothing paces the frames: a tick that waits on the network (the connection
    // job, the other player's room packets) waits for it up to a frame's time, instead of
    // spinning thousands of frames on the processor the job and the peer need.
    if (!headless) return;
    if (m.connecting) {
        for (uint32_t waited = 0; waited < HEADLESS_WAIT_MS && connection_done.load() != 1; waited++)
            platform_sleep_ms(1);
    } else if (m.connected) {
        netplay_wait_peer(HEADLESS_WAIT_MS);
    }
}

int multiplayer_menu_event(const SDL_Event* event) {
    if (!m.active) return 0;
    if (event->type == SDL_KEYDOWN &&
        (event->key.keysym.sym == SDLK_ESCAPE || event->key.keysym.sym == SDLK_AC_BACK))
        back();
    if (event->type == SDL_KEYDOWN && event->key.keysym.sym == SDLK_BACKSPACE) join_erase();
    if (event->type == SDL_TEXTINPUT) join_type(event->text.text);
    return event->type == SDL_KEYDOWN || event->type == SDL_KEYUP || event->type == SDL_TEXTINPUT ? 1 : 0;
}

int multiplayer_menu_active(void) { return m.active ? 1 : 0; }
int multiplayer_menu_cancelled(void) { return m.cancel_requested ? 1 : 0; }

void navigate(int direction) {
    if (m.start_state || searching()) return;
    const int step = direction == 3 ? -1 : 1;
    const bool confirm = direction == 5;
    if (m.cursor == MP_ROW_CAR) {
        change_car(step);
    } else if (m.page == MP_PAGE_MAIN) {
        if (confirm && m.cursor == MP_ROW_QUICK_MATCH) {
            connect_room(2);
        } else if (confirm && m.cursor == MP_ROW_CREATE_MATCH) {
            m.page = MP_PAGE_OPEN;
            m.cursor = 0;
            connect_room(1);
        } else if (confirm && m.cursor == MP_ROW_BACK) {
            back();
        }
    } else if (m.page == MP_PAGE_OPEN) {
        if (m.cursor == MP_ROW_TRACK || m.cursor == MP_ROW_LAPS) {
            if (m.cursor == MP_ROW_TRACK)
                cycle_track(step);
            else
                m.laps = ((m.laps + 7 + (uint32_t)step) & 7) + 1;
            options_changed();
        } else if (confirm && m.cursor == MP_ROW_OPEN_MATCH) {
            if (!m.connecting)
                connect_room(1);
            else
                back();
        }
    } else if (m.page == MP_PAGE_ROOM) {
        if (m.cursor == MP_ROW_TRACK) {
            if (joiner()) {
                if (confirm) set_status("HOST (P1) SELECTS THE TRACK");
            } else {
                cycle_track(step);
                options_changed();
            }
        } else if (confirm && m.cursor == MP_ROW_READY) {
            m.ready = !m.ready;
        } else if (confirm && m.cursor == MP_ROW_START) {
            if (netplay_files_differ()) {
                set_status("GAME FILES DIFFER - NO RACE WITH THIS PLAYER");
            } else if (m.ready && m.remote.ready && m.remote.options_revision == m.options_revision) {
                m.status[0] = 0;
                m.start_state = joiner() ? 2 : 1;
            } else {
                set_status("BOTH PLAYERS MUST BE READY");
            }
        } else if (confirm && m.cursor == MP_ROW_LEAVE) {
            back();
        }
    }
    m.dirty = 1;
}

void change_car(int step) {
    const uint32_t limit = multiplayer_car_limit() > 41 ? multiplayer_car_limit() : 41;
    for (uint32_t i = 0; i < limit; i++) {
        m.car = (uint32_t)(((int64_t)m.car + limit + step) % limit);
        if (multiplayer_car_valid(m.car)) break;
    }
    multiplayer_car_prepare_preview(m.car);
    m.ready = 0;
    m.start_state = 0;
    m.dirty = 1;
    advance_revision();
}

void back(void) {
    if (m.connecting) {
        m.cancel_requested = 1;
        return;
    }
    if (m.start_state) return;
    if (m.page == MP_PAGE_ROOM) {
        netplay_close();
        m.connected = 0;
        m.ready = m.start_state = 0;
        m.remote = room_info{};
        m.session_options.mode = 0;
    }
    if (m.page == MP_PAGE_OPEN || m.page == MP_PAGE_ROOM) {
        m.page = MP_PAGE_MAIN;
        m.cursor = 0;
        m.dirty = 1;
        SDL_StartTextInput(); // a code or address may be typed on the main page
        return;
    }
    netplay_close();
    lan_close();
    m.active = 0;
    m.connected = 0;
    m.ready = m.start_state = 0;
    SDL_StopTextInput();
    refresh_idle_timer();
    if (multiplayer_saved.valid) {
        m.car = multiplayer_saved.profiles[0][MP_RECORD_CAR];
        m.track = multiplayer_saved.profiles[0][MP_RECORD_TRACK];
        multiplayer_saved.restore_preview = 1;
        multiplayer_native.preview_track = multiplayer_native.preview_car = -1;
    }
    host_multiplayer_close();
}

void connect_room(int mode) {
    if (m.port > 65534) {
        set_status("INVALID ROOM SETTINGS");
        m.dirty = 1;
        return;
    }
    if (!connection_lock) connection_lock = platform_mutex_create();
    if (!connection_lock) {
        set_status("COULD NOT PREPARE NETWORK JOB");
        m.dirty = 1;
        return;
    }
    m.dirty = 1;
    m.connecting = 1;
    m.cancel_requested = 0;
    connection_options = netplay_options{};
    connection_options.mode = mode;
    connection_options.port = m.port;
    connection_options.input_delay = m.delay;
    connection_options.timeout_ms = MP_CONNECT_TIMEOUT_MS;
    connection_options.mod_compatible = 1;
    const size_t join_length = mode == 2 ? strnlen(m.join_text, sizeof connection_join - 1) : 0;
    std::memcpy(connection_join, m.join_text, join_length);
    connection_join[join_length] = 0;
    connection_failure[0] = 0;
    if (connection_join[0])
        std::snprintf(connection_status, sizeof connection_status, "JOINING %s... (ESC / B TO CANCEL)",
                      connection_join);
    else
        std::snprintf(connection_status, sizeof connection_status, "%s",
                      mode == 1 ? "MATCH OPEN - WAITING FOR PLAYER... (ESC / B TO CANCEL)"
                                : "SEARCHING FOR MATCH... (ESC / B TO CANCEL)");
    connection_done.store(0);
    connection_cancel.store(0);
    connection_thread = platform_thread_start("online-connect", connection_worker, nullptr);
    if (!connection_thread) {
        m.connecting = 0;
        set_status("COULD NOT START NETWORK JOB");
    }
}

void connection_worker(void*) {
    connection_result = 0;
    if (connection_join[0]) {
        // A room code is looked up on the local network first (a quarter of a second's
        // search), so it is read here and not on the main thread. An address without a port,
        // or a code that names none, keeps the lobby's port.
        char address[sizeof connection_options.address];
        uint32_t port = connection_options.port;
        if (!netplay_room_code_parse(connection_join, address, sizeof address, &port) || port < 1 || port > 65534) {
            std::snprintf(connection_failure, sizeof connection_failure, "NOT A ROOM CODE OR ADDRESS: %s",
                          connection_join);
            connection_done.store(1);
            return;
        }
        std::snprintf(connection_options.address, sizeof connection_options.address, "%s", address);
        connection_options.port = port;
    }
    connection_result = host_multiplayer_connect(&connection_options, connect_pump) ? 1 : 0;
    connection_done.store(1);
}

int connect_pump(void*, const char* text) {
    platform_mutex_lock(connection_lock);
    std::snprintf(connection_status, sizeof connection_status, "%s", text ? text : "");
    platform_mutex_unlock(connection_lock);
    return connection_cancel.load() == 0 ? 1 : 0;
}

int multiplayer_connection_running(void) { return connection_thread ? 1 : 0; }

// ---------------------------------------------------------------------------
void lobby_tick(void) {
    room_info local{};
    local.car = m.car;
    local.track = m.track;
    local.laps = m.laps;
    local.delay = m.delay;
    local.options_revision = m.options_revision;
    local.ready = m.ready;
    local.start_state = m.start_state;
    char title[MP_TITLE_SIZE] = {0};
    multiplayer_car_describe(m.car, &local.mod_hash, &local.donor, title);
    std::snprintf(local.title, sizeof local.title, "%.19s", title);

    room_info got = m.remote;
    int received = 0;
    if (!netplay_lobby_exchange(&local, &got, &received)) {
        set_status(netplay_error());
        close_room();
        return;
    }
    if (received) {
        if (joiner()) {
            if (!multiplayer_track_valid(got.track)) {
                char text[MP_STATUS_SIZE];
                std::snprintf(text, sizeof text, "HOST TRACK NOT FOUND ON THIS PC (TRACK %u)", got.track);
                set_status(text);
                close_room();
                return;
            }
            const bool same = got.options_revision == m.options_revision && got.car == m.remote.car &&
                              got.mod_hash == m.remote.mod_hash && m.track == got.track &&
                              m.laps == got.laps && m.delay == got.delay;
            if (!same) m.ready = m.start_state = 0;
            m.track = got.track;
            m.laps = got.laps;
            m.delay = got.delay;
            m.options_revision = got.options_revision;
            if ((got.start_state == 1 || got.start_state == 3) && got.ready && m.ready &&
                !netplay_files_differ())
                m.start_state = 2;
        } else if (got.car != m.remote.car || got.mod_hash != m.remote.mod_hash) {
            m.ready = m.start_state = 0;
        }
        m.remote = got;
        m.dirty = 1;
    }
    if (m.session_options.mode == 1) {
        if (!(m.remote.start_state == 2 && m.ready && m.remote.ready &&
              m.remote.options_revision == m.options_revision) ||
            netplay_files_differ())
            return;
        m.start_state = 3;
        local.start_state = 3;
        received = 0;
        // A joiner that sees state 3 starts its race and closes its lobby session at once; on
        // a host slower than its joiner that close can already be there when this exchange
        // reads after sending state 3. A failure after the send, then, is no reason to stay:
        // the race starts, as after a failure in the exchanges that follow. (The older
        // routine closed the room on any failure of this exchange, and the players parted:
        // the joiner in its race, the host back on the main page.)
        if (!netplay_lobby_exchange(&local, &got, &received) && !netplay_lobby_sent()) {
            set_status(netplay_error());
            netplay_close();
            m.connected = 0;
            m.remote = room_info{};
            m.page = MP_PAGE_MAIN;
            m.ready = m.start_state = 0;
            m.session_options.mode = 0;
            m.dirty = 1;
            return;
        }
        // The joiner must see state 3 before both sessions close.
        const uint64_t until = multiplayer_lobby_clock() + MP_START_EXCHANGE_MS;
        for (int i = 0; i < START_EXCHANGES_MAX && multiplayer_lobby_clock() < until; i++) {
            if (!netplay_lobby_exchange(&local, &got, &received)) break;
            platform_sleep_ms(MP_START_EXCHANGE_SLEEP_MS);
        }
        race_start();
    } else if (joiner()) {
        if (m.remote.start_state == 3 && m.start_state == 2) race_start();
    }
}

void multiplayer_native_update(void) {
    if (m.active) refresh_idle_timer();
    if (!shell_front.main_menu_overlay_active()) return;
    if (!m.active && !multiplayer_race_mode && !host_multiplayer_restoring() &&
        !multiplayer_saved.restore_preview)
        return;
    const uint32_t p0 = record(0), p1 = record(1);
    if (!record_ok(p0) || !record_ok(p1)) return;
    multiplayer_native_t& n = multiplayer_native;
    if (!n.native_ready) {
        n.native_ready = 1;
        m.dirty = 1; // the canvas leaves its loading page
        if (m.active) std::fprintf(stderr, "multiplayer: lobby ready\n");
        if (host_multiplayer_restoring()) {
            if (multiplayer_saved.valid) multiplayer_restore_profiles();
            host_multiplayer_restored();
            return;
        }
        if (m.active || multiplayer_race_mode) unlock_records(p0, p1);
    }
    if (multiplayer_race_mode && !n.race_applied) {
        // The menu refuses a post while another event waits, so the race is applied (and
        // its confirm posted) only on a frame with none waiting; else the confirm would be
        // lost and the session marked as started.
        if (main_menu_current() && LHU(MP_STATE_PENDING) == NO_EVENT) {
            race_application(p0, p1);
            return;
        }
        if (m.active) return;
    } else if (m.active) {
        mirror(p0, p1);
        return;
    }
    if (multiplayer_saved.restore_preview) mirror(p0, p1);
}

void native_event(uint32_t row, uint32_t event) {
    SB(MP_MENU_CURSOR, row);
    guest_call(MP_EVENT_POST, MP_STATE_MACHINE, event);
}

void multiplayer_native_reset(void) {
    // A connection job still running is cancelled and waited for, so no thread outlives
    // the session it was opening.
    if (connection_thread) {
        connection_cancel.store(1);
        join_connection();
    }
    multiplayer_native = multiplayer_native_t{0, 0, 0, -1, -1};
    lan_close();
    m.active = 0;
    m.ready = m.start_state = 0;
    m.connected = m.connecting = 0;
    m.session_options.mode = 0;
    m.remote = room_info{};
    m.dirty = 1;
    track_mods_session_end(); // the player's own track choice back after an online session
}

void multiplayer_restore_profiles(void) {
    if (!multiplayer_saved.valid) return;
    SB(MP_LOCAL_PLAYERS, 1);
    SW(MP_CURRENT_RECORD, LW(MP_PLAYER_RECORDS + 4u * multiplayer_saved.profile_index));
    for (int i = 0; i < 2; i++) {
        const uint32_t p = record(i);
        if (!record_ok(p)) continue;
        std::memcpy(&psx_ram[(p + MP_RECORD_NAME) & RAM_MASK], multiplayer_saved.profiles[i] + MP_RECORD_NAME,
                    MP_RECORD_SIZE - MP_RECORD_NAME);
        psx_ram_mark(p + MP_RECORD_NAME, MP_RECORD_SIZE - MP_RECORD_NAME);
    }
}

int multiplayer_booting(void) { return booting_lock() ? 1 : 0; }

uint32_t multiplayer_boot_buttons(int port, int frame) {
    const uint32_t f = (uint32_t)frame;
    if (port != 0 || multiplayer_native.native_ready) return 0;
    if (f >= 360 && f <= 365) return MP_PAD_DOWN;
    if (f >= 420 && f <= 425) return MP_PAD_CROSS;
    if (f < 120) return 0;
    return f % 120 < 6 ? (uint32_t)(MP_PAD_CROSS | MP_PAD_START) : 0;
}

int multiplayer_session_accepts_input(int frame) {
    return multiplayer_native.race_applied && multiplayer_native.applied_frame + MP_INPUT_AFTER_FRAMES < (uint32_t)frame
               ? 1
               : 0;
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
    multiplayer_canvas_hooks.track_laps = track_laps_hook;
    multiplayer_canvas_hooks.remote_car_label = remote_label_hook;
    multiplayer_canvas_hooks.native_ready = native_ready_hook;
    skr_draw_hooks.multiplayer_menu_art = multiplayer_menu_art;
}

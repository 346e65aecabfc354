// The lobby's bridge to the game's front end behind it: the main menu's car and track
// mirrored into its previews, the scripted boot presses after the restart into a race, the
// race applied to the player records and started from the main menu, and the player's
// records put back afterwards.
#include <cstdio>
#include <cstring>
#include <initializer_list>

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

multiplayer_native_t multiplayer_native = {0, 0, 0, -1, -1};
multiplayer_saved_t multiplayer_saved;

namespace {
constexpr uint32_t RECORD_PRESENT_BITS = 0x1F0000u;
constexpr uint32_t RAM_BYTES = 0x200000u;
constexpr uint32_t UNLOCK_CARS = 0xFFFFFFFFu, UNLOCK_TRACKS = 0x1FFu, UNLOCK_MORE = 0xFFFu;
constexpr uint32_t NO_EVENT = 0xFFFF;
} // namespace

// A player record's address: some bit of 0x1F0000 set (so it is not a null or low pointer)
// and the whole record inside RAM.
bool lobby::record_ok(uint32_t address) {
    return (address & RECORD_PRESENT_BITS) != 0 && (address & RAM_MASK) + MP_RECORD_SIZE <= RAM_BYTES;
}
uint32_t lobby::record(int i) { return LW(MP_PLAYER_RECORDS + 4u * (uint32_t)i); }

void lobby::unlock_records(uint32_t p0, uint32_t p1) {
    for (uint32_t p : {p0, p1}) {
        SW(p + MP_RECORD_UNLOCK, UNLOCK_CARS);
        SW(p + MP_RECORD_UNLOCK + 4, UNLOCK_TRACKS);
        SW(p + MP_RECORD_UNLOCK + 8, UNLOCK_MORE);
    }
}

// The game's frame clock into the front end's idle-timer base, so that its 30-second idle
// event does not fire behind the lobby.
void lobby::refresh_idle_timer(void) {
    uint32_t clock = LW(MP_FRAME_CLOCK_SLOT);
    if (clock) SW(MP_IDLE_TIMER, guest_call(clock));
}


// The session-only track choice of an online race: 0..11 the game's own tracks.
void lobby::select_race_track(uint32_t track) {
    track_mods_select_session(track < GAME_TRACK_COUNT ? -1 : (int)(track - GAME_TRACK_COUNT));
}


namespace {
// One of the game's own menu events posted with the game's cursor on the row.
void native_event(uint32_t row, uint32_t event) {
    SB(MP_MENU_CURSOR, row);
    guest_call(MP_EVENT_POST, MP_STATE_MACHINE, event);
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
        restart_request = SHELL_RESTART_OFFLINE;
        return;
    }
    uint32_t t = c.track;
    select_race_track(t);
    if (t >= GAME_TRACK_COUNT) t = 0;
    SB(p0 + MP_RECORD_CAR, c.players[0].car);
    SB(p1 + MP_RECORD_CAR, c.players[1].car);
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
    menu.active = 0;
    multiplayer_native.applied_frame = (uint32_t)host_frame_count();
    std::fprintf(stderr, "online41: starting multiplayer exhibition cars=%u/%u track=%u (%s) laps=%u frame=%u\n",
                 c.players[0].car, c.players[1].car, c.track, multiplayer_track_name(c.track), c.laps,
                 multiplayer_native.applied_frame);
    native_event(0, MP_EVENT_CONFIRM);
}

bool main_menu_current(void) { return LW(MP_STATE_CURRENT) == LW(MP_MAIN_MENU_STATE); }

void mirror(uint32_t p0, uint32_t p1) {
    if (!main_menu_current() || LHU(MP_STATE_PENDING) != NO_EVENT) return;
    multiplayer_native_t& n = multiplayer_native;
    if ((int32_t)menu.car != n.preview_car) {
        multiplayer_car_prepare_preview(menu.car);
        const uint32_t limit = multiplayer_car_limit();
        uint32_t c = (limit - 1 + menu.car) % limit;
        for (uint32_t i = 0; i < limit && !multiplayer_car_valid(c); i++) c = (limit - 1 + c) % limit;
        SB(p0 + MP_RECORD_CAR, c);
        n.preview_car = (int32_t)menu.car;
        native_event(1, MP_EVENT_RIGHT);
    } else if ((int32_t)menu.track != n.preview_track) {
        // One choice back (the last game track for a custom one), past those this game has
        // not; the "right" posted then moves the menu on.
        const uint32_t tracks = GAME_TRACK_COUNT;
        uint32_t t = menu.track < tracks ? (menu.track + tracks - 1) % tracks : tracks - 1;
        for (uint32_t i = 0; i < tracks && !multiplayer_track_valid(t); i++) t = (t + tracks - 1) % tracks;
        SB(p0 + MP_RECORD_TRACK, t);
        n.preview_track = (int32_t)menu.track;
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
} // namespace

int lobby::native_ready_hook(void) { return multiplayer_native.native_ready ? 1 : 0; }
bool lobby::booting_lock(void) { return multiplayer_vanilla && !multiplayer_native.native_ready; }

void multiplayer_native_update(void) {
    if (menu.active) refresh_idle_timer();
    if (!shell_front.main_menu_overlay_active()) return;
    if (!menu.active && !multiplayer_race_mode && !host_multiplayer_restoring() &&
        !multiplayer_saved.restore_preview)
        return;
    const uint32_t p0 = record(0), p1 = record(1);
    if (!record_ok(p0) || !record_ok(p1)) return;
    multiplayer_native_t& n = multiplayer_native;
    if (!n.native_ready) {
        n.native_ready = 1;
        menu.dirty = 1; // the canvas leaves its loading page
        if (menu.active) std::fprintf(stderr, "multiplayer: lobby ready\n");
        if (host_multiplayer_restoring()) {
            if (multiplayer_saved.valid) multiplayer_restore_profiles();
            host_multiplayer_restored();
            return;
        }
        if (menu.active || multiplayer_race_mode) unlock_records(p0, p1);
    }
    if (multiplayer_race_mode && !n.race_applied) {
        // The menu refuses a post while another event waits, so the race is applied (and
        // its confirm posted) only on a frame with none waiting; else the confirm would be
        // lost and the session marked as started.
        if (main_menu_current() && LHU(MP_STATE_PENDING) == NO_EVENT) {
            race_application(p0, p1);
            return;
        }
        if (menu.active) return;
    } else if (menu.active) {
        mirror(p0, p1);
        return;
    }
    if (multiplayer_saved.restore_preview) mirror(p0, p1);
}

void multiplayer_native_reset(void) {
    // A connection job still running is cancelled and waited for, so no thread outlives
    // the session it was opening.
    connection_stop();
    multiplayer_native = multiplayer_native_t{0, 0, 0, -1, -1};
    lan_close();
    menu.active = 0;
    menu.ready = menu.start_state = 0;
    menu.connected = menu.connecting = 0;
    menu.session_options.mode = NETPLAY_MODE_NONE;
    menu.remote = room_info{};
    menu.dirty = 1;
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

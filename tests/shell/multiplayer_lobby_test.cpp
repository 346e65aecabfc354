// The lobby over planted player records and track names: its input as tables (auto-repeat,
// precedence, the booting and handshake locks, the lap and track cycles, the car change),
// the connection thread with a test double of the online layer's open (connected, failed,
// cancelled), the records saved and unlocked at opening and the way back out, the boot
// presses and the input acceptance, and the race application behind the game's main menu
// with the event post as a recording double (the real post runs in the translated tests).
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/guest/guest.h"
#include "runtime/net/netplay.h"
#include "runtime/net/netplay_discovery.h"
#include "runtime/net/netplay_lobby.h"
#include "runtime/net/netplay_state.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/env.h"
#include "runtime/platform/paths.h"
#include "runtime/platform/sockets.h"
#include "runtime/shell/front_hooks.h"
#include "runtime/shell/multiplayer_bridge.h"
#include "runtime/shell/multiplayer_canvas.h"
#include "runtime/shell/multiplayer_lobby.h"
#include "runtime/shell/multiplayer_lobby_parts.h"
#include "runtime/shell/multiplayer_session.h"
#include "runtime/shell/online_glue.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/shell.h"
#include "runtime/tracks/track_mods.h"
#include "tests/support/functable_edit.h"
#include "tests/support/held_port.h"
#include "tests/support/lobby_front.h"
#include "tests/support/sdl_events.h"
#include "tests/support/tempdir.h"

namespace {
constexpr uint32_t P0 = 0x80100000u, P1 = 0x80101000u;
constexpr uint32_t MAIN_MENU_DESCRIPTOR = 0x80120000u;
constexpr uint32_t T_FRAME_CLOCK = 0x807F0000u;

multiplayer_menu_t& menu = multiplayer_menu;

uint64_t now_ms;
uint64_t fake_clock(void) { return now_ms; }

// The game's event post as a recording double: the cursor row and the event of each post.
struct post {
    uint32_t row, event;
};
std::vector<post> posts;
void T_post(void) {
    posts.push_back({LBU(MP_MENU_CURSOR), R[5]});
    R[2] = 1;
}
void T_frame_clock(void) { R[2] = 0x1234; }

// The online layer's open as a double: its result, and a wait for the cancel when asked.
std::atomic<int> open_result{1};
std::atomic<bool> open_waits_for_cancel{false};
int fake_fingerprint(const char*, const char*, const char*, const char*, uint64_t* out, char*, int,
                     int (*)(void*, const char*), void*) {
    *out = 1;
    return 1;
}
netplay_options opened_with;
std::atomic<int> opens{0};
int fake_open(const netplay_options* options, uint64_t, int (*progress)(void*, const char*), void* user) {
    opened_with = *options;
    opens++;
    if (!progress(user, "LOOKING FOR A ROOM")) return 0;
    if (open_waits_for_cancel) {
        for (int i = 0; i < 5000; i++) { // bounded: 5 s
            if (!progress(user, "STILL LOOKING")) return 0;
            SDL_Delay(1);
        }
        return 0;
    }
    return open_result;
}

int overlay = 1;
int overlay_active(void) { return overlay; }

class LobbyScreen : public ::testing::Test {
protected:
    temp_dir dir;
    working_folder here;
    // An open match announces itself on the local network: on a port of the test's own, its
    // beacon in the test's folder.
    held_port discovery{SOCK_DGRAM};
    std::string old_runtime;
    bool had_runtime = false;

    void SetUp() override {
        ASSERT_TRUE(here.enter(dir.path));
        const char* r = platform_env_get("XDG_RUNTIME_DIR");
        had_runtime = r != nullptr;
        if (r) old_runtime = r;
        platform_env_set("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
        netplay_discovery_set_defaults();
        ASSERT_GT(discovery.port, 0) << discovery.why;
        netplay_discovery_port = (uint16_t)discovery.port;
        netplay_interface_hooks.host_addresses = [](uint8_t(*)[4], int) { return 0; };
        multiplayer_lobby_script(nullptr); // no script but a test's own
        lobby_front_plant(P0, P1, MAIN_MENU_DESCRIPTOR);
        shell_online.content_fingerprint = fake_fingerprint;
        shell_online.open = fake_open;
        shell_front.main_menu_overlay_active = overlay_active;
        overlay = 1;
        open_result = 1;
        open_waits_for_cancel = false;
        net.files_differ = 0;
        opens = 0;
        net.error[0] = 0;
        multiplayer_lobby_hooks.clock = fake_clock;
        now_ms = 1000;
        multiplayer_vanilla = 1;
        multiplayer_race_mode = 0;
        restart_request = SHELL_RESTART_NONE;
        headless = 1;
        posts.clear();
        functable_override(MP_EVENT_POST, T_post);
        // The game's records and its twelve track choices, one of them (5) not named.
        SW(MP_CURRENT_RECORD, P0);
        for (uint32_t t = 0; t < 12; t++) SW(MP_TRACK_NAMES + 4 * t, t == 5 ? 0 : 0x80110000u + 16 * t);
        for (uint32_t t = 0; t < 12; t++) std::snprintf((char*)&psx_ram[0x110000 + 16 * t], 16, "TRACK %u", t);
        std::memcpy(&psx_ram[(P0 + 8) & 0x1FFFFF], "ANNA", 5);
        SB(P0 + MP_RECORD_CAR, 7);
        SB(P0 + MP_RECORD_TRACK, 3);
        SB(MP_MENU_CURSOR, 2);
        multiplayer_native_reset();
        multiplayer_menu_init();
        multiplayer_saved = multiplayer_saved_t{};
    }
    void TearDown() override {
        multiplayer_native_reset(); // joins a job a failed test left running
        functable_restore();
        multiplayer_lobby_hooks_set_defaults();
        multiplayer_lobby_script(nullptr);
        multiplayer_canvas_forget();
        multiplayer_canvas_hooks_set_defaults();
        track_mods_forget();
        multiplayer_vanilla = 0;
        netplay_discovery_set_defaults();
        if (had_runtime)
            platform_env_set("XDG_RUNTIME_DIR", old_runtime.c_str(), 1);
        else
            platform_env_unset("XDG_RUNTIME_DIR");
    }

    void open() {
        multiplayer_menu_open();
        ASSERT_EQ(menu.active, 1u);
        multiplayer_menu_tick(0); // nothing held since the opening
    }
    // One tick with these buttons held, then one with none (a press and a release).
    void press(uint32_t buttons) {
        multiplayer_menu_tick(buttons);
        multiplayer_menu_tick(0);
    }
    // Opens the lobby and confirms a page-0 row whose job then waits for its cancel.
    void start_waiting_job(uint32_t row) {
        open();
        open_waits_for_cancel = true;
        menu.cursor = row;
        multiplayer_navigate(MP_MOVE_CONFIRM);
        ASSERT_EQ(menu.connecting, 1u);
    }
    // Ticks until the connection job has ended (bounded).
    void finish_job() {
        for (int i = 0; i < 5000 && menu.connecting; i++) {
            multiplayer_menu_tick(0);
            SDL_Delay(1);
        }
        ASSERT_EQ(menu.connecting, 0u);
        ASSERT_EQ(multiplayer_connection_running(), 0);
    }
    void add_tracks(int n) {
        for (int i = 0; i < n; i++) {
            char name[32];
            std::snprintf(name, sizeof name, "mods/tracks/t%d.glb", i);
            platform_make_dirs("mods/tracks");
            dir.put(name, "glTF");
        }
        track_mods_scan();
    }
};

// ---------------------------------------------------------------------------
// The lobby's clock seam reads the monotonic clock by default, and set_defaults puts a fake
// one back to it.
TEST(LobbyHooks, TheClockIsTheMonotonicClockByDefault) {
    multiplayer_lobby_hooks.clock = fake_clock;
    multiplayer_lobby_hooks_set_defaults();
    const uint64_t before = platform_monotonic_ms();
    const uint64_t read = multiplayer_lobby_hooks.clock();
    EXPECT_GE(read, before);
    EXPECT_LE(read, platform_monotonic_ms());
}

TEST_F(LobbyScreen, HeldDirectionRepeatsAfter350ThenEvery120) {
    open();
    struct step {
        uint64_t at;
        uint32_t buttons;
        uint32_t cursor;
    };
    // Down held from t=1000; a second direction (right on the CAR row moves the car, not the
    // cursor) pressed at 1700 restarts the wait; released at 2300.
    const step steps[] = {
        {1000, MP_PAD_DOWN, 1}, {1349, MP_PAD_DOWN, 1}, {1350, MP_PAD_DOWN, 2}, {1469, MP_PAD_DOWN, 2},
        {1470, MP_PAD_DOWN, 3}, {1590, MP_PAD_DOWN, 0}, {1700, MP_PAD_DOWN | MP_PAD_UP, 3},
        {2049, MP_PAD_DOWN | MP_PAD_UP, 3}, {2050, MP_PAD_DOWN | MP_PAD_UP, 2}, {2300, 0, 2},
        {2301, MP_PAD_DOWN, 3},
    };
    for (const step& s : steps) {
        now_ms = s.at;
        multiplayer_menu_tick(s.buttons);
        EXPECT_EQ(menu.cursor, s.cursor) << "at " << s.at;
    }
}

TEST_F(LobbyScreen, UpWinsOverDownAndLeftOverRight) {
    open();
    menu.page = MP_PAGE_OPEN;
    menu.cursor = MP_ROW_LAPS;
    press(MP_PAD_UP | MP_PAD_DOWN);
    EXPECT_EQ(menu.cursor, MP_ROW_TRACK);
    menu.cursor = MP_ROW_LAPS;
    press(MP_PAD_LEFT | MP_PAD_RIGHT);
    EXPECT_EQ(menu.laps, 2u);
    press(MP_PAD_L1 | MP_PAD_R1); // L1 wins: one car back from 7
    EXPECT_EQ(menu.car, 6u);
}

TEST_F(LobbyScreen, LocksStopWhatTheyShould) {
    struct row {
        const char* name;
        int booting; // the game's front end still booting
        uint32_t start_state;
        uint32_t buttons;
        uint32_t cursor, car, laps;
        uint32_t active, page;
    };
    // On page 1 with the cursor on LAPS (laps 3, car 7).
    const row rows[] = {
        {"free down", 0, 0, MP_PAD_DOWN, 3, 7, 3, 1, 1},
        {"free right", 0, 0, MP_PAD_RIGHT, 2, 7, 4, 1, 1},
        {"free R1", 0, 0, MP_PAD_R1, 2, 8, 3, 1, 1},
        {"booting down", 1, 0, MP_PAD_DOWN, 2, 7, 3, 1, 1},
        {"booting right", 1, 0, MP_PAD_RIGHT, 2, 7, 3, 1, 1},
        {"booting cross", 1, 0, MP_PAD_CROSS, 2, 7, 3, 1, 1},
        {"booting R1", 1, 0, MP_PAD_R1, 2, 7, 3, 1, 1},
        {"booting circle still backs", 1, 0, MP_PAD_CIRCLE, 0, 7, 3, 1, 0},
        {"handshake down", 0, 1, MP_PAD_DOWN, 2, 7, 3, 1, 1},
        {"handshake right", 0, 1, MP_PAD_RIGHT, 2, 7, 3, 1, 1},
        {"handshake L1", 0, 1, MP_PAD_L1, 2, 7, 3, 1, 1},
        {"handshake circle", 0, 3, MP_PAD_CIRCLE, 2, 7, 3, 1, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        multiplayer_native_reset();
        multiplayer_menu_init();
        open();
        menu.page = MP_PAGE_OPEN;
        menu.cursor = MP_ROW_LAPS;
        menu.start_state = r.start_state;
        multiplayer_native.native_ready = r.booting ? 0 : 1;
        press(r.buttons);
        EXPECT_EQ(menu.cursor, r.cursor);
        EXPECT_EQ(menu.car, r.car);
        EXPECT_EQ(menu.laps, r.laps);
        EXPECT_EQ(menu.active, r.active);
        EXPECT_EQ(menu.page, r.page);
    }
}

TEST_F(LobbyScreen, LapsCycleOneToEightBothWays) {
    open();
    menu.page = MP_PAGE_OPEN;
    menu.cursor = MP_ROW_LAPS;
    menu.laps = 8;
    multiplayer_navigate(MP_MOVE_RIGHT);
    EXPECT_EQ(menu.laps, 1u);
    multiplayer_navigate(MP_MOVE_LEFT);
    EXPECT_EQ(menu.laps, 8u);
    std::vector<uint32_t> seen;
    for (int i = 0; i < 8; i++) {
        multiplayer_navigate(MP_MOVE_RIGHT);
        seen.push_back(menu.laps);
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(LobbyScreen, TrackCycleSkipsUnnamedChoicesAndRunsIntoCustomTracks) {
    struct row {
        int custom;
        uint32_t from;
        int step;
        uint32_t to;
    };
    const row rows[] = {
        {0, 4, +1, 6},  {0, 6, -1, 4},   {0, 11, +1, 0}, {0, 0, -1, 11},
        {2, 11, +1, 12}, {2, 13, +1, 0}, {2, 0, -1, 13},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.custom << " custom, " << r.from << " by " << r.step);
        track_mods_forget();
        if (r.custom) add_tracks(r.custom);
        else
            track_mods_scan();
        open();
        menu.page = MP_PAGE_OPEN;
        menu.cursor = MP_ROW_TRACK;
        menu.track = r.from;
        const uint32_t revision = menu.options_revision;
        menu.ready = 1;
        multiplayer_navigate(r.step < 0 ? MP_MOVE_LEFT : MP_MOVE_RIGHT);
        EXPECT_EQ(menu.track, r.to);
        EXPECT_EQ(menu.options_revision, revision + 1);
        EXPECT_EQ(menu.ready, 0u);
    }
}

TEST_F(LobbyScreen, CarChangeWrapsAndLapsTheReadiness) {
    open();
    menu.car = 0;
    menu.ready = 1;
    const uint32_t revision = menu.options_revision;
    multiplayer_change_car(-1);
    EXPECT_EQ(menu.car, 40u);
    EXPECT_EQ(menu.ready, 0u);
    EXPECT_EQ(menu.options_revision, revision + 1);
    multiplayer_change_car(+1);
    EXPECT_EQ(menu.car, 0u);
    // A joiner's change does not move the room's revision (the host owns it).
    menu.session_options.mode = NETPLAY_MODE_JOIN;
    menu.options_revision = 0xFFFFFFFFu;
    multiplayer_change_car(+1);
    EXPECT_EQ(menu.options_revision, 0xFFFFFFFFu);
    menu.session_options.mode = NETPLAY_MODE_HOST;
    multiplayer_change_car(+1);
    EXPECT_EQ(menu.options_revision, 1u) << "the revision is never 0";
}

TEST_F(LobbyScreen, RoomRowsOfHostAndJoiner) {
    open();
    menu.page = MP_PAGE_ROOM;
    menu.connected = 1;
    menu.session_options.mode = NETPLAY_MODE_JOIN;
    menu.cursor = MP_ROW_TRACK;
    menu.track = 3;
    multiplayer_navigate(MP_MOVE_RIGHT);
    EXPECT_EQ(menu.track, 3u) << "the joiner never changes the track";
    multiplayer_navigate(MP_MOVE_CONFIRM);
    EXPECT_STREQ(menu.status, "HOST (P1) SELECTS THE TRACK");
    menu.cursor = MP_ROW_START;
    multiplayer_navigate(MP_MOVE_CONFIRM);
    EXPECT_STREQ(menu.status, "BOTH PLAYERS MUST BE READY");
    menu.ready = 1;
    menu.remote.ready = 1;
    menu.remote.options_revision = menu.options_revision + 1;
    multiplayer_navigate(MP_MOVE_CONFIRM);
    EXPECT_STREQ(menu.status, "BOTH PLAYERS MUST BE READY") << "other revisions";
    menu.remote.options_revision = menu.options_revision;
    multiplayer_navigate(MP_MOVE_CONFIRM);
    EXPECT_EQ(menu.start_state, 2u);
    EXPECT_STREQ(menu.status, "");
    menu.start_state = 0;
    menu.session_options.mode = NETPLAY_MODE_HOST;
    multiplayer_navigate(MP_MOVE_CONFIRM);
    EXPECT_EQ(menu.start_state, 1u);
}

TEST_F(LobbyScreen, StartRaceDoesNothingWhenTheGameFilesDiffer) {
    open();
    menu.page = MP_PAGE_ROOM;
    menu.connected = 1;
    menu.session_options.mode = NETPLAY_MODE_HOST;
    menu.cursor = MP_ROW_START;
    menu.ready = menu.remote.ready = 1;
    menu.remote.options_revision = menu.options_revision;
    net.files_differ = 1;
    multiplayer_navigate(MP_MOVE_CONFIRM);
    net.files_differ = 0;
    EXPECT_EQ(menu.start_state, 0u);
    EXPECT_NE(std::strstr(menu.status, "GAME FILES DIFFER"), nullptr) << menu.status;
}

// The race's set-up from a room of four: the further joiners' cars come from their slots,
// ours and the main peer's from the lobby's records, on the host's side and the joiner's.
TEST_F(LobbyScreen, TheRaceSetUpTakesEveryPlayersCar) {
    open();
    net.connected = 1;
    net_room.player_count = 4;
    const race_player further[2] = {{17, 0xA1B2C3D4u, 5, "THIRD CAR"}, {30, 0, 30, "FOURTH"}};
    net_room.slots[0].player = race_player{1, 0, 1, "SLOT ZERO"};
    net_room.slots[1].player = race_player{2, 0, 2, "SLOT ONE"};
    net_room.slots[2].player = further[0];
    net_room.slots[3].player = further[1];
    menu.car = 9;
    menu.track = 3;
    menu.delay = 4;
    menu.remote = room_info{};
    menu.remote.car = 22;
    menu.remote.mod_hash = 0x55u;
    menu.remote.donor = 7;
    std::snprintf(menu.remote.title, sizeof menu.remote.title, "%s", "THEIR CAR");
    for (const int32_t mode : {NETPLAY_MODE_HOST, NETPLAY_MODE_JOIN}) {
        SCOPED_TRACE(mode == NETPLAY_MODE_HOST ? "host" : "joiner");
        menu.session_options.mode = mode;
        const multiplayer_config_t c = lobby::race_setup();
        const uint32_t own = mode == NETPLAY_MODE_JOIN ? 1 : 0;
        EXPECT_EQ(c.player_count, 4u);
        EXPECT_EQ(c.track, 3u);
        EXPECT_EQ(c.input_delay, 4u);
        EXPECT_EQ(c.players[own].car, 9u);
        EXPECT_EQ(c.players[1 - own].car, 22u);
        EXPECT_EQ(c.players[1 - own].mod_hash, 0x55u);
        EXPECT_EQ(c.players[1 - own].donor, 7u);
        EXPECT_STREQ(c.players[1 - own].title, "THEIR CAR");
        for (int k = 0; k < 2; k++) {
            const race_player& p = c.players[2 + k];
            EXPECT_EQ(p.car, further[k].car) << k;
            EXPECT_EQ(p.mod_hash, further[k].mod_hash) << k;
            EXPECT_EQ(p.donor, further[k].donor) << k;
            EXPECT_STREQ(p.title, further[k].title) << k;
        }
        EXPECT_EQ(c.players[4].car, 0u) << "no fifth player";
    }
    net_room = {};
    net.connected = 0;
}

// ---------------------------------------------------------------------------
TEST_F(LobbyScreen, OpeningSavesAndUnlocksTheRecordsAndBackPutsThemBack) {
    SW(P0 + 20, 3);
    functable_add(T_FRAME_CLOCK, T_frame_clock);
    SW(MP_FRAME_CLOCK_SLOT, T_FRAME_CLOCK);
    open();
    EXPECT_EQ(menu.car, 7u);
    EXPECT_EQ(menu.track, 3u);
    EXPECT_STREQ(menu.status, "QUICK MATCH READY - VANILLA & MOD CARS SUPPORTED");
    for (uint32_t p : {P0, P1}) {
        EXPECT_EQ(LW(p + 20), 0xFFFFFFFFu);
        EXPECT_EQ(LW(p + 24), 0x1FFu);
        EXPECT_EQ(LW(p + 28), 0xFFFu);
    }
    EXPECT_EQ(multiplayer_saved.cursor, 2u);
    EXPECT_EQ(multiplayer_saved.profile_index, 0u);
    menu.car = 12;
    menu.track = 8;
    press(MP_PAD_CIRCLE);
    EXPECT_EQ(menu.active, 0u);
    EXPECT_EQ(menu.car, 7u);
    EXPECT_EQ(menu.track, 3u);
    EXPECT_EQ(multiplayer_saved.restore_preview, 1u);
    EXPECT_EQ(LW(MP_IDLE_TIMER), 0x1234u) << "the idle timer starts afresh";
    EXPECT_EQ(multiplayer_vanilla, 0) << "the multiplayer front end is left";
    // The game's menu is stepped back by one post per update, then the records come back.
    multiplayer_native_update();
    ASSERT_EQ(posts.size(), 1u);
    multiplayer_native_update();
    ASSERT_EQ(posts.size(), 2u);
    multiplayer_native_update();
    EXPECT_EQ(posts.size(), 2u);
    EXPECT_EQ(LW(P0 + 20), 3u);
    EXPECT_EQ(LBU(MP_MENU_CURSOR), 2u);
    EXPECT_EQ(multiplayer_saved.restore_preview, 0u);
}

// Back in the lobby after an online race that ended early, the player is told why, once: the
// race's own line (its session's error), then the lobby's usual one at the next opening.
TEST_F(LobbyScreen, BackFromARaceThatEndedEarlyTheLineSaysWhy) {
    host_multiplayer_race_failed("THE OTHER PLAYER DID NOT COME TO THE RACE");
    open();
    EXPECT_STREQ(menu.status, "THE OTHER PLAYER DID NOT COME TO THE RACE");
    menu.active = 0;
    open();
    EXPECT_STREQ(menu.status, "QUICK MATCH READY - VANILLA & MOD CARS SUPPORTED");
}

TEST_F(LobbyScreen, OpeningWithARecordOutsideRamLeavesTheLobbyClosed) {
    for (uint32_t bad : {0x80000100u, 0x801FF800u}) {
        SW(MP_PLAYER_RECORDS + 4, bad);
        menu.active = 0;
        multiplayer_menu_open();
        EXPECT_EQ(menu.active, 0u) << std::hex << bad;
        EXPECT_EQ(multiplayer_saved.valid, 0u);
    }
}

TEST_F(LobbyScreen, EscapeBacksAndTheLobbyTakesEveryKey) {
    open();
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    EXPECT_EQ(multiplayer_menu_event(&e), 0);
    e.type = SDL_KEYUP;
    e.key.keysym.sym = SDLK_a;
    EXPECT_EQ(multiplayer_menu_event(&e), 1);
    menu.page = MP_PAGE_OPEN;
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_ESCAPE;
    EXPECT_EQ(multiplayer_menu_event(&e), 1);
    EXPECT_EQ(menu.page, MP_PAGE_MAIN);
    menu.active = 0;
    EXPECT_EQ(multiplayer_menu_event(&e), 0);
}

// ---------------------------------------------------------------------------
TEST_F(LobbyScreen, QuickMatchConnectsOnItsThreadAndTheRoomEndsWhenTheExchangeFails) {
    open();
    menu.cursor = MP_ROW_QUICK_MATCH;
    // The confirm itself, without the rest of a tick: a tick would also take the job's
    // result, which a fast job has ready before the tick ends.
    multiplayer_navigate(MP_MOVE_CONFIRM);
    EXPECT_EQ(menu.connecting, 1u);
    EXPECT_STREQ(multiplayer_menu_row_label(menu.page, menu.cursor, menu.connecting, menu.ready), "SEARCHING...");
    finish_job();
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(opened_with.mode, 2);
    EXPECT_EQ(opened_with.port, MP_LOBBY_PORT);
    EXPECT_EQ(opened_with.input_delay, 2u);
    EXPECT_EQ(opened_with.timeout_ms, MP_CONNECT_TIMEOUT_MS);
    EXPECT_EQ(opened_with.mod_compatible, 1);
    EXPECT_STREQ(opened_with.address, "");
    // Connected, the same tick made the first room exchange; without a live session it
    // failed and the room closed with the layer's error.
    EXPECT_EQ(menu.connected, 0u);
    EXPECT_EQ(menu.page, MP_PAGE_MAIN);
    EXPECT_EQ(menu.session_options.mode, 0);
    EXPECT_STREQ(menu.status, netplay_error());
}

// Why the other player left is said when its room ends, and only for that room: a reason an
// earlier room kept (one left by the way back from a room that went on) is not the next one's.
TEST_F(LobbyScreen, WhyAnEarlierRoomsPeerLeftIsNotTheNextRoomsLine) {
    open();
    std::snprintf(menu.peer_left, sizeof menu.peer_left, "%s", "THE OTHER PLAYER DOES NOT HAVE TRACK T0.GLB");
    menu.cursor = MP_ROW_QUICK_MATCH;
    multiplayer_navigate(MP_MOVE_CONFIRM);
    finish_job();
    EXPECT_EQ(menu.connected, 0u);
    EXPECT_STREQ(menu.status, netplay_error());
}

TEST_F(LobbyScreen, FailedOpenKeepsThePage) {
    open();
    open_result = 0;
    menu.cursor = MP_ROW_CREATE_MATCH;
    multiplayer_navigate(MP_MOVE_CONFIRM);
    EXPECT_EQ(menu.page, MP_PAGE_OPEN);
    finish_job();
    EXPECT_EQ(menu.page, MP_PAGE_OPEN);
    EXPECT_EQ(menu.connected, 0u);
    EXPECT_STREQ(menu.status, "COULD NOT CONNECT; CHECK FILES AND NETWORK");
}

TEST_F(LobbyScreen, SearchLocksTheCursorAndCircleCancelsIt) {
    start_waiting_job(MP_ROW_QUICK_MATCH);
    press(MP_PAD_DOWN);
    EXPECT_EQ(menu.cursor, MP_ROW_QUICK_MATCH);
    press(MP_PAD_R1);
    EXPECT_EQ(menu.car, 7u);
    press(MP_PAD_CIRCLE);
    EXPECT_EQ(menu.active, 1u) << "the first back only cancels";
    EXPECT_EQ(multiplayer_menu_cancelled(), 1);
    EXPECT_EQ(shell_online.menu_active(), 1);
    finish_job();
    EXPECT_STREQ(menu.status, "CONNECTION CANCELLED");
    EXPECT_EQ(menu.page, MP_PAGE_MAIN);
    EXPECT_EQ(menu.connected, 0u);
}

TEST_F(LobbyScreen, AnOpenMatchStillTakesTheHostsChanges) {
    start_waiting_job(MP_ROW_CREATE_MATCH);
    press(MP_PAD_DOWN);
    EXPECT_EQ(menu.cursor, MP_ROW_TRACK);
    press(MP_PAD_RIGHT);
    EXPECT_EQ(menu.track, 4u);
    menu.cursor = MP_ROW_OPEN_MATCH;
    EXPECT_STREQ(multiplayer_menu_row_label(menu.page, menu.cursor, menu.connecting, menu.ready), "CANCEL MATCH");
    multiplayer_navigate(MP_MOVE_CONFIRM); // CANCEL MATCH
    finish_job();
    EXPECT_STREQ(menu.status, "CONNECTION CANCELLED");
    EXPECT_EQ(menu.page, MP_PAGE_OPEN);
}

// ---------------------------------------------------------------------------
// A cold start: the lobby opens while the game still boots, and nothing is pressed once its
// main menu is reached; the canvas must still leave its loading page.
TEST_F(LobbyScreen, TheLoadingPageGivesWayOnceTheMainMenuIsReached) {
    multiplayer_canvas_hooks.native_ready = [] { return multiplayer_native.native_ready ? 1 : 0; };
    ASSERT_EQ(menu.active, 1u) << "the multiplayer front end starts in the lobby";
    multiplayer_menu_tick(0);
    ASSERT_EQ(multiplayer_native.native_ready, 0u);
    auto car_window_shows_through = [] {
        const uint32_t* c = multiplayer_menu_frame();
        return c && c[(size_t)400 * MP_CANVAS_W + 700] == MP_TRANSPARENT;
    };
    EXPECT_FALSE(car_window_shows_through()); // "LOADING GAME"
    const uint32_t loading = multiplayer_menu_version();
    multiplayer_native_update();
    ASSERT_EQ(multiplayer_native.native_ready, 1u);
    EXPECT_TRUE(car_window_shows_through());
    EXPECT_EQ(multiplayer_menu_version(), loading + 1);
}

// What is typed on the main page is what QUICK MATCH joins: an address with or without its
// port (the lobby's then), nothing but digits, '.' and ':' taken; text that is neither a
// code nor an address opens nothing and says so, and stays for mending.
struct join_case {
    const char* what;
    const char* typed;
    const char* kept;    // the typed text as the lobby took it
    const char* address; // opened with; null: nothing opened
    uint32_t port;
};
TEST_F(LobbyScreen, TypedAddressIsWhatQuickMatchJoins) {
    const join_case cases[] = {
        {"address and port", "10.0.0.7:30001", "10.0.0.7:30001", "10.0.0.7", 30001},
        {"address alone", "10.0.0.7", "10.0.0.7", "10.0.0.7", MP_LOBBY_PORT},
        {"letters and blanks left out", "ip 10.0.0.7 x", "10.0.0.7", "10.0.0.7", MP_LOBBY_PORT},
        {"port out of range", "10.0.0.7:65535", "10.0.0.7:65535", nullptr, 0},
        {"neither", "1:2", "1:2", nullptr, 0},
    };
    for (const join_case& c : cases) {
        SCOPED_TRACE(c.what);
        multiplayer_menu_init();
        open();
        multiplayer_native.native_ready = 1;
        opens = 0;
        SDL_Event typed = sdl_text(c.typed);
        EXPECT_EQ(multiplayer_menu_event(&typed), 1);
        EXPECT_STREQ(menu.join_text, c.kept);
        menu.cursor = MP_ROW_QUICK_MATCH;
        multiplayer_navigate(MP_MOVE_CONFIRM);
        finish_job();
        if (c.address) {
            EXPECT_EQ(opens, 1);
            EXPECT_EQ(opened_with.mode, 2);
            EXPECT_STREQ(opened_with.address, c.address);
            EXPECT_EQ(opened_with.port, c.port);
            EXPECT_STREQ(menu.join_text, "") << "joined: the next search starts afresh";
        } else {
            EXPECT_EQ(opens, 0);
            EXPECT_EQ(std::string(menu.status), std::string("NOT A ROOM CODE OR ADDRESS: ") + c.kept);
            EXPECT_STREQ(menu.join_text, c.kept);
            EXPECT_EQ(menu.page, MP_PAGE_MAIN);
        }
    }
}

TEST_F(LobbyScreen, TypingTakesOnlyTheIdleMainPage) {
    open();
    multiplayer_native.native_ready = 1;
    SDL_Event typed = sdl_text("12.3"), erase = sdl_key(SDLK_BACKSPACE);
    multiplayer_menu_event(&typed);
    multiplayer_menu_event(&erase);
    EXPECT_STREQ(menu.join_text, "12.");
    menu.page = MP_PAGE_OPEN;
    multiplayer_menu_event(&typed);
    multiplayer_menu_event(&erase);
    EXPECT_STREQ(menu.join_text, "12.");
    menu.page = MP_PAGE_MAIN;
    start_waiting_job(MP_ROW_QUICK_MATCH);
    multiplayer_menu_event(&typed);
    EXPECT_STREQ(menu.join_text, "12.") << "a search under way";
    for (int i = 0; i < 30; i++) multiplayer_menu_event(&typed);
    EXPECT_LT(std::strlen(menu.join_text), sizeof menu.join_text);
}

TEST_F(LobbyScreen, TheCommandLinesPortAndDelayAreTheLobbys) {
    const netplay_options saved = online_options;
    const struct {
        uint32_t port, delay, lobby_port, lobby_delay;
    } cases[] = {{30000, 5, 30000, 5}, {65534, 0, 65534, 0}, {65535, 5, MP_LOBBY_PORT, 2}, {0, 5, MP_LOBBY_PORT, 2}};
    for (const auto& c : cases) {
        online_options = netplay_options{};
        online_options.port = c.port;
        online_options.input_delay = c.delay;
        multiplayer_menu_init();
        EXPECT_EQ(menu.port, c.lobby_port) << c.port;
        EXPECT_EQ(menu.delay, c.lobby_delay) << c.port;
    }
    online_options = saved;
}

// The script's steps, a tick at a time once the front end is ready: waits, typing, presses.
TEST_F(LobbyScreen, ScriptWaitsTypesAndPressesOnceTheFrontEndIsReady) {
    ASSERT_EQ(menu.active, 1u) << "the multiplayer front end starts in the lobby";
    open_waits_for_cancel = true;
    ASSERT_EQ(multiplayer_lobby_script("wait=3,type=10.0.0.9,down,x"), 1);
    for (int i = 0; i < 10; i++) multiplayer_menu_tick(0);
    EXPECT_STREQ(menu.join_text, "") << "booting: the script waits";
    multiplayer_native.native_ready = 1;
    for (int i = 0; i < 3; i++) multiplayer_menu_tick(0);
    EXPECT_STREQ(menu.join_text, "");
    for (int i = 0; i < 8 && !menu.connecting; i++) multiplayer_menu_tick(0);
    EXPECT_EQ(menu.connecting, 1u);
    EXPECT_EQ(menu.cursor, MP_ROW_QUICK_MATCH);
    press(MP_PAD_CIRCLE); // cancels the search
    finish_job();
    EXPECT_STREQ(opened_with.address, "10.0.0.9");
    for (int i = 0; i < 10; i++) multiplayer_menu_tick(0);
    EXPECT_EQ(menu.connecting, 0u) << "the script is done";
}

TEST_F(LobbyScreen, ScriptKeepsTheStepsBeforeOneItCannotRead) {
    const struct {
        const char* script;
        uint32_t cursor; // after the steps kept
    } cases[] = {{"down,jump,down", 1}, {"down,down,wait=x", 2}, {"type=,down", 0}, {"wait=123456,down", 0}, {"track=,down", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        multiplayer_menu_init();
        open();
        multiplayer_native.native_ready = 1;
        EXPECT_EQ(multiplayer_lobby_script(c.script), 0);
        for (int i = 0; i < 10; i++) multiplayer_menu_tick(0);
        EXPECT_EQ(menu.cursor, c.cursor);
    }
}

// The open match answers the local network's queries with the lobby's settings as they
// change, its room code shown, and no longer once it is cancelled.
TEST_F(LobbyScreen, AnOpenMatchAnswersTheLocalNetworkUntilItCloses) {
    platform_socket s = platform_socket_udp();
    ASSERT_NE(s, PLATFORM_SOCKET_INVALID);
    const platform_endpoint to{{127, 0, 0, 1}, (uint16_t)discovery.port};
    uint32_t nonce = 100;
    // A query a tick, until one is answered (bounded); false when none was.
    auto ask = [&](lan_room* room) {
        for (int i = 0; i < 50; i++) {
            uint8_t q[LAN_DATAGRAM];
            lan_query_build(q, ++nonce, LAN_QUERY_ROOM_CODE);
            platform_socket_sendto(s, q, sizeof q, &to);
            multiplayer_menu_tick(0);
            if (platform_socket_ready(s, 0, 10) != 1) continue;
            uint8_t a[128];
            platform_endpoint from{};
            const long n = platform_socket_recvfrom(s, a, sizeof a, &from);
            if (n > 0 && lan_answer_parse(a, (size_t)n, nonce, room, 1)) return true;
        }
        return false;
    };
    open();
    multiplayer_native.native_ready = 1;
    open_waits_for_cancel = true;
    menu.laps = 4;
    menu.cursor = MP_ROW_CREATE_MATCH;
    multiplayer_navigate(MP_MOVE_CONFIRM);
    ASSERT_EQ(menu.connecting, 1u);
    lan_room room{};
    ASSERT_TRUE(ask(&room));
    EXPECT_EQ(room.port, MP_LOBBY_PORT);
    EXPECT_EQ(room.car, 7u);
    EXPECT_EQ(room.track, 3u);
    EXPECT_EQ(room.laps, 4u);
    EXPECT_EQ(room.delay, 2u);
    char code[8];
    ASSERT_TRUE(netplay_room_code_generate(MP_LOBBY_PORT, code, sizeof code));
    EXPECT_STREQ(menu.room_code, code);
    EXPECT_EQ(room.code, (uint32_t)std::atoi(code));
    menu.cursor = MP_ROW_TRACK;
    press(MP_PAD_RIGHT);
    ASSERT_TRUE(ask(&room));
    EXPECT_EQ(room.track, 4u);
    menu.cursor = MP_ROW_OPEN_MATCH;
    multiplayer_navigate(MP_MOVE_CONFIRM); // CANCEL MATCH
    finish_job();
    EXPECT_STREQ(menu.room_code, "");
    EXPECT_FALSE(ask(&room));
    platform_socket_close(s);
}

// The lobby's records start afresh with the menu: a match opened and announced on the local
// network leaves neither its connection job nor its local-network room behind.
TEST_F(LobbyScreen, TheMenusStartEndsTheJobAndTheLocalNetworkRoom) {
    open();
    multiplayer_native.native_ready = 1;
    open_waits_for_cancel = true;
    menu.cursor = MP_ROW_CREATE_MATCH;
    multiplayer_navigate(MP_MOVE_CONFIRM);
    ASSERT_EQ(multiplayer_connection_running(), 1);
    for (int i = 0; i < 50 && !lan_discovery.hosting; i++) multiplayer_menu_tick(0);
    ASSERT_EQ(lan_discovery.hosting, 1u) << "the open match announces its room";
    multiplayer_menu_init();
    EXPECT_EQ(multiplayer_connection_running(), 0) << "the job is cancelled and waited for";
    EXPECT_EQ(lan_discovery.hosting, 0u);
    EXPECT_EQ(lan_discovery.socket, PLATFORM_SOCKET_INVALID);
    EXPECT_EQ(menu.connecting, 0u);
    EXPECT_STREQ(menu.room_code, "");
}

// ---------------------------------------------------------------------------
TEST_F(LobbyScreen, BootPressesOverEachWindowsEdges) {
    struct row {
        int port;
        int frame;
        uint32_t buttons;
    };
    const row rows[] = {
        {0, 0, 0},        {0, 119, 0},      {0, 120, 0x4008}, {0, 125, 0x4008}, {0, 126, 0},
        {0, 240, 0x4008}, {0, 359, 0},      {0, 360, 0x0040}, {0, 362, 0x0040}, {0, 365, 0x0040},
        {0, 366, 0},      {0, 419, 0},      {0, 420, 0x4000}, {0, 423, 0x4000}, {0, 425, 0x4000},
        {0, 426, 0},      {0, 480, 0x4008}, {1, 120, 0},      {1, 360, 0},      {1, 420, 0},
    };
    multiplayer_native.native_ready = 0;
    for (const row& r : rows)
        EXPECT_EQ(multiplayer_boot_buttons(r.port, r.frame), r.buttons) << r.port << " " << r.frame;
    EXPECT_EQ(multiplayer_booting(), 1);
    multiplayer_native.native_ready = 1; // the main menu reached
    EXPECT_EQ(multiplayer_booting(), 0);
    for (const row& r : rows) EXPECT_EQ(multiplayer_boot_buttons(r.port, r.frame), 0u) << r.frame;
    // Through the start-up's seam as the pad routing asks it.
    multiplayer_native.native_ready = 0;
    EXPECT_EQ(shell_online.boot_buttons(0, 120), 0x4008u);
    EXPECT_EQ(shell_online.booting(), 1);
}

TEST_F(LobbyScreen, InputAcceptedFromThe121stFrameAfterTheRaceStart) {
    multiplayer_native.applied_frame = 1000;
    multiplayer_native.race_applied = 0;
    for (int f : {0, 1121, 5000}) EXPECT_EQ(shell_online.session_accepts_input(f), 0) << f;
    multiplayer_native.race_applied = 1;
    EXPECT_EQ(shell_online.session_accepts_input(1120), 0);
    EXPECT_EQ(shell_online.session_accepts_input(1121), 1);
}

// ---------------------------------------------------------------------------
class RaceApplication : public LobbyScreen {
protected:
    void SetUp() override {
        LobbyScreen::SetUp();
        multiplayer_race_mode = 1;
        multiplayer_native_reset();
        multiplayer_config = multiplayer_config_t{};
        multiplayer_config.players[0].car = 9;
        multiplayer_config.players[1].car = 22;
        multiplayer_config.track = 4;
        multiplayer_config.laps = 5;
        multiplayer_config.player_count = 2;
        frames = 777;
    }
    void TearDown() override {
        multiplayer_race_mode = 0;
        LobbyScreen::TearDown();
    }
};

TEST_F(RaceApplication, WritesTheRecordsAndConfirmsRacing) {
    SW(MP_STATE_CURRENT, 0x80120400u); // another screen first: nothing happens
    multiplayer_native_update();
    EXPECT_EQ(multiplayer_native.race_applied, 0u);
    EXPECT_TRUE(posts.empty());
    EXPECT_EQ(LW(P0 + 20), 0xFFFFFFFFu) << "the records are unlocked on the first step";
    SW(MP_STATE_CURRENT, MAIN_MENU_DESCRIPTOR);
    testing::internal::CaptureStderr();
    multiplayer_native_update();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("online41: starting multiplayer exhibition cars=9/22 track=4 (TRACK 4) laps=5 frame=777"),
              std::string::npos)
        << log;
    EXPECT_EQ(LBU(P0 + 32), 9u);
    EXPECT_EQ(LBU(P1 + 32), 22u);
    EXPECT_EQ(LBU(P0 + 33), 4u);
    EXPECT_EQ(LBU(P1 + 33), 4u);
    EXPECT_STREQ((const char*)&psx_ram[(P0 + 8) & 0x1FFFFF], "PLAYER 1");
    EXPECT_STREQ((const char*)&psx_ram[(P1 + 8) & 0x1FFFFF], "PLAYER 2");
    EXPECT_EQ(LBU(P0 + 2165), 2u);
    EXPECT_EQ(LBU(P1 + 2165), 2u);
    EXPECT_EQ(LBU(MP_LOCAL_PLAYERS), 1u);
    EXPECT_EQ(multiplayer_native.applied_frame, 777u);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].row, 0u);
    EXPECT_EQ(posts[0].event, MP_EVENT_CONFIRM);
    multiplayer_native_update();
    EXPECT_EQ(posts.size(), 1u) << "applied once";
}

TEST_F(RaceApplication, CustomTrackIsChosenForTheSessionOnly) {
    add_tracks(2);
    track_mods_select(-1); // the player's own choice: the game's tracks
    const std::string saved = "mods/tracks/selected.txt";
    std::string offline;
    {
        FILE* f = std::fopen(saved.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char b[64] = {0};
        offline.assign(b, std::fread(b, 1, sizeof b, f));
        std::fclose(f);
    }
    multiplayer_config.track = 13;
    testing::internal::CaptureStderr();
    multiplayer_native_update();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(LBU(P0 + 33), 0u);
    EXPECT_EQ(track_mods_selected(), 1);
    FILE* f = std::fopen(saved.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char b[64] = {0};
    std::string now(b, std::fread(b, 1, sizeof b, f));
    std::fclose(f);
    EXPECT_EQ(now, offline) << "selected.txt is the player's";
    multiplayer_native_reset(); // back to the offline game
    EXPECT_EQ(track_mods_selected(), -1);
}

TEST_F(RaceApplication, InvalidTrackReturnsToTheOfflineGame) {
    multiplayer_config.track = 5; // a choice the game does not name
    testing::internal::CaptureStderr();
    multiplayer_native_update();
    multiplayer_native_update();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "online41: invalid track\n");
    EXPECT_EQ(restart_request, SHELL_RESTART_OFFLINE);
    EXPECT_EQ(multiplayer_native.race_applied, 0u);
    EXPECT_TRUE(posts.empty());
    restart_request = SHELL_RESTART_NONE;
}

TEST_F(RaceApplication, RestoringPutsTheRecordsBackAfterTheRace) {
    multiplayer_race_mode = 0;
    open();
    SW(MP_CURRENT_RECORD, P1);
    std::memcpy(&psx_ram[(P0 + 8) & 0x1FFFFF], "PLAYER 1", 9);
    SB(P0 + 40, 0x5A);
    SW(P0 + 0, 0xAABBCCDD); // the first 8 bytes are the game's own
    menu.active = 0;
    multiplayer_native_reset();
    restoring_offline = 1;
    multiplayer_native_update();
    EXPECT_EQ(restoring_offline, 0) << "host_multiplayer_restored ran";
    EXPECT_STREQ((const char*)&psx_ram[(P0 + 8) & 0x1FFFFF], "ANNA");
    EXPECT_EQ(LBU(P0 + 40), 0u);
    EXPECT_EQ(LW(P0 + 20), 0u) << "the player's own unlocks";
    EXPECT_EQ(LW(P0 + 0), 0xAABBCCDDu);
    EXPECT_EQ(LW(MP_CURRENT_RECORD), P0);
    EXPECT_EQ(LBU(MP_LOCAL_PLAYERS), 1u);
}
} // namespace

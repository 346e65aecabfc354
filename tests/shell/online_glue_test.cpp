// The host shell's online glue against a test double of the online layer (the start-up's
// online seam): the session description and fingerprint, the game-state hash over a
// synthetic guest state (also in a second process), the race loop's 25 ms ticks, the
// race roster and the session switches, and the settings' two game queries.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/core/mcd.h"
#include "runtime/guest/guest.h"
#include "runtime/platform/hash.h"
#include "runtime/shell/online_glue.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/shell.h"
#include "runtime/tracks/track_ai_tick.h"
#include "tests/support/tempdir.h"

namespace {
// The online layer's double.
std::string seen_description, seen_exe;
int fingerprint_result = 1;
uint64_t open_fingerprint;
int opens;
int fake_fingerprint(const char* executable, const char* exe, const char*, const char* description,
                     uint64_t* out, char* error, int size, int (*)(void*, const char*), void*) {
    seen_exe = std::string(executable) + "|" + exe;
    seen_description = description;
    if (!fingerprint_result) {
        std::snprintf(error, (size_t)size, "ZNQPSX.BIG differs from the host's");
        return 0;
    }
    *out = 0xFEEDFACE12345678ull;
    return 1;
}
int fake_open(const netplay_options*, uint64_t fingerprint, int (*)(void*, const char*), void*) {
    open_fingerprint = fingerprint;
    opens++;
    return 1;
}
std::vector<uint32_t> advanced;
int advance_result = 1;
int fake_advance(void (*)(void), uint32_t ticks) {
    advanced.push_back(ticks);
    return advance_result;
}
int session_active = 1;
int fake_active(void) { return session_active; }
int menu_opens;
void fake_menu_open(void) { menu_opens++; }
void numbered_roster(int count, const mods_car_identity* ids, uint32_t* cars) {
    for (int i = 0; i < count; i++) cars[i] = 100 + ids[i].car;
}
std::vector<mods_car_identity> roster;
void recording_roster(int count, const mods_car_identity* ids, uint32_t* cars) {
    roster.assign(ids, ids + count);
    numbered_roster(count, ids, cars);
}
uint32_t now_ms;
uint32_t fake_ticks(void) { return now_ms; }

int lobby_shown, main_menu, options_menu, settings_page;
int fake_lobby(void) { return lobby_shown; }
int fake_main_menu(void) { return main_menu; }
int fake_options_menu(void) { return options_menu; }
int fake_settings_page(void) { return settings_page; }

class OnlineGlue : public ::testing::Test {
protected:
    void SetUp() override {
        shell_set_defaults();
        shell_online.content_fingerprint = fake_fingerprint;
        shell_online.open = fake_open;
        shell_online.rollback_advance = fake_advance;
        shell_online.active = fake_active;
        shell_online.menu_open = fake_menu_open;
        shell_online.set_race_roster = recording_roster;
        shell_online.menu_active = fake_lobby;
        shell_front.main_menu_overlay_active = fake_main_menu;
        shell_front.pc_options_overlay_active = fake_options_menu;
        shell_front.settings_is_open = fake_settings_page;
        online_glue_ticks = fake_ticks;
        online_glue_reset();
        fingerprint_result = advance_result = session_active = 1;
        opens = menu_opens = 0;
        lobby_shown = main_menu = options_menu = settings_page = 0;
        advanced.clear();
        roster.clear();
        multiplayer_race_mode = multiplayer_frontend = multiplayer_vanilla = 0;
        multiplayer_config = multiplayer_config_t{};
        online_options = netplay_options{};
        restart_request = SHELL_RESTART_NONE;
        core_loading = restoring_offline = return_to_multiplayer = 0;
        offline_options_valid = 0;
        headless = 0;
        std::memset(psx_ram, 0, sizeof psx_ram);
        R[28] = 0;
        ::unsetenv("SK_PRECISE_3D");
        ::setenv("SK_MEMCARD", dir.file("card.mcd").c_str(), 1);
    }
    void TearDown() override {
        shell_set_defaults();
        online_glue_ticks = SDL_GetTicks;
        ::unsetenv("SK_MEMCARD");
        mcd_reset();
    }
    temp_dir dir;
};

// ---------------------------------------------------------------------------
// A synthetic race in guest memory: every byte a hash could read is planted from a seed.
void plant_race(uint32_t seed) {
    for (uint32_t i = 0; i < sizeof psx_ram; i += 4) SW(0x80000000u + i, (i * 2654435761u) ^ seed);
    SW(GAME_RACE_FLAG, 1);
    SW(ACTOR_RECORDS + ACTOR_FLAGS, 0x11);
}

// The hash the layout describes, worked out here byte by byte.
uint64_t model_hash(bool whole) {
    uint64_t h = PLATFORM_HASH_BASIS;
    auto step = [&h](uint32_t addr, uint32_t n) {
        for (uint32_t i = 0; i < n; i++) {
            h ^= psx_ram[(addr + i) & 0x1FFFFF];
            h *= PLATFORM_HASH_PRIME;
        }
    };
    step(0x80142388u, 4);
    if (!whole) return h;
    step(0x800D0E34u, 4);
    for (uint32_t car = 0; car < 6; car++) {
        uint32_t a = 0x80128FCCu + car * 2352;
        step(a + 268, 12);
        step(a + 300, 52);
        step(a + 464, 12);
        step(a + 1504, 4);
        step(a + 1588, 8);
    }
    return h;
}
} // namespace

TEST_F(OnlineGlue, DescriptionNamesTheRaceOnlyInRaceMode) {
    char d[ONLINE_DESCRIPTION_MAX + 1];
    multiplayer_config.players[0].car = 7;
    multiplayer_config.players[1].car = 12;
    multiplayer_config.track = 3;
    multiplayer_config.laps = 5;
    online_session_description(d, sizeof d);
    EXPECT_STREQ(d, "skarnel-pc online 1;vanilla=1;aspect=3;assets=0;gl=1;view=2333333;precise=1;"
                    "catalog=256;dir=5000;cars=0/0;track=0;laps=0");
    multiplayer_race_mode = 1;
    ::setenv("SK_PRECISE_3D", "0", 1);
    online_session_description(d, sizeof d);
    EXPECT_STREQ(d, "skarnel-pc online 1;vanilla=1;aspect=3;assets=0;gl=1;view=2333333;precise=0;"
                    "catalog=256;dir=5000;cars=7/12;track=3;laps=5");
}

// The test switch SK_TRACK_AUTODRIVE hands the players' cars to the track AI, which changes
// the race: its setting is part of the description (so of the fingerprint), in a race or not,
// and machines that differ in it do not meet.
TEST_F(OnlineGlue, TheTrackAutodriveSwitchIsPartOfTheDescription) {
    struct {
        const char* value; // nullptr: unset
        const char* part;  // "" for none
    } cases[] = {{nullptr, ""}, {"0", ""}, {"-5", ""}, {"1", ";autodrive=1"}, {"3000", ";autodrive=3000"}};
    for (int race : {0, 1}) {
        multiplayer_race_mode = race;
        char plain[ONLINE_DESCRIPTION_MAX + 1];
        ::unsetenv("SK_TRACK_AUTODRIVE");
        track_autodrive_forget();
        online_session_description(plain, sizeof plain);
        for (const auto& c : cases) {
            if (c.value)
                ::setenv("SK_TRACK_AUTODRIVE", c.value, 1);
            else
                ::unsetenv("SK_TRACK_AUTODRIVE");
            track_autodrive_forget();
            char d[ONLINE_DESCRIPTION_MAX + 1];
            online_session_description(d, sizeof d);
            EXPECT_EQ(std::string(d), std::string(plain) + c.part) << (c.value ? c.value : "unset") << " race " << race;
        }
    }
    ::unsetenv("SK_TRACK_AUTODRIVE");
    track_autodrive_forget();
    multiplayer_race_mode = 0;
}

TEST_F(OnlineGlue, FingerprintGoesThroughTheOnlineLayerAndItsFailureIsLogged) {
    std::snprintf(executable_path, sizeof executable_path, "/games/skarnel");
    std::snprintf(session_exe, sizeof session_exe, "gamedata/ZNQPSX.EXE");
    uint64_t fp = 0;
    ASSERT_EQ(online_fingerprint(&fp, nullptr), 1);
    EXPECT_EQ(fp, 0xFEEDFACE12345678ull);
    EXPECT_EQ(seen_exe, "/games/skarnel|gamedata/ZNQPSX.EXE");
    EXPECT_EQ(seen_description.rfind("skarnel-pc online 1;vanilla=1;", 0), 0u);

    netplay_options o{};
    EXPECT_NE(host_multiplayer_connect(&o, nullptr), 0);
    EXPECT_EQ(open_fingerprint, 0xFEEDFACE12345678ull);

    fingerprint_result = 0;
    opens = 0;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(online_fingerprint(&fp, nullptr), 0);
    EXPECT_EQ(host_multiplayer_connect(&o, nullptr), 0);
    EXPECT_EQ(online_race_connect(), -1);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(opens, 0) << "no connection without a fingerprint";
    EXPECT_NE(log.find("online45: ZNQPSX.BIG differs from the host's\n"), std::string::npos) << log;
}

TEST_F(OnlineGlue, StateHashCoversTheSeedThenTheRaceAndChangesWithOneByte) {
    EXPECT_EQ(online_state_hash(), 0xCBF29CE484222325ull) << "outside race mode";
    multiplayer_race_mode = 1;
    plant_race(0x5EED);
    const uint64_t h = online_state_hash();
    EXPECT_EQ(h, model_hash(true));
    // A byte the hash covers changes it; one beside the covered fields does not.
    SB(0x80128FCCu + 2352 * 5 + 1588 + 7, LBU(0x80128FCCu + 2352 * 5 + 1588 + 7) ^ 1);
    EXPECT_NE(online_state_hash(), h);
    SB(0x80128FCCu + 2352 * 5 + 1588 + 7, LBU(0x80128FCCu + 2352 * 5 + 1588 + 7) ^ 1);
    SB(0x80128FCCu + 280, LBU(0x80128FCCu + 280) ^ 1);
    EXPECT_EQ(online_state_hash(), h);
    // Before the race, or with the first car's record not in use, only the seed counts.
    SW(ACTOR_RECORDS + ACTOR_FLAGS, 0x10);
    EXPECT_EQ(online_state_hash(), model_hash(false));
    SW(ACTOR_RECORDS + ACTOR_FLAGS, 0x11);
    SW(GAME_RACE_FLAG, 0);
    EXPECT_EQ(online_state_hash(), model_hash(false));
}

TEST_F(OnlineGlue, StateHashIsTheSameInAnotherProcess) {
    multiplayer_race_mode = 1;
    plant_race(0xABCDEF);
    char mine[32];
    std::snprintf(mine, sizeof mine, "hash=%016llx", (unsigned long long)online_state_hash());
    if (std::getenv("ONLINE_HASH_CHILD")) {
        std::printf("%s\n", mine);
        std::fflush(stdout);
        return; // the child ends as a passing test: its temporary folders are removed as usual
    }
    std::string out;
    // The child runs this one test whatever shard of the binary this process runs.
    int rc = run_command("env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX ONLINE_HASH_CHILD=1 /proc/" +
                             std::to_string(::getpid()) +
                             "/exe --gtest_filter=OnlineGlue.StateHashIsTheSameInAnotherProcess",
                         &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find(mine), std::string::npos) << out;
}

TEST_F(OnlineGlue, TickStepTurnsWallTimeIntoTicksOf25Milliseconds) {
    online_options.mode = NETPLAY_MODE_HOST;
    uint32_t ms = 0;
    struct call {
        uint32_t at_ms;
        uint32_t want_ms, want_ticks;
        int want_carry;
    } calls[] = {
        {1000, 17, 0, 17}, // the first call counts 17 ms
        {1010, 10, 1, 2},  // 27 ms: a tick, 2 carried
        {1020, 10, 0, 12},
        {1020, 17, 1, 4},  // the tick did not advance: 17 ms again
        {1520, 40, 1, 19}, // after a pause of 500 ms only 40 count
        {1560, 40, 2, 9},  // 59 ms
    };
    for (const call& c : calls) {
        now_ms = c.at_ms;
        advanced.clear();
        EXPECT_EQ(host_netplay_race_tick_step(nullptr, &ms), 1) << c.at_ms;
        EXPECT_EQ(ms, c.want_ms) << c.at_ms;
        ASSERT_EQ(advanced.size(), 1u);
        EXPECT_EQ(advanced[0], c.want_ticks) << c.at_ms;
        EXPECT_EQ(mp_tick_acc, c.want_carry) << c.at_ms;
    }
    // With nothing carried, a call after a long pause is one tick and 15 ms carried.
    online_glue_reset();
    mp_last_step_ms = 2000;
    now_ms = 2500;
    advanced.clear();
    EXPECT_EQ(host_netplay_race_tick_step(nullptr, nullptr), 1);
    EXPECT_EQ(advanced, std::vector<uint32_t>{1});
    EXPECT_EQ(mp_tick_acc, 15);
    // Headless runs count 17 ms a call whatever the clock says.
    headless = 1;
    online_glue_reset();
    now_ms = 9000;
    host_netplay_race_tick_step(nullptr, &ms);
    now_ms = 9100;
    host_netplay_race_tick_step(nullptr, &ms);
    EXPECT_EQ(ms, 17u);
    EXPECT_EQ(mp_tick_acc, 9);
}

// A headless frame that holds for the peer waits for its next packet, one frame's time at
// most; a frame that ran its ticks, asked for none, or has a window to pace it goes straight on.
uint32_t session_tick;
int peer_moves;
int advance_moving(void (*)(void), uint32_t ticks) {
    if (peer_moves) session_tick += ticks;
    return 1;
}
uint32_t fake_current_tick(void) { return session_tick; }
std::vector<uint32_t> waits;
void fake_wait_peer(uint32_t ms) { waits.push_back(ms); }

TEST_F(OnlineGlue, AHeadlessFrameThatHoldsWaitsForThePeer) {
    online_options.mode = NETPLAY_MODE_JOIN;
    shell_online.rollback_advance = advance_moving;
    shell_online.current_tick = fake_current_tick;
    shell_online.wait_peer = fake_wait_peer;
    struct row {
        int headless, peer_moves, carried;
        std::vector<uint32_t> want_waits;
    } rows[] = {
        {1, 0, 10, {17}}, // 27 ms: a tick asked for, none run: wait for the peer
        {1, 1, 10, {}},   // the tick ran
        {1, 0, 0, {}},    // 17 ms: no tick asked for, nothing to wait for
        {0, 0, 10, {}},   // a window's frames are paced by the window
    };
    for (const row& r : rows) {
        headless = r.headless;
        peer_moves = r.peer_moves;
        online_glue_reset();
        mp_tick_acc = r.carried;
        waits.clear();
        now_ms += 1000;
        EXPECT_EQ(host_netplay_race_tick_step(nullptr, nullptr), 1);
        EXPECT_EQ(waits, r.want_waits) << r.headless << r.peer_moves << r.carried;
    }
}

TEST_F(OnlineGlue, TickSplitDropsTheThirdTick) {
    int carry = -1;
    EXPECT_EQ(online_tick_split(80, &carry), 2u);
    EXPECT_EQ(carry, 5);
    EXPECT_EQ(online_tick_split(74, &carry), 2u);
    EXPECT_EQ(carry, 24);
    EXPECT_EQ(online_tick_split(24, &carry), 0u);
    EXPECT_EQ(carry, 24);
    EXPECT_EQ(online_tick_split(75, &carry), 2u);
    EXPECT_EQ(carry, 0);
}

TEST_F(OnlineGlue, TickStepDoesNothingWithoutASession) {
    now_ms = 100;
    EXPECT_EQ(host_netplay_race_tick_step(nullptr, nullptr), 0) << "no connect mode";
    online_options.mode = NETPLAY_MODE_JOIN;
    session_active = 0;
    EXPECT_EQ(host_netplay_race_tick_step(nullptr, nullptr), 0) << "no active session";
    EXPECT_TRUE(advanced.empty());
    EXPECT_EQ(mp_last_step_ms, 0u);
}

TEST_F(OnlineGlue, AgreedRaceBuildsTheRosterAndRequestsTheSwitch) {
    netplay_options o{};
    o.mode = 2;
    o.port = 4000;
    multiplayer_config_t c{};
    c.track = 4;
    c.laps = 3;
    c.player_count = 7; // out of range: two players
    c.players[0].car = 12;
    c.players[0].donor = 45; // not one of the game's cars: the car is used
    c.players[1].car = 200;
    c.players[1].donor = 9;
    c.players[1].mod_hash = 0xAABBCCDD;
    std::memcpy(c.players[1].title, "ABCDEFGHIJKLMNOPQRST", 20); // no terminator
    c.players[2].car = 33;
    EXPECT_EQ(host_multiplayer_race(&o, &c), 0);
    ASSERT_EQ(roster.size(), 2u);
    EXPECT_EQ(roster[0].car, 12u);
    EXPECT_STREQ(roster[0].title, "MOD CAR");
    EXPECT_EQ(roster[1].car, 9u);
    EXPECT_EQ(roster[1].identity_hash, 0xAABBCCDDu);
    EXPECT_STREQ(roster[1].title, "ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(multiplayer_config.players[0].car, 112u);
    EXPECT_EQ(multiplayer_config.players[1].car, 109u);
    EXPECT_EQ(multiplayer_config.players[2].car, 33u) << "past the roster the cars stay";
    EXPECT_EQ(multiplayer_config.track, 4u);
    EXPECT_EQ(online_options.port, 4000u);
    EXPECT_EQ(restart_request, SHELL_RESTART_ONLINE_RACE);

    // A set-up out of range is refused and changes nothing.
    restart_request = SHELL_RESTART_NONE;
    c.track = 76;
    roster.clear();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(host_multiplayer_race(&o, &c), -1);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("multiplayer: race set-up out of range; race not started\n"), std::string::npos);
    EXPECT_EQ(restart_request, SHELL_RESTART_NONE);
    EXPECT_TRUE(roster.empty());
    EXPECT_EQ(multiplayer_config.track, 4u);
}

// After a lobby both machines describe the race by the cars the lobby agreed, whatever local
// id each gives a mod car (one has it as its car 41, the other lacks it and races its donor),
// so the race session's fingerprints agree; another car of the same slot does not.
void mod_car_here(int count, const mods_car_identity* ids, uint32_t* cars) {
    for (int i = 0; i < count; i++) cars[i] = ids[i].identity_hash ? 41 : ids[i].car;
}
void donor_cars(int count, const mods_car_identity* ids, uint32_t* cars) {
    for (int i = 0; i < count; i++) cars[i] = ids[i].car;
}

TEST_F(OnlineGlue, AfterALobbyTheRaceIsDescribedByTheAgreedCarsOnBothMachines) {
    netplay_options o{};
    o.mode = 2;
    multiplayer_config_t c{};
    c.track = 4;
    c.laps = 3;
    c.player_count = 2;
    c.players[0].car = 12;
    c.players[1].car = 41;
    c.players[1].donor = 9;
    c.players[1].mod_hash = 0xAABBCCDD;
    auto described = [&](void (*roster_fn)(int, const mods_car_identity*, uint32_t*)) {
        shell_online.set_race_roster = roster_fn;
        EXPECT_EQ(host_multiplayer_race(&o, &c), 0);
        multiplayer_race_mode = 1;
        char d[ONLINE_DESCRIPTION_MAX + 1];
        online_session_description(d, sizeof d);
        multiplayer_race_mode = 0;
        host_multiplayer_close();
        return std::string(d);
    };
    const std::string has_it = described(mod_car_here);
    EXPECT_EQ(multiplayer_config.players[1].car, 41u);
    const std::string lacks_it = described(donor_cars);
    EXPECT_EQ(multiplayer_config.players[1].car, 9u);
    EXPECT_EQ(has_it, lacks_it);
    EXPECT_NE(has_it.find(";mod1=aabbccdd/9"), std::string::npos) << has_it;
    c.players[1].mod_hash = 0x11223344;
    EXPECT_NE(described(mod_car_here), has_it);
}

TEST_F(OnlineGlue, LeavingTheLobbyRestoresTheOfflineSettings) {
    cfg.vsync = 1;
    offline_options = cfg;
    offline_options.vsync = 0;
    offline_options_valid = 1;
    offline_autosave = 1;
    profile_autosave = 0;
    multiplayer_vanilla = multiplayer_frontend = 1;
    mcd_set_volatile_mode(1);
    host_multiplayer_close();
    EXPECT_EQ(multiplayer_vanilla, 0);
    EXPECT_EQ(multiplayer_frontend, 0);
    EXPECT_EQ(cfg.vsync, 0);
    EXPECT_EQ(profile_autosave, 1);
    EXPECT_EQ(mcd_state.volatile_mode, 0u);
}

TEST_F(OnlineGlue, RestoredOfflineGameReentersTheLobbyOnce) {
    cfg.vsync = 1;
    profile_autosave = 1;
    core_loading = restoring_offline = return_to_multiplayer = 1;
    EXPECT_EQ(host_multiplayer_restoring(), 1);
    host_multiplayer_restored();
    EXPECT_EQ(core_loading, 0);
    EXPECT_EQ(host_multiplayer_restoring(), 0);
    EXPECT_EQ(return_to_multiplayer, 0);
    EXPECT_EQ(multiplayer_frontend, 1);
    EXPECT_EQ(multiplayer_vanilla, 1);
    EXPECT_EQ(offline_options_valid, 1);
    EXPECT_EQ(offline_options.vsync, 1);
    EXPECT_EQ(offline_autosave, 1);
    EXPECT_EQ(profile_autosave, 0);
    EXPECT_EQ(mcd_state.volatile_mode, 1u);
    EXPECT_EQ(menu_opens, 1);
    // Already in the lobby (or a race): entering again changes nothing.
    host_multiplayer_frontend();
    EXPECT_EQ(menu_opens, 1);
    multiplayer_frontend = 0;
    multiplayer_race_mode = 1;
    host_multiplayer_frontend();
    EXPECT_EQ(menu_opens, 1);
}

TEST_F(OnlineGlue, InRaceAndPauseQueriesFollowTheMenusAndTheGameState) {
    struct row {
        const char* what;
        int race_mode, race_flag, menu;
        uint32_t gp;
        int state_byte, pause_byte;
        int in_race, paused;
    } rows[] = {
        {"nothing running", 0, 0, 0, 0, 0, 0, 0, 0},
        {"the game's race", 0, 1, 0, 0, 0, 0, 1, 0},
        {"an online race", 1, 0, 0, 0, 0, 0, 1, 0},
        {"race paused, gp still 0", 0, 1, 0, 0, 1, 0, 1, 1},
        {"race paused, the game's gp", 0, 1, 0, 0x800D0B48, 0, 1, 1, 1},
        {"a pause byte but no race", 0, 0, 0, 0, 1, 1, 0, 0},
        {"lobby shown", 1, 1, 1, 0, 1, 1, 0, 0},
        {"main-menu overlay shown", 1, 1, 2, 0, 1, 1, 0, 0},
        {"options overlay shown", 1, 1, 3, 0, 1, 1, 0, 0},
        {"settings page open", 1, 1, 4, 0, 1, 1, 0, 0},
    };
    for (const row& r : rows) {
        std::memset(psx_ram, 0, sizeof psx_ram);
        multiplayer_race_mode = r.race_mode;
        SW(GAME_RACE_FLAG, (uint32_t)r.race_flag);
        R[28] = r.gp;
        uint32_t gp = r.gp ? r.gp : 0x800D0B48u; // with gp still 0 the query reads at the program's gp
        SB(gp + 0x1AD4, (uint32_t)r.state_byte);
        SB(gp + 0x9C, (uint32_t)r.pause_byte);
        lobby_shown = r.menu == 1;
        main_menu = r.menu == 2;
        options_menu = r.menu == 3;
        settings_page = r.menu == 4;
        EXPECT_EQ(host_in_race(), r.in_race) << r.what;
        EXPECT_EQ(host_pause_menu_active(), r.paused) << r.what;
    }
}

namespace {
int describe(uint32_t car, mods_car_identity* out) {
    if (car != 77) return 0;
    out->car = 14;
    out->identity_hash = 0x01020304;
    std::memcpy(out->title, "A VERY LONG CAR NAME OF 24", 24); // no terminator
    return 1;
}
} // namespace

TEST_F(OnlineGlue, BridgeDescribesAModCarWithItsTitleCut) {
    shell_online.describe_car = describe;
    uint32_t hash = 0, donor = 0;
    char title[SHELL_MP_TITLE];
    EXPECT_EQ(bridge_describe_car(77, &hash, &donor, title), 1);
    EXPECT_EQ(hash, 0x01020304u);
    EXPECT_EQ(donor, 14u);
    EXPECT_STREQ(title, "A VERY LONG CAR NAM");
    EXPECT_EQ(bridge_describe_car(77, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(bridge_describe_car(5, &hash, &donor, title), 0);
    shell_set_defaults();
    EXPECT_EQ(bridge_describe_car(77, &hash, &donor, title), 0) << "no mods: nothing described";
}

TEST_F(OnlineGlue, InstallAnswersTheSettingsQueries) {
    online_glue_install();
    SW(GAME_RACE_FLAG, 1);
    EXPECT_EQ(shell_front.in_race(), 1);
    SB(0x800D0B48u + 0x9C, 1); // the pause byte at the program's gp, register 28 still 0
    EXPECT_EQ(shell_front.pause_menu_active(), 1);
}

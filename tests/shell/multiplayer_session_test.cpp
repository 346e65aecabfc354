// The session glue of an online race over the real car catalog and the host shell's mod
// bridge: the six-car roster as tables (player counts, human cars valid and not, mod cars
// whose donors block candidates, laps 0), the roster entries in guest memory, the single
// view's words, and the session block's round trip. The pad decoding runs the game's decoder
// and is tested where translated code links (tests/mods/multiplayer_glue_test.cpp).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/shell/multiplayer_support.h"

namespace {

constexpr uint32_t SETUP = MP_RACE_SETUP;
uint32_t entry(uint32_t i) { return SETUP + MP_SETUP_ROSTER + MP_ROSTER_ENTRY * i; }

struct Session : OnlineLayerTest {
    void SetUp() override {
        OnlineLayerTest::SetUp();
        multiplayer_race_mode = 1;
    }
    // The roster built, its log line kept.
    static std::string build(void) {
        ::testing::internal::CaptureStderr();
        multiplayer_session_roster();
        return ::testing::internal::GetCapturedStderr();
    }
    static std::vector<uint32_t> roster_cars(void) {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < 6; i++) v.push_back(LBU(entry(i) + MP_ROSTER_CAR));
        return v;
    }
    static std::vector<uint32_t> roster_humans(void) {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < 6; i++) v.push_back(LBU(entry(i) + MP_ROSTER_HUMAN));
        return v;
    }
};

struct roster_case {
    const char* what;
    uint32_t players;
    std::vector<uint32_t> cars; // the config's first slots
    uint32_t track;
    std::vector<uint32_t> expect;
    std::vector<uint32_t> humans;
    const char* log;
};

// Computer slot s starts at list place (track x 7 + s x 3 + 3) mod 18 and takes the first
// candidate that no earlier slot drives.
TEST_F(Session, RosterByPlayerCountTrackAndCars) {
    const roster_case cases[] = {
        {"two humans on track 0", 2, {0, 1}, 0, {0, 1, 10, 14, 17, 2}, {1, 1, 0, 0, 0, 0},
         "humans=2, ai=4, track=0, laps=3"},
        {"six humans: no computer slot", 6, {7, 8, 9, 30, 31, 40}, 0, {7, 8, 9, 30, 31, 40}, {1, 1, 1, 1, 1, 1},
         "humans=6, ai=0, track=0, laps=3"},
        {"one human", 1, {20}, 0, {20, 7, 10, 14, 17, 0}, {1, 0, 0, 0, 0, 0}, "humans=1, ai=5, track=0, laps=3"},
        {"player count 0 races as two", 0, {0, 1, 2, 3, 4, 5}, 0, {0, 1, 10, 14, 17, 2}, {1, 1, 0, 0, 0, 0},
         "humans=2, ai=4, track=0, laps=3"},
        {"player count 7 races as two", 7, {0, 1, 2, 3, 4, 5}, 0, {0, 1, 10, 14, 17, 2}, {1, 1, 0, 0, 0, 0},
         "humans=2, ai=4, track=0, laps=3"},
        {"a human takes a computer slot's first candidate", 2, {10, 14}, 0, {10, 14, 12, 15, 17, 0},
         {1, 1, 0, 0, 0, 0}, "humans=2, ai=4, track=0, laps=3"},
        {"another track moves the start", 2, {0, 1}, 5, {0, 1, 9, 13, 16, 19}, {1, 1, 0, 0, 0, 0},
         "humans=2, ai=4, track=5, laps=3"},
        {"a custom track index", 2, {0, 1}, 75, {0, 1, 14, 17, 2, 3}, {1, 1, 0, 0, 0, 0},
         "humans=2, ai=4, track=75, laps=3"},
        {"unknown cars race the slot's number", 3, {41, 256, 0xFFFFFFFFu}, 0, {0, 1, 2, 14, 17, 3},
         {1, 1, 1, 0, 0, 0}, "humans=3, ai=3, track=0, laps=3"},
    };
    for (const roster_case& c : cases) {
        SCOPED_TRACE(c.what);
        multiplayer_config = MULTIPLAYER_CONFIG_START;
        multiplayer_config.player_count = c.players;
        for (uint32_t i = 0; i < c.cars.size(); i++) multiplayer_config.players[i].car = c.cars[i];
        multiplayer_config.track = c.track;
        std::string log = build();
        EXPECT_EQ(roster_cars(), c.expect);
        EXPECT_EQ(roster_humans(), c.humans);
        EXPECT_EQ(log, std::string("multiplayer: 6-car roster configured (") + c.log + ")\n");
    }
}

// A human's mod car blocks its donor for the computer slots, as the donor's own id would.
TEST_F(Session, HumanModCarsBlockTheirDonors) {
    ASSERT_EQ(add(41, "MODA", 10, "Mod A"), 1);
    ASSERT_EQ(add(42, "MODB", 2, "Mod B"), 1);
    multiplayer_config.players[0].car = 41;
    multiplayer_config.players[1].car = 42;
    build();
    EXPECT_EQ(roster_cars(), (std::vector<uint32_t>{41, 42, 12, 14, 17, 0}))
        << "slot 2 passes 10 (slot 0's donor), slot 5 passes 2 (slot 1's donor)";

    // Without the bridge's template a mod car blocks only its own id.
    multiplayer_mod_bridge_t bridge = host_mp_mod_bridge;
    bridge.car_catalog_template = nullptr;
    multiplayer_bind_mod_bridge(&bridge);
    build();
    EXPECT_EQ(roster_cars(), (std::vector<uint32_t>{41, 42, 10, 14, 17, 0}));
}

// A human's registered mod car is loaded (model, sounds, preview) and the catalog refreshed
// first; a game car loads nothing.
TEST_F(Session, RosterRefreshesTheCatalogAndLoadsHumanModCars) {
    static std::vector<std::string> calls;
    calls.clear();
    multiplayer_mod_bridge_t bridge = host_mp_mod_bridge;
    bridge.car_catalog_tick = [] {
        calls.push_back("tick");
        car_catalog_tick();
    };
    bridge.ensure_car_loaded = [](int car) {
        calls.push_back("load " + std::to_string(car));
        return mods_ensure_car_loaded(car);
    };
    multiplayer_bind_mod_bridge(&bridge);
    ASSERT_EQ(add(60, "MODA", 3, "Mod A"), 1);
    multiplayer_config.player_count = 3;
    multiplayer_config.players[0].car = 5;
    multiplayer_config.players[1].car = 60;
    multiplayer_config.players[2].car = 61; // not registered
    build();
    EXPECT_EQ(calls, (std::vector<std::string>{"tick", "load 60"}));
    EXPECT_EQ(roster_cars()[1], 60u);
    EXPECT_EQ(roster_cars()[2], 2u);
}

// The record's flags, counts and each entry's bytes; laps 0 races 3 while the log keeps 0.
TEST_F(Session, RosterEntriesAndTheRaceSetUpRecord) {
    guest_write_string(GAME_NAMES_AT + 16 * 10, "LONGNAME99"); // car 10's resource name, 10 characters
    // (the catalog keeps a mod car's resource name lower-cased)
    ASSERT_EQ(add(41, "MODA", 3, "Mod A"), 1);
    SW(SETUP + MP_SETUP_FLAGS, 0xFFFFFFDFu); // bit 5 clear, every other bit set
    SW(SETUP + MP_SETUP_MIN_TIME, 90000);
    for (uint32_t i = 0; i < 6 * 13; i++) SB(entry(0) + i, 0xEE);
    multiplayer_config.players[0].car = 41;
    multiplayer_config.players[1].car = 1;
    multiplayer_config.laps = 0;
    std::string log = build();
    EXPECT_EQ(log, "multiplayer: 6-car roster configured (humans=2, ai=4, track=0, laps=0)\n");
    EXPECT_EQ(LW(SETUP + MP_SETUP_FLAGS), 0xFFFFFFF9u) << "bits 1 and 2 cleared, bit 5 set";
    EXPECT_EQ(LBU(SETUP + MP_SETUP_RACERS), 6u);
    EXPECT_EQ(LBU(SETUP + MP_SETUP_LAPS), 3u);
    EXPECT_EQ(LW(SETUP + MP_SETUP_MIN_TIME), 0u);

    struct {
        const char* name;
        uint8_t human, car;
    } expect[] = {{"moda", 1, 41}, {"gcar01", 1, 1}, {"LONGNAME", 0, 10}, {"gcar14", 0, 14},
                  {"gcar17", 0, 17}, {"gcar00", 0, 0}};
    for (uint32_t i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        std::vector<uint8_t> e = guest_read(entry(i), 13);
        std::vector<uint8_t> want(13, 0);
        std::memcpy(want.data(), expect[i].name, std::strlen(expect[i].name));
        want[9] = expect[i].human;
        want[10] = expect[i].car;
        want[11] = (uint8_t)i;
        want[12] = (uint8_t)i;
        EXPECT_EQ(e, want);
    }

    multiplayer_config.laps = 0x107; // the low byte
    build();
    EXPECT_EQ(LBU(SETUP + MP_SETUP_LAPS), 7u);
}

// Built again for the same race start the roster is the same; the pad states and the
// cosmetic seed start afresh each time.
TEST_F(Session, RebuildingGivesTheSameRosterAndFreshPadStates) {
    multiplayer_config.players[0].car = 3;
    multiplayer_config.players[1].car = 9;
    multiplayer_config.track = 4;
    build();
    std::vector<uint8_t> first = guest_read(SETUP, 36 + 6 * 13);
    std::memset(mp_pad_decoded, 0x77, sizeof mp_pad_decoded);
    std::memset(mp_pad_prev_start, 0x77, sizeof mp_pad_prev_start);
    mp_cosmetic_rng_seed = 1234;
    build();
    EXPECT_EQ(guest_read(SETUP, 36 + 6 * 13), first);
    for (auto& record : mp_pad_decoded)
        for (uint8_t b : record) ASSERT_EQ(b, 0);
    for (uint8_t b : mp_pad_prev_start) EXPECT_EQ(b, 0);
    EXPECT_EQ(mp_cosmetic_rng_seed, MP_COSMETIC_SEED_START);
}

// The start values: a race set up by --mp-race alone (two cars, track, laps) has two humans,
// four computer cars and three ticks of delay.
TEST_F(Session, TheStartValuesRaceTwoHumans) {
    EXPECT_EQ(MULTIPLAYER_CONFIG_START.player_count, 2u);
    EXPECT_EQ(MULTIPLAYER_CONFIG_START.input_delay, 3u);
    multiplayer_config.players[0].car = 12;
    multiplayer_config.players[1].car = 13;
    multiplayer_config.track = 2;
    multiplayer_config.laps = 5;
    std::string log = build();
    EXPECT_EQ(log, "multiplayer: 6-car roster configured (humans=2, ai=4, track=2, laps=5)\n");
    EXPECT_EQ(roster_humans(), (std::vector<uint32_t>{1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(LBU(SETUP + MP_SETUP_LAPS), 5u);
}

// ---------------------------------------------------------------------------
// The single view

struct view_word {
    const char* what;
    uint32_t addr;
    int width;
    uint32_t value;
};
const view_word VIEW_WORDS[] = {
    {"human player count", 0x800D0BC5u, 1, 1}, {"its copy", 0x800D2594u, 4, 1},
    {"effect flags", 0x800D0D98u, 4, 511},      {"HUD layout table", 0x800D2638u, 4, 0x800BE94Cu},
    {"split flag", 0x800D2632u, 1, 0},          {"view count", 0x800D2633u, 1, 1},
    {"race view count", 0x800D26A4u, 4, 1},     {"world views", 0x800D2574u, 4, 1},
    {"HUD player count", 0x800D0E66u, 1, 1},    {"the byte after it", 0x800D0E67u, 1, 6},
    {"single view a", 0x800D2620u, 1, 1},       {"single view b", 0x800D2622u, 1, 1},
};
uint32_t read_width(uint32_t addr, int width) { return width == 1 ? LBU(addr) : LW(addr); }

struct SingleView : Session {
    void SetUp() override {
        Session::SetUp();
        for (const view_word& w : VIEW_WORDS) {
            if (w.width == 1) SB(w.addr, 0xA5);
            else SW(w.addr, 0xA5A5A5A5u);
        }
        SB(MP_ONE_VIEW_LAYOUT, 0x3C); // the one-view table's first mode
        for (uint32_t k = 0; k < 204; k++) SB(MP_CAMERA_FIRST + k, 0x5A); // and the word after both
    }
    static void joiner(uint32_t local) {
        net.options.mode = NETPLAY_MODE_JOIN;
        net.local_player = local;
    }
};

TEST_F(SingleView, WritesTheOneViewWordsAndFollowsTheLocalPlayer) {
    joiner(1);
    multiplayer_session_viewports();
    for (const view_word& w : VIEW_WORDS) EXPECT_EQ(read_width(w.addr, w.width), w.value) << w.what;
    EXPECT_EQ(LBU(MP_CAMERA_FIRST + MP_CAMERA_TARGET), 1u);
    EXPECT_EQ(LBU(MP_CAMERA_FIRST + MP_CAMERA_MODE), 0x3Cu);
    EXPECT_EQ(LBU(MP_CAMERA_FIRST + MP_CAMERA_SNAP), 1u);
    EXPECT_EQ(LBU(MP_HUD_PLAYER_STATE), 1u);
    EXPECT_EQ(guest_read(MP_CAMERA_SECOND, 100), std::vector<uint8_t>(100, 0)) << "the second camera cleared";
    EXPECT_EQ(LBU(MP_CAMERA_SECOND + 100), 0x5Au) << "nothing after it";
    EXPECT_EQ(LBU(MP_CAMERA_FIRST + MP_CAMERA_TARGET + 1), 0x5Au);
}

// A camera already on the local player keeps its mode and snap flag: every frame the view
// is set again without restarting the camera.
TEST_F(SingleView, ACameraOnTheLocalPlayerIsLeftAlone) {
    SB(MP_CAMERA_FIRST + MP_CAMERA_TARGET, 0); // the host is player 0
    multiplayer_session_viewports();
    EXPECT_EQ(LBU(MP_CAMERA_FIRST + MP_CAMERA_MODE), 0x5Au);
    EXPECT_EQ(LBU(MP_CAMERA_FIRST + MP_CAMERA_SNAP), 0x5Au);
    EXPECT_EQ(LBU(MP_HUD_PLAYER_STATE), 0u);
    EXPECT_EQ(LBU(0x800D2633u), 1u);
}

TEST_F(SingleView, NothingOutsideAnOnlineRace) {
    multiplayer_race_mode = 0;
    std::vector<uint8_t> before(psx_ram, psx_ram + sizeof psx_ram);
    multiplayer_session_viewports();
    EXPECT_TRUE(std::memcmp(before.data(), psx_ram, sizeof psx_ram) == 0);
}

// ---------------------------------------------------------------------------
// The session block

TEST_F(Session, TheSessionBlockRoundTripsEveryPieceInOrder) {
    ASSERT_EQ(multiplayer_session_snapshot_size(), 6u * 98 + 6 + 4);
    ASSERT_EQ(netplay_host.session_snapshot_size, multiplayer_session_snapshot_size) << "the rollback engine's size";
    for (uint32_t p = 0; p < 6; p++)
        for (uint32_t k = 0; k < 98; k++) mp_pad_decoded[p][k] = (uint8_t)(p * 40 + k);
    for (uint32_t p = 0; p < 6; p++) mp_pad_prev_start[p] = (uint8_t)(0xF0 + p);
    mp_cosmetic_rng_seed = 0x12345678u;

    std::vector<uint8_t> block(multiplayer_session_snapshot_size() + 1, 0xCC);
    multiplayer_session_snapshot_save(block.data());
    EXPECT_EQ(block.back(), 0xCC) << "nothing past the block";
    EXPECT_EQ(block[98 + 5], (uint8_t)(40 + 5)) << "slot 1's record after slot 0's";
    EXPECT_EQ(block[6 * 98 + 2], 0xF2u) << "the start bytes after the records";
    uint32_t seed;
    std::memcpy(&seed, &block[6 * 98 + 6], 4);
    EXPECT_EQ(seed, 0x12345678u) << "the seed last";

    build(); // a new race start clears it all
    ASSERT_NE(mp_cosmetic_rng_seed, 0x12345678u);
    multiplayer_session_snapshot_load(block.data());
    std::vector<uint8_t> again(block.size(), 0xCC);
    multiplayer_session_snapshot_save(again.data());
    EXPECT_EQ(again, block);
    EXPECT_EQ(mp_cosmetic_rng_seed, 0x12345678u);
    EXPECT_EQ(mp_pad_decoded[5][97], (uint8_t)(200 + 97));
}

} // namespace

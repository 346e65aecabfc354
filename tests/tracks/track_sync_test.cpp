// The sync test over the headless custom-track race: each race tick (the AI, the cars'
// motion, the contact step with the game's gate routine and respawn, the positions) runs
// twice from its snapshot, with the custom track's and the pick-ups' blocks in the snapshots,
// and both runs must leave the same state. The player's car is driven past the first
// checkpoint and off the road, so a reset to the checkpoint's save is re-simulated too.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/net/netplay_state.h"
#include "runtime/shell/online_layer.h"
#include "runtime/tracks/track_pickups.h"
#include "tests/recomp/game_pickups_support.h"
#include "tests/recomp/game_system_support.h"
#include "tests/tracks/scenario_rig.h"

using namespace contact_test;

namespace {
// The race's tick count, in guest RAM so the snapshots keep it.
constexpr uint32_t RACE_TICKS = 0x80170F00u;
// Ticks of the player's drive past the first checkpoint, then the tick it leaves the road.
constexpr uint32_t DRIVE_FROM = COUNTDOWN_TICKS + 5, DRIVE_TO = DRIVE_FROM + 50, OFF_ROAD = DRIVE_TO + 1;
constexpr uint32_t RACE_LENGTH = 400;

Scenario* rig;
uint32_t hidden; // a test-only static, outside every block

// The player's car by hand along the middle circle at angle deg.
void drive_player(double deg) {
    const double a = deg * 3.14159265358979323846 / 180, cs = std::cos(a), sn = std::sin(a);
    car_spec c = rig->car;
    const int16_t m[9] = {(int16_t)std::lround(cs * 4096), (int16_t)std::lround(-sn * 4096), 0,
                          (int16_t)std::lround(sn * 4096), (int16_t)std::lround(cs * 4096), 0, 0, 0, 4096};
    std::memcpy(c.orientation, m, sizeof m);
    move_car(c, (float)(2000 * cs), (float)(2000 * sn), RIDE_HEIGHT, actor_at(PLAYER));
    for (int i = 0; i < 9; i++) SH(actor_at(PLAYER) + ACTOR_ORIENTATION + 2 * i, (uint16_t)m[i]);
    place_centres(c, actor_at(PLAYER), centres_at(PLAYER));
}

void race_tick(void) {
    const uint32_t n = LW(RACE_TICKS) + 1;
    SW(RACE_TICKS, n);
    if (n > COUNTDOWN_TICKS) SW(GAME_RACE_CLOCK, LW(GAME_RACE_CLOCK) + TICK_MS);
    track_mods_ai_tick(TICK_MS);
    for (uint32_t k = 0; k < 2; k++) {
        if (track_slot_find(actor_at(k)) < 0) continue; // placed cars only
        if (k == PLAYER && n >= DRIVE_FROM && n <= DRIVE_TO) drive_player(2.0 * (n - DRIVE_FROM + 1));
        else if (k == PLAYER && n == OFF_ROAD) move_car(rig->car, 0, 2500, -6000, actor_at(PLAYER));
        else flat_road_motion(k, rig->car);
    }
    track_mods_contacts();
    track_mods_rank(TICK_MS);
}

void race_tick_with_static(void) {
    race_tick();
    hidden++;
    SW(RACE_TICKS + 4, hidden);
}

// The second race: the player's car is too long for any grid at first, so the grid is
// retried, and gets its length back before the retry's step; two gyro pick-ups lie on the
// circle the player is driven along after the grid, one coming back, one staying taken. Its
// countdown outlasts the retry's step (a grid is not tried again once the race clock runs).
constexpr uint32_t T_TYPE_LOADER = 0x807F0180u, ENGINE_TYPE_LOADER = 248, HEAP_INIT = 0x800A447Cu;
constexpr uint32_t LONG_UNTIL = 10, PICKUP_DRIVE_FROM = TRACK_GRID_RETRY_STEPS + 10;
constexpr uint32_t PICKUP_COUNTDOWN = TRACK_GRID_RETRY_STEPS + 5;
uint32_t car_length;

void pickup_race_tick(void) {
    const uint32_t n = LW(RACE_TICKS) + 1;
    SW(RACE_TICKS, n);
    if (n == LONG_UNTIL) SW(actor_at(PLAYER) + ACTOR_BOX_SIZE + 4, car_length);
    if (n > PICKUP_COUNTDOWN) SW(GAME_RACE_CLOCK, LW(GAME_RACE_CLOCK) + TICK_MS);
    track_mods_ai_tick(TICK_MS);
    for (uint32_t k = 0; k < 2; k++) {
        if (track_slot_find(actor_at(k)) < 0) continue;
        if (k == PLAYER && n >= PICKUP_DRIVE_FROM && n < PICKUP_DRIVE_FROM + 60)
            drive_player(2.0 * (n - PICKUP_DRIVE_FROM + 1));
        else flat_road_motion(k, rig->car);
    }
    track_mods_contacts();
    track_mods_rank(TICK_MS);
}

struct RaceSyncTest : Scenario {
    std::string log;
    void SetUp() override {
        Scenario::SetUp();
        rig = this;
        hidden = 0;
        SW(RACE_TICKS, 0);
        SW(RACE_TICKS + 4, 0);
        online_layer_register_blocks();
    }
    void TearDown() override {
        netplay_close();
        track_items_reset();
        Scenario::TearDown();
    }
    int race(void (*tick)(void), uint32_t ticks) {
        EXPECT_EQ(netplay_sync_test_open(0, nullptr), 1);
        ::testing::internal::CaptureStderr();
        int r = 1;
        while (r == 1 && netplay_current_tick() < ticks) r = netplay_rollback_advance(tick, 2);
        log = ::testing::internal::GetCapturedStderr();
        return r;
    }
};

TEST_F(RaceSyncTest, EveryTickOfTheRaceAgreesOnItsSecondRun) {
    ASSERT_EQ(race(race_tick, RACE_LENGTH), 1) << netplay_error() << "\n"
                                               << log.substr(0, log.find("differs") == std::string::npos ? 0 : 4000);
    EXPECT_EQ(netplay_current_tick(), RACE_LENGTH);
    EXPECT_EQ(LW(RACE_TICKS), RACE_LENGTH);
    // What the race went through: the grid, the checkpoint, the reset onto its save.
    EXPECT_EQ(tracks::grid_ready, 1u);
    EXPECT_NE(log.find("track-diag: checkpoint_save actor=801298fc gate=1 saved=1 "), std::string::npos);
    EXPECT_NE(log.find("reason=outside-road"), std::string::npos);
    EXPECT_FALSE(respawned().empty());
    const int computer = track_slot_find(actor_at(COMPUTER));
    ASSERT_GE(computer, 0);
    EXPECT_GT(tracks::route[computer].next_gate + tracks::route[computer].laps, 0u) << "the computer car drives";
}

TEST_F(RaceSyncTest, AStaticTheTickReadsAndWritesIsReportedAtItsFirstTick) {
    EXPECT_EQ(race(race_tick_with_static, RACE_LENGTH), 0);
    EXPECT_NE(log.find("rollback: sync test: tick 0 differs on its second run in ram at 80170f04 "
                       "(first run 01, second run 02)\n"),
              std::string::npos)
        << log.substr(0, 2000);
    EXPECT_STREQ(netplay_error(), "Sync test failed at tick 0 (ram).");
}
} // namespace

namespace {
// Pick-ups and a grid retry inside the synced ticks: the grid fails while the player's car is
// too long and is built on the retry's step; the pick-ups are registered on the first step
// and taken on the player's drive, through the game's own registration, take and effect start
// on the guest heap; only the type files' loader is a double, handing out the pick-up tests'
// type file of each name.
TEST_F(RaceSyncTest, PickUpsAndAGridRetryAgreeOnTheirSecondRun) {
    glb_item* items = (glb_item*)std::calloc(2, sizeof(glb_item));
    for (uint32_t i = 0; i < 2; i++) {
        const double a = (30.0 + 40.0 * i) * 3.14159265358979323846 / 180;
        items[i].position[0] = (float)(2000 * std::cos(a));
        items[i].position[1] = (float)(2000 * std::sin(a));
        items[i].position[2] = RIDE_HEIGHT;
        items[i].radius = 60;
        items[i].type = 4;
        items[i].respawn = i == 0 ? 500 : 0; // the second stays taken
    }
    tracks::world.items = items;
    tracks::world.item_count = 2;
    track_items_prepare(&tracks::world);
    game_system::call(HEAP_INIT, physics_test::HEAP_START, physics_test::HEAP_SIZE);
    SW(GAME_PICKUP_TYPES, 0);
    for (uint32_t p = 0; p < 6; p++) SW(pickups_test::EFFECT_LISTS + 4 * p, 0);
    functable_add(T_TYPE_LOADER, [] {
        pickups_test::plant_type(R[5], pickups_test::type_spec(guest_read_string(R[4], 44)));
        R[2] = 1;
    });
    SW(GAME_ENGINE_SERVICES + ENGINE_TYPE_LOADER, T_TYPE_LOADER);
    car_length = LW(actor_at(PLAYER) + ACTOR_BOX_SIZE + 4);
    SW(actor_at(PLAYER) + ACTOR_BOX_SIZE + 4, 100000u * 4096u);

    ASSERT_EQ(race(pickup_race_tick, RACE_LENGTH), 1)
        << netplay_error() << "\n" << log.substr(0, log.find("differs") == std::string::npos ? 0 : 4000);
    // The grid failed, was retried and then built; the pick-ups were registered and taken.
    const size_t failed = log.find("track-ai: grid has no complete supported formation; retry scheduled\n");
    ASSERT_NE(failed, std::string::npos);
    EXPECT_NE(log.find("track-diag: spawn actor=801298fc step=" + std::to_string(tracks::grid_retry_frame) + " ", failed),
              std::string::npos)
        << "the grid's spawns on the retry's step";
    EXPECT_GT(log.find("track-ai: grid actor=1 "), failed);
    EXPECT_EQ(tracks::grid_ready, 1u);
    EXPECT_GE(tracks::grid_retry_frame, TRACK_GRID_RETRY_STEPS);
    EXPECT_EQ(track_items_registered(), 1u);
    EXPECT_NE(log.find("track-items: picked type=gyro actor=1 item=0\n"), std::string::npos) << log.substr(0, 3000);
    EXPECT_NE(log.find("track-items: picked type=gyro actor=1 item=1\n"), std::string::npos);
    // The game's effect listed for the player's car, and its type the registered gyro.
    const uint32_t node = LW(pickups_test::effect_list(PLAYER));
    ASSERT_NE(node, 0u);
    EXPECT_EQ(guest_read_string(LW(LW(node)), 44), "gyro");
    EXPECT_EQ(tracks::world.items[1].active, 0u);
}
} // namespace

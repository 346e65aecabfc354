// The sync test over the headless custom-track race: each race tick (the AI, the cars'
// motion, the contact step with the game's gate routine and respawn, the positions) runs
// twice from its snapshot, with the custom track's and the pick-ups' blocks in the snapshots,
// and both runs must leave the same state. The player's car is driven past the first
// checkpoint and off the road, so a reset to the checkpoint's save is re-simulated too.
#include <gtest/gtest.h>

#include "runtime/net/netplay_state.h"
#include "runtime/shell/online_layer.h"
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

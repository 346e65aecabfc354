// A race on the written oval, headless on planted memory: a computer car and a player's car
// placed on the grid by their first contact steps, then race ticks as the game runs them (the
// driver tick's AI, the cars' motion, the contact step, the race positions), with the game's
// own gate routine counting gates, laps and the finish. Around it: a reset after a checkpoint
// lands on its save, an F2 request resets that car alone, a car on its roof against a wall is
// reset as stuck after its count.
//
// The cars' motion is contact_rig.h's flat-road stand-in for the game's vehicle simulation.
// Resets run through the game's own respawn; its neighbours in the game's world (the
// racing-line search, the body's relink into the world cells, the camera snap, the boost and
// pick-up resets, the engine and audio services) are doubles, as a car on a custom track has
// no cells or racing line for them. The gate routine's sounds and lap message for the
// player's car reach recording doubles in the audio service table and the HUD's message slot.
#include "tests/tracks/scenario_rig.h"

using namespace contact_test;

namespace {

// Two cars placed on the grid, 2,000 ticks: the computer car drives its three laps; the game's
// gate routine counts its gates and laps, stamps its lap times and finishes it; the finish
// stamp is kept; the positions table has it first.
TEST_F(Scenario, TwoThousandTicksWithTheComputerCarFinishing) {
    std::string log = run(COUNTDOWN_TICKS - 1);
    ASSERT_EQ(tracks::grid_ready, 1u) << log;
    for (uint32_t k = 0; k < 2; k++) {
        const int s = track_slot_find(actor_at(k));
        ASSERT_GE(s, 0);
        EXPECT_EQ(tracks::placed[s], actor_at(k));
        EXPECT_NEAR(word(actor_at(k) + ACTOR_POSITION) / 4096.0, tracks::grid_pose[s].position[0], 0.01) << k;
        EXPECT_NEAR(word(actor_at(k) + ACTOR_POSITION + 4) / 4096.0, tracks::grid_pose[s].position[1], 0.01) << k;
    }
    EXPECT_EQ(tracks::view_actors[0], actor_at(PLAYER));
    log += run(2000 - (COUNTDOWN_TICKS - 1));
    const uint32_t a = actor_at(COMPUTER);
    const int slot = track_slot_find(a);
    EXPECT_EQ(tracks::route[slot].laps, 3u) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    EXPECT_EQ(tracks::route[slot].finished, 1);
    // The game's own progress, through its gate routine.
    EXPECT_EQ(LBU(a + ACTOR_LAPS_DONE), 3u);
    EXPECT_EQ(LBU(a + ACTOR_FINISHED_FLAG), 1u);
    uint32_t last = 0;
    for (uint32_t lap = 0; lap < 3; lap++) {
        const uint32_t stamp = LW(a + ACTOR_LAP_TIMES + 4 * lap);
        EXPECT_GT(stamp, last) << lap;
        last = stamp;
    }
    EXPECT_EQ(tracks::finish_stamp[slot], last);
    EXPECT_NE(log.find("track-mod: passed=1 next=4/4 laps=3/3 native_finished=1 FINISH\n"), std::string::npos);
    // Positions: the computer car first, the player's car (still on the grid) second.
    EXPECT_EQ(LBU(GAME_POSITION_TABLE), COMPUTER);
    EXPECT_EQ(LBU(GAME_POSITION_TABLE + 1), PLAYER);
    EXPECT_EQ(LBU(a + ACTOR_RACE_POSITION), 0u);
    // No sound for the computer car.
    EXPECT_TRUE(effects.empty());
    EXPECT_TRUE(respawned().empty());
}

// The player's car crosses the first checkpoint (the game's gate routine plays its sound and
// marks it), then leaves the road: it is reset through the game and lands on its save.
TEST_F(Scenario, ResetAfterACheckpointLandsOnItsSave) {
    run(COUNTDOWN_TICKS + 5);
    const std::string log = drive_player_to(100, 2);
    EXPECT_NE(log.find("track-diag: checkpoint_save actor=801298fc gate=1 saved=1 "), std::string::npos) << log;
    EXPECT_EQ(effects, std::vector<uint32_t>{CHECKPOINT_SOUND});
    EXPECT_EQ(LBU(actor_at(PLAYER) + ACTOR_GATE_FLAGS), 1u);
    const int slot = track_slot_find(actor_at(PLAYER));
    const track_checkpoint saved = tracks::checkpoints[slot];
    ASSERT_EQ(saved.valid, 1u);
    move_car(car, 0, 2500, -6000, actor_at(PLAYER));
    ::testing::internal::CaptureStderr();
    track_mods_contacts();
    const std::string reset_log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(respawned(), std::vector<uint32_t>{actor_at(PLAYER)});
    EXPECT_NE(reset_log.find("reason=outside-road requested=0 stuck_ticks=0 escape=1"), std::string::npos)
        << reset_log;
    EXPECT_NE(reset_log.find("track-diag: spawn actor=801298fc step="), std::string::npos) << reset_log;
    EXPECT_NE(reset_log.find("source=outside-road"), std::string::npos) << reset_log;
    for (int i = 0; i < 3; i++) EXPECT_EQ(word(actor_at(PLAYER) + ACTOR_POSITION + 4 * i), fx(saved.position[i])) << i;
    EXPECT_EQ(word(actor_at(PLAYER) + ACTOR_VELOCITY + 4), 0);
}

// F2 in the middle of the race resets the player's car alone: the computer car drives on,
// its progress untouched; the player's race restarts.
TEST_F(Scenario, F2ResetsThatCarAlone) {
    run(COUNTDOWN_TICKS + 200);
    drive_player_to(100, 2);
    const uint32_t comp = actor_at(COMPUTER);
    const int cs = track_slot_find(comp);
    const track_route_progress progress = tracks::route[cs];
    ASSERT_GT(progress.next_gate + progress.laps, 0u);
    track_mods_request_respawn();
    ASSERT_EQ(tracks::respawn_requested, 1u);
    const std::string log = run(1);
    EXPECT_EQ(respawned(), std::vector<uint32_t>{actor_at(PLAYER)});
    EXPECT_NE(log.find("reason=requested-F2 requested=1"), std::string::npos) << log;
    EXPECT_EQ(tracks::respawn_requested, 0u);
    const int ps = track_slot_find(actor_at(PLAYER));
    EXPECT_EQ(tracks::route[ps].next_gate, 0u);
    EXPECT_EQ(LBU(actor_at(PLAYER) + ACTOR_GATE_FLAGS), 0u);
    EXPECT_EQ(tracks::checkpoints[ps].valid, 0u);
    // Back on its grid place, not the checkpoint it had saved.
    EXPECT_NEAR(word(actor_at(PLAYER) + ACTOR_POSITION) / 4096.0, tracks::grid_pose[ps].position[0], 0.01);
    EXPECT_NEAR(word(actor_at(PLAYER) + ACTOR_POSITION + 4) / 4096.0, tracks::grid_pose[ps].position[1], 0.01);
    // Two cars race: the clock runs on.
    EXPECT_GT(LW(GAME_RACE_CLOCK), 200 * TICK_MS);
    EXPECT_GE(tracks::route[cs].laps * 8 + tracks::route[cs].next_gate, progress.laps * 8 + progress.next_gate);
    EXPECT_EQ(tracks::placed[cs], comp);
    run(40);
    EXPECT_EQ(respawned().size(), 1u);
}

// The player's car on its roof against the outer wall, no wheel on the ground: its stuck count
// rises once per step while it stays put, and at 240 the next step resets it "chassis-stuck".
TEST_F(Scenario, CarOnItsRoofAgainstAWallIsResetAsStuck) {
    run(COUNTDOWN_TICKS + 2);
    const uint32_t a = actor_at(PLAYER);
    const int slot = track_slot_find(a);
    car_spec roof = car;
    const int16_t m[9] = {0, 4096, 0, 4096, 0, 0, 0, 0, -4096}; // forward +x into the wall, up -z
    std::memcpy(roof.orientation, m, sizeof m);
    // The body box's front (100 ahead of the centre) a little inside the outer wall at x 3,000,
    // its roof on the road.
    move_car(roof, 2905, 0, 29, a);
    for (int i = 0; i < 9; i++) SH(a + ACTOR_ORIENTATION + 2 * i, (uint16_t)m[i]);
    place_centres(roof, a, centres_at(PLAYER));
    ::testing::internal::CaptureStderr();
    uint32_t peak = 0, steps = 0;
    for (; steps < 300 && respawned().empty(); steps++) {
        peak = std::max(peak, tracks::recovery[slot].stuck_ticks);
        // Its weight and engine press it into the wall and the road again.
        move_car(roof, 2905, 0, 29, a);
        track_mods_contacts();
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(respawned(), std::vector<uint32_t>{a}) << log.substr(0, 3000);
    EXPECT_EQ(peak, TRACK_STUCK_RESET);
    EXPECT_LE(steps, 245u);
    EXPECT_EQ(LBU(a + ACTOR_SUPPORTED_PARTS), 4u); // the spawn's: back on its wheels
    EXPECT_NE(log.find("reason=chassis-stuck requested=0 stuck_ticks=240 escape=0 body=1"), std::string::npos) << log;
}

// The game's own respawn, called by the contact step for a car that left the road: the reset
// line, then the respawn's trace at its entry, then the spawn at its end, which puts the car
// on its grid place.
TEST_F(Scenario, TheGamesOwnResetTracesAndPlacesTheCar) {
    run(COUNTDOWN_TICKS + 5);
    const uint32_t a = actor_at(PLAYER);
    const int slot = track_slot_find(a);
    setenv("SK_TRACK_STATS", "1", 1);
    move_car(car, 0, 2500, -6000, a);
    ::testing::internal::CaptureStderr();
    track_mods_contacts();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(respawned(), std::vector<uint32_t>{a});
    const size_t reset = log.find("track-diag: reset actor=801298fc"),
                 trace = log.find("track-diag: native_reset entry=80041384 caller="),
                 spawn = log.find("track-diag: spawn actor=801298fc");
    ASSERT_NE(reset, std::string::npos) << log;
    ASSERT_NE(trace, std::string::npos) << log;
    ASSERT_NE(spawn, std::string::npos) << log;
    EXPECT_LT(reset, trace);
    EXPECT_LT(trace, spawn);
    EXPECT_NE(log.find("reason=outside-road", trace), std::string::npos) << log;
    EXPECT_NEAR(word(a + ACTOR_POSITION) / 4096.0, tracks::grid_pose[slot].position[0], 0.01);
    EXPECT_NEAR(word(a + ACTOR_POSITION + 4) / 4096.0, tracks::grid_pose[slot].position[1], 0.01);
    EXPECT_EQ(word(a + ACTOR_VELOCITY + 4), 0);
}

} // namespace

// The computer drivers on the written oval: human cars never written, the top speed from the
// gearing and its fallback, the pace between the difficulty bytes across the skill byte, the
// enabled rule, the first lane seeding from the AI random word and the wander, stunts and
// levelling in the air, the boost rule, the stuck car's instant respawn on closed and open
// paths, the car that gains nothing along its route put back, a grid that found no room
// holding no car back once the race runs, and a stop on the path named once.
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "runtime/tracks/track_ai_tick.h"
#include "runtime/tracks/track_spawn.h"
#include "tests/tracks/track_runtime.h"

using namespace track_runtime_test;

namespace {

constexpr uint32_t DRIVER_TICK = 0x8004064Cu;
uint32_t actor_at(uint32_t k) { return ACTOR + TRACK_ACTOR_BYTES * k; }

// A closed circle of radius 2000 through the start, counter-clockwise (heading +y there).
nlohmann::json circle() {
    nlohmann::json pts = nlohmann::json::array();
    for (int i = 0; i <= 32; i++) {
        const double a = 2 * 3.14159265358979323846 * i / 32;
        pts.push_back(gltf((float)(2000 * std::cos(a)), (float)(2000 * std::sin(a)), 0));
    }
    return pts;
}

struct TrackAiTick : GuestTrack {
    car_spec car;
    void SetUp() override { start(circle()); }
    void start(const nlohmann::json& path) {
        GuestTrack::SetUp();
        in_force(loaded(oval({{"path", path}})));
        ASSERT_EQ(track_ai_build(&tracks::ai_path, &tracks::world), 1);
        tracks::grid_ready = 1;
        SW(GAME_RACE_CLOCK, 1000);
        SW(GAME_ACTOR_COUNT, 0);
        for (uint32_t k = 0; k < 2; k++) {
            plant_car(car, actor_at(k), CENTRES + 0x100 * k);
            SB(actor_at(k) + ACTOR_INDEX, k);
            SB(actor_at(k) + ACTOR_SUPPORTED_PARTS, 4);
            tracks::placed[k] = tracks::slot_owner[k] = actor_at(k);
        }
        move_car(car, -2000, 0, 40, actor_at(1)); // across the circle
        SW(actor_at(1) + ACTOR_FLAGS, 1);         // the human car
    }
    void tick(uint32_t ms = 25) { track_ai_tick_native(ms); }
    int32_t control(uint32_t off, uint32_t k = 0) { return word(actor_at(k) + off); }
};

TEST_F(TrackAiTick, HumanCarsAreNeverWritten) {
    const std::vector<uint8_t> human = actor_bytes(actor_at(1));
    for (uint32_t flags : {1u, 2u, 3u}) {
        SW(actor_at(1) + ACTOR_FLAGS, flags);
        for (int i = 0; i < 5; i++) tick();
        SW(actor_at(1) + ACTOR_FLAGS, 1);
        EXPECT_EQ(actor_bytes(actor_at(1)), human) << flags;
    }
    EXPECT_EQ(LBU(actor_at(0) + ACTOR_PHYSICS_MODE), 2u);
    EXPECT_GT(control(ACTOR_THROTTLE), 0);
}

TEST_F(TrackAiTick, TheGamesDriverTickRunsTheComputerDrivers) {
    SW(ACTOR + ACTOR_BRAKE, 4096);
    guest_call(DRIVER_TICK, 25);
    EXPECT_EQ(LBU(ACTOR + ACTOR_PHYSICS_MODE), 2u);
    EXPECT_GT(control(ACTOR_THROTTLE), 0);
    EXPECT_EQ(control(ACTOR_BRAKE), 0);
}

TEST_F(TrackAiTick, TopSpeedFromTheGearing) {
    const struct {
        const char* what;
        uint32_t gears;
        double diameter, rpm, final_drive, top_gear;
        float want;
    } cases[] = {
        {"plausible", 5, 60, 7000, 4, 0.8, (float)(7000 / (4 * 0.8) * 60 * 3.14159265358979323846 / 60)},
        {"no gears", 0, 60, 7000, 4, 0.8, 2400},
        {"seven gears", 7, 60, 7000, 4, 0.8, 2400},
        {"wheel too small", 5, 1, 7000, 4, 0.8, 2400},
        {"engine limit too low", 5, 60, 400, 4, 0.8, 2400},
        {"no final drive", 5, 60, 7000, 0.005, 0.8, 2400},
        {"no top gear", 5, 60, 7000, 4, 0, 2400},
        {"beyond 20,000", 1, 1900, 30000, 0.02, 0.02, 2400},
    };
    const uint32_t a = actor_at(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SW(a + ACTOR_GEARS, c.gears);
        SW(a + ACTOR_WHEEL_DIAMETER, (uint32_t)fx(c.diameter));
        SW(a + ACTOR_ENGINE_LIMIT, (uint32_t)fx(c.rpm));
        SW(a + ACTOR_FINAL_DRIVE, (uint32_t)fx(c.final_drive));
        for (uint32_t g = 1; g <= 7; g++) SW(a + ACTOR_FINAL_DRIVE + 4 * g, g == c.gears ? (uint32_t)fx(c.top_gear) : 0);
        EXPECT_NEAR(track_ai_top_speed(a), c.want, 0.5);
    }
    // The profile takes it, scaled by the pace (1.25 x 0.8 = 1).
    SB(GAME_DIFFICULTY_LOW, 80);
    SB(GAME_DIFFICULTY_HIGH, 80);
    SW(a + ACTOR_GEARS, 5);
    SW(a + ACTOR_WHEEL_DIAMETER, (uint32_t)fx(60));
    SW(a + ACTOR_ENGINE_LIMIT, (uint32_t)fx(7000));
    SW(a + ACTOR_FINAL_DRIVE, (uint32_t)fx(4));
    SW(a + ACTOR_FINAL_DRIVE + 20, (uint32_t)fx(0.8));
    tick();
    EXPECT_NEAR(tracks::ai_state[0].profile.top_speed, track_ai_top_speed(a), 0.5);
    EXPECT_EQ(tracks::ai_state[0].profile.width, 100);
    EXPECT_EQ(tracks::ai_state[0].profile.length, 200);
}

TEST_F(TrackAiTick, PaceBetweenTheDifficultyBytesAcrossTheSkillByte) {
    const struct {
        uint8_t low, high, skill;
        float want;
    } cases[] = {
        {50, 100, 255, 1.0f}, {50, 100, 0, 0.5f},
        {50, 100, 128, (float)((50 * 4096.0 + 50.0 * ((128 * 4096) / 255)) / 409600)},
        {100, 50, 255, 0.5f}, {0, 0, 0, 0.72f}, {0, 0, 255, 1.0f}, {0, 0, 51, 0.776f},
    };
    for (const auto& c : cases) {
        SB(GAME_DIFFICULTY_LOW, c.low);
        SB(GAME_DIFFICULTY_HIGH, c.high);
        SB(GAME_SKILL, c.skill);
        EXPECT_NEAR(track_ai_pace(), c.want, 1e-6) << (int)c.low << " " << (int)c.high << " " << (int)c.skill;
    }
}

TEST_F(TrackAiTick, DrivesOnlyWhenEnabled) {
    const struct {
        const char* what;
        void (*spoil)();
    } cases[] = {
        {"race clock 0", [] { SW(GAME_RACE_CLOCK, 0); }},
        {"no grid", [] { tracks::grid_ready = 0; }},
        {"AI disabled by the track", [] { tracks::world.ai_disabled = 1; }},
        {"finished byte", [] { SB(ACTOR + ACTOR_FINISHED, 1); }},
        {"held by the contact step", [] { SB(ACTOR + ACTOR_HELD, 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SW(GAME_RACE_CLOCK, 1000);
        tracks::grid_ready = 1;
        tracks::world.ai_disabled = 0;
        tracks::route[0].finished = 0;
        SB(ACTOR + ACTOR_FINISHED, 0);
        SB(ACTOR + ACTOR_HELD, 0);
        SW(ACTOR + ACTOR_THROTTLE, 77);
        tick();
        EXPECT_GT(control(ACTOR_THROTTLE), 0);
        c.spoil();
        tick();
        EXPECT_EQ(control(ACTOR_STEER), 0);
        EXPECT_EQ(control(ACTOR_THROTTLE), 0);
        EXPECT_EQ(control(ACTOR_BRAKE), 4096);
        EXPECT_EQ(LBU(ACTOR + ACTOR_BOOST), 0u);
    }
}

// A grid that was tried and found no room (its retry time set) holds no computer car back
// once the race clock runs: the car drives from where it stands. Before the race starts it
// waits, and so does a car whose grid was never tried (the racers not all placed yet).
TEST_F(TrackAiTick, AGridThatFoundNoRoomHoldsNoCarBackOnceTheRaceRuns) {
    tracks::grid_ready = 0;
    tracks::grid_retry_frame = TRACK_GRID_RETRY_STEPS;
    tick();
    EXPECT_GT(control(ACTOR_THROTTLE), 0);
    EXPECT_EQ(control(ACTOR_BRAKE), 0);
    EXPECT_EQ(tracks::ai_state[0].located, 1u);
    SW(GAME_RACE_CLOCK, 0);
    tick();
    EXPECT_EQ(control(ACTOR_THROTTLE), 0);
    EXPECT_EQ(control(ACTOR_BRAKE), 4096);
    SW(GAME_RACE_CLOCK, 1000);
    tracks::grid_retry_frame = 0;
    tick();
    EXPECT_EQ(control(ACTOR_THROTTLE), 0);
    EXPECT_EQ(control(ACTOR_BRAKE), 4096);
}

// A car that has run its laps drives on round the closed path, no faster than
// TRACK_AI_FINISHED_SPEED and without boost, so that it does not stand in the others' way
// past the line; at the end of an open path it stops.
TEST_F(TrackAiTick, AFinishedCarDrivesOnSlowly) {
    tracks::route[0].finished = 1;
    SB(ACTOR + ACTOR_LANDED_LEVEL, 1);
    struct {
        double speed;
        bool throttle;
        int brake_from, brake_to; // the brake word's range
    } cases[] = {{0, true, 0, 0}, {200, true, 0, 0}, {600, false, 1000, 4096}};
    for (const auto& c : cases) {
        move_car(car, 2000, 0, 40);
        SW(ACTOR + ACTOR_VELOCITY + 4, (uint32_t)fx(c.speed));
        tick();
        EXPECT_EQ(control(ACTOR_THROTTLE) > 0, c.throttle) << c.speed;
        EXPECT_GE(control(ACTOR_BRAKE), c.brake_from) << c.speed;
        EXPECT_LE(control(ACTOR_BRAKE), c.brake_to) << c.speed;
        EXPECT_EQ(LBU(ACTOR + ACTOR_BOOST), 0u) << c.speed;
    }
    tracks::route[0].finished = 0;
}

TEST_F(TrackAiTick, FirstLaneSeedingAndTheWander) {
    SW(GAME_AI_RANDOM, 0x80000001u);
    tracks::ai_state[0].lane = tracks::ai_state[0].lane_target = tracks::ai_state[0].lane_preference = 0;
    tick(250); // counts as 100
    uint32_t r = (0u + 1u) * 0x9E3779B9u ^ 0x80000001u;
    r = r * 1664525u + 1013904223u;
    const float seeded = ((float)(r % 7) - 3) * 35; // an unsigned remainder
    // At the seeded lane already: the wander runs at once.
    r = r * 1664525u + 1013904223u;
    EXPECT_EQ(tracks::ai_behavior[0].started, 1u);
    EXPECT_EQ(tracks::ai_behavior[0].random, r);
    EXPECT_EQ(tracks::ai_behavior[0].timer, 0u);
    EXPECT_EQ(tracks::ai_state[0].lane_preference, ((float)(r % 201) - 100) * 1.0f);
    EXPECT_NE(seeded, tracks::ai_state[0].lane_preference);
    // Away from its preference the car wanders again after 2,500 ms; at it, after 1,000.
    const struct {
        float off;
        int ticks;
    } waits[] = {{50, 100}, {0, 40}};
    for (const auto& w : waits) {
        SCOPED_TRACE(w.off);
        tracks::ai_behavior[0].timer = 0;
        const uint32_t before = tracks::ai_behavior[0].random;
        int n = 0;
        while (tracks::ai_behavior[0].random == before && n < 200) {
            tracks::ai_state[0].lane = tracks::ai_state[0].lane_preference + w.off;
            tracks::ai_state[0].passing = 0;
            tick(25);
            n++;
        }
        EXPECT_EQ(n, w.ticks);
        EXPECT_EQ(tracks::ai_behavior[0].random, before * 1664525u + 1013904223u);
        EXPECT_EQ(tracks::ai_behavior[0].timer, 0u);
    }
    // While passing nothing changes but the timer.
    tracks::ai_behavior[0].timer = 3000;
    tracks::ai_state[0].passing = actor_at(1);
    const uint32_t kept = tracks::ai_behavior[0].random;
    track_ai_tick_native(25);
    EXPECT_EQ(tracks::ai_behavior[0].random, kept);
}

TEST_F(TrackAiTick, SeedingTakesAnUnsignedRemainder) {
    // This word gives a first draw of 0xA8690BC4 (top bit set): 2 as an unsigned remainder,
    // -2 as a signed one. While passing, the seeded lane is not wandered off at once.
    SW(GAME_AI_RANDOM, 1024);
    tracks::ai_state[0].passing = actor_at(1);
    tick();
    EXPECT_EQ(tracks::ai_behavior[0].random, 0xA8690BC4u);
    EXPECT_EQ(tracks::ai_state[0].lane_preference, (2 - 3) * 35.0f);
}

TEST_F(TrackAiTick, AKeptLanePreferenceIsNotReseeded) {
    SW(GAME_AI_RANDOM, 7);
    tracks::ai_state[0].lane_preference = 80; // from the grid
    tracks::ai_state[0].lane = 0;
    tick(40);
    EXPECT_EQ(tracks::ai_behavior[0].random, (1u * 0x9E3779B9u) ^ 7u);
    EXPECT_EQ(tracks::ai_behavior[0].timer, 1040u);
    EXPECT_EQ(tracks::ai_state[0].lane_preference, 80);
}

TEST_F(TrackAiTick, StuntsHighInTheAirAndLevellingNearTheGround) {
    const uint32_t a = ACTOR;
    SB(a + ACTOR_SUPPORTED_PARTS, 1);
    const int32_t patterns[4][3] = {{4096, 0, 1}, {-4096, 0, 1}, {0, -4096, 0}, {4096, 2048, 1}};
    for (uint32_t frames = 0; frames < 4; frames++) {
        SCOPED_TRACE(frames);
        tracks::ai_jump[0] = {};
        tracks::contact_frames = frames;
        move_car(car, 2000, 0, 600); // no ground within the ray's 300
        tick();
        EXPECT_EQ(tracks::ai_jump[0].pattern, frames & 3);
        EXPECT_EQ(control(ACTOR_AIR_PITCH), patterns[frames][0]);
        EXPECT_EQ(control(ACTOR_AIR_ROLL), patterns[frames][1]);
        EXPECT_EQ(LBU(a + ACTOR_AIR_BYTES), (uint32_t)patterns[frames][2]);
        EXPECT_EQ(LBU(a + ACTOR_STUNT_A), 1u);
        EXPECT_EQ(LBU(a + ACTOR_STUNT_B), 3u);
        EXPECT_EQ(control(ACTOR_THROTTLE), 4096);
        EXPECT_EQ(control(ACTOR_BRAKE), 0);
    }
    // Its 120th tick in the air levels the car though the ground is far.
    tracks::ai_jump[0].airborne_ticks = 119;
    SH(a + ACTOR_ORIENTATION, 1000);
    tick();
    EXPECT_EQ(tracks::ai_jump[0].levelled, 1u);
    EXPECT_EQ(control(ACTOR_AIR_PITCH), 0);
    // Near the ground: levelled to the floor's normal, heading toward the target.
    tracks::ai_jump[0] = {};
    move_car(car, 2000, 0, 20);
    SW(a + ACTOR_MOTION_WORDS - 352 + 464, 55);
    tick();
    EXPECT_EQ(tracks::ai_jump[0].levelled, 1u);
    EXPECT_EQ(LW(a + 464), 0u);
    EXPECT_EQ((int16_t)LHU(a + ACTOR_ORIENTATION + 2 * 8), 4096); // up.z
    EXPECT_EQ((int16_t)LHU(a + ACTOR_ORIENTATION + 2 * 2), 0);    // up.x
    // Landing after a levelled jump sets the byte that allows boost.
    SB(a + ACTOR_SUPPORTED_PARTS, 4);
    tick();
    EXPECT_EQ(tracks::ai_jump[0].airborne_ticks, 0);
    EXPECT_EQ(LBU(a + ACTOR_LANDED_LEVEL), 1u);
}

TEST_F(TrackAiTick, BoostOnlyAfterALevelledLandingWithWheelsDown) {
    const uint32_t a = ACTOR;
    const struct {
        const char* what;
        uint8_t landed, supported;
        uint32_t want;
    } cases[] = {{"landed, on the ground", 1, 4, 1}, {"never landed level", 0, 4, 0}, {"two parts", 1, 2, 1}};
    SW(a + ACTOR_STEER_RANGE, (uint32_t)fx(0.6));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        move_car(car, 2000, 0, 40);
        SW(a + ACTOR_VELOCITY + 4, (uint32_t)fx(500)); // fast along the path, straight on
        SB(a + ACTOR_LANDED_LEVEL, c.landed);
        SB(a + ACTOR_SUPPORTED_PARTS, c.supported);
        tick();
        // The boost's own rule: fast, straight on and not braking.
        ASSERT_EQ(control(ACTOR_BRAKE), 0);
        ASSERT_LT(std::abs(control(ACTOR_STEER)), 0.2 * 4096 * 0.6);
        EXPECT_EQ(LBU(a + ACTOR_BOOST), c.want);
        EXPECT_EQ(LBU(a + ACTOR_CONTROL_BYTE), 0u);
    }
}

TEST_F(TrackAiTick, StuckCarsRespawnFurtherOnTheClosedPath) {
    const uint32_t a = ACTOR;
    const double length = tracks::ai_path.length;
    tracks::ai_state[0].path_distance = length - 100;
    tracks::ai_state[0].lane = 0;
    tracks::barrier_state[0].valid = 1;
    tracks::recovery[0].stuck_ticks = 5;
    track_mods_ai_instant_respawn(a, 0);
    const double s = std::fmod(length + 150, length);
    EXPECT_NEAR(tracks::ai_state[0].path_distance, s, 1e-9);
    EXPECT_EQ(tracks::ai_state[0].saved_path_distance, tracks::ai_state[0].path_distance);
    EXPECT_EQ(tracks::ai_state[0].located, 1u);
    EXPECT_EQ(tracks::barrier_state[0].valid, 0u);
    EXPECT_EQ(tracks::recovery[0].stuck_ticks, 0u);
    float p[3], t[3];
    ASSERT_EQ(track_ai_sample(&tracks::ai_path, s, p, t), 1);
    EXPECT_EQ(word(a + ACTOR_POSITION), fx(p[0]));
    EXPECT_EQ(word(a + ACTOR_POSITION + 8), fx(p[2] + 20));
    EXPECT_EQ(word(a + ACTOR_POSITION_COPY + 4), word(a + ACTOR_POSITION + 4));
    EXPECT_EQ(word(a + ACTOR_VELOCITY + 4), fx(850.0 * t[1]));
    EXPECT_EQ((int16_t)LHU(a + ACTOR_ORIENTATION + 2 * 1), (int16_t)fx(t[0])); // forward.x
    EXPECT_EQ((int16_t)LHU(a + ACTOR_ORIENTATION_COPY + 2 * 8), 4096);
    // Through the tick: more than 999 ms stuck at the path's start puts it 250 further on.
    tracks::ai_state[0] = {};
    int n = 0;
    for (; n < 80; n++) {
        move_car(car, 2000, 0, 40);
        for (int i = 0; i < 3; i++) SW(a + ACTOR_VELOCITY + 4 * i, 0);
        tick();
        if (word(a + ACTOR_POSITION + 4) != 0) break;
    }
    EXPECT_GE(n, 39);
    EXPECT_LE(n, 41);
    EXPECT_NEAR(tracks::ai_state[0].path_distance, 250, 1);
    EXPECT_EQ(tracks::ai_state[0].stuck_time, 0u);
}

// Without an AI path, a car that the track AI drives on the SK_TRACK_AUTODRIVE guide route is
// put forward along that route (a stop there names no place of the computer cars' path).
TEST_F(TrackAiTick, AStuckCarOnTheGuideRouteIsPutForwardAlongIt) {
    std::memcpy(&tracks::guide_track, &tracks::world, sizeof tracks::guide_track);
    tracks::guide_track.path_count = 2;
    tracks::guide_track.path = (float(*)[3])std::calloc(2, sizeof(float[3]));
    tracks::guide_track.path[0][0] = tracks::guide_track.path[1][0] = 1000;
    tracks::guide_track.path[1][1] = 3000; // a straight along +y at x 1000
    ASSERT_EQ(track_ai_build(&tracks::guide_path, &tracks::guide_track), 1);
    track_ai_release(&tracks::ai_path);
    tracks::ai_state[0] = {};
    tracks::ai_state[0].path_distance = 400;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; i++) track_mods_ai_instant_respawn(ACTOR, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_NEAR(tracks::ai_state[0].path_distance, 1150, 1e-9);
    EXPECT_EQ(word(ACTOR + ACTOR_POSITION), fx(1000));
    EXPECT_EQ(word(ACTOR + ACTOR_POSITION + 4), fx(1150));
}

// Computer cars put forward at one stretch of the path again and again (a wall across the
// road, a gap in it): the log names the place once, where the stretch begins, at the
// TRACK_STOP_SAY-th respawn within TRACK_STOP_REACH of it (the stretch growing with each, as
// cars put into a gap fall again further on), by where the car last stood on its wheels (a
// falling car's path distance runs on ahead of it); respawns spread round the path say
// nothing, and a stretch is found round a closed path's end and lap after lap.
TEST_F(TrackAiTick, CarsPutPastOneStopAgainAndAgainAreSaidOnce) {
    const double length = tracks::ai_path.length;
    auto said = [](int d) {
        return "track-ai: computer cars were put past a stop at path distance " + std::to_string(d) +
               ", 3 times: a wall or a gap on the path?\n";
    };
    const struct {
        const char* what;
        std::vector<std::array<double, 2>> respawns; // where it stood on its wheels (-1: never), its path distance
        std::string said;
    } cases[] = {
        {"three at one stop", {{3000, 3000}, {3100, 3100}, {2950, 2950}}, said(2950)},
        {"a fourth says nothing more", {{3000, 3000}, {3100, 3100}, {2950, 2950}, {3000, 3000}}, said(2950)},
        {"a stretch that grows on", {{3000, 3000}, {3250, 3250}, {3500, 3500}}, said(3000)},
        {"two there, one beyond its reach", {{3000, 3000}, {3100, 3100}, {3401, 3401}}, ""},
        {"two there, one beyond its reach behind it", {{3000, 3000}, {3100, 3100}, {2699, 2699}}, ""},
        {"spread round the path", {{1000, 1000}, {3000, 3000}, {5000, 5000}, {7000, 7000}, {9000, 9000}}, ""},
        {"falling on ahead of the place it left the road", {{3000, 3900}, {3050, 4400}, {2990, 3600}}, said(2990)},
        {"never on its wheels: its path distance", {{-1, 3000}, {-1, 3020}, {-1, 3040}}, said(3000)},
        {"the next laps", {{3000, 3000}, {3000 + length, 3000 + length}, {3000 - length, 3000}}, said(3000)},
        {"either side of the closed path's end", {{50, 50}, {length - 100, length - 100}, {100, 100}},
         said((int)std::lround(length - 100))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(tracks::stops, 0, sizeof tracks::stops);
        ::testing::internal::CaptureStderr();
        for (const auto& r : c.respawns) {
            tracks::ai_state[0] = {};
            tracks::ai_state[0].ground_seen = r[0] >= 0;
            tracks::ai_state[0].ground_distance = r[0];
            tracks::ai_state[0].path_distance = r[1];
            track_mods_ai_instant_respawn(ACTOR, 0);
            EXPECT_EQ(tracks::ai_state[0].ground_distance, tracks::ai_state[0].path_distance) << "the new place";
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said);
    }
}

// The AI tick keeps where the car last stood on its wheels, not while it is in the air, and a
// respawn puts the car 250 further on from there.
TEST_F(TrackAiTick, TheGroundedPlaceIsKeptWhileTheCarIsInTheAir) {
    tick();
    ASSERT_EQ(tracks::ai_state[0].ground_seen, 1u);
    const double grounded = tracks::ai_state[0].ground_distance;
    EXPECT_EQ(grounded, tracks::ai_state[0].path_distance);
    SB(ACTOR + ACTOR_SUPPORTED_PARTS, 1);
    move_car(car, 2000 * std::cos(0.2), 2000 * std::sin(0.2), 40);
    tick();
    EXPECT_GT(tracks::ai_state[0].path_distance, grounded + 300);
    EXPECT_EQ(tracks::ai_state[0].ground_distance, grounded);
    // Put back from there, not from where its flight took it: 250 past where it left the road.
    tracks::ai_state[0].lane = 0;
    track_mods_ai_instant_respawn(ACTOR, 0);
    EXPECT_NEAR(tracks::ai_state[0].path_distance, grounded + 250, 1e-9);
    float p[3], t[3];
    ASSERT_EQ(track_ai_sample(&tracks::ai_path, grounded + 250, p, t), 1);
    EXPECT_EQ(word(ACTOR + ACTOR_POSITION), fx(p[0]));
}

struct TrackAiTickOpen : TrackAiTick {
    void SetUp() override { start({gltf(2000, -2000, 0), gltf(2000, 2000, 0)}); }
};

TEST_F(TrackAiTickOpen, AFinishedCarStopsOnAnOpenPath) {
    tracks::route[0].finished = 1;
    tick();
    EXPECT_EQ(control(ACTOR_THROTTLE), 0);
    EXPECT_EQ(control(ACTOR_BRAKE), 4096);
    tracks::route[0].finished = 0;
}

TEST_F(TrackAiTickOpen, RespawnNearTheEndOfAnOpenPathGoesToItsStart) {
    ASSERT_EQ(tracks::ai_path.closed, 0u);
    tracks::ai_state[0].path_distance = tracks::ai_path.length - 100;
    tracks::ai_state[0].lane = 35; // to the right of +y: +x
    track_mods_ai_instant_respawn(ACTOR, 0);
    EXPECT_EQ(tracks::ai_state[0].path_distance, 0.0);
    EXPECT_EQ(word(ACTOR + ACTOR_POSITION), fx(2035));
    EXPECT_EQ(word(ACTOR + ACTOR_POSITION + 4), fx(-2000));
    EXPECT_EQ(word(ACTOR + ACTOR_POSITION + 8), fx(20));
    EXPECT_EQ(word(ACTOR + ACTOR_VELOCITY + 4), fx(850));
    // Sent back to the path's start, it was not put past anything.
    EXPECT_EQ(tracks::stops[0].count, 0u);
    // Nothing without a ready path.
    tracks::ai_path.ready = 0;
    SW(ACTOR + ACTOR_POSITION, 1);
    track_mods_ai_instant_respawn(ACTOR, 0);
    EXPECT_EQ(LW(ACTOR + ACTOR_POSITION), 1u);
    tracks::ai_path.ready = 1;
}

// On an open path too a stop is said where its stretch begins; a respawn near the path's
// start does not reach round to its end.
TEST_F(TrackAiTickOpen, AStopOnAnOpenPathIsSaidWhereItBegins) {
    for (const auto& [first, then, want] : {std::array<double, 3>{1000, 800, 1}, {100, 3700, 0}}) {
        std::memset(tracks::stops, 0, sizeof tracks::stops);
        ::testing::internal::CaptureStderr();
        for (double d : {first, then, first + 100}) {
            tracks::ai_state[0] = {};
            tracks::ai_state[0].path_distance = d;
            track_mods_ai_instant_respawn(ACTOR, 0);
        }
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(log, want ? "track-ai: computer cars were put past a stop at path distance 800, 3 times: a wall or "
                              "a gap on the path?\n"
                            : "")
            << first << " " << then;
    }
}

// A car that drives on but gains nothing along its route, here past the end of a path that
// does not come back to its start, moving too fast for the stuck time, is put back on the
// path after TRACK_AI_IDLE_RESET_MS (at the open path's start), and the log says why.
TEST_F(TrackAiTickOpen, ACarThatGainsNothingAlongItsRouteIsPutBack) {
    ASSERT_EQ(tracks::ai_path.closed, 0u);
    setenv("SK_TRACK_STATS", "1", 1);
    ::testing::internal::CaptureStderr();
    int n = 0, at_end = -1; // the tick from which its place on the path is the path's end
    for (; n < 400; n++) {
        move_car(car, 2000, 2600, 40); // 600 past the path's end
        SW(ACTOR + ACTOR_VELOCITY + 4, (uint32_t)fx(600));
        tick();
        if (word(ACTOR + ACTOR_POSITION + 4) != fx(2600)) break;
        if (at_end < 0 && tracks::ai_state[0].path_distance == tracks::ai_path.length) at_end = n;
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    unsetenv("SK_TRACK_STATS");
    ASSERT_GE(at_end, 0);
    EXPECT_EQ(n - at_end, (int)(TRACK_AI_IDLE_RESET_MS / 25) + 1) << "the first tick past 4 s";
    EXPECT_EQ(word(ACTOR + ACTOR_POSITION + 4), fx(-2000)) << "at the open path's start";
    EXPECT_EQ(tracks::ai_state[0].idle_time, 0u);
    EXPECT_NE(log.find("track-ai: respawn actor=0 reason=no-progress progress=4000.0"), std::string::npos) << log;
}

// The idle time counts while the car is driving and gains less than TRACK_AI_PROGRESS_STEP;
// waiting (held back by the traffic) keeps it; a gain clears it. Going back moves the mark
// down with it, so that a car round the start of a closed path (its place from the length to
// 0) or before the path's first point (its place below 0) counts its gains from there.
TEST(TrackAiProgress, CountsOnlyWhileDrivingWithoutGain) {
    struct {
        const char* what;
        double from, first, gain; // the place at the mark, after the first tick, then a tick
        int driving;
        uint32_t idle; // after 10 ticks of 100 ms
    } cases[] = {
        {"driving, no gain", 500, 500, 0, 1, 1000},
        {"driving, 9 a tick", 500, 509, 9, 1, 1000},
        {"driving, 11 a tick: past the step every 10", 500, 511, 11, 1, 0},
        {"waiting, no gain", 500, 500, 0, 0, 0},
        {"driving back", 500, 450, -50, 1, 1000},
        {"round the start of a closed path, then on", 5600, 0, 12, 1, 0},
        {"before the path's first point, closing in", 0, -500, 12, 1, 0},
    };
    for (const auto& c : cases) {
        track_ai_state s{};
        s.path_distance = c.from;
        track_ai_progress_restart(&s);
        double place = c.first;
        for (int i = 0; i < 10; i++, place += c.gain) track_ai_progress(&s, place, c.driving, 250); // 100 at most
        EXPECT_EQ(s.idle_time, c.idle) << c.what;
    }
}

} // namespace

// The wheel and barrier bridges on a written oval with walls, with a car planted in guest
// memory: suspension compression and force at heights above the road, the clamp, travel and
// hanging wheels, the wheel cone on slopes, the ground-support fields, the refusals that write
// nothing; the barrier sweep stopping the car at a wall and sliding it along, the velocity
// into the wall removed or the contact handed to the game's list, body contact with its
// hysteresis while the car rests, and the refusals.
#include "runtime/tracks/track_barrier.h"
#include "runtime/tracks/track_wheels.h"
#include "tests/tracks/track_runtime.h"

using namespace track_runtime_test;

namespace {

struct Bridges : GuestTrack {
    glb_track* track = nullptr;
    car_spec car;
    void SetUp() override {
        GuestTrack::SetUp();
        track = loaded(oval());
        ASSERT_NE(track, nullptr);
    }
    int wheels(void) { return track_contact_bridge_apply(track, ACTOR, CENTRES); }
};

} // namespace

// ---------------------------------------------------------------------------
// Wheels

// Wheel centres at a height above the road: ray start 51 above, raw compression = 30 - h,
// clamped to 20, force = 1,000 + compression x 2048 / 4096 at least 0; a wheel hanging beyond
// its travel (raw at or below -25) or out of the ray's reach is unsupported.
TEST_F(Bridges, WheelCompressionAndForceByHeight) {
    struct {
        float h;
        int supported;
        int32_t compression, force;
    } cases[] = {
        {20, 1, fx(10), 1000 + fx(10) / 2},
        {5, 1, fx(20), 1000 + fx(20) / 2},   // pressed in beyond the clamp
        {-5, 1, fx(20), 1000 + fx(20) / 2},  // the force follows the clamped compression
        {50, 1, fx(-20), 0},                 // extended: the force does not go below 0
        {56, 0, -fx(25), 0},                 // beyond its travel
        {100, 0, -fx(25), 0},                // out of reach
    };
    for (const auto& c : cases) {
        car = car_spec();
        car.centre[2] = c.h + 20;
        plant_car(car);
        // Earlier contact values that an unsupported wheel keeps.
        for (uint32_t k = 0; k < 4; k++) SW(part_at(ACTOR, k) + PART_PLANE, 0x1234);
        EXPECT_EQ(wheels(), c.supported ? 4 : 0) << c.h;
        for (uint32_t k = 0; k < 4; k++) {
            const uint32_t p = part_at(ACTOR, k);
            EXPECT_EQ(LBU(p + PART_SUPPORTED), (uint32_t)c.supported) << c.h;
            EXPECT_EQ(word(p + PART_COMPRESSION), c.compression) << c.h << " wheel " << k;
            EXPECT_EQ(word(p + PART_FORCE), c.force) << c.h;
            if (c.supported) {
                EXPECT_EQ(LBU(p + PART_CONTACT_KIND), 2u);
                EXPECT_EQ(word(p + PART_NORMAL), 0);
                EXPECT_EQ(word(p + PART_NORMAL + 8), 4096);
                EXPECT_EQ(word(p + PART_PLANE), 0); // the road lies at z 0
                EXPECT_EQ(word(p + PART_CONTACT + 8), fx(c.h - 30)) << c.h;
                EXPECT_EQ(word(p + PART_CONTACT), fx(2000 + WHEELS[k][0]));
                EXPECT_EQ(word(p + PART_UNIT), 4096);
            } else {
                EXPECT_EQ(word(p + PART_PLANE), 0x1234) << c.h;
                EXPECT_EQ(LBU(p + PART_CONTACT_KIND), 0u);
            }
        }
        EXPECT_EQ(LBU(ACTOR + ACTOR_GROUNDED), (uint32_t)c.supported) << c.h;
        EXPECT_EQ(LBU(ACTOR + ACTOR_SUPPORTING), (uint32_t)c.supported) << c.h;
    }
}

// The ground-support fields come from the lowest-numbered supported part with an upward
// normal and lie where the game's ground search keeps them; the gravity direction stays the
// body's own unless the car follows the surface (the upside-down flag), which reverses it.
TEST_F(Bridges, GroundSupportFields) {
    car.centre[2] = 40;
    plant_car(car);
    const int32_t gravity[3] = {0, 0, -4096};
    for (int i = 0; i < 3; i++) {
        SW(ACTOR + ACTOR_GRAVITY_DIRECTION + 4 * i, (uint32_t)gravity[i]);
        SW(ACTOR + ACTOR_SUPPORT_ORIGIN + 4 * i, 0x777);
    }
    SW(ACTOR + ACTOR_SUPPORT_NORMAL, 0x777);
    ASSERT_EQ(wheels(), 4);
    EXPECT_EQ(word(ACTOR + ACTOR_GROUND_NORMAL + 8), 4096);
    EXPECT_EQ(word(ACTOR + ACTOR_GROUND_PLANE), 0);
    // -(n . contact) >> 12: the contact point lies 10 below the road's plane.
    EXPECT_EQ(word(ACTOR + ACTOR_GROUND_PLANE + 4), fx(10));
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(word(ACTOR + ACTOR_SUPPORT_ORIGIN + 4 * i), 0) << i;
        EXPECT_EQ(word(ACTOR + ACTOR_SUPPORT_NORMAL + 4 * i), i == 2 ? 4096 : 0) << i;
        // A road contact leaves gravity pointing down: a car pushed up by it falls back.
        EXPECT_EQ(word(ACTOR + ACTOR_GRAVITY_DIRECTION + 4 * i), gravity[i]) << i;
    }
    EXPECT_EQ(word(ACTOR + ACTOR_SUPPORT_NORMAL + 12), 0); // the part's plane word
    EXPECT_EQ(word(ACTOR + ACTOR_SUPPORT_PLANE), fx(10));
    // Surface-following: the support normal as it is, gravity against it.
    SB(ACTOR + ACTOR_FLAGS_UPSIDE_DOWN, 4);
    native_support(ACTOR, 4);
    EXPECT_EQ(word(ACTOR + ACTOR_SUPPORT_NORMAL + 8), 4096);
    EXPECT_EQ(word(ACTOR + ACTOR_GRAVITY_DIRECTION + 8), -4096);
    EXPECT_EQ(word(ACTOR + ACTOR_GRAVITY_DIRECTION), 0);
    // A part with a steep normal supports nothing: +2288 set, +2226 not, nothing else written.
    SB(ACTOR + ACTOR_FLAGS_UPSIDE_DOWN, 0);
    SW(ACTOR + ACTOR_GRAVITY_DIRECTION + 8, (uint32_t)-4096);
    for (uint32_t k = 0; k < 4; k++) {
        SW(part_at(ACTOR, k) + PART_NORMAL + 8, 2048);
        SB(part_at(ACTOR, k) + PART_SUPPORTED, k == 3);
    }
    SW(ACTOR + ACTOR_SUPPORT_NORMAL + 8, 0x55);
    native_support(ACTOR, 4);
    EXPECT_EQ(LBU(ACTOR + ACTOR_GROUNDED), 1u);
    EXPECT_EQ(LBU(ACTOR + ACTOR_SUPPORTING), 0u);
    EXPECT_EQ(word(ACTOR + ACTOR_GROUND_NORMAL + 8), 2048);
    EXPECT_EQ(word(ACTOR + ACTOR_SUPPORT_NORMAL + 8), 0x55);
    EXPECT_EQ(word(ACTOR + ACTOR_GRAVITY_DIRECTION + 8), -4096);
}

// A road tilted 25 degrees from the car's up carries the wheels, 30 degrees does not.
TEST(WheelCone, SlopesWithinTheConeOnly) {
    sandbox_reset();
    struct {
        double degrees;
        int supported;
    } cases[] = {{25, 4}, {30, 0}, {0, 4}};
    for (const auto& c : cases) {
        const double a = c.degrees * 3.14159265358979323846 / 180;
        const float s = (float)std::sin(a), co = (float)std::cos(a);
        // The plane through (2000, 0, 0) rising along +x by tan(a).
        auto z = [&](float x) { return (x - 2000) * s / co; };
        glb_track* t = make_track({{{1000, -1000, z(1000), 3000, -1000, z(3000), 3000, 1000, z(3000)}},
                                   {{1000, -1000, z(1000), 3000, 1000, z(3000), 1000, 1000, z(1000)}}});
        car_spec car;
        car.centre[2] = 40;
        plant_car(car);
        EXPECT_EQ(track_contact_bridge_apply(t, ACTOR, CENTRES), c.supported) << c.degrees;
        drop_track(t);
    }
}

// Every refusal returns -1 and writes nothing into the guest.
TEST_F(Bridges, WheelRefusalsWriteNothing) {
    glb_track empty{};
    struct {
        const char* what;
        const glb_track* world;
        uint32_t actor, centres;
        std::function<void()> edit;
    } cases[] = {
        {"no world", nullptr, ACTOR, CENTRES, [] {}},
        {"a world without triangles", &empty, ACTOR, CENTRES, [] {}},
        {"actor 0", track, 0, CENTRES, [] {}},
        {"an actor whose record runs past RAM", track, 0x801FFC00u, CENTRES, [] {}},
        {"no parts", track, ACTOR, CENTRES, [] { SB(ACTOR + ACTOR_PART_COUNT, 0); }},
        {"seven parts", track, ACTOR, CENTRES, [] { SB(ACTOR + ACTOR_PART_COUNT, 7); }},
        {"no centre array", track, ACTOR, 0, [] {}},
        {"a centre array past RAM", track, ACTOR, 0x801FFFF0u, [] {}},
        {"a zero up axis", track, ACTOR, CENTRES, [] {
             for (int i = 0; i < 9; i++) SH(ACTOR + ACTOR_ORIENTATION + 2 * i, 0);
         }},
        {"an up axis of length 2", track, ACTOR, CENTRES, [] { SH(ACTOR + ACTOR_ORIENTATION + 16, 8192); }},
    };
    for (const auto& c : cases) {
        car = car_spec();
        plant_car(car);
        // Set 1 for one wheel, so its words are the ones read.
        SB(part_at(ACTOR, 1) + PART_FLAGS, 1);
        c.edit();
        const std::vector<uint8_t> before = actor_bytes();
        EXPECT_EQ(track_contact_bridge_apply(c.world, c.actor, c.centres), -1) << c.what;
        EXPECT_EQ(actor_bytes(), before) << c.what;
    }
    // A part's own bad values make that part unsupported (compression -travel), not the car.
    struct {
        const char* what;
        std::function<void()> edit;
        int supported;
        uint32_t unsupported_part;
        int32_t compression;
    } parts[] = {
        {"a radius of 0", [] { SW(part_at(ACTOR, 2) + PART_RADIUS, 0); }, 3, 2, -fx(25)},
        {"a clamp past 100,000", [] { SW(ACTOR + ACTOR_CLAMP_1, (uint32_t)fx(100001)); }, 3, 1, -fx(25)},
        {"a negative travel of set 1", [] { SW(ACTOR + ACTOR_TRAVEL_1, (uint32_t)-4096); }, 3, 1, 4096},
    };
    for (const auto& c : parts) {
        car = car_spec();
        plant_car(car);
        SB(part_at(ACTOR, 1) + PART_FLAGS, 1);
        c.edit();
        EXPECT_EQ(track_contact_bridge_apply(track, ACTOR, CENTRES), c.supported) << c.what;
        EXPECT_EQ(LBU(part_at(ACTOR, c.unsupported_part) + PART_SUPPORTED), 0u) << c.what;
        EXPECT_EQ(word(part_at(ACTOR, c.unsupported_part) + PART_COMPRESSION), c.compression) << c.what;
        EXPECT_EQ(word(part_at(ACTOR, c.unsupported_part) + PART_FORCE), 0) << c.what;
    }
}

// Wheel diagnostics: SK_WHEEL_STATS decides where it is set (not empty), else SK_TRACK_STATS;
// a ninth car gets no trace.
TEST_F(Bridges, WheelDiagnosticsSwitchesAndTraceSlots) {
    car.centre[2] = 40;
    plant_car(car);
    struct {
        const char* wheel;
        const char* track_stats;
        bool logged;
    } cases[] = {{"1", nullptr, true}, {"0", "1", false}, {nullptr, "1", true}, {nullptr, "0", false},
                 {nullptr, "off", false}, {"", "1", true}, {"1", "0", true}};
    for (const auto& c : cases) {
        track_contact_diagnostics_reset(0);
        if (c.wheel) setenv("SK_WHEEL_STATS", c.wheel, 1); else unsetenv("SK_WHEEL_STATS");
        if (c.track_stats) setenv("SK_TRACK_STATS", c.track_stats, 1); else unsetenv("SK_TRACK_STATS");
        ::testing::internal::CaptureStderr();
        wheels();
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("wheel-diag: actor=80128fcc tick=1 wheel=0 event=initial hit=-1->1") != std::string::npos,
                  c.logged)
            << log;
    }
    setenv("SK_WHEEL_STATS", "1", 1);
    track_contact_diagnostics_reset(0);
    // Steady samples print every 120 ticks; a loss more than 11 ticks after the last print is
    // printed, a regain right after it is suppressed and counted in the next printed line.
    ::testing::internal::CaptureStderr();
    for (int t = 1; t <= 13; t++) wheels();
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("tick=1 wheel=3 event=initial"), std::string::npos) << log;
    EXPECT_EQ(log.find("tick=2 "), std::string::npos) << log;
    car.centre[2] = 200;
    place_centres(car);
    ::testing::internal::CaptureStderr();
    wheels();
    car.centre[2] = 40;
    place_centres(car);
    wheels();
    log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("tick=14 wheel=0 event=loss hit=1->0 ray=0 tri=0->-1"), std::string::npos) << log;
    EXPECT_NE(log.find("compression=10.000->-25.000 raw=nan force=21480->0"), std::string::npos) << log;
    EXPECT_EQ(log.find("tick=15 "), std::string::npos) << log;
    EXPECT_EQ(traces[0].suppressed[0], 1u);
    // Pressed in by 10 (more than a quarter of the radius) twelve ticks later: a jump of the
    // compression, printed with the regain it suppressed.
    for (int t = 16; t <= 26; t++) wheels();
    car.centre[2] = 20;
    place_centres(car);
    ::testing::internal::CaptureStderr();
    wheels();
    log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("tick=27 wheel=0 event=compression-jump hit=1->1"), std::string::npos) << log;
    EXPECT_NE(log.find("compression=10.000->20.000"), std::string::npos) << log;
    EXPECT_NE(log.find("patch=1 suppressed=1\n"), std::string::npos) << log;
    // Eight other cars hold every trace slot: a ninth logs nothing.
    track_contact_diagnostics_reset(0);
    for (uint32_t i = 0; i < TRACK_WHEEL_TRACES; i++) traces[i].actor = 0x80100000u + 16 * i;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(wheels(), 4);
    log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "");
    unsetenv("SK_WHEEL_STATS");
}

// ---------------------------------------------------------------------------
// Barrier

namespace {

// The outer ring's first side is the plane x = 3000 cos(5.625 degrees) for |y| < 294, its
// normal toward the car -x.
const float WALL_X = (float)(OUTER * std::cos(3.14159265358979323846 / 32));

struct Barrier : Bridges {
    track_barrier_state state{};
    void SetUp() override {
        Bridges::SetUp();
        // The oval's outer ring turned by half a side, so one side stands square to x.
        glb_writer w;
        const int floor = w.mesh(w.soup(glb_floor(-4000, -4000, 4000, 4000, 0, UNIT)));
        w.root(w.node({{"mesh", floor}}));
        const int m = w.material({{"extras", {{"skarnel", {{"collision", "barrier"}}}}}});
        const int wall = w.mesh({{"attributes", {{"POSITION", w.floats(ring(OUTER, 32, UNIT), "VEC3")}}}, {"material", m}});
        w.root(w.node({{"mesh", wall}, {"rotation", {0, std::sin(3.14159265358979323846 / 64), 0,
                                                      std::cos(3.14159265358979323846 / 64)}}}));
        w.track() = {{"start", {2000 / UNIT, 0, 0}}, {"forward", {0, 0, -1}}, {"unitScale", UNIT}};
        track = loaded(w);
        ASSERT_NE(track, nullptr);
    }
    int apply(void) { return track_barrier_bridge_apply(track, ACTOR, CENTRES, &state); }
    void at(float x, float y) { move_car(car, x, y, 40); }
};

} // namespace

// A car driven into the wall at an angle is stopped at the wall and slides along it with the
// rest of its motion; its velocity into the wall is removed and its motion words scaled by
// 3/4; the first call for an actor only records the pose.
TEST_F(Barrier, StopsAtTheWallAndSlidesAlongIt) {
    car.centre[0] = 2850;
    car.centre[1] = -60;
    plant_car(car);
    SB(ACTOR + ACTOR_STATE, 9);
    for (uint32_t base : {ACTOR_MOTION, ACTOR_VELOCITY}) {
        SW(ACTOR + base, (uint32_t)fx(1000));
        SW(ACTOR + base + 4, (uint32_t)fx(800));
    }
    SW(ACTOR + ACTOR_MOTION_WORDS, 4000);
    SW(ACTOR + ACTOR_MOTION_WORDS + 8, (uint32_t)-4001);
    SW(ACTOR + ACTOR_MOTION_WORDS + 12, 0xFFFFFFFFu);
    const std::vector<uint8_t> before = actor_bytes();
    EXPECT_EQ(apply(), 0);
    EXPECT_EQ(actor_bytes(), before) << "the first call only records the pose";
    EXPECT_EQ(state.valid, 1u);
    EXPECT_EQ(state.owner, ACTOR);
    EXPECT_EQ(state.body_contact, 0u);

    at(2990, 60); // 140 toward the wall and 120 along it: past the wall
    EXPECT_EQ(apply(), 1);
    EXPECT_EQ(state.body_contact, 1u);
    // The box's side probes (42 out, radius 8) rest 0.05 from the wall.
    EXPECT_NEAR(word(ACTOR + ACTOR_POSITION) / 4096.0, WALL_X - 50.05, 0.02);
    EXPECT_NEAR(word(ACTOR + ACTOR_POSITION + 4) / 4096.0, 60, 0.02);
    EXPECT_NEAR(word(ACTOR + ACTOR_POSITION + 8) / 4096.0, 40, 0.001);
    // The wheel centres moved with the body.
    EXPECT_EQ(word(CENTRES) - word(ACTOR + ACTOR_POSITION), fx(-15));
    for (uint32_t base : {ACTOR_MOTION, ACTOR_VELOCITY}) {
        EXPECT_NEAR(word(ACTOR + base), 0, 2);
        EXPECT_EQ(word(ACTOR + base + 4), fx(800));
    }
    EXPECT_EQ(word(ACTOR + ACTOR_MOTION_WORDS), 3000);
    EXPECT_EQ(word(ACTOR + ACTOR_MOTION_WORDS + 8), -4001 + 1000); // toward zero
    EXPECT_EQ(word(ACTOR + ACTOR_MOTION_WORDS + 12), -1);
    EXPECT_EQ(LBU(ACTOR + ACTOR_STATE), 0u);
    EXPECT_NEAR(state.previous_centre[0], WALL_X - 50.05, 0.02);
}

// Head-on into a cross wall: the wheels' probes (80 out, radius 30) reach further than the
// box and stop the car; a wheel probe's contact is no body contact.
TEST_F(Barrier, WheelProbesStopTheCarWithoutBodyContact) {
    glb_writer w = oval();
    // A cross wall at y = 150 (barrier), from x 2000 to 2900.
    std::vector<float> cross;
    const float p[4][3] = {{2000, 150, 0}, {2900, 150, 0}, {2900, 150, WALL_HEIGHT}, {2000, 150, WALL_HEIGHT}};
    for (int k : {0, 1, 2, 0, 2, 3}) {
        float g[3];
        glb_from_track(p[k], UNIT, g);
        cross.insert(cross.end(), g, g + 3);
    }
    const int m = w.material({{"extras", {{"skarnel", {{"collision", "barrier"}}}}}});
    w.root(w.node({{"mesh", w.mesh({{"attributes", {{"POSITION", w.floats(cross, "VEC3")}}}, {"material", m}})}}));
    glb_track* corner = loaded(w);
    car.centre[0] = 2400;
    car.centre[1] = -200;
    plant_car(car);
    ASSERT_EQ(track_barrier_bridge_apply(corner, ACTOR, CENTRES, &state), 0);
    at(2400, 200); // 400 along y through the cross wall
    ASSERT_EQ(track_barrier_bridge_apply(corner, ACTOR, CENTRES, &state), 1);
    EXPECT_NEAR(word(ACTOR + ACTOR_POSITION + 4) / 4096.0, 150 - 110.05, 0.02);
    EXPECT_NEAR(word(ACTOR + ACTOR_POSITION) / 4096.0, 2400, 0.02);
    EXPECT_EQ(state.body_contact, 0u);
    // A linked body has no wheel probes: its box stops it 10 further on.
    constexpr uint32_t BODY = 0x80171000u;
    SW(ACTOR + ACTOR_BODY, BODY);
    SW(BODY + BODY_ACTOR, ACTOR);
    SW(BODY + BODY_OWNER_LINK, ACTOR + BODY_OWNER_OFFSET);
    state = {};
    at(2400, -200);
    ASSERT_EQ(track_barrier_bridge_apply(corner, ACTOR, CENTRES, &state), 0);
    at(2400, 200);
    ASSERT_EQ(track_barrier_bridge_apply(corner, ACTOR, CENTRES, &state), 1);
    EXPECT_NEAR(word(ACTOR + ACTOR_POSITION + 4) / 4096.0, 150 - 100.05, 0.02);
    EXPECT_EQ(state.body_contact, 1u);
}

// Resting against the wall: no sweep hit, but the persistence test keeps body contact, with
// hysteresis: kept within 0.8 of the wall once touching, taken again only within 0.3.
TEST_F(Barrier, BodyContactWhileRestingHasHysteresis) {
    const float touching = WALL_X - 50.05f;
    car.centre[0] = touching;
    plant_car(car);
    ASSERT_EQ(apply(), 0);
    struct {
        float gap; // beyond the resting place
        uint32_t contact;
    } steps[] = {{0, 1}, {0, 1}, {0.5f, 1}, {0.7f, 1}, {1.0f, 0}, {0.5f, 0}, {0.2f, 1}, {0.7f, 1}};
    for (const auto& s : steps) {
        at(touching - s.gap, 0);
        // Recorded pose first, so the sweep has no motion.
        state.previous_centre[0] = touching - s.gap;
        const std::vector<uint8_t> before = actor_bytes();
        EXPECT_EQ(apply(), 0) << s.gap;
        EXPECT_EQ(state.body_contact, s.contact) << s.gap;
        EXPECT_EQ(actor_bytes(), before) << "nothing written without a hit";
    }
}

// A car whose collision body is linked to the game's solver hands its contacts to the game's
// contact list and keeps its velocity; the list takes at most 16.
TEST_F(Barrier, LinkedBodyAppendsToTheGamesContactList) {
    constexpr uint32_t BODY = 0x80171000u;
    car.centre[0] = 2850;
    plant_car(car);
    SW(ACTOR + ACTOR_BODY, BODY);
    SW(BODY + BODY_ACTOR, ACTOR);
    SW(BODY + BODY_OWNER_LINK, ACTOR + BODY_OWNER_OFFSET);
    SW(ACTOR + ACTOR_VELOCITY, (uint32_t)fx(1000));
    SH(GAME_CONTACT_COUNT, 3);
    ASSERT_EQ(apply(), 0);
    at(2990, 0);
    ASSERT_EQ(apply(), 1);
    EXPECT_EQ(LHU(GAME_CONTACT_COUNT), 4u);
    const uint32_t rec = GAME_CONTACTS + GAME_CONTACT_BYTES * 3;
    EXPECT_EQ(LW(rec + CONTACT_BODY), BODY);
    EXPECT_NEAR(word(rec + CONTACT_POINT) / 4096.0, WALL_X, 0.05);
    EXPECT_EQ(word(rec + CONTACT_POINT_W), 0);
    EXPECT_EQ(word(rec + CONTACT_NORMAL), -4096);
    EXPECT_EQ(word(rec + CONTACT_NORMAL + 4), 0);
    EXPECT_EQ(word(rec + CONTACT_NORMAL_W), 0);
    EXPECT_EQ(word(rec + CONTACT_KIND), 2);
    EXPECT_EQ(word(ACTOR + ACTOR_VELOCITY), fx(1000)) << "the game's solver removes it";
    // A full list takes no more.
    SH(GAME_CONTACT_COUNT, 16);
    at(2850, 0);
    state.previous_centre[0] = 2850;
    at(2990, 0);
    ASSERT_EQ(apply(), 1);
    EXPECT_EQ(LHU(GAME_CONTACT_COUNT), 16u);
}

// Invalid input returns -1, clears the body-contact flag and leaves the actor alone.
TEST_F(Barrier, RefusalsWriteNothing) {
    struct {
        const char* what;
        bool world;
        uint32_t actor, centres;
        std::function<void()> edit;
    } cases[] = {
        {"no world", false, ACTOR, CENTRES, [] {}},
        {"actor 0", true, 0, CENTRES, [] {}},
        {"an actor past RAM", true, 0x801FFC00u, CENTRES, [] {}},
        {"no parts", true, ACTOR, CENTRES, [] { SB(ACTOR + ACTOR_PART_COUNT, 0); }},
        {"seven parts", true, ACTOR, CENTRES, [] { SB(ACTOR + ACTOR_PART_COUNT, 7); }},
        {"no centres", true, ACTOR, 0, [] {}},
        {"a squashed forward axis", true, ACTOR, CENTRES, [] { SH(ACTOR + ACTOR_ORIENTATION + 8, 2000); }},
        {"a radius of 0", true, ACTOR, CENTRES, [] { SW(part_at(ACTOR, 0) + PART_RADIUS, 0); }},
        {"a negative clamp", true, ACTOR, CENTRES, [] { SW(ACTOR + ACTOR_CLAMP_0, (uint32_t)-4096); }},
    };
    for (const auto& c : cases) {
        car = car_spec();
        plant_car(car);
        state = {};
        state.body_contact = 1;
        c.edit();
        const std::vector<uint8_t> before = actor_bytes();
        EXPECT_EQ(track_barrier_bridge_apply(c.world ? track : nullptr, c.actor, c.centres, &state), -1) << c.what;
        EXPECT_EQ(actor_bytes(), before) << c.what;
        EXPECT_EQ(state.valid, 0u) << c.what;
    }
    EXPECT_EQ(track_barrier_bridge_apply(track, ACTOR, CENTRES, nullptr), -1);
}

TEST(BarrierFixed, RoundsHalfAwayFromZeroWithinTheWordRange) {
    struct {
        double x;
        int ok;
        int32_t word;
    } cases[] = {
        {1.0, 1, 4096},          {-1.5 / 4096, 1, -2},       {0.5 / 4096, 1, 1},
        {524287.99975, 1, 2147483647}, {524288.0, 0, 7}, {-524288.0, 1, INT32_MIN}, {NAN, 0, 7},
    };
    for (const auto& c : cases) {
        int32_t out = 7;
        EXPECT_EQ(fixed(c.x, &out), c.ok) << c.x;
        EXPECT_EQ(out, c.word) << c.x;
    }
}

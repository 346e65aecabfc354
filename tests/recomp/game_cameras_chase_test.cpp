// The chase camera through the per-tick update: the snap on a free path with the clip double
// seeing the wanted position, the countdown without the spring, the heading at low speed
// (the car's forward axis, the camera's own bearing, the car's up axis from straight above),
// the speed threshold, products floored rather than truncated, the road path, the look
// straight down, the spring's gate, swing and stiffening, the pull-back settling over many
// ticks, the blend from the last path point (and from nothing without a path); and the
// spring step itself in both regimes with its 32-bit wrap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "runtime/seams/track_view.h"
#include "tests/recomp/game_cameras_support.h"

using namespace camera_test;

namespace {

// The car's position. Coordinates are fixed point with ONE as 1.0, and its three different
// components make swapped axes visible.
constexpr vec3 TARGET = {100 * ONE, 200 * ONE, 10 * ONE};
constexpr int32_t BEHIND = -8 * ONE;
constexpr uint8_t THRESHOLD_BYTE = 10; // 176 units a second

vec3 plus(const vec3& a, const vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

class CameraChase : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        one_camera(CASE_CHASE);
        // The style entry's second to fourth values are the offsets to the side, forward and up,
        // so BEHIND in the third puts the camera 8.0 behind the car.
        put_style(STYLES_ONE, 0, {1, 0, BEHIND, 0, 0, 0});
        SB(SPEED_THRESHOLD, THRESHOLD_BYTE);
        pose p;
        p.position = TARGET;
        put_pose(0, p);
        // A phase of 1 is past the countdown and lets the spring work; tests that need the camera
        // exactly on its wanted position set 0 instead.
        world.phase = 1;
    }
    // The fourth word is stored apart from the vector. The update copies it into the camera's
    // velocity on a snap, so tests give it a recognisable value.
    static void set_velocity(const vec3& v, int32_t w = 0) {
        write_vec(actor(0) + A_VEL, v);
        SW(actor(0) + A_W312, (uint32_t)w);
    }
    static void face(const vec3& forward) {
        // The car turned about z so that its forward axis (column 1) is +x, -x, +y or -y.
        int16_t fx = (int16_t)forward[0], fy = (int16_t)forward[1];
        // The matrix is stored by rows, so elements 1, 4 and 7 form the forward column (fx, fy, 0)
        // and elements 0, 3 and 6 the side column (fy, -fx, 0). Facing +x thus gives a side of -y.
        std::array<int16_t, 9> m = {fy, fx, 0, (int16_t)-fx, fy, 0, 0, 0, ONE};
        for (uint32_t k = 0; k < 9; k++) SH(actor(0) + A_MATRIX + 2 * k, (uint16_t)m[k]);
    }
    // A spring double that leaves the camera where it was asked to go; the calls' argument words.
    std::vector<std::vector<uint32_t>> spring_calls;
    void fake_spring() {
        // Of the 17 words, 0 to 3 are the position, 4 to 7 the velocity, 8 to 11 the wanted
        // position, 12 the result address and 13 to 16 the rate, speed limit, acceleration limit
        // and gain.
        sandbox_fake(SPRING, [this](const sandbox_args& a) {
            std::vector<uint32_t> words(a.a, a.a + 4);
            for (int k = 0; k < 13; k++) words.push_back(a.stack(k));
            spring_calls.push_back(words);
            for (uint32_t k = 0; k < 3; k++) SW(words[12] + 4 * k, words[8 + k]);
            // The result's fourth word comes from the position, not from the wanted one, as in the
            // real step.
            SW(words[12] + 12, words[3]);
            R[2] = words[12];
        });
    }
};

TEST_F(CameraChase, SnapOnAFreePathPlacesTheCameraOnTheClippedLine) {
    fake_spring();
    set_velocity({1000, 500, 300}, 0x77); // well below the threshold
    // The snap flag is good for one tick; the update clears it, and the second half of this test
    // has to set it again.
    SB(camera(0) + C_SNAP, 1);
    // A stale value shows that the update writes the projection itself.
    SW(camera(0) + C_PROJECTION, 5);
    tick();
    ASSERT_EQ(world.clip_seen.size(), 1u);
    EXPECT_EQ(world.clip_targets[0], 0u);
    // The clip double receives the address of the wanted position and may change it in place;
    // clip_seen notes the value it was given.
    EXPECT_EQ(world.clip_seen[0], plus(TARGET, {0, BEHIND, 0})) << "the clip sees the wanted position";
    EXPECT_TRUE(spring_calls.empty()) << "a snap bypasses the spring";
    EXPECT_EQ(camera_position(0), plus(TARGET, {0, BEHIND, 0}));
    EXPECT_EQ(camera_column(0, 0), (vec3{ONE, 0, 0}));
    EXPECT_EQ(camera_column(0, 1), (vec3{0, ONE, 0})) << "the car's forward axis at low speed with the snap";
    EXPECT_EQ(camera_column(0, 2), (vec3{0, 0, ONE}));
    // The vertical part, 300, is dropped from the velocity, while the fourth word passes through.
    EXPECT_EQ(read_vec(camera(0) + C_VEL), (vec3{1000, 500, 0})) << "the flat motion vector";
    EXPECT_EQ(LW(camera(0) + C_VEL + 12), 0x77u);
    EXPECT_EQ(LW(camera(0) + C_PROJECTION), (uint32_t)QUARTER_TURN);
    EXPECT_EQ(LBU(camera(0) + C_SNAP), 0u);

    // The clip pulls the wanted position half-way in: the camera keeps the clipped distance.
    world.clip = [](uint32_t, uint32_t position) { SW(position + 4, LW(position + 4) - BEHIND / 2); };
    SB(camera(0) + C_SNAP, 1);
    tick();
    // Halving the distance at the clip moves the camera from 8.0 to 4.0 behind the car.
    EXPECT_EQ(camera_position(0), plus(TARGET, {0, BEHIND / 2, 0}));
}

TEST_F(CameraChase, CountdownKeepsTheSpringOffAndDerivesTheVelocity) {
    fake_spring();
    world.phase = 0;
    // Starting 10.0 behind gives a known displacement: the camera moves 2.0 forward to its place
    // 8.0 behind.
    write_vec(camera(0) + C_POS, plus(TARGET, {0, -10 * ONE, 0}));
    SW(camera(0) + C_VEL + 12, 0x55);
    tick();
    EXPECT_TRUE(spring_calls.empty());
    EXPECT_EQ(camera_position(0), plus(TARGET, {0, BEHIND, 0}));
    // A tick is 25 ms, so 2.0 in one tick becomes 80.0 a second.
    EXPECT_EQ(read_vec(camera(0) + C_VEL), (vec3{0, 2 * ONE * 40, 0})) << "the displacement times the rate factor";
    EXPECT_EQ(LW(camera(0) + C_VEL + 12), 0x55u) << "the fourth velocity word stays";

    world.phase = 1;
    // The spring needs both conditions, the countdown over and this byte at zero; here the phase
    // is right and the byte alone blocks it.
    SB(actor(0) + A_AT_REST, 1);
    tick();
    EXPECT_TRUE(spring_calls.empty()) << "after the countdown the car's byte +528 holds the spring";
    SB(actor(0) + A_AT_REST, 0);
    tick();
    EXPECT_EQ(spring_calls.size(), 1u);
}

TEST_F(CameraChase, HeadingAtLowSpeed) {
    struct heading_case {
        const char* name;
        vec3 car_forward;
        uint8_t grounded;
        vec3 camera_before;   // relative to the target
        int32_t side_offset;
        vec3 wanted;          // relative to the target, as the clip sees it
        vec3 forward, side, up;
        vec3 position;        // relative to the target
    };
    const heading_case cases[] = {
        {"the car's own request: its forward axis", {ONE, 0, 0}, 1, {0, -20 * ONE, 0}, 0, {BEHIND, 0, 0},
         {ONE, 0, 0}, {0, -ONE, 0}, {0, 0, ONE}, {BEHIND, 0, 0}},
        {"no request: from the camera to the stopped car", {0, ONE, 0}, 0, {-20 * ONE, 0, 5 * ONE}, 0, {BEHIND, 0, 0},
         {ONE, 0, 0}, {0, -ONE, 0}, {0, 0, ONE}, {BEHIND, 0, 0}},
        // Straight above: the car's up axis, whose flat side vector is zero and stays zero, so
        // the side offset adds nothing; the aim then looks straight down from above.
        {"straight above: the car's up axis", {0, ONE, 0}, 0, {0, 0, 30 * ONE}, 2 * ONE, {0, 0, BEHIND},
         {0, 0, -ONE}, {ONE, 0, 0}, {0, ONE, 0}, {0, 0, -BEHIND}},
    };
    // Without the spring the camera lands on its computed place in a single tick, so the previous
    // position matters only as the source of the bearing.
    world.phase = 0; // no spring
    for (const heading_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list grows with each tick, so it is emptied to leave one entry per case.
        world.clip_seen.clear();
        face(c.car_forward);
        SB(actor(0) + A_GROUNDED, c.grounded);
        put_style(STYLES_ONE, 0, {1, c.side_offset, BEHIND, 0, 0, 0});
        // In the second case the camera is 20.0 away along -x and 5.0 up. Just the flat part
        // counts, so the heading is exactly +x.
        write_vec(camera(0) + C_POS, plus(TARGET, c.camera_before));
        tick();
        ASSERT_EQ(world.clip_seen.size(), 1u);
        EXPECT_EQ(world.clip_seen[0], plus(TARGET, c.wanted));
        EXPECT_EQ(camera_column(0, 1), c.forward);
        EXPECT_EQ(camera_column(0, 0), c.side);
        EXPECT_EQ(camera_column(0, 2), c.up);
        // For the camera straight above, the clip sees a point 8.0 below the car while the final
        // position is 8.0 above it; the other cases end where the clip was asked.
        EXPECT_EQ(camera_position(0), plus(TARGET, c.position));
    }
}

TEST_F(CameraChase, SpeedThresholdPicksTheMotionOrTheHeading) {
    // Each step of the byte is worth 72089, which is 17.6 in fixed point, so 10 gives 720890 or
    // 176.0.
    const int32_t threshold = THRESHOLD_BYTE * 72089;
    struct speed_case {
        uint8_t byte;
        int32_t speed;
        vec3 forward;
    };
    // The margins of 5000 on both sides keep the result clear of rounding in the speed's length. A
    // threshold byte of 0 makes even a speed of 1000 follow the motion.
    const speed_case cases[] = {{THRESHOLD_BYTE, threshold + 5000, {ONE, 0, 0}},
                                {THRESHOLD_BYTE, threshold - 5000, {0, ONE, 0}},
                                {0, 1000, {ONE, 0, 0}}};
    world.phase = 0;
    SB(actor(0) + A_GROUNDED, 1); // low speed follows the car's forward axis, +y
    for (const speed_case& c : cases) {
        SCOPED_TRACE(c.speed);
        SB(SPEED_THRESHOLD, c.byte);
        // The motion is along +x and the car faces +y, so the camera's forward column tells which
        // of the two was used.
        set_velocity({c.speed, 0, 0});
        tick();
        EXPECT_EQ(camera_column(0, 1), c.forward);
    }
}

TEST_F(CameraChase, ProductsAreFlooredNotTruncated) {
    // A pull-back of -1 gives the offset scale 4096 + floor(-0.5) = 4095, and the forward
    // offset -32769 scaled by it floors to -32761 (truncation would give 4096 and -32769, or
    // 4095 and -32760).
    put_style(STYLES_ONE, 0, {1, 0, -32769, 0, 0, 0});
    // The pull-back is planted as a negative number because flooring and truncation differ only
    // below zero.
    SW(camera(0) + C_PULL_BACK, (uint32_t)-1);
    // The snap keeps the spring out, so the products alone decide the position.
    SB(camera(0) + C_SNAP, 1);
    tick();
    EXPECT_EQ((int32_t)LW(camera(0) + C_PULL_BACK), -1) << "the step toward 0 truncates to nothing";
    ASSERT_EQ(world.clip_seen.size(), 1u);
    EXPECT_EQ(world.clip_seen[0], plus(TARGET, {0, -32761, 0}));
}

TEST_F(CameraChase, RoadPathFollowsTheRoadFrame) {
    struct road_case {
        const char* name;
        vec3 velocity;
        uint8_t ground;
        int custom;
        std::array<int32_t, 4> road_up;
        vec3 forward;
        std::array<int32_t, 4> camera_velocity; // the motion vector, by the snap
        bool level_side;                        // the side built against the world up
    };
    const road_case cases[] = {
        {"along the road", {0, 100 * ONE, 0}, 1, 0, {0, 0, ONE, 0}, {0, ONE, 0}, {0, 100 * ONE, 0, 0x312}, true},
        {"reversing", {0, -100 * ONE, 0}, 1, 0, {0, 0, ONE, 0}, {0, -ONE, 0}, {0, -100 * ONE, 0, 0x312}, true},
        {"sliding sideways", {100 * ONE, 0, 0}, 1, 0, {0, 0, ONE, 0}, {0, ONE, 0}, {0, ONE, 0, 0x99}, true},
        {"tilted road, no ground contact", {0, 100 * ONE, 0}, 0, 0, {2896, 0, 2896, 0}, {0, ONE, 0}, {0, 100 * ONE, 0, 0x312}, true},
        {"tilted road", {0, 100 * ONE, 0}, 1, 0, {2896, 0, 2896, 0}, {0, ONE, 0}, {0, 100 * ONE, 0, 0x312}, false},
        {"tilted road on a custom track", {0, 100 * ONE, 0}, 0, 1, {2896, 0, 2896, 0}, {0, ONE, 0}, {0, 100 * ONE, 0, 0x312}, false},
    };
    world.road_ok = true;
    // The road's fourth word, 0x99, differs from the car's 0x312, so the camera velocity reveals
    // which vector was taken as the motion.
    world.road_forward = {0, ONE, 0, 0x99};
    put_style(STYLES_ONE, 0, {1, 4 * ONE, BEHIND, 0, 0, 0});
    for (const road_case& c : cases) {
        SCOPED_TRACE(c.name);
        world.clip_seen.clear();
        world.road_up = c.road_up;
        // The custom-track hook is global; resetting it for each case keeps one row from affecting
        // the next.
        track_view_hooks_set_defaults();
        if (c.custom) track_view_hooks.active = [] { return 1; };
        // The road path is reached by flag 0x10 on the car or by an active custom track. The
        // custom row clears the flag to test the second way alone.
        SW(actor(0) + A_FLAGS, c.custom ? 0 : 0x10);
        SB(actor(0) + A_GROUND, c.ground);
        set_velocity(c.velocity, 0x312);
        SB(camera(0) + C_SNAP, 1);
        tick();
        ASSERT_EQ(world.clip_seen.size(), 1u);
        vec3 wanted = world.clip_seen[0];
        // The forward offset follows the chosen direction: -8.0 along the road, and +8.0 when
        // reversing turns the frame round.
        int32_t along = c.forward[1] * BEHIND / ONE;
        if (c.level_side) {
            // The side vector is (f.y, -f.x, 0), so reversing also moves the side offset of 4.0
            // from +x to -x.
            EXPECT_EQ(wanted, plus(TARGET, {4 * ONE * (c.forward[1] / ONE), along, 0})) << "side (f.y, -f.x, 0)";
        } else {
            // Here the side is built from the road's own up vector. With that leaning towards +x,
            // the side points partly down, and the offset lowers the camera.
            EXPECT_LT(wanted[2], TARGET[2]) << "the side vector tilts with the road";
        }
        EXPECT_GT(camera_column(0, 1)[1] * c.forward[1], 0) << "the camera looks along the chase frame's forward";
        // In the sideways slide the velocity has no part along the road, so the expected vector is
        // the road's forward with its 0x99 instead of the car's velocity.
        for (uint32_t k = 0; k < 4; k++) EXPECT_EQ((int32_t)LW(camera(0) + C_VEL + 4 * k), c.camera_velocity[k]);
    }
    track_view_hooks_set_defaults();
}

TEST_F(CameraChase, FailedRoadQueryTakesTheFreePathForThatTickOnly) {
    SW(actor(0) + A_FLAGS, 0x10);
    world.road_ok = false;
    SB(actor(0) + A_GROUNDED, 1);
    // The car faces +x while the double's road, if used, would not give that heading, so the
    // forward column shows which path ran.
    face({ONE, 0, 0});
    world.phase = 0;
    tick();
    EXPECT_EQ(camera_column(0, 1), (vec3{ONE, 0, 0})) << "the free path's heading from the car";
    // The failure leaves the flag set, which is why the query is repeated on the next tick.
    EXPECT_EQ(LW(actor(0) + A_FLAGS), 0x10u);
    tick();
    EXPECT_EQ(sandbox_fake_calls(ROAD).size(), 2u) << "asked again the next tick";
}

TEST_F(CameraChase, WantedStraightAboveLooksStraightDown) {
    // Just the upward offset is set, so the line from camera to car is vertical and has no flat
    // part to derive a side axis from; the expected side is +x.
    put_style(STYLES_ONE, 0, {1, 0, 0, 8 * ONE, 0, 0});
    SB(camera(0) + C_SNAP, 1);
    tick();
    EXPECT_EQ(camera_column(0, 0), (vec3{ONE, 0, 0}));
    EXPECT_EQ(camera_column(0, 1), (vec3{0, 0, -ONE}));
    EXPECT_EQ(camera_column(0, 2), (vec3{0, ONE, 0}));
    EXPECT_EQ(camera_position(0), plus(TARGET, {0, 0, 8 * ONE}));
}

TEST_F(CameraChase, SpringGetsTheRecordTheWantedPositionAndItsParameters) {
    fake_spring();
    set_velocity({0, 512 * ONE, 0}); // fast: the frame follows the motion, +y (a length the table gives exactly)
    struct gate_case {
        const char* name;
        vec3 camera_before;
        uint8_t no_human;
        int32_t lift_z;
        uint32_t speed_limit, acceleration_limit, gain;
    };
    // The limits are 30000.0 and 10000.0 in fixed point and the gain of 409 is about a tenth;
    // without a human driver all three are tripled. The lift of 0x78000 is 120.0 upwards and is
    // applied only when the camera is in front of the car.
    const gate_case cases[] = {
        {"behind the car", {0, -10 * ONE, 0}, 0, 0, 122880000, 40960000, 409},
        {"in front of the car: swings over the top", {0, 20 * ONE, 0}, 0, 0x78000, 122880000, 40960000, 409},
        {"no human driver: three times stiffer", {0, -10 * ONE, 0}, 1, 0, 368640000, 122880000, 1227},
    };
    for (const gate_case& c : cases) {
        SCOPED_TRACE(c.name);
        spring_calls.clear();
        SB(NO_HUMAN, c.no_human);
        // The previous tick moved the camera and changed its velocity, so position and velocity
        // are both planted anew for each case.
        write_vec(camera(0) + C_POS, plus(TARGET, c.camera_before));
        SW(camera(0) + C_POS + 12, 0x16);
        // Marker values instead of a plausible velocity: the call must pass the record's four
        // words on untouched.
        for (uint32_t k = 0; k < 4; k++) SW(camera(0) + C_VEL + 4 * k, 0x700 + k);
        tick();
        ASSERT_EQ(spring_calls.size(), 1u);
        const std::vector<uint32_t>& w = spring_calls[0];
        vec3 pos = plus(TARGET, c.camera_before);
        for (uint32_t k = 0; k < 3; k++) EXPECT_EQ((int32_t)w[k], pos[k]);
        EXPECT_EQ(w[3], 0x16u);
        for (uint32_t k = 0; k < 4; k++) EXPECT_EQ(w[4 + k], 0x700 + k) << "the record's velocity";
        vec3 wanted = plus(TARGET, {0, BEHIND, c.lift_z});
        for (uint32_t k = 0; k < 3; k++) EXPECT_EQ((int32_t)w[8 + k], wanted[k]);
        EXPECT_EQ(w[12], UPDATE_SP + F_WANTED) << "the spring writes the scratch vector";
        // The rate is 40.0 in fixed point, the number of ticks in a second, and it is not tripled.
        EXPECT_EQ(w[13], 163840u);
        EXPECT_EQ(w[14], c.speed_limit);
        EXPECT_EQ(w[15], c.acceleration_limit);
        EXPECT_EQ(w[16], c.gain);
        EXPECT_EQ(LW(camera(0) + C_POS + 12), 0x16u) << "the fourth word travels through the spring";
    }
}

TEST_F(CameraChase, PullBackSettlesAsALagOfOneSecond) {
    SB(actor(0) + A_BOOST, 1);
    SW(actor(0) + A_SPEED, 900 * ONE);
    SW(actor(0) + A_BOOST_SPEED, 900 * ONE);
    tick();
    // Each tick adds a fortieth of the remaining gap, cut to a whole number; the first gap is the
    // full 4103.
    EXPECT_EQ(LW(camera(0) + C_PULL_BACK), 102u) << "4103 / 40, truncated";
    for (int t = 2; t <= 206; t++) tick();
    // The gap left is 4103 - 4064 = 39, and 39 / 40 truncates to zero.
    EXPECT_EQ(LW(camera(0) + C_PULL_BACK), 4064u);
    tick();
    EXPECT_EQ(LW(camera(0) + C_PULL_BACK), 4064u) << "the gap is under 40: no more steps";
    SB(actor(0) + A_BOOST, 0);
    for (int t = 1; t <= 206; t++) tick();
    // On the way back the target is 0, so the value stops at 39 for the same reason and never
    // reaches zero by itself.
    EXPECT_EQ(LW(camera(0) + C_PULL_BACK), 39u);
    tick();
    EXPECT_EQ(LW(camera(0) + C_PULL_BACK), 39u);
}

// ---------------------------------------------------------------------------
// The blend out of the intro.

class CameraChaseBlend : public CameraChase {
protected:
    const std::array<int32_t, 4> eye = {50 * ONE, 60 * ONE, 70 * ONE, 0x4444};
    // The look-at point lies 20.0 ahead of the eye along +y at the same height, which makes the
    // expected axes exact. Its fourth word differs from the eye's so that a mix-up shows.
    const std::array<int32_t, 4> look = {50 * ONE, 80 * ONE, 70 * ONE, 0x5555};
    void SetUp() override {
        CameraChase::SetUp();
        // The first two points are fillers with other values; picking any point but the last would
        // give a different position.
        world.path = {{{1, 2, 3, 4}, {5, 6, 7, 8}}, {{9, 9, 9, 9}, {9, 9, 9, 9}}, {eye, look}};
        plant_path(world.path);
        // Recognisable values for velocity and projection, both of which the blend must leave
        // alone.
        write_vec(camera(0) + C_VEL, {11, 22, 33});
        SW(camera(0) + C_PROJECTION, 777);
    }
};

TEST_F(CameraChaseBlend, StartsOnTheLastPathPoint) {
    fake_spring();
    // The blend counts down in milliseconds from 5000, the start of the blend, by 25 a tick.
    SW(camera(0) + C_BLEND, 5000);
    tick();
    EXPECT_TRUE(spring_calls.empty()) << "the blend bypasses the spring";
    // Three points are planted, so the last index is 2.
    EXPECT_EQ(sandbox_fake_calls(PATH_POINT).back().a[0], 2u) << "the last point";
    EXPECT_EQ(camera_position(0), (vec3{eye[0], eye[1], eye[2]}));
    EXPECT_EQ((int32_t)LW(camera(0) + C_POS + 12), eye[3]);
    EXPECT_EQ(camera_column(0, 1), (vec3{0, ONE, 0})) << "looking at the point's look-at point";
    EXPECT_EQ(camera_column(0, 0), (vec3{ONE, 0, 0}));
    EXPECT_EQ(camera_column(0, 2), (vec3{0, 0, ONE}));
    EXPECT_EQ(LW(camera(0) + C_BLEND), 4975u);
    EXPECT_EQ(read_vec(camera(0) + C_VEL), (vec3{11, 22, 33})) << "no velocity during the blend";
    EXPECT_EQ(LW(camera(0) + C_PROJECTION), 777u) << "nor projection";
}

TEST_F(CameraChaseBlend, HalfWayByASineDouble) {
    std::vector<int32_t> angles;
    // The double records the angle and answers 0, which gives both ends the same weight of 2048
    // without relying on the sine table.
    sandbox_fake(SINE, [&angles](const sandbox_args& a) {
        angles.push_back((int32_t)a.a[0]);
        R[2] = 0;
    });
    SW(camera(0) + C_BLEND, 2500);
    tick();
    ASSERT_EQ(angles, (std::vector<int32_t>{0})) << "t = 2048: the angle is 0";
    vec3 chase = plus(TARGET, {0, BEHIND, 0});
    vec3 half;
    // Each share is scaled and rounded separately before the addition, as in the update; scaling
    // the sum instead could differ by a unit.
    for (int k = 0; k < 3; k++) half[k] = fx_mul(eye[k], 2048) + fx_mul(chase[k], 2048);
    EXPECT_EQ(camera_position(0), half);
    EXPECT_EQ(LW(camera(0) + C_BLEND), 2475u);
    EXPECT_EQ(camera_column(0, 0)[2], 0) << "a level side axis during the blend";

    SW(camera(0) + C_BLEND, 5000);
    tick();
    // -pi/2 * 4096 is -6434 when rounded. Over the blend the angle rises from there, passing 0
    // half-way.
    EXPECT_EQ(angles.back(), -6434) << "t = 0: -pi/2";
}

TEST_F(CameraChaseBlend, LastBlendTickOpensTheSpring) {
    fake_spring();
    // 25 ms is exactly one tick. That tick still belongs to the blend, so the first spring call
    // comes on the one after it.
    SW(camera(0) + C_BLEND, 25);
    tick();
    EXPECT_EQ(LW(camera(0) + C_BLEND), 0u);
    EXPECT_TRUE(spring_calls.empty());
    tick();
    EXPECT_EQ(spring_calls.size(), 1u);
    EXPECT_EQ(LW(camera(0) + C_PROJECTION), (uint32_t)QUARTER_TURN);
}

TEST_F(CameraChaseBlend, TrackWithoutPathPointsBlendsFromNothing) {
    // The list is emptied after the fixture planted three points, so an index of count - 1 would
    // now be -1.
    world.path.clear();
    // The point before the array, which the game would blend from.
    for (uint32_t k = 0; k < 8; k++) SW(PATH - 32 + 4 * k, 0x7EADBEEFu);
    write_vec(camera(0) + C_POS, plus(TARGET, {0, -9 * ONE, 0}));
    SW(camera(0) + C_BLEND, 5000);
    tick();
    EXPECT_TRUE(sandbox_fake_calls(PATH_POINT).empty()) << "no path point is asked for";
    EXPECT_EQ(LW(camera(0) + C_BLEND), 0u) << "the blend ends at once";
    // The phase is past the countdown and no spring double is installed, yet the camera lands
    // exactly on its wanted place: this tick skips the spring.
    EXPECT_EQ(camera_position(0), plus(TARGET, {0, BEHIND, 0})) << "the race view this tick";
    // The camera moved from 9.0 to 8.0 behind the car, 1.0 in a tick or 40.0 a second.
    EXPECT_EQ(read_vec(camera(0) + C_VEL), (vec3{0, ONE * 40, 0}));
    EXPECT_EQ(LW(camera(0) + C_PROJECTION), (uint32_t)QUARTER_TURN);
}

// ---------------------------------------------------------------------------
// The spring step, called directly.

class CameraSpring : public CameraTest {
protected:
    static constexpr uint32_t RESULT = 0x80160000u;
    // The largest positive word, so that neither limit takes effect at the distances used here.
    static constexpr uint32_t NO_LIMIT = 0x7FFFFFFFu;
    // The step from P with velocity V toward W; the new position.
    static vec3 step(const vec3& p, const vec3& v, const vec3& w, uint32_t speed_limit, uint32_t acceleration_limit,
                     uint32_t rate = 163840, uint32_t fourth = 0xABC, uint32_t* v0 = nullptr) {
        // Stack arguments begin at sp + 16, since the calling convention reserves the first 16
        // bytes for the four register arguments.
        uint32_t sp = SANDBOX_SP;
        for (uint32_t k = 0; k < 3; k++) {
            SW(sp + 16 + 4 * k, (uint32_t)v[k]);
            SW(sp + 32 + 4 * k, (uint32_t)w[k]);
        }
        // Velocity and wanted position get fourth words of their own, so the check on the result
        // proves that P's was copied.
        SW(sp + 28, 0xEEEE);
        SW(sp + 44, 0xDEF);
        SW(sp + 48, RESULT);
        SW(sp + 52, rate);
        SW(sp + 56, speed_limit);
        SW(sp + 60, acceleration_limit);
        // The gain of 409 is 0.0999, the share of the distance that is turned into wanted
        // velocity.
        SW(sp + 64, 409);
        uint32_t r = call(SPRING, (uint32_t)p[0], (uint32_t)p[1], (uint32_t)p[2], fourth);
        if (v0) *v0 = r;
        EXPECT_EQ(LW(RESULT + 12), fourth) << "P's fourth word, whatever W's holds";
        return read_vec(RESULT);
    }
    static double length(const vec3& v) { return std::sqrt((double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2]); }
};

TEST_F(CameraSpring, AtRestOnTheWantedPositionItStays) {
    uint32_t v0 = 0;
    // No distance and no velocity must give no drift, and the routine returns the address of the
    // result.
    EXPECT_EQ(step({5 * ONE, -7 * ONE, 9}, {0, 0, 0}, {5 * ONE, -7 * ONE, 9}, 122880000, 40960000, 163840, 0xABC, &v0),
              (vec3{5 * ONE, -7 * ONE, 9}));
    EXPECT_EQ(v0, RESULT);
}

TEST_F(CameraSpring, ClosesATenthOfTheDistanceATickWithoutLimits) {
    const vec3 d = {100 * ONE, -100 * ONE, 10 * ONE};
    vec3 p = step({0, 0, 0}, {0, 0, 0}, d, NO_LIMIT, NO_LIMIT);
    // The share is slightly below the gain of 0.0999 because a tick of 102/4096 second is a little
    // shorter than a fortieth.
    for (int k = 0; k < 3; k++) EXPECT_NEAR(p[k], d[k] * 0.0993, std::abs(d[k]) * 0.002) << k;
}

TEST_F(CameraSpring, SpeedLimitScalesTheWantedVelocity) {
    // With a rate factor of 1.0 (ticks of a second) the step moves the camera by exactly its
    // wanted velocity: a tenth of the distance, or the speed limit's length along it.
    const vec3 d = {6000 * ONE, 8000 * ONE, 0};
    // This unlimited step also serves as a check on the gain: x becomes 6000 * 409 = 2454000.
    vec3 free = step({0, 0, 0}, {0, 0, 0}, d, NO_LIMIT, NO_LIMIT, ONE);
    EXPECT_EQ(free, (vec3{fx_mul(d[0], 409), fx_mul(d[1], 409), 0}));
    // The unlimited velocity has a length of 10000 * 409 = 4090000, well above this limit. Scaled
    // to 1000000 and keeping its 3:4 direction, it moves the camera by 600000 and 800000.
    const uint32_t limit = 1000000;
    vec3 limited = step({0, 0, 0}, {0, 0, 0}, d, limit, NO_LIMIT, ONE);
    EXPECT_NEAR(limited[0], limit * 0.6, limit * 0.006);
    EXPECT_NEAR(limited[1], limit * 0.8, limit * 0.008);
    EXPECT_EQ(limited[2], 0);
}

TEST_F(CameraSpring, AccelerationIsLimitedOnlyWhileSpeedingUp) {
    const uint32_t limit = 40960000; // 10000.0 a second a second
    const double tick = 102.0 / 4096.0;
    const vec3 d = {100 * ONE, 0, 0};
    vec3 free = step({0, 0, 0}, {0, 0, 0}, d, NO_LIMIT, NO_LIMIT);
    vec3 speeding_up = step({0, 0, 0}, {0, 0, 0}, d, NO_LIMIT, limit);
    // The tick enters twice, once from acceleration to velocity and once from velocity to
    // position: 40960000 * tick * tick is about 25400, against some 40700 without a limit.
    EXPECT_NEAR(speeding_up[0], limit * tick * tick, limit * tick * tick * 0.02) << "limited from rest";
    EXPECT_LT(speeding_up[0], free[0]);
    // Faster than wanted: the braking is not limited, so the camera ends where the unlimited
    // step puts it.
    const vec3 fast = {2 * 1636000, 0, 0};
    vec3 braking = step({0, 0, 0}, fast, d, NO_LIMIT, limit);
    vec3 braking_free = step({0, 0, 0}, fast, d, NO_LIMIT, NO_LIMIT);
    // The wanted velocity is 409600 * 409 / 4096 * 40 = 1636000, and the camera starts at twice
    // that. The change needed is as large as from rest, so only its direction lifts the limit.
    EXPECT_EQ(braking, braking_free);
}

TEST_F(CameraSpring, SumsWrapAtThirtyTwoBits) {
    const vec3 d = {100 * ONE, 0, -100 * ONE};
    vec3 at_origin = step({0, 0, 0}, {0, 0, 0}, d, 122880000, 40960000);
    // Both coordinates lie 256 from an end of the 32-bit range, and a distance of 100.0 is 409600,
    // so x crosses the top and z the bottom.
    const vec3 p = {0x7FFFFF00, 0, (int32_t)0x80000100u};
    vec3 w;
    // The sums go through unsigned arithmetic because overflow of a signed integer is undefined in
    // C++.
    for (int k = 0; k < 3; k++) w[k] = (int32_t)((uint32_t)p[k] + (uint32_t)d[k]);
    vec3 wrapped = step(p, {0, 0, 0}, w, 122880000, 40960000);
    // The displacement has to equal the one measured from the origin, which holds only if the
    // difference to the wanted position wraps as well as the final sum.
    for (int k = 0; k < 3; k++) EXPECT_EQ((uint32_t)wrapped[k], (uint32_t)p[k] + (uint32_t)at_origin[k]) << k;
    EXPECT_LT(wrapped[0], 0) << "past the top of the range";
}

} // namespace

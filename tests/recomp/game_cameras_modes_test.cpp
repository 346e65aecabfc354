// The car-mounted and the two trackside camera modes through the update, over the world's
// real camera-start services; and the automatic camera choice: the start most cars approach
// and the farthest of them, ties, the range and speed bounds, flagged starts, the farthest
// car kept across starts, the fallback with scripted draws and its bound, and the timer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recomp/game_cameras_support.h"

using namespace camera_test;

namespace {

vec3 plus(const vec3& a, const vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

const vec3 CAR = {300 * ONE, -40 * ONE, 12 * ONE};
const vec3 CAR_OFFSET = {ONE, 2 * ONE, -3};

// The fixture gives the two camera starts different values in each field, so a read from the wrong
// start fails a comparison. Start 1 stands 100 units behind the car on x and shares its y and z
// with point(), the car's position plus its offset.
class CameraModes : public CameraTest {
protected:
    // The base set-up runs first because the poses and starts are written on top of what it
    // prepares. The offset and velocity hold odd raw values such as -3 and -7, so rounding or a
    // dropped term would show in the exact comparisons.
    void SetUp() override {
        CameraTest::SetUp();
        pose p;
        p.position = CAR;
        p.offset = CAR_OFFSET;
        p.velocity = {-7, 8, -9};
        p.velocity_w = 0x3131;
        // Facing +x: forward (1, 0, 0), side (0, -1, 0), up (0, 0, 1).
        p.orientation = {0, ONE, 0, -ONE, 0, 0, 0, 0, ONE};
        put_pose(0, p);
        set_start_count(2);
        put_start(0, {0, 1111, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0x11, 0x22, {1, 2, 3}});
        put_start(1, {0, 2222, {10, -20, 30, -40, 50, -60, 70, -80, 90}, 0xAB, 0xCD,
                      {CAR[0] - 100 * ONE, CAR[1] + 2 * ONE, CAR[2] - 3}});
    }
    static vec3 point() { return plus(CAR, CAR_OFFSET); }
};

TEST_F(CameraModes, CarMountedRidesOnTheCar) {
    one_camera(CASE_CAR_MOUNTED);
    struct mounted_case {
        style s;
        vec3 offset; // in world axes
    };
    // The style's second, third and fourth values run along the car's side, forward and up axes.
    // With side (0, -1, 0) and forward (1, 0, 0), a style of (1, -6, 2) units becomes (-6, -1, 2)
    // in world axes, and a side value of -5 raw becomes +5 on y.
    const mounted_case cases[] = {{{0, 0, 0, 0, 0, 0}, {0, 0, 0}},
                                  {{0, ONE, -6 * ONE, 2 * ONE, 0, 0}, {-6 * ONE, -ONE, 2 * ONE}},
                                  {{0, -5, 0, 0, 0, 0}, {0, 5, 0}}};
    for (const mounted_case& c : cases) {
        // The list grows with each clip call, so it is emptied here to let the size check prove
        // exactly one clip per update.
        world.clip_seen.clear();
        put_style(STYLES_ONE, 0, c.s);
        // A value other than the expected quarter turn is planted, so the check below shows that
        // the mode writes the projection on each round.
        SW(camera(0) + C_PROJECTION, 1111);
        tick();
        ASSERT_EQ(world.clip_seen.size(), 1u);
        EXPECT_EQ(world.clip_targets[0], 0u);
        EXPECT_EQ(world.clip_seen[0], plus(point(), c.offset)) << "before the clip";
        // Eighteen bytes are the nine 16-bit matrix cells. The sixteen velocity bytes on the next
        // line include the fourth word, planted as 0x3131 in SetUp.
        EXPECT_EQ(guest_read(camera(0) + C_MATRIX, 18), guest_read(actor(0) + A_MATRIX, 18));
        EXPECT_EQ(guest_read(camera(0) + C_VEL, 16), guest_read(actor(0) + A_VEL, 16));
        EXPECT_EQ(LW(camera(0) + C_PROJECTION), (uint32_t)QUARTER_TURN);
    }
    // The clip's correction stays in the record.
    world.clip = [](uint32_t, uint32_t position) { SW(position, LW(position) + 5); };
    tick();
    // The last style of the loop is still in place: the 5 on y comes from its side value of -5,
    // and the 5 on x from the clip, which adds to the first word only.
    EXPECT_EQ(camera_position(0), plus(point(), {5, 5, 0}));
}

TEST_F(CameraModes, FixedTracksideTakesTheCameraStart) {
    one_camera(CASE_FIXED);
    // In this mode the view index selects the camera start, not a style entry; index 1 picks the
    // start with the distinctive values.
    SB(camera(0) + C_VIEW_INDEX, 1);
    // The velocity starts non-zero so that the mode's clearing of its three components can be
    // seen.
    write_vec(camera(0) + C_VEL, {1, 2, 3});
    SW(camera(0) + C_VEL + 12, 0x3232);
    tick();
    EXPECT_EQ(camera_position(0), (vec3{CAR[0] - 100 * ONE, CAR[1] + 2 * ONE, CAR[2] - 3}));
    const int16_t cells[9] = {10, -20, 30, -40, 50, -60, 70, -80, 90};
    for (uint32_t k = 0; k < 9; k++) EXPECT_EQ((int16_t)LHU(camera(0) + C_MATRIX + 2 * k), cells[k]);
    EXPECT_EQ(LBU(camera(0) + C_BYTES), 0xABu);
    EXPECT_EQ(LBU(camera(0) + C_BYTES + 1), 0xCDu);
    EXPECT_EQ(LW(camera(0) + C_PROJECTION), 2222u);
    EXPECT_EQ(read_vec(camera(0) + C_VEL), (vec3{0, 0, 0}));
    EXPECT_EQ(LW(camera(0) + C_VEL + 12), 0x3232u) << "the fourth velocity word stays";
}

TEST_F(CameraModes, TracksideLookAtTurnsToTheCar) {
    one_camera(CASE_LOOK_AT);
    fill_camera(0, 0x60);
    // The fill comes before these writes because it covers the whole record; the fields that steer
    // the update need known values again afterwards.
    SB(camera(0) + C_MODE, 3);
    SB(camera(0) + C_VIEW_INDEX, 1);
    SB(camera(0) + C_TARGET, 0);
    SB(camera(0) + C_BUTTON, 0);
    SB(camera(0) + C_PREVIOUS, 0);
    SW(camera(0) + C_IMPACT, 0);
    // The snapshot is taken before any update. Unlike the fixed mode, which copies the start's
    // 0xAB and 0xCD here, this mode must leave both bytes alone.
    std::vector<uint8_t> bytes = guest_read(camera(0) + C_BYTES, 2);
    struct sight_case {
        const char* name;
        vec3 start;
    };
    // The raw numbers in the second case are 60 and 80 units, 60 * 4096 = 245760 and 80 * 4096 =
    // 327680, which give a distance of 100 units.
    const sight_case cases[] = {
        {"along +x", plus(point(), {-100 * ONE, 0, 0})},
        {"a 3-4-5 line at 100 units", plus(point(), {-245760, -327680, 0})},
        {"from above and aside", plus(point(), {-30 * ONE, 70 * ONE, 90 * ONE})},
    };
    for (const sight_case& c : cases) {
        SCOPED_TRACE(c.name);
        put_start(1, {0, 2222, {9, 9, 9, 9, 9, 9, 9, 9, 9}, 0xAB, 0xCD, c.start});
        tick();
        // The sight runs from the start to the car's position plus its offset; aiming at the bare
        // position would give a different basis.
        basis b = look_at_model({point()[0] - c.start[0], point()[1] - c.start[1], point()[2] - c.start[2]});
        EXPECT_EQ(camera_position(0), c.start);
        EXPECT_EQ(camera_column(0, 1), b.forward);
        EXPECT_EQ(camera_column(0, 0), b.side);
        EXPECT_EQ(camera_column(0, 2), b.up);
        EXPECT_EQ(camera_column(0, 0)[2], 0) << "no roll";
        EXPECT_EQ(LW(camera(0) + C_PROJECTION), 2222u);
        EXPECT_EQ(read_vec(camera(0) + C_VEL), (vec3{0, 0, 0}));
        EXPECT_EQ(guest_read(camera(0) + C_BYTES, 2), bytes) << "the start's orientation is not the record's";
    }
}

// ---------------------------------------------------------------------------
// The automatic camera choice, called directly.

constexpr uint32_t RANGE_UNITS = 128 * 12; // camera range 128: cars nearer than 1536 units count

// Each test begins with the cars parked out of range and then moves the ones it needs toward a
// start. Random draws are scripted and their bounds recorded, so an empty bounds list proves that
// a start was chosen without the fallback.
class CameraChoice : public CameraTest {
protected:
    std::vector<uint32_t> draws;     // scripted random numbers
    std::vector<uint32_t> bounds;    // the bound of each draw
    size_t next_draw = 0;
    void SetUp() override {
        CameraTest::SetUp();
        SB(VIEWS, 1);
        SB(NO_HUMAN, 1);
        SW(STYLE_TABLE, STYLES_NO_HUMAN);
        SB(STYLE_COUNT, 4);
        // Each entry has mode 1, so the fallback accepts its first style draw, and its result
        // can't be mistaken for a chosen start, which sets mode 3.
        for (uint32_t i = 0; i < 4; i++) put_style(STYLES_NO_HUMAN, i, {1, 0, 0, 0, 0, 0});
        SH(RANGE, 128);
        set_start_count(2);
        put_start(0, {0, 0, {}, 0, 0, {0, 0, 0}});
        put_start(1, {0, 0, {}, 0, 0, {5000 * ONE, 0, 0}});
        for (uint32_t i = 0; i < ACTOR_SLOTS; i++) {
            pose p;
            p.position = {0, 20000 * ONE + (int32_t)i * 1000 * ONE, 0}; // far from both starts
            put_pose(i, p);
        }
    }
    void script(const std::vector<uint32_t>& values) {
        draws = values;
        next_draw = 0;
        bounds.clear();
        sandbox_fake(RANDOM, [this](const sandbox_args& a) {
            bounds.push_back(a.a[0]);
            // The result goes back in register 2. A script that runs out yields 0 instead of
            // failing, so tests also check the number of draws.
            R[2] = next_draw < draws.size() ? draws[next_draw++] : 0;
        });
    }
    // Car i at distance `units` from start s on the x axis, moving toward it at `speed`.
    static void approach(uint32_t car, uint32_t s, int32_t units, int32_t speed) {
        // The car is placed on the lower x side of the start, so a positive speed approaches and a
        // negative one moves away. For start 1 at 200 units, x is 4800 units.
        int32_t sx = s == 0 ? 0 : 5000 * ONE;
        pose p;
        p.position = {sx - units * ONE, 0, 0};
        p.velocity = {speed, 0, 0};
        put_pose(car, p);
    }
    uint32_t choose(uint32_t timer = 0, uint32_t dt = 25) {
        SW(camera(0) + C_CHOICE_TIMER, timer);
        // Snap is cleared first, so a 1 afterwards can only come from a choice made in this call.
        // With the default timer 0 and step 25 a choice is due, leaving 4000 - 25 = 3975.
        SB(camera(0) + C_SNAP, 0);
        return call(CHOICE, camera(0), dt);
    }
    static bool took_start(uint32_t s, uint32_t car) {
        return LBU(camera(0) + C_MODE) == 3 && LBU(camera(0) + C_VIEW_INDEX) == s && LBU(camera(0) + C_TARGET) == car;
    }
};

TEST_F(CameraChoice, StartMostCarsApproachWithTheFarthestOfThem) {
    script({});
    approach(0, 0, 100, 10 * ONE);
    approach(1, 1, 200, 10 * ONE);
    approach(2, 1, 300, 10 * ONE);
    EXPECT_EQ(choose(), 3975u);
    EXPECT_TRUE(took_start(1, 2));
    EXPECT_EQ(LBU(camera(0) + C_SNAP), 1u);
    EXPECT_EQ(LW(camera(0) + C_CHOICE_TIMER), 3975u);
    EXPECT_TRUE(bounds.empty()) << "no random draw";
}

TEST_F(CameraChoice, TiesGoToTheLowerIndex) {
    script({});
    approach(3, 0, 100, 10 * ONE);
    approach(4, 1, 100, 10 * ONE);
    choose();
    EXPECT_TRUE(took_start(0, 3)) << "equal counts: the earlier start";
    // Two cars at the same greatest distance of one start: the lower car.
    approach(3, 1, 400, 10 * ONE);
    // approach() places cars on the x axis only, so car 1 is set by hand 400 units away along y,
    // level with car 3. Cars 3 and 4 have both left start 0, which no longer competes.
    pose p;
    p.position = {5000 * ONE, 400 * ONE, 0};
    p.velocity = {0, -10 * ONE, 0};
    put_pose(1, p);
    approach(4, 1, 50, 10 * ONE);
    choose();
    EXPECT_TRUE(took_start(1, 1));
}

TEST_F(CameraChoice, RangeAndSpeedBoundsAreStrict) {
    ASSERT_EQ(table_length({(int32_t)RANGE_UNITS * ONE, 0, 0}), (int32_t)RANGE_UNITS * ONE) << "a length the table gives exactly";
    struct bound_case {
        const char* name;
        int32_t units, speed;
        bool counted;
    };
    const bound_case cases[] = {
        {"inside the range", (int32_t)RANGE_UNITS - 1, 10 * ONE, true},
        {"exactly at the range", (int32_t)RANGE_UNITS, 10 * ONE, false},
        {"approaching at exactly 0.5", 100, 2048, false},
        {"approaching at just above 0.5", 100, 2049, true},
        {"moving away", 100, -10 * ONE, false},
    };
    for (const bound_case& c : cases) {
        SCOPED_TRACE(c.name);
        // If the car isn't counted, these draws give style 0 and car 0, so took_start fails on
        // both mode and target.
        script({0, 0});
        approach(5, 0, c.units, c.speed);
        choose();
        EXPECT_EQ(took_start(0, 5), c.counted);
        EXPECT_EQ(bounds.empty(), c.counted) << "the fallback draws";
    }
}

TEST_F(CameraChoice, FlaggedStartIsSkipped) {
    script({});
    approach(0, 0, 100, 10 * ONE);
    approach(1, 1, 100, 10 * ONE);
    approach(2, 1, 200, 10 * ONE);
    // The start is rewritten whole, so its position is repeated; only the first field changes.
    // Without the flag it would win by two cars to one.
    put_start(1, {2, 0, {}, 0, 0, {5000 * ONE, 0, 0}});
    choose();
    EXPECT_TRUE(took_start(0, 0));
}

TEST_F(CameraChoice, FarthestCarIsKeptAcrossStartsAndACarAtAStartIsNeverIt) {
    // Car 3 approaches start 0. Cars 1 and 2 stand exactly on start 1: their direction is the
    // divide's answer for a zero length, with which their motion counts as approaching, but
    // at distance 0 neither becomes the farthest, so start 1 wins with car 3.
    script({});
    approach(3, 0, 500, 10 * ONE);
    for (uint32_t car : {1u, 2u}) {
        pose p;
        p.position = {5000 * ONE, 0, 0};
        p.velocity = {-8192, 0, 0};
        put_pose(car, p);
    }
    choose();
    // The chosen start and the target car may belong to different starts: car 3 is 5500 units from
    // start 1, well outside the range.
    EXPECT_TRUE(took_start(1, 3));
}

TEST_F(CameraChoice, FallbackDrawsAStyleAndACarNotWaitingForItsRespawn) {
    set_start_count(0);
    put_style(STYLES_NO_HUMAN, 0, {0, 0, 0, 0, 0, 0});
    put_style(STYLES_NO_HUMAN, 1, {2, 0, 0, 0, 0, 0});
    put_style(STYLES_NO_HUMAN, 2, {0, 0, 0, 0, 0, 0});
    put_style(STYLES_NO_HUMAN, 3, {4, 0, 0, 0, 0, 0});
    SB(actor(1) + A_WRECKED, 1);
    // Draws 0 and 2 hit entries with mode 0 and are repeated, 3 gives mode 4; then car 1 is
    // refused and car 4 taken.
    script({0, 2, 3, 1, 4});
    EXPECT_EQ(choose(), 3975u);
    EXPECT_EQ(LBU(camera(0) + C_VIEW_INDEX), 3u);
    EXPECT_EQ(LBU(camera(0) + C_MODE), 4u);
    EXPECT_EQ(LBU(camera(0) + C_TARGET), 4u) << "car 1 waits for its respawn";
    EXPECT_EQ(bounds, (std::vector<uint32_t>{4, 4, 4, 6, 6}));
    EXPECT_EQ(LBU(camera(0) + C_SNAP), 1u);

    // Ten cars waiting: the tenth draw stays.
    for (uint32_t i = 0; i < ACTOR_SLOTS; i++) SB(actor(i) + A_WRECKED, 1);
    // Style 3 is taken at once. The ten car draws end with the first of the two closing 5s; the
    // last value stays unused unless an eleventh car draw is made.
    script({3, 0, 1, 2, 3, 4, 5, 0, 1, 2, 5, 5});
    choose();
    EXPECT_EQ(LBU(camera(0) + C_TARGET), 5u);
    EXPECT_EQ(bounds.size(), 11u) << "one style draw, ten car draws";
}

TEST_F(CameraChoice, FallbackStyleDrawStopsAfterTenTries) {
    set_start_count(0);
    struct table_case {
        const char* name;
        uint32_t count;
        std::vector<uint8_t> modes;
        uint32_t index, mode;
    };
    // When ten draws fail, the entry is found without drawing: index 2 in the first case,
    // otherwise 0. With a count of 0, a draw of 1 is refused although that entry has mode 6, and
    // entry 0 is used with its mode 7.
    const table_case cases[] = {
        {"only entry 2 has a mode, never drawn", 4, {0, 0, 5, 0}, 2, 5},
        {"no entry has a mode", 4, {0, 0, 0, 0}, 0, 0},
        {"a count of 0", 0, {7, 6, 5, 4}, 0, 7},
    };
    for (const table_case& c : cases) {
        SCOPED_TRACE(c.name);
        SB(STYLE_COUNT, c.count);
        for (uint32_t i = 0; i < 4; i++) put_style(STYLES_NO_HUMAN, i, {c.modes[i], 0, 0, 0, 0, 0});
        std::vector<uint32_t> script_values(10, c.count == 0 ? 1 : 0);
        script_values.push_back(2); // the car
        script(script_values);
        choose();
        EXPECT_EQ(LBU(camera(0) + C_VIEW_INDEX), c.index);
        EXPECT_EQ(LBU(camera(0) + C_MODE), c.mode);
        ASSERT_EQ(bounds.size(), 11u) << "ten style draws, then the car";
        EXPECT_EQ(bounds[9], c.count);
        EXPECT_EQ(bounds[10], 6u);
        EXPECT_EQ(LBU(camera(0) + C_TARGET), 2u);
    }
}

TEST_F(CameraChoice, ChoiceTimer) {
    script({});
    approach(0, 0, 100, 10 * ONE);
    EXPECT_EQ(choose(25, 25), 0u) << "25 is not below 25: no choice";
    EXPECT_EQ(LBU(camera(0) + C_SNAP), 0u);
    SB(camera(0) + C_SNAP, 0);
    // CHOICE is called directly because choose() would overwrite the timer, which the previous
    // call left at 0.
    EXPECT_EQ(call(CHOICE, camera(0), 25), 3975u) << "the next call chooses";
    EXPECT_EQ(LBU(camera(0) + C_SNAP), 1u);
    EXPECT_EQ(choose(3975, 0), 3975u) << "no time, no change";
    EXPECT_EQ(LBU(camera(0) + C_SNAP), 0u);
    int choices = 0;
    SW(camera(0) + C_CHOICE_TIMER, 0);
    // The first call chooses and leaves 3975; 159 more calls bring the timer to 0, so call 161
    // chooses again. A third choice would need call 321.
    for (int n = 0; n < 320; n++) {
        SB(camera(0) + C_SNAP, 0);
        call(CHOICE, camera(0), 25);
        choices += LBU(camera(0) + C_SNAP);
    }
    EXPECT_EQ(choices, 2) << "one choice every 160 calls of 25 ms";
    EXPECT_EQ(choose(0, 5000), (uint32_t)(4000 - 5000)) << "a long frame leaves the timer below 0";
    // The timer compares as unsigned, so -1000 reads as 4294966296, far above the step of 25; the
    // call only subtracts.
    EXPECT_EQ(choose((uint32_t)(4000 - 5000), 25), (uint32_t)(4000 - 5000 - 25)) << "which counts as far off";
    EXPECT_EQ(LBU(camera(0) + C_SNAP), 0u);
}

} // namespace

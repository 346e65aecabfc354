// The intro fly-by over synthetic camera paths: its length for several path sizes, the
// camera by the race clock at and between segment ends with the fourth eye word of the lower
// point, the look-at basis, the wrap the game keeps on long paths, and the fly-by taking the
// place of the whole update while a path runs.
#include <gtest/gtest.h>

#include <vector>

#include "tests/recomp/game_cameras_support.h"

using namespace camera_test;

namespace {

class CameraFlyBy : public CameraTest {
protected:
    // Point i: eye (1000 i + 7, -300 i, 50 + i) in whole units with fourth word 0x4000 + i, looking
    // at a point 40 units further along +x and 3 units lower.
    static std::vector<path_point> straight_path(uint32_t n) {
        std::vector<path_point> path;
        for (uint32_t i = 0; i < n; i++) {
            int32_t x = (int32_t)(1000 * i + 7) * ONE, y = -(int32_t)(300 * i) * ONE, z = (int32_t)(50 + i) * ONE;
            path.push_back({{x, y, z, (int32_t)(0x4000 + i)}, {x + 40 * ONE, y, z - 3 * ONE, (int32_t)(0x5000 + i)}});
        }
        return path;
    }
    void use_path(const std::vector<path_point>& path) {
        world.path = path;
        plant_path(path);
    }
    static int32_t lerp(int32_t a, int32_t b, int32_t t) { return fx_mul(a, ONE - t) + fx_mul(b, t); }
};

TEST_F(CameraFlyBy, LengthIsTwoHundredMsASegment) {
    struct length_case {
        uint32_t points, ms;
    };
    for (const length_case c : {length_case{0, 0}, {1, 0}, {2, 200}, {4, 600}, {53, 10400}}) {
        SCOPED_TRACE(c.points);
        use_path(straight_path(c.points));
        EXPECT_EQ(call(FLYBY_LENGTH), c.ms);
    }
}

TEST_F(CameraFlyBy, CameraFollowsThePathByTheRaceClock) {
    use_path(straight_path(4));
    struct clock_case {
        uint32_t clock, i, j;
        int32_t t;
    };
    const clock_case cases[] = {{0, 0, 1, 0},     {100, 0, 1, 2048}, {250, 1, 2, 1024}, {333, 1, 2, 2723},
                                {400, 2, 3, 0},   {599, 2, 3, 4075}, {600, 3, 3, 0},    {5000, 3, 3, 0}};
    for (const clock_case& c : cases) {
        SCOPED_TRACE(c.clock);
        fill_camera(0, 0x31);
        std::vector<uint8_t> before = guest_read(camera(0), 100);
        world.clock = c.clock;
        call(FLYBY_STEP, camera(0));
        const path_point &p = world.path[c.i], &q = world.path[c.j];
        vec3 eye{lerp(p.eye[0], q.eye[0], c.t), lerp(p.eye[1], q.eye[1], c.t), lerp(p.eye[2], q.eye[2], c.t)};
        EXPECT_EQ(camera_position(0), eye);
        EXPECT_EQ((int32_t)LW(camera(0) + C_POS + 12), p.eye[3]) << "the lower point's fourth eye word";
        std::vector<uint8_t> after = guest_read(camera(0), 100);
        for (uint32_t k = 0; k < 100; k++) {
            if ((k >= C_POS && k < C_POS + 16) || (k >= C_MATRIX && k < C_MATRIX + 18)) continue;
            EXPECT_EQ(after[k], before[k]) << "byte " << k << " is the step's to leave";
        }
    }
    EXPECT_EQ(sandbox_fake_calls(PATH_POINT).back().a[0], 3u) << "indices clamped to the last point";
}

TEST_F(CameraFlyBy, EachCoordinateIsTheSumOfTwoFlooredProducts) {
    use_path({{{1, -1, 0, 0}, {5, 0, 0, 0}}, {{1, -1, 0, 0}, {5, 0, 0, 0}}});
    world.clock = 0;
    call(FLYBY_STEP, camera(0));
    EXPECT_EQ(camera_position(0), (vec3{1, -1, 0})) << "t = 0: the point itself";
    // Clock 1 on a one-segment path is t = 20: each coordinate is the sum of two products,
    // each floored on its own.
    world.clock = 1;
    call(FLYBY_STEP, camera(0));
    EXPECT_EQ(camera_position(0), (vec3{fx_mul(1, ONE - 20) + fx_mul(1, 20), fx_mul(-1, ONE - 20) + fx_mul(-1, 20), 0}));
    EXPECT_EQ(camera_position(0), (vec3{0, -2, 0})) << "1 becomes 0 and -1 becomes -2: each product floors";
}

TEST_F(CameraFlyBy, LookAtBasisFromTheLineOfSight) {
    // Straight along +x: forward +x, side -y, up +z.
    use_path({{{0, 0, 0, 0}, {40 * ONE, 0, 0, 0}}, {{0, 0, 0, 0}, {40 * ONE, 0, 0, 0}}});
    call(FLYBY_STEP, camera(0));
    EXPECT_EQ(camera_column(0, 1), (vec3{4096, 0, 0}));
    EXPECT_EQ(camera_column(0, 0), (vec3{0, -4096, 0}));
    EXPECT_EQ(camera_column(0, 2), (vec3{0, 0, 4096}));

    // A sight of (3, 4, -2) x 1000 units against the Part's basis with the table length.
    const vec3 d{3000 * ONE, 4000 * ONE, -2000 * ONE};
    use_path({{{0, 0, 0, 0}, {d[0], d[1], d[2], 0}}, {{0, 0, 0, 0}, {d[0], d[1], d[2], 0}}});
    call(FLYBY_STEP, camera(0));
    basis b = look_at_model(d);
    const vec3 &f = b.forward, &e = b.side, &u = b.up;
    EXPECT_EQ(camera_column(0, 1), f);
    EXPECT_EQ(camera_column(0, 0), e);
    EXPECT_EQ(camera_column(0, 2), u);
    EXPECT_EQ(camera_column(0, 0)[2], 0) << "a level side axis";
}

TEST_F(CameraFlyBy, PathsAboveFiftyTwoPointsWrapAsTheGamesDo) {
    // 60 points, T = 11800: at 11000 ms the shifted product wraps to a negative position.
    use_path(straight_path(60));
    world.clock = 11000;
    call(FLYBY_STEP, camera(0));
    int32_t p = (int32_t)((uint32_t)(11000 * 59) << 12) / 11800;
    int32_t t = p - (55 << 12);
    const path_point &a = world.path[55], &b = world.path[56];
    EXPECT_EQ(camera_position(0), (vec3{lerp(a.eye[0], b.eye[0], t), lerp(a.eye[1], b.eye[1], t), lerp(a.eye[2], b.eye[2], t)}));
}

TEST_F(CameraFlyBy, FlyByTakesThePlaceOfTheWholeUpdate) {
    one_camera(CASE_FROZEN);
    use_path(straight_path(4));
    SB(camera(0) + C_INTRO, 1);
    SW(camera(0) + C_IMPACT, 250);
    SB(camera(0) + C_SNAP, 1);
    SB(camera(0) + C_BUTTON, 1);
    world.clock = 250;
    sandbox_fake(NOTHING);
    tick();
    EXPECT_TRUE(sandbox_fake_calls(ACTOR_GET).empty()) << "no target";
    EXPECT_TRUE(sandbox_fake_calls(NOTHING).empty()) << "no mode";
    EXPECT_EQ(LW(camera(0) + C_IMPACT), 250u) << "no shake";
    EXPECT_EQ(LBU(camera(0) + C_SNAP), 1u) << "the snap stays";
    EXPECT_EQ(LBU(camera(0) + C_PREVIOUS), 0u) << "the view button is not looked at";
    EXPECT_EQ(camera_position(0)[0], lerp(world.path[1].eye[0], world.path[2].eye[0], 1024));

    SB(camera(0) + C_BUTTON, 0);
    for (uint32_t points : {0u, 1u}) {
        SCOPED_TRACE(points);
        use_path(straight_path(points));
        SB(camera(0) + C_SNAP, 1);
        size_t modes = sandbox_fake_calls(NOTHING).size();
        tick();
        EXPECT_EQ(sandbox_fake_calls(NOTHING).size(), modes + 1) << "without a path the mode runs";
        EXPECT_EQ(LBU(camera(0) + C_SNAP), 0u) << "and the tail";
        EXPECT_EQ(LBU(camera(0) + C_INTRO), 1u) << "the flag stays for the intro's end";
    }
}

} // namespace

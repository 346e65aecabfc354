// The computer cars' path and driving law: the build (distances, closed flag, the segment
// tree and its refusals), sampling on closed and open paths and beyond their ends, the windowed
// nearest point with its tie rule, the loop speed on a vertical loop and on a flat bend, the
// throttle and brake rule, the lane checks against road, walls and other cars, passing on
// alternate sides, the decision timer and the lap bookkeeping.
#include <cmath>
#include <limits>

#include "runtime/tracks/track_ai.h"
#include "tests/tracks/tracks.h"

namespace {

constexpr double PI = 3.14159265358979323846;
const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // right +x, forward +y, up +z
const float UP[3] = {0, 0, 1};

// A track of the given triangles whose AI path is the given points.
glb_track* with_path(const std::vector<std::array<float, 3>>& points, const std::vector<made_triangle>& tris = {}) {
    glb_track* t = make_track(tris);
    t->path = (float(*)[3])std::calloc(points.size() ? points.size() : 1, sizeof(float[3]));
    for (size_t i = 0; i < points.size(); i++)
        for (int k = 0; k < 3; k++) t->path[i][k] = points[i][k];
    t->path_count = (uint32_t)points.size();
    return t;
}

// Points every `step` along +y from y0 to y1 at x = 0.
std::vector<std::array<float, 3>> straight(float y0, float y1, float step) {
    std::vector<std::array<float, 3>> p;
    for (float y = y0; y <= y1 + 1e-3f; y += step) p.push_back({0, y, 0});
    return p;
}

// The square loop (0,0) (1000,0) (1000,1000) (0,1000) back to (0,0): length 4000, closed.
std::vector<std::array<float, 3>> square_loop(void) {
    return {{0, 0, 0}, {1000, 0, 0}, {1000, 1000, 0}, {0, 1000, 0}, {0, 0, 0}};
}

struct Path : ::testing::Test {
    glb_track* track = nullptr;
    track_ai_path path{};
    void use(glb_track* t) {
        track = t;
        ASSERT_EQ(track_ai_build(&path, track), 1);
    }
    void TearDown() override {
        track_ai_release(&path);
        if (track) drop_track(track);
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Build

TEST_F(Path, BuildGivesDistancesLengthClosedFlagAndTree) {
    use(with_path(square_loop()));
    EXPECT_EQ(path.ready, 1u);
    EXPECT_EQ(path.closed, 1u);
    EXPECT_DOUBLE_EQ(path.length, 4000);
    for (int i = 0; i < 5; i++) EXPECT_DOUBLE_EQ(path.distances[i], 1000.0 * i) << i;
    EXPECT_EQ(path.node_count, 1u);
    EXPECT_EQ(path.nodes[0].left, TRACK_AI_NONE);
    EXPECT_FLOAT_EQ(path.nodes[0].max[0], 1000);
    EXPECT_FLOAT_EQ(path.nodes[0].min[1], 0);
}

// 16 segments make one leaf; 17 a root whose two leaves share their middle point, numbered in
// pre-order; larger paths need exactly the nodes counted for them.
TEST_F(Path, TreeLeavesHoldAtMostSixteenSegments) {
    use(with_path(straight(0, 1600, 100)));
    EXPECT_EQ(path.node_count, 1u);
    EXPECT_EQ(path.closed, 0u);
    track_ai_release(&path);
    drop_track(track);
    use(with_path(straight(0, 1700, 100)));
    ASSERT_EQ(path.node_count, 3u);
    EXPECT_EQ(path.nodes[0].left, 1u);
    EXPECT_EQ(path.nodes[0].right, 2u);
    EXPECT_EQ(path.nodes[1].first, 0u);
    EXPECT_EQ(path.nodes[1].last, 8u);
    EXPECT_EQ(path.nodes[2].first, 8u);
    EXPECT_EQ(path.nodes[2].last, 17u);
    EXPECT_FLOAT_EQ(path.nodes[0].max[1], 1700);
    EXPECT_FLOAT_EQ(path.nodes[2].min[1], 800);
    EXPECT_EQ(ai_nodes(1000), 127u);
    track_ai_release(&path);
    drop_track(track);
    use(with_path(straight(0, 100000, 100)));
    EXPECT_EQ(path.node_count, ai_nodes(1000));
}

// Every refusal leaves the path all zero, so later queries refuse it too.
TEST(PathBuild, RefusalsLeaveThePathAllZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct {
        const char* what;
        std::vector<std::array<float, 3>> points;
    } cases[] = {
        {"one point", {{0, 0, 0}}},
        {"two points 0.5 apart", {{0, 0, 0}, {0.5f, 0, 0}}},
        {"a NaN coordinate", {{0, 0, 0}, {100, 0, 0}, {200, nan, 0}}},
        {"an infinite coordinate", {{0, 0, 0}, {inf, 0, 0}}},
        {"a length past the float range", {{-3e38f, 0, 0}, {3e38f, 0, 0}, {-3e38f, 0, 0}}},
    };
    glb_track* good = with_path(square_loop());
    for (const auto& c : cases) {
        glb_track* t = with_path(c.points);
        // Built before: the failed build frees the old arrays and clears the path.
        track_ai_path p{};
        ASSERT_EQ(track_ai_build(&p, good), 1);
        EXPECT_EQ(track_ai_build(&p, t), 0) << c.what;
        EXPECT_TRUE(all_zero(&p, sizeof p)) << c.what;
        float pos[3], dir[3];
        EXPECT_EQ(track_ai_sample(&p, 0, pos, dir), 0) << c.what;
        drop_track(t);
    }
    drop_track(good);
    track_ai_path p{};
    EXPECT_EQ(track_ai_build(&p, nullptr), 0);
    EXPECT_EQ(track_ai_build(nullptr, nullptr), 0);
    track_ai_release(nullptr);
}

// ---------------------------------------------------------------------------
// Sampling

TEST_F(Path, SamplingFoldsClosedPathsAndExtendsOpenOnes) {
    use(with_path(square_loop()));
    struct {
        double s;
        float x, y, dx, dy;
    } closed[] = {
        {0, 0, 0, 1, 0},       {500, 500, 0, 1, 0},    {1000, 1000, 0, 0, 1}, {-10, 0, 10, 0, -1},
        {3 * 4000.0 + 5, 5, 0, 1, 0}, {4000, 0, 0, 1, 0}, {3999, 0, 1, 0, -1},
    };
    for (const auto& c : closed) {
        float p[3] = {-1, -1, -1}, d[3] = {-1, -1, -1};
        ASSERT_EQ(track_ai_sample(&path, c.s, p, d), 1) << c.s;
        EXPECT_NEAR(p[0], c.x, 1e-3) << c.s;
        EXPECT_NEAR(p[1], c.y, 1e-3) << c.s;
        EXPECT_NEAR(d[0], c.dx, 1e-6) << c.s;
        EXPECT_NEAR(d[1], c.dy, 1e-6) << c.s;
    }
    // An open path is not folded: before its start and past its end the point lies on the
    // first or last segment's extension.
    track_ai_release(&path);
    drop_track(track);
    use(with_path({{0, 0, 0}, {1000, 0, 0}, {1000, 1000, 0}}));
    EXPECT_EQ(path.closed, 0u);
    struct {
        double s;
        float x, y;
    } open[] = {{-100, -100, 0}, {1500, 1000, 500}, {2300, 1000, 1300}};
    for (const auto& c : open) {
        float p[3], d[3];
        ASSERT_EQ(track_ai_sample(&path, c.s, p, d), 1) << c.s;
        EXPECT_NEAR(p[0], c.x, 1e-3) << c.s;
        EXPECT_NEAR(p[1], c.y, 1e-3) << c.s;
    }
    // Refusals leave the outputs alone.
    float p[3] = {7, 7, 7}, d[3] = {7, 7, 7};
    EXPECT_EQ(track_ai_sample(&path, std::nan(""), p, d), 0);
    EXPECT_EQ(track_ai_sample(&path, INFINITY, p, d), 0);
    EXPECT_EQ(track_ai_sample(&path, 0, nullptr, d), 0);
    EXPECT_EQ(p[0], 7);
    EXPECT_EQ(d[0], 7);
}

// Zero-length segments are stepped back over; a path of only such segments at the start uses
// the next real one.
TEST_F(Path, SamplingSkipsZeroLengthSegments) {
    use(with_path({{0, 0, 0}, {0, 500, 0}, {0, 500, 0}, {0, 1000, 0}}));
    float p[3], d[3];
    ASSERT_EQ(track_ai_sample(&path, 500, p, d), 1);
    EXPECT_FLOAT_EQ(p[1], 500);
    EXPECT_FLOAT_EQ(d[1], 1);
}

// ---------------------------------------------------------------------------
// Nearest point

TEST_F(Path, NearestPointInAWindowAndItsTieRule) {
    use(with_path({{0, 0, 0}, {1000, 0, 0}, {1000, 1000, 0}}));
    struct {
        const char* what;
        float point[3];
        double lo, hi, offset;
        double d2, s;
        uint32_t segment;
    } cases[] = {
        // (900, 100) lies 100 from both segments: the smaller path distance (900) wins over 1100.
        {"a tie", {900, 100, 0}, 0, 2000, 0, 10000, 900, 0},
        {"a tie with an offset", {900, 100, 0}, 0, 2000, 8000, 10000, 8900, 0},
        {"the window leaves only the second segment", {900, 100, 0}, 1150, 2000, 0, 100 * 100 + 50 * 50, 1150, 1},
        {"the window cuts the first segment short", {900, -50, 0}, 0, 400, 0, 500.0 * 500 + 50 * 50, 400, 0},
        {"a point above the path", {500, 0, 30}, 0, 2000, 0, 900, 500, 0},
    };
    for (const auto& c : cases) {
        double d2 = INFINITY, s = 0;
        uint32_t seg = 99;
        ai_nearest(&path, 0, c.point, c.lo, c.hi, c.offset, &d2, &s, &seg);
        EXPECT_NEAR(d2, c.d2, 1e-6) << c.what;
        EXPECT_NEAR(s, c.s, 1e-6) << c.what;
        EXPECT_EQ(seg, c.segment) << c.what;
    }
    // A window outside the path finds nothing.
    double d2 = INFINITY, s = 0;
    uint32_t seg = 0;
    const float q[3] = {0, 0, 0};
    ai_nearest(&path, 0, q, 3000, 4000, 0, &d2, &s, &seg);
    EXPECT_TRUE(std::isinf(d2));
}

// Through the tree of a long path the search finds what a scan of every segment finds.
TEST_F(Path, NearestPointThroughTheTreeMatchesAScan) {
    std::vector<std::array<float, 3>> pts;
    for (int i = 0; i <= 400; i++) {
        const double a = 2 * PI * i / 400;
        pts.push_back({(float)(3000 * std::cos(a)), (float)(2000 * std::sin(a)), (float)(100 * std::sin(3 * a))});
    }
    use(with_path(pts));
    ASSERT_GT(path.node_count, 1u);
    for (int k = 0; k < 40; k++) {
        const float q[3] = {(float)(-3500 + 170 * k), (float)(1900 - 95 * k), 40};
        double d2 = INFINITY, s = 0;
        uint32_t seg = 0;
        ai_nearest(&path, 0, q, 0, path.length, 0, &d2, &s, &seg);
        double best = INFINITY;
        for (uint32_t i = 0; i + 1 < track->path_count; i++) {
            const float* a = track->path[i];
            const float* b = track->path[i + 1];
            double ab[3], aq[3], l2 = 0, t = 0;
            for (int j = 0; j < 3; j++) {
                ab[j] = (double)b[j] - a[j];
                aq[j] = (double)q[j] - a[j];
                l2 += ab[j] * ab[j];
                t += aq[j] * ab[j];
            }
            t = std::fmin(std::fmax(t / l2, 0), 1);
            double e = 0;
            for (int j = 0; j < 3; j++) e += (aq[j] - t * ab[j]) * (aq[j] - t * ab[j]);
            best = std::fmin(best, e);
        }
        EXPECT_NEAR(d2, best, 1e-3 * (1 + best)) << k;
    }
}

// ---------------------------------------------------------------------------
// Loop speed and profile

namespace {

// A straight lead-in along +y, then a vertical loop of radius 500 in the y-z plane (up and
// over, back down), then a straight out. The car's right axis is +x.
std::vector<std::array<float, 3>> vertical_loop(void) {
    std::vector<std::array<float, 3>> p = straight(0, 2000, 100);
    for (int i = 1; i <= 64; i++) {
        const double a = 2 * PI * i / 64;
        p.push_back({(float)(0.5 * i), (float)(2000 + 500 * std::sin(a)), (float)(500 - 500 * std::cos(a))});
    }
    for (int i = 1; i <= 30; i++) p.push_back({32, (float)(2000 + 100 * i), 0});
    return p;
}

// The same lead-in, then a flat quarter-circle bend of radius 500 about the up axis.
std::vector<std::array<float, 3>> flat_bend(void) {
    std::vector<std::array<float, 3>> p = straight(0, 2000, 100);
    for (int i = 1; i <= 64; i++) {
        const double a = 2 * PI * i / 64;
        p.push_back({(float)(500 - 500 * std::cos(a)), (float)(2000 + 500 * std::sin(a)), 0});
    }
    return p;
}

// The same lead-in, then over a crest: a vertical arc of radius r from a climb of the given
// angle to the same descent (its centre below the road, as over a hill or a bridge), then
// straight down the far side.
std::vector<std::array<float, 3>> over_a_crest(double r, double angle) {
    std::vector<std::array<float, 3>> p = straight(0, 2000, 100);
    const double yc = 2000 + r * std::sin(angle), zc = -r * std::cos(angle);
    const int n = (int)(2 * angle * r / 100);
    for (int i = 1; i <= n; i++) {
        const double a = -angle + 2 * angle * i / n;
        p.push_back({0, (float)(yc + r * std::sin(a)), (float)(zc + r * std::cos(a))});
    }
    const std::array<float, 3> end = p.back();
    for (int i = 1; i <= 30; i++)
        p.push_back({0, (float)(end[1] + 100 * i * std::cos(angle)), (float)(end[2] - 100 * i * std::sin(angle))});
    return p;
}

} // namespace

TEST_F(Path, LoopSpeedOnALoopAndNoneOnAFlatBend) {
    const float right[3] = {1, 0, 0};
    use(with_path(vertical_loop()));
    const float v = track_ai_loop_speed(&path, 1000, right, 386, 12000);
    // At the top: c = 1, |k| = 1/500, a climb of 1000: need = 386 * 500 + 1000 * 772.
    const double expected = std::sqrt(386.0 * 500 + 1000.0 * 2 * 386) * 1.12;
    EXPECT_NEAR(v, expected, 0.08 * expected);
    // Beyond the horizon, or with refused inputs, there is no speed asked.
    EXPECT_EQ(track_ai_loop_speed(&path, 1000, right, 386, 149), 0);
    EXPECT_EQ(track_ai_loop_speed(&path, 1000, right, 0, 12000), 0);
    EXPECT_EQ(track_ai_loop_speed(&path, 1000, right, NAN, 12000), 0);
    EXPECT_EQ(track_ai_loop_speed(&path, 1000, nullptr, 386, 12000), 0);
    EXPECT_EQ(track_ai_loop_speed(&path, NAN, right, 386, 12000), 0);
    // A loop beyond the horizon is not seen.
    EXPECT_EQ(track_ai_loop_speed(&path, 0, right, 386, 1500), 0);
    // Bent about the car's up axis, the loop asks nothing.
    const float up[3] = {0, 0, 1};
    EXPECT_EQ(track_ai_loop_speed(&path, 1000, up, 386, 12000), 0);
    track_ai_release(&path);
    drop_track(track);
    use(with_path(flat_bend()));
    EXPECT_EQ(track_ai_loop_speed(&path, 1000, right, 386, 12000), 0);
}

// A crest bends the path about the car's right axis with its centre below, as the top of a
// loop does, but the road never turns over: no loop speed, from before it or on it. A loop
// asks its speed from the lead-in and from its own climb, but not past its top.
TEST_F(Path, NoLoopSpeedOverACrest) {
    const float right[3] = {1, 0, 0};
    struct crest {
        const char* what;
        double radius, angle;
    } crests[] = {
        {"a long hill (a rise of about 800 over 16,000)", 40000, 0.2},
        {"a bridge's hump (a rise of about 480 over 4,800)", 12000, 0.2},
        {"a sharp crest of 60 degrees each way", 3000, 1.05},
    };
    for (const crest& c : crests) {
        SCOPED_TRACE(c.what);
        use(with_path(over_a_crest(c.radius, c.angle)));
        for (double s : {500.0, 1500.0, 2000.0 + c.radius * c.angle})
            EXPECT_EQ(track_ai_loop_speed(&path, s, right, 386, 12000), 0) << "at " << s;
        track_ai_release(&path);
        drop_track(track);
    }
    use(with_path(vertical_loop()));
    EXPECT_GT(track_ai_loop_speed(&path, 2300, right, 386, 12000), 0) << "on the loop's climb";
    // Past the top, going down the far side: nothing more to get over.
    EXPECT_EQ(track_ai_loop_speed(&path, 2000 + 2 * PI * 500 * 0.78, right, 386, 12000), 0);
}

TEST(PathProfile, ProfileClampsItsInputs) {
    struct {
        float top, grip, accel, pace, skill;
        track_ai_profile want;
    } cases[] = {
        {1000, 1, 100, 0.8f, 0.5f, {1000, 1 * 100 * (2.2f + 0.9f), (1.6f + 0.9f) * 100, 0.5f, 100, 100, 200}},
        {1000, 1, 100, 0.2f, 0.5f, {400, 1 * 100 * 3.1f, 2.5f * 100, 0.5f, 100, 100, 200}},
        {50000, 9, 1, 2, 3, {20000 * 1.25f, 4 * 20 * 4.0f, 3.4f * 20, 1, 20, 100, 200}},
        {0, 0, 50000, 1, -1, {200 * 1.25f, 0.3f * 10000 * 2.2f, 1.6f * 10000, 0, 10000, 100, 200}},
    };
    for (const auto& c : cases) {
        track_ai_profile p;
        EXPECT_EQ(track_ai_profile_make(&p, c.top, c.grip, c.accel, c.pace, c.skill), &p);
        EXPECT_FLOAT_EQ(p.top_speed, c.want.top_speed) << c.top << " " << c.pace;
        EXPECT_NEAR(p.corner_grip, c.want.corner_grip, 1e-3 * c.want.corner_grip) << c.top;
        EXPECT_NEAR(p.brake_deceleration, c.want.brake_deceleration, 1e-3 * c.want.brake_deceleration) << c.top;
        EXPECT_FLOAT_EQ(p.skill, c.want.skill);
        EXPECT_FLOAT_EQ(p.acceleration, c.want.acceleration);
        EXPECT_EQ(p.width, 100);
        EXPECT_EQ(p.length, 200);
    }
}

// ---------------------------------------------------------------------------
// Driving law

namespace {

// A straight road along +y (x -1000..1000), the path on its centre line.
struct Drive : Path {
    track_ai_state state{};
    track_ai_command cmd{};
    float pos[3] = {0, 1000, 0};
    float vel[3] = {0, 0, 0};
    std::vector<made_triangle> road = square(-1000, -200, 1000, 22000, 0);
    void SetUp() override {
        state.profile = {1500, 3200, 1000, 0.5f, 386, 100, 200};
    }
    void build(const std::vector<made_triangle>& extra = {}) {
        std::vector<made_triangle> all = road;
        all.insert(all.end(), extra.begin(), extra.end());
        use(with_path(straight(0, 20000, 100), all));
    }
    int drive(float speed, uint32_t elapsed = 25) {
        vel[1] = speed;
        return track_ai_drive(&path, &state, pos, IDENTITY, vel, 1, elapsed, &cmd);
    }
};

// A wall (barrier) standing along y at x, from y0 to y1, 400 high.
std::vector<made_triangle> wall_at(float x, float y0, float y1) {
    return {{{x, y0, 0, x, y1, 0, x, y1, 400}, GLB_COLLISION_BARRIER},
            {{x, y0, 0, x, y1, 400, x, y0, 400}, GLB_COLLISION_BARRIER}};
}

} // namespace

// On a straight with the car on the line the target speed is the top speed; throttle and
// brake follow the rule against it.
TEST_F(Drive, ThrottleAndBrakeRule) {
    build();
    struct {
        float speed, throttle, brake;
    } cases[] = {
        {1000, 1, 0},  {1499, 1, 0},        {1500, 0.5f, 0}, {1575, 0, 0},         {1600, 0, 0},
        {1800, 0, 0},  {1830, 0, 0.15f},    {1900, 0, 0.5f}, {2000, 0, 1},          {2500, 0, 1},
    };
    for (const auto& c : cases) {
        state = {};
        state.profile = {1500, 3200, 1000, 0.5f, 386, 100, 200};
        ASSERT_EQ(drive(c.speed), 1) << c.speed;
        EXPECT_FLOAT_EQ(cmd.target_speed, 1500) << c.speed;
        EXPECT_NEAR(cmd.throttle, c.throttle, 1e-5) << c.speed;
        EXPECT_NEAR(cmd.brake, c.brake, 1e-5) << c.speed;
        EXPECT_NEAR(cmd.steer, 0, 1e-6) << c.speed;
        EXPECT_EQ(cmd.turbo, 0u);
        EXPECT_EQ(cmd.loop_speed, 0);
        EXPECT_NEAR(cmd.distance, 0, 1e-6);
        EXPECT_EQ(state.located, 1u);
        EXPECT_NEAR(state.path_distance, 1000, 1e-3);
    }
}

// The look-ahead point lies on the lane; a car off the line steers back; a target behind the
// car caps the speed at 320; without a profile the defaults drive.
TEST_F(Drive, SteeringLaneAndTargetBehind) {
    build();
    state.lane = 100;
    state.lane_target = 100;
    ASSERT_EQ(drive(1000), 1);
    EXPECT_NEAR(cmd.target_point[0], 100, 1e-3);
    EXPECT_GT(cmd.steer, 0); // toward the right (+x)
    state = {};
    state.profile = {1500, 3200, 1000, 0.5f, 386, 100, 200};
    // Facing backwards along the path: forward -y, right -x.
    const float back[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};
    vel[1] = -200;
    ASSERT_EQ(track_ai_drive(&path, &state, pos, back, vel, 1, 25, &cmd), 1);
    EXPECT_EQ(cmd.target_speed, 320);
    EXPECT_NEAR(std::fabs(cmd.steer), 1, 1e-6);
    // No profile: top speed 1,500 from the defaults.
    state = {};
    ASSERT_EQ(drive(0), 1);
    EXPECT_FLOAT_EQ(cmd.target_speed, 1500);
}

// Refusals leave full brake; a null command writes nothing.
TEST_F(Drive, RefusalsLeaveFullBrake) {
    build();
    const float nan = NAN;
    const float squashed[9] = {0.5f, 0, 0, 0, 1, 0, 0, 0, 1};
    const float bad_pos[3] = {nan, 0, 0};
    struct {
        const char* what;
        const track_ai_path* p;
        const float* position;
        const float* orientation;
    } cases[] = {
        {"no path", nullptr, pos, IDENTITY},
        {"a NaN position", &path, bad_pos, IDENTITY},
        {"a short right axis", &path, pos, squashed},
        {"no orientation", &path, pos, nullptr},
    };
    for (const auto& c : cases) {
        std::memset(&cmd, 0x5A, sizeof cmd);
        EXPECT_EQ(track_ai_drive(c.p, &state, c.position, c.orientation, vel, 1, 25, &cmd), 0) << c.what;
        EXPECT_EQ(cmd.brake, 1) << c.what;
        EXPECT_EQ(cmd.throttle, 0) << c.what;
        EXPECT_EQ(cmd.steer, 0) << c.what;
        EXPECT_EQ(cmd.turbo, 0u) << c.what;
    }
    EXPECT_EQ(track_ai_drive(&path, &state, pos, IDENTITY, vel, 1, 25, nullptr), 0);
    EXPECT_EQ(state.located, 0u);
}

// The lane moves toward its target at the rate of the skill; elapsed times beyond 100 ms
// count as 100 for the lane, the stuck time and the traffic timer.
TEST_F(Drive, LaneRateAndStuckTimeCountAtMostATenthOfASecond) {
    build();
    state.lane_target = 200;
    ASSERT_EQ(drive(0, 500), 1);
    EXPECT_NEAR(state.lane, 100 * 0.001 * (100 + 50), 1e-4);
    EXPECT_EQ(state.stuck_time, 0u); // the first search moved it from 0 to 1000
    ASSERT_EQ(drive(0, 500), 1);
    EXPECT_EQ(state.stuck_time, 100u); // slow and not advanced
    ASSERT_EQ(drive(0, 40), 1);
    EXPECT_EQ(state.stuck_time, 140u);
    ASSERT_EQ(drive(100, 40), 1);
    EXPECT_EQ(state.stuck_time, 0u);
}

// A vertical loop ahead lifts the target speed and asks for turbo when the car is too slow.
TEST_F(Drive, LoopAheadAsksForSpeedAndTurbo) {
    use(with_path(vertical_loop(), road));
    state.profile = {900, 3200, 1000, 0.5f, 386, 100, 200};
    pos[1] = 1000;
    ASSERT_EQ(drive(300), 1);
    // The loop needs more than the car's top speed: it asks the top speed, with turbo.
    EXPECT_EQ(cmd.loop_speed, 900);
    EXPECT_EQ(cmd.target_speed, 900);
    EXPECT_EQ(cmd.turbo, 1u);
    EXPECT_EQ(cmd.throttle, 1);
}

// ---------------------------------------------------------------------------
// Traffic

namespace {

struct Traffic : Drive {
    std::vector<track_ai_other> others;
    void blocker(float x, float y, uint32_t identity, float speed = 0) {
        track_ai_other o{};
        o.position[0] = x;
        o.position[1] = y;
        o.velocity[1] = speed;
        o.width = 100;
        o.length = 200;
        o.identity = identity;
        others.push_back(o);
    }
    // One drive and traffic step with a decision due.
    void step(float speed = 1000) {
        state.traffic_timer = 1000;
        ASSERT_EQ(drive(speed), 1);
        track_ai_traffic(&path, &state, pos, IDENTITY, vel, 25, others.data(), (uint32_t)others.size(), &cmd);
    }
};

constexpr uint32_t BIT4 = 0x80128FDCu, NO_BIT4 = 0x80128FCCu;

} // namespace

// A blocker is passed on the side its identity's bit 4 says (a lane preference overrides it),
// and on the other side when the first is refused by the road, a wall or another car. When
// both are refused the car keeps its lane and brakes to keep the gap.
TEST_F(Traffic, PassingSidesAndRefusedLanes) {
    struct {
        const char* what;
        uint32_t identity;
        float preference;
        std::vector<made_triangle> road, extra;
        bool neighbour_right, neighbour_left;
        float lane;
    } cases[] = {
        {"bit 4 set: left", BIT4, 0, square(-1000, -200, 1000, 22000, 0), {}, false, false, -160},
        {"bit 4 clear: right", NO_BIT4, 0, square(-1000, -200, 1000, 22000, 0), {}, false, false, 160},
        {"a preference to the left wins", NO_BIT4, -30, square(-1000, -200, 1000, 22000, 0), {}, false, false, -160},
        {"no road on the right", NO_BIT4, 0, square(-1000, -200, 100, 22000, 0), {}, false, false, -160},
        {"a wall on the right", NO_BIT4, 0, square(-1000, -200, 1000, 22000, 0), wall_at(200, 1100, 3000), false,
         false, -160},
        {"a car on the right", NO_BIT4, 0, square(-1000, -200, 1000, 22000, 0), {}, true, false, -160},
        {"no road on the left", BIT4, 0, square(-100, -200, 1000, 22000, 0), {}, false, false, 160},
        {"both sides taken", BIT4, 0, square(-1000, -200, 1000, 22000, 0), {}, true, true, 0},
    };
    for (const auto& c : cases) {
        track_ai_release(&path);
        if (track) drop_track(track);
        track = nullptr;
        road = c.road;
        build(c.extra);
        state = {};
        state.profile = {1500, 3200, 1000, 0.5f, 386, 100, 200};
        state.lane_preference = c.preference;
        others.clear();
        blocker(0, 1500, c.identity);
        if (c.neighbour_right) blocker(160, 1100, 0x80129000u, 1000);
        if (c.neighbour_left) blocker(-160, 1100, 0x80129100u, 1000);
        step();
        EXPECT_FLOAT_EQ(state.lane_target, c.lane) << c.what;
        EXPECT_EQ(state.passing, c.lane != 0 ? c.identity : 0u) << c.what;
        EXPECT_EQ(state.traffic_timer, 0u) << c.what;
        // 500 behind at a closing speed of 1000 is inside the gap: off the throttle.
        EXPECT_EQ(cmd.throttle, 0) << c.what;
        EXPECT_GE(cmd.brake, 0.15f) << c.what;
        EXPECT_EQ(cmd.turbo, 0u) << c.what;
    }
}

// Two blockers in turn, one at an address with bit 4 set and one without: passed on opposite
// sides; once the first is left behind the pass is over.
TEST_F(Traffic, ConsecutiveCarsArePassedOnAlternateSides) {
    build();
    blocker(0, 1500, BIT4);
    step();
    EXPECT_FLOAT_EQ(state.lane_target, -160);
    EXPECT_EQ(state.passing, BIT4);
    // The first is now far behind, the second ahead.
    others.clear();
    blocker(-160, 1000 - 400, BIT4);
    blocker(0, 1600, NO_BIT4);
    step();
    EXPECT_EQ(state.passing, NO_BIT4);
    EXPECT_FLOAT_EQ(state.lane_target, 160);
}

// The decision timer: skill 1 decides every 250 ms, skill 0 every 650; between decisions only
// the gap is kept. With nobody in the way the car goes back to its preferred lane.
TEST_F(Traffic, DecisionTimerAndTheWayBack) {
    build();
    struct {
        float skill;
        uint32_t limit;
    } cases[] = {{1, 250}, {0, 650}, {0.5f, 450}};
    for (const auto& c : cases) {
        state = {};
        state.profile = {1500, 3200, 1000, c.skill, 386, 100, 200};
        state.lane_preference = 60;
        uint32_t t = 0;
        for (int k = 0; k < 100 && state.lane_target == 0; k++) {
            ASSERT_EQ(drive(1000, 10), 1);
            track_ai_traffic(&path, &state, pos, IDENTITY, vel, 10, nullptr, 0, &cmd);
            t += 10;
        }
        EXPECT_EQ(t, c.limit) << c.skill;
        EXPECT_FLOAT_EQ(state.lane_target, 60) << c.skill;
        EXPECT_EQ(state.traffic_timer, 0u);
    }
    // The preferred lane is clamped to 85.
    state.lane_preference = 500;
    state.traffic_timer = 1000;
    track_ai_traffic(&path, &state, pos, IDENTITY, vel, 10, nullptr, 0, &cmd);
    EXPECT_FLOAT_EQ(state.lane_target, 85);
}

// lane_clear and lane_transition on their own: no cars is clear; a distance of 0 is one
// sample and an overlap test; too many samples, bad sizes and a steep path are refused.
TEST_F(Traffic, LaneChecks) {
    build(wall_at(120, 900, 1100));
    EXPECT_EQ(lane_clear(nullptr, 0, pos, IDENTITY, 0, 100, 200, 600), 1);
    blocker(0, 1300, NO_BIT4);
    EXPECT_EQ(lane_clear(others.data(), 1, pos, IDENTITY, 0, 100, 200, 600), 0);
    EXPECT_EQ(lane_clear(others.data(), 1, pos, IDENTITY, 0, 100, 200, 200), 1); // beyond the reach
    EXPECT_EQ(lane_clear(others.data(), 1, pos, IDENTITY, 130, 100, 200, 600), 1);
    EXPECT_EQ(lane_clear(others.data(), 1, pos, IDENTITY, 120, 100, 200, 600), 0);
    // The wall at x 120 beside y 1000: lane 0 clears it at distance 0, lane 100 touches it.
    EXPECT_EQ(lane_transition(&path, 1000, UP, 0, 0, 100, 200, 0), 1);
    EXPECT_EQ(lane_transition(&path, 1000, UP, 100, 100, 100, 200, 0), 0);
    EXPECT_EQ(track_ai_lane_safe(&path, 1000, UP, -300, 100, 200, 500), 1);
    EXPECT_EQ(lane_transition(&path, 5000, UP, 0, 0, 100, 200, 127 * 80.0f), 1);
    EXPECT_EQ(lane_transition(&path, 5000, UP, 0, 0, 100, 200, 128 * 80.0f), 0);
    EXPECT_EQ(lane_transition(&path, 5000, UP, 0, NAN, 100, 200, 100), 0);
    EXPECT_EQ(lane_transition(&path, 5000, UP, 0, 0, 0.5f, 200, 100), 0);
    EXPECT_EQ(lane_transition(&path, 5000, UP, 0, 0, 100, 200, -1), 0);
    const float along[3] = {0, 1, 0}; // up along the path: no lateral axis
    EXPECT_EQ(lane_transition(&path, 5000, along, 0, 0, 100, 200, 100), 0);
    // Off the road's end the probes find nothing.
    EXPECT_EQ(lane_transition(&path, 21900, UP, 0, 0, 100, 200, 600), 0);
}

// ---------------------------------------------------------------------------
// Laps

TEST_F(Path, LapBookkeeping) {
    use(with_path(square_loop()));
    track_ai_state s{};
    s.path_distance = 2 * 4000 + 250;
    s.saved_path_distance = 77;
    s.segment = 3;
    s.stuck_time = 9;
    s.traffic_timer = 9;
    s.passing = 0x80128FCCu;
    s.lane = 40;
    s.lane_preference = 0;
    track_ai_continue_lap(&path, &s);
    EXPECT_DOUBLE_EQ(s.path_distance, 250);
    EXPECT_DOUBLE_EQ(s.saved_path_distance, 250);
    EXPECT_EQ(s.located, 1u);
    EXPECT_EQ(s.segment + s.stuck_time + s.traffic_timer + s.passing, 0u);
    EXPECT_FLOAT_EQ(s.lane_target, 40); // the current lane without a preference
    s.lane_preference = -20;
    s.path_distance = -100;
    track_ai_continue_lap(&path, &s);
    EXPECT_DOUBLE_EQ(s.path_distance, 3900);
    EXPECT_FLOAT_EQ(s.lane_target, -20);
    track_ai_next_lap(&s);
    EXPECT_EQ(s.located, 0u);
    EXPECT_DOUBLE_EQ(s.path_distance, 0);
    EXPECT_DOUBLE_EQ(s.saved_path_distance, 0);
    // An open path re-seats like the next lap.
    track_ai_release(&path);
    drop_track(track);
    use(with_path(straight(0, 1000, 100)));
    s.path_distance = 700;
    s.located = 1;
    track_ai_continue_lap(&path, &s);
    EXPECT_EQ(s.located, 0u);
    EXPECT_DOUBLE_EQ(s.path_distance, 0);
    track_ai_next_lap(nullptr);
    track_ai_continue_lap(&path, nullptr);
}

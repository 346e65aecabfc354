// The starting grid on small made tracks: two cars side by side on a flat road, the passes
// that shift the grid when the first gate stands too close, the single-file fallback beside
// a barrier, slopes under a corner, the grid order, and the refusals that make no query; where
// no grid fits behind the start, the cars along the AI path or side by side at the start.
#include <cmath>

#include "runtime/tracks/track_grid.h"
#include "tests/tracks/tracks.h"

namespace {

const float START[3] = {0, 0, 0};
const float FRAME[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // lateral x, forward y, up z

track_grid_car car(uint32_t key1, uint32_t key2 = 0) {
    track_grid_car c;
    c.width = 80;
    c.length = 150;
    c.height = 50;
    c.ground_offset = 10;
    c.key1 = key1;
    c.key2 = key2;
    return c;
}

struct grid_track {
    glb_track* t;
    explicit grid_track(const std::vector<made_triangle>& list) : t(make_track(list)) {}
    ~grid_track() { drop_track(t); }
    grid_track(const grid_track&) = delete;
    grid_track& operator=(const grid_track&) = delete;
    void gate(float y) {
        glb_gate& g = t->gates[t->gate_count++];
        std::memset(&g, 0, sizeof g);
        g.position[1] = y;
        g.forward[1] = 1;
        g.up[2] = 1;
        g.width = 1000;
        g.height = 1000;
    }
};

std::vector<made_triangle> road() { return square(-5000, -10000, 5000, 10000, 0); }

void expect_at(const track_grid_slot& s, float x, float y, float z) {
    EXPECT_EQ(s.valid, 1u);
    EXPECT_NEAR(s.position[0], x, 1e-3);
    EXPECT_NEAR(s.position[1], y, 1e-3);
    EXPECT_NEAR(s.position[2], z, 1e-3);
    for (int i = 0; i < 9; i++) EXPECT_EQ(s.orientation[i], FRAME[i]);
}

} // namespace

// Two cars far behind the first gate on flat road: the first attempt places them side by side,
// (W + 60) apart (W at least 100), the first of the grid order on the negative side.
TEST(TrackGrid, TwoCarsSideBySide) {
    grid_track g(road());
    g.gate(5000);
    const track_grid_car cars[2] = {car(5), car(2)};
    track_grid_slot slots[2];
    ASSERT_EQ(track_grid_build(g.t, START, FRAME, cars, 2, slots), 2u);
    expect_at(slots[1], -80, 0, 10); // key 2 comes first
    expect_at(slots[0], 80, 0, 10);
}

// Equal keys keep the input order; key 2 breaks a tie of key 1; rows go backwards.
TEST(TrackGrid, GridOrderAndRows) {
    grid_track g(road());
    const track_grid_car cars[5] = {car(1, 1), car(1, 0), car(0, 7), car(1, 1), car(1, 0)};
    track_grid_slot slots[5];
    ASSERT_EQ(track_grid_build(g.t, START, FRAME, cars, 5, slots), 5u);
    // Grid order: 2, 1, 4, 0, 3.
    expect_at(slots[2], -80, 0, 10);
    expect_at(slots[1], 80, 0, 10);
    expect_at(slots[4], -80, -260, 10); // one row back: L + 80 with L at least 180
    expect_at(slots[0], 80, -260, 10);
    expect_at(slots[3], -80, -520, 10);
}

// A front row less than one row spacing too close to the first gate: every forward attempt
// of the first pass fails, and the second pass succeeds at shift -1, its second attempt.
TEST(TrackGrid, TooCloseToTheFirstGateShiftsBack) {
    grid_track g(road());
    g.gate(50); // the front row needs (y - 50) <= -0.5 x 180 - 20 = -110
    const track_grid_car cars[2] = {car(0), car(1)};
    track_grid_slot slots[2];
    ASSERT_EQ(track_grid_build(g.t, START, FRAME, cars, 2, slots), 2u);
    expect_at(slots[0], -80, -260, 10);
    expect_at(slots[1], 80, -260, 10);
    // Longer cars make the formation longer and the gate rule stricter.
    track_grid_car longer[2] = {car(0), car(1)};
    longer[1].length = 400;
    g.t->gate_count = 0;
    g.gate(-60); // needs y <= -280 with L = 400
    ASSERT_EQ(track_grid_build(g.t, START, FRAME, longer, 2, slots), 2u);
    expect_at(slots[0], -80, -480, 10);
}

// A barrier where the second column would stand, however the grid shifts: single file.
TEST(TrackGrid, BarrierBesideTheSecondColumnFallsBackToSingleFile) {
    std::vector<made_triangle> list = road();
    const auto wall = square(60, -10000, 200, 10000, 10, GLB_COLLISION_BARRIER);
    list.insert(list.end(), wall.begin(), wall.end());
    grid_track g(list);
    const track_grid_car cars[2] = {car(0), car(1)};
    track_grid_slot slots[2];
    ASSERT_EQ(track_grid_build(g.t, START, FRAME, cars, 2, slots), 2u);
    expect_at(slots[0], 0, 0, 10);
    expect_at(slots[1], 0, -260, 10);
}

// A road too narrow for two columns (200 wide: the second column's outer corners would stand
// off it) and free of walls: the cars stand in single file on its middle, a row apart.
TEST(TrackGrid, ANarrowRoadTakesTheGridInSingleFile) {
    grid_track g(square(-100, -10000, 100, 10000, 0));
    const track_grid_car cars[4] = {car(0), car(1), car(2), car(3)};
    track_grid_slot slots[4];
    ASSERT_EQ(track_grid_build(g.t, START, FRAME, cars, 4, slots), 4u);
    for (int i = 0; i < 4; i++) expect_at(slots[i], 0, -260.0f * (float)i, 10);
    // A road wide enough for both columns keeps them.
    grid_track wide(square(-200, -10000, 200, 10000, 0));
    ASSERT_EQ(track_grid_build(wide.t, START, FRAME, cars, 4, slots), 4u);
    expect_at(slots[0], -80, 0, 10);
    expect_at(slots[1], 80, 0, 10);
}

// A corner probe that lands on a slope steeper than about 25.8 degrees fails the attempt
// though the centre is flat; 20 degrees is level enough. The road filter ignores barriers.
TEST(TrackGrid, SlopeUnderACorner) {
    for (double degrees : {30.0, 20.0}) {
        // A ramp around the corner (-w/2, +l/2) = (-40, 75), 1 above the road there.
        const float k = (float)std::tan(degrees * M_PI / 180);
        std::vector<made_triangle> list = {
            {{-100, 15, 1 - 60 * k, 20, 15, 1 - 60 * k, -40, 135, 1 + 60 * k}},
        };
        const auto r = road();
        list.insert(list.end(), r.begin(), r.end());
        grid_track g(list);
        const track_grid_car one[1] = {car(0)};
        track_grid_slot slots[1];
        ASSERT_EQ(track_grid_build(g.t, START, FRAME, one, 1, slots), 1u) << degrees;
        if (degrees == 30.0)
            expect_at(slots[0], -80, 260, 10); // the first attempt failed; shift +1 stands clear
        else
            expect_at(slots[0], -80, 0, 10);
    }
}

// No road under the grid at all: every pass fails and the slots stay zero.
TEST(TrackGrid, NoRoadGivesZeroSlots) {
    grid_track g(square(-5000, -10000, 5000, 10000, 0, GLB_COLLISION_BARRIER));
    const track_grid_car cars[2] = {car(0), car(1)};
    track_grid_slot slots[2];
    std::memset(slots, 0x5A, sizeof slots);
    EXPECT_EQ(track_grid_build(g.t, START, FRAME, cars, 2, slots), 0u);
    EXPECT_TRUE(all_zero(slots, sizeof slots));
}

// Refusals before any query: more than eight cars, a car that is not finite, a missing
// pointer, no car.
TEST(TrackGrid, Refusals) {
    grid_track g(road());
    track_grid_car cars[9];
    for (int i = 0; i < 9; i++) cars[i] = car((uint32_t)i);
    track_grid_slot slots[9];
    std::memset(slots, 0x5A, sizeof slots);
    EXPECT_EQ(track_grid_build(g.t, START, FRAME, cars, 9, slots), 0u);
    EXPECT_TRUE(all_zero(slots, sizeof slots));
    EXPECT_EQ(track_grid_build(g.t, START, FRAME, cars, 8, slots), 8u);
    for (float* field : {&cars[1].width, &cars[1].length, &cars[1].ground_offset}) {
        const float keep = *field;
        *field = NAN;
        std::memset(slots, 0x5A, sizeof slots);
        EXPECT_EQ(track_grid_build(g.t, START, FRAME, cars, 2, slots), 0u);
        EXPECT_TRUE(all_zero(slots, 2 * sizeof(track_grid_slot)));
        *field = keep;
    }
    cars[1].height = NAN; // not used by the builder
    EXPECT_EQ(track_grid_build(g.t, START, FRAME, cars, 2, slots), 2u);
    EXPECT_EQ(track_grid_build(nullptr, START, FRAME, cars, 2, slots), 0u);
    EXPECT_EQ(track_grid_build(g.t, nullptr, FRAME, cars, 2, slots), 0u);
    EXPECT_EQ(track_grid_build(g.t, START, FRAME, cars, 0, slots), 0u);
}

// The grid on a written and loaded flat track, at its start and facing its forward.
struct GridOnAFile : TrackFolder {};
TEST_F(GridOnAFile, TwoCarsOnAFlatFixture) {
    glb_writer w = glb_flat_track(400);
    w.track()["start"] = {1, 0, -2};       // track (400, 800, 0)
    w.track()["forward"] = {-1, 0, 0};     // track -x
    const load_result r = load(w);
    ASSERT_EQ(r.ok, 1) << r.log;
    const glb_track& t = *r.track;
    const float up[3] = {0, 0, 1};
    const float* f = t.forward;
    const float lateral[3] = {f[1] * up[2] - f[2] * up[1], f[2] * up[0] - f[0] * up[2], f[0] * up[1] - f[1] * up[0]};
    const float frame[9] = {lateral[0], f[0], up[0], lateral[1], f[1], up[1], lateral[2], f[2], up[2]};
    const track_grid_car cars[2] = {car(0), car(1)};
    track_grid_slot slots[2];
    ASSERT_EQ(track_grid_build(&t, t.start, frame, cars, 2, slots), 2u);
    // Lateral is +y here: car 0 on the -y side, both on the floor at the start's x.
    EXPECT_NEAR(slots[0].position[0], 400, 1e-3);
    EXPECT_NEAR(slots[0].position[1], 800 - 80, 1e-3);
    EXPECT_NEAR(slots[1].position[1], 800 + 80, 1e-3);
    EXPECT_NEAR(slots[1].position[2], 10, 1e-3);
    EXPECT_EQ(std::memcmp(slots[1].orientation, frame, sizeof frame), 0);
}

// Where the grid cannot stand behind the start along its forward: a road across which the
// forward points, a start in a bend. The cars stand along the AI path behind the start, each
// facing the way the path goes there, or else side by side at the start; where neither fits,
// no grid.
namespace {

constexpr double PI_D = 3.14159265358979323846;
constexpr float ROAD_HALF = 150, RING_R = 1200;

// A road of `segments` quads between two lines (track space, z 0), and walls 40 high along
// both edges.
std::vector<made_triangle> ribbon(const std::vector<std::array<float, 2>>& left,
                                  const std::vector<std::array<float, 2>>& right) {
    std::vector<made_triangle> out;
    for (size_t i = 0; i + 1 < left.size(); i++) {
        const auto &a = left[i], &b = right[i], &c = right[i + 1], &d = left[i + 1];
        out.push_back({{a[0], a[1], 0, b[0], b[1], 0, c[0], c[1], 0}});
        out.push_back({{a[0], a[1], 0, c[0], c[1], 0, d[0], d[1], 0}});
        for (const auto* edge : {&left, &right}) {
            const auto &p = (*edge)[i], &q = (*edge)[i + 1];
            out.push_back({{p[0], p[1], 0, q[0], q[1], 0, q[0], q[1], 40}, GLB_COLLISION_BARRIER});
            out.push_back({{p[0], p[1], 0, q[0], q[1], 40, p[0], p[1], 40}, GLB_COLLISION_BARRIER});
        }
    }
    return out;
}

// A straight road 300 wide along y (x from -150 to 150) from y = -4000 to 4000, with walls.
std::vector<made_triangle> straight() {
    std::vector<std::array<float, 2>> left, right;
    for (int i = 0; i <= 16; i++) {
        left.push_back({-ROAD_HALF, -4000.0f + 500 * i});
        right.push_back({ROAD_HALF, -4000.0f + 500 * i});
    }
    return ribbon(left, right);
}

// A ring road 300 wide round a circle of radius 1200 about the origin, with walls.
std::vector<made_triangle> ring() {
    std::vector<std::array<float, 2>> inner, outer;
    for (int i = 0; i <= 64; i++) {
        const double a = 2 * PI_D * i / 64;
        inner.push_back({(float)((RING_R - ROAD_HALF) * std::cos(a)), (float)((RING_R - ROAD_HALF) * std::sin(a))});
        outer.push_back({(float)((RING_R + ROAD_HALF) * std::cos(a)), (float)((RING_R + ROAD_HALF) * std::sin(a))});
    }
    return ribbon(outer, inner); // counter-clockwise: the outer edge on the left
}

// A frame of the start facing (fx, fy) over the ground: columns lateral, forward, up.
std::array<float, 9> facing(double fx, double fy) {
    const double h = std::sqrt(fx * fx + fy * fy);
    const float x = (float)(fx / h), y = (float)(fy / h);
    return {y, x, 0, -x, y, 0, 0, 0, 1};
}

struct path_track {
    glb_track* t;
    track_ai_path path{};
    explicit path_track(const std::vector<made_triangle>& list) : t(make_track(list)) {}
    ~path_track() {
        track_ai_release(&path);
        drop_track(t);
    }
    path_track(const path_track&) = delete;
    path_track& operator=(const path_track&) = delete;
    void points(const std::vector<std::array<float, 3>>& p) {
        t->path = (float(*)[3])std::malloc(p.size() * sizeof(float[3]));
        for (size_t i = 0; i < p.size(); i++) std::memcpy(t->path[i], p[i].data(), sizeof(float[3]));
        t->path_count = (uint32_t)p.size();
        ASSERT_EQ(track_ai_build(&path, t), 1);
    }
};

std::vector<track_grid_car> six() {
    std::vector<track_grid_car> c;
    for (uint32_t k = 0; k < 6; k++) c.push_back(car(k));
    return c;
}

// Six cars find no grid behind the start and stand along the path: their places into slots.
::testing::AssertionResult only_along_the_path(const path_track& g, const float start[3],
                                                const std::array<float, 9>& frame, track_grid_slot slots[6]) {
    const std::vector<track_grid_car> cars = six();
    if (track_grid_build(g.t, start, frame.data(), cars.data(), 6, slots) != 0)
        return ::testing::AssertionFailure() << "a grid behind the start";
    track_grid_kind kind = TRACK_GRID_NONE;
    if (track_grid_build_any(g.t, &g.path, start, frame.data(), cars.data(), 6, slots, &kind) != 6)
        return ::testing::AssertionFailure() << "no grid";
    if (kind != TRACK_GRID_ALONG_PATH) return ::testing::AssertionFailure() << "a grid of kind " << kind;
    return ::testing::AssertionSuccess();
}

// Every place on the road between the walls: its centre and its four corners a car's half
// width and length out, along the place's own frame, within `half` of the line x = 0 (the
// straight) or of the ring's circle.
void expect_on_road(const track_grid_slot& s, bool on_ring, double half = ROAD_HALF) {
    const double lat[2] = {s.orientation[0], s.orientation[3]}, fwd[2] = {s.orientation[1], s.orientation[4]};
    for (const auto& k : {std::array<double, 2>{0, 0}, {-50, -90}, {-50, 90}, {50, -90}, {50, 90}}) {
        const double x = s.position[0] + lat[0] * k[0] + fwd[0] * k[1], y = s.position[1] + lat[1] * k[0] + fwd[1] * k[1];
        const double off = on_ring ? std::fabs(std::sqrt(x * x + y * y) - RING_R) : std::fabs(x);
        EXPECT_LT(off, half) << s.position[0] << " " << s.position[1];
    }
}

} // namespace

// A start on the straight whose forward points 30, 45 or 90 degrees across it: no formation
// behind it fits, and along the path (up the middle of the road from y = -4000) the cars
// stand in two columns 160 apart, rows 260 back from the start's path distance, each facing up
// the road, with its path distance.
TEST(TrackGridFallback, AStartAcrossTheRoadLinesTheCarsUpAlongThePath) {
    for (double degrees : {30.0, 45.0, 90.0}) {
        SCOPED_TRACE(degrees);
        path_track g(straight());
        g.points({{0, -4000, 0}, {0, 4000, 0}});
        const double a = degrees * PI_D / 180;
        const std::array<float, 9> frame = facing(-std::sin(a), std::cos(a));
        track_grid_slot slots[6];
        ASSERT_TRUE(only_along_the_path(g, START, frame, slots));
        for (uint32_t k = 0; k < 6; k++) {
            SCOPED_TRACE(k);
            const track_grid_slot& s = slots[k];
            ASSERT_EQ(s.valid, 1u);
            EXPECT_EQ(s.on_path, 1u);
            const float row = (float)(k / 2);
            EXPECT_NEAR(s.position[0], k % 2 ? 80 : -80, 1e-3);
            EXPECT_NEAR(s.position[1], -260 * row, 1e-3);
            EXPECT_NEAR(s.position[2], 10, 1e-3);
            EXPECT_DOUBLE_EQ(s.path_distance, 4000 - 260 * row);
            const std::array<float, 9> up_the_road = facing(0, 1);
            for (int i = 0; i < 9; i++) EXPECT_NEAR(s.orientation[i], up_the_road[i], 1e-6) << i;
            expect_on_road(s, false);
        }
    }
}

// A start at a point of a bend of radius 1200 facing the road's own tangent: rows straight
// back along that tangent leave the bend, while along the circular path every car stands on
// the ring, facing along it, its path distance a row spacing less than the one before. The
// first gate counts along the path: one across the ring (with half the ring in front of its
// plane), or one behind the whole grid (ahead of it round the ring), lets the grid stand at
// the start; one 300 behind the start moves the grid back until its front row stands well
// behind it.
TEST(TrackGridFallback, AStartInABendLinesTheCarsUpRoundTheBend) {
    const struct {
        const char* what;
        bool gate;
        double gate_angle; // counter-clockwise from +x, the gate facing along the ring
        int rows_back;     // the grid's shift back
    } cases[] = {
        {"no gate", false, 0, 0},
        {"a checkpoint across the ring", true, 1.5 * PI_D, 0},
        {"a gate 300 behind the start", true, PI_D / 2 - 300 / RING_R, 2},
        {"a gate well behind the grid, ahead of it round the ring", true, 800 / RING_R, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        path_track g(ring());
        std::vector<std::array<float, 3>> circle;
        for (int i = 0; i <= 96; i++) {
            const double a = 2 * PI_D * i / 96;
            circle.push_back({(float)(RING_R * std::cos(a)), (float)(RING_R * std::sin(a)), 0});
        }
        g.points(circle);
        if (c.gate) {
            glb_gate& gate = g.t->gates[g.t->gate_count++];
            std::memset(&gate, 0, sizeof gate);
            gate.position[0] = (float)(RING_R * std::cos(c.gate_angle));
            gate.position[1] = (float)(RING_R * std::sin(c.gate_angle));
            gate.forward[0] = (float)-std::sin(c.gate_angle);
            gate.forward[1] = (float)std::cos(c.gate_angle);
            gate.up[2] = 1;
            gate.width = gate.height = 1000;
        }
        // The start a quarter round, at (0, 1200), facing the tangent -x.
        const float start[3] = {0, RING_R, 0};
        const std::array<float, 9> frame = facing(-1, 0);
        track_grid_slot slots[6];
        ASSERT_TRUE(only_along_the_path(g, start, frame, slots));
        const double s0 = track_grid_path_distance(&g.path, start);
        EXPECT_NEAR(s0, g.path.length / 4, 1);
        for (uint32_t k = 0; k < 6; k++) {
            SCOPED_TRACE(k);
            const track_grid_slot& s = slots[k];
            EXPECT_EQ(s.on_path, 1u);
            EXPECT_DOUBLE_EQ(s.path_distance, s0 - 260.0 * (k / 2 + c.rows_back));
            expect_on_road(s, true);
            // Facing along the ring (counter-clockwise): forward square to the radius.
            const double along = s.orientation[1] * s.position[0] + s.orientation[4] * s.position[1];
            EXPECT_NEAR(along, 0, 0.05 * RING_R);
        }
    }
}

// Without an AI path a start facing across the straight has the cars side by side at it, in
// one row along its lateral axis (here up the road), each facing its forward, with no path
// distance; with a path given the row's cars carry the start's path distance.
TEST(TrackGridFallback, WithoutAPathTheCarsStandSideBySideAtTheStart) {
    path_track g(straight());
    const std::array<float, 9> frame = facing(1, 0);
    const std::vector<track_grid_car> cars = six();
    track_grid_slot slots[6];
    track_grid_kind kind = TRACK_GRID_NONE;
    ASSERT_EQ(track_grid_build_any(g.t, nullptr, START, frame.data(), cars.data(), 6, slots, &kind), 6u);
    EXPECT_EQ(kind, TRACK_GRID_AT_START);
    for (uint32_t k = 0; k < 6; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(slots[k].on_path, 0u);
        EXPECT_NEAR(slots[k].position[0], 0, 1e-3);
        // Lateral is -y: car 0 of the grid order on the negative side, 160 apart.
        EXPECT_NEAR(slots[k].position[1], -(-2.5f + k) * 160, 1e-3);
        EXPECT_EQ(std::memcmp(slots[k].orientation, frame.data(), sizeof frame), 0);
    }
    // A path that cannot hold the grid (it leaves the road 100 behind the start): the row at
    // the start, with the start's path distance.
    g.points({{1000, -600, 0}, {0, -100, 0}, {0, 4000, 0}});
    ASSERT_EQ(track_grid_build_any(g.t, &g.path, START, frame.data(), cars.data(), 6, slots, &kind), 6u);
    EXPECT_EQ(kind, TRACK_GRID_AT_START);
    for (const track_grid_slot& s : slots) {
        EXPECT_EQ(s.on_path, 1u);
        EXPECT_NEAR(s.path_distance, std::sqrt(1000.0 * 1000 + 500 * 500) + 100, 1e-3);
    }
}

// A grid that fits behind the start is that of track_grid_build, with no path distance; one
// that fits nowhere gives 0 and all-zero slots; the builder's refusals hold.
TEST(TrackGridFallback, TheGridBehindComesFirstAndNoneLeavesZeroSlots) {
    path_track g(straight());
    g.points({{0, -4000, 0}, {0, 4000, 0}});
    const std::array<float, 9> frame = facing(0, 1);
    std::vector<track_grid_car> cars = six();
    track_grid_slot slots[6], behind[6];
    ASSERT_EQ(track_grid_build(g.t, START, frame.data(), cars.data(), 6, behind), 6u);
    track_grid_kind kind = TRACK_GRID_NONE;
    ASSERT_EQ(track_grid_build_any(g.t, &g.path, START, frame.data(), cars.data(), 6, slots, &kind), 6u);
    EXPECT_EQ(kind, TRACK_GRID_BEHIND);
    EXPECT_EQ(std::memcmp(slots, behind, sizeof slots), 0);
    for (const track_grid_slot& s : slots) EXPECT_EQ(s.on_path, 0u);
    // A patch of road 200 square round the start, with a path: nothing fits.
    path_track patch(square(-100, -100, 100, 100, 0));
    patch.points({{0, -4000, 0}, {0, 4000, 0}});
    std::memset(slots, 0x5A, sizeof slots);
    kind = TRACK_GRID_BEHIND;
    EXPECT_EQ(track_grid_build_any(patch.t, &patch.path, START, frame.data(), cars.data(), 6, slots, &kind), 0u);
    EXPECT_EQ(kind, TRACK_GRID_NONE);
    EXPECT_TRUE(all_zero(slots, sizeof slots));
    cars[2].width = NAN;
    std::memset(slots, 0x5A, sizeof slots);
    EXPECT_EQ(track_grid_build_any(g.t, &g.path, START, frame.data(), cars.data(), 6, slots, &kind), 0u);
    EXPECT_TRUE(all_zero(slots, sizeof slots));
}

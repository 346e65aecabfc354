// The starting grid on small made tracks: two cars side by side on a flat road, the passes
// that shift the grid when the first gate stands too close, the single-file fallback beside
// a barrier, slopes under a corner, the grid order, and the refusals that make no query.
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

// Gates, progress and the route direction: a gate window as a table of moves, several gates
// in one move, at most one lap per move, laps until finished and nothing after, the gate
// diagnostic line, and the direction of an open AI path.
#include <cmath>
#include <cstdlib>

#include "runtime/tracks/track_route.h"
#include "tests/tracks/made_tracks.h"

namespace {

// A gate at x = at facing +x, up +z: 10 wide (5 each side), from bottom to 8 high.
glb_gate gate_at(float at, float bottom = 0) {
    glb_gate g;
    std::memset(&g, 0, sizeof g);
    g.position[0] = at;
    g.forward[0] = 1;
    g.up[2] = 1;
    g.width = 10;
    g.height = 8;
    g.bottom = bottom;
    g.has_bottom = bottom != 0;
    return g;
}

struct route_track {
    glb_track t;
    route_track(std::initializer_list<float> gates, uint32_t laps) {
        std::memset(&t, 0, sizeof t);
        for (float x : gates) t.gates[t.gate_count++] = gate_at(x);
        t.laps = laps;
    }
};

uint32_t step(const glb_track& t, track_route_progress& p, float x, float y = 0, float z = 1, float margin = 0) {
    const float at[3] = {x, y, z};
    return track_route_step(&t, &p, at, margin);
}

} // namespace

TEST(TrackGate, WindowAsATableOfMoves) {
    const glb_gate g = gate_at(0, -1);
    struct {
        const char* what;
        float from[3], to[3], margin;
        int passes;
        float fraction;
    } cases[] = {
        {"through the middle", {-1, 0, 1}, {1, 0, 1}, 0, 1, 0.5f},
        {"starting on the plane", {0, 0, 1}, {1, 0, 1}, 0, 1, 0},
        {"ending on the plane", {-1, 0, 1}, {0, 0, 1}, 0, 0, 0},
        {"backwards", {1, 0, 1}, {-1, 0, 1}, 0, 0, 0},
        {"starting in front", {0.5f, 0, 1}, {2, 0, 1}, 0, 0, 0},
        {"a move shorter than 1e-6", {-2e-7f, 0, 1}, {2e-7f, 0, 1}, 0, 0, 0},
        {"at the side's edge", {-1, 5, 1}, {1, 5, 1}, 0, 1, 0.5f},
        {"1 beside the window", {-1, 6, 1}, {1, 6, 1}, 0, 0, 0},
        {"1 beside, margin 2", {-1, -6, 1}, {1, -6, 1}, 2, 1, 0.5f},
        {"below the bottom", {-1, 0, -1.5f}, {1, 0, -1.5f}, 0, 0, 0},
        {"below the bottom, margin 1", {-1, 0, -1.5f}, {1, 0, -1.5f}, 1, 1, 0.5f},
        {"above the top", {-1, 0, 8.5f}, {1, 0, 8.5f}, 0, 0, 0},
        {"above the top, margin 1", {-1, 0, 8.5f}, {1, 0, 8.5f}, 1, 1, 0.5f},
        {"a slanted move crossing inside", {-3, -6, 1}, {1, 2, 1}, 0, 1, 0.75f},
        {"a negative margin", {-1, 0, 1}, {1, 0, 1}, -1, 0, 0},
        {"a NaN margin", {-1, 0, 1}, {1, 0, 1}, NAN, 0, 0},
        {"a NaN point", {-1, NAN, 1}, {1, 0, 1}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        float f = -9;
        EXPECT_EQ(track_gate_cross(&g, c.from, c.to, c.margin, &f), c.passes) << c.what;
        EXPECT_FLOAT_EQ(f, c.passes ? c.fraction : -9) << c.what;
    }
}

// The first step only stores the position; a track without gates counts nothing.
TEST(TrackRoute, FirstStepAndNoGates) {
    route_track r({5}, 1);
    track_route_progress p;
    std::memset(&p, 0, sizeof p);
    EXPECT_EQ(step(r.t, p, 10), 0u); // across the gate, but there was no previous position
    EXPECT_EQ(p.has_previous, 1u);
    EXPECT_EQ(p.next_gate, 0u);
    EXPECT_FLOAT_EQ(p.previous[0], 10);
    route_track none({}, 1);
    std::memset(&p, 0, sizeof p);
    step(none.t, p, 0);
    EXPECT_EQ(step(none.t, p, 10), 0u);
    EXPECT_FLOAT_EQ(p.previous[0], 10);
    // A NaN position changes nothing.
    const track_route_progress before = p;
    EXPECT_EQ(step(none.t, p, NAN), 0u);
    EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);
}

// Several gates in one move count in order; a later gate cannot be passed earlier in the move.
TEST(TrackRoute, SeveralGatesInOneMove) {
    route_track r({1, 2, 10}, 1);
    track_route_progress p;
    std::memset(&p, 0, sizeof p);
    step(r.t, p, 0);
    EXPECT_EQ(step(r.t, p, 3), 2u);
    EXPECT_EQ(p.next_gate, 2u);
    // Checkpoint 0 lies beyond checkpoint 1 along the move: only checkpoint 0 counts.
    route_track back({2, 1, 10}, 1);
    std::memset(&p, 0, sizeof p);
    step(back.t, p, 0);
    EXPECT_EQ(step(back.t, p, 3), 1u);
    EXPECT_EQ(p.next_gate, 1u);
    // A gate skipped gives no progress until it is passed.
    route_track skip({5, 1, 10}, 1);
    std::memset(&p, 0, sizeof p);
    step(skip.t, p, 0);
    EXPECT_EQ(step(skip.t, p, 3), 0u); // crossed checkpoint 1 but not 0
    EXPECT_EQ(step(skip.t, p, 6), 1u);
}

// Passing the finish and, in the same move, the next lap's first checkpoint counts only the
// finish; laps until finished, then nothing.
TEST(TrackRoute, OneLapPerMoveAndTheFinish) {
    route_track r({6, 4}, 3); // checkpoint at 6, finish at 4
    track_route_progress p;
    std::memset(&p, 0, sizeof p);
    step(r.t, p, 5);
    EXPECT_EQ(step(r.t, p, 7), 1u); // the checkpoint
    step(r.t, p, 3);                // back round the loop (no gate forwards)
    EXPECT_EQ(step(r.t, p, 7), 1u); // the finish, and the checkpoint not yet
    EXPECT_EQ(p.laps, 1u);
    EXPECT_EQ(p.next_gate, 0u);
    EXPECT_EQ(p.finished, 0);

    route_track loop({0}, 3); // a finish gate alone
    std::memset(&p, 0, sizeof p);
    step(loop.t, p, -1);
    for (uint32_t lap = 1; lap <= 3; lap++) {
        EXPECT_EQ(step(loop.t, p, 1), 1u) << lap;
        EXPECT_EQ(p.laps, lap);
        step(loop.t, p, -1);
    }
    EXPECT_EQ(p.finished, 1);
    EXPECT_EQ(step(loop.t, p, 1), 0u); // nothing after the finish
    EXPECT_EQ(p.laps, 3u);
    EXPECT_FLOAT_EQ(p.previous[0], 1);

    route_track zero({0}, 0); // laps 0 counts as 1
    std::memset(&p, 0, sizeof p);
    step(zero.t, p, -1);
    EXPECT_EQ(step(zero.t, p, 1), 1u);
    EXPECT_EQ(p.finished, 1);
}

// With SK_TRACK_STATS, a move across the next gate's plane either way logs its line.
TEST(TrackRoute, DiagnosticLine) {
    ::setenv("SK_TRACK_STATS", "1", 1);
    track_route_forget();
    route_track r({0}, 1);
    track_route_progress p;
    std::memset(&p, 0, sizeof p);
    step(r.t, p, 1, 7, 2);
    ::testing::internal::CaptureStderr();
    step(r.t, p, -1, 7, 2); // backwards and beside the window
    step(r.t, p, -2, 0, 2); // no crossing: no line
    step(r.t, p, 2, 0, 17, 0.5f); // forwards, above the top
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log,
              "track-diag: gate_cross index=1 accepted=0 reverse=1 outside_width=1 below=0 above=0 side=-7.00 "
              "height=2.00 half_width=5.00 max_height=8.00 min_height=0.00 margin=0.00 from=1.00 7.00 2.00 "
              "to=-1.00 7.00 2.00\n"
              "track-diag: gate_cross index=1 accepted=0 reverse=0 outside_width=0 below=0 above=1 side=0.00 "
              "height=9.50 half_width=5.00 max_height=8.00 min_height=0.00 margin=0.50 from=-2.00 0.00 2.00 "
              "to=2.00 0.00 17.00\n");
    // Without the switch nothing is logged.
    ::unsetenv("SK_TRACK_STATS");
    track_route_forget();
    ::testing::internal::CaptureStderr();
    step(r.t, p, -1);
    step(r.t, p, 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// The direction of the nearest path segment; the path is open, so a point beyond its last
// point gets the last segment's direction, not the way back to the first point.
TEST(TrackRoute, Direction) {
    glb_track t;
    std::memset(&t, 0, sizeof t);
    float path[5][3] = {{0, 0, 0}, {100, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}};
    t.path = path;
    t.path_count = 5;
    struct {
        float point[3];
        float want[3];
    } cases[] = {
        {{50, 5, 0}, {1, 0, 0}},
        {{105, 50, 0}, {0, 1, 0}},
        {{-10, 101, 0}, {-1, 0, 0}},   // beyond the last point: not towards the first
        {{-10, 40, 0}, {1, 0, 0}},     // nearer the first segment's start
        {{50, 50, 0}, {1, 0, 0}},      // equally near three segments: the first
        {{100, 0, 0}, {1, 0, 0}},      // the end of one segment and the start of the next
    };
    for (const auto& c : cases) {
        float d[3] = {9, 9, 9};
        ASSERT_EQ(track_route_direction(&t, c.point, d), 1);
        for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(d[i], c.want[i]) << c.point[0] << "," << c.point[1];
    }
    float d[3] = {9, 9, 9};
    const float nan_point[3] = {NAN, 0, 0};
    EXPECT_EQ(track_route_direction(&t, nan_point, d), 0);
    t.path_count = 3; // 0 -> 100 and a degenerate segment
    const float p[3] = {100, 50, 0};
    ASSERT_EQ(track_route_direction(&t, p, d), 1);
    EXPECT_FLOAT_EQ(d[0], 1);
    float same[2][3] = {{1, 1, 1}, {1, 1, 1}};
    t.path = same;
    t.path_count = 2;
    EXPECT_EQ(track_route_direction(&t, p, d), 0);
    t.path_count = 1;
    EXPECT_EQ(track_route_direction(&t, p, d), 0);
    EXPECT_FLOAT_EQ(d[0], 1); // untouched
}

// The road navigation graph and its planner on written roads: corner welding at and beyond
// its tolerance (in one half-unit cell and across cells), folds linked or not, an edge of
// three faces, the search against a plain relaxation of the same costs, direction rules,
// barriers, route points, straightening, generated paths through every gate (point to point
// on a made strip, closed laps on a written ring) with every refusal's message, and the
// local plan's three results.
#include <cmath>
#include <string>

#include "runtime/tracks/track_road_graph.h"
#include "runtime/tracks/track_route.h"
#include "tests/tracks/tracks.h"

namespace {

using namespace road_graph;

constexpr size_t MESSAGE = 256;

float dist(const float a[3], const float b[3]) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// A gate at (x, y, 0) facing (fx, fy, 0), up +z.
glb_gate gate_at(float x, float y, float fx, float fy, float width = 400, float height = 200) {
    glb_gate g;
    std::memset(&g, 0, sizeof g);
    g.position[0] = x;
    g.position[1] = y;
    g.forward[0] = fx;
    g.forward[1] = fy;
    g.up[2] = 1;
    g.width = width;
    g.height = height;
    return g;
}

// Squares of `step` along +y over [x0, x1] x [y0, y1] at z 0: a chain of faces.
std::vector<made_triangle> strip(float x0, float x1, float y0, float y1, float step) {
    std::vector<made_triangle> out;
    for (float y = y0; y < y1 - 1e-3f; y += step) {
        const auto s = square(x0, y, x1, y + step, 0);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

// Squares of `step` over [x0, x1] x [y0, y1] at z 0: a grid of faces.
std::vector<made_triangle> grid(float x0, float x1, float y0, float y1, float step) {
    std::vector<made_triangle> out;
    for (float x = x0; x < x1 - 1e-3f; x += step) {
        const auto column = strip(x, x + step, y0, y1, step);
        out.insert(out.end(), column.begin(), column.end());
    }
    return out;
}

// A vertical barrier quad from (xa, ya) to (xb, yb), `height` high.
std::vector<made_triangle> wall(float xa, float ya, float xb, float yb, float height = 300) {
    return {{{xa, ya, 0, xb, yb, 0, xb, yb, height}, GLB_COLLISION_BARRIER},
            {{xa, ya, 0, xb, yb, height, xa, ya, height}, GLB_COLLISION_BARRIER}};
}

std::vector<made_triangle> joined(std::vector<made_triangle> a, const std::vector<made_triangle>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Made tracks with a start and gates, freed at the end.
struct RoadGraph : ::testing::Test {
    std::vector<glb_track*> tracks;
    std::vector<track_navigation*> graphs;
    char message[MESSAGE];
    void TearDown() override {
        for (track_navigation* n : graphs) track_navigation_close(n);
        for (glb_track* t : tracks) drop_track(t);
    }
    glb_track* track(const std::vector<made_triangle>& tris, const std::vector<glb_gate>& gates = {},
                     uint32_t laps = 1, float sx = 200, float sy = 100) {
        glb_track* t = make_track(tris);
        t->has_start = 1;
        t->start[0] = sx;
        t->start[1] = sy;
        t->forward[1] = 1;
        t->laps = laps;
        for (const glb_gate& g : gates) t->gates[t->gate_count++] = g;
        tracks.push_back(t);
        return t;
    }
    track_navigation* open(const glb_track* t) {
        std::memset(message, 0, sizeof message);
        track_navigation* n = track_navigation_open(t, message, sizeof message);
        if (n) graphs.push_back(n);
        return n;
    }
    bool linked(const track_navigation* n, uint32_t a, uint32_t b) {
        for (uint32_t v : n->nodes[a].neighbours)
            if (v == b) return true;
        return false;
    }
    // The anchors of two points on the road below them (up +z, within 500).
    bool anchors(const track_navigation* n, const float p[3], const float q[3], track_navigation_anchor* a,
                 track_navigation_anchor* b) {
        const float up[3] = {0, 0, 1};
        return anchor(n, p, up, nullptr, 0, 500, a) && anchor(n, q, up, nullptr, 0, 500, b);
    }
    uint32_t links(const track_navigation* n) {
        uint32_t c = 0;
        for (uint32_t i = 0; i < n->node_count; i++)
            for (uint32_t v : n->nodes[i].neighbours) c += v != TRACK_NAVIGATION_NONE;
        return c;
    }
};

// Two faces, the second's corners on the shared edge moved by `gap` along x from the first's.
std::vector<made_triangle> pair_apart(float base, float gap) {
    return {{{base, 0, 0, base + 10, 0, 0, base, 10, 0}},
            {{base + 10 + gap, 0, 0, base + 10, 10, 0, base + gap, 10, 0}}};
}

bool clear_of_barriers(const glb_track* t, const float a[3], const float b[3]) {
    float p[3] = {a[0], a[1], a[2] + TRACK_NAVIGATION_SWEEP_LIFT}, q[3] = {b[0], b[1], b[2] + TRACK_NAVIGATION_SWEEP_LIFT};
    track_hit hit;
    return !track_collision_sweep_sphere(
        t, p, q, TRACK_NAVIGATION_SWEEP_RADIUS - 1,
        [](const glb_triangle* tri, void*) { return (int)((tri->collision & GLB_COLLISION_BARRIER) != 0); }, nullptr,
        &hit);
}

// 1 when the point lies on road (a ray down from just above it meets road within 2 units).
bool on_road(const glb_track* t, const float p[3]) {
    const float from[3] = {p[0], p[1], p[2] + 1}, down[3] = {0, 0, -1};
    track_hit hit;
    return track_collision_raycast(
               t, from, down, 3, [](const glb_triangle* tri, void*) { return (int)(tri->collision & 1); }, nullptr,
               &hit) == 1;
}

} // namespace

// ---------------------------------------------------------------------------
// The graph

// Corners within half a unit weld into one vertex, in one half-unit cell or in neighbouring
// ones; corners further apart do not, so the faces stay unlinked.
TEST_F(RoadGraph, CornersWeldWithinHalfAUnit) {
    struct {
        const char* what;
        float base, gap;
        bool linked;
    } cases[] = {
        {"the same corners", 0, 0, true},
        {"0.4 apart in one cell", 0.05f, 0.4f, true},
        {"0.4 apart across a cell border", 0.3f, 0.4f, true},
        {"0.4 apart across negative cells", -10.9f, -0.4f, true},
        {"0.6 apart", 0, 0.6f, false},
        {"0.6 apart across a cell border", 0.3f, 0.6f, false},
    };
    for (const auto& c : cases) {
        track_navigation* n = open(track(pair_apart(c.base, c.gap), {gate_at(0, 0, 0, 1)}));
        ASSERT_NE(n, nullptr) << c.what;
        EXPECT_STREQ(message, "2 ROAD faces; local checkpoint navigation") << c.what;
        ASSERT_EQ(n->node_count, 2u) << c.what;
        EXPECT_EQ(linked(n, 0, 1), c.linked) << c.what;
        EXPECT_EQ(linked(n, 1, 0), c.linked) << c.what;
        // The first face links across its edge of corners 1 and 2, the second across 2 and 0.
        EXPECT_EQ(n->nodes[0].neighbours[1], c.linked ? 1u : TRACK_NAVIGATION_NONE) << c.what;
        EXPECT_EQ(n->nodes[1].neighbours[2], c.linked ? 0u : TRACK_NAVIGATION_NONE) << c.what;
    }
}

// Two faces folded about their shared edge link when their normals' dot is above 0.15.
TEST_F(RoadGraph, FoldsLinkOnlyWhenGentle) {
    struct {
        const char* what;
        float y, z; // the second face's far corner, beyond the edge along x
        bool linked;
    } cases[] = {
        {"flat", -10, 0, true},
        {"a gentle fold (dot 0.5)", -5, 8.660254f, true},
        {"dot 0.2", -2, 9.797959f, true},
        {"dot 0.1", -1, 9.949874f, false},
        {"a right angle (dot 0)", 0, 10, false},
        {"folded back under", 10, 0.5f, false},
    };
    for (const auto& c : cases) {
        const std::vector<made_triangle> tris = {{{0, 0, 0, 10, 0, 0, 5, 10, 0}},
                                                 {{10, 0, 0, 0, 0, 0, 5, c.y, c.z}}};
        track_navigation* n = open(track(tris, {gate_at(0, 0, 0, 1)}));
        ASSERT_NE(n, nullptr) << c.what;
        EXPECT_EQ(linked(n, 0, 1), c.linked) << c.what;
        EXPECT_EQ(linked(n, 1, 0), c.linked) << c.what;
    }
}

// The fold is the two faces' own: a face wound the other way from its neighbour (its normal
// down) links as the face it is, and a face folded back over its neighbour links as never,
// however each was wound.
TEST_F(RoadGraph, FoldsAreTakenWhateverWayTheFacesWind) {
    const made_triangle up = {{0, 0, 0, 10, 0, 0, 5, 10, 0}}, down = {{10, 0, 0, 0, 0, 0, 5, 10, 0}};
    const made_triangle beyond_up = {{10, 0, 0, 0, 0, 0, 5, -10, 0}}, beyond_down = {{0, 0, 0, 10, 0, 0, 5, -10, 0}};
    const made_triangle over_up = {{0, 0, 0, 10, 0, 0, 5, 10, 0.5f}}, over_down = {{10, 0, 0, 0, 0, 0, 5, 10, 0.5f}};
    struct {
        const char* what;
        made_triangle a, b;
        bool linked;
    } cases[] = {
        {"both up", up, beyond_up, true},
        {"both down", down, beyond_down, true},
        {"one down", up, beyond_down, true},
        {"the other down", down, beyond_up, true},
        {"folded back over, wound alike", up, over_down, false},
        {"folded back over, wound apart", up, over_up, false},
        {"folded back over, both down", down, over_up, false},
    };
    for (const auto& c : cases) {
        track_navigation* n = open(track({c.a, c.b}, {gate_at(0, 0, 0, 1)}));
        ASSERT_NE(n, nullptr) << c.what;
        EXPECT_EQ(linked(n, 0, 1), c.linked) << c.what;
        EXPECT_GT(n->nodes[0].normal[2], 0) << c.what << ": the node's side is the one that faces up";
        EXPECT_GT(n->nodes[1].normal[2], 0) << c.what;
    }
}

// A road exported with every face wound the other way (normals down) is routed as the same
// road wound up.
TEST_F(RoadGraph, AReversedRoadIsRoutedAlike) {
    std::vector<made_triangle> reversed = strip(0, 400, 0, 4000, 200);
    for (made_triangle& m : reversed)
        for (int k = 0; k < 3; k++) std::swap(m.corners[3 + k], m.corners[6 + k]);
    const std::vector<glb_gate> gates = {gate_at(200, 1000, 0, 1), gate_at(200, 2000, 0, 1), gate_at(200, 3000, 0, 1)};
    const float start[3] = {200, 100, 0}, forward[3] = {0, 1, 0};
    glb_track* a = track(strip(0, 400, 0, 4000, 200), gates);
    glb_track* b = track(reversed, gates);
    ASSERT_EQ(track_navigation_generate(a, start, forward, message, sizeof message), 1) << message;
    const std::string said = message;
    ASSERT_EQ(track_navigation_generate(b, start, forward, message, sizeof message), 1) << message;
    EXPECT_EQ(said, message);
    ASSERT_EQ(a->path_count, b->path_count);
    for (uint32_t i = 0; i < a->path_count; i++)
        for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(a->path[i][k], b->path[i][k]) << i;
}

// An edge shared by three faces links none of them across it; two of them alone link.
TEST_F(RoadGraph, EdgeOfThreeFacesLinksNothing) {
    const std::vector<made_triangle> fan = {{{0, 0, 0, 10, 0, 0, 5, 10, 0}},
                                            {{10, 0, 0, 0, 0, 0, 5, -10, 0}},
                                            {{10, 0, 0, 0, 0, 0, 5, -10, 1}}};
    track_navigation* n = open(track(fan, {gate_at(0, 0, 0, 1)}));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(links(n), 0u);
    n = open(track({fan[0], fan[1]}, {gate_at(0, 0, 0, 1)}));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(links(n), 2u);
    EXPECT_TRUE(linked(n, 0, 1));
}

// A node per usable road face (barriers, unmarked and degenerate faces left out), its
// triangle, centroid and unit normal; a closed strip links every inner edge both ways.
TEST_F(RoadGraph, NodesAreTheUsableRoadFaces) {
    std::vector<made_triangle> tris = strip(0, 400, 0, 800, 200);
    tris.push_back({{0, 0, 0, 1, 1, 0, 2, 2, 0}});                         // collinear
    tris.push_back({{0, 0, 0, 0, 1, 0, 1, 0, 0}, GLB_COLLISION_NONE});     // not collision
    const auto barrier = wall(0, 0, 400, 0);
    tris.insert(tris.begin() + 2, barrier.begin(), barrier.end());
    track_navigation* n = open(track(tris, {gate_at(0, 0, 0, 1)}));
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(message, "8 ROAD faces; local checkpoint navigation");
    ASSERT_EQ(n->node_count, 8u);
    EXPECT_EQ(n->nodes[1].triangle, 1u);
    EXPECT_EQ(n->nodes[2].triangle, 4u); // after the two barrier faces
    EXPECT_FLOAT_EQ(n->nodes[0].centroid[0], 800.0f / 3);
    EXPECT_FLOAT_EQ(n->nodes[0].centroid[1], 200.0f / 3);
    EXPECT_FLOAT_EQ(n->nodes[0].normal[2], 1);
    // A chain: 7 inner edges, each linked both ways.
    EXPECT_EQ(links(n), 14u);
    for (uint32_t i = 0; i + 1 < 8; i++) EXPECT_TRUE(linked(n, i, i + 1)) << i;
}

TEST_F(RoadGraph, OpenRefusesWithItsMessages) {
    const auto good = square(0, 0, 100, 100, 0);
    struct {
        const char* what;
        std::vector<made_triangle> tris;
        bool start, gates;
        const char* message;
    } cases[] = {
        {"no start", good, false, true, "missing ROAD/START/checkpoints"},
        {"no gates", good, true, false, "missing ROAD/START/checkpoints"},
        {"no triangles", {}, true, true, "missing ROAD/START/checkpoints"},
        {"only barriers", wall(0, 0, 100, 0), true, true, "road face count 0 outside navigation budget (1..2000000)"},
        {"only degenerate road", {{{0, 0, 0, 1, 0, 0, 2, 0, 0}}}, true, true,
         "road face count 0 outside navigation budget (1..2000000)"},
        {"a coordinate past 1e9", {{{0, 0, 0, 2e9f, 0, 0, 0, 2e9f, 0}}}, true, true, "invalid road coordinate"},
    };
    for (const auto& c : cases) {
        glb_track* t = track(c.tris, c.gates ? std::vector<glb_gate>{gate_at(0, 0, 0, 1)} : std::vector<glb_gate>{});
        t->has_start = c.start;
        EXPECT_EQ(open(t), nullptr) << c.what;
        EXPECT_STREQ(message, c.message) << c.what;
    }
    EXPECT_EQ(open(nullptr), nullptr);
    EXPECT_STREQ(message, "missing ROAD/START/checkpoints");
    // No buffer or no size: nothing, and nothing written.
    glb_track* t = track(good, {gate_at(0, 0, 0, 1)});
    EXPECT_EQ(track_navigation_open(t, nullptr, 16), nullptr);
    char small[8] = "xxxxxxx";
    EXPECT_EQ(track_navigation_open(t, small, 0), nullptr);
    EXPECT_STREQ(small, "xxxxxxx");
    // The message is cut to the buffer.
    track_navigation* n = track_navigation_open(t, small, sizeof small);
    ASSERT_NE(n, nullptr);
    graphs.push_back(n);
    EXPECT_STREQ(small, "2 ROAD ");
    track_navigation_close(nullptr);
}

// ---------------------------------------------------------------------------
// Geometry

TEST(RoadGraphGeometry, ClosestPointByRegion) {
    glb_triangle t{};
    const float c[3][3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
    for (int k = 0; k < 3; k++) t.c[k].x = c[k][0], t.c[k].y = c[k][1], t.c[k].z = c[k][2];
    struct {
        const char* what;
        float p[3], q[3];
    } cases[] = {
        {"above the face", {2, 3, 5}, {2, 3, 0}},
        {"beyond corner 0", {-3, -4, 1}, {0, 0, 0}},
        {"beyond corner 1", {15, -1, 0}, {10, 0, 0}},
        {"beyond corner 2", {-1, 14, 0}, {0, 10, 0}},
        {"beside edge 0-1", {4, -6, 0}, {4, 0, 0}},
        {"beside edge 0-2", {-2, 7, 3}, {0, 7, 0}},
        {"beside edge 1-2", {8, 8, 0}, {5, 5, 0}},
    };
    for (const auto& k : cases) {
        float q[3];
        closest(&t, k.p, q);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(q[i], k.q[i], 1e-5) << k.what << " " << i;
    }
    // A triangle of one point yields its first corner.
    glb_triangle d{};
    d.c[0].x = d.c[1].x = d.c[2].x = 3;
    float q[3];
    const float p[3] = {9, 9, 9};
    closest(&d, p, q);
    EXPECT_EQ(q[0], 3);
    EXPECT_EQ(q[1], 0);
    float n[3];
    EXPECT_EQ(nnormal(&d, n), 0);
    EXPECT_EQ(nnormal(&t, n), 1);
    EXPECT_FLOAT_EQ(n[2], 1);
}

// Route points: a point within 0.01 of the last is dropped, one continuing a straight line
// replaces the middle point, a turn or a step back is kept; a full route refuses.
TEST(RoadGraphPoints, AppendDropsRepeatsAndMergesStraightRuns) {
    struct {
        const char* what;
        std::vector<std::array<float, 3>> before;
        std::array<float, 3> p;
        std::vector<std::array<float, 3>> after;
    } cases[] = {
        {"the first point", {}, {1, 2, 3}, {{1, 2, 3}}},
        {"0.005 from the last", {{0, 0, 0}, {10, 0, 0}}, {10.005f, 0, 0}, {{0, 0, 0}, {10, 0, 0}}},
        {"0.02 from the last", {{0, 0, 0}}, {0.02f, 0, 0}, {{0, 0, 0}, {0.02f, 0, 0}}},
        {"straight on", {{0, 0, 0}, {10, 0, 0}}, {30, 0, 0}, {{0, 0, 0}, {30, 0, 0}}},
        {"a turn", {{0, 0, 0}, {10, 0, 0}}, {20, 1, 0}, {{0, 0, 0}, {10, 0, 0}, {20, 1, 0}}},
        {"back along the line", {{0, 0, 0}, {10, 0, 0}}, {5, 0, 0}, {{0, 0, 0}, {10, 0, 0}, {5, 0, 0}}},
    };
    for (const auto& c : cases) {
        float pts[8][3];
        uint32_t count = 0;
        for (const auto& b : c.before) std::memcpy(pts[count++], b.data(), sizeof pts[0]);
        EXPECT_EQ(append(pts, &count, c.p.data()), 1) << c.what;
        ASSERT_EQ(count, c.after.size()) << c.what;
        for (uint32_t i = 0; i < count; i++)
            for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(pts[i][k], c.after[i][k]) << c.what << " " << i;
    }
    std::vector<float> room(3 * (TRACK_NAVIGATION_POINTS_MAX + 1), -1.0f);
    auto* pts = (float(*)[3])room.data();
    uint32_t count = 0;
    for (uint32_t i = 0; i < TRACK_NAVIGATION_POINTS_MAX; i++) {
        const float p[3] = {(float)i, (float)(i % 2), 0}; // a zigzag: nothing merges
        ASSERT_EQ(append(pts, &count, p), 1) << i;
    }
    EXPECT_EQ(count, TRACK_NAVIGATION_POINTS_MAX);
    const float more[3] = {5000, 7, 0};
    EXPECT_EQ(append(pts, &count, more), 0);
    EXPECT_EQ(count, TRACK_NAVIGATION_POINTS_MAX);
    EXPECT_EQ(pts[TRACK_NAVIGATION_POINTS_MAX][0], -1.0f);
}

// ---------------------------------------------------------------------------
// Search and legs

// The search's costs are those of a plain relaxation of the same steps over a jittered grid
// (every node's from the start, with no goal), and the route it finds follows links.
TEST_F(RoadGraph, SearchCostsMatchAPlainRelaxation) {
    constexpr int N = 9;
    float grid[N + 1][N + 1][2];
    uint32_t seed = 12345;
    for (int i = 0; i <= N; i++)
        for (int j = 0; j <= N; j++) {
            seed = seed * 1103515245u + 12345u;
            const float jx = (float)((seed >> 16) % 61) - 30, jy = (float)((seed >> 8) % 61) - 30;
            grid[i][j][0] = 100.0f * i + (i > 0 && i < N ? jx : 0);
            grid[i][j][1] = 100.0f * j + (j > 0 && j < N ? jy : 0);
        }
    std::vector<made_triangle> tris;
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) {
            const float* a = grid[i][j];
            const float* b = grid[i + 1][j];
            const float* c = grid[i + 1][j + 1];
            const float* d = grid[i][j + 1];
            tris.push_back({{a[0], a[1], 0, b[0], b[1], 0, c[0], c[1], 0}});
            tris.push_back({{a[0], a[1], 0, c[0], c[1], 0, d[0], d[1], 0}});
        }
    glb_track* t = track(tris, {gate_at(0, 0, 0, 1)});
    track_navigation* n = open(t);
    ASSERT_NE(n, nullptr);
    const float up[3] = {0, 0, 1};
    const float p[3] = {30, 20, 0};
    track_navigation_anchor from;
    ASSERT_EQ(anchor(n, p, up, nullptr, 0, 500, &from), 1);
    const track_navigation_anchor none{TRACK_NAVIGATION_NONE, {0, 0, 0}};
    EXPECT_EQ(search(n, from, none, nullptr, nullptr), 0u);

    std::vector<double> expect(n->node_count, INFINITY);
    expect[from.node] = 0;
    for (bool changed = true; changed;) {
        changed = false;
        for (uint32_t u = 0; u < n->node_count; u++) {
            if (!std::isfinite(expect[u])) continue;
            const glb_triangle& tri = t->triangles[n->nodes[u].triangle];
            for (int k = 0; k < 3; k++) {
                const uint32_t v = n->nodes[u].neighbours[k];
                if (v == TRACK_NAVIGATION_NONE) continue;
                const glb_corner &a = tri.c[k], &b = tri.c[(k + 1) % 3];
                const float m[3] = {(float)(0.5 * ((double)a.x + b.x)), (float)(0.5 * ((double)a.y + b.y)),
                                    (float)(0.5 * ((double)a.z + b.z))};
                const float* P = u == from.node ? from.point : n->nodes[u].centroid;
                const double c = expect[u] + dist(m, P) + dist(n->nodes[v].centroid, m);
                if (c < expect[v] - 1e-9) expect[v] = c, changed = true;
            }
        }
    }
    for (uint32_t i = 0; i < n->node_count; i++) EXPECT_NEAR(n->cost[i], expect[i], 1e-3) << i;

    // A route to the far corner: links all the way, from the start node to the goal node.
    const float q[3] = {880, 870, 0};
    track_navigation_anchor to;
    ASSERT_EQ(anchor(n, q, up, nullptr, 0, 500, &to), 1);
    const uint32_t k = search(n, from, to, nullptr, nullptr);
    ASSERT_GT(k, 1u);
    EXPECT_EQ(n->route[0], from.node);
    EXPECT_EQ(n->route[k - 1], to.node);
    for (uint32_t i = 0; i + 1 < k; i++) EXPECT_TRUE(linked(n, n->route[i], n->route[i + 1])) << i;
}

// On one face: a goal behind the start direction (or before the goal direction) has no
// route; one ahead has a route of that face alone.
TEST_F(RoadGraph, SearchOnOneFaceKeepsTheDirections) {
    track_navigation* n = open(track(square(0, 0, 1000, 1000, 0), {gate_at(0, 0, 0, 1)}));
    ASSERT_NE(n, nullptr);
    const track_navigation_anchor a{0, {700, 200, 0}}, b{0, {800, 250, 0}};
    const float ahead[3] = {1, 0, 0}, back[3] = {-1, 0, 0};
    EXPECT_EQ(search(n, a, b, ahead, ahead), 1u);
    EXPECT_EQ(search(n, a, b, back, nullptr), 0u);
    EXPECT_EQ(search(n, a, b, nullptr, back), 0u);
    EXPECT_EQ(search(n, a, b, nullptr, nullptr), 1u);
}

// A start on a corner of the road's squares is anchored to the first face holding it, here
// one lying wholly behind the start: the edges that reach forwards from the start still lead
// on, and only edges wholly behind it (or wholly beyond the goal) are refused.
TEST_F(RoadGraph, SearchLeavesAStartOnAFaceBorderForwards) {
    glb_track* t = track(grid(0, 400, 0, 1000, 100), {gate_at(200, 500, 0, 1)});
    track_navigation* n = open(t);
    ASSERT_NE(n, nullptr);
    const float up[3] = {0, 0, 1}, ahead[3] = {0, 1, 0}, back[3] = {0, -1, 0};
    const float p[3] = {200, 300, 0}, q[3] = {250, 850, 0};
    track_navigation_anchor a, b;
    ASSERT_TRUE(anchors(n, p, q, &a, &b));
    const glb_triangle& face = t->triangles[n->nodes[a.node].triangle];
    for (const glb_corner& c : face.c) ASSERT_LE(c.y, 300) << "the fixture anchors behind the start";
    const uint32_t k = search(n, a, b, ahead, ahead);
    ASSERT_GT(k, 1u);
    EXPECT_EQ(n->route[0], a.node);
    EXPECT_EQ(n->route[k - 1], b.node);
    // Backwards from the same start the goal lies ahead: the first step may not go back
    // across an edge wholly behind, but the route may turn once under way.
    const float low[3] = {250, 50, 0};
    track_navigation_anchor c;
    ASSERT_EQ(anchor(n, low, up, nullptr, 0, 500, &c), 1);
    EXPECT_GT(search(n, a, c, back, back), 1u);
    float pts[TRACK_NAVIGATION_POINTS_MAX][3];
    uint32_t count = 0;
    ASSERT_EQ(leg(n, a, b, ahead, ahead, pts, &count), 1);
    EXPECT_EQ(count, 2u);
}

// A straight strip's leg is one segment; a wall across it leaves no route; around a pillar
// every segment keeps clear of it.
TEST_F(RoadGraph, LegsStraightenAndKeepClearOfBarriers) {
    float pts[TRACK_NAVIGATION_POINTS_MAX][3];
    const float ahead[3] = {0, 1, 0};
    const float p[3] = {200, 50, 0}, q[3] = {200, 1950, 0};
    track_navigation_anchor a, b;
    {
        track_navigation* n = open(track(strip(0, 400, 0, 2000, 200)));
        ASSERT_EQ(n, nullptr); // no gates
        glb_track* t = track(strip(0, 400, 0, 2000, 200), {gate_at(200, 1000, 0, 1)});
        n = open(t);
        ASSERT_NE(n, nullptr);
        ASSERT_TRUE(anchors(n, p, q, &a, &b));
        uint32_t count = 0;
        ASSERT_EQ(leg(n, a, b, ahead, ahead, pts, &count), 1);
        ASSERT_EQ(count, 2u);
        EXPECT_FLOAT_EQ(pts[0][1], 50);
        EXPECT_FLOAT_EQ(pts[1][1], 1950);
        EXPECT_FLOAT_EQ(pts[1][0], 200);
    }
    {
        glb_track* t = track(joined(strip(0, 400, 0, 2000, 200), wall(-50, 1000, 450, 1000)), {gate_at(200, 1000, 0, 1)});
        track_navigation* n = open(t);
        ASSERT_NE(n, nullptr);
        ASSERT_TRUE(anchors(n, p, q, &a, &b));
        uint32_t count = 0;
        EXPECT_EQ(leg(n, a, b, ahead, ahead, pts, &count), 0);
        EXPECT_EQ(count, 0u);
    }
    {
        // A wide road with a pillar in its middle.
        std::vector<made_triangle> tris = grid(0, 1000, 0, 2000, 100);
        for (const auto& w : {wall(450, 950, 550, 950), wall(550, 950, 550, 1050), wall(550, 1050, 450, 1050),
                              wall(450, 1050, 450, 950)})
            tris.insert(tris.end(), w.begin(), w.end());
        glb_track* t = track(tris, {gate_at(500, 1000, 0, 1)});
        track_navigation* n = open(t);
        ASSERT_NE(n, nullptr);
        const float from[3] = {500, 100, 0}, to[3] = {500, 1900, 0};
        ASSERT_TRUE(anchors(n, from, to, &a, &b));
        uint32_t count = 0;
        ASSERT_EQ(leg(n, a, b, ahead, ahead, pts, &count), 1);
        ASSERT_GE(count, 3u);
        EXPECT_FLOAT_EQ(pts[0][1], 100);
        EXPECT_FLOAT_EQ(pts[count - 1][1], 1900);
        for (uint32_t i = 0; i + 1 < count; i++) {
            EXPECT_TRUE(clear_of_barriers(t, pts[i], pts[i + 1])) << i;
            EXPECT_TRUE(on_road(t, pts[i])) << i;
        }
    }
}

// Over a fold the route cannot be one straight segment: it is relaxed across the fold's
// edge to where the road unfolded into one plane would carry the straight line.
TEST_F(RoadGraph, LegRelaxesAcrossAFold) {
    // A flat apron over y 0..400, then a ramp up to y 800 (rising 200).
    std::vector<made_triangle> tris = strip(0, 800, 0, 400, 200);
    tris.push_back({{0, 400, 0, 800, 400, 0, 800, 800, 200}});
    tris.push_back({{0, 400, 0, 800, 800, 200, 0, 800, 200}});
    glb_track* t = track(tris, {gate_at(400, 300, 0, 1)});
    track_navigation* n = open(t);
    ASSERT_NE(n, nullptr);
    track_navigation_anchor a, b;
    const float start[3] = {100, 50, 0}, goal[3] = {600, 750, 175};
    ASSERT_TRUE(anchors(n, start, goal, &a, &b));
    float pts[TRACK_NAVIGATION_POINTS_MAX][3];
    uint32_t count = 0;
    ASSERT_EQ(leg(n, a, b, nullptr, nullptr, pts, &count), 1);
    ASSERT_GE(count, 3u);
    // Unfolded, the goal lies 350 x sqrt(1.25) beyond the fold and the start 350 before it:
    // the line crosses the fold at x = 100 + 500 x 350 / (350 + 391.31) = 336.07 (the
    // plan-view line would cross at 350, the edge's midpoint is 400).
    bool found = false;
    for (uint32_t i = 0; i < count; i++)
        if (std::fabs(pts[i][1] - 400) < 0.5f) {
            found = true;
            EXPECT_NEAR(pts[i][0], 336.07f, 3) << i;
            EXPECT_NEAR(pts[i][2], 0, 1e-3) << i;
        }
    EXPECT_TRUE(found);
    EXPECT_EQ(count, 3u);
}

// ---------------------------------------------------------------------------
// Generate

// A point-to-point strip: one straight path from the start through the three gates, the
// old path points replaced, the AI switch left alone.
TEST_F(RoadGraph, GeneratesAPointToPointPathThroughEveryGate) {
    glb_track* t = track(strip(0, 400, 0, 4000, 200),
                         {gate_at(200, 1000, 0, 1), gate_at(200, 2000, 0, 1), gate_at(200, 3000, 0, 1)});
    t->path = (float(*)[3])std::calloc(3, sizeof(float[3]));
    t->path_count = 3;
    t->ai_disabled = 1;
    const float start[3] = {200, 100, 0}, forward[3] = {0, 1, 0};
    ASSERT_EQ(track_navigation_generate(t, start, forward, message, sizeof message), 1) << message;
    EXPECT_STREQ(message, "road graph 40 faces, 2 points, 3 gates, point to point");
    ASSERT_EQ(t->path_count, 2u);
    EXPECT_FLOAT_EQ(t->path[0][1], 100);
    EXPECT_FLOAT_EQ(t->path[1][1], 3020); // the far side of the finish
    EXPECT_EQ(t->ai_disabled, 1u);
    track_route_progress progress{};
    track_route_step(t, &progress, t->path[0], 1);
    EXPECT_EQ(track_route_step(t, &progress, t->path[1], 1), 3u);
    EXPECT_EQ(progress.finished, 1);
}

// The refusals of generate, each with its message and the track left as it was.
TEST_F(RoadGraph, GenerateRefusalsSayWhy) {
    const std::vector<glb_gate> gates = {gate_at(200, 1000, 0, 1), gate_at(200, 2000, 0, 1)};
    struct {
        const char* what;
        std::vector<made_triangle> tris;
        std::vector<glb_gate> gates;
        uint32_t laps;
        float start_y, start_z;
        std::string message;
    } cases[] = {
        {"no gates", strip(0, 400, 0, 4000, 200), {}, 1, 100, 0, "missing road/start/checkpoints"},
        {"a start far above the road", strip(0, 400, 0, 4000, 200), gates, 1, 100, 800,
         "START has no nearby usable road (or allocation failed)"},
        {"a gate beyond the road", strip(0, 400, 0, 1500, 100), gates, 1, 100, 0,
         "gate 2 has no road on both sides; check direction/floor"},
        {"a gap before the second gate", joined(strip(0, 400, 0, 1500, 100), strip(0, 400, 1600, 4000, 100)), gates, 1,
         100, 0, "disconnected ROAD from previous gate to gate 2 (road nodes 20 -> 37); no jump link inferred"},
        {"a gap before the first gate", joined(strip(0, 400, 0, 500, 100), strip(0, 400, 600, 4000, 100)), gates, 1,
         100, 0, "disconnected ROAD from START to gate 1 (road nodes 1 -> 17); no jump link inferred"},
        {"a wall across the road", joined(strip(0, 400, 0, 4000, 200), wall(-50, 1500, 450, 1500)), gates, 1, 100, 0,
         "gate 2 corridor rejected: direction/barrier/crossing or 4096-point budget"},
        {"laps on a road with no way back", strip(0, 400, 0, 4000, 200), gates, 3, 100, 0,
         "multi-lap road has no connected return from FINISH to START"},
    };
    for (const auto& c : cases) {
        glb_track* t = track(c.tris, c.gates, c.laps);
        t->path = (float(*)[3])std::calloc(2, sizeof(float[3]));
        t->path[1][1] = 9;
        t->path_count = 2;
        const float start[3] = {200, c.start_y, c.start_z}, forward[3] = {0, 1, 0};
        EXPECT_EQ(track_navigation_generate(t, start, forward, message, sizeof message), 0) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
        EXPECT_EQ(t->path_count, 2u) << c.what;
        EXPECT_EQ(t->path[1][1], 9) << c.what;
    }
    glb_track* t = track(strip(0, 400, 0, 4000, 200), gates);
    const float start[3] = {200, 100, 0};
    EXPECT_EQ(track_navigation_generate(t, start, nullptr, message, sizeof message), 0);
    EXPECT_STREQ(message, "missing road/start/checkpoints");
    EXPECT_EQ(track_navigation_generate(t, start, start, nullptr, 10), 0);
    EXPECT_EQ(t->path_count, 0u);
}

namespace {

// A square ring road written as a GLB file: outer [0, 3000]^2, inner hole [600, 2400]^2, in
// squares of 300; checkpoints on the right, top and
// left sides, the finish on the bottom side at the start, three laps.
glb_writer ring_road(void) {
    glb_writer w;
    std::vector<float> road;
    const float s = 400;
    for (int i = 0; i < 10; i++)
        for (int j = 0; j < 10; j++) {
            if (i >= 2 && i < 8 && j >= 2 && j < 8) continue;
            const std::vector<float> f = glb_floor(300.0f * i, 300.0f * j, 300.0f * (i + 1), 300.0f * (j + 1), 0, s);
            road.insert(road.end(), f.begin(), f.end());
        }
    const int m = w.mesh(w.soup(road));
    w.root(w.node({{"mesh", m}, {"name", "road"}}));
    auto gltf = [s](float x, float y, float z) {
        const float t[3] = {x, y, z};
        float g[3];
        glb_from_track(t, s, g);
        return nlohmann::json{g[0], g[1], g[2]};
    };
    auto gate = [&](float x, float y, float fx, float fy) {
        return nlohmann::json{{"position", gltf(x, y, 0)},
                              {"forward", {fx, 0, -fy}},
                              {"up", {0, 1, 0}},
                              {"width", 600 / s},
                              {"height", 200 / s}};
    };
    nlohmann::json checkpoints = nlohmann::json::array();
    checkpoints.push_back(gate(2700, 1500, 0, 1));
    checkpoints.push_back(gate(1500, 2700, -1, 0));
    checkpoints.push_back(gate(300, 1500, 0, -1));
    for (int i = 0; i < 3; i++) checkpoints[i]["order"] = i + 1;
    w.track() = {{"start", gltf(1500, 300, 0)},
                 {"forward", {1, 0, 0}},
                 {"unitScale", s},
                 {"laps", 3},
                 {"finishGate", gate(1500, 300, 1, 0)},
                 {"checkpoints", checkpoints}};
    return w;
}

struct RoadGraphFile : TrackFolder {
    char message[MESSAGE];
};

} // namespace

// The written ring: a closed path once round from just past the finish line back to it,
// through every gate in order (three laps of it finish the race), every point and every
// segment's middle on the road.
TEST_F(RoadGraphFile, GeneratesClosedLapsOnAWrittenRing) {
    const load_result r = load(ring_road());
    ASSERT_EQ(r.ok, 1) << r.log;
    glb_track* t = r.track;
    ASSERT_EQ(t->gate_count, 4u);
    ASSERT_EQ(t->laps, 3u);
    ASSERT_EQ(track_navigation_generate(t, t->start, t->forward, message, sizeof message), 1) << message;
    const std::string m = message;
    EXPECT_EQ(m.rfind("road graph 128 faces, ", 0), 0u) << m;
    EXPECT_NE(m.find(" points, 4 gates, closed laps"), std::string::npos) << m;
    EXPECT_EQ(m, "road graph 128 faces, " + std::to_string(t->path_count) + " points, 4 gates, closed laps");
    ASSERT_GE(t->path_count, 5u);
    ASSERT_LE(t->path_count, TRACK_NAVIGATION_POINTS_MAX);
    // It starts on the far side of the finish line and comes back there.
    EXPECT_GT(t->path[0][0], 1500);
    EXPECT_LT(t->path[0][0], 1600);
    EXPECT_LT(dist(t->path[0], t->path[t->path_count - 1]), 0.5f);
    for (uint32_t i = 0; i < t->path_count; i++) {
        EXPECT_TRUE(on_road(t, t->path[i])) << i;
        if (i + 1 < t->path_count) {
            const float mid[3] = {(t->path[i][0] + t->path[i + 1][0]) / 2, (t->path[i][1] + t->path[i + 1][1]) / 2,
                                  (t->path[i][2] + t->path[i + 1][2]) / 2};
            EXPECT_TRUE(on_road(t, mid)) << i;
        }
    }
    track_route_progress progress{};
    track_route_step(t, &progress, t->path[0], 1);
    uint32_t passed = 0;
    for (int lap = 0; lap < 3; lap++)
        for (uint32_t i = 1; i < t->path_count; i++) passed += track_route_step(t, &progress, t->path[i], 1);
    EXPECT_EQ(passed, 12u);
    EXPECT_EQ(progress.laps, 3u);
    EXPECT_EQ(progress.finished, 1);
}

// ---------------------------------------------------------------------------
// Plan

// A car on a road that reaches through its gate gets the corridor (2); over a gap it gets
// the furthest supported road toward the gate (1); at the gap's edge nothing (0). The
// refusals before any search.
TEST_F(RoadGraph, PlanThroughTheGateToTheFrontierOrNothing) {
    const std::vector<made_triangle> road = strip(0, 400, 0, 4000, 200);
    const std::vector<made_triangle> gap = joined(strip(0, 400, 0, 2000, 200), strip(0, 400, 2400, 4000, 200));
    struct {
        const char* what;
        const std::vector<made_triangle>* tris;
        float car_y;
        int result;
        const char* message;
    } cases[] = {
        {"a connected road", &road, 100, 2, "gate 1: connected ROAD corridor"},
        {"a gap before the gate", &gap, 100, 1, "gate 1: supported ROAD frontier; connection/jump still missing"},
        {"at the gap's edge", &gap, 1950, 0, "gate 1: no forward supported continuation"},
    };
    const glb_gate g = gate_at(200, 3000, 0, 1);
    const float forward[3] = {0, 1, 0}, up[3] = {0, 0, 1};
    std::vector<float> room(3 * TRACK_NAVIGATION_POINTS_MAX);
    auto* pts = (float(*)[3])room.data();
    for (const auto& c : cases) {
        track_navigation* n = open(track(*c.tris, {g}));
        ASSERT_NE(n, nullptr) << c.what;
        const float car[3] = {200, c.car_y, 0};
        uint32_t count = 99;
        EXPECT_EQ(track_navigation_plan(n, car, forward, up, 0, pts, &count, message, sizeof message), c.result)
            << c.what;
        EXPECT_STREQ(message, c.message) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(count, 0u) << c.what;
            continue;
        }
        ASSERT_GE(count, 2u) << c.what;
        EXPECT_FLOAT_EQ(pts[0][1], c.car_y) << c.what;
        float fraction;
        bool through = false;
        for (uint32_t i = 0; i + 1 < count; i++) through |= track_gate_cross(&g, pts[i], pts[i + 1], 1, &fraction) == 1;
        EXPECT_EQ(through, c.result == 2) << c.what;
        if (c.result == 1) {
            // Toward the gate on the first strip, more than 150 nearer than the car.
            EXPECT_LT(pts[count - 1][1], 2000.5f) << c.what;
            EXPECT_LT(dist(pts[count - 1], g.position), 3000 - 100 - 150) << c.what;
        }
    }
    track_navigation* n = open(track(road, {g}));
    ASSERT_NE(n, nullptr);
    const float car[3] = {200, 100, 0}, high[3] = {200, 100, 800};
    uint32_t count = 7;
    EXPECT_EQ(track_navigation_plan(n, car, forward, up, 1, pts, &count, message, sizeof message), 0);
    EXPECT_STREQ(message, "invalid local request");
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(track_navigation_plan(n, car, forward, up, 0, nullptr, &count, message, sizeof message), 0);
    EXPECT_STREQ(message, "invalid local request");
    EXPECT_EQ(track_navigation_plan(nullptr, car, forward, up, 0, pts, &count, message, sizeof message), 0);
    EXPECT_STREQ(message, "invalid local request");
    EXPECT_EQ(track_navigation_plan(n, high, forward, up, 0, pts, &count, message, sizeof message), 0);
    EXPECT_STREQ(message, "car has no nearby road support");
    EXPECT_EQ(track_navigation_plan(n, car, forward, up, 0, pts, nullptr, message, sizeof message), 0);
}

// The gate anchors: behind and ahead of its plane, inside its window only.
TEST_F(RoadGraph, AnchorsKeepToTheGateSideAndWindow) {
    track_navigation* n = open(track(grid(0, 2000, 0, 2000, 100), {gate_at(1000, 1000, 0, 1)}));
    ASSERT_NE(n, nullptr);
    glb_gate g = gate_at(1000, 1000, 0, 1, 400, 200);
    const float up[3] = {0, 0, 1};
    struct {
        const char* what;
        float p[3];
        int side;
        float x, y; // of the anchor point
    } cases[] = {
        {"behind", {1000, 980, 0}, -1, 1000, 980},
        {"ahead", {1000, 1020, 0}, +1, 1000, 1020},
        {"either side", {1000, 1020, 0}, 0, 1000, 1020},
        {"beside the window", {1300, 980, 0}, -1, 1200, 980},
        {"far beside and above", {1500, 980, 30}, -1, 1200, 980},
    };
    for (const auto& c : cases) {
        track_navigation_anchor a;
        ASSERT_EQ(anchor(n, c.p, up, &g, c.side, 500, &a), 1) << c.what;
        EXPECT_NEAR(a.point[0], c.x, 1e-3) << c.what;
        EXPECT_NEAR(a.point[1], c.y, 1e-3) << c.what;
        EXPECT_EQ(a.point[2], 0) << c.what;
    }
    // Asked ahead from behind: a face whose nearest point lies on the plane does not count,
    // so the anchor lies clearly ahead of it.
    track_navigation_anchor a;
    const float p[3] = {1000, 980, 0};
    ASSERT_EQ(anchor(n, p, up, &g, +1, 500, &a), 1);
    EXPECT_GT(a.point[1], 1000.05f);
    EXPECT_LE(std::fabs(a.point[0] - 1000), 200);
    // Nothing within reach, nothing on a face leaning from up, and a road below the
    // window's bottom less 5 is not in it.
    const float far[3] = {1000, 980, 600};
    EXPECT_EQ(anchor(n, far, up, &g, -1, 500, &a), 0);
    EXPECT_EQ(a.node, TRACK_NAVIGATION_NONE);
    const float sideways[3] = {1, 0, 0};
    EXPECT_EQ(anchor(n, p, sideways, nullptr, 0, 500, &a), 0);
    g.bottom = 10;
    EXPECT_EQ(anchor(n, p, up, &g, -1, 500, &a), 0);
    g.bottom = 5;
    EXPECT_EQ(anchor(n, p, up, &g, -1, 500, &a), 1);
}

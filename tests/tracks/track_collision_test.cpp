// The spatial tree and the three queries: node counts at and above one leaf, the build's
// order, ties resolved by triangle index whatever the tree order, hits at the maximum
// distance, parallel and back-face rays, resting, penetrating and moving spheres, edge and
// corner contacts, filters and collision word 0, malformed trees; and the view selection.
#include <cmath>
#include <functional>

#include "tests/tracks/made_tracks.h"

namespace {

uint64_t nodes_by_definition(uint64_t n) {
    return n <= 32 ? 1 : 1 + nodes_by_definition(n / 2) + nodes_by_definition(n - n / 2);
}

// A floor of two triangles over [-100, 100]^2 at height 0.
std::vector<made_triangle> floor_tris(uint32_t collision = GLB_COLLISION_ROAD) {
    return square(-100, -100, 100, 100, 0, collision);
}

struct held_track {
    glb_track* t;
    explicit held_track(const std::vector<made_triangle>& list) : t(make_track(list)) {}
    ~held_track() { drop_track(t); }
    held_track(const held_track&) = delete;
    held_track& operator=(const held_track&) = delete;
    glb_track* operator->() const { return t; }
};

// Two leaves in a chosen order over triangles 0 and 1: the walk meets order[0] first.
void two_leaves(glb_track* t, uint32_t first, uint32_t second) {
    t->triangle_order[0] = first;
    t->triangle_order[1] = second;
    t->tree_nodes = (glb_tree_node*)std::realloc(t->tree_nodes, 3 * sizeof(glb_tree_node));
    t->tree_node_count = 3;
    const float lo[3] = {-1000, -1000, -1000}, hi[3] = {1000, 1000, 1000};
    glb_tree_node* n = t->tree_nodes;
    n[0] = {0, 2, 3, {lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}};
    n[1] = {0, 1, 2, {lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}};
    n[2] = {1, 1, 3, {lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}};
}

int ray(const glb_track* t, std::array<float, 3> o, std::array<float, 3> d, float max, track_hit* hit,
        track_triangle_filter filter = nullptr, void* user = nullptr) {
    return track_collision_raycast(t, o.data(), d.data(), max, filter, user, hit);
}
int sphere(const glb_track* t, std::array<float, 3> from, std::array<float, 3> to, float r, track_hit* hit,
           track_triangle_filter filter = nullptr, void* user = nullptr) {
    return track_collision_sweep_sphere(t, from.data(), to.data(), r, filter, user, hit);
}

} // namespace

TEST(TrackTree, NodeCounts) {
    struct {
        uint64_t n, nodes;
    } cases[] = {{0, 1}, {1, 1}, {32, 1}, {33, 3}, {64, 3}, {65, 5}, {100, 7}, {129, 9}};
    for (const auto& c : cases) EXPECT_EQ(spatial_nodes(c.n), c.nodes) << c.n;
    for (uint64_t n = 1; n < 3000; n++) ASSERT_EQ(spatial_nodes(n), nodes_by_definition(n)) << n;
    for (uint64_t n : {1000000ull, 4294967264ull, 4294967295ull})
        EXPECT_EQ(spatial_nodes(n), nodes_by_definition(n)) << n;
}

// 33 triangles: a root and leaves of 16 and 17, split on the axis of the largest extent,
// each leaf's run in key order with ties by index; 32 give one leaf.
TEST(TrackTree, BuildSplitsOnTheLongestAxisInKeyOrder) {
    std::vector<made_triangle> list;
    for (int i = 0; i < 33; i++) {
        // Along y, in falling order, with triangles 10 and 11 at one place.
        const float y = i == 11 ? 10.0f * (40 - 10) : 10.0f * (40 - i);
        list.push_back({{0, y, 0, 1, y, 0, 0, y + 1, 0}});
    }
    held_track t(list);
    ASSERT_EQ(t->tree_node_count, 3u);
    const glb_tree_node* n = t->tree_nodes;
    EXPECT_EQ(n[0].count, 33u);
    EXPECT_EQ(n[0].next, 3u);
    EXPECT_EQ(n[1].first, 0u);
    EXPECT_EQ(n[1].count, 16u);
    EXPECT_EQ(n[1].next, 2u);
    EXPECT_EQ(n[2].first, 16u);
    EXPECT_EQ(n[2].count, 17u);
    EXPECT_EQ(n[2].next, 3u);
    // The smallest keys first: triangle 32 (lowest y) ... and 10 before 11 at equal keys.
    EXPECT_EQ(t->triangle_order[0], 32u);
    EXPECT_EQ(t->triangle_order[15], 17u);
    std::vector<uint32_t> tail(t->triangle_order + 16, t->triangle_order + 33);
    const std::vector<uint32_t> want = {16, 15, 14, 13, 12, 10, 11, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    EXPECT_EQ(tail, want);
    EXPECT_FLOAT_EQ(n[1].min[1], 80);
    EXPECT_FLOAT_EQ(n[2].max[1], 401);

    held_track one(std::vector<made_triangle>(list.begin(), list.begin() + 32));
    EXPECT_EQ(one->tree_node_count, 1u);
    EXPECT_EQ(one->tree_nodes[0].next, 1u);
}

// Equal distances: the lower triangle index, whatever order the tree meets them in.
TEST(TrackQueries, EqualDistancesGoToTheLowerIndex) {
    for (int reversed = 0; reversed < 2; reversed++) {
        std::vector<made_triangle> two = {{{-10, -10, 0, 10, -10, 0, 0, 10, 0}}, {{-10, -10, 0, 10, -10, 0, 0, 10, 0}}};
        held_track t(two);
        two_leaves(t.t, reversed ? 1 : 0, reversed ? 0 : 1);
        track_hit hit;
        ASSERT_EQ(ray(t.t, {0, 0, 5}, {0, 0, -1}, 100, &hit), 1);
        EXPECT_EQ(hit.triangle, 0u) << reversed;
        EXPECT_EQ(hit.node, 100u);
        EXPECT_EQ(hit.material, 200);
        ASSERT_EQ(sphere(t.t, {0, 0, 5}, {0, 0, -5}, 1, &hit), 1);
        EXPECT_EQ(hit.triangle, 0u) << reversed;
        ASSERT_EQ(sphere(t.t, {0, 0, 0.5f}, {0, 0, 0.5f}, 1, &hit), 1); // penetrating at time 0
        EXPECT_EQ(hit.triangle, 0u) << reversed;
    }
    // A deeper penetration wins a tie of time 0 over a lower index.
    std::vector<made_triangle> two = {{{-10, -10, 0, 10, -10, 0, 0, 10, 0}}, {{-10, -10, 0.5f, 10, -10, 0.5f, 0, 10, 0.5f}}};
    held_track t(two);
    track_hit hit;
    ASSERT_EQ(sphere(t.t, {0, 0, 0.8f}, {0, 0, 0.8f}, 1, &hit), 1);
    EXPECT_EQ(hit.triangle, 1u);
    EXPECT_NEAR(hit.depth, 0.7, 1e-6);
}

TEST(TrackQueries, RayDistancesAndNormals) {
    held_track t(floor_tris());
    track_hit hit;
    struct {
        const char* what;
        std::array<float, 3> origin, direction;
        float max;
        int hit;
        float distance, normal_z;
    } cases[] = {
        {"down", {1, 2, 10}, {0, 0, -1}, 100, 1, 10, 1},
        {"a long direction", {1, 2, 10}, {0, 0, -5}, 100, 1, 10, 1},
        {"at the maximum distance", {1, 2, 10}, {0, 0, -1}, 10, 1, 10, 1},
        {"past the maximum distance", {1, 2, 10}, {0, 0, -1}, 9.999f, 0, 0, 0},
        {"maximum 0 from the surface", {1, 2, 0}, {0, 0, -1}, 0, 1, 0, 1},
        {"maximum 0 above it", {1, 2, 0.01f}, {0, 0, -1}, 0, 0, 0, 0},
        {"from behind: the normal faces the origin", {1, 2, -10}, {0, 0, 1}, 100, 1, 10, -1},
        {"parallel in the plane", {-200, 0, 0}, {1, 0, 0}, 1000, 0, 0, 0},
        {"parallel above", {-200, 0, 1}, {1, 0, 0}, 1000, 0, 0, 0},
        {"away", {1, 2, 10}, {0, 0, 1}, 100, 0, 0, 0},
        {"beside", {150, 0, 10}, {0, 0, -1}, 100, 0, 0, 0},
        {"a slanted ray", {-10, 0, 10}, {1, 0, -1}, 100, 1, (float)std::sqrt(200.0), 1},
    };
    for (const auto& c : cases) {
        std::memset(&hit, 0x5A, sizeof hit);
        EXPECT_EQ(ray(t.t, c.origin, c.direction, c.max, &hit), c.hit) << c.what;
        if (!c.hit) {
            EXPECT_TRUE(all_zero(&hit, sizeof hit)) << c.what;
            continue;
        }
        EXPECT_NEAR(hit.distance, c.distance, 1e-4) << c.what;
        EXPECT_FLOAT_EQ(hit.normal[2], c.normal_z) << c.what;
        EXPECT_NEAR(hit.point[2], 0, 1e-5) << c.what;
        EXPECT_NEAR(hit.weights[0] + hit.weights[1] + hit.weights[2], 1, 1e-6) << c.what;
    }
    // The point and weights of a hit.
    ASSERT_EQ(ray(t.t, {50, -50, 3}, {0, 0, -1}, 10, &hit), 1);
    EXPECT_EQ(hit.triangle, 0u);
    EXPECT_FLOAT_EQ(hit.point[0], 50);
    EXPECT_FLOAT_EQ(hit.point[1], -50);
    EXPECT_NEAR(hit.weights[0], 0.25, 1e-6); // corners (-100,-100), (100,-100), (100,100)
    EXPECT_NEAR(hit.weights[1], 0.5, 1e-6);
    EXPECT_NEAR(hit.weights[2], 0.25, 1e-6);
}

// Invalid arguments give 0 with the hit cleared; without a hit record nothing is written.
TEST(TrackQueries, InvalidArguments) {
    held_track t(floor_tris());
    track_hit hit;
    const float o[3] = {0, 0, 10}, d[3] = {0, 0, -1}, tiny[3] = {0, 0, 1e-16f}, bad[3] = {0, NAN, 10};
    struct {
        const char* what;
        std::function<int(track_hit*)> call;
    } cases[] = {
        {"a tiny direction", [&](track_hit* h) { return track_collision_raycast(t.t, o, tiny, 100, nullptr, nullptr, h); }},
        {"a NaN origin", [&](track_hit* h) { return track_collision_raycast(t.t, bad, d, 100, nullptr, nullptr, h); }},
        {"a negative maximum", [&](track_hit* h) { return track_collision_raycast(t.t, o, d, -1, nullptr, nullptr, h); }},
        {"a NaN maximum", [&](track_hit* h) { return track_collision_raycast(t.t, o, d, NAN, nullptr, nullptr, h); }},
        {"no track", [&](track_hit* h) { return track_collision_raycast(nullptr, o, d, 100, nullptr, nullptr, h); }},
        {"radius 0", [&](track_hit* h) { return track_collision_sweep_sphere(t.t, o, o, 0, nullptr, nullptr, h); }},
        {"radius NaN", [&](track_hit* h) { return track_collision_sweep_sphere(t.t, o, o, NAN, nullptr, nullptr, h); }},
        {"radius infinite",
         [&](track_hit* h) { return track_collision_sweep_sphere(t.t, o, o, INFINITY, nullptr, nullptr, h); }},
        {"a NaN end", [&](track_hit* h) { return track_collision_sweep_sphere(t.t, o, bad, 1, nullptr, nullptr, h); }},
        {"a segment too long for a float",
         [&](track_hit* h) {
             const float a[3] = {-3e38f, 0, 0}, b[3] = {3e38f, 0, 0};
             return track_collision_segment(t.t, a, b, h);
         }},
    };
    for (const auto& c : cases) {
        std::memset(&hit, 0x5A, sizeof hit);
        EXPECT_EQ(c.call(&hit), 0) << c.what;
        EXPECT_TRUE(all_zero(&hit, sizeof hit)) << c.what;
    }
    EXPECT_EQ(track_collision_raycast(t.t, o, d, 100, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(track_collision_sweep_sphere(t.t, o, o, 20, nullptr, nullptr, nullptr), 0);
    // An empty tree answers nothing.
    glb_track empty;
    std::memset(&empty, 0, sizeof empty);
    EXPECT_EQ(track_collision_raycast(&empty, o, d, 100, nullptr, nullptr, &hit), 0);
}

TEST(TrackQueries, Segment) {
    held_track t(floor_tris());
    track_hit hit;
    const float a[3] = {0, 0, 5}, b[3] = {0, 0, -5}, c[3] = {0, 0, 1}, same[3] = {0, 0, 5};
    ASSERT_EQ(track_collision_segment(t.t, a, b, &hit), 1);
    EXPECT_FLOAT_EQ(hit.distance, 5);
    EXPECT_EQ(track_collision_segment(t.t, a, c, &hit), 0); // ends before the floor
    EXPECT_EQ(track_collision_segment(t.t, a, same, &hit), 0);
}

// Triangles with collision word 0 are invisible to every query, filter or not; a filter is
// asked only for the others.
TEST(TrackQueries, FiltersAndCollisionWordZero) {
    std::vector<made_triangle> list = floor_tris(GLB_COLLISION_BARRIER);
    auto upper = square(-100, -100, 100, 100, 5, GLB_COLLISION_NONE);
    list.insert(list.end(), upper.begin(), upper.end());
    held_track t(list);
    struct counter {
        int asked = 0;
        uint32_t want = 0;
    } count;
    auto filter = [](const glb_triangle* tri, void* user) {
        auto* c = (counter*)user;
        c->asked++;
        return (tri->collision & c->want) != 0 ? 1 : 0;
    };
    track_hit hit;
    // The upper floor (word 0) never answers; the barrier floor below does.
    ASSERT_EQ(ray(t.t, {0, 0, 10}, {0, 0, -1}, 100, &hit), 1);
    EXPECT_FLOAT_EQ(hit.distance, 10);
    count.want = GLB_COLLISION_ROAD;
    EXPECT_EQ(ray(t.t, {0, 0, 10}, {0, 0, -1}, 100, &hit, filter, &count), 0);
    EXPECT_GT(count.asked, 0);
    EXPECT_LE(count.asked, 2); // only the two barrier triangles were asked
    count = {0, GLB_COLLISION_BARRIER};
    EXPECT_EQ(ray(t.t, {0, 0, 10}, {0, 0, -1}, 100, &hit, filter, &count), 1);
    EXPECT_EQ(sphere(t.t, {0, 0, 5}, {0, 0, 5}, 2, &hit), 0); // inside the upper floor: nothing
    count = {0, GLB_COLLISION_ROAD};
    EXPECT_EQ(sphere(t.t, {0, 0, 0.5f}, {0, 0, 0.5f}, 2, &hit, filter, &count), 0);
    EXPECT_EQ(sphere(t.t, {0, 0, 0.5f}, {0, 0, 0.5f}, 2, &hit), 1);
    // A word cleared after the build hides its triangle too.
    t->triangles[0].collision = 0;
    t->triangles[1].collision = 0;
    EXPECT_EQ(ray(t.t, {0, 0, 10}, {0, 0, -1}, 100, &hit), 0);
    EXPECT_EQ(sphere(t.t, {0, 0, 0.5f}, {0, 0, 0.5f}, 2, &hit), 0);
}

// Resting, penetrating and moving spheres on a large floor.
TEST(TrackQueries, SphereAgainstAFloor) {
    held_track t(square(-1000, -1000, 1000, 1000, 0));
    struct {
        const char* what;
        std::array<float, 3> from, to;
        float r;
        int hit;
        float distance, depth, point_z;
    } cases[] = {
        {"resting, still", {0, 0, 2}, {0, 0, 2}, 2, 0, 0, 0, 0},
        {"resting, rolling along", {0, 0, 2}, {10, 0, 2}, 2, 0, 0, 0, 0},
        {"1 inside, still", {0, 0, 1}, {0, 0, 1}, 2, 1, 0, 1, 0},
        {"1 inside, moving away", {0, 0, 1}, {0, 0, 5}, 2, 0, 0, 0, 0},
        {"1 inside, moving in", {0, 0, 1}, {0, 0, 0}, 2, 1, 0, 1, 0},
        {"resting, pressing in", {0, 0, 2}, {0, 0, 1.5f}, 2, 1, 0, 0, 0},
        {"2e-5 inside", {0, 0, 2 - 2e-5f}, {0, 0, 2 - 2e-5f}, 2, 1, 0, 2e-5f, 0},
        {"5e-6 inside", {0, 0, 2 - 5e-6f}, {0, 0, 2 - 5e-6f}, 2, 0, 0, 0, 0},
        {"falling onto it", {3, 4, 10}, {3, 4, -10}, 2, 1, 8, 0, 0},
        {"falling short", {3, 4, 10}, {3, 4, 2.5f}, 2, 0, 0, 0, 0},
        {"from below", {3, 4, -10}, {3, 4, 10}, 2, 1, 8, 0, 0},
    };
    for (const auto& c : cases) {
        track_hit hit;
        EXPECT_EQ(sphere(t.t, c.from, c.to, c.r, &hit), c.hit) << c.what;
        if (!c.hit) continue;
        EXPECT_NEAR(hit.distance, c.distance, 1e-4) << c.what;
        EXPECT_NEAR(hit.depth, c.depth, 1e-6) << c.what;
        EXPECT_NEAR(hit.point[2], c.point_z, 1e-5) << c.what;
        const float towards = c.from[2] >= 0 ? 1.0f : -1.0f;
        EXPECT_NEAR(hit.normal[2], towards, 1e-6) << c.what; // from the contact to the centre
    }
    track_hit hit;
    ASSERT_EQ(sphere(t.t, {3, 4, 10}, {3, 4, -10}, 2, &hit), 1);
    EXPECT_FLOAT_EQ(hit.point[0], 3);
    EXPECT_FLOAT_EQ(hit.point[1], 4);
}

// The first contact with an edge gives the edge point, weights on the edge's corners and a
// normal from the point to the centre; the same for a corner.
TEST(TrackQueries, SphereEdgeAndCornerContacts) {
    // Corners A (0,-10,0), B (0,10,0), C (-10,0,0): the edge A-B lies along x = 0.
    held_track t(std::vector<made_triangle>{made_triangle{{0, -10, 0, 0, 10, 0, -10, 0, 0}}});
    track_hit hit;
    // Sliding towards the edge 1 above the plane: contact when the centre is 2 from it.
    ASSERT_EQ(sphere(t.t, {5, 0, 1}, {-5, 0, 1}, 2, &hit), 1);
    const double s3 = std::sqrt(3.0);
    EXPECT_NEAR(hit.distance, 5 - s3, 1e-5);
    EXPECT_NEAR(hit.point[0], 0, 1e-6);
    EXPECT_NEAR(hit.point[1], 0, 1e-6);
    EXPECT_NEAR(hit.weights[0], 0.5, 1e-6);
    EXPECT_NEAR(hit.weights[1], 0.5, 1e-6);
    EXPECT_NEAR(hit.weights[2], 0, 1e-6);
    EXPECT_NEAR(hit.normal[0], s3 / 2, 1e-6);
    EXPECT_NEAR(hit.normal[2], 0.5, 1e-6);
    EXPECT_EQ(hit.depth, 0);
    // Passing beside corner B: its edges' nearest points lie outside them, so B is the contact.
    ASSERT_EQ(sphere(t.t, {10, 12, 0}, {-10, 12, 0}, 3, &hit), 1);
    const double s5 = std::sqrt(5.0);
    EXPECT_NEAR(hit.distance, 10 - s5, 1e-5);
    EXPECT_NEAR(hit.point[1], 10, 1e-6);
    EXPECT_NEAR(hit.weights[1], 1, 1e-6);
    EXPECT_NEAR(hit.weights[0] + hit.weights[2], 0, 1e-6);
    EXPECT_NEAR(hit.normal[0], s5 / 3, 1e-6);
    EXPECT_NEAR(hit.normal[1], 2.0 / 3, 1e-6);
    // Passing further away misses.
    EXPECT_EQ(sphere(t.t, {10, 14, 0}, {-10, 14, 0}, 3, &hit), 0);
}

// A malformed tree or triangle order ends a query with 0, even after a hit.
TEST(TrackQueries, MalformedTreeEndsTheQuery) {
    std::vector<made_triangle> two = {{{-10, -10, 0, 10, -10, 0, 0, 10, 0}}, {{-10, -10, 0, 10, -10, 0, 0, 10, 0}}};
    held_track t(two);
    two_leaves(t.t, 0, 7); // the second leaf names a triangle that does not exist
    track_hit hit;
    EXPECT_EQ(ray(t.t, {0, 0, 5}, {0, 0, -1}, 100, &hit), 0);
    EXPECT_TRUE(all_zero(&hit, sizeof hit));
    EXPECT_EQ(sphere(t.t, {0, 0, 5}, {0, 0, -5}, 1, &hit), 0);
    two_leaves(t.t, 0, 1);
    t->tree_nodes[2].next = 2; // a node whose skip does not move on
    EXPECT_EQ(ray(t.t, {0, 0, 5}, {0, 0, -1}, 100, &hit), 0);
    two_leaves(t.t, 0, 1);
    t->tree_nodes[2].count = 5; // a run past the triangles
    EXPECT_EQ(sphere(t.t, {0, 0, 5}, {0, 0, -5}, 1, &hit), 0);
    two_leaves(t.t, 0, 1);
    EXPECT_EQ(ray(t.t, {0, 0, 5}, {0, 0, -1}, 100, &hit), 1);
}

// The view selection marks the triangles of the nodes the rectangle sees.
TEST(TrackCells, SelectionMarksWhatTheViewSees) {
    std::vector<made_triangle> list;
    for (int i = 0; i < 64; i++) {
        const float x = (float)(i * 10 - 320);
        list.push_back({{x, 0, 0, x + 5, 0, 0, x, 5, 0}});
    }
    held_track t(list);
    ASSERT_EQ(t->tree_node_count, 3u);
    // Looking down from 100 above: camera x = world x, camera y = world y, depth 100 - z.
    track_cells_view v = {{1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 0, 100}, 1, 1, 0, 0};
    track_cells_result r;
    // Everything inside: the root is accepted whole.
    track_cells_select(&r, t.t, &v, -10, -10, 10, 10, 1000);
    EXPECT_EQ(r.visited, 1u);
    EXPECT_EQ(r.accepted, 1u);
    EXPECT_EQ(r.marked, 64u);
    EXPECT_EQ(t->selection_bytes[5], 2);
    EXPECT_EQ(t->selection_bits[1], 0xFFFFFFFFu);
    // Only x >= 0 (screen x >= 0): the left leaf is out, the right leaf partly in.
    const track_cells_result half = track_cells_select(&r, t.t, &v, 0.01f, -10, 10, 10, 1000);
    EXPECT_EQ(half.visited, 3u);
    EXPECT_EQ(half.accepted, 1u);
    EXPECT_EQ(half.marked, 32u);
    EXPECT_EQ(t->selection_bits[0], 0u);
    EXPECT_EQ(t->selection_bytes[40], 1);
    // Beyond the far plane, or an invalid view: nothing.
    track_cells_select(&r, t.t, &v, -10, -10, 10, 10, 50);
    EXPECT_EQ(r.accepted, 0u);
    v.focal = 0;
    track_cells_select(&r, t.t, &v, -10, -10, 10, 10, 1000);
    EXPECT_EQ(r.visited, 0u);
}

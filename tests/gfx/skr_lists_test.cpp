// Command lists: appending and its limit, mesh commands with their placeholders and mesh
// references, resets, and route() against a slow model of the order of use.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "runtime/gfx/skr/capture.h"

namespace {

int index_of(const skr_command_list* l) { return (int)(l - skr_lists); }

std::vector<int> order(void) {
    return {index_of(skr_order[0]), index_of(skr_order[1]), index_of(skr_order[2]),
            index_of(skr_order[3])};
}

skr_triangle tri_at(float x) {
    skr_triangle t = {};
    for (skr_vertex& v : t.v) v.x = x;
    return t;
}

skr_key key_of(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t cls = 0) {
    return {(int16_t)x0, (int16_t)y0, (int16_t)x1, (int16_t)y1, cls, 0};
}

// A draw: route, then one triangle into the current list.
void draw(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int clearing = 0) {
    skr_route(x0, y0, x1, y1, clearing);
    skr_push(tri_at((float)x0), key_of(x0, y0, x1, y1));
}

std::map<int32_t, int> retained, released;
void fake_retain(int32_t id) { retained[id]++; }
void fake_release(int32_t id) { released[id]++; }

class SkrLists : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("SK_PRECISE_3D");
        skr_mesh_refs_set_defaults();
        skr_capture_reset();
        retained.clear();
        released.clear();
    }
    void TearDown() override {
        unsetenv("SK_PRECISE_3D");
        skr_capture_reset();
        skr_mesh_refs_set_defaults();
    }
};

TEST_F(SkrLists, FirstDrawLandsInEntryZeroWithItsAreaAsHome) {
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 2, 3}));
    draw(10, 20, 329, 259);
    const skr_command_list& l = skr_lists[0];
    EXPECT_EQ(skr_current(), &skr_lists[0]);
    EXPECT_EQ(l.home_valid, 1);
    EXPECT_EQ(l.home_x0, 10);
    EXPECT_EQ(l.home_y0, 20);
    EXPECT_EQ(l.home_x1, 329);
    EXPECT_EQ(l.home_y1, 259);
    EXPECT_EQ(l.count, 1);
    EXPECT_EQ(l.generation, 1u);
    EXPECT_EQ(l.change, 2u); // the reset and the triangle
    EXPECT_EQ(l.capacity, SKR_LIST_FIRST_CAPACITY);
    EXPECT_EQ(l.keys[0].x1, 329);
}

TEST_F(SkrLists, FourDisjointAreasUseAllListsAndAFifthTakesTheLeastRecent) {
    // Each new area takes Q, the least recently used list: 0 (no home yet), then 3, 2, 1.
    draw(0, 0, 99, 99);     // list 0: order 0 1 2 3
    draw(200, 0, 299, 99);  // list 3: order 3 0 1 2
    draw(400, 0, 499, 99);  // list 2: order 2 3 0 1
    draw(600, 0, 699, 99);  // list 1: order 1 2 3 0
    EXPECT_EQ(order(), (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(skr_lists[3].home_x0, 200);
    EXPECT_EQ(skr_lists[1].home_x0, 600);
    draw(800, 0, 899, 99); // takes list 0 again
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(skr_lists[0].home_x0, 800);
    EXPECT_EQ(skr_lists[0].count, 1);
    // A draw overlapping a list that is not current also takes the least recent list
    // (list 3): only the current list and the frame target are looked at.
    draw(200, 0, 220, 20);
    EXPECT_EQ(order(), (std::vector<int>{3, 0, 1, 2}));
    EXPECT_EQ(skr_lists[3].home_x1, 220);
    EXPECT_EQ(skr_lists[3].generation, 6u);
}

TEST_F(SkrLists, TheFrameTargetIsNeverTakenForANewArea) {
    draw(0, 0, 99, 99);     // list 0
    draw(200, 0, 299, 99);  // list 3
    draw(400, 0, 499, 99);  // list 2
    draw(600, 0, 699, 99);  // list 1: order 1 2 3 0
    skr_frame_scope_list = &skr_lists[0]; // at Q
    const uint32_t gen0 = skr_lists[0].generation;
    draw(800, 0, 899, 99);
    // Q is the frame target: C <- old P (3), F <- old Q (0), P <- old C (1), Q <- old F (2)
    EXPECT_EQ(order(), (std::vector<int>{3, 0, 1, 2}));
    EXPECT_EQ(skr_lists[3].home_x0, 800);
    EXPECT_EQ(skr_lists[0].generation, gen0);
    skr_frame_scope_list = nullptr;
}

TEST_F(SkrLists, FrameTargetTakesEveryDrawTouchingItsHomeUnreset) {
    draw(0, 0, 319, 239);   // list 0
    draw(400, 0, 719, 239); // list 3, current: order 3 0 1 2
    skr_frame_scope_list = &skr_lists[0];
    const uint32_t gen = skr_lists[0].generation;
    // Its area only shares row 239 with the frame target's home.
    draw(0, 239, 319, 478);
    EXPECT_EQ(skr_current(), &skr_lists[0]);
    EXPECT_EQ(order(), (std::vector<int>{0, 3, 1, 2})); // swapped places with the old C
    EXPECT_EQ(skr_lists[0].count, 2);
    // A fill over the whole frame target never resets it.
    draw(0, 0, 319, 239, 1);
    EXPECT_EQ(skr_lists[0].generation, gen);
    EXPECT_EQ(skr_lists[0].count, 3);
    skr_frame_scope_list = nullptr;
}

TEST_F(SkrLists, AClearingDrawOverNinetyPercentRestartsOnlyAListWithTriangles) {
    skr_route(0, 0, 99, 99, 1); // gives list 0 its home, no triangle yet
    const uint32_t gen = skr_lists[0].generation;
    skr_route(0, 0, 99, 94, 1); // 95%: the list is empty, nothing happens
    EXPECT_EQ(skr_lists[0].generation, gen);
    skr_push(tri_at(1), key_of(0, 0, 99, 99));
    // 10 x 8,900 = 89,000 < 9 x 10,000: not enough
    skr_route(0, 0, 99, 88, 1);
    EXPECT_EQ(skr_lists[0].generation, gen);
    EXPECT_EQ(skr_lists[0].count, 1);
    // a triangle (clearing 0) over all of it: no reset either
    skr_route(0, 0, 99, 99, 0);
    EXPECT_EQ(skr_lists[0].count, 1);
    // 10 x 9,000 = 9 x 10,000: restarts with its own home
    skr_route(5, 0, 94, 99, 1);
    EXPECT_NE(skr_lists[0].generation, gen);
    EXPECT_EQ(skr_lists[0].count, 0);
    EXPECT_EQ(skr_lists[0].home_x0, 0);
    EXPECT_EQ(skr_lists[0].home_x1, 99);
}

TEST_F(SkrLists, PreciseSettingIsReadAgainAtEachReset) {
    draw(0, 0, 9, 9);
    EXPECT_EQ(skr_precise_3d, 1);
    setenv("SK_PRECISE_3D", "0", 1);
    EXPECT_EQ(skr_precise_3d, 1); // not yet
    draw(0, 0, 9, 9);             // same list, no reset
    EXPECT_EQ(skr_precise_3d, 1);
    draw(100, 100, 109, 109); // a reset
    EXPECT_EQ(skr_precise_3d, 0);
    setenv("SK_PRECISE_3D", "2", 1);
    draw(200, 200, 209, 209);
    EXPECT_EQ(skr_precise_3d, 1);
    setenv("SK_PRECISE_3D", "off", 1);
    draw(300, 300, 309, 309);
    EXPECT_EQ(skr_precise_3d, 0);
}

TEST_F(SkrLists, TriangleBeyondTheLimitIsDroppedWithoutAChange) {
    skr_route(0, 0, 99, 99, 0);
    skr_command_list& l = skr_lists[0];
    // A list one triangle short of the limit, with room for it (pages untouched until used).
    std::free(l.tris);
    std::free(l.keys);
    l.tris = (skr_triangle*)std::malloc(sizeof(skr_triangle) * SKR_LIST_MAX_TRIANGLES);
    l.keys = (skr_key*)std::malloc(sizeof(skr_key) * SKR_LIST_MAX_TRIANGLES);
    ASSERT_TRUE(l.tris && l.keys);
    l.capacity = SKR_LIST_MAX_TRIANGLES;
    l.count = SKR_LIST_MAX_TRIANGLES - 1;
    const skr_key k = key_of(0, 0, 99, 99);
    uint32_t change = l.change;
    skr_push(tri_at(3), k); // the 1,500,000th
    EXPECT_EQ(l.count, SKR_LIST_MAX_TRIANGLES);
    EXPECT_EQ(l.change, change + 1);
    change = l.change;
    skr_push(tri_at(4), k); // the 1,500,001st
    EXPECT_EQ(l.count, SKR_LIST_MAX_TRIANGLES);
    EXPECT_EQ(l.change, change);
    EXPECT_EQ(l.capacity, SKR_LIST_MAX_TRIANGLES);
    EXPECT_EQ(l.tris[SKR_LIST_MAX_TRIANGLES - 1].v[0].x, 3.0f);
    // Give the storage back so later tests in this process start small.
    std::free(l.tris);
    std::free(l.keys);
    l.tris = nullptr;
    l.keys = nullptr;
    l.capacity = l.count = 0;
}

TEST_F(SkrLists, StorageDoublesFromItsFirstSizeAndKeepsItsTriangles) {
    skr_route(0, 0, 99, 99, 0);
    for (int i = 0; i < SKR_LIST_FIRST_CAPACITY + 1; i++) skr_push(tri_at((float)i), key_of(0, 0, i, 0));
    const skr_command_list& l = skr_lists[0];
    EXPECT_EQ(l.capacity, 2 * SKR_LIST_FIRST_CAPACITY);
    for (int i = 0; i <= SKR_LIST_FIRST_CAPACITY; i += 1024) {
        EXPECT_EQ(l.tris[i].v[2].x, (float)i);
        EXPECT_EQ(l.keys[i].x1, i);
    }
}

TEST_F(SkrLists, MeshCommandsKeepTheirPlaceAndTheirMeshReferences) {
    skr_mesh_refs = {fake_retain, fake_release};
    skr_route(0, 0, 319, 239, 0);
    skr_push(tri_at(1), key_of(0, 0, 319, 239));
    skr_mesh_command m = {};
    m.mesh = 7;
    m.placement.cx = 160;
    skr_push_mesh_command(m, key_of(0, 0, 319, 239, SKR_CLASS_DEPTH));
    m.mesh = 9;
    skr_push_mesh_command(m, key_of(0, 0, 319, 239, SKR_CLASS_DEPTH));
    const skr_command_list& l = skr_lists[0];
    ASSERT_EQ(l.count, 3);
    EXPECT_EQ(l.mesh_count, 2u);
    EXPECT_EQ(l.native, 1);
    EXPECT_EQ(l.keys[1].mesh, 1u);
    EXPECT_EQ(l.keys[2].mesh, 2u);
    EXPECT_EQ(l.keys[2].cls, SKR_CLASS_DEPTH);
    for (const skr_vertex& v : l.tris[1].v) {
        EXPECT_EQ(v.camera_z, 1.0f);
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.mode, 0);
    }
    EXPECT_EQ(l.meshes[1].mesh, 9);
    EXPECT_EQ((std::map<int32_t, int>{{7, 1}, {9, 1}}), retained);
    EXPECT_TRUE(released.empty());
    skr_list_reset(&skr_lists[0], 0, 0, 319, 239);
    EXPECT_EQ(released, retained);
    EXPECT_EQ(l.mesh_count, 0u);
    EXPECT_EQ(l.native, 0);
}

// ---------------------------------------------------------------------------
// route() against a model written from the rules, over random draws into a few areas that
// overlap each other, with a frame target now and then.
struct model_list {
    bool home = false;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int count = 0;
    uint32_t gen = 0;
};
struct model {
    model_list l[4];
    int ord[4] = {0, 1, 2, 3};
    int target = -1;
    uint32_t gens = 0;

    static bool hit(const model_list& a, int x0, int y0, int x1, int y1) {
        return a.x0 <= x1 && x0 <= a.x1 && a.y0 <= y1 && y0 <= a.y1;
    }
    void reset(int i, int x0, int y0, int x1, int y1) {
        l[i] = {true, x0, y0, x1, y1, 0, ++gens};
    }
    void route(int x0, int y0, int x1, int y1, int clearing) {
        if (target >= 0 && hit(l[target], x0, y0, x1, y1)) {
            for (int i = 1; i < 4; i++)
                if (ord[i] == target) std::swap(ord[i], ord[0]);
            return;
        }
        model_list& c = l[ord[0]];
        if (!c.home) return reset(ord[0], x0, y0, x1, y1);
        if (hit(c, x0, y0, x1, y1)) {
            long area = (long)(x1 - x0 + 1) * (y1 - y0 + 1);
            long home = (long)(c.x1 - c.x0 + 1) * (c.y1 - c.y0 + 1);
            if (clearing && c.count > 0 && 10 * area >= 9 * home) reset(ord[0], c.x0, c.y0, c.x1, c.y1);
            return;
        }
        int o[4] = {ord[0], ord[1], ord[2], ord[3]};
        if (o[3] != target) {
            ord[0] = o[3], ord[1] = o[0], ord[2] = o[1], ord[3] = o[2];
        } else {
            ord[0] = o[2], ord[1] = o[3], ord[2] = o[0], ord[3] = o[1];
        }
        reset(ord[0], x0, y0, x1, y1);
    }
};

TEST_F(SkrLists, RouteFollowsTheModelOverRandomDraws) {
    struct area {
        int x0, y0, x1, y1;
    };
    const area areas[] = {{0, 0, 319, 239},   {0, 240, 319, 479}, {0, 0, 319, 119},
                          {320, 0, 639, 239}, {640, 0, 703, 63},  {0, 0, 1023, 511},
                          {10, 10, 300, 230}, {700, 400, 1023, 511}, {500, 300, 520, 310}};
    model m;
    uint32_t s = 12345;
    auto rnd = [&](uint32_t n) {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) % n;
    };
    for (int step = 0; step < 3000; step++) {
        if (rnd(50) == 0) { // a frame target comes or goes
            int t = (int)rnd(5) - 1;
            if (t >= 0 && !m.l[t].home) t = -1;
            m.target = t;
            skr_frame_scope_list = t >= 0 ? &skr_lists[t] : nullptr;
        }
        const area& a = areas[rnd(9)];
        const int clearing = (int)rnd(2);
        m.route(a.x0, a.y0, a.x1, a.y1, clearing);
        skr_route(a.x0, a.y0, a.x1, a.y1, clearing);
        if (rnd(3) != 0) {
            m.l[m.ord[0]].count++;
            skr_push(tri_at(0), key_of(a.x0, a.y0, a.x1, a.y1));
        }
        ASSERT_EQ(order(), (std::vector<int>{m.ord[0], m.ord[1], m.ord[2], m.ord[3]})) << step;
        for (int i = 0; i < 4; i++) {
            ASSERT_EQ(skr_lists[i].home_valid, m.l[i].home ? 1 : 0) << step;
            ASSERT_EQ(skr_lists[i].home_x0, m.l[i].x0) << step;
            ASSERT_EQ(skr_lists[i].home_y1, m.l[i].y1) << step;
            ASSERT_EQ(skr_lists[i].count, m.l[i].count) << step;
            ASSERT_EQ(skr_lists[i].generation, m.l[i].gen) << step;
        }
    }
    skr_frame_scope_list = nullptr;
}

} // namespace

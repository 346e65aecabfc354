// The float vertex the perspective transform puts beside each projected point while tags are
// kept: from the unsaturated sums, scaled like the integer x, filtered by the car and terrain
// scopes, and recorded as a depth point in mode 2. It never changes an integer result.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "runtime/gfx/psx_gte.h"
#include "tests/support/sandbox.h"

namespace {

// RT = identity, TR = 0, screen centre (160, 120), H = 1000; tags kept.
void setup(double scale = 1.0) {
    sandbox_reset();
    gte_reset();
    gte_depth_enable(1);
    gte_set_widescreen(scale);
    gte_world_depth_only = 0;
    gte_ctc2(0, 0x1000);
    gte_ctc2(2, 0x1000);
    gte_ctc2(4, 0x1000);
    gte_ctc2(24, 160u << 16);
    gte_ctc2(25, 120u << 16);
    gte_ctc2(26, 1000);
}

void vector(int k, int32_t x, int32_t y, int32_t z) {
    gte_mtc2(2 * k, ((uint32_t)y << 16) | ((uint32_t)x & 0xFFFF));
    gte_mtc2(2 * k + 1, (uint32_t)z);
}

gte_vertex rtps(int32_t x, int32_t y, int32_t z) {
    vector(0, x, y, z);
    gte_cmd(0x01 | GTE_CMD_SF);
    return gte_vertex_read(14);
}

TEST(GtePreciseVertex, ComesFromTheUnroundedProjection) {
    setup();
    // S = 4096·(101, -37, 999); q = 1000 / S3; x = 101·1000/999 + 160, y = -37·1000/999 + 120.
    gte_vertex v = rtps(101, -37, 999);
    EXPECT_FLOAT_EQ(v.x, (float)(101000.0 / 999.0 + 160.0));
    EXPECT_FLOAT_EQ(v.y, (float)(-37000.0 / 999.0 + 120.0));
    EXPECT_EQ(v.z, 999.0f);
    EXPECT_EQ(v.valid, 1);
    EXPECT_EQ(v.terrain, 0);
    // The integer point is whole pixels: for SZ3 = 999, z = 6, dn = 0xF9C0, index 244, u = 262,
    // t = 65638 then 67176, n = (0xF9C0·67176 + 0x8000) >> 16 = 65602; SX = (101·65602 +
    // 160·65536) >> 16 = 261, SY = (-37·65602 + 120·65536) >> 16 = 82.
    EXPECT_EQ(gte_mfc2(14), (82u << 16) | 261u);
}

TEST(GtePreciseVertex, KeepsTheScreenCentreFraction) {
    setup();
    gte_ctc2(24, (160u << 16) + 0x8000); // 160.5
    gte_ctc2(25, (120u << 16) + 0x4000); // 120.25
    gte_vertex v = rtps(100, 50, 1000);
    EXPECT_EQ(v.x, 260.5f);
    EXPECT_EQ(v.y, 170.25f);
}

TEST(GtePreciseVertex, IsNotLimitedToTheScreen) {
    setup();
    gte_vertex v = rtps(2000, -2000, 1000);
    EXPECT_EQ(gte_mfc2(14), (0xFC00u << 16) | 0x03FFu); // (1023, -1024)
    EXPECT_EQ(v.x, 2160.0f);
    EXPECT_EQ(v.y, -1880.0f);
    EXPECT_EQ(v.valid, 1);
}

TEST(GtePreciseVertex, DepthsAtAndBelowTheCamera) {
    // Third sum exactly 0: z = 0 and no position.
    setup();
    gte_vertex v = rtps(10, 10, 0);
    EXPECT_EQ(v.z, 0.0f);
    EXPECT_EQ(v.valid, 0);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);

    // Third sum 100 (RT33 = 1, V.z = 100): SZ3 = 0 and the divide overflows, but the vertex
    // is valid with z = 100/4096 and x = 4096·10·(1000/100) + 160 = 409760.
    setup();
    gte_ctc2(4, 1);
    v = rtps(10, 0, 100);
    EXPECT_EQ(gte_mfc2(19), 0u);
    EXPECT_EQ(gte_cfc2(31) & GTE_FLAG_DIVIDE, GTE_FLAG_DIVIDE);
    EXPECT_EQ(v.z, 100.0f / 4096.0f);
    EXPECT_EQ(v.x, 409760.0f);
    EXPECT_EQ(v.y, 120.0f);
    EXPECT_EQ(v.valid, 1);

    // Behind the camera: z = -1, no position.
    setup();
    v = rtps(10, 10, -1);
    EXPECT_EQ(v.z, -1.0f);
    EXPECT_EQ(v.valid, 0);
    EXPECT_EQ(v.x, 0.0f);
}

TEST(GtePreciseVertex, UsesTheWidescreenScaleOnX) {
    setup(0.75);
    // x = 101·0.75 + 160 = 235.75 (the integer SX truncates to 235); y is not scaled.
    gte_vertex v = rtps(101, 40, 1000);
    EXPECT_EQ(v.x, 235.75f);
    EXPECT_EQ(v.y, 160.0f);
    EXPECT_EQ(gte_mfc2(14) & 0xFFFF, 235u);
}

TEST(GtePreciseVertex, RtptFillsTheThreeSlotsInOrder) {
    setup();
    vector(0, 10, 0, 1000);
    vector(1, 20, 0, 2000);
    vector(2, 30, 0, 500); // divide overflow, but the vertex still has its position
    gte_cmd(0x30 | GTE_CMD_SF);
    EXPECT_EQ(gte_vertex_read(12).x, 170.0f);
    EXPECT_EQ(gte_vertex_read(12).z, 1000.0f);
    EXPECT_EQ(gte_vertex_read(13).x, 170.0f);
    EXPECT_EQ(gte_vertex_read(13).z, 2000.0f);
    EXPECT_EQ(gte_vertex_read(14).x, 220.0f);
    EXPECT_EQ(gte_vertex_read(14).z, 500.0f);
}

TEST(GtePreciseVertex, WorldOnlyKeepsVerticesOfTheCarAndTerrainScopes) {
    struct {
        int world_only, car, terrain;
        bool kept;
        int terrain_mark;
    } cases[] = {
        {1, 0, 0, false, 0}, {1, 1, 0, true, 0}, {1, 0, 1, true, 1}, {1, 1, 1, true, 1},
        {0, 0, 0, true, 0},  {0, 0, 1, true, 1},
    };
    for (const auto& c : cases) {
        setup();
        gte_world_depth_only = c.world_only;
        gte_car_depth_scope = c.car;
        gte_terrain_depth_scope = c.terrain;
        gte_vertex v = rtps(100, 50, 1000);
        if (c.kept) {
            EXPECT_EQ(v.x, 260.0f);
            EXPECT_EQ(v.z, 1000.0f);
            EXPECT_EQ(v.valid, 1);
            EXPECT_EQ(v.terrain, c.terrain_mark);
        } else {
            gte_vertex none{};
            EXPECT_EQ(std::memcmp(&v, &none, sizeof v), 0);
        }
    }
}

TEST(GtePreciseVertex, NeverChangesAnIntegerResult) {
    auto run = [](int mode, int world_only, int car, int terrain) {
        setup();
        gte_depth_enable(mode);
        gte_world_depth_only = world_only;
        gte_car_depth_scope = car;
        gte_terrain_depth_scope = terrain;
        gte_ctc2(27, 0xFFFFFF00u);
        gte_ctc2(28, 0x01400000u);
        vector(0, -300, 250, 400);
        vector(1, 0x7FFF, -0x8000, 1);
        vector(2, 12, 34, -56);
        gte_cmd(0x30 | GTE_CMD_SF);
        gte_cmd(0x01);
        return gte_regs;
    };
    gte_registers base = run(0, 0, 0, 0);
    const int variants[][4] = {{1, 0, 0, 0}, {2, 0, 0, 0}, {2, 1, 0, 0}, {1, 1, 1, 0}, {2, 1, 0, 1}};
    for (const auto& m : variants) {
        gte_registers r = run(m[0], m[1], m[2], m[3]);
        EXPECT_EQ(std::memcmp(&base, &r, sizeof r), 0) << m[0] << m[1] << m[2] << m[3];
    }
}

TEST(GtePreciseVertex, ModeTwoRecordsTheDepthOfEachScreenPoint) {
    setup();
    gte_depth_enable(2);
    gte_world_depth_only = 1; // the vertex is dropped, the point is still recorded
    rtps(0, 0, 100);          // screen (160, 120) at depth 100
    uint32_t word = gte_mfc2(14);
    EXPECT_EQ(gte_vertex_read(14).z, 0.0f);
    EXPECT_EQ(gte_depth_lookup(word), 100.0f);
    rtps(0, 0, 101); // the same point at 101: within the tolerance of 1
    EXPECT_EQ(gte_depth_lookup(word), 100.0f);
    rtps(0, 0, 103); // 3 away from the stored 100
    EXPECT_EQ(gte_depth_lookup(word), 0.0f);

    // zs = 0 is no depth and is not recorded.
    rtps(5, 5, 0);
    EXPECT_EQ(gte_depth_lookup(gte_mfc2(14)), 0.0f);

    // Mode 1 records none.
    setup();
    gte_depth_enable(1);
    rtps(0, 0, 100);
    EXPECT_EQ(gte_depth_lookup(gte_mfc2(14)), 0.0f);
}

TEST(GtePreciseVertex, ProjectedVertexTravelsThroughMemoryToTheGpuLookup) {
    setup();
    gte_depth_enable(1);
    gte_car_depth_scope = 1;
    gte_world_depth_only = 1;
    vector(0, 10, 0, 1000);
    vector(1, 20, 0, 1000);
    vector(2, 30, 0, 1000);
    gte_cmd(0x30 | GTE_CMD_SF);
    // The game stores the three screen words into a primitive packet.
    psx_swc2(0x80100008u, 12);
    psx_swc2(0x80100010u, 13);
    psx_swc2(0x80100018u, 14);
    const float xs[] = {170.0f, 180.0f, 190.0f};
    for (int i = 0; i < 3; i++) {
        uint32_t a = 0x80100008u + 8u * (uint32_t)i;
        gte_vertex v;
        ASSERT_EQ(gte_vertex_memory_lookup(a & 0x1FFFFFu, LW(a), &v), 1);
        EXPECT_EQ(v.x, xs[i]);
        EXPECT_EQ(v.z, 1000.0f);
    }
    // The game rebuilds the packet with plain stores: the tags go.
    SW(0x80100010u, LW(0x80100010u));
    gte_vertex v;
    EXPECT_EQ(gte_vertex_memory_lookup(0x80100010u, LW(0x80100010u), &v), 0);
}

} // namespace

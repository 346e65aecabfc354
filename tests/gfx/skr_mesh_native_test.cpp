// Mesh commands and native triangles in the command lists. A test mesh's drawing goes the
// way the mod and track code sends it: through the GPU's forwarding calls with the drawing
// area and offset set by GP0 commands, into the routed list in the order it was sent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/gfx/gpu.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/mesh.h"

namespace {

skr_native_vertex nv(float x, float y, float u, float v, float z, uint8_t shade) {
    return {x, y, u, v, z, shade, (uint8_t)(shade + 1), (uint8_t)(shade + 2), 200};
}

struct tri3 {
    skr_native_vertex v[3];
};
tri3 sample(uint8_t shade) {
    return {{nv(10.5f, 20.25f, 0.1f, 0.9f, 300, shade), nv(30, 20, 0.5f, 0.2f, 310, shade),
             nv(10, 40, 0.7f, 0.3f, 320, shade)}};
}

class SkrMeshNative : public ::testing::Test {
  protected:
    void SetUp() override {
        gpu_skr_set_defaults();
        gpu_reset();
        skr_mesh_gl_set_defaults();
        skr_mesh_store_clear();
        skr_mesh_refs_set_defaults();
        skr_capture_reset();
        skr_install();
        skr_mesh_install();
        skr_active = 1;
        testing::internal::CaptureStderr();
    }
    void TearDown() override {
        testing::internal::GetCapturedStderr();
        skr_active = 0;
        skr_capture_reset();
        skr_mesh_store_clear();
        skr_mesh_refs_set_defaults();
        gpu_skr_set_defaults();
    }
    // Drawing area (x0, y0)-(x1, y1) and drawing offset, as the game's GP0 settings set them.
    void area(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t ox, int32_t oy) {
        gpu_gp0(0xE3000000u | (uint32_t)x0 | (uint32_t)y0 << 10);
        gpu_gp0(0xE4000000u | (uint32_t)x1 | (uint32_t)y1 << 10);
        gpu_gp0(0xE5000000u | ((uint32_t)ox & 0x7FF) | ((uint32_t)oy & 0x7FF) << 11);
    }
    int32_t square_mesh(void) {
        static obj_material mat;
        std::memset(&mat, 0, sizeof mat);
        mat.diffuse_r = mat.diffuse_g = mat.diffuse_b = 1;
        static obj_triangle t;
        std::memset(&t, 0, sizeof t);
        t.c[1].x = 1;
        t.c[2].y = 1;
        const obj_model m = {&t, 1, &mat, 1, {}, {}};
        const float pivot[3] = {0, 0, 0};
        return skr_mesh_create(&m, 0, pivot, 1, nullptr);
    }
};

void expect_corners(const skr_triangle& t, const tri3& in, float ox, float oy) {
    for (int i = 0; i < 3; i++) {
        const skr_vertex& v = t.v[i];
        EXPECT_EQ(v.x, in.v[i].x + ox) << i;
        EXPECT_EQ(v.y, in.v[i].y + oy) << i;
        EXPECT_EQ(v.u, in.v[i].u) << i;
        EXPECT_EQ(v.v, in.v[i].v) << i;
        EXPECT_EQ(v.camera_z, in.v[i].z) << i;
        EXPECT_EQ(v.r, in.v[i].r) << i;
        EXPECT_EQ(v.g, in.v[i].g) << i;
        EXPECT_EQ(v.b, in.v[i].b) << i;
        EXPECT_EQ(v.a, 200) << i;
    }
}

TEST_F(SkrMeshNative, ATestMeshsDrawingLandsInTheListInItsOrder) {
    const int32_t id = square_mesh();
    ASSERT_EQ(id, 1);
    area(0, 0, 319, 239, 16, -8);
    skr_mesh_placement p = {};
    p.m[0][0] = p.m[1][1] = p.m[2][2] = 1;
    p.t[2] = 500;
    p.h = 256;
    p.stretch = 0.75f;
    p.cx = 160;
    p.cy = 120;
    const tri3 ext = sample(10), track = sample(20), modern = sample(30);
    gpu_external_mesh(id, p);
    gpu_external_triangle(ext.v, 6);
    gpu_track_triangle(track.v, 0x7A3, 0x0185);
    gpu_modern_triangle(modern.v, -1);

    const skr_command_list& l = *skr_current();
    ASSERT_EQ(l.count, 4);
    EXPECT_EQ(l.native, 1);
    EXPECT_EQ(l.home_x1, 319);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(l.keys[i].x0, 0);
        EXPECT_EQ(l.keys[i].y1, 239);
    }
    // 1. The mesh command: its placeholder keeps the place, the command the placement with
    //    the offset added to the screen centre; the list holds a reference on the mesh.
    ASSERT_EQ(l.mesh_count, 1u);
    EXPECT_EQ(l.keys[0].mesh, 1u);
    EXPECT_EQ(l.keys[0].cls, SKR_CLASS_DEPTH);
    EXPECT_EQ(l.meshes[0].mesh, id);
    EXPECT_EQ(l.meshes[0].placement.cx, 176.0f);
    EXPECT_EQ(l.meshes[0].placement.cy, 112.0f);
    EXPECT_EQ(l.meshes[0].placement.t[2], 500.0f);
    EXPECT_EQ(l.meshes[0].placement.stretch, 0.75f);
    EXPECT_EQ(mesh_store[0].refs, 2);
    // 2. External textured, slot 6: class (6 + 2) * 16, mode external.
    EXPECT_EQ(l.keys[1].cls, 0x80u);
    EXPECT_EQ(l.keys[1].mesh, 0u);
    expect_corners(l.tris[1], ext, 16, -8);
    for (const skr_vertex& v : l.tris[1].v) {
        EXPECT_EQ(v.mode, SKR_MODE_EXTERNAL);
        EXPECT_EQ(v.flags, 0);
        EXPECT_EQ(v.clut, 0);
        EXPECT_EQ(v.tpage, 0);
        EXPECT_EQ(std::vector<uint8_t>(v.limits, v.limits + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    }
    // 3. Custom-track triangle: the CLUT as given, the page from the texture word's low five
    //    bits (0x185 & 0x1F = 5), mode 1 + ((0x185 >> 2) & 0x60) = 0x61, terrain flag.
    EXPECT_EQ(l.keys[2].cls, SKR_CLASS_TRACK);
    expect_corners(l.tris[2], track, 16, -8);
    for (const skr_vertex& v : l.tris[2].v) {
        EXPECT_EQ(v.clut, 0x7A3);
        EXPECT_EQ(v.tpage, 5);
        EXPECT_EQ(v.mode, 0x61);
        EXPECT_EQ(v.flags, SKR_FLAG_TERRAIN);
        // u 0.1 .. 0.7 -> 0 and 1; v 0.2 .. 0.9 -> 0 and 1
        EXPECT_EQ(std::vector<uint8_t>(v.limits, v.limits + 4), (std::vector<uint8_t>{0, 0, 1, 1}));
    }
    // 4. Modern-shaded without a texture: class (-1 + 2) * 16, doubled colour, terrain.
    EXPECT_EQ(l.keys[3].cls, 0x10u);
    expect_corners(l.tris[3], modern, 16, -8);
    for (const skr_vertex& v : l.tris[3].v) {
        EXPECT_EQ(v.mode, SKR_MODE_DOUBLED);
        EXPECT_EQ(v.flags, SKR_FLAG_TERRAIN);
    }

    // The list lets the mesh go when it starts again; the owner's reference remains.
    skr_list_reset(skr_current(), 0, 0, 319, 239);
    EXPECT_EQ(mesh_store[0].refs, 1);
}

TEST_F(SkrMeshNative, TextureSlotsGiveTheClassAndMode) {
    struct Case {
        bool modern;
        int32_t slot;
        uint32_t cls;
        uint16_t mode, flags;
    };
    const Case cases[] = {
        {false, -1, 0x10, 0, 0},
        {false, 0, 0x20, SKR_MODE_EXTERNAL, 0},
        {false, 4093, 0xFFF0, SKR_MODE_EXTERNAL, 0}, // (4093 + 2) * 16 = 0xFFF0
        {true, -1, 0x10, SKR_MODE_DOUBLED, SKR_FLAG_TERRAIN},
        {true, 5, 0x70, SKR_MODE_EXTERNAL | SKR_MODE_DOUBLED, SKR_FLAG_TERRAIN},
    };
    const tri3 t = sample(1);
    for (const Case& c : cases) {
        if (c.modern)
            skr_modern_triangle(t.v, c.slot, 0, 0, 99, 99, 0, 0);
        else
            skr_external_triangle(t.v, c.slot, 0, 0, 99, 99, 0, 0);
        const skr_command_list& l = *skr_current();
        EXPECT_EQ(l.keys[l.count - 1].cls, c.cls) << c.slot;
        EXPECT_EQ(l.tris[l.count - 1].v[2].mode, c.mode) << c.slot;
        EXPECT_EQ(l.tris[l.count - 1].v[0].flags, c.flags) << c.slot;
    }
}

TEST_F(SkrMeshNative, TrackTriangleLimitsAreWholeTexelsWithinAByte) {
    struct Case {
        float u[3], v[3];
        uint8_t want[4]; // min u, min v, max u, max v
    };
    const Case cases[] = {
        {{10.2f, 20.7f, 15.0f}, {3, 3, 3}, {10, 3, 21, 3}},
        {{-3.5f, 10.0f, 300.0f}, {0.5f, 7.0f, 254.1f}, {0, 0, 255, 255}},
        {{255.5f, 256.0f, 400.0f}, {-1, -2, -0.5f}, {255, 0, 255, 0}},
        {{NAN, 1.5f, 2.0f}, {4, 4, 4}, {0, 4, 2, 4}},
    };
    for (const Case& c : cases) {
        tri3 t = sample(0);
        for (int i = 0; i < 3; i++) {
            t.v[i].u = c.u[i];
            t.v[i].v = c.v[i];
        }
        skr_track_triangle(t.v, 0, 0, 0, 0, 99, 99, 0, 0);
        const skr_vertex& v = skr_current()->tris[skr_current()->count - 1].v[0];
        EXPECT_EQ(std::vector<uint8_t>(v.limits, v.limits + 4),
                  std::vector<uint8_t>(c.want, c.want + 4))
            << c.u[0];
    }
}

TEST_F(SkrMeshNative, NothingIsRecordedForAnEmptyAreaOrWithoutTheRenderer) {
    const tri3 t = sample(0);
    const skr_mesh_placement p = {};
    for (int active : {1, 0}) {
        skr_active = active;
        const int32_t x1 = active ? -1 : 99; // x1 < x0, or a good area with no renderer
        skr_external_mesh(1, p, 0, 0, x1, 99, 0, 0);
        skr_external_triangle(t.v, 0, 0, 0, x1, 99, 0, 0);
        skr_modern_triangle(t.v, 0, 0, 0, x1, 99, 0, 0);
        skr_track_triangle(t.v, 0, 0, 0, 0, x1, 99, 0, 0);
        skr_external_triangle(t.v, 0, 0, 50, 99, active ? 49 : 99, 0, 0); // y1 < y0
    }
    for (const skr_command_list& l : skr_lists) {
        EXPECT_EQ(l.count, 0);
        EXPECT_EQ(l.home_valid, 0);
        EXPECT_EQ(l.mesh_count, 0u);
    }
}

TEST_F(SkrMeshNative, NativeDrawingIsRoutedLikeAnyOther) {
    // Two areas: each kind goes to the list of its drawing area and marks it native.
    const tri3 t = sample(0);
    skr_external_triangle(t.v, -1, 0, 0, 319, 239, 0, 0);
    skr_command_list* first = skr_current();
    skr_track_triangle(t.v, 0, 0, 320, 0, 639, 239, 0, 0);
    skr_command_list* second = skr_current();
    EXPECT_NE(first, second);
    EXPECT_EQ(first->native, 1);
    EXPECT_EQ(second->native, 1);
    EXPECT_EQ(second->home_x0, 320);
    EXPECT_EQ(first->count, 1);
    EXPECT_EQ(second->count, 1);
}

} // namespace

// Native geometry on llvmpipe: a custom track's mesh made by the store and uploaded once,
// referenced by a mesh command of a published list, drawn by mesh_program with the
// expected pixels, and its buffers deleted at the last release; native triangles with
// external textures under the depth test.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/gfx/gpu.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/gl.h"
#include "runtime/gfx/skr/mesh.h"
#include "runtime/shell/settings.h"
#include "tests/support/fixtures/png.h"
#include "tests/support/gl.h"
#include "tests/support/tempdir.h"

namespace {

constexpr int FW = 256, FH = 192;
constexpr uint32_t OT = 0x80100000u;

// A corner of the test track: position, texture coordinate, colour (the store takes
// colour x 510, truncated: 200.5 / 510 gives 200), the normal towards the camera.
glb_corner corner(float x, float y) {
    return {x, y, 0, 0, 0, 200.5f / 510, 100.5f / 510, 50.5f / 510, 1, 0, 0, -1};
}

// Two squares of 20 x 20 units at z = 0, facing the camera: the left one unlit, the right
// one lit by the track's own light straight from the camera.
std::vector<glb_triangle> squares(void) {
    std::vector<glb_triangle> t;
    for (int side = 0; side < 2; side++) {
        const float x0 = side ? 10.0f : -30.0f, x1 = x0 + 20;
        glb_triangle a = {};
        a.c[0] = corner(x0, -10);
        a.c[1] = corner(x1, -10);
        a.c[2] = corner(x0, 10);
        a.texture_slot = -1;
        a.material = side;
        a.roughness = side ? 1.0f : 0.35f;
        a.metallic = side ? 0.0f : 0.5f;
        a.unlit = side ? 0 : 1;
        glb_triangle b = a;
        b.c[0] = corner(x1, -10);
        b.c[1] = corner(x1, 10);
        b.c[2] = corner(x0, 10);
        t.push_back(a);
        t.push_back(b);
    }
    return t;
}

class SkrGlMesh : public ::testing::Test {
protected:
    void SetUp() override {
        settings_reset();
        skr_capture_reset();
        skr_forget_environment();
        skr_draw_hooks_set_defaults();
        skr_draw_forget();
        skr_mesh_store_clear();
        skr_mesh_install();
        skr_gl_art_install();
        if (!gl.start()) GTEST_SKIP() << gl.why();
        testing::internal::CaptureStderr();
        ASSERT_EQ(skr_init(), 0);
        testing::internal::GetCapturedStderr();
    }
    void TearDown() override {
        skr_capture_reset();
        skr_mesh_store_clear();
        skr_mesh_refs_set_defaults();
        skr_mesh_gl_set_defaults();
        skr_active = 0;
    }
    test_gl gl;
};

TEST_F(SkrGlMesh, UploadedMeshDrawsAndItsBuffersGoAtTheLastRelease) {
    const std::vector<glb_triangle> tris = squares();
    glb_track track = {};
    track.triangles = const_cast<glb_triangle*>(tris.data());
    track.triangle_count = (uint32_t)tris.size();
    track.lighting.own_light = 1;
    const float light[9] = {0, 0, -1, 0.5f, 0.5f, 0.5f, 0.1f, 0.1f, 0.1f};
    std::memcpy(track.lighting.values, light, sizeof light);
    testing::internal::CaptureStderr();
    const int32_t id = skr_mesh_create_glb(&track);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "obj-gpu: part=0 4 triangles, 12 indexed vertices, 2 material draws; uploaded once\n");
    ASSERT_EQ(id, 1);
    const skr_mesh_record* rec = skr_mesh_get(id);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->vertices, nullptr); // the CPU copies went with the upload
    const skr_gl_mesh_buffers made = {rec->vertex_array, rec->vertex_buffer, rec->index_buffer};
    EXPECT_TRUE(glIsVertexArray(made.vertex_array));
    EXPECT_TRUE(glIsBuffer(made.vertex_buffer));
    EXPECT_TRUE(glIsBuffer(made.index_buffer));

    // a frame: a fill, then the mesh command 100 units in front of the camera, focal scale
    // 100, centred at (128, 96), clipped to y <= 103; and a command naming no mesh
    skr_expect_frame(OT, 0, 0, FW, FH);
    skr_dma_begin(OT);
    skr_fill(0, 0, FW, FH, 0x102030);
    skr_mesh_command cmd = {};
    cmd.mesh = 1;
    cmd.placement.m[0][0] = cmd.placement.m[1][1] = cmd.placement.m[2][2] = 1;
    cmd.placement.t[2] = 100;
    cmd.placement.h = 100;
    cmd.placement.stretch = 1;
    cmd.placement.cx = 128;
    cmd.placement.cy = 96;
    skr_push_mesh_command(cmd, skr_key{0, 0, FW - 1, 103, SKR_CLASS_DEPTH, 0});
    skr_mesh_command none = cmd;
    none.mesh = 2;
    skr_push_mesh_command(none, skr_key{0, 0, FW - 1, FH - 1, SKR_CLASS_DEPTH, 0});
    skr_dma_end(1);
    const skr_publication* pub = nullptr;
    for (const skr_publication& p : skr_publications)
        if (p.valid) pub = &p;
    ASSERT_NE(pub, nullptr);
    EXPECT_EQ(rec->refs, 3); // the owner, the live list and the publication

    test_gl_target target;
    ASSERT_TRUE(target.make(FW, FH));
    skr_fw = FW;
    skr_fh = FH;
    skr_draw_list(&pub->list, skr_rect{0, 0, FW, FH});
    ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    // Screen x = 128 + x, y = 96 + y (x f / z with f = z = 100): the unlit square covers
    // 98 .. 118 x 86 .. 106 in its vertex colour; the lit one 138 .. 158. Lit: N = L = V
    // = (0, 0, -1) at the middle, so diffuse = 0.1 + 0.5 = 0.6; roughness 1 gives
    // shininess 4 and a specular factor of 1 x 0.15, metallic 0 a white tint:
    // specular = 0.5 x 0.15 x 0.15 = 0.01125; 200 / 255 x 0.6 + 0.01125 = 0.48184 -> 123,
    // 100 -> 63, 50 -> 33.
    const std::vector<uint8_t> px = test_gl_read_rgba(0, 0, FW, FH, FH);
    auto at = [&](int x, int y) { return &px[((size_t)y * FW + x) * 4]; };
    const uint8_t* unlit = at(108, 96);
    EXPECT_EQ(unlit[0], 200);
    EXPECT_EQ(unlit[1], 100);
    EXPECT_EQ(unlit[2], 50);
    const uint8_t* lit = at(148, 96);
    EXPECT_NEAR(lit[0], 123, 1);
    EXPECT_NEAR(lit[1], 63, 1);
    EXPECT_NEAR(lit[2], 33, 1);
    // the edges: inside at 98 and 117, the fill at 97 and 118; the clip stops at row 103
    const uint8_t fill[3] = {0x30, 0x20, 0x10};
    for (int x : {97, 118}) EXPECT_EQ(std::memcmp(at(x, 96), fill, 3), 0) << x;
    for (int x : {98, 117}) EXPECT_EQ(at(x, 96)[0], 200) << x;
    EXPECT_EQ(at(108, 103)[0], 200);
    EXPECT_EQ(std::memcmp(at(108, 104), fill, 3), 0);
    EXPECT_EQ(std::memcmp(at(108, 85), fill, 3), 0);

    // The owner lets go; the lists still hold it. The live list's reset and the
    // publication's release drop the last references, and the buffers are gone.
    skr_mesh_release(id);
    EXPECT_EQ(rec->refs, 2);
    EXPECT_TRUE(glIsBuffer(made.vertex_buffer));
    skr_list_reset(skr_current(), 0, 0, 10, 10);
    EXPECT_EQ(rec->refs, 1);
    EXPECT_TRUE(glIsBuffer(made.vertex_buffer));
    skr_publication_reset();
    EXPECT_EQ(skr_mesh_get(id), nullptr);
    EXPECT_FALSE(glIsVertexArray(made.vertex_array));
    EXPECT_FALSE(glIsBuffer(made.vertex_buffer));
    EXPECT_FALSE(glIsBuffer(made.index_buffer));
}

// Two textured native triangles overlap; the nearer one (camera depth 10) is drawn first,
// the farther (100) after it. The depth test (greater or equal on 1 / z, cleared to 0)
// keeps the nearer in front; where only the farther lies, its texture shows.
TEST_F(SkrGlMesh, NativeTrianglesShowTheirTexturesAndTheNearerStaysInFront) {
    temp_dir dir;
    auto picture = [&](const char* name, uint8_t r, uint8_t g, uint8_t b) {
        png_spec s;
        s.width = s.height = 2;
        for (int i = 0; i < 4; i++) s.samples.insert(s.samples.end(), {r, g, b, 255});
        EXPECT_TRUE(png_write(dir.file(name), png_build(s)));
        return skr_external_texture(dir.file(name).c_str());
    };
    const int32_t red = picture("red.png", 255, 0, 0), blue = picture("blue.png", 0, 0, 255);
    ASSERT_EQ(red, 0);
    ASSERT_EQ(blue, 1);
    ASSERT_NE(skr_gl_external_texture(red), 0u);
    auto corner = [](float x, float y, float z) {
        return skr_native_vertex{x, y, 0.5f, 0.5f, z, 255, 255, 255, 255};
    };
    const skr_native_vertex near_tri[3] = {corner(10, 10, 10), corner(60, 10, 10),
                                           corner(10, 60, 10)};
    const skr_native_vertex far_tri[3] = {corner(20, 20, 100), corner(90, 20, 100),
                                          corner(20, 90, 100)};
    skr_fill(0, 0, FW, FH, 0);
    skr_external_triangle(near_tri, red, 0, 0, FW - 1, FH - 1, 0, 0);
    skr_external_triangle(far_tri, blue, 0, 0, FW - 1, FH - 1, 0, 0);
    const skr_command_list* list = skr_current();
    ASSERT_EQ(list->count, 4);
    ASSERT_EQ(list->native, 1);

    test_gl_target target;
    ASSERT_TRUE(target.make(FW, FH));
    skr_fw = FW;
    skr_fh = FH;
    skr_draw_list(list, skr_rect{0, 0, FW, FH});
    ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    const std::vector<uint8_t> px = test_gl_read_rgba(0, 0, FW, FH, FH);
    auto at = [&](int x, int y) { return &px[((size_t)y * FW + x) * 4]; };
    EXPECT_EQ(at(25, 25)[0], 255); // both: the nearer, red
    EXPECT_EQ(at(25, 25)[2], 0);
    EXPECT_EQ(at(15, 15)[0], 255); // only the nearer
    EXPECT_EQ(at(70, 25)[2], 255); // only the farther, blue
    EXPECT_EQ(at(70, 25)[0], 0);
    EXPECT_EQ(at(100, 100)[2], 0); // neither: the fill
}

} // namespace

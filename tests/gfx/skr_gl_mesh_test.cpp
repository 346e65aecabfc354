// Meshes on llvmpipe: a mesh uploaded once, referenced by a mesh command of a published
// list, drawn by mesh_program with the expected pixels, and its buffers deleted at the
// last release. The store here is a small one of the test's own: the upload, drawing and
// deletion are the GL side's.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/gfx/gpu.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/gl.h"
#include "runtime/shell/settings.h"
#include "tests/support/gl.h"

namespace {

constexpr int FW = 256, FH = 192;
constexpr uint32_t OT = 0x80100000u;

// The test's store: one record, id 1.
struct record {
    skr_gl_mesh_buffers buffers = {};
    int32_t refs = 0;
    skr_gl_mesh_draw draws[2] = {};
    skr_gl_mesh_light light = {};
} store;

void retain(int32_t id) {
    if (id == 1 && store.refs > 0) store.refs++;
}
void release(int32_t id) {
    if (id != 1 || store.refs <= 0) return;
    if (--store.refs == 0) skr_gl_mesh_delete(&store.buffers);
}
int view(int32_t id, skr_gl_mesh_view* out) {
    if (id != 1 || store.refs <= 0) return 0;
    *out = {store.buffers.vertex_array, 2, store.draws, store.light};
    return 1;
}

skr_gl_mesh_vertex mv(float x, float y, uint8_t r, uint8_t g, uint8_t b) {
    return {x, y, 0, 0, 0, r, g, b, 255, 0, 0, -1};
}

// Two squares of 20 x 20 model units at z = 0, facing the camera: the left one unlit, the
// right one lit by the mesh's own light straight from the camera.
bool make_mesh(void) {
    if (!skr_mesh_shader()) return false;
    const std::vector<skr_gl_mesh_vertex> v = {
        mv(-30, -10, 200, 100, 50), mv(-10, -10, 200, 100, 50), mv(-30, 10, 200, 100, 50),
        mv(-10, 10, 200, 100, 50),  mv(10, -10, 200, 100, 50),  mv(30, -10, 200, 100, 50),
        mv(10, 10, 200, 100, 50),   mv(30, 10, 200, 100, 50),
    };
    const std::vector<uint32_t> idx = {0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6};
    if (!skr_gl_mesh_upload(v.data(), (uint32_t)v.size(), idx.data(), (uint32_t)idx.size(),
                            &store.buffers))
        return false;
    store.refs = 1;
    store.draws[0] = {0, 6, -1, 0.35f, 0.5f, {0, 0, 0}, 1, 0};
    store.draws[1] = {6, 6, -1, 1.0f, 0.0f, {0, 0, 0}, 0, 0};
    store.light = {1, {0, 0, -1}, {0.5f, 0.5f, 0.5f}, {0.1f, 0.1f, 0.1f}};
    return true;
}

class SkrGlMesh : public ::testing::Test {
protected:
    void SetUp() override {
        settings_reset();
        skr_capture_reset();
        skr_forget_environment();
        skr_draw_hooks_set_defaults();
        skr_draw_forget();
        skr_mesh_refs = {retain, release};
        skr_draw_hooks.mesh_view = view;
        store = record{};
        if (!gl.start()) GTEST_SKIP() << gl.why();
        testing::internal::CaptureStderr();
        ASSERT_EQ(skr_init(), 0);
        testing::internal::GetCapturedStderr();
    }
    void TearDown() override {
        skr_capture_reset();
        skr_mesh_refs_set_defaults();
        skr_active = 0;
    }
    test_gl gl;
};

TEST_F(SkrGlMesh, UploadedMeshDrawsAndItsBuffersGoAtTheLastRelease) {
    ASSERT_TRUE(make_mesh());
    const skr_gl_mesh_buffers made = store.buffers;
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
    EXPECT_EQ(store.refs, 3); // the owner, the live list and the publication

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
    release(1);
    EXPECT_EQ(store.refs, 2);
    EXPECT_TRUE(glIsBuffer(made.vertex_buffer));
    skr_list_reset(skr_current(), 0, 0, 10, 10);
    EXPECT_EQ(store.refs, 1);
    skr_publication_reset();
    EXPECT_EQ(store.refs, 0);
    EXPECT_FALSE(glIsVertexArray(made.vertex_array));
    EXPECT_FALSE(glIsBuffer(made.vertex_buffer));
    EXPECT_FALSE(glIsBuffer(made.index_buffer));
    EXPECT_EQ(store.buffers.vertex_array, 0u);
}

} // namespace

// One frame of a written custom track on llvmpipe under a private Xvfb: the level reset and
// preload hooks put the oval in force (its mesh uploaded once), the world pass captures the
// race view, the car pass's end links the chain, the real DMA walker hands it to the renderer,
// and the published list drawn into a frame buffer shows the track's floor where the camera
// looks and the fill elsewhere.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstring>

#include "runtime/core/io.h"
#include "runtime/gfx/gpu.h"
#include "runtime/gfx/psx_gte.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/gl.h"
#include "runtime/gfx/skr/mesh.h"
#include "runtime/guest/hooks.h"
#include "runtime/shell/settings.h"
#include "runtime/tracks/track_render.h"
#include "tests/support/gl.h"
#include "tests/tracks/track_runtime.h"

using namespace track_runtime_test;

namespace {

constexpr int FW = 256, FH = 192;
constexpr uint32_t MADR2 = 0x1F8010A0u, BCR2 = 0x1F8010A4u, CHCR2 = 0x1F8010A8u;
constexpr uint32_t LIST_START = 0x01000401u;
constexpr uint32_t OT = 0x80150000u, NODE = 0x80158000u, RACE_VIEW = 0x80159000u;

struct TrackFrame : GuestTrack {
    test_gl gl;
    bool started = false;
    void SetUp() override {
        GuestTrack::SetUp();
        settings_reset();
        skr_capture_reset();
        skr_forget_environment();
        skr_draw_hooks_set_defaults();
        skr_draw_forget();
        skr_mesh_store_clear();
        skr_install();
        skr_mesh_install();
        skr_gl_art_install();
        track_mods_install(); // after the renderer's own seams
        if (!gl.start(FW, FH)) GTEST_SKIP() << gl.why();
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(skr_init(), 0);
        ::testing::internal::GetCapturedStderr();
        started = true;
    }
    void TearDown() override {
        track_runtime_forget();
        skr_capture_reset();
        skr_mesh_store_clear();
        skr_mesh_refs_set_defaults();
        skr_mesh_gl_set_defaults();
        gpu_skr_set_defaults();
        skr_active = 0;
        GuestTrack::TearDown();
    }
};

} // namespace

TEST_F(TrackFrame, OneFrameThroughTheWorldFrameHooksShowsTheTrack) {
    ASSERT_TRUE(write_file(dir.path + "/mods/tracks/selected.txt", "oval.glb\n"));
    const glb_bytes file = oval().build();
    ASSERT_TRUE(write_file(dir.path + "/mods/tracks/oval.glb", std::string(file.begin(), file.end())));

    // The level reset and its end: the track is put in force and its mesh uploaded.
    ::testing::internal::CaptureStderr();
    track_render_reset();
    track_render_preload();
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(track_state_active(), 1) << log;
    EXPECT_NE(log.find("track-mod: FREE DRIVE oval.glb, 98 triangles, start 0.00 0.00 80.00\n"), std::string::npos)
        << log;
    const skr_mesh_record* mesh = skr_mesh_get(tracks::map_gpu);
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(glIsVertexArray(mesh->vertex_array));

    // The game's frame: its table linked from the last entry down, the track pass skipped,
    // the race view captured in the world pass (1,000 above the start looking straight down,
    // 2048 a unit), the chain linked at the car pass's end.
    SW(GAME_OT_TABLES, OT);
    SW(OT, 0x00FFFFFFu);
    for (uint32_t e = 1; e < GAME_OT_ENTRIES; e++) SW(OT + 4 * e, (OT + 4 * (e - 1)) & 0xFFFFFF);
    SW(GAME_OT_INDEX, 0);
    SW(GAME_WORLD_PASSES, 1);
    SW(GAME_VIEW_FIRST_ENTRY, 100);
    for (int i = 0; i < 9; i++) SH(GAME_CAMERA_MATRIX + 2 * i, i % 4 == 0 ? 4096 : 0);
    const int16_t down[9] = {2048, 0, 0, 0, 2048, 0, 0, 0, -2048};
    for (int i = 0; i < 9; i++) SH(RACE_VIEW + 2 * i, (uint16_t)down[i]);
    // Moved so that the floor's edge (x 2,000 after re-centring) lies at screen x 192.
    SW(RACE_VIEW + 20, (uint32_t)(2048 * -1360));
    SW(RACE_VIEW + 28, 2048 * 1000);
    gte_ctc2(26, 100);
    gte_ctc2(24, (uint32_t)(FW / 2) << 16);
    gte_ctc2(25, (uint32_t)(FH / 2) << 16);
    EXPECT_EQ(track_render_try_draw(), 1);
    track_precision_view_capture(RACE_VIEW);
    track_render_after_world();
    track_render_after_cars();
    ASSERT_EQ(track_render_state().queued[0], 1u);

    // A first node of GPU words: a fill of the frame, then its drawing area; then the table.
    const uint32_t words[] = {0x02302010u, 0, (uint32_t)(FH << 16 | FW), 0xE3000000u,
                              0xE4000000u | (uint32_t)(FH - 1) << 10 | (uint32_t)(FW - 1)};
    SW(NODE, (5u << 24) | ((OT + 4 * (GAME_OT_ENTRIES - 1)) & 0xFFFFFF));
    for (uint32_t i = 0; i < 5; i++) SW(NODE + 4 + 4 * i, words[i]);
    skr_expect_frame(NODE, 0, 0, FW, FH);
    SW(MADR2, NODE);
    SW(BCR2, 0);
    SW(CHCR2, LIST_START);
    EXPECT_EQ(track_render_state().queued[0], 0u) << "the walk read the chain";
    const skr_publication* pub = nullptr;
    for (const skr_publication& p : skr_publications)
        if (p.valid) pub = &p;
    ASSERT_NE(pub, nullptr);

    test_gl_target target;
    ASSERT_TRUE(target.make(FW, FH));
    skr_fw = FW;
    skr_fh = FH;
    skr_draw_list(&pub->list, skr_rect{0, 0, FW, FH});
    ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    const std::vector<uint8_t> px = test_gl_read_rgba(0, 0, FW, FH, FH);
    auto at = [&](int x, int y) { return &px[((size_t)y * FW + x) * 4]; };
    // Beyond the floor's edge the fill's colour (BGR 0x302010); on the floor its lit white,
    // the same grey along the row, up to the edge.
    const uint8_t fill[3] = {0x10, 0x20, 0x30};
    for (int x : {196, 220, FW - 1}) EXPECT_EQ(std::memcmp(at(x, FH / 2), fill, 3), 0) << x;
    const uint8_t* floor = at(160, FH / 2);
    EXPECT_NE(std::memcmp(floor, fill, 3), 0) << "the floor is drawn";
    EXPECT_GT(floor[0] + floor[1] + floor[2], 60);
    for (int x : {110, 140, 188})
        for (int k = 0; k < 3; k++) EXPECT_NEAR(at(x, FH / 2)[k], floor[k], 2) << x;
}

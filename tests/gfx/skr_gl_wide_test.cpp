// Wide screens: the area and art rectangles, the adaptation rules of a list's triangles
// (plain data, no GL), and a read-back of the picture's edges at 16:9 and 21:9 on llvmpipe.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/gfx/gpu.h"
#include "runtime/gfx/skr/art.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/gl.h"
#include "runtime/shell/settings.h"
#include "tests/support/gl.h"

namespace {

skr_vertex vtx(float x, float y, float u = 0, float v = 0, float z = 0, uint16_t mode = 0,
               uint16_t flags = 0) {
    skr_vertex e = {};
    e.x = x;
    e.y = y;
    e.u = u;
    e.v = v;
    e.r = e.g = e.b = 128;
    e.a = 255;
    e.camera_z = z;
    e.mode = mode;
    e.flags = flags;
    return e;
}

// The two halves of a rectangle, as the GPU hands a quad over.
void quad(std::vector<skr_triangle>& out, float x0, float y0, float x1, float y1, float u0,
          float v0, float u1, float v1, uint16_t mode, uint16_t flags = 0, float z = 0) {
    const skr_vertex tl = vtx(x0, y0, u0, v0, z, mode, flags),
                     tr = vtx(x1, y0, u1, v0, z, mode, flags);
    const skr_vertex bl = vtx(x0, y1, u0, v1, z, mode, flags),
                     br = vtx(x1, y1, u1, v1, z, mode, flags);
    out.push_back({{tl, tr, bl}});
    out.push_back({{tr, bl, br}});
}

TEST(SkrGlWideRects, AreaAndArtRectanglesFollowTheAspect) {
    const skr_rect d = {0, 0, 320, 240};
    struct {
        int aspect, dw, dh;
        skr_rect a, r;
    } cases[] = {
        // 4:3: everything is D
        {0, 1920, 1080, {0, 0, 320, 240}, {0, 0, 320, 240}},
        // 16:9: 320 x 1.3333333 = 426.67 wide, centred; R = A (not above 1.01 x 426.67)
        {1, 1920, 1080, {-53.333328f, 0, 426.66666f, 240}, {-53.333328f, 0, 426.66666f, 240}},
        // 21:9: 320 x 1.7499999 = 560; R is the 16:9 part, 426.67 wide and centred
        {3, 1920, 1080, {-120, 0, 560, 240}, {-53.333336f, 0, 426.66669f, 240}},
        // the window's aspect, wider: k = (2560 / 1080) / 1.3333334 = 1.7777777
        {2, 2560, 1080, {-124.44443f, 0, 568.88885f, 240}, {-53.333336f, 0, 426.66669f, 240}},
        // the window's aspect, taller: k = (1024 / 1280) / 1.3333334 = 0.6; height 240 / 0.6
        {2, 1024, 1280, {0, -80, 320, 400}, {0, -80, 320, 400}},
        // an empty drawable: unchanged
        {1, 0, 0, {0, 0, 320, 240}, {0, 0, 320, 240}},
    };
    for (const auto& c : cases) {
        const skr_rect a = skr_area_rect(d, c.aspect, c.dw, c.dh);
        const skr_rect r = skr_art_rect(d, a, 0);
        EXPECT_NEAR(a.x, c.a.x, 1e-3) << c.aspect << " " << c.dw;
        EXPECT_NEAR(a.y, c.a.y, 1e-3) << c.aspect << " " << c.dw;
        EXPECT_NEAR(a.w, c.a.w, 1e-3) << c.aspect << " " << c.dw;
        EXPECT_NEAR(a.h, c.a.h, 1e-3) << c.aspect << " " << c.dw;
        EXPECT_NEAR(r.x, c.r.x, 1e-3) << c.aspect << " " << c.dw;
        EXPECT_NEAR(r.w, c.r.w, 1e-3) << c.aspect << " " << c.dw;
        EXPECT_NEAR(r.y, c.r.y, 1e-3) << c.aspect << " " << c.dw;
        EXPECT_NEAR(r.h, c.r.h, 1e-3) << c.aspect << " " << c.dw;
        // with original assets the art stays in D
        const skr_rect o = skr_art_rect(d, a, 1);
        EXPECT_EQ(o.x, 0);
        EXPECT_EQ(o.w, 320);
    }
}

struct wide_fixture {
    skr_wide_input in = {};
    wide_fixture(int aspect) {
        in.d = {0, 0, 320, 240};
        in.a = skr_area_rect(in.d, aspect, 1920, 1080);
        in.r = skr_art_rect(in.d, in.a, 0);
        in.aspect = aspect;
    }
};

TEST(SkrGlWideAdapt, BackgroundsWidenWithTheirTextureMappingAndOthersStay) {
    wide_fixture f(1);
    std::vector<skr_triangle> t;
    // a background quad over D, u = x / 2 + 10, v = y / 4
    quad(t, 0, 0, 320, 240, 10, 0, 170, 60, SKR_MODE_TEXTURED);
    // a small 2D panel (not tall enough), a semi-transparent full-height quad, and a
    // 3D-depth full-height quad: none widens
    quad(t, 0, 0, 100, 50, 0, 0, 10, 10, SKR_MODE_TEXTURED);
    quad(t, 0, 0, 320, 240, 0, 0, 10, 10, SKR_MODE_TEXTURED | SKR_MODE_SEMI);
    quad(t, 0, 0, 320, 240, 0, 0, 10, 10, SKR_MODE_TEXTURED, 0, 5.0f);
    const std::vector<skr_triangle> before = t;
    ASSERT_TRUE(skr_wide_wanted(f.in));
    skr_wide_adapt(f.in, t.data(), (int32_t)t.size());
    // left edge to A.x = -53.33 with u = -53.33 / 2 + 10 = -16.67; right edge to 373.33 with
    // u = 373.33 / 2 + 10 = 196.67; rows stay (A has D's height)
    const skr_vertex& tl = t[0].v[0];
    EXPECT_NEAR(tl.x, -53.3333f, 1e-3);
    EXPECT_NEAR(tl.u, -16.6667f, 1e-3);
    EXPECT_EQ(tl.y, 0);
    EXPECT_EQ(tl.v, 0);
    const skr_vertex& br = t[1].v[2];
    EXPECT_NEAR(br.x, 373.3333f, 1e-3);
    EXPECT_NEAR(br.u, 196.6667f, 1e-3);
    EXPECT_EQ(br.v, 60);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(t[0].v[k].flags & SKR_FLAG_WIDENED, SKR_FLAG_WIDENED);
        EXPECT_EQ(t[1].v[k].flags & SKR_FLAG_WIDENED, SKR_FLAG_WIDENED);
    }
    for (size_t i = 2; i < t.size(); i++)
        EXPECT_EQ(std::memcmp(&t[i], &before[i], sizeof t[i]), 0) << i;
}

TEST(SkrGlWideAdapt, FullScreenArtIsPlacedInTheArtRectangle) {
    wide_fixture f(3);
    f.in.fullscreen_art = 1;
    std::vector<skr_triangle> t;
    // drawn somewhere in VRAM; u, v hold the position inside the art rectangle
    quad(t, 5, 7, 25, 30, 0, 0, 1, 1, SKR_MODE_ART, SKR_FLAG_FULLSCREEN_ART);
    skr_wide_adapt(f.in, t.data(), (int32_t)t.size());
    // R at 21:9: x -53.33 .. 373.33, y 0 .. 240
    EXPECT_NEAR(t[0].v[0].x, -53.3333f, 1e-3);
    EXPECT_NEAR(t[0].v[1].x, 373.3333f, 1e-3);
    EXPECT_EQ(t[0].v[2].y, 240);
    EXPECT_EQ(t[0].v[0].y, 0);
}

TEST(SkrGlWideAdapt, MenuAndCustomTrackRules) {
    // mode M: a 3D triangle around the preview spot (virtual 1370, 815 = draw 228.3, 181.1)
    // collapses; one elsewhere stays
    {
        wide_fixture f(0);
        f.in.menu_track_preview = 1;
        std::vector<skr_triangle> t;
        quad(t, 220, 175, 236, 187, 0, 0, 1, 1, SKR_MODE_TEXTURED, 0, 10.0f);
        quad(t, 20, 20, 36, 30, 0, 0, 1, 1, SKR_MODE_TEXTURED, 0, 10.0f);
        skr_wide_adapt(f.in, t.data(), (int32_t)t.size());
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(t[i].v[1].x, t[i].v[0].x);
            EXPECT_EQ(t[i].v[2].y, t[i].v[0].y);
        }
        EXPECT_NE(t[2].v[1].x, t[2].v[0].x);
    }
    // a custom track in force: its full-screen 2D backdrop is removed, a HUD panel is not
    {
        wide_fixture f(1);
        f.in.custom_track = 1;
        std::vector<skr_triangle> t;
        quad(t, 0, 0, 320, 240, 0, 0, 10, 10, SKR_MODE_TEXTURED);
        quad(t, 0, 0, 100, 240, 0, 0, 10, 10, SKR_MODE_TEXTURED); // 0.31 of D's width
        skr_wide_adapt(f.in, t.data(), (int32_t)t.size());
        EXPECT_EQ(t[0].v[0].x, -9999.0f);
        EXPECT_EQ(t[1].v[2].y, -9999.0f);
        EXPECT_EQ(t[2].v[1].x, 100.0f);
    }
    // the multiplayer menu over the main menu: the 3D picture moves, vx' = (vx - 795) x 0.78
    // + 850; a vertex at draw x 100 (vx 600) lands at vx 697.9 = draw 116.3167
    {
        wide_fixture f(0);
        f.in.multiplayer_menu = 1;
        f.in.main_menu_overlay = 1;
        std::vector<skr_triangle> t;
        quad(t, 100, 60, 140, 90, 0, 0, 1, 1, SKR_MODE_TEXTURED, 0, 10.0f);
        skr_wide_adapt(f.in, t.data(), (int32_t)t.size());
        EXPECT_NEAR(t[0].v[0].x, 116.3167f, 1e-3);
        // vy 270 -> (270 - 455) x 0.8 + 420 = 272 -> draw y 60.444
        EXPECT_NEAR(t[0].v[0].y, 60.4444f, 1e-3);
    }
    // ... and the right-hand part of its full-screen art picture moves aside after it was
    // placed, vx' = (vx - 1450) x 0.68 + 1360, vy' = (vy - 785) x 0.9 + 785: the vertex at
    // draw 250, 170 (vx 1500, vy 765) lands at vx 1394, vy 767 = draw 232.333, 170.444.
    // Built-in art itself (mode bit 13) and the left part stay where they are placed.
    {
        wide_fixture f(0);
        f.in.multiplayer_menu = 1;
        f.in.main_menu_overlay = 1;
        f.in.fullscreen_art = 1;
        std::vector<skr_triangle> t;
        quad(t, 250, 170, 290, 190, 250 / 320.0f, 170 / 240.0f, 290 / 320.0f, 190 / 240.0f, 0,
             SKR_FLAG_FULLSCREEN_ART);
        quad(t, 250, 170, 290, 190, 250 / 320.0f, 170 / 240.0f, 290 / 320.0f, 190 / 240.0f,
             SKR_MODE_ART, SKR_FLAG_FULLSCREEN_ART);
        quad(t, 20, 170, 60, 190, 20 / 320.0f, 170 / 240.0f, 60 / 320.0f, 190 / 240.0f, 0,
             SKR_FLAG_FULLSCREEN_ART);
        skr_wide_adapt(f.in, t.data(), (int32_t)t.size());
        EXPECT_NEAR(t[0].v[0].x, 232.3333f, 1e-3);
        EXPECT_NEAR(t[0].v[0].y, 170.4444f, 1e-3);
        EXPECT_NEAR(t[2].v[0].x, 250.0f, 1e-3);
        EXPECT_NEAR(t[4].v[0].x, 20.0f, 1e-3);
    }
}

// An opaque untextured quad across the whole display (a view's clear fill, the split
// screen's divider) spans A's width on a wide frame, in a frame with 3D content as in the PC
// look's 2D screens; its rows stay unless on D's top or bottom. Narrower, textured,
// semi-transparent or 3D quads stay, as does everything with original assets on a 2D screen
// and on a 4:3 frame.
TEST(SkrGlWideAdapt, QuadsAcrossTheDisplayReachTheFrameEdges) {
    struct across_case {
        const char* name;
        int aspect, has_3d, custom_track, original_assets;
        float x0, y0, x1, y1;
        uint16_t mode;
        float z;
        bool widens;
    };
    const across_case cases[] = {
        {"a view's clear fill in a race frame", 1, 1, 0, 0, 0, 0, 320, 118, SKR_MODE_FILL, 0, true},
        {"a custom track's clear fill", 1, 1, 1, 0, 0, 0, 320, 240, SKR_MODE_FILL, 0, true},
        {"the divider on a 2D frame", 1, 0, 0, 0, 0, 119, 384, 121, 0, 0, true},
        {"the divider with original assets in a race frame", 1, 1, 0, 1, 0, 119, 320, 121, 0, 0, true},
        {"the divider with original assets on a 2D frame", 1, 0, 0, 1, 0, 119, 320, 121, 0, 0, false},
        {"narrower than the display", 1, 1, 0, 0, 0, 119, 300, 121, 0, 0, false},
        {"textured", 1, 1, 0, 0, 0, 119, 320, 121, SKR_MODE_TEXTURED, 0, false},
        {"semi-transparent", 1, 1, 0, 0, 0, 119, 320, 121, SKR_MODE_SEMI, 0, false},
        {"a 3D quad", 1, 1, 0, 0, 0, 119, 320, 121, 0, 10, false},
        {"a 4:3 frame", 0, 1, 0, 0, 0, 119, 320, 121, 0, 0, false},
    };
    for (const across_case& c : cases) {
        SCOPED_TRACE(c.name);
        wide_fixture f(c.aspect);
        f.in.has_3d = c.has_3d;
        f.in.custom_track = c.custom_track;
        f.in.original_assets = c.original_assets;
        std::vector<skr_triangle> t;
        quad(t, c.x0, c.y0, c.x1, c.y1, 0, 0, 0, 0, c.mode, 0, c.z);
        skr_wide_adapt(f.in, t.data(), (int32_t)t.size());
        // A at 16:9: x -53.33 .. 373.33, D's rows
        EXPECT_NEAR(t[0].v[0].x, c.widens ? -53.3333f : c.x0, 1e-3);
        EXPECT_NEAR(t[1].v[2].x, c.widens && c.x1 < 373.3333f ? 373.3333f : c.x1, 1e-3);
        EXPECT_EQ(t[0].v[0].y, c.y0);
        EXPECT_EQ(t[1].v[2].y, c.y1);
    }
}

// ---------------------------------------------------------------------------
// Read-back at 16:9 and 21:9: a 4:3 background and a full-screen HD art picture.

void drawable_1080p(int* w, int* h) {
    *w = 1920;
    *h = 1080;
}

constexpr int PAGE_X = 512; // the background's 15-bit texels
constexpr uint16_t GREEN = 31 << 5, YELLOW = 31 | 31 << 5, RED = 31, BLUE = 31 << 10;

TEST(SkrGlWide, PictureEdgesAtSixteenAndTwentyOneNinths) {
    test_gl gl;
    if (!gl.start()) GTEST_SKIP() << gl.why();
    settings_reset();
    skr_capture_reset();
    skr_draw_hooks_set_defaults();
    skr_draw_forget();
    testing::internal::CaptureStderr();
    ASSERT_EQ(skr_init(), 0);
    testing::internal::GetCapturedStderr();
    skr_draw_hooks.drawable_size = drawable_1080p;
    // the art: left half red, right half blue
    const uint8_t art[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    builtin_art_texture[0] = skr_gl_texture(art, 2, 1, SKR_UNIT_BUILTIN, 0, 0);
    ASSERT_NE(builtin_art_texture[0], 0u);
    // the background texture: green for u below 128, yellow from there
    static uint16_t vram[GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT];
    for (int y = 0; y < 240; y++)
        for (int u = 0; u < 256; u++)
            vram[y * GPU_VRAM_WIDTH + PAGE_X + u] = u < 128 ? GREEN : YELLOW;
    skr_gl_vram_upload(vram);

    std::vector<skr_triangle> bg;
    // a 15-bit background over D = 320 x 240; u 0 .. 256 across it (limits 0 .. 255)
    quad(bg, 0, 0, 320, 240, 0, 0, 256, 240, SKR_MODE_TEXTURED | 2 << SKR_MODE_DEPTH_SHIFT);
    for (skr_triangle& t : bg)
        for (skr_vertex& v : t.v) {
            v.tpage = PAGE_X / 64;
            v.limits[0] = 0;
            v.limits[1] = 0;
            v.limits[2] = 255;
            v.limits[3] = 239;
        }
    std::vector<skr_triangle> with_art = bg;
    quad(with_art, 0, 0, 1, 1, 0, 0, 1, 1, SKR_MODE_ART, SKR_FLAG_FULLSCREEN_ART);
    const skr_key bg_key = {0, 0, 319, 239, 0, 0};
    const skr_key art_key = {0, 0, 319, 239, SKR_CLASS_ART | 1u << SKR_CLASS_ART_SHIFT, 0};
    std::vector<skr_key> keys = {bg_key, bg_key, art_key, art_key};

    struct expect {
        int column;
        uint16_t colour;
    };
    struct {
        int aspect, fw;
        bool art;
        std::vector<expect> columns;
    } cases[] = {
        // 4:3: the art fills the frame
        {0, 320, true, {{0, RED}, {159, RED}, {160, BLUE}, {319, BLUE}}},
        // 16:9, frame lround(240 x 16 / 9) = 427: R = A, the art reaches both edges
        {1, 427, true, {{0, RED}, {426, BLUE}}},
        // 16:9 without art: the background reaches both edges (its clamped edge texels)
        {1, 427, false, {{0, GREEN}, {213, YELLOW}, {426, YELLOW}}},
        // 21:9, frame 560: A = -120 .. 440; R = -53.33 .. 373.33 covers pixels 66.67 ..
        // 493.33, so columns 67 .. 492 are art and the widened background shows beside it
        {3,
         560,
         true,
         {{0, GREEN}, {66, GREEN}, {67, RED}, {492, BLUE}, {493, YELLOW}, {559, YELLOW}}},
    };
    for (const auto& c : cases) {
        cfg.aspect = c.aspect;
        test_gl_target target;
        ASSERT_TRUE(target.make(c.fw, 240));
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        skr_fw = c.fw;
        skr_fh = 240;
        std::vector<skr_triangle> tris = c.art ? with_art : bg;
        skr_command_list list = {};
        list.tris = tris.data();
        list.keys = keys.data();
        list.count = (int32_t)tris.size();
        list.capacity = list.count;
        list.home_valid = 1;
        list.home_x1 = 319;
        list.home_y1 = 239;
        skr_draw_list(&list, skr_rect{0, 0, 320, 240});
        ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        const std::vector<uint16_t> row = test_gl_read_15(0, 120, c.fw, 1, 240);
        for (const expect& e : c.columns)
            EXPECT_EQ(row[(size_t)e.column], e.colour)
                << "aspect " << c.aspect << (c.art ? " art" : "") << " column " << e.column;
    }
    builtin_art_texture[0] = 0;
    skr_active = 0;
}

} // namespace

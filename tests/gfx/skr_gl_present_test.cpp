// skr_present on llvmpipe: the VRAM mirror (changed lines only, each ring texture once),
// the area images (reused, kept per display area, the least recently used evicted), the
// window box as it reaches the window, the side softening of widened 2D screens,
// screenshots and the render diagnostic.
#include <gtest/gtest.h>

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/gfx/gpu.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/gl.h"
#include "runtime/gfx/skr/post.h"
#include "runtime/gfx/skr/present.h"
#include "runtime/shell/settings.h"
#include "tests/support/gl.h"
#include "tests/support/tempdir.h"

namespace {

skr_vertex vtx(float x, float y, uint32_t rgb) {
    skr_vertex e = {};
    e.x = x;
    e.y = y;
    e.r = rgb & 0xFF;
    e.g = (rgb >> 8) & 0xFF;
    e.b = (rgb >> 16) & 0xFF;
    e.a = 255;
    return e;
}

// A hand-made live list of untextured triangles, 0x00BBGGRR colours.
struct test_list {
    std::vector<skr_triangle> tris;
    std::vector<skr_key> keys;
    skr_command_list list = {};
    int32_t x0 = 0, y0 = 0;
    test_list(int32_t hx, int32_t hy, uint32_t generation) : x0(hx), y0(hy) {
        list.generation = generation;
    }
    void tri(skr_vertex a, skr_vertex b, skr_vertex c, uint32_t cls = 0) {
        tris.push_back({{a, b, c}});
        keys.push_back({(int16_t)x0, (int16_t)y0, (int16_t)(x0 + 319), (int16_t)(y0 + 239), cls, 0});
    }
    void rect(float rx0, float ry0, float rx1, float ry1, uint32_t rgb, uint32_t cls = 0) {
        tri(vtx(rx0, ry0, rgb), vtx(rx1, ry0, rgb), vtx(rx0, ry1, rgb), cls);
        tri(vtx(rx1, ry0, rgb), vtx(rx0, ry1, rgb), vtx(rx1, ry1, rgb), cls);
    }
    skr_command_list* get(void) {
        list.tris = tris.data();
        list.keys = keys.data();
        list.count = (int32_t)tris.size();
        list.capacity = list.count;
        list.home_valid = 1;
        list.home_x0 = x0;
        list.home_y0 = y0;
        list.home_x1 = x0 + 319;
        list.home_y1 = y0 + 239;
        return &list;
    }
};

int draw_calls = 0;
void counting_draw(const skr_command_list* list, skr_rect d) {
    draw_calls++;
    skr_draw_list(list, d);
}

// The window's back buffer just before the swap, rows top to bottom.
std::vector<uint8_t> window_px;
int window_w = 0, window_h = 0, swaps = 0;
void capture_swap(SDL_Window* window) {
    swaps++;
    SDL_GL_GetDrawableSize(window, &window_w, &window_h);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    window_px = test_gl_read_rgba(0, 0, window_w, window_h, window_h);
}

uint32_t window_at(int x, int y) {
    const uint8_t* p = &window_px[((size_t)y * window_w + x) * 4];
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
}

// The internal frame's pixel (top-down rows) as 0x00BBGGRR.
uint32_t frame_at(int x, int y) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, skr_cur_fbo);
    std::vector<uint8_t> p = test_gl_read_rgba(x, y, 1, 1, skr_fh);
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
}

// A VRAM row of one 15-bit colour, marked as a CPU write would mark it.
void fill_vram_row(int y, uint16_t colour, bool flag = true) {
    for (int x = 0; x < GPU_VRAM_WIDTH; x++) gpu_vram[(size_t)y * GPU_VRAM_WIDTH + x] = colour;
    if (flag) skr_vram_mark_dirty(y, 1);
}

constexpr gpu_display D0 = {0, 0, 320, 240, 0, 1};

class SkrGlPresent : public ::testing::Test {
protected:
    void SetUp() override {
        settings_reset();
        skr_capture_reset();
        skr_draw_hooks_set_defaults();
        skr_draw_forget();
        skr_present_hooks_set_defaults();
        skr_present_forget();
        skr_present_hooks.draw_list = counting_draw;
        skr_present_hooks.swap = capture_swap;
        draw_calls = swaps = 0;
        std::memset(gpu_vram, 0, sizeof gpu_vram);
        ASSERT_TRUE(cwd.enter(dir.path));
    }
    void TearDown() override {
        skr_capture_reset();
        skr_present_forget();
        skr_post_forget();
        skr_active = 0;
    }
    // The context with a window of w x h; false (the test skips) without Xvfb.
    bool start(int w, int h) {
        if (!gl.start(w, h)) return false;
        testing::internal::CaptureStderr();
        const int rc = skr_init();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, 0);
        return rc == 0;
    }
    void present(const gpu_display& d, const char* shot = nullptr) {
        ASSERT_EQ(skr_present(gl.window(), &d, shot), 0);
    }
    test_gl gl;
    temp_dir dir;
    working_folder cwd;
};

#define START(w, h)                                                                                \
    do {                                                                                           \
        if (!start(w, h)) GTEST_SKIP() << gl.why();                                                \
    } while (0)

// ---------------------------------------------------------------------------
// The VRAM mirror

// The first presentation sends the whole picture to the ring texture it moves to (one run
// of 512 lines); each of the other two gets it at its own first use.
TEST_F(SkrGlPresent, FirstPresentationsSendTheWholePictureOncePerRingTexture) {
    START(320, 240);
    for (int i = 1; i <= 4; i++) {
        present(D0);
        const uint64_t sent = i < 3 ? (uint64_t)i : 3u;
        EXPECT_EQ(skr_vram_stats.lines, 512u * sent) << i;
        EXPECT_EQ(skr_vram_stats.runs, sent) << i;
    }
}

// After the start, a changed line goes to each ring texture once; two lines apart are two
// runs, two neighbours one run; a flagged line whose words did not change sends nothing.
TEST_F(SkrGlPresent, OnlyChangedLinesAreUploadedInRuns) {
    START(320, 240);
    for (int i = 0; i < 3; i++) present(D0); // every ring texture has the picture
    struct {
        const char* what;
        std::vector<int> rows;
        bool change;
        uint64_t lines, runs; // per presentation, for each of the three
    } cases[] = {
        {"one line", {100}, true, 1, 1},
        {"two lines apart", {10, 12}, true, 2, 2},
        {"two neighbours", {20, 21}, true, 2, 1},
        {"flagged, unchanged", {30}, false, 0, 0},
    };
    uint16_t colour = 0x001F;
    for (const auto& c : cases) {
        for (int y : c.rows) fill_vram_row(y, c.change ? ++colour : gpu_vram[(size_t)y * 1024], true);
        const skr_vram_upload_stats before = skr_vram_stats;
        for (int i = 0; i < 3; i++) present(D0);
        EXPECT_EQ(skr_vram_stats.lines - before.lines, 3 * c.lines) << c.what;
        EXPECT_EQ(skr_vram_stats.runs - before.runs, 3 * c.runs) << c.what;
        // and nothing more once all three have it
        const skr_vram_upload_stats after = skr_vram_stats;
        present(D0);
        EXPECT_EQ(skr_vram_stats.lines, after.lines) << c.what;
    }
    EXPECT_EQ(skr_vram_row_dirty[100], 0);
    EXPECT_EQ(skr_vram_has_dirty, 0);
}

// Without a list the frame is D's VRAM picture: the changed line shows on every ring
// texture in turn (red 31 -> 0xF8 in 8 bits through the 5-bit channel).
TEST_F(SkrGlPresent, UploadedLineReachesThePictureOnEveryRingTexture) {
    START(320, 240);
    present(D0);
    fill_vram_row(57, 0x001F);
    for (int i = 0; i < 3; i++) {
        present(D0);
        EXPECT_EQ(frame_at(5, 57) & 0xFF, 0xFFu) << i; // 31 / 31 -> 255
        EXPECT_EQ(frame_at(5, 58), 0u) << i;
    }
}

// A publication is shown with its snapshot; rows the game changed after the snapshot are
// flagged, but they must still reach the mirror when the live VRAM is shown again.
TEST_F(SkrGlPresent, LiveVramChangedWhileASnapshotWasShownIsNotLost) {
    START(320, 240);
    present(D0); // the shadow starts from black VRAM
    fill_vram_row(50, 0x001F); // red
    test_list world(0, 0, 1);
    skr_vertex a = vtx(0, 0, 0x808080), b = vtx(10, 0, 0x808080), c = vtx(0, 10, 0x808080);
    a.flags = b.flags = c.flags = SKR_FLAG_TERRAIN;
    world.tri(a, b, c);
    skr_publication_commit(world.get()); // snapshot with row 50 red
    ASSERT_TRUE(skr_publications[0].valid);
    fill_vram_row(50, 0x03E0); // green, after the snapshot
    present(D0);
    EXPECT_EQ(skr_shown_list, &skr_publications[0].list);
    skr_publication_release(0);
    for (int i = 0; i < 3; i++) {
        present(D0); // live VRAM again, on each ring texture
        EXPECT_EQ(frame_at(100, 50), 0x00FF00u) << i;
    }
}

// ---------------------------------------------------------------------------
// Area images

// The same list presented again is not drawn again, and the image stays; a grown list
// or a new generation is drawn.
TEST_F(SkrGlPresent, SameListPresentedTwiceReusesItsAreaImage) {
    START(320, 240);
    test_list l(0, 0, 7);
    l.rect(0, 0, 320, 240, 0x0000FF);
    skr_order[SKR_C] = l.get();
    present(D0);
    present(D0);
    EXPECT_EQ(draw_calls, 1);
    EXPECT_EQ(frame_at(160, 120), 0x0000FFu);
    l.rect(0, 0, 10, 10, 0x00FF00); // the list grew: drawn over the previous image
    skr_order[SKR_C] = l.get();
    present(D0);
    EXPECT_EQ(draw_calls, 2);
    EXPECT_EQ(frame_at(5, 5), 0x00FF00u);
    l.list.generation = 8; // a new list of the same area
    present(D0);
    EXPECT_EQ(draw_calls, 3);
}

// A list that does not clear the screen is drawn over the area's previous image; one with
// the cleared flag starts from black.
TEST_F(SkrGlPresent, PartialRedrawBuildsOnThePreviousImage) {
    START(320, 240);
    test_list first(0, 0, 1);
    first.rect(0, 0, 320, 240, 0xFF0000);
    skr_order[SKR_C] = first.get();
    present(D0);
    test_list second(0, 0, 2);
    second.rect(0, 0, 20, 20, 0x00FF00);
    skr_order[SKR_C] = second.get();
    present(D0);
    EXPECT_EQ(frame_at(10, 10), 0x00FF00u);
    EXPECT_EQ(frame_at(200, 200), 0xFF0000u); // kept from the first frame
    test_list third(0, 0, 3);
    third.rect(0, 0, 20, 20, 0x0000FF);
    third.get()->cleared = 1;
    skr_order[SKR_C] = third.get();
    present(D0);
    EXPECT_EQ(frame_at(10, 10), 0x0000FFu);
    EXPECT_EQ(frame_at(200, 200), 0u);
}

// A console reset between two sessions: the new session's first publication is drawn,
// even with the number of triangles the old one had, and nothing of the old picture shows
// where the new one does not draw.
TEST_F(SkrGlPresent, ConsoleResetLeavesNoPictureOfTheSessionBefore) {
    START(320, 240);
    auto publish = [](uint32_t colour, float w) { // a race frame: terrain, so publishable
        test_list l(0, 0, 1);
        l.rect(0, 0, w, 240, colour);
        for (skr_triangle& t : l.tris)
            for (skr_vertex& v : t.v) v.flags = SKR_FLAG_TERRAIN;
        skr_publication_commit(l.get());
    };
    publish(0x0000FF, 320); // red, the whole screen
    present(D0);
    EXPECT_EQ(frame_at(160, 120), 0x0000FFu);
    skr_capture_reset();
    publish(0x00FF00, 320); // green, as many triangles
    present(D0);
    EXPECT_EQ(frame_at(160, 120), 0x00FF00u);
    skr_capture_reset();
    publish(0xFF0000, 100); // blue over the left part only
    present(D0);
    EXPECT_EQ(frame_at(50, 120), 0xFF0000u);
    EXPECT_EQ(frame_at(200, 120), 0u); // black, not the green of the session before
}

// Two areas shown in turn keep two images; a third takes the last free entry; a fourth
// takes the least recently used one. Only the live F and C are looked at, so each list is
// made C before it is shown.
TEST_F(SkrGlPresent, AlternatingAreasKeepTheirImagesAndAFourthEvictsTheOldest) {
    START(320, 240);
    test_list a(0, 0, 1), b(0, 256, 2), c(512, 0, 3), e(512, 256, 4);
    a.rect(0, 0, 320, 240, 0x0000FF);
    b.rect(0, 256, 320, 496, 0x00FF00);
    c.rect(512, 0, 832, 240, 0xFF0000);
    e.rect(512, 256, 832, 496, 0xFFFFFF);
    struct shown {
        test_list* l;
        gpu_display d;
        uint32_t colour;
    };
    const shown A = {&a, {0, 0, 320, 240, 0, 1}, 0x0000FF}, B = {&b, {0, 256, 320, 240, 0, 1}, 0x00FF00},
                C = {&c, {512, 0, 320, 240, 0, 1}, 0xFF0000}, E = {&e, {512, 256, 320, 240, 0, 1}, 0xFFFFFF};
    auto show = [&](const shown& s) {
        skr_order[SKR_C] = s.l->get();
        present(s.d);
        EXPECT_EQ(frame_at(160, 120), s.colour);
        return skr_shown_area;
    };
    const int area_a = show(A), area_b = show(B);
    EXPECT_NE(area_a, area_b);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(show(A), area_a);
        EXPECT_EQ(show(B), area_b);
    }
    EXPECT_EQ(draw_calls, 2);
    const int area_c = show(C); // the free entry
    EXPECT_EQ(draw_calls, 3);
    show(A);
    show(B);
    EXPECT_EQ(draw_calls, 3); // all three kept
    EXPECT_EQ(show(E), area_c); // C was used longest ago
    EXPECT_EQ(draw_calls, 4);
    show(A);
    show(B);
    EXPECT_EQ(draw_calls, 4);
    EXPECT_EQ(show(C), area_c); // drawn again, in the entry E took (now the oldest)
    EXPECT_EQ(draw_calls, 5);
}

// ---------------------------------------------------------------------------
// List choice

// The live F is shown before C; a publication is shown before a live list without art;
// a zero-sized display shows no list; the sequence is the publication's.
TEST_F(SkrGlPresent, ListChoicePrefersArtScreensThenPublications) {
    START(320, 240);
    test_list f(0, 0, 5), c(0, 0, 6), art(0, 0, 9);
    f.rect(0, 0, 320, 240, 0x0000FF);
    c.rect(0, 0, 320, 240, 0x00FF00);
    skr_vertex p = vtx(0, 0, 0x808080), q = vtx(320, 0, 0x808080), r = vtx(0, 240, 0x808080);
    p.flags = q.flags = r.flags = SKR_FLAG_FULLSCREEN_ART;
    art.tri(p, q, r);
    skr_order[SKR_F] = f.get();
    skr_order[SKR_C] = c.get();
    present(D0);
    EXPECT_EQ(skr_shown_list, &f.list);
    EXPECT_EQ(skr_frame_sequence(), 0u);

    test_list world(0, 0, 11);
    skr_vertex t0 = vtx(0, 0, 0), t1 = vtx(9, 0, 0), t2 = vtx(0, 9, 0);
    t0.flags = t1.flags = t2.flags = SKR_FLAG_TERRAIN;
    world.tri(t0, t1, t2);
    skr_publication_commit(world.get());
    skr_publication_commit(world.get()); // the same slot again: sequence 2
    present(D0);
    EXPECT_EQ(skr_shown_list, &skr_publications[0].list);
    EXPECT_EQ(skr_frame_sequence(), 2u);

    skr_order[SKR_C] = art.get(); // an art screen in the live C wins over the publication
    present(D0);
    EXPECT_EQ(skr_shown_list, &art.list);
    EXPECT_EQ(skr_frame_sequence(), 0u);

    const gpu_display empty = {0, 0, 0, 240, 0, 1};
    present(empty);
    EXPECT_EQ(skr_shown_list, nullptr);
}

// ---------------------------------------------------------------------------
// The window box, as it reaches the window

// The frame reaches the window in its box; everything outside is black. The list fills D
// with blue.
void expect_boxed(int w, int h, int x0, int y0, int bw, int bh) {
    ASSERT_EQ(window_w, w);
    ASSERT_EQ(window_h, h);
    int wrong_inside = 0, wrong_outside = 0;
    for (int y = 0; y < h; y += 3)
        for (int x = 0; x < w; x += 3) {
            const bool inside = x >= x0 && x < x0 + bw && y >= y0 && y < y0 + bh;
            const uint32_t px = window_at(x, y);
            if (inside && px != 0xFF0000u) wrong_inside++;
            if (!inside && px != 0) wrong_outside++;
        }
    EXPECT_EQ(wrong_inside, 0);
    EXPECT_EQ(wrong_outside, 0);
    // the box's edges
    EXPECT_EQ(window_at(x0, y0), 0xFF0000u);
    EXPECT_EQ(window_at(x0 + bw - 1, y0 + bh - 1), 0xFF0000u);
    if (x0 > 0) {
        EXPECT_EQ(window_at(x0 - 1, y0), 0u);
    }
    if (y0 > 0) {
        EXPECT_EQ(window_at(x0, y0 - 1), 0u);
    }
}

// 640 x 360 with 4:3: frame 480 x 360 (320 x 360 / 240), box 360 x 4/3 = 480 wide at x 80.
TEST_F(SkrGlPresent, FourByThreeInAWideWindowGetsPillarBoxes) {
    START(640, 360);
    cfg.aspect = 0;
    test_list l(0, 0, 1);
    l.rect(0, 0, 320, 240, 0xFF0000);
    skr_order[SKR_C] = l.get();
    present(D0);
    EXPECT_EQ(skr_fw, 480);
    expect_boxed(640, 360, 80, 0, 480, 360);
}

// 480 x 360 with 16:9: frame 640 x 360 (the background widened over it), box 480 / 1.7777778
// = 270 high at y 45.
TEST_F(SkrGlPresent, SixteenByNineInANarrowWindowGetsLetterBoxes) {
    START(480, 360);
    cfg.aspect = 1;
    test_list l(0, 0, 1);
    l.rect(0, 0, 320, 240, 0xFF0000);
    skr_order[SKR_C] = l.get();
    present(D0);
    EXPECT_EQ(skr_fw, 640);
    expect_boxed(480, 360, 0, 45, 480, 270);
}

// ---------------------------------------------------------------------------
// Side softening

// 16:9 on 960 x 540 widens D (320 wide) to 426.67 (x from -53.33): bands of lround(53.33 /
// 426.67 x 960) = 120 pixels each side. Two full-height triangles of a background picture
// split the widened frame along its anti-diagonal (red texels above, blue below); at frame
// column 60 the edge lies at row 540 - 60 x 540 / 960 = 506. The nine-tap blur (step 0.018 x
// 540 = 9.7 rows) mixes blue into row 500 of the band; inside D (column 480, edge at row 270)
// row 264 stays red. The Performance look has no softening: the band stays sharp.
constexpr uint16_t TEXEL_RED = 31 | 0x8000, TEXEL_BLUE = 31 << 10 | 0x8000;

// The halves, textured (15-bit texels of VRAM page 8 without modulation: rows 0..119 red,
// 120..239 blue) or flat; or, as `strips` wide, full-height strips split the same way, each
// reaching one 4:3 edge or none (two strips: at frame column 60 the left one's edge lies at row
// 472).
void background_halves(test_list& l, bool textured, int strips = 1) {
    for (int y = 0; y < 240; y++) fill_vram_row(y, y < 120 ? TEXEL_RED : TEXEL_BLUE);
    const uint16_t mode = SKR_MODE_TEXTURED | SKR_MODE_RAW | 2 << SKR_MODE_DEPTH_SHIFT;
    auto v = [&](float x, float y, uint32_t rgb, float tv) {
        skr_vertex e = vtx(x, y, rgb);
        if (textured) {
            e.mode = mode;
            e.tpage = 8;
            e.u = 10;
            e.v = tv;
            e.limits[2] = 255;
            e.limits[3] = 255;
        }
        return e;
    };
    const float w = 320.0f / (float)strips;
    for (int i = 0; i < strips; i++) {
        const float x0 = w * (float)i, x1 = x0 + w;
        l.tri(v(x0, 0, 0x0000FF, 10), v(x1, 0, 0x0000FF, 10), v(x0, 240, 0x0000FF, 10));
        l.tri(v(x1, 0, 0xFF0000, 200), v(x1, 240, 0xFF0000, 200), v(x0, 240, 0xFF0000, 200));
    }
}

bool reddish(uint32_t c) { return (c & 0xFF) > 0xF0 && (c >> 16) == 0; }

class SkrGlPresentSoften : public SkrGlPresent, public ::testing::WithParamInterface<int> {};

TEST_P(SkrGlPresentSoften, WidenedSidesOfA2DScreenAreBlurredOutsideTheDisplayOnly) {
    START(960, 540);
    const bool soft = GetParam() != SETTINGS_PRESET_PERFORMANCE;
    cfg.aspect = 1;
    cfg.preset = GetParam();
    test_list l(0, 0, 1);
    background_halves(l, true);
    skr_order[SKR_C] = l.get();
    present(D0);
    ASSERT_EQ(skr_fw, 960);
    ASSERT_EQ(skr_fh, 540);
    const uint32_t band = frame_at(60, 500), far = frame_at(60, 100), centre = frame_at(480, 264);
    EXPECT_TRUE(reddish(far)) << std::hex << far;
    if (soft) {
        EXPECT_GT(band & 0xFF, 0u) << std::hex << band;
        EXPECT_GT(band >> 16, 0u) << std::hex << band;
    } else {
        EXPECT_EQ(band, far) << std::hex << band;
    }
    EXPECT_EQ(centre, far) << std::hex << centre;
}
INSTANTIATE_TEST_SUITE_P(Looks, SkrGlPresentSoften,
                         ::testing::Values(SETTINGS_PRESET_CLASSIC, SETTINGS_PRESET_PERFORMANCE));

// The softening blurs only a background picture widened beyond the 4:3 edge, whole or drawn
// as strips that each reach one edge. Over the same halves, a 3D triangle (camera depth, depth class) reaching into the left band keeps the
// band sharp: its own picture there is not smeared into a faded copy; one inside D does not.
// Flat halves (a plain sky) are not softened, nor are two half-height quads across D (a split
// screen's views with nothing of a background: widened across): at frame column 60 the quads
// meet at row 270, so row 262 stays red.
TEST_F(SkrGlPresent, SideSofteningLeavesFlatBackgroundsThe3DPictureAndQuadsAcrossSharp) {
    START(960, 540);
    cfg.aspect = 1;
    cfg.preset = SETTINGS_PRESET_CLASSIC;
    struct soften_case {
        const char* name;
        int halves; // 0 none, 1 textured, 2 flat
        int strips; // the halves' strips
        bool across;
        float x0, x1; // a 3D triangle's left and right, none when equal
        int row;      // the band's row that the blur mixes
        bool soft;
    };
    const soften_case cases[] = {
        {"a background picture", 1, 1, false, 0, 0, 500, true},
        {"a background of strips, each reaching one edge", 1, 2, false, 0, 0, 466, true},
        {"a 3D triangle inside the display", 1, 1, false, 100, 140, 500, true},
        {"a 3D triangle reaching into the band", 1, 1, false, -40, 20, 500, false},
        {"a flat background", 2, 1, false, 0, 0, 500, false},
        {"quads across the display, no background", 0, 1, true, 0, 0, 262, false},
    };
    uint32_t generation = 1;
    for (const soften_case& c : cases) {
        SCOPED_TRACE(c.name);
        test_list l(0, 0, generation++);
        if (c.halves) background_halves(l, c.halves == 1, c.strips);
        if (c.across) {
            l.rect(0, 0, 320, 120, 0x0000FF);
            l.rect(0, 120, 320, 240, 0xFF0000);
        }
        if (c.x1 > c.x0) {
            skr_vertex a = vtx(c.x0, 10, 0x00FF00), b = vtx(c.x1, 10, 0x00FF00), e = vtx(c.x0, 40, 0x00FF00);
            a.camera_z = b.camera_z = e.camera_z = 10;
            l.tri(a, b, e, SKR_CLASS_DEPTH);
        }
        skr_order[SKR_C] = l.get();
        present(D0);
        const uint32_t band = frame_at(60, c.row);
        if (c.soft)
            EXPECT_GT(band >> 16, 0u) << std::hex << band;
        else
            EXPECT_TRUE(reddish(band)) << std::hex << band;
    }
}

// ---------------------------------------------------------------------------
// Screenshots and the render diagnostic

std::vector<std::string> files_named(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d))
        if (std::string(e->d_name).rfind(prefix, 0) == 0) out.push_back(e->d_name);
    closedir(d);
    return out;
}

// The screenshot is the internal frame (fw x fh), top row first.
TEST_F(SkrGlPresent, ScreenshotWritesTheInternalFrame) {
    START(640, 360);
    test_list l(0, 0, 1);
    l.rect(0, 0, 320, 120, 0x0000FF);
    l.rect(0, 120, 320, 240, 0x00FF00);
    skr_order[SKR_C] = l.get();
    const std::string path = dir.file("shot_gl_00030.bmp");
    present(D0, path.c_str());
    SDL_Surface* s = SDL_LoadBMP(path.c_str());
    ASSERT_NE(s, nullptr) << SDL_GetError();
    EXPECT_EQ(s->w, 480); // 4:3 frame of 360 lines
    EXPECT_EQ(s->h, 360);
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    ASSERT_NE(c, nullptr);
    const uint32_t* px = static_cast<const uint32_t*>(c->pixels);
    const int pitch = c->pitch / 4;
    EXPECT_EQ(px[10 * pitch + 10] & 0xFFFFFFu, 0xFF0000u);  // top: red
    EXPECT_EQ(px[350 * pitch + 10] & 0xFFFFFFu, 0x00FF00u); // bottom: green
    SDL_FreeSurface(c);
    SDL_FreeSurface(s);
}

TEST_F(SkrGlPresent, ScreenshotThatCannotBeWrittenIsReported) {
    START(320, 240);
    const std::string path = dir.file("no/such/folder/shot.bmp");
    testing::internal::CaptureStderr();
    present(D0, path.c_str());
    EXPECT_EQ(save_fbo(path.c_str()), -1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("skr: the screenshot " + path + " could not be written\n"), std::string::npos)
        << log;
    EXPECT_EQ(swaps, 1); // the frame is still shown
}

std::string read_all(const std::string& path) {
    std::string s;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

const char* const CSV_HEADER =
    "triangle,mesh,key,depth_test,overlay,semi,clut,tpage,mode,flags,clip_x1,clip_y1,clip_x2,"
    "clip_y2,x0,y0,z0,u0,v0,r0,g0,b0,a0,x1,y1,z1,u1,v1,r1,g1,b1,a1,x2,y2,z2,u2,v2,r2,g2,b2,a2\n";

const char* const TXT_TAIL =
    "CSV coordinates are original draw/VRAM coordinates. Mesh rows are command markers, not "
    "triangles.\nsemi: 0=opaque,1=average,2=add,3=subtract,4=quarter-add. Texture per-pixel STP "
    "still applies.\nOverlay is the current renderer classification, not proof the object is "
    "HUD.\nVRAM binary: 1024x512 uint16 pixels, little-endian on this build.\n";

// What the presentation told of a render diagnostic written: its name and whether whole.
std::string diag_told;
void tell_diag(const char* name, int whole) { diag_told = std::string(name) + (whole ? " whole" : " not whole"); }

TEST_F(SkrGlPresent, RenderDiagnosticOfAnAbsentListHasTheHeaderOnly) {
    START(320, 240);
    skr_present_hooks.diag_written = tell_diag;
    diag_told.clear();
    skr_debug_request_capture();
    testing::internal::CaptureStderr();
    present(D0);
    const std::string log = testing::internal::GetCapturedStderr();
    std::vector<std::string> csv = files_named(dir.path, "render_diag_");
    std::string base;
    for (const std::string& n : csv)
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".csv") == 0) base = n.substr(0, n.size() - 4);
    ASSERT_FALSE(base.empty()) << log;
    EXPECT_EQ(base.substr(base.size() - 4), "_001");
    EXPECT_EQ(read_all(dir.file(base + ".csv")), CSV_HEADER);
    EXPECT_EQ(read_all(dir.file(base + ".txt")),
              std::string("render diagnostic 07\ndisplay=0,0,320,240 output=320,240\n"
                          "terrain_mode=original far=5400 terrain_markers=0\n"
                          "list=absent triangles=0 generation=0 cpu_fallback=0 last_world=-1\n"
                          "depth_tagged=0 overlay_classified=0 untracked=0 semi=0\n") +
                  TXT_TAIL);
    EXPECT_EQ(read_all(dir.file(base + "_vram.bin")).size(), 1048576u);
    SDL_Surface* s = SDL_LoadBMP(dir.file(base + ".bmp").c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, 320);
    SDL_FreeSurface(s);
    EXPECT_NE(log.find("render-diag: " + base + " data=saved; screenshot requested: " + base + ".bmp\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(skr_render_diag_pending, 0);
    EXPECT_EQ(diag_told, base + " whole") << "the shell is told, for its notice";
}

// Rows: triangle 0 a fill (class 8: no depth test, not overlay), 1 an overlay icon (bit 30,
// semi code 2), 2 a depth-tagged terrain triangle (bit 31 alone is not a depth-test bit, the
// native selector 1 in bit 4 is).
TEST_F(SkrGlPresent, RenderDiagnosticListsEveryTriangleOfTheShownList) {
    START(320, 240);
    test_list l(0, 0, 42);
    l.tri(vtx(0, 0, 0x030201), vtx(320, 0, 0x030201), vtx(0, 240, 0x030201), SKR_CLASS_FILL);
    skr_vertex i0 = vtx(1.5f, 2.25f, 0x0A0B0C), i1 = vtx(3, 4, 0), i2 = vtx(5, 6, 0);
    i0.u = 0.5f;
    i0.v = 7;
    i0.clut = 480 * 64 + 1;
    i0.tpage = 26;
    i0.mode = SKR_MODE_TEXTURED;
    i0.flags = 0;
    l.tri(i0, i1, i2, SKR_CLASS_OVERLAY | 2);
    skr_vertex t0 = vtx(10, 10, 0), t1 = vtx(20, 10, 0), t2 = vtx(10, 20, 0);
    t0.camera_z = 123.5f;
    t0.flags = t1.flags = t2.flags = SKR_FLAG_TERRAIN;
    l.tri(t0, t1, t2, SKR_CLASS_DEPTH | 1u << SKR_CLASS_NATIVE_SHIFT);
    skr_order[SKR_C] = l.get();
    skr_debug_request_capture();
    testing::internal::CaptureStderr();
    present(D0);
    testing::internal::GetCapturedStderr();
    std::string base;
    for (const std::string& n : files_named(dir.path, "render_diag_"))
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".txt") == 0) base = n.substr(0, n.size() - 4);
    ASSERT_FALSE(base.empty());
    EXPECT_EQ(read_all(dir.file(base + ".csv")),
              std::string(CSV_HEADER) +
                  "0,0,00000008,0,0,0,0,0,0,0,0,0,319,239"
                  ",0,0,0,0,0,1,2,3,255,320,0,0,0,0,1,2,3,255,0,240,0,0,0,1,2,3,255\n"
                  "1,0,40000002,0,1,2,30721,26,1,0,0,0,319,239"
                  ",1.5,2.25,0,0.5,7,12,11,10,255,3,4,0,0,0,0,0,0,255,5,6,0,0,0,0,0,0,255\n"
                  "2,0,80000010,1,0,0,0,0,0,1,0,0,319,239"
                  ",10,10,123.5,0,0,0,0,0,255,20,10,0,0,0,0,0,0,255,10,20,0,0,0,0,0,0,255\n");
    const std::string txt = read_all(dir.file(base + ".txt"));
    EXPECT_NE(txt.find("terrain_mode=original far=5400 terrain_markers=1\n"
                       "list=present triangles=3 generation=42 cpu_fallback=0 last_world=-1\n"
                       "depth_tagged=1 overlay_classified=1 untracked=1 semi=1\n"),
              std::string::npos)
        << txt;
}

// A working directory that is gone: every file fails, the status says so, and the frame
// still reaches the window.
TEST_F(SkrGlPresent, RenderDiagnosticThatCannotBeWrittenSaysWriteError) {
    START(320, 240);
    const std::string gone = dir.file("gone");
    ASSERT_EQ(::mkdir(gone.c_str(), 0700), 0);
    ASSERT_EQ(::chdir(gone.c_str()), 0);
    ASSERT_EQ(::rmdir(gone.c_str()), 0);
    skr_present_hooks.diag_written = tell_diag;
    diag_told.clear();
    skr_debug_request_capture();
    testing::internal::CaptureStderr();
    present(D0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(" data=write-error; screenshot requested: "), std::string::npos) << log;
    EXPECT_NE(diag_told.find(" not whole"), std::string::npos) << diag_told;
    EXPECT_NE(log.find("screenshot not written\n"), std::string::npos) << log;
    EXPECT_EQ(swaps, 1);
}

// ---------------------------------------------------------------------------
// Full-window pictures

// A 4 x 2 video frame in a 320 x 240 window: height 2 x 320 / 4 = 160, centred at row 40.
// Its top row (first in memory) shows at the top.
TEST_F(SkrGlPresent, VideoFrameFillsTheLargestBoxOfItsAspect) {
    START(320, 240);
    const uint32_t px[8] = {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u,
                            0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu};
    ASSERT_EQ(skr_show_video(gl.window(), px, 4, 2), 0);
    EXPECT_EQ(swaps, 1);
    EXPECT_EQ(window_at(160, 20), 0u);
    EXPECT_EQ(window_at(160, 60), 0x0000FFu);  // red (0xAARRGGBB) -> 0x00BBGGRR
    EXPECT_EQ(window_at(160, 180), 0xFF0000u); // blue
    EXPECT_EQ(window_at(160, 220), 0u);
    ASSERT_EQ(skr_show_video(gl.window(), nullptr, 0, 0), 0); // leaves video mode
    EXPECT_EQ(swaps, 1);
}

// The PC options page replaces the frame: shown as a video picture, no window box drawn.
const uint32_t* page_frame(void) {
    static std::vector<uint32_t> page(SKR_PC_PAGE_W * SKR_PC_PAGE_H, 0xFF00FF00u);
    return page.data();
}
TEST_F(SkrGlPresent, PcOptionsPageTakesThePlaceOfTheFrame) {
    START(320, 240);
    cfg.aspect = 0;
    test_list l(0, 0, 1);
    l.rect(0, 0, 320, 240, 0xFF0000);
    skr_order[SKR_C] = l.get();
    skr_present_hooks.pc_page_frame = page_frame;
    present(D0);
    EXPECT_EQ(swaps, 1);
    // 1920 x 1080 in 320 x 240: 320 x 180 at row 30
    EXPECT_EQ(window_at(160, 10), 0u);
    EXPECT_EQ(window_at(160, 120), 0x00FF00u);
}

// Overlay: a 640 x 480 picture alpha-blended in a 4:3 box over the frame.
void half_overlay(uint32_t* px) {
    for (int y = 0; y < SKR_OVERLAY_H; y++)
        for (int x = 0; x < SKR_OVERLAY_W / 2; x++) px[y * SKR_OVERLAY_W + x] = 0xFFFFFFFFu;
}
int open_overlay(void) { return 1; }
TEST_F(SkrGlPresent, SettingsOverlayIsBlendedOverTheFrame) {
    START(320, 240);
    test_list l(0, 0, 1);
    l.rect(0, 0, 320, 240, 0xFF0000);
    skr_order[SKR_C] = l.get();
    skr_present_hooks.settings_overlay_open = open_overlay;
    skr_present_hooks.settings_overlay_render = half_overlay;
    present(D0);
    EXPECT_EQ(window_at(40, 120), 0xFFFFFFu);  // opaque white half
    EXPECT_EQ(window_at(280, 120), 0xFF0000u); // transparent half: the frame
}

// The notice of files that could not be written: over the frame on its own, and over the
// settings overlay when that is open (the notice's bottom half covers the overlay's).
void green_bottom(uint32_t* px) {
    for (int y = SKR_OVERLAY_H / 2; y < SKR_OVERLAY_H; y++)
        for (int x = 0; x < SKR_OVERLAY_W; x++) px[y * SKR_OVERLAY_W + x] = 0xFF00FF00u;
}
TEST_F(SkrGlPresent, FilesNoticeIsBlendedOverTheFrameAndTheSettingsOverlay) {
    START(320, 240);
    test_list l(0, 0, 1);
    l.rect(0, 0, 320, 240, 0xFF0000);
    skr_order[SKR_C] = l.get();
    skr_present_hooks.files_notice_open = open_overlay;
    skr_present_hooks.files_notice_render = green_bottom;
    present(D0);
    EXPECT_EQ(window_at(160, 60), 0xFF0000u) << "the frame where the notice is clear";
    EXPECT_EQ(window_at(160, 180), 0x00FF00u) << "the notice";

    skr_present_hooks.settings_overlay_open = open_overlay;
    skr_present_hooks.settings_overlay_render = half_overlay;
    present(D0);
    EXPECT_EQ(window_at(40, 60), 0xFFFFFFu);
    EXPECT_EQ(window_at(280, 60), 0xFF0000u);
    EXPECT_EQ(window_at(40, 180), 0x00FF00u) << "the notice over the settings overlay";
    EXPECT_EQ(window_at(280, 180), 0x00FF00u);
}

TEST_F(SkrGlPresent, HostOverlayIsShownAs4By3BoxOverBlack) {
    START(400, 240);
    std::vector<uint32_t> px(SKR_OVERLAY_W * SKR_OVERLAY_H, 0xFF0000FFu);
    skr_show_overlay(gl.window(), px.data());
    EXPECT_EQ(swaps, 1);
    // 240 x 4/3 = 320 wide at x 40
    EXPECT_EQ(window_at(20, 120), 0u);
    EXPECT_EQ(window_at(200, 120), 0xFF0000u);
    EXPECT_EQ(window_at(380, 120), 0u);
}

// The program may end its context and start another in the same process (a new window,
// or the next test): what the renderer kept of the first context's objects names nothing
// in the second, and the second's frames still reach its window.
TEST_F(SkrGlPresent, ANewContextPresentsWithObjectsOfItsOwn) {
    START(320, 240);
    cfg.aspect = 0;
    test_list first(0, 0, 1);
    first.rect(0, 0, 320, 240, 0xFF0000);
    skr_order[SKR_C] = first.get();
    present(D0);
    EXPECT_EQ(window_at(160, 120), 0xFF0000u);
    skr_order[SKR_C] = nullptr;
    gl.stop();

    START(320, 240);
    test_list second(0, 0, 2);
    second.rect(0, 0, 320, 240, 0x00FF00);
    skr_order[SKR_C] = second.get();
    present(D0);
    EXPECT_EQ(window_at(160, 120), 0x00FF00u);
}

// ---------------------------------------------------------------------------
// The post-process chain in the presented frame

void put_user_shader(const char* body, time_t mtime) {
    ASSERT_TRUE(write_file("shaders/mine.glsl", body));
    timespec t[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, "shaders/mine.glsl", t, 0), 0);
}

// The chosen shader (current.txt) works on the boxed frame only: inside the 4:3 box of a
// 640 x 360 window the blue frame (0xFF0000) arrives inverted (0x00FFFF), the pillar bars
// stay black; an edited file is taken at the 30th presentation after the load; a broken
// one leaves the plain frame on screen.
TEST_F(SkrGlPresent, ChosenUserShaderWorksOnTheBoxAndFollowsItsFile) {
    START(640, 360);
    cfg.aspect = 0;
    ASSERT_EQ(::mkdir("shaders", 0755), 0);
    ASSERT_TRUE(write_file("shaders/current.txt", "mine.glsl\n"));
    put_user_shader("void main() { fragColor = vec4(1.0 - texture(Source, uv).rgb, 1.0); }\n", 1000);
    test_list l(0, 0, 1);
    l.rect(0, 0, 320, 240, 0xFF0000);
    skr_order[SKR_C] = l.get();
    testing::internal::CaptureStderr();
    present(D0);
    EXPECT_EQ(window_at(320, 180), 0x00FFFFu);
    EXPECT_EQ(window_at(40, 180), 0u);
    EXPECT_EQ(window_at(600, 180), 0u);

    put_user_shader("void main() { fragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n", 2000);
    for (int i = 0; i < 30; i++) present(D0); // looked at on the 30th after the load
    EXPECT_EQ(window_at(320, 180), 0x00FF00u);

    put_user_shader("void main() { fragColor = nonsense; }\n", 3000);
    for (int i = 0; i < 30; i++) present(D0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(window_at(320, 180), 0xFF0000u); // the frame as it is
    EXPECT_NE(log.find("skr: el shader mine.glsl no compila"), std::string::npos) << log;
    skr_post_forget();
}
} // namespace

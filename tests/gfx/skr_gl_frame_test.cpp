// What draw_list decides from a list's content and the menus, on llvmpipe: the
// low-resolution 3D split with a sharp HUD, dithering only for 3D content, and the main
// menu's custom-track preview and HD captions.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/gfx/gpu.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/gl.h"
#include "runtime/shell/settings.h"
#include "tests/support/fixtures/png.h"
#include "tests/support/gl.h"
#include "tests/support/tempdir.h"

namespace {

skr_vertex vtx(float x, float y, uint8_t r, uint8_t g, uint8_t b, float z, uint16_t flags) {
    skr_vertex e = {};
    e.x = x;
    e.y = y;
    e.r = r;
    e.g = g;
    e.b = b;
    e.a = 255;
    e.camera_z = z;
    e.flags = flags;
    return e;
}

// A hand-made list of untextured rectangles, each two triangles with one key.
struct test_list {
    std::vector<skr_triangle> tris;
    std::vector<skr_key> keys;
    skr_command_list list = {};
    void rect(float x0, float y0, float x1, float y1, uint32_t rgb, uint32_t cls, float z = 0,
              uint16_t flags = 0) {
        const uint8_t r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
        const skr_vertex tl = vtx(x0, y0, r, g, b, z, flags), tr = vtx(x1, y0, r, g, b, z, flags);
        const skr_vertex bl = vtx(x0, y1, r, g, b, z, flags), br = vtx(x1, y1, r, g, b, z, flags);
        tris.push_back({{tl, tr, bl}});
        tris.push_back({{tr, bl, br}});
        const skr_key k = {0, 0, 319, 239, cls, 0};
        keys.push_back(k);
        keys.push_back(k);
    }
    const skr_command_list* get(void) {
        list.tris = tris.data();
        list.keys = keys.data();
        list.count = (int32_t)tris.size();
        list.capacity = list.count;
        list.home_valid = 1;
        list.home_x1 = 319;
        list.home_y1 = 239;
        return &list;
    }
};

void drawable_640x480(int* w, int* h) {
    *w = 640;
    *h = 480;
}

class SkrGlFrame : public ::testing::Test {
protected:
    void SetUp() override {
        settings_reset();
        skr_capture_reset();
        skr_draw_hooks_set_defaults();
        skr_draw_forget();
        if (!gl.start()) GTEST_SKIP() << gl.why();
        ASSERT_TRUE(cwd.enter(dir.path));
    }
    void TearDown() override {
        skr_active = 0;
    }
    void init(void) {
        testing::internal::CaptureStderr();
        ASSERT_EQ(skr_init(), 0);
        testing::internal::GetCapturedStderr();
        skr_draw_hooks.drawable_size = drawable_640x480;
    }
    test_gl gl;
    temp_dir dir;
    working_folder cwd;
};

// The frame is 640 x 480 for a 320 x 240 display. With the Classic look and 240 lines the
// 3D part is drawn at 320 x 240 and copied up (2 x 2 blocks); the overlay rectangle and the
// HUD after the last 3D triangle are drawn at 480 lines. Edges at x = n + 0.6 draw units
// show which: at 480 lines column 2n + 1 is covered (its centre is n + 0.75), at 240 lines
// only column 2n + 2 (the low pixel n + 1, as pixel n's centre n + 0.5 lies outside).
TEST_F(SkrGlFrame, ThreeDContentDecidesTheSplitAndTheDither) {
    init();
    test_list t;
    t.rect(0, 0, 320, 240, 0x404040, SKR_CLASS_FILL);
    t.rect(10.6f, 10.6f, 50.6f, 50.6f, 0x0000F8, SKR_CLASS_DEPTH, 10, SKR_FLAG_TERRAIN); // red
    t.rect(150.6f, 10.6f, 170.6f, 50.6f, 0x00F800, SKR_CLASS_OVERLAY);                   // green
    t.rect(60.6f, 10.6f, 80.6f, 50.6f, 0xF80000, SKR_CLASS_DEPTH, 10, SKR_FLAG_TERRAIN); // blue
    t.rect(100.6f, 10.6f, 120.6f, 50.6f, 0x00F8F8, 0);                                   // yellow
    const skr_command_list* list = t.get();
    const uint16_t grey = 8 | 8 << 5 | 8 << 10, red = 31, green = 31 << 5, blue = 31 << 10,
                   yellow = 31 | 31 << 5;
    struct {
        int preset;
        std::vector<std::pair<int, uint16_t>> columns;
    } cases[] = {
        {SETTINGS_PRESET_CLASSIC,
         {{21, grey}, {22, red}, {121, grey}, {122, blue}, {201, yellow}, {301, green}}},
        {SETTINGS_PRESET_MODERN, // no split: everything at 480 lines
         {{21, red}, {121, blue}, {201, yellow}, {301, green}}},
    };
    test_gl_target target;
    ASSERT_TRUE(target.make(640, 480));
    skr_fw = 640;
    skr_fh = 480;
    cfg.res = 1; // 240 lines
    for (const auto& c : cases) {
        cfg.preset = c.preset;
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        skr_draw_list(list, skr_rect{0, 0, 320, 240});
        ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        const std::vector<uint16_t> row = test_gl_read_15(0, 60, 640, 1, 480);
        for (const auto& [column, colour] : c.columns)
            EXPECT_EQ(row[(size_t)column], colour) << "preset " << c.preset << " column " << column;
    }

    // Dithering: 131 is not a 15-bit level. A 2D list keeps it with dithering on; a list
    // with 3D content is dithered and quantised: pixel (0, 0) takes -4, floor(127 / 8) = 15,
    // 15 / 31 -> 123; pixel (1, 0) takes 0, 131 / 8 -> 16 -> 132; pixel (2, 0) -3 -> 16.
    cfg.preset = SETTINGS_PRESET_MODERN;
    cfg.dither = 1;
    skr_fw = 320;
    skr_fh = 240;
    test_gl_target small;
    ASSERT_TRUE(small.make(320, 240));
    test_list flat;
    flat.rect(0, 0, 320, 240, 0x838383, 0);
    skr_draw_list(flat.get(), skr_rect{0, 0, 320, 240});
    std::vector<uint8_t> px = test_gl_read_rgba(0, 0, 3, 1, 240);
    EXPECT_EQ(px[0], 131);
    EXPECT_EQ(px[4], 131);
    test_list deep;
    deep.rect(0, 0, 320, 240, 0x838383, SKR_CLASS_DEPTH, 10, SKR_FLAG_TERRAIN);
    skr_draw_list(deep.get(), skr_rect{0, 0, 320, 240});
    px = test_gl_read_rgba(0, 0, 3, 1, 240);
    EXPECT_EQ(px[0], 123);
    EXPECT_EQ(px[4], 132);
    EXPECT_EQ(px[8], 132);

    // The whole 4 x 4 matrix, row by row for draw y = 0..3: grey levels 125..131 each tip
    // floor((c + k) / 8) over at a different entry k, so every entry is seen at its place.
    const int matrix[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};
    for (int c = 125; c <= 131; c++) {
        test_list grey_list;
        const uint32_t rgb = (uint32_t)c * 0x010101u;
        grey_list.rect(0, 0, 320, 240, rgb, SKR_CLASS_DEPTH, 10, SKR_FLAG_TERRAIN);
        skr_draw_list(grey_list.get(), skr_rect{0, 0, 320, 240});
        const std::vector<uint8_t> block = test_gl_read_rgba(4, 8, 4, 4, 240); // a whole tile
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++) {
                const int level = (c + matrix[y][x]) / 8;
                const int want = (level * 255 + 15) / 31;
                EXPECT_NEAR(block[((size_t)y * 4 + x) * 4], want, 1)
                    << "grey " << c << " at " << x << "," << y;
            }
    }
}

// Textured pixels in a 3D list with dithering on: a modulated texel is dithered, a raw one
// only quantised. Texel 16 is 16 / 31 x 255 = 131.6; at pixel (0, 0) the dither adds -4:
// floor(127.6 / 8) = 15 -> 123, while without it floor(131.6 / 8) = 16 -> 132. And the
// texture window clamp comes before the 8-bit wrap: u = 300 with limits 0 .. 255 reads
// texel 255, not texel 44.
TEST_F(SkrGlFrame, RawTexelsAreNotDitheredAndTheWindowClampPrecedesTheWrap) {
    init();
    static uint16_t vram[GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT];
    constexpr int PAGE = 512;
    vram[PAGE + 0] = 16 | 16 << 5 | 16 << 10;
    vram[PAGE + 255] = 31;     // red
    vram[PAGE + 44] = 31 << 5; // green
    skr_gl_vram_upload(vram);
    cfg.dither = 1;
    cfg.preset = SETTINGS_PRESET_MODERN;
    skr_fw = 64;
    skr_fh = 16;
    test_gl_target target;
    ASSERT_TRUE(target.make(64, 16));
    test_list t;
    auto textured = [&](float x0, float u0, float u1, uint16_t raw, uint8_t umax) {
        t.rect(x0, 0, x0 + 8, 8, 0x808080, SKR_CLASS_DEPTH, 10, SKR_FLAG_TERRAIN);
        for (size_t i = t.tris.size() - 2; i < t.tris.size(); i++)
            for (skr_vertex& v : t.tris[i].v) {
                v.mode = SKR_MODE_TEXTURED | raw | 2 << SKR_MODE_DEPTH_SHIFT;
                v.tpage = PAGE / 64;
                v.u = v.x == x0 ? u0 : u1;
                v.v = 0;
                v.limits[2] = umax;
            }
    };
    textured(0, 0, 0.5f, 0, 0);             // modulated, texel 16 everywhere
    textured(16, 0, 0.5f, SKR_MODE_RAW, 0); // raw
    textured(32, 300, 300.5f, 0, 255);      // u = 300 clamped to 255
    const skr_command_list* list = t.get();
    skr_draw_list(list, skr_rect{0, 0, 64, 16});
    ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    const std::vector<uint8_t> px = test_gl_read_rgba(0, 0, 64, 1, 16);
    EXPECT_EQ(px[0 * 4], 123);  // modulated: dithered
    EXPECT_EQ(px[16 * 4], 132); // raw: quantised, not dithered
    EXPECT_EQ(px[32 * 4 + 0], 255);
    EXPECT_EQ(px[32 * 4 + 1], 0);
}

// ---------------------------------------------------------------------------
// The main menu's additions.

// A 4 x 2 opaque picture of one colour.
void write_preview(const std::string& path, uint8_t r, uint8_t g, uint8_t b) {
    png_spec s;
    s.width = 4;
    s.height = 2;
    for (int i = 0; i < 8; i++) s.samples.insert(s.samples.end(), {r, g, b, 255});
    ASSERT_TRUE(write_file(path, std::string()));
    ASSERT_TRUE(png_write(path, png_build(s)));
}
int yes(void) { return 1; }
int first_track(void) { return 0; } // the first custom track of the list
const char* track_name = "Coast.GLB";
const char* name_of_track(void) { return track_name; }
// 'A': the box 0..16 x 0..32 of a glyph made around (100, 200); its advance 21, so a glyph
// is exactly `scale` virtual units wide.
const skr_hd_glyph glyph_a = {0, 16, 0, 32, 21, 100, 200};
const skr_hd_glyph* glyphs(unsigned char c) { return c == 'A' ? &glyph_a : nullptr; }

TEST_F(SkrGlFrame, MainMenuShowsTheTrackPreviewAndFittedCaptions) {
    // the atlas: opaque white where glyph A samples it (u 68 .. 132, v 136 .. 264 texels)
    png_spec s;
    s.width = SKR_FONT_ATLAS_W;
    s.height = SKR_FONT_ATLAS_H;
    s.samples.assign((size_t)s.width * s.height * 4, 0);
    for (uint32_t y = 130; y < 270; y++)
        for (uint32_t x = 60; x < 140; x++)
            std::memset(&s.samples[((size_t)y * s.width + x) * 4], 255, 4);
    ASSERT_TRUE(write_file("resources/fonts/DejaVu_HD.png", std::string()));
    ASSERT_TRUE(png_write("resources/fonts/DejaVu_HD.png", png_build(s)));
    // the track's own preview (magenta), the default one (cyan), and a picture that a name
    // leading out of mods/tracks would reach (green)
    write_preview("mods/tracks/Coast.preview.png", 248, 0, 248);
    write_preview("mods/tracks/preview.png", 0, 248, 248);
    write_preview("secret.preview.png", 0, 248, 0);
    init();
    ASSERT_NE(skr_gl.hd_font_texture, 0u);
    skr_draw_hooks.main_menu_is_active = yes;
    skr_draw_hooks.main_menu_overlay_active = yes;
    skr_draw_hooks.track_mods_selected = first_track;
    skr_draw_hooks.track_mods_name = name_of_track;
    skr_draw_hooks.hd_glyph = glyphs;
    skr_main_menu_begin();
    // 13 characters 400 units wide are fitted to 310; 12 of the same width to 252
    skr_main_menu_text("AAAAAAAAAAAAA", 600, 90, 400.0f / 13, 0);
    skr_main_menu_text("AAAAAAAAAAAA", 600, 450, 400.0f / 12, 1);

    test_gl_target target;
    ASSERT_TRUE(target.make(320, 240));
    skr_fw = 320;
    skr_fh = 240;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    test_list empty; // an empty list still gets the additions
    skr_draw_list(empty.get(), skr_rect{0, 0, 320, 240});
    ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    // The preview: s = min(220 / 2, 360 / 4) = 90, so 360 x 180 virtual units centred on
    // (1370, 815): x 1190 .. 1550 = draw 198.33 .. 258.33, y 725 .. 905 = 161.1 .. 201.1.
    const std::vector<uint16_t> row = test_gl_read_15(0, 180, 320, 1, 240);
    const uint16_t magenta = 31 | 31 << 10;
    EXPECT_EQ(row[197], 0);
    EXPECT_EQ(row[198], magenta); // its centre 198.5 is inside
    EXPECT_EQ(row[257], magenta);
    EXPECT_EQ(row[258], 0);
    // Captions at vx 600 (draw 100): the first ends at 600 + 310 = vx 910, draw 151.67; the
    // second at 600 + 252 = 852, draw 142. Rows: vy 90 .. 120.8 is draw 20 .. 26.8; vy 450
    // .. 483 is draw 100 .. 107.4; the highlighted one is (128, 105, 24) x 255 / 128.
    const std::vector<uint8_t> first = test_gl_read_rgba(0, 22, 320, 1, 240);
    EXPECT_EQ(first[99 * 4], 0);
    EXPECT_EQ(first[100 * 4], 255);
    EXPECT_EQ(first[151 * 4 + 1], 255);
    EXPECT_EQ(first[152 * 4 + 1], 0);
    const std::vector<uint8_t> second = test_gl_read_rgba(0, 103, 320, 1, 240);
    EXPECT_EQ(second[141 * 4], 255);
    EXPECT_EQ(second[141 * 4 + 1], 209); // 105 x 255 / 128 = 209.2
    EXPECT_EQ(second[141 * 4 + 2], 48);  // 24 x 255 / 128 = 47.8
    EXPECT_EQ(second[142 * 4], 0);

    // A name that would leave mods/tracks is not made into a path: the default preview.
    // Its texture is made once for the name; the file changing does not matter until the
    // name does.
    track_name = "../../secret.glb";
    const uint16_t cyan = 31 << 5 | 31 << 10;
    testing::internal::CaptureStderr();
    for (int again = 0; again < 2; again++) {
        skr_draw_list(empty.get(), skr_rect{0, 0, 320, 240});
        EXPECT_EQ(test_gl_read_15(0, 180, 320, 1, 240)[220], cyan) << again;
        write_preview("mods/tracks/preview.png", 248, 248, 0);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "track-preview: ../../secret.glb leaves mods/tracks; default preview\n");
    track_name = "coast.glb"; // another name: the file of that name is missing
    skr_draw_list(empty.get(), skr_rect{0, 0, 320, 240});
    EXPECT_EQ(test_gl_read_15(0, 180, 320, 1, 240)[220], 31 | 31 << 5); // the default, now yellow
    // The game's own tracks selected again (-1, the default): no preview is drawn.
    const skr_draw_hooks_t set = skr_draw_hooks;
    skr_draw_hooks_set_defaults();
    const auto none_selected = skr_draw_hooks.track_mods_selected;
    skr_draw_hooks = set;
    skr_draw_hooks.track_mods_selected = none_selected;
    glClear(GL_COLOR_BUFFER_BIT);
    skr_draw_list(empty.get(), skr_rect{0, 0, 320, 240});
    EXPECT_EQ(test_gl_read_15(0, 180, 320, 1, 240)[220], 0);
}

} // namespace

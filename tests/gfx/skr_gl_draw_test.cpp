// The OpenGL draw side against the software rasteriser: one frame of GPU commands goes
// through the GPU command processor with the capture side installed and software drawing
// on, so the same commands reach both the command lists and the rasteriser's VRAM. The
// published list is drawn by skr_draw_list at 1x into a frame buffer on Mesa's llvmpipe
// under a private Xvfb, and the read-back pixels must equal the rasteriser's VRAM.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/core/io.h"
#include "runtime/gfx/gpu.h"
#include "runtime/gfx/precise.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/gl.h"
#include "runtime/shell/settings.h"
#include "tests/support/gl.h"
#include "tests/support/tempdir.h"

namespace {

constexpr int FW = 256, FH = 192; // the frame rectangle at (0, 0), drawn at 1x
constexpr uint32_t OT = 0x80100000u;

uint32_t xy(int x, int y) { return (uint32_t)(x & 0xFFFF) | (uint32_t)(y & 0xFFFF) << 16; }
uint32_t uv(int u, int v, uint32_t high = 0) {
    return (uint32_t)(u & 0xFF) | (uint32_t)(v & 0xFF) << 8 | high << 16;
}
// Texture page bits: page x / 64, 4-bit / 8-bit / 15-bit, semi-transparency mode.
uint32_t tpage(int x, int depth, int semi = 0) {
    return (uint32_t)(x / 64) | (uint32_t)semi << 5 | (uint32_t)depth << 7;
}
uint32_t clut(int x, int y) { return (uint32_t)(x / 16) | (uint32_t)y << 6; }

void gp0(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) gpu_gp0(w);
}

// A CPU-to-VRAM transfer of w x h pixels.
void upload(int x, int y, int w, int h, const std::vector<uint16_t>& px) {
    gp0({0xA0000000u, xy(x, y), xy(w, h)});
    for (size_t i = 0; i < px.size(); i += 2)
        gpu_gp0((uint32_t)px[i] | (uint32_t)(i + 1 < px.size() ? px[i + 1] : 0) << 16);
}

// Texture and palette places (all outside the frame rectangle).
constexpr int PAGE4 = 640, PAGE8 = 704, PAGE15 = 768;
constexpr int CLUT4_X = 640, CLUT4_Y = 300, CLUT8_X = 704, CLUT8_Y = 301;
constexpr int SEMI_V = 64; // rows of the 15-bit page holding the semi-transparent texels

void upload_textures(void) {
    // 4-bit: 16 x 16 texels, index (u + 2 v) & 15; palette entry 0 is transparent, entry 5
    // is black with bit 15 (drawn black).
    std::vector<uint16_t> t4(4 * 16);
    for (int v = 0; v < 16; v++)
        for (int u = 0; u < 16; u++)
            t4[(size_t)v * 4 + u / 4] |= (uint16_t)(((u + 2 * v) & 15) << (4 * (u & 3)));
    upload(PAGE4, 0, 4, 16, t4);
    std::vector<uint16_t> c4(16);
    for (int i = 1; i < 16; i++) c4[i] = (uint16_t)(i * 2 | (31 - i * 2) << 5 | (i & 3) << 12);
    c4[5] = 0x8000;
    upload(CLUT4_X, CLUT4_Y, 16, 1, c4);
    // 8-bit: 32 x 32 texels, index (u * 7 + v * 3) & 255, a 256-entry palette
    std::vector<uint16_t> t8(16 * 32);
    for (int v = 0; v < 32; v++)
        for (int u = 0; u < 32; u++)
            t8[(size_t)v * 16 + u / 2] |= (uint16_t)(((u * 7 + v * 3) & 255) << (8 * (u & 1)));
    upload(PAGE8, 0, 16, 32, t8);
    std::vector<uint16_t> c8(256);
    for (int i = 0; i < 256; i++) c8[i] = (uint16_t)((i & 31) | ((i >> 3) & 31) << 5 | 0x1C00);
    upload(CLUT8_X, CLUT8_Y, 256, 1, c8);
    // 15-bit: 32 x 32 direct texels, one of them 0 (transparent)
    std::vector<uint16_t> t15(32 * 32);
    for (int v = 0; v < 32; v++)
        for (int u = 0; u < 32; u++)
            t15[(size_t)v * 32 + u] = (uint16_t)(u | v << 5 | (u ^ v) << 10);
    t15[0] = 0;
    upload(PAGE15, 0, 32, 32, t15);
    // 15-bit texels for the subtracting quad: checkered with and without bit 15; the ones
    // with it are dark (their 8-bit value is eight times the 5-bit one, so B - F stays exact)
    std::vector<uint16_t> ts(32 * 32);
    for (int v = 0; v < 32; v++)
        for (int u = 0; u < 32; u++)
            ts[(size_t)v * 32 + u] = ((u / 4 + v / 4) & 1)
                                         ? (uint16_t)(0x8000 | 2 | 1 << 5 | 2 << 10)
                                         : (uint16_t)(20 | 9 << 5 | 3 << 10);
    upload(PAGE15, SEMI_V, 32, 32, ts);
}

// The terrain quad's corner words carry precise vertices with terrain set, as the game's
// terrain drawing leaves them, so the frame is publishable.
void terrain_quad(void) {
    const int corners[4][2] = {{8, 100}, {40, 100}, {8, 132}, {40, 132}};
    const uint32_t at = 0x80120000u;
    std::vector<uint32_t> w = {0x28203020u};
    for (auto& c : corners) w.push_back(xy(c[0], c[1]));
    for (size_t i = 0; i < w.size(); i++) {
        const uint32_t addr = at + 4 * (uint32_t)i;
        if (i > 0)
            gte_vertex_assign(
                addr, w[i],
                gte_vertex{(float)corners[i - 1][0], (float)corners[i - 1][1], 100.0f, 1, 1});
        gpu_gp0_source(w[i], addr);
    }
}

void draw_frame(void) {
    gp0({0xE1000000u, 0xE3000000u, 0xE4000000u | (FW - 1) | (FH - 1) << 10, 0xE5000000u,
         0xE6000000u});
    // the background
    gp0({0x02C08040u, xy(0, 0), xy(FW, FH)});
    terrain_quad();
    // a 4-bit palette quad, modulated by the neutral colour
    gp0({0x2C808080u, xy(48, 8), uv(0, 0, clut(CLUT4_X, CLUT4_Y)), xy(64, 8),
         uv(16, 0, tpage(PAGE4, 0)), xy(48, 24), uv(0, 16), xy(64, 24), uv(16, 16)});
    // 8-bit and 15-bit triangles: a vertical, a horizontal and a 45-degree edge
    gp0({0x24808080u, xy(72, 8), uv(0, 0, clut(CLUT8_X, CLUT8_Y)), xy(104, 40),
         uv(32, 32, tpage(PAGE8, 1)), xy(72, 40), uv(0, 32)});
    gp0({0x24808080u, xy(112, 8), uv(0, 0), xy(144, 40), uv(32, 32, tpage(PAGE15, 2)), xy(112, 40),
         uv(0, 32)});
    // semi-transparent mode 2 (subtract): a textured quad whose texels only partly have
    // bit 15, and an untextured quad
    gp0({0x2E808080u, xy(152, 8), uv(0, SEMI_V), xy(184, 8), uv(32, SEMI_V, tpage(PAGE15, 2, 2)),
         xy(152, 40), uv(0, SEMI_V + 32), xy(184, 40), uv(32, SEMI_V + 32)});
    gp0({0xE1000000u | tpage(0, 0, 2)});
    gp0({0x2A204008u, xy(192, 8), xy(240, 8), xy(192, 56), xy(240, 56)});
    // semi-transparent modes 0 (average), 1 (add) and 3 (add a quarter), single-pass in the
    // renderer: the same textured quad (texels partly with bit 15) and an untextured quad
    for (int m : {0, 1, 3}) {
        const int x = 8 + 40 * (m == 3 ? 2 : m);
        gp0({0x2E808080u, xy(x, 60), uv(0, SEMI_V), xy(x + 32, 60),
             uv(32, SEMI_V, tpage(PAGE15, 2, m)), xy(x, 92), uv(0, SEMI_V + 32), xy(x + 32, 92),
             uv(32, SEMI_V + 32)});
        gp0({0xE1000000u | tpage(0, 0, m)});
        gp0({0x2A204008u, xy(100 + x, 140), xy(132 + x, 140), xy(100 + x, 172), xy(132 + x, 172)});
    }
    // a masked sprite: transparent texels and a drawing area that cuts it at x 255, y 100
    gp0({0xE4000000u | (FW - 1) | 100u << 10, 0xE1000000u | tpage(PAGE4, 0)});
    gp0({0x64808080u, xy(244, 90), uv(0, 0, clut(CLUT4_X, CLUT4_Y)), xy(16, 16)});
    gp0({0xE4000000u | (FW - 1) | (FH - 1) << 10});
    // a second fill into a corner
    gp0({0x02102030u, xy(64, 160), xy(32, 16)});
}

class SkrGlDraw : public ::testing::Test {
protected:
    void SetUp() override {
        io_hooks_set_defaults();
        gpu_skr_set_defaults();
        gpu_reset();
        std::memset(gpu_vram, 0, sizeof gpu_vram);
        settings_reset();
        skr_mesh_refs_set_defaults();
        skr_capture_reset();
        skr_forget_environment();
        skr_draw_hooks_set_defaults();
        skr_draw_forget();
        skr_install();
        gte_depth_enable(1);
        if (!gl.start()) GTEST_SKIP() << gl.why();
        // An empty working folder: no HD font atlas or other picture of the build's.
        ASSERT_TRUE(cwd.enter(dir.path));
        testing::internal::CaptureStderr();
        ASSERT_EQ(skr_init(), 0);
        log = testing::internal::GetCapturedStderr();
        gpu_swraster = 1; // the rasteriser draws every command too
    }
    void TearDown() override {
        gte_depth_reset();
        skr_active = 0;
        skr_capture_reset();
        gpu_skr_set_defaults();
        io_hooks_set_defaults();
        gpu_swraster = 1;
    }

    // Records and publishes the frame; the published slot.
    const skr_publication* publish_frame(void) {
        upload_textures();
        skr_expect_ot(OT);
        skr_expect_frame(OT, 0, 0, FW, FH);
        skr_dma_begin(OT);
        draw_frame();
        skr_dma_end(1);
        for (const skr_publication& p : skr_publications)
            if (p.valid) return &p;
        return nullptr;
    }

    test_gl gl;
    temp_dir dir;
    working_folder cwd;
    std::string log;
};

TEST_F(SkrGlDraw, PublishedListMatchesTheSoftwareRasteriser) {
    const skr_publication* pub = publish_frame();
    ASSERT_NE(pub, nullptr);
    ASSERT_GT(pub->list.count, 10);
    test_gl_target target;
    ASSERT_TRUE(target.make(FW, FH));
    skr_fw = FW;
    skr_fh = FH;
    skr_gl_vram_upload(pub->vram);
    skr_draw_list(&pub->list, skr_rect{0, 0, FW, FH});
    ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    const std::vector<uint16_t> got = test_gl_read_15(0, 0, FW, FH, FH);
    int wrong = 0;
    std::string first;
    for (int y = 0; y < FH; y++) {
        for (int x = 0; x < FW; x++) {
            const uint16_t want = gpu_vram[y * GPU_VRAM_WIDTH + x] & 0x7FFF;
            const uint16_t have = got[(size_t)y * FW + x];
            if (want == have) continue;
            if (wrong++ < 8)
                first += " (" + std::to_string(x) + "," + std::to_string(y) + ") want " +
                         std::to_string(want) + " got " + std::to_string(have);
        }
    }
    EXPECT_EQ(wrong, 0) << first;
    // the frame really holds each piece: the subtracting quad darkened the background where
    // its texels have bit 15 and replaced it elsewhere; the sprite was cut at y 100
    const uint16_t background = 0x40 >> 3 | (0x80 >> 3) << 5 | (0xC0 >> 3) << 10;
    EXPECT_EQ(gpu_vram[8 * GPU_VRAM_WIDTH + 152] & 0x7FFF, 20 | 9 << 5 | 3 << 10);
    EXPECT_EQ(gpu_vram[8 * GPU_VRAM_WIDTH + 156] & 0x7FFF,
              (8 - 2) | (16 - 1) << 5 | (24 - 2) << 10);
    EXPECT_EQ(gpu_vram[101 * GPU_VRAM_WIDTH + 250], background);
    // ... the average and add quads blended their bit-15 texel (2, 1, 2) with the
    // background (8, 16, 24), and the untextured quarter-add quad its colour (1, 8, 4)
    EXPECT_EQ(gpu_vram[60 * GPU_VRAM_WIDTH + 12] & 0x7FFF, 5 | 8 << 5 | 13 << 10);
    EXPECT_EQ(gpu_vram[60 * GPU_VRAM_WIDTH + 52] & 0x7FFF, 10 | 17 << 5 | 26 << 10);
    EXPECT_EQ(gpu_vram[144 * GPU_VRAM_WIDTH + 192] & 0x7FFF, 8 | 18 << 5 | 25 << 10);
    EXPECT_NE(log.find("ui-font: HD PNG unavailable; built-in bitmap retained\n"),
              std::string::npos);
}

// The subtracting run is drawn in two passes: texels without bit 15 by the first (opaque),
// those with it by the second under set_blend(2). SK_DBGSEMI 1 leaves the second out, 2
// draws it unblended. SK_DEPTH_STATS counts the depth-tagged triangles every 120th draw.
TEST_F(SkrGlDraw, SubtractRunsTakeTwoPassesAndTheDiagnosticSwitchesShowThem) {
    const skr_publication* pub = publish_frame();
    ASSERT_NE(pub, nullptr);
    test_gl_target target;
    ASSERT_TRUE(target.make(FW, FH));
    skr_fw = FW;
    skr_fh = FH;
    skr_gl_vram_upload(pub->vram);
    const uint16_t background = 0x40 >> 3 | (0x80 >> 3) << 5 | (0xC0 >> 3) << 10;
    const uint16_t opaque_texel = 20 | 9 << 5 | 3 << 10;
    const uint16_t semi_texel = 2 | 1 << 5 | 2 << 10;
    // pixel (156, 8) samples a bit-15 texel, (152, 8) one without
    struct {
        const char* value;
        uint16_t at_semi;
    } cases[] = {
        {"1", background}, // only the first pass: the bit-15 texel is left untouched
        {"2", semi_texel}, // the second pass unblended: the texel replaces the frame
    };
    for (const auto& c : cases) {
        ::setenv("SK_DBGSEMI", c.value, 1);
        skr_draw_forget();
        skr_draw_list(&pub->list, skr_rect{0, 0, FW, FH});
        const std::vector<uint16_t> got = test_gl_read_15(152, 8, 8, 1, FH);
        EXPECT_EQ(got[0], opaque_texel) << c.value;
        EXPECT_EQ(got[4], c.at_semi) << c.value;
    }
    ::unsetenv("SK_DBGSEMI");

    // the terrain quad's two triangles carry the depth bit, none of them semi-transparent
    ::setenv("SK_DEPTH_STATS", "1", 1);
    skr_draw_forget();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 240; i++) skr_draw_list(&pub->list, skr_rect{0, 0, FW, FH});
    const std::string line = "shared-depth: 2 recovered legacy triangles, 0 transparent, " +
                             std::to_string(pub->list.count) + " total triangles\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line + line);
    ::unsetenv("SK_DEPTH_STATS");
}

} // namespace

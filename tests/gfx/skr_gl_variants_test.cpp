// The drawing program's variants on llvmpipe: a list holding every kind of triangle (flat
// and shaded colour, 4-, 8- and 15-bit texels raw and modulated, the loading picture, HD
// art, icons and glyphs, external textures with and without alpha test) in every blend
// code, drawn with each look's filter and dither, gives the same pixels, bit for bit, as
// the general program that switches per pixel; and every variant gets drawn.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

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

uint32_t next(uint32_t& s) {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

// A vertex of a kind's triangle: texels spanning a few dozen of the page (so the filter
// sees neighbours), colours changing across it.
skr_vertex vertex(float x, float y, uint16_t mode, uint32_t& s) {
    skr_vertex v = {};
    v.x = x;
    v.y = y;
    v.r = (uint8_t)(64 + next(s) % 192);
    v.g = (uint8_t)(next(s) % 256);
    v.b = (uint8_t)(96 + next(s) % 160);
    v.a = (uint8_t)(128 + next(s) % 128);
    const bool picture = (mode & (SKR_MODE_LOADING | SKR_MODE_ART | SKR_MODE_ITEM |
                                  SKR_MODE_FONT | SKR_MODE_EXTERNAL | SKR_MODE_EXTERNAL_RAW)) != 0;
    v.u = picture ? (float)(next(s) % 1000) / 1000.0f : (float)(next(s) % 48) + 0.3f;
    v.v = picture ? (float)(next(s) % 1000) / 1000.0f : (float)(next(s) % 48) + 0.6f;
    v.clut = (uint16_t)(300 * 64 + 40);
    v.tpage = (uint16_t)(9 + 16);
    v.mode = mode;
    v.flags = SKR_FLAG_TERRAIN; // 3D content: the dither setting applies
    v.limits[0] = v.limits[1] = 2;
    v.limits[2] = v.limits[3] = 250;
    return v;
}

struct variant_list {
    std::vector<skr_triangle> tris;
    std::vector<skr_key> keys;
    skr_command_list list = {};
};

// Per blend code one run holding a triangle pair of every kind, in a band of the frame.
void build(variant_list& l) {
    const uint16_t modes[] = {
        0,                                                              // flat / shaded
        SKR_MODE_DOUBLED,                                               // doubled colour
        SKR_MODE_TEXTURED,                                              // 4-bit modulated
        SKR_MODE_TEXTURED | SKR_MODE_RAW,                               // 4-bit raw
        SKR_MODE_TEXTURED | 1 << SKR_MODE_DEPTH_SHIFT,                  // 8-bit
        SKR_MODE_TEXTURED | SKR_MODE_RAW | 1 << SKR_MODE_DEPTH_SHIFT,   // 8-bit raw
        SKR_MODE_TEXTURED | 2 << SKR_MODE_DEPTH_SHIFT,                  // 15-bit
        SKR_MODE_TEXTURED | SKR_MODE_RAW | 3 << SKR_MODE_DEPTH_SHIFT,   // 15-bit raw
        SKR_MODE_LOADING,                                               // loading picture
        SKR_MODE_ART,                                                   // built-in art
        SKR_MODE_ITEM,                                                  // item icon
        SKR_MODE_FONT | SKR_MODE_RAW,                                   // glyph
        SKR_MODE_EXTERNAL | SKR_MODE_DOUBLED,                           // external
        SKR_MODE_EXTERNAL_RAW,                                          // external, no test
    };
    constexpr int KINDS = (int)(sizeof modes / sizeof modes[0]);
    uint32_t s = 7;
    for (int code = 0; code <= 4; code++) {
        const float y0 = 4.0f + 37.0f * (float)code;
        for (int k = 0; k < KINDS; k++) {
            const float x0 = 2.0f + 18.0f * (float)k;
            // semi-transparent triangles carry the semi bit, so texels with bit 15 blend
            const uint16_t m = (uint16_t)(modes[k] | (code ? SKR_MODE_SEMI : 0));
            const skr_vertex a = vertex(x0, y0, m, s), b = vertex(x0 + 24.5f, y0 + 3.0f, m, s);
            const skr_vertex c = vertex(x0 + 2.0f, y0 + 33.0f, m, s);
            const skr_vertex d = vertex(x0 + 22.0f, y0 + 30.5f, m, s);
            l.tris.push_back({{a, b, c}});
            l.tris.push_back({{b, d, c}});
            const skr_key key = {0, 0, FW - 1, FH - 1, (uint32_t)code, 0};
            l.keys.push_back(key);
            l.keys.push_back(key);
        }
    }
    l.list.tris = l.tris.data();
    l.list.keys = l.keys.data();
    l.list.count = l.list.capacity = (int32_t)l.tris.size();
    l.list.home_valid = 1;
    l.list.home_x1 = FW - 1;
    l.list.home_y1 = FH - 1;
    l.list.generation = 1;
}

// An RGBA picture whose alpha runs through 0, half and full.
uint32_t picture(int unit, uint32_t seed) {
    std::vector<uint8_t> px(32 * 32 * 4);
    for (size_t i = 0; i < px.size(); i++) px[i] = (uint8_t)next(seed);
    for (size_t i = 3; i < px.size(); i += 16) px[i] = 0;
    return skr_gl_texture(px.data(), 32, 32, unit, 1, 0);
}

class SkrGlVariants : public ::testing::Test {
protected:
    void SetUp() override {
        settings_reset();
        cfg.preset = SETTINGS_PRESET_MODERN; // no low-resolution split
        skr_capture_reset();
        skr_draw_hooks_set_defaults();
        skr_draw_forget();
        if (!gl.start()) GTEST_SKIP() << gl.why();
        testing::internal::CaptureStderr();
        ASSERT_EQ(skr_init(), 0);
        testing::internal::GetCapturedStderr();
        // VRAM of noise: palettes and texels with and without bit 15, a few transparent
        std::vector<uint16_t> vram(GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT);
        uint32_t s = 99;
        for (uint16_t& p : vram) p = (uint16_t)(next(s) % 29 == 0 ? 0 : next(s));
        skr_gl_vram_upload(vram.data());
        for (int unit : {SKR_UNIT_FONT, SKR_UNIT_NATIVE, SKR_UNIT_ITEMS, SKR_UNIT_LOADING,
                         SKR_UNIT_BUILTIN})
            textures.push_back(picture(unit, (uint32_t)unit));
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, skr_gl.vramtex);
        skr_fw = FW;
        skr_fh = FH;
    }
    void TearDown() override {
        skr_gl.variant_failed = 0;
        skr_active = 0;
        skr_capture_reset();
    }

    // The frame drawn over a fixed background, read back as RGBA.
    std::vector<uint8_t> draw(const skr_command_list* list) {
        glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
        glViewport(0, 0, FW, FH);
        glClearColor(0.3f, 0.55f, 0.8f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        skr_draw_list(list, skr_rect{0, 0, FW, FH});
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        return test_gl_read_rgba(0, 0, FW, FH, FH);
    }

    test_gl gl;
    test_gl_target target;
    std::vector<uint32_t> textures;
};

TEST_F(SkrGlVariants, EveryVariantDrawsWhatTheGeneralProgramDraws) {
    ASSERT_TRUE(target.make(FW, FH));
    static variant_list l;
    l = variant_list{};
    build(l);
    for (int filter = 0; filter <= 1; filter++) {
        for (int dither = 0; dither <= 1; dither++) {
            cfg.filter = filter;
            cfg.dither = dither;
            skr_gl.variant_failed = 0;
            const std::vector<uint8_t> variants = draw(&l.list);
            skr_gl.variant_failed = 1; // as when no variant builds: the general program
            const std::vector<uint8_t> general = draw(&l.list);
            int wrong = 0;
            std::string first;
            for (size_t i = 0; i < variants.size(); i += 4) {
                if (std::memcmp(&variants[i], &general[i], 4) == 0) continue;
                if (wrong++ < 6)
                    first += " (" + std::to_string(i / 4 % FW) + "," +
                             std::to_string(i / 4 / FW) + ")";
            }
            EXPECT_EQ(wrong, 0) << "filter " << filter << " dither " << dither << ":" << first;
        }
    }
    // The list drew something of every kind, and every variant was built: the pictures and
    // external textures once, flat colour in each pass and dither, texels in every pass,
    // filter and dither.
    int built = 0;
    for (int kind = SKR_KIND_LOADING; kind < SKR_KINDS; kind++)
        for (int pass = 0; pass < 4; pass++)
            for (int filt = 0; filt < 2; filt++)
                for (int dith = 0; dith < 2; dith++) {
                    const skr_prog_variant& v =
                        skr_gl.variants[((kind * 4 + pass) * 2 + filt) * 2 + dith];
                    const bool console = kind == SKR_KIND_UNTEXTURED || kind >= SKR_KIND_TEX4;
                    const bool used = console ? (kind != SKR_KIND_UNTEXTURED || filt == 0)
                                              : pass == 0 && filt == 0 && dith == 0;
                    EXPECT_EQ(v.program != 0, used) << kind << "/" << pass << "/" << filt << "/"
                                                    << dith;
                    built += v.program != 0;
                }
    EXPECT_EQ(built, 4 + 4 * 2 + 3 * 4 * 2 * 2);
}

TEST(SkrProgKind, KindFollowsTheDrawingProgramsOrderOfModeBits) {
    const struct {
        uint16_t mode;
        int kind;
    } cases[] = {
        {0, SKR_KIND_UNTEXTURED},
        {SKR_MODE_SEMI | SKR_MODE_DOUBLED, SKR_KIND_UNTEXTURED},
        {SKR_MODE_TEXTURED, SKR_KIND_TEX4},
        {SKR_MODE_TEXTURED | 1 << SKR_MODE_DEPTH_SHIFT, SKR_KIND_TEX8},
        {SKR_MODE_TEXTURED | 2 << SKR_MODE_DEPTH_SHIFT, SKR_KIND_TEX15},
        {SKR_MODE_TEXTURED | 3 << SKR_MODE_DEPTH_SHIFT, SKR_KIND_TEX15},
        {SKR_MODE_TEXTURED | SKR_MODE_EXTERNAL, SKR_KIND_EXTERNAL},
        {SKR_MODE_EXTERNAL | SKR_MODE_EXTERNAL_RAW, SKR_KIND_EXTERNAL_RAW},
        {SKR_MODE_EXTERNAL_RAW | SKR_MODE_FONT, SKR_KIND_HD_ART},
        {SKR_MODE_ITEM | SKR_MODE_TEXTURED, SKR_KIND_HD_ART},
        {SKR_MODE_ART | SKR_MODE_LOADING, SKR_KIND_LOADING},
    };
    for (const auto& c : cases) EXPECT_EQ(skr_prog_kind(c.mode), c.kind) << c.mode;
}

} // namespace

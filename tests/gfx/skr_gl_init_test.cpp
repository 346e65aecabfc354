// Renderer start-up on a real OpenGL 3.3 core context (Mesa llvmpipe under a private Xvfb):
// the programs and their layout, the VRAM ring, the HD font atlas's size rule, the display
// program's 15-bit and 24-bit pictures, set_blend's four laws, and the failure without a
// context.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/gfx/gpu.h"
#include "runtime/gfx/skr/art.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/gl.h"
#include "runtime/gfx/skr/present.h"
#include "runtime/shell/settings.h"
#include "tests/support/fixtures/png.h"
#include "tests/support/gl.h"
#include "tests/support/tempdir.h"

// SDL's video start-up opens D-Bus, whose library keeps one buffer to the end of the
// process; the leak checker of the sanitizer build is told to leave that one alone.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

// Runs a test in a fresh folder (the renderer reads "resources/..." from the working one).
struct in_folder {
    temp_dir dir;
    working_folder cwd;
    in_folder() { EXPECT_TRUE(cwd.enter(dir.path)); }
};

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void write_atlas(const std::string& path, uint32_t w, uint32_t h) {
    png_spec s;
    s.width = w;
    s.height = h;
    s.samples.assign((size_t)w * h * 4, 0);
    for (size_t i = 0; i < (size_t)w * h; i++) {
        s.samples[i * 4 + 0] = (uint8_t)(i & 0xFF);
        s.samples[i * 4 + 3] = 255;
    }
    ASSERT_TRUE(write_file(path, std::string()));
    ASSERT_TRUE(png_write(path, png_build(s)));
}

class SkrGlInit : public ::testing::Test {
protected:
    void SetUp() override {
        settings_reset();
        skr_capture_reset();
        skr_draw_hooks_set_defaults();
        skr_draw_forget();
        skr_gl = {};
        ::unsetenv("SK_PRECISE_3D");
        skr_art_free();
        skr_art_forget_environment();
        if (!gl.start()) GTEST_SKIP() << gl.why();
    }
    void TearDown() override {
        skr_active = 0;
        skr_art_free();
        ::unsetenv("SK_PRECISE_3D");
    }
    test_gl gl;
};

TEST(SkrGlStart, WithoutAContextTheFirstEntryPointIsMissing) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(skr_init(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "skr: falta glCreateShader\n");
    EXPECT_EQ(skr_active, 0);
}

TEST_F(SkrGlInit, StartsWithItsProgramsRingAndLayout) {
    in_folder here;
    ::setenv("SK_PRECISE_3D", "0", 1);
    // one HD loading screen and one built-in art picture for the loaders to find
    write_atlas("resources/loading/PSXWAIT0.png", 8, 8);
    write_atlas("resources/ui/screens/LOADER.png", 4, 4);
    testing::internal::CaptureStderr();
    ASSERT_EQ(skr_init(), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(skr_active, 1);
    EXPECT_EQ(skr_precise_3d, 0);
    EXPECT_TRUE(ends_with(log, "ui-font: HD PNG unavailable; built-in bitmap retained\n"
                               "ui-items: original game icons restored\n"))
        << log;
    EXPECT_NE(log.find("loading-hd: [0] PSXWAIT0.png ready (8x8)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("builtin-art: resources/ui/screens/LOADER.png ready (4x4)\n"),
              std::string::npos);
    EXPECT_EQ(skr_gl.hd_font_texture, 0u);
    // the decoded pictures became textures and their pixels were let go
    ASSERT_EQ(loading_count, 1);
    EXPECT_TRUE(glIsTexture(loading_textures[0]));
    EXPECT_EQ(loading_pictures[0].rgba, nullptr);
    EXPECT_TRUE(glIsTexture(builtin_art_texture[0]));
    EXPECT_EQ(skr_pictures.art[0].has_texture, 1);
    EXPECT_EQ(builtin_art_texture[1], 0u);
    glBindTexture(GL_TEXTURE_2D, builtin_art_texture[0]);
    GLint art_w = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &art_w);
    EXPECT_EQ(art_w, 4);
    EXPECT_NE(skr_gl.prog, 0u);
    EXPECT_NE(skr_gl.bgprog, 0u);
    EXPECT_NE(skr_gl.ovprog, 0u);
    EXPECT_EQ(skr_gl.mesh_program, 0u); // built on first use
    ASSERT_EQ(skr_mesh_shader(), 1);
    EXPECT_NE(skr_gl.mesh_program, 0u);
    for (int32_t loc : {skr_gl.u_filt, skr_gl.u_dith, skr_gl.u_area, skr_gl.u_pass, skr_gl.u_sabr,
                        skr_gl.bg_area, skr_gl.bg_d24, skr_gl.m_area, skr_gl.m_projection,
                        skr_gl.m_row0, skr_gl.m_light_dir_cam, skr_gl.m_ambient_color})
        EXPECT_GE(loc, 0);

    // samplers on their units
    struct {
        uint32_t program;
        const char* name;
        int unit;
    } samplers[] = {{skr_gl.prog, "vram", 0},
                    {skr_gl.prog, "native_tex", 4},
                    {skr_gl.prog, "font_tex", 3},
                    {skr_gl.prog, "items_tex", 5},
                    {skr_gl.prog, "loading_tex", 6},
                    {skr_gl.prog, "builtin_tex", 9},
                    {skr_gl.bgprog, "vram", 0},
                    {skr_gl.ovprog, "ov", 1},
                    {skr_gl.mesh_program, "native_tex", 4}};
    for (const auto& s : samplers) {
        GLint unit = -1;
        glGetUniformiv(s.program, glGetUniformLocation(s.program, s.name), &unit);
        EXPECT_EQ(unit, s.unit) << s.name;
    }

    // the VRAM ring: three 1024 x 512 R16UI textures, the first in use on unit 0
    for (uint32_t t : skr_gl.vramring) {
        glBindTexture(GL_TEXTURE_2D, t);
        GLint f = 0, w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &f);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        EXPECT_EQ(f, GL_R16UI);
        EXPECT_EQ(w, 1024);
        EXPECT_EQ(h, 512);
    }
    EXPECT_EQ(skr_gl.vramtex, skr_gl.vramring[0]);

    // the renderer vertex: 36 bytes, attributes 3 and 4 integer
    glBindVertexArray(skr_gl.vao);
    struct {
        GLuint index;
        GLint size, type, integer, normalised;
        uintptr_t offset;
    } attrs[] = {{0, 2, GL_FLOAT, 0, 0, 0},          {1, 4, GL_UNSIGNED_BYTE, 0, 1, 8},
                 {2, 2, GL_FLOAT, 0, 0, 12},         {3, 4, GL_UNSIGNED_SHORT, 1, 0, 20},
                 {4, 4, GL_UNSIGNED_BYTE, 1, 0, 28}, {5, 1, GL_FLOAT, 0, 0, 32}};
    for (const auto& a : attrs) {
        GLint v = 0;
        glGetVertexAttribiv(a.index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &v);
        EXPECT_EQ(v, 1) << a.index;
        glGetVertexAttribiv(a.index, GL_VERTEX_ATTRIB_ARRAY_SIZE, &v);
        EXPECT_EQ(v, a.size) << a.index;
        glGetVertexAttribiv(a.index, GL_VERTEX_ATTRIB_ARRAY_TYPE, &v);
        EXPECT_EQ(v, a.type) << a.index;
        glGetVertexAttribiv(a.index, GL_VERTEX_ATTRIB_ARRAY_INTEGER, &v);
        EXPECT_EQ(v, a.integer) << a.index;
        glGetVertexAttribiv(a.index, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &v);
        EXPECT_EQ(v, a.normalised) << a.index;
        glGetVertexAttribiv(a.index, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &v);
        EXPECT_EQ(v, 36) << a.index;
        void* p = nullptr;
        glGetVertexAttribPointerv(a.index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &p);
        EXPECT_EQ((uintptr_t)p, a.offset) << a.index;
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    // a program that does not compile is reported with the driver's log
    testing::internal::CaptureStderr();
    EXPECT_EQ(skr_gl_link(skr_prog_vs, "#version 330 core\nvoid main() { nonsense; }\n"), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("skr: shader: ", 0), 0u);
}

// The texture names of the context that are in use.
int live_textures() {
    int n = 0;
    for (GLuint t = 1; t < 4096; t++) n += glIsTexture(t) ? 1 : 0;
    return n;
}

// Pausing and resuming a session (and a resume without a pause) keeps one texture per
// built-in picture: the ones made before are deleted, not forgotten.
TEST_F(SkrGlInit, SessionPauseRoundTripsKeepOneTexturePerPicture) {
    in_folder here;
    write_atlas("resources/ui/screens/LOADER.png", 4, 4);
    testing::internal::CaptureStderr();
    ASSERT_EQ(skr_init(), 0);
    const int started = live_textures();
    ASSERT_TRUE(glIsTexture(builtin_art_texture[0]));
    skr_session_pause(0); // a resume with the textures still there
    EXPECT_EQ(live_textures(), started);
    EXPECT_TRUE(glIsTexture(builtin_art_texture[0]));
    for (int round = 0; round < 3; round++) {
        skr_session_pause(1);
        EXPECT_EQ(builtin_art_texture[0], 0u) << round;
        EXPECT_EQ(live_textures(), started - 1) << round;
        skr_session_pause(0);
        EXPECT_TRUE(glIsTexture(builtin_art_texture[0])) << round;
        EXPECT_EQ(skr_pictures.art[0].has_texture, 1) << round;
        EXPECT_EQ(live_textures(), started) << round;
    }
    testing::internal::GetCapturedStderr();
}

// The atlas is used only at exactly 1024 x 864.
TEST_F(SkrGlInit, FontAtlasIsTakenOnlyAtItsOwnSize) {
    in_folder here;
    ::setenv("SK_PRECISE_3D", "7", 1);
    write_atlas("resources/fonts/DejaVu_HD.png", 1024, 864);
    testing::internal::CaptureStderr();
    ASSERT_EQ(skr_init(), 0);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(skr_precise_3d, 1);
    EXPECT_TRUE(ends_with(log, "ui-font: original PS1 font atlas ready (1024x864)\n"
                               "ui-items: original game icons restored\n"))
        << log;
    ASSERT_NE(skr_gl.hd_font_texture, 0u);
    glBindTexture(GL_TEXTURE_2D, skr_gl.hd_font_texture);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 864);

    write_atlas("resources/fonts/DejaVu_HD.png", 1024, 863);
    testing::internal::CaptureStderr();
    ASSERT_EQ(skr_init(), 0);
    log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ends_with(log, "ui-font: HD PNG unavailable; built-in bitmap retained\n"
                               "ui-items: original game icons restored\n"))
        << log;
    EXPECT_EQ(skr_gl.hd_font_texture, 0u);
}

// bgprog shows a VRAM rectangle: 15-bit pixels, or the 24-bit display's bytes packed three
// to a pixel across the 16-bit words. The model below reads the bytes the console's way.
TEST_F(SkrGlInit, DisplayProgramShowsFifteenAndTwentyFourBitPictures) {
    in_folder here;
    testing::internal::CaptureStderr();
    ASSERT_EQ(skr_init(), 0);
    testing::internal::GetCapturedStderr();
    static uint16_t vram[GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT];
    for (int y = 0; y < GPU_VRAM_HEIGHT; y++)
        for (int x = 0; x < GPU_VRAM_WIDTH; x++)
            vram[y * GPU_VRAM_WIDTH + x] = (uint16_t)((x * 37 + y * 11) ^ (x << 7));
    skr_gl_vram_upload(vram);
    constexpr int W = 32, H = 8, AX = 100, AY = 40;
    test_gl_target target;
    ASSERT_TRUE(target.make(W, H));
    glUseProgram(skr_gl.bgprog);
    glBindVertexArray(skr_gl.bgvao);
    glUniform4f(skr_gl.bg_area, AX, AY, W, H);
    for (int d24 : {0, 1}) {
        glUniform1i(skr_gl.bg_d24, d24);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        const std::vector<uint8_t> got = test_gl_read_rgba(0, 0, W, H, H);
        int wrong = 0;
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                uint8_t want[3];
                const uint16_t* line = vram + (AY + y) * GPU_VRAM_WIDTH;
                if (!d24) {
                    const uint16_t c = line[AX + x];
                    for (int k = 0; k < 3; k++) {
                        const int five = (c >> (5 * k)) & 31;
                        want[k] = (uint8_t)((five * 255 + 15) / 31);
                    }
                } else {
                    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(line);
                    for (int k = 0; k < 3; k++) want[k] = bytes[2 * AX + 3 * x + k];
                }
                const uint8_t* p = &got[((size_t)y * W + x) * 4];
                for (int k = 0; k < 3; k++) wrong += p[k] != want[k];
            }
        }
        EXPECT_EQ(wrong, 0) << "d24=" << d24;
    }
}

// The console's four semi-transparency laws on a frame of 0.5 grey with an incoming 0.25.
TEST_F(SkrGlInit, SetBlendGivesTheFourConsoleLaws) {
    in_folder here;
    testing::internal::CaptureStderr();
    ASSERT_EQ(skr_init(), 0);
    testing::internal::GetCapturedStderr();
    test_gl_target target;
    ASSERT_TRUE(target.make(4, 4));
    const uint32_t fill = skr_gl_link(skr_bg_vs, "#version 330 core\nout vec4 o;\n"
                                                 "void main() { o = vec4(64.0 / 255.0); }\n");
    ASSERT_NE(fill, 0u);
    // B = 128, F = 64: average 96, add 192, subtract 64, quarter-add 144
    const int want[4] = {96, 192, 64, 144};
    for (int mode = 0; mode < 4; mode++) {
        glDisable(GL_BLEND);
        glClearColor(128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_BLEND);
        skr_set_blend(mode);
        glUseProgram(fill);
        glBindVertexArray(skr_gl.bgvao);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        const std::vector<uint8_t> got = test_gl_read_rgba(1, 1, 1, 1, 4);
        EXPECT_NEAR(got[0], want[mode], 1) << "mode " << mode;
    }
    glDisable(GL_BLEND);
}

} // namespace

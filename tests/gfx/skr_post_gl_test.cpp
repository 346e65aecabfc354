// The post-process chain on llvmpipe: a known frame texture goes through skr_post_present
// into a box of the window, and the default frame buffer is read back. The user shader and
// its uniforms, the watch on the shader file, broken and oversized shaders, the plain copy's
// filtering, and the bloom's reach, thresholds and combine pass.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/gfx/skr/post.h"
#include "tests/support/gl.h"
#include "tests/support/tempdir.h"

namespace {

constexpr int WIN_W = 80, WIN_H = 64;
constexpr uint8_t CLEAR_R = 10, CLEAR_G = 20, CLEAR_B = 30;

struct rgb {
    int r, g, b;
};
using texel_fn = std::function<rgb(int x, int y)>; // y counts GL rows, 0 at the bottom

// The file's modification time, set so that an edit is seen whatever the clock does.
void set_mtime(const std::string& path, time_t seconds) {
    timespec t[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
}

void put_shader(const std::string& name, const std::string& text, time_t mtime) {
    ASSERT_TRUE(write_file("shaders/" + name, text));
    set_mtime("shaders/" + name, mtime);
}

const char* const invert_fs = "void main() {\n"
                              "    vec4 c = texture(Source, uv);\n"
                              "    fragColor = vec4(1.0 - c.rgb, 1.0);\n"
                              "}\n";

struct box_t {
    int32_t v[4]; // x, y (bottom-up), width, height
};

class SkrPostGl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cwd.enter(dir.path));
        if (!gl.start(WIN_W, WIN_H)) GTEST_SKIP() << gl.why();
        started = true;
        skr_post_forget();
        ASSERT_TRUE(write_file("shaders/bloom.txt", "0\n"));
    }
    void TearDown() override {
        if (started) {
            skr_post_forget();
            for (uint32_t t : textures) glDeleteTextures(1, &t);
        }
    }

    uint32_t frame(int w, int h, const texel_fn& f) {
        std::vector<uint8_t> px((size_t)w * h * 4);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const rgb c = f(x, y);
                uint8_t* p = &px[((size_t)y * w + x) * 4];
                p[0] = (uint8_t)c.r;
                p[1] = (uint8_t)c.g;
                p[2] = (uint8_t)c.b;
                p[3] = 255;
            }
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        textures.push_back(t);
        return t;
    }

    // Clears the window to the marker colour, presents, and reads the window back.
    void present(uint32_t texture, int fw, int fh, const box_t& box, int smooth = 0) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, WIN_W, WIN_H);
        glClearColor(CLEAR_R / 255.0f, CLEAR_G / 255.0f, CLEAR_B / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        skr_post_present(texture, fw, fh, box.v, smooth);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        shown = test_gl_read_rgba(0, 0, WIN_W, WIN_H, WIN_H);
        shown_box = box;
    }
    // A pixel of the last presentation at (x, y) of the box, y counted in GL rows from the
    // box's bottom like the frame's texels.
    rgb at(int x, int y) const {
        const int wx = shown_box.v[0] + x, wy_top = WIN_H - 1 - (shown_box.v[1] + y);
        const uint8_t* p = &shown[((size_t)wy_top * WIN_W + wx) * 4];
        return {p[0], p[1], p[2]};
    }
    rgb window_at(int x, int y_top) const {
        const uint8_t* p = &shown[((size_t)y_top * WIN_W + x) * 4];
        return {p[0], p[1], p[2]};
    }
    std::string label() const {
        char buf[128];
        skr_shader_label(buf, sizeof buf);
        return buf;
    }

    temp_dir dir;
    working_folder cwd;
    test_gl gl;
    bool started = false;
    std::vector<uint32_t> textures;
    std::vector<uint8_t> shown;
    box_t shown_box = {};
};

bool same(rgb a, rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// A varied picture: every channel differs between neighbours.
rgb pattern(int x, int y) { return {(x * 4 + 1) & 255, (y * 4 + 2) & 255, (x * 7 + y * 13) & 255}; }

// A shader file may carry its own "#version 330" or "#version 330 core" line (the program's
// header declares it, the line is taken as blank); a file that asks for another version is
// refused with that reason in the log and the frame is shown without it.
TEST_F(SkrPostGl, AShadersOwnVersionLineIsTakenWhenItIs330AndRefusedWithItsReasonElse) {
    const uint32_t t = frame(64, 64, pattern);
    const box_t box = {{8, 0, 64, 64}};
    struct row {
        const char* first_line;
        bool taken;
    } rows[] = {{"#version 330 core\n", true}, {"\n  #version 330\r\n", true}, {"\xEF\xBB\xBF#version 330 core\n", true},
                {"#version 450\n", false}, {"#version 330 compatibility\n", false}, {"#version 300 es\n", false}};
    int n = 0;
    for (const row& r : rows) {
        const std::string name = "v" + std::to_string(n) + ".glsl";
        put_shader(name, std::string(r.first_line) + invert_fs, 1000000 + n++);
        ASSERT_TRUE(write_file("shaders/current.txt", name + "\n"));
        skr_post_forget(); // the choice is read afresh, as at a start
        testing::internal::CaptureStderr();
        present(t, 64, 64, box);
        const std::string log = testing::internal::GetCapturedStderr();
        const rgb s = pattern(3, 5), o = at(3, 5);
        if (r.taken) {
            EXPECT_EQ(log, "skr: shader " + name + " activo\n") << r.first_line;
            EXPECT_TRUE(same(o, {255 - s.r, 255 - s.g, 255 - s.b})) << r.first_line;
        } else {
            std::string asked = r.first_line + 9;
            asked.pop_back();
            EXPECT_NE(log.find("skr: shader " + name + " asks for #version " + asked +
                               ": shaders are built as GLSL 330 core"),
                      std::string::npos)
                << log;
            EXPECT_EQ(log.find("no compila"), std::string::npos) << log;
            EXPECT_TRUE(same(o, s)) << r.first_line << ": the frame without the shader";
        }
    }
}

TEST_F(SkrPostGl, AnInvertingShaderGives255MinusEveryPixelOfTheBox) {
    put_shader("invert.glsl", invert_fs, 1000000);
    ASSERT_TRUE(write_file("shaders/current.txt", "invert.glsl\n"));
    const uint32_t t = frame(64, 64, pattern);
    testing::internal::CaptureStderr();
    present(t, 64, 64, {{8, 0, 64, 64}}); // the frame's own size: each pixel one texel
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "skr: shader invert.glsl activo\n");
    int wrong = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            const rgb s = pattern(x, y), o = at(x, y);
            if (!same(o, {255 - s.r, 255 - s.g, 255 - s.b}) && wrong++ < 5)
                ADD_FAILURE() << x << "," << y << ": " << o.r << " " << o.g << " " << o.b;
        }
    EXPECT_EQ(wrong, 0);
    // outside the box the window is untouched
    for (int y = 0; y < WIN_H; y++)
        for (int x : {0, 7, 72, 79})
            EXPECT_TRUE(same(window_at(x, y), {CLEAR_R, CLEAR_G, CLEAR_B})) << x << "," << y;
    EXPECT_EQ(label(), "invert");
}

TEST_F(SkrPostGl, TheUserShaderSeesSizesAndAFrameCounter) {
    // r = SourceSize.x + 100 z x + 50 w y = 16 + 100 + 50 = 166 for a 16 x 8 frame;
    // g = OutputSize.x + OutputSize.y + 100 z x + 50 w y = 40 + 30 + 100 + 50 = 220;
    // b = 100 while Params.x is a second of the hour, plus the frame counter 0, 1, 2.
    put_shader("sizes.frag",
               "void main() {\n"
               "    float r = SourceSize.x + 100.0 * SourceSize.z * SourceSize.x +\n"
               "              50.0 * SourceSize.w * SourceSize.y;\n"
               "    float g = OutputSize.x + OutputSize.y + 100.0 * OutputSize.z * OutputSize.x +\n"
               "              50.0 * OutputSize.w * OutputSize.y;\n"
               "    float b = (Params.x >= 0.0 && Params.x < 3600.0 ? 100.0 : 0.0) + Params.y +\n"
               "              Params.z + Params.w;\n"
               "    fragColor = vec4(r, g, b, 255.0) / 255.0;\n"
               "}\n",
               1000000);
    ASSERT_TRUE(write_file("shaders/current.txt", "sizes.frag\n"));
    const uint32_t t = frame(16, 8, pattern);
    testing::internal::CaptureStderr();
    for (int n = 0; n < 3; n++) {
        present(t, 16, 8, {{8, 4, 40, 30}});
        EXPECT_TRUE(same(at(0, 0), {166, 220, 100 + n})) << n << ": " << at(0, 0).b;
        EXPECT_TRUE(same(at(39, 29), {166, 220, 100 + n})) << n;
    }
    testing::internal::GetCapturedStderr();
}

TEST_F(SkrPostGl, AnEditedShaderTakesEffectAtThe30thPresentationAfterItsLoad) {
    const char* red = "void main() { fragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n";
    const char* green = "void main() { fragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n";
    put_shader("solid.glsl", red, 1000000);
    ASSERT_TRUE(write_file("shaders/current.txt", "solid.glsl\n"));
    const uint32_t t = frame(64, 64, pattern);
    const box_t box = {{8, 0, 64, 64}};
    testing::internal::CaptureStderr();
    present(t, 64, 64, box); // loads the red one
    EXPECT_TRUE(same(at(10, 10), {255, 0, 0}));
    put_shader("solid.glsl", green, 1000010);
    // the file is looked at on every 30th presentation counted from the load
    for (int n = 1; n <= 29; n++) {
        present(t, 64, 64, box);
        ASSERT_TRUE(same(at(10, 10), {255, 0, 0})) << n;
    }
    present(t, 64, 64, box);
    EXPECT_TRUE(same(at(10, 10), {0, 255, 0}));
    // a file that cannot be examined any more does not drop the shader in use
    ASSERT_EQ(::unlink("shaders/solid.glsl"), 0);
    for (int n = 1; n <= 31; n++) present(t, 64, 64, box);
    EXPECT_TRUE(same(at(10, 10), {0, 255, 0}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "skr: shader solid.glsl activo\nskr: shader solid.glsl activo\n");
    EXPECT_EQ(label(), "solid");
}

struct broken_case {
    const char* what;
    const char* text;
    const char* compiler_says; // a part of the compiler's or linker's message
};
void PrintTo(const broken_case& c, std::ostream* os) { *os << c.what; }

class SkrPostBroken : public SkrPostGl, public ::testing::WithParamInterface<broken_case> {};

TEST_P(SkrPostBroken, IsLoggedAndTheFrameIsShownWithoutIt) {
    const broken_case& c = GetParam();
    put_shader("broken.glsl", c.text, 1000000);
    ASSERT_TRUE(write_file("shaders/current.txt", "broken.glsl\n"));
    const uint32_t t = frame(64, 64, pattern);
    const box_t box = {{8, 0, 64, 64}};
    testing::internal::CaptureStderr();
    present(t, 64, 64, box);
    const std::string log = testing::internal::GetCapturedStderr();
    const size_t said = log.find(c.compiler_says);
    const std::string spanish = "skr: el shader broken.glsl no compila (mensajes arriba): se "
                                "muestra la imagen sin shader\n";
    EXPECT_NE(said, std::string::npos) << log;
    EXPECT_NE(log.find(spanish), std::string::npos) << log;
    EXPECT_LT(said, log.find(spanish)) << "the compiler's messages come first";
    EXPECT_EQ(label(), "broken (error - see log)");
    // the plain copy (same size, nearest): the frame itself
    int wrong = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) wrong += !same(at(x, y), pattern(x, y));
    EXPECT_EQ(wrong, 0);
    // a mended file is tried again at the next look
    put_shader("broken.glsl", invert_fs, 1000010);
    testing::internal::CaptureStderr();
    for (int n = 0; n < 30; n++) present(t, 64, 64, box);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "skr: shader broken.glsl activo\n");
    EXPECT_EQ(label(), "broken");
    EXPECT_TRUE(
        same(at(3, 5), {255 - pattern(3, 5).r, 255 - pattern(3, 5).g, 255 - pattern(3, 5).b}));
}

INSTANTIATE_TEST_SUITE_P(
    Shaders, SkrPostBroken,
    ::testing::Values(
        // Mesa writes "source:line(column)": the error sits on the file's own line 3
        broken_case{"CompileErrorOnLine3",
                    "void main() {\n"
                    "    vec4 c = texture(Source, uv);\n"
                    "    fragColor = c + undefined_value;\n"
                    "}\n",
                    "0:3("},
        broken_case{"NoMainDoesNotLink", "vec4 shade(vec4 c) { return c; }\n", "skr: link: "},
        broken_case{"EmptyFile", "", "skr: link: "}),
    [](const ::testing::TestParamInfo<broken_case>& i) { return std::string(i.param.what); });

TEST_F(SkrPostGl, AShaderFileOfMoreThan1MiBIsRefused) {
    const std::string body =
        "void main() { fragColor = vec4(1.0 - texture(Source, uv).rgb, 1.0); }\n";
    const uint32_t t = frame(64, 64, pattern);
    const box_t box = {{8, 0, 64, 64}};
    const struct {
        size_t size;
        bool taken;
    } cases[] = {{1u << 20, true}, {(1u << 20) + 1, false}};
    for (const auto& c : cases) {
        skr_post_forget();
        std::string text = body + "//" + std::string(c.size - body.size() - 3, 'x') + "\n";
        ASSERT_EQ(text.size(), c.size);
        put_shader("big.glsl", text, 1000000);
        ASSERT_TRUE(write_file("shaders/current.txt", "big.glsl\n"));
        testing::internal::CaptureStderr();
        present(t, 64, 64, box);
        const std::string log = testing::internal::GetCapturedStderr();
        if (c.taken) {
            EXPECT_EQ(log, "skr: shader big.glsl activo\n");
            EXPECT_TRUE(same(
                at(0, 0), {255 - pattern(0, 0).r, 255 - pattern(0, 0).g, 255 - pattern(0, 0).b}));
            EXPECT_EQ(label(), "big");
        } else {
            EXPECT_EQ(log, "skr: shader big.glsl is 1048577 bytes (at most 1048576): the picture is "
                           "shown without a shader\n");
            EXPECT_TRUE(same(at(0, 0), pattern(0, 0)));
            EXPECT_EQ(label(), "big (error - see log)");
        }
    }
}

// The red channel of a bilinear sample (texel centres at half-integers, edges clamped) of
// a w x h picture stretched over a box of bw x bh, at the centre of box pixel (x, y).
double bilinear_r(const texel_fn& f, int w, int h, int bw, int bh, int x, int y) {
    const double u = (x + 0.5) * w / bw - 0.5, v = (y + 0.5) * h / bh - 0.5;
    const int x0 = (int)std::floor(u), y0 = (int)std::floor(v);
    const double fx = u - x0, fy = v - y0;
    auto r = [&](int tx, int ty) {
        tx = tx < 0 ? 0 : tx >= w ? w - 1 : tx;
        ty = ty < 0 ? 0 : ty >= h ? h - 1 : ty;
        return (double)f(tx, ty).r;
    };
    return (r(x0, y0) * (1 - fx) + r(x0 + 1, y0) * fx) * (1 - fy) +
           (r(x0, y0 + 1) * (1 - fx) + r(x0 + 1, y0 + 1) * fx) * fy;
}

struct scaling_case {
    const char* what;
    int bloom;
    int smooth;
    bool linear; // else nearest
};
void PrintTo(const scaling_case& c, std::ostream* os) { *os << c.what; }

class SkrPostScaling : public SkrPostGl, public ::testing::WithParamInterface<scaling_case> {};

// A 16 x 16 checker of two dark greys (far below every bloom threshold) in a box four times
// as large: the nearest copy repeats texels exactly, linear sampling blends at the edges.
TEST_P(SkrPostScaling, FilteringTellsWhichPathTheFrameTook) {
    const scaling_case& c = GetParam();
    skr_bloom_set(c.bloom);
    const texel_fn checker = [](int x, int y) {
        const int v = ((x / 2 + y / 2) & 1) ? 100 : 0;
        return rgb{v, v, v};
    };
    const uint32_t t = frame(16, 16, checker);
    present(t, 16, 16, {{8, 0, 64, 64}}, c.smooth);
    int wrong = 0, between = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            const rgb o = at(x, y);
            between += o.r > 0 && o.r < 100;
            const double want = c.linear ? bilinear_r(checker, 16, 16, 64, 64, x, y)
                                         : (double)checker(x / 4, y / 4).r;
            if (std::fabs(o.r - want) > (c.linear ? 1.5 : 0.0) && wrong++ < 5)
                ADD_FAILURE() << x << "," << y << ": " << o.r << " want " << want;
        }
    EXPECT_EQ(wrong, 0);
    if (c.linear)
        EXPECT_GT(between, 0);
    else
        EXPECT_EQ(between, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SkrPostScaling,
    ::testing::Values(scaling_case{"PlainCopySharp", 0, 0, false},
                      scaling_case{"PlainCopySmooth", 0, 1, true},
                      // bloom on: the combine pass samples the frame linearly even when sharp
                      scaling_case{"BloomCombineSharpSetting", 1, 0, true}),
    [](const ::testing::TestParamInfo<scaling_case>& i) { return std::string(i.param.what); });

// A 64 x 64 black frame with an 8 x 8 quad of grey v at texels 28..35 in both directions.
texel_fn quad_of(int v) {
    return [v](int x, int y) {
        const bool in = x >= 28 && x < 36 && y >= 28 && y < 36;
        return in ? rgb{v, v, v} : rgb{0, 0, 0};
    };
}
int quad_axis_distance(int p) { return p < 28 ? 28 - p : p > 35 ? p - 35 : 0; }
// Distance of a texel from the quad along the farther axis (0 inside).
int quad_distance(int x, int y) {
    const int dx = quad_axis_distance(x), dy = quad_axis_distance(y);
    return dx > dy ? dx : dy;
}
// Beside one of the quad's edges (not off a corner).
bool beside_quad(int x, int y) { return quad_axis_distance(x) == 0 || quad_axis_distance(y) == 0; }

struct bloom_case {
    const char* what;
    int level;
    int grey;
    bool glows; // the pixels next to the quad change
};
void PrintTo(const bloom_case& c, std::ostream* os) { *os << c.what; }

class SkrPostBloom : public SkrPostGl, public ::testing::WithParamInterface<bloom_case> {};

// Reach of the glow, in frame pixels: the bright pass reads half a bloom texel away, the
// blurs 4 x (1 + 2 + 3) = 24 bloom texels each way, and the bloom target (320 texels across
// the 64-pixel frame) is read bilinearly: about (0.5 + 24 + 2) / 320 x 64 = 5.3 pixels. So
// pixels 8 or more away keep their colour exactly; pixels 1 and 2 away beside an edge glow
// when the quad passes the level's threshold (0.8, 0.7, 0.6 for levels 1, 2, 3).
TEST_P(SkrPostBloom, LightsPixelsNextToABrightQuadAndNoneFarFromIt) {
    const bloom_case& c = GetParam();
    skr_bloom_set(c.level);
    const texel_fn quad = quad_of(c.grey);
    const uint32_t t = frame(64, 64, quad);
    present(t, 64, 64, {{8, 0, 64, 64}});
    int far_changed = 0, near_glowing = 0, near_count = 0, inside_wrong = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            const rgb o = at(x, y);
            const int d = quad_distance(x, y);
            // a screen blend never darkens; only a glowing quad lights itself
            if (d == 0) inside_wrong += c.glows ? o.r < c.grey : !same(o, quad(x, y));
            if (d >= 8) far_changed += !same(o, {0, 0, 0});
            if (d >= 1 && d <= 2 && beside_quad(x, y)) {
                near_count++;
                near_glowing += o.r > 0 && o.g > 0 && o.b > 0;
            }
        }
    EXPECT_EQ(far_changed, 0);
    EXPECT_EQ(inside_wrong, 0);
    EXPECT_EQ(near_glowing, c.glows ? near_count : 0) << near_count;
}

INSTANTIATE_TEST_SUITE_P(
    Levels, SkrPostBloom,
    ::testing::Values(
        // 255, 210 (0.824), 191 (0.749), 170 (0.667), 150 (0.588) against the thresholds
        bloom_case{"Level1White", 1, 255, true}, bloom_case{"Level1BelowThreshold", 1, 191, false},
        bloom_case{"Level2Grey", 2, 210, true}, bloom_case{"Level2BelowThreshold", 2, 170, false},
        bloom_case{"Level3Grey", 3, 191, true}, bloom_case{"Level3BelowThreshold", 3, 150, false},
        bloom_case{"OffWhite", 0, 255, false}),
    [](const ::testing::TestParamInfo<bloom_case>& i) { return std::string(i.param.what); });

TEST_F(SkrPostGl, BloomGrowsWithItsLevel) {
    const uint32_t t = frame(64, 64, quad_of(255));
    int previous = 0;
    for (int level = 1; level <= 3; level++) {
        skr_bloom_set(level);
        present(t, 64, 64, {{8, 0, 64, 64}});
        const int glow = at(26, 31).r; // two pixels left of the quad
        EXPECT_GT(glow, previous) << level;
        previous = glow;
    }
}

TEST_F(SkrPostGl, WithBloomAndAUserShaderTheShaderReadsTheCombinedFrame) {
    skr_bloom_set(1);
    put_shader("invert.glsl", invert_fs, 1000000);
    ASSERT_TRUE(write_file("shaders/current.txt", "invert.glsl\n"));
    const uint32_t t = frame(64, 64, quad_of(255));
    testing::internal::CaptureStderr();
    present(t, 64, 64, {{8, 0, 64, 64}});
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(same(at(0, 0), {255, 255, 255})); // far: inverted black
    EXPECT_TRUE(same(at(31, 31), {0, 0, 0}));     // inside: inverted white
    const rgb near = at(26, 31);                  // glow, inverted
    EXPECT_GT(near.r, 0);
    EXPECT_LT(near.r, 255);
    // a frame of another size re-makes the targets and still comes out right
    const texel_fn small = [](int x, int y) {
        return x >= 14 && x < 18 && y >= 6 && y < 10 ? rgb{255, 255, 255} : rgb{0, 0, 0};
    };
    const uint32_t t2 = frame(32, 16, small);
    present(t2, 32, 16, {{8, 0, 64, 32}});
    EXPECT_TRUE(same(at(0, 0), {255, 255, 255}));
    EXPECT_TRUE(same(at(63, 31), {255, 255, 255}));
    EXPECT_TRUE(same(at(32, 16), {0, 0, 0}));
    EXPECT_LT(at(26, 16).r, 255); // three box pixels (1.5 frame pixels) left of the quad
}

TEST_F(SkrPostGl, WithNothingSelectedAndBloomOffTheFrameIsCopiedWithoutALogLine) {
    const uint32_t t = frame(64, 64, pattern);
    testing::internal::CaptureStderr();
    present(t, 64, 64, {{8, 0, 64, 64}});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(same(at(5, 9), pattern(5, 9)));
    EXPECT_EQ(label(), "none found (shaders folder)");
    EXPECT_STREQ(skr_bloom_label(), "Off");
}

} // namespace

namespace {

TEST_F(SkrPostGl, ATargetPairIsMadeOnceAndResizedInPlace) {
    uint32_t fbo = 0, texture = 0;
    const struct {
        int w, h;
    } sizes[] = {{320, 60}, {640, 100}};
    for (const auto& s : sizes) {
        const uint32_t fbo_before = fbo, texture_before = texture;
        bl_target(&fbo, &texture, s.w, s.h);
        if (fbo_before) {
            EXPECT_EQ(fbo, fbo_before);
            EXPECT_EQ(texture, texture_before);
        }
        GLint bound = 0, w = 0, h = 0, min = 0, wrap = 0, unit = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
        EXPECT_EQ((uint32_t)bound, fbo);
        EXPECT_EQ(unit, GL_TEXTURE0);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), (GLenum)GL_FRAMEBUFFER_COMPLETE);
        glBindTexture(GL_TEXTURE_2D, texture);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
        EXPECT_EQ(w, s.w);
        EXPECT_EQ(h, s.h);
        EXPECT_EQ(min, GL_LINEAR);
        EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &texture);
}

} // namespace

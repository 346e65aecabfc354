// The program presenting through the OpenGL renderer: the synthetic executable runs in a
// window on its own Xvfb (Mesa llvmpipe) as a child process, and its GL screenshot
// ("%s_gl_%05d.bmp", the internal frame) shows the GP0 fill boxed for the window's shape.
// Without Xvfb, or when the child cannot get an OpenGL context, the tests are skipped.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <dirent.h>
#include <string>

#include "tests/support/fixtures/boot_exe.h"
#include "tests/support/fixtures/psx_exe.h"
#include "tests/support/param_print.h"
#include "tests/support/tempdir.h"
#include "tests/support/xvfb.h"

namespace {
struct shot_case {
    const char* window;
    int w, h;
    int aspect;
};
SK_PRINT_CASE(shot_case, window)


class SkrGlPresentBoot : public ::testing::TestWithParam<shot_case> {};

// The GL screenshot the run wrote, or "" (the first by name when there are several).
std::string find_shot(const std::string& dir) {
    std::string found;
    DIR* d = opendir(dir.c_str());
    if (!d) return found;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.rfind("shot_gl_", 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".bmp") == 0 &&
            (found.empty() || n < found))
            found = n;
    }
    closedir(d);
    return found.empty() ? found : dir + "/" + found;
}

bool near(uint32_t px, uint32_t want) {
    for (int s = 0; s < 24; s += 8) {
        const int a = (int)((px >> s) & 0xFF), b = (int)((want >> s) & 0xFF);
        if (std::abs(a - b) > 8) return false;
    }
    return true;
}
} // namespace

// The executable fills 320 x 240 with 0x00204080 (red 0x80, green 0x40, blue 0x20) at every
// vblank. With the original art, a widened frame keeps the 4:3 picture between black
// columns: the frame is fw x fh with fw / fh the window's shape (aspect 2), D spans fh x
// 4/3 of it, centred. In a 4:3 window the picture fills the frame. (The first shot
// is drawn at the first presentation from vblank 30 on.)
TEST_P(SkrGlPresentBoot, GlScreenshotShowsTheFillBoxedForTheWindow) {
    const shot_case& k = GetParam();
    xvfb_server x;
    if (x.start("1920x1200x24") < 0) GTEST_SKIP() << "Xvfb could not be started";
    temp_dir dir;
    const std::string exe = dir.file("test.exe"), big = dir.file("test.big");
    ASSERT_TRUE(psx_exe_write(exe, boot_exe_build(0x00204080u)));
    ASSERT_TRUE(write_file(big, boot_data_file()));
    const std::string env = "DISPLAY=:" + std::to_string(x.display) +
                            " SDL_VIDEODRIVER=x11 SK_NOSOUND=1 SK_HEADLESS=0 XDG_RUNTIME_DIR=/tmp"
                            " LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe SK_VSYNC=0"
                            " SK_FULLSCREEN=0 SK_ORIGINAL_ASSETS=1 SK_PRESET=0 SK_RES=0 SK_ASPECT=" +
                            std::to_string(k.aspect) + " SK_WINDOW=" + k.window +
                            " SK_FRAMES=90 SK_SHOTEVERY=30 SK_SHOT='" + dir.file("shot") + "'";
    // The pacing draws nothing at a vblank that is already late, so on a machine loaded
    // by other tests a run may pass its shot vblanks without one draw: such a run is tried
    // again, up to three times.
    std::string shot;
    for (int attempt = 0; attempt < 3 && shot.empty(); attempt++) {
        boot_result r = boot_run(boot_program_path(), dir.path, env, "test.exe test.big");
        ASSERT_EQ(r.code, 0) << r.out << r.log;
        if (r.log.find("OpenGL no disponible") != std::string::npos)
            GTEST_SKIP() << "no OpenGL context in the child: " << r.log;
        shot = find_shot(dir.path);
        if (shot.empty() && attempt == 2) FAIL() << "no GL screenshot in three runs:\n" << r.log;
    }
    SDL_Surface* s = SDL_LoadBMP(shot.c_str());
    ASSERT_NE(s, nullptr) << SDL_GetError();
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(s);
    ASSERT_NE(c, nullptr);
    const int fw = c->w, fh = c->h;
    // the frame has the lines of the window and the shape of the aspect
    EXPECT_EQ(fh, k.h);
    const double shape = k.aspect == 1 ? 16.0 / 9.0 : (double)k.w / k.h;
    EXPECT_NEAR((double)fw / fh, shape, 0.01);
    const long left = std::lround((fw - fh * 4.0 / 3.0) / 2.0); // black columns each side
    const uint32_t* px = static_cast<const uint32_t*>(c->pixels);
    const int pitch = c->pitch / 4;
    int wrong_picture = 0, wrong_bars = 0;
    for (int y = 2; y < fh - 2; y += 7)
        for (int xx = 0; xx < fw; xx += 5) {
            const uint32_t p = px[y * pitch + xx] & 0xFFFFFFu;
            if (xx < left - 2 || xx > fw - left + 1) wrong_bars += p != 0;
            else if (xx > left + 1 && xx < fw - left - 2) wrong_picture += !near(p, 0x804020u);
        }
    EXPECT_EQ(wrong_picture, 0) << shot;
    EXPECT_EQ(wrong_bars, 0) << shot;
    if (left > 2) {
        EXPECT_EQ(px[fh / 2 * pitch + 0] & 0xFFFFFFu, 0u);
        EXPECT_EQ(px[fh / 2 * pitch + fw - 1] & 0xFFFFFFu, 0u);
    }
    EXPECT_TRUE(near(px[fh / 2 * pitch + fw / 2] & 0xFFFFFFu, 0x804020u));
    SDL_FreeSurface(c);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, SkrGlPresentBoot,
    ::testing::Values(shot_case{"1280x720", 1280, 720, 2}, // 16:9 window: bars of 160
                      shot_case{"960x720", 960, 720, 2}),  // 4:3 window: no bars
    [](const testing::TestParamInfo<shot_case>& i) {
        return std::string(i.param.window).replace(std::string(i.param.window).find('x'), 1, "by") +
               "Aspect" + std::to_string(i.param.aspect);
    });

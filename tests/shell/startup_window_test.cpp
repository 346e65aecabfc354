// The program in a window: each test starts its own Xvfb on a free display number (Xvfb
// picks it and reports it through -displayfd) and runs the synthetic executable there as
// a child process (paced at 60 vblanks a second). Without Xvfb the tests are skipped.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/fixtures/boot_exe.h"
#include "tests/support/fixtures/psx_exe.h"
#include "tests/support/tempdir.h"
#include "tests/support/xvfb.h"

namespace {
// The server of one test.
struct xvfb : xvfb_server {
    xvfb() { start(); }
};

struct game_files {
    temp_dir dir;
    std::string exe = dir.file("test.exe"), big = dir.file("test.big");
    explicit game_files(uint32_t colour) {
        EXPECT_TRUE(psx_exe_write(exe, boot_exe_build(colour)));
        EXPECT_TRUE(write_file(big, boot_data_file()));
    }
};

std::string window_env(const xvfb& x) {
    return "DISPLAY=:" + std::to_string(x.display) +
           " SDL_VIDEODRIVER=x11 SK_NOSOUND=1 SK_HEADLESS=0 XDG_RUNTIME_DIR=/tmp";
}
} // namespace

TEST(StartupWindow, WindowRunEndsAtTheFrameLimitAndPadScriptReachesTheGuest) {
    xvfb x;
    if (x.display < 0) GTEST_SKIP() << "Xvfb could not be started";
    game_files g(0x0000FF00u);
    boot_result r = boot_run(boot_program_path(), g.dir.path,
                             window_env(x) + " SDL_RENDER_DRIVER=software SK_FRAMES=20 SK_PADSCRIPT=5:start",
                             "test.exe test.big");
    EXPECT_EQ(r.code, 0) << r.out << r.log;
    EXPECT_NE(r.log.find("SK_FRAMES alcanzado (20)\n"), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("Could not"), std::string::npos) << r.log;
    // The kernel's report at the vblank where frames reads 5 (the loop's vblank 6) holds
    // start, through the same routing as headless (no keys are held on the X server).
    EXPECT_NE(r.out.find("boot: vblank 6 pads 0008 0000\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("boot: vblank 12 pads 0000 0000\n"), std::string::npos) << r.out;
}

TEST(StartupWindow, ShotDumpShowsTheColourTheExecutableFilled) {
    xvfb x;
    if (x.display < 0) GTEST_SKIP() << "Xvfb could not be started";
    // 0x00BBGGRR = 0x00204080: red 0x80, green 0x40, blue 0x20; through 15 bits each
    // channel keeps its top five bits: 0x80, 0x40, 0x20. SK_SOFT keeps the software path,
    // where the GPU draws into VRAM that the dump converts.
    game_files g(0x00204080u);
    std::string prefix = g.dir.file("shot");
    boot_result r = boot_run(boot_program_path(), g.dir.path,
                             window_env(x) + " SK_SOFT=1 SDL_RENDER_DRIVER=software SK_FRAMES=31 SK_SHOTEVERY=30 SK_SHOT='" + prefix + "'",
                             "test.exe test.big");
    ASSERT_EQ(r.code, 0) << r.out << r.log;
    SDL_Surface* s = SDL_LoadBMP((prefix + "_00030.bmp").c_str());
    ASSERT_NE(s, nullptr) << SDL_GetError() << "\n" << r.log;
    EXPECT_EQ(s->w, 320);
    EXPECT_EQ(s->h, 240);
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    ASSERT_NE(c, nullptr);
    const uint32_t* px = static_cast<const uint32_t*>(c->pixels);
    for (int at : {0, 160 + 120 * (c->pitch / 4), 319 + 239 * (c->pitch / 4)})
        EXPECT_EQ(px[at] & 0xFFFFFFu, 0x804020u) << at;
    SDL_FreeSurface(c);
    SDL_FreeSurface(s);
}

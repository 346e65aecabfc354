// The intro in the program's start-up: the synthetic executable's program is copied into a
// temporary folder (the program works in its own folder, where it looks for
// "resources/Intro.mp4") and run in a window on the test's own Xvfb. A good clip plays to
// its end and a damaged one is logged; either way the game starts and runs to its frame
// limit. Without Xvfb the tests are skipped.
#include <gtest/gtest.h>

#include <cstdlib>

#include <string>

#include "tests/support/fixtures/boot_exe.h"
#include "tests/support/fixtures/movie.h"
#include "tests/support/fixtures/psx_exe.h"
#include "tests/support/tempdir.h"
#include "tests/support/xvfb.h"

namespace {
struct program_folder {
    temp_dir dir;
    std::string program = dir.file("skarnel_boot");
    explicit program_folder(const std::string& movie) {
        EXPECT_EQ(run_command("cp '" + boot_program_path() + "' '" + program + "'"), 0);
        EXPECT_TRUE(psx_exe_write(dir.file("test.exe"), boot_exe_build(0x0000FF00u)));
        EXPECT_TRUE(write_file(dir.file("test.big"), std::string(4096, '\0')));
        EXPECT_TRUE(write_file(dir.file("resources/Intro.mp4"), movie));
    }
};

std::string silent_clip(const temp_dir& scratch) {
    movie_spec spec;
    spec.audio = false;
    std::string path = scratch.file("clip.mp4");
    EXPECT_EQ(movie_write(path, spec), "");
    return read_file(path);
}

boot_result run_in_window(const program_folder& f) {
    xvfb_server x;
    if (x.start() < 0) return boot_result{-2, "", ""};
    std::string env = "DISPLAY=:" + std::to_string(x.display) +
                      " SDL_VIDEODRIVER=x11 SDL_RENDER_DRIVER=software SK_SOFT=1 SK_NOSOUND=1 "
                      "SK_HEADLESS=0 XDG_RUNTIME_DIR=/tmp SK_FRAMES=10";
    return boot_run(f.program, f.dir.path, env, "test.exe test.big");
}
} // namespace

TEST(IntroStartup, GoodClipPlaysBeforeTheGameStarts) {
    temp_dir scratch;
    program_folder f(silent_clip(scratch));
    boot_result r = run_in_window(f);
    if (r.code == -2) GTEST_SKIP() << "Xvfb could not be started";
    EXPECT_EQ(r.code, 0) << r.out << r.log;
    // The real clock drives the program: on a loaded machine late frames are dropped, so
    // fewer than all 60 may be shown, but the clip plays to its end.
    size_t intro = r.log.find("intro: frames=");
    size_t game = r.log.find("SK_FRAMES alcanzado (10)\n");
    ASSERT_NE(intro, std::string::npos) << r.log;
    int frames = std::atoi(r.log.c_str() + intro + 14);
    EXPECT_GE(frames, 1) << r.log;
    EXPECT_LE(frames, 60) << r.log;
    EXPECT_EQ(r.log.compare(r.log.find(", ", intro), 18, ", status=finished\n"), 0) << r.log;
    EXPECT_NE(game, std::string::npos) << r.log;
    EXPECT_LT(intro, game) << r.log;
}

TEST(IntroStartup, DamagedClipIsLoggedAndTheGameStartsAnyway) {
    temp_dir scratch;
    std::string good = silent_clip(scratch);
    program_folder f(good.substr(0, good.size() / 2));
    boot_result r = run_in_window(f);
    if (r.code == -2) GTEST_SKIP() << "Xvfb could not be started";
    EXPECT_EQ(r.code, 0) << r.out << r.log;
    EXPECT_NE(r.log.find("intro: frames=0, status=error\nintro: decode error 0x"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("SK_FRAMES alcanzado (10)\n"), std::string::npos) << r.log;
}

// The intro in the program's start-up: the synthetic executable's program is copied into a
// temporary folder (the program works in its own folder, where it looks for
// "resources/Intro.mp4") and run in a window on the test's own Xvfb. A good clip plays to
// its end and a damaged one is logged; either way the game starts and runs to its frame
// limit. Without Xvfb the tests are skipped.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <initializer_list>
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
        EXPECT_TRUE(write_file(dir.file("test.big"), boot_data_file()));
        EXPECT_TRUE(write_file(dir.file("resources/Intro.mp4"), movie));
    }
};

const char* const WINDOW_ENV = "SDL_VIDEODRIVER=x11 SDL_RENDER_DRIVER=software SK_SOFT=1 SK_NOSOUND=1 "
                               "SK_HEADLESS=0 XDG_RUNTIME_DIR=/tmp";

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
    std::string env = "DISPLAY=:" + std::to_string(x.display) + " " + WINDOW_ENV + " SK_FRAMES=10";
    return boot_run(f.program, f.dir.path, env, "test.exe test.big", 30);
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

// FFmpeg and the libraries it needs (over a hundred shared objects) are loaded when the
// intro opens its movie, not when the program starts: the dynamic loader's list of what the
// program loads at start (its trace mode lists them and runs nothing) names SDL but none of
// FFmpeg's libraries. The clip above still plays through them.
TEST(IntroStartup, ProgramStartsWithoutLoadingTheMovieLibraries) {
    std::string out;
    ASSERT_EQ(run_command("LD_TRACE_LOADED_OBJECTS=1 '" + skarnel_program_path() + "'", &out), 0) << out;
    EXPECT_NE(out.find("libSDL2"), std::string::npos) << out;
    for (const char* library : {"libavformat", "libavcodec", "libavutil", "libswscale", "libswresample"})
        EXPECT_EQ(out.find(library), std::string::npos) << library << " is loaded at start:\n" << out;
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

// A FIFO in the movie's place is no movie: the intro is missing at once and the game starts
// (before, the start-up waited for a writer for ever, and no signal but SIGKILL ended it).
TEST(IntroStartup, FifoAsTheMovieIsMissingAndTheGameStarts) {
    program_folder f("");
    ASSERT_EQ(run_command("rm '" + f.dir.file("resources/Intro.mp4") + "' && mkfifo '" +
                          f.dir.file("resources/Intro.mp4") + "'"),
              0);
    boot_result r = run_in_window(f);
    if (r.code == -2) GTEST_SKIP() << "Xvfb could not be started";
    EXPECT_EQ(r.code, 0) << r.out << r.log;
    EXPECT_NE(r.log.find("intro: resources/Intro.mp4 missing; continuing\n"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("SK_FRAMES alcanzado (10)\n"), std::string::npos) << r.log;
}

// A player's SIGTERM or Ctrl+C while the movie plays, or later in the game, ends the program
// within a second, through its own way out (code 0) as a closed window does.
TEST(IntroStartup, StopSignalDuringTheMovieOrTheGameEndsTheProgramWithinASecond) {
    temp_dir scratch;
    movie_spec spec;
    spec.audio = false;
    spec.frames = 300; // ten seconds
    ASSERT_EQ(movie_write(scratch.file("long.mp4"), spec), "");
    const std::string movie = read_file(scratch.file("long.mp4"));
    xvfb_server x;
    if (x.start() < 0) GTEST_SKIP() << "Xvfb could not be started";
    struct row {
        bool movie; // else the intro is missing and the game starts at once
        const char* line;
        const char* signal;
    } rows[] = {{true, "intro: decoded", "TERM"}, {false, "online45:", "INT"}};
    for (const row& r : rows) {
        program_folder f(movie);
        if (!r.movie) std::remove(f.dir.file("resources/Intro.mp4").c_str());
        std::string out = boot_signal_after(f.program, f.dir.path, "DISPLAY=:" + std::to_string(x.display) + " " + WINDOW_ENV,
                                            r.line, r.signal);
        int code = -1, ms = -1;
        ASSERT_EQ(std::sscanf(out.c_str(), "code=%d ms=%d", &code, &ms), 2) << r.line << ": " << out;
        EXPECT_EQ(code, 0) << r.line << " " << r.signal << "\n" << read_file(f.dir.file("skarnel.log"));
        // The program stops within a second on a quiet machine; the bound leaves room for a
        // loaded one (a parallel build beside the tests) and still catches a stop that waits
        // for the movie's end (ten seconds) or for the guard's kill (five).
        EXPECT_LE(ms, 2500) << r.line << " " << r.signal;
    }
}

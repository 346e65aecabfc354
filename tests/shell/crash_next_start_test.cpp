// A crash of the program as a player meets it: the program (the start-up with the synthetic
// executable) gets a fatal signal from another process and ends with it, its report naming
// the sender; the next start keeps that log as "<log>.1" and says on the terminal and in its
// own log that the last run crashed. Where a display is, the crash's message box is the
// program started again, which closes by itself in a run with a frame limit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

#include "runtime/shell/crash_report.h"
#include "tests/support/fixtures/boot_exe.h"
#include "tests/support/fixtures/psx_exe.h"
#include "tests/support/tempdir.h"
#include "tests/support/xvfb.h"

namespace {
struct game_files {
    temp_dir dir;
    game_files() {
        EXPECT_TRUE(psx_exe_write(dir.file("test.exe"), boot_exe_build(0x0000FF00u)));
        EXPECT_TRUE(write_file(dir.file("test.big"), boot_data_file()));
    }
};

int code_of(const std::string& out) {
    int code = -1, ms = -1;
    return std::sscanf(out.c_str(), "code=%d ms=%d", &code, &ms) == 2 ? code : -1;
}
} // namespace

TEST(CrashNextStart, TheNextStartKeepsTheCrashedRunsLogAndSaysItCrashed) {
    for (const char* signal : {"SEGV", "ABRT", "BUS"}) {
        SCOPED_TRACE(signal);
        game_files g;
        const std::string out = boot_signal_after(boot_program_path(), g.dir.path, "SK_HEADLESS=1", "online45:", signal);
        const int sig = std::string(signal) == "SEGV" ? 11 : std::string(signal) == "ABRT" ? 6 : 7;
        EXPECT_EQ(code_of(out), 128 + sig) << out;
        // The log under a name of this test's own: the runner removes its default log first.
        const std::string log = g.dir.file("game.log");
        ASSERT_EQ(std::rename(g.dir.file("skarnel.log").c_str(), log.c_str()), 0);
        const std::string crashed = read_file(log);
        char message[96];
        std::snprintf(message, sizeof message, "The game crashed (exception 0x%08x sent by process ", sig);
        EXPECT_NE(crashed.find(message), std::string::npos) << crashed;

        const boot_result next = boot_run(boot_program_path(), g.dir.path,
                                          "SK_HEADLESS=1 SK_FRAMES=3 SK_SESSION_LOG='" + log + "'", "test.exe test.big");
        EXPECT_EQ(next.code, 0) << next.out;
        EXPECT_EQ(read_file_or_missing(log + ".1"), crashed) << "the crashed run's log is not kept";
        const std::string told = std::string("skarnel: the last run crashed (") + (message + 18);
        const std::string said = read_file(log);
        EXPECT_EQ(said.rfind(told, 0), 0u) << said;
        EXPECT_NE(said.find("): its log is kept as " + log + ".1\n"), std::string::npos) << said;
        EXPECT_NE(next.out.find(told), std::string::npos) << "not on the terminal: " << next.out;

        // A start after a run that ended well keeps that log and says nothing of a crash.
        const boot_result after = boot_run(boot_program_path(), g.dir.path,
                                           "SK_HEADLESS=1 SK_FRAMES=3 SK_SESSION_LOG='" + log + "'", "test.exe test.big");
        EXPECT_EQ(read_file_or_missing(log + ".1"), said);
        EXPECT_EQ(read_file(log).find("the last run crashed"), std::string::npos) << read_file(log);
        EXPECT_EQ(after.out.find("the last run crashed"), std::string::npos) << after.out;
    }
}

// What the last run's log says of a crash: its last report's words, from a report's own line
// only, in printable characters and cut to the buffer.
TEST(CrashNextStart, TheLastRunsCrashIsReadFromItsReport) {
    struct row {
        const char* what;
        std::string log;
        bool crashed;
        const char* words;
    } rows[] = {
        {"a report and the cards' lines after it",
         "skarnel: compilado\nopen X\nThe game crashed (exception 0x0000000b at 0x10).\n\nDetails are in "
         "skarnel.log.\n  pc~ra=0 sp=0 cycles=1\nmcd: a.mcd: the card's last whole image is written as the "
         "program ends\n",
         true, "exception 0x0000000b at 0x10"},
        {"the report as the log's first line", "The game crashed (exception 0x00000006 at (nil)).\n", true,
         "exception 0x00000006 at (nil"},
        {"a report cut short", "x\nThe game crashed (exception 0x0000", true, "exception 0x0000"},
        {"no report", "skarnel: compilado\nSK_FRAMES alcanzado (3)\n", false, ""},
        {"the words inside another line", "mods: name The game crashed (exception 1).\n", false, ""},
        {"bytes that are no text", std::string("\nThe game crashed (a\x01\xff\x1b[2Jb).\n"), true, "a???[2Jb"},
        {"an empty log", "", false, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        temp_dir dir;
        const std::string path = dir.file("skarnel.log.1");
        ASSERT_TRUE(write_file(path, r.log));
        char words[CRASH_LAST_RUN_TEXT];
        EXPECT_EQ(crash_report_last_run(path.c_str(), words, sizeof words), r.crashed);
        EXPECT_STREQ(words, r.words);
    }
    char small[8];
    temp_dir dir;
    ASSERT_TRUE(write_file(dir.file("a"), "The game crashed (exception 0x0000000b at 0x10).\n"));
    EXPECT_TRUE(crash_report_last_run(dir.file("a").c_str(), small, sizeof small));
    EXPECT_STREQ(small, "excepti");
    EXPECT_FALSE(crash_report_last_run(dir.file("missing").c_str(), small, sizeof small));
    // A crash report far back in a long log is still found within the log's last lines.
    std::string long_log = "The game crashed (exception 0x0000000b at 0x10).\n";
    long_log += std::string(1 << 20, 'x') + "\n";
    ASSERT_TRUE(write_file(dir.file("b"), long_log));
    EXPECT_FALSE(crash_report_last_run(dir.file("b").c_str(), small, sizeof small)) << "only the log's end is read";
}

// The crash's message box: the program started with the message shows it where a display is
// (in a run with a frame limit, in its own window, which closes by itself) and touches no file
// of the program's; without a display it shows nothing and ends at once. (The sanitizer
// build's leak check is off for it: SDL's video start-up keeps buffers to the end.)
TEST(CrashNextStart, TheBoxProgramShowsTheMessageOnlyWhereADisplayIs) {
    xvfb_server x;
    game_files g;
    const std::string shot = g.dir.file("shot");
    const std::string message = "'The game crashed (exception 0x0000000b at 0x10).\n\nDetails are in skarnel.log.'";
    const std::string no_display = "env -u DISPLAY SDL_VIDEODRIVER=x11 SK_FRAMES=1 SK_SHOT='" + shot + "' '" +
                                   boot_program_path() + "' " + CRASH_BOX_OPTION + " " + message;
    std::string out;
    EXPECT_EQ(run_command("cd '" + g.dir.path + "' && " + no_display + " </dev/null", &out), 0) << out;
    EXPECT_EQ(read_file_or_missing(shot + "_message.bmp"), "<missing>");
    const std::string dummy = "SDL_VIDEODRIVER=dummy SK_FRAMES=1 SK_SHOT='" + shot + "' '" + boot_program_path() +
                              "' " + CRASH_BOX_OPTION + " " + message;
    EXPECT_EQ(run_command("cd '" + g.dir.path + "' && " + dummy + " </dev/null", &out), 0) << out;
    EXPECT_EQ(read_file_or_missing(shot + "_message.bmp"), "<missing>");
    if (x.start() < 0) GTEST_SKIP() << "Xvfb could not be started";
    const auto start = std::chrono::steady_clock::now();
    const std::string shown = "DISPLAY=:" + std::to_string(x.display) +
                              " SDL_VIDEODRIVER=x11 SDL_RENDER_DRIVER=software XDG_RUNTIME_DIR=/tmp SK_FRAMES=1 "
                              "ASAN_OPTIONS=detect_leaks=0 "
                              "SK_HEADLESS=1 SK_SHOT='" + shot + "' '" + boot_program_path() + "' " +
                              CRASH_BOX_OPTION + " " + message;
    EXPECT_EQ(run_command("cd '" + g.dir.path + "' && " + shown + " </dev/null", &out), 0) << out;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_NE(read_file_or_missing(shot + "_message.bmp"), "<missing>") << out;
    EXPECT_EQ(g.dir.names(), (std::vector<std::string>{"shot_message.bmp", "test.big", "test.exe"}));
}

// A crash with a display: the crashed program ends with its signal at once, and its message
// box appears.
TEST(CrashNextStart, ACrashWithADisplayShowsTheMessageBox) {
    xvfb_server x;
    if (x.start() < 0) GTEST_SKIP() << "Xvfb could not be started";
    game_files g;
    const std::string shot = g.dir.file("shot");
    const std::string out = boot_signal_after(
        boot_program_path(), g.dir.path,
        "DISPLAY=:" + std::to_string(x.display) +
            " SDL_VIDEODRIVER=x11 SDL_RENDER_DRIVER=software SK_SOFT=1 SK_NOSOUND=1 XDG_RUNTIME_DIR=/tmp "
            "SK_HEADLESS=1 SK_FRAMES=100000 SK_SHOT='" + shot + "'",
        "online45:", "SEGV");
    EXPECT_EQ(code_of(out), 139) << out;
    // The box is a program of its own, started as the crashed one ends: on a loaded machine its
    // window can take many seconds to come up.
    std::string picture = read_file_or_missing(shot + "_message.bmp");
    for (int i = 0; i < 3000 && picture == "<missing>"; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        picture = read_file_or_missing(shot + "_message.bmp");
    }
    EXPECT_NE(picture, "<missing>") << read_file(g.dir.file("skarnel.log"));
    // The box closes by itself (a frame limit) before the test's folder goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
}

// Only a log that is a regular file of that name is kept: a log named through a link (or a
// device, a log on /dev/null) is written as before and nothing is renamed.
TEST(CrashNextStart, OnlyARegularLogFileIsKept) {
    game_files g;
    const std::string real = g.dir.file("real.log"), link = g.dir.file("link.log");
    ASSERT_TRUE(write_file(real, "The game crashed (exception 0x0000000b at 0x10).\n"));
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    const boot_result r = boot_run(boot_program_path(), g.dir.path,
                                   "SK_HEADLESS=1 SK_FRAMES=3 SK_SESSION_LOG='" + link + "'", "test.exe test.big");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(read_file_or_missing(link + ".1"), "<missing>");
    EXPECT_NE(read_file_or_missing(link), "<missing>");
    char target[256] = {0};
    EXPECT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0) << "the link is still a link";
}

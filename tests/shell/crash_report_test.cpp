// The last-resort reporters: a deliberate invalid access in a child process writes the
// crash lines (the message, the guest's return-address and stack registers, the guest
// clock) to the child's log and the child ends with the signal; a stack overflow is
// reported too (the handler has a stack of its own); a fatal guest error writes its
// message and exits with code 1.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/core/mcd.h"
#include "runtime/platform/crash.h"
#include "runtime/platform/files.h"
#include "runtime/platform/terminal.h"
#include "runtime/platform/thread.h"
#include "runtime/shell/crash_report.h"
#include "runtime/shell/shell.h"
#include "tests/support/card_files.h"
#include "tests/support/sandbox.h"
#include "tests/support/spawn.h"
#include "tests/support/tempdir.h"

namespace {
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true; // the sanitizer's own report ends the child with code 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

volatile int* volatile null_page = reinterpret_cast<int*>(0x10);

volatile int never = -1;
int recurse(int n) {
    volatile char pad[4096];
    pad[0] = (char)n;
    if (n == never) return 0;
    return recurse(n + 1) + pad[0];
}

// Standard error of a child made the log file.
void log_to(const std::string& log) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    close(fd);
}

// Runs fault() in a child whose standard error is the log file (and, when a terminal file is
// named, the terminal the program was started from was that file before the log took its
// place), with the crash report installed and a known guest state. Returns its end (128 + the
// signal for a signal).
int crash_child(const std::string& log, void (*fault)(void), const std::string& terminal = "") {
    spawned_program child;
    if (!child.run("the crashing program", [&] {
            if (!terminal.empty()) {
                int t = open(terminal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                dup2(t, 2);
                close(t);
                platform_terminal_keep();
            }
            log_to(log);
            R[31] = 0x80012345u;
            R[29] = 0x801FFF00u;
            psx_cycles = 123456789u;
            crash_report_install();
            fault();
            return 0;
        }))
        return -1;
    return child.wait();
}

void write_null(void) { *null_page = 1; }

// The game runs on a thread of its own: the handler it installs there must leave with the
// thread (and a sanitizer's clean-up of that thread must find nothing of ours to unmap),
// and the handler installed afterwards on another thread still reports.
void install_and_return(void*) { crash_report_install(); }
void thread_then_write_null(void) {
    for (int i = 0; i < 3; i++)
        if (platform_run_on_thread(install_and_return, nullptr, PLATFORM_GAME_STACK) != 0) _exit(3);
    crash_report_install();
    write_null();
}
void overflow(void) { recurse(0); }
void do_abort(void) { std::abort(); }

// A child's end (as spawned_program::wait gives it) by the signal.
void expect_signal(int code, int sig) {
    if (SANITIZED && code >= 0 && code < 128) return; // the sanitizer took the signal after us
    EXPECT_EQ(code, 128 + sig);
}
} // namespace

TEST(CrashReport, InvalidAccessWritesTheCrashLinesAndEndsWithTheSignal) {
    temp_dir dir;
    std::string log = dir.file("skarnel.log");
    expect_signal(crash_child(log, write_null), SIGSEGV);
    std::string text = read_file(log);
    EXPECT_EQ(text.rfind("The game crashed (exception 0x0000000b at 0x10).\n\nDetails are in "
                         "skarnel.log.\n  pc~ra=80012345 sp=801fff00 cycles=123456789\n",
                         0),
              0u)
        << text;
}

TEST(CrashReport, HandlerOfAThreadThatEndedLeavesWithItAndTheNextOneReports) {
    temp_dir dir;
    std::string log = dir.file("skarnel.log");
    expect_signal(crash_child(log, thread_then_write_null), SIGSEGV);
    std::string text = read_file(log);
    EXPECT_EQ(text.rfind("The game crashed (exception 0x0000000b at 0x10).", 0), 0u) << text;
}

TEST(CrashReport, StackOverflowIsReportedFromTheHandlersOwnStack) {
    if (SANITIZED) GTEST_SKIP() << "the sanitizer build has its own stack guard";
    temp_dir dir;
    std::string log = dir.file("skarnel.log");
    expect_signal(crash_child(log, overflow), SIGSEGV);
    std::string text = read_file(log);
    EXPECT_EQ(text.rfind("The game crashed (exception 0x0000000b at 0x", 0), 0u) << text;
    EXPECT_NE(text.find("\n  pc~ra=80012345 sp=801fff00 cycles=123456789\n"), std::string::npos) << text;
}

TEST(CrashReport, AbortIsReportedOnce) {
    temp_dir dir;
    std::string log = dir.file("skarnel.log");
    expect_signal(crash_child(log, do_abort), SIGABRT);
    std::string text = read_file(log);
    EXPECT_EQ(text.rfind("The game crashed (exception 0x00000006 at (nil)).", 0), 0u) << text;
    EXPECT_EQ(text.find("The game crashed", 1), std::string::npos) << text;
}

namespace {
// A fatal signal that comes once: the system would not raise it again when the handler
// returns (sent by kill or sigqueue, or injected with a fault's own code).
int sig_of_row;
int code_of_row;
void inject(void) {
    siginfo_t info{};
    info.si_signo = sig_of_row;
    info.si_code = code_of_row;
    info.si_addr = reinterpret_cast<void*>(0x1234);
    ::syscall(SYS_rt_tgsigqueueinfo, getpid(), (pid_t)::syscall(SYS_gettid), sig_of_row, &info);
}
void kill_self(void) { ::kill(getpid(), sig_of_row); }
void queue_self(void) { ::sigqueue(getpid(), sig_of_row, sigval{}); }
} // namespace

// Whatever sent it, the crash handler ends the process with the signal once its report is
// written: the game never goes on after a crash report. A signal the program sent itself has
// no faulting address.
TEST(CrashReport, ASignalThatDoesNotComeAgainStillEndsTheProcess) {
    struct row {
        const char* what;
        int sig, code;
        void (*send)(void);
        bool fault; // with a faulting address (the program's own kill has none)
    } rows[] = {
        {"SIGSEGV injected with a fault's code", SIGSEGV, SEGV_MAPERR, inject, true},
        {"SIGBUS injected with a fault's code", SIGBUS, BUS_ADRERR, inject, true},
        {"SIGSEGV sent by kill", SIGSEGV, 0, kill_self, false},
        {"SIGBUS sent by sigqueue", SIGBUS, 0, queue_self, false},
        {"SIGABRT sent by kill", SIGABRT, 0, kill_self, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        temp_dir dir;
        const std::string log = dir.file("skarnel.log");
        sig_of_row = r.sig;
        code_of_row = r.code;
        const int code = crash_child(log, r.send);
        ASSERT_GE(code, 128) << "the child went on after the report: code " << code;
        EXPECT_EQ(code, 128 + r.sig);
        const std::string text = read_file(log);
        char head[64];
        std::snprintf(head, sizeof head, "The game crashed (exception 0x%08x ", (unsigned)r.sig);
        EXPECT_EQ(text.rfind(head, 0), 0u) << text;
        EXPECT_EQ(text.find("The game crashed", 1), std::string::npos) << "reported twice: " << text;
        // (An injected fault's place is the system call that injected it, in the C library.)
        EXPECT_EQ(text.find(r.fault ? " at 0x1234)" : " at (nil))."), std::strlen(head) - 1) << text;
    }
}

namespace {
void wait_for_a_signal(void) {
    for (int i = 0; i < 500; i++) ::usleep(10000);
}
} // namespace

// A signal another process sends has no faulting address: its message names the sender.
TEST(CrashReport, ASignalFromAnotherProcessNamesTheSender) {
    temp_dir dir;
    const std::string log = dir.file("skarnel.log");
    const std::string ready = dir.file("ready");
    spawned_program child;
    ASSERT_TRUE(child.run("the program a signal crashes", [&] {
        log_to(log);
        crash_report_install();
        write_file(ready, "1");
        wait_for_a_signal();
        return 0;
    }));
    for (int i = 0; i < 500 && read_file_or_missing(ready) != "1"; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(::kill(child.pid, SIGBUS), 0);
    expect_signal(child.wait(), SIGBUS);
    const std::string text = read_file(log);
    EXPECT_EQ(text.rfind("The game crashed (exception 0x00000007 sent by process " + std::to_string(getpid()) +
                             ").\n\nDetails are in skarnel.log.\n",
                         0),
              0u)
        << text;
}

// The crash's lines reach the terminal the program was started from, not only the log.
TEST(CrashReport, TheCrashIsToldOnTheTerminalToo) {
    temp_dir dir;
    const std::string log = dir.file("skarnel.log"), terminal = dir.file("terminal");
    expect_signal(crash_child(log, write_null, terminal), SIGSEGV);
    const std::string told = read_file(terminal);
    EXPECT_EQ(told.rfind("The game crashed (exception 0x0000000b at 0x10).\n\nDetails are in skarnel.log.\n"
                         "  pc~ra=80012345 sp=801fff00 cycles=123456789\n",
                         0),
              0u)
        << told;
    EXPECT_EQ(read_file(log).rfind("The game crashed (exception 0x0000000b at 0x10).", 0), 0u);
}

namespace {
std::string box_script;
int box_pipe = -1; // a descriptor of the crashed program's (a caller's pipe): the box has none
void crash_with_a_box(void) {
    platform_crash_set_box(box_script.c_str(), "--crash-message");
    write_null();
}
} // namespace

// The message box is another program, started with the message once the report is written and
// never waited for: the crashed program ends at once, and the box holds none of its
// descriptors (whoever reads the program's output sees its end then, not the box's).
TEST(CrashReport, TheBoxIsAnotherProgramThatTheCrashDoesNotWaitFor) {
    temp_dir dir;
    const std::string log = dir.file("skarnel.log"), seen = dir.file("seen");
    box_script = dir.file("box.sh");
    ASSERT_TRUE(write_file(box_script, "#!/bin/sh\nprintf '%s|%s|%s' \"$1\" \"$2\" \"$(readlink /proc/$$/fd/1)\" > '" +
                                           seen + ".part'\nmv '" + seen + ".part' '" + seen + "'\nsleep 3\n"));
    ASSERT_EQ(::chmod(box_script.c_str(), 0755), 0);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const auto start = std::chrono::steady_clock::now();
    spawned_program child;
    ASSERT_TRUE(child.run("the program that crashes with a box", [&] {
        ::close(fds[0]);
        box_pipe = fds[1];
        log_to(log);
        crash_report_install();
        crash_with_a_box();
        return 0;
    }));
    ::close(fds[1]);
    char byte;
    while (::read(fds[0], &byte, 1) > 0) {
    }
    const auto eof = std::chrono::steady_clock::now();
    ::close(fds[0]);
    expect_signal(child.wait(), SIGSEGV);
    EXPECT_LT(eof - start, std::chrono::milliseconds(2500)) << "the pipe stayed open in the box";
    std::string got = read_file_or_missing(seen);
    for (int i = 0; i < 500 && got == "<missing>"; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        got = read_file_or_missing(seen);
    }
    EXPECT_EQ(got, "--crash-message|The game crashed (exception 0x0000000b at 0x10).\n\nDetails are in "
                   "skarnel.log.|/dev/null");
}

TEST(CrashReport, CrashLinesFitAnySmallBuffer) {
    R[31] = 0xFFFFFFFFu;
    R[29] = 0;
    // The clock is put back afterwards: the card layer of a later test in this process takes
    // a clock that went back for a restart (its quiet time starts again).
    const uint64_t clock = psx_cycles;
    psx_cycles = UINT64_MAX; // the clock keeps half cycles: its largest whole count is 2^63 - 1
    char big[512];
    size_t n = crash_format(big, sizeof big, 7, nullptr, -1);
    EXPECT_STREQ(big, "The game crashed (exception 0x00000007 at (nil)).\n\nDetails are in skarnel.log.\n"
                      "  pc~ra=ffffffff sp=00000000 cycles=9223372036854775807\n");
    EXPECT_EQ(n, std::strlen(big));
    for (size_t size : {1u, 2u, 20u, 90u}) {
        char small[100];
        std::memset(small, 'Z', sizeof small);
        size_t got = crash_format(small, size, 7, nullptr, -1);
        EXPECT_EQ(got, size - 1) << size;
        EXPECT_EQ(small[size - 1], 0) << size;
        EXPECT_EQ(small[size], 'Z') << "written past the buffer at size " << size;
        EXPECT_EQ(std::string(small), std::string(big, size - 1));
    }
    psx_cycles = clock;
}

namespace {
// A fault inside a host library (the C library's strlen on a bad pointer, called through a
// pointer so that the compiler cannot fold it), while the start-up opens the window.
size_t (*volatile library_strlen)(const char*) = std::strlen;
const char* const WAY_ROUND = "On a Wayland desktop, start the program with SDL_VIDEODRIVER=x11.";
void fault_in_a_library_while_opening_the_window(void) {
    crash_report_doing("opening the window", WAY_ROUND);
    library_strlen(reinterpret_cast<const char*>(0x100));
}
} // namespace

// A crash inside a host library before the console starts (SDL's start under a Wayland
// compositor it cannot drive) says what was being done, the library it is in and the way
// round, on the terminal, in the log and in the box's text, and the log gives the host's
// faulting address in that library, not the console's empty registers.
TEST(CrashReport, AFaultInAHostLibraryBeforeTheConsoleStartsSaysWhatWasBeingDone) {
    if (SANITIZED) GTEST_SKIP() << "the sanitizer's own handler takes a fault in the C library's strlen";
    temp_dir dir;
    const std::string log = dir.file("skarnel.log"), terminal = dir.file("terminal");
    expect_signal(crash_child(log, fault_in_a_library_while_opening_the_window, terminal), SIGSEGV);
    for (const std::string& text : {read_file(log), read_file(terminal)}) {
        const std::string head = "The game crashed (exception 0x0000000b at 0x100) while opening the window, before "
                                 "the game started, in libc.so.6.\n\n" +
                                 std::string(WAY_ROUND) + "\n\nDetails are in skarnel.log.\n  host pc=0x";
        EXPECT_EQ(text.rfind(head, 0), 0u) << text;
        const size_t line = text.find("  host pc=0x"), end = text.find('\n', line);
        ASSERT_NE(end, std::string::npos) << text;
        const std::string host = text.substr(line, end - line);
        EXPECT_NE(host.find("libc.so.6+0x"), std::string::npos) << host;
        EXPECT_EQ(text.find("pc~ra="), std::string::npos) << "the console's registers before it started: " << text;
    }
}

// The report's words for each kind of place: what was being done only before the console
// runs (then its registers instead), the library only when the fault is not in the program
// itself, the way round only with what was being done, and the host's address, its file's
// offset and symbol in the log's lines.
TEST(CrashReport, TheReportSaysWhatWasBeingDoneAndTheLibraryOfTheFault) {
    R[31] = 0x80012345u;
    R[29] = 0x801FFF00u;
    const uint64_t clock = psx_cycles;
    psx_cycles = 42;
    const char* const lib = "/usr/lib/x86_64-linux-gnu/libSDL2-2.0.so.0";
    const auto at = [](uintptr_t a) { return reinterpret_cast<const void*>(a); };
    const platform_crash_place in_sdl{at(0x7f0000012345), lib, at(0x7f0000000000), "SDL_Init", at(0x7f0000012300), 0};
    const platform_crash_place in_program{at(0x401234), "/opt/skarnel/skarnel", at(0x400000), nullptr, nullptr, 1};
    const platform_crash_place unknown{at(0x1234), nullptr, nullptr, nullptr, nullptr, 0};
    struct row {
        const char* what;
        const char* doing;
        const char* way_round;
        const platform_crash_place* place;
        const char* want;
    } rows[] = {
        {"in SDL while opening the window", "opening the window", "Use X11.", &in_sdl,
         "The game crashed (exception 0x0000000b at 0x100) while opening the window, before the game started, in "
         "libSDL2-2.0.so.0.\n\nUse X11.\n\nDetails are in skarnel.log.\n"
         "  host pc=0x7f0000012345 in /usr/lib/x86_64-linux-gnu/libSDL2-2.0.so.0+0x12345 (SDL_Init+0x45)\n"},
        {"in the program before the console", "loading the game", nullptr, &in_program,
         "The game crashed (exception 0x0000000b at 0x100) while loading the game, before the game started.\n\n"
         "Details are in skarnel.log.\n  host pc=0x401234 in /opt/skarnel/skarnel+0x1234\n"},
        {"in a library while the game runs", nullptr, "never said", &in_sdl,
         "The game crashed (exception 0x0000000b at 0x100), in libSDL2-2.0.so.0.\n\nDetails are in skarnel.log.\n"
         "  pc~ra=80012345 sp=801fff00 cycles=42\n"
         "  host pc=0x7f0000012345 in /usr/lib/x86_64-linux-gnu/libSDL2-2.0.so.0+0x12345 (SDL_Init+0x45)\n"},
        {"in the program while the game runs", nullptr, nullptr, &in_program,
         "The game crashed (exception 0x0000000b at 0x100).\n\nDetails are in skarnel.log.\n"
         "  pc~ra=80012345 sp=801fff00 cycles=42\n  host pc=0x401234 in /opt/skarnel/skarnel+0x1234\n"},
        {"in no file the loader knows", nullptr, nullptr, &unknown,
         "The game crashed (exception 0x0000000b at 0x100).\n\nDetails are in skarnel.log.\n"
         "  pc~ra=80012345 sp=801fff00 cycles=42\n  host pc=0x1234\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        crash_report_doing(r.doing, r.way_round);
        char text[2048];
        size_t message = 0;
        const size_t n = crash_format(text, sizeof text, SIGSEGV, at(0x100), -1, &message, r.place);
        EXPECT_EQ(std::string(text, n), r.want);
        EXPECT_EQ(std::string(text, message), std::string(r.want).substr(0, std::string(r.want).find("\n  ")))
            << "the box's text is the message alone";
    }
    crash_report_doing(nullptr, nullptr);
    psx_cycles = clock;
}

// The crash's box on a Wayland desktop with an X server too opens through X11: a crash inside
// SDL's Wayland start would end the box's own start the same way.
TEST(CrashReport, TheBoxOnAWaylandDesktopWithAnXServerOpensThroughX11) {
    struct row {
        const char *wayland, *display, *driver, *want;
    } rows[] = {
        {"wayland-0", ":987654", nullptr, "x11"},
        {"wayland-0", ":987654", "wayland", "wayland"}, // the player's own choice stays
        {"wayland-0", nullptr, nullptr, nullptr},       // no X server to show it on
        {nullptr, ":987654", nullptr, nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.wayland ? r.wayland : "-") + " " + (r.display ? r.display : "-") + " " +
                     (r.driver ? r.driver : "-"));
        spawned_program child;
        ASSERT_TRUE(child.run("the crash's box", [&] {
            for (const auto& [name, value] :
                 {std::pair{"WAYLAND_DISPLAY", r.wayland}, {"DISPLAY", r.display}, {"SDL_VIDEODRIVER", r.driver}})
                if (value) setenv(name, value, 1); else unsetenv(name);
            shell_crash_box("The game crashed.");
            const char* driver = std::getenv("SDL_VIDEODRIVER");
            return (driver ? std::string(driver) : std::string("-")) == (r.want ? r.want : "-") ? 0 : 1;
        }));
        EXPECT_EQ(child.wait(), 0) << "the box's video driver is not the one wanted";
    }
}

TEST(CrashReport, FatalGuestErrorWritesItsMessageAndExitsWithOne) {
    headless = 1;
    EXPECT_EXIT(
        {
            crash_report_install();
            psx_fatal("funcion 0x%08x no traducida", 0x80012345u);
        },
        testing::ExitedWithCode(1),
        "\\*\\*\\* ERROR: funcion 0x80012345 no traducida\n(.|\n)*The game stopped because of an "
        "internal error:\n\nfuncion 0x80012345 no traducida\n\nDetails are in skarnel.log.\n");
}

namespace {
// A card whose last whole image is not in its file (its write failed while the folder was
// gone; the folder is back) and a save going on: what an end without the game's own way out
// writes. Runs in the child.
void card_with_a_whole_image_to_write(const std::string& path) {
    setenv("SK_MEMCARD", path.c_str(), 1);
    unsetenv("SK_MEMCARD2");
    mcd_reset();
    mcd_hooks_set_defaults();
    psx_cycles = 0;
    mcd_init();
    if (!card_folder_gone_then_back(path, 0x22)) _exit(5);
    if (!card_frame_change(0x33)) _exit(6);
}

std::string card_path;
void crash_during_a_save(void) {
    card_with_a_whole_image_to_write(card_path);
    write_null();
}
} // namespace

// A crash during a save: the crash handler writes the card's last whole image (the one whose
// write had failed), not the save going on, and the log says so.
TEST(CrashReport, ACrashWritesEachCardsLastWholeImage) {
    temp_dir dir;
    std::string log = dir.file("skarnel.log");
    ASSERT_EQ(::mkdir(dir.file("profile").c_str(), 0755), 0);
    card_path = dir.file("profile/memcard1.mcd");
    expect_signal(crash_child(log, crash_during_a_save), SIGSEGV);
    EXPECT_TRUE(read_file(card_path) == card_with_frame(0x22)) << "the last whole image";
    const std::string text = read_file(log);
    EXPECT_NE(text.find("mcd: " + card_path +
                        ": a save going on is left out; the card's last whole image is written as the program ends\n"),
              std::string::npos)
        << text;
}

namespace {
// A child process whose log is a file and whose card 1 has a whole image to write (as above),
// with the program's card guards or without, that then ends by `end`.
struct card_end {
    temp_dir dir;
    std::string path = dir.file("profile/memcard1.mcd"), log = dir.file("skarnel.log");
    spawned_program child;
    bool start(bool guards, void (*end)(void)) {
        if (::mkdir(dir.file("profile").c_str(), 0755) != 0) return false;
        return child.run("the program that ends with a card to write", [&] {
            log_to(log);
            if (guards) {
                headless = 1;
                shell_install_card_guards();
            }
            card_with_a_whole_image_to_write(path);
            end();
            return 7;
        });
    }
};
} // namespace

// An exit from inside the runtime (a fatal error, the renderer out of memory) writes the cards
// as the program's own end does, once the program's card guards are installed.
TEST(CrashReport, AnExitFromInsideTheRuntimeWritesTheCards) {
    struct row {
        const char* what;
        void (*end)(void);
    } rows[] = {
        {"a fatal error", [] { psx_fatal("sin memoria"); }},
        {"the renderer out of memory", [] { std::exit(1); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        card_end c;
        ASSERT_TRUE(c.start(true, r.end));
        const std::string &path = c.path, &log = c.log;
        EXPECT_EQ(c.child.wait(), 1);
        EXPECT_TRUE(read_file(path) == card_with_frame(0x22)) << read_file(log);
    }
}

// The game's own way out while a last resort (a second stop signal, a crash on another
// thread) holds the cards: it leaves the end to the last resort, which writes them and ends
// the program, instead of ending the process under its write and calling its cards lost.
TEST(CrashReport, AnExitWhileALastResortHoldsTheCardsLeavesTheEndToIt) {
    card_end c;
    ASSERT_TRUE(c.start(false, [] {
        std::thread last_resort(crash_report_cards); // writes the cards and keeps them
        last_resort.join();
        shell_exit(0);
    }));
    const std::string &path = c.path, &log = c.log;
    EXPECT_FALSE(c.child.ended_within(1000)) << "the exit did not wait for the last resort: " << c.child.exit_code;
    c.child.signal(SIGKILL);
    c.child.wait();
    const std::string text = read_file(log);
    EXPECT_TRUE(read_file(path) == card_with_frame(0x22)) << text;
    EXPECT_EQ(text.find("its changes are lost"), std::string::npos) << text;
}

namespace {
// The card's write stalls once its temporary file is whole and flushed (a slow disk), longer
// than the last resort waits for it.
int stall_before_the_rename(int step) {
    if (step == PLATFORM_SAVE_SYNCED) ::sleep(5);
    return 0;
}
void crash_on_another_thread(int after_ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
    write_null();
}
} // namespace

// A crash while the game thread's card write is stalled: the last resort leaves the card to
// that write after its wait (a second fault on a third thread meanwhile waits for the report
// and does not cut it), the process still ends with the signal, and the next start keeps the
// whole new image that the cut write left in the temporary file aside and says so.
TEST(CrashReport, ACrashDuringAStalledCardWriteLeavesItsImageToTheNextStart) {
    card_end c;
    ASSERT_TRUE(c.start(false, [] {
        crash_report_install();
        platform_files_hooks.crash_at = stall_before_the_rename;
        std::thread(crash_on_another_thread, 200).detach();
        std::thread(crash_on_another_thread, 600).detach();
        card_files_written_after_quiet();
    }));
    expect_signal(c.child.wait(), SIGSEGV);
    const std::string text = read_file(c.log);
    EXPECT_NE(text.find("mcd: " + c.path + " was being written as the program ended: it is left as it is\n"),
              std::string::npos)
        << text;
    // The cut write's own temporary file, a name of that write's.
    const std::vector<std::string> left = card_temp_files(c.path);
    ASSERT_EQ(left.size(), 1u);
    ASSERT_TRUE(read_file_or_missing(left[0]) == card_with_frame(0x33)) << "no whole image was left";

    setenv("SK_MEMCARD", c.path.c_str(), 1);
    unsetenv("SK_MEMCARD2");
    mcd_reset();
    mcd_hooks_set_defaults();
    testing::internal::CaptureStderr();
    mcd_init();
    const std::string start = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(read_file_or_missing(c.path + ".newer") == card_with_frame(0x33)) << start;
    EXPECT_NE(start.find("a newer image than " + c.path + " was left in " + left[0] + " "), std::string::npos)
        << start;
    EXPECT_TRUE(card_temp_files(c.path).empty()) << "the image moved aside, not copied";
    mcd_reset();
    unsetenv("SK_MEMCARD");
}

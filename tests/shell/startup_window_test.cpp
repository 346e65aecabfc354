// The program in a window: each test starts its own Xvfb on a free display number (Xvfb
// picks it and reports it through -displayfd) and runs the synthetic executable there as
// a child process (paced at 60 vblanks a second). Without Xvfb the tests are skipped.
#include <gtest/gtest.h>

#include <SDL.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/shell/shell.h"
#include "runtime/shell/startup.h"
#include "tests/support/fixtures/boot_exe.h"
#include "tests/support/fixtures/psx_exe.h"
#include "tests/support/spawn.h"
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

// The message's picture names files as they are written (a system whose names have case),
// and a line longer than the panel, such as a long path, is broken onto the next lines and
// drawn whole inside the panel.
TEST(StartupMessage, PathsKeepTheirCaseAndALongPathIsDrawnWholeInsideThePanel) {
    std::vector<uint32_t> lower(640 * 480), upper(640 * 480);
    shell_message_picture("Missing:\n  /home/ana/Games/znqpsx.big", lower.data());
    shell_message_picture("Missing:\n  /HOME/ANA/GAMES/ZNQPSX.BIG", upper.data());
    EXPECT_NE(lower, upper) << "the path is drawn in capitals";
    auto ink = [](const std::vector<uint32_t>& px, int x0, int x1) {
        int n = 0;
        for (int y = 60; y < 430; y++)
            for (int x = x0; x < x1; x++) n += px[(size_t)y * 640 + x] == 0xFFE8E8E8u;
        return n;
    };
    // No line draws past the window's own text width (not only the overlay's): a path of
    // plain letters, and one of two-byte characters, each longer than several lines.
    constexpr int LEFT = SHELL_MESSAGE_TEXT_X, RIGHT = SHELL_MESSAGE_TEXT_X + SHELL_MESSAGE_TEXT_W;
    std::string accented;
    for (int i = 0; i < 150; i++) accented += "\xc3\xa9"; // é
    for (const std::string& path : {"/" + std::string(150, 'd') + "/ZNQPSX.EXE", "/" + accented + "/ZNQPSX.EXE"}) {
        std::vector<uint32_t> whole(640 * 480), cut(640 * 480);
        shell_message_picture(path.c_str(), whole.data());
        shell_message_picture(path.substr(0, path.size() - 4).c_str(), cut.data());
        EXPECT_NE(whole, cut) << "the end of the path is drawn";
        EXPECT_GT(ink(whole, LEFT, RIGHT), 0);
        EXPECT_EQ(ink(whole, 0, LEFT) + ink(whole, RIGHT, 640), 0) << "ink outside the window's text width";
        // The lines are full: a line one character shorter would fit the path in fewer columns.
        EXPECT_GT(ink(whole, RIGHT - 8, RIGHT), 0) << "the lines end short of the text width";
    }
}

// The window's font draws Latin-1: a character beyond it is drawn as '?', and the window says
// under the message that the log has it whole; a message of Latin-1 alone says nothing more.
TEST(StartupMessage, CharactersTheWindowCannotDrawAreMarkedAndTheLogNamed) {
    const std::string text = "Looked in:\n  /home/ana/\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac/"; // é 日本
    bool replaced = false;
    const std::string shown = shell_text_latin1(text.c_str(), &replaced);
    EXPECT_TRUE(replaced);
    EXPECT_EQ(shown, "Looked in:\n  /home/ana/\xc3\xa9 ?" "?/");
    std::vector<uint32_t> got(640 * 480), want(640 * 480), without(640 * 480);
    shell_message_picture(text.c_str(), got.data());
    shell_message_picture((shown + "\n\n" + SHELL_TEXT_WHOLE_IN_LOG).c_str(), want.data());
    EXPECT_TRUE(got == want) << "not the message with its '?' and the line naming the log";
    shell_message_picture("Looked in:\n  /home/ana/\xc3\xa9/", got.data());
    shell_message_picture("Looked in:\n  /home/ana/\xc3\xa9/", without.data());
    bool latin = true;
    shell_text_latin1("Looked in:\n  /home/ana/\xc3\xa9/", &latin);
    EXPECT_FALSE(latin) << "Latin-1 is drawn as it is";
}

// The text SDL's box is given: ASCII as it is, over the game window. Beyond ASCII, where
// zenity is found, as it is and with no parent window (SDL uses zenity only then); without
// zenity (SDL's own box draws Latin-1 at most) its other characters as '?' and a line naming
// the log. The same whether this machine has zenity or not.
TEST(StartupMessage, TheBoxGetsATextItCanDraw) {
    SDL_Window* const game = reinterpret_cast<SDL_Window*>(0x1234);
    const std::string cjk = "Missing:\n  /home/\xe6\x97\xa5\xe6\x9c\xac/ZNQPSX.EXE";
    struct row {
        std::string text;
        int zenity;
        std::string want;
        bool over_game;
    } rows[] = {
        {"Missing:\n  /home/ana/ZNQPSX.EXE", 0, "Missing:\n  /home/ana/ZNQPSX.EXE", true},
        {"Missing:\n  /home/ana/ZNQPSX.EXE", 1, "Missing:\n  /home/ana/ZNQPSX.EXE", true},
        {cjk, 1, cjk, false},
        {cjk, 0, std::string("Missing:\n  /home/?" "?/ZNQPSX.EXE\n\n") + SHELL_TEXT_WHOLE_IN_LOG, true},
        {"Missing:\n  /home/Ana L\xc3\xad" "a/", 0, "Missing:\n  /home/Ana L\xc3\xad" "a/", true},
        {"Missing:\n  /home/\xf0\x9f\x8e\xae/", 0, std::string("Missing:\n  /home/?/\n\n") + SHELL_TEXT_WHOLE_IN_LOG, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text + (r.zenity ? " (zenity)" : ""));
        SDL_Window* over = game;
        EXPECT_EQ(shell_box_text(r.text.c_str(), r.zenity, &over), r.want);
        EXPECT_EQ(over == game, r.over_game);
    }
}

// SDL's box does not wrap its text: it gets the message broken to a width, at blanks, with a
// word longer than a line (a path) carried on, and nothing of the text lost.
TEST(StartupMessage, TextForTheBoxIsBrokenToItsWidthAndKeepsEveryCharacter) {
    const std::string path = "/home/ana/" + std::string(70, 'p') + "/ZNQPSX.EXE";
    const std::string text = "Could not load the PlayStation executable.\n\n" + path +
                             " is not the game's executable: its entry point 0x807F0000 is not the game's.";
    for (int width : {30, 62, 100}) {
        const std::string shown = shell_wrap_text(text.c_str(), width);
        std::string rest = shown, joined;
        size_t longest = 0;
        for (size_t at = 0; at <= rest.size();) {
            const size_t nl = rest.find('\n', at);
            const std::string line = rest.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
            longest = std::max(longest, line.size());
            joined += line;
            at = nl == std::string::npos ? rest.size() + 1 : nl + 1;
        }
        EXPECT_LE(longest, (size_t)width) << shown;
        std::string original;
        for (char c : text)
            if (c != '\n' && c != ' ') original += c;
        std::string kept;
        for (char c : joined)
            if (c != ' ') kept += c;
        EXPECT_EQ(kept, original) << width;
    }
    EXPECT_EQ(shell_wrap_text("Missing:\n  a.big", 62), "Missing:\n  a.big");
    // A path of UTF-8 characters is broken between characters, by their count, never inside one.
    std::string wide = "/home/";
    for (int i = 0; i < 40; i++) wide += "\xe6\x97\xa5\xc3\xa9"; // 日é
    for (int width : {30, 33}) {
        const std::string shown = shell_wrap_text(wide.c_str(), width);
        std::string joined;
        for (size_t at = 0; at <= shown.size();) {
            const size_t nl = shown.find('\n', at);
            const std::string line = shown.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
            size_t chars = 0;
            for (unsigned char c : line) chars += (c & 0xC0) != 0x80;
            EXPECT_LE(chars, (size_t)width) << line;
            EXPECT_TRUE(nl == std::string::npos || chars == (size_t)width) << "a line broken short: " << line;
            EXPECT_NE((unsigned char)line[0] & 0xC0, 0x80u) << "a line starts inside a character: " << line;
            joined += line;
            at = nl == std::string::npos ? shown.size() + 1 : nl + 1;
        }
        EXPECT_EQ(joined, wide) << width;
    }
}

// A crash while the window opens names SDL_VIDEODRIVER=x11 as the way round on a Wayland
// desktop where an X server answers at DISPLAY (Xwayland), unless the program was told to use
// X11 already; without one, the advice would end in "no display", and it is not given.
TEST(StartupWindow, TheWayRoundOfACrashOpeningTheWindowIsX11OnlyWithAnXServer) {
    xvfb x;
    if (x.display < 0) GTEST_SKIP() << "Xvfb could not be started";
    const std::string live = ":" + std::to_string(x.display);
    struct row {
        const char *wayland, *driver, *x11;
        bool said;
    } rows[] = {
        {"wayland-0", nullptr, live.c_str(), true}, {"wayland-0", "wayland", live.c_str(), true},
        {"wayland-0", "X11", live.c_str(), false},  {"wayland-0", nullptr, nullptr, false},
        {"wayland-0", nullptr, ":65000", false},    {"wayland-0", nullptr, "", false},
        {"", nullptr, live.c_str(), false},         {nullptr, nullptr, live.c_str(), false},
        {nullptr, "wayland", nullptr, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.wayland ? r.wayland : "(unset)") + " " + (r.driver ? r.driver : "(unset)") + " " +
                     (r.x11 ? r.x11 : "(unset)"));
        if (r.wayland) setenv("WAYLAND_DISPLAY", r.wayland, 1); else unsetenv("WAYLAND_DISPLAY");
        if (r.driver) setenv("SDL_VIDEODRIVER", r.driver, 1); else unsetenv("SDL_VIDEODRIVER");
        if (r.x11) setenv("DISPLAY", r.x11, 1); else unsetenv("DISPLAY");
        const char* round = shell_window_way_round();
        EXPECT_EQ(round != nullptr, r.said);
        if (round) { EXPECT_NE(std::string(round).find("SDL_VIDEODRIVER=x11"), std::string::npos) << round; }
    }
    for (const char* k : {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "DISPLAY"}) unsetenv(k);
}

// The no-display line names what was tried: both displays, or the one driver SDL_VIDEODRIVER
// forces (a live Wayland desktop is not said to be unopenable when X11 alone was asked for).
TEST(StartupWindow, TheNoDisplayLineNamesADriverForcedBySdlVideoDriver) {
    struct row {
        const char *driver, *x11, *wayland, *why;
    } rows[] = {
        {nullptr, nullptr, nullptr, "DISPLAY is not set, WAYLAND_DISPLAY is not set"},
        {nullptr, ":3", "wayland-0", "DISPLAY=:3 cannot be opened, WAYLAND_DISPLAY=wayland-0 cannot be opened"},
        {"x11", nullptr, "wayland-0", "SDL_VIDEODRIVER=x11 asks for X11 alone, and DISPLAY is not set"},
        {"X11", ":3", "wayland-0", "SDL_VIDEODRIVER=X11 asks for X11 alone, and DISPLAY=:3 cannot be opened"},
        {"wayland", ":3", "wayland-1",
         "SDL_VIDEODRIVER=wayland asks for Wayland alone, and WAYLAND_DISPLAY=wayland-1 cannot be opened"},
        {"kmsdrm", nullptr, nullptr,
         "SDL_VIDEODRIVER=kmsdrm asks for that video driver alone, and it opens no screen; DISPLAY is not set, "
         "WAYLAND_DISPLAY is not set"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        if (r.driver) setenv("SDL_VIDEODRIVER", r.driver, 1); else unsetenv("SDL_VIDEODRIVER");
        if (r.x11) setenv("DISPLAY", r.x11, 1); else unsetenv("DISPLAY");
        if (r.wayland) setenv("WAYLAND_DISPLAY", r.wayland, 1); else unsetenv("WAYLAND_DISPLAY");
        char text[SHELL_NO_DISPLAY_SIZE];
        shell_no_display_text(text, sizeof text);
        EXPECT_EQ(std::string(text), std::string("no display: there is no screen to open the game's window on (") + r.why +
                                         "); run with SK_HEADLESS=1 for a run without a window");
    }
    for (const char* k : {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "DISPLAY"}) unsetenv(k);
}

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

// The log says the window's size at its opening and why: a size of the settings larger than
// the display fitted into it (both sizes given), one that fits as it is, and the first start's
// borderless window's size where the desktop does not make it cover the display.
TEST(StartupWindow, TheWindowsSizeAtItsOpeningIsSaidWithWhy) {
    xvfb x;
    if (x.display < 0) GTEST_SKIP() << "Xvfb could not be started";
    game_files g(0x0000FF00u);
    const std::string env = window_env(x) + " SDL_RENDER_DRIVER=software SK_SOFT=1 SK_FRAMES=3 SK_FULLSCREEN=0 ";
    boot_result r = boot_run(boot_program_path(), g.dir.path, env + "SK_WINDOW=5000x4000", "test.exe test.big");
    EXPECT_EQ(r.code, 0) << r.out << r.log;
    // 1280x1024 usable less 16 x 40: 1264 x 984, the factor 984 / 4000.
    const std::string line = "display: the window opens at 1230x984 on display 0 (1280x1024): the settings' size "
                             "5000x4000 fitted into the display's usable area (1280x1024) less 16 x 40 for a frame and "
                             "the desktop's panels\n";
    EXPECT_NE(r.log.find(line), std::string::npos) << r.log;
    r = boot_run(boot_program_path(), g.dir.path, env + "SK_WINDOW=640x480", "test.exe test.big");
    EXPECT_EQ(r.code, 0) << r.out << r.log;
    EXPECT_NE(r.log.find("display: the window opens at 640x480 on display 0 (1280x1024): the settings' size\n"),
              std::string::npos) << r.log;
    // The first start's borderless window: the display's largest size, which its usable area
    // less the frame's room does not hold.
    r = boot_run(boot_program_path(), g.dir.path, window_env(x) + " SDL_RENDER_DRIVER=software SK_SOFT=1 SK_FRAMES=3",
                 "test.exe test.big");
    EXPECT_EQ(r.code, 0) << r.out << r.log;
    EXPECT_NE(r.log.find("display: the window opens borderless over display 0 (1280x1024); where the desktop does not "
                         "let it cover the display it is a window of 1230x984, the display's largest size 1280x1024 "
                         "fitted into the display's usable area (1280x1024) less 16 x 40 for a frame and the desktop's "
                         "panels\n"),
              std::string::npos) << r.log;
}

namespace {
// The program's window on the X server (its title begins with the game's), or None.
Window program_window(Display* d) {
    Window root_back, parent, *children = nullptr;
    unsigned n = 0;
    Window found = None;
    if (!XQueryTree(d, DefaultRootWindow(d), &root_back, &parent, &children, &n)) return None;
    for (unsigned i = 0; i < n && found == None; i++) {
        char* title = nullptr;
        if (XFetchName(d, children[i], &title) && title && std::string(title).rfind(SHELL_TITLE, 0) == 0)
            found = children[i];
        if (title) XFree(title);
    }
    if (children) XFree(children);
    return found;
}

// Errors of the test's own requests (a window that went before the request came) are noted,
// not Xlib's end of the test.
bool request_failed;
int note_failure(Display*, XErrorEvent*) {
    request_failed = true;
    return 0;
}
} // namespace

// The game's window destroyed by another client while the X server lives: the program takes it
// as the display's loss (not Xlib's end with code 1), says so on the terminal and in the log,
// and ends as a closed window does, with code 0.
TEST(StartupWindow, TheWindowDestroyedByAnotherClientEndsTheProgramAsAClose) {
    xvfb x;
    if (x.display < 0) GTEST_SKIP() << "Xvfb could not be started";
    game_files g(0x0000FF00u);
    const std::string log = g.dir.file("skarnel.log"), out = g.dir.file("out.txt");
    std::vector<std::string> env = env_assignments(window_env(x));
    for (const char* a : {"SDL_RENDER_DRIVER=software", "SK_SOFT=1", "SK_FULLSCREEN=0", "SK_WINDOW=320x240",
                          "SK_PROFILES=0", "ASAN_OPTIONS=detect_leaks=0"})
        env.push_back(a);
    env.push_back("SK_SESSION_LOG=" + log);
    env.push_back("SK_MEMCARD=" + g.dir.file("memcard1.mcd"));
    spawned_program p;
    ASSERT_TRUE(p.start(boot_program_path(), {"test.exe", "test.big"}, g.dir.path, env));
    ASSERT_TRUE(wait_for_text(log, "online45: same process", 10000)) << "the game did not start\n" << read_file_or_missing(log);
    Display* other = XOpenDisplay((":" + std::to_string(x.display)).c_str());
    ASSERT_NE(other, nullptr);
    XSetErrorHandler(note_failure);
    bool destroyed = false;
    for (int i = 0; i < 500 && !destroyed && !p.ended_within(0); i++) {
        const Window w = program_window(other);
        if (w != None) {
            request_failed = false;
            XDestroyWindow(other, w);
            XSync(other, False);
            destroyed = !request_failed;
        }
        if (!destroyed) ::usleep(10000);
    }
    ASSERT_TRUE(destroyed) << "the program's window was not found\n" << read_file_or_missing(log);
    const int code = p.wait(10000);
    XCloseDisplay(other);
    const std::string text = read_file_or_missing(log);
    EXPECT_EQ(code, 0) << "not ended as a close\n" << text;
    EXPECT_NE(text.find("skarnel: the display went away (the X server ended, or the game's window or its connection was "
                        "closed from outside): the game ends as a closed window does\n"),
              std::string::npos)
        << text;
}

// The keys' names are read again once the window's video knows the keyboard's layout: a key
// named by a character that no key of this (US) keyboard gives is said in the log then.
TEST(StartupWindow, KeyNamesAreReadInTheKeyboardsLayoutOnceTheWindowOpens) {
    xvfb x;
    if (x.display < 0) GTEST_SKIP() << "Xvfb could not be started";
    game_files g(0x0000FF00u);
    boot_result r = boot_run(boot_program_path(), g.dir.path,
                             window_env(x) + " SDL_RENDER_DRIVER=software SK_SOFT=1 SK_FRAMES=3 KEY_CIRCLE=\xC3\xB6",
                             "test.exe test.big");
    EXPECT_EQ(r.code, 0) << r.out << r.log;
    EXPECT_NE(r.log.find("settings: KEY_CIRCLE=\xC3\xB6: no key of this keyboard's layout gives \xC3\xB6"),
              std::string::npos) << r.log;
    r = boot_run(boot_program_path(), g.dir.path, "SK_HEADLESS=1 SK_FRAMES=3 KEY_CIRCLE=\xC3\xB6", "test.exe test.big");
    EXPECT_EQ(r.log.find("no key of this keyboard's layout"), std::string::npos) << "headless knows no layout\n" << r.log;
    // A profile's settings file, read after the window opened, in the same layout. The program
    // works in its own folder (a copy here), where the profiles are.
    const std::string program = g.dir.file("skarnel_boot");
    ASSERT_EQ(run_command("cp '" + boot_program_path() + "' '" + program + "'"), 0);
    ASSERT_TRUE(write_file(g.dir.file("profiles/profiles.ini"), "LAST=ana\nPROFILE=ana|0\n"));
    ASSERT_TRUE(write_file(g.dir.file("profiles/ana/settings.ini"), "KEY_SQUARE=\xC3\x9F\n"));
    r = boot_run(program, g.dir.path,
                 window_env(x) + " SDL_RENDER_DRIVER=software SK_SOFT=1 SK_FRAMES=3 SK_PROFILES=1 SK_PROFILE=ana",
                 "test.exe test.big");
    EXPECT_EQ(r.code, 0) << r.out << r.log;
    EXPECT_NE(r.log.find("settings: KEY_SQUARE=\xC3\x9F: no key of this keyboard's layout gives \xC3\x9F"),
              std::string::npos) << r.log;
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

// Where SDL's message box cannot be shown (an X desktop without zenity), and in a run with a
// frame limit, where no one would click SDL's box (it waits for a click however long it takes),
// the start-up's message is drawn in a window of the program's own with its UI font: the
// window's picture, read back from it, is the message's picture, and the run still ends with
// code 1 (SK_FRAMES closes the window after two seconds, as no one is there to press a key).
// So the run is the same whether this X server can show SDL's box or not.
TEST(StartupWindow, MessageIsDrawnInTheProgramsOwnWindowWhenTheBoxCannotBeShown) {
    xvfb x;
    if (x.display < 0) GTEST_SKIP() << "Xvfb could not be started";
    temp_dir d;
    std::string prefix = d.file("shot");
    boot_result r = boot_run(skarnel_program_path(), d.path,
                             window_env(x) + " SDL_RENDER_DRIVER=software SK_FRAMES=1 SK_SHOT='" +
                                 prefix + "'",
                             "test.exe test.big", 30);
    EXPECT_EQ(r.code, 1) << r.out << r.log;
    const std::string message = "Game files not found.\n\nCopy ZNQPSX.EXE and ZNQPSX.BIG from your disc into the same "
                                "folder as skarnel.\n\nMissing:\n  " +
                                d.file("test.exe") + "\n  " + d.file("test.big");
    EXPECT_NE(r.log.find(message), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("skarnel: a run with SK_FRAMES shows the message in the program's own window\n"),
              std::string::npos)
        << r.log;
    EXPECT_NE(r.log.find("skarnel: the message was shown in the game's window\n"), std::string::npos) << r.log;
    SDL_Surface* s = SDL_LoadBMP((prefix + "_message.bmp").c_str());
    ASSERT_NE(s, nullptr) << SDL_GetError() << "\n" << r.log;
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(s);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->w, 640);
    ASSERT_EQ(c->h, 480);
    // The same picture drawn here, in a folder without the HD atlas as the child had.
    std::vector<uint32_t> want(640 * 480);
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(::chdir(d.path.c_str()), 0);
    shell_message_picture(message.c_str(), want.data());
    ASSERT_EQ(::chdir(here), 0);
    int differ = 0, ink = 0;
    for (int y = 0; y < 480; y++)
        for (int xx = 0; xx < 640; xx++) {
            uint32_t got = static_cast<const uint32_t*>(c->pixels)[y * (c->pitch / 4) + xx] | 0xFF000000u;
            differ += got != want[(size_t)y * 640 + xx];
            ink += want[(size_t)y * 640 + xx] == 0xFFE8E8E8u;
        }
    SDL_FreeSurface(c);
    EXPECT_EQ(differ, 0) << "pixels of the window that are not the message's picture";
    EXPECT_GT(ink, 2000) << "the message's lines are drawn";
}

// A stop signal ends a program that shows its start-up message and waits for a click: SDL's
// box (drawn by a process SDL forks, which goes with the program) where this X server can show
// it, the program's own window where it cannot. Nothing of the program is left afterwards.
TEST(StartupWindow, AStopSignalEndsAProgramThatShowsItsMessage) {
    xvfb x;
    if (x.display < 0) GTEST_SKIP() << "Xvfb could not be started";
    temp_dir d;
    const std::string log = d.file("skarnel.log");
    // In a session of its own, so that what is left of it afterwards can be found by its
    // group and ended.
    spawned_program p;
    std::vector<std::string> env = env_assignments(window_env(x));
    for (const char* a : {"SDL_RENDER_DRIVER=software", "ASAN_OPTIONS=detect_leaks=0", "SK_PROFILES=0"}) env.push_back(a);
    env.push_back("SK_SESSION_LOG=" + log);
    ASSERT_TRUE(p.start(skarnel_program_path(), {"test.exe", "test.big"}, d.path, env, true));
    ASSERT_TRUE(wait_for_text(log, "Game files not found", 10000)) << read_file(log);
    const long long t0 = spawn_now_ms();
    p.signal(SIGTERM);
    const int code = p.wait(5000);
    const long long ms = spawn_now_ms() - t0;
    // What is left of the group, ended processes not yet reaped aside.
    int left = p.group_left();
    for (int i = 0; i < 100 && left > 0; i++) {
        ::usleep(10000);
        left = p.group_left();
    }
    const std::string text = read_file(log);
    // The program's own window ends at the request (code 1, the start-up failure); SDL's box
    // keeps the game thread, so the signal's grace runs out (128 + SIGTERM).
    EXPECT_TRUE(code == 1 || code == 128 + SIGTERM) << code << "\n" << text;
    EXPECT_LE(ms, 2500) << text;
    EXPECT_EQ(left, 0) << "a process of the program outlived it (SDL's box)";
}

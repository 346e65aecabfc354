// Displays and window modes against a real X server: each test starts its own Xvfb on a
// free display number (Xvfb picks it and reports it through -displayfd), so the tests
// need no wrapper and never touch the desktop of whoever runs them. Without Xvfb they
// are skipped.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/shell/display.h"
#include "runtime/shell/settings.h"
#include "tests/support/xvfb.h"

// SDL's video start-up opens D-Bus, whose library keeps one buffer to the end of the
// process; the leak checker of the sanitizer build is told to leave that one alone.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace {
class DisplayXvfb : public ::testing::Test {
protected:
    // The screen of the X server the test runs on.
    virtual const char* geometry() const { return "1600x1200x24"; }
    // Starts the X server and SDL's video on it.
    void SetUp() override {
        settings_reset();
        if (server.start_for_sdl(geometry()) < 0) GTEST_SKIP() << "Xvfb could not be started";
        if (SDL_Init(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no SDL video: " << SDL_GetError();
        video = true;
    }
    SDL_Window* window(int w = 640, int h = 480) {
        win = SDL_CreateWindow("test", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                               SDL_WINDOW_RESIZABLE);
        EXPECT_NE(win, nullptr) << SDL_GetError();
        return win;
    }
    // A window manager's mark on the X server, as an EWMH manager leaves it (its check
    // window named on the root and on itself), for the tests of what SDL does where one
    // carries out the fullscreen requests. The connection holds the window to the end.
    void mark_window_manager() {
        marker = XOpenDisplay(nullptr);
        ASSERT_NE(marker, nullptr);
        Window root = DefaultRootWindow(marker);
        Window check = XCreateSimpleWindow(marker, root, 0, 0, 1, 1, 0, 0, 0);
        Atom atom = XInternAtom(marker, "_NET_SUPPORTING_WM_CHECK", False);
        for (Window on : {root, check})
            XChangeProperty(marker, on, atom, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&check), 1);
        XSync(marker, False);
    }
    // Where the X server has the window, whatever SDL reports: x, y, width, height.
    static SDL_Rect x_geometry(SDL_Window* w) {
        settle();
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        SDL_Rect r{-1, -1, -1, -1};
        if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return r;
        Display* d = info.info.x11.display;
        XSync(d, False);
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, info.info.x11.window, &a)) return r;
        Window child;
        int x = 0, y = 0;
        XTranslateCoordinates(d, info.info.x11.window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
        return SDL_Rect{x, y, a.width, a.height};
    }
    void TearDown() override {
        if (marker) XCloseDisplay(marker);
        if (win) SDL_DestroyWindow(win);
        if (video) SDL_Quit();
        server.stop();
        for (const char* k : {"SK_WINDOW", "SK_SCALE", "SK_DISPLAY"}) ::unsetenv(k);
    }
    static void settle() {
        for (int i = 0; i < 5; i++) {
            SDL_PumpEvents();
            SDL_Delay(2);
        }
    }
    static void size_of(SDL_Window* w, int* x, int* y) {
        settle();
        SDL_GetWindowSize(w, x, y);
    }
    xvfb_server server;
    Display* marker = nullptr;
    bool video = false;
    SDL_Window* win = nullptr;
};

TEST_F(DisplayXvfb, CountIndexAndLabel) {
    EXPECT_EQ(sk_display_count(), 1);
    EXPECT_EQ(sk_display_index(0), 0);
    EXPECT_EQ(sk_display_index(5), 0);
    char buf[128];
    int n = sk_display_label(5, buf, sizeof buf);
    std::string label = buf;
    EXPECT_EQ(n, int(label.size()));
    EXPECT_EQ(label.rfind("1/1: ", 0), 0u) << label;
    // The rate as the display gives it; a virtual server gives none, and the label says so.
    SDL_DisplayMode m;
    ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &m), 0);
    const std::string rate = m.refresh_rate > 0 ? " @" + std::to_string(m.refresh_rate) + " Hz" : ", rate unknown";
    EXPECT_NE(label.find(" 1600x1200" + rate), std::string::npos) << label;
    EXPECT_EQ(label.substr(label.size() - rate.size()), rate) << label;
    EXPECT_EQ(label.find("@0"), std::string::npos) << label;
    // the name part is at most 12 characters: "1/1: " + name + " 1600x1200"
    EXPECT_LE(label.find(" 1600x1200") - 5, 12u);
    char small[6];
    EXPECT_EQ(sk_display_label(0, small, sizeof small), n);
    EXPECT_STREQ(small, "1/1: ");
}

TEST_F(DisplayXvfb, FitWindowUsesTheDisplaysUsableArea) {
    // Without a window manager the usable area is the whole screen: 1584 x 1160 after the
    // margins; factor 1584 / 1920 = 0.825; 1080 x 0.825 = 891.
    int w = 1920, h = 1080;
    sk_display_fit_window(0, &w, &h);
    EXPECT_EQ(w, 1584);
    EXPECT_EQ(h, 891);
    w = 1280;
    h = 720;
    sk_display_fit_window(9, &w, &h); // a missing display is the first
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
}

TEST_F(DisplayXvfb, WindowedModeFitsResizesAndCentres) {
    SDL_Window* w = window();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(sk_display_apply(w, 0, SK_MODE_WINDOWED, 1280, 720), 0);
    int x, y, ww, hh;
    size_of(w, &ww, &hh);
    EXPECT_EQ(ww, 1280);
    EXPECT_EQ(hh, 720);
    SDL_GetWindowPosition(w, &x, &y);
    EXPECT_EQ(x, (1600 - 1280) / 2);
    EXPECT_EQ(y, (1200 - 720) / 2);
    EXPECT_EQ(SDL_GetWindowFlags(w) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_BORDERLESS), 0u);
    // too big: fitted first (factor 1584 / 3840 = 0.4125; 2160 x 0.4125 = 891)
    ASSERT_EQ(sk_display_apply(w, 0, SK_MODE_WINDOWED, 3840, 2160), 0);
    size_of(w, &ww, &hh);
    EXPECT_EQ(ww, 1584);
    EXPECT_EQ(hh, 891);
}

TEST_F(DisplayXvfb, FullscreenAndBorderlessAndBack) {
    mark_window_manager();
    SDL_Window* w = window();
    EXPECT_EQ(sk_display_managed(w), 1);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(sk_display_apply(w, 0, SK_MODE_FULLSCREEN, 1280, 720), 0);
    settle();
    Uint32 f = SDL_GetWindowFlags(w);
    EXPECT_EQ(f & SDL_WINDOW_FULLSCREEN_DESKTOP, Uint32(SDL_WINDOW_FULLSCREEN));
    EXPECT_EQ(f & SDL_WINDOW_BORDERLESS, 0u);
    // the screen's only mode is the closest to 1280 x 720
    SDL_DisplayMode m;
    ASSERT_EQ(SDL_GetWindowDisplayMode(w, &m), 0);
    EXPECT_EQ(m.w, 1600);
    EXPECT_EQ(m.h, 1200);

    ASSERT_EQ(sk_display_apply(w, 0, SK_MODE_BORDERLESS, 1280, 720), 0);
    settle();
    f = SDL_GetWindowFlags(w);
    EXPECT_EQ(f & SDL_WINDOW_FULLSCREEN_DESKTOP, Uint32(SDL_WINDOW_FULLSCREEN_DESKTOP));
    EXPECT_NE(f & SDL_WINDOW_BORDERLESS, 0u);
    int ww, hh;
    size_of(w, &ww, &hh);
    EXPECT_EQ(ww, 1600);
    EXPECT_EQ(hh, 1200);

    ASSERT_EQ(sk_display_apply(w, 0, SK_MODE_WINDOWED, 800, 600), 0);
    f = SDL_GetWindowFlags(w);
    EXPECT_EQ(f & (SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS), 0u);
    size_of(w, &ww, &hh);
    EXPECT_EQ(ww, 800);
    EXPECT_EQ(hh, 600);
}

TEST_F(DisplayXvfb, UnknownModeIsRefusedAndMissingDisplayIsTheFirst) {
    SDL_Window* w = window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(sk_display_apply(w, 0, 3, 800, 600), -1);
    EXPECT_EQ(sk_display_apply(w, 0, -1, 800, 600), -1);
    EXPECT_EQ(sk_display_apply(nullptr, 0, SK_MODE_WINDOWED, 800, 600), -1);
    EXPECT_EQ(sk_display_apply(w, 7, SK_MODE_WINDOWED, 800, 600), 0);
    int x, y;
    settle();
    SDL_GetWindowPosition(w, &x, &y);
    EXPECT_EQ(x, 400);
    EXPECT_EQ(y, 300);
}

TEST_F(DisplayXvfb, LargestModeIsAddedAsNativeAndChosenOnAFreshStart) {
    settings_load();
    testing::internal::CaptureStderr();
    settings_detect_display();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(nwins, 22);
    EXPECT_EQ(wins[21].w, 1600);
    EXPECT_EQ(wins[21].h, 1200);
    EXPECT_STREQ(wins[21].label, "1600x1200 (Native)");
    EXPECT_EQ(cfg.window_size, 21);
    EXPECT_NE(log.find("display: fresh start auto-detected max display resolution 1600x1200\n"),
              std::string::npos)
        << log;
    // detecting again adds nothing
    testing::internal::CaptureStderr();
    settings_detect_display();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(nwins, 22);
}

class DisplayXvfbFullHd : public DisplayXvfb {
protected:
    const char* geometry() const override { return "1920x1080x24"; }
};

TEST_F(DisplayXvfbFullHd, ConfiguredWindowSizeIsKeptWhenTheMonitorIsDetected) {
    ::setenv("SK_WINDOW", "1024x768", 1);
    settings_load();
    testing::internal::CaptureStderr();
    settings_detect_display();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cfg.window_size, 3);
    EXPECT_EQ(nwins, 21); // 1920x1080 is built in
    EXPECT_EQ(log.find("auto-detected"), std::string::npos);
    ::unsetenv("SK_WINDOW");
    settings_load();
    testing::internal::CaptureStderr();
    settings_detect_display();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(cfg.window_size, 12); // the built-in 1920x1080 entry
}

TEST_F(DisplayXvfb, SetFullscreenAppliesTheModeAndSavesIt) {
    mark_window_manager();
    char dir[] = "/tmp/sk_display_settings.XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/settings.ini";
    settings_set_path(path.c_str());
    settings_load();
    cfg.display = 3; // a missing monitor
    SDL_Window* w = window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(settings_set_fullscreen(w, SK_MODE_WINDOWED), 0);
    EXPECT_EQ(cfg.fullscreen, 0);
    EXPECT_EQ(cfg.display, 0);
    int ww, hh;
    size_of(w, &ww, &hh);
    EXPECT_EQ(ww, 1280); // the settings' window size
    EXPECT_EQ(hh, 720);
    EXPECT_EQ(settings_set_fullscreen(w, SK_MODE_FULLSCREEN), 0);
    settle();
    EXPECT_NE(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN, 0u);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string text(8192, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    EXPECT_NE(text.find("\nSK_FULLSCREEN=1\n"), std::string::npos);
    EXPECT_NE(text.find("\nSK_DISPLAY=0\n"), std::string::npos);
    std::system((std::string("rm -rf '") + dir + "'").c_str());

    int x, y;
    cfg.display = 5;
    settings_display_position(&x, &y);
    EXPECT_EQ(cfg.display, 0);
    EXPECT_EQ(x, 0x2FFF0000);
    EXPECT_EQ(y, 0x2FFF0000);
}
// Without a window manager SDL's fullscreen is never carried out (the window keeps its place
// and size while SDL reports it covering the display, and one that leaves it grows to the
// display's size where it stands, its edges off the screen). A window made fullscreen or
// borderless there, and one just made in such a mode (the first start's borderless window),
// covers the display as a borderless window; a window that grows back to windowed keeps
// inside the display, centred. Read where the X server has the window.
class DisplayXvfbNoManager : public DisplayXvfb {
protected:
    const char* geometry() const override { return "1280x720x24"; }
};

TEST_F(DisplayXvfbNoManager, FullscreenCoversTheDisplayAndAWindowKeepsInsideIt) {
    auto inside = [](const SDL_Rect& r) {
        return r.x >= 0 && r.y >= 0 && r.x + r.w <= 1280 && r.y + r.h <= 720 && r.w > 0 && r.h > 0;
    };
    // As the start-up makes it: fitted to the display, centred, borderless (desktop fullscreen).
    win = SDL_CreateWindow("test", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1209, 680,
                           SDL_WINDOW_RESIZABLE | SDL_WINDOW_FULLSCREEN_DESKTOP);
    ASSERT_NE(win, nullptr) << SDL_GetError();
    EXPECT_EQ(sk_display_managed(win), 0);
    sk_display_settle(win, 0, SK_MODE_BORDERLESS);
    SDL_Rect r = x_geometry(win);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.w, 1280);
    EXPECT_EQ(r.h, 720);
    for (int mode : {SK_MODE_WINDOWED, SK_MODE_BORDERLESS, SK_MODE_WINDOWED, SK_MODE_FULLSCREEN, SK_MODE_WINDOWED}) {
        ASSERT_EQ(sk_display_apply(win, 0, mode, 1280, 720), 0) << mode;
        r = x_geometry(win);
        EXPECT_TRUE(inside(r)) << "mode " << mode << ": " << r.w << "x" << r.h << "+" << r.x << "+" << r.y;
        if (mode != SK_MODE_WINDOWED) {
            EXPECT_EQ(r.w, 1280) << mode;
            EXPECT_EQ(r.h, 720) << mode;
        } else {
            EXPECT_EQ(r.w, 1209); // fitted (1264 x 680 usable)
            EXPECT_EQ(r.h, 680);
            EXPECT_EQ(r.x, (1280 - 1209) / 2); // centred
            EXPECT_EQ(r.y, (720 - 680) / 2);
        }
    }
}
} // namespace

// The game window that cannot be seen draws nothing, against a real X server: the window is
// opened as the start-up opens it (its X connection watched), and another client does to it
// what a desktop does: a compositing manager's minimise (the window stays mapped, its state
// says hidden), an ICCCM window manager's minimise (the window unmapped), and a reparenting
// manager withdrawing the frame around it (the window itself stays mapped and SDL is told
// nothing). Each time nothing is presented until the window shows again. And a window opened
// for the settings' second display that the desktop keeps on the first keeps the setting.
// Without Xvfb the tests are skipped.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "runtime/shell/display.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/pc_options.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/shell.h"
#include "runtime/shell/startup.h"
#include "tests/support/tempdir.h"
#include "tests/support/xvfb.h"

namespace {
int presents;
void count_present(SDL_Window*, const gpu_display*, const char*) { presents++; }

class WindowSeenXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (server.start_for_sdl("800x600x24") < 0) GTEST_SKIP() << "Xvfb could not be started";
        ::setenv("SDL_RENDER_DRIVER", "software", 1);
        // The window's picture without an OpenGL copy under it: Mesa, loaded and unloaded in
        // this process, would leave what it keeps to the leak checker.
        ::setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
        ::setenv("SK_SOFT", "1", 1);
        ASSERT_TRUE(cwd.enter(dir.path));
        shell_set_defaults();
        settings_reset();
        ::setenv("SK_FULLSCREEN", "0", 1);
        ::setenv("SK_WINDOW", "320x240", 1);
        settings_load();
        settings_set_path(dir.file("skarnel.ini").c_str());
        headless = 0;
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        video = true;
    }
    // The window as the start-up opens it, and the desktop's connection beside it.
    void open() {
        shell_open_window();
        ASSERT_NE(win, nullptr);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(win, &info));
        window = info.info.x11.window;
        desktop = XOpenDisplay(nullptr);
        ASSERT_NE(desktop, nullptr);
        use_gl = 1; // the presentation the frames go to is counted
        shell_renderer.present = count_present;
    }
    void TearDown() override {
        sk_display_hooks_set_defaults();
        use_gl = 0;
        shell_set_defaults();
        // The game's window first: the desktop's frame goes with its connection, and would
        // take the window inside it along.
        for (SDL_Texture** t : {&tex, &ovl})
            if (*t) SDL_DestroyTexture(*t), *t = nullptr;
        if (ren) SDL_DestroyRenderer(ren);
        ren = nullptr;
        if (win) SDL_DestroyWindow(win);
        if (desktop) XCloseDisplay(desktop);
        if (video) SDL_Quit();
        win = nullptr;
        headless = 1;
        for (const char* k : {"SK_SOFT", "SK_FULLSCREEN", "SK_WINDOW", "SDL_RENDER_DRIVER", "SDL_FRAMEBUFFER_ACCELERATION"})
            ::unsetenv(k);
        server.stop();
    }
    // What the desktop did reaches the program's connection, as the frame loop's events do.
    static void settle() {
        for (int i = 0; i < 20; i++) {
            SDL_PumpEvents();
            SDL_Delay(5);
        }
    }
    // Frames drawn in a few vblanks' presentations.
    static int drawn() {
        settle();
        presents = 0;
        for (int i = 0; i < 5; i++) host_draw_frame();
        return presents;
    }
    void sync() { XSync(desktop, False); }
    xvfb_server server;
    temp_dir dir;
    working_folder cwd;
    bool video = false;
    Window window = 0;
    Display* desktop = nullptr;
};
} // namespace

TEST_F(WindowSeenXvfb, AMinimisedOrWithdrawnWindowDrawsNothingUntilItShowsAgain) {
    open();
    ASSERT_EQ(drawn(), 5) << "a window that can be seen is drawn";
    const Atom state = XInternAtom(desktop, "_NET_WM_STATE", False);
    const Atom hidden = XInternAtom(desktop, "_NET_WM_STATE_HIDDEN", False);
    const Window frame = XCreateSimpleWindow(desktop, DefaultRootWindow(desktop), 0, 0, 400, 300, 0, 0, 0);
    struct row {
        const char* what;
        std::function<void()> hide, show;
    } rows[] = {
        {"minimised by a compositing manager, still mapped",
         [&] {
             XChangeProperty(desktop, window, state, XA_ATOM, 32, PropModeReplace,
                             reinterpret_cast<const unsigned char*>(&hidden), 1);
             sync();
         },
         [&] {
             XDeleteProperty(desktop, window, state);
             sync();
         }},
        {"minimised by an ICCCM window manager, unmapped",
         [&] {
             XUnmapWindow(desktop, window);
             sync();
         },
         [&] {
             XMapWindow(desktop, window);
             sync();
         }},
        {"its frame withdrawn by a reparenting manager",
         [&] {
             XReparentWindow(desktop, window, frame, 0, 0);
             XMapWindow(desktop, frame);
             sync();
             settle();
             XUnmapWindow(desktop, frame);
             sync();
         },
         [&] {
             XMapWindow(desktop, frame);
             sync();
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        r.hide();
        EXPECT_EQ(drawn(), 0) << "drawn while it cannot be seen";
        EXPECT_EQ(shell_window_seen(), 0);
        r.show();
        EXPECT_EQ(drawn(), 5) << "not drawn again once shown";
        EXPECT_EQ(shell_window_seen(), 1);
    }
}

namespace {
int two_displays(void) { return 2; }
int on_first(SDL_Window*) { return 0; }
} // namespace

// The window opened for the settings' second display but placed on the first by the desktop
// (here the X server has one display only): its moves do not take the setting to the first.
TEST_F(WindowSeenXvfb, AWindowOpenedForTheSecondDisplayThatTheDesktopKeepsOnTheFirstKeepsTheSetting) {
    sk_display_hooks.count = two_displays;
    sk_display_hooks.window_display = on_first;
    cfg.display = 1;
    open();
    SDL_Event moved{};
    moved.type = SDL_WINDOWEVENT;
    moved.window.event = SDL_WINDOWEVENT_MOVED;
    testing::internal::CaptureStderr();
    settings_event(&moved, win);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cfg.display, 1);
    EXPECT_NE(log.find("display: the desktop keeps the window on display 0, not on display 1"), std::string::npos) << log;
}

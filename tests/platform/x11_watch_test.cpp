// The X connection of the game's window watched for its loss, against a real X server (a test
// Xvfb of its own): another client destroying the window while the server lives is the
// display's loss, whichever request meets it first (a drawing request's BadDrawable, a window
// request's BadWindow), told once, and the program goes on; other errors keep the handling
// they had. The watch's handlers are the process's, so each case runs in a child of its own.
// Without Xvfb the tests are skipped.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <functional>
#include <string>

#include "runtime/platform/window.h"
#include "tests/support/spawn.h"
#include "tests/support/xvfb.h"

namespace {
int lost_told;
void lost(void) { lost_told++; }

// Errors the handler before the watch's was given.
int earlier_errors;
unsigned char earlier_code;
int earlier(Display*, XErrorEvent* e) {
    earlier_errors++;
    earlier_code = e->error_code;
    return 0;
}

// A child's check: said on standard error, counted in the child's exit code.
int problems;
void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "x11-watch: %s\n", what);
    problems++;
}

// The game's connection with its window watched, and another client's connection.
struct watched_window {
    Display *game = nullptr, *other = nullptr;
    Window window = 0;
    // first: the process's error handler until now is `earlier`, which the watch keeps.
    explicit watched_window(const std::string& name, bool first = true) {
        game = XOpenDisplay(name.c_str());
        other = XOpenDisplay(name.c_str());
        if (!game || !other) return;
        if (first) XSetErrorHandler(earlier);
        window = XCreateSimpleWindow(game, DefaultRootWindow(game), 0, 0, 64, 64, 0, 0, 0);
        XMapWindow(game, window);
        XSync(game, False);
        check(platform_x11_watch(game, window, lost) == 0, "not watched");
    }
    // Another client destroys the game's window; the server lives on.
    void destroyed_by_another_client() {
        XDestroyWindow(other, window);
        XSync(other, False);
    }
};

class X11Watch : public ::testing::Test {
protected:
    void SetUp() override {
        if (server.start("320x240x24") < 0) GTEST_SKIP() << "Xvfb could not be started";
        name = ":" + std::to_string(server.display);
    }
    // The case in a child of its own: 0 when every check held.
    void in_child(const char* what, const std::function<void(watched_window&)>& body) {
        spawned_program child;
        ASSERT_TRUE(child.run(what, [&] {
            watched_window w(name);
            if (!w.game || !w.other) return 2;
            lost_told = earlier_errors = problems = 0;
            body(w);
            return problems ? 1 : 0;
        }));
        EXPECT_EQ(child.wait(), 0) << what << " (its checks are on standard error)";
    }
    xvfb_server server;
    std::string name;
};

// A drawing request on the destroyed window (the picture's copy to it): BadDrawable.
TEST_F(X11Watch, TheWindowDestroyedByAnotherClientIsTheDisplaysLossAtADrawingRequest) {
    in_child("a drawing request", [](watched_window& w) {
        check(platform_x11_window_viewable(w.game, w.window) == 1, "a mapped window not viewable");
        w.destroyed_by_another_client();
        Window root;
        int x, y;
        unsigned width, height, border, depth;
        XGetGeometry(w.game, w.window, &root, &x, &y, &width, &height, &border, &depth); // a drawable's request
        GC gc = XCreateGC(w.game, DefaultRootWindow(w.game), 0, nullptr);
        XFillRectangle(w.game, w.window, gc, 0, 0, 8, 8);
        XSync(w.game, False);
        check(lost_told == 1, "the display's loss not told once");
        check(earlier_errors == 0, "handed on (Xlib's own would end the program)");
        check(platform_x11_window_viewable(w.game, w.window) == 1, "a lost connection asked");
        XFreeGC(w.game, gc);
    });
}

// A window request on it: BadWindow.
TEST_F(X11Watch, TheWindowDestroyedByAnotherClientIsTheDisplaysLossAtAWindowRequest) {
    in_child("a window request", [](watched_window& w) {
        w.destroyed_by_another_client();
        XMapWindow(w.game, w.window);
        XSync(w.game, False);
        check(lost_told == 1, "the display's loss not told once");
        check(earlier_errors == 0, "handed on");
    });
}

// An error on another resource (a window this client never had) keeps the handling it had.
TEST_F(X11Watch, AnErrorOfAnotherResourceKeepsItsHandling) {
    in_child("another resource", [](watched_window& w) {
        XMapWindow(w.game, w.window + 0x1000);
        XSync(w.game, False);
        check(lost_told == 0, "taken as the display's loss");
        check(earlier_errors == 1 && earlier_code == BadWindow, "not handed on as before");
        check(platform_x11_window_viewable(w.game, w.window) == 1, "the window is there");
    });
}

// A window opened again (a later watch) is watched in place of the first, which was lost and
// whose connection is gone: its own loss is told too, with the first's handlers.
TEST_F(X11Watch, AWindowOpenedAgainIsWatchedInPlaceOfTheFirst) {
    in_child("a window opened again", [this](watched_window& first) {
        first.destroyed_by_another_client();
        XMapWindow(first.game, first.window);
        XSync(first.game, False);
        check(lost_told == 1, "the first window's loss not told");
        XCloseDisplay(first.game);
        first.game = nullptr;
        watched_window again(name, false);
        again.destroyed_by_another_client();
        XMapWindow(again.game, again.window);
        XSync(again.game, False);
        check(lost_told == 2, "the second window's loss not told");
        check(earlier_errors == 0, "handed on");
    });
}
} // namespace

// The X connection of the game's window watched for its loss, against a real X server (a test
// Xvfb of its own): another client destroying the window while the server lives is the
// display's loss, whichever request meets it first (a drawing request's BadDrawable, a window
// request's BadWindow), told once, and the program goes on; other errors keep the handling
// they had. Watching is once per process, so each case is a test (a process) of its own.
// Without Xvfb the tests are skipped.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <string>

#include "runtime/platform/window.h"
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

class X11Watch : public ::testing::Test {
protected:
    void SetUp() override {
        if (server.start("320x240x24") < 0) GTEST_SKIP() << "Xvfb could not be started";
        name = ":" + std::to_string(server.display);
        game = XOpenDisplay(name.c_str());
        other = XOpenDisplay(name.c_str());
        ASSERT_TRUE(game && other);
        XSetErrorHandler(earlier);
        window = XCreateSimpleWindow(game, DefaultRootWindow(game), 0, 0, 64, 64, 0, 0, 0);
        XMapWindow(game, window);
        XSync(game, False);
        ASSERT_EQ(platform_x11_watch(game, window, lost), 0);
        lost_told = earlier_errors = 0;
    }
    void TearDown() override {
        if (other) XCloseDisplay(other);
        server.stop();
    }
    // Another client destroys the game's window; the server lives on.
    void destroyed_by_another_client() {
        XDestroyWindow(other, window);
        XSync(other, False);
    }
    xvfb_server server;
    std::string name;
    Display *game = nullptr, *other = nullptr;
    Window window = 0;
};

// A drawing request on the destroyed window (the picture's copy to it): BadDrawable.
TEST_F(X11Watch, TheWindowDestroyedByAnotherClientIsTheDisplaysLossAtADrawingRequest) {
    EXPECT_EQ(platform_x11_window_viewable(game, window), 1);
    destroyed_by_another_client();
    Window root;
    int x, y;
    unsigned w, h, border, depth;
    EXPECT_EQ(XGetGeometry(game, window, &root, &x, &y, &w, &h, &border, &depth), 0); // a drawable's request
    GC gc = XCreateGC(game, DefaultRootWindow(game), 0, nullptr);
    XFillRectangle(game, window, gc, 0, 0, 8, 8);
    XSync(game, False);
    EXPECT_EQ(lost_told, 1) << "the display's loss, told once";
    EXPECT_EQ(earlier_errors, 0) << "not handed on (Xlib's own would end the program)";
    EXPECT_EQ(platform_x11_window_viewable(game, window), 1) << "nothing more is asked of a lost connection";
    XFreeGC(game, gc);
}

// A window request on it: BadWindow.
TEST_F(X11Watch, TheWindowDestroyedByAnotherClientIsTheDisplaysLossAtAWindowRequest) {
    destroyed_by_another_client();
    XMapWindow(game, window);
    XSync(game, False);
    EXPECT_EQ(lost_told, 1);
    EXPECT_EQ(earlier_errors, 0);
}

// An error on another resource (a window this client never had) keeps the handling it had.
TEST_F(X11Watch, AnErrorOfAnotherResourceKeepsItsHandling) {
    XMapWindow(game, window + 0x1000);
    XSync(game, False);
    EXPECT_EQ(lost_told, 0);
    EXPECT_EQ(earlier_errors, 1);
    EXPECT_EQ(earlier_code, BadWindow);
    EXPECT_EQ(platform_x11_window_viewable(game, window), 1) << "the window is there";
}
} // namespace

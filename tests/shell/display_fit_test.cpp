// The fit rule as arithmetic, and the display functions without any display (video not
// started).
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "runtime/shell/display.h"
#include "runtime/shell/settings.h"

namespace {
TEST(DisplayFit, WindowIsShrunkToTheUsableAreaKeepingItsAspect) {
    struct Case {
        int usable_w, usable_h, w, h, want_w, want_h;
        const char* why;
    };
    const Case cases[] = {
        // 1904 x 1000 available; factor min(1904/1920, 1000/1080) = 1000/1080;
        // 1920 x 0.9259 = 1777.8 -> 1778
        {1920, 1040, 1920, 1080, 1778, 1000, "landscape, height limits"},
        {1920, 1040, 1280, 720, 1280, 720, "fits: stays"},
        {1920, 1040, 1904, 1000, 1904, 1000, "fits exactly after the margins"},
        // portrait: factor min(1904/1200, 1000/1600) = 0.625 -> 750 x 1000
        {1920, 1040, 1200, 1600, 750, 1000, "portrait, height limits"},
        // 21:9 on a 5:4 area: 1264 x 984 available; factor 1264/2560 = 0.49375;
        // 1080 x 0.49375 = 533.25 -> 533
        {1280, 1024, 2560, 1080, 1264, 533, "wide window, width limits"},
        // only the width is too big: factor 1904/1905; 500 x 0.99948 = 499.74 -> 500
        {1920, 1040, 1905, 500, 1904, 500, "one side too big"},
        // 60 x 60 takes no margins; factor 0.6 gives 60 x 60, held at 320 x 240
        {60, 60, 100, 100, 320, 240, "tiny area: the minimum"},
        // factor 1904/4000 = 0.476; 400 x 0.476 = 190.4 -> 190, held at 240
        {1920, 1040, 4000, 400, 1904, 240, "the minimum on one side"},
        // 64 x 80 takes no margins either: factor min(0.64, 0.8) -> 64 x 64, then 320 x 240
        {64, 80, 100, 100, 320, 240, "no margins at 64 x 80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        int w = c.w, h = c.h;
        sk_display_fit_size(c.usable_w, c.usable_h, &w, &h);
        EXPECT_EQ(w, c.want_w);
        EXPECT_EQ(h, c.want_h);
    }
}

TEST(DisplayFit, MissingOrNonPositiveSizesChangeNothing) {
    struct Case {
        int usable_w, usable_h, w, h;
    };
    const Case cases[] = {{1920, 1040, 0, 5000},  {1920, 1040, 5000, -1}, {0, 1040, 5000, 5000},
                          {1920, -5, 5000, 5000}, {-1920, 1040, 5000, 5000}};
    for (const Case& c : cases) {
        int w = c.w, h = c.h;
        sk_display_fit_size(c.usable_w, c.usable_h, &w, &h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
    int w = 5000;
    sk_display_fit_size(1920, 1040, &w, nullptr);
    sk_display_fit_size(1920, 1040, nullptr, &w);
    EXPECT_EQ(w, 5000);
}

TEST(DisplayWithoutVideo, NoDisplayMeansSafeDefaults) {
    EXPECT_EQ(sk_display_count(), 0);
    EXPECT_EQ(sk_display_index(0), 0);
    EXPECT_EQ(sk_display_index(5), 0);
    EXPECT_EQ(sk_display_index(0xFFFFFFFFu), 0);
    char buf[64];
    EXPECT_EQ(sk_display_label(3, buf, sizeof buf), 19);
    EXPECT_STREQ(buf, "No display detected");
    char small[8];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(sk_display_label(0, small, sizeof small), 19); // the whole length, cut text
    EXPECT_STREQ(small, "No disp");
    EXPECT_EQ(sk_display_label(0, nullptr, 0), 19);
    int w = 5000, h = 5000;
    sk_display_fit_window(0, &w, &h);
    EXPECT_EQ(w, 5000);
    EXPECT_EQ(h, 5000);
    EXPECT_EQ(sk_display_apply(nullptr, 0, SK_MODE_WINDOWED, 640, 480), -1);
    int not_a_window = 0;
    EXPECT_EQ(sk_display_apply(reinterpret_cast<SDL_Window*>(&not_a_window), 0, SK_MODE_FULLSCREEN,
                               640, 480),
              -1);
}
} // namespace

// The options page offers only the window sizes that fit the chosen display: cycling either
// way from any size visits every fitting size and no other; a display smaller than every
// size leaves the current one.
TEST(DisplayFit, OnlySizesThatFitTheDisplayAreOffered) {
    settings_reset();
    struct row {
        int w, h;
    } displays[] = {{1280, 720}, {1024, 768}, {1920, 1080}, {800, 600}};
    for (const row& d : displays) {
        std::set<int> fitting;
        for (int i = 0; i < nwins; i++)
            if (wins[i].w <= d.w && wins[i].h <= d.h) fitting.insert(i);
        ASSERT_FALSE(fitting.empty());
        for (int dir : {+1, -1}) {
            std::set<int> seen;
            int at = *fitting.begin();
            for (int n = 0; n < 2 * nwins; n++) {
                at = settings_step_win(at, dir, d.w, d.h);
                seen.insert(at);
            }
            EXPECT_EQ(seen, fitting) << d.w << "x" << d.h << " dir " << dir;
        }
    }
    // 1280x800 (index 7) is not offered on a 720-line display, and the step from it goes to
    // a size that fits.
    int next = settings_step_win(7, +1, 1280, 720);
    EXPECT_LE(wins[next].h, 720);
    EXPECT_EQ(settings_step_win(3, +1, 300, 200), 3) << "nothing fits: the current size stays";
}

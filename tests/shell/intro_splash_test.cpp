// The controller splash: its picture (or the fallback) shown opaque for 2.5 s of the
// test's clock, ended early by a new press, and the window's close ending the program.
// It runs in a window of SDL's dummy video driver.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/shell/intro.h"
#include "tests/support/fixtures/png.h"
#include "tests/support/tempdir.h"

namespace {
// Runs intro_splash on a simulated clock and records what it hands to its output, so display times
// can be checked exactly without real waiting. The splash's sleeps go to test_sleep, which moves
// clock_ns and, at the tenth sleep, calls on_sleep to push an SDL event in mid-splash. record
// stamps each output call from the same clock, and the tests check the entries in shown along with
// the return value. These globals outlive a single test, so SetUp resets them before each one.
uint64_t clock_ns;
uint64_t test_now(void) { return clock_ns; }
uint64_t test_frequency(void) { return 1000000000u; }
void (*on_sleep)(void);
int sleeps;
void test_sleep(uint32_t ms) {
    clock_ns += (uint64_t)ms * 1000000u;
    // The equality makes the hook fire once, at the tenth sleep, so one event is pushed however
    // long the splash goes on.
    if (++sleeps == 10 && on_sleep) on_sleep();
}

struct shown_picture {
    bool video; // false: video mode was left
    int width, height;
    uint32_t first;
    uint64_t at_ns;
};
std::vector<shown_picture> shown;
// A null picture is the call that leaves video mode; it has no pixel to read, so first is stored
// as 0.
void record(const uint32_t* picture, int width, int height) {
    shown.push_back({picture != nullptr, width, height, picture ? picture[0] : 0, clock_ns});
}

void press(void) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    SDL_PushEvent(&e);
}
void quit(void) {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

class IntroSplash : public ::testing::Test {
protected:
    void SetUp() override {
        shown.clear();
        sleeps = 0;
        on_sleep = nullptr;
        clock_ns = 5000000000u;
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("splash", 0, 0, 64, 64, 0);
        ASSERT_NE(window, nullptr);
        intro_time = {test_now, test_frequency, test_sleep};
        // The pictures are written under dir, so the splash's relative resources/ paths resolve
        // only once this is the working folder.
        ASSERT_TRUE(folder.enter(dir.path));
    }
    void TearDown() override {
        intro_time_set_defaults();
        // TearDown also runs after a failed assertion in SetUp, when window may still be null.
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
        ::unsetenv("SDL_VIDEODRIVER");
    }
    // A 3 x 2 RGBA picture whose first pixel is the given colour, half transparent.
    void picture(const char* path, uint8_t r, uint8_t g, uint8_t b) {
        png_spec s;
        s.width = 3;
        s.height = 2;
        s.samples.assign(3 * 2 * 4, 0x10);
        s.samples[0] = r;
        s.samples[1] = g;
        s.samples[2] = b;
        s.samples[3] = 0x80;
        png_bytes bytes = png_build(s);
        ASSERT_TRUE(write_file(dir.file(path), std::string(bytes.begin(), bytes.end())));
    }
    temp_dir dir;
    working_folder folder;
    SDL_Window* window = nullptr;
};
} // namespace

TEST_F(IntroSplash, PictureIsShownOpaqueForTwoAndAHalfSeconds) {
    picture("resources/ui/screens/controller_splash.png", 0x12, 0x34, 0x56);
    picture("resources/splash_controller.png", 0xAA, 0xBB, 0xCC);
    EXPECT_EQ(intro_splash(window, record), 0);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[0].video);
    EXPECT_EQ(shown[0].width, 3);
    EXPECT_EQ(shown[0].height, 2);
    // The file's alpha of 0x80 has become 0xFF, and the colour shows that the first path won over
    // splash_controller.png.
    EXPECT_EQ(shown[0].first, 0xFF123456u);
    EXPECT_FALSE(shown[1].video) << "video mode is left at the end";
    uint64_t took = shown[1].at_ns - shown[0].at_ns;
    EXPECT_GE(took, 2500000000u);
    // Time moves in whole sleeps, so the end may overshoot by less than one 16 ms step: 157 sleeps
    // give 2,512 ms.
    EXPECT_LT(took, 2500000000u + 16000000u);
}

TEST_F(IntroSplash, FallbackPictureIsUsedWhenTheFirstIsMissing) {
    picture("resources/splash_controller.png", 0xAA, 0xBB, 0xCC);
    EXPECT_EQ(intro_splash(window, record), 0);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].first, 0xFFAABBCCu);
}

TEST_F(IntroSplash, NoPictureShowsNothing) {
    // The first path is missing and the second cannot be decoded; the output then gets no call at
    // all, not even the null one.
    ASSERT_TRUE(write_file(dir.file("resources/splash_controller.png"), "not a picture"));
    EXPECT_EQ(intro_splash(window, record), 0);
    EXPECT_TRUE(shown.empty());
}

TEST_F(IntroSplash, PressEndsItEarlyAndAPressFromBeforeDoesNot) {
    picture("resources/splash_controller.png", 1, 2, 3);
    press(); // pending before the splash: discarded
    on_sleep = press;
    EXPECT_EQ(intro_splash(window, record), 0);
    ASSERT_EQ(shown.size(), 2u);
    // Ten sleeps of 16 ms put the end at 160 ms; had the earlier press counted, it would come
    // sooner.
    EXPECT_EQ(shown[1].at_ns - shown[0].at_ns, 10u * 16000000u);
}

TEST_F(IntroSplash, ClosingTheWindowEndsTheProgram) {
    picture("resources/splash_controller.png", 1, 2, 3);
    on_sleep = quit;
    EXPECT_EQ(intro_splash(window, record), -1);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_FALSE(shown[1].video);
}

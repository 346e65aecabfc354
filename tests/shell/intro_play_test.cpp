// The intro movie in a window: each test starts its own Xvfb, makes a two-second clip with
// libavcodec's encoders (a moving pattern whose frame number is drawn into it, and a
// tone) and plays it into the shell's picture output. Without sound the clock is the
// test's own (a counter that sleeps advance), so the time every picture is shown at is
// exact. The pictures go to a recording output in place of the shell's present_intro
// (the start-up test shows the program's own output taking them). Without Xvfb the tests
// are skipped.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/shell/intro.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/shell.h"
#include "tests/support/fixtures/movie.h"
#include "tests/support/tempdir.h"
#include "tests/support/xvfb.h"

namespace {
constexpr int64_t FRAME_TIME = 333333; // a 30-per-second clip, 100 ns units

// The test's clock: nanoseconds that advance only when the intro sleeps (or the test
// jumps them).
std::atomic<uint64_t> fake_ns{1000000000u};
uint64_t fake_now(void) { return fake_ns.load(); }
uint64_t fake_frequency(void) { return 1000000000u; }
void fake_sleep(uint32_t ms) { fake_ns += (uint64_t)ms * 1000000u; }

struct shown_picture {
    int number;      // the frame number drawn into it, -1 for "leave video mode"
    char top, bottom; // tints of a row in each half
    uint64_t at_ns;  // the test clock when it was shown
    int width, height;
};
std::vector<shown_picture> shown;
// What the test does when the picture with this number is shown.
int act_at = -1;
void (*act)(void) = nullptr;

void record(const uint32_t* picture, int width, int height) {
    shown_picture p{-1, '?', '?', fake_now(), width, height};
    if (picture) {
        p.number = movie_frame_number(picture, width);
        p.top = movie_tint(picture, width, height / 4);
        p.bottom = movie_tint(picture, width, height * 7 / 8);
        if (p.number == act_at && act) act();
    }
    shown.push_back(p);
}

void push_key(bool repeat) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_SPACE;
    e.key.keysym.scancode = SDL_SCANCODE_SPACE;
    e.key.repeat = repeat ? 1 : 0;
    e.key.state = SDL_PRESSED;
    SDL_PushEvent(&e);
}
void press_key(void) { push_key(false); }
void repeat_key(void) { push_key(true); }
void jump_clock(void) { fake_ns += 500000000u; }
void close_window(void) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = SDL_GetWindowID(win);
    SDL_PushEvent(&e);
}

class IntroPlay : public ::testing::Test {
protected:
    void SetUp() override {
        shown.clear();
        act_at = -1;
        act = nullptr;
        fake_ns = 1000000000u;
        int n = server.start("800x600x24");
        if (n < 0) GTEST_SKIP() << "Xvfb could not be started";
        std::string display = ":" + std::to_string(n);
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        ::unsetenv("WAYLAND_DISPLAY");
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            GTEST_SKIP() << "no SDL video: " << SDL_GetError();
        video = true;
        win = SDL_CreateWindow("intro", 0, 0, 320, 240, SDL_WINDOW_RESIZABLE);
        ASSERT_NE(win, nullptr) << SDL_GetError();
        use_gl = 0;
    }
    void TearDown() override {
        intro_time_set_defaults();
        if (win) SDL_DestroyWindow(win);
        win = nullptr;
        if (video) SDL_Quit();
        server.stop();
        ::unsetenv("SDL_AUDIODRIVER");
        ::unsetenv("SDL_DISKAUDIOFILE");
    }
    std::string clip(const movie_spec& spec) {
        std::string path = dir.file("Intro.mp4");
        std::string e = movie_write(path, spec);
        EXPECT_EQ(e, "");
        return path;
    }
    // Plays with the test's clock; the log lines come back in *log.
    int play_fake_clock(const std::string& path, std::string* log) {
        intro_time = {fake_now, fake_frequency, fake_sleep};
        ::testing::internal::CaptureStderr();
        int r = intro_play(win, path.c_str(), record);
        *log = ::testing::internal::GetCapturedStderr();
        return r;
    }
    // The pictures shown before video mode was left.
    std::vector<shown_picture> pictures() const {
        std::vector<shown_picture> v;
        for (const shown_picture& p : shown)
            if (p.number >= 0) v.push_back(p);
        return v;
    }
    xvfb_server server;
    temp_dir dir;
    bool video = false;
};

bool has(const std::string& log, const std::string& line) { return log.find(line) != std::string::npos; }
} // namespace

TEST_F(IntroPlay, SilentClipShowsEveryFrameInOrderAtItsTimeAndFinishes) {
    movie_spec spec;
    spec.audio = false;
    std::string log;
    EXPECT_EQ(play_fake_clock(clip(spec), &log), 0);
    std::vector<shown_picture> p = pictures();
    ASSERT_EQ(p.size(), 60u) << log;
    const uint64_t start = p[0].at_ns;
    for (size_t i = 0; i < p.size(); i++) {
        EXPECT_EQ(p[i].number, (int)i);
        EXPECT_EQ(p[i].width, 160);
        EXPECT_EQ(p[i].height, 120);
        // Shown once the clock reached the time stamp and before the next one.
        int64_t clock = (int64_t)(p[i].at_ns - start) / 100;
        EXPECT_GE(clock, (int64_t)i * FRAME_TIME) << i;
        EXPECT_LE(clock, (int64_t)(i + 1) * FRAME_TIME) << i;
    }
    EXPECT_EQ(shown.back().number, -1) << "video mode is left at the end";
    EXPECT_TRUE(has(log, "intro: build=audio-callback-clock-v3\n")) << log;
    EXPECT_TRUE(has(log, "intro: video format RGB32 160x120 stride=640\n")) << log;
    EXPECT_TRUE(has(log, "intro: audio unavailable; playing silent (0x")) << log;
    EXPECT_TRUE(has(log, "intro: decoded RGB32 160x120, renderer=game, audio=silent\n")) << log;
    EXPECT_TRUE(has(log, "intro: frames=60, status=finished\n")) << log;
    EXPECT_TRUE(has(log, "intro: late frames dropped=0\n")) << log;
}

TEST_F(IntroPlay, FramesLateAfterTheClockJumpsAreDropped) {
    movie_spec spec;
    spec.audio = false;
    act_at = 10;
    act = jump_clock; // half a second passes while frame 10 is shown
    std::string log;
    EXPECT_EQ(play_fake_clock(clip(spec), &log), 0);
    std::vector<shown_picture> p = pictures();
    ASSERT_GT(p.size(), 20u) << log;
    for (size_t i = 1; i < p.size(); i++) EXPECT_GT(p[i].number, p[i - 1].number);
    EXPECT_EQ(p[10].number, 10);
    // Frame k lasts until (k + 1) x 33.3 ms. Frame 10 (333.3 ms) was shown at the first
    // millisecond past its time, 334 ms, and then the clock read 834 ms: frames 11 to 24
    // were late, 25 was due.
    EXPECT_EQ(p[11].number, 25) << log;
    EXPECT_EQ(p.back().number, 59);
    int dropped = 60 - (int)p.size();
    EXPECT_EQ(dropped, 14);
    EXPECT_TRUE(has(log, "intro: late frames dropped=" + std::to_string(dropped) + "\n")) << log;
    EXPECT_TRUE(has(log, "status=finished\n")) << log;
}

TEST_F(IntroPlay, BottomUpPictureIsShownTheRightWayUp) {
    movie_spec spec;
    spec.audio = false;
    spec.raw_bottom_up = true;
    std::string log;
    EXPECT_EQ(play_fake_clock(clip(spec), &log), 0);
    EXPECT_TRUE(has(log, "intro: video format RGB32 160x120 stride=-640\n")) << log;
    std::vector<shown_picture> p = pictures();
    ASSERT_EQ(p.size(), 60u) << log;
    for (size_t i = 0; i < p.size(); i++) {
        EXPECT_EQ(p[i].number, (int)i);
        EXPECT_EQ(p[i].top, 'r');
        EXPECT_EQ(p[i].bottom, 'b');
    }
}

TEST_F(IntroPlay, NewKeyPressSkipsButAKeyHeldFromBeforeDoesNot) {
    movie_spec spec;
    spec.audio = false;
    std::string path = clip(spec);
    // Held from before: its press is pending when the movie starts, then it repeats.
    press_key();
    act_at = 5;
    act = repeat_key;
    std::string log;
    EXPECT_EQ(play_fake_clock(path, &log), 0);
    EXPECT_EQ(pictures().size(), 60u) << log;
    EXPECT_TRUE(has(log, "status=finished\n")) << log;

    shown.clear();
    act = press_key; // a new press while frame 5 is up
    EXPECT_EQ(play_fake_clock(path, &log), 0);
    std::vector<shown_picture> p = pictures();
    ASSERT_EQ(p.size(), 6u) << log;
    EXPECT_EQ(p.back().number, 5);
    EXPECT_EQ(shown.back().number, -1);
    EXPECT_TRUE(has(log, "intro: frames=6, status=skipped\nintro: skipped\n")) << log;
}

TEST_F(IntroPlay, ClosingTheWindowEndsTheMovieWithMinusOne) {
    movie_spec spec;
    spec.audio = false;
    act_at = 3;
    act = close_window;
    std::string log;
    EXPECT_EQ(play_fake_clock(clip(spec), &log), -1);
    EXPECT_EQ(pictures().size(), 4u);
    EXPECT_TRUE(has(log, "intro: frames=4, status=closed\n")) << log;
}

TEST_F(IntroPlay, ClipWithSoundPlaysItsToneThroughTheAudioDevice) {
    // SDL's file-writing audio driver plays in real time into a file the test reads.
    std::string out = dir.file("sound.raw");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    std::string path = clip(movie_spec{});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(intro_play(win, path.c_str(), record), 0);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(log, "intro: decoded RGB32 160x120, renderer=game, audio=SDL\n")) << log;
    EXPECT_TRUE(has(log, "status=finished\n")) << log;
    std::vector<shown_picture> p = pictures();
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p[0].number, 0);
    for (size_t i = 1; i < p.size(); i++) EXPECT_GT(p[i].number, p[i - 1].number);
    EXPECT_EQ((int)p.size() + std::stoi(log.substr(log.find("dropped=") + 8)), 60) << log;

    // The device got the whole two seconds of 440 Hz (44,100 stereo frames a second).
    std::string raw = read_file(out);
    const int16_t* s = reinterpret_cast<const int16_t*>(raw.data());
    size_t frames = raw.size() / 4;
    ASSERT_GE(frames, 88200u) << log;
    // Swings between +/-4,000 (with that much hysteresis, coding noise near zero does
    // not count): two a period.
    int swings = 0, side = 0;
    double energy = 0;
    for (size_t i = 4410; i < 4410 + 44100; i++) {
        int v = s[2 * i];
        energy += (double)v * v;
        int now = v > 4000 ? 1 : v < -4000 ? -1 : side;
        if (now != side && side != 0) swings++;
        side = now;
    }
    EXPECT_NEAR(swings, 880, 4);
    EXPECT_GT(std::sqrt(energy / 44100), 8000.0); // a sine of half scale is 11,585 RMS
}

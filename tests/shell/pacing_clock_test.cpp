// Pacing against a fake high-resolution clock: exactly 60 vblanks per simulated second
// with no drift, the stall re-base, the render rates, loading and the settings pause.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/gfx/gpu.h"
#include "runtime/guest/hooks.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/shell.h"
#include "tests/support/tempdir.h"

namespace {
uint64_t fake_now;
uint64_t fake_f = 1000000000u;
int settings_open_until_ms = -1; // the page is open while fake time is below this

uint64_t now_fn(void) { return fake_now; }
uint64_t freq_fn(void) { return fake_f; }
// A sleep of ms milliseconds takes exactly that; a zero-length sleep spins 100 microseconds.
// A sleep to a deadline ends on it. Each kind is counted.
int ms_sleeps, until_sleeps;
std::vector<uint64_t> until_deadlines;
void sleep_fn(uint32_t ms) {
    ms_sleeps++;
    fake_now += ms ? fake_f * ms / 1000 : fake_f / 10000;
}
void sleep_until_fn(uint64_t deadline) {
    until_sleeps++;
    until_deadlines.push_back(deadline);
    if (fake_now < deadline) fake_now = deadline;
}
int page_open(void) {
    return settings_open_until_ms >= 0 && fake_now < fake_f / 1000 * (uint64_t)settings_open_until_ms;
}

uint64_t ms(double v) { return (uint64_t)(v * (double)fake_f / 1000.0); }

struct PacingClock : testing::Test {
    void SetUp() override {
        fake_now = 5000000000ull; // an arbitrary counter origin
        fake_f = 1000000000u;
        settings_open_until_ms = -1;
        pacing_time = {now_fn, freq_fn, sleep_fn, sleep_until_fn};
        ms_sleeps = until_sleeps = 0;
        until_deadlines.clear();
        shell_set_defaults();
        headless = 0;
        use_gl = 0;
        max_frames = 0;
        core_loading = 0;
        restart_request = SHELL_RESTART_NONE;
        cfg = cfg_t{};
        pacing_reset();
        pacing_forget_environment();
    }
    void TearDown() override { pacing_time_set_defaults(); }
    // One vblank: the guest works for work_ms, then the event point's two calls.
    void vblank(double work_ms = 1.0) {
        fake_now += ms(work_ms);
        host_present();
        host_frame_wait();
    }
};
} // namespace

TEST(PacingClockSteps, SixtyStepsAdvanceExactlyOneSecondWhateverTheFrequency) {
    for (uint64_t f : {1000000000ull, 10000000ull, 3579545ull, 59ull, 61ull, 119ull, 14318180ull}) {
        pacing_clock c{};
        pacing_clock_start(&c, 77, f, 60);
        for (int s = 1; s <= 3600; s++) {
            for (int i = 0; i < 60; i++) pacing_clock_step(&c);
            ASSERT_EQ(c.next_tick, 77 + f * (uint64_t)s) << "f=" << f << " second " << s;
            ASSERT_LT(c.remainder, 60u);
        }
    }
    // Other rates: 144 steps at 1,000,003 ticks a second make 1,000,003 ticks.
    pacing_clock c{};
    pacing_clock_start(&c, 0, 1000003, 144);
    for (int i = 0; i < 144; i++) pacing_clock_step(&c);
    EXPECT_EQ(c.next_tick, 1000003u);
}


TEST_F(PacingClock, SixtyVblanksTakeOneSecondWithNoDriftOverAnHour) {
    vblank();
    uint64_t start = simulation_clock.next_tick - fake_f / 60; // the first deadline's base
    for (int i = 1; i <= 216000; i++) vblank(2.0);
    // 216,001 deadlines of 1/60 s after the base: 60 steps are exactly one second of
    // counter ticks, so 216,000 are 3,600 s, plus the first step.
    uint64_t deadline = start + 3600 * fake_f + fake_f / 60;
    EXPECT_EQ(simulation_clock.next_tick, deadline);
    // The last wait ended on that deadline (within one 100 us spin).
    EXPECT_GE(fake_now, deadline);
    EXPECT_LE(fake_now, deadline + ms(0.1));
    EXPECT_EQ(clock_rebases, 0u);
    EXPECT_EQ(frames, 216001);
}

// A vblank's wait is one sleep to its deadline on the clock, never a last millisecond of
// zero-length sleeps and clock reads: once per vblank at 60 Hz (render rate 0, one draw per
// vblank), and at 144 frames a second each sleep ends on the next render or vblank deadline.
TEST_F(PacingClock, AWaitIsOneSleepToTheDeadline) {
    cfg.render_fps = 0;
    for (int i = 0; i < 5; i++) vblank();
    ms_sleeps = until_sleeps = 0;
    until_deadlines.clear();
    for (int i = 0; i < 60; i++) {
        vblank(3.0);
        ASSERT_EQ(until_sleeps, i + 1) << "vblank " << i;
        EXPECT_EQ(until_deadlines.back(), simulation_clock.next_tick);
        EXPECT_EQ(fake_now, simulation_clock.next_tick); // woke on the deadline
    }
    EXPECT_EQ(ms_sleeps, 0) << "sleeps by the millisecond";

    cfg.render_fps = 144;
    for (int i = 0; i < 5; i++) vblank();
    ms_sleeps = until_sleeps = 0;
    until_deadlines.clear();
    for (int i = 0; i < 60; i++) {
        vblank(3.0);
        EXPECT_EQ(fake_now, simulation_clock.next_tick);
    }
    EXPECT_EQ(ms_sleeps, 0) << "sleeps by the millisecond";
    // 144 draws a second need at most one sleep before each draw and one before each vblank.
    EXPECT_GE(until_sleeps, 60);
    EXPECT_LE(until_sleeps, 60 + 146);
}

TEST_F(PacingClock, LongStallRebasesOnceAndShortStallIsCaughtUp) {
    for (int i = 0; i < 10; i++) vblank();
    testing::internal::CaptureStderr();
    fake_now += ms(300);
    uint64_t at = fake_now + ms(1);
    vblank(1.0);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("clocks: long stall; wall-clock rebase 1 (no PSX tick skipped)\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(simulation_clock.next_tick, at + fake_f / 60);
    EXPECT_EQ(clock_rebases, 1u);

    // 200 ms: no re-base; the deadline steps on by 1/60 s and the next vblanks run without
    // waiting until they are on time again (200 ms is 12 vblanks of 16.7 ms).
    uint64_t deadline = simulation_clock.next_tick;
    testing::internal::CaptureStderr();
    fake_now = deadline + ms(200);
    uint64_t before = fake_now;
    host_present();
    host_frame_wait();
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("long stall"), std::string::npos);
    // After the re-base the remainder is 1e9 % 60 = 40; this step makes it 80, which
    // carries one tick: 16,666,667.
    EXPECT_EQ(simulation_clock.next_tick, deadline + fake_f / 60 + 1);
    EXPECT_EQ(fake_now, before); // late: no wait, no draw
    // Vblank k after it (0.1 ms of work each) has the deadline D + 16.67 ms x (k + 1) at
    // the time D + 200 ms + 0.1 ms x k: late while k < 11.07, so 11 run without waiting.
    int late = 0;
    for (int k = 1; k <= 20; k++) {
        fake_now += ms(0.1);
        host_present();
        if (simulation_clock.next_tick <= fake_now) late++;
        host_frame_wait();
    }
    EXPECT_EQ(late, 11);
    EXPECT_EQ(clock_rebases, 1u);
}

TEST_F(PacingClock, RenderRatesDrawTheirFramesPerSecond) {
    struct row {
        int fps;
        uint64_t lo, hi; // draws over 600 vblanks (10 s)
    } rows[] = {
        {0, 599, 600},    // one per vblank that is on time (the first has no deadline yet)
        {60, 595, 605},
        {120, 1195, 1205},
        {144, 1435, 1445},
    };
    for (const row& r : rows) {
        SetUp();
        cfg.render_fps = r.fps;
        vblank();
        uint64_t before = render_count;
        for (int i = 0; i < 600; i++) vblank(2.0);
        uint64_t draws = render_count - before;
        EXPECT_GE(draws, r.lo) << r.fps;
        EXPECT_LE(draws, r.hi) << r.fps;
    }
}

TEST_F(PacingClock, LateVblankDrawsNothingAtOnePerVblank) {
    cfg.render_fps = 0;
    for (int i = 0; i < 5; i++) vblank();
    uint64_t before = render_count;
    vblank(20.0); // 3.3 ms past its 16.7 ms deadline: no draw, no wait
    EXPECT_EQ(render_count, before);
    vblank(1.0); // the next deadline is 13.3 ms ahead: drawn
    EXPECT_EQ(render_count, before + 1);
}

TEST_F(PacingClock, ChangingTheRenderRateRestartsTheRenderClockAtTheNextWait) {
    cfg.render_fps = 60;
    for (int i = 0; i < 5; i++) vblank();
    EXPECT_EQ(render_clock.rate, 60u);
    cfg.render_fps = 144;
    fake_now += ms(1);
    host_present();
    uint64_t at = fake_now;
    host_frame_wait();
    EXPECT_EQ(render_clock.rate, 144u);
    EXPECT_EQ(render_clock.ticks_per_second, fake_f);
    // Started at the wait's first look at the clock, then stepped past each draw.
    EXPECT_GT(render_clock.next_tick, at);
    EXPECT_LE(render_clock.next_tick, fake_now + fake_f / 144 + 1);
}

TEST_F(PacingClock, LoadingPinsTheDeadlineAndDrawsAtMostSixtyTimesASecond) {
    cfg.render_fps = 144;
    vblank();
    core_loading = 1;
    uint64_t t0 = fake_now, before = render_count;
    for (int i = 0; i < 240; i++) vblank(2.0); // 480 ms of loading at full speed
    EXPECT_EQ(fake_now - t0, ms(2.0) * 240);   // nothing waited
    // A draw when at least 1/60 s passed since the last: every 9th vblank of 2 ms (18 ms),
    // from the first: vblanks 0, 9, ..., 234 of the 240.
    EXPECT_EQ(render_count - before, 27u);
    EXPECT_EQ(was_loading, 1);
    // Leaving loading re-bases: the next deadline is 1/60 s after that vblank.
    core_loading = 0;
    fake_now += ms(1);
    uint64_t at = fake_now;
    host_present();
    EXPECT_EQ(simulation_clock.next_tick, at + fake_f / 60);
    EXPECT_EQ(render_clock.valid, 0u);
    EXPECT_EQ(frame_report_reset, 1);
}

TEST_F(PacingClock, TenSecondsOnTheSettingsPageDoNotMakeTheGameRunFast) {
    shell_front.settings_is_open = page_open;
    cfg.render_fps = 0;
    for (int i = 0; i < 10; i++) vblank();
    // The page opens now and stays open for ten seconds inside the next draw.
    settings_open_until_ms = (int)((fake_now + ms(10000)) / (fake_f / 1000));
    fake_now += ms(1);
    host_present();
    host_frame_wait();
    ASSERT_GE(fake_now, (uint64_t)settings_open_until_ms * (fake_f / 1000));
    uint64_t resumed = fake_now;
    EXPECT_EQ(render_clock.valid, 0u);
    // The next 60 vblanks take a second again, not a burst that catches up ten.
    for (int i = 0; i < 60; i++) vblank(1.0);
    EXPECT_GE(fake_now - resumed, ms(990));
    EXPECT_LE(fake_now - resumed, ms(1020));
}

TEST_F(PacingClock, HeadlessNeverWaitsAndCountsVblanks) {
    headless = 1;
    uint64_t t0 = fake_now;
    for (int i = 0; i < 100; i++) vblank(0.0);
    EXPECT_EQ(fake_now, t0);
    EXPECT_EQ(host_frame_count(), 100);
    EXPECT_EQ(render_count, 0u);
    EXPECT_EQ(simulation_clock.valid, 0u);
}

TEST_F(PacingClock, DumpVblanksFollowShotEveryWithSixtyForZeroOrNegative) {
    struct row {
        const char* every;
        int first, second;
    } rows[] = {{nullptr, 60, 120}, {"0", 60, 120}, {"-5", 60, 120}, {"25", 25, 50}};
    for (const row& r : rows) {
        SetUp();
        if (r.every)
            setenv("SK_SHOTEVERY", r.every, 1);
        else
            unsetenv("SK_SHOTEVERY");
        shot_prefix = "/nonexistent/shot";
        std::vector<int> pending;
        for (int i = 0; i < 130; i++) {
            fake_now += ms(1);
            host_present();
            if (shot_pending) pending.push_back(frames);
            shot_pending = 0;
        }
        shot_prefix = nullptr;
        ASSERT_GE(pending.size(), 2u) << (r.every ? r.every : "unset");
        EXPECT_EQ(pending[0], r.first);
        EXPECT_EQ(pending[1], r.second);
    }
    unsetenv("SK_SHOTEVERY");
}

TEST_F(PacingClock, FrameLimitLogsAndExitsZero) {
    headless = 1;
    max_frames = 3;
    EXPECT_EXIT(
        {
            for (int i = 0; i < 10; i++) vblank();
            std::exit(9);
        },
        testing::ExitedWithCode(0), "SK_FRAMES alcanzado \\(3\\)");
}

namespace {
int fake_draws;
std::string shot_names;
void timed_present(SDL_Window*, const gpu_display*, const char* shot) {
    fake_draws++;
    fake_now += ms(fake_draws == 5 ? 30.0 : 2.0); // the fifth draw is a hitch
    if (shot) shot_names += std::string(shot) + ";";
}
double fake_times(double* up, double* swap) {
    *up = 1.5;
    *swap = 2.0;
    return 0;
}
} // namespace

TEST_F(PacingClock, DrawStatisticsHitchesAndClockWindowsAreLogged) {
    setenv("SK_HITCH", "1", 1);
    setenv("SK_FRAMESTATS", "1", 1);
    setenv("SK_SHOTEVERY", "100", 1);
    pacing_forget_environment();
    use_gl = 1;
    shell_renderer.present = timed_present;
    shell_renderer.take_times = fake_times;
    temp_dir shots;
    const std::string prefix = shots.file("pfx");
    shot_prefix = prefix.c_str();
    fake_draws = 0;
    shot_names.clear();
    cfg.render_fps = 0;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 302; i++) vblank(1.0);
    std::string log = testing::internal::GetCapturedStderr();
    shot_prefix = nullptr;
    unsetenv("SK_HITCH");
    unsetenv("SK_FRAMESTATS");
    unsetenv("SK_SHOTEVERY");
    EXPECT_NE(log.find("hitch: present 5; draw 30.0 ms (VRAM 1.5, swap 2.0)\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("hitch: present 6"), std::string::npos);
    // 300 draws: 299 of 2 ms and one of 30 ms, average (299 x 2 + 30) / 300 = 2.09 ms.
    EXPECT_NE(log.find("stats: present 300; draw avg 2.1 ms max 30.0 ms; simulation vblank 300\n"),
              std::string::npos)
        << log;
    // The clocks window opens at the first draw and reports after 300 more presents: 300
    // vblanks at 60 a second take about 5 s (the hitch made one vblank late: 59.99/s).
    size_t at = log.find("clocks: 5.0");
    ASSERT_NE(at, std::string::npos) << log;
    std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(line.find("; present=59.9"), std::string::npos) << line;
    EXPECT_NE(line.find("; game-update=0.00/s; dt=0.00ms; race-new=0.00/s; race-samples=0; "
                        "repeated=0"),
              std::string::npos)
        << line;
    // Dump vblanks hand the renderer the screenshot name of that vblank.
    EXPECT_EQ(shot_names, prefix + "_gl_00100.bmp;" + prefix + "_gl_00200.bmp;" + prefix +
                              "_gl_00300.bmp;");
}

// SK_SHOT: with OpenGL drawing the frames only the renderer's picture is written (the VRAM
// holds no drawn picture then; one log line says so); with the software rasteriser drawing
// the picture of the display and of the whole VRAM are written.
TEST_F(PacingClock, ScreenshotsWithOpenGLWriteOnlyTheRenderersPicture) {
    setenv("SK_SHOTEVERY", "10", 1);
    pacing_forget_environment();
    temp_dir shots;
    const std::string prefix = shots.file("shot");
    shot_prefix = prefix.c_str();
    cfg.render_fps = 0;
    use_gl = 1;
    const int swraster = gpu_swraster;
    gpu_swraster = 0;
    shell_renderer.present = timed_present;
    shell_renderer.take_times = fake_times;
    shot_names.clear();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 20; i++) vblank(1.0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(shots.names(), std::vector<std::string>{});
    EXPECT_EQ(shot_names, prefix + "_gl_00010.bmp;" + prefix + "_gl_00020.bmp;");
    EXPECT_EQ(log, "skarnel: SK_SHOT with OpenGL writes " + prefix +
                       "_gl_NNNNN.bmp; the VRAM pictures need SK_SOFT=1 or SK_SWRASTER=1\n");
    gpu_swraster = 1; // the software rasteriser draws as well: VRAM holds the picture
    for (int i = 0; i < 10; i++) vblank(1.0);
    EXPECT_EQ(shots.names(), (std::vector<std::string>{"shot_00030.bmp", "shot_vram_00030.bmp"}));
    use_gl = 0; // the software path
    for (int i = 0; i < 10; i++) vblank(1.0);
    EXPECT_EQ(shots.names().size(), 4u);
    gpu_swraster = swraster;
    shot_prefix = nullptr;
    unsetenv("SK_SHOTEVERY");
}

TEST_F(PacingClock, ClockWindowCountsTheGamesUpdatesFromTheFrameHook) {
    cfg.render_fps = 0;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 302; i++) {
        if (i % 2 == 0) { // a race frame every second vblank, 33 ms each
            R[4] = 33;
            hook_FrameUpdate();
        }
        vblank(1.0);
    }
    std::string log = testing::internal::GetCapturedStderr();
    size_t at = log.find("clocks: 5.0");
    ASSERT_NE(at, std::string::npos) << log;
    std::string line = log.substr(at, log.find('\n', at) - at);
    size_t rate = line.find("; game-update=");
    ASSERT_NE(rate, std::string::npos) << line;
    EXPECT_NEAR(std::stod(line.substr(rate + 14)), 30.0, 0.05) << line; // 150 updates in 5 s
    EXPECT_NE(line.find("; dt=33.00ms;"), std::string::npos) << line;
}

// SK_GPUTRACE=N traces the GP0 words of vblank N only: on at that vblank, off from the next.
TEST_F(PacingClock, GpuTraceCoversOnlyTheNamedVblank) {
    setenv("SK_GPUTRACE", "3", 1);
    pacing_forget_environment();
    gpu_trace_on = 0;
    std::vector<int> on;
    for (int i = 1; i <= 6; i++) {
        vblank();
        on.push_back(gpu_trace_on);
    }
    unsetenv("SK_GPUTRACE");
    EXPECT_EQ(on, (std::vector<int>{0, 0, 1, 0, 0, 0}));
}

namespace {
int presents;
void count_present(SDL_Window*, const gpu_display*, const char*) { presents++; }
} // namespace

// A window that cannot be seen (hidden or unmapped; minimised is the same flag check) is not
// drawn: at every render rate the vblanks keep their pace, each waiting for its deadline, and
// nothing is presented; the settings page's hold draws nothing either. The first draw after
// the window is shown again presents at once.
TEST_F(PacingClock, AWindowThatCannotBeSeenDrawsNothingAndTheGameKeepsItsPace) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    unsetenv("SDL_VIDEODRIVER");
    SDL_Window* shown = SDL_CreateWindow("hidden", 0, 0, 320, 240, 0);
    ASSERT_NE(shown, nullptr) << SDL_GetError();
    for (int fps : {0, 60, 144}) {
        SCOPED_TRACE(fps);
        SetUp();
        use_gl = 1;
        win = shown;
        shell_renderer.present = count_present;
        cfg.render_fps = fps;
        SDL_ShowWindow(win);
        for (int i = 0; i < 10; i++) vblank(2.0);
        presents = 0;
        const uint64_t drawn = render_count;
        SDL_HideWindow(win);
        const uint64_t start = fake_now;
        const int first = frames;
        until_sleeps = 0;
        for (int i = 0; i < 600; i++) vblank(2.0);
        EXPECT_EQ(presents, 0) << "presented while the window cannot be seen";
        EXPECT_EQ(render_count, drawn);
        EXPECT_EQ(frames - first, 600);
        EXPECT_GE(until_sleeps, 600) << "a vblank that did not wait for its deadline";
        EXPECT_NEAR((double)(fake_now - start), 10.0 * (double)fake_f, (double)ms(17)) << "not at 60 vblanks a second";
        // The settings page open while hidden: held, nothing drawn.
        settings_open_until_ms = (int)(fake_now / (fake_f / 1000)) + 500;
        shell_front.settings_is_open = page_open;
        vblank(2.0);
        shell_front.settings_is_open = [] { return 0; };
        EXPECT_EQ(presents, 0);
        SDL_ShowWindow(win);
        vblank(2.0);
        vblank(2.0);
        EXPECT_GE(presents, 1) << "not drawn again once shown";
    }
    win = nullptr;
    use_gl = 0;
    SDL_DestroyWindow(shown);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The game thread's CPU time in a window at 60 Hz, and how even its frames are: the
// product's vblank (host_present, host_frame_wait) with one draw per vblank (render rate 0)
// in a window on its own Xvfb whose events it polls (the picture itself is not drawn: on the
// OpenGL path that is the GPU's work), the guest's work between vblanks a busy 1 ms. Two
// waits for the deadline: the product's, one absolute sleep to it followed by one look at the
// events, and for comparison the millisecond rule (sleeps of the whole milliseconds left
// minus one, then zero-length sleeps, each followed by a clock read and an event poll).
//
// Counters: cpu_percent (the thread's CPU time / wall time, % of a core), frame_ms (the mean
// time between two vblanks' ends), frame_sd_ms (their standard deviation) and frame_worst_ms.
// Without Xvfb the benchmark reports the error and measures nothing.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bench/bench_once.h"
#include "runtime/gfx/gpu.h"
#include "runtime/platform/clock.h"
#include "runtime/shell/local_input.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/shell.h"
#include "tests/support/xvfb.h"

namespace {
constexpr double GUEST_WORK_MS = 1.0;

xvfb_server server;
const char* video_error = nullptr;
bool video_started = false;

bool start_window(void) {
    if (video_started) return video_error == nullptr;
    video_started = true;
    if (server.start("1280x1024x24") < 0) {
        video_error = "Xvfb could not be started";
        return false;
    }
    const std::string name = ":" + std::to_string(server.display);
    ::setenv("DISPLAY", name.c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        video_error = "no SDL video";
        return false;
    }
    // The window takes events; its picture is not drawn (ren stays null), as the draw of
    // the OpenGL path is the GPU's work, not the game thread's.
    win = SDL_CreateWindow("bench", 0, 0, 960, 720, 0);
    if (!win) {
        video_error = "no window";
        return false;
    }
    return true;
}

uint64_t thread_cpu_ns(void) {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

void busy(double ms) {
    const uint64_t end = platform_counter() + (uint64_t)(ms * 1e6);
    while (platform_counter() < end) {
    }
}

// The millisecond rule: whole milliseconds less one, then zero-length sleeps to the
// deadline, each followed by an event poll.
void millisecond_rule(uint64_t deadline) {
    for (;;) {
        const uint64_t now = platform_counter();
        if (now >= deadline) return;
        const uint64_t d = (deadline - now) / 1000000u;
        platform_sleep_ms(d > 1 ? (uint32_t)(d - 1) : d == 1 ? 1 : 0);
        poll_events();
    }
}

void window_at_60_hz(benchmark::State& state, void (*wait)(uint64_t)) {
    if (!start_window()) {
        state.SkipWithError(video_error);
        return;
    }
    shell_set_defaults();
    pacing_time_set_defaults();
    if (wait) pacing_time.sleep_until = wait;
    headless = 0;
    use_gl = 0;
    max_frames = 0;
    core_loading = 0;
    cfg = cfg_t{};
    cfg.render_fps = 0;
    gpu_reset();
    pacing_forget();
    const int vblanks = bench_size(600, 3);
    std::vector<double> frame_ms;
    frame_ms.reserve((size_t)vblanks);
    double cpu_percent = 0;
    for (auto _ : state) {
        for (int i = 0; i < 10; i++) { // the clocks start
            host_present();
            host_frame_wait();
        }
        frame_ms.clear();
        const uint64_t wall0 = platform_counter(), cpu0 = thread_cpu_ns();
        uint64_t last = wall0;
        for (int i = 0; i < vblanks; i++) {
            busy(GUEST_WORK_MS);
            host_present();
            host_frame_wait();
            const uint64_t now = platform_counter();
            frame_ms.push_back((double)(now - last) / 1e6);
            last = now;
        }
        const uint64_t wall = platform_counter() - wall0, cpu = thread_cpu_ns() - cpu0;
        cpu_percent = wall ? 100.0 * (double)cpu / (double)wall : 0.0;
    }
    double mean = 0, worst = 0, sd = 0;
    for (double v : frame_ms) {
        mean += v;
        worst = v > worst ? v : worst;
    }
    mean /= frame_ms.empty() ? 1 : (double)frame_ms.size();
    for (double v : frame_ms) sd += (v - mean) * (v - mean);
    sd = frame_ms.size() > 1 ? std::sqrt(sd / (double)(frame_ms.size() - 1)) : 0;
    state.counters["cpu_percent"] = cpu_percent;
    state.counters["frame_ms"] = mean;
    state.counters["frame_sd_ms"] = sd;
    state.counters["frame_worst_ms"] = worst;
    pacing_time_set_defaults();
}

void BM_WindowAt60Hz_AbsoluteSleep(benchmark::State& state) { window_at_60_hz(state, nullptr); }
void BM_WindowAt60Hz_MillisecondRule(benchmark::State& state) { window_at_60_hz(state, millisecond_rule); }
} // namespace

BENCHMARK(BM_WindowAt60Hz_AbsoluteSleep)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowAt60Hz_MillisecondRule)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

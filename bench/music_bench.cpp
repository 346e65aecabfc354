// Starting a long track (a 90-second stereo MP3, of which the loudness pre-scan decodes the
// first 60 seconds) while the game runs: each step is one vertical blank of the sound
// output (735 samples mixed with the music), and the track is asked for at the first step,
// as the game's CD music routine does.
//
// BM_LongTrackStartsBesideTheGame: the pre-scan runs on its worker. "longest_step_ms" is
// the longest vertical blank of the start (the play command included), "prescan_ms" the
// time until the figure was in, "silent_steps" the vertical blanks the song waited for it.
// BM_PreScanOnTheGameThread: the same decode made inside the play command, as a
// single-threaded player would: the step that starts the track takes it all.
// BM_MusicSecond: one second of output with the music playing (decoding included).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/bench_once.h"
#include "runtime/audio/music.h"
#include "runtime/audio/songs.h"
#include "runtime/audio/spu.h"
#include "runtime/core/cpu.h"
#include "tests/support/fixtures/mp3.h"
#include "tests/support/tempdir.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct long_track {
    temp_dir dir;
    long_track() {
        std::filesystem::create_directories(dir.path + "/music");
        wav_spec s;
        s.rate = 44100;
        s.channels = 2;
        uint32_t frames = 44100u * 90;
        s.samples.resize((size_t)frames * 2);
        uint32_t x = 1;
        for (uint32_t i = 0; i < frames; i++) {
            x = x * 1664525u + 1013904223u;
            int16_t v = (int16_t)(8000.0 * std::sin(i * 0.0628) + (int32_t)(x >> 20) - 2048);
            s.samples[2 * i] = v;
            s.samples[2 * i + 1] = (int16_t)-v;
        }
        if (!mp3_write(dir.path + "/music/02 - long.mp3", s)) std::fprintf(stderr, "bench: no MP3 fixture\n");
    }
};

long_track& fixture() {
    static long_track t;
    return t;
}

void fresh_player() {
    std::snprintf(spu_base_dir, sizeof spu_base_dir, "%s/", fixture().dir.path.c_str());
    unsetenv("SK_MUSICNORM");
    psx_core_reset();
    spu_hooks_set_defaults();
    music_forget();
    music_install();
    spu_core_restart();
}

double ms_since(clock_type::time_point t) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

double vblank(void) {
    auto t = clock_type::now();
    psx_cycles += PSX_VBLANK_CYCLES;
    spu_frame();
    return ms_since(t);
}

void BM_LongTrackStartsBesideTheGame(benchmark::State& state) {
    fixture();
    double longest = 0, prescan = 0, silent = 0;
    for (auto _ : state) {
        fresh_player();
        auto start = clock_type::now();
        auto t = clock_type::now();
        spu_cd_play(2);
        psx_cycles += PSX_VBLANK_CYCLES;
        spu_frame();
        double first = ms_since(t);
        double worst = first;
        int waited = 0;
        while (music_level_pending()) {
            double d = vblank();
            if (d > worst) worst = d;
            if (music_level_pending()) waited++;
            // The game sleeps out the rest of its frame.
            std::this_thread::sleep_for(std::chrono::microseconds(16667 - (int)(d * 1000) > 0 ? 16667 - (int)(d * 1000) : 0));
        }
        prescan = ms_since(start);
        for (int i = 0; i < 60; i++) {
            double d = vblank();
            if (d > worst) worst = d;
        }
        longest = worst > longest ? worst : longest;
        silent = waited;
    }
    state.counters["longest_step_ms"] = longest;
    state.counters["prescan_ms"] = prescan;
    state.counters["silent_steps"] = silent;
}
BENCHMARK(BM_LongTrackStartsBesideTheGame)->Iterations(bench_size(3, 1))->Unit(benchmark::kMillisecond);

void BM_PreScanOnTheGameThread(benchmark::State& state) {
    fixture();
    double longest = 0;
    for (auto _ : state) {
        fresh_player();
        auto t = clock_type::now();
        spu_cd_play(2);
        music_level_wait(); // the decode inside the play command
        psx_cycles += PSX_VBLANK_CYCLES;
        spu_frame();
        double d = ms_since(t);
        longest = d > longest ? d : longest;
    }
    state.counters["longest_step_ms"] = longest;
}
BENCHMARK(BM_PreScanOnTheGameThread)->Iterations(bench_size(3, 1))->Unit(benchmark::kMillisecond);

void BM_MusicSecond(benchmark::State& state) {
    fixture();
    fresh_player();
    spu_cd_play(2);
    music_level_wait();
    for (auto _ : state)
        for (int i = 0; i < 60; i++) vblank();
    state.counters["x_realtime"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MusicSecond)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

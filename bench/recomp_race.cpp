// The translated race of the whole game on the test-made disc: player 1 against five computer
// cars, the program itself run headless without rendering (no window, no pictures) on one
// processor. Each iteration runs the program twice from reset with the same pads: to just
// after the race has loaded, and 30 emulated seconds (1800 vblanks, 1200 race ticks of 25 ms)
// further; the difference is the race alone. The figures: emulated seconds per wall second of
// the race, and the processor time per race tick and per 16.7 ms frame.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <string>

#include "generated/test_paths.h"
#include "tests/support/fixtures/boot_exe.h"
#include "tests/support/tempdir.h"

namespace {

constexpr int RACE_LOADED_AT = 620;   // vblank: the race has loaded and runs (the race state comes at 500)
constexpr int RACE_VBLANKS = 1800;    // 30 emulated seconds
constexpr double RACE_TICKS = 1200.0; // 25 ms each
// The whole game's stage 2: start on the prompt and on the main menu (the exhibition race),
// the accelerator held from the countdown until player 1 has finished.
std::string pads(void) {
    std::string p = "240:start,500:start";
    for (int f = 560; f < 1800; f += 6) p += "," + std::to_string(f) + ":l3";
    return p;
}

struct run_cost {
    double wall, cpu; // seconds
};

double children_cpu(void) {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return (double)u.ru_utime.tv_sec + (double)u.ru_stime.tv_sec + 1e-6 * ((double)u.ru_utime.tv_usec + (double)u.ru_stime.tv_usec);
}

run_cost run(const temp_dir& t, int frames) {
    const std::string cmd = "cd '" + t.path + "' && SK_HEADLESS=1 SK_PROFILES=0 SK_SESSION_LOG='" + t.file("log") +
                            "' SK_MEMCARD='" + t.file("card.mcd") + "' SK_FRAMES=" + std::to_string(frames) +
                            " SK_PADSCRIPT=" + pads() + " taskset -c 3 '" + skarnel_program_path() +
                            "' disc/ZNQPSX.EXE disc/ZNQPSX.BIG > /dev/null 2>&1";
    const double cpu = children_cpu();
    const auto begin = std::chrono::steady_clock::now();
    const int rc = run_command(cmd);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    return {rc == 0 ? wall : -1.0, children_cpu() - cpu};
}

void BM_RaceOfSixCarsOnOneCore(benchmark::State& state) {
    temp_dir t;
    if (run_command(std::string("'" SK_BINARY_DIR "/test_disc' '" SK_SOURCE_DIR "' '") + t.file("disc") + "'") != 0) {
        state.SkipWithError("the test-made disc was not made");
        return;
    }
    double wall = 0, cpu = 0;
    int n = 0;
    for (auto _ : state) {
        const run_cost loaded = run(t, RACE_LOADED_AT);
        const run_cost raced = run(t, RACE_LOADED_AT + RACE_VBLANKS);
        if (loaded.wall < 0 || raced.wall < 0) {
            state.SkipWithError("the program did not end normally");
            return;
        }
        state.SetIterationTime(raced.wall - loaded.wall);
        wall += raced.wall - loaded.wall;
        cpu += raced.cpu - loaded.cpu;
        n++;
    }
    const double emulated = RACE_VBLANKS / 60.0;
    state.counters["emulated_s_per_wall_s"] = emulated * n / wall;
    state.counters["cpu_us_per_race_tick"] = 1e6 * cpu / (n * RACE_TICKS);
    state.counters["cpu_ms_per_frame"] = 1e3 * cpu / (n * (double)RACE_VBLANKS);
}
BENCHMARK(BM_RaceOfSixCarsOnOneCore)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();

// The translated race of the whole game on the test-made disc: player 1 against five computer
// cars, the program itself run headless without rendering (no window, no pictures) on one
// processor. Each iteration runs the program twice from reset with the same pads: to just
// after the race has loaded, and 30 emulated seconds (1800 vblanks, 1200 race ticks of 25 ms)
// further; the difference is the race alone. The figures: emulated seconds per wall second of
// the race and wall milliseconds per emulated second, the processor time per race tick and per
// 16.7 ms frame, and that time split into the GPU command processing, the sound processor and
// the game code (the rest: translated code, memory map, GTE, events); and the guest
// instructions run per race tick (the clock's half cycles that translated code charged, less
// the waits charged at once and the devices' costs), by which a count of host instructions per
// race tick (callgrind) gives host instructions per guest instruction.
//
// Two raster modes: /1 rasterises every primitive in software (SK_SWRASTER=1), as a headless
// run with screenshots or SK_SOFT does; /0 leaves drawing nobody reads unrasterised, with the
// busy time estimated, as a player's window does while the OpenGL renderer draws (and as a
// plain headless run does).
//
// Where valgrind is on the PATH (and not in the one-run mode), one more pair of runs under
// callgrind counts the host instructions exactly: the race's count a tick, and that over the
// guest instructions a tick, the figure the speed work is measured by (host instructions per
// guest instruction). Those runs take a minute or two; their figures do not vary.
//
// The split comes from a second pair of runs with the bus's section times on
// (SK_SECTION_TIMES): the plain runs give the totals, the timed ones the split, the game code
// being the timed runs' processor time less the two sections. The timing costs two clock
// reads per timed call (the calls per race tick are reported too).
//
// The program runs on the one processor the benchmark is pinned to (taskset -c N
// bench_recomp_race), else on processor 3 (or the last one there is).
#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_once.h"
#include "generated/test_paths.h"
#include "tests/support/fixtures/boot_exe.h"
#include "tests/support/tempdir.h"

namespace {

// (In the one-run mode a second of the start-up and one more: the program and its timing run.)
const int RACE_LOADED_AT = bench_size(620, 60); // vblank: the race has loaded and runs (the race state comes at 500)
const int RACE_VBLANKS = bench_size(1800, 60);  // 30 emulated seconds
const double RACE_TICKS = RACE_VBLANKS * 2.0 / 3.0; // 25 ms each
// The whole game's stage 2: start on the prompt and on the main menu (the exhibition race),
// the accelerator held from the countdown until player 1 has finished.
std::string pads(void) {
    std::string p = "240:start,500:start";
    for (int f = 560; f < 1800; f += 6) p += "," + std::to_string(f) + ":l3";
    return p;
}

// The processor of a benchmark pinned to exactly one, else 3, or the last one it may use
// where there is no processor 3 for it (a machine of two).
int program_cpu(void) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    int last = 0;
    for (int c = 0; c < CPU_SETSIZE; c++)
        if (CPU_ISSET(c, &set)) last = c;
    if (CPU_COUNT(&set) == 1) return last;
    return CPU_ISSET(3, &set) ? 3 : last;
}

struct run_cost {
    double wall, cpu;    // seconds
    double gpu, spu;     // seconds in the sections, when timed
    double gpu_calls, spu_calls;
    double guest; // guest instructions run, when timed
};

double children_cpu(void) {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return (double)u.ru_utime.tv_sec + (double)u.ru_stime.tv_sec + 1e-6 * ((double)u.ru_utime.tv_usec + (double)u.ru_stime.tv_usec);
}

// The command of one run to the given vblank, the program started by `runner` (empty, or a
// tool and its options).
std::string race_command(const temp_dir& t, int frames, bool raster, const std::string& settings, const std::string& runner) {
    return "cd '" + t.path + "' && SK_HEADLESS=1 SK_PROFILES=0 SK_SESSION_LOG='" + t.file("log") + "' SK_MEMCARD='" +
           t.file("card.mcd") + "' SK_FRAMES=" + std::to_string(frames) + (raster ? " SK_SWRASTER=1" : "") + settings +
           " SK_PADSCRIPT=" + pads() + " taskset -c " + std::to_string(program_cpu()) + " " + runner + "'" +
           skarnel_program_path() + "' disc/ZNQPSX.EXE disc/ZNQPSX.BIG > /dev/null 2>&1";
}

// One run to the given vblank; with timed, the section times are read back from their file.
run_cost run(const temp_dir& t, int frames, bool timed, bool raster) {
    const std::string times = t.file("sections");
    std::remove(times.c_str());
    const std::string cmd = race_command(t, frames, raster, timed ? " SK_SECTION_TIMES='" + times + "'" : std::string(), "");
    const double cpu = children_cpu();
    const auto begin = std::chrono::steady_clock::now();
    const int rc = run_command(cmd);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    run_cost c{rc == 0 ? wall : -1.0, children_cpu() - cpu, 0, 0, 0, 0, 0};
    if (timed && c.wall >= 0) {
        unsigned long long gpu_ns = 0, gpu_calls = 0, spu_ns = 0, spu_calls = 0, guest = 0;
        if (std::sscanf(read_file(times).c_str(), "gpu %llu %llu\nspu %llu %llu\nguest %llu\n", &gpu_ns, &gpu_calls,
                        &spu_ns, &spu_calls, &guest) != 5)
            c.wall = -1.0;
        c.guest = (double)guest;
        c.gpu = 1e-9 * (double)gpu_ns;
        c.spu = 1e-9 * (double)spu_ns;
        c.gpu_calls = (double)gpu_calls;
        c.spu_calls = (double)spu_calls;
    }
    return c;
}

// The host instructions of one run to the given vblank under callgrind (its count of every
// instruction the program ran), or -1 when it did not end normally or left no count.
double host_instructions(const temp_dir& t, int frames, bool raster) {
    const std::string out = t.file("callgrind.out");
    std::remove(out.c_str());
    if (run_command(race_command(t, frames, raster, "", "valgrind --tool=callgrind --callgrind-out-file='" + out + "' ")) != 0)
        return -1;
    const std::string text = read_file(out);
    for (const char* key : {"\nsummary: ", "\ntotals: "}) {
        const size_t at = text.find(key);
        if (at != std::string::npos) return std::strtod(text.c_str() + at + std::strlen(key), nullptr);
    }
    return -1;
}

bool callgrind_present(void) { return !bench_once() && run_command("command -v valgrind > /dev/null 2>&1") == 0; }

void BM_RaceOfSixCarsOnOneCore(benchmark::State& state) {
    const bool raster = state.range(0) != 0;
    temp_dir t;
    if (run_command(std::string("'" SK_BINARY_DIR "/test_disc' '" SK_SOURCE_DIR "' '") + t.file("disc") + "'") != 0) {
        state.SkipWithError("the test-made disc was not made");
        return;
    }
    double wall = 0, cpu = 0, timed_cpu = 0, gpu = 0, spu = 0, gpu_calls = 0, spu_calls = 0, guest = 0;
    int n = 0;
    for (auto _ : state) {
        const run_cost loaded = run(t, RACE_LOADED_AT, false, raster);
        const run_cost raced = run(t, RACE_LOADED_AT + RACE_VBLANKS, false, raster);
        state.PauseTiming();
        const run_cost loaded_timed = run(t, RACE_LOADED_AT, true, raster);
        const run_cost raced_timed = run(t, RACE_LOADED_AT + RACE_VBLANKS, true, raster);
        state.ResumeTiming();
        if (loaded.wall < 0 || raced.wall < 0 || loaded_timed.wall < 0 || raced_timed.wall < 0) {
            state.SkipWithError("the program did not end normally");
            return;
        }
        state.SetIterationTime(raced.wall - loaded.wall);
        wall += raced.wall - loaded.wall;
        cpu += raced.cpu - loaded.cpu;
        timed_cpu += raced_timed.cpu - loaded_timed.cpu;
        gpu += raced_timed.gpu - loaded_timed.gpu;
        spu += raced_timed.spu - loaded_timed.spu;
        gpu_calls += raced_timed.gpu_calls - loaded_timed.gpu_calls;
        spu_calls += raced_timed.spu_calls - loaded_timed.spu_calls;
        guest += raced_timed.guest - loaded_timed.guest;
        n++;
    }
    const double emulated = RACE_VBLANKS / 60.0;
    const double per_tick = 1e6 / (n * RACE_TICKS); // microseconds per race tick, of seconds in all
    state.counters["emulated_s_per_wall_s"] = emulated * n / wall;
    state.counters["wall_ms_per_emulated_s"] = 1e3 * wall / (emulated * n);
    state.counters["cpu_us_per_race_tick"] = cpu * per_tick;
    state.counters["cpu_ms_per_frame"] = 1e3 * cpu / (n * (double)RACE_VBLANKS);
    state.counters["gpu_us_per_race_tick"] = gpu * per_tick;
    state.counters["spu_us_per_race_tick"] = spu * per_tick;
    state.counters["game_us_per_race_tick"] = (timed_cpu - gpu - spu) * per_tick;
    state.counters["gpu_calls_per_race_tick"] = gpu_calls / (n * RACE_TICKS);
    state.counters["spu_calls_per_race_tick"] = spu_calls / (n * RACE_TICKS);
    state.counters["guest_instructions_per_race_tick"] = guest / (n * RACE_TICKS);
    if (callgrind_present() && guest > 0) {
        const double loaded = host_instructions(t, RACE_LOADED_AT, raster);
        const double raced = host_instructions(t, RACE_LOADED_AT + RACE_VBLANKS, raster);
        if (loaded < 0 || raced < 0) {
            state.SkipWithError("the program did not end normally under callgrind");
            return;
        }
        const double host_per_tick = (raced - loaded) / RACE_TICKS;
        state.counters["host_instructions_per_race_tick"] = host_per_tick;
        state.counters["host_per_guest_instruction"] = host_per_tick / (guest / (n * RACE_TICKS));
    }
}
BENCHMARK(BM_RaceOfSixCarsOnOneCore)
    ->ArgName("software_raster")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_size(3, 1));

} // namespace

BENCHMARK_MAIN();

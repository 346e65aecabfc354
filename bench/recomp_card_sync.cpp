// The memory-card library's synchronisation call in wait mode across 60 vertical blanks of
// guest time (one second; some 282,000 passes of two cycles each a blank), on the real
// clock, kernel, interrupt manager and vertical-blank stepper, against real time. The
// command is a step that finishes at its 60th run. "guest_s/s" is guest seconds per real
// second: how many times faster than the console the wait runs.
#include <benchmark/benchmark.h>

#include "runtime/core/cpu.h"
#include "tests/support/guest_data.h"
#include "tests/support/guest_library.h"
#include "tests/support/sandbox.h"

namespace {

constexpr uint32_t MANAGER_START = 0x8009FD28u;
constexpr uint32_t LINE_INSTALLER = 0x800A00ECu;
constexpr uint32_t MANAGER_START_ROUTINE = 0x8009FE44u;
constexpr uint32_t OP_TABLE = 0x80108000u;
constexpr uint32_t COUNTER1_TARGET = 0x1F801118u;
constexpr uint32_t INITIALISE = 0x800A84A8u;
constexpr uint32_t START = 0x800A84D4u;
constexpr uint32_t PUSH = 0x800B20C4u;
constexpr uint32_t SYNC = 0x800A9184u;
constexpr uint32_t T_SIXTY_BLANK_STEP = 0x807F0200u;
constexpr uint32_t BLANKS = 60;

uint32_t runs;
void T_sixty_blank_step(void) { T_ENTRY(807f0200);
    R[2] = ++runs >= BLANKS ? 1 : 0;
}

void set_up(void) {
    guest_runtime_reset();
    plant_console_output();
    plant_irq_manager(OP_TABLE, LINE_INSTALLER, MANAGER_START_ROUTINE, COUNTER1_TARGET);
    guest_data_plant_values("card_step_top", {0xFFFFFFFFu});
    sandbox_call(MANAGER_START);
    functable_add(T_SIXTY_BLANK_STEP, T_sixty_blank_step);
    R[4] = 0;
    sandbox_call(INITIALISE);
    sandbox_call(START);
}

void BM_SynchronisationWaitSixtyBlanks(benchmark::State& state) {
    set_up();
    uint32_t command = guest_data_addr("card_command");
    uint64_t cycles = 0;
    for (auto _ : state) {
        runs = 0;
        SW(command, 1);
        R[4] = T_SIXTY_BLANK_STEP;
        sandbox_call(PUSH);
        uint64_t t0 = psx_cycles;
        R[4] = 0;
        R[5] = 0;
        R[6] = 0;
        sandbox_call(SYNC);
        cycles += psx_cycles - t0;
        if (runs != BLANKS) state.SkipWithError("the command did not take 60 blanks");
    }
    double guest_seconds = (double)cycles / (double)PSX_CYCLES_PER_SECOND;
    state.counters["guest_s/s"] = benchmark::Counter(guest_seconds, benchmark::Counter::kIsRate);
    state.counters["passes/blank"] =
        benchmark::Counter((double)cycles / 2.0 / (double)BLANKS / (double)state.iterations());
}
BENCHMARK(BM_SynchronisationWaitSixtyBlanks)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// An online frame's worst case of the race tick: 18 calls of the online stepper's native tick
// (two new ticks and sixteen re-simulated after a rollback) in a six-car race of six human
// players, every module of the other subsystems a double that returns at once; the race phase's
// step runs in each tick, as online. The figure is the time of the 18 calls, against the
// 16.7 ms of a frame.
#include <benchmark/benchmark.h>

#include "recomp/game/race/race_tick.h"
#include "runtime/core/race_hooks.h"
#include "runtime/guest/guest.h"
#include "tests/support/sandbox.h"

extern int multiplayer_race_mode;

namespace {

constexpr uint32_t ACTORS = 0x80128FCCu, ACTOR_SIZE = 2352;
constexpr uint32_t HUMANS = 0x800D0DDCu, PHASE = 0x800D0DE9u, VIEW_ACTOR = 0x800D25F2u, CLOCK = 0x800D0E34u;
constexpr uint32_t INPUT_TABLE = 0x8012FCDCu;
constexpr uint32_t T_VALUE = 0x807F0000u;
constexpr uint32_t TICKS_PER_FRAME = 18;

void T_value(void) { R[2] = 128; }
void returns_at_once(void) {}
void actor_address(void) { R[2] = ACTORS + ACTOR_SIZE * (R[4] & 0xFFu); }

void set_up(void) {
    sandbox_reset();
    race_hooks_set_defaults();
    multiplayer_race_mode = 1;
    functable_add(T_VALUE, T_value);
    SW(INPUT_TABLE + 8, T_VALUE);
    functable_override(0x8004613Cu, actor_address);
    for (uint32_t a : {0x80045FF4u, 0x8004064Cu, 0x8004DE6Cu, 0x8006B754u, 0x8007C894u, 0x800369E4u, 0x80068130u,
                       0x8003A664u, 0x8006545Cu})
        functable_override(a, returns_at_once);
    SW(HUMANS, 6);
    SB(PHASE, 1);
    for (uint32_t i = 0; i < 6; i++) {
        SB(VIEW_ACTOR + i, i);
        SW(ACTORS + ACTOR_SIZE * i + 4, 1);
        SW(ACTORS + ACTOR_SIZE * i + 1600, 4096);
        SW(ACTORS + ACTOR_SIZE * i + 316, 0x600000);
    }
}

void BM_OnlineFrameOfEighteenTicks(benchmark::State& state) {
    set_up();
    uint32_t clock = LW(CLOCK);
    for (auto _ : state) {
        // Each frame starts from the same race clock: run on, the clock would reach the race's
        // 30-minute limit, and the phase step would end the race into modules the bench has not.
        SW(CLOCK, clock);
        for (uint32_t t = 0; t < TICKS_PER_FRAME; t++) mp_race_sim_one_tick();
    }
    if (LW(CLOCK) == clock) state.SkipWithError("no tick ran");
    multiplayer_race_mode = 0;
    state.counters["ticks"] = TICKS_PER_FRAME;
}
BENCHMARK(BM_OnlineFrameOfEighteenTicks)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

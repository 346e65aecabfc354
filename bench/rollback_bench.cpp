// Rollbacks: the restore of the first wrong tick's snapshot (the RAM pages written since,
// the scratchpad, the custom track's blocks and the GTE registers), then the ticks up to the
// present re-simulated, each saving its fresh snapshot (the pages written since that slot's
// last save). Goals: 8 ticks within 1 ms, 16 (the deepest the hold at 16 unconfirmed ticks
// allows) within 2 ms.
//   BM_RollbackOf16Ticks: an empty tick (the engine alone).
//   BM_RollbackWithRaceWrites/N: a tick that writes as a race tick does, drawing included:
//     15 pages a tick, 10 of them every tick (stack, globals, ordering table, packets) and 5
//     of a wider set of 40 in turn.
// Also one snapshot after a race tick's writes. The same rollbacks with the game's own race
// ticks: bench/recomp_rollback_race.cpp.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/rollback_session.h"
#include "runtime/guest/guest.h"
#include "runtime/net/netplay_rollback.h"

namespace {
constexpr uint32_t DEPTH = 16;
constexpr uint32_t FIXED_PAGES = 10, TURN_PAGES = 5, WIDE_SET = 40;

void empty_tick(void) {}

// Writes every 64th word of each page it touches, with guest stores.
uint32_t turn;
void write_page(uint32_t page, uint32_t v) {
    for (uint32_t w = 0; w < 4096; w += 256) SW(0x80000000u + page * 4096 + w, v + w);
}
void race_tick(void) {
    for (uint32_t i = 0; i < FIXED_PAGES; i++) write_page(0x1F0 + i, turn);
    for (uint32_t i = 0; i < TURN_PAGES; i++) write_page(0x100 + (turn * TURN_PAGES + i) % WIDE_SET, turn);
    turn++;
}

void BM_RollbackOf16Ticks(benchmark::State& state) { rollback_of(state, DEPTH, empty_tick); }
BENCHMARK(BM_RollbackOf16Ticks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RollbackWithRaceWrites(benchmark::State& state) {
    rollback_of(state, (uint32_t)state.range(0), race_tick);
}
BENCHMARK(BM_RollbackWithRaceWrites)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OneSnapshot(benchmark::State& state) {
    race_session(0, race_tick);
    uint32_t k = NETPLAY_SNAPSHOTS;
    for (auto _ : state) {
        race_tick();
        rollback_save_snapshot(k++);
    }
    netplay_close();
    netplay_set_defaults();
}
BENCHMARK(BM_OneSnapshot)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();

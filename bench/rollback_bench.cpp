// Rollbacks: the restore of the first wrong tick's snapshot (the RAM pages written since,
// the scratchpad, the custom track's blocks and the GTE registers), then the ticks up to the
// present re-simulated, each saving its fresh snapshot (the pages written since that slot's
// last save). Goals: 8 ticks within 1 ms, 16 (the deepest the hold at 16 unconfirmed ticks
// allows) within 2 ms.
//   BM_RollbackOf16Ticks: an empty tick (the engine alone).
//   BM_RollbackWithRaceWrites/N: a tick that writes as a race tick does, drawing included:
//     15 pages a tick, 10 of them every tick (stack, globals, ordering table, packets) and 5
//     of a wider set of 40 in turn.
// Also one snapshot after a race tick's writes.
#include <benchmark/benchmark.h>

#include <cstring>

#include "runtime/guest/guest.h"
#include "runtime/net/netplay_state.h"
#include "runtime/shell/online_layer.h"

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

// A race session `depth` ticks in, with every peer word of those ticks predicted.
void race_session(uint32_t depth, void (*tick)(void)) {
    netplay_reset_session();
    online_layer_register_blocks();
    allocate_rollback_buffers();
    net.connected = 1;
    // Every slot saved once (the first saves copy the whole RAM), then `depth` ticks.
    for (uint32_t k = 0; k < NETPLAY_SNAPSHOTS; k++) {
        rollback_save_snapshot(k);
        tick();
    }
    for (uint32_t k = NETPLAY_SNAPSHOTS; k < NETPLAY_SNAPSHOTS + depth; k++) {
        rollback_save_snapshot(k);
        tick();
    }
    net.tick = NETPLAY_SNAPSHOTS + depth;
    net.confirmed_tick = NETPLAY_SNAPSHOTS - 1;
    net.confirmed_valid = 1;
}

// Between two rollbacks the race goes on for twenty ticks (not timed), so every slot was last
// saved twenty ticks before it is saved again, as in a race; then the peer's words of the
// `depth` unconfirmed ticks arrive, and differ from the predictions.
void rollback_of(benchmark::State& state, uint32_t depth, void (*tick)(void)) {
    race_session(depth, tick);
    uint16_t word = 1;
    for (auto _ : state) {
        state.PauseTiming();
        for (uint32_t i = 0; i < NETPLAY_SNAPSHOTS; i++) {
            rollback_save_snapshot(net.tick);
            tick();
            net.tick++;
        }
        net.confirmed_tick = net.tick - depth - 1;
        for (uint32_t k = net.tick - depth; k < net.tick; k++)
            net.remote_inputs[k % NETPLAY_RING] = remote_input_slot{k, word, 1, 1, (uint16_t)(word ^ 1)};
        word++;
        state.ResumeTiming();
        process_rollbacks(tick);
    }
    benchmark::DoNotOptimize(net.rollback_count);
    state.counters["depth"] = (double)net.max_rollback_depth;
    state.counters["slot_bytes"] = (double)(NETPLAY_GUEST_RAM + net.module_block_size + net.gte_block_size);
    netplay_close();
    netplay_set_defaults();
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

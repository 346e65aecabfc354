// A rollback of 16 ticks, the deepest the hold at 16 unconfirmed ticks allows: the restore of
// the first wrong tick's snapshot (2 MiB of RAM, the scratchpad, the custom track's blocks and
// the GTE registers), then 16 ticks re-simulated with an empty tick, each saving its fresh
// snapshot. Goal: within 6 ms, a third of the 16.7 ms frame. Also one snapshot alone.
#include <benchmark/benchmark.h>

#include <cstring>

#include "runtime/net/netplay_state.h"
#include "runtime/shell/online_layer.h"

namespace {
constexpr uint32_t DEPTH = 16;

void empty_tick(void) {}

// A race session 16 ticks in, with every peer word of those ticks predicted.
void race_session(void) {
    netplay_reset_session();
    online_layer_register_blocks();
    allocate_rollback_buffers();
    net.connected = 1;
    for (uint32_t k = 0; k < DEPTH; k++) rollback_save_snapshot(k);
    net.tick = DEPTH;
}

void BM_RollbackOf16Ticks(benchmark::State& state) {
    race_session();
    uint16_t word = 1;
    for (auto _ : state) {
        // The peer's words of ticks 0..15 arrive, and differ from the predictions.
        net.confirmed_valid = 0;
        for (uint32_t k = 0; k < DEPTH; k++)
            net.remote_inputs[k] = remote_input_slot{k, word, 1, 1, (uint16_t)(word ^ 1)};
        word++;
        process_rollbacks(empty_tick);
    }
    benchmark::DoNotOptimize(net.rollback_count);
    state.counters["depth"] = (double)net.max_rollback_depth;
    state.counters["slot_bytes"] = (double)(NETPLAY_GUEST_RAM + net.module_block_size + net.gte_block_size);
    netplay_close();
    netplay_set_defaults();
}
BENCHMARK(BM_RollbackOf16Ticks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OneSnapshot(benchmark::State& state) {
    race_session();
    uint32_t k = 0;
    for (auto _ : state) rollback_save_snapshot(k++);
    netplay_close();
    netplay_set_defaults();
}
BENCHMARK(BM_OneSnapshot)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();

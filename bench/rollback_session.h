// The rollback benchmarks' session: a race session some ticks in with every peer word
// predicted, and the timed rollback of the `depth` unconfirmed ticks when the peer's words
// arrive and differ, with the tick the benchmark gives (bench/rollback_bench.cpp's synthetic
// ones, bench/recomp_rollback_race.cpp's the game's own).
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>

#include "runtime/net/netplay_rollback.h"
#include "runtime/net/netplay_state.h"
#include "runtime/shell/online_layer.h"

// A race session `depth` ticks in, with every peer word of those ticks predicted.
inline void race_session(uint32_t depth, void (*tick)(void)) {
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
    net_rollback.tick = NETPLAY_SNAPSHOTS + depth;
    net_rollback.confirmed_tick = NETPLAY_SNAPSHOTS - 1;
    net_rollback.confirmed_valid = 1;
}

// Between two rollbacks the race goes on for twenty ticks (not timed), so every slot was last
// saved twenty ticks before it is saved again, as in a race; then the peer's words of the
// `depth` unconfirmed ticks arrive, and differ from the predictions.
inline void rollback_of(benchmark::State& state, uint32_t depth, void (*tick)(void)) {
    race_session(depth, tick);
    uint16_t word = 1;
    for (auto _ : state) {
        state.PauseTiming();
        for (uint32_t i = 0; i < NETPLAY_SNAPSHOTS; i++) {
            rollback_save_snapshot(net_rollback.tick);
            tick();
            net_rollback.tick++;
        }
        net_rollback.confirmed_tick = net_rollback.tick - depth - 1;
        for (uint32_t k = net_rollback.tick - depth; k < net_rollback.tick; k++)
            net_rollback.remote_inputs[k % NETPLAY_RING] = remote_input_slot{k, word, 1, 1, (uint16_t)(word ^ 1)};
        word++;
        state.ResumeTiming();
        process_rollbacks(tick);
    }
    benchmark::DoNotOptimize(net_rollback.rollback_count);
    state.counters["depth"] = (double)net_rollback.max_rollback_depth;
    state.counters["slot_bytes"] = (double)(NETPLAY_GUEST_RAM + net_rollback.module_block_size + net_rollback.gte_block_size);
    netplay_close();
    netplay_set_defaults();
}


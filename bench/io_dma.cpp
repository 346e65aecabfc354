// The register bus's hot paths: the GPU channel's linked-list walk over a frame-sized
// ordering table, and a guest poll of a busy channel.
#include <benchmark/benchmark.h>

#include "runtime/core/io.h"
#include "tests/support/sandbox.h"

namespace {

uint64_t gpu_words_seen;
void count_word(uint32_t, uint32_t) { gpu_words_seen++; }

// An ordering table of `entries` slots cleared by DMA, with `packets` packets of 7 data
// words hung into its slots in turn, as the game's drawing does.
void build_frame(uint32_t entries, uint32_t packets) {
    sandbox_reset();
    io_hooks_set_defaults();
    io_install();
    io_reset();
    io_hooks.gpu_gp0_source = count_word;
    const uint32_t ot = 0x100000u;
    SW(0x1F8010E0u, ot + 4 * (entries - 1));
    SW(0x1F8010E4u, entries);
    SW(0x1F8010E8u, 0x11000002u);
    uint32_t at = 0x120000u;
    for (uint32_t i = 0; i < packets; i++, at += 32) {
        uint32_t slot = ot + 4 * (entries - 1 - i % entries);
        uint32_t old = LW(slot);
        SW(at, (7u << 24) | (old & 0xFFFFFFu));
        for (uint32_t j = 1; j <= 7; j++) SW(at + 4 * j, 0x30000000u + j);
        SW(slot, (old & 0xFF000000u) | at);
    }
}

void BM_ListWalkFrame(benchmark::State& state) {
    const uint32_t entries = 4096, packets = (uint32_t)state.range(0);
    build_frame(entries, packets);
    uint64_t words = 0;
    for (auto _ : state) {
        gpu_words_seen = 0;
        SW(0x1F8010A0u, 0x100000u + 4 * (entries - 1));
        SW(0x1F8010A8u, 0x01000401u);
        psx_cycles += 1u << 24; // past its completion
        io_update();
        words += gpu_words_seen;
    }
    state.SetItemsProcessed((int64_t)words);
    state.counters["nodes"] = entries + packets;
}
BENCHMARK(BM_ListWalkFrame)->Arg(1000)->Arg(4000)->Arg(16000);

void BM_PollBusyChannel(benchmark::State& state) {
    sandbox_reset();
    io_hooks_set_defaults();
    io_install();
    io_reset();
    // A transfer that stays busy for the whole run.
    io_state.dma_busy[2] = 1;
    io_state.dma_end[2] = UINT64_MAX / 2;
    io_state.dma_chcr[2] = 0x01000001u;
    for (auto _ : state) benchmark::DoNotOptimize(LW(0x1F8010A8u));
    state.SetItemsProcessed((int64_t)state.iterations());
}
BENCHMARK(BM_PollBusyChannel);

} // namespace

BENCHMARK_MAIN();

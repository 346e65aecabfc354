// The register bus's hot paths: the GPU channel's linked-list walk over a frame-sized
// ordering table (word delivery alone, and into the command processor as a headless run
// without pictures has it), and a guest poll of a busy channel.
#include <benchmark/benchmark.h>

#include <cstring>

#include "runtime/core/io.h"
#include "runtime/gfx/gpu.h"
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

// A race-like frame into the real command processor with nobody reading the drawing (no
// renderer, no software raster): `packets` primitives hung into a 4096-entry table, of them
// 6 in 10 shaded textured quads, 3 flat textured quads and 1 sprite, each 8 to 40 pixels
// across on a 320 x 240 screen.
void build_unread_frame(uint32_t packets) {
    const uint32_t entries = 4096;
    build_frame(entries, 0);
    gpu_forget();
    gpu_skr_set_defaults();
    gpu_install();
    gpu_swraster = 0;
    gpu_skip_unread = 1;
    const uint32_t ot = 0x100000u;
    uint32_t at = 0x120000u, seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (uint32_t i = 0; i < packets; i++) {
        const uint32_t x = next(300), y = next(220), w = 8 + next(32), h = 8 + next(32);
        const uint32_t xy[4] = {x | y << 16, (x + w) | y << 16, x | (y + h) << 16, (x + w) | (y + h) << 16};
        uint32_t words[12];
        uint32_t n = 0;
        const uint32_t kind = i % 10;
        if (kind < 6) {
            for (uint32_t v = 0; v < 4; v++) {
                words[n++] = (v == 0 ? 0x3C000000u : 0) | 0x808080u;
                words[n++] = xy[v];
                words[n++] = (v == 0 ? 0x7FC00000u : v == 1 ? 0x00080000u : 0) | (v * 8) << 8 | v * 8;
            }
        } else if (kind < 9) {
            words[n++] = 0x2C808080u;
            for (uint32_t v = 0; v < 4; v++) {
                words[n++] = xy[v];
                words[n++] = (v == 0 ? 0x7FC00000u : v == 1 ? 0x00080000u : 0) | (v * 8) << 8 | v * 8;
            }
        } else {
            words[n++] = 0x64808080u;
            words[n++] = xy[0];
            words[n++] = 0x7FC00000u;
            words[n++] = w | h << 16;
        }
        uint32_t slot = ot + 4 * (entries - 1 - next(entries));
        uint32_t old = LW(slot);
        SW(at, n << 24 | (old & 0xFFFFFFu));
        for (uint32_t j = 0; j < n; j++) SW(at + 4 * (j + 1), words[j]);
        SW(slot, (old & 0xFF000000u) | at);
        at += 4 * (n + 1);
    }
}

void BM_ListWalkUnreadFrame(benchmark::State& state) {
    const uint32_t packets = (uint32_t)state.range(0);
    build_unread_frame(packets);
    for (auto _ : state) {
        std::memset(gpu.drawn_cells, 0, sizeof gpu.drawn_cells);
        SW(0x1F8010A0u, 0x100000u + 4 * 4095);
        SW(0x1F8010A8u, 0x01000401u);
        psx_cycles += 1u << 24; // past its completion
        io_update();
        benchmark::DoNotOptimize(gpu.busy_until);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * packets);
    gpu_forget();
}
BENCHMARK(BM_ListWalkUnreadFrame)->Arg(600)->Arg(2000);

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

// One view of the game's own track filling the frame's packet budget, with the precise-vertex
// capture on: forty far cells of 32 quads each (1,280 quads drawn by the cell drawer) and one
// cell of nine near quads 300 x 200 pixels wide, each split by the near-quad renderer down to
// its finest level (64 pieces and 21 sets of edge fillers a quad): the track pass's CPU time
// per view. The target is under 2 ms, an eighth of the 16.7 ms frame.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "tests/recomp/game_world_support.h"

namespace {

using namespace world_test::track;

constexpr uint32_t CELLS = 0x80100000u, CELL_ROOM = 0x800u;
constexpr uint32_t FAR_CELLS = 40, NEAR_QUADS = 9;
constexpr uint32_t PACKETS_USED = FAR_CELLS * 32 * 52 + NEAR_QUADS * (64 * 52 + 21 * 160);
static_assert(PACKETS_USED <= BUDGET, "the view fits the frame's budget");

std::vector<uint32_t> cells;

void set_up(void) {
    sandbox_reset();
    view_set_up(100);
    SW(NEAR_GATE, 1);
    cells.clear();
    // Far cells: a 9 x 5 grid of vertices 10 pixels apart at depth 4000, 8 x 4 quads.
    for (uint32_t c = 0; c < FAR_CELLS; c++) {
        std::vector<vertex> v;
        int16_t x0 = (int16_t)(-2400 + 600 * (int)(c % 8)), y0 = (int16_t)(-1600 + 640 * (int)(c / 8));
        for (int16_t j = 0; j < 5; j++)
            for (int16_t i = 0; i < 9; i++) v.push_back({(int16_t)(x0 + 60 * i), (int16_t)(y0 + 120 * j), 4000});
        std::vector<quad> q;
        for (uint8_t j = 0; j < 4; j++)
            for (uint8_t i = 0; i < 8; i++) {
                uint8_t a = (uint8_t)(9 * j + i);
                q.push_back({{a, (uint8_t)(a + 9), (uint8_t)(a + 10), (uint8_t)(a + 1)},
                             {0, 1, 2, 3},
                             {{0, 0}, {0, 31}, {31, 31}, {31, 0}},
                             0x7A11,
                             0x23,
                             0});
            }
        uint32_t at = CELLS + CELL_ROOM * c;
        if (plant_cell(at, v, {0x404040, 0x505050, 0x606060, 0x707070}, q) > at + CELL_ROOM) std::abort();
        cells.push_back(at);
    }
    // The near cell: nine quads 300 x 200 pixels at depth 256.
    std::vector<vertex> v = {{-150, -100, 256}, {150, -100, 256}, {150, 100, 256}, {-150, 100, 256}};
    std::vector<quad> q(NEAR_QUADS, quad{{0, 3, 2, 1}, {0, 1, 2, 3}, {{0, 0}, {0, 63}, {63, 63}, {63, 0}}, 0x7A11, 0x23, 0});
    uint32_t at = CELLS + CELL_ROOM * FAR_CELLS;
    plant_cell(at, v, {0x404040, 0x505050, 0x606060, 0x707070}, q);
    cells.push_back(at);
}

void call(uint32_t addr, uint32_t a0 = 0) {
    R[4] = a0;
    sandbox_call(addr);
}

void BM_TrackViewFillsThePacketBudget(benchmark::State& state) {
    set_up();
    uint32_t used = 0;
    for (auto _ : state) {
        for (uint32_t e = 0; e < OT_ENTRIES; e++) SW(OT0 + 4 * e, e == 0 ? 0x00FFFFFFu : (OT0 + 4 * (e - 1)) & 0x00FFFFFFu);
        SW(PACKET_POINTER, PACKETS);
        SW(BYTES_LEFT, BUDGET);
        gte_depth_begin_frame();
        call(LIST_CLEAR);
        for (uint32_t c : cells) call(CELL_DRAW, c);
        call(NEAR_PASS);
        used = BUDGET - LW(BYTES_LEFT);
    }
    if (used != PACKETS_USED) state.SkipWithError("the view did not draw what it should");
    state.counters["packet_bytes"] = used;
}
BENCHMARK(BM_TrackViewFillsThePacketBudget)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

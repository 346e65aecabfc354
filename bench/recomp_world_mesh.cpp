// The pre-coloured mesh renderer over one mesh that fills a frame's packet budget (1,744
// quads reserve 76 bytes each of the 132,600), every quad facing the camera and drawn, with
// the precise-vertex capture on: the time of one such call is the renderer's share of a full
// frame.
#include <benchmark/benchmark.h>

#include "runtime/gfx/precise.h"
#include "runtime/gfx/psx_gte.h"
#include "runtime/guest/guest.h"
#include "tests/support/sandbox.h"

namespace {

constexpr uint32_t PRECOLOURED = 0x80010344u;
constexpr uint32_t STATE = 0x800D23CCu;
constexpr uint32_t OT_WORDS = 0x800D0B60u, OT0 = 0x80150000u, PB = 0x80160000u;
constexpr uint32_t MESH = 0x80100000u, FACES = 0x80100100u;
constexpr uint32_t BUDGET = 132600, FACE_COUNT = BUDGET / 76;

void set_up(void) {
    sandbox_reset();
    gte_reset();
    gte_depth_reset();
    gte_depth_enable(1);
    gte_world_depth_only = 1;
    gte_ctc2(0, 0x1000);
    gte_ctc2(2, 0x1000);
    gte_ctc2(4, 0x1000);
    gte_ctc2(26, 256);
    SW(OT_WORDS, OT0);
    SW(STATE + 0x4C, 5400);
    SW(STATE + 0x70, 0);
    SW(STATE + 0x78, 1023);
    SW(MESH + 40, FACE_COUNT);
    SW(MESH + 44, FACES);
    for (uint32_t f = 0; f < FACE_COUNT; f++) {
        uint32_t face = FACES + 76 * f;
        int16_t x = (int16_t)((int)(f % 40) * 20 - 400), y = (int16_t)((int)(f / 40) * 20 - 440);
        int16_t z = (int16_t)(1000 + (f % 7) * 100);
        const int16_t cx[] = {x, x, (int16_t)(x + 20), (int16_t)(x + 20)};
        const int16_t cy[] = {y, (int16_t)(y + 20), y, (int16_t)(y + 20)};
        for (uint32_t k = 0; k < 4; k++) {
            SH(face + 8 * k, (uint16_t)cx[k]);
            SH(face + 8 * k + 2, (uint16_t)cy[k]);
            SH(face + 8 * k + 4, (uint16_t)z);
            SH(face + 8 * k + 6, 0x1010);
            SW(face + 32 + 8 * k, 0x00808080u);
        }
        SW(face + 72, 0);
    }
}

void BM_PrecolouredMeshFillsTheFrameBudget(benchmark::State& state) {
    set_up();
    uint32_t drawn = 0;
    for (auto _ : state) {
        SW(STATE + 0x6C, PB);
        SW(STATE + 0x74, BUDGET);
        for (uint32_t e = 0; e < 2048; e++) SW(OT0 + 4 * e, 0x00FFFFFFu);
        gte_depth_begin_frame();
        R[4] = MESH;
        R[5] = 0;
        R[6] = 0;
        drawn = sandbox_call(PRECOLOURED);
    }
    if (drawn != FACE_COUNT) state.SkipWithError("not every quad was drawn");
    state.counters["quads"] = drawn;
}
BENCHMARK(BM_PrecolouredMeshFillsTheFrameBudget)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

// Geometry-coprocessor throughput: perspective transforms (through the dispatch and through
// the kernels of the words translated code names) and lit, depth-cued colours per second, and
// the cost of a tagged coprocessor store against a plain word store.
#include <benchmark/benchmark.h>

#include "runtime/gfx/psx_gte.h"
#include "tests/support/sandbox.h"

namespace {

// A camera-like set-up: a rotation, a translation in front of the camera, screen centre,
// projection distance and depth cue; three vertices of a triangle.
void scene() {
    sandbox_reset();
    gte_reset();
    gte_ctc2(0, 0x00000F80u);
    gte_ctc2(1, 0x00000200u);
    gte_ctc2(2, 0xFE000F80u);
    gte_ctc2(3, 0x0100FF00u);
    gte_ctc2(4, 0x0F00);
    gte_ctc2(5, 120);
    gte_ctc2(6, (uint32_t)-80);
    gte_ctc2(7, 3000);
    gte_ctc2(24, 160u << 16);
    gte_ctc2(25, 120u << 16);
    gte_ctc2(26, 320);
    gte_ctc2(27, (uint32_t)-0x60);
    gte_ctc2(28, 0x01400000u);
    gte_mtc2(0, 0x00C8FF38u);
    gte_mtc2(1, 0x0050);
    gte_mtc2(2, 0xFF380064u);
    gte_mtc2(3, 0xFFB0);
    gte_mtc2(4, 0x001E0190u);
    gte_mtc2(5, 0x00C8);
    // Lights for NCDT.
    gte_ctc2(8, 0x08000800u);
    gte_ctc2(9, 0x0000F800u);
    gte_ctc2(10, 0x08000800u);
    gte_ctc2(11, 0x0800F800u);
    gte_ctc2(12, 0x0800);
    gte_ctc2(13, 0x200);
    gte_ctc2(14, 0x180);
    gte_ctc2(15, 0x100);
    gte_ctc2(16, 0x00000C00u);
    gte_ctc2(17, 0x04000000u);
    gte_ctc2(18, 0x00000C00u);
    gte_ctc2(19, 0x00000200u);
    gte_ctc2(20, 0x0C00);
    gte_ctc2(21, 0x80);
    gte_ctc2(22, 0x90);
    gte_ctc2(23, 0xA0);
    gte_mtc2(6, 0x30A08060u);
    gte_mtc2(8, 0x600);
}

void BM_Rtpt(benchmark::State& state) {
    scene();
    for (auto _ : state) {
        gte_cmd(0x30 | GTE_CMD_SF);
        benchmark::DoNotOptimize(gte_regs.r[14]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Rtpt);

// The kernels translated code calls for the words it names (shift and limit built in): the
// perspective transform of three vertices and of one, as the race's drawing runs them.
template <uint32_t Word> void BM_Kernel(benchmark::State& state) {
    scene();
    for (auto _ : state) {
        GTE(Word);
        benchmark::DoNotOptimize(gte_regs.r[14]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_Kernel, GTE_RTPT);
BENCHMARK_TEMPLATE(BM_Kernel, GTE_RTPS);

// The same kernels on the vertices a race mostly projects: behind the camera (no divide, the
// screen limited), one far beyond the depth limit and one in front.
template <uint32_t Word> void BM_KernelBehind(benchmark::State& state) {
    scene();
    gte_ctc2(7, (uint32_t)-3000);
    gte_mtc2(5, 0x7000);
    for (auto _ : state) {
        GTE(Word);
        benchmark::DoNotOptimize(gte_regs.r[14]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_KernelBehind, GTE_RTPT);
BENCHMARK_TEMPLATE(BM_KernelBehind, GTE_RTPS);

// NCLIP and the rotation of a vector (MVMVA RT·V0 without translation), as the mesh drawers
// run them once a face.
BENCHMARK_TEMPLATE(BM_Kernel, GTE_NCLIP);
BENCHMARK_TEMPLATE(BM_Kernel, gte_mvmva(0, 0, 3));

void BM_Ncdt(benchmark::State& state) {
    scene();
    for (auto _ : state) {
        gte_cmd(0x16 | GTE_CMD_SF);
        benchmark::DoNotOptimize(gte_regs.r[22]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ncdt);

// The same store of the three screen words into a packet: SWC2 with tagging on (tag clear,
// store, capture of a precise vertex) against a plain SW (with its tag test).
void BM_SwcTagged(benchmark::State& state) {
    scene();
    gte_depth_enable(1);
    gte_world_depth_only = 0;
    gte_cmd(0x30 | GTE_CMD_SF);
    uint32_t a = 0x80100000u;
    for (auto _ : state) {
        psx_swc2(a + 8, 12);
        psx_swc2(a + 16, 13);
        psx_swc2(a + 24, 14);
        a = (a + 32) & 0x801FFFE0u;
    }
    state.SetItemsProcessed(3 * state.iterations());
}
BENCHMARK(BM_SwcTagged);

void BM_SwPlain(benchmark::State& state) {
    scene();
    gte_depth_enable(1);
    gte_cmd(0x30 | GTE_CMD_SF);
    uint32_t a = 0x80100000u;
    uint32_t s0 = gte_mfc2(12), s1 = gte_mfc2(13), s2 = gte_mfc2(14);
    for (auto _ : state) {
        SW(a + 8, s0);
        SW(a + 16, s1);
        SW(a + 24, s2);
        benchmark::ClobberMemory();
        a = (a + 32) & 0x801FFFE0u;
    }
    state.SetItemsProcessed(3 * state.iterations());
}
BENCHMARK(BM_SwPlain);

} // namespace

BENCHMARK_MAIN();

// Guest memory access and guest calls against their plain host equivalents, over the same
// address sequence, as dependent chains. The report ends with the cost of a psx_call that
// hits the cache against a plain indirect call of the same function through a pointer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/ratio_report.h"
#include "runtime/gfx/precise.h"
#include "tests/support/sandbox.h"

namespace {

constexpr uint32_t N = 1u << 16;          // words in the chain
constexpr uint32_t BASE = 0x80100000u;    // guest address of the chain
constexpr uint32_t TAGGED_BASE = 0x80120000u; // the chain every other word, past the directory window
uint32_t host_chain[N];

// A random cycle through N words: word i holds the index of the next one.
void build_chain() {
    std::vector<uint32_t> order(N);
    for (uint32_t i = 0; i < N; i++) order[i] = i;
    std::mt19937 rng(1234);
    std::shuffle(order.begin() + 1, order.end(), rng);
    for (uint32_t i = 0; i < N; i++) host_chain[order[i]] = order[(i + 1) % N];
    sandbox_reset();
    for (uint32_t i = 0; i < N; i++) SW(BASE + 4 * i, host_chain[i]);
}

void BM_PlainArrayLoad(benchmark::State& state) {
    build_chain();
    uint32_t i = 0;
    for (auto _ : state) {
        i = host_chain[i];
        benchmark::DoNotOptimize(i);
    }
}
BENCHMARK(BM_PlainArrayLoad);

void BM_GuestLW(benchmark::State& state) {
    build_chain();
    uint32_t i = 0;
    for (auto _ : state) {
        i = LW(BASE + 4 * i);
        benchmark::DoNotOptimize(i);
    }
}
BENCHMARK(BM_GuestLW);

void BM_PlainArrayStore(benchmark::State& state) {
    build_chain();
    uint32_t i = 0;
    for (auto _ : state) {
        uint32_t next = host_chain[i];
        host_chain[i] = next;
        i = next;
        benchmark::DoNotOptimize(i);
    }
}
BENCHMARK(BM_PlainArrayStore);

void BM_GuestSW(benchmark::State& state) {
    build_chain();
    gte_depth_active = state.range(0);
    uint32_t i = 0;
    for (auto _ : state) {
        uint32_t next = host_chain[i];
        SW(BASE + 4 * i, next);
        i = next;
        benchmark::DoNotOptimize(i);
    }
    gte_depth_active = 0;
}
BENCHMARK(BM_GuestSW)->Arg(0)->Arg(1)->ArgName("tagging");

// The same chain's stores with tags kept, on pages that hold precise-vertex tags (a packet
// buffer's): the chain runs over every other word, and one of the words between holds a tag on
// each page (/1), or the stores go to the scratchpad (/2), where tags are kept too.
void BM_GuestSWTagsHeld(benchmark::State& state) {
    build_chain();
    gte_depth_enable(1);
    const bool scratch = state.range(0) == 2;
    const gte_vertex vertex{10.0f, 20.0f, 300.0f, 1, 0};
    for (uint32_t page = 0; page < N * 8 / 4096; page++) gte_vertex_assign(TAGGED_BASE + 4096 * page + 4, 0, vertex);
    gte_vertex_assign(SK_SCRATCH_BASE + 4, 0, vertex);
    uint32_t i = 0;
    for (auto _ : state) {
        uint32_t next = host_chain[i];
        if (scratch) SW(SK_SCRATCH_BASE + 8 * (i & 127), next);
        else SW(TAGGED_BASE + 8 * i, next);
        i = next;
        benchmark::DoNotOptimize(i);
    }
    gte_depth_reset();
}
BENCHMARK(BM_GuestSWTagsHeld)->Arg(1)->Arg(2)->ArgName("where");

} // namespace

// A leaf function and its caller, once through the slot and once directly.
__attribute__((noinline)) void T_leaf(void) {
    T_ENTRY(807f0010);
    R[2] = R[2] * 3u + 1u;
    CHARGE(4);
}
SK_TEST_SLOT(807f0010, T_leaf);

__attribute__((noinline)) void T_calls_through_slot(void) {
    T_ENTRY(807f0000);
    CHARGE(2);
    CALL(807f0010);
}

__attribute__((noinline)) void T_calls_directly(void) {
    T_ENTRY(807f0020);
    CHARGE(2);
    R[31] = sk_self;
    T_leaf();
}

namespace {

void BM_DirectCall(benchmark::State& state) {
    sandbox_reset();
    for (auto _ : state) {
        T_calls_directly();
        benchmark::DoNotOptimize(R[2]);
    }
}
BENCHMARK(BM_DirectCall);

void BM_CallThroughSlot(benchmark::State& state) {
    sandbox_reset();
    for (auto _ : state) {
        T_calls_through_slot();
        benchmark::DoNotOptimize(R[2]);
    }
}
BENCHMARK(BM_CallThroughSlot);

// The baseline of psx_call: the same leaf through a function pointer the compiler cannot see.
void BM_IndirectCall(benchmark::State& state) {
    sandbox_reset();
    void (*target)(void) = T_leaf;
    for (auto _ : state) {
        benchmark::DoNotOptimize(target);
        target();
        benchmark::DoNotOptimize(R[2]);
    }
}
BENCHMARK(BM_IndirectCall);

void BM_PsxCallCached(benchmark::State& state) {
    sandbox_reset();
    functable_add_slot(0x807F0010u, &psx_fn_807f0010);
    for (auto _ : state) {
        psx_call(0x807F0010u);
        benchmark::DoNotOptimize(R[2]);
    }
    functable_restore();
}
BENCHMARK(BM_PsxCallCached);

void summary(ratio_report& r) {
    r.line("psx_call (cache hit) / indirect call: %.2fx",
           r.ratio("BM_PsxCallCached", "BM_IndirectCall"));
    r.line("call through a slot / direct call:    %.2fx",
           r.ratio("BM_CallThroughSlot", "BM_DirectCall"));
    r.line("guest LW / array load:                %.2fx", r.ratio("BM_GuestLW", "BM_PlainArrayLoad"));
    r.line("guest SW / array store:               %.2fx",
           r.ratio("BM_GuestSW/tagging:0", "BM_PlainArrayStore"));
    r.line("guest SW, page holding tags / array:  %.2fx",
           r.ratio("BM_GuestSWTagsHeld/where:1", "BM_PlainArrayStore"));
    r.line("guest SW, scratchpad with tags / array: %.2fx",
           r.ratio("BM_GuestSWTagsHeld/where:2", "BM_PlainArrayStore"));
}
} // namespace

RATIO_BENCHMARK_MAIN(summary, CPU_TIME)

// The kernel heap: set-up, first fit with splitting, merging while scanning, exhaustion,
// requests too large to round or multiply, and damaged headers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/bios.h"
#include "tests/support/kernel.h"
#include "tests/support/sandbox.h"

namespace {

uint32_t malloc_(uint32_t n) { return kernel_call(0xA0, 0x33, n); }
void free_(uint32_t a) { kernel_call(0xA0, 0x34, a); }

constexpr uint32_t HEAP_AT = 0x80100000u;

class trace_capture {
  public:
    trace_capture() {
        setenv("SK_TRACE", "1", 1);
        psx_calls_forget_environment();
        testing::internal::CaptureStderr();
    }
    std::string text() {
        std::string s = testing::internal::GetCapturedStderr();
        unsetenv("SK_TRACE");
        psx_calls_forget_environment();
        return s;
    }
};

} // namespace

TEST(BiosHeap, SetUpAlignsTheRangeAndWritesOneFreeBlock) {
    fresh_kernel();
    // start 0x80143B44 rounds up to 0x80143B48; end 0x80153B44 rounds down to 0x80153B40;
    // one free block of 0x80153B40 - 0x80143B48 = 0xFFF8 bytes.
    R[2] = 3;
    kernel_call(0xA0, 0x39, 0x80143B44u, 0x10000);
    EXPECT_EQ(R[2], 3u);
    EXPECT_EQ(bios_state.heap_lo, 0x80143B48u);
    EXPECT_EQ(bios_state.heap_hi, 0x80153B40u);
    EXPECT_EQ(LW(0x80143B48u), 0xFFF8u);
    // malloc(1): need 8 + 8 = 16; the rest, 0xFFE8, stays free after it.
    EXPECT_EQ(malloc_(1), 0x80143B50u);
    EXPECT_EQ(LW(0x80143B48u), 16u | 1u);
    EXPECT_EQ(LW(0x80143B58u), 0xFFE8u);
    // B0:00h allocates the same way.
    EXPECT_EQ(kernel_call(0xB0, 0x00, 1), 0x80143B60u);

    // A range of 8 bytes or less gets no header.
    fresh_kernel();
    SW(HEAP_AT, 0xABCDu);
    kernel_call(0xA0, 0x39, HEAP_AT, 16); // a header and 8 bytes: lo + 8 < hi holds
    EXPECT_EQ(LW(HEAP_AT), 16u);
    SW(HEAP_AT, 0xABCDu);
    kernel_call(0xA0, 0x39, HEAP_AT, 8);
    EXPECT_EQ(LW(HEAP_AT), 0xABCDu);
    EXPECT_EQ(malloc_(0), 0u);
}

TEST(BiosHeap, SplitOnlyWhenSixteenBytesWouldBeLeft) {
    struct split_case {
        uint32_t request;
        uint32_t header;     // the block's header afterwards
        uint32_t rest_at;    // where a split puts the free rest, 0 = no split
        uint32_t rest;
    };
    // A 64-byte heap. need = round8(request) + 8.
    const split_case cases[] = {
        {48, 64 | 1, 0, 0},     // need 56, 8 left: the whole block
        {41, 64 | 1, 0, 0},     // need 56 too
        {40, 48 | 1, 48, 16},   // need 48, 16 left: split
        {0, 8 | 1, 8, 56},      // need 8
        {56, 64 | 1, 0, 0},     // need 64: exact
    };
    for (const split_case& c : cases) {
        fresh_kernel();
        kernel_call(0xA0, 0x39, HEAP_AT, 64);
        EXPECT_EQ(malloc_(c.request), HEAP_AT + 8) << c.request;
        EXPECT_EQ(LW(HEAP_AT), c.header) << c.request;
        if (c.rest_at) {
            EXPECT_EQ(LW(HEAP_AT + c.rest_at), c.rest) << c.request;
        }
    }
    // After a split the rest serves the next request exactly.
    fresh_kernel();
    kernel_call(0xA0, 0x39, HEAP_AT, 64);
    malloc_(40);
    EXPECT_EQ(malloc_(8), HEAP_AT + 56);
    EXPECT_EQ(LW(HEAP_AT + 48), 16u | 1u);
    EXPECT_EQ(malloc_(0), 0u);
}

TEST(BiosHeap, FreedNeighboursMergeOnTheNextScan) {
    fresh_kernel();
    kernel_call(0xA0, 0x39, HEAP_AT, 64);
    uint32_t a = malloc_(8), b = malloc_(8), c = malloc_(8); // 16-byte blocks at 0, 16, 32
    EXPECT_EQ(a, HEAP_AT + 8);
    EXPECT_EQ(b, HEAP_AT + 24);
    EXPECT_EQ(c, HEAP_AT + 40);
    free_(a);
    free_(b);
    EXPECT_EQ(LW(HEAP_AT), 16u);      // freed, not merged yet
    EXPECT_EQ(LW(HEAP_AT + 16), 16u);
    // A failing scan keeps the merge it made: 16 + 16 = 32 at the first block.
    trace_capture t;
    EXPECT_EQ(malloc_(100), 0u);
    EXPECT_EQ(t.text(), "BIOS A0(33h) a0=00000064 a1=00000000\nmalloc(112) sin memoria\n");
    EXPECT_EQ(LW(HEAP_AT), 32u);
    // 24 bytes need 32: the merged pair, handed out whole.
    EXPECT_EQ(malloc_(24), a);
    EXPECT_EQ(LW(HEAP_AT), 32u | 1u);
    // c is still in use and untouched.
    EXPECT_EQ(LW(HEAP_AT + 32), 16u | 1u);
}

TEST(BiosHeap, ExhaustionAndNoHeapAnswerZeroWithTheTraceLine) {
    fresh_kernel();
    {
        trace_capture t;
        EXPECT_EQ(malloc_(1), 0u); // no heap after the reset
        EXPECT_EQ(t.text(), "BIOS A0(33h) a0=00000001 a1=00000000\nmalloc(16) sin memoria\n");
    }
    kernel_call(0xA0, 0x39, HEAP_AT, 64);
    for (int i = 0; i < 4; i++) EXPECT_EQ(malloc_(8), HEAP_AT + 8 + 16 * (uint32_t)i);
    trace_capture t;
    EXPECT_EQ(malloc_(8), 0u);
    EXPECT_EQ(t.text(), "BIOS A0(33h) a0=00000008 a1=00000000\nmalloc(16) sin memoria\n");
}

TEST(BiosHeap, RequestsThatCannotFitOrWouldWrapAnswerZero) {
    struct big_case {
        const char* what;
        uint32_t number, a0, a1;
        bool fits;
    };
    // A 1 MiB heap (0x100000 bytes).
    const big_case cases[] = {
        {"largest that fits", 0x33, 0xFFFF8, 0, true},   // need 0x100000
        {"one more", 0x33, 0xFFFF9, 0, false},           // need 0x100008
        {"heap size", 0x33, 0x100000, 0, false},
        {"rounding wraps", 0x33, 0xFFFFFFF9u, 0, false}, // 32-bit rounding gives need 8
        {"all ones", 0x33, 0xFFFFFFFFu, 0, false},
        {"B0 all ones", 0x00, 0xFFFFFFFFu, 0, false},
        {"calloc fits", 0x37, 0x1000, 0x10, true},
        {"calloc product wraps", 0x37, 0x10000, 0x10001, false}, // 0x1_0001_0000 wraps to 0x10000
        {"calloc product too big", 0x37, 0x10000, 0x10, false},  // 0x100000 + header
        {"calloc wraps to zero", 0x37, 0x10000, 0x10000, false},
    };
    for (const big_case& c : cases) {
        fresh_kernel();
        kernel_call(0xA0, 0x39, HEAP_AT, 0x100000);
        uint32_t r = kernel_call(c.number == 0x00 ? 0xB0 : 0xA0, c.number, c.a0, c.a1);
        EXPECT_EQ(r, c.fits ? HEAP_AT + 8 : 0u) << c.what;
        if (!c.fits) {
            EXPECT_EQ(LW(HEAP_AT), 0x100000u) << c.what; // the heap is untouched
        }
    }
}

TEST(BiosHeap, ZeroedAllocationClearsExactlyTheProduct) {
    fresh_kernel();
    for (uint32_t i = 0; i < 64; i++) SB(HEAP_AT + i, 0xAA);
    kernel_call(0xA0, 0x39, HEAP_AT, 0x1000);
    EXPECT_EQ(kernel_call(0xA0, 0x37, 3, 5), HEAP_AT + 8);
    std::vector<uint8_t> zeros(15, 0);
    EXPECT_EQ(guest_read(HEAP_AT + 8, 15), zeros);
    EXPECT_EQ(guest_read(HEAP_AT + 8 + 15, 1), std::vector<uint8_t>{0xAA});
}

TEST(BiosHeap, FreeIgnoresAddressesOutsideTheHeap) {
    fresh_kernel();
    kernel_call(0xA0, 0x39, HEAP_AT, 64);
    uint32_t a = malloc_(8);
    uint32_t header = LW(HEAP_AT);
    const uint32_t outside[] = {0, HEAP_AT, HEAP_AT + 7, HEAP_AT + 64, HEAP_AT + 72, 0xFFFFFFFFu};
    for (uint32_t x : outside) free_(x);
    EXPECT_EQ(LW(HEAP_AT), header);
    R[2] = 5;
    free_(a);
    EXPECT_EQ(R[2], 5u);
    EXPECT_EQ(LW(HEAP_AT), 16u);
}

TEST(BiosHeap, RangeIsClampedToMainRamAndLoggedOnce) {
    fresh_kernel();
    testing::internal::CaptureStderr();
    kernel_call(0xA0, 0x39, HEAP_AT, 0x200000); // ends 1 MiB past the top of RAM
    EXPECT_EQ(bios_state.heap_hi, 0x80200000u);
    EXPECT_EQ(LW(HEAP_AT), 0x100000u);
    EXPECT_EQ(malloc_(0xFFFF8), HEAP_AT + 8); // the whole clamped heap
    kernel_call(0xA0, 0x39, HEAP_AT, 0xFFFFFFFFu); // the end wraps past 2^32
    EXPECT_EQ(bios_state.heap_hi, 0x80200000u);
    kernel_call(0xA0, 0x39, 0x00180000u, 0x100000); // user segment, same rule
    EXPECT_EQ(bios_state.heap_hi, 0x00200000u);
    kernel_call(0xA0, 0x39, 0x1F800000u, 0x400); // the scratchpad is no RAM: no heap
    EXPECT_EQ(malloc_(0), 0u);
    kernel_call(0xA0, 0x39, HEAP_AT, 0x1000); // inside: no line
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "bios: heap 80100000+00200000 outside main RAM, clamped to 80100000-80200000\n");
}

TEST(BiosHeap, DamagedHeadersEndTheScanWithoutHandingOutMemoryPastTheEnd) {
    struct damage_case {
        const char* what;
        uint32_t first_header;
    };
    const damage_case cases[] = {
        {"size 0", 0},
        {"size past the end", 0x1000},
        {"used block past the end", 0x1001},
    };
    for (const damage_case& c : cases) {
        fresh_kernel();
        kernel_call(0xA0, 0x39, HEAP_AT, 64);
        SW(HEAP_AT, c.first_header);
        EXPECT_EQ(malloc_(8), 0u) << c.what;
        EXPECT_EQ(LW(HEAP_AT), c.first_header) << c.what;
    }
    // A free neighbour whose size runs past the end is not merged.
    fresh_kernel();
    kernel_call(0xA0, 0x39, HEAP_AT, 64);
    uint32_t a = malloc_(8);
    SW(HEAP_AT + 16, 0x1000);
    free_(a);
    EXPECT_EQ(malloc_(16), 0u); // 16 bytes free at HEAP_AT, need 24; the neighbour is damaged
    EXPECT_EQ(LW(HEAP_AT), 16u);
}

TEST(BiosHeap, RandomWorkloadKeepsBlocksApartAndMergesBackToOne) {
    fresh_kernel();
    constexpr uint32_t SIZE = 0x8000;
    kernel_call(0xA0, 0x39, HEAP_AT, SIZE);
    struct live {
        uint32_t addr, size;
        uint8_t fill;
    };
    std::vector<live> blocks;
    uint32_t seed = 12345;
    auto rnd = [&]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto intact = [](const live& b) {
        for (uint32_t i = 0; i < b.size; i++)
            if (LBU(b.addr + i) != b.fill) return false;
        return true;
    };
    int allocated = 0;
    for (int step = 0; step < 3000; step++) {
        if (blocks.empty() || rnd() % 3 != 0) {
            uint32_t n = rnd() % 600;
            uint32_t a = malloc_(n);
            if (!a) continue;
            allocated++;
            ASSERT_EQ(a % 8, 0u);
            ASSERT_GE(a, HEAP_AT + 8);
            ASSERT_LE((uint64_t)a + n, (uint64_t)HEAP_AT + SIZE);
            uint64_t lo = a - 8, hi = (uint64_t)a + ((n + 7) & ~7u);
            for (const live& b : blocks) {
                uint64_t blo = b.addr - 8, bhi = (uint64_t)b.addr + ((b.size + 7) & ~7u);
                ASSERT_TRUE(hi <= blo || bhi <= lo) << "overlap at step " << step;
            }
            uint8_t fill = (uint8_t)(rnd() | 1);
            for (uint32_t i = 0; i < n; i++) SB(a + i, fill);
            blocks.push_back({a, n, fill});
        } else {
            size_t k = rnd() % blocks.size();
            ASSERT_TRUE(intact(blocks[k])) << "step " << step;
            free_(blocks[k].addr);
            blocks.erase(blocks.begin() + (long)k);
        }
    }
    EXPECT_GT(allocated, 1000);
    for (const live& b : blocks) {
        ASSERT_TRUE(intact(b));
        free_(b.addr);
    }
    // Everything merges back into one block that holds the whole heap.
    EXPECT_EQ(malloc_(SIZE - 16), HEAP_AT + 8);
}

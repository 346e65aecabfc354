// The root counters through the memory map: clock sources, reset at target, the interrupt
// mode bits (no interrupt source is emulated), count and mode writes.
#include <gtest/gtest.h>

#include "runtime/core/io.h"
#include "tests/support/sandbox.h"

namespace {

void bus_fresh() {
    sandbox_reset();
    io_hooks_set_defaults();
    io_install();
    io_reset();
}

uint32_t count_at(int t) { return 0x1F801100u + 16u * (uint32_t)t; }
uint32_t mode_at(int t) { return count_at(t) + 4; }
uint32_t target_at(int t) { return count_at(t) + 8; }

} // namespace

// Each row: counter, mode, target, cycles since the mode write, the count worked by hand.
// Sources: counter 0 bit 8 = dot clock (cycles x 2 / 11), counter 1 bit 8 = line clock
// (cycles / 2152), counter 2 bit 9 = system clock / 8; bit 3 resets at the target (0 = 65536).
TEST(IoTimers, ModesAsATable) {
    struct row {
        int t;
        uint32_t mode, target;
        uint64_t elapsed;
        uint32_t count;
    };
    const row rows[] = {
        {0, 0x000, 0, 1000, 1000},
        {0, 0x000, 0, 70000, 4464},     // 70000 - 65536
        {0, 0x100, 0, 1100, 200},       // 2200 / 11
        {0, 0x100, 0, 1105, 200},       // 2210 / 11 = 200.9
        {0, 0x200, 0, 800, 800},        // bit 9 is no source of counter 0
        {1, 0x100, 0, 21520, 10},       // 10 lines of 2152
        {1, 0x100, 0, 21519, 9},
        {1, 0x000, 0, 21520, 21520},
        {2, 0x200, 0, 800, 100},        // 800 / 8
        {2, 0x300, 0, 807, 100},
        {2, 0x100, 0, 800, 800},        // bit 8 is no source of counter 2
        {1, 0x008, 100, 250, 50},       // reset at target
        {1, 0x008, 100, 100, 0},
        {1, 0x008, 0, 70000, 4464},     // target 0 counts to 65536
        {0, 0x108, 7, 110, 6},          // 20 dots, mod 7
        {2, 0x208, 30, 800, 10},        // 100 mod 30
        {0, 0x010, 100, 250, 250},      // interrupt at target: no interrupt, no reset
        {0, 0x020, 100, 70000, 4464},   // interrupt at overflow: none
        {1, 0x078, 100, 250, 50},       // repeated interrupts with reset at target
        {2, 0x3FF, 5, 800, 0},          // every mode bit: 100 mod 5
    };
    for (const row& r : rows) {
        bus_fresh();
        SW(target_at(r.t), r.target);
        SW(mode_at(r.t), r.mode);
        psx_cycles += r.elapsed;
        psx_events();
        io_update();
        EXPECT_EQ(LHU(count_at(r.t)), r.count) << "counter " << r.t << " mode " << std::hex << r.mode;
        EXPECT_EQ(LW(mode_at(r.t)), r.mode | 0x400u) << "no reached-target or overflow bits";
        EXPECT_EQ(sk_istat & ~1u, 0u) << "the counters raise no interrupt";
    }
}

TEST(IoTimers, ModeWriteRestartsTheCount) {
    bus_fresh();
    psx_cycles = 500;
    EXPECT_EQ(LHU(count_at(1)), 500u) << "counting from the reset";
    SW(mode_at(1), 0);
    EXPECT_EQ(LHU(count_at(1)), 0u);
    psx_cycles += 3;
    EXPECT_EQ(LHU(count_at(1)), 3u);
    SW(mode_at(1), 0xFFFFu);
    EXPECT_EQ(LW(mode_at(1)), 0x7FFu) << "10 bits kept, bit 10 read as set";
}

// A written count is in the counter's own clock and goes on from there.
TEST(IoTimers, CountWriteSetsTheCountInItsClock) {
    struct row {
        int t;
        uint32_t mode;
        uint32_t value;
        uint64_t tick; // cycles of one tick
    };
    const row rows[] = {
        {0, 0x000, 0x1234, 1}, {1, 0x100, 10, 2152}, {2, 0x200, 100, 8}, {1, 0x000, 0xFFFF, 1}};
    for (const row& r : rows) {
        bus_fresh();
        psx_cycles = 1000;
        SW(mode_at(r.t), r.mode);
        psx_cycles = 5000;
        SW(count_at(r.t), r.value | 0xABCD0000u);
        EXPECT_EQ(LHU(count_at(r.t)), r.value) << "counter " << r.t;
        psx_cycles += r.tick - 1;
        EXPECT_EQ(LHU(count_at(r.t)), r.value) << "counter " << r.t;
        psx_cycles += 1;
        EXPECT_EQ(LHU(count_at(r.t)), (r.value + 1) & 0xFFFFu) << "counter " << r.t;
    }
}

TEST(IoTimers, DotClockCountWriteReadsBack) {
    for (uint32_t v : {0u, 1u, 2u, 7u, 1000u, 65535u}) {
        bus_fresh();
        SW(mode_at(0), 0x100);
        psx_cycles = 77777;
        SW(count_at(0), v);
        EXPECT_EQ(LHU(count_at(0)), v);
    }
}

// The count at a target goes on evenly where the cycle count passes 2^32.
TEST(IoTimers, TargetResetIsEvenAcrossTheCycleCountsWord) {
    bus_fresh();
    SW(target_at(0), 1000);
    SW(mode_at(0), 0x008);
    psx_cycles = 0xFFFFFFFFull; // 4294967295 mod 1000
    EXPECT_EQ(LHU(count_at(0)), 295u);
    psx_cycles += 6;
    EXPECT_EQ(LHU(count_at(0)), 301u);
}

TEST(IoTimers, TargetKeeps16BitsAndTheFourthWordIsEmpty) {
    bus_fresh();
    SW(target_at(2), 0x12345u);
    EXPECT_EQ(LW(target_at(2)), 0x2345u);
    SW(count_at(2) + 12, 0x5555u);
    EXPECT_EQ(LW(count_at(2) + 12), 0u);
    EXPECT_EQ(LW(count_at(2)), 0u);
}

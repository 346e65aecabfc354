// The guest clock and the event point: the vblank grid, the order of the work done at a
// blank, the render hold, re-simulation, interrupt entry and the core reset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/sandbox.h"

namespace {

std::vector<std::string> order;
uint64_t dma_deadline = UINT64_MAX;

void rec_io_vblank() { order.push_back("io_vblank"); }
void rec_bios_vblank() { order.push_back("bios_vblank"); }
void rec_gpu_vblank() { order.push_back("gpu_vblank"); }
void rec_present() { order.push_back("host_present"); }
void rec_wait() { order.push_back("host_frame_wait"); }
void rec_io_update() { order.push_back("io_update"); }
uint64_t rec_deadline() { return dma_deadline; }
void rec_exception() { order.push_back("bios_exception"); }

class Clock : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        order.clear();
        dma_deadline = UINT64_MAX;
        psx_hooks.io_vblank = rec_io_vblank;
        psx_hooks.bios_vblank = rec_bios_vblank;
        psx_hooks.gpu_vblank = rec_gpu_vblank;
        psx_hooks.host_present = rec_present;
        psx_hooks.host_frame_wait = rec_wait;
        psx_hooks.io_update = rec_io_update;
        psx_hooks.io_next_deadline = rec_deadline;
        psx_hooks.bios_exception = rec_exception;
    }
    int blanks() const {
        int n = 0;
        for (const auto& s : order) n += s == "io_vblank";
        return n;
    }
    void at(uint64_t cycle) {
        psx_cycles = cycle;
        psx_events();
    }
};

TEST_F(Clock, ConstantsOfTheConsole) {
    EXPECT_EQ(PSX_VBLANK_CYCLES * 60, PSX_CYCLES_PER_SECOND);
    EXPECT_EQ(PSX_RESIM_DEADLINE, 64 * PSX_VBLANK_CYCLES);
    EXPECT_EQ(PSX_HOLD_MAX_AGE, 6 * PSX_VBLANK_CYCLES - 1);
}

TEST_F(Clock, BlankDoesItsWorkInOrder) {
    at(564480);
    EXPECT_EQ(order, (std::vector<std::string>{"io_vblank", "bios_vblank", "gpu_vblank", "host_present",
                                               "host_frame_wait", "io_update"}));
    EXPECT_EQ(frame_at, 1128960u);
    EXPECT_EQ(psx_next_event, 1128960u);
}

TEST_F(Clock, GridOverSeveralFramesWithALateCheck) {
    const struct {
        uint64_t cycle;
        int blanks;
        uint64_t frame_at;
    } steps[] = {
        {100, 0, 564480},
        {564479, 0, 564480},
        {564480, 1, 1128960},
        {1128961, 2, 1693440},  // a little late: the grid holds
        {1693439, 2, 1693440},
        {1693440, 3, 2257920},
        {5000000, 4, 5564480},  // very late: one blank only, and the grid moves
        {5564480, 5, 6128960},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.cycle);
        at(s.cycle);
        EXPECT_EQ(blanks(), s.blanks);
        EXPECT_EQ(frame_at, s.frame_at);
    }
}

TEST_F(Clock, LateCheckFromResetMovesTheGrid) {
    at(2000000);
    EXPECT_EQ(blanks(), 1);
    EXPECT_EQ(frame_at, 2564480u);
}

TEST_F(Clock, NextEventIsTheEarlierOfBlankAndIoDeadline) {
    dma_deadline = 300000;
    at(1000);
    EXPECT_EQ(psx_next_event, 300000u);
    dma_deadline = 900000;
    at(2000);
    EXPECT_EQ(psx_next_event, 564480u);
}

TEST_F(Clock, HoldPutsTheBlankOffUntilTheListEnds) {
    psx_cycles = 100000;
    psx_render_hold_begin();
    at(600000);
    EXPECT_EQ(blanks(), 0);
    EXPECT_EQ(frame_at, 608192u);
    psx_cycles = 650000;
    psx_render_hold_end();
    EXPECT_EQ(frame_at, 654096u);
    EXPECT_EQ(psx_next_event, 608192u) << "an earlier deadline is kept";
    psx_next_event = 700000;
    psx_cycles = 650001;
    psx_render_hold_begin();
    psx_render_hold_end();
    EXPECT_EQ(psx_next_event, 654097u) << "a later deadline is lowered to the blank";
    at(654097);
    EXPECT_EQ(blanks(), 1);
    EXPECT_EQ(frame_at, 654097u + 564480u);
}

TEST_F(Clock, HoldEndWithoutHoldDoesNothing) {
    psx_cycles = 650000;
    psx_render_hold_end();
    EXPECT_EQ(frame_at, 564480u);
}

TEST_F(Clock, HoldNeverEndedExpiresAfterSixFrames) {
    psx_cycles = 100000;
    psx_render_hold_begin();
    // Checks every 8,192 cycles, as a held frame would make them.
    uint64_t c = 564480;
    while (blanks() == 0 && c < 5000000) {
        at(c);
        c = psx_next_event;
    }
    EXPECT_EQ(blanks(), 1);
    EXPECT_GT(psx_cycles, 3486879u);
    EXPECT_LE(psx_cycles, 3486879u + 8192u);
    EXPECT_EQ(render_hold, 0);
}

TEST_F(Clock, BlankEndsAHold) {
    psx_cycles = 0;
    psx_render_hold_begin();
    psx_cycles = 3400000; // too old already
    psx_events();
    EXPECT_EQ(blanks(), 1);
    EXPECT_EQ(render_hold, 0);
}

TEST_F(Clock, ResimulationTakesNoTimeAndRaisesNothing) {
    psx_cycles = 400000;
    psx_next_event = 564480;
    sk_imask = 1;
    psx_rollback_resim_begin();
    EXPECT_EQ(psx_rollback_resimulating(), 1);
    EXPECT_EQ(psx_next_event, 400000u + 36126720u);
    psx_cycles = 10000000;
    irq_raise(0);
    psx_events();
    EXPECT_EQ(psx_next_event, 10000000u + 36126720u);
    EXPECT_TRUE(order.empty()) << "no blank, no completion, no interrupt";
    psx_rollback_resim_begin(); // while on: nothing
    psx_rollback_resim_end();
    EXPECT_EQ(psx_rollback_resimulating(), 0);
    EXPECT_EQ(psx_cycles, 400000u);
    EXPECT_EQ(psx_next_event, 564480u);
    EXPECT_EQ(frame_at, 564480u);
    EXPECT_EQ(sk_istat, 0u) << "the raised interrupt is gone";
    psx_rollback_resim_end(); // while off: nothing
    EXPECT_EQ(psx_cycles, 400000u);
}

TEST_F(Clock, InterruptIsEnteredOnlyWhenEnabledAndPending) {
    const struct {
        uint32_t sr, istat, imask;
        int in_exception;
        bool entered;
    } cases[] = {
        {0x401, 0x8, 0x8, 0, true},
        {0x400, 0x8, 0x8, 0, false},
        {0x001, 0x8, 0x8, 0, false},
        {0x401, 0x8, 0x1, 0, false},
        {0x401, 0x8, 0x8, 1, false},
    };
    for (const auto& c : cases) {
        order.clear();
        cop0[12] = c.sr;
        sk_istat = c.istat;
        sk_imask = c.imask;
        psx_in_exception = c.in_exception;
        at(1000);
        EXPECT_EQ(!order.empty() && order.back() == "bios_exception", c.entered) << std::hex << c.sr;
    }
}

TEST_F(Clock, InterruptRaisedDuringHandlingWaitsForTheEnd) {
    cop0[12] = 0x401;
    sk_imask = 0x1;
    psx_in_exception = 1;
    psx_cycles = 500;
    irq_raise(0);
    EXPECT_EQ(psx_next_event, 500u);
    psx_events();
    EXPECT_TRUE(order.empty() || order.back() != "bios_exception");
    EXPECT_EQ(sk_istat, 1u);
    psx_in_exception = 0;
    irq_poke();
    EXPECT_EQ(psx_next_event, psx_cycles);
    psx_events();
    EXPECT_EQ(order.back(), "bios_exception");
}

TEST_F(Clock, ChargeAddsHalfACyclePerInstructionAndCarriesTheHalf) {
    psx_cycles = 0;
    psx_instruction_half = 0;
    CHARGE(3);
    EXPECT_EQ(psx_cycles, 1u);
    EXPECT_EQ(psx_instruction_half, 1u);
    CHARGE(1);
    EXPECT_EQ(psx_cycles, 2u);
    EXPECT_EQ(psx_instruction_half, 0u);
    for (int i = 0; i < 1000; i++) CHARGE(7);
    EXPECT_EQ(psx_cycles, 2u + 3500u);
}

// The carried half and the whole cycles are one count: writes of whole cycles (a set, an
// add, a subtraction, taking a count's whole cycles) keep the half, a write of the half keeps
// the cycles, a copy of a count takes it whole, and a charge carries from one to the other, up
// to counts that need all 63 bits.
TEST_F(Clock, WholeCycleWritesKeepTheCarriedHalf) {
    struct {
        uint64_t start;
        uint32_t half;
    } cases[] = {{0, 1}, {12345, 0}, {12345, 1}, {(1ull << 62) + 3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        psx_cycles = c.start;
        psx_instruction_half = c.half;
        EXPECT_EQ((uint64_t)psx_cycles, c.start);
        psx_cycles += 10;
        psx_cycles -= 4;
        EXPECT_EQ((uint64_t)psx_cycles, c.start + 6);
        EXPECT_EQ(psx_instruction_half, c.half);
        psx_clock_count saved = psx_cycles; // a copy of the clock, as a rollback keeps one
        saved.halves ^= 1u;
        saved += 1;
        psx_cycles = (uint64_t)saved; // its whole cycles only, as a write of whole cycles takes them
        EXPECT_EQ(psx_instruction_half, c.half) << "taking a count's whole cycles keeps the half";
        EXPECT_EQ((uint64_t)psx_cycles, c.start + 7);
        psx_clock_count other = psx_cycles;
        other = saved;
        EXPECT_EQ(other.halves, saved.halves) << "a copy takes the whole count";
        psx_cycles = saved;
        EXPECT_EQ(psx_instruction_half, 1 - c.half) << "putting a copy back puts its half back too";
        CHARGE(1);
        EXPECT_EQ((uint64_t)psx_cycles, c.start + 7 + (1 - c.half));
        EXPECT_EQ(psx_instruction_half, c.half);
    }
}

TEST_F(Clock, CoreResetClearsCpuStateAndClock) {
    R[5] = 1;
    HI = LO = 3;
    psx_ram[100] = 1;
    psx_scratch[10] = 1;
    psx_hoststr[10] = 1;
    cop0[12] = 0x401;
    psx_cycles = 999;
    psx_instruction_half = 1;
    sk_istat = sk_imask = 5;
    render_hold = 1;
    rollback_resim = 1;
    psx_in_exception = 1;
    frame_at = 5;
    psx_core_reset();
    EXPECT_EQ(R[5], 0u);
    EXPECT_EQ(HI | LO, 0u);
    EXPECT_EQ(psx_ram[100] | psx_scratch[10] | psx_hoststr[10], 0);
    EXPECT_EQ(cop0[12], 0u);
    EXPECT_EQ(psx_cycles, 0u);
    EXPECT_EQ(psx_instruction_half, 0u);
    EXPECT_EQ(frame_at, 564480u);
    EXPECT_EQ(psx_next_event, 564480u);
    EXPECT_EQ(sk_istat | sk_imask, 0u);
    EXPECT_EQ(render_hold | rollback_resim | psx_in_exception, 0);
}

// A guest loop that spins until the third blank: time advances only through its back-edge
// checks, and every blank falls on the grid.
int loop_blanks;
void count_blank() { loop_blanks++; }

void T_spin(void) {
    T_ENTRY(807f0400);
top:
    if (loop_blanks < 3) {
        BACKEDGE(5);
        goto top;
    }
    CHARGE(2);
}

TEST_F(Clock, GuestLoopAdvancesTimeThroughBackEdges) {
    psx_hooks_set_defaults();
    psx_hooks.host_present = count_blank;
    loop_blanks = 0;
    functable_add(0x807F0400u, T_spin);
    sandbox_call(0x807F0400u);
    EXPECT_EQ(loop_blanks, 3);
    EXPECT_GE(psx_cycles, 3u * 564480u);
    EXPECT_LT(psx_cycles, 3u * 564480u + 3u);
    EXPECT_EQ(frame_at, 4u * 564480u);
}

} // namespace

// The next event reads back the cycle written to it (never stays never), and the event check
// on the two counts of halves is due exactly when the clock's whole cycles reach it, with or
// without the carried half.
TEST_F(Clock, EventCheckOnHalvesIsDueExactlyAtTheCycle) {
    for (uint64_t c : {uint64_t{0}, uint64_t{1}, uint64_t{564480}, UINT64_MAX >> 1, UINT64_MAX}) {
        psx_next_event = c;
        EXPECT_EQ((uint64_t)psx_next_event, c);
    }
    psx_next_event = 1ull << 63; // past any clock: kept as never
    EXPECT_EQ((uint64_t)psx_next_event, UINT64_MAX);
    struct due_case {
        uint64_t cycles;
        uint32_t half;
        uint64_t next;
    };
    const due_case cases[] = {
        {99, 0, 100}, {99, 1, 100}, {100, 0, 100}, {100, 1, 100}, {101, 0, 100},
        {0, 0, 0},    {0, 1, 1},    {5, 1, UINT64_MAX},            {UINT64_MAX >> 2, 1, UINT64_MAX >> 1},
    };
    for (const due_case& k : cases) {
        psx_cycles = k.cycles;
        psx_instruction_half = k.half;
        psx_next_event = k.next;
        EXPECT_EQ(sk_event_due(), k.cycles >= k.next) << k.cycles << "+" << k.half << " against " << k.next;
    }
}

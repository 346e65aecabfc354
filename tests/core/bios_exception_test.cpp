// The interrupt path end to end: a running guest loop is interrupted at its back-edge by the
// vertical blank; the kernel runs the controller driver's chain entry and resumes the
// interrupt manager through its hook buffer; the manager leaves through B0:17h. Every
// handler changes every register, HI/LO and sp; the loop must see none of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/bios.h"
#include "tests/support/sandbox.h"

namespace {

// Guest code standing in for the game's: the running loop, the interrupt manager (start and
// resumption point), the controller driver (start and its two chain handlers) and event
// handlers.
constexpr uint32_t T_LOOP = 0x807F3000u;
constexpr uint32_t T_IRQ_START = 0x807F3010u;
constexpr uint32_t T_IRQ_RESUME = 0x807F3020u;
constexpr uint32_t T_PAD_START = 0x807F3030u;
constexpr uint32_t T_PAD_FIRST = 0x807F3040u;
constexpr uint32_t T_PAD_SECOND = 0x807F3050u;
constexpr uint32_t T_EVENT_X = 0x807F3060u;
constexpr uint32_t T_EVENT_Y = 0x807F3070u;

constexpr uint32_t HOOK_BUF = 0x80100000u;
constexpr uint32_t PAD_ENTRY = 0x80100100u;
constexpr uint32_t IRQ_STACK = 0x801E0000u;
constexpr uint32_t IRQ_FP = 0x801E0040u;
constexpr uint32_t IRQ_GP = 0x800D0B48u;
constexpr uint32_t I_STAT = 0x1F801070u;
constexpr uint32_t I_MASK = 0x1F801074u;
constexpr uint32_t CLASS_X = 0xF0000009u, SPEC_X = 0x20; // the sound DMA event
constexpr uint32_t CLASS_Y = 0xF4000001u, SPEC_Y = 0x04;
constexpr uint32_t FIRST_RESULT = 0x5EEDu;

// SR with interrupts on (bits 0 and 10) and other bits that must come back as they were.
constexpr uint32_t SR0 = 0x40000413u;
// The exception pushes the enable/mode pairs: (SR & ~0x3F) | ((SR << 2) & 0x3C)
// = 0x40000400 | (0x104C & 0x3C) = 0x4000040C.
constexpr uint32_t SR_IN_EXCEPTION = 0x4000040Cu;

// 48 iterations of 50,000 cycles each. The back-edge check of iteration i runs at cycle
// 50,000 (i + 1); a vertical blank falls at the first check at or after 564,480, then every
// 564,480 from there on: 600,000 (i = 11, next 1,128,960), 1,150,000 (i = 22, next
// 1,693,440), 1,700,000 (i = 33, next 2,257,920), 2,300,000 (i = 45, next 2,822,400).
constexpr uint32_t LOOP_N = 48;
constexpr uint32_t LOOP_CHARGE = 100000; // instructions: half a cycle each
const std::vector<uint32_t> VBLANK_ITERATIONS = {11, 22, 33, 45};

enum variant {
    MANAGER_LEAVES_THROUGH_RFE,
    EVENT_FROM_CHAIN_HANDLER,      // the first chain handler delivers an event (nested twice)
    RFE_INSIDE_DELIVERED_HANDLER,  // the manager delivers an event whose handler leaves
    MANAGER_RETURNS_NORMALLY,
    DMA_RAISED_DURING_HANDLING,    // another line comes up while the kernel handles the first
};

struct run_state {
    variant v;
    bool at_backedge;
    uint32_t iteration;
    uint32_t expect[32], expect_hi, expect_lo, expect_sr;
    uint32_t iterations_done;
    std::vector<uint32_t> interrupted; // loop iteration at each interrupt entry
    int first_calls, second_calls, resume_calls, event_x_calls, event_y_calls;
    int past_rfe, past_deliver, changed_checks;
    std::vector<std::string> problems;
} g;

void problem(const std::string& what) { g.problems.push_back(what); }

uint32_t junk_state = 0x6A09E667u;
uint32_t junk() {
    junk_state ^= junk_state << 13;
    junk_state ^= junk_state >> 17;
    junk_state ^= junk_state << 5;
    return junk_state;
}
void scramble_all() {
    for (uint32_t& r : R) r = junk();
    MULT(junk(), junk());
}

// Before leaving, a handler checks that the interrupted loop's values are really gone from
// every register, HI and LO, so that the restore is what brings them back.
void check_everything_changed(const char* who) {
    g.changed_checks++;
    for (int r = 0; r < 32; r++)
        if (R[r] == g.expect[r]) problem(std::string(who) + ": register " + std::to_string(r) + " unchanged");
    if (HI == g.expect_hi || LO == g.expect_lo) problem(std::string(who) + ": HI/LO unchanged");
}

void kernel(uint32_t vector, uint32_t n) {
    R[9] = n;
    psx_call(vector);
}

uint32_t pattern(uint32_t i, uint32_t r) { return (i + 1) * 0x01000193u ^ r * 0x9E3779B9u; }

// ---------------------------------------------------------------------------
// The running loop: every register holds a value of this iteration across the back-edge.
void T_loop(void) {
    T_ENTRY(807f3000);
    for (uint32_t i = 0; i < LOOP_N; i++) {
        for (uint32_t r = 1; r < 32; r++) R[r] = pattern(i, r);
        R[29] = SANDBOX_SP - 16 * (i % 4);
        MULT(pattern(i, 40), pattern(i, 41));
        for (int r = 0; r < 32; r++) g.expect[r] = R[r];
        g.expect_hi = HI;
        g.expect_lo = LO;
        g.expect_sr = psx_sr();
        g.iteration = i;
        g.at_backedge = true;
        BACKEDGE(LOOP_CHARGE);
        g.at_backedge = false;
        for (int r = 0; r < 32; r++)
            if (R[r] != g.expect[r])
                problem("iteration " + std::to_string(i) + ": register " + std::to_string(r) + " lost");
        if (HI != g.expect_hi || LO != g.expect_lo) problem("iteration " + std::to_string(i) + ": HI/LO lost");
        if (psx_sr() != g.expect_sr) problem("iteration " + std::to_string(i) + ": SR lost");
        g.iterations_done++;
    }
}

// The interrupt manager's start: saves its registers with the resumption point as return
// address and registers the buffer.
void T_irq_start(void) {
    T_ENTRY(807f3010);
    R[31] = T_IRQ_RESUME;
    R[29] = IRQ_STACK;
    R[30] = IRQ_FP;
    for (uint32_t i = 0; i < 8; i++) R[16 + i] = 0x51000000u + i;
    R[28] = IRQ_GP;
    R[4] = HOOK_BUF;
    kernel(0xA0, 0x13);
    R[4] = HOOK_BUF;
    kernel(0xB0, 0x19);
}

// The interrupt manager's resumption point: acknowledges what is pending and leaves through
// B0:17h.
void T_irq_resume(void) {
    T_ENTRY(807f3020);
    g.resume_calls++;
    if (R[2] != 1) problem("resume: v0 is not 1");
    if (R[31] != T_IRQ_RESUME || R[29] != IRQ_STACK || R[30] != IRQ_FP || R[28] != IRQ_GP)
        problem("resume: ra/sp/fp/gp not from the buffer");
    for (uint32_t i = 0; i < 8; i++)
        if (R[16 + i] != 0x51000000u + i) problem("resume: s-register not from the buffer");
    if (!psx_in_exception) problem("resume: not in the exception");
    if (psx_sr() != SR_IN_EXCEPTION) problem("resume: SR not pushed");
    scramble_all();
    R[29] = IRQ_STACK - 24; // its own frame
    SW(R[29] + 20, junk());
    uint32_t pending = LW(I_STAT) & LW(I_MASK);
    // Acknowledge one line per entry, lowest first, so a second line needs a second entry.
    uint32_t line = pending & (0u - pending);
    SW(I_STAT, ~line);
    if (g.v == DMA_RAISED_DURING_HANDLING && line == 1) {
        // Another line comes up; the time work that the handling itself reaches takes the
        // forced check and enters nothing. Only the exception's own SR write brings the
        // second entry at once.
        irq_raise(3);
        psx_events();
    }
    if (g.v == RFE_INSIDE_DELIVERED_HANDLER) {
        R[4] = CLASS_X;
        R[5] = SPEC_X;
        kernel(0xB0, 0x07);
        g.past_deliver++;
    }
    if (g.v == MANAGER_RETURNS_NORMALLY) {
        check_everything_changed("resume");
        return;
    }
    check_everything_changed("resume");
    R[9] = 0x17; // the kernel call stub: a jump that never comes back here
    psx_jump(0xB0);
    g.past_rfe++;
}

// The controller driver's start: its chain entry at priority 2.
void T_pad_start(void) {
    T_ENTRY(807f3030);
    SW(PAD_ENTRY + IRQ_ENTRY_SECOND, T_PAD_SECOND);
    SW(PAD_ENTRY + IRQ_ENTRY_FIRST, T_PAD_FIRST);
    R[4] = 2;
    R[5] = PAD_ENTRY;
    kernel(0xC0, 0x03);
    R[4] = 2;
    R[5] = PAD_ENTRY;
    kernel(0xC0, 0x02);
}

// First handler: called with a0 = 0 and ra = 0; non-zero when the vertical blank is pending.
void T_pad_first(void) {
    T_ENTRY(807f3040);
    g.first_calls++;
    if (R[4] != 0 || R[31] != 0) problem("first handler: a0/ra not 0");
    if (!g.at_backedge) problem("first handler: not entered at the loop's back-edge");
    g.interrupted.push_back(g.iteration);
    bool vblank = (LW(I_STAT) & 1) != 0;
    if (g.v == EVENT_FROM_CHAIN_HANDLER) {
        scramble_all();
        uint32_t before[32];
        R[4] = CLASS_X;
        R[5] = SPEC_X;
        R[9] = 0x07;
        for (int r = 0; r < 32; r++) before[r] = R[r];
        uint32_t hi = HI, lo = LO;
        psx_call(0xB0);
        for (int r = 0; r < 32; r++)
            if (R[r] != before[r]) problem("delivery from the chain handler lost register " + std::to_string(r));
        if (HI != hi || LO != lo) problem("delivery from the chain handler lost HI/LO");
    }
    scramble_all();
    R[2] = vblank ? FIRST_RESULT : 0;
}

void T_pad_second(void) {
    T_ENTRY(807f3050);
    g.second_calls++;
    if (R[4] != FIRST_RESULT || R[31] != 0) problem("second handler: a0/ra wrong");
    scramble_all();
}

void T_event_x(void) {
    T_ENTRY(807f3060);
    g.event_x_calls++;
    if (R[31] != 0) problem("event handler: ra not 0");
    if (!psx_in_exception) problem("event handler: not in the exception");
    scramble_all();
    if (g.v == EVENT_FROM_CHAIN_HANDLER) {
        // And one more level: an event delivered from inside this handler.
        R[4] = CLASS_Y;
        R[5] = SPEC_Y;
        kernel(0xB0, 0x07);
        scramble_all();
    }
    if (g.v == RFE_INSIDE_DELIVERED_HANDLER) {
        check_everything_changed("event handler");
        R[9] = 0x17;
        psx_jump(0xB0);
        g.past_rfe++;
    }
}

void T_event_y(void) {
    T_ENTRY(807f3070);
    g.event_y_calls++;
    scramble_all();
}

// The register bus, as far as this test needs it: the interrupt status and mask, and the
// vertical blank raising line 0.
uint32_t bus_read(uint32_t addr, int) {
    if (addr == I_STAT) return sk_istat;
    if (addr == I_MASK) return sk_imask;
    return 0;
}
void bus_write(uint32_t addr, uint32_t value, int) {
    if (addr == I_STAT) sk_istat &= value;
    if (addr == I_MASK) sk_imask = value & 0x7FF;
    irq_poke();
}
void bus_vblank(void) { irq_raise(0); }

uint32_t ready_y;

void boot(variant v) {
    sandbox_reset();
    bios_set_defaults();
    bios_install();
    bios_reset();
    g = run_state{};
    g.v = v;
    psx_hooks.io_read = bus_read;
    psx_hooks.io_write = bus_write;
    psx_hooks.io_vblank = bus_vblank;
    functable_add(T_LOOP, T_loop);
    functable_add(T_IRQ_START, T_irq_start);
    functable_add(T_IRQ_RESUME, T_irq_resume);
    functable_add(T_PAD_START, T_pad_start);
    functable_add(T_PAD_FIRST, T_pad_first);
    functable_add(T_PAD_SECOND, T_pad_second);
    functable_add(T_EVENT_X, T_event_x);
    functable_add(T_EVENT_Y, T_event_y);

    psx_call(T_IRQ_START);
    psx_call(T_PAD_START);
    if (v == EVENT_FROM_CHAIN_HANDLER || v == RFE_INSIDE_DELIVERED_HANDLER) {
        R[4] = CLASS_X;
        R[5] = SPEC_X;
        R[6] = BIOS_MODE_CALL;
        R[7] = T_EVENT_X;
        kernel(0xB0, 0x08);
        R[4] = R[2];
        kernel(0xB0, 0x0C);
        R[4] = CLASS_Y;
        R[5] = SPEC_Y;
        R[6] = BIOS_MODE_READY;
        R[7] = 0;
        kernel(0xB0, 0x08);
        ready_y = R[2];
        R[4] = ready_y;
        kernel(0xB0, 0x0C);
        R[4] = CLASS_Y;
        R[5] = SPEC_Y;
        R[6] = BIOS_MODE_CALL;
        R[7] = T_EVENT_Y;
        kernel(0xB0, 0x08);
        R[4] = R[2];
        kernel(0xB0, 0x0C);
    }
    SW(I_MASK, v == DMA_RAISED_DURING_HANDLING ? 0x9u : 0x1u);
    psx_set_sr(SR0);
    R[29] = SANDBOX_SP;
}

std::string problems() {
    std::string s;
    for (size_t i = 0; i < g.problems.size() && i < 10; i++) s += g.problems[i] + "\n";
    return s;
}

class BiosInterrupt : public testing::TestWithParam<variant> {};

} // namespace

TEST_P(BiosInterrupt, LoopInterruptedAtItsBackEdgeGoesOnWithEveryRegisterIntact) {
    variant v = GetParam();
    boot(v);
    psx_call(T_LOOP);

    EXPECT_EQ(problems(), "");
    EXPECT_EQ(g.iterations_done, LOOP_N);
    EXPECT_EQ(g.interrupted, VBLANK_ITERATIONS);
    EXPECT_EQ(g.first_calls, 4);
    EXPECT_EQ(g.second_calls, 4);
    EXPECT_EQ(g.resume_calls, 4);
    EXPECT_EQ(g.changed_checks, 4);
    EXPECT_EQ(g.past_rfe, 0); // B0:17h never returns inside an exception
    EXPECT_EQ(g.past_deliver, 0);
    int events = v == EVENT_FROM_CHAIN_HANDLER || v == RFE_INSIDE_DELIVERED_HANDLER ? 4 : 0;
    EXPECT_EQ(g.event_x_calls, events);
    EXPECT_EQ(g.event_y_calls, v == EVENT_FROM_CHAIN_HANDLER ? 4 : 0);
    if (v == EVENT_FROM_CHAIN_HANDLER) {
        R[4] = ready_y;
        kernel(0xB0, 0x0B);
        EXPECT_EQ(R[2], 1u); // the nested delivery marked the ready slot
    }
    EXPECT_EQ(psx_in_exception, 0);
    EXPECT_EQ(psx_sr(), SR0);
    EXPECT_EQ(sk_istat, 0u);
}

std::string variant_name(const testing::TestParamInfo<variant>& p) {
    switch (p.param) {
    case MANAGER_LEAVES_THROUGH_RFE: return "ManagerLeavesThroughReturnFromException";
    case EVENT_FROM_CHAIN_HANDLER: return "EventDeliveredFromAChainHandler";
    case RFE_INSIDE_DELIVERED_HANDLER: return "ReturnFromExceptionInsideADeliveredHandler";
    case MANAGER_RETURNS_NORMALLY: return "ManagerReturnsNormally";
    default: return "Other";
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, BiosInterrupt,
                         testing::Values(MANAGER_LEAVES_THROUGH_RFE, EVENT_FROM_CHAIN_HANDLER,
                                         RFE_INSIDE_DELIVERED_HANDLER, MANAGER_RETURNS_NORMALLY),
                         variant_name);

TEST(BiosInterruptPending, LineRaisedDuringHandlingIsEnteredAtTheNextCheck) {
    boot(DMA_RAISED_DURING_HANDLING);
    psx_call(T_LOOP);
    EXPECT_EQ(problems(), "");
    EXPECT_EQ(g.iterations_done, LOOP_N);
    // Each vertical blank: the first entry handles line 0 while line 3 comes up; the
    // manager's own event check enters nothing; the second entry follows at the next
    // back-edge.
    std::vector<uint32_t> expect;
    for (uint32_t i : VBLANK_ITERATIONS) {
        expect.push_back(i);
        expect.push_back(i + 1);
    }
    EXPECT_EQ(g.interrupted, expect);
    EXPECT_EQ(g.resume_calls, 8);
    EXPECT_EQ(g.second_calls, 4); // line 3 alone: the first handler answers 0
    EXPECT_EQ(sk_istat, 0u);
    EXPECT_EQ(psx_sr(), SR0);
}

// The interrupt and callback manager with its vertical-blank and DMA callback tables, run on
// the real clock, kernel, register bus and GPU: interrupts arrive at the translated code's
// event points, the kernel resumes the manager's saved registers at 0x8009FEAC, and the
// dispatcher leaves through B0:17h. The kernel and the bus are wrapped by recorders that
// pass every call on; the guest callbacks are test functions (T_).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/audio/spu.h"
#include "runtime/core/bios.h"
#include "runtime/core/io.h"
#include "runtime/gfx/gpu.h"
#include "tests/support/guest_data.h"
#include "tests/support/guest_library.h"
#include "tests/support/recorders.h"
#include "tests/support/sandbox.h"

namespace {

// Routines
constexpr uint32_t START_FRONT = 0x8009FD28u;
constexpr uint32_t LINE_FRONT = 0x8009FD58u;
constexpr uint32_t DMA_FRONT = 0x8009FD88u;
constexpr uint32_t FRAME_CALLBACK_FRONT = 0x8009FDB8u;
constexpr uint32_t VBLANK_FRONT = 0x8009FDECu;
constexpr uint32_t IN_DISPATCH_QUERY = 0x8009FE1Cu;
constexpr uint32_t MASK_WRITE = 0x8009FE2Cu;
constexpr uint32_t START = 0x8009FE44u;
constexpr uint32_t RESUME = 0x8009FEACu;
constexpr uint32_t DISPATCHER = 0x8009FF1Cu;
constexpr uint32_t LINE_INSTALLER = 0x800A00ECu;
constexpr uint32_t STOP = 0x800A0234u;
constexpr uint32_t RESTART = 0x800A02D4u;
constexpr uint32_t CLEAR_A = 0x800A034Cu;
constexpr uint32_t REGISTER_SAVE = 0x800AA010u;
constexpr uint32_t VBLANK_SETUP = 0x800AA05Cu;
constexpr uint32_t VBLANK_HANDLER = 0x800AA0B4u;
constexpr uint32_t VBLANK_SETTER = 0x800AA120u;
constexpr uint32_t CLEAR_B = 0x800AA14Cu;
constexpr uint32_t DMA_SETUP = 0x800AA17Cu;
constexpr uint32_t DMA_HANDLER = 0x800AA1C8u;
constexpr uint32_t DMA_SETTER = 0x800AA348u;
constexpr uint32_t CLEAR_C = 0x800AA3F4u;

// The manager's state and the tables.
constexpr uint32_t STATE = 0x800C66D4u;
constexpr uint32_t STARTED = 0x800C66D4u;
constexpr uint32_t HANDLERS = 0x800C66D8u;
constexpr uint32_t INSTALLED = 0x800C6704u;
constexpr uint32_t SAVED_MASK = 0x800C6706u;
constexpr uint32_t SAVED_DMA = 0x800C6708u;
constexpr uint32_t HOOK_BUFFER = 0x800C670Cu;
constexpr uint32_t STATE_END = 0x800C773Cu; // 4200 bytes
constexpr uint32_t INTERRUPT_STACK_TOP = 0x800C76ECu;
constexpr uint32_t UNHANDLED_PASSES = 0x800C776Cu;
constexpr uint32_t VBLANK_TABLE = 0x800C8694u;
constexpr uint32_t BLANK_COUNTER = 0x800C86B4u;
constexpr uint32_t DMA_TABLE = 0x800C86C8u;

// Registers
constexpr uint32_t I_STAT = 0x1F801070u, I_MASK = 0x1F801074u;
constexpr uint32_t DPCR = 0x1F8010F0u, DICR = 0x1F8010F4u;
constexpr uint32_t CH2 = 0x1F8010A0u, CH4 = 0x1F8010C0u, CH6 = 0x1F8010E0u; // MADR; BCR +4, CHCR +8
constexpr uint32_t COUNTER1_TARGET = 0x1F801118u;

// Where the tests put the operation table (its place is the executable's).
constexpr uint32_t OP_TABLE = 0x80108000u;

// Test functions
constexpr uint32_t T_IDLE = 0x807F0000u;
constexpr uint32_t T_SLOT0 = 0x807F0100u;
constexpr uint32_t T_SLOT4 = 0x807F0140u;
constexpr uint32_t T_SLOT7 = 0x807F0180u;
constexpr uint32_t T_DMA2 = 0x807F0200u;
constexpr uint32_t T_DMA4 = 0x807F0240u;
constexpr uint32_t T_DMA6 = 0x807F0280u;
constexpr uint32_t T_CLEAR_TABLE_START = 0x807F0300u;
constexpr uint32_t T_OTC_FROM_SLOT = 0x807F0340u;
constexpr uint32_t T_LINE7 = 0x807F0380u;

// ---------------------------------------------------------------------------
// Recorders around the real kernel and bus

int exceptions;
void counting_exception(void) {
    exceptions++;
    bios_exception();
}

// ---------------------------------------------------------------------------
// Guest callbacks: each records what it saw.

struct seen {
    uint32_t who, value, in_dispatch;
    uint64_t at;
};
std::vector<seen> seen_log;

void record(uint32_t who, uint32_t value) {
    uint32_t ra = R[31];
    R[31] = 0;
    psx_call(IN_DISPATCH_QUERY);
    seen_log.push_back({who, value, R[2], psx_cycles});
    R[31] = ra;
}

void T_slot0(void) { T_ENTRY(807f0100); record(0, LW(BLANK_COUNTER)); }
void T_slot4(void) { T_ENTRY(807f0140); record(4, LW(BLANK_COUNTER)); }
void T_slot7(void) { T_ENTRY(807f0180); record(7, LW(BLANK_COUNTER)); }
void T_dma2(void) { T_ENTRY(807f0200); record(0x102, LW(DICR)); }
void T_dma4(void) { T_ENTRY(807f0240); record(0x104, LW(DICR)); }
void T_dma6(void) { T_ENTRY(807f0280); record(0x106, LW(DICR)); }
void T_line7(void) { T_ENTRY(807f0380); record(0x207, LHU(I_STAT)); }

// A vertical-blank callback that clears a 4-entry ordering table: channel 6 completes at
// once and raises the DMA line while line 0 is being handled.
void T_otc_from_slot(void) { T_ENTRY(807f0340);
    record(0x200, LW(BLANK_COUNTER));
    SW(CH6, 0x80100010u);
    SW(CH6 + 4, 4);
    SW(CH6 + 8, 0x11000002u);
}

class InterruptManager : public ::testing::Test {
protected:
    void SetUp() override {
        guest_runtime_reset();
        kernel_recorder_start(true);
        bus_recorder_start(true);
        psx_hooks.bios_exception = counting_exception;
        seen_log.clear();
        exceptions = 0;

        // The console output that the messages go through.
        plant_console_output();

        // The manager's data.
        // 263 lines to the frame: the tests let the set-up write it to counter 1's target.
        plant_irq_manager(OP_TABLE, LINE_INSTALLER, START, COUNTER1_TARGET);
        guest_data_plant_string("irq_not_started_message", "stopped %04x\n");
        guest_data_plant_string("irq_unhandled_message", "unhandled %04x %04x\n");
        guest_data_plant_string("dma_summary_message", "dma %08x\n");
        guest_data_plant_string("dma_channel_message", " ch%d %06x\n");

        guest_idle_install(T_IDLE);
        functable_add(T_SLOT0, T_slot0);
        functable_add(T_SLOT4, T_slot4);
        functable_add(T_SLOT7, T_slot7);
        functable_add(T_DMA2, T_dma2);
        functable_add(T_DMA4, T_dma4);
        functable_add(T_DMA6, T_dma6);
        functable_add(T_OTC_FROM_SLOT, T_otc_from_slot);
        functable_add(T_LINE7, T_line7);
    }

    uint32_t start() {
        uint32_t v = sandbox_call(START_FRONT);
        kernel_calls().clear();
        bus_writes().clear();
        return v;
    }
    uint32_t call(uint32_t addr, uint32_t a0 = 0, uint32_t a1 = 0) {
        R[4] = a0;
        R[5] = a1;
        return sandbox_call(addr);
    }
    // The main flow runs until the clock reaches t.
    void idle_to(uint64_t t) { guest_idle_until(t); }
    // The clock of the k-th vertical blank after the reset (no render hold in these tests).
    static uint64_t blank(uint64_t k) { return k * PSX_VBLANK_CYCLES; }
};

// ---------------------------------------------------------------------------
// Start

TEST_F(InterruptManager, StartRegistersTheHookAndSetsBothTablesUp) {
    guest_write_words(HANDLERS + 5 * 4, {0xDEAD0005u});   // stale data in the block
    SW(STATE_END - 4, 0x11111111u);                       // the block's last word
    SW(STATE_END, 0x22222222u);                           // the first word after it
    irq_raise(0);                                          // a line already pending
    sk_imask = 0x7FF;
    EXPECT_EQ(sandbox_call(START_FRONT), STATE);

    // The register save ran in the start's frame with s0 = the block; the stack word is the
    // interrupt stack's top; the rest are the caller's (the sandbox's canaries and gp).
    EXPECT_EQ(bios_state.hook_entry, HOOK_BUFFER);
    EXPECT_EQ(LW(HOOK_BUFFER + 0), RESUME);
    EXPECT_EQ(LW(HOOK_BUFFER + 4), INTERRUPT_STACK_TOP);
    EXPECT_EQ(LW(HOOK_BUFFER + 8), 0xC0DE0000u + 30 * 0x111u) << "fp of the caller";
    EXPECT_EQ(LW(HOOK_BUFFER + 12), STATE) << "s0";
    for (uint32_t i = 1; i < 8; i++) EXPECT_EQ(LW(HOOK_BUFFER + 12 + 4 * i), 0xC0DE0000u + (16 + i) * 0x111u);
    EXPECT_EQ(LW(HOOK_BUFFER + 44), SANDBOX_GP);

    EXPECT_EQ(LHU(STARTED), 1u);
    EXPECT_EQ(LW(OP_TABLE + 20), VBLANK_SETTER);
    EXPECT_EQ(LW(OP_TABLE + 4), DMA_SETTER);
    EXPECT_EQ(LW(HANDLERS + 0), VBLANK_HANDLER);
    EXPECT_EQ(LW(HANDLERS + 12), DMA_HANDLER);
    EXPECT_EQ(LW(HANDLERS + 20), 0u) << "the block was cleared";
    EXPECT_EQ(LW(STATE_END - 4), 0u);
    EXPECT_EQ(LW(STATE_END), 0x22222222u) << "1050 words, no more";
    EXPECT_EQ(LHU(INSTALLED), 0x9u);
    EXPECT_EQ(sk_imask, 0x9u) << "lines 0 and 3, enabled by the two installs";
    EXPECT_EQ(sk_istat & 1u, 0u) << "the pending line was acknowledged";
    EXPECT_EQ(io_state.dpcr, 0x33333333u);
    EXPECT_EQ(io_state.dicr, 0u);
    EXPECT_EQ(io_state.tmr[1].target, 263u);
    EXPECT_EQ(LW(BLANK_COUNTER), 0u);
    EXPECT_EQ(psx_sr() & 0x401u, 0x401u) << "the start leaves interrupts enabled";

    // The mask went to 0 before the status register was written with it.
    std::vector<bus_access> first = {bus_writes().begin(), bus_writes().begin() + 2};
    EXPECT_EQ(first, (std::vector<bus_access>{{I_MASK, 0, 2}, {I_STAT, 0, 2}}));
    // The hook, then line 0's install (B0:5Bh(0), C0:0Ah(3, 0): the library acknowledges
    // the blank itself), then A0:72h.
    std::vector<kernel_call> want = {
        {0xB0, 0x19, HOOK_BUFFER, 0}, {0xB0, 0x5B, 0, 0}, {0xC0, 0x0A, 3, 0}, {0xA0, 0x72, 0, 0}};
    EXPECT_EQ(kernel_calls(), want);
}

TEST_F(InterruptManager, SecondStartReturnsZeroAndChangesNothing) {
    start();
    call(FRAME_CALLBACK_FRONT, T_SLOT4);
    idle_to(blank(2) + 100);
    ASSERT_EQ(LW(BLANK_COUNTER), 2u);
    std::vector<uint8_t> before = guest_read(STATE, STATE_END - STATE);
    kernel_calls().clear();
    bus_writes().clear();
    EXPECT_EQ(sandbox_call(START_FRONT), 0u);
    EXPECT_EQ(guest_read(STATE, STATE_END - STATE), before);
    EXPECT_EQ(LW(VBLANK_TABLE + 16), T_SLOT4);
    EXPECT_EQ(LW(BLANK_COUNTER), 2u);
    EXPECT_TRUE(kernel_calls().empty());
    EXPECT_TRUE(bus_writes().empty());
}

// The front ends reach whatever the table holds, with the arguments shown.
struct front_case {
    uint32_t front, word;
    uint32_t want_a0, want_a1; // from a0 = 0x1111, a1 = 0x2222
};
const front_case front_cases[] = {
    {START_FRONT, 12, 0x1111, 0x2222},  {LINE_FRONT, 8, 0x1111, 0x2222},   {DMA_FRONT, 4, 0x1111, 0x2222},
    {FRAME_CALLBACK_FRONT, 20, 4, 0x1111}, {VBLANK_FRONT, 20, 0x1111, 0x2222},
};

TEST_F(InterruptManager, FrontEndsCallThroughTheOperationTable) {
    constexpr uint32_t OTHER_TABLE = 0x80109000u;
    guest_data_plant_values("interrupt_operation_table_word", {OTHER_TABLE});
    for (uint32_t w = 0; w < 6; w++) {
        uint32_t target = 0x807F0800u + 0x40 * w;
        SW(OTHER_TABLE + 4 * w, target);
        sandbox_fake(target, [w](const sandbox_args&) { R[2] = 0xF00 + w; });
    }
    for (const auto& c : front_cases) {
        SCOPED_TRACE(c.front);
        uint32_t target = 0x807F0800u + 0x40 * (c.word / 4);
        size_t n = sandbox_fake_calls(target).size();
        EXPECT_EQ(call(c.front, 0x1111, 0x2222), 0xF00 + c.word / 4) << "the routine's v0 comes back";
        ASSERT_EQ(sandbox_fake_calls(target).size(), n + 1);
        EXPECT_EQ(sandbox_fake_calls(target).back().a[0], c.want_a0);
        EXPECT_EQ(sandbox_fake_calls(target).back().a[1], c.want_a1);
    }
}

// ---------------------------------------------------------------------------
// Vertical-blank slots

TEST_F(InterruptManager, SlotCallbacksRunOncePerBlankAfterTheCounterMoves) {
    start();
    EXPECT_EQ(call(VBLANK_FRONT, 7, T_SLOT7), 0u);
    EXPECT_EQ(call(FRAME_CALLBACK_FRONT, T_SLOT4), 0u);
    EXPECT_EQ(call(VBLANK_FRONT, 0, T_SLOT0), 0u);
    idle_to(blank(3) + 1000);
    ASSERT_EQ(seen_log.size(), 9u);
    for (uint32_t k = 1; k <= 3; k++) {
        const uint32_t slots[] = {0, 4, 7};
        for (uint32_t i = 0; i < 3; i++) {
            const seen& s = seen_log[3 * (k - 1) + i];
            EXPECT_EQ(s.who, slots[i]) << "slot order at blank " << k;
            EXPECT_EQ(s.value, k) << "the counter moved first";
            EXPECT_EQ(s.in_dispatch, 1u) << "inside the dispatcher";
            EXPECT_GE(s.at, blank(k));
            EXPECT_LT(s.at, blank(k) + 2000) << "taken at the blank's event point";
        }
    }
    EXPECT_EQ(exceptions, 3);
    EXPECT_EQ(call(IN_DISPATCH_QUERY), 0u) << "outside a handler";
    EXPECT_EQ(sk_istat & 1u, 0u);
}

TEST_F(InterruptManager, SlotSetterReturnsTheOldCallbackAndWritesOnlyAChange) {
    start();
    EXPECT_EQ(call(VBLANK_FRONT, 4, T_SLOT4), 0u);
    // Setting the same callback writes nothing: a watch on the word would show a store.
    SW(VBLANK_TABLE + 16, T_SLOT4);
    EXPECT_EQ(call(VBLANK_SETTER, 4, T_SLOT4), T_SLOT4);
    EXPECT_EQ(call(VBLANK_FRONT, 4, 0), T_SLOT4);
    EXPECT_EQ(LW(VBLANK_TABLE + 16), 0u);
    // Outside slots 0 to 7 nothing is written: slot 8 would be the counter.
    SW(BLANK_COUNTER, 77);
    EXPECT_EQ(call(VBLANK_SETTER, 8, T_SLOT0), 0u);
    EXPECT_EQ(LW(BLANK_COUNTER), 77u);
}

// A callback that changes a later slot: each slot is read at its turn.
TEST_F(InterruptManager, ACallbackMayFillALaterSlotForTheSameBlank) {
    start();
    sandbox_fake(0x807F0900u, [](const sandbox_args&) { SW(VBLANK_TABLE + 4 * 6, T_SLOT7); });
    call(VBLANK_FRONT, 1, 0x807F0900u);
    idle_to(blank(1) + 1000);
    ASSERT_EQ(seen_log.size(), 1u);
    EXPECT_EQ(seen_log[0].who, 7u);
    EXPECT_EQ(seen_log[0].value, 1u);
}

// ---------------------------------------------------------------------------
// The interrupt leaves no trace in the interrupted code

struct interrupt_case {
    const char* what;
    bool vblank, dma;
};
const interrupt_case interrupt_cases[] = {{"vertical blank", true, false}, {"DMA", false, true}, {"both", true, true}};

TEST_F(InterruptManager, AfterEachInterruptAllRegistersAreAsBefore) {
    for (const auto& c : interrupt_cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        start();
        call(VBLANK_FRONT, 0, T_SLOT0);
        call(DMA_FRONT, 6, T_DMA6);
        const uint32_t sp = 0x801F0000u;
        for (uint32_t a = sp - 256; a < sp; a += 4) SW(a, 0x5A5A0000u | (a & 0xFFFF));
        std::vector<uint8_t> below = guest_read(sp - 256, 256);
        if (c.dma) {
            SW(CH6, 0x80100010u);
            SW(CH6 + 4, 4);
            SW(CH6 + 8, 0x11000002u); // completes at once and flags channel 6
            ASSERT_EQ(sk_istat & 8u, 8u);
        }
        uint32_t saved[32];
        for (int r = 1; r < 32; r++) R[r] = 0x10000000u * (uint32_t)(r % 7) + 0x01010101u * (uint32_t)r;
        R[29] = sp;
        HI = 0x12345678u;
        LO = 0x9ABCDEF0u;
        std::copy(std::begin(R), std::end(R), saved);
        uint32_t sr = psx_sr();
        psx_cycles = c.vblank ? frame_at : psx_cycles + 10;
        psx_events(); // the event point of the interrupted code
        EXPECT_EQ(exceptions, 1);
        EXPECT_EQ(seen_log.size(), (size_t)(c.vblank + c.dma));
        for (int r = 0; r < 32; r++) EXPECT_EQ(R[r], saved[r]) << "R[" << r << "]";
        EXPECT_EQ(HI, 0x12345678u);
        EXPECT_EQ(LO, 0x9ABCDEF0u);
        EXPECT_EQ(psx_sr(), sr);
        EXPECT_EQ(psx_in_exception, 0);
        EXPECT_EQ(guest_read(sp - 256, 256), below) << "the manager runs on its own stack";
        EXPECT_EQ(sk_istat & sk_imask, 0u) << "every handled line acknowledged";
    }
}

// ---------------------------------------------------------------------------
// Dispatch order and acknowledges

TEST_F(InterruptManager, LinesAreHandledInOrderEachAcknowledgedAlone) {
    start();
    call(VBLANK_FRONT, 0, T_SLOT0);
    call(DMA_FRONT, 6, T_DMA6);
    // Channel 6 finishes just before the blank; interrupts are off until both are pending.
    psx_set_sr(psx_sr() & ~0x401u);
    SW(CH6, 0x80100010u);
    SW(CH6 + 4, 4);
    SW(CH6 + 8, 0x11000002u);
    psx_cycles = frame_at;
    psx_events();
    ASSERT_EQ(sk_istat & 9u, 9u);
    bus_writes().clear();
    psx_set_sr(psx_sr() | 0x401u);
    psx_events();
    EXPECT_EQ(exceptions, 1);
    ASSERT_EQ(seen_log.size(), 2u);
    EXPECT_EQ(seen_log[0].who, 0u) << "line 0 first";
    EXPECT_EQ(seen_log[1].who, 0x106u);
    EXPECT_EQ(bus_writes_to(I_STAT), (std::vector<bus_access>{{I_STAT, 0xFFFE, 2}, {I_STAT, 0xFFF7, 2}}));
}

TEST_F(InterruptManager, ALineRaisedDuringAHandlerIsHandledInTheSameDispatch) {
    start();
    call(VBLANK_FRONT, 2, T_OTC_FROM_SLOT);
    call(DMA_FRONT, 6, T_DMA6);
    idle_to(blank(1) + 1000);
    EXPECT_EQ(exceptions, 1);
    ASSERT_EQ(seen_log.size(), 2u);
    EXPECT_EQ(seen_log[0].who, 0x200u);
    EXPECT_EQ(seen_log[1].who, 0x106u);
    EXPECT_EQ(LW(0x80100010u), 0x0010000Cu) << "the ordering table was cleared";
    EXPECT_EQ(LW(0x80100004u), 0x00FFFFFFu);
}

// Channels 2 and 4 finish at the same moment. DICR worked by hand: the setters leave
// 0x00940000 (channel 4 enabled first: 0x00900000, then channel 2); both completions set
// flags 26 and 28 and the summary flag: 0x94940000. Channel 2's acknowledge writes
// 0x94940000 & 0x04FFFFFF = 0x04940000 (the bus keeps flag 28 and the summary: 0x90940000),
// channel 4's 0x90940000 & 0x10FFFFFF = 0x10940000 (nothing left: 0x00940000).
TEST_F(InterruptManager, DmaCallbacksOfSeveralChannelsRunInChannelOrderWithSingleFlagAcknowledges) {
    spu_install();
    spu_reset();
    start();
    EXPECT_EQ(call(DMA_FRONT, 4, T_DMA4), 0u);
    EXPECT_EQ(call(DMA_FRONT, 2, T_DMA2), 0u);
    EXPECT_EQ(io_state.dicr, 0x00940000u);
    // 64 words each from RAM: a GPU block of no-operation words, a sound block.
    for (uint32_t i = 0; i < 64; i++) SW(0x80100000u + 4 * i, 0);
    bus_writes().clear();
    SW(CH4, 0x80100000u);
    SW(CH4 + 4, (1u << 16) | 64u);
    SW(CH4 + 8, 0x01000201u);
    SW(CH2, 0x80100000u);
    SW(CH2 + 4, (1u << 16) | 64u);
    SW(CH2 + 8, 0x01000201u);
    ASSERT_EQ(io_state.dma_end[2], io_state.dma_end[4]);
    idle_to(io_state.dma_end[2] + 1000);
    EXPECT_EQ(exceptions, 1) << "one interrupt for both";
    ASSERT_EQ(seen_log.size(), 2u);
    EXPECT_EQ(seen_log[0].who, 0x102u);
    EXPECT_EQ(seen_log[0].value, 0x90940000u) << "channel 2's own flag acknowledged, channel 4's still set";
    EXPECT_EQ(seen_log[1].who, 0x104u);
    EXPECT_EQ(seen_log[1].value, 0x00940000u);
    EXPECT_EQ(bus_writes_to(DICR), (std::vector<bus_access>{{DICR, 0x04940000u, 4}, {DICR, 0x10940000u, 4}}));
    EXPECT_EQ(bus_writes_to(I_STAT), (std::vector<bus_access>{{I_STAT, 0xFFF7, 2}}));
    EXPECT_EQ(kernel_console(), "") << "the summary flag is 0 after the acknowledges";
}

// Edge cases of the setter on the register value (worked from the setter's formula).
struct dma_setter_case {
    uint32_t channel, callback, dicr_before, written;
};
const dma_setter_case dma_setter_cases[] = {
    {2, T_DMA2, 0x84000000u, 0x00840000u}, // enabled, global on, the pending flag not acknowledged
    {2, 0, 0x00840004u, 0x00800004u},      // disabled, the global enable stays on
    {0, T_DMA2, 0x0001803Fu, 0x0081803Fu},
    {6, T_DMA2, 0x00000000u, 0x00C00000u},
};

TEST_F(InterruptManager, DmaSetterEnablesTheChannelWithoutAcknowledgingAFlag) {
    start();
    for (const auto& c : dma_setter_cases) {
        SCOPED_TRACE(c.dicr_before);
        // The old callback differs from the new one in every case.
        SW(DMA_TABLE + 4 * c.channel, c.callback ? 0u : T_DMA4);
        io_state.dicr = c.dicr_before;
        bus_writes().clear();
        call(DMA_SETTER, c.channel, c.callback);
        EXPECT_EQ(bus_writes_to(DICR), (std::vector<bus_access>{{DICR, c.written, 4}}));
        EXPECT_EQ(LW(DMA_TABLE + 4 * c.channel), c.callback);
    }
    bus_writes().clear();
    EXPECT_EQ(call(DMA_SETTER, 2, 0), 0u) << "clearing an empty channel writes nothing";
    EXPECT_EQ(call(DMA_SETTER, 7, T_DMA2), 0u) << "bit 23 is the global enable, no channel";
    EXPECT_TRUE(bus_writes().empty());
}

TEST_F(InterruptManager, SummaryFlagWithoutAChannelFlagIsReportedWithEveryChannelsAddress) {
    start();
    for (uint32_t ch = 0; ch < 7; ch++) io_state.dma_madr[ch] = 0x100 * (ch + 1);
    io_state.dicr = 0x80848000u; // summary set, bit 15 set, no channel flag
    sandbox_call(DMA_HANDLER);
    EXPECT_EQ(kernel_console(), "dma 80848000\n ch0 000100\n ch1 000200\n ch2 000300\n ch3 000400\n ch4 000500\n"
                       " ch5 000600\n ch6 000700\n");
    EXPECT_EQ(io_state.dicr, 0x80848000u) << "the register is not changed";
}

// ---------------------------------------------------------------------------
// Line installer and the mask write

TEST_F(InterruptManager, InstallingTheHandlerAlreadyThereTouchesNothing) {
    start();
    EXPECT_EQ(call(LINE_FRONT, 0, VBLANK_HANDLER), VBLANK_HANDLER);
    EXPECT_TRUE(bus_writes().empty());
    EXPECT_TRUE(kernel_calls().empty());
}

struct line_case {
    uint32_t line;
    std::vector<kernel_call> removing; // the kernel calls for installing 0
};
const line_case line_cases[] = {
    {0, {{0xB0, 0x5B, 1, 0}, {0xC0, 0x0A, 3, 1}}},
    {4, {{0xC0, 0x0A, 0, 1}}},
    {5, {{0xC0, 0x0A, 1, 1}}},
    {6, {{0xC0, 0x0A, 2, 1}}},
    {7, {}},
    {10, {}},
};

TEST_F(InterruptManager, LineHandlersHandTheAcknowledgeToTheKernelWhileUninstalled) {
    start();
    for (const auto& c : line_cases) {
        SCOPED_TRACE(c.line);
        const uint32_t bit = 1u << c.line;
        // Install a handler: the flag 0 calls, the mask and installed bits set.
        kernel_calls().clear();
        bus_writes().clear();
        uint32_t old = LW(HANDLERS + 4 * c.line);
        uint32_t mask_before = sk_imask;
        EXPECT_EQ(call(LINE_FRONT, c.line, T_LINE7), old);
        std::vector<kernel_call> installing = c.removing; // the same calls with flag 0
        for (auto& k : installing) (k.fn == 0x5B ? k.a[0] : k.a[1]) = 0;
        EXPECT_EQ(kernel_calls(), installing);
        EXPECT_EQ(bus_writes_to(I_MASK), (std::vector<bus_access>{{I_MASK, 0, 2}, {I_MASK, mask_before | bit, 2}}))
            << "masked while the table changes";
        EXPECT_EQ(LHU(INSTALLED) & bit, bit);
        EXPECT_EQ(LW(HANDLERS + 4 * c.line), T_LINE7);
        // Remove it: flag 1.
        kernel_calls().clear();
        bus_writes().clear();
        EXPECT_EQ(call(LINE_FRONT, c.line, 0), T_LINE7);
        EXPECT_EQ(kernel_calls(), c.removing);
        EXPECT_EQ(sk_imask & bit, 0u);
        EXPECT_EQ(LHU(INSTALLED) & bit, 0u);
        EXPECT_EQ(LW(HANDLERS + 4 * c.line), 0u);
    }
}

TEST_F(InterruptManager, InstallerStoresNothingWhileStoppedOrForALineBeyondTen) {
    EXPECT_EQ(call(LINE_INSTALLER, 3, T_LINE7), 0u) << "not started";
    EXPECT_EQ(LW(HANDLERS + 12), 0u);
    EXPECT_TRUE(bus_writes().empty());
    start();
    std::vector<uint8_t> before = guest_read(STATE, 0x40);
    EXPECT_EQ(call(LINE_INSTALLER, 11, T_LINE7), 0u);
    EXPECT_EQ(call(LINE_INSTALLER, 0xFFFFFFFFu, T_LINE7), 0u);
    EXPECT_EQ(guest_read(STATE, 0x40), before) << "the installed mask and the saves stay";
    EXPECT_TRUE(bus_writes().empty());
}

TEST_F(InterruptManager, MaskWriteReturnsTheOldMask) {
    start();
    sk_imask = 0x0085;
    EXPECT_EQ(call(MASK_WRITE, 0x0009), 0x0085u);
    EXPECT_EQ(sk_imask, 0x0009u) << "exactly lines 0 and 3";
    EXPECT_EQ(bus_writes_to(I_MASK), (std::vector<bus_access>{{I_MASK, 0x0009, 2}}));
}

// ---------------------------------------------------------------------------
// Failure paths of the dispatcher

// Line 7 is enabled but has no handler: it stays pending and every event point enters
// again. The first 2,049 passes only count; the 2,050th reports the status and the mask and
// acknowledges every line.
TEST_F(InterruptManager, UnhandledLineIsReportedOnThe2050thPassInARow) {
    start();
    call(MASK_WRITE, 0x0089);
    irq_raise(7);
    for (int i = 1; i <= 2049; i++) psx_events();
    EXPECT_EQ(exceptions, 2049);
    EXPECT_EQ(LW(UNHANDLED_PASSES), 2049u);
    EXPECT_EQ(kernel_console(), "");
    EXPECT_EQ(sk_istat & 0x80u, 0x80u);
    psx_events();
    EXPECT_EQ(kernel_console(), "unhandled 0080 0089\n");
    EXPECT_EQ(LW(UNHANDLED_PASSES), 0u);
    EXPECT_EQ(sk_istat, 0u);
    EXPECT_EQ(bus_writes_to(I_STAT).back(), (bus_access{I_STAT, 0, 2}));

    // A pass that ends with nothing pending and enabled starts the count again.
    irq_raise(7);
    for (int i = 0; i < 5; i++) psx_events();
    EXPECT_EQ(LW(UNHANDLED_PASSES), 5u);
    sk_istat = 0;
    idle_to(frame_at + 1000); // a blank, handled
    EXPECT_EQ(LW(UNHANDLED_PASSES), 0u);
}

TEST_F(InterruptManager, InterruptWhileStoppedIsReportedAndAcknowledgesNothing) {
    start();
    bus_writes().clear();
    EXPECT_EQ(call(STOP), STATE);
    // The hook stays registered (B0:18h does nothing): an enabled blank reaches the
    // dispatcher's stopped path.
    call(MASK_WRITE, 0x0001);
    psx_set_sr(psx_sr() | 0x401u);
    psx_cycles = frame_at;
    psx_events();
    EXPECT_EQ(exceptions, 1);
    EXPECT_EQ(kernel_console(), "stopped 0001\n");
    EXPECT_EQ(sk_istat & 1u, 1u) << "nothing acknowledged";
    EXPECT_EQ(LW(BLANK_COUNTER), 0u);
    EXPECT_EQ(psx_in_exception, 0);
}

TEST_F(InterruptManager, StopMasksEverythingAndRestartPutsItBack) {
    start();
    call(VBLANK_FRONT, 0, T_SLOT0);
    io_state.dpcr = 0x3333BB33u; // channels 2 and 3 enabled
    kernel_calls().clear();
    bus_writes().clear();
    EXPECT_EQ(call(STOP), STATE);
    EXPECT_EQ(LHU(SAVED_MASK), 0x9u);
    EXPECT_EQ(LW(SAVED_DMA), 0x3333BB33u);
    EXPECT_EQ(sk_imask, 0u);
    EXPECT_EQ(io_state.dpcr, 0x33333333u) << "every enable bit off, priorities kept";
    EXPECT_EQ(psx_sr() & 0x401u, 0u) << "left in the critical section";
    EXPECT_EQ(LHU(STARTED), 0u);
    EXPECT_EQ(kernel_calls(), (std::vector<kernel_call>{{0xB0, 0x18, 0, 0}}));
    EXPECT_EQ(bus_writes_to(I_MASK), (std::vector<bus_access>{{I_MASK, 0, 2}}));
    EXPECT_EQ(bus_writes_to(I_STAT), (std::vector<bus_access>{{I_STAT, 0, 2}}));
    EXPECT_EQ(call(STOP), 0u) << "already stopped";

    idle_to(blank(2) + 1000);
    EXPECT_TRUE(seen_log.empty()) << "no blank is taken while stopped";

    kernel_calls().clear();
    EXPECT_EQ(call(RESTART), STATE);
    EXPECT_EQ(kernel_calls(), (std::vector<kernel_call>{{0xB0, 0x19, HOOK_BUFFER, 0}}));
    EXPECT_EQ(sk_imask, 0x9u);
    EXPECT_EQ(io_state.dpcr, 0x3333BB33u);
    EXPECT_EQ(psx_sr() & 0x401u, 0x401u);
    // The blank left pending while stopped is taken at the next event point (this call's
    // entry); the counter missed the other one.
    EXPECT_EQ(call(RESTART), 0u) << "already started";
    ASSERT_EQ(seen_log.size(), 1u);
    EXPECT_EQ(seen_log[0].value, 1u);
    idle_to(blank(3) + 1000);
    ASSERT_EQ(seen_log.size(), 2u);
    EXPECT_EQ(seen_log[1].value, 2u);
}

// ---------------------------------------------------------------------------
// Pieces

TEST_F(InterruptManager, WordClearsWriteTheirCountAndReturnMinusOne) {
    for (uint32_t fn : {CLEAR_A, CLEAR_B, CLEAR_C}) {
        SCOPED_TRACE(fn);
        guest_write_words(0x80100000u, {1, 2, 3, 4, 5});
        EXPECT_EQ(call(fn, 0x80100004u, 3), 0xFFFFFFFFu);
        const uint32_t want[] = {1, 0, 0, 0, 5};
        for (uint32_t i = 0; i < 5; i++) EXPECT_EQ(LW(0x80100000u + 4 * i), want[i]);
        EXPECT_EQ(call(fn, 0x80100000u, 0), 0xFFFFFFFFu);
        EXPECT_EQ(LW(0x80100000u), 1u) << "a count of 0 writes nothing";
    }
}

TEST_F(InterruptManager, RegisterSaveFillsTheHookBufferLayout) {
    R[4] = 0x80100000u;
    R[28] = 0x800D0B48u;
    for (int i = 0; i < 12; i++) SW(0x80100000u + 4 * (uint32_t)i, 0xFFFFFFFFu);
    EXPECT_EQ(sandbox_call(REGISTER_SAVE), 0u);
    EXPECT_EQ(LW(0x80100000u + 0), 0u) << "ra as the sandbox called it";
    EXPECT_EQ(LW(0x80100000u + 4), SANDBOX_SP);
    EXPECT_EQ(LW(0x80100000u + 8), 0xC0DE0000u + 30 * 0x111u);
    for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(LW(0x80100000u + 12 + 4 * i), 0xC0DE0000u + (16 + i) * 0x111u);
    EXPECT_EQ(LW(0x80100000u + 44), 0x800D0B48u);
}

// The resumption point entered with v0 = 0 outside an interrupt is the start's tail: in the
// start's frame it registers the buffer, marks the manager started, sets the tables up and
// returns the block, restoring s0 and ra from the frame.
void T_resume_in_a_frame(void) { T_ENTRY(807f0400);
    uint32_t sp = R[29] - 24;
    R[29] = sp;
    SW(sp + 16, R[16]);
    SW(sp + 20, 0x807F0444u); // the start's caller, as the frame holds it
    R[16] = STATE;
    R[2] = 0;
    psx_call(RESUME);
}

TEST_F(InterruptManager, ResumptionPointWithZeroFinishesTheStartInItsFrame) {
    functable_add(0x807F0400u, T_resume_in_a_frame);
    // The entry closes the frame and restores s0 (the canary check shows it).
    EXPECT_EQ(sandbox_call(0x807F0400u), STATE);
    EXPECT_EQ(R[31], 0x807F0444u) << "ra from the frame";
    EXPECT_EQ(LHU(STARTED), 1u);
    EXPECT_EQ(LW(HOOK_BUFFER + 4), INTERRUPT_STACK_TOP);
    EXPECT_EQ(bios_state.hook_entry, HOOK_BUFFER);
    EXPECT_EQ(LW(OP_TABLE + 20), VBLANK_SETTER);
    EXPECT_EQ(LW(OP_TABLE + 4), DMA_SETTER);
}

// With the register words pointing at RAM, the start's register traffic lands there and
// the bus sees none of it: the words are what the code follows.
TEST_F(InterruptManager, PlantedRegisterWordsAreTheOnesUsed) {
    constexpr uint32_t FAKE = 0x80100040u; // status, mask, DMA control, set-up, DMA interrupt
    guest_write_words(FAKE, {0xAAAA, 0x5555, 0, 0, 0xFFFFFFFFu});
    guest_data_plant_values("irq_manager_status_register_word", {FAKE});
    guest_data_plant_values("irq_manager_mask_register_word", {FAKE + 4});
    guest_data_plant_values("irq_manager_dma_control_word", {FAKE + 8});
    guest_data_plant_values("vblank_setup_register_word", {FAKE + 12});
    guest_data_plant_values("dma_interrupt_register_word", {FAKE + 16});
    EXPECT_EQ(sandbox_call(START_FRONT), STATE);
    EXPECT_EQ(LHU(FAKE), 0u) << "acknowledged with the mask's value 0";
    EXPECT_EQ(LHU(FAKE + 4), 0x9u);
    EXPECT_EQ(LW(FAKE + 8), 0x33333333u);
    EXPECT_EQ(LW(FAKE + 12), 263u);
    EXPECT_EQ(LW(FAKE + 16), 0u);
    EXPECT_TRUE(bus_writes().empty());
    EXPECT_EQ(sk_imask, 0u);
}

} // namespace

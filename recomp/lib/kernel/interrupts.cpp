// The interrupt and callback manager: one handler per interrupt line (0 to 10), registered
// with the kernel as the exception hook. At every interrupt the kernel resumes the manager
// where its start saved its registers (0x8009FEAC), on the manager's own stack; the
// dispatcher acknowledges each pending line that has a handler, calls it, and ends the
// interrupt with B0:17h.
//
// Callers reach the manager through five front ends that call through its operation table
// in the executable's data. The hardware registers are named by words of that data too.
#include "generated/recomp/lib/kernel/lib_irq.h"
#include "runtime/guest/guest.h"

namespace {

constexpr uint32_t OPERATION_TABLE_WORD = INTERRUPT_OPERATION_TABLE_WORD;
constexpr uint32_t STATUS_REGISTER_WORD = IRQ_MANAGER_STATUS_REGISTER_WORD;
constexpr uint32_t MASK_REGISTER_WORD = IRQ_MANAGER_MASK_REGISTER_WORD;
constexpr uint32_t DMA_CONTROL_WORD = IRQ_MANAGER_DMA_CONTROL_WORD;

// Words of the operation table.
constexpr uint32_t OP_DMA_SETTER = 4;
constexpr uint32_t OP_LINE_INSTALLER = 8;
constexpr uint32_t OP_START = 12;
constexpr uint32_t OP_VBLANK_SETTER = 20;

// The manager's state block and its fields.
constexpr uint32_t STATE = IRQ_MANAGER_STATE;
constexpr uint32_t STATE_WORDS = 1050; // cleared by the start
constexpr guest_var<uint16_t> STARTED{STATE + 0x00, 1};
constexpr guest_var<uint16_t> IN_DISPATCH{STATE + 0x02, 1};
constexpr guest_var<uint32_t> HANDLERS{STATE + 0x04, 11};   // a handler per line
constexpr guest_var<uint16_t> INSTALLED{STATE + 0x30, 1};   // bit n while line n has a handler
constexpr guest_var<uint16_t> SAVED_MASK{STATE + 0x32, 1};  // kept by the stop routine
constexpr guest_var<uint32_t> SAVED_DMA{STATE + 0x34, 1};   // kept by the stop routine
constexpr uint32_t HOOK_BUFFER = STATE + 0x38;              // the hook jump buffer, 12 words
constexpr uint32_t INTERRUPT_STACK_TOP = STATE + 0x1018;    // the top of the interrupt stack
constexpr uint32_t LINES = 11;

// The hook jump buffer.
constexpr uint32_t BUF_RA = 0;
constexpr uint32_t BUF_SP = 4;
constexpr uint32_t BUF_FP = 8;
constexpr uint32_t BUF_S0 = 12; // s0 to s7, a word each
constexpr uint32_t BUF_GP = 44;

// Where the register save returns to (an entry), and the dispatcher's return address
// inside it.
constexpr uint32_t RESUME = 0x8009FEACu;
constexpr uint32_t DISPATCH_RETURN = IRQ_DISPATCH_RETURN;

// The start's frame: s0 and ra.
constexpr uint32_t START_FRAME = 24;
constexpr uint32_t START_SAVED_S0 = 16;
constexpr uint32_t START_SAVED_RA = 20;

// The dispatcher's frame: s0 to s4 and ra, above the callee's home slots.
constexpr uint32_t DISPATCH_FRAME = 40;
constexpr uint32_t DISPATCH_SAVED_S0 = 16;
constexpr uint32_t DISPATCH_SAVED_RA = 36;
constexpr uint32_t DISPATCH_SAVED = 5; // s0 to s4

constexpr int32_t UNHANDLED_LIMIT = 2048;
constexpr uint32_t DMA_CONTROL_START = 0x33333333u; // every channel off, priority 3
constexpr uint32_t DMA_CONTROL_ENABLES = 0x77777777u; // clears every channel's enable bit

// The 16-bit lines that are pending, enabled and have a handler.
uint32_t handled_pending(uint32_t status_reg, uint32_t mask_reg) {
    uint32_t p = LHU(status_reg) & GET(INSTALLED) & LHU(mask_reg);
    CHARGE(6);
    return p;
}

} // namespace

// Calls the operation table's word `word` with the registers as they stand; v0 is the
// callee's. `caller` is the front end's address, the return-address hint.
static void call_through_table(uint32_t word, uint32_t caller) {
    uint32_t target = LW(LW(OPERATION_TABLE_WORD) + word);
    R[31] = caller;
    CHARGE(4);
    psx_call(target);
    CHARGE(2);
}

// The start routine and the resumption point share their tail: the start saves its
// registers with the return address 0x8009FEAC and falls into it with v0 = 0; the kernel
// resumes there with v0 = 1 at every interrupt, on the interrupt stack.
static void start_body(uint32_t entry) {
    constexpr uint32_t sk_self = 0x8009FE44u;
    uint32_t sp, mask_reg;
    if (entry == RESUME) goto resume;

    sp = frame_open(START_FRAME);
    frame_save(sp, START_SAVED_S0, 16);
    frame_save(sp, START_SAVED_RA, 31);
    R[16] = STATE;
    CHARGE(6);
    if (GET(STARTED) != 0) {
        R[2] = 0;
        goto leave;
    }
    // Nothing may be taken while the manager sets up: mask every line, acknowledge them all.
    mask_reg = LW(MASK_REGISTER_WORD);
    SH(mask_reg, 0);
    SH(LW(STATUS_REGISTER_WORD), LHU(mask_reg));
    SW(LW(DMA_CONTROL_WORD), DMA_CONTROL_START);
    R[4] = STATE;
    R[5] = STATE_WORDS;
    CHARGE(13);
    CALL(800a034c);
    R[4] = HOOK_BUFFER;
    CHARGE(3);
    CALL_RA(800aa010, RESUME);

resume:
    CHARGE(2);
    if (R[2] != 0) {
        CHARGE(2);
        CALL_RA(8009ff1c, DISPATCH_RETURN); // ends the interrupt; returns only outside one
    }
    SW(HOOK_BUFFER + BUF_SP, INTERRUPT_STACK_TOP);
    R[4] = HOOK_BUFFER;
    CHARGE(5);
    CALL(800aa04c); // B0:19h: the kernel resumes this buffer at every interrupt
    PUT(STARTED, 1);
    CHARGE(4);
    CALL(800aa05c); // the vertical-blank table, its setter's address in v0
    SW(LW(OPERATION_TABLE_WORD) + OP_VBLANK_SETTER, R[2]);
    CHARGE(4);
    CALL(800aa17c); // the DMA table, its setter's address in v0
    SW(LW(OPERATION_TABLE_WORD) + OP_DMA_SETTER, R[2]);
    CHARGE(4);
    CALL(800aa424); // A0:72h
    CHARGE(2);
    CALL(800a45a8); // interrupts on from here, whatever the caller had
    R[2] = STATE;
    CHARGE(1);

leave:
    sp = R[29];
    frame_restore(sp, START_SAVED_S0, 16);
    frame_restore(sp, START_SAVED_RA, 31);
    frame_close(sp, START_FRAME);
    CHARGE(5);
}

// Start front end: table word +12 with the arguments unchanged.
void F_8009fd28(void) { ENTRY(8009fd28);
    call_through_table(OP_START, sk_self);
}

// Line front end: a0 line, a1 handler; v0 = the previous handler (table word +8).
void F_8009fd58(void) { ENTRY(8009fd58);
    call_through_table(OP_LINE_INSTALLER, sk_self);
}

// DMA front end: a0 channel, a1 callback; v0 = the previous callback (table word +4).
void F_8009fd88(void) { ENTRY(8009fd88);
    call_through_table(OP_DMA_SETTER, sk_self);
}

// The game's frame callback: a0 goes into vertical-blank slot 4; v0 = the slot's previous
// callback (table word +20).
void F_8009fdb8(void) { ENTRY(8009fdb8);
    R[5] = R[4];
    R[4] = 4;
    CHARGE(2);
    call_through_table(OP_VBLANK_SETTER, sk_self);
}

// Vertical-blank front end: a0 slot, a1 callback; v0 = the previous callback (table word +20).
void F_8009fdec(void) { ENTRY(8009fdec);
    call_through_table(OP_VBLANK_SETTER, sk_self);
}

// v0 = 1 while the dispatcher runs (the caller is inside a handler), else 0.
void F_8009fe1c(void) { ENTRY(8009fe1c);
    R[2] = GET(IN_DISPATCH);
    CHARGE(3);
}

// Writes a0 (16 bits) into the interrupt mask register; v0 = the previous mask.
void F_8009fe2c(void) { ENTRY(8009fe2c);
    uint32_t mask_reg = LW(MASK_REGISTER_WORD);
    uint32_t old = LHU(mask_reg);
    SH(mask_reg, R[4]);
    R[2] = old;
    CHARGE(6);
}

// Start: v0 = the state block's address, or 0 when the manager is already started.
void F_8009fe44(void) { ENTRY(8009fe44);
    start_body(0x8009FE44u);
}

// The resumption point: v0 = 1 enters the dispatcher (an interrupt); then, or with v0 = 0,
// the rest of the start.
void F_8009feac(void) { ENTRY(8009feac);
    start_body(RESUME);
}

// Dispatcher: acknowledges and handles every pending, enabled line that has a handler,
// lines 0 to 10 in order, until none is left; counts passes that leave an unhandled line
// pending; ends the interrupt through B0:17h.
void F_8009ff1c(void) { ENTRY(8009ff1c);
    uint32_t sp = frame_open(DISPATCH_FRAME);
    for (uint32_t i = 0; i < DISPATCH_SAVED; i++) SW(sp + DISPATCH_SAVED_S0 + 4 * i, R[16 + i]);
    frame_save(sp, DISPATCH_SAVED_RA, 31);
    uint32_t status_reg = LW(STATUS_REGISTER_WORD), mask_reg = LW(MASK_REGISTER_WORD);
    CHARGE(13);
    if (GET(STARTED) == 0) {
        R[4] = IRQ_NOT_STARTED_MESSAGE;
        R[5] = LHU(status_reg);
        CHARGE(5);
        CALL(800a2d28);
        CHARGE(2);
        CALL(800aa43c); // B0:17h
        goto leave;
    }
    PUT(IN_DISPATCH, 1);
    CHARGE(2);
    for (uint32_t pending = handled_pending(status_reg, mask_reg); pending != 0;
         pending = handled_pending(status_reg, mask_reg)) {
        uint32_t rest = pending;
        for (uint32_t n = 0; n < LINES && (rest & 0xFFFFu) != 0; n++, rest >>= 1) {
            CHARGE(2);
            if (rest & 1) {
                SH(status_reg, ~(1u << n)); // acknowledges this line alone
                uint32_t handler = GET(HANDLERS, n);
                CHARGE(6);
                if (handler != 0) {
                    R[31] = sk_self;
                    CHARGE(2);
                    psx_call(handler);
                }
            }
            BACKEDGE(4);
        }
        EVENT_CHECK();
    }
    // A line pending and enabled without a handler stays pending; after enough passes in a
    // row it is reported and every line acknowledged.
    {
        uint32_t status = LHU(status_reg), mask = LHU(mask_reg);
        CHARGE(5);
        if ((status & mask) != 0) {
            int32_t c = (int32_t)GET(IRQ_UNHANDLED_PASSES);
            PUT(IRQ_UNHANDLED_PASSES, (uint32_t)c + 1);
            CHARGE(4);
            if (c > UNHANDLED_LIMIT) {
                R[4] = IRQ_UNHANDLED_MESSAGE;
                R[5] = status;
                R[6] = mask;
                CHARGE(5);
                CALL(800a2d28);
                PUT(IRQ_UNHANDLED_PASSES, 0);
                SH(status_reg, 0);
                CHARGE(2);
            }
        } else {
            PUT(IRQ_UNHANDLED_PASSES, 0);
            CHARGE(1);
        }
    }
    PUT(IN_DISPATCH, 0);
    CHARGE(3);
    CALL(800aa43c); // B0:17h: the kernel restores the interrupted code

leave:
    sp = R[29];
    for (uint32_t i = 0; i < DISPATCH_SAVED; i++) R[16 + i] = LW(sp + DISPATCH_SAVED_S0 + 4 * i);
    frame_restore(sp, DISPATCH_SAVED_RA, 31);
    frame_close(sp, DISPATCH_FRAME);
    CHARGE(9);
}

// Line installer: a0 line 0..10, a1 handler or 0; v0 = the previous handler. Changes
// nothing while the manager is stopped or when the handler is already installed. Line 0 and
// the counter lines 4 to 6 hand their acknowledgement to the kernel while they have no
// handler, and take it back when one is installed.
void F_800a00ec(void) { ENTRY(800a00ec);
    uint32_t line = R[4], handler = R[5];
    CHARGE(2);
    // The console routine stores the handler at line a0 unchecked; the table has eleven
    // entries and a higher line would overwrite the manager's state after it. Lines above 10
    // are refused here: nothing changes and v0 is 0.
    if (line >= LINES) {
        R[2] = 0;
        CHARGE(3);
        return;
    }
    uint32_t old = GET(HANDLERS, line);
    CHARGE(4);
    if (handler == old || GET(STARTED) == 0) {
        R[2] = old;
        CHARGE(4);
        return;
    }
    uint32_t mask_reg = LW(MASK_REGISTER_WORD);
    uint32_t m = LHU(mask_reg);
    SH(mask_reg, 0); // no line is taken while the table changes
    uint32_t bit = 1u << line;
    PUT(HANDLERS, line, handler);
    if (handler != 0) {
        PUT(INSTALLED, GET(INSTALLED) | bit);
        m |= bit;
    } else {
        PUT(INSTALLED, GET(INSTALLED) & ~bit);
        m &= ~bit;
    }
    uint32_t f = handler == 0 ? 1u : 0u;
    CHARGE(15);
    switch (line) {
    case 0:
        R[4] = f;
        CHARGE(3);
        CALL(800aa44c); // B0:5Bh
        R[4] = 3;
        R[5] = f;
        CHARGE(4);
        CALL(800aa45c); // C0:0Ah, the vertical blank
        break;
    case 4:
    case 5:
    case 6:
        R[4] = line - 4; // root counters 0 to 2
        R[5] = f;
        CHARGE(4);
        CALL(800aa45c); // C0:0Ah
        break;
    default: break;
    }
    SH(LW(MASK_REGISTER_WORD), m);
    R[2] = old;
    CHARGE(5);
}

// Stop: v0 = the state block, or 0 when not started. Leaves every line masked, every DMA
// channel disabled and interrupts off; the restart undoes it.
void F_800a0234(void) { ENTRY(800a0234);
    CHARGE(3);
    if (GET(STARTED) == 0) {
        R[2] = 0;
        CHARGE(3);
        return;
    }
    CHARGE(2);
    CALL(800a45b8); // enter a critical section and stay in it
    uint32_t mask_reg = LW(MASK_REGISTER_WORD), dma_reg = LW(DMA_CONTROL_WORD);
    uint32_t dma = LW(dma_reg);
    PUT(SAVED_MASK, LHU(mask_reg));
    PUT(SAVED_DMA, dma);
    SH(mask_reg, 0);
    SH(LW(STATUS_REGISTER_WORD), LHU(mask_reg));
    SW(dma_reg, dma & DMA_CONTROL_ENABLES);
    CHARGE(16);
    CALL(800aa46c); // B0:18h
    PUT(STARTED, 0);
    R[2] = STATE;
    CHARGE(4);
}

// Restart: v0 = the state block, or 0 when already started. Registers the hook again and
// puts the saved mask and DMA control back; interrupts on.
void F_800a02d4(void) { ENTRY(800a02d4);
    CHARGE(3);
    if (GET(STARTED) != 0) {
        R[2] = 0;
        CHARGE(3);
        return;
    }
    R[4] = HOOK_BUFFER;
    CHARGE(3);
    CALL(800aa04c); // B0:19h
    PUT(STARTED, 1);
    SH(LW(MASK_REGISTER_WORD), GET(SAVED_MASK));
    SW(LW(DMA_CONTROL_WORD), GET(SAVED_DMA));
    CHARGE(10);
    CALL(800a45a8); // leave the critical section
    R[2] = STATE;
    CHARGE(3);
}

// Writes a1 zero words upwards from a0 (the start's state block); v0 = -1.
void F_800a034c(void) { ENTRY(800a034c);
    uint32_t p = R[4];
    int32_t n = (int32_t)R[5];
    CHARGE(2);
    while (n > 0) {
        SW(p, 0);
        p += 4;
        n--;
        BACKEDGE(5);
    }
    R[2] = 0xFFFFFFFFu;
    CHARGE(3);
}

// Register save into the hook jump buffer a0: ra, sp, fp, s0 to s7 and gp; v0 = 0. The
// kernel loads it back at every interrupt.
void F_800aa010(void) { ENTRY(800aa010);
    uint32_t b = R[4];
    SW(b + BUF_RA, R[31]);
    SW(b + BUF_GP, R[28]);
    SW(b + BUF_SP, R[29]);
    SW(b + BUF_FP, R[30]);
    for (uint32_t i = 0; i < 8; i++) SW(b + BUF_S0 + 4 * i, R[16 + i]);
    R[2] = 0;
    CHARGE(15);
}

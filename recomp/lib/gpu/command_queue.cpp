// The graphics command queue: requests (fills, uploads, ordering-table draws, draw
// environments) run at once when the GPU side is idle and no draw-completion callback is
// set, and otherwise wait in a 64-entry ring until DMA channel 2 is free. The runner is the
// channel-2 completion handler: it starts the waiting requests one after another and calls
// the draw-completion callback once everything has drained. Waits are bounded by the queue
// time-out (240 vertical blanks or 983,042 checks), after which the queue is cancelled.
//
// The ring's indices change only with every interrupt line masked, each masked section with
// its own save word. The GPU and DMA registers are named by words of the executable's data.
#include "recomp/guest.h"

namespace {

// Executable data: register addresses.
constexpr uint32_t GP0_WORD = 0x800C78A0u;       // GP0 / GPUREAD
constexpr uint32_t GP1_WORD = 0x800C78A4u;       // GP1 / GPUSTAT
constexpr uint32_t CH2_MADR_WORD = 0x800C78A8u;  // DMA channel 2 base address
constexpr uint32_t CH2_CHCR_WORD = 0x800C78B0u;  // DMA channel 2 control
constexpr uint32_t DPCR_WORD = 0x800C78C0u;      // DMA control
constexpr uint32_t MSG_TIMEOUT = 0x800CFC54u;    // format: queued, GPUSTAT, CHCR, MADR

// Fields of the graphics library's state.
constexpr uint32_t QUEUED_MODE = 0x800C77CDu;      // byte; 0 runs every request at once
constexpr uint32_t CALLBACK_PENDING = 0x800C77D4u; // set by every request
constexpr uint32_t DRAW_DONE = 0x800C77D8u;        // the draw-completion callback, 0 = none

// Queue state.
constexpr uint32_t WRITE_INDEX = 0x800C78C4u;
constexpr uint32_t READ_INDEX = 0x800C78C8u;
constexpr uint32_t ENQUEUE_MASK = 0x800C78CCu; // interrupt masks saved by each masked section
constexpr uint32_t RUNNER_MASK = 0x800C78D0u;
constexpr uint32_t RESET_MASK = 0x800C78D4u;
constexpr uint32_t DEADLINE = 0x800C78D8u; // a blank count
constexpr uint32_t POLLS = 0x800C78DCu;

// The ring: 64 entries of 96 bytes in the zero-initialised data.
constexpr uint32_t RING = 0x8013A318u;
constexpr uint32_t RING_ENTRIES = 64;
constexpr uint32_t RING_MASK = RING_ENTRIES - 1;
constexpr uint32_t ENTRY_SIZE = 96;
constexpr uint32_t ENTRY_ROUTINE = 0;
constexpr uint32_t ENTRY_ARGS = 4;
constexpr uint32_t ENTRY_PARAM = 8;
constexpr uint32_t ENTRY_COPY = 12;
constexpr int32_t ENTRY_COPY_WORDS = 21; // 84 bytes
constexpr uint32_t RING_BYTES = RING_ENTRIES * ENTRY_SIZE;
constexpr uint32_t GP1_RECORD = 0x8013A210u; // kept by the GP1 write routine
constexpr uint32_t GP1_RECORD_BYTES = 256;

constexpr uint32_t RUNNER = 0x800A20D0u;
constexpr uint32_t GPU_CHANNEL = 2;

constexpr int32_t TIMEOUT_BLANKS = 240;
constexpr int32_t TIMEOUT_CHECKS = 0xF0000;

// Register bits and commands.
constexpr uint32_t CHCR_BUSY = 0x01000000u;
constexpr uint32_t CHCR_STOPPED = 0x00000401u;
constexpr uint32_t DPCR_GPU_ENABLE = 0x00000800u;
constexpr uint32_t GPUSTAT_READY = 0x04000000u;
constexpr uint32_t GP1_RESET = 0x00000000u;
constexpr uint32_t GP1_ACK_IRQ = 0x02000000u;
constexpr uint32_t GP1_RESET_BUFFER = 0x01000000u;
constexpr uint32_t GP1_VERSION = 0x10000007u;
constexpr uint32_t GP1_NEW_VERSION_MODE = 0x09000001u;
constexpr uint32_t GP0_DRAW_MODE = 0xE1001000u;
constexpr uint32_t GPUSTAT_DRAW_MODE = 0x3FFFu;
constexpr uint32_t VERSION_MASK = 0x00FFFFFFu;
constexpr uint32_t VERSION_2 = 2;
constexpr uint32_t VERSION_MODE_BIT = 8;

// The time-out message takes a fifth argument: a frame with the home slots and one word.
constexpr uint32_t PRINT_FRAME = 24;
constexpr uint32_t PRINT_FIFTH = 16;

uint32_t queued(void) { return (LW(WRITE_INDEX) - LW(READ_INDEX)) & RING_MASK; }

bool ring_empty(void) {
    bool e = LW(WRITE_INDEX) == LW(READ_INDEX);
    CHARGE(4); // two loads, the test
    return e;
}

bool channel_busy(void) {
    bool b = (LW(LW(CH2_CHCR_WORD)) & CHCR_BUSY) != 0;
    CHARGE(5); // two loads, the bit, the test
    return b;
}

bool gpu_ready(void) {
    bool r = (LW(LW(GP1_WORD)) & GPUSTAT_READY) != 0;
    CHARGE(5); // two loads, the bit, the test
    return r;
}

// Waits, without a time-out, until the GPU takes a command word.
void wait_gpu_ready(void) {
    while (!gpu_ready()) BACKEDGE(2); // the loop
}

// Channel 2 stopped and enabled, then a GPU acknowledge and a command-buffer reset.
void cancel_gpu_channel(void) {
    SW(LW(CH2_CHCR_WORD), CHCR_STOPPED);
    uint32_t dpcr = LW(DPCR_WORD);
    SW(dpcr, LW(dpcr) | DPCR_GPU_ENABLE);
    uint32_t gp1 = LW(GP1_WORD);
    SW(gp1, GP1_ACK_IRQ);
    SW(gp1, GP1_RESET_BUFFER);
    CHARGE(12); // three register words, two values, read, or, four stores
}

} // namespace

// Calls the routine a request names with a0 = its argument pointer, a1 = its parameter.
static void run_request(uint32_t routine, uint32_t args, uint32_t param, uint32_t caller) {
    R[4] = args;
    R[5] = param;
    R[31] = caller;
    CHARGE(4); // two arguments, the call
    psx_call(routine);
}

// An enqueue whose argument pointer is queued uncopied: a0 routine, a1 argument pointer,
// a2 parameter.
void F_800a1dfc(void) { ENTRY(800a1dfc);
    R[7] = R[6];
    R[6] = 0;
    CHARGE(4); // two arguments, the jump
    TAILCALL(800a1e20);
}

// Enqueue: a0 routine, a1 argument block, a2 its size in bytes, a3 parameter. v0 = 0 when
// the request ran at once, else the requests still queued, or -1 when no slot freed before
// the time-out.
void F_800a1e20(void) { ENTRY(800a1e20);
    uint32_t routine = R[4], args = R[5], size = R[6], param = R[7];
    CHARGE(6); // four moves, the call
    CALL(800a25bc);
    for (;;) {
        uint32_t w = LW(WRITE_INDEX);
        CHARGE(5); // two loads, step, mask, the full test
        if (((w + 1) & RING_MASK) != LW(READ_INDEX)) break;
        CHARGE(2); // the call
        CALL(800a25f0);
        CHARGE(2); // the expiry test
        if (R[2] != 0) {
            R[2] = 0xFFFFFFFFu;
            CHARGE(3); // result, return
            return;
        }
        CHARGE(2); // the call
        CALL(800a20d0);
        EVENT_CHECK();
    }
    R[4] = 0;
    CHARGE(3); // one argument, the call
    CALL(8009fe2c);
    SW(ENQUEUE_MASK, R[2]);
    SW(CALLBACK_PENDING, 1);
    CHARGE(5); // two stores, load, the mode test
    if (LBU(QUEUED_MODE) == 0 || (ring_empty() && !channel_busy() && LW(DRAW_DONE) == 0)) {
        // At once, on the caller's own argument block, with every line still masked.
        wait_gpu_ready();
        run_request(routine, args, param, sk_self);
        R[4] = LW(ENQUEUE_MASK);
        CHARGE(4); // load, the call
        CALL(8009fe2c);
        R[2] = 0;
        CHARGE(3); // result, return
        return;
    }
    R[4] = GPU_CHANNEL;
    R[5] = RUNNER;
    CHARGE(4); // two arguments, the call
    CALL(8009fd88); // the runner resumes the queue at the channel's completion
    uint32_t w = LW(WRITE_INDEX);
    uint32_t entry = RING + ENTRY_SIZE * w;
    CHARGE(4); // load, index, the size test
    if (size != 0) {
        // The copy area holds 84 bytes; a larger block is cut there rather than written
        // over the next entry.
        int32_t words = (int32_t)size / 4;
        if (words > ENTRY_COPY_WORDS) words = ENTRY_COPY_WORDS;
        for (int32_t i = 0; i < words; i++) {
            SW(entry + ENTRY_COPY + 4 * (uint32_t)i, LW(args + 4 * (uint32_t)i));
            BACKEDGE(6); // load, store, two steps, the loop test
        }
        SW(entry + ENTRY_ARGS, entry + ENTRY_COPY);
        CHARGE(3); // address, store
    } else {
        SW(entry + ENTRY_ARGS, args);
        CHARGE(1); // store
    }
    SW(entry + ENTRY_PARAM, param);
    SW(entry + ENTRY_ROUTINE, routine);
    SW(WRITE_INDEX, (w + 1) & RING_MASK);
    R[4] = LW(ENQUEUE_MASK);
    CHARGE(8); // three stores, step, mask, load, the call
    CALL(8009fe2c);
    CHARGE(2); // the call
    CALL(800a20d0);
    R[2] = queued();
    CHARGE(6); // two loads, subtract, mask, return
}

// Runner and channel-2 completion handler: starts waiting requests until the ring is empty
// or one leaves channel 2 busy; when everything has drained, calls the draw-completion
// callback. v0 = 1 when channel 2 was busy on entry, else the requests still queued.
void F_800a20d0(void) { ENTRY(800a20d0);
    if (channel_busy()) {
        R[2] = 1;
        CHARGE(3); // result, return
        return;
    }
    R[4] = 0;
    CHARGE(3); // one argument, the call
    CALL(8009fe2c);
    SW(RUNNER_MASK, R[2]);
    CHARGE(1); // store
    while (!ring_empty() && !channel_busy()) {
        uint32_t read = LW(READ_INDEX);
        uint32_t entry = RING + ENTRY_SIZE * read;
        CHARGE(7); // load, index, two loads, step, mask, the last-entry test
        // The last entry without a draw-completion callback: nothing needs the handler.
        if (((read + 1) & RING_MASK) == LW(WRITE_INDEX) && LW(DRAW_DONE) == 0) {
            R[4] = GPU_CHANNEL;
            R[5] = 0;
            CHARGE(4); // two arguments, the call
            CALL(8009fd88);
        }
        wait_gpu_ready();
        run_request(LW(entry + ENTRY_ROUTINE), LW(entry + ENTRY_ARGS), LW(entry + ENTRY_PARAM), sk_self);
        SW(READ_INDEX, (read + 1) & RING_MASK);
        BACKEDGE(6); // three loads, step, mask, store
    }
    R[4] = LW(RUNNER_MASK);
    CHARGE(3); // load, the call
    CALL(8009fe2c);
    if (ring_empty() && !channel_busy() && LW(CALLBACK_PENDING) != 0 && LW(DRAW_DONE) != 0) {
        uint32_t cb = LW(DRAW_DONE);
        SW(CALLBACK_PENDING, 0);
        R[31] = sk_self;
        CHARGE(8); // two loads, two tests, load, store, the call
        psx_call(cb); // may make new requests, which nest here
    }
    R[2] = queued();
    CHARGE(6); // two loads, subtract, mask, return
}

// Queue reset, a0 mode: empties the ring; modes 0 and 5 also reset the GPU and clear the GP1
// record and the ring, 1 and 3 cancel channel 2's transfer. v0 = the GPU version for mode
// 0 (of the low three bits), else 0.
void F_800a2330(void) { ENTRY(800a2330);
    uint32_t mode = R[4];
    R[4] = 0;
    CHARGE(4); // keep the mode, one argument, the call
    CALL(8009fe2c);
    SW(RESET_MASK, R[2]);
    SW(READ_INDEX, 0);
    SW(WRITE_INDEX, 0);
    CHARGE(5); // three stores, mask, the switch
    switch (mode & 7) {
    case 0:
    case 5: {
        SW(LW(CH2_CHCR_WORD), CHCR_STOPPED);
        uint32_t dpcr = LW(DPCR_WORD);
        SW(dpcr, LW(dpcr) | DPCR_GPU_ENABLE);
        SW(LW(GP1_WORD), GP1_RESET);
        R[4] = GP1_RECORD;
        R[5] = 0;
        R[6] = GP1_RECORD_BYTES;
        CHARGE(14); // three register words, value, read, or, three stores, three arguments, the call
        CALL(800a28f8);
        R[4] = RING;
        R[5] = 0;
        R[6] = RING_BYTES;
        CHARGE(5); // three arguments, the call
        CALL(800a28f8);
        break;
    }
    case 1:
    case 3: cancel_gpu_channel(); break;
    default: break;
    }
    R[4] = LW(RESET_MASK);
    CHARGE(3); // load, the call
    CALL(8009fe2c);
    CHARGE(2); // the mode test
    if ((mode & 7) == 0) {
        R[4] = mode;
        CHARGE(3); // one argument, the call
        CALL(800a2734);
    } else {
        R[2] = 0;
        CHARGE(1); // result
    }
    CHARGE(2); // return
}

// Sync, a0 mode. Mode 0 waits until the ring has drained and channel 2 and the GPU are idle:
// v0 = 0, or -1 at the time-out. Other modes poll: v0 = the requests queued, or 1 when none
// is queued but channel 2 or the GPU is busy.
void F_800a2480(void) { ENTRY(800a2480);
    CHARGE(2); // the mode test
    if (R[4] != 0) {
        uint32_t n = queued();
        CHARGE(5); // two loads, subtract, mask, the count test
        if (n != 0) {
            CHARGE(2); // the call
            CALL(800a20d0);
        }
        R[2] = (channel_busy() || !gpu_ready()) && n == 0 ? 1u : n;
        CHARGE(4); // the zero test, result, return
        return;
    }
    CHARGE(2); // the call
    CALL(800a25bc);
    while (!ring_empty()) {
        CHARGE(2); // the call
        CALL(800a20d0);
        CHARGE(2); // the call
        CALL(800a25f0);
        CHARGE(2); // the expiry test
        if (R[2] != 0) goto expired;
        EVENT_CHECK();
    }
    while (channel_busy() || !gpu_ready()) {
        CHARGE(2); // the call
        CALL(800a25f0);
        CHARGE(2); // the expiry test
        if (R[2] != 0) goto expired;
        EVENT_CHECK();
    }
    R[2] = 0;
    CHARGE(3); // result, return
    return;
expired:
    R[2] = 0xFFFFFFFFu;
    CHARGE(3); // result, return
}

// Starts the queue time-out: 240 blanks from now, no check made yet; v0 = the deadline.
void F_800a25bc(void) { ENTRY(800a25bc);
    R[4] = 0xFFFFFFFFu;
    CHARGE(3); // one argument, the call
    CALL(800a38cc); // the blank counter
    uint32_t deadline = R[2] + (uint32_t)TIMEOUT_BLANKS;
    SW(DEADLINE, deadline);
    SW(POLLS, 0);
    R[2] = deadline;
    CHARGE(6); // add, two stores, result, return
}

// Checks the queue time-out: v0 = 0, or -1 once it has expired (more than 240 blanks since
// the start, or the 983,042nd check), after the diagnostic and the recovery: the ring is
// emptied, channel 2 stopped and the GPU's command buffer reset.
void F_800a25f0(void) { ENTRY(800a25f0);
    R[4] = 0xFFFFFFFFu;
    CHARGE(3); // one argument, the call
    CALL(800a38cc); // the blank counter
    int32_t now = (int32_t)R[2];
    CHARGE(3); // load, the compare
    if ((int32_t)LW(DEADLINE) >= now) {
        int32_t c = (int32_t)LW(POLLS);
        SW(POLLS, (uint32_t)c + 1);
        CHARGE(4); // load, add, store, the compare
        if (c <= TIMEOUT_CHECKS) {
            R[2] = 0;
            CHARGE(3); // result, return
            return;
        }
    }
    {
        uint32_t sp = R[29] - PRINT_FRAME;
        R[29] = sp;
        R[4] = MSG_TIMEOUT;
        R[5] = queued();
        R[6] = LW(LW(GP1_WORD));
        R[7] = LW(LW(CH2_CHCR_WORD));
        SW(sp + PRINT_FIFTH, LW(LW(CH2_MADR_WORD)));
        CHARGE(16); // frame, format, the count, six loads, store, the call
        CALL(800a2d28);
        R[29] = sp + PRINT_FRAME;
    }
    R[4] = 0;
    CHARGE(4); // frame, one argument, the call
    CALL(8009fe2c);
    SW(RESET_MASK, R[2]);
    SW(READ_INDEX, 0);
    SW(WRITE_INDEX, 0);
    CHARGE(3); // three stores
    cancel_gpu_channel();
    R[4] = LW(RESET_MASK);
    CHARGE(3); // load, the call
    CALL(8009fe2c);
    R[2] = 0xFFFFFFFFu;
    CHARGE(3); // result, return
}

// GPU version, a0 mode: v0 = 1 or 2 for a GPU that answers version 2 (2 when mode bit 3 asks
// for its new mode), else 0 after a draw-mode command from the current status.
void F_800a2734(void) { ENTRY(800a2734);
    uint32_t mode = R[4];
    uint32_t gp0 = LW(GP0_WORD), gp1 = LW(GP1_WORD);
    SW(gp1, GP1_VERSION);
    uint32_t v = LW(gp0) & VERSION_MASK;
    CHARGE(8); // two register words, value, store, load, mask, the version test
    if (v == VERSION_2) {
        CHARGE(2); // the mode test
        if (mode & VERSION_MODE_BIT) {
            SW(gp1, GP1_NEW_VERSION_MODE);
            R[2] = 2;
            CHARGE(3); // value, store, result
        } else {
            R[2] = 1;
            CHARGE(1); // result
        }
    } else {
        SW(gp0, GP0_DRAW_MODE | (LW(gp1) & GPUSTAT_DRAW_MODE));
        (void)LW(gp0);
        R[2] = 0;
        CHARGE(7); // load, and, or, store, load, result
    }
    CHARGE(2); // return
}

// Installs the runner as the channel-2 completion handler; v0 = the previous handler.
void F_800a28d0(void) { ENTRY(800a28d0);
    R[4] = GPU_CHANNEL;
    R[5] = RUNNER;
    CHARGE(4); // two arguments, the jump
    TAILCALL(8009fd88);
}

// Stores the low byte of a1 into a2 bytes from a0; v0 = -1.
void F_800a28f8(void) { ENTRY(800a28f8);
    uint32_t p = R[4], value = R[5];
    int32_t n = (int32_t)R[6];
    CHARGE(2); // the count test
    while (n > 0) {
        SB(p, value);
        p += 1;
        n--;
        BACKEDGE(5); // store, two steps, the loop test
    }
    R[2] = 0xFFFFFFFFu;
    CHARGE(3); // result, return
}

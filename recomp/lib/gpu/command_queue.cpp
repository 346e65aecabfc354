// The graphics command queue: requests (fills, uploads, ordering-table draws, draw
// environments) run at once when the GPU side is idle and no draw-completion callback is
// set, and otherwise wait in a 64-entry ring until DMA channel 2 is free. The runner is the
// channel-2 completion handler: it starts the waiting requests one after another and calls
// the draw-completion callback once everything has drained. Waits are bounded by the queue
// time-out (240 vertical blanks or 983,042 checks), after which the queue is cancelled.
//
// The ring's indices change only with every interrupt line masked, each masked section with
// its own save word. The GPU and DMA registers are named by words of the executable's data.
#include "recomp/lib/gpu/library_state.h"
#include "runtime/guest/guest.h"
#include "runtime/guest/hooks.h"
#include "runtime/guest/waits.h"

namespace {

// Queue state.
constexpr guest_var<uint32_t> WRITE_INDEX{GPU_QUEUE_STATE.at(0), 1};
constexpr guest_var<uint32_t> READ_INDEX{GPU_QUEUE_STATE.at(1), 1};
constexpr guest_var<uint32_t> ENQUEUE_MASK{GPU_QUEUE_STATE.at(2), 1}; // interrupt masks saved by each masked section
constexpr guest_var<uint32_t> RUNNER_MASK{GPU_QUEUE_STATE.at(3), 1};
constexpr guest_var<uint32_t> RESET_MASK{GPU_QUEUE_STATE.at(4), 1};
constexpr guest_var<uint32_t> DEADLINE{GPU_QUEUE_STATE.at(5), 1}; // a blank count
constexpr guest_var<uint32_t> POLLS{GPU_QUEUE_STATE.at(6), 1};

// The ring: 64 entries of 96 bytes in the zero-initialised data.
constexpr uint32_t RING = GPU_QUEUE_RING;
constexpr uint32_t RING_ENTRIES = 64;
constexpr uint32_t RING_MASK = RING_ENTRIES - 1;
constexpr uint32_t ENTRY_SIZE = 96;
constexpr uint32_t ENTRY_ROUTINE = 0;
constexpr uint32_t ENTRY_ARGS = 4;
constexpr uint32_t ENTRY_PARAM = 8;
constexpr uint32_t ENTRY_COPY = 12;
constexpr int32_t ENTRY_COPY_WORDS = 21; // 84 bytes
constexpr uint32_t RING_BYTES = RING_ENTRIES * ENTRY_SIZE;
constexpr uint32_t GP1_RECORD = GPU_GP1_RECORD; // kept by the GP1 write routine
constexpr uint32_t GP1_RECORD_BYTES = 256;

constexpr uint32_t RUNNER = 0x800A20D0u;
constexpr uint32_t GPU_CHANNEL = 2;

constexpr int32_t TIMEOUT_BLANKS = 240;
constexpr int32_t TIMEOUT_CHECKS = 0xF0000;

// Register bits and commands.
constexpr uint32_t CHCR_STOPPED = 0x00000401u;
constexpr uint32_t DPCR_GPU_ENABLE = 0x00000800u;
constexpr uint32_t GP1_RESET = 0x00000000u;
constexpr uint32_t GP1_ACK_IRQ = 0x02000000u;
constexpr uint32_t GP1_RESET_BUFFER = 0x01000000u;
constexpr uint32_t GP1_VERSION = 0x10000007u;
constexpr uint32_t GP1_NEW_VERSION_MODE = 0x09000001u;
constexpr uint32_t GP0_VERSION_DRAW_MODE = 0xE1001000u; // for a GPU of another version
constexpr uint32_t GPUSTAT_DRAW_MODE = 0x3FFFu;
constexpr uint32_t VERSION_MASK = 0x00FFFFFFu;
constexpr uint32_t VERSION_2 = 2;
constexpr uint32_t VERSION_MODE_BIT = 8;

// The time-out message takes a fifth argument: a frame with the home slots and one word.
constexpr uint32_t PRINT_FRAME = 24;
constexpr uint32_t PRINT_FIFTH = 16;

uint32_t queued(void) { return (GET(WRITE_INDEX) - GET(READ_INDEX)) & RING_MASK; }

bool ring_empty(void) {
    bool e = GET(WRITE_INDEX) == GET(READ_INDEX);
    CHARGE(4);
    return e;
}

bool channel_busy(void) {
    bool b = (LW(GET(CH2_CHCR_WORD)) & CHCR_BUSY) != 0;
    CHARGE(5);
    return b;
}

bool gpu_ready(void) {
    bool r = (LW(GET(GP1_WORD)) & GPUSTAT_READY) != 0;
    CHARGE(5);
    return r;
}

// Waits, without a time-out, until the GPU takes a command word. After each pass that finds
// it busy, the passes that would still find it busy before the next event (each the status
// read's busy cost and the pass's own charge) are charged at once, where the bus knows the
// GPU's busy time.
constexpr uint64_t READY_PASS_HALVES = 7; // the status test's 5 and the back-edge's 2
void wait_gpu_ready(void) {
    while (!gpu_ready()) {
        BACKEDGE(2);
        uint32_t read_cycles;
        const uint64_t ready_at = gpu_status_ready_at(GET(GP1_WORD), &read_cycles);
        if (ready_at != 0) {
            const uint64_t pass_halves = 2ull * read_cycles + READY_PASS_HALVES;
            wait_passes(pass_halves, passes_before(ready_at, pass_halves));
        }
    }
}

// Channel 2 stopped and enabled, then a GPU acknowledge and a command-buffer reset.
void cancel_gpu_channel(void) {
    SW(GET(CH2_CHCR_WORD), CHCR_STOPPED);
    uint32_t dpcr = GET(DPCR_WORD);
    SW(dpcr, LW(dpcr) | DPCR_GPU_ENABLE);
    uint32_t gp1 = GET(GP1_WORD);
    SW(gp1, GP1_ACK_IRQ);
    SW(gp1, GP1_RESET_BUFFER);
    CHARGE(12);
}

} // namespace

// Calls the routine a request names with a0 = its argument pointer, a1 = its parameter.
static void run_request(uint32_t routine, uint32_t args, uint32_t param, uint32_t caller) {
    R[4] = args;
    R[5] = param;
    R[31] = caller;
    CHARGE(4);
    psx_call(routine);
}

// An enqueue whose argument pointer is queued uncopied: a0 routine, a1 argument pointer,
// a2 parameter.
void F_800a1dfc(void) { ENTRY(800a1dfc);
    R[7] = R[6];
    R[6] = 0;
    CHARGE(4);
    TAILCALL(800a1e20);
}

// Enqueue: a0 routine, a1 argument block, a2 its size in bytes, a3 parameter. v0 = 0 when
// the request ran at once, else the requests still queued, or -1 when no slot freed before
// the time-out.
void F_800a1e20(void) { ENTRY(800a1e20);
    uint32_t routine = R[4], args = R[5], size = R[6], param = R[7];
    CHARGE(6);
    CALL(800a25bc);
    for (;;) {
        uint32_t w = GET(WRITE_INDEX);
        CHARGE(5);
        if (((w + 1) & RING_MASK) != GET(READ_INDEX)) break;
        CHARGE(2);
        CALL(800a25f0);
        CHARGE(2);
        if (R[2] != 0) {
            R[2] = 0xFFFFFFFFu;
            CHARGE(3);
            return;
        }
        CHARGE(2);
        CALL(800a20d0);
        EVENT_CHECK();
    }
    R[4] = 0;
    CHARGE(3);
    CALL(8009fe2c);
    PUT(ENQUEUE_MASK, R[2]);
    PUT(CALLBACK_PENDING, 1);
    CHARGE(5);
    if (GET(QUEUED_MODE) == 0 || (ring_empty() && !channel_busy() && GET(DRAW_DONE) == 0)) {
        // At once, on the caller's own argument block, with every line still masked.
        wait_gpu_ready();
        run_request(routine, args, param, sk_self);
        R[4] = GET(ENQUEUE_MASK);
        CHARGE(4);
        CALL(8009fe2c);
        R[2] = 0;
        CHARGE(3);
        return;
    }
    R[4] = GPU_CHANNEL;
    R[5] = RUNNER;
    CHARGE(4);
    CALL(8009fd88); // the runner resumes the queue at the channel's completion
    uint32_t w = GET(WRITE_INDEX);
    uint32_t entry = RING + ENTRY_SIZE * w;
    CHARGE(4);
    if (size != 0) {
        // The console routine copies the whole block, and one larger than the entry's 84-byte
        // copy area runs over the next entries of the ring. The copy stops at the area's end
        // here; every request of the library fits it.
        int32_t words = (int32_t)size / 4;
        if (words > ENTRY_COPY_WORDS) words = ENTRY_COPY_WORDS;
        for (int32_t i = 0; i < words; i++) {
            SW(entry + ENTRY_COPY + 4 * (uint32_t)i, LW(args + 4 * (uint32_t)i));
            BACKEDGE(6);
        }
        SW(entry + ENTRY_ARGS, entry + ENTRY_COPY);
        CHARGE(3);
    } else {
        SW(entry + ENTRY_ARGS, args);
        CHARGE(1);
    }
    SW(entry + ENTRY_PARAM, param);
    SW(entry + ENTRY_ROUTINE, routine);
    PUT(WRITE_INDEX, (w + 1) & RING_MASK);
    R[4] = GET(ENQUEUE_MASK);
    CHARGE(8);
    CALL(8009fe2c);
    CHARGE(2);
    CALL(800a20d0);
    R[2] = queued();
    CHARGE(6);
}

// Runner and channel-2 completion handler: starts waiting requests until the ring is empty
// or one leaves channel 2 busy; when everything has drained, calls the draw-completion
// callback. v0 = 1 when channel 2 was busy on entry, else the requests still queued.
void F_800a20d0(void) { ENTRY(800a20d0);
    if (channel_busy()) {
        R[2] = 1;
        CHARGE(3);
        return;
    }
    R[4] = 0;
    CHARGE(3);
    CALL(8009fe2c);
    PUT(RUNNER_MASK, R[2]);
    CHARGE(1);
    while (!ring_empty() && !channel_busy()) {
        uint32_t read = GET(READ_INDEX);
        uint32_t entry = RING + ENTRY_SIZE * read;
        CHARGE(7);
        // The last entry without a draw-completion callback: nothing needs the handler.
        if (((read + 1) & RING_MASK) == GET(WRITE_INDEX) && GET(DRAW_DONE) == 0) {
            R[4] = GPU_CHANNEL;
            R[5] = 0;
            CHARGE(4);
            CALL(8009fd88);
        }
        wait_gpu_ready();
        run_request(LW(entry + ENTRY_ROUTINE), LW(entry + ENTRY_ARGS), LW(entry + ENTRY_PARAM), sk_self);
        PUT(READ_INDEX, (read + 1) & RING_MASK);
        BACKEDGE(6);
    }
    R[4] = GET(RUNNER_MASK);
    CHARGE(3);
    CALL(8009fe2c);
    if (ring_empty() && !channel_busy() && GET(CALLBACK_PENDING) != 0 && GET(DRAW_DONE) != 0) {
        uint32_t cb = GET(DRAW_DONE);
        PUT(CALLBACK_PENDING, 0);
        R[31] = sk_self;
        CHARGE(8);
        psx_call(cb); // may make new requests, which nest here
    }
    R[2] = queued();
    CHARGE(6);
}

// Queue reset, a0 mode: empties the ring; modes 0 and 5 also reset the GPU and clear the GP1
// record and the ring, 1 and 3 cancel channel 2's transfer. v0 = the GPU version for mode
// 0 (of the low three bits), else 0.
void F_800a2330(void) { ENTRY(800a2330);
    uint32_t mode = R[4];
    R[4] = 0;
    CHARGE(4);
    CALL(8009fe2c);
    PUT(RESET_MASK, R[2]);
    PUT(READ_INDEX, 0);
    PUT(WRITE_INDEX, 0);
    CHARGE(5);
    switch (mode & 7) {
    case 0:
    case 5: {
        SW(GET(CH2_CHCR_WORD), CHCR_STOPPED);
        uint32_t dpcr = GET(DPCR_WORD);
        SW(dpcr, LW(dpcr) | DPCR_GPU_ENABLE);
        SW(GET(GP1_WORD), GP1_RESET);
        R[4] = GP1_RECORD;
        R[5] = 0;
        R[6] = GP1_RECORD_BYTES;
        CHARGE(14);
        CALL(800a28f8);
        R[4] = RING;
        R[5] = 0;
        R[6] = RING_BYTES;
        CHARGE(5);
        CALL(800a28f8);
        break;
    }
    case 1:
    case 3: cancel_gpu_channel(); break;
    default: break;
    }
    R[4] = GET(RESET_MASK);
    CHARGE(3);
    CALL(8009fe2c);
    CHARGE(2);
    if ((mode & 7) == 0) {
        R[4] = mode;
        CHARGE(3);
        CALL(800a2734);
    } else {
        R[2] = 0;
        CHARGE(1);
    }
    CHARGE(2);
}

// Sync, a0 mode. Mode 0 waits until the ring has drained and channel 2 and the GPU are idle:
// v0 = 0, or -1 at the time-out. Other modes poll: v0 = the requests queued, or 1 when none
// is queued but channel 2 or the GPU is busy.
void F_800a2480(void) { ENTRY(800a2480);
    CHARGE(2);
    if (R[4] != 0) {
        uint32_t n = queued();
        CHARGE(5);
        if (n != 0) {
            CHARGE(2);
            CALL(800a20d0);
        }
        R[2] = (channel_busy() || !gpu_ready()) && n == 0 ? 1u : n;
        CHARGE(4);
        return;
    }
    CHARGE(2);
    CALL(800a25bc);
    while (!ring_empty()) {
        CHARGE(2);
        CALL(800a20d0);
        CHARGE(2);
        CALL(800a25f0);
        CHARGE(2);
        if (R[2] != 0) goto expired;
        EVENT_CHECK();
    }
    while (channel_busy() || !gpu_ready()) {
        CHARGE(2);
        CALL(800a25f0);
        CHARGE(2);
        if (R[2] != 0) goto expired;
        EVENT_CHECK();
    }
    R[2] = 0;
    CHARGE(3);
    return;
expired:
    R[2] = 0xFFFFFFFFu;
    CHARGE(3);
}

// Starts the queue time-out: 240 blanks from now, no check made yet; v0 = the deadline.
void F_800a25bc(void) { ENTRY(800a25bc);
    R[4] = 0xFFFFFFFFu;
    CHARGE(3);
    CALL(800a38cc); // the blank counter
    uint32_t deadline = R[2] + (uint32_t)TIMEOUT_BLANKS;
    PUT(DEADLINE, deadline);
    PUT(POLLS, 0);
    R[2] = deadline;
    CHARGE(6);
}

// Checks the queue time-out: v0 = 0, or -1 once it has expired (more than 240 blanks since
// the start, or the 983,042nd check), after the diagnostic and the recovery: the ring is
// emptied, channel 2 stopped and the GPU's command buffer reset.
void F_800a25f0(void) { ENTRY(800a25f0);
    R[4] = 0xFFFFFFFFu;
    CHARGE(3);
    CALL(800a38cc); // the blank counter
    int32_t now = (int32_t)R[2];
    CHARGE(3);
    if ((int32_t)GET(DEADLINE) >= now) {
        int32_t c = (int32_t)GET(POLLS);
        PUT(POLLS, (uint32_t)c + 1);
        CHARGE(4);
        if (c <= TIMEOUT_CHECKS) {
            R[2] = 0;
            CHARGE(3);
            return;
        }
    }
    {
        uint32_t sp = frame_open(PRINT_FRAME);
        R[4] = GPU_QUEUE_TIMEOUT_MESSAGE;
        R[5] = queued();
        R[6] = LW(GET(GP1_WORD));
        R[7] = LW(GET(CH2_CHCR_WORD));
        SW(sp + PRINT_FIFTH, LW(GET(CH2_MADR_WORD)));
        CHARGE(16);
        CALL(800a2d28);
        frame_close(sp, PRINT_FRAME);
    }
    R[4] = 0;
    CHARGE(4);
    CALL(8009fe2c);
    PUT(RESET_MASK, R[2]);
    PUT(READ_INDEX, 0);
    PUT(WRITE_INDEX, 0);
    CHARGE(3);
    cancel_gpu_channel();
    R[4] = GET(RESET_MASK);
    CHARGE(3);
    CALL(8009fe2c);
    R[2] = 0xFFFFFFFFu;
    CHARGE(3);
}

// GPU version, a0 mode: v0 = 1 or 2 for a GPU that answers version 2 (2 when mode bit 3 asks
// for its new mode), else 0 after a draw-mode command from the current status.
void F_800a2734(void) { ENTRY(800a2734);
    uint32_t mode = R[4];
    uint32_t gp0 = GET(GP0_WORD), gp1 = GET(GP1_WORD);
    SW(gp1, GP1_VERSION);
    uint32_t v = LW(gp0) & VERSION_MASK;
    CHARGE(8);
    if (v == VERSION_2) {
        CHARGE(2);
        if (mode & VERSION_MODE_BIT) {
            SW(gp1, GP1_NEW_VERSION_MODE);
            R[2] = 2;
            CHARGE(3);
        } else {
            R[2] = 1;
            CHARGE(1);
        }
    } else {
        SW(gp0, GP0_VERSION_DRAW_MODE | (LW(gp1) & GPUSTAT_DRAW_MODE));
        (void)LW(gp0);
        R[2] = 0;
        CHARGE(7);
    }
    CHARGE(2);
}

// Installs the runner as the channel-2 completion handler; v0 = the previous handler.
void F_800a28d0(void) { ENTRY(800a28d0);
    R[4] = GPU_CHANNEL;
    R[5] = RUNNER;
    CHARGE(4);
    TAILCALL(8009fd88);
}

// Stores the low byte of a1 into a2 bytes from a0; v0 = -1.
void F_800a28f8(void) { ENTRY(800a28f8);
    uint32_t p = R[4], value = R[5];
    int32_t n = (int32_t)R[6];
    CHARGE(2);
    while (n > 0) {
        SB(p, value);
        p += 1;
        n--;
        BACKEDGE(5);
    }
    R[2] = 0xFFFFFFFFu;
    CHARGE(3);
}

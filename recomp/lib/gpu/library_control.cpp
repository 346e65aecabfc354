// The graphics library's control front ends: the reset of the library and the GPU, the
// debug level, the draw-completion callback, the synchronisation, the fill and upload with
// their rectangle check, the ordering-table clear, the immediate packet and the queued
// drawing of an ordering table. They reach the back end only through the operation table
// the state block names, and report through the print hook at the debug levels that ask.
#include "recomp/lib/gpu/library_state.h"
#include "recomp/lib/gpu/records.h"
#include "runtime/guest/guest.h"
#include "runtime/guest/hooks.h"

namespace {

constexpr uint32_t RESET_KIND_MASK = 7;
constexpr uint32_t QUEUE_CANCEL = 1;   // the queue reset's mode for the partial levels
constexpr uint32_t ADDRESS_MASK = 0x00FFFFFFu; // the operation table's address as a GP0 word
constexpr uint32_t FILL_SIZE = 8; // the enqueue copies the rectangle
constexpr uint32_t ERASED = 0xFF; // the environment copies after a full reset: every field changed

// Debug level 1 checks the rectangle against the VRAM limits, in the order stated.
bool rect_out_of_bounds(int32_t x, int32_t y, int32_t w, int32_t h) {
    int32_t wl = (int16_t)GET(VRAM_WIDTH_LIMIT), hl = (int16_t)GET(VRAM_HEIGHT_LIMIT);
    CHARGE(16);
    return w > wl || x + w > wl || y > hl || y + h > hl || w <= 0 || x < 0 || y < 0 || h <= 0;
}

} // namespace

// Stores a2 bytes of the low byte of a1 from a0 with the queue's byte fill.
static void byte_fill(uint32_t to, uint32_t value, uint32_t n) {
    constexpr uint32_t sk_self = 0x800A0370u;
    R[4] = to;
    R[5] = value;
    R[6] = n;
    CHARGE(5);
    CALL(800a28f8);
}

// Enqueues the back-end operation in `slot` with the rectangle a1 (copied) and the parameter.
static void enqueue_with_rect(uint32_t caller, uint32_t slot, uint32_t rect, uint32_t param) {
    const uint32_t sk_self = caller;
    R[4] = LW(operation(slot));
    R[5] = rect;
    R[6] = FILL_SIZE;
    R[7] = param;
    CHARGE(8);
    CALL_AT(operation(OP_ENQUEUE));
}

// Resets the library at level a0: levels 1, 2, 4, 6 and 7 (of the low three bits) only
// cancel the queue and return its reset's result; 0 and 3 print the banner and then, like 5,
// reset everything: the state cleared, the GPU and queue reset (v0 = the GPU type), queued
// mode on, the VRAM limits of that type, both environment copies erased.
void F_800a0370(void) { ENTRY(800a0370);
    uint32_t level = R[4];
    uint32_t kind = level & RESET_KIND_MASK;
    CHARGE(4);
    if (kind != 0 && kind != 3 && kind != 5) {
        if (tracing()) gpu_report(sk_self, GRAPHICS_RESET_FORMAT, level);
        R[4] = QUEUE_CANCEL;
        CHARGE(3);
        CALL_AT(operation(OP_QUEUE_RESET));
        CHARGE(2);
        return;
    }
    CHARGE(2);
    if (kind != 5) {
        uint32_t sp = frame_open(16); // the console printf keeps its arguments in our home slots
        R[4] = GRAPHICS_BANNER_FORMAT;
        R[5] = GRAPHICS_BANNER_ARGUMENT;
        R[6] = RESET_CLEARED;
        CHARGE(5);
        CALL(800a2d28);
        frame_close(sp, 16);
    }
    byte_fill(RESET_CLEARED, 0, RESET_CLEARED_BYTES);
    CHARGE(2);
    CALL(8009fd28);
    R[4] = GET(OPERATION_TABLE_WORD) & ADDRESS_MASK;
    CHARGE(5);
    CALL(800aa47c); // its answer is not used
    R[4] = level;
    CHARGE(3);
    CALL(800a2330);
    PUT(GPU_TYPE, R[2]);
    PUT(QUEUED_MODE, 1);
    uint32_t type = GET(GPU_TYPE);
    PUT(VRAM_WIDTH_LIMIT, GET(VRAM_WIDTH_BY_TYPE, 2 * type));
    PUT(VRAM_HEIGHT_LIMIT, GET(VRAM_HEIGHT_BY_TYPE, 2 * type));
    CHARGE(14);
    byte_fill(DRAW_ENV_COPY, ERASED, DRAW_ENV_COPY.count);
    byte_fill(DISPLAY_ENV_COPY, ERASED, DISPLAY_ENV_COPY.count);
    R[2] = GET(GPU_TYPE);
    CHARGE(4);
}

// Sets the debug level to the low byte of a0, reporting a non-zero one with the GPU type and
// the reverse flag. v0 = the previous level.
void F_800a04e4(void) { ENTRY(800a04e4);
    uint32_t old = GET(DEBUG_LEVEL);
    PUT(DEBUG_LEVEL, R[4] & 0xFF);
    CHARGE(6);
    if (GET(DEBUG_LEVEL) != 0) gpu_report(sk_self, GRAPHICS_DEBUG_LEVEL_FORMAT, GET(DEBUG_LEVEL), GET(GPU_TYPE), GET(REVERSE_FLAG));
    R[2] = old;
    CHARGE(3);
}

// Sets the draw-completion callback a0 (0 for none), one word store that the DMA interrupt
// may read at any time. v0 = the previous callback.
void F_800a0540(void) { ENTRY(800a0540);
    uint32_t callback = R[4];
    if (tracing()) gpu_report(sk_self, GRAPHICS_CALLBACK_FORMAT, callback);
    uint32_t old = GET(DRAW_DONE);
    PUT(DRAW_DONE, callback);
    R[2] = old;
    CHARGE(5);
}

// Synchronises with the queue in mode a0 (0 waits, others poll); v0 = the sync's answer.
void F_800a05a0(void) { ENTRY(800a05a0);
    uint32_t mode = R[4];
    if (tracing()) gpu_report(sk_self, GRAPHICS_SYNC_FORMAT, mode);
    R[4] = mode;
    CHARGE(3);
    CALL_AT(operation(OP_SYNC));
    CHARGE(2);
}

// Checks the rectangle a1 for the front end named a0: level 1 reports it when it leaves the
// VRAM limits, level 2 reports every one. It never changes or stops anything.
void F_800a0608(void) { ENTRY(800a0608);
    uint32_t name = R[4], rect = R[5];
    uint32_t level = GET(DEBUG_LEVEL);
    uint32_t x = GET(RECT_X, rect), y = GET(RECT_Y, rect), w = GET(RECT_W, rect), h = GET(RECT_H, rect);
    CHARGE(10);
    if (level == 1) {
        if (!rect_out_of_bounds((int32_t)x, (int32_t)y, (int32_t)w, (int32_t)h)) {
            CHARGE(2);
            return;
        }
        gpu_report(sk_self, GRAPHICS_BAD_RECT_FORMAT, name);
    } else if (level == 2) {
        gpu_report(sk_self, GRAPHICS_RECT_TRACE_FORMAT, name);
    } else {
        CHARGE(4);
        return;
    }
    gpu_report5(sk_self, GRAPHICS_RECT_FORMAT, x, y, w, h);
    CHARGE(2);
}

// Queues a fill of the rectangle a0 with the colour a1, a2, a3 (red, green, blue; 8 bits
// each). v0 = the enqueue's answer.
void F_800a0724(void) { ENTRY(800a0724);
    uint32_t rect = R[4];
    uint32_t colour = (R[5] & 0xFF) | (R[6] & 0xFF) << 8 | (R[7] & 0xFF) << 16;
    R[4] = GRAPHICS_FILL_NAME;
    R[5] = rect;
    CHARGE(10);
    CALL(800a0608);
    enqueue_with_rect(sk_self, OP_FILL, rect, colour);
    CHARGE(2);
}

// Queues an upload of the pixels at a1 into the rectangle a0; the pixels stay where they
// are until it has run. v0 = the enqueue's answer.
void F_800a07b4(void) { ENTRY(800a07b4);
    uint32_t rect = R[4], data = R[5];
    R[4] = GRAPHICS_UPLOAD_NAME;
    R[5] = rect;
    CHARGE(5);
    CALL(800a0608);
    enqueue_with_rect(sk_self, OP_UPLOAD, rect, data);
    CHARGE(2);
}

// Clears the ordering table of a1 entries at a0 and ends it in the library's end packet
// (which leads on to its second packet). v0 = a0.
void F_800a0814(void) { ENTRY(800a0814);
    uint32_t table = R[4], n = R[5];
    if (tracing()) gpu_report(sk_self, GRAPHICS_OT_CLEAR_FORMAT, table, n);
    R[4] = table;
    R[5] = n;
    CHARGE(4);
    CALL_AT(operation(OP_OT_CLEAR));
    PUT(PACKET_TAG, LIBRARY_END_PACKET, 4u << 24 | (LIBRARY_SECOND_PACKET & PACKET_LINK_MASK));
    PUT(PACKET_TAG, table, LIBRARY_END_PACKET & PACKET_LINK_MASK);
    R[2] = table;
    CHARGE(9);
}

// Sends the packet a0's command words to GP0 at once, after waiting for the queue (its link
// is not followed). v0 = the GP0 operation's answer.
void F_800a08c0(void) { ENTRY(800a08c0);
    uint32_t packet = R[4];
    uint32_t length = GET(PACKET_LENGTH, packet);
    R[4] = 0;
    CHARGE(5);
    CALL_AT(operation(OP_SYNC));
    R[4] = packet + 4;
    R[5] = length;
    CHARGE(4);
    CALL_AT(operation(OP_GP0_WORDS));
    CHARGE(2);
}

// Queues the drawing of the ordering table whose walk starts at the entry a0, after telling
// the renderer which table the frame sends. v0 = the enqueue's answer.
void F_800a091c(void) { ENTRY(800a091c);
    uint32_t start = R[4];
    CHARGE(2);
    skr_expect_ot_hook();
    if (tracing()) gpu_report(sk_self, GRAPHICS_OT_DRAW_FORMAT, start);
    R[4] = LW(operation(OP_LINKED_LIST));
    R[5] = start;
    R[6] = 0;
    R[7] = 0;
    CHARGE(8);
    CALL_AT(operation(OP_ENQUEUE));
    CHARGE(2);
}

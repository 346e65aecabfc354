// The flip: frames queued by frame end or the 2D swap reach the screen here. The
// vertical-blank callback advances the frame clock and presents the next queued frame on a
// free blank; the draw-completion callback retires it, or in a race presents the second
// queued frame at once by a VRAM copy when the first finished early. The display reset and
// the stop and resume of flipping (a nesting hold) sit around it. Both callbacks run inside
// the guest's interrupt handling.
#include "recomp/game/frame/frame_shared.h"
#include "runtime/guest/waits.h"

namespace {

// The frame clock gains 17 at every vertical blank: 1020 a second, read as milliseconds.
constexpr uint32_t FRAME_CLOCK_STEP = 17;
// In a race the draw-completion callback presents the second queued frame at once when the
// first finished within this many lines of the vertical blank.
constexpr int32_t CATCH_UP_LINE_LIMIT = 190;
// A line difference below 0 wraps with this (the line count is 16 bits).
constexpr uint32_t LINE_WRAP = 0xFFFF;
// Stop flipping gives up waiting for the queue after this many frame-clock units (about five
// seconds of vertical blanks), paints VRAM magenta and halts.
constexpr int32_t STOP_FLIPPING_TIMEOUT = 5000;
constexpr uint32_t CLOCK_WRAP = 0x10000;
// A pass of stop flipping's wait that finds frames queued, prints nothing and has not timed
// out: its three tests and the back-edge.
constexpr uint64_t STOP_WAIT_PASS_HALVES = 14;

// The frame-clock units stop flipping has waited since `start` (one wrap of the clock allowed).
int32_t stop_wait_waited(uint32_t start) {
    int32_t waited = (int32_t)(GET(FRAME_CLOCK) - start);
    if (waited < 0) waited += (int32_t)CLOCK_WRAP;
    return waited;
}

constexpr uint32_t PRESENT_MODE_FLIP = 1;
constexpr uint32_t SPLIT_HEIGHT = 119;    // each area of a two-player race
constexpr uint32_t SPLIT_UPPER_ENTRY = 1023;
constexpr uint32_t SPLIT_LOWER_ENTRY = 2039;
constexpr uint32_t SPLIT_FULL_ENTRY = 7;  // full screen again for the overlay entries 0..7
constexpr uint32_t SPLIT_ENV_PACKET = 64; // bytes of each of the three packets
constexpr uint32_t PRESENT_ENV_AREA = 192;
constexpr uint32_t DISPLAY_ENV_SIZE_BYTES = 20;

// The present's frame: the fifth argument's word, the draw environment it fills, and the
// VRAM rectangle of the catch-up copy.
constexpr uint32_t PRESENT_FRAME = 128;
constexpr uint32_t PRESENT_ARG5 = 16;
constexpr uint32_t PRESENT_ENV = 24;
constexpr uint32_t PRESENT_RECT = 116;

// Stop flipping's frame: the home slots of the print, then the rectangle of the VRAM fill.
constexpr uint32_t STOP_FRAME = 24;
constexpr uint32_t STOP_RECT = 16;
constexpr uint32_t VRAM_WIDTH = 1024, VRAM_HEIGHT = 512;

// Fills the draw environment at env with the library's defaults for (0, y, w, h).
void default_draw_env(uint32_t sk_self, uint32_t sp, uint32_t env, uint32_t y, uint32_t w, uint32_t h) {
    R[4] = env;
    R[5] = 0;
    R[6] = y;
    R[7] = w;
    SW(sp + PRESENT_ARG5, h);
    CHARGE(6);
    CALL(800a37dc);
}

// Builds the environment's packet at packet.
void env_packet(uint32_t sk_self, uint32_t packet, uint32_t env) {
    R[4] = packet;
    R[5] = env;
    CHARGE(4);
    CALL(800a0ed4);
}

// Inserts packet at entry of the present buffer's ordering table.
void insert_present(uint32_t sk_self, uint32_t entry, uint32_t packet) {
    R[4] = ordering_table_entry(GET(FRAME_PRESENT_INDEX), entry);
    R[5] = packet;
    CHARGE(7);
    CALL(800a298c);
}

// v0 = the lines since the previous wait (the vertical-blank wait in mode 1).
uint32_t line_count(uint32_t sk_self) {
    R[4] = 1;
    CHARGE(3);
    CALL(800a38cc);
    return R[2];
}

} // namespace

// Display reset: once the GPU and the next vertical blank have passed, nothing is queued or
// presenting, both indices and the display index are 0, both tables are cleared, flipping is
// enabled with no hold and the draw-completion callback is installed.
void F_80011724(void) { ENTRY(80011724);
    R[4] = 0;
    CHARGE(3);
    CALL(800a05a0);
    R[4] = 0;
    CHARGE(3);
    CALL(800a38cc);
    PUT(FRAME_PRESENTING, 0);
    PUT(FRAME_QUEUED, 0);
    PUT(FRAME_BUILD_INDEX, 0);
    PUT(FRAME_PRESENT_INDEX, 0);
    PUT(FRAME_DISPLAY_INDEX, 0);
    CHARGE(6);
    for (uint32_t b = 0; b < 2; b++) {
        R[4] = GET(ORDERING_TABLE_WORDS, b);
        R[5] = ORDERING_TABLE_ENTRIES;
        CHARGE(4);
        CALL(800a0814);
    }
    PUT(FRAME_FLIP_ENABLED, 1);
    PUT(FRAME_HOLD_COUNT, 0);
    R[4] = FRAME_DRAW_DONE_CALLBACK;
    CHARGE(6);
    CALL(800a0540);
    CHARGE(2);
}

// Resume flipping: once the GPU queue is idle the hold count goes down by one, and flipping
// is enabled again when it reaches 0. Without a hold nothing changes.
void F_80011798(void) { ENTRY(80011798);
    for (;;) {
        R[4] = 1;
        CHARGE(3);
        CALL(800a05a0);
        CHARGE(2);
        if (R[2] == 0) break;
        BACKEDGE(1);
    }
    uint32_t hold = GET(FRAME_HOLD_COUNT);
    CHARGE(3);
    if (hold != 0) {
        PUT(FRAME_HOLD_COUNT, hold - 1);
        CHARGE(3);
        if (hold - 1 == 0) {
            PUT(FRAME_FLIP_ENABLED, 1);
            CHARGE(2);
        }
    }
    CHARGE(2);
}

// Stop flipping: waits until nothing is queued, then disables flipping and raises the hold
// count. Entered with two frames queued, every pass that finds one left prints the
// executable's message and flips the build index. A queue that does not drain within 5000
// frame-clock units halts the game on a magenta screen.
void F_800117e0(void) { ENTRY(800117e0);
    uint32_t sp = frame_open(STOP_FRAME);
    uint32_t start = GET(FRAME_CLOCK);
    CHARGE(4);
    CALL(800a35dc);
    bool two = (int32_t)GET(FRAME_QUEUED) == 2;
    CHARGE(4);
    CALL(800a2d08);
    for (;;) {
        CHARGE(3);
        if (GET(FRAME_QUEUED) == 0) break;
        CHARGE(3);
        if (two && (int32_t)GET(FRAME_QUEUED) == 1) {
            R[4] = STOP_FLIPPING_MESSAGE;
            CHARGE(2);
            CALL(800a2d28);
            PUT(FRAME_BUILD_INDEX, GET(FRAME_BUILD_INDEX) ^ 1u);
            CHARGE(5);
            CALL(800a2d08);
        }
        const int32_t waited = stop_wait_waited(start);
        CHARGE(6);
        if (waited >= STOP_FLIPPING_TIMEOUT) {
            SH(sp + STOP_RECT + 0, 0);
            SH(sp + STOP_RECT + 2, 0);
            SH(sp + STOP_RECT + 4, VRAM_WIDTH);
            SH(sp + STOP_RECT + 6, VRAM_HEIGHT);
            R[4] = sp + STOP_RECT;
            R[5] = 255;
            R[6] = 0;
            R[7] = 255;
            CHARGE(12);
            CALL(800a0724);
            // The console routine halts here without a word; the halt stays (the game cannot
            // go on with a drawing that never completes), but the log says why.
            psx_log("frame: the frame queue does not empty (%d queued after %d ms); magenta screen, "
                    "the game stops\n",
                    (int)GET(FRAME_QUEUED), (int)waited);
            for (;;) BACKEDGE(2);
        }
        BACKEDGE(2);
        // The queue drains and the frame clock moves only in interrupt handlers, so while the
        // next pass would just go round, every pass up to the next event does so: charged at
        // once (runtime/guest/waits.h).
        const int32_t queued = (int32_t)GET(FRAME_QUEUED);
        if (queued != 0 && !(two && queued == 1) && stop_wait_waited(start) < STOP_FLIPPING_TIMEOUT)
            wait_passes(STOP_WAIT_PASS_HALVES, ~0ull);
    }
    PUT(FRAME_PRESENTING, 0);
    PUT(FRAME_FLIP_ENABLED, 0);
    PUT(FRAME_HOLD_COUNT, GET(FRAME_HOLD_COUNT) + 1);
    frame_close(sp, STOP_FRAME);
    CHARGE(8);
}

// The present, a0 = 1 flip or 0 catch-up: the frame's draw environment (the background fill
// in the clear colour), the split-screen area environments of two-player races, in catch-up
// mode the copy of the frame just finished onto the shown half, the renderer's announcement
// and the linked-list drawing of the present buffer's table from its top entry.
void F_80011d28(void) { ENTRY(80011d28);
    uint32_t sp = frame_open(PRESENT_FRAME);
    bool flip = (R[4] & 0xFFu) == PRESENT_MODE_FLIP;
    PUT(FRAME_PRESENTING, 1);
    CHARGE(5);
    CALL(80014004);
    uint32_t players = R[2];
    CHARGE(2);
    CALL(80014db0);
    uint32_t width = R[2];
    uint32_t d = GET(FRAME_DISPLAY_INDEX);
    uint32_t y0;
    CHARGE(5);
    if (flip) {
        R[4] = DISPLAY_ENVIRONMENTS + DISPLAY_ENV_SIZE_BYTES * d;
        CHARGE(4);
        CALL(800a0a4c);
        y0 = d * SCREEN_HEIGHT;
    } else {
        y0 = (d ^ 1u) * SCREEN_HEIGHT;
    }
    const auto env = guest_view_at<8>(sp + PRESENT_ENV);
    default_draw_env(sk_self, sp, env, y0, width, SCREEN_HEIGHT);
    uint32_t top = players < 2 ? TOP_ENTRY_ONE_PLAYER : TOP_ENTRY_SPLIT;
    PUT(DRAW_FILL, env, 1);
    PUT(DRAW_DITHER, env, 0);
    PUT(DRAW_FILL_R, env, GET(FRAME_CLEAR_COLOUR, 0));
    PUT(DRAW_FILL_G, env, GET(FRAME_CLEAR_COLOUR, 1));
    PUT(DRAW_FILL_B, env, GET(FRAME_CLEAR_COLOUR, 2));
    uint32_t main_packet = PRESENT_ENV_PACKETS + PRESENT_ENV_AREA * GET(FRAME_DISPLAY_INDEX);
    CHARGE(14);
    env_packet(sk_self, main_packet, env);
    PUT(FRAME_ENV_PACKET, main_packet);
    CHARGE(4);

    if (players >= 2 && GET(RACE_LOADED_FLAG) == 1) {
        const uint32_t upper = SPLIT_ENV_PACKETS, lower = upper + SPLIT_ENV_PACKET, full = lower + SPLIT_ENV_PACKET;
        default_draw_env(sk_self, sp, env, y0, width, SPLIT_HEIGHT);
        env_packet(sk_self, upper, env);
        insert_present(sk_self, SPLIT_UPPER_ENTRY, upper);
        default_draw_env(sk_self, sp, env, y0 + SPLIT_HEIGHT, width, SPLIT_HEIGHT);
        env_packet(sk_self, lower, env);
        insert_present(sk_self, SPLIT_LOWER_ENTRY, lower);
        default_draw_env(sk_self, sp, env, y0, width, SCREEN_HEIGHT);
        env_packet(sk_self, full, env);
        insert_present(sk_self, SPLIT_FULL_ENTRY, full);
    }
    insert_present(sk_self, top, main_packet);

    if (!flip) {
        // Copied after the environment is linked, so the copy runs first.
        uint32_t rect = sp + PRESENT_RECT, hidden = (GET(FRAME_DISPLAY_INDEX) ^ 1u) * SCREEN_HEIGHT;
        SH(rect + 0, 0);
        SH(rect + 2, hidden);
        SH(rect + 4, width);
        SH(rect + 6, SCREEN_HEIGHT);
        R[4] = VRAM_COPY_PACKET;
        R[5] = rect;
        R[6] = 0;
        R[7] = hidden ^ SCREEN_HEIGHT;
        CHARGE(14);
        CALL(800a2a2c);
        insert_present(sk_self, top, VRAM_COPY_PACKET);
    }

    uint32_t first = ordering_table_entry(GET(FRAME_PRESENT_INDEX), top);
    CHARGE(4);
    if (track_mods_active() == 0) {
        R[4] = first;
        R[5] = GET(DRAW_CLIP_X, env);
        R[6] = GET(DRAW_CLIP_Y, env);
        R[7] = GET(DRAW_CLIP_W, env);
        SW(sp + PRESENT_ARG5, GET(DRAW_CLIP_H, env));
        CHARGE(8);
        skr_expect_frame_area_hook();
    }
    R[4] = ordering_table_entry(GET(FRAME_PRESENT_INDEX), top);
    CHARGE(4);
    CALL(800a091c);
    PUT(FRAME_PRESENT_INDEX, GET(FRAME_PRESENT_INDEX) ^ 1u);
    frame_close(sp, PRESENT_FRAME);
    CHARGE(6);
}

// The draw-completion callback: in a race with a second frame queued and the first finished
// within 190 lines of the vertical blank, the second is presented at once by a VRAM copy;
// otherwise the present ends. The finished frame leaves the queue.
void F_8001219c(void) { ENTRY(8001219c);
    int32_t lines = (int32_t)(line_count(sk_self) - GET(FRAME_BLANK_LINES));
    if (lines < 0) lines += (int32_t)LINE_WRAP;
    CHARGE(6);
    if (GET(FRAME_FLIP_ENABLED) == 0) {
        CHARGE(2);
        return;
    }
    CHARGE(5);
    if (GET(RACE_LOADED_FLAG) == 1 && (int32_t)GET(FRAME_QUEUED) > 1 && lines < CATCH_UP_LINE_LIMIT) {
        R[4] = 0;
        CHARGE(3);
        CALL(80011d28);
    } else {
        PUT(FRAME_PRESENTING, 0);
        CHARGE(2);
    }
    int32_t queued = (int32_t)GET(FRAME_QUEUED) - 1;
    PUT(FRAME_QUEUED, queued < 0 ? 0 : (uint32_t)queued);
    CHARGE(6);
}

// The vertical-blank callback: the frame clock and the blank counter advance, the line count
// is taken, and on a free blank the next queued frame is presented and the display index
// toggles.
void F_8001224c(void) { ENTRY(8001224c);
    PUT(FRAME_CLOCK, GET(FRAME_CLOCK) + FRAME_CLOCK_STEP);
    PUT(FRAME_VBLANKS, GET(FRAME_VBLANKS) + 1);
    CHARGE(6);
    PUT(FRAME_BLANK_LINES, line_count(sk_self));
    CHARGE(7);
    if (GET(FRAME_FLIP_ENABLED) != 0 && GET(FRAME_PRESENTING) == 0 && (int32_t)GET(FRAME_QUEUED) > 0) {
        R[4] = PRESENT_MODE_FLIP;
        CHARGE(3);
        CALL(80011d28);
        PUT(FRAME_DISPLAY_INDEX, GET(FRAME_DISPLAY_INDEX) ^ 1u);
        CHARGE(4);
    }
    CHARGE(2);
}

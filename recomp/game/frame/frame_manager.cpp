// The frame manager: the two ordering tables and packet buffers, packet allocation and
// insertion, the engine's frame begin and end and the 2D frame swap, display init, and the
// small setters of the tint, the clear colour and the debug words. A frame is built into one
// buffer while the other is queued or drawn; the flip (flip.cpp) presents and retires them.
#include "recomp/game/frame/frame_shared.h"
#include "runtime/guest/waits.h"

namespace {

// A frame begin or a 2D swap that finds two frames queued reads the count again after a
// delay loop of this many passes; the wait has no time-out and ends when the draw-completion
// callback retires a frame.
constexpr uint32_t QUEUE_WAIT_DELAY_PASSES = 510;

// Display init's debug text stream: at (16, 16), 304 x 224, no background, 1200 characters;
// the debug font at (960, 0).
constexpr uint32_t DEBUG_FONT_X = 960;
constexpr uint32_t DEBUG_FONT_Y = 0;
constexpr uint32_t DEBUG_STREAM_X = 16, DEBUG_STREAM_Y = 16, DEBUG_STREAM_W = 304, DEBUG_STREAM_H = 224;
constexpr uint32_t DEBUG_STREAM_CHARS = 1200;
constexpr uint32_t NEUTRAL_TINT = 0x808080u;
constexpr uint32_t AMBIENT_GREY = 32;           // the coprocessor's background colour
constexpr uint32_t INITIAL_SCREEN_WIDTH = 384;
constexpr uint32_t INITIAL_WIDTH_MODE = 1;
constexpr uint32_t INITIAL_FIELD_OF_VIEW = 4289; // radians x 4096, about 60 degrees

// Display init's frame: the home slots and the debug stream's fifth and sixth arguments.
constexpr uint32_t INIT_FRAME = 24;
constexpr uint32_t INIT_ARG5 = 16;
constexpr uint32_t INIT_ARG6 = 20;

// The clear colour by level name: the five names of the executable's data in order, the
// first that equals the name decides.
constexpr uint32_t LEVEL_NAME_SLOT = 8;
constexpr uint32_t LEVEL_NAMES = 5;
constexpr uint8_t LEVEL_COLOURS[LEVEL_NAMES][3] = {
    {56, 88, 144}, {56, 88, 144}, {0, 0, 0}, {120, 59, 106}, {240, 246, 255}};
constexpr uint32_t NAME_FRAME = 24; // the home slots, then s0 (the name)
constexpr uint32_t NAME_SAVED_S0 = 16;

// The delay loop: each pass charged 3 and followed by an event check. The passes after one, up
// to the next event, are charged a stretch at a time (waits.h): the wait for the vertical blank
// is most of a race frame's host time.
constexpr uint64_t DELAY_PASS_HALVES = 3;
void delay_passes(uint32_t passes) {
    while (passes != 0) {
        passes--;
        BACKEDGE(DELAY_PASS_HALVES);
        passes -= (uint32_t)wait_passes(DELAY_PASS_HALVES, passes);
    }
}

// The rounds of the wait below, each its delay loop and the next read of the count: the count
// changes only in interrupt handlers, so the rounds that end before the next event read it as
// it was, and are charged at once (waits.h).
constexpr uint64_t QUEUE_WAIT_ROUND_HALVES = DELAY_PASS_HALVES * QUEUE_WAIT_DELAY_PASSES + 3;
void quiet_queue_wait_rounds(void) {
    charge_passes(QUEUE_WAIT_ROUND_HALVES, passes_ending_before(psx_next_event, QUEUE_WAIT_ROUND_HALVES));
}

} // namespace

// Waits while two frames are queued: the frames-queued word is read, and while it is 2 a
// delay loop runs before the next read.
void frame_wait_while_two_queued(void) {
    for (;;) {
        CHARGE(3);
        if ((int32_t)GET(FRAME_QUEUED) != 2) return;
        quiet_queue_wait_rounds();
        delay_passes(QUEUE_WAIT_DELAY_PASSES);
    }
}

namespace {

// The start of a frame in the build buffer: the start bytes cleared, the packet budget reset,
// the ordering table cleared and, while the background picture is shown, its quads tinted and
// linked behind everything at entry `quad_entry`.
void prepare_build_buffer(uint32_t sk_self, uint32_t quad_entry) {
    uint32_t build = GET(FRAME_BUILD_INDEX);
    for (uint32_t i = 0; i < 3; i++) PUT(FRAME_START_BYTES, i, 0);
    PUT(FRAME_PACKET_BYTES_LEFT, FRAME_PACKET_BUDGET);
    PUT(FRAME_PACKET_POINTER, GET(PACKET_BUFFER_WORDS, build));
    R[4] = GET(ORDERING_TABLE_WORDS, build);
    R[5] = ORDERING_TABLE_ENTRIES;
    CHARGE(14);
    CALL(800a0814);
    CHARGE(3);
    if (GET(FRAME_BACKGROUND_SHOWN) == 0) return;
    uint32_t count = GET(FRAME_BACKGROUND_QUADS);
    CHARGE(2);
    for (uint32_t i = 0; i < count; i++) {
        build = GET(FRAME_BUILD_INDEX);
        uint32_t quad = BACKGROUND_QUADS + BACKGROUND_QUADS_PER_BUFFER * build + BACKGROUND_QUAD_SIZE * i;
        SW(quad + 4, GET(FRAME_TINT));
        R[4] = quad;
        CHARGE(9);
        CALL(800a29f0);
        R[4] = ordering_table_entry(GET(FRAME_BUILD_INDEX), quad_entry);
        R[5] = quad;
        CHARGE(7);
        CALL(800a298c);
        BACKEDGE(4);
    }
}

// The number of human players, 0 counted as 1.
uint32_t human_players(uint32_t sk_self) {
    CHARGE(2);
    CALL(80014004);
    uint32_t n = R[2];
    CHARGE(3);
    return n == 0 ? 1 : n;
}

} // namespace

// Display init, at game start and at program exit: the frame state zeroed, the coprocessor
// and the graphics library reset, the default matrices and colours loaded, the packet budget,
// the debug font and text stream, both ordering tables cleared, the screen environments and
// the projection for the wide screen, then the vertical-blank callback and the display reset.
void F_80010bf4(void) { ENTRY(80010bf4);
    uint32_t sp = frame_open(INIT_FRAME);
    PUT(FRAME_VBLANKS, 0);
    PUT(FRAME_SPARE_WORD, 0);
    for (uint32_t b = 0; b < 2; b++) {
        PUT(FRAME_BUILDING, b, 0);
        PUT(FRAME_ENDED, b, 0);
    }
    PUT(FRAME_LEVEL_WORD, 0);
    PUT(FRAME_PRESENTING, 0);
    PUT(FRAME_QUEUED, 0);
    PUT(FRAME_BUILD_INDEX, 0);
    for (uint32_t i = 0; i < 3; i++) PUT(FRAME_START_BYTES, i, 0);
    PUT(FRAME_INIT_BYTE, 0);
    PUT(FRAME_VIEW_FRAMES, 0);
    PUT(FRAME_CLOCK, 0);
    PUT(FRAME_TINT, NEUTRAL_TINT);
    CHARGE(22);
    CALL(800a2b20);
    R[4] = 3;
    CHARGE(3);
    CALL(800a0370);
    R[4] = 0;
    CHARGE(3);
    CALL(800a04e4);

    for (uint32_t i = 0; i < 3; i++) PUT(FRAME_CLEAR_COLOUR, i, 0);
    PUT(FRAME_SCREEN_WIDTH, INITIAL_SCREEN_WIDTH);
    PUT(FRAME_BACKGROUND_SHOWN, 0);
    PUT(FRAME_BACKGROUND_QUADS, 0);
    R[4] = VIEW_DEFAULTS;
    CHARGE(10);
    CALL(800a35fc);
    R[4] = VIEW_DEFAULTS;
    CHARGE(3);
    CALL(800a35bc);
    for (uint32_t i = 0; i < 3; i++) PUT(DISPLAY_INIT_WORDS, i, 0);
    R[4] = LIGHT_MATRIX_DEFAULTS;
    CHARGE(6);
    CALL(800a2d68);
    R[4] = LIGHT_COLOUR_DEFAULTS;
    CHARGE(3);
    CALL(800a2e28);
    R[4] = AMBIENT_GREY;
    R[5] = AMBIENT_GREY;
    R[6] = AMBIENT_GREY;
    CHARGE(5);
    CALL(800a2e08);

    PUT(FRAME_PACKET_BYTES_LEFT, FRAME_PACKET_BUDGET);
    PUT(FRAME_PACKET_POINTER, GET(PACKET_BUFFER_WORDS, GET(FRAME_BUILD_INDEX)));
    R[4] = DEBUG_FONT_X;
    R[5] = DEBUG_FONT_Y;
    CHARGE(9);
    CALL(800a2e98);
    R[4] = DEBUG_STREAM_X;
    R[5] = DEBUG_STREAM_Y;
    R[6] = DEBUG_STREAM_W;
    R[7] = DEBUG_STREAM_H;
    SW(sp + INIT_ARG5, 0);
    SW(sp + INIT_ARG6, DEBUG_STREAM_CHARS);
    CHARGE(8);
    CALL(800a2f38);
    PUT(FRAME_DEBUG_STREAM, R[2]);
    R[4] = R[2];
    CHARGE(3);
    CALL(800a2e58);

    for (uint32_t b = 0; b < 2; b++) {
        R[4] = GET(ORDERING_TABLE_WORDS, b);
        R[5] = ORDERING_TABLE_ENTRIES;
        CHARGE(4);
        CALL(800a0814);
    }
    R[4] = INITIAL_WIDTH_MODE;
    CHARGE(3);
    CALL(800115c0);
    R[6] = INITIAL_FIELD_OF_VIEW;
    CHARGE(3);
    CALL(800113f8);
    R[4] = FRAME_VBLANK_CALLBACK;
    CHARGE(3);
    CALL(8009fdb8);
    CHARGE(2);
    CALL(80011724);
    frame_close(sp, INIT_FRAME);
    CHARGE(3);
}

// Tint = the grey level a0 (low byte) in all three channels.
void F_80010db4(void) { ENTRY(80010db4);
    PUT(FRAME_TINT, (R[4] & 0xFFu) * 0x010101u);
    CHARGE(6);
}

// Keeps a0's low byte in a word nothing reads.
void F_80010dd4(void) { ENTRY(80010dd4);
    PUT(FRAME_LEVEL_WORD, R[4] & 0xFFu);
    CHARGE(4);
}

// v0 = the frame clock (milliseconds, +17 per vertical blank).
void F_80010e28(void) { ENTRY(80010e28);
    RETURN(GET(FRAME_CLOCK), 3);
}

// Clear colour = a0, a1, a2 (low bytes).
void F_80010e34(void) { ENTRY(80010e34);
    PUT(FRAME_CLEAR_COLOUR, 0, R[4]);
    PUT(FRAME_CLEAR_COLOUR, 1, R[5]);
    PUT(FRAME_CLEAR_COLOUR, 2, R[6]);
    CHARGE(5);
}

// The clear colour of the level named a0: the first of the executable's five names that
// equals it decides; any other name clears to black.
void F_80011310(void) { ENTRY(80011310);
    uint32_t sp = frame_open(NAME_FRAME);
    frame_save(sp, NAME_SAVED_S0, 16);
    R[16] = R[4];
    uint32_t match = LEVEL_NAMES;
    CHARGE(4);
    for (uint32_t i = 0; i < LEVEL_NAMES; i++) {
        R[4] = R[16];
        R[5] = LEVEL_CLEAR_NAMES + LEVEL_NAME_SLOT * i;
        CHARGE(4);
        CALL(800a2d98);
        CHARGE(2);
        if (R[2] == 0) {
            match = i;
            break;
        }
        BACKEDGE(1);
    }
    R[4] = match < LEVEL_NAMES ? LEVEL_COLOURS[match][0] : 0;
    R[5] = match < LEVEL_NAMES ? LEVEL_COLOURS[match][1] : 0;
    R[6] = match < LEVEL_NAMES ? LEVEL_COLOURS[match][2] : 0;
    CHARGE(5);
    CALL(80010e34);
    frame_restore(sp, NAME_SAVED_S0, 16);
    frame_close(sp, NAME_FRAME);
    CHARGE(4);
}

// Sets a byte nothing reads.
void F_800115b0(void) { ENTRY(800115b0);
    PUT(FRAME_UNREAD_FLAG, 1);
    CHARGE(4);
}

// Frame begin: waits while two frames are queued, marks the build buffer as being built and
// starts its frame (budget, cleared table, background quads behind the top entry).
void F_80011a40(void) { ENTRY(80011a40);
    uint32_t players = human_players(sk_self);
    frame_wait_while_two_queued();
    PUT(FRAME_BUILDING, GET(FRAME_BUILD_INDEX), 1);
    uint32_t top = players == 1 ? TOP_ENTRY_ONE_PLAYER : TOP_ENTRY_SPLIT;
    CHARGE(6);
    prepare_build_buffer(sk_self, top - 2);
    CHARGE(2);
}

// Frame end: v0 = the flip-enabled byte. While flipping is enabled the build buffer is
// queued and the next one becomes the build buffer (the count and the index change with
// interrupts off); otherwise the frame is dropped.
void F_80011cac(void) { ENTRY(80011cac);
    CHARGE(3);
    if (GET(FRAME_FLIP_ENABLED) == 0) RETURN(0, 2);
    uint32_t build = GET(FRAME_BUILD_INDEX);
    PUT(FRAME_ENDED, build, 1);
    PUT(FRAME_BUILDING, build, 0);
    CHARGE(6);
    CALL(800a35dc);
    PUT(FRAME_QUEUED, GET(FRAME_QUEUED) + 1);
    PUT(FRAME_BUILD_INDEX, GET(FRAME_BUILD_INDEX) ^ 1u);
    CHARGE(8);
    CALL(800a2d08);
    RETURN(GET(FRAME_FLIP_ENABLED), 3);
}

// Calls the full-screen 2D frame start in system service slot +160.
void F_800122cc(void) { ENTRY(800122cc);
    CHARGE(4);
    CALL_AT(SYSTEM_SERVICES_2D_FRAME_SLOT);
    CHARGE(2);
}

// The 2D frame swap of screens that draw without the engine's frame services: the frame
// drawn is queued, the swap waits while two are, then the next buffer starts with the
// background quads at entry 1021. Nothing happens while flipping is disabled.
void F_800122f4(void) { ENTRY(800122f4);
    CHARGE(3);
    if (GET(FRAME_FLIP_ENABLED) == 0) {
        CHARGE(2);
        return;
    }
    CHARGE(2);
    CALL(800a35dc);
    PUT(FRAME_QUEUED, GET(FRAME_QUEUED) + 1);
    CHARGE(5);
    CALL(800a2d08);
    frame_wait_while_two_queued();
    CHARGE(2);
    CALL(800a35dc);
    PUT(FRAME_BUILD_INDEX, GET(FRAME_BUILD_INDEX) ^ 1u);
    CHARGE(5);
    CALL(800a2d08);
    prepare_build_buffer(sk_self, TOP_ENTRY_ONE_PLAYER - 2);
    CHARGE(2);
}

// Inserts the packet a0 at entry 0 of the build buffer's ordering table (drawn last, in front).
void F_8001256c(void) { ENTRY(8001256c);
    R[5] = R[4];
    R[4] = ordering_table_entry(GET(FRAME_BUILD_INDEX), 0);
    CHARGE(8);
    TAILCALL(800a298c);
}

// Inserts the packet a1 at depth a0 above the current view's base entry of the build
// buffer's ordering table; the depth is not clamped.
void F_800125a8(void) { ENTRY(800125a8);
    uint32_t depth = R[4];
    R[4] = ordering_table_entry(GET(FRAME_BUILD_INDEX), GET(FRAME_VIEW_BASE) + depth);
    CHARGE(10);
    TAILCALL(800a298c);
}

// v0 = a0 bytes of the frame's packet buffer, or 0 (and nothing changes) when fewer are left.
void F_8001274c(void) { ENTRY(8001274c);
    uint32_t size = R[4];
    uint32_t left = GET(FRAME_PACKET_BYTES_LEFT);
    CHARGE(4);
    if (left < size) RETURN(0, 2);
    uint32_t p = GET(FRAME_PACKET_POINTER);
    PUT(FRAME_PACKET_POINTER, p + size);
    PUT(FRAME_PACKET_BYTES_LEFT, left - size);
    RETURN(p, 6);
}

// Keeps the words at a0 and a1; the clear colour becomes the first three bytes of the second.
void F_8001277c(void) { ENTRY(8001277c);
    PUT(FRAME_KEPT_WORDS, 0, LW(R[4]));
    PUT(FRAME_KEPT_WORDS, 1, LW(R[5]));
    for (uint32_t i = 0; i < 3; i++) PUT(FRAME_CLEAR_COLOUR, i, LBU(FRAME_KEPT_WORDS.at(1) + i));
    CHARGE(12);
}

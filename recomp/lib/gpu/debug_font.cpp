// The graphics library's debug text: the built-in font uploaded into VRAM, up to eight text
// streams with their packets (background, draw mode, one 8 x 8 sprite per character) and
// texts taken from two pools of 1024 characters, the selector that points the library's
// print hook at the printer, and the printer with its small formatter (%d, %x, %X, %c, %s,
// a zero flag and a width).
//
// The printer's conversion steps are entries of their own, reached through the executable's
// dispatch table, and run in a running printer's registers and frame: s0 the stream record,
// s1 the format position, s2 the next value word, s3 the width, s4 the zero flag, s5 the
// converted text and a1 its length, and the 512-byte conversion area in the frame.
//
// Every store stays inside the stream's share of the text pool. The console routine stored
// one byte past it in three places (the terminating zero of an exactly full text, the
// character that finds the text full, the first byte of a stream without room), which lands
// on the next stream's text or the sprite pool; here a full text is left without its zero,
// the count is compared before the store and a stream without room gets no first byte.
#include "recomp/lib/gpu/library_state.h"
#include "recomp/lib/gpu/records.h"
#include "runtime/guest/guest.h"

namespace {

constexpr uint32_t STREAMS_MAX = 8;
constexpr int32_t POOL_CHARACTERS = 1024;
constexpr uint32_t STREAM_TABLE_BYTES = STREAMS_MAX * STREAM_SIZE;

// The font: 128 x 32 pixels of 4 bits (32 x 32 VRAM pixels), its palette 128 lines below.
constexpr uint32_t FONT_WIDTH = 128, FONT_HEIGHT = 32, FONT_PALETTE_BELOW = 128;
constexpr uint32_t FONT_MODE_4BIT = 0;
constexpr uint32_t FONT_WINDOW_SIZE = 256; // a 256 x 256 texture window: no masking

constexpr uint32_t BACKGROUND_SEMI = 2;

// The head and its entries.
constexpr uint32_t P_HEAD = 0x800A31F0u;
constexpr uint32_t P_DECIMAL = 0x800A3398u;
constexpr uint32_t P_HEX = 0x800A3418u;
constexpr uint32_t P_CHAR = 0x800A3490u;
constexpr uint32_t P_STRING = 0x800A34B0u;
constexpr uint32_t P_OUTPUT = 0x800A34D0u;

constexpr uint32_t TABLE_FIRST = 'X'; // the dispatch table covers 'X' to 'x'
constexpr uint32_t TABLE_LAST = 'x' - 'X';

// The printer's frame: its callee's home slots, the conversion area (filled backwards from
// its end), the saved s0 to s5 and ra.
constexpr uint32_t PRINT_FRAME = 560;
constexpr uint32_t CONV_AREA = 16;
constexpr uint32_t CONV_AREA_SIZE = 512;
constexpr uint32_t CONV_END = CONV_AREA + CONV_AREA_SIZE;
constexpr uint32_t SAVED_S0 = 528; // s0 to s5
constexpr uint32_t SAVED_RA = 552;
constexpr uint32_t SAVED_REGS = 6;

constexpr int REG_STREAM = 16; // s0
constexpr int REG_FORMAT = 17; // s1
constexpr int REG_VALUES = 18; // s2
constexpr int REG_WIDTH = 19;  // s3
constexpr int REG_ZERO = 20;   // s4
constexpr int REG_TEXT = 21;   // s5
constexpr int REG_LENGTH = 5;  // a1

// The loader's and opener's frames: the callee's home slots and stack arguments, and the
// opener's texture window.
constexpr uint32_t LOAD_FRAME = 32;
constexpr uint32_t OPEN_FRAME = 32;
constexpr uint32_t OPEN_WINDOW = 24;

uint32_t stream_record(uint32_t id) { return DEBUG_FONT_STREAMS + STREAM_SIZE * id; }

// Appends c to the stream's text: false, with the count one above the capacity, when the
// text is already full.
bool append(uint32_t stream, uint32_t c) {
    int32_t count = (int32_t)GET(STREAM_COUNT, stream), capacity = (int32_t)GET(STREAM_CAPACITY, stream);
    CHARGE(6);
    if (count >= capacity) {
        PUT(STREAM_COUNT, stream, (uint32_t)count + 1);
        CHARGE(3);
        return false;
    }
    SB(GET(STREAM_TEXT, stream) + (uint32_t)count, c);
    PUT(STREAM_COUNT, stream, (uint32_t)count + 1);
    CHARGE(4);
    return true;
}

} // namespace

static void print_body(uint32_t entry) {
    constexpr uint32_t sk_self = P_HEAD;
    uint32_t& stream = R[REG_STREAM];
    uint32_t& format = R[REG_FORMAT];
    uint32_t& values = R[REG_VALUES];
    uint32_t& width = R[REG_WIDTH];
    uint32_t& zero = R[REG_ZERO];
    uint32_t& text = R[REG_TEXT];
    uint32_t& length = R[REG_LENGTH];
    uint32_t sp, caller_sp, first, open, c, index, target, v, magnitude, digits, p, result;
    int32_t count;
    switch (entry) {
    case P_DECIMAL: goto decimal;
    case P_HEX: goto hex;
    case P_CHAR: goto character;
    case P_STRING: goto string;
    case P_OUTPUT: goto output;
    default: break;
    }

    // The values lie in the caller's home slots and on from its stack arguments.
    caller_sp = R[29];
    for (uint32_t i = 0; i < 4; i++) SW(caller_sp + 4 * i, R[4 + i]);
    sp = frame_open(PRINT_FRAME);
    for (uint32_t i = 0; i < SAVED_REGS; i++) SW(sp + SAVED_S0 + 4 * i, R[16 + i]);
    frame_save(sp, SAVED_RA, 31);
    first = R[4];
    open = GET(DEBUG_FONT_OPEN_STREAMS);
    CHARGE(16);
    if ((int32_t)first >= 0 && (int32_t)first < (int32_t)open) {
        stream = stream_record(first);
        format = R[5];
        values = caller_sp + 8;
        CHARGE(5);
    } else {
        // A format (a guest address reads negative), to the current stream.
        format = first;
        stream = stream_record(GET(DEBUG_FONT_CURRENT_STREAM));
        values = caller_sp + 4;
        CHARGE(8);
        if (GET(STREAM_TEXT, stream) == 0) {
            result = 0xFFFFFFFFu;
            goto leave;
        }
    }
    CHARGE(4);
    if ((int32_t)GET(STREAM_COUNT, stream) > (int32_t)GET(STREAM_CAPACITY, stream)) {
        result = 0xFFFFFFFFu; // refused since it filled up
        goto leave;
    }

scan:
    c = LBU(format);
    CHARGE(3);
    if (c == 0) {
        count = (int32_t)GET(STREAM_COUNT, stream);
        CHARGE(4);
        if (count < (int32_t)GET(STREAM_CAPACITY, stream)) SB(GET(STREAM_TEXT, stream) + (uint32_t)count, 0);
        result = (uint32_t)count;
        goto leave;
    }
    format += 1;
    CHARGE(3);
    if (c != '%') {
        if (!append(stream, c)) goto full;
        BACKEDGE(2);
        goto scan;
    }
    c = LBU(format);
    CHARGE(3);
    if (c == '%') {
        format += 1;
        if (!append(stream, '%')) goto full;
        BACKEDGE(3);
        goto scan;
    }
    zero = c == '0' ? 1 : 0;
    width = 0;
    CHARGE(4);
    while (c >= '0' && c <= '9') {
        width = width * 10 + (c - '0');
        format += 1;
        c = LBU(format);
        BACKEDGE(8);
    }
    if ((int32_t)width <= 0) width = 1;
    // A format that ends after '%' and its digits ends here; the console routine read on
    // past its terminating zero.
    if (c != 0) format += 1;
    index = c - TABLE_FIRST;
    CHARGE(8);
    if (index <= TABLE_LAST) {
        target = GET(DEBUG_PRINT_TABLE, index);
        CHARGE(4);
    } else {
        target = P_OUTPUT;
    }
    switch (target) {
    case P_DECIMAL: goto decimal;
    case P_HEX: goto hex;
    case P_CHAR: goto character;
    case P_STRING: goto string;
    case P_OUTPUT:
        // No conversion: the console routine would output with the length some earlier
        // conversion left (or a stale register); here it is empty, the width's spaces only.
        length = 0;
        goto output;
    default: psx_jump(target); return; // a table entry outside this routine
    }

decimal:
    v = LW(values);
    values += 4;
    magnitude = (int32_t)v < 0 ? 0u - v : v;
    p = R[29] + CONV_END;
    CHARGE(6);
    do {
        p -= 1;
        SB(p, '0' + magnitude % 10);
        magnitude /= 10;
        BACKEDGE(8);
    } while (magnitude != 0);
    if ((int32_t)v < 0) {
        p -= 1;
        SB(p, '-');
        CHARGE(3);
    }
    text = p;
    length = R[29] + CONV_END - p;
    CHARGE(4);
    goto output;

hex:
    v = LW(values);
    values += 4;
    digits = GET(DEBUG_FONT_DIGITS);
    p = R[29] + CONV_END;
    CHARGE(6);
    do {
        p -= 1;
        SB(p, LBU(digits + (v & 15)));
        v >>= 4;
        BACKEDGE(7);
    } while (v != 0);
    // Zero padding stops at the conversion area's start; the console routine wrote on below
    // it for a width of 512 or more.
    CHARGE(2);
    if (zero != 0) {
        while ((int32_t)(R[29] + CONV_END - p) < (int32_t)width && p > R[29] + CONV_AREA) {
            p -= 1;
            SB(p, '0');
            BACKEDGE(6);
        }
    }
    text = p;
    length = R[29] + CONV_END - p;
    CHARGE(4);
    goto output;

character:
    v = LW(values);
    values += 4;
    p = R[29] + CONV_END - 1;
    SB(p, v & 0xFF);
    text = p;
    length = 1;
    CHARGE(7);
    goto output;

string:
    text = LW(values);
    values += 4;
    R[4] = text;
    CHARGE(5);
    CALL(800a5ec0);
    length = R[2];
    CHARGE(1);
    goto output;

output:
    while ((int32_t)length < (int32_t)width) {
        if (!append(stream, ' ')) goto full;
        width -= 1;
        BACKEDGE(4);
    }
    for (uint32_t i = 0; i < length; i++) {
        if (!append(stream, LBU(text + i))) goto full;
        BACKEDGE(4);
    }
    CHARGE(2);
    goto scan;

full:
    result = 0xFFFFFFFFu; // the count stays one above the capacity: later prints are refused
leave:
    sp = R[29];
    for (uint32_t i = 0; i < SAVED_REGS; i++) R[16 + i] = LW(sp + SAVED_S0 + 4 * i);
    frame_restore(sp, SAVED_RA, 31);
    frame_close(sp, PRINT_FRAME);
    R[2] = result;
    CHARGE(12);
}

// Makes the stream a0 the one that takes prints without an id, and points the library's
// print hook at the printer. A negative id, or one above the streams open, changes nothing;
// the id of the next stream to open is taken.
void F_800a2e58(void) { ENTRY(800a2e58);
    int32_t id = (int32_t)R[4];
    CHARGE(4);
    if (id < 0 || id > (int32_t)GET(DEBUG_FONT_OPEN_STREAMS)) {
        CHARGE(2);
        return;
    }
    PUT(DEBUG_FONT_CURRENT_STREAM, (uint32_t)id);
    PUT(PRINT_HOOK, P_HEAD);
    CHARGE(5);
}

// Uploads the font to VRAM at (a0, a1), its palette 128 lines below, keeps their attributes,
// and closes every stream.
void F_800a2e98(void) { ENTRY(800a2e98);
    uint32_t x = R[4], y = R[5];
    uint32_t sp = frame_open(LOAD_FRAME);
    R[4] = DEBUG_FONT_PALETTE;
    R[5] = x;
    R[6] = y + FONT_PALETTE_BELOW;
    CHARGE(6);
    CALL(800a3778);
    PUT(DEBUG_FONT_CLUT, R[2]);
    SW(sp + 16, y);
    SW(sp + 20, FONT_WIDTH);
    SW(sp + 24, FONT_HEIGHT);
    R[4] = DEBUG_FONT_IMAGE;
    R[5] = FONT_MODE_4BIT;
    R[6] = 0;
    R[7] = x;
    CHARGE(12);
    CALL(800a362c);
    PUT(DEBUG_FONT_TPAGE, R[2]);
    PUT(DEBUG_FONT_OPEN_STREAMS, 0);
    R[4] = DEBUG_FONT_STREAMS;
    R[5] = 0;
    R[6] = STREAM_TABLE_BYTES;
    CHARGE(7);
    CALL(800a435c);
    frame_close(sp, LOAD_FRAME);
    CHARGE(3);
}

// Opens the next stream on the window a0, a1, a2, a3 (x, y, w, h) with the background of the
// fifth argument (0 none, 2 semi-transparent, else opaque) and room for the characters of
// the sixth, as far as the pools reach. v0 = its id, or -1 with eight open.
//
// A negative room counts as none: the console routine would hand the pools back and lay
// the next stream over this one's text.
void F_800a2f38(void) { ENTRY(800a2f38);
    uint32_t x = R[4], y = R[5], w = R[6], h = R[7];
    uint32_t background = LW(R[29] + 16);
    int32_t capacity = (int32_t)LW(R[29] + 20);
    uint32_t id = GET(DEBUG_FONT_OPEN_STREAMS);
    CHARGE(6);
    if ((int32_t)id >= (int32_t)STREAMS_MAX) {
        R[2] = 0xFFFFFFFFu;
        CHARGE(3);
        return;
    }
    uint32_t rec = stream_record(id);
    if (id == 0) PUT(DEBUG_FONT_POOL_COUNT, 0);
    PUT(STREAM_NO_WIDTH, rec, w == 0 ? 1 : 0);
    int32_t pool = (int32_t)GET(DEBUG_FONT_POOL_COUNT);
    if (capacity < 0) capacity = 0;
    if (pool + capacity > POOL_CHARACTERS) capacity = POOL_CHARACTERS - pool;
    CHARGE(12);

    uint32_t sp = frame_open(OPEN_FRAME);
    uint32_t window = sp + OPEN_WINDOW;
    PUT(RECT_X, window, 0);
    PUT(RECT_Y, window, 0);
    PUT(RECT_W, window, FONT_WINDOW_SIZE);
    PUT(RECT_H, window, FONT_WINDOW_SIZE);
    SW(sp + 16, window);
    R[4] = rec + STREAM_DRAW_MODE;
    R[5] = 0;
    R[6] = 0;
    R[7] = GET(DEBUG_FONT_TPAGE);
    CHARGE(14);
    CALL(800a0e80);
    CHARGE(2);
    if (background != 0) {
        R[4] = rec + STREAM_BACKGROUND;
        CHARGE(2);
        CALL(800a2a18);
        PUT(STREAM_BG_R, rec, 0);
        PUT(STREAM_BG_G, rec, 0);
        PUT(STREAM_BG_B, rec, 0);
        R[4] = rec + STREAM_BACKGROUND;
        R[5] = background == BACKGROUND_SEMI ? 1 : 0;
        CHARGE(8);
        CALL(800a29c8);
    }
    PUT(STREAM_X, rec, x);
    PUT(STREAM_Y, rec, y);
    PUT(STREAM_W, rec, w);
    PUT(STREAM_H, rec, h);
    PUT(STREAM_CAPACITY, rec, (uint32_t)capacity);
    PUT(STREAM_COUNT, rec, 0);
    uint32_t text = DEBUG_TEXT_POOL + (uint32_t)pool;
    uint32_t sprites = DEBUG_SPRITE_POOL + SPRITE_SIZE * (uint32_t)pool;
    PUT(STREAM_TEXT, rec, text);
    PUT(STREAM_SPRITES, rec, sprites);
    CHARGE(16);
    if (capacity > 0) SB(text, 0);
    for (int32_t i = 0; i < capacity; i++) {
        uint32_t sprite = sprites + SPRITE_SIZE * (uint32_t)i;
        R[4] = sprite;
        CHARGE(3);
        CALL(800a2a04);
        PUT(SPRITE_CLUT, sprite, GET(DEBUG_FONT_CLUT));
        BACKEDGE(5);
    }
    frame_close(sp, OPEN_FRAME);
    PUT(DEBUG_FONT_POOL_COUNT, (uint32_t)(pool + capacity));
    PUT(DEBUG_FONT_OPEN_STREAMS, id + 1);
    R[2] = id;
    CHARGE(8);
}

// Prints into a stream: a0 the id of an open stream, a1 the format and the values from a2
// on; or a0 the format and the values from a1 on, to the current stream. Every value is
// one word. v0 = the stream's character count after the print, or -1 when the stream is not
// open, was already full, or fills up (the rest of the format is dropped).
void F_800a31f0(void) { ENTRY(800a31f0); print_body(P_HEAD); }

// The printer's steps, each run from its dispatch in a running printer's frame.
void F_800a3398(void) { ENTRY(800a3398); print_body(P_DECIMAL); }
void F_800a3418(void) { ENTRY(800a3418); print_body(P_HEX); }
void F_800a3490(void) { ENTRY(800a3490); print_body(P_CHAR); }
void F_800a34b0(void) { ENTRY(800a34b0); print_body(P_STRING); }
void F_800a34d0(void) { ENTRY(800a34d0); print_body(P_OUTPUT); }

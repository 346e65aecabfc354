// The game's images: the upload of a TIM image in RAM into VRAM at the caller's positions
// (with the flat-fill option), the image file load, the background picture (its load and its
// quads), the flat-fill permission and the sprite texture table of the car effects and the
// zoom icon.
#include "recomp/game/system/system_core.h"
#include "recomp/game/world/world_shared.h"

namespace {

constexpr uint32_t RESERVE_RECORDS = 10, SPRITE_RECORDS = 24;

constexpr uint32_t FLAT_FILL_OPTION = 8;
constexpr uint32_t MODE_4BIT = 0, MODE_8BIT = 1;

// The upload's frame: home slots, the pixel rectangle, ra.
constexpr uint32_t UPLOAD_FRAME = 32;
constexpr uint32_t UPLOAD_RECT = 16;
constexpr uint32_t UPLOAD_SAVED_RA = 24;

// The file load's frame: home slots and the upload's five stack arguments, the stop's
// message, ra.
constexpr uint32_t FILE_FRAME = 304;
constexpr uint32_t FILE_MESSAGE = 40;
constexpr uint32_t FILE_SAVED_RA = 296;

// Background quads: strips of 128 texels (64 VRAM units).
constexpr uint32_t STRIP_TEXELS = 128, STRIP_UNITS = 64;
constexpr uint32_t MAX_QUADS = BACKGROUND_QUADS_PER_BUFFER / BACKGROUND_QUAD_SIZE;
constexpr uint32_t Q_COLOUR = 4, Q_XY0 = 8, Q_UV0 = 12, Q_CLUT = 14, Q_XY1 = 16, Q_UV1 = 20, Q_TPAGE = 22;
constexpr uint32_t Q_XY2 = 24, Q_UV2 = 28, Q_XY3 = 32, Q_UV3 = 36;

// The background picture's frame: home slots, the quad builder's five stack words, the
// picture's image record, its pixel rectangle, the file name, the stop's message, ra. Its
// pixels always go to (640, 0) and its 256-colour palette row to (640, 457).
constexpr uint32_t PICTURE_FRAME = 608;
constexpr uint32_t PICTURE_RECORD = 40;
constexpr uint32_t PICTURE_RECT = 76;
constexpr uint32_t PICTURE_NAME = 88;
constexpr uint32_t PICTURE_MESSAGE = 344;
constexpr uint32_t PICTURE_SAVED_RA = 600;
constexpr uint32_t PICTURE_X = 640, PICTURE_Y = 0, PICTURE_PALETTE_X = 640, PICTURE_PALETTE_Y = 457;
const world_file_messages PICTURE_MESSAGES = {BACKGROUND_MISSING_FORMAT, BACKGROUND_NO_HEAP_MESSAGE,
                                              BACKGROUND_SHORT_READ_MESSAGE};

inline uint32_t xy(uint32_t x, uint32_t y) { return (x & 0xFFFF) | y << 16; }
inline uint32_t uv(uint32_t u, uint32_t v) { return (u & 0xFF) | (v & 0xFF) << 8; }

} // namespace

// Background quads, a0, a1 = screen x, y; a2, a3 = VRAM x, y of the pixels; the caller's
// stack words: palette x, y, the width in texels (16 bits), the height and the colour mode.
void F_80010e48(void) { ENTRY(80010e48);
    uint32_t sp = R[29];
    uint32_t x = R[4], y = R[5], vx = R[6], vy = R[7];
    uint32_t palette_x = LW(sp + 16), palette_y = LW(sp + 20), width = LW(sp + 24) & 0xFFFF;
    uint32_t height = LW(sp + 28), mode = LW(sp + 32);
    uint32_t bottom = y + height - 1, bottom_v = (vy + height - 1) & 0xFF;
    uint32_t clut = ((palette_x >> 4) & 0x3F) | palette_y << 6;
    // The console routine built a strip for every 128 texels: a picture wider than 640 wrote
    // past the five quads of a buffer. Only the first 640 texels are shown.
    if (width > MAX_QUADS * STRIP_TEXELS) {
        psx_log("frame: background picture of %u texels shown as its first %u\n", width, MAX_QUADS * STRIP_TEXELS);
        width = MAX_QUADS * STRIP_TEXELS;
    }
    uint32_t sk_frame = frame_open(24);
    frame_save(sk_frame, 20, 31);
    PUT(FRAME_BACKGROUND_QUADS, 0);
    CHARGE(20);
    for (uint32_t count = 0;; count++) {
        bool last = width <= STRIP_TEXELS;
        uint32_t w = last ? width : STRIP_TEXELS;
        uint32_t tpage = ((mode << 7) & 0x180) | ((vy >> 4) & 0x10) | ((vx >> 6) & 0x0F) | ((vy << 2) & 0x800);
        uint32_t q = BACKGROUND_QUADS + BACKGROUND_QUAD_SIZE * count;
        SW(q + Q_COLOUR, GET(FRAME_TINT));
        SW(q + Q_XY0, xy(x, y));
        SH(q + Q_UV0, uv(0, 0));
        SH(q + Q_CLUT, clut);
        SW(q + Q_XY1, xy(x + w, y));
        SH(q + Q_UV1, uv(w, 0));
        SH(q + Q_TPAGE, tpage);
        SW(q + Q_XY2, xy(x, bottom));
        SH(q + Q_UV2, uv(0, bottom_v));
        SW(q + Q_XY3, xy(x + w, bottom));
        SH(q + Q_UV3, uv(w, bottom_v));
        CHARGE(30);
        system_call_with(sk_self, &psx_fn_800a29f0, q);
        for (uint32_t i = 0; i < BACKGROUND_QUAD_SIZE; i += 4) SW(q + BACKGROUND_QUADS_PER_BUFFER + i, LW(q + i));
        PUT(FRAME_BACKGROUND_QUADS, count + 1);
        CHARGE(24);
        if (last) break;
        x += STRIP_TEXELS;
        vx += STRIP_UNITS;
        width -= STRIP_TEXELS;
        EVENT_CHECK();
    }
    frame_restore(sk_frame, 20, 31);
    frame_close(sk_frame, 24);
    CHARGE(3);
}

// Shows (a0 not 0) or hides the background picture.
void F_80011304(void) { ENTRY(80011304);
    PUT(FRAME_BACKGROUND_SHOWN, R[4] & 0xFF);
    CHARGE(3);
}

// Background picture, a0 = its name or 0. 0 hides the picture (v0 = 0; the quads and VRAM keep
// the old one). A name loads the file its format names, puts the 8-bit pixels and the palette
// at the background's fixed VRAM places (the file's own positions are ignored), rebuilds the
// quads of both buffers and shows it; v0 = 1. A missing file, a full heap or a short read
// stops the game.
void F_80015648(void) { ENTRY(80015648);
    uint32_t picture = R[4];
    CHARGE(2);
    if (picture == 0) {
        system_call_with(sk_self, &psx_fn_80011304, 0);
        R[2] = 0;
        CHARGE(2);
        return;
    }
    uint32_t sp = frame_open(PICTURE_FRAME);
    frame_save(sp, PICTURE_SAVED_RA, 31);
    uint32_t record = sp + PICTURE_RECORD, rect = sp + PICTURE_RECT, name = sp + PICTURE_NAME;
    R[4] = name;
    R[5] = BACKGROUND_NAME_FORMAT;
    R[6] = picture;
    CHARGE(6);
    CALL(800a3adc);
    uint32_t size = 0;
    uint32_t block = world_read_whole_file(sk_self, sp + PICTURE_MESSAGE, name, &size, PICTURE_MESSAGES);
    R[2] = 0;
    if (block != 0) {
        R[4] = block + 4;
        R[5] = record;
        CHARGE(3);
        CALL(800a438c);
        R[4] = GET(IMAGE_PALETTE, record);
        R[5] = PICTURE_PALETTE_X;
        R[6] = PICTURE_PALETTE_Y;
        CHARGE(3);
        CALL(800a3714);
        uint32_t width = GET(IMAGE_W, record), height = GET(IMAGE_H, record);
        SH(rect + 0, PICTURE_X);
        SH(rect + 2, PICTURE_Y);
        SH(rect + 4, width);
        SH(rect + 6, height);
        R[4] = rect;
        R[5] = GET(IMAGE_PIXELS, record);
        CHARGE(8);
        CALL(800a07b4);
        system_call_with(sk_self, &psx_fn_800a05a0, 0);
        system_call_with(sk_self, &psx_fn_80012d70, block);
        // The quads: screen origin (0, 0), 8-bit pixels, 2 x width texels.
        SW(sp + 16, PICTURE_PALETTE_X);
        SW(sp + 20, PICTURE_PALETTE_Y);
        SW(sp + 24, 2 * width);
        SW(sp + 28, height);
        SW(sp + 32, MODE_8BIT);
        R[4] = 0;
        R[5] = 0;
        R[6] = PICTURE_X;
        R[7] = PICTURE_Y;
        CHARGE(12);
        CALL(80010e48);
        system_call_with(sk_self, &psx_fn_80011304, 1);
        R[2] = 1;
    }
    frame_restore(sp, PICTURE_SAVED_RA, 31);
    frame_close(sp, PICTURE_FRAME);
    CHARGE(4);
}

// Game init's image state: flat fill allowed, the reserve records' word +32 cleared.
void F_800127b4(void) { ENTRY(800127b4);
    PUT(FLAT_FILL_PERMISSION, 1);
    for (uint32_t i = 0; i < RESERVE_RECORDS; i++) {
        PUT(IMAGE_SPARE, IMAGE_RESERVE_TABLE + IMAGE_RECORD_SIZE * i, 0);
        BACKEDGE(4);
    }
    CHARGE(2);
}

// Sets the flat-fill permission to a0's low byte.
void F_80012804(void) { ENTRY(80012804);
    PUT(FLAT_FILL_PERMISSION, R[4] & 0xFF);
    CHARGE(3);
}

// The semi-transparency modes put into bits 5..6 of the sprite records' texture pages.
void F_80012810(void) { ENTRY(80012810);
    for (uint32_t i = 0; i < SPRITE_RECORDS; i++) {
        uint32_t tpage = (GET(SPRITE_ATTRIBUTES, 2 * i + 1) & 0xFF9F) | GET(SPRITE_SEMI_MODES, i) << 5;
        PUT(IMAGE_TPAGE, SPRITE_TEXTURE_TABLE + IMAGE_RECORD_SIZE * i, tpage);
        BACKEDGE(8);
    }
    CHARGE(2);
}

// The level's sprite image file loaded (never flat-filled) and the sprite texture table's
// attributes set; v0 = 1.
void F_80012864(void) { ENTRY(80012864);
    uint32_t sp = frame_open(24);
    frame_save(sp, 20, 31);
    system_call_with(sk_self, &psx_fn_80012804, 0);
    system_call_with(sk_self, &psx_fn_80024604, LEVEL_IMAGE_NAME);
    for (uint32_t i = 0; i < SPRITE_RECORDS; i++) {
        uint32_t r = SPRITE_TEXTURE_TABLE + IMAGE_RECORD_SIZE * i;
        PUT(IMAGE_CLUT, r, GET(SPRITE_ATTRIBUTES, 2 * i));
        PUT(IMAGE_TPAGE, r, GET(SPRITE_ATTRIBUTES, 2 * i + 1));
        BACKEDGE(8);
    }
    system_call_with(sk_self, &psx_fn_80012804, 1);
    CHARGE(2);
    CALL(80012810);
    R[2] = 1;
    frame_restore(sp, 20, 31);
    frame_close(sp, 24);
    CHARGE(4);
}

// Image upload, a0 = TIM image in RAM, a2 = the image record, a3 = colour mode; the caller's
// stack words: palette x, y, pixel x, y and the no-fill flag. The palette and the pixels go
// to VRAM inside the display hold; the record takes the attributes and width - 1, height - 1.
void F_80012a10(void) { ENTRY(80012a10);
    uint32_t caller = R[29];
    uint32_t image = R[4], record = R[6], mode = R[7];
    uint32_t palette_x = LW(caller + 16), palette_y = LW(caller + 20);
    uint32_t pixel_x = LW(caller + 24), pixel_y = LW(caller + 28), no_fill = LW(caller + 32);
    uint32_t sp = frame_open(UPLOAD_FRAME);
    frame_save(sp, UPLOAD_SAVED_RA, 31);
    uint32_t rect = sp + UPLOAD_RECT;
    CHARGE(10);
    CALL(800117e0);
    R[4] = image + 4;
    R[5] = record;
    CHARGE(3);
    CALL(800a438c);
    PUT(IMAGE_PALETTE_X, record, palette_x);
    PUT(IMAGE_PALETTE_Y, record, palette_y);
    R[4] = GET(IMAGE_PALETTE, record);
    R[5] = palette_x & 0xFFFF;
    R[6] = palette_y & 0xFFFF;
    CHARGE(6);
    CALL(800a3714);
    PUT(IMAGE_CLUT, record, R[2]);
    uint32_t w = GET(IMAGE_W, record), h = GET(IMAGE_H, record);
    SH(rect + 0, pixel_x);
    SH(rect + 2, pixel_y);
    SH(rect + 4, w);
    SH(rect + 6, h);
    PUT(IMAGE_X, record, pixel_x);
    PUT(IMAGE_Y, record, pixel_y);
    CHARGE(12);
    if (GET(FLAT_FILL_PERMISSION) != 0) {
        system_call_with(sk_self, &psx_fn_80013ff8, FLAT_FILL_OPTION);
        CHARGE(2);
        if (R[2] != 0 && no_fill == 0) {
            uint32_t pixels = GET(IMAGE_PIXELS, record);
            uint32_t first = LBU(pixels), n = (uint32_t)((int32_t)(int16_t)w * (int32_t)(int16_t)h);
            R[4] = pixels;
            R[5] = mode == MODE_4BIT ? (first & 0x0F) * 17 : first;
            R[6] = mode == MODE_4BIT || mode == MODE_8BIT ? 2 * n : n;
            CHARGE(10);
            CALL(800a435c);
        }
    }
    R[4] = rect;
    R[5] = GET(IMAGE_PIXELS, record);
    CHARGE(3);
    CALL(800a07b4);
    system_call_with(sk_self, &psx_fn_800a05a0, 0);
    R[4] = mode;
    R[5] = 0;
    R[6] = pixel_x & 0xFFFF;
    R[7] = pixel_y & 0xFFFF;
    CHARGE(5);
    CALL(800a2938);
    PUT(IMAGE_TPAGE, record, R[2]);
    PUT(IMAGE_W, record, w - 1);
    PUT(IMAGE_H, record, h - 1);
    CHARGE(6);
    CALL(80011798);
    frame_restore(sp, UPLOAD_SAVED_RA, 31);
    frame_close(sp, UPLOAD_FRAME);
    CHARGE(4);
}

// Image file load, a0 = name, a1 = image record, a2 = colour mode, a3 = palette x; the
// caller's stack words: palette y, pixel x, y (16 bits each). The whole file is read and
// uploaded without flat fill; a missing file, a full heap or a short read stops the game.
void F_800128dc(void) { ENTRY(800128dc);
    uint32_t caller = R[29];
    uint32_t name = R[4], record = R[5], mode = R[6], palette_x = R[7];
    uint32_t palette_y = LHU(caller + 16), pixel_x = LHU(caller + 20), pixel_y = LHU(caller + 24);
    uint32_t sp = frame_open(FILE_FRAME);
    frame_save(sp, FILE_SAVED_RA, 31);
    uint32_t size = 0;
    CHARGE(8);
    uint32_t block = world_read_whole_file(sk_self, sp + FILE_MESSAGE, name, &size);
    // The console routine uploaded whatever the file's header said: a header that claims more
    // than the file sent the heap behind it to VRAM. A file that does not hold its image is
    // not uploaded, with one log line.
    if (block != 0 && !tim_fits(block, size)) {
        char text[32];
        guest_text(name, text, sizeof text);
        psx_log("images: %s (%u bytes) holds no whole image: not uploaded\n", text, size);
        system_call_with(sk_self, &psx_fn_80012d70, block);
        block = 0;
        CHARGE(4);
    }
    if (block != 0) {
        // The upload's stack words: palette x, y, pixel x, y and no-fill.
        SW(sp + 16, palette_x);
        SW(sp + 20, palette_y);
        SW(sp + 24, pixel_x);
        SW(sp + 28, pixel_y);
        SW(sp + 32, 1);
        R[4] = block;
        R[5] = size;
        R[6] = record;
        R[7] = mode;
        CHARGE(14);
        CALL(80012a10);
        system_call_with(sk_self, &psx_fn_80012d70, block);
    }
    frame_restore(sp, FILE_SAVED_RA, 31);
    frame_close(sp, FILE_FRAME);
    CHARGE(4);
}

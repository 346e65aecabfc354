// Fonts and 2D text: the UI reset, the font loader and its slots, character measure and draw
// with the game's case folding, the text colour, and the race's two screen overlays (the
// shrinking zoom icon and the black bar between split-screen views).
#include "recomp/game/system/system_core.h"
#include "recomp/game/world/world_shared.h"

namespace {

// Font file.
constexpr field<uint32_t> FONT_GLYPH_COUNT{0};
constexpr field<uint32_t> FONT_GLYPHS{4};
constexpr field<uint32_t> FONT_UNUSED{8};
constexpr field<uint32_t> FONT_IMAGE{12};
constexpr field<uint32_t> FONT_COLOUR_MODE{16};
constexpr uint32_t FONT_HEADER_SIZE = 20;
constexpr uint32_t TIM_HEADER_SIZE = 8;
// Glyph entry.
constexpr uint32_t GLYPH_SIZE = 12;
constexpr field<uint16_t> GLYPH_W{0};
constexpr field<uint16_t> GLYPH_H{2};
constexpr field_array<uint8_t> GLYPH_U{4, 4};
constexpr field_array<uint8_t> GLYPH_V{8, 4};

constexpr uint32_t FONT_SLOT_COUNT = 4;
constexpr uint32_t UI_RESET_COUNT = 8, UI_RESET_ENTRY = 15;
constexpr uint32_t FONT_FILE_NAME_MAX = 23; // the 24-byte name buffer
constexpr uint32_t ZOOM_IDLE = 140, ZOOM_STEP = 8, ZOOM_TEXELS = 63;
constexpr uint32_t ZOOM_CENTRE_Y = 120, ZOOM_CENTRE_Y_SPLIT = 59, ZOOM_SPRITE_FIRST = 20;
constexpr uint32_t NEUTRAL = 128;
constexpr uint32_t MENU_PALETTE_X = 640, MENU_PALETTE_Y = 458, MENU_PIXEL_X = 960, MENU_PIXEL_Y = 0;
constexpr uint32_t TEXT_DEPTH_ABOVE = 4, ZOOM_DEPTH = 1, BAR_DEPTH = 5;

// The textured quad packet of a character or icon: its length byte, colour word (the command
// in its top byte), the four corners (x, y, then the texture's u and v, 8 bytes each from
// byte 8), the palette and the texture page.
constexpr uint32_t QUAD_BYTES = 40;
constexpr uint32_t QUAD_WORDS = 9;
constexpr uint32_t CMD_TEXTURED = 0x2C, CMD_TEXTURED_SEMI = 0x2E, CMD_FLAT_QUAD = 0x28;
constexpr field<uint8_t> Q_WORDS{3};
constexpr field<uint32_t> Q_COLOUR{4};
constexpr field<uint8_t> Q_CMD{7};
constexpr field<uint16_t> Q_CLUT{14};
constexpr field<uint16_t> Q_TPAGE{22};
constexpr uint32_t q_corner(uint32_t k) { return 8 + 8 * k; }
constexpr uint32_t CORNER_X = 0, CORNER_Y = 2, CORNER_U = 4, CORNER_V = 5;

// The font loader's frame: home slots and the upload's five stack arguments, the file name's
// room, the stop's message, ra.
constexpr uint32_t FONT_FRAME = 368;
constexpr uint32_t FONT_NAME = 40, FONT_MESSAGE = 104, FONT_SAVED_RA = 360;

// Codes 97..122 and 224..254 except 247 are lowered by 32: ISO 8859-1 upper case.
uint32_t fold(uint32_t c) {
    c &= 0xFF;
    if ((c >= 97 && c <= 122) || (c >= 224 && c <= 254 && c != 247)) c -= 32;
    CHARGE(8);
    return c;
}

inline uint32_t font_of(uint32_t slot) { return GET(FONT_SLOTS, slot); }

// The race fonts' positions: four tables of a word per slot.
constexpr uint32_t RACE_FONT_PIXEL_X = 0, RACE_FONT_PIXEL_Y = 1, RACE_FONT_PALETTE_X = 2, RACE_FONT_PALETTE_Y = 3;
inline uint32_t race_font_position(uint32_t table, uint32_t slot) {
    return GET(RACE_FONT_POSITIONS, 4 * table + slot);
}

using quad_view = guest_store_view<QUAD_BYTES>;

// Corner k of a textured quad: its screen position and texture coordinates.
VIEW_HELPER void put_corner(quad_view p, uint32_t k, uint32_t x, uint32_t y, uint32_t u, uint32_t v) {
    view_sh(p, q_corner(k) + CORNER_X, x);
    view_sh(p, q_corner(k) + CORNER_Y, y);
    view_sb(p, q_corner(k) + CORNER_U, u);
    view_sb(p, q_corner(k) + CORNER_V, v);
}
// The corners of a quad of w x h at (x, y), corner k textured at (u[k], v[k]).
VIEW_HELPER void put_corners(quad_view p, uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint32_t u[4],
                             const uint32_t v[4]) {
    put_corner(p, 0, x, y, u[0], v[0]);
    put_corner(p, 1, x + w, y, u[1], v[1]);
    put_corner(p, 2, x, y + h, u[2], v[2]);
    put_corner(p, 3, x + w, y + h, u[3], v[3]);
}

uint32_t allocate_quad(uint32_t sk_self) {
    R[4] = QUAD_BYTES;
    CHARGE(2);
    CALL(8001274c);
    return R[2];
}

void insert_at(uint32_t sk_self, uint32_t depth, uint32_t p) {
    R[4] = depth;
    R[5] = p;
    CHARGE(3);
    CALL(800125a8);
}

// Loads the font `name` into `slot` with its glyph image at the given VRAM positions.
void load_font(uint32_t sk_self, uint32_t slot, uint32_t name, uint32_t palette_x, uint32_t palette_y,
               uint32_t pixel_x, uint32_t pixel_y) {
    R[4] = slot;
    R[5] = name;
    R[6] = palette_x;
    R[7] = palette_y;
    uint32_t sp = frame_open(24);
    SW(sp + 16, pixel_x);
    SW(sp + 20, pixel_y);
    CHARGE(8);
    CALL(8001db18);
    frame_close(sp, 24);
}

// A font file whose glyph table or image lies outside it.
bool font_fits(uint32_t b, uint32_t size) {
    if (size < FONT_HEADER_SIZE) return false;
    uint64_t glyphs = GET(FONT_GLYPHS, b), count = GET(FONT_GLYPH_COUNT, b), image = GET(FONT_IMAGE, b);
    return glyphs + count * GLYPH_SIZE <= size && image + TIM_HEADER_SIZE <= size;
}

} // namespace

// UI reset, a0 = a byte kept for nobody: the shell's UI assets withdrawn, the zoom icon idle,
// the font slots empty.
void F_8001dab0(void) { ENTRY(8001dab0);
    ui_assets_reset();
    PUT(ZOOM_SIZE, ZOOM_IDLE);
    PUT(ZOOM_REQUESTED, 0xFF);
    PUT(ZOOM_LAST_SHOWN, 0xFF);
    PUT(ZOOM_FINISHED, 0);
    PUT(UI_RESET_BYTE, R[4]);
    PUT(UI_RESET_WORD, 0);
    CHARGE(12);
    // The eight words from the slot pointers run on over slot 0's image record.
    for (uint32_t i = 0; i < UI_RESET_COUNT; i++) {
        PUT(UI_RESET_WORDS, i, 0);
        SW(FONT_SLOTS + 4 * i, 0);
        SB(UI_RESET_ENTRIES + UI_RESET_ENTRY * i, 0);
        BACKEDGE(7);
    }
    CHARGE(2);
}

// Font load, a0 = slot, a1 = the font's name, a2, a3 = palette x, y, the caller's stack words
// = pixel x, y: the file read whole into the slot, its two offsets made addresses, the glyph
// image uploaded without flat fill; v0 = 1. A missing or broken file stops the game.
void F_8001db18(void) { ENTRY(8001db18);
    uint32_t caller = R[29];
    uint32_t slot = R[4] & 0xFF, name = R[5], palette_x = R[6], palette_y = R[7];
    uint32_t pixel_x = LW(caller + 16), pixel_y = LW(caller + 20);
    int kind = ui_font_kind_from_name(name);
    uint32_t sp = frame_open(FONT_FRAME);
    frame_save(sp, FONT_SAVED_RA, 31);
    world_format_name(sk_self, sp + FONT_NAME, FONT_NAME_FORMAT, name, 0, FONT_FILE_NAME_MAX);
    uint32_t size = 0;
    uint32_t b = world_read_whole_file(sk_self, sp + FONT_MESSAGE, sp + FONT_NAME, &size);
    CHARGE(4);
    if (b == 0) goto leave;
    // The console loader took the file as it came: a glyph table or image offset past the
    // file made the drawer read the heap behind it. Such a file stops the game.
    if (!font_fits(b, size)) {
        char text[WORLD_NAME_ROOM];
        guest_text(sp + FONT_NAME, text, sizeof text);
        psx_log("font: %s (%u bytes): glyph table or image outside the file\n", text, size);
        world_stop(sk_self, IMAGE_SHORT_READ_MESSAGE);
        goto leave;
    }
    PUT(FONT_SLOTS, slot, b);
    PUT(FONT_GLYPHS, b, GET(FONT_GLYPHS, b) + b);
    PUT(FONT_IMAGE, b, GET(FONT_IMAGE, b) + b);
    system_call_with(sk_self, &psx_fn_80012804, 0);
    SW(sp + 16, palette_x & 0xFFFF);
    SW(sp + 20, palette_y & 0xFFFF);
    SW(sp + 24, pixel_x & 0xFFFF);
    SW(sp + 28, pixel_y & 0xFFFF);
    SW(sp + 32, 1);
    R[4] = GET(FONT_IMAGE, b);
    R[5] = GET(FONT_UNUSED, b);
    R[6] = FONT_IMAGES + IMAGE_RECORD_SIZE * slot;
    R[7] = GET(FONT_COLOUR_MODE, b);
    CHARGE(20);
    CALL(80012a10);
    system_call_with(sk_self, &psx_fn_80012804, 1);
    frame_restore(sp, FONT_SAVED_RA, 31);
    frame_close(sp, FONT_FRAME);
    R[2] = 1;
    CHARGE(4);
    ui_font_loaded(slot, kind);
    return;
leave:
    frame_restore(sp, FONT_SAVED_RA, 31);
    frame_close(sp, FONT_FRAME);
    R[2] = 1;
    CHARGE(4);
}

// System service +112, a1 = name: the menu font into slot 0; v0 = 1.
void F_8001dc98(void) { ENTRY(8001dc98);
    load_font(sk_self, 0, R[5], MENU_PALETTE_X, MENU_PALETTE_Y, MENU_PIXEL_X, MENU_PIXEL_Y);
    RETURN(1, 2);
}

// Engine service +56, a0 = slot, a1 = name: a race font at the slot's positions; v0 = 1.
void F_8001dccc(void) { ENTRY(8001dccc);
    uint32_t slot = R[4] & 0xFF;
    load_font(sk_self, slot, R[5], race_font_position(RACE_FONT_PALETTE_X, slot),
              race_font_position(RACE_FONT_PALETTE_Y, slot), race_font_position(RACE_FONT_PIXEL_X, slot),
              race_font_position(RACE_FONT_PIXEL_Y, slot));
    RETURN(1, 2);
}

// Engine service +60, system service +116: slot 0 forgotten; v0 = 1.
void F_8001dd3c(void) { ENTRY(8001dd3c);
    PUT(FONT_SLOTS, 0, 0);
    RETURN(1, 3);
}

// Engine service +64, system service +120, a1 = character: v0 = its advance in slot 0's font.
void F_8001dd4c(void) { ENTRY(8001dd4c);
    uint32_t c = fold(R[5]), font = font_of(0);
    CHARGE(4);
    if (c >= GET(FONT_GLYPH_COUNT, font)) RETURN(0, 2);
    RETURN(GET(GLYPH_W, GET(FONT_GLYPHS, font) + GLYPH_SIZE * c), 5);
}

// Draws one character, a0 = slot, a1 = character, a2, a3 = x, y, the caller's stack words =
// the opaque flag (byte) and the depth; v0 = its advance, 0 when nothing was drawn.
void F_8001ddc4(void) { ENTRY(8001ddc4);
    uint32_t caller = R[29];
    uint32_t slot = R[4] & 0xFF, c = fold(R[5]), x = R[6], y = R[7];
    uint32_t opaque = LBU(caller + 16), depth = LW(caller + 20);
    uint32_t font = font_of(slot);
    CHARGE(8);
    if (c >= GET(FONT_GLYPH_COUNT, font)) RETURN(0, 2);
    uint32_t p_at = allocate_quad(sk_self);
    CHARGE(2);
    if (p_at == 0) RETURN(0, 2);
    const auto g = guest_view_at<GLYPH_SIZE>(GET(FONT_GLYPHS, font) + GLYPH_SIZE * c);
    const quad_view p = guest_store_view_at<QUAD_BYTES>(p_at);
    const uint32_t image = FONT_IMAGES + IMAGE_RECORD_SIZE * slot;
    // The glyph read and the packet written through their views, up to the packet's insertion.
    WITH_VIEWS((g, p), {
        const uint32_t w = GET(GLYPH_W, g), h = GET(GLYPH_H, g);
        const uint32_t u[4] = {GET(GLYPH_U, g, 0), GET(GLYPH_U, g, 1), GET(GLYPH_U, g, 2), GET(GLYPH_U, g, 3)};
        const uint32_t v[4] = {GET(GLYPH_V, g, 0), GET(GLYPH_V, g, 1), GET(GLYPH_V, g, 2), GET(GLYPH_V, g, 3)};
        PUT(Q_COLOUR, p, LW(TEXT_COLOUR));
        PUT(Q_WORDS, p, QUAD_WORDS);
        PUT(Q_CMD, p, opaque ? CMD_TEXTURED : CMD_TEXTURED_SEMI);
        put_corners(p, x, y, w, h, u, v);
        PUT(Q_CLUT, p, GET(IMAGE_CLUT, image));
        PUT(Q_TPAGE, p, GET(IMAGE_TPAGE, image));
        CHARGE(40);
        insert_at(sk_self, depth + TEXT_DEPTH_ABOVE, p);
        RETURN(w, 2);
    });
}

// Draws one character of slot 0's font and calls the drawer with the two stack words.
static void draw_with(uint32_t sk_self, uint32_t slot, uint32_t c, uint32_t x, uint32_t y, uint32_t opaque,
                      uint32_t depth) {
    uint32_t sp = frame_open(24);
    SW(sp + 16, opaque);
    SW(sp + 20, depth);
    R[4] = slot;
    R[5] = c;
    R[6] = x;
    R[7] = y;
    CHARGE(8);
    CALL(8001ddc4);
    frame_close(sp, 24);
}

// System service +124, a1 = character, a2, a3 = x, y, the caller's stack word = opaque flag:
// drawn with slot 0's font at depth 0; v0 = the width.
void F_8001df98(void) { ENTRY(8001df98);
    draw_with(sk_self, 0, R[5], R[6], R[7], LBU(R[29] + 16), 0);
    CHARGE(2);
}

// Engine service +68, a0 = slot, a1 = character, a2, a3 = x, y, the caller's stack word =
// depth (byte): drawn opaque; v0 = the width (16 bits).
void F_8001e018(void) { ENTRY(8001e018);
    draw_with(sk_self, R[4] & 0xFF, R[5] & 0xFF, R[6] & 0xFFFF, R[7] & 0xFFFF, 1, LBU(R[29] + 16));
    RETURN(R[2] & 0xFFFF, 2);
}

// Engine service +72, system service +128, a0, a1, a2 = red, green, blue: the text colour at
// half intensity (0..127).
void F_8001dc6c(void) { ENTRY(8001dc6c);
    PUT(TEXT_COLOUR, 0, (R[4] >> 1) & 0x7F);
    PUT(TEXT_COLOUR, 1, (R[5] >> 1) & 0x7F);
    PUT(TEXT_COLOUR, 2, (R[6] >> 1) & 0x7F);
    CHARGE(9);
}

// Engine service +76: the zoom icon a0 is requested.
void F_8001e054(void) { ENTRY(8001e054);
    PUT(ZOOM_REQUESTED, R[4] & 0xFF);
    CHARGE(3);
}

// Zoom icon step (once per world frame): the requested icon shrinks by 8 pixels towards the
// centre of the (top) view; when it has shrunk past 0 it ends, and icon 0's end ends them all.
void F_8001e060(void) { ENTRY(8001e060);
    CHARGE(2);
    CALL(80014004);
    uint32_t players = R[2];
    int32_t requested = (int8_t)GET(ZOOM_REQUESTED);
    CHARGE(6);
    if (requested == (int8_t)GET(ZOOM_LAST_SHOWN) || GET(ZOOM_FINISHED) != 0) return;
    uint32_t size = (GET(ZOOM_SIZE) - ZOOM_STEP) & 0xFFFF;
    PUT(ZOOM_SIZE, size);
    CHARGE(4);
    if (size > ZOOM_IDLE) {
        PUT(ZOOM_LAST_SHOWN, (uint32_t)requested);
        if (requested == 0) PUT(ZOOM_FINISHED, 1);
        PUT(ZOOM_SIZE, ZOOM_IDLE);
        PUT(ZOOM_ENDED_WORD, 0);
        CHARGE(8);
        return;
    }
    CHARGE(2);
    CALL(80014db0);
    int32_t half = (int16_t)size >> 1;
    uint32_t x = (R[2] >> 1) - (uint32_t)half;
    uint32_t y = ((players & 0xFF) > 1 ? ZOOM_CENTRE_Y_SPLIT : ZOOM_CENTRE_Y) - (uint32_t)half;
    uint32_t p_at = allocate_quad(sk_self);
    CHARGE(10);
    if (p_at == 0) return;
    uint32_t u0 = GET(ZOOM_ICON_UV, 2 * (uint32_t)requested), v0 = GET(ZOOM_ICON_UV, 2 * (uint32_t)requested + 1);
    const uint32_t u[4] = {u0, u0 + ZOOM_TEXELS, u0, u0 + ZOOM_TEXELS};
    const uint32_t v[4] = {v0, v0, v0 + ZOOM_TEXELS, v0 + ZOOM_TEXELS};
    const quad_view p = guest_store_view_at<QUAD_BYTES>(p_at);
    PUT(Q_COLOUR, p, NEUTRAL | NEUTRAL << 8 | NEUTRAL << 16 | CMD_TEXTURED << 24);
    PUT(Q_WORDS, p, QUAD_WORDS);
    put_corners(p, x, y, size, size, u, v);
    uint32_t sprite = SPRITE_TEXTURE_TABLE + IMAGE_RECORD_SIZE * (ZOOM_SPRITE_FIRST + (uint32_t)requested);
    PUT(Q_CLUT, p, GET(IMAGE_CLUT, sprite));
    PUT(Q_TPAGE, p, GET(IMAGE_TPAGE, sprite));
    CHARGE(44);
    insert_at(sk_self, ZOOM_DEPTH, p);
}

// Engine service +40, a0..a3 = left, top, right, bottom (inclusive): the black bar.
void F_8001e344(void) { ENTRY(8001e344);
    uint32_t p = BLACK_BAR_PACKET;
    uint32_t left = R[4], top = R[5], right = R[6] + 1, bottom = R[7] + 1;
    SW(p + 4, CMD_FLAT_QUAD << 24);
    SB(p + 3, 5);
    const uint32_t cx[4] = {left, right, left, right}, cy[4] = {top, top, bottom, bottom};
    for (uint32_t k = 0; k < 4; k++) {
        SH(p + 8 + 4 * k, cx[k]);
        SH(p + 10 + 4 * k, cy[k]);
    }
    CHARGE(20);
    insert_at(sk_self, BAR_DEPTH, p);
}

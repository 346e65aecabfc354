// The pause menu's frames: a frame begins with the paused race's 3D views behind the menu
// and one step of the backdrop's dim level; a page's caption lines are drawn in blue and its
// item lines in white, one of them red; free strings (the volumes, the song's names) are
// centred on an x in a colour of their own; the frame ends and the next one's views start.
#include "recomp/game/race_setup/race_setup_shared.h"

using namespace race_setup;

namespace {

constexpr uint32_t DIM_TARGET = 128, DIM_RISE = 15;

// Draws a line's glyphs at their current positions in the colour in force.
void draw_line_glyphs(uint32_t sk_self, uint32_t line) {
    uint32_t n = line_glyphs(line);
    if (n == 0) return;
    uint32_t sp = frame_open(GLYPH_CALL_FRAME);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t g = GET(LABEL_GLYPHS, line) + MENU_GLYPH_SIZE * i;
        draw_glyph(sk_self, sp, GET(MENU_GLYPH_CODE, g), GET(MENU_GLYPH_X, g), GET(MENU_GLYPH_Y, g));
        BACKEDGE(6);
    }
    frame_close(sp, GLYPH_CALL_FRAME);
}

// The free string's characters from x: each drawn, x moved on by its width and the kerning.
void draw_string(uint32_t sk_self, uint32_t s, uint32_t x, uint32_t y) {
    uint32_t sp = frame_open(GLYPH_CALL_FRAME);
    for (uint32_t c = LBU(s); c != 0; c = LBU(s)) {
        x += draw_glyph(sk_self, sp, c, x & 0xFFFF, y & 0xFFFF);
        uint32_t d = LBU(s + 1);
        CHARGE(4);
        if (d != 0) x += (uint32_t)kerning(sk_self, c, d);
        s++;
        BACKEDGE(3);
    }
    frame_close(sp, GLYPH_CALL_FRAME);
}

} // namespace

// Begins a pause frame: the race's 3D views, one step of the dim level (down by 1, up by 15
// to its target), the level handed to the engine.
void F_8009dcd8(void) { ENTRY(8009dcd8);
    engine_service(sk_self, ENGINE_WORLD_SCALE, 0);
    engine_service(sk_self, ENGINE_FRAME_FLAG);
    engine_service(sk_self, ENGINE_FRAME_BEGIN);
    CHARGE(2);
    CALL(80068540);
    uint32_t target = GET(PAUSE_DIM_TARGET), level = GET(PAUSE_DIM_LEVEL);
    CHARGE(4);
    if (target < level) PUT(PAUSE_DIM_LEVEL, level - 1);
    else if (target > level) PUT(PAUSE_DIM_LEVEL, level + DIM_RISE > target ? target : level + DIM_RISE);
    engine_service(sk_self, ENGINE_BACKDROP_DIM, 0, 0, 0, GET(PAUSE_DIM_LEVEL));
}

// The dim level's target: 128.
void F_8009dda0(void) { ENTRY(8009dda0);
    PUT(PAUSE_DIM_TARGET, DIM_TARGET);
    CHARGE(3);
}

// Ends a pause frame and starts the next frame's views.
void F_8009ddb4(void) { ENTRY(8009ddb4);
    engine_service(sk_self, ENGINE_FRAME_END);
    engine_service(sk_self, ENGINE_VIEWS_START);
}

// Draws the caption line a0 in blue; white is in force afterwards.
void F_8009ddfc(void) { ENTRY(8009ddfc);
    uint32_t line = R[4];
    text_colour(sk_self, BLUE);
    draw_line_glyphs(sk_self, line);
    text_colour(sk_self, WHITE);
}

// Draws the item line a0, red when a1 (low byte) is non-zero (white is in force afterwards),
// else in the colour in force.
void F_8009decc(void) { ENTRY(8009decc);
    uint32_t line = R[4], highlighted = R[5] & 0xFF;
    CHARGE(3);
    if (highlighted) text_colour(sk_self, RED);
    draw_line_glyphs(sk_self, line);
    CHARGE(2);
    if (highlighted) text_colour(sk_self, WHITE);
}

// Draws the page a0 in white: its caption lines, then its item lines with item a1 (low byte)
// highlighted.
void F_8009dfbc(void) { ENTRY(8009dfbc);
    uint32_t layout = R[4], highlight = R[5] & 0xFF;
    text_colour(sk_self, WHITE);
    for (uint32_t i = 0; i < GET(LAYOUT_LABEL_COUNT, layout); i++) {
        R[4] = caption_at(layout, i);
        CHARGE(3);
        CALL(8009ddfc);
        BACKEDGE(4);
    }
    for (uint32_t i = 0; i < GET(LAYOUT_OPTION_COUNT, layout); i++) {
        R[4] = item_line_at(layout, i);
        R[5] = i == highlight ? 1 : 0;
        CHARGE(5);
        CALL(8009decc);
        BACKEDGE(4);
    }
}

// v0 = the width of the string at a0 in pixels (its characters' widths and their pairs'
// kerning), a signed 16-bit value.
void F_8009e0a0(void) { ENTRY(8009e0a0);
    uint32_t s = R[4];
    int32_t total = 0;
    for (uint32_t c = LBU(s); c != 0; c = LBU(s)) {
        total += (int32_t)char_width(sk_self, c);
        uint32_t d = LBU(s + 1);
        CHARGE(4);
        if (d != 0) total += kerning(sk_self, c, d);
        s++;
        BACKEDGE(3);
    }
    RETURN((uint32_t)(int32_t)(int16_t)total, 3);
}

// Draws the string a0 centred on x a1 at y a2 in the colour a3 and the fifth and sixth
// arguments (red, green, blue); the colour stays in force.
void F_8009e160(void) { ENTRY(8009e160);
    uint32_t s = R[4], cx = R[5], y = R[6], red = R[7] & 0xFF;
    uint32_t green = widgets::stack_argument(R[29], 0) & 0xFF, blue = widgets::stack_argument(R[29], 1) & 0xFF;
    R[4] = s;
    CHARGE(9);
    CALL(8009e0a0);
    int32_t w = (int16_t)(R[2] & 0xFFFF);
    uint32_t x = cx - (uint32_t)(w / 2);
    text_colour(sk_self, {red, green, blue});
    draw_string(sk_self, s, x, y);
}

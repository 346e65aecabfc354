// The pause pages' texts flying in: a page's caption and item lines are centred between
// their bounds (which sets each glyph's target), each glyph starts where its line's entry
// style puts it (in place, one screen to the right, or at a random point), and every frame
// each glyph covers a share of its remaining distance that follows the time since the last
// step, landing on its target once it is within ten pixels.
#include "recomp/game/race_setup/race_setup_shared.h"

using namespace race_setup;

namespace {

constexpr int32_t SCREEN_WIDTH = 384;
constexpr uint32_t STYLE_IN_PLACE = 0, STYLE_FROM_RIGHT = 1, STYLE_SCATTERED = 2;
constexpr uint32_t FIRST_FACTOR = 614, LATE_FACTOR = 409, FULL_FACTOR = 4096;
constexpr uint32_t FULL_STEP_MS = 100;
constexpr int32_t SNAP_DISTANCE = 10;

inline uint32_t glyph_of(uint32_t line, uint32_t i) { return GET(LABEL_GLYPHS, line) + MENU_GLYPH_SIZE * i; }

// The width of glyph i's character and the kerning with the next (none after the last).
inline int32_t advance(uint32_t sk_self, uint32_t line, uint32_t i, uint32_t n) {
    uint32_t c = GET(MENU_GLYPH_CODE, glyph_of(line, i));
    int32_t w = (int32_t)char_width(sk_self, c);
    CHARGE(3);
    if (i + 1 < n) w += kerning(sk_self, c, GET(MENU_GLYPH_CODE, glyph_of(line, i + 1)));
    return w;
}

// Centres a line between its bounds: every glyph's target. An empty line or one whose glyph
// block was refused is left alone: the console took the width of a glyph before the first
// and wrote the first glyph's target into the next line's glyphs (or at address 0).
void centre_line(uint32_t sk_self, uint32_t line) {
    uint32_t n = line_glyphs(line);
    if (n == 0) return;
    if ((int32_t)GET(LABEL_RIGHT, line) > SCREEN_WIDTH) PUT(LABEL_RIGHT, line, (uint32_t)SCREEN_WIDTH);
    int32_t centre = ((int32_t)GET(LABEL_LEFT, line) + (int32_t)GET(LABEL_RIGHT, line)) / 2;
    uint32_t y = GET(LABEL_Y, line);
    CHARGE(9);
    int32_t total = 0;
    for (uint32_t i = 0; i + 1 < n; i++) {
        total += advance(sk_self, line, i, n);
        BACKEDGE(3);
    }
    total += advance(sk_self, line, n - 1, n);
    int32_t x = centre - total / 2;
    PUT(MENU_GLYPH_TARGET_X, glyph_of(line, 0), (uint32_t)x);
    PUT(MENU_GLYPH_TARGET_Y, glyph_of(line, 0), y);
    CHARGE(6);
    for (uint32_t i = 1; i < n; i++) {
        x += advance(sk_self, line, i - 1, n);
        PUT(MENU_GLYPH_TARGET_X, glyph_of(line, i), (uint32_t)x);
        PUT(MENU_GLYPH_TARGET_Y, glyph_of(line, i), y);
        BACKEDGE(6);
    }
}

// Every glyph's start position by the line's entry style (another style leaves them).
void start_line(uint32_t sk_self, uint32_t line) {
    uint32_t n = line_glyphs(line), style = GET(LINE_ENTRY_STYLE, line);
    CHARGE(3);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t g = glyph_of(line, i);
        if (style == STYLE_IN_PLACE) {
            PUT(MENU_GLYPH_X, g, GET(MENU_GLYPH_TARGET_X, g));
            PUT(MENU_GLYPH_Y, g, GET(MENU_GLYPH_TARGET_Y, g));
        } else if (style == STYLE_FROM_RIGHT) {
            PUT(MENU_GLYPH_X, g, GET(MENU_GLYPH_TARGET_X, g) + (uint32_t)SCREEN_WIDTH);
            PUT(MENU_GLYPH_Y, g, GET(MENU_GLYPH_TARGET_Y, g));
        } else if (style == STYLE_SCATTERED) {
            CHARGE(2);
            CALL(8009cbc8);
            PUT(MENU_GLYPH_X, glyph_of(line, i), R[2]);
            CHARGE(2);
            CALL(8009cbf0);
            PUT(MENU_GLYPH_Y, glyph_of(line, i), R[2]);
        }
        BACKEDGE(8);
    }
}

// A glyph's position as one word: x in the low half, y in the high half.
inline uint32_t packed(uint32_t g, field<int16_t> x, field<int16_t> y) {
    CHARGE(4);
    return (GET(x, g) & 0xFFFFu) | (GET(y, g) << 16);
}

// Moves every glyph of a line by `factor` (4096 the whole way) towards its target.
void move_line(uint32_t sk_self, uint32_t line, uint32_t factor) {
    uint32_t n = line_glyphs(line);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t g = glyph_of(line, i);
        int32_t dx = (int32_t)GET(MENU_GLYPH_TARGET_X, g) - (int32_t)GET(MENU_GLYPH_X, g);
        int32_t dy = (int32_t)GET(MENU_GLYPH_TARGET_Y, g) - (int32_t)GET(MENU_GLYPH_Y, g);
        int32_t sx = (int32_t)((uint32_t)dx * factor) >> 12, sy = (int32_t)((uint32_t)dy * factor) >> 12;
        R[4] = packed(g, MENU_GLYPH_X, MENU_GLYPH_Y);
        R[5] = packed(g, MENU_GLYPH_TARGET_X, MENU_GLYPH_TARGET_Y);
        CHARGE(12);
        CALL(8009d38c);
        g = glyph_of(line, i);
        CHARGE(2);
        if (R[2] != 0) {
            widgets::glyph_to_target(g);
        } else {
            PUT(MENU_GLYPH_X, g, GET(MENU_GLYPH_X, g) + (uint32_t)sx);
            PUT(MENU_GLYPH_Y, g, GET(MENU_GLYPH_Y, g) + (uint32_t)sy);
            CHARGE(6);
        }
        EVENT_CHECK();
    }
}

} // namespace

// Centres the caption line a0: its glyphs' targets.
void F_8009cc18(void) { ENTRY(8009cc18); centre_line(sk_self, R[4]); }

// Centres the item line a0: its glyphs' targets.
void F_8009ce2c(void) { ENTRY(8009ce2c); centre_line(sk_self, R[4]); }

// The caption line a0's glyphs to their start positions.
void F_8009d040(void) { ENTRY(8009d040); start_line(sk_self, R[4]); }

// The item line a0's glyphs to their start positions.
void F_8009d17c(void) { ENTRY(8009d17c); start_line(sk_self, R[4]); }

// Places the page a0: each caption line centred and started, then each item line.
void F_8009d2b8(void) { ENTRY(8009d2b8);
    uint32_t layout = R[4];
    for (uint32_t i = 0; i < GET(LAYOUT_LABEL_COUNT, layout); i++) {
        R[4] = caption_at(layout, i);
        CHARGE(3);
        CALL(8009cc18);
        R[4] = caption_at(layout, i);
        CHARGE(3);
        CALL(8009d040);
        BACKEDGE(4);
    }
    for (uint32_t i = 0; i < GET(LAYOUT_OPTION_COUNT, layout); i++) {
        R[4] = item_line_at(layout, i);
        CHARGE(3);
        CALL(8009ce2c);
        R[4] = item_line_at(layout, i);
        CHARGE(3);
        CALL(8009d17c);
        BACKEDGE(4);
    }
}

// v0 = 1 when the points a0 and a1 (x in the low half, y in the high half) are less than ten
// apart in x and in y.
void F_8009d38c(void) { ENTRY(8009d38c);
    int32_t dx = (int16_t)(R[4] & 0xFFFF) - (int16_t)(R[5] & 0xFFFF);
    int32_t dy = (int16_t)(R[4] >> 16) - (int16_t)(R[5] >> 16);
    bool near = dx > -SNAP_DISTANCE && dx < SNAP_DISTANCE && dy > -SNAP_DISTANCE && dy < SNAP_DISTANCE;
    RETURN(near ? 1u : 0u, 12);
}

// Moves the caption line a0's glyphs by the factor a1.
void F_8009d3e4(void) { ENTRY(8009d3e4); move_line(sk_self, R[4], R[5]); }

// Moves the item line a0's glyphs by the factor a1.
void F_8009d568(void) { ENTRY(8009d568); move_line(sk_self, R[4], R[5]); }

// One fly-in step of the page a0: the share of the way by the time since the last step
// (the whole way after 100 ms, as for 15 ms at the first step, as for 10 ms after a longer
// gap), then every caption line and every item line moved by it.
void F_8009d6ec(void) { ENTRY(8009d6ec);
    uint32_t layout = R[4], factor;
    CHARGE(3);
    if (GET(PAUSE_FLYIN_CLOCK) == 0) {
        factor = FIRST_FACTOR;
        PUT(PAUSE_FLYIN_CLOCK, engine_service(sk_self, ENGINE_FRAME_CLOCK));
    } else {
        uint32_t now = engine_service(sk_self, ENGINE_FRAME_CLOCK), e = now - GET(PAUSE_FLYIN_CLOCK);
        factor = e <= FULL_STEP_MS ? e * FULL_FACTOR / FULL_STEP_MS : LATE_FACTOR;
        PUT(PAUSE_FLYIN_CLOCK, now);
        CHARGE(8);
    }
    for (uint32_t i = 0; i < GET(LAYOUT_LABEL_COUNT, layout); i++) {
        R[4] = caption_at(layout, i);
        R[5] = factor;
        CHARGE(4);
        CALL(8009d3e4);
        BACKEDGE(4);
    }
    for (uint32_t i = 0; i < GET(LAYOUT_OPTION_COUNT, layout); i++) {
        R[4] = item_line_at(layout, i);
        R[5] = factor;
        CHARGE(4);
        CALL(8009d568);
        BACKEDGE(4);
    }
}

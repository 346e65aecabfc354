// Measuring and placing a layout's texts: each text item, label and option measured with the
// menu font's pair advances (35 a glyph for the fixed font kind), its glyphs placed
// left-aligned or centred, then given the start they slide in from and the targets they
// leave to; and the walks that apply them to one layout or to all 30.
#include "recomp/game/widgets/widgets.h"

using namespace widgets;

namespace {

constexpr uint32_t LABEL_FONT = 0; // labels and options always measure with font kind 0

// The pair advance of characters a and b in font kind `font`.
int32_t pair_advance(uint32_t sk_self, uint32_t font, uint32_t a, uint32_t b) {
    R[4] = font;
    R[5] = a;
    R[6] = b;
    CHARGE(5);
    CALL(800876ac);
    return (int32_t)R[2];
}

int32_t last_advance(uint32_t sk_self, uint32_t font, uint32_t c) {
    R[4] = font;
    R[5] = c;
    CHARGE(4);
    CALL(80087764);
    return (int32_t)R[2];
}

inline uint32_t code_of(uint32_t glyphs, uint32_t i) { return GET(MENU_GLYPH_CODE, glyph_at(glyphs, i)); }

// Puts glyph i at (x, y): target, then current = target.
inline void place_glyph(uint32_t glyphs, uint32_t i, int32_t x, int32_t y) {
    uint32_t g = glyph_at(glyphs, i);
    PUT(MENU_GLYPH_TARGET_X, g, (uint32_t)x);
    PUT(MENU_GLYPH_TARGET_Y, g, (uint32_t)y);
    CHARGE(3);
    glyph_to_target(g);
}

// The width of a label's string, measured with font kind 0.
int32_t label_width(uint32_t sk_self, uint32_t glyphs, uint32_t n) {
    int32_t w = 0;
    for (uint32_t i = 0; i + 1 < n; i++) {
        w += pair_advance(sk_self, LABEL_FONT, code_of(glyphs, i), code_of(glyphs, i + 1));
        BACKEDGE(4);
    }
    w += last_advance(sk_self, LABEL_FONT, code_of(glyphs, n - 1));
    CHARGE(2);
    return w;
}

// Places a label's glyphs from x on, advancing with font kind 0.
void place_label_glyphs(uint32_t sk_self, uint32_t glyphs, uint32_t n, int32_t x, int32_t y) {
    place_glyph(glyphs, 0, x, y);
    for (uint32_t i = 1; i < n; i++) {
        x += pair_advance(sk_self, LABEL_FONT, code_of(glyphs, i - 1), code_of(glyphs, i));
        place_glyph(glyphs, i, x, y);
        BACKEDGE(4);
    }
}

// A label or option measured and centred between its left and right x; an option of slide
// side 1 stands at its left x unmeasured.
void place_label(uint32_t sk_self, uint32_t label, bool left_aligned_option) {
    int32_t left = (int32_t)GET(LABEL_LEFT, label), right = (int32_t)GET(LABEL_RIGHT, label);
    int32_t y = (int32_t)GET(LABEL_Y, label);
    int32_t centre = (left + right) / 2;
    uint32_t n = label_glyph_count(label), glyphs = GET(LABEL_GLYPHS, label);
    CHARGE(8);
    if (n == 0) return;
    int32_t x;
    if (left_aligned_option && GET(LABEL_SLIDE, label) == SLIDE_LEFT) {
        x = left;
    } else {
        x = centre - label_width(sk_self, glyphs, n) / 2;
    }
    place_label_glyphs(sk_self, glyphs, n, x, y);
}

// The slide-in start of every glyph by the string's side: 2 starts 640 right of its place,
// 1 640 left, 0 on it; any other side leaves the glyphs.
void slide_in(uint32_t glyphs, uint32_t n, uint32_t side) {
    for (uint32_t i = 0; i < n; i++) {
        uint32_t g = glyph_at(glyphs, i);
        int32_t tx = (int32_t)GET(MENU_GLYPH_TARGET_X, g);
        CHARGE(4);
        if (side == SLIDE_RIGHT || side == SLIDE_LEFT) {
            PUT(MENU_GLYPH_X, g, (uint32_t)(side == SLIDE_RIGHT ? tx + SLIDE_DISTANCE : tx - SLIDE_DISTANCE));
            PUT(MENU_GLYPH_Y, g, GET(MENU_GLYPH_TARGET_Y, g));
            CHARGE(4);
        } else if (side == SLIDE_NONE) {
            glyph_to_target(g);
        }
        BACKEDGE(2);
    }
}

// The leaving targets of every glyph: 2 640 right of where it stands, 1 640 left; side 0 of
// a text item 640 right with the glyph there at once (`item_side_zero`); labels and options
// of side 0, and any other side, stay.
void leave_to(uint32_t glyphs, uint32_t n, uint32_t side, bool item_side_zero) {
    for (uint32_t i = 0; i < n; i++) {
        uint32_t g = glyph_at(glyphs, i);
        int32_t cx = (int32_t)GET(MENU_GLYPH_X, g);
        CHARGE(4);
        if (side == SLIDE_RIGHT || side == SLIDE_LEFT || (side == SLIDE_NONE && item_side_zero)) {
            int32_t tx = side == SLIDE_LEFT ? cx - SLIDE_DISTANCE : cx + SLIDE_DISTANCE;
            PUT(MENU_GLYPH_TARGET_X, g, (uint32_t)tx);
            PUT(MENU_GLYPH_TARGET_Y, g, GET(MENU_GLYPH_Y, g));
            if (side == SLIDE_NONE) PUT(MENU_GLYPH_X, g, (uint32_t)tx);
            CHARGE(6);
        }
        BACKEDGE(2);
    }
}

// Runs `first` and then, when given, `second` on every element of one list of the layout, in
// index order with the count byte re-read before each further element.
void walk(uint32_t sk_self, uint32_t layout, layout_list list, void (**first)(void), void (**second)(void)) {
    for (uint32_t i = 0; (i & 0xFF) < list_count(layout, list); i++) {
        uint32_t element = list_element(layout, list, i & 0xFF);
        R[4] = element;
        R[31] = sk_self;
        CHARGE(6);
        (*first)();
        if (second) {
            R[4] = element;
            R[31] = sk_self;
            CHARGE(3);
            (*second)();
        }
        BACKEDGE(3);
    }
}

} // namespace

// Measures the text item a0 and puts every glyph at its placed position (target and
// current): left-aligned at its x, or centred on it; 35 a glyph for the fixed font kind.
void F_80081540(void) { ENTRY(80081540);
    const auto item = guest_view_at<44>(R[4]);
    uint32_t n = item_glyph_count(item), glyphs = GET(ITEM_GLYPHS, item);
    CHARGE(3);
    if (n == 0) return;
    int32_t w = 0;
    for (uint32_t i = 0; i + 1 < n; i++) {
        uint32_t font = GET(ITEM_FONT, item);
        w += font == FONT_FIXED ? FIXED_ADVANCE : pair_advance(sk_self, font, code_of(glyphs, i), code_of(glyphs, i + 1));
        BACKEDGE(6);
    }
    uint32_t font = GET(ITEM_FONT, item);
    w += font == FONT_FIXED ? FIXED_ADVANCE : last_advance(sk_self, font, code_of(glyphs, n - 1));
    int32_t x = (int32_t)GET(ITEM_X, item), y = (int32_t)GET(ITEM_Y, item);
    if (GET(ITEM_CENTRED, item) != 0) x -= w / 2;
    CHARGE(8);
    place_glyph(glyphs, 0, x, y);
    for (uint32_t i = 1; i < n; i++) {
        uint32_t f = GET(ITEM_FONT, item);
        x += f == FONT_FIXED ? FIXED_ADVANCE : pair_advance(sk_self, f, code_of(glyphs, i - 1), code_of(glyphs, i));
        place_glyph(glyphs, i, x, y);
        BACKEDGE(6);
    }
    CHARGE(2);
}

// Measures the label a0 and centres its glyphs between its left and right x.
void F_8008173c(void) { ENTRY(8008173c);
    place_label(sk_self, R[4], false);
    CHARGE(2);
}

// As the label, for the option a0; an option of slide side 1 stands at its left x.
void F_800818f4(void) { ENTRY(800818f4);
    place_label(sk_self, R[4], true);
    CHARGE(2);
}

// Measures and places every text item, label and option of all 30 layouts.
void F_80081ab0(void) { ENTRY(80081ab0);
    for (uint32_t k = 0; k < MENU_LAYOUT_COUNT; k++) {
        uint32_t layout = layout_at(k);
        CHARGE(3);
        walk(sk_self, layout, LIST_ITEMS, &psx_fn_80081540, nullptr);
        walk(sk_self, layout, LIST_LABELS, &psx_fn_8008173c, nullptr);
        walk(sk_self, layout, LIST_OPTIONS, &psx_fn_800818f4, nullptr);
        BACKEDGE(3);
    }
    CHARGE(2);
}

// The slide-in start of the text item a0 (side at +38).
void F_80081bec(void) { ENTRY(80081bec);
    uint32_t item = R[4];
    slide_in(GET(ITEM_GLYPHS, item), item_glyph_count(item), GET(ITEM_SLIDE, item));
    CHARGE(2);
}

// The leaving targets of the text item a0: side 0 stands 640 right at once.
void F_80081d28(void) { ENTRY(80081d28);
    uint32_t item = R[4];
    leave_to(GET(ITEM_GLYPHS, item), item_glyph_count(item), GET(ITEM_SLIDE, item), true);
    CHARGE(2);
}

// The slide-in start of the label a0 (side at +19).
void F_80081e8c(void) { ENTRY(80081e8c);
    uint32_t label = R[4];
    slide_in(GET(LABEL_GLYPHS, label), label_glyph_count(label), GET(LABEL_SLIDE, label));
    CHARGE(2);
}

// The leaving targets of the label a0; side 0 stays.
void F_80081fc8(void) { ENTRY(80081fc8);
    uint32_t label = R[4];
    leave_to(GET(LABEL_GLYPHS, label), label_glyph_count(label), GET(LABEL_SLIDE, label), false);
    CHARGE(2);
}

// The slide-in start of the option a0, as a label's.
void F_800820a8(void) { ENTRY(800820a8);
    uint32_t option = R[4];
    slide_in(GET(LABEL_GLYPHS, option), label_glyph_count(option), GET(LABEL_SLIDE, option));
    CHARGE(2);
}

// The leaving targets of the option a0, as a label's.
void F_800821e4(void) { ENTRY(800821e4);
    uint32_t option = R[4];
    leave_to(GET(LABEL_GLYPHS, option), label_glyph_count(option), GET(LABEL_SLIDE, option), false);
    CHARGE(2);
}

// Lays out the layout a0: every text item, label and option measured, placed and given its
// slide-in start.
void F_800822c4(void) { ENTRY(800822c4);
    uint32_t layout = R[4];
    CHARGE(2);
    walk(sk_self, layout, LIST_ITEMS, &psx_fn_80081540, &psx_fn_80081bec);
    walk(sk_self, layout, LIST_LABELS, &psx_fn_8008173c, &psx_fn_80081e8c);
    walk(sk_self, layout, LIST_OPTIONS, &psx_fn_800818f4, &psx_fn_800820a8);
    CHARGE(2);
}

// The leaving targets of every text item, label and option of the layout a0.
void F_800823c4(void) { ENTRY(800823c4);
    uint32_t layout = R[4];
    CHARGE(2);
    walk(sk_self, layout, LIST_ITEMS, &psx_fn_80081d28, nullptr);
    walk(sk_self, layout, LIST_LABELS, &psx_fn_80081fc8, nullptr);
    walk(sk_self, layout, LIST_OPTIONS, &psx_fn_800821e4, nullptr);
    CHARGE(2);
}

// The slide-in start of every label and option of all 30 layouts.
void F_800824a0(void) { ENTRY(800824a0);
    for (uint32_t k = 0; k < MENU_LAYOUT_COUNT; k++) {
        uint32_t layout = layout_at(k);
        CHARGE(3);
        walk(sk_self, layout, LIST_LABELS, &psx_fn_80081e8c, nullptr);
        walk(sk_self, layout, LIST_OPTIONS, &psx_fn_800820a8, nullptr);
        BACKEDGE(3);
    }
    CHARGE(2);
}

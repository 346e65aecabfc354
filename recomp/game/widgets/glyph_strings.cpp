// Glyph strings and the front end's per-layout buffers: each text item's fixed array of 24
// glyphs and its rebuild from the item's text, the label records' arrays built once from
// their lines of the front-end text file, the 3D objects' work arrays and the marker rows'
// character buffers, made and freed for all 30 layouts at once.
#include "recomp/game/widgets/widgets.h"

using namespace widgets;

namespace {

constexpr uint32_t ROW_FILL = 0x5F; // '_': an empty cell of a character row

uint32_t allocate(uint32_t sk_self, uint32_t size) {
    R[4] = size;
    CHARGE(2);
    CALL(80012d50);
    return R[2];
}

void release(uint32_t sk_self, uint32_t block) {
    R[4] = block;
    CHARGE(2);
    CALL(80012d70);
}

uint32_t string_length(uint32_t sk_self, uint32_t text) {
    R[4] = text;
    CHARGE(2);
    CALL(800a5ec0);
    return R[2];
}

inline uint32_t line_text(uint32_t label) { return GET(MENU_TEXT_LINES, GET(LABEL_LINE, label)); }

// A label record's glyph string from its line of the text file, when it has none: its count
// the low byte of the line's length, its array that many glyphs (none for an empty line
// unless `empty_too`). An allocation that fails leaves the record without glyphs (count 0),
// to be tried again by the next make; the console kept the count with an array at 0.
void build_label(uint32_t sk_self, uint32_t label, bool empty_too) {
    CHARGE(3);
    if (GET(LABEL_GLYPHS, label) != 0) return;
    uint32_t n = string_length(sk_self, line_text(label)) & 0xFF;
    PUT(LABEL_GLYPH_COUNT, label, n);
    CHARGE(3);
    if (n == 0 && !empty_too) return;
    uint32_t glyphs = allocate(sk_self, n * MENU_GLYPH_SIZE);
    PUT(LABEL_GLYPHS, label, glyphs);
    CHARGE(3);
    if (glyphs == 0) {
        psx_log("widgets: no heap for a label's %u glyphs\n", n);
        PUT(LABEL_GLYPH_COUNT, label, 0);
        return;
    }
    for (uint32_t i = 0; i < n; i++) {
        PUT(MENU_GLYPH_CODE, glyph_at(glyphs, i), LBU(line_text(label) + i));
        BACKEDGE(8);
    }
}

// Frees a record's glyph array (its word at `array`) when there is one and forgets it.
void free_array(uint32_t sk_self, uint32_t word) {
    uint32_t block = LW(word);
    CHARGE(3);
    if (block == 0) return;
    release(sk_self, block);
    SW(word, 0);
    CHARGE(2);
}


} // namespace

// A text item's array of 24 glyphs from the heap, stored at +28 whatever it held.
void F_80087800(void) { ENTRY(80087800);
    uint32_t item = R[4];
    PUT(ITEM_GLYPHS, item, allocate(sk_self, ITEM_GLYPH_CAPACITY * MENU_GLYPH_SIZE));
    CHARGE(3);
}

// The text item a0's glyph string from its text: the count its length (at most 24), glyph i
// character i. The length is measured within the 24 characters of the text: the console
// took the whole string's length, which for a 24-character text without terminator ran on
// over the count byte and the array's address. An item without an array (a failed
// allocation) gets no glyphs.
void F_80087830(void) { ENTRY(80087830);
    uint32_t item = R[4], glyphs = GET(ITEM_GLYPHS, item);
    uint32_t n = 0;
    while (n < ITEM_TEXT_ROOM && LBU(item + ITEM_TEXT + n) != 0) {
        n++;
        BACKEDGE(4);
    }
    CHARGE(3);
    if (glyphs == 0) n = 0;
    PUT(ITEM_GLYPH_COUNT, item, n);
    for (uint32_t i = 0; i < n; i++) {
        PUT(MENU_GLYPH_CODE, glyph_at(glyphs, i), LBU(item + ITEM_TEXT + i));
        BACKEDGE(6);
    }
    CHARGE(2);
}

// The glyph string of the first list's label a0 (none for an empty line).
void F_800878b4(void) { ENTRY(800878b4);
    build_label(sk_self, R[4], false);
    CHARGE(2);
}

// The glyph string of the second list's label a0 (an empty line gets an empty array too).
void F_80087988(void) { ENTRY(80087988);
    build_label(sk_self, R[4], true);
    CHARGE(2);
}

// Makes the glyph strings of every layout: each text item an array and its string, then the
// labels of both lists.
void F_80087a50(void) { ENTRY(80087a50);
    for (uint32_t k = 0; k < MENU_LAYOUT_COUNT; k++) {
        uint32_t layout = layout_at(k);
        for (uint32_t i = 0; (i & 0xFF) < GET(LAYOUT_ITEM_COUNT, layout); i++) {
            uint32_t item = text_item_at(layout, i & 0xFF);
            R[4] = item;
            CHARGE(6);
            CALL(80087800);
            R[4] = item;
            CHARGE(2);
            CALL(80087830);
            BACKEDGE(3);
        }
        for_each_in_list(sk_self, layout, LIST_LABELS, &psx_fn_800878b4);
        for_each_in_list(sk_self, layout, LIST_OPTIONS, &psx_fn_80087988);
        BACKEDGE(3);
    }
    CHARGE(2);
}

// Frees the text item a0's glyph array.
void F_80087ba0(void) { ENTRY(80087ba0);
    free_array(sk_self, R[4] + ITEM_GLYPHS.off);
    CHARGE(2);
}

// Frees the first list's label a0's glyph array.
void F_80087be0(void) { ENTRY(80087be0);
    free_array(sk_self, R[4] + LABEL_GLYPHS.off);
    CHARGE(2);
}

// Frees the second list's label a0's glyph array.
void F_80087c20(void) { ENTRY(80087c20);
    free_array(sk_self, R[4] + LABEL_GLYPHS.off);
    CHARGE(2);
}

// Frees the glyph arrays of every layout (the counts stay; a string without its array has
// no glyphs for every walk over it).
void F_80087c60(void) { ENTRY(80087c60);
    for (uint32_t k = 0; k < MENU_LAYOUT_COUNT; k++) {
        uint32_t layout = layout_at(k);
        for_each_in_list(sk_self, layout, LIST_ITEMS, &psx_fn_80087ba0);
        for_each_in_list(sk_self, layout, LIST_LABELS, &psx_fn_80087be0);
        for_each_in_list(sk_self, layout, LIST_OPTIONS, &psx_fn_80087c20);
        BACKEDGE(3);
    }
    CHARGE(2);
}

// Makes the 3D-object work arrays of the layouts that have objects and none yet.
void F_80087d9c(void) { ENTRY(80087d9c);
    for (uint32_t k = 0; k < MENU_LAYOUT_COUNT; k++) {
        uint32_t layout = layout_at(k), n = GET(LAYOUT_OBJECT_COUNT, layout);
        CHARGE(5);
        if (n != 0 && GET(LAYOUT_OBJECT_STATES, layout) == 0)
            PUT(LAYOUT_OBJECT_STATES, layout, allocate(sk_self, n * MENU_OBJECT_STATE_SIZE));
        BACKEDGE(3);
    }
    CHARGE(2);
}

// Frees the 3D-object work arrays of every layout that has objects (an array of 0 too: the
// heap ignores it).
void F_80087e2c(void) { ENTRY(80087e2c);
    for (uint32_t k = 0; k < MENU_LAYOUT_COUNT; k++) {
        uint32_t layout = layout_at(k);
        CHARGE(4);
        if (GET(LAYOUT_OBJECT_COUNT, layout) != 0) {
            release(sk_self, GET(LAYOUT_OBJECT_STATES, layout));
            PUT(LAYOUT_OBJECT_STATES, layout, 0);
        }
        BACKEDGE(3);
    }
    CHARGE(2);
}

// Makes the character buffers of every layout's rows that have none: as many cells as the
// row's length, each '_', no terminator. A negative length is an empty row (the console
// asked the heap for the length as an unsigned size); a failed allocation writes nothing and
// leaves the row to the next make.
void F_80087ea0(void) { ENTRY(80087ea0);
    for (uint32_t k = 0; k < MENU_LAYOUT_COUNT; k++) {
        uint32_t layout = layout_at(k);
        for (uint32_t i = 0; (i & 0xFF) < GET(LAYOUT_ROW_COUNT, layout); i++) {
            uint32_t row = row_at(layout, i & 0xFF);
            CHARGE(6);
            if (GET(ROW_TEXT, row) == 0) {
                int32_t cells = (int32_t)GET(ROW_LENGTH, row);
                if (cells < 0) cells = 0;
                uint32_t buffer = allocate(sk_self, (uint32_t)cells);
                PUT(ROW_TEXT, row, buffer);
                CHARGE(3);
                if (buffer != 0) {
                    for (int32_t c = 0; c < cells; c++) {
                        SB(buffer + (uint32_t)c, ROW_FILL);
                        BACKEDGE(4);
                    }
                    PUT(ROW_MADE, row, 0);
                } else {
                    psx_log("widgets: no heap for a character row of %d cells\n", cells);
                }
            }
            BACKEDGE(3);
        }
        BACKEDGE(3);
    }
    CHARGE(2);
}

// Frees the character buffers of every layout's rows.
void F_8008802c(void) { ENTRY(8008802c);
    for (uint32_t k = 0; k < MENU_LAYOUT_COUNT; k++) {
        uint32_t layout = layout_at(k);
        for (uint32_t i = 0; (i & 0xFF) < GET(LAYOUT_ROW_COUNT, layout); i++) {
            free_array(sk_self, row_at(layout, i & 0xFF) + ROW_TEXT.off);
            BACKEDGE(5);
        }
        BACKEDGE(3);
    }
    CHARGE(2);
}

// Rebuilds the glyph string of every text item of every layout from its text (no allocation).
void F_80088100(void) { ENTRY(80088100);
    for (uint32_t k = 0; k < MENU_LAYOUT_COUNT; k++) {
        for_each_in_list(sk_self, layout_at(k), LIST_ITEMS, &psx_fn_80087830);
        BACKEDGE(3);
    }
    CHARGE(2);
}

// Makes every buffer: the glyph strings, the 3D-object work arrays, the rows' buffers.
void F_800881a4(void) { ENTRY(800881a4);
    CHARGE(2);
    CALL(80087a50);
    CHARGE(2);
    CALL(80087d9c);
    CHARGE(2);
    CALL(80087ea0);
    CHARGE(2);
}

// Frees every buffer, in the same order.
void F_800881d4(void) { ENTRY(800881d4);
    CHARGE(2);
    CALL(80087c60);
    CHARGE(2);
    CALL(80087e2c);
    CHARGE(2);
    CALL(8008802c);
    CHARGE(2);
}

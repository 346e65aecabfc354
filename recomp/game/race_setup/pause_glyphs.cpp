// The pause pages' glyph arrays: a fixed 2048-byte store handed out block after block and
// emptied as a whole (at each opening of the menu), and the building of every line's glyphs
// from its front-end text line (upper-case letters) and their release.
#include "recomp/game/race_setup/race_setup_shared.h"

using namespace race_setup;

namespace {

constexpr uint32_t ARENA_LAST = 2047; // a block must end below the store's last byte

// Builds a line's glyph array from its text line unless it has one.
void build_line(uint32_t sk_self, uint32_t line) {
    CHARGE(3);
    if (GET(LABEL_GLYPHS, line) != 0) return;
    uint32_t text = text_line(GET(LABEL_LINE, line));
    R[4] = text;
    CHARGE(2);
    CALL(800a5ec0);
    uint32_t n = R[2] & 0xFF;
    PUT(LABEL_GLYPH_COUNT, line, n);
    R[4] = n * MENU_GLYPH_SIZE;
    CHARGE(4);
    CALL(8009d8d4);
    uint32_t glyphs = R[2];
    PUT(LABEL_GLYPHS, line, glyphs);
    CHARGE(3);
    // A refused block (address 0) gets no glyphs: the console wrote them from address 0 on.
    if (glyphs == 0) return;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t c = LBU(text + i);
        CHARGE(4);
        if (c >= 'a' && c <= 'z') {
            R[4] = c;
            CHARGE(2);
            CALL(800a45c8);
            c = R[2] & 0xFF;
        }
        PUT(MENU_GLYPH_CODE, glyphs + MENU_GLYPH_SIZE * i, c);
        BACKEDGE(3);
    }
}

} // namespace

// v0 = a block of a0 bytes from the glyph store, or 0 when it does not fit (the count grows
// all the same, so every later request fails too until the store is emptied).
void F_8009d8d4(void) { ENTRY(8009d8d4);
    uint32_t old = GET(PAUSE_GLYPH_ARENA_USED), end = old + R[4];
    PUT(PAUSE_GLYPH_ARENA_USED, end);
    CHARGE(5);
    if (end <= ARENA_LAST) RETURN(PAUSE_GLYPH_ARENA + old, 3);
    RETURN(0, 2);
}

// Gives a block back: nothing (the store is emptied as a whole).
void F_8009d904(void) { ENTRY(8009d904); CHARGE(2); }

// Empties the glyph store.
void F_8009d90c(void) { ENTRY(8009d90c);
    PUT(PAUSE_GLYPH_ARENA_USED, 0);
    CHARGE(3);
}

// Builds the caption line a0's glyphs unless it has them.
void F_8009d918(void) { ENTRY(8009d918); build_line(sk_self, R[4]); }

// Builds the item line a0's glyphs unless it has them.
void F_8009da2c(void) { ENTRY(8009da2c); build_line(sk_self, R[4]); }

// Builds every line of the page a0: its captions, then its items.
void F_8009db40(void) { ENTRY(8009db40);
    uint32_t layout = R[4];
    for (uint32_t i = 0; i < GET(LAYOUT_LABEL_COUNT, layout); i++) {
        R[4] = caption_at(layout, i);
        CHARGE(3);
        CALL(8009d918);
        BACKEDGE(4);
    }
    for (uint32_t i = 0; i < GET(LAYOUT_OPTION_COUNT, layout); i++) {
        R[4] = item_line_at(layout, i);
        CHARGE(3);
        CALL(8009da2c);
        BACKEDGE(4);
    }
}

// Releases every line of the page a0: captions, then items, each block given back and the
// line left without glyphs.
void F_8009dbf4(void) { ENTRY(8009dbf4);
    const auto layout = guest_view_at<20>(R[4]);
    for (uint32_t list = 0; list < 2; list++) {
        uint32_t count = list == 0 ? GET(LAYOUT_LABEL_COUNT, layout) : GET(LAYOUT_OPTION_COUNT, layout);
        for (uint32_t i = 0; i < count; i++) {
            uint32_t line = list == 0 ? caption_at(layout, i) : item_line_at(layout, i);
            R[4] = GET(LABEL_GLYPHS, line);
            CHARGE(4);
            CALL(8009d904);
            PUT(LABEL_GLYPHS, line, 0);
            BACKEDGE(4);
            count = list == 0 ? GET(LAYOUT_LABEL_COUNT, layout) : GET(LAYOUT_OPTION_COUNT, layout);
        }
    }
}

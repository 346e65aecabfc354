// The HUD's text drawers: a text string in race font 0 with kerning, the two slide drawers
// that carry a stunt line in from the right or from the left (each drawing every n-th
// character, measuring the others), and the stunt message of a HUD player, whose lines slide
// in from both sides with their letters interleaved, hold for a second and slide out to the
// left. Also the bounded formatting of outside texts that the HUD's tables and posters share.
#include "recomp/game/hud/hud_shared.h"

namespace {

constexpr uint32_t TEXT_FRAME = 24; // home slots and the glyph's layer word
constexpr uint32_t STUNT_HOLD_MS = 1000;
constexpr uint32_t SLIDE_OUT_SPEED = 0xFFEC; // -20 pixels per frame
constexpr uint32_t STUNT_COLOUR_BLUE = 0;
constexpr int CUT_LOG_LINES = 8;

int32_t pen(uint32_t x) { return (int16_t)x; }

// Steps 1 to 3 of both slide drawers: the line laid out from the entry's x, every character
// counted that is not beyond the right edge and drawn when it lies inside the clip range and
// its count falls on the step; the others are measured, so both entries of a line place the
// characters alike. Returns the pen's x behind the last character handled.
int32_t slide_layout(uint32_t sk_self, uint32_t text, uint32_t e, uint32_t step, uint32_t count) {
    uint32_t sp = frame_open(TEXT_FRAME);
    int32_t x = pen(GET(SLIDE_X, e));
    uint32_t y = GET(SLIDE_Y, e);
    int32_t left = pen(GET(SLIDE_CLIP_LEFT, e)), right = pen(GET(SLIDE_CLIP_RIGHT, e));
    uint32_t spacing = GET(SLIDE_LETTER_SPACING, e);
    CHARGE(8);
    for (uint32_t k = 0; LBU(text + k) != 0; k++) {
        uint32_t c = LBU(text + k);
        CHARGE(4);
        if (x > right) break;
        count += 1;
        guest_divu(count & 0xFFu, step, sk_self);
        uint32_t advance;
        CHARGE(5);
        if (x >= left && HI == 0) advance = hud_glyph(sk_self, sp, FONT_TEXT, c, (uint32_t)x, y, LAYER_TEXT);
        else advance = hud_glyph_width(sk_self, c);
        uint32_t next = LBU(text + k + 1);
        x = pen((uint32_t)x + advance + hud_kerning(sk_self, c, next) - spacing);
        BACKEDGE(6);
    }
    frame_close(sp, TEXT_FRAME);
    return x;
}

struct slide_centre {
    int32_t centre, half;
};
slide_centre centre_of(uint32_t e) {
    int32_t left = pen(GET(SLIDE_CLIP_LEFT, e)), right = pen(GET(SLIDE_CLIP_RIGHT, e));
    CHARGE(8);
    return {(left + right) / 2, (int32_t)(GET(SLIDE_TEXT_WIDTH, e) / 2)};
}

// Line `text` drawn with entry e by its slide drawer (from the left for a mirror), every n-th
// character from the counter's start.
void slide(uint32_t sk_self, uint32_t text, uint32_t e, uint32_t n, uint32_t start, bool from_left) {
    R[4] = text;
    R[5] = e;
    R[6] = n;
    R[7] = start;
    CHARGE(4);
    if (from_left) CALL(80063e5c);
    else CALL(80063c70);
}

bool entry_done(uint32_t rec, uint32_t i) { return GET(SLIDE_DONE, slide_entry(rec, i)) != 0; }

} // namespace

void hud_format_text(uint32_t sk_self, uint32_t out, uint32_t keep, uint32_t format, bool with_number, uint32_t number,
                     uint32_t text) {
    static int cuts_logged = 0;
    uint32_t sp = frame_open(HUD_TEXT_FRAME);
    uint32_t copy = sp + 16, wide = copy + HUD_TEXT_COPY_ROOM;
    uint32_t n = 0;
    for (; n + 1 < HUD_TEXT_COPY_ROOM; n++) {
        uint32_t c = LBU(text + n);
        CHARGE(3);
        if (c == 0) break;
        SB(copy + n, c);
        BACKEDGE(2);
    }
    SB(copy + n, 0);
    R[4] = wide;
    R[5] = format;
    R[6] = with_number ? number : copy;
    R[7] = copy;
    CHARGE(6);
    CALL(800a3adc);
    uint32_t length = 0;
    while (length < HUD_TEXT_WIDE_ROOM && LBU(wide + length) != 0) {
        length++;
        BACKEDGE(4);
    }
    uint32_t kept = length < keep ? length : keep;
    for (uint32_t i = 0; i < kept; i++) {
        SB(out + i, LBU(wide + i));
        BACKEDGE(4);
    }
    SB(out + kept, 0);
    CHARGE(2);
    if (kept < length && cuts_logged < CUT_LOG_LINES) {
        cuts_logged++;
        psx_log("hud: a text of %u characters cut to %u\n", length, kept);
    }
    frame_close(sp, HUD_TEXT_FRAME);
}

// Draws the text a2 at (a0, a1) in race font 0, each character followed by its advance and
// the kerning of its pair with the next one (the terminator included).
void F_80063bc4(void) { ENTRY(80063bc4);
    uint32_t x = R[4], y = R[5] & 0xFFFFu, text = R[6];
    uint32_t sp = frame_open(TEXT_FRAME);
    CHARGE(4);
    for (uint32_t k = 0; LBU(text + k) != 0; k++) {
        uint32_t c = LBU(text + k);
        x += hud_glyph(sk_self, sp, FONT_TEXT, c, x & 0xFFFFu, y, LAYER_TEXT);
        uint32_t next = LBU(text + k + 1);
        x += hud_kerning(sk_self, c, next);
        BACKEDGE(6);
    }
    frame_close(sp, TEXT_FRAME);
    CHARGE(2);
}

// Slides line a0 in from the right with the even entry a1, drawing the characters whose count
// (from a3) falls on the step a2: out on the left the entry is done; otherwise it moves by its
// speed, or snaps to the centre of its clip range once the next step would carry it past.
void F_80063c70(void) { ENTRY(80063c70);
    uint32_t text = R[4], e = R[5], step = R[6] & 0xFFu, count = R[7];
    int32_t end = slide_layout(sk_self, text, e, step, count);
    CHARGE(3);
    if (end <= pen(GET(SLIDE_CLIP_LEFT, e))) {
        PUT(SLIDE_DONE, e, 1);
        CHARGE(2);
        return;
    }
    slide_centre c = centre_of(e);
    int32_t x = pen(GET(SLIDE_X, e)), speed = pen(GET(SLIDE_SPEED, e));
    CHARGE(6);
    if (GET(SLIDE_ARRIVED, e) != 0 || c.centre < x + c.half + speed) {
        PUT(SLIDE_X, e, (uint32_t)(x + speed));
    } else {
        PUT(SLIDE_ARRIVED, e, 1);
        PUT(SLIDE_X, e, (uint32_t)(c.centre - c.half));
    }
    CHARGE(3);
}

// Slides line a0 in from the left with the mirror entry a1 (the same arguments): out on the
// right (its start at or beyond the clip range's right edge) the entry is done; otherwise it
// moves against its speed, or snaps to the centre.
void F_80063e5c(void) { ENTRY(80063e5c);
    uint32_t text = R[4], e = R[5], step = R[6] & 0xFFu, count = R[7];
    slide_layout(sk_self, text, e, step, count);
    int32_t x = pen(GET(SLIDE_X, e));
    CHARGE(4);
    if (x >= pen(GET(SLIDE_CLIP_RIGHT, e))) {
        PUT(SLIDE_DONE, e, 1);
        CHARGE(2);
        return;
    }
    slide_centre c = centre_of(e);
    int32_t speed = pen(GET(SLIDE_SPEED, e));
    CHARGE(5);
    if (GET(SLIDE_ARRIVED, e) != 0 || x + c.half - speed < c.centre) {
        PUT(SLIDE_X, e, (uint32_t)(x - speed));
    } else {
        PUT(SLIDE_ARRIVED, e, 1);
        PUT(SLIDE_X, e, (uint32_t)(c.centre - c.half));
    }
    CHARGE(3);
}

// Stunt message of HUD player a0: one step per drawn frame. Once a line has arrived the lines
// hold; 1000 ms later the even entries slide out to the left and the mirrors are done; the
// message ends when every entry is done.
void F_80064724(void) { ENTRY(80064724);
    uint32_t rec = message_record(R[4] & 0xFFu);
    CHARGE(4);
    if (GET(MSG_STUNT_ACTIVE, rec) == 0) return;
    bool all_done = true;
    for (uint32_t i = 0; i < MSG_SLIDE_ENTRY_COUNT; i++) {
        all_done = all_done && entry_done(rec, i);
        BACKEDGE(4);
    }
    if (all_done) {
        PUT(MSG_STUNT_ACTIVE, rec, 0);
        CHARGE(2);
        return;
    }
    uint32_t hold = GET(MSG_STUNT_HOLD_TIME, rec);
    CHARGE(2);
    if (hold != 0) {
        // Repeats on every later frame.
        CHARGE(2);
        if (hud_clock(sk_self) - hold > STUNT_HOLD_MS) {
            for (uint32_t k = 0; k < MSG_STUNT_LINE_COUNT; k++) {
                PUT(SLIDE_SPEED, slide_entry(rec, 2 * k), SLIDE_OUT_SPEED);
                PUT(SLIDE_DONE, slide_entry(rec, 2 * k + 1), 1);
                BACKEDGE(5);
            }
        }
    } else {
        bool arrived = false;
        for (uint32_t i = 0; i < MSG_SLIDE_ENTRY_COUNT; i++) {
            arrived = arrived || GET(SLIDE_ARRIVED, slide_entry(rec, i)) != 0;
            BACKEDGE(4);
        }
        if (arrived) {
            PUT(MSG_STUNT_HOLD_TIME, rec, hud_clock(sk_self));
            for (uint32_t i = 0; i < MSG_SLIDE_ENTRY_COUNT; i++) {
                PUT(SLIDE_SPEED, slide_entry(rec, i), 0);
                BACKEDGE(3);
            }
        }
    }
    hud_colour(sk_self, HUD_FULL, HUD_FULL, STUNT_COLOUR_BLUE);
    for (uint32_t k = 0; k < MSG_STUNT_LINE_COUNT; k++) {
        uint32_t line = stunt_line(rec, k);
        CHARGE(3);
        if (LBU(line) != 0) {
            // The letters of every line interleave while entries 0 and 1 are both moving (the
            // same test for every line).
            CHARGE(4);
            if (!entry_done(rec, 0) && !entry_done(rec, 1)) {
                slide(sk_self, line, slide_entry(rec, 2 * k), 2, 1, false);
                slide(sk_self, line, slide_entry(rec, 2 * k + 1), 2, 0, true);
            } else {
                slide(sk_self, line, slide_entry(rec, 2 * k), 1, 0, false);
            }
        }
        BACKEDGE(2);
    }
}

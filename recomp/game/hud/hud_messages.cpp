// The HUD's per-player messages: the wrong-way warning, the lap-time post, the stunt post
// (its three lines laid out to slide in with a common centre, and its charge gain), the text
// width measure, the charge gain of a pick-up and the HUD visibility toggle. The posters
// follow the online rule: only the local player's post counts, as HUD player 0.
#include "recomp/game/hud/hud_shared.h"

namespace {

constexpr uint32_t WRONG_WAY_LINGER_MS = 200, WRONG_WAY_BLINK_MS = 500;
constexpr uint32_t WRONG_WAY_X = 94, WRONG_WAY_Y = 18, WRONG_WAY_Y_LOWER = 124;
constexpr uint32_t WRONG_WAY_FRAME = 48; // home slots, the glyph's layer word, the 24-byte text
constexpr uint32_t WRONG_WAY_TEXT = 24;
constexpr uint32_t WRONG_WAY_KEEP = 23;

constexpr uint32_t CHARGE_FULL = 10, CHARGE_FALL_START = 9;
constexpr uint32_t SLIDE_IN_SPEED = 0xFFEC; // -20 pixels per frame
constexpr uint32_t STUNT_CLIP_LEFT = 65;
constexpr uint32_t STUNT_CLIP_RIGHT = 275, STUNT_CLIP_RIGHT_SPLIT = 260;
constexpr uint32_t STUNT_Y = 160, STUNT_Y_SPLIT_TOP = 54, LINE_STEP_Y = 20;
constexpr uint32_t STUNT_LINE_KEEP = 39; // characters of a 40-byte stunt line
constexpr uint32_t SPLIT_AT = 40;        // a race message of 40 or more characters goes on two lines

// The race message's text is made by the race session's routine, which formats a line of the
// game's (patchable) text file without a bound: it is formatted into room for the longest line
// the text file can hold (the file is read into 6144 bytes) and the format's own characters,
// and only the 78 characters that lines 0 and 1 hold (39 each and their ends) are kept.
constexpr uint32_t MESSAGE_TEXT_ROOM = 6144 + 64;
constexpr uint32_t MESSAGE_TEXT_KEEP = 2 * STUNT_LINE_KEEP;
constexpr uint32_t STUNT_FRAME = 24; // home slots and the line order (3 bytes)
constexpr uint32_t STUNT_ORDER = 16;
constexpr uint32_t MESSAGE_FRAME = 16 + MESSAGE_TEXT_ROOM;
constexpr int CUT_LOG_LINES = 8;

// The gain of `units` for HUD player p: stamped now, the actor's count before it, the units
// cut so that the gauge holds at most ten, the fall starting at index 9 and the lamp's flash.
void stamp_charge(uint32_t sk_self, uint32_t p, uint32_t units) {
    uint32_t c = charge_record(p);
    PUT(CHARGE_POST_TIME, c, hud_clock(sk_self));
    PUT(CHARGE_ADDED, c, units);
    PUT(CHARGE_BEFORE, c, GET(ACTOR_BOOST_COUNT, hud_player_actor_record(sk_self, p)));
    uint32_t before = GET(CHARGE_BEFORE, c), added = GET(CHARGE_ADDED, c);
    CHARGE(8);
    if (before + added > CHARGE_FULL) PUT(CHARGE_ADDED, c, CHARGE_FULL - before);
    PUT(CHARGE_STEP, c, CHARGE_FALL_START);
    PUT(CHARGE_ACTIVE, c, 1);
    CHARGE(5);
}

// A string copy in ascending byte order, terminator included (the game's strcpy).
void copy_string(uint32_t sk_self, uint32_t to, uint32_t from) {
    R[4] = to;
    R[5] = from;
    CHARGE(2);
    CALL(800a6078);
}

uint32_t text_width(uint32_t sk_self, uint32_t text, uint32_t spacing) {
    R[4] = text;
    R[5] = spacing;
    CHARGE(2);
    CALL(80064d44);
    return R[2] & 0xFFFFu;
}

// The race message a2 of the stunt post into line 1 (and on to line 2 when it is long): the
// variant's random draw from the cosmetic stream in an online race, as the car effects draw
// theirs, since the post runs for the local player only and the game's stream must stay the
// same on both machines. Returns the text's length.
uint32_t race_message(uint32_t sk_self, uint32_t message, uint32_t line1) {
    static int cuts_logged = 0;
    uint32_t sp = frame_open(MESSAGE_FRAME);
    uint32_t text = sp + 16;
    SB(text, 0); // a message number above 48 writes nothing
    hud_cosmetic_swap swap = hud_cosmetic_begin();
    R[4] = message & 0xFFFFu;
    R[5] = text;
    CHARGE(4);
    CALL(80080d6c);
    hud_cosmetic_end(swap);
    uint32_t n = 0;
    for (; n < MESSAGE_TEXT_KEEP; n++) {
        uint32_t c = LBU(text + n);
        CHARGE(3);
        if (c == 0) break;
        SB(line1 + n, c);
        BACKEDGE(2);
    }
    SB(line1 + n, 0);
    CHARGE(2);
    if (n == MESSAGE_TEXT_KEEP && LBU(text + n) != 0 && cuts_logged < CUT_LOG_LINES) {
        cuts_logged++;
        psx_log("hud: a race message of more than %u characters cut\n", n);
    }
    frame_close(sp, MESSAGE_FRAME);
    return n;
}

} // namespace

// Wrong-way warning of HUD player a0: up while the actor's flag is set and 200 ms after,
// blinking with the race clock (shown in its even half-seconds), text line 216 in red.
void F_80064564(void) { ENTRY(80064564);
    uint32_t p = R[4] & 0xFFu;
    uint32_t rec = message_record(p);
    uint32_t actor = hud_player_actor_record(sk_self, p);
    CHARGE(3);
    if (GET(ACTOR_WRONG_WAY_FLAG, actor) != 0) {
        PUT(MSG_WRONG_WAY_SHOWN, rec, 1);
        PUT(MSG_WRONG_WAY_TIME, rec, hud_clock(sk_self));
        CHARGE(2);
    }
    CHARGE(2);
    if (GET(MSG_WRONG_WAY_SHOWN, rec) == 0) return;
    uint32_t now = hud_clock(sk_self);
    CHARGE(3);
    if (now - GET(MSG_WRONG_WAY_TIME, rec) > WRONG_WAY_LINGER_MS) {
        PUT(MSG_WRONG_WAY_SHOWN, rec, 0);
        CHARGE(2);
        return;
    }
    CHARGE(3);
    if ((now / WRONG_WAY_BLINK_MS) % 2 != 0) return;
    uint32_t sp = frame_open(WRONG_WAY_FRAME);
    uint32_t text = sp + WRONG_WAY_TEXT;
    // The console formatted the text line with the line itself as the format into the
    // 24-byte buffer.
    hud_copy_text_line(text, text_line(LINE_WRONG_WAY), WRONG_WAY_KEEP);
    uint32_t x = WRONG_WAY_X;
    uint32_t y = GET(HUD_PLAYER_COUNT) == 2 && p != 0 ? WRONG_WAY_Y_LOWER : WRONG_WAY_Y;
    hud_colour(sk_self, HUD_FULL, 0, 0);
    CHARGE(4);
    for (uint32_t k = 0; k < WRONG_WAY_KEEP && LBU(text + k) != 0; k++) {
        uint32_t c = LBU(text + k);
        x += hud_glyph(sk_self, sp, FONT_TEXT, c, x & 0xFFFFu, y, LAYER_TEXT);
        x += hud_kerning(sk_self, c, LBU(text + k + 1));
        BACKEDGE(7);
    }
    frame_close(sp, WRONG_WAY_FRAME);
    CHARGE(2);
}

// Lap-time post, a0 = player, a1 = the lap time (ms), a2 = best-lap flag (low byte): a new
// post replaces a running one.
void F_80064cf0(void) { ENTRY(80064cf0);
    uint32_t p = R[4], time = R[5], best = R[6] & 0xFFu;
    if (!hud_online_player(p)) return;
    uint32_t rec = message_record(p & 0xFFu);
    PUT(MSG_LAP_BEST, rec, best);
    PUT(MSG_LAP_ACTIVE, rec, 1);
    PUT(MSG_LAP_TIME, rec, time);
    PUT(MSG_LAP_POST_TIME, rec, hud_clock(sk_self));
    CHARGE(7);
}

// Text width, a0 = text, a1 = spacing (low byte): the advances in font 0 plus each pair's
// kerning (the last with the terminator) less the spacing per character; v0 16 bits.
void F_80064d44(void) { ENTRY(80064d44);
    uint32_t text = R[4], spacing = R[5] & 0xFFu, w = 0;
    CHARGE(4);
    for (uint32_t k = 0; LBU(text + k) != 0; k++) {
        uint32_t c = LBU(text + k);
        w += hud_glyph_width(sk_self, c);
        w += hud_kerning(sk_self, c, LBU(text + k + 1)) - spacing;
        BACKEDGE(6);
    }
    RETURN(w & 0xFFFFu, 2);
}

// Stunt post, a0 = player, a1 = score (0: the unit line), a2 = race message number, a3 = units
// (low byte): the charge gain, the three stunt lines (the race message on lines 0 and 1, the
// score or unit line on line 2) laid out to slide in from both sides with one centre.
void F_80064dec(void) { ENTRY(80064dec);
    uint32_t p = R[4], score = R[5], message = R[6], units = R[7] & 0xFFu;
    if (!hud_online_player(p)) return;
    p &= 0xFFu;
    uint32_t sp = frame_open(STUNT_FRAME);
    uint32_t order = sp + STUNT_ORDER;
    uint32_t rec = message_record(p);
    for (uint32_t k = 0; k < MSG_STUNT_LINE_COUNT; k++) SB(order + k, GET(STUNT_LINE_ORDER, k));
    CHARGE(8);
    stamp_charge(sk_self, p, units);
    PUT(CHARGE_PHASE, charge_record(p), 0);

    for (uint32_t i = 0; i < MSG_STUNT_LINE_COUNT * MSG_STUNT_LINE_ROOM; i += 4) SW(rec + MSG_STUNT_LINES + i, 0);
    PUT(MSG_STUNT_ACTIVE, rec, 1);
    bool split = GET(HUD_PLAYER_COUNT) == 2;
    uint32_t right = split ? STUNT_CLIP_RIGHT_SPLIT : STUNT_CLIP_RIGHT;
    uint32_t top = split && p != 0 ? STUNT_Y : split ? STUNT_Y_SPLIT_TOP : STUNT_Y;
    CHARGE(40);
    for (uint32_t k = 0; k < MSG_STUNT_LINE_COUNT; k++) {
        uint32_t e = slide_entry(rec, 2 * k);
        PUT(SLIDE_ARRIVED, e, 0);
        PUT(SLIDE_DONE, e, 0);
        PUT(SLIDE_LETTER_SPACING, e, 0);
        PUT(SLIDE_SPEED, e, SLIDE_IN_SPEED);
        PUT(SLIDE_CLIP_LEFT, e, STUNT_CLIP_LEFT);
        PUT(SLIDE_CLIP_RIGHT, e, right);
        PUT(SLIDE_X, e, right);
        PUT(SLIDE_Y, e, top + LINE_STEP_Y * k);
        BACKEDGE(10);
    }
    PUT(MSG_STUNT_HOLD_TIME, rec, 0);
    PUT(MSG_STUNT_SCORE, rec, score);
    CHARGE(2);

    uint32_t line0 = stunt_line(rec, 0), line1 = stunt_line(rec, 1), line2 = stunt_line(rec, 2);
    uint32_t length = race_message(sk_self, message, line1);
    // The console tested line 2's first byte, so a text of exactly 40 characters stayed on line
    // 1 and lost its terminator when line 2 was written: the length decides here.
    CHARGE(2);
    if (length > SPLIT_AT) {
        // The console copied the text to line 0 and its part from the 41st character to line
        // 1, leaving line 0 without a terminator of its own, so it ran on into line 1 and the
        // tail showed twice. Here line 0 ends in its room after 39 characters and line 1 takes
        // the text from the 40th (which the first copy leaves in place just before line 2),
        // so every character shows once.
        copy_string(sk_self, line0, line1);
        copy_string(sk_self, line1, line2 - 1);
        SB(line0 + STUNT_LINE_KEEP, 0);
        CHARGE(2);
    } else if (length == SPLIT_AT) {
        // Exactly 40: all of it on line 0, whose end is the first byte of the empty line 1.
        copy_string(sk_self, line0, line1);
        copy_string(sk_self, line1, line2);
    }
    // Line 2: the score (its low 16 bits, signed) or the unit count with its word. The console
    // formatted the word's text line unbounded into the 40-byte line, so a long (patched) line
    // ran over the record's flags into the next record: here it is cut to fit the line.
    CHARGE(2);
    if (score != 0)
        hud_format_text(sk_self, line2, STUNT_LINE_KEEP, STUNT_SCORE_FORMAT, true,
                        (uint32_t)(int32_t)(int16_t)score, text_line(LINE_SCORE_WORD));
    else
        hud_format_text(sk_self, line2, STUNT_LINE_KEEP, STUNT_UNITS_FORMAT, true, units,
                        text_line(units == 1 ? LINE_ONE_UNIT : LINE_UNITS));

    uint32_t width[MSG_STUNT_LINE_COUNT];
    for (uint32_t k = 0; k < MSG_STUNT_LINE_COUNT; k++) {
        uint32_t e = slide_entry(rec, 2 * k);
        width[k] = text_width(sk_self, stunt_line(rec, k), GET(SLIDE_LETTER_SPACING, e));
        PUT(SLIDE_TEXT_WIDTH, e, width[k]);
        BACKEDGE(6);
    }
    // The lines by width, widest first: a bubble sort over the pairs (0, 1) and (1, 2),
    // swapping only a strictly narrower first.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (uint32_t k = 0; k + 1 < MSG_STUNT_LINE_COUNT; k++) {
            uint32_t a = LBU(order + k), b = LBU(order + k + 1);
            uint32_t wa = GET(SLIDE_TEXT_WIDTH, slide_entry(rec, 2 * a));
            uint32_t wb = GET(SLIDE_TEXT_WIDTH, slide_entry(rec, 2 * b));
            CHARGE(8);
            if (wa < wb) {
                SB(order + k, b);
                SB(order + k + 1, a);
                swapped = true;
                CHARGE(3);
            }
            EVENT_CHECK();
        }
        BACKEDGE(2);
    }
    // The narrower lines start half their difference further right: one centre for all.
    uint32_t widest = GET(SLIDE_TEXT_WIDTH, slide_entry(rec, 2 * LBU(order)));
    for (uint32_t k = 1; k < MSG_STUNT_LINE_COUNT; k++) {
        uint32_t e = slide_entry(rec, 2 * LBU(order + k));
        int32_t d = ((int32_t)widest - (int32_t)GET(SLIDE_TEXT_WIDTH, e)) / 2;
        PUT(SLIDE_X, e, GET(SLIDE_X, e) + (uint32_t)d);
        BACKEDGE(8);
    }
    // Each mirror: the even entry's copy, placed as its mirror image about the clip range's
    // centre.
    for (uint32_t k = 0; k < MSG_STUNT_LINE_COUNT; k++) {
        uint32_t e = slide_entry(rec, 2 * k), m = slide_entry(rec, 2 * k + 1);
        for (uint32_t b = 0; b < HUD_SLIDE_ENTRY_SIZE; b += 4) SW(m + b, LW(e + b));
        PUT(SLIDE_X, m, GET(SLIDE_CLIP_LEFT, e) + GET(SLIDE_CLIP_RIGHT, e) - GET(SLIDE_TEXT_WIDTH, e) - GET(SLIDE_X, e));
        BACKEDGE(14);
    }
    // In split screen only the score line shows; a stunt without a score shows nothing.
    CHARGE(3);
    if (split) {
        SB(line0, 0);
        SB(line1, 0);
        if (score == 0) SB(line2, 0);
        CHARGE(3);
    }
    frame_close(sp, STUNT_FRAME);
    CHARGE(2);
}

// Charge gain of a pick-up, a0 = player (an actor index), a1 = units (low byte): stamped as
// the stunt post does for a HUD player, the lamp's phase left as it is; nothing for an index
// at or above the HUD player count.
void F_80065398(void) { ENTRY(80065398);
    uint32_t p = R[4], units = R[5] & 0xFFu;
    if (!hud_online_player(p)) return;
    p &= 0xFFu;
    CHARGE(3);
    if (p >= GET(HUD_PLAYER_COUNT)) return;
    stamp_charge(sk_self, p, units);
}

// HUD visibility toggle, a0 = player, a1 = the input's value (low byte): a new press hides
// the player's elements, the next one brings the alternate set back; any change (a release
// too) ends a running stunt message.
void F_8006545c(void) { ENTRY(8006545c);
    uint32_t p = R[4], v = R[5] & 0xFFu;
    if (!hud_online_player(p)) return;
    p &= 0xFFu;
    CHARGE(4);
    if (v == GET(HUD_LAYOUT_TOGGLE, p)) return;
    CHARGE(2);
    if (v != 0) {
        uint32_t alt = GET(HUD_PLAYER_ALT_FLAGS, p);
        PUT(HUD_PLAYER_FLAGS, p, GET(HUD_PLAYER_FLAGS, p) == alt ? 0 : alt);
        CHARGE(5);
    }
    PUT(HUD_LAYOUT_TOGGLE, p, v);
    uint32_t rec = message_record(p);
    for (uint32_t i = 0; i < MSG_SLIDE_ENTRY_COUNT; i++) {
        PUT(SLIDE_DONE, slide_entry(rec, i), 1);
        BACKEDGE(3);
    }
    CHARGE(2);
}

// The progress password: the check that notes each player's password and finds a change
// (through the card scans: the game's saves loaded, the cards' refusal reported, or the new
// passwords marked to be shown), the decision whether one waits, and the screen that shows
// one player's name and password for that player's pad to close after five seconds.
#include "recomp/game/cup/cup_shared.h"

using namespace cup;

namespace {

constexpr uint32_t PASSWORD_LAYOUT = 2;
constexpr uint32_t PLAYERS = 2, MEMO_ROOM = 32;
constexpr uint32_t HALF = 10;               // characters of a password row
constexpr uint32_t CARD_CODE_SHOWABLE = 1;  // both slots' status code for a shown password
constexpr uint32_t EVENT_SAVES_FOUND = 38, EVENT_SHOW = 39, EVENT_NONE = 40, EVENT_CARD_REFUSED = 41;
constexpr uint32_t LOCK_DELAY = 5000; // ms before the shown player's pad may close the screen
constexpr uint32_t LINE_ROW_1 = 86, LINE_ROW_2 = 232;
constexpr uint32_t ROW_X = 320;
constexpr uint32_t PASSWORD_ROW_Y[6] = {155, 181, 207, 233, 259, 285};
constexpr item_style ROW_STYLE = {0, 0, 1, 1, 255, 255, 255};

// The check's frame: home slots, the two password buffers.
constexpr uint32_t CHECK_FRAME = 16 + 2 * MEMO_ROOM;
constexpr uint32_t BUFFER_A = 16, BUFFER_B = 16 + MEMO_ROOM;
// The set-up's frame: home slots, the caption's work area, the two row buffers.
constexpr uint32_t SETUP_WORK = 16;
constexpr uint32_t SETUP_FIRST = 16 + CUP_FORMAT_WORK, SETUP_SECOND = SETUP_FIRST + HALF + 2;
constexpr uint32_t SETUP_FRAME = (SETUP_SECOND + HALF + 2 + 7) & ~7u;

inline uint32_t memo(uint32_t player) { return PASSWORD_TEXTS + MEMO_ROOM * player; }

inline uint32_t compare(uint32_t sk_self, uint32_t a, uint32_t b) {
    R[4] = a;
    R[5] = b;
    CHARGE(4);
    CALL(800a2d98);
    return R[2];
}

inline void copy(uint32_t sk_self, uint32_t dst, uint32_t src) {
    R[4] = dst;
    R[5] = src;
    CHARGE(4);
    CALL(800a6078);
}

inline uint32_t card_status(uint32_t sk_self, uint32_t slot) {
    R[4] = slot;
    CHARGE(2);
    CALL(80068ca4);
    return R[2] & 0xFF;
}

} // namespace

// The progress check.
void F_8008b11c(void) { ENTRY(8008b11c);
    uint32_t sp = frame_open(CHECK_FRAME);
    const uint32_t text[PLAYERS] = {sp + BUFFER_A, sp + BUFFER_B};
    PUT(PASSWORD_SHOW, 0, 0);
    PUT(PASSWORD_SHOW, 1, 0);
    CHARGE(4);
    for (uint32_t p = 0; p < PLAYERS; p++) {
        R[4] = profile_of(p);
        R[5] = text[p];
        CHARGE(3);
        CALL(8006a140);
        BACKEDGE(2);
    }
    for (uint32_t p = 0; p < PLAYERS; p++) {
        if (compare(sk_self, memo(p), PLACEHOLDER_TEXT) == 0) copy(sk_self, memo(p), text[p]);
        BACKEDGE(2);
    }
    bool changed[PLAYERS];
    for (uint32_t p = 0; p < PLAYERS; p++) {
        changed[p] = compare(sk_self, memo(p), text[p]) != 0;
        BACKEDGE(2);
    }
    CHARGE(3);
    if (!changed[0] && !changed[1]) {
        frame_close(sp, CHECK_FRAME);
        return;
    }
    CHARGE(2);
    CALL(80068934);
    CHARGE(3);
    if ((R[2] & 0xFF) != 0) {
        copy(sk_self, memo(0), text[0]);
        copy(sk_self, memo(1), text[1]);
        CHARGE(2);
        CALL(80068ea0);
        post_event(sk_self, EVENT_SAVES_FOUND);
    } else if (card_status(sk_self, 0) != CARD_CODE_SHOWABLE || card_status(sk_self, 1) != CARD_CODE_SHOWABLE) {
        post_event(sk_self, EVENT_CARD_REFUSED);
    } else {
        for (uint32_t p = 0; p < PLAYERS; p++) {
            if (changed[p]) {
                copy(sk_self, memo(p), text[p]);
                PUT(PASSWORD_SHOW, p, 1);
            }
            BACKEDGE(3);
        }
    }
    frame_close(sp, CHECK_FRAME);
    CHARGE(2);
}

// The decision: 39 with the clock stamped while a password waits, else 40.
void F_8008b2d4(void) { ENTRY(8008b2d4);
    CHARGE(5);
    if (GET(PASSWORD_SHOW, 0) == 0 && GET(PASSWORD_SHOW, 1) == 0) {
        post_event(sk_self, EVENT_NONE);
        return;
    }
    PUT(PASSWORD_STAMP, frame_clock(sk_self));
    CHARGE(2);
    post_event(sk_self, EVENT_SHOW);
}

// The password screen's set-up: layout 2 laid out, no backdrop, the fade up, then the
// waiting player's caption and password in two rows of ten.
void F_8008b33c(void) { ENTRY(8008b33c);
    uint32_t sp = frame_open(SETUP_FRAME);
    uint32_t layout = layout_at(PASSWORD_LAYOUT);
    call1(sk_self, &psx_fn_8008318c, layout);
    call1(sk_self, &psx_fn_800836c0, 0);
    CHARGE(2);
    CALL(8008ad7c);
    uint32_t player = GET(PASSWORD_SHOW, 0) != 0 ? 0 : 1;
    CHARGE(4);
    uint32_t caption = format1(sk_self, sp + SETUP_WORK, BUFFER_32_KEEP, PASSWORD_CAPTION_FORMAT,
                               text_argument(profile_of(player) + PROFILE_NAME));
    uint32_t text = memo(player);
    PUT(PASSWORD_SHOW, player, 0);
    PUT(PASSWORD_SHOWN, 0, player == 0 ? 1 : 0);
    PUT(PASSWORD_SHOWN, 1, player == 0 ? 0 : 1);
    CHARGE(6);
    // The two rows: the first ten characters, then the next ten. The console took the second
    // row from the 11th character on even when the memo was shorter, reading past its end:
    // a memo of ten characters or fewer has an empty second row.
    uint32_t first = sp + SETUP_FIRST, second = sp + SETUP_SECOND;
    copy_bounded(first, text, HALF);
    uint32_t length = bounded_length(text, HALF);
    if (length >= HALF) copy_bounded(second, text + HALF, HALF);
    else SB(second, 0);
    CHARGE(4);
    const uint32_t rows[6] = {INTRO_PAGE_LINE, text_line(LINE_ROW_1), text_line(LINE_ROW_2), caption, first, second};
    for (uint32_t i = 0; i < 6; i++) {
        write_item(sk_self, layout, i, rows[i], ROW_X, PASSWORD_ROW_Y[i], ROW_STYLE);
        BACKEDGE(3);
    }
    frame_close(sp, SETUP_FRAME);
    CHARGE(2);
}

// The password screen's update: layout 2's texts re-placed.
void F_8008b5a4(void) { ENTRY(8008b5a4);
    call1(sk_self, &psx_fn_800831ec, layout_at(PASSWORD_LAYOUT));
}

// The password screen's draw.
void F_8008b5cc(void) { ENTRY(8008b5cc);
    frame_begin(sk_self, true);
    draw_layout(sk_self, layout_at(PASSWORD_LAYOUT), NONE, NONE, GET(FADE_LEAVING));
    frame_end(sk_self);
}

// The password screen's input: after five seconds only the shown player's confirm and start.
// The console compared the sum stamp + 5000 with the clock, which wraps first; the time
// since the stamp does not (time_passed).
void F_8008b62c(void) { ENTRY(8008b62c);
    uint32_t now = frame_clock(sk_self);
    if (!time_passed(now, GET(PASSWORD_STAMP), LOCK_DELAY)) return;
    CHARGE(3);
    if (GET(PASSWORD_SHOWN, 0) != 0) {
        translate(sk_self, 0, MASK_CONFIRM_START);
        return;
    }
    CHARGE(3);
    if (GET(PASSWORD_SHOWN, 1) != 0) translate(sk_self, 1, MASK_CONFIRM_START);
}

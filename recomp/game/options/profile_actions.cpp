// What the card screen's choices do with the highlighted stored profile: take it as the
// acting player's own (its name into the name buffer), give it the buffer's name, delete it;
// the two-choice menu over the three-answer box; and the two-answer confirmation box.
#include "recomp/game/options/options_shared.h"

using namespace options;

namespace {

constexpr uint32_t EVENT_PROFILE_TAKEN = 108, EVENT_CARD_PROBLEM = 111;
constexpr uint32_t EVENT_MENU_FIRST = 124, EVENT_MENU_SECOND = 125;

constexpr uint32_t MASK_MENU_FIRST = MASK_DOWN | MASK_CONFIRM | MASK_BACK;
constexpr uint32_t MASK_MENU_SECOND = MASK_UP | MASK_CONFIRM | MASK_BACK;

// The two-answer box: its question lines, then the two answers (front-end lines 93 and 90).
constexpr uint32_t BOX_X = 320;
constexpr uint32_t BOX_Y[6] = {155, 181, 207, 233, 259, 286};
constexpr uint32_t LINE_FIRST_ANSWER = 93, LINE_SECOND_ANSWER = 90;
constexpr uint32_t ANSWER_FIRST_ITEM = 4;
constexpr item_style BOX_TEXT{0, 0, 1, 0, 255, 255, 255};
constexpr item_style BOX_ANSWER{1, 0, 1, 1, 127, 127, 127};

// The acting player, its card slot and the profile row it highlights.
struct acting {
    uint32_t p, slot, row;
};
acting acting_row(void) {
    uint32_t p = acting_player();
    CHARGE(6);
    return {p, GET(CARD_PAGE_SLOTS, p), (GET(CARD_HIGHLIGHTS, p) - 1) & 0xFF};
}

// Profile entry `index` of card slot `slot`, or 0.
inline uint32_t entry_of(uint32_t sk_self, uint32_t slot, uint32_t index) {
    R[4] = slot;
    R[5] = index;
    CHARGE(4);
    CALL(80069488);
    return R[2];
}

// The acting player pointed at its highlighted entry; 0 (nothing changed) without one.
uint32_t point_at_entry(uint32_t sk_self, const acting& a) {
    uint32_t entry = entry_of(sk_self, a.slot, a.row);
    CHARGE(2);
    if (entry == 0) {
        psx_log("options: card slot %u has no profile on row %u; %08x changes nothing\n", a.slot, a.row, sk_self);
        return 0;
    }
    PUT(PROFILE_POINTERS, a.p, entry);
    return entry;
}

// Writes the cards' saves; the outcome byte 1 when they were written, else 0.
void write_saves(uint32_t sk_self) {
    CHARGE(2);
    CALL(8006917c);
    PUT(CARD_WRITE_OUTCOME, (R[2] & 0xFF) != 0 ? 1 : 0);
    CHARGE(4);
}

} // namespace

// Takes the highlighted stored profile: the acting player points at the card entry, whose
// name goes into the name buffer, and the taken flag is set.
void F_8009785c(void) { ENTRY(8009785c);
    acting a = acting_row();
    uint32_t entry = point_at_entry(sk_self, a);
    if (entry == 0) return;
    // The console copied the entry's name with the unbounded string copy; a name field
    // without its end ran on over the entry's car words into the buffer's end.
    copy_cut(sk_self, NAME_BUFFER, entry + PROFILE_NAME, PROFILE_NAME_MAX);
    PUT(PROFILE_TAKEN_FLAG, 1);
    CHARGE(2);
}

// After the take: 108 when a profile was taken on this visit, else 10.
void F_800978d0(void) { ENTRY(800978d0);
    CHARGE(3);
    post_event(sk_self, GET(PROFILE_TAKEN_FLAG) != 0 ? EVENT_PROFILE_TAKEN : EVENT_STEP_FINISHED);
}

// Renames the highlighted stored profile to the name buffer's text and writes the saves,
// the outcome into the outcome byte.
void F_80097914(void) { ENTRY(80097914);
    acting a = acting_row();
    uint32_t entry = point_at_entry(sk_self, a);
    if (entry == 0) return;
    // The console copied the 20-character buffer unbounded into the 12-byte name field, over
    // the car-unlock word that follows it: the name keeps at most 11 characters here.
    copy_cut(sk_self, entry + PROFILE_NAME, NAME_BUFFER, PROFILE_NAME_MAX);
    // The console ignored the write's outcome and left the previous one in the outcome byte,
    // which the message that follows reads; it is stored as the delete stores it.
    write_saves(sk_self);
}

// The two-choice menu's rows.
void F_80097988(void) { ENTRY(80097988);
    PUT(MENU_BOX_ROW, 0);
    CHARGE(2);
}
void F_80097994(void) { ENTRY(80097994);
    PUT(MENU_BOX_ROW, 1);
    CHARGE(2);
}

// The two-choice menu's input: down from row 0, up from row 1, confirm and back.
void F_800979a4(void) { ENTRY(800979a4);
    uint32_t mask = GET(MENU_BOX_ROW) == 0 ? MASK_MENU_FIRST : MASK_MENU_SECOND;
    CHARGE(4);
    translate(sk_self, acting_player(), mask);
}

// The two-choice menu's confirm: a card that does not hold the game's save names its slot
// with 111 (which then wins); 124 for row 0, 125 for row 1.
void F_800979f4(void) { ENTRY(800979f4);
    uint32_t slot = GET(CARD_PAGE_SLOTS, acting_player());
    R[4] = slot;
    CHARGE(5);
    CALL(80068ca4);
    CHARGE(3);
    if ((R[2] & 0xFF) != 0) {
        PUT(CHOSEN_CARD_SLOT, slot);
        post_event(sk_self, EVENT_CARD_PROBLEM);
    }
    CHARGE(3);
    post_event(sk_self, GET(MENU_BOX_ROW) == 0 ? EVENT_MENU_FIRST : EVENT_MENU_SECOND);
}

// Deletes the highlighted stored profile from the cards as they are now: both re-read, the
// entry removed, the saves written and the outcome stored.
void F_80097a7c(void) { ENTRY(80097a7c);
    CHARGE(2);
    CALL(80068934);
    CHARGE(2);
    CALL(80068ea0);
    acting a = acting_row();
    R[4] = a.slot;
    R[5] = a.row;
    CHARGE(4);
    CALL(80069720);
    write_saves(sk_self);
}

// The two-answer box: its three question lines, the empty line, the two answers; laid out
// with the first answer chosen.
void F_80097e34(void) { ENTRY(80097e34);
    uint32_t layout = layout_at(SCREEN_ANSWER_BOX);
    const uint32_t texts[4] = {ANSWER_BOX_LINE_1, ANSWER_BOX_LINE_2, ANSWER_BOX_LINE_3, PLACEHOLDER_TEXT};
    for (uint32_t i = 0; i < 4; i++) {
        write_item(sk_self, layout, i, texts[i], BOX_X, BOX_Y[i], BOX_TEXT);
        EVENT_CHECK();
    }
    write_item(sk_self, layout, 4, text_line(LINE_FIRST_ANSWER), BOX_X, BOX_Y[4], BOX_ANSWER);
    write_item(sk_self, layout, 5, text_line(LINE_SECOND_ANSWER), BOX_X, BOX_Y[5], BOX_ANSWER);
    R[4] = layout;
    CHARGE(3);
    CALL(8008318c);
    PUT(ANSWER_CURSOR, ANSWER_FIRST_ITEM);
    CHARGE(2);
}

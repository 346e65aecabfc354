// The memory-card screen: per player a page with the card slot and the four profiles stored
// with the game's save on that card, a highlight over its slot line and profile rows, the
// second player's join, and the three boxes that ask what to do (two answers, three answers,
// and the two-choice menu over the three-answer box). Its callbacks set the player, slot and
// highlight bytes the profile screens act on; a card that is missing or holds no save is
// reported with event 111 and its slot.
#include "recomp/game/options/options_shared.h"

using namespace options;

namespace {

constexpr uint32_t SLOTS = 2;
constexpr uint32_t PROFILE_ROWS = 4, LAST_ROW_HIGHLIGHT = 4;
constexpr uint32_t LINE_EMPTY_ROW = 84;
constexpr uint32_t NAME_BUFFER_SIZE = 20;
constexpr uint32_t BACKDROP_VARIANTS = 3;

// Events.
constexpr uint32_t EVENT_CARD_PROBLEM = 111, EVENT_SLOT_LINE = 112, EVENT_PROFILE_ROW = 114;
constexpr uint32_t EVENT_EMPTY_ROW = 115, EVENT_JOIN = 116;
constexpr uint32_t EVENT_CHOICE_FIRST = 117, EVENT_CHOICE_SECOND = 118;
constexpr uint32_t EVENT_OPTION_0 = 121, EVENT_OPTION_2 = 122, EVENT_OPTION_1 = 123;

// Masks.
constexpr uint32_t MASK_SLOT_LINE_1 = MASK_LEFT | MASK_RIGHT | MASK_BACK | MASK_START;
constexpr uint32_t MASK_ROW_1 = MASK_UP | MASK_CONFIRM | MASK_BACK | MASK_START;
constexpr uint32_t MASK_SLOT_LINE_2 = MASK_LEFT | MASK_RIGHT;
constexpr uint32_t MASK_ROW_2 = MASK_UP | MASK_CONFIRM;
constexpr uint32_t MASK_ALONE = MASK_START;
constexpr uint32_t MASK_BOX = MASK_CONFIRM | MASK_BACK;

// Pages: x of player 1's and player 2's, their layouts and row words.
constexpr uint32_t PAGE_X[PLAYERS] = {190, 445};
constexpr uint32_t PAGE_LAYOUT[PLAYERS] = {SCREEN_PAGE_1, SCREEN_PAGE_2};
constexpr uint32_t NAME_ITEM = 5, LABEL_ITEM = 6, SLOT_ITEM = 0, ITEMS = 7;
constexpr uint32_t NAME_Y = 140, LABEL_Y = 195, SLOT_Y = 220, ROW_TOP = 260, ROW_STEP = 40;
constexpr uint32_t ALONE_X = 450, ALONE_TOP = 210, ALONE_STEP = 40;
constexpr uint32_t BOX_TEXT_X = 320, BOX_TEXT_Y = 285;
constexpr uint32_t FULL_TINT = 255;

// The steps that format a text: home slots, the formatting work area, then a 12-byte name
// copy. The backdrop's name buffer held 32 bytes, a profile row's room is an item's 24.
constexpr uint32_t TEXT_FRAME = 16 + frontend::FORMAT_WORK + 16;
constexpr uint32_t TEXT_WORK = 16;
constexpr uint32_t TEXT_NAME = 16 + frontend::FORMAT_WORK;
constexpr uint32_t BACKDROP_NAME_MAX = 31;

inline uint32_t page_layout(uint32_t p) { return layout_at(PAGE_LAYOUT[p]); }
inline uint32_t page_slot(uint32_t p) {
    CHARGE(2);
    return GET(CARD_PAGE_SLOTS, p);
}
inline uint32_t highlight(uint32_t p) {
    CHARGE(2);
    return GET(CARD_HIGHLIGHTS, p);
}

// The card status of `slot`, its low byte: 0 when the card holds the game's save.
inline uint32_t card_status(uint32_t sk_self, uint32_t slot) {
    R[4] = slot;
    CHARGE(3);
    CALL(80068ca4);
    return R[2] & 0xFF;
}

// Whether player p's card is usable; else event 111 names its slot.
bool card_usable(uint32_t sk_self, uint32_t slot) {
    if (card_status(sk_self, slot) == 0) return true;
    PUT(CHOSEN_CARD_SLOT, slot);
    post_event(sk_self, EVENT_CARD_PROBLEM);
    return false;
}

// Fills the page of `layout` at x for card slot s: the label, the slot line and the four
// profile rows (a stored profile's name or the empty-row text), the rows' names kept in the
// player's row words.
void fill_page(uint32_t sk_self, uint32_t layout, uint32_t x, uint32_t s, uint32_t rows) {
    uint32_t sp = frame_open(TEXT_FRAME);
    R[4] = s;
    CHARGE(3);
    CALL(800695a8);
    uint32_t n = R[2];
    write_item(sk_self, layout, LABEL_ITEM, CARD_PAGE_LABEL, x, LABEL_Y, WHITE_LABEL);
    uint32_t text = frontend::format_text(sk_self, sp + TEXT_WORK, ITEM_TEXT_ROOM, NAME_NUMBER_FORMAT, 2,
                                          frontend::text_argument(SLOT_LINE_TEXT), frontend::number_argument(s + 1));
    write_item(sk_self, layout, SLOT_ITEM, text, x, SLOT_Y, GREY_LABEL);
    for (uint32_t r = 0; r < PROFILE_ROWS; r++) {
        uint32_t name = text_line(LINE_EMPTY_ROW), shown = name;
        CHARGE(3);
        if (r < n) {
            R[4] = s;
            R[5] = r;
            CHARGE(4);
            CALL(80069488);
            name = R[2] + PROFILE_NAME;
            // The console formatted the entry's name as it ran on; the row shows at most
            // the 11 characters of the name field.
            copy_cut(sk_self, sp + TEXT_NAME, name, PROFILE_NAME_MAX);
            shown = sp + TEXT_NAME;
        }
        text = frontend::format_text(sk_self, sp + TEXT_WORK, ITEM_TEXT_ROOM, PROFILE_ROW_FORMAT, 2,
                                     frontend::number_argument(r + 1), frontend::text_argument(shown));
        write_item(sk_self, layout, r + 1, text, x, ROW_TOP + ROW_STEP * r, GREY_LABEL);
        PUT(CARD_ROW_NAMES, rows + r, name);
        BACKEDGE(3);
    }
    frame_close(sp, TEXT_FRAME);
}

// Player p's slot one step left or right, on the slot line only; a card that is not usable
// is reported (the page keeps the new slot).
void change_slot(uint32_t sk_self, uint32_t p, uint32_t step) {
    CHARGE(3);
    if (highlight(p) != 0) return;
    if (p == 1 && !two_players()) return;
    uint32_t slot = (page_slot(p) + step) & 1;
    PUT(CARD_PAGE_SLOTS, p, slot);
    CHARGE(3);
    card_usable(sk_self, slot);
}

// Player p's confirm on the page: 111 for a card that is not usable, 112 on the slot line,
// else 114 on a stored profile's row and 115 on an empty row, with p the acting player.
void page_confirm(uint32_t sk_self, uint32_t p) {
    uint32_t slot = page_slot(p);
    if (!card_usable(sk_self, slot)) return;
    uint32_t h = highlight(p);
    CHARGE(3);
    if (h == 0) {
        post_event(sk_self, EVENT_SLOT_LINE);
        return;
    }
    PUT(ACTING_PLAYER, p);
    R[4] = slot;
    CHARGE(4);
    CALL(800695a8);
    post_event(sk_self, R[2] < h ? EVENT_EMPTY_ROW : EVENT_PROFILE_ROW);
}

// A box shown: the fade to half and its shown byte.
void show_box(uint32_t sk_self, guest_var<uint8_t> shown) {
    CHARGE(2);
    CALL(8008ada8);
    PUT(shown, 1);
    CHARGE(2);
}

// The acting player's card tested again by a box's confirm.
inline void test_acting_card(uint32_t sk_self) { card_usable(sk_self, page_slot(acting_player())); }

} // namespace

// Clears the profile name buffer (its 20 characters).
void F_80095dc8(void) { ENTRY(80095dc8);
    for (uint32_t i = 0; i < NAME_BUFFER_SIZE; i++) {
        SB(NAME_BUFFER + i, 0);
        BACKEDGE(3);
    }
}

// Enter: the backdrop, the fade up, the five layouts, the players' names and the box text;
// nothing highlighted or shown. Then the first usable card (none: 111 and nothing more),
// both players' password texts, both pages on that card, and each player on the card that
// holds the save its profile came from; player 1 acts.
void F_80095ea0(void) { ENTRY(80095ea0);
    uint32_t sp = frame_open(TEXT_FRAME);
    uint32_t name = frontend::format_text(sk_self, sp + TEXT_WORK, BACKDROP_NAME_MAX, CARD_BACKDROP_FORMAT, 1,
                                          frontend::number_argument(GET(CARD_BACKDROP_NUMBER)));
    R[4] = name;
    CHARGE(3);
    CALL(800836c0);
    frame_close(sp, TEXT_FRAME);
    CHARGE(2);
    CALL(8008ad7c);
    for (uint32_t k = SCREEN_PAGE_1; k <= SCREEN_MENU_BOX; k++) {
        R[4] = layout_at(k);
        CHARGE(4);
        CALL(8008318c);
        EVENT_CHECK();
    }
    write_item(sk_self, page_layout(0), NAME_ITEM, profile_of(0) + PROFILE_NAME, PAGE_X[0], NAME_Y, WHITE_TEXT);
    CHARGE(2);
    write_item(sk_self, page_layout(1), NAME_ITEM, two_players() ? profile_of(1) + PROFILE_NAME : (uint32_t)PLACEHOLDER_TEXT,
               ALONE_X, NAME_Y, WHITE_TEXT);
    write_item(sk_self, layout_at(SCREEN_OPTIONS_BOX), 0, CARD_BOX_TEXT, BOX_TEXT_X, BOX_TEXT_Y, WHITE_TEXT);
    CHARGE(2);
    CALL(80088100);
    const uint32_t remeasured[3] = {SCREEN_OPTIONS_BOX, SCREEN_PAGE_1, SCREEN_PAGE_2};
    for (uint32_t k : remeasured) {
        R[4] = layout_at(k);
        CHARGE(3);
        CALL(800831ec);
        EVENT_CHECK();
    }
    PUT(CHOICE_BOX_SHOWN, 0);
    PUT(CHOICE_BOX_ANSWER, 0);
    PUT(OPTIONS_BOX_SHOWN, 0);
    PUT(OPTIONS_BOX_ANSWER, 0);
    PUT(MENU_BOX_SHOWN, 0);
    PUT(MENU_BOX_ROW, 0);
    PUT(PROFILE_TAKEN_FLAG, 0);
    PUT(CARD_HIGHLIGHTS, 0, 0);
    PUT(CARD_HIGHLIGHTS, 1, 0);
    CHARGE(9);
    uint32_t usable;
    if (card_status(sk_self, 0) == 0) {
        usable = 0;
    } else if (card_status(sk_self, 1) == 0) {
        usable = 1;
    } else {
        post_event(sk_self, EVENT_CARD_PROBLEM);
        return;
    }
    for (uint32_t p = 0; p < PLAYERS; p++) {
        R[4] = profile_of(p);
        R[5] = PASSWORD_TEXTS + 32 * p;
        CHARGE(4);
        CALL(8006a140);
    }
    PUT(CARD_PAGE_SLOTS, 0, usable);
    PUT(CARD_PAGE_SLOTS, 1, usable);
    CHARGE(2);
    for (uint32_t p = 0; p < PLAYERS; p++) {
        uint32_t id = LW(profile_of(p) + PROFILE_OWNER_SAVE_ID.off);
        CHARGE(3);
        if (id == 0) continue;
        for (uint32_t slot = 0; slot < SLOTS; slot++) {
            CHARGE(4);
            if (GET(CARD_SLOT_SAVE_ID, slot) == id && card_status(sk_self, slot) == 0) {
                PUT(CARD_PAGE_SLOTS, p, slot);
                break;
            }
            BACKEDGE(2);
        }
    }
    PUT(ACTING_PLAYER, 0);
    R[4] = caption_record(CAPTIONS_CARDS);
    CHARGE(4);
    CALL(80086638);
}

// The page texts: player 1's page when its card is usable; with two players player 2's name
// and, when its card is usable, its page; alone, player 2's items all the placeholder.
void F_8009620c(void) { ENTRY(8009620c);
    if (card_status(sk_self, page_slot(0)) == 0) fill_page(sk_self, page_layout(0), PAGE_X[0], page_slot(0), 0);
    CHARGE(2);
    if (two_players()) {
        write_item(sk_self, page_layout(1), NAME_ITEM, profile_of(1) + PROFILE_NAME, PAGE_X[1], NAME_Y, WHITE_TEXT);
        if (card_status(sk_self, page_slot(1)) == 0)
            fill_page(sk_self, page_layout(1), PAGE_X[1], page_slot(1), PROFILE_ROWS);
        return;
    }
    for (uint32_t i = 0; i < ITEMS; i++) {
        write_item(sk_self, page_layout(1), i, PLACEHOLDER_TEXT, ALONE_X, ALONE_TOP + ALONE_STEP * i, GREY_LABEL);
        BACKEDGE(2);
    }
}

// Player 1's slot left and right, player 2's slot left and right.
void F_80096738(void) { ENTRY(80096738); change_slot(sk_self, 0, 0xFFFFFFFFu); }
void F_800967a8(void) { ENTRY(800967a8); change_slot(sk_self, 0, 1); }
void F_80096818(void) { ENTRY(80096818); change_slot(sk_self, 1, 0xFFFFFFFFu); }
void F_80096898(void) { ENTRY(80096898); change_slot(sk_self, 1, 1); }

// Re-measures the texts of both pages.
void F_80096918(void) { ENTRY(80096918);
    for (uint32_t p = 0; p < PLAYERS; p++) {
        R[4] = page_layout(p);
        CHARGE(3);
        CALL(80083278);
        EVENT_CHECK();
    }
}

// One frame of the timed transitions of player 1's page, player 2's with two players, and
// the two-answer box while it is shown.
void F_80096958(void) { ENTRY(80096958);
    R[4] = page_layout(0);
    R[5] = SCREEN_PAGE_1;
    CHARGE(4);
    CALL(80082e48);
    CHARGE(2);
    if (two_players()) {
        R[4] = page_layout(1);
        R[5] = SCREEN_PAGE_2;
        CHARGE(4);
        CALL(80082e48);
    }
    CHARGE(3);
    if (GET(CHOICE_BOX_SHOWN) != 0) {
        R[4] = layout_at(SCREEN_CHOICE_BOX);
        R[5] = SCREEN_CHOICE_BOX;
        CHARGE(4);
        CALL(80082e48);
    }
}

// Draw: the frame, the fade, then the shown box (the two-answer box before the three-answer
// box, the two-choice menu over the latter) or the pages with their highlights and the
// captions.
void F_800969c4(void) { ENTRY(800969c4);
    CHARGE(2);
    CALL(800838fc);
    CHARGE(2);
    CALL(8008adc0);
    CHARGE(3);
    if (GET(CHOICE_BOX_SHOWN) != 0) {
        draw_layout(sk_self, layout_at(SCREEN_CHOICE_BOX), NONE, GET(CHOICE_BOX_ANSWER), 0);
    } else if (GET(OPTIONS_BOX_SHOWN) != 0) {
        CHARGE(3);
        if (GET(MENU_BOX_SHOWN) != 0) {
            draw_layout(sk_self, layout_at(SCREEN_MENU_BOX), NONE, GET(MENU_BOX_ROW), 0);
        } else if (GET(OPTIONS_BOX_ANSWER) == 2) {
            draw_layout(sk_self, layout_at(SCREEN_OPTIONS_BOX), 0, NONE, 0); // the third answer is text item 0
        } else {
            draw_layout(sk_self, layout_at(SCREEN_OPTIONS_BOX), NONE, GET(OPTIONS_BOX_ANSWER), 0);
        }
    } else {
        draw_layout(sk_self, page_layout(0), highlight(0), NONE, GET(FADE_LEAVING));
        CHARGE(2);
        if (two_players()) draw_layout(sk_self, page_layout(1), highlight(1), NONE, GET(FADE_LEAVING));
        CHARGE(3);
        if (GET(FADE_LEAVING) == 0) {
            R[4] = caption_record(CAPTIONS_CARDS);
            CHARGE(3);
            CALL(800867cc);
        }
    }
    CHARGE(2);
    CALL(800839f8);
}

// Player 1's highlight up and down, player 2's up and down, within 0..4.
void F_80096b30(void) { ENTRY(80096b30);
    CHARGE(3);
    if (highlight(0) != 0) PUT(CARD_HIGHLIGHTS, 0, highlight(0) - 1);
}
void F_80096b4c(void) { ENTRY(80096b4c);
    CHARGE(3);
    if (highlight(0) < LAST_ROW_HIGHLIGHT) PUT(CARD_HIGHLIGHTS, 0, highlight(0) + 1);
}
void F_80096b6c(void) { ENTRY(80096b6c);
    CHARGE(3);
    if (highlight(1) != 0) PUT(CARD_HIGHLIGHTS, 1, highlight(1) - 1);
}
void F_80096b88(void) { ENTRY(80096b88);
    CHARGE(3);
    if (highlight(1) < LAST_ROW_HIGHLIGHT) PUT(CARD_HIGHLIGHTS, 1, highlight(1) + 1);
}

// The two-answer box's answer 0 and 1.
void F_80096ba8(void) { ENTRY(80096ba8);
    PUT(CHOICE_BOX_ANSWER, 0);
    CHARGE(2);
}
void F_80096bb4(void) { ENTRY(80096bb4);
    PUT(CHOICE_BOX_ANSWER, 1);
    CHARGE(3);
}

// The two-answer box's input: confirm, back and the move toward the other answer, for the
// acting player.
void F_80096bc4(void) { ENTRY(80096bc4);
    CHARGE(3);
    translate(sk_self, acting_player(), MASK_BOX | (GET(CHOICE_BOX_ANSWER) != 0 ? MASK_UP : MASK_DOWN));
}

// The two-answer box's confirm: 111 when the acting player's card is not usable; then 118
// for answer 1, else the name buffer cleared and 117.
void F_80096c14(void) { ENTRY(80096c14);
    test_acting_card(sk_self);
    CHARGE(3);
    if (GET(CHOICE_BOX_ANSWER) != 0) {
        post_event(sk_self, EVENT_CHOICE_SECOND);
        return;
    }
    CHARGE(2);
    CALL(80095dc8);
    post_event(sk_self, EVENT_CHOICE_FIRST);
}

// The pages' input: player 1 left, right, back and start on the slot line, up, confirm,
// back, start and (above the last row) down on a profile row; player 2 alone only start,
// with two players left and right, or up, confirm and down.
void F_80096ca8(void) { ENTRY(80096ca8);
    uint32_t h = highlight(0);
    CHARGE(3);
    translate(sk_self, 0, h == 0 ? MASK_SLOT_LINE_1 : MASK_ROW_1 | (h < LAST_ROW_HIGHLIGHT ? MASK_DOWN : 0));
    CHARGE(2);
    if (!two_players()) {
        translate(sk_self, 1, MASK_ALONE);
        return;
    }
    h = highlight(1);
    CHARGE(3);
    translate(sk_self, 1, h == 0 ? MASK_SLOT_LINE_2 : MASK_ROW_2 | (h < LAST_ROW_HIGHLIGHT ? MASK_DOWN : 0));
}

// Player 1's confirm on its page.
void F_80096d2c(void) { ENTRY(80096d2c); page_confirm(sk_self, 0); }

// Player 2's confirm: alone it joins (two players, 116), else as player 1's.
void F_80096dec(void) { ENTRY(80096dec);
    CHARGE(2);
    if (!two_players()) {
        PUT(PLAYER_COUNT, TWO_PLAYERS);
        post_event(sk_self, EVENT_JOIN);
        return;
    }
    page_confirm(sk_self, 1);
}

// The three-answer box, the two-choice menu and the two-answer box shown.
void F_80096ec0(void) { ENTRY(80096ec0); show_box(sk_self, OPTIONS_BOX_SHOWN); }
void F_80096ee8(void) { ENTRY(80096ee8); show_box(sk_self, MENU_BOX_SHOWN); }
void F_80096f10(void) { ENTRY(80096f10); show_box(sk_self, CHOICE_BOX_SHOWN); }

// Leave: both pages slide out, the fade down, and the next visit's backdrop 1..3 drawn.
void F_80097138(void) { ENTRY(80097138);
    for (uint32_t p = 0; p < PLAYERS; p++) {
        R[4] = page_layout(p);
        CHARGE(3);
        CALL(800831bc);
        EVENT_CHECK();
    }
    CHARGE(2);
    CALL(8008ad90);
    PUT(CARD_BACKDROP_NUMBER, system_service(sk_self, frontend::SERVICE_RANDOM, BACKDROP_VARIANTS) + 1);
}

// A callback that does nothing.
void F_8009719c(void) { ENTRY(8009719c);
    CHARGE(2);
}

// The three-answer box's answer up and down, within 0..2.
void F_800971a4(void) { ENTRY(800971a4);
    uint32_t a = GET(OPTIONS_BOX_ANSWER);
    CHARGE(3);
    if (a != 0) PUT(OPTIONS_BOX_ANSWER, a - 1);
}
void F_800971c0(void) { ENTRY(800971c0);
    uint32_t a = GET(OPTIONS_BOX_ANSWER);
    CHARGE(3);
    if (a < 2) PUT(OPTIONS_BOX_ANSWER, a + 1);
}

// The three-answer box's input: confirm and back, up above answer 0, down below answer 2.
void F_800971e0(void) { ENTRY(800971e0);
    uint32_t a = GET(OPTIONS_BOX_ANSWER);
    CHARGE(5);
    translate(sk_self, acting_player(), MASK_BOX | (a != 0 ? MASK_UP : 0) | (a < 2 ? MASK_DOWN : 0));
}

// The three-answer box's confirm: full brightness at once, 111 when the acting player's card
// is not usable, then 121, 123 or 122 for answer 0, 1 or 2.
void F_80097240(void) { ENTRY(80097240);
    system_service(sk_self, frontend::SERVICE_TINT, FULL_TINT);
    test_acting_card(sk_self);
    uint32_t a = GET(OPTIONS_BOX_ANSWER);
    CHARGE(4);
    post_event(sk_self, a == 0 ? EVENT_OPTION_0 : a == 1 ? EVENT_OPTION_1 : EVENT_OPTION_2);
}

// The card and profile screens' message pages on layout 24: three result pages that say how
// the last save went (a text for success and one for failure, chosen by the save-result
// byte, and the event that follows), and a two-choice page moved over with up and down.
#include "recomp/game/cup/cup_shared.h"

using namespace cup;

namespace {

constexpr uint32_t PAGE_LAYOUT = 24;
constexpr uint32_t UPPER = 4, LOWER = 5;
constexpr uint32_t LINE_X = 320, LINES = 6;
constexpr uint32_t LINE_Y[LINES] = {155, 181, 207, 233, 259, 286};
constexpr item_style LINE_STYLE = {0, 0, 1, 0, 255, 255, 255};
constexpr item_style CHOICE_STYLE = {1, 0, 1, 1, 127, 127, 127};
constexpr uint32_t MASK_TOWARD_LOWER = MASK_DOWN | MASK_CONFIRM_START;  // 0x52
constexpr uint32_t MASK_TOWARD_UPPER = MASK_UP | MASK_CONFIRM_START;    // 0x51
constexpr uint32_t UPPER_LINE = 93, LOWER_LINE = 90;
constexpr uint32_t EVENT_UPPER = 109, EVENT_LOWER = 110, EVENT_SAVED = 119, EVENT_NOT_SAVED = 120;
// Each page's success and failure line: page 1's in one block, pages 2 and 3 in the next
// (the second line every page shares sits between them: the card page's label).
constexpr uint32_t SUCCESS_AT[3] = {0, 0, 32}, FAILURE_AT[3] = {20, 16, 48};
constexpr uint32_t CHOICE_LINE_ROOM = 16;

void write_lines(uint32_t sk_self, const uint32_t (&texts)[LINES]) {
    uint32_t layout = layout_at(PAGE_LAYOUT);
    for (uint32_t i = 0; i < LINES; i++) {
        write_item(sk_self, layout, i, texts[i], LINE_X, LINE_Y[i], i < UPPER ? LINE_STYLE : CHOICE_STYLE);
        BACKEDGE(3);
    }
    call1(sk_self, &psx_fn_8008318c, layout_at(PAGE_LAYOUT));
    PUT(ANSWER_CURSOR, UPPER);
    CHARGE(2);
}

// A result page's text step: its success or failure line (any non-zero save result is a
// success) formatted, the six lines written, the layout laid out, the cursor on the upper.
void result_page(uint32_t sk_self, uint32_t page) {
    uint32_t sp = frame_open(WORK_FRAME);
    uint32_t line = (page == 0 ? RESULT_PAGE_LINES.addr : RESULT_PAGE_PAIRS.addr) +
                    (GET(CARD_WRITE_OUTCOME) != 0 ? SUCCESS_AT[page] : FAILURE_AT[page]);
    CHARGE(5);
    uint32_t text = format0(sk_self, sp + WORK_AT, BUFFER_32_KEEP, line);
    const uint32_t texts[LINES] = {PLACEHOLDER_TEXT,       CARD_PAGE_LABEL, text, PLACEHOLDER_TEXT,
                                   RESULT_PAGE_FIFTH_LINE, PLACEHOLDER_TEXT};
    write_lines(sk_self, texts);
    frame_close(sp, WORK_FRAME);
    CHARGE(2);
}

void result_event(uint32_t sk_self) {
    uint32_t saved = GET(CARD_WRITE_OUTCOME);
    CHARGE(3);
    post_event(sk_self, saved != 0 ? EVENT_SAVED : EVENT_NOT_SAVED);
}

} // namespace

// Result page 1's text step.
void F_800953f4(void) { ENTRY(800953f4);
    result_page(sk_self, 0);
}

// Result page 2's text step.
void F_800955dc(void) { ENTRY(800955dc);
    result_page(sk_self, 1);
}

// Result page 3's text step.
void F_800957c4(void) { ENTRY(800957c4);
    result_page(sk_self, 2);
}

// The two-choice page's text step: three lines, a blank one, the two choices.
void F_800959ac(void) { ENTRY(800959ac);
    const uint32_t texts[LINES] = {CHOICE_PAGE_LINES,
                                   CHOICE_PAGE_LINES + CHOICE_LINE_ROOM,
                                   CHOICE_PAGE_LINES + 2 * CHOICE_LINE_ROOM,
                                   PLACEHOLDER_TEXT,
                                   text_line(UPPER_LINE),
                                   text_line(LOWER_LINE)};
    write_lines(sk_self, texts);
}

// The upper choice.
void F_80095b74(void) { ENTRY(80095b74);
    PUT(ANSWER_CURSOR, UPPER);
    CHARGE(3);
}

// The lower choice.
void F_80095b84(void) { ENTRY(80095b84);
    PUT(ANSWER_CURSOR, LOWER);
    CHARGE(3);
}

// The answer: 109 for the upper choice, 110 for any other.
void F_80095b94(void) { ENTRY(80095b94);
    uint32_t cursor = GET(ANSWER_CURSOR);
    CHARGE(3);
    post_event(sk_self, cursor == UPPER ? EVENT_UPPER : EVENT_LOWER);
}

// A result page's input: the acting player's confirm and start.
void F_80095bdc(void) { ENTRY(80095bdc);
    uint32_t player = GET(ACTING_PLAYER);
    CHARGE(3);
    translate(sk_self, player, MASK_CONFIRM_START);
}

// The two-choice page's input: the acting player's confirm, start and the move toward the
// other choice.
void F_80095c14(void) { ENTRY(80095c14);
    uint32_t mask = GET(ANSWER_CURSOR) == UPPER ? MASK_TOWARD_LOWER : MASK_TOWARD_UPPER;
    uint32_t player = GET(ACTING_PLAYER);
    CHARGE(6);
    translate(sk_self, player, mask);
}

// Layout 24's texts re-placed.
void F_80095c80(void) { ENTRY(80095c80);
    call1(sk_self, &psx_fn_800831ec, layout_at(PAGE_LAYOUT));
}

// The draw: the cursor's item highlighted, the texts always shown, no fade stepped.
void F_80095ca8(void) { ENTRY(80095ca8);
    frame_begin(sk_self, false);
    draw_layout(sk_self, layout_at(PAGE_LAYOUT), (uint32_t)(int32_t)(int8_t)GET(ANSWER_CURSOR), NONE, 0);
    frame_end(sk_self);
}

// The three result pages' events: 119 after a save, 120 after a failed one.
void F_80095cfc(void) { ENTRY(80095cfc);
    result_event(sk_self);
}
void F_80095d40(void) { ENTRY(80095d40);
    result_event(sk_self);
}
void F_80095d84(void) { ENTRY(80095d84);
    result_event(sk_self);
}

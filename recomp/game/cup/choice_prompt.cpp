// The two-player set-up's two-choice prompt on layout 6: two title lines and two options,
// the lower chosen on opening; up and down move between them and confirm answers.
#include "recomp/game/cup/cup_shared.h"

using namespace cup;

namespace {

constexpr uint32_t PROMPT_LAYOUT = 6;
constexpr uint32_t UPPER = 2, LOWER = 3;
constexpr uint32_t LINE_X = 320;
constexpr uint32_t UPPER_LINE = 90, LOWER_LINE = 93;
constexpr item_style TITLE_STYLE = {0, 0, 1, 1, 255, 255, 255};
constexpr item_style OPTION_STYLE = {0, 0, 1, 1, 127, 127, 127};
constexpr uint32_t MASK_ON_LOWER = MASK_UP | MASK_CONFIRM, MASK_ON_UPPER = MASK_DOWN | MASK_CONFIRM;
constexpr uint32_t EVENT_UPPER = 78;

} // namespace

// The set-up: the lower option, the four lines, layout 6 laid out.
void F_80090024(void) { ENTRY(80090024);
    PUT(PROMPT_CURSOR, LOWER);
    uint32_t layout = layout_at(PROMPT_LAYOUT);
    CHARGE(3);
    write_item(sk_self, layout, 0, PROMPT_TITLES, LINE_X, 160, TITLE_STYLE);
    // The second title is the executable's one string that the answer box shows as its third line.
    write_item(sk_self, layout, 1, ANSWER_BOX_LINE_3, LINE_X, 190, TITLE_STYLE);
    write_item(sk_self, layout, 2, text_line(UPPER_LINE), LINE_X, 235, OPTION_STYLE);
    write_item(sk_self, layout, 3, text_line(LOWER_LINE), LINE_X, 265, OPTION_STYLE);
    call1(sk_self, &psx_fn_8008318c, layout_at(PROMPT_LAYOUT));
}

// The draw: the cursor's item highlighted, the texts always shown.
void F_80090174(void) { ENTRY(80090174);
    frame_begin(sk_self, true);
    draw_layout(sk_self, layout_at(PROMPT_LAYOUT), (uint32_t)(int32_t)(int8_t)GET(PROMPT_CURSOR), NONE, 0);
    frame_end(sk_self);
}

// The answer: on the lower option the fade up and event 10, on any other event 78.
void F_800901d0(void) { ENTRY(800901d0);
    CHARGE(3);
    if (GET(PROMPT_CURSOR) == LOWER) {
        CHARGE(2);
        CALL(8008ad7c);
        post_event(sk_self, EVENT_STEP_FINISHED);
        return;
    }
    post_event(sk_self, EVENT_UPPER);
}

// The upper option.
void F_80090220(void) { ENTRY(80090220);
    PUT(PROMPT_CURSOR, UPPER);
    CHARGE(3);
}

// The lower option.
void F_80090230(void) { ENTRY(80090230);
    PUT(PROMPT_CURSOR, LOWER);
    CHARGE(3);
}

// The input: player 1's confirm and the move toward the other option.
void F_80090240(void) { ENTRY(80090240);
    uint32_t mask = GET(PROMPT_CURSOR) == LOWER ? MASK_ON_LOWER : MASK_ON_UPPER;
    CHARGE(4);
    translate(sk_self, 0, mask);
}

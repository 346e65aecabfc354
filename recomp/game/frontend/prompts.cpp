// Two small screens: the start prompt (a backdrop, layout 1, one sound at its first draw,
// player 1's start to go on) and the two-choice prompt for both pads (layout 3: four lines
// and two options below them, events 42 and 43 for the answers).
#include "recomp/game/frontend/frontend_shared.h"

using namespace frontend;

namespace {

constexpr uint32_t START_LAYOUT = 1, CHOICE_LAYOUT = 3;
constexpr uint32_t START_TRANSITION_CLOCK = 1;
constexpr uint32_t START_SOUND = 55;
constexpr uint32_t START_MASK = 0x40; // start only
constexpr uint32_t CAPTION_X = 50, CAPTION_Y = 30;
constexpr item_style START_CAPTION = {0, SLIDE_NONE, 0, 1, 255, 255, 255};
constexpr uint32_t START_HIGHLIGHTED_OPTION = 0;

constexpr uint32_t UPPER = 4, LOWER = 5;
constexpr uint32_t CHOICE_X = 320;
constexpr uint32_t CHOICE_ROWS = 6;
constexpr uint32_t CHOICE_Y[CHOICE_ROWS] = {155, 181, 207, 233, 259, 286};
constexpr item_style CHOICE_LINE = {0, SLIDE_NONE, 1, 0, 255, 255, 255};
constexpr item_style CHOICE_OPTION = {1, SLIDE_NONE, 1, 1, 255, 255, 255};
constexpr uint32_t UPPER_LINE = 93, LOWER_LINE = 90;
constexpr uint32_t MASK_TOWARD_LOWER = 0x52, MASK_TOWARD_UPPER = 0x51;
constexpr uint32_t EVENT_UPPER = 42, EVENT_LOWER = 43;
constexpr uint32_t FADE_DOWN = 2;

inline void layout_call(uint32_t sk_self, void (**routine)(void), uint32_t layout) {
    R[4] = layout;
    R[31] = sk_self;
    CHARGE(2);
    (*routine)();
}

} // namespace

// The start prompt's set-up: a backdrop variant, the fade up, layout 1 laid out with its
// caption, the sound still to come.
void F_8008af68(void) { ENTRY(8008af68);
    R[4] = START_PROMPT_BACKDROP;
    CHARGE(2);
    CALL(8008aef0);
    CHARGE(2);
    CALL(8008ad7c);
    layout_call(sk_self, &psx_fn_8008318c, layout_at(START_LAYOUT));
    write_item(sk_self, layout_at(START_LAYOUT), 0, PLACEHOLDER_TEXT, CAPTION_X, CAPTION_Y, START_CAPTION);
    PUT(START_PROMPT_SOUND_FLAG, 0);
    CHARGE(3);
}

// Its update: layout 1's texts re-placed.
void F_8008aff8(void) { ENTRY(8008aff8);
    layout_call(sk_self, &psx_fn_80083278, layout_at(START_LAYOUT));
}

// Its draw: the frame begun, the fade stepped, sound 55 on the first draw since the set-up,
// layout 1 with option 0 highlighted (its texts hidden while the screen fades out).
void F_8008b020(void) { ENTRY(8008b020);
    CHARGE(2);
    CALL(800838fc);
    CHARGE(2);
    CALL(8008adc0);
    CHARGE(3);
    if (GET(START_PROMPT_SOUND_FLAG) == 0) {
        PUT(START_PROMPT_SOUND_FLAG, 1);
        front_end_sound(sk_self, START_SOUND);
    }
    draw_layout(sk_self, layout_at(START_LAYOUT), 0xFFFFFFFFu, START_HIGHLIGHTED_OPTION, GET(FADE_LEAVING));
    CHARGE(2);
    CALL(800839f8);
}

// Its input: player 1's start only (event 1).
void F_8008b0b4(void) { ENTRY(8008b0b4);
    R[4] = START_MASK;
    CHARGE(2);
    CALL(80086cd8);
}

// Its transition: one frame of layout 1's timed slide.
void F_8008b0d4(void) { ENTRY(8008b0d4);
    R[4] = layout_at(START_LAYOUT);
    R[5] = START_TRANSITION_CLOCK;
    CHARGE(3);
    CALL(80082e48);
}

// Its fade-out: the fade down to black started, the screen leaving.
void F_8008b0fc(void) { ENTRY(8008b0fc);
    PUT(FADE_MODE, FADE_DOWN);
    PUT(FADE_LEAVING, 1);
    CHARGE(5);
}

// The two-choice prompt's set-up: the upper option chosen, the four lines and the two
// options written, layout 3 laid out.
void F_8008b6a4(void) { ENTRY(8008b6a4);
    PUT(CHOICE_CURSOR, UPPER);
    CHARGE(2);
    const uint32_t texts[CHOICE_ROWS] = {PROMPT_LINE_1, PROMPT_LINE_2, PROMPT_LINE_3, PROMPT_LINE_4,
                                          text_line(UPPER_LINE), text_line(LOWER_LINE)};
    for (uint32_t row = 0; row < CHOICE_ROWS; row++) {
        write_item(sk_self, layout_at(CHOICE_LAYOUT), row, texts[row], CHOICE_X, CHOICE_Y[row],
                   row < UPPER ? CHOICE_LINE : CHOICE_OPTION);
        BACKEDGE(3);
    }
    layout_call(sk_self, &psx_fn_8008318c, layout_at(CHOICE_LAYOUT));
}

// Its update: layout 3's texts re-placed with their arrival positions.
void F_8008b868(void) { ENTRY(8008b868);
    layout_call(sk_self, &psx_fn_800831ec, layout_at(CHOICE_LAYOUT));
}

// Its draw: layout 3 with the chosen option highlighted, texts always shown.
void F_8008b890(void) { ENTRY(8008b890);
    CHARGE(2);
    CALL(800838fc);
    draw_layout(sk_self, layout_at(CHOICE_LAYOUT), (uint32_t)(int32_t)(int8_t)GET(CHOICE_CURSOR), 0xFFFFFFFFu, 0);
    CHARGE(2);
    CALL(800839f8);
}

// Its input: either pad (player 1 first), confirm, start and the move toward the other option.
void F_8008b8e4(void) { ENTRY(8008b8e4);
    uint32_t mask = GET(CHOICE_CURSOR) == UPPER ? MASK_TOWARD_LOWER : MASK_TOWARD_UPPER;
    R[4] = mask;
    R[5] = mask;
    CHARGE(5);
    CALL(80087438);
}

// The upper option chosen.
void F_8008b918(void) { ENTRY(8008b918);
    PUT(CHOICE_CURSOR, UPPER);
    CHARGE(3);
}

// The lower option chosen.
void F_8008b928(void) { ENTRY(8008b928);
    PUT(CHOICE_CURSOR, LOWER);
    CHARGE(3);
}

// The answer: event 42 for the upper option, 43 for any other.
void F_8008b938(void) { ENTRY(8008b938);
    uint32_t cursor = GET(CHOICE_CURSOR);
    CHARGE(3);
    post_event(sk_self, cursor == UPPER ? EVENT_UPPER : EVENT_LOWER);
}

// Does nothing: for a state that needs a callback with no effect.
void F_8008b980(void) { ENTRY(8008b980);
    CHARGE(2);
}

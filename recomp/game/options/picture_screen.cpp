// The two-page picture screen: each page a backdrop picture set of its own (one of three
// variants drawn at the screen's entry, the same for both pages) with a scrolling table of
// labelled entries over it; down turns to page 1, up back to page 0.
#include "recomp/game/options/options_shared.h"

using namespace options;

namespace {

constexpr uint32_t BACKDROP_VARIANTS = 3;
constexpr uint32_t MASK_PAGE_0 = MASK_DOWN | MASK_BACK | MASK_START;
constexpr uint32_t MASK_PAGE_1 = MASK_UP | MASK_BACK | MASK_START;

// The steps that format a backdrop name: home slots, then the formatting work area. The
// console's buffer held 16 bytes, so a name keeps at most 15 characters.
constexpr uint32_t NAME_FRAME = 16 + frontend::FORMAT_WORK;
constexpr uint32_t NAME_WORK = 16;
constexpr uint32_t BACKDROP_NAME_MAX = 15;

inline uint32_t picture_layout(void) { return layout_at(SCREEN_PICTURES); }

// Formats the backdrop name of `format` with the screen's variant and loads that picture set.
void load_backdrop(uint32_t sk_self, uint32_t format) {
    uint32_t sp = frame_open(NAME_FRAME);
    uint32_t name = frontend::format_text(sk_self, sp + NAME_WORK, BACKDROP_NAME_MAX, format, 1,
                                          frontend::number_argument(GET(BACKDROP_VARIANT)));
    R[4] = name;
    CHARGE(3);
    CALL(800836c0);
    frame_close(sp, NAME_FRAME);
}

} // namespace

// Enter: a variant 1..3, page 0's backdrop, the fade up, the layout on page 0, both item
// tables at their start and the captions' scroll.
void F_8009365c(void) { ENTRY(8009365c);
    PUT(BACKDROP_VARIANT, system_service(sk_self, frontend::SERVICE_RANDOM, BACKDROP_VARIANTS) + 1);
    load_backdrop(sk_self, PICTURE_BACKDROP_FORMAT_0);
    CHARGE(2);
    CALL(8008ad7c);
    R[4] = picture_layout();
    CHARGE(3);
    CALL(8008318c);
    PUT(PICTURE_PAGE, 0);
    R[4] = MENU_ITEM_TABLE_A;
    CHARGE(4);
    CALL(80080fe8);
    R[4] = MENU_ITEM_TABLE_B;
    CHARGE(3);
    CALL(80080fe8);
    R[4] = caption_record(CAPTIONS_PICTURES);
    CHARGE(3);
    CALL(80086638);
}

// Input: player 1's down on page 0, up on page 1, back and start on both.
void F_800936e8(void) { ENTRY(800936e8);
    CHARGE(3);
    translate(sk_self, 0, GET(PICTURE_PAGE) == 0 ? MASK_PAGE_0 : MASK_PAGE_1);
}

// One frame of the layout's timed transition.
void F_80093718(void) { ENTRY(80093718);
    R[4] = picture_layout();
    R[5] = SCREEN_PICTURES;
    CHARGE(4);
    CALL(80082e48);
}

// Draw: the frame, the fade, the layout with the page's record highlighted; then, unless the
// texts are hidden, the page's item table (its entries lit while either player holds
// confirm; both pads are asked in any case) and the captions.
void F_80093740(void) { ENTRY(80093740);
    CHARGE(2);
    CALL(800838fc);
    CHARGE(2);
    CALL(8008adc0);
    uint32_t page = GET(PICTURE_PAGE);
    CHARGE(3);
    draw_layout(sk_self, picture_layout(), NONE, (uint32_t)(int32_t)(int8_t)page, GET(FADE_LEAVING));
    R[4] = 0;
    R[5] = BUTTON_CONFIRM;
    CHARGE(4);
    CALL(80086a2c);
    uint32_t held = (R[2] & 0xFF) != 0;
    CHARGE(3);
    if (!held) {
        R[4] = 1;
        R[5] = BUTTON_CONFIRM;
        CHARGE(4);
        CALL(80086a2c);
        held = (R[2] & 0xFF) != 0;
    }
    CHARGE(3);
    if (GET(FADE_LEAVING) == 0) {
        page = GET(PICTURE_PAGE);
        CHARGE(4);
        if (page <= 1) {
            R[4] = page == 0 ? MENU_ITEM_TABLE_A : MENU_ITEM_TABLE_B;
            R[5] = held;
            CHARGE(4);
            CALL(80080ffc);
        }
        R[4] = caption_record(CAPTIONS_PICTURES);
        CHARGE(3);
        CALL(800867cc);
    }
    CHARGE(2);
    CALL(800839f8);
}

// Page 1 back to page 0 with its backdrop; on page 0 nothing.
void F_80093828(void) { ENTRY(80093828);
    CHARGE(3);
    if (GET(PICTURE_PAGE) != 1) return;
    PUT(PICTURE_PAGE, 0);
    load_backdrop(sk_self, PICTURE_BACKDROP_FORMAT_0);
}

// Page 0 on to page 1 with its backdrop; on page 1 nothing.
void F_8009386c(void) { ENTRY(8009386c);
    CHARGE(3);
    if (GET(PICTURE_PAGE) != 0) return;
    PUT(PICTURE_PAGE, 1);
    load_backdrop(sk_self, PICTURE_BACKDROP_FORMAT_1);
}

// Leave: the layout slides out and the fade down starts.
void F_800938b0(void) { ENTRY(800938b0);
    R[4] = picture_layout();
    CHARGE(3);
    CALL(800831bc);
    CHARGE(2);
    CALL(8008ad90);
}

// A callback that does nothing.
void F_800938e0(void) { ENTRY(800938e0);
    CHARGE(2);
}

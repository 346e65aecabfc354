// The control clash warning: four lines naming the two control actions that share a button,
// closed by either player's confirm or start.
#include "recomp/game/cup/cup_shared.h"

using namespace cup;

namespace {

constexpr uint32_t CLASH_LAYOUT = 13;
constexpr uint32_t LINE_X = 320;
constexpr uint32_t LINE_Y[4] = {165, 195, 225, 255};
constexpr uint32_t FORMAT_ROOM = 8; // the first three formats lie 8 bytes apart
constexpr item_style LINE_STYLE = {0, 0, 1, 1, 255, 255, 255};

} // namespace

// The four lines, then layout 13 laid out. The action names come from the controller
// screen's names (the front-end text file's lines).
void F_800951a0(void) { ENTRY(800951a0);
    uint32_t sp = frame_open(WORK_FRAME), work = sp + WORK_AT, layout = layout_at(CLASH_LAYOUT);
    CHARGE(3);
    write_item(sk_self, layout, 0, format0(sk_self, work, BUFFER_32_KEEP, CLASH_FORMATS), LINE_X, LINE_Y[0],
               LINE_STYLE);
    write_item(sk_self, layout, 1,
               format1(sk_self, work, BUFFER_32_KEEP, CLASH_FORMATS + FORMAT_ROOM, text_argument(CLASH_LABEL_FIRST)),
               LINE_X, LINE_Y[1], LINE_STYLE);
    write_item(sk_self, layout, 2,
               format1(sk_self, work, BUFFER_32_KEEP, CLASH_FORMATS + 2 * FORMAT_ROOM, text_argument(CLASH_LABEL_SECOND)),
               LINE_X, LINE_Y[2], LINE_STYLE);
    write_item(sk_self, layout, 3, format0(sk_self, work, BUFFER_32_KEEP, CLASH_LAST_FORMAT), LINE_X, LINE_Y[3],
               LINE_STYLE);
    call1(sk_self, &psx_fn_8008318c, layout_at(CLASH_LAYOUT));
    frame_close(sp, WORK_FRAME);
    CHARGE(2);
}

// Layout 13's texts re-placed.
void F_80095318(void) { ENTRY(80095318);
    call1(sk_self, &psx_fn_800831ec, layout_at(CLASH_LAYOUT));
}

// The draw: texts always shown.
void F_80095340(void) { ENTRY(80095340);
    frame_begin(sk_self, true);
    draw_layout(sk_self, layout_at(CLASH_LAYOUT), NONE, NONE, 0);
    frame_end(sk_self);
}

// The input: player 1's confirm and start, then player 2's when two play.
void F_8009539c(void) { ENTRY(8009539c);
    translate(sk_self, 0, MASK_CONFIRM_START);
    CHARGE(3);
    if (GET(PLAYER_COUNT) == 2) translate(sk_self, 1, MASK_CONFIRM_START);
}

// The fade up from black.
void F_800953d4(void) { ENTRY(800953d4);
    CHARGE(2);
    CALL(8008ad7c);
}

// The controller screen's clash check: no two of a player's control actions may be driven by
// one pad button, except the pairs the executable's share table allows. A clash leaves the
// two actions' labels for the message that names them.
#include "recomp/game/options/options_shared.h"

using namespace options;

namespace {

constexpr uint32_t ACTIONS = 13;
constexpr uint32_t EVENT_CLASH = 105, EVENT_NO_CLASH = 106;

// The check's frame: home slots, then two 32-byte work buffers for the button names.
constexpr uint32_t CHECK_FRAME = 80;
constexpr uint32_t NAME_A = 16, NAME_B = 48;

// Whether player p's map drives actions i and j by one button that the share table does not
// allow them to share. The names are compared, each cut to its buffer's 31 characters.
bool clashes(uint32_t sk_self, uint32_t sp, uint32_t p, uint32_t i, uint32_t j) {
    copy_cut(sk_self, sp + NAME_A, input_service(sk_self, INPUT_BUTTON_NAME, p, i), TEXT_BUFFER_MAX);
    copy_cut(sk_self, sp + NAME_B, input_service(sk_self, INPUT_BUTTON_NAME, p, j), TEXT_BUFFER_MAX);
    CHARGE(4);
    return strings_equal(sk_self, sp + NAME_A, sp + NAME_B) && (int32_t)GET(ACTION_SHARE_TABLE, i) != (int32_t)j;
}

} // namespace

// v0 = 1 when two actions of player 1 (or, with two players, of player 2) share a button
// they may not share: the first such pair (i before j, player 1 before player 2 for a pair)
// leaves its labels in the two clash buffers. v0 = 0 otherwise, the buffers as they were.
void F_8009495c(void) { ENTRY(8009495c);
    uint32_t sp = frame_open(CHECK_FRAME);
    for (uint32_t i = 0; i + 1 < ACTIONS; i++) {
        for (uint32_t j = i + 1; j < ACTIONS; j++) {
            bool clash = clashes(sk_self, sp, 0, i, j);
            CHARGE(3);
            if (!clash && two_players()) clash = clashes(sk_self, sp, 1, i, j);
            if (clash) {
                copy_cut(sk_self, CLASH_LABEL_FIRST, GET(CONTROL_ACTION_NAMES, i), TEXT_BUFFER_MAX);
                copy_cut(sk_self, CLASH_LABEL_SECOND, GET(CONTROL_ACTION_NAMES, j), TEXT_BUFFER_MAX);
                frame_close(sp, CHECK_FRAME);
                RETURN(1, 4);
            }
            BACKEDGE(3);
        }
        BACKEDGE(2);
    }
    frame_close(sp, CHECK_FRAME);
    RETURN(0, 3);
}

// The clash check's callback: on a clash the warning sound, the fade to half and event 105;
// else 106.
void F_80094b2c(void) { ENTRY(80094b2c);
    CHARGE(2);
    CALL(8009495c);
    CHARGE(3);
    if ((R[2] & 0xFF) == 0) {
        post_event(sk_self, EVENT_NO_CLASH);
        return;
    }
    front_end_sound(sk_self, SOUND_WARNING);
    CHARGE(2);
    CALL(8008ada8);
    post_event(sk_self, EVENT_CLASH);
}

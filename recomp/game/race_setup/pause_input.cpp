// The pause menu's input: only the pad that asked for the pause drives it. Its new presses
// of up, down, confirm, back, right and left become the menu's events with a click each
// when the current state lists them; start counts once it has been released; left and right
// held alone repeat; a check posts whether every player's controller is there. The input
// step also pauses the CD music on every call.
#include "recomp/game/race_setup/race_setup_shared.h"

using namespace race_setup;

namespace {

constexpr uint32_t BUTTON_UP = 14, BUTTON_DOWN = 15, BUTTON_LEFT = 16, BUTTON_RIGHT = 17;
constexpr uint32_t BUTTON_CONFIRM = 18, BUTTON_BACK = 19, BUTTON_START = 26;
constexpr uint32_t FIRST_LATCHED = 14, LATCHES_PER_PAD = 14;
constexpr uint32_t EVENT_START = 6, EVENT_PADS_PRESENT = 7, EVENT_PAD_MISSING = 8;
constexpr uint32_t EVENT_REPEAT_RIGHT = 10, EVENT_REPEAT_LEFT = 11;
constexpr uint32_t FIRST_PAD_PAUSED = 1;
constexpr uint32_t LEFT_HELD = 0x01, LEFT_CHANGED = 0x02, RIGHT_HELD = 0x08, RIGHT_CHANGED = 0x10;
constexpr uint32_t LEFT_RIGHT = LEFT_HELD | RIGHT_HELD;
constexpr int32_t REPEAT_FIRST = -8, REPEAT_AFTER = 2;

// The presses the input step turns into events, in the order it tests them.
struct press {
    uint32_t button, event, sound;
};
constexpr press PRESSES[6] = {
    {BUTTON_UP, 4, 0x20},   {BUTTON_DOWN, 5, 0x1F},  {BUTTON_CONFIRM, 3, 0x21},
    {BUTTON_BACK, 9, 0x22}, {BUTTON_RIGHT, 1, 0x31}, {BUTTON_LEFT, 2, 0x30},
};

// The pad of the pausing player: pad 0 for the first pad, pad 1 for any other value.
inline uint32_t pausing_pad(void) {
    CHARGE(3);
    return GET(PAUSING_PLAYER) == FIRST_PAD_PAUSED ? 0 : 1;
}

inline uint32_t held(uint32_t sk_self, uint32_t pad, uint32_t button) {
    return input_service(sk_self, INPUT_HELD, pad, button) & 0xFF;
}

// One side's auto-repeat: the event at the press, then after 12 frames and every 4.
void repeat(uint32_t sk_self, uint32_t changed, uint32_t counter, uint32_t event) {
    CHARGE(2);
    if (changed) {
        post_pause_event(sk_self, event);
        PUT(PAUSE_REPEAT_COUNTERS, counter, (uint32_t)REPEAT_FIRST);
        CHARGE(2);
        return;
    }
    int32_t before = (int32_t)GET(PAUSE_REPEAT_COUNTERS, counter);
    PUT(PAUSE_REPEAT_COUNTERS, counter, (uint32_t)(before + 1));
    CHARGE(4);
    if (before > REPEAT_AFTER) {
        post_pause_event(sk_self, event);
        PUT(PAUSE_REPEAT_COUNTERS, counter, 0);
        CHARGE(2);
    }
}

} // namespace

// v0 = 1 when the pause menu's current state lists a transition on event a0, else 0.
void F_8009e270(void) { ENTRY(8009e270);
    int32_t event = (int16_t)(R[4] & 0xFFFF);
    uint32_t state = GET(MACHINE_CURRENT, PAUSE_STATE_MACHINE);
    int32_t count = (int8_t)GET(STATE_TRANSITION_COUNT, state);
    uint32_t list = GET(STATE_TRANSITIONS, state);
    CHARGE(6);
    for (int32_t i = 0; i < count; i++) {
        CHARGE(4);
        if ((int32_t)(int16_t)GET(TRANSITION_EVENT, list + TRANSITION_SIZE * (uint32_t)i) == event) RETURN(1, 2);
        EVENT_CHECK();
    }
    RETURN(0, 2);
}

// v0 = 1 on a new press of button a1 on pad a0 (the latch set until it is released), else 0;
// for start (26) its held state, no latch.
void F_8009e2c8(void) { ENTRY(8009e2c8);
    uint32_t pad = R[4] & 0xFF, button = R[5] & 0xFF;
    CHARGE(4);
    if (button == BUTTON_START) RETURN(held(sk_self, pad, BUTTON_START), 2);
    uint32_t now_held = held(sk_self, pad, button), latch = pad * LATCHES_PER_PAD + button - FIRST_LATCHED;
    CHARGE(5);
    if (now_held == 0) {
        PUT(PAUSE_LATCH_TABLE, latch, 0);
        RETURN(0, 3);
    }
    CHARGE(2);
    if (GET(PAUSE_LATCH_TABLE, latch) != 0) RETURN(0, 2);
    PUT(PAUSE_LATCH_TABLE, latch, 1);
    RETURN(1, 3);
}

// The input step: the CD music paused, the pausing pad read, its new presses posted with
// their clicks where the state lists them, and start once it has been released with every
// player's controller there.
void F_8009e39c(void) { ENTRY(8009e39c);
    CHARGE(2);
    CALL(800693fc);
    uint32_t settings = R[2];
    CHARGE(2);
    CALL(80014a58);
    uint32_t pad = pausing_pad();
    input_service(sk_self, INPUT_FRAME, pad);
    for (const press& p : PRESSES) {
        R[4] = pad;
        R[5] = p.button;
        CHARGE(4);
        CALL(8009e2c8);
        CHARGE(2);
        if (R[2] != 0) {
            R[4] = p.event;
            CHARGE(2);
            CALL(8009e270);
            CHARGE(2);
            if (R[2] != 0) {
                system_service(sk_self, SERVICE_EFFECT_VOLUME, GET(SAVE_EFFECT_VOLUME, settings));
                audio_service(sk_self, AUDIO_MENU_SOUND, p.sound, 1, SOUND_FULL, SOUND_FULL);
                post_pause_event(sk_self, p.event);
            }
        }
        EVENT_CHECK();
    }
    R[4] = pad;
    R[5] = BUTTON_START;
    CHARGE(3);
    CALL(8009e2c8);
    uint32_t start = R[2];
    CHARGE(3);
    if (start == 0) {
        if (GET(PAUSE_START_RELEASED, pad) == 0) PUT(PAUSE_START_RELEASED, pad, 1);
        CHARGE(3);
        return;
    }
    CHARGE(2);
    if (GET(PAUSE_START_RELEASED, pad) == 1 && (input_service(sk_self, INPUT_PADS_PRESENT, 0) & 0xFF) != 0)
        post_pause_event(sk_self, EVENT_START);
}

// v0 = the left and right bits of the pausing pad (held, and changed since the last look),
// also kept for the next look.
void F_8009ea28(void) { ENTRY(8009ea28);
    uint32_t pad = pausing_pad();
    uint32_t left = held(sk_self, pad, BUTTON_LEFT), right = held(sk_self, pad, BUTTON_RIGHT);
    uint32_t n = (left ? LEFT_HELD : 0) | (right ? RIGHT_HELD : 0), was = GET(PAUSE_LR_STATE);
    if ((n ^ was) & LEFT_HELD) n |= LEFT_CHANGED;
    if ((n ^ was) & RIGHT_HELD) n |= RIGHT_CHANGED;
    PUT(PAUSE_LR_STATE, n);
    RETURN(n, 12);
}

// The menu's start count restarted for both pads: start counts again once released.
void F_8009ecf4(void) { ENTRY(8009ecf4);
    PUT(PAUSE_START_RELEASED, 1, 0);
    PUT(PAUSE_START_RELEASED, 0, 0);
    CHARGE(4);
}

// Posts 7 when every player's controller is there, else 8.
void F_8009ed54(void) { ENTRY(8009ed54);
    uint32_t present = input_service(sk_self, INPUT_PADS_PRESENT, 0) & 0xFF;
    post_pause_event(sk_self, present != 0 ? EVENT_PADS_PRESENT : EVENT_PAD_MISSING);
}

// Left or right held alone posts 11 or 10 at the press, again after 12 frames, then every 4.
void F_8009f0e8(void) { ENTRY(8009f0e8);
    CHARGE(2);
    CALL(8009ea28);
    uint32_t f = R[2];
    CHARGE(3);
    if ((f & LEFT_RIGHT) == LEFT_HELD) repeat(sk_self, f & LEFT_CHANGED, 0, EVENT_REPEAT_LEFT);
    else if ((f & LEFT_RIGHT) == RIGHT_HELD) repeat(sk_self, f & RIGHT_CHANGED, 1, EVENT_REPEAT_RIGHT);
}

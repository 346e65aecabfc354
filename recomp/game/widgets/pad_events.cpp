// Pad presses turned into menu events: the newly-pressed latch per player and logical button,
// the two per-player translators (enable mask, click sounds, events posted to the game's
// state machine) and their combination, the code-button histories, the held query, the
// idle and one-second timers, the step-finished event and the wait until every menu button
// is released.
#include "recomp/game/widgets/widgets.h"

using namespace widgets;

namespace {

constexpr uint32_t FIRST_MENU_BUTTON = 14, LAST_MENU_BUTTON = 26;
constexpr uint32_t LATCHES_PER_PLAYER = 14;
constexpr uint32_t HISTORY_LENGTH = 8;
constexpr uint32_t CODE_FIRST = 20, CODE_LAST = 25;
constexpr uint32_t CODE_THREE = 22, CODE_FOUR = 23;
constexpr uint32_t IDLE_LIMIT = 29999;     // ms: event 37 once more time has passed
constexpr uint32_t SECOND = 1000;
constexpr uint32_t EVENT_STEP_FINISHED = 10, EVENT_SECOND = 5, EVENT_IDLE = 37;

// One enabled-kind button of the translators, in the order they test them.
struct menu_button {
    uint32_t button, bit, event[2], sound;
};
constexpr menu_button MENU_BUTTONS[7] = {
    {14, 0x01, {24, 27}, 46}, // up
    {15, 0x02, {25, 28}, 47}, // down
    {18, 0x10, {26, 29}, 50}, // confirm
    {19, 0x20, {74, 0}, 51},  // back: player 2 posts 0
    {17, 0x08, {47, 49}, 49}, // right
    {16, 0x04, {46, 48}, 48}, // left
    {26, 0x40, {1, 2}, 50},   // start
};
// The events of code buttons 22 and 23 ("3" and "4") per player.
constexpr uint32_t CODE_THREE_EVENT[2] = {3, 4}, CODE_FOUR_EVENT[2] = {99, 100};

inline uint32_t history_of(uint32_t player) {
    return (player & 0xFF) != 0 ? BUTTON_CODE_HISTORY_2.addr : BUTTON_CODE_HISTORY_1.addr;
}

uint32_t newly_pressed(uint32_t sk_self, uint32_t player, uint32_t button) {
    R[4] = player;
    R[5] = button;
    CHARGE(3);
    CALL(80086b18);
    return R[2] & 0xFF;
}

// The translator of `player`: every enabled press that is new plays its click and posts its
// event; code buttons append to the history whatever the mask. v0 = 1 when anything was
// handled.
void translate(uint32_t sk_self, uint32_t player, uint32_t mask) {
    uint32_t handled = 0;
    input_service(sk_self, INPUT_FRAME_INPUT, player);
    for (const menu_button& b : MENU_BUTTONS) {
        uint32_t pressed = newly_pressed(sk_self, player, b.button);
        CHARGE(3);
        if (pressed && (mask & b.bit)) {
            handled = 1;
            CHARGE(2);
            CALL(80086c80);
            front_end_sound(sk_self, b.sound);
            post_event(sk_self, b.event[player]);
        }
        BACKEDGE(2);
    }
    for (uint32_t button = CODE_FIRST; button <= CODE_LAST; button++) {
        uint32_t pressed = newly_pressed(sk_self, player, button);
        CHARGE(3);
        if (pressed) {
            handled = 1;
            R[4] = player;
            R[5] = '1' + (button - CODE_FIRST);
            CHARGE(4);
            CALL(80086ad0);
            if (button == CODE_THREE) post_event(sk_self, CODE_THREE_EVENT[player]);
            if (button == CODE_FOUR) post_event(sk_self, CODE_FOUR_EVENT[player]);
        }
        BACKEDGE(2);
    }
    R[2] = handled;
    CHARGE(2);
}

void fill_history(uint32_t history) {
    for (uint32_t i = 0; i < HISTORY_LENGTH; i++) {
        SB(history + i, ' ');
        BACKEDGE(3);
    }
    CHARGE(2);
}

} // namespace

// Posts event 10 (step finished); v0 = 0.
void F_80086a04(void) { ENTRY(80086a04);
    post_event(sk_self, EVENT_STEP_FINISHED);
    RETURN(0, 2);
}

// v0 = the low byte of input service +48's answer for player a0, logical button a1: non-zero
// while it is held. No latch is touched.
void F_80086a2c(void) { ENTRY(80086a2c);
    RETURN(input_service(sk_self, INPUT_BUTTON_HELD, R[4] & 0xFF, R[5] & 0xFF) & 0xFF, 3);
}

// v0 = player 1's code history.
void F_80086a58(void) { ENTRY(80086a58);
    RETURN(BUTTON_CODE_HISTORY_1, 2);
}

// v0 = player 2's code history.
void F_80086a64(void) { ENTRY(80086a64);
    RETURN(BUTTON_CODE_HISTORY_2, 2);
}

// Clears player 1's history to eight spaces.
void F_80086a70(void) { ENTRY(80086a70);
    fill_history(BUTTON_CODE_HISTORY_1);
}

// Clears player 2's history to eight spaces.
void F_80086aa0(void) { ENTRY(80086aa0);
    fill_history(BUTTON_CODE_HISTORY_2);
}

// Appends the character a1 to the history of player a0 (non-zero low byte: player 2): the
// others move down one place, the oldest goes.
void F_80086ad0(void) { ENTRY(80086ad0);
    uint32_t history = history_of(R[4]);
    for (uint32_t i = 0; i + 1 < HISTORY_LENGTH; i++) {
        SB(history + i, LBU(history + i + 1));
        BACKEDGE(4);
    }
    SB(history + HISTORY_LENGTH - 1, R[5]);
    SB(history + HISTORY_LENGTH, 0);
    CHARGE(4);
}

// v0 = 1 only on the first call that finds logical button a1 of player a0 held since it was
// last seen released.
void F_80086b18(void) { ENTRY(80086b18);
    uint32_t player = R[4] & 0xFF, button = R[5] & 0xFF;
    uint32_t latch = PAD_LATCH_TABLE + LATCHES_PER_PLAYER * player + (button - FIRST_MENU_BUTTON);
    uint32_t held = input_service(sk_self, INPUT_BUTTON_HELD, player, button) & 0xFF;
    CHARGE(4);
    if (held == 0) {
        SB(latch, 0);
        RETURN(0, 3);
    }
    if (LBU(latch) == 1) RETURN(0, 3);
    SB(latch, 1);
    RETURN(1, 4);
}

// The one-second tick (a state's update): event 5 once a second has passed since the tick
// word, which then takes a fresh reading of the clock.
void F_80086bc0(void) { ENTRY(80086bc0);
    uint32_t now = frame_clock(sk_self);
    CHARGE(4);
    if (now - GET(SECOND_TICK_CLOCK) < SECOND) return;
    PUT(SECOND_TICK_CLOCK, frame_clock(sk_self));
    post_event(sk_self, EVENT_SECOND);
    CHARGE(2);
}

// The idle check (a state's update): event 37 while no handled press has come for 30 s.
void F_80086c34(void) { ENTRY(80086c34);
    uint32_t now = frame_clock(sk_self);
    CHARGE(4);
    if (now - GET(LAST_PRESS_CLOCK) <= IDLE_LIMIT) return;
    post_event(sk_self, EVENT_IDLE);
    CHARGE(2);
}

// Stamps the clock into the last-press word.
void F_80086c80(void) { ENTRY(80086c80);
    PUT(LAST_PRESS_CLOCK, frame_clock(sk_self));
    CHARGE(3);
}

// The one-second tick's start (a state's enter): the clock into the tick word.
void F_80086cac(void) { ENTRY(80086cac);
    PUT(SECOND_TICK_CLOCK, frame_clock(sk_self));
    CHARGE(3);
}

// Player 1's translator under the enable mask a0; v0 = 1 when it handled a press.
void F_80086cd8(void) { ENTRY(80086cd8);
    translate(sk_self, 0, R[4] & 0xFFFF);
}

// Player 2's translator under the enable mask a0; v0 = 1 when it handled a press.
void F_80087088(void) { ENTRY(80087088);
    translate(sk_self, 1, R[4] & 0xFFFF);
}

// Both translators: player 1's under a0, then, only when it handled nothing, player 2's
// under a1; v0 = 1 when either handled a press.
void F_80087438(void) { ENTRY(80087438);
    uint32_t second = R[5] & 0xFFFF;
    R[4] &= 0xFFFF;
    CHARGE(4);
    CALL(80086cd8);
    CHARGE(2);
    if ((R[2] & 0xFF) != 0) RETURN(1, 2);
    R[4] = second;
    CHARGE(2);
    CALL(80087088);
    RETURN((R[2] & 0xFF) != 0 ? 1u : 0u, 3);
}

// Waits for release (a state's update): posts event 10 once neither player holds any menu
// button 14..26.
void F_80087498(void) { ENTRY(80087498);
    input_service(sk_self, INPUT_FRAME_INPUT, 0);
    input_service(sk_self, INPUT_FRAME_INPUT, 1);
    for (uint32_t player = 0; player < 2; player++) {
        for (uint32_t button = FIRST_MENU_BUTTON; button <= LAST_MENU_BUTTON; button++) {
            CHARGE(2);
            if ((input_service(sk_self, INPUT_BUTTON_HELD, player, button) & 0xFF) != 0) return;
            BACKEDGE(2);
        }
    }
    post_event(sk_self, EVENT_STEP_FINISHED);
    CHARGE(2);
}

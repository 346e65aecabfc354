// The main menu's moves and actions: the cursor up and down (the cars and the turntable
// follow the rows they leave and enter), the previous and next value of each row with its
// click, the route steps by row and by player 2, the race action and the confirm step whose
// race events come through the game's case tables by game mode, and the load/save route.
#include "recomp/game/main_menu/main_menu_shared.h"

using namespace main_menu;

namespace {

constexpr uint32_t LOADSAVE_CHOICES = 3;
constexpr uint32_t LAST_GAME_MODE = GAME_MODES - 1;

// The race action and its five cases; the confirm step and its five race cases.
constexpr uint32_t RACE_ACTION = 0x8008D948u;
constexpr uint32_t RACE_CASES[GAME_MODES] = {0x8008D984u, 0x8008D994u, 0x8008D9A4u, 0x8008D9B4u, 0x8008D9C4u};
constexpr uint32_t CONFIRM = 0x8008D9F8u;
constexpr uint32_t CONFIRM_CASES[GAME_MODES] = {0x8008DA78u, 0x8008DA88u, 0x8008DA98u, 0x8008DAA8u, 0x8008DAB8u};
// Their frame: home slots, ra. A case finds it open and posts its race event.
constexpr uint32_t ACTION_FRAME = 24, ACTION_SAVED_RA = 20;

constexpr uint32_t EVENT_PLAYER_2_CAR = 54, EVENT_PLAYER_2_OTHER = 55;
constexpr uint32_t EVENT_CAR = 56, EVENT_TRACK = 57, EVENT_GAME_MODE = 58, EVENT_LOADSAVE_CHOICE = 59;
constexpr uint32_t EVENT_CAR_SCREEN = 67, EVENT_OPTIONS = 68;
constexpr uint32_t EVENT_LOADSAVE_ROUTE[LOADSAVE_CHOICES] = {70, 71, 72};

// The cursor moves one row in `direction` (-1 up, +1 down) through the runtime's row order;
// the cars leave the car row back to their rest places at their own size, the turntable
// leaves the track row small with its light back; entering the car row grows the cars and
// brings them forward, entering the track row grows the turntable and moves its light.
void cursor_move(uint32_t sk_self, uint32_t direction) {
    uint32_t row = GET(MAIN_MENU_ROW);
    CHARGE(3);
    if (row == ROW_CAR) {
        slot_step(sk_self, &psx_fn_8008499c, 0);
        slot_step(sk_self, &psx_fn_8008499c, 1);
        model_to(sk_self, 0, 435, 450);
        model_to(sk_self, 1, 775, 450);
    } else if (row == ROW_TRACK) {
        CHARGE(2);
        CALL(800857c8);
        light_to(sk_self, 1070, 950);
    }
    R[4] = row;
    R[5] = direction;
    CHARGE(3);
    main_menu_neighbor();
    row = R[2] & 0xFF;
    PUT(MAIN_MENU_ROW, row);
    CHARGE(3);
    if (row == ROW_CAR) {
        slot_step(sk_self, &psx_fn_80084960, 0);
        slot_step(sk_self, &psx_fn_80084960, 1);
        model_to(sk_self, 0, 445, 480);
        model_to(sk_self, 1, 685, 480);
    } else if (row == ROW_TRACK) {
        CHARGE(2);
        CALL(80085768);
        light_to(sk_self, 875, 800);
    }
    CHARGE(2);
    CALL(8008be00);
}

// A click, then a catalogue or track step of `routine` with a0.
void click_step(uint32_t sk_self, uint32_t sound, void (**routine)(void), uint32_t a0) {
    front_end_sound(sk_self, sound);
    R[4] = a0;
    R[31] = sk_self;
    CHARGE(2);
    (*routine)();
}

// The load/save choice and the game mode, each a short cycle.
void cycle_loadsave(uint32_t sk_self, int direction) {
    front_end_sound(sk_self, direction < 0 ? SOUND_PREVIOUS : SOUND_NEXT);
    uint32_t c = GET(LOADSAVE_CHOICE);
    if (direction < 0) c = c == 0 ? LOADSAVE_CHOICES - 1 : c - 1;
    else c = c + 1 > LOADSAVE_CHOICES - 1 ? 0 : c + 1;
    PUT(LOADSAVE_CHOICE, c);
    CHARGE(6);
}
void cycle_game_mode(uint32_t sk_self, int direction) {
    front_end_sound(sk_self, direction < 0 ? SOUND_PREVIOUS : SOUND_NEXT);
    uint32_t block = GET(SAVE_BLOCK_POINTER), m = GET(SAVE_GAME_MODE, block);
    if (direction < 0) m = m == 0 ? LAST_GAME_MODE : m - 1;
    else m = m + 1 > LAST_GAME_MODE ? 0 : m + 1;
    PUT(SAVE_GAME_MODE, block, m);
    CHARGE(8);
}

// The race action and the confirm step: one body with the ten race cases of both tables.
// Both ask the runtime's load/save hook first, whose non-zero answer ends the routine.
void action_body(uint32_t head, uint32_t entry) {
    const uint32_t sk_self = head;
    uint32_t sp, row, mode, target, event;
    for (uint32_t m = 0; m < GAME_MODES; m++) {
        CHARGE(4);
        if (entry == RACE_CASES[m] || entry == CONFIRM_CASES[m]) {
            event = EVENT_RACE_FIRST + m;
            goto post;
        }
    }
    CHARGE(2);
    if (main_menu_loadsave() != 0) return;
    sp = frame_open(ACTION_FRAME);
    frame_save(sp, ACTION_SAVED_RA, 31);
    CHARGE(3);
    if (head == CONFIRM) {
        row = GET(MAIN_MENU_ROW);
        CHARGE(4);
        if (row == ROW_CAR) {
            event = EVENT_CAR_SCREEN;
            goto post;
        }
        if (row == ROW_LOADSAVE) {
            PUT(ACTING_PLAYER, 0);
            event = EVENT_LOADSAVE;
            CHARGE(3);
            goto post;
        }
        if (row == ROW_OPTIONS) {
            event = EVENT_OPTIONS;
            goto post;
        }
        if (row != ROW_RACING) {
            event = EVENT_NO_ACTION;
            goto post;
        }
    }
    mode = game_mode();
    CHARGE(2);
    if (mode > LAST_GAME_MODE) {
        event = EVENT_NO_ACTION;
        goto post;
    }
    target = head == CONFIRM ? GET(CONFIRM_RACE_CASES, mode) : GET(RACE_ACTION_CASES, mode);
    CHARGE(4);
    for (uint32_t m = 0; m < GAME_MODES; m++) {
        CHARGE(4);
        if (target == RACE_CASES[m] || target == CONFIRM_CASES[m]) {
            event = EVENT_RACE_FIRST + m; // the cases of both tables are this body's entries
            goto post;
        }
    }
    psx_jump(target); // a foreign case runs in this frame and leaves through it
    return;
post:
    post_event(sk_self, event);
    sp = R[29];
    frame_restore(sp, ACTION_SAVED_RA, 31);
    frame_close(sp, ACTION_FRAME);
    CHARGE(4);
}

} // namespace

// Cursor up.
void F_8008d35c(void) { ENTRY(8008d35c); cursor_move(sk_self, (uint32_t)-1); }

// Cursor down.
void F_8008d470(void) { ENTRY(8008d470); cursor_move(sk_self, 1); }

// Player 2's route: 54 with two players on the car row, else 55.
void F_8008d590(void) { ENTRY(8008d590);
    CHARGE(6);
    post_event(sk_self, GET(PLAYER_COUNT) == 2 && GET(MAIN_MENU_ROW) == ROW_CAR ? EVENT_PLAYER_2_CAR
                                                                                 : EVENT_PLAYER_2_OTHER);
}

// Player 2's previous car (click 48).
void F_8008d5e4(void) { ENTRY(8008d5e4); click_step(sk_self, SOUND_PREVIOUS, &psx_fn_8008a448, 1); }

// Player 2's next car (click 49).
void F_8008d620(void) { ENTRY(8008d620); click_step(sk_self, SOUND_NEXT, &psx_fn_8008a3d4, 1); }

// The previous load/save choice: 0 becomes 2.
void F_8008d65c(void) { ENTRY(8008d65c); cycle_loadsave(sk_self, -1); }

// The next load/save choice: past 2 it becomes 0.
void F_8008d6a8(void) { ENTRY(8008d6a8); cycle_loadsave(sk_self, 1); }

// The left/right route by row: 56 car, 57 track, 59 load/save, 58 game mode, else 60.
void F_8008d700(void) { ENTRY(8008d700);
    uint32_t row = GET(MAIN_MENU_ROW), event = EVENT_NO_ACTION;
    CHARGE(3);
    switch (row) {
    case ROW_CAR: event = EVENT_CAR; break;
    case ROW_TRACK: event = EVENT_TRACK; break;
    case ROW_LOADSAVE: event = EVENT_LOADSAVE_CHOICE; break;
    case ROW_GAME_MODE: event = EVENT_GAME_MODE; break;
    default: break;
    }
    CHARGE(4);
    post_event(sk_self, event);
}

// Player 1's previous car (click 48).
void F_8008d7a0(void) { ENTRY(8008d7a0); click_step(sk_self, SOUND_PREVIOUS, &psx_fn_8008a448, 0); }

// Player 1's next car (click 49).
void F_8008d7dc(void) { ENTRY(8008d7dc); click_step(sk_self, SOUND_NEXT, &psx_fn_8008a3d4, 0); }

// The previous game mode: 0 becomes 4.
void F_8008d818(void) { ENTRY(8008d818); cycle_game_mode(sk_self, -1); }

// The next game mode: past 4 it becomes 0.
void F_8008d868(void) { ENTRY(8008d868); cycle_game_mode(sk_self, 1); }

// The previous track choice (click 48).
void F_8008d8d0(void) { ENTRY(8008d8d0); click_step(sk_self, SOUND_PREVIOUS, &psx_fn_8008a598, 0); }

// The next track choice (click 49).
void F_8008d90c(void) { ENTRY(8008d90c); click_step(sk_self, SOUND_NEXT, &psx_fn_8008a4c0, 0); }

// The race action: the race event of the game mode (61 + the mode) through the game's case
// table; 60 for a mode past 4. The runtime may take the action first on the load/save row.
void F_8008d948(void) { ENTRY(8008d948); action_body(RACE_ACTION, RACE_ACTION); }

// The race action's cases: events 61 to 65.
void F_8008d984(void) { ENTRY(8008d984); action_body(RACE_ACTION, RACE_CASES[0]); }
void F_8008d994(void) { ENTRY(8008d994); action_body(RACE_ACTION, RACE_CASES[1]); }
void F_8008d9a4(void) { ENTRY(8008d9a4); action_body(RACE_ACTION, RACE_CASES[2]); }
void F_8008d9b4(void) { ENTRY(8008d9b4); action_body(RACE_ACTION, RACE_CASES[3]); }
void F_8008d9c4(void) { ENTRY(8008d9c4); action_body(RACE_ACTION, RACE_CASES[4]); }

// The confirm step by row: the race event on the race row (through its own case table), 67
// the car screen, 66 the load/save screen with player 1 acting, 68 the options, else 60. The
// runtime may take it first on the load/save row.
void F_8008d9f8(void) { ENTRY(8008d9f8); action_body(CONFIRM, CONFIRM); }

// The confirm step's race cases: events 61 to 65.
void F_8008da78(void) { ENTRY(8008da78); action_body(CONFIRM, CONFIRM_CASES[0]); }
void F_8008da88(void) { ENTRY(8008da88); action_body(CONFIRM, CONFIRM_CASES[1]); }
void F_8008da98(void) { ENTRY(8008da98); action_body(CONFIRM, CONFIRM_CASES[2]); }
void F_8008daa8(void) { ENTRY(8008daa8); action_body(CONFIRM, CONFIRM_CASES[3]); }
void F_8008dab8(void) { ENTRY(8008dab8); action_body(CONFIRM, CONFIRM_CASES[4]); }

// The load/save route: choice 0 posts 70, 1 posts 71, 2 and above 72.
void F_8008db1c(void) { ENTRY(8008db1c);
    uint32_t c = GET(LOADSAVE_CHOICE);
    CHARGE(4);
    post_event(sk_self, EVENT_LOADSAVE_ROUTE[c < LOADSAVE_CHOICES ? c : LOADSAVE_CHOICES - 1]);
}

// The cup menu's input and row actions: the input step with its row-mask table (which rows
// take confirm) and the left/right hold-to-repeat, the cursor moves with their row effects,
// the load/save dispatch, the confirm step with its table of row actions, the left/right
// route, and the cup, car and load/save choice steps. In the new look the shell's hooks
// hold the load/save choice at 1.
#include "recomp/game/cup/cup_shared.h"

using namespace cup;

namespace {

constexpr uint32_t ROWS = 6, LAST_ROW = ROWS - 1, CONFIRM_ROWS = 5;
constexpr uint32_t ROW_CAR = 2, ROW_LOADSAVE = 3, ROW_CUP = 5;
constexpr uint32_t CUPS = 3, LAST_CUP = CUPS - 1, CHOICES = 3, LAST_CHOICE = CHOICES - 1;
constexpr uint32_t BASE_MASK = MASK_UP | MASK_DOWN | MASK_BACK | MASK_START; // 99
constexpr uint32_t BUTTON_LEFT = 16, BUTTON_RIGHT = 17;
constexpr uint32_t EVENT_LEFT = 46, EVENT_RIGHT = 47;
constexpr uint32_t EVENT_ROUTE_CAR = 56, EVENT_ROUTE_CHOICE = 59, EVENT_ROUTE_CUP = 79, EVENT_ROUTE_OTHER = 60;
constexpr uint32_t EVENT_CUP_ROW = 60;
constexpr uint32_t EVENT_CHOICE_0 = 70, EVENT_CHOICE_1 = 71, EVENT_CHOICE_2 = 72;
constexpr uint32_t EVENT_ACTION_0 = 76, EVENT_ACTION_1 = 75, EVENT_CAR_SCREEN = 67, EVENT_LOADSAVE = 66;
constexpr uint32_t EVENT_OPTIONS = 68;

// The input step's frame: the mask in s0 across the calls, and ra; its row cases run in it.
constexpr uint32_t INPUT_FRAME = 24;
constexpr uint32_t INPUT_SAVED_S0 = 16;
constexpr uint32_t INPUT_SAVED_RA = 20;
constexpr uint32_t INPUT_HEAD = 0x8008E534u;
// The confirm step's frame: ra; its row cases post in it and close it.
constexpr uint32_t CONFIRM_FRAME = 24;
constexpr uint32_t CONFIRM_SAVED_RA = 20;
constexpr uint32_t CONFIRM_HEAD = 0x8008F090u;

struct point {
    uint32_t x, y, depth;
};
constexpr point MODEL_HOME = {435, 450, 0}, MODEL_ON_CAR_ROW = {445, 480, 0};
constexpr point LIGHT_HOME = {1070, 950, 0}, LIGHT_ON_CUP_ROW = {875, 800, 0};

inline void place_model(uint32_t sk_self, point p) { call4(sk_self, &psx_fn_80084b54, 0, p.x, p.y, p.depth); }

// Whether car group n is open (v0's low byte of the group check).
inline bool group_open(uint32_t sk_self, uint32_t n) {
    R[4] = n;
    CHARGE(3);
    CALL(8008a33c);
    return (R[2] & 0xFF) != 0;
}

// The left or right press of the input step: the event when the repeat is due, the delay
// stepped, the press stamped and the hold noted.
inline void repeat_press(uint32_t sk_self, uint32_t event) {
    R[4] = 0;
    CHARGE(2);
    CALL(8008ba30);
    CHARGE(3);
    if ((R[2] & 0xFF) == 0) return;
    post_event(sk_self, event);
    call1(sk_self, &psx_fn_8008b9e8, 0);
    call1(sk_self, &psx_fn_8008b988, 0);
    PUT(CUP_MENU_HOLD_REPEAT, 1);
    CHARGE(2);
}

inline bool held(uint32_t sk_self, uint32_t button) {
    R[4] = 0;
    R[5] = button;
    CHARGE(4);
    CALL(80086a2c);
    return (R[2] & 0xFF) != 0;
}

// The rest of the input step in its frame, the mask in s0: the translator, then left and
// right on the rows that take them; the frame closed.
void input_tail(void) {
    constexpr uint32_t sk_self = INPUT_HEAD;
    R[4] = R[16];
    CHARGE(3);
    CALL(80086cd8);
    uint32_t cursor = GET(CUP_MENU_CURSOR);
    bool sideways = cursor == ROW_CAR || cursor == ROW_LOADSAVE;
    CHARGE(5);
    if (cursor == ROW_CUP && GET(PROFILE_CUP_RACES, profile_of(0)) == 0)
        sideways = group_open(sk_self, 1) || group_open(sk_self, 2);
    if (sideways) {
        if (held(sk_self, BUTTON_LEFT)) {
            repeat_press(sk_self, EVENT_LEFT);
        } else if (held(sk_self, BUTTON_RIGHT)) {
            repeat_press(sk_self, EVENT_RIGHT);
        } else if (GET(CUP_MENU_HOLD_REPEAT) != 0) {
            CHARGE(2);
            CALL(8008b9d0);
            PUT(CUP_MENU_HOLD_REPEAT, 0);
            CHARGE(2);
        }
    }
    uint32_t sp = R[29];
    frame_restore(sp, INPUT_SAVED_S0, 16);
    frame_restore(sp, INPUT_SAVED_RA, 31);
    frame_close(sp, INPUT_FRAME);
    CHARGE(5);
}

// A cursor move: the effects of leaving the row, the move, the effects of entering the new
// row, the arrows.
void cursor_move(uint32_t sk_self, bool up) {
    uint32_t cursor = GET(CUP_MENU_CURSOR);
    CHARGE(3);
    if (cursor == ROW_CAR) {
        call1(sk_self, &psx_fn_8008499c, 0);
        place_model(sk_self, MODEL_HOME);
    } else if (cursor == ROW_CUP) {
        CHARGE(2);
        CALL(800857c8);
        call3(sk_self, &psx_fn_80085954, LIGHT_HOME.x, LIGHT_HOME.y, LIGHT_HOME.depth);
    }
    if (up) cursor = cursor == 0 ? LAST_ROW : cursor - 1;
    else cursor = cursor <= LAST_ROW - 1 ? cursor + 1 : 0;
    PUT(CUP_MENU_CURSOR, cursor);
    CHARGE(5);
    if (cursor == ROW_CAR) {
        call1(sk_self, &psx_fn_80084960, 0);
        place_model(sk_self, MODEL_ON_CAR_ROW);
    } else if (cursor == ROW_CUP) {
        CHARGE(2);
        CALL(80085768);
        call3(sk_self, &psx_fn_80085954, LIGHT_ON_CUP_ROW.x, LIGHT_ON_CUP_ROW.y, LIGHT_ON_CUP_ROW.depth);
    }
    CHARGE(2);
    if (skc_menu_hide_loadsave_arrows() != 0) return;
    CHARGE(2);
    CALL(8008dd78);
}

// A confirm case in the confirm step's frame: the event posted, the frame closed.
void confirm_case(uint32_t event) {
    constexpr uint32_t sk_self = CONFIRM_HEAD;
    post_event(sk_self, event);
    uint32_t sp = R[29];
    frame_restore(sp, CONFIRM_SAVED_RA, 31);
    frame_close(sp, CONFIRM_FRAME);
    CHARGE(3);
}

// A cup step: nothing once the cup's first race is run; else the sound, the cup number
// stepped until its car group is open, and a new cup. Group 0 is always open, so a turn of
// the three cups finds one.
void cup_step(uint32_t sk_self, uint32_t sound, bool next) {
    CHARGE(4);
    if (GET(PROFILE_CUP_RACES, profile_of(0)) != 0) return;
    front_end_sound(sk_self, sound);
    for (uint32_t tries = 0; tries < CUPS; tries++) {
        uint32_t profile = profile_of(0), n = GET(PROFILE_CUP, profile);
        if (next) n = n <= LAST_CUP - 1 ? n + 1 : 0;
        else n = n == 0 ? LAST_CUP : n - 1;
        PUT(PROFILE_CUP, profile, n);
        CHARGE(6);
        if (group_open(sk_self, n)) break;
        BACKEDGE(2);
    }
    CHARGE(2);
    CALL(8008e088);
}

// A load/save choice step: nothing when the shell's hook holds the choice; else the sound
// and the choice stepped with wrap.
void choice_step(uint32_t sk_self, uint32_t sound, bool next) {
    CHARGE(2);
    if (skc_menu_block_cycle() != 0) return;
    front_end_sound(sk_self, sound);
    uint32_t c = GET(CUP_MENU_LOADSAVE);
    if (next) c = c + 1 > LAST_CHOICE ? 0 : c + 1;
    else c = c == 0 ? LAST_CHOICE : c - 1;
    PUT(CUP_MENU_LOADSAVE, c);
    CHARGE(6);
}

} // namespace

// The input step: nothing while player 1's car model loads; else the row's mask (the row
// table's case adds confirm or keeps it), then the rest in the cases.
void F_8008e534(void) { ENTRY(8008e534);
    CHARGE(6);
    if (GET(MODEL_LOADING, 0) != 0 && GET(MODEL_READY, 0) == 0) return;
    uint32_t sp = frame_open(INPUT_FRAME);
    frame_save(sp, INPUT_SAVED_S0, 16);
    frame_save(sp, INPUT_SAVED_RA, 31);
    R[16] = BASE_MASK;
    uint32_t cursor = GET(CUP_MENU_CURSOR);
    CHARGE(6);
    if (cursor <= LAST_ROW) {
        // The row's case continues in this frame and closes it.
        R[31] = sk_self;
        psx_jump(GET(CUP_ROW_MASKS, cursor));
        return;
    }
    input_tail();
}

// The input step's case of a row that takes confirm.
void F_8008e588(void) { ENTRY(8008e588);
    R[16] |= MASK_CONFIRM;
    CHARGE(2);
    input_tail();
}

// The input step's case of a row that does not.
void F_8008e58c(void) { ENTRY(8008e58c);
    input_tail();
}

// The load/save dispatch: the shell's hook first, then 70, 71 or 72 by the choice.
void F_8008edfc(void) { ENTRY(8008edfc);
    skc_menu_lock_loadsave();
    uint32_t c = GET(CUP_MENU_LOADSAVE);
    CHARGE(3);
    post_event(sk_self, c == 0 ? EVENT_CHOICE_0 : c == 1 ? EVENT_CHOICE_1 : EVENT_CHOICE_2);
}

// Cursor up, 5 from 0.
void F_8008eebc(void) { ENTRY(8008eebc);
    cursor_move(sk_self, true);
}

// Cursor down, 0 from 5.
void F_8008efa8(void) { ENTRY(8008efa8);
    cursor_move(sk_self, false);
}

// The confirm step: event 60 on the cup row (or any cursor above 4); else the confirm
// table's case of the row.
void F_8008f090(void) { ENTRY(8008f090);
    uint32_t cursor = GET(CUP_MENU_CURSOR);
    CHARGE(3);
    if (cursor >= CONFIRM_ROWS) {
        post_event(sk_self, EVENT_CUP_ROW);
        return;
    }
    uint32_t sp = frame_open(CONFIRM_FRAME);
    frame_save(sp, CONFIRM_SAVED_RA, 31);
    R[31] = sk_self;
    CHARGE(4);
    psx_jump(GET(CUP_ROW_CONFIRMS, cursor)); // the case closes this frame
}

// The confirm cases of rows 0 to 4.
void F_8008f0c4(void) { ENTRY(8008f0c4);
    confirm_case(EVENT_ACTION_0);
}
void F_8008f0d4(void) { ENTRY(8008f0d4);
    confirm_case(EVENT_ACTION_1);
}
void F_8008f0e4(void) { ENTRY(8008f0e4);
    confirm_case(EVENT_CAR_SCREEN);
}
// Row 3: the card and load/save screens act for player 1.
void F_8008f0f4(void) { ENTRY(8008f0f4);
    PUT(ACTING_PLAYER, 0);
    CHARGE(2);
    confirm_case(EVENT_LOADSAVE);
}
void F_8008f108(void) { ENTRY(8008f108);
    confirm_case(EVENT_OPTIONS);
}

// The left/right route by row: 56 car, 59 load/save choice, 79 cup, 60 any other.
void F_8008f13c(void) { ENTRY(8008f13c);
    uint32_t cursor = GET(CUP_MENU_CURSOR);
    CHARGE(3);
    post_event(sk_self, cursor == ROW_CAR        ? EVENT_ROUTE_CAR
                        : cursor == ROW_LOADSAVE ? EVENT_ROUTE_CHOICE
                        : cursor == ROW_CUP      ? EVENT_ROUTE_CUP
                                                 : EVENT_ROUTE_OTHER);
}

// The previous cup.
void F_8008f1c4(void) { ENTRY(8008f1c4);
    cup_step(sk_self, SOUND_PREVIOUS, false);
}

// The next cup.
void F_8008f260(void) { ENTRY(8008f260);
    cup_step(sk_self, SOUND_NEXT, true);
}

// Player 1's previous car.
void F_8008f2f4(void) { ENTRY(8008f2f4);
    front_end_sound(sk_self, SOUND_PREVIOUS);
    call1(sk_self, &psx_fn_8008a448, 0);
}

// Player 1's next car.
void F_8008f330(void) { ENTRY(8008f330);
    front_end_sound(sk_self, SOUND_NEXT);
    call1(sk_self, &psx_fn_8008a3d4, 0);
}

// The previous load/save choice.
void F_8008f36c(void) { ENTRY(8008f36c);
    choice_step(sk_self, SOUND_PREVIOUS, false);
}

// The next load/save choice.
void F_8008f3b8(void) { ENTRY(8008f3b8);
    choice_step(sk_self, SOUND_NEXT, true);
}

// The controller screen's 3D decorations: beside every shown row the model of the pad button
// the player's map gives the action (or, on the vibration row, whether the vibration is on),
// and the scroll arrows above and below each player's window, all models of the front end's
// model registry drawn with the toolkit's model drawer.
#include "recomp/game/options/options_shared.h"

using namespace options;

namespace {

constexpr uint32_t LIST_ROWS = 14;
constexpr uint32_t BUTTON_PAIRS = 14;
constexpr uint32_t ICON_TOP = 430, ICON_STEP = 80;
constexpr uint32_t ICON_X[PLAYERS] = {175, 600};
constexpr uint32_t MODEL_FULL_SIZE = 4096;

// The icon drawer's frame: home slots, the model drawer's four stack words, then the button
// name's 32-byte work buffer.
constexpr uint32_t ICON_FRAME = 64;
constexpr uint32_t ICON_NAME = 32;

// Scroll arrows: up (0) and down (1), their places and sizes when shown.
constexpr uint32_t ARROW_UP = 0, ARROW_DOWN = 1;
constexpr uint32_t UP_X[PLAYERS] = {350, 775}, DOWN_X[PLAYERS] = {400, 825};
constexpr uint32_t UP_Y = 350, DOWN_Y = 900;
constexpr uint32_t UP_SIZE = 120, DOWN_SIZE = 100;
constexpr uint32_t LAST_ROW_END = 13; // a window ending at or above it has rows below

// Draws the registry's model `name` at virtual (x, y); a name the registry does not hold
// draws nothing.
void draw_model(uint32_t sk_self, uint32_t sp, uint32_t name, uint32_t x, uint32_t y) {
    R[4] = name;
    CHARGE(3);
    CALL(800811d0);
    uint32_t slot = R[2];
    CHARGE(3);
    if (slot == NONE) return;
    uint32_t px = plane_x(sk_self, x), py = plane_y(sk_self, y);
    SW(sp + 16, 0);
    SW(sp + 20, 0);
    SW(sp + 24, 0);
    SW(sp + 28, MODEL_FULL_SIZE);
    R[4] = slot & 0xFF;
    R[5] = px;
    R[6] = py;
    R[7] = 0;
    CHARGE(14);
    CALL(80083ac0);
}

// The model of action row `row` of player p: the model paired with the name of the button
// the player's map gives the action, or 0 when no pair names that button.
uint32_t button_model(uint32_t sk_self, uint32_t sp, uint32_t p, uint32_t row) {
    uint32_t name = input_service(sk_self, INPUT_BUTTON_NAME, p, (row - 1) & 0xFF);
    // The console copied the name unbounded into the 32-byte buffer; a longer one is cut to
    // its 31 characters (quietly: the drawer runs every frame).
    copy_bounded(sp + ICON_NAME, name, TEXT_BUFFER_MAX);
    for (uint32_t i = 0; i < BUTTON_PAIRS; i++) {
        if (strings_equal(sk_self, sp + ICON_NAME, GET(BUTTON_MODEL_PAIRS, 2 * i))) return GET(BUTTON_MODEL_PAIRS, 2 * i + 1);
        BACKEDGE(4);
    }
    CHARGE(2);
    return 0;
}

// Places both arrows of player p: each shown at its size while the list goes on that way
// (and, for player 2, while two players are on the screen), else shrunk to nothing.
void place_arrows(uint32_t sk_self, uint32_t p, bool shown) {
    uint32_t first = GET(CONTROLS_FIRST_ROW, p), end = GET(CONTROLS_ROW_END, p);
    CHARGE(6);
    const uint32_t args_up[5] = {p, ARROW_UP, UP_X[p], UP_Y, shown && first != 0 ? UP_SIZE : 0};
    frontend::outgoing o = frontend::arguments_open(args_up, 5);
    CALL(80093d10);
    frontend::arguments_close(o);
    const uint32_t args_down[5] = {p, ARROW_DOWN, DOWN_X[p], DOWN_Y, shown && end <= LAST_ROW_END ? DOWN_SIZE : 0};
    o = frontend::arguments_open(args_down, 5);
    CALL(80093d10);
    frontend::arguments_close(o);
}

} // namespace

// Draws the row icons of player 1 and, with two players, of player 2: per shown row the
// vibration model on row 0, the button's model on an action row (none on the row waiting
// for a button, nor for a button no pair names).
void F_800938e8(void) { ENTRY(800938e8);
    uint32_t sp = frame_open(ICON_FRAME);
    for (uint32_t p = 0; p < PLAYERS; p++) {
        CHARGE(3);
        if (p == 1 && !two_players()) break;
        uint32_t first = GET(CONTROLS_FIRST_ROW, p), end = GET(CONTROLS_ROW_END, p), y = ICON_TOP;
        CHARGE(6);
        // The rows end at the list's last; the console walked whatever the bytes said.
        for (uint32_t row = first; row < end && row < LIST_ROWS; row++, y += ICON_STEP) {
            uint32_t model = 0;
            if (row == 0) {
                bool on = (input_service(sk_self, INPUT_CAN_VIBRATE, p) & 0xFF) != 0 &&
                          (input_service(sk_self, INPUT_VIBRATION, p) & 0xFF) != 0;
                model = on ? VIBRATION_ON_MODEL : VIBRATION_OFF_MODEL;
                CHARGE(4);
            } else if (GET(CONTROLS_WAIT_FLAG, p) == 0 ||
                       row != ((GET(CONTROLS_FIRST_ROW, p) + GET(CONTROLS_CURSOR, p)) & 0xFF)) {
                model = button_model(sk_self, sp, p, row);
                CHARGE(6);
            }
            if (model != 0) draw_model(sk_self, sp, model, ICON_X[p], y);
            BACKEDGE(4);
        }
    }
    frame_close(sp, ICON_FRAME);
    CHARGE(2);
}

// Empty callbacks of the screen.
void F_80093d00(void) { ENTRY(80093d00);
    CHARGE(2);
}
void F_80093d08(void) { ENTRY(80093d08);
    CHARGE(2);
}

// Places scroll arrow a1 (0 up, 1 down) of player a0 (0 player 1, else player 2) at virtual
// (a2, a3) with the size of the fifth argument's low byte: the first 3D object of the
// player's label layout with that arrow's model name.
void F_80093d10(void) { ENTRY(80093d10);
    uint32_t caller = R[29];
    uint32_t layout = layout_at(R[4] != 0 ? SCREEN_CONTROLS_2 : SCREEN_CONTROLS_1);
    uint32_t name = GET(SCROLL_ARROW_MODELS, R[5]), x = R[6], y = R[7];
    uint32_t size = widgets::stack_argument(caller, 0) & 0xFF;
    CHARGE(10);
    uint32_t k = find_object(sk_self, layout, name);
    if (k == NONE) return;
    uint32_t state = widgets::object_state_at(layout, k);
    PUT(STATE_TARGET_SCALE, state, size);
    PUT(STATE_SCALE, state, size);
    CHARGE(4);
    place_state(sk_self, state, x, y);
}

// Player 1's scroll arrows.
void F_80093e78(void) { ENTRY(80093e78); place_arrows(sk_self, 0, true); }

// Player 2's scroll arrows; with one player both are shrunk to nothing.
void F_80093ef0(void) { ENTRY(80093ef0); place_arrows(sk_self, 1, two_players()); }

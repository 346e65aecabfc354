// The main menu's draw and input steps: the frame with the row's highlight chosen through the
// game's case table, both players' cars (a running model load stepped until it is ready) and
// preview pictures, the turntable and the help line, the runtime's native rows drawn last;
// the layout's timed slide; the input step with its enable masks (the game's case table per
// row), both players' input in alternating order, and their hold-to-repeat on left and right.
#include "recomp/game/main_menu/main_menu_shared.h"

using namespace main_menu;

namespace {

// The draw step and its six highlight cases.
constexpr uint32_t DRAW_STEP = 0x8008CCCCu;
constexpr uint32_t HIGHLIGHT_RACING = 0x8008CD14u, HIGHLIGHT_CAR = 0x8008CD34u, HIGHLIGHT_TRACK = 0x8008CD40u;
constexpr uint32_t HIGHLIGHT_LOADSAVE = 0x8008CD4Cu, HIGHLIGHT_OPTIONS = 0x8008CD6Cu;
constexpr uint32_t HIGHLIGHT_GAME_MODE = 0x8008CD78u;
// Its frame: home slots, ra. A case finds the frame open and leaves the highlighted text
// item in a1 and record in a2 for the layout draw.
constexpr uint32_t DRAW_FRAME = 24, DRAW_SAVED_RA = 20;
constexpr int REG_ITEM = 5, REG_RECORD = 6;
constexpr uint32_t ITEM_RACE_CAPTION = 7, ITEM_LOADSAVE = 6, ITEM_GAME_MODE = 5;

// The input step and its three mask cases.
constexpr uint32_t INPUT_STEP = 0x8008D264u;
constexpr uint32_t MASKS_BOTH = 0x8008D2F0u, MASKS_FIRST = 0x8008D2FCu, MASKS_KEPT = 0x8008D300u;
// Its frame: home slots, s0 (player 1's mask), s1 (player 2's), ra. A case finds both masks
// in s0 and s1.
constexpr uint32_t INPUT_FRAME = 32, INPUT_SAVED_S0 = 16, INPUT_SAVED_S1 = 20, INPUT_SAVED_RA = 24;
constexpr int REG_MASK_1 = 16, REG_MASK_2 = 17;
constexpr uint32_t PRIMARY_MASK = 67; // up, down and start

// Where a player's car stands: its row-1 place and its rest place; its preview picture.
struct car_places {
    uint32_t car_x, car_y, rest_x, rest_y, picture_x, picture_y;
};
constexpr car_places PLACES[PLAYERS] = {{445, 480, 435, 450, 191, 61}, {685, 480, 775, 450, 403, 61}};

// Events of the hold-to-repeat: left and right per player.
constexpr uint32_t EVENT_LEFT[PLAYERS] = {46, 48}, EVENT_RIGHT[PLAYERS] = {47, 49};

// Player p's car for this frame: a ready model drawn, a loading one stepped (and placed, its
// repeat delay reset, the car data made absent once it is ready); the preview picture while
// the car data is present and the screen does not fade out.
void draw_player(uint32_t sk_self, uint32_t p) {
    const car_places& at = PLACES[p];
    CHARGE(3);
    if (GET(MODEL_READY, p) != 0) {
        draw_car(sk_self, p);
    } else if (GET(MODEL_LOADING, p) != 0) {
        uint32_t ready = system_service(sk_self, SERVICE_MODEL_POLL, p) & 0xFF;
        PUT(MODEL_READY, p, ready);
        CHARGE(4);
        if (ready != 0) {
            PUT(CAR_DATA_PRESENT, p, 0);
            PUT(MODEL_LOADING, p, 0);
            CHARGE(5);
            if (GET(MAIN_MENU_ROW) == ROW_CAR) model_to(sk_self, p, at.car_x, at.car_y);
            else model_to(sk_self, p, at.rest_x, at.rest_y);
            repeat_reset(sk_self, p);
        }
    }
    CHARGE(5);
    if (GET(CAR_DATA_PRESENT, p) != 0 && GET(FADE_LEAVING) == 0)
        system_service(sk_self, SERVICE_PICTURE_DRAW, p, at.picture_x, at.picture_y);
}

// The draw step and its highlight cases: one body; a case continues in the head's frame.
void draw_body(uint32_t entry) {
    constexpr uint32_t sk_self = DRAW_STEP;
    uint32_t sp, row, target, item, record;
    switch (entry) {
    case HIGHLIGHT_RACING: goto racing;
    case HIGHLIGHT_CAR: goto car;
    case HIGHLIGHT_TRACK: goto track;
    case HIGHLIGHT_LOADSAVE: goto loadsave;
    case HIGHLIGHT_OPTIONS: goto options;
    case HIGHLIGHT_GAME_MODE: goto game_mode;
    default: break;
    }
    sp = frame_open(DRAW_FRAME);
    frame_save(sp, DRAW_SAVED_RA, 31);
    CHARGE(4);
    CALL(800838fc);
    CHARGE(2);
    CALL(8008adc0);
    row = GET(MAIN_MENU_ROW);
    CHARGE(3);
    if (row >= GAME_ROWS) {
        R[REG_ITEM] = NONE; // the native rows have no highlight of the layout
        R[REG_RECORD] = NONE;
        CHARGE(2);
        goto layout;
    }
    target = GET(MAIN_MENU_HIGHLIGHT_CASES, row);
    CHARGE(3);
    switch (target) {
    case HIGHLIGHT_RACING: goto racing;
    case HIGHLIGHT_CAR: goto car;
    case HIGHLIGHT_TRACK: goto track;
    case HIGHLIGHT_LOADSAVE: goto loadsave;
    case HIGHLIGHT_OPTIONS: goto options;
    case HIGHLIGHT_GAME_MODE: goto game_mode;
    default: psx_jump(target); return; // a foreign case runs in this frame and leaves through it
    }
racing:
    R[REG_ITEM] = ITEM_RACE_CAPTION;
    R[REG_RECORD] = NONE;
    CHARGE(3);
    goto layout;
car:
    R[REG_ITEM] = NONE;
    R[REG_RECORD] = 0;
    CHARGE(3);
    goto layout;
track:
    R[REG_ITEM] = NONE;
    R[REG_RECORD] = 1;
    CHARGE(3);
    goto layout;
loadsave:
    R[REG_ITEM] = ITEM_LOADSAVE;
    R[REG_RECORD] = NONE;
    CHARGE(3);
    goto layout;
options:
    R[REG_ITEM] = NONE;
    R[REG_RECORD] = 2;
    CHARGE(3);
    goto layout;
game_mode:
    R[REG_ITEM] = ITEM_GAME_MODE;
    R[REG_RECORD] = NONE;
    CHARGE(3);
layout:
    item = R[REG_ITEM];
    record = R[REG_RECORD];
    frontend::draw_layout(sk_self, menu_layout(), item, record, GET(FADE_LEAVING));
    draw_player(sk_self, 0);
    CHARGE(3);
    if (GET(PLAYER_COUNT) == 2) draw_player(sk_self, 1);
    CHARGE(2);
    CALL(800859ac);
    CHARGE(3);
    if (GET(FADE_LEAVING) == 0) {
        R[4] = MENU_TICKERS;
        CHARGE(2);
        CALL(800867cc);
    }
    main_menu_draw();
    CHARGE(2);
    CALL(800839f8);
    sp = R[29];
    frame_restore(sp, DRAW_SAVED_RA, 31);
    frame_close(sp, DRAW_FRAME);
    CHARGE(4);
}

// One player's input under `mask`: the translator, then the button code of a handled press,
// then the hold-to-repeat on left and right where `sideways` allows it.
void player_input(uint32_t sk_self, uint32_t p, uint32_t mask, bool sideways) {
    CHARGE(2);
    if ((translate(sk_self, p, mask) & 0xFF) != 0) {
        CHARGE(2);
        if (p == 0) CALL(80086a58);
        else CALL(80086a64);
        R[4] = R[2];
        R[5] = profile_of(p);
        CHARGE(3);
        CALL(8007f87c);
        CHARGE(2);
        if ((R[2] & 0xFF) != 0) {
            front_end_sound(sk_self, SOUND_CODE);
            CHARGE(2);
            if (p == 0) CALL(80086a70);
            else CALL(80086aa0);
        }
    }
    CHARGE(2);
    if (!sideways) return;
    uint32_t event;
    if (held(sk_self, p, BUTTON_LEFT)) {
        event = EVENT_LEFT[p];
    } else if (held(sk_self, p, BUTTON_RIGHT)) {
        event = EVENT_RIGHT[p];
    } else {
        CHARGE(3);
        if (GET(HELD_SIDEWAYS, p) != 0) {
            repeat_reset(sk_self, p);
            PUT(HELD_SIDEWAYS, p, 0);
            CHARGE(2);
        }
        return;
    }
    if (!repeat_due(sk_self, p)) return;
    post_event(sk_self, event);
    repeat_step(sk_self, p);
    repeat_stamp(sk_self, p);
    PUT(HELD_SIDEWAYS, p, 1);
    CHARGE(2);
}

void run_player(uint32_t sk_self, uint32_t p, uint32_t mask) {
    R[4] = mask;
    CHARGE(2);
    if (p == 0) CALL(8008cff4);
    else CALL(8008d12c);
}

// The input step and its mask cases: one body; a case continues in the head's frame with
// both masks in s0 and s1.
void input_body(uint32_t entry) {
    constexpr uint32_t sk_self = INPUT_STEP;
    uint32_t& mask_1 = R[REG_MASK_1];
    uint32_t& mask_2 = R[REG_MASK_2];
    uint32_t sp, row, target;
    switch (entry) {
    case MASKS_BOTH: goto both;
    case MASKS_FIRST: goto first;
    case MASKS_KEPT: goto masks_set;
    default: break;
    }
    // While a model loads no pad is read at all, not even start.
    if (model_pending(0) || model_pending(1)) return;
    sp = frame_open(INPUT_FRAME);
    frame_save(sp, INPUT_SAVED_S0, REG_MASK_1);
    frame_save(sp, INPUT_SAVED_S1, REG_MASK_2);
    frame_save(sp, INPUT_SAVED_RA, 31);
    R[4] = PRIMARY_MASK;
    CHARGE(6);
    main_menu_primary_mask();
    mask_1 = R[2];
    mask_2 = GET(PLAYER_COUNT) == 1 ? MASK_START : MASK_BACK;
    row = GET(MAIN_MENU_ROW);
    CHARGE(8);
    if (row >= GAME_ROWS) goto masks_set;
    target = GET(MAIN_MENU_MASK_CASES, row);
    CHARGE(3);
    switch (target) {
    case MASKS_BOTH: goto both;
    case MASKS_FIRST: goto first;
    case MASKS_KEPT: goto masks_set;
    default: psx_jump(target); return; // a foreign case runs in this frame and leaves through it
    }
both:
    mask_1 |= MASK_CONFIRM;
    mask_2 |= MASK_CONFIRM;
    CHARGE(3);
    goto masks_set;
first:
    mask_1 |= MASK_CONFIRM;
    CHARGE(2);
masks_set:
    CHARGE(3);
    if (GET(INPUT_ORDER) == 0) {
        run_player(sk_self, 0, mask_1);
        run_player(sk_self, 1, mask_2);
        PUT(INPUT_ORDER, 1);
    } else {
        run_player(sk_self, 1, mask_2);
        run_player(sk_self, 0, mask_1);
        PUT(INPUT_ORDER, 0);
    }
    sp = R[29];
    frame_restore(sp, INPUT_SAVED_S0, REG_MASK_1);
    frame_restore(sp, INPUT_SAVED_S1, REG_MASK_2);
    frame_restore(sp, INPUT_SAVED_RA, 31);
    frame_close(sp, INPUT_FRAME);
    CHARGE(6);
}

} // namespace

// The draw step: the front-end frame, the fade, the layout with the row's highlight (texts
// hidden while the screen fades out), both players' cars and pictures, the turntable, the
// help line, the runtime's native rows, and the frame closed.
void F_8008cccc(void) { ENTRY(8008cccc); draw_body(DRAW_STEP); }

// The highlight cases: the race row's caption (item 7), the car row's record 0, the track
// row's record 1, the load/save caption (item 6), the options row's record 2, the game-mode
// name (item 5).
void F_8008cd14(void) { ENTRY(8008cd14); draw_body(HIGHLIGHT_RACING); }
void F_8008cd34(void) { ENTRY(8008cd34); draw_body(HIGHLIGHT_CAR); }
void F_8008cd40(void) { ENTRY(8008cd40); draw_body(HIGHLIGHT_TRACK); }
void F_8008cd4c(void) { ENTRY(8008cd4c); draw_body(HIGHLIGHT_LOADSAVE); }
void F_8008cd6c(void) { ENTRY(8008cd6c); draw_body(HIGHLIGHT_OPTIONS); }
void F_8008cd78(void) { ENTRY(8008cd78); draw_body(HIGHLIGHT_GAME_MODE); }

// Every frame: the menu layout's timed slide (layout index 4).
void F_8008cfcc(void) { ENTRY(8008cfcc);
    R[4] = menu_layout();
    R[5] = MENU_LAYOUT_INDEX;
    CHARGE(3);
    CALL(80082e48);
}

// Player 1's input under the mask a0; left and right repeat on the car, track, load/save and
// game-mode rows.
void F_8008cff4(void) { ENTRY(8008cff4);
    uint32_t mask = R[4], row = GET(MAIN_MENU_ROW);
    CHARGE(6);
    player_input(sk_self, 0, mask, row == ROW_CAR || row == ROW_TRACK || row == ROW_LOADSAVE || row == ROW_GAME_MODE);
}

// Player 2's input under the mask a0; left and right repeat only with two players on the
// car row.
void F_8008d12c(void) { ENTRY(8008d12c);
    uint32_t mask = R[4];
    CHARGE(6);
    player_input(sk_self, 1, mask, GET(PLAYER_COUNT) == 2 && GET(MAIN_MENU_ROW) == ROW_CAR);
}

// The input step: nothing while a model loads; player 1's mask from the runtime's hook,
// player 2's start (alone) or back (with two), confirm added by the row's case; both
// players' input, the one that went second last frame first.
void F_8008d264(void) { ENTRY(8008d264); input_body(INPUT_STEP); }

// The mask cases: confirm for both players, confirm for player 1, nothing added.
void F_8008d2f0(void) { ENTRY(8008d2f0); input_body(MASKS_BOTH); }
void F_8008d2fc(void) { ENTRY(8008d2fc); input_body(MASKS_FIRST); }
void F_8008d300(void) { ENTRY(8008d300); input_body(MASKS_KEPT); }

// The main menu screen: its enter step (fade, backdrop, layout, both players' cars checked,
// the preview slots and the turntable placed), the two row arrows, the second player joining
// and leaving, the route step, the per-frame layout steps and the text step that writes the
// layout's eight texts between the runtime's begin and end hooks.
#include "recomp/game/main_menu/main_menu_shared.h"

using namespace main_menu;

namespace {

constexpr uint32_t FALLBACK_CAR = 29;    // a profile car that cannot be chosen becomes this one
constexpr uint32_t ARROW_SHOWN = 100;    // display target of a shown arrow
constexpr uint32_t ARROW_LEFT = 0, ARROW_RIGHT = 1;
constexpr uint32_t TRACK_CHOICES = 12;   // track x 3 + variant
constexpr uint32_t LINE_JOIN_PROMPT = 96;
constexpr uint32_t LINE_RACE_CAPTION = 110, LINE_CUP_CAPTION = 111;
constexpr uint32_t GAME_MODE_CUP = 4;
constexpr uint32_t WHITE = 255, GREY = 127;

// The arrows' places per row (virtual screen): left x, right x, y.
struct arrow_place {
    uint32_t row, left, right, y;
};
constexpr arrow_place ARROW_PLACES[] = {
    {ROW_CAR, 19, 240, 485},
    {ROW_TRACK, 19, 240, 550},
    {ROW_LOADSAVE, 19, 260, 615},
    {ROW_GAME_MODE, 19, 390, 760},
};

void place_arrow(uint32_t sk_self, uint32_t arrow, uint32_t x, uint32_t y, uint32_t target) {
    R[4] = arrow;
    R[5] = x;
    R[6] = y;
    R[7] = target;
    CHARGE(5);
    CALL(8008bc94);
}

// Whether a car the profile of player p holds may be chosen; when not it becomes car 29.
void check_car(uint32_t sk_self, uint32_t p) {
    uint32_t profile = profile_of(p);
    if (!car_available(sk_self, GET(PROFILE_CAR, profile), profile)) {
        PUT(PROFILE_CAR, profile, FALLBACK_CAR);
        CHARGE(2);
    }
}

// The caption of track choice t: the word of its track group and variant. A choice past the
// table (a damaged save) has none; the console read the words after the table as a caption.
uint32_t track_caption(uint32_t t) {
    CHARGE(6);
    if (t >= TRACK_CHOICES) return 0;
    return LW(TRACK_CAPTION_TABLE + 12 * (t / 3) + 4 * (t % 3));
}

// The game mode's caption; none for a mode past the five (a damaged save), whose word the
// console read from the data after the caption table.
uint32_t mode_caption(uint32_t mode) {
    CHARGE(3);
    if (mode >= GAME_MODES) return 0;
    return GET(GAME_MODE_CAPTIONS, mode);
}

constexpr item_style CENTRED_NAME = {0, 0, 1, 0, WHITE, WHITE, WHITE};
constexpr item_style CENTRED_CAR = {0, 0, 1, 1, WHITE, WHITE, WHITE};
constexpr item_style ROW_CAPTION = {0, 1, 0, 1, GREY, GREY, GREY};

} // namespace

// The second player leaves: one player; v0 = 1.
void F_8008bc84(void) { ENTRY(8008bc84);
    PUT(PLAYER_COUNT, 1);
    RETURN(1, 3);
}

// Places or hides row arrow a0 (its low byte): the layout object named like the arrow takes
// the display target a3, and unless x a1 and y a2 are both negative the virtual position
// (a1, a2) as its place and home. The runtime may clear a3 first (the native rows draw their
// own arrows). An arrow the layout does not hold changes nothing.
void F_8008bc94(void) { ENTRY(8008bc94);
    main_menu_arrow_position();
    uint32_t arrow = R[4] & 0xFF, x = R[5], y = R[6], target = R[7];
    uint32_t layout = menu_layout(), name = GET(ROW_ARROW_NAMES, arrow);
    CHARGE(6);
    for (uint32_t i = 0; i < widgets::layout_object_count(layout); i++) {
        R[4] = GET(OBJECT_NAME, widgets::object_entry_at(layout, i));
        R[5] = name;
        CHARGE(4);
        CALL(800a2d98);
        CHARGE(2);
        if (R[2] != 0) {
            EVENT_CHECK();
            continue;
        }
        uint32_t state = widgets::object_state_at(layout, i);
        PUT(STATE_TARGET_SCALE, state, target);
        CHARGE(4);
        if ((int32_t)x < 0 && (int32_t)y < 0) return;
        R[4] = x;
        CHARGE(2);
        CALL(800813fc);
        PUT(STATE_POSITION, state, 0, R[2]);
        R[4] = y;
        CHARGE(2);
        CALL(80081468);
        PUT(STATE_POSITION, state, 1, R[2]);
        PUT(STATE_TARGET, state, 0, GET(STATE_POSITION, state, 0));
        PUT(STATE_TARGET, state, 1, GET(STATE_POSITION, state, 1));
        CHARGE(6);
        return;
    }
}

// Places both row arrows beside the current row (rows 1, 2, 3 and 5), or hides them.
void F_8008be00(void) { ENTRY(8008be00);
    uint32_t row = GET(MAIN_MENU_ROW);
    CHARGE(2);
    for (const arrow_place& a : ARROW_PLACES) {
        CHARGE(2);
        if (a.row != row) continue;
        place_arrow(sk_self, ARROW_LEFT, a.left, a.y, ARROW_SHOWN);
        place_arrow(sk_self, ARROW_RIGHT, a.right, a.y, ARROW_SHOWN);
        return;
    }
    place_arrow(sk_self, ARROW_LEFT, NONE, NONE, 0);
    place_arrow(sk_self, ARROW_RIGHT, NONE, NONE, 0);
}

// The main menu's enter step: the fade up and the backdrop, the layout emptied and laid
// out, no model loading, both players' cars checked (car 29 in place of one that cannot be
// chosen), the preview slots, turntable, eye and light placed, the arrows and the help line.
void F_8008bf18(void) { ENTRY(8008bf18);
    CHARGE(2);
    CALL(8008ad7c);
    R[4] = MAIN_MENU_BACKDROP;
    CHARGE(2);
    CALL(8008aef0);
    layout_step(sk_self, &psx_fn_800865cc, menu_layout());
    layout_step(sk_self, &psx_fn_8008318c, menu_layout());
    PUT(MODEL_LOADING, 0, 0);
    PUT(MODEL_LOADING, 1, 0);
    CHARGE(3);
    check_car(sk_self, 0);
    check_car(sk_self, 1);
    pivot_at(sk_self, 0, 500, 500);
    pivot_at(sk_self, 1, 500, 500);
    model_to(sk_self, 0, 435, 450);
    model_to(sk_self, 1, 775, 450);
    CHARGE(2);
    CALL(80085858);
    R[4] = 500;
    R[5] = 500;
    R[6] = 0;
    CHARGE(4);
    CALL(800858fc);
    light_to(sk_self, 1070, 950);
    CHARGE(2);
    CALL(8008be00);
    R[4] = MENU_TICKERS;
    CHARGE(2);
    CALL(80086638);
}

// The route step: 52 with one player; then 53 on the load/save row (player 2 acting), else
// 52. The state machine keeps one pending event, so a second post after an accepted first is
// refused.
void F_8008c050(void) { ENTRY(8008c050);
    CHARGE(3);
    if (GET(PLAYER_COUNT) == 1) post_event(sk_self, EVENT_ROUTE_ONE);
    CHARGE(3);
    if (GET(MAIN_MENU_ROW) == ROW_LOADSAVE) {
        PUT(ACTING_PLAYER, 1);
        CHARGE(2);
        post_event(sk_self, EVENT_ROUTE_LOADSAVE);
        return;
    }
    post_event(sk_self, EVENT_ROUTE_ONE);
}

// The second player joins (with one player in): player 2's preview picture made, its car data
// present and its model not ready; two players.
void F_8008c0bc(void) { ENTRY(8008c0bc);
    CHARGE(3);
    if (GET(PLAYER_COUNT) != 1) return;
    system_service(sk_self, SERVICE_PICTURE_MAKE, 1, car_file_name(profile_car(1)));
    PUT(CAR_DATA_PRESENT, 1, 1);
    PUT(MODEL_READY, 1, 0);
    PUT(PLAYER_COUNT, 2);
    CHARGE(6);
}

// Every frame: the menu layout's texts re-placed and given their arrival positions.
void F_8008c8e0(void) { ENTRY(8008c8e0); layout_step(sk_self, &psx_fn_800831ec, menu_layout()); }

// Every frame: the menu layout's texts re-placed at their homes.
void F_8008c908(void) { ENTRY(8008c908); layout_step(sk_self, &psx_fn_80083278, menu_layout()); }

// The text step: the players' names and cars (or the join prompt and the placeholder with
// one player), the track caption the custom-track layer may replace, the game mode, the
// load/save choice and the race row's caption, between the runtime's begin and end hooks.
void F_8008c930(void) { ENTRY(8008c930);
    main_menu_begin_update();
    uint32_t layout = menu_layout(), p1 = profile_of(0), p2 = profile_of(1);
    bool two = GET(PLAYER_COUNT) == 2;
    CHARGE(5);
    write_item(sk_self, layout, 0, p1 + PROFILE_NAME, 273, 122, CENTRED_NAME);
    if (two) write_item(sk_self, layout, 1, p2 + PROFILE_NAME, 504, 122, CENTRED_NAME);
    else write_item(sk_self, layout, 1, text_line(LINE_JOIN_PROMPT), 500, 185, CENTRED_CAR);
    write_item(sk_self, layout, 2, car_display_name(GET(PROFILE_CAR, p1)), 273, 238, CENTRED_CAR);
    if (two) write_item(sk_self, layout, 3, car_display_name(GET(PROFILE_CAR, p2)), 504, 238, CENTRED_CAR);
    else write_item(sk_self, layout, 3, PLACEHOLDER_TEXT, 490, 238, CENTRED_CAR);
    uint32_t caption = track_menu_caption(track_caption(GET(PROFILE_TRACK_CHOICE, p1)));
    write_item(sk_self, layout, 4, caption, 505, 280, CENTRED_NAME);
    uint32_t mode = game_mode();
    write_item(sk_self, layout, 5, mode_caption(mode), 23, 355, ROW_CAPTION);
    write_item(sk_self, layout, 6, text_line(GET(LOADSAVE_CAPTION_LINES, GET(LOADSAVE_CHOICE))), 23, 288, ROW_CAPTION);
    write_item(sk_self, layout, 7, text_line(mode == GAME_MODE_CUP ? LINE_CUP_CAPTION : LINE_RACE_CAPTION), 23, 188,
               ROW_CAPTION);
    main_menu_end_update();
    CHARGE(2);
}

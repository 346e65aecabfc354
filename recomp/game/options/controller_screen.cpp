// The controller settings screen: two columns, player 1's and player 2's, each a window of
// six rows over the 14 rows of the vibration switch and the 13 control actions. A row can be
// made to wait for the next pad button, which is stored for its action; the vibration can be
// switched and tested, the default map put back, player 2 can join, and the leave step copies
// both players' maps into their profiles.
#include "recomp/game/options/options_shared.h"

using namespace options;

namespace {

constexpr uint32_t WINDOW_LINES = 6, LAST_LINE = 5;
constexpr uint32_t LIST_ROWS = 14, LAST_ROW_END = 13;
constexpr uint32_t LINE_WAITING = 99;

// Events.
constexpr uint32_t EVENT_ROW0_PLAYER_1 = 101, EVENT_ROW0_PLAYER_2 = 102;
constexpr uint32_t EVENT_PAD_PRESENT = 103, EVENT_BUTTON_STORED = 104;

// Masks of the input step.
constexpr uint32_t MASK_ROWS_1 = MASK_UP | MASK_CONFIRM | MASK_BACK | MASK_START;
constexpr uint32_t MASK_ROW0_1 = MASK_DOWN | MASK_BACK | MASK_START;
constexpr uint32_t MASK_ROWS_2 = MASK_UP | MASK_CONFIRM;
constexpr uint32_t MASK_ROW0_2 = MASK_DOWN;
constexpr uint32_t MASK_JOIN = MASK_START;

// Texts: every item of the screen is centred, font 1, grey.
constexpr item_style TEXT_STYLE = GREY_LABEL;
constexpr uint32_t NAME_X[PLAYERS] = {200, 470}, NAME_Y = 141, NAME_ITEM = 6;
constexpr uint32_t LABEL_X[PLAYERS] = {240, 510}, MARKER_X[PLAYERS] = {175, 600}, PROMPT_X[PLAYERS] = {100, 375};
constexpr uint32_t LINE_TOP = 196, LINE_STEP = 39;
constexpr uint32_t LABEL_LAYOUT[PLAYERS] = {SCREEN_CONTROLS_1, SCREEN_CONTROLS_2};
constexpr uint32_t MARKER_LAYOUT[PLAYERS] = {SCREEN_MARKERS_1, SCREEN_MARKERS_2};
constexpr uint32_t LAYOUT_ORDER[4] = {SCREEN_CONTROLS_1, SCREEN_CONTROLS_2, SCREEN_MARKERS_1, SCREEN_MARKERS_2};

inline uint32_t first_row(uint32_t p) { return GET(CONTROLS_FIRST_ROW, p); }
inline uint32_t row_end(uint32_t p) { return GET(CONTROLS_ROW_END, p); }
inline uint32_t window_cursor(uint32_t p) { return GET(CONTROLS_CURSOR, p); }

// Runs `routine` on each of the screen's four layouts in the order 14, 15, 16, 17.
inline void each_layout(uint32_t sk_self, void (**routine)(void)) {
    for (uint32_t k : LAYOUT_ORDER) {
        R[4] = layout_at(k);
        R[31] = sk_self;
        CHARGE(4);
        (*routine)();
        EVENT_CHECK();
    }
}

// The label of list row r: the vibration row's text, else the action's label.
inline uint32_t row_label(uint32_t row) {
    CHARGE(3);
    return row == 0 ? (uint32_t)VIBRATION_ROW_LABEL : GET(CONTROL_ACTION_NAMES, row - 1);
}

// Player p's name line: the profile's name, or for player 2 alone the placeholder.
void write_name(uint32_t sk_self, uint32_t p, bool shown) {
    uint32_t text = shown ? profile_of(p) + PROFILE_NAME : (uint32_t)PLACEHOLDER_TEXT;
    write_item(sk_self, layout_at(LABEL_LAYOUT[p]), NAME_ITEM, text, NAME_X[p], NAME_Y, TEXT_STYLE);
}

// Player p's window: the labels and markers of its six rows.
void write_window(uint32_t sk_self, uint32_t p) {
    uint32_t k = 0;
    // The rows end at the list's last; the console walked whatever the bytes said.
    for (uint32_t row = first_row(p); row < row_end(p) && row < LIST_ROWS; row++, k++) {
        write_item(sk_self, layout_at(LABEL_LAYOUT[p]), k, row_label(row), LABEL_X[p], LINE_TOP + LINE_STEP * k,
                   TEXT_STYLE);
        write_item(sk_self, layout_at(MARKER_LAYOUT[p]), k, PLACEHOLDER_TEXT, MARKER_X[p], LINE_TOP + LINE_STEP * k,
                   TEXT_STYLE);
        BACKEDGE(4);
    }
}

// The waiting prompt in player p's marker line of the cursor.
void write_prompt(uint32_t sk_self, uint32_t p) {
    uint32_t c = window_cursor(p);
    CHARGE(3);
    write_item(sk_self, layout_at(MARKER_LAYOUT[p]), c, text_line(LINE_WAITING), PROMPT_X[p], LINE_TOP + LINE_STEP * c,
               TEXT_STYLE);
}

// Whether player p may move down: the highlighted row is not the list's last.
inline bool down_allowed(uint32_t p) {
    CHARGE(4);
    return row_end(p) <= LAST_ROW_END || window_cursor(p) <= LAST_LINE - 1;
}
inline bool on_row0(uint32_t p) {
    CHARGE(4);
    return first_row(p) == 0 && window_cursor(p) == 0;
}

// Row 0's confirm: once per new press of confirm, the player's event and sound 50.
void row0_confirm(uint32_t sk_self, uint32_t p, uint32_t event) {
    R[4] = p;
    R[5] = BUTTON_CONFIRM;
    CHARGE(4);
    CALL(80086b18);
    if ((R[2] & 0xFF) == 0) return;
    post_event(sk_self, event);
    front_end_sound(sk_self, SOUND_ACCEPT);
}

// Player p's window one line up (or, on the top line, scrolled one row up).
void move_up(uint32_t p) {
    CHARGE(3);
    if (window_cursor(p) > 0) {
        PUT(CONTROLS_CURSOR, p, window_cursor(p) - 1);
    } else if (first_row(p) > 0) {
        PUT(CONTROLS_FIRST_ROW, p, first_row(p) - 1);
        PUT(CONTROLS_ROW_END, p, row_end(p) - 1);
        CHARGE(4);
    }
}

// Player p's window one line down (or, on the bottom line, scrolled one row down).
void move_down(uint32_t p) {
    CHARGE(3);
    if (window_cursor(p) < LAST_LINE) {
        PUT(CONTROLS_CURSOR, p, window_cursor(p) + 1);
    } else if (row_end(p) < LIST_ROWS) {
        PUT(CONTROLS_ROW_END, p, row_end(p) + 1);
        PUT(CONTROLS_FIRST_ROW, p, first_row(p) + 1);
        CHARGE(4);
    }
}

// Player p's assignment attempt: the frame's input, then the pressed button stored for the
// highlighted row's action; once stored the wait ends with event 104.
void assign(uint32_t sk_self, uint32_t p) {
    input_service(sk_self, INPUT_FRAME, p);
    uint32_t action = (first_row(p) + window_cursor(p) - 1) & 0xFF;
    CHARGE(4);
    if ((input_service(sk_self, INPUT_ASSIGN, p, action) & 0xFF) == 0) return;
    PUT(CONTROLS_WAIT_FLAG, p, 0);
    post_event(sk_self, EVENT_BUTTON_STORED);
}

// Player p's vibration switched.
void switch_vibration(uint32_t sk_self, uint32_t p) {
    uint32_t v = input_service(sk_self, INPUT_VIBRATION, p) & 0xFF;
    input_service(sk_self, INPUT_VIBRATION_SET, p, v == 0 ? 1 : 0);
}

// Player p's vibration test: 10 at once when the vibration is off, else when the pulse ends.
void test_vibration(uint32_t sk_self, uint32_t p) {
    CHARGE(3);
    if ((input_service(sk_self, INPUT_VIBRATION, p) & 0xFF) == 0 ||
        (input_service(sk_self, INPUT_VIBRATION_TEST, p) & 0xFF) != 0)
        post_event(sk_self, EVENT_STEP_FINISHED);
}

// Player p's map into the profile's stored controls. A player without a profile keeps none
// (the console copied into low memory).
void store_map(uint32_t sk_self, uint32_t p) {
    uint32_t profile = profile_of(p);
    CHARGE(2);
    if (profile == 0) {
        psx_log("options: player %u has no profile; the controls are not stored\n", p + 1);
        return;
    }
    input_service(sk_self, INPUT_MAP_GET, profile + PROFILE_BUTTON_MAP, p);
}

} // namespace

// Enter: the backdrop and the fade up, no row waiting, the four layouts laid out and emptied,
// both windows at the top, the arrows, the captions' scroll and the two name lines.
void F_80093fbc(void) { ENTRY(80093fbc);
    R[4] = CONTROLS_BACKDROP_NAME;
    CHARGE(3);
    CALL(8008aef0);
    CHARGE(2);
    CALL(8008ad7c);
    PUT(CONTROLS_WAIT_FLAG, 0, 0);
    PUT(CONTROLS_WAIT_FLAG, 1, 0);
    CHARGE(2);
    each_layout(sk_self, &psx_fn_8008318c);
    const uint32_t emptied[4] = {SCREEN_CONTROLS_1, SCREEN_MARKERS_1, SCREEN_CONTROLS_2, SCREEN_MARKERS_2};
    for (uint32_t k : emptied) {
        R[4] = layout_at(k);
        CHARGE(3);
        CALL(800865cc);
        EVENT_CHECK();
    }
    for (uint32_t p = 0; p < PLAYERS; p++) {
        PUT(CONTROLS_CURSOR, p, 0);
        PUT(CONTROLS_FIRST_ROW, p, 0);
        PUT(CONTROLS_ROW_END, p, WINDOW_LINES);
        BACKEDGE(4);
    }
    CHARGE(2);
    CALL(80093e78);
    CHARGE(2);
    CALL(80093ef0);
    R[4] = caption_record(CAPTIONS_CONTROLS);
    CHARGE(3);
    CALL(80086638);
    write_name(sk_self, 0, true);
    write_name(sk_self, 1, two_players());
}

// The window texts: per player its rows' labels and markers (player 2's with two players),
// and the waiting prompt in place of the marker of a row that waits for a button.
void F_80094164(void) { ENTRY(80094164);
    write_window(sk_self, 0);
    CHARGE(2);
    if (two_players()) write_window(sk_self, 1);
    CHARGE(3);
    if (GET(CONTROLS_WAIT_FLAG, 0) != 0) write_prompt(sk_self, 0);
    CHARGE(3);
    if (GET(CONTROLS_WAIT_FLAG, 1) != 0) write_prompt(sk_self, 1);
}

// One frame of the timed transitions of layouts 14, 16, 15 and 17.
void F_8009449c(void) { ENTRY(8009449c);
    const uint32_t order[4] = {SCREEN_CONTROLS_1, SCREEN_MARKERS_1, SCREEN_CONTROLS_2, SCREEN_MARKERS_2};
    for (uint32_t k : order) {
        R[4] = layout_at(k);
        R[5] = k;
        CHARGE(4);
        CALL(80082e48);
        EVENT_CHECK();
    }
}

// Draw: the frame, the fade, the four layouts with each player's line highlighted, then,
// unless the texts are hidden, the captions and the row icons.
void F_800944f4(void) { ENTRY(800944f4);
    CHARGE(2);
    CALL(800838fc);
    CHARGE(2);
    CALL(8008adc0);
    const uint32_t order[4] = {SCREEN_CONTROLS_1, SCREEN_MARKERS_1, SCREEN_CONTROLS_2, SCREEN_MARKERS_2};
    for (uint32_t i = 0; i < 4; i++) {
        uint32_t p = i / 2;
        CHARGE(6);
        draw_layout(sk_self, layout_at(order[i]), window_cursor(p) % WINDOW_LINES, NONE, GET(FADE_LEAVING));
        EVENT_CHECK();
    }
    CHARGE(3);
    if (GET(FADE_LEAVING) == 0) {
        R[4] = caption_record(CAPTIONS_CONTROLS);
        CHARGE(3);
        CALL(800867cc);
        CHARGE(2);
        CALL(800938e8);
    }
    CHARGE(2);
    CALL(800839f8);
}

// Player 1's window up and down, then the arrows.
void F_800946a4(void) { ENTRY(800946a4);
    move_up(0);
    CHARGE(2);
    CALL(80093e78);
}
void F_800946fc(void) { ENTRY(800946fc);
    move_down(0);
    CHARGE(2);
    CALL(80093e78);
}

// Player 2's window up and down, then the arrows.
void F_8009475c(void) { ENTRY(8009475c);
    move_up(1);
    CHARGE(2);
    CALL(80093ef0);
}
void F_800947b4(void) { ENTRY(800947b4);
    move_down(1);
    CHARGE(2);
    CALL(80093ef0);
}

// Leave: the layouts slide out, the fade down, both players' maps into their profiles (also
// with one player on the screen).
void F_80094814(void) { ENTRY(80094814);
    each_layout(sk_self, &psx_fn_800831bc);
    CHARGE(2);
    CALL(8008ad90);
    store_map(sk_self, 0);
    store_map(sk_self, 1);
}

// An empty callback.
void F_800948a4(void) { ENTRY(800948a4);
    CHARGE(2);
}

// Re-measures the texts of the four layouts.
void F_800948ac(void) { ENTRY(800948ac); each_layout(sk_self, &psx_fn_80083278); }

// Re-measures and re-places the texts of the four layouts.
void F_80094904(void) { ENTRY(80094904); each_layout(sk_self, &psx_fn_800831ec); }

// Player 1's highlighted row waits for a button.
void F_80094b9c(void) { ENTRY(80094b9c);
    PUT(CONTROLS_WAIT_FLAG, 0, 1);
    CHARGE(3);
}

// Player 2's, with two players on the screen.
void F_80094bac(void) { ENTRY(80094bac);
    CHARGE(3);
    if (two_players()) PUT(CONTROLS_WAIT_FLAG, 1, 1);
}

// Player 2 joins: two players, player 2's name and arrows. With two already nothing changes.
void F_80094bc8(void) { ENTRY(80094bc8);
    CHARGE(3);
    if (two_players()) return;
    PUT(PLAYER_COUNT, TWO_PLAYERS);
    write_name(sk_self, 1, true);
    CHARGE(2);
    CALL(80093ef0);
}

// Player 1's and player 2's vibration test.
void F_80094c40(void) { ENTRY(80094c40); test_vibration(sk_self, 0); }
void F_80094cac(void) { ENTRY(80094cac); test_vibration(sk_self, 1); }

// Player 1's and player 2's vibration switch.
void F_80094d18(void) { ENTRY(80094d18); switch_vibration(sk_self, 0); }
void F_80094d68(void) { ENTRY(80094d68); switch_vibration(sk_self, 1); }

// The pad-presence watch: 103 once when an answer turns from 0 to present. The service reads
// no argument, so both queries get the same answer for the players on the front end.
void F_80094db8(void) { ENTRY(80094db8);
    uint32_t r0 = input_service(sk_self, INPUT_PADS_PRESENT, 0) & 0xFF;
    uint32_t r1 = input_service(sk_self, INPUT_PADS_PRESENT, 1) & 0xFF;
    CHARGE(8);
    if ((r0 != 0 && GET(PAD_PRESENCE_PREVIOUS, 0) == 0) || (r1 != 0 && GET(PAD_PRESENCE_PREVIOUS, 1) == 0))
        post_event(sk_self, EVENT_PAD_PRESENT);
    PUT(PAD_PRESENCE_PREVIOUS, 0, r0);
    PUT(PAD_PRESENCE_PREVIOUS, 1, r1);
    CHARGE(2);
}

// Player 1's and player 2's default map.
void F_80094e5c(void) { ENTRY(80094e5c); input_service(sk_self, INPUT_MAP_DEFAULT, 0); }
void F_80094e84(void) { ENTRY(80094e84); input_service(sk_self, INPUT_MAP_DEFAULT, 1); }

// Player 1's and player 2's assignment step.
void F_80094eac(void) { ENTRY(80094eac); assign(sk_self, 0); }
void F_80094f24(void) { ENTRY(80094f24); assign(sk_self, 1); }

// Input, once a frame. Player 1: on a waiting row its assignment step; on an action row up,
// confirm, back, start and down unless on the last row; on row 0 confirm posts 101 with its
// sound, and down, back and start. Player 2: on a waiting row its assignment step; alone
// only start (to join); on an action row up, confirm and down; on row 0 confirm posts 102,
// and down.
void F_80094f9c(void) { ENTRY(80094f9c);
    CHARGE(2);
    if (!on_row0(0)) {
        CHARGE(3);
        if (GET(CONTROLS_WAIT_FLAG, 0) != 0) {
            CHARGE(2);
            CALL(80094eac);
        } else {
            translate(sk_self, 0, MASK_ROWS_1 | (down_allowed(0) ? MASK_DOWN : 0));
        }
    } else {
        row0_confirm(sk_self, 0, EVENT_ROW0_PLAYER_1);
        translate(sk_self, 0, MASK_ROW0_1);
    }
    CHARGE(3);
    if (GET(CONTROLS_WAIT_FLAG, 1) != 0) {
        CHARGE(2);
        CALL(80094f24);
    } else if (!two_players()) {
        translate(sk_self, 1, MASK_JOIN);
    } else if (!on_row0(1)) {
        translate(sk_self, 1, MASK_ROWS_2 | (down_allowed(1) ? MASK_DOWN : 0));
    } else {
        row0_confirm(sk_self, 1, EVENT_ROW0_PLAYER_2);
        translate(sk_self, 1, MASK_ROW0_2);
    }
}

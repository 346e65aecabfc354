// What the options, picture, controller, memory-card, profile, name-entry and password
// screens share: the generated names of their data, the front end's services and records,
// their layouts and caption records, the input services and menu masks they use, the menu
// translators by player, the named-object walks over a layout's 3D objects, and the bounded
// copy of names and labels into fixed buffers.
#pragma once
#include "generated/recomp/game/input/game_input.h"
#include "generated/recomp/game/options/game_options.h"
#include "generated/recomp/game/main_menu/game_main_menu.h"
#include "recomp/game/frontend/frontend_shared.h"
#include "recomp/game/records/save_record.h"

namespace options {

using frontend::copy_bounded;
using frontend::copy_words;
using frontend::draw_layout;
using frontend::EVENT_STEP_FAILED;
using frontend::EVENT_STEP_FINISHED;
using frontend::format_argument;
using frontend::front_end_sound;
using frontend::input_service;
using frontend::item_style;
using frontend::layout_at;
using frontend::post_event;
using frontend::profile_of;
using frontend::system_service;
using frontend::text_line;
using frontend::write_item;

// The screens' entries of menu_layout_table (their layouts and transition clocks).
constexpr uint32_t SCREEN_OPTIONS = 12;
constexpr uint32_t SCREEN_CONTROLS_1 = 14, SCREEN_CONTROLS_2 = 15; // labels, names, arrows
constexpr uint32_t SCREEN_MARKERS_1 = 16, SCREEN_MARKERS_2 = 17;   // markers and prompts
constexpr uint32_t SCREEN_PICTURES = 18;
constexpr uint32_t SCREEN_PAGE_1 = 19, SCREEN_PAGE_2 = 20;
constexpr uint32_t SCREEN_CHOICE_BOX = 21, SCREEN_OPTIONS_BOX = 22, SCREEN_MENU_BOX = 23;
constexpr uint32_t SCREEN_ANSWER_BOX = 24, SCREEN_PASSWORD_MESSAGE = 25, SCREEN_GRID = 26;

// The screens' caption records are help lines of the toolkit's ticker table.
constexpr uint32_t CAPTIONS_OPTIONS = 1, CAPTIONS_CONTROLS = 4, CAPTIONS_CARDS = 5, CAPTIONS_PICTURES = 7;
constexpr uint32_t CAPTIONS_GRID = 8;
inline uint32_t caption_record(uint32_t k) { return MENU_TICKERS + MENU_TICKER_SIZE * k; }

// The input service table's slots.
constexpr uint32_t INPUT_FRAME = 4;
constexpr uint32_t INPUT_BUTTON_NAME = 12;   // a0 player, a1 action: the name of its button
constexpr uint32_t INPUT_ASSIGN = 16;        // a0 player, a1 action: the pressed button stored
constexpr uint32_t INPUT_PADS_PRESENT = 52;
constexpr uint32_t INPUT_MAP_GET = 60;       // a0 buffer, a1 player
constexpr uint32_t INPUT_MAP_DEFAULT = 64;
constexpr uint32_t INPUT_CAN_VIBRATE = 68;
constexpr uint32_t INPUT_VIBRATION = 72;
constexpr uint32_t INPUT_VIBRATION_SET = 76; // a0 player, a1 the setting
constexpr uint32_t INPUT_VIBRATION_TEST = 80;

// The menu translators' enable mask.
constexpr uint32_t MASK_UP = 0x01, MASK_DOWN = 0x02, MASK_LEFT = 0x04, MASK_RIGHT = 0x08;
constexpr uint32_t MASK_CONFIRM = 0x10, MASK_BACK = 0x20, MASK_START = 0x40;

// Logical buttons.
constexpr uint32_t BUTTON_LEFT = 16, BUTTON_RIGHT = 17, BUTTON_CONFIRM = 18;

// Front-end sounds.
constexpr uint32_t SOUND_LEFT = 48, SOUND_RIGHT = 49, SOUND_ACCEPT = 50, SOUND_WARNING = 53;

// Players.
constexpr uint32_t PLAYERS = 2;
constexpr uint32_t TWO_PLAYERS = 2;
inline bool two_players(void) {
    CHARGE(2);
    return GET(PLAYER_COUNT) == TWO_PLAYERS;
}
inline uint32_t acting_player(void) {
    CHARGE(2);
    return GET(ACTING_PLAYER) != 0 ? 1u : 0u;
}

// A guest text buffer of 32 bytes holds 31 characters and its end.
constexpr uint32_t TEXT_BUFFER_MAX = 31;
constexpr uint32_t NONE = 0xFFFFFFFFu;

// The text styles the screens write their items in: the value for +36, slide side, centre
// flag, font and colour.
constexpr item_style WHITE_TEXT{0, 0, 1, 0, 255, 255, 255};
constexpr item_style WHITE_LABEL{0, 0, 1, 1, 255, 255, 255};
constexpr item_style GREY_LABEL{0, 0, 1, 1, 127, 127, 127};

// Hands `mask` to the menu translator of `player` (0: player 1's, else player 2's).
inline void translate(uint32_t sk_self, uint32_t player, uint32_t mask) {
    R[4] = mask;
    CHARGE(4);
    if (player == 0) {
        CALL(80086cd8);
    } else {
        CALL(80087088);
    }
}

// Whether the guest strings at a and b are equal (the C library's compare).
inline bool strings_equal(uint32_t sk_self, uint32_t a, uint32_t b) {
    R[4] = a;
    R[5] = b;
    CHARGE(4);
    CALL(800a2d98);
    return R[2] == 0;
}

// A virtual-screen position on the menu's 3D plane.
inline uint32_t plane_x(uint32_t sk_self, uint32_t v) {
    R[4] = v;
    CHARGE(3);
    CALL(800813fc);
    return R[2];
}
inline uint32_t plane_y(uint32_t sk_self, uint32_t v) {
    R[4] = v;
    CHARGE(3);
    CALL(80081468);
    return R[2];
}

// The first 3D object of `layout` whose name equals the string at `name`, or NONE. A layout
// whose object states were never made has none.
inline uint32_t find_object(uint32_t sk_self, uint32_t layout, uint32_t name) {
    for (uint32_t k = 0; k < widgets::layout_object_count(layout); k++) {
        if (strings_equal(sk_self, GET(OBJECT_NAME, widgets::object_entry_at(layout, k)), name)) return k;
        BACKEDGE(4);
    }
    CHARGE(2);
    return NONE;
}

// The plane position of virtual (x, y) into `state`'s position and the position it is drawn
// at.
inline void place_state(uint32_t sk_self, uint32_t state, uint32_t x, uint32_t y) {
    PUT(STATE_POSITION, state, 0, plane_x(sk_self, x));
    PUT(STATE_POSITION, state, 1, plane_y(sk_self, y));
    PUT(STATE_TARGET, state, 0, GET(STATE_POSITION, state, 0));
    PUT(STATE_TARGET, state, 1, GET(STATE_POSITION, state, 1));
    CHARGE(4);
}

// Copies the string at src into the buffer at dst with at most `max` characters and its
// end; a longer string is cut there, with a log line naming the routine `sk_self`. The
// console copied these names and labels with the unbounded string copy into buffers and
// fields of fixed size, over what follows them.
inline void copy_cut(uint32_t sk_self, uint32_t dst, uint32_t src, uint32_t max) {
    if (copy_bounded(dst, src, max))
        psx_log("options: %08x cut the text at %08x to %u characters\n", sk_self, src, max);
}

// The live save block, or 0 while none is installed; a step that would change it changes
// nothing then (the console wrote through the pointer into low memory).
inline uint32_t live_block(uint32_t sk_self) {
    uint32_t block = GET(SAVE_BLOCK_POINTER);
    CHARGE(2);
    if (block == 0) psx_log("options: no save data installed; %08x changes nothing\n", sk_self);
    return block;
}

} // namespace options

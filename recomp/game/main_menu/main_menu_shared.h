// What the main menu's files and the two-player set-up share: the generated names of their
// data, the service slots of the car module, the showcase and the model steps they call,
// the events they post, the rows of the menu, the players' car-model bookkeeping, the car
// tables through the car catalogue, the calls with stack arguments, and the steps every
// screen of theirs takes alike (the car check, the preview places, a posted event).
#pragma once
#include "generated/recomp/game/main_menu/game_main_menu.h"
#include "recomp/game/frontend/frontend_shared.h"

namespace main_menu {

using frontend::item_style;
using frontend::layout_at;
using frontend::profile_of;
using frontend::text_line;
using frontend::time_passed;
using frontend::write_item;
using widgets::arguments_close;
using widgets::arguments_open;
using widgets::front_end_sound;
using widgets::frame_clock;
using widgets::outgoing;
using widgets::post_event;
using widgets::system_service;

// The slots of the system service table the menu's car models and showcase call.
constexpr uint32_t SERVICE_PREVIEW_RELEASE = 36;  // a0 preview slot: answers 1
constexpr uint32_t SERVICE_CAR_DATA = 40;         // a0 file name, a1 308-byte record, a2 64-byte record
constexpr uint32_t SERVICE_MODEL_LOAD = 44;       // a0 slot, a1 file name, a2 0: the load starts
constexpr uint32_t SERVICE_MODEL_POLL = 48;       // a0 slot: low byte non-zero once loaded
constexpr uint32_t SERVICE_MODEL_BEGUN = 72;      // answers 1
constexpr uint32_t SERVICE_MODEL_ENDED = 76;      // answers 1
constexpr uint32_t SERVICE_PICTURE_MAKE = 132;    // a0 slot, a1 file name: the preview picture
constexpr uint32_t SERVICE_PICTURE_RELEASE = 136; // a0 slot: answers 1
constexpr uint32_t SERVICE_PICTURE_DRAW = 140;    // a0 slot, a1 x, a2 y
constexpr uint32_t SERVICE_SHOWCASE_BIND = widgets::SERVICE_SHOWCASE_BIND;
constexpr uint32_t SERVICE_SHOWCASE_RELEASE = widgets::SERVICE_SHOWCASE_RELEASE;

// The events of the main menu and the set-up.
constexpr uint32_t EVENT_STEP_FINISHED = frontend::EVENT_STEP_FINISHED;
constexpr uint32_t EVENT_LOAD_CAR_1 = 50, EVENT_LOAD_CAR_2 = 51;
constexpr uint32_t EVENT_ROUTE_ONE = 52, EVENT_ROUTE_LOADSAVE = 53;
constexpr uint32_t EVENT_NO_ACTION = 60;
constexpr uint32_t EVENT_RACE_FIRST = 61; // 61 + the game mode
constexpr uint32_t EVENT_LOADSAVE = 66;

// Rows of the main menu.
constexpr uint32_t ROW_RACING = 0, ROW_CAR = 1, ROW_TRACK = 2, ROW_LOADSAVE = 3, ROW_OPTIONS = 4, ROW_GAME_MODE = 5;
constexpr uint32_t GAME_ROWS = 6; // rows with entries in the case tables
constexpr uint32_t GAME_MODES = 5;

// Front-end sounds of the menus.
constexpr uint32_t SOUND_PREVIOUS = 48, SOUND_NEXT = 49, SOUND_CODE = 52, SOUND_REFUSED = 53;

// The menu layout (entry 4 of the layout table) and the set-up's two (10 and 11).
constexpr uint32_t MENU_LAYOUT_INDEX = 4;
constexpr uint32_t SETUP_LAYOUT_1 = 10, SETUP_LAYOUT_2 = 11;

constexpr uint32_t PLAYERS = 2;
constexpr uint32_t NONE = 0xFFFFFFFFu; // -1: no item, no record, no position

// ---------------------------------------------------------------------------
// Cars

// The car tables of the catalogue: a car id's file name and display name, from the
// enlarged copies that hold words for every id up to 255.
inline uint32_t car_file_name(uint32_t id) {
    CHARGE(4);
    return LW(car_catalog_relocate(CAR_FILE_NAME_TABLE) + 4 * (id & 0xFF));
}
inline uint32_t car_display_name(uint32_t id) {
    CHARGE(4);
    return LW(car_catalog_relocate(CAR_DISPLAY_NAME_TABLE) + 4 * (id & 0xFF));
}

// Whether car `id` may be chosen by `profile` (the catalogue's answer in the low byte).
inline bool car_available(uint32_t sk_self, uint32_t id, uint32_t profile) {
    R[4] = id;
    R[5] = profile;
    CHARGE(4);
    CALL(8008a298);
    return (R[2] & 0xFF) != 0;
}

// The profile car id of player p.
inline uint32_t profile_car(uint32_t p) {
    CHARGE(2);
    return GET(PROFILE_CAR, profile_of(p));
}

// ---------------------------------------------------------------------------
// Preview slots and the turntable (the toolkit's setters)

// Calls `routine` (a toolkit setter of one slot) with a0 = slot.
inline void slot_step(uint32_t sk_self, void (**routine)(void), uint32_t slot) {
    R[4] = slot;
    R[31] = sk_self;
    CHARGE(2);
    (*routine)();
}

// A slot's car glides to the virtual position (x, y) at depth 0.
inline void model_to(uint32_t sk_self, uint32_t slot, uint32_t x, uint32_t y) {
    R[4] = slot;
    R[5] = x;
    R[6] = y;
    R[7] = 0;
    CHARGE(5);
    CALL(80084b54);
}

// A slot's pivot is put at the virtual position (x, y) at depth 0.
inline void pivot_at(uint32_t sk_self, uint32_t slot, uint32_t x, uint32_t y) {
    R[4] = slot;
    R[5] = x;
    R[6] = y;
    R[7] = 0;
    CHARGE(5);
    CALL(80084adc);
}

// The turntable's light glides to (x, y) at depth 0.
inline void light_to(uint32_t sk_self, uint32_t x, uint32_t y) {
    R[4] = x;
    R[5] = y;
    R[6] = 0;
    CHARGE(4);
    CALL(80085954);
}

// ---------------------------------------------------------------------------
// Key repeat (the front end's)

inline bool repeat_due(uint32_t sk_self, uint32_t player) {
    R[4] = player;
    CHARGE(2);
    CALL(8008ba30);
    return (R[2] & 0xFF) != 0;
}
inline void repeat_step(uint32_t sk_self, uint32_t player) {
    R[4] = player;
    CHARGE(2);
    CALL(8008b9e8);
}
inline void repeat_stamp(uint32_t sk_self, uint32_t player) {
    R[4] = player;
    CHARGE(2);
    CALL(8008b988);
}
inline void repeat_reset(uint32_t sk_self, uint32_t player) {
    CHARGE(2);
    if (player == 0) CALL(8008b9d0);
    else CALL(8008b9dc);
}

// Whether logical button `button` of `player` is held.
inline bool held(uint32_t sk_self, uint32_t player, uint32_t button) {
    R[4] = player;
    R[5] = button;
    CHARGE(4);
    CALL(80086a2c);
    return (R[2] & 0xFF) != 0;
}

// Logical buttons of the menus.
constexpr uint32_t BUTTON_UP = 14, BUTTON_DOWN = 15, BUTTON_LEFT = 16, BUTTON_RIGHT = 17;

// Enable-mask bits of the translators.
constexpr uint32_t MASK_CONFIRM = 0x10, MASK_BACK = 0x20, MASK_START = 0x40;

// Runs the translator of `player` under `mask` (low 16 bits); v0 non-zero when it handled a
// press.
inline uint32_t translate(uint32_t sk_self, uint32_t player, uint32_t mask) {
    R[4] = mask & 0xFFFF;
    CHARGE(3);
    if (player == 0) CALL(80086cd8);
    else CALL(80087088);
    return R[2];
}

// ---------------------------------------------------------------------------
// The players' car models

// Whether player p's model load runs and its model is not ready yet: the menus then take no
// pad input at all.
inline bool model_pending(uint32_t p) {
    CHARGE(4);
    return GET(MODEL_LOADING, p) != 0 && GET(MODEL_READY, p) == 0;
}

// The drawing block of player p.
inline uint32_t drawing_block(uint32_t p) { return CAR_DRAWING_BLOCKS + 16 * p; }

// Draws player p's 3D car in preview slot p with its drawing block's four words (the last on
// the stack).
inline void draw_car(uint32_t sk_self, uint32_t p) {
    uint32_t block = drawing_block(p);
    const uint32_t args[5] = {p, LW(block), LW(block + 4), LW(block + 8), LW(block + 12)};
    outgoing o = arguments_open(args, 5);
    CALL(80084bcc);
    arguments_close(o);
}

// The main menu's layout.
inline uint32_t menu_layout(void) { return layout_at(MENU_LAYOUT_INDEX); }

// Calls a routine of one layout argument.
inline void layout_step(uint32_t sk_self, void (**routine)(void), uint32_t layout) {
    R[4] = layout;
    R[31] = sk_self;
    CHARGE(2);
    (*routine)();
}

// The game mode of the live save data.
inline uint32_t game_mode(void) {
    CHARGE(3);
    return GET(SAVE_GAME_MODE, GET(SAVE_BLOCK_POINTER));
}

} // namespace main_menu

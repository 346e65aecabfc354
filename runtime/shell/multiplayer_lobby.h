// The lobby's behaviour: its input with auto-repeat, its pages' actions, the "online-connect"
// thread that opens the lobby session, the room exchange with the start handshake, and the
// front-end driver that steers the game's own main menu behind the lobby (car and track
// mirrored into its previews, the scripted boot presses after the restart into a race, the
// race started from the main menu, the player records put back afterwards). The state
// record is runtime/shell/multiplayer_menu.h, the drawing runtime/shell/multiplayer_canvas.h.
// Main thread, except the connection worker and its status callback.
#pragma once
#include <SDL.h>

#include <cstdint>

#include "generated/guest_names.h"
#include "runtime/net/netplay_options.h"
#include "runtime/shell/multiplayer_menu.h"

// Pad bits the lobby reads (pad_bits: 1 = pressed).
constexpr uint16_t MP_PAD_START = 0x0008, MP_PAD_UP = 0x0010, MP_PAD_RIGHT = 0x0020,
                   MP_PAD_DOWN = 0x0040, MP_PAD_LEFT = 0x0080, MP_PAD_L1 = 0x0400,
                   MP_PAD_R1 = 0x0800, MP_PAD_CIRCLE = 0x2000, MP_PAD_CROSS = 0x4000;
constexpr uint16_t MP_PAD_DIRECTIONS = MP_PAD_UP | MP_PAD_RIGHT | MP_PAD_DOWN | MP_PAD_LEFT;
constexpr uint64_t MP_REPEAT_FIRST_MS = 350, MP_REPEAT_NEXT_MS = 120;
constexpr uint32_t MP_LOBBY_PORT = 27888;
constexpr uint32_t MP_CONNECT_TIMEOUT_MS = 60000, MP_RACE_TIMEOUT_MS = 90000;
constexpr uint32_t MP_START_EXCHANGE_MS = 350, MP_START_EXCHANGE_SLEEP_MS = 5;
constexpr uint32_t MP_INPUT_AFTER_FRAMES = 120; // frames after the race start without pad input

// Guest state of the game's front end that the lobby reads and writes.
constexpr uint32_t MP_PLAYER_RECORDS = GUEST_PROFILE_POINTERS; // two words: first and second record
constexpr uint32_t MP_RECORD_SIZE = 2180;
constexpr uint32_t MP_RECORD_NAME = 8, MP_RECORD_UNLOCK = 20, MP_RECORD_CAR = 32,
                   MP_RECORD_TRACK = 33, MP_RECORD_GAME_MODE = 2165;
constexpr uint32_t MP_GAME_MODE_EXHIBITION = 2;
constexpr uint32_t MP_CURRENT_RECORD = GUEST_SAVE_BLOCK_POINTER; // gp + 0x63C
constexpr uint32_t MP_MENU_CURSOR = GUEST_MAIN_MENU_ROW; // gp + 0x62B: 0 RACING, 1 CAR, 2 TRACK
constexpr uint32_t MP_IDLE_TIMER = GUEST_IDLE_STAMP; // gp + 0x638
constexpr uint32_t MP_LOCAL_PLAYERS = GUEST_PLAYER_COUNT; // byte
constexpr uint32_t MP_FRAME_CLOCK_SLOT = GUEST_SYSTEM_SERVICES_CLOCK_SLOT; // the system service table's +184
constexpr uint32_t MP_STATE_MACHINE = GUEST_GAME_STATE_MACHINE; // game_state_machine
constexpr uint32_t MP_STATE_CURRENT = MP_STATE_MACHINE + 8;
constexpr uint32_t MP_STATE_PENDING = MP_STATE_MACHINE + 22; // u16, 0xFFFF none
constexpr uint32_t MP_MAIN_MENU_STATE = 0x800C5768u; // word: the main-menu state's address
constexpr uint32_t MP_EVENT_POST = 0x8006BAACu;
constexpr uint32_t MP_EVENT_CONFIRM = 26, MP_EVENT_RIGHT = 47;

// The front-end driver's state.
struct multiplayer_native_t {
    uint32_t native_ready;  // the main menu was reached under the driver in this boot
    uint32_t race_applied;  // the online race was started from the main menu in this boot
    uint32_t applied_frame; // host_frame_count() at that time
    int32_t preview_car;    // last car mirrored into the main menu, -1 none
    int32_t preview_track;  // last track mirrored, -1 none
};
extern multiplayer_native_t multiplayer_native;

// The player records saved when the lobby opened.
struct multiplayer_saved_t {
    uint32_t addresses[2];
    uint8_t profiles[2][MP_RECORD_SIZE];
    uint32_t valid;
    uint32_t profile_index; // 1 when the current record was the second
    uint8_t cursor;         // the main menu's cursor row
    uint32_t restore_preview; // the game's menu is to be put back (car, track, records)
};
extern multiplayer_saved_t multiplayer_saved;

void multiplayer_menu_init(void);
void multiplayer_menu_open(void);
void multiplayer_menu_tick(uint32_t buttons);
int multiplayer_menu_event(const SDL_Event* event);
int multiplayer_menu_active(void);
int multiplayer_menu_cancelled(void);

// Actions of the pages: a move on the selected row (a step left or right, or its
// confirmation); back (leave the page, cancel the job, or leave the lobby); the car by step.
enum multiplayer_move { MP_MOVE_LEFT, MP_MOVE_RIGHT, MP_MOVE_CONFIRM };
void multiplayer_navigate(multiplayer_move move);
void multiplayer_back(void);
void multiplayer_change_car(int step);
// 1 while the connection job's thread exists (tests wait on connecting through the tick).
int multiplayer_connection_running(void);

// The room step of a connected lobby: the room exchange and the start handshake, and the
// race started from it.
void multiplayer_lobby_tick(void);
void multiplayer_native_update(void);
void multiplayer_native_reset(void);
void multiplayer_restore_profiles(void);
int multiplayer_booting(void);
uint32_t multiplayer_boot_buttons(int port, int frame);
int multiplayer_session_accepts_input(int frame);

// The lobby script, a test switch (SK_LOBBY_SCRIPT, read at the lobby's first tick): steps
// separated by commas, one a tick while the lobby takes input; the steps are the table STEPS
// of multiplayer_lobby_script.cpp. Takes text's steps (null: none) in place of any; the steps
// before the first it cannot read are kept, that one is logged, and 0 returned.
int multiplayer_lobby_script(const char* text);

// The lobby into the start-up's online seam and the front end's native update, and the
// canvas' and renderer's questions about it.
void multiplayer_lobby_install(void);

// Seam: the milliseconds the lobby's auto-repeat and start exchange read (the monotonic
// clock); tests put a fake clock here and multiplayer_lobby_hooks_set_defaults puts it back.
struct multiplayer_lobby_hooks_t {
    uint64_t (*clock)(void);
};
extern multiplayer_lobby_hooks_t multiplayer_lobby_hooks;
void multiplayer_lobby_hooks_set_defaults(void);

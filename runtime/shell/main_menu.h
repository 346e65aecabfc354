// The PC side's patches into the game's menus. The translated game calls these at fixed
// points of its main-menu, cup-menu and options-screen routines; they read and write the
// game's memory directly.
//
// Main and cup menus: in the new look (original_assets 0) the main menu shows the
// renderer's native captions with eight rows (MULTIPLAYER (WIP), never selectable, and EXIT
// GAME added), its load/save row goes straight to the load/save screen, and the cup menu's
// load/save choice stays on one value. In the original look the menus behave as on the
// console, except that the custom tracks are listed again at every main-menu visit and the
// main-menu cursor is kept within the game's six rows.
//
// Options screen: a tenth row "PC OPTIONS" in both looks, drawn natively, reached through
// patched cursor steps; confirming it opens the PC options page.
//
// Main (game) thread only.
#pragma once
#include <cstdint>

#include "generated/guest_names.h"

// ---------------------------------------------------------------------------
// Game memory
constexpr uint32_t GAME_STATE_MACHINE = GUEST_GAME_STATE_MACHINE;
constexpr uint32_t GAME_STATE_CURRENT = GUEST_GAME_STATE_MACHINE + 8;  // word: the current state, 0 = none
constexpr uint32_t GAME_STATE_PHASE = GUEST_GAME_STATE_MACHINE + 20;   // halfword: 1 = running
constexpr uint32_t GAME_STATE_PENDING = GUEST_GAME_STATE_MACHINE + 22; // halfword: the pending event, -1 = none
constexpr uint32_t GAME_STATE_RUNNING = 1;
constexpr uint32_t MAIN_MENU_STATE = 0x800C3118u;     // the main menu's own state
constexpr int MAIN_MENU_STATE_WORDS = 7;
extern const uint32_t main_menu_state_words[MAIN_MENU_STATE_WORDS]; // state-table entries
constexpr uint32_t MAIN_MENU_LAYOUT = GUEST_MAIN_MENU_LAYOUT;   // byte: text-item count
constexpr uint32_t MAIN_MENU_HIGHLIGHTS = 0x800C04BCu;          // byte: highlightable-record count
constexpr uint32_t MAIN_MENU_CURSOR = GUEST_MAIN_MENU_ROW;      // byte
constexpr uint32_t MAIN_MENU_LOADSAVE = GUEST_LOADSAVE_CHOICE;  // byte: load/save choice
constexpr uint32_t CUP_MENU_CURSOR = GUEST_CUP_MENU_CURSOR;     // byte
constexpr uint32_t CUP_MENU_LOADSAVE = GUEST_CUP_MENU_LOADSAVE; // byte: load/save choice
constexpr uint32_t LOADSAVE_ENTRY = GUEST_ACTING_PLAYER;        // byte, cleared before the screen
constexpr uint32_t SAVE_BLOCK_WORD = GUEST_SAVE_BLOCK_POINTER;  // word: the save block, 0 = none
constexpr uint32_t SAVE_BLOCK_GAME_MODE = 2165;                 // byte in it: the game mode 0..4
constexpr uint32_t GAME_TEXT_TABLE = GUEST_MENU_TEXT_LINES;     // word n: the address of text n
constexpr int OPTIONS_STATE_WORDS = 9;
extern const uint32_t options_state_words[OPTIONS_STATE_WORDS];
constexpr uint32_t OPTIONS_CURSOR = GUEST_OPTIONS_CURSOR; // byte: rows 0..8, 9 PC OPTIONS
constexpr uint32_t OPTIONS_MUSIC_MODE = GUEST_MUSIC_MODE; // byte: 2 = the song row 8 shows
constexpr uint32_t OPTIONS_MUSIC_SHOWN = 2;

// Game routines the patches call.
constexpr uint32_t GAME_POST_EVENT = 0x8006BAACu;        // a0 machine, a1 event
constexpr uint32_t CUP_MENU_ARROWS = 0x8008DC0Cu;        // a0 player, a1 a2 position, a3 0
constexpr uint32_t OPTIONS_ROW_ACTION = 0x800927CCu;     // the per-row cursor action
constexpr uint32_t OPTIONS_MUSIC_ENTER = 0x80093274u;    // stops the background sample
constexpr uint32_t OPTIONS_MUSIC_LEAVE = 0x800932A8u;    // starts it again

// Events of the game's state machine.
constexpr uint32_t EVENT_START = 1;
constexpr uint32_t EVENT_PC_OPTIONS = 10;
constexpr uint32_t EVENT_CONFIRM = 26;
constexpr uint32_t EVENT_IDLE = 37;
constexpr uint32_t EVENT_LEFT = 46, EVENT_RIGHT = 47;
constexpr uint32_t EVENT_LOADSAVE = 66;
constexpr uint32_t MENU_CONFIRM_BIT = 0x10; // in the game's menu-input enable mask

// Main-menu rows (cursor values); the game knows 0..5.
constexpr int MAIN_ROW_CAR = 1, MAIN_ROW_TRACK = 2, MAIN_ROW_LOADSAVE = 3, MAIN_ROW_GAME_MODE = 5;
constexpr int MAIN_ROW_MULTIPLAYER = 6, MAIN_ROW_EXIT = 7;
constexpr int MAIN_ROWS_NEW = 8, MAIN_ROWS_GAME = 6;
constexpr int OPTIONS_ROW_MUSIC = 8, OPTIONS_ROW_PC = 9;
constexpr int CUP_ROW_LOADSAVE = 3;

// Host state
extern int quit_requested;  // EXIT GAME was confirmed; never cleared
extern char mode_name[32];  // the game-mode row's caption, "GAME MODES" at first

// ---------------------------------------------------------------------------
// Hooks the translated game calls (declared for it in runtime/guest/hooks.h). Arguments in guest
// registers 4..7 and results in register 2 unless host values are named; the guards also
// give their answer as a host value (1: the game's routine returns at once).
void main_menu_neighbor(void);       // a0 row, a1 -1 or +1: v0 the new cursor row
void main_menu_begin_update(void);   // entry of the main menu's text step
void main_menu_end_update(void);     // end of the text step
void main_menu_draw(void);           // the draw step and its per-row variants
void main_menu_arrow_position(void); // entry of the row-arrow routine: a3 = 0 in the new look
void main_menu_primary_mask(void);   // a0 enable mask: v0 the mask
int main_menu_filter_event(void);    // the system core's event-post filter (game_hooks seam, set by
                                     // main_menu_install): a0 machine, a1 event; 1 taken, v0 0
int main_menu_loadsave(void);        // entry of the confirm and race action; 1 handled
void skc_menu_lock_loadsave(void);   // entry of the cup menu's text steps
int skc_menu_block_cycle(void);      // entry of its choice-cycling routines; 1 skipped
int skc_menu_hide_loadsave_arrows(void); // guard of its arrow step; 1 skipped

// The options screen's PC OPTIONS row.
void pc_options_draw(void);                   // end of the options draw step
int pc_options_cursor(int dir);               // entry of the cursor steps; 1 moved here
int pc_options_confirm(void);                 // entry of the confirm step; 1 handled
uint32_t pc_options_input_mask(uint32_t mask); // the input step's enable mask

// Host queries
int main_menu_is_active(void);
int main_menu_overlay_active(void);
int main_menu_quit_requested(void);
void main_menu_request_exit(void);
int main_menu_is_root(void);
int pc_options_overlay_active(void);

// Fills the start-up's front-end seam (the menus' queries, the quit request) and the
// renderer's menu queries.
void main_menu_install(void);
// quit_requested and mode_name back to their start values, for tests.
void main_menu_forget(void);

// The patches into the game's main menu, cup menu and options screen.
#include "runtime/shell/main_menu.h"

#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/gl.h"
#include "runtime/settings/settings_model.h"
#include "runtime/shell/front_hooks.h"
#include "runtime/shell/game_hooks.h"
#include "runtime/shell/pc_options.h"
#include "runtime/shell/shell.h"

// Replaces parts of the game's menus with native rows while the game's own state machine keeps
// running. Several hooks take their arguments from the guest registers and answer in R[2], and the
// look setting is checked as they run, so the same hook serves the game's layout and the native
// one. Around a main menu update, main_menu_begin_update puts the game's text-item count back and
// main_menu_end_update swaps in the native counts, while main_menu_draw adds the native captions.
// Cursor, layout and mode live in guest memory; only the quit flag and the mode caption are kept
// here.
const uint32_t main_menu_state_words[MAIN_MENU_STATE_WORDS] = {
    0x800C5768u, 0x800C5790u, 0x800C579Cu, 0x800C57A8u, 0x800C57B0u, 0x800C57B8u, 0x800C57C8u,
};
// Like the main menu's list, these are addresses of guest words, not states: a screen is active
// when the current state equals the value stored at one of them.
const uint32_t options_state_words[OPTIONS_STATE_WORDS] = {
    0x800C5948u, 0x800C594Cu, 0x800C595Cu, 0x800C5960u, 0x800C5964u,
    0x800C5968u, 0x800C596Cu, 0x800C5970u, 0x800C5974u,
};

// Once set by the exit row or by main_menu_request_exit, this stays set until main_menu_forget, so
// a poll through main_menu_quit_requested does not consume it.
int quit_requested;
char mode_name[32] = "GAME MODES";

namespace {
// The native rows, top to bottom: the cursor row at each position, its caption (the game
// mode's position shows mode_name) and the caption's y.
constexpr int ROWS = MAIN_ROWS_NEW;
// Index is the position on screen, value is the cursor row. Position 3 holds row 6, so the added
// rows 6 and 7 sit among the game's rows 0 to 5 without renumbering them. The captions and y
// values use the same index, and main_menu_draw passes fixed positions to draw_arrows, so a
// reorder must change all of them together.
const int rows[ROWS] = {0, 1, 2, 6, 3, 4, 5, 7};
const char* const labels_modded[ROWS] = {"RACING",    "CAR",     "TRACK", "MULTIPLAYER (WIP)",
                                         "LOAD/SAVE", "OPTIONS", nullptr, "EXIT GAME"};
const int row_y[ROWS] = {428, 494, 555, 605, 658, 707, 759, 808};
constexpr int GAME_MODE_POSITION = 6;
constexpr float CAPTION_X = 304, CAPTION_SIZE = 42;
constexpr float ARROW_LEFT_X = 274, ARROW_RIGHT_X = 574, ARROW_RIGHT_MODE_X = 624;
constexpr float ARROW_DROP = 5, ARROW_SIZE = 32;
constexpr uint32_t MAIN_TEXT_ITEMS = 8, MAIN_HIGHLIGHTS = 3; // the game's own counts
constexpr uint32_t NATIVE_TEXT_ITEMS = 5, NATIVE_HIGHLIGHTS = 0;

// The game modes' texts and the captions used when a text is unusable.
constexpr int MODES = 5;
// Indexed by the mode byte, in the same order as the fallback captions. Mode 4, for example, reads
// the text pointer at GAME_TEXT_TABLE + 4 * 59, which is 236 bytes in.
const uint32_t ids[MODES] = {62, 63, 64, 65, 59};
const char* const fallback[MODES] = {"PRACTICE", "PRACTICE AIRTIME", "EXHIBITION RACE", "AIRTIME CHALLENGE",
                                     "SKARNEL CUP"};
constexpr uint32_t MODE_TEXT_MAX = 24;

// The PC OPTIONS row.
constexpr float PC_ROW_X = 310, PC_ROW_Y = 892, PC_ROW_SIZE = 34;
constexpr float PC_MARK_X = 270, PC_MARK_Y = 894, PC_MARK_SIZE = 32;

bool new_look(void) { return cfg.original_assets == 0; }

// A current state of zero matches nothing; without that test, a listed word that is still zero
// would make the screen count as active.
bool state_is_one_of(const uint32_t* words, int n) {
    uint32_t state = LW(GAME_STATE_CURRENT);
    if (state == 0) return false;
    for (int i = 0; i < n; i++)
        if (LW(words[i]) == state) return true;
    return false;
}

// Every guest register, for the calls the patches make into the game.
struct saved_registers {
    uint32_t r[32], hi, lo;
};
saved_registers save_registers(void) {
    saved_registers s;
    std::memcpy(s.r, R, sizeof s.r);
    s.hi = HI;
    s.lo = LO;
    return s;
}
// This also puts back R[2], so a hook that answers in R[2] has to write it after the restore.
void restore_registers(const saved_registers& s) {
    std::memcpy(R, s.r, sizeof s.r);
    HI = s.hi;
    LO = s.lo;
}

// Posts an event to the game's state machine, all registers kept.
void post_event(uint32_t event) {
    const saved_registers s = save_registers();
    R[4] = GAME_STATE_MACHINE;
    R[5] = event;
    psx_call(GAME_POST_EVENT);
    restore_registers(s);
}

// The steps the begin step and the original look's draw share: the game's text-item count,
// and in the original look its highlight count and the cursor kept within its six rows.
void game_layout_counts(void) {
    SB(MAIN_MENU_LAYOUT, MAIN_TEXT_ITEMS);
    if (new_look()) return;
    SB(MAIN_MENU_HIGHLIGHTS, MAIN_HIGHLIGHTS);
    // Rows 6 and 7 exist only in the native list, so a cursor left on one of them goes back to row
    // 0 in the original look.
    if (LBU(MAIN_MENU_CURSOR) >= (uint32_t)MAIN_ROWS_GAME) SB(MAIN_MENU_CURSOR, 0);
}

// A mapped guest word; false when the address is outside the memory map.
bool mapped_word(uint32_t addr, uint32_t* out) {
    // room receives the bytes available from addr on, so a word cut off by the end of a mapped
    // region is refused as well.
    uint32_t room = 0;
    const uint8_t* p = psx_ptr(addr, &room);
    if (!p || room < 4) return false;
    std::memcpy(out, p, 4);
    return true;
}

// The game-mode caption from the game's text of the current mode.
void update_mode_name(void) {
    uint32_t mode = 0, block = 0;
    if (mapped_word(SAVE_BLOCK_WORD, &block) && block != 0) {
        uint32_t room = 0;
        const uint8_t* p = psx_ptr(block + SAVE_BLOCK_GAME_MODE, &room);
        if (!p || room < 1) return;
        mode = *p;
    }
    if (mode >= (uint32_t)MODES) return; // an unknown mode keeps the caption it had
    uint32_t text = 0, room = 0;
    const uint8_t* s = nullptr;
    if (mapped_word(GAME_TEXT_TABLE + 4 * ids[mode], &text)) s = psx_ptr(text, &room);
    // Bounded by both the mapped room and the 24-character limit. At most 25 bytes reach
    // mode_name, terminator included, which fits its 32.
    uint32_t n = 0;
    while (s && n < room && n < MODE_TEXT_MAX && s[n] >= 32 && s[n] <= 126) n++;
    // 1..23 printable characters and a zero, or 24 printable characters (cut there).
    const bool usable = n == MODE_TEXT_MAX || (n >= 1 && n < room && s[n] == 0);
    if (usable) {
        std::memcpy(mode_name, s, n);
        mode_name[n] = 0;
    } else {
        std::strcpy(mode_name, fallback[mode]);
    }
}

void draw_arrows(int position) {
    const float y = (float)row_y[position] + ARROW_DROP;
    skr_main_menu_text("<", ARROW_LEFT_X, y, ARROW_SIZE, 1);
    skr_main_menu_text(">", position == GAME_MODE_POSITION ? ARROW_RIGHT_MODE_X : ARROW_RIGHT_X, y, ARROW_SIZE, 1);
}
} // namespace

// ---------------------------------------------------------------------------
// Main menu

int main_menu_is_active(void) { return state_is_one_of(main_menu_state_words, MAIN_MENU_STATE_WORDS); }

int main_menu_overlay_active(void) { return main_menu_is_active() && new_look(); }

// Takes the row in R[4] and a direction in R[5], and returns the next row in R[2]. Only the sign
// of R[5] counts, and zero moves down.
void main_menu_neighbor(void) {
    const int row = (int)R[4];
    const int dir = (int32_t)R[5] < 0 ? -1 : +1;
    if (!new_look()) {
        // The game's list wraps over its six rows; adding the row count before the modulo keeps
        // the sum from going negative, so row 0 moving up gives (0 - 1 + 6) % 6 = 5.
        if (row > MAIN_ROW_GAME_MODE) R[2] = dir < 0 ? MAIN_ROW_GAME_MODE : 1;
        else R[2] = (uint32_t)((row + dir + MAIN_ROWS_GAME) % MAIN_ROWS_GAME);
        return;
    }
    // Movement goes by position, not by row number. Down from row 2 (position 2) meets the
    // multiplayer row at position 3 and goes on to position 4, row 3; up from row 0 wraps to
    // position 7, row 7. A row that is not in the list counts as position 0.
    int position = 0;
    for (int p = 0; p < ROWS; p++)
        if (rows[p] == row) position = p;
    do {
        position = (position + dir + ROWS) % ROWS;
    } while (rows[position] == MAIN_ROW_MULTIPLAYER); // never selected
    R[2] = (uint32_t)rows[position];
}

// The update runs with the game's own text-item count, because main_menu_end_update left the
// smaller native one behind in the new look.
void main_menu_begin_update(void) {
    if (front_hooks.track_active()) front_hooks.track_render_reset();
    front_hooks.track_scan();
    game_layout_counts();
}

void main_menu_end_update(void) {
    SB(MAIN_MENU_LAYOUT, new_look() ? NATIVE_TEXT_ITEMS : MAIN_TEXT_ITEMS);
    SB(MAIN_MENU_HIGHLIGHTS, new_look() ? NATIVE_HIGHLIGHTS : MAIN_HIGHLIGHTS);
}

// skr_main_menu_begin comes before every early return, so it also runs on draws that add no
// caption.
void main_menu_draw(void) {
    skr_main_menu_begin();
    if (!new_look()) {
        game_layout_counts();
        return;
    }
    front_hooks.multiplayer_native_update();
    if (shell_online.menu_active() || !main_menu_is_active()) return;
    update_mode_name();
    const uint32_t cursor = LBU(MAIN_MENU_CURSOR);
    for (int p = 0; p < ROWS; p++)
        skr_main_menu_text(labels_modded[p] ? labels_modded[p] : mode_name, CAPTION_X, (float)row_y[p],
                           CAPTION_SIZE, cursor == (uint32_t)rows[p]);
    if (cursor == MAIN_ROW_CAR) draw_arrows(1);
    if (cursor == MAIN_ROW_TRACK) draw_arrows(2);
    if (cursor == MAIN_ROW_GAME_MODE) draw_arrows(GAME_MODE_POSITION);
}

void main_menu_arrow_position(void) {
    if (new_look()) R[7] = 0; // the native captions carry their own arrows
}

// Adds the confirm bit to the mask in R[4] on the two native rows, which the game's own mask does
// not have to know about.
void main_menu_primary_mask(void) {
    const uint32_t cursor = LBU(MAIN_MENU_CURSOR);
    R[2] = new_look() && (cursor == MAIN_ROW_MULTIPLAYER || cursor == MAIN_ROW_EXIT) ? R[4] | MENU_CONFIRM_BIT
                                                                                       : R[4];
}

// Returns 1 with R[2] = 0 when the event is swallowed. A return of 0 lets it go on, possibly
// rewritten in R[5]. It acts only in the main menu state itself, while that state is running and
// no other is pending, so events during a transition pass untouched.
int main_menu_filter_event(void) {
    if (!new_look() || R[4] != GAME_STATE_MACHINE || LW(GAME_STATE_CURRENT) != MAIN_MENU_STATE ||
        LHU(GAME_STATE_PHASE) != GAME_STATE_RUNNING || LHU(GAME_STATE_PENDING) != 0xFFFFu)
        return 0;
    const uint32_t cursor = LBU(MAIN_MENU_CURSOR), event = R[5];
    bool taken = false;
    if (shell_online.menu_active() && event == EVENT_IDLE) {
        taken = true;
    } else if (cursor == MAIN_ROW_LOADSAVE) {
        // Written for any event that arrives on this row, including those passed on; left and
        // right are swallowed so they cannot change the entry.
        SB(MAIN_MENU_LOADSAVE, 1);
        if (event == EVENT_LEFT || event == EVENT_RIGHT) taken = true;
        else if (event == EVENT_START) R[5] = EVENT_CONFIRM; // start works as confirm there
    } else if (event == EVENT_CONFIRM || event == EVENT_START) {
        if (cursor == MAIN_ROW_EXIT) {
            quit_requested = 1;
            taken = true;
        } else if (cursor == MAIN_ROW_MULTIPLAYER) {
            taken = true;
        }
    }
    if (!taken) return 0;
    R[2] = 0;
    return 1;
}

// Returns 1 when it has handled the row itself. Both bytes are written before the event is posted,
// so they are already in place when the game handles it.
int main_menu_loadsave(void) {
    if (!new_look() || LBU(MAIN_MENU_CURSOR) != MAIN_ROW_LOADSAVE) {
        R[2] = 0;
        return 0;
    }
    SB(MAIN_MENU_LOADSAVE, 1);
    SB(LOADSAVE_ENTRY, 0);
    post_event(EVENT_LOADSAVE);
    R[2] = 1;
    return 1;
}

int main_menu_quit_requested(void) { return quit_requested; }

void main_menu_request_exit(void) { quit_requested = 1; }

int main_menu_is_root(void) { return LW(GAME_STATE_CURRENT) == LW(main_menu_state_words[0]); }

// ---------------------------------------------------------------------------
// Cup menu

void skc_menu_lock_loadsave(void) {
    if (new_look()) SB(CUP_MENU_LOADSAVE, 1);
}

// A return of 1, mirrored in R[2], reports the cycling as handled; in the original look both are 0
// and the game's own step applies.
int skc_menu_block_cycle(void) {
    if (!new_look()) {
        R[2] = 0;
        return 0;
    }
    SB(CUP_MENU_LOADSAVE, 1);
    R[2] = 1;
    return 1;
}

int skc_menu_hide_loadsave_arrows(void) {
    if (!new_look() || LBU(CUP_MENU_CURSOR) != CUP_ROW_LOADSAVE) {
        R[2] = 0;
        return 0;
    }
    const saved_registers s = save_registers();
    for (uint32_t player = 0; player < 2; player++) {
        // The arguments are loaded anew for each player, since the call into the game may change
        // the registers.
        R[4] = player;
        R[5] = R[6] = 0xFFFFFFFFu; // no position: that player's arrows are not shown
        R[7] = 0;
        psx_call(CUP_MENU_ARROWS);
    }
    restore_registers(s);
    R[2] = 1;
    return 1;
}

// ---------------------------------------------------------------------------
// Options screen

int pc_options_overlay_active(void) { return state_is_one_of(options_state_words, OPTIONS_STATE_WORDS); }

void pc_options_draw(void) {
    skr_main_menu_begin();
    if (!pc_options_overlay_active()) return;
    const bool on_row = LBU(OPTIONS_CURSOR) == (uint32_t)OPTIONS_ROW_PC;
    skr_main_menu_text("PC OPTIONS", PC_ROW_X, PC_ROW_Y, PC_ROW_SIZE, on_row);
    if (on_row) skr_main_menu_text(">", PC_MARK_X, PC_MARK_Y, PC_MARK_SIZE, 1);
}

// Handles only the moves that touch the added row and returns 0 for the others. The ring runs from
// the last game row to PC OPTIONS to row 0, and back the same way. The music row is the last one
// only while it is shown; otherwise it is the row before it.
int pc_options_cursor(int dir) {
    const int last = LBU(OPTIONS_MUSIC_MODE) == OPTIONS_MUSIC_SHOWN ? OPTIONS_ROW_MUSIC : OPTIONS_ROW_MUSIC - 1;
    const int row = (int)LBU(OPTIONS_CURSOR);
    int to;
    if (dir < 0 && row == 0) to = OPTIONS_ROW_PC;
    else if (dir < 0 && row == OPTIONS_ROW_PC) to = last;
    else if (dir > 0 && row == OPTIONS_ROW_PC) to = 0;
    else if (dir > 0 && row == last) to = OPTIONS_ROW_PC;
    else return 0; // the game's own step moves between its rows
    const saved_registers s = save_registers();
    // Leaving the music row is run here only when moving down, as a move up from it stays among
    // the game's rows. The new cursor is stored before the enter and row action calls, so the game
    // code sees the row it is moving to.
    if (dir > 0 && row == OPTIONS_ROW_MUSIC) psx_call(OPTIONS_MUSIC_LEAVE);
    SB(OPTIONS_CURSOR, (uint32_t)to);
    if (to == OPTIONS_ROW_MUSIC) psx_call(OPTIONS_MUSIC_ENTER);
    psx_call(OPTIONS_ROW_ACTION);
    restore_registers(s);
    return 1;
}

// Returns 0 on the game's own rows, leaving the confirm to the game.
int pc_options_confirm(void) {
    if (LBU(OPTIONS_CURSOR) != (uint32_t)OPTIONS_ROW_PC) return 0;
    // During an online session the row only sends the event: the page stays closed.
    if (!shell_online.active()) settings_open_pc();
    post_event(EVENT_PC_OPTIONS);
    return 1;
}

uint32_t pc_options_input_mask(uint32_t mask) {
    return LBU(OPTIONS_CURSOR) == (uint32_t)OPTIONS_ROW_PC ? mask | MENU_CONFIRM_BIT : mask;
}

// ---------------------------------------------------------------------------
void main_menu_install(void) {
    game_hooks.main_menu_event = main_menu_filter_event;
    shell_front.quit_requested = main_menu_quit_requested;
    shell_front.main_menu_overlay_active = main_menu_overlay_active;
    shell_front.pc_options_overlay_active = pc_options_overlay_active;
    skr_draw_hooks.main_menu_is_active = main_menu_is_active;
    skr_draw_hooks.main_menu_overlay_active = main_menu_overlay_active;
    skr_draw_hooks.pc_options_overlay_active = pc_options_overlay_active;
}

// Puts the quit flag and caption back to their starting values; the caption matters because
// update_mode_name keeps the old one when the mode is unknown. The installed hooks stay in place.
void main_menu_forget(void) {
    quit_requested = 0;
    std::strcpy(mode_name, "GAME MODES");
}

// The PC settings: the `cfg` record (runtime/settings, read by the renderer and the audio
// too), the ini files it is loaded from and saved to, the window-size and render-resolution tables,
// and the player buttons that the keyboard and a game controller give through the
// bindings. Main thread only.
#pragma once
#include <cstdint>

#include "runtime/settings/settings_model.h"

struct SDL_Window;
struct _SDL_GameController;
typedef struct _SDL_GameController SDL_GameController;

// Controller bindings that are not buttons.
constexpr int32_t SETTINGS_PAD_LEFT_TRIGGER = 100;
constexpr int32_t SETTINGS_PAD_RIGHT_TRIGGER = 101;
constexpr int32_t SETTINGS_PAD_NONE = -1;
constexpr int32_t SETTINGS_PAD_BUTTONS = 21; // buttons 0..20
// A key binding is a place on the keyboard, its scancode (the key drives by where it is),
// named by the character the keyboard's layout puts there. A name whose character no key of
// the layout gives and a US keyboard has no place for (ö on a US keyboard) is kept as this flag
// with the character's code point: the files keep it, and it is looked up in the layout at each
// read (settings_key_scancode), so a layout switched to later finds its key.
constexpr int32_t SETTINGS_KEY_CHARACTER = 0x01000000;
constexpr int32_t SETTINGS_KEY_CODE_MASK = 0x001FFFFF;
// The largest window SDL makes, each side.
constexpr int SETTINGS_WINDOW_MAX = 16384;
// Trigger and stick thresholds of the player buttons.
constexpr int SETTINGS_TRIGGER_PRESS = 8000;
constexpr int SETTINGS_STICK_X = 12000;
constexpr int SETTINGS_STICK_Y = 16000;

// Actions in binding order: ini names, pad_bits bits, default and outdated layouts.
extern const char* const btn_ini[SETTINGS_ACTIONS];
extern const int32_t btn_bit[SETTINGS_ACTIONS];
extern const int32_t def_key[SETTINGS_ACTIONS];
extern const int32_t def_key2[SETTINGS_ACTIONS];
extern const int32_t def_pad[SETTINGS_ACTIONS];
extern const int32_t old_def_key[SETTINGS_ACTIONS];
extern const int32_t old_custom_pad[SETTINGS_ACTIONS];

// ---------------------------------------------------------------------------
// Window sizes: 21 built in, up to 8 more added at run time (SK_WINDOW, SK_SCALE, the
// monitor's largest mode). The table only grows.
constexpr int SETTINGS_MAX_WINS = 32;
constexpr int SETTINGS_BUILTIN_WINS = 21;
constexpr int SETTINGS_MAX_CUSTOM_WINS = 8;
constexpr int SETTINGS_DEFAULT_WIN = 6; // 1280x720
struct settings_win {
    int32_t w, h;
    const char* label;
};
extern settings_win wins[SETTINGS_MAX_WINS];
extern int nwins;
extern int custom_win_count;
extern char custom_win_labels[SETTINGS_MAX_CUSTOM_WINS][32];
// SK_WINDOW or SK_SCALE was given at the last load: the size is the player's (a refused value
// gives the default size), and the monitor's largest mode does not replace it.
extern int win_configured;

// A settings file longer than this is neither read nor written.
constexpr size_t SETTINGS_FILE_MAX = 1u << 20;
// The settings file that settings_save writes.
constexpr int SETTINGS_PATH_MAX = 600;
extern char ini_path[SETTINGS_PATH_MAX];

// ---------------------------------------------------------------------------
// Seams the settings call out through. Defaults: no renderer (nothing to switch off), no
// PC options page (never open), and SDL's own keyboard state and controller reads.
struct settings_hooks_t {
    void (*bloom_set)(int level);
    void (*shader_disable)(void);
    int (*page_open)(void);
    const uint8_t* (*keyboard_state)(int* count);
    int (*controller_button)(SDL_GameController* controller, int button);
    int (*controller_axis)(SDL_GameController* controller, int axis);
    int (*key_scancode)(int32_t keycode); // the layout's scancode of a key, 0 none
    int32_t (*scancode_key)(int scancode); // the layout's key at a scancode, 0 none
};
extern settings_hooks_t settings_hooks;
void settings_hooks_set_defaults(void);

// Back to the state of process start: cfg zero, the built-in window sizes only,
// "skarnel.ini", the Escape pulse cleared. The seams and the registered callbacks stay.
// The settings outlive session restarts (the window sizes only grow, the profile's path
// stays, cfg is carried around online sessions), so the restart loop does not call this;
// settings_input_reset is the part that a restart may clear.
void settings_reset(void);

// ---------------------------------------------------------------------------
// Ini files. load_ini takes only the settings keys (see settings_ini_key_allowed) into
// the process environment; other keys are logged and skipped. A file that cannot be
// opened changes nothing. Without override, variables already set win.
void load_ini(const char* path, int override);
// 1 when an ini file may set this key: the settings keys, the bindings (KEY_, PAD_,
// KEY2_, PAD2_ and an action name) and, while SK_DIAGNOSTICS is set in the environment,
// SK_TRACK_STATS and SK_WHEEL_STATS. Diagnostic and path keys come from the real
// environment only.
int settings_ini_key_allowed(const char* key);
// 1 when the file was not read at its latest load (too long, or in UTF-16): settings_save
// then leaves it as it is and fails.
int settings_ini_refused(const char* path);
void settings_set_path(const char* path); // null: "skarnel.ini"; cut at 599 characters
void settings_load(void);                 // rebuilds cfg from the environment
// Writes the settings file: the settings in a fixed, commented layout, then every other
// line of the old file. Returns 0, or -1 when the file could not be written (then the old
// file is untouched, and the log line with the system's reason and the on-screen notice say
// so; the next save that works logs "settings: <path> written again").
int settings_save(void);
void reset_controls(void);
// A look preset 0..2 with its four fields (Performance also switches bloom and the user
// shader off through the seams); other values are ignored.
void settings_set_preset(int preset);
// A binding value as the files write it: a key name or "none"; a button name (SDL's),
// "lefttrigger", "righttrigger" or "none". A key name of one character is the key of the
// keyboard's layout that gives it (a capital: its small letter), else the key at its place on
// a US keyboard, else that character kept (SETTINGS_KEY_CHARACTER); a longer name is SDL's name
// of a scancode ("Left Shift", "Keypad 8"). 1 with *out set, 0 when the value is empty or
// unknown (the binding then keeps its default).
int settings_parse_key(const char* value, int32_t* out);
int settings_parse_pad(const char* value, int32_t* out);
// The key binding of a key the page saw pressed: its scancode where settings_key_name can name
// that, else the character of its key (keycode) where SDL names and takes back that; 0 when
// neither can be written to a settings file and read again.
int32_t settings_key_binding(int scancode, int32_t keycode);
// The scancode a key binding reads (a kept character's in the keyboard's layout now, else at
// its place on a US keyboard), 0 for none.
int settings_key_scancode(int32_t binding);
// The key bindings read again from the environment, now that the keyboard's layout is known
// (SDL has it once its video runs): a name of one character is the layout's key of it. Each
// name no key of this layout gives is said once in the log.
void settings_keys_in_layout(void);
// A binding made on the page: the action takes the value, and an action of the same table
// that had it takes the action's old value, so that no key or button presses two buttons.
// The other action's index, or -1 when none had it.
int settings_bind(int32_t* table, int action, int32_t value, int32_t none);
// Two actions of one player bound to the same key or button: the first in the actions'
// order keeps it; the later one takes its default when no other action has that, else none.
// report(action, kept_by, used, context) is told each later one, in order. table: 0 player
// 1's keys, 1 player 1's buttons, 2 player 2's keys, 3 player 2's buttons.
void settings_bound_once(int32_t* bindings, int table,
                                   void (*report)(int table, int action, int kept_by, int32_t used, void* context),
                                   void* context);
// The bindings settings_load builds from the environment (keys, pads, keys2, pads2, each
// SETTINGS_ACTIONS long), before a key or button bound twice is sorted out.
void settings_bindings_from_environment(int32_t* keys, int32_t* pads, int32_t* keys2, int32_t* pads2);
// Whether settings_load takes a settings file's value of key as written: 1 (also for keys
// it has no rule for), or 0 with what it uses instead written to `instead` (the default,
// the nearest value in range, or the value read from the number at the value's start). It
// reads each key by the same rule as settings_load (one table of the numeric keys, one
// reader each for SK_WINDOW, SK_SCALE and the bindings).
int settings_check_value(const char* key, const char* value, char* instead, int size);
// The names settings_save writes for a binding ("none" when there is nothing to name): a
// key by the Latin character the keyboard's layout puts on it where that name reads back as
// the key, else by SDL's name of its scancode (the key's name on a US keyboard).
const char* settings_key_name(int32_t binding);
const char* settings_pad_name(int32_t binding);

// ---------------------------------------------------------------------------
// Window and displays
void settings_detect_display(void);
void settings_window_size(int* w, int* h);
// The wins entry at window_size (the default entry when the index is out of range).
const settings_win* settings_current_win(void);
void settings_display_position(int* x, int* y);
// Sets the window mode; with a window applies it with the current size and, when that
// fails, keeps the previous mode. Then saves. Returns 0, or -1 when the mode was refused.
int settings_set_fullscreen(SDL_Window* window, int mode);
int find_or_add_win(int w, int h, int native);
// The window size after current in direction dir (+1 or -1, wrapping) among those that fit
// max_w x max_h (a display's size); current itself when no other one fits.
int settings_step_win(int current, int dir, int max_w, int max_h);


// Game-state callbacks registered by the start-up; without one the answer is 0.
void settings_set_in_race_callback(int (*fn)(void));
void settings_set_pause_menu_callback(int (*fn)(void));
int settings_in_race(void);
int settings_pause_menu_active(void);

// ---------------------------------------------------------------------------
// Player buttons: the pad_bits of player 0 or 1 from the keyboard and a controller (may
// be null). mode: 0 gamepad + keyboard, 1 gamepad only, 2 keyboard only. 0 while the PC
// options page is open and for any other player.
int32_t settings_player_bits(int player, SDL_GameController* controller, int mode);
int32_t settings_pad_bits(SDL_GameController* controller); // player 0 in mode `input`
void settings_input_reset(void); // forgets the Escape-key pulse, the taps and the taken keys
// A key press that reached the game (poll_events, not taken by the settings or the lobby):
// the key reads as held until the game's next pad read (settings_taps_seen), so a press and
// its release within one frame (a quick tap, a macro, xdotool's key) is not lost between two
// reads of the keyboard's state.
void settings_key_tap(int scancode);
// The pad read of a vblank has taken both pads: the keys tapped before it are released.
void settings_taps_seen(void);
// A key press the shell acted on (the window-mode chord, a key of the PC options page, F8 ...):
// the key is the shell's until it is let go, and the pads read it as not held meanwhile, so
// Alt+Return is never also the game's Return. A key that the keyboard's state shows let go
// (its release lost with the window's focus) is the game's again at the next pad read.
void settings_key_taken(int scancode);
// 1 when the key was taken by the shell (its release, or a repeat of its press, is the shell's
// too); a release gives the key back.
int settings_key_is_taken(int scancode);
int settings_key_released(int scancode);

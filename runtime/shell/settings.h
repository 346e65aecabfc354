// The PC settings: the `cfg` record that the shell, the renderer and the audio read, the
// ini files it is loaded from and saved to, the window-size and render-resolution tables,
// and the player buttons that the keyboard and a game controller give through the
// bindings. Main thread only.
#pragma once
#include <cstdint>

struct SDL_Window;
struct _SDL_GameController;
typedef struct _SDL_GameController SDL_GameController;

// ---------------------------------------------------------------------------
// The record. 75 int32 fields in a fixed order: it is copied as one block around online
// sessions, so the layout never changes.
constexpr int SETTINGS_ACTIONS = 14;

struct cfg_t {
    int32_t window_size;     // index into wins
    int32_t fullscreen;      // 0 window, 1 fullscreen, 2 borderless
    int32_t aspect;          // 0 4:3, 1 16:9, 2 panoramic field of view, 3 ultrawide 21:9
    int32_t vsync;           // 0/1
    int32_t original_assets; // 0/1: the game's own art and menus
    int32_t render_fps;      // 0 (unlimited), 60, 120, 144
    int32_t display;         // monitor index (missing ones are mapped by sk_display_index)
    int32_t preset;          // 0 Classic, 1 Modern, 2 Performance, 3 Custom
    int32_t res;             // index into ress
    int32_t filter;          // 0 sharp, 1 bilinear
    int32_t dither;          // 0/1: console dithering and 15-bit colour
    int32_t smooth;          // 0 sharp, 1 smooth final scaling
    int32_t sfxboost;        // dB, 0..24
    int32_t musicend;        // 0 repeat, 1 random song, 2 next song
    int32_t anim_sync;       // 1 match frame rate, 0 locked 60 Hz
    int32_t keys[SETTINGS_ACTIONS];  // player 1 keyboard: SDL scancode, 0 none
    int32_t pads[SETTINGS_ACTIONS];  // player 1 controller: button 0..20, 100/101 triggers, -1 none
    int32_t stick;           // player 1 left stick also steers
    int32_t input;           // player 1: 0 gamepad + keyboard, 1 gamepad only, 2 keyboard only
    int32_t local_play;      // 0 two gamepads, 1 P1 keyboard + P2 first gamepad, 2 two keyboards
    int32_t keys2[SETTINGS_ACTIONS]; // player 2 keyboard
    int32_t pads2[SETTINGS_ACTIONS]; // player 2 controller
    int32_t stick2;          // player 2 left stick also steers
};
static_assert(sizeof(cfg_t) == 75 * 4, "cfg is 75 int32 fields");

extern cfg_t cfg;

// Controller bindings that are not buttons.
constexpr int32_t SETTINGS_PAD_LEFT_TRIGGER = 100;
constexpr int32_t SETTINGS_PAD_RIGHT_TRIGGER = 101;
constexpr int32_t SETTINGS_PAD_NONE = -1;
constexpr int32_t SETTINGS_PAD_BUTTONS = 21; // buttons 0..20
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
extern int win_configured; // SK_WINDOW or SK_SCALE chose the size at the last load

// Render resolutions (lines; 0 = match the window) and the preset names.
constexpr int SETTINGS_RESS = 11;
struct settings_res {
    int32_t lines;
    const char* label;
};
extern const settings_res ress[SETTINGS_RESS];
extern const char* const looks[3];
constexpr int SETTINGS_PRESET_CLASSIC = 0;
constexpr int SETTINGS_PRESET_MODERN = 1;
constexpr int SETTINGS_PRESET_PERFORMANCE = 2;
constexpr int SETTINGS_PRESET_CUSTOM = 3;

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
void settings_set_path(const char* path); // null: "skarnel.ini"; cut at 599 characters
void settings_load(void);                 // rebuilds cfg from the environment
// Writes the settings file: the settings in a fixed, commented layout, then every other
// line of the old file. Returns 0, or -1 when the file could not be written (then the old
// file is untouched).
int settings_save(void);
void reset_controls(void);
// A binding value as the files write it: a key name (SDL's) or "none"; a button name
// (SDL's), "lefttrigger", "righttrigger" or "none". 1 with *out set, 0 when the value is
// empty or unknown (the binding then keeps its default).
int settings_parse_key(const char* value, int32_t* out);
int settings_parse_pad(const char* value, int32_t* out);
// The names settings_save writes for a binding ("none" when there is nothing to name).
const char* settings_key_name(int32_t scancode);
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
int settings_res_lines(int window_height);

// Audio fields
int settings_sfxboost(void);
int settings_musicend(void);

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
void settings_input_reset(void); // forgets the Escape-key pulse

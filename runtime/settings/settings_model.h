// The settings model: the `cfg` record that the shell writes and the renderer, the audio and
// the shell read, the render-resolution table and the look presets. It sits below all of
// them, so the renderer reads the settings without knowing the shell. Main thread only.
#pragma once
#include <cstdint>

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

// The lines of the internal frame for the resolution setting: the table's, or the window
// height for "Match window" (and for an index out of range).
int settings_res_lines(int window_height);

// The audio fields, range-guarded: the effects boost in dB (0..24) and the end-of-song
// policy (0 repeat, 1 random, 2 next; 1 for a value out of range).
int settings_sfxboost(void);
int settings_musicend(void);

// The lobby's picture: a 1920 x 1080 canvas (0xAARRGGBB, row-major) painted on the CPU from
// one of two full-screen background pictures, texts in the HD font atlas (or the 8 x 16
// bitmap font when the atlas is missing) and two transparent windows through which the
// game's main menu shows its car and track previews. The renderer uploads it whenever its
// version changes and lays it over the game's frame; it is redrawn only when the lobby's
// dirty flag is set. Main thread only.
#pragma once
#include <cstdint>

#include "runtime/shell/multiplayer_menu.h"

constexpr int MP_CANVAS_W = 1920, MP_CANVAS_H = 1080;
// Entry 0 is the background of page 1, entry 1 of every other page.
constexpr const char* MP_ART_PATH_FORMAT = "resources/ui/screens/MENUMULTIPLAYER%d.png";
constexpr uint32_t MP_TRANSPARENT = 0x00000000u;
constexpr int MP_ROW_Y[5] = {436, 505, 566, 616, 667};
constexpr int MP_STATUS_LINE = 78; // characters of the status's first line
// The two windows the game's previews show through (inclusive edges).
constexpr int MP_CAR_WINDOW_X0 = 620, MP_CAR_WINDOW_X1 = 1086, MP_CAR_WINDOW_Y0 = 330, MP_CAR_WINDOW_Y1 = 509;
constexpr int MP_TRACK_WINDOW_X0 = 1130, MP_TRACK_WINDOW_X1 = 1606, MP_TRACK_WINDOW_Y0 = 620, MP_TRACK_WINDOW_Y1 = 937;

// What the drawing asks of the lobby's neighbours: the display names of cars and tracks and
// the other player's car label (online naming), and whether the game's front end has
// finished booting into the lobby (the front-end driver). Defaults, for those absent: empty
// names and label, the lobby's laps, and a front end that is ready.
struct multiplayer_canvas_hooks_t {
    const char* (*car_name)(uint32_t car);
    const char* (*track_name)(uint32_t track);
    // The laps raced on a track when the lobby sets `laps` (a custom track sets its own).
    uint32_t (*track_laps)(uint32_t track, uint32_t laps);
    // The label of the other player's car into buffer (64 bytes); the buffer.
    const char* (*remote_car_label)(const room_info* remote, char* buffer);
    int (*native_ready)(void);
};
extern multiplayer_canvas_hooks_t multiplayer_canvas_hooks;
void multiplayer_canvas_hooks_set_defaults(void);

// Allocates the canvas and both pictures, loads the pictures and the HD font atlas. A
// picture that is missing or not exactly 1920 x 1080 is logged and its page gets a plain
// background. 0 when the canvas itself cannot be had (logged; no lobby picture then).
int multiplayer_canvas_load(void);
// The canvas, redrawn first when the lobby is dirty; null while the lobby is not active.
const uint32_t* multiplayer_menu_frame(void);
uint32_t multiplayer_menu_version(void); // counts the redraws
int multiplayer_menu_art(void);          // the background picture's index: 0 on page 1, else 1
// One line of text with its left edge at x and its top at y, size pixels high: fitted into
// max_width with the atlas, at full width (size / 16 times the 8 x 16 font) without it.
void mp_text(uint32_t* canvas, const char* text, int x, int y, int size, int max_width, int highlight);

// 1 while the HD atlas is in use.
int multiplayer_canvas_atlas(void);
// Frees the canvas, the pictures and the atlas and zeroes the version, for tests.
void multiplayer_canvas_forget(void);

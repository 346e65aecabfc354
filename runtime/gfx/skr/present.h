// Presentation: at every presented frame the renderer picks the command list that belongs
// on screen, keeps one image per VRAM display area so that frames which redraw only part
// of the screen build on the previous one, brings the VRAM mirror up to date (changed
// lines only), draws the list at the internal resolution, softens the widened sides of 2D
// screens, writes screenshots and render diagnostics, and scales the frame into the window
// with letter or pillar boxes; then the overlays, and the swap. Also the full-window
// pictures (video frames, the PC options page, 640 x 480 overlays).
//
//   gl_present.cpp       skr_present and its steps, the window box, the overlays
//   gl_present_vram.cpp  the VRAM shadow and the upload ring
//   gl_present_diag.cpp  save_fbo and the render diagnostic files
//   gl_present_show.cpp  skr_show_video, skr_show_overlay, session pause
//
// Main thread only, with the context current.
#pragma once
#include <cstdint>

#include "runtime/gfx/gpu.h"
#include "runtime/gfx/skr/gl.h"

struct SDL_Window;

// ---------------------------------------------------------------------------
// Sizes of the pictures the presentation shows.
constexpr int SKR_MP_MENU_W = 1920, SKR_MP_MENU_H = 1080; // the multiplayer menu's picture
constexpr int SKR_PC_PAGE_W = 1920, SKR_PC_PAGE_H = 1080; // the PC options page
constexpr int SKR_AREAS = 3;                               // display areas with an image

// ---------------------------------------------------------------------------
// Entry points

// Renders and shows one frame for the console's display; with a screenshot path the
// internal frame is written there as a BMP. Returns 0.
int skr_present(SDL_Window* window, const gpu_display* display, const char* screenshot_path);
// BGRA pixels (width x height) fitted into the window and swapped; null leaves video mode.
// Returns 0.
int skr_show_video(SDL_Window* window, const uint32_t* pixels, int width, int height);
// A 640 x 480 BGRA picture as a 4:3 box centred in the window over black, swapped.
void skr_show_overlay(SDL_Window* window, const uint32_t* pixels);
// The current frame image (fw x fh) as a 32-bit BMP: 0, or -1 after a log line.
int save_fbo(const char* path);
// The rectangle a native draw rectangle (x, y, width, height) covers once the aspect
// setting widens it.
void skr_world_bounds(const int32_t rect[4], float* x0, float* y0, float* x1, float* y1);
// The world rectangle shown for a native drawing size (left, top, right, bottom into out):
// skr_world_bounds of (0, 0, width, height) while the renderer runs, else that rectangle.
void skr_view_bounds(float* out, uint32_t width, uint32_t height);
// The publication sequence number of the frame last shown; 0 for a live list or nothing.
uint32_t skr_frame_sequence(void);
// 0: the built-in art textures are made again; otherwise the built-in art, the multiplayer
// artwork and both converted textures are deleted.
void skr_session_pause(int flag);
// Creates the frame buffer and texture when *fbo is 0, then (re)specifies the texture as
// RGBA8 of skr_fw x skr_fh (linear, clamped) and attaches it; unit 0 gets vramtex again.
void area_tex(uint32_t* fbo, uint32_t* texture);

// Performance-counter ticks spent uploading VRAM and swapping; take_times reads them in
// milliseconds (their sum is returned) and sets them back to 0.
extern uint64_t skr_t_up, skr_t_swap;
double skr_present_take_times(double* upload_ms, double* swap_ms);

// ---------------------------------------------------------------------------
// The window box: the part of a W x H drawable that shows the frame (x, y, width, height
// in GL's bottom-up pixels) for the aspect setting.
void skr_window_box(int aspect, int w, int h, int32_t box[4]);
// The internal frame size for the display rectangle, the settings and the drawable.
void skr_frame_size(const gpu_display& d, int drawable_w, int drawable_h, int* fw, int* fh);

// ---------------------------------------------------------------------------
// What the presentation asks components that are not in the renderer. Defaults: draw_list
// draws (skr_draw_list), no PC options page picture, no settings overlay, no custom-track
// notice, no multiplayer menu picture, SDL's swap of the GL window, no notice of files
// that could not be written, and nobody told of a render diagnostic written.
struct skr_present_hooks_t {
    void (*draw_list)(const skr_command_list* list, skr_rect d);
    const uint32_t* (*pc_page_frame)(void); // 1920 x 1080 BGRA, null when closed
    int (*settings_overlay_open)(void);
    void (*settings_overlay_render)(uint32_t* overlay); // 640 x 480 BGRA
    int (*track_notice)(uint32_t* overlay); // 1 when it drew a notice into the overlay
    const uint32_t* (*multiplayer_frame)(void); // 1920 x 1080 BGRA, null when hidden
    uint32_t (*multiplayer_version)(void);
    void (*swap)(SDL_Window* window);
    int (*files_notice_open)(void);
    void (*files_notice_render)(uint32_t* overlay); // 640 x 480 BGRA, over what it holds
    // The render diagnostic (F8) was written: its files' common name in the working folder,
    // and 1 when every file was written whole.
    void (*diag_written)(const char* name, int whole);
};
extern skr_present_hooks_t skr_present_hooks;
void skr_present_hooks_set_defaults(void);

// ---------------------------------------------------------------------------
// VRAM upload counters (since the process started or skr_present_forget).
struct skr_vram_upload_stats {
    uint64_t lines;      // VRAM lines sent to a ring texture
    uint64_t runs;       // uploads of consecutive lines
    uint64_t compared;   // lines compared with the shadow
    uint64_t full;       // whole-picture uploads (no shadow)
};
extern skr_vram_upload_stats skr_vram_stats;

// The frame buffer holding the current frame's image and its texture.
extern uint32_t skr_cur_fbo, skr_cur_tex;
// The shown list of the last presentation (null for none) and its area entry (-1 none).
extern const skr_command_list* skr_shown_list;
extern int skr_shown_area;

// Back to the start state: no frame size, no area images, no shadow, the ring at its
// first texture, counters 0, hooks kept. GL objects are forgotten, not deleted (tests
// start a new context).
void skr_present_forget(void);

// Inside the presentation (gl_present_vram.cpp): brings the ring texture in use up to
// date with picture (a snapshot or the live VRAM; serial tells snapshots apart, 0 for
// the live VRAM).
void skr_vram_sync(const uint16_t* picture, uint32_t serial);
void skr_vram_forget(void);
// The render diagnostic (gl_present_diag.cpp) for the shown list (null: absent).
void skr_render_diag(const skr_command_list* list, const gpu_display& d);
void skr_diag_forget(void);
// The default frame buffer (the window as shown, w x h) as a BMP: 0, or -1 after a log line.
int skr_save_window(const char* path, int w, int h);
// A picture on texture unit 1 drawn with ovprog into (x, y, w, h) of the bound frame
// buffer, alpha-blended when blend is non-zero (gl_present_show.cpp).
void skr_draw_picture(uint32_t texture, int x, int y, int w, int h, int blend);
// A 640 x 480 BGRA picture into ovtex, and its 4:3 box centred in a W x H window.
void skr_overlay_upload(const uint32_t* pixels);
void skr_overlay_box(int W, int H, int32_t box[4]);
// The video texture forgotten (gl_present_show.cpp).
void skr_show_forget(void);

// The monitors and the game window's mode: how many displays there are, a safe display
// index, a one-line label for the settings, fitting a window into a display's usable
// area, and switching the window between windowed, fullscreen and borderless.
#pragma once
#include <cstddef>

struct SDL_Window;

// Window modes, as the settings store them.
constexpr int SK_MODE_WINDOWED = 0;
constexpr int SK_MODE_FULLSCREEN = 1;
constexpr int SK_MODE_BORDERLESS = 2;

// A fitted window is never smaller than this.
constexpr int SK_FIT_MIN_W = 320;
constexpr int SK_FIT_MIN_H = 240;
// Room left for the window's frame and the task bar: taken off the usable width when it
// exceeds 64, off the usable height when it exceeds 80.
constexpr int SK_FIT_MARGIN_W = 16;
constexpr int SK_FIT_MARGIN_H = 40;

// What the display functions ask SDL (tests put two displays there). Defaults: SDL's own.
struct sk_display_hooks_t {
    int (*count)(void);                       // SDL's displays, negative on error
    int (*window_display)(SDL_Window* window); // the display a window is on, negative on error
};
extern sk_display_hooks_t sk_display_hooks;
void sk_display_hooks_set_defaults(void);

// Number of displays; 0 when SDL reports an error (video not started included).
int sk_display_count(void);
// The index when it names an existing display, else 0.
int sk_display_index(unsigned index);
// "2/3: NAME 1920x1080 @60 Hz" ("2/3: NAME 1920x1080, rate unknown" when the display gives no
// rate, or "No display detected") into buffer; returns the
// formatted length as snprintf does (the text is cut to fit the buffer).
int sk_display_label(unsigned index, char* buffer, size_t size);
// Shrinks *width x *height, keeping its aspect, to fit a usable area of usable_w x
// usable_h (the margins are taken off here); never below 320 x 240. Sizes that are
// missing or not positive, and a usable area that is not positive, change nothing.
void sk_display_fit_size(int usable_w, int usable_h, int* width, int* height);
// The same against the usable bounds of a display; nothing happens without one.
void sk_display_fit_window(unsigned index, int* width, int* height);
// The display's current (desktop) size, and its usable area (without the desktop's panels).
// 0, or -1 without that display.
int sk_display_size(unsigned index, int* width, int* height);
int sk_display_usable(unsigned index, int* width, int* height);
// 1 when a window manager carries out the window's fullscreen (always so but on an X server
// that runs none), 0 when not.
int sk_display_managed(SDL_Window* window);
// A window just made in a fullscreen mode (1 or 2) on a display without a window manager is
// made to cover that display as a borderless window, as SDL's fullscreen would have.
void sk_display_settle(SDL_Window* window, unsigned index, int mode);
// The display the settings last asked the window onto (at its opening and at every apply).
// A desktop may place a window elsewhere (a compositor that positions windows itself, a window
// manager that has not mapped it yet): until the window has been seen on the asked display, a
// move of it is the desktop's, not the player's.
void sk_display_asked(unsigned index);
// The display a window that moved is on, where that is the player's choice; -1 while it has
// not yet reached the display the settings asked for (said in the log once per ask) or when
// it is not known.
int sk_display_moved_to(SDL_Window* window);
// Puts the window into a mode on a display with a size. Fullscreen and borderless without a
// window manager cover the display with a borderless window. 0 on success, -1 on failure
// (no window, no display, an unknown mode, or SDL refusing the change).
int sk_display_apply(SDL_Window* window, unsigned index, int mode, int width, int height);

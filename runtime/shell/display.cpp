// Displays and window modes over SDL's video displays.
#include <SDL.h>
#include <SDL_syswm.h>

#include <cmath>
#include <cstdio>

#include "runtime/platform/window.h"
#include "runtime/shell/display.h"

namespace {
int sdl_count(void) { return SDL_GetNumVideoDisplays(); }
int sdl_window_display(SDL_Window* window) { return SDL_GetWindowDisplayIndex(window); }

// The display the settings asked for, and whether the window has been seen there since.
int asked = -1;
bool reached = true, said_kept;
} // namespace

sk_display_hooks_t sk_display_hooks = {sdl_count, sdl_window_display};

void sk_display_hooks_set_defaults(void) {
    sk_display_hooks.count = sdl_count;
    sk_display_hooks.window_display = sdl_window_display;
    asked = -1;
    reached = true;
}

int sk_display_count(void) {
    int n = sk_display_hooks.count();
    return n < 0 ? 0 : n;
}

void sk_display_asked(unsigned index) {
    asked = sk_display_index(index);
    reached = said_kept = false;
}

int sk_display_moved_to(SDL_Window* window) {
    if (!window) return -1;
    const int at = sk_display_hooks.window_display(window);
    if (at < 0 || at >= sk_display_count()) return -1;
    if (!reached && at != asked) {
        // The desktop put the window elsewhere: the settings keep the player's display.
        if (!said_kept)
            std::fprintf(stderr, "display: the desktop keeps the window on display %d, not on display %d, which the "
                                 "settings name; the setting is kept\n", at, asked);
        said_kept = true;
        return -1;
    }
    reached = true;
    return at;
}

int sk_display_index(unsigned index) {
    unsigned n = unsigned(sk_display_count());
    return index < n ? int(index) : 0;
}

int sk_display_label(unsigned index, char* buffer, size_t size) {
    char dummy[1];
    if (!buffer || size == 0) {
        buffer = dummy;
        size = sizeof dummy;
    }
    int n = sk_display_count();
    if (n <= 0) return std::snprintf(buffer, size, "No display detected");
    int i = sk_display_index(index);
    const char* name = SDL_GetDisplayName(i);
    if (!name) name = "Display";
    SDL_DisplayMode m;
    if (SDL_GetCurrentDisplayMode(i, &m) == 0) {
        // A display that gives no rate (0, as a virtual X server does) says so, not "@0 Hz".
        if (m.refresh_rate <= 0)
            return std::snprintf(buffer, size, "%d/%d: %.12s %dx%d, rate unknown", i + 1, n, name, m.w, m.h);
        return std::snprintf(buffer, size, "%d/%d: %.12s %dx%d @%d Hz", i + 1, n, name, m.w, m.h,
                             m.refresh_rate);
    }
    return std::snprintf(buffer, size, "%d/%d: %.48s", i + 1, n, name);
}

void sk_display_fit_size(int usable_w, int usable_h, int* width, int* height) {
    if (!width || !height || *width <= 0 || *height <= 0) return;
    if (usable_w <= 0 || usable_h <= 0) return;
    if (usable_w > 64) usable_w -= SK_FIT_MARGIN_W;
    if (usable_h > 80) usable_h -= SK_FIT_MARGIN_H;
    if (*width <= usable_w && *height <= usable_h) return;
    double sx = double(usable_w) / double(*width);
    double sy = double(usable_h) / double(*height);
    double s = sx < sy ? sx : sy;
    long w = std::lround(double(*width) * s);
    long h = std::lround(double(*height) * s);
    *width = w < SK_FIT_MIN_W ? SK_FIT_MIN_W : int(w);
    *height = h < SK_FIT_MIN_H ? SK_FIT_MIN_H : int(h);
}

int sk_display_usable(unsigned index, int* width, int* height) {
    SDL_Rect r;
    if (sk_display_count() <= 0 || SDL_GetDisplayUsableBounds(sk_display_index(index), &r) != 0 || r.w <= 0 || r.h <= 0)
        return -1;
    if (width) *width = r.w;
    if (height) *height = r.h;
    return 0;
}

void sk_display_fit_window(unsigned index, int* width, int* height) {
    if (!width || !height || *width <= 0 || *height <= 0) return;
    int usable_w, usable_h;
    if (sk_display_usable(index, &usable_w, &usable_h) == 0) sk_display_fit_size(usable_w, usable_h, width, height);
}

int sk_display_size(unsigned index, int* width, int* height) {
    if (sk_display_count() <= 0) return -1;
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode(sk_display_index(index), &m) != 0 || m.w <= 0 || m.h <= 0) return -1;
    if (width) *width = m.w;
    if (height) *height = m.h;
    return 0;
}

int sk_display_managed(SDL_Window* window) {
    if (!window) return 1;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return 1;
    // Other systems' compositors are their window managers.
    if (info.subsystem != SDL_SYSWM_X11) return 1;
    return platform_x11_window_manager(info.info.x11.display);
}

namespace {
// Without a window manager SDL's fullscreen is never carried out: the window stays where it
// was at the size it had (or, left again, grows to the display's size where it stands),
// while SDL reports it covering the display. The window is made to cover the display
// itself: no border, the display's size, at its corner.
void cover_display(SDL_Window* window, int index) {
    static bool told;
    if (!told) {
        told = true;
        std::fprintf(stderr, "display: no window manager: fullscreen is a borderless window over the whole "
                             "display\n");
    }
    SDL_SetWindowFullscreen(window, 0);
    SDL_SetWindowBordered(window, SDL_FALSE);
    SDL_Rect r;
    if (SDL_GetDisplayBounds(index, &r) != 0 || r.w <= 0 || r.h <= 0) return;
    SDL_SetWindowSize(window, r.w, r.h);
    SDL_SetWindowPosition(window, r.x, r.y);
}

// Fullscreen goes to the display the window is on, so a window on another display is
// first brought, windowed, to the chosen one.
bool move_to_display(SDL_Window* window, int index) {
    if (sk_display_hooks.window_display(window) == index) return true;
    if (SDL_SetWindowFullscreen(window, 0) != 0) return false;
    SDL_SetWindowPosition(window, int(SDL_WINDOWPOS_CENTERED_DISPLAY(index)),
                          int(SDL_WINDOWPOS_CENTERED_DISPLAY(index)));
    return true;
}

// The mode and size on display i (a safe index).
int apply(SDL_Window* window, int i, int mode, int width, int height) {
    int centred = int(SDL_WINDOWPOS_CENTERED_DISPLAY(i));
    if ((mode == SK_MODE_FULLSCREEN || mode == SK_MODE_BORDERLESS) && !sk_display_managed(window)) {
        cover_display(window, i);
        return 0;
    }
    switch (mode) {
    case SK_MODE_FULLSCREEN: {
        if (!move_to_display(window, i)) return -1;
        SDL_DisplayMode want{};
        want.w = width;
        want.h = height;
        SDL_DisplayMode got;
        const SDL_DisplayMode* use = SDL_GetClosestDisplayMode(i, &want, &got) ? &got : &want;
        SDL_SetWindowDisplayMode(window, use);
        SDL_SetWindowBordered(window, SDL_TRUE);
        if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) == 0) return 0;
        if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) return 0;
        return -1;
    }
    case SK_MODE_BORDERLESS: {
        if (SDL_SetWindowFullscreen(window, 0) != 0) return -1;
        if (!move_to_display(window, i)) return -1;
        SDL_SetWindowBordered(window, SDL_FALSE);
        if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) return 0;
        // No desktop fullscreen: cover the display with the borderless window instead.
        SDL_DisplayMode m;
        if (SDL_GetCurrentDisplayMode(i, &m) != 0) return 0;
        SDL_SetWindowSize(window, m.w, m.h);
        SDL_SetWindowPosition(window, centred, centred);
        return 0;
    }
    case SK_MODE_WINDOWED: {
        if (SDL_SetWindowFullscreen(window, 0) != 0) return -1;
        SDL_SetWindowBordered(window, SDL_TRUE);
        sk_display_fit_window(unsigned(i), &width, &height);
        if (width > 0 && height > 0) SDL_SetWindowSize(window, width, height);
        SDL_SetWindowPosition(window, centred, centred);
        return 0;
    }
    default:
        return -1;
    }
}
} // namespace

int sk_display_apply(SDL_Window* window, unsigned index, int mode, int width, int height) {
    if (!window || sk_display_count() <= 0) return -1;
    const int i = sk_display_index(index);
    const int rc = apply(window, i, mode, width, height);
    if (rc == 0) sk_display_asked(unsigned(i));
    return rc;
}

void sk_display_settle(SDL_Window* window, unsigned index, int mode) {
    if (!window || sk_display_count() <= 0) return;
    if ((mode == SK_MODE_FULLSCREEN || mode == SK_MODE_BORDERLESS) && !sk_display_managed(window))
        cover_display(window, sk_display_index(index));
}

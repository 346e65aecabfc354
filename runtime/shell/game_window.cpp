// SDL's video and the game window: SDL started, a run without a display to show its window on
// refused, and the window opened at the settings' place, size and mode, with the OpenGL
// renderer where it starts (not with SK_SOFT), else SDL's software renderer; the display's
// loss taken as a close, and whether the window can be seen.
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>
#include <cstdlib>

#include "runtime/gfx/gpu.h"
#include "runtime/gfx/skr/gl.h"
#include "runtime/platform/env.h"
#include "runtime/platform/window.h"
#include "runtime/shell/crash_report.h"
#include "runtime/shell/display.h"
#include "runtime/shell/local_input.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/startup.h"

namespace {
// The no-display line, after the missing files' message when files are missing too.
char no_display_text[SHELL_MISSING_MESSAGE_SIZE + 2 + SHELL_NO_DISPLAY_SIZE];

// The window's X connection (none on other systems), and whether it went away.
void* x_display;
unsigned long x_window;
int display_gone;

// The X server ended (a logout) or closed the window or its connection: the game ends as a
// closed window does, so a save going on is finished; nothing is drawn from then on. Called
// from inside Xlib, once.
void display_lost(void) {
    display_gone = 1;
    shell_say("skarnel: the display went away (the X server ended, or the game's window or its connection "
              "was closed from outside): the game ends as a closed window does\n");
    SDL_Event e;
    SDL_memset(&e, 0, sizeof e);
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

// The X connection of the window watched for its loss.
void watch_display(void) {
    x_display = nullptr;
    display_gone = 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_X11) return;
    if (platform_x11_watch(info.info.x11.display, (unsigned long)info.info.x11.window, display_lost) != 0) return;
    x_display = info.info.x11.display;
    x_window = (unsigned long)info.info.x11.window;
}

int in_race_callback(void) { return shell_front.in_race(); }
int pause_menu_callback(void) { return shell_front.pause_menu_active(); }

// A window flag for the configured mode.
uint32_t mode_flags(int mode) {
    if (mode == SK_MODE_FULLSCREEN) return SDL_WINDOW_FULLSCREEN;
    if (mode == SK_MODE_BORDERLESS) return SDL_WINDOW_FULLSCREEN_DESKTOP;
    return 0;
}

// The OpenGL window and renderer; false after undoing everything when any step fails.
bool open_gl_window(int x, int y, int w, int h) {
    if (!shell_renderer.init) return false; // no renderer in this build: the software path
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                     mode_flags(cfg.fullscreen);
    win = SDL_CreateWindow(SHELL_TITLE, x, y, w, h, flags);
    SDL_GLContext glc = nullptr;
    bool ok = win != nullptr;
    if (ok && cfg.fullscreen == SK_MODE_FULLSCREEN) {
        SDL_DisplayMode want{0, w, h, 0, nullptr}, got;
        if (SDL_GetClosestDisplayMode(sk_display_index((unsigned)cfg.display), &want, &got))
            SDL_SetWindowDisplayMode(win, &got);
        else
            SDL_SetWindowDisplayMode(win, &want);
    }
    if (ok && cfg.fullscreen == SK_MODE_BORDERLESS) SDL_SetWindowBordered(win, SDL_FALSE);
    if (ok) glc = SDL_GL_CreateContext(win);
    ok = ok && glc && shell_renderer.init() == 0;
    if (ok) {
        use_gl = 1;
        SDL_GL_SetSwapInterval(cfg.vsync);
        gpu_swraster = platform_env_on("SK_SWRASTER") ? 1 : 0;
        return true;
    }
    std::fprintf(stderr, "OpenGL no disponible (%s): uso el renderer por software\n",
                 SDL_GetError());
    if (glc) SDL_GL_DeleteContext(glc);
    if (win) SDL_DestroyWindow(win);
    win = nullptr;
    skr_active = 0;
    return false;
}

void open_software_window(int x, int y, int w, int h) {
    char msg[512];
    win = SDL_CreateWindow(SHELL_TITLE, x, y, w, h, SDL_WINDOW_RESIZABLE | mode_flags(cfg.fullscreen));
    if (!win) {
        std::snprintf(msg, sizeof msg, "Could not create the game window: %s", SDL_GetError());
        shell_fail(msg, SHELL_EXIT_STARTUP);
    }
    ren = SDL_CreateRenderer(win, -1, SDL_RENDERER_ACCELERATED);
    if (!ren) ren = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
    if (!ren) {
        std::snprintf(msg, sizeof msg, "Could not create a renderer: %s", SDL_GetError());
        shell_fail(msg, SHELL_EXIT_STARTUP);
    }
    SDL_RenderSetLogicalSize(ren, multiplayer_frontend ? SHELL_LOBBY_W : SHELL_LOGICAL_W,
                             multiplayer_frontend ? SHELL_LOBBY_H : SHELL_LOGICAL_H);
    tex = SDL_CreateTexture(ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, SHELL_TEX_W,
                            SHELL_TEX_H);
    ovl = SDL_CreateTexture(ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, SHELL_OVL_W,
                            SHELL_OVL_H);
    if (ovl) SDL_SetTextureBlendMode(ovl, SDL_BLENDMODE_BLEND);
}
} // namespace

// Debian's SDL cannot drive every Wayland compositor (its start crashes inside SDL_Init under
// some): through X11, with an X server such as Xwayland, the window opens. The advice is given
// only where DISPLAY names an X server that answers: followed elsewhere it ends in no display.
const char* shell_window_way_round(void) {
    const char* wayland = platform_env_get("WAYLAND_DISPLAY");
    const char* driver = platform_env_get("SDL_VIDEODRIVER");
    const char* x11 = platform_env_get("DISPLAY");
    if (!wayland || !*wayland || (driver && SDL_strcasecmp(driver, "x11") == 0)) return nullptr;
    if (!x11 || !*x11 || !platform_x11_server_answers(x11)) return nullptr;
    return "On a Wayland desktop, start the program with SDL_VIDEODRIVER=x11 (with an X server such as Xwayland "
           "running): it then opens its window through X11.";
}

void shell_start_video(void) {
    crash_report_doing("opening the window", headless ? nullptr : shell_window_way_round());
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    char no_display[SHELL_NO_DISPLAY_SIZE];
    shell_no_display_text(no_display, sizeof no_display);
    if (SDL_Init(headless ? 0 : SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
        char msg[1024];
        std::snprintf(msg, sizeof msg, "Could not start SDL video: %s\n\n%s", SDL_GetError(), no_display);
        shell_fail(msg, SHELL_EXIT_STARTUP);
    }
    // SDL falls back to its offscreen driver where no display opens (over SSH, on a text
    // console): the game would run in a window nobody sees, and a message wait for ever for a
    // key. Only a driver named in SDL_VIDEODRIVER is taken as it is, as the player asked for it.
    const char* asked = platform_env_get("SDL_VIDEODRIVER");
    const char* driver = headless ? nullptr : SDL_GetCurrentVideoDriver();
    if (!headless && !shell_display_present() && !(asked && driver && SDL_strcasecmp(asked, driver) == 0)) {
        std::snprintf(no_display_text, sizeof no_display_text, "%s", no_display);
        char files[SHELL_MISSING_MESSAGE_SIZE];
        if (shell_game_files_missing(files, sizeof files))
            std::snprintf(no_display_text, sizeof no_display_text, "%s\n\n%s", files, no_display);
        shell_fail(no_display_text, SHELL_EXIT_STARTUP);
    }
    // Audio starts with the output (spu_open): without a sound device the game still runs,
    // silent, rather than not at all.
    if (!headless) {
        SDL_DisableScreenSaver();
        // The keys' names are read again in the keyboard's layout, which SDL has only now.
        settings_keys_in_layout();
        settings_detect_display();
    }
}

namespace {
// The window's size at its opening and why, in one log line: the picture is that size where a
// borderless window is not made to cover its display (some Wayland compositors).
void say_window_size(int asked_w, int asked_h, int w, int h) {
    const int display = sk_display_index((unsigned)cfg.display);
    int dw = 0, dh = 0, uw = 0, uh = 0;
    sk_display_size((unsigned)display, &dw, &dh);
    sk_display_usable((unsigned)display, &uw, &uh);
    char why[200];
    const char* whose = win_configured ? "the settings' size" : "the display's largest size";
    if (w == asked_w && h == asked_h)
        std::snprintf(why, sizeof why, "%s", whose);
    else
        std::snprintf(why, sizeof why, "%s %dx%d fitted into the display's usable area (%dx%d) less %d x %d for a frame "
                      "and the desktop's panels", whose, asked_w, asked_h, uw, uh, SK_FIT_MARGIN_W, SK_FIT_MARGIN_H);
    if (cfg.fullscreen == SK_MODE_FULLSCREEN)
        std::fprintf(stderr, "display: the window opens fullscreen on display %d (%dx%d), in the display mode closest "
                     "to %dx%d\n", display, dw, dh, w, h);
    else if (cfg.fullscreen == SK_MODE_BORDERLESS)
        std::fprintf(stderr, "display: the window opens borderless over display %d (%dx%d); where the desktop does "
                     "not let it cover the display it is a window of %dx%d, %s\n", display, dw, dh, w, h, why);
    else
        std::fprintf(stderr, "display: the window opens at %dx%d on display %d (%dx%d): %s\n", w, h, display, dw, dh,
                     why);
}
} // namespace

void shell_open_window(void) {
    int x, y, w, h;
    settings_display_position(&x, &y);
    settings_window_size(&w, &h);
    const int asked_w = w, asked_h = h;
    // A window (or a borderless one, which falls back to a window where the desktop
    // mode cannot be taken) from a settings file stays inside the display.
    if (cfg.fullscreen != SK_MODE_FULLSCREEN) sk_display_fit_window((unsigned)cfg.display, &w, &h);
    say_window_size(asked_w, asked_h, w, h);
    if (platform_env_on("SK_SOFT") || !open_gl_window(x, y, w, h)) open_software_window(x, y, w, h);
    sk_display_asked((unsigned)cfg.display);
    watch_display();
    sk_display_settle(win, (unsigned)cfg.display, cfg.fullscreen);
    settings_set_in_race_callback(in_race_callback);
    settings_set_pause_menu_callback(pause_menu_callback);
    local_input_refresh();
    std::atexit(local_input_close);
}

void shell_show_black(void) {
    for (uint32_t& p : ovl_px) p = 0xFF000000u;
    present_overlay(ovl_px);
}

int shell_window_seen(void) {
    if (!win) return 1;
    if (display_gone) return 0;
    if (SDL_GetWindowFlags(win) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) return 0;
    // A window unmapped under a window manager (withdrawn) is not always told to SDL.
    return !x_display || platform_x11_window_viewable(x_display, x_window) ? 1 : 0;
}

// The start-up's failure messages: to the log, to the terminal the program was started
// from, and (unless headless) in a message box; and the crash's message box.
#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/platform/env.h"
#include "runtime/platform/programs.h"
#include "runtime/platform/terminal.h"
#include "runtime/shell/startup.h"

namespace {
// SDL's message box: characters of a line at most, and the room its font takes.
constexpr int BOX_LINE_MAX = 100, BOX_LINE_MIN = 30, BOX_CHAR_PX = 9, BOX_MARGIN_PX = 120;
} // namespace

void shell_say(const char* format, ...) {
    // A message with its paths whole, however long they are (four folders near the longest
    // path the system takes).
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(n > 0 ? (size_t)n : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    // A line a library left open in the log (Xlib's, without its line feed) stays its own.
    platform_stderr_end_line();
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    platform_terminal_write(text.c_str());
    shell_log_check(0);
}

int shell_display_present(void) {
    const bool started = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    if (!started && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 0;
    const char* driver = SDL_GetCurrentVideoDriver();
    const int present = driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
    if (!started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return present;
}

void shell_no_display_text(char* out, int size) {
    char x11[96], wayland[96], why[240];
    const char* d = platform_env_get("DISPLAY");
    const char* w = platform_env_get("WAYLAND_DISPLAY");
    const char* driver = platform_env_get("SDL_VIDEODRIVER");
    if (d && *d)
        std::snprintf(x11, sizeof x11, "DISPLAY=%.40s cannot be opened", d);
    else
        std::snprintf(x11, sizeof x11, "DISPLAY is not set");
    if (w && *w)
        std::snprintf(wayland, sizeof wayland, "WAYLAND_DISPLAY=%.40s cannot be opened", w);
    else
        std::snprintf(wayland, sizeof wayland, "WAYLAND_DISPLAY is not set");
    // A driver the player named is the only one SDL tries: the other display may well be
    // there (a Wayland desktop with SDL_VIDEODRIVER=x11 and no X server).
    if (driver && SDL_strcasecmp(driver, "x11") == 0)
        std::snprintf(why, sizeof why, "SDL_VIDEODRIVER=%.16s asks for X11 alone, and %s", driver, x11);
    else if (driver && SDL_strcasecmp(driver, "wayland") == 0)
        std::snprintf(why, sizeof why, "SDL_VIDEODRIVER=%.16s asks for Wayland alone, and %s", driver, wayland);
    else if (driver && *driver)
        std::snprintf(why, sizeof why, "SDL_VIDEODRIVER=%.16s asks for that video driver alone, and it opens no "
                      "screen; %s, %s", driver, x11, wayland);
    else
        std::snprintf(why, sizeof why, "%s, %s", x11, wayland);
    std::snprintf(out, (size_t)size,
                  "no display: there is no screen to open the game's window on (%s); run with SK_HEADLESS=1 for a "
                  "run without a window",
                  why);
}

void shell_fail(const char* text, int code) {
    shell_report(text);
    shell_exit(code);
}

void shell_fail_file(const char* message, const char* path, const char* what, const char* why) {
    char text[SHELL_PATH_MAX + 400];
    std::snprintf(text, sizeof text, "%s\n\n%s is not the game's %s: %s.", message, path, what, why);
    shell_fail(text, SHELL_EXIT_STARTUP);
}

void shell_report(const char* text) {
    shell_say("%s\n", text);
    if (headless) return;
    // SDL's word is not taken where there is no screen: its box through zenity counts as
    // shown when zenity could not open the display, and a window of the program's own on
    // SDL's offscreen driver would wait for a key nobody can press.
    if (!shell_display_present()) {
        std::fprintf(stderr, "skarnel: the message box could not be shown (no display to show it on)\n");
        std::fflush(stderr);
        return;
    }
    // SDL's box waits for a click however long it takes; a run with a frame limit (a test,
    // no one there) shows the message in the program's own window, which closes by itself.
    if (shell_frame_limited()) {
        std::fprintf(stderr, "skarnel: a run with SK_FRAMES shows the message in the program's own window\n");
        std::fflush(stderr);
        if (shell_message_window(text)) std::fprintf(stderr, "skarnel: the message was shown in the game's window\n");
        return;
    }
    // SDL's box is as wide as its longest line and does not wrap: the text is broken to what
    // fits the display (about 9 pixels a character, a margin each side), so a long line or
    // path never runs off a small screen.
    SDL_Rect screen{0, 0, 0, 0};
    const int display = win ? SDL_GetWindowDisplayIndex(win) : 0;
    int width = BOX_LINE_MAX;
    if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDisplayUsableBounds(display < 0 ? 0 : display, &screen) == 0 && screen.w > 0) {
        width = (screen.w - BOX_MARGIN_PX) / BOX_CHAR_PX;
        if (width > BOX_LINE_MAX) width = BOX_LINE_MAX;
        if (width < BOX_LINE_MIN) width = BOX_LINE_MIN;
    }
    SDL_Window* over = win;
    const std::string shown = shell_wrap_text(shell_box_text(text, platform_program_found("zenity"), &over).c_str(), width);
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, SHELL_TITLE, shown.c_str(), over) != 0) {
        std::fprintf(stderr, "skarnel: the message box could not be shown (%s)\n", SDL_GetError());
        std::fflush(stderr);
        if (shell_message_window(text)) std::fprintf(stderr, "skarnel: the message was shown in the game's window\n");
    }
}

std::string shell_box_text(const char* text, int zenity, SDL_Window** over) {
    bool plain = true;
    for (const char* p = text ? text : ""; *p; p++) plain = plain && (unsigned char)*p < 0x80;
    if (plain) return text ? text : "";
    // SDL draws a box without a parent window through zenity where it can, which draws any
    // text; over the game window (or without zenity) its own X11 box, whose fonts draw Latin-1
    // at most: there the text goes without what it cannot draw, and says that the log has it.
    if (zenity) {
        *over = nullptr;
        return text;
    }
    bool replaced = false;
    std::string shown = shell_text_latin1(text, &replaced);
    if (replaced) shown += std::string("\n\n") + SHELL_TEXT_WHOLE_IN_LOG;
    return shown;
}

int shell_crash_box(const char* text) {
    // The box needs no Wayland: where an X server runs too (Xwayland) SDL's X11 video shows it,
    // so a crash inside SDL's Wayland start, which the box's own start would meet again, still
    // gets its box.
    const char* wayland = platform_env_get("WAYLAND_DISPLAY");
    const char* x11 = platform_env_get("DISPLAY");
    if (wayland && *wayland && x11 && *x11 && !platform_env_get("SDL_VIDEODRIVER"))
        platform_env_set("SDL_VIDEODRIVER", "x11", 1);
    // Only where someone can see it: a display SDL opens, with a driver that shows windows.
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return SHELL_EXIT_OK;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0) {
        headless = 0;
        shot_prefix = platform_env_get("SK_SHOT");
        // A run with a frame limit (a test, no one there) gets the program's own window, which
        // closes by itself, as the start-up's messages do.
        if (shell_frame_limited() ||
            SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, SHELL_TITLE, text, nullptr) != 0)
            shell_message_window(text);
    }
    SDL_Quit();
    return SHELL_EXIT_OK;
}

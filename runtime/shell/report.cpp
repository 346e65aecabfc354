// The start-up's failure messages: to the log, to the terminal the program was started
// from, and (unless headless) in a message box; and the crash's message box.
#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/platform/env.h"
#include "runtime/platform/terminal.h"
#include "runtime/shell/shell.h"

namespace {
// SDL's message box: characters of a line at most, and the room its font takes.
constexpr int BOX_LINE_MAX = 100, BOX_LINE_MIN = 30, BOX_CHAR_PX = 9, BOX_MARGIN_PX = 120;
} // namespace

void shell_say(const char* format, ...) {
    char text[8192]; // a message with its paths whole
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fputs(text, stderr);
    std::fflush(stderr);
    platform_terminal_write(text);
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
    char x11[96], wayland[96];
    const char* d = platform_env_get("DISPLAY");
    const char* w = platform_env_get("WAYLAND_DISPLAY");
    if (d && *d)
        std::snprintf(x11, sizeof x11, "DISPLAY=%.40s cannot be opened", d);
    else
        std::snprintf(x11, sizeof x11, "DISPLAY is not set");
    if (w && *w)
        std::snprintf(wayland, sizeof wayland, "WAYLAND_DISPLAY=%.40s cannot be opened", w);
    else
        std::snprintf(wayland, sizeof wayland, "WAYLAND_DISPLAY is not set");
    std::snprintf(out, (size_t)size,
                  "no display: there is no screen to open the game's window on (%s, %s); run with "
                  "SK_HEADLESS=1 for a run without a window",
                  x11, wayland);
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
    const std::string shown = shell_wrap_text(text, width);
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Skarnel Dashrun", shown.c_str(), win) != 0) {
        std::fprintf(stderr, "skarnel: the message box could not be shown (%s)\n", SDL_GetError());
        std::fflush(stderr);
        if (shell_message_window(text)) std::fprintf(stderr, "skarnel: the message was shown in the game's window\n");
    }
}

int shell_crash_box(const char* text) {
    // Only where someone can see it: a display SDL opens, with a driver that shows windows.
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return SHELL_EXIT_OK;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0) {
        headless = 0;
        shot_prefix = platform_env_get("SK_SHOT");
        // A run with a frame limit (a test, no one there) gets the program's own window, which
        // closes by itself, as the start-up's messages do.
        if (shell_frame_limited() ||
            SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Skarnel Dashrun", text, nullptr) != 0)
            shell_message_window(text);
    }
    SDL_Quit();
    return SHELL_EXIT_OK;
}

const char* shell_usage(void) {
    return "usage: skarnel [options] [ZNQPSX.EXE [ZNQPSX.BIG]]\n"
           "  ZNQPSX.EXE ZNQPSX.BIG     the game files (default: beside the program or in "
           "gamedata/)\n"
           "  -h, --help                this text\n"
           "online races against another player:\n"
           "  --mp-frontend             open the online lobby (quick match, a room code or an\n"
           "                            address, or a match of your own)\n"
           "  --online-host             race without the lobby: wait for the other player\n"
           "  --online-join ADDRESS     race without the lobby: join the player at that IPv4\n"
           "                            address\n"
           "  --online-port N           port, 1-65535 (default 27888)\n"
           "  --online-delay N          ticks of input delay, 0-12 (default 2)\n"
           "  --mp-race CAR1 CAR2 TRACK LAPS\n"
           "                            with --online-host or --online-join: the race's cars\n"
           "                            0-255, track 0-75 and laps 1-8\n"
           "started by the program itself when it crashed:\n"
           "  --crash-message TEXT      the crash's message box (the only argument)\n"
           "settings: skarnel.ini in the working folder, and over it the chosen profile's\n"
           "  profiles/<name>/settings.ini, which is the file the program writes (skarnel.ini\n"
           "  is written only with SK_PROFILES=0); every key in docs/settings.md\n"
           "switches (SK_HEADLESS, SK_FRAMES, SK_SHOT, SK_PADSCRIPT ...): README.md, section\n"
           "  \"Settings and switches\"\n"
           "the log: skarnel.log in the working folder (the program's folder when it can write\n"
           "  there, else $XDG_DATA_HOME/skarnel or ~/.local/share/skarnel); SK_SESSION_LOG=FILE\n"
           "  writes it to FILE, SK_NOLOG=1 keeps it on the terminal\n";
}

int shell_wants_help(int argc, char** argv) {
    for (int i = 1; i < argc; i++)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return 1;
    return 0;
}

int shell_check_switches(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        if (argv[i][0] != '-') continue;
        shell_say("skarnel: unknown option %.60s\n%s", argv[i], shell_usage());
        return SHELL_EXIT_COMMAND_LINE;
    }
    // Two game files at most: a third is a mistake (a path with a blank, not quoted), never
    // something to pass over in silence.
    if (argc - 1 > SHELL_GAME_FILES) {
        shell_say("skarnel: %.60s: more game files than ZNQPSX.EXE and ZNQPSX.BIG\n%s", argv[SHELL_GAME_FILES + 1],
                  shell_usage());
        return SHELL_EXIT_COMMAND_LINE;
    }
    return 0;
}

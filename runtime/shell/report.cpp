// The start-up's failure messages: to the log, to the terminal the program was started
// from, and (unless headless) in a message box.
#include <SDL.h>

#include <cstdarg>
#include <cstdio>

#include "runtime/platform/terminal.h"
#include "runtime/shell/shell.h"

void shell_say(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fputs(text, stderr);
    std::fflush(stderr);
    platform_terminal_write(text);
}

void shell_report(const char* text) {
    shell_say("%s\n", text);
    if (headless) return;
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Skarnel Dashrun", text, win) != 0) {
        std::fprintf(stderr, "skarnel: the message box could not be shown (%s)\n", SDL_GetError());
        std::fflush(stderr);
    }
}

int shell_check_switches(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        if (argv[i][0] != '-') continue;
        shell_say("skarnel: unknown option %.60s; usage: skarnel [ZNQPSX.EXE [ZNQPSX.BIG]] "
                  "(multiplayer roles: --mp-frontend, --mp-race car1 car2 track laps)\n",
                  argv[i]);
        return SHELL_EXIT_COMMAND_LINE;
    }
    return 0;
}

// The game thread and the program's end: SDL_main runs on a thread of its own with a large
// stack while the first thread takes the stop signals; a normal end (a closed window, the frame
// limit, a quit, a stop signal) waits for a card that is being written, and every end flushes
// the log after the cards.
#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/audio/spu.h"
#include "runtime/core/mcd.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/thread.h"
#include "runtime/shell/startup.h"

namespace {
struct thread_call {
    int argc;
    char** argv;
    int result;
};

// A normal end waiting for the game's save: its code (-1: none yet) and since when.
int quit_code = -1;
uint64_t quit_since_cycles, quit_since_ms;
std::atomic<int> stop_asked{0}; // a stop signal asked for the end
thread_local bool on_game_thread;

void game_thread(void* p) {
    on_game_thread = true;
    thread_call* c = static_cast<thread_call*>(p);
    c->result = SDL_main(c->argc, c->argv);
    // SDL keeps per-thread data (its error text) for a thread it did not start; it goes
    // with the thread's end only when released here.
    SDL_TLSCleanup();
}
} // namespace

int shell_on_game_thread(void) { return on_game_thread ? 1 : 0; }

int shell_run(int argc, char** argv) {
    thread_call c{argc, argv, SHELL_EXIT_STARTUP};
    if (platform_run_on_thread(game_thread, &c, PLATFORM_GAME_STACK, shell_ask_quit) != 0) {
        std::fprintf(stderr, "skarnel: cannot start the game thread\n");
        return SHELL_EXIT_STARTUP;
    }
    return c.result;
}

void shell_exit(int code) {
    platform_process_ending();
    shell_cards_end();
    spu_session_pause(1);
    std::fflush(stdout);
    std::fflush(stderr);
    shell_log_check(0);
    std::exit(code);
}

void shell_quit(int code) {
    const uint64_t now_ms = platform_monotonic_ms();
    if (quit_code < 0) {
        quit_code = code;
        quit_since_cycles = psx_cycles;
        quit_since_ms = now_ms;
        // The way out has begun: a stop signal's grace no longer cuts it short.
        platform_process_ending();
        if (mcd_busy())
            std::fprintf(stderr, "skarnel: a memory card is being written: the program ends once the "
                                 "game's save is done\n");
    }
    if (psx_cycles < quit_since_cycles) quit_since_cycles = psx_cycles; // a console reset
    const bool waited = psx_cycles - quit_since_cycles >= SHELL_QUIT_WAIT_CYCLES ||
                        now_ms - quit_since_ms >= SHELL_QUIT_WAIT_MS;
    if (!mcd_busy() || waited) shell_exit(quit_code);
}

int shell_quitting(void) { return quit_code >= 0 || stop_asked.load() ? 1 : 0; }

// A player's stop signal (SIGTERM, Ctrl+C, a closed terminal) ends the game as a closed
// window does: the game thread sees the request at its next vertical blank (headless too)
// or, with the event system, at its next look at the events.
bool shell_ask_quit(int) {
    stop_asked.store(1);
    if (SDL_WasInit(SDL_INIT_EVENTS)) {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
    }
    return true;
}

// Threads as the program uses them: everything after argument parsing runs on one game
// thread with a large stack, because deep guest call chains become deep host stacks.
#pragma once
#include <cstddef>

constexpr size_t PLATFORM_GAME_STACK = 256u << 20; // 256 MiB
// After a stop signal the game has this long to end the process itself.
constexpr int PLATFORM_STOP_GRACE_MS = 800;

// Runs fn(arg) on a new thread with the given stack size and waits for it. Returns 0 when
// the thread ran, -1 when it could not be started (then fn did not run).
//
// With ask_stop, the stop signals (SIGTERM, SIGINT, SIGHUP) reach only the waiting thread,
// which passes the first one to ask_stop(signal): it asks the game to end as a closed window
// does and returns true when the request was delivered. When it was not, when the game has
// not ended the process within PLATFORM_STOP_GRACE_MS, or at a second stop signal, the
// process ends at once with code 128 + the signal and a log line, after the last words (see
// platform_set_last_words). So a player's signal ends the program within a second even while
// the game thread waits on something that never comes. A process forked from then on (such
// as the one SDL draws its message box in) takes the stop signals itself and is ended with
// SIGKILL when the thread that forked it ends (Linux).
int platform_run_on_thread(void (*fn)(void*), void* arg, size_t stack_bytes,
                           bool (*ask_stop)(int signal) = nullptr);

// What runs on the waiting thread just before a stop signal ends the process at once (the
// game thread may still be running meanwhile): fn(signal). Null: nothing.
void platform_set_last_words(void (*fn)(int signal));

// The game has begun its own way out (closing the window and devices, then exit): the grace
// after a stop signal no longer counts, so a slow ending is not cut short with a signal's
// code. A second stop signal still ends the process at once.
void platform_process_ending(void);

// A worker thread that the caller joins before it reads what the worker wrote. The name
// (at most 15 characters are kept) shows in debuggers and system monitors. Null when the
// thread could not be started (then fn did not run).
struct platform_thread;
platform_thread* platform_thread_start(const char* name, void (*fn)(void*), void* arg);
// Waits for the thread to end and frees its handle.
void platform_thread_join(platform_thread* thread);

// A mutex between two threads; null when it could not be made.
struct platform_mutex;
platform_mutex* platform_mutex_create(void);
void platform_mutex_lock(platform_mutex* mutex);
void platform_mutex_unlock(platform_mutex* mutex);
void platform_mutex_destroy(platform_mutex* mutex);

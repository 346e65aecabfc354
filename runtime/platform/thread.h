// Threads as the program uses them: everything after argument parsing runs on one game
// thread with a large stack, because deep guest call chains become deep host stacks.
#pragma once
#include <cstddef>

constexpr size_t PLATFORM_GAME_STACK = 256u << 20; // 256 MiB

// Runs fn(arg) on a new thread with the given stack size and waits for it. Returns 0 when
// the thread ran, -1 when it could not be started (then fn did not run).
int platform_run_on_thread(void (*fn)(void*), void* arg, size_t stack_bytes);

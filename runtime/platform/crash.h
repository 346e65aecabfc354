// Last-resort crash reporting: a handler for the fatal signals (invalid memory access, bus
// error, illegal instruction, arithmetic fault, abort) that runs on an alternate signal
// stack, so it still runs when the fault was a stack overflow.
#pragma once
#include <cstddef>

// Installs report as the handler of the fatal signals, with an alternate signal stack for
// the calling thread (the game thread). report gets the signal number and the faulting
// address and runs in signal context: it may only call async-signal-safe functions (such
// as platform_crash_write). Afterwards the signal takes its previous course, which ends
// the process with that signal. 0, or -1 when the handler could not be installed.
int platform_crash_install(void (*report)(int code, const void* address));

// Writes bytes to the log (standard error) with plain write calls; async-signal-safe.
void platform_crash_write(const char* text, size_t size);

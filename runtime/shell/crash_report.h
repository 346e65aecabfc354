// The two last-resort error reporters: the fatal guest error (psx_fatal's hook) and the
// crash handler for faults the program did not expect.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int CRASH_FATAL_TEXT = 700;   // the fatal-error message, terminator included
constexpr int CRASH_MESSAGE_TEXT = 300; // the crash message, terminator included

// Installs both: psx_fatal_hook = fatal_hook, and crash_filter for the fatal signals.
void crash_report_install(void);

// "The game stopped because of an internal error: ..." to the log and, unless headless,
// in a message box. psx_fatal ends the process afterwards.
void fatal_hook(const char* text);

// The crash lines for a fault (signal number and faulting address) into out, at most size
// bytes; the length. Async-signal-safe: no allocation, no locale, no stdio.
size_t crash_format(char* out, size_t size, int code, const void* address);
// Writes the crash lines to the log. Runs in signal context.
void crash_filter(int code, const void* address);

// Last-resort crash reporting: a handler for the fatal signals (invalid memory access, bus
// error, illegal instruction, arithmetic fault, abort) that runs on an alternate signal
// stack, so it still runs when the fault was a stack overflow.
#pragma once
#include <cstddef>

// Where in the host program a fault happened: the faulting instruction and the file that holds
// it (the program's own executable or a library), with the file's load address and the
// nearest symbol the file exports before it, as the dynamic loader knows them. Null fields
// where unknown.
struct platform_crash_place {
    const void* pc;
    const char* file;      // its path as loaded
    const void* file_base;
    const char* symbol;
    const void* symbol_at;
    int in_program; // 1 when the file is the program's own executable
};

// Installs report as the handler of the fatal signals, with an alternate signal stack for
// the calling thread (the game thread). report gets the signal number, the faulting address
// (none for a signal sent by a call, such as kill or abort), for a signal another process
// sent the sender's process id (else -1), and where the fault happened (null for a sent
// signal, whose place is only wherever the program was). It runs in signal context: it may
// only call async-signal-safe functions (such as platform_crash_write). Afterwards the process
// ends with the signal's default action, whatever the signal's origin: a signal that would not
// come again when the handler returns (sent by kill, or injected) never lets the program go
// on. A fatal signal on another thread while the report runs waits for it. 0, or -1 when the
// handler could not be installed.
int platform_crash_install(void (*report)(int code, const void* address, long sender,
                                          const platform_crash_place* place));

// Writes bytes to the log (standard error) with plain write calls; async-signal-safe.
void platform_crash_write(const char* text, size_t size);

// Waits about ms milliseconds; async-signal-safe.
void platform_crash_wait_ms(int ms);

// The crash's message box is another program, started apart from the crashed one and never
// waited for: program run with option and the message as its arguments, its standard streams
// on the null device and no other descriptor of ours. Set beforehand (not
// async-signal-safe); program empty or null: none.
void platform_crash_set_box(const char* program, const char* option);
// Starts the box program with the message (at most PLATFORM_CRASH_BOX_TEXT - 1 bytes are
// passed). Async-signal-safe; returns at once.
constexpr size_t PLATFORM_CRASH_BOX_TEXT = 1024;
void platform_crash_show_box(const char* message);

// A player's file that a last-resort writer (a signal handler, or a thread ending the process
// at once) may replace: its names are fixed beforehand, so the replacement itself needs
// nothing but stat, access, unlink, open, fchmod, write, fsync, rename and close. It is
// platform_files_replace's replacement: the bytes go to a temporary file beside the file,
// which is flushed and renamed over it; a symbolic link stays and the file it names is
// replaced.
constexpr size_t PLATFORM_CRASH_PATH_MAX = 4096 + 16;
struct platform_crash_file {
    char target[PLATFORM_CRASH_PATH_MAX]; // the file replaced: the path, or what its link names
    char temp[PLATFORM_CRASH_PATH_MAX];   // target + ".tmp"
    int refused; // 0, or why no replacement can be made (an errno): a link whose file is
                 // missing (ENOLINK), a name too long
};
// Fixes the names for path as the file is now. Not async-signal-safe.
void platform_crash_file_prepare(platform_crash_file* file, const char* path);
// Replaces the prepared file with the bytes: 0, or the errno of the failure (the refusal's for
// a refused file; EACCES for a file the player made read-only, EISDIR for a folder); the old
// file is untouched then. The new file keeps the old one's mode (0644 for a new file).
// Async-signal-safe.
int platform_crash_file_replace(const platform_crash_file* file, const void* data, size_t size);

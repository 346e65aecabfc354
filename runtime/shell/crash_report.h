// The two last-resort error reporters: the fatal guest error (psx_fatal's hook) and the
// crash handler for faults the program did not expect.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/platform/crash.h"

constexpr int CRASH_FATAL_TEXT = 700;   // the fatal-error message, terminator included
// The crash message, terminator included: room for what was being done, the library and
// the way round besides the exception.
constexpr int CRASH_MESSAGE_TEXT = 700;

// Installs both: psx_fatal_hook = fatal_hook, and crash_filter for the fatal signals.
void crash_report_install(void);

// "The game stopped because of an internal error: ..." to the log and, unless headless,
// in a message box. psx_fatal ends the process afterwards.
void fatal_hook(const char* text);

// What the program is doing while the console has not started ("opening the window"), and
// the way round a crash there where one is known (or null); what = null once the console runs
// (the game's own code and the guest's registers are what a crash report tells then). Both
// texts must outlive the call (constants). Set by the start-up's steps.
void crash_report_doing(const char* what, const char* way_round);

// The crash lines for a fault (signal number, faulting address, the sending process's id for
// a signal sent by a process, else -1, and where in the host program it happened, or null)
// into out, at most size bytes; the length, and in *message the length of the message alone
// (the box's text). The message names what was being done before the console started, the
// library the fault is in when it is not the program itself, and the way round; the log's
// lines after it give the guest's registers once the console runs and the host's address,
// file and symbol. Async-signal-safe: no allocation, no locale, no stdio.
size_t crash_format(char* out, size_t size, int code, const void* address, long sender,
                    size_t* message = nullptr, const platform_crash_place* place = nullptr);
// Writes the crash lines to the log and to the terminal the program was started from, then
// the cards' last whole images to their files (crash_report_cards), then starts the message
// box (crash_report_set_box) without waiting for it. Runs in signal context; the process
// ends with the signal afterwards.
void crash_filter(int code, const void* address, long sender, const platform_crash_place* place);

// The crash's message box: the program itself, started again with CRASH_BOX_OPTION and the
// message (shell_crash_box). Set by the program's start-up only.
constexpr const char* CRASH_BOX_OPTION = "--crash-message";
void crash_report_set_box(void);

// The cards when the process ends without the game's own way out (a crash, a stop signal
// that ends it at once, an exit from inside the runtime off the game thread): each card's
// last whole image to its file (mcd_write_last_whole), and what became of each card in the
// log; a card whose changes are lost says so on the terminal too. Async-signal-safe.
void crash_report_cards(void);
// "skarnel: memory card N (PATH) could not be written (REASON): its changes are lost\n" for
// the port into out (at most size bytes, terminated); the length. Async-signal-safe.
size_t crash_card_lost_line(char* out, size_t size, uint32_t port, const char* path, const char* reason);

// What the log of the last run (path) says of a crash: the crash message's words between its
// parentheses ("exception 0x0000000b at 0x10") from its last crash report, in printable ASCII
// and cut to size - 1 bytes. False when it reports no crash (or cannot be read).
constexpr size_t CRASH_LAST_RUN_TEXT = 96;
bool crash_report_last_run(const char* path, char* out, size_t size);

// The emulated console as the start-up drives it: the installs of its components into
// the core's seams, the full reset in its fixed order, and the load of the console
// executable.
#pragma once
#include <cstdint>
#include <cstdio>

#include "generated/guest_names.h"

// Writes the components' operations and the shell's own (presentation, pacing, pads,
// frame count, save questions) into the core's seams. Once, before the first reset.
void console_install(void);

// Writes the game's console output into the log as plain text: the console's CR LF line end
// becomes LF, and every other control byte of the game's text is written as an escape (a NUL
// as "\0", a lone CR as "\r", others as "\x1B"), so no log line holds a NUL or a control
// byte; tabs and new lines stay. A CR at the end of one write waits for the next byte.
void console_log_write(std::FILE* to, const uint8_t* bytes, uint32_t n);

// The console reset of every session, in its fixed order: CPU and clock, the host
// regions, the geometry coprocessor, the register bus, the GPU, the kernel, the cards.
void console_reset(void);

// Loading the console executable.
enum console_load_result {
    CONSOLE_LOAD_OK = 0,
    CONSOLE_LOAD_CANNOT_OPEN, // "no puedo abrir %s"
    CONSOLE_LOAD_NOT_EXE,     // "%s no es un PS-X EXE": short header or wrong magic
    CONSOLE_LOAD_TRUNCATED,   // "EXE truncado": the text is shorter than its size field
    CONSOLE_LOAD_OUTSIDE,     // the text does not fit inside main RAM
    CONSOLE_LOAD_NOT_THE_GAME, // a sound executable, but not the one the translated game is
};
// Reads the header and the text into guest memory at the load address, then sets gp,
// sp and fp (0 in the header: 0x801FFFF0), ra = 0, a0 = a1 = 0. Then checks that it is the
// game's: its entry point is a function of this program (psx_find) and its data holds every
// value the translated game expects (console_exe_expected). Logs the failure's line, and
// writes what is wrong to why (when not null): "it cannot be read", "it is not a PS-X EXE
// (...)", "it is shorter than its header says (...)", "its program does not fit in the
// console's memory (...)", "its entry point 0x8009FC10 is not the game's", "its data at
// 0x800CE278 is not the game's".
int console_load_exe(const char* path, char* why, int size);
// The 32-bit word at file offset 16 (the entry), or 0x8009FC10 when it cannot be read.
uint32_t console_entry_address(const char* path);

// A word of the executable's data whose value the translated game relies on (a case table's
// routine, the address of a hardware register that a library keeps): width 1, 2 or 4 bytes.
struct console_exe_value {
    uint32_t addr;
    uint32_t width;
    uint32_t value;
};
// What the loader expects of the executable's data. Default: nothing (any data is taken);
// the program's entry installs the generated table of the translated game's manifests.
struct console_exe_expectation {
    const console_exe_value* values;
    uint32_t count;
};
extern console_exe_expectation console_exe_expected;
// The generated table (every value the translated game's manifests fix for the executable's
// data); linked into the program only.
extern const console_exe_value console_exe_values_gen[];
extern const uint32_t console_exe_values_gen_n;

// The main package's name in the executable's data: the first bytes of the small data that gp
// points at. The game opens this package at its boot, and the main menu reads from it.
constexpr uint32_t CONSOLE_MAIN_PACKAGE_NAME = GUEST_MAIN_PACKAGE_NAME;

// Whether the open disc (cd_init) holds what the start needs, read from the image in memory
// (or the file, without one): a root directory that is a package of at most 25 packages (the
// game's table), among them the main package the loaded executable names, and every package
// a package whose entries it holds. 1, or 0 with what is wrong written to why: the directory
// faults of package_fault_text, "it holds 30 packages; the game reads at most 25", "it has no
// package MAINBIG, which the game opens first", "its package COAST_1BIG is damaged: ...".
int console_check_data(char* why, int size);

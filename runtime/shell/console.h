// The emulated console as the start-up drives it: the installs of its components into
// the core's seams, the full reset in its fixed order, and the load of the console
// executable.
#pragma once
#include <cstdint>
#include <cstdio>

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
};
// Reads the header and the text into guest memory at the load address, then sets gp,
// sp and fp (0 in the header: 0x801FFFF0), ra = 0, a0 = a1 = 0. Logs the failure's line.
int console_load_exe(const char* path);
// The 32-bit word at file offset 16 (the entry), or 0x8009FC10 when it cannot be read.
uint32_t console_entry_address(const char* path);

// Whether the data file is the game's: its directory (a count of 1..5000 and that many
// 24-byte entries, each a name of 1..12 printable bytes and the entry's offset and size) can be
// read, and the file holds every entry's bytes. 1, or 0 with what is wrong written to why
// ("its directory cannot be read (...)", "it is shorter than its directory says (...)").
int console_check_data(const char* path, char* why, int size);

// The card files as the program leaves them once the cards have had their half second of
// quiet, and the steps of a save that the card tests share: the game's writes of one frame,
// and a write that fails because the card's folder is gone.
#pragma once

#include <cstdint>
#include <sys/types.h>
#include <string>
#include <vector>

#include "tests/support/spawn.h"

// Every change written (mcd_flush at a console time MCD_QUIET_CYCLES after the last write),
// with the guest clock left where it was.
void card_files_written_after_quiet(void);

// A write of the game's: raw frame 1000 of card 1 filled with the byte (through guest RAM at
// 0x80100000). True when the card took it.
bool card_frame_change(uint8_t byte);

// What a fresh card holds after card_frame_change(byte).
std::string card_with_frame(uint8_t byte);

// The card's folder goes, the change's quiet-time write fails (its log line on stderr), and the
// folder comes back: the card's last whole image is not on disk. False when the folder could
// not be removed or made again.
bool card_folder_gone_then_back(const std::string& card_path, uint8_t byte);

// The temporary files of a write of the file at path left in its folder ("<name>.tmp.<pid>.<n>",
// or the last-resort writer's "<name>.tmp"), full paths, sorted.
std::vector<std::string> card_temp_files(const std::string& path);

// What the card layer told its seam (mcd_hooks): one report a call of any of its hooks.
enum class card_hook { written, loaded, lost, in_use, damaged };
struct card_report {
    card_hook hook = card_hook::loaded;
    uint32_t port = 0;
    std::string path;
    int error = 0;                // written, lost: the write's errno (0: it worked)
    int holder = 0;               // in use: the other copy's process id
    uint32_t frame = 0, more = 0; // damaged: the first damaged frame, how many more
    std::string what;             // damaged: what is wrong with it
};
// Puts a recorder into every hook of mcd_hooks, its reports cleared (mcd_hooks_set_defaults
// takes it out again).
void card_hooks_record(void);
// Every report since, in the order of the calls; those of one hook.
const std::vector<card_report>& card_reports(void);
std::vector<card_report> card_reports_of(card_hook hook);

// Another copy of the game: a process that holds the card file's lock until it is told to end
// (end(), or the object's end). pid is -1 when the lock could not be taken.
struct other_copy {
    pid_t pid = -1;
    int go = -1;
    spawned_program child;
    explicit other_copy(const std::string& file);
    void end();
    ~other_copy() { end(); }
    other_copy(const other_copy&) = delete;
    other_copy& operator=(const other_copy&) = delete;
};

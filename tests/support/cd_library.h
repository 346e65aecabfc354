// What tests of the CD library and its controller driver share: the library's data planted
// with chosen tables and texts (the executable's own are not at hand), and the names the
// texts use.
#pragma once
#include <cstdint>
#include <string>

// Command codes as the tables below treat them.
constexpr uint32_t CD_TEST_STATUS = 1, CD_TEST_SET_LOCATION = 2, CD_TEST_PLAY = 3, CD_TEST_READ = 6;
constexpr uint32_t CD_TEST_PAUSE = 9, CD_TEST_RESET = 10, CD_TEST_UNMUTE = 12, CD_TEST_SET_MODE = 14;
constexpr uint32_t CD_TEST_LOCATION_NO_STATUS = 16; // its acknowledge does not begin with the status
constexpr uint32_t CD_TEST_TRACKS = 19, CD_TEST_TRACK_START = 20;

// Plants the driver's and the library's data: the register words and the interrupt reader's
// case table as the manifest gives them; command names ("GetStat", "Setloc", ... "C07" for
// the unnamed ones) and interrupt-type names ("NoIntr", "DataReady", "Complete",
// "Acknowledge", "DataEnd", "DiskError", "Intr6", "Intr7"); parameter counts (3 for set
// location and play, 1 for set mode and track start, else 0); a second response after the
// acknowledge of commands 7 to 10 and 21, 22; the data-ready state cleared by commands 6, 9
// and 27; the drive status at the head of every acknowledge but command 16's and 17's;
// position parameters for commands 3, 6, 21, 22 and 27; every message text (see the .cpp),
// the volume identifier "CD001", the directory names "." and ".." and the suffix ";1";
// message level 0, no callbacks, every state 0.
void plant_cd_library(void);

// Calls the guest routine at addr with a0 to a3 through sandbox_call; v0.
uint32_t cd_test_call(uint32_t addr, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0);

// A planted command or interrupt-type name.
std::string cd_test_command_name(uint32_t code);
std::string cd_test_interrupt_name(uint32_t state);

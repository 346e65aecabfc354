// The race set-up record that the race start hands to the race load steps: the fields the
// load sequence reads, and the roster entries.
#pragma once
#include "runtime/guest/fields.h"

constexpr field<uint32_t> RACE_SETUP_FLAGS{0};          // the RACE_FLAG_ bits below
constexpr uint32_t RACE_SETUP_LEVEL_NAME = 4;           // NUL-terminated text, up to +21
constexpr uint32_t RACE_SETUP_LEVEL_NAME_ROOM = 18;
constexpr field<uint8_t> RACE_SETUP_BACKDROP_A{22};     // handed to the backdrop settings
constexpr field<uint8_t> RACE_SETUP_TRACK{22};          // the track index; with the variant it picks the camera range
constexpr field<uint8_t> RACE_SETUP_BACKDROP_B{23};     // likewise, and formatted into the package name
constexpr field<uint8_t> RACE_SETUP_VARIANT{23};        // the track variant, 1..3
constexpr field<uint8_t> RACE_SETUP_RACER_COUNT{24};
constexpr field<uint32_t> RACE_SETUP_OPTION_WORD{28};
constexpr uint32_t RACE_SETUP_ROSTER = 36;              // roster_entry records
constexpr field<uint8_t> RACE_SETUP_DIFFICULTY{114};     // 0..255, the weight between the low and high percentages

// roster_entry (13 bytes).
constexpr uint32_t ROSTER_ENTRY_SIZE = 13;
constexpr field<uint8_t> ROSTER_KIND{9}; // 1 for a human racer
constexpr field<uint8_t> ROSTER_CAR_ID{10};
constexpr uint32_t ROSTER_HUMAN = 1;

// What the race session reads of the set-up record. The flags as each module reads them: the
// race rules and the vehicle simulation's actor set-up (stunt points, total-time result).
constexpr uint32_t RACE_FLAG_NO_PAUSE = 1;   // no results and no pause menu
constexpr uint32_t RACE_FLAG_GATES_ONLY = 2; // gates tracked, no laps counted; stunts score
constexpr uint32_t RACE_FLAG_TIMED = 4;      // timed race, its length in +32
constexpr uint32_t RACE_FLAG_SINGLE_LAP = 8; // single-lap timing; the result is the total time
constexpr uint32_t RACE_FLAG_MIRRORED = 0x40; // the race runs on the mirrored track (its variant files)
constexpr uint32_t RACE_FLAG_NAMED_TRACK = 0x100; // the track is the one named at +13
constexpr uint32_t RACE_SETUP_TRACK_NAME = 13;   // NUL-terminated text, up to +21
constexpr uint32_t RACE_SETUP_TRACK_NAME_ROOM = 9;
constexpr field<uint8_t> RACE_SETUP_LAPS{25};
constexpr field<uint8_t> RACE_SETUP_GATES{26}; // the track's gates, at most 12
constexpr field<uint32_t> RACE_SETUP_TIMED_LENGTH{32}; // race-clock ms
constexpr field<uint8_t> ROSTER_VIEW_SLOT{11};         // a human's view and head-up player slot, 0..5
constexpr field<uint8_t> ROSTER_GRID_SLOT{12};         // start-grid slot, also the computer driver's index
constexpr uint32_t ROSTER_PLAYER_SECOND_KIND = 2;      // also driven as a player's car

// The race result block (292 bytes) that race end fills, and its six entries.
constexpr uint32_t RACE_RESULT_BLOCK_SIZE = 292;
constexpr field<uint8_t> RESULT_OUTCOME{0};             // 1 run to its end, 2 or 3 left from the pause menu
constexpr field_array<uint32_t> RESULT_CAR_UNLOCKS{4, 4}; // cars granted: player 1's bits for cars 0..31 and 32..63, then player 2's
constexpr uint32_t RESULT_ENTRIES = 28;                  // race_result_entry of actor i at +28 + 44 i
constexpr uint32_t RACE_RESULT_ENTRY_SIZE = 44;
constexpr field_array<uint32_t> RESULT_LAP_TIMES{0, 8}; // lap k + 1's end less the start stamp
constexpr field<uint32_t> RESULT_BEST_LAP{32};
constexpr field<uint8_t> RESULT_LAPS{36};
constexpr field<uint8_t> RESULT_POINTS{38};
constexpr field<uint32_t> RESULT_STUNT_TOTAL{40};
static_assert(RESULT_ENTRIES + 6 * RACE_RESULT_ENTRY_SIZE == RACE_RESULT_BLOCK_SIZE, "six entries fill the block");

// What the launchers write besides: the roster's size, an entry's car name and the flags the
// race's other modules read.
constexpr uint32_t RACE_SETUP_ROSTER_ENTRIES = 6;
constexpr uint32_t ROSTER_NAME = 0;       // the car's resource name, NUL-terminated
constexpr uint32_t ROSTER_NAME_ROOM = 9;
constexpr uint32_t ROSTER_NAME_MAX = 8;
constexpr uint32_t ROSTER_COMPUTER = 0;
constexpr uint32_t RACE_FLAG_OPTION_A = 0x10;   // option bit 0x80 in either player's option word
constexpr uint32_t RACE_FLAG_OPPONENTS = 0x20;  // computer opponents

// The unlock bits the race end grants each player.
constexpr field<uint32_t> RESULT_P1_CARS_LOW{4};   // cars 0..31
constexpr field<uint32_t> RESULT_P1_CARS_HIGH{8};  // cars 32..40 (bit n = car 32 + n)
constexpr field<uint32_t> RESULT_P2_CARS_LOW{12};
constexpr field<uint32_t> RESULT_P2_CARS_HIGH{16};
constexpr field<uint32_t> RESULT_P1_TRACKS{20};    // bit c = track choice c
constexpr field<uint32_t> RESULT_P2_TRACKS{24};

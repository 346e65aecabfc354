// The race set-up record that the race start hands to the race load steps: the fields the
// load sequence reads, and the roster entries.
#pragma once
#include "runtime/guest/fields.h"

constexpr field<uint32_t> RACE_SETUP_FLAGS{0};          // bit 0x40: the race runs on the mirrored track
constexpr uint32_t RACE_SETUP_LEVEL_NAME = 4;           // NUL-terminated text, up to +21
constexpr uint32_t RACE_SETUP_LEVEL_NAME_ROOM = 18;
constexpr field<uint8_t> RACE_SETUP_BACKDROP_A{22};     // handed to the backdrop settings
constexpr field<uint8_t> RACE_SETUP_BACKDROP_B{23};     // likewise, and formatted into the package name
constexpr field<uint8_t> RACE_SETUP_RACER_COUNT{24};
constexpr field<uint8_t> RACE_SETUP_GATE_COUNT{26};     // the track's gates, at most 12
constexpr field<uint32_t> RACE_SETUP_OPTION_WORD{28};
constexpr uint32_t RACE_SETUP_ROSTER = 36;              // roster_entry records

// roster_entry (13 bytes).
constexpr uint32_t ROSTER_ENTRY_SIZE = 13;
constexpr field<uint8_t> ROSTER_KIND{9}; // 1 for a human racer
constexpr uint32_t ROSTER_HUMAN = 1;

// The race settings block: 256 tuning bytes the front end loads whole from a file of the
// data package (race_settings_block in recomp/game/widgets/game_widgets.manifest) and the
// race code reads byte by byte.
#pragma once
#include "runtime/guest/fields.h"

constexpr uint32_t RACE_SETTINGS_SIZE = 256;
constexpr field<uint8_t> RACE_SETTINGS_DEFAULT_DIFFICULTY{32}; // the save-data defaults' race option
constexpr field_array<uint8_t> RACE_SETTINGS_PAIR_FACTOR{0x2A, 4}; // the pair impulse in tenths: cars 3-3, 4-4, 3-4 and any other pair

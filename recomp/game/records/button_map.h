// The button map: per player the pad-button masks of the 28 logical buttons and the
// vibration switch, 116 bytes, stored whole in profiles and saves.
#pragma once
#include "runtime/guest/fields.h"

constexpr field_array<uint32_t> BUTTON_MASK{0, 28}; // logical button k's mask at +4 k
constexpr field<uint32_t> BUTTON_MAP_VIBRATION{112}; // non-zero: vibration on
constexpr uint32_t BUTTON_MAP_SIZE = 116;
constexpr uint32_t LOGICAL_BUTTONS = 28;

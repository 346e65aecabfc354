// The actor record (2352 bytes per actor, the first at 0x80128FCC): the fields other
// subsystems read. A collision body of an actor points at its dynamic state block at +48.
#pragma once
#include "runtime/guest/fields.h"

constexpr uint32_t ACTOR_DYNAMICS = 48;                     // the dynamic state block
constexpr field_array<int32_t> ACTOR_POSITION{268, 3};      // the body's position
constexpr field_array<uint32_t> ACTOR_VELOCITY{300, 4};     // x, y, z and a fourth word
constexpr field_array<int16_t> ACTOR_ORIENTATION{320, 9};   // local to world, 4.12, row by row
constexpr field_array<int32_t> ACTOR_ORIENTATION_TRANSLATION{340, 3}; // that matrix record's translation

// The actor record of a car (2352 bytes per actor): the fields other subsystems read.
#pragma once
#include "runtime/guest/fields.h"

constexpr field<uint8_t> ACTOR_CAR_INDEX{0};
constexpr field<uint32_t> ACTOR_FLAGS{4};           // a trigger without a positional sound plays effect 27 when not 0
constexpr field<int32_t> ACTOR_CONTACT_SPEED{316};  // 20.12, written by the contact feedback

// A player's live profile (180 bytes per player): the fields the front end's button codes
// write.
#pragma once
#include "runtime/guest/fields.h"

constexpr field<uint32_t> PROFILE_CAR_UNLOCKS_LOW{20};  // unlock bit of each game car 0..31
constexpr field<uint32_t> PROFILE_CAR_UNLOCKS_HIGH{24}; // unlock bit of car 32 + n at bit n (cars 32..40)
constexpr field<uint32_t> PROFILE_CODE_MODE{60};        // the code mode as a single bit
constexpr uint32_t PROFILE_LAST_GAME_CAR = 40;

// A player's live profile (180 bytes per player): the fields the front end's button codes
// write.
#pragma once
#include "runtime/guest/fields.h"

constexpr field<uint32_t> PROFILE_CAR_UNLOCKS_LOW{20};  // unlock bit of each game car 0..31
constexpr field<uint32_t> PROFILE_CAR_UNLOCKS_HIGH{24}; // unlock bit of car 32 + n at bit n (cars 32..40)
constexpr field<uint32_t> PROFILE_CODE_MODE{60};        // the code mode as a single bit
constexpr uint32_t PROFILE_LAST_GAME_CAR = 40;

// The whole record, as the save data keeps it (its layout is the card save layer's
// profile_entry, profile_entry.h, whose id field PROFILE_ID is the profile's id on the card).
constexpr uint32_t PLAYER_PROFILE_SIZE = 180;
constexpr uint32_t PROFILE_NAME = 8;                    // NUL-terminated, at most 11 characters
constexpr uint32_t PROFILE_NAME_ROOM = 12;
constexpr uint32_t PROFILE_NAME_MAX = 11;
constexpr field<uint8_t> PROFILE_NAME_LAST{19};         // the name's last byte: 0 in a sound profile
constexpr field<uint32_t> PROFILE_TRACK_UNLOCKS{28};    // bit n: track choice n (track x 3 + variant)
constexpr field<uint8_t> PROFILE_CAR{32};               // the chosen car id
constexpr field<uint8_t> PROFILE_TRACK_CHOICE{33};      // the chosen track choice 0..11
constexpr field<uint8_t> PROFILE_CUP{34};               // the cup number 0..2
constexpr field<uint8_t> PROFILE_CUP_RACES{35};         // races of the current cup already run
constexpr field_array<uint32_t> PROFILE_CUP_POINTS{36, 6}; // per racer of the cup, racer 0 the player
constexpr field<uint32_t> PROFILE_OPTION_BITS{60};      // ORed into the race set-up flags by the launchers
constexpr uint32_t PROFILE_BUTTON_MAP = 64;             // the player's 116-byte button map
constexpr uint32_t PROFILE_BUTTON_MAP_SIZE = 116;

// The card save layer's save record: one per memory-card slot, the image of the game's live
// save data followed by the profile id of player 2.
#pragma once
#include "runtime/guest/fields.h"

// save_record (2,180 bytes). Its first 2,176 bytes have the layout of the live save data,
// which the front end copies to and from it.
constexpr uint32_t SAVE_RECORD_SIZE = 2180;
constexpr uint32_t SAVE_BLOCK_SIZE = 2176;
constexpr field<uint32_t> SAVE_ID{0};                  // the identifier of the card save
constexpr field_array<uint32_t> SAVE_PROFILE_ID{2172, 2}; // player 1's, then player 2's profile id

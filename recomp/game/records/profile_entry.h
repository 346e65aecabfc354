// A stored player profile, four per memory-card slot, carried in the slot's save file.
#pragma once
#include "runtime/guest/fields.h"

// profile_entry (180 bytes): the first 176 bytes are a live player profile's image (its
// bytes 64..175 the stored button masks), then the stored vibration switch word.
constexpr uint32_t PROFILE_ENTRY_SIZE = 180;
constexpr uint32_t PROFILE_ENTRIES_PER_SLOT = 4;
constexpr uint32_t PROFILE_IMAGE_SIZE = 176;
constexpr field<uint32_t> PROFILE_OWNER_SAVE_ID{0}; // the save id of the slot it was loaded from
constexpr field<uint32_t> PROFILE_ID{4};            // random, 1 .. 399,999,999, given when stored
constexpr uint32_t PROFILE_STORED_CONTROLS = 64;
constexpr field<uint32_t> PROFILE_VIBRATION_WORD{176};

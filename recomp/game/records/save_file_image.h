// The payload of the game's save file on a memory card: a slot's save record and profile
// entries, protected by a byte sum.
#pragma once
#include "runtime/guest/fields.h"

// save_file_image (2,912 bytes).
constexpr uint32_t SAVE_FILE_IMAGE_SIZE = 2912;
constexpr uint32_t SAVE_FILE_IMAGE_WORDS = SAVE_FILE_IMAGE_SIZE / 4;
constexpr field<uint32_t> IMAGE_SAVE_ID{0};        // then bytes 4 .. 2179 of the save record
constexpr field<uint8_t> IMAGE_ENTRY_COUNT{2180};  // profile entries that follow, 0 to 4
constexpr uint32_t IMAGE_ENTRIES = 2184;           // the entries, 180 bytes each, in index order
constexpr field<uint32_t> IMAGE_BYTE_SUM{2904};    // the sum of bytes 0 .. 2903
constexpr uint32_t IMAGE_SUMMED_BYTES = 2904;

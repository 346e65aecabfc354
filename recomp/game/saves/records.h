// Records of the game's memory-card module and progress password: the card file header the
// console's card manager shows, the fields of a card directory record the module reads, and
// the fields of a live player profile that the password carries.
#pragma once
#include "recomp/lib/card/records.h"
#include "runtime/guest/fields.h"

// card_save_header (512 bytes, the start of the save file): magic "SC", the icon's frame
// mode, the block count, the full-width title, a zero gap, the palette and three icon frames.
constexpr uint32_t CARD_SAVE_HEADER_SIZE = 512;
constexpr field<uint8_t> HEADER_MAGIC_S{0};
constexpr field<uint8_t> HEADER_MAGIC_C{1};
constexpr field<uint8_t> HEADER_ICON_MODE{2};
constexpr field<uint8_t> HEADER_BLOCKS{3};
constexpr uint32_t HEADER_TITLE = 4;        // 32 characters of two bytes
constexpr uint32_t HEADER_GAP = 68;         // 28 zero bytes
constexpr uint32_t HEADER_GAP_SIZE = 28;
constexpr uint32_t HEADER_PALETTE = 96;     // 16 colours of 16 bits
constexpr uint32_t HEADER_ICON_FRAMES = 128; // three frames of 128 bytes
constexpr uint32_t HEADER_ICON_FRAME_SIZE = 128;
constexpr uint32_t HEADER_PALETTE_SIZE = 32;

// A card directory record as the library's listing writes it (40 bytes): the file name at
// +0, zero-terminated, and the file's size in bytes.
constexpr field<int32_t> DIRECTORY_FILE_SIZE{24};

// The live player profile's fields that the progress password carries (the front end owns
// the record; these are the only ones read or written here).
constexpr field<uint32_t> PROFILE_CARS_LOW{20};   // unlock bits of cars 0..31 (bit = car id)
constexpr field<uint32_t> PROFILE_CARS_HIGH{24};  // unlock bits of cars 32..40 (bit = car id - 32)
constexpr field<uint32_t> PROFILE_TRACKS{28};     // track unlock bits (bits 0..15 carried)
constexpr field<uint8_t> PROFILE_FLAGS_A{34};     // flag bits 0..1 carried
constexpr field<uint8_t> PROFILE_FLAGS_B{35};     // flag bits 0..3 carried; 0 = no cup words
constexpr field_array<uint32_t> PROFILE_CUP_WORDS{36, 6}; // their low 7 bits carried

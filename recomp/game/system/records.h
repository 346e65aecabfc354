// Records of the game's system core: the file system's directory entries, the picture record
// the image loaders fill, and the packets the full-screen pictures and the loading bar send.
#pragma once
#include "runtime/guest/fields.h"

// A directory (the current package_directory, or the package table with the same layout):
// a u32 count, then 24-byte entries.
constexpr field<uint32_t> DIRECTORY_COUNT{0};
constexpr uint32_t DIRECTORY_ENTRIES = 4;
constexpr uint32_t DIRECTORY_ENTRY_SIZE = 24;
constexpr uint32_t ENTRY_NAME = 0; // 12 bytes, compared as a NUL-terminated string
constexpr uint32_t ENTRY_NAME_ROOM = 12;
constexpr field<uint32_t> ENTRY_OFFSET{12};   // from the package's (or the data file's) first byte
constexpr field<uint32_t> ENTRY_SIZE{16};
constexpr field<uint32_t> ENTRY_CHECKSUM{20}; // additive
constexpr uint32_t ENTRY_WORDS = 6;           // an entry for the word copy

// The two words the game keeps after its 9,604-byte directory buffer.
constexpr uint32_t DIRECTORY_POINTER_AFTER = 9604;
constexpr uint32_t SECTOR_OFFSET_AFTER = 9608;

// The picture record: a tim_image_info, then the palette and texture-page attributes the
// upload stores.
constexpr field<uint16_t> PICTURE_CLUT{28};
constexpr field<uint16_t> PICTURE_TPAGE{30};
constexpr uint32_t PICTURE_RECORD_SIZE = 32;

// The tile packet: the GPU's textured four-point polygon (length 9), one tile of a picture.
// Corner c (top left, top right, bottom left, bottom right) lies at 8 + 8c.
constexpr uint32_t TILE_WORDS = 9;
constexpr uint32_t TILE_PACKET_SIZE = 40;
constexpr field<uint32_t> TILE_TINT{4};
constexpr field<uint8_t> TILE_COMMAND{7};
constexpr uint32_t TILE_CORNER = 8;
constexpr uint32_t TILE_CORNER_STEP = 8;
constexpr field<int16_t> CORNER_X{0};
constexpr field<int16_t> CORNER_Y{2};
constexpr field<uint8_t> CORNER_U{4};
constexpr field<uint8_t> CORNER_V{5};
constexpr field<uint16_t> TILE_CLUT{14};  // beside corner A
constexpr field<uint16_t> TILE_TPAGE{22}; // beside corner B
constexpr uint32_t TILE_TEXTURED_POLYGON = 0x2C;

// The loading bar packet: the GPU's flat four-point polygon (length 5); corner c at 8 + 4c.
constexpr uint32_t BAR_WORDS = 5;
constexpr uint32_t BAR_PACKET_SIZE = 24;
constexpr field<uint8_t> BAR_RED{4};
constexpr field<uint8_t> BAR_GREEN{5};
constexpr field<uint8_t> BAR_BLUE{6};
constexpr field<uint8_t> BAR_COMMAND{7};
constexpr uint32_t BAR_CORNER = 8;
constexpr uint32_t BAR_CORNER_STEP = 4;
constexpr uint32_t BAR_FLAT_POLYGON = 0x28;

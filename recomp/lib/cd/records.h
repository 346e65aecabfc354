// Records of the console CD library: the disc position, the file record, the read state
// block's fields and the entries of the path-table and directory caches.
#pragma once
#include "generated/recomp/lib/cd/lib_cd.h"
#include "runtime/guest/fields.h"

// A disc position: minute, second and sector within the second, two BCD digits each, and a
// fourth byte that the conversions leave alone.
constexpr field<uint8_t> POS_MINUTE{0};
constexpr field<uint8_t> POS_SECOND{1};
constexpr field<uint8_t> POS_SECTOR{2};

// A file record (24 bytes): the position of the first sector, the size in bytes, a 16-byte
// zero-terminated name with its version suffix.
constexpr uint32_t FILE_RECORD_SIZE = 24;
constexpr field<uint32_t> FILE_SIZE{4};
constexpr uint32_t FILE_NAME = 8;
constexpr uint32_t FILE_NAME_ROOM = 16;

// The read state block.
constexpr guest_var<uint32_t> READ_SECTORS{CD_READ_STATE.at(0), 1};       // sectors requested
constexpr guest_var<uint32_t> READ_FIRST_DEST{CD_READ_STATE.at(1), 1};    // destination of the first sector
constexpr guest_var<uint32_t> READ_NEXT_DEST{CD_READ_STATE.at(2), 1};     // destination of the next sector
constexpr guest_var<uint8_t> READ_MODE{CD_READ_STATE.at(3), 1};           // the set-mode byte (the word's low byte)
constexpr guest_var<uint32_t> READ_SECTOR_WORDS{CD_READ_STATE.at(4), 1};  // words moved per sector
constexpr guest_var<int32_t> READ_LEFT{CD_READ_STATE.at(5), 1};           // 0 ended, negative failed
constexpr guest_var<uint32_t> READ_LAST_BLANK{CD_READ_STATE.at(6), 1};    // blank count of the last data-ready call
constexpr guest_var<uint32_t> READ_TIMEOUT_FROM{CD_READ_STATE.at(7), 1};  // the 1200-blank time-out runs from here
constexpr guest_var<uint32_t> READ_NEXT_SECTOR{CD_READ_STATE.at(8), 1};   // absolute sector expected next
constexpr guest_var<uint32_t> READ_KEPT_COMPLETION{CD_READ_STATE.at(9), 1};
constexpr guest_var<uint32_t> READ_KEPT_DATA_READY{CD_READ_STATE.at(10), 1};
constexpr guest_var<uint32_t> READ_KEPT_DMA{CD_READ_STATE.at(11), 1};
constexpr guest_var<uint32_t> CD_TRANSFER_MODE{CD_READ_STATE.at(12), 1};  // bit 0: background DMA
constexpr guest_var<uint32_t> READ_RESULT{CD_READ_STATE.at(13), 1};       // for the read-end callback

// A path-table cache entry (44 bytes).
constexpr uint32_t PATH_ENTRY_SIZE = 44;
constexpr uint32_t PATH_ENTRIES = 128;
constexpr field<uint32_t> PATH_NUMBER{0};
constexpr field<uint32_t> PATH_PARENT{4};
constexpr field<uint32_t> PATH_FIRST_SECTOR{8};
constexpr uint32_t PATH_NAME = 12;
constexpr uint32_t PATH_NAME_ROOM = 32;

// The directory cache holds 64 file records.
constexpr uint32_t DIRECTORY_ENTRIES = 64;

constexpr uint32_t SECTOR_BYTES = 2048;

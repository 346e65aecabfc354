// What the files of the game's memory-card module, its save layer and the progress password
// share: the generated names of their data, the records, the service slots they call
// through, the card library's result codes and small copy helpers.
#pragma once
#include "generated/recomp/game/saves/game_saves.h"
#include "generated/recomp/game/system/game_system.h"
#include "recomp/game/records/profile_entry.h"
#include "recomp/game/records/save_file_image.h"
#include "recomp/game/records/save_record.h"
#include "recomp/game/saves/records.h"
#include "runtime/guest/guest.h"

namespace saves {

// The slots of the system service table that the save layer calls.
constexpr uint32_t SERVICE_CARD_SCAN = 88;
constexpr uint32_t SERVICE_CARD_STATUS = 92;
constexpr uint32_t SERVICE_CARD_READ = 96;
constexpr uint32_t SERVICE_CARD_WRITE = 100;
constexpr uint32_t SERVICE_RANDOM = 188;

// The card library's result codes.
constexpr uint32_t CODE_DONE = 0;
constexpr uint32_t CODE_NO_CARD = 1;
constexpr uint32_t CODE_ERROR = 2;
constexpr uint32_t CODE_NEW_CARD = 3;
constexpr uint32_t CODE_DIRECTORY_NEW_CARD = 4;
constexpr uint32_t CODE_NO_FILE = 5;

// What a resumable card operation answers while the library still works.
constexpr uint32_t CARD_WORKING = 128;

// Card slots: 0 and 1. The library's port of a slot is slot x 16.
constexpr uint32_t CARD_SLOTS = 2;
inline uint32_t port_of(uint32_t slot) { return slot << 4; }

// The save file: one block of 8,192 bytes.
constexpr uint32_t CARD_BLOCK_SIZE = 8192;
constexpr uint32_t CARD_DATA_OFFSET = 512; // the data area, behind the header
constexpr uint32_t CARD_DATA_SIZE = 7680;

// Copies n bytes (a multiple of 4) from src to dst by words, low addresses first.
inline void copy_words(uint32_t dst, uint32_t src, uint32_t n) {
    for (uint32_t i = 0; i < n; i += 4) {
        SW(dst + i, LW(src + i));
        BACKEDGE(5);
    }
}

// Zeroes n bytes (a multiple of 4) at dst by words.
inline void zero_words(uint32_t dst, uint32_t n) {
    for (uint32_t i = 0; i < n; i += 4) {
        SW(dst + i, 0);
        BACKEDGE(4);
    }
}

// The save record and profile entries of a slot.
inline uint32_t save_record_of(uint32_t slot) { return SAVE_RECORDS + SAVE_RECORD_SIZE * slot; }
inline uint32_t profile_entry_of(uint32_t slot, uint32_t j) {
    return PROFILE_ENTRIES + PROFILE_ENTRY_SIZE * (PROFILE_ENTRIES_PER_SLOT * slot + j);
}

} // namespace saves

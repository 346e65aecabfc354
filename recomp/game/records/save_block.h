// The live save block: everything the game keeps from one play to the next besides the
// players' profiles. Its layout is the card save layer's save record (save_record.h), which
// the front end copies to and from it whole.
#pragma once
#include "recomp/game/records/save_record.h"
#include "runtime/guest/fields.h"

// save_block (2,180 bytes, SAVE_RECORD_SIZE): three tables of five record entries per
// record, then the settings bytes and the players' profile ids (SAVE_PROFILE_ID).
constexpr uint32_t SAVE_TRACK_TABLE_A = 4;    // a record per track choice 0..11
constexpr uint32_t SAVE_TRACK_TABLE_B = 964;  // a second record per track choice
constexpr uint32_t SAVE_CUP_TABLE = 1924;     // a record per cup 0..2
constexpr uint32_t SAVE_TRACK_RECORDS = 12;
constexpr uint32_t SAVE_CUP_RECORDS = 3;
constexpr uint32_t SAVE_RECORD_ENTRIES = 5;
constexpr uint32_t SAVE_TABLE_RECORD_SIZE = 80; // five entries
constexpr field<uint8_t> SAVE_CLEARED_BYTE{2164};  // cleared by the defaults, read by no front-end routine
constexpr field<uint8_t> SAVE_GAME_MODE{2165};     // 0 practice, 1 practice airtime, 2 exhibition, 3 airtime challenge, 4 cup
constexpr field<uint8_t> SAVE_EFFECT_VOLUME{2166}; // 0..255, the sound-effect volume
constexpr field<uint8_t> SAVE_MUSIC_VOLUME{2167};  // 0..255
constexpr field<uint8_t> SAVE_RACE_OPTION{2168};   // copied into the race set-up by the launchers
constexpr field<uint8_t> SAVE_STEREO{2169};        // 1 stereo, 0 mono
constexpr field<uint8_t> SAVE_SECOND_VOLUME{2170}; // 0..255, the second sound volume
constexpr uint32_t SAVE_GAME_MODE_EXHIBITION = 2;

// record_entry (16 bytes): a name, NUL-terminated below 12 characters, and a value. An
// entry whose name is the placeholder (front-end line 84) is free.
constexpr uint32_t RECORD_ENTRY_SIZE = 16;
constexpr uint32_t RECORD_ENTRY_NAME = 0;
constexpr uint32_t RECORD_ENTRY_NAME_ROOM = 12;
constexpr field<uint32_t> RECORD_ENTRY_VALUE{12};

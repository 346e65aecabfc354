// The game audio's sound emitters: sounds that belong to a place on the track (the level's
// sound sources, animated track objects, the race voices).
#pragma once
#include "runtime/guest/fields.h"

// sound_emitter (36 bytes; entry i at sound_emitters + 36 i).
constexpr field<int16_t> EMITTER_VOICE{0};    // the held sound's voice; -1 = the entry is free
constexpr field<int16_t> EMITTER_TONE{2};     // of the last successful held start
constexpr field<int16_t> EMITTER_BANK{4};     // bank id of the last start
constexpr field<int16_t> EMITTER_NOTE{6};
constexpr field<int16_t> EMITTER_PROGRAM{8};
constexpr field<uint8_t> EMITTER_HELD{12};    // the held byte of the last successful held start
constexpr field_array<int32_t> EMITTER_POSITION{16, 4};
constexpr field<int32_t> EMITTER_VOLUME{32};  // 4096 = full
constexpr uint32_t EMITTER_SIZE = 36;
constexpr uint32_t EMITTER_COUNT = 12;
constexpr uint32_t EMITTER_NONE = 255; // the claim's answer when no entry is free

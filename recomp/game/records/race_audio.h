// The race audio's records: one per car of the race (race_car_audio), one per level sound
// source of the race (the heap list), and the two race voices (race_voice_table).
#pragma once
#include "runtime/guest/fields.h"

// race_car_audio (16 bytes; car c at race_car_audio + 16 c).
constexpr field<uint8_t> RACE_CAR_INDEX{0};
constexpr field<uint8_t> RACE_CAR_SURFACE_SOUND{1};   // the looped surface sound now running, 0 none
constexpr field<int32_t> RACE_CAR_ENGINE{4};          // the smoothed engine value
constexpr field<uint8_t> RACE_CAR_SCRAPE_SOUND{8};    // the scrape sound now running, 0 none
constexpr field<uint32_t> RACE_CAR_SCRAPE_LEFT{12};   // ms of scrape sound left
constexpr uint32_t RACE_CAR_AUDIO_SIZE = 16;

// race_sound_source (16 bytes, in the heap list).
constexpr field<uint8_t> SOURCE_EMITTER{0};           // 255 when no emitter was free
constexpr field<uint32_t> SOURCE_FLAGS{4};            // bit 0: rides on a track animation
constexpr field<uint32_t> SOURCE_ANIMATION{8};
constexpr field<uint32_t> SOURCE_KIND{12};            // the emitter sound kind
constexpr uint32_t RACE_SOUND_SOURCE_SIZE = 16;
constexpr uint32_t SOURCE_ANIMATED = 1;

// race_voice (8 bytes; entry i at race_voice_table + 8 i).
constexpr field<uint8_t> RACE_VOICE_EMITTER{0};       // 255 when none was free
constexpr field<uint8_t> RACE_VOICE_HELD{1};
constexpr field<uint32_t> RACE_VOICE_START{4};        // race clock at the start, 0 when free
constexpr uint32_t RACE_VOICE_SIZE = 8;
constexpr uint32_t RACE_VOICES = 2;
constexpr uint32_t RACE_VOICE_NONE = 255;             // play's answer when nothing started

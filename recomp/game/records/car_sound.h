// The game audio's car sound records (one per car of the race), the entries of its sound
// effect table, and the executable's engine templates and engine sound sets they are set up
// from.
#pragma once
#include "runtime/guest/fields.h"

// car_sound_record (104 bytes; car c at car_sound_records + 104 c).
constexpr field_array<int32_t> CAR_SOUND_POSITION{0, 4};     // x, y, z, pad
constexpr field_array<int32_t> CAR_SOUND_VELOCITY{16, 4};    // x, y, z, pad
constexpr field<int32_t> CAR_SOUND_THROTTLE{32};             // 0..4096
constexpr field<int32_t> CAR_SOUND_ENGINE{36};               // the engine value
constexpr field<int32_t> CAR_SOUND_RANGE_BOTTOM{40};
constexpr field<int32_t> CAR_SOUND_RANGE_TOP{44};
constexpr field<int32_t> CAR_SOUND_RANGE_SPAN{48};           // top - bottom
constexpr field<int32_t> CAR_SOUND_POSITIONAL_LEVEL{52};     // at most 4096
constexpr field<int32_t> CAR_SOUND_LOOP_A_LEVEL{56};
constexpr field<int32_t> CAR_SOUND_LOOP_B_LEVEL{60};
constexpr field<int32_t> CAR_SOUND_SECOND_LEVEL{64};         // the second positional sound's
constexpr field<int16_t> CAR_SOUND_BANK{70};                 // the car's engine bank id
constexpr field<int16_t> CAR_SOUND_POSITIONAL_VOICE{72};     // -1 none, as all six voices
constexpr field<int16_t> CAR_SOUND_ENGINE_VOICE{74};
constexpr field<int16_t> CAR_SOUND_LOOP_A_VOICE{76};
constexpr field<int16_t> CAR_SOUND_LOOP_B_VOICE{78};
constexpr field<int16_t> CAR_SOUND_VARIANT_VOICE{80};        // the tone-variant sound's
constexpr field<int16_t> CAR_SOUND_SECOND_VOICE{82};
constexpr field<int16_t> CAR_SOUND_PITCH{84};                // the engine pitch value
constexpr field<int16_t> CAR_SOUND_SET{86};                  // the engine_sound_set index
constexpr field_array<int32_t> CAR_SOUND_MAIN_VOLUME{88, 2}; // left, right x 4096, slewed
constexpr field_array<int32_t> CAR_SOUND_SECOND_VOLUME{96, 2};
constexpr uint32_t CAR_SOUND_RECORD_SIZE = 104;
constexpr uint32_t CAR_SOUND_CARS = 6;

// sound_effect_table entry (16 bytes; effect id k at + 16 k). The table build writes whole
// words; the players read the low halfwords, signed.
constexpr field<uint32_t> EFFECT_TONE_WORD{0};
constexpr field<int16_t> EFFECT_TONE{0};
constexpr field<uint32_t> EFFECT_PROGRAM_WORD{4};
constexpr field<int16_t> EFFECT_PROGRAM{4};
constexpr field<uint32_t> EFFECT_NOTE_WORD{8};
constexpr field<int16_t> EFFECT_NOTE{8};
constexpr field<uint32_t> EFFECT_ID{12};
constexpr uint32_t EFFECT_ENTRY_SIZE = 16;
constexpr uint32_t EFFECT_COUNT = 61;

// engine_template (28 bytes, the executable's).
constexpr uint32_t ENGINE_TEMPLATE_NAME = 0; // up to 16 bytes
constexpr field<int16_t> ENGINE_TEMPLATE_SOUND_SET{16};
constexpr field<int32_t> ENGINE_TEMPLATE_TOP{20};
constexpr field<int32_t> ENGINE_TEMPLATE_BOTTOM{24};
constexpr uint32_t ENGINE_TEMPLATE_SIZE = 28;
constexpr uint32_t ENGINE_TEMPLATES = 42;

// engine_sound_set (22 bytes, the executable's).
constexpr uint32_t SOUND_SET_BANK_NAME = 0;
constexpr field<int16_t> SOUND_SET_NOTE{16};       // the engine voice's key-on note
constexpr field<int16_t> SOUND_SET_PITCH_LOW{18};  // pitch value at the range's bottom
constexpr field<int16_t> SOUND_SET_PITCH_HIGH{20}; // and at its top
constexpr uint32_t SOUND_SET_SIZE = 22;

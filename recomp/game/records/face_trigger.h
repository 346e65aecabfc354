// The surface triggers of a built-in track: the trigger records of its collision data and the
// two state bytes the race keeps per trigger.
#pragma once
#include "runtime/guest/fields.h"

// Trigger record (12 bytes; trigger n at surface_triggers + 12 n).
constexpr field<uint16_t> TRIGGER_FLAGS{0};
constexpr field<uint16_t> TRIGGER_ANIMATION_A{2};
constexpr field<uint16_t> TRIGGER_ANIMATION_B{4};
constexpr field<uint16_t> TRIGGER_SEGMENTS{6};  // key segments played per trigger
constexpr field<uint8_t> TRIGGER_KIND_A{8};
constexpr field<uint8_t> TRIGGER_KIND_B{9};
constexpr field<uint8_t> TRIGGER_VOLUME_A{10};  // 0..255
constexpr field<uint8_t> TRIGGER_VOLUME_B{11};
constexpr uint32_t FACE_TRIGGER_SIZE = 12;
constexpr uint32_t TRIGGER_OFF = 0x0001;
constexpr uint32_t TRIGGER_STARTS_A = 0x0002;
constexpr uint32_t TRIGGER_STARTS_B = 0x0004;   // examined only with TRIGGER_STARTS_A
constexpr uint32_t TRIGGER_ONE_SHOT = 0x0008 | 0x0020;
constexpr uint32_t TRIGGER_HELD = 0x0010;

// Trigger state (2 bytes; trigger n at trigger_voice_slots + 2 n): the race voice entry of
// each animation's held sound, 255 when the last play found none.
constexpr field<uint8_t> TRIGGER_STATE_A{0};
constexpr field<uint8_t> TRIGGER_STATE_B{1};
constexpr uint32_t FACE_TRIGGER_STATE_SIZE = 2;

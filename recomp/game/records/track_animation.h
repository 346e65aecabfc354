// A track's keyframed animation as the race keeps it (one record per animated object) and the
// level's key records it reads.
#pragma once
#include "runtime/guest/fields.h"

// track_animation (116 bytes; record i at track_animation_array + 116 i).
constexpr field<uint32_t> ANIM_PERIOD{0};      // ms for one pass through all keys
constexpr field<uint32_t> ANIM_KEY_COUNT{4};
constexpr field<uint32_t> ANIM_THIRD_VALUE{8}; // the level entry's third value, read by nothing
constexpr field<uint32_t> ANIM_ID{12};
constexpr field<uint32_t> ANIM_TIME{16};       // ms within the loop
constexpr field<uint8_t> ANIM_TRIGGERED{20};   // 1: advances only during a triggered run
constexpr field<uint32_t> ANIM_RUN_LEFT{24};   // ms of the current run left, 0 none
constexpr field<uint32_t> ANIM_RUN_TRIGGER{28};
constexpr field<uint32_t> ANIM_KEY_PAIR{32};   // k: keys k and k + 1 are held below
constexpr uint32_t ANIM_KEY_A_POSITION = 36;   // 3 words and a zero word
constexpr uint32_t ANIM_KEY_A_ROTATION = 52;   // quaternion x, y, z, w
constexpr uint32_t ANIM_KEY_B_POSITION = 68;
constexpr uint32_t ANIM_KEY_B_ROTATION = 84;
constexpr field_array<uint32_t> ANIM_POSITION{100, 4}; // current position and a zero word
constexpr uint32_t TRACK_ANIMATION_SIZE = 116;

// The fields of a car's level-of-detail object and its visual state that the world drawing
// reads.
#pragma once
#include "runtime/guest/fields.h"

constexpr field<uint32_t> CAR_OBJECT_PARTS{0};
constexpr field<uint32_t> CAR_OBJECT_TRANSFORM{4};   // translation at twice the world scale
constexpr field<uint32_t> CAR_OBJECT_POSES{8};       // 72-byte entries, a transform first
constexpr field<uint32_t> CAR_OBJECT_RESTS{12};      // 32-byte entries, whole units
constexpr field<uint32_t> CAR_OBJECT_VISUAL{16};     // the car_visual_state
constexpr field<uint32_t> CAR_VISUAL_PART_HEIGHT{24}; // twice the height offset of the part transformed last
constexpr field<uint8_t> CAR_VISUAL_ACCEPTS_POSES{40};
constexpr field<uint32_t> CAR_VISUAL_PARAMETERS{484}; // the 308-byte model parameter block
constexpr field<uint8_t> CAR_VISUAL_POSED_PARTS{488};
constexpr field<int32_t> CAR_PARAMETER_ANCHOR_HEIGHT{148};

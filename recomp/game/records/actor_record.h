// The actor record: 2352 bytes per racer, six of them from 0x80128FCC, actor i being roster
// entry i. Fields are added by the subsystems that read them.
#pragma once
#include "runtime/guest/fields.h"

constexpr uint32_t ACTOR_RECORD_SIZE = 2352;
constexpr field<uint32_t> ACTOR_FLAGS{4};                   // bit 0x4: the chase camera follows in three dimensions; 0x10: road frame wanted
constexpr field_array<int32_t> ACTOR_REFERENCE_OFFSET{252, 3}; // from the position to the car's reference point (20.12)
constexpr field_array<int32_t> ACTOR_POSITION{268, 3};      // world position (20.12)
constexpr field_array<int32_t> ACTOR_VELOCITY{300, 4};      // world velocity per second (20.12), then its fourth word
constexpr field<int32_t> ACTOR_SPEED{316};                  // length of the velocity (20.12)
constexpr field_array<int16_t> ACTOR_ORIENTATION{320, 9};   // row-major 3 x 3, 4096 = 1.0; columns side, forward, up
constexpr field<uint8_t> ACTOR_AT_REST{528};                // non-zero while the body rests
constexpr field<uint8_t> ACTOR_CONTACT_COUNT{1352};         // contact records in use
constexpr field<uint8_t> ACTOR_GROUNDED_COUNT{1355};        // contact records touching the ground this tick
constexpr field<uint8_t> ACTOR_WRECKED{1580};               // non-zero until the car is put back on the track
constexpr field<uint8_t> ACTOR_BOOST_ACTIVE{1588};
constexpr field<int32_t> ACTOR_BOOST_SPEED{1592};           // boost reference speed (20.12)
constexpr field<uint8_t> ACTOR_GROUND_CONTACT{2288};        // non-zero: the ground normal is valid

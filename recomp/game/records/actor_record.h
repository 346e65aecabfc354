// The per-car actor record (six of 2352 bytes from guest 0x80128FCC): its fields as the game's
// modules share them, one declaration a line in offset order.
#pragma once
#include "runtime/guest/fields.h"

constexpr uint32_t ACTOR_RECORD_SIZE = 2352;
constexpr field<uint32_t> ACTOR_FLAGS{4};               // the car's flags word (track cell bits, contact bits)
constexpr field<int32_t> ACTOR_ACCELERATOR{20};         // accelerator input, 4.12 (0 = none)
constexpr field<int32_t> ACTOR_REVERSE_INPUT{24};       // the input used while reversing, 4.12 (0 = none)
constexpr uint32_t ACTOR_RIGID_BODY = 48;               // the car's rigid_body_state, 488 bytes (its motion state)
constexpr uint32_t ACTOR_CAR_PARTS = 536;               // six car_part_record of 136 bytes (its contact records)
constexpr field<uint8_t> ACTOR_PART_COUNT{1352};        // car parts in use, 0 to 6 (its contact record count)
constexpr field<uint8_t> ACTOR_PARTS_TOUCHING{1355};    // parts that report contact in this tick
constexpr field<uint8_t> ACTOR_PUSH_EXEMPT{1716};       // bit 0: the car is not pushed by a weighty prop
constexpr field_array<int32_t> ACTOR_BOX_CENTRE{1904, 3}; // centre of the car's box in its model frame, 20.12
constexpr field_array<int32_t> ACTOR_BOX_SIZE{1920, 3}; // full size of the car's box along its model axes, 20.12
constexpr field<uint32_t> ACTOR_BOX_SIZE_PAD{1932};     // the size vector's fourth word
constexpr field<uint8_t> ACTOR_PICKUP_EXEMPT{2149};     // set by the pick-up effects: the car is not pushed by a weighty prop
constexpr field<uint8_t> ACTOR_PHYSICS_MODE{2193};      // 1 point car body, 2 full car body
constexpr field<uint32_t> ACTOR_BODY{2312};             // the car's collision_body

// car_part_record (136 bytes, the car's wheel or contact record).
constexpr uint32_t CAR_PART_SIZE = 136;
constexpr field_array<int32_t> CAR_PART_POINT{0, 3};    // the contact point in the car's model frame, 20.12

// Flags of ACTOR_FLAGS that the physics stages raise and the crash handler takes up.
constexpr uint32_t ACTOR_DEEP_PENETRATION = 0x800;
constexpr uint32_t ACTOR_HIT_PLANE_KIND_4 = 0x1000;
constexpr uint32_t ACTOR_HIT_PLANE_KIND_3 = 0x2000;

// The collision body (144 bytes): how every car, trackside prop, placed pick-up and loose body
// takes part in the collision world. The routines that build or test a box take the address
// of its box block, the record + 12; the box block's fields are declared from there.
#pragma once
#include "runtime/guest/fields.h"

constexpr uint32_t COLLISION_BODY_SIZE = 144;
constexpr field<uint32_t> BODY_ID{0};                  // 0..127: its byte of the body id table (its slot index)
constexpr field<uint32_t> BODY_FLAGS{4};
constexpr field<uint8_t> BODY_REST_COPY{8};            // a kind-1 prop's copy of its rest flag
constexpr uint32_t BODY_BOX = 12;                      // the box block (84 bytes)
constexpr field<uint8_t> BODY_KIND{96};
constexpr field<uint32_t> BODY_MOTION{100};            // its rigid_body_state (motion state), or 0
constexpr field<uint32_t> BODY_ACTOR{104};             // the car's actor_record (kinds 3 and 4), or 0
constexpr field<uint32_t> BODY_PICKUP{108};            // the pickup_instance (kind 5), or 0
constexpr field<int32_t> BODY_PAIR_STAMP{112};         // the world tick of its last pair pass as first body
constexpr field<uint32_t> BODY_CELL_LIST{116};         // world list head: the cells of its corners (body_cell_list)
constexpr field<int32_t> BODY_CONTACT_STAMP{120};      // the world tick of its last track contact (step stamp)
constexpr field_array<uint32_t> BODY_CONTACT_NORMAL{124, 4}; // the normal of that contact and its fourth word
constexpr field<uint32_t> BODY_WEIGHT{140};            // a prop's weight, compared with 9999

// The box block, from the record + 12.
constexpr field_array<int32_t> BOX_CENTRE{0, 3};       // world position of the box centre, 20.12
constexpr field<uint32_t> BOX_CENTRE_PAD{12};          // the position vector's fourth word
constexpr field_array<int32_t> BOX_HALF_EXTENT{16, 3}; // along the box's axes 0, 1, 2, 20.12
constexpr field<uint32_t> BOX_SIZE_PAD{28};            // the size vector's fourth word
constexpr field_array<int16_t> BOX_ORIENTATION{32, 9}; // 4.12, row-major; column i is axis i
constexpr field<uint8_t> BOX_CORNER_COUNT{64};
constexpr field<uint32_t> BOX_CORNERS{68};             // n corners of 16 bytes in body space
constexpr field<uint32_t> BOX_WORLD_CORNERS{72};       // n corners of 16 bytes in world space
constexpr field<uint32_t> BOX_CELLS{76};               // n u16: the track cell of each world corner
constexpr field<int32_t> BOX_RADIUS{80};               // the length of the half-extent vector
constexpr uint32_t BOX_BLOCK_SIZE = 84;
constexpr uint32_t CORNER_SIZE = 16;                   // x, y, z and a fourth word

// Kinds.
constexpr uint32_t KIND_STATIC_PROP = 0;
constexpr uint32_t KIND_MOVING_PROP = 1; // moved by its own motion state
constexpr uint32_t KIND_POSED_PROP = 2;  // posed by its owner
constexpr uint32_t KIND_FULL_CAR = 3;
constexpr uint32_t KIND_POINT_CAR = 4;
constexpr uint32_t KIND_PICKUP = 5;
constexpr uint32_t KIND_LOOSE = 6;

// Flags.
constexpr uint32_t BODY_FLAG_NO_PAIRS = 0x1;       // out of the object pair pass
constexpr uint32_t BODY_FLAG_HEAVY_HOLDS = 0x2;    // as second body: the first moves only when this one weighs over 9999
constexpr uint32_t BODY_FLAG_HOLDS = 0x4;          // as second body: the first is not moved
constexpr uint32_t BODY_FLAG_CELL_CHANGED = 0x10;  // corner 0 of a car body entered another cell (cell_changed)
constexpr uint32_t BODY_FLAG_EFFECT_A = 0x20;      // pair pass marks from the car's pick-up effects
constexpr uint32_t BODY_FLAG_EFFECT_B = 0x40;

// The ids: 0..31 for moving bodies (a pair axis row each), 32..127 for static props and
// pick-ups. A body that found no free id holds BODY_NO_ID.
constexpr uint32_t BODY_IDS = 128;
constexpr uint32_t BODY_MOVING_IDS = 32;
constexpr uint32_t BODY_NO_ID = 0xFF;

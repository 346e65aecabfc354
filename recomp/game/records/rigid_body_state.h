// The rigid_body_state (488 bytes, the motion state): mass properties and motion of every
// free-moving body. A car's lies at its actor_record + 48, a loose body's in its pool entry,
// a moving prop's in a heap block. 20.12 unless a field says otherwise; the 64-bit angular
// fields carry 20 fraction bits.
#pragma once
#include "runtime/guest/fields.h"

constexpr uint32_t RIGID_BODY_SIZE = 488;
constexpr uint32_t RB_INERTIA = 0;                           // long_matrix, body frame, diagonal
constexpr uint32_t RB_INVERSE_INERTIA = 88;                  // long_matrix, its inverse
constexpr field<int32_t> RB_MASS{176};
constexpr field<int32_t> RB_INVERSE_MASS{180};
constexpr field<int32_t> RB_GRAVITY{184};                    // 386.0
constexpr field_array<int32_t> RB_GRAVITY_DIRECTION{188, 3}; // 4.12 unit, (0, 0, -4096)
constexpr field_array<uint32_t> RB_REFERENCE_OFFSET{204, 4}; // to the owner's reference point, pad included (the centre offset)
constexpr field_array<int32_t> RB_POSITION{220, 3};          // centre of mass, world
constexpr field_array<int32_t> RB_MOMENTUM{236, 3};
constexpr field_array<int32_t> RB_VELOCITY{252, 3};          // per second (the displacement of one tick for the collision world)
constexpr field<int32_t> RB_SPEED{268};
constexpr uint32_t RB_ORIENTATION = 272;                     // fixed_matrix, body to world
constexpr field_array<uint32_t> RB_ANGULAR_MOMENTUM{304, 6}; // three s64, low word first
constexpr uint32_t RB_WORLD_INVERSE_INERTIA = 328;           // long_matrix
constexpr field_array<int32_t> RB_ANGULAR_VELOCITY{416, 3};
constexpr field<int32_t> RB_ANGULAR_SPEED{432};
constexpr field_array<int32_t> RB_FORCE{436, 3};             // accumulated for the next step
constexpr field_array<uint32_t> RB_TORQUE{456, 6};           // three s64, accumulated for the next step
constexpr field<uint8_t> RB_ASLEEP{480};                     // nonzero: frozen (the rest flag)
constexpr field<uint32_t> RB_REST_COUNTER{484};              // quiet passes of the body transforms

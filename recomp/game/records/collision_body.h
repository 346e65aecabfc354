// The collision world's bodies and the contact records of a physics step, as far as other
// subsystems read them.
#pragma once
#include "runtime/guest/fields.h"

// collision_body.
constexpr field<uint32_t> BODY_MOTION{100};  // the body's motion block (an actor's: actor + 48), 0 none
constexpr field<uint32_t> BODY_ACTOR{104};   // the owning actor_record, 0 none

// The motion block.
constexpr field_array<int32_t> MOTION_VELOCITY{252, 3}; // 20.12

// Single-body contact record (40 bytes) and body-pair contact record.
constexpr field<uint32_t> CONTACT_BODY{0};
constexpr field<uint8_t> CONTACT_SURFACE_KIND{36};
constexpr field<uint32_t> PAIR_BODY_A{0};
constexpr field<uint32_t> PAIR_BODY_B{4};

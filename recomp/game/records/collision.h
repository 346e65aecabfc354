// The collision world's bodies and the physics step's contact records, as the code that
// reacts to contacts reads them.
#pragma once
#include "runtime/guest/fields.h"

// collision_body.
constexpr field_array<int32_t> BODY_HALF_SIZE{28, 3}; // the box's half-sizes along its own axes
constexpr field<uint32_t> BODY_OWNER_STATE{100};      // the owner's dynamic state (actor + 48)

// A contact record of the physics step (40 bytes).
constexpr field<uint32_t> CONTACT_BODY{0};            // the collision_body
constexpr uint32_t CONTACT_POINT = 4;                 // three words and a fourth
constexpr field_array<int32_t> CONTACT_NORMAL{20, 3}; // unit length 4096
constexpr field<uint8_t> CONTACT_NO_SPARKS{36};       // 1: no sparks for this contact
constexpr uint32_t CONTACT_SIZE = 40;

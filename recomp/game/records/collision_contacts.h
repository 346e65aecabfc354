// The contact records of one world step: a body against the track (track_contact_table, the
// contact table) and a pair of bodies (pair_contact_table, the body-pair table), 16 of 40
// bytes each.
#pragma once
#include "runtime/guest/fields.h"

constexpr uint32_t COLLISION_CONTACT_SIZE = 40;
constexpr uint32_t CONTACT_TABLE_CAPACITY = 16;

// Track contact record.
constexpr field<uint32_t> TRACK_CONTACT_BODY{0};
constexpr field_array<uint32_t> TRACK_CONTACT_POINT{4, 4};   // world point, 20.12, and a fourth word
constexpr field_array<uint32_t> TRACK_CONTACT_NORMAL{20, 4}; // unit normal out of the surface, 4.12, and a fourth word
constexpr field<uint8_t> TRACK_CONTACT_SURFACE{36};

// Pair contact record: the normal points from body 2 toward body 1.
constexpr field<uint32_t> PAIR_CONTACT_BODY_1{0};            // the body whose corner touches (B on edges and the centre line)
constexpr field<uint32_t> PAIR_CONTACT_BODY_2{4};            // the body that owns the face (A on edges and the centre line)
constexpr field_array<uint32_t> PAIR_CONTACT_POINT{8, 4};    // world point, 20.12, and a fourth word
constexpr field_array<int32_t> PAIR_CONTACT_NORMAL{24, 3};   // unit normal, 4.12
constexpr field<uint32_t> PAIR_CONTACT_SPARE{36};

// A game mesh and its 76-byte quad faces, drawn by the mesh renderers. A scenery instance is
// such a mesh; its other fields belong to the mesh's owners.
#pragma once
#include "runtime/guest/fields.h"

constexpr field<uint32_t> MESH_SPARE_A{32}; // zero for the car effects' meshes
constexpr field<uint32_t> MESH_SPARE_B{36}; // zero for the car effects' meshes
constexpr field<uint32_t> MESH_FACE_COUNT{40};
constexpr field<uint32_t> MESH_FACES{44}; // the first face

constexpr uint32_t MESH_FACE_SIZE = 76;
// Corners 0..3: x, y, z as signed halfwords, then the u and v bytes, 8 bytes each.
constexpr uint32_t FACE_CORNERS = 0;
constexpr uint32_t FACE_CORNER_STRIDE = 8;
constexpr uint32_t FACE_CORNER_UV = 6;
// Per corner 8 bytes: the lit renderer's normals, the pre-coloured renderer's colours.
constexpr uint32_t FACE_CORNER_EXTRA = 32;
constexpr field<uint32_t> FACE_COLOUR{64};  // r, g, b and a code byte
constexpr field_array<uint8_t> FACE_RGB{64, 3}; // the colour's red, green and blue bytes
constexpr field<uint16_t> FACE_CLUT{68};
constexpr field<uint16_t> FACE_TPAGE{70};
constexpr field<uint32_t> FACE_FLAGS{72};   // bit 0 two-sided, bits 16..31 the depth bias
constexpr field<uint16_t> FACE_SIDES{72};   // the flags' low half: bit 0 two-sided
constexpr field<uint16_t> FACE_DEPTH_BIAS{74}; // the flags' high half: the depth bias in entries
constexpr uint32_t FACE_TWO_SIDED = 1;

// The 52-byte textured, shaded quad packet each visible face becomes.
constexpr uint32_t MESH_PACKET_SIZE = 52;
constexpr uint32_t MESH_PACKET_WORDS = 12;

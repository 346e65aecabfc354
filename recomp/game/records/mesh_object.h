// The mesh records of the world drawing: the geometry library's matrix, a node of a mesh
// hierarchy (the level files' scenery and the front end's showcase objects) and its textured
// quadrilaterals. The level files name a node a scenery instance (level_header.h) and its
// quadrilaterals faces (game_mesh.h): the same records, checked below.
#pragma once
#include "recomp/game/records/game_mesh.h"
#include "recomp/game/records/level_header.h"
#include "runtime/guest/fields.h"

// matrix_record (32 bytes): a 4.12 rotation row by row, a spare halfword, a translation.
constexpr uint32_t MATRIX_RECORD_SIZE = 32;
constexpr field_array<int16_t> MATRIX_RECORD_ROTATION{0, 9};
constexpr field_array<int32_t> MATRIX_RECORD_TRANSLATION{20, 3}; // 20.12 in a mesh object

// mesh_object (52 bytes): its matrix relative to its parent first.
constexpr uint32_t MESH_OBJECT_SIZE = 52;
constexpr field<uint32_t> MESH_OBJECT_CHILD{32};         // first child, 0 = none
constexpr field<uint32_t> MESH_OBJECT_SIBLING{36};       // next sibling, 0 = none
constexpr field<uint32_t> MESH_OBJECT_POLYGON_COUNT{40};
constexpr field<uint32_t> MESH_OBJECT_POLYGONS{44};      // the mesh_polygon array
constexpr field<uint32_t> MESH_OBJECT_FLAGS{48};
constexpr field<uint8_t> MESH_OBJECT_FLAGS_SECOND_BYTE{49}; // bit 0 is flags bit 8, semi-transparent
constexpr uint32_t MESH_OBJECT_POSITION_ONLY = 0xE0;       // flags bits 5..7

// mesh_polygon (76 bytes): four corners (x, y, z halfwords, u, v bytes), four 8-byte corner
// extras (colours or normals), the base colour, the palette and page attributes, the flags.
constexpr uint32_t MESH_POLYGON_SIZE = 76;
constexpr uint32_t MESH_POLYGON_CORNER_STRIDE = 8;
constexpr field<uint8_t> MESH_POLYGON_U{6}; // of corner 0; corner k at + 8 k
constexpr field<uint8_t> MESH_POLYGON_V{7};
constexpr field<int16_t> MESH_POLYGON_TEXTURE{68}; // a showcase model's texture number before its fix-up
constexpr field<uint16_t> MESH_POLYGON_CLUT{68};
constexpr field<uint16_t> MESH_POLYGON_TPAGE{70};

static_assert(MESH_OBJECT_CHILD.off == INSTANCE_CHILD.off && MESH_OBJECT_SIBLING.off == INSTANCE_SIBLING.off &&
                  MESH_OBJECT_FLAGS.off == INSTANCE_FLAGS.off && MESH_OBJECT_SIZE == INSTANCE_SIZE,
              "a scenery instance is a mesh object");
static_assert(MESH_OBJECT_POLYGON_COUNT.off == MESH_FACE_COUNT.off && MESH_OBJECT_POLYGONS.off == MESH_FACES.off,
              "a mesh object is a game mesh");
static_assert(MESH_POLYGON_SIZE == MESH_FACE_SIZE && MESH_POLYGON_CLUT.off == FACE_CLUT.off &&
                  MESH_POLYGON_TPAGE.off == FACE_TPAGE.off && MESH_POLYGON_U.off == FACE_CORNER_UV,
              "a mesh polygon is a face");
static_assert(MATRIX_RECORD_TRANSLATION.off == INSTANCE_TRANSLATION.off, "the object's matrix comes first");
static_assert(MESH_OBJECT_POSITION_ONLY == INSTANCE_TRACK_STYLE, "flags bits 5 to 7");

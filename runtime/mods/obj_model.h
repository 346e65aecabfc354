// The OBJ model reader: a mod car's Wavefront OBJ file with its MTL libraries read into an
// obj_model (runtime/gfx/skr/mesh.h): a flat list of triangles with positions, texture
// coordinates, a material and a part number, the materials with diffuse colour and texture
// file, and the bounds of every part. Part 0 is the body, parts 1..6 the car's wheel parts.
// Only a small subset of the format is accepted, and the first thing that is not rejects the
// whole file: there is no partial model.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/gfx/skr/mesh.h"

// ---------------------------------------------------------------------------
// Figures
constexpr size_t OBJ_LINE_BYTES = 65536;      // a line and its terminator fit this buffer
constexpr size_t OBJ_MTL_LINE_BYTES = 2048;   // MTL lines are read in pieces of this buffer
constexpr uint32_t OBJ_VECTORS_MAX = 4000000; // positions, texture coordinates, normals each
constexpr uint32_t OBJ_TRIANGLES_MAX = 2000000;
constexpr uint32_t OBJ_FACE_CORNERS_MAX = 256;
constexpr uint32_t OBJ_LIST_FIRST = 1024;     // room of a list before its first doubling
constexpr float OBJ_COORD_MAX = 1e9f;         // magnitude of any value read
constexpr size_t OBJ_PATH_BYTES = 600;        // a resolved path and its terminator
constexpr size_t OBJ_NAME_BYTES = 128;        // a material name and its terminator
constexpr size_t OBJ_WHY_BYTES = 800;         // what is wrong with a refused file, for its message
constexpr uint8_t OBJ_PART_UNASSIGNED = 7;    // "tires"/"wheels" geometry before the quarters
constexpr uint32_t OBJ_MISSING_MATERIALS_NAMED = 8; // usemtl names no library has, named in the log

// Reads the OBJ file at path. 1 and a filled model on success; 0 on failure with the model
// untouched, everything freed and the message in error (at most error_size bytes):
// "cannot open OBJ: <path>" or "invalid/unsupported OBJ or MTL at line <n>: <path>: <what is
// wrong>" ("MTL file not found: mods/x/car.mtl", "MTL file <path> line 3: Kd takes exactly
// three finite numbers", "a face refers to position 9, but 8 come before it"). A loaded
// model whose usemtl names a material that no newmtl of its libraries makes logs it
// ("external: <path> line <n>: usemtl "paint": no MTL library of the model has that material ...").
int obj_load(const char* path, obj_model* model, char* error, size_t error_size);
// Frees the triangle and material arrays and clears the record; safe on a cleared record.
void obj_free(obj_model* model);

// name resolved against the folder of base: the part of base up to its last '/', then name
// with every '\' made '/'. 0 when a component of name is "..", or the result with its
// terminator would not fit into out_size bytes; else 1.
int obj_relative(const char* base, const char* name, char* out, size_t out_size);

// The game's fixed-point maths records (4096 = 1.0): vectors, rotation matrices with a
// translation, 64-bit matrices and quaternions.
#pragma once
#include "runtime/guest/fields.h"

// fixed_vector (16 bytes): x, y, z and a fourth word.
constexpr field_array<int32_t> VECTOR_COMPONENT{0, 4};
constexpr uint32_t FIXED_VECTOR_SIZE = 16;

// fixed_matrix (32 bytes): m[r][c] as signed 16-bit at 2 (3r + c), two bytes of padding, then
// the translation.
constexpr field_array<int16_t> MATRIX_ELEMENT{0, 9};
constexpr field_array<int32_t> MATRIX_TRANSLATION{20, 3};
constexpr uint32_t FIXED_MATRIX_SIZE = 32;

// long_matrix (88 bytes): m[r][c] as signed 64-bit at 8 (3r + c), low word first; bytes 72 to
// 87 belong to its owner.
constexpr field_array<uint32_t> LONG_MATRIX_WORD{0, 18};
constexpr uint32_t LONG_MATRIX_SIZE = 88;

// fixed_quaternion (16 bytes): x, y, z, w.
constexpr field_array<int32_t> QUATERNION_COMPONENT{0, 4};
constexpr uint32_t QUATERNION_W = 3;
constexpr uint32_t FIXED_QUATERNION_SIZE = 16;

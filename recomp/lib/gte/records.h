// The geometry library's records: the transform matrix (a 3x3 rotation of 4.12 elements,
// a pad, a translation) and the long and short vectors.
#pragma once
#include "runtime/guest/fields.h"

constexpr field_array<int16_t> MATRIX_M{0, 9}; // m[row][column] at element 3 row + column
constexpr field_array<uint32_t> MATRIX_WORDS{0, 5}; // the rotation and the pad as the coprocessor takes them
constexpr field_array<int32_t> MATRIX_T{20, 3};     // translation x, y, z

constexpr field_array<int32_t> LONG_VECTOR{0, 3};
constexpr field_array<int16_t> SHORT_VECTOR{0, 3}; // and a pad at byte 6

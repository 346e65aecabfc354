// The four view matrices side by side (view, camera copy, aspect, light) and the three light
// directions the set view turns into the light matrix. A matrix is the geometry library's:
// nine 4.12 halfwords row by row, a spare halfword, three translation words.
#pragma once
#include "generated/recomp/game/frame/game_frame.h"
#include "recomp/lib/gte/records.h"

constexpr uint32_t MATRIX_SIZE = 32;
constexpr uint32_t MATRIX_TRANSLATION = 20;          // the first translation word
constexpr uint32_t LIGHT_DIRECTION_STRIDE = 8;        // x, y, z and a spare halfword
constexpr field_array<int16_t> LIGHT_DIRECTION{0, 3}; // of one direction's 8 bytes
constexpr uint32_t LIGHT_COUNT = 3;

// The aspect matrix's diagonal by screen mode.
constexpr int32_t ASPECT_X = 4096;
constexpr int32_t ASPECT_Y_WIDE = -2048;   // screen mode 1, 640 pixels
constexpr int32_t ASPECT_Y_NARROW = -3413; // screen mode 0, 384 pixels
constexpr int32_t ASPECT_Z = -4096;

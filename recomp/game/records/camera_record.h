// The race cameras' records: the 100-byte camera_record (two of them, from camera_records in
// the cameras' manifest), the 24-byte camera_style entry of a camera style table and the
// 16-byte camera_snapshot of a replay snapshot's camera part. Read by the race drawing, the
// race audio, the player controls and the replay besides the cameras.
#pragma once
#include "runtime/guest/fields.h"

// camera_record (100 bytes).
constexpr uint32_t CAMERA_RECORD_SIZE = 100;
constexpr uint32_t CAMERA_RECORD_COUNT = 2;
constexpr field<uint32_t> CAMERA_NUMBER{0};
constexpr field_array<int32_t> CAMERA_POSITION{4, 4};  // x, y, z (20.12) and a fourth word that travels with them
constexpr field_array<int32_t> CAMERA_VELOCITY{20, 4}; // x, y, z per second and a fourth word
constexpr field_array<int16_t> CAMERA_MATRIX{36, 9};   // cell [r][c] at 3 r + c; columns side, forward, up
constexpr field_array<uint8_t> CAMERA_MATRIX_BYTES{54, 2}; // copied with the matrix from a camera start
constexpr field<int32_t> CAMERA_PROJECTION{68};        // the view angle, radians x 4096
constexpr field<uint8_t> CAMERA_MODE{72};              // the camera mode the update runs, 0..4
constexpr field<uint8_t> CAMERA_VIEW_INDEX{73};        // camera style entry, or camera start in the trackside modes
constexpr field<uint8_t> CAMERA_TARGET{74};            // the actor the camera follows
constexpr field<uint8_t> CAMERA_VIEW_BUTTON{75};       // the player's view-change control, non-zero while held
constexpr field<uint8_t> CAMERA_PREVIOUS_BUTTON{76};   // the view button as the previous update saw it
constexpr field<uint8_t> CAMERA_SNAP{77};              // 1: place the camera at once this tick
constexpr field<uint32_t> CAMERA_CHOICE_TIMER{80};     // ms to the next automatic choice
constexpr field<int32_t> CAMERA_IMPACT_TIMER{84};      // ms of shake left
constexpr field<int32_t> CAMERA_PULL_BACK{88};         // the chase camera's smoothed pull-back (20.12)
constexpr field<uint8_t> CAMERA_INTRO_FLAG{92};        // 1 while the camera flies the intro path
constexpr field<int32_t> CAMERA_BLEND_TIMER{96};       // ms left of the blend out of the intro

// camera_style (24 bytes).
constexpr uint32_t CAMERA_STYLE_SIZE = 24;
constexpr field<uint8_t> STYLE_MODE{0};
constexpr field_array<int32_t> STYLE_OFFSET{4, 4}; // along the side, forward and up axes, and a word carried with them
constexpr field<int32_t> STYLE_LIFT{20};            // lift of the target point along its up axis

// camera_snapshot (16 bytes).
constexpr uint32_t CAMERA_SNAPSHOT_SIZE = 16;
constexpr field<uint16_t> SNAPSHOT_MODE{0};
constexpr field<uint16_t> SNAPSHOT_TARGET{2};
constexpr field_array<int8_t> SNAPSHOT_ROWS{4, 6};       // matrix rows 0 and 1 in 127ths
constexpr field_array<int16_t> SNAPSHOT_POSITION{10, 3}; // whole world units

// Calm frames of reference at each car of a custom track: which way the road surface faces
// and which way along it the car heads. The raw inputs (the car's forward axis, the summed
// wheel-contact normals) jump from tick to tick; a stored frame turns towards them by at
// most 0.15 rad per update, and a followed position is low-pass filtered.
#pragma once
#include <cstdint>

struct track_road_frame {
    float forward[3]; // unit
    float up[3];      // unit
    uint32_t valid;   // 0: never set
};

struct track_camera_motion {
    float position[3]; // filtered
    float last[3];     // the last raw position
    float speed;       // world units per update
    uint32_t valid;
};

constexpr double TRACK_FRAME_TURN_MAX = 0.15;  // rad per update
constexpr double TRACK_FRAME_TURN_SHARE = 0.15; // of the remaining angle
constexpr double TRACK_MOTION_JUMP = 5000;      // a move further than this resets the filter

// out = v cos a + (axis x v) sin a + axis (axis . v)(1 - cos a), axis a unit vector.
void rotate(float out[3], const float v[3], const float axis[3], float angle);
// Turns the frame towards the target forward and up (any length). force 0 only initialises
// a frame that is not valid yet.
void track_camera_frame_update(track_road_frame* frame, const float forward[3], const float up[3], int force);
// Filters the followed position; grounded: the car has at least two supported wheel parts.
track_camera_motion* track_camera_motion_update(track_camera_motion* motion, const float position[3],
                                                int grounded);

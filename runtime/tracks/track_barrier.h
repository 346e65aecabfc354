// The barrier bridge: once per physics tick and car, probe spheres covering the car body are
// swept from where the body was in the previous tick to where it is now against every
// collision triangle of the custom track (road and barrier). The car is moved back to the
// earliest contact, pushed out along its normal, and the rest of its motion slides along the
// surface, for up to four contacts in a row; then the velocity into the surfaces is removed,
// or the contacts go to the game's own contact solver when the car's collision body is linked
// to it. A body-contact flag with hysteresis tells the contact step whether the body rests on
// geometry. Main thread only.
#pragma once
#include <cstdint>

#include "runtime/seams/glb_records.h"

// One actor slot's state.
struct track_barrier_state {
    float previous_centre[3];      // body centre at the end of the previous call
    float previous_orientation[9]; // row-major, / 4096
    uint32_t owner;                // the actor the state belongs to
    uint32_t valid;                // 1 once it holds a previous pose for the owner
    uint32_t body_contact;         // a body probe touched geometry (or stayed close)
};

constexpr uint32_t TRACK_BARRIER_ROUNDS = 4;
constexpr uint32_t TRACK_BARRIER_BOX_PROBES = 18;

// The filter of every sweep here: road (bit 0) or barrier (bit 1).
int solid(const glb_triangle* triangle, void* user);
// x * 4096 rounded half away from zero into out: 1, or 0 (out untouched) when not finite or
// outside the signed 32-bit range.
int fixed(double x, int32_t* out);
// world: the track in force; actor: its guest address; centres: the guest address of the
// body's part-centre array (16 bytes a part: x, y, z in 20.12 and a word not used). 1 when
// the sweep met geometry, 0 when it did not or on the first call for the actor, -1 on invalid
// input (nothing of the actor written, the body-contact flag 0).
int track_barrier_bridge_apply(const glb_track* world, uint32_t actor, uint32_t centres, track_barrier_state* state);

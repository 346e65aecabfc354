// A custom track's route: when a moving car passes a gate (the checkpoints in race order,
// then the finish gate), its progress through the gates and laps, and the direction of the
// AI path near a point. Pure functions of their arguments and the track, apart from the
// progress record, which belongs to one actor; run on the simulation thread.
#pragma once
#include <cstdint>

#include "runtime/seams/glb_records.h"

// One actor's progress; cleared by the runtime when it places or resets the actor (the first
// step after that only stores the position).
struct track_route_progress {
    float previous[3];     // the position given to the last step
    uint32_t next_gate;    // the gate to pass next, 0..gate count
    uint32_t laps;         // laps completed
    uint32_t has_previous; // 1 once a step has stored a position
    int32_t finished;      // 1 once the last lap is complete
};

// 1 when the move from `from` to `to` passes the gate forwards inside its window widened by
// margin (>= 0) on every side; the fraction of the move at which the plane is crossed then
// goes to *fraction. 0 otherwise (*fraction untouched).
int track_gate_cross(const glb_gate* gate, const float from[3], const float to[3], float margin,
                     float* fraction);
// The number of gates the move from the previous position to `position` passes (in order,
// at most one lap per move), with the record updated. With SK_TRACK_STATS set, every move
// across the next gate's plane logs a "track-diag: gate_cross" line.
uint32_t track_route_step(const glb_track* track, track_route_progress* progress,
                          const float position[3], float margin);
// 1 with the unit direction of the AI path segment nearest to the point (the path is open:
// no segment joins its last point to its first); 0 without two points or a usable segment.
int track_route_direction(const glb_track* track, const float point[3], float direction[3]);

// SK_TRACK_STATS is read at the first step; this forgets it (a new process's state).
void track_route_forget(void);

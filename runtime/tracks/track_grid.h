// The starting grid of a custom track: up to eight cars behind the track's start, in two
// columns or in single file. A formation is taken only when every car stands on drivable,
// nearly level road under all four corners of its footprint, clear of barriers, and the
// whole grid lies behind the first gate; otherwise the grid is shifted forwards, then
// backwards, a row at a time, and at last tried in single file. Allocates nothing.
#pragma once
#include <cstdint>

#include "runtime/seams/glb_records.h"
#include "runtime/tracks/track_collision.h"

// One car, filled by the caller.
struct track_grid_car {
    float width, length; // track units, finite
    float height;        // not used by the builder
    float ground_offset; // height of the car's reference point above the road, finite
    uint32_t key1, key2; // the grid order: key 1, then key 2, both ascending
};

// One car's place, in the cars' input order.
struct track_grid_slot {
    float position[3];
    float orientation[9]; // the start frame, row-major
    uint32_t valid;
};

constexpr uint32_t TRACK_GRID_CARS_MAX = 8;
constexpr float TRACK_GRID_MIN_WIDTH = 100, TRACK_GRID_MIN_LENGTH = 180;
constexpr float TRACK_GRID_COLUMN_GAP = 60, TRACK_GRID_ROW_GAP = 80;
constexpr float TRACK_GRID_PROBE_UP = 500, TRACK_GRID_PROBE_REACH = 1500;
constexpr float TRACK_GRID_FLATNESS = 0.9f; // cosine of the road normal to up, at least
constexpr float TRACK_GRID_BARRIER_RADIUS = 12;
constexpr int TRACK_GRID_ATTEMPTS = 16;

// The filters of the grid's probes: road (collision bit 0) and barrier (bit 1).
int track_grid_road(const glb_triangle* triangle, void* user);
int track_grid_barrier(const glb_triangle* triangle, void* user);

// Places count cars (at most 8) behind start; the start frame's columns are the grid's
// lateral, forward and up axes. count when every car has its slot, else 0 with the slots
// all zero (and at once, without any query, for a missing pointer, more than 8 cars or a
// car whose width, length or ground offset is not finite).
uint32_t track_grid_build(const glb_track* track, const float start[3], const float frame[9],
                          const track_grid_car* cars, uint32_t count, track_grid_slot* slots);

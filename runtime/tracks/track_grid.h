// The starting grid of a custom track: up to eight cars behind the track's start, in two
// columns or in single file. A formation is taken only when every car stands on drivable,
// nearly level road under all four corners of its footprint, clear of barriers, and the
// whole grid lies behind the first gate; otherwise the grid is shifted forwards, then
// backwards, a row at a time, and at last tried in single file. Where no such formation
// fits (a start in a bend, or one whose forward points across the road), the cars are lined
// up along the AI path behind the start, each facing the way the path goes there, or else
// stand side by side at the start. Allocates nothing.
#pragma once
#include <cstdint>

#include "runtime/seams/glb_records.h"
#include "runtime/tracks/track_ai.h"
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
    float orientation[9]; // the start frame (along the path: the path's frame there), row-major
    uint32_t valid;
    uint32_t on_path;     // 1: the place has a known path distance (the formations off the start's axis)
    double path_distance; // where the place lies on the AI path (before the path's start: negative)
};

// How a grid stands: behind the start along its forward, along the AI path behind the start,
// side by side at the start; none.
enum track_grid_kind : uint32_t { TRACK_GRID_NONE = 0, TRACK_GRID_BEHIND, TRACK_GRID_ALONG_PATH, TRACK_GRID_AT_START };

constexpr uint32_t TRACK_GRID_CARS_MAX = 8;
constexpr float TRACK_GRID_MIN_WIDTH = 100, TRACK_GRID_MIN_LENGTH = 180;
constexpr float TRACK_GRID_COLUMN_GAP = 60, TRACK_GRID_ROW_GAP = 80;
constexpr float TRACK_GRID_PROBE_UP = 500, TRACK_GRID_PROBE_REACH = 1500;
constexpr float TRACK_GRID_FLATNESS = 0.9f; // cosine of the road normal to up, at least
constexpr float TRACK_GRID_BARRIER_RADIUS = 12;
constexpr int TRACK_GRID_ATTEMPTS = 16;
// The smallest car the runtime asks a place for (a car's box below this counts as this).
constexpr float TRACK_GRID_CAR_WIDTH = 80, TRACK_GRID_CAR_LENGTH = 180, TRACK_GRID_CAR_GROUND = 80;

// The filters of the grid's probes: road (collision bit 0) and barrier (bit 1).
int track_grid_road(const glb_triangle* triangle, void* user);
int track_grid_barrier(const glb_triangle* triangle, void* user);

// Places count cars (at most 8) behind start; the start frame's columns are the grid's
// lateral, forward and up axes. count when every car has its slot, else 0 with the slots
// all zero (and at once, without any query, for a missing pointer, more than 8 cars or a
// car whose width, length or ground offset is not finite).
uint32_t track_grid_build(const glb_track* track, const float start[3], const float frame[9],
                          const track_grid_car* cars, uint32_t count, track_grid_slot* slots);

// The grid of track_grid_build; where it finds none, the cars along the AI path behind the
// start (path ready: two columns, then single file, the whole grid moved back a row at a
// time), and else side by side in one row at the start (shifted as track_grid_build shifts
// its rows). count with *kind set when every car has its slot, else 0 (kind NONE, slots all
// zero). The places off the start's axis carry their path distance when a path is given:
// along the path, each place's own; side by side, the start's.
uint32_t track_grid_build_any(const glb_track* track, const track_ai_path* path, const float start[3],
                              const float frame[9], const track_grid_car* cars, uint32_t count,
                              track_grid_slot* slots, track_grid_kind* kind);
// The path distance of the path point nearest to p over the whole path, or 0 (path not ready).
double track_grid_path_distance(const track_ai_path* path, const float p[3]);

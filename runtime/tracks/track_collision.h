// The spatial tree of a loaded custom track and the queries the custom-track runtime is
// made of: a ray cast (the ground under a car, the grid's road, the AI's probes), a segment
// cast, and a swept sphere (barriers, the camera, the grid's clearance, the road planner);
// and the marking of the triangles a view rectangle sees.
//
// All queries work in track space, skip every triangle whose collision word is 0, compute in
// double precision and report the nearest hit with fixed tie rules, so that the same inputs
// give the same hit whatever the order the tree visits the triangles in. They keep no state
// outside their arguments and allocate nothing.
#pragma once
#include <cstdint>

#include "runtime/seams/glb_records.h"

// The result of every query, cleared at the start of each.
struct track_hit {
    float distance; // ray: along the unit direction; sphere: |to - from| x the contact time
    float depth;    // sphere only: penetration at time 0, else 0
    float point[3];
    float normal[3];  // unit
    float weights[3]; // barycentric weights of the point for corners 0, 1, 2
    uint32_t triangle;
    uint32_t node;
    int32_t material;
};

// Nonzero when the triangle may be hit; asked only for triangles whose collision word is
// nonzero, before any geometry.
typedef int (*track_triangle_filter)(const glb_triangle* triangle, void* user);

constexpr uint32_t TRACK_LEAF_MAX = 32;
// The queries pass over a triangle whose corners' cross product has a squared length below
// this (no area): nothing can touch it.
constexpr double TRACK_TRIANGLE_AREA2_MIN = 1e-24;
// 1 when the queries can hit the triangle (its area is not zero).
int track_triangle_hittable(const glb_triangle* triangle);

// Tree nodes for n triangles: 1 for n <= 32, else 1 + nodes(n / 2) + nodes(n - n / 2).
uint64_t spatial_nodes(uint64_t n);
// The order of two triangle indices on an axis: the sum of the three corners' coordinates
// on it, added in float as ((0 + c0) + c1) + c2, then the index. -1, 0 or 1.
struct centroid_order {
    const glb_triangle* triangles;
    uint32_t axis; // 0, 1 or 2
};
int centroid_compare(const centroid_order& order, uint32_t a, uint32_t b);
// Appends the node for the run [first, first + count) of the triangle order and builds its
// subtree. The loader calls it once with (0, triangle count) on an empty node array of
// exactly spatial_nodes entries and the triangle order 0, 1, 2, ...
void spatial_node(glb_track* track, uint32_t first, uint32_t count);

// The nearest triangle along the ray (direction of any length, at least 1e-30 squared,
// normalised) within max_distance. 1 with *out filled, else 0 (out cleared; nothing is
// written without out).
int track_collision_raycast(const glb_track* track, const float origin[3], const float direction[3],
                            float max_distance, track_triangle_filter filter, void* user,
                            track_hit* out);
// The ray cast from `from` towards `to`, no further than `to`, without filter.
int track_collision_segment(const glb_track* track, const float from[3], const float to[3],
                            track_hit* out);
// The earliest contact of a sphere moving in a straight line from `from` to `to`; from = to
// is an overlap test (only penetrations of at least 1e-5 count).
int track_collision_sweep_sphere(const glb_track* track, const float from[3], const float to[3],
                                 float radius, track_triangle_filter filter, void* user,
                                 track_hit* out);

// A view for track_cells_select: a row-major rotation and a translation into camera space,
// the focal scale, the horizontal scale and the screen centre.
struct track_cells_view {
    float rotation[9];
    float translation[3];
    float focal, horizontal;
    float centre_x, centre_y;
};
struct track_cells_result {
    uint32_t visited, accepted, marked;
};
// Marks the triangles of the tree nodes the rectangle sees: selection byte 2 (wholly inside)
// or 1 (partly), and the selection bit. The counts go to *out and are returned.
track_cells_result track_cells_select(track_cells_result* out, glb_track* track,
                                      const track_cells_view* view, float min_x, float min_y,
                                      float max_x, float max_y, float far);

// The road navigation graph of a custom track and its route planner: one node per usable road
// triangle (collision bit 0), neighbours across shared edges (corners welded within half a
// unit), cheapest-cost searches over face centroids and shared-edge midpoints, routes
// smoothed across the shared edges, straightened where the faces are coplanar and kept clear
// of barrier triangles (bit 1) by sphere sweeps. track_navigation_generate makes a whole AI
// path through every gate in order and installs it as the track's path points;
// track_navigation_plan finds a local route from a car through its next gate, or toward the
// furthest supported road when the road ahead does not connect. Every outcome is a text in
// the caller's buffer. The race runtime asks generate for the route that SK_TRACK_AUTODRIVE
// drives a track without an AI path on; the planner stands beside the AI path as another way
// to obtain one. A road triangle's node takes the side of it that faces up. Main thread only;
// track space, z up.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/seams/glb_records.h"

constexpr uint32_t TRACK_NAVIGATION_NONE = 0xFFFFFFFFu;
constexpr uint32_t TRACK_NAVIGATION_FACES_MAX = 2000000;
constexpr uint32_t TRACK_NAVIGATION_POINTS_MAX = 4096; // a route's points at most
constexpr uint32_t TRACK_NAVIGATION_SPAN_MAX = 64;     // portals one straightening tries
constexpr float TRACK_NAVIGATION_WELD = 0.5f;          // corners this close are one vertex
constexpr float TRACK_NAVIGATION_FOLD = 0.15f;         // normals' dot above which faces link
constexpr float TRACK_NAVIGATION_REACH = 500;          // a car's or the start's road support
constexpr float TRACK_NAVIGATION_SWEEP_RADIUS = 30;    // the barrier sweeps' sphere
constexpr float TRACK_NAVIGATION_SWEEP_LIFT = 40;      // ... lifted along the face normal

struct track_navigation_node {
    uint32_t triangle;      // index into the track's triangles
    uint32_t neighbours[3]; // across edge k (corners k and k + 1 mod 3), NONE for none
    float centroid[3];
    float normal[3]; // unit
};

// Owns every array; the track is not owned.
struct track_navigation {
    const glb_track* track;
    track_navigation_node* nodes;
    uint32_t node_count;
    double* cost;            // search: cost from the start (+inf where it has not reached)
    uint32_t* previous;      // search: predecessor node, NONE for none
    uint32_t* heap;          // search: open nodes, a binary min-heap on cost
    uint32_t* heap_position; // search: each node's place in the heap, NONE when not in it
    uint32_t* route;         // the last route found, start node first
    uint32_t heap_size;
};

struct track_navigation_anchor {
    uint32_t node; // NONE for none
    float point[3]; // on that node's triangle
};

// The shared edge a route crosses (a, b) and where it crosses it. A route of k nodes has
// k + 1 portals: portal 0 holds the start point, portal k the end point.
struct track_navigation_portal {
    float a[3], b[3], point[3];
};

// The graph of the track's road, or null with the reason in message (nothing at all when
// message or size is missing). On success the message says the face count.
track_navigation* track_navigation_open(const glb_track* track, char* message, size_t size);
void track_navigation_close(track_navigation* navigation);
// 1 when a new AI path through every gate was installed in the track (its old path points
// freed; the AI disabled flag left as it is), else 0 with the track unchanged. The message
// tells the outcome.
int track_navigation_generate(glb_track* track, const float start[3], const float direction[3], char* message,
                              size_t size);
// A local route from a car (position, driving direction, its up) to gate `gate`: 2 when it
// reaches through the gate, 1 when only a route toward the furthest supported road was
// found, 0 otherwise. points has room for TRACK_NAVIGATION_POINTS_MAX points; *count is the
// route's point count (0 on failure). The message tells which.
int track_navigation_plan(track_navigation* navigation, const float position[3], const float direction[3],
                          const float up[3], uint32_t gate, float (*points)[3], uint32_t* count, char* message,
                          size_t size);

// The steps the planner is made of, for the tests.
namespace road_graph {

// The unit normal of the triangle's corners: 1, or 0 when its length (in double) is not
// finite or below 1e-8.
int nnormal(const glb_triangle* triangle, float out[3]);
// The closest point of the triangle to p (a degenerate triangle yields its first corner).
void closest(const glb_triangle* triangle, const float p[3], float out[3]);
// Fills the nodes and their links for the track's road; 1, or 0 with the reason in message
// (all of navigation freed and cleared).
int graph_build(track_navigation* navigation, const glb_track* track, char* message, size_t size);
// The road point nearest to p on a face whose normal leans at most about 75 degrees from up,
// within max_distance; with a gate, on the chosen side of its plane (-1 behind, +1 ahead, 0
// either) and inside its window. 1 with *out filled.
int anchor(const track_navigation* navigation, const float p[3], const float up[3], const glb_gate* gate, int side,
           float max_distance, track_navigation_anchor* out);
// The cheapest route from `from` to `to` (to.node NONE: the costs of every reachable node
// only); directions may be null. The number of route nodes, 0 when there is none.
uint32_t search(track_navigation* navigation, const track_navigation_anchor& from, const track_navigation_anchor& to,
                const float from_direction[3], const float to_direction[3]);
// Appends p to a route: 1, or 0 when the route is full. A point within 0.01 of the last is
// dropped; a last point lying on the straight line to p is replaced by p.
int append(float (*points)[3], uint32_t* count, const float p[3]);
// 1 when the portal points i..j of the last route can be one straight segment (the faces
// between coplanar with it, every inner edge crossed in order); the inner points then lie on
// it.
int chord(const track_navigation* navigation, track_navigation_portal* portals, uint32_t i, uint32_t j);
// One routed leg appended to the points: 1, or 0 when there is no route clear of barriers
// or the points are full.
int leg(track_navigation* navigation, const track_navigation_anchor& from, const track_navigation_anchor& to,
        const float from_direction[3], const float to_direction[3], float (*points)[3], uint32_t* count);

} // namespace road_graph

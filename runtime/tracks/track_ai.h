// The computer cars' road on a custom track: the AI path (the track's polyline of path
// points with the path distance of each, whether it is a closed loop, and a box tree over its
// segments), the geometry the driving law uses (sampling at a path distance, the nearest
// point in a window of path distances, the lanes beside the path checked against road,
// walls and other cars, the speed the vertical loops ahead need, a car's driving profile),
// and the driving law itself: steering at a look-ahead point, throttle and brake from the
// corner ahead, the braking distance and the loops, then the traffic decisions (the nearest
// slower car ahead, passing it on a free and drivable lane, keeping the gap).
//
// Points and directions are floats, path distances and squared distances doubles. On a closed
// path callers count the path distance on past the length lap after lap; sampling folds it
// into one lap. The queries keep no state outside their arguments and allocate nothing; the
// build allocates the path's two arrays. Main thread only.
#pragma once
#include <cstdint>

#include "runtime/seams/glb_records.h"
#include "runtime/tracks/track_collision.h"

struct track_ai_node {
    float min[3], max[3]; // the box of the node's points
    uint32_t first, last; // its path points; it covers the segments first .. last - 1
    uint32_t left, right; // children, 0xFFFFFFFF for a leaf
};

struct track_ai_path {
    const glb_track* track; // the track whose path points are indexed
    double* distances;      // one per path point
    double length;          // the last point's path distance
    track_ai_node* nodes;   // node 0 is the root
    uint32_t node_count;
    uint32_t ready;  // 1 after a successful build; every query refuses a path that is not
    uint32_t closed; // the first and the last point lie less than 1.0 apart
    uint32_t reserved;
};

// A car's driving constants, made by track_ai_profile_make.
struct track_ai_profile {
    float top_speed;
    float corner_grip;        // largest lateral acceleration used for corner speeds
    float brake_deceleration; // used for braking distances
    float skill;              // 0..1
    float acceleration;       // also the gravity of the loop speed
    float width, length;
};

// Another car as the traffic sees it.
struct track_ai_other {
    float position[3];
    float velocity[3];
    float width;  // at least 80
    float length; // at least 180
    uint32_t identity; // its guest actor address
};

// One car's progress along the path; all zero when a track is loaded or reset.
struct track_ai_state {
    track_ai_profile profile;
    double path_distance;       // where the car was last found
    double saved_path_distance; // the contact step's copy; the lap functions reset it
    uint32_t segment;           // of the last nearest point
    uint32_t stuck_time;        // ms slow without progress
    uint32_t traffic_timer;     // ms since the last traffic decision
    uint32_t passing;           // the car being passed, 0 for none
    float lane;                 // current lateral offset (positive toward the car's right)
    float lane_target;          // lane the car moves toward
    float lane_preference;      // lane it returns to when nobody is in the way
    uint32_t located;           // 1 once the path distance is known
    uint32_t idle_time;         // ms driving without passing progress_mark + TRACK_AI_PROGRESS_STEP
    double progress_mark;       // the path distance at that moment
    double ground_distance;     // the path distance where the AI tick last saw the car on its wheels
    uint32_t ground_seen;       // 1 once it did (the place a respawn names, not where a fall took it)
};

// What the driving law asks of the car.
struct track_ai_command {
    float steer;    // -1..1, positive toward the right
    float throttle; // 0..1
    float brake;    // 0..1
    float target_speed;
    float target_point[3]; // the look-ahead point steered at, lane applied
    float loop_speed;      // minimum speed for the loops ahead, 0 for none
    uint32_t turbo;
    double distance; // of the car from the path
};

constexpr uint32_t TRACK_AI_NONE = 0xFFFFFFFFu;
// A car driving on (not held back by the traffic) whose path distance gains less than
// TRACK_AI_PROGRESS_STEP in TRACK_AI_IDLE_RESET_MS goes nowhere along its route (it creeps
// along a wall, or turns about past the end of its path, too fast for the stuck time): the
// AI tick puts it back on the path as it does a stuck one. A car braking behind another waits.
constexpr double TRACK_AI_PROGRESS_STEP = 100;
constexpr uint32_t TRACK_AI_IDLE_RESET_MS = 4000;
constexpr uint32_t TRACK_AI_LEAF_SEGMENTS = 16;
constexpr uint32_t TRACK_AI_LANE_SAMPLES = 128;

// The road and barrier filters of the lane checks (the pointer is not used).
int lane_road(const glb_triangle* triangle, void* user);
int lane_barrier(const glb_triangle* triangle, void* user);

// Nodes that n segments need: 1 for n <= 16, else 1 + nodes(n / 2) + nodes(n - n / 2).
uint64_t ai_nodes(uint64_t n);
// Builds the path over the track's path points: 1 when ready, else 0 with the path all zero.
int track_ai_build(track_ai_path* path, const glb_track* track);
// Frees the arrays and clears the path (nothing for null).
void track_ai_release(track_ai_path* path);
// Fills the tree for points first..last; the node's index.
uint32_t ai_tree_build(track_ai_path* path, uint32_t first, uint32_t last);
// 1 with the point at path distance s and the unit direction of its segment, else 0
// (outputs untouched). Beyond an open path's ends the point lies on the extended segment.
int track_ai_sample(const track_ai_path* path, double s, float position[3], float direction[3]);
// The nearest path point to `point` among path distances [lo, hi] (of one lap) under the node;
// offset is added to every path distance reported. The caller starts with *best_d2 = +inf.
void ai_nearest(const track_ai_path* path, uint32_t node, const float point[3], double lo, double hi,
                double offset, double* best_d2, double* best_s, uint32_t* best_segment);
// The speed the vertical loops and crests within the horizon ask at path distance s (0 when
// none); axis is the car's right axis, g its acceleration.
float track_ai_loop_speed(const track_ai_path* path, double s, const float axis[3], float g, float horizon);
track_ai_profile* track_ai_profile_make(track_ai_profile* profile, float top_speed, float grip, float acceleration,
                                        float pace, float skill);
// 1 when no other car occupies the band `lateral` (relative to the car's own lane) ahead.
int lane_clear(const track_ai_other* others, uint32_t count, const float position[3], const float orientation[9],
               float lateral, float width, float length, float reach);
// 1 when moving from lane `from` to lane `to` over `distance` from path distance s is
// drivable: road under both edges and the centre, no barrier in the way.
int lane_transition(const track_ai_path* path, double s, const float up[3], float from, float to, float width,
                    float length, float distance);
int track_ai_lane_safe(const track_ai_path* path, double s, const float up[3], float lateral, float width,
                       float length, float distance);

// The driving law for one car: 1 with the command computed. Whenever command is given it is
// first set to all zero with brake 1 (a refused call leaves full brake).
int track_ai_drive(const track_ai_path* path, track_ai_state* state, const float position[3],
                   const float orientation[9], const float velocity[3], float steer_range, uint32_t elapsed_ms,
                   track_ai_command* command);
// The traffic step, right after the drive of the same car.
void track_ai_traffic(const track_ai_path* path, track_ai_state* state, const float position[3],
                      const float orientation[9], const float velocity[3], uint32_t elapsed_ms,
                      const track_ai_other* others, uint32_t count, track_ai_command* command);
// Progress along the route after the car's drive and traffic of a tick, `place` the car's
// place on it: its path distance, or before the path's first point (path distance 0) minus
// its distance from that point. A place below the mark moves the mark down (the car went
// back, or round to the start of a closed path); TRACK_AI_PROGRESS_STEP past it moves the
// mark up and clears the idle time; otherwise the tick's elapsed time (at most 100 ms)
// counts as idle while the car is driving (driving 0: the traffic holds it back).
void track_ai_progress(track_ai_state* state, double place, int driving, uint32_t elapsed_ms);
// The mark at the car's path distance and no idle time (a new place on the path).
void track_ai_progress_restart(track_ai_state* state);
// Lap bookkeeping: an open path searches the car afresh; a closed one keeps its place in the lap.
void track_ai_next_lap(track_ai_state* state);
void track_ai_continue_lap(const track_ai_path* path, track_ai_state* state);

// The custom-track race state: everything the race runtime keeps between calls, one set per
// process, declared here once. Each static is written by one part of the runtime (named in
// its comment) and read by the others through this header. The chosen file name and whether
// the selection file was read live with the track list (track_mods.h).
//
// Track space: floats in the game's world axes (z up), 1.0 being 4096 in the game's 20.12
// words; after a successful prepare the track is moved so that the authored start is the
// origin. Actor orientations are 3x3 signed 16-bit 4.12 matrices at actor +320, rows first;
// column 0 is the car's right, column 1 its forward, column 2 its up.
//
// Actor slots: the per-actor arrays have eight entries, indexed by the actor's slot. A slot
// belongs to the actor whose address slot_owner holds (0 = free); track_slot claims the first
// free one for an actor that has none. Main thread only.
#pragma once
#include <cstdint>

#include "runtime/gfx/gpu.h"
#include "runtime/seams/glb_records.h"
#include "runtime/tracks/track_ai.h"
#include "runtime/tracks/track_barrier.h"
#include "runtime/tracks/track_frames.h"
#include "runtime/tracks/track_grid.h"
#include "runtime/tracks/track_route.h"

constexpr uint32_t TRACK_SLOTS = 8;
constexpr uint32_t TRACK_STATUS_BYTES = 160;
constexpr uint32_t TRACK_VALIDATION_POINTS = 65536;
constexpr uint32_t TRACK_LOCAL_VIEWS = 2;
constexpr uint32_t TRACK_NAME_BYTES = 256;

// Guest actor records: nonzero, in main RAM and the whole record below its end.
constexpr uint32_t TRACK_ACTOR_BYTES = 2352;
constexpr uint32_t TRACK_RAM_BYTES = 0x200000u;
constexpr uint32_t TRACK_SCRATCH_BASE = 0x1F800000u, TRACK_SCRATCH_BYTES = 0x400u;

// Stuck tracking of one actor (the contact step's).
struct track_recovery {
    float anchor[3];
    uint32_t stuck_ticks; // 0: not counting; counts up to 240
};

// The respawn place an actor saved at a gate (the contact step's).
struct track_checkpoint {
    uint32_t actor;
    uint32_t gate; // 0-based index of the gate just passed
    uint32_t valid;
    float position[3];
    float orientation[9]; // rows; row i holds component i of side, forward and up
};

// A stretch of the AI path where computer cars were put forward (the AI tick's respawn; a
// diagnostic, no race state: not in the rollback block).
struct track_stop {
    double from;    // path distance where the stretch begins (folded into one lap on a closed path)
    double extent;  // how far along the path it reaches from there
    uint32_t count; // respawns there
    uint32_t said;  // 1 once the log said so
};
constexpr uint32_t TRACK_STOPS = 8;

// Lane-wander state of a computer car (the AI tick's).
struct track_ai_behavior {
    uint32_t random;  // the slot's lane-wander random sequence
    uint32_t timer;   // milliseconds since the lane preference was last chosen
    uint32_t started; // 1 once seeded
};

// Air-time state of a computer car (the AI tick's).
struct track_ai_jump {
    int32_t airborne_ticks;
    uint32_t pattern; // stunt pattern 0..3 chosen at take-off
    uint32_t levelled;
};

namespace tracks {

// The track in force (the lifecycle's).
extern glb_track world;
extern uint32_t loaded;  // 1 once the GPU mesh was made
extern int32_t map_gpu;  // the skr_mesh of the whole track, 0 for none
extern float spawn[3];   // the start point; (0, 0, 80) after a successful prepare
extern float spawn_rotation[9]; // row-major; columns right, forward, up of the start
extern float road_min[3], road_max[3]; // road triangles' box after re-centring
extern char status[TRACK_STATUS_BYTES];
// The file name whose prepare failed: it is not tried again until the choice changes or
// the custom track is reset ("" for none).
extern char failed[TRACK_NAME_BYTES];

// The validation recording (recorded by the contact step, saved by the lifecycle).
extern uint32_t val_active;
extern uint32_t val_count;
extern float val_path[TRACK_VALIDATION_POINTS][3];
extern float val_last_pos[3];
extern uint32_t val_notice_ticks; // drawn frames left of the timed notice
// Drawn frames left of the notice that the grid found no room behind the start, whether this
// race said so already, and where the cars stand instead (a track_grid_kind; drawing state:
// no rollback).
extern uint32_t grid_notice_ticks, grid_notice_said, grid_notice_kind;
extern uint32_t respawn_requested; // F2, consumed by the contact step

extern track_ai_path ai_path;
// Under the test switch SK_TRACK_AUTODRIVE, a track without an AI path is driven on the road
// graph's route through its gates (the players' cars follow it, so a validation lap is driven
// and recorded, and a race without computer cars runs to its end). guide_track is a copy of
// world's record that shares its arrays and holds the route as its path points, the only
// array of its own; guide_path is built over it.
extern glb_track guide_track;
extern track_ai_path guide_path;
// Frees the route and clears both.
void track_guide_release(void);

// Per slot.
extern uint32_t slot_owner[TRACK_SLOTS];
extern uint32_t placed[TRACK_SLOTS]; // the actor the last spawn in this slot placed
extern track_recovery recovery[TRACK_SLOTS];
extern track_barrier_state barrier_state[TRACK_SLOTS];
extern track_checkpoint checkpoints[TRACK_SLOTS];
extern track_route_progress route[TRACK_SLOTS];
extern uint8_t previous_hits[TRACK_SLOTS]; // supported parts of the previous contact step
extern uint32_t finish_stamp[TRACK_SLOTS];
extern track_road_frame road_frame[TRACK_SLOTS];
extern track_grid_slot grid_pose[TRACK_SLOTS];
extern track_ai_state ai_state[TRACK_SLOTS];
extern track_ai_behavior ai_behavior[TRACK_SLOTS];
extern track_ai_jump ai_jump[TRACK_SLOTS];
extern track_stop stops[TRACK_STOPS];

// Single statics of the race.
extern uint32_t contact_frames; // the contact step counter
extern uint32_t grid_ready;
extern uint32_t grid_retry_frame;
extern uint32_t view_actors[TRACK_LOCAL_VIEWS]; // actor shown by local view 0 and 1
extern track_road_frame follow_frames[TRACK_LOCAL_VIEWS];
extern track_camera_motion follow_motions[TRACK_LOCAL_VIEWS];
extern uint32_t diagnostic_reset_actor;
extern const char* diagnostic_reset_reason;

// The camera captured in the car pass (the drawing's).
extern skr_mesh_placement car_camera;
extern uint32_t camera_valid;
extern uint32_t camera_seen_step;
extern uint32_t camera_stale_warned;

} // namespace tracks

// 1 when a custom track is in force: loaded and the track has triangles. The seam entry
// track_mods_active (runtime/seams/track_view.cpp) answers this once the layer is installed.
// Inline: the game's transforms ask it hundreds of times a frame through the precision seam.
inline int track_state_active(void) { return tracks::loaded && tracks::world.triangle_count > 0 ? 1 : 0; }
// The track in force, or null.
const glb_track* track_mods_geometry(void);
int32_t track_mods_gpu_mesh(void);
const char* track_mods_status(void);

// The actor's slot: the first whose owner is the actor, else the first free one, claimed;
// -1 when eight other actors own them all.
int track_slot(uint32_t actor);
// The actor's slot without claiming one, or -1.
int track_slot_find(uint32_t actor);

// Guest address checks: n bytes from addr lie in main RAM (its first 2 MiB image), or in RAM
// or the scratchpad.
bool track_ram_span(uint32_t addr, uint32_t n);
bool track_guest_span(uint32_t addr, uint32_t n);
// An actor record address: nonzero, in RAM, the whole record below RAM's end.
bool track_actor_address(uint32_t actor);

// x rounded half away from zero into a 32-bit word: 0 when it is not finite or beyond the
// signed 32-bit range (out untouched), else 1.
int track_word(double x, int32_t* out);
// A word from a 20.12 value: x * 4096 rounded half away from zero, saturated to 32 bits.
int32_t track_fixed_word(double x);
// SK_TRACK_STATS is set (any value), read at every call.
bool track_stats_on(void);
// An online race runs (the host shell's multiplayer_race_mode, through the online layer's seam).
bool track_online_race(void);

// Back to the state of process start (the statics as a new process has them), for tests.
void track_state_forget(void);

/*
 * Holds the storage for the custom-track race state, with the small helpers used around it: a gate
 * that hides the track until it is loaded, the actor-to-slot lookup, guest address checks and the
 * conversion of doubles to 32-bit words. Code that keeps something per actor gets a slot index
 * here and uses it in all the parallel arrays. track_state_forget lists the statics one by one, so
 * a new static that must return to its starting value needs its own line there.
 */
#include "runtime/tracks/track_state.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/platform/env.h"
#include "runtime/seams/track_online.h"
#include "runtime/tracks/glb_track.h"

namespace tracks {

glb_track world;
uint32_t loaded;
int32_t map_gpu;
float spawn[3];
float spawn_rotation[9];
float road_min[3], road_max[3];
char status[TRACK_STATUS_BYTES] = "Copy GLB files into mods/tracks, then choose a model";
char failed[TRACK_NAME_BYTES];

uint32_t val_active;
uint32_t val_count;
float val_path[TRACK_VALIDATION_POINTS][3];
float val_last_pos[3];
uint32_t val_notice_ticks;
uint32_t grid_notice_ticks, grid_notice_said, grid_notice_kind;
uint32_t respawn_requested;

track_ai_path ai_path;
glb_track guide_track;
track_ai_path guide_path;

// Releases guide_path before the route it was built over, then frees that route alone: freeing the
// shared arrays through guide_track would free world's memory twice. The final clear leaves a null
// path for the next std::free.
void track_guide_release(void) {
    track_ai_release(&guide_path);
    std::free(guide_track.path); // the rest is world's
    std::memset(&guide_track, 0, sizeof guide_track);
}

uint32_t slot_owner[TRACK_SLOTS];
uint32_t placed[TRACK_SLOTS];
track_recovery recovery[TRACK_SLOTS];
track_barrier_state barrier_state[TRACK_SLOTS];
track_checkpoint checkpoints[TRACK_SLOTS];
track_route_progress route[TRACK_SLOTS];
uint8_t previous_hits[TRACK_SLOTS];
uint32_t finish_stamp[TRACK_SLOTS];
track_road_frame road_frame[TRACK_SLOTS];
track_grid_slot grid_pose[TRACK_SLOTS];
track_ai_state ai_state[TRACK_SLOTS];
track_ai_behavior ai_behavior[TRACK_SLOTS];
track_ai_jump ai_jump[TRACK_SLOTS];
track_stop stops[TRACK_STOPS];

uint32_t contact_frames;
uint32_t grid_ready;
uint32_t grid_retry_frame;
uint32_t view_actors[TRACK_LOCAL_VIEWS];
track_road_frame follow_frames[TRACK_LOCAL_VIEWS];
track_camera_motion follow_motions[TRACK_LOCAL_VIEWS];
uint32_t diagnostic_reset_actor;
const char* diagnostic_reset_reason;

skr_mesh_placement car_camera;
uint32_t camera_valid;
uint32_t camera_seen_step;
uint32_t camera_stale_warned;

} // namespace tracks

using namespace tracks;

const glb_track* track_mods_geometry(void) { return track_state_active() ? &world : nullptr; }

int32_t track_mods_gpu_mesh(void) { return map_gpu; }

const char* track_mods_status(void) { return status; }

// Owner 0 marks a free slot, so an actor of 0 would match the first free one; pass a real actor
// address.
int track_slot_find(uint32_t actor) {
    for (uint32_t i = 0; i < TRACK_SLOTS; i++)
        if (slot_owner[i] == actor) return (int)i;
    return -1;
}

// Claiming writes slot_owner only. Whatever an earlier owner left in the other per-slot arrays is
// still there for the new one.
int track_slot(uint32_t actor) {
    const int found = track_slot_find(actor);
    if (found >= 0) return found;
    for (uint32_t i = 0; i < TRACK_SLOTS; i++)
        if (slot_owner[i] == 0) {
            slot_owner[i] = actor;
            return (int)i;
        }
    return -1;
}

// The mask drops the top three address bits, so 0x80001000 and 0x00001000 count as the same place.
// n is tested first because TRACK_RAM_BYTES - n would wrap for a larger n.
bool track_ram_span(uint32_t addr, uint32_t n) {
    const uint32_t p = addr & 0x1FFFFFFFu;
    return n <= TRACK_RAM_BYTES && p <= TRACK_RAM_BYTES - n;
}

bool track_guest_span(uint32_t addr, uint32_t n) {
    if (track_ram_span(addr, n)) return true;
    const uint32_t p = addr & 0x1FFFFFFFu;
    // Both subtractions rely on the tests to their left to keep from wrapping. With 4 bytes at
    // 0x1F8003FC the offset 0x3FC just fits; 8 bytes there do not.
    return p >= TRACK_SCRATCH_BASE && n <= TRACK_SCRATCH_BYTES && p - TRACK_SCRATCH_BASE <= TRACK_SCRATCH_BYTES - n;
}

bool track_actor_address(uint32_t actor) {
    return actor != 0 && (actor & 0x1FE00000u) == 0 && track_ram_span(actor, TRACK_ACTOR_BYTES);
}

// Rounding comes before the range test, so 2147483647.4 is still accepted as 2147483647.
int track_word(double x, int32_t* out) {
    const double v = std::round(x);
    if (!std::isfinite(v) || v < -2147483648.0 || v > 2147483647.0) return 0;
    *out = (int32_t)v;
    return 1;
}

int32_t track_fixed_word(double x) {
    const double v = std::round(x * 4096.0);
    // Written as a negated comparison so that NaN lands here too; it then fails v < 0 and gives 0.
    if (!(v > -2147483648.0)) return v < 0 ? INT32_MIN : 0; // NaN counts as 0
    if (v > 2147483647.0) return INT32_MAX;
    return (int32_t)v;
}

bool track_stats_on(void) { return platform_env_on("SK_TRACK_STATS"); }

bool track_online_race(void) { return track_online_hooks.race_mode() != 0; }

void track_state_forget(void) {
    glb_track_free(&world);
    loaded = 0;
    map_gpu = 0;
    std::memset(spawn, 0, sizeof spawn);
    std::memset(spawn_rotation, 0, sizeof spawn_rotation);
    std::memset(road_min, 0, sizeof road_min);
    std::memset(road_max, 0, sizeof road_max);
    // Has to stay the same text as the initial value of status above.
    std::snprintf(status, sizeof status, "%s", "Copy GLB files into mods/tracks, then choose a model");
    failed[0] = 0;
    // val_path keeps its old points; with val_count at 0 none of them counts as recorded.
    val_active = val_count = val_notice_ticks = respawn_requested = 0;
    grid_notice_ticks = grid_notice_said = grid_notice_kind = 0;
    std::memset(val_last_pos, 0, sizeof val_last_pos);
    track_ai_release(&ai_path);
    // guide_track may still point at arrays freed with world above; the release frees only its own
    // path and clears the other pointers unread.
    track_guide_release();
    std::memset(slot_owner, 0, sizeof slot_owner);
    std::memset(placed, 0, sizeof placed);
    std::memset(recovery, 0, sizeof recovery);
    std::memset(barrier_state, 0, sizeof barrier_state);
    std::memset(checkpoints, 0, sizeof checkpoints);
    std::memset(route, 0, sizeof route);
    std::memset(previous_hits, 0, sizeof previous_hits);
    std::memset(finish_stamp, 0, sizeof finish_stamp);
    std::memset(road_frame, 0, sizeof road_frame);
    std::memset(grid_pose, 0, sizeof grid_pose);
    std::memset(ai_state, 0, sizeof ai_state);
    std::memset(ai_behavior, 0, sizeof ai_behavior);
    std::memset(ai_jump, 0, sizeof ai_jump);
    std::memset(stops, 0, sizeof stops);
    contact_frames = grid_ready = grid_retry_frame = 0;
    std::memset(view_actors, 0, sizeof view_actors);
    std::memset(follow_frames, 0, sizeof follow_frames);
    std::memset(follow_motions, 0, sizeof follow_motions);
    diagnostic_reset_actor = 0;
    diagnostic_reset_reason = nullptr;
    std::memset(&car_camera, 0, sizeof car_camera);
    camera_valid = camera_seen_step = camera_stale_warned = 0;
}

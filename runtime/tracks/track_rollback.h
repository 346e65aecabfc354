// The custom-track race state as one fixed-size block for the rollback engine: the sixteen
// statics that change while cars race, laid end to end (placed, contact_frames,
// barrier_state, route, checkpoints, recovery, ai_state, ai_behavior, slot_owner,
// finish_stamp, previous_hits, ai_jump, then road_frame, grid_ready, grid_pose,
// grid_retry_frame, which the race tick reads as well), each a plain copy of its bytes. Only
// this program reads a block back, within one race: no version, size or check. What the
// lifecycle prepares, the local views and their follow frames and the diagnostics stay as
// they are across a rollback. The pick-ups have their own block (track_pickups.h).
#pragma once
#include <cstddef>

size_t track_mods_snapshot_size(void);
void track_mods_snapshot_save(void* block);
void track_mods_snapshot_load(const void* block);

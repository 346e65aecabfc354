/*
 * Connects the custom-track layer to the game, the DMA walker and the renderer by storing its
 * functions in their hook tables, which those callers then go through. One routine fills the
 * tables and loads no track; the other has the layer's parts drop what they hold. The second does
 * not itself clear the entries that the first wrote.
 */
#include "runtime/tracks/track_install.h"

#include "runtime/core/io.h"
#include "runtime/gfx/skr/gl.h"
#include "runtime/gfx/skr/present.h"
#include "runtime/seams/track_actors.h"
#include "runtime/seams/track_cars.h"
#include "runtime/seams/track_items.h"
#include "runtime/seams/track_physics.h"
#include "runtime/seams/track_precision.h"
#include "runtime/seams/track_view.h"
#include "runtime/seams/track_world.h"
#include "runtime/tracks/track_ai_tick.h"
#include "runtime/tracks/track_cameras.h"
#include "runtime/tracks/track_contacts.h"
#include "runtime/tracks/track_lifecycle.h"
#include "runtime/tracks/track_pickups.h"
#include "runtime/tracks/track_positions.h"
#include "runtime/tracks/track_precision_repair.h"
#include "runtime/tracks/track_render.h"
#include "runtime/tracks/track_spawn.h"
#include "runtime/tracks/track_state.h"
#include "runtime/tracks/track_wheels.h"

// Only stores pointers and constants, so the order of the lines is free and a repeated call writes
// the same values. The overlay's drawers and the refusal notice are not set here: they stay no-ops
// until something fills them.
void track_mods_install(void) {
    track_world_hooks.reset = track_drawing_reset;
    track_world_hooks.preload = track_drawing_preload;
    track_world_hooks.try_draw = track_drawing_try_draw;
    track_world_hooks.view_capture = track_repair_view_capture;
    // The same function as preload, so it must stand being called at both points.
    track_world_hooks.after_world = track_drawing_preload;
    track_view_hooks.active = track_state_active;
    track_view_hooks.original_view_width = track_drawing_view_width;
    track_view_hooks.original_view_bounds = track_drawing_view_bounds;
    track_view_hooks.render_cell = track_drawing_cell;
    track_precision_hooks.begin = track_repair_begin;
    track_precision_hooks.finish = track_repair_finish;
    track_cars_hooks.precision_car_queue = track_repair_car_queue;
    track_cars_hooks.capture_part = track_drawing_capture_part;
    track_cars_hooks.after_cars = track_drawing_after_cars;
    track_items_hooks.items_ready = track_items_native_ready;
    track_items_hooks.items_stop = track_items_native_stop;
    io_hooks.track_render_dma = track_render_dma;
    io_hooks.track_render_first = TRACK_PSEUDO_BASE;
    io_hooks.track_render_span = TRACK_PSEUDO_LAST + 4;
    io_hooks.track_render_dma_end = track_render_dma_end;
    // Each call that draws a timed notice also takes one tick off it, so calling this more than
    // once a picture shortens the notice.
    skr_present_hooks.track_notice = track_mods_notice;
    // The same test as the view's active hook, so projection and renderer agree on whether a
    // custom track is in force.
    skr_draw_hooks.track_mods_active = track_state_active;
    skr_draw_hooks.track_mods_gpu_mesh = track_mods_gpu_mesh;
    track_physics_hooks.wrong_way = track_mods_wrong_way_native;
    track_actor_hooks.rank = track_mods_rank_native;
    track_physics_hooks.camera_clip = track_camera_clip_native;
    track_physics_hooks.camera_road = track_camera_road_native;
    track_actor_hooks.spawn = track_spawn_native;
    track_actor_hooks.reset_trace = track_reset_trace_native;
    track_actor_hooks.ai_tick = track_ai_tick_native;
    track_physics_hooks.contacts = track_mods_contacts_native;
    track_physics_hooks.actor_physics = track_mods_actor_physics_native;
    track_actor_hooks.body_landed = track_mods_body_landed_native;
}

void track_runtime_forget(void) {
    track_items_forget();
    track_state_forget();
    track_precision_forget();
    track_render_forget();
    track_contact_diagnostics_reset(0);
    // Puts the no-op drawers and refusal callback back rather than null pointers, since the notice
    // code calls them without a check.
    track_overlay_hooks_set_defaults();
    track_cameras_forget();
    track_autodrive_forget();
}

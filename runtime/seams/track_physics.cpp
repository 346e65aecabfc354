/*
 * Forwards five entry points through one replaceable table of function pointers, which starts as a
 * do-nothing set. The forwarders call without a null check, so a table put in its place needs all
 * five pointers filled.
 */
#include "runtime/seams/track_physics.h"

namespace {

int no_track_contacts(void) { return 0; }
void no_track_actor(uint32_t) {}
void no_track_wrong_way(uint32_t, uint32_t) {}
int no_track_camera_clip(uint32_t, uint32_t) { return 0; }
int no_track_camera_road(uint32_t, uint32_t, uint32_t) { return 0; }
constexpr track_physics_hooks_t NO_TRACK = {no_track_contacts, no_track_actor, no_track_wrong_way, no_track_camera_clip,
                                            no_track_camera_road};

} // namespace

// Copied from a constexpr table, so the pointers are already valid while other globals are being
// constructed.
track_physics_hooks_t track_physics_hooks = NO_TRACK;

void track_physics_hooks_set_defaults(void) { track_physics_hooks = NO_TRACK; }

int track_mods_contacts(void) { return track_physics_hooks.contacts(); }

void track_mods_actor_physics(uint32_t actor) { track_physics_hooks.actor_physics(actor); }

void track_mods_wrong_way(uint32_t actor, uint32_t dt_ms) { track_physics_hooks.wrong_way(actor, dt_ms); }

int track_mods_camera_clip(uint32_t actor_index, uint32_t position) {
    return track_physics_hooks.camera_clip(actor_index, position);
}

int track_mods_camera_road(uint32_t actor_index, uint32_t forward, uint32_t up) {
    return track_physics_hooks.camera_road(actor_index, forward, up);
}

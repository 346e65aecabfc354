/*
 * Forwards the contact query and the per-actor physics call through a replaceable hook table,
 * which starts with stubs: zero contacts and an actor call that does nothing.
 */
#include "runtime/gfx/track_physics.h"

namespace {

int no_track_contacts(void) { return 0; }
void no_track_actor(uint32_t) {}
constexpr track_physics_hooks_t NO_TRACK = {no_track_contacts, no_track_actor};

} // namespace

track_physics_hooks_t track_physics_hooks = NO_TRACK;

void track_physics_hooks_set_defaults(void) { track_physics_hooks = NO_TRACK; }

int track_mods_contacts(void) { return track_physics_hooks.contacts(); }

void track_mods_actor_physics(uint32_t actor) { track_physics_hooks.actor_physics(actor); }

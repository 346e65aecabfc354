/*
 * Forwards each entry point through one global table of function pointers, called without a null
 * check. The table starts with functions that do nothing, so calls work before it is filled. Code
 * that replaces it must set every pointer.
 */
#include "runtime/seams/track_actors.h"

namespace {

void no_track_ai_tick(uint32_t) {}
int no_track_body_landed(uint32_t) { return 0; }
void no_track_rank(uint32_t) {}
void no_track_reset_trace(uint32_t, uint32_t, uint32_t) {}
void no_track_spawn(uint32_t) {}
constexpr track_actor_hooks_t NO_TRACK = {no_track_ai_tick, no_track_body_landed, no_track_rank, no_track_reset_trace,
                                          no_track_spawn};

} // namespace

// Copied from a constant at compile time, so it is ready before other files' dynamic initialisers
// run.
track_actor_hooks_t track_actor_hooks = NO_TRACK;

void track_actor_hooks_set_defaults(void) { track_actor_hooks = NO_TRACK; }

void track_mods_ai_tick(uint32_t tick_ms) { track_actor_hooks.ai_tick(tick_ms); }

int track_mods_body_landed(uint32_t actor) { return track_actor_hooks.body_landed(actor); }

void track_mods_rank(uint32_t tick_ms) { track_actor_hooks.rank(tick_ms); }

void track_mods_reset_trace(uint32_t actor, uint32_t routine, uint32_t caller) {
    track_actor_hooks.reset_trace(actor, routine, caller);
}

void track_mods_spawn(uint32_t actor) { track_actor_hooks.spawn(actor); }

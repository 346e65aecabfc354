// The seam between the game's vehicle simulation and the custom-track layer: the custom
// track's computer drivers at the start of every driver tick, the landing guard that lets the
// native contacts end a flight, the ranking that replaces the race positions, the trace of a
// respawn and the placement of a respawned or newly made car on the custom geometry. The
// entry points are declared in runtime/guest/hooks.h; the custom-track layer fills the seam
// when it starts. The default is no custom track: no computer driver moves, no landing is
// taken over (0), no ranking, no trace, no placement.
#pragma once
#include <cstdint>

#include "runtime/guest/hooks.h"

struct track_actor_hooks_t {
    void (*ai_tick)(uint32_t tick_ms);
    int (*body_landed)(uint32_t actor);
    void (*rank)(uint32_t tick_ms);
    void (*reset_trace)(uint32_t actor, uint32_t routine, uint32_t caller);
    void (*spawn)(uint32_t actor);
};
extern track_actor_hooks_t track_actor_hooks;
void track_actor_hooks_set_defaults(void);

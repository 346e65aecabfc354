// The seam between the collision world, the physics step and the car body set-up and the
// custom-track layer: the contact stage that stands in for the track contacts of the game's
// own tracks, and the hook at the entry of a car's body set-up (the physics mode); its
// diagnostic trace and the spawn on the custom track go through the vehicle simulation's
// seam (track_actors.h); and the wrong-way test, the camera clip and the road frame of the
// track queries. The entry points are declared in runtime/guest/hooks.h; the custom-track
// layer fills the seam when it starts. The default is no custom track: the game's own stage
// runs, the car hook and the wrong-way hook do nothing, the camera hooks answer 0 and write
// nothing.
#pragma once
#include <cstdint>

#include "runtime/guest/hooks.h"

struct track_physics_hooks_t {
    int (*contacts)(void);
    void (*actor_physics)(uint32_t actor);
    void (*wrong_way)(uint32_t actor, uint32_t dt_ms);
    int (*camera_clip)(uint32_t actor_index, uint32_t position);
    int (*camera_road)(uint32_t actor_index, uint32_t forward, uint32_t up);
};
extern track_physics_hooks_t track_physics_hooks;
void track_physics_hooks_set_defaults(void);

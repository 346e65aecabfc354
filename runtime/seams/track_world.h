// The seam between the game's level load, world frame and track pass and the custom-track
// layer: the reset before a level reset and the preparation after it, the track pass's first
// question, the view's world-to-camera transform and the preparation after each world frame.
// The entry points are declared in runtime/guest/hooks.h; the custom-track layer fills the seam when
// it starts. The default is no custom track: nothing to reset or prepare, the track pass
// draws the game's own track, no view is kept.
#pragma once
#include <cstdint>

#include "runtime/guest/hooks.h"

struct track_world_hooks_t {
    void (*reset)(void);
    void (*preload)(void);
    int (*try_draw)(void);
    void (*view_capture)(uint32_t matrix);
    void (*after_world)(void);
};
extern track_world_hooks_t track_world_hooks;
void track_world_hooks_set_defaults(void);

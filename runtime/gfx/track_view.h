// The seam between the game's frame manager and views and the custom-track layer: whether a
// custom track is in force (the present then skips the renderer's frame announcement), the
// set-view hook that sees every camera and object matrix, and the world width the renderer
// shows for a native half width (the view triangle widens with it). The entry points are
// declared in runtime/guest/hooks.h; the custom-track layer fills the seam when it starts. The
// default is no custom track: not active, the view hook does nothing, the width given is the
// width shown.
#pragma once
#include <cstdint>

#include "runtime/guest/hooks.h"

struct track_view_hooks_t {
    int (*active)(void);
    void (*view)(uint32_t matrix);
    uint32_t (*original_view_width)(uint32_t half_width);
};
extern track_view_hooks_t track_view_hooks;
void track_view_hooks_set_defaults(void);

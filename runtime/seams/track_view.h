// The seam between the game's frame manager and views and the custom-track layer: whether a
// custom track is in force (the present then skips the renderer's frame announcement), the
// set-view hook that sees every camera and object matrix, and the world width the renderer
// shows for a native half width (the view triangle widens with it), the world rectangle the
// game's own track renderer clips against, and the cell drawer's first question. The entry
// points are declared in runtime/guest/hooks.h; the custom-track layer fills the seam when it
// starts. The default is no custom track: not active, the view hook does nothing, the width
// given is the width shown, the bounds are the renderer's world rectangle (below) and a cell is
// the custom track's exactly while one is active.
#pragma once
#include <cstdint>

#include "runtime/guest/hooks.h"

struct track_view_hooks_t {
    int (*active)(void);
    void (*view)(uint32_t matrix);
    uint32_t (*original_view_width)(uint32_t half_width);
    void (*original_view_bounds)(float* out, uint32_t width, uint32_t height);
    int (*render_cell)(uint32_t cell);
};
extern track_view_hooks_t track_view_hooks;
void track_view_hooks_set_defaults(void);

// The renderer's side of the seam: the world rectangle it shows for a native drawing size
// (left, top, right, bottom into out), the native rectangle widened by its aspect while it
// runs. The renderer fills it when it installs itself; the default is the native rectangle.
struct track_view_renderer_t {
    void (*world_bounds)(float* out, uint32_t width, uint32_t height);
};
extern track_view_renderer_t track_view_renderer;
void track_view_renderer_set_defaults(void);

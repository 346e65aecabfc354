#include "runtime/seams/track_view.h"

namespace {

int no_track_active(void) { return 0; }
void no_track_view(uint32_t) {}
uint32_t no_track_width(uint32_t half_width) { return half_width; }
// The native rectangle: no renderer widens it.
void native_bounds(float* out, uint32_t width, uint32_t height) {
    out[0] = 0.0f;
    out[1] = 0.0f;
    out[2] = (float)width;
    out[3] = (float)height;
}
constexpr track_view_renderer_t NO_RENDERER = {native_bounds};
// The renderer's world rectangle (the native one, widened by its aspect while it runs).
void renderer_bounds(float* out, uint32_t width, uint32_t height) {
    track_view_renderer.world_bounds(out, width, height);
}
// A cell is the custom track's while one is in force (none by default).
int cell_while_active(uint32_t) { return track_view_hooks.active(); }
constexpr track_view_hooks_t NO_TRACK = {no_track_active, no_track_view, no_track_width, renderer_bounds,
                                         cell_while_active};

} // namespace

track_view_hooks_t track_view_hooks = NO_TRACK;
track_view_renderer_t track_view_renderer = NO_RENDERER;

void track_view_hooks_set_defaults(void) { track_view_hooks = NO_TRACK; }
void track_view_renderer_set_defaults(void) { track_view_renderer = NO_RENDERER; }

int track_mods_active(void) { return track_view_hooks.active(); }

void track_mods_view(uint32_t matrix) { track_view_hooks.view(matrix); }

uint32_t track_original_view_width(uint32_t half_width) { return track_view_hooks.original_view_width(half_width); }

const float* track_original_view_bounds(float* out, uint32_t width, uint32_t height) {
    track_view_hooks.original_view_bounds(out, width, height);
    return out;
}

int track_render_cell(uint32_t cell) { return track_view_hooks.render_cell(cell); }

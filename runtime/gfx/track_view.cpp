/*
 * Routes the custom-track queries through one replaceable table, each entry point calling whatever
 * hook it holds at that moment. The starting hooks report no track and pass widths through, yet
 * the bounds still follow the renderer while it runs.
 */
#include "runtime/gfx/track_view.h"

#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/present.h"

namespace {

int no_track_active(void) { return 0; }
void no_track_view(uint32_t) {}
uint32_t no_track_width(uint32_t half_width) { return half_width; }
// The native rectangle, widened by the renderer's aspect while it runs.
void renderer_bounds(float* out, uint32_t width, uint32_t height) {
    if (skr_active) {
        const int32_t rect[4] = {0, 0, (int32_t)width, (int32_t)height};
        skr_world_bounds(rect, &out[0], &out[1], &out[2], &out[3]);
        return;
    }
    // Without the renderer the rectangle is given unchanged: 320 by 240 yields 0, 0, 320, 240.
    out[0] = 0.0f;
    out[1] = 0.0f;
    out[2] = (float)width;
    out[3] = (float)height;
}
// A cell is the custom track's while one is in force (none by default).
int cell_while_active(uint32_t) { return track_view_hooks.active(); }
// cell_while_active asks the live table, so replacing only the active hook also changes what
// render_cell answers.
constexpr track_view_hooks_t NO_TRACK = {no_track_active, no_track_view, no_track_width, renderer_bounds,
                                         cell_while_active};

} // namespace

track_view_hooks_t track_view_hooks = NO_TRACK;

void track_view_hooks_set_defaults(void) { track_view_hooks = NO_TRACK; }

int track_mods_active(void) { return track_view_hooks.active(); }

void track_mods_view(uint32_t matrix) { track_view_hooks.view(matrix); }

uint32_t track_original_view_width(uint32_t half_width) { return track_view_hooks.original_view_width(half_width); }

const float* track_original_view_bounds(float* out, uint32_t width, uint32_t height) {
    // The default hook writes four floats, so out needs room for them.
    track_view_hooks.original_view_bounds(out, width, height);
    return out;
}

int track_render_cell(uint32_t cell) { return track_view_hooks.render_cell(cell); }

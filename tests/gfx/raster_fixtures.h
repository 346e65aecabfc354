// What the rasteriser's tests and benchmark draw with: a vertex, and the whole of VRAM as the
// draw area.
#pragma once
#include "runtime/gfx/raster.h"

namespace raster_fixtures {
// A vertex at (x, y) with colour r, g, b and texture coordinates u, v.
inline gpu_draw_vertex pt(int x, int y, int r = 255, int g = 255, int b = 255, int u = 0,
                          int v = 0) {
    gpu_draw_vertex p{};
    p.x = x;
    p.y = y;
    p.r = r;
    p.g = g;
    p.b = b;
    p.u = u;
    p.v = v;
    return p;
}

// Untextured, opaque, drawing anywhere in VRAM.
inline raster_state whole_area() {
    raster_state s{};
    s.right = GPU_VRAM_WIDTH - 1;
    s.bottom = GPU_VRAM_HEIGHT - 1;
    return s;
}
} // namespace raster_fixtures

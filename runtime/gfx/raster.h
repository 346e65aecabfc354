// The software rasteriser: the console GPU's drawing, pixel by pixel, into a 1024 x 512
// VRAM image. Integer vertex positions, a top-left fill rule, texture windows, 4-bit and
// 8-bit palettes and 15-bit texels, four semi-transparency modes and the mask bit; no
// dithering.
//
// The rules it follows are those of the direct form: every pixel of a triangle's box whose
// three edge functions are >= 0 (= 0 only on an edge that runs upward, or horizontally
// toward larger x) is drawn, with each attribute (a0 E0 + a1 E1 + a2 E2) / A by integer
// division. This form reaches the same pixels by exact integer stepping: each row's span
// comes from the edges, the attributes are stepped along the span, and the inner loops are
// specialised per texture depth, colour mode and semi-transparency mode.
//
// Inputs are those the command processor hands over: vertex colours and texture coordinates
// 0..255, positions within GPU_DRAW_SPAN (1023 x 511) of each other for a drawn triangle
// (larger ones draw nothing). Pixel positions wrap inside VRAM.
#pragma once
#include <cstdint>

#include "runtime/gfx/gpu.h"

// Everything one primitive draws with.
struct raster_state {
    int32_t tex_on;       // textured
    int32_t raw;          // texture colours taken unmodulated
    int32_t semi;         // semi-transparent primitive
    int32_t pabr;         // semi-transparency mode 0..3
    int32_t pdepth;       // texture colour depth: 0 4-bit, 1 8-bit, 2 or 3 15-bit
    int32_t ptpx, ptpy;   // texture page origin in VRAM pixels
    int32_t clutx, cluty; // palette origin
    int32_t win_mask_x, win_mask_y, win_off_x, win_off_y; // texture window, 5 bits each
    int32_t left, top, right, bottom;                     // draw area, inclusive
    int32_t set_mask, check_mask;
};

// Each call returns the number of pixels handed to the pixel step (busy time), including
// pixels that the mask or a transparent texel kept from being written.

// The pixel step at (x AND 0x3FF, y AND 0x1FF) with colour r, g, b (0..255) and texture
// coordinates u, v.
uint32_t raster_plot(uint16_t* vram, const raster_state& s, int32_t x, int32_t y, int32_t r,
                     int32_t g, int32_t b, int32_t u, int32_t v);

// A triangle; colours are interpolated when shaded, else those of the first vertex.
// Only x, y, r, g, b, u, v of the vertices are used.
uint32_t raster_tri(uint16_t* vram, const raster_state& s, const gpu_draw_vertex& a,
                    const gpu_draw_vertex& b, const gpu_draw_vertex& c, int shaded);

// A w x h rectangle at (at.x, at.y) in the colour of at, texture coordinates from at.u, at.v.
uint32_t raster_rect(uint16_t* vram, const raster_state& s, const gpu_draw_vertex& at, int32_t w,
                     int32_t h);

// A line segment, both end points included; colours interpolated when shaded.
uint32_t raster_line(uint16_t* vram, const raster_state& s, const gpu_draw_vertex& a,
                     const gpu_draw_vertex& b, int shaded);

// A w x h block at (x, y) set to pixel, rows and columns wrapping inside VRAM; no draw area,
// no mask. A width above 1024 covers each row once.
void raster_fill(uint16_t* vram, int32_t x, int32_t y, int32_t w, int32_t h, uint16_t pixel);

// The software rasteriser in its direct form, kept for the tests and the benchmark as the
// reference that the product rasteriser (runtime/gfx/raster.cpp) must match pixel for pixel:
// every pixel of a triangle's box is tested with three edge functions evaluated in 64-bit
// arithmetic, every attribute costs one 64-bit division, and every pixel goes through one
// general pixel step. It shares nothing with the product but the records it reads and the
// largest span drawn.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "runtime/gfx/raster.h"

namespace raster_ref {
namespace detail {
inline int32_t clamp31(int32_t c) { return c < 0 ? 0 : c > 31 ? 31 : c; }

inline bool inside_area(const raster_state& s, int32_t x, int32_t y) {
    return x >= s.left && x <= s.right && y >= s.top && y <= s.bottom;
}

// The pixel of a texture page at texture coordinates (u, v) after the texture window.
inline uint16_t texel_at(const uint16_t* vram, const raster_state& s, int32_t u, int32_t v) {
    uint32_t uu = ((uint32_t)u & ~(uint32_t)(s.win_mask_x * 8)) |
                  (uint32_t)((s.win_off_x & s.win_mask_x) * 8);
    uint32_t vv = ((uint32_t)v & ~(uint32_t)(s.win_mask_y * 8)) |
                  (uint32_t)((s.win_off_y & s.win_mask_y) * 8);
    uu &= 0xFF;
    vv &= 0xFF;
    uint32_t row = ((uint32_t)s.ptpy + vv) & 0x1FF;
    const uint16_t* line = vram + row * GPU_VRAM_WIDTH;
    if (s.pdepth == 0) {
        uint16_t word = line[((uint32_t)s.ptpx + (uu >> 2)) & 0x3FF];
        uint32_t index = (word >> ((uu & 3) * 4)) & 0xF;
        return vram[((uint32_t)s.cluty & 0x1FF) * GPU_VRAM_WIDTH +
                    (((uint32_t)s.clutx + index) & 0x3FF)];
    }
    if (s.pdepth == 1) {
        uint16_t word = line[((uint32_t)s.ptpx + (uu >> 1)) & 0x3FF];
        uint32_t index = (word >> ((uu & 1) * 8)) & 0xFF;
        return vram[((uint32_t)s.cluty & 0x1FF) * GPU_VRAM_WIDTH +
                    (((uint32_t)s.clutx + index) & 0x3FF)];
    }
    return line[((uint32_t)s.ptpx + uu) & 0x3FF];
}

// An edge followed from p to q keeps the pixels on it when it runs upward, or horizontally
// toward larger x; the other edges leave them to the neighbouring triangle.
inline bool edge_owns(const gpu_draw_vertex& p, const gpu_draw_vertex& q) {
    return q.y < p.y || (q.y == p.y && q.x > p.x);
}
} // namespace detail

// The pixel step at (x AND 0x3FF, y AND 0x1FF); returns 1 (the pixel counts even when the
// mask or a transparent texel keeps it from being written).
inline uint32_t plot(uint16_t* vram, const raster_state& s, int32_t x, int32_t y, int32_t r,
                     int32_t g, int32_t b, int32_t u, int32_t v) {
    uint16_t& dst = vram[(uint32_t)(y & 0x1FF) * GPU_VRAM_WIDTH + (uint32_t)(x & 0x3FF)];
    if (s.check_mask && (dst & 0x8000)) return 1;

    int32_t fr, fg, fb;
    uint32_t mask;
    bool blend;
    if (!s.tex_on) {
        fr = (r >> 3) & 31;
        fg = (g >> 3) & 31;
        fb = (b >> 3) & 31;
        mask = 0;
        blend = s.semi != 0;
    } else {
        uint16_t t = detail::texel_at(vram, s, u, v);
        if (t == 0) return 1; // transparent
        int32_t tr = t & 31, tg = (t >> 5) & 31, tb = (t >> 10) & 31;
        if (s.raw) {
            fr = tr;
            fg = tg;
            fb = tb;
        } else {
            // 128 leaves the texel as it is
            fr = (r * tr) >> 7;
            fg = (g * tg) >> 7;
            fb = (b * tb) >> 7;
            fr = fr > 31 ? 31 : fr;
            fg = fg > 31 ? 31 : fg;
            fb = fb > 31 ? 31 : fb;
        }
        mask = t & 0x8000u;
        blend = s.semi && mask;
    }

    if (blend) {
        int32_t br = dst & 31, bg = (dst >> 5) & 31, bb = (dst >> 10) & 31;
        switch (s.pabr & 3) {
        case 0:
            fr = (br + fr) >> 1;
            fg = (bg + fg) >> 1;
            fb = (bb + fb) >> 1;
            break;
        case 1:
            fr = br + fr;
            fg = bg + fg;
            fb = bb + fb;
            break;
        case 2:
            fr = br - fr;
            fg = bg - fg;
            fb = bb - fb;
            break;
        default:
            fr = br + (fr >> 2);
            fg = bg + (fg >> 2);
            fb = bb + (fb >> 2);
            break;
        }
        fr = detail::clamp31(fr);
        fg = detail::clamp31(fg);
        fb = detail::clamp31(fb);
    }
    uint32_t out = (uint32_t)fr | (uint32_t)fg << 5 | (uint32_t)fb << 10 | mask;
    if (s.set_mask) out |= 0x8000u;
    dst = (uint16_t)out;
    return 1;
}

// A triangle; colours are interpolated when shaded, else those of the first vertex.
inline uint32_t tri(uint16_t* vram, const raster_state& s, const gpu_draw_vertex& a,
                    const gpu_draw_vertex& b, const gpu_draw_vertex& c, int shaded) {
    const gpu_draw_vertex* p0 = &a;
    const gpu_draw_vertex* p1 = &b;
    const gpu_draw_vertex* p2 = &c;
    int64_t area =
        (int64_t)(p2->y - p0->y) * (p1->x - p0->x) - (int64_t)(p1->y - p0->y) * (p2->x - p0->x);
    if (area == 0) return 0;
    if (area < 0) {
        std::swap(p1, p2);
        area = -area;
    }
    const gpu_draw_vertex& v0 = *p0;
    const gpu_draw_vertex& v1 = *p1;
    const gpu_draw_vertex& v2 = *p2;
    if (std::abs(v0.x - v1.x) > GPU_DRAW_SPAN.x || std::abs(v1.x - v2.x) > GPU_DRAW_SPAN.x ||
        std::abs(v2.x - v0.x) > GPU_DRAW_SPAN.x || std::abs(v0.y - v1.y) > GPU_DRAW_SPAN.y ||
        std::abs(v1.y - v2.y) > GPU_DRAW_SPAN.y || std::abs(v2.y - v0.y) > GPU_DRAW_SPAN.y)
        return 0;

    int32_t minx = v0.x < v1.x ? v0.x : v1.x;
    minx = v2.x < minx ? v2.x : minx;
    int32_t maxx = v0.x > v1.x ? v0.x : v1.x;
    maxx = v2.x > maxx ? v2.x : maxx;
    int32_t miny = v0.y < v1.y ? v0.y : v1.y;
    miny = v2.y < miny ? v2.y : miny;
    int32_t maxy = v0.y > v1.y ? v0.y : v1.y;
    maxy = v2.y > maxy ? v2.y : maxy;
    int32_t x0 = minx > s.left ? minx : s.left;
    int32_t x1 = maxx < s.right ? maxx : s.right;
    int32_t y0 = miny > s.top ? miny : s.top;
    int32_t y1 = maxy < s.bottom ? maxy : s.bottom;

    const bool own0 = detail::edge_owns(v1, v2), own1 = detail::edge_owns(v2, v0),
               own2 = detail::edge_owns(v0, v1);
    uint32_t n = 0;
    for (int32_t y = y0; y <= y1; y++) {
        for (int32_t x = x0; x <= x1; x++) {
            int64_t e0 = (int64_t)(v2.x - v1.x) * (y - v1.y) - (int64_t)(x - v1.x) * (v2.y - v1.y);
            int64_t e1 = (int64_t)(v0.x - v2.x) * (y - v2.y) - (int64_t)(x - v2.x) * (v0.y - v2.y);
            int64_t e2 = (int64_t)(v1.x - v0.x) * (y - v0.y) - (int64_t)(v1.y - v0.y) * (x - v0.x);
            if (e0 < 0 || e1 < 0 || e2 < 0) continue;
            if ((e0 == 0 && !own0) || (e1 == 0 && !own1) || (e2 == 0 && !own2)) continue;
            int32_t u = (int32_t)((v0.u * e0 + v1.u * e1 + v2.u * e2) / area) & 0xFF;
            int32_t v = (int32_t)((v0.v * e0 + v1.v * e1 + v2.v * e2) / area) & 0xFF;
            int32_t r = v0.r, g = v0.g, bl = v0.b;
            if (shaded) {
                r = (int32_t)((v0.r * e0 + v1.r * e1 + v2.r * e2) / area);
                g = (int32_t)((v0.g * e0 + v1.g * e1 + v2.g * e2) / area);
                bl = (int32_t)((v0.b * e0 + v1.b * e1 + v2.b * e2) / area);
            }
            n += plot(vram, s, x, y, r, g, bl, u, v);
        }
    }
    return n;
}

// A w x h rectangle at (at.x, at.y) in the colour of at, texture coordinates from at.u, at.v.
inline uint32_t rect(uint16_t* vram, const raster_state& s, const gpu_draw_vertex& at, int32_t w,
                     int32_t h) {
    uint32_t n = 0;
    for (int32_t row = at.y; row < at.y + h; row++) {
        for (int32_t col = at.x; col < at.x + w; col++) {
            if (!detail::inside_area(s, col, row)) continue;
            n += plot(vram, s, col, row, at.r, at.g, at.b, at.u + col - at.x, at.v + row - at.y);
        }
    }
    return n;
}

// A line segment, both end points included; colours interpolated when shaded.
inline uint32_t line(uint16_t* vram, const raster_state& s, const gpu_draw_vertex& a,
                     const gpu_draw_vertex& b, int shaded) {
    int64_t dx = (int64_t)b.x - a.x, dy = (int64_t)b.y - a.y;
    int64_t steps = std::llabs(dx) > std::llabs(dy) ? std::llabs(dx) : std::llabs(dy);
    if (steps == 0) {
        if (!detail::inside_area(s, a.x, a.y)) return 0;
        return plot(vram, s, a.x, a.y, a.r, a.g, a.b, 0, 0);
    }
    uint32_t n = 0;
    for (int64_t l = 0; l <= steps; l++) {
        int32_t x = (int32_t)(a.x + dx * l / steps);
        int32_t y = (int32_t)(a.y + dy * l / steps);
        if (!detail::inside_area(s, x, y)) continue;
        int32_t r = a.r, g = a.g, bl = a.b;
        if (shaded) {
            r = (int32_t)(a.r + (int64_t)(b.r - a.r) * l / steps);
            g = (int32_t)(a.g + (int64_t)(b.g - a.g) * l / steps);
            bl = (int32_t)(a.b + (int64_t)(b.b - a.b) * l / steps);
        }
        n += plot(vram, s, x, y, r, g, bl, 0, 0);
    }
    return n;
}
} // namespace raster_ref

// The GPU command processor: the word intake and the FIFO, the drawing commands and their
// hand-off to the renderer and the software rasteriser (or, while nobody reads the drawing,
// their cells and estimated busy time), VRAM fills, copies and transfers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "runtime/gfx/gpu_parts.h"
#include "runtime/gfx/raster.h"
#include "runtime/platform/env.h"

uint16_t gpu_vram[GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT];
gpu_processor gpu;
int gpu_swraster = 1;
int gpu_skip_unread;
int gpu_trace_on;
uint32_t gpu_stat_cmds[8];

namespace {
// What the current primitive draws with (texture page, palette, window, area, masks).
raster_state prim;

int copytrace = -1; // SK_COPYTRACE, read once
int xfer_trace = -1; // SK_XFER, read once
int xfer_traced;     // SK_XFER lines written

void set_prim(bool textured, bool raw, bool semi) {
    const gpu_env& g = gpu.g;
    prim.tex_on = textured;
    prim.raw = raw;
    prim.semi = semi;
    prim.pabr = g.semi_mode;
    prim.pdepth = g.tex_depth;
    prim.ptpx = g.tpage_x;
    prim.ptpy = g.tpage_y;
    prim.win_mask_x = g.win_mask_x;
    prim.win_mask_y = g.win_mask_y;
    prim.win_off_x = g.win_off_x;
    prim.win_off_y = g.win_off_y;
    prim.left = g.area_left;
    prim.top = g.area_top;
    prim.right = g.area_right;
    prim.bottom = g.area_bottom;
    prim.set_mask = g.set_mask;
    prim.check_mask = g.check_mask;
}

void set_clut(uint32_t tex_word) {
    uint32_t c = tex_word >> 16;
    prim.clutx = (int32_t)(c & 0x3F) * 16;
    prim.cluty = (int32_t)((c >> 6) & 0x1FF);
}

gpu_draw_state draw_state() {
    return gpu_draw_state{prim.tex_on, prim.raw,   prim.semi,  prim.pabr,  prim.pdepth,
                          prim.ptpx,   prim.ptpy,  prim.clutx, prim.cluty, prim.left,
                          prim.top,    prim.right, prim.bottom};
}

void position(gpu_draw_vertex& v, uint32_t word) {
    v.x = gpu.g.offset_x + gpu_sext11(word);
    v.y = gpu.g.offset_y + gpu_sext11(word >> 16);
}

void colour(gpu_draw_vertex& v, uint32_t word) {
    v.r = (int32_t)(word & 0xFF);
    v.g = (int32_t)((word >> 8) & 0xFF);
    v.b = (int32_t)((word >> 16) & 0xFF);
}

void start_hold(const char* what, int32_t x, int32_t y, int32_t w, int32_t h) {
    gpu_swraster = 1;
    gpu.sw_hold = GPU_SW_HOLD_PRESENTS;
    if (gpu.nmsg < GPU_HOLD_MESSAGES) {
        gpu.nmsg++;
        std::fprintf(
            stderr,
            "gpu: el juego %s una zona dibujada (%d,%d %dx%d); se activa el rasterizador por "
            "software\n",
            what, x, y, w, h);
    }
}

// The current command's busy time comes from the estimate, not from the rasteriser: the
// renderer draws it, or nobody reads what it draws (set by gpu_exec_cmd).
bool estimating;

inline void mark_drawn(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (gpu_skip_unread) gpu_mark_box(gpu_area_now(), x0, y0, x1, y1);
}

// The cell columns of a VRAM rectangle's width, wrapping at the right edge.
uint64_t cell_columns(int32_t x, int32_t width) {
    uint64_t cols = 0;
    for (int32_t c = 0; c < 64 && c * 16 < width + (x & 15); c++) cols |= 1ull << (((x >> 4) + c) & 63);
    return cols;
}

// Whether a VRAM rectangle (wrapping at the edges) touches a cell drawn while skipping.
bool cells_drawn(int32_t x, int32_t y, int32_t width, int32_t height) {
    const uint64_t cols = cell_columns(x, width);
    for (int32_t r = 0; r < 32 && r * 16 < height + (y & 15); r++)
        if (gpu.drawn_cells[((y >> 4) + r) & 31] & cols) return true;
    return false;
}

// Marks every cell of a VRAM rectangle (wrapping at the edges) as drawn.
void mark_cells(int32_t x, int32_t y, int32_t width, int32_t height) {
    const uint64_t cols = cell_columns(x, width);
    for (int32_t r = 0; r < 32 && r * 16 < height + (y & 15); r++) gpu.drawn_cells[((y >> 4) + r) & 31] |= cols;
}

// ---------------------------------------------------------------------------
// Triangles: first the renderer, then the integer path and the rasteriser.
void tri(const gpu_draw_vertex& a, const gpu_draw_vertex& b, const gpu_draw_vertex& c, bool shaded,
         bool renderer) {
    bool sent = false;
    // (the box is worked out only where cells are kept)
    if (!renderer && gpu_skip_unread)
        mark_drawn(std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::max({a.x, b.x, c.x}),
                   std::max({a.y, b.y, c.y}));
    if (!renderer && !estimating) {
        // software drawing alone: the rasteriser winds the triangle itself and draws nothing of
        // one without area or wider than the largest span
        gpu.npx += raster_tri(gpu_vram, prim, a, b, c, shaded);
        return;
    }
    // from here on the renderer draws the triangle, or its busy time is estimated
    if (a.valid && b.valid && c.valid && a.z >= 1.0f && b.z >= 1.0f && c.z >= 1.0f) {
        if (renderer) gpu_skr.skr_tri(a, b, c, draw_state());
        sent = true;
        if (estimating) {
            // busy time from the box of the precise positions inside the draw area
            float x0 = std::fmin(std::fmin(a.px, b.px), c.px),
                  x1 = std::fmax(std::fmax(a.px, b.px), c.px);
            float y0 = std::fmin(std::fmin(a.py, b.py), c.py),
                  y1 = std::fmax(std::fmax(a.py, b.py), c.py);
            x0 = std::fmax(x0, (float)prim.left);
            y0 = std::fmax(y0, (float)prim.top);
            x1 = std::fmin(x1, (float)prim.right);
            y1 = std::fmin(y1, (float)prim.bottom);
            if (x1 >= x0 && y1 >= y0) gpu.npx += (uint32_t)((x1 - x0 + 1.0f) * (y1 - y0 + 1.0f));
            return;
        }
    }
    int64_t area = (int64_t)(c.y - a.y) * (b.x - a.x) - (int64_t)(b.y - a.y) * (c.x - a.x);
    if (area == 0) return;
    // wound so that the area is positive: b and c swapped as pointers, the vertices not copied
    const gpu_draw_vertex* pb = &b;
    const gpu_draw_vertex* pc = &c;
    if (area < 0) {
        std::swap(pb, pc);
        area = -area;
    }
    const gpu_draw_vertex& wb = *pb;
    const gpu_draw_vertex& wc = *pc;
    if (std::abs(a.x - wb.x) > GPU_DRAW_SPAN.x || std::abs(wb.x - wc.x) > GPU_DRAW_SPAN.x ||
        std::abs(wc.x - a.x) > GPU_DRAW_SPAN.x || std::abs(a.y - wb.y) > GPU_DRAW_SPAN.y ||
        std::abs(wb.y - wc.y) > GPU_DRAW_SPAN.y || std::abs(wc.y - a.y) > GPU_DRAW_SPAN.y)
        return;
    if (renderer && !sent) gpu_skr.skr_tri(a, wb, wc, draw_state());
    if (!estimating) {
        gpu.npx += raster_tri(gpu_vram, prim, a, wb, wc, shaded);
        return;
    }
    gpu.npx += gpu_estimated_pixels(gpu_area_now(), area, std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::max({a.x, b.x, c.x}),
                                std::max({a.y, b.y, c.y}));
}

void draw_polygon(const uint32_t* w, const gte_vertex* wv, bool renderer) {
    const uint32_t cmd = w[0];
    const bool raw = cmd >> 24 & 1, semi = cmd >> 25 & 1, textured = cmd >> 26 & 1;
    const bool quad = cmd >> 27 & 1, shaded = cmd >> 28 & 1;
    const int n = quad ? 4 : 3;
    gpu_draw_vertex v[4] = {};
    uint32_t rgb = cmd, clut_word = 0;
    int k = 1;
    bool precise = true;
    for (int i = 0; i < n; i++) {
        if (shaded && i > 0) rgb = w[k++];
        colour(v[i], rgb);
        const gte_vertex& gv = wv[k];
        position(v[i], w[k++]);
        v[i].z = gv.z;
        v[i].px = gv.x + (float)gpu.g.offset_x;
        v[i].py = gv.y + (float)gpu.g.offset_y;
        v[i].valid = gv.valid;
        v[i].terrain = gv.terrain;
        if (!(gv.z >= 1.0f)) precise = false;
        if (textured) {
            uint32_t t = w[k++];
            v[i].u = (int32_t)(t & 0xFF);
            v[i].v = (int32_t)((t >> 8) & 0xFF);
            if (i == 0) clut_word = t;
            if (i == 1) gpu_apply_tpage(t >> 16);
        }
    }
    if (!precise) {
        // a polygon is precise as a whole or not at all
        for (int i = 0; i < n; i++) {
            v[i].z = 0.0f;
            v[i].valid = 0;
        }
    }
    set_prim(textured, raw, semi);
    if (textured) set_clut(clut_word);
    tri(v[0], v[1], v[2], shaded, renderer);
    if (quad) tri(v[1], v[2], v[3], shaded, renderer);
}


void draw_rect(const uint32_t* w, const gte_vertex* wv, bool renderer) {
    const uint32_t cmd = w[0];
    const bool raw = cmd >> 24 & 1, semi = cmd >> 25 & 1, textured = cmd >> 26 & 1;
    gpu_draw_vertex at = {};
    colour(at, cmd);
    const gte_vertex& gv = wv[1];
    position(at, w[1]);
    int k = 2;
    uint32_t tex_word = 0;
    if (textured) {
        tex_word = w[k++];
        at.u = (int32_t)(tex_word & 0xFF);
        at.v = (int32_t)((tex_word >> 8) & 0xFF);
    }
    int32_t width, height;
    gpu_rect_size(cmd, w[k], width, height);
    set_prim(textured, raw, semi);
    if (textured) set_clut(tex_word);
    if (width == 0 || height == 0) return;
    if (renderer) {
        gpu_draw_vertex q[4] = {at, at, at, at};
        q[1].x += width;
        q[1].u += width;
        q[2].y += height;
        q[2].v += height;
        q[3].x += width;
        q[3].u += width;
        q[3].y += height;
        q[3].v += height;
        float z = gv.z >= 1.0f && std::isfinite(gv.z) ? gv.z : 0.0f;
        for (gpu_draw_vertex& e : q)
            e.z = z;
        gpu_draw_state st = draw_state();
        gpu_skr.skr_tri(q[0], q[1], q[2], st);
        gpu_skr.skr_tri(q[1], q[2], q[3], st);
    } else {
        mark_drawn(at.x, at.y, at.x + width - 1, at.y + height - 1);
    }
    if (estimating) gpu.npx += (uint32_t)(width * height);
    else gpu.npx += raster_rect(gpu_vram, prim, at, width, height);
}

void line_segment(const gpu_draw_vertex& a, const gpu_draw_vertex& b, bool shaded, bool renderer) {
    int32_t dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y);
    if (dx > GPU_DRAW_SPAN.x || dy > GPU_DRAW_SPAN.y) return;
    if (renderer) {
        // a quad one pixel thick, widened across the line's main direction
        gpu_draw_vertex s2 = a, e2 = b;
        if (dx < dy) {
            s2.x++;
            e2.x++;
        } else {
            s2.y++;
            e2.y++;
        }
        gpu_draw_state st = draw_state();
        gpu_skr.skr_tri(a, b, s2, st);
        gpu_skr.skr_tri(b, s2, e2, st);
    } else {
        mark_drawn(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
    }
    if (estimating) gpu.npx += (uint32_t)((dx > dy ? dx : dy) + 1);
    else gpu.npx += raster_line(gpu_vram, prim, a, b, shaded);
}

void draw_lines(const uint32_t* w, int32_t nwords, bool renderer) {
    const uint32_t cmd = w[0];
    const bool semi = cmd >> 25 & 1, shaded = cmd >> 28 & 1;
    set_prim(false, false, semi);
    if (nwords < 2) return;
    gpu_draw_vertex from = {};
    colour(from, cmd);
    position(from, w[1]);
    int32_t k = 2;
    while (k < nwords) {
        gpu_draw_vertex to = {};
        uint32_t rgb = cmd;
        if (shaded) {
            if (k + 1 >= nwords) break;
            rgb = w[k++];
        }
        colour(to, rgb);
        position(to, w[k++]);
        line_segment(from, to, shaded, renderer);
        from = to;
    }
}

void draw_fill(const uint32_t* w, bool renderer) {
    const uint32_t rgb = w[0] & 0xFFFFFFu;
    const int32_t x = (int32_t)(w[1] & 0x3F0), y = (int32_t)((w[1] >> 16) & 0x1FF);
    const int32_t width = (int32_t)(((w[2] & 0x3FF) + 15) & ~15u);
    const int32_t height = (int32_t)((w[2] >> 16) & 0x1FF);
    if (renderer) gpu_skr.skr_fill(x, y, width, height, rgb & 0xF8F8F8u);
    // Large clears are the renderer's alone unless software drawing is on.
    if (!(renderer && !gpu_swraster && width >= 256 && height >= 200)) {
        uint16_t pixel =
            (uint16_t)(((rgb & 0xFF) >> 3) | ((rgb >> 11) & 31) << 5 | ((rgb >> 19) & 31) << 10);
        raster_fill(gpu_vram, x, y, width, height, pixel);
    }
    gpu.npx += (uint32_t)(width * height);
}

// Width and height of copies and transfers: 0 stands for the full 1024 or 512.
inline int32_t size_w(uint32_t word) { return (int32_t)(((word & 0x3FF) - 1) & 0x3FF) + 1; }
inline int32_t size_h(uint32_t word) {
    return (int32_t)((((word >> 16) & 0xFFFF) - 1) & 0x1FF) + 1;
}

void vram_copy(const uint32_t* w, bool renderer) {
    const int32_t sx = (int32_t)(w[1] & 0x3FF), sy = (int32_t)((w[1] >> 16) & 0x1FF);
    const int32_t dx = (int32_t)(w[2] & 0x3FF), dy = (int32_t)((w[2] >> 16) & 0x1FF);
    const int32_t width = size_w(w[3]), height = size_h(w[3]);
    if (copytrace < 0) copytrace = platform_env_on("SK_COPYTRACE") ? 1 : 0;
    if (copytrace)
        std::fprintf(stderr, "copy %d,%d -> %d,%d %dx%d drawn=%d\n", sx, sy, dx, dy, width, height,
                     renderer ? gpu_skr.skr_area_drawn(sx, sy, width, height) : -1);
    if (sx == dx && sy == dy) return;
    if (renderer && !gpu_skr.skr_vram_copy(sx, sy, dx, dy, width, height)) {
        // A software mode chosen at start-up (no hold counting) is kept as it is.
        bool drawn = gpu_skr.skr_area_drawn(sx, sy, width, height) != 0;
        if (drawn && !(gpu_swraster && gpu.sw_hold == 0))
            start_hold("copia", sx, sy, width, height);
        gpu_skr.skr_vram_write(dx, dy, width, height);
    } else if (!renderer && gpu_skip_unread && cells_drawn(sx, sy, width, height)) {
        // What was not rasterised moves with the copy: its destination counts as drawn, and
        // a later read-back of it starts the hold. (The game copies its whole picture
        // between the two buffers every frame; holding at each copy would draw them all.)
        mark_cells(dx, dy, width, height);
    }
    // Row by row, each left to right, pixel by pixel: a copy within the same rows reads the
    // pixels it has just written. Between two different rows nothing of the row read is
    // written, so such a row goes over in pieces that stop at the VRAM's right edge: in one
    // piece when neither row wraps there.
    if (sy != dy && sx + width <= GPU_VRAM_WIDTH && dx + width <= GPU_VRAM_WIDTH) {
        for (int32_t row = 0; row < height; row++)
            std::memcpy(&gpu_vram_at(dx, dy + row), &gpu_vram_at(sx, sy + row), (size_t)width * 2);
        return;
    }
    for (int32_t row = 0; row < height; row++) {
        if (sy == dy) {
            for (int32_t col = 0; col < width; col++)
                gpu_vram_at(dx + col, dy + row) = gpu_vram_at(sx + col, sy + row);
            continue;
        }
        uint16_t* to = &gpu_vram_at(0, dy + row);
        const uint16_t* from = &gpu_vram_at(0, sy + row);
        for (int32_t col = 0; col < width;) {
            const int32_t s = (sx + col) & 0x3FF, d = (dx + col) & 0x3FF;
            const int32_t run = std::min({width - col, GPU_VRAM_WIDTH - s, GPU_VRAM_WIDTH - d});
            std::memcpy(to + d, from + s, (size_t)run * 2);
            col += run;
        }
    }
}

void start_transfer(const uint32_t* w, bool renderer) {
    const uint32_t op = w[0] >> 24;
    const int32_t x = (int32_t)(w[1] & 0x3FF), y = (int32_t)((w[1] >> 16) & 0x1FF);
    const int32_t width = size_w(w[2]), height = size_h(w[2]);
    gpu.xfer_x = x;
    gpu.xfer_y = y;
    gpu.xfer_w = width;
    gpu.xfer_h = height;
    gpu.xfer_n = width * height;
    gpu.xfer_i = 0;
    const bool load = op < 0xC0;
    if (load) {
        gpu.xfer_dir = GPU_XFER_TO_VRAM;
        if (renderer) gpu_skr.skr_vram_write(x, y, width, height);
    } else {
        gpu.xfer_dir = GPU_XFER_FROM_VRAM;
        if (renderer && !gpu_swraster && gpu_skr.skr_area_drawn(x, y, width, height))
            start_hold("lee", x, y, width, height);
        else if (!renderer && gpu_skip_unread && cells_drawn(x, y, width, height))
            start_hold("lee", x, y, width, height);
    }
    if (xfer_trace < 0) xfer_trace = platform_env_on("SK_XFER") ? 1 : 0;
    if (xfer_trace && xfer_traced < GPU_XFER_TRACES) {
        xfer_traced++;
        psx_trace("xfer %s %d,%d %dx%d prev %08x/%d\n", load ? "load" : "read", x, y, width, height,
                  gpu.prev_cmd, (int)gpu.prev_n);
    }
}

// Two pixels of a CPU-to-VRAM transfer.
void upload_word(uint32_t word) {
    for (int32_t half = 0; half < 2; half++) {
        int32_t i = gpu.xfer_i + half;
        if (i >= gpu.xfer_n) break;
        uint16_t pixel = (uint16_t)(word >> (16 * half));
        if (gpu.g.set_mask) pixel |= 0x8000;
        gpu_vram_at(gpu.xfer_x + i % gpu.xfer_w, gpu.xfer_y + i / gpu.xfer_w) = pixel;
    }
    gpu.xfer_i += 2;
    if (gpu.xfer_i >= gpu.xfer_n) {
        gpu.xfer_dir = GPU_XFER_NONE;
        if (gpu_skr.skr_active && *gpu_skr.skr_active)
            gpu_skr.skr_loading_upload(gpu.xfer_x, gpu.xfer_y, gpu.xfer_w, gpu.xfer_h);
    }
}


// ---------------------------------------------------------------------------
// The rasteriser drawing alone, a whole polygon or rectangle taken where it lies in a packet.
// With no renderer, no cells kept, no tags and no trace, draw_polygon and draw_rect leave the
// texture page and the rasteriser's pixels and nothing else: here each word is read at its
// constant place for the kind, and a vertex gets only what the rasteriser reads of it
// (position, colour, texel), not the precise fields nobody reads.
template <bool Textured, bool Quad, bool Shaded> uint32_t raster_polygon_in_place(const uint8_t* p, uint32_t cmd) {
    constexpr int32_t step = 1 + (Textured ? 1 : 0) + (Shaded ? 1 : 0); // words from one vertex to the next
    constexpr int n = Quad ? 4 : 3;
    gpu_draw_vertex v[n];
    for (int i = 0; i < n; i++) {
        colour(v[i], Shaded && i > 0 ? gpu_packet_word(p, i * step) : cmd);
        position(v[i], gpu_packet_word(p, 1 + i * step));
        if (Textured) {
            const uint32_t t = gpu_packet_word(p, 2 + i * step);
            v[i].u = (int32_t)(t & 0xFF);
            v[i].v = (int32_t)((t >> 8) & 0xFF);
        } else {
            v[i].u = v[i].v = 0;
        }
    }
    if (Textured) gpu_apply_tpage(gpu_packet_word(p, 2 + step) >> 16);
    set_prim(Textured, cmd >> 24 & 1, cmd >> 25 & 1);
    if (Textured) set_clut(gpu_packet_word(p, 2));
    uint32_t npx = raster_tri(gpu_vram, prim, v[0], v[1], v[2], Shaded);
    if (Quad) npx += raster_tri(gpu_vram, prim, v[1], v[2], v[3], Shaded);
    return npx;
}

uint32_t raster_rect_in_place(const uint8_t* p, uint32_t cmd) {
    const bool textured = cmd >> 26 & 1;
    gpu_draw_vertex at;
    colour(at, cmd);
    position(at, gpu_packet_word(p, 1));
    const uint32_t tex_word = textured ? gpu_packet_word(p, 2) : 0;
    at.u = (int32_t)(tex_word & 0xFF);
    at.v = (int32_t)((tex_word >> 8) & 0xFF);
    int32_t width, height;
    // the size word, when there is one, follows the position and the texture word
    gpu_rect_size(cmd, (cmd >> 27 & 3) == 0 ? gpu_packet_word(p, textured ? 3 : 2) : 0, width, height);
    set_prim(textured, cmd >> 24 & 1, cmd >> 25 & 1);
    if (textured) set_clut(tex_word);
    if (width == 0 || height == 0) return 0;
    return raster_rect(gpu_vram, prim, at, width, height);
}
} // namespace

uint32_t gpu_raster_in_place(const uint8_t* p, uint32_t cmd, uint32_t kind) {
    switch (kind) {
    case GPU_UNREAD_POLYGON + 0: return raster_polygon_in_place<false, false, false>(p, cmd);
    case GPU_UNREAD_POLYGON + 1: return raster_polygon_in_place<true, false, false>(p, cmd);
    case GPU_UNREAD_POLYGON + 2: return raster_polygon_in_place<false, true, false>(p, cmd);
    case GPU_UNREAD_POLYGON + 3: return raster_polygon_in_place<true, true, false>(p, cmd);
    case GPU_UNREAD_POLYGON + 4: return raster_polygon_in_place<false, false, true>(p, cmd);
    case GPU_UNREAD_POLYGON + 5: return raster_polygon_in_place<true, false, true>(p, cmd);
    case GPU_UNREAD_POLYGON + 6: return raster_polygon_in_place<false, true, true>(p, cmd);
    case GPU_UNREAD_POLYGON + 7: return raster_polygon_in_place<true, true, true>(p, cmd);
    default: return raster_rect_in_place(p, cmd);
    }
}

void gpu_exec_cmd(int32_t n) {
    const uint32_t cmd = gpu.fifo[0];
    const uint32_t op = cmd >> 24;
    gpu_command_begins(cmd, n);
    if (gpu_trace_on) {
        char line[4 + 12 * 9 + 2];
        int at = std::snprintf(line, sizeof line, "gp0");
        for (int32_t i = 0; i < n && i < 12; i++)
            at += std::snprintf(line + at, sizeof line - (size_t)at, " %08x", gpu.fifo[i]);
        std::snprintf(line + at, sizeof line - (size_t)at, "\n");
        psx_trace("%s", line);
    }
    const bool renderer = gpu_skr.skr_active && *gpu_skr.skr_active;
    estimating = !gpu_swraster && (renderer || gpu_skip_unread);
    if (op == 0x02)
        draw_fill(gpu.fifo, renderer);
    else if (op >= 0x20 && op <= 0x3F)
        draw_polygon(gpu.fifo, gpu.fifo_vertex, renderer);
    else if (op >= 0x40 && op <= 0x5F)
        draw_lines(gpu.fifo, n, renderer);
    else if (op >= 0x60 && op <= 0x7F)
        draw_rect(gpu.fifo, gpu.fifo_vertex, renderer);
    else if (op >= 0x80 && op <= 0x9F)
        vram_copy(gpu.fifo, renderer);
    else if (op >= 0xA0 && op <= 0xDF)
        start_transfer(gpu.fifo, renderer);
    else
        gpu_setting(cmd);
    if (op >= 0x02 && op <= 0xDF) gpu_command_busy();
}

void gpu_intake(uint32_t word, const gte_vertex& v) {
    if (gpu.xfer_dir == GPU_XFER_TO_VRAM) {
        upload_word(word);
        return;
    }
    if (gpu.nfifo == 0) {
        int32_t need = gpu_command_length(word >> 24);
        if (need == 0) return; // not a command: nothing stored or counted
        gpu.need = need;
    }
    if (gpu.nfifo < GPU_FIFO_WORDS) {
        gpu.fifo[gpu.nfifo] = word;
        gpu.fifo_vertex[gpu.nfifo] = v;
        gpu.nfifo++;
    }
    if (gpu.need > 0) {
        if (gpu.nfifo >= gpu.need) {
            gpu_exec_cmd(gpu.need);
            gpu_empty_fifo();
        }
        return;
    }
    // Polyline: the end word comes from the third word on; in a shaded polyline the vertex
    // positions (odd words) never end it.
    int32_t at = gpu.nfifo - 1;
    bool shaded = gpu.fifo[0] >> 28 & 1;
    if (at >= 2 && (word & 0xF000F000u) == 0x50005000u && !(shaded && (at & 1))) {
        gpu_exec_cmd(at);
        gpu_empty_fifo();
    } else if (gpu.nfifo >= GPU_FIFO_WORDS) {
        gpu_empty_fifo(); // no end word within the FIFO: dropped
    }
}

// ---------------------------------------------------------------------------
void gpu_gp0(uint32_t word) { gpu_intake(word, gte_vertex{}); }

void gpu_gp0_source(uint32_t word, uint32_t address) {
    gte_vertex v;
    gte_vertex_memory_lookup(address, word, &v);
    gpu_intake(word, v);
}

void gpu_forget_environment(void) { copytrace = xfer_trace = -1; }

void gpu_forget(void) {
    gpu = gpu_processor{};
    prim = raster_state{};
    gpu_reset();
    gpu_swraster = 1;
    gpu_skip_unread = 0;
    gpu_trace_on = 0;
    std::memset(gpu_stat_cmds, 0, sizeof gpu_stat_cmds);
    copytrace = -1;
    xfer_traced = 0;
}


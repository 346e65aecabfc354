// The GPU command processor: word intake, command lengths, the drawing commands and their
// hand-off to the renderer and the software rasteriser, VRAM fills, copies and transfers.
// Then the ports: GP1, GPUREAD, GPUSTAT and the display description.
#include "runtime/gfx/gpu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "runtime/core/cpu.h"
#include "runtime/core/io.h"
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

inline int32_t sext11(uint32_t v) { return (int32_t)(v << 21) >> 21; }

inline uint16_t& vram_at(int32_t x, int32_t y) {
    return gpu_vram[(uint32_t)(y & 0x1FF) * GPU_VRAM_WIDTH + (uint32_t)(x & 0x3FF)];
}

// Words of a command by its command byte: 0 ignored, -1 an open-ended polyline.
constexpr int32_t command_length_rule(uint32_t op) {
    if (op == 0x02) return 3;
    if (op >= 0x20 && op <= 0x3F) {
        int32_t n = (op & 0x08) ? 4 : 3;
        return ((op & 0x04) ? 2 : 1) * n + ((op & 0x10) ? n - 1 : 0) + 1;
    }
    if (op >= 0x40 && op <= 0x5F) {
        if (op & 0x08) return -1;
        return (op & 0x10) ? 4 : 3;
    }
    if (op >= 0x60 && op <= 0x7F) return 2 + ((op & 0x04) ? 1 : 0) + (((op >> 3) & 3) == 0 ? 1 : 0);
    if (op >= 0x80 && op <= 0x9F) return 4;
    if (op >= 0xA0 && op <= 0xDF) return 3;
    if (op >= 0xE1 && op <= 0xE6) return 1;
    return 0;
}

// How a packet's command is taken while nobody reads the drawing: one of the eight kinds of
// polygon (the command byte's textured, quad and shaded bits), a line of two points, a
// rectangle or a setting, each in place; a word that is no command, skipped; or the FIFO's
// way (fills, copies, transfers and polylines).
enum unread_class : uint8_t {
    UNREAD_POLYGON = 0, // .. 7
    UNREAD_LINE = 8,
    UNREAD_RECT,
    UNREAD_SETTING,
    UNREAD_SKIP,
    UNREAD_FIFO,
};

struct command_class {
    int8_t words;  // command_length_rule's
    uint8_t unread; // unread_class
};

constexpr command_class command_class_rule(uint32_t op) {
    const int32_t n = command_length_rule(op);
    uint8_t u = UNREAD_FIFO;
    if (n == 0) u = UNREAD_SKIP;
    else if (op >= 0x20 && op <= 0x3F) u = (uint8_t)(UNREAD_POLYGON + ((op >> 2) & 7));
    else if (op >= 0x40 && op <= 0x5F && n > 0) u = UNREAD_LINE;
    else if (op >= 0x60 && op <= 0x7F) u = UNREAD_RECT;
    else if (op >= 0xE1 && op <= 0xE6) u = UNREAD_SETTING;
    return command_class{(int8_t)n, u};
}

struct command_class_table {
    command_class c[256];
    constexpr command_class_table() : c{} {
        for (uint32_t op = 0; op < 256; op++) c[op] = command_class_rule(op);
    }
};
constexpr command_class_table command_classes;

inline int32_t command_length(uint32_t op) { return command_classes.c[op].words; }

// The texture page bits of E1h and of a textured polygon's second texture word.
// Its 12 bits alone set those fields (and the reset's zeros are those of 0), so the bits last
// applied, when they come again, leave them as they are.
[[gnu::always_inline]] inline void apply_tpage(uint32_t bits) {
    bits &= 0xFFFu;
    if (bits == gpu.tpage_bits) return;
    gpu.tpage_bits = bits;
    gpu_env& g = gpu.g;
    g.tpage_x = (int32_t)(bits & 0xF) * 64;
    g.tpage_y = (int32_t)((bits >> 4) & 1) * 256;
    g.semi_mode = (int32_t)((bits >> 5) & 3);
    g.tex_depth = (int32_t)((bits >> 7) & 3);
    g.dither = (int32_t)((bits >> 9) & 1);
    g.draw_to_display = (int32_t)((bits >> 10) & 1);
    g.tex_disable = (int32_t)((bits >> 11) & 1);
}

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
    v.x = gpu.g.offset_x + sext11(word);
    v.y = gpu.g.offset_y + sext11(word >> 16);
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
// renderer draws it, or nobody reads what it draws (set by exec_cmd).
bool estimating;

// The draw area, read once a primitive. (It lies inside VRAM: its words are 10 and 9 bits.)
struct draw_area {
    int32_t left, top, right, bottom;
};
[[gnu::always_inline]] inline draw_area area_now() {
    const gpu_env& g = gpu.g;
    return draw_area{g.area_left, g.area_top, g.area_right, g.area_bottom};
}

// Without a renderer, while drawing is skipped: the cells a primitive covers, from its box
// (inclusive, clipped to the draw area) widened by a pixel for the precise positions.
// The cells of a box already clipped to VRAM (inclusive, not empty).
[[gnu::always_inline]] inline void mark_clipped(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const uint64_t bits = (~0ull >> (63 - ((uint32_t)x1 >> 4))) & (~0ull << ((uint32_t)x0 >> 4));
    for (int32_t r = y0 >> 4; r <= y1 >> 4; r++) gpu.drawn_cells[r] |= bits;
}

[[gnu::always_inline]] inline void mark_box(const draw_area& d, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    x0 = std::max(std::max(x0 - 1, d.left), 0);
    y0 = std::max(std::max(y0 - 1, d.top), 0);
    x1 = std::min(std::min(x1 + 1, d.right), GPU_VRAM_WIDTH - 1);
    y1 = std::min(std::min(y1 + 1, d.bottom), GPU_VRAM_HEIGHT - 1);
    if (x1 < x0 || y1 < y0) return;
    mark_clipped(x0, y0, x1, y1);
}

inline void mark_drawn(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (gpu_skip_unread) mark_box(area_now(), x0, y0, x1, y1);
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

// The busy time of a triangle that is not rasterised: the smaller of its area (twice_area,
// the cross product's size, halved and truncated) and its box (inclusive) clipped to the draw
// area; nothing when that box is empty.
[[gnu::always_inline]] inline uint32_t estimated_pixels(const draw_area& d, int64_t twice_area, int32_t x0, int32_t y0, int32_t x1,
                                                        int32_t y1) {
    x0 = std::max(x0, d.left);
    x1 = std::min(x1, d.right);
    y0 = std::max(y0, d.top);
    y1 = std::min(y1, d.bottom);
    if (x1 < x0 || y1 < y0) return 0;
    const int64_t box = (int64_t)(x1 - x0 + 1) * (y1 - y0 + 1);
    const int64_t half = twice_area / 2;
    return (uint32_t)(half < box ? half : box);
}

// ---------------------------------------------------------------------------
// Triangles: first the renderer, then the integer path and the rasteriser.
void tri(gpu_draw_vertex a, gpu_draw_vertex b, gpu_draw_vertex c, bool shaded, bool renderer) {
    bool sent = false;
    if (!renderer)
        mark_drawn(std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::max({a.x, b.x, c.x}),
                   std::max({a.y, b.y, c.y}));
    if ((renderer || estimating) && a.valid && b.valid && c.valid && a.z >= 1.0f && b.z >= 1.0f &&
        c.z >= 1.0f) {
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
    if (area < 0) {
        std::swap(b, c);
        area = -area;
    }
    if (std::abs(a.x - b.x) > 1023 || std::abs(b.x - c.x) > 1023 || std::abs(c.x - a.x) > 1023 ||
        std::abs(a.y - b.y) > 511 || std::abs(b.y - c.y) > 511 || std::abs(c.y - a.y) > 511)
        return;
    if (renderer && !sent) gpu_skr.skr_tri(a, b, c, draw_state());
    if (!estimating) {
        gpu.npx += raster_tri(gpu_vram, prim, a, b, c, shaded);
        return;
    }
    gpu.npx += estimated_pixels(area_now(), area, std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::max({a.x, b.x, c.x}),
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
            if (i == 1) apply_tpage(t >> 16);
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

// A rectangle's size by its command's bits 27-28: the size word's, or 1, 8 or 16 square.
void rect_size(uint32_t cmd, uint32_t size_word, int32_t& width, int32_t& height) {
    switch ((cmd >> 27) & 3) {
    case 0:
        width = (int32_t)(size_word & 0x3FF);
        height = (int32_t)((size_word >> 16) & 0x1FF);
        break;
    case 1: width = height = 1; break;
    case 2: width = height = 8; break;
    default: width = height = 16; break;
    }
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
    rect_size(cmd, w[k], width, height);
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
    if (dx > 1023 || dy > 511) return;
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
            std::memcpy(&vram_at(dx, dy + row), &vram_at(sx, sy + row), (size_t)width * 2);
        return;
    }
    for (int32_t row = 0; row < height; row++) {
        if (sy == dy) {
            for (int32_t col = 0; col < width; col++)
                vram_at(dx + col, dy + row) = vram_at(sx + col, sy + row);
            continue;
        }
        uint16_t* to = &vram_at(0, dy + row);
        const uint16_t* from = &vram_at(0, sy + row);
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

void settings(uint32_t word) {
    gpu_env& g = gpu.g;
    switch (word >> 24) {
    case 0xE1: apply_tpage(word); break;
    case 0xE2:
        g.win_mask_x = (int32_t)(word & 31);
        g.win_mask_y = (int32_t)((word >> 5) & 31);
        g.win_off_x = (int32_t)((word >> 10) & 31);
        g.win_off_y = (int32_t)((word >> 15) & 31);
        break;
    case 0xE3:
        g.area_left = (int32_t)(word & 0x3FF);
        g.area_top = (int32_t)((word >> 10) & 0x1FF);
        break;
    case 0xE4:
        g.area_right = (int32_t)(word & 0x3FF);
        g.area_bottom = (int32_t)((word >> 10) & 0x1FF);
        break;
    case 0xE5:
        g.offset_x = sext11(word);
        g.offset_y = sext11(word >> 11);
        break;
    case 0xE6:
        g.set_mask = (int32_t)(word & 1);
        g.check_mask = (int32_t)((word >> 1) & 1);
        break;
    default: break;
    }
}

// What every command leaves: its class counted, the last two commands and their lengths,
// the pixel count from 0.
void command_begins(uint32_t cmd, int32_t n) {
    gpu_stat_cmds[cmd >> 29]++;
    gpu.prev_cmd = gpu.cur_cmd;
    gpu.prev_n = gpu.cur_n;
    gpu.cur_cmd = cmd;
    gpu.cur_n = (uint32_t)n;
    gpu.npx = 0;
}

// After a drawing or VRAM command: busy for its pixels.
void command_busy() {
    uint64_t until = psx_cycles + gpu.npx / GPU_PIXELS_PER_CYCLE + GPU_CMD_CYCLES;
    if (until > gpu.busy_until) gpu.busy_until = until;
}

void exec_cmd(int32_t n) {
    const uint32_t cmd = gpu.fifo[0];
    const uint32_t op = cmd >> 24;
    command_begins(cmd, n);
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
        settings(cmd);
    if (op >= 0x02 && op <= 0xDF) command_busy();
}

// ---------------------------------------------------------------------------
// Drawing nobody reads, straight from a packet in RAM. With no renderer, no software drawing,
// skipping on, no precise-vertex tags and no trace, a polygon, a line, a rectangle or a
// setting leaves only what later commands and read-backs see: the command's count and
// history, the settings and a textured polygon's texture page, the cells it covers and its
// busy time. Those are taken from the packet's words where they lie, without the FIFO and
// without decoding the vertices for drawing, with the same results as exec_cmd's.

inline uint32_t word_at(const uint8_t* p, int32_t i) {
    uint32_t w;
    std::memcpy(&w, p + 4 * i, 4);
    return w;
}

inline bool unread_only() {
    return gpu_skip_unread && !gpu_swraster && !gte_depth_active && !gpu_trace_on &&
           !(gpu_skr.skr_active && *gpu_skr.skr_active);
}

// The draw area and the drawing offset, read once for a run of commands taken in place and
// again after each setting.
struct unread_frame {
    draw_area d;
    int32_t ox, oy;
};
[[gnu::always_inline]] inline unread_frame frame_now() {
    return unread_frame{area_now(), gpu.g.offset_x, gpu.g.offset_y};
}

// The smaller and larger x and y of two vertices: a quad's two triangles share two vertices.
struct pair_box {
    int32_t x0, x1, y0, y1;
};
[[gnu::always_inline]] inline pair_box box_of(int32_t bx, int32_t by, int32_t cx, int32_t cy) {
    return pair_box{std::min(bx, cx), std::max(bx, cx), std::min(by, cy), std::max(by, cy)};
}

// tri's path for a triangle that is neither drawn nor precise (bc_box is b's and c's box): its
// cells, then, unless it has no area or is too large to draw, its estimate. Positions are an
// 11-bit offset plus an 11-bit value, so every difference, product and box here fits 32 bits.
// The draw area lies inside VRAM (its words are 10 and 9 bits), so mark_box's clamps to VRAM
// change nothing here; the estimate's box lies inside the cells' box, so it is empty when that
// one is. The area's size is the same whichever vertex comes first.
[[gnu::always_inline]] inline uint32_t unread_tri(const draw_area& d, int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t cx, int32_t cy,
                                                  const pair_box& bc_box) {
    const int32_t x0 = std::min(ax, bc_box.x0), x1 = std::max(ax, bc_box.x1);
    const int32_t y0 = std::min(ay, bc_box.y0), y1 = std::max(ay, bc_box.y1);
    const int32_t mx0 = std::max(x0 - 1, d.left), mx1 = std::min(x1 + 1, d.right);
    const int32_t my0 = std::max(y0 - 1, d.top), my1 = std::min(y1 + 1, d.bottom);
    if (mx1 < mx0 || my1 < my0) return 0;
    mark_clipped(mx0, my0, mx1, my1);
    const int32_t area = (cy - ay) * (bx - ax) - (by - ay) * (cx - ax);
    if (area == 0 || x1 - x0 > 1023 || y1 - y0 > 511) return 0;
    return estimated_pixels(d, (uint32_t)(area < 0 ? -area : area), x0, y0, x1, y1);
}

// Words of a polygon: the command (the first colour), then per vertex a colour (shaded, from
// the second on), its position and a texture word (textured; the second one's high half is
// the texture page). One function per kind, so every word's place is a constant.
template <bool Textured, bool Quad, bool Shaded>
[[gnu::always_inline]] inline uint32_t unread_polygon(const uint8_t* p, const unread_frame& f) {
    constexpr int32_t step = (Textured ? 2 : 1) + (Shaded ? 1 : 0); // words from one position to the next
    constexpr int n = Quad ? 4 : 3;
    int32_t x[n], y[n];
#pragma GCC unroll 4
    for (int i = 0; i < n; i++) {
        const uint32_t at = word_at(p, 1 + i * step);
        x[i] = f.ox + sext11(at);
        y[i] = f.oy + sext11(at >> 16);
    }
    if (Textured) apply_tpage(word_at(p, 2 + step) >> 16);
    const pair_box shared = box_of(x[1], y[1], x[2], y[2]);
    uint32_t npx = unread_tri(f.d, x[0], y[0], x[1], y[1], x[2], y[2], shared);
    if (Quad) npx += unread_tri(f.d, x[n - 1], y[n - 1], x[1], y[1], x[2], y[2], shared);
    return npx;
}

// A line of two points (a polyline never comes whole): its cells and pixels unless it is too
// long to draw.
uint32_t unread_line(const uint8_t* p, uint32_t cmd, const unread_frame& f) {
    const bool shaded = cmd >> 28 & 1;
    const uint32_t from = word_at(p, 1), to = word_at(p, shaded ? 3 : 2);
    const int32_t ax = f.ox + sext11(from), ay = f.oy + sext11(from >> 16), bx = f.ox + sext11(to), by = f.oy + sext11(to >> 16);
    const int32_t dx = std::abs(bx - ax), dy = std::abs(by - ay);
    if (dx > 1023 || dy > 511) return 0;
    mark_box(f.d, std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by));
    return (uint32_t)((dx > dy ? dx : dy) + 1);
}

uint32_t unread_rect(const uint8_t* p, uint32_t cmd, const unread_frame& f) {
    const uint32_t at = word_at(p, 1);
    const int32_t x = f.ox + sext11(at), y = f.oy + sext11(at >> 16);
    int32_t width, height;
    // The size word, when there is one, follows the position and the texture word.
    rect_size(cmd, (cmd >> 27 & 3) == 0 ? word_at(p, (cmd >> 26 & 1) ? 3 : 2) : 0, width, height);
    if (width == 0 || height == 0) return 0;
    mark_box(f.d, x, y, x + width - 1, y + height - 1);
    return (uint32_t)(width * height);
}

// The whole commands of a packet from word i on, as nobody reads them, taken where they lie,
// up to the first that goes the FIFO's way or does not end inside the packet (the FIFO is
// empty and no transfer open, and nothing here changes that). A word that is no command is
// passed over as the FIFO passes over it. Returns the word it stopped at.
[[gnu::always_inline]] inline uint32_t unread_run(const uint8_t* ram, uint32_t i, uint32_t count) {
    unread_frame f = frame_now();
    while (i < count) {
        const uint8_t* p = ram + 4 * i;
        const uint32_t cmd = word_at(p, 0);
        const command_class c = command_classes.c[cmd >> 24];
        if (c.unread == UNREAD_FIFO || (uint32_t)c.words > count - i) break;
        if (c.unread == UNREAD_SKIP) {
            i++;
            continue;
        }
        command_begins(cmd, c.words);
        uint32_t npx;
        switch (c.unread) {
        case UNREAD_POLYGON + 0: npx = unread_polygon<false, false, false>(p, f); break;
        case UNREAD_POLYGON + 1: npx = unread_polygon<true, false, false>(p, f); break;
        case UNREAD_POLYGON + 2: npx = unread_polygon<false, true, false>(p, f); break;
        case UNREAD_POLYGON + 3: npx = unread_polygon<true, true, false>(p, f); break;
        case UNREAD_POLYGON + 4: npx = unread_polygon<false, false, true>(p, f); break;
        case UNREAD_POLYGON + 5: npx = unread_polygon<true, false, true>(p, f); break;
        case UNREAD_POLYGON + 6: npx = unread_polygon<false, true, true>(p, f); break;
        case UNREAD_POLYGON + 7: npx = unread_polygon<true, true, true>(p, f); break;
        case UNREAD_LINE: npx = unread_line(p, cmd, f); break;
        case UNREAD_RECT: npx = unread_rect(p, cmd, f); break;
        default: // a setting: no busy time, and the area or offset may change
            settings(cmd);
            f = frame_now();
            i += (uint32_t)c.words;
            continue;
        }
        gpu.npx = npx;
        command_busy();
        i += (uint32_t)c.words;
    }
    return i;
}

void empty_fifo() {
    gpu.nfifo = 0;
    gpu.need = 0;
}

void end_transfer() {
    gpu.xfer_dir = GPU_XFER_NONE;
    gpu.xfer_i = gpu.xfer_n = 0;
}

// Two pixels of a CPU-to-VRAM transfer.
void upload_word(uint32_t word) {
    for (int32_t half = 0; half < 2; half++) {
        int32_t i = gpu.xfer_i + half;
        if (i >= gpu.xfer_n) break;
        uint16_t pixel = (uint16_t)(word >> (16 * half));
        if (gpu.g.set_mask) pixel |= 0x8000;
        vram_at(gpu.xfer_x + i % gpu.xfer_w, gpu.xfer_y + i / gpu.xfer_w) = pixel;
    }
    gpu.xfer_i += 2;
    if (gpu.xfer_i >= gpu.xfer_n) {
        gpu.xfer_dir = GPU_XFER_NONE;
        if (gpu_skr.skr_active && *gpu_skr.skr_active)
            gpu_skr.skr_loading_upload(gpu.xfer_x, gpu.xfer_y, gpu.xfer_w, gpu.xfer_h);
    }
}

void intake(uint32_t word, const gte_vertex& v) {
    if (gpu.xfer_dir == GPU_XFER_TO_VRAM) {
        upload_word(word);
        return;
    }
    if (gpu.nfifo == 0) {
        int32_t need = command_length(word >> 24);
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
            exec_cmd(gpu.need);
            empty_fifo();
        }
        return;
    }
    // Polyline: the end word comes from the third word on; in a shaded polyline the vertex
    // positions (odd words) never end it.
    int32_t at = gpu.nfifo - 1;
    bool shaded = gpu.fifo[0] >> 28 & 1;
    if (at >= 2 && (word & 0xF000F000u) == 0x50005000u && !(shaded && (at & 1))) {
        exec_cmd(at);
        empty_fifo();
    } else if (gpu.nfifo >= GPU_FIFO_WORDS) {
        empty_fifo(); // no end word within the FIFO: dropped
    }
}
} // namespace

// ---------------------------------------------------------------------------
void gpu_gp0(uint32_t word) { intake(word, gte_vertex{}); }

void gpu_gp0_source(uint32_t word, uint32_t address) {
    gte_vertex v;
    gte_vertex_memory_lookup(address, word, &v);
    intake(word, v);
}

void gpu_gp0_packet(uint32_t first, uint32_t count) {
    const uint8_t* ram = psx_ram + first;
    uint32_t i = 0;
    while (i < count) {
        if (gpu.xfer_dir == GPU_XFER_NONE && gpu.nfifo == 0) {
            // Only a command that goes the FIFO's way can end the drawing nobody reads (a
            // read-back that starts the software hold): asked again after each.
            if (unread_only()) {
                i = unread_run(ram, i, count);
                if (i >= count) return;
            }
            uint32_t word;
            std::memcpy(&word, ram + 4 * i, 4);
            const int32_t need = command_length(word >> 24);
            if (need > 0 && (uint32_t)need <= count - i) {
                // A whole command in the packet: straight into the FIFO, then run.
                std::memcpy(gpu.fifo, ram + 4 * i, 4 * (size_t)need);
                // Without tags no word carries a precise vertex: the lookups would answer the
                // all-zero one for each.
                if (gte_depth_active) {
                    for (int32_t j = 0; j < need; j++)
                        gte_vertex_memory_lookup(first + 4 * (i + (uint32_t)j), gpu.fifo[j], &gpu.fifo_vertex[j]);
                } else {
                    std::memset(gpu.fifo_vertex, 0, sizeof(gte_vertex) * (size_t)need);
                }
                gpu.need = need;
                gpu.nfifo = need;
                exec_cmd(need);
                empty_fifo();
                i += (uint32_t)need;
                continue;
            }
        }
        uint32_t word;
        std::memcpy(&word, ram + 4 * i, 4);
        gte_vertex v;
        gte_vertex_memory_lookup(first + 4 * i, word, &v);
        intake(word, v);
        i++;
    }
}

int gpu_pending(int* first, int* held, int* needed) {
    if (first) *first = gpu.nfifo > 0 ? (int)gpu.fifo[0] : 0;
    if (held) *held = gpu.nfifo;
    if (needed) *needed = gpu.need;
    if (gpu.xfer_dir == GPU_XFER_TO_VRAM) return -1;
    return gpu.nfifo;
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

// ---------------------------------------------------------------------------
// Ports
void gpu_reset(void) {
    gpu.g = gpu_env{};
    gpu.tpage_bits = 0;
    gpu.g.area_right = GPU_VRAM_WIDTH - 1;
    gpu.g.area_bottom = GPU_VRAM_HEIGHT - 1;
    gpu.g.hrange_x1 = 0x200;
    gpu.g.hrange_x2 = 0xC00;
    gpu.g.vrange_y1 = 0x10;
    gpu.g.vrange_y2 = 0x100;
    gpu.g.disp_disabled = 1;
    empty_fifo();
    std::memset(gpu.fifo, 0, sizeof gpu.fifo);
    std::memset(gpu.fifo_vertex, 0, sizeof gpu.fifo_vertex);
    end_transfer();
    gpu.xfer_x = gpu.xfer_y = gpu.xfer_w = gpu.xfer_h = 0;
    gpu.read_latch = 0;
    gpu.npx = 0;
    gpu.busy_until = 0;
}

void gpu_gp1(uint32_t word) {
    if (word > 0x10FFFFFFu) return;
    gpu_env& g = gpu.g;
    switch (word >> 24) {
    case 0x00:
        if (gpu_skr.skr_active && *gpu_skr.skr_active) gpu_skr.skr_publication_reset();
        gpu_reset();
        break;
    case 0x01:
        empty_fifo();
        end_transfer();
        break;
    case 0x03: g.disp_disabled = (int32_t)(word & 1); break;
    case 0x04: g.dma_dir = (int32_t)(word & 3); break;
    case 0x05:
        g.disp_x = (int32_t)(word & 0x3FE);
        g.disp_y = (int32_t)((word >> 10) & 0x1FF);
        break;
    case 0x06:
        g.hrange_x1 = (int32_t)(word & 0xFFF);
        g.hrange_x2 = (int32_t)((word >> 12) & 0xFFF);
        break;
    case 0x07:
        g.vrange_y1 = (int32_t)(word & 0x3FF);
        g.vrange_y2 = (int32_t)((word >> 10) & 0x3FF);
        break;
    case 0x08: g.disp_mode = (int32_t)(word & 0xFF); break;
    case 0x10:
        switch (word & 7) {
        case 2:
            gpu.read_latch = (uint32_t)(g.win_mask_x | g.win_mask_y << 5 | g.win_off_x << 10 |
                                        g.win_off_y << 15);
            break;
        case 3: gpu.read_latch = (uint32_t)(g.area_left | g.area_top << 10); break;
        case 4: gpu.read_latch = (uint32_t)(g.area_right | g.area_bottom << 10); break;
        case 5:
            gpu.read_latch =
                ((uint32_t)g.offset_x & 0x7FF) | (((uint32_t)g.offset_y << 11) & 0x3FF800);
            break;
        case 7: gpu.read_latch = GPU_VERSION; break;
        default: break;
        }
        break;
    default: break;
    }
}

uint32_t gpu_read(void) {
    if (gpu.xfer_dir != GPU_XFER_FROM_VRAM) return gpu.read_latch;
    uint32_t word = 0;
    for (int32_t half = 0; half < 2; half++) {
        int32_t i = gpu.xfer_i + half;
        if (i >= gpu.xfer_n) break; // the half beyond the rectangle reads 0
        word |= (uint32_t)vram_at(gpu.xfer_x + i % gpu.xfer_w, gpu.xfer_y + i / gpu.xfer_w)
                << (16 * half);
    }
    gpu.xfer_i += 2;
    if (gpu.xfer_i >= gpu.xfer_n) gpu.xfer_dir = GPU_XFER_NONE;
    return word;
}

uint64_t gpu_ready_at(uint32_t* busy_read_cycles) {
    *busy_read_cycles = (uint32_t)GPU_STATUS_POLL_CYCLES;
    return gpu.busy_until;
}

uint32_t gpu_status(void) {
    const gpu_env& g = gpu.g;
    const bool ready = psx_cycles >= gpu.busy_until;
    uint32_t s = (uint32_t)(g.tpage_x / 64) & 0xF;
    s |= (uint32_t)(g.tpage_y / 256 & 1) << 4;
    s |= (uint32_t)(g.semi_mode & 3) << 5;
    s |= (uint32_t)(g.tex_depth & 3) << 7;
    s |= (uint32_t)(g.dither & 1) << 9;
    s |= (uint32_t)(g.draw_to_display & 1) << 10;
    s |= (uint32_t)(g.set_mask & 1) << 11;
    s |= (uint32_t)(g.check_mask & 1) << 12;
    s |= (uint32_t)(g.tex_disable & 1) << 15;
    s |= (uint32_t)(g.disp_mode >> 6 & 1) << 16;
    s |= (uint32_t)(g.disp_mode & 0x3F) << 17;
    s |= (uint32_t)(g.disp_disabled & 1) << 23;
    s |= 1u << 25 | 1u << 27 | 1u << 28;
    s |= (ready ? 1u : 0u) << 26;
    s |= (uint32_t)(g.dma_dir & 3) << 29;
    s |= (uint32_t)(g.field & 1) << 31;
    // a guest polling loop reaches the end of the busy time
    if (!ready) {
        psx_cycles += GPU_STATUS_POLL_CYCLES;
        psx_halves_unrun += 2 * GPU_STATUS_POLL_CYCLES;
    }
    return s;
}

void gpu_vblank(void) { gpu.g.field ^= 1; }

void gpu_get_display(gpu_display* out) {
    const gpu_env& g = gpu.g;
    static const int32_t widths[4] = {256, 320, 512, 640};
    out->x = g.disp_x;
    out->y = g.disp_y;
    out->width = (g.disp_mode & 0x40) ? 368 : widths[g.disp_mode & 3];
    int32_t lines = g.vrange_y2 - g.vrange_y1;
    if (lines < 1 || lines > 288) lines = 240;
    out->height = (g.disp_mode & 0x24) == 0x24 ? lines * 2 : lines;
    out->depth24 = (g.disp_mode >> 4) & 1;
    out->enabled = !g.disp_disabled;
}

void gpu_frame_tick(void) {
    if (gpu.sw_hold > 0 && --gpu.sw_hold == 0) gpu_swraster = 0;
}

// ---------------------------------------------------------------------------
// Native drawing of mods and custom tracks
void gpu_external_triangle(const skr_native_vertex v[3], int32_t texture_slot) {
    if (!(gpu_skr.skr_active && *gpu_skr.skr_active)) return;
    const gpu_env& g = gpu.g;
    gpu_skr.skr_external_triangle(v, texture_slot, g.area_left, g.area_top, g.area_right,
                                  g.area_bottom, g.offset_x, g.offset_y);
}

void gpu_track_triangle(const skr_native_vertex v[3], uint16_t material, uint16_t second_word) {
    if (!(gpu_skr.skr_active && *gpu_skr.skr_active)) return;
    const gpu_env& g = gpu.g;
    gpu_skr.skr_track_triangle(v, material, second_word, g.area_left, g.area_top, g.area_right,
                               g.area_bottom, g.offset_x, g.offset_y);
}

void gpu_modern_triangle(const skr_native_vertex v[3], int32_t texture_slot) {
    if (!(gpu_skr.skr_active && *gpu_skr.skr_active)) return;
    const gpu_env& g = gpu.g;
    gpu_skr.skr_modern_triangle(v, texture_slot, g.area_left, g.area_top, g.area_right,
                                g.area_bottom, g.offset_x, g.offset_y);
}

void gpu_external_mesh(int32_t mesh, const skr_mesh_placement& placement) {
    if (!(gpu_skr.skr_active && *gpu_skr.skr_active)) return;
    const gpu_env& g = gpu.g;
    gpu_skr.skr_external_mesh(mesh, placement, g.area_left, g.area_top, g.area_right, g.area_bottom,
                              g.offset_x, g.offset_y);
}

// ---------------------------------------------------------------------------
// The renderer seam's defaults: no renderer.
namespace {
void absent_tri(const gpu_draw_vertex&, const gpu_draw_vertex&, const gpu_draw_vertex&,
                const gpu_draw_state&) {}
void absent_fill(int32_t, int32_t, int32_t, int32_t, uint32_t) {}
int absent_copy(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
int absent_drawn(int32_t, int32_t, int32_t, int32_t) { return 0; }
void absent_rect(int32_t, int32_t, int32_t, int32_t) {}
void absent_reset(void) {}
void absent_slot_tri(const skr_native_vertex*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                     int32_t) {}
void absent_track_tri(const skr_native_vertex*, uint16_t, uint16_t, int32_t, int32_t, int32_t,
                      int32_t, int32_t, int32_t) {}
void absent_mesh(int32_t, const skr_mesh_placement&, int32_t, int32_t, int32_t, int32_t, int32_t,
                 int32_t) {}

constexpr gpu_skr_hooks skr_absent = {
    nullptr,     absent_tri,   absent_fill,     absent_copy,      absent_drawn,    absent_rect,
    absent_rect, absent_reset, absent_slot_tri, absent_track_tri, absent_slot_tri, absent_mesh,
};
} // namespace

gpu_skr_hooks gpu_skr = skr_absent;

void gpu_skr_set_defaults(void) { gpu_skr = skr_absent; }

void gpu_install(void) {
    io_hooks.gpu_read = gpu_read;
    io_hooks.gpu_status = gpu_status;
    io_hooks.gpu_ready_at = gpu_ready_at;
    io_hooks.gpu_gp0 = gpu_gp0;
    io_hooks.gpu_gp1 = gpu_gp1;
    io_hooks.gpu_gp0_source = gpu_gp0_source;
    io_hooks.gpu_gp0_packet = gpu_gp0_packet;
    io_hooks.gpu_pending = gpu_pending;
    psx_hooks.gpu_vblank = gpu_vblank;
}

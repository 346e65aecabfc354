// The packet intake: a linked-list packet's words from RAM, its whole commands straight into
// the FIFO and, while nobody reads the drawing, its primitives and settings taken where they
// lie.
#include <cstdlib>
#include <cstring>

#include "runtime/gfx/gpu_parts.h"

namespace {
// Drawing nobody reads, straight from a packet in RAM. With no renderer, no software drawing,
// skipping on, no precise-vertex tags and no trace, a polygon, a line, a rectangle or a
// setting leaves only what later commands and read-backs see: the command's count and
// history, the settings and a textured polygon's texture page, the cells it covers and its
// busy time. Those are taken from the packet's words where they lie, without the FIFO and
// without decoding the vertices for drawing, with the same results as gpu_exec_cmd's.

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
    gpu_draw_area d;
    int32_t ox, oy;
};
[[gnu::always_inline]] inline unread_frame frame_now() {
    return unread_frame{gpu_area_now(), gpu.g.offset_x, gpu.g.offset_y};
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
// The draw area lies inside VRAM (its words are 10 and 9 bits), so gpu_mark_box's clamps to VRAM
// change nothing here; the estimate's box lies inside the cells' box, so it is empty when that
// one is. The area's size is the same whichever vertex comes first.
[[gnu::always_inline]] inline uint32_t unread_tri(const gpu_draw_area& d, int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t cx, int32_t cy,
                                                  const pair_box& bc_box) {
    const int32_t x0 = std::min(ax, bc_box.x0), x1 = std::max(ax, bc_box.x1);
    const int32_t y0 = std::min(ay, bc_box.y0), y1 = std::max(ay, bc_box.y1);
    const int32_t mx0 = std::max(x0 - 1, d.left), mx1 = std::min(x1 + 1, d.right);
    const int32_t my0 = std::max(y0 - 1, d.top), my1 = std::min(y1 + 1, d.bottom);
    if (mx1 < mx0 || my1 < my0) return 0;
    gpu_mark_clipped(mx0, my0, mx1, my1);
    const int32_t area = (cy - ay) * (bx - ax) - (by - ay) * (cx - ax);
    if (area == 0 || x1 - x0 > GPU_DRAW_SPAN.x || y1 - y0 > GPU_DRAW_SPAN.y) return 0;
    return gpu_estimated_pixels(d, (uint32_t)(area < 0 ? -area : area), x0, y0, x1, y1);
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
        x[i] = f.ox + gpu_sext11(at);
        y[i] = f.oy + gpu_sext11(at >> 16);
    }
    if (Textured) gpu_apply_tpage(word_at(p, 2 + step) >> 16);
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
    const int32_t ax = f.ox + gpu_sext11(from), ay = f.oy + gpu_sext11(from >> 16), bx = f.ox + gpu_sext11(to), by = f.oy + gpu_sext11(to >> 16);
    const int32_t dx = std::abs(bx - ax), dy = std::abs(by - ay);
    if (dx > GPU_DRAW_SPAN.x || dy > GPU_DRAW_SPAN.y) return 0;
    gpu_mark_box(f.d, std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by));
    return (uint32_t)((dx > dy ? dx : dy) + 1);
}

uint32_t unread_rect(const uint8_t* p, uint32_t cmd, const unread_frame& f) {
    const uint32_t at = word_at(p, 1);
    const int32_t x = f.ox + gpu_sext11(at), y = f.oy + gpu_sext11(at >> 16);
    int32_t width, height;
    // The size word, when there is one, follows the position and the texture word.
    gpu_rect_size(cmd, (cmd >> 27 & 3) == 0 ? word_at(p, (cmd >> 26 & 1) ? 3 : 2) : 0, width, height);
    if (width == 0 || height == 0) return 0;
    gpu_mark_box(f.d, x, y, x + width - 1, y + height - 1);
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
        const gpu_command_class c = gpu_command_classes.c[cmd >> 24];
        if (c.unread == GPU_UNREAD_FIFO || (uint32_t)c.words > count - i) break;
        if (c.unread == GPU_UNREAD_SKIP) {
            i++;
            continue;
        }
        gpu_command_begins(cmd, c.words);
        uint32_t npx;
        switch (c.unread) {
        case GPU_UNREAD_POLYGON + 0: npx = unread_polygon<false, false, false>(p, f); break;
        case GPU_UNREAD_POLYGON + 1: npx = unread_polygon<true, false, false>(p, f); break;
        case GPU_UNREAD_POLYGON + 2: npx = unread_polygon<false, true, false>(p, f); break;
        case GPU_UNREAD_POLYGON + 3: npx = unread_polygon<true, true, false>(p, f); break;
        case GPU_UNREAD_POLYGON + 4: npx = unread_polygon<false, false, true>(p, f); break;
        case GPU_UNREAD_POLYGON + 5: npx = unread_polygon<true, false, true>(p, f); break;
        case GPU_UNREAD_POLYGON + 6: npx = unread_polygon<false, true, true>(p, f); break;
        case GPU_UNREAD_POLYGON + 7: npx = unread_polygon<true, true, true>(p, f); break;
        case GPU_UNREAD_LINE: npx = unread_line(p, cmd, f); break;
        case GPU_UNREAD_RECT: npx = unread_rect(p, cmd, f); break;
        default: // a setting: no busy time, and the area or offset may change
            gpu_setting(cmd);
            f = frame_now();
            i += (uint32_t)c.words;
            continue;
        }
        gpu.npx = npx;
        gpu_command_busy();
        i += (uint32_t)c.words;
    }
    return i;
}
} // namespace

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
            const int32_t need = gpu_command_length(word >> 24);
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
                gpu_exec_cmd(need);
                gpu_empty_fifo();
                i += (uint32_t)need;
                continue;
            }
        }
        uint32_t word;
        std::memcpy(&word, ram + 4 * i, 4);
        gte_vertex v;
        gte_vertex_memory_lookup(first + 4 * i, word, &v);
        gpu_intake(word, v);
        i++;
    }
}


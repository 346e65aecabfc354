// The packet intake: a linked-list packet's words from RAM, its whole commands straight into
// the FIFO and, while nobody reads the drawing or the rasteriser draws alone, its primitives
// and settings taken where they lie.
#include <cstdlib>
#include <cstring>

#include "runtime/core/io.h"
#include "runtime/gfx/gpu_parts.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define SK_UNREAD_VECTOR 1
#else
#define SK_UNREAD_VECTOR 0
#endif

namespace {
// Drawing nobody reads, straight from a packet in RAM. With no renderer, no software drawing,
// skipping on, no precise-vertex tags and no trace, a polygon, a line, a rectangle or a
// setting leaves only what later commands and read-backs see: the command's count and
// history, the settings and a textured polygon's texture page, the cells it covers and its
// busy time. Those are taken from the packet's words where they lie, without the FIFO and
// without decoding the vertices for drawing, with the same results as gpu_exec_cmd's.

inline bool unread_only() {
    return gpu_skip_unread && !gpu_swraster && !gte_depth_active && !gpu_trace_on &&
           !(gpu_skr.skr_active && *gpu_skr.skr_active);
}

// The rasteriser drawing alone: no renderer, software drawing on and no cells kept for a
// read-back (nobody skips the drawing), no tags, no trace. A polygon or a rectangle then leaves
// its pixels, its texture page, count, history and busy time, and is drawn from where it lies
// (gpu_raster_in_place).
inline bool raster_alone() {
    return gpu_swraster && !gpu_skip_unread && !gte_depth_active && !gpu_trace_on &&
           !(gpu_skr.skr_active && *gpu_skr.skr_active);
}

// The draw area and the drawing offset, read once for a run of commands taken in place and
// again after each setting; with vectors, also as a polygon's lanes take them (the area as
// left, top, -right, -bottom for each of two triangles, the offset for each of four vertices).
struct unread_frame {
    gpu_draw_area d;
    int32_t ox, oy;
#if SK_UNREAD_VECTOR
    __m128i area, offset;
#endif
};
[[gnu::always_inline]] inline unread_frame frame_now() {
    const gpu_draw_area d = gpu_area_now();
    const int32_t ox = gpu.g.offset_x, oy = gpu.g.offset_y;
#if SK_UNREAD_VECTOR
    const __m128i area = _mm_setr_epi16((int16_t)d.left, (int16_t)d.top, (int16_t)-d.right, (int16_t)-d.bottom, (int16_t)d.left,
                                        (int16_t)d.top, (int16_t)-d.right, (int16_t)-d.bottom);
    const __m128i offset = _mm_set1_epi32((int32_t)((uint32_t)ox & 0xFFFFu) | (int32_t)((uint32_t)oy << 16));
    return unread_frame{d, ox, oy, area, offset};
#else
    return unread_frame{d, ox, oy};
#endif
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
#if !SK_UNREAD_VECTOR
template <bool Textured, bool Quad, bool Shaded>
[[gnu::always_inline]] inline uint32_t unread_polygon(const uint8_t* p, const unread_frame& f) {
    constexpr int32_t step = (Textured ? 2 : 1) + (Shaded ? 1 : 0); // words from one position to the next
    constexpr int n = Quad ? 4 : 3;
    int32_t x[n], y[n];
#pragma GCC unroll 4
    for (int i = 0; i < n; i++) {
        const uint32_t at = gpu_packet_word(p, 1 + i * step);
        x[i] = f.ox + gpu_sext11(at);
        y[i] = f.oy + gpu_sext11(at >> 16);
    }
    if (Textured) gpu_apply_tpage(gpu_packet_word(p, 2 + step) >> 16);
    const pair_box shared = box_of(x[1], y[1], x[2], y[2]);
    uint32_t npx = unread_tri(f.d, x[0], y[0], x[1], y[1], x[2], y[2], shared);
    if (Quad) npx += unread_tri(f.d, x[n - 1], y[n - 1], x[1], y[1], x[2], y[2], shared);
    return npx;
}
#endif

#if SK_UNREAD_VECTOR
// The same in 16-bit lanes, both triangles of a quad at once. Positions are an 11-bit offset
// plus an 11-bit value and the draw area's words are 10 and 9 bits, so every position, box
// edge a pixel out and difference of two fits 16 bits; each vertex is the lanes x, y, -x, -y,
// so that one minimum of three vertices gives a box's four edges, and one maximum with the
// area's lanes clips them. A triangle's area is the sum of its edges' cross products (each an
// exact pmaddwd of a vertex and its neighbour's y, -x), which is the written one's exactly.

// The vertex words of a polygon, one a 32-bit lane (a triangle's fourth lane 0).
template <int32_t Step, int N> [[gnu::always_inline]] inline __m128i vertex_words(const uint8_t* p) {
    if (Step == 1 && N == 4) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
    const __m128i w01 = _mm_unpacklo_epi32(_mm_cvtsi32_si128((int32_t)gpu_packet_word(p, 1)), _mm_cvtsi32_si128((int32_t)gpu_packet_word(p, 1 + Step)));
    const __m128i w2 = _mm_cvtsi32_si128((int32_t)gpu_packet_word(p, 1 + 2 * Step));
    if (N == 4) return _mm_unpacklo_epi64(w01, _mm_unpacklo_epi32(w2, _mm_cvtsi32_si128((int32_t)gpu_packet_word(p, 1 + 3 * Step))));
    return _mm_unpacklo_epi64(w01, w2);
}

template <int lane> [[gnu::always_inline]] inline uint32_t u16_lane(__m128i v) { return (uint32_t)_mm_extract_epi16(v, lane); }
template <int lane> [[gnu::always_inline]] inline int32_t s32_lane(__m128i v) {
    return _mm_cvtsi128_si32(_mm_shuffle_epi32(v, lane));
}

// The cells of triangle T (0 or 1) from the lanes of its clipped cell box (x0, y0, x1, y1).
template <int T> [[gnu::always_inline]] inline void mark_cells_of(__m128i cells) {
    const uint32_t cx0 = u16_lane<4 * T>(cells), cy0 = u16_lane<4 * T + 1>(cells);
    const uint32_t cx1 = u16_lane<4 * T + 2>(cells), cy1 = u16_lane<4 * T + 3>(cells);
    const uint64_t bits = (~0ull >> (63 - cx1)) & (~0ull << cx0);
    for (uint32_t r = cy0; r <= cy1; r++) gpu.drawn_cells[r] |= bits;
}

template <bool Textured, bool Quad, bool Shaded>
[[gnu::always_inline]] inline uint32_t unread_polygon(const uint8_t* p, const unread_frame& f) {
    constexpr int32_t step = (Textured ? 2 : 1) + (Shaded ? 1 : 0); // words from one position to the next
    constexpr int n = Quad ? 4 : 3;
    if (Textured) gpu_apply_tpage(gpu_packet_word(p, 2 + step) >> 16);
    const __m128i zero = _mm_setzero_si128();
    // x, y of each vertex, one a 32-bit lane
    const __m128i xy = _mm_add_epi16(_mm_srai_epi16(_mm_slli_epi16(vertex_words<step, n>(p), 5), 5), f.offset);
    const __m128i nxy = _mm_sub_epi16(zero, xy);
    const __m128i v01 = _mm_unpacklo_epi32(xy, nxy), v23 = _mm_unpackhi_epi32(xy, nxy); // x, y, -x, -y a vertex
    // each triangle's box (its own vertex's lanes with b's and c's): x0, y0, -x1, -y1
    __m128i box;
    if (Quad) {
        const __m128i bc = _mm_min_epi16(_mm_shuffle_epi32(v01, 0xEE), _mm_shuffle_epi32(v23, 0x44));
        const __m128i ad = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(v01), _mm_castsi128_ps(v23), 0xE4));
        box = _mm_min_epi16(ad, bc);
    } else {
        box = _mm_min_epi16(_mm_min_epi16(v01, v23), _mm_shuffle_epi32(v01, 0xEE));
    }
    // the cells' box (a pixel out, clipped) and the estimate's (clipped); each less its far
    // edge, the edges' difference (at most 0 where the box holds a pixel), and the box's spans
    const __m128i cells_box = _mm_max_epi16(_mm_add_epi16(box, _mm_set1_epi16(-1)), f.area);
    const __m128i estimate_box = _mm_max_epi16(box, f.area);
    const __m128i cells_extent = _mm_add_epi16(cells_box, _mm_shuffle_epi32(cells_box, 0xB1));
    const __m128i estimate_extent = _mm_add_epi16(estimate_box, _mm_shuffle_epi32(estimate_box, 0xB1));
    const __m128i spans = _mm_add_epi16(box, _mm_shuffle_epi32(box, 0xB1));
    const __m128i too_large = _mm_setr_epi16((int16_t)-GPU_DRAW_SPAN.x, (int16_t)-GPU_DRAW_SPAN.y, (int16_t)-GPU_DRAW_SPAN.x,
                                             (int16_t)-GPU_DRAW_SPAN.y, (int16_t)-GPU_DRAW_SPAN.x, (int16_t)-GPU_DRAW_SPAN.y,
                                             (int16_t)-GPU_DRAW_SPAN.x, (int16_t)-GPU_DRAW_SPAN.y);
    // a bit pair a lane; triangle T's x and y are bits 8T .. 8T + 3
    const uint32_t no_cells = (uint32_t)_mm_movemask_epi8(_mm_cmpgt_epi16(cells_extent, zero));
    const uint32_t no_estimate = (uint32_t)_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpgt_epi16(estimate_extent, zero), _mm_cmpgt_epi16(too_large, spans)));
    // the cells' box x0, y0, x1, y1 in cells
    const __m128i cells = _mm_srli_epi16(_mm_mullo_epi16(cells_box, _mm_setr_epi16(1, 1, -1, -1, 1, 1, -1, -1)), 4);
    // the estimate's box's pixels (width times height) a 64-bit lane
    const __m128i wh = _mm_sub_epi16(_mm_set1_epi16(1), estimate_extent);
    const __m128i pixels = _mm_madd_epi16(wh, _mm_srli_epi32(wh, 16));
    // cross products of each vertex with the next and with the one after
    const __m128i yx = _mm_mullo_epi16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(xy, 0xB1), 0xB1), _mm_setr_epi16(1, -1, 1, -1, 1, -1, 1, -1));
    const __m128i next = _mm_madd_epi16(xy, _mm_shuffle_epi32(yx, 0x39)), after = _mm_madd_epi16(xy, _mm_shuffle_epi32(yx, 0x4E));
    uint32_t npx = 0;
    if ((no_cells & 0xFu) == 0) {
        mark_cells_of<0>(cells);
        const int32_t area = s32_lane<0>(next) + s32_lane<1>(next) + s32_lane<2>(after);
        if (area != 0 && (no_estimate & 0xFu) == 0) {
            const int64_t half = (area < 0 ? -(int64_t)area : (int64_t)area) / 2;
            const int64_t px = s32_lane<0>(pixels);
            npx = (uint32_t)(half < px ? half : px);
        }
    }
    if (Quad && (no_cells & 0xF00u) == 0) {
        mark_cells_of<1>(cells);
        const int32_t area = s32_lane<3>(after) + s32_lane<1>(next) + s32_lane<2>(next);
        if (area != 0 && (no_estimate & 0xF00u) == 0) {
            const int64_t half = (area < 0 ? -(int64_t)area : (int64_t)area) / 2;
            const int64_t px = s32_lane<2>(pixels);
            npx += (uint32_t)(half < px ? half : px);
        }
    }
    return npx;
}
#endif

// A line of two points (a polyline never comes whole): its cells and pixels unless it is too
// long to draw.
uint32_t unread_line(const uint8_t* p, uint32_t cmd, const unread_frame& f) {
    const bool shaded = cmd >> 28 & 1;
    const uint32_t from = gpu_packet_word(p, 1), to = gpu_packet_word(p, shaded ? 3 : 2);
    const int32_t ax = f.ox + gpu_sext11(from), ay = f.oy + gpu_sext11(from >> 16), bx = f.ox + gpu_sext11(to), by = f.oy + gpu_sext11(to >> 16);
    const int32_t dx = std::abs(bx - ax), dy = std::abs(by - ay);
    if (dx > GPU_DRAW_SPAN.x || dy > GPU_DRAW_SPAN.y) return 0;
    gpu_mark_box(f.d, std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by));
    return (uint32_t)((dx > dy ? dx : dy) + 1);
}

uint32_t unread_rect(const uint8_t* p, uint32_t cmd, const unread_frame& f) {
    const uint32_t at = gpu_packet_word(p, 1);
    const int32_t x = f.ox + gpu_sext11(at), y = f.oy + gpu_sext11(at >> 16);
    int32_t width, height;
    // The size word, when there is one, follows the position and the texture word.
    gpu_rect_size(cmd, (cmd >> 27 & 3) == 0 ? gpu_packet_word(p, (cmd >> 26 & 1) ? 3 : 2) : 0, width, height);
    if (width == 0 || height == 0) return 0;
    gpu_mark_box(f.d, x, y, x + width - 1, y + height - 1);
    return (uint32_t)(width * height);
}

// The whole commands of a packet from word i on, as nobody reads them, taken where they lie,
// up to the first that goes the FIFO's way or does not end inside the packet (the FIFO is
// empty and no transfer open, and nothing here changes that). A word that is no command is
// passed over as the FIFO passes over it. Returns the word it stopped at; f follows the
// settings taken.
[[gnu::always_inline]] inline uint32_t unread_run(const uint8_t* ram, uint32_t i, uint32_t count, unread_frame& f) {
    while (i < count) {
        const uint8_t* p = ram + 4 * i;
        const uint32_t cmd = gpu_packet_word(p, 0);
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

// One step the FIFO's way from word i of a packet (the packet's first word at guest offset
// first): a whole command the packet holds, with the FIFO empty and no transfer open, goes
// straight into the FIFO and runs; any other word goes in alone. Returns the next word.
[[gnu::always_inline]] inline uint32_t fifo_step(const uint8_t* ram, uint32_t first, uint32_t i, uint32_t count) {
    uint32_t word;
    std::memcpy(&word, ram + 4 * i, 4);
    const int32_t need = gpu_command_length(word >> 24);
    if (gpu.xfer_dir == GPU_XFER_NONE && gpu.nfifo == 0 && need > 0 && (uint32_t)need <= count - i) {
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
        return i + (uint32_t)need;
    }
    gte_vertex v;
    gte_vertex_memory_lookup(first + 4 * i, word, &v);
    gpu_intake(word, v);
    return i + 1;
}

// The whole commands of a packet from word i on, while the rasteriser draws alone: polygons
// and rectangles drawn where they lie, settings taken, words that are no command passed over,
// up to the first that goes the FIFO's way (a line too) or does not end inside the packet.
// Returns the word it stopped at.
uint32_t raster_run(const uint8_t* ram, uint32_t i, uint32_t count) {
    while (i < count) {
        const uint8_t* p = ram + 4 * i;
        const uint32_t cmd = gpu_packet_word(p, 0);
        const gpu_command_class c = gpu_command_classes.c[cmd >> 24];
        if (c.unread == GPU_UNREAD_FIFO || c.unread == GPU_UNREAD_LINE || (uint32_t)c.words > count - i) break;
        if (c.unread == GPU_UNREAD_SKIP) {
            i++;
            continue;
        }
        gpu_command_begins(cmd, c.words);
        if (c.unread == GPU_UNREAD_SETTING) {
            gpu_setting(cmd); // no busy time
        } else {
            gpu.npx = gpu_raster_in_place(p, cmd, c.unread);
            gpu_command_busy();
        }
        i += (uint32_t)c.words;
    }
    return i;
}

// A list's packets while the rasteriser draws alone. Nothing a command does changes that (the
// software drawing is chosen at start or held until presents pass; tags, the trace and the
// renderer are not a command's), so it is asked once a list. Out of line, so that the packet
// loop of the drawing nobody reads keeps its registers to itself.
[[gnu::noinline]] void raster_packets(const io_gpu_packet* packets, uint32_t n) {
    for (uint32_t k = 0; k < n; k++) {
        const uint32_t first = packets[k].first, count = packets[k].count;
        const uint8_t* ram = psx_ram + first;
        uint32_t i = 0;
        while (i < count) {
            if (gpu.xfer_dir == GPU_XFER_NONE && gpu.nfifo == 0) {
                i = raster_run(ram, i, count);
                if (i >= count) break;
            }
            i = fifo_step(ram, first, i, count);
        }
    }
}
} // namespace

void gpu_gp0_packets(const io_gpu_packet* packets, uint32_t n) {
    if (raster_alone()) {
        raster_packets(packets, n);
        return;
    }
    // Whether nobody reads the drawing, and the frame the drawing nobody reads takes, for the
    // whole list: only what goes the FIFO's way can change either (a read-back that starts the
    // software hold, a setting taken while a transfer is open), so both are asked again after
    // each such step.
    bool unread = unread_only();
    unread_frame f = frame_now();
    for (uint32_t k = 0; k < n; k++) {
        const uint32_t first = packets[k].first, count = packets[k].count;
        const uint8_t* ram = psx_ram + first;
        uint32_t i = 0;
        while (i < count) {
            if (unread && gpu.xfer_dir == GPU_XFER_NONE && gpu.nfifo == 0) {
                i = unread_run(ram, i, count, f);
                if (i >= count) break;
            }
            // (a whole command in the packet straight into the FIFO, then run)
            i = fifo_step(ram, first, i, count);
            unread = unread_only();
            f = frame_now();
        }
    }
}

void gpu_gp0_packet(uint32_t first, uint32_t count) {
    const io_gpu_packet packet{first, count};
    gpu_gp0_packets(&packet, 1);
}

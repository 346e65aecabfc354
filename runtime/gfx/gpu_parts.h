// Inside the GPU: what the command processor's files share. The commands (gpu_commands.cpp:
// the word intake, the decoding and drawing of each command, fills, copies and transfers),
// the packets of drawing nobody reads taken in place (gpu_unread.cpp: the packet intake) and
// the ports (gpu_ports.cpp: GP1, GPUREAD, GPUSTAT, the display, the renderer seam). The rules
// both ways of taking a command keep (its length and class, the texture page, the settings,
// the drawn cells, the busy time and its estimate) are here, inline, so each way compiles
// them into its own loop.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/gfx/gpu.h"
#include "runtime/gfx/precise.h"

inline int32_t gpu_sext11(uint32_t v) { return (int32_t)(v << 21) >> 21; }

// Word i of a packet whose words lie in RAM from p.
[[gnu::always_inline]] inline uint32_t gpu_packet_word(const uint8_t* p, int32_t i) {
    uint32_t w;
    std::memcpy(&w, p + 4 * i, 4);
    return w;
}

inline uint16_t& gpu_vram_at(int32_t x, int32_t y) {
    return gpu_vram[(uint32_t)(y & 0x1FF) * GPU_VRAM_WIDTH + (uint32_t)(x & 0x3FF)];
}

// Words of a command by its command byte: 0 ignored, -1 an open-ended polyline.
constexpr int32_t gpu_command_length_rule(uint32_t op) {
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

// How a packet's command is taken in place: one of the eight kinds of polygon (the command
// byte's textured, quad and shaded bits), a line of two points, a rectangle or a setting, each
// where it lies (while the rasteriser draws alone, lines go the FIFO's way); a word that is no
// command, skipped; or the FIFO's way (fills, copies, transfers and polylines).
enum gpu_unread_class : uint8_t {
    GPU_UNREAD_POLYGON = 0, // .. 7
    GPU_UNREAD_LINE = 8,
    GPU_UNREAD_RECT,
    GPU_UNREAD_SETTING,
    GPU_UNREAD_SKIP,
    GPU_UNREAD_FIFO,
};

struct gpu_command_class {
    int8_t words;  // gpu_command_length_rule's
    uint8_t unread; // gpu_unread_class
};

constexpr gpu_command_class gpu_command_class_rule(uint32_t op) {
    const int32_t n = gpu_command_length_rule(op);
    uint8_t u = GPU_UNREAD_FIFO;
    if (n == 0) u = GPU_UNREAD_SKIP;
    else if (op >= 0x20 && op <= 0x3F) u = (uint8_t)(GPU_UNREAD_POLYGON + ((op >> 2) & 7));
    else if (op >= 0x40 && op <= 0x5F && n > 0) u = GPU_UNREAD_LINE;
    else if (op >= 0x60 && op <= 0x7F) u = GPU_UNREAD_RECT;
    else if (op >= 0xE1 && op <= 0xE6) u = GPU_UNREAD_SETTING;
    return gpu_command_class{(int8_t)n, u};
}

struct gpu_command_class_table {
    gpu_command_class c[256];
    constexpr gpu_command_class_table() : c{} {
        for (uint32_t op = 0; op < 256; op++) c[op] = gpu_command_class_rule(op);
    }
};
inline constexpr gpu_command_class_table gpu_command_classes;

inline int32_t gpu_command_length(uint32_t op) { return gpu_command_classes.c[op].words; }

// The texture page bits of E1h and of a textured polygon's second texture word.
// Its 12 bits alone set those fields (and the reset's zeros are those of 0), so the bits last
// applied, when they come again, leave them as they are.
[[gnu::always_inline]] inline void gpu_apply_tpage(uint32_t bits) {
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

// The draw area, read once a primitive. (It lies inside VRAM: its words are 10 and 9 bits.)
struct gpu_draw_area {
    int32_t left, top, right, bottom;
};
[[gnu::always_inline]] inline gpu_draw_area gpu_area_now() {
    const gpu_env& g = gpu.g;
    return gpu_draw_area{g.area_left, g.area_top, g.area_right, g.area_bottom};
}

// Without a renderer, while drawing is skipped: the cells a primitive covers, from its box
// (inclusive, clipped to the draw area) widened by a pixel for the precise positions.
// The cells of a box already clipped to VRAM (inclusive, not empty).
[[gnu::always_inline]] inline void gpu_mark_clipped(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const uint64_t bits = (~0ull >> (63 - ((uint32_t)x1 >> 4))) & (~0ull << ((uint32_t)x0 >> 4));
    for (int32_t r = y0 >> 4; r <= y1 >> 4; r++) gpu.drawn_cells[r] |= bits;
}

[[gnu::always_inline]] inline void gpu_mark_box(const gpu_draw_area& d, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    x0 = std::max(std::max(x0 - 1, d.left), 0);
    y0 = std::max(std::max(y0 - 1, d.top), 0);
    x1 = std::min(std::min(x1 + 1, d.right), GPU_VRAM_WIDTH - 1);
    y1 = std::min(std::min(y1 + 1, d.bottom), GPU_VRAM_HEIGHT - 1);
    if (x1 < x0 || y1 < y0) return;
    gpu_mark_clipped(x0, y0, x1, y1);
}

// The busy time of a triangle that is not rasterised: the smaller of its area (twice_area,
// the cross product's size, halved and truncated) and its box (inclusive) clipped to the draw
// area; nothing when that box is empty.
[[gnu::always_inline]] inline uint32_t gpu_estimated_pixels(const gpu_draw_area& d, int64_t twice_area, int32_t x0, int32_t y0,
                                                            int32_t x1, int32_t y1) {
    x0 = std::max(x0, d.left);
    x1 = std::min(x1, d.right);
    y0 = std::max(y0, d.top);
    y1 = std::min(y1, d.bottom);
    if (x1 < x0 || y1 < y0) return 0;
    const int64_t box = (int64_t)(x1 - x0 + 1) * (y1 - y0 + 1);
    const int64_t half = twice_area / 2;
    return (uint32_t)(half < box ? half : box);
}

// A rectangle's size by its command's bits 27-28: the size word's, or 1, 8 or 16 square.
inline void gpu_rect_size(uint32_t cmd, uint32_t size_word, int32_t& width, int32_t& height) {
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

// E1h-E6h: the texture page, the texture window, the draw area, the drawing offset, the masks.
inline void gpu_setting(uint32_t word) {
    gpu_env& g = gpu.g;
    switch (word >> 24) {
    case 0xE1: gpu_apply_tpage(word); break;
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
        g.offset_x = gpu_sext11(word);
        g.offset_y = gpu_sext11(word >> 11);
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
inline void gpu_command_begins(uint32_t cmd, int32_t n) {
    gpu_stat_cmds[cmd >> 29]++;
    gpu.prev_cmd = gpu.cur_cmd;
    gpu.prev_n = gpu.cur_n;
    gpu.cur_cmd = cmd;
    gpu.cur_n = (uint32_t)n;
    gpu.npx = 0;
}

// After a drawing or VRAM command: busy for its pixels.
inline void gpu_command_busy() {
    uint64_t until = psx_cycles + gpu.npx / GPU_PIXELS_PER_CYCLE + GPU_CMD_CYCLES;
    if (until > gpu.busy_until) gpu.busy_until = until;
}

inline void gpu_empty_fifo() {
    gpu.nfifo = 0;
    gpu.need = 0;
}

// Runs the command of n words the FIFO holds; the caller empties the FIFO after.
void gpu_exec_cmd(int32_t n);
// The rasteriser drawing alone (no renderer, software drawing on, no drawn cells kept, no tags,
// no trace): a whole polygon or rectangle of a packet (its words from p, its command word cmd,
// its gpu_unread_class kind), drawn from where it lies, with the texture page it sets, as
// gpu_exec_cmd draws it; returns its pixels. Its count, history and busy time are the caller's.
uint32_t gpu_raster_in_place(const uint8_t* p, uint32_t cmd, uint32_t kind);
// A word for GP0 with the precise vertex of the RAM word it came from (zero for none).
void gpu_intake(uint32_t word, const gte_vertex& v);

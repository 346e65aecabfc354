// The GPU's ports: GP1, GPUREAD, GPUSTAT and its ready time, the display description, the
// FIFO's state for the bus, the reset, the native drawing of mods and custom tracks passed to
// the renderer, and the renderer seam's defaults.
#include <cstring>

#include "runtime/core/io.h"
#include "runtime/gfx/gpu_parts.h"

namespace {
// Drops a transfer in either direction, finished or not. The rectangle's corner and size stay, and
// reads fall back to read_latch because gpu_read tests the direction first.
void end_transfer() {
    gpu.xfer_dir = GPU_XFER_NONE;
    gpu.xfer_i = gpu.xfer_n = 0;
}
} // namespace

// Puts the registers, the FIFO and the transfer state back to their start. VRAM, the drawn cells,
// the command history and the software drawing hold are left as they are.
void gpu_reset(void) {
    gpu.g = gpu_env{};
    // Must go to 0 together with the fields above: gpu_apply_tpage returns early on equal bits, so
    // an old value here would leave the zeroed page in force when the same page is set again.
    gpu.tpage_bits = 0;
    // The area's edges are inclusive, so these two make it reach the last column and row of VRAM.
    gpu.g.area_right = GPU_VRAM_WIDTH - 1;
    gpu.g.area_bottom = GPU_VRAM_HEIGHT - 1;
    gpu.g.hrange_x1 = 0x200;
    gpu.g.hrange_x2 = 0xC00;
    gpu.g.vrange_y1 = 0x10;
    gpu.g.vrange_y2 = 0x100;
    gpu.g.disp_disabled = 1;
    gpu_empty_fifo();
    std::memset(gpu.fifo, 0, sizeof gpu.fifo);
    std::memset(gpu.fifo_vertex, 0, sizeof gpu.fifo_vertex);
    end_transfer();
    gpu.xfer_x = gpu.xfer_y = gpu.xfer_w = gpu.xfer_h = 0;
    gpu.read_latch = 0;
    gpu.npx = 0;
    gpu.busy_until = 0;
}

void gpu_gp1(uint32_t word) {
    // Command bytes above 10h stop here.
    if (word > 0x10FFFFFFu) return;
    gpu_env& g = gpu.g;
    switch (word >> 24) {
    case 0x00:
        // The pointer is null without a renderer, so it is tested before the flag it points to.
        // The renderer's hook runs while the registers still hold their values from before the
        // reset.
        if (gpu_skr.skr_active && *gpu_skr.skr_active) gpu_skr.skr_publication_reset();
        gpu_reset();
        break;
    case 0x01:
        // Drops a half-gathered command and any transfer, but keeps the settings, the busy time
        // and read_latch.
        gpu_empty_fifo();
        end_transfer();
        break;
    case 0x03: g.disp_disabled = (int32_t)(word & 1); break;
    case 0x04: g.dma_dir = (int32_t)(word & 3); break;
    case 0x05:
        // The mask clears bit 0, so the column is always even: 0x141 becomes 0x140.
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
        // Packs a setting back into the layout gpu_setting took it from, for gpu_read to return.
        // An index without a case leaves the latch's last value.
        switch (word & 7) {
        case 2:
            gpu.read_latch = (uint32_t)(g.win_mask_x | g.win_mask_y << 5 | g.win_off_x << 10 |
                                        g.win_off_y << 15);
            break;
        case 3: gpu.read_latch = (uint32_t)(g.area_left | g.area_top << 10); break;
        case 4: gpu.read_latch = (uint32_t)(g.area_right | g.area_bottom << 10); break;
        case 5:
            // The offsets are kept sign-extended, so each is cut to its 11 bits again: -1 in both
            // gives 0x7FF and 0x3FF800.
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

// Any of the three pointers may be null. The result is -1 during a transfer to VRAM, otherwise the
// count of words held.
int gpu_pending(int* first, int* held, int* needed) {
    if (first) *first = gpu.nfifo > 0 ? (int)gpu.fifo[0] : 0;
    if (held) *held = gpu.nfifo;
    if (needed) *needed = gpu.need;
    if (gpu.xfer_dir == GPU_XFER_TO_VRAM) return -1;
    return gpu.nfifo;
}

// Outside a transfer from VRAM the latch is returned and stays for the next read. Inside one, each
// word carries two pixels, the earlier in the low half, taken row by row. With 3 pixels, the first
// read gives 0 and 1, the second gives 2 with a zero high half and ends the transfer.
uint32_t gpu_read(void) {
    if (gpu.xfer_dir != GPU_XFER_FROM_VRAM) return gpu.read_latch;
    uint32_t word = 0;
    for (int32_t half = 0; half < 2; half++) {
        int32_t i = gpu.xfer_i + half;
        if (i >= gpu.xfer_n) break; // the half beyond the rectangle reads 0
        word |= (uint32_t)gpu_vram_at(gpu.xfer_x + i % gpu.xfer_w, gpu.xfer_y + i / gpu.xfer_w)
                << (16 * half);
    }
    gpu.xfer_i += 2;
    if (gpu.xfer_i >= gpu.xfer_n) gpu.xfer_dir = GPU_XFER_NONE;
    return word;
}

// The cost handed back is what gpu_status adds to the clock for a read while busy.
uint64_t gpu_ready_at(uint32_t* busy_read_cycles) {
    *busy_read_cycles = (uint32_t)GPU_STATUS_POLL_CYCLES;
    return gpu.busy_until;
}

uint32_t gpu_status(void) {
    const gpu_env& g = gpu.g;
    // Taken before the clock moves below, so the read that carries it past busy_until still
    // reports busy, and the next one reports ready.
    const bool ready = psx_cycles >= gpu.busy_until;
    // Undoes the scaling of gpu_apply_tpage: 960 gives 15.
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
    // Set whatever the GPU is doing; only bit 26 follows the busy time.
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
    // Bit 6 overrides the two width bits.
    out->width = (g.disp_mode & 0x40) ? 368 : widths[g.disp_mode & 3];
    int32_t lines = g.vrange_y2 - g.vrange_y1;
    // The range after a reset, 0x10 to 0x100, gives 240 lines; an empty, reversed or too tall
    // range is shown as 240 as well.
    if (lines < 1 || lines > 288) lines = 240;
    // Doubled only when both bits, 0x04 and 0x20, are set: 240 becomes 480.
    out->height = (g.disp_mode & 0x24) == 0x24 ? lines * 2 : lines;
    out->depth24 = (g.disp_mode >> 4) & 1;
    out->enabled = !g.disp_disabled;
}

void gpu_frame_tick(void) {
    // The call that brings the hold to 0 turns software drawing off. With no hold running,
    // gpu_swraster is left alone.
    if (gpu.sw_hold > 0 && --gpu.sw_hold == 0) gpu_swraster = 0;
}

// ---------------------------------------------------------------------------
// Native drawing of mods and custom tracks
void gpu_external_triangle(const skr_native_vertex v[3], int32_t texture_slot) {
    if (!(gpu_skr.skr_active && *gpu_skr.skr_active)) return;
    const gpu_env& g = gpu.g;
    // The draw area and offset go along as they stand at this call, so its place among the guest's
    // E3h-E5h settings matters.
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
// Empty bodies let the hooks be called without a null test when there is no renderer.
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

// Filled by position, so the order must follow gpu_skr_hooks. Neighbours of the same type could be
// swapped without a compile error. Two functions serve two entries each, as their parameters
// match.
constexpr gpu_skr_hooks skr_absent = {
    nullptr,     absent_tri,   absent_fill,     absent_copy,      absent_drawn,    absent_rect,
    absent_rect, absent_reset, absent_slot_tri, absent_track_tri, absent_slot_tri, absent_mesh,
};
} // namespace

gpu_skr_hooks gpu_skr = skr_absent;

void gpu_skr_set_defaults(void) { gpu_skr = skr_absent; }

// Only connects the entry points to the bus and the vertical blank; the GPU's state is not
// touched, as that is gpu_reset's work.
void gpu_install(void) {
    io_hooks.gpu_read = gpu_read;
    io_hooks.gpu_status = gpu_status;
    io_hooks.gpu_ready_at = gpu_ready_at;
    io_hooks.gpu_gp0 = gpu_gp0;
    io_hooks.gpu_gp1 = gpu_gp1;
    io_hooks.gpu_gp0_source = gpu_gp0_source;
    io_hooks.gpu_gp0_packets = gpu_gp0_packets;
    io_hooks.gpu_pending = gpu_pending;
    psx_hooks.gpu_vblank = gpu_vblank;
}

// Drawing a custom track. While one is in force the game's own terrain is not drawn; once per
// view and frame a short chain of packets is linked into the game's ordering table, 800
// entries behind the view's first entry: one mesh draw of the whole track, then one per
// visible pick-up. The packets are host records reached through the pseudo addresses
// 0x600000..0x7FFFFC, which no guest RAM uses; the GPU DMA walker hands each such address back
// here and it becomes one renderer call. Four banks of packets, chosen by view and ordering
// table, so that a chain is never rewritten before a walk has read it.
//
// The camera is the race view the game computed for the view, repaired in 64-bit arithmetic;
// without it, a camera captured in the game's own car pass. The game's level reset, track
// pass, world pass, terrain cell, car pass and projection reach these through the seams of
// runtime/seams (track_world.h, track_view.h, track_cars.h) and the walker through io_hooks,
// once the layer is installed. Main thread only.
#pragma once
#include <cstdint>

#include "runtime/gfx/gpu.h"

// One packet (84 bytes).
struct track_render_packet {
    uint32_t link; // the next node's guest address (24 bits; 0xFFFFFF ends the list)
    skr_packet_body body;
    uint16_t material; // a track triangle's first material word; 0 in mesh packets
    uint16_t mesh;     // a mesh packet's skr_mesh, or a track triangle's second word
    int32_t kind;      // -3 mesh; -2 and below a track triangle; -1 and above a modern one
};
static_assert(sizeof(track_render_packet) == 84, "a packet is 84 bytes");

constexpr uint32_t TRACK_PSEUDO_BASE = 0x600000u;
constexpr uint32_t TRACK_PSEUDO_LAST = 0x1FFFFCu; // offset of the last pseudo address
constexpr uint32_t TRACK_BANKS = 4;
constexpr uint32_t TRACK_BANK_SPAN = 0x80000u;
constexpr uint32_t TRACK_BANK_PACKETS = 0x1FFFFu;
constexpr uint32_t TRACK_BANK_FIRST = 8192;
constexpr uint32_t TRACK_CHAIN_DEPTH = 800; // entries behind the view's first one
constexpr int32_t TRACK_KIND_MESH = -3;

// The level reset (entry): forgets the custom track and the drawing state.
void track_drawing_reset(void);
// The level reset's end and every world pass's end: prepares the chosen track when the
// renderer runs.
void track_drawing_preload(void);
// The track pass asks first: 1 on a custom track (the frame bytes written, v0 = 0).
int track_drawing_try_draw(void);
// The terrain cell asks first: 1 while a custom track is in force.
int track_drawing_cell(uint32_t cell);
// The car pass's end: links the frame's chain for the current view.
void track_drawing_after_cars(void);
// Before each queued part and at the single-part drawer: the car camera capture.
void track_drawing_capture_part(uint32_t part);
// The game's terrain renderers: the world rectangle shown for a native size.
void track_drawing_view_bounds(float* out, uint32_t width, uint32_t height);
// The game's projection: the world width shown for a native width (at height 240).
uint32_t track_drawing_view_width(uint32_t width);

// The walker: 0 when the address is not a track packet's, -1 when it is misaligned or names
// no packet of its bank's chain, 1 with the packet drawn and its link in *next.
int track_render_dma(uint32_t address, uint32_t* next);
// The end of every walk: the banks it read are free again.
void track_render_dma_end(void);
// The captured car camera: 1 with it copied.
int track_mods_camera(skr_mesh_placement* out);
// 0, 0, the track's triangle count, 1 after every chain written.
void track_render_last_stats(uint32_t out[4]);

// What the drawing holds, for tests.
struct track_render_banks {
    uint32_t capacity[TRACK_BANKS], used[TRACK_BANKS], queued[TRACK_BANKS];
    uint32_t last_frame_seen, viewport_in_frame, drawing_bank, consumed_banks, frames;
};
track_render_banks track_render_state(void);
const track_render_packet* track_render_packets(uint32_t bank);
// Back to a new process's state: no banks, no chains, no frame seen (for tests).
void track_render_forget(void);

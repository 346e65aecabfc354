// The GPU command processor: GP0 (drawing commands and VRAM transfers), GP1 (display
// control), GPUREAD and GPUSTAT, with the console's VRAM. Drawing goes to the renderer's
// capture calls while the renderer runs, and to the software rasteriser (raster.h) when
// there is no renderer or software drawing is wanted.
#pragma once
#include <cstdint>

#include "runtime/gfx/precise.h"

// ---------------------------------------------------------------------------
// VRAM: 1024 x 512 pixels of 16 bits; red bits 0-4, green 5-9, blue 10-14, mask bit 15.
constexpr int32_t GPU_VRAM_WIDTH = 1024;
constexpr int32_t GPU_VRAM_HEIGHT = 512;
extern uint16_t gpu_vram[GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT];

// The largest distances in x and in y between two vertices of a primitive that is drawn: a
// triangle with two vertices farther apart, or a longer line, draws nothing.
struct gpu_span {
    int32_t x, y;
};
constexpr gpu_span GPU_DRAW_SPAN = {GPU_VRAM_WIDTH - 1, GPU_VRAM_HEIGHT - 1}; // 1023 x 511

// ---------------------------------------------------------------------------
// Records handed to the renderer and the software rasteriser
struct gpu_draw_vertex {
    int32_t x, y;    // pixels, drawing offset applied
    int32_t r, g, b; // 0..255
    int32_t u, v;    // texel coordinates
    float z;         // camera depth of the word's precise vertex; 0 when none
    float px, py;    // precise position, drawing offset applied
    int32_t valid;   // the precise position is valid
    int32_t terrain; // projected inside the terrain scope
};
static_assert(sizeof(gpu_draw_vertex) == 48);

struct gpu_draw_state {
    int32_t textured, raw, semi_transparent, semi_mode, texture_depth;
    int32_t tpage_x, tpage_y, clut_x, clut_y;
    int32_t clip_left, clip_top, clip_right, clip_bottom; // the draw area, inclusive
};
static_assert(sizeof(gpu_draw_state) == 52);

struct gpu_display {
    int32_t x, y;          // display start in VRAM
    int32_t width, height; // pixels
    int32_t depth24;
    int32_t enabled;
};
static_assert(sizeof(gpu_display) == 24);

// Types of the renderer's native drawing that the GPU forwards unchanged.
struct skr_native_vertex {
    float x, y; // screen position, screen centre included, drawing offset not
    float u, v; // v already flipped (1 - v of the model file)
    float z;    // camera depth
    uint8_t r, g, b, a;
};
static_assert(sizeof(skr_native_vertex) == 24);

struct skr_mesh_placement {
    float m[3][3]; // model-to-camera rotation, row-major
    float t[3];    // camera-space translation
    float h;       // vertical focal scale (projection-plane distance)
    float stretch; // horizontal widescreen scale
    float cx, cy;  // screen centre
};
static_assert(sizeof(skr_mesh_placement) == 64);

// The body of a pseudo-DMA packet of the mod-car and custom-track drawing (72 bytes): a mesh
// draw's placement and 8 zero bytes, or the three corners of one native triangle.
union skr_packet_body {
    struct {
        skr_mesh_placement placement;
        uint8_t zero[8];
    } m;
    skr_native_vertex vertices[3];
};
static_assert(sizeof(skr_packet_body) == 72);

// ---------------------------------------------------------------------------
// Processor state
constexpr int32_t GPU_FIFO_WORDS = 64;

// Draw and display state, set by the E1h-E6h commands, textured polygons and GP1.
struct gpu_env {
    int32_t tpage_x;   // texture page x in pixels (multiple of 64)
    int32_t tpage_y;   // 0 or 256
    int32_t semi_mode; // 0..3
    int32_t tex_depth; // 0 4-bit, 1 8-bit, 2 15-bit
    int32_t dither;
    int32_t draw_to_display;
    int32_t tex_disable;
    int32_t win_mask_x, win_mask_y, win_off_x, win_off_y; // in units of 8 texels
    int32_t area_left, area_top, area_right, area_bottom; // inclusive
    int32_t offset_x, offset_y;                           // signed 11-bit
    int32_t set_mask, check_mask;
    int32_t disp_x, disp_y;
    int32_t hrange_x1, hrange_x2;
    int32_t vrange_y1, vrange_y2;
    int32_t disp_mode; // the 8 bits of GP1(08h)
    int32_t disp_disabled;
    int32_t dma_dir; // 0..3
    int32_t field;   // interlace field, toggled every vertical blank
};

enum gpu_xfer_dir : int32_t { GPU_XFER_NONE = 0, GPU_XFER_TO_VRAM = 1, GPU_XFER_FROM_VRAM = 2 };

struct gpu_processor {
    uint32_t fifo[GPU_FIFO_WORDS];
    gte_vertex fifo_vertex[GPU_FIFO_WORDS]; // one per word; zero for words the CPU wrote
    int32_t nfifo;                          // words held
    int32_t need;                           // words the open command needs; -1 polyline
    int32_t xfer_dir;
    int32_t xfer_x, xfer_y, xfer_w, xfer_h;
    int32_t xfer_n, xfer_i; // pixels in all, pixels done
    uint32_t read_latch;    // GPUREAD outside a transfer
    gpu_env g;
    uint32_t tpage_bits;                       // the texture page bits g's page fields hold
    uint64_t busy_until;                       // guest cycle until which GPUSTAT reports busy
    uint32_t npx;                              // pixels of the current command
    uint32_t cur_cmd, cur_n, prev_cmd, prev_n; // the last two commands and their lengths
    int32_t sw_hold; // presents left before a temporary software mode ends
    // Without a renderer, while drawing is skipped: the 16x16-pixel cells of VRAM that a
    // primitive has covered since the start (one bit a cell, 64 x 32 cells).
    uint64_t drawn_cells[GPU_VRAM_HEIGHT / 16];
    int32_t nmsg;    // software-hold messages printed (over the whole run)
};
extern gpu_processor gpu;

extern int gpu_swraster;          // draw in software too; 1 at load, start-up replaces it
// Drawing that nobody reads (a headless run without screenshots or SK_SOFT): with no renderer
// and gpu_swraster 0, primitives are not rasterised and their busy time is the estimate the
// OpenGL presentation uses; a VRAM read-back of an area drawn since (or copied from one)
// starts the software hold (GPU_SW_HOLD_PRESENTS) as it does there. Fills, uploads and copies
// still reach VRAM. A whole primitive or setting of a linked-list packet (without tags and
// trace) is then taken from RAM in place, not through the FIFO and the decoding for drawing,
// with the same results. 0 at load; the start-up sets it.
extern int gpu_skip_unread;
extern int gpu_trace_on;          // trace every GP0 command (set by the host)
extern uint32_t gpu_stat_cmds[8]; // commands by class (command byte >> 5)

// Busy time: a command keeps the GPU busy for GPU_CMD_CYCLES plus one cycle per
// GPU_PIXELS_PER_CYCLE pixels; each GPUSTAT read while busy costs GPU_STATUS_POLL_CYCLES.
constexpr uint64_t GPU_CMD_CYCLES = 32;
constexpr uint32_t GPU_PIXELS_PER_CYCLE = 8;
constexpr uint64_t GPU_STATUS_POLL_CYCLES = 4;

constexpr int32_t GPU_SW_HOLD_PRESENTS = 120; // presents of software drawing after a read-back
constexpr int32_t GPU_HOLD_MESSAGES = 8;
constexpr int32_t GPU_XFER_TRACES = 4000;
constexpr uint32_t GPU_VERSION = 2; // GPUREAD after GP1(10h) index 7

// ---------------------------------------------------------------------------
// Ports
void gpu_reset(void);
void gpu_install(void); // the register bus and the event point reach the GPU through these
void gpu_gp0(uint32_t word);                          // CPU write to GP0
void gpu_gp0_source(uint32_t word, uint32_t address); // a DMA word and its guest address
// A linked-list packet of count words in RAM from the RAM offset first (plain RAM, not
// wrapping): as gpu_gp0_source for each word, a whole command taken at once.
void gpu_gp0_packet(uint32_t first, uint32_t count);
// Packets of a linked list in their order (runtime/core/io.h), each as gpu_gp0_packet.
struct io_gpu_packet;
void gpu_gp0_packets(const io_gpu_packet* packets, uint32_t n);
void gpu_gp1(uint32_t word);
uint32_t gpu_read(void);   // GPUREAD
uint32_t gpu_status(void); // GPUSTAT
uint64_t gpu_ready_at(uint32_t* busy_read_cycles); // GPUSTAT ready from this cycle; a busy read's cost
void gpu_vblank(void);
void gpu_get_display(gpu_display* out);
void gpu_frame_tick(void); // once per presented frame
// -1 during a CPU-to-VRAM transfer, else the words held of an incomplete command; first,
// held and needed (each may be null) receive the command word and the two counts.
int gpu_pending(int* first, int* held, int* needed);

// Native drawing of mods and custom tracks: forwarded to the renderer with the current draw
// area and drawing offset.
void gpu_external_triangle(const skr_native_vertex v[3], int32_t texture_slot);
void gpu_track_triangle(const skr_native_vertex v[3], uint16_t material, uint16_t second_word);
void gpu_modern_triangle(const skr_native_vertex v[3], int32_t texture_slot);
void gpu_external_mesh(int32_t mesh, const skr_mesh_placement& placement);

// Forget the diagnostics read once from the environment (SK_COPYTRACE, SK_XFER), for tests.
void gpu_forget_environment(void);
// Back to the state of process start: the processor cleared and reset (command history,
// software hold and its messages included), software drawing on, no trace, the command
// counters at 0, the diagnostics unread. For tests; VRAM is left as it is.
void gpu_forget(void);

// ---------------------------------------------------------------------------
// Seam: the renderer's capture calls. They are made only while *skr_active is set; the
// renderer points skr_active at its own flag and fills the calls when it starts. The
// default is no renderer: a null flag, calls that do nothing, nothing drawn, no copy taken.
struct gpu_skr_hooks {
    const int* skr_active;
    void (*skr_tri)(const gpu_draw_vertex& a, const gpu_draw_vertex& b, const gpu_draw_vertex& c,
                    const gpu_draw_state& state);
    void (*skr_fill)(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb);
    int (*skr_vram_copy)(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h);
    int (*skr_area_drawn)(int32_t x, int32_t y, int32_t w, int32_t h);
    void (*skr_vram_write)(int32_t x, int32_t y, int32_t w, int32_t h);
    void (*skr_loading_upload)(int32_t x, int32_t y, int32_t w, int32_t h);
    void (*skr_publication_reset)(void);
    // native drawing; x0..y1 the draw area (inclusive), ox, oy the drawing offset
    void (*skr_external_triangle)(const skr_native_vertex v[3], int32_t slot, int32_t x0,
                                  int32_t y0, int32_t x1, int32_t y1, int32_t ox, int32_t oy);
    void (*skr_track_triangle)(const skr_native_vertex v[3], uint16_t clut, uint16_t texture_word,
                               int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t ox,
                               int32_t oy);
    void (*skr_modern_triangle)(const skr_native_vertex v[3], int32_t slot, int32_t x0, int32_t y0,
                                int32_t x1, int32_t y1, int32_t ox, int32_t oy);
    void (*skr_external_mesh)(int32_t mesh, const skr_mesh_placement& placement, int32_t x0,
                              int32_t y0, int32_t x1, int32_t y1, int32_t ox, int32_t oy);
};
extern gpu_skr_hooks gpu_skr;
void gpu_skr_set_defaults(void);

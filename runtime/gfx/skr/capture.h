// The renderer's capture side: it turns the GPU's triangles, fills, VRAM copies and CPU
// uploads into renderer triangles kept in four command lists, one per home rectangle of
// VRAM, and publishes a finished frame's list with a VRAM snapshot into one of four
// publication slots that the draw side reads at presentation. Plain data work: no GL here.
//
//   lists.cpp      list records, appending, resets and route()
//   publish.cpp    ordering-table announcements, the DMA frame and the publication slots
//   triangles.cpp  skr_tri: packing, precise vertices, class bits, picture substitution;
//                  the item slots and main-menu captions
//   vram.cpp       fills, VRAM copy takeover, area_drawn, upload invalidation
//   capture.cpp    the renderer flag, reset and install
//
// Main thread only. Every producer calls skr_route() first and then appends to the current
// list; nothing on the per-triangle path allocates except list growth (amortised doubling).
#pragma once
#include <cstdint>

#include "runtime/gfx/gpu.h"

// ---------------------------------------------------------------------------
// Records

// One triangle corner (three make a 108-byte triangle).
struct skr_vertex {
    float x, y;          // VRAM pixels, draw offset included; sub-pixel from a precise vertex
    uint8_t r, g, b, a;  // a is 255 for GPU triangles and fills
    float u, v;          // texels in the page; 0..1 across an HD picture; native: unchanged
    uint16_t clut;       // CLUT y * 64 + CLUT x / 16 (the HD picture index for a loading picture)
    uint16_t tpage;      // page x / 64 + 16 * (page y / 256)
    uint16_t mode;       // SKR_MODE_ bits
    uint16_t flags;      // SKR_FLAG_ bits
    uint8_t limits[4];   // texture window: min u, min v, max u, max v
    float camera_z;      // at least 1 for depth-tagged 3D geometry, 0 for 2D
};
static_assert(sizeof(skr_vertex) == 36);

struct skr_triangle {
    skr_vertex v[3];
};
static_assert(sizeof(skr_triangle) == 108);

// Vertex mode bits. Bits 10, 11 and 14 belong to vertices the draw side builds itself.
constexpr uint16_t SKR_MODE_TEXTURED = 0x0001;
constexpr uint16_t SKR_MODE_RAW = 0x0002;      // texture colours without modulation
constexpr uint16_t SKR_MODE_SEMI = 0x0004;
constexpr int SKR_MODE_SEMI_SHIFT = 3;         // bits 3-4: semi-transparency mode
constexpr int SKR_MODE_DEPTH_SHIFT = 5;        // bits 5-6: 0 4-bit CLUT, 1 8-bit, 2 15-bit
constexpr uint16_t SKR_MODE_FILL = 0x0080;
constexpr uint16_t SKR_MODE_EXTERNAL = 0x0100; // external texture
constexpr uint16_t SKR_MODE_DOUBLED = 0x0200;  // doubled colour (modern shading)
constexpr uint16_t SKR_MODE_LOADING = 0x1000;  // loading picture (HD or converted)
constexpr uint16_t SKR_MODE_ART = 0x2000;      // built-in art (HD or converted)

// Vertex flag bits.
constexpr uint16_t SKR_FLAG_TERRAIN = 0x0001;
constexpr uint16_t SKR_FLAG_FULLSCREEN_ART = 0x0008;
constexpr uint16_t SKR_FLAG_MENU_ART = 0x0010;

// One per triangle, in an array beside the triangles.
struct skr_key {
    int16_t x0, y0, x1, y1; // inclusive clip: the drawing area, or a fill's or copy's target
    uint32_t cls;           // class bits, below
    uint32_t mesh;          // a mesh command's placeholder: its number in the list from 1
};
static_assert(sizeof(skr_key) == 16);

// Class bits.
constexpr uint32_t SKR_CLASS_SEMI_MASK = 0x00000007u;   // 0 opaque; 1..4 mode 0..3 plus one
constexpr uint32_t SKR_CLASS_FILL = 0x00000008u;
constexpr int SKR_CLASS_NATIVE_SHIFT = 4;               // bits 4-15: native triangles
constexpr uint32_t SKR_CLASS_NATIVE_MASK = 0x0000FFF0u;
constexpr int SKR_CLASS_ART_SHIFT = 16;                 // bits 16-23: built-in art index + 1
constexpr uint32_t SKR_CLASS_ART_INDEX_MASK = 0x00FF0000u;
constexpr uint32_t SKR_CLASS_ART_CONVERTED = 47;        // a full-screen picture from VRAM
constexpr uint32_t SKR_CLASS_ART = 0x60000000u;         // bits 29 and 30: art picture
constexpr uint32_t SKR_CLASS_OVERLAY = 0x40000000u;     // bit 30 alone: 2D item icon
constexpr uint32_t SKR_CLASS_DEPTH = 0x80000000u;

struct skr_mesh_command {
    int32_t mesh; // skr_mesh id; 0 or an id outside the mesh store means none
    skr_mesh_placement placement; // the draw offset already added to the screen centre
};
static_assert(sizeof(skr_mesh_command) == 68);

struct skr_command_list {
    skr_mesh_command* meshes;
    uint32_t mesh_count, mesh_capacity; // grown 32, 64, 128, ...
    skr_triangle* tris;                 // grown together with keys: 8192, 16384, ...
    skr_key* keys;
    int32_t count, capacity;
    int32_t home_valid;
    int32_t home_x0, home_y0, home_x1, home_y1; // inclusive, VRAM pixels
    int32_t cpu;     // a CPU upload overwrote part of the home after drawing began
    int32_t cleared; // began with a fill or copy over at least 90% of the home
    int32_t native;  // holds mesh commands or native triangles
    uint32_t generation;
    uint32_t change; // raised by every reset, appended triangle and CPU invalidation
};

// An inclusive rectangle of VRAM pixels: a list's home, a fill, a copy's source or target.
struct skr_vram_rect {
    int32_t x0, y0, x1, y1;
};
inline skr_vram_rect skr_home_of(const skr_command_list& l) {
    return {l.home_x0, l.home_y0, l.home_x1, l.home_y1};
}
inline bool skr_rects_overlap(const skr_vram_rect& a, const skr_vram_rect& b) {
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}
inline int64_t skr_rect_size(const skr_vram_rect& r) {
    return (int64_t)(r.x1 - r.x0 + 1) * (int64_t)(r.y1 - r.y0 + 1);
}

constexpr int SKR_LISTS = 4;
constexpr int32_t SKR_LIST_MAX_TRIANGLES = 1500000;
constexpr int32_t SKR_LIST_FIRST_CAPACITY = 8192;
constexpr uint32_t SKR_MESH_FIRST_CAPACITY = 32;

// ---------------------------------------------------------------------------
// Lists and routing

extern skr_command_list skr_lists[SKR_LISTS];
// The order of use: [0] C (current, most recently used), [1] F, [2] P, [3] Q (least).
enum { SKR_C = 0, SKR_F = 1, SKR_P = 2, SKR_Q = 3 };
extern skr_command_list* skr_order[SKR_LISTS];
extern skr_command_list* skr_frame_scope_list; // the DMA frame's target list, or null
extern int skr_precise_3d;                      // precise positions used (SK_PRECISE_3D)
extern uint32_t skr_gens;                       // generation counter

inline skr_command_list* skr_current(void) { return skr_order[SKR_C]; }

// Appends to the current list. Beyond SKR_LIST_MAX_TRIANGLES the triangle is dropped.
void skr_push(const skr_triangle& tri, const skr_key& key);
// Appends a mesh command and its placeholder triangle (which keeps its drawing order).
void skr_push_mesh_command(const skr_mesh_command& command, const skr_key& key);
uint32_t skr_list_reset(skr_command_list* list, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Makes the list for a draw area current; clearing is 1 for fills and VRAM copies.
void skr_route(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int clearing);
// The order turns once: Q <- P, P <- F, F <- C, C <- Q (the frame start uses it too).
void skr_order_take_least_recent(void);

// References on meshes held by list and publication mesh commands. The mesh store fills
// these; the default (no store) keeps no count.
struct skr_mesh_refs_t {
    void (*retain)(int32_t mesh);  // ids outside the store are ignored
    void (*release)(int32_t mesh);
};
extern skr_mesh_refs_t skr_mesh_refs;
void skr_mesh_refs_set_defaults(void);

// ---------------------------------------------------------------------------
// Frame publication

struct skr_expected_record {
    uint32_t address;      // the table's first node, & 0x1FFFFC
    int32_t x, y;          // frame rectangle origin; 0 until one is attached
    int32_t width, height; // 0: no rectangle
};
constexpr int SKR_EXPECTED_MAX = 32;
extern skr_expected_record skr_expected_ot[SKR_EXPECTED_MAX];
extern int skr_expected_count;

struct skr_publication {
    skr_command_list list; // the published header; storage of the slot's own. Its generation
                           // is the slot's sequence number with bit 31 set.
    uint16_t* vram;        // GPU_VRAM_WIDTH x GPU_VRAM_HEIGHT snapshot, made at first use
    uint32_t sequence;     // publication_serial when published
    uint32_t vram_serial;  // vram_write_serial when the snapshot was copied
    int32_t valid;
};
constexpr int SKR_PUBLICATIONS = 4;
extern skr_publication skr_publications[SKR_PUBLICATIONS];
extern int skr_publication_dma;                 // the DMA in progress was announced
extern uint32_t skr_dma_revision[SKR_LISTS];    // change counters at the DMA's start
extern uint32_t skr_publication_serial;
extern int skr_render_diag_pending;             // the next present writes the diagnostic

void skr_expect_ot(uint32_t address);
void skr_expect_frame(uint32_t address, int32_t x, int32_t y, int32_t width, int32_t height);
void skr_dma_begin(uint32_t address);
void skr_dma_end(int completed);
void skr_publication_commit(skr_command_list* list);
void skr_publication_release(int slot);
void skr_publication_reset(void);
void skr_debug_request_capture(void);

// The same announcements in the guest convention, for the translated game's hooks:
// skr_expect_ot_hook: R[4] = the table's first node (the ordering-table draw routine).
// skr_expect_frame_hook: R[4] = the table, R[5] = the frame's draw record, whose 16-bit
// fields at +24, +26 (signed x, y), +28, +30 (width, height) are the frame rectangle.
void skr_expect_ot_hook(void);
void skr_expect_frame_hook(void);
// skr_expect_frame_area_hook (runtime/guest/hooks.h): R[4] = the table, R[5], R[6], R[7] = x, y,
// width and the word at sp+16 = height (the frame manager's present).
void skr_expect_frame_area_hook(void);
constexpr uint32_t SKR_DRAW_RECORD_X = 24;
constexpr uint32_t SKR_DRAW_RECORD_Y = 26;
constexpr uint32_t SKR_DRAW_RECORD_W = 28;
constexpr uint32_t SKR_DRAW_RECORD_H = 30;

// ---------------------------------------------------------------------------
// Fills, copies and CPU writes

extern uint8_t skr_vram_row_dirty[GPU_VRAM_HEIGHT]; // rows to upload to the VRAM texture
extern int skr_vram_has_dirty;
extern uint32_t skr_vram_write_serial; // raised by every call that marks a row; starts at 1

void skr_fill(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rgb);
int skr_vram_copy(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t width, int32_t height);
int skr_area_drawn(int32_t x, int32_t y, int32_t width, int32_t height);
void skr_vram_write(int32_t x, int32_t y, int32_t width, int32_t height);
void skr_vram_mark_dirty(int32_t first_row, int32_t rows);

// ---------------------------------------------------------------------------
// Triangles

void skr_tri(const gpu_draw_vertex& a, const gpu_draw_vertex& b, const gpu_draw_vertex& c,
             const gpu_draw_state& state);

// HD item slots: the UI font recognition marks the fonts slots whose icons get HD art.
struct skr_item_slot {
    int32_t enabled;
    uint16_t clut;  // CLUT word
    uint16_t tpage; // texture page index (5 bits)
};
constexpr int SKR_ITEM_SLOTS = 8;
extern skr_item_slot skr_hd_item_slots[SKR_ITEM_SLOTS];
struct skr_texel_rect {
    int32_t u0, u1, v0, v1; // inclusive
};
constexpr int SKR_ITEM_RECTS = 7;
extern const skr_texel_rect skr_hd_items[SKR_ITEM_RECTS];
void skr_ui_items_register(int32_t slot, int32_t enabled, uint32_t clut, uint32_t tpage);
void skr_ui_font_register(int32_t slot, int32_t kind, uint32_t palette, uint32_t page);

// Native main-menu captions, drawn by the draw side.
struct skr_menu_caption {
    char text[32]; // at most 31 characters
    float x, y, scale;
    int32_t highlighted;
};
constexpr int SKR_MENU_CAPTIONS = 10;
extern skr_menu_caption skr_menu_captions[SKR_MENU_CAPTIONS];
extern int skr_menu_caption_count;
void skr_main_menu_begin(void);
void skr_main_menu_text(const char* text, float x, float y, float scale, int32_t highlighted);

// ---------------------------------------------------------------------------
// Recognised pictures. The HD loading screens and built-in art keep their recognition
// state here, and the GL side uploads converted pictures through upload_converted. Until
// that component fills it nothing is recognised, so no triangle is substituted.
constexpr int SKR_ART_ROWS = 46;
constexpr int32_t SKR_LOADING_W = 192, SKR_LOADING_H = 240;     // VRAM pixels of the picture
constexpr int32_t SKR_LOADING_TEXELS_W = 384;                     // 8-bit texels, and HD units
constexpr int32_t SKR_CONVERTED_ART_W = 640, SKR_CONVERTED_ART_H = 240;
constexpr int32_t SKR_ART_VANILLA_UPLOAD_W = 320, SKR_ART_VANILLA_UPLOAD_H = 240;

struct skr_art_row {
    // the columns of the built-in art table that triangles use
    int32_t depth;                // texture colour depth (0 4-bit, 1 8-bit)
    int32_t u_offset, v_offset;
    int32_t display_w, display_h; // texels the HD picture spans
    int32_t kind;                 // 0 small icon, 1 full screen, 2 main menu, 3 options screen
    int32_t upload_w, upload_h;   // VRAM pixels of the game's upload
    // recognition
    int32_t active;      // the picture is in VRAM at x, y
    int32_t x, y;
    int32_t has_texture; // its HD texture is loaded
};

enum skr_converted_kind { SKR_CONVERTED_LOADING = 0, SKR_CONVERTED_ART = 1 };

struct skr_pictures_t {
    int32_t loading_active; // a loading picture is recognised at loading_x, loading_y
    int32_t loading_x, loading_y;
    int32_t loading_active_idx;       // chosen HD picture, -1 none
    int32_t loading_count;            // HD pictures
    const uint32_t* loading_textures; // loading_count texture names, 0 = not loaded
    const uint16_t* loading_indices;  // captured picture: 240 rows of 192 words, or null
    skr_art_row art[SKR_ART_ROWS];
    int32_t builtin_vanilla_slot;     // row of the captured full-screen picture; >= 46 none
    const uint16_t* builtin_vanilla_indices; // 240 rows of 320 words, or null
    // Uploads a converted picture (RGBA8, rows top to bottom): the loading picture
    // 384 x 240, the built-in one 640 x 240. Null: nothing to upload to.
    void (*upload_converted)(int kind, const uint8_t* rgba, int32_t width, int32_t height);
};
extern skr_pictures_t skr_pictures;
void skr_pictures_set_defaults(void); // nothing recognised, no table, no pictures, no upload
// Forgets what is recognised and captured; the table columns, the HD pictures' presence and
// upload_converted (filled by their components when they start) stay.
void skr_pictures_forget(void);

// The converted textures made from the game's own pictures in original-assets mode.
struct skr_converted_texture {
    int32_t ready;
    int32_t clut_x, clut_y; // the CLUT position it was made with
};
extern skr_converted_texture skr_converted[2];
void skr_converted_forget(void); // a new picture was captured: both must be made again

// ---------------------------------------------------------------------------
// The renderer flag, reset and install

extern int skr_active; // the renderer runs: the GPU and the bus call the capture side
// Raised by every skr_capture_reset: the presentation's images from before it are stale.
extern uint32_t skr_capture_resets;
// Back to the start state: lists empty without homes in their first order, no frame
// target, publications released, no announcements, the VRAM serial and dirty rows at their
// start, item slots and captions cleared, nothing recognised (skr_pictures_forget). The
// generation and publication counters are never set back (so no number repeats within a
// process) and skr_capture_resets rises. List storage is kept.
void skr_capture_reset(void);
// The reset, the list storage freed and the counters back to 0 as at process start, for
// tests.
void skr_capture_forget(void);
// Re-arms the once-per-process log lines and forgets SK_COPYTRACE, for tests.
void skr_forget_environment(void);
// Fills the GPU's renderer seam (triangles, fills, copies, area_drawn, uploads,
// publication reset, the flag), the bus's DMA announcements and flag, and the world
// rectangle of the custom-track view seam.
void skr_install(void);

// Inside the capture side: the once-per-process log lines and the SK_COPYTRACE switch.
extern int skr_logged_frame_target, skr_logged_publish, skr_logged_subpixel;
extern int skr_copytrace; // -1 until read

// HD loading screens and built-in art: the PC pictures that stand in for the game's own
// loading picture, full-screen pictures and a few small ones.
//
//   art_table.cpp   builtin_art_defs and the loading picture hashes (the game's pictures)
//   art.cpp         start-up loading from "resources/", the start-up art variant, previews
//   art_upload.cpp  recognition when an upload into VRAM completes, the deck of HD screens
//
// At start-up the pictures are decoded into RGBA pixels here; the renderer's start-up then
// makes textures of them and hands the names back (loading_texture_made,
// builtin_art_texture_made). Recognition writes skr_pictures (capture.h), which the
// triangle translation reads and CPU uploads clear. Main thread only.
#pragma once
#include <cstdint>

#include "runtime/gfx/skr/capture.h"

// ---------------------------------------------------------------------------
// The table of known pictures

struct builtin_art_def {
    const char* name;
    const char* path;           // the replacement PNG
    uint32_t hash;              // FNV-1a of the game's upload of the picture
    int32_t upload_w, upload_h; // 16-bit VRAM units
    int32_t depth;              // 0 4-bit CLUT, 1 8-bit CLUT
    int32_t u_offset, v_offset; // texels of the content inside the upload
    int32_t display_w, display_h;
    int32_t kind; // 0 small picture, 1 full screen, 2 main menu, 3 options screen
    int32_t reserved;
};
static_assert(sizeof(builtin_art_def) == 56);

constexpr int SKR_LOADING_PICTURES = 10; // the game's loading pictures PSXWAIT0..9
constexpr int SKR_LOADING_MAX = 32;      // HD loading screens

// The game's pictures, in row order.
extern const builtin_art_def builtin_art_defs[SKR_ART_ROWS];
extern const uint32_t builtin_loading_hashes[SKR_LOADING_PICTURES];

// The table in force: the game's by default. Tests put in their own rows and loading
// hashes (both copied); null for either goes back to the game's. Recognition is forgotten.
void skr_art_use_table(const builtin_art_def* rows, const uint32_t* loading_hashes);
const builtin_art_def* skr_art_rows(void); // SKR_ART_ROWS rows

// ---------------------------------------------------------------------------
// Decoded pictures and their textures

struct skr_art_picture {
    uint8_t* rgba; // width x height RGBA8, rows top to bottom; null once made a texture
    int32_t width, height;
};

extern skr_art_picture loading_pictures[SKR_LOADING_MAX]; // [0, loading_count)
extern char loading_names[SKR_LOADING_MAX][256];          // file names in "resources/loading"
extern uint32_t loading_textures[SKR_LOADING_MAX];        // texture names, 0 = none yet
extern int32_t loading_count;
extern skr_art_picture builtin_art_pictures[SKR_ART_ROWS]; // rgba null: not loaded or made
extern int32_t builtin_art_loaded[SKR_ART_ROWS];           // the replacement decoded
extern uint32_t builtin_art_texture[SKR_ART_ROWS];         // texture names, 0 = none
extern int32_t startup_art_variant;                        // 0..2, -1 until chosen

// Loads up to 32 HD loading screens: "resources/loading/PSXWAIT0.png" .. "PSXWAIT31.png"
// first, then other ".png" files of that folder in byte order of their names. Pictures
// wider or taller than max_texture_size are skipped (0: no limit beyond the PNG reader's).
void loading_init(int32_t max_texture_size);
// Loads the 46 replacements; on the first call of the process it chooses the start-up art
// variant from "profiles/startup_art.txt" and writes the next one back. Called again after
// the renderer dropped its textures: every texture name is forgotten.
void builtin_art_init(int32_t max_texture_size);
// The renderer's start-up made a texture of a picture (0: it could not): the name is kept
// and the pixels freed. Indices out of range are ignored.
void loading_texture_made(int32_t index, uint32_t texture);
void builtin_art_texture_made(int32_t row, uint32_t texture);
// Frees every decoded picture and forgets the textures (shutdown, tests).
void skr_art_free(void);

// A custom-track preview: decoded RGBA pixels (freed by the caller with free) when the file
// is a PNG of 24 bytes to 16 MiB whose header gives 1..2048 on both sides; else null.
uint8_t* track_preview_read(const char* path, int* width, int* height);
constexpr long SKR_PREVIEW_FILE_MAX = 16L << 20;
constexpr int32_t SKR_PREVIEW_SIDE_MAX = 2048;

// ---------------------------------------------------------------------------
// Recognition

// The GPU calls this when a CPU-to-VRAM transfer has delivered its last word.
void skr_loading_upload(int32_t x, int32_t y, int32_t width, int32_t height);
// At every core reset: the loading picture is forgotten (built-in art is kept).
void skr_loading_reset(void);
int skr_is_loading(void);

// FNV-1a over a VRAM rectangle, row by row, each pixel low byte then high byte.
uint32_t skr_art_upload_hash(int32_t x, int32_t y, int32_t width, int32_t height);
constexpr uint32_t SKR_FNV_BASIS = 2166136261u;
constexpr uint32_t SKR_FNV_PRIME = 16777619u;

// The deck of HD loading screens.
extern int32_t loading_deck[SKR_LOADING_MAX];
extern int32_t loading_deck_size, loading_deck_pos, last_loading_picked;
constexpr uint32_t SKR_DECK_LCG_MUL = 1664525u, SKR_DECK_LCG_ADD = 1013904223u;
// The seed of a new deal: the current time XOR the high-resolution counter. Tests replace it.
extern uint32_t (*loading_seed_source)(void);
uint32_t loading_seed_default(void);

// Fills the GPU's upload seam and the picture columns of skr_pictures.
void skr_art_install(void);
// Re-reads SK_LOADING_TRACE and SK_LOADING_DETERMINISTIC at next use and lets the start-up
// variant be chosen again, for tests.
void skr_art_forget_environment(void);

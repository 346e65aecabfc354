// Recognising the game's pictures when their upload into VRAM completes: the built-in art
// rows by upload size and hash, and the loading picture, for which an HD loading screen is
// dealt from a shuffled deck. The recognition state lives in skr_pictures.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/gfx/skr/art.h"
#include "runtime/platform/env.h"

// Matches each finished VRAM upload against known picture hashes and records the match in
// skr_pictures for the drawing side. skr_art_install publishes the table's columns and hooks
// skr_loading_upload into the GPU; from then on an upload is tested first as built-in art, then,
// if it has the loading picture's size, as a loading picture. A recognised loading picture also
// takes a card from the shuffled deck, which picks the HD screen. The table and the environment
// settings are set up lazily, so both must be ensured before any recognition runs.
int32_t loading_deck[SKR_LOADING_MAX];
int32_t loading_deck_size = 0, loading_deck_pos = 0, last_loading_picked = -1;

uint32_t loading_seed_default(void) {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    // The tick count is cut to its low 32 bits, enough to make two deals within the same second
    // differ.
    return (uint32_t)std::time(nullptr) ^ (uint32_t)ticks;
}
uint32_t (*loading_seed_source)(void) = loading_seed_default;

namespace {
// The captured indices of the last recognised pictures.
uint16_t loading_vanilla_vram[SKR_LOADING_H * SKR_LOADING_W];
// One buffer serves every full-screen row, so it holds only the latest match; builtin_vanilla_slot
// says whose it is.
uint16_t builtin_vanilla_vram[SKR_ART_VANILLA_UPLOAD_H * SKR_ART_VANILLA_UPLOAD_W];

// The table in force and the distinct upload sizes of its rows.
builtin_art_def table_rows[SKR_ART_ROWS];
uint32_t table_loading[SKR_LOADING_PICTURES];
bool table_ready = false;
struct upload_size {
    int32_t w, h;
};
upload_size sizes[SKR_ART_ROWS];
int size_count = 0;

int loading_trace = -1;          // SK_LOADING_TRACE, read at first use
int deterministic = -1;          // SK_LOADING_DETERMINISTIC is set, read at first use
int32_t deterministic_value = 0; // and its integer value

constexpr int32_t DEPTH_8BIT = 1;

// Must run before the flags are tested: an unread flag is -1, which would count as true.
void read_environment(void) {
    if (loading_trace < 0) loading_trace = platform_env_on("SK_LOADING_TRACE") ? 1 : 0;
    if (deterministic < 0) {
        const char* d = platform_env_get("SK_LOADING_DETERMINISTIC");
        // Being set is what counts, so a value of "0" still turns the fixed choice on.
        deterministic = d ? 1 : 0;
        deterministic_value = d ? std::atoi(d) : 0;
    }
}

// Null for either argument selects the game's own data. Both tables are copied, so the caller's
// arrays need not outlive the call.
void table_set(const builtin_art_def* rows, const uint32_t* loading) {
    std::memcpy(table_rows, rows ? rows : builtin_art_defs, sizeof table_rows);
    std::memcpy(table_loading, loading ? loading : builtin_loading_hashes, sizeof table_loading);
    size_count = 0;
    for (const builtin_art_def& r : table_rows) {
        bool known = false;
        for (int i = 0; i < size_count; i++)
            known |= sizes[i].w == r.upload_w && sizes[i].h == r.upload_h;
        // Cannot overflow, since each row adds at most one size. The game's 46 rows reduce to
        // three: 320x240, 64x256 and 4x16.
        if (!known) sizes[size_count++] = {r.upload_w, r.upload_h};
    }
    table_ready = true;
}

void table_ensure(void) {
    if (!table_ready) table_set(nullptr, nullptr);
}

// The rows' columns that the triangle translation reads; recognition is forgotten.
void publish_columns(void) {
    for (int i = 0; i < SKR_ART_ROWS; i++) {
        const builtin_art_def& d = table_rows[i];
        skr_art_row& r = skr_pictures.art[i];
        r.depth = d.depth;
        r.u_offset = d.u_offset;
        r.v_offset = d.v_offset;
        r.display_w = d.display_w;
        r.display_h = d.display_h;
        r.kind = d.kind;
        r.upload_w = d.upload_w;
        r.upload_h = d.upload_h;
        r.active = r.x = r.y = 0;
        // Taken from the texture name rather than cleared, so changing the table keeps textures
        // already made.
        r.has_texture = builtin_art_texture[i] != 0;
    }
    // One past the last row stands for no picture.
    skr_pictures.builtin_vanilla_slot = SKR_ART_ROWS;
    skr_pictures.builtin_vanilla_indices = nullptr;
}

// Comparing against the VRAM size minus w and h, both already known positive, avoids the overflow
// that x + w could have.
bool inside_vram(int32_t x, int32_t y, int32_t w, int32_t h) {
    return x >= 0 && y >= 0 && w > 0 && h > 0 && x <= GPU_VRAM_WIDTH - w &&
           y <= GPU_VRAM_HEIGHT - h;
}

// Packs the rectangle tightly: the copy's rows are w units apart, while VRAM rows are
// GPU_VRAM_WIDTH apart.
void copy_rect(uint16_t* out, int32_t x, int32_t y, int32_t w, int32_t h) {
    for (int32_t row = 0; row < h; row++)
        std::memcpy(out + (size_t)row * w, gpu_vram + (size_t)(y + row) * GPU_VRAM_WIDTH + x,
                    (size_t)w * sizeof(uint16_t));
}

void recognise_art(int32_t x, int32_t y, int32_t w, int32_t h) {
    bool sized = false;
    // The size test comes first so that only uploads of a known size pay for hashing.
    for (int i = 0; i < size_count && !sized; i++) sized = sizes[i].w == w && sizes[i].h == h;
    if (!sized) return;
    const uint32_t hash = skr_art_upload_hash(x, y, w, h);
    for (int i = 0; i < SKR_ART_ROWS; i++) {
        const builtin_art_def& d = table_rows[i];
        if (d.upload_w != w || d.upload_h != h || d.hash != hash) continue;
        skr_art_row& r = skr_pictures.art[i];
        r.active = 1;
        r.x = x;
        r.y = y;
        // The original indices are kept only for full-size 8-bit pictures of kind 1 and up, which
        // is what the buffer is sized for.
        if (w == SKR_ART_VANILLA_UPLOAD_W && h == SKR_ART_VANILLA_UPLOAD_H && d.kind > 0 &&
            d.depth == DEPTH_8BIT) {
            copy_rect(builtin_vanilla_vram, x, y, w, h);
            skr_pictures.builtin_vanilla_slot = i;
            skr_pictures.builtin_vanilla_indices = builtin_vanilla_vram;
            // The indices have just changed, so anything converted from the previous ones is out
            // of date.
            skr_converted[SKR_CONVERTED_ART].ready = 0;
        }
        if (builtin_art_loaded[i] || builtin_art_texture[i])
            std::fprintf(stderr, "builtin-art: %s recognized at VRAM %d,%d\n", d.name, x, y);
        return;
    }
}

// The next card of the deck, dealing a new one when it is used up or was dealt for
// another number of screens. A new deal never starts with the screen shown last.
int32_t deal(int32_t count) {
    if (loading_deck_size != count || loading_deck_pos >= loading_deck_size) {
        for (int32_t i = 0; i < count; i++) loading_deck[i] = i;
        uint32_t seed = loading_seed_source();
        // Fisher-Yates shuffle driven by a linear congruential generator that wraps at 32 bits.
        // With count 3, k runs 3, 2: card 2 swaps with one of 0..2, then card 1 with one of 0..1.
        for (int32_t k = count; k >= 2; k--) {
            seed = seed * SKR_DECK_LCG_MUL + SKR_DECK_LCG_ADD;
            const uint32_t j = seed % (uint32_t)k;
            const int32_t t = loading_deck[k - 1];
            loading_deck[k - 1] = loading_deck[j];
            loading_deck[j] = t;
        }
        // Swaps the repeated card to the end. With last pick 2, the deck 2, 0, 1 becomes 1, 0, 2.
        // A single screen has to repeat.
        if (count > 1 && loading_deck[0] == last_loading_picked) {
            loading_deck[0] = loading_deck[count - 1];
            loading_deck[count - 1] = last_loading_picked;
        }
        loading_deck_size = count;
        loading_deck_pos = 0;
    }
    const int32_t card = loading_deck[loading_deck_pos++];
    last_loading_picked = card;
    return card;
}

void recognise_loading(int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x + SKR_LOADING_W > GPU_VRAM_WIDTH || y + SKR_LOADING_H > GPU_VRAM_HEIGHT)
        return;
    const uint32_t hash = skr_art_upload_hash(x, y, SKR_LOADING_W, SKR_LOADING_H);
    // Printed before the match is looked up, so unknown pictures of this size show their hash too.
    if (loading_trace) std::fprintf(stderr, "loading-trace hash %08x\n", hash);
    int n = -1;
    for (int i = 0; i < SKR_LOADING_PICTURES && n < 0; i++)
        if (table_loading[i] == hash) n = i;
    if (n < 0) return;

    copy_rect(loading_vanilla_vram, x, y, SKR_LOADING_W, SKR_LOADING_H);
    skr_pictures_t& pic = skr_pictures;
    pic.loading_active = 1;
    pic.loading_x = x;
    pic.loading_y = y;
    pic.loading_indices = loading_vanilla_vram;
    skr_converted[SKR_CONVERTED_LOADING].ready = 0;

    const int32_t count = loading_count;
    // Without HD screens the picture still counts as active and its indices are kept, but no card
    // is drawn.
    if (count <= 0) return;
    int32_t idx;
    // The fixed choice depends only on the picture and leaves the deck alone. With a value of 4,
    // PSXWAIT7 gives 7 % 4 = 3; a value below 1, or text that is not a number, falls back to the
    // screen count.
    if (deterministic)
        idx = n % (deterministic_value >= 1 ? deterministic_value : count);
    else
        idx = deal(count);
    pic.loading_active_idx = idx;
    std::fprintf(stderr, "loading-hd: PSXWAIT%d recognized at VRAM %d,%d -> HD %d/%d\n", n, x, y,
                 idx, count);
}
} // namespace

// The table must be set first, because publish_columns reads the new rows; it forgets the
// recognised art, and the reset forgets the loading picture.
void skr_art_use_table(const builtin_art_def* rows, const uint32_t* loading_hashes) {
    table_set(rows, loading_hashes);
    publish_columns();
    skr_loading_reset();
}

const builtin_art_def* skr_art_rows(void) {
    table_ensure();
    return table_rows;
}

// Does no bounds check: the rectangle must lie inside VRAM, which both recognisers' paths
// establish beforehand.
uint32_t skr_art_upload_hash(int32_t x, int32_t y, int32_t width, int32_t height) {
    uint32_t h = SKR_FNV_BASIS;
    for (int32_t row = 0; row < height; row++) {
        const uint16_t* p = gpu_vram + (size_t)(y + row) * GPU_VRAM_WIDTH + x;
        for (int32_t col = 0; col < width; col++) {
            h = (h ^ (uint32_t)(p[col] & 0xFF)) * SKR_FNV_PRIME;
            h = (h ^ (uint32_t)(p[col] >> 8)) * SKR_FNV_PRIME;
        }
    }
    return h;
}

void skr_loading_upload(int32_t x, int32_t y, int32_t width, int32_t height) {
    table_ensure();
    read_environment();
    if (inside_vram(x, y, width, height)) recognise_art(x, y, width, height);
    if (loading_trace)
        std::fprintf(stderr, "loading-trace upload %d,%d %dx%d\n", x, y, width, height);
    if (width == SKR_LOADING_W && height == SKR_LOADING_H) recognise_loading(x, y);
}

// The deck and the last pick are untouched, so the rotation carries on after a reset.
void skr_loading_reset(void) {
    skr_pictures_t& pic = skr_pictures;
    pic.loading_active = 0;
    pic.loading_active_idx = -1;
    pic.loading_indices = nullptr;
    skr_converted[SKR_CONVERTED_LOADING] = {};
}

int skr_is_loading(void) { return skr_pictures.loading_active; }

void skr_art_install(void) {
    table_ensure();
    publish_columns();
    skr_pictures.loading_count = loading_count;
    // Shares the array itself, so texture names stored later are seen without installing again.
    skr_pictures.loading_textures = loading_textures;
    gpu_skr.skr_loading_upload = skr_loading_upload;
}

void skr_art_forget_environment(void) {
    loading_trace = -1;
    deterministic = -1;
    deterministic_value = 0;
    // A negative variant makes the next builtin_art_init choose again.
    startup_art_variant = -1;
}

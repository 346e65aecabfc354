// Triangle translation: every GPU triangle becomes one renderer triangle in the routed
// list. It takes the precise sub-pixel positions and camera depth when all three corners
// have them, packs the texture state, classifies it, and substitutes pictures: 2D item
// icons are marked as overlay, the loading picture and the built-in screens go to their HD
// replacements, or, in original-assets mode, to smooth textures converted from VRAM.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/settings/settings_model.h"

skr_item_slot skr_hd_item_slots[SKR_ITEM_SLOTS];
const skr_texel_rect skr_hd_items[SKR_ITEM_RECTS] = {
    {17, 47, 1, 41},   {17, 47, 42, 81},   {17, 47, 82, 122}, {17, 47, 123, 163},
    {17, 47, 170, 210}, {17, 47, 211, 250}, {48, 78, 1, 41},
};
skr_menu_caption skr_menu_captions[SKR_MENU_CAPTIONS];
int skr_menu_caption_count = 0;
skr_pictures_t skr_pictures = {0, 0, 0, -1, 0, nullptr, nullptr, {}, SKR_ART_ROWS, nullptr, nullptr};
skr_converted_texture skr_converted[2];

int skr_logged_subpixel = 0; // once per process

namespace {
constexpr float LOADING_HD_W = 384.0f, LOADING_HD_H = 240.0f;
constexpr int32_t LOADING_MIN_SPAN = 180; // texel rows of a loading-picture triangle
constexpr int32_t ART_MIN_SPAN = 200;     // texel rows of a full-screen art triangle
constexpr int32_t DEPTH_8BIT = 1;

struct tri_in {
    const gpu_draw_vertex* v[3];
    const gpu_draw_state* st;
};

bool all_depths_at_most_zero(const tri_in& t) {
    return t.v[0]->z <= 0.0f && t.v[1]->z <= 0.0f && t.v[2]->z <= 0.0f;
}

int32_t v_span(const tri_in& t) {
    int32_t lo = t.v[0]->v, hi = t.v[0]->v;
    for (int i = 1; i < 3; i++) {
        if (t.v[i]->v < lo) lo = t.v[i]->v;
        if (t.v[i]->v > hi) hi = t.v[i]->v;
    }
    return hi - lo;
}

// The largest of -1 and the three v, minus the smallest of 256 and the three v.
int32_t art_span(const tri_in& t) {
    int32_t hi = -1, lo = 256;
    for (int i = 0; i < 3; i++) {
        if (t.v[i]->v > hi) hi = t.v[i]->v;
        if (t.v[i]->v < lo) lo = t.v[i]->v;
    }
    return hi - lo;
}

// The loading picture's texel offsets for this page, and whether all corners lie on it.
bool on_loading_picture(const tri_in& t, float* du, float* dv) {
    *du = (float)(2 * (t.st->tpage_x - skr_pictures.loading_x));
    *dv = (float)(t.st->tpage_y - skr_pictures.loading_y);
    for (int i = 0; i < 3; i++) {
        float u = (float)t.v[i]->u + *du, v = (float)t.v[i]->v + *dv;
        if (u < -0.5f || u > LOADING_HD_W + 0.5f || v < -0.5f || v > LOADING_HD_H + 0.5f) return false;
    }
    return true;
}

// Normalised picture coordinates of the corners for an art row; false when outside 0..1.
bool on_art(const tri_in& t, const skr_art_row& row, int32_t du, int32_t dv, float U[3], float V[3]) {
    if (row.display_w <= 0 || row.display_h <= 0) return false;
    for (int i = 0; i < 3; i++) {
        U[i] = (float)(t.v[i]->u + du) / (float)row.display_w;
        V[i] = (float)(t.v[i]->v + dv) / (float)row.display_h;
        if (!(U[i] >= 0.0f && U[i] <= 1.0f && V[i] >= 0.0f && V[i] <= 1.0f)) return false;
    }
    return true;
}

uint32_t semi_bits(const gpu_draw_state& st) {
    return st.semi_transparent ? (uint32_t)(st.semi_mode & 3) + 1 : 0;
}

uint8_t channel_of(uint16_t p, int shift) {
    return (uint8_t)((((p >> shift) & 31) * 255 + 15) / 31);
}

// Converts a captured 8-bit picture (two indices a word, low byte first) through the CLUT
// in VRAM and hands it to the GL side. False when the buffer cannot be had.
bool convert(int kind, const uint16_t* indices, int32_t words_w, int32_t rows, int32_t clut_x,
             int32_t clut_y) {
    const int32_t w = 2 * words_w;
    uint8_t* rgba = (uint8_t*)std::malloc((size_t)w * rows * 4);
    if (!rgba) return false;
    const uint16_t* clut_row = gpu_vram + (size_t)(clut_y & (GPU_VRAM_HEIGHT - 1)) * GPU_VRAM_WIDTH;
    uint8_t* o = rgba;
    for (int32_t i = 0; i < words_w * rows; i++) {
        const uint16_t word = indices[i];
        for (int half = 0; half < 2; half++, o += 4) {
            const uint32_t index = half ? word >> 8 : word & 0xFF;
            const uint16_t p = clut_row[(clut_x + (int32_t)index) & (GPU_VRAM_WIDTH - 1)];
            if (p == 0) {
                o[0] = o[1] = o[2] = o[3] = 0;
            } else {
                o[0] = channel_of(p, 0);
                o[1] = channel_of(p, 5);
                o[2] = channel_of(p, 10);
                o[3] = 255;
            }
        }
    }
    if (skr_pictures.upload_converted) skr_pictures.upload_converted(kind, rgba, w, rows);
    std::free(rgba);
    skr_converted[kind] = {1, clut_x, clut_y};
    return true;
}

// The converted texture for this CLUT, made when missing or made for another CLUT.
bool converted_ready(int kind, const uint16_t* indices, int32_t words_w, int32_t rows,
                     const gpu_draw_state& st) {
    const skr_converted_texture& c = skr_converted[kind];
    if (c.ready && c.clut_x == st.clut_x && c.clut_y == st.clut_y) return true;
    return convert(kind, indices, words_w, rows, st.clut_x, st.clut_y);
}

void set_picture(skr_triangle& out, uint16_t mode_bit, uint16_t flags, const float U[3],
                 const float V[3]) {
    for (int i = 0; i < 3; i++) {
        skr_vertex& v = out.v[i];
        v.mode = (uint16_t)((v.mode & SKR_MODE_RAW) | mode_bit);
        v.flags = flags;
        v.camera_z = 0.0f;
        v.u = U[i];
        v.v = V[i];
    }
}

// Step "HD loading picture": redirects an opaque 2D triangle on the loading picture to the
// chosen HD picture.
void substitute_loading(const tri_in& t, skr_triangle& out, skr_key& key) {
    const skr_pictures_t& pic = skr_pictures;
    if (!all_depths_at_most_zero(t) || v_span(t) < LOADING_MIN_SPAN || !pic.loading_active) return;
    const int32_t idx = pic.loading_active_idx;
    if (idx < 0 || idx >= pic.loading_count || !pic.loading_textures || !pic.loading_textures[idx])
        return;
    float du, dv;
    if (!on_loading_picture(t, &du, &dv)) return;
    float U[3], V[3];
    for (int i = 0; i < 3; i++) {
        U[i] = ((float)t.v[i]->u + du) / LOADING_HD_W;
        V[i] = ((float)t.v[i]->v + dv) / LOADING_HD_H;
    }
    set_picture(out, SKR_MODE_LOADING, SKR_FLAG_FULLSCREEN_ART, U, V);
    for (skr_vertex& v : out.v) v.clut = (uint16_t)idx;
    key.cls = 0;
}

// Step "built-in art": the first recognised row with an HD texture that the triangle lies
// on. True when it took the triangle.
bool substitute_art(const tri_in& t, skr_triangle& out, skr_key& key) {
    if (!all_depths_at_most_zero(t)) return false;
    const gpu_draw_state& st = *t.st;
    for (int i = 0; i < SKR_ART_ROWS; i++) {
        const skr_art_row& row = skr_pictures.art[i];
        if (!row.active || !row.has_texture || row.depth != st.texture_depth) continue;
        const int32_t du = (row.depth == 0 ? 4 : 2) * (st.tpage_x - row.x) - row.u_offset;
        const int32_t dv = st.tpage_y - (row.v_offset + row.y);
        float U[3], V[3];
        if (!on_art(t, row, du, dv, U, V)) continue;
        if (row.kind != 0 && art_span(t) < ART_MIN_SPAN) continue;
        key.cls = (uint32_t)(i + 1) * 0x10000u + semi_bits(st) + SKR_CLASS_ART;
        const uint16_t flags = row.kind == 0   ? 0
                               : row.kind == 1 ? SKR_FLAG_FULLSCREEN_ART
                                               : (uint16_t)(SKR_FLAG_FULLSCREEN_ART | SKR_FLAG_MENU_ART);
        set_picture(out, SKR_MODE_ART, flags, U, V);
        return true;
    }
    return false;
}

// Original assets: the game's own loading picture and full-screen picture, converted to
// smooth textures. True when the triangle was taken.
bool substitute_converted(const tri_in& t, skr_triangle& out, skr_key& key) {
    const gpu_draw_state& st = *t.st;
    const skr_pictures_t& pic = skr_pictures;
    if (!all_depths_at_most_zero(t)) return false;
    if (!st.semi_transparent && pic.loading_active && pic.loading_indices &&
        v_span(t) >= LOADING_MIN_SPAN) {
        float du, dv;
        if (on_loading_picture(t, &du, &dv) &&
            converted_ready(SKR_CONVERTED_LOADING, pic.loading_indices, SKR_LOADING_W,
                            SKR_LOADING_H, st)) {
            float U[3], V[3];
            for (int i = 0; i < 3; i++) {
                U[i] = ((float)t.v[i]->u + du) / LOADING_HD_W;
                V[i] = ((float)t.v[i]->v + dv) / LOADING_HD_H;
            }
            set_picture(out, SKR_MODE_LOADING, 0, U, V);
            for (skr_vertex& v : out.v) v.clut = 0;
            key.cls = 0;
            return true;
        }
    }
    const int32_t slot = pic.builtin_vanilla_slot;
    if (slot < 0 || slot >= SKR_ART_ROWS || !pic.builtin_vanilla_indices) return false;
    const skr_art_row& row = pic.art[slot];
    if (!row.active || row.kind <= 0 || row.upload_w != SKR_ART_VANILLA_UPLOAD_W ||
        row.upload_h != SKR_ART_VANILLA_UPLOAD_H || row.depth != DEPTH_8BIT)
        return false;
    const int32_t du = 2 * (st.tpage_x - row.x) - row.u_offset;
    const int32_t dv = st.tpage_y - (row.v_offset + row.y);
    float U[3], V[3];
    if (!on_art(t, row, du, dv, U, V) || art_span(t) < ART_MIN_SPAN) return false;
    if (!converted_ready(SKR_CONVERTED_ART, pic.builtin_vanilla_indices, SKR_ART_VANILLA_UPLOAD_W,
                         SKR_ART_VANILLA_UPLOAD_H, st))
        return false;
    key.cls = 0x10000u * SKR_CLASS_ART_CONVERTED + semi_bits(st) + SKR_CLASS_ART;
    set_picture(out, SKR_MODE_ART, 0, U, V);
    return true;
}

// The item test: an enabled slot with this CLUT and page, then the first icon rectangle
// that holds all three texels decides.
enum class item_next { loading, art };

item_next classify_item(const tri_in& t, uint16_t clut, uint16_t tpage, skr_key& key) {
    const bool opaque = !t.st->semi_transparent;
    bool slot = false;
    for (const skr_item_slot& s : skr_hd_item_slots)
        slot |= s.enabled && s.clut == clut && s.tpage == tpage;
    if (slot) {
        for (const skr_texel_rect& r : skr_hd_items) {
            bool inside = true;
            for (int i = 0; i < 3; i++) {
                const int32_t u = t.v[i]->u, v = t.v[i]->v;
                inside &= u >= r.u0 && u <= r.u1 && v >= r.v0 && v <= r.v1;
            }
            if (!inside) continue;
            if (t.v[0]->z == 0.0f) {
                if (t.v[1]->z == 0.0f && t.v[2]->z == 0.0f) key.cls |= SKR_CLASS_OVERLAY;
                return opaque ? item_next::loading : item_next::art;
            }
            break; // a 3D icon: the search ends
        }
    }
    return opaque && t.v[0]->z <= 0.0f ? item_next::loading : item_next::art;
}
} // namespace

void skr_tri(const gpu_draw_vertex& a, const gpu_draw_vertex& b, const gpu_draw_vertex& c,
             const gpu_draw_state& st) {
    if (st.clip_right < st.clip_left || st.clip_bottom < st.clip_top) return;
    skr_route(st.clip_left, st.clip_top, st.clip_right, st.clip_bottom, 0);
    const tri_in t = {{&a, &b, &c}, &st};

    const bool precise = skr_precise_3d && a.valid && b.valid && c.valid;
    if (precise && !skr_logged_subpixel) {
        skr_logged_subpixel = 1;
        std::fputs("cars-3d: subpixel projection active; original geometry, UVs and lighting "
                   "retained\n",
                   stderr);
    }
    const uint16_t mode =
        (uint16_t)((st.textured ? SKR_MODE_TEXTURED : 0) | (st.raw ? SKR_MODE_RAW : 0) |
                   (st.semi_transparent ? SKR_MODE_SEMI : 0) | (st.semi_mode & 3) << SKR_MODE_SEMI_SHIFT |
                   (st.texture_depth & 3) << SKR_MODE_DEPTH_SHIFT);
    const uint16_t clut = (uint16_t)(st.clut_y * 64 + st.clut_x / 16);
    const uint16_t tpage = (uint16_t)((st.tpage_y / 256) * 16 + st.tpage_x / 64);
    const bool depth = a.z >= 1.0f && b.z >= 1.0f && c.z >= 1.0f;

    int32_t min_u = a.u, max_u = a.u, min_v = a.v, max_v = a.v;
    for (int i = 1; i < 3; i++) {
        const gpu_draw_vertex& v = *t.v[i];
        if (v.u < min_u) min_u = v.u;
        if (v.u > max_u) max_u = v.u;
        if (v.v < min_v) min_v = v.v;
        if (v.v > max_v) max_v = v.v;
    }
    const uint8_t limits[4] = {(uint8_t)min_u, (uint8_t)min_v,
                               (uint8_t)(max_u > min_u ? max_u - 1 : max_u),
                               (uint8_t)(max_v > min_v ? max_v - 1 : max_v)};

    skr_triangle out;
    for (int i = 0; i < 3; i++) {
        const gpu_draw_vertex& in = *t.v[i];
        skr_vertex& v = out.v[i];
        v.x = precise ? in.px : (float)in.x;
        v.y = precise ? in.py : (float)in.y;
        v.r = (uint8_t)in.r;
        v.g = (uint8_t)in.g;
        v.b = (uint8_t)in.b;
        v.a = 255;
        v.u = (float)in.u;
        v.v = (float)in.v;
        v.clut = clut;
        v.tpage = tpage;
        v.mode = mode;
        v.flags = in.terrain ? SKR_FLAG_TERRAIN : 0;
        std::memcpy(v.limits, limits, 4);
        v.camera_z = depth ? in.z : 0.0f;
    }
    skr_key key = {(int16_t)st.clip_left, (int16_t)st.clip_top, (int16_t)st.clip_right,
                   (int16_t)st.clip_bottom, semi_bits(st), 0};

    if (st.textured) {
        if (!cfg.original_assets) {
            item_next next = item_next::art;
            if (st.texture_depth == DEPTH_8BIT) next = classify_item(t, clut, tpage, key);
            if (next == item_next::loading) substitute_loading(t, out, key);
            if (substitute_art(t, out, key)) {
                skr_push(out, key);
                return;
            }
        } else if (st.texture_depth == DEPTH_8BIT && substitute_converted(t, out, key)) {
            skr_push(out, key);
            return;
        }
    }
    if (out.v[0].camera_z >= 1.0f && !(key.cls & SKR_CLASS_OVERLAY)) key.cls |= SKR_CLASS_DEPTH;
    skr_push(out, key);
}

void skr_ui_items_register(int32_t slot, int32_t enabled, uint32_t clut, uint32_t tpage) {
    if (slot < 0 || slot >= SKR_ITEM_SLOTS) return;
    skr_hd_item_slots[slot] = {enabled, (uint16_t)clut, (uint16_t)(tpage & 0x1F)};
}

void skr_ui_font_register(int32_t, int32_t, uint32_t, uint32_t) {}

void skr_main_menu_begin(void) { skr_menu_caption_count = 0; }

void skr_main_menu_text(const char* text, float x, float y, float scale, int32_t highlighted) {
    if (!text || skr_menu_caption_count >= SKR_MENU_CAPTIONS) return;
    skr_menu_caption& m = skr_menu_captions[skr_menu_caption_count++];
    std::memset(m.text, 0, sizeof m.text);
    std::strncpy(m.text, text, sizeof m.text - 1);
    m.x = x;
    m.y = y;
    m.scale = scale;
    m.highlighted = highlighted;
    // The traced vblank's captions beside its GPU commands: the renderer draws them itself.
    if (gpu_trace_on)
        psx_trace("caption %.0f %.0f %.0f %d %s\n", (double)x, (double)y, (double)scale, (int)highlighted, m.text);
}

void skr_pictures_set_defaults(void) {
    std::memset(&skr_pictures, 0, sizeof skr_pictures);
    skr_pictures.loading_active_idx = -1;
    skr_pictures.builtin_vanilla_slot = SKR_ART_ROWS;
}

void skr_pictures_forget(void) {
    skr_pictures_t& p = skr_pictures;
    p.loading_active = 0;
    p.loading_x = p.loading_y = 0;
    p.loading_active_idx = -1;
    p.loading_indices = nullptr;
    for (skr_art_row& row : p.art) row.active = row.x = row.y = 0;
    p.builtin_vanilla_slot = SKR_ART_ROWS;
    p.builtin_vanilla_indices = nullptr;
}

void skr_converted_forget(void) {
    skr_converted[0].ready = 0;
    skr_converted[1].ready = 0;
}

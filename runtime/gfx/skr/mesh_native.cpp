// Mesh commands and native triangles into the command lists: the mod and custom-track
// drawing code sends them through the GPU, which forwards them here with its drawing area
// and offset. They are routed like any draw and mark their list as holding native work.
#include <cmath>
#include <cstring>

#include "runtime/gfx/skr/mesh.h"

namespace {
bool drawable(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return skr_active && x1 >= x0 && y1 >= y0;
}

skr_key clip_key(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t cls) {
    return {(int16_t)x0, (int16_t)y0, (int16_t)x1, (int16_t)y1, cls, 0};
}

// The three corners moved by the drawing offset, with the given texture state.
skr_triangle native(const skr_native_vertex in[3], int32_t offset_x, int32_t offset_y,
                    uint16_t clut, uint16_t tpage, uint16_t mode, uint16_t flags) {
    skr_triangle t;
    std::memset(&t, 0, sizeof t);
    for (int i = 0; i < 3; i++) {
        skr_vertex& v = t.v[i];
        v.x = in[i].x + (float)offset_x;
        v.y = in[i].y + (float)offset_y;
        v.r = in[i].r;
        v.g = in[i].g;
        v.b = in[i].b;
        v.a = in[i].a;
        v.u = in[i].u;
        v.v = in[i].v;
        v.clut = clut;
        v.tpage = tpage;
        v.mode = mode;
        v.flags = flags;
        v.camera_z = in[i].z;
    }
    return t;
}

uint32_t slot_class(int32_t slot) { return ((uint32_t)(slot + 2) * 16u) & 0xFFFFu; }

// A texel limit: floored (or ceiled) and clamped to 0..255; NaN counts as 0.
int32_t texel(float f, bool up) {
    const float r = up ? std::ceil(f) : std::floor(f);
    if (!(r > 0.0f)) return 0;
    if (r >= 255.0f) return 255;
    return (int32_t)r;
}

void store(const skr_triangle& t, const skr_key& key, int32_t x0, int32_t y0, int32_t x1,
           int32_t y1) {
    skr_route(x0, y0, x1, y1, 0);
    skr_current()->native = 1;
    skr_push(t, key);
}
} // namespace

void skr_external_mesh(int32_t id, const skr_mesh_placement& placement, int32_t x0, int32_t y0,
                       int32_t x1, int32_t y1, int32_t offset_x, int32_t offset_y) {
    if (!drawable(x0, y0, x1, y1)) return;
    skr_route(x0, y0, x1, y1, 0);
    skr_mesh_command c = {id, placement};
    c.placement.cx += (float)offset_x;
    c.placement.cy += (float)offset_y;
    skr_push_mesh_command(c, clip_key(x0, y0, x1, y1, SKR_CLASS_DEPTH));
}

void skr_external_triangle(const skr_native_vertex v[3], int32_t slot, int32_t x0, int32_t y0,
                           int32_t x1, int32_t y1, int32_t offset_x, int32_t offset_y) {
    if (!drawable(x0, y0, x1, y1)) return;
    const uint16_t mode = slot >= 0 ? SKR_MODE_EXTERNAL : 0;
    store(native(v, offset_x, offset_y, 0, 0, mode, 0), clip_key(x0, y0, x1, y1, slot_class(slot)),
          x0, y0, x1, y1);
}

void skr_modern_triangle(const skr_native_vertex v[3], int32_t slot, int32_t x0, int32_t y0,
                         int32_t x1, int32_t y1, int32_t offset_x, int32_t offset_y) {
    if (!drawable(x0, y0, x1, y1)) return;
    const uint16_t mode = (uint16_t)((slot >= 0 ? SKR_MODE_EXTERNAL : 0) | SKR_MODE_DOUBLED);
    store(native(v, offset_x, offset_y, 0, 0, mode, SKR_FLAG_TERRAIN),
          clip_key(x0, y0, x1, y1, slot_class(slot)), x0, y0, x1, y1);
}

void skr_track_triangle(const skr_native_vertex v[3], uint16_t clut, uint16_t texture_word,
                        int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t offset_x,
                        int32_t offset_y) {
    if (!drawable(x0, y0, x1, y1)) return;
    const uint16_t mode = (uint16_t)(SKR_MODE_TEXTURED + ((texture_word >> 2) & 0x60));
    skr_triangle t = native(v, offset_x, offset_y, clut, (uint16_t)(texture_word & 0x1F), mode,
                            SKR_FLAG_TERRAIN);
    // The texture window the triangle's coordinates span, in whole texels.
    int32_t min_u = 255, min_v = 255, max_u = 0, max_v = 0;
    for (int i = 0; i < 3; i++) {
        const int32_t lu = texel(v[i].u, false), lv = texel(v[i].v, false);
        const int32_t hu = texel(v[i].u, true), hv = texel(v[i].v, true);
        if (lu < min_u) min_u = lu;
        if (lv < min_v) min_v = lv;
        if (hu > max_u) max_u = hu;
        if (hv > max_v) max_v = hv;
    }
    for (skr_vertex& out : t.v) {
        out.limits[0] = (uint8_t)min_u;
        out.limits[1] = (uint8_t)min_v;
        out.limits[2] = (uint8_t)max_u;
        out.limits[3] = (uint8_t)max_v;
    }
    store(t, clip_key(x0, y0, x1, y1, SKR_CLASS_TRACK), x0, y0, x1, y1);
}

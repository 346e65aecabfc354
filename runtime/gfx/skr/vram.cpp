// VRAM operations the command lists must follow: fills become two triangles; a copy of
// renderer-drawn content is taken over by copying the triangles that drew it, shifted, into
// the destination's list; a CPU upload marks its rows for the VRAM texture and empties the
// lists and forgets the recognised pictures it overwrites.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/gfx/skr/capture.h"
#include "runtime/platform/env.h"

uint8_t skr_vram_row_dirty[GPU_VRAM_HEIGHT];
int skr_vram_has_dirty = 0;
uint32_t skr_vram_write_serial = 1;

int skr_copytrace = -1; // SK_COPYTRACE, read at first use

namespace {
// The copy source, saved before routing may reset it. Kept between copies.
skr_triangle* saved_tris = nullptr;
skr_key* saved_keys = nullptr;
int32_t saved_capacity = 0;
skr_mesh_command* saved_meshes = nullptr;
uint32_t saved_mesh_capacity = 0;

using rect = skr_vram_rect;

bool copytrace(void) {
    if (skr_copytrace < 0) skr_copytrace = platform_env_on("SK_COPYTRACE") ? 1 : 0;
    return skr_copytrace == 1;
}

// An upload's pieces inside VRAM. The GPU's transfers wrap at the right and bottom edges,
// so an area running past them also covers columns and rows from 0; an area that starts
// outside VRAM is taken as it is (and cut where rows are marked).
int upload_pieces(int32_t x, int32_t y, int32_t w, int32_t h, rect out[4]) {
    if (x < 0 || y < 0 || x >= GPU_VRAM_WIDTH || y >= GPU_VRAM_HEIGHT || w > GPU_VRAM_WIDTH ||
        h > GPU_VRAM_HEIGHT) {
        out[0] = {x, y, x + w - 1, y + h - 1};
        return 1;
    }
    int32_t xr = x + w - GPU_VRAM_WIDTH, yr = y + h - GPU_VRAM_HEIGHT; // wrapped parts
    int32_t x1 = xr > 0 ? GPU_VRAM_WIDTH - 1 : x + w - 1;
    int32_t y1 = yr > 0 ? GPU_VRAM_HEIGHT - 1 : y + h - 1;
    int n = 0;
    out[n++] = {x, y, x1, y1};
    if (xr > 0) out[n++] = {0, y, xr - 1, y1};
    if (yr > 0) out[n++] = {x, 0, x1, yr - 1};
    if (xr > 0 && yr > 0) out[n++] = {0, 0, xr - 1, yr - 1};
    return n;
}

// Rows marked; true when at least one was.
bool mark_rows(int32_t first, int32_t last) {
    if (first < 0) first = 0;
    if (last > GPU_VRAM_HEIGHT - 1) last = GPU_VRAM_HEIGHT - 1;
    if (first > last) return false;
    std::memset(skr_vram_row_dirty + first, 1, (size_t)(last - first + 1));
    return true;
}

bool save_source(const skr_command_list& src) {
    if (src.count > saved_capacity) {
        auto* t = (skr_triangle*)std::realloc(saved_tris, (size_t)src.count * sizeof(skr_triangle));
        if (t) saved_tris = t;
        auto* k = t ? (skr_key*)std::realloc(saved_keys, (size_t)src.count * sizeof(skr_key)) : nullptr;
        if (k) saved_keys = k;
        if (!t || !k) {
            saved_capacity = 0; // what was kept may be smaller than it says: forget it
            return false;
        }
        saved_capacity = src.count;
    }
    if (src.mesh_count > saved_mesh_capacity) {
        auto* m = (skr_mesh_command*)std::realloc(saved_meshes,
                                                  (size_t)src.mesh_count * sizeof(skr_mesh_command));
        if (!m) {
            saved_capacity = 0;
            saved_mesh_capacity = 0;
            return false;
        }
        saved_meshes = m;
        saved_mesh_capacity = src.mesh_count;
    }
    std::memcpy(saved_tris, src.tris, (size_t)src.count * sizeof(skr_triangle));
    std::memcpy(saved_keys, src.keys, (size_t)src.count * sizeof(skr_key));
    for (uint32_t i = 0; i < src.mesh_count; i++) {
        saved_meshes[i] = src.meshes[i];
        skr_mesh_refs.retain(saved_meshes[i].mesh);
    }
    return true;
}
} // namespace

void skr_fill(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rgb) {
    if (width <= 0 || height <= 0) return;
    const rect area = {x, y, x + width - 1, y + height - 1};
    skr_route(area.x0, area.y0, area.x1, area.y1, 1);
    skr_command_list* c = skr_current();
    if (c->count == 0 && 10 * skr_rect_size(area) >= 9 * skr_rect_size(skr_home_of(*c)))
        c->cleared = 1;
    skr_vertex corner[4];
    std::memset(corner, 0, sizeof corner);
    const float fx[4] = {(float)x, (float)(x + width), (float)x, (float)(x + width)};
    const float fy[4] = {(float)y, (float)y, (float)(y + height), (float)(y + height)};
    for (int i = 0; i < 4; i++) {
        corner[i].x = fx[i];
        corner[i].y = fy[i];
        corner[i].r = (uint8_t)rgb;
        corner[i].g = (uint8_t)(rgb >> 8);
        corner[i].b = (uint8_t)(rgb >> 16);
        corner[i].a = 255;
        corner[i].mode = SKR_MODE_FILL;
    }
    const skr_key key = {(int16_t)area.x0, (int16_t)area.y0, (int16_t)area.x1, (int16_t)area.y1,
                         SKR_CLASS_FILL, 0};
    skr_push({{corner[0], corner[1], corner[2]}}, key);
    skr_push({{corner[1], corner[2], corner[3]}}, key);
}

int skr_vram_copy(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    const rect from = {sx, sy, sx + width - 1, sy + height - 1};
    const rect to = {dx, dy, dx + width - 1, dy + height - 1};
    const int64_t copy_size = (int64_t)width * height;

    // The source: the first list, in order of use, whose drawing covers at least half of it.
    skr_command_list* src = nullptr;
    for (int i = 0; i < SKR_LISTS && !src; i++) {
        skr_command_list* l = skr_order[i];
        if (!l->home_valid || l->count == 0 || l->cpu) continue;
        const rect h = skr_home_of(*l);
        if (!skr_rects_overlap(h, from)) continue;
        rect o = {h.x0 > from.x0 ? h.x0 : from.x0, h.y0 > from.y0 ? h.y0 : from.y0,
                  h.x1 < from.x1 ? h.x1 : from.x1, h.y1 < from.y1 ? h.y1 : from.y1};
        if (2 * skr_rect_size(o) >= copy_size) src = l;
    }
    if (!src) {
        if (copytrace())
            for (int i = 0; i < SKR_LISTS; i++) {
                const skr_command_list* l = skr_order[i];
                std::fprintf(stderr, "  lista %d home=%d %d,%d-%d,%d n=%d cpu=%d\n", i, l->home_valid,
                             l->home_x0, l->home_y0, l->home_x1, l->home_y1, l->count, l->cpu);
            }
        return 0;
    }

    // Save the source first: routing the destination may reset any list, the source too.
    const int native = src->native;
    const int32_t count = src->count;
    const uint32_t mesh_count = src->mesh_count;
    if (!save_source(*src)) return 0;

    skr_route(to.x0, to.y0, to.x1, to.y1, 1);
    skr_command_list* c = skr_current();
    if (native) c->native = 1;
    if (c->count == 0 && 10 * copy_size >= 9 * skr_rect_size(skr_home_of(*c))) c->cleared = 1;

    const int32_t ddx = dx - sx, ddy = dy - sy;
    for (int32_t i = 0; i < count; i++) {
        skr_key k = saved_keys[i];
        rect clip = {k.x0 + ddx, k.y0 + ddy, k.x1 + ddx, k.y1 + ddy};
        if (clip.x0 < to.x0) clip.x0 = to.x0;
        if (clip.y0 < to.y0) clip.y0 = to.y0;
        if (clip.x1 > to.x1) clip.x1 = to.x1;
        if (clip.y1 > to.y1) clip.y1 = to.y1;
        if (clip.x0 > clip.x1 || clip.y0 > clip.y1) continue;
        k.x0 = (int16_t)clip.x0;
        k.y0 = (int16_t)clip.y0;
        k.x1 = (int16_t)clip.x1;
        k.y1 = (int16_t)clip.y1;
        if (k.mesh >= 1 && k.mesh <= mesh_count) {
            skr_mesh_command m = saved_meshes[k.mesh - 1];
            m.placement.cx += (float)ddx;
            m.placement.cy += (float)ddy;
            skr_push_mesh_command(m, k);
            continue;
        }
        skr_triangle t = saved_tris[i];
        for (skr_vertex& v : t.v) {
            v.x += (float)ddx;
            v.y += (float)ddy;
        }
        skr_push(t, k);
    }
    for (uint32_t i = 0; i < mesh_count; i++) skr_mesh_refs.release(saved_meshes[i].mesh);
    return 1;
}

int skr_area_drawn(int32_t x, int32_t y, int32_t width, int32_t height) {
    const rect area = {x, y, x + width - 1, y + height - 1};
    for (const skr_command_list& l : skr_lists)
        if (l.home_valid && l.count > 0 && skr_rects_overlap(skr_home_of(l), area)) return 1;
    return 0;
}

void skr_vram_mark_dirty(int32_t first_row, int32_t rows) {
    if (mark_rows(first_row, first_row + rows - 1)) {
        skr_vram_write_serial++;
        skr_vram_has_dirty = 1;
    }
}

void skr_vram_write(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return;
    rect piece[4];
    const int n = upload_pieces(x, y, width, height, piece);
    bool marked = false;
    for (int i = 0; i < n; i++) marked |= mark_rows(piece[i].y0, piece[i].y1);
    if (marked) {
        skr_vram_write_serial++;
        skr_vram_has_dirty = 1;
    }

    // Recognised pictures that the upload overwrites are forgotten.
    skr_pictures_t& pic = skr_pictures;
    if (pic.loading_active && width >= 128 && height >= 128) {
        const rect area = {pic.loading_x, pic.loading_y, pic.loading_x + SKR_LOADING_W - 1,
                           pic.loading_y + SKR_LOADING_H - 1};
        for (int i = 0; i < n; i++)
            if (skr_rects_overlap(area, piece[i])) {
                pic.loading_active = 0;
                pic.loading_active_idx = -1;
                break;
            }
    }
    for (skr_art_row& row : pic.art) {
        if (!row.active) continue;
        const rect area = {row.x, row.y, row.x + row.upload_w - 1, row.y + row.upload_h - 1};
        for (int i = 0; i < n; i++)
            if (skr_rects_overlap(area, piece[i])) {
                row.active = 0;
                break;
            }
    }

    // Lists whose home it overwrites are emptied; they keep their home and collect on.
    for (skr_command_list& l : skr_lists) {
        if (!l.home_valid) continue;
        for (int i = 0; i < n; i++) {
            if (!skr_rects_overlap(skr_home_of(l), piece[i])) continue;
            if (l.count > 0)
                psx_trace("skr-inv: write %d,%d %dx%d home %d,%d-%d,%d n=%d\n", x, y, width, height,
                          l.home_x0, l.home_y0, l.home_x1, l.home_y1, l.count);
            l.change++;
            l.count = 0;
            l.cpu = 1;
            break;
        }
    }
}

// Command lists: appending triangles and mesh commands, resets, and route(), which picks
// the list for every draw by home rectangle, with the frame target first and the least
// recently used list taken for a new area.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/gfx/skr/capture.h"
#include "runtime/platform/env.h"

skr_command_list skr_lists[SKR_LISTS];
skr_command_list* skr_order[SKR_LISTS] = {&skr_lists[0], &skr_lists[1], &skr_lists[2], &skr_lists[3]};
skr_command_list* skr_frame_scope_list = nullptr;
int skr_precise_3d = 1;
uint32_t skr_gens = 0;

namespace {
void refs_none(int32_t) {}

[[noreturn]] void out_of_memory(const char* message) {
    std::fputs(message, stderr);
    std::fflush(stderr);
    std::exit(1);
}

// The least recently used list becomes current: Q <- P, P <- F, F <- C, C <- Q.
void take_least_recent(void) {
    skr_command_list* q = skr_order[SKR_Q];
    skr_order[SKR_Q] = skr_order[SKR_P];
    skr_order[SKR_P] = skr_order[SKR_F];
    skr_order[SKR_F] = skr_order[SKR_C];
    skr_order[SKR_C] = q;
}
} // namespace

skr_mesh_refs_t skr_mesh_refs = {refs_none, refs_none};
void skr_mesh_refs_set_defaults(void) { skr_mesh_refs = {refs_none, refs_none}; }

void skr_push(const skr_triangle& tri, const skr_key& key) {
    skr_command_list* l = skr_current();
    if (l->count >= SKR_LIST_MAX_TRIANGLES) return;
    if (l->count == l->capacity) {
        int32_t cap = l->capacity ? l->capacity * 2 : SKR_LIST_FIRST_CAPACITY;
        if (cap > SKR_LIST_MAX_TRIANGLES) cap = SKR_LIST_MAX_TRIANGLES; // never needs more
        auto* tris = (skr_triangle*)std::realloc(l->tris, (size_t)cap * sizeof(skr_triangle));
        if (!tris) out_of_memory("skr: sin memoria\n");
        l->tris = tris;
        auto* keys = (skr_key*)std::realloc(l->keys, (size_t)cap * sizeof(skr_key));
        if (!keys) out_of_memory("skr: sin memoria\n");
        l->keys = keys;
        l->capacity = cap;
    }
    l->change++;
    l->tris[l->count] = tri;
    l->keys[l->count] = key;
    l->count++;
}

void skr_push_mesh_command(const skr_mesh_command& command, const skr_key& key) {
    skr_command_list* l = skr_current();
    if (l->mesh_count == l->mesh_capacity) {
        uint32_t cap = l->mesh_capacity ? l->mesh_capacity * 2 : SKR_MESH_FIRST_CAPACITY;
        auto* m = (skr_mesh_command*)std::realloc(l->meshes, (size_t)cap * sizeof(skr_mesh_command));
        if (!m) out_of_memory("mesh command allocation failed\n");
        l->meshes = m;
        l->mesh_capacity = cap;
    }
    skr_mesh_refs.retain(command.mesh);
    l->meshes[l->mesh_count++] = command;
    l->native = 1;
    skr_triangle placeholder;
    std::memset(&placeholder, 0, sizeof placeholder);
    for (skr_vertex& v : placeholder.v) v.camera_z = 1.0f;
    skr_key k = key;
    k.mesh = l->mesh_count;
    skr_push(placeholder, k);
}

uint32_t skr_list_reset(skr_command_list* l, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    for (uint32_t i = 0; i < l->mesh_count; i++) skr_mesh_refs.release(l->meshes[i].mesh);
    l->mesh_count = 0;
    skr_precise_3d = platform_env_on("SK_PRECISE_3D", true);
    l->change++;
    l->native = l->cpu = l->cleared = 0;
    l->count = 0;
    l->home_valid = 1;
    l->home_x0 = x0;
    l->home_y0 = y0;
    l->home_x1 = x1;
    l->home_y1 = y1;
    l->generation = ++skr_gens;
    return l->generation;
}

void skr_route(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int clearing) {
    // The frame target takes every draw that touches its home, unreset: partial clears and
    // each player view of a split-screen frame stay in the one list.
    skr_command_list* t = skr_frame_scope_list;
    const skr_vram_rect area{x0, y0, x1, y1};
    if (t && t->home_valid && skr_rects_overlap(skr_home_of(*t), area)) {
        for (int i = 1; i < SKR_LISTS; i++)
            if (skr_order[i] == t) {
                skr_order[i] = skr_order[SKR_C];
                skr_order[SKR_C] = t;
            }
        return;
    }
    skr_command_list* c = skr_current();
    if (!c->home_valid) {
        skr_list_reset(c, x0, y0, x1, y1);
        return;
    }
    if (skr_rects_overlap(skr_home_of(*c), area)) {
        // A fill or copy over at least 90% of the home starts the picture again.
        if (clearing && c->count > 0 &&
            10 * skr_rect_size(area) >= 9 * skr_rect_size(skr_home_of(*c)))
            skr_list_reset(c, c->home_x0, c->home_y0, c->home_x1, c->home_y1);
        return;
    }
    if (skr_order[SKR_Q] != t) {
        take_least_recent();
    } else {
        // The frame target is never taken: C <- P, F <- Q, P <- C, Q <- F.
        skr_command_list* old[SKR_LISTS] = {skr_order[0], skr_order[1], skr_order[2], skr_order[3]};
        skr_order[SKR_C] = old[SKR_P];
        skr_order[SKR_F] = old[SKR_Q];
        skr_order[SKR_P] = old[SKR_C];
        skr_order[SKR_Q] = old[SKR_F];
    }
    skr_list_reset(skr_current(), x0, y0, x1, y1);
}

void skr_order_take_least_recent(void) { take_least_recent(); }

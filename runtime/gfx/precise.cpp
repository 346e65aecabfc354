// Tags of precise vertices in guest memory: one bit, one epoch, the stored word and the
// vertex per guest word. A tag is trusted only while the word still holds the stored value,
// and any plain store to the word removes it (the memory map clears the bit).
#include "runtime/gfx/precise.h"

#include <cmath>
#include <cstring>

#include "runtime/core/cpu.h"

gte_vertex depth_fifo[3];
uint32_t depth_epoch = 1;
int depth_enabled;
int gte_car_depth_scope;
int gte_terrain_depth_scope;
int gte_world_depth_only;

namespace {
uint32_t depth_words[GTE_TAG_WORDS];
gte_vertex depth_values[GTE_TAG_WORDS];

struct depth_point {
    uint32_t word;
    uint32_t epoch;
    float depth;
    uint32_t ambiguous;
};
depth_point depth_points[GTE_DEPTH_POINTS];

int slot_of(uint32_t reg) {
    if (reg >= 12 && reg <= 14) return (int)reg - 12;
    if (reg == 15) return 2;
    return -1;
}

void clear_tag(int32_t i) {
    gte_depth_bitmap[i >> 6] &= ~(1ull << (i & 63));
    gte_depth_write_epoch[i] = 0;
}

void epoch_step() {
    depth_epoch++;
    if (depth_epoch == 0) {
        std::memset(depth_points, 0, sizeof depth_points);
        std::memset(gte_depth_write_epoch, 0, sizeof(uint32_t) * GTE_TAG_WORDS);
        depth_epoch = 1;
    }
}

void record(int32_t i, uint32_t word, const gte_vertex& v) {
    if (!(v.z >= 1.0f) || !std::isfinite(v.z)) {
        clear_tag(i);
        return;
    }
    gte_depth_bitmap[i >> 6] |= 1ull << (i & 63);
    if (i < (int32_t)SK_SCRATCH_TAGS) psx_page_tagged((uint32_t)i >> 10); // its page's stores clear tags
    depth_words[i] = word;
    depth_values[i] = v;
    gte_depth_write_epoch[i] = depth_epoch;
}

uint32_t point_hash(uint32_t w) { return ((w * 0x9E3779B1u) ^ (w >> 16)) & 0xFFFFu; }
} // namespace

int32_t gte_tag_index(uint32_t a) {
    if (a & 3) return -1;
    if ((a & 0x1FE00000u) == 0) return (int32_t)((a & 0x1FFFFFu) >> 2);
    if ((a & 0x1FFFFC00u) == 0x1F800000u) return (int32_t)(SK_SCRATCH_TAGS + ((a >> 2) & 0xFFu));
    return -1;
}

void gte_depth_begin_frame(void) {
    std::memset(depth_fifo, 0, sizeof depth_fifo);
    std::memset(gte_depth_bitmap, 0, sizeof gte_depth_bitmap);
    psx_pages_untagged();
    epoch_step();
}

void gte_depth_enable(int mode) {
    psx_store_epoch++; // the scratchpad's store views hold only while no tags are kept
    gte_depth_active = mode != 0;
    depth_enabled = mode == 2;
    gte_depth_begin_frame();
}

void gte_depth_reset(void) { gte_depth_enable(0); }

void gte_depth_capture(uint32_t address, uint32_t reg, uint32_t stored) {
    int s = slot_of(reg);
    if (s < 0 || !gte_depth_active) return;
    int32_t i = gte_tag_index(address);
    if (i < 0) return;
    record(i, stored, depth_fifo[s]);
}

int gte_vertex_memory_lookup(uint32_t address, uint32_t word, gte_vertex* out) {
    int32_t i = gte_depth_active ? gte_tag_index(address) : -1;
    if (i >= 0 && (gte_depth_bitmap[i >> 6] >> (i & 63) & 1) && gte_depth_write_epoch[i] == depth_epoch &&
        depth_words[i] == word) {
        if (out) *out = depth_values[i];
        return 1;
    }
    if (out) *out = gte_vertex{};
    return 0;
}

void gte_vertex_assign(uint32_t address, uint32_t word, const gte_vertex& v) {
    if (!gte_depth_active) return;
    int32_t i = gte_tag_index(address);
    if (i < 0) return;
    record(i, word, v);
}

gte_vertex gte_vertex_read(uint32_t reg) {
    int s = slot_of(reg);
    return s < 0 ? gte_vertex{} : depth_fifo[s];
}

void gte_vertex_restore(uint32_t reg, const gte_vertex& v) {
    int s = slot_of(reg);
    if (s >= 0) depth_fifo[s] = v;
}

void gte_depth_restore(uint32_t reg, float z) { gte_vertex_restore(reg, gte_vertex{0, 0, z, 0, 0}); }

void gte_depth_assign(uint32_t address, uint32_t word, float z) {
    gte_vertex_assign(address, word, gte_vertex{0, 0, z, 0, 0});
}

// The depth of a tag that is still trusted. gte_depth_assign records depth-only vertices
// (valid 0), so the vertex's valid flag does not matter here.
float gte_depth_memory_lookup(uint32_t address, uint32_t word) {
    gte_vertex v;
    return gte_vertex_memory_lookup(address, word, &v) ? v.z : 0.0f;
}

void gte_depth_point_record(uint32_t w, float depth) {
    if (!depth_enabled || !(depth >= 1.0f)) return;
    uint32_t h = point_hash(w);
    for (uint32_t k = 0; k < 8; k++) {
        depth_point& e = depth_points[(h + k) & 0xFFFFu];
        if (e.epoch != depth_epoch) {
            e = depth_point{w, depth_epoch, depth, 0};
            return;
        }
        if (e.word == w) {
            // Two projections to one screen point at clearly different depths: the point
            // cannot tell them apart, so it gives no depth.
            double lo = depth < e.depth ? depth : e.depth;
            double tol = 0.01 * lo > 1.0 ? 0.01 * lo : 1.0;
            if (std::fabs((double)e.depth - (double)depth) > tol) e.ambiguous = 1;
            return;
        }
    }
}

float gte_depth_lookup(uint32_t w) {
    if (!depth_enabled) return 0.0f;
    uint32_t h = point_hash(w);
    for (uint32_t k = 0; k < 8; k++) {
        const depth_point& e = depth_points[(h + k) & 0xFFFFu];
        if (e.epoch != depth_epoch) return 0.0f;
        if (e.word == w) return e.ambiguous ? 0.0f : e.depth;
    }
    return 0.0f;
}

void gte_depth_shift(void) {
    depth_fifo[0] = depth_fifo[1];
    depth_fifo[1] = depth_fifo[2];
    depth_fifo[2] = gte_vertex{};
}

void gte_depth_push(const gte_vertex& v, uint32_t sxy2, int32_t zs) {
    depth_fifo[0] = depth_fifo[1];
    depth_fifo[1] = depth_fifo[2];
    gte_vertex kept = v;
    kept.terrain = gte_terrain_depth_scope ? 1 : 0;
    if (gte_world_depth_only && !gte_car_depth_scope && !gte_terrain_depth_scope) kept = gte_vertex{};
    depth_fifo[2] = kept;
    gte_depth_point_record(sxy2, (float)zs);
}

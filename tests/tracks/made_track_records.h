// Tracks made straight from triangles (corners in track space), with the spatial tree the
// loader would build: the builders alone, without the test framework, so a fuzz target can
// make its tracks the same way.
#pragma once
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/tracks/glb_track.h"
#include "runtime/tracks/track_collision.h"

inline bool all_zero(const void* p, size_t n) {
    const uint8_t* b = (const uint8_t*)p;
    for (size_t i = 0; i < n; i++)
        if (b[i]) return false;
    return true;
}

// A track made straight from triangles (corners in track space), with its tree built as the
// loader builds it.
struct made_triangle {
    std::array<float, 9> corners;
    uint32_t collision = GLB_COLLISION_ROAD;
};
inline glb_track* make_track(const std::vector<made_triangle>& list) {
    auto* t = (glb_track*)std::calloc(1, sizeof(glb_track));
    const uint32_t n = (uint32_t)list.size();
    t->triangles = (glb_triangle*)std::calloc(n ? n : 1, sizeof(glb_triangle));
    for (uint32_t i = 0; i < n; i++) {
        glb_triangle& g = t->triangles[i];
        for (int c = 0; c < 3; c++) {
            g.c[c].x = list[i].corners[3 * c];
            g.c[c].y = list[i].corners[3 * c + 1];
            g.c[c].z = list[i].corners[3 * c + 2];
        }
        g.collision = list[i].collision;
        g.node = 100 + i;
        g.material = (int32_t)(200 + i);
    }
    t->triangle_count = n;
    const uint64_t nodes = spatial_nodes(n);
    t->tree_nodes = (glb_tree_node*)std::calloc(nodes, sizeof(glb_tree_node));
    t->triangle_order = (uint32_t*)std::calloc(n ? n : 1, sizeof(uint32_t));
    t->selection_bytes = (uint8_t*)std::calloc(n ? n : 1, 1);
    t->selection_bits = (uint32_t*)std::calloc((n + 31) / 32 + 1, sizeof(uint32_t));
    for (uint32_t i = 0; i < n; i++) t->triangle_order[i] = i;
    if (n) spatial_node(t, 0, n);
    return t;
}
inline void drop_track(glb_track* t) {
    glb_track_free(t);
    std::free(t);
}

// A square of two triangles over [x0, x1] x [y0, y1] at height z, facing +z.
inline std::vector<made_triangle> square(float x0, float y0, float x1, float y1, float z,
                                         uint32_t collision = GLB_COLLISION_ROAD) {
    return {{{x0, y0, z, x1, y0, z, x1, y1, z}, collision}, {{x0, y0, z, x1, y1, z, x0, y1, z}, collision}};
}

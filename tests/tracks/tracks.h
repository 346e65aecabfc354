// What the custom-track tests share: loads of written GLB files in a temporary working
// folder with their log, and tracks made straight from triangles for the queries.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/tracks/glb_track.h"
#include "runtime/tracks/track_collision.h"
#include "tests/support/fixtures/glb.h"
#include "tests/support/tempdir.h"

constexpr const char* TRACK_FILE = "track.glb";
inline std::string rejected_line(const std::string& path = TRACK_FILE) {
    return "modern-track: rejected " + path + "; original terrain retained\n";
}

// A track in the working folder of a fresh temporary directory.
struct TrackFolder : ::testing::Test {
    temp_dir dir;
    working_folder in;
    std::vector<glb_track*> held;
    void SetUp() override { ASSERT_TRUE(in.enter(dir.path)); }
    void TearDown() override {
        for (glb_track* t : held) {
            glb_track_free(t);
            delete t;
        }
    }
    struct load_result {
        int ok;
        glb_track* track; // freed by the fixture
        std::string log;
    };
    load_result load_bytes(const glb_bytes& bytes, int mode = GLB_MODE_EXTERNAL) {
        EXPECT_TRUE(glb_write(TRACK_FILE, bytes));
        return load_path(TRACK_FILE, mode);
    }
    load_result load_path(const char* path, int mode = GLB_MODE_EXTERNAL) {
        auto* t = new glb_track;
        std::memset(t, 0xAB, sizeof *t); // the loader clears it
        held.push_back(t);
        ::testing::internal::CaptureStderr();
        int ok = mode == GLB_MODE_EXTERNAL ? glb_track_load_external(path, t)
                 : mode == GLB_MODE_GAME   ? glb_track_load(path, t)
                                           : glb_track_load_geometry(path, t);
        return {ok, t, ::testing::internal::GetCapturedStderr()};
    }
    load_result load(const glb_writer& w, int mode = GLB_MODE_EXTERNAL) { return load_bytes(w.build(), mode); }
};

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

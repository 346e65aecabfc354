// libFuzzer target of the road navigation graph and its planner over a track's geometry, as
// a loaded file would give it. The input is a track: byte 0 the laps (1..8), byte 1 the gate
// count (1..4), byte 2 the start direction's choice; then per gate 8 bytes (position x, y on a
// 100-unit grid, z, a forward of eight directions, width, height, bottom); then the start
// (x, y, z), and triangles of 10 bytes each (nine signed coordinates on a 50-unit grid, so
// corners meet and weld, and a collision byte). A collision byte with bit 7 set reads its
// triangle's next 36 bytes as raw floats instead (NaN, infinities, huge values). At most 256
// triangles. The graph is opened, every gate planned from the start and from a point on
// each triangle, and a path generated; every result and count must be in range, every route
// point finite, a refused generate must leave the track's path alone, and everything is
// freed (the sanitizer's leak check).
//
// Random bytes seldom make a connected road under the gates, so the mutator now and then
// replaces the input by a fresh one: a road of squares along +y, sometimes turning to +x,
// sometimes with a gap, a wall or a fold, with gates along it and the start at its foot.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_options.h"
#include "fuzz/fuzz_mutate.h"
#include "runtime/tracks/glb_track.h"
#include "runtime/tracks/track_collision.h"
#include "runtime/tracks/track_road_graph.h"
#include "tests/tracks/made_track_records.h"

namespace {

constexpr uint32_t TRIANGLES_MAX = 256;
constexpr float DIRECTIONS[8][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {0.6f, 0.8f}, {-0.8f, 0.6f}, {0.6f, -0.8f}, {-0.6f, -0.8f}};

void check(bool ok) {
    if (!ok) std::abort();
}

struct reader {
    const uint8_t* data;
    size_t size, at;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    int8_t signed_byte() { return (int8_t)byte(); }
    float raw() {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) v |= (uint32_t)byte() << (8 * i);
        float f;
        std::memcpy(&f, &v, sizeof f);
        return f;
    }
    bool more() const { return at < size; }
};

glb_track* make(reader& r) {
    const uint8_t laps = r.byte(), gates = (uint8_t)(1 + r.byte() % 4), facing = r.byte();
    glb_gate gate[4];
    std::memset(gate, 0, sizeof gate);
    for (uint32_t i = 0; i < gates; i++) {
        glb_gate& g = gate[i];
        g.position[0] = 100.0f * r.signed_byte();
        g.position[1] = 100.0f * r.signed_byte();
        g.position[2] = 10.0f * r.signed_byte();
        const float* f = DIRECTIONS[r.byte() % 8];
        g.forward[0] = f[0];
        g.forward[1] = f[1];
        g.up[2] = 1;
        g.width = 10.0f * (1 + r.byte());
        g.height = 10.0f * (1 + r.byte());
        g.bottom = -2.0f * r.byte();
        g.has_bottom = g.bottom != 0;
    }
    float start[3];
    start[0] = 100.0f * r.signed_byte();
    start[1] = 100.0f * r.signed_byte();
    start[2] = 10.0f * r.signed_byte();
    std::vector<made_triangle> tris;
    while (r.more() && tris.size() < TRIANGLES_MAX) {
        made_triangle m;
        for (float& c : m.corners) c = 50.0f * r.signed_byte();
        const uint8_t collision = r.byte();
        if (collision & 0x80)
            for (float& c : m.corners) c = r.raw();
        m.collision = collision & 3;
        tris.push_back(m);
    }
    glb_track* t = make_track(tris);
    t->laps = 1 + laps % GLB_LAPS_MAX;
    t->forward[0] = DIRECTIONS[facing % 8][0];
    t->forward[1] = DIRECTIONS[facing % 8][1];
    std::memcpy(t->gates, gate, sizeof gate);
    t->gate_count = gates;
    t->has_start = 1;
    std::memcpy(t->start, start, sizeof start);
    return t;
}

void check_route(float (*points)[3], uint32_t count) {
    check(count <= TRACK_NAVIGATION_POINTS_MAX);
    for (uint32_t i = 0; i < count; i++)
        for (int k = 0; k < 3; k++) check(std::isfinite(points[i][k]));
}

void plan_all(track_navigation* n, const glb_track* t, const float at[3], float (*points)[3]) {
    const float up[3] = {0, 0, 1};
    char message[128];
    for (uint32_t g = 0; g <= t->gate_count; g++) {
        uint32_t count = 12345;
        const int result = track_navigation_plan(n, at, t->forward, up, g, points, &count, message, sizeof message);
        check(result >= 0 && result <= 2);
        check(result != 0 || count == 0);
        check(result == 0 || count >= 1);
        check(std::memchr(message, 0, sizeof message) != nullptr);
        check_route(points, count);
    }
}

// A square of the road: two triangles over grid cells [x, x + 2] x [y, y + 2] (50 units a
// step) at height z, as the input lays them out.
void road_square(std::vector<uint8_t>& out, int x, int y, int z0, int z1, uint8_t collision) {
    const int c[2][9] = {{x, y, z0, x + 2, y, z0, x + 2, y + 2, z1}, {x, y, z0, x + 2, y + 2, z1, x, y + 2, z1}};
    for (const auto& t : c) {
        for (int v : t) out.push_back((uint8_t)(int8_t)v);
        out.push_back(collision);
    }
}

std::vector<uint8_t> fresh_input(fuzz_rng& r) {
    std::vector<uint8_t> out;
    const uint32_t gates = 1 + r.below(4);
    out.push_back((uint8_t)r.below(3));  // laps 1..3
    out.push_back((uint8_t)(gates - 1));
    out.push_back(1);                     // start facing +y
    const int length = 8 + (int)r.below(40); // in 2-step squares along y
    for (uint32_t i = 0; i < gates; i++) {
        const int y = (int)((i + 1) * (uint32_t)length / (gates + 1)); // in 100-unit cells
        out.push_back(1);
        out.push_back((uint8_t)(int8_t)y);
        out.push_back(0);
        out.push_back(r.below(6) ? 1 : (uint8_t)r.below(8)); // +y, or any
        out.push_back((uint8_t)(9 + r.below(20)));
        out.push_back((uint8_t)(4 + r.below(20)));
        out.push_back((uint8_t)r.below(3));
    }
    out.push_back(1);
    out.push_back(0);
    out.push_back(0);
    const int gap = r.below(4) == 0 ? (int)r.below((uint32_t)length) : -1;
    const int fold = r.below(4) == 0 ? (int)r.below((uint32_t)length) : -1;
    const bool turn = r.below(3) == 0;
    for (int k = 0; k < length && out.size() < 3 + 8 * gates + 3 + 10 * TRIANGLES_MAX; k++) {
        if (k == gap) continue;
        const int z0 = fold >= 0 && k > fold ? (k - fold) : 0, z1 = fold >= 0 && k >= fold ? (k - fold + 1) : 0;
        if (turn && k > length / 2)
            road_square(out, 2 * (k - length / 2), 2 * (length / 2), 0, 0, 1);
        else
            road_square(out, 0, 2 * k, z0, z1, 1);
        road_square(out, 2, 2 * k, z0, z1, r.below(16) ? 1 : 2);
    }
    return out;
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
    return fuzz_fresh_or_mutate(data, size, max_size, seed, 8, 12, fresh_input);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reader r{data, size, 0};
    glb_track* t = make(r);
    static float points[TRACK_NAVIGATION_POINTS_MAX][3];
    char message[128];
    if (track_navigation* n = track_navigation_open(t, message, sizeof message)) {
        check(n->node_count >= 1 && n->node_count <= t->triangle_count);
        for (uint32_t i = 0; i < n->node_count; i++) {
            check(n->nodes[i].triangle < t->triangle_count);
            for (uint32_t v : n->nodes[i].neighbours) check(v == TRACK_NAVIGATION_NONE || v < n->node_count);
        }
        plan_all(n, t, t->start, points);
        for (uint32_t i = 0; i < n->node_count && i < 8; i++) plan_all(n, t, n->nodes[i].centroid, points);
        track_navigation_close(n);
    }
    check(std::memchr(message, 0, sizeof message) != nullptr);
    // Generate: a refusal keeps the old path; a success holds a route of 2..4096 points.
    t->path = (float(*)[3])std::calloc(2, sizeof(float[3]));
    t->path[1][0] = 77;
    t->path_count = 2;
    if (track_navigation_generate(t, t->start, t->forward, message, sizeof message)) {
        check(t->path_count >= 2);
        check_route(t->path, t->path_count);
    } else {
        check(t->path_count == 2 && t->path[1][0] == 77);
    }
    drop_track(t);
    return 0;
}

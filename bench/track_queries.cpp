// The collision queries of one car's contact step on a custom track: 96 sphere sweeps, 18
// overlap tests and 30 ray casts, on a written and loaded track of 1,000,000 triangles (a
// rolling terrain of 500 x 1,000 cells, 100 track units each). Eight cars must take under a
// tenth of the 25 ms race tick, so one car's mix must stay within 0.3 ms.
//
//   BM_ContactStepMoving: the car drives along the track, a tick's travel per iteration.
//   BM_ContactStepScattered: every iteration at another place of the track (cold caches).
//   BM_LoadMillionTriangles: the load of that file (its reading, scene and tree).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_once.h"
#include "runtime/tracks/glb_track.h"
#include "runtime/tracks/track_collision.h"
#include "tests/support/fixtures/glb.h"
#include "tests/support/tempdir.h"

namespace {

const int CELLS_X = bench_size(500, 10), CELLS_Y = bench_size(1000, 20);
constexpr float CELL = 100; // track units
constexpr float S = 400;    // unit scale of the file

float height(float x, float y) { return 150.0f * std::sin(x * 0.0007f) * std::cos(y * 0.0005f); }

// The file: one mesh, indexed, in glTF axes (track (x, y, z) is glTF (x, z, -y) / S).
std::string write_track(const std::string& folder) {
    glb_writer w;
    std::vector<float> pos;
    pos.reserve((size_t)(CELLS_X + 1) * (CELLS_Y + 1) * 3);
    for (int j = 0; j <= CELLS_Y; j++)
        for (int i = 0; i <= CELLS_X; i++) {
            const float t[3] = {i * CELL, j * CELL, height(i * CELL, j * CELL)};
            float g[3];
            glb_from_track(t, S, g);
            pos.insert(pos.end(), g, g + 3);
        }
    std::vector<uint32_t> idx;
    idx.reserve((size_t)CELLS_X * CELLS_Y * 6);
    for (int j = 0; j < CELLS_Y; j++)
        for (int i = 0; i < CELLS_X; i++) {
            const uint32_t a = (uint32_t)(j * (CELLS_X + 1) + i), b = a + 1, c = a + CELLS_X + 1, d = c + 1;
            idx.insert(idx.end(), {a, b, d, a, d, c});
        }
    const int p = w.floats(pos, "VEC3");
    const int ix = w.unsigned_data(idx, GLB_U32, "SCALAR");
    w.root(w.node({{"mesh", w.mesh({{"attributes", {{"POSITION", p}}}, {"indices", ix}})}}));
    w.track() = {{"start", {1, 0, -1}}, {"forward", {0, 0, -1}}, {"unitScale", S}};
    const std::string path = folder + "/million.glb";
    if (!glb_write(path, w.build())) std::abort();
    return path;
}

struct fixture {
    temp_dir dir;
    std::string path;
    glb_track track;
    fixture() {
        path = write_track(dir.path);
        std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
        (void)quiet;
        if (!glb_track_load_external(path.c_str(), &track) || track.triangle_count != 2u * CELLS_X * CELLS_Y) std::abort();
    }
    ~fixture() { glb_track_free(&track); }
};

fixture& shared(void) {
    static fixture f;
    return f;
}

int solid(const glb_triangle* t, void*) { return t->collision != 0; }

// One car's queries at (x, y) heading +y, moving `step` per tick.
int contact_step(const glb_track& t, float x, float y, float step) {
    const float ground = height(x, y);
    int hits = 0;
    track_hit hit;
    // 96 sweeps: 4 wheels x 8 points, 32 body points, 32 barrier probes around the body.
    for (int k = 0; k < 96; k++) {
        const float dx = (float)(k % 8) * 30 - 105, dy = (float)(k / 8) * 35 - 190;
        const float lift = k < 32 ? 18.0f : k < 64 ? 60.0f : 35.0f;
        const float from[3] = {x + dx, y + dy, ground + lift};
        const float to[3] = {from[0], from[1] + step, from[2] - 6};
        hits += track_collision_sweep_sphere(&t, from, to, 20, solid, nullptr, &hit);
    }
    // 18 overlap tests of the body.
    for (int k = 0; k < 18; k++) {
        const float at[3] = {x + (float)(k % 3) * 90 - 90, y + (float)(k / 3) * 70 - 175, ground + 30};
        hits += track_collision_sweep_sphere(&t, at, at, 40, solid, nullptr, &hit);
    }
    // 30 ground rays.
    const float down[3] = {0, 0, -1};
    for (int k = 0; k < 30; k++) {
        const float from[3] = {x + (float)(k % 5) * 50 - 100, y + (float)(k / 5) * 70 - 175, ground + 500};
        hits += track_collision_raycast(&t, from, down, 1500, solid, nullptr, &hit);
    }
    return hits;
}

void BM_ContactStepMoving(benchmark::State& state) {
    const glb_track& t = shared().track;
    float y = 1000;
    int hits = 0;
    for (auto _ : state) {
        hits += contact_step(t, 25000, y, 40);
        y += 40; // 1,600 units a second at 40 ticks a second
        if (y > 99000) y = 1000;
    }
    benchmark::DoNotOptimize(hits);
    state.counters["hits_per_step"] = benchmark::Counter((double)hits / (double)state.iterations());
}
BENCHMARK(BM_ContactStepMoving)->Unit(benchmark::kMicrosecond);

void BM_ContactStepScattered(benchmark::State& state) {
    const glb_track& t = shared().track;
    uint32_t s = 12345;
    int hits = 0;
    for (auto _ : state) {
        s = s * 1664525u + 1013904223u;
        const float x = 1000 + (float)(s >> 8 & 0xFFFF) / 65535.0f * 48000;
        const float y = 1000 + (float)(s >> 16 & 0xFFFF) / 65535.0f * 98000;
        hits += contact_step(t, x, y, 40);
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_ContactStepScattered)->Unit(benchmark::kMicrosecond);

void BM_LoadMillionTriangles(benchmark::State& state) {
    const std::string& path = shared().path;
    for (auto _ : state) {
        glb_track t;
        if (!glb_track_load_external(path.c_str(), &t)) std::abort();
        glb_track_free(&t);
    }
}
BENCHMARK(BM_LoadMillionTriangles)->Unit(benchmark::kMillisecond)->Iterations(bench_size(2, 1));

} // namespace

BENCHMARK_MAIN();

// The road navigation graph on a large road: a square ring 2,000 wide round a 20,000-unit
// square, in squares of 40 (180,000 road faces), with eight gates round it and walls on
// both its edges.
//
//   BM_RoadGraphOpen: the graph's build (corner welding, edge pairing) and its release.
//   BM_RoadGraphPlan: one car's local plan to a gate 1,500 ahead on the ring's straight.
//   BM_RoadGraphGenerate: a whole AI path through the eight gates, three laps.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/bench_once.h"
#include "runtime/tracks/track_road_graph.h"
#include "tests/tracks/made_track_records.h"

namespace {

constexpr float OUTER = 20000, BAND = 2000;
const float CELL = bench_size(40.0f, 400.0f);

std::vector<made_triangle> ring(void) {
    std::vector<made_triangle> tris;
    const int cells = (int)(OUTER / CELL), band = (int)(BAND / CELL);
    for (int i = 0; i < cells; i++)
        for (int j = 0; j < cells; j++) {
            if (i >= band && i < cells - band && j >= band && j < cells - band) continue;
            const auto s = square(i * CELL, j * CELL, (i + 1) * CELL, (j + 1) * CELL, 0);
            tris.insert(tris.end(), s.begin(), s.end());
        }
    // Walls along the outer and inner edges.
    auto wall = [&tris](float xa, float ya, float xb, float yb) {
        tris.push_back({{xa, ya, 0, xb, yb, 0, xb, yb, 300}, GLB_COLLISION_BARRIER});
        tris.push_back({{xa, ya, 0, xb, yb, 300, xa, ya, 300}, GLB_COLLISION_BARRIER});
    };
    for (float a : {0.0f, OUTER}) {
        wall(0, a, OUTER, a);
        wall(a, 0, a, OUTER);
    }
    for (float a : {BAND, OUTER - BAND}) {
        wall(BAND, a, OUTER - BAND, a);
        wall(a, BAND, a, OUTER - BAND);
    }
    return tris;
}

glb_gate gate_at(float x, float y, float fx, float fy) {
    glb_gate g{};
    g.position[0] = x;
    g.position[1] = y;
    g.forward[0] = fx;
    g.forward[1] = fy;
    g.up[2] = 1;
    g.width = BAND - 100;
    g.height = 400;
    return g;
}

// Counter-clockwise round the ring from the middle of its bottom side; the finish there.
glb_track* make(void) {
    glb_track* t = make_track(ring());
    const float mid = OUTER / 2, lane = BAND / 2 + 10, far = OUTER - lane;
    const glb_gate gates[8] = {gate_at(far - 3000, lane, 1, 0), gate_at(far, mid - 4000, 0, 1),
                               gate_at(far, mid + 4000, 0, 1),  gate_at(mid, far, -1, 0),
                               gate_at(lane, mid + 4000, 0, -1), gate_at(lane, mid - 4000, 0, -1),
                               gate_at(lane + 3000, lane, 1, 0), gate_at(mid + 10, lane, 1, 0)};
    for (const glb_gate& g : gates) t->gates[t->gate_count++] = g;
    t->has_start = 1;
    t->start[0] = mid + 10;
    t->start[1] = lane;
    t->forward[0] = 1;
    t->laps = 3;
    return t;
}

glb_track* shared(void) {
    static glb_track* t = make();
    return t;
}

void BM_RoadGraphOpen(benchmark::State& state) {
    glb_track* t = shared();
    char message[128];
    for (auto _ : state) {
        track_navigation* n = track_navigation_open(t, message, sizeof message);
        if (!n) std::abort();
        track_navigation_close(n);
    }
    state.counters["faces"] = 180000;
}
BENCHMARK(BM_RoadGraphOpen)->Unit(benchmark::kMillisecond);

void BM_RoadGraphPlan(benchmark::State& state) {
    glb_track* t = shared();
    char message[128];
    track_navigation* n = track_navigation_open(t, message, sizeof message);
    if (!n) std::abort();
    std::vector<float> room(3 * TRACK_NAVIGATION_POINTS_MAX);
    auto* points = (float(*)[3])room.data();
    const float car[3] = {t->gates[0].position[0] - 1500, t->gates[0].position[1] + 200, 0};
    const float forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
    for (auto _ : state) {
        uint32_t count = 0;
        if (track_navigation_plan(n, car, forward, up, 0, points, &count, message, sizeof message) != 2) std::abort();
        benchmark::DoNotOptimize(count);
    }
    track_navigation_close(n);
}
BENCHMARK(BM_RoadGraphPlan)->Unit(benchmark::kMillisecond);

void BM_RoadGraphGenerate(benchmark::State& state) {
    glb_track* t = shared();
    char message[128];
    for (auto _ : state)
        if (!track_navigation_generate(t, t->start, t->forward, message, sizeof message)) std::abort();
    state.counters["points"] = t->path_count;
}
BENCHMARK(BM_RoadGraphGenerate)->Unit(benchmark::kMillisecond)->Iterations(bench_size(2, 1));

} // namespace

BENCHMARK_MAIN();

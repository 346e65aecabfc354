// The computer cars' driving law on a custom track: track_ai_drive and track_ai_traffic for six
// cars, one race tick per iteration, on a closed path of 4,000 points over a written and
// loaded track of 500,000 triangles (a rolling terrain of 500 x 500 cells, 100 track units
// each). Every car has a lane decision due at every tick, and three of them a slower car just
// ahead, so the lane checks (road probes and barrier sweeps along the change) run for each.
// The six cars must stay within 1 ms of CPU per race tick (4% of the 25 ms tick).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_once.h"
#include "runtime/tracks/glb_track.h"
#include "runtime/tracks/track_ai.h"
#include "tests/support/fixtures/glb.h"
#include "tests/support/tempdir.h"

namespace {

// The terrain covers the path's circle: 500 x 500 cells, or 50 x 50 ten times wider in the
// one-run mode.
const int CELLS = bench_size(500, 50);
const float CELL = bench_size(100.0f, 1000.0f); // track units
constexpr float S = 400;    // unit scale of the file
constexpr int PATH_POINTS = 4000;
constexpr double RADIUS = 20000, CENTRE = 25000;
constexpr int CARS = 6;

float height(float x, float y) { return 60.0f * std::sin(x * 0.0007f) * std::cos(y * 0.0005f); }

std::string write_track(const std::string& folder) {
    glb_writer w;
    std::vector<float> pos;
    for (int j = 0; j <= CELLS; j++)
        for (int i = 0; i <= CELLS; i++) {
            const float t[3] = {i * CELL, j * CELL, height(i * CELL, j * CELL)};
            float g[3];
            glb_from_track(t, S, g);
            pos.insert(pos.end(), g, g + 3);
        }
    std::vector<uint32_t> idx;
    for (int j = 0; j < CELLS; j++)
        for (int i = 0; i < CELLS; i++) {
            const uint32_t a = (uint32_t)(j * (CELLS + 1) + i), b = a + 1, c = a + CELLS + 1, d = c + 1;
            idx.insert(idx.end(), {a, b, d, a, d, c});
        }
    const int p = w.floats(pos, "VEC3");
    const int ix = w.unsigned_data(idx, GLB_U32, "SCALAR");
    w.root(w.node({{"mesh", w.mesh({{"attributes", {{"POSITION", p}}}, {"indices", ix}})}}));
    // The AI path: a circle of 4,000 points (the last the first again) on the terrain.
    nlohmann::json path = nlohmann::json::array();
    for (int k = 0; k < PATH_POINTS; k++) {
        const double a = 2 * 3.14159265358979323846 * (k % (PATH_POINTS - 1)) / (PATH_POINTS - 1);
        const float t[3] = {(float)(CENTRE + RADIUS * std::cos(a)), (float)(CENTRE + RADIUS * std::sin(a)), 0};
        const float on[3] = {t[0], t[1], height(t[0], t[1])};
        float g[3];
        glb_from_track(on, S, g);
        path.push_back({g[0], g[1], g[2]});
    }
    const float start[3] = {(float)(CENTRE + RADIUS), (float)CENTRE, 0};
    float gs[3];
    glb_from_track(start, S, gs);
    w.track() = {{"start", {gs[0], gs[1], gs[2]}}, {"forward", {0, 0, -1}}, {"unitScale", S}, {"path", path}};
    const std::string file = folder + "/ai.glb";
    if (!glb_write(file, w.build())) std::abort();
    return file;
}

struct fixture {
    temp_dir dir;
    glb_track track{};
    track_ai_path path{};
    fixture() {
        const std::string file = write_track(dir.path);
        if (!glb_track_load_external(file.c_str(), &track) || !track_ai_build(&path, &track)) std::abort();
    }
    ~fixture() {
        track_ai_release(&path);
        glb_track_free(&track);
    }
};

fixture& shared(void) {
    static fixture f;
    return f;
}

// A car on the path at path distance s, moving along it at speed v.
struct car {
    track_ai_state state{};
    float position[3], orientation[9], velocity[3];
    void place(const track_ai_path& p, double s, float v) {
        float at[3], dir[3];
        track_ai_sample(&p, s, at, dir);
        const float up[3] = {0, 0, 1};
        const float right[3] = {dir[1] * up[2] - dir[2] * up[1], dir[2] * up[0] - dir[0] * up[2],
                                dir[0] * up[1] - dir[1] * up[0]};
        for (int i = 0; i < 3; i++) {
            position[i] = at[i];
            velocity[i] = dir[i] * v;
            orientation[3 * i] = right[i];
            orientation[3 * i + 1] = dir[i];
            orientation[3 * i + 2] = up[i];
        }
    }
};

void BM_SixCarsDriveAndTraffic(benchmark::State& st) {
    fixture& f = shared();
    car cars[CARS];
    // Pairs: each leader 500 ahead of its follower and 600 slower.
    double s[CARS];
    float v[CARS];
    for (int k = 0; k < CARS; k++) {
        s[k] = 4000.0 * (k / 2) + (k % 2 ? 500 : 0);
        v[k] = k % 2 ? 900 : 1500;
        cars[k].state.profile = {1800, 3200, 1000, 0.6f, 386, 100, 200};
    }
    track_ai_other others[CARS];
    track_ai_command cmd[CARS];
    uint64_t ticks = 0;
    for (auto _ : st) {
        for (int k = 0; k < CARS; k++) {
            cars[k].place(f.path, s[k], v[k]);
            others[k] = {{cars[k].position[0], cars[k].position[1], cars[k].position[2]},
                         {cars[k].velocity[0], cars[k].velocity[1], cars[k].velocity[2]},
                         100,
                         200,
                         0x80128FCCu + 2352u * (uint32_t)k};
        }
        for (int k = 0; k < CARS; k++) {
            car& c = cars[k];
            c.state.traffic_timer = 10000; // a lane decision due
            c.state.passing = 0;
            track_ai_drive(&f.path, &c.state, c.position, c.orientation, c.velocity, 1, 25, &cmd[k]);
            track_ai_other rest[CARS - 1];
            int n = 0;
            for (int j = 0; j < CARS; j++)
                if (j != k) rest[n++] = others[j];
            track_ai_traffic(&f.path, &c.state, c.position, c.orientation, c.velocity, 25, rest, CARS - 1, &cmd[k]);
            benchmark::DoNotOptimize(cmd[k]);
        }
        for (int k = 0; k < CARS; k++) s[k] += v[k] * 0.025;
        ticks++;
    }
    st.counters["cars"] = CARS;
    st.counters["triangles"] = (double)f.track.triangle_count;
    st.counters["path_points"] = (double)f.track.path_count;
}
BENCHMARK(BM_SixCarsDriveAndTraffic)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

// One race tick of six computer cars on a custom track: the AI tick (the driving law, traffic
// and controls of every car) and the contact step (escape checks, the barrier and wheel
// bridges, the speed model, the pick-up touches, gates, laps and checkpoint saves, the road
// frames), on a written and loaded track of 200,000 triangles: a flat floor of 330 x 300
// cells with walls on both sides of a ring road of radius 12,000, eight gates on the ring,
// 1,024 pick-ups along it and an AI path of 400 points. The cars move between ticks by the
// flat-road stand-in of the contact tests (a few dozen operations a car). The game's gate
// routine, reset and pick-up routines are stand-ins here (this program links no translated
// game). A tick must stay within 0.6 ms of CPU (a 16-tick re-simulation within 10 ms).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "bench/bench_once.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/mesh.h"
#include "runtime/tracks/track_ai.h"
#include "runtime/tracks/track_ai_tick.h"
#include "runtime/tracks/track_pickups.h"
#include "tests/support/functable_edit.h"
#include "tests/tracks/contact_rig.h"

using namespace contact_test;

namespace {

constexpr int CARS = 6;
constexpr uint32_t ITEMS = 1024;
constexpr double ROAD = 12000, INNER_WALL = 10000, OUTER_WALL = 14000;
constexpr uint32_t LIST_HEADS = 0x80180000u;
constexpr uint32_t WARM_TICKS = 200;

uint32_t lists_made = 0, gates_passed = 0;
void T_list_create(void) { R[2] = LIST_HEADS + 16 * (lists_made++ % 64); }
void T_register(void) { R[2] = 0; }
void T_take(void) { R[2] = 1; }
void T_gate(void) {
    gates_passed++;
    R[2] = 1;
}
void T_reset(void) { track_mods_spawn(R[4]); }

std::string write_track(const std::string& folder) {
    glb_writer w;
    std::vector<float> floor;
    for (int j = 0; j < 300; j++)
        for (int i = 0; i < 330; i++) {
            const std::vector<float> cell =
                glb_floor(-16500.0f + 100 * i, -15000.0f + 100 * j, -16400.0f + 100 * i, -14900.0f + 100 * j, 0, UNIT);
            floor.insert(floor.end(), cell.begin(), cell.end());
        }
    w.root(w.node({{"mesh", w.mesh(w.soup(floor))}, {"name", "floor"}}));
    std::vector<float> walls = ring((float)OUTER_WALL, 500, UNIT);
    const std::vector<float> inner = ring((float)INNER_WALL, 500, UNIT);
    walls.insert(walls.end(), inner.begin(), inner.end());
    const int m = w.material({{"extras", {{"skarnel", {{"collision", "barrier"}}}}}});
    w.root(w.node({{"mesh", w.mesh({{"attributes", {{"POSITION", w.floats(walls, "VEC3")}}}, {"material", m}})}}));
    nlohmann::json items = nlohmann::json::array();
    for (uint32_t k = 0; k < ITEMS; k++) {
        const double a = 2 * 3.14159265358979323846 * k / ITEMS, r = ROAD + 300.0 * ((int)(k % 5) - 2);
        items.push_back({{"position", gltf((float)(r * std::cos(a)), (float)(r * std::sin(a)), 30)},
                         {"type", k % 2 ? "turbo" : "gyro"},
                         {"radius", 40 / UNIT},
                         {"respawn", 1}});
    }
    nlohmann::json race = gate_ring(8, 8, ROAD);
    race["path"] = circle_path(ROAD, 400);
    race["items"] = items;
    w.track() = {{"start", {ROAD / UNIT, 0, 0}}, {"forward", {0, 0, -1}}, {"unitScale", UNIT}};
    for (auto it = race.begin(); it != race.end(); ++it) w.track()[it.key()] = it.value();
    const std::string file = folder + "/contact.glb";
    if (!glb_write(file, w.build())) std::abort();
    return file;
}

struct fixture {
    temp_dir dir;
    car_spec car;
    fixture() {
        const std::string file = write_track(dir.path);
        guest_runtime_reset();
        track_mods_install();
        skr_active = 1;
        skr_mesh_gl_set_defaults();
        functable_override(GAME_LIST_CREATE, T_list_create);
        functable_override(GAME_PICKUP_REGISTER, T_register);
        functable_override(GAME_PICKUP_TAKE, T_take);
        functable_override(GAME_GATE_PASSED, T_gate);
        functable_override(GAME_ACTOR_RESET, T_reset);
        R[29] = 0x801FFF00u;
        if (!glb_track_load_external(file.c_str(), &tracks::world)) std::abort();
        tracks::loaded = 1;
        if (!track_ai_build(&tracks::ai_path, &tracks::world)) std::abort();
        track_items_prepare(&tracks::world);
        track_items_native_ready();
        const float start[3] = {(float)ROAD, 0, 80}, frame[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(tracks::spawn, start, sizeof start);
        std::memcpy(tracks::spawn_rotation, frame, sizeof frame);
        const float lo[3] = {-16500, -15000, 0}, hi[3] = {16500, 15000, 0};
        std::memcpy(tracks::road_min, lo, sizeof lo);
        std::memcpy(tracks::road_max, hi, sizeof hi);
        SW(GAME_ACTOR_COUNT, CARS);
        SB(GAME_RACE_SETUP + RACE_SETUP_RACERS, CARS);
        for (uint32_t k = 0; k < CARS; k++) {
            plant_car(car, actor_at(k), centres_at(k));
            SB(actor_at(k) + ACTOR_INDEX, k);
            SB(GAME_RACE_SETUP + RACE_SETUP_ROSTER_AT + ROSTER_BYTES * k + ROSTER_ORDER, k);
        }
        plant_list(CARS);
        SW(GAME_RACE_CLOCK, 0);
        for (uint32_t t = 0; t < WARM_TICKS; t++) tick();
        if (!tracks::grid_ready) std::abort();
    }
    void tick() {
        track_ai_tick_native(25);
        for (uint32_t k = 0; k < CARS; k++)
            if (track_slot_find(actor_at(k)) >= 0) flat_road_motion(k, car);
        track_mods_contacts_native();
        SW(GAME_RACE_CLOCK, LW(GAME_RACE_CLOCK) + 25);
    }
};

void BM_SixCarsContactStepAndAiTick(benchmark::State& st) {
    // The step's log lines go where the product's go, a file; here nowhere.
    if (!std::freopen("/dev/null", "w", stderr)) std::abort();
    static fixture f;
    for (auto _ : st) f.tick();
    double speed = 0;
    for (uint32_t k = 0; k < CARS; k++) speed += word(actor_at(k) + ACTOR_SPEED) / 4096.0 / CARS;
    st.counters["cars"] = CARS;
    st.counters["triangles"] = (double)tracks::world.triangle_count;
    st.counters["items"] = (double)tracks::world.item_count;
    st.counters["gates_passed"] = gates_passed;
    st.counters["mean_speed"] = speed;
}
BENCHMARK(BM_SixCarsContactStepAndAiTick)->Unit(benchmark::kMicrosecond)->Iterations(bench_size(4000, 1));

} // namespace

BENCHMARK_MAIN();

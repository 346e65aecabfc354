// What the tests of the custom track in force share: a written oval with walls (a road floor,
// an outer and an inner ring of barrier walls), a fresh guest with the custom-track layer
// installed, and a car planted in guest memory by the game's actor and part layouts.
#pragma once
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/tracks/track_actor.h"
#include "runtime/tracks/track_install.h"
#include "runtime/tracks/track_state.h"
#include "tests/support/guest_library.h"
#include "tests/support/sandbox.h"
#include "tests/tracks/tracks.h"

namespace track_runtime_test {

constexpr float UNIT = 400.0f; // the written files' unit scale
constexpr float OUTER = 3000, INNER = 1000, WALL_HEIGHT = 500;
constexpr uint32_t ACTOR = 0x80128FCCu;
constexpr uint32_t CENTRES = 0x80170000u;

// A vertical ring of `sides` barrier quads of radius r around the origin (track space), as
// glTF positions.
inline std::vector<float> ring(float r, int sides, float s) {
    std::vector<float> out;
    for (int i = 0; i < sides; i++) {
        const double a0 = 2 * 3.14159265358979323846 * i / sides, a1 = 2 * 3.14159265358979323846 * (i + 1) / sides;
        const float p[4][3] = {{(float)(r * std::cos(a0)), (float)(r * std::sin(a0)), 0},
                               {(float)(r * std::cos(a1)), (float)(r * std::sin(a1)), 0},
                               {(float)(r * std::cos(a1)), (float)(r * std::sin(a1)), WALL_HEIGHT},
                               {(float)(r * std::cos(a0)), (float)(r * std::sin(a0)), WALL_HEIGHT}};
        for (int k : {0, 1, 2, 0, 2, 3}) {
            float g[3];
            glb_from_track(p[k], s, g);
            out.insert(out.end(), g, g + 3);
        }
    }
    return out;
}

// The oval: a road floor over [-4000, 4000]^2 at z 0, barrier rings at 3,000 and 1,000, the
// start at (2000, 0, 0) facing +y (track space), the given track object keys added.
inline glb_writer oval(const nlohmann::json& extra = nlohmann::json::object()) {
    glb_writer w;
    const int floor = w.mesh(w.soup(glb_floor(-4000, -4000, 4000, 4000, 0, UNIT)));
    w.root(w.node({{"mesh", floor}, {"name", "floor"}}));
    std::vector<float> walls = ring(OUTER, 32, UNIT);
    const std::vector<float> inner = ring(INNER, 16, UNIT);
    walls.insert(walls.end(), inner.begin(), inner.end());
    const int m = w.material({{"extras", {{"skarnel", {{"collision", "barrier"}}}}}});
    const int wall = w.mesh({{"attributes", {{"POSITION", w.floats(walls, "VEC3")}}}, {"material", m}});
    w.root(w.node({{"mesh", wall}, {"name", "walls"}}));
    // glTF: track (x, y, z) is (x, z, -y) / s.
    w.track() = {{"start", {2000 / UNIT, 0, 0}}, {"forward", {0, 0, -1}}, {"unitScale", UNIT}};
    for (auto it = extra.begin(); it != extra.end(); ++it) w.track()[it.key()] = it.value();
    return w;
}

// A track-space point as the glTF position the file holds.
inline nlohmann::json gltf(float x, float y, float z) {
    const float t[3] = {x, y, z};
    float g[3];
    glb_from_track(t, UNIT, g);
    return {g[0], g[1], g[2]};
}

inline int32_t fx(double v) { return (int32_t)std::lround(v * 4096); }
inline int32_t word(uint32_t a) { return (int32_t)LW(a); }
inline uint32_t part_at(uint32_t actor, uint32_t k) { return actor + ACTOR_PARTS + ACTOR_PART_BYTES * k; }

// A car as the game's records hold it: four wheels of radius 30 at (+-15, +-80, -20) in the
// body frame, clamp 20, travel 25, stiffness 2048 and a base force of 1,000 in both parameter
// sets, a body box of 100 x 200 x 60, the identity orientation, at the given centre (world
// units); the centre array at CENTRES holds each wheel's world centre.
struct car_spec {
    float centre[3] = {2000, 0, 40};
    uint32_t parts = 4;
    float radius = 30, clamp = 20, travel = 25;
    int32_t stiffness = 2048, base_force = 1000;
    float box[3] = {100, 200, 60};
    int16_t orientation[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
};
inline const float WHEELS[6][3] = {{-15, 80, -20}, {15, 80, -20}, {-15, -80, -20},
                                   {15, -80, -20}, {0, 0, -20},   {0, 40, -20}};

inline void place_centres(const car_spec& c, uint32_t actor = ACTOR, uint32_t centres = CENTRES) {
    for (uint32_t k = 0; k < c.parts && k < 6; k++)
        for (int i = 0; i < 3; i++) {
            double w = c.centre[i];
            for (int j = 0; j < 3; j++) w += c.orientation[3 * i + j] / 4096.0 * WHEELS[k][j];
            SW(centres + 16 * k + 4 * i, (uint32_t)fx(w));
        }
    (void)actor;
}

inline void plant_car(const car_spec& c, uint32_t actor = ACTOR, uint32_t centres = CENTRES) {
    for (uint32_t i = 0; i < TRACK_ACTOR_BYTES; i += 4) SW(actor + i, 0);
    for (int i = 0; i < 3; i++) SW(actor + ACTOR_POSITION + 4 * i, (uint32_t)fx(c.centre[i]));
    for (int i = 0; i < 9; i++) SH(actor + ACTOR_ORIENTATION + 2 * i, (uint16_t)c.orientation[i]);
    SB(actor + ACTOR_PART_COUNT, c.parts);
    for (uint32_t k = 0; k < c.parts && k < 6; k++) {
        const uint32_t p = part_at(actor, k);
        for (int i = 0; i < 3; i++) SW(p + PART_ATTACH + 4 * i, (uint32_t)fx(WHEELS[k][i]));
        SW(p + PART_RADIUS, (uint32_t)(int32_t)std::lround(c.radius * 8192));
    }
    for (uint32_t set : {0u, 1u}) {
        SW(actor + (set ? ACTOR_CLAMP_1 : ACTOR_CLAMP_0), (uint32_t)fx(c.clamp));
        SW(actor + (set ? ACTOR_TRAVEL_1 : ACTOR_TRAVEL_0), (uint32_t)fx(c.travel));
        SW(actor + (set ? ACTOR_STIFFNESS_1 : ACTOR_STIFFNESS_0), (uint32_t)c.stiffness);
    }
    SW(actor + ACTOR_BASE_FORCE, (uint32_t)c.base_force);
    for (int i = 0; i < 3; i++) SW(actor + ACTOR_BOX_SIZE + 4 * i, (uint32_t)fx(c.box[i]));
    place_centres(c, actor, centres);
}

// Moves a planted car's position (and its wheel centres) to a new centre.
inline void move_car(car_spec& c, float x, float y, float z, uint32_t actor = ACTOR) {
    c.centre[0] = x;
    c.centre[1] = y;
    c.centre[2] = z;
    for (int i = 0; i < 3; i++) SW(actor + ACTOR_POSITION + 4 * i, (uint32_t)fx(c.centre[i]));
    place_centres(c, actor);
}

inline std::vector<uint8_t> actor_bytes(uint32_t actor = ACTOR) { return guest_read(actor, TRACK_ACTOR_BYTES); }

// A fresh guest (I/O and GPU installed) with the custom-track layer's hooks installed, in a temporary working folder
// holding mods/tracks/.
struct GuestTrack : TrackFolder {
    void SetUp() override {
        TrackFolder::SetUp();
        guest_runtime_reset(); // the guest with its I/O and GPU, so the DMA walker runs
        track_mods_install();
        std::filesystem::create_directories(dir.path + "/mods/tracks");
    }
    void TearDown() override {
        track_runtime_forget();
        TrackFolder::TearDown();
    }
    // Loads a writer's file straight into a track record (the fixture frees it).
    glb_track* loaded(const glb_writer& w) {
        load_result r = load(w);
        EXPECT_EQ(r.ok, 1) << r.log;
        return r.track;
    }
    // Puts a loaded track in force by hand: the runtime's world takes it over.
    void in_force(glb_track* t) {
        tracks::world = *t;
        std::memset(t, 0, sizeof *t);
        tracks::loaded = 1;
    }
};

} // namespace track_runtime_test

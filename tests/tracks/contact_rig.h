// What the contact step's tests share: cars planted in the collision world's car-body list
// (a body and a list node per car), the game's actor reset as a double that does what the
// vehicle simulation's respawn does around its own work (the reset trace at its entry, the
// spawn at its end), and one contact step with its log.
//
// The reset is a double because the vehicle simulation's respawn relinks the car's collision
// body into the game's world cells and restarts its engine sound, state a car planted on a
// custom track does not have.
#pragma once
#include <string>

#include "runtime/guest/hooks.h"
#include "runtime/net/netplay.h"
#include "runtime/seams/track_online.h"
#include "runtime/tracks/track_ai_tick.h"
#include "runtime/tracks/track_cameras.h"
#include "runtime/tracks/track_contacts.h"
#include "runtime/tracks/track_spawn.h"
#include "tests/tracks/track_runtime.h"

namespace contact_test {

using namespace track_runtime_test;

constexpr uint32_t BODIES = 0x80171000u, NODES = 0x80172000u;

inline uint32_t actor_at(uint32_t k) { return ACTOR + TRACK_ACTOR_BYTES * k; }
inline uint32_t centres_at(uint32_t k) { return CENTRES + 0x100 * k; }
inline uint32_t body_at(uint32_t k) { return BODIES + 0x100 * k; }
inline uint32_t node_at(uint32_t k) { return NODES + 0x10 * k; }

// The bodies of actors 0..n-1 linked into the car-body list in that order.
inline void plant_list(uint32_t n) {
    SW(GAME_BODY_LIST, n ? node_at(0) : 0);
    for (uint32_t k = 0; k < n; k++) {
        SW(body_at(k) + BODY_CENTRES, centres_at(k));
        SW(body_at(k) + BODY_ACTOR, actor_at(k));
        SW(node_at(k) + BODY_NODE_BODY, body_at(k));
        SW(node_at(k) + BODY_NODE_NEXT, k + 1 < n ? node_at(k + 1) : 0);
    }
}

// n gates around the circle of radius r about the origin (counter-clockwise from (r, 0)):
// n - 1 checkpoints at equal angles, the finish across (r, 0); 2,000 wide, on the road.
inline nlohmann::json gate_ring(uint32_t n, uint32_t laps = 3, double r = 2000) {
    auto gate = [r](double a) {
        const double c = std::cos(a), s = std::sin(a);
        // glTF: a track direction (x, y, z) is (x, z, -y).
        return nlohmann::json{{"position", gltf((float)(r * c), (float)(r * s), 0)},
                              {"forward", {-s, 0, -c}}, {"up", {0, 1, 0}}, {"width", 2000 / UNIT},
                              {"height", 500 / UNIT}};
    };
    nlohmann::json checkpoints = nlohmann::json::array();
    for (uint32_t i = 1; i < n; i++) {
        nlohmann::json g = gate(2 * 3.14159265358979323846 * i / n);
        g["order"] = i;
        checkpoints.push_back(g);
    }
    return {{"finishGate", gate(0)}, {"checkpoints", checkpoints}, {"laps", laps}};
}

// The AI path: the circle of radius r about the origin in n segments, closed.
inline nlohmann::json circle_path(double r = 2000, int n = 32) {
    nlohmann::json pts = nlohmann::json::array();
    for (int i = 0; i <= n; i++) {
        const double a = 2 * 3.14159265358979323846 * (i % n) / n;
        pts.push_back(gltf((float)(r * std::cos(a)), (float)(r * std::sin(a)), 0));
    }
    return pts;
}

// The cars' motion over one tick of 25 ms, standing in for the game's vehicle simulation on a
// flat road: car k keeps its ride height of 40, turns by its steering word like a car of
// wheelbase 160 and moves by its velocity; its wheel centres follow (shape: the planted car).
inline void flat_road_motion(uint32_t k, const car_spec& shape) {
    const uint32_t a = actor_at(k);
    if (LBU(a + ACTOR_HELD)) return;
    double m[9], v[3], p[3];
    for (int i = 0; i < 9; i++) m[i] = (int16_t)LHU(a + ACTOR_ORIENTATION + 2 * i) / 4096.0;
    for (int i = 0; i < 3; i++) {
        v[i] = word(a + ACTOR_VELOCITY + 4 * i) / 4096.0;
        p[i] = word(a + ACTOR_POSITION + 4 * i) / 4096.0;
    }
    // Turning right (positive steering) turns clockwise about +z; a rotation of atan(turn).
    const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    const double turn = -word(a + ACTOR_STEER) / 4096.0 * speed / 160 * 0.025;
    const double l = std::sqrt(1 + turn * turn), c = 1 / l, s = turn / l;
    for (int col = 0; col < 2; col++) {
        const double x = m[col], y = m[3 + col];
        m[col] = c * x - s * y;
        m[3 + col] = s * x + c * y;
    }
    const double vx = v[0], vy = v[1];
    v[0] = c * vx - s * vy;
    v[1] = s * vx + c * vy;
    v[2] = 0;
    for (int i = 0; i < 2; i++) p[i] += v[i] * 0.025;
    p[2] = 40;
    car_spec now = shape;
    for (int i = 0; i < 9; i++) {
        now.orientation[i] = (int16_t)std::lround(m[i] * 4096);
        SH(a + ACTOR_ORIENTATION + 2 * i, (uint16_t)now.orientation[i]);
    }
    for (int i = 0; i < 3; i++) {
        SW(a + ACTOR_VELOCITY + 4 * i, (uint32_t)fx(v[i]));
        SW(a + ACTOR_POSITION + 4 * i, (uint32_t)fx(p[i]));
        now.centre[i] = (float)p[i];
    }
    place_centres(now, a, centres_at(k));
}

struct ContactRig : GuestTrack {
    std::vector<uint32_t> resets; // actors the game's reset was called for
    void SetUp() override {
        GuestTrack::SetUp();
        R[29] = SANDBOX_SP;
        R[28] = SANDBOX_GP;
        sandbox_fake(GAME_ACTOR_RESET, [this](const sandbox_args& a) {
            resets.push_back(a.a[0]);
            track_mods_reset_trace(a.a[0], GAME_ACTOR_RESET, a.ra);
            track_mods_spawn(a.a[0]);
        });
    }
    void TearDown() override {
        functable_restore();
        netplay_set_defaults();
        track_online_hooks_set_defaults();
        unsetenv("SK_TRACK_STATS");
        GuestTrack::TearDown();
    }
    // The start as a prepare leaves it, the road box of the oval's floor.
    void start_at(float x, float y, float z) {
        const float start[3] = {x, y, z}, frame[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(tracks::spawn, start, sizeof start);
        std::memcpy(tracks::spawn_rotation, frame, sizeof frame);
        const float lo[3] = {-4000, -4000, 0}, hi[3] = {4000, 4000, 0};
        std::memcpy(tracks::road_min, lo, sizeof lo);
        std::memcpy(tracks::road_max, hi, sizeof hi);
    }
    // One contact step through the physics step's seam; its log.
    std::string step(int want = 1) {
        ::testing::internal::CaptureStderr();
        const int r = track_mods_contacts();
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(r, want) << log;
        return log;
    }
};

} // namespace contact_test

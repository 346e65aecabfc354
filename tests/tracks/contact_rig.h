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

// n gates around the oval's middle circle (radius 2,000, counter-clockwise from the start at
// (2000, 0)): n - 1 checkpoints at equal angles, the finish across the start; 2,000 wide, on
// the road.
inline nlohmann::json gate_ring(uint32_t n, uint32_t laps = 3) {
    auto gate = [](double a) {
        const double c = std::cos(a), s = std::sin(a);
        // glTF: a track direction (x, y, z) is (x, z, -y).
        return nlohmann::json{{"position", gltf((float)(2000 * c), (float)(2000 * s), 0)},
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

// The AI path: the middle circle in 32 segments, closed.
inline nlohmann::json circle_path(void) {
    nlohmann::json pts = nlohmann::json::array();
    for (int i = 0; i <= 32; i++) {
        const double a = 2 * 3.14159265358979323846 * (i % 32) / 32;
        pts.push_back(gltf((float)(2000 * std::cos(a)), (float)(2000 * std::sin(a)), 0));
    }
    return pts;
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

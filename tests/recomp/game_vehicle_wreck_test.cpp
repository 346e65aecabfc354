// The wreck once per life with its draws in order, the world inertia from the real matrix
// products, its effects, sounds, camera and pad by who is local, and the roll-over recovery's
// three tilt cases with their couples, the roof's chance and its wreck.
#include <gtest/gtest.h>

#include "runtime/seams/track_view.h"
#include "tests/recomp/game_vehicle_support.h"

using namespace vehicle_test;

namespace {

constexpr int32_t U = 4096;

uint32_t next_seed(uint32_t s) { return s * 1103515245u + 12345u; }
uint32_t draw_of(uint32_t s, uint32_t n) { return ((next_seed(s) >> 16) & 0x7FFF) % n; }
int64_t T(int32_t a, int32_t b) {
    uint64_t x = (uint64_t)((int64_t)a * 256), y = (uint64_t)((int64_t)b * 256);
    return (int64_t)(x * y) >> 20;
}

class VehicleWreck : public VehicleTest {
protected:
    void SetUp() override {
        VehicleTest::SetUp();
        for (uint32_t i = 0; i < 3; i++) plant_driving_actor(i);
        set_actor_count(3);
    }
    // A quarter turn about z, the body-frame inertia diag(2, 3, 5) with 20 fraction bits.
    static void plant_body(uint32_t a) {
        set_orientation(a, {0, -U, 0, U, 0, 0, 0, 0, U});
        for (uint32_t e = 0; e < 9; e++) wr64(a + off::BODY_STATE + 8 * e, 0);
        wr64(a + off::BODY_STATE, 2ll << 20);
        wr64(a + off::BODY_STATE + 32, 3ll << 20);
        wr64(a + off::BODY_STATE + 64, 5ll << 20);
        wv(a + off::VELOCITY, 1000 * U, -2000 * U + 1, 300 * U);
        wr(a + off::VELOCITY + 12, 0x4444);
        wv(a + off::ANGULAR_VELOCITY, U, 2 * U, -U);
        SW(a + off::STATE, 0xFF);
    }
};

TEST_F(VehicleWreck, WreckOncePerLife) {
    struct wreck_case {
        const char* name;
        uint32_t index, flags;
        int online;
        uint32_t reverse;
        bool local_effects; // camera, pad and sound 29
    } cases[] = {
        {"player car offline", 0, 1, -1, 0, true},
        {"player car, reversed", 0, 1, -1, 1, true},
        {"computer car", 1, 0, -1, 0, false},
        {"host's car on the host", 0, 1, 0, 0, true},
        {"host's car on the joiner", 0, 1, 1, 0, false},
        {"a local player's car 2", 2, 1, 2, 0, false},
    };
    for (const auto& c : cases) {
        SetUp();
        SCOPED_TRACE(c.name);
        if (c.online >= 0) go_online((uint32_t)c.online);
        uint32_t a = actor(c.index);
        SW(a + off::FLAGS, c.flags);
        plant_body(a);
        set_seed(0xBEEF + c.index);
        call(WRECK, a, 0x100, c.reverse);

        bool player = c.flags & 1;
        uint32_t s = 0xBEEF + c.index;
        uint32_t throw_draw = draw_of(s, 10);
        s = next_seed(s);
        int32_t spin[3];
        for (int i = 0; i < 3; i++) {
            spin[i] = ((int32_t)draw_of(s, 24) - 12) * U;
            s = next_seed(s);
        }
        uint32_t coin = player ? draw_of(s, 2) : 0;
        if (player) s = next_seed(s);
        EXPECT_EQ(seed(), s) << "the draws of the throw, the spin and the coin, in that order";
        EXPECT_EQ(LBU(a + off::WRECKED), 1u);
        int32_t v[3] = {1000 * U, -2000 * U + 1, 300 * U};
        if (c.reverse) v[0] = v[1] = v[2] = 0;
        for (int i = 0; i < 3; i++) v[i] = fm(v[i], 2048);
        auto effect = args_of(EFFECT_START);
        EXPECT_EQ(effect[0], c.index);
        EXPECT_EQ(effect[1], 0u) << "the low byte of a1";
        EXPECT_EQ((std::vector<int32_t>{(int32_t)effect[2], (int32_t)effect[3], (int32_t)effect[4]}),
                  (std::vector<int32_t>{v[0], v[1], v[2]})) << "the halved velocity before the throw";
        EXPECT_EQ(effect[5], 0x4444u);
        v[2] += (int32_t)(throw_draw + 10) * 72089;
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(rd(a + off::VELOCITY + 4 * i), v[i]) << i;
            EXPECT_EQ(rd(a + off::MOMENTUM + 4 * i), fm(v[i], 2 * U)) << i;
        }
        int32_t w0[3] = {U, 2 * U, -U};
        int32_t w[3];
        for (int i = 0; i < 3; i++) {
            w[i] = (c.reverse ? -w0[i] : w0[i]) + spin[i];
            EXPECT_EQ(rd(a + off::ANGULAR_VELOCITY + 4 * i), w[i]) << i;
        }
        // The world inertia of the turned body is diag(3, 2, 5).
        const int64_t world[3] = {3ll << 20, 2ll << 20, 5ll << 20};
        for (int i = 0; i < 3; i++) EXPECT_EQ(rd64(a + off::ANGULAR_MOMENTUM + 8 * i), (world[i] * w[i]) >> 12) << i;
        EXPECT_EQ(LW(a + off::STATE), 0xFDu);
        EXPECT_EQ(LBU(a + off::VOICE_PENDING), player && coin != 0 ? 1u : 0u);
        EXPECT_EQ(called("loose_spawn"), player);
        EXPECT_EQ(called("camera_impact"), c.local_effects);
        EXPECT_EQ(called("pad_pulse"), c.local_effects);
        EXPECT_EQ(called("sound(29)"), player && (c.online < 0 || c.online == (int)c.index));
        if (c.local_effects) {
            EXPECT_EQ(args_of(PAD_PULSE)[1], 100u) << "tuning byte +50";
        }
        std::string n = std::to_string(c.index);
        std::vector<std::string> tail(calls.end() - 3, calls.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"engine_stop(" + n + ")", "sound_level(" + n + ")", "car_sound(" + n + ")"}));
        EXPECT_EQ(args_of(SOUND_LEVEL)[1], 4096u);
        EXPECT_EQ(args_of(CAR_SOUND)[1], 29u);
        EXPECT_EQ(args_of(CAR_SOUND)[2], 1u);

        // A second request does nothing at all.
        calls.clear();
        std::vector<uint8_t> before = guest_read(a, ACTOR_SIZE);
        call(WRECK, a, 0, 1);
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(seed(), s);
        EXPECT_EQ(guest_read(a, ACTOR_SIZE), before);
        TearDown();
    }
}

TEST_F(VehicleWreck, NoWreckOnACustomTrack) {
    track_view_hooks.active = []() { return 1; };
    call(WRECK, actor(0), 0, 0);
    EXPECT_EQ(LBU(actor(0) + off::WRECKED), 0u);
    EXPECT_TRUE(calls.empty());
}

// ---------------------------------------------------------------------------
// Roll-over recovery

class VehicleRollOver : public VehicleWreck {
protected:
    void SetUp() override {
        VehicleWreck::SetUp();
        a = actor(1);
        SW(a + off::FLAGS, 0);
        wv(a + off::SUPPORT_NORMAL, 0, 0, U);
        SB(a + off::SUPPORT_FLAG, 1);
        wv(a + off::REFERENCE, U, 0, 2 * U);
        set_tuning(53, 60);
        set_tuning(54, 30);
        set_tuning(55, 40);
        set_tuning(56, 255);
        set_tuning(57, 8);
    }
    uint32_t a = 0;
    void roll() {
        SB(a + off::AIR_ARMING, 3);
        SB(a + off::HOLD, 1);
        for (uint32_t i = 0; i < 12; i++) SW(a + off::FORCE + 4 * i, 0);
        call(ROLLOVER, a, 0x80170000u);
        EXPECT_EQ(LBU(a + off::AIR_ARMING), 0u);
        EXPECT_EQ(LBU(a + off::HOLD), 0u);
    }
    // The torque of the couple: F at reference + L, -F at reference - L.
    int64_t couple_torque(const int32_t* f, const int32_t* l, int axis) {
        int32_t ref[3] = {U, 0, 2 * U}, r1[3], r2[3], g[3];
        for (int i = 0; i < 3; i++) {
            r1[i] = ref[i] + l[i];
            r2[i] = ref[i] + fm(l[i], -U);
            g[i] = fm(f[i], -U);
        }
        int j = (axis + 1) % 3, k = (axis + 2) % 3;
        return T(r1[j], f[k]) - T(r1[k], f[j]) + T(r2[j], g[k]) - T(r2[k], g[j]);
    }
};

// On a side: 25 a call; past the delay (60) the couple about the length; upright again resets.
TEST_F(VehicleRollOver, SideAndEndCouples) {
    struct tilt_case {
        const char* name;
        int16_t m[9];
        uint32_t timer;  // the side or end timer
        uint32_t delay_calls; // calls before the couple
        int lever_column;
        int32_t q;       // the local force's size, signed
        int axis;        // the torque's axis in the world
    } cases[] = {
        {"on the left side", {0, 0, U, 0, U, 0, -U, 0, 0}, off::SIDE_TIMER, 2, 0, fm(60 * U, 60 * U) + fm(50 * U, 50 * U), 1},
        {"on the right side", {0, 0, -U, 0, U, 0, U, 0, 0}, off::SIDE_TIMER, 2, 0, -(fm(60 * U, 60 * U) + fm(50 * U, 50 * U)), 1},
        {"on the nose", {U, 0, 0, 0, 0, U, 0, -U, 0}, off::END_TIMER, 1, 1, fm(160 * U, 160 * U) + fm(50 * U, 50 * U), 0},
    };
    for (const auto& c : cases) {
        SetUp();
        SCOPED_TRACE(c.name);
        set_orientation(a, c.m);
        for (uint32_t n = 1; n <= 4; n++) {
            roll();
            EXPECT_EQ(rd(a + c.timer), 25 * (int32_t)n);
            bool pushing = n > c.delay_calls;
            for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(rd(a + off::FORCE + 4 * i), 0) << "a pure couple";
            // The local force (0, 0, q) turned into the world, the lever the tilted axis x mass.
            int32_t f[3], l[3];
            for (int r = 0; r < 3; r++) {
                f[r] = fm(c.m[3 * r + 2], c.q);
                l[r] = fm(c.m[3 * r + c.lever_column], fm(U, 2 * U));
            }
            int64_t want = pushing ? couple_torque(f, l, c.axis) : 0;
            EXPECT_EQ(rd64(a + off::TORQUE + 8 * c.axis), want) << n;
            if (pushing) {
                EXPECT_NE(want, 0);
            }
        }
        set_identity(a);
        roll();
        EXPECT_EQ(rd(a + c.timer), 0) << "upright again";
        EXPECT_EQ(rd64(a + off::TORQUE + 8 * c.axis), 0);
    }
    // Exactly 45 degrees is no tilt.
    SetUp();
    set_orientation(a, {2896, 0, 2896, 0, U, 0, -2896, 0, 2896});
    wr(a + off::SIDE_TIMER, 500);
    roll();
    EXPECT_EQ(rd(a + off::SIDE_TIMER), 0);
    for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(LW(a + off::TORQUE + 4 * i), 0u);
}

// On the roof with tuning byte +56 at 255 the episode never rolls over: the car is wrecked
// once the roof timer passes 10 x byte +57 ms (80), on the fourth call; never on a custom track.
TEST_F(VehicleRollOver, RoofEpisodeWrecks) {
    for (bool custom : {false, true}) {
        SetUp();
        if (custom) track_view_hooks.active = []() { return 1; };
        set_orientation(a, {-U, 0, 0, 0, U, 0, 0, 0, -U});
        set_seed(0x31337);
        uint32_t s = 0x31337;
        for (uint32_t n = 1; n <= 5; n++) {
            roll();
            EXPECT_EQ(rd(a + off::ROOF_TIMER), 25 * (int32_t)n);
            if (n == 1) s = next_seed(s); // the episode's one decision
            bool wrecked = !custom && n >= 4;
            EXPECT_EQ(LBU(a + off::WRECKED), wrecked ? 1u : 0u) << custom << " call " << n;
            if (!custom && n == 4) {
                for (int d = 0; d < 4; d++) s = next_seed(s); // the wreck's throw and spin
            }
            EXPECT_EQ(seed(), s) << n;
            EXPECT_EQ(LBU(a + off::ROOF_ROLL), 0u);
        }
        if (custom) {
            track_view_hooks_set_defaults();
        }
    }
}

// A roof episode that rolls over: the chance and the side drawn on its first call, the couple
// past byte +55, the side's sign; a new episode draws again.
TEST_F(VehicleRollOver, RoofEpisodeRollsOver) {
    set_tuning(56, 0);
    set_orientation(a, {-U, 0, 0, 0, U, 0, 0, 0, -U});
    uint32_t s = 0;
    while (draw_of(s, 100) == 0) s++;
    set_seed(s);
    uint32_t side = draw_of(next_seed(s), 2);
    roll();
    EXPECT_EQ(LBU(a + off::ROOF_ROLL), 1u);
    EXPECT_EQ(LBU(a + off::ROOF_SIDE), side);
    EXPECT_EQ(seed(), next_seed(next_seed(s)));
    EXPECT_EQ(rd64(a + off::TORQUE + 8), 0) << "25 ms: not yet";
    roll();
    int32_t q = fm(60 * U, 60 * U) + fm(50 * U, 50 * U);
    if (side) q = -q;
    int32_t f[3] = {fm(-U, q), 0, 0}, l[3] = {0, 0, fm(-U, fm(U, 2 * U))};
    EXPECT_EQ(rd64(a + off::TORQUE + 8), couple_torque(f, l, 1));
    EXPECT_EQ(LBU(a + off::WRECKED), 0u);
    EXPECT_EQ(seed(), next_seed(next_seed(s))) << "no draw within the episode";
    set_identity(a);
    roll();
    EXPECT_EQ(rd(a + off::ROOF_TIMER), 0);
    set_orientation(a, {-U, 0, 0, 0, U, 0, 0, 0, -U});
    roll();
    EXPECT_NE(seed(), next_seed(next_seed(s))) << "a new episode decides again";
}

} // namespace

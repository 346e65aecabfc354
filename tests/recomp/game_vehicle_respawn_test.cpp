// The respawn: a human player's car on the racing line, a computer car's as a call log, the
// stored point kept when the line gives none, the online and camera rules, and a car that
// never kept a pose.
#include <gtest/gtest.h>

#include "runtime/seams/track_actors.h"
#include "tests/recomp/game_vehicle_support.h"

using namespace vehicle_test;

namespace {

constexpr int32_t U = 4096;
constexpr uint32_t LIST_ENTRY = 16;

class VehicleRespawn : public VehicleTest {
protected:
    void SetUp() override {
        VehicleTest::SetUp();
        for (uint32_t i = 0; i < 3; i++) {
            plant_driving_actor(i);
            wv(actor(i) + off::POSITION, 100 * U * (int32_t)i, 7 * U, 3 * U);
            wv(actor(i) + off::REFERENCE, U, 2 * U, -U);
        }
        set_actor_count(3);
        a = actor(0);
        // A wrecked, moving car with a stored respawn point.
        SB(a + off::WRECKED, 1);
        SW(a + off::WRECK_TIME, 3000);
        SW(a + off::FLAGS, 1 | 0x3800 | 0x40);
        SB(a + off::AT_REST, 1);
        SW(a + off::REST_WORD, 9);
        SB(a + off::AIRBORNE, 1);
        SB(a + off::HOLD, 1);
        SB(a + off::BOOSTS, 0);
        SW(a + off::LAP_DISTANCE, 12345);
        for (uint32_t w = 0; w < 6; w++) {
            SW(a + off::ANGULAR_MOMENTUM + 4 * w, 0x100 + w);
            SW(a + off::TORQUE + 4 * w, 0x200 + w);
        }
        wv(a + off::MOMENTUM, 1, 2, 3);
        wv(a + off::VELOCITY, 4, 5, 6);
        wv(a + off::ANGULAR_VELOCITY, 7, 8, 9);
        wv(a + off::FORCE, 10, 11, 12);
        wr(a + off::SIDE_TIMER, 100);
        wr(a + off::END_TIMER, 200);
        wr(a + off::ROOF_TIMER, 300);
        for (uint32_t k = 0; k < 4; k++) SB(contact(a, k) + rec::TOUCHING, 1);
        guest_write_words(a + off::RESPAWN_POSITION, {50 * U, 60 * U, 70 * U, 0x44});
        set_orientation(a, {0, -U, 0, U, 0, 0, 0, 0, U}); // present pose turned
        for (uint32_t i = 0; i < 9; i++) SH(a + off::RESPAWN_ORIENTATION + 2 * i, (uint16_t)(i % 4 == 0 ? U : 0));
        wr(a + off::RESPAWN_CELL, 40);
        SW(body_of(0) + 4, 0x10);
        static std::vector<std::string>* log;
        log = &calls;
        track_actor_hooks.reset_trace = [](uint32_t actor_addr, uint32_t routine, uint32_t caller) {
            char text[64];
            std::snprintf(text, sizeof text, "trace(%x,%x,%x)", actor_addr, routine, caller);
            log->push_back(text);
        };
        track_actor_hooks.spawn = [](uint32_t actor_addr) { log->push_back(actor_addr == actor(0) ? "spawn" : "spawn?"); };
    }
    uint32_t a = 0;
    // A racing-line placement: the node's cell, position and direction.
    void line_gives(int32_t dx, int32_t dy, int32_t dz) {
        answers.line_search = [dx, dy, dz](const sandbox_args& s) {
            uint32_t place = s.a[3];
            SH(place, 0x1234);
            SH(place + 2, 0x5678);
            guest_write_words(place + 4, {900 * U, 800 * U, 20 * U});
            guest_write_words(place + 20, {(uint32_t)dx, (uint32_t)dy, (uint32_t)dz});
            return 0x101u;
        };
    }
    void expect_motionless_fresh_car() {
        EXPECT_EQ(LBU(a + off::WRECKED), 0u);
        EXPECT_EQ(LW(a + off::WRECK_TIME), 0u);
        EXPECT_EQ(LW(a + off::FLAGS) & 0x3800, 0u);
        EXPECT_EQ(LBU(a + off::AT_REST), 0u);
        EXPECT_EQ(LW(a + off::REST_WORD), 0u);
        EXPECT_EQ(LBU(a + off::AIRBORNE), 0u);
        EXPECT_EQ(LBU(a + off::HOLD), 0u);
        for (uint32_t w = 0; w < 6; w++) {
            EXPECT_EQ(LW(a + off::ANGULAR_MOMENTUM + 4 * w), 0u);
            EXPECT_EQ(LW(a + off::TORQUE + 4 * w), 0u);
        }
        for (uint32_t i = 0; i < 3; i++) {
            EXPECT_EQ(LW(a + off::MOMENTUM + 4 * i), 0u);
            EXPECT_EQ(LW(a + off::VELOCITY + 4 * i), 0u);
            EXPECT_EQ(LW(a + off::ANGULAR_VELOCITY + 4 * i), 0u);
            EXPECT_EQ(LW(a + off::FORCE + 4 * i), 0u);
        }
        EXPECT_EQ(rd(a + off::SIDE_TIMER), 0);
        EXPECT_EQ(rd(a + off::END_TIMER), 0);
        EXPECT_EQ(rd(a + off::ROOF_TIMER), 0);
        for (uint32_t k = 0; k < 4; k++) EXPECT_EQ(LBU(contact(a, k) + rec::TOUCHING), 0u) << k;
        EXPECT_EQ(LW(a + off::GRACE), 2000u);
        EXPECT_EQ(LW(body_of(0) + 4), 0x11u) << "the body's grace bit";
        EXPECT_EQ(LBU(a + off::RESPAWN_MARK), 1u);
    }
};

// The human player's car goes to the racing-line node (direction (0, 4096, 0)): the identity
// orientation and the node's cell; the other cars' reference points went to the search.
TEST_F(VehicleRespawn, HumanOnTheRacingLine) {
    line_gives(0, U, 0);
    call(RESPAWN, a);
    auto s = args_of(LINE_SEARCH);
    EXPECT_EQ(s[0], 12345u);
    EXPECT_EQ(s[1], 2u) << "the other two cars";
    for (uint32_t n = 0; n < 2; n++) {
        uint32_t other = actor(n + 1);
        for (uint32_t i = 0; i < 3; i++)
            EXPECT_EQ(rd(s[2] + LIST_ENTRY * n + 4 * i), rd(other + off::POSITION + 4 * i) + rd(other + off::REFERENCE + 4 * i));
    }
    EXPECT_EQ(rd(a + off::POSITION), 900 * U);
    EXPECT_EQ(rd(a + off::POSITION + 4), 800 * U);
    EXPECT_EQ(rd(a + off::POSITION + 8), 20 * U);
    EXPECT_EQ(rd(a + off::RESPAWN_CELL), 0x1234);
    for (uint32_t i = 0; i < 9; i++) {
        EXPECT_EQ(rh(a + off::ORIENTATION + 2 * i), i % 4 == 0 ? U : 0) << i;
        EXPECT_EQ(rh(a + off::RESPAWN_ORIENTATION + 2 * i), i % 4 == 0 ? U : 0) << i;
    }
    expect_motionless_fresh_car();
    EXPECT_EQ(LW(a + off::FLAGS), 0x41u) << "the wreck requests cleared, the other flags kept";
    EXPECT_EQ(args_of(RELINK)[1], 0x1234u) << "linked into the node's cell";
    EXPECT_EQ(LBU(a + off::BOOSTS), 1u) << "a boost when it had none";
    std::vector<std::string> want = {"trace(80128fcc,80041384,0)", "line_search", "loose_remove", "effect_reset(0)",
                                     "effect_end(0)", "relink", "sound(13)", "camera_snap(0)", "engine_start(0)",
                                     "pickup_end", "spawn"};
    EXPECT_EQ(calls, want);
}

// The new frame from a slanted node direction: the second column is the direction as stored,
// the first the normalised level side, the third their cross product. A direction almost
// straight up keeps the stored point and cell.
TEST_F(VehicleRespawn, RacingLineFrameAndItsThreshold) {
    struct frame_case {
        int32_t d[3];
        bool used;
    } cases[] = {{{2896, 2896, 0}, true}, {{1000, 3000, 2000}, true}, {{300, 0, 4000}, false}, {{0, 0, U}, false}, {{0, 500, 4000}, true}};
    for (const auto& c : cases) {
        SetUp();
        line_gives(c.d[0], c.d[1], c.d[2]);
        call(RESPAWN, a);
        if (!c.used) {
            EXPECT_EQ(rd(a + off::POSITION), 50 * U);
            EXPECT_EQ(rd(a + off::POSITION + 12), 0x44) << "the fourth word comes along";
            EXPECT_EQ(rd(a + off::RESPAWN_CELL), 40);
            EXPECT_EQ(rh(a + off::ORIENTATION), U);
            continue;
        }
        int32_t side[3] = {c.d[1], -c.d[0], 0};
        wv(0x80090000u, side[0], side[1], side[2]);
        int32_t len = (int32_t)call(LENGTH, 0x80090000u);
        int32_t n[3], up[3];
        for (int i = 0; i < 3; i++) n[i] = console_fixed_div(side[i], len);
        up[0] = fm(n[1], c.d[2]) - fm(n[2], c.d[1]);
        up[1] = fm(n[2], c.d[0]) - fm(n[0], c.d[2]);
        up[2] = fm(n[0], c.d[1]) - fm(n[1], c.d[0]);
        for (uint32_t r = 0; r < 3; r++) {
            EXPECT_EQ(rh(a + off::ORIENTATION + 6 * r), (int16_t)n[r]) << "side " << r;
            EXPECT_EQ(rh(a + off::ORIENTATION + 6 * r + 2), (int16_t)c.d[r]) << "forward " << r;
            EXPECT_EQ(rh(a + off::ORIENTATION + 6 * r + 4), (int16_t)up[r]) << "up " << r;
        }
        EXPECT_EQ(rd(a + off::RESPAWN_CELL), 0x1234);
    }
}

// A computer car (and a car of roster kind 2) returns to its stored point with no search,
// no sound and no camera; a car with boosts keeps them.
TEST_F(VehicleRespawn, ComputerCarIsSilent) {
    for (uint32_t flags : {0u, 2u}) {
        SetUp();
        SW(a + off::FLAGS, flags | 0x800);
        SB(a + off::BOOSTS, 4);
        line_gives(0, U, 0);
        call(RESPAWN, a);
        std::vector<std::string> want = {"trace(80128fcc,80041384,0)", "loose_remove", "effect_reset(0)", "effect_end(0)",
                                         "relink", "engine_start(0)", "pickup_end", "spawn"};
        EXPECT_EQ(calls, want) << flags;
        EXPECT_EQ(rd(a + off::POSITION + 4), 60 * U);
        for (uint32_t i = 0; i < 9; i++) EXPECT_EQ(rh(a + off::ORIENTATION + 2 * i), i % 4 == 0 ? U : 0);
        EXPECT_EQ(args_of(RELINK)[1], 40u);
        EXPECT_EQ(LBU(a + off::BOOSTS), 4u);
        EXPECT_EQ(LW(a + off::FLAGS), flags);
        expect_motionless_fresh_car();
    }
}

// Online the other player's car respawns silently here, its engine sound restarted; a human
// car of index 2 (an online local above 1) gets its sound but no camera snap, for only
// cameras 0 and 1 exist.
TEST_F(VehicleRespawn, OnlineAndCameraRules) {
    struct camera_case {
        const char* name;
        int online;
        uint32_t index;
        bool sound, snap;
    } cases[] = {
        {"offline car 0", -1, 0, true, true},
        {"host, car 0", 0, 0, true, true},
        {"joiner, car 0 is the host's", 1, 0, false, false},
        {"joiner, car 1", 1, 1, true, true},
        {"a local human car 2", 2, 2, true, false},
        {"offline human car 2", -1, 2, true, false},
    };
    for (const auto& c : cases) {
        SetUp();
        if (c.online >= 0) go_online((uint32_t)c.online);
        uint32_t car = actor(c.index);
        SW(car + off::FLAGS, 1);
        SB(car + off::BOOSTS, 3);
        call(RESPAWN, car);
        EXPECT_EQ(called("sound(13)"), c.sound) << c.name;
        EXPECT_EQ(called("camera_snap"), c.snap) << c.name;
        EXPECT_TRUE(called("engine_start(" + std::to_string(c.index) + ")")) << c.name;
        TearDown();
    }
}

// A car respawned before it ever kept a pose (respawn cell -1) keeps its present pose and its
// body's cell as the respawn point, instead of going to the origin and cell -1.
TEST_F(VehicleRespawn, NoPoseKeptYet) {
    SW(a + off::FLAGS, 0);
    wr(a + off::RESPAWN_CELL, -1);
    for (uint32_t i = 0; i < 4; i++) SW(a + off::RESPAWN_POSITION + 4 * i, 0);
    for (uint32_t i = 0; i < 9; i++) SH(a + off::RESPAWN_ORIENTATION + 2 * i, 0);
    call(RESPAWN, a);
    EXPECT_EQ(args_of(RELINK)[1], 40u) << "the body's present cell";
    EXPECT_EQ(rd(a + off::RESPAWN_CELL), 40);
    EXPECT_EQ(rd(a + off::POSITION + 4), 7 * U);
    EXPECT_EQ(rh(a + off::ORIENTATION + 2), -U) << "the present orientation";
    EXPECT_EQ(rh(a + off::RESPAWN_ORIENTATION + 2), -U);
}

} // namespace

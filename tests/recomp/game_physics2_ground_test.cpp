// The ground plane search: a car's wheels give the planes (the highest-index contacting wheel
// whose normal passes the strict bound, any wheel for a surface-following car with its
// gravity turned), else the cells' planes and road strips; then the surface plane in world
// space. Planes of kinds 0 and 1 are never candidates.
#include <gtest/gtest.h>

#include "tests/recomp/game_physics2_support.h"
#include "tests/support/guest_data.h"

namespace {

using namespace physics2_test;

class GroundPlanes : public ::testing::Test {
protected:
    uint32_t actor = actor_at(1);
    void SetUp() override {
        sandbox_reset();
        plant_maths_tables();
        box_cell c;
        c.origin[2] = 1; // the cell from z = 256.0
        plant_track(box_track({c}), TRACK_BLOCK);
        fresh_world();
        make_car(actor, car_spec{});
        SB(actor + 0, 1);
        SW(actor + 244, (uint32_t)-4096);
    }
    uint32_t body(uint8_t kind, int32_t z) {
        body_spec s;
        s.kind = kind;
        s.actor = actor;
        s.centre[0] = units(100);
        s.centre[1] = units(100);
        s.centre[2] = units(z);
        s.points = {{units(100), units(100), units(z)}};
        s.cells = {0};
        return make_body(0, s);
    }
    void wheel(uint32_t k, int32_t nx, int32_t nz, int32_t point_z) {
        uint32_t w = actor + 536 + 136 * k;
        SB(w + 60, 1);
        SW(w + 64, (uint32_t)nx);
        SW(w + 68, 0);
        SW(w + 72, (uint32_t)nz);
        SW(w + 76, 0xABC0 + k);
        SW(w + 80, 0);
        SW(w + 84, 0);
        SW(w + 88, (uint32_t)point_z);
    }
    std::array<int32_t, 4> vec(uint32_t at) {
        return {(int32_t)LW(at), (int32_t)LW(at + 4), (int32_t)LW(at + 8), (int32_t)LW(at + 12)};
    }
};

// Scanned from the last wheel: the first whose normal's z passes 2048 strictly is the ground
// (its whole normal and the offset -(n . point)); the surface plane then equals it in world
// space. A z of exactly 2048 is not ground, and with no ground wheel the surface plane is the
// lowest-index contacting wheel's, found by the track search only when it is lower.
TEST_F(GroundPlanes, TheHighestIndexWheelPastTheBoundGivesTheGround) {
    struct row {
        int32_t z0, z1, z2;
        uint32_t chosen;
    };
    const row rows[] = {{3000, 2048, 2049, 2}, {3000, 2049, 2048, 1}, {3000, 2048, 2048, 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.z0 << " " << r.z1 << " " << r.z2);
        SetUp();
        SB(actor + 1352, 3);
        const int32_t z[3] = {r.z0, r.z1, r.z2};
        for (uint32_t k = 0; k < 3; k++) wheel(k, 1000 + (int32_t)k, z[k], units(300 + (int32_t)k));
        body(3, 300);
        call(STAGE3);
        EXPECT_EQ(LBU(actor + 2226), 1u);
        EXPECT_EQ(LBU(actor + 2288), 1u);
        std::array<int32_t, 4> n = {1000 + (int32_t)r.chosen, 0, z[r.chosen], (int32_t)(0xABC0 + r.chosen)};
        EXPECT_EQ(vec(actor + 2244), n);
        EXPECT_EQ(vec(actor + 2292), n) << "the surface plane is the ground plane";
        EXPECT_EQ((int32_t)LW(actor + 2260), -fx(z[r.chosen], units(300 + (int32_t)r.chosen)));
        EXPECT_EQ(LW(actor + 2308), LW(actor + 2260)) << "its origin is 0";
        EXPECT_EQ((int32_t)LW(actor + 244), -4096) << "gravity stays";
    }
}

// A surface-following car takes its highest contacting wheel whatever its slope and turns its
// gravity onto the reversed normal.
TEST_F(GroundPlanes, ASurfaceFollowingCarTakesItsWheelWhateverItsSlope) {
    SB(actor + 1352, 2);
    SW(actor + 4, 0x400);
    wheel(0, 0, 4096, 0);
    wheel(1, 4000, 500, 0);
    body(3, 300);
    call(STAGE3);
    EXPECT_EQ((int32_t)LW(actor + 2244), 4000);
    EXPECT_EQ((int32_t)LW(actor + 236), -4000);
    EXPECT_EQ((int32_t)LW(actor + 240), 0);
    EXPECT_EQ((int32_t)LW(actor + 244), -500);
}

// Without a ground wheel (or for a point car) the cell's planes are searched: the floor is the
// ground plane, the nearest plane the surface plane, kinds 0 and 1 are neither; after the
// search the surface plane is the ground plane in world space.
TEST_F(GroundPlanes, TheTrackSearchFindsTheFloorAndPutsItInWorldSpace) {
    uint32_t planes = LW(TRACK_BLOCK + 224);
    SB(planes + 12 * 0 + 10, 5); // the -x wall, 100.0 away: a surface candidate, not ground
    SB(planes + 12 * 2 + 10, 0); // the -y wall: a passage, never a candidate
    SB(planes + 12 * 3 + 10, 1);
    body(4, 256 + 30);
    call(STAGE3);
    EXPECT_EQ(LBU(actor + 2226), 1u);
    EXPECT_EQ(vec(actor + 2228), (std::array<int32_t, 4>{0, 0, units(256), 0})) << "the cell's origin";
    EXPECT_EQ(vec(actor + 2244), (std::array<int32_t, 4>{0, 0, 4096, 0}));
    EXPECT_EQ(LW(actor + 2260), 0u);
    EXPECT_EQ(vec(actor + 2292), (std::array<int32_t, 4>{0, 0, 4096, 0}));
    EXPECT_EQ((int32_t)LW(actor + 2308), -units(256)) << "0 - n . origin";

    // Without the floor the wall is the surface plane, cell-relative, and there is no ground.
    SB(planes + 12 * 4 + 10, 1);
    call(STAGE3);
    EXPECT_EQ(LBU(actor + 2226), 0u);
    EXPECT_EQ(LBU(actor + 2288), 1u);
    EXPECT_EQ(vec(actor + 2292), (std::array<int32_t, 4>{4096, 0, 0, 0}));
    EXPECT_EQ((int32_t)LW(actor + 2308), 0);
}

// A road strip in a surface-following cell: the road's normal between the sections' points 2
// and 3, a wall road facing +x, is the surface plane; against gravity along -z it is no
// ground, and the gravity is turned onto it all the same. With the gravity along -x the road
// is the ground too.
TEST_F(GroundPlanes, ASurfaceFollowingRoadStripTurnsTheGravity) {
    box_cell c;
    c.flags = 0x2800;
    track_spec t = box_track({c});
    t.planes[0] = {{0, 4096, 0}, 0, 0, 1};
    t.planes[1] = {{0, -4096, 0}, 256, 0, 1};
    // Points 2 and 3 of both sections: the road at x = 0, its normal +x (a wall road).
    t.sections.push_back({0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0});
    t.sections.push_back({0, 256, 0, 0, 256, 0, 0, 256, 0, 40, 256, 0});
    plant_track(t, TRACK_BLOCK);
    fresh_world();
    body(4, 10);
    call(STAGE3);
    EXPECT_EQ(LBU(actor + 2226), 0u);
    EXPECT_EQ(LBU(actor + 2288), 1u);
    EXPECT_EQ((int32_t)LW(actor + 2292), 4096);
    EXPECT_EQ((int32_t)LW(actor + 236), -4096);
    EXPECT_EQ((int32_t)LW(actor + 240), 0);
    EXPECT_EQ((int32_t)LW(actor + 244), 0);
    call(STAGE3);
    EXPECT_EQ(LBU(actor + 2226), 1u) << "against the turned gravity the road is ground";
    EXPECT_EQ((int32_t)LW(actor + 2244), 4096);
    EXPECT_EQ((int32_t)LW(actor + 236), -4096);
    EXPECT_EQ((int32_t)LW(actor + 240), 0);
    EXPECT_EQ((int32_t)LW(actor + 244), 0);
}

} // namespace

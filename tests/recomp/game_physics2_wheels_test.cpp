// The wheel-ground contacts and the drivetrain: one wheel over a flat ground plane within and
// beyond its travel (contact, surface, normal, point, grip by the surface's byte, the
// compression clamp, the force), a road strip under a wheel, the two working slots by list
// place with the full-physics cars on actors 1 and 2 inside the real physics step, a third
// car without a slot; the drivetrain's gear choice and drive force on the ground, a car in the
// air, a wheel of one unit's diameter and a gear count past the ratio slots.
#include <gtest/gtest.h>

#include "recomp/game/physics/physics_log.h"
#include "runtime/seams/track_physics.h"
#include "tests/recomp/game_physics2_support.h"
#include "tests/support/guest_data.h"

namespace {

using namespace physics2_test;

constexpr uint32_t WHEEL = 536; // the first wheel record of a car

class Wheels : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        plant_maths_tables();
        physics_log_once = physics_log_once_t{};
        std::vector<uint32_t> grips(16, 100);
        grips[7] = 50;
        grips[9] = 255;
        grips[11] = 1;
        guest_data_plant_values("surface_grip_table", grips);
        box_cell c;
        c.kinds[4] = 7; // a floor of ground kind 7
        plant_track(box_track({c}), TRACK_BLOCK);
        fresh_world();
    }
    // A full-physics car `a` with one wheel of diameter 8.0 at height z over the floor, its
    // body centre 10.0 up; travel 3.0, maximum compression 2.0, stiffness 2.0, preload p.
    uint32_t car(uint32_t a, int32_t z, uint32_t slot_body, int32_t preload = units(1), uint8_t flags = 0) {
        uint32_t actor = actor_at(a);
        make_car(actor, car_spec{});
        SB(actor + 0, a);
        SB(actor + 1352, 1);
        SW(actor + WHEEL + 20, units(8));
        SB(actor + WHEEL + 24, flags);
        SW(actor + 1940, units(3));
        SW(actor + 1944, units(5));
        SW(actor + 1652, units(2));
        SW(actor + 1676, units(4));
        SW(actor + 1644, 8192);
        SW(actor + 1668, 12288);
        SW(actor + 1936, (uint32_t)preload);
        body_spec s;
        s.kind = 3;
        s.actor = actor;
        s.centre[0] = units(100);
        s.centre[1] = units(100);
        s.centre[2] = units(10);
        s.radius = units(30);
        s.points = {{units(100), units(120), units(z)}};
        for (int k = 0; k < 8; k++) s.points.push_back({units(100), units(100), units(10)});
        s.cells.assign(9, 0);
        make_body(slot_body, s);
        return actor;
    }
};

// Within the travel a wheel touches: the surface byte and its grip, the floor's normal, the
// point under the wheel's centre, the compression (clamped to the maximum) and the force
// (stiffness by the wheel's set, never below 0). Beyond the travel it does not, and only
// +60 and +124 change.
TEST_F(Wheels, OneWheelOverAFlatGroundPlane) {
    struct row {
        int32_t z;
        uint8_t floor_kind, flags;
        int32_t preload;
        uint8_t touching;
        int32_t compression, force, grip;
    };
    const row rows[] = {
        {6, 7, 0, units(5), 1, -units(2), units(5) - units(4), 2048},   // 2.0 above: within 3.0 of travel
        {5, 2, 0, units(1), 1, -units(1), 0, 4096},                     // 1.0 - 2.0 x 1.0 is below 1: 0
        {4, 9, 0, units(1), 1, 0, units(1), 10444},
        {1, 11, 0, units(1), 1, units(2), units(1) + units(4), 40},    // 3.0 into the floor: clamped to 2.0
        {1, 7, 1, units(1), 1, units(3), units(1) + units(9), 2048},   // the second set: compression 4.0, stiffness 3.0
        {6, 7, 0, 0, 1, -units(2), 0, 2048},                           // a negative force is 0
        {8, 7, 0, units(1), 0, -units(3), 0x55, 0x55},                 // 4.0 above: beyond the travel
        {10, 7, 1, units(1), 0, -units(5), 0x55, 0x55},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "z " << r.z << " kind " << (int)r.floor_kind << " flags " << (int)r.flags);
        SetUp();
        SB(LW(TRACK_BLOCK + 224) + 12 * 4 + 10, r.floor_kind);
        uint32_t actor = car(0, r.z, 0, r.preload, r.flags);
        uint32_t w = actor + WHEEL;
        for (uint32_t o = 61; o < 120; o++) SB(w + o, 0x55);
        SW(w + 116, 0x55);
        SW(w + 112, 0x55);
        call(STAGE2);
        EXPECT_EQ(LBU(w + 60), r.touching);
        EXPECT_EQ((int32_t)LW(w + 124), r.compression);
        EXPECT_EQ((int32_t)LW(w + 116), r.force);
        EXPECT_EQ((int32_t)LW(w + 112), r.grip);
        if (r.touching) {
            EXPECT_EQ(LBU(w + 61), r.floor_kind);
            EXPECT_EQ(LW(w + 64), 0u);
            EXPECT_EQ(LW(w + 68), 0u);
            EXPECT_EQ(LW(w + 72), 4096u);
            EXPECT_EQ(LW(w + 76), 0u) << "the normal's fourth word";
            EXPECT_EQ(LW(w + 80), (uint32_t)units(100));
            EXPECT_EQ(LW(w + 84), (uint32_t)units(120));
            EXPECT_EQ(LW(w + 88), (uint32_t)units(r.z - 4)) << "the centre less the radius along the normal";
        } else {
            EXPECT_EQ(LBU(w + 61), 0x55u);
            EXPECT_EQ(LW(w + 80), 0x55555555u);
        }
    }
}

// Planes that are not ground for a wheel: walls of kinds 0, 1, 3 and 4; a floor leaning past
// the threshold from the car's up axis; a floor the body's centre lies a radius above; a
// wheel whose cell is another.
TEST_F(Wheels, WallsSteepPlanesFarBodiesAndOtherCellsGiveNoGround) {
    for (uint8_t kind : {0, 1, 3, 4}) {
        SetUp();
        SB(LW(TRACK_BLOCK + 224) + 12 * 4 + 10, kind);
        uint32_t actor = car(0, 5, 0);
        call(STAGE2);
        EXPECT_EQ(LBU(actor + WHEEL + 60), 0u) << (int)kind;
    }
    // The car tilted by about 26 degrees (cos 3686): not above the plane threshold 3687.
    SetUp();
    uint32_t actor = car(0, 5, 0);
    SH(actor + 324, 1786);
    SH(actor + 336, 3686);
    call(STAGE2);
    EXPECT_EQ(LBU(actor + WHEEL + 60), 0u);
    SH(actor + 336, 3688);
    call(STAGE2);
    EXPECT_EQ(LBU(actor + WHEEL + 60), 1u);

    SetUp();
    actor = car(0, 5, 0);
    SW(body_at(0) + 92, units(10)); // the centre 10.0 above the floor: not nearer than the radius
    call(STAGE2);
    EXPECT_EQ(LBU(actor + WHEEL + 60), 0u);

    SetUp();
    actor = car(0, 5, 0);
    SH(LW(body_at(0) + 88), 1);
    call(STAGE2);
    EXPECT_EQ(LBU(actor + WHEEL + 60), 0u);
    SB(actor + 528, 1);
    SB(actor + WHEEL + 60, 0x77);
    call(STAGE2);
    EXPECT_EQ(LBU(actor + WHEEL + 60), 0x77u) << "an asleep car keeps its records";
}

// A road strip: its surface byte, a strip from two sections with the road's edges at z = 0;
// the wheel 2.0 above the road.
TEST_F(Wheels, ARoadStripUnderAWheel) {
    box_cell c;
    c.flags = 0x800;
    c.surface = 9;
    track_spec t = box_track({c});
    // End planes: -y (y >= 0) first, +y (y <= 256) second; sections at y = 256 and y = 0.
    t.planes[0] = {{0, 4096, 0}, 0, 0, 1};
    t.planes[1] = {{0, -4096, 0}, 256, 0, 1};
    t.cells[0].parameter = 0;
    t.sections.push_back({0, 0, 0, 0, 0, 40, 200, 0, 0, 200, 0, 40});
    t.sections.push_back({0, 256, 0, 0, 256, 40, 200, 256, 0, 200, 256, 40});
    plant_track(t, TRACK_BLOCK);
    fresh_world();
    uint32_t actor = car(0, 6, 0);
    call(STAGE2);
    uint32_t w = actor + WHEEL;
    EXPECT_EQ(LBU(w + 60), 1u);
    EXPECT_EQ(LBU(w + 61), 9u);
    EXPECT_EQ((int32_t)LW(w + 112), 10444);
    // The road's normal across x along: (0, 0, 200.0 x 0.01 x 256.0) normalised by the table
    // length, whose coarse quotient makes it 4104; the wheel's bottom 2.0 up along it.
    int32_t raw = fx(fx(units(200), 40), units(256));
    int32_t nz = console_fixed_div(raw, (int32_t)model_length(0, 0, raw));
    EXPECT_EQ(nz, 4104);
    EXPECT_EQ((int32_t)LW(w + 64), 0);
    EXPECT_EQ((int32_t)LW(w + 72), nz);
    EXPECT_EQ((int32_t)LW(w + 124), -console_fixed_div(fx(units(6), nz) - units(4), nz));
}

// Inside the real physics step, with the stack on the scratchpad: two full-physics cars on
// actors 1 and 2 (as an online race places them) each get their contacts, and the saved
// stack pointer and the words above the stages' stack stay as they were; a third car gets no
// slot and one log line.
TEST_F(Wheels, FullPhysicsCarsOnActors1And2LeaveTheSavedStackPointerAlone) {
    for (uint32_t s : {0u, 2u, 3u, 4u, 5u}) sandbox_fake(STAGES[s], nullptr);
    sandbox_fake(FOLLOW_UP, nullptr);
    sandbox_fake(CRASH, nullptr);
    uint32_t a1 = car(1, 6, 0), a2 = car(2, 5, 1);
    for (uint32_t at = STAGE_STACK; at < SAVED_SP; at += 4) SW(at, 0xC0FFEE00u + at);
    call(PHYSICS_STEP);
    EXPECT_EQ(LW(SAVED_SP), SANDBOX_SP - 32);
    for (uint32_t at = STAGE_STACK; at < SAVED_SP; at += 4) EXPECT_EQ(LW(at), 0xC0FFEE00u + at) << std::hex << at;
    EXPECT_EQ(LBU(a1 + WHEEL + 60), 1u);
    EXPECT_EQ((int32_t)LW(a1 + WHEEL + 124), -units(2));
    EXPECT_EQ(LBU(a2 + WHEEL + 60), 1u);
    EXPECT_EQ((int32_t)LW(a2 + WHEEL + 124), -units(1));

    // A third car goes first on the list: car 1, now third, keeps its records.
    uint32_t a3 = car(3, 5, 2);
    SB(a1 + WHEEL + 60, 0x77);
    std::string log = logged([] {
        call(PHYSICS_STEP);
        call(PHYSICS_STEP);
    });
    EXPECT_EQ(LBU(a1 + WHEEL + 60), 0x77u) << "the third car on the list has no slot";
    EXPECT_EQ(LBU(a2 + WHEEL + 60), 1u);
    EXPECT_EQ(LBU(a3 + WHEEL + 60), 1u);
    size_t at = log.find("collision: a third full-physics car (body 0x80170000) has no wheel slot");
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find("has no wheel slot", at + 80), std::string::npos) << "logged once";
}

// ---------------------------------------------------------------------------
// The drivetrain

class Drivetrain : public Wheels {
protected:
    uint32_t actor = actor_at(0);
    void SetUp() override {
        Wheels::SetUp();
        make_car(actor, car_spec{});
        SB(actor + 1352, 1);
        uint32_t w = actor + WHEEL;
        SB(w + 24, 4); // driven
        SB(w + 60, 1);
        SW(w + 20, units(8));
        SW(w + 72, 4096);
        SW(w + 88, 0);
        SW(actor + 304, units(40)); // forward at 40.0
        SW(actor + 20, 4096);       // full throttle
        SW(actor + 1384, 900000);
        SW(actor + 1388, 100000);
        SW(actor + 1392, 3);
        SW(actor + 1396, 4096);
        SW(actor + 1400, 3 * 4096);
        SW(actor + 1404, 2 * 4096);
        SW(actor + 1408, 4096);
        SW(actor + 1424, 2 * 4096);
        SW(actor + 1428, units(100));
        for (uint32_t i = 0; i < 17; i++) SB(actor + 1432 + i, 50 + 10 * i);
    }
    int64_t drive(void) { return (int64_t)((uint64_t)LW(actor + 1380) << 32 | LW(actor + 1376)); }
};

// At 40.0 a second on a wheel of diameter 8.0 the wheel turns 391080 (95.5) a minute: gear 0
// (3.0) would pass the limit, gear 1 (2.0) does not; the torque from curve entry 13 (180 of
// 255), twelve times torque x ratio / radius in the drive force.
TEST_F(Drivetrain, OnTheGroundTheLowestGearBelowTheLimitDrives) {
    call(DRIVETRAIN, actor);
    EXPECT_EQ(LBU(actor + 1369), 1u);
    EXPECT_EQ(LBU(actor + 1368), 0u);
    EXPECT_EQ(LW(actor + 1372), 8192u);
    EXPECT_EQ(LW(actor + 1360), 782160u);
    EXPECT_EQ(LW(actor + 1364), 391080u);
    const int64_t q = 180 * 4096 / 255, torque = q * 100, t = torque * 12;
    EXPECT_EQ(drive(), (t * 256 * 8192 >> 12 << 20) / (units(4) * 256));

    // Backwards: the reverse ratio, negative; the wheel speed negative with it.
    SW(actor + 304, (uint32_t)-units(40));
    SW(actor + 24, 2048);
    call(DRIVETRAIN, actor);
    EXPECT_EQ(LBU(actor + 1368), 1u);
    EXPECT_EQ(LBU(actor + 1369), 1u) << "the gear stays";
    EXPECT_EQ((int32_t)LW(actor + 1372), -8192);
    EXPECT_EQ((int32_t)LW(actor + 1364), -391080);

    // Every gear past the limit: the top gear stays chosen, the engine at the limit, no force.
    SW(actor + 304, (uint32_t)units(200));
    SW(actor + 20, 4096);
    call(DRIVETRAIN, actor);
    EXPECT_EQ(LBU(actor + 1369), 2u);
    EXPECT_EQ(LW(actor + 1360), 900000u);
    EXPECT_EQ(drive(), 0);
}

// Airborne in gear 0: the engine follows the throttle (input x limit), the ratio of the gear
// held, no force; a car below idle ends at the idle speed, its wheel speed taken before.
TEST_F(Drivetrain, AnAirborneCarFollowsItsThrottle) {
    SB(actor + WHEEL + 60, 0);
    SB(actor + 1369, 0);
    SB(actor + 1368, 0);
    SW(actor + 20, 2048);
    SW(actor + 1376, 77);
    call(DRIVETRAIN, actor);
    EXPECT_EQ(LW(actor + 1372), 3u * 4096);
    EXPECT_EQ(LW(actor + 1360), 450000u);
    EXPECT_EQ(LW(actor + 1364), 150000u);
    EXPECT_EQ(drive(), 0);
    SW(actor + 20, 0);
    call(DRIVETRAIN, actor);
    EXPECT_EQ(LW(actor + 1360), 100000u) << "the idle speed";
    EXPECT_EQ(LW(actor + 1364), 0u);
}

// A wheel of diameter 1 has radius 0: the drive force would divide by zero in 64 bits, so
// the car counts as airborne, its reverse flag kept. Diameter 2 (radius 1) drives.
TEST_F(Drivetrain, AOneUnitDiameterCountsAsAirborne) {
    SW(actor + WHEEL + 20, 1);
    SB(actor + 1368, 1);
    SW(actor + 24, 4096);
    SW(actor + 1376, 77);
    call(DRIVETRAIN, actor);
    EXPECT_EQ(drive(), 0);
    EXPECT_EQ(LBU(actor + 1368), 1u);
    EXPECT_EQ(LW(actor + 1372), 2u * 4096) << "the reverse ratio, not negated in the air";
    SW(actor + WHEEL + 20, 2);
    call(DRIVETRAIN, actor);
    EXPECT_EQ(LBU(actor + 1368), 0u) << "on the ground: forwards";
}

// A gear count of 9 (a mod's car data) is cut to the six ratio slots: with every ratio past
// the limit the top gear is 5, not a slot beyond the ratios; one log line.
TEST_F(Drivetrain, AGearCountOf9IsClampedToTheSixSlots) {
    SW(actor + 1392, 9);
    for (uint32_t g = 0; g < 6; g++) SW(actor + 1400 + 4 * g, 20 * 4096);
    std::string log = logged([this] {
        call(DRIVETRAIN, actor);
        call(DRIVETRAIN, actor);
    });
    EXPECT_EQ(LBU(actor + 1369), 5u);
    EXPECT_EQ(LW(actor + 1372), 20u * 4096);
    size_t at = log.find("collision: the car at 0x80128fcc names 9 gears, the ratios hold 6");
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find("names 9 gears", at + 40), std::string::npos);
}

} // namespace

// The force pass of a driven car over the real maths of the system core: the contact
// geometry, the aerodynamics, a golden table of force and 64-bit torque sums (standing,
// braking, driving, flying), the pass's two inner entries in the head's frame, the wheel rates
// in every branch and the turning assist.
#include <gtest/gtest.h>

#include "tests/recomp/game_vehicle_support.h"
#include "tests/support/recorders.h"

using namespace vehicle_test;

namespace {

constexpr int32_t U = 4096;
constexpr uint32_t COS = 0x80010AFCu, SIN = 0x80010ADCu;

// One torque term as the description states it: (a x 256)(b x 256) modulo 2^64, >> 20.
int64_t T(int32_t a, int32_t b) {
    uint64_t x = (uint64_t)((int64_t)a * 256), y = (uint64_t)((int64_t)b * 256);
    return (int64_t)(x * y) >> 20;
}
struct sums {
    int32_t f[3] = {0, 0, 0};
    int64_t t[3] = {0, 0, 0};
    // A force at a lever r from the position.
    void add(const int32_t* force, const int32_t* r) {
        for (int i = 0; i < 3; i++) f[i] = (int32_t)((uint32_t)f[i] + (uint32_t)force[i]);
        t[0] += T(r[1], force[2]) - T(r[2], force[1]);
        t[1] += T(r[2], force[0]) - T(r[0], force[2]);
        t[2] += T(r[0], force[1]) - T(r[1], force[0]);
    }
};
sums read_sums(uint32_t a) {
    sums s;
    for (uint32_t i = 0; i < 3; i++) {
        s.f[i] = rd(a + off::FORCE + 4 * i);
        s.t[i] = rd64(a + off::TORQUE + 8 * i);
    }
    return s;
}
void expect_sums(const sums& got, const sums& want, const char* name) {
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(got.f[i], want.f[i]) << name << " force " << i;
        EXPECT_EQ(got.t[i], want.t[i]) << name << " torque " << i;
    }
}

class VehicleDynamics : public VehicleTest {
protected:
    void SetUp() override {
        VehicleTest::SetUp();
        plant_driving_actor(0);
        set_actor_count(1);
        a = actor(0);
    }
    uint32_t a = 0;
    // The standard car's body-frame force-point offset, the same in the world (identity).
    static int32_t offset_y() { return fm(fm(2048, 160 * U), U / 4); }
    static int32_t offset_z() { return fm(fm(2048, 50 * U), -U / 2); }
    // The lever of record k's ground point (ground point less the offset, less the position).
    int32_t lever(uint32_t k, uint32_t i) {
        int32_t o[3] = {0, offset_y(), offset_z()};
        return rd(contact(a, k) + rec::GROUND + 4 * i) - o[i] - rd(a + off::POSITION + 4 * i);
    }
    uint32_t length_of(int32_t x, int32_t y, int32_t z) {
        wv(0x80090000u, x, y, z);
        return call(LENGTH, 0x80090000u);
    }
};

// ---------------------------------------------------------------------------
// Contact geometry

TEST_F(VehicleDynamics, GeometryTurnsTheSteeredWheelsOppositeWays) {
    for (int32_t steer : {0, 2048, -3000}) {
        // All four records steered; record 1 not, to show it keeps the forward axis.
        for (uint32_t k = 0; k < 4; k++) SB(contact(a, k) + rec::FLAGS, k == 1 ? 0 : (k < 2 ? 2 : 3));
        wr(a + off::STEER, steer);
        int32_t cs = (int32_t)call(COS, (uint32_t)-steer), sn = (int32_t)call(SIN, (uint32_t)-steer);
        call(GEOMETRY, a);
        // c0 = (4096, 0, 0), c1 = (0, 4096, 0): front (-sn, cs, 0), rear (sn, cs, 0).
        const int32_t want[4][3] = {{-fm(U, sn), fm(U, cs), 0}, {0, U, 0}, {fm(U, sn), fm(U, cs), 0}, {fm(U, sn), fm(U, cs), 0}};
        for (uint32_t k = 0; k < 4; k++)
            for (uint32_t i = 0; i < 3; i++)
                EXPECT_EQ(rd(contact(a, k) + rec::DIRECTION + 4 * i), want[k][i]) << steer << " record " << k << " axis " << i;
        EXPECT_EQ(LBU(a + off::GROUNDED), 0u);
        EXPECT_EQ(LBU(a + off::SUPPORTED), 0u);
    }
}

TEST_F(VehicleDynamics, GeometryPointsVelocitiesAndCounts) {
    // Records touching ground whose normals oppose the down direction by 1, 0 and exactly 0.5.
    struct ground {
        bool touching;
        int32_t n[3];
        bool supported;
    } grounds[4] = {{true, {0, 0, U}, true}, {true, {U, 0, 0}, false}, {true, {0, 3547, 2048}, false}, {false, {0, 0, U}, false}};
    wv(a + off::VELOCITY, 100 * U, -50 * U, 7 * U);
    wv(a + off::ANGULAR_VELOCITY, U / 2, -U / 4, U);
    for (uint32_t k = 0; k < 4; k++) {
        uint32_t c = contact(a, k);
        SB(c + rec::TOUCHING, grounds[k].touching);
        wv(c + rec::NORMAL, grounds[k].n[0], grounds[k].n[1], grounds[k].n[2]);
        wv(c + rec::GROUND, rd(a + off::POSITION) + 3 * U * (int32_t)k, rd(a + off::POSITION + 4) - 40 * U, rd(a + off::POSITION + 8) - 20 * U);
        wv(c + rec::GROUND_VELOCITY, 111, 222, 333);
    }
    wr(a + off::STEER, 0);
    call(GEOMETRY, a);
    EXPECT_EQ(LBU(a + off::GROUNDED), 3u);
    EXPECT_EQ(LBU(a + off::SUPPORTED), 1u);
    int32_t w[3] = {U / 2, -U / 4, U}, v[3] = {100 * U, -50 * U, 7 * U};
    for (uint32_t k = 0; k < 4; k++) {
        uint32_t c = contact(a, k);
        SCOPED_TRACE(k);
        // The world point: position + orientation (identity) x (point - body centre).
        for (uint32_t i = 0; i < 3; i++)
            EXPECT_EQ(rd(c + rec::WORLD + 4 * i),
                      rd(a + off::POSITION + 4 * i) + rd(c + rec::POINT + 4 * i) - rd(a + off::BODY_CENTRE + 4 * i));
        if (!grounds[k].touching) {
            EXPECT_EQ(rd(c + rec::GROUND_VELOCITY), 111) << "an airborne wheel keeps its point velocity";
            EXPECT_EQ(rd(c + rec::DIRECTION + 4), U);
            continue;
        }
        int32_t r[3];
        for (uint32_t i = 0; i < 3; i++) r[i] = rd(c + rec::GROUND + 4 * i) - rd(a + off::POSITION + 4 * i);
        EXPECT_EQ(rd(c + rec::GROUND_VELOCITY), v[0] + fm(r[2], w[1]) - fm(r[1], w[2]));
        EXPECT_EQ(rd(c + rec::GROUND_VELOCITY + 4), v[1] + fm(r[0], w[2]) - fm(r[2], w[0]));
        EXPECT_EQ(rd(c + rec::GROUND_VELOCITY + 8), v[2] + fm(r[1], w[0]) - fm(r[0], w[1]));
        // The forward axis laid into the ground plane and made unit again.
        int32_t d[3] = {0, U, 0}, n[3] = {grounds[k].n[0], grounds[k].n[1], grounds[k].n[2]};
        int32_t t = fm(d[0], n[0]) + fm(d[1], n[1]) + fm(d[2], n[2]);
        int32_t e[3];
        for (int i = 0; i < 3; i++) e[i] = d[i] - fm(n[i], t);
        int32_t len = (int32_t)length_of(e[0], e[1], e[2]);
        for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(rd(c + rec::DIRECTION + 4 * i), console_fixed_div(e[i], len)) << "axis " << i;
    }
    // No records: nothing touched but both counts zeroed.
    SB(a + off::COUNT, 0);
    SB(a + off::GROUNDED, 9);
    SB(a + off::SUPPORTED, 9);
    wv(contact(a, 0) + rec::WORLD, 1, 2, 3);
    call(GEOMETRY, a);
    EXPECT_EQ(LBU(a + off::GROUNDED), 0u);
    EXPECT_EQ(LBU(a + off::SUPPORTED), 0u);
    EXPECT_EQ(rd(contact(a, 0) + rec::WORLD), 1);
}

// ---------------------------------------------------------------------------
// Aerodynamics: drag against the motion at the reference point, whose offset gives a torque;
// lift from the second pressure while a wheel is down; the flag cars' percentages.

TEST_F(VehicleDynamics, AerodynamicsExample) {
    struct aero_case {
        const char* name;
        int32_t speed;
        uint32_t grounded, flags;
        uint8_t air_speed, front_pct, rear_pct; // tuning +10 and the flag pair
    } cases[] = {
        {"in the air", 409600, 0, 0, 20, 100, 100},
        {"a wheel down adds air speed to the lift", 409600, 1, 0, 20, 100, 100},
        {"flags 0x80 and 0x200 take the pair at +33", 409600, 0, 0x280, 0, 50, 0},
        {"flag 0x200 alone takes the pair at +39", 409600, 0, 0x200, 0, 50, 0},
        {"just above 1.0 inch a second", 4097, 0, 0, 0, 100, 100},
    };
    constexpr uint32_t LIFTS = 0x80090100u;
    for (const auto& c : cases) {
        SetUp();
        wr(a + off::SPEED, c.speed);
        wv(a + off::VELOCITY, 0, c.speed, 0);
        SB(a + off::GROUNDED, c.grounded);
        SW(a + off::FLAGS, c.flags);
        wv(a + off::REFERENCE, 0, 0, 2 * U);
        set_tuning(10, c.air_speed);
        uint32_t pair = c.flags & 0x80 ? 33 : c.flags & 0x100 ? 36 : 39;
        set_tuning(pair, c.front_pct);
        set_tuning(pair + 1, c.rear_pct);
        call(AERO, a, LIFTS, LIFTS + 4);

        int32_t k = console_fixed_div(4096, 49152);
        EXPECT_EQ(k, 341);
        auto pressure = [](int32_t f) { return fm(fm(fm(f, f), 9736), 2048) / 1000; };
        int32_t f = fm(k, c.speed), q = pressure(f);
        int32_t area = fm(fm(k, 50 * U), fm(k, 60 * U));
        int32_t drag = fm(fm(area, 2048), q);
        if (c.grounded) q = pressure(f + fm(k, fm(console_fixed_div(0xB0000, 0xA000), c.air_speed * 4096)));
        int32_t lift_front = fm(fm(-U / 8, U), q), lift_rear = fm(fm(-U / 4, U), q);
        if (c.flags & 0x380) {
            lift_front = fm(console_fixed_div(c.front_pct * 4096, 409600), lift_front);
            lift_rear = fm(console_fixed_div(c.rear_pct * 4096, 409600), lift_rear);
        }
        EXPECT_EQ(rd(LIFTS), lift_front) << c.name;
        EXPECT_EQ(rd(LIFTS + 4), lift_rear) << c.name;
        sums want;
        int32_t force[3] = {0, fm(-drag, console_fixed_div(c.speed, c.speed)), 0}, r[3] = {0, 0, 2 * U};
        want.add(force, r);
        expect_sums(read_sums(a), want, c.name);
        if (c.speed > 100000) {
            EXPECT_GT(drag, 0) << c.name;
        }
    }
    // The example's numbers: 100 inches a second in the air.
    SetUp();
    wr(a + off::SPEED, 409600);
    wv(a + off::VELOCITY, 0, 409600, 0);
    wv(a + off::REFERENCE, 0, 0, 2 * U);
    call(AERO, a, LIFTS, LIFTS + 4);
    EXPECT_EQ(rd(a + off::FORCE + 4), -3503) << "drag 0.5 x 85166 x 337: area x coefficient x pressure";
    EXPECT_EQ(rd64(a + off::TORQUE), 512 * 3503) << "the 2-inch offset's torque";
    EXPECT_EQ(rd(LIFTS), fm(-512, 337));
    EXPECT_EQ(rd(LIFTS + 4), fm(-1024, 337));
    // At 1.0 inch a second or less nothing is applied and both lifts are 0.
    SetUp();
    wr(a + off::SPEED, 4096);
    wv(a + off::VELOCITY, 0, 4096, 0);
    SW(LIFTS, 123);
    SW(LIFTS + 4, 456);
    call(AERO, a, LIFTS, LIFTS + 4);
    EXPECT_EQ(LW(LIFTS), 0u);
    EXPECT_EQ(LW(LIFTS + 4), 0u);
    expect_sums(read_sums(a), sums{}, "at 1.0 inch a second");
}

// ---------------------------------------------------------------------------
// The golden table: force and torque sums of the whole pass.

TEST_F(VehicleDynamics, ForceAndTorqueSums) {
    enum { STANDING, BRAKING, DRIVING, REVERSING, FLYING, FLYING_AIR_CONTROL };
    const char* names[] = {"standing", "braking", "driving", "braking in reverse", "flying", "flying with air control"};
    constexpr int32_t S = 100000, GRIP = 40 * U;
    for (int scenario = STANDING; scenario <= FLYING_AIR_CONTROL; scenario++) {
        SetUp();
        const char* name = names[scenario];
        bool flying = scenario >= FLYING;
        if (!flying) put_on_ground(a, S, GRIP);
        int64_t drive = 200ll << 20;
        if (scenario == BRAKING) wr(a + off::BRAKE, U);
        if (scenario == REVERSING) {
            wr(a + off::THROTTLE, U / 2);
            wr(a + off::BRAKE, U); // drives while reversing: not a brake
        }
        answers.drivetrain = [scenario, drive](uint32_t actor_addr) {
            wr64(actor_addr + off::DRIVE_FORCE, scenario == DRIVING ? drive : 0);
            SB(actor_addr + off::REVERSE, scenario == REVERSING ? 1 : 0);
        };
        if (flying) {
            wr(a + off::SPEED, 409600);
            wv(a + off::VELOCITY, 0, 409600, 0);
        }
        if (scenario == FLYING_AIR_CONTROL) {
            SB(a + off::AIR_APPLIED, 1);
            SB(a + off::AIR_ARMING, 2);
        }
        call(DYNAMICS, a);

        sums want;
        int32_t lifts[2] = {0, 0};
        if (flying) {
            // The drag (reference offset 0: no torque) and the per-record lifts from the aerodynamics.
            int32_t k = 341, f = fm(k, 409600), q = fm(fm(fm(f, f), 9736), 2048) / 1000;
            int32_t drag = fm(fm(fm(fm(k, 50 * U), fm(k, 60 * U)), 2048), q);
            int32_t force[3] = {0, fm(-drag, U), 0}, r0[3] = {0, 0, 0};
            want.add(force, r0);
            lifts[0] = console_fixed_div(fm(fm(-U / 8, U), q), 2 * U);
            lifts[1] = console_fixed_div(fm(fm(-U / 4, U), q), 2 * U);
        }
        int32_t mass = 2 * U, b0 = fm(fm(mass, 0x182000), U);
        for (uint32_t k = 0; k < 4; k++) {
            uint32_t c = contact(a, k);
            bool rear = k >= 2;
            int32_t force[3] = {0, 0, 0}, r[3];
            if (flying) {
                // Lift along the down direction at the wheel, or along the car's length while air control acts.
                int32_t lift = lifts[rear];
                force[2] = fm(-lift, -U);
                for (uint32_t i = 0; i < 3; i++) r[i] = rd(c + rec::POINT + 4 * i) - rd(a + off::BODY_CENTRE + 4 * i);
                if (scenario == FLYING_AIR_CONTROL) r[0] = r[2] = 0;
            } else {
                int32_t pedal = scenario == REVERSING ? U / 2 : rd(a + off::BRAKE);
                int32_t b = fm(b0, pedal);
                b = rear ? fm(U - 2458, b) : fm(2458, b);
                b = fm(b, 2048);
                if (scenario != REVERSING) b = -b;
                int32_t dy = rd(c + rec::DIRECTION + 4);
                force[1] = fm(b, dy);
                if (rear && scenario == DRIVING) force[1] += fm(console_fixed_div((int32_t)(drive >> 8), 2 * U), dy);
                force[2] = fm(S, U);
                for (uint32_t i = 0; i < 3; i++) r[i] = lever(k, i);
                EXPECT_EQ(LBU(c + rec::SLIDING), 0u) << name << " the grip holds";
            }
            want.add(force, r);
        }
        expect_sums(read_sums(a), want, name);
        EXPECT_TRUE(called("drivetrain")) << name;
    }
}

// Braking shares the car's brake force between the axles and halves it per wheel; a car of six
// records (two rear axles) halves each rear wheel's share once more, so the rear brakes as hard
// as on four records.
TEST_F(VehicleDynamics, SixRecordsHalveTheRearBrakingAgain) {
    constexpr int32_t S = 100000, GRIP = 40 * U;
    for (uint8_t count : {4, 6}) {
        SCOPED_TRACE(count);
        VehicleTest::SetUp();
        plant_driving_actor(0, count);
        set_actor_count(1);
        a = actor(0);
        put_on_ground(a, S, GRIP);
        wr(a + off::BRAKE, U);
        call(DYNAMICS, a);
        sums want;
        int32_t rear_force = 0;
        const int32_t b0 = fm(fm(fm(2 * U, 0x182000), U), U);
        for (uint32_t k = 0; k < count; k++) {
            bool rear = k >= 2;
            int32_t b = rear ? fm(U - 2458, b0) : fm(2458, b0);
            if (rear && count == 6) b = fm(b, 2048);
            b = -fm(b, 2048);
            int32_t force[3] = {0, fm(b, rd(contact(a, k) + rec::DIRECTION + 4)), fm(S, U)}, r[3];
            for (uint32_t i = 0; i < 3; i++) r[i] = lever(k, i);
            want.add(force, r);
            if (rear) rear_force += force[1];
        }
        expect_sums(read_sums(a), want, "braking");
        EXPECT_EQ(rear_force, fm(-fm(fm(U - 2458, b0), 2048), U) * 2) << "the rear's whole braking";
    }
}

// A wheel whose tangential force exceeds its grip is limited to it and marked sliding; a
// car with no contact records gets only the sub-steps.
TEST_F(VehicleDynamics, FrictionCircleLimitsAndMarksSliding) {
    put_on_ground(a, 100000, U);
    wr(a + off::BRAKE, U);
    call(DYNAMICS, a);
    for (uint32_t k = 0; k < 4; k++) EXPECT_EQ(LBU(contact(a, k) + rec::SLIDING), 1u) << k;
    // Each braking force cut to the limit of its load and grip.
    sums want;
    for (uint32_t k = 0; k < 4; k++) {
        int32_t bk = fm(fm(fm(fm(fm(2 * U, 0x182000), U), U), k < 2 ? 2458 : U - 2458), 2048);
        int32_t fy = fm(-bk, rd(contact(a, k) + rec::DIRECTION + 4));
        int32_t tk = (int32_t)length_of(0, fy, 0), lk = fm(fm(k < 2 ? U : 4505, U), 100000);
        ASSERT_LT(lk, tk);
        int32_t force[3] = {0, fm(console_fixed_div(lk, tk), fy), 100000}, r[3];
        for (uint32_t i = 0; i < 3; i++) r[i] = lever(k, i);
        want.add(force, r);
    }
    expect_sums(read_sums(a), want, "sliding");

    SetUp();
    SB(a + off::COUNT, 0);
    call(DYNAMICS, a);
    expect_sums(read_sums(a), sums{}, "no records");
    EXPECT_TRUE(called("drivetrain"));
}

// The two inner entries run the rest of the pass in the head's frame: entered at the offset's
// rotation with the offset in a3, a2, a1 and the actor in t5, and at the top of the record
// loop with the record, index, driven count, lifts and offset in the frame.
TEST_F(VehicleDynamics, InnerEntriesRunInTheHeadsFrame) {
    constexpr uint32_t FRONT_LIFT = 16, REAR_LIFT = 20, DRIVEN = 24, INDEX = 28, RECORD = 32, OFFSET = 36;
    put_on_ground(a, 100000, 40 * U);
    wr(a + off::BRAKE, U / 2);
    call(DYNAMICS, a);
    sums whole = read_sums(a);
    taken_state state;
    answers.drivetrain = [&state](uint32_t) { state = take_state(); };
    for (uint32_t i = 0; i < 12; i++) SW(a + off::FORCE + 4 * i, 0);
    call(DYNAMICS, a);

    // The offset entry: the lifts as step 3 leaves them, the body-frame offset in a3, a2, a1.
    for (uint32_t i = 0; i < 12; i++) SW(a + off::FORCE + 4 * i, 0);
    resume_entry(state, DYNAMICS_OFFSET, [this]() {
        SW(R[29] + FRONT_LIFT, 0);
        SW(R[29] + REAR_LIFT, 0);
        R[7] = 0;
        R[6] = (uint32_t)offset_y();
        R[5] = (uint32_t)offset_z();
        R[13] = a;
    });
    expect_sums(read_sums(a), whole, "from the offset entry");

    // The record entry at record 2: the rear records alone.
    for (uint32_t i = 0; i < 12; i++) SW(a + off::FORCE + 4 * i, 0);
    resume_entry(state, DYNAMICS_RECORD, [this]() {
        SW(R[29] + FRONT_LIFT, 0);
        SW(R[29] + REAR_LIFT, 0);
        SW(R[29] + DRIVEN, 2);
        SW(R[29] + INDEX, 2);
        SW(R[29] + RECORD, contact(a, 2));
        wv(R[29] + OFFSET, 0, offset_y(), offset_z());
    });
    sums rear;
    int32_t b = fm(fm(fm(fm(fm(2 * U, 0x182000), U), U / 2), U - 2458), 2048);
    for (uint32_t k = 2; k < 4; k++) {
        int32_t force[3] = {0, fm(-b, rd(contact(a, k) + rec::DIRECTION + 4)), 100000}, r[3];
        for (uint32_t i = 0; i < 3; i++) r[i] = lever(k, i);
        rear.add(force, r);
    }
    expect_sums(read_sums(a), rear, "from the record entry");
    // An index past the six records stops at once.
    for (uint32_t i = 0; i < 12; i++) SW(a + off::FORCE + 4 * i, 0);
    resume_entry(state, DYNAMICS_RECORD, [this]() {
        SW(R[29] + INDEX, 6);
        SW(R[29] + RECORD, contact(a, 6));
    });
    expect_sums(read_sums(a), sums{}, "index 6");
}

// A contact count above 6 from a mod's car: the loops stop at six records and never write
// into the next actor.
TEST_F(VehicleDynamics, ContactLoopsStopAtSix) {
    plant_driving_actor(0, 6);
    put_on_ground(a, 100000, 40 * U);
    SB(a + off::COUNT, 7);
    SB(a + off::GROUNDED, 7);
    std::vector<uint8_t> next = guest_read(actor(1), ACTOR_SIZE);
    wr(a + off::BRAKE, U);
    call(DYNAMICS, a);
    call(WHEELS, a);
    EXPECT_EQ(guest_read(actor(1), ACTOR_SIZE), next);
    EXPECT_EQ(LBU(a + off::GROUNDED), 6u) << "six records counted";
}

// ---------------------------------------------------------------------------
// Wheel rates in every branch.

TEST_F(VehicleDynamics, WheelRatesInEveryBranch) {
    struct wheel_case {
        const char* name;
        uint32_t k;
        bool touching, sliding, driven, reverse, handbrake;
        int32_t throttle, brake, speed;
        int32_t vy; // velocity along the rolling direction (0, 4096, 0)
        int32_t want; // 0x7777 = kept
    } cases[] = {
        {"rolling", 0, true, false, false, false, false, 0, 0, 409600, 409600, 0},
        {"rolling backwards", 1, true, false, false, false, false, 0, 0, 409600, -409600, 0},
        {"standing still", 2, true, false, true, false, false, 0, 0, 0, 0, 0},
        {"sliding is like flying: driven, throttle", 2, true, true, true, false, false, U, 0, 409600, 409600, 1},
        {"driven in the air, throttle", 3, false, false, true, false, false, U, 0, 0, 0, 1},
        {"driven in the air, brake above throttle", 3, false, false, true, false, false, 0, 1, 0, 0, 0},
        {"driven in the air, pedals equal", 3, false, false, true, false, false, 0, 0, 0, 0, 1},
        {"driven in reverse, brake drives", 3, false, false, true, true, false, 0, U, 0, 0, 1},
        {"rear on the handbrake, even driven", 2, false, false, true, false, true, U, 0, 0, 0, 0},
        {"front ignores the handbrake", 1, false, false, true, false, true, U, 0, 0, 0, 1},
        {"free wheel, braking 2048 keeps", 0, false, false, false, false, false, 0, 2048, 0, 0, 0x7777},
        {"free wheel, braking 2049 locks", 0, false, false, false, false, false, 0, 2049, 0, 0, 0},
        {"free wheel in reverse, throttle brakes", 0, false, false, false, true, false, 2049, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        uint32_t r = contact(a, c.k);
        SB(r + rec::TOUCHING, c.touching);
        SB(r + rec::SLIDING, c.sliding);
        SB(r + rec::FLAGS, (c.k >= 2 ? 1 : 0) | (c.driven ? 4 : 0));
        wv(r + rec::DIRECTION, 0, U, 0);
        wr(r + rec::RATE, 0x7777);
        SB(a + off::REVERSE, c.reverse);
        SB(a + off::HANDBRAKE, c.handbrake);
        wr(a + off::THROTTLE, c.throttle);
        wr(a + off::BRAKE, c.brake);
        wr(a + off::SPEED, c.speed);
        wv(a + off::VELOCITY, 0, c.vy, 0);
        wr(a + off::RPM, 3000 * U);
        call(WHEELS, a);
        int32_t rolling = fm(console_fixed_div(c.speed, 12 * U), 8192);
        int32_t want = c.want == 1 ? console_fixed_div(fm(25736, 3000 * U), 245760) : c.want;
        if (c.touching && !c.sliding) want = c.vy < 0 ? -rolling : rolling;
        EXPECT_EQ(rd(r + rec::RATE), want) << c.name;
    }
    // No records: nothing written.
    SetUp();
    SB(a + off::COUNT, 0);
    wr(contact(a, 0) + rec::RATE, 55);
    call(WHEELS, a);
    EXPECT_EQ(rd(contact(a, 0) + rec::RATE), 55);
}

// ---------------------------------------------------------------------------
// Turning assist: a pure couple about the up axis whose sign follows the steering.

TEST_F(VehicleDynamics, TurningAssistSignsAndZeroMass) {
    wv(a + off::REFERENCE, 4 * U, -2 * U, U);
    struct assist_case {
        int32_t steer, mass;
    } cases[] = {{U, 2 * U}, {-U, 2 * U}, {3000, 5 * U}, {U, 0}, {0, 2 * U}};
    int64_t first = 0;
    for (const auto& c : cases) {
        for (uint32_t i = 0; i < 12; i++) SW(a + off::FORCE + 4 * i, 0);
        wr64(a + off::TORQUE + 16, 0xFFFFFFF0ll); // the low word carries into the high one
        wr(a + off::STEER, c.steer);
        wr(a + off::MASS, c.mass);
        call(ASSIST, a);
        EXPECT_EQ(rd(a + off::FORCE), 0) << "the forces cancel";
        EXPECT_EQ(rd(a + off::FORCE + 4), 0);
        EXPECT_EQ(rd(a + off::FORCE + 8), 0);
        int32_t m = fm(fm(60 * U, 60 * U) + fm(160 * U, 160 * U), c.steer);
        int32_t ref[3] = {4 * U, -2 * U, U}, arm = fm(U, c.mass);
        sums want;
        int32_t w1[3] = {fm(m, U), 0, 0}, r1[3] = {ref[0], ref[1] + fm(arm, U), ref[2]};
        int32_t w2[3] = {fm(-U, w1[0]), 0, 0}, r2[3] = {ref[0], ref[1] + fm(-U, fm(arm, U)), ref[2]};
        want.add(w1, r1);
        want.add(w2, r2);
        EXPECT_EQ(rd64(a + off::TORQUE), want.t[0]);
        EXPECT_EQ(rd64(a + off::TORQUE + 8), want.t[1]);
        EXPECT_EQ(rd64(a + off::TORQUE + 16), 0xFFFFFFF0ll + want.t[2]);
        if (c.mass == 0 || c.steer == 0) {
            EXPECT_EQ(want.t[2], 0) << "no lever or no steering: no torque";
        }
        if (c.steer == U && c.mass == 2 * U) first = want.t[2];
        if (c.steer == -U) {
            EXPECT_EQ(want.t[2], -first) << "opposite steering, opposite torque";
        }
    }
    EXPECT_LT(first, 0) << "steering right turns the car clockwise about its up axis";
}

} // namespace

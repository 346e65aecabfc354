// Speed boosts: the launch surface with and without its upright turn, the boost on demand and
// each of its refusals, and the speed-up surface that never slows a car.
#include <gtest/gtest.h>

#include "tests/recomp/game_vehicle_support.h"

using namespace vehicle_test;

namespace {

// Runs the guest's launch, boost on demand and speed-up routines on one planted car and checks the
// car's fields and the logged calls to the effect and sound routines. Each table case calls SetUp
// again, changes a few fields, calls the routine and then looks either for a started boost or for
// a car that did not change at all. Expected values are worked out in fixed point, partly with the
// guest's own sine, cosine and length routines, so they must agree to the last bit.
constexpr int32_t U = 4096;
constexpr int32_t TOP = 9371570; // 130 mph
constexpr uint32_t COS = 0x80010AFCu, SIN = 0x80010ADCu;

class VehicleBoosts : public VehicleTest {
protected:
    void SetUp() override {
        VehicleTest::SetUp();
        plant_driving_actor(0);
        set_actor_count(1);
        a = actor(0);
        put_on_ground(a, 100000);
        wr(a + off::SPEED, 20 * MPH);
        // All three components are nonzero because boost on demand refuses a car whose x or z
        // velocity is exactly 0.
        wv(a + off::VELOCITY, 3 * U, 20 * MPH, U);
        // Unequal small values, so that a momentum written by a boost stands out from the starting
        // one.
        wv(a + off::MOMENTUM, 11, 22, 33);
    }
    uint32_t a = 0;
    // The traces common to all three routines: the flag, both speeds, the effect and one sound.
    // Momentum differs by routine, so the tests check it themselves.
    void expect_boost_started(int32_t speed, uint32_t sound) {
        EXPECT_EQ(LBU(a + off::BOOST_ACTIVE), 1u);
        EXPECT_EQ(rd(a + off::BOOST_SPEED), speed);
        EXPECT_EQ(rd(a + off::SPEED), speed);
        EXPECT_TRUE(called("boost_effect(0)"));
        EXPECT_TRUE(called("sound(" + std::to_string(sound) + ")"));
        EXPECT_EQ(args_of(SOUND_EFFECT)[1], 1u);
        EXPECT_EQ(args_of(SOUND_EFFECT)[2], 4096u);
    }
    // Compares the actor byte for byte. The snapshot has to be taken after the last field is set,
    // and calls emptied after SetUp.
    void expect_untouched(const std::vector<uint8_t>& before) {
        EXPECT_EQ(guest_read(a, ACTOR_SIZE), before);
        EXPECT_TRUE(calls.empty());
    }
};

// The launch surface sends the car along its heading at its speed (0: 130 mph); a car already
// pointing that way on all its wheels is set upright on it.
TEST_F(VehicleBoosts, LaunchSurface) {
    struct launch_case {
        const char* name;
        // The heading counts 256ths of a turn: 64 is 90 degrees, along +y, and 32 is 45 degrees.
        uint32_t mph, heading;
        int16_t m[9];            // the car's orientation
        bool all_down, upright;
    } cases[] = {
        {"speed 0 is 130 mph, pointing along", 0, 64, {U, 0, 0, 0, U, 0, 0, 0, U}, true, true},
        {"60 mph, heading 45 degrees", 60, 32, {U, 0, 0, 0, U, 0, 0, 0, U}, true, true},
        {"pointing away keeps the orientation", 60, 64, {U, 0, 0, 0, -U, 0, 0, 0, U}, true, false},
        {"at right angles keeps it too", 60, 0, {U, 0, 0, 0, U, 0, 0, 0, U}, true, false},
        {"a wheel off the ground keeps it", 60, 64, {U, 0, 0, 0, U, 0, 0, 0, U}, false, false},
    };
    for (const auto& c : cases) {
        SetUp();
        SCOPED_TRACE(c.name);
        set_orientation(a, c.m);
        // Straight along +y, so no heading in the table points against the motion, which would
        // make the routine refuse.
        wv(a + off::VELOCITY, 0, 20 * MPH, 0);
        // Three wheels down still launch the car but do not set it upright.
        if (!c.all_down) SB(a + off::GROUNDED, 3);
        call(LAUNCH, a, c.mph, c.heading);
        int32_t s = c.mph ? fm((int32_t)c.mph * U, MPH) : TOP;
        // Whole degrees, with the fraction cut off: 32 * 360 = 11520, and 11520 >> 8 = 45.
        uint32_t degrees = (c.heading * 360) >> 8;
        int32_t theta = fm((int32_t)degrees * U, 12868) / 180;
        // The guest's own routines supply both values, so their rounding is the same as in the
        // launch.
        int32_t cs = (int32_t)call(COS, (uint32_t)theta), sn = (int32_t)call(SIN, (uint32_t)theta);
        int32_t k = fm(s, 2 * U);
        EXPECT_EQ(rd(a + off::MOMENTUM), fm(k, cs));
        EXPECT_EQ(rd(a + off::MOMENTUM + 4), fm(k, sn));
        EXPECT_EQ(rd(a + off::MOMENTUM + 8), 0);
        // The second column is the heading (cosine, sine, 0). At heading 64 this is the starting
        // orientation or very near it, so the 45-degree case is the one that shows the turn.
        const int16_t turned[9] = {(int16_t)sn, (int16_t)cs, 0, (int16_t)-cs, (int16_t)sn, 0, 0, 0, U};
        for (uint32_t i = 0; i < 9; i++)
            EXPECT_EQ(rh(a + off::ORIENTATION + 2 * i), c.upright ? turned[i] : c.m[i]) << "element " << i;
        expect_boost_started(s, 45);
    }
}

TEST_F(VehicleBoosts, LaunchRefusals) {
    // Slower than 2 mph, or moving against the heading: nothing changes.
    struct refusal {
        const char* name;
        // 144177 is one unit below 2 mph. In the second case the speed is high enough, and only
        // the negative y against heading 64 makes the routine refuse.
        int32_t speed, vy;
    } cases[] = {{"crawling", 144177, 144177}, {"against the heading", 20 * MPH, -20 * MPH}};
    for (const auto& c : cases) {
        SetUp();
        wr(a + off::SPEED, c.speed);
        wv(a + off::VELOCITY, 0, c.vy, 0);
        // Calls logged while setting up must not count against the refusal.
        calls.clear();
        std::vector<uint8_t> before = guest_read(a, ACTOR_SIZE);
        call(LAUNCH, a, 60, 64);
        expect_untouched(before);
    }
}

// Boost on demand: 130 mph along the velocity, result 1; each refusal gives 0 and changes
// nothing (the driving step then spends no boost).
TEST_F(VehicleBoosts, BoostOnDemandAndItsRefusals) {
    struct demand_case {
        const char* name;
        uint8_t grounded, wrecked;
        uint32_t grace;
        // Set apart from the velocity on purpose: the case at exactly 2 mph fires though its
        // velocity is only about 100800 long, so the limits of 2 and 10 mph go by this field.
        int32_t speed;
        int32_t v[3];
        bool fires;
    } cases[] = {
        {"fires", 4, 0, 0, 20 * MPH, {3 * U, 20 * MPH, U}, true},
        {"two wheels down are enough", 2, 0, 0, 20 * MPH, {3 * U, 20 * MPH, U}, true},
        {"one wheel down", 1, 0, 0, 20 * MPH, {3 * U, 20 * MPH, U}, false},
        {"wrecked", 4, 1, 0, 20 * MPH, {3 * U, 20 * MPH, U}, false},
        {"under 2 mph", 4, 0, 0, 144177, {3 * U, 100000, U}, false},
        {"exactly 2 mph", 4, 0, 0, 144178, {3 * U, 100000, U}, true},
        {"grace and under 10 mph", 4, 0, 5, 720889, {3 * U, 700000, U}, false},
        {"grace at 10 mph", 4, 0, 5, 720890, {3 * U, 700000, U}, true},
        {"flat motion: z exactly 0", 4, 0, 0, 20 * MPH, {3 * U, 20 * MPH, 0}, false},
        {"x exactly 0", 4, 0, 0, 20 * MPH, {0, 20 * MPH, U}, false},
    };
    for (const auto& c : cases) {
        SetUp();
        SCOPED_TRACE(c.name);
        SB(a + off::GROUNDED, c.grounded);
        SB(a + off::WRECKED, c.wrecked);
        SW(a + off::GRACE, c.grace);
        wr(a + off::SPEED, c.speed);
        wv(a + off::VELOCITY, c.v[0], c.v[1], c.v[2]);
        calls.clear();
        std::vector<uint8_t> before = guest_read(a, ACTOR_SIZE);
        uint32_t v0 = call(BOOST, a);
        if (!c.fires) {
            EXPECT_EQ(v0, 0u);
            expect_untouched(before);
            continue;
        }
        EXPECT_EQ(v0, 1u);
        // Measured after the boost, so the expected momentum also relies on the velocity having
        // been left alone.
        uint32_t len = call(LENGTH, a + off::VELOCITY);
        // The nesting is part of the expectation: component over length first, then 130 mph, then
        // the factor 2 * U. Fixed-point steps round, so another order could differ in the last
        // bits.
        for (uint32_t i = 0; i < 3; i++)
            EXPECT_EQ(rd(a + off::MOMENTUM + 4 * i), fm(2 * U, fm(TOP, console_fixed_div(c.v[i], (int32_t)len)))) << i;
        expect_boost_started(TOP, 1);
    }
}

// Online the boost sound plays only for this machine's player; everything else on both.
TEST_F(VehicleBoosts, BoostSoundOnlyForTheLocalPlayer) {
    for (uint32_t local : {0u, 1u}) {
        SetUp();
        go_online(local);
        EXPECT_EQ(call(BOOST, a), 1u);
        // The car is actor 0, so it belongs to this machine's player only when local is 0.
        EXPECT_EQ(called("sound(1)"), local == 0);
        EXPECT_TRUE(called("boost_effect(0)"));
        EXPECT_EQ(LBU(a + off::BOOST_ACTIVE), 1u);
        // The framework pairs only its own SetUp and TearDown around the test body, so each pass
        // closes the setup it opened itself.
        TearDown();
    }
    // A computer car gets no sound either.
    SetUp();
    // Without flags the car is a computer's; the boost still fires, only silently.
    SW(a + off::FLAGS, 0);
    EXPECT_EQ(call(BOOST, a), 1u);
    EXPECT_FALSE(called("sound"));
}

// The speed-up surface brings a car between 2 and 125 mph to 130 mph; a faster car keeps its
// speed; while a boost runs only the momentum is scaled.
TEST_F(VehicleBoosts, SpeedUpSurfaceNeverSlows) {
    struct speed_up_case {
        const char* name;
        // The upper limit is inclusive and lies 360445 units, or 5 mph, below 130 mph; one unit
        // more and nothing happens.
        int32_t speed;
        uint8_t active;
        bool scaled;
    } cases[] = {
        {"60 mph", 60 * MPH, 0, true},
        {"exactly 125 mph", TOP - 360445, 0, true},
        {"above 125 mph", TOP - 360444, 0, false},
        {"faster than 130 mph", 200 * MPH, 0, false},
        {"under 2 mph", 144177, 0, false},
        {"a boost already runs", 60 * MPH, 1, true},
    };
    for (const auto& c : cases) {
        SetUp();
        SCOPED_TRACE(c.name);
        wr(a + off::SPEED, c.speed);
        SB(a + off::BOOST_ACTIVE, c.active);
        // A marker: it must survive while a boost runs and be replaced when a new one starts.
        wr(a + off::BOOST_SPEED, 1234);
        wv(a + off::MOMENTUM, 50000, -70000, 9000);
        calls.clear();
        std::vector<uint8_t> before = guest_read(a, ACTOR_SIZE);
        call(SPEED_UP, a);
        if (!c.scaled) {
            expect_untouched(before);
            continue;
        }
        // The factor is 130 mph over the current speed: about 2.17 at 60 mph and 1.04 at 125. At
        // 200 mph it would be 0.65 and slow the car, which is why that case must be left
        // untouched.
        int32_t r = console_fixed_div(TOP, c.speed);
        EXPECT_EQ(rd(a + off::MOMENTUM), fm(50000, r));
        EXPECT_EQ(rd(a + off::MOMENTUM + 4), fm(-70000, r));
        EXPECT_EQ(rd(a + off::MOMENTUM + 8), fm(9000, r));
        // Here the speed field stays at 60 mph although the momentum grew, and neither effect nor
        // sound is started again.
        if (c.active) {
            EXPECT_TRUE(calls.empty());
            EXPECT_EQ(rd(a + off::BOOST_SPEED), 1234);
            EXPECT_EQ(rd(a + off::SPEED), c.speed);
        } else {
            expect_boost_started(TOP, 1);
        }
    }
}

} // namespace

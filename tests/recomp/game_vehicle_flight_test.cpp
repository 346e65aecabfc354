// A car's flights: boost awards at the cap, the contact timer's gap (and its clock online),
// the landing and stunt scoring over several ticks with the real random numbers, and the air
// control's arming, speed floor, branches, damping and hold.
#include <gtest/gtest.h>

#include "runtime/guest/hooks.h"
#include "runtime/seams/track_actors.h"
#include "runtime/seams/track_view.h"
#include "tests/recomp/game_vehicle_support.h"

using namespace vehicle_test;

namespace {

constexpr int32_t U = 4096;
constexpr uint32_t DT = 102; // 25 ms

// The game's generator: the next seed and the draw below n.
uint32_t next_seed(uint32_t s) { return s * 1103515245u + 12345u; }
uint32_t draw_of(uint32_t s, uint32_t n) { return ((next_seed(s) >> 16) & 0x7FFF) % n; }

class VehicleFlight : public VehicleTest {
protected:
    void SetUp() override {
        VehicleTest::SetUp();
        plant_driving_actor(0);
        set_actor_count(1);
        a = actor(0);
    }
    uint32_t a = 0;
};

// ---------------------------------------------------------------------------
// Boost awards

TEST_F(VehicleFlight, BoostAwardsAtTheCap) {
    struct award_case {
        uint8_t boosts, callout_done;
        uint32_t n;
        uint32_t want_boosts, want_added;
        bool callout;
    } cases[] = {
        {9, 0, 2, 10, 1, true},    // reaches 10: the call-out
        {10, 1, 1, 10, 0, false},  // already called out
        {10, 0, 0, 10, 0, true},   // 10 through a pick-up: called out now
        {0, 0, 3, 3, 3, false},
        {10, 0, 5, 10, 0, true},
        {2, 0, 0x102, 4, 2, false}, // only the low byte counts
        {8, 0, 255, 7, 255, false}, // the count wraps at 256 before the cap is tested
    };
    for (const auto& c : cases) {
        calls.clear();
        SB(a + off::BOOSTS, c.boosts);
        SB(a + off::CALLOUT_DONE, c.callout_done);
        EXPECT_EQ(call(AWARD, a, c.n), c.want_added) << (int)c.boosts << "+" << c.n;
        EXPECT_EQ(LBU(a + off::BOOSTS), c.want_boosts);
        EXPECT_EQ(called("voice(3)"), c.callout);
        EXPECT_EQ(LBU(a + off::CALLOUT_DONE), c.callout ? 1u : c.callout_done);
    }
}

// ---------------------------------------------------------------------------
// Contact timer

TEST_F(VehicleFlight, ContactTimerEndsAFlightAfter500msOfContact) {
    SB(a + off::AIRBORNE, 1);
    uint32_t now = 1000;
    // The first call restarts (its gap from 0 is long), then 25 ms gaps add up.
    for (int n = 1; n <= 22; n++) {
        set_frame_clock_ms(now);
        call(CONTACT_TIMER, a);
        EXPECT_EQ(LW(a + off::CONTACT_TIME), 25u * (uint32_t)(n - 1)) << n;
        EXPECT_EQ(LW(a + off::CONTACT_LAST), now);
        EXPECT_EQ(LBU(a + off::AIRBORNE), n < 22 ? 1u : 0u) << "cleared on the 22nd call, at 525 ms";
        now += 25;
    }
    // A gap of exactly 100 ms still adds; 101 restarts.
    set_frame_clock_ms(now += 75);
    call(CONTACT_TIMER, a);
    EXPECT_EQ(LW(a + off::CONTACT_TIME), 625u);
    set_frame_clock_ms(now += 101);
    call(CONTACT_TIMER, a);
    EXPECT_EQ(LW(a + off::CONTACT_TIME), 0u);
    // A car that is not airborne only has its times kept.
    set_frame_clock_ms(now += 10);
    call(CONTACT_TIMER, a);
    EXPECT_EQ(LW(a + off::CONTACT_TIME), 10u);
    EXPECT_EQ(LBU(a + off::AIRBORNE), 0u);
}

// Online the timer follows the race clock, which a re-simulated tick advances, rather than the
// frame clock, which stands still without vertical blanks.
TEST_F(VehicleFlight, ContactTimerFollowsTheRaceClockOnline) {
    for (bool online : {false, true}) {
        SetUp();
        if (online) go_online(0);
        SB(a + off::AIRBORNE, 1);
        set_frame_clock_ms(5000);
        SW(a + off::CONTACT_LAST, 4975);
        answers.race_clock = 4975;
        for (int n = 0; n < 30; n++) {
            answers.race_clock += 25; // ticks re-simulated: the frame clock does not move
            call(CONTACT_TIMER, a);
        }
        if (online) {
            EXPECT_EQ(LBU(a + off::AIRBORNE), 0u);
            EXPECT_EQ(LW(a + off::CONTACT_LAST), 4975u + 750u);
            EXPECT_TRUE(called("race_clock"));
        } else {
            EXPECT_EQ(LW(a + off::CONTACT_TIME), 25u) << "offline the frame clock rules: one gap of 25";
            EXPECT_EQ(LBU(a + off::AIRBORNE), 1u);
            EXPECT_FALSE(called("race_clock"));
        }
        TearDown();
    }
}

// ---------------------------------------------------------------------------
// Landing and stunt scoring

// A flight over several ticks: take-off, spin about the side axis, a turn back, landing.
TEST_F(VehicleFlight, FlightTimingOverSeveralCalls) {
    set_seed(0x1234);
    SB(a + off::GROUNDED, 0);
    SB(a + off::SUPPORTED, 0);
    wv(a + off::ANGULAR_VELOCITY, U, 0, -U / 2);
    call(LANDING, a, DT);
    EXPECT_EQ(LBU(a + off::AIRBORNE), 1u) << "take-off";
    EXPECT_EQ(LW(a + off::AIR_TIME), 0u);
    EXPECT_EQ(rd(a + off::SPIN_RATE), U);
    EXPECT_EQ(rd(a + off::SPIN_RATE + 8), -U / 2);
    EXPECT_EQ(LW(a + off::AIR_TOTAL), 0u) << "the take-off tick is not counted";
    // Five ticks spinning forward, then three back.
    for (int n = 0; n < 8; n++) {
        if (n == 5) wv(a + off::ANGULAR_VELOCITY, -U, 0, -U / 2);
        call(LANDING, a, DT);
    }
    EXPECT_EQ(rd(a + off::PEAK), 5 * fm(U, DT)) << "kept at the turn-back";
    EXPECT_EQ(rd(a + off::ROTATION), 2 * fm(U, DT));
    EXPECT_EQ(rd(a + off::PEAK + 8), 0) << "one way only: no peak";
    EXPECT_EQ(rd(a + off::ROTATION + 8), 8 * fm(-U / 2, DT));
    EXPECT_EQ(LW(a + off::AIR_TIME), 8u * 24u) << "24 ms a 25 ms tick";
    // Landing: degrees to the classification.
    answers.stunt_points = 1500;
    answers.stunt_boosts = 2;
    answers.stunt_text = 77;
    SB(guest_data_addr("stunt_points_flag"), 1);
    SB(a + off::VIEW, 1);
    SB(a + off::SUPPORTED, 2);
    SB(a + off::GROUNDED, 2);
    call(LANDING, a, DT);
    EXPECT_EQ(LBU(a + off::AIRBORNE), 0u);
    EXPECT_EQ(LW(a + off::AIR_TIME), 9u * 24u);
    auto deg = [](int32_t x) { return fm(234682, x) >> 12; };
    auto st = args_of(STUNT);
    EXPECT_EQ((int32_t)st[0], deg(5 * 102));
    EXPECT_EQ((int32_t)st[1], deg(2 * 102) - deg(5 * 102));
    EXPECT_EQ((int32_t)st[2], 0);
    EXPECT_EQ((int32_t)st[3], 0);
    EXPECT_EQ((int32_t)st[4], 0);
    EXPECT_EQ((int32_t)st[5], deg(8 * fm(-U / 2, DT)));
    EXPECT_EQ(st[6], 216u);
    auto msg = args_of(STUNT_MESSAGE);
    EXPECT_EQ((std::vector<uint32_t>{msg[0], msg[1], msg[2], msg[3]}), (std::vector<uint32_t>{1, 1500, 77, 2}));
    EXPECT_EQ(rd(a + off::STUNT_POINTS), 1500);
    EXPECT_EQ(LBU(a + off::BOOSTS), 5u) << "the award added both";
    EXPECT_TRUE(called(std::string("voice(") + (draw_of(0x1234, 2) == 0 ? "2" : "1") + ")"));
    EXPECT_EQ(seed(), next_seed(0x1234)) << "one draw: above 1000 points the call-out always comes";
    EXPECT_TRUE(called("sound(58)"));
    EXPECT_EQ(LW(a + off::AIR_TOTAL), 9u * 24u);
}

// Whole degrees with arithmetic shifts; a touch without support ends the flight unscored.
TEST_F(VehicleFlight, DegreesAndUnsupportedTouch) {
    SB(a + off::AIRBORNE, 1);
    wv(a + off::ROTATION, U, -U, 0);
    SB(a + off::SUPPORTED, 1);
    call(LANDING, a, DT);
    auto st = args_of(STUNT);
    EXPECT_EQ((int32_t)st[1], 57);
    EXPECT_EQ((int32_t)st[3], -58);
    EXPECT_FALSE(called("stunt_message")) << "no points: no message";
    EXPECT_EQ(LW(a + off::AIR_TOTAL), 24u);

    calls.clear();
    SB(a + off::AIRBORNE, 1);
    SB(a + off::SUPPORTED, 0);
    SB(a + off::GROUNDED, 1);
    SW(a + off::AIR_TIME, 100);
    call(LANDING, a, DT);
    EXPECT_EQ(LBU(a + off::AIRBORNE), 0u);
    EXPECT_FALSE(called("stunt"));
    EXPECT_EQ(LW(a + off::AIR_TIME), 124u);
    // A tick of 4 or less (in 4.12 seconds) adds no millisecond.
    SB(a + off::AIRBORNE, 1);
    SB(a + off::GROUNDED, 0);
    call(LANDING, a, 4);
    EXPECT_EQ(LW(a + off::AIR_TIME), 124u);
}

// What a recognised stunt brings, by points, the stunt flag, the award and who is local.
TEST_F(VehicleFlight, LandingResults) {
    struct landing_case {
        const char* name;
        uint32_t points;
        uint8_t award, boosts_before, stunt_flag;
        int online; // -1 offline, else the local player
        uint32_t seed;
    } cases[] = {
        {"1000 points take the one-in-eight draw", 1000, 1, 3, 1, -1, 0x1},
        {"1000 points, another seed", 1000, 1, 3, 1, -1, 0x777},
        {"1001 points always call out", 1001, 1, 3, 1, -1, 0x1},
        {"no stunt points scored", 500, 2, 3, 0, -1, 0x99},
        {"no boost could be added", 600, 2, 10, 1, -1, 0x99},
        {"online, this machine's car", 2000, 1, 3, 1, 0, 0x4242},
        {"online, the other player's car", 2000, 1, 3, 1, 1, 0x4242},
    };
    for (const auto& c : cases) {
        SetUp();
        SCOPED_TRACE(c.name);
        if (c.online >= 0) go_online((uint32_t)c.online);
        uint32_t cosmetic = 0xC05E7100u;
        mp_cosmetic_rng_seed = cosmetic;
        set_seed(c.seed);
        answers.stunt_points = c.points;
        answers.stunt_boosts = c.award;
        SB(guest_data_addr("stunt_points_flag"), c.stunt_flag);
        SB(a + off::BOOSTS, c.boosts_before);
        SB(a + off::CALLOUT_DONE, 1);
        wr(a + off::STUNT_POINTS, 100);
        SB(a + off::AIRBORNE, 1);
        SB(a + off::SUPPORTED, 1);
        call(LANDING, a, DT);

        bool local = c.online <= 0;
        uint32_t s = c.online >= 0 ? cosmetic : c.seed, draws = 0;
        bool voice = false;
        uint32_t kind = 0;
        if (local) {
            bool go = c.points > 1000 || draw_of(s, 8) == 0;
            if (c.points <= 1000) s = next_seed(s), draws++;
            if (go) {
                kind = draw_of(s, 2) == 0 ? 2 : 1;
                s = next_seed(s), draws++;
                voice = true;
            }
        }
        if (c.online >= 0) {
            EXPECT_EQ(seed(), c.seed) << "the game's seed untouched online";
            EXPECT_EQ(mp_cosmetic_rng_seed, s) << draws << " cosmetic draws";
        } else {
            EXPECT_EQ(seed(), s) << draws << " draws";
        }
        EXPECT_EQ(called("voice(" + std::to_string(kind) + ")"), voice);
        EXPECT_EQ(count_of("voice"), voice ? 1u : 0u);
        uint32_t scored = c.stunt_flag ? c.points : 0;
        EXPECT_EQ(args_of(STUNT_MESSAGE)[1], scored);
        EXPECT_EQ(rd(a + off::STUNT_POINTS), 100 + (int32_t)scored);
        uint32_t added = c.boosts_before + c.award > 10 ? 10 - c.boosts_before : c.award;
        EXPECT_EQ(args_of(STUNT_MESSAGE)[3], c.award) << "the message shows the stunt's boosts";
        EXPECT_EQ(LBU(a + off::BOOSTS), c.boosts_before + added);
        if (local) {
            EXPECT_TRUE(called(added ? "sound(58)" : "sound(59)"));
        } else {
            EXPECT_FALSE(called("sound"));
        }
        TearDown();
    }
}

// The guard: a custom track's native contacts may end the flight; the body does nothing then.
TEST_F(VehicleFlight, CustomTrackLandingGuard) {
    static uint32_t asked;
    asked = 0;
    track_actor_hooks.body_landed = [](uint32_t actor_addr) {
        asked = actor_addr;
        return 1;
    };
    SB(a + off::AIRBORNE, 0);
    call(LANDING, a, DT);
    call(AIR_CONTROL, a);
    EXPECT_EQ(asked, a);
    EXPECT_EQ(LBU(a + off::AIRBORNE), 0u) << "no take-off";
    EXPECT_TRUE(calls.empty());
}

// ---------------------------------------------------------------------------
// Air control

class VehicleAirControl : public VehicleFlight {
protected:
    void SetUp() override {
        VehicleFlight::SetUp();
        wr(a + off::SPEED, 2000000);
        wr64(a + off::ANGULAR_MOMENTUM, 1000000);
        wr64(a + off::ANGULAR_MOMENTUM + 8, -(1ll << 40));
        wr64(a + off::ANGULAR_MOMENTUM + 16, 3);
    }
    void controls(int32_t ca, int32_t cb, uint8_t handbrake = 0) {
        wr(a + off::AIR_A, ca);
        wr(a + off::AIR_B, cb);
        SB(a + off::HANDBRAKE, handbrake);
    }
};

TEST_F(VehicleAirControl, ArmsAtTheDeadZoneAndActsOnAPush) {
    // Pushed through take-off: nothing until it has been centred once.
    controls(U, 0);
    call(AIR_CONTROL, a);
    EXPECT_EQ(LBU(a + off::AIR_ARMING), 1u) << "B centred arms B only";
    EXPECT_EQ(LBU(a + off::AIR_APPLIED), 0u);
    EXPECT_EQ(LBU(a + off::HOLD), 0u);
    struct zone_case {
        int32_t value;
        bool centred;
    } zones[] = {{818, true}, {-818, true}, {819, false}, {-819, false}, {0, true}};
    for (const auto& z : zones) {
        SB(a + off::AIR_ARMING, 0);
        controls(z.value, U);
        call(AIR_CONTROL, a);
        EXPECT_EQ(LBU(a + off::AIR_ARMING) & 2, z.centred ? 2u : 0u) << z.value;
    }
    // Armed and pushed: damping, a spin couple, a hold on the up axis.
    SB(a + off::AIR_ARMING, 3);
    for (uint32_t i = 0; i < 12; i++) SW(a + off::FORCE + 4 * i, 0);
    controls(2000, 0);
    call(AIR_CONTROL, a);
    EXPECT_EQ(LBU(a + off::AIR_APPLIED), 1u);
    EXPECT_EQ(rd64(a + off::ANGULAR_MOMENTUM), (1000000ll * 3896) >> 12);
    EXPECT_EQ(rd64(a + off::ANGULAR_MOMENTUM + 8), (-(1ll << 40) * 3896) >> 12);
    EXPECT_EQ(rd64(a + off::ANGULAR_MOMENTUM + 16), (3ll * 3896) >> 12);
    EXPECT_EQ(LBU(a + off::HOLD), 1u);
    EXPECT_EQ(LW(a + off::HOLD_MODE), 2u);
    EXPECT_EQ((std::vector<int32_t>{rd(a + off::HOLD_AXIS), rd(a + off::HOLD_AXIS + 4), rd(a + off::HOLD_AXIS + 8)}),
              (std::vector<int32_t>{0, 0, U}));
    for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(rd(a + off::FORCE + 4 * i), 0) << "a pure couple";
    // The spin couple: force along the side axis (size x^2 + y^2), lever along the length.
    int32_t p = fm(2048, fm(U, fm(2 * U, 2000)));
    int32_t s = fm(60 * U, 60 * U) + fm(160 * U, 160 * U);
    int64_t t = 0;
    {
        int32_t g = fm(s, U), l = fm(U, p);
        auto T = [](int32_t x, int32_t y) { return (int64_t)((uint64_t)((int64_t)x * 256) * (uint64_t)((int64_t)y * 256)) >> 20; };
        t = -T(l, g) - T(-l, -g);
    }
    EXPECT_EQ(rd64(a + off::TORQUE + 16), t);
    EXPECT_EQ(rd64(a + off::TORQUE), 0);
    // The next tick the hold routine gets the stored mode and axis.
    call(AIR_CONTROL, a);
    auto hold = args_of(AIR_HOLD, 0);
    EXPECT_EQ(hold[0], a + 48);
    EXPECT_EQ(hold[1], 2u);
    EXPECT_EQ((std::vector<uint32_t>{hold[2], hold[3], hold[4]}), (std::vector<uint32_t>{0, 0, (uint32_t)U}));
}

TEST_F(VehicleAirControl, SpeedFloorDisarmsAfterTheHoldRanOnce) {
    SB(a + off::AIR_ARMING, 3);
    SB(a + off::HOLD, 1);
    SW(a + off::HOLD_MODE, 1);
    controls(0, 0);
    wr(a + off::SPEED, 1081335);
    call(AIR_CONTROL, a);
    EXPECT_EQ(LBU(a + off::AIR_ARMING), 3u) << "15 mph keeps it armed";
    EXPECT_EQ(LBU(a + off::HOLD), 1u);
    wr(a + off::SPEED, 1081334);
    call(AIR_CONTROL, a);
    EXPECT_EQ(LBU(a + off::AIR_ARMING), 0u);
    EXPECT_EQ(LBU(a + off::HOLD), 0u);
    EXPECT_EQ(count_of("air_hold"), 2u) << "the hold ran once more on the disarming tick";
    call(AIR_CONTROL, a);
    EXPECT_EQ(count_of("air_hold"), 2u);
}

TEST_F(VehicleAirControl, BranchesByTheLargestInput) {
    struct branch_case {
        const char* name;
        int32_t ca, cb;
        uint8_t handbrake;
        int mode; // -1 = no branch
    } cases[] = {
        {"control B pitches", 0, 3000, 0, 0},
        {"control A with the handbrake rolls", 3000, 0, 1, 1},
        {"control A spins", -3000, 0, 0, 2},
        {"a tie turns nothing", 3000, -3000, 0, -1},
        {"the handbrake never spins", 4000, 1000, 1, 1},
    };
    for (const auto& c : cases) {
        SetUp();
        SB(a + off::AIR_ARMING, 3);
        SB(a + off::HOLD, 0);
        SW(a + off::HOLD_MODE, 7);
        controls(c.ca, c.cb, c.handbrake);
        call(AIR_CONTROL, a);
        EXPECT_EQ(LBU(a + off::AIR_APPLIED), 1u) << c.name;
        EXPECT_EQ(rd64(a + off::ANGULAR_MOMENTUM), (1000000ll * 3896) >> 12) << c.name << ": damped in every case";
        if (c.mode < 0) {
            EXPECT_EQ(LBU(a + off::HOLD), 0u) << c.name;
            EXPECT_EQ(LW(a + off::HOLD_MODE), 7u);
            for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(LW(a + off::TORQUE + 4 * i), 0u) << c.name;
            continue;
        }
        EXPECT_EQ(LW(a + off::HOLD_MODE), (uint32_t)c.mode) << c.name;
        for (uint32_t i = 0; i < 3; i++)
            EXPECT_EQ(rd(a + off::HOLD_AXIS + 4 * i), i == (uint32_t)c.mode ? U : 0) << c.name << " held column";
        // The torque turns about the held axis only.
        for (uint32_t i = 0; i < 3; i++)
            EXPECT_EQ(rd64(a + off::TORQUE + 8 * i) != 0, i == (uint32_t)c.mode) << c.name << " torque " << i;
    }
}

// A running hold on the same axis keeps the axis it began with; zero extents turn nothing
// but still damp and hold.
TEST_F(VehicleAirControl, HoldKeepsItsAxisAndZeroExtents) {
    SB(a + off::AIR_ARMING, 3);
    SB(a + off::HOLD, 1);
    SW(a + off::HOLD_MODE, 2);
    wv(a + off::HOLD_AXIS, 11, 22, 33);
    controls(3000, 0);
    call(AIR_CONTROL, a);
    EXPECT_EQ(rd(a + off::HOLD_AXIS), 11);
    // Another axis replaces it.
    controls(0, 3000);
    call(AIR_CONTROL, a);
    EXPECT_EQ(LW(a + off::HOLD_MODE), 0u);
    EXPECT_EQ(rd(a + off::HOLD_AXIS), U);
    // Zero extents.
    SetUp();
    SB(a + off::AIR_ARMING, 3);
    wv(a + off::BOX, 0, 0, 0);
    controls(3000, 0);
    call(AIR_CONTROL, a);
    for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(LW(a + off::TORQUE + 4 * i), 0u);
    EXPECT_EQ(LBU(a + off::HOLD), 1u);
    EXPECT_EQ(rd64(a + off::ANGULAR_MOMENTUM), (1000000ll * 3896) >> 12);
}

} // namespace

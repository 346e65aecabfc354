// The AI driving routine, pass by pass, on one harness: six records and six actors set up by
// the real AI init, per-race set-up and second AI init on a route the test builds (the square
// loop unless a test needs forks, a jump stretch or a broken line). The release of a finished
// car, the advance and its start ramp, the fork choice by the weight rule (and a fork of only
// conditional ways), the line point, the wander offset, the knock offset, the ground-plane
// clamp, the spin path, the placement with its speed, engine and throttle words, the drift, the
// heading, the stunts, the steering and wheel spin words and the rubber band; the custom
// track's guards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/recomp/game_ai_support.h"
#include "tests/support/param_print.h"

using namespace ai_test;

namespace {

constexpr uint32_t WORDS = 0x80090400u;

class Driving : public AiTest {
protected:
    void SetUp() override {
        AiTest::SetUp();
        const uint8_t t[][2] = {{0, 100}, {1, 100}, {2, 90},  {3, 90},  {4, 4},  {5, 4},   {6, 0},   {7, 0},
                                {12, 110}, {13, 110}, {18, 5}, {19, 30}, {20, 80}, {21, 4}, {22, 6}, {23, 3},
                                {24, 2},  {25, 2},   {26, 3},  {27, 10}, {28, 2}, {29, 1}, {30, 1}, {31, 3},
                                {46, 10}, {47, 10},  {52, 0}};
        for (auto& b : t) vehicle_test::set_tuning(b[0], b[1]);
        SW(ACTOR_COUNT, 6);
        SB(SETUP_RECORD + 25, 3);
        SB(SETUP_RECORD + 114, 128);
    }
    // The route loaded, actor i planted by its mode (1 computer-driven, on its start slot's
    // place; 2 human-driven and 0 unused, at the origin), then the AI init, the per-race
    // set-up of each computer-driven car and the second AI init.
    void start(const route_builder& b, const std::vector<uint8_t>& modes) {
        ASSERT_EQ(load_route(b.file()), 1u);
        for (uint32_t i = 0; i < 6; i++) {
            int32_t p[3] = {0, 0, 0};
            if (modes[i] == 1 && call(START_PLACE, i, WORDS) == 1)
                for (uint32_t k = 0; k < 3; k++) p[k] = rd(WORDS + 4 * k);
            plant_computer_actor(i, p[0], p[1], p[2]);
            SB(actor(i) + off::DRIVE_MODE, modes[i]);
        }
        ASSERT_EQ(call(AI_INIT, SETUP_RECORD), 1u);
        for (uint32_t i = 0; i < 6; i++)
            if (modes[i] == 1) call(CAR_SETUP, actor(i), i, SETUP_RECORD);
        call(SECOND_INIT);
    }
    static void tick(int n = 1) {
        for (int k = 0; k < n; k++) {
            SW(RACE_CLOCK, LW(RACE_CLOCK) + 25);
            call(DRIVE_BODY, 25);
        }
    }
    // A seed whose next draw below n is r.
    static uint32_t seed_for(uint32_t n, uint32_t r) {
        for (uint32_t s = 0;; s++)
            if (next_seed(s) % n == r) return s;
    }
    static void ramp_done(uint32_t i) { wr(record(i) + rec::RAMP, 4096); }
};

// A lone computer car on the square loop (the other slots unused).
const std::vector<uint8_t> ALONE = {1, 0, 0, 0, 0, 0};

TEST_F(Driving, AdvanceRampsUpFromAStandstill) {
    start(square_loop(), ALONE);
    uint32_t r = record(0);
    EXPECT_EQ(rd(r + rec::RAMP), 0);
    tick();
    EXPECT_EQ(rd(r + rec::RAMP), 204);
    EXPECT_EQ(rd(r + rec::ADVANCE), 0xD000) << "the minimum 13.0";
    tick(19);
    EXPECT_EQ(rd(r + rec::RAMP), 4080);
    EXPECT_EQ(rd(r + rec::ADVANCE), mul(25 * U, 4080)) << "still applied";
    tick();
    EXPECT_EQ(rd(r + rec::RAMP), 4284);
    EXPECT_EQ(rd(r + rec::ADVANCE), mul(25 * U, 4284)) << "raised and applied once more";
    tick();
    EXPECT_EQ(rd(r + rec::RAMP), 4284);
    EXPECT_EQ(rd(r + rec::ADVANCE), 25 * U) << "one unit a millisecond";
}

TEST_F(Driving, AdvanceFollowsPaceFactorAndKnocks) {
    start(square_loop(), ALONE);
    uint32_t r = record(0);
    ramp_done(0);
    wr(r + rec::PACE_PERCENT, 20 * U);  // +20 percent
    wr(r + rec::KNOCK_PACE, -10 * U);   // -10 percent, faded first
    wr(r + rec::KNOCK_SIDE, 3 * U);
    tick();
    int32_t knock = mul(-10 * U, 4055);
    EXPECT_EQ(rd(r + rec::KNOCK_PACE), knock);
    EXPECT_EQ(rd(r + rec::KNOCK_SIDE), mul(3 * U, 4055));
    int32_t a = mul(25 * U, fdiv(409600 + 20 * U, 409600));
    a = mul(4096, a);
    a = mul(a, fdiv(409600 + knock, 409600));
    EXPECT_EQ(rd(r + rec::ADVANCE), a);
}

// ---------------------------------------------------------------------------
// Forks

struct fork_case {
    const char* name;
    int32_t lateral;
    uint32_t mask;
    std::vector<fork_way> ways; // to "a" and "b"
    uint32_t draw;
    int taken; // 0 the first way, 1 the second
};
SK_PRINT_CASE(fork_case, name)
class ForkChoice : public Driving, public ::testing::WithParamInterface<fork_case> {};
// The car stands just before a fork to point a (100, 0, 0) or b (0, 100, 0); the first tick's
// first draw decides. Exactly one draw is made.
TEST_P(ForkChoice, TakesTheWayTheWeightsGiveTheDraw) {
    const fork_case& c = GetParam();
    route_builder b;
    b.point(0, 0, 0, 10, 8);
    b.fork(c.ways);
    b.label("a");
    b.point(100 * U, 0, 0, 10, 8);
    b.jump_to(0);
    b.label("b");
    b.point(0, 100 * U, 0, 10, 8);
    b.jump_to(0);
    start(b, ALONE);
    uint32_t r = record(0);
    wr(r + rec::LATERAL, c.lateral);
    wr(r + rec::GOAL, c.lateral + 50 * U); // far from the goal: the wander draws nothing
    SW(actor(0) + act::PERMISSIONS, 0xFFFF0000u | c.mask);
    uint32_t s = seed_for(255, c.draw);
    set_ai_seed(s);
    tick();
    EXPECT_EQ(LW(AI_SEED), next_seed(s)) << "one draw";
    EXPECT_EQ(rd(cursor_of(0) + cur::NEXT), c.taken == 0 ? 100 * U : 0);
    EXPECT_EQ(rd(cursor_of(0) + cur::NEXT + 4), c.taken == 0 ? 0 : 100 * U);
    EXPECT_EQ(rd(cursor_of(0) + cur::FORK_CHOICE), -1);
}
const std::vector<fork_way> FREE_AND_LOCKED = {{0, "a", {}}, {0x0001, "b", {200}}};
const std::vector<fork_way> SIDES = {{0x20000000u, "a", {}}, {0x40000000u, "b", {}}};
const std::vector<fork_way> PERMITTED = {{0x0003, "a", {50, 90, 10}}, {0, "b", {}}};
const std::vector<fork_way> ONE_PERMITTED_NO_WEIGHT = {{0x0002, "a", {99, 99}}, {0x0001, "b", {}}};
const std::vector<fork_way> BOTH_PERMITTED = {{0x0001, "a", {10}}, {0x0002, "b", {0, 30}}};
INSTANTIATE_TEST_SUITE_P(
    Weights, ForkChoice,
    ::testing::Values(
        // A conditional way whose tag matches no permission is barred; the free one takes 255.
        fork_case{"free_takes_all_low", 0, 0, FREE_AND_LOCKED, 0, 0},
        fork_case{"free_takes_all_high", 0, 0, FREE_AND_LOCKED, 254, 0},
        // On the positive side the first way (tagged for it) gets 20 + 117, the second 117.
        fork_case{"side_first", 5 * U, 0, SIDES, 136, 0},
        fork_case{"side_second", 5 * U, 0, SIDES, 137, 1},
        fork_case{"side_second_last", 5 * U, 0, SIDES, 253, 1},
        fork_case{"side_falls_through", 5 * U, 0, SIDES, 254, 0},
        fork_case{"negative_side_first", -5 * U, 0, SIDES, 116, 0},
        fork_case{"negative_side_second", -5 * U, 0, SIDES, 117, 1},
        // A permitted conditional way: its best permitted weight byte (bit 1: 90).
        fork_case{"permitted_weight", 0, 0x0006, PERMITTED, 89, 0},
        fork_case{"permitted_share", 0, 0x0006, PERMITTED, 90, 1},
        // Only conditional ways: no share; the draw over the ways not barred, else the first of them.
        fork_case{"only_conditional_one_barred", 0, 0x0001, ONE_PERMITTED_NO_WEIGHT, 0, 1},
        fork_case{"only_conditional_weighted_first", 0, 0x0003, BOTH_PERMITTED, 9, 0},
        fork_case{"only_conditional_weighted_second", 0, 0x0003, BOTH_PERMITTED, 39, 1},
        fork_case{"only_conditional_none_taken", 0, 0x0003, BOTH_PERMITTED, 40, 0},
        fork_case{"only_conditional_all_barred", 0, 0x0008, BOTH_PERMITTED, 100, 0}));

// Two forks within one step: each gets its own choice, and one draw each.
TEST_F(Driving, ForkAfterAForkInOneStep) {
    route_builder b;
    b.point(0, 0, 0, 10, 8);
    b.fork({{0x0001, "dead", {}}, {0, "second", {}}});
    b.label("second");
    b.fork({{0, "end", {}}});
    b.label("end");
    b.point(0, 100 * U, 0, 10, 8);
    b.jump_to(0);
    b.label("dead");
    b.point(-100 * U, 0, 0, 10, 8);
    b.jump_to(0);
    start(b, ALONE);
    wr(record(0) + rec::GOAL, 50 * U);
    set_ai_seed(99);
    tick();
    EXPECT_EQ(LW(AI_SEED), next_seed(next_seed(99)));
    EXPECT_EQ(rd(cursor_of(0) + cur::NEXT + 4), 100 * U);
}

// A fork whose way leads back to itself would have the driver choose for ever: the choices
// of one tick stop at the walk's cap of 64, and the car stays where it is.
TEST_F(Driving, ForkThatLeadsToItselfEndsTheTick) {
    route_builder b;
    b.point(0, 0, 0, 10, 8);
    b.label("fork");
    b.fork({{0, "fork", {}}});
    start(b, ALONE);
    wr(record(0) + rec::GOAL, 50 * U);
    set_ai_seed(3);
    tick();
    uint32_t s = 3;
    for (int k = 0; k < 64; k++) s = next_seed(s);
    EXPECT_EQ(LW(AI_SEED), s) << "one draw for each of the 64 choices";
    EXPECT_EQ(LHU(cursor_of(0) + cur::NODE_OFFSET), b.at("fork"));
    EXPECT_EQ(rd(cursor_of(0) + cur::POS), 0);
    EXPECT_EQ(rd(cursor_of(0) + cur::POS + 4), 0);
}

// A broken line stops the car where it is: no choice, no draw, every tick.
TEST_F(Driving, BrokenLineStopsTheCar) {
    route_builder b;
    b.point(0, 0, 0, 10, 8);
    b.label("loop");
    b.jump("loop");
    start(b, ALONE);
    wr(record(0) + rec::GOAL, 50 * U);
    set_ai_seed(5);
    ::testing::internal::CaptureStderr();
    tick(3);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(LW(AI_SEED), 5u);
    EXPECT_EQ(rd(record(0) + rec::LINE), rd(record(0) + rec::PREV_LINE));
    EXPECT_EQ(rd(actor(0) + off::SPEED), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

// ---------------------------------------------------------------------------
// Line point, offset, target and clamp

TEST_F(Driving, LinePointIsRaisedByTheRideHeight) {
    start(square_loop(), ALONE);
    uint32_t a = actor(0), r = record(0);
    wr(a + act::FRONT_RIDE, 20 * U);
    wr(a + act::REAR_RIDE, 25 * U);
    wr(a + act::CENTRE_Z, 4 * U);
    const int16_t m[9] = {4096, 0, 0, 0, 0, -4096, 0, 4096, 0}; // the up column (0, -1, 0)
    for (uint32_t e = 0; e < 9; e++) SH(r + rec::MATRIX + 2 * e, (uint16_t)m[e]);
    SW(r + rec::LINE + 12, 0xABCD);
    tick();
    int32_t h = 25 * U + 4 * U - 0x24000;
    const int32_t u[3] = {m[2], m[5], m[8]};
    for (uint32_t k = 0; k < 3; k++) EXPECT_EQ(rd(r + rec::LINE + 4 * k), rd(cursor_of(0) + 4 * k) + mul(u[k], h)) << k;
    EXPECT_EQ(LW(r + rec::LINE + 12), 0xABCDu) << "the fourth word is not written";
}

// The wander: a reached goal draws a new one and the offset jumps to the smallest wander.
struct jump_case {
    const char* name;
    int32_t lateral;
    int32_t jumped;
};
SK_PRINT_CASE(jump_case, name)
class WanderJump : public Driving, public ::testing::WithParamInterface<jump_case> {};
TEST_P(WanderJump, ReachedGoalDrawsANewOne) {
    start(square_loop(), ALONE);
    uint32_t r = record(0);
    wr(r + rec::LATERAL, GetParam().lateral);
    wr(r + rec::GOAL, 0);
    set_ai_seed(1234);
    tick();
    int32_t goal = ((int32_t)(next_seed(1234) % 201) - 100) * U;
    EXPECT_EQ(rd(r + rec::GOAL), goal);
    int32_t w = std::min(goal, 10 * U - 2 * U);
    w = std::max(w, 2 * U - 8 * U);
    int32_t accel = std::clamp(w - GetParam().jumped, -819200, 819200);
    int32_t speed = std::clamp(mul(accel, 102), -0x28000, 0x28000);
    EXPECT_EQ(rd(r + rec::OFFSET_ACCEL), accel);
    EXPECT_EQ(rd(r + rec::OFFSET_SPEED), speed);
    EXPECT_EQ(rd(r + rec::LATERAL), GetParam().jumped + mul(speed, 102));
}
INSTANTIATE_TEST_SUITE_P(Sides, WanderJump,
                         ::testing::Values(jump_case{"positive", 2048, 3 * U}, jump_case{"negative", -2048, -3 * U},
                                           jump_case{"zero_is_positive", 0, 3 * U}));

TEST_F(Driving, WanderStaysWithinTheRoadLessItsMargin) {
    start(square_loop(), ALONE);
    uint32_t r = record(0);
    wr(r + rec::GOAL, 100 * U);
    tick();
    EXPECT_EQ(rd(r + rec::OFFSET_ACCEL), 8 * U) << "the wanted offset is the width 10 less the margin 2";
    EXPECT_EQ(rd(r + rec::OFFSET_SPEED), mul(8 * U, 102));
    EXPECT_EQ(rd(r + rec::LATERAL), mul(mul(8 * U, 102), 102));
    wr(r + rec::GOAL, -100 * U);
    wr(r + rec::LATERAL, 0);
    wr(r + rec::OFFSET_SPEED, 0);
    tick();
    EXPECT_EQ(rd(r + rec::OFFSET_ACCEL), -6 * U) << "the width 8 less the margin on the negative side";
    // Large goals and speeds stay within the accelerations' and speeds' bounds.
    wr(r + rec::LATERAL, -200 * U);
    wr(r + rec::OFFSET_SPEED, -100 * U);
    tick();
    EXPECT_EQ(rd(r + rec::OFFSET_ACCEL), 819200);
    EXPECT_EQ(rd(r + rec::OFFSET_SPEED), -100 * U + mul(819200, 102) < -0x28000 ? -0x28000 : -100 * U + mul(819200, 102));
    EXPECT_EQ(rd(r + rec::LATERAL), -8 * U) << "pass 5 keeps the offset on the road";
}

// After a knock the wander follows the fading push until it is within 1.0, mirroring its
// goal once when the knock came from ahead, and wanders again afterwards.
TEST_F(Driving, KnockPushFadesThenTheWanderGoesOn) {
    start(square_loop(), ALONE);
    uint32_t r = record(0);
    wr(r + rec::KNOCK_STATE, 2);
    wr(r + rec::KNOCK_SIDE, 20 * U);
    wr(r + rec::GOAL, 7 * U);
    wr(r + rec::LATERAL, 7 * U); // at the goal: no new goal while the knock lasts
    SB(r + rec::MIRROR, 1);
    int fade_ticks = 0;
    for (int32_t x = 20 * U; x > 4095; x = mul(x, 4055)) fade_ticks++;
    EXPECT_EQ(fade_ticks, 297);
    tick();
    EXPECT_EQ(rd(r + rec::GOAL), -7 * U) << "mirrored at once";
    EXPECT_EQ(LBU(r + rec::MIRROR), 0u);
    EXPECT_EQ(rd(r + rec::KNOCK_STATE), 2);
    for (int t = 2; t < fade_ticks; t++) {
        tick();
        ASSERT_EQ(rd(r + rec::KNOCK_STATE), 2) << t;
        ASSERT_EQ(rd(r + rec::GOAL), -7 * U) << t;
    }
    tick();
    EXPECT_EQ(rd(r + rec::KNOCK_STATE), 0) << "within 1.0 at the 297th tick";
    EXPECT_EQ(rd(r + rec::KNOCK_SIDE), 0);
}

// The knock offset moves by the knock momentum over the mass, both fading, and is added to
// the target point; the ground-plane clamp then shortens the whole offset to the road width.
TEST_F(Driving, KnockOffsetAndTheRoadClamp) {
    start(square_loop(), ALONE);
    uint32_t a = actor(0), r = record(0);
    ramp_done(0);
    tick(3); // under way along +x
    wr(r + rec::KNOCK_STATE, 1); // leaves the wander alone
    wr(r + rec::GOAL, 0);
    wr(r + rec::LATERAL, 0);
    wr(r + rec::OFFSET_SPEED, 0);
    wv(r + rec::KNOCK_OFFSET, 0, 51742, 0);
    wv(r + rec::KNOCK_MOMENTUM, 2 * U, 0, 0);
    wr(a + act::MASS_PARAMETER, 3 * U);
    tick();
    int32_t k = gdiv(102, 3 * U);
    int32_t ox = mul(0 + mul(2 * U, k), 3891), oy = mul(51742, 3891);
    EXPECT_EQ(rd(r + rec::KNOCK_OFFSET), ox);
    EXPECT_EQ(rd(r + rec::KNOCK_OFFSET + 4), oy);
    EXPECT_EQ(oy, 12 * U);
    EXPECT_EQ(rd(r + rec::KNOCK_MOMENTUM), mul(2 * U, 3891));
    // The clamp: the offset (ox, 12.0, 0) in the ground plane, measured across the line's
    // motion (along +x, so across is +y), 12.0 against the width 10: shortened as a whole.
    int32_t line[3], prev[3];
    for (uint32_t i = 0; i < 3; i++) {
        line[i] = rd(r + rec::LINE + 4 * i);
        prev[i] = rd(r + rec::PREV_LINE + 4 * i);
    }
    int32_t m[3] = {prev[0] - line[0], prev[1] - line[1], prev[2] - line[2]};
    int32_t l[3] = {mul(m[1], U) - mul(m[2], 0), mul(m[2], 0) - mul(m[0], U), mul(m[0], 0) - mul(m[1], 0)};
    int32_t L = (int32_t)model_length(l[0], l[1], l[2]);
    for (int32_t& v : l) v = gdiv(v, L);
    int32_t p[3] = {ox, oy, 0};
    int32_t across = mul(l[0], p[0]) + mul(l[1], p[1]) + mul(l[2], p[2]);
    ASSERT_GT(across, 10 * U);
    int32_t f = gdiv(10 * U, across);
    for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(rd(r + rec::TARGET + 4 * i), line[i] + mul(p[i], f)) << i;
    EXPECT_EQ(rd(a + off::POSITION + 4), line[1] + mul(oy, f)) << "the actor stands there";
}

// ---------------------------------------------------------------------------
// Release, placement, speed and the actor's words

TEST_F(Driving, PlacementSpeedEngineAndThrottle) {
    start(square_loop(), {1, 1, 0, 0, 0, 0});
    wr(actor(1) + act::ENGINE_TOP, 5 * U);
    wr(actor(1) + act::ENGINE_IDLE, 2 * U);
    tick(30);
    for (uint32_t i = 0; i < 2; i++) expect_placed(i);
    EXPECT_NEAR(rd(actor(0) + off::SPEED), 25 * VELOCITY_PER_UNIT, 40 * U) << "25 units a tick";
    EXPECT_LT(rd(actor(0) + off::THROTTLE), 4096);
}

// A line point that moves 75 units a tick is faster than 2304.0: the velocity is cut to that
// length and the throttle comes out just above full.
TEST_F(Driving, SpeedIsCappedAndTheThrottleRunsOver) {
    start(square_loop(), ALONE);
    ramp_done(0);
    wr(record(0) + rec::PACE_PERCENT, 200 * U);
    tick(2);
    expect_placed(0);
    EXPECT_EQ(rd(actor(0) + off::SPEED), 0x900000);
    EXPECT_GT(rd(actor(0) + off::THROTTLE), 4096);
    EXPECT_LT(rd(actor(0) + off::THROTTLE), 4096 + 64);
}

TEST_F(Driving, EqualEngineWordsGiveTheConsolesQuotient) {
    start(square_loop(), ALONE);
    wr(actor(0) + act::ENGINE_TOP, 3 * U);
    wr(actor(0) + act::ENGINE_IDLE, 3 * U);
    tick();
    EXPECT_EQ(rd(actor(0) + off::REVS), 3 * U);
    EXPECT_EQ(rd(actor(0) + off::THROTTLE), -4097) << "0 / 0 as the console divides";
}

TEST_F(Driving, SteeringQuarterAndTheWheelSpin) {
    start(square_loop(), ALONE);
    uint32_t a = actor(0);
    tick(2);
    wr(cursor_of(0) + cur::TURN, -18000);
    wr(cursor_of(0) + cur::PROGRESS, 0); // no segment change this tick: the turn stays
    tick();
    expect_placed(0);
    EXPECT_EQ(rd(a + off::STEER), 2144) << "clamped to pi / 6";
    SB(a + act::REAR_STEER, 1);
    wr(cursor_of(0) + cur::PROGRESS, 0);
    tick();
    expect_placed(0);
    EXPECT_EQ(rd(a + off::STEER), 536);
}

// The car's data may claim more contact points than the actor holds: the wheel spin stops
// at the six records.
TEST_F(Driving, WheelSpinStopsAtSixContacts) {
    start(square_loop(), ALONE);
    uint32_t a = actor(0);
    SB(a + off::COUNT, 9);
    for (uint32_t k = 0; k < 6; k++) wr(vehicle_test::contact(a, k) + 20, 12 * U);
    const uint32_t past = a + 536 + 136 * 6 + 132; // where a seventh record's word would be
    SW(past, 0x51515151u);
    SW(past + 136, 0x52525252u);
    tick();
    EXPECT_EQ(LW(past), 0x51515151u);
    EXPECT_EQ(LW(past + 136), 0x52525252u);
    EXPECT_EQ(rd(vehicle_test::contact(a, 5) + 132), 2 * gdiv(rd(a + off::SPEED), 12 * U));
}

// A finished car is handed to the physics once: the momentum of its last move and a spin of
// -4 to 0 times its mass about the ground normal, as three signed 64-bit values.
TEST_F(Driving, FinishedCarIsReleasedOnce) {
    start(square_loop(), ALONE);
    uint32_t a = actor(0), r = record(0);
    ramp_done(0);
    tick(3);
    wv(a + act::GROUND_NORMAL, 1000, -2000, 3000);
    wr(a + off::MASS, 5 * U);
    for (uint32_t w = 0; w < 6; w++) SW(a + off::ANGULAR_MOMENTUM + 4 * w, 0xEEEEEEEEu);
    SB(a + off::FINISHED, 1);
    wr(a + off::THROTTLE, 1234);
    int32_t move[3];
    for (uint32_t k = 0; k < 3; k++) move[k] = rd(r + rec::TARGET + 4 * k) - rd(r + rec::PREV_TARGET + 4 * k);
    uint32_t s = seed_for(5, 1); // a spin of -3
    set_ai_seed(s);
    tick();
    EXPECT_EQ(LW(AI_SEED), next_seed(s));
    EXPECT_EQ(LBU(r + rec::RELEASE), 0u);
    int32_t f = gdiv(5 * U, 102);
    for (uint32_t k = 0; k < 3; k++) EXPECT_EQ(rd(a + off::MOMENTUM + 4 * k), mul(move[k], f)) << k;
    int32_t g = mul(5 * U, -3 * U);
    const int32_t n[3] = {1000, -2000, 3000};
    for (uint32_t k = 0; k < 3; k++) EXPECT_EQ(rd64(a + off::ANGULAR_MOMENTUM + 8 * k), (int64_t)mul(n[k], g)) << k;
    EXPECT_EQ(rd(a + off::THROTTLE), 0);
    EXPECT_EQ(rd(a + off::REVS), rd(a + act::ENGINE_IDLE));
    // Later ticks only keep it idle; no second release.
    wr(a + off::THROTTLE, 99);
    std::vector<uint8_t> momentum = guest_read(a + off::MOMENTUM, 12), spin = guest_read(a + off::ANGULAR_MOMENTUM, 24);
    std::vector<uint8_t> position = guest_read(a + off::POSITION, 16);
    tick(2);
    EXPECT_EQ(LW(AI_SEED), next_seed(s));
    EXPECT_EQ(guest_read(a + off::MOMENTUM, 12), momentum);
    EXPECT_EQ(guest_read(a + off::ANGULAR_MOMENTUM, 24), spin);
    EXPECT_EQ(guest_read(a + off::POSITION, 16), position) << "no longer placed";
    EXPECT_EQ(rd(a + off::THROTTLE), 0);
}

// ---------------------------------------------------------------------------
// Drift, heading, attitude and spin

TEST_F(Driving, DriftGoalAndItsSteps) {
    start(square_loop(), ALONE);
    uint32_t r = record(0);
    ramp_done(0);
    tick(2);
    struct drift_case {
        const char* name;
        int32_t turn, angle, direction;
        int32_t want_angle, want_direction;
    } cases[] = {{"back_to_straight", 0, 1000, -1, 1000 - mul(102, 2662), -1},
                 {"turning_round_waits", 0, 1000, 1, 1000, -1},
                 {"rising_waits_a_tick", 0, -10, -1, -10, 1},
                 {"rising_back", 0, -1000, 1, -1000 + mul(102, 2662), 1},
                 {"stops_at_the_goal", 0, -30, 1, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wr(cursor_of(0) + cur::TURN, c.turn);
        wr(r + rec::DRIFT_ANGLE, c.angle);
        wr(r + rec::DRIFT_DIRECTION, c.direction);
        tick();
        EXPECT_EQ(rd(r + rec::DRIFT_GOAL), 0);
        EXPECT_EQ(rd(r + rec::DRIFT_ANGLE), c.want_angle);
        EXPECT_EQ(rd(r + rec::DRIFT_DIRECTION), c.want_direction);
    }
    SCOPED_TRACE("a turn gives a goal, cut to 1429");
    for (int32_t turn : {3000, 600000, -600000}) {
        wr(cursor_of(0) + cur::TURN, turn);
        wr(cursor_of(0) + cur::PROGRESS, 0); // no segment change this tick: the turn stays
        wr(r + rec::DRIFT_ANGLE, 0);
        wr(r + rec::DRIFT_DIRECTION, 1);
        tick();
        int32_t q = rd(actor(0) + off::SPEED) / 2304;
        int32_t g = mul(mul(mul(q, fdiv(rd(actor(0) + off::MASS), 40960)), mul(102, turn)), 204800);
        g = std::clamp(g, -1429, 1429);
        EXPECT_EQ(rd(r + rec::DRIFT_GOAL), g) << turn;
        int32_t step = g > 0 ? std::min(mul(102, 614), g) : std::max(-mul(102, 2662), g);
        if (g < 0) step = 0; // a fall after a rise waits a tick
        EXPECT_EQ(rd(r + rec::DRIFT_ANGLE), step) << turn;
    }
}

// The heading: the velocity once it gives one, the matrix's forward column at rest, the up
// vector from the ground normal or straight up without one; both smoothed over three ticks.
TEST_F(Driving, HeadingAndUpVectors) {
    start(square_loop(), ALONE);
    uint32_t a = actor(0), r = record(0);
    ramp_done(0);
    tick(4);
    uint32_t fi = LW(r + rec::FORWARD_INDEX), ui = LW(r + rec::UP_INDEX);
    wv(a + act::GROUND_NORMAL, 100, 200, 4090);
    tick();
    for (uint32_t k = 0; k < 3; k++) {
        EXPECT_EQ(rd(r + rec::FORWARD_RING + 16 * fi + 4 * k), rd(a + off::VELOCITY + 4 * k)) << "the velocity";
        EXPECT_EQ(rd(r + rec::UP_RING + 16 * ui + 4 * k), rd(a + act::GROUND_NORMAL + 4 * k)) << "the ground normal";
    }
    EXPECT_EQ(LW(r + rec::FORWARD_INDEX), (fi + 1) % 3);
    for (uint32_t k = 0; k < 3; k++) {
        int32_t sf = 0, su = 0;
        for (uint32_t j = 0; j < 3; j++) {
            sf += mul(rd(r + rec::FORWARD_RING + 16 * j + 4 * k), 1365);
            su += mul(rd(r + rec::UP_RING + 16 * j + 4 * k), 1365);
        }
        EXPECT_EQ(rd(r + rec::FORWARD + 4 * k), sf) << k;
        EXPECT_EQ(rd(r + rec::UP + 4 * k), su) << k;
    }
    SB(a + act::GROUND_CONTACT, 0);
    ui = LW(r + rec::UP_INDEX);
    tick();
    EXPECT_EQ(rd(r + rec::UP_RING + 16 * ui), 0);
    EXPECT_EQ(rd(r + rec::UP_RING + 16 * ui + 4), 0);
    EXPECT_EQ(rd(r + rec::UP_RING + 16 * ui + 8), 4096) << "straight up without a ground normal";
}

// The rings' indexes are plain record words: one past the three slots starts again at the
// first instead of writing over the words after the ring.
TEST_F(Driving, RingIndexPastItsSlotsStartsAgain) {
    start(square_loop(), ALONE);
    uint32_t r = record(0);
    ramp_done(0);
    SW(r + rec::FORWARD_INDEX, 7);
    SW(r + rec::UP_INDEX, 0xFFFFFFFFu);
    wr(r + rec::DISTANCE, 123456);
    std::vector<uint8_t> translation = guest_read(r + rec::MATRIX + 18, 14);
    tick();
    EXPECT_EQ(LW(r + rec::FORWARD_INDEX), 1u);
    EXPECT_EQ(LW(r + rec::UP_INDEX), 1u);
    EXPECT_EQ(rd(r + rec::RAMP), 4096);
    EXPECT_EQ(rd(r + rec::DISTANCE), 123456);
    EXPECT_EQ(guest_read(r + rec::MATRIX + 18, 14), translation);
    EXPECT_EQ(rd(r + rec::FORWARD_RING), rd(actor(0) + off::VELOCITY)) << "slot 0 written";
}

TEST_F(Driving, CarThatCannotMoveKeepsFacingItsWay) {
    route_builder b;
    b.point(0, 0, 0, 10, 8);
    b.label("loop");
    b.jump("loop");
    start(b, ALONE);
    uint32_t r = record(0);
    wr(actor(0) + act::FRONT_RIDE, 0x24000); // the line point on the cursor's point
    const int16_t m[9] = {0, -4096, 0, 4096, 0, 0, 0, 0, 4096};
    for (uint32_t e = 0; e < 9; e++) SH(r + rec::MATRIX + 2 * e, (uint16_t)m[e]);
    for (uint32_t j = 0; j < 3; j++) wv(r + rec::FORWARD_RING + 16 * j, -4096, 0, 0); // facing -x for a while
    ::testing::internal::CaptureStderr();
    tick(4);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rd(actor(0) + off::SPEED), 0);
    for (uint32_t j = 0; j < 3; j++) EXPECT_EQ(rd(r + rec::FORWARD_RING + 16 * j), -4096) << "the matrix's forward column";
    for (uint32_t e = 0; e < 9; e++) EXPECT_NEAR(rh(actor(0) + off::ORIENTATION + 2 * e), m[e], 2) << e;
}

// Under way along a straight the car faces its travel and stands on the ground normal; its
// attitude stays orthonormal and the drift yaws it about its up axis.
TEST_F(Driving, AttitudeFollowsTheTravelAndTheDrift) {
    start(square_loop(), ALONE);
    uint32_t a = actor(0), r = record(0);
    ramp_done(0);
    tick(6);
    auto col = [a](uint32_t c, uint32_t k) { return (int32_t)rh(a + off::ORIENTATION + 2 * (3 * k + c)); };
    EXPECT_NEAR(col(1, 0), 4096, 3) << "forward along +x";
    EXPECT_NEAR(col(2, 2), 4096, 3) << "up along +z";
    EXPECT_NEAR(col(0, 1), -4096, 3) << "side along -y";
    for (uint32_t e = 0; e < 9; e++) EXPECT_EQ(rh(a + off::ORIENTATION + 2 * e), rh(r + rec::MATRIX + 2 * e)) << e;
    // A drift angle yaws the side and forward columns about the up column.
    wr(r + rec::DRIFT_ANGLE, 1000);
    wr(r + rec::DRIFT_DIRECTION, 0);
    wr(cursor_of(0) + cur::TURN, 0);
    tick();
    int32_t drift = rd(r + rec::DRIFT_ANGLE);
    double yaw = std::atan2((double)col(1, 1), (double)col(1, 0));
    EXPECT_NEAR(yaw, (double)((drift * 4096 / 25736) & 0xFFF) * 2 * M_PI / 4096, 0.01);
    for (uint32_t c = 0; c < 3; c++) {
        double len = std::sqrt((double)col(c, 0) * col(c, 0) + (double)col(c, 1) * col(c, 1) + (double)col(c, 2) * col(c, 2));
        EXPECT_NEAR(len, 4096, 6) << c;
    }
}

// The spin path: the world inverse inertia R B Rt, the acceleration from the torque, the
// rate integrated and faded.
TEST_F(Driving, KnockSpinThroughTheInertia) {
    start(square_loop(), ALONE);
    uint32_t a = actor(0), r = record(0);
    ramp_done(0);
    tick(2);
    const int16_t quarter[9] = {0, -4096, 0, 4096, 0, 0, 0, 0, 4096};
    vehicle_test::set_orientation(a, quarter);
    const int64_t diag[3] = {3 << 20, 5 << 20, 7 << 20};
    for (uint32_t e = 0; e < 9; e++) wr64(a + act::INVERSE_INERTIA + 8 * e, e % 4 == 0 ? diag[e / 4] : 0);
    const int32_t torque[3] = {8 * U, -4 * U, 2 * U};
    wv(r + rec::SPIN_TORQUE, torque[0], torque[1], torque[2]);
    tick();
    // A quarter turn about z swaps the first two axes.
    const int64_t world[3] = {diag[1], diag[0], diag[2]};
    for (uint32_t e = 0; e < 9; e++) EXPECT_EQ(rd64(a + act::WORLD_INERTIA + 8 * e), e % 4 == 0 ? world[e / 4] : 0) << e;
    for (uint32_t k = 0; k < 3; k++) {
        int64_t acc = (int64_t)(int32_t)(((int64_t)torque[k] * world[k]) >> 20 >> 8);
        int64_t rate = ((acc << 8) * 102) >> 12;
        rate = (rate * 3891) >> 12;
        EXPECT_EQ(rd64(r + rec::SPIN_RATE + 8 * k), rate) << k;
        EXPECT_EQ(rd(r + rec::SPIN_TORQUE + 4 * k), mul(torque[k], 3891)) << k;
    }
    SCOPED_TRACE("no torque and no rate change nothing");
    wv(r + rec::SPIN_TORQUE, 0, 0, 0);
    for (uint32_t w = 0; w < 6; w++) SW(r + rec::SPIN_RATE + 4 * w, 0);
    tick();
    for (uint32_t w = 0; w < 6; w++) EXPECT_EQ(LW(r + rec::SPIN_RATE + 4 * w), 0u);
}

// ---------------------------------------------------------------------------
// The rubber band

struct pace_case {
    const char* name;
    uint32_t humans;
    int32_t human_distance, own_distance;
    uint8_t laps_done;
    int32_t factor_before, factor_after;
};
SK_PRINT_CASE(pace_case, name)
class PaceFactor : public Driving, public ::testing::WithParamInterface<pace_case> {};
// Goal 0.4, band 1.0, steps 2, 1, 1 and 3 hundredths, bounds 0.9 and 1.1, interval 100 ms.
TEST_P(PaceFactor, StepsAtTheInterval) {
    const pace_case& c = GetParam();
    start(square_loop(), {1, 2, 1, 1, 1, 1});
    uint32_t r = record(0);
    SB(HUMAN_COUNT, c.humans);
    SW(FIRST_HUMAN, actor(1));
    wr(record(1) + rec::DISTANCE, c.human_distance);
    wr(r + rec::DISTANCE, c.own_distance);
    SB(actor(0) + off::LAPS, c.laps_done);
    SW(LAST_LAP_LEAD, 3 * U);
    wr(r + rec::PACE_FACTOR, c.factor_before);
    SW(r + rec::PACE_TIME, LW(RACE_CLOCK) - 80); // the interval passes with this tick's 25 ms
    tick();
    EXPECT_EQ(rd(r + rec::PACE_FACTOR), c.factor_after);
    EXPECT_EQ(LW(r + rec::PACE_TIME), LW(RACE_CLOCK));
}
constexpr int32_t H = 40; // a hundredth of 1.0, as div(b x 4096, 100.0) gives it (40.96)
INSTANTIATE_TEST_SUITE_P(
    Cases, PaceFactor,
    ::testing::Values(pace_case{"leads_too_much", 1, 10 * U, 8 * U, 0, 4096, 4096 - 2 * 40 - 1},
                      pace_case{"lags", 1, 8 * U, 10 * U, 0, 4096, 4096 + 3 * 40 + 2},
                      pace_case{"in_the_band_falls", 1, 8 * U, 8 * U - U, 0, 4096, 4096 - 40},
                      pace_case{"in_the_band_not_positive_rises", 1, 8 * U, 8 * U, 0, 0, 3686},
                      pace_case{"held_at_the_floor", 1, 10 * U, 8 * U, 0, 3690, 3686},
                      pace_case{"held_at_the_ceiling", 1, 8 * U, 10 * U, 0, 4500, 4505},
                      pace_case{"last_lap_lead", 1, 8 * U, 8 * U, 2, 4096, 4096 - 2 * 40 - 1},
                      pace_case{"two_humans", 2, 10 * U, 8 * U, 0, 3900, 4096},
                      pace_case{"no_human", 0, 10 * U, 8 * U, 0, 3900, 4096}));

TEST_F(Driving, PaceFactorWaitsForItsInterval) {
    start(square_loop(), {1, 2, 1, 1, 1, 1});
    uint32_t r = record(0);
    SB(HUMAN_COUNT, 2);
    wr(r + rec::PACE_FACTOR, 3000);
    SW(r + rec::PACE_TIME, LW(RACE_CLOCK) - 75); // exactly 100 ms after this tick: not more
    tick();
    EXPECT_EQ(rd(r + rec::PACE_FACTOR), 3000);
    tick();
    EXPECT_EQ(rd(r + rec::PACE_FACTOR), 4096);
}

// ---------------------------------------------------------------------------
// Jumps and stunts

// A straight along +x, points every 100 units, with a marker of `value` after the second
// point and the next `value` segments marked: a jump stretch whose countdown runs out as the
// car reaches its end.
route_builder jump_route(uint8_t value) {
    route_builder b;
    b.point(0, 0, 0, 10, 10);
    b.point(100 * U, 0, 0, 10, 10);
    b.marker(value);
    for (int k = 2; k < 60; k++) b.point(k * 100 * U, 0, 0, 10, 10, k < 2 + value ? 2 : 0);
    b.jump_to(0);
    return b;
}

// The stunt's decision draws, as the decision takes them, from seed s: a stunt that starts
// and its flags, or none.
struct decision {
    bool starts;
    uint32_t flags;
    uint32_t seed_after;
};
decision decide(uint32_t s, uint32_t botch_percent, int32_t total, int32_t rate) {
    auto draw = [&s](uint32_t n) {
        s = s * 1664525u + 1013904223u;
        return s % n;
    };
    uint32_t p = draw(100);
    uint32_t k = draw(3);
    bool botch = p < botch_percent;
    if (botch && k == 1) {
        s = s * 1664525u + 1013904223u;
        k = (s & 1) * 2;
    }
    uint32_t axis = k == 2 ? 0x10 : k == 1 ? 8 : 4;
    int32_t t1 = rate ? gdiv(6144, rate) : 0, t2 = rate ? gdiv(10240, rate) : 0, t3 = rate ? gdiv(14336, rate) : 0;
    if (t1 >= total) return {false, 1, s};
    if (draw(2) != 0 && !botch) return {false, 1, s};
    uint32_t flags = axis | 2 | (botch ? 0x100 : 0);
    if (draw(2) == 0) flags |= 0x20;
    if (t2 < total) {
        if (draw(2) == 0) flags |= 0x40;
        else if (t3 < total && draw(2) == 0) flags |= 0x80;
    }
    return {true, flags, s};
}

class Stunts : public Driving {
protected:
    // Drives the lone car until its cursor is on the stretch, the tick before the decision.
    void to_the_stretch(uint8_t value, int32_t rate) {
        start(jump_route(value), ALONE);
        uint32_t a = actor(0);
        wr(a + act::FLIP_RATE, rate);
        wr(a + act::ROLL_RATE, rate);
        wr(a + act::SPIN_RATE, rate);
        ramp_done(0);
        wr(record(0) + rec::GOAL, 5000 * U); // the wander draws nothing
        for (int t = 0; t < 10 && (LW(cursor_of(0) + cur::FLAGS) & 2) == 0; t++) {
            // Stop one tick short: look ahead with the cursor's progress.
            if (rd(cursor_of(0) + cur::PROGRESS) + rd(record(0) + rec::ADVANCE) > rd(cursor_of(0) + cur::LENGTH) &&
                rd(cursor_of(0) + cur::LENGTH) != 0)
                break;
            tick();
        }
        ASSERT_EQ(LW(cursor_of(0) + cur::FLAGS) & 2, 0u);
    }
    // The stunt's orientation from the take-off attitude for this countdown (pass 18).
    std::vector<int32_t> turned(uint32_t flags, int32_t countdown, int32_t total) {
        uint32_t r = record(0);
        auto cosine = [](int32_t x) { return (int32_t)call(0x80010AFCu, (uint32_t)x); };
        auto sine = [](int32_t x) { return (int32_t)call(0x80010ADCu, (uint32_t)x); };
        int32_t p = 4096 - gdiv(countdown, total);
        int32_t e = mul(((4096 - cosine(mul(p, 12868))) * 2048) >> 12, 25736);
        if (flags & 0x20) e = -e;
        int32_t turns = (flags & 0x80) ? 0x3000 : (flags & 0x40) ? 8192 : 4096;
        if (flags & 0x100) turns += 2048;
        int32_t ang = mul(turns, e), c = cosine(ang), s = sine(ang);
        int32_t q[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
        if (flags & 4) {
            q[4] = c, q[5] = -s, q[7] = s, q[8] = c;
        } else if (flags & 8) {
            q[0] = c, q[1] = -s, q[3] = s, q[4] = c;
        } else if (flags & 0x10) {
            q[0] = c, q[2] = s, q[6] = -s, q[8] = c;
        }
        std::vector<int32_t> out(9);
        for (uint32_t i = 0; i < 3; i++)
            for (uint32_t j = 0; j < 3; j++) {
                int32_t sum = 0;
                for (uint32_t k = 0; k < 3; k++) sum += (rh(r + rec::TAKEOFF + 2 * (3 * i + k)) * q[3 * k + j]) >> 12;
                out[3 * i + j] = (int16_t)sum;
            }
        return out;
    }
    void expect_turned(uint32_t flags) {
        uint32_t r = record(0);
        std::vector<int32_t> want = turned(flags, rd(cursor_of(0) + cur::MARKER), rd(r + rec::JUMP_TOTAL));
        for (uint32_t e = 0; e < 9; e++) EXPECT_EQ(rh(actor(0) + off::ORIENTATION + 2 * e), want[e]) << e;
    }
};

// With a fixed seed a stunt is decided on entering the stretch; its angles at the start, in
// the middle (half the turns exactly) and near the end; the car lands unhurt.
TEST_F(Stunts, DecidedStuntTurnsOverTheStretch) {
    to_the_stretch(20, 4096);
    uint32_t r = record(0);
    uint32_t s = 0;
    decision d;
    // A seed that starts a one-turn flip the right way.
    for (;; s++) {
        d = decide(s, 0, 20 * 409, 4096);
        if (d.starts && (d.flags & ~0x20u) == (4 | 2) && (d.flags & 0x20) == 0) break;
    }
    set_ai_seed(s);
    std::vector<uint8_t> before = guest_read(actor(0) + off::ORIENTATION, 18);
    tick();
    ASSERT_NE(LW(cursor_of(0) + cur::FLAGS) & 2, 0u) << "on the stretch";
    EXPECT_EQ(LW(AI_SEED), d.seed_after);
    EXPECT_EQ(LHU(r + rec::STUNT), d.flags);
    int32_t total = rd(r + rec::JUMP_TOTAL);
    EXPECT_EQ(total, rd(cursor_of(0) + cur::MARKER)) << "the countdown when decided";
    EXPECT_EQ(guest_read(r + rec::TAKEOFF, 18), before) << "the take-off attitude";
    EXPECT_EQ(LBU(r + rec::MODE_COPY), 1u);
    expect_turned(d.flags);
    EXPECT_EQ(guest_read(actor(0) + off::ORIENTATION, 18), before) << "no turn yet at the start";

    SCOPED_TRACE("halfway: half a turn, upside down");
    int32_t step = rd(r + rec::ADVANCE) / 1000;
    wr(cursor_of(0) + cur::MARKER, total / 2 + step);
    tick();
    ASSERT_EQ(rd(cursor_of(0) + cur::MARKER), total / 2);
    ASSERT_EQ(4096 - gdiv(total / 2, total), 2048);
    expect_turned(d.flags);
    // Half a flip about the side axis: the side column stays, forward and up turn over.
    for (uint32_t e = 0; e < 9; e++) {
        int32_t take = rh(r + rec::TAKEOFF + 2 * e);
        EXPECT_NEAR(rh(actor(0) + off::ORIENTATION + 2 * e), e % 3 == 0 ? take : -take, 2) << e;
    }

    SCOPED_TRACE("near the end: almost the whole turn");
    wr(cursor_of(0) + cur::MARKER, step + 10);
    tick();
    expect_turned(d.flags);
    for (uint32_t e = 0; e < 9; e++)
        EXPECT_NEAR(rh(actor(0) + off::ORIENTATION + 2 * e), rh(r + rec::TAKEOFF + 2 * e), 40) << e;
    int guard = 0;
    while ((LW(cursor_of(0) + cur::FLAGS) & 2) != 0 && guard++ < 200) tick();
    EXPECT_EQ(LHU(r + rec::STUNT), 0u) << "off the stretch";
    EXPECT_EQ(LBU(actor(0) + off::WRECKED), 0u);
}

// A botched stunt turns half a turn more and crashes the car when it leaves the stretch.
TEST_F(Stunts, BotchedStuntCrashesTheCarOnLanding) {
    to_the_stretch(20, 4096);
    wr(record(0) + rec::BOTCH, 100);
    uint32_t s = 0;
    decision d;
    for (;; s++) {
        d = decide(s, 100, 20 * 409, 4096);
        if (d.starts && (d.flags & 0xC0) == 0) break;
    }
    set_ai_seed(s);
    tick();
    uint32_t r = record(0);
    EXPECT_EQ(LHU(r + rec::STUNT), d.flags);
    EXPECT_NE(d.flags & 0x100, 0u);
    EXPECT_EQ(d.flags & 8, 0u) << "a botched stunt is never a flat spin";
    int guard = 0;
    while ((LW(cursor_of(0) + cur::FLAGS) & 2) != 0 && guard++ < 200) {
        tick();
        if ((LW(cursor_of(0) + cur::FLAGS) & 2) != 0) expect_turned(d.flags);
    }
    ASSERT_LT(guard, 200);
    EXPECT_EQ(LBU(actor(0) + off::WRECKED), 1u) << "crashed by the vehicle's crash routine";
    EXPECT_EQ(LHU(r + rec::STUNT), 0u);
    std::vector<uint8_t> position = guest_read(actor(0) + off::POSITION, 16);
    tick();
    EXPECT_EQ(guest_read(actor(0) + off::POSITION, 16), position) << "a crashed car is not driven";
}

TEST_F(Stunts, StretchTooShortOrCoinAgainst) {
    to_the_stretch(3, 4096); // 3 x 409 = 1227 < 1.5 / 1.0
    set_ai_seed(42);
    tick();
    EXPECT_EQ(LHU(record(0) + rec::STUNT), 1u);
    EXPECT_EQ(LW(AI_SEED), next_seed(next_seed(42))) << "the chance and the axis are drawn all the same";
    tick();
    EXPECT_EQ(LHU(record(0) + rec::STUNT), 1u) << "decided once";
    EXPECT_EQ(LW(AI_SEED), next_seed(next_seed(42)));
}

TEST_F(Driving, CustomTrackMovesNothing) {
    start(square_loop(), {1, 1, 0, 0, 0, 0});
    ramp_done(0);
    tick(3);
    SB(actor(1) + off::FINISHED, 1);
    custom_track(true);
    std::vector<uint8_t> records = guest_read(RECORDS, 6 * RECORD_SIZE), actors = guest_read(actor(0), 6 * 2352);
    uint32_t seed = LW(AI_SEED);
    SW(RACE_CLOCK, LW(RACE_CLOCK) + 25);
    call(DRIVE_PASS, 25);
    call(DRIVE_BODY, 25);
    EXPECT_EQ(guest_read(RECORDS, 6 * RECORD_SIZE), records);
    EXPECT_EQ(guest_read(actor(0), 6 * 2352), actors);
    EXPECT_EQ(LW(AI_SEED), seed);
    custom_track(false);
    call(DRIVE_PASS, 25);
    EXPECT_NE(guest_read(actor(0), 6 * 2352), actors) << "the pass drives once the track is the game's";
}

} // namespace

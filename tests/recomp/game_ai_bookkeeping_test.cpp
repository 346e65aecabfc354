// The computer drivers' bookkeeping of every tick and the hand-over of a cursor between a
// record and its actor: the race distance of every car, the knock velocity and spin handed
// from a computer-driven actor to its record with the knock response, and the live cursor
// copied into the actor's safe pose and back after a reset, through the vehicle simulation's
// real control step and reset.
#include <gtest/gtest.h>

#include "tests/recomp/game_ai_support.h"
#include "tests/support/param_print.h"

using namespace ai_test;

namespace {

class Bookkeeping : public AiTest {
protected:
    void SetUp() override {
        AiTest::SetUp();
        for (uint32_t i = 0; i < 6; i++) plant_computer_actor(i, 0, 0, 0);
        SW(LAP_COUNT, 3);
        SW(LAP_LENGTH, 13107);
        // Tuning: side step 5, pace ceiling 30, floor 80 (-20 percent), steps 4, 6, 3, 2.
        const uint8_t t[][2] = {{18, 5}, {19, 30}, {20, 80}, {21, 4}, {22, 6}, {23, 3}, {24, 2}};
        for (auto& b : t) vehicle_test::set_tuning(b[0], b[1]);
    }
};

struct distance_case {
    const char* name;
    uint8_t mode, laps_done;
    int32_t lap_left_or_road; // the cursor's lap distance (computer) or the road distance (other)
    int32_t want;
};
SK_PRINT_CASE(distance_case, name)
class RaceDistance : public Bookkeeping, public ::testing::WithParamInterface<distance_case> {};
TEST_P(RaceDistance, IsTheLapsToRunAndTheLapLeft) {
    const distance_case& c = GetParam();
    uint32_t a = actor(4), r = record(4);
    SB(a + off::DRIVE_MODE, c.mode);
    SB(a + off::LAPS, c.laps_done);
    if (c.mode == 1) wr(r + rec::LAP_LEFT, c.lap_left_or_road);
    else wr(a + off::LAP_DISTANCE, c.lap_left_or_road);
    call(BOOKKEEPING);
    EXPECT_EQ(rd(r + rec::DISTANCE), c.want);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, RaceDistance,
    ::testing::Values(distance_case{"human_last_lap", 2, 2, 1500, 1500 * 4096 / 1000},
                      distance_case{"human_a_lap_earlier", 2, 1, 1500, 1500 * 4096 / 1000 + mul(4096, 13107)},
                      distance_case{"human_first_lap", 2, 0, 2999, 2999 * 4096 / 1000 + mul(2 * 4096, 13107)},
                      distance_case{"human_finished", 2, 3, 1500, 1500 * 4096 / 1000 - 13107},
                      distance_case{"unused_slot", 0, 0, 10, 10 * 4096 / 1000 + mul(2 * 4096, 13107)},
                      distance_case{"computer_from_its_cursor", 1, 1, 7000, 7000 + 13107},
                      distance_case{"negative_road_distance", 2, 2, -1500, -1500 * 4096 / 1000}));

// The knock response by the knock's direction in the car's frame (the car turned a quarter
// about z, so world x is its forward axis): the push away from the side hit, the pace by the
// forward and the up part, the wander mirrored after a knock from ahead.
struct knock_case {
    const char* name;
    int32_t v[3];           // knock velocity, world
    int32_t side, pace;     // knock_side and knock_pace_percent after, from 0
    bool mirror;
};
SK_PRINT_CASE(knock_case, name)
class KnockResponse : public Bookkeeping, public ::testing::WithParamInterface<knock_case> {};
TEST_P(KnockResponse, PushesAndChangesThePace) {
    const knock_case& c = GetParam();
    uint32_t a = actor(2), r = record(2);
    const int16_t quarter[9] = {0, 4096, 0, -4096, 0, 0, 0, 0, 4096}; // side -y, forward +x, up +z
    vehicle_test::set_orientation(a, quarter);
    wv(a + act::GROUND_NORMAL, 0, 0, 4096);
    wv(a + off::MOMENTUM, c.v[0], c.v[1], c.v[2]);
    wv(r + rec::KNOCK_MOMENTUM, 1, 2, 3);
    call(BOOKKEEPING);
    EXPECT_EQ(rd(r + rec::KNOCK_SIDE), c.side);
    EXPECT_EQ(rd(r + rec::KNOCK_PACE), c.pace);
    EXPECT_EQ(LBU(r + rec::MIRROR), c.mirror ? 1u : 0u);
    EXPECT_EQ(rd(r + rec::KNOCK_STATE), 2);
    // The in-plane part is added to the record's momentum, and the actor's words are consumed.
    EXPECT_EQ(rd(r + rec::KNOCK_MOMENTUM), 1 + c.v[0]);
    EXPECT_EQ(rd(r + rec::KNOCK_MOMENTUM + 4), 2 + c.v[1]);
    EXPECT_EQ(rd(r + rec::KNOCK_MOMENTUM + 8), 3) << "the part along the normal is dropped";
    for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(LW(a + off::MOMENTUM + 4 * i), 0u);
}
constexpr int32_t P = 4096; // one percent
INSTANTIATE_TEST_SUITE_P(
    Directions, KnockResponse,
    ::testing::Values(
        // Forward +x: from behind, pace +4; no up part: pace +3; side part 0: push -5.
        knock_case{"from_behind", {10 * U, 0, 0}, -5 * P, 7 * P, false},
        knock_case{"from_ahead", {-10 * U, 0, 0}, -5 * P, -6 * P + 3 * P, true},
        // Side axis is -y: a velocity along -y is a push to the positive side.
        knock_case{"from_the_negative_side", {0, -10 * U, 0}, 5 * P, -6 * P + 3 * P, true},
        knock_case{"from_the_positive_side", {0, 10 * U, 0}, -5 * P, -6 * P + 3 * P, true},
        knock_case{"behind_and_side", {10 * U, -10 * U, 0}, 5 * P, 7 * P, false}));

// A knock straight along the ground normal is laid flat to nothing but still answered: every
// part takes the second branch.
TEST_F(Bookkeeping, KnockAlongTheNormalStillAnswers) {
    uint32_t a = actor(1), r = record(1);
    wv(a + off::MOMENTUM, 0, 0, 50 * U);
    call(BOOKKEEPING);
    EXPECT_EQ(rd(r + rec::KNOCK_SIDE), -5 * P);
    EXPECT_EQ(rd(r + rec::KNOCK_PACE), -6 * P + 3 * P);
    EXPECT_EQ(LBU(r + rec::MIRROR), 1u);
    EXPECT_EQ(rd(r + rec::KNOCK_MOMENTUM + 8), 0);
}

TEST_F(Bookkeeping, KnockResponseKeepsItsBounds) {
    uint32_t a = actor(3), r = record(3);
    for (int n = 0; n < 40; n++) {
        wv(a + off::MOMENTUM, 0, 10 * U, 0); // forward +y with the identity: from behind; side 0
        call(BOOKKEEPING);
    }
    EXPECT_EQ(rd(r + rec::KNOCK_PACE), 30 * P) << "rests at the ceiling";
    EXPECT_EQ(rd(r + rec::KNOCK_SIDE), -0x50000) << "the push stops at 80.0";
    wv(a + act::GROUND_NORMAL, 0, 0, 0); // no ground plane: the up part stays
    for (int n = 0; n < 40; n++) {
        wv(a + off::MOMENTUM, 10 * U, -10 * U, 10 * U); // side +, from ahead, from below
        call(BOOKKEEPING);
    }
    EXPECT_EQ(rd(r + rec::KNOCK_PACE), -20 * P) << "rests at the floor";
    EXPECT_EQ(rd(r + rec::KNOCK_SIDE), 0x50000);
    // From above (up part negative) the pace rises again by s+23.
    wv(a + off::MOMENTUM, 0, -10 * U, -1);
    call(BOOKKEEPING);
    EXPECT_EQ(rd(r + rec::KNOCK_PACE), -20 * P + 3 * P);
}

TEST_F(Bookkeeping, SpinIsHandedToTheTorque) {
    uint32_t a = actor(0), r = record(0);
    wr64(a + off::ANGULAR_MOMENTUM, 7);
    wr64(a + off::ANGULAR_MOMENTUM + 8, -9);
    wr64(a + off::ANGULAR_MOMENTUM + 16, (int64_t)1 << 33); // only the low words count
    wv(r + rec::SPIN_TORQUE, 100, 200, 300);
    call(BOOKKEEPING);
    EXPECT_EQ(rd(r + rec::SPIN_TORQUE), 107);
    EXPECT_EQ(rd(r + rec::SPIN_TORQUE + 4), 191);
    EXPECT_EQ(rd(r + rec::SPIN_TORQUE + 8), 300);
    for (uint32_t w = 0; w < 6; w++) EXPECT_EQ(LW(a + off::ANGULAR_MOMENTUM + 4 * w), 0u);
    EXPECT_EQ(rd(r + rec::KNOCK_STATE), 0) << "no knock velocity, no response";
}

TEST_F(Bookkeeping, OnlyDrivableComputerCarsHandTheirKnocksOver) {
    struct keep_case {
        const char* name;
        uint8_t mode, wrecked, finished;
    } cases[] = {{"crashed", 1, 1, 0}, {"finished", 1, 0, 1}, {"human", 2, 0, 0}, {"unused", 0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t a = actor(5), r = record(5);
        SB(a + off::DRIVE_MODE, c.mode);
        SB(a + off::WRECKED, c.wrecked);
        SB(a + off::FINISHED, c.finished);
        wv(a + off::MOMENTUM, 10 * U, 0, 0);
        wr64(a + off::ANGULAR_MOMENTUM, 5);
        wv(r + rec::KNOCK_MOMENTUM, 0, 0, 0);
        call(BOOKKEEPING);
        EXPECT_EQ(rd(a + off::MOMENTUM), 10 * U);
        EXPECT_EQ(rd64(a + off::ANGULAR_MOMENTUM), 5);
        EXPECT_EQ(rd(r + rec::KNOCK_MOMENTUM), 0);
        EXPECT_EQ(rd(r + rec::KNOCK_STATE), 0);
    }
}

TEST_F(Bookkeeping, CustomTrackUpdatesNothing) {
    SB(actor(1) + off::DRIVE_MODE, 2);
    wr(actor(1) + off::LAP_DISTANCE, 500);
    wr(record(1) + rec::DISTANCE, 1234);
    wv(actor(2) + off::MOMENTUM, 10 * U, 0, 0);
    custom_track(true);
    call(BOOKKEEPING);
    EXPECT_EQ(rd(record(1) + rec::DISTANCE), 1234);
    EXPECT_EQ(rd(actor(2) + off::MOMENTUM), 10 * U);
}

// ---------------------------------------------------------------------------
// The cursor between record and actor

TEST_F(AiTest, LiveCursorOfAnActor) {
    SB(actor(0), 0);
    SB(actor(5), 5);
    EXPECT_EQ(call(LIVE_CURSOR, actor(0)), 0x801315FCu);
    EXPECT_EQ(call(LIVE_CURSOR, actor(5)), 0x8013218Cu);
}

class HandOver : public AiTest {
protected:
    uint32_t a = actor(3), r = record(3);
    void SetUp() override {
        AiTest::SetUp();
        SW(ACTOR_COUNT, 6);
        plant_computer_actor(3, 50 * U, 60 * U, 70 * U);
        SW(a + off::BODY, vehicle_test::body_of(3));
        SW(vehicle_test::body_of(3) + 116, vehicle_test::cell_of(3));
        SW(vehicle_test::cell_of(3), 43);
        SW(a + off::FLAGS, 0x20); // on a ground surface
        for (uint32_t b = 0; b < 148; b++) SB(r + rec::CURSOR + b, (uint8_t)(b * 3 + 1));
        SB(r + rec::IN_USE, 1);
    }
};

// The control step keeps the live cursor with the safe pose (here the first pose kept).
TEST_F(HandOver, ControlStepKeepsTheCursorWithTheSafePose) {
    wr(a + off::RESPAWN_CELL, -1);
    call(CONTROL_STEP, a, 102);
    EXPECT_EQ(guest_read(a + off::ROUTE_STATE, 148), guest_read(r + rec::CURSOR, 148));
    EXPECT_EQ(rd(a + off::RESPAWN_POSITION), 50 * U);
}

// A reset request: the vehicle's reset puts the car back on its safe pose, and the record
// takes the saved cursor back with its motion started afresh there.
TEST_F(HandOver, ResetTakesTheSavedCursorBack) {
    const int16_t turned[9] = {0, -4096, 0, 4096, 0, 0, 0, 0, 4096};
    for (uint32_t e = 0; e < 9; e++) SH(a + off::RESPAWN_ORIENTATION + 2 * e, (uint16_t)turned[e]);
    wv(a + off::RESPAWN_POSITION, 1, 2, 3);
    wr(a + off::RESPAWN_CELL, 43);
    for (uint32_t b = 0; b < 148; b++) SB(a + off::ROUTE_STATE + b, (uint8_t)(0xC0 ^ b));
    // The saved cursor's position.
    wv(a + off::ROUTE_STATE, 7 * U, 8 * U, 9 * U);
    SW(a + off::ROUTE_STATE + 12, 0x7777);
    // Record words the re-arm clears, and ones it keeps.
    const uint32_t cleared[] = {rec::LATERAL, rec::OFFSET_SPEED, rec::OFFSET_ACCEL, rec::RAMP, rec::KNOCK_STATE,
                                rec::KNOCK_PACE, rec::KNOCK_SIDE, rec::DRIFT_GOAL, rec::DRIFT_ANGLE, rec::UP_INDEX,
                                rec::FORWARD_INDEX};
    const uint32_t kept[] = {rec::GOAL, rec::PACE_PERCENT, rec::ADVANCE, rec::DISTANCE, rec::PACE_MIN, rec::PACE_MAX,
                             rec::PACE_FACTOR, rec::PACE_TIME, rec::DRIFT_DIRECTION, rec::STUNT, rec::JUMP_TOTAL,
                             rec::BOTCH};
    for (uint32_t f : cleared) SW(r + f, 0x1111);
    for (uint32_t f : kept) SW(r + f, 0x2222);
    for (uint32_t f : {rec::KNOCK_MOMENTUM, rec::KNOCK_OFFSET, rec::SPIN_TORQUE})
        for (uint32_t i = 0; i < 3; i++) SW(r + f + 4 * i, 0x3333);
    for (uint32_t w = 0; w < 6; w++) SW(r + rec::SPIN_RATE + 4 * w, 0x4444);
    SB(r + rec::RELEASE, 1);
    SB(a + off::REQUEST, 1);
    call(CONTROL_STEP, a, 102);

    EXPECT_EQ(LBU(a + off::REQUEST), 0u);
    EXPECT_EQ(rd(a + off::POSITION), 1) << "the vehicle's reset ran";
    std::vector<uint8_t> saved = guest_read(a + off::ROUTE_STATE, 148);
    EXPECT_EQ(guest_read(r + rec::CURSOR, 148), saved) << "the saved cursor is the live one again";
    EXPECT_EQ(LBU(r + rec::IN_USE), 1u) << "148 bytes and no more";
    for (uint32_t p : {rec::TARGET, rec::PREV_TARGET, rec::LINE, rec::PREV_LINE}) {
        EXPECT_EQ(rd(r + p), 7 * U) << p;
        EXPECT_EQ(rd(r + p + 8), 9 * U) << p;
        EXPECT_EQ(LW(r + p + 12), 0x7777u) << p;
    }
    for (uint32_t e = 0; e < 9; e++) EXPECT_EQ(rh(r + rec::MATRIX + 2 * e), turned[e]) << "from the reset actor";
    for (uint32_t j = 0; j < 3; j++) {
        EXPECT_EQ(rd(r + rec::FORWARD_RING + 16 * j), -4096);
        EXPECT_EQ(rd(r + rec::UP_RING + 16 * j + 8), 4096);
    }
    for (uint32_t f : cleared) EXPECT_EQ(LW(r + f), 0u) << f;
    for (uint32_t f : kept) EXPECT_EQ(LW(r + f), 0x2222u) << f;
    for (uint32_t f : {rec::KNOCK_MOMENTUM, rec::KNOCK_OFFSET, rec::SPIN_TORQUE})
        for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(LW(r + f + 4 * i), 0u) << f;
    for (uint32_t w = 0; w < 6; w++) EXPECT_EQ(LW(r + rec::SPIN_RATE + 4 * w), 0u);
    EXPECT_EQ(LBU(r + rec::RELEASE), 1u) << "kept";
}

} // namespace

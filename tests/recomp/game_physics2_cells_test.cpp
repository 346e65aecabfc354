// Cell tracking and the contact follow-up: points that cross an open plane with their lists,
// counts and the cell_changed mark, the point car's registrations across its cell's open
// planes, bodies left alone (asleep, a point without a cell, more points than the stage
// holds); the follow-up's cell flags, gravity, progress and calls, and the cars it leaves.
#include <gtest/gtest.h>

#include "recomp/game/physics/physics_log.h"
#include "runtime/seams/track_view.h"
#include "tests/recomp/game_physics2_support.h"
#include "tests/support/guest_data.h"

namespace {

using namespace physics2_test;

// Three cells along x, 256 units each, open onto each other.
std::vector<box_cell> row_of_cells(uint32_t n) {
    std::vector<box_cell> cells(n);
    for (uint32_t c = 0; c < n; c++) {
        cells[c].origin[0] = (int8_t)c;
        if (c > 0) cells[c].kinds[0] = 0, cells[c].neighbours[0] = (uint16_t)(c - 1);
        if (c + 1 < n) cells[c].kinds[1] = 0, cells[c].neighbours[1] = (uint16_t)(c + 1);
    }
    return cells;
}

uint32_t cell_list(uint32_t c) { return LW(TRACK_BLOCK + 216) + 20 * c + 16; }

class CellTracking : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        plant_maths_tables();
        physics_log_once = physics_log_once_t{};
        plant_track(box_track(row_of_cells(3)), TRACK_BLOCK);
        fresh_world();
    }
};


// A point car body is moved by its centre: exactly on the open plane it stays; one unit past
// it enters the next cell, its lists follow, its registrations across the open planes move
// from those of cell 0 to those of cell 1, and it is marked for the follow-up.
TEST_F(CellTracking, APointCarCrossingAnOpenPlaneMovesWithItsLists) {
    body_spec s;
    s.kind = 4;
    s.centre[0] = units(256);
    s.points = {{units(10), 0, 0}}; // the point record is not consulted
    s.cells = {0};
    uint32_t b = make_body(0, s);
    EXPECT_EQ(list_at(cell_list(0)), (std::vector<listed>{{b, 1}}));
    EXPECT_EQ(list_at(cell_list(1)), (std::vector<listed>{{b, 1}})) << "across cell 0's open plane";
    call(STAGE1);
    EXPECT_EQ(LHU(LW(b + 88)), 0u) << "a centre on the plane moves nothing";
    EXPECT_EQ(LW(b + 4), 0u);

    SW(b + 12, units(256) + 1);
    call(STAGE1);
    EXPECT_EQ(LHU(LW(b + 88)), 1u);
    EXPECT_EQ(LW(b + 4), 0x10u) << "cell_changed";
    EXPECT_EQ(list_at(b + 116), (std::vector<listed>{{1, 1}}));
    EXPECT_EQ(list_at(cell_list(0)), (std::vector<listed>{{b, 1}})) << "cell 1 opens onto cell 0";
    EXPECT_EQ(list_at(cell_list(1)), (std::vector<listed>{{b, 1}}));
    EXPECT_EQ(list_at(cell_list(2)), (std::vector<listed>{{b, 1}})) << "and onto cell 2";
    EXPECT_EQ(free_nodes(), 512u - 8u);
}

// A box body's corners are tested only while its centre is nearer a plane than its radius;
// only the corners that crossed move, the lists count them, and only a car body's first
// point marks it.
TEST_F(CellTracking, BoxCornersMoveOneByOneWithinTheBodysRadius) {
    struct row {
        uint8_t kind;
        int32_t radius;
        int32_t first_x;    // corner 0's x; corners 1 and 2 lie past the plane at 258
        std::vector<uint16_t> cells;
        uint32_t flags;
    };
    const row rows[] = {
        {1, units(8), 250, {0, 1, 1}, 0},
        {3, units(8), 250, {0, 1, 1}, 0},
        {3, units(8), 257, {1, 1, 1}, 0x10},
        {6, units(8), 257, {1, 1, 1}, 0},
        {3, units(6), 257, {0, 0, 0}, 0}, // the centre 6.0 from the plane: not nearer than the radius
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "kind " << (int)r.kind << " radius " << r.radius << " x " << r.first_x);
        SetUp();
        body_spec s;
        s.kind = r.kind;
        s.centre[0] = units(250);
        s.radius = r.radius;
        s.points = {{units(r.first_x), 0, units(5)}, {units(258), 0, units(5)}, {units(258), units(2), units(5)}};
        s.cells = {0, 0, 0};
        uint32_t b = make_body(0, s);
        call(STAGE1);
        std::vector<uint16_t> now;
        for (uint32_t k = 0; k < 3; k++) now.push_back((uint16_t)LHU(LW(b + 88) + 2 * k));
        EXPECT_EQ(now, r.cells);
        EXPECT_EQ(LW(b + 4), r.flags);
        uint32_t in0 = 0, in1 = 0;
        for (uint16_t c : r.cells) (c == 0 ? in0 : in1)++;
        std::vector<listed> own;
        if (in1) own.push_back({1, in1});
        if (in0) own.push_back({0, in0});
        if (in1 && in0) own = {{1, in1}, {0, in0}};
        EXPECT_EQ(list_at(b + 116), own);
        std::vector<listed> in_cell_1;
        if (in1) in_cell_1.push_back({b, in1});
        EXPECT_EQ(list_at(cell_list(1)), in_cell_1);
    }
}

// Bodies the stage leaves where they are: an asleep one, one with a point without a cell
// (-1), one with more points than its working arrays hold (logged once); the others of the
// list are still tracked.
TEST_F(CellTracking, BodiesAsleepWithoutACellOrWithTooManyPointsKeepTheirCells) {
    body_spec s;
    s.kind = 1;
    s.centre[0] = units(255);
    s.points = {{units(300), 0, 0}, {units(300), 0, 0}};
    s.cells = {0, 0};
    uint32_t asleep = make_body(0, s);
    SB(state_of(asleep) + 480, 1);
    s.cells = {0, 0xFFFF};
    uint32_t no_cell = make_body(1, s, false);
    call(LIST_INSERT, TRACKED, no_cell);
    body_spec many = s;
    many.points.assign(15, {units(300), 0, 0});
    many.cells.assign(15, 0);
    uint32_t crowded = make_body(2, many);
    s.cells = {0, 0};
    uint32_t moving = make_body(3, s);
    std::string log = logged([] {
        call(STAGE1);
        call(STAGE1);
    });
    EXPECT_EQ(LHU(LW(asleep + 88) + 2), 0u);
    EXPECT_EQ(LHU(LW(no_cell + 88)), 0u);
    EXPECT_EQ(LHU(LW(crowded + 88) + 28), 0u);
    EXPECT_EQ(LHU(LW(moving + 88) + 2), 1u);
    size_t first = log.find("collision: the body at 0x80170120 tracks 15 points, at most 14: its cells stay");
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("tracks 15 points", first + 40), std::string::npos) << "logged once";
}

TEST_F(CellTracking, ACustomTrackSkipsTheStage) {
    body_spec s;
    s.kind = 4;
    s.centre[0] = units(300);
    s.points = {{0, 0, 0}};
    s.cells = {0};
    uint32_t b = make_body(0, s);
    track_view_hooks.active = [] { return 1; };
    call(STAGE1);
    track_view_hooks_set_defaults();
    EXPECT_EQ(LHU(LW(b + 88)), 0u);
    EXPECT_EQ(R[2], 1u);
}

// ---------------------------------------------------------------------------
// The contact follow-up

std::vector<std::string> calls;

class FollowUp : public ::testing::Test {
protected:
    uint32_t actor = actor_at(2), body = 0;
    void SetUp() override {
        sandbox_reset();
        calls.clear();
        box_cell c;
        c.parameter = 0x0180;
        c.surface = 0x21;
        c.progress = 120;
        plant_track(box_track({c}), TRACK_BLOCK);
        fresh_world();
        make_car(actor, car_spec{});
        SB(actor + 0, 2);
        SB(actor + 2193, 2);
        SW(actor + 4, 0xFFFF0000u); // bits the follow-up keeps
        SW(actor + 8, 0xF0u);
        SB(actor + 1505, 1);
        SW(GATES + 4, 1300);
        SW(NODE_COUNT_WORD, 5000);
        SW(actor + 236, 111);
        SW(actor + 240, 222);
        SW(actor + 244, 333);
        body_spec s;
        s.kind = 3;
        s.actor = actor;
        body = make_body(0, s, false);
        record_calls(GATE, "gate", calls);
        record_calls(FEEDBACK_1, "feedback 1", calls);
        record_calls(FEEDBACK_2, "feedback 2", calls, 1);
        record_calls(TRIGGER, "trigger", calls, 2);
    }
    void cell_flags(uint16_t f) { SH(LW(TRACK_BLOCK + 216), f); }
};

// A table of cell flags and what they leave in the car: its two flag words, its gravity and
// gravity direction, its progress and the calls.
TEST_F(FollowUp, CellFlagsBecomeTheCarsFlagsGravityProgressAndCalls) {
    struct row {
        uint16_t cell;
        uint32_t option, flags, second, gravity;
        bool direction_reset;
        uint32_t progress;
        std::vector<std::string> calls;
    };
    const uint32_t P = 1200 + 5000; // 1200 is below the next gate's 1300: a lap more
    const row rows[] = {
        {0x0000, 0, 0xFFFF0000, 0xF0, 0x182000, true, P, {}},
        {0x9000, 0, 0xFFFF0010, 0xF0, 0x182000, true, P, {}},
        {0x8000, 0, 0xFFFF0008, 0xF0, 0x182000, true, P, {}},
        {0x1000, 0, 0xFFFF0004, 0xF0, 0x182000, true, P, {}},
        {0x0010, 0, 0xFFFF0000, 0xF1, 0x182000, true, P, {}},
        {0x0008, 0, 0xFFFF0000, 0xF2, 0x182000, true, P, {}},
        {0x0000, 0x80, 0xFFFF0000, 0xF2, 0x182000, true, P, {}},
        {0x07C4, 0, 0xFFFF43E0, 0xF0, 0x182000, true, 7, {}}, // 0x40 0x80 0x04 0x100 0x200 and 0x400
        {0x2000, 0, 0xFFFF0400, 0xF0, 0x182000, false, P, {}},
        {0x0020, 0, 0xFFFF0000, 0xF0, 6176 * 0x180, true, P, {}},
        {0x0001, 0, 0xFFFF0000, 0xF0, 0x182000, true, P, {"gate 2 80 1"}},
        {0x4000, 0, 0xFFFF0000, 0xF0, 0x182000, true, P, {"feedback 1 8012a22c 180 21"}},
        {0x4800, 0, 0xFFFF0000, 0xF0, 0x182000, true, P, {"feedback 2 8012a22c"}},
        {0x0002, 0, 0xFFFF0000, 0xF0, 0x182000, true, P, {"trigger 180 8012a22c"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << "cell 0x" << r.cell << " option 0x" << r.option);
        SetUp();
        cell_flags(r.cell);
        SW(OPTION_WORD, r.option);
        SW(actor + 1500, 7);
        call(FOLLOW_UP, body, 0x10000, 0x100); // only the low 16 and 8 bits count
        EXPECT_EQ(LW(actor + 4), r.flags);
        EXPECT_EQ(LW(actor + 8), r.second);
        EXPECT_EQ(LW(actor + 232), r.gravity);
        EXPECT_EQ(LW(actor + 244), r.direction_reset ? (uint32_t)-4096 : 333u);
        EXPECT_EQ(LW(actor + 236), r.direction_reset ? 0u : 111u);
        EXPECT_EQ(LW(actor + 1500), r.progress);
        EXPECT_EQ(calls, r.calls);
    }
}

// The progress at and below the next gate's threshold, the gravity scale's edges, the gate
// switched off by a2, a point car (no feedback), and the bodies the follow-up leaves alone.
TEST_F(FollowUp, ThresholdsScalesAndTheCarsLeftAlone) {
    SW(GATES + 4, 1200);
    call(FOLLOW_UP, body, 0, 0);
    EXPECT_EQ(LW(actor + 1500), 1200u) << "1200 is not below 1200";
    const std::pair<uint16_t, uint32_t> scales[] = {{256, 0x182000}, {128, 0xC1000}, {0, 0}};
    for (auto [scale, gravity] : scales) {
        cell_flags(0x0020);
        SH(LW(TRACK_BLOCK + 216) + 2, scale);
        call(FOLLOW_UP, body, 0, 0);
        EXPECT_EQ(LW(actor + 232), gravity) << scale;
    }
    cell_flags(0x4003);
    SB(actor + 2193, 1);
    SB(body + 96, 4);
    calls.clear();
    call(FOLLOW_UP, body, 0, 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"trigger 0 8012a22c"})) << "no gate with a2 = 1, no feedback for mode 1";

    const uint32_t before[2] = {LW(actor + 4), LW(actor + 232)};
    SB(actor + 1580, 1);
    cell_flags(0x9023);
    calls.clear();
    call(FOLLOW_UP, body, 0, 0);
    EXPECT_EQ(LW(actor + 4), before[0]) << "a crashed car is untouched";
    EXPECT_EQ(LW(actor + 232), before[1]);
    EXPECT_TRUE(calls.empty());
    SB(actor + 1580, 0);
    for (uint8_t kind : {1, 6}) {
        SB(body + 96, kind);
        call(FOLLOW_UP, body, 0, 0);
        EXPECT_EQ(LW(actor + 4), before[0]) << (int)kind;
        EXPECT_TRUE(calls.empty());
    }
    SB(body + 96, 3);
    call(FOLLOW_UP, body, 0xFFFF, 0);
    EXPECT_EQ(LW(actor + 4), before[0]) << "a corner without a cell";
}

} // namespace

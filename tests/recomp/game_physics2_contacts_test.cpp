// Stages 4 to 6 and the segment test: a point pushed back with its contact record, points that
// move away, deep penetrations flagged or put to sleep, plane-kind flags, a sphere's surface
// point, a car's wheel points left to stage 2, the road strip's walls (one and two of them),
// the table's limit; crashed and finished point cars pushed and flagged, the others left; the
// edge contacts of a car in two cells (push and two records), a car in one cell never
// tested, the event limit; the segment test's words and its first separating axis.
#include <gtest/gtest.h>

#include "tests/recomp/game_physics2_support.h"
#include "tests/support/guest_data.h"

namespace {

using namespace physics2_test;

class TrackContacts : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        plant_maths_tables();
        plant_track(box_track({box_cell{}}), TRACK_BLOCK);
        fresh_world();
        SH(TRACK_CONTACTS, 0);
    }
    // A solver body 3.0 above the floor with its points.
    uint32_t solver(uint8_t kind, std::vector<std::array<int32_t, 3>> points, int32_t vz, uint32_t actor = 0) {
        body_spec s;
        s.kind = kind;
        s.actor = actor;
        s.centre[0] = units(100);
        s.centre[1] = units(100);
        s.centre[2] = units(3);
        s.points = points;
        s.cells.assign(points.size(), 0);
        uint32_t b = make_body(0, s);
        set_motion(state_of(b), {units(100), units(100), units(3)}, {0, 0, vz});
        return b;
    }
};

// One point 1.0 behind the floor, moving down: one record (the point with its fourth word,
// the floor's normal, the floor's kind) and the body pushed 1.0 up; moving up or still: the
// push alone. The other point, in front, does nothing.
TEST_F(TrackContacts, APointBehindThePlaneIsPushedBackWithItsRecord) {
    for (int32_t vz : {-units(10), 0, units(10)}) {
        SCOPED_TRACE(vz);
        SetUp();
        uint32_t b = solver(1, {{units(100), units(100), units(5)}, {units(90), units(100), -units(1)}}, vz);
        call(STAGE4);
        std::vector<contact_seen> expected;
        if (vz < 0) expected.push_back({b, {units(90), units(100), -units(1)}, 0xD0D0D001u, {0, 0, 4096}, 0, 2});
        EXPECT_EQ(contacts(), expected);
        EXPECT_EQ(position_of(state_of(b)), (std::array<int32_t, 3>{units(100), units(100), units(4)}));
        EXPECT_EQ(LW(b + 20), (uint32_t)units(3)) << "the body's centre stays";
    }
}

// A penetration of exactly 50.0 is pushed; one unit more is not: a body without a car sleeps,
// a car is flagged 0x800. A car's points below its part count are stage 2's; its plane-kind
// flags come whether or not the point moves into the plane.
TEST_F(TrackContacts, DeepPenetrationsPlaneKindsAndACarsWheelPoints) {
    uint32_t b = solver(1, {{units(100), units(100), -0x32000}}, 0);
    call(STAGE4);
    EXPECT_EQ(position_of(state_of(b))[2], units(3) + 0x32000);
    SetUp();
    b = solver(1, {{units(100), units(100), -0x32001}}, -units(1));
    call(STAGE4);
    EXPECT_EQ(position_of(state_of(b))[2], units(3));
    EXPECT_EQ(LBU(state_of(b) + 480), 1u);
    EXPECT_EQ(contacts().size(), 1u) << "recorded all the same";

    for (uint8_t wall : {3, 4, 5}) {
        SCOPED_TRACE((int)wall);
        SetUp();
        uint32_t actor = actor_at(0);
        make_car(actor, car_spec{});
        SB(actor + 1352, 1);
        SB(LW(TRACK_BLOCK + 224) + 10, wall); // the -x wall
        b = solver(3, {{-units(60), units(100), -units(60)}, {-units(1), units(100), units(5)}, {units(100), units(100), -0x32001}},
                   units(1), actor);
        SW(b + 12, (uint32_t)units(3)); // the centre 3.0 from the wall, within the radius
        call(STAGE4);
        uint32_t flags = (wall == 3 ? 0x2000u : wall == 4 ? 0x1000u : 0u) | 0x800u;
        EXPECT_EQ(LW(actor + 4), flags);
        EXPECT_EQ(LBU(actor + 528), 0u) << "a car is flagged, not put to sleep";
        EXPECT_EQ(position_of(state_of(b))[0], units(101)) << "the wheel point, 60.0 deep, is not tested";
    }
}

// A sphere's point stands for the sphere: the record carries its surface point toward the
// plane (the body's radius, 8.0, nearer).
TEST_F(TrackContacts, ASpheresRecordCarriesItsSurfacePoint) {
    uint32_t b = solver(6, {{units(100), units(100), units(2)}}, -units(1));
    call(STAGE4);
    EXPECT_EQ(contacts(), (std::vector<contact_seen>{{b, {units(100), units(100), -units(6)}, 0xD0D0D000u, {0, 0, 4096}, 0, 2}}));
    EXPECT_EQ(position_of(state_of(b))[2], units(9));
}

// Road strip walls: below the road, wall 0 (kind 2); past the side and below, walls 0 and 1 in
// that order (kind 1 for the side), each pushing. Inside every wall nothing.
TEST_F(TrackContacts, TheRoadStripsWalls) {
    box_cell c;
    c.flags = 0x800;
    track_spec t = box_track({c});
    t.planes[0] = {{0, 4096, 0}, 0, 0, 1};
    t.planes[1] = {{0, -4096, 0}, 256, 0, 1};
    t.sections.push_back({0, 0, 0, 0, 0, 40, 200, 0, 0, 200, 0, 40});
    t.sections.push_back({0, 256, 0, 0, 256, 40, 200, 256, 0, 200, 256, 40});
    plant_track(t, TRACK_BLOCK);
    fresh_world();
    uint32_t b = solver(1, {{units(100), units(128), units(20)}, {units(100), units(128), -units(1)}}, -units(1));
    call(STAGE4);
    EXPECT_EQ(contacts(), (std::vector<contact_seen>{{b, {units(100), units(128), -units(1)}, 0xD0D0D001u, {0, 0, 4096}, 0, 2}}));
    EXPECT_EQ(position_of(state_of(b)), (std::array<int32_t, 3>{units(100), units(100), units(4)}));

    SetUp();
    plant_track(t, TRACK_BLOCK);
    fresh_world();
    b = solver(1, {{-units(1), units(128), -units(1)}}, 0);
    set_motion(state_of(b), {units(100), units(100), units(3)}, {-units(1), 0, -units(1)});
    call(STAGE4);
    EXPECT_EQ(contacts(), (std::vector<contact_seen>{{b, {-units(1), units(128), -units(1)}, 0xD0D0D000u, {0, 0, 4096}, 0, 2},
                                                     {b, {-units(1), units(128), -units(1)}, 0xD0D0D000u, {4096, 0, 0}, 0, 1}}));
    EXPECT_EQ(position_of(state_of(b)), (std::array<int32_t, 3>{units(101), units(100), units(4)}));
}

// With 16 records the table takes no more: the push still happens, the count stays 16; at
// 15 one more fits.
TEST_F(TrackContacts, TheTableHoldsSixteenRecords) {
    SH(TRACK_CONTACTS, 16);
    uint32_t b = solver(1, {{units(100), units(100), -units(1)}}, -units(1));
    call(STAGE4);
    EXPECT_EQ(LHU(TRACK_CONTACTS), 16u);
    EXPECT_EQ(LW(CONTACT_TABLE + 40 * 15), 0u);
    EXPECT_EQ(position_of(state_of(b))[2], units(4));
    SH(TRACK_CONTACTS, 15);
    set_motion(state_of(b), {units(100), units(100), units(3)}, {0, 0, -units(1)});
    call(STAGE4);
    EXPECT_EQ(LHU(TRACK_CONTACTS), 16u);
    EXPECT_EQ(LW(CONTACT_TABLE + 40 * 15), b);
}

// ---------------------------------------------------------------------------
// Stage 5: point cars

class PointCarBounds : public TrackContacts {
protected:
    uint32_t actor = actor_at(3);
    uint32_t car(int32_t z_half_units_2, uint8_t crashed, uint8_t finished) {
        make_car(actor, car_spec{});
        SB(actor + 2193, 1);
        SB(actor + 1580, crashed);
        SB(actor + 1507, finished);
        SW(actor + 1912, units(1));
        body_spec s;
        s.kind = 4;
        s.actor = actor;
        s.centre[0] = units(100);
        s.centre[1] = units(100);
        s.centre[2] = units(z_half_units_2) / 2;
        s.half[0] = units(4);
        s.half[1] = units(2);
        s.points = {{0, 0, 0}};
        s.cells = {0};
        uint32_t b = make_body(0, s);
        SW(b + 24, 0x5EED);
        set_motion(state_of(b), {units(100), units(100), units(z_half_units_2) / 2}, {0, 0, -units(1)});
        return b;
    }
};

// A crashed or finished car's box half a unit into the floor: its lowest corner recorded
// (with the centre's fourth word) and the car pushed; a floor of kind 4 or 3 flags it; a car
// neither crashed nor finished is left alone.
TEST_F(PointCarBounds, CrashedAndFinishedCarsArePushedAndFlagged) {
    struct row {
        uint8_t floor, crashed, finished;
        bool tested;
        uint32_t flags;
    };
    const row rows[] = {{2, 1, 0, true, 0}, {2, 0, 1, true, 0}, {4, 1, 0, true, 0x1000}, {3, 0, 1, true, 0x2000},
                        {2, 0, 0, false, 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << (int)r.floor << " " << (int)r.crashed << (int)r.finished);
        SetUp();
        SB(LW(TRACK_BLOCK + 224) + 12 * 4 + 10, r.floor);
        uint32_t b = car(1, r.crashed, r.finished);
        call(STAGE5);
        std::vector<contact_seen> expected;
        if (r.tested) expected.push_back({b, {units(104), units(102), -units(1) / 2}, 0x5EEDu, {0, 0, 4096}, 0, r.floor});
        EXPECT_EQ(contacts(), expected);
        EXPECT_EQ(position_of(state_of(b))[2], r.tested ? units(1) : units(1) / 2);
        EXPECT_EQ(LW(actor + 4), r.flags);
    }
    // Past the push limit: flagged, not moved.
    SetUp();
    uint32_t b = car(-100, 1, 0);
    call(STAGE5);
    EXPECT_EQ(LW(actor + 4), 0x800u);
    EXPECT_EQ(position_of(state_of(b))[2], -units(50));
}

// In a road strip the box is kept clear of the four walls: 0.5 under the road it is pushed up
// by the clearance, recorded with kind 2.
TEST_F(PointCarBounds, ARoadStripsWallsKeepTheBoxIn) {
    box_cell c;
    c.flags = 0x800;
    track_spec t = box_track({c});
    t.planes[0] = {{0, 4096, 0}, 0, 0, 1};
    t.planes[1] = {{0, -4096, 0}, 256, 0, 1};
    t.sections.push_back({0, 0, 0, 0, 0, 40, 200, 0, 0, 200, 0, 40});
    t.sections.push_back({0, 256, 0, 0, 256, 40, 200, 256, 0, 200, 256, 40});
    plant_track(t, TRACK_BLOCK);
    fresh_world();
    uint32_t b = car(1, 1, 0);
    call(STAGE5);
    EXPECT_EQ(contacts(), (std::vector<contact_seen>{{b, {units(104), units(102), -units(1) / 2}, 0x5EEDu, {0, 0, 4096}, 0, 2}}));
    EXPECT_EQ(position_of(state_of(b))[2], units(1));
}

// ---------------------------------------------------------------------------
// Stage 6: track edges

class EdgeContacts : public TrackContacts {
protected:
    uint32_t actor = actor_at(0);
    void SetUp() override {
        sandbox_reset();
        plant_maths_tables();
        std::vector<box_cell> cells(2);
        cells[1].origin[0] = 1;
        track_spec t = box_track(cells);
        t.cells[0].panels = 1;
        t.panels.push_back({100, 100, 10, 4096, 0, 0, 0, 4096, 0, 10});
        plant_track(t, TRACK_BLOCK);
        fresh_world();
        SH(TRACK_CONTACTS, 0);
    }
    // A full car body with box half-extents (4, 2, 1) at (100, 100, 10), its points in `cells`.
    uint32_t car(std::vector<uint16_t> cells, int32_t vy) {
        make_car(actor, car_spec{});
        body_spec s;
        s.kind = 3;
        s.actor = actor;
        s.centre[0] = units(100);
        s.centre[1] = units(100);
        s.centre[2] = units(10);
        s.half[0] = units(4);
        s.half[1] = units(2);
        s.half[2] = units(1);
        s.points.assign(cells.size(), {units(100), units(100), units(10)});
        s.cells = cells;
        uint32_t b = make_body(0, s);
        set_motion(state_of(b), {units(100), units(100), units(10)}, {0, vy, 0});
        return b;
    }
};

// The edge along x through the box centre, clipped to the box's x faces: pushed along z (the
// least penetration, 1.0, toward +z on a tie), and moving into the edge's normal two records
// at the clipped ends; moving away, the push alone.
TEST_F(EdgeContacts, AnEdgeThroughTheBoxPushesAndRecordsItsEnds) {
    uint32_t b = car({0, 1}, -units(5));
    call(STAGE6);
    EXPECT_EQ(contacts(), (std::vector<contact_seen>{{b, {units(104), units(100), units(10)}, 0, {0, 4096, 0}, 0, 1},
                                                     {b, {units(96), units(100), units(10)}, 0, {0, 4096, 0}, 0, 1}}));
    EXPECT_EQ(position_of(state_of(b)), (std::array<int32_t, 3>{units(100), units(100), units(11)}));
    EXPECT_EQ(LW(b + 20), (uint32_t)units(10)) << "the box stays";

    SetUp();
    b = car({0, 1}, units(5));
    call(STAGE6);
    EXPECT_TRUE(contacts().empty());
    EXPECT_EQ(position_of(state_of(b))[2], units(11));
}

// A car in one cell is never tested; with 15 records only the first end fits, with 16 none.
TEST_F(EdgeContacts, OneCellNoTestAndTheEventLimit) {
    sandbox_fake(EDGE_CONTACTS, nullptr);
    car({0, 0}, -units(5));
    call(STAGE6);
    EXPECT_TRUE(sandbox_fake_calls(EDGE_CONTACTS).empty());
    SetUp();
    uint32_t b = car({0, 1}, -units(5));
    SH(TRACK_CONTACTS, 15);
    call(STAGE6);
    EXPECT_EQ(LHU(TRACK_CONTACTS), 16u);
    EXPECT_EQ((int32_t)LW(CONTACT_TABLE + 40 * 15 + 4), units(104));
    SH(TRACK_CONTACTS, 16);
    set_motion(state_of(b), {units(100), units(100), units(10)}, {0, -units(5), 0});
    call(STAGE6);
    EXPECT_EQ(LHU(TRACK_CONTACTS), 16u);
    EXPECT_EQ(position_of(state_of(b))[2], units(11));
}

// The segment test on the box above: a segment through its centre overlaps on all seven axes
// and writes their seven words (none positive); one along x, 10.0 off in y, is separated on
// box y (axis 3) after writing words 1 and 2.
TEST_F(EdgeContacts, TheSegmentTestsWordsAndFirstSeparatingAxis) {
    uint32_t b = car({0, 1}, 0);
    constexpr uint32_t SEG = 0x80180000u;
    auto segment = [](int32_t y) {
        const uint32_t words[13] = {(uint32_t)units(100), (uint32_t)units(y), (uint32_t)units(10), 0, 4096, 0, 0, 0, 0, 4096, 0, 0,
                                    (uint32_t)units(10)};
        for (uint32_t i = 0; i < 13; i++) SW(SEG + 4 * i, words[i]);
    };
    for (uint32_t i = 0; i < 16; i++) SW(OVERLAPS + 4 * i, 0x77777777u);
    segment(100);
    EXPECT_EQ(call(SEGMENT_TEST, b + 12, SEG), 0u);
    for (uint32_t axis : {1, 2, 3, 5, 7, 10, 13}) EXPECT_LE((int32_t)LW(OVERLAPS + 4 * axis), 0) << axis;
    for (uint32_t axis : {0, 4, 6, 8, 9, 11, 12, 14, 15}) EXPECT_EQ(LW(OVERLAPS + 4 * axis), 0x77777777u) << axis;

    for (uint32_t i = 0; i < 16; i++) SW(OVERLAPS + 4 * i, 0x77777777u);
    segment(110);
    EXPECT_EQ(call(SEGMENT_TEST, b + 12, SEG), 3u);
    EXPECT_EQ((int32_t)LW(OVERLAPS + 4), -units(4) - fx(units(10), 4100));
    EXPECT_EQ((int32_t)LW(OVERLAPS + 8), -(units(10) + fx(4100, units(4)) + fx(units(2), 4) + fx(4, units(1))));
    for (uint32_t axis : {3, 5, 7, 10, 13}) EXPECT_EQ(LW(OVERLAPS + 4 * axis), 0x77777777u) << axis;
    // Exactly touching counts as overlap: 2.0 + 4 / 4096 x 10.0 off in y gives 0 on axis 3.
    SW(SEG + 4, (uint32_t)(units(102) + fx(4, units(10))));
    EXPECT_NE(call(SEGMENT_TEST, b + 12, SEG), 3u);
    EXPECT_EQ(LW(OVERLAPS + 12), 0u);
    SW(SEG + 4, (uint32_t)(units(102) + fx(4, units(10)) + 1));
    EXPECT_EQ(call(SEGMENT_TEST, b + 12, SEG), 3u);
}

} // namespace

// The track queries: the wrong-way test at its bounds (speed, time, cells of equal distance,
// a no-count cell, the part counts), the start-grid slots and the camera path; the camera
// clip's pushes in ordinary cells and a road strip, its cell walk (a neighbour's walls, the
// stop rule, the 100-cell limit) and a body without a cell; the road frame's directions and
// wall weights, and the cells it refuses; the custom-track hooks taking the raw arguments.
#include <gtest/gtest.h>

#include "runtime/seams/track_physics.h"
#include "runtime/seams/track_view.h"
#include "tests/recomp/game_physics2_support.h"
#include "tests/support/guest_data.h"

namespace {

using namespace physics2_test;

int custom_track(void) { return 1; }

class Queries : public ::testing::Test {
protected:
    uint32_t actor = actor_at(0);
    void SetUp() override {
        sandbox_reset();
        plant_maths_tables();
    }
    void TearDown() override {
        track_view_hooks_set_defaults();
        track_physics_hooks_set_defaults();
    }
    // The actor's body: a point car body of one point at p in cell `cell`.
    uint32_t car_in(uint16_t cell, std::array<int32_t, 3> p = {0, 0, 0}) {
        make_car(actor, car_spec{});
        body_spec s;
        s.kind = 4;
        s.actor = actor;
        s.points = {p};
        s.cells = {cell};
        for (int k = 0; k < 3; k++) s.centre[k] = p[k];
        uint32_t b = make_body(0, s);
        SW(actor + 2312, b);
        return b;
    }
};

// ---------------------------------------------------------------------------
// Wrong way

class WrongWay : public Queries {
protected:
    void SetUp() override {
        Queries::SetUp();
        std::vector<box_cell> cells(2);
        cells[0].kinds[1] = 0;
        cells[0].neighbours[1] = 1;
        cells[0].progress = 5;
        cells[1].origin[0] = 1;
        cells[1].kinds[0] = 0;
        cells[1].progress = 9;
        plant(cells);
    }
    // The track's cells, the car in cell 0 facing along x.
    void plant(const std::vector<box_cell>& cells) {
        plant_track(box_track(cells), TRACK_BLOCK);
        fresh_world();
        car_in(0, {units(100), units(100), units(10)});
        SH(actor + 322, 4096); // forward along x
        SH(actor + 328, 0);
        SH(actor + 334, 0);
    }
    void drive(int32_t speed, uint32_t dt = 100) {
        SW(actor + 300, (uint32_t)speed);
        call(WRONG_WAY, actor, dt);
    }
    uint32_t time(void) { return LW(actor + 2160); }
    uint32_t flag(void) { return LBU(actor + 2156); }
};

// Fast toward a cell of higher distance: counting starts at dt past 720890 (176.0 through the
// quotient by 10.0), the byte turns at 501 ms; slower, or reversing, resets it.
TEST_F(WrongWay, FastTowardHigherCellsCountsPastItsBounds) {
    drive(720890);
    EXPECT_EQ(time(), 0u) << "exactly the threshold does not count";
    drive(720891, 250);
    EXPECT_EQ(time(), 250u);
    drive(720891, 250);
    EXPECT_EQ(time(), 500u);
    EXPECT_EQ(flag(), 0u);
    drive(720891, 1);
    EXPECT_EQ(time(), 501u);
    EXPECT_EQ(flag(), 1u);
    drive(720890);
    EXPECT_EQ(time(), 0u);
    EXPECT_EQ(flag(), 0u);
    drive(-units(500));
    EXPECT_EQ(time(), 0u) << "reversing never counts";
    EXPECT_EQ(call(WRONG_WAY, actor, 10), 1u);
}

// Equal distance values: no start, but a started count goes on; a cell of 0x400 resets; while
// the two part counts differ the time stays and the byte follows it.
TEST_F(WrongWay, EqualCellsNoCountCellsAndPartCounts) {
    uint32_t cells = LW(TRACK_BLOCK + 216);
    SH(cells + 20 + 8, 5);
    drive(units(200));
    EXPECT_EQ(time(), 0u);
    SW(actor + 2160, 300);
    drive(units(200));
    EXPECT_EQ(time(), 400u);
    SH(cells + 20 + 8, 3);
    drive(units(200));
    EXPECT_EQ(time(), 0u) << "heading into a lower cell";
    SH(cells + 20 + 8, 9);
    SW(actor + 2160, 700);
    SB(actor + 1352, 2);
    drive(units(1));
    EXPECT_EQ(time(), 700u);
    EXPECT_EQ(flag(), 1u);
    SB(actor + 1355, 2);
    SH(cells, 0x400);
    drive(units(200));
    EXPECT_EQ(time(), 0u);
    EXPECT_EQ(flag(), 0u);
}

// Of a cell's open passages the one the car heads into most (the smallest normal . velocity;
// the faces' normals point into the cell) names the cell ahead; of passages that head alike the
// earlier in the cell's record order. Cell 0 (distance 5) opens on the faces given, each onto
// a cell of its own distance.
TEST_F(WrongWay, TheCellAheadIsThePassageTheCarHeadsIntoMost) {
    struct face {
        uint32_t index;    // -x, +x, -y, +y, floor, roof
        uint16_t progress; // of the cell behind it
    };
    struct passage_case {
        const char* what;
        std::vector<face> open;
        int32_t velocity[3];
        uint32_t time;
    } cases[] = {
        {"ahead higher, behind lower", {{0, 1}, {1, 9}}, {units(200), 0, 0}, 100},
        {"ahead lower, behind higher", {{0, 9}, {1, 1}}, {units(200), 0, 0}, 0},
        {"ahead higher, a side and behind lower", {{0, 1}, {1, 9}, {3, 2}}, {units(200), units(50), 0}, 100},
        {"the side the car slides into, lower", {{1, 9}, {3, 2}}, {units(200), units(300), 0}, 0},
        {"two sides alike: the earlier, higher", {{2, 9}, {3, 1}}, {units(200), 0, 0}, 100},
        {"two sides alike: the earlier, lower", {{2, 1}, {3, 9}}, {units(200), 0, 0}, 0},
    };
    for (const passage_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<box_cell> cells(1 + c.open.size());
        cells[0].progress = 5;
        for (size_t k = 0; k < c.open.size(); k++) {
            cells[0].kinds[c.open[k].index] = 0;
            cells[0].neighbours[c.open[k].index] = (uint16_t)(k + 1);
            cells[k + 1].progress = c.open[k].progress;
        }
        plant(cells);
        for (uint32_t i = 0; i < 3; i++) SW(actor + 300 + 4 * i, (uint32_t)c.velocity[i]);
        call(WRONG_WAY, actor, 100);
        EXPECT_EQ(time(), c.time);
    }
}

// On a custom track the hook takes the raw arguments and the guest test does not run.
TEST_F(WrongWay, ACustomTrackHandsTheTestToItsHook) {
    static uint32_t seen[2];
    track_view_hooks.active = custom_track;
    track_physics_hooks.wrong_way = [](uint32_t a, uint32_t dt) {
        seen[0] = a;
        seen[1] = dt;
    };
    SW(actor + 2160, 900);
    call(WRONG_WAY, actor, 0x12345);
    EXPECT_EQ(seen[0], actor);
    EXPECT_EQ(seen[1], 0x12345u);
    EXPECT_EQ(flag(), 0u) << "the byte is left as it was";
}

// ---------------------------------------------------------------------------
// Start grid and camera path

TEST_F(Queries, GridSlotsAndTheCameraPath) {
    track_spec t = three_cell_track();
    plant_track(t, TRACK_BLOCK);
    constexpr uint32_t POS = 0x80180000u, ROT = 0x80180010u;
    call(GRID_SLOT, 0x101, POS, ROT);
    EXPECT_EQ(guest_read(POS, 16), guest_read(TRACK_BLOCK + 24 + 16, 16));
    EXPECT_EQ(guest_read(ROT, 16), guest_read(TRACK_BLOCK + 120 + 16, 16));
    SW(TRACK_DATA, 0);
    SW(POS, 0xAAAA);
    call(GRID_SLOT, 0, POS, ROT);
    EXPECT_EQ(LW(POS), 0xAAAAu) << "no track data: nothing written";
    SW(TRACK_DATA, TRACK_BLOCK);
    EXPECT_EQ(call(PATH_COUNT), 2u);
    EXPECT_EQ(call(PATH_POINT, 0), LW(TRACK_BLOCK + 236));
    EXPECT_EQ(call(PATH_POINT, 1), LW(TRACK_BLOCK + 236) + 32);
    EXPECT_EQ(R[4], 32u) << "a0 left times 32";
}

// ---------------------------------------------------------------------------
// Camera clip

class CameraClip : public Queries {
protected:
    static constexpr uint32_t POS = 0x80180000u;
    void place(std::array<int32_t, 3> p) {
        for (uint32_t k = 0; k < 3; k++) SW(POS + 4 * k, (uint32_t)p[k]);
    }
    std::array<int32_t, 3> at(void) { return {(int32_t)LW(POS), (int32_t)LW(POS + 4), (int32_t)LW(POS + 8)}; }
};

// In a box cell: 48.0 or more from every wall nothing moves; 1/4096 closer is pushed one
// unit; behind a wall to 48.0 in front; in a corner 40.0 from two walls 8.0 along each.
TEST_F(CameraClip, WallsCloserThan48ArePushedAway) {
    plant_track(box_track({box_cell{}}), TRACK_BLOCK);
    fresh_world();
    car_in(0);
    struct row {
        std::array<int32_t, 3> from, to;
        uint32_t moved;
    };
    const row rows[] = {
        {{units(128), units(128), units(128)}, {units(128), units(128), units(128)}, 0},
        {{units(48), units(128), units(128)}, {units(48), units(128), units(128)}, 0},
        {{0x2FFFF, units(128), units(128)}, {0x30000, units(128), units(128)}, 1},
        {{-units(10), units(128), units(128)}, {units(48), units(128), units(128)}, 1},
        {{units(40), units(40), units(128)}, {units(48), units(48), units(128)}, 1},
    };
    for (const row& r : rows) {
        place(r.from);
        EXPECT_EQ(call(CAMERA_CLIP, 0x100, POS), r.moved);
        EXPECT_EQ(at(), r.to);
    }
}

// The walk: past the start cell's open plane the neighbour's walls count; a passage straight
// back to the cell before ends the walk there; a walk that reaches a 101st cell gives up with
// nothing written; a body without a cell clips nothing.
TEST_F(CameraClip, TheCellWalk) {
    std::vector<box_cell> cells(2);
    cells[0].kinds[1] = 0;
    cells[0].neighbours[1] = 1;
    cells[1].origin[0] = 1;
    cells[1].size[1] = 512;
    cells[1].kinds[0] = 0;
    cells[1].kinds[4] = 0; // cell 1's floor is open
    cells[1].neighbours[4] = 0;
    track_spec t = box_track(cells);
    plant_track(t, TRACK_BLOCK);
    fresh_world();
    car_in(0);
    place({units(300), units(470), units(128)});
    EXPECT_EQ(call(CAMERA_CLIP, 0, POS), 1u);
    EXPECT_EQ(at(), (std::array<int32_t, 3>{units(300), units(464), units(128)})) << "cell 1's wall at 512.0";

    // Cell 1's open plane back to cell 0 moved to x = 300.0: at 280.0 the walk goes 0, 1, 0
    // and stops in cell 0, whose floor pushes.
    t.planes[6] = {{4096, 0, 0}, -44, 0, 0};
    plant_track(t, TRACK_BLOCK);
    fresh_world();
    car_in(0);
    place({units(280), units(128), units(20)});
    EXPECT_EQ(call(CAMERA_CLIP, 0, POS), 1u);
    EXPECT_EQ(at(), (std::array<int32_t, 3>{units(280), units(128), units(48)}));

    // Three cells whose open planes always lie behind the position: 0, 1, 2, 0, ... for ever.
    std::vector<box_cell> ring(3);
    for (uint16_t c = 0; c < 3; c++) {
        ring[c].kinds[0] = 0;
        ring[c].neighbours[0] = (uint16_t)((c + 1) % 3);
    }
    track_spec r = box_track(ring);
    for (uint32_t c = 0; c < 3; c++) r.planes[6 * c].distance = -30000;
    plant_track(r, TRACK_BLOCK);
    fresh_world();
    car_in(0);
    place({units(10), units(10), units(10)});
    EXPECT_EQ(call(CAMERA_CLIP, 0, POS), 0u);
    EXPECT_EQ(at(), (std::array<int32_t, 3>{units(10), units(10), units(10)}));

    plant_track(box_track({box_cell{}}), TRACK_BLOCK);
    fresh_world();
    uint32_t b = car_in(0);
    SH(LW(b + 88), 0xFFFF);
    call(LIST_CLEAR, b + 116);
    call(LIST_INSERT, b + 116, 0xFFFF);
    place({units(10), units(10), units(10)});
    EXPECT_EQ(call(CAMERA_CLIP, 0, POS), 0u);
    EXPECT_EQ(at(), (std::array<int32_t, 3>{units(10), units(10), units(10)})) << "a body without a cell";
}

// A road strip with a section 100.0 wide and 80.0 high (the pushes below need 68.0 and
// 58.0): 10.0 above the road and 20.0 from the wall Q0-Q1 the camera goes 38.0 along the
// section's height and 28.0 across it.
TEST_F(CameraClip, ARoadStripsSectionKeepsTheCameraIn) {
    box_cell c;
    c.flags = 0x800;
    track_spec t = box_track({c});
    t.planes[0] = {{0, 4096, 0}, 0, 0, 1};
    t.planes[1] = {{0, -4096, 0}, 256, 0, 1};
    t.sections.push_back({0, 0, 0, 0, 0, 80, 100, 0, 0, 100, 0, 80});
    t.sections.push_back({0, 256, 0, 0, 256, 80, 100, 256, 0, 100, 256, 80});
    plant_track(t, TRACK_BLOCK);
    fresh_world();
    car_in(0);
    place({units(20), units(128), units(10)});
    EXPECT_EQ(call(CAMERA_CLIP, 0, POS), 1u);
    EXPECT_EQ(at(), (std::array<int32_t, 3>{units(48), units(128), units(48)}));
}

TEST_F(CameraClip, ACustomTrackHandsTheClipToItsHook) {
    static uint32_t seen[2];
    track_view_hooks.active = custom_track;
    track_physics_hooks.camera_clip = [](uint32_t i, uint32_t p) {
        seen[0] = i;
        seen[1] = p;
        return 7;
    };
    EXPECT_EQ(call(CAMERA_CLIP, 0x1203, POS), 7u);
    EXPECT_EQ(seen[0], 0x1203u) << "the raw a0";
    EXPECT_EQ(seen[1], POS);
}

// ---------------------------------------------------------------------------
// Road frame

class RoadFrame : public Queries {
protected:
    static constexpr uint32_t FORWARD = 0x80180000u, UP = 0x80180010u;
    track_spec t;
    // Cell 0 a 0x9000 cell: walls at x = 0 and on the floor, open ends along y (into cells 2
    // and 3); its +x plane and its roof open upward onto the stacked cell 1 above (all open).
    void SetUp() override {
        Queries::SetUp();
        std::vector<box_cell> cells(4);
        cells[0].flags = 0x9000;
        cells[0].kinds[1] = 0, cells[0].neighbours[1] = 2;
        cells[0].kinds[2] = 0, cells[0].neighbours[2] = 2;
        cells[0].kinds[3] = 0, cells[0].neighbours[3] = 3;
        cells[0].kinds[5] = 0, cells[0].neighbours[5] = 1;
        cells[1].origin[2] = 1;
        for (int p = 0; p < 6; p++) cells[1].kinds[p] = 0;
        t = box_track(cells);
        t.planes[1] = {{0, 0, -4096}, 256, 1, 0};
        plant_track(t, TRACK_BLOCK);
        fresh_world();
    }
    std::array<int32_t, 4> vec(uint32_t at) {
        return {(int32_t)LW(at), (int32_t)LW(at + 4), (int32_t)LW(at + 8), (int32_t)LW(at + 12)};
    }
};

// 10.0 above the floor and 30.0 from the wall at x = 0: weights 3072 and 1024, the up
// direction three to one toward the floor; along the road the ends' normals, both +y.
TEST_F(RoadFrame, TheNearerWallWeighsMore) {
    car_in(0, {units(30), units(128), units(10)});
    for (uint32_t at = FORWARD; at < UP + 16; at += 4) SW(at, 0xEEEE);
    EXPECT_EQ(call(ROAD_FRAME, 0x100, FORWARD, UP), 1u);
    EXPECT_EQ(vec(FORWARD), (std::array<int32_t, 4>{0, 4096, 0, 0}));
    int32_t length = (int32_t)model_length(1024, 0, 3072);
    EXPECT_EQ(vec(UP), (std::array<int32_t, 4>{console_fixed_div(1024, length), 0, console_fixed_div(3072, length), 0}));
}

// Cells it refuses, with nothing written: one flag of the two only, a cell without its stacked
// neighbour, a cell with one upright passage only.
TEST_F(RoadFrame, OtherCellsAndIncompleteCellsWriteNothing) {
    uint32_t cells = LW(TRACK_BLOCK + 216), planes = LW(TRACK_BLOCK + 224);
    struct row {
        uint16_t flags;
        std::vector<uint32_t> walled; // planes made walls
    };
    const row rows[] = {{0x8000, {}}, {0x1000, {}}, {0x9000, {1, 5}}, {0x9000, {3}}};
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << r.flags << " walls " << r.walled.size());
        SetUp();
        car_in(0, {units(30), units(128), units(10)});
        SH(cells, r.flags);
        for (uint32_t p : r.walled) SB(planes + 12 * p + 10, 1);
        for (uint32_t at = FORWARD; at < UP + 16; at += 4) SW(at, 0xEEEE);
        EXPECT_EQ(call(ROAD_FRAME, 0, FORWARD, UP), 0u);
        for (uint32_t at = FORWARD; at < UP + 16; at += 4) EXPECT_EQ(LW(at), 0xEEEEu);
    }
}

TEST_F(RoadFrame, ACustomTrackHandsTheFrameToItsHook) {
    static uint32_t seen[3];
    track_view_hooks.active = custom_track;
    track_physics_hooks.camera_road = [](uint32_t i, uint32_t f, uint32_t u) {
        seen[0] = i;
        seen[1] = f;
        seen[2] = u;
        return 1;
    };
    EXPECT_EQ(call(ROAD_FRAME, 0x305, FORWARD, UP), 1u);
    EXPECT_EQ(seen[0], 0x305u);
    EXPECT_EQ(seen[1], FORWARD);
    EXPECT_EQ(seen[2], UP);
}

} // namespace

namespace {

// The seam's defaults answer for no custom track: with a custom track said to be in force but
// no runtime behind the three hooks, the wrong-way hook changes nothing and the camera hooks
// answer 0 with nothing written.
TEST_F(Queries, TheHooksDefaultsWriteNothing) {
    track_view_hooks.active = custom_track;
    constexpr uint32_t A = 0x80180000u, B = 0x80180010u;
    for (uint32_t at = A; at < B + 16; at += 4) SW(at, 0xEEEE);
    SW(actor + 2160, 321);
    SB(actor + 2156, 1);
    call(WRONG_WAY, actor, 100);
    EXPECT_EQ(LW(actor + 2160), 321u);
    EXPECT_EQ(LBU(actor + 2156), 1u);
    EXPECT_EQ(call(CAMERA_CLIP, 0, A), 0u);
    EXPECT_EQ(call(ROAD_FRAME, 0, A, B), 0u);
    for (uint32_t at = A; at < B + 16; at += 4) EXPECT_EQ(LW(at), 0xEEEEu);
}

} // namespace

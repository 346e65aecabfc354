// Bodies in the collision world on the three-cell track, with the real heap: membership by
// kind (cells, world lists, ids, the open planes of a point car body), ids running out; the
// cars' bodies (a full car body with four contact records, a point car body, a car without a
// physics mode): corners, cells, lists, ids and the first follow-up; the body transforms with
// their rest tests; the re-link of a respawn and the race end's teardown, which leave the pool
// whole, also after a hundred respawns; heap failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/seams/track_actors.h"
#include "runtime/seams/track_physics.h"
#include "tests/recomp/game_physics_support.h"
#include "tests/support/guest_library.h"

namespace {

using namespace physics_test;

constexpr uint32_t TRACK_BLOCK = 0x80100000u;
constexpr uint32_t BODIES = 0x80110000u, TABLES = 0x80112000u;

std::vector<std::string> hooks;
void hook_physics(uint32_t actor) { hooks.push_back("physics " + std::to_string((actor - ACTORS) / ACTOR_SIZE)); }
void hook_trace(uint32_t actor, uint32_t routine, uint32_t) {
    char text[64];
    std::snprintf(text, sizeof text, "trace %u %08x", (actor - ACTORS) / ACTOR_SIZE, routine);
    hooks.push_back(text);
}
void hook_spawn(uint32_t actor) {
    hooks.push_back("spawn " + std::to_string((actor - ACTORS) / ACTOR_SIZE) + " body " +
                    std::to_string(LW(actor + 2312) != 0));
}

void (*real_alloc)(void);
void (*real_free)(void);
int allocations, fail_at;
std::vector<uint32_t> freed;

class Bodies : public ::testing::Test {
protected:
    void SetUp() override {
        guest_runtime_reset();
        plant_maths_tables();
        call(0x800A447Cu, HEAP_START, HEAP_SIZE);
        plant_track(three_cell_track(), TRACK_BLOCK);
        fresh_world();
        hooks.clear();
        freed.clear();
        allocations = 0;
        fail_at = -1;
        sandbox_fake(FOLLOW_UP, [](const sandbox_args& a) {
            hooks.push_back("follow-up " + std::to_string(a.a[1]) + " flag " + std::to_string(a.a[2]));
        });
        real_alloc = *psx_slot(HEAP_ALLOC);
        real_free = *psx_slot(HEAP_FREE);
        sandbox_fake(HEAP_ALLOC, [](const sandbox_args& a) {
            R[4] = a.a[0];
            if (allocations++ == fail_at) R[2] = 0;
            else real_alloc();
        });
        sandbox_fake(HEAP_FREE, [](const sandbox_args& a) {
            freed.push_back(a.a[0]);
            R[4] = a.a[0];
            real_free();
        });
        track_physics_hooks.actor_physics = hook_physics;
        track_actor_hooks.reset_trace = hook_trace;
        track_actor_hooks.spawn = hook_spawn;
    }
    void TearDown() override {
        track_physics_hooks_set_defaults();
        track_actor_hooks_set_defaults();
    }

    // A body of `kind` whose corners lie in `cells`.
    uint32_t body(uint32_t i, uint8_t kind, const std::vector<uint16_t>& cells) {
        uint32_t b = BODIES + 144 * i, table = TABLES + 64 * i;
        std::vector<uint8_t> zero(144, 0);
        guest_write(b, zero.data(), 144);
        SB(b + 96, kind);
        SB(b + 76, (uint32_t)cells.size());
        SW(b + 88, table);
        for (uint32_t c = 0; c < cells.size(); c++) SH(table + 2 * c, cells[c]);
        return b;
    }
    static uint32_t cell_list(uint32_t c) { return TRACK_BLOCK + 240 + 20 * c + 16; }
    static std::vector<listed> with(std::vector<listed> l) { return l; }
    uint32_t car_body(uint32_t actor) {
        call(CAR_BODY, actor);
        return LW(actor + 2312);
    }
};

// ---------------------------------------------------------------------------
// Membership

TEST_F(Bodies, EachKindJoinsItsListsCellsAndIdRangeAndLeavesThemAll) {
    struct row {
        uint8_t kind;
        std::vector<uint32_t> lists;
        uint32_t id;
    };
    const row rows[] = {
        {0, {ALL_BODIES}, 32},
        {1, {ALL_BODIES, TRACKED, SOLVER}, 0},
        {2, {ALL_BODIES, TRACKED}, 0},
        {3, {ALL_BODIES, TRACKED, FULL_CARS, CAR_BODIES, SOLVER}, 0},
        {5, {ALL_BODIES}, 32},
        {6, {ALL_BODIES, TRACKED, SOLVER}, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE("kind " + std::to_string(r.kind));
        SetUp();
        uint32_t b = body(0, r.kind, {0, 0, 1, 1, 1, 2, 2, 2});
        call(BODY_ADD, b);
        for (uint32_t head = ALL_BODIES; head <= POINT_CARS; head += 4) {
            bool on = std::find(r.lists.begin(), r.lists.end(), head) != r.lists.end();
            EXPECT_EQ(list_at(head), on ? with({{b, 1}}) : with({})) << std::hex << head;
        }
        EXPECT_EQ(LW(b), r.id);
        EXPECT_EQ(LBU(IDS + r.id), 1u);
        EXPECT_EQ(list_at(b + 116), with({{2, 3}, {1, 3}, {0, 2}}));
        EXPECT_EQ(list_at(cell_list(0)), with({{b, 2}}));
        EXPECT_EQ(list_at(cell_list(1)), with({{b, 3}}));
        EXPECT_EQ(list_at(cell_list(2)), with({{b, 3}}));
        call(BODY_REMOVE, b);
        for (uint32_t head = ALL_BODIES; head <= POINT_CARS; head += 4) EXPECT_EQ(LW(head), 0u);
        for (uint32_t c = 0; c < 3; c++) EXPECT_EQ(LW(cell_list(c)), 0u);
        EXPECT_EQ(LW(b + 116), 0u);
        EXPECT_EQ(LBU(IDS + r.id), 0u);
        EXPECT_EQ(LW(b), r.id) << "the body keeps its old id number";
        EXPECT_EQ(free_nodes(), 512u);
    }
}

// A point car body is also registered across the open planes of its first cell: cell 1 opens
// onto cells 0 and 2. Its own cell list names its cell only.
TEST_F(Bodies, APointCarBodyIsRegisteredAcrossTheOpenPlanesOfItsCell) {
    uint32_t b = body(0, 4, {1});
    call(BODY_ADD, b);
    EXPECT_EQ(list_at(POINT_CARS), with({{b, 1}}));
    EXPECT_EQ(list_at(CAR_BODIES), with({{b, 1}}));
    EXPECT_EQ(list_at(SOLVER), with({}));
    EXPECT_EQ(list_at(b + 116), with({{1, 1}}));
    for (uint32_t c = 0; c < 3; c++) EXPECT_EQ(list_at(cell_list(c)), with({{b, 1}})) << c;
    call(BODY_REMOVE, b);
    for (uint32_t c = 0; c < 3; c++) EXPECT_EQ(LW(cell_list(c)), 0u) << c;
    EXPECT_EQ(free_nodes(), 512u);
}

// With ids 0..31 held, a moving body gets none: it holds 0xFF, shares no row of the pair axis
// table, and its removal frees no id (the console's removal freed id 0). Static bodies have
// their own range.
TEST_F(Bodies, AMovingBodyWithoutAFreeIdHoldsNone) {
    for (uint32_t i = 0; i < 32; i++) call(BODY_ADD, body(i, 6, {0}));
    uint32_t late = body(40, 6, {1});
    ::testing::internal::CaptureStderr();
    call(BODY_ADD, late);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(LW(late), 0xFFu);
    EXPECT_NE(log.find("collision: no free body id for the body at 0x"), std::string::npos) << log;
    EXPECT_EQ(list_at(ALL_BODIES).front(), (listed{late, 1})) << "still in the world";
    uint32_t prop = body(41, 0, {2});
    call(BODY_ADD, prop);
    EXPECT_EQ(LW(prop), 32u);
    call(BODY_REMOVE, late);
    for (uint32_t i = 0; i < 32; i++) EXPECT_EQ(LBU(IDS + i), 1u) << i;
    EXPECT_EQ(LBU(IDS + 32), 1u);

    // A loose body added, removed and added again: an empty cell list, the freed id again.
    call(BODY_REMOVE, BODIES + 144 * 5);
    uint32_t again = BODIES + 144 * 5;
    call(BODY_ADD, again);
    EXPECT_EQ(LW(again), 5u);
    EXPECT_EQ(list_at(again + 116), with({{0, 1}}));
}

// ---------------------------------------------------------------------------
// Cars

car_spec full_car() {
    car_spec c;
    c.mode = 2;
    c.position[0] = units(250);
    c.centre_offset[2] = units(2);
    c.box_centre[0] = units(1);
    c.box_centre[2] = units(-1);
    c.size[0] = units(40) + 1; // an odd size halves toward minus infinity
    c.parts = {{units(15), units(8), units(-5)}, {units(15), units(-8), units(-5)},
               {units(-15), units(8), units(-5)}, {units(-15), units(-8), units(-5)}};
    return c;
}
car_spec point_car() {
    car_spec c;
    c.mode = 1;
    c.position[0] = units(400);
    c.size[1] = -3;
    return c;
}

// Cars 0 (mode 2, four contact records), 1 (mode 1) and 2 (no physics mode), as lines
// 1229-1240 of the membership description put them: every body on the body list, ids 0, 1
// and 32.
TEST_F(Bodies, TwoCarsAndACarWithoutAPhysicsModeGetTheirBodies) {
    make_car(actor_at(0), full_car());
    make_car(actor_at(1), point_car());
    car_spec none = point_car();
    none.mode = 0;
    make_car(actor_at(2), none);
    uint32_t full = car_body(actor_at(0)), point = car_body(actor_at(1)), other = car_body(actor_at(2));

    // The full car body: half-extents a unit over half the size, 12 corners, the radius of
    // the enlarged half-extents.
    EXPECT_EQ(LBU(full + 96), 3u);
    EXPECT_EQ(LW(full + 100), actor_at(0) + 48);
    EXPECT_EQ(LW(full + 104), actor_at(0));
    EXPECT_EQ((int32_t)LW(full + 28), units(20) + 4096);
    EXPECT_EQ((int32_t)LW(full + 32), units(10) + 4096);
    EXPECT_EQ((int32_t)LW(full + 36), units(5) + 4096);
    EXPECT_EQ(LW(full + 40), 0x5A5Au);
    ASSERT_EQ(LBU(full + 76), 12u);
    EXPECT_EQ(LW(full + 92), model_length(units(20) + 4096, units(10) + 4096, units(5) + 4096));
    uint32_t corners = LW(full + 80);
    std::vector<std::array<int32_t, 3>> want;
    for (const auto& p : full_car().parts) want.push_back({p[0] - units(1), p[1], p[2] + units(1)});
    for (uint32_t k = 0; k < 8; k++)
        want.push_back({(k & 4) ? -units(20) : units(20), (k & 2) ? -units(10) : units(10), (k & 1) ? -units(5) : units(5)});
    for (uint32_t i = 0; i < 12; i++) {
        for (uint32_t c = 0; c < 3; c++) EXPECT_EQ((int32_t)LW(corners + 16 * i + 4 * c), want[i][c]) << i;
        EXPECT_EQ(LW(corners + 16 * i + 12), 0u);
        EXPECT_EQ(LW(LW(full + 84) + 16 * i), 0u) << "world corners wait for the transforms";
    }
    // Cells: the box spans x = 230..270 around the line x = 256 between cells 0 and 1.
    std::vector<uint16_t> cells;
    for (uint32_t i = 0; i < 12; i++) cells.push_back((uint16_t)LHU(LW(full + 88) + 2 * i));
    EXPECT_EQ(cells, (std::vector<uint16_t>{1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0}));

    // The point car body: half the size (-3 halves to -2), one corner at the box centre.
    EXPECT_EQ(LBU(point + 96), 4u);
    EXPECT_EQ((int32_t)LW(point + 28), units(20));
    EXPECT_EQ((int32_t)LW(point + 32), -2);
    ASSERT_EQ(LBU(point + 76), 1u);
    for (uint32_t c = 0; c < 4; c++) EXPECT_EQ(LW(LW(point + 80) + 4 * c), 0u);
    EXPECT_EQ(LHU(LW(point + 88)), 1u);

    // No physics mode: kind 0, no corners, no tables, still in the world and in the car.
    EXPECT_EQ(LBU(other + 96), 0u);
    EXPECT_EQ(LBU(other + 76), 0u);
    EXPECT_EQ(LW(other + 80) | LW(other + 84) | LW(other + 88) | LW(other + 92), 0u);

    EXPECT_EQ(list_at(ALL_BODIES), with({{other, 1}, {point, 1}, {full, 1}}));
    EXPECT_EQ(list_at(TRACKED), with({{point, 1}, {full, 1}}));
    EXPECT_EQ(list_at(FULL_CARS), with({{full, 1}}));
    EXPECT_EQ(list_at(CAR_BODIES), with({{point, 1}, {full, 1}}));
    EXPECT_EQ(list_at(SOLVER), with({{full, 1}}));
    EXPECT_EQ(list_at(POINT_CARS), with({{point, 1}}));
    EXPECT_EQ(LW(full), 0u);
    EXPECT_EQ(LW(point), 1u);
    EXPECT_EQ(LW(other), 32u);
    EXPECT_EQ(list_at(full + 116), with({{0, 6}, {1, 6}}));
    EXPECT_EQ(list_at(cell_list(0)), with({{point, 1}, {full, 6}}));
    EXPECT_EQ(list_at(cell_list(1)), with({{point, 1}, {full, 6}}));
    EXPECT_EQ(list_at(cell_list(2)), with({{point, 1}}));

    // The first follow-up of every corner with the gate test off; the custom-track hooks around.
    std::vector<std::string> want_hooks = {"physics 0", "trace 0 8004c478"};
    for (uint16_t c : cells) want_hooks.push_back("follow-up " + std::to_string(c) + " flag 1");
    want_hooks.insert(want_hooks.end(), {"spawn 0 body 1", "physics 1", "trace 1 8004c478", "follow-up 1 flag 1",
                                         "spawn 1 body 1", "physics 2", "trace 2 8004c478", "spawn 2 body 1"});
    EXPECT_EQ(hooks, want_hooks);
}

// The transforms place the car bodies from their motion states: centre = position + centre
// offset, the car's orientation, world corners = M q / 4096 + centre.
TEST_F(Bodies, TheTransformsGiveTheCarsTheirWorldCorners) {
    car_spec full = full_car();
    const int16_t quarter[9] = {0, -4096, 0, 4096, 0, 0, 0, 0, 4096}; // a quarter turn about z
    std::copy(quarter, quarter + 9, full.orientation);
    make_car(actor_at(0), full);
    make_car(actor_at(1), point_car());
    uint32_t b0 = car_body(actor_at(0)), b1 = car_body(actor_at(1));
    SB(actor_at(0) + 1352, 3); // the parts in contact differ from the parts: no rest test
    call(BODY_TRANSFORMS);
    int32_t centre[3] = {units(250), 0, units(10) + units(2)};
    for (uint32_t c = 0; c < 3; c++) EXPECT_EQ((int32_t)LW(b0 + 12 + 4 * c), centre[c]);
    for (uint32_t e = 0; e < 9; e++) EXPECT_EQ((int16_t)LHU(b0 + 44 + 2 * e), quarter[e]);
    uint32_t corners = LW(b0 + 80), world = LW(b0 + 84);
    for (uint32_t i = 0; i < 12; i++) {
        int32_t q[3];
        for (uint32_t c = 0; c < 3; c++) q[c] = (int32_t)LW(corners + 16 * i + 4 * c);
        EXPECT_EQ((int32_t)LW(world + 16 * i), -q[1] + centre[0]) << i;
        EXPECT_EQ((int32_t)LW(world + 16 * i + 4), q[0] + centre[1]) << i;
        EXPECT_EQ((int32_t)LW(world + 16 * i + 8), q[2] + centre[2]) << i;
    }
    EXPECT_EQ((int32_t)LW(LW(b1 + 84)), units(400));
    EXPECT_EQ((int32_t)LW(LW(b1 + 84) + 8), units(10));
    EXPECT_EQ(LW(actor_at(0) + 48 + 484), 0u) << "the car's rest counter did not move";
    EXPECT_EQ(LW(actor_at(1) + 48 + 484), 1u) << "the point car's did";
}

// ---------------------------------------------------------------------------
// Re-link and teardown

TEST_F(Bodies, ARespawnMovesEveryCornerToTheResetCellAndTheTeardownGivesAllBack) {
    make_car(actor_at(0), full_car());
    make_car(actor_at(1), point_car());
    car_spec none = point_car();
    none.mode = 0;
    make_car(actor_at(2), none);
    uint32_t full = car_body(actor_at(0)), point = car_body(actor_at(1)), other = car_body(actor_at(2));
    hooks.clear();

    call(CAR_RELINK, actor_at(0), 0x10002); // the cell's low 16 bits
    for (uint32_t i = 0; i < 12; i++) EXPECT_EQ(LHU(LW(full + 88) + 2 * i), 2u);
    EXPECT_EQ(list_at(full + 116), with({{2, 12}}));
    EXPECT_EQ(list_at(cell_list(0)), with({{point, 1}}));
    EXPECT_EQ(list_at(cell_list(2)), with({{full, 12}, {point, 1}}));
    EXPECT_EQ(hooks, (std::vector<std::string>{"follow-up 2 flag 1"}));

    // The point car body's registrations across the open planes move with it: cell 0 opens onto
    // cell 1 only.
    uint32_t in_use = 512 - free_nodes();
    call(CAR_RELINK, actor_at(1), 0);
    EXPECT_EQ(list_at(point + 116), with({{0, 1}}));
    EXPECT_EQ(list_at(cell_list(0)), with({{point, 1}}));
    EXPECT_EQ(list_at(cell_list(1)), with({{point, 1}}));
    EXPECT_EQ(list_at(cell_list(2)), with({{full, 12}}));
    EXPECT_EQ(512 - free_nodes(), in_use - 1) << "one neighbour fewer";

    // A body without corners: only the follow-up.
    hooks.clear();
    call(CAR_RELINK, actor_at(2), 1);
    EXPECT_EQ(hooks, (std::vector<std::string>{"follow-up 1 flag 1"}));

    freed.clear();
    for (uint32_t i = 0; i < 3; i++) call(CAR_TEARDOWN, actor_at(i));
    EXPECT_EQ(LW(ALL_BODIES), 0u);
    for (uint32_t head = ALL_BODIES; head <= POINT_CARS; head += 4) EXPECT_EQ(LW(head), 0u);
    for (uint32_t c = 0; c < 3; c++) EXPECT_EQ(LW(cell_list(c)), 0u);
    EXPECT_EQ(free_nodes(), 512u);
    EXPECT_EQ(freed.size(), 9u) << "three tables and the record of each car, the record alone of the third";
    EXPECT_EQ(freed[3], full);
    EXPECT_EQ(freed[7], point);
    EXPECT_EQ(freed[8], other);
    for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(LBU(IDS + (i == 2 ? 32 : i)), 0u);

    // A car without a body on the list: nothing.
    freed.clear();
    call(CAR_TEARDOWN, actor_at(4));
    EXPECT_TRUE(freed.empty());
}

TEST_F(Bodies, AHundredRespawnsOfAPointCarLeaveThePoolWhole) {
    make_car(actor_at(1), point_car());
    uint32_t point = car_body(actor_at(1));
    const uint32_t neighbours[3] = {1, 2, 1}; // open-plane neighbours of cells 0, 1, 2
    for (uint32_t n = 0; n < 100; n++) {
        uint32_t cell = n % 3;
        call(CAR_RELINK, actor_at(1), cell);
        // Four world lists, its cell list, its cell's body list and the cells across.
        ASSERT_EQ(free_nodes(), 512u - 6 - neighbours[cell]) << "respawn " << n;
    }
    // The last respawn went to cell 0, which opens onto cell 1.
    EXPECT_EQ(list_at(cell_list(0)), with({{point, 1}}));
    EXPECT_EQ(list_at(cell_list(1)), with({{point, 1}}));
    EXPECT_EQ(list_at(cell_list(2)), with({}));
    call(CAR_TEARDOWN, actor_at(1));
    EXPECT_EQ(free_nodes(), 512u);
    EXPECT_EQ(LW(point + 116), 0u);
}

// ---------------------------------------------------------------------------
// Heap failures: the console used a record or tables at address 0.

TEST_F(Bodies, ACarBodyWithoutHeapStaysOutOfTheWorld) {
    // The record itself.
    make_car(actor_at(0), full_car());
    fail_at = 0;
    ::testing::internal::CaptureStderr();
    call(CAR_BODY, actor_at(0));
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("collision: no heap for the body of the car at 0x80128fcc"), std::string::npos) << log;
    EXPECT_EQ(LW(actor_at(0) + 2312), 0u);
    EXPECT_EQ(LW(ALL_BODIES), 0u);
    EXPECT_EQ(hooks.back(), "spawn 0 body 0");
    hooks.clear();
    call(CAR_RELINK, actor_at(0), 1);
    EXPECT_TRUE(hooks.empty()) << "no body to re-link";

    // Each of the three tables: the ones given go back, the body keeps no corners.
    for (int table = 1; table <= 3; table++) {
        SCOPED_TRACE("table " + std::to_string(table));
        SetUp();
        make_car(actor_at(0), full_car());
        fail_at = table;
        ::testing::internal::CaptureStderr();
        call(CAR_BODY, actor_at(0));
        log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("collision: no heap for the 12 corners of the body of the car at 0x80128fcc"), std::string::npos)
            << log;
        uint32_t b = LW(actor_at(0) + 2312);
        ASSERT_NE(b, 0u);
        EXPECT_EQ(LBU(b + 76), 0u);
        EXPECT_EQ(LW(b + 80) | LW(b + 84) | LW(b + 88), 0u);
        EXPECT_EQ(freed.size(), (size_t)(table - 1)) << "the tables given before";
        EXPECT_EQ(LW(ALL_BODIES), 0u);
        EXPECT_EQ(free_nodes(), 512u);
        freed.clear();
        call(CAR_TEARDOWN, actor_at(0));
        EXPECT_EQ(freed, (std::vector<uint32_t>{b})) << "the record goes back at the race's end";
        EXPECT_EQ(LW(actor_at(0) + 2312), 0u);
    }
}

// ---------------------------------------------------------------------------
// Body transforms

class Transforms : public Bodies {
protected:
    static constexpr uint32_t STATE = 0x80120000u, CORNERS = 0x80121000u, WORLD = 0x80121100u;
    uint32_t moving(uint8_t kind, uint32_t n = 2) {
        uint32_t b = body(0, kind, std::vector<uint16_t>(n, 0));
        SW(b + 80, CORNERS);
        SW(b + 84, WORLD);
        for (uint32_t i = 0; i < n; i++) {
            SW(CORNERS + 16 * i, units(1) * (i + 1));
            SW(CORNERS + 16 * i + 4, units(2));
            SW(CORNERS + 16 * i + 8, 0);
            SW(WORLD + 16 * i + 12, 0xFACE0000u + i);
        }
        std::vector<uint8_t> zero(488, 0);
        guest_write(STATE, zero.data(), 488);
        SW(STATE + 220, units(7));
        SW(STATE + 204, units(1));
        for (uint32_t e = 0; e < 9; e++) SH(STATE + 272 + 2 * e, e % 4 == 0 ? 4096 : 0);
        if (kind != 0 && kind != 2 && kind != 5) SW(b + 100, STATE);
        call(LIST_INSERT, ALL_BODIES, b);
        return b;
    }
};

TEST_F(Transforms, RestTestsCountQuietPassesToTheirLimits) {
    struct row {
        const char* what;
        uint8_t kind;
        int32_t speed, spin, accelerator;
        uint32_t counter_before;
        uint32_t counter_after, asleep_after;
    };
    const row rows[] = {
        {"a body just quiet enough", 6, 0x5FFFF, 0x1921, 0, 5, 6, 0},
        {"too fast", 6, 0x60000, 0, 0, 5, 0, 0},
        {"spinning too fast", 1, 0, 0x1922, 0, 5, 0, 0},
        {"the 40th quiet pass", 4, 0, 0, 0, 39, 40, 1},
        {"a counter past 40 puts it to rest again", 1, 0, 0, 0, 200, 201, 1},
        {"a car just quiet enough", 3, 0x17FFF, 713, 0, 3, 4, 0},
        {"a car too fast", 3, 0x18000, 0, 0, 3, 0, 0},
        {"a car spinning", 3, 0, 714, 0, 3, 0, 0},
        {"a car with its accelerator on", 3, 0, 0, 1, 3, 0, 0},
        {"the car's 16th quiet pass", 3, 0, 0, 0, 15, 16, 1},
        {"a kind the table does not name counts as a body", 9, 0x5FFFF, 0, 0, 39, 40, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        uint32_t b = moving(r.kind);
        if (r.kind == 3) {
            make_car(actor_at(0), car_spec{});
            SW(b + 104, actor_at(0));
            SW(actor_at(0) + 20, (uint32_t)r.accelerator);
        }
        SW(STATE + 268, (uint32_t)r.speed);
        SW(STATE + 432, (uint32_t)r.spin);
        SW(STATE + 484, r.counter_before);
        call(BODY_TRANSFORMS);
        EXPECT_EQ(LW(STATE + 484), r.counter_after);
        EXPECT_EQ(LBU(STATE + 480), r.asleep_after);
        EXPECT_EQ((int32_t)LW(b + 12), units(8)) << "placed: position + centre offset";
    }
}

TEST_F(Transforms, EachKindIsHandledAsItsOwnerMovesIt) {
    // Kinds 0 and 5 are never written.
    for (uint8_t kind : {0, 5}) {
        SetUp();
        uint32_t b = moving(kind);
        std::vector<uint8_t> before = guest_read(b, 144), world = guest_read(WORLD, 32);
        call(BODY_TRANSFORMS);
        EXPECT_EQ(guest_read(b, 144), before) << (int)kind;
        EXPECT_EQ(guest_read(WORLD, 32), world) << (int)kind;
    }
    // Kind 2: world corners from its own pose; no motion state read.
    SetUp();
    uint32_t b = moving(2);
    SW(b + 12, units(100));
    SH(b + 44, 4096);
    SH(b + 52, 4096);
    SH(b + 60, 4096);
    call(BODY_TRANSFORMS);
    EXPECT_EQ((int32_t)LW(WORLD), units(101));
    EXPECT_EQ((int32_t)LW(WORLD + 16), units(102));
    EXPECT_EQ((int32_t)LW(WORLD + 4), units(2));
    EXPECT_EQ(LW(WORLD + 12), 0xFACE0000u) << "the fourth word keeps what it held";
    // At rest: nothing of it changes, its counter included.
    SetUp();
    b = moving(1);
    SB(STATE + 480, 1);
    SW(STATE + 484, 7);
    std::vector<uint8_t> before = guest_read(b, 144);
    call(BODY_TRANSFORMS);
    EXPECT_EQ(guest_read(b, 144), before);
    EXPECT_EQ(LW(STATE + 484), 7u);
    EXPECT_EQ(LW(WORLD), 0u);
    // No corners: still placed and tested.
    SetUp();
    b = moving(6, 0);
    call(BODY_TRANSFORMS);
    EXPECT_EQ((int32_t)LW(b + 12), units(8));
    EXPECT_EQ(LW(STATE + 484), 1u);
    // A moving kind without a motion state is passed over.
    SetUp();
    b = moving(1);
    SW(b + 100, 0);
    std::vector<uint8_t> low = guest_read(0x80000000u, 0x200);
    call(BODY_TRANSFORMS);
    EXPECT_EQ(LW(b + 12), 0u);
    EXPECT_EQ(guest_read(0x80000000u, 0x200), low);
}

} // namespace

// The collision world's init and free and the track collision data's loader on the system
// core's file system over a test-made data file holding the three-cell track: the table
// addresses, the gate progress table, the triggers' animations, the pool and the body ids;
// the mirror image and its undoing; files and set-ups the loader refuses, with nothing of them
// written; and the cell lookup.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/recomp/game_physics_support.h"
#include "tests/support/guest_data.h"
#include "tests/support/recorders.h"

namespace {

using namespace physics_test;

constexpr uint32_t SETUP = 0x80138C94u;
constexpr uint32_t NODES = 500;            // the racing line's node count the double gives
constexpr uint32_t GATE_PATTERN = 0xA5A50000u;

std::vector<uint32_t> animations, trigger_setups;
std::vector<uint32_t> refused_animations;

class TrackData : public physics_files {
protected:
    uint32_t block = 0;
    std::string log;

    // Starts the file system over the given file as OVAL3COL, with the race set-up naming it.
    void start_with(const std::vector<uint8_t>& file, uint32_t flags = 0, uint32_t gates = 3) {
        start_files({{"OVAL3COL", file}});
        guest_data_plant_string("collision_file_format", "%s%d.col");
        std::vector<uint8_t> zero(64, 0);
        guest_write(SETUP, zero.data(), 64);
        SW(SETUP, flags);
        guest_write_string(SETUP + 4, "oval");
        SB(SETUP + 23, 3);
        SB(SETUP + 26, gates);
        SW(SETUP + 28, 0x80u);
        for (uint32_t i = 0; i < 128; i++) SB(IDS + i, 0x77);
        for (uint32_t g = 0; g < 14; g++) SW(GATES - 4 + 4 * g, GATE_PATTERN + g); // the words around the table too
        animations.clear();
        trigger_setups.clear();
        refused_animations.clear();
        sandbox_fake(NODE_COUNT, [](const sandbox_args&) { R[2] = NODES; });
        sandbox_fake(TRIGGERS_SETUP, [](const sandbox_args& a) {
            trigger_setups.push_back(a.a[0]);
            trigger_setups.push_back(a.a[1]);
        });
        sandbox_fake(TRIGGERS_FREE);
        sandbox_fake(ANIMATION_ENABLE, [](const sandbox_args& a) {
            animations.push_back(a.a[0]);
            R[2] = std::find(refused_animations.begin(), refused_animations.end(), a.a[0]) == refused_animations.end();
        });
    }
    uint32_t init() {
        ::testing::internal::CaptureStderr();
        uint32_t r = call(WORLD_INIT, SETUP);
        log = ::testing::internal::GetCapturedStderr();
        block = LW(TRACK_DATA);
        return r;
    }
    uint32_t gate(uint32_t k) { return LW(GATES - 4 + 4 * k); } // gate k at 0x8012dca8 + 4k
};

// ---------------------------------------------------------------------------
// Init and free

TEST_F(TrackData, InitLoadsThePreparedTrackAndFreeGivesItAllBack) {
    std::vector<uint8_t> file = track_file(three_cell_track());
    start_with(file);
    ASSERT_EQ(init(), 1u) << log;
    EXPECT_EQ(LW(WORLD_TICK), 100u);
    EXPECT_EQ(LW(OPTION_WORD), 0x80u);
    EXPECT_EQ(LW(NODE_COUNT_WORD), NODES);
    EXPECT_EQ(LW(GATE_COUNT), 3u);
    EXPECT_EQ(LW(FREE_HEAD), POOL);
    EXPECT_EQ(free_nodes(), 512u);
    ASSERT_GE(block, HEAP_START);
    ASSERT_LT(block, HEAP_START + HEAP_SIZE);
    EXPECT_EQ(LW(WORLD_DRAWING_TRACK), block) << "engine service +96 keeps the track";
    const uint32_t tables[6] = {240, 300, 348, 564, 584, 596};
    for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(LW(block + 216 + 4 * i), block + tables[i]) << "table " << i;
    std::vector<uint8_t> loaded = guest_read(block, (uint32_t)file.size());
    std::fill(loaded.begin() + 216, loaded.begin() + 240, 0);
    std::fill(file.begin() + 216, file.begin() + 240, 0);
    EXPECT_EQ(loaded, file) << "the file as read, but for the table addresses";
    // Gate 1 takes its cell's 10 x 7; gates 2 and 3 the node count; the rest keep their words.
    EXPECT_EQ(gate(1), 70u);
    EXPECT_EQ(gate(2), NODES);
    EXPECT_EQ(gate(3), NODES);
    for (uint32_t k = 4; k <= 13; k++) EXPECT_EQ(gate(k), GATE_PATTERN + k) << k;
    EXPECT_EQ(animations, (std::vector<uint32_t>{3, 5}));
    EXPECT_EQ(trigger_setups, (std::vector<uint32_t>{1, block + 584}));
    for (uint32_t i = 0; i < 128; i++) ASSERT_EQ(LBU(IDS + i), 0u) << "body id " << i;

    // Bodies of the race are long gone by the free; nodes still on the lists go back.
    call(LIST_INSERT, ALL_BODIES, 0x80150000u);
    call(LIST_INSERT, POINT_CARS, 0x80150000u);
    call(LIST_INSERT, TRACKED, 0x80150090u);
    EXPECT_EQ(call(WORLD_FREE), 1u);
    EXPECT_EQ(sandbox_fake_calls(TRIGGERS_FREE).size(), 1u);
    for (uint32_t head = ALL_BODIES; head <= POINT_CARS; head += 4) EXPECT_EQ(LW(head), 0u);
    EXPECT_EQ(free_nodes(), 512u);
    EXPECT_EQ(freed, (std::vector<uint32_t>{block}));
    EXPECT_EQ(LW(TRACK_DATA), 0u);
}

TEST_F(TrackData, ASecondRaceStartsFromAFreshWorld) {
    start_with(track_file(three_cell_track()));
    ASSERT_EQ(init(), 1u);
    SW(WORLD_TICK, 5000);
    call(LIST_INSERT, ALL_BODIES, 1);
    SB(IDS + 3, 1);
    // What the race left in both axis tables stays through the free and the next init.
    SB(PAIR_AXES + 130, 7);
    SW(OVERLAPS + 8, 0xFFFFF000u);
    call(WORLD_FREE);
    ASSERT_EQ(init(), 1u);
    EXPECT_EQ(LBU(PAIR_AXES + 130), 7u) << "the pair axis table outlives the race";
    EXPECT_EQ(LW(OVERLAPS + 8), 0xFFFFF000u) << "and so does the axis overlap table";
    EXPECT_EQ(LW(WORLD_TICK), 100u);
    EXPECT_EQ(LW(FREE_HEAD), POOL) << "the pool is chained from scratch";
    EXPECT_EQ(LBU(IDS + 3), 0u);
    EXPECT_EQ(freed.size(), 1u);
}

// Every cell's body list starts empty whatever the file held there: the list code follows it.
TEST_F(TrackData, CellBodyListsFromTheFileAreCleared) {
    track_spec t = three_cell_track();
    for (auto& c : t.cells) c.body_list = 0x80001234u;
    start_with(track_file(t));
    ASSERT_EQ(init(), 1u);
    for (uint32_t c = 0; c < 3; c++) EXPECT_EQ(LW(block + 240 + 20 * c + 16), 0u) << c;
}

// ---------------------------------------------------------------------------
// Gates

// The loader is called as the init calls it (gate count and node count in their words), so
// that the words around the table show what it wrote; the last row goes through the init.
TEST_F(TrackData, GatesTakeTheLeastProgressOfTheirCellsWithinTwelve) {
    struct row {
        const char* what;
        uint32_t gates;
        std::vector<std::pair<uint16_t, uint16_t>> gate_cells; // gate number, progress
        std::vector<std::pair<uint32_t, uint32_t>> want;       // gate (0 and 13 the words around), word
        bool through_init;
    };
    const row rows[] = {
        {"two cells of one gate: the smaller", 3, {{2, 30}, {2, 12}}, {{1, NODES}, {2, 120}, {3, NODES}, {4, GATE_PATTERN + 4}}, false},
        {"progress at the node count keeps it", 2, {{1, 50}, {2, 60}}, {{1, NODES}, {2, NODES}}, false},
        {"no gates: the words stay, gate cells still lower theirs", 0, {{1, 3}, {2, 60}},
         {{1, 30}, {2, 600}, {3, GATE_PATTERN + 3}}, false},
        {"twelve gates fill the table to its last word", 12, {{12, 4}}, {{11, NODES}, {12, 40}, {13, GATE_PATTERN + 13}}, false},
        {"gate numbers 0 and 13 are skipped", 12, {{0, 1}, {13, 1}},
         {{0, GATE_PATTERN}, {1, NODES}, {12, NODES}, {13, GATE_PATTERN + 13}}, false},
        {"a set-up with 13 gates is cut to 12", 13, {{1, 2}}, {{1, 20}, {12, NODES}, {13, GATE_PATTERN + 13}}, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        track_spec t = three_cell_track();
        t.cells[1].flags = 0;
        for (auto [number, progress] : r.gate_cells) {
            cell_spec c;
            c.flags = 0x0001;
            c.parameter = number;
            c.progress = progress;
            t.cells.push_back(c);
        }
        start_with(track_file(t), 0, r.gates);
        if (r.through_init) {
            ASSERT_EQ(init(), 1u) << log;
            EXPECT_EQ(LW(GATE_COUNT), 12u);
            EXPECT_NE(log.find("collision: the race set-up names 13 gates, the world keeps 12"), std::string::npos) << log;
        } else {
            SW(GATE_COUNT, r.gates);
            SW(NODE_COUNT_WORD, NODES);
            ASSERT_EQ(call(TRACK_LOAD, SETUP), 1u);
        }
        for (auto [k, word] : r.want) EXPECT_EQ(gate(k), word) << "gate " << k;
        TearDown();
    }
}

// ---------------------------------------------------------------------------
// Triggers

TEST_F(TrackData, TriggersEnableTheirAnimationsAndARefusalEndsTheLoad) {
    struct row {
        const char* what;
        uint16_t flags;
        std::vector<uint32_t> refused;
        uint32_t result;
        std::vector<uint32_t> enabled;
    };
    const row rows[] = {
        {"A and B", 0x6, {}, 1, {3, 5}},
        {"B alone starts nothing", 0x4, {}, 1, {}},
        {"A alone", 0x2, {}, 1, {3}},
        {"B refused", 0x6, {5}, 0, {3, 5}},
        {"A refused: B is not asked", 0x6, {3}, 0, {3}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        track_spec t = three_cell_track();
        t.triggers[0][0] = r.flags;
        start_with(track_file(t));
        refused_animations = r.refused;
        EXPECT_EQ(init(), r.result);
        EXPECT_EQ(animations, r.enabled);
        if (r.result == 0) {
            EXPECT_EQ(LW(TRACK_DATA), 0u);
            EXPECT_EQ(freed.size(), 1u) << "the block goes back at once";
            EXPECT_EQ(LBU(IDS), 0x77u) << "the body ids are not cleared";
            EXPECT_TRUE(trigger_setups.empty());
        }
        TearDown();
    }
}

// ---------------------------------------------------------------------------
// Mirroring

TEST_F(TrackData, AMirroredRaceLoadsTheMirrorImageAndMirroringAgainGivesTheTrackBack) {
    track_spec t = three_cell_track();
    t.cells[2].origin[0] = -128;
    t.sections[1][3] = -32768;
    t.cells.push_back(cell_spec{});
    t.cells[3].flags = 0x4000;
    t.cells[3].surface = 255;
    std::vector<uint8_t> file = track_file(t);
    start_with(file);
    ASSERT_EQ(init(), 1u);
    std::vector<uint8_t> plain = guest_read(block, (uint32_t)file.size());
    start_with(file, 0x40);
    ASSERT_EQ(init(), 1u);
    std::vector<uint8_t> mirrored = guest_read(block, (uint32_t)file.size());
    auto s16 = [](const std::vector<uint8_t>& b, size_t at) { return (int16_t)(b[at] | b[at + 1] << 8); };
    auto s32 = [](const std::vector<uint8_t>& b, size_t at) {
        return (int32_t)(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24);
    };
    // What changes: x of every grid position, cell origin, section point, plane normal and panel
    // vector; the surface byte of a feedback cell. What does not: everything else but the
    // grid's quaternions.
    std::vector<size_t> x16, x8 = {}, surface;
    for (size_t c = 0; c < 4; c++) {
        x8.push_back(240 + 20 * c + 5);
        if (t.cells[c].flags & 0x4000) surface.push_back(240 + 20 * c + 4);
    }
    for (size_t s = 0; s < 2; s++)
        for (size_t p = 0; p < 4; p++) x16.push_back(320 + 24 * s + 6 * p);
    for (size_t p = 0; p < 18; p++) x16.push_back(368 + 12 * p);
    for (size_t v = 0; v < 3; v++) x16.push_back(584 + 6 * v);
    std::vector<uint8_t> expected = plain;
    for (size_t s = 0; s < 6; s++) {
        size_t at = 24 + 16 * s;
        int32_t x = -s32(plain, at);
        for (int i = 0; i < 4; i++) expected[at + (size_t)i] = (uint8_t)((uint32_t)x >> (8 * i));
    }
    for (size_t at : x8) expected[at] = (uint8_t)-(int8_t)plain[at];
    for (size_t at : surface) expected[at] = (uint8_t)(255 - plain[at]);
    for (size_t at : x16) {
        uint16_t v = (uint16_t)-s16(plain, at);
        expected[at] = (uint8_t)v;
        expected[at + 1] = (uint8_t)(v >> 8);
    }
    std::copy(mirrored.begin() + 120, mirrored.begin() + 216, expected.begin() + 120);
    EXPECT_EQ(mirrored, expected);
    EXPECT_EQ((int8_t)mirrored[240 + 40 + 5], -128) << "an origin of -128 stays";
    EXPECT_EQ(s16(mirrored, 320 + 24 + 6), -32768) << "a halfword of -32768 stays";
    EXPECT_EQ(mirrored[240 + 60 + 4], 0u) << "255 becomes 0";
    EXPECT_EQ(mirrored[240 + 4], 245u) << "10 becomes 245";

    // The quaternions: the identity stays, a quarter turn about z turns the other way, within
    // what the matrix and quaternion routines round (the square-root table's steps).
    constexpr int32_t QUATERNION_ROUNDING = 32;
    for (size_t s = 1; s < 6; s++)
        for (int i = 0; i < 4; i++) EXPECT_EQ(s32(mirrored, 120 + 16 * s + 4 * (size_t)i), t.grid_orientation[s][i]) << s;
    EXPECT_EQ(s32(mirrored, 120 + 0), 0);
    EXPECT_EQ(s32(mirrored, 120 + 4), 0);
    EXPECT_NEAR(s32(mirrored, 120 + 8), -2896, QUATERNION_ROUNDING);
    EXPECT_NEAR(s32(mirrored, 120 + 12), 2896, QUATERNION_ROUNDING);

    // Mirroring once more gives the track as loaded, the quaternions within their rounding.
    call(TRACK_MIRROR);
    std::vector<uint8_t> back = guest_read(block, (uint32_t)file.size());
    for (size_t i = 0; i < 96; i += 4) EXPECT_NEAR(s32(back, 120 + i), s32(plain, 120 + i), QUATERNION_ROUNDING) << i;
    std::copy(plain.begin() + 120, plain.begin() + 216, back.begin() + 120);
    EXPECT_EQ(back, plain);
}

// ---------------------------------------------------------------------------
// Refusals

TEST_F(TrackData, FilesThatDoNotHoldTogetherAreRefusedWithNothingOfThemWritten) {
    struct row {
        const char* what;
        std::function<void(track_spec&)> spoil;
        int shorten; // bytes taken off the file's end
        const char* log;
    };
    const row rows[] = {
        {"shorter than the header", [](track_spec& t) { t = track_spec{}; }, 40, "shorter than its header"},
        {"a count past the file", [](track_spec&) {}, 1, "its tables run past the file"},
        {"a cell's planes past the plane table", [](track_spec& t) { t.cells[2].planes = 7; }, 0,
         "the planes of cell 2 lie outside their table"},
        {"a cell's panels past the panel table", [](track_spec& t) { t.cells[0].panels = 2; }, 0,
         "the panels of cell 0 lie outside their table"},
        {"a section cell without its second section",
         [](track_spec& t) {
             t.cells[1].flags = 0x0800;
             t.cells[1].parameter = 1;
         },
         0, "the sections of cell 1 lie outside their table"},
        {"a trigger cell past the trigger table", [](track_spec& t) { t.cells[2].parameter = 1; }, 0,
         "the trigger of cell 2 lies outside its table"},
        {"an open plane to a cell past the table", [](track_spec& t) { t.planes[7].neighbour = 3; }, 0,
         "open plane 7 leads to no cell"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        track_spec t = three_cell_track();
        r.spoil(t);
        std::vector<uint8_t> file = track_file(t);
        file.resize(file.size() - (size_t)r.shorten);
        start_with(file, 0x40);
        EXPECT_EQ(init(), 0u);
        EXPECT_NE(log.find(std::string("collision: track data \"oval3.col\" refused: ") + r.log), std::string::npos) << log;
        EXPECT_EQ(LW(TRACK_DATA), 0u);
        EXPECT_EQ(freed.size(), 1u) << "the block goes back";
        for (uint32_t k = 0; k <= 13; k++) EXPECT_EQ(gate(k), GATE_PATTERN + k) << "gate " << k;
        EXPECT_TRUE(animations.empty());
        EXPECT_TRUE(trigger_setups.empty());
        EXPECT_EQ(LBU(IDS), 0x77u);
        EXPECT_EQ(LW(FREE_HEAD), POOL) << "the pool is set up before the load";
        TearDown();
    }
}

TEST_F(TrackData, AMissingFileAFullHeapAndAShortReadEndTheLoad) {
    // No such file: nothing allocated.
    start_with(track_file(three_cell_track()));
    guest_write_string(SETUP + 4, "lake");
    EXPECT_EQ(init(), 0u);
    EXPECT_EQ(LW(TRACK_DATA), 0u);
    EXPECT_TRUE(freed.empty());
    EXPECT_EQ(LW(WORLD_TICK), 100u);
    TearDown();

    // A file larger than the heap: the console read it to address 0.
    track_spec big = three_cell_track();
    big.extra = HEAP_SIZE;
    start_with(track_file(big));
    std::vector<uint8_t> low = guest_read(0x80000000u, 1024);
    EXPECT_EQ(init(), 0u);
    EXPECT_NE(log.find("collision: no heap for the track data \"oval3.col\""), std::string::npos) << log;
    EXPECT_EQ(LW(TRACK_DATA), 0u);
    EXPECT_EQ(guest_read(0x80000000u, 1024), low);
    TearDown();

    // A load that reads less than the size.
    start_with(track_file(three_cell_track()));
    void (*real_load)(void) = *psx_slot(FILE_LOAD);
    sandbox_fake(FILE_LOAD, [real_load](const sandbox_args& a) {
        R[4] = a.a[0];
        R[5] = a.a[1];
        real_load();
        R[2] -= 1;
    });
    EXPECT_EQ(init(), 0u);
    EXPECT_EQ(LW(TRACK_DATA), 0u);
    EXPECT_EQ(freed.size(), 1u);
}

// The track's name is taken within its 18-byte field: a name that runs on is cut at 17.
TEST_F(TrackData, TheTrackNameIsTakenWithinItsField) {
    start_with(track_file(three_cell_track()));
    guest_write_string(SETUP + 4, "abcdefghijklmnopqrs"); // up to +22, its terminator on +23
    SB(SETUP + 23, 3);
    std::string asked;
    sandbox_fake(FILE_SIZE, [&asked](const sandbox_args& a) {
        asked = guest_read_string(a.a[0], 256);
        R[2] = 0;
    });
    EXPECT_EQ(init(), 0u);
    EXPECT_EQ(asked, "abcdefghijklmnopq3.col");
}

// ---------------------------------------------------------------------------
// Cell lookup

class CellLookup : public ::testing::Test {
protected:
    void SetUp() override { sandbox_reset(); }
    uint32_t look(int32_t x, int32_t y, int32_t z) { return call(CELL_LOOKUP, (uint32_t)x, (uint32_t)y, (uint32_t)z); }
};

TEST_F(CellLookup, TheFirstCellHoldingThePointElseTheLeastOutside) {
    track_spec t = three_cell_track();
    // Cell 3 overlaps cell 1.
    t.cells.push_back(t.cells[1]);
    t.cells[3].flags = 0;
    plant_track(t, 0x80100000u);
    struct row {
        const char* what;
        int32_t x, y, z;
        uint32_t cell;
    };
    const row rows[] = {
        {"inside cell 0", units(10), 0, units(5), 0},
        {"inside cell 2", units(700), units(100), units(60), 2},
        {"in two cells: the lower index", units(300), 0, units(5), 1},
        {"on the plane between cells 0 and 1: inside neither, the first of the equal", units(256), 0, units(5), 0},
        {"outside every cell, nearest cell 2", units(800), 0, units(5), 2},
        {"outside every cell, nearest cell 0", units(-3), units(130), units(5), 0},
        {"below the floor of cell 1", units(400), 0, -1, 1},
    };
    for (const row& r : rows) EXPECT_EQ(look(r.x, r.y, r.z), r.cell) << r.what;
}

TEST_F(CellLookup, SectionCellsPlanelessCellsAndFarPoints) {
    track_spec t = three_cell_track();
    t.cells[0].flags = 0x0800;
    t.cells[1].planes = 0; // keeps the running minimum of the cell before
    plant_track(t, 0x80100000u);
    // Cell 0 is skipped: cell 1 keeps m = 0 from the call's start and becomes the fallback.
    EXPECT_EQ(look(units(10), 0, units(5)), 1u);
    EXPECT_EQ(look(units(600), 0, units(5)), 2u) << "inside cell 2";
    // Every cell a section cell: 0.
    for (auto& c : t.cells) c.flags = 0x0800;
    plant_track(t, 0x80100000u);
    EXPECT_EQ(look(units(600), 0, units(5)), 0u);
    // Every distance at or below -60,000.0: 0, whatever cell 0 is.
    t = three_cell_track();
    t.cells[0].flags = 0x0800;
    plant_track(t, 0x80100000u);
    EXPECT_EQ(look(units(70000), 0, units(5)), 0u);
    EXPECT_EQ(look(units(50000), 0, units(5)), 2u);
    // Without cells: 0.
    plant_track(track_spec{}, 0x80100000u);
    EXPECT_EQ(look(0, 0, 0), 0u);
}

} // namespace

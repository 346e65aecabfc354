// The track pass over recorded doubles of the level renderer (view 0 ring 0 first, both
// views, the custom track's turn), the engine's frame begin and end, the scenery instance
// draw on the real coprocessor over a recording double of the pre-coloured renderer, and the
// two tolerance compares.
#include <gtest/gtest.h>

#include "runtime/seams/track_view.h"
#include "runtime/seams/track_world.h"
#include "tests/recomp/game_world_support.h"

namespace {

using namespace world_test;

// Guest routines are called by address through sandbox_call, and the callees a test wants to
// observe or steer are replaced at theirs with sandbox_fake. Arguments go into R[4] to R[7] and
// then the guest stack, and results come back in R[2].
constexpr uint32_t TRACK_PASS = 0x8001EC50u, COUNT_CLEAR = 0x8001EC44u;
constexpr uint32_t ENGINE_FRAME_BEGIN = 0x80014C7Cu, ENGINE_FRAME_END = 0x80014CA4u;
constexpr uint32_t SCENERY_DRAW = 0x8001E87Cu, ROTATION_COMPARE = 0x8001EAA0u, VECTOR_COMPARE = 0x8001EAF4u;
constexpr uint32_t CELL_DRAW = 0x80031B24u, COUNTER_CLEAR = 0x80031BB4u, COUNTER_GET = 0x80031BC0u;
constexpr uint32_t BATCH_END = 0x800328DCu, SET_VIEW = 0x80014E5Cu, SELECT_SLOT = 0x800118E0u;
constexpr uint32_t FM_FRAME_BEGIN = 0x80011A40u, FM_FRAME_END = 0x80011CACu;
constexpr uint32_t PRECOLOURED = 0x80010344u, TRACK_STYLE_DRAW = 0x80031548u, LONG_PRODUCT = 0x800A2BA8u;

// The counts and lists interleave the two views. A ring's count pair takes 8 bytes, and its list
// pair takes 400, which leaves 50 cells for each view. The five rings end exactly where the next
// table starts: COUNTS + 40 is VIEW_COUNT and LISTS + 2000 is MATRICES. A 51st cell would
// therefore land in the next ring's list, or in the matrices when the ring is 4.
constexpr uint32_t VIEW_COUNT = 0x800D2574u, COUNTS = 0x800D254Cu, LISTS = 0x8011BEC0u, MATRICES = 0x8011C690u;

std::vector<std::string> log_lines;

// Installs a double that appends one line to the log and returns v0. The lambda captures by value
// because it runs long after this call has returned. The pointer in what must outlive it too,
// which string literals do.
void record(uint32_t addr, const char* what, bool with_a0, uint32_t v0 = 0) {
    sandbox_fake(addr, [what, with_a0, v0](const sandbox_args& a) {
        char t[48];
        if (with_a0) snprintf(t, sizeof t, "%s %x", what, a.a[0]);
        else snprintf(t, sizeof t, "%s", what);
        log_lines.push_back(t);
        R[2] = v0;
    });
}

// Only the count is authoritative. Cells left over from an earlier, longer list stay in memory
// behind the new ones, so an empty vector is enough to empty a ring. Nothing here stops a list
// from running past its 50 entries.
void set_cells(uint32_t ring, uint32_t view, std::vector<uint32_t> cells) {
    SW(COUNTS + 8 * ring + 4 * view, (uint32_t)cells.size());
    for (uint32_t k = 0; k < cells.size(); k++) SW(LISTS + 400 * ring + 8 * k + 4 * view, cells[k]);
}

void install_track_doubles(void) {
    log_lines.clear();
    record(CELL_DRAW, "cell", true);
    record(COUNTER_CLEAR, "clear", false);
    // The fixed 7 makes the pass's total show how many batches it summed: 14 is two batches and 28
    // is four, however many cells each one drew.
    record(COUNTER_GET, "count", false, 7);
    record(BATCH_END, "batch", false);
    record(SET_VIEW, "view", true);
    record(SELECT_SLOT, "slot", true);
}

// Every batch must log the same frame: counter clear, view, slot, cells, count, batch end. With
// two views the near batches of both come first, then the outer rings of view 0 and of view 1.
// Rings 1 to 4 of a view share one batch, so b0 from ring 1 and d0, d1 from ring 3 appear without
// a new clear between them. The matrix addresses differ by 32 bytes per view.
TEST(GameWorldTrackPass, ViewsDrawRingZeroFirstThenTheirOuterRings) {
    struct pass_case {
        const char* name;
        uint32_t views;
        uint32_t total;
        std::vector<std::string> calls;
    } cases[] = {
        {"no world frame", 0, 0, {"clear"}},
        {"one view: view 1's ring 0 is not visited", 1, 14,
         {"clear", "view 8011c690", "slot 0", "cell a0", "cell a1", "count", "batch", "clear", "view 8011c690", "slot 0",
          "cell b0", "cell d0", "cell d1", "count", "batch"}},
        {"two views", 2, 28,
         {"clear", "view 8011c690", "slot 0", "cell a0", "cell a1", "count", "batch", "clear", "view 8011c6b0", "slot 1",
          "cell 1a0", "count", "batch", "clear", "view 8011c690", "slot 0", "cell b0", "cell d0", "cell d1", "count",
          "batch", "clear", "view 8011c6b0", "slot 1", "cell 1e0", "count", "batch"}},
    };
    for (const auto& c : cases) {
        sandbox_reset();
        track_world_hooks_set_defaults();
        install_track_doubles();
        // Empties all ten lists first, so that a ring the case does not fill adds no cells to the
        // log.
        for (uint32_t r = 0; r < 5; r++)
            for (uint32_t v = 0; v < 2; v++) set_cells(r, v, {});
        set_cells(0, 0, {0xA0, 0xA1});
        set_cells(0, 1, {0x1A0});
        set_cells(1, 0, {0xB0});
        set_cells(3, 0, {0xD0, 0xD1});
        set_cells(4, 1, {0x1E0});
        SW(VIEW_COUNT, c.views);
        EXPECT_EQ(sandbox_call(TRACK_PASS), c.total) << c.name;
        EXPECT_EQ(log_lines, c.calls) << c.name;
    }
}

TEST(GameWorldTrackPass, CustomTrackDrawsInsteadAndFrameEndKeepsItsCount) {
    sandbox_reset();
    install_track_doubles();
    set_cells(0, 0, {0xA0});
    SW(VIEW_COUNT, 1);
    record(FM_FRAME_END, "frame end", false);
    record(FM_FRAME_BEGIN, "frame begin", false);
    // A nonzero result from this hook replaces the whole pass: none of the level renderer's
    // doubles may show up in the log, only the frame manager's end.
    track_world_hooks.try_draw = [] { return 1; };
    // The 99 in the stored count and the 55 in the result register are markers. The 0 expected
    // afterwards shows that the count is really written and does not come from a stale register.
    SW(0x800D24C4u, 99);
    R[2] = 55;
    sandbox_call(ENGINE_FRAME_END);
    EXPECT_EQ(log_lines, std::vector<std::string>{"frame end"});
    EXPECT_EQ(LW(0x800D24C4u), 0u);
    track_world_hooks_set_defaults();
    log_lines.clear();
    sandbox_call(ENGINE_FRAME_END);
    // One view gives two batches of 7, although rings 1 to 4 are empty: the outer batch is still
    // opened, counted and closed.
    EXPECT_EQ(LW(0x800D24C4u), 7u + 7u);
    EXPECT_EQ(log_lines.back(), "frame end");
    // Frame begin: the count of world frames cleared before the frame manager begins.
    log_lines.clear();
    // Reads the count at the moment of the call, which proves the order. A check after
    // ENGINE_FRAME_BEGIN returned would pass even if the clear came last.
    sandbox_fake(FM_FRAME_BEGIN, [](const sandbox_args&) { log_lines.push_back("begin, count " + std::to_string(LW(VIEW_COUNT))); });
    SW(VIEW_COUNT, 2);
    sandbox_call(ENGINE_FRAME_BEGIN);
    EXPECT_EQ(log_lines, std::vector<std::string>{"begin, count 0"});
    SW(VIEW_COUNT, 2);
    sandbox_call(COUNT_CLEAR);
    EXPECT_EQ(LW(VIEW_COUNT), 0u);
}

// Scenery trees: the renderer double records the instance, the bias, the switch and the
// translation of the view the draw set just before.
constexpr uint32_t PARENT = 0x80130000u, TREE = 0x80131000u;
// An instance record is 52 bytes: nine rotation halfwords from +0, the translation at +20, the
// child link at +32, the sibling link at +36 and the flags at +48.
uint32_t inst(uint32_t i) { return TREE + 52 * i; }

// Builds a diagonal rotation in which 4096 stands for 1.0, so only x can be scaled and expected
// positions can be worked out by hand. Index 0 means no link for child and sibling, so this helper
// cannot link back to instance 0; the cyclic test writes that word itself.
void plant_instance(uint32_t i, int16_t angle_cos, int32_t tx, uint32_t child, uint32_t sibling, uint32_t flags) {
    uint32_t a = inst(i);
    for (uint32_t k = 0; k < 9; k++) SH(a + 2 * k, 0);
    SH(a + 0, (uint16_t)angle_cos);
    SH(a + 8, 4096);
    SH(a + 16, 4096);
    SW(a + 20, (uint32_t)tx);
    SW(a + 24, 0);
    SW(a + 28, 0);
    SW(a + 32, child ? inst(child) : 0);
    SW(a + 36, sibling ? inst(sibling) : 0);
    SW(a + 48, flags);
}

// One entry per draw call, from either drawer. A semi of 99 marks the track-style drawer, whose
// double leaves the view fields at 0.
struct drawn {
    uint32_t instance, bias, semi;
    int32_t view_tx;
    int16_t view_r11;
};
std::vector<drawn> draws;
uint32_t last_view;

void install_tree_doubles(void) {
    draws.clear();
    // Keeps only the address. The drawer's double reads the matrix through it, so the recorded
    // translation is what guest memory holds when the instance is drawn.
    sandbox_fake(SET_VIEW, [](const sandbox_args& a) { last_view = a.a[0]; });
    sandbox_fake(PRECOLOURED, [](const sandbox_args& a) {
        draws.push_back({a.a[0], a.a[1], a.a[2], (int32_t)LW(last_view + 20), (int16_t)LHU(last_view)});
        R[2] = 3;
    });
    sandbox_fake(TRACK_STYLE_DRAW, [](const sandbox_args& a) {
        // This drawer takes the bias in its third argument, where the pre-coloured one takes it in
        // its second. The different return values, 10 and 3, let the sum tell which drawer ran how
        // often.
        draws.push_back({a.a[0], a.a[2], 99, 0, 0});
        R[2] = 10;
    });
    // The long-vector product: rotation x vector >> 12 (the parent's rotations are diagonal).
    sandbox_fake(LONG_PRODUCT, [](const sandbox_args& a) {
        for (uint32_t i = 0; i < 3; i++) {
            int64_t s = 0;
            // The row is summed in 64 bits and shifted once at the end, so large translations do
            // not overflow. With the parent's 2048 and an x of 400 the result is 819200 >> 12 =
            // 200.
            for (uint32_t j = 0; j < 3; j++) s += (int64_t)(int16_t)LHU(a.a[0] + 6 * i + 2 * j) * (int32_t)LW(a.a[1] + 4 * j);
            SW(a.a[2] + 4 * i, (uint32_t)(int32_t)(s >> 12));
        }
    });
    // Parent: half scale on x, translation (1000, 0, 0).
    for (uint32_t k = 0; k < 9; k++) SH(PARENT + 2 * k, 0);
    SH(PARENT, 2048);
    SH(PARENT + 8, 4096);
    SH(PARENT + 16, 4096);
    SW(PARENT + 20, 1000);
}

TEST(GameWorldScenery, TreesComposeDownAndDrawDepthFirst) {
    sandbox_reset();
    track_view_hooks_set_defaults();
    install_tree_doubles();
    // 0 -> child 1 (semi) -> child 2; 1's sibling 3; 0's sibling 4 (track style, its links ignored).
    plant_instance(0, 4096, 400, 1, 4, 0);
    plant_instance(1, 4096, 800, 2, 3, 0x100);
    plant_instance(2, 2048, 8, 0, 0, 0);
    plant_instance(3, 4096, 16, 0, 0, 0);
    plant_instance(4, 4096, 0, 1, 1, 0x20);
    R[4] = inst(0);
    R[5] = PARENT;
    R[6] = 0xFFFE; // -2 as a 16-bit bias
    // Four pre-coloured draws of 3 and one track-style draw of 10 give 22.
    EXPECT_EQ(sandbox_call(SCENERY_DRAW), 3u * 4 + 10);
    ASSERT_EQ(draws.size(), 5u);
    // Instance 0 under the parent: translation 1000 + 400 / 2.
    EXPECT_EQ(draws[0].instance, inst(0));
    EXPECT_EQ(draws[0].bias, 0xFFFFFFFEu) << "signed 16-bit bias";
    EXPECT_EQ(draws[0].semi, 0u);
    EXPECT_EQ(draws[0].view_tx, 1200);
    EXPECT_EQ(draws[0].view_r11, 2048);
    // Its child, placed by instance 0's composed transform; the child's bias is the parent's
    // semi-transparency switch.
    EXPECT_EQ(draws[1].instance, inst(1));
    EXPECT_EQ(draws[1].semi, 1u);
    EXPECT_EQ(draws[1].bias, 0u);
    // Instance 1's own 800 is halved by the scale inherited from the root: 1200 + 400 = 1600. Its
    // rotation is the identity, so the composed scale stays 2048 for its child.
    EXPECT_EQ(draws[1].view_tx, 1200 + 400);
    EXPECT_EQ(draws[2].instance, inst(2));
    EXPECT_EQ(draws[2].bias, 1u) << "instance 1 is semi-transparent";
    EXPECT_EQ(draws[2].semi, 0u);
    EXPECT_EQ(draws[2].view_tx, 1600 + 4);
    // Scales multiply down the chain: 2048 * 2048 >> 12 = 1024, a quarter. The translation of 8 is
    // still placed with the scale of instance 1, which gives 1604.
    EXPECT_EQ(draws[2].view_r11, 1024);
    // Instance 1's sibling shares instance 1's parent transform (instance 0's) and its bias.
    EXPECT_EQ(draws[3].instance, inst(3));
    EXPECT_EQ(draws[3].bias, 0u);
    EXPECT_EQ(draws[3].view_tx, 1200 + 8);
    // Instance 0's sibling goes to the track-style drawer with the parent's bias.
    EXPECT_EQ(draws[4].instance, inst(4));
    // Unlike the pre-coloured drawer, this one gets the 16-bit value without sign extension:
    // 0xFFFE and not 0xFFFFFFFE.
    EXPECT_EQ(draws[4].bias, 0xFFFEu);
    EXPECT_EQ(draws[4].semi, 99u);
    EXPECT_EQ(LW(inst(0) + 20), 400u) << "the instances are not changed";
}

TEST(GameWorldScenery, CustomTrackAndCyclicLinksEndTheWalk) {
    sandbox_reset();
    install_tree_doubles();
    plant_instance(0, 4096, 0, 0, 0, 0);
    track_view_hooks.active = [] { return 1; };
    R[4] = inst(0);
    R[5] = PARENT;
    R[6] = 0;
    EXPECT_EQ(sandbox_call(SCENERY_DRAW), 0u);
    EXPECT_TRUE(draws.empty());
    // The hook lives on the host side, so it has to be put back before the second half can draw
    // anything.
    track_view_hooks_set_defaults();
    // A child link back to itself: the walk stops at its bound with one log line.
    plant_instance(0, 4096, 0, 0, 0, 0);
    // Both the returned sum, 3 * 512 = 1536, and the number of draws must stop at the bound. The
    // exact comparison of the captured text also rules out a second message.
    SW(inst(0) + 32, inst(0));
    testing::internal::CaptureStderr();
    R[4] = inst(0);
    EXPECT_EQ(sandbox_call(SCENERY_DRAW), 3u * 512);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "level: scenery tree deeper than 512 instances; the rest is not drawn\n");
    EXPECT_EQ(draws.size(), 512u);
}

// Both compares return 0 when every difference is within the tolerance, and otherwise the
// magnitude of the first one beyond it in storage order. A difference equal to the tolerance
// passes. In the second case y differs by 13 and z by 100, and the answer is 13, so the largest
// difference is not what counts.
TEST(GameWorldScenery, TolerancesReportTheFirstDifferenceBeyondThem) {
    sandbox_reset();
    struct cmp_case {
        std::vector<int32_t> a, b;
        uint32_t tolerance, v0;
    } vectors[] = {
        {{0, 0, 0}, {12, -12, 12}, 12, 0},
        {{0, 0, 0}, {0, 13, 100}, 12, 13},
        {{20, 0, 0}, {0, 0, 0}, 12, 20},
        {{5, 0, 0}, {0, 100000, 0}, 4096, 100000},
        {{0, 4096, 0}, {0, 0, -4096}, 4096, 0},
    };
    for (const auto& c : vectors) {
        for (uint32_t i = 0; i < 3; i++) {
            SW(0x80090000u + 4 * i, (uint32_t)c.a[i]);
            SW(0x80090100u + 4 * i, (uint32_t)c.b[i]);
        }
        SW(0x8009000Cu, 0x7FFFFFFF); // a fourth word is not read
        R[4] = 0x80090000u;
        R[5] = 0x80090100u;
        R[6] = c.tolerance;
        EXPECT_EQ(sandbox_call(VECTOR_COMPARE), c.v0);
    }
    // Clears what the vector cases left at the same addresses, including the tenth halfword on
    // both sides.
    for (uint32_t i = 0; i < 10; i++) {
        SH(0x80090000u + 2 * i, 0);
        SH(0x80090100u + 2 * i, 0);
    }
    SH(0x80090100u + 16, (uint16_t)-13); // the ninth entry
    SH(0x80090000u + 18, 999);           // a tenth is not read
    R[4] = 0x80090000u;
    R[5] = 0x80090100u;
    R[6] = 12;
    EXPECT_EQ(sandbox_call(ROTATION_COMPARE), 13u);
    // At a tolerance of 13 the ninth entry passes. The tenth differs by 999, so a compare that
    // read too far would no longer return 0.
    R[6] = 13;
    EXPECT_EQ(sandbox_call(ROTATION_COMPARE), 0u);
}

} // namespace

namespace {

constexpr uint32_t WORLD_FRAME = 0x8001EF24u;
constexpr uint32_t ZOOM_STEP = 0x8001E060u, X_TURN = 0x800A8168u, VIEW_TRIANGLE = 0x800125F0u;
constexpr uint32_t QUEUE_CLEAR = 0x80032AE8u, CAR_LOOKUP = 0x80021B58u, CAR_DRAW = 0x80022064u;
constexpr uint32_t QUEUE_FLUSH = 0x80032AF4u, ANCHOR_STORE = 0x80010DE4u, SET_VIEW_2 = 0x80015120u;
constexpr uint32_t EFFECTS_1 = 0x8002F354u, EFFECTS_2 = 0x8002B888u, EFFECT_SET = 0x8002F618u, EFFECTS_3 = 0x800307D0u;
constexpr uint32_t DISTANT_DRAW = 0x8003133Cu;
constexpr uint32_t INPUTS = 0x8011BE80u, COUNTDOWN = 0x8011EC2Cu;
// The four records lie 16 bytes apart, while put_vec writes only three words of each. The fourth
// word keeps whatever a test stored there.
constexpr uint32_t ARGS = 0x80090000u; // position, x, y, z axis records
constexpr uint32_t CELL_BASE = 0x80132000u, GRID_W = 8, GRID_H = 8;
constexpr uint32_t CAR0 = 0x80138000u, CAR2 = 0x80138400u, CAR3 = 0x80138800u, LIST_ADDR = 0x80135000u;
constexpr int32_t CAM_X = 1500, CAM_Y = 1500, CAM_Z = 0;

// What the doubles of one world frame saw. car_view_x is overwritten by each car drawn, so it
// holds the last one's value; install_world starts a fresh record.
struct world_record {
    std::vector<std::string> calls;
    std::vector<uint32_t> cars;
    std::vector<uint32_t> instances;
    uint32_t anchor[3];
    uint32_t effect_sp[3];
    uint32_t car_view_x;
};
world_record seen;

void put_vec(uint32_t a, int32_t x, int32_t y, int32_t z) {
    SW(a, (uint32_t)x);
    SW(a + 4, (uint32_t)y);
    SW(a + 8, (uint32_t)z);
}

// Builds the chain of pointers the world frame follows from a car object: the transform at +4, the
// visual state at +16 and, from there, the parameter block at +484. The state and the block
// overlap in memory, but the words used do not collide: +0x264 holds the pointer and +0x154 the
// height. Car positions are shifted by 13, twice the scale of the scenery's 12.
void place_car(uint32_t object, int32_t dx, int32_t dy) {
    uint32_t t = object + 0x40;
    SW(object + 4, t);
    for (uint32_t k = 0; k < 9; k++) SH(t + 2 * k, k % 4 == 0 ? 4096 : 0);
    put_vec(t + 20, (CAM_X + dx) << 13, (CAM_Y + dy) << 13, CAM_Z << 13);
    SW(object + 16, object + 0x80);             // visual state
    SW(object + 0x80 + 484, object + 0xC0);     // parameter block
    SW(object + 0xC0 + 148, 200);
}

void install_world(void) {
    seen = world_record{};
    // The level: an 8 x 8 grid at the origin, a drawn-instance list of three.
    SW(0x800D2514u, 0);
    SW(0x800D2518u, 0);
    SW(0x800D2524u, GRID_W);
    SW(0x800D2528u, GRID_H);
    SW(0x800D252Cu, CELL_BASE);
    SW(0x800D2544u, 0x80136000u);
    SW(0x800D253Cu, 0x80136100u);
    SW(0x800D2530u, 3);
    SW(0x800D2538u, LIST_ADDR);
    const uint32_t inst[3] = {0x80137000u, 0x80137100u, 0x80137200u};
    const int32_t at[3][2] = {{CAM_X + 100, CAM_Y}, {CAM_X, CAM_Y + 10}, {CAM_X + 5400, CAM_Y + 4096}};
    // The first instance is near and has the top bit set, and it alone is expected to be drawn.
    // The second is just as near but lacks that bit. The third has the bit but lies at the same
    // offset as car 2, on the range limit.
    const uint32_t flags[3] = {0x80000002u, 0x00000002u, 0x80000000u};
    for (uint32_t i = 0; i < 3; i++) {
        SW(LIST_ADDR + 4 * i, inst[i]);
        put_vec(inst[i] + 20, at[i][0] << 12, at[i][1] << 12, 0);
        SW(inst[i] + 48, flags[i]);
    }
    place_car(CAR0, 10, 0);
    place_car(CAR2, 5400, 4096); // exactly the range limit: left out
    place_car(CAR3, 5400, 4095); // just inside
    SH(COUNTDOWN, 1);

    sandbox_fake(ZOOM_STEP, [](const sandbox_args&) { seen.calls.push_back("zoom"); });
    // Logs whether the argument equals the level header word instead of logging its value, so the
    // expected line stays the fixed text "palette 1".
    sandbox_fake(CYCLE_STEP, [](const sandbox_args& a) { seen.calls.push_back("palette " + std::to_string(a.a[0] == LW(LEVEL_HEADER_WORD))); });
    // Turns rows 1 and 2 of the matrix in place by a quarter about x. Both old rows are copied
    // first because each new row is made from the other. For an angle other than 1024 the sine is
    // -4096, and an identity then becomes row 1 = (0, 0, 4096) and row 2 = (0, -4096, 0).
    sandbox_fake(X_TURN, [](const sandbox_args& a) {
        int32_t c = 0, s = a.a[0] == 1024 ? 4096 : -4096;
        uint32_t m = a.a[1];
        int32_t r1[3], r2[3];
        for (uint32_t j = 0; j < 3; j++) {
            r1[j] = (int16_t)LHU(m + 6 + 2 * j);
            r2[j] = (int16_t)LHU(m + 12 + 2 * j);
        }
        for (uint32_t j = 0; j < 3; j++) {
            SH(m + 6 + 2 * j, (uint16_t)((c * r1[j] - s * r2[j]) >> 12));
            SH(m + 12 + 2 * j, (uint16_t)((s * r1[j] + c * r2[j]) >> 12));
        }
    });
    sandbox_fake(LONG_PRODUCT, [](const sandbox_args& a) {
        for (uint32_t i = 0; i < 3; i++) {
            int64_t s = 0;
            for (uint32_t j = 0; j < 3; j++) s += (int64_t)(int16_t)LHU(a.a[0] + 6 * i + 2 * j) * (int32_t)LW(a.a[1] + 4 * j);
            SW(a.a[2] + 4 * i, (uint32_t)(int32_t)(s >> 12));
        }
    });
    // The corners decide the rectangle of cells to visit. They fit cells of 1024 units with one
    // cell of margin, clamped to the grid: x up to 5000 >> 10 = 4, plus 1, and y up to 4500 >> 10
    // = 4, plus 1, which gives 0 to 5 both ways.
    sandbox_fake(VIEW_TRIANGLE, [](const sandbox_args& a) {
        put_vec(a.a[1], CAM_X, CAM_Y, CAM_Z);
        put_vec(a.a[2], 5000, 3000, 0);
        put_vec(a.a[3], -1500, 4500, 0);
        R[2] = 5400;
    });
    sandbox_fake(QUEUE_CLEAR, [](const sandbox_args&) { seen.calls.push_back("queue clear"); });
    sandbox_fake(QUEUE_FLUSH, [](const sandbox_args&) { seen.calls.push_back("queue flush"); });
    sandbox_fake(CAR_LOOKUP, [](const sandbox_args& a) {
        EXPECT_EQ(a.a[1], 0u);
        // Car 1 does not exist and comes back as 0. The frame must skip it and still go on to cars
        // 2 and 3.
        R[2] = a.a[0] == 0 ? CAR0 : a.a[0] == 2 ? CAR2 : a.a[0] == 3 ? CAR3 : 0;
    });
    sandbox_fake(CAR_DRAW, [](const sandbox_args& a) {
        seen.cars.push_back(a.a[0]);
        EXPECT_EQ(a.a[3], 0u);
        EXPECT_EQ(a.stack(0), 1u);
        seen.car_view_x = LW(a.a[1] + 20);
        R[2] = 2;
    });
    sandbox_fake(ANCHOR_STORE, [](const sandbox_args& a) {
        for (uint32_t k = 0; k < 3; k++) seen.anchor[k] = LW(a.a[0] + 4 * k);
        EXPECT_EQ(a.a[1], 900u);
    });
    sandbox_fake(SET_VIEW);
    sandbox_fake(SET_VIEW_2);
    sandbox_fake(EFFECTS_1, [](const sandbox_args& a) { seen.effect_sp[0] = a.sp; seen.calls.push_back("effects 1"); });
    sandbox_fake(EFFECTS_2, [](const sandbox_args& a) { seen.effect_sp[1] = a.sp; seen.calls.push_back("effects 2"); });
    sandbox_fake(EFFECT_SET, [](const sandbox_args& a) {
        char t[32];
        snprintf(t, sizeof t, "set %x", a.a[0]);
        seen.calls.push_back(t);
    });
    sandbox_fake(EFFECTS_3, [](const sandbox_args& a) { seen.effect_sp[2] = a.sp; seen.calls.push_back("effects 3"); });
    sandbox_fake(DISTANT_DRAW, [](const sandbox_args& a) {
        EXPECT_EQ(a.a[0], 0x80136000u);
        EXPECT_EQ(a.a[1], 0x80136100u);
        // The word at +28 is the z translation of the view passed in: -409600 is -100 << 12.
        EXPECT_EQ(LW(a.a[2] + 28), (uint32_t)-409600);
        seen.calls.push_back("distant");
        R[2] = 7;
    });
    sandbox_fake(SCENERY_DRAW, [](const sandbox_args& a) {
        seen.instances.push_back(a.a[0]);
        EXPECT_EQ(a.a[2], 80u) << "the bias of flags bit 1";
        R[2] = 5;
    });
}

// Rewrites the caller's four records before each call. The view number is the fifth argument,
// which the MIPS convention puts on the stack behind 16 bytes reserved for the register arguments.
void call_world_frame(uint32_t view) {
    put_vec(ARGS, CAM_X << 12, CAM_Y << 12, CAM_Z << 12);
    put_vec(ARGS + 16, 4096, 0, 0);
    put_vec(ARGS + 32, 0, 4096, 0);
    put_vec(ARGS + 48, 0, 0, 4096);
    SW(SANDBOX_SP + 16, view);
    R[4] = ARGS;
    R[5] = ARGS + 16;
    R[6] = ARGS + 32;
    R[7] = ARGS + 48;
    sandbox_call(WORLD_FRAME);
}

// The ring of every cell of the rectangle (0..5) x (0..5) around camera cell (1, 1), row by
// row, as the buckets must hold them.
std::vector<std::vector<uint32_t>> expected_rings(void) {
    std::vector<std::vector<uint32_t>> rings(5);
    for (int32_t y = 0; y <= 5; y++)
        for (int32_t x = 0; x <= 5; x++) {
            int32_t s = std::abs(1 - x) + std::abs(1 - y);
            uint32_t r = (uint32_t)std::min(s >> 1, 4);
            rings[r].push_back(CELL_BASE + 24 * (uint32_t)(x + 8 * y));
        }
    return rings;
}

TEST(GameWorldFrame, OneFrameDrawsWhatIsInRangeAndFillsTheBuckets) {
    for (int custom : {0, 1}) {
        sandbox_reset();
        track_view_hooks_set_defaults();
        track_world_hooks_set_defaults();
        std::vector<uint32_t> captured;
        // The hooks are lambdas without captures, so they reach the test's data through statics.
        // The pointer is set again on each turn because captured is a new vector every time.
        static std::vector<uint32_t>* capture;
        capture = &captured;
        track_world_hooks.view_capture = [](uint32_t m) { capture->push_back(LW(m + 20)); };
        static int after;
        after = 0;
        track_world_hooks.after_world = [] { after++; };
        if (custom) track_view_hooks.active = [] { return 1; };
        install_world();
        SW(0x800D2574u, 0);
        // Fills all ten counts with 33, so the checks below can tell view 1's rewritten counts
        // from view 0's untouched ones.
        for (uint32_t i = 0; i < 10; i++) SW(COUNTS + 4 * i, 33);
        call_world_frame(1);
        EXPECT_EQ(LW(0x800D2574u), 1u);
        EXPECT_EQ(after, 1);
        ASSERT_EQ(captured.size(), 1u);
        EXPECT_EQ(captured[0], (uint32_t)(-CAM_X << 12)) << "the view's own translation, not doubled";
        EXPECT_EQ(seen.cars, (std::vector<uint32_t>{0, 3})) << "car 2 lies on the range limit";
        EXPECT_EQ(seen.car_view_x, 2 * (uint32_t)(-CAM_X << 12)) << "the cars get the doubled translation";
        EXPECT_EQ(seen.instances, custom ? std::vector<uint32_t>{} : std::vector<uint32_t>{0x80137000u});
        // Two cars at 2 and the distant draw at 7 give 11. The one visible instance adds 5, unless
        // the custom track suppresses the scenery.
        EXPECT_EQ((int32_t)R[2], custom ? 2 + 2 + 7 : 2 + 2 + 7 + 5);
        EXPECT_EQ(seen.calls,
                  (std::vector<std::string>{"zoom", "palette 1", "queue clear", "queue flush", "effects 1", "effects 2",
                                            "set 800d25c0", "set 800d25d0", "set 800d25d8", "set 800d25c8", "effects 3",
                                            "distant"}));
        for (uint32_t k = 0; k < 3; k++) EXPECT_EQ(seen.effect_sp[k], 0x1F8003E4u) << "the effects run on the scratchpad";
        // The caller's stack pointer is parked in the last word of the 1 KB scratchpad while the
        // effects use the space below it as their stack.
        EXPECT_EQ(LW(0x1F8003FCu), SANDBOX_SP - 600) << "the world frame's sp was kept there";
        EXPECT_EQ(LH(COUNTDOWN), 1u) << "never 0";
        // The anchor: car 0's position (halved) lifted by 900 units plus half the model height.
        EXPECT_EQ(seen.anchor[0], (uint32_t)((CAM_X + 10) << 12));
        // 3686400 is 900 << 12, added to the second component, and 100 is half of the 200 that
        // place_car stores as the height.
        EXPECT_EQ(seen.anchor[1], (uint32_t)((CAM_Y << 12) + 3686400 + 100));
        // The buckets of view 1, interleaved with view 0's, which stay as they were.
        auto rings = expected_rings();
        for (uint32_t r = 0; r < 5; r++) {
            ASSERT_EQ(LW(COUNTS + 8 * r + 4), (uint32_t)rings[r].size()) << "ring " << r;
            EXPECT_EQ(LW(COUNTS + 8 * r), 33u);
            for (uint32_t k = 0; k < rings[r].size(); k++) EXPECT_EQ(LW(LISTS + 400 * r + 8 * k + 4), rings[r][k]);
        }
        // The track camera of view 1: W x 4; W turns the camera a quarter about x.
        const int16_t rot[9] = {4096, 0, 0, 0, 0, 4096, 0, -4096, 0};
        for (uint32_t e = 0; e < 9; e++) EXPECT_EQ((int16_t)LHU(MATRICES + 32 + 2 * e), (int16_t)(4 * rot[e])) << e;
        // The turn maps the negated camera position (-x, -y, -z) to (-x, -z, y), which is why
        // CAM_Z comes second and CAM_Y third with its sign reversed.
        EXPECT_EQ(LW(MATRICES + 32 + 20), (uint32_t)(4 * (-CAM_X << 12)));
        EXPECT_EQ(LW(MATRICES + 32 + 24), (uint32_t)(4 * (-CAM_Z << 12)));
        EXPECT_EQ(LW(MATRICES + 32 + 28), (uint32_t)(4 * (CAM_Y << 12)));
    }
    // view_capture still writes through a pointer to a vector that is gone by now, and the next
    // test does not set the hooks itself, so they must not stay installed.
    track_view_hooks_set_defaults();
    track_world_hooks_set_defaults();
}

TEST(GameWorldFrame, SmallCameraMovesKeepTheInputsAndFullRingsDropCells) {
    sandbox_reset();
    install_world();
    call_world_frame(0);
    EXPECT_EQ(LW(INPUTS + 48), (uint32_t)(CAM_X << 12));
    // Within the tolerances (12 on an axis, 4096 on the position): the kept values stay.
    put_vec(INPUTS, 4096 + 12, -12, 0);
    SW(INPUTS + 48, (CAM_X << 12) - 4096);
    call_world_frame(0);
    EXPECT_EQ(LW(INPUTS), 4096u + 12) << "the caller's axis was not taken";
    EXPECT_EQ(LW(INPUTS + 48), (uint32_t)((CAM_X << 12) - 4096));
    // Beyond them the caller's record replaces the kept one, its fourth word included.
    put_vec(INPUTS, 4096 + 13, 0, 0);
    // The put_vec on the next line writes only three words, so this fourth one survives and shows
    // whether the record is copied whole.
    SW(ARGS + 16 + 12, 0xABCD);
    put_vec(ARGS + 16, 4096, 0, 0);
    SW(SANDBOX_SP + 16, 0);
    R[4] = ARGS;
    R[5] = ARGS + 16;
    R[6] = ARGS + 32;
    R[7] = ARGS + 48;
    sandbox_call(WORLD_FRAME);
    EXPECT_EQ(LW(INPUTS), 4096u);
    EXPECT_EQ(LW(INPUTS + 12), 0xABCDu);

    // A wide grid whose view triangle spans 80 x 8 cells: ring 4 keeps its first 50 cells,
    // and the others still fill.
    sandbox_reset();
    install_world();
    // The grid must be at least 80 cells wide, or clamping to it would cut the rectangle before
    // ring 4 could overflow.
    SW(0x800D2524u, 100);
    sandbox_fake(VIEW_TRIANGLE, [](const sandbox_args& a) {
        put_vec(a.a[1], CAM_X, CAM_Y, CAM_Z);
        put_vec(a.a[2], 80000, 3000, 0);
        put_vec(a.a[3], 0, 7000, 0);
        R[2] = 5400;
    });
    call_world_frame(0);
    EXPECT_EQ(LW(COUNTS + 8 * 4), 50u);
    EXPECT_EQ(LW(COUNTS + 8 * 0), 5u) << "the camera cell and its four neighbours";
    // The scan goes row by row, so ring 0 starts with the neighbour in row 0 and not with the
    // camera cell itself.
    EXPECT_EQ(LW(LISTS), CELL_BASE + 24 * 1) << "row 0 first: (1, 0)";
}

} // namespace

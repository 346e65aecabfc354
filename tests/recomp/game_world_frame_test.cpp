// The track pass over recorded doubles of the level renderer (view 0 ring 0 first, both
// views, the custom track's turn), the engine's frame begin and end, the scenery instance
// draw on the real coprocessor over a recording double of the pre-coloured renderer, and the
// two tolerance compares.
#include <gtest/gtest.h>

#include "runtime/gfx/track_view.h"
#include "runtime/gfx/track_world.h"
#include "tests/recomp/game_world_support.h"

namespace {

using namespace world_test;

constexpr uint32_t TRACK_PASS = 0x8001EC50u, COUNT_CLEAR = 0x8001EC44u;
constexpr uint32_t ENGINE_FRAME_BEGIN = 0x80014C7Cu, ENGINE_FRAME_END = 0x80014CA4u;
constexpr uint32_t SCENERY_DRAW = 0x8001E87Cu, ROTATION_COMPARE = 0x8001EAA0u, VECTOR_COMPARE = 0x8001EAF4u;
constexpr uint32_t CELL_DRAW = 0x80031B24u, COUNTER_CLEAR = 0x80031BB4u, COUNTER_GET = 0x80031BC0u;
constexpr uint32_t BATCH_END = 0x800328DCu, SET_VIEW = 0x80014E5Cu, SELECT_SLOT = 0x800118E0u;
constexpr uint32_t FM_FRAME_BEGIN = 0x80011A40u, FM_FRAME_END = 0x80011CACu;
constexpr uint32_t PRECOLOURED = 0x80010344u, TRACK_STYLE_DRAW = 0x80031548u, LONG_PRODUCT = 0x800A2BA8u;

constexpr uint32_t VIEW_COUNT = 0x800D2574u, COUNTS = 0x800D254Cu, LISTS = 0x8011BEC0u, MATRICES = 0x8011C690u;

std::vector<std::string> log_lines;

void record(uint32_t addr, const char* what, bool with_a0, uint32_t v0 = 0) {
    sandbox_fake(addr, [what, with_a0, v0](const sandbox_args& a) {
        char t[48];
        if (with_a0) snprintf(t, sizeof t, "%s %x", what, a.a[0]);
        else snprintf(t, sizeof t, "%s", what);
        log_lines.push_back(t);
        R[2] = v0;
    });
}

void set_cells(uint32_t ring, uint32_t view, std::vector<uint32_t> cells) {
    SW(COUNTS + 8 * ring + 4 * view, (uint32_t)cells.size());
    for (uint32_t k = 0; k < cells.size(); k++) SW(LISTS + 400 * ring + 8 * k + 4 * view, cells[k]);
}

void install_track_doubles(void) {
    log_lines.clear();
    record(CELL_DRAW, "cell", true);
    record(COUNTER_CLEAR, "clear", false);
    record(COUNTER_GET, "count", false, 7);
    record(BATCH_END, "batch", false);
    record(SET_VIEW, "view", true);
    record(SELECT_SLOT, "slot", true);
}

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
    track_world_hooks.try_draw = [] { return 1; };
    SW(0x800D24C4u, 99);
    R[2] = 55;
    sandbox_call(ENGINE_FRAME_END);
    EXPECT_EQ(log_lines, std::vector<std::string>{"frame end"});
    EXPECT_EQ(LW(0x800D24C4u), 0u);
    track_world_hooks_set_defaults();
    log_lines.clear();
    sandbox_call(ENGINE_FRAME_END);
    EXPECT_EQ(LW(0x800D24C4u), 7u + 7u);
    EXPECT_EQ(log_lines.back(), "frame end");
    // Frame begin: the count of world frames cleared before the frame manager begins.
    log_lines.clear();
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
uint32_t inst(uint32_t i) { return TREE + 52 * i; }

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

struct drawn {
    uint32_t instance, bias, semi;
    int32_t view_tx;
    int16_t view_r11;
};
std::vector<drawn> draws;
uint32_t last_view;

void install_tree_doubles(void) {
    draws.clear();
    sandbox_fake(SET_VIEW, [](const sandbox_args& a) { last_view = a.a[0]; });
    sandbox_fake(PRECOLOURED, [](const sandbox_args& a) {
        draws.push_back({a.a[0], a.a[1], a.a[2], (int32_t)LW(last_view + 20), (int16_t)LHU(last_view)});
        R[2] = 3;
    });
    sandbox_fake(TRACK_STYLE_DRAW, [](const sandbox_args& a) {
        draws.push_back({a.a[0], a.a[2], 99, 0, 0});
        R[2] = 10;
    });
    // The long-vector product: rotation x vector >> 12 (the parent's rotations are diagonal).
    sandbox_fake(LONG_PRODUCT, [](const sandbox_args& a) {
        for (uint32_t i = 0; i < 3; i++) {
            int64_t s = 0;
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
    EXPECT_EQ(draws[1].view_tx, 1200 + 400);
    EXPECT_EQ(draws[2].instance, inst(2));
    EXPECT_EQ(draws[2].bias, 1u) << "instance 1 is semi-transparent";
    EXPECT_EQ(draws[2].semi, 0u);
    EXPECT_EQ(draws[2].view_tx, 1600 + 4);
    EXPECT_EQ(draws[2].view_r11, 1024);
    // Instance 1's sibling shares instance 1's parent transform (instance 0's) and its bias.
    EXPECT_EQ(draws[3].instance, inst(3));
    EXPECT_EQ(draws[3].bias, 0u);
    EXPECT_EQ(draws[3].view_tx, 1200 + 8);
    // Instance 0's sibling goes to the track-style drawer with the parent's bias.
    EXPECT_EQ(draws[4].instance, inst(4));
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
    track_view_hooks_set_defaults();
    // A child link back to itself: the walk stops at its bound with one log line.
    plant_instance(0, 4096, 0, 0, 0, 0);
    SW(inst(0) + 32, inst(0));
    testing::internal::CaptureStderr();
    R[4] = inst(0);
    EXPECT_EQ(sandbox_call(SCENERY_DRAW), 3u * 512);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "level: scenery tree deeper than 512 instances; the rest is not drawn\n");
    EXPECT_EQ(draws.size(), 512u);
}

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
    R[6] = 13;
    EXPECT_EQ(sandbox_call(ROTATION_COMPARE), 0u);
}

} // namespace

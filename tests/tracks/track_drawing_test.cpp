// Drawing a custom track on planted ordering tables through the real DMA walker, with a
// renderer that records what it is asked to draw: one chain per view and frame by the bank
// rule, 800 entries behind the view's first entry, the pick-up packets with their scale, lift
// and spin, the links; the walker's answers for addresses outside, misaligned or past the
// chain (the frame-reject line); a first entry too deep gets no chain; the reset and a walk's
// end starting the frame's views again; the car camera when there is no race view; the game's
// own terrain hooks.
#include <cmath>

#include "runtime/core/io.h"
#include "runtime/gfx/gpu.h"
#include "runtime/gfx/psx_gte.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/mesh.h"
#include "runtime/tracks/track_precision_repair.h"
#include "runtime/gfx/skr/present.h"
#include "runtime/tracks/track_render.h"
#include "tests/tracks/track_runtime.h"

using namespace track_runtime_test;

namespace {

constexpr uint32_t MADR2 = 0x1F8010A0u, BCR2 = 0x1F8010A4u, CHCR2 = 0x1F8010A8u;
constexpr uint32_t LIST_START = 0x01000401u;
constexpr uint32_t OT_END = 0x00FFFFFFu;
constexpr uint32_t OT[4] = {0x80150000u, 0x80152000u, 0x80154000u, 0x80156000u};
constexpr uint32_t RACE_VIEW = 0x80158000u;
constexpr int32_t MESH = 7;

struct drawn_mesh {
    int32_t mesh;
    skr_mesh_placement placement;
};
std::vector<drawn_mesh> drawn;
int renderer_flag = 1;

uint32_t pseudo(uint32_t bank, uint32_t i) { return 0x600000u + 0x80000u * bank + 4 * i; }

struct Drawing : GuestTrack {
    void SetUp() override {
        GuestTrack::SetUp();
        skr_active = 1;
        drawn.clear();
        gpu_skr.skr_active = &renderer_flag;
        gpu_skr.skr_external_mesh = [](int32_t mesh, const skr_mesh_placement& p, int32_t, int32_t, int32_t,
                                       int32_t, int32_t, int32_t) { drawn.push_back({mesh, p}); };
        in_force_made(make_track(square(-100, -100, 100, 100, 0)));
        tracks::map_gpu = MESH;
        for (uint32_t i = 0; i < 4; i++) {
            SW(GAME_OT_TABLES + 4 * i, OT[i]);
            link_table(OT[i]);
        }
        SW(GAME_OT_INDEX, 0);
        SW(GAME_WORLD_PASSES, 1);
        for (uint32_t v = 0; v < 2; v++) SW(GAME_VIEW_FIRST_ENTRY + 4 * v, 10 + 100 * v);
        // The game's camera the identity, the race view the identity (2048 a unit) 1,000 ahead.
        for (int i = 0; i < 9; i++) SH(GAME_CAMERA_MATRIX + 2 * i, i % 4 == 0 ? 4096 : 0);
        for (int i = 0; i < 9; i++) SH(RACE_VIEW + 2 * i, i % 4 == 0 ? 2048 : 0);
        SW(RACE_VIEW + 28, 2048 * 1000);
        track_repair_view_capture(RACE_VIEW);
        gte_ctc2(26, 300);
        gte_ctc2(24, (uint32_t)(160 << 16));
        gte_ctc2(25, (uint32_t)(120 << 16));
    }
    void TearDown() override {
        gpu_skr_set_defaults();
        skr_active = 0;
        GuestTrack::TearDown();
    }
    // Entry e links to entry e - 1, entry 0 ends the list (the game's order).
    static void link_table(uint32_t ot) {
        SW(ot, OT_END);
        for (uint32_t e = 1; e < GAME_OT_ENTRIES; e++) SW(ot + 4 * e, (ot + 4 * (e - 1)) & 0xFFFFFF);
    }
    static uint32_t entry(uint32_t index, uint32_t e) { return OT[index] + 4 * e; }
    void walk(uint32_t first) {
        SW(MADR2, first);
        SW(BCR2, 0);
        SW(CHCR2, LIST_START);
    }
    void items(const std::vector<glb_item>& list) {
        glb_track& w = tracks::world;
        w.items = (glb_item*)std::calloc(list.size(), sizeof(glb_item));
        std::copy(list.begin(), list.end(), w.items);
        w.item_count = (uint32_t)list.size();
    }
};

glb_item item_at(float x, float y, float z, float radius, uint32_t mesh, uint32_t active = 1) {
    glb_item it{};
    it.position[0] = x;
    it.position[1] = y;
    it.position[2] = z;
    it.radius = radius;
    it.type = 1;
    it.active = active;
    it.mesh = mesh;
    return it;
}

} // namespace

// One packet without pick-ups: linked 800 entries behind the view's first entry in front of
// what that entry held; the walker draws it with the race view's camera and goes on.
TEST_F(Drawing, OneMeshPacketIsLinkedAndDrawnThroughTheWalker) {
    SB(GAME_TEXTURE_READY, 1);
    tracks::world.clear_colour[0] = 12.9f;
    tracks::world.clear_colour[1] = 200;
    tracks::world.clear_colour[2] = 255;
    track_drawing_after_cars();
    EXPECT_EQ(LW(entry(0, 810)), pseudo(0, 0));
    const track_render_packet* pk = track_render_packets(0);
    ASSERT_NE(pk, nullptr);
    EXPECT_EQ(pk[0].link, entry(0, 809) & 0xFFFFFF);
    EXPECT_EQ(pk[0].kind, -3);
    EXPECT_EQ(pk[0].mesh, MESH);
    EXPECT_EQ(pk[0].material, 0);
    EXPECT_EQ(track_render_state().capacity[0], 8192u);
    EXPECT_EQ(track_render_state().used[0], 1u);
    EXPECT_EQ(LBU(GAME_TEXTURE_READY), 0u);
    EXPECT_EQ(LBU(GAME_CLEAR_COLOUR), 12u);
    EXPECT_EQ(LBU(GAME_CLEAR_COLOUR + 1), 200u);
    EXPECT_EQ(LBU(GAME_CLEAR_COLOUR + 2), 255u);
    uint32_t stats[4];
    track_render_last_stats(stats);
    EXPECT_EQ(stats[2], 2u);
    EXPECT_EQ(stats[3], 1u);

    walk(entry(0, GAME_OT_ENTRIES - 1));
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].mesh, MESH);
    const skr_mesh_placement& p = drawn[0].placement;
    EXPECT_EQ(std::vector<float>(&p.m[0][0], &p.m[0][0] + 9), (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(std::vector<float>(p.t, p.t + 3), (std::vector<float>{0, 0, 1000}));
    EXPECT_EQ(p.h, 300);
    EXPECT_EQ(p.cx, 160);
    EXPECT_EQ(p.cy, 120);
    EXPECT_EQ(track_render_state().queued[0], 0u) << "the walk read the bank";
    EXPECT_EQ(track_render_state().viewport_in_frame, 0u);
}

// The bank of view v at ordering table i is (v + 2 i) mod 4. A second call in a frame handles
// view 1 only when two world passes ran; a third does nothing; a bank not yet walked gets no
// new chain.
TEST_F(Drawing, OneChainPerViewAndFrameByTheBankRule) {
    struct {
        uint32_t index, passes;
        std::vector<int> banks; // per call, -1 for nothing linked
    } cases[] = {
        {0, 2, {0, 1, -1}}, {1, 2, {2, 3, -1}}, {1, 1, {2, -1}}, {0, 0, {0, -1}}, {3, 5, {2, 3, -1}},
    };
    for (const auto& c : cases) {
        track_drawing_reset();
        in_force_made(make_track(square(-100, -100, 100, 100, 0)));
        tracks::map_gpu = MESH;
        track_repair_view_capture(RACE_VIEW);
        for (uint32_t i = 0; i < 4; i++) link_table(OT[i]);
        SW(GAME_OT_INDEX, c.index);
        SW(GAME_WORLD_PASSES, c.passes);
        for (size_t k = 0; k < c.banks.size(); k++) {
            track_drawing_after_cars();
            const track_render_banks s = track_render_state();
            if (c.banks[k] < 0) continue;
            EXPECT_EQ(s.drawing_bank, (uint32_t)c.banks[k]) << c.index << " call " << k;
            EXPECT_EQ(s.queued[c.banks[k]], 1u);
            EXPECT_EQ(LW(entry(c.index, 10 + 100 * (uint32_t)k + 800)), pseudo((uint32_t)c.banks[k], 0))
                << c.index << " call " << k;
        }
        uint32_t linked = 0;
        for (uint32_t e = 0; e < GAME_OT_ENTRIES; e++) linked += (LW(entry(c.index, e)) >> 20) == 6 || (LW(entry(c.index, e)) >> 20) == 7;
        EXPECT_EQ(linked, std::count_if(c.banks.begin(), c.banks.end(), [](int b) { return b >= 0; }))
            << c.index << " passes " << c.passes;
    }
    // Table 2 maps view 0 to bank 0, which table 0's chain still holds: no chain until a walk.
    track_drawing_reset();
    for (uint32_t i = 0; i < 4; i++) link_table(OT[i]);
    in_force_made(make_track(square(-100, -100, 100, 100, 0)));
    tracks::map_gpu = MESH;
    track_repair_view_capture(RACE_VIEW);
    SW(GAME_OT_INDEX, 0);
    track_drawing_after_cars();
    SW(GAME_OT_INDEX, 2);
    track_drawing_after_cars();
    EXPECT_EQ(LW(entry(2, 810)), entry(2, 809) & 0xFFFFFF) << "bank 0 still queued";
    // The walk of table 0 frees bank 0: the next frame's chain at table 2 goes in.
    walk(entry(0, GAME_OT_ENTRIES - 1));
    track_drawing_after_cars();
    EXPECT_EQ(LW(entry(2, 810)), pseudo(0, 0));
}

// Pick-ups: one packet per active item, linked in order (an item without a mesh keeps its
// packet, which draws nothing); scale and lift by the radius, turned about the model's up
// axis by the race clock.
TEST_F(Drawing, PickupPacketsAndLinks) {
    items({item_at(100, 0, 0, 30, 9), item_at(0, 50, 10, 40, 11), item_at(5, 5, 5, 40, 9, 0),
           item_at(5, 5, 5, 40, 0)});
    SW(GAME_RACE_CLOCK, 1000); // 1.5 radians
    track_drawing_after_cars();
    ASSERT_EQ(track_render_state().used[0], 4u);
    const track_render_packet* pk = track_render_packets(0);
    EXPECT_EQ(pk[0].link, pseudo(0, 1));
    EXPECT_EQ(pk[1].link, pseudo(0, 2));
    EXPECT_EQ(pk[2].link, pseudo(0, 3));
    EXPECT_EQ(pk[3].link, entry(0, 809) & 0xFFFFFF);
    EXPECT_EQ(pk[1].mesh, 9);
    EXPECT_EQ(pk[2].mesh, 11);
    EXPECT_EQ(pk[3].mesh, 0);
    const double c = std::cos(1.5), s = std::sin(1.5);
    struct {
        uint32_t k;
        float scale, x, y, z;
    } want[] = {{1, 35, 100, 0, 26.25f}, {2, 26, 0, 50, 10 + 19.5f}};
    for (const auto& w : want) {
        const skr_mesh_placement& p = pk[w.k].body.m.placement;
        EXPECT_NEAR(p.m[0][0], w.scale * c, 1e-4) << w.k;
        EXPECT_NEAR(p.m[0][1], -w.scale * s, 1e-4) << w.k;
        EXPECT_NEAR(p.m[1][0], w.scale * s, 1e-4) << w.k;
        EXPECT_NEAR(p.m[1][1], w.scale * c, 1e-4) << w.k;
        EXPECT_NEAR(p.m[2][2], w.scale, 1e-4) << w.k;
        EXPECT_NEAR(p.t[0], w.x, 1e-3) << w.k;
        EXPECT_NEAR(p.t[1], w.y, 1e-3) << w.k;
        EXPECT_NEAR(p.t[2], w.z + 1000, 1e-3) << w.k;
        EXPECT_EQ(p.h, 300);
        EXPECT_EQ(pk[w.k].kind, -3);
    }
    walk(entry(0, GAME_OT_ENTRIES - 1));
    ASSERT_EQ(drawn.size(), 3u) << "the item without a mesh draws nothing";
    EXPECT_EQ(drawn[0].mesh, MESH);
    EXPECT_EQ(drawn[1].mesh, 9);
    EXPECT_EQ(drawn[2].mesh, 11);
}

// Without the renderer (headless, the software presentation) the chain goes into the same
// ordering-table entry with as many packets as with it, and the walk draws nothing: the
// guest sees the same memory and the same list either way.
TEST_F(Drawing, WithoutTheRendererTheChainIsTheSameAndDrawsNothing) {
    items({item_at(100, 0, 0, 30, 0), item_at(0, 50, 10, 40, 0)});
    skr_active = 0;
    tracks::map_gpu = 0;
    track_drawing_after_cars();
    EXPECT_EQ(LW(entry(0, 810)), pseudo(0, 0));
    ASSERT_EQ(track_render_state().used[0], 3u);
    EXPECT_EQ(track_render_packets(0)[2].link, entry(0, 809) & 0xFFFFFF);
    walk(entry(0, GAME_OT_ENTRIES - 1));
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(track_render_state().queued[0], 0u) << "the walk read the bank";
}

// The walker's answers: 0 outside the range, -1 misaligned or past the chain; through the
// real walker a bad packet ends the walk with the frame-reject line.
TEST_F(Drawing, WalkerAnswersAndTheFrameRejectLine) {
    items({item_at(0, 0, 0, 30, 9), item_at(0, 0, 0, 30, 9), item_at(0, 0, 0, 30, 9), item_at(0, 0, 0, 30, 9)});
    track_drawing_after_cars();
    ASSERT_EQ(track_render_state().used[0], 5u);
    struct {
        uint32_t address;
        int result;
    } cases[] = {
        {0x600002u, -1}, {0x800000u, 0},  {0x5FFFFCu, 0}, {pseudo(0, 5), -1}, {pseudo(0, 4), 1},
        {pseudo(1, 0), -1}, {0x7FFFFCu, -1}, {0x200000u, 0}, {0x80150000u, 0},
    };
    for (const auto& c : cases) {
        uint32_t link = 0xDEAD;
        EXPECT_EQ(track_render_dma(c.address, &link), c.result) << std::hex << c.address;
        if (c.result == 1) { EXPECT_EQ(link, entry(0, 809) & 0xFFFFFF); }
    }
    EXPECT_EQ(track_render_state().consumed_banks, 1u);
    track_render_dma_end();
    // A link into the chain past its end, through the real walker.
    SW(entry(1, 20), pseudo(0, 5));
    io_dma_forget_environment();
    ::testing::internal::CaptureStderr();
    walk(entry(1, 30));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("frame-reject35: invalid host packet 00600014; retaining completed picture\n"),
              std::string::npos)
        << log;
}

// The chain goes 800 entries behind the view's first one, which must stay inside the table:
// a first entry of 1,247 is the deepest; 1,248 or a table outside RAM gets no chain.
TEST_F(Drawing, AFirstEntryTooDeepGetsNoChain) {
    struct {
        uint32_t depth, table;
        bool linked;
    } cases[] = {
        {1247, OT[0], true}, {1248, OT[0], false}, {2048, OT[0], false}, {0xFFFFFFFFu, OT[0], false},
        {0, 0, false},       {0, 0x80200000u - 3200, false}, {0, 0x80350000u, false},
    };
    for (const auto& c : cases) {
        track_drawing_reset();
        in_force_made(make_track(square(-100, -100, 100, 100, 0)));
        tracks::map_gpu = MESH;
        track_repair_view_capture(RACE_VIEW);
        link_table(OT[0]);
        SW(GAME_OT_TABLES, c.table);
        SW(GAME_VIEW_FIRST_ENTRY, c.depth);
        const std::vector<uint8_t> before = guest_read(0x80150000u, 0x10000);
        track_drawing_after_cars();
        EXPECT_EQ(track_render_state().queued[0], c.linked ? 1u : 0u) << c.depth << " " << std::hex << c.table;
        if (c.linked)
            EXPECT_EQ(LW(entry(0, c.depth + 800)), pseudo(0, 0));
        else
            EXPECT_EQ(guest_read(0x80150000u, 0x10000), before) << c.depth;
    }
}

// After a reset the next chain is view 0 even at the same table index; a walk's end between
// two calls at one index starts the views again at 0, in the bank that walk freed.
TEST_F(Drawing, ResetAndWalkEndStartTheViewsAgain) {
    SW(GAME_WORLD_PASSES, 2);
    track_drawing_after_cars();
    EXPECT_EQ(track_render_state().drawing_bank, 0u);
    walk(entry(0, GAME_OT_ENTRIES - 1));
    link_table(OT[0]);
    track_drawing_after_cars();
    EXPECT_EQ(track_render_state().drawing_bank, 0u) << "view 0 again";
    EXPECT_EQ(LW(entry(0, 810)), pseudo(0, 0));
    track_drawing_after_cars();
    EXPECT_EQ(track_render_state().drawing_bank, 1u);
    track_drawing_reset();
    EXPECT_EQ(track_render_state().last_frame_seen, 999u);
    EXPECT_EQ(track_render_state().queued[0] + track_render_state().queued[1], 0u);
    EXPECT_EQ(track_render_state().capacity[0], 8192u) << "the arrays are kept";
    EXPECT_EQ(track_state_active(), 0) << "the reset forgets the track";
}

// Without a race view the camera captured in the car pass is used; without either, nothing.
TEST_F(Drawing, CarCameraWhenThereIsNoRaceView) {
    constexpr uint32_t PART = 0x80159000u, MODEL = 0x80159100u;
    setenv("SK_TRACK_STATS", "1", 1);
    SW(GAME_CAR_OBJECTS + 8, MODEL);
    SW(MODEL + CAR_MODEL_BODY, PART);
    ::testing::internal::CaptureStderr();
    track_drawing_capture_part(PART + 32); // not a body
    track_drawing_capture_part(PART);
    track_drawing_capture_part(PART);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "track-mod: native view camera captured during CAR pass from 80159000\n");
    track_precision_view_reset();
    tracks::contact_frames = 500;
    ::testing::internal::CaptureStderr();
    track_drawing_after_cars();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "track-diag: camera_stale step=500 last_capture=0 actor=00000000\n"
              "track-full: triangles=2 distance_cutoff=off camera=current view=0\n");
    EXPECT_EQ(LW(entry(0, 810)), pseudo(0, 0));
    EXPECT_FLOAT_EQ(track_render_packets(0)[0].body.m.placement.t[2], 1000);
    unsetenv("SK_TRACK_STATS");
    // No camera at all.
    tracks::camera_valid = 0;
    track_render_dma_end();
    link_table(OT[0]);
    SW(GAME_OT_INDEX, 1);
    track_drawing_after_cars();
    EXPECT_EQ(LW(entry(1, 810)), entry(1, 809) & 0xFFFFFF);
}

// The game's own terrain hooks: the track pass and the cells are skipped on a custom track;
// the view bounds and width without and with the renderer.
TEST_F(Drawing, TheGamesTerrainHooks) {
    R[2] = 5;
    EXPECT_EQ(track_drawing_try_draw(), 1);
    EXPECT_EQ(R[2], 0u);
    EXPECT_EQ(track_drawing_cell(3), 1);
    tracks::loaded = 0;
    EXPECT_EQ(track_drawing_try_draw(), 0);
    EXPECT_EQ(track_drawing_cell(3), 0);
    skr_active = 0;
    float b[4];
    skr_view_bounds(b, 320, 240);
    EXPECT_EQ(std::vector<float>(b, b + 4), (std::vector<float>{0, 0, 320, 240}));
    EXPECT_EQ(track_drawing_view_width(320), 320u);
    skr_active = 1;
    skr_view_bounds(b, 320, 240);
    EXPECT_LE(b[0], 0);
    EXPECT_GE(b[2], 320);
    EXPECT_EQ(track_drawing_view_width(320), (uint32_t)std::ceil((double)b[2] - b[0]));
}

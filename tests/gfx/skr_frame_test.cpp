// A recorded frame through the real path: the game's announcements made as the guest
// makes them, an ordering table in guest RAM walked by the GPU channel's DMA, the GPU
// command processor, and the capture side installed on both. The frame holds a full-screen
// fill, a terrain-tagged shaded quad with precise vertices, a 2D triangle, a VRAM copy and a
// CPU upload; it must land in the expected lists and publish exactly one slot.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/core/io.h"
#include "runtime/gfx/gpu.h"
#include "runtime/gfx/precise.h"
#include "runtime/gfx/skr/capture.h"
#include "tests/support/sandbox.h"

namespace {

constexpr uint32_t MADR2 = 0x1F8010A0u, BCR2 = 0x1F8010A4u, CHCR2 = 0x1F8010A8u;
constexpr uint32_t GP1 = 0x1F801814u;
constexpr uint32_t LIST_START = 0x01000401u;
constexpr uint32_t OT = 0x80100000u;
constexpr uint32_t DRAW_RECORD = 0x80110000u;
constexpr uint32_t END = 0x00FFFFFFu;

uint32_t xy(int x, int y) { return (uint32_t)(x & 0xFFFF) | (uint32_t)(y & 0xFFFF) << 16; }

struct packet {
    uint32_t at; // guest address
    std::vector<uint32_t> words;
};

// Chains the packets after an empty first node at OT, in order, the last one ending the list.
void plant(const std::vector<packet>& packets) {
    SW(OT, packets.empty() ? END : packets[0].at & 0xFFFFFFu);
    for (size_t i = 0; i < packets.size(); i++) {
        const packet& p = packets[i];
        uint32_t next = i + 1 < packets.size() ? packets[i + 1].at & 0xFFFFFFu : END;
        SW(p.at, (uint32_t)p.words.size() << 24 | next);
        for (size_t j = 0; j < p.words.size(); j++) SW(p.at + 4 + 4 * (uint32_t)j, p.words[j]);
    }
}

// Tags the vertex word at a packet's word index with a precise terrain vertex.
void tag(const packet& p, size_t word, float x, float y, float z) {
    const uint32_t at = p.at + 4 + 4 * (uint32_t)word;
    gte_vertex_assign(at, LW(at), gte_vertex{x, y, z, 1, 1});
}

// The game's frame routine and ordering-table draw: the frame rectangle from the draw
// record, the table, then the DMA.
void announce_and_draw(int16_t x, int16_t y, uint16_t w, uint16_t h) {
    SH(DRAW_RECORD + SKR_DRAW_RECORD_X, (uint16_t)x);
    SH(DRAW_RECORD + SKR_DRAW_RECORD_Y, (uint16_t)y);
    SH(DRAW_RECORD + SKR_DRAW_RECORD_W, w);
    SH(DRAW_RECORD + SKR_DRAW_RECORD_H, h);
    R[4] = OT;
    R[5] = DRAW_RECORD;
    skr_expect_frame_hook();
    R[4] = OT;
    skr_expect_ot_hook();
}

void start_dma(void) {
    SW(MADR2, OT);
    SW(BCR2, 0);
    SW(CHCR2, LIST_START);
}

int valid_slots(void) {
    int n = 0;
    for (const skr_publication& p : skr_publications) n += p.valid;
    return n;
}

const skr_command_list* list_with_home(int32_t x0, int32_t y0) {
    for (const skr_command_list& l : skr_lists)
        if (l.home_valid && l.home_x0 == x0 && l.home_y0 == y0) return &l;
    return nullptr;
}

// The frame: draw area and offset, then the drawing.
const packet settings = {0x80100100u, {0xE1000000u, 0xE3000000u, 0xE4000000u | 319u | 239u << 10,
                                       0xE5000000u}};
const packet fill = {0x80100200u, {0x02302010u, xy(0, 0), xy(320, 240)}};
// Shaded quad: colour, position for each of four corners.
const packet quad = {0x80100300u,
                     {0x38000080u, xy(100, 100), 0x00008000u, xy(140, 100), 0x00800000u,
                      xy(100, 140), 0x00808080u, xy(140, 140)}};
const packet hud = {0x80100400u, {0x20FFFFFFu, xy(8, 8), xy(40, 8), xy(8, 24)}};
const packet copy = {0x80100500u, {0x80000000u, xy(0, 0), xy(640, 0), xy(64, 64)}};
const packet upload = {0x80100600u,
                       {0xA0000000u, xy(512, 256), xy(4, 2), 0x00010002u, 0x00030004u,
                        0x7FFF0005u, 0x00060007u}};

class SkrFrame : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        io_hooks_set_defaults();
        io_install();
        io_reset();
        gpu_skr_set_defaults();
        gpu_install();
        gpu_reset();
        std::memset(gpu_vram, 0, sizeof gpu_vram);
        gpu_swraster = 0;
        skr_mesh_refs_set_defaults();
        skr_capture_reset();
        skr_forget_environment();
        skr_install();
        skr_active = 1;
        gte_depth_enable(1);
    }
    void TearDown() override {
        gte_depth_reset();
        skr_active = 0;
        skr_capture_reset();
        gpu_skr_set_defaults();
        io_hooks_set_defaults();
        gpu_swraster = 1;
    }

    void plant_frame(void) {
        plant({settings, fill, quad, hud, copy, upload});
        // Precise corners a quarter pixel off the integer ones, depths 300..330.
        tag(quad, 1, 100.25f, 100.25f, 300);
        tag(quad, 3, 140.25f, 100.25f, 310);
        tag(quad, 5, 100.25f, 140.25f, 320);
        tag(quad, 7, 140.25f, 140.25f, 330);
    }
};

TEST_F(SkrFrame, RecordedFrameRoutesIntoItsListsAndPublishesOneSlot) {
    plant_frame();
    announce_and_draw(0, 0, 320, 240);
    start_dma();

    // The frame target: the fill (2), the quad (2) and the 2D triangle (1).
    const skr_command_list* target = list_with_home(0, 0);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->home_x1, 319);
    EXPECT_EQ(target->home_y1, 239);
    ASSERT_EQ(target->count, 5);
    EXPECT_EQ(target->cleared, 1); // it began with the full-screen fill
    EXPECT_EQ(target->cpu, 0);
    const uint32_t fill_rgb[3] = {0x10, 0x20, 0x30};
    for (int t = 0; t < 2; t++) {
        EXPECT_EQ(target->keys[t].cls, SKR_CLASS_FILL);
        EXPECT_EQ(target->tris[t].v[0].r, fill_rgb[0]);
        EXPECT_EQ(target->tris[t].v[0].b, fill_rgb[2]);
    }
    EXPECT_EQ(target->tris[1].v[2].x, 320.0f);
    // Quad triangles (0, 1, 2) and (1, 2, 3): precise positions, depth kept, terrain marked.
    const float want_x[2][3] = {{100.25f, 140.25f, 100.25f}, {140.25f, 100.25f, 140.25f}};
    const float want_z[2][3] = {{300, 310, 320}, {310, 320, 330}};
    for (int t = 0; t < 2; t++) {
        const skr_triangle& tri = target->tris[2 + t];
        EXPECT_EQ(target->keys[2 + t].cls, SKR_CLASS_DEPTH);
        EXPECT_EQ(target->keys[2 + t].x1, 319);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(tri.v[i].x, want_x[t][i]);
            EXPECT_EQ(tri.v[i].camera_z, want_z[t][i]);
            EXPECT_EQ(tri.v[i].flags, SKR_FLAG_TERRAIN);
        }
    }
    EXPECT_EQ(target->tris[2].v[1].g, 0x80); // the second corner's colour word
    // The 2D triangle: integer positions, no depth, no terrain.
    EXPECT_EQ(target->keys[4].cls, 0u);
    EXPECT_EQ(target->tris[4].v[1].x, 40.0f);
    EXPECT_EQ(target->tris[4].v[0].flags, 0);

    // The copy was taken over: a list at the destination holds the five triangles moved by
    // (640, 0), their clips cut to 640..703 x 0..63.
    const skr_command_list* copied = list_with_home(640, 0);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, target);
    EXPECT_EQ(copied->home_x1, 703);
    EXPECT_EQ(copied->home_y1, 63);
    ASSERT_EQ(copied->count, 5);
    EXPECT_EQ(copied->cleared, 1);
    EXPECT_EQ(copied->tris[2].v[0].x, 740.25f);
    EXPECT_EQ(copied->tris[2].v[0].camera_z, 300.0f);
    for (int t = 0; t < 5; t++) {
        EXPECT_EQ(copied->keys[t].x0, 640);
        EXPECT_EQ(copied->keys[t].x1, 703);
        EXPECT_EQ(copied->keys[t].y1, 63);
    }
    // The upload marked its two rows; no list lies there.
    EXPECT_EQ(skr_vram_row_dirty[256], 1);
    EXPECT_EQ(skr_vram_row_dirty[257], 1);
    EXPECT_EQ(skr_vram_row_dirty[255], 0);

    // Exactly one slot: the frame target, with a snapshot that holds the upload and not the
    // fill (large fills are left to the renderer).
    ASSERT_EQ(valid_slots(), 1);
    const skr_publication& p = skr_publications[0];
    EXPECT_EQ(p.list.count, 5);
    EXPECT_EQ(p.list.home_x0, 0);
    EXPECT_EQ(p.list.home_y1, 239);
    EXPECT_EQ(p.sequence, 1u);
    EXPECT_EQ(std::memcmp(p.list.tris, target->tris, 5 * sizeof(skr_triangle)), 0);
    EXPECT_EQ(std::memcmp(p.list.keys, target->keys, 5 * sizeof(skr_key)), 0);
    ASSERT_NE(p.vram, nullptr);
    EXPECT_EQ(p.vram[256 * 1024 + 512], 0x0002);
    EXPECT_EQ(p.vram[256 * 1024 + 515], 0x0003);
    EXPECT_EQ(p.vram[257 * 1024 + 512], 0x0005);
    EXPECT_EQ(p.vram[257 * 1024 + 513], 0x7FFF);
    EXPECT_EQ(p.vram[10 * 1024 + 10], 0);
    EXPECT_EQ(skr_frame_scope_list, nullptr);
    EXPECT_EQ(skr_publication_dma, 0);
}

TEST_F(SkrFrame, TheGpuResetEmptiesThePublications) {
    plant_frame();
    announce_and_draw(0, 0, 320, 240);
    start_dma();
    ASSERT_EQ(valid_slots(), 1);
    SW(GP1, 0x00000000u);
    EXPECT_EQ(valid_slots(), 0);
}

// The frames the bus and the GPU must not let through, each run through the whole path.
TEST_F(SkrFrame, FramesRejectedOnTheWayPublishNothing) {
    struct reject_case {
        const char* name;
        std::function<void()> run;
    };
    static int rejected_node = 0;
    const reject_case cases[] = {
        {"no announcement", [&] { start_dma(); }},
        {"announced rectangle outside VRAM, table not announced",
         [&] {
             SH(DRAW_RECORD + SKR_DRAW_RECORD_X, 800);
             SH(DRAW_RECORD + SKR_DRAW_RECORD_W, 320);
             SH(DRAW_RECORD + SKR_DRAW_RECORD_H, 240);
             R[4] = OT;
             R[5] = DRAW_RECORD;
             skr_expect_frame_hook();
             start_dma();
         }},
        {"an upload into the frame",
         [&] {
             plant({settings, fill, quad, hud,
                    {0x80100700u, {0xA0000000u, xy(16, 16), xy(2, 1), 0x11112222u}}});
             tag(quad, 1, 100, 100, 300);
             tag(quad, 3, 140, 100, 300);
             tag(quad, 5, 100, 140, 300);
             tag(quad, 7, 140, 140, 300);
             announce_and_draw(0, 0, 320, 240);
             start_dma();
         }},
        {"the walk is cut short by an invalid packet",
         [&] {
             io_hooks.track_render_dma = [](uint32_t address, uint32_t*) {
                 return (address & 0x1FFFFCu) == (hud.at & 0x1FFFFCu) ? (rejected_node++, -1) : 0;
             };
             io_hooks.track_render_first = 0;
             io_hooks.track_render_span = 0x200000u; // offered every RAM node
             announce_and_draw(0, 0, 320, 240);
             start_dma();
         }},
        {"only 2D drawing",
         [&] {
             plant({settings, fill, hud});
             announce_and_draw(0, 0, 320, 240);
             start_dma();
         }},
        {"the renderer is off",
         [&] {
             skr_active = 0;
             announce_and_draw(0, 0, 320, 240);
             start_dma();
             skr_active = 1;
         }},
    };
    for (const reject_case& c : cases) {
        SetUp();
        plant_frame();
        const uint32_t serial = skr_publication_serial; // not set back by a reset
        testing::internal::CaptureStderr();
        c.run();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(valid_slots(), 0) << c.name;
        EXPECT_EQ(skr_publication_serial, serial) << "nothing published" << c.name;
        EXPECT_EQ(skr_frame_scope_list, nullptr) << c.name;
        // The same frame announced and drawn once more is shown (the rejection left no state).
        io_hooks_set_defaults();
        io_install();
        gpu_install();
        skr_install();
        skr_active = 1;
        plant_frame();
        announce_and_draw(0, 0, 320, 240);
        start_dma();
        EXPECT_EQ(valid_slots(), 1) << c.name;
    }
    EXPECT_EQ(rejected_node, 1);
}

} // namespace

// The hand-off to the renderer's capture calls: precise triangles, the integer path,
// rectangles, lines, fills, copies, transfers, the software hold, the native forwards and
// the traces. A recording fake stands in for the renderer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/gfx/gpu.h"
#include "runtime/gfx/precise.h"

namespace {
// Arguments of one rectangle-like call, in the order the renderer got them. What a slot means
// depends on the list it is in, and slots that a call does not fill are 0. The defaulted
// comparison lets a test check a whole list at once.
struct rect_call {
    int32_t a, b, c, d, e, f;
    bool operator==(const rect_call&) const = default;
};
// Holds copies, because the renderer is handed references that need not outlive the call.
struct tri_call {
    gpu_draw_vertex v[3];
    gpu_draw_state st;
};
// One row serves four kinds of call; fields that a kind does not receive stay zero, such as slot
// for a track triangle.
struct native_call {
    int kind; // 0 external, 1 track, 2 modern, 3 mesh
    skr_native_vertex v[3];
    int32_t slot;
    uint16_t clut, word;
    int32_t mesh;
    skr_mesh_placement placement;
    int32_t x0, y0, x1, y1, ox, oy;
};

// What the fake renderer saw, plus the answers it gives. The lambdas in install capture nothing
// and work on this one global, so a test can change an answer between two sends.
struct recorder {
    // The GPU gets a pointer to this flag, so clearing it turns the renderer off while its calls
    // stay in place.
    int active = 1;
    // Answer to a VRAM copy: nonzero means the renderer took it, and the destination is then not
    // marked as written.
    int copy_result = 0;
    // Answer to whether an area was drawn by the renderer. With software drawing off, nonzero
    // makes a copy or read-back of that area start the software hold.
    int drawn_result = 0;
    std::vector<tri_call> tris;
    std::vector<rect_call> fills, copies, drawn, writes, uploads;
    int publication_resets = 0;
    std::vector<native_call> natives;
} rec;

// Assigning to rec empties the lists and restores the answers but keeps its address, so the flag
// pointer stays good when a test calls this again.
void install() {
    rec = recorder{};
    gpu_skr.skr_active = &rec.active;
    gpu_skr.skr_tri = [](const gpu_draw_vertex& a, const gpu_draw_vertex& b,
                         const gpu_draw_vertex& c, const gpu_draw_state& st) {
        rec.tris.push_back(tri_call{{a, b, c}, st});
    };
    gpu_skr.skr_fill = [](int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb) {
        rec.fills.push_back(rect_call{x, y, w, h, (int32_t)rgb, 0});
    };
    gpu_skr.skr_vram_copy = [](int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w,
                               int32_t h) {
        // Recorded before the answer is given, so declined copies are in the list as well.
        rec.copies.push_back(rect_call{sx, sy, dx, dy, w, h});
        return rec.copy_result;
    };
    gpu_skr.skr_area_drawn = [](int32_t x, int32_t y, int32_t w, int32_t h) {
        rec.drawn.push_back(rect_call{x, y, w, h, 0, 0});
        return rec.drawn_result;
    };
    gpu_skr.skr_vram_write = [](int32_t x, int32_t y, int32_t w, int32_t h) {
        rec.writes.push_back(rect_call{x, y, w, h, 0, 0});
    };
    gpu_skr.skr_loading_upload = [](int32_t x, int32_t y, int32_t w, int32_t h) {
        rec.uploads.push_back(rect_call{x, y, w, h, 0, 0});
    };
    gpu_skr.skr_publication_reset = [] { rec.publication_resets++; };
    gpu_skr.skr_external_triangle = [](const skr_native_vertex v[3], int32_t slot, int32_t x0,
                                       int32_t y0, int32_t x1, int32_t y1, int32_t ox, int32_t oy) {
        rec.natives.push_back(
            native_call{0, {v[0], v[1], v[2]}, slot, 0, 0, 0, {}, x0, y0, x1, y1, ox, oy});
    };
    gpu_skr.skr_track_triangle = [](const skr_native_vertex v[3], uint16_t clut, uint16_t word,
                                    int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t ox,
                                    int32_t oy) {
        rec.natives.push_back(
            native_call{1, {v[0], v[1], v[2]}, 0, clut, word, 0, {}, x0, y0, x1, y1, ox, oy});
    };
    gpu_skr.skr_modern_triangle = [](const skr_native_vertex v[3], int32_t slot, int32_t x0,
                                     int32_t y0, int32_t x1, int32_t y1, int32_t ox, int32_t oy) {
        rec.natives.push_back(
            native_call{2, {v[0], v[1], v[2]}, slot, 0, 0, 0, {}, x0, y0, x1, y1, ox, oy});
    };
    gpu_skr.skr_external_mesh = [](int32_t mesh, const skr_mesh_placement& p, int32_t x0,
                                   int32_t y0, int32_t x1, int32_t y1, int32_t ox, int32_t oy) {
        rec.natives.push_back(native_call{3, {}, 0, 0, 0, mesh, p, x0, y0, x1, y1, ox, oy});
    };
}

// A fresh GPU with the recording renderer running and software drawing off.
void fresh() {
    psx_core_reset();
    gpu_skr_set_defaults();
    gpu_reset();
    std::memset(gpu_vram, 0, sizeof gpu_vram);
    gpu_swraster = 0;
    gpu.sw_hold = 0;
    gpu.nmsg = 0;
    // Comes last, because gpu_skr_set_defaults takes the renderer's flag pointer away.
    install();
}

void send(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words)
        gpu_gp0(w);
}

uint32_t xy(int x, int y) { return (uint32_t)(x & 0xFFFF) | (uint32_t)(y & 0xFFFF) << 16; }

// Black pixels are not counted, so a test that counts its drawing has to use a colour that is not
// 0 in VRAM.
int nonzero_total() {
    int n = 0;
    for (uint16_t p : gpu_vram)
        n += p != 0;
    return n;
}

// A packet in guest RAM, fed word by word with its addresses as the DMA walker does.
constexpr uint32_t PACKET = 0x80010000u;
// Unlike send, this gives the GPU the address of each word, which is how it finds a vertex tagged
// there; word i sits at PACKET + 4 * i.
void feed(const std::vector<uint32_t>& words) {
    for (size_t i = 0; i < words.size(); i++)
        gpu_gp0_source(words[i], PACKET + 4u * (uint32_t)i);
}
// Ties a precise position to word i of the packet, by its address and its present value. Call it
// before feed, and count i from the command word: the vertices of a flat triangle are words 1, 2
// and 3, those of a shaded one 1, 3 and 5.
void tag(const std::vector<uint32_t>& words, size_t i, float x, float y, float z, int terrain = 0) {
    gte_vertex_assign(PACKET + 4u * (uint32_t)i, words[i], gte_vertex{x, y, z, 1, terrain});
}

// Cycles still to run. Ask right after the drawing: once the clock has passed busy_until, the
// unsigned difference wraps to a huge number.
uint64_t busy_cycles() { return gpu.busy_until - psx_cycles; }
} // namespace

TEST(GpuRendererSeam, DefaultIsNoRenderer) {
    // The helper fresh would install the recorder, so the start-up steps are repeated here without
    // it.
    psx_core_reset();
    gpu_skr_set_defaults();
    gpu_reset();
    gpu_swraster = 0;
    EXPECT_EQ(gpu_skr.skr_active, nullptr);
    // The default calls exist and answer 0: nothing was drawn and no copy is taken.
    EXPECT_EQ(gpu_skr.skr_area_drawn(0, 0, 1024, 512), 0);
    EXPECT_EQ(gpu_skr.skr_vram_copy(0, 0, 1, 1, 4, 4), 0);
    // without a renderer everything is drawn in software, large fills included
    send({0x02FFFFFF, xy(0, 0), xy(320, 240)});
    EXPECT_EQ(gpu_vram[239 * 1024 + 319], 0x7FFF);
    send({0x20001F00, xy(400, 0), xy(410, 0), xy(400, 10)});
    EXPECT_EQ(gpu_vram[400], 3 << 5); // green 0x1F >> 3
    // read-backs never hold without a renderer
    send({0xC0000000, xy(0, 0), xy(4, 4)});
    EXPECT_EQ(gpu_swraster, 0);
    EXPECT_EQ(gpu.sw_hold, 0);
    skr_native_vertex v[3] = {};
    // There is no result to compare: the test passes when these two calls return without a
    // renderer.
    gpu_external_triangle(v, 0);
    gpu_external_mesh(1, skr_mesh_placement{});
}

TEST(GpuRendererSeam, RendererWithItsFlagOffGetsNothing) {
    fresh();
    // The calls are still installed, so the empty lists below show that the flag keeps the GPU
    // from using them.
    rec.active = 0;
    send({0x02FFFFFF, xy(0, 0), xy(320, 240)});
    send({0x20FFFFFF, xy(400, 0), xy(410, 0), xy(400, 10)});
    send({0x80000000, xy(0, 0), xy(500, 0), xy(4, 4)});
    // Two pixels fill one word, so this upload also reaches its end, the point at which a running
    // renderer would get a report.
    send({0xA0000000, xy(0, 0), xy(2, 1), 0});
    gpu_gp1(0);
    skr_native_vertex v[3] = {};
    gpu_track_triangle(v, 1, 2);
    EXPECT_TRUE(rec.tris.empty());
    EXPECT_TRUE(rec.fills.empty());
    EXPECT_TRUE(rec.copies.empty());
    EXPECT_TRUE(rec.writes.empty());
    EXPECT_TRUE(rec.uploads.empty());
    EXPECT_TRUE(rec.natives.empty());
    EXPECT_EQ(rec.publication_resets, 0);
    // A fill this large is left to a running renderer; here it must land in VRAM.
    EXPECT_EQ(gpu_vram[239 * 1024 + 319], 0x7FFF);
}

TEST(GpuRendererTriangle, PreciseTriangleGoesToTheRendererWithItsPreciseVertices) {
    fresh();
    gte_depth_enable(1);
    // The draw offset is added to both positions: 0 + 10 = 10 for the first integer x, 0.5 + 10 =
    // 10.5 for the precise one.
    send({0xE5000000 | 10 | 20 << 11});
    // given in negative winding: the precise hand-off keeps the order
    std::vector<uint32_t> w = {0x30102030, xy(0, 1), 0x00405060, xy(4, 26), 0x00708090, xy(31, 2)};
    tag(w, 1, 0.5f, 1.25f, 100.0f, 1);
    tag(w, 3, 4.0f, 25.5f, 200.0f);
    tag(w, 5, 30.75f, 2.0f, 300.0f);
    feed(w);
    ASSERT_EQ(rec.tris.size(), 1u);
    const tri_call& t = rec.tris[0];
    EXPECT_EQ(t.v[0].x, 10);
    EXPECT_EQ(t.v[0].y, 21);
    EXPECT_EQ(t.v[1].x, 14);
    EXPECT_EQ(t.v[2].x, 41);
    // Red is the lowest byte of a colour word, so 0x102030 splits into r 0x30, g 0x20 and b 0x10.
    EXPECT_EQ(t.v[0].r, 0x30);
    EXPECT_EQ(t.v[0].g, 0x20);
    EXPECT_EQ(t.v[0].b, 0x10);
    EXPECT_EQ(t.v[1].r, 0x60);
    EXPECT_EQ(t.v[2].b, 0x70);
    EXPECT_FLOAT_EQ(t.v[0].px, 10.5f);
    EXPECT_FLOAT_EQ(t.v[0].py, 21.25f);
    EXPECT_FLOAT_EQ(t.v[2].px, 40.75f);
    EXPECT_FLOAT_EQ(t.v[1].z, 200.0f);
    EXPECT_EQ(t.v[0].valid, 1);
    EXPECT_EQ(t.v[0].terrain, 1);
    EXPECT_EQ(t.v[1].terrain, 0);
    EXPECT_EQ(t.st.textured, 0);
    EXPECT_EQ(t.st.clip_right, 1023);
    EXPECT_EQ(t.st.clip_bottom, 511);
    // Software drawing is off, so VRAM stays empty and the busy time cannot come from counted
    // pixels.
    EXPECT_EQ(nonzero_total(), 0);
    // busy from the precise box: x 10.5..40.75 (31.25), y 21.25..45.5 (25.25): 789 pixels
    // -> 789 / 8 = 98, + 32
    EXPECT_EQ(busy_cycles(), 130u);
}

TEST(GpuRendererTriangle, PreciseBusyBoxIsClippedToTheDrawArea) {
    fresh();
    gte_depth_enable(1);
    // The area is x 20..30, y 0..30. With the offset applied, it cuts the triangle on the left, on
    // the right and at the bottom.
    send({0xE5000000 | 10 | 20 << 11, 0xE3000000 | 20, 0xE4000000 | 30 | 30 << 10});
    std::vector<uint32_t> w = {0x20FFFFFF, xy(0, 1), xy(31, 2), xy(4, 26)};
    tag(w, 1, 0.5f, 1.25f, 100.0f);
    tag(w, 2, 30.75f, 2.0f, 100.0f);
    tag(w, 3, 4.0f, 25.5f, 100.0f);
    feed(w);
    ASSERT_EQ(rec.tris.size(), 1u);
    EXPECT_EQ(rec.tris[0].st.clip_left, 20);
    EXPECT_EQ(rec.tris[0].st.clip_right, 30);
    // x 20..30 (11), y 21.25..30 (9.75): 107.25 -> 107 -> 13, + 32
    EXPECT_EQ(busy_cycles(), 45u);
    // entirely outside the area: no pixels, the command's 32 cycles
    psx_cycles += 1000;
    // The left edge at 500 now lies beyond the right edge at 30, so no pixel can be inside.
    send({0xE3000000 | 500});
    std::vector<uint32_t> w2 = {0x20FFFFFF, xy(0, 1), xy(31, 2), xy(4, 26)};
    feed(w2); // the same words at the same addresses: the tags still hold
    // The triangle is still handed over with its clip edges; being outside only takes away its
    // pixel cost.
    ASSERT_EQ(rec.tris.size(), 2u);
    EXPECT_EQ(rec.tris[1].v[0].valid, 1);
    EXPECT_EQ(busy_cycles(), 32u);
}

TEST(GpuRendererTriangle, SoftwareDrawingAlsoRasterisesAPreciseTriangle) {
    fresh();
    gpu_swraster = 1;
    gte_depth_enable(1);
    std::vector<uint32_t> w = {0x200000FF, xy(0, 0), xy(10, 0), xy(0, 10)};
    // All three precise points coincide, so the precise box could not give the pixel count
    // expected below.
    for (size_t i = 1; i <= 3; i++)
        tag(w, i, 1.0f, 1.0f, 50.0f);
    feed(w);
    EXPECT_EQ(rec.tris.size(), 1u); // sent once
    // The slanted edge itself is left out, so rows 0 to 9 hold 10, 9, ... 1 pixels, which makes
    // 55.
    EXPECT_EQ(nonzero_total(), 55);
    // busy from the 55 rasterised pixels: 6 + 32
    EXPECT_EQ(busy_cycles(), 38u);
}

TEST(GpuRendererTriangle, QuadWithAnUntaggedVertexIsNotPreciseAtAll) {
    fresh();
    gte_depth_enable(1);
    std::vector<uint32_t> w = {0x28FFFFFF, xy(0, 0), xy(10, 0), xy(0, 10), xy(10, 10)};
    // Three of the four corners are tagged. The first triangle alone would be precise, but the
    // choice is made for the quad as a whole.
    tag(w, 1, 0.0f, 0.0f, 10.0f);
    tag(w, 2, 10.0f, 0.0f, 10.0f);
    tag(w, 3, 0.0f, 10.0f, 10.0f);
    feed(w);
    ASSERT_EQ(rec.tris.size(), 2u);
    for (const tri_call& t : rec.tris)
        for (const gpu_draw_vertex& v : t.v) {
            EXPECT_EQ(v.valid, 0);
            EXPECT_EQ(v.z, 0.0f);
        }
    // the second triangle (1, 2, 3) has negative winding and reaches the renderer as (1, 3, 2)
    EXPECT_EQ(rec.tris[1].v[0].x, 10);
    // The cross product is -10 * 10 - 10 * 0 = -100, so the last two corners change places and
    // (10, 10) comes second.
    EXPECT_EQ(rec.tris[1].v[1].x, 10);
    EXPECT_EQ(rec.tris[1].v[1].y, 10);
    EXPECT_EQ(rec.tris[1].v[2].x, 0);
    EXPECT_EQ(nonzero_total(), 0);
}

TEST(GpuRendererTriangle, ChangedWordLosesItsTag) {
    fresh();
    gte_depth_enable(1);
    std::vector<uint32_t> w = {0x20FFFFFF, xy(0, 0), xy(10, 0), xy(0, 10)};
    for (size_t i = 1; i <= 3; i++)
        tag(w, i, 1.0f, 1.0f, 50.0f);
    w[2] = xy(11, 0); // the game wrote another position without a tag
    feed(w);
    ASSERT_EQ(rec.tris.size(), 1u);
    // Corner 0 kept its tag, but one corner without a match makes the whole triangle an integer
    // one.
    EXPECT_EQ(rec.tris[0].v[0].valid, 0);
    // words written by the CPU never carry a vertex
    send({0x20FFFFFF, xy(0, 0), xy(10, 0), xy(0, 10)});
    EXPECT_EQ(rec.tris[1].v[0].valid, 0);
}

TEST(GpuRendererTriangle, IntegerPathDropsDegenerateAndOversizeTriangles) {
    fresh();
    // The cross product is 5 * 10 - 5 * 10 = 0.
    send({0x20FFFFFF, xy(0, 0), xy(5, 5), xy(10, 10)});    // zero area
    send({0x20FFFFFF, xy(-600, 0), xy(600, 0), xy(0, 9)}); // 1200 apart
    EXPECT_TRUE(rec.tris.empty());
    // The cross product is 0 * 0 - 10 * 10 = -100; swapping the last two corners turns it
    // positive.
    send({0x20FFFFFF, xy(0, 0), xy(0, 10), xy(10, 0)}); // negative winding: reordered
    ASSERT_EQ(rec.tris.size(), 1u);
    EXPECT_EQ(rec.tris[0].v[1].x, 10);
    EXPECT_EQ(rec.tris[0].v[2].y, 10);
}

TEST(GpuRendererTriangle, IntegerPathBusyIsTheSmallerOfAreaAndClippedBox) {
    fresh();
    // (0,0) (100,0) (0,100): half the cross product 5000, box 101 x 101 -> 5000 -> 625 + 32
    send({0x20FFFFFF, xy(0, 0), xy(100, 0), xy(0, 100)});
    // The box would be 101 * 101 = 10201 pixels, so the area of 5000 decides. With the small draw
    // area further down it is the box that decides.
    EXPECT_EQ(busy_cycles(), 657u);
    EXPECT_EQ(nonzero_total(), 0);
    // clipped to 0..9 x 0..9: box 100 -> 12 + 32
    fresh();
    send({0xE4000000 | 9 | 9 << 10, 0x20FFFFFF, xy(0, 0), xy(100, 0), xy(0, 100)});
    EXPECT_EQ(busy_cycles(), 44u);
}

TEST(GpuRendererRectangle, RectangleBecomesTwoTriangles) {
    fresh();
    gte_depth_enable(1);
    // Page 8 starts at x 8 * 64 = 512; the 1 at bit 7 is the texture depth handed on in the state.
    send({0xE5000000 | 10 | 20 << 11, 0xE1000000 | 8 | 1 << 7});
    // textured 7 x 8 at (5, 6) from texel (3, 4), palette (2*16, 100)
    std::vector<uint32_t> w = {0x64405060, xy(5, 6), (2u | 100u << 6) << 16 | 0x0403, xy(7, 8)};
    // Only z is taken from a rectangle's tag. The corners stay integer ones, so valid and px are 0
    // although 5.5 and 6.5 are given.
    tag(w, 1, 5.5f, 6.5f, 42.0f);
    feed(w);
    ASSERT_EQ(rec.tris.size(), 2u);
    // Columns are x, y, u, v. The far corners lie one whole size away: x is 5 + 10 = 15 and 15 + 7
    // = 22, u is 3 and 3 + 7 = 10. The triangles are top left, top right, bottom left, then top
    // right, bottom left, bottom right.
    const int want[2][3][4] = {{{15, 26, 3, 4}, {22, 26, 10, 4}, {15, 34, 3, 12}},
                               {{22, 26, 10, 4}, {15, 34, 3, 12}, {22, 34, 10, 12}}};
    for (int t = 0; t < 2; t++)
        for (int k = 0; k < 3; k++) {
            const gpu_draw_vertex& v = rec.tris[t].v[k];
            EXPECT_EQ(v.x, want[t][k][0]);
            EXPECT_EQ(v.y, want[t][k][1]);
            EXPECT_EQ(v.u, want[t][k][2]);
            EXPECT_EQ(v.v, want[t][k][3]);
            EXPECT_EQ(v.r, 0x60);
            EXPECT_EQ(v.b, 0x40);
            EXPECT_FLOAT_EQ(v.z, 42.0f);
            EXPECT_EQ(v.valid, 0);
            EXPECT_EQ(v.px, 0.0f);
        }
    const gpu_draw_state& st = rec.tris[0].st;
    EXPECT_EQ(st.textured, 1);
    EXPECT_EQ(st.clut_x, 32);
    EXPECT_EQ(st.clut_y, 100);
    EXPECT_EQ(st.tpage_x, 512);
    EXPECT_EQ(st.texture_depth, 1);
    EXPECT_EQ(nonzero_total(), 0);
    EXPECT_EQ(busy_cycles(), 56u / 8 + 32); // w x h pixels
    // without a tag the depth is 0; a zero size sends nothing
    send({0x7CFFFFFF, xy(0, 0), 0});
    EXPECT_EQ(rec.tris[2].v[0].z, 0.0f);
    send({0x60FFFFFF, xy(0, 0), xy(0, 5)});
    // Two come from the first rectangle and two from 7Ch, whose fixed size needs no size word; the
    // 0 x 5 one adds none.
    EXPECT_EQ(rec.tris.size(), 4u);
}

TEST(GpuRendererLine, SegmentsBecomeOnePixelQuads) {
    fresh();
    // shallow: copies moved by one in y
    send({0x50000010, xy(0, 0), 0x00000020, xy(10, 3)});
    ASSERT_EQ(rec.tris.size(), 2u);
    const tri_call& a = rec.tris[0];
    const tri_call& b = rec.tris[1];
    EXPECT_EQ(a.v[0].x, 0);
    EXPECT_EQ(a.v[0].y, 0);
    EXPECT_EQ(a.v[1].x, 10);
    EXPECT_EQ(a.v[1].y, 3);
    EXPECT_EQ(a.v[2].x, 0);
    EXPECT_EQ(a.v[2].y, 1);
    EXPECT_EQ(b.v[0].x, 10);
    EXPECT_EQ(b.v[1].y, 1);
    EXPECT_EQ(b.v[2].x, 10);
    EXPECT_EQ(b.v[2].y, 4);
    // A copied corner keeps the colour of the end it came from: 0x10 at the start, 0x20 at the far
    // end.
    EXPECT_EQ(a.v[0].r, 0x10);
    EXPECT_EQ(a.v[1].r, 0x20);
    EXPECT_EQ(a.v[2].r, 0x10);
    EXPECT_EQ(b.v[2].r, 0x20);
    EXPECT_EQ(a.st.textured, 0);
    // The longer side counts with both its ends: 10 + 1 = 11 pixels, which makes 1 + 32 cycles.
    EXPECT_EQ(busy_cycles(), 11u / 8 + 32);
    // steep: moved by one in x; a polyline gives two quads per segment; oversize skipped
    rec.tris.clear();
    // (2,9) -> (-1024,9) is 1026 long
    send({0x48FFFFFF, xy(0, 0), xy(2, 9), xy(-1024, 9), xy(-1024, 12), 0x55555555});
    ASSERT_EQ(rec.tris.size(), 4u);
    EXPECT_EQ(rec.tris[0].v[2].x, 1);
    EXPECT_EQ(rec.tris[0].v[2].y, 0);
    // Index 2 is the first triangle of the third segment: skipping the second segment does not
    // break off the line.
    EXPECT_EQ(rec.tris[2].v[0].x, -1024);
    EXPECT_EQ(rec.tris[2].v[0].y, 9);
    EXPECT_EQ(rec.tris[2].v[2].x, -1023);
    EXPECT_EQ(nonzero_total(), 0);
}

struct renderer_fill_case {
    const char* name;
    uint32_t colour, at, size;
    int swraster;
    // Tells whether any pixel reached VRAM; the renderer gets the fill either way.
    bool vram_written;
    // The command's colour with the low three bits of each byte cleared, since VRAM keeps five
    // bits per channel: 0x123456 becomes 0x103050.
    uint32_t rgb; // handed to the renderer
};
void PrintTo(const renderer_fill_case& c, std::ostream* os) { *os << c.name; }
class GpuRendererFill : public ::testing::TestWithParam<renderer_fill_case> {};

TEST_P(GpuRendererFill, ReachesTheRendererAndVramAsItsSizeSays) {
    fresh();
    const renderer_fill_case& c = GetParam();
    gpu_swraster = c.swraster;
    send({0x02000000 | c.colour, c.at, c.size});
    ASSERT_EQ(rec.fills.size(), 1u);
    // The start x is cut down to a multiple of 16 and the width rounded up to one: 320 stays 320,
    // while 241 would become 256.
    EXPECT_EQ(rec.fills[0], (rect_call{(int32_t)(c.at & 0x3F0), (int32_t)(c.at >> 16),
                                       (int32_t)((c.size & 0x3FF) + 15) & ~15,
                                       (int32_t)(c.size >> 16), (int32_t)c.rgb, 0}));
    EXPECT_EQ(nonzero_total() > 0, c.vram_written) << c.name;
}

// With software drawing off, the 256 x 200 fill is already left out of VRAM. Widths go in steps of
// 16, so 240 is the next narrower one, and 199 is the next lower height; both of those rows are
// written.
INSTANTIATE_TEST_SUITE_P(
    Cases, GpuRendererFill,
    ::testing::Values(
        renderer_fill_case{"screen_clear_left_to_renderer", 0xFFFFFF, xy(0, 0), xy(320, 240), 0,
                           false, 0xF8F8F8},
        renderer_fill_case{"exactly_256x200", 0x123456, xy(0, 0), xy(256, 200), 0, false, 0x103050},
        renderer_fill_case{"199_high_written", 0x123456, xy(0, 0), xy(256, 199), 0, true, 0x103050},
        renderer_fill_case{"240_wide_written", 0xFFFFFF, xy(0, 0), xy(240, 240), 0, true, 0xF8F8F8},
        renderer_fill_case{"small_written", 0x0000FF, xy(16, 16), xy(16, 16), 0, true, 0x0000F8},
        renderer_fill_case{"software_writes_all", 0xFFFFFF, xy(0, 0), xy(320, 240), 1, true,
                           0xF8F8F8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GpuRendererCopy, TakenCopyIsNotMarkedButVramStillCopies) {
    fresh();
    rec.copy_result = 1;
    gpu_vram[0] = 0x1234;
    send({0x80000000, xy(0, 0), xy(100, 50), xy(4, 2)});
    ASSERT_EQ(rec.copies.size(), 1u);
    EXPECT_EQ(rec.copies[0], (rect_call{0, 0, 100, 50, 4, 2}));
    // A mark would tell the renderer that VRAM changed under it, but it has already made this copy
    // itself.
    EXPECT_TRUE(rec.writes.empty());
    EXPECT_EQ(gpu_swraster, 0);
    EXPECT_EQ(gpu_vram[50 * 1024 + 100], 0x1234);
}

TEST(GpuRendererCopy, DeclinedCopyMarksItsDestinationAndHoldsWhenTheSourceWasDrawn) {
    fresh();
    // First round: the copy is declined and its source was not drawn. The destination is marked,
    // but no hold starts.
    send({0x80000000, xy(0, 0), xy(100, 50), xy(4, 2)});
    EXPECT_EQ(rec.writes, (std::vector<rect_call>{{100, 50, 4, 2, 0, 0}}));
    EXPECT_EQ(rec.drawn, (std::vector<rect_call>{{0, 0, 4, 2, 0, 0}}));
    EXPECT_EQ(gpu_swraster, 0);
    rec.drawn_result = 1;
    testing::internal::CaptureStderr();
    send({0x80000000, xy(8, 16), xy(100, 50), xy(32, 4)});
    std::string out = testing::internal::GetCapturedStderr();
    // The text is compared to the letter, so a change to the message has to be made here too.
    EXPECT_EQ(out, "gpu: el juego copia una zona dibujada (8,16 32x4); se activa el rasterizador "
                   "por software\n");
    EXPECT_EQ(gpu_swraster, 1);
    EXPECT_EQ(gpu.sw_hold, GPU_SW_HOLD_PRESENTS);
    EXPECT_EQ(rec.writes.size(), 2u);
    // a copy onto itself is not offered at all
    send({0x80000000, xy(8, 16), xy(8, 16), xy(32, 4)});
    // Still two, because the source and the destination are the same place.
    EXPECT_EQ(rec.copies.size(), 2u);
}

TEST(GpuRendererCopy, SoftwareModeChosenAtStartUpStaysOn) {
    fresh();
    gpu_swraster = 1; // set at start-up: no hold counting
    rec.drawn_result = 1;
    testing::internal::CaptureStderr();
    send({0x80000000, xy(0, 0), xy(100, 50), xy(4, 2)});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // No hold may start here, because its end would switch off software drawing that was on before
    // it.
    EXPECT_EQ(gpu.sw_hold, 0);
    // More ticks than a hold lasts, to show that a count of 0 leaves the mode alone.
    for (int i = 0; i < 200; i++)
        gpu_frame_tick();
    EXPECT_EQ(gpu_swraster, 1);
    // a hold that is already running is renewed by a further copy
    gpu_swraster = 0;
    // Software drawing is off now, so reading a drawn area does start a hold.
    send({0xC0000000, xy(0, 0), xy(2, 1)});
    // Takes the only data word, which holds both pixels, so the transfer is over before the next
    // GP0 command.
    gpu_read();
    for (int i = 0; i < 100; i++)
        gpu_frame_tick();
    // The hold started at 120 and 100 ticks have passed.
    EXPECT_EQ(gpu.sw_hold, 20);
    send({0x80000000, xy(0, 0), xy(100, 50), xy(4, 2)});
    EXPECT_EQ(gpu.sw_hold, GPU_SW_HOLD_PRESENTS);
}

TEST(GpuRendererTransfer, UploadIsMarkedAtItsStartAndReportedAtItsEnd) {
    fresh();
    // Three by two pixels are six, so three data words are due; the mark comes before the first of
    // them.
    send({0xA0000000, xy(3, 4), xy(3, 2)});
    EXPECT_EQ(rec.writes, (std::vector<rect_call>{{3, 4, 3, 2, 0, 0}}));
    send({0x11111111, 0x22222222});
    EXPECT_TRUE(rec.uploads.empty());
    send({0x33333333});
    EXPECT_EQ(rec.uploads, (std::vector<rect_call>{{3, 4, 3, 2, 0, 0}}));
    // The third word holds pixels 4 and 5 counted from 0. With three pixels in a row, these are x
    // 4 and 5 on the second row, y 5.
    EXPECT_EQ(gpu_vram[5 * 1024 + 5], 0x3333);
}

TEST(GpuRendererTransfer, ReadBackOfDrawnAreaHoldsSoftwareDrawingFor120Presents) {
    fresh();
    send({0xC0000000, xy(8, 16), xy(32, 4)});
    EXPECT_EQ(gpu_swraster, 0); // not drawn
    // The 64 data words were not read, so the transfer is ended by hand before the next read-back
    // is sent.
    gpu_gp1(0x01000000);
    rec.drawn_result = 1;
    testing::internal::CaptureStderr();
    send({0xC0000000, xy(8, 16), xy(32, 4)});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "gpu: el juego lee una zona dibujada (8,16 32x4); se activa el rasterizador por "
              "software\n");
    EXPECT_EQ(rec.drawn.back(), (rect_call{8, 16, 32, 4, 0, 0}));
    EXPECT_EQ(gpu_swraster, 1);
    // the next polygon goes to the renderer and to VRAM
    gpu_gp1(0x01000000);
    send({0x20FFFFFF, xy(0, 0), xy(10, 0), xy(0, 10)});
    EXPECT_EQ(rec.tris.size(), 1u);
    EXPECT_EQ(nonzero_total(), 55);
    // One tick short of the full hold, to pin down the exact present at which it ends.
    for (int i = 0; i < GPU_SW_HOLD_PRESENTS - 1; i++)
        gpu_frame_tick();
    EXPECT_EQ(gpu_swraster, 1);
    gpu_frame_tick();
    EXPECT_EQ(gpu_swraster, 0);
    // A tick with no hold left changes nothing.
    gpu_frame_tick();
    EXPECT_EQ(gpu_swraster, 0);
}

TEST(GpuRendererTransfer, HoldMessagesStopAfterEight) {
    fresh();
    rec.drawn_result = 1;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 10; i++) {
        // The round before left software drawing on, and with it on a read-back would start
        // nothing.
        gpu_swraster = 0;
        send({0xC0000000, xy(i, 0), xy(1, 1)});
        gpu_read();
    }
    std::string out = testing::internal::GetCapturedStderr();
    int lines = 0;
    for (char ch : out)
        lines += ch == '\n';
    EXPECT_EQ(lines, GPU_HOLD_MESSAGES);
    // Only the message is limited: the last read-backs print nothing but still switch software
    // drawing on.
    EXPECT_EQ(gpu_swraster, 1);
    // software drawing already on: a read-back starts nothing
    gpu.sw_hold = 3;
    send({0xC0000000, xy(0, 0), xy(1, 1)});
    // Unlike a copy, a read-back does not renew a hold that is already running.
    EXPECT_EQ(gpu.sw_hold, 3);
}

TEST(GpuRendererSeam, ResetCommandResetsThePublication) {
    fresh();
    gpu_gp1(0x00000000);
    EXPECT_EQ(rec.publication_resets, 1);
    gpu_gp1(0x01000000);
    // Clearing the FIFO leaves the publication alone, so the count stays at 1.
    EXPECT_EQ(rec.publication_resets, 1);
}

TEST(GpuRendererSeam, NativeDrawingCarriesTheDrawAreaAndOffset) {
    fresh();
    // In the 11-bit offset field 0x7FD is -3; a lost sign would show up as 2045.
    send({0xE3000000 | 1 | 2 << 10, 0xE4000000 | 300 | 200 << 10, 0xE5000000 | 0x7FD | 7 << 11});
    skr_native_vertex v[3] = {{1.5f, 2.5f, 0.25f, 0.75f, 9.0f, 1, 2, 3, 255},
                              {3.5f, 4.5f, 0.5f, 0.5f, 8.0f, 4, 5, 6, 255},
                              {5.5f, 6.5f, 1.0f, 0.0f, 7.0f, 7, 8, 9, 255}};
    // The four calls follow the order of their kind numbers, so the loop below can compare kind
    // with k. The vertices arrive without the offset added, as the renderer gets it separately: x
    // 5.5 stays 5.5 although the offset is -3.
    gpu_external_triangle(v, 5);
    gpu_track_triangle(v, 0x1234, 0xABCD);
    gpu_modern_triangle(v, -1);
    skr_mesh_placement p{};
    p.t[2] = 1000.0f;
    p.cx = 160.0f;
    gpu_external_mesh(3, p);
    ASSERT_EQ(rec.natives.size(), 4u);
    for (int k = 0; k < 4; k++) {
        const native_call& c = rec.natives[k];
        EXPECT_EQ(c.kind, k);
        EXPECT_EQ(c.x0, 1);
        EXPECT_EQ(c.y0, 2);
        EXPECT_EQ(c.x1, 300);
        EXPECT_EQ(c.y1, 200);
        EXPECT_EQ(c.ox, -3);
        EXPECT_EQ(c.oy, 7);
    }
    EXPECT_EQ(rec.natives[0].slot, 5);
    EXPECT_FLOAT_EQ(rec.natives[0].v[2].x, 5.5f);
    EXPECT_EQ(rec.natives[0].v[1].g, 5);
    EXPECT_EQ(rec.natives[1].clut, 0x1234);
    EXPECT_EQ(rec.natives[1].word, 0xABCD);
    // A negative slot is passed on unchanged.
    EXPECT_EQ(rec.natives[2].slot, -1);
    EXPECT_EQ(rec.natives[3].mesh, 3);
    EXPECT_FLOAT_EQ(rec.natives[3].placement.t[2], 1000.0f);
    EXPECT_FLOAT_EQ(rec.natives[3].placement.cx, 160.0f);
}

TEST(GpuTraces, CopyTraceShowsTheCopyAndWhetherItsSourceWasDrawn) {
    fresh();
    setenv("SK_COPYTRACE", "1", 1);
    // The variable is read once and remembered, so a change made with setenv shows only after this
    // call.
    gpu_forget_environment();
    rec.drawn_result = 1;
    rec.copy_result = 1;
    testing::internal::CaptureStderr();
    send({0x80000000, xy(1, 2), xy(3, 4), xy(5, 6)});
    // With the renderer off there is no answer about the source, which the trace shows as -1.
    rec.active = 0;
    // A size of 0 stands for the full 1024 x 512.
    send({0x80000000, xy(7, 7), xy(7, 7), xy(0, 0)});
    std::string out = testing::internal::GetCapturedStderr();
    // The environment belongs to the whole process, so the variable and the remembered value both
    // have to go, or later tests would trace too.
    unsetenv("SK_COPYTRACE");
    gpu_forget_environment();
    EXPECT_EQ(out, "copy 1,2 -> 3,4 5x6 drawn=1\ncopy 7,7 -> 7,7 1024x512 drawn=-1\n");
}

TEST(GpuTraces, TransferTraceNamesTheDirectionAndThePreviousCommand) {
    fresh();
    setenv("SK_TRACE", "1", 1);
    psx_calls_forget_environment();
    testing::internal::CaptureStderr();
    gpu_forget_environment();
    send({0xA0000000, xy(1, 2), xy(1, 1), 0}); // SK_XFER unset: nothing
    setenv("SK_XFER", "1", 1);
    send({0xA0000000, xy(1, 2), xy(1, 1), 0}); // read once: still nothing
    gpu_forget_environment();
    send({0x02000000, xy(0, 0), xy(16, 16)});
    send({0xA0000000, xy(1, 2), xy(3, 4)});
    // 3 x 4 pixels are 12, so six words finish the upload and the next word is taken as a command.
    for (int i = 0; i < 6; i++)
        gpu_gp0(0);
    send({0xC0000000, xy(5, 6), xy(0, 0)});
    std::string out = testing::internal::GetCapturedStderr();
    // The number after the slash counts the words of the command before: three for the fill, and
    // three for the upload, whose data words are left out.
    EXPECT_EQ(out, "xfer load 1,2 3x4 prev 02000000/3\nxfer read 5,6 1024x512 prev a0000000/3\n");
    // at most 4000 lines, with the two above counted
    gpu_gp1(0x01000000);
    testing::internal::CaptureStderr();
    // As many uploads as lines are allowed in all. Two lines are already used up, so the last two
    // uploads print nothing.
    for (int i = 0; i < GPU_XFER_TRACES; i++)
        send({0xA0000000, xy(0, 0), xy(2, 1), 0});
    out = testing::internal::GetCapturedStderr();
    unsetenv("SK_XFER");
    gpu_forget_environment();
    unsetenv("SK_TRACE");
    psx_calls_forget_environment();
    int lines = 0;
    for (char ch : out)
        lines += ch == '\n';
    EXPECT_EQ(lines, GPU_XFER_TRACES - 2);
}

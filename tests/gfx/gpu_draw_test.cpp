// GP0 word streams drawn in software (no renderer): every primitive class, fills, copies,
// CPU transfers both ways and the busy time they leave in GPUSTAT.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/gfx/gpu.h"

namespace {
void fresh() {
    psx_core_reset();
    gpu_skr_set_defaults();
    gpu_reset();
    std::memset(gpu_vram, 0, sizeof gpu_vram);
    std::memset(gpu_stat_cmds, 0, sizeof gpu_stat_cmds);
    gpu_swraster = 1;
}

void send(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words)
        gpu_gp0(w);
}

uint32_t xy(int x, int y) { return (uint32_t)(x & 0xFFFF) | (uint32_t)(y & 0xFFFF) << 16; }

uint16_t& px(int x, int y) { return gpu_vram[y * GPU_VRAM_WIDTH + x]; }

// Pixels of value v inside [0, w) x [0, h).
int count(uint16_t v, int w = 64, int h = 64) {
    int n = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            n += px(x, y) == v;
    return n;
}

int nonzero_total() {
    int n = 0;
    for (uint16_t p : gpu_vram)
        n += p != 0;
    return n;
}

bool ready() { return (gpu_status() >> 26) & 1; }

// Status reads until the GPU reports ready (each busy read costs 4 cycles).
int busy_reads() {
    int n = 0;
    while (!ready())
        n++;
    return n;
}
} // namespace

TEST(GpuPolygon, FlatTriangleFillsItsTopLeftPixels) {
    fresh();
    // (0,0) (10,0) (0,10): the 55 pixels with x + y <= 9, red 255 -> 0x001F
    send({0x200000FF, xy(0, 0), xy(10, 0), xy(0, 10)});
    EXPECT_EQ(count(0x001F), 55);
    EXPECT_EQ(nonzero_total(), 55);
    EXPECT_EQ(px(9, 0), 0x001F);
    EXPECT_EQ(px(0, 9), 0x001F);
    EXPECT_EQ(px(5, 5), 0);
}

TEST(GpuPolygon, QuadDrawsTheTrianglesOfVertices012And123) {
    fresh();
    send({0x2800FF00, xy(0, 0), xy(10, 0), xy(0, 10), xy(10, 10)});
    // green 255 -> 31 << 5; the 10 x 10 square without its right column and bottom row
    EXPECT_EQ(count(0x03E0, 16, 16), 100);
    EXPECT_EQ(nonzero_total(), 100);
    EXPECT_EQ(px(9, 9), 0x03E0);
    EXPECT_EQ(px(10, 9), 0);
}

TEST(GpuPolygon, DrawingOffsetAndDrawAreaApply) {
    fresh();
    send({0xE5000000 | 100 | 50 << 11, 0xE3000000 | 102 | 52 << 10, 0xE4000000 | 105 | 60 << 10});
    send({0x28FFFFFF, xy(0, 0), xy(10, 0), xy(0, 10), xy(10, 10)});
    // the square 100..109 x 50..59 clipped to 102..105 x 52..60: 4 x 8
    EXPECT_EQ(nonzero_total(), 32);
    EXPECT_EQ(px(102, 52), 0x7FFF);
    EXPECT_EQ(px(105, 59), 0x7FFF);
    EXPECT_EQ(px(106, 55), 0);
    EXPECT_EQ(px(101, 55), 0);
}

TEST(GpuPolygon, VertexAndOffsetAreSignedElevenBits) {
    fresh();
    // offset (-4, -4) and vertices (-6,-6) (0x7FA) ... (8,8): the square (-10..4) clipped at 0
    send({0xE5000000 | (0x7FCu) | (0x7FCu << 11)});
    send({0x28FFFFFF, xy(-6, -6), xy(8, -6), xy(-6, 8), xy(8, 8)});
    // covered x, y in -10..3 -> 0..3 visible: 4 x 4
    EXPECT_EQ(nonzero_total(), 16);
    EXPECT_EQ(px(3, 3), 0x7FFF);
    // bits above 10 of a vertex word are not part of the position
    fresh();
    send({0x28FFFFFF, 0xF800F800u | xy(0, 0), xy(4, 0) | 0x08000800u, xy(0, 4), xy(4, 4)});
    EXPECT_EQ(nonzero_total(), 16);
}

TEST(GpuPolygon, ShadedTriangleInterpolatesVertexColours) {
    fresh();
    // red 0 at (0,0), 255 at (8,0), 0 at (0,8): on row 0 red = 255 * 8x / 64
    send({0x30000000, xy(0, 0), 0x000000FF, xy(8, 0), 0x00000000, xy(0, 8)});
    EXPECT_EQ(px(0, 0), 0);
    EXPECT_EQ(px(1, 0), 3);  // 31 >> 3
    EXPECT_EQ(px(4, 0), 15); // 127 >> 3
    EXPECT_EQ(px(7, 0), 27); // 223 >> 3
}

TEST(GpuPolygon, TexturedQuadReadsItsPaletteAndPage) {
    fresh();
    // 4-bit page at (512, 256): texture-page bits 8 | 1 << 4 = 0x18; palette at (32, 500):
    // word bits 2 | 500 << 6 = 0x7D02. Texel u holds index u + 1, palette entry i = 0x100 + i.
    for (int u = 0; u < 8; u += 4)
        px(512 + u / 4, 256) = (uint16_t)((u + 1) | (u + 2) << 4 | (u + 3) << 8 | (u + 4) << 12);
    for (int i = 0; i < 16; i++)
        px(32 + i, 500) = (uint16_t)(0x100 + i);
    send({0x2C808080, xy(0, 0), 0x7D020000u | 0x0000, xy(8, 0), 0x00180000u | 0x0008, xy(0, 1),
          0x0000, xy(8, 1), 0x0008});
    EXPECT_EQ(gpu.cur_n, 9u);
    // row 0: u = x, colour 128 keeps the texel
    for (int x = 0; x < 8; x++)
        EXPECT_EQ(px(x, 0), 0x100 + x + 1) << x;
    EXPECT_EQ(px(8, 0), 0);
    // the page replaced the draw state like an E1h with the same bits (busy bit aside)
    const uint32_t not_ready = ~(1u << 26);
    uint32_t with_poly = gpu_status() & not_ready;
    fresh();
    send({0xE1000018});
    EXPECT_EQ(gpu_status() & not_ready, with_poly);
}

TEST(GpuPolygon, ShadedTexturedTriangleModulatesByTheInterpolatedColour) {
    fresh();
    // 15-bit page at (640, 0) from the second texture word: bits 10 | 2 << 7 = 0x10A
    for (int v = 0; v < 16; v++)
        for (int u = 0; u < 16; u++)
            px(640 + u, v) = 0x7FFF;
    // red 0, 255, 0 at (0,0) (8,0) (0,8); green and blue 128 throughout
    send({0x34808000, xy(0, 0), 0x0000, 0x008080FF, xy(8, 0), 0x010A0008, 0x00808000, xy(0, 8),
          0x0800});
    EXPECT_EQ(gpu.cur_n, 9u);
    // (4,0): red 127 -> (127 * 31) >> 7 = 30; green, blue (128 * 31) >> 7 = 31 -> 0x7FFE
    EXPECT_EQ(px(4, 0), 0x7FFE);
    // (1,0): red 255 * 8 / 64 = 31 -> (31 * 31) >> 7 = 7 -> 0x7FE7
    EXPECT_EQ(px(1, 0), 0x7FE7);
    EXPECT_EQ(px(0, 0), 0x7FE0);
    EXPECT_EQ(gpu.g.tpage_x, 640);
    EXPECT_EQ(gpu.g.tex_depth, 2);
}

TEST(GpuPolygon, UntexturedPolygonKeepsTheTexturePage) {
    fresh();
    send({0xE1000000 | 0x3F});
    uint32_t before = gpu_status();
    send({0x20FFFFFF, xy(0, 0), xy(4, 0), xy(0, 4)});
    EXPECT_EQ(gpu_status() & 0x87FFu, before & 0x87FFu);
}

TEST(GpuPolygon, OversizeTriangleIsDropped) {
    fresh();
    send({0xE5000000});
    // (-512,0) .. (512,0): 1024 apart in x
    send({0x20FFFFFF, xy(-512, 0), xy(512, 0), xy(0, 20)});
    send({0x20FFFFFF, xy(0, 0), xy(10, -256), xy(0, 256)}); // 512 apart in y
    EXPECT_EQ(nonzero_total(), 0);
    send({0x20FFFFFF, xy(-511, 0), xy(512, 0), xy(0, 20)}); // 1023: drawn
    EXPECT_GT(nonzero_total(), 0);
}

struct rect_case {
    uint32_t cmd;
    int w, h;
};
void PrintTo(const rect_case& c, std::ostream* os) {
    *os << std::hex << c.cmd << std::dec << " " << c.w << "x" << c.h;
}
class GpuRectangleSize : public ::testing::TestWithParam<rect_case> {};

TEST_P(GpuRectangleSize, DrawsItsSize) {
    fresh();
    const rect_case c = GetParam();
    gpu_gp0(c.cmd | 0xFFFFFF);
    gpu_gp0(xy(3, 2));
    if (((c.cmd >> 27) & 3) == 0) gpu_gp0(xy(c.w, c.h));
    EXPECT_EQ(nonzero_total(), c.w * c.h);
    EXPECT_EQ(count(0x7FFF), c.w * c.h);
    if (c.w && c.h) {
        EXPECT_EQ(px(3, 2), 0x7FFF);
        EXPECT_EQ(px(3 + c.w - 1, 2 + c.h - 1), 0x7FFF);
    }
}

INSTANTIATE_TEST_SUITE_P(EverySize, GpuRectangleSize,
                         ::testing::Values(rect_case{0x60000000, 5, 3}, rect_case{0x60000000, 0, 3},
                                           rect_case{0x60000000, 5, 0}, rect_case{0x68000000, 1, 1},
                                           rect_case{0x70000000, 8, 8},
                                           rect_case{0x78000000, 16, 16}));

TEST(GpuRectangle, TexturedRectangleStepsTexelsAndUsesItsPalette) {
    fresh();
    // 15-bit page at (640, 0): E1 bits 10 | 2 << 7
    send({0xE1000000 | 10 | 2 << 7});
    for (int v = 0; v < 16; v++)
        for (int u = 0; u < 16; u++)
            px(640 + u, v) = (uint16_t)(1 + u + 32 * v);
    // raw 16 x 16 from texel (2, 3)
    send({0x7D000000, xy(20, 30), 0x00000302});
    EXPECT_EQ(px(20, 30), 1 + 2 + 32 * 3);
    EXPECT_EQ(px(25, 37), 1 + 7 + 32 * 10);
    // 8-bit rectangle with a palette at (48, 300): 3 | 300 << 6
    fresh();
    send({0xE1000000 | 10 | 1 << 7});
    px(640, 0) = 0x0504; // u 0 -> index 4, u 1 -> index 5
    px(48 + 4, 300) = 0x1111;
    px(48 + 5, 300) = 0x2222;
    send({0x65808080, xy(0, 0), (3u | 300u << 6) << 16, xy(2, 1)});
    EXPECT_EQ(px(0, 0), 0x1111);
    EXPECT_EQ(px(1, 0), 0x2222);
}

TEST(GpuLine, FlatAndShadedSegments) {
    fresh();
    send({0x40FFFFFF, xy(0, 0), xy(5, 2)});
    const int fwd[6][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}};
    for (auto& p : fwd)
        EXPECT_EQ(px(p[0], p[1]), 0x7FFF);
    EXPECT_EQ(nonzero_total(), 6);
    // shaded: red 0 -> 255 over 4 steps: 0, 7, 15, 23, 31
    send({0x50000000, xy(0, 10), 0x000000FF, xy(4, 10)});
    const int want[5] = {0, 7, 15, 23, 31};
    for (int x = 0; x < 5; x++)
        EXPECT_EQ(px(x, 10), want[x]);
}

TEST(GpuLine, OversizeSegmentIsSkippedAndTheNextStartsAtItsEnd) {
    fresh();
    // (-1000, 5) -> (100, 5) is 1100 long: skipped; (100, 5) -> (100, 8) drawn
    send({0x48FFFFFF, xy(-1000, 5), xy(100, 5), xy(100, 8), 0x55555555});
    EXPECT_EQ(nonzero_total(), 4);
    for (int y = 5; y <= 8; y++)
        EXPECT_EQ(px(100, y), 0x7FFF);
}

TEST(GpuLine, SemiTransparentLineBlends) {
    fresh();
    send({0xE1000000 | 1 << 5}); // mode 1: add
    px(0, 0) = 0x0001;
    send({0x42000008, xy(0, 0), xy(0, 0)}); // red 8 -> 1, added to 1
    EXPECT_EQ(px(0, 0), 2);
}

struct fill_case {
    const char* name;
    uint32_t at, size;
    int x, y, w, h; // the rectangle expected, before wrapping
};
void PrintTo(const fill_case& c, std::ostream* os) { *os << c.name; }
class GpuFill : public ::testing::TestWithParam<fill_case> {};

TEST_P(GpuFill, CoversItsWrappedRectangle) {
    fresh();
    const fill_case c = GetParam();
    // a small draw area, a drawing offset and both mask flags: a fill ignores them all
    send({0xE3000000 | 500 | 500 << 10, 0xE4000000 | 501 | 501 << 10, 0xE5000000 | 7, 0xE6000003});
    for (uint16_t& p : gpu_vram)
        p = 0x8000;
    send({0x02F88040, c.at, c.size});
    // r 0x40 >> 3 = 8, g 0x80 >> 3 = 16, b 0xF8 >> 3 = 31: 8 | 16 << 5 | 31 << 10 = 0x7E08
    std::vector<bool> inside(GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT);
    for (int row = 0; row < c.h; row++)
        for (int col = 0; col < c.w; col++)
            inside[(size_t)((c.y + row) & 511) * GPU_VRAM_WIDTH + ((c.x + col) & 1023)] = true;
    for (size_t i = 0; i < inside.size(); i++)
        ASSERT_EQ(gpu_vram[i], inside[i] ? 0x7E08 : 0x8000)
            << c.name << " pixel " << i % 1024 << "," << i / 1024;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GpuFill,
    ::testing::Values(fill_case{"plain", xy(32, 10), xy(16, 4), 32, 10, 16, 4},
                      // x is taken to a multiple of 16, the width rounded up to one
                      fill_case{"x_rounds_down", xy(37, 0), xy(16, 1), 32, 0, 16, 1},
                      fill_case{"width_rounds_up", xy(0, 0), xy(1, 2), 0, 0, 16, 2},
                      fill_case{"width_0x3FF_is_1024", xy(0, 3), xy(0x3FF, 1), 0, 3, 1024, 1},
                      fill_case{"wraps_right", xy(1008, 0), xy(32, 2), 1008, 0, 32, 2},
                      fill_case{"wraps_bottom", xy(0, 500), xy(16, 20), 0, 500, 16, 20},
                      fill_case{"zero_height", xy(0, 0), xy(16, 0), 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GpuCopy, CopiesRowByRowLeftToRight) {
    fresh();
    for (int x = 0; x < 8; x++)
        px(x, 0) = (uint16_t)(0x8000 | (x + 1));
    send({0x80000000, xy(0, 0), xy(100, 200), xy(8, 1)});
    for (int x = 0; x < 8; x++)
        EXPECT_EQ(px(100 + x, 200), 0x8000 | (x + 1));
    // overlapping to the right: each pixel reads the one just written, so the first repeats
    send({0x80000000, xy(0, 0), xy(1, 0), xy(4, 1)});
    EXPECT_EQ(px(0, 0), 0x8001);
    for (int x = 1; x <= 4; x++)
        EXPECT_EQ(px(x, 0), 0x8001) << x;
    EXPECT_EQ(px(5, 0), 0x8006);
}

TEST(GpuCopy, WrapsAndIgnoresTheMaskFlags) {
    fresh();
    send({0xE6000003});
    px(1023, 511) = 0x0011;
    px(0, 511) = 0x0022;
    px(1023, 0) = 0x0033;
    px(0, 0) = 0x0044;
    px(10, 10) = 0x8000; // masked destination
    px(10, 11) = 0x8000;
    send({0x80000000, xy(1023, 511), xy(10, 10), xy(2, 2)});
    EXPECT_EQ(px(10, 10), 0x0011);
    EXPECT_EQ(px(11, 10), 0x0022);
    EXPECT_EQ(px(10, 11), 0x0033);
    EXPECT_EQ(px(11, 11), 0x0044);
    // and the destination wraps too
    send({0x80000000, xy(10, 10), xy(1023, 100), xy(2, 1)});
    EXPECT_EQ(px(1023, 100), 0x0011);
    EXPECT_EQ(px(0, 100), 0x0022);
}

TEST(GpuCopy, SizeZeroMeansTheWholeRow) {
    fresh();
    for (int x = 0; x < 1024; x++)
        px(x, 0) = (uint16_t)(x + 1);
    send({0x80000000, xy(0, 0), xy(0, 1), xy(0, 1)}); // width 0 -> 1024
    for (int x = 0; x < 1024; x++)
        ASSERT_EQ(px(x, 1), x + 1);
    send({0x80000000, xy(0, 0), xy(0, 0), xy(4, 4)}); // onto itself: nothing
    EXPECT_EQ(px(0, 0), 1);
}

// Copies of every shape against the pixel-by-pixel rule: wrapping sources and destinations,
// overlaps above, below, to the left and to the right, whole rows and whole columns.
TEST(GpuCopy, EveryShapeMatchesThePixelByPixelRule) {
    fresh();
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (uint16_t& p : gpu_vram)
        p = (uint16_t)next(0x10000);
    std::vector<uint16_t> model(gpu_vram, gpu_vram + GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT);
    auto at = [&model](int x, int y) -> uint16_t& {
        return model[(size_t)(y & 511) * GPU_VRAM_WIDTH + (size_t)(x & 1023)];
    };
    for (int i = 0; i < 300; i++) {
        const int sx = (int)next(1024), sy = (int)next(512);
        // near the source in a third of the cases, so that the rectangles overlap
        const bool near = i % 3 == 0;
        const int dx = near ? (sx + (int)next(41) - 20) & 1023 : (int)next(1024);
        const int dy = near ? (sy + (int)next(9) - 4) & 511 : (int)next(512);
        const int w = i % 17 == 0 ? 1024 : 1 + (int)next(i % 2 ? 40 : 300);
        const int h = i % 23 == 0 ? 512 : 1 + (int)next(i % 2 ? 6 : 40);
        send({0x80000000, xy(sx, sy), xy(dx, dy), xy(w & 1023, h & 511)});
        if (sx != dx || sy != dy)
            for (int row = 0; row < h; row++)
                for (int col = 0; col < w; col++)
                    at(dx + col, dy + row) = at(sx + col, sy + row);
        ASSERT_EQ(0, std::memcmp(model.data(), gpu_vram, sizeof gpu_vram))
            << "copy " << i << ": " << sx << "," << sy << " -> " << dx << "," << dy << " " << w
            << "x" << h;
    }
}

TEST(GpuTransfer, UploadRoundTripsThroughDownload) {
    fresh();
    // 3 x 2 at (1022, 511): pixels wrap to (1022,511) (1023,511) (0,511) (1022,0) (1023,0) (0,0)
    const uint32_t words[3] = {0x22221111, 0x44443333, 0x66665555};
    send({0xA0000000, xy(1022, 511), xy(3, 2), words[0], words[1], words[2]});
    EXPECT_EQ(px(1022, 511), 0x1111);
    EXPECT_EQ(px(1023, 511), 0x2222);
    EXPECT_EQ(px(0, 511), 0x3333);
    EXPECT_EQ(px(1022, 0), 0x4444);
    EXPECT_EQ(px(1023, 0), 0x5555);
    EXPECT_EQ(px(0, 0), 0x6666);
    send({0xC0000000, xy(1022, 511), xy(3, 2)});
    for (uint32_t w : words)
        EXPECT_EQ(gpu_read(), w);
    // the transfer is over: GPUREAD gives the latch again
    gpu_gp1(0x10000007);
    EXPECT_EQ(gpu_read(), 2u);
}

TEST(GpuTransfer, OddUploadDiscardsTheLastHighHalf) {
    fresh();
    px(3, 0) = 0x7777;
    send({0xA0000000, xy(0, 0), xy(3, 1), 0x22221111, 0x44443333});
    EXPECT_EQ(px(2, 0), 0x3333);
    EXPECT_EQ(px(3, 0), 0x7777);
    EXPECT_EQ(px(0, 1), 0);
    EXPECT_EQ(gpu_pending(nullptr, nullptr, nullptr), 0);
    // the download of the same area leaves the half beyond it 0
    send({0xC0000000, xy(0, 0), xy(3, 1)});
    EXPECT_EQ(gpu_read(), 0x22221111u);
    EXPECT_EQ(gpu_read(), 0x00003333u);
}

TEST(GpuTransfer, UploadSetsMaskBitButIgnoresCheckMask) {
    fresh();
    px(1, 0) = 0x8000;
    send({0xE6000003, 0xA0000000, xy(0, 0), xy(2, 1), 0x00020001});
    EXPECT_EQ(px(0, 0), 0x8001);
    EXPECT_EQ(px(1, 0), 0x8002);
}

TEST(GpuTransfer, StatusDuringAndAfterATransfer) {
    fresh();
    psx_cycles = 1000;
    send({0xA0000000, xy(0, 0), xy(4, 1)});
    // the command keeps the GPU busy for 32 cycles (no pixels): bits 25, 27, 28 stay set
    uint32_t s = gpu_status();
    EXPECT_EQ(s & (1u << 26), 0u);
    EXPECT_EQ(s & 0x1A000000u, 0x1A000000u);
    EXPECT_EQ(psx_cycles, 1004u);
    EXPECT_EQ(gpu_pending(nullptr, nullptr, nullptr), -1);
    send({0x00020001, 0x00040003});
    EXPECT_EQ(gpu_pending(nullptr, nullptr, nullptr), 0);
    // 1004 .. 1028 busy: 7 more reads, then ready with the clock at 1032
    EXPECT_EQ(busy_reads(), 7);
    EXPECT_EQ(psx_cycles, 1000u + GPU_CMD_CYCLES);
    s = gpu_status();
    EXPECT_EQ(s & 0x1E000000u, 0x1E000000u);
    EXPECT_EQ(psx_cycles, 1032u); // a ready read costs nothing
}

TEST(GpuBusy, PixelsAddOneCyclePerEight) {
    fresh();
    psx_cycles = 5000;
    // 16 x 16 fill: 256 pixels -> 256 / 8 + 32 = 64 cycles -> 16 busy reads of 4 cycles
    send({0x02000000, xy(0, 0), xy(16, 16)});
    EXPECT_EQ(gpu.busy_until, 5000u + 256 / GPU_PIXELS_PER_CYCLE + GPU_CMD_CYCLES);
    EXPECT_EQ(busy_reads(), 16);
    EXPECT_EQ(psx_cycles, 5064u);
}

TEST(GpuBusy, LargePolygonKeepsTheGpuBusyUntilTimePasses) {
    fresh();
    psx_cycles = 0;
    // 256 x 256 square in software: 65536 pixels -> 8192 + 32 cycles
    send({0x28FFFFFF, xy(0, 0), xy(256, 0), xy(0, 256), xy(256, 256)});
    EXPECT_FALSE(ready());
    EXPECT_EQ(gpu.busy_until, 8224u);
    psx_cycles = 8223;
    EXPECT_FALSE(ready());
    psx_cycles = 8224;
    EXPECT_TRUE(ready());
}

TEST(GpuBusy, LaterCommandsNeverShortenTheBusyTime) {
    fresh();
    psx_cycles = 0;
    send({0x02000000, xy(0, 0), xy(64, 64)}); // 4096 pixels: 512 + 32
    send({0x68FFFFFF, xy(0, 0)});             // 1 pixel: 0 + 32
    EXPECT_EQ(gpu.busy_until, 544u);
    send({0xE1000000, 0xE6000000}); // settings leave the busy time alone
    EXPECT_EQ(gpu.busy_until, 544u);
    psx_cycles = 1000;
    send({0xE1000000});
    EXPECT_TRUE(ready());
    // check-masked pixels still count
    fresh();
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            px(x, y) = 0x8000;
    send({0xE6000002, 0x78FFFFFF, xy(0, 0)});
    EXPECT_EQ(gpu.busy_until, 256u / 8 + 32);
    EXPECT_EQ(px(5, 5), 0x8000);
}

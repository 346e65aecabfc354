// The software rasteriser's pixel results, worked by hand or from an independent model:
// fill rule, attribute interpolation, the pixel step's blending, texture window, palettes
// and mask bit, rectangles and lines. Every case runs on the reference (the direct form)
// and on the product rasteriser.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <numeric>
#include <tuple>
#include <vector>

#include "runtime/gfx/raster.h"
#include "tests/gfx/raster_fixtures.h"
#include "tests/gfx/reference/raster_reference.h"

namespace {
// One form of the rasteriser.
struct raster_impl {
    const char* name;
    uint32_t (*plot)(uint16_t* vram, const raster_state& s, int32_t x, int32_t y, int32_t r,
                     int32_t g, int32_t b, int32_t u, int32_t v);
    uint32_t (*tri)(uint16_t* vram, const raster_state& s, const gpu_draw_vertex& a,
                    const gpu_draw_vertex& b, const gpu_draw_vertex& c, int shaded);
    uint32_t (*rect)(uint16_t* vram, const raster_state& s, const gpu_draw_vertex& at, int32_t w,
                     int32_t h);
    uint32_t (*line)(uint16_t* vram, const raster_state& s, const gpu_draw_vertex& a,
                     const gpu_draw_vertex& b, int shaded);
};
void PrintTo(const raster_impl& r, std::ostream* os) { *os << r.name; }

const raster_impl forms[] = {
    {"reference", raster_ref::plot, raster_ref::tri, raster_ref::rect, raster_ref::line},
    {"product", raster_plot, raster_tri, raster_rect, raster_line},
};
std::string form_name(const ::testing::TestParamInfo<raster_impl>& info) { return info.param.name; }

std::vector<uint16_t> vram_image() {
    return std::vector<uint16_t>(GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT, 0);
}

uint16_t& at(std::vector<uint16_t>& vram, int x, int y) {
    return vram[(size_t)y * GPU_VRAM_WIDTH + (size_t)x];
}

using raster_fixtures::pt;
using raster_fixtures::whole_area;

// A deterministic generator for the randomised cases.
struct lcg {
    uint32_t s;
    int next(int lo, int hi) {
        s = s * 1664525u + 1013904223u;
        return lo + (int)((s >> 8) % (uint32_t)(hi - lo + 1));
    }
};

// The textbook top-left rule, written independently of the rasteriser and for either
// winding: a pixel is covered when it is strictly inside, or lies on a top edge (horizontal,
// interior below) or a left edge (interior to its right), and on no other edge.
int64_t side(const gpu_draw_vertex& p, const gpu_draw_vertex& q, int64_t x, int64_t y) {
    return (int64_t)(q.x - p.x) * (y - p.y) - (int64_t)(q.y - p.y) * (x - p.x);
}
int sign(int64_t v) { return (v > 0) - (v < 0); }

bool model_covers(const gpu_draw_vertex& a, const gpu_draw_vertex& b, const gpu_draw_vertex& c,
                  int x, int y) {
    const gpu_draw_vertex* t[3] = {&a, &b, &c};
    if (side(a, b, c.x, c.y) == 0) return false;
    for (int k = 0; k < 3; k++) {
        const gpu_draw_vertex& p = *t[k];
        const gpu_draw_vertex& q = *t[(k + 1) % 3];
        const gpu_draw_vertex& r = *t[(k + 2) % 3];
        int inner = sign(side(p, q, r.x, r.y));
        int s = sign(side(p, q, x, y));
        if (s != 0 && s != inner) return false;
        if (s == 0) {
            // moving one pixel down changes the side by (q.x - p.x), one pixel right by -(q.y -
            // p.y)
            bool top = p.y == q.y && sign(q.x - p.x) == inner;
            bool left = p.y != q.y && sign(-(int64_t)(q.y - p.y)) == inner;
            if (!top && !left) return false;
        }
    }
    return true;
}

// Draws a triangle in plain white and returns the covered pixels of the 64 x 64 window.
std::vector<bool> coverage(const raster_impl& form, const gpu_draw_vertex& a,
                           const gpu_draw_vertex& b, const gpu_draw_vertex& c) {
    static std::vector<uint16_t> vram = vram_image();
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            at(vram, x, y) = 0;
    raster_state s = whole_area();
    form.tri(vram.data(), s, a, b, c, 0);
    std::vector<bool> out(64 * 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            out[(size_t)y * 64 + x] = at(vram, x, y) != 0;
    return out;
}
} // namespace

class RasterFillRule : public ::testing::TestWithParam<raster_impl> {};
class RasterTriangle : public ::testing::TestWithParam<raster_impl> {};
class RasterTexture : public ::testing::TestWithParam<raster_impl> {};
class RasterRectangle : public ::testing::TestWithParam<raster_impl> {};
class RasterLine : public ::testing::TestWithParam<raster_impl> {};
INSTANTIATE_TEST_SUITE_P(Forms, RasterFillRule, ::testing::ValuesIn(forms), form_name);
INSTANTIATE_TEST_SUITE_P(Forms, RasterTriangle, ::testing::ValuesIn(forms), form_name);
INSTANTIATE_TEST_SUITE_P(Forms, RasterTexture, ::testing::ValuesIn(forms), form_name);
INSTANTIATE_TEST_SUITE_P(Forms, RasterRectangle, ::testing::ValuesIn(forms), form_name);
INSTANTIATE_TEST_SUITE_P(Forms, RasterLine, ::testing::ValuesIn(forms), form_name);

TEST_P(RasterFillRule, RightTriangleKeepsTopAndLeftEdgesInBothWindings) {
    // (0,0), (10,0), (0,10): the row y = 0 and the column x = 0 are drawn, the diagonal
    // x + y = 10 is not; so the pixels are those with x + y <= 9: 10 + 9 + ... + 1 = 55.
    auto one = coverage(GetParam(), pt(0, 0), pt(10, 0), pt(0, 10));
    auto other = coverage(GetParam(), pt(0, 0), pt(0, 10), pt(10, 0));
    EXPECT_EQ(one, other);
    int n = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            bool want = x + y <= 9;
            EXPECT_EQ(one[(size_t)y * 64 + x], want) << x << "," << y;
            n += one[(size_t)y * 64 + x];
        }
    EXPECT_EQ(n, 55);
}

TEST_P(RasterFillRule, CoverageMatchesTheTopLeftModelForRandomTriangles) {
    lcg rnd{12345};
    for (int trial = 0; trial < 250; trial++) {
        gpu_draw_vertex a = pt(rnd.next(-4, 60), rnd.next(-4, 60));
        gpu_draw_vertex b = pt(rnd.next(-4, 60), rnd.next(-4, 60));
        gpu_draw_vertex c = pt(rnd.next(-4, 60), rnd.next(-4, 60));
        // small triangles too, where every pixel sits near an edge
        if (trial % 3 == 0) {
            b = pt(a.x + rnd.next(-3, 3), a.y + rnd.next(-3, 3));
            c = pt(a.x + rnd.next(-3, 3), a.y + rnd.next(-3, 3));
        }
        const gpu_draw_vertex orders[6][3] = {{a, b, c}, {b, c, a}, {c, a, b},
                                              {a, c, b}, {c, b, a}, {b, a, c}};
        for (const auto& o : orders) {
            auto got = coverage(GetParam(), o[0], o[1], o[2]);
            for (int y = 0; y < 64; y++)
                for (int x = 0; x < 64; x++)
                    if (got[(size_t)y * 64 + x] != model_covers(a, b, c, x, y)) {
                        FAIL() << "triangle (" << a.x << "," << a.y << ") (" << b.x << "," << b.y
                               << ") (" << c.x << "," << c.y << ") pixel " << x << "," << y
                               << " drawn " << got[(size_t)y * 64 + x];
                    }
        }
    }
}

TEST_P(RasterFillRule, TrianglesSharingAnEdgeNeverBothDrawAPixelOfIt) {
    // Additive blending of one step of red: a pixel drawn by both triangles ends at 2.
    std::vector<uint16_t> vram = vram_image();
    raster_state s = whole_area();
    s.semi = 1;
    s.pabr = 1;
    lcg rnd{777};
    int checked_edge_points = 0;
    for (int trial = 0; trial < 400; trial++) {
        gpu_draw_vertex p = pt(rnd.next(0, 60), rnd.next(0, 60), 8, 0, 0);
        gpu_draw_vertex q = pt(rnd.next(0, 60), rnd.next(0, 60), 8, 0, 0);
        gpu_draw_vertex c = pt(rnd.next(0, 60), rnd.next(0, 60), 8, 0, 0);
        gpu_draw_vertex d = pt(rnd.next(0, 60), rnd.next(0, 60), 8, 0, 0);
        int sc = sign(side(p, q, c.x, c.y)), sd = sign(side(p, q, d.x, d.y));
        if (sc == 0 || sd == 0 || sc == sd) continue; // c and d must lie on opposite sides
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++)
                at(vram, x, y) = 0;
        // each triangle in its own winding and rotation
        if (trial & 1)
            GetParam().tri(vram.data(), s, p, q, c, 0);
        else
            GetParam().tri(vram.data(), s, c, q, p, 0);
        if (trial & 2)
            GetParam().tri(vram.data(), s, q, p, d, 0);
        else
            GetParam().tri(vram.data(), s, d, p, q, 0);
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++)
                if (at(vram, x, y) > 1)
                    FAIL() << "drawn twice: trial " << trial << " pixel " << x << "," << y;
        // and the lattice points strictly inside the shared edge are drawn exactly once
        int dx = q.x - p.x, dy = q.y - p.y;
        int g = std::gcd(std::abs(dx), std::abs(dy));
        for (int k = 1; k < g; k++) {
            ASSERT_EQ(at(vram, p.x + dx / g * k, p.y + dy / g * k), 1) << "trial " << trial;
            checked_edge_points++;
        }
    }
    EXPECT_GT(checked_edge_points, 100);
}

TEST_P(RasterFillRule, QuadAsTwoTrianglesCoversItsRectangleOnce) {
    // (0,0) (10,0) (0,10) (10,10) split at the diagonal: right column x = 10 and bottom row
    // y = 10 are left out, everything else is drawn once: exactly the 10 x 10 square.
    std::vector<uint16_t> vram = vram_image();
    raster_state s = whole_area();
    s.semi = 1;
    s.pabr = 1;
    gpu_draw_vertex v[4] = {pt(0, 0, 8, 0, 0), pt(10, 0, 8, 0, 0), pt(0, 10, 8, 0, 0),
                            pt(10, 10, 8, 0, 0)};
    uint32_t n = GetParam().tri(vram.data(), s, v[0], v[1], v[2], 0) +
                 GetParam().tri(vram.data(), s, v[1], v[2], v[3], 0);
    EXPECT_EQ(n, 100u);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            EXPECT_EQ(at(vram, x, y), (x < 10 && y < 10) ? 1 : 0) << x << "," << y;
}

TEST_P(RasterTriangle, DegenerateAndOversizeTrianglesDrawNothing) {
    std::vector<uint16_t> vram = vram_image();
    raster_state s = whole_area();
    EXPECT_EQ(GetParam().tri(vram.data(), s, pt(0, 0), pt(5, 5), pt(10, 10), 0), 0u); // zero area
    EXPECT_EQ(GetParam().tri(vram.data(), s, pt(0, 0), pt(1024, 0), pt(0, 10), 0),
              0u); // 1024 apart in x
    EXPECT_EQ(GetParam().tri(vram.data(), s, pt(0, 0), pt(10, 0), pt(0, 512), 0),
              0u); // 512 apart in y
    for (uint16_t p : vram)
        ASSERT_EQ(p, 0);
    // 1023 and 511 apart still draw
    EXPECT_GT(GetParam().tri(vram.data(), s, pt(0, 0), pt(1023, 0), pt(0, 511), 0), 0u);
}

TEST_P(RasterTriangle, StaysInsideTheDrawArea) {
    std::vector<uint16_t> vram = vram_image();
    raster_state s = whole_area();
    s.left = 3;
    s.top = 4;
    s.right = 6;
    s.bottom = 5;
    // the 10 x 10 square as two triangles, clipped to x 3..6, y 4..5: 8 pixels
    uint32_t n = GetParam().tri(vram.data(), s, pt(0, 0), pt(10, 0), pt(0, 10), 0) +
                 GetParam().tri(vram.data(), s, pt(10, 0), pt(0, 10), pt(10, 10), 0);
    EXPECT_EQ(n, 8u);
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 12; x++)
            EXPECT_EQ(at(vram, x, y) != 0, x >= 3 && x <= 6 && y >= 4 && y <= 5);
}

TEST_P(RasterTriangle, InterpolatesColoursOnlyWhenShaded) {
    std::vector<uint16_t> vram = vram_image();
    raster_state s = whole_area();
    // (0,0) red 0, (8,0) red 255, (0,8) red 0; A = 64. At pixel (x, 0) the weight of the second
    // vertex is E1 = 8x, so red = 255 * 8x / 64: x=1 -> 31 (>>3 = 3), x=4 -> 127 (15), x=7 -> 223
    // (27).
    GetParam().tri(vram.data(), s, pt(0, 0, 0, 0, 0), pt(8, 0, 255, 0, 0), pt(0, 8, 0, 0, 0), 1);
    EXPECT_EQ(at(vram, 0, 0), 0);
    EXPECT_EQ(at(vram, 1, 0), 3);
    EXPECT_EQ(at(vram, 4, 0), 15);
    EXPECT_EQ(at(vram, 7, 0), 27);
    // green and blue follow their own vertices: (0,0) blue 255, others 0; at (0,4) E0 = 32 -> 127
    GetParam().tri(vram.data(), s, pt(0, 20, 0, 0, 255), pt(8, 20, 0, 0, 0), pt(0, 28, 0, 0, 0), 1);
    EXPECT_EQ(at(vram, 0, 24), 15 << 10);
    // flat: the first vertex's colour everywhere
    GetParam().tri(vram.data(), s, pt(20, 0, 80, 0, 0), pt(28, 0, 255, 255, 255),
                   pt(20, 8, 0, 0, 0), 0);
    EXPECT_EQ(at(vram, 21, 1), 10);
    EXPECT_EQ(at(vram, 26, 0), 10);
}

TEST_P(RasterTriangle, InterpolatesTextureCoordinates) {
    std::vector<uint16_t> vram = vram_image();
    raster_state s = whole_area();
    s.tex_on = 1;
    s.raw = 1;
    s.pdepth = 2;
    s.ptpx = 512;
    s.ptpy = 256;
    for (int u = 0; u < 16; u++)
        for (int v = 0; v < 16; v++)
            at(vram, 512 + u, 256 + v) = (uint16_t)(1 + u + 32 * v);
    // u = 8 * E1 / 64 = x on row 0 and v = 8 * E2 / 64 = y on column 0: each pixel shows its own
    // texel
    GetParam().tri(vram.data(), s, pt(0, 0, 0, 0, 0, 0, 0), pt(8, 0, 0, 0, 0, 8, 0),
                   pt(0, 8, 0, 0, 0, 0, 8), 0);
    for (int x = 0; x < 8; x++)
        EXPECT_EQ(at(vram, x, 0), 1 + x);
    for (int y = 0; y < 8; y++)
        EXPECT_EQ(at(vram, 0, y), 1 + 32 * y);
    // (3,2): E1 = 8*3 = 24 -> u = 3, E2 = 8*2 = 16 -> v = 2
    EXPECT_EQ(at(vram, 3, 2), 1 + 3 + 64);
}

// The pixel step, one case per rule: blending, texels and modulation, palettes, the texture
// window and the mask bit. The pixel is drawn at (100, 50); the 15-bit page is at (512, 256).
struct poke {
    int x, y;
    uint16_t value;
};
struct plot_case {
    const char* name;
    raster_state state;
    uint16_t destination;
    int r, g, b, u, v;
    poke texture[2]; // VRAM words the case reads (texels, palette entries, decoys)
    uint16_t expected;
};

void PrintTo(const plot_case& c, std::ostream* os) { *os << c.name; }

class RasterPixelStep : public ::testing::TestWithParam<std::tuple<raster_impl, plot_case>> {};

raster_state st(int tex, int raw, int semi, int pabr) {
    raster_state s = whole_area();
    s.tex_on = tex;
    s.raw = raw;
    s.semi = semi;
    s.pabr = pabr;
    s.pdepth = 2;
    s.ptpx = 512;
    s.ptpy = 256;
    return s;
}
raster_state with_masks(raster_state s, int set, int check) {
    s.set_mask = set;
    s.check_mask = check;
    return s;
}
raster_state with_clut(raster_state s, int depth, int x, int y) {
    s.pdepth = depth;
    s.clutx = x;
    s.cluty = y;
    return s;
}
raster_state with_window(raster_state s, int mx, int my, int ox, int oy) {
    s.win_mask_x = mx;
    s.win_mask_y = my;
    s.win_off_x = ox;
    s.win_off_y = oy;
    return s;
}
// The texel a 15-bit case reads at (u, v), and nothing else.
constexpr poke texel(int u, int v, uint16_t value) { return poke{512 + u, 256 + v, value}; }
constexpr poke none = {0, 0, 0};

TEST_P(RasterPixelStep, WritesTheExpectedPixel) {
    const raster_impl& form = std::get<0>(GetParam());
    const plot_case& c = std::get<1>(GetParam());
    std::vector<uint16_t> vram = vram_image();
    at(vram, 100, 50) = c.destination;
    for (const poke& p : c.texture)
        at(vram, p.x, p.y) = p.value;
    EXPECT_EQ(form.plot(vram.data(), c.state, 100, 50, c.r, c.g, c.b, c.u, c.v), 1u) << c.name;
    EXPECT_EQ(at(vram, 100, 50), c.expected) << c.name;
}

// Colours are 5-bit components r | g << 5 | b << 10, mask bit 15.
INSTANTIATE_TEST_SUITE_P(
    Cases, RasterPixelStep,
    ::testing::Combine(
        ::testing::ValuesIn(forms),
        ::testing::Values(
            // 255 >> 3 = 31, 128 >> 3 = 16, 8 >> 3 = 1: 31 | 16 << 5 | 1 << 10 = 0x061F
            plot_case{"untextured opaque",
                      st(0, 0, 0, 0),
                      0x7FFF,
                      255,
                      128,
                      8,
                      0,
                      0,
                      {none, none},
                      0x061F},
            // F (31,0,0) over B (1,31,10): ((1+31)/2, 31/2, 10/2) = (16,15,5) = 0x15F0; bit 15 of F
            // (0)
            plot_case{"semi mode 0 averages",
                      st(0, 0, 1, 0),
                      0xABE1,
                      248,
                      0,
                      0,
                      0,
                      0,
                      {none, none},
                      0x15F0},
            // B (20,31,0) + F (31,31,31) limits at 31
            plot_case{"semi mode 1 limits at 31",
                      st(0, 0, 1, 1),
                      0x03F4,
                      255,
                      255,
                      255,
                      0,
                      0,
                      {none, none},
                      0x7FFF},
            plot_case{"semi mode 2 bright over black is black",
                      st(0, 0, 1, 2),
                      0x0000,
                      255,
                      255,
                      255,
                      0,
                      0,
                      {none, none},
                      0x0000},
            // B (31,20,10) - F (8,8,8) = (23,12,2) = 23 + 384 + 2048 = 0x0997
            plot_case{"semi mode 2 subtracts",
                      st(0, 0, 1, 2),
                      0x2A9F,
                      64,
                      64,
                      64,
                      0,
                      0,
                      {none, none},
                      0x0997},
            // B (10,10,10) + F (31,16,3) / 4 = (10+7, 10+4, 10+0) = 17 | 14 << 5 | 10 << 10 =
            // 0x29D1
            plot_case{"semi mode 3 adds a quarter",
                      st(0, 0, 1, 3),
                      0x294A,
                      255,
                      128,
                      24,
                      0,
                      0,
                      {none, none},
                      0x29D1},
            plot_case{"texel 0 is transparent",
                      st(1, 0, 0, 0),
                      0x1234,
                      128,
                      128,
                      128,
                      3,
                      4,
                      {texel(3, 4, 0x0000), none},
                      0x1234},
            plot_case{"texel 0x8000 draws black",
                      st(1, 0, 0, 0),
                      0x7FFF,
                      128,
                      128,
                      128,
                      3,
                      4,
                      {texel(3, 4, 0x8000), none},
                      0x8000},
            // B (30,20,10) averaged with black: (15,10,5) | bit 15 of the texel
            plot_case{"texel 0x8000 blends when semi",
                      st(1, 0, 1, 0),
                      0x2A9E,
                      128,
                      128,
                      128,
                      3,
                      4,
                      {texel(3, 4, 0x8000), none},
                      0x954F},
            plot_case{"texel without bit 15 is opaque in a semi primitive",
                      st(1, 1, 1, 1),
                      0x294A,
                      0,
                      0,
                      0,
                      3,
                      4,
                      {texel(3, 4, 0x0421), none},
                      0x0421},
            plot_case{"texel bit 15 is kept",
                      st(1, 1, 0, 0),
                      0x0000,
                      0,
                      0,
                      0,
                      3,
                      4,
                      {texel(3, 4, 0x8421), none},
                      0x8421},
            // (128 * 31) >> 7 = 31
            plot_case{"colour 128 leaves the texel",
                      st(1, 0, 0, 0),
                      0x0000,
                      128,
                      128,
                      128,
                      1,
                      1,
                      {texel(1, 1, 0x001F), none},
                      0x001F},
            // r (255*31)>>7 = 61 -> 31, g (64*31)>>7 = 15, b 0
            plot_case{"colour 255 limits at 31",
                      st(1, 0, 0, 0),
                      0x0000,
                      255,
                      64,
                      0,
                      1,
                      1,
                      {texel(1, 1, 0x7FFF), none},
                      0x01FF},
            plot_case{"raw ignores the colour",
                      st(1, 1, 0, 0),
                      0x0000,
                      0,
                      0,
                      0,
                      1,
                      1,
                      {texel(1, 1, 0x7C1F), none},
                      0x7C1F},
            // 4-bit, u 5: word at column 512 + 5/4 = 513, nibble 5 & 3 = 1 (bits 4-7) = 0xA ->
            // palette entry (16 + 10, 480)
            plot_case{"4-bit palette",
                      with_clut(st(1, 1, 0, 0), 0, 16, 480),
                      0x0000,
                      0,
                      0,
                      0,
                      5,
                      2,
                      {{513, 258, 0x00A0}, {26, 480, 0x1234}},
                      0x1234},
            // u 4: nibble 0 of the same word = index 0, whose entry (16, 480) is 0: transparent
            plot_case{"4-bit palette entry 0 is transparent",
                      with_clut(st(1, 1, 0, 0), 0, 16, 480),
                      0x5555,
                      0,
                      0,
                      0,
                      4,
                      2,
                      {{513, 258, 0x00A0}, {26, 480, 0x1234}},
                      0x5555},
            // 8-bit, u 3: column 512 + 3/2 = 513, high byte 0xC7 = 199 -> entry (199, 481)
            plot_case{"8-bit palette",
                      with_clut(st(1, 1, 0, 0), 1, 0, 481),
                      0x0000,
                      0,
                      0,
                      0,
                      3,
                      0,
                      {{513, 256, 0xC700}, {199, 481, 0x0BAD}},
                      0x0BAD},
            // the palette entry is modulated like a texel: (64 * 31) >> 7 = 15 -> 0x3DEF
            plot_case{"8-bit palette modulated",
                      with_clut(st(1, 0, 0, 0), 1, 0, 481),
                      0x0000,
                      64,
                      64,
                      64,
                      3,
                      0,
                      {{513, 256, 0xC700}, {199, 481, 0x7FFF}},
                      0x3DEF},
            // window mask x 1, offset x 1: u 3 -> 3 | 8 = 11; the texel at u 3 is not read
            plot_case{"texture window x",
                      with_window(st(1, 1, 0, 0), 1, 0, 1, 0),
                      0x0000,
                      0,
                      0,
                      0,
                      3,
                      0,
                      {texel(11, 0, 0x0155), texel(3, 0, 0x0333)},
                      0x0155},
            // offset bits outside the mask do nothing: offset x 3 acts as 1
            plot_case{"texture window offset outside mask",
                      with_window(st(1, 1, 0, 0), 1, 0, 3, 0),
                      0x0000,
                      0,
                      0,
                      0,
                      3,
                      0,
                      {texel(11, 0, 0x0155), texel(3, 0, 0x0333)},
                      0x0155},
            // mask y 2, offset y 3: v 5 -> (5 & ~16) | (3 & 2) * 8 = 21
            plot_case{"texture window y",
                      with_window(st(1, 1, 0, 0), 0, 2, 0, 3),
                      0x0000,
                      0,
                      0,
                      0,
                      0,
                      5,
                      {texel(0, 21, 0x0277), texel(0, 5, 0x0261)},
                      0x0277},
            plot_case{"check-mask keeps a masked pixel",
                      with_masks(st(0, 0, 0, 0), 0, 1),
                      0x8001,
                      255,
                      255,
                      255,
                      0,
                      0,
                      {none, none},
                      0x8001},
            plot_case{"check-mask draws over an unmasked pixel",
                      with_masks(st(0, 0, 0, 0), 0, 1),
                      0x0001,
                      255,
                      255,
                      255,
                      0,
                      0,
                      {none, none},
                      0x7FFF},
            // (8,8,8) -> (1,1,1) | bit 15
            plot_case{"set-mask forces bit 15",
                      with_masks(st(0, 0, 0, 0), 1, 0),
                      0x0000,
                      8,
                      8,
                      8,
                      0,
                      0,
                      {none, none},
                      0x8421},
            // average of B (3,3,3) and F (1,1,1) = (2,2,2) then bit 15
            plot_case{"set-mask after blending",
                      with_masks(st(0, 0, 1, 0), 1, 0),
                      0x0C63,
                      8,
                      8,
                      8,
                      0,
                      0,
                      {none, none},
                      0x8842})),
    [](const auto& info) {
        std::string n =
            std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
        for (char& ch : n)
            if (!isalnum((unsigned char)ch)) ch = '_';
        return n;
    });

TEST_P(RasterTexture, TextureWindowRepeatsInsideTheWindow) {
    std::vector<uint16_t> vram = vram_image();
    raster_state s = st(1, 1, 0, 0);
    s.win_mask_x = 1; // bit 3 of u replaced by bit 0 of the offset (1): u 0..7 -> 8..15
    s.win_off_x = 1;
    s.win_mask_y = 2; // bit 4 of v replaced by bit 1 of the offset (3 & 2 = 2): v 5 -> 21
    s.win_off_y = 3;
    for (int u = 0; u < 32; u++)
        at(vram, 512 + u, 256 + 21) = (uint16_t)(100 + u);
    // offset bits outside the mask do nothing: offset x 3 acts as 1
    for (int off : {1, 3}) {
        s.win_off_x = off;
        for (int u = 0; u < 8; u++) {
            GetParam().plot(vram.data(), s, u, off, 0, 0, 0, u, 5);
            EXPECT_EQ(at(vram, u, off), 100 + 8 + u) << off;
        }
        GetParam().plot(vram.data(), s, 20, off, 0, 0, 0, 20, 5); // 20 = 0b10100 -> 0b11100 = 28
        EXPECT_EQ(at(vram, 20, off), 100 + 28);
    }
}

TEST_P(RasterTexture, CoordinatesAndPagesWrap) {
    std::vector<uint16_t> vram = vram_image();
    raster_state s = st(1, 1, 0, 0);
    s.ptpx = 960;
    s.ptpy = 256;
    // u 300 is u 44 of the page; column 960 + 44 = 1004; u 100 on page 960 is column 1060 & 1023 =
    // 36
    at(vram, 1004, 256) = 0x0101;
    at(vram, 36, 256) = 0x0202;
    GetParam().plot(vram.data(), s, 0, 0, 0, 0, 0, 300, 0);
    GetParam().plot(vram.data(), s, 1, 0, 0, 0, 0, 100, 0);
    EXPECT_EQ(at(vram, 0, 0), 0x0101);
    EXPECT_EQ(at(vram, 1, 0), 0x0202);
    // the pixel position wraps too
    GetParam().plot(vram.data(), st(0, 0, 0, 0), 1024 + 5, 512 + 7, 255, 0, 0, 0, 0);
    EXPECT_EQ(at(vram, 5, 7), 31);
}

TEST_P(RasterRectangle, StepsTextureCoordinatesAndSkipsPixelsOutsideTheArea) {
    std::vector<uint16_t> vram = vram_image();
    raster_state s = st(1, 1, 0, 0);
    s.left = 11;
    s.top = 20;
    s.right = 13;
    s.bottom = 1023;
    for (int u = 0; u < 16; u++)
        for (int v = 0; v < 16; v++)
            at(vram, 512 + u, 256 + v) = (uint16_t)(1 + u + 32 * v);
    // 4 x 3 at (10, 20) from texel (2, 5): columns 11..13 inside, column 10 skipped
    uint32_t n = GetParam().rect(vram.data(), s, pt(10, 20, 0, 0, 0, 2, 5), 4, 3);
    EXPECT_EQ(n, 9u);
    EXPECT_EQ(at(vram, 10, 20), 0);
    EXPECT_EQ(at(vram, 11, 20), 1 + 3 + 32 * 5);
    EXPECT_EQ(at(vram, 13, 22), 1 + 5 + 32 * 7);
    EXPECT_EQ(at(vram, 14, 20), 0);
}

TEST_P(RasterRectangle, CheckMaskedPixelsStillCount) {
    std::vector<uint16_t> vram = vram_image();
    raster_state s = with_masks(st(0, 0, 0, 0), 0, 1);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            at(vram, x, y) = 0x8000;
    EXPECT_EQ(GetParam().rect(vram.data(), s, pt(0, 0), 4, 4), 16u);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(at(vram, x, y), 0x8000);
}

TEST_P(RasterLine, StepsByTruncatedDivisionAndDrawsBothEnds) {
    std::vector<uint16_t> vram = vram_image();
    raster_state s = whole_area();
    // (0,0) -> (5,2): n = 5, y = 2l/5 -> 0,0,0,1,1,2
    EXPECT_EQ(GetParam().line(vram.data(), s, pt(0, 0), pt(5, 2), 0), 6u);
    const int fwd[6][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}};
    for (auto& p : fwd)
        EXPECT_EQ(at(vram, p[0], p[1]), 0x7FFF);
    // (5,12) -> (0,10): y = 12 + (-2l)/5 truncated toward zero -> 12,12,12,11,11,10
    GetParam().line(vram.data(), s, pt(5, 12), pt(0, 10), 0);
    const int back[6][2] = {{5, 12}, {4, 12}, {3, 12}, {2, 11}, {1, 11}, {0, 10}};
    for (auto& p : back)
        EXPECT_EQ(at(vram, p[0], p[1]), 0x7FFF);
    int n = 0;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            n += at(vram, x, y) != 0;
    EXPECT_EQ(n, 12);
}

TEST_P(RasterLine, ShadesAlongTheLineAndClipsToTheArea) {
    std::vector<uint16_t> vram = vram_image();
    raster_state s = whole_area();
    // red 0 -> 255 over 4 steps: 0, 63, 127, 191, 255 -> 0, 7, 15, 23, 31
    GetParam().line(vram.data(), s, pt(0, 0, 0, 0, 0), pt(4, 0, 255, 0, 0), 1);
    const int want[5] = {0, 7, 15, 23, 31};
    for (int x = 0; x < 5; x++)
        EXPECT_EQ(at(vram, x, 0), want[x]);
    // flat: the start colour throughout
    GetParam().line(vram.data(), s, pt(0, 1, 0, 0, 0), pt(4, 1, 255, 0, 0), 0);
    for (int x = 0; x < 5; x++)
        EXPECT_EQ(at(vram, x, 1), 0);
    s.left = 2;
    EXPECT_EQ(GetParam().line(vram.data(), s, pt(0, 2, 255, 0, 0), pt(4, 2, 255, 0, 0), 0), 3u);
    EXPECT_EQ(at(vram, 1, 2), 0);
    EXPECT_EQ(at(vram, 2, 2), 31);
    // a single point, inside and outside the area
    EXPECT_EQ(GetParam().line(vram.data(), s, pt(7, 7, 255, 0, 0), pt(7, 7, 0, 0, 0), 1), 1u);
    EXPECT_EQ(at(vram, 7, 7), 31);
    EXPECT_EQ(GetParam().line(vram.data(), s, pt(1, 7), pt(1, 7), 0), 0u);
}

// The product rasteriser against the reference (the direct form) over a table of named edge
// cases, each where one of the product's specialised paths begins or ends: every
// semi-transparency mode over every texture depth and colour mode (raw, modulated, the
// identity colour, a palette modulated once, shading between unequal and between equal
// colours), the mask bits and texture windows on one axis or both, palettes and pages at
// VRAM's edges and over the rows being drawn, the draw area's edges and areas beyond VRAM,
// the largest span, thin and degenerate triangles, every edge height a drawn triangle can
// have, and rectangles of every width across the fill steps and VRAM's right edge. (The
// rasteriser has no dithering and rectangles no flip: the GPU's dither bit does not reach it.)
// Each case starts from the same VRAM and must leave both forms with the same pixel count and
// the same VRAM.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/gfx/raster.h"
#include "tests/gfx/raster_fixtures.h"
#include "tests/gfx/reference/raster_reference.h"

namespace {
constexpr size_t VRAM_PIXELS = (size_t)GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT;

struct edge_case {
    std::string name;
    int kind; // 0 triangle, 1 rectangle
    raster_state s;
    gpu_draw_vertex v[3];
    int shaded;
    int w, h;
};

// The whole of VRAM, with a texture page and a palette away from what the cases draw.
raster_state whole_area() {
    raster_state s = raster_fixtures::whole_area();
    s.ptpx = 512;
    s.ptpy = 256;
    s.clutx = 320;
    s.cluty = 500;
    return s;
}

// A vertex at (x, y) with texture coordinates u, v, in a colour that modulates every texel.
gpu_draw_vertex pt(int x, int y, int u = 0, int v = 0, int r = 200, int g = 90, int b = 40) {
    return raster_fixtures::pt(x, y, r, g, b, u, v);
}

edge_case triangle(std::string name, const raster_state& s, gpu_draw_vertex a, gpu_draw_vertex b,
                   gpu_draw_vertex c, int shaded = 0) {
    return edge_case{std::move(name), 0, s, {a, b, c}, shaded, 0, 0};
}
edge_case rectangle(std::string name, const raster_state& s, gpu_draw_vertex at, int w, int h) {
    return edge_case{std::move(name), 1, s, {at, {}, {}}, 0, w, h};
}

// VRAM whose pixels reach every branch of the pixel step: transparent texels, texels and
// destinations with bit 15, 4- and 8-bit indexes of transparent palette entries.
std::vector<uint16_t> start_vram() {
    std::vector<uint16_t> vram(VRAM_PIXELS);
    uint64_t x = 0x5EEDFACEull;
    for (uint16_t& p : vram) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        const uint32_t r = (uint32_t)(x >> 33);
        p = (r & 15) == 0 ? 0 : (r & 15) == 1 ? 0x8000 : (uint16_t)(r >> 8);
    }
    return vram;
}

const char* const DEPTHS[] = {"untextured", "4-bit", "8-bit", "15-bit"};
const char* const BLENDS[] = {"opaque", "average", "add", "subtract", "add a quarter"};

raster_state with_depth(raster_state s, int depth) {
    s.tex_on = depth != 0;
    s.pdepth = depth == 0 ? 0 : depth - 1;
    return s;
}
raster_state with_blend(raster_state s, int blend) {
    s.semi = blend != 0;
    s.pabr = blend == 0 ? 0 : blend - 1;
    return s;
}

// Every depth, colour mode and blend: a triangle large enough for a palette modulated once
// (an 8-bit one from 256 pixels), a small one, and a rectangle.
void colour_modes(std::vector<edge_case>& out) {
    struct colour_mode {
        const char* name;
        int raw, shaded;
        int rgb[3][3]; // each vertex's colour
    };
    const colour_mode modes[] = {
        {"raw", 1, 0, {{200, 90, 40}, {200, 90, 40}, {200, 90, 40}}},
        {"modulated", 0, 0, {{200, 90, 40}, {10, 250, 128}, {0, 0, 255}}},
        {"identity colour", 0, 0, {{128, 128, 128}, {0, 0, 0}, {255, 255, 255}}},
        {"shaded", 0, 1, {{200, 90, 40}, {10, 250, 128}, {0, 0, 255}}},
        {"shaded between equal colours", 0, 1, {{200, 90, 40}, {200, 90, 40}, {200, 90, 40}}},
        {"shaded, identity colours", 0, 1, {{128, 128, 128}, {128, 128, 128}, {128, 128, 128}}},
        {"shaded, second vertex's red off", 0, 1, {{200, 90, 40}, {201, 90, 40}, {200, 90, 40}}},
        {"shaded, third vertex's red off", 0, 1, {{200, 90, 40}, {200, 90, 40}, {199, 90, 40}}},
        {"shaded, second vertex's green off", 0, 1, {{200, 90, 40}, {200, 92, 40}, {200, 90, 40}}},
        {"shaded, third vertex's green off", 0, 1, {{200, 90, 40}, {200, 90, 40}, {200, 91, 40}}},
        {"shaded, second vertex's blue off", 0, 1, {{200, 90, 40}, {200, 90, 41}, {200, 90, 40}}},
        {"shaded, third vertex's blue off", 0, 1, {{200, 90, 40}, {200, 90, 40}, {200, 90, 47}}},
        {"shaded raw", 1, 1, {{200, 90, 40}, {10, 250, 128}, {0, 0, 255}}},
    };
    for (int depth = 0; depth < 4; depth++)
        for (const colour_mode& m : modes)
            for (int blend = 0; blend < 5; blend++) {
                raster_state s = with_blend(with_depth(whole_area(), depth), blend);
                s.raw = m.raw;
                const std::string name =
                    std::string(DEPTHS[depth]) + ", " + m.name + ", " + BLENDS[blend];
                auto vertex = [&](int i, int x, int y, int u, int v) {
                    return pt(x, y, u, v, m.rgb[i][0], m.rgb[i][1], m.rgb[i][2]);
                };
                out.push_back(triangle(name + ": large triangle", s, vertex(0, 100, 50, 0, 0),
                                       vertex(1, 190, 70, 250, 40), vertex(2, 120, 110, 30, 240),
                                       m.shaded));
                out.push_back(triangle(name + ": small triangle", s, vertex(0, 300, 50, 5, 7),
                                       vertex(1, 309, 52, 40, 9), vertex(2, 302, 58, 8, 60),
                                       m.shaded));
                out.push_back(
                    rectangle(name + ": rectangle", s, vertex(0, 400, 60, 250, 3), 24, 17));
            }
}

// The mask bits and texture windows, which take pixels off the plain kernels.
void masks_and_windows(std::vector<edge_case>& out) {
    struct setting {
        const char* name;
        int set, check, mask_x, mask_y, off_x, off_y;
    };
    const setting settings[] = {
        {"set-mask", 1, 0, 0, 0, 0, 0},
        {"check-mask", 0, 1, 0, 0, 0, 0},
        {"both masks", 1, 1, 0, 0, 0, 0},
        {"window on u", 0, 0, 3, 0, 0, 0},
        {"window on v", 0, 0, 0, 5, 0, 0},
        {"window offset on u without a mask", 0, 0, 0, 0, 1, 0},
        {"window offset on v without a mask", 0, 0, 0, 0, 0, 1},
        {"window on u, offset", 0, 0, 7, 0, 2, 0},
        {"window on v, offset", 0, 0, 0, 6, 0, 6},
        {"window on both, check-mask", 0, 1, 30, 1, 31, 1},
    };
    for (int depth = 0; depth < 4; depth++)
        for (const setting& k : settings)
            for (int blend : {0, 2}) {
                raster_state s = with_blend(with_depth(whole_area(), depth), blend);
                s.set_mask = k.set;
                s.check_mask = k.check;
                s.win_mask_x = k.mask_x;
                s.win_mask_y = k.mask_y;
                s.win_off_x = k.off_x;
                s.win_off_y = k.off_y;
                const std::string name =
                    std::string(DEPTHS[depth]) + ", " + k.name + ", " + BLENDS[blend];
                out.push_back(triangle(name + ": triangle", s, pt(100, 150, 0, 0),
                                       pt(180, 160, 250, 30), pt(110, 200, 20, 250)));
                raster_state raw = s;
                raw.raw = 1;
                out.push_back(triangle(name + ": raw triangle", raw, pt(200, 150, 0, 0),
                                       pt(280, 160, 250, 30), pt(210, 200, 20, 250)));
                out.push_back(rectangle(name + ": rectangle", s, pt(400, 150, 200, 100), 70, 9));
            }
}

// Palettes and pages at VRAM's right and bottom edges (whole or wrapping), and a palette row
// among the rows drawn.
void palettes_and_pages(std::vector<edge_case>& out) {
    struct place {
        const char* name;
        int depth, ptpx, ptpy, clutx, cluty;
    };
    const place places[] = {
        {"4-bit palette ending at the right edge", 1, 0, 0, 1008, 300},
        {"8-bit palette ending at the right edge", 2, 0, 0, 768, 300},
        {"8-bit palette wrapping at the right edge", 2, 0, 0, 784, 300},
        {"4-bit palette on the last row", 1, 0, 0, 0, 511},
        {"4-bit page ending at the right edge", 1, 960, 0, 0, 300},
        {"8-bit page wrapping at the right edge", 2, 960, 256, 0, 300},
        {"15-bit page wrapping at the right edge", 3, 960, 0, 0, 300},
        {"15-bit page ending at the bottom", 3, 0, 256, 0, 300},
        {"4-bit palette on a row drawn", 1, 0, 0, 0, 170},
        {"8-bit palette on a row drawn", 2, 0, 0, 0, 170},
        {"4-bit palette on the first row drawn", 1, 0, 0, 0, 150},
        {"4-bit palette on the last row drawn", 1, 0, 0, 0, 200},
    };
    for (const place& p : places)
        for (int shaded : {0, 1})
            for (int blend : {0, 4}) {
                raster_state s = with_blend(with_depth(whole_area(), p.depth), blend);
                s.ptpx = p.ptpx;
                s.ptpy = p.ptpy;
                s.clutx = p.clutx;
                s.cluty = p.cluty;
                const std::string name =
                    std::string(p.name) + (shaded ? ", shaded, " : ", flat, ") + BLENDS[blend];
                out.push_back(triangle(name + ": triangle", s, pt(100, 150, 0, 0),
                                       pt(380, 160, 255, 40, 60, 200, 128),
                                       pt(110, 200, 20, 255, 128, 128, 255), shaded));
                out.push_back(rectangle(name + ": rectangle", s, pt(20, 160, 100, 200), 250, 12));
            }
}

// Triangles across the draw area's edges, areas of one pixel, none, and one beyond VRAM (where
// the rows and columns drawn wrap).
void draw_areas(std::vector<edge_case>& out) {
    struct area {
        const char* name;
        int left, top, right, bottom;
    };
    const area areas[] = {
        {"area cutting the left side", 150, 0, 1023, 511},
        {"area cutting the right side", 0, 0, 150, 511},
        {"area cutting the top", 0, 130, 1023, 511},
        {"area cutting the bottom", 0, 0, 1023, 130},
        {"area of one pixel inside", 140, 125, 140, 125},
        {"area of one pixel on an edge", 100, 100, 100, 100},
        {"area empty the other way round", 150, 130, 149, 129},
        {"area beyond VRAM", -40, -20, 1060, 530},
    };
    for (const area& a : areas)
        for (int depth : {0, 1, 3})
            for (int shaded : {0, 1}) {
                raster_state s = with_depth(whole_area(), depth);
                s.left = a.left;
                s.top = a.top;
                s.right = a.right;
                s.bottom = a.bottom;
                const std::string name = std::string(a.name) + ", " + DEPTHS[depth] +
                                         (shaded ? ", shaded" : ", flat");
                out.push_back(triangle(name, s, pt(100, 100, 0, 0, 255, 0, 0),
                                       pt(200, 120, 250, 30, 0, 255, 0),
                                       pt(120, 160, 20, 250, 0, 0, 255), shaded));
                // around VRAM's corners, so an area beyond it wraps both ways
                out.push_back(triangle(name + " at VRAM's corner", s, pt(-30, -15, 0, 0),
                                       pt(1050, 10, 250, 30), pt(1000, 525, 20, 250), shaded));
                out.push_back(rectangle(name + ": rectangle", s, pt(90, 95, 3, 4), 120, 70));
                out.push_back(rectangle(name + ": rectangle at VRAM's corner", s,
                                        pt(1000, 500, 3, 4), 70, 40));
            }
}

// Triangles drawn across one edge of VRAM at a time, their rows or their columns wrapping.
void across_vram_edges(std::vector<edge_case>& out) {
    struct across {
        const char* name;
        int left, top, right, bottom;
        int x[3], y[3];
    };
    const across cases[] = {
        {"rows across VRAM's top", 0, -40, 1023, 511, {100, 300, 140}, {-30, -10, 50}},
        {"rows across VRAM's bottom", 0, 0, 1023, 560, {100, 300, 140}, {480, 500, 545}},
        {"columns across VRAM's left side", -40, 0, 1023, 511, {-30, 60, 10}, {100, 120, 180}},
        {"columns across VRAM's right side", 0, 0, 1060, 511, {990, 1050, 1000}, {100, 120, 180}},
    };
    for (const across& a : cases)
        for (int depth : {0, 1, 3}) {
            raster_state s = with_depth(whole_area(), depth);
            s.left = a.left;
            s.top = a.top;
            s.right = a.right;
            s.bottom = a.bottom;
            out.push_back(triangle(std::string(a.name) + ", " + DEPTHS[depth], s,
                                   pt(a.x[0], a.y[0], 0, 0), pt(a.x[1], a.y[1], 250, 30),
                                   pt(a.x[2], a.y[2], 20, 250)));
        }
}

// Thin, degenerate and flat-sided triangles in both windings, and the largest span.
void shapes(std::vector<edge_case>& out) {
    struct shape {
        const char* name;
        int x[3], y[3];
    };
    const shape shapes[] = {
        {"flat top, kept edge", {100, 140, 120}, {100, 100, 130}},
        {"flat top, other winding", {140, 100, 120}, {100, 100, 130}},
        {"flat bottom", {120, 100, 140}, {100, 130, 130}},
        {"flat bottom, other winding", {120, 140, 100}, {100, 130, 130}},
        {"vertical left edge", {100, 100, 140}, {100, 140, 120}},
        {"vertical right edge", {140, 140, 100}, {100, 140, 120}},
        {"one pixel wide sliver", {100, 101, 100}, {100, 160, 161}},
        {"one pixel tall sliver", {100, 160, 161}, {100, 101, 100}},
        {"one row", {100, 160, 130}, {100, 100, 101}},
        {"one column", {100, 100, 101}, {100, 160, 130}},
        {"a single pixel's corner", {100, 101, 100}, {100, 100, 101}},
        {"collinear", {100, 130, 160}, {100, 115, 130}},
        {"repeated vertex", {100, 100, 160}, {100, 100, 130}},
        {"all at one point", {100, 100, 100}, {100, 100, 100}},
        {"needle", {100, 900, 101}, {100, 103, 102}},
        {"widest drawn", {0, 1023, 500}, {10, 20, 200}},
        {"one wider than drawn", {0, 1024, 500}, {10, 20, 200}},
        {"tallest drawn", {10, 200, 600}, {0, 511, 300}},
        {"one taller than drawn", {10, 200, 600}, {0, 512, 300}},
        {"largest drawn", {0, 1023, 0}, {0, 511, 511}},
        {"middle vertex on a row of another", {100, 180, 130}, {100, 140, 140}},
        {"far beyond VRAM", {-3000, 3000, 0}, {-2000, 2000, 100}},
    };
    for (const shape& sh : shapes)
        for (int depth : {0, 1, 2})
            for (int shaded : {0, 1}) {
                const raster_state s = with_depth(whole_area(), depth);
                const std::string name =
                    std::string(sh.name) + ", " + DEPTHS[depth] + (shaded ? ", shaded" : ", flat");
                out.push_back(triangle(name, s, pt(sh.x[0], sh.y[0], 0, 0, 255, 0, 0),
                                       pt(sh.x[1], sh.y[1], 255, 20, 0, 255, 0),
                                       pt(sh.x[2], sh.y[2], 30, 255, 0, 0, 255), shaded));
            }
}

// Every height an edge of a drawn triangle can have, 1..511, with slopes whose row bounds fall
// on whole columns and between them; each triangle has edges of three heights.
void edge_heights(std::vector<edge_case>& out) {
    raster_state s = with_depth(whole_area(), 1);
    for (int h = 1; h <= GPU_DRAW_SPAN.y; h++) {
        const int right = 1 + (h * 7) % 23, left = 1 + (h * 5) % 17;
        const int x = 40 + (h % 20) * 45;
        out.push_back(triangle("edge height " + std::to_string(h), s, pt(x, 0, 0, 0),
                               pt(x + right, h, 250, 30), pt(x - left, h / 2, 20, 250)));
        // slopes of whole columns a row: the bounds are exact at every row
        out.push_back(triangle("edge height " + std::to_string(h) + ", whole slopes", s,
                               pt(x, 0, 0, 0), pt(x + 2 * h % 50, h, 250, 30),
                               pt(x - h % 40, h, 20, 250)));
    }
}

// Rectangles of every width across the fill's steps of 4, 8 and 64 pixels, whole rows, and
// spans across VRAM's right edge.
void rectangle_widths(std::vector<edge_case>& out) {
    std::vector<int> widths;
    for (int w = 0; w <= 200; w++) widths.push_back(w);
    for (int w : {255, 256, 257, 511, 512, 1023, 1024, 1100}) widths.push_back(w);
    for (int w : widths)
        for (int depth : {0, 1})
            for (int blend : {0, 1}) {
                const raster_state s = with_blend(with_depth(whole_area(), depth), blend);
                const std::string name = "width " + std::to_string(w) + ", " + DEPTHS[depth] +
                                         ", " + BLENDS[blend];
                out.push_back(rectangle(name, s, pt(3 + w % 5, 20 + w % 200, 7, 9), w, 2));
                out.push_back(rectangle(name + " across VRAM's right edge", s,
                                        pt(1020 - w / 2, 300 + w % 150, 250, 9), w, 2));
            }
    // triangles whose rows take every width of the fill
    for (int depth : {0, 1}) {
        const raster_state s = with_depth(whole_area(), depth);
        out.push_back(triangle(std::string("rows of widths 0 to 300, ") + DEPTHS[depth], s,
                               pt(10, 100, 0, 0), pt(310, 400, 255, 255), pt(10, 400, 0, 255)));
    }
}

std::vector<edge_case> all_cases() {
    std::vector<edge_case> out;
    colour_modes(out);
    masks_and_windows(out);
    palettes_and_pages(out);
    draw_areas(out);
    across_vram_edges(out);
    shapes(out);
    edge_heights(out);
    rectangle_widths(out);
    return out;
}

uint32_t draw(bool product, std::vector<uint16_t>& vram, const edge_case& c) {
    if (c.kind == 0)
        return product ? raster_tri(vram.data(), c.s, c.v[0], c.v[1], c.v[2], c.shaded)
                       : raster_ref::tri(vram.data(), c.s, c.v[0], c.v[1], c.v[2], c.shaded);
    return product ? raster_rect(vram.data(), c.s, c.v[0], c.w, c.h)
                   : raster_ref::rect(vram.data(), c.s, c.v[0], c.w, c.h);
}
} // namespace

TEST(RasterEdgeCases, ProductDrawsWhatTheReferenceDrawsInEveryCase) {
    const std::vector<uint16_t> start = start_vram();
    std::vector<uint16_t> ref, prod;
    int drawn = 0;
    const std::vector<edge_case> cases = all_cases();
    for (const edge_case& c : cases) {
        ref = start;
        prod = start;
        const uint32_t nr = draw(false, ref, c), np = draw(true, prod, c);
        EXPECT_EQ(np, nr) << c.name;
        if (std::memcmp(ref.data(), prod.data(), VRAM_PIXELS * 2) != 0) {
            size_t i = 0;
            while (ref[i] == prod[i]) i++;
            ADD_FAILURE() << c.name << ": pixel " << i % GPU_VRAM_WIDTH << ","
                          << i / GPU_VRAM_WIDTH << " reference " << ref[i] << " product "
                          << prod[i];
        }
        drawn += nr != 0;
    }
    // the table draws: only its empty and oversize cases leave VRAM alone
    EXPECT_GT(drawn, (int)cases.size() * 9 / 10);
}

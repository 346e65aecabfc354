// Seeded random triangles, rectangles, lines and single pixels drawn by the reference (the
// direct form) and by the product rasteriser into two copies of the same VRAM: the pixel
// counts and the VRAM must stay identical. The primitives cover every texture depth and
// colour mode, every semi-transparency mode, both mask flags, palettes, texture windows,
// random draw areas, textures that overlap what is being drawn, and degenerate, thin, huge
// and oversize shapes. The work is split into blocks of seeds, one test case per block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/gfx/raster.h"
#include "tests/gfx/reference/raster_reference.h"

namespace {
constexpr size_t VRAM_PIXELS = (size_t)GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT;

// splitmix64: a fixed sequence for each seed.
struct rng {
    uint64_t s;
    uint32_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return (uint32_t)((z ^ (z >> 31)) >> 16);
    }
    int range(int lo, int hi) { return lo + (int)(next() % (uint32_t)(hi - lo + 1)); }
    bool chance(int percent) { return (int)(next() % 100) < percent; }
};

// VRAM content that exercises the pixel step: transparent texels, texels and destinations
// with bit 15, and everything else at random.
void random_vram(rng& r, std::vector<uint16_t>& vram) {
    for (uint16_t& p : vram) {
        uint32_t x = r.next();
        switch (x & 15) {
        case 0: p = 0; break;
        case 1: p = 0x8000; break;
        case 2: p = (uint16_t)(x >> 16 | 0x8000); break;
        default: p = (uint16_t)(x >> 16); break;
        }
    }
}

// An 8-bit or 4-bit texture page of small indexes, so palettes with many zero entries and
// the low palette entries are hit often.
void small_indexes(rng& r, std::vector<uint16_t>& vram, int px, int py) {
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 64; x++)
            vram[(size_t)((py + y) & 511) * GPU_VRAM_WIDTH + ((px + x) & 1023)] =
                (uint16_t)(r.next() & 0x0303);
}

struct primitive {
    int kind; // 0 triangle, 1 rectangle, 2 line
    raster_state s;
    gpu_draw_vertex v[3];
    int shaded;
    int w, h;
};

std::string describe(const primitive& p) {
    std::ostringstream o;
    const raster_state& s = p.s;
    o << (p.kind == 0   ? "triangle"
          : p.kind == 1 ? "rectangle"
                        : "line")
      << " shaded " << p.shaded << " tex " << s.tex_on << " raw " << s.raw << " semi " << s.semi
      << " mode " << s.pabr << " depth " << s.pdepth << " page " << s.ptpx << "," << s.ptpy
      << " clut " << s.clutx << "," << s.cluty << " window " << s.win_mask_x << "," << s.win_mask_y
      << "," << s.win_off_x << "," << s.win_off_y << " area " << s.left << "," << s.top << "-"
      << s.right << "," << s.bottom << " masks " << s.set_mask << "," << s.check_mask;
    int n = p.kind == 1 ? 1 : p.kind == 2 ? 2 : 3;
    for (int i = 0; i < n; i++) {
        const gpu_draw_vertex& v = p.v[i];
        o << " (" << v.x << "," << v.y << " rgb " << v.r << "," << v.g << "," << v.b << " uv "
          << v.u << "," << v.v << ")";
    }
    if (p.kind == 1) o << " size " << p.w << "x" << p.h;
    return o.str();
}

gpu_draw_vertex vertex(rng& r, int x, int y, bool neutral) {
    gpu_draw_vertex v{};
    v.x = x;
    v.y = y;
    // 128 leaves a texel unchanged; 0 and 255 are the limits of modulation
    auto component = [&r]() {
        int k = r.range(0, 99);
        return k < 20 ? 128 : k < 30 ? 255 : k < 40 ? 0 : r.range(0, 255);
    };
    v.r = neutral ? 128 : component();
    v.g = neutral ? 128 : component();
    v.b = neutral ? 128 : component();
    v.u = r.range(0, 255);
    v.v = r.range(0, 255);
    return v;
}

raster_state random_state(rng& r, int combo) {
    raster_state s{};
    // the combination counter walks every colour kind, semi-transparency mode and mask pair
    int kind = combo % 4; // 0 untextured, 1 4-bit, 2 8-bit, 3 15-bit
    s.tex_on = kind != 0;
    s.pdepth = kind == 0 ? r.range(0, 3) : kind == 3 ? r.range(2, 3) : kind - 1;
    s.raw = (combo / 4) % 2;
    int blend = (combo / 8) % 5;
    s.semi = blend != 0;
    s.pabr = blend == 0 ? r.range(0, 3) : blend - 1;
    s.set_mask = (combo / 40) % 2;
    s.check_mask = (combo / 80) % 2;
    s.ptpx = r.range(0, 15) * 64;
    s.ptpy = r.range(0, 1) * 256;
    s.clutx = r.range(0, 63) * 16;
    s.cluty = r.range(0, 511);
    if (r.chance(40)) {
        s.win_mask_x = r.range(0, 31);
        s.win_mask_y = r.range(0, 31);
        s.win_off_x = r.range(0, 31);
        s.win_off_y = r.range(0, 31);
    }
    int area = r.range(0, 99);
    if (area < 35) {
        s.right = 1023;
        s.bottom = 511;
    } else if (area < 90) {
        s.left = r.range(0, 1023);
        s.right = r.range(s.left, 1023);
        s.top = r.range(0, 511);
        s.bottom = r.range(s.top, 511);
    } else if (area < 94) {
        // empty the other way round, or a single pixel
        s.left = r.range(0, 1023);
        s.top = r.range(0, 511);
        s.right = r.chance(50) ? s.left : s.left - r.range(1, 20);
        s.bottom = r.chance(50) ? s.top : s.top - r.range(1, 20);
    } else {
        // beyond VRAM, so drawn pixels wrap
        s.left = r.range(-200, 100);
        s.right = r.range(900, 1300);
        s.top = r.range(-100, 50);
        s.bottom = r.range(450, 700);
    }
    return s;
}

// A point near the draw area most of the time, anywhere around VRAM otherwise.
void near_area(rng& r, const raster_state& s, int& x, int& y) {
    if (r.chance(80) && s.left <= s.right && s.top <= s.bottom) {
        x = r.range(s.left - 20, s.right + 20);
        y = r.range(s.top - 20, s.bottom + 20);
    } else {
        x = r.range(-100, 1124);
        y = r.range(-100, 612);
    }
}

// Vertex spread classes: small, medium, large, huge and oversize, degenerate, far away.
void random_triangle(rng& r, primitive& p) {
    int cx, cy;
    near_area(r, p.s, cx, cy);
    bool neutral = !p.shaded && r.chance(15);
    int cls = r.range(0, 99);
    int sx, sy;
    if (cls < 35)
        sx = sy = 16;
    else if (cls < 65)
        sx = sy = 100;
    else if (cls < 80)
        sx = 400, sy = 300;
    else if (cls < 84)
        sx = 1040, sy = 530; // around the largest allowed spread, above and below it
    else
        sx = sy = 0;
    for (int i = 0; i < 3; i++)
        p.v[i] = vertex(r, cx + r.range(-sx / 2, sx / 2), cy + r.range(-sy / 2, sy / 2), neutral);
    if (cls >= 84 && cls < 96) {
        // degenerate and thin: collinear, repeated vertices, one-pixel slivers
        int dx = r.range(-40, 40), dy = r.range(-40, 40);
        int kind = r.range(0, 3);
        p.v[0].x = cx;
        p.v[0].y = cy;
        p.v[1].x = cx + dx;
        p.v[1].y = cy + dy;
        int k = r.range(-3, 3);
        p.v[2].x = cx + k * dx;
        p.v[2].y = cy + k * dy;
        if (kind == 1) p.v[2] = p.v[r.range(0, 1)];
        if (kind == 2) p.v[2].x += r.chance(50) ? 1 : -1;
        if (kind == 3) p.v[2].y += r.chance(50) ? 1 : -1;
    } else if (cls >= 96) {
        // far beyond the VRAM edges, partly visible at most
        for (int i = 0; i < 3; i++) {
            p.v[i].x = r.range(-2048, 2047);
            p.v[i].y = r.range(-1024, 1023);
        }
    }
}

void random_rectangle(rng& r, primitive& p) {
    int cls = r.range(0, 99);
    int mw = cls < 40 ? 16 : cls < 70 ? 64 : cls < 90 ? 256 : 1023;
    int mh = cls < 40 ? 16 : cls < 70 ? 64 : cls < 90 ? 256 : 511;
    p.w = r.range(0, mw);
    p.h = r.range(0, mh);
    if (r.chance(3)) p.w = 0;
    if (r.chance(3)) p.h = 0;
    int x, y;
    near_area(r, p.s, x, y);
    p.v[0] =
        vertex(r, x - (r.chance(50) ? p.w / 2 : 0), y - (r.chance(50) ? p.h / 2 : 0), r.chance(20));
}

void random_line(rng& r, primitive& p) {
    int cls = r.range(0, 99);
    int m = cls < 40 ? 8 : cls < 75 ? 100 : cls < 95 ? 600 : 1500;
    int x, y;
    near_area(r, p.s, x, y);
    p.v[0] = vertex(r, x, y, false);
    p.v[1] = vertex(r, p.v[0].x + r.range(-m, m), p.v[0].y + r.range(-m / 2, m / 2), false);
    if (r.chance(5)) p.v[1] = p.v[0]; // a single point
    if (r.chance(10)) p.v[1].y = p.v[0].y;
    if (r.chance(10)) p.v[1].x = p.v[0].x;
}

uint32_t draw_reference(std::vector<uint16_t>& vram, const primitive& p) {
    if (p.kind == 0) return raster_ref::tri(vram.data(), p.s, p.v[0], p.v[1], p.v[2], p.shaded);
    if (p.kind == 1) return raster_ref::rect(vram.data(), p.s, p.v[0], p.w, p.h);
    return raster_ref::line(vram.data(), p.s, p.v[0], p.v[1], p.shaded);
}

uint32_t draw_product(std::vector<uint16_t>& vram, const primitive& p) {
    if (p.kind == 0) return raster_tri(vram.data(), p.s, p.v[0], p.v[1], p.v[2], p.shaded);
    if (p.kind == 1) return raster_rect(vram.data(), p.s, p.v[0], p.w, p.h);
    return raster_line(vram.data(), p.s, p.v[0], p.v[1], p.shaded);
}

// The first pixel where the two images differ, or -1.
long first_difference(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
    if (std::memcmp(a.data(), b.data(), VRAM_PIXELS * 2) == 0) return -1;
    for (size_t i = 0; i < VRAM_PIXELS; i++)
        if (a[i] != b[i]) return (long)i;
    return -1;
}

constexpr int BLOCKS = 12;
constexpr int PRIMITIVES_PER_BLOCK = 1000; // 12,000 primitives in all
constexpr int COMBOS = 160;                // colour kinds x modes x blends x masks

class RasterDifferential : public ::testing::TestWithParam<int> {};
} // namespace

TEST_P(RasterDifferential, ProductDrawsWhatTheReferenceDraws) {
    const int block = GetParam();
    rng r{0x5EED0000ull + (uint64_t)block};
    std::vector<uint16_t> ref(VRAM_PIXELS), prod(VRAM_PIXELS);
    int drawn = 0, kinds[3] = {0, 0, 0};
    uint64_t pixels = 0;
    for (int i = 0; i < PRIMITIVES_PER_BLOCK; i++) {
        if (i % 250 == 0) {
            random_vram(r, ref);
            for (int k = 0; k < 4; k++)
                small_indexes(r, ref, r.range(0, 15) * 64, r.range(0, 1) * 256);
            prod = ref;
        }
        const int n = block * PRIMITIVES_PER_BLOCK + i;
        primitive p{};
        p.kind = n % 8 < 5 ? 0 : n % 8 < 7 ? 1 : 2;
        const int combo = n / 8 % COMBOS;
        p.s = random_state(r, combo);
        p.shaded = (n / 8 / COMBOS + block) % 2;
        if (p.kind == 0) random_triangle(r, p);
        if (p.kind == 1) random_rectangle(r, p);
        if (p.kind == 2) {
            random_line(r, p);
            // the command processor never textures a line; a few still check the path
            if (!r.chance(10)) p.s.tex_on = 0;
        }
        const uint32_t nr = draw_reference(ref, p);
        const uint32_t np = draw_product(prod, p);
        ASSERT_EQ(np, nr) << "block " << block << " primitive " << i << ": " << describe(p);
        long at = first_difference(ref, prod);
        ASSERT_EQ(at, -1) << "block " << block << " primitive " << i << ": " << describe(p)
                          << "\npixel " << at % GPU_VRAM_WIDTH << "," << at / GPU_VRAM_WIDTH
                          << " reference " << (at >= 0 ? ref[(size_t)at] : 0) << " product "
                          << (at >= 0 ? prod[(size_t)at] : 0);
        drawn += nr != 0;
        pixels += nr;
        kinds[p.kind]++;
    }
    // most primitives reach the pixel step; the rest are clipped, empty or oversize
    EXPECT_GT(drawn, PRIMITIVES_PER_BLOCK / 2);
    EXPECT_GT(kinds[2], 0);
    EXPECT_GT(pixels, 500000u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RasterDifferential, ::testing::Range(0, BLOCKS));

// The pixel step alone: random states, destinations, colours and texture coordinates, with
// components near the limits of the blending arithmetic most of the time.
TEST(RasterDifferentialPixel, PixelStepMatchesTheReferenceForRandomPixels) {
    rng r{0xB1E4D};
    std::vector<uint16_t> ref(VRAM_PIXELS), prod(VRAM_PIXELS);
    random_vram(r, ref);
    prod = ref;
    auto component = [&r]() {
        static const int edge[] = {0, 1, 2, 3, 15, 16, 29, 30, 31};
        return r.chance(60) ? edge[r.range(0, 8)] : r.range(0, 31);
    };
    for (int i = 0; i < 200000; i++) {
        raster_state s = random_state(r, i % COMBOS);
        int x = r.range(0, 1023), y = r.range(0, 511);
        uint16_t dst = (uint16_t)(component() | component() << 5 | component() << 10 |
                                  (r.chance(30) ? 0x8000 : 0));
        ref[(size_t)y * GPU_VRAM_WIDTH + x] = prod[(size_t)y * GPU_VRAM_WIDTH + x] = dst;
        // colours near multiples of 8 and 128, where the shifts and the limit change
        int cr = component() * 8 + r.range(0, 7), cg = component() * 8 + r.range(0, 7),
            cb = r.chance(20) ? 128 : component() * 8 + r.range(0, 7);
        int u = r.range(0, 300), v = r.range(0, 300);
        uint32_t nr = raster_ref::plot(ref.data(), s, x, y, cr, cg, cb, u, v);
        uint32_t np = raster_plot(prod.data(), s, x, y, cr, cg, cb, u, v);
        ASSERT_EQ(np, nr);
        ASSERT_EQ(prod[(size_t)y * GPU_VRAM_WIDTH + x], ref[(size_t)y * GPU_VRAM_WIDTH + x])
            << "pixel " << i << " destination " << dst << " colour " << cr << "," << cg << "," << cb
            << " uv " << u << "," << v << " tex " << s.tex_on << " raw " << s.raw << " semi "
            << s.semi << " mode " << s.pabr << " depth " << s.pdepth;
    }
    EXPECT_EQ(first_difference(ref, prod), -1);
}

// A primitive that draws over its own palette or texture page reads them as they change:
// the later pixels take the entries its earlier pixels wrote. The same primitive with the
// palette or page out of its way (a copy elsewhere) must come out differently, or the case
// would not show anything.
TEST(RasterSelfOverlap, PrimitivesReadThePaletteAndPageTheyOverwrite) {
    struct overlap_case {
        const char* name;
        int depth;
        int clut_y, page_x, page_y; // drawn over: the palette row 100 or the page at (0, 0)
        int moved_clut_y, moved_page_x, moved_page_y;
        bool rectangle;
    };
    const overlap_case cases[] = {
        {"triangle over its 4-bit palette", 0, 100, 512, 256, 300, 512, 256, false},
        {"triangle over its 8-bit palette", 1, 100, 512, 256, 300, 512, 256, false},
        {"triangle over its 15-bit page", 2, 0, 0, 0, 0, 512, 256, false},
        {"rectangle over its 4-bit palette", 0, 100, 512, 256, 300, 512, 256, true},
        {"rectangle over its 15-bit page", 2, 0, 0, 0, 0, 512, 256, true},
    };
    for (const overlap_case& oc : cases) {
        rng r{0x0E7E};
        std::vector<uint16_t> start(VRAM_PIXELS);
        random_vram(r, start);
        raster_state s{};
        s.tex_on = 1;
        s.pdepth = oc.depth;
        s.right = 1023;
        s.bottom = 511;
        s.semi = 1; // blending reads the destination too
        s.pabr = 1;
        // the triangle covers rows 90..130 and columns 0..300, the palette (0, 100) and the
        // 15-bit page's first rows and columns
        gpu_draw_vertex v[3] = {vertex(r, 0, 90, false), vertex(r, 300, 95, false),
                                vertex(r, 10, 130, false)};
        const int uv[3][2] = {{0, 0}, {255, 20}, {30, 255}};
        for (int i = 0; i < 3; i++) {
            v[i].u = uv[i][0];
            v[i].v = uv[i][1];
        }
        auto draw = [&](auto&& form, std::vector<uint16_t>& vram, const raster_state& st) {
            if (oc.rectangle) {
                // texture row 90 + k for the rectangle's row 95 + k: five rows behind
                gpu_draw_vertex at = v[0];
                at.y = 95;
                at.v = 90;
                return form.rect(vram.data(), st, at, 200, 30);
            }
            return form.tri(vram.data(), st, v[0], v[1], v[2], 1);
        };
        struct ref_form {
            uint32_t (*tri)(uint16_t*, const raster_state&, const gpu_draw_vertex&,
                            const gpu_draw_vertex&, const gpu_draw_vertex&, int);
            uint32_t (*rect)(uint16_t*, const raster_state&, const gpu_draw_vertex&, int32_t,
                             int32_t);
        };
        const ref_form reference{raster_ref::tri, raster_ref::rect},
            product{raster_tri, raster_rect};

        raster_state over = s;
        over.cluty = oc.clut_y;
        over.ptpx = oc.page_x;
        over.ptpy = oc.page_y;
        std::vector<uint16_t> ref = start, prod = start;
        const uint32_t nr = draw(reference, ref, over), np = draw(product, prod, over);
        EXPECT_EQ(np, nr) << oc.name;
        EXPECT_EQ(first_difference(ref, prod), -1) << oc.name;

        // the control: the palette and page copied out of the primitive's way first
        raster_state moved = s;
        moved.cluty = oc.moved_clut_y;
        moved.ptpx = oc.moved_page_x;
        moved.ptpy = oc.moved_page_y;
        std::vector<uint16_t> control = start;
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++)
                control[(size_t)(oc.moved_page_y + y) * GPU_VRAM_WIDTH + oc.moved_page_x + x] =
                    start[(size_t)(oc.page_y + y) * GPU_VRAM_WIDTH + oc.page_x + x];
        for (int x = 0; x < 256; x++)
            control[(size_t)oc.moved_clut_y * GPU_VRAM_WIDTH + x] =
                start[(size_t)oc.clut_y * GPU_VRAM_WIDTH + x];
        draw(reference, control, moved);
        bool differs = false;
        for (int y = 96; y < 130 && !differs; y++)
            for (int x = 0; x < 300 && !differs; x++)
                differs =
                    control[(size_t)y * GPU_VRAM_WIDTH + x] != ref[(size_t)y * GPU_VRAM_WIDTH + x];
        EXPECT_TRUE(differs) << oc.name << ": the overlap changes nothing";
    }
}

namespace {
constexpr int CLUT_Y = 480;
// Entry i of the palette on row CLUT_Y.
uint16_t& at(std::vector<uint16_t>& vram, int i) {
    return vram[(size_t)CLUT_Y * GPU_VRAM_WIDTH + (size_t)i];
}
} // namespace

// Flat-colour palette primitives one after another, as a model draws them: between two of them
// the palette's entries, the colour or the palette's place change, or nothing does. Each must
// read its palette as it is when it is drawn, whatever the one before it read.
TEST(RasterPaletteSequence, EachPrimitiveReadsThePaletteAsItIsThen) {
    struct change_case {
        const char* name;
        int depth;
        void (*change)(std::vector<uint16_t>& vram, raster_state& s, gpu_draw_vertex& colour);
    };
    const change_case cases[] = {
        {"4-bit, nothing", 0, [](std::vector<uint16_t>&, raster_state&, gpu_draw_vertex&) {}},
        {"4-bit, every entry", 0,
         [](std::vector<uint16_t>& vram, raster_state&, gpu_draw_vertex&) {
             for (int i = 0; i < 16; i++) at(vram, i) = (uint16_t)(at(vram, i) ^ 0x2108);
         }},
        {"4-bit, the last entry", 0,
         [](std::vector<uint16_t>& vram, raster_state&, gpu_draw_vertex&) {
             at(vram, 15) = (uint16_t)(at(vram, 15) ^ 0x7C00);
         }},
        {"4-bit, the colour", 0,
         [](std::vector<uint16_t>&, raster_state&, gpu_draw_vertex& c) { c.b = 255 - c.b; }},
        {"4-bit, the palette's place", 0,
         [](std::vector<uint16_t>&, raster_state& s, gpu_draw_vertex&) { s.clutx += 16; }},
        {"8-bit, the entry 200", 1,
         [](std::vector<uint16_t>& vram, raster_state&, gpu_draw_vertex&) {
             at(vram, 200) = (uint16_t)(at(vram, 200) ^ 0x03E0);
         }},
        {"8-bit, the colour", 1,
         [](std::vector<uint16_t>&, raster_state&, gpu_draw_vertex& c) { c.r = c.r / 2; }},
    };
    for (const change_case& cc : cases) {
        rng r{0x9A1E};
        std::vector<uint16_t> start(VRAM_PIXELS);
        random_vram(r, start);
        raster_state s{};
        s.tex_on = 1;
        s.pdepth = cc.depth;
        s.right = 1023;
        s.bottom = 511;
        s.ptpx = 512;
        s.ptpy = 0;
        s.cluty = CLUT_Y;
        gpu_draw_vertex colour = vertex(r, 10, 10, false);
        colour.r = 200;
        colour.g = 90;
        colour.b = 40;
        std::vector<uint16_t> ref = start, prod = start;
        // a rectangle, then the same rectangle and a triangle further down
        auto draw = [&](std::vector<uint16_t>& vram, bool product, const gpu_draw_vertex& at,
                        int y) {
            gpu_draw_vertex a = at, b = at, c = at;
            a.y = y;
            b.x = a.x + 120;
            b.y = y + 10;
            b.u = 250;
            c.y = y + 60;
            c.v = 200;
            if (product) {
                raster_rect(vram.data(), s, a, 64, 20);
                raster_tri(vram.data(), s, a, b, c, 0);
            } else {
                raster_ref::rect(vram.data(), s, a, 64, 20);
                raster_ref::tri(vram.data(), s, a, b, c, 0);
            }
        };
        draw(ref, false, colour, 20);
        draw(prod, true, colour, 20);
        raster_state before = s;
        gpu_draw_vertex changed = colour;
        cc.change(ref, s, changed);
        raster_state ignored = before;
        gpu_draw_vertex ignored_colour = colour;
        cc.change(prod, ignored, ignored_colour);
        draw(ref, false, changed, 150);
        draw(prod, true, changed, 150);
        EXPECT_EQ(first_difference(ref, prod), -1) << cc.name;
    }
}

// Fills against the pixel-by-pixel rule: every width up to 40 (the four- and sixteen-pixel
// steps and their tails), rows and columns wrapping at the right and bottom edges, and widths
// of a whole row and more, which cover each pixel of the row once.
TEST(RasterFill, EveryWidthAndWrapMatchesThePixelRule) {
    struct fill_case {
        int x, y, w, h;
    };
    std::vector<fill_case> cases;
    for (int w = 1; w <= 40; w++) cases.push_back({1000 - w / 2, 3 * w, w, 2});
    cases.push_back({1020, 510, 9, 5});  // both edges
    cases.push_back({5, 0, 1024, 3});    // a whole row from an odd column
    cases.push_back({700, 100, 1500, 2}); // more than a row
    cases.push_back({0, 0, 0, 5});        // nothing
    cases.push_back({0, 0, 5, 0});
    rng r{0xF111};
    std::vector<uint16_t> vram(VRAM_PIXELS), model;
    random_vram(r, vram);
    model = vram;
    for (const fill_case& c : cases) {
        const uint16_t pixel = (uint16_t)(0x8000 | (c.w * 977 + c.y));
        raster_fill(vram.data(), c.x, c.y, c.w, c.h, pixel);
        for (int row = 0; row < c.h; row++)
            for (int col = 0; col < std::min(c.w, 1024); col++)
                model[(size_t)((c.y + row) & 511) * GPU_VRAM_WIDTH + (size_t)((c.x + col) & 1023)] =
                    pixel;
        ASSERT_EQ(first_difference(model, vram), -1) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
}

// Speed of the software rasteriser against its direct form (the tests' reference), in pixels
// handed to the pixel step per second, and of GP0 command intake.
//   triangles: kind x size (a general triangle in a size x size box) x form
//   rectangles: kind x size x form
// Form 0 is the reference, form 1 the product; the ratio of the two rates is the speed-up,
// printed at the end as a table per kind and size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "runtime/core/cpu.h"
#include "runtime/gfx/gpu.h"
#include "runtime/gfx/raster.h"
#include "tests/gfx/raster_fixtures.h"
#include "tests/gfx/reference/raster_reference.h"

namespace {
using raster_fixtures::pt;

uint32_t xy(int x, int y) { return (uint32_t)(x & 0xFFFF) | (uint32_t)(y & 0xFFFF) << 16; }

// VRAM of pseudo-random pixels: textures and palettes with (almost) no transparent texels.
std::vector<uint16_t> noisy_vram() {
    std::vector<uint16_t> vram(GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT);
    uint32_t x = 12345;
    for (uint16_t& p : vram) {
        x = x * 1664525u + 1013904223u;
        p = (uint16_t)((x >> 16) | 1);
    }
    return vram;
}

struct draw_kind {
    const char* name;
    int tex_on, depth, raw, semi, mode, shaded;
};
const draw_kind kinds[] = {
    {"flat", 0, 0, 0, 0, 0, 0},
    {"semi", 0, 0, 0, 1, 2, 0},
    {"shaded", 0, 0, 0, 0, 0, 1},
    {"shaded semi", 0, 0, 0, 1, 0, 1},
    {"4-bit modulated", 1, 0, 0, 0, 0, 0},
    {"4-bit raw", 1, 0, 1, 0, 0, 0},
    {"8-bit modulated", 1, 1, 0, 0, 0, 0},
    {"15-bit raw", 1, 2, 1, 0, 0, 0},
    {"4-bit shaded semi", 1, 0, 0, 1, 1, 1},
    {"15-bit shaded semi", 1, 2, 0, 1, 3, 1},
    {"4-bit modulated semi", 1, 0, 0, 1, 2, 0},
};
constexpr int NKINDS = (int)(sizeof kinds / sizeof kinds[0]);

raster_state state_of(const draw_kind& k) {
    raster_state s{};
    s.right = 1023;
    s.bottom = 511;
    s.tex_on = k.tex_on;
    s.pdepth = k.depth;
    s.raw = k.raw;
    s.semi = k.semi;
    s.pabr = k.mode;
    s.ptpx = 512;
    s.ptpy = 256;
    s.cluty = 480;
    return s;
}

void label(benchmark::State& state, const draw_kind& k) {
    state.SetLabel(std::string(k.name) + (state.range(2) ? " product" : " reference"));
}

// A general triangle (no edge along an axis) in a size x size box, texture coordinates
// spanning most of the page and colours changing across it.
void BM_RasterTriangle(benchmark::State& state) {
    const draw_kind& k = kinds[state.range(0)];
    const int size = (int)state.range(1);
    const bool product = state.range(2) != 0;
    std::vector<uint16_t> vram = noisy_vram();
    const raster_state s = state_of(k);
    const int t = size < 255 ? size : 255;
    const gpu_draw_vertex a = pt(10, 10, 200, 128, 90, 0, 0);
    const gpu_draw_vertex b = pt(10 + size, 10 + size / 4, 40, 255, 128, t, t / 4);
    const gpu_draw_vertex c = pt(10 + size / 3, 10 + size, 128, 60, 220, t / 3, t);
    uint64_t pixels = 0;
    for (auto _ : state) {
        pixels += product ? raster_tri(vram.data(), s, a, b, c, k.shaded)
                          : raster_ref::tri(vram.data(), s, a, b, c, k.shaded);
        benchmark::DoNotOptimize(vram.data());
    }
    label(state, k);
    state.counters["pixels/s"] = benchmark::Counter((double)pixels, benchmark::Counter::kIsRate);
}
constexpr int TRIANGLE_SIZES[] = {8, 32, 128, 400};
constexpr int RECTANGLE_KINDS[] = {0, 1, 4, 5, 7};
constexpr int RECTANGLE_SIZES[] = {16, 64};
BENCHMARK(BM_RasterTriangle)
    ->ArgsProduct({benchmark::CreateDenseRange(0, NKINDS - 1, 1), {8, 32, 128, 400}, {0, 1}});

void BM_RasterRectangle(benchmark::State& state) {
    const draw_kind& k = kinds[state.range(0)];
    const int size = (int)state.range(1);
    const bool product = state.range(2) != 0;
    std::vector<uint16_t> vram = noisy_vram();
    const raster_state s = state_of(k);
    const gpu_draw_vertex at = pt(10, 10, 200, 128, 90, 3, 5);
    uint64_t pixels = 0;
    for (auto _ : state) {
        pixels += product ? raster_rect(vram.data(), s, at, size, size)
                          : raster_ref::rect(vram.data(), s, at, size, size);
        benchmark::DoNotOptimize(vram.data());
    }
    label(state, k);
    state.counters["pixels/s"] = benchmark::Counter((double)pixels, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RasterRectangle)->ArgsProduct({{0, 1, 4, 5, 7}, {16, 64}, {0, 1}});

void BM_RasterLine(benchmark::State& state) {
    const bool product = state.range(0) != 0;
    std::vector<uint16_t> vram = noisy_vram();
    raster_state s{};
    s.right = 1023;
    s.bottom = 511;
    uint64_t pixels = 0;
    const gpu_draw_vertex a = pt(5, 7, 255, 0, 40, 0, 0), b = pt(300, 130, 0, 255, 200, 0, 0);
    for (auto _ : state) {
        pixels += product ? raster_line(vram.data(), s, a, b, 1)
                          : raster_ref::line(vram.data(), s, a, b, 1);
        benchmark::DoNotOptimize(vram.data());
    }
    state.SetLabel(product ? "shaded product" : "shaded reference");
    state.counters["pixels/s"] = benchmark::Counter((double)pixels, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RasterLine)->Arg(0)->Arg(1);

// A frame's worth of small textured quads through GP0 without a renderer.
void BM_Gp0TexturedQuads(benchmark::State& state) {
    psx_core_reset();
    gpu_skr_set_defaults();
    gpu_reset();
    gpu_gp0(0xE1000000 | 8 | 1 << 4);
    for (auto _ : state) {
        for (int i = 0; i < 1000; i++) {
            int x = (i * 37) % 600, y = (i * 53) % 400;
            const uint32_t words[9] = {0x2C808080,    xy(x, y),           0x7D000000,
                                       xy(x + 12, y), 0x0018000C,         xy(x, y + 12),
                                       0x0C00,        xy(x + 12, y + 12), 0x0C0C};
            for (uint32_t w : words)
                gpu_gp0(w);
        }
        benchmark::DoNotOptimize(gpu_vram);
    }
    state.counters["quads/s"] =
        benchmark::Counter(1000.0 * (double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Gp0TexturedQuads);
// reference time / product time for one kind and size ("-" when either did not run).
std::string speedup(const ratio_report& r, const char* bench, int kind, int size) {
    const std::string at = std::string(bench) + "/" + std::to_string(kind) + "/" +
                           std::to_string(size) + "/";
    const double x = r.ratio(at + "0", at + "1");
    if (x <= 0) return "     -";
    char text[16];
    std::snprintf(text, sizeof text, "%6.2f", x);
    return text;
}

void summary(ratio_report& r) {
    r.line("speed-up over the reference (reference time / product time)");
    r.line("%-20s %6d %6d %6d %6d", "triangle, px", 8, 32, 128, 400);
    for (int k = 0; k < NKINDS; k++) {
        std::string row;
        for (int size : TRIANGLE_SIZES) row += " " + speedup(r, "BM_RasterTriangle", k, size);
        r.line("%-20s%s", kinds[k].name, row.c_str());
    }
    r.line("%-20s %6d %6d", "rectangle, px", 16, 64);
    for (int k : RECTANGLE_KINDS) {
        std::string row;
        for (int size : RECTANGLE_SIZES) row += " " + speedup(r, "BM_RasterRectangle", k, size);
        r.line("%-20s%s", kinds[k].name, row.c_str());
    }
    r.line("%-20s %6.2f", "shaded line", r.ratio("BM_RasterLine/0", "BM_RasterLine/1"));
}
} // namespace

RATIO_BENCHMARK_MAIN(summary, CPU_TIME)

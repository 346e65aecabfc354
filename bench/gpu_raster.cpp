// Speed of the direct software rasteriser and of GP0 command intake.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/gfx/gpu.h"
#include "runtime/gfx/raster.h"

namespace {
gpu_draw_vertex pt(int x, int y, int r, int g, int b, int u, int v) {
    gpu_draw_vertex p{};
    p.x = x;
    p.y = y;
    p.r = r;
    p.g = g;
    p.b = b;
    p.u = u;
    p.v = v;
    return p;
}

raster_state area() {
    raster_state s{};
    s.right = 1023;
    s.bottom = 511;
    return s;
}

uint32_t xy(int x, int y) { return (uint32_t)(x & 0xFFFF) | (uint32_t)(y & 0xFFFF) << 16; }

// A 64 x 64 right triangle: 2,080 pixels.
void BM_RasterFlatTriangle(benchmark::State& state) {
    std::vector<uint16_t> vram(GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT);
    raster_state s = area();
    uint64_t pixels = 0;
    for (auto _ : state) {
        pixels += raster_tri(vram.data(), s, pt(0, 0, 200, 100, 50, 0, 0),
                             pt(64, 0, 200, 100, 50, 0, 0), pt(0, 64, 200, 100, 50, 0, 0), 0);
        benchmark::DoNotOptimize(vram.data());
    }
    state.counters["pixels/s"] = benchmark::Counter((double)pixels, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RasterFlatTriangle);

// Shaded, 4-bit textured, semi-transparent: the most work per pixel.
void BM_RasterShadedTexturedTriangle(benchmark::State& state) {
    std::vector<uint16_t> vram(GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT);
    for (size_t i = 0; i < vram.size(); i++)
        vram[i] = (uint16_t)(i * 2654435761u >> 16);
    raster_state s = area();
    s.tex_on = 1;
    s.semi = 1;
    s.pabr = 0;
    s.pdepth = 0;
    s.ptpx = 512;
    s.ptpy = 256;
    s.clutx = 0;
    s.cluty = 480;
    uint64_t pixels = 0;
    for (auto _ : state) {
        pixels += raster_tri(vram.data(), s, pt(0, 0, 255, 0, 0, 0, 0), pt(64, 0, 0, 255, 0, 63, 0),
                             pt(0, 64, 0, 0, 255, 0, 63), 1);
        benchmark::DoNotOptimize(vram.data());
    }
    state.counters["pixels/s"] = benchmark::Counter((double)pixels, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RasterShadedTexturedTriangle);

void BM_RasterTexturedRectangle(benchmark::State& state) {
    std::vector<uint16_t> vram(GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT, 0x1234);
    raster_state s = area();
    s.tex_on = 1;
    s.pdepth = 2;
    s.ptpx = 640;
    uint64_t pixels = 0;
    for (auto _ : state) {
        pixels += raster_rect(vram.data(), s, pt(10, 10, 128, 128, 128, 0, 0), 64, 64);
        benchmark::DoNotOptimize(vram.data());
    }
    state.counters["pixels/s"] = benchmark::Counter((double)pixels, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RasterTexturedRectangle);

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
} // namespace

BENCHMARK_MAIN();

// External car models on the triangle drawer (SK_OBJ_GPU=0): six mod cars of 20,000 OBJ
// triangles each (a body of 14,000 and four wheels of 1,500) drawn into one view per frame,
// the part hook for the body and four wheels of every car, then the GPU DMA walker over the
// ordering table handing every packet to a renderer that only counts. The figure is the CPU
// time of the hook and the walker per frame (the budget is 4 ms, a quarter of a 60 Hz frame).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_once.h"
#include "runtime/core/io.h"
#include "runtime/gfx/gpu.h"
#include "runtime/gfx/psx_gte.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/mods/external_models.h"
#include "tests/support/sandbox.h"
#include "tests/support/tempdir.h"

namespace {

constexpr int CARS = 6;
constexpr uint32_t OT0 = 0x80150000u, OT_ENTRIES = 2048;
constexpr uint32_t MODELS = 0x80160000u, VISUALS = 0x8011C800u, TABLE = 0x8011D3C0u;
constexpr uint32_t MADR2 = 0x1F8010A0u, BCR2 = 0x1F8010A4u, CHCR2 = 0x1F8010A8u;

uint64_t drawn;
int renderer_on = 1;

// A grid of quads (two triangles each) over x0..x1, z0..z1 with a gentle bump in y.
void grid(std::string& obj, int& vertices, int nx, int nz, float x0, float x1, float z0, float z1, float y0) {
    int first = vertices + 1;
    for (int j = 0; j <= nz; j++)
        for (int i = 0; i <= nx; i++) {
            float x = x0 + (x1 - x0) * (float)i / (float)nx, z = z0 + (z1 - z0) * (float)j / (float)nz;
            float y = y0 + 0.1f * (1.0f - x * x) + 0.05f * (float)((i * 7 + j * 3) % 5) / 5.0f;
            char line[96];
            std::snprintf(line, sizeof line, "v %.5f %.5f %.5f\nvt %.4f %.4f\n", x, y, z, (float)i / (float)nx,
                          (float)j / (float)nz);
            obj += line;
            vertices++;
        }
    for (int j = 0; j < nz; j++)
        for (int i = 0; i < nx; i++) {
            int a = first + j * (nx + 1) + i, b = a + 1, c = a + nx + 1, d = c + 1;
            char line[96];
            std::snprintf(line, sizeof line, "f %d/%d %d/%d %d/%d\nf %d/%d %d/%d %d/%d\n", a, a, b, b, d, d, a, a, d, d,
                          c, c);
            obj += line;
        }
}

std::string model_text(void) {
    std::string obj;
    int v = 0;
    grid(obj, v, 100, 70, -1.0f, 1.0f, -2.0f, 2.0f, 0.5f); // the body: 14,000 triangles
    const float wx[4] = {1.0f, -1.0f, 1.0f, -1.0f}, wz[4] = {1.3f, 1.3f, -1.3f, -1.3f};
    for (int w = 0; w < 4; w++) {
        obj += "o wheel" + std::to_string(w + 1) + "\n";
        grid(obj, v, 30, 25, wx[w] - 0.15f, wx[w] + 0.15f, wz[w] - 0.35f, wz[w] + 0.35f, 0.0f); // 1,500
    }
    return obj;
}

void put16(uint32_t a, int v) { SH(a, (uint32_t)(uint16_t)v); }

// Car c's game model: a body record whose vertices span y -100..100 at z 0 and four part
// records at the wheels; the car object table and the car's visual state name mod car 41 + c.
void plant_car(int c, uint32_t* body, uint32_t* parts) {
    uint32_t rec = MODELS + 0x1000 * (uint32_t)c;
    uint32_t b = rec + 32, p = b + 72, verts = p + 72 * 4;
    SW(rec + EXT_MODEL_PART_COUNT, 4);
    SW(rec + EXT_MODEL_BODY, b);
    SW(rec + EXT_MODEL_PARTS, p);
    SW(rec + EXT_MODEL_VISUAL, VISUALS + 500 * (uint32_t)c);
    SB(VISUALS + 500 * (uint32_t)c + EXT_VISUAL_CAR_ID, 41 + (uint32_t)c);
    SH(b + EXT_MESH_VERTEX_COUNT, 2);
    SW(b + EXT_MESH_VERTICES, verts);
    put16(verts + 2, -100);
    put16(verts + 8 + 2, 100);
    for (int k = 0; k < 4; k++) {
        SW(p + 72 * k + 20, (uint32_t)(k % 2 ? -50 : 50));
        SW(p + 72 * k + 28, (uint32_t)(k < 2 ? 65 : -65));
    }
    SW(TABLE + 12 * (uint32_t)c, rec);
    // The pivots as the game's relocation records them (positions still in the file's units).
    uint32_t file = rec + 0x800;
    SW(file, 4);
    SW(file + 4, b - file);
    SW(file + 8, p - file);
    external_models_capture(file);
    *body = b;
    *parts = p;
}

void set_view(int c) {
    // A three-quarter view: 30 degrees about y (cos 3547, sin 2048 in 4.12).
    gte_ctc2(0, (uint16_t)3547 | (uint32_t)(uint16_t)0 << 16);
    gte_ctc2(1, (uint16_t)2048 | (uint32_t)(uint16_t)0 << 16);
    gte_ctc2(2, (uint16_t)4096 | (uint32_t)(uint16_t)0 << 16);
    gte_ctc2(3, (uint16_t)(int16_t)-2048 | (uint32_t)(uint16_t)0 << 16);
    gte_ctc2(4, 3547);
    gte_ctc2(5, (uint32_t)(-1500 + 600 * c));
    gte_ctc2(6, 0);
    gte_ctc2(7, (uint32_t)(2500 + 400 * c));
}

void clear_table(void) {
    SW(OT0, 0x00FFFFFFu);
    for (uint32_t e = 1; e < OT_ENTRIES; e++) SW(OT0 + 4 * e, (OT0 + 4 * (e - 1)) & 0xFFFFFF);
}

void BM_SixCarsOnTheTriangleDrawer(benchmark::State& state) {
    sandbox_reset();
    io_hooks_set_defaults();
    io_install();
    io_reset();
    gpu_skr_set_defaults();
    gpu_skr.skr_active = &renderer_on;
    gpu_skr.skr_external_triangle = [](const skr_native_vertex*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                       int32_t) { drawn++; };
    external_models_reset();
    external_models_install();
    setenv("SK_OBJ_GPU", "0", 1);
    skr_active = 1;
    gte_reset();
    gte_ctc2(26, 256);
    gte_ctc2(30, 256);
    gte_ctc2(24, 160u << 16);
    gte_ctc2(25, 120u << 16);
    SW(EXTERNAL_OT_TABLES, OT0);
    SW(EXTERNAL_OT_INDEX, 0);
    SW(EXTERNAL_VIEW_FIRST_ENTRY, 0);

    temp_dir dir;
    std::string path = dir.put("car.obj", model_text());
    std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
    (void)quiet;
    uint32_t body[CARS], parts[CARS];
    for (int c = 0; c < CARS; c++) {
        if (!external_models_load(41 + c, path.c_str())) state.SkipWithError("the model did not load");
        plant_car(c, &body[c], &parts[c]);
    }
    uint64_t triangles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        clear_table();
        drawn = 0;
        state.ResumeTiming();
        for (int c = 0; c < CARS; c++) {
            set_view(c);
            external_models_draw(body[c]);
            for (uint32_t k = 0; k < 4; k++) external_models_draw(parts[c] + 72 * k);
        }
        SW(MADR2, OT0 + 4 * (OT_ENTRIES - 1));
        SW(BCR2, 0);
        SW(CHCR2, 0x01000401u);
        triangles = drawn;
    }
    if (external_cars[41].gpu || external_cars[41].state != 1) state.SkipWithError("not on the triangle drawer");
    state.counters["triangles_drawn"] = (double)triangles;
    skr_active = 0;
    gpu_skr_set_defaults();
    external_models_reset();
}
BENCHMARK(BM_SixCarsOnTheTriangleDrawer)->Unit(benchmark::kMillisecond)->MinTime(bench_min_time(2.0));

} // namespace

BENCHMARK_MAIN();

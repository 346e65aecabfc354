// The capture side's hot paths: skr_tri over a frame of 20,000 triangles (precise 3D
// terrain, 2D HUD pieces and item-slot textures, with picture recognition planted so the
// substitution walks run), and publishing such a frame with and without the 1 MiB VRAM
// snapshot.
#include <benchmark/benchmark.h>

#include <cstring>

#include "runtime/gfx/skr/capture.h"

namespace {

constexpr int FRAME_TRIANGLES = 20000;

struct bench_tri {
    gpu_draw_vertex v[3];
    gpu_draw_state st;
};
bench_tri frame[FRAME_TRIANGLES];

void build_frame(void) {
    skr_mesh_refs_set_defaults();
    skr_capture_reset();
    skr_active = 1;
    // One recognised built-in art row and an item slot, so 2D triangles walk the tests.
    skr_art_row& r = skr_pictures.art[20];
    r = {1, 0, 0, 640, 240, 1, 320, 240, 1, 640, 256, 1};
    skr_ui_items_register(2, 1, 480 * 64 + 16, 26);
    uint32_t s = 1;
    auto rnd = [&](uint32_t n) {
        s = s * 1664525u + 1013904223u;
        return (int32_t)((s >> 8) % n);
    };
    for (int i = 0; i < FRAME_TRIANGLES; i++) {
        bench_tri& t = frame[i];
        std::memset(&t, 0, sizeof t);
        t.st.clip_right = 319;
        t.st.clip_bottom = 239;
        const int kind = i % 10; // 8 in 10 terrain, 1 HUD, 1 item icon
        for (int k = 0; k < 3; k++) {
            gpu_draw_vertex& v = t.v[k];
            v.x = rnd(320);
            v.y = rnd(240);
            v.r = v.g = v.b = 128;
            v.u = rnd(256);
            v.v = rnd(256);
            if (kind < 8) {
                v.px = (float)v.x + 0.25f;
                v.py = (float)v.y + 0.5f;
                v.z = 100.0f + (float)rnd(4000);
                v.valid = 1;
                v.terrain = 1;
            }
        }
        t.st.textured = 1;
        t.st.texture_depth = kind == 9 ? 1 : kind == 8 ? 1 : 0;
        t.st.tpage_x = kind == 9 ? 640 : 64 * (i % 8);
        t.st.tpage_y = 256;
        t.st.clut_x = 16;
        t.st.clut_y = 480;
        t.st.semi_transparent = kind == 8;
        if (kind == 9) { // inside item rectangle 0
            for (int k = 0; k < 3; k++) t.v[k].u = 20 + 8 * k, t.v[k].v = 5 + 10 * k;
        }
    }
}

void draw_frame(void) {
    skr_list_reset(skr_current(), 0, 0, 319, 239);
    for (const bench_tri& t : frame) skr_tri(t.v[0], t.v[1], t.v[2], t.st);
}

void BM_SkrTriFrame(benchmark::State& state) {
    build_frame();
    draw_frame(); // storage grown once
    for (auto _ : state) {
        draw_frame();
        benchmark::DoNotOptimize(skr_current()->count);
    }
    state.SetItemsProcessed(state.iterations() * FRAME_TRIANGLES);
    skr_capture_reset();
}
BENCHMARK(BM_SkrTriFrame);

// Publishing the frame's list again and again into its slot; with the snapshot every commit
// sees a VRAM change and copies 1 MiB.
void BM_PublishFrame(benchmark::State& state) {
    const bool vram_changes = state.range(0) != 0;
    build_frame();
    draw_frame();
    skr_command_list* list = skr_current();
    skr_publication_commit(list); // slot storage grown once
    for (auto _ : state) {
        if (vram_changes) skr_vram_mark_dirty(300, 1);
        skr_publication_commit(list);
        benchmark::DoNotOptimize(skr_publications[0].sequence);
    }
    state.counters["triangles"] = list->count;
    skr_capture_reset();
}
BENCHMARK(BM_PublishFrame)->ArgName("vram_snapshot")->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();

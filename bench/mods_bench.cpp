// The catalog's per-frame and per-access work: relocating the game's car-table addresses
// (before every access the game makes) and refreshing every mod car's rows (every frame),
// with the catalog full (215 mod cars with previews).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "runtime/mods/car_catalog.h"
#include "tests/support/sandbox.h"

namespace {

void full_catalog() {
    sandbox_reset();
    for (int id = 0; id < GAME_CAR_COUNT; id++) {
        char name[16];
        std::snprintf(name, sizeof name, "gcar%02d", id);
        guest_write_string(0x80100000u + 16u * (uint32_t)id, name);
        SW(CAR_GAME_RESOURCE_NAMES + 4u * (uint32_t)id, 0x80100000u + 16u * (uint32_t)id);
        SW(CAR_GAME_DISPLAY_NAMES + 4u * (uint32_t)id, 0x80100000u + 16u * (uint32_t)id);
    }
    car_catalog_init();
    std::vector<uint8_t> preview = {0xFF, 0xFF, 0x00, 0x30}; // one run of 12288 pixels
    std::FILE* log = std::freopen("/dev/null", "w", stderr);
    (void)log;
    for (int id = GAME_CAR_COUNT; id <= CAR_ID_LAST; id++) {
        char name[16], title[20];
        std::snprintf(name, sizeof name, "mod%d", id);
        std::snprintf(title, sizeof title, "Mod car %d", id);
        car_catalog_register(id, name, id % GAME_CAR_COUNT, title);
        car_catalog_set_preview(id, preview.data(), (uint32_t)preview.size());
    }
}

void BM_CatalogRelocate(benchmark::State& state) {
    full_catalog();
    const uint32_t addrs[] = {CAR_GAME_RESOURCE_NAMES, CAR_GAME_PREVIEW_ROWS + 16 * 7,
                              CAR_GAME_TEXT_ROWS + 100 * 40, 0x80123456u};
    uint32_t i = 0;
    for (auto _ : state) {
        uint32_t a = car_catalog_relocate(addrs[i++ & 3]);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_CatalogRelocate);

void BM_CatalogTickFull(benchmark::State& state) {
    full_catalog();
    for (auto _ : state) car_catalog_tick();
}
BENCHMARK(BM_CatalogTickFull);

} // namespace

BENCHMARK_MAIN();

// The per-tick camera update of a split-screen race: two chase cameras following two moving
// cars, with the spring and the clip, for 18 race ticks. The target is under 0.5 ms, 3 per
// cent of the 16.7 ms frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "runtime/guest/guest.h"
#include "tests/support/guest_data.h"
#include "tests/support/sandbox.h"

namespace {

constexpr uint32_t UPDATE = 0x800369E4u;
constexpr uint32_t RACE_PHASE = 0x80034E88u, ACTOR_GET = 0x8004613Cu, CLIP = 0x8005D094u, ROAD = 0x8005E984u;
constexpr uint32_t CAMERAS = 0x80128F04u, ACTORS = 0x80128FCCu, ACTOR_SIZE = 2352;
constexpr uint32_t VIEWS = 0x800D2633u, STYLE_COUNT = 0x800D2634u, STYLE_TABLE = 0x800D2638u;
constexpr uint32_t STYLES_TWO = 0x800BE9C4u, SPEED_THRESHOLD = 0x80136A23u;
constexpr uint32_t ENGINE_TABLE = 0x8012FD30u, RANDOM = 0x800145F0u;
constexpr uint32_t CASE_CHASE = 0x80036F20u, CASE_FROZEN = 0x80039A70u;
constexpr int TICKS = 18;
constexpr int32_t ONE = 4096;
constexpr uint32_t QUARTER_TURN = 6434;

// The neighbours: the race proper has begun, actors at their fixed addresses, a clip that
// keeps the position and a road query that finds no road frame.
void race_phase(void) { R[2] = 1; }
void actor_get(void) {
    R[2] = ACTORS + ACTOR_SIZE * (R[4] & 0xFF);
    R[3] = ACTORS;
}
void clip(void) { R[2] = 0; }
void road(void) { R[2] = 0; }

void set_up(void) {
    sandbox_reset();
    std::vector<uint32_t> cosine, root;
    for (int i = 0; i <= 6434; i++) cosine.push_back((uint32_t)std::lround(4096.0 * std::cos(i / 4096.0)));
    for (int i = 0; i < 4096; i++) root.push_back((uint32_t)std::lround(1024.0 * std::sqrt((double)i)));
    guest_data_plant_values("cosine_table", cosine);
    guest_data_plant_values("sqrt_table", root);
    guest_data_plant_values("camera_mode_jump_table", {CASE_FROZEN, CASE_CHASE, CASE_FROZEN, CASE_FROZEN, CASE_FROZEN});
    functable_override(RACE_PHASE, race_phase);
    functable_override(ACTOR_GET, actor_get);
    functable_override(CLIP, clip);
    functable_override(ROAD, road);
    SW(ENGINE_TABLE + 4, RANDOM);
    SB(VIEWS, 2);
    SB(STYLE_COUNT, 1);
    SW(STYLE_TABLE, STYLES_TWO);
    SB(STYLES_TWO, 1);
    SW(STYLES_TWO + 8, (uint32_t)(-8 * ONE));
    SW(STYLES_TWO + 12, (uint32_t)(2 * ONE));
    SW(STYLES_TWO + 20, (uint32_t)ONE);
    SB(SPEED_THRESHOLD, 10);
    for (uint32_t i = 0; i < 2; i++) {
        uint32_t camera = CAMERAS + 100 * i, actor = ACTORS + ACTOR_SIZE * i;
        SB(camera + 72, 1);
        SB(camera + 74, i);
        SW(actor + 268, (uint32_t)(100 * ONE * (int32_t)i));
        SW(actor + 300, (uint32_t)(300 * ONE));
        SW(actor + 304, (uint32_t)(40 * ONE * (int32_t)(i + 1)));
        for (uint32_t k = 0; k < 9; k++) SH(actor + 320 + 2 * k, k % 4 == 0 ? ONE : 0);
    }
}

void BM_TwoChaseCamerasForEighteenTicks(benchmark::State& state) {
    set_up();
    for (auto _ : state) {
        for (int t = 0; t < TICKS; t++) {
            // The cars move on between ticks, as the driving step would move them.
            for (uint32_t i = 0; i < 2; i++) {
                uint32_t actor = ACTORS + ACTOR_SIZE * i;
                SW(actor + 268, LW(actor + 268) + 30000);
                SW(actor + 272, LW(actor + 272) + 4000 * (i + 1));
            }
            R[4] = 25;
            sandbox_call(UPDATE);
        }
    }
    // Both cameras ran the chase mode to its end: the race view's projection, and behind
    // their cars.
    for (uint32_t i = 0; i < 2; i++)
        if (LW(CAMERAS + 100 * i + 68) != QUARTER_TURN || LW(CAMERAS + 100 * i + 8) == 0)
            state.SkipWithError("a camera did not run the chase mode");
}
BENCHMARK(BM_TwoChaseCamerasForEighteenTicks)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

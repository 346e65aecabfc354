// The driver tick at an online frame's worst case: 18 ticks of 25 ms (a rollback of 17 ticks
// and the frame's own) over six player-driven cars, each on four contacts and moving, so every
// tick runs the full force pass (contact geometry, aerodynamics, tyre, brake, drive, damper,
// spring and friction circle), the wheel rates and the landing test of every car, then the race
// positions. The world, physics and computer-driver routines are doubles that do nothing (the
// drivetrain leaves a drive force); the maths, random numbers and service tables are real.
// The figure to watch: the time of one iteration (18 ticks) against 4 ms, a quarter of a frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "runtime/guest/guest.h"
#include "tests/support/functable_edit.h"
#include "tests/support/guest_data.h"
#include "tests/support/sandbox.h"

namespace {

constexpr uint32_t TICK = 0x8004064Cu, HANDLING = 0x8004528Cu, ENGINE_INSTALL = 0x8001E3B4u;
constexpr uint32_t ACTORS = 0x80128FCCu, ACTOR_SIZE = 2352, CARS = 6;
constexpr uint32_t ENGINE_TABLE = 0x8012FD30u, AUDIO_TABLE = 0x8012FE54u, INPUT_TABLE = 0x8012FCDCu;
constexpr uint32_t DEFAULT_SLOT = 0x8005FB6Cu;
constexpr uint32_t BODIES = 0x80170000u, CELLS = 0x80171000u;
constexpr int32_t U = 4096;
constexpr int TICKS_PER_FRAME = 18;

// Doubles of the neighbours that other subsystems build.
void T_nothing(void) { R[2] = 0; }
void T_drivetrain(void) {
    uint32_t a = R[4];
    SW(a + 1376, 300u << 12); // 300.0 with 20 fraction bits, shifted 8 by the force pass
    SW(a + 1380, 0);
    SB(a + 1368, 0);
    R[2] = 0;
}
void T_race_clock(void) { R[2] = 100000; }

void plant_car(uint32_t i) {
    uint32_t a = ACTORS + ACTOR_SIZE * i, p = a + 1596;
    for (uint32_t b = 0; b < ACTOR_SIZE; b += 4) SW(a + b, 0);
    SB(a + 0, i);
    SW(a + 4, 1);
    SB(a + 2193, 2);
    SB(p + 1, 1); // front steer
    SB(p + 2, 1); // rear drive
    SW(p + 8, 2 * U);
    SW(p + 12, U / 4);
    SW(p + 16, (uint32_t)-U / 2);
    SW(p + 20, U);
    SW(p + 24, 2458);
    SW(p + 28, U / 2);
    SW(p + 32, U);
    SW(p + 36, U);
    SW(p + 40, (uint32_t)-U / 8);
    SW(p + 44, (uint32_t)-U / 4);
    SW(p + 48, 40 * U);
    SW(p + 52, U);
    SW(p + 60, 2 * U);
    SW(p + 64, 3 * U);
    SW(p + 68, 10 * U);
    SW(p + 72, 45 * U);
    SW(p + 76, 4505);
    SW(p + 84, 2 * U);
    SW(p + 88, 3 * U);
    SW(p + 92, 12 * U);
    SB(p + 124, 4);
    SW(p + 132, 4 * U);
    SW(p + 136, 6 * U);
    SW(p + 144, 60 * U);
    SW(p + 148, 160 * U);
    SW(p + 152, 50 * U);
    for (uint32_t k = 0; k < 4; k++) {
        SW(p + 160 + 16 * k, (uint32_t)((k % 2 ? 30 : -30) * U));
        SW(p + 164 + 16 * k, (uint32_t)((k < 2 ? 55 : -45) * U));
        SW(p + 168 + 16 * k, (uint32_t)(-4 * U));
        SW(p + 256 + 4 * k, 4 * U);
        SW(p + 280 + 4 * k, 12 * U);
    }
    R[4] = a;
    sandbox_call(HANDLING);
    SW(a + 224, 2 * U);
    SW(a + 244, (uint32_t)-U); // down
    for (uint32_t k = 0; k < 9; k++) SH(a + 320 + 2 * k, k % 4 == 0 ? U : 0);
    SW(a + 268, (i * 300) * U);
    SW(a + 272, 100 * U);
    SW(a + 276, 10 * U);
    SW(a + 300, 2 * U);        // moving forward at about 30 mph with a little drift
    SW(a + 304, 2162670);
    SW(a + 308, 0);
    SW(a + 316, 2162670);
    SW(a + 464, U / 8);
    SW(a + 24, U / 4);         // a little brake
    SW(a + 20, U);
    SW(a + 16, 1000);
    SW(a + 1996, 40);
    SW(a + 2312, BODIES + 0x100 * i);
    SW(BODIES + 0x100 * i + 116, CELLS + 0x20 * i);
    for (uint32_t k = 0; k < 4; k++) {
        uint32_t c = a + 536 + 136 * k;
        SB(c + 60, 1);
        SW(c + 72, U);
        for (uint32_t d = 0; d < 3; d++) SW(c + 80 + 4 * d, LW(a + 268 + 4 * d) + LW(c + 4 * d) - LW(a + 1904 + 4 * d));
        SW(c + 112, U);
        SW(c + 116, 100000);
    }
}

void set_up(void) {
    sandbox_reset();
    std::vector<uint32_t> cosine, roots;
    for (int i = 0; i <= 6434; i++) cosine.push_back((uint32_t)std::lround(4096.0 * std::cos(i / 4096.0)));
    for (int i = 0; i < 4096; i++) roots.push_back((uint32_t)std::lround(1024.0 * std::sqrt((double)i)));
    guest_data_plant_values("cosine_table", cosine);
    guest_data_plant_values("sqrt_table", roots);
    for (uint32_t s = 0; s < 73; s++) SW(ENGINE_TABLE + 4 * s, DEFAULT_SLOT);
    for (uint32_t s = 0; s < 44; s++) SW(AUDIO_TABLE + 4 * s, DEFAULT_SLOT);
    for (uint32_t s = 0; s < 21; s++) SW(INPUT_TABLE + 4 * s, DEFAULT_SLOT);
    sandbox_call(ENGINE_INSTALL);
    for (uint32_t addr : {0x8006C504u, 0x8007FEB0u, 0x80078ED8u, 0x8007937Cu, 0x8005C9B4u, 0x8002AFF4u, 0x8002AF60u,
                          0x80041384u, 0x80080148u, 0x80036484u, 0x80071BC0u})
        functable_override(addr, T_nothing);
    functable_override(0x80060138u, T_drivetrain);
    functable_override(0x8006122Cu, T_race_clock);
    for (uint32_t i = 0; i < CARS; i++) plant_car(i);
    SW(guest_data_addr("actor_count"), CARS);
    for (uint32_t i = 0; i < CARS; i++) SB(guest_data_addr("race_order_table") + i, i);
    for (uint32_t i = 0; i < 58; i++) SB(guest_data_addr("race_settings_block") + i, 100);
}

void BM_DriverTicksOfAnOnlineFrame(benchmark::State& state) {
    set_up();
    for (auto _ : state) {
        for (int t = 0; t < TICKS_PER_FRAME; t++) {
            R[4] = 25;
            sandbox_call(TICK);
        }
    }
    if (LBU(ACTORS + 1355) != 4) state.SkipWithError("the cars left the ground");
    state.counters["ticks/frame"] = TICKS_PER_FRAME;
}
BENCHMARK(BM_DriverTicksOfAnOnlineFrame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// The rigid-body step over a busy race's awake bodies: 6 cars, 8 loose bodies and 32 moving
// props (46 states), each set up by the game's set-up, pushed, spun and turned, then stepped
// for 18 ticks of 25 ms (time step 102). One iteration is those 18 ticks; the figure to keep
// is under 2 ms, an eighth of a 16.7 ms frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "runtime/guest/guest.h"
#include "tests/support/guest_data.h"
#include "tests/support/sandbox.h"

namespace {

constexpr uint32_t SETUP = 0x8006BDD8u, STEP = 0x8006C504u;
constexpr uint32_t ACTORS = 0x80128FCCu, ACTOR_SIZE = 2352;
constexpr uint32_t LOOSE_POOL = 0x801323F4u, LOOSE_SIZE = 680;
constexpr uint32_t PROPS = 0x80160000u;
constexpr uint32_t TICKS = 18, TIME_STEP = 102;

std::vector<uint32_t> states;

void put_long(uint32_t a, int64_t v) {
    SW(a, (uint32_t)v);
    SW(a + 4, (uint32_t)((uint64_t)v >> 32));
}

void set_up(void) {
    sandbox_reset();
    std::vector<uint32_t> roots;
    for (uint32_t m = 0; m < 4096; m++) roots.push_back((uint32_t)std::lround(std::sqrt((double)m) * 1024.0));
    guest_data_plant_values("sqrt_table", roots);
    states.clear();
    for (uint32_t i = 0; i < 6; i++) states.push_back(ACTORS + ACTOR_SIZE * i + 48);
    for (uint32_t i = 0; i < 8; i++) states.push_back(LOOSE_POOL + LOOSE_SIZE * i + 152);
    for (uint32_t i = 0; i < 32; i++) states.push_back(PROPS + 488 * i);
    for (uint32_t n = 0; n < states.size(); n++) {
        uint32_t s = states[n];
        int32_t mass = n < 6 ? 0x4A000 : n < 14 ? 2122 : (int32_t)((200 + 37 * n) * 4096 / 386);
        SW(SANDBOX_SP + 16, 4096 * (3 + n % 4));
        for (uint32_t w = 0; w < 4; w++) SW(SANDBOX_SP + 20 + 4 * w, 0);
        R[4] = s;
        R[5] = (uint32_t)mass;
        R[6] = 4096 * (2 + n % 3);
        R[7] = 4096 * (4 + n % 5);
        sandbox_call(SETUP);
        double yaw = 0.3 * n;
        const double r[9] = {std::cos(yaw), -std::sin(yaw), 0, std::sin(yaw), std::cos(yaw), 0, 0, 0, 1};
        for (uint32_t e = 0; e < 9; e++) SH(s + 272 + 2 * e, (uint16_t)(int16_t)std::lround(r[e] * 4096));
        for (uint32_t i = 0; i < 3; i++) {
            SW(s + 236 + 4 * i, (uint32_t)(int32_t)(mass / 4096 * 4096 * (int32_t)(i + 1) * 30));
            put_long(s + 304 + 8 * i, (int64_t)(n + 1) << (28 + i));
        }
    }
}

void BM_RigidBodyStepOf46BodiesFor18Ticks(benchmark::State& state) {
    set_up();
    for (auto _ : state) {
        for (uint32_t t = 0; t < TICKS; t++)
            for (uint32_t s : states) {
                // The accumulators of a tick: engine and contact forces, a contact's torque.
                SW(s + 436, 4096 * 50);
                put_long(s + 464, 1ll << 30);
                R[4] = s;
                R[5] = TIME_STEP;
                sandbox_call(STEP);
            }
    }
    for (uint32_t s : states)
        if (LBU(s + 480) != 0) state.SkipWithError("a body fell asleep");
    state.counters["steps"] = (double)(TICKS * states.size()); // one iteration's
}
BENCHMARK(BM_RigidBodyStepOf46BodiesFor18Ticks)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

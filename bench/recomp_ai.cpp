// The computer drivers at an online frame's worst case: 16 ticks of 25 ms (a rollback's
// longest re-simulation) of the AI driving pass and the per-tick bookkeeping for five
// computer cars and a human car on a looping route of 32 points with a fork, so every tick
// runs all twenty passes for five cars, forks and the rubber band included. The route file
// is read by the real loader from a host copy; the AI init, the per-race set-ups, the maths,
// the random numbers and the service tables are real.
// The figure to watch: the CPU time of one iteration (16 ticks) against 1.5 ms, 9 % of the
// 16.7 ms frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "runtime/guest/guest.h"
#include "tests/support/functable_edit.h"
#include "tests/support/guest_data.h"
#include "tests/support/sandbox.h"

namespace {

constexpr uint32_t LOAD = 0x8007B19Cu, AI_INIT = 0x800797F0u, CAR_SETUP = 0x80079E58u, SECOND_INIT = 0x80079CC4u;
constexpr uint32_t DRIVE = 0x80078ED8u, BOOKKEEPING = 0x8007937Cu, ENGINE_INSTALL = 0x8001E3B4u;
constexpr uint32_t ACTORS = 0x80128FCCu, ACTOR_SIZE = 2352, CARS = 6, COMPUTER_CARS = 5;
constexpr uint32_t ENGINE_TABLE = 0x8012FD30u, AUDIO_TABLE = 0x8012FE54u, INPUT_TABLE = 0x8012FCDCu;
constexpr uint32_t DEFAULT_SLOT = 0x8005FB6Cu, SETUP = 0x80138C94u, BLOCK = 0x80100000u;
constexpr int32_t U = 4096;
constexpr int TICKS_PER_FRAME = 16;

std::vector<uint8_t> route;

void put16(uint32_t v) {
    route.push_back((uint8_t)v);
    route.push_back((uint8_t)(v >> 8));
}
void put32(uint32_t v) {
    put16(v);
    put16(v >> 16);
}
void point(int x, int y, uint16_t span) {
    route.push_back(0);
    put32((uint32_t)(x * U));
    put32((uint32_t)(y * U));
    put32(0);
    route.push_back(10);
    route.push_back(8);
    put16(0);
    put16(span);
}

// A square of 3200 units, points every 100, a fork of a free way and a conditional one at
// the second corner (both straight on to the next point).
void build_route(void) {
    route.clear();
    for (int i = 0; i < 22; i++) route.push_back(0);
    std::vector<std::pair<int, int>> pts;
    for (int x = 0; x < 400; x += 100) pts.push_back({x, -400});
    for (int y = -400; y < 400; y += 100) pts.push_back({400, y});
    for (int x = 400; x > -400; x -= 100) pts.push_back({x, 400});
    for (int y = 400; y > -400; y -= 100) pts.push_back({-400, y});
    for (int x = -400; x < 0; x += 100) pts.push_back({x, -400});
    uint32_t nodes = 22;
    for (size_t k = 0; k < pts.size(); k++) {
        point(pts[k].first, pts[k].second, (uint16_t)(32 - k));
        if (k == 12) {
            uint16_t next = (uint16_t)(route.size() - nodes + 2 + 2 * 22);
            route.push_back(3);
            route.push_back(2);
            put32(0);
            put32(0x0001);
            put16(next);
            put16(next);
            for (int b = 0; b < 32; b++) route.push_back(b == 16 ? 80 : 0);
        }
    }
    route.push_back(2);
    put16(0);
    uint32_t node_bytes = (uint32_t)route.size() - nodes;
    uint8_t* h = route.data();
    h[0] = 0x00;
    h[1] = 0xDF;
    h[2] = 3200 & 0xFF;
    h[3] = 3200 >> 8;
    h[6] = (uint8_t)node_bytes;
    h[7] = (uint8_t)(node_bytes >> 8);
    for (int s = 0; s < 6; s++) {
        uint16_t at = (uint16_t)(19 * s); // the first six points
        h[10 + 2 * s] = (uint8_t)at;
        h[11 + 2 * s] = (uint8_t)(at >> 8);
    }
}

void T_name(void) { R[2] = 0; }
void T_size(void) { R[2] = (uint32_t)route.size(); }
void T_alloc(void) { R[2] = BLOCK; }
void T_load(void) {
    for (uint32_t i = 0; i < route.size(); i++) SB(R[5] + i, route[i]);
    R[2] = (uint32_t)route.size();
}
void T_nothing(void) { R[2] = 0; }

void set_up(void) {
    sandbox_reset();
    std::vector<uint32_t> cosine, roots, arcs, sines;
    for (int i = 0; i <= 6434; i++) cosine.push_back((uint32_t)std::lround(4096.0 * std::cos(i / 4096.0)));
    for (int i = 0; i < 4096; i++) roots.push_back((uint32_t)std::lround(1024.0 * std::sqrt((double)i)));
    for (int i = 0; i <= 4096; i++) arcs.push_back((uint32_t)std::lround(4096.0 * std::acos(i / 4096.0)));
    for (int k = 0; k < 4096; k++) {
        double a = 2.0 * M_PI * k / 4096.0;
        sines.push_back((uint16_t)(int16_t)std::lround(4096.0 * std::sin(a)) |
                        (uint32_t)(uint16_t)(int16_t)std::lround(4096.0 * std::cos(a)) << 16);
    }
    guest_data_plant_values("cosine_table", cosine);
    guest_data_plant_values("sqrt_table", roots);
    guest_data_plant_values("acos_table", arcs);
    guest_data_plant_values("sine_cosine_table", sines);
    guest_data_plant("route_decode_table");
    guest_data_plant("route_query_table");
    for (uint32_t s = 0; s < 73; s++) SW(ENGINE_TABLE + 4 * s, DEFAULT_SLOT);
    for (uint32_t s = 0; s < 44; s++) SW(AUDIO_TABLE + 4 * s, DEFAULT_SLOT);
    for (uint32_t s = 0; s < 21; s++) SW(INPUT_TABLE + 4 * s, DEFAULT_SLOT);
    sandbox_call(ENGINE_INSTALL);
    functable_override(0x800A3ADCu, T_name);
    functable_override(0x800131E4u, T_size);
    functable_override(0x80013238u, T_load);
    functable_override(0x80012D50u, T_alloc);
    functable_override(0x8004619Cu, T_nothing); // no crashes in this run
    SW(ENGINE_TABLE + 260, 0x800131E4u);
    SW(ENGINE_TABLE + 264, 0x80013238u);
    // The tuning: pace 1.0 within 0.9 and 1.1, the lead band, the pace interval of 100 ms.
    uint32_t tuning = guest_data_addr("race_settings_block");
    for (uint32_t i = 0; i < 58; i++) SB(tuning + i, 100);
    const uint8_t t[][2] = {{2, 90}, {3, 90}, {4, 4}, {5, 4}, {6, 0}, {7, 0}, {12, 110}, {13, 110}, {25, 2}, {26, 3},
                            {27, 10}, {28, 2}, {29, 1}, {30, 1}, {31, 3}, {46, 10}, {47, 10}, {52, 0}};
    for (auto& b : t) SB(tuning + b[0], b[1]);
    build_route();
    for (uint32_t i = 0; i < 128; i++) SB(SETUP + i, 0);
    SB(SETUP + 25, 3);
    SB(SETUP + 114, 128);
    R[4] = SETUP;
    sandbox_call(LOAD);
    SW(guest_data_addr("actor_count"), CARS);
    for (uint32_t i = 0; i < CARS; i++) {
        uint32_t a = ACTORS + ACTOR_SIZE * i;
        for (uint32_t b = 0; b < ACTOR_SIZE; b += 4) SW(a + b, 0);
        SB(a + 0, i);
        SB(a + 2193, i < COMPUTER_CARS ? 1 : 2);
        for (uint32_t k = 0; k < 9; k++) SH(a + 320 + 2 * k, k % 4 == 0 ? U : 0);
        SW(a + 224, 2 * U);
        SW(a + 1604, 2 * U);
        SW(a + 1384, 8 * U);
        SW(a + 1388, U);
        SW(a + 1704, U + 100 * (int32_t)i);
        SW(a + 1716, i % 2);
        SW(a + 1664, 36 * U);
        for (uint32_t e = 0; e < 9; e++) SW(a + 136 + 8 * e, e % 4 == 0 ? 3u << 20 : 0);
        SB(a + 1352, 4);
        for (uint32_t k = 0; k < 4; k++) SW(a + 536 + 136 * k + 20, 12 * U);
        SB(a + 2288, 1);
        SW(a + 2300, U);
    }
    R[4] = SETUP;
    sandbox_call(AI_INIT);
    for (uint32_t i = 0; i < COMPUTER_CARS; i++) {
        R[4] = ACTORS + ACTOR_SIZE * i;
        R[5] = i;
        R[6] = SETUP;
        sandbox_call(CAR_SETUP);
        SW(0x801315F4u + 592 * i + 420, U); // under way
    }
    sandbox_call(SECOND_INIT);
}

void BM_ComputerDriversOfAnOnlineFrame(benchmark::State& state) {
    set_up();
    uint32_t clock = guest_data_addr("race_clock");
    uint32_t before = LW(ACTORS + 268);
    for (auto _ : state) {
        for (int t = 0; t < TICKS_PER_FRAME; t++) {
            SW(clock, LW(clock) + 25);
            R[4] = 25;
            sandbox_call(DRIVE);
            sandbox_call(BOOKKEEPING);
        }
    }
    if (LW(ACTORS + 268) == before) state.SkipWithError("the cars did not move");
    for (uint32_t i = 0; i < COMPUTER_CARS; i++)
        if (LBU(0x801315F4u + 592 * i + 156) != 1 || (int32_t)LW(ACTORS + ACTOR_SIZE * i + 316) < 100 * U)
            state.SkipWithError("a computer car is not driven at speed");
    state.counters["ticks/frame"] = TICKS_PER_FRAME;
    state.counters["cars"] = COMPUTER_CARS;
}
BENCHMARK(BM_ComputerDriversOfAnOnlineFrame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

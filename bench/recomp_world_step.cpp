// The world step of a busy race on a synthetic track of four box cells in a row: 2 full-physics
// cars (four wheels each, on the floor), 4 point cars (finished, so stage 5 keeps them in),
// 8 loose bodies and 16 props (8 static, 8 moving), every body sinking a little into the floor
// so that each tick finds track contacts, the cars in pairs close enough to collide. The
// neighbours of other subsystems (sounds, vibration, breakables, the pick-up touch, the crash
// handler ...) are doubles that return at once. One iteration is 18 world steps, an online
// frame's worst case; the figure to keep is under 4 ms, a quarter of a 16.7 ms frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "runtime/guest/guest.h"
#include "tests/support/guest_data.h"
#include "tests/support/guest_library.h"
#include "tests/support/sandbox.h"

namespace {

constexpr uint32_t WORLD_STEP = 0x8004DE6Cu, CAR_BODY = 0x8004C478u, OBJECT_BODY = 0x8004CEDCu;
constexpr uint32_t BODY_ADD = 0x8004D798u, LIST_SETUP = 0x8005C7A8u, HEAP_INIT = 0x800A447Cu;
constexpr uint32_t ACTORS = 0x80128FCCu, ACTOR_SIZE = 2352;
constexpr uint32_t TRACK_DATA = 0x800D2658u, WORLD_TICK = 0x800D2654u, ENGINE_TABLE = 0x8012FD30u;
constexpr uint32_t TRACK = 0x80150000u, BODIES = 0x80158000u, STATES = 0x8015C000u, TABLES = 0x80162000u;
constexpr uint32_t ORIENTATION = 0x80166000u;
constexpr uint32_t HEAP_START = 0x80180000u, HEAP_SIZE = 0x40000u;
constexpr uint32_t STEPS = 18;
constexpr int32_t UNIT = 4096;

void returns_at_once(void) {}

// Four cells of 256 x 256 x 256 along x: walls, a floor of ground kind 2, open planes between.
void plant_track(void) {
    const uint32_t cells = 4, planes = 6 * cells;
    for (uint32_t i = 0; i < 240 + 20 * cells + 12 * planes; i += 4) SW(TRACK + i, 0);
    SW(TRACK + 0, cells);
    SW(TRACK + 8, planes);
    uint32_t cell_table = TRACK + 240, plane_table = cell_table + 20 * cells;
    for (uint32_t w = 0; w < 6; w++) SW(TRACK + 216 + 4 * w, w == 0 ? cell_table : w == 2 ? plane_table : plane_table + 12 * planes);
    for (uint32_t c = 0; c < cells; c++) {
        uint32_t cell = cell_table + 20 * c;
        SB(cell + 5, c);
        SB(cell + 10, 6);
        SH(cell + 12, 6 * c);
        for (uint32_t axis = 0; axis < 3; axis++)
            for (uint32_t side = 0; side < 2; side++) {
                uint32_t plane = plane_table + 12 * (6 * c + 2 * axis + side);
                SH(plane + 2 * axis, side == 0 ? 4096 : (uint32_t)-4096);
                SH(plane + 6, side == 0 ? 0 : 256);
                uint8_t kind = axis == 2 && side == 0 ? 2 : 1;
                if (axis == 0 && side == 0 && c > 0) kind = 0, SH(plane + 8, c - 1);
                if (axis == 0 && side == 1 && c + 1 < cells) kind = 0, SH(plane + 8, c + 1);
                SB(plane + 10, kind);
            }
    }
    SW(TRACK_DATA, TRACK);
}

void put_long(uint32_t a, int64_t v) {
    SW(a, (uint32_t)v);
    SW(a + 4, (uint32_t)((uint64_t)v >> 32));
}

// A rigid body at p: mass 1.0, a small diagonal inverse inertia, never quiet enough to rest.
void rigid_body(uint32_t state, int32_t x, int32_t y, int32_t z) {
    for (uint32_t i = 0; i < 488; i += 4) SW(state + i, 0);
    SW(state + 180, 4096);
    SW(state + 220, (uint32_t)x);
    SW(state + 224, (uint32_t)y);
    SW(state + 228, (uint32_t)z);
    SW(state + 260, (uint32_t)-UNIT);
    SW(state + 244, (uint32_t)-UNIT);
    SW(state + 268, 0x100000);
    SW(state + 432, 0x10000);
    for (uint32_t d = 0; d < 3; d++) {
        SH(state + 272 + 8 * d, 4096);
        put_long(state + 328 + 32 * d, 1 << 16);
    }
}

void set_up(void) {
    sandbox_reset();
    guest_runtime_reset();
    std::vector<uint32_t> roots;
    for (uint32_t m = 0; m < 4096; m++) roots.push_back((uint32_t)std::lround(std::sqrt((double)m) * 1024.0));
    guest_data_plant_values("sqrt_table", roots);
    guest_data_plant_values("surface_grip_table", std::vector<uint32_t>(16, 80));
    std::vector<uint32_t> kinds(49, 1);
    for (uint32_t k = 0; k < 7; k++) kinds[7 * k + 5] = 0;
    guest_data_plant_values("kind_pair_table", kinds);
    for (uint32_t i = 0; i < 4; i++) SB(0x80136A42u + i, 10);
    R[4] = HEAP_START;
    R[5] = HEAP_SIZE;
    sandbox_call(HEAP_INIT);
    for (uint32_t a : {0x80035A88u, 0x80035C7Cu, 0x8003CAECu, 0x8005FD4Cu, 0x8005FED0u, 0x8007DB14u, 0x80046AC0u,
                       0x8007E000u, 0x8007FEB0u, 0x80067F98u, 0x8004619Cu, 0x8006137Cu, 0x80048FA4u, 0x80049A8Cu,
                       0x8006A200u, 0x8002E9F8u})
        functable_override(a, returns_at_once);
    SW(ENGINE_TABLE + 228, 0x8002E9F8u);
    plant_track();
    for (uint32_t head = 0x800D265Cu; head <= 0x800D2670u; head += 4) SW(head, 0);
    sandbox_call(LIST_SETUP);
    SW(WORLD_TICK, 100);

    // Six cars in pairs 3.0 apart: cars 0 and 1 with full physics and four wheels.
    for (uint32_t i = 0; i < 6; i++) {
        uint32_t a = ACTORS + ACTOR_SIZE * i;
        for (uint32_t o = 0; o < ACTOR_SIZE; o += 4) SW(a + o, 0);
        SB(a + 0, i);
        SB(a + 2193, i < 2 ? 2 : 1);
        SB(a + 1507, 1);
        rigid_body(a + 48, UNIT * (60 + 80 * (int32_t)(i / 2) + 3 * (int32_t)(i % 2)), UNIT * 128, UNIT / 2);
        SW(a + 1920, 4 * UNIT);
        SW(a + 1924, 2 * UNIT);
        SW(a + 1928, 2 * UNIT);
        SW(a + 1912, UNIT);
        if (i < 2) {
            SB(a + 1352, 4);
            for (uint32_t w = 0; w < 4; w++) {
                uint32_t r = a + 536 + 136 * w;
                SW(r + 0, (uint32_t)((w & 1) ? UNIT : -UNIT));
                SW(r + 4, (uint32_t)((w & 2) ? UNIT : -UNIT));
                SW(r + 8, 0);
                SW(r + 20, UNIT);
                SB(r + 24, 4);
            }
            SW(a + 1940, UNIT);
            SW(a + 1652, UNIT);
            SW(a + 1644, 8192);
            SW(a + 1936, UNIT);
        }
        R[4] = a;
        sandbox_call(CAR_BODY);
    }
    // Eight loose bodies: one point each, radius 2.0.
    for (uint32_t i = 0; i < 8; i++) {
        uint32_t b = BODIES + 144 * i, t = TABLES + 64 * i, s = STATES + 488 * i;
        for (uint32_t o = 0; o < 144; o += 4) SW(b + o, 0);
        for (uint32_t o = 0; o < 64; o += 4) SW(t + o, 0);
        SB(b + 96, 6);
        SB(b + 76, 1);
        SW(b + 80, t);
        SW(b + 84, t + 16);
        SW(b + 88, t + 32);
        SH(t + 32, i / 2);
        SW(b + 92, 2 * UNIT);
        for (uint32_t k = 0; k < 3; k++) SW(b + 28 + 4 * k, UNIT);
        rigid_body(s, UNIT * (40 + 120 * (int32_t)(i / 2) + 5 * (int32_t)(i % 2)), UNIT * 60, UNIT);
        SW(b + 100, s);
        R[4] = b;
        sandbox_call(BODY_ADD);
    }
    // Sixteen props of 4.0 on a side: even ones static, odd ones moving.
    for (uint32_t e = 0; e < 9; e++) SH(ORIENTATION + 2 * e, e % 4 == 0 ? 4096 : 0);
    for (uint32_t i = 0; i < 16; i++) {
        uint32_t b = BODIES + 144 * (8 + i), s = STATES + 488 * (8 + i);
        for (uint32_t o = 0; o < 144; o += 4) SW(b + o, 0);
        int32_t x = UNIT * (20 + 60 * (int32_t)i), y = UNIT * 200, z = UNIT;
        SB(b + 96, i & 1);
        SW(b + 140, 100);
        SW(R[29] + 16, 0);
        SW(R[29] + 20, (uint32_t)x);
        SW(R[29] + 24, (uint32_t)y);
        SW(R[29] + 28, (uint32_t)z);
        SW(R[29] + 32, 0);
        SW(R[29] + 36, ORIENTATION);
        SW(R[29] + 40, 1);
        R[4] = b + 12;
        R[5] = R[6] = R[7] = 4 * UNIT;
        sandbox_call(OBJECT_BODY);
        if (i & 1) {
            rigid_body(s, x, y, z);
            SW(b + 100, s);
        }
        R[4] = b;
        sandbox_call(BODY_ADD);
    }
}

// The states the world step moves: each tick starts from its height, sinking again, as the
// rigid-body step under gravity would leave it between two world steps.
std::vector<uint32_t> moving_states(void) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < 6; i++) out.push_back(ACTORS + ACTOR_SIZE * i + 48);
    for (uint32_t i = 0; i < 8; i++) out.push_back(STATES + 488 * i);
    for (uint32_t i = 1; i < 16; i += 2) out.push_back(STATES + 488 * (8 + i));
    return out;
}

void BM_WorldStepOfABusyRaceFor18Ticks(benchmark::State& state) {
    set_up();
    const std::vector<uint32_t> states = moving_states();
    std::vector<uint32_t> heights;
    for (uint32_t s : states) heights.push_back(LW(s + 228));
    uint32_t contacts = 0, pairs = 0;
    for (auto _ : state) {
        for (uint32_t t = 0; t < STEPS; t++) {
            for (size_t i = 0; i < states.size(); i++) {
                SW(states[i] + 228, heights[i]);
                SW(states[i] + 260, (uint32_t)-UNIT);
                SW(states[i] + 244, (uint32_t)-UNIT);
            }
            sandbox_call(WORLD_STEP);
            contacts += LHU(0x800D2674u);
            pairs += LHU(0x800D2676u);
        }
    }
    if (contacts == 0 || pairs == 0) state.SkipWithError("the scene made no contacts");
    for (uint32_t s : states)
        if (LBU(s + 480) != 0) state.SkipWithError("a body fell asleep");
    state.counters["track contacts a step"] = benchmark::Counter((double)contacts / STEPS, benchmark::Counter::kAvgIterations);
    state.counters["pair contacts a step"] = benchmark::Counter((double)pairs / STEPS, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WorldStepOfABusyRaceFor18Ticks)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

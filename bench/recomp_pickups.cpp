// The pick-ups and trackside objects over 16 race ticks: each tick the impact passes over the
// tick's contacts and pairs, the props' update (64 props, four of them free bodies awake,
// eight carried), the loose-body tick (eight bodies) and the pick-up tick (six players with
// running effects, three placed pick-ups). The collision world's routines are doubled (box
// constructor, link and unlink do the least), the heap is a bump allocator; the body
// dynamics, the matrix routines, the level accessors and the lists are the real ones. The
// target is under 0.8 ms of CPU, 5 per cent of the 16.7 ms frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "runtime/guest/guest.h"
#include "tests/support/functable_edit.h"
#include "tests/support/guest_data.h"
#include "tests/support/sandbox.h"

namespace {

constexpr uint32_t PICKUP_TICK = 0x80068130u, PROPS_START = 0x8006B2A8u, PROPS_UPDATE = 0x8006B754u;
constexpr uint32_t LOOSE_CLEAR = 0x8007C7A0u, LOOSE_SPAWN = 0x8007C9B0u, LOOSE_TICK = 0x8007C894u;
constexpr uint32_t CONTACT_PASS = 0x8007DB14u, PAIR_PASS = 0x8007E000u;
constexpr uint32_t LIST_CREATE = 0x80061B68u, LIST_ADD = 0x80061C00u;
constexpr uint32_t HEAP_ALLOC = 0x80012D50u, HEAP_FREE = 0x80012D70u, BOX_BUILD = 0x8004CEDCu;
constexpr uint32_t BODY_ADD = 0x8004D798u, BODY_REMOVE = 0x8004DA1Cu, BOX_FREE = 0x8004D72Cu;
constexpr uint32_t CRASH = 0x8004619Cu;
constexpr uint32_t ENGINE_TABLE = 0x8012FD30u, LEVEL_HEADER_WORD = 0x800D2540u, LEVEL_AT = 0x80170000u;
constexpr uint32_t EFFECT_LISTS = 0x8012FF04u, INSTANCES = 0x800D0E9Cu, INSTANCE_COUNT = 0x800D0EA0u;
constexpr uint32_t PROP_RECORDS = 0x800D0FDCu, RACE_CLOCK = 0x800D0E34u, SEED = 0x80142388u;
constexpr uint32_t ACTORS = 0x80128FCCu, ACTOR_SIZE = 2352;
constexpr uint32_t CONTACTS = 0x80108000u, PAIRS = 0x80108400u, TYPE_AT = 0x80109000u;
constexpr int TICKS = 16, PROPS = 64;
constexpr int32_t ONE = 4096;

uint32_t heap_next = 0x80110000u;
void bump_alloc(void) {
    R[2] = heap_next;
    heap_next += (R[4] + 15u) & ~15u;
}
void no_free(void) {}
void no_link(void) {}
// The box constructor's least: the position, the half extents, the axes and one corner.
void box_build(void) {
    uint32_t shape = R[4], sp = R[29];
    SW(shape, LW(sp + 20));
    SW(shape + 4, LW(sp + 24));
    SW(shape + 8, LW(sp + 28));
    SW(shape + 16, R[5] / 2);
    SW(shape + 20, R[6] / 2);
    SW(shape + 24, R[7] / 2);
    for (uint32_t k = 0; k < 9; k++) SH(shape + 32 + 2 * k, LHU(LW(sp + 36) + 2 * k));
    SB(shape + 64, 1);
}
void no_crash(void) {}

uint32_t actor(uint32_t i) { return ACTORS + ACTOR_SIZE * i; }

void set_up(void) {
    sandbox_reset();
    heap_next = 0x80110000u;
    std::vector<uint32_t> root;
    for (int i = 0; i < 4096; i++) root.push_back((uint32_t)std::lround(1024.0 * std::sqrt((double)i)));
    guest_data_plant_values("sqrt_table", root);
    guest_data_plant_values("axis_successor_table", {1, 2, 0});
    functable_override(HEAP_ALLOC, bump_alloc);
    functable_override(HEAP_FREE, no_free);
    functable_override(BOX_BUILD, box_build);
    functable_override(BODY_ADD, no_link);
    functable_override(BODY_REMOVE, no_link);
    functable_override(BOX_FREE, no_free);
    functable_override(CRASH, no_crash);
    const uint32_t slots[][2] = {{4, 0x800145F0u},   {100, 0x80020618u}, {104, 0x8002062Cu}, {108, 0x800207ECu},
                                 {112, 0x80020824u}, {116, 0x80021654u}, {124, 0x800216C4u}, {208, 0x8005FB6Cu}};
    for (auto& s : slots) SW(ENGINE_TABLE + s[0], s[1]);
    SW(SEED, 0x2468ACE1u);

    // The level: 64 objects, every eighth a free body (four of them woken below), every eighth
    // from the fourth carried by a live transform, object 9 a prop that crashes the car.
    uint32_t objects = LEVEL_AT + 0x100, transforms = LEVEL_AT + 0x2000;
    SW(LEVEL_AT + 48, PROPS);
    SW(LEVEL_AT + 52, objects);
    SW(LEVEL_HEADER_WORD, LEVEL_AT);
    for (uint32_t i = 0; i < PROPS; i++) {
        uint32_t o = objects + 84 * i, t = transforms + 64 * i;
        uint32_t flags = i % 8 == 0 ? 0x10 : i % 8 == 4 ? 0x8 : i == 9 ? 0x40 : 0;
        SW(o, flags);
        SW(o + 4, t);
        SW(o + 8, (uint32_t)(ONE * 10 * (int32_t)i));
        for (uint32_t k = 0; k < 3; k++) SW(o + 24 + 4 * k, (uint32_t)(ONE * 2));
        for (uint32_t k = 0; k < 9; k++) {
            SH(o + 40 + 2 * k, k % 4 == 0 ? ONE : 0);
            SH(t + 2 * k, k % 4 == 0 ? ONE : 0);
        }
        SW(t + 20, (uint32_t)(ONE * 10 * (int32_t)i));
        SW(o + 72, 386);
    }
    sandbox_call(PROPS_START);
    for (uint32_t i = 0; i < 4; i++) SB(LW(LW(PROP_RECORDS) + 144 * 8 * i + 100) + 480, 0);

    // Two human cars of four parts each, crashed: eight loose bodies.
    for (uint32_t c = 0; c < 6; c++) {
        uint32_t a = actor(c);
        for (uint32_t b = 0; b < ACTOR_SIZE; b++) SB(a + b, 0);
        SB(a, c);
        SW(a + 4, c < 2 ? 1 : 0);
        SB(a + 2193, 2);
        SW(a + 224, ONE);
        SW(a + 1712, ONE);
        SW(a + 268, (uint32_t)(ONE * 100 * (int32_t)c));
        SW(a + 300, (uint32_t)(ONE * 30));
        for (uint32_t k = 0; k < 9; k++) SH(a + 320 + 2 * k, k % 4 == 0 ? ONE : 0);
        uint32_t body = 0x8010C000u + 0x200 * c, cells = body + 0x100;
        SB(body + 96, 3);
        SW(body + 100, a + 48);
        SW(body + 104, a);
        SW(body + 88, cells);
        SW(a + 2312, body);
        SB(a + 1352, 4);
        for (uint32_t k = 0; k < 4; k++) {
            uint32_t p = a + 536 + 136 * k;
            SW(p, (uint32_t)(ONE * ((int32_t)k - 2)));
            SW(p + 16, (uint32_t)(ONE * 3));
            SW(p + 20, (uint32_t)ONE);
            SW(p + 44, LW(a + 268) + (uint32_t)(ONE * ((int32_t)k + 1)));
            SW(p + 132, 2048);
        }
    }
    sandbox_call(LOOSE_CLEAR);
    R[4] = actor(0);
    sandbox_call(LOOSE_SPAWN);
    R[4] = actor(1);
    sandbox_call(LOOSE_SPAWN);

    // Running effects for every player (two each, of a type that lasts the race) and three
    // placed pick-ups, one of them taken.
    for (uint32_t b = 0; b < 180; b++) SB(TYPE_AT + b, 0);
    SW(TYPE_AT + 44, 1000000);
    for (uint32_t p = 0; p < 6; p++) {
        uint32_t list = sandbox_call(LIST_CREATE);
        SW(EFFECT_LISTS + 4 * p, list);
        for (uint32_t k = 0; k < 2; k++) {
            R[4] = 12;
            uint32_t e = sandbox_call(HEAP_ALLOC);
            SW(e, TYPE_AT);
            SW(e + 4, 0);
            SB(e + 9, (uint8_t)k);
            R[4] = list;
            R[5] = e;
            sandbox_call(LIST_ADD);
        }
    }
    R[4] = 72;
    uint32_t instances = sandbox_call(HEAP_ALLOC);
    for (uint32_t b = 0; b < 72; b++) SB(instances + b, 0);
    for (uint32_t i = 0; i < 3; i++) {
        SB(instances + 24 * i + 16, i == 1 ? 0 : 1);
        SW(instances + 24 * i + 8, i == 1 ? 0 : 4); // the taken one never comes back
    }
    SW(INSTANCES, instances);
    SW(INSTANCE_COUNT, 3);

    // A tick's contacts: each car against the ground; its pairs: car against car, a car against
    // fixed props and one that crashes it, a car against a loose body.
    for (uint32_t i = 0; i < 6; i++) {
        uint32_t c = CONTACTS + 40 * i;
        SW(c, LW(actor(i) + 2312));
        SW(c + 20, 0);
        SW(c + 24, 0);
        SW(c + 28, (uint32_t)ONE);
    }
    uint32_t props = LW(PROP_RECORDS);
    const uint32_t others[6] = {LW(actor(3) + 2312), props + 144 * 1, props + 144 * 9, props + 144 * 17,
                                0x801323F4u + 4, LW(actor(5) + 2312)};
    for (uint32_t i = 0; i < 6; i++) {
        SW(PAIRS + 40 * i, LW(actor(i) + 2312));
        SW(PAIRS + 40 * i + 4, others[i]);
    }
}

void BM_SixteenTicksOfPickupsPropsLooseBodiesAndImpacts(benchmark::State& state) {
    set_up();
    uint32_t clock = 1000;
    for (auto _ : state) {
        for (int t = 0; t < TICKS; t++) {
            for (uint32_t i = 0; i < 6; i++) {
                R[4] = CONTACTS + 40 * i;
                sandbox_call(CONTACT_PASS);
                R[4] = PAIRS + 40 * i;
                R[5] = 0;
                sandbox_call(PAIR_PASS);
            }
            sandbox_call(PROPS_UPDATE);
            sandbox_call(LOOSE_TICK);
            clock += 25;
            SW(RACE_CLOCK, clock);
            sandbox_call(PICKUP_TICK);
        }
    }
    if (LBU(0x801323F4u + 680 * 7) != 1) state.SkipWithError("the pool did not hold eight loose bodies");
    if (LW(LW(EFFECT_LISTS)) == 0) state.SkipWithError("the effects ended");
}
BENCHMARK(BM_SixteenTicksOfPickupsPropsLooseBodiesAndImpacts)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

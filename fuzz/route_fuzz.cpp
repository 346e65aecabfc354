// libFuzzer target of the racing-line file and everything that walks it: the input, laid over
// a small sound route (points, a delta, a jump, a fork, a marked stretch, six start nodes and
// a respawn table) by exclusive or, is a route file of the input's length (the route's when
// the input is shorter), read by the translated loader into a guarded heap block (an exhausted
// heap now and then), mirrored when the input's length is odd. A refused file leaves no route;
// an accepted one has its stream, its start nodes and its respawn table inside the block, and
// the file is only read. On an accepted route: the decoder at every offset of the stream, the
// placement and a run of route queries (with choices at forks, bad ones among them) from every
// start slot, the respawn search and the start places, all into guarded records; then the AI
// init, the per-race set-up of two computer cars and eight ticks of the driving routine and
// the bookkeeping. Every walk ends (a hang is a time-out), nothing is written outside its
// record, and the route's block and header stay as loaded.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_options.h"
#include "generated/recomp/game/ai/game_ai.h"
#include "generated/recomp/game/system/game_system.h"
#include "generated/recomp/lib/gte/lib_gte.h"
#include "runtime/core/cpu.h"
#include "runtime/guest/guest.h"
#include "tests/support/functable_edit.h"

namespace {

constexpr uint32_t LOAD = 0x8007B19Cu, DECODE = 0x8007B388u, PLACE = 0x8007B6B0u, QUERY = 0x8007B830u;
constexpr uint32_t RESPAWN = 0x8007C418u, START_PLACE = 0x8007C6FCu, AI_INIT = 0x800797F0u, CAR_SETUP = 0x80079E58u;
constexpr uint32_t DRIVE = 0x8007265Cu, BOOKKEEPING = 0x8007937Cu;
constexpr uint32_t STACK = 0x801FFF00u, GP = 0x800D0B48u, ENGINE_INSTALL = 0x8001E3B4u, DEFAULT_SLOT = 0x8005FB6Cu;
constexpr uint32_t BLOCK = 0x80100000u, ROOM = 0x10000u, GUARD = 0x400u;
constexpr uint32_t SCRATCH = 0x80120000u; // records the test hands out, each with a guard after it
constexpr uint32_t NODE = SCRATCH, CURSOR = SCRATCH + 0x100, RECORD = SCRATCH + 0x300, WORDS = SCRATCH + 0x400;
constexpr uint32_t CARS = SCRATCH + 0x500, SETUP = SCRATCH + 0x600, SCRATCH_END = SCRATCH + 0x700;
constexpr uint32_t ACTORS = 0x80128FCCu, ACTOR_SIZE = 2352, RACE_CLOCK = 0x800D0E34u;
constexpr uint8_t GUARD_BYTE = 0xA5;
constexpr int32_t U = 4096;

std::vector<uint8_t> file;
bool heap_full;

void put(std::vector<uint8_t>& b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) b.push_back((uint8_t)(v >> (8 * i)));
}

// The sound route the inputs are laid over.
std::vector<uint8_t> base_route(void) {
    std::vector<uint8_t> n;
    auto point = [&n](int x, int y, uint16_t flags) {
        n.push_back(0);
        put(n, (uint32_t)(x * U), 4);
        put(n, (uint32_t)(y * U), 4);
        put(n, 0, 4);
        n.push_back(10);
        n.push_back(8);
        put(n, flags, 2);
        put(n, 20, 2);
    };
    point(0, 0, 0);                    // 0
    point(100, 0, 0);                  // 19
    n.push_back(1);                    // 38: a delta
    put(n, 3200, 2);
    put(n, 0, 2);
    put(n, 0, 2);
    n.push_back(9);
    n.push_back(9);
    n.push_back(4);                    // 47: a marker
    n.push_back(6);
    point(300, 0, 2);                  // 49
    point(400, 0, 2);                  // 68
    n.push_back(3);                    // 87: a fork to 133 and 152
    n.push_back(2);
    put(n, 0, 4);
    put(n, 0x20000001u, 4);
    put(n, 133, 2);
    put(n, 152, 2);
    for (int b = 0; b < 32; b++) n.push_back((uint8_t)(b * 9));
    point(400, 100, 0);                // 133
    point(500, 100, 0);                // 152
    n.push_back(2);                    // 171: back to the start
    put(n, 0, 2);
    std::vector<uint8_t> f;
    put(f, 0xDF00, 2);
    put(f, 3200, 4);
    put(f, (uint32_t)n.size(), 2);
    put(f, 48, 2);
    const uint16_t starts[6] = {0, 19, 49, 68, 133, 152};
    for (uint16_t s : starts) put(f, s, 2);
    f.insert(f.end(), n.begin(), n.end());
    const int16_t respawn[3][8] = {{1, 10, 0, 0, 0, 4096, 0, 0}, {2, 200, 300, 0, 0, 4096, 0, 0}, {3, 300, 500, 100, 0, 0, 4096, 0}};
    for (const auto& r : respawn)
        for (int16_t v : r) put(f, (uint16_t)v, 2);
    return f;
}
const std::vector<uint8_t> BASE = base_route();

void T_name(void) { R[2] = 0; }
void T_size(void) { R[2] = (uint32_t)file.size(); }
void T_alloc(void) { R[2] = heap_full ? 0 : BLOCK; }
void T_load(void) {
    for (uint32_t i = 0; i < file.size(); i++) SB(R[5] + i, file[i]);
    R[2] = (uint32_t)file.size();
}
void T_nothing(void) { R[2] = 0; }

void fill(uint32_t at, uint32_t n, uint8_t v) {
    for (uint32_t i = 0; i < n; i++) SB(at + i, v);
}
bool holds(uint32_t at, uint32_t n, uint8_t v) {
    for (uint32_t i = 0; i < n; i++)
        if (LBU(at + i) != v) return false;
    return true;
}
std::vector<uint8_t> read(uint32_t at, uint32_t n) {
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; i++) v[i] = (uint8_t)LBU(at + i);
    return v;
}
// The guards after each handed-out record (the bytes from its end to the next record's start).
void fill_scratch(void) { fill(SCRATCH, SCRATCH_END - SCRATCH, GUARD_BYTE); }
bool scratch_guards(void) {
    const uint32_t ends[][2] = {{NODE + 52, CURSOR}, {CURSOR + 148, RECORD}, {RECORD + 32, WORDS}, {WORDS + 16, CARS},
                                {CARS + 32, SETUP}, {SETUP + 128, SCRATCH_END}};
    for (const auto& e : ends)
        if (!holds(e[0], e[1] - e[0], GUARD_BYTE)) return false;
    return true;
}

uint32_t query(int32_t step) {
    SW(R[29] + 16, 0);
    SW(R[29] + 20, (uint32_t)U);
    SW(R[29] + 24, 0);
    return guest_call(QUERY, CURSOR, (uint32_t)step, 1, 0);
}

} // namespace

void fuzz_target_init(void) {
    functable_override(0x800A3ADCu, T_name);
    functable_override(0x800131E4u, T_size);
    functable_override(0x80013238u, T_load);
    functable_override(0x80012D50u, T_alloc);
    functable_override(0x80012D70u, T_nothing);
    functable_override(0x8004619Cu, T_nothing); // the vehicle's crash routine: a car's own concern
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > ROOM) return 0;
    file = BASE;
    if (size > file.size()) file.resize(size, 0);
    for (size_t i = 0; i < size; i++) file[i] ^= data[i];
    const bool mirrored = (size & 1) != 0;
    heap_full = size % 13 == 12;
    const uint32_t n = (uint32_t)file.size();

    psx_hooks_set_defaults();
    psx_core_reset();
    R[29] = STACK;
    R[28] = GP;
    // The maths tables, the service tables, a race set-up record.
    for (uint32_t i = 0; i < COSINE_TABLE.count; i++) PUT(COSINE_TABLE, i, (uint32_t)std::lround(4096.0 * std::cos(i / 4096.0)));
    for (uint32_t i = 0; i < SQRT_TABLE.count; i++) PUT(SQRT_TABLE, i, (uint32_t)std::lround(1024.0 * std::sqrt((double)i)));
    for (uint32_t i = 0; i < ACOS_TABLE.count; i++) PUT(ACOS_TABLE, i, (uint32_t)std::lround(4096.0 * std::acos(i / 4096.0)));
    for (uint32_t k = 0; k < SINE_COSINE_TABLE.count; k++) {
        double a = 2.0 * M_PI * k / 4096.0;
        PUT(SINE_COSINE_TABLE, k, (uint16_t)(int16_t)std::lround(4096.0 * std::sin(a)) |
                                      (uint32_t)(uint16_t)(int16_t)std::lround(4096.0 * std::cos(a)) << 16);
    }
    const uint32_t decode[5] = {0x8007B3D8u, 0x8007B4BCu, 0x8007B540u, 0x8007B55Cu, 0x8007B694u};
    const uint32_t walk[5] = {0x8007B98Cu, 0x8007B98Cu, 0x8007B8C8u, 0x8007B8D4u, 0x8007B9A0u};
    for (uint32_t k = 0; k < 5; k++) {
        PUT(ROUTE_DECODE_TABLE, k, decode[k]);
        PUT(ROUTE_QUERY_TABLE, k, walk[k]);
    }
    for (uint32_t s = 0; s < ENGINE_SERVICE_TABLE.count; s++) PUT(ENGINE_SERVICE_TABLE, s, DEFAULT_SLOT);
    guest_call(ENGINE_INSTALL);
    PUT(ENGINE_SERVICE_TABLE, 65, 0x800131E4u); // +260 and +264: the file's size and load
    PUT(ENGINE_SERVICE_TABLE, 66, 0x80013238u);
    fill_scratch();
    fill(SETUP, 128, 0);
    SW(SETUP, mirrored ? 0x40 : 0);
    SB(SETUP + 4, 'T');
    SB(SETUP + 25, 2);
    SB(SETUP + 114, (uint8_t)size);
    fill(BLOCK - GUARD, GUARD, GUARD_BYTE);
    fill(BLOCK + n, ROOM + GUARD - n, GUARD_BYTE);

    const uint32_t ok = guest_call(LOAD, SETUP);
    if (ok != 1) std::abort(); // the file is read whole: no short read here
    if (!holds(BLOCK - GUARD, GUARD, GUARD_BYTE) || !holds(BLOCK + n, ROOM + GUARD - n, GUARD_BYTE)) std::abort();
    if (!heap_full && read(BLOCK, n) != file) std::abort(); // the file is only read
    const uint32_t block = GET(ROUTE_BUFFER);
    if (block == 0) return 0;
    if (heap_full || block != BLOCK) std::abort();
    const uint32_t nb = LHU(ROUTE_HEADER + 8), rb = LHU(ROUTE_HEADER + 10);
    if (22u + nb + rb > n || LW(ROUTE_HEADER + 24) != BLOCK + 22 || LW(ROUTE_HEADER + 28) != BLOCK + 22 + nb) std::abort();
    for (uint32_t s = 0; s < 6; s++)
        if (LHU(ROUTE_HEADER + 12 + 2 * s) >= nb) std::abort();
    const std::vector<uint8_t> header = read(ROUTE_HEADER, 32);

    // The decoder at every offset: a node it answers for lies inside the stream.
    for (uint32_t off = 0; off <= nb && off < 0x10000; off++) {
        uint32_t got = guest_call(DECODE, NODE, off);
        if (got != 0 && off + got > nb) std::abort();
    }
    if (!scratch_guards()) std::abort();

    // From every start slot, a run of queries with choices at the forks.
    uint32_t pick = 0;
    for (uint32_t slot = 0; slot < 7; slot++) {
        if (guest_call(PLACE, CURSOR, slot) == 0) continue;
        for (int q = 0; q < 48; q++) {
            int32_t step = (int32_t)((q * 37 + slot * 11) % 300) * U - 20 * U;
            if (query(step) == 0 && LW(CURSOR + 40) != 0) {
                if (LW(CURSOR + 40) > 2) std::abort();
                uint32_t b = size ? data[pick++ % size] : 0;
                SW(CURSOR + 84, b % 5 == 4 ? 7 : b % 2);
            }
        }
        if (!scratch_guards()) std::abort();
    }
    // The respawn search and the start places.
    for (uint32_t d : {0u, 99u, 2000u, 3000u, 655350u, 0xFFFFFFFFu}) {
        for (uint32_t c = 0; c < 2; c++) {
            SW(CARS + 16 * c, (uint32_t)((int32_t)(d % 500) * U));
            SW(CARS + 16 * c + 4, 0);
            SW(CARS + 16 * c + 8, 0);
        }
        guest_call(RESPAWN, d, d % 3, CARS, RECORD);
    }
    for (uint32_t slot = 0; slot < 7; slot++) guest_call(START_PLACE, slot, WORDS);
    if (!scratch_guards()) std::abort();

    // Two computer cars driven for eight ticks.
    for (uint32_t i = 0; i < 6; i++) {
        uint32_t a = ACTORS + ACTOR_SIZE * i;
        for (uint32_t b = 0; b < ACTOR_SIZE; b += 4) SW(a + b, 0);
        SB(a, i);
        SB(a + 2193, i < 2 ? 1 : 2);
        for (uint32_t k = 0; k < 9; k++) SH(a + 320 + 2 * k, k % 4 == 0 ? U : 0);
        SW(a + 224, 2 * U);
        SW(a + 1604, 2 * U);
        SW(a + 1384, 8 * U);
        SW(a + 1388, U);
        SW(a + 1704, U);
        SW(a + 1716, size ? data[0] : 0);
        SW(a + 1692, U);
        SW(a + 1696, U);
        SW(a + 1700, U);
        SB(a + 1352, 4);
        for (uint32_t k = 0; k < 4; k++) SW(a + 536 + 136 * k + 20, 12 * U);
        SB(a + 2288, 1);
        SW(a + 2300, U);
    }
    guest_call(AI_INIT, SETUP);
    for (uint32_t i = 0; i < 2; i++) guest_call(CAR_SETUP, ACTORS + ACTOR_SIZE * i, i, SETUP);
    for (int t = 0; t < 8; t++) {
        SW(RACE_CLOCK, LW(RACE_CLOCK) + 25);
        guest_call(DRIVE, 25);
        guest_call(BOOKKEEPING);
    }
    if (read(ROUTE_HEADER, 32) != header || read(BLOCK, n) != file) std::abort();
    if (!holds(BLOCK + n, ROOM + GUARD - n, GUARD_BYTE) || !scratch_guards()) std::abort();
    return 0;
}

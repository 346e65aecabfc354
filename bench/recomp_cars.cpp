// The cars of one race frame: two views through the world frame, each drawing six cars of six
// parts (shadows, beams, streaks, timed bursts, the render queue's packets), then the effect
// passes over full pools (sprites, trail quads, sparks, tumbling debris), five burst emitters
// and twenty smoking shards, with the precise-vertex capture on. The time of one iteration is
// the cars' share of a frame (the budget: 2.5 ms of the 16.7 ms frame).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/gfx/precise.h"
#include "runtime/gfx/psx_gte.h"
#include "runtime/guest/guest.h"
#include "runtime/guest/hooks.h"
#include "tests/support/guest_data.h"
#include "tests/support/sandbox.h"

namespace {

constexpr uint32_t WORLD_FRAME = 0x8001EF24u, RELOCATE = 0x80023CB8u, VISUAL_SETUP = 0x80021888u;
constexpr uint32_t PARTICIPANTS = 0x80021708u, POOL_SETUP = 0x8002BDB4u, RACE_TABLES = 0x80028B34u;
constexpr uint32_t TRAIL_REPORT = 0x80029230u;
constexpr uint32_t STATE = 0x800D23CCu, OT_WORDS = 0x800D0B60u, OT0 = 0x80150000u, PB = 0x80160000u;
constexpr uint32_t OBJECTS = 0x8011D3C0u, VISUALS = 0x8011C800u, EFFECT_WORD = 0x800D0D98u;
constexpr uint32_t FRAME_RATE = 0x800D2578u, FRAME_COUNTER = 0x800D0B68u, SHADOW_FLAGS = 0x800D25A0u;
constexpr uint32_t GROUND = 0x8011DBE4u, ASPECT = 0x8011A7DCu, ENGINE_TABLE = 0x8012FD30u;
constexpr uint32_t MODELS = 0x80100000u, PARAMS = 0x80130000u, ENTRIES = 0x80131000u, ARGS = 0x80132000u;
constexpr uint32_t CARS = 6, PARTS = 4; // five parts a car: the body and four (30 of the queue's 32)

// Each row holds a pool's header address, its number of 56-byte entries and the flag halfword that
// fill_pools writes into its entries. The flags also choose byte 50 there, so a changed value here
// needs a look at that choice too.
constexpr uint32_t POOLS[4][3] = {
    {0x800D25C0u, 64, 0x1001}, {0x800D25D0u, 64, 0x0006}, {0x800D25D8u, 20, 0x0020}, {0x800D25C8u, 48, 0x00D8}};

// The bytes go in little-endian order, as the guest reads them. The write is by index and never
// grows the vector, so the caller must have sized it first.
void put16(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}
void put32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}

// A model block in its file form: a body of 24 quads and four parts of 8, each a grid of
// small squares in the local x-z plane, half of them wound each way (so half face the camera).
std::vector<uint8_t> car_model(void) {
    const uint32_t meshes = 1 + PARTS;
    std::vector<uint8_t> b(0x4000, 0);
    put32(b, 0, PARTS);
    put32(b, 4, 20);
    put32(b, 8, 92);
    put32(b, 12, 92 + 72 * PARTS);
    // Offsets count from the block's start: a 20-byte header, the 72-byte body record, four
    // 72-byte part records from 92, then 128 bytes left at zero from 380. The mesh data therefore
    // starts at 508.
    uint32_t at = 92 + 72 * PARTS + 32 * PARTS;
    for (uint32_t m = 0; m < meshes; m++) {
        uint32_t r = m == 0 ? 20 : 92 + 72 * (m - 1), quads = m == 0 ? 24 : 8;
        // Steps of 4 through the nine halfwords hit the diagonal of a 3x3 matrix, and 4096 stands
        // for 1.0, so each mesh gets the identity.
        for (uint32_t e = 0; e < 9; e += 4) put16(b, r + 2 * e, 4096);
        if (m != 0) put32(b, r + 20, (uint32_t)(10 * (int32_t)m - 35));
        // Neighbouring quads share two vertices, so 24 quads need 50 and 8 quads need 18. Corner
        // indices are stored as bytes, which limits a mesh to 127 quads.
        uint32_t nv = 2 * (quads + 1);
        put16(b, r + 40, nv);
        put16(b, r + 42, 3);
        put32(b, r + 44, at);
        for (uint32_t v = 0; v < nv; v++) {
            put16(b, at + 8 * v, (uint16_t)(int16_t)((int)(v / 2) * 6 - 70));
            put16(b, at + 8 * v + 2, (uint16_t)(int16_t)-20);
            put16(b, at + 8 * v + 4, (uint16_t)(int16_t)(v % 2 ? 20 : -20));
        }
        at += 8 * nv;
        put32(b, r + 48, at);
        for (uint32_t n = 0; n < 3; n++) put16(b, at + 8 * n + 2, (uint16_t)(int16_t)-4096);
        at += 24;
        put32(b, r + 52, quads);
        put32(b, r + 56, at);
        for (uint32_t q = 0; q < quads; q++) {
            // The corners run round the quad's edge, not in a zigzag. Quad 1 has 2, 3, 5, 4; being
            // odd it takes the away order 2, 4, 5, 3, the same loop walked backwards.
            uint8_t c0 = (uint8_t)(2 * q), c1 = (uint8_t)(2 * q + 1), c2 = (uint8_t)(2 * q + 3), c3 = (uint8_t)(2 * q + 2);
            const uint8_t facing[4] = {c0, c1, c2, c3}, away[4] = {c0, c3, c2, c1};
            const uint8_t* v = q % 2 ? away : facing;
            for (int k = 0; k < 4; k++) b[at + 20 * q + k] = v[k], b[at + 20 * q + 4 + k] = (uint8_t)(k % 3);
            put32(b, at + 20 * q + 8, 0x10203040u);
            put32(b, at + 20 * q + 12, 0x50607080u);
        }
        at += 20 * quads;
        put32(b, r + 68, 0x808080);
    }
    // The body's data takes 904 bytes and each part's 328, so the block ends at 2724, well inside
    // the 0x4000 bytes set_up leaves between models.
    b.resize(at);
    return b;
}

void plant_tables(void) {
    std::vector<uint32_t> sine, root, cosine;
    for (int k = 0; k < 4096; k++) {
        double a = 2 * M_PI * k / 4096.0;
        // Cosine sits in the high half and sine in the low half. Without the mask the sign bits of
        // a negative sine would overwrite the cosine: at k = 3072 the sine is -4096 and must be
        // stored as 0xF000.
        sine.push_back((uint32_t)std::lround(4096 * std::cos(a)) << 16 | ((uint32_t)std::lround(4096 * std::sin(a)) & 0xFFFF));
        // The largest entry, for k = 4095, is 65528, so the scale of 1024 just fits 16 bits.
        root.push_back((uint32_t)std::lround(1024.0 * std::sqrt((double)k)) & 0xFFFF);
    }
    // The angle unit is 1/4096 radian, so a quarter turn is 6434 steps; the end point is included.
    for (int i = 0; i <= 6434; i++) cosine.push_back((uint32_t)std::lround(4096.0 * std::cos(i / 4096.0)) & 0xFFFF);
    guest_data_plant_values("sine_cosine_table", sine);
    guest_data_plant_values("sqrt_table", root);
    guest_data_plant_values("cosine_table", cosine);
    std::vector<uint32_t> colours(32, 200);
    guest_data_plant_values("effect_colours", colours);
    std::vector<uint32_t> beam;
    for (uint32_t i = 0; i < 18; i++) beam.push_back((i + 1) * 1024);
    guest_data_plant_values("beam_vertices", beam);
    guest_data_plant_values("beam_indices", {0, 1, 4, 3, 1, 2, 5, 4, 0, 2, 5, 3});
    std::vector<uint32_t> streak;
    for (uint32_t i = 0; i < 24; i++) streak.push_back((i + 1) * 1024);
    guest_data_plant_values("streak_vertices", streak);
    guest_data_plant_values("streak_indices", {0, 1, 2, 3, 4, 5, 6, 7, 1, 2, 5, 6});
    guest_data_plant_values("effect_pool_list", {POOLS[0][0], POOLS[1][0], POOLS[2][0], POOLS[3][0]});
}

// Fills all but one entry of each pool. The entry base is read from the header, so in set_up this
// has to follow the POOL_SETUP call.
void fill_pools(void) {
    for (const auto& pool : POOLS) {
        uint32_t h = pool[0], cap = pool[1], flags = pool[2], base = LW(h + 4);
        SB(h + 1, 0);
        SB(h + 2, cap - 1);
        for (uint32_t i = 0; i + 1 < cap; i++) {
            uint32_t p = base + 56 * i;
            SH(p + 36, flags);
            SH(p + 38, 30000);
            SB(p + 50, flags == 0x0006 ? 2 : flags == 0x1001 ? 0 : 255);
            SB(p + 51, 10);
            for (uint32_t c = 0; c < 3; c++) SH(p + 44 + 2 * c, 30000);
            // Spread in front of the camera (which looks along -y).
            const int32_t at[3] = {(int32_t)i * 9 - 200, -400 - 5 * (int32_t)i, 10 * (int32_t)i - 100};
            // Positions carry 12 fraction bits. Entry 10 lands at (-110, -450, 0).
            for (uint32_t k = 0; k < 3; k++) SW(p + 16 + 4 * k, (uint32_t)(at[k] << 12));
            // The blocks an entry points to are optional, so each pointer is tested before
            // anything is written through it.
            if (LW(p) != 0)
                for (uint32_t w = 0; w < 12; w++) SW(LW(p) + 4 * w, (w % 3 == 1 ? 4096u : 0u) + 4096u * (w / 3));
            if (LW(p + 12) != 0) {
                uint32_t r = LW(p + 12);
                SW(r + 12, 4096);
                SW(r + 16, 4096);
                SW(r + 36, 40);
            }
            if (LW(p + 4) != 0)
                for (uint32_t w = 0; w < 8; w++) SW(LW(p + 4) + 4 * w, w % 2 ? 0x1010u : (w * 3) | (w * 5) << 16);
            if (LW(p + 28) != 0) SW(LW(p + 28) + 8, 20 << 12);
        }
    }
    for (uint32_t k = 0; k < 5; k++) {
        uint32_t e = 0x8012510Cu + 64 * k;
        SB(e, 0);
        SB(e + 58, 5 + 2 * k);
        SB(e + 59, 2);
        SB(e + 60, 60);
        SB(e + 61, 0);
        SW(e + 48, 0);
        SW(e + 52, 0xFFFFFFF0u);
        SW(e + 8, (uint32_t)(-(500 + 40 * (int32_t)k) << 12));
    }
    for (uint32_t i = 0; i < 20; i++) {
        uint32_t s = 0x8011F59Cu + 72 * i;
        SW(s + 4, 1000000000);
        SW(s + 12, (uint32_t)(-(450 + 10 * (int32_t)i) << 12));
        SW(s + 24, 100);
        for (uint32_t e = 0; e < 9; e += 4) SH(s + 40 + 2 * e, 4096);
    }
}

void set_up(void) {
    sandbox_reset();
    gte_reset();
    gte_depth_reset();
    gte_depth_enable(1);
    gte_world_depth_only = 1;
    plant_tables();
    SW(ENGINE_TABLE + 4, 0x800145F0u);
    sandbox_fake(0x80088370u, [](const sandbox_args&) { R[2] = 7; }); // the car lookup
    sandbox_fake(0x8003133Cu);                                         // the distant scenery
    sandbox_fake(0x800242A4u);                                         // the palette cycles
    sandbox_fake(0x8001E060u);                                         // the zoom icon
    // Both words name the same table, so the one table that frame() clears serves whichever word
    // is used.
    SW(OT_WORDS, OT0);
    SW(OT_WORDS + 4, OT0);
    SW(STATE + 0x24, 256);
    SW(STATE + 0x58, 192);
    SW(STATE + 0x4C, 5400);
    SW(STATE + 0x78, 2047);
    for (uint32_t k = 0; k < 9; k += 4) SH(ASPECT + 2 * k, 4096);
    gte_ctc2(26, 256);
    // Control register 30 scales the sum of four depths by 1/4096 units. At 256, four depths of
    // 1600 give 6400 * 256 / 4096 = 400 as the ordering index.
    gte_ctc2(30, 256);
    gte_ctc2(13, 4096);
    gte_ctc2(14, 4096);
    gte_ctc2(15, 4096);
    R[4] = 2;
    sandbox_call(PARTICIPANTS);
    std::vector<uint8_t> model = car_model();
    for (uint32_t car = 0; car < CARS; car++) {
        uint32_t m = MODELS + 0x4000 * car;
        guest_write(m, model.data(), (uint32_t)model.size());
        R[4] = car;
        R[5] = m;
        // This turns the model's offsets into addresses, which is why the word at m + 4 can be
        // used as a pointer to the body afterwards.
        sandbox_call(RELOCATE);
        SW(OBJECTS + 12 * car, m);
        R[4] = car;
        R[5] = ARGS;
        sandbox_call(VISUAL_SETUP);
        uint32_t body = LW(m + 4), v = VISUALS + 500 * car;
        // Cars spread ahead of the camera, which looks along -y (world units at the doubled
        // scale).
        SW(body + 20, (uint32_t)(((int32_t)car * 60 - 150) << 13));
        // A shift of 13 is the 12 fraction bits plus the doubling. Car 0 stands at (-150, -400)
        // and car 5 at (150, -800) before doubling.
        SW(body + 24, (uint32_t)(-(400 + 80 * (int32_t)car) << 13));
        // All six cars share this one parameter block, so the values written to PARAMS after the
        // loop apply to each of them.
        SW(v + 484, PARAMS);
        SB(SHADOW_FLAGS + car, 1);
        SW(GROUND + 20 * car + 8, 4096);
        SW(v + 304, 100);
        SB(v + 44, 2);
        SB(v + 45, 1);
        for (uint32_t e = 0; e < 3; e++) {
            SW(v + 48 + 16 * (e % 2), ENTRIES);
            SW(v + 52 + 16 * (e % 2), ENTRIES + 16);
        }
        SW(v + 308, ENTRIES);
        SW(v + 312, ENTRIES + 16);
        SB(v + 491, 60);
        SB(v + 496, 1);
    }
    SW(ENTRIES + 16 + 8, 4096);
    SW(PARAMS + 124, 4);
    SW(PARAMS + 144, 40 << 12);
    SW(PARAMS + 208, 30 << 12);
    SW(PARAMS + 148, 80 << 12);
    R[4] = 2;
    sandbox_call(RACE_TABLES);
    sandbox_call(POOL_SETUP);
    SW(EFFECT_WORD, 0x1FF);
    SW(FRAME_RATE, 90112);
    for (uint32_t car = 0; car < CARS; car++) SW(VISUALS + 500 * car + 32, 0xFFFFFFFFu);
    fill_pools();
}

// One race frame's worth: the wheels report, then the two views.
uint32_t frame(uint32_t n) {
    SW(FRAME_COUNTER, n);
    for (uint32_t car = 0; car < CARS; car++) SW(VISUALS + 500 * car + 36, n);
    for (uint32_t car = 0; car < CARS; car++)
        for (uint32_t wheel = 0; wheel < 4; wheel++) {
            // Two points of four words, one unit apart. The second equals the first point of the
            // next frame, so each wheel's trail continues without gaps.
            guest_write_words(ARGS + 0x100, {n << 12, wheel << 14, 0, 0, (n << 12) + 4096, wheel << 14, 0, 0});
            // The guest's calling convention passes four arguments in registers; the fifth and
            // sixth go on the stack from offset 16.
            guest_write_words(SANDBOX_SP + 16, {ARGS + 0x100, ARGS + 0x110});
            R[4] = car;
            R[5] = wheel;
            R[6] = 1;
            R[7] = 10;
            sandbox_call(TRAIL_REPORT);
        }
    // Together with the loop below this leaves 0x00FFFFFF in every word: an end marker with a zero
    // packet length, so each list starts empty. The table is cleared once, before both views.
    std::memset(psx_ram + (OT0 & 0x1FFFFF), 0xFF, 4 * 2048);
    for (uint32_t e = 0; e < 2048; e++) psx_ram[(OT0 & 0x1FFFFF) + 4 * e + 3] = 0;
    // The packet pointer and the count of free bytes are reset together. The return value is the
    // drop in that count, so it covers both views.
    SW(STATE + 0x6C, PB);
    SW(STATE + 0x74, 132600);
    gte_depth_begin_frame();
    for (uint32_t view = 0; view < 2; view++) {
        // The first four words are a zero position, the other twelve the rows of an identity
        // matrix; the registers point at these four groups.
        guest_write_words(ARGS, {0, 0, 0, 0, 4096, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 4096, 0});
        SW(SANDBOX_SP + 16, view);
        R[4] = ARGS;
        R[5] = ARGS + 16;
        R[6] = ARGS + 32;
        R[7] = ARGS + 48;
        sandbox_call(WORLD_FRAME);
    }
    return 132600 - LW(STATE + 0x74);
}

void BM_TwoViewsOfSixCarsWithFullEffects(benchmark::State& state) {
    set_up();
    uint32_t n = 100, used = 0;
    for (auto _ : state) {
        used = frame(n++);
        // Refilling restores the entries' starting values so a long run keeps its load. As n
        // starts at 100, the first refill comes after 900 frames.
        if (n % 1000 == 0) fill_pools();
    }
    // The threshold is 5200 bytes, a hundred packets of 52 bytes, and it is checked against the
    // last frame only.
    if (used < 52 * 100) state.SkipWithError("the cars drew too little");
    state.counters["packet_bytes"] = used;
}
BENCHMARK(BM_TwoViewsOfSixCarsWithFullEffects)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

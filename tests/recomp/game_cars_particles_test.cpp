// The particle memory and the spawners on the real random generator, rotation routines and
// coprocessor: the block laid out, the ring allocator over a full ring, each spawner's fields
// and draws, a fixture prop broken and a fixture car wrecked (pools, staggered emitters,
// shards, debris, visual state), and in an online race the game's seed untouched while the
// cosmetic one advances.
#include "tests/recomp/game_cars_support.h"

#include <cmath>

#include "runtime/guest/hooks.h"

namespace {

using namespace cars_test;

// Scratch places in guest memory. The two vectors lie 32 bytes apart, which leaves room for a
// fourth word: the burst test writes VEC + 12. Sixty faces of 76 bytes end at 0x801721D0, well
// before MODEL.
constexpr uint32_t VEC = 0x80090000u, VEC2 = 0x80090020u, OBJ = 0x80170000u, MESH = 0x80170100u;
constexpr uint32_t FACES = 0x80171000u, MODEL = 0x80178000u;

struct GameCarsParticles : CarsTest {
    void SetUp() override {
        CarsTest::SetUp();
        std::vector<uint32_t> colours;
        // Eight colours of four words, the fourth 0, so colour k reads 10 + 4k, 11 + 4k and 12 +
        // 4k; the colour expectations below are built on this rule.
        for (uint32_t k = 0; k < 32; k++) colours.push_back(k % 4 == 3 ? 0 : 10 + k);
        guest_data_plant_values("effect_colours", colours);
        guest_data_plant_values("smoke_colour_index", {3, 1, 2, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0});
        guest_data_plant_values("quad_colour_index", {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7});
        SW(EFFECT_WORD, 0x1FF);
        // This is 22.0 in 4.12 fixed point, 22 * 4096, the lowest rate at which a smoke puff still
        // appears; a smaller value would leave the tests that expect puffs without them.
        SW(FRAME_RATE, 90112);
        SW(SEED, 0x1234567u);
        call(POOL_SETUP);
    }
};

// The debris pool's particles with the given flags, in slot order.
std::vector<uint32_t> fragments_of(uint32_t flags) {
    // Scans all 48 slots instead of the live window, because a full ring keeps just 47 of its
    // particles live and the oldest fragment would be missed.
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < 48; i++)
        if (LHU(particle(DEBRIS_PARTICLES, i) + 36) == flags) out.push_back(particle(DEBRIS_PARTICLES, i));
    return out;
}

void put_vec(uint32_t at, int32_t x, int32_t y, int32_t z) {
    SW(at, (uint32_t)x);
    SW(at + 4, (uint32_t)y);
    SW(at + 8, (uint32_t)z);
}

TEST_F(GameCarsParticles, LayoutPreparesTheShardsEmittersQuadsAndPools) {
    for (uint32_t size_option : {0x04u, 0x00u}) {
        cars_reset();
        std::vector<uint32_t> t128, t32a, t32b;
        for (uint32_t i = 0; i < 128; i++) t128.push_back(i + 1);
        for (uint32_t i = 0; i < 32; i++) t32a.push_back(100 + i), t32b.push_back(200 + i);
        guest_data_plant_values("sprite_templates", t128);
        guest_data_plant_values("batched_template", t32a);
        guest_data_plant_values("spark_template", t32b);
        SH(IMAGE_TABLE + 36 * 2 + 28, 0x7002);
        SH(IMAGE_TABLE + 36 * 2 + 30, 0x0022);
        SH(IMAGE_TABLE + 36 * 3 + 28, 0x7003);
        SH(IMAGE_TABLE + 36 * 3 + 30, 0x0033);
        // The memory from SHARDS on gets a fill byte before the set-up runs, so a field that must
        // be left for the drawing code keeps 0x5A and one that must be cleared reads 0.
        for (uint32_t a = SHARDS; a < 0x80127ADCu; a++) SB(a, 0x5A);
        SW(OPTION_WORD, size_option);
        call(POOL_SETUP);
        for (uint32_t i = 0; i < 1440; i++) ASSERT_EQ(LBU(SHARDS + i), 0u) << "shard byte " << i;
        for (uint32_t k = 0; k < 5; k++) {
            uint32_t e = emitter(k);
            EXPECT_EQ(LBU(e), 0xFFu);
            EXPECT_EQ(LBU(e + 1) << 16 | LBU(e + 2) << 8 | LBU(e + 3), 0x5A5A5Au) << "bytes +1..+3 untouched";
            for (uint32_t b = 4; b < 64; b++)
                EXPECT_EQ(LBU(e + b), b == 56 || b == 57 || b == 58 ? 0xFFu : 0u) << "emitter " << k << " byte " << b;
        }
        EXPECT_EQ(LW(SPRITE_MESH + 32) | LW(SPRITE_MESH + 36) | LW(DEBRIS_MESH + 32) | LW(DEBRIS_MESH + 36), 0u);
        EXPECT_EQ(LW(BATCHED_MESH + 44), BATCHED_QUADS);
        EXPECT_EQ(LW(SPARK_MESH + 44), SPARK_QUADS);
        EXPECT_EQ(guest_read(SPRITE_QUAD, 32), guest_read(0x800BE774u, 32)) << "image 0's template";
        EXPECT_EQ(LHU(SPRITE_QUAD + 72), 1u);
        EXPECT_EQ(LHU(SPRITE_QUAD + 74), 64u);
        EXPECT_EQ(LW(SPRITE_QUAD + 64) & 0xFFFFFF, 0xE8E8E8u);
        for (uint32_t j : {0u, 63u}) {
            uint32_t q = BATCHED_QUADS + 76 * j;
            EXPECT_EQ(guest_read(q, 32), guest_read(0x800BE7D4u, 32));
            EXPECT_EQ(LHU(q + 72), 1u);
            EXPECT_EQ(LHU(q + 74), 48u);
            EXPECT_EQ(LHU(q + 68), 0x7002u);
            EXPECT_EQ(LHU(q + 70), 0x0022u);
            EXPECT_EQ(LW(q + 64), 0x5A5A5A5Au) << "the batched quads' colour is the draw's";
        }
        for (uint32_t j : {0u, 19u}) {
            uint32_t q = SPARK_QUADS + 76 * j;
            EXPECT_EQ(guest_read(q, 32), guest_read(0x800BE7F4u, 32));
            EXPECT_EQ(LW(q + 72), 1u);
            EXPECT_EQ(LW(q + 64) & 0xFFFFFF, 0x808080u);
            EXPECT_EQ(LHU(q + 68), 0x7003u);
            EXPECT_EQ(LHU(q + 70), 0x0033u);
        }
        EXPECT_EQ(LW(DEBRIS_QUADS + 76 * 47 + 72), 1u);
        EXPECT_EQ(LW(DEBRIS_QUADS + 76 * 47 + 64) & 0xFFFFFF, 0xB0B0B0u);
        EXPECT_EQ(LW(DEBRIS_QUADS + 76 * 47), 0x5A5A5A5Au) << "the debris corners are the draw's";
        // The pools: empty, each particle zero but its side records.
        struct pool_case {
            // A link names a pointer field in the particle and the address of the first side
            // record, with stride_check bytes per record. The puffs' two arrays touch: 0x8012093C
            // + 64 * 12 = 0x80120C3C.
            uint32_t header, capacity, base;
            std::vector<std::pair<uint32_t, uint32_t>> links; // offset, first record (stride by size)
            uint32_t stride_check;
        } pools[] = {
            {PUFF_POOL, 64, PUFF_PARTICLES, {{28, 0x80120C3Cu}, {32, 0x8012093Cu}}, 12},
            {QUAD_POOL, 64, QUAD_PARTICLES, {{0, 0x80121D3Cu}}, 48},
            {SPARK_POOL, 20, SPARK_PARTICLES, {{28, 0x80122D9Cu}}, 12},
        };
        for (const auto& p : pools) {
            EXPECT_EQ(LW(p.header), p.capacity);
            EXPECT_EQ(LW(p.header + 4), p.base);
            uint32_t last = particle(p.base, p.capacity - 1);
            for (const auto& l : p.links) EXPECT_EQ(LW(last + l.first), l.second + p.stride_check * (p.capacity - 1));
            EXPECT_EQ(LW(last + 16) | LW(last + 36) | LW(last + 44) | LW(last + 48), 0u);
        }
        uint32_t d = particle(DEBRIS_PARTICLES, 47);
        EXPECT_EQ(LW(DEBRIS_POOL), 48u);
        // The debris particles' five arrays lie back to back, which confirms the record sizes: 48
        // * 12 is 0x240, leading from 0x8012390C to 0x80123B4C and on to 0x80123D8C; 48 * 40 is
        // 0x780, up to 0x8012450C; and 48 * 32 is 0x600, up to 0x80124B0C.
        EXPECT_EQ(LW(d + 4), 0x8012450Cu + 32 * 47);
        EXPECT_EQ(LW(d + 8), 0x80124B0Cu + 32 * 47);
        EXPECT_EQ(LW(d + 12), 0x80123D8Cu + 40 * 47);
        EXPECT_EQ(LW(d + 28), 0x80123B4Cu + 12 * 47);
        EXPECT_EQ(LW(d + 32), 0x8012390Cu + 12 * 47);
        EXPECT_EQ(LBU(SIZE_BIAS), size_option ? 28u : 0u);
    }
}

TEST_F(GameCarsParticles, FullRingDropsItsOldestAndHandsSlotsOutUncleared) {
    struct ring_step {
        // A ring of 20 holds at most 19 live particles, since one slot stays free between the next
        // and the oldest. The twentieth allocation uses slot 19 and wraps next to 0; there it
        // meets the oldest index, so the oldest moves to 1.
        uint32_t allocations;
        uint32_t last_slot, oldest, next;
    } steps[] = {{1, 0, 0, 1}, {19, 18, 0, 19}, {20, 19, 1, 0}, {21, 0, 2, 1}, {40, 19, 1, 0}};
    for (const auto& s : steps) {
        call(POOL_EMPTY, SPARK_POOL, SPARK_PARTICLES, 20);
        uint32_t last = 0;
        for (uint32_t i = 0; i < s.allocations; i++) last = call(POOL_TAKE, SPARK_POOL);
        EXPECT_EQ(last, particle(SPARK_PARTICLES, s.last_slot)) << s.allocations;
        EXPECT_EQ(LBU(SPARK_POOL + 1), s.oldest) << s.allocations;
        EXPECT_EQ(LBU(SPARK_POOL + 2), s.next) << s.allocations;
        EXPECT_EQ(live_window(SPARK_POOL).size(), s.allocations >= 19 ? 19u : s.allocations);
    }
    // The oldest index wraps to 0, not to the capacity.
    SB(SPARK_POOL + 1, 19);
    SB(SPARK_POOL + 2, 18);
    EXPECT_EQ(call(POOL_TAKE, SPARK_POOL), particle(SPARK_PARTICLES, 18));
    EXPECT_EQ(LBU(SPARK_POOL + 1), 0u);
    // A slot comes back as its last particle left it.
    SH(particle(DEBRIS_PARTICLES, 0) + 40, 0x7777);
    SB(particle(DEBRIS_PARTICLES, 0) + 52, 1);
    EXPECT_EQ(call(POOL_TAKE, DEBRIS_POOL), particle(DEBRIS_PARTICLES, 0));
    EXPECT_EQ(LHU(particle(DEBRIS_PARTICLES, 0) + 40), 0x7777u);
    // A header that is none of the four: particles cleared, header set, nothing linked.
    for (uint32_t i = 0; i < 3 * 56; i++) SB(0x80160000u + i, 0x77);
    // The capacity comes from the low byte, 0x103 giving 3, and a particle is 56 bytes.
    call(POOL_EMPTY, 0x80090000u, 0x80160000u, 0x103);
    EXPECT_EQ(LW(0x80090000u), 3u);
    EXPECT_EQ(LW(0x80090004u), 0x80160000u);
    for (uint32_t i = 0; i < 3 * 56; i++) ASSERT_EQ(LBU(0x80160000u + i), 0u) << i;
}

TEST_F(GameCarsParticles, SmokePuffsNeedTheirBitAndAFrameRateAboveTwentyTwo) {
    struct puff_case {
        uint32_t flags;
        int32_t rate;
        uint32_t colour;
        bool velocity;
        bool spawned;
    } cases[] = {
        {0x1FF, 90111, 2, false, false}, {0x1FF, 90112, 2, false, true}, {0x1FE, 900000, 2, false, false},
        {0x001, 90112, 0, false, true},  {0x001, 90112, 6, true, true},
    };
    for (const auto& c : cases) {
        SW(EFFECT_WORD, c.flags);
        SW(FRAME_RATE, (uint32_t)c.rate);
        // Saved before the call because a puff that is refused must leave the generator where it
        // was. The pool is not emptied between the cases either, so its count is compared with the
        // one before.
        uint32_t seed = LW(SEED);
        put_vec(VEC, 1000, 2000, 3000);
        put_vec(VEC2, 7, 8, 9);
        size_t before = live_window(PUFF_POOL).size();
        call(SMOKE_PUFF, VEC, 0x12A, c.colour | 0x100, c.velocity ? VEC2 : 0);
        ASSERT_EQ(live_window(PUFF_POOL).size(), before + (c.spawned ? 1 : 0)) << c.rate << " " << c.flags;
        if (!c.spawned) {
            EXPECT_EQ(LW(SEED), seed) << "no random numbers drawn";
            continue;
        }
        game_rng rng{seed};
        // Both numbers are drawn even when the caller supplies a velocity, so the seed advances by
        // two for each puff that appears. Without a velocity, r1 gives x and z and r2 gives y.
        uint32_t r1 = rng.next(), r2 = rng.next();
        EXPECT_EQ(LW(SEED), rng.seed);
        uint32_t p = live_window(PUFF_POOL).back();
        EXPECT_EQ(LW(p + 16), 1000u);
        EXPECT_EQ(LW(p + 24), 3000u);
        uint32_t v = LW(p + 28), a = LW(p + 32);
        if (c.velocity) {
            EXPECT_EQ(LW(v), 7u);
            EXPECT_EQ(LW(v + 8), 9u);
        } else {
            EXPECT_EQ(LW(v), (r1 & 3) * 4096);
            EXPECT_EQ(LW(v + 4), (r2 & 3) * 4096);
            EXPECT_EQ(LW(v + 8), (r1 & 1) * 4096);
        }
        EXPECT_EQ(LW(a) | LW(a + 4), 0u);
        EXPECT_EQ(LW(a + 8), 10u);
        EXPECT_EQ(LBU(p + 51), 0x2Au);
        if (c.colour == 0) {
            EXPECT_EQ(LHU(p + 36), 0x1101u);
            EXPECT_EQ(LHU(p + 38), 250u);
            EXPECT_EQ(LBU(p + 50), 1u);
            EXPECT_EQ(LHU(p + 44), 80u);
            EXPECT_EQ(LHU(p + 48), 80u);
        } else {
            // Colour index c selects effect colour 4 + the index byte of c.
            uint32_t k = 4 + std::vector<uint32_t>{3, 1, 2, 0, 1, 2, 3}[c.colour];
            EXPECT_EQ(LHU(p + 36), 0x1001u);
            EXPECT_EQ(LHU(p + 38), 750u);
            EXPECT_EQ(LBU(p + 50), 0u);
            EXPECT_EQ(LHU(p + 44), 10 + 4 * k);
            EXPECT_EQ(LHU(p + 46), 11 + 4 * k);
            EXPECT_EQ(LHU(p + 48), 12 + 4 * k);
        }
    }
    // The trail puff: still, grey, short, no draws.
    SW(EFFECT_WORD, 1);
    uint32_t seed = LW(SEED);
    call(TRAIL_PUFF, VEC, 0x10F);
    uint32_t p = live_window(PUFF_POOL).back();
    EXPECT_EQ(LW(SEED), seed);
    EXPECT_EQ(LHU(p + 36), 0x1101u);
    EXPECT_EQ(LHU(p + 38), 40u);
    EXPECT_EQ(LBU(p + 50), 19u);
    EXPECT_EQ(LBU(p + 51), 15u);
    EXPECT_EQ(LHU(p + 46), 128u);
    EXPECT_EQ(LW(LW(p + 28)) | LW(LW(p + 32) + 8), 0u);
}

TEST_F(GameCarsParticles, SparksMoveTheirPositionAndFlyBackAlongTheVector) {
    struct spark_case {
        int32_t vx;
        // The vector is negated and divided by 15, dropping the fraction: 61440 gives -4096, -1
        // gives 0 and -184320 gives 12288.
        int32_t want_vx;
    } cases[] = {{61440, -4096}, {-1, 0}, {-61440 * 3, 3 * 4096}};
    for (const auto& c : cases) {
        SW(EFFECT_WORD, 0x04);
        put_vec(VEC, 1000, 2000, 3000);
        put_vec(VEC2, c.vx, 0, 61440);
        game_rng rng{LW(SEED)};
        // A draw below 10000 becomes an offset from -5.0 to just under 5.0: 0 gives -20480 and
        // 9999 gives 40955 - 20480 = 20475. The copy of the generator is taken before the call, as
        // the spawner advances the guest's seed.
        int32_t dx = (int32_t)(rng.below(10000) * 4096) / 1000 - 20480;
        int32_t dy = (int32_t)(rng.below(10000) * 4096) / 1000 - 20480;
        call(SPARK, VEC, VEC2);
        EXPECT_EQ((int32_t)LW(VEC), 1000 + dx) << "written back into the caller's vector";
        EXPECT_EQ((int32_t)LW(VEC + 4), 2000 + dy);
        EXPECT_EQ(LW(VEC + 8), 3000u);
        uint32_t p = live_window(SPARK_POOL).back();
        EXPECT_EQ((int32_t)LW(p + 16), 1000 + dx);
        EXPECT_EQ((int32_t)LW(LW(p + 28)), c.want_vx) << c.vx;
        EXPECT_EQ((int32_t)LW(LW(p + 28) + 8), -4096 + 4096) << "reversed by 15 and lifted by 1.0";
        EXPECT_EQ(LHU(p + 36), 0x20u);
        EXPECT_EQ(LBU(p + 51), 4u);
        EXPECT_EQ(LHU(p + 38), 90u);
        EXPECT_EQ(LBU(p + 50), 255u);
    }
    // Without the sparks' bit nothing happens, not even a draw.
    SW(EFFECT_WORD, 0x1FB);
    uint32_t seed = LW(SEED);
    size_t n = live_window(SPARK_POOL).size();
    call(SPARK, VEC, VEC2);
    EXPECT_EQ(LW(SEED), seed);
    EXPECT_EQ(live_window(SPARK_POOL).size(), n);
}

TEST_F(GameCarsParticles, BatchedQuadsLieRelativeToTheFirstCornerSinceTheOriginFlag) {
    struct quad_case {
        uint32_t kind, flags;
    } cases[] = {{10, 0x0006}, {11, 0x0806}, {12, 0x0806}, {13, 0x0006}};
    // With the flag at 0, the first quad's P0 becomes the shared origin and the flag goes to 1;
    // the three quads after it are stored relative to that same point.
    SB(ORIGIN_TAKEN, 0);
    for (uint32_t n = 0; n < 4; n++) {
        const auto& c = cases[n];
        int32_t base = 1000 * (int32_t)n;
        R[4] = (uint32_t)(base + 1);
        R[5] = (uint32_t)(base + 2);
        R[6] = (uint32_t)(base + 3);
        R[7] = 0xAB;
        // By the MIPS calling convention the first four argument words go in registers and the
        // rest start at sp + 16. Each corner is four words, so the three further corners take 48
        // bytes and the kind lies at sp + 64.
        guest_write_words(SANDBOX_SP + 16, {(uint32_t)(base + 11), (uint32_t)(base + 12), (uint32_t)(base + 13), 0,
                                            (uint32_t)(base + 21), (uint32_t)(base + 22), (uint32_t)(base + 23), 0,
                                            (uint32_t)(base + 31), (uint32_t)(base + 32), (uint32_t)(base + 33), 0,
                                            c.kind});
        sandbox_call(BATCHED_QUAD);
        uint32_t p = live_window(QUAD_POOL).back();
        EXPECT_EQ(LHU(p + 36), c.flags) << c.kind;
        EXPECT_EQ(LHU(p + 38), 0xFFFFu);
        EXPECT_EQ(LBU(p + 50), 2u);
        EXPECT_EQ(LW(p + 16), 1u) << "the position is the origin of the first quad";
        EXPECT_EQ(LW(QUAD_ORIGIN + 12), 0xABu);
        uint32_t o = LW(p);
        // P0, P1, P3, P2 less the origin (1, 2, 3).
        const int32_t want[4] = {base, base + 10, base + 30, base + 20};
        for (uint32_t k = 0; k < 4; k++) EXPECT_EQ((int32_t)LW(o + 12 * k), want[k]) << c.kind << " corner " << k;
        EXPECT_EQ((int32_t)LW(o + 12 * 3 + 8), base + 20);
        uint32_t colour = c.kind & 7; // the kind's index byte
        EXPECT_EQ(LHU(p + 44), 10 + 4 * colour);
    }
    EXPECT_EQ(LBU(ORIGIN_TAKEN), 1u);
}

// The launch's fields from the generator: position jitter, speed spread, spin and step.
TEST_F(GameCarsParticles, DebrisLaunchPlacesFlingsAndSpinsWithFifteenDraws) {
    struct launch_case {
        int32_t vx;
        int32_t s; // the root of |v / 14|^2 in 4.12
    } cases[] = {{57344, 4096}, {0, 0}, {4 * 57344, 4 * 4096}};
    for (const auto& c : cases) {
        // Puts a value other than 176 in the byte at +65, so the sweep at the end can tell that
        // the launch rewrote it in all 48 quads, not just in that of the particle launched.
        for (uint32_t j = 0; j < 48; j++) SB(DEBRIS_QUADS + 76 * j + 65, 5);
        put_vec(VEC, 4096, 8192, 12288);
        put_vec(VEC2, c.vx, 0, 0);
        uint32_t p = call(POOL_TAKE, DEBRIS_POOL);
        game_rng rng{LW(SEED)};
        call(DEBRIS_LAUNCH, VEC, VEC2, p);
        // The vector is divided by 14 first: 57344 gives 4096, or 1.0, and the spread below is
        // scaled by the length of this shorter vector.
        int32_t d[3] = {c.vx / 14, 0, 0};
        // The generator's copy must be advanced in the routine's own order, since each expectation
        // uses up a draw. The jitter runs from -64 * 32 = -2048 to 63 * 32 = 2016, about half a
        // unit either way.
        for (uint32_t k = 0; k < 3; k++)
            EXPECT_EQ((int32_t)LW(p + 16 + 4 * k), (int32_t)(4096 * (k + 1)) + ((int32_t)(rng.next() & 127) - 64) * 32);
        uint32_t v = LW(p + 28);
        for (uint32_t k = 0; k < 3; k++) {
            // The factor runs from -2064 to 2031 in 4.12, about half the speed each way. At speed
            // 0 it has no effect, but the three numbers are drawn all the same.
            int32_t f = ((int32_t)(rng.next() & 127) - 64) * 4096 / 127;
            EXPECT_EQ((int32_t)LW(v + 4 * k), d[k] + (int32_t)(((int64_t)c.s * f) >> 12)) << c.vx << " " << k;
        }
        EXPECT_EQ((int32_t)LW(LW(p + 32) + 8), -8192);
        // One draw supplies both signs: bit 3 turns the angle negative and bit 4 the step. The six
        // draws after it are stepped over; the orientation and the axis are checked by their
        // lengths instead.
        uint32_t b = rng.next();
        for (int i = 0; i < 6; i++) rng.next();
        uint32_t r = LW(p + 12);
        int32_t angle = (int32_t)(rng.next() & 63) * 32, step = (int32_t)(rng.next() & 63) * 32;
        EXPECT_EQ((int32_t)LW(r + 32), (b & 8) ? -angle : angle);
        EXPECT_EQ((int32_t)LW(r + 36), (b & 16) ? -step : step);
        EXPECT_EQ(LW(SEED), rng.seed) << "fifteen draws";
        double q = 0, axis = 0;
        for (uint32_t k = 0; k < 4; k++) q += std::pow((int32_t)LW(r + 4 * k), 2.0);
        for (uint32_t k = 0; k < 3; k++) axis += std::pow((int32_t)LW(r + 16 + 4 * k), 2.0);
        EXPECT_NEAR(std::sqrt(q), 4096.0, 40.0) << "a unit orientation";
        EXPECT_NEAR(std::sqrt(axis), 4096.0, 40.0) << "a unit spin axis";
        EXPECT_EQ(LBU(p + 51), 0u);
        for (uint32_t j = 0; j < 48; j++) ASSERT_EQ(LBU(DEBRIS_QUADS + 76 * j + 65), 176u) << "every debris quad bright";
    }
}

TEST_F(GameCarsParticles, OnlineTheCosmeticStreamAdvancesAndTheGameSeedStays) {
    struct stream_case {
        const char* what;
        uint32_t steps;
    } cases[] = {{"launch", 15}, {"shards", 140}, {"puff", 2}, {"burst", 10}};
    for (const auto& c : cases) {
        for (int online : {1, 0}) {
            multiplayer_race_mode = online;
            mp_cosmetic_rng_seed = 0x600DF00Du;
            SW(SEED, 0x1234567u);
            put_vec(VEC, 0, 0, 0);
            put_vec(VEC2, 57344, 0, 0);
            std::string w = c.what;
            if (w == "launch") call(DEBRIS_LAUNCH, VEC, VEC2, call(POOL_TAKE, DEBRIS_POOL));
            if (w == "shards") call(SHARDS_START, VEC);
            if (w == "puff") call(SMOKE_PUFF, VEC, 4, 2, 0);
            if (w == "burst") call(BURST, VEC, VEC2, 0, 255);
            if (online) {
                EXPECT_EQ(LW(SEED), 0x1234567u) << c.what;
                EXPECT_EQ(mp_cosmetic_rng_seed, rng_after(0x600DF00Du, c.steps)) << c.what;
            } else {
                EXPECT_EQ(LW(SEED), rng_after(0x1234567u, c.steps)) << c.what;
                EXPECT_EQ(mp_cosmetic_rng_seed, 0x600DF00Du) << c.what;
            }
        }
    }
}

TEST_F(GameCarsParticles, ShardsRestartAtTheCentreWithTheirDrawnSpeeds) {
    // Each shard is left part way through with 3 at +4, so that the 40 expected later proves a
    // restart.
    for (uint32_t i = 0; i < 20; i++) SW(SHARDS + 72 * i + 4, 3);
    put_vec(VEC, 100, 200, 300);
    game_rng rng{LW(SEED)};
    call(SHARDS_START, VEC);
    // A shard takes seven draws, and the third sets its speed: 32768 to 155648, which is 8.0 to
    // 38.0 in steps of 2.0. The other six must be drawn here too, or the next shard's numbers
    // would not match.
    for (uint32_t i = 0; i < 20; i++) {
        uint32_t s = SHARDS + 72 * i;
        rng.next();
        rng.next();
        int32_t speed = 32768 + (int32_t)(rng.next() & 15) * 8192;
        for (int k = 0; k < 4; k++) rng.next();
        EXPECT_EQ(LW(s + 4), 40u);
        EXPECT_EQ(LBU(s), 0u);
        EXPECT_EQ(LW(s + 8), 100u);
        EXPECT_EQ(LW(s + 16), 300u);
        double len = std::sqrt(std::pow((int32_t)LW(s + 24), 2.0) + std::pow((int32_t)LW(s + 28), 2.0) +
                               std::pow((int32_t)LW(s + 32), 2.0));
        EXPECT_NEAR(len, speed, speed * 0.01) << "shard " << i;
        EXPECT_GT((int32_t)LW(s + 32), 0) << "upwards";
        EXPECT_NEAR((int16_t)LHU(s + 40), 4096, 24) << "a small turn";
        EXPECT_EQ(LW(s + 60) | LW(s + 64) | LW(s + 68), 0u);
    }
    EXPECT_EQ(LW(SEED), rng.seed);
}

// A prop at (x, y, z) of height 80 units whose mesh has 60 quads.
void plant_prop(uint32_t flags) {
    SW(OBJ, flags);
    SW(OBJ + 4, MESH);
    put_vec(OBJ + 8, 40960, 81920, 122880);
    SW(OBJ + 32, 80 * 4096);
    SW(MESH + 40, 60);
    SW(MESH + 44, FACES);
    // Sixty quads are more than the 48 fragments, so the break-up has to stop early. Each word
    // holds the quad in its upper half and the word number in its lower, so a copied word tells
    // where it came from.
    for (uint32_t q = 0; q < 60; q++) {
        for (uint32_t w = 0; w < 16; w++) SW(FACES + 76 * q + 4 * w, 0x10000u * q + w);
        SH(FACES + 76 * q + 68, 0x7000 + q);
        SH(FACES + 76 * q + 70, 0x0100 + q);
    }
}

TEST_F(GameCarsParticles, PropBreaksUpByItsFlags) {
    // Bit 0x01 brings the puffs and 0x02 the burst; 0x20 takes the fragments away and changes the
    // puffs' size and colour. On its own, 0x20 therefore leaves nothing to see.
    struct prop_case {
        uint32_t flags;
        bool burst;
        uint32_t puffs, fragments;
    } cases[] = {{0x03, true, 10, 48}, {0x01, false, 10, 48}, {0x21, false, 10, 0}, {0x20, false, 0, 0}, {0x02, true, 0, 48}};
    for (const auto& c : cases) {
        cars_reset();
        SetUp();
        plant_prop(c.flags);
        SW(FRAME_COUNTER, 500);
        put_vec(VEC2, 57344, 0, 0);
        game_rng rng{LW(SEED)};
        call(PROP_BREAK, OBJ, VEC2);
        EXPECT_EQ(LBU(emitter(0) + 58), c.burst ? 5u : 0xFFu) << c.flags;
        if (c.burst) {
            for (uint32_t k = 0; k < 5; k++) {
                EXPECT_EQ(LW(emitter(k) + 48), 500 + 3 * k);
                EXPECT_EQ(LW(emitter(k) + 52), 519 + 3 * k);
            }
            // In units of 4096: the prop's place 30, less half its height 40, plus 100, gives 90.
            EXPECT_EQ(LW(emitter(0) + 12), 122880u - 40 * 4096 + 409600) << "lifted from half the height";
            EXPECT_EQ(LBU(emitter(0) + 61), 0u);
            EXPECT_EQ(LBU(emitter(0) + 62), 255u);
            EXPECT_EQ(LW(emitter(0) + 20), 0u) << "no velocity";
            for (int i = 0; i < 10; i++) rng.next();
        }
        std::vector<uint32_t> puffs = live_window(PUFF_POOL);
        ASSERT_EQ(puffs.size(), c.puffs) << c.flags;
        for (uint32_t i = 0; i < c.puffs; i++) {
            // Puffs alternate sides, the first on the negative one. From the prop's 10 units in x,
            // puff 0 lies 50 to 149 units down and puff 1 as far up.
            int32_t side = (i & 1) ? 1 : -1;
            int32_t r1 = (int32_t)rng.below(100), r2 = (int32_t)rng.below(100);
            // The size is drawn only under 0x20, between the offsets and the puff's own two draws.
            // The fixed 80 uses no number, so a puff takes five draws with the flag and four
            // without it.
            uint32_t size = (c.flags & 0x20) ? rng.below(100) : 80;
            rng.next();
            rng.next();
            EXPECT_EQ((int32_t)LW(puffs[i] + 16), 40960 + side * (50 + r1) * 4096) << "puff " << i;
            EXPECT_EQ((int32_t)LW(puffs[i] + 20), 81920 + side * (50 + r2) * 4096);
            EXPECT_EQ((int32_t)LW(puffs[i] + 24), 122880 - 409600);
            EXPECT_EQ(LBU(puffs[i] + 51), size) << "puff " << i;
            EXPECT_EQ(LHU(puffs[i] + 44), 10 + 4 * (4 + ((c.flags & 0x20) ? 2u : 3u))) << "colour index 2 or 6";
        }
        // 48 fragments fill the 48-particle ring: the last one moves its oldest end on.
        std::vector<uint32_t> fragments = fragments_of(0x98);
        ASSERT_EQ(fragments.size(), c.fragments) << c.flags;
        // The ring was empty, so slot i holds quad i. The quad's first eight words go to the
        // record at +4 and the next to the one at +8, so word 7 ends the corners and word 8 begins
        // the normals.
        for (uint32_t i = 0; i < c.fragments; i++) {
            uint32_t f = fragments[i];
            EXPECT_EQ(LHU(f + 36), 0x98u);
            EXPECT_EQ(LHU(f + 38), 180u);
            EXPECT_EQ(LBU(f + 50), 255u);
            EXPECT_EQ(LBU(f + 52), 1u);
            EXPECT_EQ(LW(LW(f + 4) + 28), 0x10000u * i + 7) << "the quad's corners";
            EXPECT_EQ(LW(LW(f + 8)), 0x10000u * i + 8) << "the quad's normals";
            EXPECT_EQ(LHU(f + 40), 0x7000 + i);
            EXPECT_EQ(LHU(f + 42), 0x0100 + i);
        }
    }
}

TEST_F(GameCarsParticles, OnlinePropBreakUpKeepsOnlyItsOwnDrawsInTheCosmeticSeed) {
    // The puffs' and fragments' own swaps write back into the cosmetic seed, which the break-up
    // then overwrites with its own stream: its ten puffs' offsets (20 draws). Both peers run
    // the same routine, so the streams stay alike.
    plant_prop(0x01);
    multiplayer_race_mode = 1;
    mp_cosmetic_rng_seed = 0xC0C0A000u;
    SW(SEED, 0x55u);
    put_vec(VEC2, 0, 0, 0);
    call(PROP_BREAK, OBJ, VEC2);
    EXPECT_EQ(LW(SEED), 0x55u);
    // Offline the ten puffs take four draws each, 40 in all; here only two of each four count
    // towards the final seed.
    EXPECT_EQ(mp_cosmetic_rng_seed, rng_after(0xC0C0A000u, 20));
    EXPECT_EQ(fragments_of(0x98).size(), 48u);
}

// A car with index 1: a body of 50 quads, its visual state and parameter block.
void plant_wreck_car(uint8_t own_view) {
    model_spec m;
    m.body = square_mesh(10, 0);
    m.body.vertices.push_back({7, -8, 9});
    // With the mesh's own quad this makes 50, two more than the debris ring has slots. Corner 0
    // uses the vertex added above, whose coordinates differ from one another, and the two marker
    // words are told apart by their upper halves.
    for (uint32_t q = 1; q < 50; q++) m.body.quads.push_back({{4, 3, 2, 1}, {2, 1, 0, 2}, 0xAAAA0000u + q, 0xBBBB0000u + q, 0});
    model_layout l;
    std::vector<uint8_t> b = build_model(m, &l);
    guest_write(MODEL, b.data(), (uint32_t)b.size());
    call(RELOCATE, 1, MODEL);
    uint32_t body = LW(MODEL + 4);
    // Set after the relocation, which would otherwise multiply these raw values by 4096; the
    // centre of the wreck is computed from them.
    put_vec(body + 20, 2000, 4000, 6000);
    SH(body + 64, 0x7123);
    SH(body + 66, 0x0045);
    SW(slot(1, 0), MODEL);
    SW(MODEL + 16, visual(1));
    SW(visual(1) + 484, 0x80179000u);
    put_vec(0x80179000u + 128, 100, 200, 300);
    SB(visual(1) + 493, 1);
    SB(visual(1) + 494, own_view);
}

TEST_F(GameCarsParticles, CarWreckBurstsDarkensFlashesSmokesAndFallsApart) {
    for (uint32_t mode : {0u, 1u}) {
        for (uint8_t own : {1, 0}) {
            cars_reset();
            SetUp();
            plant_wreck_car(own);
            SH(FLASH + 2, 7);
            SW(FRAME_COUNTER, 100);
            // The call divides this vector by 8 in place, towards zero: -9 becomes -1, where an
            // arithmetic shift would give -2, 15 becomes 1 and 32768 becomes 4096.
            put_vec(VEC2, -9, 15, 32768);
            call(WRECK, MODEL, VEC2, mode);
            // The centre: the parameter block's point turned by the body, plus half its place.
            const int32_t centre[3] = {1100, 2200, 3300};
            for (uint32_t k = 0; k < 3; k++) {
                EXPECT_EQ((int32_t)LW(emitter(2) + 4 + 4 * k), centre[k]);
                EXPECT_EQ((int32_t)LW(SHARDS + 72 * 7 + 8 + 4 * k), centre[k]) << "the shards start there";
            }
            EXPECT_EQ((int32_t)LW(emitter(0) + 20), -9) << "the burst takes the undivided vector";
            EXPECT_EQ(LW(emitter(4) + 28), 32768u);
            EXPECT_EQ(LBU(emitter(3) + 61), 1u) << "follows the car";
            EXPECT_EQ(LBU(emitter(3) + 62), 1u);
            EXPECT_EQ(LW(emitter(1) + 48), 103u);
            EXPECT_EQ((int32_t)LW(VEC2), -1);
            EXPECT_EQ(LW(VEC2 + 4), 1u);
            EXPECT_EQ(LW(VEC2 + 8), 4096u);
            EXPECT_EQ(LW(LW(MODEL + 4) + 68), 0x181818u) << "the body dark";
            EXPECT_EQ(LHU(FLASH + 2), own ? 160u : 7u) << "the flash over car 1's view";
            EXPECT_EQ(LHU(FLASH), 0u);
            std::vector<uint32_t> fragments = fragments_of(0xD8);
            ASSERT_EQ(fragments.size(), mode == 0 ? 48u : 0u);
            if (mode != 0) continue;
            uint32_t f = fragments[5];
            EXPECT_EQ(LHU(f + 36), 0xD8u);
            EXPECT_EQ(LHU(f + 38), 20u);
            EXPECT_EQ(LHU(f + 40), 0x7123u);
            EXPECT_EQ(LHU(f + 42), 0x0045u);
            uint32_t vb = LW(f + 4), nb = LW(f + 8);
            EXPECT_EQ((int16_t)LHU(vb), 14) << "corner 0 is vertex 4, doubled";
            EXPECT_EQ((int16_t)LHU(vb + 2), -16);
            EXPECT_EQ((int16_t)LHU(vb + 8 * 3), -20) << "corner 3 is vertex 1: -10 doubled";
            EXPECT_EQ((int16_t)LHU(nb + 4), -4096) << "normals as they are";
            // The fourth halfword of each corner carries a piece of the quad's two marker words:
            // the upper halves 0xAAAA and 0xBBBB in corners 0 and 1, the lower halves, both 5 for
            // this quad, in corners 2 and 3.
            EXPECT_EQ(LHU(vb + 6), 0xAAAAu);
            EXPECT_EQ(LHU(vb + 14), 0xBBBBu);
            EXPECT_EQ(LHU(vb + 22), 5u);
            EXPECT_EQ(LHU(vb + 30), 5u);
            EXPECT_LE(std::abs((int32_t)LW(f + 16) - 1100), 2048) << "launched from the centre";
        }
    }
}

TEST_F(GameCarsParticles, BurstEmittersStartThreeFramesApartAcrossTheCounterWrap) {
    SW(FRAME_COUNTER, 0xFFFFFFFFu);
    put_vec(VEC, 11, 12, 13);
    SW(VEC + 12, 14);
    put_vec(VEC2, 21, 22, 23);
    for (uint32_t k = 0; k < 5; k++) SB(emitter(k) + 3, 0x3C), SB(emitter(k) + 63, 0x3F);
    game_rng rng{LW(SEED)};
    // The last two arguments count by their low byte: 0x101 is stored as 1 at +61 and 0x203 as 3
    // at +62.
    call(BURST, VEC, VEC2, 0x101, 0x203);
    // A start of 0xFFFFFFFF is replaced by 0, while the later ones wrap by themselves: 0xFFFFFFFF
    // + 3 is 2. The end is 19 frames after the start that was stored, so the first emitter ends at
    // 19 and not at 18.
    const uint32_t starts[5] = {0, 2, 5, 8, 11};
    for (uint32_t k = 0; k < 5; k++) {
        uint32_t e = emitter(k);
        EXPECT_EQ(LW(e + 48), starts[k]) << k;
        EXPECT_EQ(LW(e + 52), starts[k] + 19) << k;
        // The random 4.12 value of the system core's routine: r / 50 from -50 up.
        int32_t x = (int32_t)(rng.below(10000) * 4096), q1 = x / 204800;
        int32_t offset = q1 * 4096 + ((x - q1 * 204800) * 4096) / 204800 - 50 * 4096;
        EXPECT_EQ((int32_t)LW(e + 40), offset);
        EXPECT_EQ(LW(e + 44), rng.below(25) << 12);
        EXPECT_EQ(LBU(e), 0u);
        EXPECT_EQ(LBU(e + 1), 6u);
        EXPECT_EQ(LBU(e + 2), 4u);
        EXPECT_EQ(LBU(e + 3), 0x3Cu) << "not written";
        EXPECT_EQ(LW(e + 16), 14u) << "the fourth position word";
        EXPECT_EQ(LW(e + 28), 23u);
        EXPECT_EQ(LW(e + 36) & 0xFFFFFF, 0xEEEEEEu);
        EXPECT_EQ(LHU(e + 56), 0u);
        EXPECT_EQ(LBU(e + 58), 5u);
        EXPECT_EQ(LBU(e + 59), 2u);
        EXPECT_EQ(LBU(e + 60), 60u);
        EXPECT_EQ(LBU(e + 61), 1u);
        EXPECT_EQ(LBU(e + 62), 3u);
        EXPECT_EQ(LBU(e + 63), 0x3Fu);
    }
}

} // namespace

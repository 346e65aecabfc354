// The particle spawners: a spark thrown off a contact, a debris fragment launched from a
// broken prop or a wrecked car (placed, flung and set tumbling), the twenty smoking shards of
// a wreck, a quad of a wheel's trail laid on four corners, a smoke puff and a shard's trail
// puff. In an online race the cosmetic ones draw from the cosmetic random stream.
#include "recomp/game/cars/cars_shared.h"

namespace {

constexpr uint32_t SPARK_SPREAD_RANGE = 10000;
constexpr int32_t SPARK_SPREAD_OFFSET = 20480;   // 5.0
constexpr uint32_t SPARK_DIVISOR = 0xFFFF1000u;  // -15.0
constexpr uint32_t SPARK_LIFT = 4096;
constexpr uint32_t SPARK_SIZE = 4, SPARK_LIFE = 90;
constexpr uint32_t DEBRIS_DIVISOR = 57344;       // 14.0
constexpr uint32_t DEBRIS_FALL = 0xFFFFE000u;    // -2.0 per update
constexpr uint32_t DEBRIS_BRIGHT = 176;
constexpr uint32_t SHARD_LIFE = 40;
constexpr uint32_t SHARD_RISE = 2867;            // 0.7
constexpr uint32_t SHARD_SPEED = 32768, SHARD_SPEED_STEP = 8192;
constexpr int32_t PUFF_RATE_FLOOR = 90111;       // 22.0 in 4.12, less one
constexpr uint32_t PUFF_RISE = 10;
constexpr uint32_t PUFF_LIFE = 750, GREY_PUFF_LIFE = 250, GREY_PUFF = 80, TRAIL_PUFF_GREY = 128, TRAIL_PUFF_LIFE = 40;
constexpr uint32_t TRAIL_PUFF_IMAGE = 19, GREY_PUFF_IMAGE = 1;
constexpr uint32_t PUFF_FLAGS = 0x1001, GREY_PUFF_FLAG = 0x0100, TRAIL_PUFF_FLAGS = 0x1101;
constexpr uint32_t QUAD_FLAGS = 0x0006, ADDITIVE_QUAD_FLAGS = 0x0806, QUAD_LIFE = 0xFFFF;
constexpr uint32_t FIRST_ADDITIVE_KIND = 11;
constexpr uint32_t SMOKE_COLOURS_FROM = 4; // the smoke colour index selects entry 4 + its byte
constexpr uint32_t EFFECT_ALLOWS_PUFFS = 0x01, EFFECT_ALLOWS_SPARKS = 0x04;

// The debris launch's frame: home slots, the tumble's matrix and the turn's, ra.
constexpr uint32_t LAUNCH_FRAME = 88;
constexpr uint32_t LAUNCH_M = 16, LAUNCH_R = 48, LAUNCH_SAVED_RA = 80;
// The shards' frame: home slots, the turn's matrix, ra.
constexpr uint32_t SHARD_FRAME = 56;
constexpr uint32_t SHARD_R = 16, SHARD_SAVED_RA = 48;
constexpr uint32_t STEP_FRAME = 24, STEP_SAVED_RA = 20;

// The three turns of the tumble, about Z, Y and X in that order.
void (**const TURNS[3])(void) = {&psx_fn_800a8308, &psx_fn_800a9dd8, &psx_fn_800a8168};

uint32_t take_particle(uint32_t sk_self, uint32_t pool) {
    R[4] = pool;
    CHARGE(3);
    CALL(8002c2b8);
    return R[2];
}

bool puffs_allowed(void) {
    CHARGE(6);
    return (GET(CAR_EFFECT_FLAGS) & EFFECT_ALLOWS_PUFFS) != 0 && (int32_t)GET(EFFECT_SCALE_RECIPROCAL) > PUFF_RATE_FLOOR;
}

void put_vector(uint32_t v, uint32_t x, uint32_t y, uint32_t z) {
    SW(v, x);
    SW(v + 4, y);
    SW(v + 8, z);
    CHARGE(3);
}

void set_colour(uint32_t p, uint32_t r, uint32_t g, uint32_t b) {
    PUT(PARTICLE_COLOUR, p, 0, r);
    PUT(PARTICLE_COLOUR, p, 1, g);
    PUT(PARTICLE_COLOUR, p, 2, b);
    CHARGE(3);
}

// The colour of effect colour entry k (red, green, blue bytes).
void set_effect_colour(uint32_t p, uint32_t k) {
    uint32_t e = EFFECT_COLOURS + 4 * k;
    set_colour(p, LBU(e), LBU(e + 1), LBU(e + 2));
}

// The square root in 4.12 of n (4.12) with four comparisons and one table read.
uint32_t root_of(uint32_t n) {
    uint32_t lo = 0, step = 16, c = 16;
    for (int k = 0; k < 4; k++) {
        if ((int32_t)n >= (int32_t)(1u << c)) lo = c;
        step >>= 1;
        c = lo + step;
    }
    uint32_t i = lo < 10 ? n << (10 - lo) : SRA(n, lo - 10);
    CHARGE(20);
    return (GET(SQRT_TABLE, i) >> ((30 - lo) >> 1)) << 6;
}

// A random angle (t = (rand AND 63) x scale, negated by `negate`) in radians of 4.12.
uint32_t random_angle(uint32_t sk_self, uint32_t scale, bool negate) {
    uint32_t t = (game_rand(sk_self) & 63) * scale;
    CHARGE(4);
    return negate ? 0u - t : t;
}

} // namespace

// Spark, a0 = its position (moved sideways in place at random), a1 = the vector it flies
// against: one particle of the spark pool, flying back along a1 / 15 and up by 1.0.
void F_8002c32c(void) { ENTRY(8002c32c);
    uint32_t at = R[4], v = R[5];
    uint32_t sp = frame_open(STEP_FRAME);
    frame_save(sp, STEP_SAVED_RA, 31);
    CHARGE(4);
    if (GET(CAR_EFFECT_FLAGS) & EFFECT_ALLOWS_SPARKS) {
        uint32_t r = engine_random_below(sk_self, SPARK_SPREAD_RANGE);
        uint32_t dx = (uint32_t)((int32_t)(r * 4096) / 1000 - SPARK_SPREAD_OFFSET);
        r = engine_random_below(sk_self, SPARK_SPREAD_RANGE);
        uint32_t dy = (uint32_t)((int32_t)(r * 4096) / 1000 - SPARK_SPREAD_OFFSET);
        SW(at, LW(at) + dx);
        SW(at + 4, LW(at + 4) + dy);
        uint32_t p = take_particle(sk_self, SPARK_POOL);
        for (uint32_t k = 0; k < 3; k++) PUT(PARTICLE_POSITION, p, k, LW(at + 4 * k));
        put_vector(GET(PARTICLE_VELOCITY, p), fixed_quotient(LW(v), SPARK_DIVISOR), fixed_quotient(LW(v + 4), SPARK_DIVISOR),
                   fixed_quotient(LW(v + 8), SPARK_DIVISOR) + SPARK_LIFT);
        PUT(PARTICLE_FLAGS, p, PF_STREAK);
        PUT(PARTICLE_SIZE_BYTE, p, SPARK_SIZE);
        PUT(PARTICLE_LIFE, p, SPARK_LIFE);
        PUT(PARTICLE_IMAGE, p, IMAGE_NONE);
        CHARGE(40);
    }
    frame_restore(sp, STEP_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(4);
}

// Debris launch, a0 = where, a1 = the launch vector, a2 = a particle of the debris pool its
// caller dressed: placed near a0 at random, flung along a1 / 14 with a random spread, falling,
// with a random orientation, spin axis and spin; every debris quad bright again. Draws 15
// random numbers.
void F_8002c5dc(void) { ENTRY(8002c5dc);
    uint32_t at = R[4], v = R[5], p = R[6];
    uint32_t sp = frame_open(LAUNCH_FRAME);
    frame_save(sp, LAUNCH_SAVED_RA, 31);
    cosmetic_seed seed = cosmetic_seed_begin();
    uint32_t m = sp + LAUNCH_M, r = sp + LAUNCH_R;
    for (uint32_t j = 0; j < DEBRIS_QUAD_COUNT; j++) {
        for (uint32_t k = 0; k < 3; k++) PUT(FACE_RGB, DEBRIS_QUADS + MESH_FACE_SIZE * j, k, DEBRIS_BRIGHT);
        BACKEDGE(5);
    }
    uint32_t d[3];
    for (uint32_t k = 0; k < 3; k++) d[k] = fixed_quotient(LW(v + 4 * k), DEBRIS_DIVISOR);
    uint32_t s = root_of(fx(d[0], d[0]) + fx(d[1], d[1]) + fx(d[2], d[2]));
    uint32_t place[3], speed[3];
    CHARGE(20);
    for (uint32_t k = 0; k < 3; k++) place[k] = LW(at + 4 * k) + ((game_rand(sk_self) & 127) - 64) * 32;
    for (uint32_t k = 0; k < 3; k++) {
        int32_t f = ((int32_t)(game_rand(sk_self) & 127) - 64) * 4096 / 127;
        speed[k] = d[k] + fx(s, (uint32_t)f);
        CHARGE(8);
    }
    for (uint32_t k = 0; k < 3; k++) PUT(PARTICLE_POSITION, p, k, place[k]);
    put_vector(GET(PARTICLE_VELOCITY, p), speed[0], speed[1], speed[2]);
    put_vector(GET(PARTICLE_ACCELERATION, p), 0, 0, DEBRIS_FALL);
    uint32_t b = game_rand(sk_self);
    transform_identity(m, 0, 0, 0);
    for (uint32_t axis = 0; axis < 3; axis++)
        turn_matrix(sk_self, TURNS[axis], m, r, random_angle(sk_self, 128, (b >> axis) & 1));
    uint32_t rotation = GET(PARTICLE_ROTATION, p);
    call2(sk_self, &psx_fn_8006a5bc, rotation, m);
    for (uint32_t axis = 0; axis < 3; axis++)
        turn_matrix(sk_self, TURNS[axis], m, r, random_angle(sk_self, 256, (b >> (4 + axis)) & 1));
    rotation = GET(PARTICLE_ROTATION, p);
    for (uint32_t k = 0; k < 3; k++) PUT(ROTATION_AXIS, rotation, k, LH(m + 2 * k));
    PUT(ROTATION_ANGLE, rotation, random_angle(sk_self, 32, (b >> 3) & 1));
    PUT(ROTATION_STEP, rotation, random_angle(sk_self, 32, (b >> 4) & 1));
    PUT(PARTICLE_SIZE_BYTE, p, 0);
    cosmetic_seed_end(seed);
    frame_restore(sp, LAUNCH_SAVED_RA, 31);
    frame_close(sp, LAUNCH_FRAME);
    CHARGE(20);
}

// The twenty smoking shards restarted at a0, whatever they are doing: each flies off at a
// random speed in a random upward direction that a small random turn bends at every update.
// Draws 7 random numbers a shard.
void F_8002d800(void) { ENTRY(8002d800);
    uint32_t at = R[4];
    uint32_t sp = frame_open(SHARD_FRAME);
    frame_save(sp, SHARD_SAVED_RA, 31);
    cosmetic_seed seed = cosmetic_seed_begin();
    for (uint32_t i = 0; i < SHARD_COUNT; i++) {
        uint32_t s = SMOKE_SHARDS + SHARD_SIZE * i;
        uint32_t dir = s + SHARD_VELOCITY;
        PUT(SHARD_LEFT, s, SHARD_LIFE);
        PUT(SHARD_AGE, s, 0);
        for (uint32_t k = 0; k < 3; k++) SW(s + SHARD_POSITION + 4 * k, LW(at + 4 * k));
        SW(dir, (game_rand(sk_self) & 255) * 32 - 4096);
        SW(dir + 4, (game_rand(sk_self) & 255) * 32 - 4096);
        SW(dir + 8, SHARD_RISE);
        system_call_with(sk_self, &psx_fn_80026650, dir);
        uint32_t len = R[2];
        for (uint32_t k = 0; k < 3; k++) SW(dir + 4 * k, fixed_div(sk_self, LW(dir + 4 * k), len));
        uint32_t speed = SHARD_SPEED + (game_rand(sk_self) & 15) * SHARD_SPEED_STEP;
        for (uint32_t k = 0; k < 3; k++) SW(dir + 4 * k, fx(LW(dir + 4 * k), speed));
        uint32_t b = game_rand(sk_self);
        transform_identity(s + SHARD_MATRIX, 0, 0, 0);
        for (uint32_t axis = 0; axis < 3; axis++)
            turn_matrix(sk_self, TURNS[axis], s + SHARD_MATRIX, sp + SHARD_R, random_angle(sk_self, 4, (b >> axis) & 1));
        BACKEDGE(30);
    }
    cosmetic_seed_end(seed);
    frame_restore(sp, SHARD_SAVED_RA, 31);
    frame_close(sp, SHARD_FRAME);
    CHARGE(4);
}

// Batched quad of a trail on the corners P0 (a0..a3), P1, P2, P3 (the caller's stack words
// +16, +32, +48) with the kind at +64: stored relative to the origin the first quad since the
// origin flag was cleared took; kinds 11 and 12 are additive.
void F_800303cc(void) { ENTRY(800303cc);
    uint32_t caller = R[29];
    uint32_t p0[4] = {R[4], R[5], R[6], R[7]};
    uint32_t kind = LW(caller + 64);
    uint32_t sp = frame_open(STEP_FRAME);
    frame_save(sp, STEP_SAVED_RA, 31);
    CHARGE(8);
    if (GET(BATCHED_ORIGIN_TAKEN) == 0) {
        for (uint32_t k = 0; k < 4; k++) PUT(BATCHED_QUAD_ORIGIN, k, p0[k]);
        PUT(BATCHED_ORIGIN_TAKEN, 1);
        CHARGE(6);
    }
    uint32_t o[3] = {GET(BATCHED_QUAD_ORIGIN, 0), GET(BATCHED_QUAD_ORIGIN, 1), GET(BATCHED_QUAD_ORIGIN, 2)};
    uint32_t p = take_particle(sk_self, QUAD_POOL);
    for (uint32_t k = 0; k < 3; k++) PUT(PARTICLE_POSITION, p, k, o[k]);
    PUT(PARTICLE_FLAGS, p, kind - FIRST_ADDITIVE_KIND < 2 ? ADDITIVE_QUAD_FLAGS : QUAD_FLAGS);
    PUT(PARTICLE_LIFE, p, QUAD_LIFE);
    PUT(PARTICLE_IMAGE, p, IMAGE_BATCHED);
    // The corners in drawing order: P0, P1, P3, P2.
    uint32_t corners = GET(PARTICLE_CORNERS, p);
    const uint32_t from[4] = {0, caller + 16, caller + 48, caller + 32};
    for (uint32_t c = 0; c < 4; c++)
        for (uint32_t k = 0; k < 3; k++)
            SW(corners + 12 * c + 4 * k, (c == 0 ? p0[k] : LW(from[c] + 4 * k)) - o[k]);
    set_effect_colour(p, GET(QUAD_COLOUR_INDEX, kind));
    frame_restore(sp, STEP_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(40);
}

// Smoke puff, a0 = where, a1 = start size, a2 = colour index, a3 = its velocity or 0 for a
// small random one: an image sprite of the smoke pool that rises, grows and fades; colour
// index 0 is a short grey puff. Only when puffs are allowed and the frame rate is above 22.
void F_80030fc8(void) { ENTRY(80030fc8);
    uint32_t at = R[4], size = R[5] & 0xFF, c = R[6] & 0xFF, v = R[7];
    uint32_t sp = frame_open(STEP_FRAME);
    frame_save(sp, STEP_SAVED_RA, 31);
    cosmetic_seed seed = cosmetic_seed_begin();
    if (puffs_allowed()) {
        uint32_t r1 = game_rand(sk_self), r2 = game_rand(sk_self);
        uint32_t p = take_particle(sk_self, PUFF_POOL);
        for (uint32_t k = 0; k < 3; k++) PUT(PARTICLE_POSITION, p, k, LW(at + 4 * k));
        if (v != 0) put_vector(GET(PARTICLE_VELOCITY, p), LW(v), LW(v + 4), LW(v + 8));
        else put_vector(GET(PARTICLE_VELOCITY, p), (r1 & 3) * 4096, (r2 & 3) * 4096, (r1 & 1) * 4096);
        put_vector(GET(PARTICLE_ACCELERATION, p), 0, 0, PUFF_RISE);
        PUT(PARTICLE_FLAGS, p, PUFF_FLAGS);
        PUT(PARTICLE_SIZE_BYTE, p, size);
        PUT(PARTICLE_IMAGE, p, 0);
        set_effect_colour(p, SMOKE_COLOURS_FROM + GET(SMOKE_COLOUR_INDEX, c));
        PUT(PARTICLE_LIFE, p, PUFF_LIFE);
        CHARGE(20);
        if (c == 0) {
            PUT(PARTICLE_LIFE, p, GREY_PUFF_LIFE);
            set_colour(p, GREY_PUFF, GREY_PUFF, GREY_PUFF);
            PUT(PARTICLE_IMAGE, p, GREY_PUFF_IMAGE);
            PUT(PARTICLE_FLAGS, p, GET(PARTICLE_FLAGS, p) | GREY_PUFF_FLAG);
            CHARGE(8);
        }
    }
    cosmetic_seed_end(seed);
    frame_restore(sp, STEP_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(4);
}

// Trail puff of a shard, a0 = where, a1 = start size: a short still grey sprite of the smoke
// pool, under the smoke puff's conditions. No random numbers.
void F_8003119c(void) { ENTRY(8003119c);
    uint32_t at = R[4], size = R[5] & 0xFF;
    uint32_t sp = frame_open(STEP_FRAME);
    frame_save(sp, STEP_SAVED_RA, 31);
    if (puffs_allowed()) {
        uint32_t p = take_particle(sk_self, PUFF_POOL);
        for (uint32_t k = 0; k < 3; k++) PUT(PARTICLE_POSITION, p, k, LW(at + 4 * k));
        put_vector(GET(PARTICLE_VELOCITY, p), 0, 0, 0);
        put_vector(GET(PARTICLE_ACCELERATION, p), 0, 0, 0);
        PUT(PARTICLE_FLAGS, p, TRAIL_PUFF_FLAGS);
        PUT(PARTICLE_IMAGE, p, TRAIL_PUFF_IMAGE);
        set_colour(p, TRAIL_PUFF_GREY, TRAIL_PUFF_GREY, TRAIL_PUFF_GREY);
        PUT(PARTICLE_SIZE_BYTE, p, size);
        PUT(PARTICLE_LIFE, p, TRAIL_PUFF_LIFE);
        CHARGE(16);
    }
    frame_restore(sp, STEP_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(4);
}

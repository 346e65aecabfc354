// The large one-shot effects: a prop breaking up (an explosion burst, a ring of smoke puffs
// and a tumbling fragment per quad of its mesh), a car's body colour set dark or neutral, a
// car wrecked (burst, dark body, a flash over its view, smoking shards and, in full, its body
// falling apart), and the explosion burst restarted on the five emitters.
#include "recomp/game/cars/cars_shared.h"
#include "recomp/game/records/level_header.h"

namespace {

constexpr uint32_t PROP_SMOKE_RING = 0x01, PROP_BURST = 0x02, PROP_NO_DEBRIS = 0x20;
constexpr uint32_t BURST_LIFT = 409600;          // 100.0
constexpr uint32_t RING_PUFFS = 10;
constexpr uint32_t RING_RANGE = 100, RING_REACH = 204800; // 50.0
constexpr uint32_t RING_SIZE = 80, RING_COLOUR = 6, ALT_RING_COLOUR = 2;
constexpr uint32_t MAX_FRAGMENTS = 48;
constexpr uint32_t PROP_FRAGMENT_FLAGS = 0x98, PROP_FRAGMENT_LIFE = 180;
constexpr uint32_t WRECK_FRAGMENT_FLAGS = 0xD8, WRECK_FRAGMENT_LIFE = 20;
constexpr uint32_t BODY_DARK = 0x181818, BODY_NEUTRAL = 0x808080;
constexpr uint32_t FLASH_START = 160;
constexpr uint32_t WRECK_DIVISOR = 32768;        // 8.0
constexpr uint32_t BURST_KIND_PROP = 0, BURST_KIND_CAR = 1, NO_CAR = 255;

constexpr uint32_t BURST_REPEATS = 0, BURST_LOOP_END = 6, BURST_LOOP_START = 4, BURST_COLOUR = 238;
constexpr uint32_t BURST_OFFSET_RANGE = 50, BURST_HEIGHT_RANGE = 25, BURST_SPACING = 3, BURST_LENGTH = 19;
constexpr uint32_t BURST_FIRST_FRAME = 5, BURST_TICKS = 2, BURST_SIZE = 60;

// The prop's frame: home slots, its position vector P, the zero vector Z, ra.
constexpr uint32_t PROP_FRAME = 48;
constexpr uint32_t PROP_P = 16, PROP_Z = 32, PROP_SAVED_RA = 44;
// The wreck's frame: home slots, the body transform M, the rotated centre W, the centre C, ra.
constexpr uint32_t WRECK_FRAME = 96;
constexpr uint32_t WRECK_M = 16, WRECK_W = 48, WRECK_C = 64, WRECK_SAVED_RA = 88;
constexpr uint32_t STEP_FRAME = 24, STEP_SAVED_RA = 20;


uint32_t take_debris(uint32_t sk_self) {
    R[4] = DEBRIS_POOL;
    CHARGE(3);
    CALL(8002c2b8);
    return R[2];
}

// A fragment of the debris pool taken, marked fading and launched from `at` along `v`.
uint32_t launch_fragment(uint32_t sk_self, uint32_t at, uint32_t v) {
    uint32_t p = take_debris(sk_self);
    PUT(PARTICLE_FADING, p, 1);
    call3(sk_self, &psx_fn_8002c5dc, at, v, p);
    return p;
}

void mark_fragment(uint32_t p, uint32_t flags, uint32_t life) {
    PUT(PARTICLE_FLAGS, p, flags);
    PUT(PARTICLE_LIFE, p, life);
    PUT(PARTICLE_IMAGE, p, IMAGE_NONE);
    CHARGE(6);
}

} // namespace

// Prop break-up, a0 = the level object, a1 = the impact vector: by the object's flags an
// explosion burst above it, a ring of ten smoke puffs at alternating sides, and (unless
// excluded) a tumbling fragment for each of its mesh's first 48 quads.
void F_8002e27c(void) { ENTRY(8002e27c);
    uint32_t object = R[4], impact = R[5];
    uint32_t sp = frame_open(PROP_FRAME);
    frame_save(sp, PROP_SAVED_RA, 31);
    cosmetic_seed seed = cosmetic_seed_begin();
    uint32_t p = sp + PROP_P, z = sp + PROP_Z;
    uint32_t flags = GET(OBJECT_FLAGS, object);
    uint32_t place = object + OBJECT_POSITION;
    uint32_t x = LW(place), y = LW(place + 4), h = LW(place + 8);
    SW(p, x);
    SW(p + 4, y);
    SW(p + 8, h);
    CHARGE(10);
    if (flags & PROP_BURST) {
        SW(p + 8, h - SRA(GET(OBJECT_HEIGHT, object), 1) + BURST_LIFT);
        for (uint32_t k = 0; k < 3; k++) SW(z + 4 * k, 0);
        call4(sk_self, &psx_fn_8003063c, p, z, BURST_KIND_PROP, NO_CAR);
    }
    if (flags & PROP_SMOKE_RING) {
        for (uint32_t i = 0; i < RING_PUFFS; i++) {
            uint32_t side = (i & 1) ? 4096u : 0u - 4096u;
            uint32_t r1 = engine_random_below(sk_self, RING_RANGE);
            SW(p, x + fx(side, r1 * 4096 + RING_REACH));
            uint32_t r2 = engine_random_below(sk_self, RING_RANGE);
            SW(p + 4, y + fx(side, r2 * 4096 + RING_REACH));
            SW(p + 8, h - BURST_LIFT);
            uint32_t size = RING_SIZE, colour = RING_COLOUR;
            CHARGE(14);
            if (flags & PROP_NO_DEBRIS) {
                R[4] = RING_RANGE;
                CHARGE(3);
                CALL(800145f0);
                size = R[2];
                colour = ALT_RING_COLOUR;
            }
            call4(sk_self, &psx_fn_80030fc8, p, size, colour, 0);
            EVENT_CHECK();
        }
    }
    if ((flags & PROP_NO_DEBRIS) == 0) {
        uint32_t mesh = GET(OBJECT_INSTANCE, object);
        uint32_t n = GET(MESH_FACE_COUNT, mesh), q = GET(MESH_FACES, mesh);
        CHARGE(6);
        for (uint32_t i = 0; i < n && i < MAX_FRAGMENTS; i++, q += MESH_FACE_SIZE) {
            uint32_t f = launch_fragment(sk_self, place, impact);
            mark_fragment(f, PROP_FRAGMENT_FLAGS, PROP_FRAGMENT_LIFE);
            word_copy(sk_self, GET(PARTICLE_VERTICES, f), q + FACE_CORNERS, 8);
            word_copy(sk_self, GET(PARTICLE_NORMALS, f), q + FACE_CORNER_EXTRA, 8);
            PUT(PARTICLE_CLUT, f, GET(FACE_CLUT, q));
            PUT(PARTICLE_TPAGE, f, GET(FACE_TPAGE, q));
            BACKEDGE(8);
        }
    }
    cosmetic_seed_end(seed);
    frame_restore(sp, PROP_SAVED_RA, 31);
    frame_close(sp, PROP_FRAME);
    CHARGE(4);
}

// Body colour of car a0: dark (wrecked) when a1 is non-zero, else neutral.
void F_8002e51c(void) { ENTRY(8002e51c);
    uint32_t car = R[4] & 0xFF, dark = R[5] & 0xFF;
    uint32_t sp = frame_open(STEP_FRAME);
    frame_save(sp, STEP_SAVED_RA, 31);
    uint32_t body = GET(CAR_OBJECT_TRANSFORM, car_model(sk_self, car, 0));
    PUT(CAR_PART_COLOUR, body, dark != 0 ? BODY_DARK : BODY_NEUTRAL);
    frame_restore(sp, STEP_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(8);
}

// Car wreck, a0 = the car's near model, a1 = the wreck vector (divided by 8 in place), a2 =
// mode (0 full, else without the falling body): a burst at the body centre along the
// undivided vector, the body dark, a flash over a human player's view, twenty smoking shards
// and, in full, a tumbling fragment for each of the body's first 48 quads.
void F_8002e574(void) { ENTRY(8002e574);
    uint32_t model = R[4], wreck = R[5], mode = R[6] & 0xFF;
    uint32_t sp = frame_open(WRECK_FRAME);
    frame_save(sp, WRECK_SAVED_RA, 31);
    uint32_t m = sp + WRECK_M, w = sp + WRECK_W, c = sp + WRECK_C;
    uint32_t body = GET(CAR_OBJECT_TRANSFORM, model), v = GET(CAR_OBJECT_VISUAL, model);
    word_copy(sk_self, m, body, TRANSFORM_WORDS);
    for (uint32_t k = 0; k < 3; k++) SW(m + TRANSFORM_TRANSLATION + 4 * k, 0);
    long_product(sk_self, m, GET(CAR_VISUAL_PARAMETERS, v) + CAR_PARAMETER_CENTRE.off, w);
    for (uint32_t k = 0; k < 3; k++) {
        uint32_t t = LW(m + TRANSFORM_TRANSLATION + 4 * k);
        SW(c + 4 * k, LW(w + 4 * k) + t + SRA(GET(CAR_PART_TRANSLATION, body, k), 1));
    }
    uint32_t car = GET(CAR_VISUAL_INDEX, v);
    CHARGE(20);
    call4(sk_self, &psx_fn_8003063c, c, wreck, BURST_KIND_CAR, car);
    call2(sk_self, &psx_fn_8002e51c, car, 1);
    CHARGE(3);
    if (GET(CAR_VISUAL_OWN_VIEW, v) != 0) PUT(SCREEN_FLASH_LEVELS, car, FLASH_START);
    system_call_with(sk_self, &psx_fn_8002d800, c);
    for (uint32_t k = 0; k < 3; k++) SW(wreck + 4 * k, fixed_quotient(LW(wreck + 4 * k), WRECK_DIVISOR));
    CHARGE(12);
    if (mode == 0) {
        uint32_t n = GET(CAR_PART_QUAD_COUNT, body), quads = GET(CAR_PART_QUADS, body);
        uint32_t vertices = GET(CAR_PART_VERTICES, body), normals = GET(CAR_PART_NORMALS, body);
        CHARGE(6);
        for (uint32_t i = 0; i < n && i < MAX_FRAGMENTS; i++) {
            const auto q = guest_view_at<16>(quads + CAR_QUAD_SIZE * i);
            uint32_t f = launch_fragment(sk_self, c, wreck);
            mark_fragment(f, WRECK_FRAGMENT_FLAGS, WRECK_FRAGMENT_LIFE);
            uint32_t vb = GET(PARTICLE_VERTICES, f), nb = GET(PARTICLE_NORMALS, f);
            for (uint32_t j = 0; j < 4; j++) {
                uint32_t from = vertices + 8 * GET(CAR_QUAD_VERTEX, q, j);
                uint32_t along = normals + 8 * GET(CAR_QUAD_NORMAL, q, j);
                for (uint32_t k = 0; k < 3; k++) {
                    SH(vb + 8 * j + 2 * k, LHU(from + 2 * k) << 1);
                    SH(nb + 8 * j + 2 * k, LHU(along + 2 * k));
                }
                CHARGE(16);
            }
            // Each corner's texture coordinates into its fourth halfword: c0 and c1 from the
            // upper halves of the quad's two words, c2 and c3 from the lower halves.
            SH(vb + 6, GET(CAR_QUAD_UV_A, q) >> 16);
            SH(vb + 14, GET(CAR_QUAD_UV_B, q) >> 16);
            SH(vb + 22, GET(CAR_QUAD_UV_A, q));
            SH(vb + 30, GET(CAR_QUAD_UV_B, q));
            PUT(PARTICLE_CLUT, f, GET(CAR_PART_CLUT, body));
            PUT(PARTICLE_TPAGE, f, GET(CAR_PART_TPAGE, body));
            BACKEDGE(14);
        }
    }
    frame_restore(sp, WRECK_SAVED_RA, 31);
    frame_close(sp, WRECK_FRAME);
    CHARGE(4);
}

// Explosion burst, a0 = position (four words), a1 = velocity, a2 = kind (0 drifts, 1 follows
// car a3): all five emitters rewritten to fire three frames apart for twenty frames each, with
// random view offsets. Draws 10 random numbers.
void F_8003063c(void) { ENTRY(8003063c);
    uint32_t at = R[4], v = R[5], kind = R[6] & 0xFF, car = R[7] & 0xFF;
    uint32_t sp = frame_open(STEP_FRAME);
    frame_save(sp, STEP_SAVED_RA, 31);
    cosmetic_seed seed = cosmetic_seed_begin();
    for (uint32_t k = 0; k < EMITTER_COUNT; k++) {
        uint32_t e = BURST_EMITTERS + EMITTER_SIZE * k;
        PUT(EMITTER_REPEATS, e, BURST_REPEATS);
        PUT(EMITTER_LOOP_END, e, BURST_LOOP_END);
        PUT(EMITTER_LOOP_START, e, BURST_LOOP_START);
        for (uint32_t i = 0; i < 4; i++) PUT(EMITTER_POSITION, e, i, LW(at + 4 * i));
        for (uint32_t i = 0; i < 3; i++) PUT(EMITTER_VELOCITY, e, i, LW(v + 4 * i));
        for (uint32_t i = 0; i < 3; i++) PUT(EMITTER_COLOUR, e, i, BURST_COLOUR);
        CHARGE(24);
        system_call_with(sk_self, &psx_fn_8001462c, BURST_OFFSET_RANGE);
        PUT(EMITTER_OFFSET_X, e, R[2]);
        system_call_with(sk_self, &psx_fn_800145f0, BURST_HEIGHT_RANGE);
        PUT(EMITTER_OFFSET_Y, e, R[2] << 12);
        uint32_t start = GET(RACE_FRAME_COUNTER) + BURST_SPACING * k;
        if (start == 0xFFFFFFFFu) start = 0;
        PUT(EMITTER_START, e, start);
        PUT(EMITTER_END, e, start + BURST_LENGTH);
        PUT(EMITTER_TICKS, e, 0);
        PUT(EMITTER_FRAME, e, BURST_FIRST_FRAME);
        PUT(EMITTER_TICKS_PER_STEP, e, BURST_TICKS);
        PUT(EMITTER_GROWTH, e, BURST_SIZE);
        PUT(EMITTER_KIND, e, kind);
        PUT(EMITTER_CAR, e, car);
        BACKEDGE(24);
    }
    cosmetic_seed_end(seed);
    frame_restore(sp, STEP_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(4);
}

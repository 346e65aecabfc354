// The per-view update of the effects: the wreck flash over each view, the smoking shards
// (moved, turned and smoking), and every live particle of the four pools aged, moved, grown
// and spun, the dead ones given back to their rings one hole at a time.
#include "recomp/game/cars/cars_shared.h"

namespace {

constexpr uint32_t PAUSED = 1;
constexpr uint32_t FLASH_PACKET = 24, FLASH_WORDS = 5, FLASH_CODE = 0x2A, FLASH_DEPTH = 4;
constexpr int32_t FLASH_END = 130;
constexpr uint32_t FLASH_FADE = 3;
constexpr uint32_t SHARD_PUFF_SIZE = 10;
constexpr uint32_t POOLS = 4;
constexpr uint32_t GROWS = PF_FACING | PF_STREAK;
constexpr uint32_t SMOKE = 0, GREY_SMOKE = 1, SHARD_SMOKE = 19;
constexpr uint32_t SMOKE_GROWTH = 7, GREY_GROWTH = 4;

constexpr uint32_t STEP_FRAME = 24, STEP_SAVED_RA = 20;

uint32_t ask(uint32_t sk_self, void (**routine)(void)) {
    R[31] = sk_self;
    CHARGE(2);
    (*routine)();
    return R[2];
}

} // namespace

// The smoking shards after the flash: each shard with updates left moves by its velocity,
// which its own small turn bends, and leaves a trail puff growing with its age.
void F_8002d70c(void) { ENTRY(8002d70c);
    uint32_t sp = frame_open(STEP_FRAME);
    frame_save(sp, STEP_SAVED_RA, 31);
    CHARGE(2);
    CALL(8002e128);
    for (uint32_t i = 0; i < SHARD_COUNT; i++) {
        uint32_t s = SMOKE_SHARDS + SHARD_SIZE * i;
        int32_t left = (int32_t)GET(SHARD_LEFT, s) - 1;
        PUT(SHARD_LEFT, s, (uint32_t)left);
        CHARGE(6);
        if (left <= 0) {
            PUT(SHARD_LEFT, s, 0);
            BACKEDGE(3);
            continue;
        }
        uint32_t age = (GET(SHARD_AGE, s) + 1) & 0xFF;
        PUT(SHARD_AGE, s, age);
        for (uint32_t k = 0; k < 3; k++) SW(s + SHARD_POSITION + 4 * k, LW(s + SHARD_POSITION + 4 * k) + LW(s + SHARD_VELOCITY + 4 * k));
        long_product(sk_self, s + SHARD_MATRIX, s + SHARD_VELOCITY, s + SHARD_VELOCITY);
        call2(sk_self, &psx_fn_8003119c, s + SHARD_POSITION, GET(SHARD_AGE, s) + SHARD_PUFF_SIZE);
        BACKEDGE(12);
    }
    frame_restore(sp, STEP_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(4);
}

// The wreck flashes of this view: a grey screen over the view, subtracted, fading by 3 an
// update from 160 and gone below 130. With two players each view shows only its own car's.
void F_8002e128(void) { ENTRY(8002e128);
    uint32_t sp = frame_open(STEP_FRAME);
    frame_save(sp, STEP_SAVED_RA, 31);
    bool single = (ask(sk_self, &psx_fn_80014004) & 0xFF) <= 1;
    uint32_t view = ask(sk_self, &psx_fn_80014d38);
    for (uint32_t e = 0; e < 2; e++) {
        uint32_t level = GET(SCREEN_FLASH_LEVELS, e);
        CHARGE(4);
        if ((level & 0xFFFF) == 0 || (!single && view != e + 1)) {
            BACKEDGE(2);
            continue;
        }
        system_call_with(sk_self, &psx_fn_8001274c, FLASH_PACKET);
        uint32_t p = R[2];
        CHARGE(2);
        if (p != 0) {
            uint32_t w = ask(sk_self, &psx_fn_80014db0), h = ask(sk_self, &psx_fn_80014dcc);
            if (!single) h = ((h >> 1) & 0x7FFF) - 1;
            SH(p + 8, 0);
            SH(p + 10, 0);
            SH(p + 12, w);
            SH(p + 14, 0);
            SH(p + 16, 0);
            SH(p + 18, h);
            SH(p + 20, w);
            SH(p + 22, h);
            for (uint32_t k = 0; k < 3; k++) SB(p + 4 + k, level);
            CHARGE(16);
        }
        level = (level - FLASH_FADE) & 0xFFFF;
        CHARGE(4);
        if ((int32_t)(int16_t)level < FLASH_END) {
            level = 0;
        } else if (p != 0) {
            SB(p + 3, FLASH_WORDS);
            SB(p + 7, FLASH_CODE);
            call2(sk_self, &psx_fn_800125a8, FLASH_DEPTH, p);
        }
        PUT(SCREEN_FLASH_LEVELS, e, level);
        EVENT_CHECK();
    }
    frame_restore(sp, STEP_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(4);
}

// The update pass of one view: the flash and the shards, then every particle of the pools the
// executable's list names, in its order, over each pool's live window.
void F_8002f354(void) { ENTRY(8002f354);
    uint32_t sp = frame_open(STEP_FRAME);
    frame_save(sp, STEP_SAVED_RA, 31);
    CHARGE(2);
    CALL(8002d70c);
    bool paused = GET(RACE_STATE_BYTE) == PAUSED;
    for (uint32_t n = 0; n < POOLS; n++) {
        uint32_t pool = GET(EFFECT_POOL_LIST, n);
        uint32_t capacity = GET(POOL_CAPACITY, pool), base = GET(POOL_BASE, pool);
        CHARGE(8);
        for (uint32_t i = GET(POOL_OLDEST, pool);; i = (i + 1) & 0xFF) {
            if (i == capacity) i = 0;
            if (i == GET(POOL_NEXT, pool)) break;
            const auto p = guest_view_at<PARTICLE_SIZE>(base + PARTICLE_SIZE * i);
            uint32_t life = GET(PARTICLE_LIFE, p) & 0xFFFF;
            CHARGE(8);
            if (life != 0) {
                if (!paused) {
                    life = (life - 1) & 0xFFFF;
                    PUT(PARTICLE_LIFE, p, life);
                    uint32_t v = GET(PARTICLE_VELOCITY, p);
                    CHARGE(4);
                    if (v != 0) {
                        for (uint32_t k = 0; k < 3; k++) PUT(PARTICLE_POSITION, p, k, GET(PARTICLE_POSITION, p, k) + LW(v + 4 * k));
                        uint32_t a = GET(PARTICLE_ACCELERATION, p);
                        if (a != 0) for (uint32_t k = 0; k < 3; k++) SW(v + 4 * k, LW(v + 4 * k) + LW(a + 4 * k));
                        CHARGE(16);
                    }
                    uint32_t flags = GET(PARTICLE_FLAGS, p);
                    if (flags & GROWS) {
                        uint32_t kind = GET(PARTICLE_IMAGE, p), size = GET(PARTICLE_SIZE_BYTE, p);
                        if ((kind == SMOKE || kind == SHARD_SMOKE) && (life & 2)) size += SMOKE_GROWTH;
                        else if (kind == GREY_SMOKE && (life & 2)) size += GREY_GROWTH;
                        PUT(PARTICLE_SIZE_BYTE, p, size & 0xFF);
                        CHARGE(10);
                    }
                    if (flags & PF_SPIN) {
                        uint32_t r = GET(PARTICLE_ROTATION, p);
                        PUT(ROTATION_ANGLE, r, GET(ROTATION_ANGLE, r) + GET(ROTATION_STEP, r));
                        CHARGE(5);
                    }
                }
            } else if (i == GET(POOL_OLDEST, pool)) {
                uint32_t oldest = (i + 1) & 0xFF;
                PUT(POOL_OLDEST, pool, oldest == capacity ? 0 : oldest);
                CHARGE(5);
            } else {
                // The particle just older moves into the hole, which travels toward the
                // oldest end and is given back there.
                uint32_t j = i == 0 ? capacity - 1 : i - 1;
                uint32_t q = base + PARTICLE_SIZE * j;
                for (uint32_t w = 0; w < PARTICLE_WORDS; w++) SW(p + 4 * w, LW(q + 4 * w));
                PUT(PARTICLE_LIFE, q, 0);
                CHARGE(32);
            }
            EVENT_CHECK();
        }
    }
    frame_restore(sp, STEP_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(4);
}

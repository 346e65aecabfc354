// A car's visual state and the engine services that change it: the active flag, the colour
// report, the wreck (with its burst end first), the effect reset at respawn, the timed
// burst's start and end, the light level and the effect bits of each view pass; the body
// pulse of a running burst, its restart, the race's pulse reset; the resets of the smoke and
// spark particles and of the burst emitters.
#include "recomp/game/cars/cars_shared.h"

namespace {

constexpr uint32_t MODE_WRECKED = 1;
constexpr uint32_t EFFECT_WRECK = 0x40, EFFECT_BURST = 0x80, EFFECT_STREAKS = 0x20;
constexpr uint32_t WRECK_FULL = 0, WRECK_NO_BODY = 1, WRECK_DARK_ONLY = 2;
constexpr uint32_t BITS_BODY_FADE = 0x01, BITS_STREAKS = 0x02, BITS_PALETTE = 0x04;
constexpr uint32_t BODY_FADE_LEVEL = 48, STREAK_LEVEL = 112, BODY_RESTORE_LEVEL = 128;
constexpr uint32_t PULSE_STEP_MS = 20, PULSE_PHASES = 32, PULSE_BASE = 128, PULSE_GAIN = 8;
constexpr uint32_t NEUTRAL = 0x808080;
constexpr uint32_t EMITTER_OFF = 0xFF;

constexpr uint32_t STEP_FRAME = 24, STEP_SAVED_RA = 20;

// The visual state of car a0 (its low byte) through its near model.
uint32_t visual_of(uint32_t sk_self, uint32_t car) { return GET(CAR_OBJECT_VISUAL, car_model(sk_self, car & 0xFF, 0)); }

void set_body_colour(uint32_t sk_self, uint32_t car, uint32_t colour) {
    PUT(CAR_PART_COLOUR, GET(CAR_OBJECT_TRANSFORM, car_model(sk_self, car, 0)), colour);
}

} // namespace

// Engine service +220, a0 = car, a1 = active flag (low bytes).
void F_80021e34(void) { ENTRY(80021e34);
    uint32_t flag = R[5] & 0xFF;
    uint32_t sp = frame_open(STEP_FRAME);
    frame_save(sp, STEP_SAVED_RA, 31);
    PUT(CAR_VISUAL_ACTIVE, visual_of(sk_self, R[4]), flag);
    frame_restore(sp, STEP_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(6);
}

// Engine service +168: every car reports its colour as white (255 into the bytes at a1, a2, a3).
void F_8002915c(void) { ENTRY(8002915c);
    SB(R[5], 255);
    SB(R[6], 255);
    SB(R[7], 255);
    CHARGE(6);
}

// Engine service +200, a0 = car, a1 = mode, a2, a3 and the caller's first stack word = the
// wreck vector: the timed burst ends; then, when the race and the car allow wreck effects,
// the car is wrecked in full (0), without its falling body (1) or only darkened (2).
void F_80029e10(void) { ENTRY(80029e10);
    uint32_t caller = R[29];
    uint32_t car = R[4] & 0xFF, mode = R[5] & 0xFF;
    SW(caller + 8, R[6]);
    SW(caller + 12, R[7]);
    uint32_t wreck = caller + 8; // x, y, z back to back in the caller's argument area
    uint32_t sp = frame_open(STEP_FRAME);
    frame_save(sp, STEP_SAVED_RA, 31);
    uint32_t model = car_model(sk_self, car, 0);
    uint32_t v = GET(CAR_OBJECT_VISUAL, model);
    system_call_with(sk_self, &psx_fn_8002aff4, GET(CAR_VISUAL_INDEX, v));
    CHARGE(8);
    if ((GET(CAR_EFFECT_FLAGS) & EFFECT_WRECK) != 0 && (GET(CAR_VISUAL_EFFECTS, v) & EFFECT_WRECK) != 0) {
        if (mode == WRECK_FULL || mode == WRECK_NO_BODY) {
            PUT(CAR_VISUAL_ACCEPTS_POSES, v, MODE_WRECKED);
            call3(sk_self, &psx_fn_8002e574, model, wreck, mode);
        } else if (mode == WRECK_DARK_ONLY) {
            PUT(CAR_VISUAL_ACCEPTS_POSES, v, MODE_WRECKED);
            call2(sk_self, &psx_fn_8002e51c, GET(CAR_VISUAL_INDEX, v), 1);
        }
    }
    frame_restore(sp, STEP_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(4);
}

// Engine service +204, a0 = car: every smoke puff and spark of the race and the five burst
// emitters stop; a wrecked car gets its neutral colour back; the car is active, unwrecked and
// whole again.
void F_80029f04(void) { ENTRY(80029f04);
    uint32_t car = R[4] & 0xFF;
    uint32_t sp = frame_open(STEP_FRAME);
    frame_save(sp, STEP_SAVED_RA, 31);
    system_call_with(sk_self, &psx_fn_80030f88, PUFF_POOL);
    system_call_with(sk_self, &psx_fn_80030f88, SPARK_POOL);
    CHARGE(2);
    CALL(80030f5c);
    uint32_t v = visual_of(sk_self, car);
    CHARGE(3);
    if (GET(CAR_VISUAL_ACCEPTS_POSES, v) == MODE_WRECKED) {
        call2(sk_self, &psx_fn_8002e51c, car, 0);
        v = visual_of(sk_self, car);
    }
    PUT(CAR_VISUAL_ACCEPTS_POSES, v, 0);
    PUT(CAR_VISUAL_ACTIVE, v, 1);
    PUT(CAR_VISUAL_POSED_PARTS, v, 0);
    frame_restore(sp, STEP_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(8);
}

// Engine service +212, a0 = car: the timed burst starts (again) from this frame when the car
// may show it and is active.
void F_8002af60(void) { ENTRY(8002af60);
    uint32_t sp = frame_open(STEP_FRAME);
    frame_save(sp, STEP_SAVED_RA, 31);
    uint32_t v = visual_of(sk_self, R[4]);
    CHARGE(4);
    if ((GET(CAR_VISUAL_EFFECTS, v) & EFFECT_BURST) != 0 && GET(CAR_VISUAL_ACTIVE, v) != 0) {
        PUT(CAR_VISUAL_BURST, v, 1);
        PUT(CAR_VISUAL_BURST_START, v, GET(RACE_FRAME_COUNTER));
        PUT(CAR_VISUAL_BURST_AGE, v, 0);
        CHARGE(6);
    }
    frame_restore(sp, STEP_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(4);
}

// Engine service +216, a0 = car: the timed burst ends (the pulse restarted first, so a wrecked
// car keeps its dark colour), the effect mode back to 0.
void F_8002aff4(void) { ENTRY(8002aff4);
    uint32_t car = R[4];
    uint32_t sp = frame_open(STEP_FRAME);
    frame_save(sp, STEP_SAVED_RA, 31);
    uint32_t v = visual_of(sk_self, car);
    system_call_with(sk_self, &psx_fn_8002bd48, GET(CAR_VISUAL_INDEX, v));
    v = visual_of(sk_self, car);
    PUT(CAR_VISUAL_ACCEPTS_POSES, v, 0);
    PUT(CAR_VISUAL_BURST, v, 0);
    PUT(CAR_VISUAL_BURST_AGE, v, 0);
    frame_restore(sp, STEP_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(8);
}

// Engine service +188, a0 = car, a1 = light-beam intensity.
void F_8002bad0(void) { ENTRY(8002bad0);
    uint32_t level = R[5];
    uint32_t sp = frame_open(STEP_FRAME);
    frame_save(sp, STEP_SAVED_RA, 31);
    PUT(CAR_VISUAL_LIGHT_LEVEL, visual_of(sk_self, R[4]), level);
    frame_restore(sp, STEP_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(5);
}

// Engine service +196, a0 = car, a1 = effect bits: on a human player's car that is not
// wrecked, the fade targets of the body colour and the streaks, the streaks on and the palette
// row by the bits (no bits: back to neutral), and the streak fade set going.
void F_8002bb0c(void) { ENTRY(8002bb0c);
    uint32_t bits = R[5];
    uint32_t sp = frame_open(STEP_FRAME);
    frame_save(sp, STEP_SAVED_RA, 31);
    uint32_t v = visual_of(sk_self, R[4]);
    CHARGE(6);
    if (GET(CAR_VISUAL_ACCEPTS_POSES, v) != MODE_WRECKED && GET(CAR_VISUAL_OWN_VIEW, v) != 0) {
        if (bits & BITS_BODY_FADE) {
            PUT(CAR_VISUAL_BODY_TARGET, v, BODY_FADE_LEVEL);
            PUT(CAR_VISUAL_STREAK_TARGET, v, STREAK_LEVEL);
        }
        if (bits & BITS_STREAKS) {
            PUT(CAR_VISUAL_STREAK_TARGET, v, STREAK_LEVEL);
            PUT(CAR_VISUAL_EFFECTS, v, GET(CAR_VISUAL_EFFECTS, v) | EFFECT_STREAKS);
        }
        PUT(CAR_VISUAL_PALETTE_CHOICE, v, (bits & BITS_PALETTE) ? 1 : 0);
        if (bits == 0) {
            PUT(CAR_VISUAL_BODY_TARGET, v, BODY_RESTORE_LEVEL);
            PUT(CAR_VISUAL_STREAK_TARGET, v, 0);
            PUT(CAR_VISUAL_PALETTE_CHOICE, v, 0);
        }
        PUT(CAR_VISUAL_STREAK_FADE, v, 1);
        CHARGE(20);
    }
    frame_restore(sp, STEP_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(4);
}

// The six body pulses restart.
void F_8002bbd8(void) { ENTRY(8002bbd8);
    for (uint32_t c = 0; c < CAR_COUNT; c++) PUT(BODY_PULSE_PHASES, c, 0xFFFFFFFFu);
    CHARGE(14);
}

// One step of car a0's body pulse, by the millisecond clock: a restarted pulse only notes the
// time; else every whole 20 ms advance the phase, and the body colour brightens from 128 to
// 248 and back over 32 phases (the remainder carries over to the next step).
void F_8002bc04(void) { ENTRY(8002bc04);
    uint32_t car = R[4];
    uint32_t sp = frame_open(STEP_FRAME);
    frame_save(sp, STEP_SAVED_RA, 31);
    int32_t phase = (int32_t)GET(BODY_PULSE_PHASES, car);
    CHARGE(4);
    CALL(80010e28);
    uint32_t now = R[2];
    CHARGE(4);
    if (phase < 0) {
        PUT(BODY_PULSE_CLOCKS, car, now);
        PUT(BODY_PULSE_PHASES, car, 0);
        CHARGE(3);
    } else {
        uint32_t last = GET(BODY_PULSE_CLOCKS, car);
        uint32_t d = now > last ? now - last : last - now;
        DIVU(d, PULSE_STEP_MS);
        uint32_t n = LO;
        CHARGE(6);
        if (n != 0) {
            PUT(BODY_PULSE_CLOCKS, car, last + PULSE_STEP_MS * n);
            uint32_t p = ((uint32_t)phase + n) & (PULSE_PHASES - 1);
            PUT(BODY_PULSE_PHASES, car, p);
            uint32_t x = (p & 16) ? PULSE_PHASES - 1 - p : p;
            set_body_colour(sk_self, car, (PULSE_BASE + PULSE_GAIN * x) * 0x010101u);
            CHARGE(14);
        }
    }
    frame_restore(sp, STEP_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(4);
}

// Car a0's pulse restarts, and its body colour goes back to neutral unless it is wrecked.
void F_8002bd48(void) { ENTRY(8002bd48);
    uint32_t car = R[4];
    uint32_t sp = frame_open(STEP_FRAME);
    frame_save(sp, STEP_SAVED_RA, 31);
    PUT(BODY_PULSE_PHASES, car, 0xFFFFFFFFu);
    uint32_t v = visual_of(sk_self, car);
    CHARGE(4);
    if (GET(CAR_VISUAL_ACCEPTS_POSES, v) != MODE_WRECKED) set_body_colour(sk_self, car, NEUTRAL);
    frame_restore(sp, STEP_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(4);
}

// The five burst emitters switched off, the last first.
void F_80030f5c(void) { ENTRY(80030f5c);
    for (uint32_t k = EMITTER_COUNT; k-- > 0;) PUT(EMITTER_FRAME, BURST_EMITTERS + EMITTER_SIZE * k, EMITTER_OFF);
    CHARGE(12);
}

namespace {

// The free's charges: each round, then the return.
constexpr uint32_t FREE_ROUND_HALVES = 7, FREE_END_HALVES = 2;

// The pool's lives cleared at once, from the first round on, where nothing can tell it from the
// rounds one by one: no double in a slot, no event due before the whole charge ends, each life
// on a page that stores inline and none on the pool's header (so the capacity and base read
// once are the ones each round reads). Stops before the first life that is not so; returns the
// rounds made and charged, which the written loop goes on from.
uint32_t lives_cleared_at_once(guest_view<POOL_HEADER_SIZE> pool) {
    if (psx_slots_doubled || pool.host == nullptr) return 0;
    const uint32_t n = GET(POOL_CAPACITY, pool);
    if (psx_cycles.halves + FREE_ROUND_HALVES * n + FREE_END_HALVES >= psx_next_event.halves) return 0;
    const uintptr_t header = (uintptr_t)pool.host;
    uint32_t i = 0;
    for (uint32_t a = PARTICLE_LIFE.at(GET(POOL_BASE, pool)); i < n; i++, a += PARTICLE_SIZE) {
        uint8_t* h = psx_ram + (a & 0x1FFFFEu);
        if (!(psx_page_bits[a >> 12] & SK_PAGE_STORE) || ((uintptr_t)h + 2 > header && (uintptr_t)h < header + POOL_HEADER_SIZE))
            break;
        plain_sh(h, 0);
    }
    CHARGE(FREE_ROUND_HALVES * i);
    return i;
}

} // namespace

// Every particle of pool a0 freed (its capacity read again before each round).
void F_80030f88(void) { ENTRY(80030f88);
    const auto pool = guest_view_at<POOL_HEADER_SIZE>(R[4]);
    for (uint32_t i = lives_cleared_at_once(pool); i < GET(POOL_CAPACITY, pool); i++) {
        PUT(PARTICLE_LIFE, GET(POOL_BASE, pool) + PARTICLE_SIZE * i, 0);
        BACKEDGE(FREE_ROUND_HALVES);
    }
    CHARGE(FREE_END_HALVES);
}

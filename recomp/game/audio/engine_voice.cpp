// A car's engine sound: its engine range from the named engine template at race set-up, and
// the engine voice update that places the engine value in the range, turns it into a pitch
// value of the car's engine sound set and crossfades a human car's two engine voices by the
// throttle with slewed volumes.
#include "recomp/game/audio/audio_shared.h"

namespace {

constexpr int32_t SLEW_STEP = 81920; // 20 volume units x 4096 a step
constexpr uint32_t SECOND_VOICE_PROGRAM = 1;
constexpr uint32_t PITCH_MASK = 0xFF;

// A slewed volume toward its target through the slew step.
uint32_t slewed(uint32_t sk_self, uint32_t current, uint32_t target) {
    R[4] = current;
    R[5] = target;
    CHARGE(4);
    CALL(8001a318);
    return R[2];
}

// The volume byte of a slewed volume (x 4096).
uint32_t volume_byte(uint32_t v) { return SRA(v, 12) & 0xFF; }

} // namespace

// The slew step: a0 the current value toward a1 the target, by at most 81920; v0 the new value.
void F_8001a318(void) { ENTRY(8001a318);
    int32_t current = (int32_t)R[4], target = (int32_t)R[5];
    CHARGE(4);
    if (current < target) {
        int32_t gap = (int32_t)((uint32_t)target - (uint32_t)current);
        RETURN(gap < SLEW_STEP ? (uint32_t)target : (uint32_t)current + SLEW_STEP, 4);
    }
    int32_t gap = (int32_t)((uint32_t)current - (uint32_t)target);
    RETURN(gap <= SLEW_STEP - 1 ? (uint32_t)target : (uint32_t)current - SLEW_STEP, 4);
}

// The engine voice update of car a0 (low byte, signed) with the levels a1 and a2 (low bytes,
// signed, 0..127): the engine pitch value from the place of the engine value in the car's
// range, then for a human car the two voices crossfaded by the throttle, each volume slewed;
// for another car one voice at half the levels.
void F_8001a36c(void) { ENTRY(8001a36c);
    int32_t c = (int8_t)(uint8_t)R[4];
    int32_t left = (int8_t)(uint8_t)R[5], right = (int8_t)(uint8_t)R[6];
    const auto r = guest_view_at<104>(car_sound_record((uint32_t)c));
    uint32_t bottom = GET(CAR_SOUND_RANGE_BOTTOM, r);
    uint32_t pos = GET(CAR_SOUND_ENGINE, r) - bottom;
    uint32_t span = GET(CAR_SOUND_RANGE_TOP, r) - bottom;
    CHARGE(10);
    // An empty range (a template whose top equals its bottom) divided by zero on the console;
    // such a car's engine stays at the bottom of its sound set.
    uint32_t t = span == 0 ? 0 : fixed_div(sk_self, pos, span);
    uint32_t set = ENGINE_SOUND_SET + SOUND_SET_SIZE * GET(CAR_SOUND_SET, r);
    uint32_t lo = GET(SOUND_SET_PITCH_LOW, set), hi = GET(SOUND_SET_PITCH_HIGH, set);
    uint32_t v = lo * 4096u + FX_MUL((hi - lo) * 4096u, t);
    uint32_t pitch = (v >> 12) & PITCH_MASK;
    PUT(CAR_SOUND_PITCH, r, pitch);
    uint32_t bank = GET(CAR_SOUND_BANK, r);
    uint32_t main_program = GET(EFFECT_PROGRAM, SOUND_EFFECT_TABLE);
    CHARGE(16);
    if (c < (int32_t)GET(HUMAN_CAR_COUNT)) {
        uint32_t throttle = GET(CAR_SOUND_THROTTLE, r);
        uint32_t a = (uint32_t)left * 4096u, b = (uint32_t)right * 4096u;
        uint32_t on_left = FX_MUL(a, throttle), on_right = FX_MUL(b, throttle);
        uint32_t targets[4] = {on_left, on_right, a - on_left, b - on_right};
        CHARGE(12);
        for (uint32_t k = 0; k < 2; k++) {
            PUT(CAR_SOUND_MAIN_VOLUME, r, k, slewed(sk_self, GET(CAR_SOUND_MAIN_VOLUME, r, k), targets[k]));
            CHARGE(3);
        }
        for (uint32_t k = 0; k < 2; k++) {
            PUT(CAR_SOUND_SECOND_VOLUME, r, k, slewed(sk_self, GET(CAR_SOUND_SECOND_VOLUME, r, k), targets[2 + k]));
            CHARGE(3);
        }
        uint32_t w = GET(LOOP_POOL_FIRST) + (uint32_t)c;
        repitch_voice(sk_self, w, bank, SECOND_VOICE_PROGRAM, pitch);
        set_voice_volume(sk_self, w, volume_byte(GET(CAR_SOUND_SECOND_VOLUME, r, 0)),
                         volume_byte(GET(CAR_SOUND_SECOND_VOLUME, r, 1)));
        repitch_voice(sk_self, (uint32_t)c, bank, main_program, pitch);
        set_voice_volume(sk_self, (uint32_t)c, volume_byte(GET(CAR_SOUND_MAIN_VOLUME, r, 0)),
                         volume_byte(GET(CAR_SOUND_MAIN_VOLUME, r, 1)));
        CHARGE(2);
        return;
    }
    repitch_voice(sk_self, (uint32_t)c, bank, main_program, pitch);
    set_voice_volume(sk_self, (uint32_t)c, (uint32_t)(left / 2), (uint32_t)(right / 2));
    CHARGE(2);
}

// The engine range of car a0 (low byte) from the engine template named a1 (after the custom
// car audio's choice of a mod car's donor): the last template of that name gives the range and
// the sound set, and the slewed volumes start at 0; v0 = 1, or 0 when no template has the name.
void F_8001aa84(void) { ENTRY(8001aa84);
    car_audio_init_engine();
    uint32_t c = R[4] & 0xFF, name = R[5];
    uint32_t found = 0;
    CHARGE(4);
    for (uint32_t i = 0; i < ENGINE_TEMPLATES; i++) {
        uint32_t e = ENGINE_TEMPLATE + ENGINE_TEMPLATE_SIZE * i;
        R[4] = name;
        R[5] = e + ENGINE_TEMPLATE_NAME;
        CHARGE(5);
        CALL(800a2d98);
        if (R[2] == 0) found = e;
        BACKEDGE(4);
    }
    CHARGE(2);
    if (found == 0) RETURN(0, 2);
    uint32_t r = car_sound_record(c);
    uint32_t top = GET(ENGINE_TEMPLATE_TOP, found), bottom = GET(ENGINE_TEMPLATE_BOTTOM, found);
    PUT(CAR_SOUND_RANGE_TOP, r, top);
    PUT(CAR_SOUND_RANGE_BOTTOM, r, bottom);
    for (uint32_t k = 0; k < 2; k++) {
        PUT(CAR_SOUND_MAIN_VOLUME, r, k, 0);
        PUT(CAR_SOUND_SECOND_VOLUME, r, k, 0);
    }
    PUT(CAR_SOUND_RANGE_SPAN, r, top - bottom);
    PUT(CAR_SOUND_SET, r, GET(ENGINE_TEMPLATE_SOUND_SET, found));
    RETURN(1, 16);
}

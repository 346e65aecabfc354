// The listener the race places at the local player's sound camera, the reverb depth of the
// game voices, and the five car sounds placed in space: each start takes its left and right
// volume from the car's distance and direction to the listener (and, all but the tone variant,
// its fine pitch from the Doppler pitch), keys a voice on and keeps the voice in the car's sound
// record; the stops end them.
#include "recomp/game/audio/audio_shared.h"

namespace {

constexpr uint32_t REVERB_PERCENT = 409600; // 100 x 4096: a level of 4096 is depth 100
constexpr int32_t REVERB_STEP = 4;          // the depth moves by at most 4 a request
constexpr uint32_t REVERB_VOICES = 0xFFFFF; // voices 0..19
constexpr uint32_t EFFECT_LOOP_A_SOFT = 16, EFFECT_LOOP_A_LOUD = 23;
constexpr uint32_t VARIANT_BANK = 1;
constexpr uint32_t VARIANT_SMALL = 2, VARIANT_MEDIUM = 3, VARIANT_LARGE = 4; // the effect ids drawn from

// The key-on volumes of a placed sound: the attenuation bytes of the position scaled by the
// level (floor of byte x level / 4096), each as a signed 16-bit value.
struct placed_volumes {
    int32_t a, b;
};
placed_volumes scaled_volumes(uint32_t sk_self, uint32_t position, uint32_t level) {
    uint32_t packed = attenuation(sk_self, position);
    uint32_t left = (packed >> 8) & 0xFF, right = packed & 0xFF;
    placed_volumes v;
    v.a = (int16_t)(uint16_t)SRA(FX_MUL(left << 12, level), 12);
    v.b = (int16_t)(uint16_t)SRA(FX_MUL(right << 12, level), 12);
    CHARGE(10);
    return v;
}

// The Doppler fine pitch of the car's velocity from its engine pitch value.
uint32_t car_doppler(uint32_t sk_self, uint32_t r) {
    return doppler(sk_self, GET(CAR_SOUND_VELOCITY, r, 0), GET(CAR_SOUND_VELOCITY, r, 1),
                   GET(CAR_SOUND_VELOCITY, r, 2), GET(CAR_SOUND_VELOCITY, r, 3), GET(CAR_SOUND_PITCH, r));
}

// The positional and the second positional sound: a free voice of the one-shot pool (priority
// 0 takes no busy voice), half the scaled volumes, the effect's tone and note at the Doppler
// pitch. Without a voice the key-on refuses voice -1. v0 = 1 when keyed on, else 0.
void start_positional(uint32_t sk_self, uint32_t c, uint32_t id, uint32_t level, field<int16_t> voice_field) {
    int32_t voice = allocate_voice(sk_self, 0, 0);
    uint32_t r = car_sound_record(c);
    placed_volumes v = scaled_volumes(sk_self, r, level);
    uint32_t fine = car_doppler(sk_self, r);
    uint32_t e = effect_entry(id);
    const keyon_tag tag = {c & 0xFF, TAG_SOUND, sk_self};
    CHARGE(8);
    uint32_t k = library_key_on(sk_self, (uint32_t)voice, 0, GET(EFFECT_PROGRAM, e), GET(EFFECT_TONE, e),
                                GET(EFFECT_NOTE, e), fine, (uint32_t)(v.a / 2), (uint32_t)(v.b / 2), &tag);
    PUT(voice_field, r, k);
    RETURN(refused16(k) ? 0u : 1u, 5);
}

// Looped sounds A and B: the looped key-on on the fixed voice at priority 0. v0 = 0 when
// refused, else 1.
void start_looped(uint32_t sk_self, uint32_t c, uint32_t id, uint32_t voice, int32_t left, int32_t right,
                  field<int16_t> voice_field) {
    uint32_t r = car_sound_record(c);
    uint32_t fine = car_doppler(sk_self, r);
    uint32_t e = effect_entry(id);
    const keyon_tag tag = {c & 0xFF, TAG_SOUND, sk_self};
    CHARGE(6);
    uint32_t k = looped_key_on(sk_self, voice, 0, GET(EFFECT_PROGRAM, e), GET(EFFECT_TONE, e), GET(EFFECT_NOTE, e),
                               fine, (uint32_t)left, (uint32_t)right, 0, &tag);
    PUT(voice_field, r, k);
    RETURN(refused16(k) ? 0u : 1u, 5);
}

// The stop of a looped sound: released through the looped key-off while alive; the field keeps
// its value. v0 = 1.
void stop_looped(uint32_t sk_self, uint32_t c, field<int16_t> voice_field) {
    uint32_t field_at = voice_field.at(car_sound_record(c));
    CHARGE(3);
    if (voice_alive(sk_self, field_at)) looped_key_off(sk_self, LH(field_at));
    RETURN(1, 2);
}

} // namespace

// The reverb step: a0 the current depth toward a1 the target, by at most 4; v0 the new depth.
void F_80015cc0(void) { ENTRY(80015cc0);
    int32_t current = (int32_t)R[4], target = (int32_t)R[5];
    int32_t gap = (int32_t)((uint32_t)target - (uint32_t)current);
    CHARGE(4);
    if (gap <= 0) RETURN((int32_t)((uint32_t)current - (uint32_t)target) > REVERB_STEP ? (uint32_t)current - REVERB_STEP
                                                                                     : (uint32_t)target, 4);
    RETURN(gap > REVERB_STEP ? (uint32_t)current + REVERB_STEP : (uint32_t)target, 4);
}

// Audio service slot +52: with the selector a0 (low byte) 0 and the sound not paused, the
// reverb depth of voices 0..19 moves toward the level a1 (4096 = depth 100), at most 4 a call;
// v0 = 1.
void F_80015d04(void) { ENTRY(80015d04);
    uint32_t level = R[5];
    CHARGE(4);
    if ((R[4] & 0xFF) != 0 || GET(SOUND_PAUSED) != 0) RETURN(1, 2);
    R[4] = GET(REVERB_DEPTH_LEVEL);
    R[5] = SRA(FX_MUL(level, REVERB_PERCENT), 12);
    CHARGE(6);
    CALL(80015cc0);
    uint32_t depth = R[2];
    PUT(REVERB_DEPTH_LEVEL, depth);
    R[4] = depth;
    R[5] = depth;
    CHARGE(4);
    CALL(800a66d4);
    PUT(REVERB_ACTIVE, depth != 0 ? 1 : 0);
    R[4] = REVERB_VOICES;
    R[5] = REVERB_VOICES;
    CHARGE(6);
    CALL(800a6b94);
    RETURN(1, 2);
}

// Audio service slot +32: the listener's position, a0..a3; v0 = 1.
void F_80015dd8(void) { ENTRY(80015dd8);
    for (uint32_t k = 0; k < 4; k++) PUT(SOUND_LISTENER, LISTENER_POSITION_WORD + k, R[4 + k]);
    RETURN(1, 6);
}

// Audio service slot +36: the listener's orientation rows, row 1 in a0..a3 and row 2 in the
// fifth to eighth arguments; v0 = 1.
void F_80015e1c(void) { ENTRY(80015e1c);
    for (uint32_t k = 0; k < 4; k++) {
        PUT(SOUND_LISTENER, LISTENER_ROW1_WORD + k, R[4 + k]);
        PUT(SOUND_LISTENER, LISTENER_ROW2_WORD + k, LW(R[29] + 16 + 4 * k));
    }
    RETURN(1, 14);
}

// Audio service slot +40: the listener's velocity, a0..a3; v0 = 1.
void F_80015e7c(void) { ENTRY(80015e7c);
    for (uint32_t k = 0; k < 4; k++) PUT(SOUND_LISTENER, LISTENER_VELOCITY_WORD + k, R[4 + k]);
    RETURN(1, 6);
}

// Audio service slot +112: car a0's positional sound, effect a1, at the record's level; the
// voice in +72.
void F_80016078(void) { ENTRY(80016078);
    uint32_t c = R[4], id = R[5];
    CHARGE(2);
    start_positional(sk_self, c, id, GET(CAR_SOUND_POSITIONAL_LEVEL, car_sound_record(c)), CAR_SOUND_POSITIONAL_VOICE);
}

// Audio service slot +116: stops car a0's positional sound while it is busy; v0 = 1.
void F_800161f4(void) { ENTRY(800161f4); stop_one_shot_sound(sk_self, R[4], CAR_SOUND_POSITIONAL_VOICE); }

// Audio service slot +96: car a0's second positional sound, effect a1, at the level a2 (which
// the record keeps in +64); the voice in +82.
void F_80016280(void) { ENTRY(80016280);
    uint32_t c = R[4], id = R[5], level = R[6];
    PUT(CAR_SOUND_SECOND_LEVEL, car_sound_record(c), level);
    CHARGE(5);
    start_positional(sk_self, c, id, level, CAR_SOUND_SECOND_VOICE);
}

// Audio service slot +100: stops car a0's second positional sound while it is busy; v0 = 1.
void F_80016404(void) { ENTRY(80016404); stop_one_shot_sound(sk_self, R[4], CAR_SOUND_SECOND_VOICE); }

// Audio service slot +72: car a0's looped sound A with effect a1 on the car's fixed voice, for a
// local player's car while at most one local player races (the effect's two flags are kept
// whatever follows): effect 16 at a fifth of the scaled volumes, effect 23 at three fifths, any
// other at a third. v0 = 1, or 0 when the key-on is refused.
void F_80016490(void) { ENTRY(80016490);
    uint32_t c = R[4] & 0xFF, id = R[5] & 0xFF;
    PUT(LOOP_A_EFFECT16, c, id == EFFECT_LOOP_A_SOFT ? 1 : 0);
    PUT(LOOP_A_EFFECT23, c, id == EFFECT_LOOP_A_LOUD ? 1 : 0);
    CHARGE(8);
    if (GET(HUMAN_CAR_COUNT) > 1) RETURN(1, 2);
    if (!local_player_car(c)) RETURN(1, 2);
    uint32_t r = car_sound_record(c);
    placed_volumes v = scaled_volumes(sk_self, r, GET(CAR_SOUND_LOOP_A_LEVEL, r));
    int32_t left, right;
    CHARGE(3);
    if (id == EFFECT_LOOP_A_SOFT) {
        left = v.a / 5;
        right = v.b / 5;
    } else if (id == EFFECT_LOOP_A_LOUD) {
        left = 3 * v.a / 5;
        right = 3 * v.b / 5;
    } else {
        left = v.a / 3;
        right = v.b / 3;
    }
    start_looped(sk_self, c, id, GET(LOOP_A_VOICES, c), left, right, CAR_SOUND_LOOP_A_VOICE);
}

// Audio service slot +76: releases car a0's looped sound A while it is alive; v0 = 1.
void F_800167b0(void) { ENTRY(800167b0); stop_looped(sk_self, R[4], CAR_SOUND_LOOP_A_VOICE); }

// Audio service slot +84: car a0's looped sound B with effect a1 on the car's fixed voice (in an
// online race always player car 0's) at an eighth of the scaled volumes, for a local player's
// car. v0 = 1, or 0 when the key-on is refused.
void F_80016820(void) { ENTRY(80016820);
    uint32_t c = R[4] & 0xFF, id = R[5] & 0xFF;
    CHARGE(4);
    if (!local_player_car(c)) RETURN(1, 2);
    uint32_t r = car_sound_record(c);
    placed_volumes v = scaled_volumes(sk_self, r, GET(CAR_SOUND_LOOP_B_LEVEL, r));
    uint32_t voice = GET(LOOP_B_VOICES, multiplayer_race_mode != 0 ? 0 : c);
    CHARGE(4);
    start_looped(sk_self, c, id, voice, v.a / 8, v.b / 8, CAR_SOUND_LOOP_B_VOICE);
}

// Audio service slot +88: releases car a0's looped sound B while it is alive; v0 = 1.
void F_800169a8(void) { ENTRY(800169a8); stop_looped(sk_self, R[4], CAR_SOUND_LOOP_B_VOICE); }

// Audio service slot +104: car a0's tone-variant sound of effect a1 at the level a2 from bank 1:
// for effects 2, 3 and 4 a tone drawn at random from their ranges (0..3, 4..5, 6..7), else the
// effect id itself; note and fine pitch 60 + tone, a third of the scaled volumes, a voice above
// 0 taken from the one-shot pool at priority 1. In an online race the draws come from the
// cosmetic seed. v0 = 1 when the record's +80 holds a voice afterwards, else 0.
void F_80016a18(void) { ENTRY(80016a18);
    uint32_t c = R[4] & 0xFF, k = R[5] & 0xFF, level = R[6];
    seed_swap seed = cosmetic_seed_begin();
    uint32_t tone = k;
    CHARGE(6);
    if (k == VARIANT_SMALL) tone = random_below(sk_self, 4);
    else if (k == VARIANT_MEDIUM) tone = 4 + random_below(sk_self, 2);
    else if (k == VARIANT_LARGE) tone = 6 + random_below(sk_self, 2);
    int32_t voice = allocate_voice(sk_self, 0, 1);
    uint32_t r = car_sound_record(c);
    placed_volumes v = scaled_volumes(sk_self, r, level);
    CHARGE(3);
    if (voice > 0) {
        const keyon_tag tag = {c, TAG_SOUND, sk_self};
        uint32_t note = CENTRE_NOTE + tone;
        PUT(CAR_SOUND_VARIANT_VOICE, r,
            library_key_on(sk_self, (uint32_t)voice, VARIANT_BANK, GET(EFFECT_PROGRAM, effect_entry(k)), tone, note, note,
                           (uint32_t)(v.a / 3), (uint32_t)(v.b / 3), &tag));
        CHARGE(8);
    }
    uint32_t held = GET(CAR_SOUND_VARIANT_VOICE, r);
    cosmetic_seed_end(seed);
    RETURN(held == NO_VOICE ? 0u : 1u, 5);
}

// What a sound's place and motion mean to the listener: the left and right volume from the
// distance and the stereo pan, and the Doppler fine pitch from the two speeds. All integer,
// in the game's fixed point (4096 = 1.0).
#include "recomp/game/audio/audio_shared.h"

namespace {

constexpr uint32_t DISTANCE_SCALE = 341;     // a twelfth: fx_div(4096, 49152)
constexpr int32_t DISTANCE_LIMIT = 1023000;  // 3000.0 world units, scaled
constexpr int32_t GAIN_DIVISOR = 249;        // DISTANCE_LIMIT >> 12
constexpr int32_t PAN_LIMIT = 12287999;      // dot products beyond it pan fully
constexpr int32_t PAN_DIVISOR = 3000;
constexpr uint32_t HALF_BALANCE = 2048;
constexpr uint32_t SPEED_UNIT = 13503;       // a speed's share of 4096 in the Doppler ratio
constexpr int32_t NORMALISE_ABOVE = 409;     // 0.1: components above it are normalised
constexpr int32_t PITCH_MAX = 127;

// Frames: the length routine reads its vector from a frame of the caller.
constexpr uint32_t DISTANCE_FRAME = 32, DISTANCE_VECTOR = 16;
constexpr uint32_t VOLUME_FRAME = 32, VOLUME_SECOND = 16;
constexpr uint32_t DOPPLER_FRAME = 48, DOPPLER_W = 16, DOPPLER_U = 32;

// Arguments by value: bytes 0 to 15 in a0 to a3, byte b >= 16 at the caller's sp + b.
uint32_t argument_word(uint32_t caller_sp, uint32_t b) { return b < 16 ? R[4 + b / 4] : LW(caller_sp + b); }

uint32_t length_of(uint32_t sk_self, uint32_t vector) {
    R[4] = vector;
    CHARGE(3);
    CALL(80026650);
    return R[2];
}

int32_t magnitude(int32_t v) { return v < 0 ? -v : v; }

// The vector at `at` (x, y, z) divided by its length when each component is above 0.1.
void normalised(uint32_t sk_self, uint32_t at) {
    CHARGE(8);
    for (uint32_t k = 0; k < 3; k++)
        if ((int32_t)LW(at + 4 * k) <= NORMALISE_ABOVE) return;
    uint32_t n = length_of(sk_self, at);
    for (uint32_t k = 0; k < 3; k++) SW(at + 4 * k, fixed_div(sk_self, LW(at + 4 * k), n));
    CHARGE(12);
}

} // namespace

// Volume and pan of the position at a0: v0 = left << 8 | right (0..127 each for an effect
// volume up to 127), 0 beyond the distance limit. Full gain up to a scaled distance of 3096,
// falling linearly to 0 at the limit; the balance splits it by the pan.
void F_80018280(void) { ENTRY(80018280);
    uint32_t p = R[4];
    uint32_t sp = frame_open(VOLUME_FRAME);
    for (uint32_t k = 0; k < 4; k++) SW(sp + VOLUME_SECOND + 4 * k, LW(p + 4 * k));
    for (uint32_t k = 0; k < 4; k++) R[4 + k] = GET(SOUND_LISTENER, LISTENER_POSITION_WORD + k);
    CHARGE(14);
    CALL(80018e04);
    int32_t dist = (int32_t)R[2];
    frame_close(sp, VOLUME_FRAME);
    CHARGE(3);
    if (dist >= DISTANCE_LIMIT) RETURN(0, 2);
    int32_t g = (DISTANCE_LIMIT - dist) / GAIN_DIVISOR;
    if (g > (int32_t)FULL_LEVEL) g = (int32_t)FULL_LEVEL;
    R[4] = p;
    CHARGE(6);
    CALL(80018590);
    uint32_t balance = FX_MUL(R[2], HALF_BALANCE) + HALF_BALANCE;
    uint32_t gl = FX_MUL(FULL_LEVEL - balance, (uint32_t)g), gr = FX_MUL(balance, (uint32_t)g);
    uint32_t m = GET(EFFECT_VOLUME) << 12;
    uint32_t left = ((gl * m) >> 24) & 0xFF, right = ((gr * m) >> 24) & 0xFF;
    RETURN(left << 8 | right, 14);
}

// Stereo pan of the position at a0 against the listener: the offset's dot product with the
// side axis (orientation row 1 x row 2) over 3000, saturating at -4096 and 4096. A source on
// the axis's positive side is louder on the right.
void F_80018590(void) { ENTRY(80018590);
    uint32_t p = R[4];
    uint32_t r1[3], r2[3], d[3];
    for (uint32_t k = 0; k < 3; k++) {
        r1[k] = GET(SOUND_LISTENER, LISTENER_ROW1_WORD + k);
        r2[k] = GET(SOUND_LISTENER, LISTENER_ROW2_WORD + k);
        d[k] = LW(p + 4 * k) - GET(SOUND_LISTENER, LISTENER_POSITION_WORD + k);
    }
    uint32_t side[3] = {FX_MUL(r1[1], r2[2]) - FX_MUL(r2[1], r1[2]), FX_MUL(r1[2], r2[0]) - FX_MUL(r2[2], r1[0]),
                        FX_MUL(r2[1], r1[0]) - FX_MUL(r2[0], r1[1])};
    int32_t dot = (int32_t)(FX_MUL(d[0], side[0]) + FX_MUL(d[1], side[1]) + FX_MUL(d[2], side[2]));
    CHARGE(40);
    if (dot < -PAN_LIMIT) RETURN((uint32_t)-(int32_t)FULL_LEVEL, 3);
    if (dot > PAN_LIMIT) RETURN(FULL_LEVEL, 3);
    RETURN((uint32_t)(dot / PAN_DIVISOR), 5);
}

// Doppler fine pitch: the velocity by value in a0..a3, the base (the fifth argument, signed
// 16-bit). Only the two speeds and whether the listener and the source move the same way
// count; v0 = floor(base x ratio / 4096) within 0..127.
void F_80018760(void) { ENTRY(80018760);
    uint32_t caller_sp = R[29];
    int32_t base = (int16_t)(uint16_t)LW(caller_sp + 16);
    uint32_t sp = frame_open(DOPPLER_FRAME);
    for (uint32_t k = 0; k < 4; k++) {
        SW(sp + DOPPLER_U + 4 * k, argument_word(caller_sp, 4 * k));
        SW(sp + DOPPLER_W + 4 * k, GET(SOUND_LISTENER, LISTENER_VELOCITY_WORD + k));
    }
    CHARGE(18);
    int32_t listener_speed = (int32_t)length_of(sk_self, SOUND_LISTENER.at(LISTENER_VELOCITY_WORD)) / (int32_t)SPEED_UNIT;
    int32_t source_speed = (int32_t)length_of(sk_self, sp + DOPPLER_U) / (int32_t)SPEED_UNIT;
    normalised(sk_self, sp + DOPPLER_W);
    normalised(sk_self, sp + DOPPLER_U);
    int32_t dot = 0;
    for (uint32_t k = 0; k < 3; k++) dot += (int32_t)FX_MUL(LW(sp + DOPPLER_W + 4 * k), LW(sp + DOPPLER_U + 4 * k));
    frame_close(sp, DOPPLER_FRAME);
    int32_t num, den;
    if (dot > 0) {
        num = (int32_t)FULL_LEVEL - listener_speed;
        den = (int32_t)FULL_LEVEL - source_speed;
    } else {
        num = (int32_t)FULL_LEVEL + listener_speed;
        den = (int32_t)FULL_LEVEL + source_speed;
    }
    CHARGE(20);
    // A source at 13503 x 4096 or faster leaves no divisor (the console divided by zero or by
    // a negative speed share): such a pitch is 0, as a negative ratio gives.
    if (den <= 0) RETURN(0, 2);
    uint32_t ratio = fixed_div(sk_self, (uint32_t)num, (uint32_t)den);
    int32_t r = (int16_t)(uint16_t)SRA(FX_MUL((uint32_t)base << 12, ratio), 12);
    CHARGE(8);
    if (r <= 0) RETURN(0, 2);
    RETURN(r > PITCH_MAX ? (uint32_t)PITCH_MAX : (uint32_t)r, 4);
}

// Scaled distance between the vector A (a0..a3) and the vector B (the fifth to eighth
// arguments): the difference scaled by a twelfth, then its length, saturated at 1023000.
void F_80018e04(void) { ENTRY(80018e04);
    uint32_t caller_sp = R[29];
    uint32_t v[3];
    for (uint32_t k = 0; k < 3; k++) v[k] = FX_MUL(argument_word(caller_sp, 16 + 4 * k) - R[4 + k], DISTANCE_SCALE);
    CHARGE(20);
    for (uint32_t k = 0; k < 3; k++)
        if (magnitude((int32_t)v[k]) >= DISTANCE_LIMIT) RETURN((uint32_t)DISTANCE_LIMIT, 3);
    uint32_t sp = frame_open(DISTANCE_FRAME);
    for (uint32_t k = 0; k < 3; k++) SW(sp + DISTANCE_VECTOR + 4 * k, v[k]);
    CHARGE(4);
    uint32_t n = length_of(sk_self, sp + DISTANCE_VECTOR);
    frame_close(sp, DISTANCE_FRAME);
    RETURN((int32_t)n <= DISTANCE_LIMIT ? n : (uint32_t)DISTANCE_LIMIT, 4);
}

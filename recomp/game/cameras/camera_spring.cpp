// The camera spring: one tick of a camera toward a wanted position with its speed and, while
// it speeds up, its acceleration limited.
#include "recomp/game/cameras/cameras.h"

namespace {

// The spring's frame: the three vectors whose lengths it asks, then ra.
constexpr uint32_t SPRING_FRAME = 72;
constexpr uint32_t SPRING_WANTED_VELOCITY = 16;
constexpr uint32_t SPRING_VELOCITY = 32;
constexpr uint32_t SPRING_ACCELERATION = 48;
constexpr uint32_t SPRING_SAVED_RA = 64;

// The argument words after a0..a3, at the caller's sp + 16 + 4 (word - 4).
constexpr uint32_t WORD_VELOCITY = 4, WORD_WANTED = 8, WORD_RESULT = 12, WORD_RATE = 13;
constexpr uint32_t WORD_SPEED_LIMIT = 14, WORD_ACCELERATION_LIMIT = 15, WORD_GAIN = 16;

uint32_t argument(uint32_t caller_sp, uint32_t word) { return LW(caller_sp + 16 + 4 * (word - 4)); }

// A vector of the given length scaled down to the limit when it is longer (signed compare).
void limit_length(uint32_t sk_self, uint32_t v[3], uint32_t length, uint32_t limit) {
    CHARGE(2);
    if (!((int32_t)limit < (int32_t)length)) return;
    uint32_t s = fixed_div(sk_self, limit, length);
    for (uint32_t k = 0; k < 3; k++) v[k] = FX_MUL(v[k], s);
    CHARGE(10);
}

} // namespace

// a0..a3 the camera position P (x, y, z, fourth word); the argument words 4-7 its velocity V,
// 8-11 the wanted position W, 12 the result's address, 13 the rate factor (1000 / dt), 14 the
// speed limit, 15 the acceleration limit, 16 the gain. Writes the new position (and P's
// fourth word) at the result address; v0 = that address. All sums wrap at 32 bits.
void F_80039d54(void) { ENTRY(80039d54);
    uint32_t caller_sp = R[29];
    uint32_t p[3] = {R[4], R[5], R[6]}, fourth = R[7];
    uint32_t v[3], w[3], a[3], b[3];
    for (uint32_t k = 0; k < 3; k++) {
        v[k] = argument(caller_sp, WORD_VELOCITY + k);
        w[k] = argument(caller_sp, WORD_WANTED + k);
    }
    uint32_t result = argument(caller_sp, WORD_RESULT), rate = argument(caller_sp, WORD_RATE);
    uint32_t speed_limit = argument(caller_sp, WORD_SPEED_LIMIT);
    uint32_t acceleration_limit = argument(caller_sp, WORD_ACCELERATION_LIMIT);
    uint32_t gain = argument(caller_sp, WORD_GAIN);
    uint32_t sp = frame_open(SPRING_FRAME);
    frame_save(sp, SPRING_SAVED_RA, 31);
    CHARGE(18);

    // The wanted velocity: a share of the distance per tick, limited to the speed limit.
    for (uint32_t k = 0; k < 3; k++) a[k] = FX_MUL(FX_MUL(w[k] - p[k], gain), rate);
    put_vector(sp + SPRING_WANTED_VELOCITY, a);
    uint32_t wanted_speed = vector_length(sk_self, sp + SPRING_WANTED_VELOCITY);
    CHARGE(10);
    limit_length(sk_self, a, wanted_speed, speed_limit);

    // The acceleration toward it, limited only while the camera is slower than wanted.
    for (uint32_t k = 0; k < 3; k++) b[k] = FX_MUL(a[k] - v[k], rate);
    put_vector(sp + SPRING_WANTED_VELOCITY, a);
    put_vector(sp + SPRING_VELOCITY, v);
    uint32_t speed_wanted = vector_length(sk_self, sp + SPRING_WANTED_VELOCITY);
    uint32_t speed_now = vector_length(sk_self, sp + SPRING_VELOCITY);
    CHARGE(12);
    if ((int32_t)speed_now < (int32_t)speed_wanted) {
        put_vector(sp + SPRING_ACCELERATION, b);
        limit_length(sk_self, b, vector_length(sk_self, sp + SPRING_ACCELERATION), acceleration_limit);
    }

    // One tick of velocity, then of position (the tick's length is 1 / rate seconds).
    uint32_t tick = fixed_div(sk_self, ONE, rate);
    for (uint32_t k = 0; k < 3; k++) v[k] += FX_MUL(b[k], tick);
    tick = fixed_div(sk_self, ONE, rate);
    for (uint32_t k = 0; k < 3; k++) p[k] += FX_MUL(v[k], tick);
    for (uint32_t k = 0; k < 3; k++) SW(result + 4 * k, p[k]);
    SW(result + 12, fourth);
    frame_restore(sp, SPRING_SAVED_RA, 31);
    frame_close(sp, SPRING_FRAME);
    RETURN(result, 30);
}

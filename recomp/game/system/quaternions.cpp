// The game's quaternions (x, y, z, w; 4096 = 1.0) and its two interpolations: a rotation
// matrix to a quaternion, an axis and angle to a quaternion, a quaternion to a rotation, the
// spherical interpolation of two quaternions and the linear one of two vectors. None of them
// normalises anything; every truncation is the game's.
#include "recomp/game/records/fixed_maths.h"
#include "recomp/game/system/system_core.h"

namespace {

constexpr uint32_t ONE = 4096;
constexpr uint32_t HALF = 2048;
constexpr uint32_t TWO = 8192;
constexpr int32_t NEAR_LIMIT = 4096 / 1000; // closer rotations interpolate linearly
constexpr int32_t TABLE_BITS = 10;
constexpr uint32_t ROOT_SCALE = 6; // the table's root of v, shifted up: the root of v / 4096

// Arguments by value: bytes 0 to 15 in a0 to a3, byte b >= 16 at the caller's sp + b.
uint32_t argument_word(uint32_t caller_sp, uint32_t b) { return b < 16 ? R[4 + b / 4] : LW(caller_sp + b); }

uint32_t element(uint32_t matrix, uint32_t r, uint32_t c) {
    return GET(MATRIX_ELEMENT, matrix, 3 * r + c);
}

// The square root of a positive 32-bit v through the table, scaled to 4096 = 1.0.
uint32_t root_of(uint32_t v) {
    int32_t e = 0;
    for (int32_t step = 16; step >= 2; step /= 2)
        if ((int32_t)v >= (int32_t)(1u << (e + step))) e += step;
    uint32_t index = e >= TABLE_BITS ? SRA(v, (uint32_t)(e - TABLE_BITS)) : v << (TABLE_BITS - e);
    uint32_t root = GET(SQRT_TABLE, index) >> ((30 - e) / 2);
    CHARGE(30);
    return root << ROOT_SCALE;
}

// The sine or cosine routine of angle a; v0.
uint32_t angle_function(uint32_t sk_self, void (**routine)(void), uint32_t a) {
    R[4] = a;
    R[31] = sk_self;
    CHARGE(2);
    (*routine)();
    return R[2];
}

} // namespace

// Matrix to quaternion: a0 the output, a1 a fixed_matrix holding a rotation; v0 = a0. With a
// positive trace w is the largest component; otherwise the axis with the largest diagonal
// element (the lower one on a tie) leads, its two successors taken from the executable's
// table.
void F_8006a5bc(void) { ENTRY(8006a5bc);
    uint32_t out = R[4], m = R[5];
    uint32_t q[4];
    uint32_t trace = element(m, 0, 0) + element(m, 1, 1) + element(m, 2, 2);
    CHARGE(8);
    if ((int32_t)trace > 0) {
        uint32_t s = root_of(trace + ONE);
        uint32_t r = fixed_div(sk_self, HALF, s);
        q[QUATERNION_W] = fixed_mul(s, HALF);
        q[0] = fixed_mul(r, element(m, 2, 1) - element(m, 1, 2));
        q[1] = fixed_mul(r, element(m, 0, 2) - element(m, 2, 0));
        q[2] = fixed_mul(r, element(m, 1, 0) - element(m, 0, 1));
        CHARGE(40);
    } else {
        uint32_t i = 0;
        if ((int32_t)element(m, 0, 0) < (int32_t)element(m, 1, 1)) i = 1;
        if ((int32_t)element(m, i, i) < (int32_t)element(m, 2, 2)) i = 2;
        uint32_t j = GET(AXIS_SUCCESSOR_TABLE, i);
        uint32_t k = GET(AXIS_SUCCESSOR_TABLE, j);
        uint32_t s = root_of(element(m, i, i) - element(m, j, j) - element(m, k, k) + ONE);
        q[i] = fixed_mul(s, HALF);
        uint32_t r = fixed_div(sk_self, HALF, s);
        q[QUATERNION_W] = fixed_mul(r, element(m, k, j) - element(m, j, k));
        q[j] = fixed_mul(r, element(m, i, j) + element(m, j, i));
        q[k] = fixed_mul(r, element(m, i, k) + element(m, k, i));
        CHARGE(60);
    }
    for (uint32_t c = 0; c < 4; c++) PUT(QUATERNION_COMPONENT, out, c, q[c]);
    RETURN(out, 6);
}

// Axis and angle to quaternion: a0 the output, a1 the angle, argument bytes 8 to 23 the unit
// axis by value (x in a2, y in a3, z at the caller's sp + 16); v0 = a0. The half angle is a1 / 2
// rounded toward zero; x, y, z are the axis times its sine and w its cosine.
void F_8006aabc(void) { ENTRY(8006aabc);
    uint32_t out = R[4], angle = R[5];
    uint32_t caller_sp = R[29];
    uint32_t axis[3] = {argument_word(caller_sp, 8), argument_word(caller_sp, 12), argument_word(caller_sp, 16)};
    system_div(sk_self, angle, TWO);
    uint32_t whole = LO, part = HI;
    system_div(sk_self, part * ONE, TWO);
    uint32_t half = whole * ONE + LO;
    CHARGE(16);
    uint32_t s = angle_function(sk_self, &psx_fn_80010adc, half);
    uint32_t c = angle_function(sk_self, &psx_fn_80010afc, half);
    for (uint32_t i = 0; i < 3; i++) PUT(QUATERNION_COMPONENT, out, i, fixed_mul(axis[i], s));
    PUT(QUATERNION_COMPONENT, out, QUATERNION_W, c);
    RETURN(out, 16);
}

// Quaternion to matrix: the quaternion by value in a0 to a3 (x, y, z, w), the output
// fixed_matrix's address the argument word at byte 16. Only the nine rotation elements are
// written, each as its low 16 bits.
void F_8006abe4(void) { ENTRY(8006abe4);
    uint32_t x = R[4], y = R[5], z = R[6], w = R[7];
    uint32_t out = argument_word(R[29], 16);
    uint32_t x2 = fixed_mul(x, TWO), y2 = fixed_mul(y, TWO), z2 = fixed_mul(z, TWO);
    uint32_t xx = fixed_mul(x, x2), yy = fixed_mul(y, y2), zz = fixed_mul(z, z2);
    uint32_t xy = fixed_mul(x, y2), xz = fixed_mul(x, z2), yz = fixed_mul(y, z2);
    uint32_t wx = fixed_mul(w, x2), wy = fixed_mul(w, y2), wz = fixed_mul(w, z2);
    const uint32_t m[9] = {ONE - (zz + yy), xy - wz,          xz + wy,
                           xy + wz,         (ONE - zz) - xx,  yz - wx,
                           xz - wy,         yz + wx,          (ONE - xx) - yy};
    for (uint32_t e = 0; e < 9; e++) PUT(MATRIX_ELEMENT, out, e, m[e]);
    CHARGE(80);
}

// Spherical interpolation: a0 the output, a1 t (0 = A, 4096 = B), argument bytes 8 to 23
// quaternion A and 24 to 39 quaternion B by value; v0 = a0. A is negated when the two lie
// more than a quarter turn apart in quaternion space; rotations that nearly coincide take the
// linear weights.
void F_8006ad78(void) { ENTRY(8006ad78);
    uint32_t out = R[4], t = R[5];
    uint32_t caller_sp = R[29];
    uint32_t a[4], b[4];
    for (uint32_t c = 0; c < 4; c++) {
        a[c] = argument_word(caller_sp, 8 + 4 * c);
        b[c] = argument_word(caller_sp, 24 + 4 * c);
    }
    uint32_t d = fixed_mul(a[0], b[0]) + fixed_mul(a[1], b[1]) + fixed_mul(a[2], b[2]) + fixed_mul(a[3], b[3]);
    CHARGE(30);
    if ((int32_t)d < 0) {
        d = 0u - d;
        for (uint32_t c = 0; c < 4; c++) a[c] = 0u - a[c];
        CHARGE(10);
    }
    uint32_t k0, k1;
    CHARGE(3);
    if ((int32_t)(ONE - d) > NEAR_LIMIT) {
        uint32_t theta = angle_function(sk_self, &psx_fn_80010bb4, d);
        uint32_t st = angle_function(sk_self, &psx_fn_80010adc, theta);
        k0 = fixed_div(sk_self, angle_function(sk_self, &psx_fn_80010adc, fixed_mul(theta, ONE - t)), st);
        k1 = fixed_div(sk_self, angle_function(sk_self, &psx_fn_80010adc, fixed_mul(theta, t)), st);
        CHARGE(20);
    } else {
        k0 = ONE - t;
        k1 = t;
        CHARGE(2);
    }
    for (uint32_t c = 0; c < 4; c++)
        PUT(QUATERNION_COMPONENT, out, c, fixed_mul(k0, a[c]) + fixed_mul(k1, b[c]));
    RETURN(out, 30);
}

// Vector interpolation: a0 the output fixed_vector, a1 t, argument bytes 8 to 23 vector A and
// 24 to 39 vector B by value; v0 = a0. The fourth word is a copy of A's.
void F_8006b1a8(void) { ENTRY(8006b1a8);
    uint32_t out = R[4], t = R[5];
    uint32_t caller_sp = R[29];
    for (uint32_t c = 0; c < 3; c++) {
        uint32_t a = argument_word(caller_sp, 8 + 4 * c), b = argument_word(caller_sp, 24 + 4 * c);
        PUT(VECTOR_COMPONENT, out, c, fixed_mul(a, ONE - t) + fixed_mul(b, t));
        CHARGE(10);
    }
    PUT(VECTOR_COMPONENT, out, 3, argument_word(caller_sp, 20));
    RETURN(out, 5);
}

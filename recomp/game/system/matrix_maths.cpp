// The game's vector and matrix maths (4096 = 1.0): the re-orthonormalisation of a rotation
// whose columns have drifted, the length of a vector through the square-root table, and the
// products of a 64-bit matrix with a 16-bit one in either order, both records passed by value.
// Every truncation and wrap-around is the game's.
#include "recomp/game/records/fixed_maths.h"
#include "recomp/game/system/system_core.h"

namespace {

// The re-orthonormalisation's frame: its working vectors (the columns, the unit vectors and
// the two remainders, 16 bytes each), then ra.
constexpr uint32_t ORTHO_FRAME = 240;
constexpr uint32_t ORTHO_COLUMN = 16; // column k at 16 + 16 k
constexpr uint32_t ORTHO_UNIT = 64;   // unit vector k at 64 + 16 k
constexpr uint32_t ORTHO_REST = 112;  // the remainders of columns 1 and 2 at 112 and 128
constexpr uint32_t ORTHO_SAVED_RA = 232;

constexpr uint32_t LENGTH_SATURATED = 0x7FFFFFFFu;
constexpr uint32_t LENGTH_SATURATED_HIGH = 32;
constexpr int32_t TABLE_BITS = 10; // table indices 1024 to 4095 carry ten bits below the top pair

// Argument bytes of a routine that takes records by value: bytes 0 to 15 travel in a0 to
// a3, byte b >= 16 lies at the caller's sp + b.
uint32_t argument_word(uint32_t caller_sp, uint32_t b) {
    return b < 16 ? R[4 + b / 4] : LW(caller_sp + b);
}
int64_t argument_half(uint32_t caller_sp, uint32_t b) {
    uint32_t w = argument_word(caller_sp, b & ~3u);
    return (int16_t)(uint16_t)((b & 2) != 0 ? w >> 16 : w);
}
int64_t argument_long(uint32_t caller_sp, uint32_t b) {
    return (int64_t)((uint64_t)argument_word(caller_sp, b + 4) << 32 | argument_word(caller_sp, b));
}

// One element of a product: three 64 x 16-bit products, each shifted right by 12 on its own
// before they are added, all modulo 2^64.
uint64_t product_term(int64_t a, int64_t b) { return (uint64_t)((int64_t)((uint64_t)a * (uint64_t)b) >> 12); }

// The product of the long_matrix at argument byte `a` and the fixed_matrix at byte `b`, the
// long one on the left or on the right, into the long_matrix whose address is the argument
// word at byte 120. All nine elements are formed before the first is stored.
void long_product(uint32_t caller_sp, uint32_t a, uint32_t b, bool long_on_left) {
    constexpr uint32_t OUT = 120;
    uint64_t m[9];
    for (uint32_t i = 0; i < 3; i++)
        for (uint32_t j = 0; j < 3; j++) {
            uint64_t sum = 0;
            for (uint32_t k = 0; k < 3; k++) {
                uint32_t long_at = long_on_left ? 3 * i + k : 3 * k + j;
                uint32_t short_at = long_on_left ? 3 * k + j : 3 * i + k;
                sum += product_term(argument_long(caller_sp, a + 8 * long_at), argument_half(caller_sp, b + 2 * short_at));
            }
            m[3 * i + j] = sum;
            CHARGE(30);
        }
    uint32_t out = argument_word(caller_sp, OUT);
    for (uint32_t e = 0; e < 9; e++) {
        PUT(LONG_MATRIX_WORD, out, 2 * e, (uint32_t)m[e]);
        PUT(LONG_MATRIX_WORD, out, 2 * e + 1, (uint32_t)(m[e] >> 32));
        CHARGE(4);
    }
    CHARGE(3);
}

// The length of the vector at `at` through the length routine; v0 of its 64-bit result.
uint32_t length_of(uint32_t sk_self, uint32_t at) {
    R[4] = at;
    CHARGE(2);
    CALL(80026650);
    return R[2];
}

void put_vector(uint32_t at, const uint32_t v[3]) {
    for (uint32_t i = 0; i < 3; i++) PUT(VECTOR_COMPONENT, at, i, v[i]);
    CHARGE(3);
}

// A vector divided component by component (x, then y, then z) by a length.
void divide_vector(uint32_t sk_self, uint32_t v[3], uint32_t length) {
    for (uint32_t i = 0; i < 3; i++) v[i] = fixed_div(sk_self, v[i], length);
    CHARGE(24);
}

uint32_t dot(const uint32_t a[3], const uint32_t b[3]) {
    CHARGE(12);
    return fixed_mul(a[0], b[0]) + fixed_mul(a[1], b[1]) + fixed_mul(a[2], b[2]);
}

} // namespace

// Re-orthonormalises the rotation of the fixed_matrix at a0 (Gram-Schmidt on its columns):
// column 0 is made a unit vector, column 1 loses its part along it and is made a unit vector,
// column 2 loses its parts along both. Each element is stored as its low 16 bits; the padding
// and the translation are left alone. A column of length 0 goes through the console's
// division by zero.
void F_80025be4(void) { ENTRY(80025be4);
    uint32_t matrix = R[4];
    uint32_t sp = frame_open(ORTHO_FRAME);
    frame_save(sp, ORTHO_SAVED_RA, 31);
    uint32_t c[3][3], u[3][3];
    for (uint32_t k = 0; k < 3; k++) {
        for (uint32_t r = 0; r < 3; r++) c[k][r] = GET(MATRIX_ELEMENT, matrix, 3 * r + k);
        put_vector(sp + ORTHO_COLUMN + 16 * k, c[k]);
        CHARGE(9);
    }
    for (uint32_t r = 0; r < 3; r++) u[0][r] = c[0][r];
    divide_vector(sk_self, u[0], length_of(sk_self, sp + ORTHO_COLUMN));
    put_vector(sp + ORTHO_UNIT, u[0]);

    uint32_t d1 = dot(u[0], c[1]);
    for (uint32_t r = 0; r < 3; r++) u[1][r] = c[1][r] - fixed_mul(d1, u[0][r]);
    put_vector(sp + ORTHO_REST, u[1]);
    divide_vector(sk_self, u[1], length_of(sk_self, sp + ORTHO_REST));
    put_vector(sp + ORTHO_UNIT + 16, u[1]);

    uint32_t d2 = dot(c[2], u[0]);
    uint32_t d3 = dot(c[2], u[1]);
    for (uint32_t r = 0; r < 3; r++) u[2][r] = (c[2][r] - fixed_mul(d2, u[0][r])) - fixed_mul(d3, u[1][r]);
    CHARGE(18);
    put_vector(sp + ORTHO_REST + 16, u[2]);
    divide_vector(sk_self, u[2], length_of(sk_self, sp + ORTHO_REST + 16));
    put_vector(sp + ORTHO_UNIT + 32, u[2]);

    for (uint32_t k = 0; k < 3; k++)
        for (uint32_t r = 0; r < 3; r++) PUT(MATRIX_ELEMENT, matrix, 3 * r + k, u[k][r]);
    CHARGE(18);
    frame_restore(sp, ORTHO_SAVED_RA, 31);
    frame_close(sp, ORTHO_FRAME);
    CHARGE(3);
}

// Length of the vector of three words at a0 (x, y, z): the square root of the 64-bit sum of
// squares through the table; v0 the low and v1 the high word of the 64-bit length. A sum at
// or beyond 2^63 gives 0x7FFFFFFF (v1 = 32) rather than wrapping into a small length. The sum
// passes through the 8 bytes below the caller's sp.
void F_80026650(void) { ENTRY(80026650);
    uint32_t v = R[4];
    int64_t x = (int32_t)GET(VECTOR_COMPONENT, v, 0);
    int64_t y = (int32_t)GET(VECTOR_COMPONENT, v, 1);
    int64_t z = (int32_t)GET(VECTOR_COMPONENT, v, 2);
    uint64_t s = (uint64_t)(x * x) + (uint64_t)(y * y) + (uint64_t)(z * z);
    SW(R[29] - 8, (uint32_t)s);
    SW(R[29] - 4, (uint32_t)(s >> 32));
    CHARGE(20);
    if ((s >> 63) != 0) {
        R[3] = LENGTH_SATURATED_HIGH;
        RETURN(LENGTH_SATURATED, 4);
    }
    // e: the largest even power of two not above the sum, by halving steps.
    int32_t e = 0;
    if (s >= 1ull << 32) e = 32;
    for (int32_t step = 16; step >= 2; step /= 2)
        if (s >= 1ull << (e + step)) e += step;
    uint32_t index = e >= TABLE_BITS ? (uint32_t)(s >> (e - TABLE_BITS)) : (uint32_t)(s << (TABLE_BITS - e));
    uint64_t root = GET(SQRT_TABLE, index);
    int32_t k = (30 - e) / 2;
    uint64_t length = k >= 0 ? root >> k : root << -k;
    R[3] = (uint32_t)(length >> 32);
    RETURN((uint32_t)length, 30);
}

// A times B for a long_matrix A (argument bytes 0 to 87) and a fixed_matrix B (bytes 88 to
// 119), both by value; the output long_matrix's address is the argument word at byte 120.
// Only the nine elements of the output are written.
void F_80026884(void) { ENTRY(80026884);
    long_product(R[29], 0, 88, true);
}

// B times A for a fixed_matrix B (argument bytes 0 to 31) and a long_matrix A (bytes 32 to
// 119), both by value; the output long_matrix's address is the argument word at byte 120.
void F_800273ec(void) { ENTRY(800273ec);
    long_product(R[29], 32, 0, false);
}

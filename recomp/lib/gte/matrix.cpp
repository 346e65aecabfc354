// The geometry library's products and rotations: a matrix times a vector of 32-bit
// components in two coprocessor products (the components split into a high and a low part),
// bracketed by the custom-track precision hooks; a matrix times a vector of 16-bit
// components in one product; and the rotations of a matrix about X, Y and Z by the sine and
// cosine table on the processor's multiplier.
#include "generated/recomp/lib/gte/lib_gte.h"
#include "recomp/lib/gte/long_product.h"
#include "recomp/lib/gte/records.h"
#include "runtime/guest/gte.h"
#include "runtime/guest/guest.h"
#include "runtime/guest/hooks.h"

namespace {

// The products: the rotation matrix times IR (unshifted, then shifted) or times V0, no
// translation.
constexpr uint32_t MVMVA_IR = gte_mvmva(0, 3, 3, false);
constexpr uint32_t MVMVA_IR_SHIFTED = gte_mvmva(0, 3, 3, true);
constexpr uint32_t MVMVA_V0_SHIFTED = gte_mvmva(0, 0, 3, true);
static_assert(MVMVA_IR == 0x0041E012u && MVMVA_IR_SHIFTED == 0x0049E012u && MVMVA_V0_SHIFTED == 0x00486012u);

constexpr uint32_t ANGLE_MASK = 0xFFF; // 4096 units a turn

// The long-vector product's charges in half cycles: the rotation's load, a component's split,
// the rest.
constexpr uint64_t LOAD_ROTATION_HALVES = 12, SPLIT_HALVES = 5, LONG_PRODUCT_HALVES = 40;

// The high and low parts of a component: v = high x 32768 + low, both carrying v's sign.
void split(uint32_t v, uint32_t& high, uint32_t& low) {
    if ((int32_t)v >= 0) {
        high = SRA(v, 15);
        low = v & 0x7FFF;
    } else {
        uint32_t m = 0u - v;
        high = 0u - (m >> 15);
        low = 0u - (m & 0x7FFF);
    }
    CHARGE(SPLIT_HALVES);
}

void load_rotation(uint32_t matrix_at) {
    const auto matrix = guest_view_at<20>(matrix_at);
    uint32_t w[5];
    for (uint32_t i = 0; i < 5; i++) w[i] = GET(MATRIX_WORDS, matrix, i);
    for (uint32_t i = 0; i < 5; i++) GTE_SET_CONTROL(GTE_R11R12 + i, w[i]);
    CHARGE(LOAD_ROTATION_HALVES);
}

// The long-vector product at once, where nothing can tell it from the two products through
// the coprocessor: no double in any slot (the tests' switch), and the matrix, the input and
// the output in memory that plain host accesses reach. Every load comes before the first store
// (so the output may be the input or lie on the matrix), the coprocessor is left as the second
// product leaves it, and the charges are the written path's. False where that path must run.
bool long_product_at_once(uint32_t matrix_at, uint32_t in, uint32_t out) {
    if (psx_slots_doubled) return false;
    const uint8_t* m = guest_plain_run(matrix_at, 20, false);
    const uint8_t* v = guest_plain_run(in, 12, false);
    uint8_t* o = guest_plain_run(out, 12, true);
    if (!m || !v || !o) return false;
    uint32_t w[5], x[3];
    for (uint32_t k = 0; k < 5; k++) w[k] = plain_lw(m + 4 * k);
    for (uint32_t k = 0; k < 3; k++) x[k] = plain_lw(v + 4 * k);
    for (uint32_t k = 0; k < 5; k++) GTE_SET_CONTROL(GTE_R11R12 + k, w[k]);
    int32_t a[9];
    long_product_elements(w, a);
    uint32_t r[3];
    int64_t low_sums[3];
    long_product_rows(a, x, r, low_sums);
    for (uint32_t i = 0; i < 3; i++) {
        plain_sw(o + 4 * i, r[i]);
        R[8 + i] = r[i];
    }
    leave_shifted_product(low_sums);
    R[2] = out;
    CHARGE(LOAD_ROTATION_HALVES + 3 * SPLIT_HALVES + LONG_PRODUCT_HALVES);
    return true;
}

// The sine and cosine of the angle from the table; a negative angle mirrors the sine.
[[gnu::always_inline]] inline void sine_cosine(uint32_t angle, int32_t& s, int32_t& c) {
    bool negative = (int32_t)angle < 0;
    uint32_t index = (negative ? 0u - angle : angle) & ANGLE_MASK;
    uint32_t entry = GET(SINE_COSINE_TABLE, index);
    c = (int32_t)SRA(entry, 16);
    s = (int16_t)entry;
    if (negative) s = -s;
    CHARGE(10);
}

// (a x b + c x d) >> 12 with every product and the sum on 32 bits.
uint32_t turn(int32_t a, int32_t b, int32_t c, int32_t d) {
    return SRA((uint32_t)a * (uint32_t)b + (uint32_t)c * (uint32_t)d, 12);
}

enum axis_t { AXIS_X, AXIS_Y, AXIS_Z };

// Turns rows r and q of each column of the matrix read by `load` (element k) and written by
// `store`: (c r - s q, s r + c q) for X and Z (rows 1, 2 and 0, 1), (c r + s q, c q - s r) for
// Y (rows 0, 2); the rotation stands on the left. The stores go row by row; the result is
// the old m[q][2], the last product's factor.
template <axis_t axis, typename Load, typename Store>
[[gnu::always_inline]] inline int32_t turn_rows(int32_t s, int32_t c, Load load, Store store) {
    constexpr uint32_t r = axis == AXIS_X ? 1 : 0, q = axis == AXIS_Z ? 1 : 2;
    int32_t mr[3], mq[3];
#pragma GCC unroll 3
    for (uint32_t j = 0; j < 3; j++) {
        mr[j] = load(3 * r + j);
        mq[j] = load(3 * q + j);
    }
    uint32_t nr[3], nq[3];
#pragma GCC unroll 3
    for (uint32_t j = 0; j < 3; j++) {
        if (axis == AXIS_Y) {
            nr[j] = turn(c, mr[j], s, mq[j]);
            nq[j] = turn(c, mq[j], -s, mr[j]);
        } else {
            nr[j] = turn(c, mr[j], -s, mq[j]);
            nq[j] = turn(s, mr[j], c, mq[j]);
        }
    }
#pragma GCC unroll 3
    for (uint32_t j = 0; j < 3; j++) store(3 * r + j, nr[j]);
#pragma GCC unroll 3
    for (uint32_t j = 0; j < 3; j++) store(3 * q + j, nq[j]);
    return mq[2];
}

// Turns the matrix at `matrix` about `axis`, HI and LO keeping the product the routine forms
// last. Where the matrix is a plain run for stores its halfwords move as plain host accesses
// (no call, event check or coprocessor store lies between the loads and the stores), else
// through the guest's loads and stores.
template <axis_t axis> void rotate(uint32_t angle, uint32_t matrix_at) {
    int32_t s, c;
    sine_cosine(angle, s, c);
    int32_t last;
    if (uint8_t* p = guest_plain_run(matrix_at, 18, true)) {
        last = turn_rows<axis>(
            s, c, [p](uint32_t k) { return (int32_t)plain_lh(p + 2 * k); },
            [p](uint32_t k, uint32_t v) { plain_sh(p + 2 * k, v); });
    } else {
        last = turn_rows<axis>(
            s, c, [matrix_at](uint32_t k) { return (int32_t)(int16_t)GET(MATRIX_M, matrix_at, k); },
            [matrix_at](uint32_t k, uint32_t v) { PUT(MATRIX_M, matrix_at, k, v); });
    }
    MULT((uint32_t)c, (uint32_t)last);
    R[2] = matrix_at;
    CHARGE(70);
}

} // namespace

// The matrix a0 times the vector of 32-bit components a1, into a2 (a2 may be a1): each
// component in a high and a low part, two products, result[i] = (high product << 3) + the
// low product >> 12, which is the floor of the exact product / 4096 for components below
// 2^30 in magnitude. Beyond that the coprocessor keeps 16 bits of the high part, as the
// console does; the custom-track hooks around the routine repair it on custom tracks.
// v0 = a2; t0..t2 = the results. The matrix stays in the rotation registers.
void F_800a2ba8(void) { ENTRY(800a2ba8);
    uint32_t matrix = R[4], in = R[5], out = R[6];
    track_precision_record precision = {};
    track_precision_begin(&precision, matrix, in, out);
    if (long_product_at_once(matrix, in, out)) {
        track_precision_finish(&precision);
        return;
    }
    load_rotation(matrix);
    uint32_t high[3], low[3];
    for (uint32_t i = 0; i < 3; i++) split(GET(LONG_VECTOR, in, i), high[i], low[i]);
    for (uint32_t i = 0; i < 3; i++) GTE_SET(GTE_IR1 + i, high[i]);
    GTE(MVMVA_IR);
    uint32_t p_high[3], p_low[3];
    for (uint32_t i = 0; i < 3; i++) p_high[i] = GTE_GET(GTE_MAC1 + i);
    for (uint32_t i = 0; i < 3; i++) GTE_SET(GTE_IR1 + i, low[i]);
    GTE(MVMVA_IR_SHIFTED);
    for (uint32_t i = 0; i < 3; i++) p_low[i] = GTE_GET(GTE_MAC1 + i);
    for (uint32_t i = 0; i < 3; i++) {
        uint32_t r = (p_high[i] << 3) + p_low[i];
        PUT(LONG_VECTOR, out, i, r);
        R[8 + i] = r;
    }
    R[2] = out;
    CHARGE(LONG_PRODUCT_HALVES);
    track_precision_finish(&precision);
}

// The matrix a0 times the vector of 16-bit components a1, into the three halfwords at a2
// (its pad stays): (m v) >> 12, saturated to 16 bits. v0 = a2; t0..t2 = the results. The
// matrix stays in the rotation registers.
void F_800a6378(void) { ENTRY(800a6378);
    uint32_t matrix = R[4], in = R[5], out = R[6];
    load_rotation(matrix);
    GTE_LOAD(GTE_VXY0, in);
    GTE_LOAD(GTE_VZ0, in + 4);
    GTE(MVMVA_V0_SHIFTED);
    for (uint32_t i = 0; i < 3; i++) R[8 + i] = GTE_GET(GTE_IR1 + i);
    for (uint32_t i = 0; i < 3; i++) PUT(SHORT_VECTOR, out, i, R[8 + i]);
    R[2] = out;
    CHARGE(14);
}

// Turns the matrix a1 about X by the angle a0 (4096 a turn). v0 = a1.
void F_800a8168(void) { ENTRY(800a8168); rotate<AXIS_X>(R[4], R[5]); }

// Turns the matrix a1 about Z by the angle a0. v0 = a1.
void F_800a8308(void) { ENTRY(800a8308); rotate<AXIS_Z>(R[4], R[5]); }

// Turns the matrix a1 about Y by the angle a0. v0 = a1.
void F_800a9dd8(void) { ENTRY(800a9dd8); rotate<AXIS_Y>(R[4], R[5]); }

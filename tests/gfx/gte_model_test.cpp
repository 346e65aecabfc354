// The perspective transform, MVMVA and the lighting commands against slow, plain models of
// their formulas written here (floor divisions, explicit wrap-around, a table of named
// fields), over many register inputs with a bias towards the limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "runtime/gfx/psx_gte.h"
#include "tests/support/sandbox.h"

namespace {

// ---------------------------------------------------------------------------
// Plain arithmetic of the model

int64_t floordiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    // C++ division truncates toward zero, so an inexact quotient with mixed signs is one too high.
    // For -1 / 4096 the truncated q is 0 with remainder -1, and the result becomes -1, as an
    // arithmetic shift right by 12 would give.
    if (a % b != 0 && ((a < 0) != (b < 0))) q -= 1;
    return q;
}

// The accumulator holds 44 bits: a sum outside wraps around by 2^44.
int64_t wrap44(int64_t s) {
    // The result lies in -2^43 .. 2^43 - 1: a sum of exactly 2^43 comes back as -2^43.
    const int64_t m = int64_t(1) << 44;
    while (s >= m / 2) s -= m;
    while (s < -m / 2) s += m;
    return s;
}

int32_t low32(int64_t v) {
    // Masking in unsigned arithmetic and subtracting 2^32 by hand gives the two's complement value
    // without a narrowing conversion that is out of range. 0xFFFFFFFF becomes -1. No flag is
    // raised for the lost high bits.
    uint64_t u = (uint64_t)v & 0xFFFFFFFFull;
    return u >= 0x80000000ull ? (int32_t)(int64_t)(u - 0x100000000ull) : (int32_t)u;
}

// The flag bit is set only when the value really changes: v equal to lo or hi passes without it.
// Bits are only added, so one flag word can collect the results of a whole command.
int64_t limit(int64_t v, int64_t lo, int64_t hi, uint32_t& flag, int bit) {
    if (v < lo) {
        flag |= 1u << bit;
        return lo;
    }
    if (v > hi) {
        flag |= 1u << bit;
        return hi;
    }
    return v;
}

// A MAC1..3 sum (n = 1..3): overflow bits, 44-bit wrap, optional shift, low 32 bits.
int32_t mac(int n, int64_t sum, bool sf, uint32_t& flag) {
    // Both tests look at the sum before it wraps; afterwards no overflow could be seen. Positive
    // overflow of n = 1, 2, 3 sets bits 30, 29, 28 and negative overflow sets bits 27, 26, 25.
    if (sum > (int64_t(1) << 43) - 1) flag |= 1u << (31 - n);
    if (sum < -(int64_t(1) << 43)) flag |= 1u << (28 - n);
    int64_t v = wrap44(sum);
    // The shift comes before the cut to 32 bits, so with sf set, bits 32 to 43 of the sum still
    // reach the result.
    if (sf) v = floordiv(v, 4096);
    return low32(v);
}

// Bit 31 is derived from the listed bits alone. Bits 22 to 19 and 12 are left out on purpose of
// the comparison: a limited IR3, colour or IR0 is reported in FLAG but does not raise the summary.
uint32_t finish_flag(uint32_t flag) {
    const int summary_bits[] = {30, 29, 28, 27, 26, 25, 24, 23, 18, 17, 16, 15, 14, 13};
    for (int b : summary_bits)
        if (flag & (1u << b)) return flag | 0x80000000u;
    return flag;
}

// Reciprocal division, straight from its description.
uint32_t model_divide(uint32_t h, uint32_t d) {
    static int table[257];
    for (int i = 0; i <= 256; i++) {
        // Entry 0 is (1024 + 1) / 2 - 257 = 255. Entry 256 is (512 + 1) / 2 - 257 = -1, which is
        // why negative entries are raised to 0.
        int e = (0x40000 / (i + 256) + 1) / 2 - 257;
        table[i] = e < 0 ? 0 : e;
    }
    // Shifts d until bit 15 is its top bit, with h scaled by the same amount so the quotient is
    // unchanged. The loop needs d in 1 .. 0xFFFF, because it finds no bit to stop at for 0.
    int z = 0;
    while (((d << z) & 0x8000) == 0) z++;
    int64_t dn = (int64_t)d << z, hn = (int64_t)h << z;
    // The index rounds to the nearest entry and reaches (0x7FFF + 0x40) / 128 = 256, hence 257
    // entries. For h = 1, d = 1: z = 15, dn = 0x8000, index 0, u = 512, t = 65536 and then 131072,
    // n = 65536, which is 1.0 with 16 fraction bits.
    int64_t u = table[((dn & 0x7FFF) + 0x40) / 128] + 257;
    int64_t t = floordiv(0x80 - dn * u, 256) + 0x20000;
    t = floordiv(t * u + 0x80, 256);
    int64_t n = floordiv(hn * t + 0x8000, 65536);
    return n > 0x1FFFF ? 0x1FFFF : (uint32_t)n;
}

// ---------------------------------------------------------------------------
// Inputs, biased towards the limits

struct rng {
    // The state must not be zero, since the shifts and xors would then yield zero for ever. Each
    // test starts its own generator from this value, so a reported case number comes back on the
    // next run.
    uint64_t s = 0x243F6A8885A308D3ull;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return (uint32_t)(s >> 16);
    }
    // Both ends are included. The span hi - lo + 1 has to fit in int32_t.
    int32_t range(int32_t lo, int32_t hi) { return lo + (int32_t)(next() % (uint32_t)(hi - lo + 1)); }
    int16_t s16() {
        static const int16_t edges[] = {0, 1, -1, 0x7FFF, -0x8000, 0x1000, -0x1000, 0x7FFE};
        // A quarter of the draws come from the edge list, so products and sums at the limits turn
        // up often instead of almost never.
        if (next() % 4 == 0) return edges[next() % 8];
        return (int16_t)next();
    }
    int32_t s32() {
        static const int32_t edges[] = {0, 1, -1, INT32_MAX, INT32_MIN, 0x10000, -0x10000, 0x00FFFFFF};
        // One quarter edges, one quarter small values that seldom overflow, and half full-width
        // words.
        uint32_t k = next() % 4;
        if (k == 0) return edges[next() % 8];
        if (k == 1) return range(-100000, 100000);
        return (int32_t)next();
    }
};

// The mask on lo stops its sign bits from spilling into the upper half: pack(-1, 2) is 0x0002FFFF.
uint32_t pack(int32_t lo, int32_t hi) { return ((uint32_t)hi << 16) | ((uint32_t)lo & 0xFFFF); }

// Elements are stored row by row, two to a control word, so words 1 and 3 each straddle two rows.
// The ninth element sits alone in the fifth word.
void put_matrix(uint32_t first, const int16_t m[9]) {
    gte_ctc2(first, pack(m[0], m[1]));
    gte_ctc2(first + 1, pack(m[2], m[3]));
    gte_ctc2(first + 2, pack(m[4], m[5]));
    gte_ctc2(first + 3, pack(m[6], m[7]));
    gte_ctc2(first + 4, (uint32_t)(int32_t)m[8]);
}

// ---------------------------------------------------------------------------
// Perspective transform

struct rtps_in {
    int16_t rt[9];
    int32_t tr[3];
    int32_t ofx, ofy;
    uint16_t h;
    int16_t dqa;
    int32_t dqb;
    int16_t v[3];
    bool sf, lm;
    // Horizontal scale about the screen centre; exactly 1.0 skips the floating-point step in the
    // model.
    double scale;
};

struct rtps_out {
    // Indexed by register number: entry 0 is MAC0 or IR0, and 1 to 3 belong to the three matrix
    // rows.
    int32_t mac[4], ir[4];
    uint32_t sz3, sxy2, flag;
};

rtps_out model_rtps(const rtps_in& in) {
    rtps_out o{};
    uint32_t f = 0;
    int64_t lo = in.lm ? 0 : -0x8000;
    int64_t s[3];
    for (int i = 0; i < 3; i++) {
        // Matrix products carry 12 fraction bits, so the translation is multiplied by 4096 to line
        // up: an element of 0x1000 times 101 is 101 * 4096.
        int64_t sum = (int64_t)in.tr[i] * 4096;
        for (int j = 0; j < 3; j++) sum += (int64_t)in.rt[3 * i + j] * in.v[j];
        o.mac[i + 1] = mac(i + 1, sum, in.sf, f);
        // The unshifted sum is kept because the depth is always taken at sum / 4096, even when sf
        // is clear and MAC3 holds the unshifted value.
        s[i] = wrap44(sum);
    }
    o.ir[1] = (int32_t)limit(o.mac[1], lo, 0x7FFF, f, 24);
    o.ir[2] = (int32_t)limit(o.mac[2], lo, 0x7FFF, f, 23);
    int64_t zs = floordiv(s[2], 4096);
    // The IR3 value is limited from MAC3, but its flag bit follows the shifted depth, so the flag
    // of this call is thrown away. With sf clear and a depth of 100, MAC3 is 409600 and IR3
    // becomes 0x7FFF, yet bit 22 stays clear.
    uint32_t unused = 0;
    o.ir[3] = (int32_t)limit(o.mac[3], lo, 0x7FFF, unused, 22);
    if (zs > 0x7FFF || zs < lo) f |= 1u << 22;
    o.sz3 = (uint32_t)limit(zs, 0, 0xFFFF, f, 18);
    uint32_t n;
    if (zs < 0) {
        n = 0x1FFFF;
        f |= 1u << 18 | 1u << 17;
    } else if (in.h < 2 * o.sz3) {
        // A depth of 0 never gets here, as no unsigned h is below 0, so model_divide is always
        // given a divisor of at least 1.
        n = model_divide(in.h, o.sz3);
    } else {
        n = 0x1FFFF;
        f |= 1u << 17;
    }
    // n and the offsets both have 16 fraction bits. The sums stay in 64 bits: overflow of 32 bits
    // is only flagged, and the screen position below comes from the full value.
    int64_t x = (int64_t)o.ir[1] * n + in.ofx, y = (int64_t)o.ir[2] * n + in.ofy;
    for (int64_t p : {x, y}) {
        if (p > INT32_MAX) f |= 1u << 16;
        if (p < INT32_MIN) f |= 1u << 15;
    }
    int64_t sx = floordiv(x, 65536), sy = floordiv(y, 65536);
    if (in.scale != 1.0) {
        // Only the distance from the whole-pixel centre is scaled, and the total is truncated
        // toward zero. With centre 160, sx 163 and scale 0.75 the result is 162.25, so 162.
        int64_t c = floordiv(in.ofx, 65536);
        sx = (int64_t)std::trunc((double)c + (double)(sx - c) * in.scale);
    }
    // Limiting comes after scaling, so a point that the scale brings back inside the range sets no
    // flag.
    sx = limit(sx, -1024, 1023, f, 14);
    sy = limit(sy, -1024, 1023, f, 13);
    o.sxy2 = pack((int32_t)sx, (int32_t)sy);
    int64_t m0 = (int64_t)n * in.dqa + in.dqb;
    if (m0 > INT32_MAX) f |= 1u << 16;
    if (m0 < INT32_MIN) f |= 1u << 15;
    o.mac[0] = low32(m0);
    // 0x1000FFF is the last value whose quotient by 4096 is 4096, so anything above it is limited.
    // The test uses the wrapped MAC0: a positive overflow that wraps to a negative number gives
    // IR0 = 0.
    if (o.mac[0] > 0x1000FFF) {
        o.ir[0] = 4096;
        f |= 1u << 12;
    } else if (o.mac[0] < 0) {
        o.ir[0] = 0;
        f |= 1u << 12;
    } else {
        o.ir[0] = floordiv(o.mac[0], 4096);
    }
    o.flag = finish_flag(f);
    return o;
}

rtps_in random_rtps(rng& r) {
    rtps_in in{};
    // Half the cases are ordinary scenes that mostly reach the division; the other half use
    // extreme values to exercise wrap-around, limits and flags.
    bool typical = r.next() % 2 == 0;
    for (auto& e : in.rt) e = typical ? (int16_t)r.range(-0x1000, 0x1000) : r.s16();
    for (int i = 0; i < 3; i++) in.tr[i] = typical ? r.range(-5000, 5000) : r.s32();
    // Replaces the depth drawn above with one mostly in front of the camera, keeping a few
    // negative ones.
    if (typical) in.tr[2] = r.range(-200, 20000);
    for (auto& e : in.v) e = typical ? (int16_t)r.range(-2000, 2000) : r.s16();
    in.ofx = typical ? r.range(-320, 320) * 65536 + r.range(0, 65535) : r.s32();
    in.ofy = typical ? r.range(-240, 240) * 65536 + r.range(0, 65535) : r.s32();
    in.h = typical ? (uint16_t)r.range(100, 1200) : (uint16_t)r.s16();
    in.dqa = r.s16();
    in.dqb = r.s32();
    in.sf = r.next() % 4 != 0;
    in.lm = r.next() % 3 == 0;
    static const double scales[] = {1.0, 1.0, 0.75, 1.3333333333333333, 0.5625};
    in.scale = scales[r.next() % 5];
    return in;
}

// k selects the vector register pair, 0 to 2. Everything else goes to shared control registers, so
// loading several inputs for one command works only if they differ in v alone.
void load_rtps(const rtps_in& in, int k) {
    put_matrix(0, in.rt);
    for (int i = 0; i < 3; i++) gte_ctc2(5 + (uint32_t)i, (uint32_t)in.tr[i]);
    gte_ctc2(24, (uint32_t)in.ofx);
    gte_ctc2(25, (uint32_t)in.ofy);
    gte_ctc2(26, in.h);
    gte_ctc2(27, (uint32_t)(int32_t)in.dqa);
    gte_ctc2(28, (uint32_t)in.dqb);
    gte_mtc2(2 * (uint32_t)k, pack(in.v[0], in.v[1]));
    gte_mtc2(2 * (uint32_t)k + 1, (uint32_t)(int32_t)in.v[2]);
    gte_set_widescreen(in.scale);
}

TEST(GteModel, RtpsMatchesThePlainModel) {
    sandbox_reset();
    gte_reset();
    rng r;
    for (int i = 0; i < 4000; i++) {
        rtps_in in = random_rtps(r);
        // Clears what the previous case left in the registers and puts the scale back before the
        // new inputs are loaded.
        gte_reset();
        load_rtps(in, 0);
        gte_cmd(0x01 | (in.sf ? GTE_CMD_SF : 0) | (in.lm ? GTE_CMD_LM : 0));
        rtps_out want = model_rtps(in);
        SCOPED_TRACE(testing::Message() << "case " << i);
        for (int n = 0; n < 4; n++) {
            ASSERT_EQ(gte_mfc2(24 + (uint32_t)n), (uint32_t)want.mac[n]) << "MAC" << n;
            ASSERT_EQ(gte_mfc2(8 + (uint32_t)n), (uint32_t)want.ir[n]) << "IR" << n;
        }
        ASSERT_EQ(gte_mfc2(19), want.sz3);
        ASSERT_EQ(gte_mfc2(14), want.sxy2);
        ASSERT_EQ(gte_cfc2(31), want.flag);
    }
}

TEST(GteModel, RtptIsThreeTransformsWithFlagCombined) {
    sandbox_reset();
    rng r;
    for (int i = 0; i < 1000; i++) {
        rtps_in in[3];
        in[0] = random_rtps(r);
        // One command has one matrix, translation and screen setup, so the three inputs are copies
        // that differ only in their vector.
        in[1] = in[2] = in[0];
        for (int k = 1; k < 3; k++)
            for (auto& e : in[k].v) e = r.next() % 2 ? (int16_t)r.range(-2000, 2000) : r.s16();
        gte_reset();
        for (int k = 0; k < 3; k++) load_rtps(in[k], k);
        gte_cmd(0x30 | (in[0].sf ? GTE_CMD_SF : 0) | (in[0].lm ? GTE_CMD_LM : 0));
        uint32_t flag = 0;
        rtps_out want[3];
        for (int k = 0; k < 3; k++) {
            want[k] = model_rtps(in[k]);
            // Combining finished flags is the same as finishing the combined flags, because bit 31
            // is set as soon as one of the summary bits is.
            flag |= want[k].flag;
        }
        SCOPED_TRACE(testing::Message() << "case " << i);
        for (int k = 0; k < 3; k++) {
            ASSERT_EQ(gte_mfc2(12 + (uint32_t)k), want[k].sxy2) << "SXY" << k;
            ASSERT_EQ(gte_mfc2(17 + (uint32_t)k), want[k].sz3) << "SZ" << k + 1;
        }
        for (int n = 0; n < 4; n++) {
            // MAC and IR are overwritten by each transform, so only the third vector's values
            // remain to compare.
            ASSERT_EQ(gte_mfc2(24 + (uint32_t)n), (uint32_t)want[2].mac[n]) << "MAC" << n;
            ASSERT_EQ(gte_mfc2(8 + (uint32_t)n), (uint32_t)want[2].ir[n]) << "IR" << n;
        }
        ASSERT_EQ(gte_cfc2(31), flag);
    }
}

// Every divisor, for projection distances across the range: the result through RTPS (with
// DQA = 1 so MAC0 shows it) equals the model, and both stay within 3 of the exact quotient.
TEST(GteModel, ReciprocalDivisionForEveryDivisor) {
    sandbox_reset();
    gte_reset();
    gte_ctc2(27, 1);
    for (uint32_t h : {1u, 200u, 1000u, 0x7FFFu, 0x8000u, 0xFFFFu}) {
        // H and DQA survive each command, so only the depth has to be rewritten in the inner loop.
        gte_ctc2(26, h);
        for (uint32_t d = 1; d <= 0xFFFF; d++) {
            gte_ctc2(7, d); // TRZ: the depth with V0 = 0
            gte_cmd(0x01 | GTE_CMD_SF);
            uint32_t n = gte_mfc2(24);
            // The quotient must stay below 2. For H = 200 the depth 100 still overflows and 101 is
            // the first that divides.
            if (h < 2 * d) {
                ASSERT_EQ(n, model_divide(h, d)) << "H " << h << " d " << d;
                double exact = (double)h * 65536.0 / (double)d;
                ASSERT_LE(std::fabs((double)n - (exact > 0x1FFFF ? 0x1FFFF : exact)), 3.0) << h << " " << d;
                ASSERT_EQ(gte_cfc2(31) & GTE_FLAG_DIVIDE, 0u);
            } else {
                ASSERT_EQ(n, 0x1FFFFu);
                ASSERT_EQ(gte_cfc2(31) & GTE_FLAG_DIVIDE, GTE_FLAG_DIVIDE);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// NCLIP: the six products of the winding, over screen words biased towards the halfword
// limits, through the kernel and the dispatch

TEST(GteModel, NclipMatchesTheSixProducts) {
    sandbox_reset();
    rng r;
    for (int i = 0; i < 4000; i++) {
        int16_t x[3], y[3];
        for (int k = 0; k < 3; k++) {
            x[k] = r.s16();
            y[k] = r.s16();
        }
        // Each product can reach 2^30 in size, so the six together may leave 32 bits. The sum is
        // taken in 64 bits, flagged on overflow and compared by its low 32 bits.
        int64_t m = (int64_t)x[0] * y[1] + (int64_t)x[1] * y[2] + (int64_t)x[2] * y[0] - (int64_t)x[0] * y[2] -
                    (int64_t)x[1] * y[0] - (int64_t)x[2] * y[1];
        uint32_t f = 0;
        if (m > INT32_MAX) f |= 1u << 16;
        if (m < INT32_MIN) f |= 1u << 15;
        for (bool kernel : {true, false}) {
            gte_reset();
            for (int k = 0; k < 3; k++) gte_mtc2(12 + (uint32_t)k, pack(x[k], y[k]));
            if (kernel) GTE(GTE_NCLIP);
            else gte_cmd(0x06);
            SCOPED_TRACE(testing::Message() << "case " << i << (kernel ? " kernel" : " dispatch"));
            ASSERT_EQ(gte_mfc2(24), (uint32_t)low32(m));
            ASSERT_EQ(gte_cfc2(31), finish_flag(f));
        }
    }
}

// ---------------------------------------------------------------------------
// MVMVA: every matrix, vector and translation choice

TEST(GteModel, MvmvaMatchesThePlainModelForEveryChoice) {
    sandbox_reset();
    rng r;
    for (int i = 0; i < 3000; i++) {
        // Only entries 0 to 2 are filled below. Entry 3 of the matrices and translations stays
        // zero and models choice 3 of each.
        int16_t m[4][9] = {};
        int32_t t[4][3] = {};
        int16_t v[4][3];
        for (int a = 0; a < 3; a++) {
            for (auto& e : m[a]) e = r.s16();
            for (auto& e : t[a]) e = r.s32();
        }
        for (auto& vec : v)
            for (auto& e : vec) e = r.s16();
        uint32_t mx = r.next() % 4, vi = r.next() % 4, cv = r.next() % 4;
        bool sf = r.next() % 2, lm = r.next() % 2;

        gte_reset();
        put_matrix(0, m[0]);
        put_matrix(8, m[1]);
        put_matrix(16, m[2]);
        for (int k = 0; k < 3; k++) {
            gte_ctc2(5 + (uint32_t)k, (uint32_t)t[0][k]);
            gte_ctc2(13 + (uint32_t)k, (uint32_t)t[1][k]);
            gte_ctc2(21 + (uint32_t)k, (uint32_t)t[2][k]);
            gte_mtc2(2 * (uint32_t)k, pack(v[k][0], v[k][1]));
            gte_mtc2(2 * (uint32_t)k + 1, (uint32_t)(int32_t)v[k][2]);
            // Vector choice 3 is IR1..3, so the fourth random vector is written there.
            gte_mtc2(9 + (uint32_t)k, (uint32_t)(int32_t)v[3][k]);
        }
        gte_cmd(gte_mvmva_word(mx, vi, cv) | (sf ? GTE_CMD_SF : 0) | (lm ? GTE_CMD_LM : 0));

        uint32_t f = 0;
        SCOPED_TRACE(testing::Message() << "case " << i << " mx " << mx << " v " << vi << " cv " << cv);
        for (int row = 0; row < 3; row++) {
            int64_t sum = (int64_t)t[cv][row] * 4096; // choice 3: the all-zero entry
            for (int j = 0; j < 3; j++) sum += (int64_t)m[mx][3 * row + j] * v[vi][j];
            int32_t want = mac(row + 1, sum, sf, f);
            // Unlike in the perspective transform, the flag of IR3 here follows the limited value
            // itself. Rows 0, 1, 2 use bits 24, 23, 22.
            int32_t want_ir = (int32_t)limit(want, lm ? 0 : -0x8000, 0x7FFF, f, 24 - row);
            ASSERT_EQ(gte_mfc2(25 + (uint32_t)row), (uint32_t)want);
            ASSERT_EQ(gte_mfc2(9 + (uint32_t)row), (uint32_t)want_ir);
        }
        ASSERT_EQ(gte_cfc2(31), finish_flag(f));
    }
}

// ---------------------------------------------------------------------------
// NCDT and NCCT: lighting, colour and depth cue of three vectors

struct light_in {
    int16_t l[9], lr[9];
    int32_t bk[3], fc[3];
    int16_t v[3][3];
    uint32_t rgbc;
    int16_t ir0;
    bool sf, lm;
};

struct light_out {
    int32_t mac[3], ir[3];
    uint32_t rgb[3], flag;
};

// Each vector goes through the light matrix, then the colour matrix with the background added,
// then the product with the vertex colour, and with cue set a blend toward the far colour. Every
// stage feeds the next through the limited ir values, while flags pile up over all three vectors.
light_out model_light(const light_in& in, bool cue) {
    light_out o{};
    uint32_t f = 0;
    int64_t lo = in.lm ? 0 : -0x8000;
    uint32_t fifo[3] = {0, 0, 0};
    int32_t ir[3] = {0, 0, 0}, macs[3] = {0, 0, 0};
    // Writes the shared ir, which the next stage reads, so it must run after each stage's three
    // sums are complete.
    auto saturate = [&](int32_t* m) {
        for (int i = 0; i < 3; i++) ir[i] = (int32_t)limit(m[i], lo, 0x7FFF, f, 24 - i);
    };
    for (int k = 0; k < 3; k++) {
        for (int i = 0; i < 3; i++) {
            int64_t sum = 0;
            for (int j = 0; j < 3; j++) sum += (int64_t)in.l[3 * i + j] * in.v[k][j];
            macs[i] = mac(i + 1, sum, in.sf, f);
        }
        saturate(macs);
        int32_t lit[3];
        for (int i = 0; i < 3; i++) {
            int64_t sum = (int64_t)in.bk[i] * 4096;
            for (int j = 0; j < 3; j++) sum += (int64_t)in.lr[3 * i + j] * ir[j];
            lit[i] = mac(i + 1, sum, in.sf, f);
        }
        saturate(lit);
        int64_t m[3];
        // With light 0x1000 a colour byte of 128 gives 128 * 4096 * 16 = 8388608; shifted by 12
        // that is 2048, and a further division by 16 returns 128.
        for (int i = 0; i < 3; i++) m[i] = (int64_t)((in.rgbc >> (8 * i)) & 0xFF) * ir[i] * 16;
        if (cue) {
            for (int i = 0; i < 3; i++) {
                int64_t d = (int64_t)in.fc[i] * 4096 - m[i];
                if (d > (int64_t(1) << 43) - 1) f |= 1u << (30 - i);
                if (d < -(int64_t(1) << 43)) f |= 1u << (27 - i);
                d = wrap44(d);
                if (in.sf) d = floordiv(d, 4096);
                // This step is limited to the signed range even when lm is set, since a blend
                // toward a darker far colour needs a negative difference. With m = 8388608, fc = 0
                // and sf set, d is -2048, and ir0 = 0x1000 brings the sum to exactly 0.
                d = limit(d, -0x8000, 0x7FFF, f, 24 - i);
                int64_t s = m[i] + d * in.ir0;
                if (s > (int64_t(1) << 43) - 1) f |= 1u << (30 - i);
                if (s < -(int64_t(1) << 43)) f |= 1u << (27 - i);
                // The overflow bits are raised just above because the mac call below receives the
                // wrapped value and can no longer see an overflow.
                m[i] = wrap44(s);
            }
        }
        for (int i = 0; i < 3; i++) macs[i] = mac(i + 1, m[i], in.sf, f);
        uint32_t c = in.rgbc & 0xFF000000u;
        // The top byte is copied from rgbc, and the three colour bytes are limited to 0 .. 255
        // with bits 21, 20, 19 for the channels in order.
        for (int i = 0; i < 3; i++) c |= (uint32_t)limit(floordiv(macs[i], 16), 0, 255, f, 21 - i) << (8 * i);
        // Three vectors make three pushes, so at the end entry 0 holds the first vector's colour
        // and entry 2 the last one's.
        fifo[0] = fifo[1];
        fifo[1] = fifo[2];
        fifo[2] = c;
        saturate(macs);
    }
    for (int i = 0; i < 3; i++) {
        o.mac[i] = macs[i];
        o.ir[i] = ir[i];
        o.rgb[i] = fifo[i];
    }
    o.flag = finish_flag(f);
    return o;
}

TEST(GteModel, NcdtAndNcctMatchThePlainModel) {
    sandbox_reset();
    rng r;
    for (int i = 0; i < 3000; i++) {
        light_in in{};
        bool typical = r.next() % 2 == 0;
        for (auto& e : in.l) e = typical ? (int16_t)r.range(-0x1000, 0x1000) : r.s16();
        for (auto& e : in.lr) e = typical ? (int16_t)r.range(0, 0x1000) : r.s16();
        for (auto& e : in.bk) e = typical ? r.range(0, 0x400) : r.s32();
        for (auto& e : in.fc) e = typical ? r.range(0, 0x1000) : r.s32();
        for (auto& vec : in.v)
            for (auto& e : vec) e = typical ? (int16_t)r.range(-0x1000, 0x1000) : r.s16();
        in.rgbc = r.next() ^ (r.next() << 16);
        in.ir0 = typical ? (int16_t)r.range(0, 0x1000) : r.s16();
        in.sf = r.next() % 4 != 0;
        in.lm = r.next() % 3 == 0;
        bool cue = r.next() % 2;

        gte_reset();
        put_matrix(8, in.l);
        put_matrix(16, in.lr);
        for (int k = 0; k < 3; k++) {
            gte_ctc2(13 + (uint32_t)k, (uint32_t)in.bk[k]);
            // The far colour and IR0 are loaded in both variants, so an NCCT that wrongly used
            // them would differ from the model, which reads them only with cue set.
            gte_ctc2(21 + (uint32_t)k, (uint32_t)in.fc[k]);
            gte_mtc2(2 * (uint32_t)k, pack(in.v[k][0], in.v[k][1]));
            gte_mtc2(2 * (uint32_t)k + 1, (uint32_t)(int32_t)in.v[k][2]);
        }
        gte_mtc2(6, in.rgbc);
        gte_mtc2(8, (uint32_t)(int32_t)in.ir0);
        gte_cmd((cue ? 0x16u : 0x3Fu) | (in.sf ? GTE_CMD_SF : 0) | (in.lm ? GTE_CMD_LM : 0));

        light_out want = model_light(in, cue);
        SCOPED_TRACE(testing::Message() << "case " << i << (cue ? " NCDT" : " NCCT"));
        for (int k = 0; k < 3; k++) {
            ASSERT_EQ(gte_mfc2(25 + (uint32_t)k), (uint32_t)want.mac[k]) << "MAC" << k + 1;
            ASSERT_EQ(gte_mfc2(9 + (uint32_t)k), (uint32_t)want.ir[k]) << "IR" << k + 1;
            ASSERT_EQ(gte_mfc2(20 + (uint32_t)k), want.rgb[k]) << "RGB" << k;
        }
        ASSERT_EQ(gte_cfc2(31), want.flag);
    }
}

} // namespace

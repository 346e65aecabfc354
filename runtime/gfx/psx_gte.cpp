// The geometry coprocessor: register access with the console's read and write quirks, the
// commands with their saturation and FLAG bits, the reciprocal-table division of the
// perspective transform, and the coprocessor-2 loads and stores that keep precise vertices
// attached to the screen coordinates in guest memory.
#include "runtime/gfx/psx_gte.h"
#include "runtime/platform/env.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

gte_registers gte_regs;

namespace {

double g_wscale = 1.0;

// Reciprocal table of the division: entry i approximates 2^17 / (i + 256), less 257, and is
// kept with the 257 added back, as the division takes it.
uint16_t unr_plus[257];
bool unr_ready;

void build_unr() {
    for (int i = 0; i <= 256; i++) {
        int e = ((0x40000 / (i + 0x100)) + 1) / 2 - 0x101;
        unr_plus[i] = (uint16_t)((e > 0 ? e : 0) + 0x101);
    }
    unr_ready = true;
}

// State of the command being run: its working FLAG, its shift and its IR lower limit. A local
// of the command, handed to every step, so that a kernel keeps it in registers and writes FLAG
// once at its end.
struct command_state {
    uint32_t flag;
    int sf;     // 12 when the command word has sf, else 0
    int32_t lo; // 0 when the command word has lm, else -0x8000
};

inline uint32_t& D(int i) { return gte_regs.r[i]; }
inline uint32_t& C(int i) { return gte_regs.r[32 + i]; }
inline int32_t lo16(uint32_t v) { return (int16_t)(v & 0xFFFFu); }
inline int32_t hi16(uint32_t v) { return (int16_t)(v >> 16); }

// Halfword h (0 low, 1 high) of register i, sign-extended: one load of the halfword where the
// host stores a word's low half first, rather than the word's load, shift and extension.
inline int32_t half(int i, int h) {
    if constexpr (std::endian::native == std::endian::little) {
        int16_t v;
        std::memcpy(&v, reinterpret_cast<const char*>(&gte_regs.r[i]) + 2 * h, sizeof v);
        return v;
    } else {
        return h ? hi16(gte_regs.r[i]) : lo16(gte_regs.r[i]);
    }
}

constexpr int64_t MAC_MAX = (int64_t(1) << 43) - 1;
constexpr int64_t MAC_MIN = -(int64_t(1) << 43);
constexpr int RT = 32, LL = 40, LR = 48;   // matrices by their first register
constexpr int TR = 37, BK = 45, FC = 53;   // translation vectors by their first register
constexpr int NONE = -1;

// Overflow bits of a MAC1..3 sum, then the sum as the 44-bit accumulator holds it. (The
// limits below are each one unsigned comparison of the distance from the lower limit, so a
// value inside costs one test.)
inline int64_t mac_check(command_state& g, int n, int64_t s) {
    if ((uint64_t)s - (uint64_t)MAC_MIN > (uint64_t)(MAC_MAX - MAC_MIN))
        g.flag |= s > 0 ? gte_flag_mac_pos(n) : gte_flag_mac_neg(n);
    return (int64_t)((uint64_t)s << 20) >> 20;
}

// MAC0 overflow bits of a 64-bit value.
inline void mac0_check(command_state& g, int64_t s) {
    if ((uint64_t)s - (uint64_t)INT32_MIN > (uint64_t)UINT32_MAX) g.flag |= s > 0 ? GTE_FLAG_MAC0_POS : GTE_FLAG_MAC0_NEG;
}

inline void set_mac(command_state& g, int n, int64_t s) { D(GTE_MAC0 + n) = (uint32_t)(mac_check(g, n, s) >> g.sf); }

// MACn limited to lo..0x7FFF, with IRn's flag.
inline uint32_t ir_limited(command_state& g, int n, int32_t m) {
    if ((uint32_t)m - (uint32_t)g.lo > (uint32_t)(0x7FFF - g.lo)) {
        g.flag |= gte_flag_ir(n);
        return (uint32_t)(m < g.lo ? g.lo : 0x7FFF);
    }
    return (uint32_t)m;
}

// IRn = MACn limited to lo..0x7FFF.
inline void ir_sat(command_state& g, int n) { D(GTE_IR0 + n) = ir_limited(g, n, (int32_t)D(GTE_MAC0 + n)); }

inline void ir_sat3(command_state& g) {
    ir_sat(g, 1);
    ir_sat(g, 2);
    ir_sat(g, 3);
}

inline int32_t ir(int n) { return half(GTE_IR0 + n, 0); }

// Element k (0..8, row-major) of the matrix whose first register is base.
inline int64_t mat(int base, int k) { return half(base + (k >> 1), k & 1); }

// MACi = Ti·4096 + row i of the matrix times the vector, then IR saturation. A matrix or a
// translation of NONE is all zero. One function per matrix and translation, so that the
// register offsets are constants.
template <int M, int T, int I> inline int64_t mul_row(int64_t x, int64_t y, int64_t z) {
    int64_t s = T == NONE ? 0 : (int64_t)(int32_t)gte_regs.r[T + I] * 4096;
    if constexpr (M != NONE)
        s += mat(M, 3 * I) * x + mat(M, 3 * I + 1) * y + mat(M, 3 * I + 2) * z;
    return s;
}
// The three rows' limits are tested at once, as in the perspective transform: only sums or
// MACs outside take their bits one by one.
template <int M, int T> [[gnu::always_inline]] inline void mul_ir(command_state& g, int64_t x, int64_t y, int64_t z) {
    int64_t s[3] = {mul_row<M, T, 0>(x, y, z), mul_row<M, T, 1>(x, y, z), mul_row<M, T, 2>(x, y, z)};
    if ((((uint64_t)s[0] - (uint64_t)MAC_MIN) | ((uint64_t)s[1] - (uint64_t)MAC_MIN) | ((uint64_t)s[2] - (uint64_t)MAC_MIN)) >
        (uint64_t)(MAC_MAX - MAC_MIN)) [[unlikely]] {
        for (int i = 0; i < 3; i++) s[i] = mac_check(g, i + 1, s[i]);
    }
    uint32_t m[3];
    for (int i = 0; i < 3; i++) D(GTE_MAC1 + i) = m[i] = (uint32_t)(s[i] >> g.sf);
    if ((((uint32_t)m[0] - (uint32_t)g.lo) | ((uint32_t)m[1] - (uint32_t)g.lo) | ((uint32_t)m[2] - (uint32_t)g.lo)) >
        (uint32_t)(0x7FFF - g.lo)) [[unlikely]] {
        ir_sat3(g);
    } else {
        for (int i = 0; i < 3; i++) D(GTE_IR1 + i) = m[i];
    }
}

// MVMVA's choice of matrix (RT, LL, LR, none) and translation (TR, BK, FC, none), by its bits:
// a switch of direct calls, so that a kernel whose word is known inlines its one product.
template <int M> inline void mul_ir_by_translation(command_state& g, uint32_t op, int64_t x, int64_t y, int64_t z) {
    switch ((op >> 13) & 3) {
    case 0: mul_ir<M, TR>(g, x, y, z); break;
    case 1: mul_ir<M, BK>(g, x, y, z); break;
    case 2: mul_ir<M, FC>(g, x, y, z); break;
    default: mul_ir<M, NONE>(g, x, y, z); break;
    }
}
inline void mvmva(command_state& g, uint32_t op, int64_t x, int64_t y, int64_t z) {
    switch ((op >> 17) & 3) {
    case 0: mul_ir_by_translation<RT>(g, op, x, y, z); break;
    case 1: mul_ir_by_translation<LL>(g, op, x, y, z); break;
    case 2: mul_ir_by_translation<LR>(g, op, x, y, z); break;
    default: mul_ir_by_translation<NONE>(g, op, x, y, z); break;
    }
}

// A colour component from MACn: MACn / 16 limited to 0..255.
inline uint32_t colour(command_state& g, int n) {
    int32_t c = (int32_t)D(GTE_MAC0 + n) >> 4;
    if (c < 0) {
        g.flag |= gte_flag_colour(n);
        return 0;
    }
    if (c > 255) {
        g.flag |= gte_flag_colour(n);
        return 255;
    }
    return (uint32_t)c;
}

// Push of the colour FIFO from MAC1..3 with the CODE byte of RGBC, then IR saturation.
void push_colour(command_state& g) {
    D(GTE_RGB0) = D(GTE_RGB1);
    D(GTE_RGB1) = D(GTE_RGB2);
    uint32_t r = colour(g, 1), gr = colour(g, 2), b = colour(g, 3);
    D(GTE_RGB2) = (D(GTE_RGBC) & 0xFF000000u) | r | gr << 8 | b << 16;
    ir_sat3(g);
}

void finish(command_state& g, int64_t m1, int64_t m2, int64_t m3) {
    set_mac(g, 1, m1);
    set_mac(g, 2, m2);
    set_mac(g, 3, m3);
    push_colour(g);
}

// Interpolation towards the far colour by IR0, then the colour finish.
void depthcue(command_state& g, int64_t m1, int64_t m2, int64_t m3) {
    int64_t m[3] = {m1, m2, m3};
    int64_t ir0 = lo16(D(GTE_IR0));
    for (int i = 0; i < 3; i++) {
        int n = i + 1;
        int64_t d = mac_check(g, n, (int64_t)(int32_t)C(GTE_RFC + i) * 4096 - m[i]) >> g.sf;
        if (d < -0x8000) {
            d = -0x8000;
            g.flag |= gte_flag_ir(n);
        } else if (d > 0x7FFF) {
            d = 0x7FFF;
            g.flag |= gte_flag_ir(n);
        }
        m[i] = mac_check(g, n, m[i] + d * ir0);
    }
    finish(g, m[0], m[1], m[2]);
}

inline int64_t rgbc(int shift) { return (D(GTE_RGBC) >> shift) & 0xFFu; }

// The colour of RGBC times IR1..3, as the colour commands feed it on.
void colour_times_ir(command_state& g, bool cue) {
    int64_t a = (rgbc(0) * ir(1)) * 16, b = (rgbc(8) * ir(2)) * 16, c = (rgbc(16) * ir(3)) * 16;
    if (cue) depthcue(g, a, b, c);
    else finish(g, a, b, c);
}

// Lighting of vector k: IR = L × Vk, then IR = BK + LR × IR; mode 0 keeps the light colour,
// mode 1 multiplies it by RGBC, mode 2 also cues it towards the far colour.
void nc(command_state& g, int k, int mode) {
    mul_ir<LL, NONE>(g, half(2 * k, 0), half(2 * k, 1), half(2 * k + 1, 0));
    mul_ir<LR, BK>(g, ir(1), ir(2), ir(3));
    if (mode == 0) {
        int64_t s = int64_t(1) << g.sf;
        finish(g, ir(1) * s, ir(2) * s, ir(3) * s);
    } else {
        colour_times_ir(g, mode == 2);
    }
}

// Leading zeros of a 16-bit divisor of at least 1 (so no test for 0).
inline int clz16(uint32_t d) { return __builtin_clz(d) - 16; }

// n = H·2^16 / d by the reciprocal table; d is at least 1 and 2·d is above H. Inline in the
// perspective transform, so the table's entry is looked up in the vertex's own pass.
// The reciprocal's steps fit 32 bits: the normalised divisor dn is 0x8000..0xFFFF and the
// table's u at most 0x200, so dn·u stays below 2^25 and the first step's t near 2^17 times u
// below 2^27; only the last product, of H normalised by as much, takes 64 bits.
[[gnu::always_inline]] inline uint32_t unr_divide(uint32_t h, uint32_t d) {
    const int z = clz16(d);
    const int32_t dn = (int32_t)(d << z);
    const int32_t u = unr_plus[(dn - 0x7FC0) >> 7]; // ((dn & 0x7FFF) + 0x40) >> 7
    int32_t t = ((0x80 - dn * u) >> 8) + 0x20000;
    t = (t * u + 0x80) >> 8;
    const int64_t n = (((int64_t)h << z) * t + 0x8000) >> 16;
    return n > 0x1FFFF ? 0x1FFFFu : (uint32_t)n;
}

// Screen x after the horizontal scale around the screen centre c, truncated toward zero.
int64_t widen(int64_t sx, int32_t ofx, double scale) {
    int64_t c = ofx >> 16;
    double r = (double)c + (double)(sx - c) * scale;
    if (!(r > -2147483648.0)) return INT32_MIN; // also a NaN
    if (r > 2147483647.0) return INT32_MAX;
    return (int64_t)r;
}

inline int64_t limit_screen(command_state& g, int64_t v, uint32_t bit) {
    if ((uint64_t)v + 1024 > 2047) {
        g.flag |= bit;
        return v < 0 ? -1024 : 1023;
    }
    return v;
}

// What the perspective transform reads besides its vector: the rotation, the translation
// (times 4096), H, the screen offset, the depth cue and the horizontal scale. Read once a
// command into locals, so the three vertices of RTPT reuse them and no register write in
// between makes them read again.
struct projection {
    int64_t rt[9];
    int64_t tr[3];
    uint32_t h;
    int32_t ofx, ofy;
    int64_t dqa;
    int32_t dqb;
    double scale;
    bool wide;  // the scale is not 1
    bool plain; // no sum can leave the accumulator's 44 bits, the scale is 1 and no tags are kept
};

// A row's three products of halfwords lie in [3·-32768·32767, 3·32768²], so a row whose
// translation times 4096 lies that far inside the accumulator's limits keeps every vector's
// sum inside them.
constexpr int64_t ROW_PRODUCTS_MIN = 3 * -32768LL * 32767, ROW_PRODUCTS_MAX = 3 * 32768LL * 32768;
inline bool row_always_inside(int64_t tr4096) {
    return tr4096 <= MAC_MAX - ROW_PRODUCTS_MAX && tr4096 >= MAC_MIN - ROW_PRODUCTS_MIN;
}

[[gnu::always_inline]] inline projection projection_now() {
    projection p;
#pragma GCC unroll 9
    for (int k = 0; k < 9; k++) p.rt[k] = mat(RT, k);
#pragma GCC unroll 3
    for (int i = 0; i < 3; i++) p.tr[i] = (int64_t)(int32_t)C(GTE_TRX + i) * 4096;
    p.h = C(GTE_H) & 0xFFFFu;
    p.ofx = (int32_t)C(GTE_OFX);
    p.ofy = (int32_t)C(GTE_OFY);
    p.dqa = half(32 + GTE_DQA, 0);
    p.dqb = (int32_t)C(GTE_DQB);
    p.scale = g_wscale;
    p.wide = g_wscale != 1.0;
    p.plain = !p.wide && !gte_depth_active && row_always_inside(p.tr[0]) && row_always_inside(p.tr[1]) &&
              row_always_inside(p.tr[2]);
    return p;
}

// The results of one vertex, before they reach the registers: the sums (sign-extended from
// bit 43), MAC1..3 and IR1..3, the depth zs and SZ, the screen word, MAC0 and IR0.
struct projected {
    int64_t s[3];
    uint32_t mac[3], ir[3];
    int32_t zs;
    uint32_t sz, sxy, mac0, ir0;
};

// Perspective transform of one vector (the RTPS steps), its FLAG bits into g. Each group of
// limits is tested at once first (a value inside its limits is one unsigned comparison of its
// distance from the lower limit, and the limits' spans are powers of two less one, so a group
// is inside exactly when the OR of its distances is); only a group with a value outside takes
// its bits one by one. Plain is p.plain, known to the caller: then the sums need no test, the
// screen x no scale and the vertex no precise form.
template <bool Plain>
[[gnu::always_inline]] inline void project(command_state& g, const projection& p, int k, projected& o) {
    const int64_t x = half(2 * k, 0), y = half(2 * k, 1), z = half(2 * k + 1, 0);
#pragma GCC unroll 3
    for (int i = 0; i < 3; i++) o.s[i] = p.tr[i] + p.rt[3 * i] * x + p.rt[3 * i + 1] * y + p.rt[3 * i + 2] * z;
    if (!Plain && (((uint64_t)o.s[0] - (uint64_t)MAC_MIN) | ((uint64_t)o.s[1] - (uint64_t)MAC_MIN) |
                   ((uint64_t)o.s[2] - (uint64_t)MAC_MIN)) > (uint64_t)(MAC_MAX - MAC_MIN)) [[unlikely]] {
#pragma GCC unroll 3
        for (int i = 0; i < 3; i++) o.s[i] = mac_check(g, i + 1, o.s[i]);
    }
#pragma GCC unroll 3
    for (int i = 0; i < 3; i++) o.mac[i] = (uint32_t)(o.s[i] >> g.sf);
    const uint32_t span = (uint32_t)(0x7FFF - g.lo);
    if ((((uint32_t)o.mac[0] - (uint32_t)g.lo) | ((uint32_t)o.mac[1] - (uint32_t)g.lo)) > span) [[unlikely]] {
        o.ir[0] = ir_limited(g, 1, (int32_t)o.mac[0]);
        o.ir[1] = ir_limited(g, 2, (int32_t)o.mac[1]);
    } else {
        o.ir[0] = o.mac[0];
        o.ir[1] = o.mac[1];
    }

    // IR3 takes MAC3, but its flag judges the depth zs, which is always shifted; SZ is zs
    // limited to 0..0xFFFF.
    const int64_t zs = o.s[2] >> 12;
    const int32_t m3 = (int32_t)o.mac[2];
    o.zs = (int32_t)zs;
    if ((uint64_t)zs <= 0x7FFF && (uint32_t)m3 - (uint32_t)g.lo <= span) {
        o.ir[2] = (uint32_t)m3;
        o.sz = (uint32_t)zs;
    } else {
        o.ir[2] = (uint32_t)(m3 < g.lo ? g.lo : m3 > 0x7FFF ? 0x7FFF : m3);
        if (zs > 0x7FFF || zs < g.lo) g.flag |= gte_flag_ir(3);
        int64_t sz = zs;
        if (sz < 0 || sz > 0xFFFF) {
            sz = sz < 0 ? 0 : 0xFFFF;
            g.flag |= GTE_FLAG_SZ;
        }
        o.sz = (uint32_t)sz;
    }

    uint32_t n;
    if (zs < 0) {
        n = 0x1FFFF;
        g.flag |= GTE_FLAG_SZ | GTE_FLAG_DIVIDE;
    } else if (p.h < 2 * o.sz) {
        n = unr_divide(p.h, o.sz);
    } else {
        n = 0x1FFFF;
        g.flag |= GTE_FLAG_DIVIDE;
    }

    // Screen position and depth cue factor. The 64-bit sums are shifted whole, so a point far
    // off one side stays on that side when the sum leaves 32 bits.
    const int64_t px = (int64_t)(int16_t)o.ir[0] * n + p.ofx;
    const int64_t py = (int64_t)(int16_t)o.ir[1] * n + p.ofy;
    const int64_t m0 = (int64_t)n * p.dqa + p.dqb;
    if ((((uint64_t)px - (uint64_t)INT32_MIN) | ((uint64_t)py - (uint64_t)INT32_MIN) | ((uint64_t)m0 - (uint64_t)INT32_MIN)) >
        UINT32_MAX) [[unlikely]] {
        mac0_check(g, px);
        mac0_check(g, py);
        mac0_check(g, m0);
    }
    int64_t sx = px >> 16, sy = py >> 16;
    if (!Plain && p.wide) [[unlikely]] sx = widen(sx, p.ofx, p.scale);
    if ((((uint64_t)sx + 1024) | ((uint64_t)sy + 1024)) > 2047) [[unlikely]] {
        sx = limit_screen(g, sx, GTE_FLAG_SX);
        sy = limit_screen(g, sy, GTE_FLAG_SY);
    }
    o.sxy = (uint32_t)sy << 16 | ((uint32_t)sx & 0xFFFFu);
    o.mac0 = (uint32_t)m0;
    const int32_t w0 = (int32_t)o.mac0;
    if ((uint32_t)w0 <= 0x1000FFFu) {
        o.ir0 = (uint32_t)(w0 >> 12);
    } else {
        o.ir0 = w0 < 0 ? 0 : 4096;
        g.flag |= GTE_FLAG_IR0;
    }
}

// The precise vertex of a projection, from the unsaturated sums, into the slots' FIFO with
// its screen word. Without tags nothing keeps it (the slots are emptied when tagging
// starts), so the callers make it only while tags are kept. Out of line and given plain
// values (it reads H, the offset and the scale again), so the transform's own results stay
// in registers.
[[gnu::noinline]] void push_precise(int64_t s0, int64_t s1, int64_t s2, uint32_t sxy, int32_t zs) {
    gte_vertex v{};
    v.z = (float)((double)s2 / 4096.0);
    if (s2 > 0) {
        double q = (double)(C(GTE_H) & 0xFFFFu) / (double)s2;
        v.x = (float)((double)s0 * q * g_wscale + (double)(int32_t)C(GTE_OFX) / 65536.0);
        v.y = (float)((double)s1 * q + (double)(int32_t)C(GTE_OFY) / 65536.0);
        v.valid = std::isfinite(v.x) && std::isfinite(v.y) ? 1 : 0;
    }
    gte_depth_push(v, sxy, zs);
}

inline void push_precise(const projected& o) { push_precise(o.s[0], o.s[1], o.s[2], o.sxy, o.zs); }

// MAC1..3, IR1..3, MAC0 and IR0 of the last vertex projected.
[[gnu::always_inline]] inline void keep_last(const projected& o) {
#pragma GCC unroll 3
    for (int i = 0; i < 3; i++) {
        D(GTE_MAC1 + i) = o.mac[i];
        D(GTE_IR1 + i) = o.ir[i];
    }
    D(GTE_MAC0) = o.mac0;
    D(GTE_IR0) = o.ir0;
}

// RTPS: V0 into SXY2 and SZ3, each FIFO moved on by one, with its precise vertex.
template <bool Plain> [[gnu::always_inline]] inline void rtps(command_state& g, const projection& p) {
    projected o;
    project<Plain>(g, p, 0, o);
    D(GTE_SZ0) = D(GTE_SZ1);
    D(GTE_SZ1) = D(GTE_SZ2);
    D(GTE_SZ2) = D(GTE_SZ3);
    D(GTE_SZ3) = o.sz;
    D(GTE_SXY0) = D(GTE_SXY1);
    D(GTE_SXY1) = D(GTE_SXY2);
    D(GTE_SXY2) = o.sxy;
    keep_last(o);
    if (!Plain && gte_depth_active) push_precise(o);
}

// RTPT: V0, V1 and V2 in one pass over the same constants; the FIFOs end as after three
// RTPS (SZ0 the old SZ3, SZ1..3 and SXY0..2 the three vertices) and the precise vertices go
// in in the same order. Each vertex's screen word and depth go to their registers as it is
// made (no vertex reads them).
template <bool Plain> [[gnu::always_inline]] inline void rtpt(command_state& g, const projection& p) {
    projected o;
    D(GTE_SZ0) = D(GTE_SZ3);
#pragma GCC unroll 3
    for (int k = 0; k < 3; k++) {
        project<Plain>(g, p, k, o);
        D(GTE_SZ1 + k) = o.sz;
        D(GTE_SXY0 + k) = o.sxy;
        if (!Plain && gte_depth_active) push_precise(o);
    }
    keep_last(o);
}

// The transform's constants, then the plain or the tested form of its vertices.
[[gnu::always_inline]] inline void rtps(command_state& g) {
    const projection p = projection_now();
    if (p.plain) rtps<true>(g, p);
    else rtps<false>(g, p);
}
[[gnu::always_inline]] inline void rtpt(command_state& g) {
    const projection p = projection_now();
    if (p.plain) rtpt<true>(g, p);
    else rtpt<false>(g, p);
}

// The six products of the winding, as two: x0·y1 + x1·y2 + x2·y0 - x0·y2 - x1·y0 - x2·y1 is
// (x1 - x0)(y2 - y0) - (x2 - x0)(y1 - y0), exact in 64 bits.
[[gnu::always_inline]] inline void nclip(command_state& g) {
    int64_t x0 = half(GTE_SXY0, 0), y0 = half(GTE_SXY0, 1);
    int64_t x1 = half(GTE_SXY1, 0), y1 = half(GTE_SXY1, 1);
    int64_t x2 = half(GTE_SXY2, 0), y2 = half(GTE_SXY2, 1);
    int64_t m = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    mac0_check(g, m);
    D(GTE_MAC0) = (uint32_t)m;
}

// Average of the Z FIFO scaled by zsf into OTZ.
void avsz(command_state& g, int64_t zsf, int64_t sum) {
    int64_t m = zsf * sum;
    mac0_check(g, m);
    D(GTE_MAC0) = (uint32_t)m;
    int32_t w = (int32_t)D(GTE_MAC0);
    if (w > 0x0FFFFFFF) {
        D(GTE_OTZ) = 0xFFFF;
        g.flag |= GTE_FLAG_SZ;
    } else if (w < 0) {
        D(GTE_OTZ) = 0;
        g.flag |= GTE_FLAG_SZ;
    } else {
        D(GTE_OTZ) = (uint32_t)(w >> 12);
    }
}

inline uint32_t sz(int i) { return D(GTE_SZ0 + i) & 0xFFFFu; }

[[gnu::always_inline]] inline void run(command_state& g, uint32_t op) {
    switch (op & 0x3Fu) {
    case 0x01: rtps(g); break; // RTPS
    case 0x06: nclip(g); break; // NCLIP
    case 0x0C: {               // OP: IR × the rotation diagonal
        int64_t d1 = lo16(C(0)), d2 = lo16(C(2)), d3 = lo16(C(4));
        int64_t i1 = ir(1), i2 = ir(2), i3 = ir(3);
        D(GTE_MAC1) = (uint32_t)((i3 * d2 - i2 * d3) >> g.sf);
        D(GTE_MAC2) = (uint32_t)((i1 * d3 - i3 * d1) >> g.sf);
        D(GTE_MAC3) = (uint32_t)((i2 * d1 - i1 * d2) >> g.sf);
        ir_sat3(g);
        break;
    }
    case 0x10: depthcue(g, rgbc(0) << 16, rgbc(8) << 16, rgbc(16) << 16); break; // DPCS
    case 0x11: depthcue(g, (int64_t)ir(1) * 4096, (int64_t)ir(2) * 4096, (int64_t)ir(3) * 4096); break; // INTPL
    case 0x12: { // MVMVA
        int v = (int)(op >> 15) & 3;
        if (v == 3) mvmva(g, op, ir(1), ir(2), ir(3));
        else mvmva(g, op, half(2 * v, 0), half(2 * v, 1), half(2 * v + 1, 0));
        break;
    }
    case 0x13: nc(g, 0, 2); break; // NCDS
    case 0x14:                  // CDP
        mul_ir<LR, BK>(g, ir(1), ir(2), ir(3));
        colour_times_ir(g, true);
        break;
    case 0x16: nc(g, 0, 2); nc(g, 1, 2); nc(g, 2, 2); break; // NCDT
    case 0x1B: nc(g, 0, 1); break;                     // NCCS
    case 0x1C:                                      // CC
        mul_ir<LR, BK>(g, ir(1), ir(2), ir(3));
        colour_times_ir(g, false);
        break;
    case 0x1E: nc(g, 0, 0); break;                     // NCS
    case 0x20: nc(g, 0, 0); nc(g, 1, 0); nc(g, 2, 0); break; // NCT
    case 0x28:                                      // SQR
        for (int n = 1; n <= 3; n++) D(GTE_MAC0 + n) = (uint32_t)(((int64_t)ir(n) * ir(n)) >> g.sf);
        ir_sat3(g);
        break;
    case 0x29: colour_times_ir(g, true); break; // DCPL
    case 0x2A:                               // DPCT: the three FIFO colours in turn
        for (int i = 0; i < 3; i++) {
            int64_t c = D(GTE_RGB0);
            depthcue(g, (c & 0xFF) << 16, ((c >> 8) & 0xFF) << 16, ((c >> 16) & 0xFF) << 16);
        }
        break;
    case 0x2D: avsz(g, lo16(C(GTE_ZSF3)), (int64_t)sz(1) + sz(2) + sz(3)); break;         // AVSZ3
    case 0x2E: avsz(g, lo16(C(GTE_ZSF4)), (int64_t)sz(0) + sz(1) + sz(2) + sz(3)); break; // AVSZ4
    case 0x30: rtpt(g); break;                                                                 // RTPT
    case 0x3D: { // GPF: IR × IR0
        int64_t i0 = ir(0);
        for (int n = 1; n <= 3; n++) D(GTE_MAC0 + n) = (uint32_t)(((int64_t)ir(n) * i0) >> g.sf);
        push_colour(g);
        break;
    }
    case 0x3E: { // GPL: MAC + IR × IR0
        int64_t i0 = ir(0);
        int64_t m[3];
        for (int n = 1; n <= 3; n++)
            m[n - 1] = (int64_t)(int32_t)D(GTE_MAC0 + n) * (int64_t(1) << g.sf) + ir(n) * i0;
        finish(g, m[0], m[1], m[2]);
        break;
    }
    case 0x3F: nc(g, 0, 1); nc(g, 1, 1); nc(g, 2, 1); break; // NCCT
    default: break;
    }
}

// A command from its word: FLAG from 0, the word's shift and limit, the command, then FLAG
// with its summary bit, written once.
[[gnu::always_inline]] inline void command(uint32_t op) {
    command_state g{0, (op & GTE_CMD_SF) ? 12 : 0, (op & GTE_CMD_LM) ? 0 : -0x8000};
    run(g, op);
    if (g.flag & GTE_FLAG_ERROR_MASK) g.flag |= GTE_FLAG_ERROR;
    C(GTE_FLAG) = g.flag;
}

} // namespace

void gte_cmd(uint32_t op) { command(op); }

// The kernel of one command word: the whole command inlined with the word known, so the
// dispatch, the shift and the limit fold away.
template <uint32_t Command> [[gnu::flatten]] void gte_command(void) { command(Command); }
#define SK_GTE_KERNEL_INSTANCE(w) template void gte_command<w>(void);
SK_GTE_KERNEL_WORDS(SK_GTE_KERNEL_INSTANCE)
#undef SK_GTE_KERNEL_INSTANCE

// ---------------------------------------------------------------------------
// Register access

uint32_t gte_mfc2(uint32_t reg) {
    reg &= 31;
    switch (reg) {
    case GTE_VZ0: case GTE_VZ1: case GTE_VZ2:
    case GTE_IR0: case GTE_IR1: case GTE_IR2: case GTE_IR3:
        return (uint32_t)lo16(D((int)reg));
    case GTE_OTZ: case GTE_SZ0: case GTE_SZ1: case GTE_SZ2: case GTE_SZ3:
        return D((int)reg) & 0xFFFFu;
    case GTE_SXYP: return D(GTE_SXY2);
    case GTE_IRGB:
    case GTE_ORGB: {
        uint32_t out = 0;
        for (int n = 1; n <= 3; n++) {
            int32_t c = ir(n) / 128;
            c = c < 0 ? 0 : c > 31 ? 31 : c;
            out |= (uint32_t)c << (5 * (n - 1));
        }
        return out;
    }
    case GTE_LZCR: {
        uint32_t s = D(GTE_LZCS);
        return (uint32_t)std::countl_zero((s & 0x80000000u) ? ~s : s);
    }
    default: return D((int)reg);
    }
}

void gte_mtc2(uint32_t reg, uint32_t value) {
    reg &= 31;
    switch (reg) {
    case GTE_VZ0: case GTE_VZ1: case GTE_VZ2:
    case GTE_IR0: case GTE_IR1: case GTE_IR2: case GTE_IR3:
        D((int)reg) = (uint32_t)lo16(value);
        break;
    case GTE_OTZ: case GTE_SZ0: case GTE_SZ1: case GTE_SZ2: case GTE_SZ3:
        D((int)reg) = value & 0xFFFFu;
        break;
    case GTE_SXY0: case GTE_SXY1: case GTE_SXY2:
        D((int)reg) = value;
        gte_vertex_restore(reg, gte_vertex{});
        break;
    case GTE_SXYP:
        D(GTE_SXY0) = D(GTE_SXY1);
        D(GTE_SXY1) = D(GTE_SXY2);
        D(GTE_SXY2) = value;
        D(GTE_SXYP) = value;
        gte_depth_shift();
        break;
    case GTE_IRGB:
        D(GTE_IRGB) = value & 0x7FFFu;
        D(GTE_IR1) = (value & 0x1Fu) << 7;
        D(GTE_IR2) = ((value >> 5) & 0x1Fu) << 7;
        D(GTE_IR3) = ((value >> 10) & 0x1Fu) << 7;
        break;
    case GTE_ORGB:
    case GTE_LZCR: break;
    default: D((int)reg) = value; break;
    }
}

uint32_t gte_cfc2(uint32_t reg) {
    reg &= 31;
    switch (reg) {
    case 4: case 12: case 20: case GTE_H: case GTE_DQA: case GTE_ZSF3: case GTE_ZSF4:
        return (uint32_t)lo16(C((int)reg));
    default: return C((int)reg);
    }
}

void gte_ctc2(uint32_t reg, uint32_t value) {
    reg &= 31;
    if (reg == GTE_FLAG) {
        uint32_t f = value & 0x7FFFF000u;
        if (value & GTE_FLAG_ERROR_MASK) f |= GTE_FLAG_ERROR;
        C(GTE_FLAG) = f; // a command starts its own FLAG from 0
        return;
    }
    C((int)reg) = value;
}

// ---------------------------------------------------------------------------
// State

void gte_reset(void) {
    std::memset(&gte_regs, 0, sizeof gte_regs);
    gte_depth_reset();
    gte_car_depth_scope = 0;
    gte_terrain_depth_scope = 0;
    g_wscale = 1.0;
    if (!unr_ready) build_unr();
}

void gte_set_widescreen(double scale) {
    if (std::isfinite(scale)) g_wscale = scale;
}

double gte_get_widescreen(void) { return g_wscale; }

int gte_depth_mode_wanted(int renderer_runs) {
    if (!renderer_runs) return 0;
    return platform_env_on("SK_PRECISE_3D", true) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Coprocessor-2 loads and stores

void psx_lwc2(uint32_t addr, uint32_t reg) {
    reg &= 31;
    uint32_t word = LW(addr);
    gte_vertex v{};
    // Without tags no word carries a vertex: the lookup would answer the all-zero one.
    if (reg >= GTE_SXY0 && reg <= GTE_SXYP && gte_depth_active) gte_vertex_memory_lookup(addr, word, &v);
    gte_mtc2(reg, word);
    gte_vertex_restore(reg, v);
}

void psx_swc2(uint32_t addr, uint32_t reg) {
    reg &= 31;
    uint32_t value;
    if (!sk_gte_get_inline(reg, &value)) value = gte_mfc2(reg); // the screen words are plain reads
    SW(addr, value);
    if (gte_depth_active) gte_depth_capture(addr, reg, value); // records nothing without tags
}

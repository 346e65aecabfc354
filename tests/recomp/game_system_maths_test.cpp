// The game's integer maths against test-written tables and slow models written here: the
// table trigonometry, the word copy, the vector length, the re-orthonormalisation, the two
// matrix products with their records by value on the caller's stack, the quaternions and both
// interpolations; and the random numbers from a seed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "runtime/gfx/precise.h"
#include "tests/support/console_division.h"
#include "tests/support/guest_data.h"
#include "tests/support/machine_state.h"
#include "tests/support/sandbox.h"

namespace {

// Runs the guest's maths routines and compares their results bit for bit with models written in
// C++. plant_tables puts the lookup tables in guest memory and the models read the same vectors,
// so both sides share the tables' deliberate errors. Values are fixed point with 4096 as one, and
// angles are radians times 4096, which makes 25736 a full turn and 6434 a quarter. Arguments go in
// through R[4] to R[7] and the stack area at ARGS, and results come back in registers or at OUT.
// The random number tests instead keep model_seed in step with the seed word in guest memory.
constexpr uint32_t COS = 0x80010AFCu, SIN = 0x80010ADCu, ACOS = 0x80010BB4u, COPY = 0x800109F4u;
constexpr uint32_t LENGTH = 0x80026650u, ORTHO = 0x80025BE4u, LONG_SHORT = 0x80026884u, SHORT_LONG = 0x800273ECu;
constexpr uint32_t MAT_TO_Q = 0x8006A5BCu, AXIS_TO_Q = 0x8006AABCu, Q_TO_MAT = 0x8006ABE4u;
constexpr uint32_t SLERP = 0x8006AD78u, LERP = 0x8006B1A8u;
constexpr uint32_t SEED_FROM_CLOCK = 0x800145C8u, RANDOM = 0x800145F0u, RANDOM_FIXED = 0x8001462Cu;
constexpr uint32_t FRAME_CLOCK = 0x80010E28u;
constexpr uint32_t SEED = 0x80142388u;

// Scratch records 256 bytes apart; the largest use, the 96 bytes filled at OUT, leaves the
// neighbours alone.
constexpr uint32_t VEC = 0x80160000u, MAT = 0x80160100u, OUT = 0x80160200u;
constexpr uint32_t ARGS = SANDBOX_SP; // the caller's outgoing argument area: byte b at sp + b

// ---------------------------------------------------------------------------
// Tables written by the test: realistic values with a perturbation, so that a routine that
// computed instead of reading the table would differ.
std::vector<uint32_t> cosine, square_root, arc_cosine;

// The vectors are computed once and planted again before every test, since the matrix to
// quaternion test overwrites the axis table in guest memory.
void plant_tables() {
    if (cosine.empty()) {
        // Entries 0 to 6434 cover a quarter turn, both ends included. The exclusive or flips the
        // lowest bit of the odd entries.
        for (int i = 0; i <= 6434; i++) cosine.push_back((uint32_t)std::lround(4096.0 * std::cos(i / 4096.0)) ^ (i & 1));
        // Holds 1024 times the root of the index, with bit 1 flipped where the index has bit 1
        // set. Entry 1024 keeps its exact value, 32768, which the worked cases below rely on.
        for (int i = 0; i < 4096; i++) square_root.push_back((uint32_t)std::lround(1024.0 * std::sqrt((double)i)) ^ (i & 2));
        for (int i = 0; i <= 4096; i++) arc_cosine.push_back((uint32_t)std::lround(4096.0 * std::acos(i / 4096.0)) ^ (i & 1));
    }
    guest_data_plant_values("cosine_table", cosine);
    guest_data_plant_values("sqrt_table", square_root);
    guest_data_plant_values("acos_table", arc_cosine);
    // Entry i names the axis after i: 0 leads to 1, 1 to 2 and 2 back to 0.
    guest_data_plant_values("axis_successor_table", {1, 2, 0});
}

// ---------------------------------------------------------------------------
// Slow models.
int32_t model_cos(int32_t a) {
    // Taken in 64 bits because the negative of INT32_MIN does not fit in 32.
    int64_t x = a < 0 ? -(int64_t)a : a;
    if (a == INT32_MIN) return (int32_t)cosine[0]; // the index wraps onto the table's start
    // Folds the angle into the quarter the table covers: whole turns go first, then the second
    // half turn is mirrored onto the first, then the second quarter is read backwards with its
    // sign changed. 19302 mirrors to 6434; 6435 reads entry 6433 and negates it.
    if (x > 25736) x %= 25736;
    if (x > 12868) x = 25736 - x;
    if (x > 6434) return -(int32_t)cosine[(size_t)(12868 - x)];
    return (int32_t)cosine[(size_t)x];
}
// The sine is the cosine a quarter turn earlier. The subtraction is unsigned so that an angle near
// INT32_MIN wraps instead of overflowing.
int32_t model_sin(int32_t a) { return model_cos((int32_t)((uint32_t)a - 6434u)); }
// The table covers ratios from 0 to 4096; a negative one uses half a turn minus the arc cosine of
// its opposite. The ratio must lie from -4096 to 4096, or the index leaves the table.
int32_t model_acos(int32_t r) { return r < 0 ? 12868 - (int32_t)arc_cosine[(size_t)-r] : (int32_t)arc_cosine[(size_t)r]; }

// The shift rounds toward minus infinity, so -1 times 1 gives -1 and not 0. Sums of products below
// therefore shift each product before adding, since shifting the sum could differ by a few units.
int32_t model_mul(int32_t a, int32_t b) { return (int32_t)(((int64_t)a * b) >> 12); }

// Scales the sum of squares by a power of four into the table's range, looks up the root and
// scales it back. For (4096, 0, 0) the sum is 2 to the 24th, e is 24, the index 1024 and k 3, and
// 32768 >> 3 gives 4096.
uint64_t model_length(int32_t x, int32_t y, int32_t z) {
    uint64_t s = (uint64_t)((int64_t)x * x) + (uint64_t)((int64_t)y * y) + (uint64_t)((int64_t)z * z);
    // Two components of INT32_MIN reach 2 to the 63rd and take this fixed result; one alone gives
    // 2 to the 62nd and still goes through the table. Three squares add up to less than 2 to the
    // 64th, so the unsigned sum cannot wrap.
    if (s >> 63) return 32ull << 32 | 0x7FFFFFFFu;
    int e = 0;
    // Finds the largest even exponent whose power of two does not exceed the sum; it stays 0 for
    // sums below 4. An even exponent is needed because its half is the shift of the root.
    for (int c = 62; c >= 2; c -= 2)
        if (s >= (1ull << c)) {
            e = c;
            break;
        }
    // For a sum other than zero the index falls from 1024 to 4095, the part of the table with the
    // most precision. A sum of 3 gives 3072, and a sum of 0 reads entry 0.
    uint32_t index = e >= 10 ? (uint32_t)(s >> (e - 10)) : (uint32_t)(s << (10 - e));
    uint64_t t = square_root[index];
    int k = (30 - e) / 2;
    // Above an exponent of 30 the root is larger than the table's value, so k is negative and the
    // shift goes left.
    return k >= 0 ? t >> k : t << -k;
}

// Root of a fixed-point number, itself in fixed point: the integer root times 64, as 64 is the
// root of 4096. For 16384, e is 14, the index 1024, and 32768 >> 8 gives 128, then 8192, which is
// 2.0. The result is a multiple of 64, because the low bits are dropped before the last shift. The
// argument must not be negative, as it would become a huge index.
int32_t model_root(int32_t v) {
    int e = 0;
    for (int c = 30; c >= 2; c -= 2)
        if (v >= (1 << c)) {
            e = c;
            break;
        }
    uint32_t index = e >= 10 ? (uint32_t)(v >> (e - 10)) : (uint32_t)v << (10 - e);
    return (int32_t)((square_root[index] >> ((30 - e) / 2)) << 6);
}

// Rows by columns, with 4096 as one, in the element order of the guest's record.
struct mat3 {
    int16_t m[3][3];
};

// Gram-Schmidt on the columns: the first is scaled to length one, the second loses its part along
// the first, and the third its parts along both, each being scaled before the next is handled. The
// steps are in the order the rounding depends on.
mat3 model_ortho(const mat3& in) {
    int32_t c[3][3], u[3][3];
    for (int k = 0; k < 3; k++)
        for (int r = 0; r < 3; r++) c[k][r] = in.m[r][k];
    // Keeps the low word of the 64-bit length, since the divisor is 32 bits wide.
    auto len = [](const int32_t v[3]) { return (int32_t)(uint32_t)model_length(v[0], v[1], v[2]); };
    auto dot = [](const int32_t a[3], const int32_t b[3]) {
        return (int32_t)((uint32_t)model_mul(a[0], b[0]) + (uint32_t)model_mul(a[1], b[1]) + (uint32_t)model_mul(a[2], b[2]));
    };
    int32_t l0 = len(c[0]);
    for (int r = 0; r < 3; r++) u[0][r] = console_fixed_div(c[0][r], l0);
    int32_t d1 = dot(u[0], c[1]);
    int32_t w1[3], w2[3];
    for (int r = 0; r < 3; r++) w1[r] = (int32_t)((uint32_t)c[1][r] - (uint32_t)model_mul(d1, u[0][r]));
    int32_t l1 = len(w1);
    for (int r = 0; r < 3; r++) u[1][r] = console_fixed_div(w1[r], l1);
    // Both projections are measured on the third column as it came in. Measuring the second after
    // subtracting the first would round differently and break the exact comparison.
    int32_t d2 = dot(c[2], u[0]), d3 = dot(c[2], u[1]);
    for (int r = 0; r < 3; r++)
        w2[r] = (int32_t)((uint32_t)c[2][r] - (uint32_t)model_mul(d2, u[0][r]) - (uint32_t)model_mul(d3, u[1][r]));
    int32_t l2 = len(w2);
    for (int r = 0; r < 3; r++) u[2][r] = console_fixed_div(w2[r], l2);
    mat3 out;
    for (int k = 0; k < 3; k++)
        for (int r = 0; r < 3; r++) out.m[r][k] = (int16_t)u[k][r];
    return out;
}

// A fixed start makes the sequence repeat from run to run; it must not be 0, from which the shifts
// never move. The state is shared, so a test's inputs depend on which tests drew before it.
uint32_t xorshift_state = 0x2545F491u;
uint32_t next_random() {
    xorshift_state ^= xorshift_state << 13;
    xorshift_state ^= xorshift_state >> 17;
    xorshift_state ^= xorshift_state << 5;
    return xorshift_state;
}
// Both ends are included: random_in(0, 4096) has 4097 possible values.
int32_t random_in(int32_t lo, int32_t hi) { return lo + (int32_t)(next_random() % (uint32_t)(hi - lo + 1)); }

// Writes the nine halfwords row by row, 18 bytes in all, and leaves the padding at 18 and the
// translation from 20 as they are.
void put_matrix(uint32_t at, const mat3& m) {
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) SH(at + 2 * (3 * r + c), (uint16_t)m.m[r][c]);
}
mat3 get_matrix(uint32_t at) {
    mat3 m;
    // The cast to int16_t restores the sign that the unsigned halfword read drops.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) m.m[r][c] = (int16_t)LHU(at + 2 * (3 * r + c));
    return m;
}
bool operator==(const mat3& a, const mat3& b) {
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            if (a.m[r][c] != b.m[r][c]) return false;
    return true;
}
std::ostream& operator<<(std::ostream& os, const mat3& m) {
    for (int r = 0; r < 3; r++) os << "[" << m.m[r][0] << " " << m.m[r][1] << " " << m.m[r][2] << "]";
    return os;
}

// A rotation from three angles, rounded to 4.12.
mat3 rotation(double a, double b, double c) {
    double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c), sc = std::sin(c);
    // The product of a turn by a about x, by b about y and by c about z, in that order.
    double m[3][3] = {{cb * cc, -cb * sc, sb},
                      {sa * sb * cc + ca * sc, -sa * sb * sc + ca * cc, -sa * cb},
                      {-ca * sb * cc + sa * sc, ca * sb * sc + sa * cc, ca * cb}};
    mat3 out;
    for (int r = 0; r < 3; r++)
        for (int k = 0; k < 3; k++) out.m[r][k] = (int16_t)std::lround(m[r][k] * 4096.0);
    return out;
}

// Argument words of a call that passes records by value: the first four in a0 to a3, the rest
// at the caller's sp + 16 on.
void set_arguments(const std::vector<uint32_t>& words) {
    // Word i goes to sp + 4i, so the fifth lands at sp + 16; the 16 bytes below it are not
    // written, as their words travel in registers.
    for (size_t i = 0; i < words.size(); i++) {
        if (i < 4) R[4 + i] = words[i];
        else SW(ARGS + 4 * (uint32_t)i, words[i]);
    }
}

class GameMaths : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        plant_tables();
    }
    // For routines with one argument; returns the low result word and leaves R[3] for a test to
    // read the second one.
    uint32_t call1(uint32_t addr, uint32_t a0) {
        R[4] = a0;
        return sandbox_call(addr);
    }
};

// ---------------------------------------------------------------------------
// Trigonometry

TEST_F(GameMaths, CosineSineAndArcCosineFollowTheTablesBitForBit) {
    // The rows sit on the edges of the folding: the ends of each quarter, one step beyond a
    // quarter and a full turn, two whole turns, and both extremes of the integer range.
    struct row {
        int32_t angle, cos;
    } rows[] = {{0, (int32_t)cosine[0]},          {25736, (int32_t)cosine[0]},     {12868, -(int32_t)cosine[0]},
                {6434, (int32_t)cosine[6434]},     {6435, -(int32_t)cosine[6433]},  {19302, (int32_t)cosine[6434]},
                {-6435, -(int32_t)cosine[6433]},   {25737, (int32_t)cosine[1]},     {51472, (int32_t)cosine[0]},
                {INT32_MIN, (int32_t)cosine[0]},   {INT32_MAX, model_cos(INT32_MAX)}};
    for (const row& r : rows) {
        EXPECT_EQ((int32_t)call1(COS, (uint32_t)r.angle), r.cos) << r.angle;
        EXPECT_EQ(R[3], R[2]) << "v1 holds the result too";
    }
    EXPECT_EQ((int32_t)call1(SIN, 0), (int32_t)cosine[6434]);
    EXPECT_EQ((int32_t)call1(SIN, 6434), (int32_t)cosine[0]);
    // Covers a little over three turns on either side of zero.
    for (int32_t a = -80000; a <= 80000; a += 37) {
        ASSERT_EQ((int32_t)call1(COS, (uint32_t)a), model_cos(a)) << a;
        ASSERT_EQ((int32_t)call1(SIN, (uint32_t)a), model_sin(a)) << a;
        ASSERT_EQ(R[3], R[2]);
    }
    // Every ratio the table supports, of both signs.
    for (int32_t r = -4096; r <= 4096; r++) {
        ASSERT_EQ((int32_t)call1(ACOS, (uint32_t)r), model_acos(r)) << r;
        ASSERT_EQ(R[3], R[2]);
    }
    EXPECT_EQ(call1(ACOS, 4096), arc_cosine[4096]);
    // 0xFFFFF000 is -4096, the lower end of the range, which reads the last entry through the
    // negative branch.
    EXPECT_EQ(call1(ACOS, 0xFFFFF000u), 12868u - arc_cosine[4096]);
}

TEST_F(GameMaths, SineKeepsItsReturnAddressInItsOwnFrame) {
    // The sine calls the cosine from a 24-byte frame with ra saved in it: a cosine that
    // scribbles over every register still returns to the sine's caller correctly.
    sandbox_fake(COS, [](const sandbox_args& a) {
        EXPECT_EQ(a.sp, SANDBOX_SP - 24);
        // The quarter turn is subtracted before the call: 1000 becomes -5434.
        EXPECT_EQ(a.a[0], (uint32_t)(1000 - 6434));
        R[2] = 77;
    });
    // The cosine's 77 must come through the sine unchanged.
    EXPECT_EQ(call1(SIN, 1000), 77u);
}

// ---------------------------------------------------------------------------
// Word copy

TEST_F(GameMaths, WordCopyMovesCountedWordsAndNothingElse) {
    constexpr uint32_t SRC = 0x80170000u, DST = 0x80171000u;
    // Counts on and just past whole groups of four, plus none at all; 33 is eight groups and one
    // single word.
    for (uint32_t n : {0u, 1u, 4u, 5u, 8u, 9u, 33u}) {
        SCOPED_TRACE(n);
        // Seven words more than the largest count, so a copy that runs too far changes a
        // 0xEEEEEEEE word.
        for (uint32_t i = 0; i < 40; i++) {
            SW(SRC + 4 * i, 0x11110000u + i);
            SW(DST + 4 * i, 0xEEEEEEEEu);
        }
        R[4] = DST;
        R[5] = SRC;
        R[6] = n;
        sandbox_call(COPY);
        for (uint32_t i = 0; i < 40; i++) EXPECT_EQ(LW(DST + 4 * i), i < n ? 0x11110000u + i : 0xEEEEEEEEu) << i;
        // With a count of 0 the registers are not checked, just the memory.
        if (n != 0) {
            EXPECT_EQ(R[4], DST + 4 * n);
            EXPECT_EQ(R[5], SRC + 4 * n);
            EXPECT_EQ(R[6], 0u);
        }
    }
}

TEST_F(GameMaths, WordCopyRunsUpwardsInGroupsOfFour) {
    // A destination one word below the source: each group of four is loaded before it is
    // stored, so the overlapping copy moves every word down by one.
    constexpr uint32_t BASE = 0x80170000u;
    for (uint32_t i = 0; i < 12; i++) SW(BASE + 4 * i, 100 + i);
    R[4] = BASE;
    R[5] = BASE + 4;
    // Two groups of four and three single words, so the overlap is tried on both kinds of pass.
    R[6] = 11;
    sandbox_call(COPY);
    for (uint32_t i = 0; i < 11; i++) EXPECT_EQ(LW(BASE + 4 * i), 101 + i);
    // Between any mapped stores: into the file-directory region.
    R[4] = 0x1F900000u;
    R[5] = BASE;
    R[6] = 3;
    sandbox_call(COPY);
    // The third word copied: the first copy left 101 at BASE, so the word 8 bytes on is 103.
    EXPECT_EQ(LW(0x1F900008u), 103u);
}

// The copy at once (the product's way, no double in any slot) leaves the machine as its
// passes do (the switch set, as a test's double sets it), from the same state: memory, the
// scratchpad, the registers, the clock and the page marks, for counts around the groups and
// the largest run, between RAM and the scratchpad, overlapping, onto a page not yet written,
// and with an event due before and after the whole charge.
TEST_F(GameMaths, WordCopyAtOnceLeavesWhatItsPassesLeave) {
    struct copy_case {
        const char* what;
        uint32_t dst, src, n;
        bool fresh_page;        // the destination's page not written since the marks were cleared
        int64_t event_in = -1;  // half cycles from the call to the next event, -1: none
    };
    // A and B are in RAM, S is in the scratchpad.
    constexpr uint32_t A = 0x80170000u, B = 0x80171000u, S = 0x1F800100u;
    const copy_case cases[] = {
        {"one word", B, A, 1, false},
        {"four words", B, A, 4, false},
        {"five words", B, A, 5, false},
        {"eight words", B, A, 8, false},
        {"nine words", B, A, 9, false},
        {"the largest run at once", B, A, 256, false},
        {"one word more", B, A, 257, false},
        {"from the scratchpad", B, S, 12, false},
        {"into the scratchpad", S, A, 12, false},
        {"overlapping, one word down", A, A + 4, 11, false},
        {"overlapping, one word up", A + 4, A, 11, false},
        {"onto a page not written yet", B + 0x10000, A, 8, true},
        // nine words: two group passes and one word pass (32 half cycles), then the return (2)
        {"an event due at the last pass's check", B, A, 9, false, 32},
        {"an event due as the charge ends", B, A, 9, false, 34},
        {"an event due just after the charge", B, A, 9, false, 35},
    };
    for (const copy_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The earlier cases overwrite these areas, so they are filled again for every case; 300
        // words exceed the longest copy of 257.
        for (uint32_t i = 0; i < 300; i++) {
            SW(A + 4 * i, 0x11110000u + i);
            SW(B + 4 * i, 0xEEEE0000u + i);
        }
        for (uint32_t i = 0; i < 64; i++) SW(S + 4 * i, 0x5C000000u + i);
        // Clearing the marks after the fill is what makes the destination page count as not yet
        // written.
        if (c.fresh_page) psx_ram_marks_clear();
        // Kept and put back below, so an event moved close for one case does not affect the next.
        const psx_event_count next = psx_next_event;
        if (c.event_in >= 0) psx_next_event.halves = psx_cycles.halves + 2 + (uint64_t)c.event_in; // after the entry's charge
        R[4] = c.dst;
        R[5] = c.src;
        R[6] = c.n;
        machine_state before, written;
        // The result is the text of the differences between the two ways, so an empty string means
        // they agree.
        EXPECT_EQ(machine_both_ways(COPY, &before, &written), "");
        psx_next_event = next;
    }
}

TEST_F(GameMaths, WordCopyStoresClearPreciseVertexTags) {
    constexpr uint32_t SRC = 0x80170000u, DST = 0x80171000u;
    gte_depth_enable(1);
    // The index picks one bit of the bitmap: the upper part selects a 64-bit word and the low six
    // bits the position in it. A negative index would mean that the address has no tag.
    int32_t tag = psx_tag_index(DST + 8);
    ASSERT_GE(tag, 0);
    gte_vertex_assign(DST + 8, LW(DST + 8), gte_vertex{1.0f, 2.0f, 100.0f, 1, 0});
    ASSERT_EQ((gte_depth_bitmap[tag >> 6] >> (tag & 63)) & 1, 1u);
    R[4] = DST;
    R[5] = SRC;
    // The tagged word is the third of the six, so it is stored by the first group of four.
    R[6] = 6;
    sandbox_call(COPY);
    EXPECT_EQ((gte_depth_bitmap[tag >> 6] >> (tag & 63)) & 1, 0u);
    gte_depth_reset();
}

// ---------------------------------------------------------------------------
// Length, re-orthonormalisation, products

TEST_F(GameMaths, LengthThroughTheSquareRootTable) {
    // Expected values are written as table entry and shift, so they show the scaling: (2, 0, 0)
    // sums to 4, e is 2, the index is again 1024, and the shift is 14 in place of the 15 for (1,
    // 0, 0).
    struct row {
        int32_t x, y, z;
        uint64_t length;
    } rows[] = {{4096, 0, 0, square_root[1024] >> 3},
                {0, -4096, 0, square_root[1024] >> 3},
                {0, 0, 4096, square_root[1024] >> 3},
                {1, 0, 0, square_root[1024] >> 15},
                {0, 0, 0, square_root[0] >> 15},
                {1, 1, 1, square_root[3072] >> 15},
                {2, 0, 0, square_root[1024] >> 14},
                {INT32_MIN, INT32_MIN, 0, 32ull << 32 | 0x7FFFFFFFu},
                {INT32_MIN, 0, 0, model_length(INT32_MIN, 0, 0)}};
    for (const row& r : rows) {
        // The fourth word is junk that would change the length if it were taken as part of the
        // vector.
        guest_write_words(VEC, {(uint32_t)r.x, (uint32_t)r.y, (uint32_t)r.z, 0xABCD0123u});
        // Filled with ones, so a high word of zero must have been written by the routine.
        R[3] = 0xFFFFFFFFu;
        uint32_t lo = call1(LENGTH, VEC);
        EXPECT_EQ((uint64_t)R[3] << 32 | lo, r.length) << r.x << "," << r.y << "," << r.z;
    }
    for (int i = 0; i < 3000; i++) {
        // The random shift of 0 to 30 bits spreads the sizes from a few units to the full range;
        // unshifted draws would nearly all be huge.
        int32_t x = (int32_t)next_random() >> (next_random() % 31), y = (int32_t)next_random() >> (next_random() % 31),
                z = (int32_t)next_random() >> (next_random() % 31);
        guest_write_words(VEC, {(uint32_t)x, (uint32_t)y, (uint32_t)z});
        uint32_t lo = call1(LENGTH, VEC);
        ASSERT_EQ((uint64_t)R[3] << 32 | lo, model_length(x, y, z)) << x << "," << y << "," << z;
    }
}

TEST_F(GameMaths, ReorthonormalisationIsGramSchmidtAndLeavesTheRestOfTheRecord) {
    std::vector<mat3> cases = {rotation(0, 0, 0), rotation(0.3, -1.1, 2.0), rotation(2.5, 0.7, -0.2)};
    for (int i = 0; i < 40; i++) {
        mat3 m = rotation(random_in(-3141, 3141) / 1000.0, random_in(-3141, 3141) / 1000.0, random_in(-3141, 3141) / 1000.0);
        // Up to 300 units on each element, about 7 percent of one, so the columns are no longer of
        // unit length or at right angles.
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) m.m[r][c] = (int16_t)(m.m[r][c] + random_in(-300, 300)); // drifted
        cases.push_back(m);
    }
    mat3 zero_column = rotation(0.4, 0.2, 0.1);
    // A zero column has no part along the first either, so nothing is subtracted and its length is
    // 0 at the division.
    zero_column.m[0][1] = zero_column.m[1][1] = zero_column.m[2][1] = 0;
    cases.push_back(zero_column);
    for (const mat3& m : cases) {
        put_matrix(MAT, m);
        // Marks in the padding, the translation and the word after the record show any store
        // beyond the nine elements.
        SH(MAT + 18, 0x5A5A);
        guest_write_words(MAT + 20, {0x11111111u, 0x22222222u, 0x33333333u});
        SW(MAT + 32, 0x44444444u);
        R[4] = MAT;
        sandbox_call(ORTHO);
        EXPECT_EQ(get_matrix(MAT), model_ortho(m)) << m;
        EXPECT_EQ(LHU(MAT + 18), 0x5A5Au) << "padding";
        EXPECT_EQ((std::vector<uint32_t>{LW(MAT + 20), LW(MAT + 24), LW(MAT + 28), LW(MAT + 32)}),
                  (std::vector<uint32_t>{0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u}))
            << "translation and the next word";
    }
    // A column of length 0 goes through the console's division by zero: each zero component
    // becomes -4097, stored as 0xEFFF.
    put_matrix(MAT, zero_column);
    R[4] = MAT;
    sandbox_call(ORTHO);
    mat3 out = get_matrix(MAT);
    EXPECT_EQ((uint16_t)out.m[0][1], 0xEFFFu);
}

// A long_matrix as nine 64-bit elements.
struct long3 {
    int64_t m[3][3];
};

// Rows of the 64-bit matrix times columns of the 16-bit one. Products wrap at 64 bits, which
// unsigned arithmetic allows, and each is shifted as a signed number before it is added.
long3 model_long_short(const long3& a, const mat3& b) {
    long3 out;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            uint64_t s = 0;
            for (int k = 0; k < 3; k++) s += (uint64_t)((int64_t)((uint64_t)a.m[i][k] * (uint64_t)(int64_t)b.m[k][j]) >> 12);
            out.m[i][j] = (int64_t)s;
        }
    return out;
}
// The same sums with the 16-bit matrix on the left, so its rows meet the columns of the 64-bit
// one.
long3 model_short_long(const mat3& b, const long3& a) {
    long3 out;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            uint64_t s = 0;
            for (int k = 0; k < 3; k++) s += (uint64_t)((int64_t)((uint64_t)a.m[k][j] * (uint64_t)(int64_t)b.m[i][k]) >> 12);
            out.m[i][j] = (int64_t)s;
        }
    return out;
}

// Lays the record out as 22 argument words, low half of each element first: 18 words of elements
// and four of marks that must not influence the product.
std::vector<uint32_t> long_words(const long3& a) {
    std::vector<uint32_t> w;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            w.push_back((uint32_t)a.m[i][j]);
            w.push_back((uint32_t)((uint64_t)a.m[i][j] >> 32));
        }
    for (int i = 0; i < 4; i++) w.push_back(0xBEEF0000u + (uint32_t)i); // bytes 72 to 87
    return w;
}
// The fixed_matrix record as eight words: nine halfwords, the padding, the translation.
std::vector<uint32_t> matrix_record(const mat3& b) {
    std::vector<uint16_t> h;
    for (int e = 0; e < 9; e++) h.push_back((uint16_t)b.m[e / 3][e % 3]);
    h.push_back(0x7777);
    std::vector<uint32_t> w;
    // Packs two halfwords to a word, the first in the low half. The padding makes their number
    // ten, so the last element has a partner.
    for (size_t i = 0; i < h.size(); i += 2) w.push_back(h[i] | (uint32_t)h[i + 1] << 16);
    w.push_back(0x10000001u);
    w.push_back(0x20000002u);
    w.push_back(0x30000003u);
    return w;
}
long3 read_long(uint32_t at) {
    long3 m;
    for (int e = 0; e < 9; e++) m.m[e / 3][e % 3] = (int64_t)((uint64_t)LW(at + 8 * e + 4) << 32 | LW(at + 8 * e));
    return m;
}
bool operator==(const long3& a, const long3& b) {
    for (int e = 0; e < 9; e++)
        if (a.m[e / 3][e % 3] != b.m[e / 3][e % 3]) return false;
    return true;
}
std::ostream& operator<<(std::ostream& os, const long3& m) {
    for (int e = 0; e < 9; e++) os << m.m[e / 3][e % 3] << " ";
    return os;
}

// A shift of 0 to 39 bits mixes small values with ones whose products overflow 64 bits.
int64_t random_long() { return (int64_t)((uint64_t)next_random() << 32 | next_random()) >> (next_random() % 40); }

TEST_F(GameMaths, MatrixProductsTakeTheirRecordsByValueInEitherOrder) {
    for (int trial = 0; trial < 200; trial++) {
        long3 a;
        mat3 b;
        for (int e = 0; e < 9; e++) {
            // The first trial uses the identity: elements 0, 4 and 8 are the diagonal.
            a.m[e / 3][e % 3] = trial == 0 ? (e % 4 == 0 ? 4096 : 0) : random_long();
            b.m[e / 3][e % 3] = (int16_t)next_random();
        }
        for (int order = 0; order < 2; order++) {
            std::vector<uint32_t> args = order == 0 ? long_words(a) : matrix_record(b);
            std::vector<uint32_t> second = order == 0 ? matrix_record(b) : long_words(a);
            args.insert(args.end(), second.begin(), second.end());
            // 22 words of the long record and 8 of the short one, in either order.
            ASSERT_EQ(args.size(), 30u) << "120 bytes of records";
            // The result's address comes after both records, as word 30, and so lies at sp + 120.
            // The records themselves are split between the four registers and the stack.
            args.push_back(OUT);
            for (uint32_t i = 0; i < 24; i++) SW(OUT + 4 * i, 0xCCCCCCCCu);
            set_arguments(args);
            sandbox_call(order == 0 ? LONG_SHORT : SHORT_LONG);
            long3 want = order == 0 ? model_long_short(a, b) : model_short_long(b, a);
            ASSERT_EQ(read_long(OUT), want) << "trial " << trial << " order " << order;
            for (uint32_t i = 18; i < 24; i++) ASSERT_EQ(LW(OUT + 4 * i), 0xCCCCCCCCu) << "only 72 bytes written";
            if (trial == 0) {
                // The 64-bit identity returns B widened.
                for (int e = 0; e < 9; e++) EXPECT_EQ(read_long(OUT).m[e / 3][e % 3], b.m[e / 3][e % 3]);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Quaternions

struct quat {
    int32_t x, y, z, w;
    bool operator==(const quat& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
};
std::ostream& operator<<(std::ostream& os, const quat& q) {
    return os << "(" << q.x << "," << q.y << "," << q.z << "," << q.w << ")";
}
quat read_quat(uint32_t at) { return {(int32_t)LW(at), (int32_t)LW(at + 4), (int32_t)LW(at + 8), (int32_t)LW(at + 12)}; }

// Follows the routine's two branches and takes the successor table as a parameter, so that a test
// can try another order of axes. Angles play no part; both branches rest on one root and one
// division.
quat model_mat_to_q(const mat3& mm, const int axis_next[3]) {
    auto m = [&](int r, int c) { return (int32_t)mm.m[r][c]; };
    int32_t q[4];
    int32_t trace = m(0, 0) + m(1, 1) + m(2, 2);
    // With a positive trace, w is half the root of trace plus one. The identity has a trace of
    // 12288, so the root of 16384 is 8192 and w is 4096. A trace of exactly 0 goes to the other
    // branch.
    if (trace > 0) {
        int32_t s = model_root(trace + 4096);
        int32_t r = console_fixed_div(2048, s);
        q[3] = model_mul(s, 2048);
        q[0] = model_mul(r, m(2, 1) - m(1, 2));
        q[1] = model_mul(r, m(0, 2) - m(2, 0));
        q[2] = model_mul(r, m(1, 0) - m(0, 1));
    } else {
        // Strict comparisons keep the lower axis when diagonals are equal.
        int i = 0;
        if (m(0, 0) < m(1, 1)) i = 1;
        if (m(i, i) < m(2, 2)) i = 2;
        int j = axis_next[i], k = axis_next[j];
        // The largest diagonal keeps this value away from zero, since the root becomes a divisor.
        // A half turn about x gives 4 times 4096, a root of 8192 and q[0] = 4096.
        int32_t s = model_root(m(i, i) - m(j, j) - m(k, k) + 4096);
        q[i] = model_mul(s, 2048);
        int32_t r = console_fixed_div(2048, s);
        q[3] = model_mul(r, m(k, j) - m(j, k));
        q[j] = model_mul(r, m(i, j) + m(j, i));
        q[k] = model_mul(r, m(i, k) + m(k, i));
    }
    return {q[0], q[1], q[2], q[3]};
}

// Multiplying by 8192 doubles a component, so xx stands for twice x squared and so on. For (4096,
// 0, 0, 0), xx is 8192 and the second and third diagonals become 4096 - 8192 = -4096.
mat3 model_q_to_mat(const quat& q) {
    int32_t x2 = model_mul(q.x, 8192), y2 = model_mul(q.y, 8192), z2 = model_mul(q.z, 8192);
    int32_t xx = model_mul(q.x, x2), yy = model_mul(q.y, y2), zz = model_mul(q.z, z2);
    int32_t xy = model_mul(q.x, y2), xz = model_mul(q.x, z2), yz = model_mul(q.y, z2);
    int32_t wx = model_mul(q.w, x2), wy = model_mul(q.w, y2), wz = model_mul(q.w, z2);
    int32_t v[9] = {4096 - (zz + yy), xy - wz, xz + wy, xy + wz, (4096 - zz) - xx, yz - wx, xz - wy, yz + wx, (4096 - xx) - yy};
    mat3 out;
    for (int e = 0; e < 9; e++) out.m[e / 3][e % 3] = (int16_t)v[e];
    return out;
}

// Blends two quaternions by t, from 0 for a to 4096 for b.
quat model_slerp(int32_t t, quat a, quat b) {
    int32_t d = model_mul(a.x, b.x) + model_mul(a.y, b.y) + model_mul(a.z, b.z) + model_mul(a.w, b.w);
    // A quaternion and its negative stand for the same rotation, so negating a takes the shorter
    // way round.
    if (d < 0) {
        d = -d;
        a = {-a.x, -a.y, -a.z, -a.w};
    }
    int32_t k0, k1;
    // Close to 4096 the sine of the angle nears zero and could not serve as a divisor. A d that
    // rounding has pushed above 4096 also takes the linear weights, so the arc cosine table is not
    // read past its end.
    if (4096 - d > 4) {
        int32_t theta = model_acos(d), st = model_sin(theta);
        // The weights are the sines of the remaining and the covered part of the angle, over the
        // sine of the whole.
        k0 = console_fixed_div(model_sin(model_mul(theta, 4096 - t)), st);
        k1 = console_fixed_div(model_sin(model_mul(theta, t)), st);
    } else {
        k0 = 4096 - t;
        k1 = t;
    }
    return {model_mul(k0, a.x) + model_mul(k1, b.x), model_mul(k0, a.y) + model_mul(k1, b.y),
            model_mul(k0, a.z) + model_mul(k1, b.z), model_mul(k0, a.w) + model_mul(k1, b.w)};
}

quat random_unit_quat() {
    double v[4], n = 0;
    for (double& c : v) {
        c = random_in(-1000, 1000);
        n += c * c;
    }
    // If all four draws are 0 this avoids dividing by zero, and the result is the zero quaternion.
    // Otherwise the length is 4096 up to rounding.
    n = std::sqrt(n == 0 ? 1 : n);
    return {(int32_t)std::lround(v[0] / n * 4096), (int32_t)std::lround(v[1] / n * 4096),
            (int32_t)std::lround(v[2] / n * 4096), (int32_t)std::lround(v[3] / n * 4096)};
}

TEST_F(GameMaths, MatrixToQuaternionTakesTheTraceOrTheLargestDiagonal) {
    const int next[3] = {1, 2, 0};
    auto run = [&](const mat3& m) {
        put_matrix(MAT, m);
        R[4] = OUT;
        R[5] = MAT;
        // The routine returns the address of its result.
        EXPECT_EQ(sandbox_call(MAT_TO_Q), OUT);
        return read_quat(OUT);
    };
    mat3 identity = {{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}};
    // The root of 16384 as the routine takes it: 32768 >> 8 is 128, and 128 << 6 is 8192. The half
    // turn about x reaches the same root through the other branch.
    int32_t s = (int32_t)((square_root[1024] >> 8) << 6);
    EXPECT_EQ(run(identity), (quat{0, 0, 0, model_mul(s, 2048)}));
    mat3 half_x = {{{4096, 0, 0}, {0, -4096, 0}, {0, 0, -4096}}};
    EXPECT_EQ(run(half_x), (quat{model_mul(s, 2048), 0, 0, 0}));
    // Equal diagonals with a trace that is not positive: axis 0; m00 < m11 = m22: axis 1.
    mat3 equal = {{{-100, 10, 20}, {30, -100, 40}, {50, 60, -100}}};
    EXPECT_EQ(run(equal), model_mat_to_q(equal, next));
    mat3 lower_first = {{{-300, 10, 20}, {30, -100, 40}, {50, 60, -100}}};
    EXPECT_EQ(run(lower_first), model_mat_to_q(lower_first, next));
    for (int i = 0; i < 300; i++) {
        mat3 m = rotation(random_in(-3141, 3141) / 1000.0, random_in(-3141, 3141) / 1000.0, random_in(-3141, 3141) / 1000.0);
        ASSERT_EQ(run(m), model_mat_to_q(m, next)) << m;
    }
    // The successor axes come from the executable's table.
    guest_data_plant_values("axis_successor_table", {2, 0, 1});
    const int swapped[3] = {2, 0, 1};
    // A turn of 2.9 about x makes the trace negative, so the successor table is used.
    mat3 m = rotation(2.9, 0.1, 0.2);
    EXPECT_EQ(run(m), model_mat_to_q(m, swapped));
    // Checks the example itself: if both orders gave the same quaternion, the line above could not
    // tell which table was read.
    EXPECT_NE(model_mat_to_q(m, swapped), model_mat_to_q(m, next));
}

TEST_F(GameMaths, AxisAngleTakesTheHalfAngleTowardZero) {
    struct row {
        // Halving with a plain arithmetic shift would turn -3 into -2; the expected half is -1.
        int32_t angle, half;
    } rows[] = {{3, 1}, {-3, -1}, {8193, 4096}, {-8193, -4096}, {12868, 6434}, {0, 0}, {25737, 12868}};
    for (const row& r : rows) {
        // 2365 is 4096 over the root of 3, rounded, which makes the axis of unit length.
        int32_t ax = 2365, ay = -2365, az = 2365;
        // The axis starts in a2, so its third component is at sp + 16. The word after it is junk
        // that must not show in the result.
        set_arguments({OUT, (uint32_t)r.angle, (uint32_t)ax, (uint32_t)ay, (uint32_t)az, 0xDEADDEADu});
        EXPECT_EQ(sandbox_call(AXIS_TO_Q), OUT);
        int32_t s = model_sin(r.half), c = model_cos(r.half);
        EXPECT_EQ(read_quat(OUT), (quat{model_mul(ax, s), model_mul(ay, s), model_mul(az, s), c})) << r.angle;
    }
}

TEST_F(GameMaths, QuaternionToMatrixWritesOnlyTheRotation) {
    auto run = [&](const quat& q) {
        // Fills the whole 32-byte record, so a store to the padding or the translation would show.
        for (uint32_t i = 0; i < 8; i++) SW(MAT + 4 * i, 0x99999999u);
        // The quaternion takes all four registers and the matrix's address goes on the stack.
        set_arguments({(uint32_t)q.x, (uint32_t)q.y, (uint32_t)q.z, (uint32_t)q.w, MAT});
        sandbox_call(Q_TO_MAT);
        EXPECT_EQ(LHU(MAT + 18), 0x9999u);
        EXPECT_EQ(LW(MAT + 20), 0x99999999u);
        EXPECT_EQ(LW(MAT + 28), 0x99999999u);
        return get_matrix(MAT);
    };
    EXPECT_EQ(run({0, 0, 0, 4096}), (mat3{{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}}));
    EXPECT_EQ(run({4096, 0, 0, 0}), (mat3{{{4096, 0, 0}, {0, -4096, 0}, {0, 0, -4096}}}));
    for (int i = 0; i < 300; i++) {
        quat q = random_unit_quat();
        ASSERT_EQ(run(q), model_q_to_mat(q)) << q;
    }
}

TEST_F(GameMaths, SlerpFlipsTheFirstQuaternionAndUsesLinearWeightsWhenClose) {
    auto run = [&](int32_t t, const quat& a, const quat& b) {
        // The first quaternion is split: x and y travel in a2 and a3, z and w on the stack ahead
        // of the second one.
        set_arguments({OUT, (uint32_t)t, (uint32_t)a.x, (uint32_t)a.y, (uint32_t)a.z, (uint32_t)a.w, (uint32_t)b.x,
                       (uint32_t)b.y, (uint32_t)b.z, (uint32_t)b.w});
        EXPECT_EQ(sandbox_call(SLERP), OUT);
        return read_quat(OUT);
    };
    // d = 4092 takes the linear weights, d = 4091 the trigonometric ones.
    quat a = {0, 0, 0, 4096};
    // With a equal to (0, 0, 0, 4096), d is simply the w of b, so these two sit on either side of
    // the threshold.
    quat near_b = {0, 0, 0, 4092}, far_b = {0, 0, 0, 4091};
    EXPECT_EQ(run(0, a, near_b), a);
    EXPECT_EQ(run(4096, a, near_b), near_b);
    EXPECT_EQ(run(1000, a, far_b), model_slerp(1000, a, far_b));
    // Shows that the case can tell the branches apart: the linear weights would give 3096 + 998 =
    // 4094 for w.
    EXPECT_NE(model_slerp(1000, a, far_b), (quat{0, 0, 0, model_mul(3096, 4096) + model_mul(1000, 4091)}));
    // B = -A: d < 0, so A is negated and both weights apply to B's components.
    quat q = random_unit_quat(), minus_q = {-q.x, -q.y, -q.z, -q.w};
    EXPECT_EQ(run(2048, q, minus_q), model_slerp(2048, q, minus_q));
    for (int i = 0; i < 300; i++) {
        quat qa = random_unit_quat(), qb = random_unit_quat();
        int32_t t = random_in(0, 4096);
        ASSERT_EQ(run(t, qa, qb), model_slerp(t, qa, qb)) << qa << qb << t;
    }
}

TEST_F(GameMaths, VectorLerpKeepsTheFirstVectorsFourthWord) {
    for (int i = 0; i < 100; i++) {
        int32_t a[4] = {random_in(-100000, 100000), random_in(-100000, 100000), random_in(-100000, 100000), (int32_t)next_random()};
        int32_t b[4] = {random_in(-100000, 100000), random_in(-100000, 100000), random_in(-100000, 100000), (int32_t)next_random()};
        // The first two trials pin the ends, where the result must equal one of the vectors
        // exactly.
        int32_t t = i == 0 ? 0 : i == 1 ? 4096 : random_in(0, 4096);
        std::vector<uint32_t> args = {OUT, (uint32_t)t};
        for (int c = 0; c < 4; c++) args.push_back((uint32_t)a[c]);
        for (int c = 0; c < 4; c++) args.push_back((uint32_t)b[c]);
        set_arguments(args);
        EXPECT_EQ(sandbox_call(LERP), OUT);
        for (int c = 0; c < 3; c++) {
            // Each product is shifted by itself before the sum, as in the routine; one shift of
            // the sum could differ by a unit.
            int32_t want = model_mul(a[c], 4096 - t) + model_mul(b[c], t);
            ASSERT_EQ((int32_t)LW(OUT + 4 * c), want) << c;
            if (t == 0) {
                ASSERT_EQ((int32_t)LW(OUT + 4 * c), a[c]);
            }
            if (t == 4096) {
                ASSERT_EQ((int32_t)LW(OUT + 4 * c), b[c]);
            }
        }
        // The fourth words are random, so a routine that blended them, or took the second
        // vector's, would be caught.
        ASSERT_EQ((int32_t)LW(OUT + 12), a[3]);
    }
}

// ---------------------------------------------------------------------------
// Random numbers

uint32_t model_seed;
// Steps model_seed as the guest steps its seed word and returns bits 16 to 30, a number from 0 to
// 32767. A test must set both seeds to the same value first and draw once for each call.
uint32_t model_draw() {
    model_seed = model_seed * 1103515245u + 12345u;
    return (model_seed >> 16) & 0x7FFF;
}

TEST_F(GameMaths, BoundedRandomDrawsFromTheSeed) {
    SW(SEED, 0x13579BDFu);
    model_seed = 0x13579BDFu;
    struct row {
        uint32_t bound;
    } rows[] = {{1}, {0}, {40000}, {0xFFFFFFFFu}, {6}, {7}, {32768}, {100}};
    for (int pass = 0; pass < 20; pass++)
        for (const row& r : rows) {
            uint32_t raw = model_draw();
            uint32_t want = r.bound == 0 ? raw : raw % r.bound;
            ASSERT_EQ(call1(RANDOM, r.bound), want) << r.bound;
            ASSERT_EQ(LW(SEED), model_seed) << "one step per call";
        }
}

TEST_F(GameMaths, RandomFixedValueSpansFromMinusSToBelowThreeS) {
    // s = 50: values from -204800 (r = 0) up to floor(9999 * 4096 / 50) - 204800.
    for (uint32_t s : {50u, 1u, 0u, 164u, 200u}) {
        SW(SEED, 0xC0FFEEu + s);
        model_seed = 0xC0FFEEu + s;
        for (int i = 0; i < 500; i++) {
            uint32_t raw = model_draw();
            // With s = 1 the draw is reduced to 0 to 199, and 199 gives 16302 - 4096 = 12206, just
            // below 3.0. With s = 0 the raw draw is used. From s = 164 the bound of 32800 exceeds
            // the largest draw, so the upper end is no longer reached.
            uint32_t m = s * 200;
            uint32_t r = m == 0 ? raw : raw % m;
            int32_t want = (int32_t)((uint64_t)r * 4096 / 50) - (int32_t)(s * 4096);
            ASSERT_EQ((int32_t)call1(RANDOM_FIXED, s), want) << s << " draw " << i;
            ASSERT_EQ(LW(SEED), model_seed);
            if (s == 50) {
                ASSERT_GE(want, -204800);
                // The top of the range is 819118 - 204800 = 614318, below 3 times 50 times 4096,
                // which is 614400.
                ASSERT_LE(want, (int32_t)(9999u * 4096 / 50) - 204800);
            }
        }
    }
}

TEST_F(GameMaths, SeedFromTheFrameClockDrawsNothing) {
    sandbox_fake(FRAME_CLOCK, [](const sandbox_args&) { R[2] = 0x00031337u; });
    SW(SEED, 1);
    sandbox_call(SEED_FROM_CLOCK);
    // The clock's value must arrive as it is; one generator step after storing it would leave
    // another number.
    EXPECT_EQ(LW(SEED), 0x00031337u);
    EXPECT_EQ(sandbox_fake_calls(FRAME_CLOCK).size(), 1u);
}

} // namespace

// The separating-axis test of two boxes: the cases the description works out for unrotated
// boxes (both sides of separation, touching at exactly 0, degenerate boxes), the overlap
// table written up to the separating axis only, and turned boxes against a model that spells
// out the fifteen axes row by row.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "tests/recomp/game_physics_support.h"

namespace {

using namespace physics_test;

// Plants two boxes in guest memory, runs the guest's overlap routine on them and checks both its
// return value and the table it leaves behind. The return value is 0 for boxes that overlap, or
// the number, 1 to 15, of the first axis that separates them. The table is filled with markers
// beforehand, so the checks also show where the routine stopped writing. Unrotated boxes are held
// against numbers worked by hand, turned ones against a host model of the same fifteen axes. The
// table outlives a call, so SetUp has to run again before each pair.
constexpr uint32_t BOX_A = 0x80150000u, BOX_B = 0x80150100u; // box blocks
// A positive value as int32_t, while an entry is written only when it is 0 or less, so a marker
// can't be mistaken for a result.
constexpr uint32_t UNTOUCHED = 0x5EE00000u;

// Lengths and matrix terms have 12 fractional bits, 4096 being 1.0. The matrix is stored row by
// row and its columns are the box's own axes.
struct box {
    int32_t centre[3];
    int32_t half[3];
    int16_t m[9];
};
constexpr box unit_box(int32_t x, int32_t y, int32_t z) {
    return {{x, y, z}, {4096, 4096, 4096}, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}};
}

// Guest layout: centre at 0, half-extents at 16, nine halfwords of matrix at 32. The words at 12
// and 28 are not written here.
void plant_box(uint32_t at, const box& b) {
    for (uint32_t i = 0; i < 3; i++) {
        SW(at + 4 * i, (uint32_t)b.centre[i]);
        SW(at + 16 + 4 * i, (uint32_t)b.half[i]);
    }
    for (uint32_t e = 0; e < 9; e++) SH(at + 32 + 2 * e, (uint16_t)b.m[e]);
}

class OverlapTest : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        // Each slot gets its own marker, so a value landing in the wrong slot shows as well.
        for (uint32_t k = 0; k < 16; k++) SW(OVERLAPS + 4 * k, UNTOUCHED + k);
    }
    uint32_t test(const box& a, const box& b) {
        plant_box(BOX_A, a);
        plant_box(BOX_B, b);
        return call(OVERLAP_TEST, BOX_A, BOX_B);
    }
    int32_t entry(uint32_t k) { return (int32_t)LW(OVERLAPS + 4 * k); }
};

// Unrotated boxes of half-extents 1.0, A at the origin. Every absolute rotation term is
// enlarged by 4, so faces 12 units apart still overlap; exactly 0 counts as touching.
TEST_F(OverlapTest, UnrotatedBoxesSeparateOnTheFirstAxisThatShowsAGap) {
    struct row {
        const char* what;
        box b;
        uint32_t result;
        std::vector<int32_t> entries; // entries 1.. as written; the rest keep what they held
    };
    // F is a face axis for boxes on one centre: 4096 + 4100 + 4 + 4 = 8204, negated. E is an edge
    // axis built from two different directions: 4100 + 4100 + 4 + 4 = 8208, negated. Parallel
    // edges leave four small terms of 4, hence the -16.
    const int32_t F = -8204, E = -8208;
    const row rows[] = {
        {"8204 along x: touching on axis 1", unit_box(8204, 0, 0), 0,
         {0, 0, F, F, F, F, -16, E, E, E, -16, -4, E, -4, -16}},
        {"8205 along x: apart on axis 1", unit_box(8205, 0, 0), 1, {}},
        {"8205 along y: apart on axis 3", unit_box(0, 8205, 0), 3, {-8204, -8204}},
        {"8205 along z: apart on axis 5", unit_box(0, 0, 8205), 5, {F, F, F, F}},
        {"one centre", unit_box(0, 0, 0), 0, {F, F, F, F, F, F, -16, E, E, E, -16, E, E, E, -16}},
        {"points at one place", {{0, 0, 0}, {0, 0, 0}, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}}, 0,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"points a unit apart along y", {{0, 1, 0}, {0, 0, 0}, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}}, 3, {0, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        box a = unit_box(0, 0, 0);
        // A row of points needs A to be a point too; otherwise A's own extents would cover the gap
        // of one unit. Testing half[0] is enough, because these rows have all three at zero.
        if (r.b.half[0] == 0) a.half[0] = a.half[1] = a.half[2] = 0;
        EXPECT_EQ(test(a, r.b), r.result);
        for (uint32_t k = 1; k <= 15; k++) {
            // With a result of 3 the row lists two entries, so entry 3, the separating one, and
            // those after it must still hold their markers.
            int32_t want = k <= r.entries.size() ? r.entries[k - 1] : (int32_t)(UNTOUCHED + k);
            EXPECT_EQ(entry(k), want) << "entry " << k;
        }
        EXPECT_EQ(entry(0), (int32_t)UNTOUCHED) << "entry 0 is never written";
    }
}

// The fifteen axes spelled out as the description's table gives them.
struct model_result {
    uint32_t result;
    std::array<int32_t, 16> entries;
};
// Takes the table's contents from before the call and returns them with the entries the routine
// should have overwritten, so the caller can compare the whole table, untouched slots included.
model_result model_test(const box& a, const box& b, std::array<int32_t, 16> entries) {
    auto mul = [](int32_t x, int32_t y) { return fx(x, y); };
    // Negating as unsigned keeps the most negative value defined: it wraps to itself.
    auto ab = [](int32_t x) { return (int32_t)(x < 0 ? 0u - (uint32_t)x : (uint32_t)x); };
    int32_t C[3][3], E[3][3], T[3], D[3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            // C is A's transpose times B, the cosine between axis i of A and axis j of B. Each
            // product is shifted down before the sum, and the sum is cut to 16 bits; another order
            // would change the low bits.
            int32_t s = 0;
            for (int r = 0; r < 3; r++) s += mul(a.m[3 * r + i], b.m[3 * r + j]);
            C[i][j] = (int16_t)s;
            E[i][j] = ab(C[i][j]) + 4;
        }
    for (int k = 0; k < 3; k++) D[k] = b.centre[k] - a.centre[k];
    // The centre offset seen along A's axes: the dot product with column i of A's matrix.
    for (int i = 0; i < 3; i++) T[i] = mul(D[0], a.m[i]) + mul(D[1], a.m[3 + i]) + mul(D[2], a.m[6 + i]);
    const int32_t *A = a.half, *B = b.half;
    // The same offset along axis j of B, reached through C instead of B's matrix, which rounds
    // differently from a direct projection.
    auto bt = [&](int j) { return mul(T[0], C[0][j]) + mul(T[1], C[1][j]) + mul(T[2], C[2][j]); };
    // Slots 1 to 6 alternate between A's and B's face axes; slots 7 to 15 are the cross products
    // of A's axis (k - 7) / 3 with B's axis (k - 7) % 3. The order matters, since the first gap
    // found is the result.
    const int32_t dist[16] = {0,
                              ab(T[0]),
                              ab(bt(0)),
                              ab(T[1]),
                              ab(bt(1)),
                              ab(T[2]),
                              ab(bt(2)),
                              ab(mul(T[2], C[1][0]) - mul(T[1], C[2][0])),
                              ab(mul(T[2], C[1][1]) - mul(T[1], C[2][1])),
                              ab(mul(T[2], C[1][2]) - mul(T[1], C[2][2])),
                              ab(mul(T[0], C[2][0]) - mul(T[2], C[0][0])),
                              ab(mul(T[0], C[2][1]) - mul(T[2], C[0][1])),
                              ab(mul(T[0], C[2][2]) - mul(T[2], C[0][2])),
                              ab(mul(T[1], C[0][0]) - mul(T[0], C[1][0])),
                              ab(mul(T[1], C[0][1]) - mul(T[0], C[1][1])),
                              ab(mul(T[1], C[0][2]) - mul(T[0], C[1][2]))};
    // The reach of both boxes along the same axis. On a face axis the owner's half-extent enters
    // whole and the other box's three go through E.
    const int32_t rad[16] = {0,
                             A[0] + mul(B[0], E[0][0]) + mul(B[1], E[0][1]) + mul(B[2], E[0][2]),
                             B[0] + mul(A[0], E[0][0]) + mul(A[1], E[1][0]) + mul(A[2], E[2][0]),
                             A[1] + mul(B[0], E[1][0]) + mul(B[1], E[1][1]) + mul(B[2], E[1][2]),
                             B[1] + mul(A[0], E[0][1]) + mul(A[1], E[1][1]) + mul(A[2], E[2][1]),
                             A[2] + mul(B[0], E[2][0]) + mul(B[1], E[2][1]) + mul(B[2], E[2][2]),
                             B[2] + mul(A[0], E[0][2]) + mul(A[1], E[1][2]) + mul(A[2], E[2][2]),
                             mul(A[1], E[2][0]) + mul(A[2], E[1][0]) + mul(B[1], E[0][2]) + mul(B[2], E[0][1]),
                             mul(A[1], E[2][1]) + mul(A[2], E[1][1]) + mul(B[0], E[0][2]) + mul(B[2], E[0][0]),
                             mul(A[1], E[2][2]) + mul(A[2], E[1][2]) + mul(B[0], E[0][1]) + mul(B[1], E[0][0]),
                             mul(A[0], E[2][0]) + mul(A[2], E[0][0]) + mul(B[1], E[1][2]) + mul(B[2], E[1][1]),
                             mul(A[0], E[2][1]) + mul(A[2], E[0][1]) + mul(B[0], E[1][2]) + mul(B[2], E[1][0]),
                             mul(A[0], E[2][2]) + mul(A[2], E[0][2]) + mul(B[0], E[1][1]) + mul(B[1], E[1][0]),
                             mul(A[0], E[1][0]) + mul(A[1], E[0][0]) + mul(B[1], E[2][2]) + mul(B[2], E[2][1]),
                             mul(A[0], E[1][1]) + mul(A[1], E[0][1]) + mul(B[0], E[2][2]) + mul(B[2], E[2][0]),
                             mul(A[0], E[1][2]) + mul(A[1], E[0][2]) + mul(B[0], E[2][1]) + mul(B[1], E[2][0])};
    for (uint32_t k = 1; k <= 15; k++) {
        int32_t v = (int32_t)((uint32_t)dist[k] - (uint32_t)rad[k]);
        // Returns before the store, so the positive gap itself never reaches the table. A
        // difference of 0 is stored and the search goes on.
        if (v > 0) return {k, entries};
        entries[k] = v;
    }
    return {0, entries};
}

// Builds a box from two angles in radians, rounding the matrix to 1/4096, so its columns are only
// nearly of unit length, as the comparison with the model has to cope with.
box turned(int32_t x, int32_t y, int32_t z, double yaw, double pitch, std::array<int32_t, 3> half) {
    double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    // R = Rz(yaw) Rx(pitch)
    const double r[9] = {cy, -sy * cp, sy * sp, sy, cy * cp, -cy * sp, 0, sp, cp};
    box b{{x, y, z}, {half[0], half[1], half[2]}, {}};
    for (int e = 0; e < 9; e++) b.m[e] = (int16_t)std::lround(r[e] * 4096);
    return b;
}

TEST_F(OverlapTest, TurnedBoxesFollowTheFifteenAxes) {
    std::vector<std::pair<box, box>> pairs;
    for (int i = 0; i < 40; i++) {
        double t = i * 0.37;
        box a = turned(units(3) * (i % 3), -units(2) * (i % 4), units(1) * (i % 5), t, t * 0.5, {units(2), units(3), units(1)});
        box b = turned(units(4) + units(i % 7) / 2, units(3) - units(i % 6), units(i % 3), -t * 1.7, 0.3 + t,
                       {units(1), units(5), units(2)});
        pairs.push_back({a, b});
        pairs.push_back({b, a}); // the arguments are not interchangeable
    }
    std::vector<uint32_t> results(16, 0);
    for (const auto& [a, b] : pairs) {
        SetUp();
        // The same markers that SetUp planted in the guest, slot 0 included.
        std::array<int32_t, 16> before;
        for (uint32_t k = 0; k < 16; k++) before[k] = (int32_t)(UNTOUCHED + k);
        model_result want = model_test(a, b, before);
        uint32_t got = test(a, b);
        // A fatal check, so that the count below is only indexed with a result the model gave, 0
        // to 15.
        ASSERT_EQ(got, want.result);
        results[got]++;
        for (uint32_t k = 0; k < 16; k++) ASSERT_EQ(entry(k), want.entries[k]) << "entry " << k;
    }
    int reached = 0;
    for (uint32_t k = 0; k < 16; k++) reached += results[k] != 0;
    // Guards the choice of pairs: if they all ended on a few axes, the comparisons above would
    // pass while leaving much of the table unproved.
    EXPECT_GE(reached, 6) << "the pairs overlap and separate on several axes";
    EXPECT_GT(results[0], 0u);
    int edges = 0;
    for (uint32_t k = 7; k < 16; k++) edges += (int)results[k];
    EXPECT_GT(edges, 0) << "some pair separates on an edge axis";
}

} // namespace

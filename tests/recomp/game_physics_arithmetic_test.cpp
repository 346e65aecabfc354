// The fixed-point arithmetic the collision world and the body dynamics share, as tables: the
// 20.12 product (floored, wrapping), the guarded quotient by both branches at their edge, the
// guest division's special cases, the 64-bit product and quotient (truncating toward zero, a
// zero divisor answered as the 32-bit rule, no host trap), and the table length up to its
// overflow. Every zero divisor leaves one trace line and the computation goes on.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "recomp/game/physics/physics_shared.h"
#include "tests/recomp/game_physics_support.h"

namespace {

using namespace physics_test;

constexpr uint32_t ROUTINE = 0x8006BDD8u; // any routine: the trace line names it
constexpr uint32_t SQRT_TABLE_ADDR = 0x800B904Cu;

// Counts the trace lines for one break code that also name ROUTINE, so a call under test must be
// given ROUTINE as its first argument or its breaks are not counted. The search resumes one
// character past the last hit and ends at npos, so an empty log gives 0.
int breaks(const std::string& log, uint32_t code) {
    char what[64];
    std::snprintf(what, sizeof what, "break %u en 0x%08x", code, ROUTINE);
    int n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) n++;
    return n;
}

// Runs each test with the trace switched on and stderr captured, so that breaks can be counted
// from the text, or their absence shown by an empty log. The capture is open from the end of SetUp
// until log() or TearDown closes it.
class PhysicsArithmetic : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        plant_maths_tables();
        // Saved before the switch is forced on, because it is a global that outlives the test;
        // TearDown puts it back.
        kept_trace = psx_trace_switch;
        psx_trace_switch = 1;
        ::testing::internal::CaptureStderr();
    }
    void TearDown() override {
        // A test that stopped before log() still holds the capture. gtest allows one stderr
        // capture at a time, so leaving it open would abort the next test's SetUp.
        if (capturing) ::testing::internal::GetCapturedStderr();
        psx_trace_switch = kept_trace;
    }
    // Ends the capture and hands over its text, so call it once per test, after the last
    // computation whose trace matters.
    std::string log() {
        capturing = false;
        return ::testing::internal::GetCapturedStderr();
    }
    int kept_trace = 0;
    bool capturing = true;
};

TEST_F(PhysicsArithmetic, TheProductFloorsAndWraps) {
    struct product_case {
        const char* what;
        uint32_t a, b, want;
    };
    // Worked rows: -4097 x 1 is -4097, and a shift by 12 floors -1.0002 to -2. 0x7FFFFFFF squared
    // is 2^62 - 2^32 + 1, which shifts to 2^50 - 2^20, whose low word is 0xFFF00000. 2^24 x 2^20
    // shifts to 2^32, whose low word is 0.
    const product_case cases[] = {
        {"1.0 x 1.0", 4096, 4096, 4096},
        {"-1 x 1 floors to -1, not 0", 0xFFFFFFFFu, 1, 0xFFFFFFFFu},
        {"-1.0002 x 1 floors", (uint32_t)-4097, 1, (uint32_t)-2},
        {"-2.5 x 1.0", (uint32_t)-10240, 4096, (uint32_t)-10240},
        {"the 64-bit product cut to its low word", 0x7FFFFFFFu, 0x7FFFFFFFu, 0xFFF00000u},
        {"4096.0 x 256.0 wraps to 0", 0x1000000u, 0x100000u, 0},
        {"4096.0 x 384.0 wraps to the sign bit", 0x1000000u, 0x180000u, 0x80000000u},
    };
    for (const auto& c : cases) EXPECT_EQ(fixed_mul(c.a, c.b), c.want) << c.what;
    // The 64-bit product keeps its low 64 bits and floors its shift.
    EXPECT_EQ(wide_mul(-1, 1, 20), -1);
    EXPECT_EQ(wide_mul(-3, 1, 1), -2);
    // The full product is 2^64 - 2, whose low 64 bits read as signed are -2.
    EXPECT_EQ(wide_mul(INT64_MAX, 2, 0), -2);
    // The cut to 64 bits comes before the shift; shifting the full product first would give 2^60.
    EXPECT_EQ(wide_mul((int64_t)1 << 40, (int64_t)1 << 40, 20), 0) << "2^80 leaves no low bits";
    EXPECT_TRUE(log().empty());
}

TEST_F(PhysicsArithmetic, TheGuardedQuotientTakesItsBranchAtTheEdge) {
    struct quotient_case {
        const char* what;
        uint32_t a, b, want;
        int zero_divisions;
    };
    // Up to 128.0 (0x80000) either way the result is the whole quotient x 4096 plus the
    // remainder's quotient: 0x100000 by 0x7FFFF is 2 remainder 2, and 2 x 4096 / 0x7FFFF truncates
    // to 0, giving 8192. Beyond the edge the divisor is shifted down by 12 first: 0x80FFF becomes
    // 128, and 0x100000 / 128 is 8192, where the exact quotient would be about 8128.
    const quotient_case cases[] = {
        {"0.5 by the long division", 4096, 8192, 2048, 0},
        {"a divisor of 2^31 - 1 shifted to 0x7FFFF", 0x900000, 0x7FFFFFFF, 18, 0},
        {"exactly 128.0 by the long division", 0x900000, 0x80000, 73728, 0},
        {"exactly -128.0 by the long division", 0x100000, (uint32_t)-0x80000, (uint32_t)-8192, 0},
        {"above 128.0 the divisor loses its fraction", 0x100000, 0x80FFF, 8192, 0},
        {"below -128.0 the shift floors the divisor to -129", 0x100000, (uint32_t)-0x80001, (uint32_t)-8128, 0},
        {"within the long division the remainder's quotient is truncated", 0x100000, 0x7FFFF, 8192, 0},
        {"a negative quotient truncates toward zero", (uint32_t)-4097, 8192, (uint32_t)-2048, 0},
        {"zero divisor, dividend 0 or more: -1 x 4096 + -1", 4096, 0, (uint32_t)-4097, 2},
        {"zero divisor, negative dividend: 1 x 4096 + 1", (uint32_t)-4096, 0, 4097, 2},
    };
    int expected_breaks = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(fixed_div(ROUTINE, c.a, c.b), c.want) << c.what;
        // A zero divisor counts twice, since the whole part and the remainder's part each divide
        // by it.
        expected_breaks += c.zero_divisions;
    }
    EXPECT_EQ(breaks(log(), BREAK_DIVIDE_BY_ZERO), expected_breaks);
}

TEST_F(PhysicsArithmetic, TheGuestDivisionKeepsTheConsolesSpecialCases) {
    struct division_case {
        const char* what;
        uint32_t n, d, quotient, remainder;
        uint32_t code; // the break's trace line, 0 for none
    };
    const division_case cases[] = {
        {"-7 / 2 truncates, the remainder takes the dividend's sign", (uint32_t)-7, 2, (uint32_t)-3, (uint32_t)-1, 0},
        {"7 / -2", 7, (uint32_t)-2, (uint32_t)-3, 1, 0},
        {"7 / 0", 7, 0, 0xFFFFFFFFu, 7, BREAK_DIVIDE_BY_ZERO},
        {"0 / 0", 0, 0, 0xFFFFFFFFu, 0, BREAK_DIVIDE_BY_ZERO},
        {"-7 / 0", (uint32_t)-7, 0, 1, (uint32_t)-7, BREAK_DIVIDE_BY_ZERO},
        {"0x80000000 / -1", 0x80000000u, 0xFFFFFFFFu, 0x80000000u, 0, BREAK_OVERFLOW},
    };
    int zero = 0, overflow = 0;
    for (const auto& c : cases) {
        system_div(ROUTINE, c.n, c.d);
        // The quotient is left in LO and the remainder in HI, so both are checked before the next
        // row overwrites them.
        EXPECT_EQ(LO, c.quotient) << c.what;
        EXPECT_EQ(HI, c.remainder) << c.what;
        zero += c.code == BREAK_DIVIDE_BY_ZERO;
        overflow += c.code == BREAK_OVERFLOW;
    }
    // Kept in a variable because log() can be read once and two codes are counted in it.
    std::string text = log();
    EXPECT_EQ(breaks(text, BREAK_DIVIDE_BY_ZERO), zero) << text;
    EXPECT_EQ(breaks(text, BREAK_OVERFLOW), overflow) << text;
}

TEST_F(PhysicsArithmetic, TheLongQuotientTruncatesAndNeverTraps) {
    struct long_case {
        const char* what;
        int64_t n, d, want;
        bool zero;
    };
    // INT64_MIN by -1 has no 64-bit result and is undefined as a plain C++ division, so this row
    // shows that the case is handled apart. With a zero divisor the answer depends on the
    // dividend's sign alone: -1 from 0 upward, 1 below.
    const long_case cases[] = {
        {"-7 / 2 toward zero", -7, 2, -3, false},
        {"7 / -2 toward zero", 7, -2, -3, false},
        {"-7 / -2", -7, -2, 3, false},
        {"a quotient beyond 32 bits", (int64_t)3 << 42, 5, ((int64_t)3 << 42) / 5, false},
        {"the smallest value by -1 stays itself", INT64_MIN, -1, INT64_MIN, false},
        {"zero divisor, dividend 0 or more", 0, 0, -1, true},
        {"zero divisor, positive dividend", (int64_t)3 << 42, 0, -1, true},
        {"zero divisor, negative dividend", -5, 0, 1, true},
    };
    int zero = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(wide_div(ROUTINE, c.n, c.d), c.want) << c.what;
        zero += c.zero;
    }
    EXPECT_EQ(breaks(log(), BREAK_DIVIDE_BY_ZERO), zero);
}

TEST_F(PhysicsArithmetic, TheTableLengthUpToItsOverflow) {
    SH(SQRT_TABLE_ADDR, 0x8000); // entry 0, read for a zero sum: 0x8000 >> 15
    struct length_case {
        const char* what;
        int32_t x, y, z;
        uint32_t want;
    };
    // INT32_MIN squared is 2^62, whose root 2^31 still fits an unsigned word. Two such squares
    // reach 2^63, past the signed 64-bit range, and the answer becomes 0x7FFFFFFF, which is
    // smaller than the length just before the overflow.
    const length_case cases[] = {
        {"a zero vector reads entry 0", 0, 0, 0, 1},
        {"1.0 along x", 4096, 0, 0, 4096},
        {"3, 4, 0 gives 5", 3 * 4096, 4 * 4096, 0, 5 * 4096},
        {"negative components square the same", -3 * 4096, 0, -4 * 4096, 5 * 4096},
        {"a sum of 2^62 shifts the entry left", INT32_MIN, 0, 0, 0x80000000u},
        {"a sum of 2^63 overflows", INT32_MIN, INT32_MIN, 0, 0x7FFFFFFFu},
        {"three largest squares overflow", INT32_MAX, INT32_MAX, INT32_MAX, 0x7FFFFFFFu},
    };
    for (const auto& c : cases) EXPECT_EQ(table_length((uint32_t)c.x, (uint32_t)c.y, (uint32_t)c.z), c.want) << c.what;
    // The overflow rows are answered by value alone and leave no trace line.
    EXPECT_TRUE(log().empty());
}

} // namespace

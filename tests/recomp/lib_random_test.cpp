// The guest C library's pseudo-random generator over its seed word in guest RAM.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/sandbox.h"

namespace {

constexpr uint32_t RAND = 0x800A60C8u;
constexpr uint32_t SRAND = 0x800A60F8u;
constexpr uint32_t SEED = 0x80142388u;

std::vector<uint32_t> steps(int n) {
    std::vector<uint32_t> out;
    for (int i = 0; i < n; i++) out.push_back(sandbox_call(RAND));
    return out;
}

class Random : public ::testing::Test {
protected:
    void SetUp() override { sandbox_reset(); }
};

TEST_F(Random, FromTheClearedSeedTheSequenceStartsAsDescribed) {
    // The start-up clears the seed word with the rest of the zero-initialised data.
    EXPECT_EQ(sandbox_call(RAND), 0u);
    EXPECT_EQ(LW(SEED), 12345u);
    EXPECT_EQ(steps(4), (std::vector<uint32_t>{21468, 9988, 22117, 3498}));
}

TEST_F(Random, SeedingRestartsTheSequenceAndLeavesV0Alone) {
    R[4] = 1;
    R[2] = 0xCAFEu;
    EXPECT_EQ(sandbox_call(SRAND), 0xCAFEu);
    EXPECT_EQ(sandbox_call(RAND), 16838u);
    EXPECT_EQ(LW(SEED), 0x41C67EA6u);
    R[4] = 0xDEADBEEFu;
    sandbox_call(SRAND);
    EXPECT_EQ(LW(SEED), 0xDEADBEEFu) << "all 32 bits, untransformed";
    std::vector<uint32_t> first = steps(2);
    R[4] = 0xDEADBEEFu;
    sandbox_call(SRAND);
    EXPECT_EQ(steps(2), first);
}

TEST_F(Random, LongRunMatchesASixtyFourBitModel) {
    // seed' = (seed * 1103515245 + 12345) mod 2^32, result bits 16..30.
    uint64_t seed = 0x80000001u;
    R[4] = (uint32_t)seed;
    sandbox_call(SRAND);
    for (int i = 0; i < 2000; i++) {
        seed = (seed * 1103515245ull + 12345ull) % 4294967296ull;
        ASSERT_EQ(sandbox_call(RAND), (uint32_t)(seed / 65536 % 32768)) << i;
    }
    EXPECT_EQ(LW(SEED), (uint32_t)seed);
}

} // namespace

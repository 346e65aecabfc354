// The guest C library's pseudo-random generator: a linear congruential step over one seed
// word in the program's zero-initialised data, returning 15 bits.
#include "generated/recomp/lib/libc/lib_libc.h"
#include "runtime/guest/guest.h"

namespace {

constexpr uint32_t RANDOM_MULTIPLIER = 1103515245u; // 0x41C64E6D
constexpr uint32_t RANDOM_INCREMENT = 12345u;       // 0x3039
constexpr uint32_t RANDOM_SHIFT = 16;
constexpr uint32_t RANDOM_MASK = 0x7FFFu;

} // namespace

// Steps the seed; v0 = bits 16 to 30 of the new seed (0 to 32767).
void F_800a60c8(void) { ENTRY(800a60c8);
    MULTU(GET(RANDOM_SEED), RANDOM_MULTIPLIER);
    uint32_t seed = LO + RANDOM_INCREMENT;
    PUT(RANDOM_SEED, seed);
    R[2] = (seed >> RANDOM_SHIFT) & RANDOM_MASK;
    CHARGE(11);
}

// Sets the seed to a0, all 32 bits; v0 unchanged.
void F_800a60f8(void) { ENTRY(800a60f8);
    PUT(RANDOM_SEED, R[4]);
    CHARGE(3);
}

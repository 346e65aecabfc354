// The game's random numbers over the C library's generator: a seed from the frame clock, a
// random integer below a bound (the game's common random source, also called by the PC side
// by its address) and a random fixed-point value.
#include "recomp/game/system/system_core.h"

namespace {

constexpr uint32_t SPREAD_BOUND = 200;       // the bound is 200 draws per whole unit of spread
constexpr uint32_t FIFTIETH = 4096u * 50u;   // 204800: r / 50 in units of 1/4096
constexpr uint32_t ONE = 4096;

} // namespace

// Seeds the generator with the frame clock; draws nothing.
void F_800145c8(void) { ENTRY(800145c8);
    CHARGE(2);
    CALL(80010e28);
    R[4] = R[2];
    CHARGE(3);
    CALL(800a60f8);
    CHARGE(2);
}

// a0 = bound n (unsigned); v0 = the next generator value modulo n. A bound of 0 returns the
// raw value (the console's unsigned division leaves it as the remainder; the game's check
// only traces), a bound above 32767 returns it too.
void F_800145f0(void) { ENTRY(800145f0);
    uint32_t n = R[4];
    CHARGE(2);
    CALL(800a60c8);
    guest_divu(R[2], n, sk_self);
    RETURN(HI, 5);
}

// a0 = spread s (whole units); v0 = floor(r * 4096 / 50) - 4096 s for a draw r below 200 s:
// from -s up to just below 3 s, in fiftieths rounded down.
void F_8001462c(void) { ENTRY(8001462c);
    uint32_t s = R[4];
    R[4] = s * SPREAD_BOUND;
    CHARGE(4);
    CALL(800145f0);
    uint32_t x = R[2] * ONE;
    system_div(sk_self, x, FIFTIETH);
    uint32_t q1 = LO;
    uint32_t x1 = x - q1 * FIFTIETH;
    system_div(sk_self, x1 * ONE, FIFTIETH);
    RETURN(q1 * ONE + LO - s * ONE, 14);
}

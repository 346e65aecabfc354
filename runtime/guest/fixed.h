// Fixed-point arithmetic the game's way (4096 = 1.0). Products and quotients keep HI and LO
// as the console leaves them, for the routines that read them afterwards.
#pragma once
#include "runtime/guest/guest.h"

// The 20.12 product: the 64-bit product's bits 12..43 cut to 32 bits, as the game forms it
// from LO and HI (LO >> 12 | HI << 20).
static inline uint32_t FX_MUL(uint32_t a, uint32_t b) {
    MULT(a, b);
    return (LO >> 12) | (HI << 20);
}

// The 4.12 product: the low word of the product shifted right arithmetically by 12, as the
// game forms it from LO alone. Equal to FX_MUL while the product fits in 32 bits (16-bit
// operands); beyond that only the low word counts.
static inline uint32_t FX_MUL16(uint32_t a, uint32_t b) {
    MULT(a, b);
    return SRA(LO, 12);
}

// The 20.12 quotient (a << 12) / b, with the console's division rules: a zero divisor gives
// -1 (or 1 for a negative dividend) and INT_MIN / -1 gives INT_MIN; a0 << 12 is cut to 32
// bits first.
static inline uint32_t FX_DIV(uint32_t a, uint32_t b) {
    DIV(a << 12, b);
    return LO;
}

// Divisions by a variable as the console program's compiler wrote them: the division's
// guard raises break 7 for a divisor of 0 (and break 6 for 0x80000000 / -1 when signed),
// and the quotient follows the console's rules either way.
#pragma once
#include "runtime/guest/guest.h"

// The break's code field, as the trace line names it.
constexpr uint32_t BREAK_DIVIDE_BY_ZERO = 7;
constexpr uint32_t BREAK_OVERFLOW = 6;

// n / d, signed; pc names the routine for the break's trace line.
static inline uint32_t guest_div(uint32_t n, uint32_t d, uint32_t pc) {
    if (d == 0) psx_break(pc, BREAK_DIVIDE_BY_ZERO);
    else if (n == 0x80000000u && d == 0xFFFFFFFFu) psx_break(pc, BREAK_OVERFLOW);
    DIV(n, d);
    return LO;
}

// n / d, unsigned.
static inline uint32_t guest_divu(uint32_t n, uint32_t d, uint32_t pc) {
    if (d == 0) psx_break(pc, BREAK_DIVIDE_BY_ZERO);
    DIVU(n, d);
    return LO;
}

// The console's division as the tests' models take it: the CPU's divide, which never traps
// (a zero divisor gives a quotient of -1 for a dividend of 0 or more, else 1, and keeps the
// dividend as the remainder; INT_MIN / -1 gives INT_MIN and 0), and the game's 20.12 quotient
// made of it.
#pragma once
#include <cstdint>

// n / d: the quotient and the remainder, truncated toward zero.
inline void console_div(int32_t n, int32_t d, int32_t& q, int32_t& r) {
    if (d == 0) {
        q = n >= 0 ? -1 : 1;
        r = n;
    } else if (n == INT32_MIN && d == -1) {
        q = INT32_MIN;
        r = 0;
    } else {
        q = n / d;
        r = n % d;
    }
}

// The game's fixed-point quotient a / b (20.12): a divisor beyond +-128.0 is taken in whole
// units (a / (b >> 12)); any other gives the whole quotient and the remainder's 12 bits
// apart, each a division of the console's, cut to 32 bits.
inline int32_t console_fixed_div(int32_t a, int32_t b) {
    int32_t q, r;
    if (b > 524288 || b < -524288) {
        console_div(a, b >> 12, q, r);
        return q;
    }
    console_div(a, b, q, r);
    int32_t low, rest;
    console_div((int32_t)((uint32_t)r * 4096u), b, low, rest);
    return (int32_t)((uint32_t)q * 4096u + (uint32_t)low);
}

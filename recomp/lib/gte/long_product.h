// The long-vector product's arithmetic at once: what the library's two coprocessor products
// leave for a matrix times a vector of 32-bit components, each component split into a high
// part (of which the coprocessor keeps 16 bits) and a low part. No sum of these products
// reaches the accumulator's limits, so only IR's limits can set FLAG bits.
#pragma once
#include <cstdint>

#include "runtime/guest/gte.h"
#include "runtime/guest/guest.h"

// The matrix's nine elements from the five words the coprocessor takes.
[[gnu::always_inline]] inline void long_product_elements(const uint32_t w[5], int32_t a[9]) {
#pragma GCC unroll 9
    for (uint32_t k = 0; k < 9; k++) a[k] = (int16_t)(w[k / 2] >> (16 * (k % 2)));
}

// result[i] = (the high product's MAC << 3) + the low product's MAC (the low sums >> 12), with
// the low sums kept for the coprocessor's registers.
[[gnu::always_inline]] inline void long_product_rows(const int32_t a[9], const uint32_t v[3], uint32_t result[3],
                                                     int64_t low_sums[3]) {
    int32_t high[3], low[3];
#pragma GCC unroll 3
    for (uint32_t k = 0; k < 3; k++) {
        const uint32_t w = v[k];
        if ((int32_t)w >= 0) {
            high[k] = (int16_t)(w >> 15);
            low[k] = (int32_t)(w & 0x7FFFu);
        } else {
            high[k] = (int16_t)(0u - ((0u - w) >> 15));
            low[k] = -(int32_t)((0u - w) & 0x7FFFu);
        }
    }
#pragma GCC unroll 3
    for (uint32_t i = 0; i < 3; i++) {
        const int64_t ph = (int64_t)a[3 * i] * high[0] + (int64_t)a[3 * i + 1] * high[1] + (int64_t)a[3 * i + 2] * high[2];
        low_sums[i] = (int64_t)a[3 * i] * low[0] + (int64_t)a[3 * i + 1] * low[1] + (int64_t)a[3 * i + 2] * low[2];
        result[i] = ((uint32_t)ph << 3) + (uint32_t)(low_sums[i] >> 12);
    }
}

// The coprocessor's data registers as a shifted product (IR limited to -0x8000..0x7FFF) of
// these sums leaves them: MAC1..3 the sums >> 12 and IR1..3 limited; the result is the FLAG
// word with the limits' bits, which GTE_SET_CONTROL completes with its summary bit.
[[gnu::always_inline]] inline uint32_t shifted_product_registers(const int64_t sum[3], uint32_t mac[3], uint32_t ir[3]) {
    uint32_t flag = 0;
#pragma GCC unroll 3
    for (uint32_t i = 0; i < 3; i++) {
        const int32_t m = (int32_t)(sum[i] >> 12), limited = m < -0x8000 ? -0x8000 : m > 0x7FFF ? 0x7FFF : m;
        mac[i] = (uint32_t)m;
        ir[i] = (uint32_t)limited;
        if (limited != m) flag |= 1u << (24 - i); // IR1..IR3 limited
    }
    return flag;
}

// The coprocessor's data registers as the last shifted product leaves them from its sums.
[[gnu::always_inline]] inline void leave_shifted_product(const int64_t sum[3]) {
    uint32_t mac[3], ir[3];
    const uint32_t flag = shifted_product_registers(sum, mac, ir);
    for (uint32_t i = 0; i < 3; i++) {
        GTE_SET(GTE_MAC1 + i, mac[i]);
        GTE_SET(GTE_IR1 + i, ir[i]);
    }
    GTE_SET_CONTROL(GTE_FLAG, flag);
}

// The small generator the custom mutators draw from (xorshift32, seeded by libFuzzer).
#pragma once
#include <cstdint>

struct fuzz_rng {
    uint32_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

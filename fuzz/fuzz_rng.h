// The small xorshift generator the fuzz targets' mutators build fresh inputs with.
#pragma once
#include <cstdint>

struct fuzz_rng {
    uint32_t s; // never 0
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    uint32_t below(uint32_t n) { return n ? next() % n : 0; }
};

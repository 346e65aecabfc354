// The custom mutators' common rule: an input shorter than `least` bytes, and one in `one_in`
// of the others, is replaced by a fresh one made by fresh(rng) when it fits; every other
// input gets libFuzzer's own mutation.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_rng.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

template <class Fresh>
size_t fuzz_fresh_or_mutate(uint8_t* data, size_t size, size_t max_size, unsigned int seed, size_t least,
                            uint32_t one_in, Fresh fresh) {
    fuzz_rng r{seed | 1u};
    if (size < least || r.below(one_in) == 0) {
        const std::vector<uint8_t> f = fresh(r);
        if (f.size() <= max_size) {
            std::memcpy(data, f.data(), f.size());
            return f.size();
        }
    }
    return LLVMFuzzerMutate(data, size, max_size);
}

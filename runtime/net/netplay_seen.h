// What a side has seen lately: the last N sights of things known by a 64-bit hash (never 0;
// an empty place holds 0), each with when it was seen, in a ring where the newest sight takes
// the oldest's place. The relay handshake's arrivals and lapsed keys and a quick match's
// offers are remembered so.
#pragma once
#include <cstdint>

template <uint32_t N>
struct netplay_seen {
    uint64_t hashes[N] = {};
    uint64_t times[N] = {};
    uint32_t next = 0;

    // When h was last seen (its newest sight kept), or null when no sight of it is kept.
    const uint64_t* last_seen(uint64_t h) const {
        for (uint32_t k = 1; k <= N; k++) {
            const uint32_t i = (next + N - k) % N;
            if (hashes[i] == h) return &times[i];
        }
        return nullptr;
    }
    // A sight of h at now.
    void add(uint64_t h, uint64_t now) {
        hashes[next] = h;
        times[next] = now;
        next = (next + 1) % N;
    }
};

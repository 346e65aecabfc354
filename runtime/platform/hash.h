// The program's one 64-bit hash of bytes: FNV-1a. It names no file and keeps no state; it sits
// in the platform layer, the lowest folder, so that every layer (the platform's own log of
// refused links included) hashes with this one function.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint64_t PLATFORM_HASH_BASIS = 0xCBF29CE484222325ull; // a hash starts from it
constexpr uint64_t PLATFORM_HASH_PRIME = 0x100000001B3ull;

// One FNV-1a 64 step over the bytes, continuing from hash; the hash unchanged for none.
inline uint64_t platform_hash(uint64_t hash, const void* bytes, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length; i++) hash = (hash ^ p[i]) * PLATFORM_HASH_PRIME;
    return hash;
}

// Reading and writing fixed-order integers in byte buffers (file formats, packets, card
// frames), the same on every host.
#pragma once
#include <cstdint>

// Builds and splits integers with byte shifts, so neither the host's byte order nor the alignment
// of p matters; p must cover the integer's full width.
inline uint16_t sk_le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
// Bytes are widened before shifting, because p[3] << 24 as a plain int would reach the sign bit
// from 0x80 up.
inline uint32_t sk_le32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline void sk_put_le16(uint8_t* p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
inline void sk_put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

inline uint16_t sk_be16(const uint8_t* p) { return (uint16_t)(p[0] << 8 | p[1]); }
inline uint32_t sk_be32(const uint8_t* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
// The first word is widened before its shift, since shifting 32 bits by 32 is undefined.
inline uint64_t sk_be64(const uint8_t* p) { return (uint64_t)sk_be32(p) << 32 | sk_be32(p + 4); }
inline void sk_put_be16(uint8_t* p, uint16_t v) {
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}
// Shifts run 24, 16, 8, 0, so 0x11223344 is stored as 11 22 33 44.
inline void sk_put_be32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (24 - 8 * i));
}
inline void sk_put_be64(uint8_t* p, uint64_t v) {
    sk_put_be32(p, (uint32_t)(v >> 32));
    sk_put_be32(p + 4, (uint32_t)v);
}

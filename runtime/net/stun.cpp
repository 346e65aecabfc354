// STUN Binding requests and answers.
#include "runtime/net/stun.h"

#include <cstring>

#include "runtime/core/byte_order.h"

// Builds the 20-byte request, header only; stun_binding_answer later accepts a reply only if it
// echoes the same id, so the caller keeps the id until then.
void stun_binding_request(const uint8_t id[STUN_TRANSACTION_ID], uint8_t out[STUN_HEADER]) {
    sk_put_be16(out, STUN_BINDING_REQUEST);
    sk_put_be16(out + 2, 0);
    sk_put_be32(out + 4, STUN_MAGIC_COOKIE);
    std::memcpy(out + 8, id, STUN_TRANSACTION_ID);
}

int stun_binding_answer(const uint8_t* in, size_t length, const uint8_t id[STUN_TRANSACTION_ID],
                        platform_endpoint* out) {
    // The fixed header reads below reach byte 19, so shorter datagrams must be turned away first.
    if (!in || length < STUN_HEADER) return 0;
    if (sk_be16(in) != STUN_BINDING_SUCCESS || sk_be32(in + 4) != STUN_MAGIC_COOKIE) return 0;
    if (std::memcmp(in + 8, id, STUN_TRANSACTION_ID) != 0) return 0;
    // The attributes end where the header says, and never past what arrived.
    size_t end = STUN_HEADER + sk_be16(in + 2);
    if (end > length) end = length;
    size_t at = STUN_HEADER;
    while (at + 4 <= end) {
        uint16_t type = sk_be16(in + at);
        size_t len = sk_be16(in + at + 2);
        const uint8_t* v = in + at + 4;
        if (at + 4 + len > end) return 0; // truncated: the walk ends
        bool xored = type == STUN_XOR_MAPPED_ADDRESS;
        // Eight bytes hold the family, port and IPv4 address; an attribute of another family is
        // skipped and the walk goes on.
        if ((xored || type == STUN_MAPPED_ADDRESS) && len >= 8 && v[1] == 0x01) {
            uint16_t port = sk_be16(v + 2);
            uint32_t addr = sk_be32(v + 4);
            if (xored) {
                // The port is masked with the cookie's upper half: 0x329A on the wire ^ 0x2112
                // gives 0x1388, port 5000.
                port ^= (uint16_t)(STUN_MAGIC_COOKIE >> 16);
                addr ^= STUN_MAGIC_COOKIE;
            }
            out->port = port;
            sk_put_be32(out->addr, addr);
            return 1;
        }
        // The length excludes padding: len 5 rounds up to 8, so at moves by 12.
        at += 4 + ((len + 3) & ~(size_t)3);
    }
    return 0;
}

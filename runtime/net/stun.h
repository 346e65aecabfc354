// The STUN Binding request and the reading of its answer (RFC 5389), with which the race
// session learns the public UDP endpoint that its NAT shows to the world.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/platform/sockets.h"

constexpr size_t STUN_HEADER = 20;
constexpr uint32_t STUN_MAGIC_COOKIE = 0x2112A442u;
constexpr uint16_t STUN_BINDING_REQUEST = 0x0001;
constexpr uint16_t STUN_BINDING_SUCCESS = 0x0101;
constexpr uint16_t STUN_MAPPED_ADDRESS = 0x0001;
constexpr uint16_t STUN_XOR_MAPPED_ADDRESS = 0x0020;
constexpr size_t STUN_TRANSACTION_ID = 12;

// A Binding request: type 1, no attributes, the magic cookie and the 96-bit transaction id.
void stun_binding_request(const uint8_t id[STUN_TRANSACTION_ID], uint8_t out[STUN_HEADER]);
// Reads a Binding success answer to the request with that transaction id: the endpoint of
// its first XOR-MAPPED-ADDRESS or MAPPED-ADDRESS attribute of the IPv4 family. Attributes
// are walked with their 4-byte padding; one that runs past the message's end (by its own
// length or the header's) ends the walk. 1 with *out, else 0.
int stun_binding_answer(const uint8_t* in, size_t length, const uint8_t id[STUN_TRANSACTION_ID],
                        platform_endpoint* out);

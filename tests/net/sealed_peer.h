// A test's side of a session's keys: its handshake with a fresh key pair, the channel with
// the other side's handshake, its key confirmation, and sealing and opening of packets as
// the program does them. Also the stranger's view: whether captured bytes hold a value.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/net/netplay_crypto.h"
#include "runtime/net/netplay_packets.h"

struct sealed_peer {
    netplay_keypair keys{};
    uint8_t hello[NETPLAY_HANDSHAKE_PACKET] = {};
    netplay_channel channel{};
    uint32_t role = 0;

    // This side's 64-byte handshake (made once; the same bytes after).
    std::string handshake(uint32_t own_role, uint64_t fingerprint, uint32_t delay = 2);
    // The channel with the other side's 64-byte handshake (the room secret mixed in when
    // given). false when it gives none.
    bool derive(const std::string& other, const std::string& secret = "");
    // This side's key confirmation, sealed.
    std::string confirm(void);
    // true when the bytes are the other side's key confirmation.
    bool confirmed(const std::string& sealed);
    // A 32-byte session packet or a 64-byte room packet sealed, as the program sends it.
    std::string seal(const std::string& plain);
    // The packet inside sealed bytes, or "" when they do not open.
    std::string open(const std::string& sealed);
};

// true when needle occurs in haystack.
bool holds_bytes(const std::string& haystack, const std::string& needle);

// A test's side of a session's keys: its handshake with a fresh key pair, the channel with
// the other side's handshake, its key confirmation, and sealing and opening of packets as
// the program does them; a session record keyed with such a peer as a handshake leaves it.
// Also the stranger's view: whether captured bytes hold a value.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
    std::string seal(const uint8_t* plain, size_t n) { return seal(std::string(reinterpret_cast<const char*>(plain), n)); }
    // A packet of the given kind sealed (its size is the kind's).
    std::string seal_as(uint8_t kind, const std::string& plain);
    // The packet inside sealed bytes, or "" when they do not open.
    std::string open(const std::string& sealed);
    // The whole sealed packets at the front of a stream's bytes (each as long as its kind
    // says), taken off and opened in order; "" for one that does not open.
    std::vector<std::string> open_stream(std::string* bytes);
};

// The session record net keyed with the test's peer as a handshake leaves it: net's key pair
// and handshake (its role from net.options.mode), the peer's handshake of the other role,
// both channels derived. false when no channel came of it.
bool key_session(sealed_peer* peer);
// The same for the two sides of a test in two processes, each keyed alone: every role's key
// pair comes from a fixed seed of its own, so both derive one channel.
bool key_session_seeded(void);

// true when needle occurs in haystack.
bool holds_bytes(const std::string& haystack, const std::string& needle);

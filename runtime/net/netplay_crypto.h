// The session's keys and seals (libsodium). The handshake carries each side's ephemeral
// X25519 public key; both sides derive one key per direction from the exchange
// (crypto_kx, the joiner as client), the two handshakes as sent and, for a room whose id
// was shared privately, that secret. Every packet after the handshake is sealed with
// ChaCha20-Poly1305 (IETF): a kind byte and a 64-bit sequence number in the clear (both
// authenticated), the packet encrypted, a 16-byte tag. The nonce is the direction and the
// sequence number, so no nonce is used twice under one key. The receiver keeps a window of
// the last 256 sequence numbers: a packet seen before, or older than the window, is refused
// before it is opened.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t NETPLAY_PUBLIC_KEY = 32;
constexpr size_t NETPLAY_SECRET_KEY = 32;
constexpr size_t NETPLAY_KEY = 32;
constexpr size_t NETPLAY_SEAL_HEADER = 9; // kind, sequence number (big-endian)
constexpr size_t NETPLAY_SEAL_TAG = 16;
constexpr size_t NETPLAY_SEAL_OVERHEAD = NETPLAY_SEAL_HEADER + NETPLAY_SEAL_TAG;
constexpr uint32_t NETPLAY_REPLAY_WINDOW = 256;
// The lobby's room packet (netplay_packets.h), the largest kind.
constexpr size_t NETPLAY_ROOM_PACKET = 332;
constexpr size_t NETPLAY_SEALED_MAX = NETPLAY_ROOM_PACKET + NETPLAY_SEAL_OVERHEAD;

// The kind byte of a sealed packet; each kind has one size. None is an ASCII letter, so a
// sealed packet is never taken for a tagged one.
constexpr uint8_t SEAL_SESSION = 0xA1;  // a 32-byte session packet (inputs, hashes, end, ready)
constexpr uint8_t SEAL_ROOM = 0xA2;     // a lobby room packet (NETPLAY_ROOM_PACKET bytes)
constexpr uint8_t SEAL_ENDPOINT = 0xA3; // a 24-byte endpoint message of the UDP attempt
constexpr uint8_t SEAL_CONFIRM = 0xA4;  // the handshake's 32-byte key confirmation
constexpr uint8_t SEAL_PUNCH = 0xA5;    // a 12-byte hole-punching probe or answer
// The packet size of a kind (0 for a byte that is no kind), and the sealed size.
size_t netplay_seal_plain_size(uint8_t kind);
size_t netplay_sealed_size(uint8_t kind);

struct netplay_keypair {
    uint8_t public_key[NETPLAY_PUBLIC_KEY];
    uint8_t secret_key[NETPLAY_SECRET_KEY];
};

// One peer's keys and counters. keyed is 0 until derived.
struct netplay_channel {
    uint8_t tx_key[NETPLAY_KEY], rx_key[NETPLAY_KEY];
    uint32_t tx_direction, rx_direction; // 1 host to joiner, 2 joiner to host
    uint64_t tx_seq;                     // the next sequence number sent
    uint64_t rx_top;                     // the highest sequence number opened
    uint64_t rx_seen[NETPLAY_REPLAY_WINDOW / 64]; // bit k: rx_top - k was opened
    uint32_t rx_any;                     // a packet was opened
    uint32_t keyed;
};

// libsodium ready (once per process). 0 when it cannot start.
int netplay_crypto_ready(void);
// A fresh ephemeral key pair. 1, or 0 when the library could not start.
int netplay_keypair_make(netplay_keypair* out);
// The channel of this side (host: 1 for the host, 0 for the joiner) with the peer's public
// key; the handshakes as each side sent them (host's and joiner's, each hello_length bytes)
// and the room secret (length 0: none) go into both keys. 1, or 0 for a public key that
// gives no shared secret (the channel is then cleared).
int netplay_channel_derive(netplay_channel* c, int host, const netplay_keypair* own,
                           const uint8_t peer_public[NETPLAY_PUBLIC_KEY], const uint8_t* host_hello,
                           const uint8_t* joiner_hello, size_t hello_length, const uint8_t* secret,
                           size_t secret_length);
// Seals the packet of the kind (its size from the kind) into out (the sealed size), with the
// next sequence number. The sealed size.
size_t netplay_seal(netplay_channel* c, uint8_t kind, const uint8_t* plain, uint8_t* out);

enum netplay_unseal_result {
    UNSEAL_OK,
    UNSEAL_MALFORMED, // no kind, or not the kind's size
    UNSEAL_FORGED,    // does not open under the peer's key
    UNSEAL_REPLAYED,  // a sequence number already opened
    UNSEAL_STALE,     // older than the window
};
// Opens a sealed packet: on UNSEAL_OK the packet is in plain (the kind's size), its kind in
// *kind, and its number is marked in the window; any other result changes nothing.
netplay_unseal_result netplay_unseal(netplay_channel* c, const uint8_t* in, size_t length, uint8_t* plain,
                                     uint8_t* kind);
// The result as a few words for a log line.
const char* netplay_unseal_text(netplay_unseal_result r);

// A value both sides of a channel derive alike and nobody else can: the secret a race
// session that follows a lobby session mixes into its keys. 0 when the channel has no keys.
int netplay_channel_secret(const netplay_channel* c, int host, uint8_t out[NETPLAY_KEY]);

// The proof a handshake carries into a room whose secret both sides hold (a race after a
// lobby, a room given by its code): a keyed BLAKE2b tag over the handshake, with a key
// derived from the secret. A handshake without it is dropped before anything is derived.
constexpr size_t NETPLAY_HANDSHAKE_PROOF = 16;
void netplay_handshake_proof(const uint8_t* secret, size_t secret_length, const uint8_t* hello, size_t hello_length,
                             uint8_t out[NETPLAY_HANDSHAKE_PROOF]);
// 1 when proof is the handshake's under the secret (compared in constant time).
int netplay_handshake_proven(const uint8_t* secret, size_t secret_length, const uint8_t* hello, size_t hello_length,
                             const uint8_t proof[NETPLAY_HANDSHAKE_PROOF]);

// Keys and counters wiped.
void netplay_channel_clear(netplay_channel* c);
void netplay_keypair_clear(netplay_keypair* k);

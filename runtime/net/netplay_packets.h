// The session's packets, byte by byte. Every packet has a fixed size and begins with an
// ASCII tag (no terminating zero); integers are big-endian. Encoders write the whole
// packet, padding included; decoders check the size, the tag and the field ranges and
// return 1, or 0 with the record left undefined.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/platform/sockets.h"

constexpr uint32_t NETPLAY_PROTOCOL = 2;
constexpr uint32_t NETPLAY_ROLE_HOST = 1;
constexpr uint32_t NETPLAY_ROLE_JOIN = 2;
constexpr uint32_t NETPLAY_INPUT_WORDS = 8; // past inputs repeated in each input packet
constexpr uint32_t NETPLAY_NO_ACK = 0xFFFFFFFFu;
constexpr uint32_t NETPLAY_CHECK_INTERVAL = 40; // ticks between state hashes

constexpr size_t NETPLAY_SESSION_PACKET = 32;
constexpr size_t NETPLAY_ENDPOINT_PACKET = 24;
constexpr size_t NETPLAY_PUNCH_PACKET = 12;
// A room offer: the 24 bytes older programs read, then the sender's clock.
constexpr size_t NETPLAY_ROOM_OFFER = 32;

extern const char NETPLAY_TAG_HANDSHAKE[8]; // "SKONL041"
extern const char NETPLAY_TAG_INPUT[4];     // "SKR2"
extern const char NETPLAY_TAG_CHECK[4];     // "SKC2"
extern const char NETPLAY_TAG_END[4];       // "SKE2"
extern const char NETPLAY_TAG_READY[4];     // "SKY2"
extern const char NETPLAY_TAG_ENDPOINT[8];  // "SKP2P_EP"
extern const char NETPLAY_TAG_PUNCH_GO[8];  // "SKP2P_GO": a hole-punching probe
extern const char NETPLAY_TAG_PUNCH_OK[8];  // "SKP2P_OK": its answer
extern const char NETPLAY_TAG_ROOM[8];      // "SKMQ0001": a host's room announcement
extern const char NETPLAY_TAG_QUICK[8];     // "SKQM0002": a quick-match offer

// The kind of a 32-byte packet, by its tag.
enum netplay_packet_kind {
    PACKET_UNKNOWN,
    PACKET_HANDSHAKE,
    PACKET_INPUT,
    PACKET_CHECK,
    PACKET_END,
    PACKET_READY,
};
netplay_packet_kind netplay_packet_kind_of(const uint8_t* packet, size_t length);

// Exchanged once per session: protocol 2, the sender's role, its input delay and its
// content fingerprint. The reserved word is decoded as sent; the opener rejects non-zero.
struct handshake_packet {
    uint32_t protocol;
    uint32_t role;
    uint32_t delay;
    uint32_t reserved;
    uint64_t fingerprint;
};
void handshake_encode(const handshake_packet* p, uint8_t out[NETPLAY_SESSION_PACKET]);
int handshake_decode(const uint8_t* in, size_t length, handshake_packet* p);

// The newest local input tick, the acknowledgement of the peer's inputs and up to eight
// button words, newest first: words[k] is tick - k for k < count.
struct input_packet {
    uint32_t tick;
    uint32_t ack; // the sender's highest gap-free remote tick, or NETPLAY_NO_ACK
    uint32_t count; // 1..8, never more than tick + 1
    uint16_t words[NETPLAY_INPUT_WORDS];
};
void input_encode(const input_packet* p, uint8_t out[NETPLAY_SESSION_PACKET]);
int input_decode(const uint8_t* in, size_t length, input_packet* p);

struct check_packet {
    uint32_t tick; // a multiple of 40
    uint64_t hash; // the game state's hash at that tick
};
void check_encode(const check_packet* p, uint8_t out[NETPLAY_SESSION_PACKET]);
int check_decode(const uint8_t* in, size_t length, check_packet* p);

// The last tick of the sender's match.
void end_encode(uint32_t last_tick, uint8_t out[NETPLAY_SESSION_PACKET]);
int end_decode(const uint8_t* in, size_t length, uint32_t* last_tick);

// The sender finished loading; the receiver uses only its arrival.
void ready_encode(uint32_t delay, uint8_t out[NETPLAY_SESSION_PACKET]);
int ready_decode(const uint8_t* in, size_t length, uint32_t* delay);

// Through the relay while a direct UDP path is tried: the public endpoint that STUN
// reported and the local interface's, each address and port in network order.
struct endpoint_packet {
    platform_endpoint public_endpoint;
    platform_endpoint local_endpoint;
};
void endpoint_encode(const endpoint_packet* p, uint8_t out[NETPLAY_ENDPOINT_PACKET]);
int endpoint_decode(const uint8_t* in, size_t length, endpoint_packet* p);

// UDP only: a probe ("SKP2P_GO") or its answer ("SKP2P_OK") with the sender's role.
struct punch_packet {
    uint32_t answer; // 1 for "SKP2P_OK"
    uint32_t role;
};
void punch_encode(const punch_packet* p, uint8_t out[NETPLAY_PUNCH_PACKET]);
int punch_decode(const uint8_t* in, size_t length, punch_packet* p);

// A room on the broker: a host's retained announcement or a quick matcher's offer. The
// decoder takes the first 32 of at least 32 bytes and accepts ports 1..65534 and session
// ids of 'R' or 'S' and eleven upper-case hexadecimal digits.
constexpr int NETPLAY_SESSION_ID_CHARS = 12;
struct room_offer {
    uint32_t quick; // 1 for a quick-match offer
    uint32_t port;
    char session_id[NETPLAY_SESSION_ID_CHARS + 1];
    uint64_t sent_at; // the sender's clock, seconds since 1970
};
void room_offer_encode(const room_offer* p, uint8_t out[NETPLAY_ROOM_OFFER]);
int room_offer_decode(const uint8_t* in, size_t length, room_offer* p);
// Room announcements stay on the broker after their host is gone; one whose clock is more
// than this far from ours (either way, for machines whose clocks differ) is stale.
// Live hosts announce again every 2.5 s.
constexpr uint64_t NETPLAY_ROOM_OFFER_MAX_AGE_S = 120;
// 1 when the offer may be joined at now (seconds since 1970): every quick-match offer
// (never kept on the broker), and announcements that are not stale.
int room_offer_fresh(const room_offer* p, uint64_t now);
// An offer as it arrives from the broker: decoded, and only when it may be joined at now.
int room_offer_take(const uint8_t* in, size_t length, uint64_t now, room_offer* p);

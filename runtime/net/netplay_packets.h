// The session's packets, byte by byte. Every packet has a fixed size and begins with an
// ASCII tag (no terminating zero); integers are big-endian. Encoders write the whole
// packet, padding included; decoders check the size, the tag and the field ranges and
// return 1, or 0 with the record left undefined.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/net/netplay_crypto.h"
#include "runtime/net/netplay_options.h" // CONTENT_PARTS
#include "runtime/net/netplay_room.h"
#include "runtime/platform/sockets.h"

// 3: the handshake carries an X25519 public key and every later packet is sealed. 4: the room
// packet carries a custom track's identity and why a player leaves, and the handshake the
// hashes of what the content fingerprint is made of.
constexpr uint32_t NETPLAY_PROTOCOL = 4;
constexpr uint32_t NETPLAY_ROLE_HOST = 1;
constexpr uint32_t NETPLAY_ROLE_JOIN = 2;
constexpr uint32_t NETPLAY_INPUT_WORDS = 8; // past inputs repeated in each input packet
constexpr uint32_t NETPLAY_NO_ACK = 0xFFFFFFFFu;
constexpr uint32_t NETPLAY_CHECK_INTERVAL = 40; // ticks between state hashes

constexpr size_t NETPLAY_SESSION_PACKET = 32;
// The handshake: the 32 bytes every protocol's handshake begins with, the public key, then the
// hashes of the content fingerprint's parts.
constexpr size_t NETPLAY_HANDSHAKE_HEAD = 32;
constexpr size_t NETPLAY_HANDSHAKE_PARTS = 64;
constexpr size_t NETPLAY_HANDSHAKE_PACKET = NETPLAY_HANDSHAKE_PARTS + 8 * CONTENT_PARTS;
constexpr size_t NETPLAY_ENDPOINT_PACKET = 24;
constexpr size_t NETPLAY_PUNCH_PACKET = 12;
// A room offer: the 24 bytes a program of protocol 2 reads, the sender's clock, then the public
// key of the handshake its host publishes in the room.
constexpr size_t NETPLAY_ROOM_OFFER = 64;

extern const char NETPLAY_TAG_HANDSHAKE[8]; // "SKONL041"
extern const char NETPLAY_TAG_INPUT[4];     // "SKR2"
extern const char NETPLAY_TAG_CHECK[4];     // "SKC2"
extern const char NETPLAY_TAG_END[4];       // "SKE2"
extern const char NETPLAY_TAG_READY[4];     // "SKY2"
extern const char NETPLAY_TAG_CONFIRM[8];   // "SKKEYOK3": the handshake's key confirmation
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

// Exchanged once per session, 96 bytes: the protocol, the sender's role, its input delay and
// its content fingerprint in the first 32 (as every protocol's handshake), then the sender's
// ephemeral X25519 public key, then the hashes of its fingerprint's parts (set-up, each
// player's car, the track), which say what differs when the fingerprints do. The reserved word
// is decoded as sent; the opener rejects non-zero. A program of another protocol reads the
// first 32 bytes and stops there.
struct handshake_packet {
    uint32_t protocol;
    uint32_t role;
    uint32_t delay;
    uint32_t reserved;
    uint64_t fingerprint;
    uint8_t public_key[32];
    uint64_t parts[CONTENT_PARTS];
};
void handshake_encode(const handshake_packet* p, uint8_t out[NETPLAY_HANDSHAKE_PACKET]);
int handshake_decode(const uint8_t* in, size_t length, handshake_packet* p);
// The handshake's tag and, when it has one, its protocol number (0 when the bytes are no
// handshake): at least the first 32 bytes.
uint32_t handshake_protocol_of(const uint8_t* in, size_t length);

// The key confirmation, sent sealed after the handshakes: its tag and the sender's role.
void confirm_encode(uint32_t role, uint8_t out[NETPLAY_SESSION_PACKET]);
int confirm_decode(const uint8_t* in, size_t length, uint32_t* role);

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

// A room on the broker: a host's announcement or a quick matcher's offer. The decoder takes
// the first 64 of at least 64 bytes and accepts ports 1..65534, session ids of 'R' or 'S' and
// eleven upper-case hexadecimal digits, and a key that is not all zeros.
constexpr int NETPLAY_SESSION_ID_CHARS = 12;
constexpr size_t ROOM_OFFER_ID_AT = 12; // where an offer's session id lies in its bytes
struct room_offer {
    uint32_t quick; // 1 for a quick-match offer
    uint32_t port;
    char session_id[NETPLAY_SESSION_ID_CHARS + 1];
    uint64_t sent_at; // the sender's clock, seconds since 1970
    uint8_t host_key[32]; // the key of the room's host's handshake: a joiner takes no other
};
void room_offer_encode(const room_offer* p, uint8_t out[NETPLAY_ROOM_OFFER]);
int room_offer_decode(const uint8_t* in, size_t length, room_offer* p);
// A retained announcement stays on the broker after its host is gone; one whose clock is
// more than this far from ours (either way) is stale. Announcements are sent live every
// NETPLAY_ANNOUNCE_EVERY_MS and never retained by this program: only the rooms of programs of
// protocol 2 (which retained their announcements) are retained, and only those are judged by
// their clock, so machines whose clocks differ still meet.
constexpr uint64_t NETPLAY_ROOM_OFFER_MAX_AGE_S = 120;
// 1 when the offer may be joined at now (seconds since 1970): every offer that arrived live,
// and retained ones that are not stale.
int room_offer_fresh(const room_offer* p, uint64_t now, int retained);
// An offer as it arrives from the broker: a whole message of exactly the offer's size
// (retained: the broker kept it), decoded, and only when it may be joined at now.
int room_offer_take(const uint8_t* in, size_t length, uint64_t now, int retained, room_offer* p);

// The lobby's room state, NETPLAY_ROOM_PACKET bytes: "SKL2", the sequence number, the first
// eight fields of the sender's room_info, the donor (the car's own id for a game car, 0 above
// 40), 19 bytes of the title, then why the sender leaves, the custom track's content hash and
// its file name (NETPLAY_TRACK_NAME_SIZE bytes, zero-terminated).
extern const char NETPLAY_TAG_LOBBY[4]; // "SKL2"
void room_packet_encode(uint32_t seq, const room_info* r, uint8_t out[NETPLAY_ROOM_PACKET]);
// The sequence number and the fields as they are (title zero-terminated at 19 characters);
// 1 for 64 bytes with the tag, else 0. The ranges are room_info_check's.
int room_packet_decode(const uint8_t* in, size_t length, uint32_t* seq, room_info* r);
// The donor a room packet carries for the sender's record.
uint32_t room_packet_donor(const room_info* r);
// Checks a received room state against the accepted ranges; from_joiner: received by the
// host (which takes start states 0 and 2 only; a joiner refuses 2). A game car (mod hash 0)
// must be one of the game's, and its donor is then the car itself (set in *r). A custom track
// comes with a name (no control character in it), a game track with neither name nor hash. 1
// accepted.
int room_info_check(room_info* r, int from_joiner);

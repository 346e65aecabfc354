// The transports (netplay_transport.cpp): bounded socket waits, the send path (sealing) and
// the receive path (opening), over a TCP stream, the relay's queue or direct UDP datagrams.
// Only the files of runtime/net and their tests include this.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/net/netplay_crypto.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/platform/sockets.h"

// One wait on the socket: ready count, 0 on time-out, negative when the wait failed.
int socket_ready(platform_socket s, int for_write, int ms);
// One bounded wait step of a connection phase: 1 go on, 0 stop (error recorded unless the
// session had already failed).
int wait_socket(platform_socket s, int for_write, uint64_t deadline);
// The next whole sealed packet of the session stream, gathered in buf (NETPLAY_SEALED_MAX
// bytes) with *fill bytes of it held; *fill is its size once it is whole. Its size is what
// its own kind byte says, never what the reader expects: a relay message is taken whole (the
// messages in front that are no sealed packet are dropped first); a TCP stream is read up to
// it. A TCP packet whose first byte names no kind leaves the stream unframed: the session
// ends with `unframed` (TAKE_FAILED).
enum stream_take { TAKE_PACKET, TAKE_NONE, TAKE_END, TAKE_ERROR, TAKE_FAILED };
stream_take stream_take_sealed(uint8_t* buf, size_t* fill, const char* unframed);
// The same read on a TCP socket of its own (a further lobby joiner's): TAKE_FAILED, with
// nothing recorded, when the first byte names no kind.
stream_take tcp_take_sealed(platform_socket s, uint8_t* buf, size_t* fill);
// Opens a whole sealed packet on a channel: SEALED_WANTED with a packet of the wanted kind in
// plain (NETPLAY_SEALED_MAX bytes); SEALED_DROPPED when it did not open (counted and logged
// with where) or was the peer's own key confirmation or endpoint message, late;
// SEALED_OTHER_KIND when it opened and is of another kind.
enum sealed_open { SEALED_WANTED, SEALED_DROPPED, SEALED_OTHER_KIND };
sealed_open open_sealed_on(netplay_channel* channel, const uint8_t* in, size_t n, uint8_t wanted, uint8_t* plain,
                           const char* where);
// The same on the session's channel, where another kind ends the session with wrong_kind
// (recorded): 1 wanted, 0 dropped or ended.
int open_sealed(const uint8_t* in, size_t n, uint8_t wanted, uint8_t* plain, const char* where,
                const char* wrong_kind);
// Drops the repeated handshakes and key confirmations at the front of the relay queue.
void relay_drop_strays(void);
// Sends one packet over the transport in force, sealed (32 bytes: a session packet, 64: a
// room packet). 1 sent, 0 failed (error recorded; a session without keys sends nothing).
int send_bytes(const void* bytes, size_t length);
// The same bytes as they are (the handshakes, and what a keyed sender sealed already).
int send_raw(const void* bytes, size_t length);
// The whole message at the front of the relay queue: its size by its first bytes (a
// handshake, a sealed packet of its kind, or an unsealed packet), 0 when none is there.
size_t relay_front_size(void);
// A handshake's size in the session's relay room: 64 bytes, with the proof of the room's
// secret after them when the session has one (a handshake of another size is dropped whole).
size_t relay_handshake_size(void);
// This side's handshake (64 bytes) as it goes into the relay room (out: 80 bytes at most).
size_t relay_handshake_wire(const uint8_t* hello, uint8_t* out);
// 1 when the relay message (n bytes, a handshake's size) carries the proof of the session's
// secret, or the session has none.
int relay_handshake_proven(const uint8_t* q, size_t n);
void relay_drop_front(size_t n);
// Drains the transport and applies the packets (accept_packet). 1 go on, 0 failed (error
// recorded).
int receive_available(void);
// Packets read from a stream per receive_available call, so a flood cannot hold the caller.
constexpr uint32_t NETPLAY_STREAM_PACKETS_PER_CALL = 1024;
// The datagrams at the UDP socket are read until it is empty, for this long per call at most
// (the clock is looked at every NETPLAY_DATAGRAMS_PER_LOOK datagrams): anyone may send to a
// punched port, and a count per call left a flood between the peer's datagrams and the frame,
// filling the socket's buffer until the peer's were lost.
constexpr uint32_t NETPLAY_DATAGRAM_BUDGET_US = 2000;
constexpr uint32_t NETPLAY_DATAGRAMS_PER_LOOK = 32;
// Such a read loop's budget: spent() is asked before each read.
struct datagram_budget {
    uint64_t start, ticks;
    uint32_t reads = 0;
    datagram_budget(void);
    bool spent(void);
};
// The UDP socket's buffers: more than a frame of such a flood (at about a kilobyte of buffer
// a datagram).
constexpr int NETPLAY_UDP_SOCKET_BUFFER = 1 << 20;
// A datagram read: room for the largest sealed packet and more, so a longer one shows.
constexpr size_t NETPLAY_DATAGRAM_MAX = 512;
static_assert(NETPLAY_DATAGRAM_MAX > NETPLAY_SEALED_MAX, "a datagram read holds every sealed packet");

// This side's role (NETPLAY_ROLE_HOST or _JOIN), by the session's mode.
uint32_t netplay_own_role(void);
// A relayed session without a broker for MQTT_UNREACHABLE_MS: the session's message.
constexpr const char* NETPLAY_RELAY_GONE = "THE RELAY SERVER WENT AWAY";
// A relay room whose link no broker took within MQTT_UNREACHABLE_MS (a broker's refusal is
// said by its own line instead).
constexpr const char* NETPLAY_NO_RELAY = "COULD NOT CONNECT TO ONLINE MATCH";
// A race after a lobby whose peer's handshake did not come within this long of its link being
// up: both sides were sent to the race together, and a peer that finds no broker gives up after
// MQTT_UNREACHABLE_MS, so it is not coming.
constexpr uint64_t NETPLAY_RACE_PEER_WAIT_MS = 12000;
constexpr const char* NETPLAY_PEER_NEVER_CAME = "THE OTHER PLAYER DID NOT COME TO THE RACE";
// What a lobby host's player is told while no broker can be reached for MQTT_UNREACHABLE_MS
// (the room is still open to a typed code or address), and the lines of a quick match: while
// it searches so, and when it ends without having met a broker. A broker's refusal is told in
// the same three forms, its line (mqtt_refusal_line) in the place of "CANNOT BE REACHED".
#define NETPLAY_UNREACHABLE_TEXT "THE MATCHMAKING SERVER CANNOT BE REACHED"
#define NETPLAY_ROOM_OPEN_TEXT " - ROOM OPEN TO CODE AND ADDRESS"
#define NETPLAY_SEARCHING_TEXT "SEARCHING FOR MATCH... "
#define NETPLAY_JOIN_BY_CODE_TEXT " - JOIN BY ROOM CODE OR ADDRESS"
constexpr const char* NETPLAY_ROOM_UNANNOUNCED = NETPLAY_UNREACHABLE_TEXT NETPLAY_ROOM_OPEN_TEXT;
constexpr const char* NETPLAY_SEARCH_UNANNOUNCED = NETPLAY_SEARCHING_TEXT NETPLAY_UNREACHABLE_TEXT;
constexpr const char* NETPLAY_NO_BROKER_MET = NETPLAY_UNREACHABLE_TEXT NETPLAY_JOIN_BY_CODE_TEXT;

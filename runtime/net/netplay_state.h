// The session record `net` and what the online layer's files share (netplay.cpp): the
// session's sockets, road, MQTT client state and keys; the counts of what its log lines
// limit; error and status reporting, times, random ids and the session's reset. The lobby's
// room exchange and the race's rollback state are records of their own (netplay_lobby.h,
// netplay_rollback.h). Only the files of runtime/net and their tests include this.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/net/mqtt_link.h"
#include "runtime/net/netplay.h"
#include "runtime/net/netplay_crypto.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_pending.h"
#include "runtime/net/netplay_seen.h"
#include "runtime/platform/sockets.h"

constexpr int NETPLAY_TOPIC_SIZE = 96;
constexpr int NETPLAY_STATUS_SIZE = 160;
constexpr size_t NETPLAY_RELAY_QUEUE_SIZE = 32768;
constexpr size_t NETPLAY_PACKET_SIZE = 32; // every session packet on the stream
constexpr int NETPLAY_SOCKET_BUFFER = 65536;
// Peers' handshakes a relay side derives keys for side by side while it waits for a
// confirmation, and the derivations it makes at most in a second (an announced room, where
// anyone may publish, answers this many made-up joiners a second and no more).
constexpr uint32_t NETPLAY_HANDSHAKE_CANDIDATES = 192;
constexpr uint32_t NETPLAY_DERIVATIONS_PER_S = 64;
constexpr uint32_t NETPLAY_OFFERS = 16; // room offers taken in while quick matching
// Rooms a quick matcher holds side by side, each waiting for its host to confirm.
constexpr uint32_t NETPLAY_HELD_ROOMS = 64;
constexpr size_t NETPLAY_INBOX_SIZE = 2048;
// A quick matcher's held room must have its host bound within this long, and within the
// shorter time when its offer was seen only once (a real host answers within a broker's round
// trips, and announces again every NETPLAY_ANNOUNCE_EVERY_MS).
constexpr uint64_t NETPLAY_OFFER_ANSWER_MS = 3000;
constexpr uint64_t NETPLAY_ONCE_SEEN_ANSWER_MS = 1500;

// A relay side's candidate: a peer's handshake taken in the room, with the channel derived
// for it, our confirmation sealed on that channel, and the time its place is kept until (its
// answer window); since: when it was taken.
struct netplay_candidate {
    uint8_t hello[NETPLAY_HANDSHAKE_PACKET];
    netplay_channel channel;
    uint8_t confirm[NETPLAY_SEALED_MAX];
    size_t confirm_length;
    uint64_t since, until;
};
constexpr uint32_t NETPLAY_HANDSHAKE_SIGHTS = 256; // handshakes a relay side remembers as just seen
constexpr uint32_t NETPLAY_LAPSED_KEYS = 1024;     // keys of an announced room that let their window lapse

// What one road to the peer holds while the session opens and runs: the transport's state,
// the bound peer's channel and the handshake in progress. A quick matcher whose chosen room
// did not answer forgets it whole (net.road = {}) and searches on.
struct netplay_road {
    uint32_t relay;      // packets travel through the MQTT relay
    uint32_t stream_eof; // the stream or the relay reported its end
    uint8_t relay_queue[NETPLAY_RELAY_QUEUE_SIZE]; // relay payload bytes in arrival order
    size_t relay_queue_len;
    uint8_t packet_buffer[NETPLAY_SEALED_MAX]; // the stream's packet being gathered
    size_t packet_fill;
    netplay_channel channel; // the bound peer's
    // The peer's handshake once the road has done it (a direct host checks each connection's
    // before it takes one), for the session's check to read, and how long it took.
    uint8_t peer_hello[NETPLAY_HANDSHAKE_PACKET];
    bool handshake_done;
    uint64_t handshake_ms;
    // The relay handshake's candidates; the handshakes just seen (hashes and times, a ring);
    // the keys whose answer window lapsed in an announced room (hashes, a ring); the key
    // derivations left in this second's budget and when it was last filled; the handshake
    // held for the next free derivation (each that came since has had the same chance of it)
    // and how many came.
    netplay_candidate candidates[NETPLAY_HANDSHAKE_CANDIDATES];
    netplay_seen<NETPLAY_HANDSHAKE_SIGHTS> sights;
    netplay_seen<NETPLAY_LAPSED_KEYS> lapsed;
    uint32_t budget;
    uint64_t budget_ms;
    uint8_t held[NETPLAY_HANDSHAKE_PACKET];
    uint32_t held_count;
};

// What came on the "h2c" topic of a room a quick matcher holds (topic empty: the inbox is not
// in use): the latest handshake of the offer's host key, and the key confirmations, whole,
// the newest kept when they fill it (the room's host confirms every joiner it answers there).
struct netplay_inbox {
    char topic[NETPLAY_TOPIC_SIZE];
    uint8_t host_key[NETPLAY_PUBLIC_KEY];
    uint8_t hello[NETPLAY_HANDSHAKE_PACKET];
    uint32_t has_hello;
    uint8_t bytes[NETPLAY_INBOX_SIZE];
    size_t length;
};

struct netplay_state {
    platform_socket listen_socket = PLATFORM_SOCKET_INVALID; // a direct host's listening TCP socket
    // The TCP peer (a relayed session's stream is its broker link, link).
    platform_socket stream_socket = PLATFORM_SOCKET_INVALID;
    platform_socket udp_socket = PLATFORM_SOCKET_INVALID; // after successful hole punching
    platform_endpoint udp_peer;
    uint32_t local_player;
    uint64_t local_fingerprint;
    uint32_t connected;
    uint32_t failed;
    uint32_t udp_direct; // packets travel as direct UDP datagrams
    // A punched UDP path is tried beside the relay: packets go out on both and both are read
    // until the peer's first session packet comes over UDP; then udp_direct takes over.
    uint32_t udp_pending;
    uint32_t files_differ; // the peer's fingerprint differed (a lobby session accepting it)
    uint32_t ping_ms;
    char publish_topic[NETPLAY_TOPIC_SIZE];
    char subscribe_topic[NETPLAY_TOPIC_SIZE];
    // Room offers taken from whole PUBLISH payloads of the matchmaking topics while
    // offer_watch is set (quick match), oldest first.
    uint32_t offer_watch;
    room_offer offers[NETPLAY_OFFERS];
    uint32_t offer_count;
    netplay_inbox inboxes[NETPLAY_HELD_ROOMS];
    // The broker link of the session stream while relay is set, made again whenever it ends.
    mqtt_link link;
    netplay_options options;
    netplay_road road;
    netplay_status_fn status_fn;
    void* status_user;
    // The first pending_count are in use: the first pending_places of them are served, the
    // rest wait in order for a place.
    netplay_pending pending[NETPLAY_PENDING_JOINERS + NETPLAY_PENDING_QUEUE];
    uint32_t pending_count, pending_places;
    // The session's keys: this side's ephemeral pair and handshake, the peer's public key
    // and the channel of the bound peer. Every packet after the handshake is sealed on the
    // channel and only the peer's sealed packets are taken; a session without keys sends
    // nothing and takes nothing.
    netplay_keypair own_keys;
    uint8_t own_hello[NETPLAY_HANDSHAKE_PACKET];
    // Our key confirmation on a relay, as sent when the peer was bound, and when it last went
    // out again in answer to the peer's handshake.
    uint8_t own_confirm[NETPLAY_SEALED_MAX];
    size_t own_confirm_length;
    uint64_t own_confirm_answered_ms;
    uint8_t peer_public[NETPLAY_PUBLIC_KEY];
    // Mixed into the keys: the lobby session's race secret, or a privately given room id.
    uint8_t room_secret[NETPLAY_KEY];
    size_t room_secret_length;
    char error[NETPLAY_ERROR_SIZE];
    char status[NETPLAY_STATUS_SIZE];
};
extern netplay_state net;

// Log lines of one kind per session, at most: packets from the network that were dropped,
// sealed packets that did not open (a stranger's, replayed or too old), and connections a
// direct host or a lobby refused or closed (a flood of them costs a few lines).
constexpr uint32_t NETPLAY_BAD_PACKET_LOGS = 8;
constexpr uint32_t NETPLAY_SEAL_DROP_LOGS = 4;
constexpr uint32_t NETPLAY_REFUSAL_LOGS = 8;
constexpr uint32_t NETPLAY_BROKER_LINE_LOGS = 8;
// What a session counts, mostly of what its log lines tell only the first few of.
struct netplay_counts {
    uint32_t bad_packets;         // packets from the peer that were dropped
    uint32_t seal_drops;          // sealed packets dropped (the first few are logged)
    uint32_t seal_duplicates;     // second copies of packets sent on both paths (not logged)
    uint32_t ack_refusals;        // acknowledgements past the ticks sent (the first few are logged)
    uint32_t mqtt_oversized;      // packets skipped for their size (logged once)
    uint32_t broker_lines;        // broker connections that ended or were made again (the first few are logged)
    uint32_t relay_misframed;     // relay messages not of whole session packets (logged once)
    uint32_t punch_strangers;     // datagrams while punching from addresses that are no candidate's
    uint32_t joiner_refusals;     // connections refused a further joiner's slot (the first few are logged)
    uint32_t connection_refusals; // connections a direct host closed while it waited (likewise)
    uint32_t stranger_handshakes; // handshakes of another key after the peer was bound (the first is logged)
    // Handshakes of another key than the chosen room offer's, while a quick matcher waits for
    // that room's host (the first is logged).
    uint32_t offer_key_strangers;
    uint32_t handshake_derivations; // peers' handshakes the relay handshake derived keys for
    uint32_t unproven_handshakes;   // handshakes without the room's proof (the first is logged)
    uint32_t lapsed_candidates;     // candidates of an announced room whose answer window lapsed
};
extern netplay_counts net_counts;

// Kept across sessions: the game's callbacks, and what the race takes from the lobby (the
// lobby's hand-over).
extern uint32_t (*cb_sample_input)(void);
extern uint64_t (*cb_state_hash)(void);
constexpr int NETPLAY_ACTIVE_SID_SIZE = 32;
struct netplay_handover {
    // The relay session id of the last relayed lobby session, so the race meets in the same
    // room.
    char active_mqtt_sid[NETPLAY_ACTIVE_SID_SIZE];
    // The race secret of the last lobby session (both of its sides derive it from their
    // keys): the race session that follows mixes it into its keys, so nobody but the lobby's
    // two players can complete the race's handshake, whoever read the room's id.
    uint8_t active_race_secret[NETPLAY_KEY];
    uint32_t active_race_secret_valid;
};
extern netplay_handover lobby_handover;

// Records the session's first error: the text into net.error, the line "rollback: <text>"
// to the log, failed set. Later calls change nothing and log nothing. Always 0.
int failure(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The status text that status_fn is shown.
void netplay_set_status(const char* text);
// The status callback's verdict: 1 go on (also without a callback), 0 cancel.
int netplay_status_go_on(void);
// Logs a packet from the network that was dropped, for the first few of a session.
void netplay_bad_packet(const char* what);
// Counts a sealed packet that did not open (where: what was read), logged for the first few
// of a session; it never ends, stalls or changes the session.
void netplay_seal_dropped(netplay_unseal_result why, const char* where);

// Milliseconds of a monotonic clock.
uint64_t netplay_now_ms(void);
// The wall clock in seconds since 1970, for the time stamps of room offers.
uint64_t netplay_unix_time(void);
// A 64-bit value from the system's random generator, for client and session ids.
uint64_t crypto_random_u64(void);
// A relay session id: "S" and 11 upper-case hexadecimal digits from 44 random bits.
constexpr int NETPLAY_SESSION_ID_LEN = 12;
void netplay_new_session_id(char out[NETPLAY_SESSION_ID_LEN + 1]);

// netplay_close, then the session's records (net, net_room, net_rollback, net_counts) back to
// their start: every socket invalid, the session to open.
void netplay_reset_session(void);
// The deadline of a wait that takes the options' timeout (at least 1 ms).
uint64_t netplay_deadline(void);
// Closes the socket and marks it invalid; nothing for an invalid one.
void netplay_close_socket(platform_socket* s);

// The session record `net` and the operations the online layer's files share: error and
// status reporting, times, random ids, the transports and the MQTT client's state. Only
// the files of runtime/net and their tests include this.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/net/netplay.h"
#include "runtime/net/netplay_crypto.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_seen.h"
#include "runtime/platform/sockets.h"

constexpr int NETPLAY_EXTRA_SOCKETS = 6;
constexpr uint32_t NETPLAY_MAX_EXTRA = 4; // further direct lobby joiners
constexpr int NETPLAY_TOPIC_SIZE = 96;
constexpr int NETPLAY_ERROR_SIZE = 320;
constexpr int NETPLAY_STATUS_SIZE = 160;
constexpr size_t NETPLAY_MQTT_RX_SIZE = 16384;
constexpr size_t NETPLAY_RELAY_QUEUE_SIZE = 32768;
constexpr uint32_t NETPLAY_RING = 128;     // input, prediction and checksum slots
constexpr uint32_t NETPLAY_SNAPSHOTS = 20; // rollback snapshot slots
constexpr size_t NETPLAY_SCRATCH_SIZE = 1024;
constexpr size_t NETPLAY_PACKET_SIZE = 32; // every session packet on the stream
constexpr size_t NETPLAY_ROOM_PACKET_SIZE = 64;
constexpr int NETPLAY_SOCKET_BUFFER = 65536;
// Bad packets logged per session; later ones are dropped without a line.
constexpr uint32_t NETPLAY_BAD_PACKET_LOGS = 8;
// Sealed packets that did not open (a stranger's, replayed or too old) logged per session.
constexpr uint32_t NETPLAY_SEAL_DROP_LOGS = 4;
// A direct host's wait for one connection's complete handshake.
constexpr uint64_t NETPLAY_HOST_HANDSHAKE_MS = 3000;
// Peers' handshakes a relay side derives keys for side by side while it waits for a
// confirmation, and the derivations it makes at most in a second (an announced room, where
// anyone may publish, answers this many made-up joiners a second and no more).
constexpr uint32_t NETPLAY_HANDSHAKE_CANDIDATES = 192;
constexpr uint32_t NETPLAY_DERIVATIONS_PER_S = 64;
// How often a relay side publishes its handshake again while it waits for its peer.
constexpr uint64_t NETPLAY_HANDSHAKE_REPEAT_MS = 450;
// A relay side bound to its peer answers the peer's handshake, seen again, with its own and
// its confirmation at most as often as a side that waits publishes its own, and waits this
// long for each to go out.
constexpr uint64_t NETPLAY_ANSWER_EVERY_MS = NETPLAY_HANDSHAKE_REPEAT_MS;
constexpr uint64_t NETPLAY_ANSWER_PUBLISH_MS = 500;
constexpr uint32_t NETPLAY_OFFERS = 16; // room offers taken in while quick matching
// Rooms a quick matcher holds side by side, each waiting for its host to confirm.
constexpr uint32_t NETPLAY_HELD_ROOMS = 64;
constexpr size_t NETPLAY_INBOX_SIZE = 2048;
// A quick matcher's held room must have its host bound within this long, and within the
// shorter time when its offer was seen only once (a real host answers within a broker's round
// trips, and announces again every NETPLAY_ANNOUNCE_EVERY_MS).
constexpr uint64_t NETPLAY_OFFER_ANSWER_MS = 3000;
constexpr uint64_t NETPLAY_ONCE_SEEN_ANSWER_MS = 1500;
// Connections to a direct host waiting for their handshake, side by side; one that has sent
// nothing for this long gives its place to the next when every place is taken, and one whose
// handshake is not whole this long after its first byte is closed.
constexpr uint32_t NETPLAY_PENDING_JOINERS = 32;
constexpr uint64_t NETPLAY_SILENT_GRACE_MS = 250;
constexpr uint64_t NETPLAY_HANDSHAKE_PROGRESS_MS = 1000;
// Connections taken from the port while every place is taken, waiting in order for one.
constexpr uint32_t NETPLAY_PENDING_QUEUE = 32;
constexpr uint64_t NETPLAY_JOINER_HANDSHAKE_MS = 5000; // a further lobby joiner's

// checks[] flags
constexpr uint32_t CHECK_LOCAL = 1;  // local hash known
constexpr uint32_t CHECK_REMOTE = 2; // remote hash known
constexpr uint32_t CHECK_SENT = 4;   // local hash sent

struct local_input_slot {
    uint32_t tick;
    uint16_t buttons;
    uint8_t valid;
};

struct remote_input_slot {
    uint32_t tick;
    uint16_t buttons; // as received
    uint8_t received;
    uint8_t predicted; // the tick was simulated without the peer's word
    uint16_t predicted_buttons; // the word used then
};

struct check_slot {
    uint32_t tick;
    uint64_t local_hash;
    uint64_t remote_hash;
    uint32_t flags;
};

// The RAM in 4 KiB pages: a snapshot copies only the pages written since its slot last
// matched the RAM.
constexpr uint32_t NETPLAY_PAGE_SIZE = 4096;
constexpr uint32_t NETPLAY_PAGES = 512;
constexpr uint32_t NETPLAY_PAGE_WORDS = NETPLAY_PAGES / 64;

struct netplay_snapshot {
    uint32_t tick;
    uint32_t valid;
    uint32_t seed; // the kernel's random seed
    uint8_t* ram;  // 2 MiB copy of the guest RAM, inside snapshot_memory
    // The pages where ram may differ from the live RAM (one bit a page): written since this
    // slot was saved or restored, or put back from another slot since.
    uint64_t stale[NETPLAY_PAGE_WORDS];
    uint8_t scratch[NETPLAY_SCRATCH_SIZE];
    uint8_t* modules; // the module block, inside snapshot_memory
};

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

// A connection to a direct host waiting for its handshake (or for a place to make it in):
// its bytes so far (the handshake,
// then the confirmation after it), its channel once the handshake was answered, where it came
// from, when it came and the time by which it must be complete.
struct netplay_pending {
    platform_socket socket;
    uint8_t rx[NETPLAY_HANDSHAKE_PACKET + NETPLAY_SEALED_MAX];
    netplay_channel channel;
    uint32_t phase; // 0: its handshake, 1: its confirmation
    size_t fill;
    char from[24]; // "address:port"
    uint64_t since, deadline; // since: when it came, then when it was given its place
    uint64_t first_byte;      // when its first byte came (0: none yet)
    uint64_t wait_ms;         // its handshake's time from its place on
    uint32_t placed;          // it was given a place (else it waits in the queue)
};

// A further lobby joiner: its socket and channel, its room packet being read and the sequence
// number its next packet should carry; files_differ: its fingerprint differed (taken in a
// session that accepts other mods), the session's files_differ when it takes the main
// joiner's place.
struct netplay_extra {
    platform_socket socket;
    netplay_channel channel;
    uint8_t rx[NETPLAY_SEALED_MAX];
    size_t rx_fill;
    uint32_t seq;
    uint32_t files_differ;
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

// A player's slot in the lobby's room: the car it races and whether it is ready.
struct netplay_slot {
    race_player player;
    uint32_t ready;
};

struct netplay_state {
    platform_socket listen_socket; // a direct host's listening TCP socket
    platform_socket stream_socket; // the TCP peer, or the broker connection while relay is set
    platform_socket udp_socket;    // after successful hole punching
    platform_endpoint udp_peer;
    netplay_extra extras[NETPLAY_EXTRA_SOCKETS]; // further lobby joiners, the first extra_count
    uint32_t extra_count;
    uint32_t player_count;
    uint32_t local_player;
    netplay_slot slots[RACE_PLAYERS];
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
    uint8_t mqtt_rx[NETPLAY_MQTT_RX_SIZE]; // raw bytes from the broker, not parsed yet
    size_t mqtt_rx_len;
    // Bytes of an MQTT packet too large for mqtt_rx still to be dropped as they arrive;
    // UINT64_MAX after a malformed packet, when the rest of the connection is dropped.
    uint64_t mqtt_skip;
    uint32_t mqtt_oversized; // packets skipped for their size (logged once per session)
    uint32_t relay_misframed; // relay messages not of whole session packets (logged once)
    uint32_t mqtt_subacks;   // SUBACK packets parsed
    // Room offers taken from whole PUBLISH payloads of the matchmaking topics while
    // offer_watch is set (quick match), oldest first.
    uint32_t offer_watch;
    room_offer offers[NETPLAY_OFFERS];
    uint32_t offer_count;
    netplay_inbox inboxes[NETPLAY_HELD_ROOMS];
    uint32_t punch_strangers; // datagrams while punching from addresses that are no candidate's
    uint64_t last_ping_time; // ms
    netplay_options options;
    netplay_road road;
    netplay_status_fn status_fn;
    void* status_user;
    uint32_t tick;
    uint32_t confirmed_tick, confirmed_valid;
    uint32_t ready_sent, peer_heard;
    uint32_t remote_contiguous, remote_contiguous_valid;
    uint32_t remote_highest;
    uint32_t peer_ack, peer_ack_valid;
    uint32_t sent_highest, sent_highest_valid;
    uint16_t last_sent_buttons;
    uint64_t last_send_time, last_burst_time, last_ready_time, stall_start, last_log_time;
    uint32_t verified_tick;
    uint32_t rollback_count, max_rollback_depth;
    uint32_t last_check_tick, last_check_valid;
    uint16_t last_confirmed_buttons;
    local_input_slot local_inputs[NETPLAY_RING];
    remote_input_slot remote_inputs[NETPLAY_RING];
    check_slot checks[NETPLAY_RING];
    netplay_snapshot snapshots[NETPLAY_SNAPSHOTS];
    uint8_t* snapshot_memory;
    // The blocks of a snapshot after its RAM copy, in this order; module_block_size is the
    // sum of the three module blocks, gte_block_size follows them.
    size_t session_block_size, track_mods_block_size, track_items_block_size, module_block_size;
    size_t gte_block_size;
    // The sync test: every tick is simulated twice, in a session without a peer (solo) or,
    // with SK_SYNC_TEST, in a race session; check_memory holds one slot's worth of state
    // after a tick's first run.
    uint32_t solo, sync_test;
    // The sync test's check of the snapshots: the first tick whose slot, just saved, differed
    // from the RAM (a write nobody marked), and the first such guest address.
    uint32_t missed_write, missed_write_tick, missed_write_address;
    uint32_t (*solo_peer_input)(uint32_t tick);
    uint8_t* check_memory;
    uint32_t ack_refusals; // acknowledgements past the ticks sent (the first few are logged)
    uint16_t buttons[RACE_PLAYERS];
    uint8_t room_rx[NETPLAY_SEALED_MAX], room_last_sent[NETPLAY_ROOM_PACKET_SIZE];
    size_t room_rx_fill;
    uint32_t room_send_seq, room_recv_seq;
    uint32_t remote_end_tick;
    uint32_t room_sent_valid;
    uint32_t room_sent_now; // the latest lobby exchange sent the own room packet
    uint32_t remote_ended;
    uint32_t remote_end_count; // the peer's end packets that arrived
    uint64_t remote_end_time;  // ms: when its latest one arrived
    uint64_t room_last_send_time, last_heard_time;
    uint32_t bad_packets; // packets from the peer that were dropped
    // The first pending_count are in use: the first pending_places of them are served, the
    // rest wait in order for a place.
    netplay_pending pending[NETPLAY_PENDING_JOINERS + NETPLAY_PENDING_QUEUE];
    uint32_t pending_count, pending_places;
    uint32_t joiner_refusals;     // connections refused a further joiner's slot (the first few are logged)
    uint32_t connection_refusals; // connections a direct host closed while it waited (likewise)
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
    uint32_t seal_drops;          // sealed packets dropped (the first few are logged)
    uint32_t seal_duplicates;     // second copies of packets sent on both paths (not logged)
    uint32_t stranger_handshakes; // handshakes of another key after the peer was bound (the first is logged)
    // Handshakes of another key than the chosen room offer's, while a quick matcher waits for
    // that room's host (the first is logged).
    uint32_t offer_key_strangers;
    uint32_t handshake_derivations; // peers' handshakes the relay handshake derived keys for
    uint32_t unproven_handshakes;   // handshakes without the room's proof (the first is logged)
    uint32_t lapsed_candidates;     // candidates of an announced room whose answer window lapsed
    char error[NETPLAY_ERROR_SIZE];
    char status[NETPLAY_STATUS_SIZE];
};

extern netplay_state net;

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

// netplay_close, then the record cleared, every socket invalid, the session to open.
void netplay_reset_session(void);
// The deadline of a wait that takes the options' timeout (at least 1 ms).
uint64_t netplay_deadline(void);

// ---------------------------------------------------------------------------
// Transports (netplay_transport.cpp)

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
// Sends the input packet of the newest local tick t.
int send_input_packet(uint32_t t);
// Drains the transport and applies the packets. 1 go on, 0 failed (error recorded).
int receive_available(void);
// Applies one 32-byte session packet that opened (so the peer sent it). 1 applied, 0 when it
// breaks the rules: the session ends with the rule's message.
int accept_packet(const uint8_t* packet);
// A hole-punching probe (answer 0) or answer of this side as it goes on the wire (sealed):
// its size in out (NETPLAY_SEALED_MAX bytes at most).
size_t punch_wire(int answer, uint8_t* out);
// 1 with the probe or answer when the datagram is one of the peer's (opened; one that does
// not open is counted).
int punch_unwire(const uint8_t* in, size_t length, punch_packet* p);
// Acknowledgements of the peer past the highest input tick sent that are logged; later ones
// are only ignored.
constexpr uint32_t NETPLAY_ACK_REFUSAL_LOGS = 4;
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
constexpr size_t NETPLAY_DATAGRAM_MAX = 128;

// Folds one file into a content fingerprint: tag and its zero, the size as 8 little-endian
// bytes, every byte (read in 64 KiB blocks; progress after each). 1, or 0 with a message.
int hash_file(uint64_t* hash, const char* tag, const char* path, char* error, int size,
              netplay_status_fn progress, void* user);

// ---------------------------------------------------------------------------
// The rollback engine's steps (netplay_rollback.cpp)

constexpr uint32_t NETPLAY_HOLD_TICKS = 16;        // unconfirmed ticks before holding
constexpr uint32_t NETPLAY_PROGRESS_EVERY = 200;   // ticks between progress lines
constexpr uint64_t NETPLAY_READY_EVERY_MS = 100;   // ready packets while loading
constexpr uint64_t NETPLAY_WAIT_LOG_MS = 2000;     // waiting and holding lines
constexpr uint64_t NETPLAY_HOLD_TIMEOUT_MS = 20000; // at most, holding
constexpr uint64_t NETPLAY_RELAY_KEEP_BACK_MS = 44; // an unchanged input kept back, relayed
constexpr uint32_t NETPLAY_BURST_PACKETS = 4;
constexpr uint64_t NETPLAY_HOLD_BURST_MS = 80;
constexpr uint64_t NETPLAY_RELAY_BURST_MS = 120;
constexpr uint32_t NETPLAY_RELAY_ACK_LAG = 6;      // ticks of acknowledgement lag, relayed
constexpr uint64_t NETPLAY_END_WAIT_MS = 3000;
// After the peer's end, on a lossy road: the time without a further end of the peer's after
// which the finish leaves (a peer that lacks ours repeats its own every 80 ms). Covers a lost
// repeat and the jitter of a lagging path.
constexpr uint64_t NETPLAY_END_QUIET_MS = 400;
constexpr size_t NETPLAY_GUEST_RAM = 2u << 20;

// Saves the state before tick k in its slot (k % 20): nothing for a session without buffers.
void rollback_save_snapshot(uint32_t k);
// Applies the peer's inputs that arrived: confirms ticks and re-simulates from the first
// wrongly predicted one. 1 go on, 0 failed.
int process_rollbacks(void (*tick_fn)(void));
// Sends the state hashes of confirmed ticks not sent yet. 1 go on, 0 failed.
int flush_confirmed_checks(void);
// The twenty snapshot slots (and the sync test's check copy) in one allocation, with the
// blocks' sizes from netplay_host. 1, or 0 with the failure recorded.
int allocate_rollback_buffers(void);
// Frees them; every slot then has no buffer.
void free_rollback_buffers(void);
// The first `delay` ticks are known to be 0 on both sides, and confirmed.
void prefill_delay(void);
// The sync test's check copy after the rollback buffers, and the test on. 1, or 0 with the
// failure recorded.
int start_sync_test(void);

// ---------------------------------------------------------------------------
// The session's opening (netplay_open.cpp, netplay_udp.cpp)

// The opening's seams a test may change; netplay_test_hooks_set_defaults puts back the
// product's (a test fixture's TearDown calls it, so a failed assertion leaves none changed).
struct netplay_test_hooks {
    uint64_t handshake_repeat_ms;              // NETPLAY_HANDSHAKE_REPEAT_MS
    int (*make_keypair)(netplay_keypair* out); // the session's key pair: libsodium's
    // Called with the candidates of the peer's UDP endpoint (count of at most max); may change
    // them, as a test's UDP forwarder between the peers does. Null in the product.
    void (*punch_candidates)(platform_endpoint* list, int* count, int max);
};
extern netplay_test_hooks netplay_hooks;
void netplay_test_hooks_set_defaults(void);
// The race session's attempt to replace the relay by a punched UDP path, after the
// handshake: STUN, the endpoint exchange through the relay, punching. 1 when the session
// goes on (with udp_pending set when a path was punched, else still relayed), 0 when a
// cancellation or another failure was recorded.
int netplay_try_direct_udp(void);
// The peer's role and ours.
uint32_t netplay_own_role(void);
// Closes the socket and marks it invalid; nothing for an invalid one.
void netplay_close_socket(platform_socket* s);
// This side's key pair, made on the session's first call. 1, or 0 when none could be made.
int netplay_own_keys(void);
// The handshake packet of this side (with its public key; the key pair is made on the
// first call of a session).
void netplay_own_handshake(uint8_t out[NETPLAY_HANDSHAKE_PACKET]);
// The handshake of this side in the role (a quick matcher hosts its own room while it
// searches as a joiner), with the session's key and delay.
void netplay_hello_as(uint32_t role, uint8_t out[NETPLAY_HANDSHAKE_PACKET]);
// The channel of this side in the role, whose handshake was own_hello, with the peer's.
int netplay_derive_as(uint32_t role, const uint8_t* own_hello, const uint8_t* peer_hello, netplay_channel* out);
// This side's key confirmation in the role, sealed.
size_t netplay_confirm_as(uint32_t role, netplay_channel* c, uint8_t* out);
// The channel with a peer whose handshake (64 bytes) was accepted, from this side's
// handshake and keys and the session's room secret. 1, or 0 for a key that gives none.
int netplay_derive_with(const uint8_t* peer_hello, netplay_channel* out);
// This side's key confirmation sealed on the channel (NETPLAY_SEALED_MAX bytes at most).
size_t netplay_sealed_confirm(netplay_channel* c, uint8_t* out);
// 1 when the sealed bytes are the peer's key confirmation on the channel (peer_role: the
// role it must name).
int netplay_confirm_opens(netplay_channel* c, const uint8_t* in, size_t length, uint32_t peer_role);
// Why a peer's handshake was refused, a waiting connection closed or a further lobby joiner
// let go. Each has its texts in NETPLAY_REFUSALS: the session's error (a failed open's; none
// for the further joiners' own), the reason in a direct host's line "connection from
// ADDRESS:PORT closed (REASON)", and the lobby's line "further joiner LOBBY" (the last two may
// hold one %u: the seconds of the connection's wait).
enum netplay_refusal : uint8_t {
    REFUSAL_NONE,
    REFUSAL_VERSION,       // another protocol, role or reserved word, or a key that gives no channel
    REFUSAL_DELAY,         // the peer's input delay above NETPLAY_MAX_DELAY
    REFUSAL_FILES,         // other game files where they are refused
    REFUSAL_NOT_CONFIRMED, // its key confirmation did not open
    REFUSAL_NOT_ANSWERED,  // our answer to its handshake could not be sent
    REFUSAL_LEFT,          // it left (or its connection failed) before its handshake was done
    REFUSAL_STALLED,       // its handshake not whole within NETPLAY_HANDSHAKE_PROGRESS_MS of its first byte
    REFUSAL_TIMED_OUT,     // its handshake not done within its wait
    REFUSAL_SILENT,        // it sent nothing for its grace and its place was needed
    REFUSAL_NO_PLACE,      // every place and the queue were taken
    // A further lobby joiner's own:
    REFUSAL_ROOM_FULL,       // its handshake was done and the room is full
    REFUSAL_NOT_ROOM_PACKET, // its packet opened and is no room packet
    REFUSAL_UNFRAMED,        // its stream cannot be framed
    REFUSAL_NOT_READING,     // it took part of a room packet: it stopped reading
    REFUSAL_COUNT
};
struct netplay_refusal_texts {
    const char* error;
    const char* reason;
    const char* lobby;
};
extern const netplay_refusal_texts NETPLAY_REFUSALS[REFUSAL_COUNT];
// A direct host's waiting connections (net.pending). pending_accept does one thing a call:
// a connection that must go is removed (one queued whose connect was aborted, or, while one
// waits for a place, the oldest placed one that has sent nothing for
// NETPLAY_SILENT_GRACE_MS), else one connection waiting at the listening socket is taken,
// into a place when fewer than `places` (at most NETPLAY_PENDING_JOINERS) are served, else
// into the queue, else it is closed at once. A connection closed so has its "address:port"
// in closed and the reason in *why (else "" and REFUSAL_NONE). 1 something was done, 0 nothing was
// to do, -1 the socket failed. Its handshake must be complete within handshake_ms of its
// place.
int pending_accept(uint32_t places, uint64_t handshake_ms, char* closed, size_t closed_size, netplay_refusal* why);
// The connections served: the first pending_served() of net.pending.
uint32_t pending_served(void);
enum pending_step { PENDING_WAITING, PENDING_CONFIRMED, PENDING_CLOSED };
// What connection p sent since the last call: its handshake (refused on its first 32 bytes
// when of another protocol; else checked, keyed and answered with ours and our key
// confirmation; refuse_other_files: another fingerprint is refused), then its confirmation.
// PENDING_CONFIRMED: its handshake is at the front of pending[p].rx, its channel keyed,
// *differs set when its fingerprint differs. PENDING_CLOSED: *why says why, and the caller takes it
// away (pending_remove).
pending_step pending_serve(uint32_t p, int refuse_other_files, netplay_refusal* why, int* differs);
// The whole seconds connection p was given for its handshake (for the line of its closing).
uint32_t pending_wait_s(uint32_t p);
void pending_remove(uint32_t p);
// A race whose relay's broker connection ended: the session's message.
constexpr const char* NETPLAY_RELAY_GONE = "THE RELAY SERVER WENT AWAY";
// Checks a peer's handshake: 1 accepted; 0 with *why (REFUSAL_VERSION, REFUSAL_DELAY);
// *differs set when the fingerprint differs.
int netplay_check_handshake(const uint8_t* packet, uint32_t peer_role, handshake_packet* out,
                            netplay_refusal* why, int* differs);

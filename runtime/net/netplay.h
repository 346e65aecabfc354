// The online layer: two copies of the program, a host and a joiner, joined over a direct
// TCP stream, direct UDP datagrams or a relay room on an MQTT broker, exchanging their pad
// inputs for the lobby and the race. This header is what the host shell and the lobby use:
// the options, the callbacks, the queries and the closing of the session.
// The session is one static record; it is opened on the lobby's connection thread or the
// main thread and used by one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/net/netplay_options.h"
#include "runtime/net/netplay_room.h"
#include "runtime/platform/hash.h"

// The text of every refused command line.
extern const char* const NETPLAY_OPTIONS_ERROR;

// Takes the online options out of the command line: "--online-host", "--online-join" and
// an IPv4 address, "--online-port" 1..65535, "--online-delay" 0..12. Other arguments stay
// in order; *argc is updated and a null follows the last one. 1 with options filled (the
// defaults for what is not given), or 0 with NETPLAY_OPTIONS_ERROR in error (the vector is
// then partly compacted).
int netplay_parse(int* argc, char** argv, netplay_options* options, char* error, int size);

// The game's side of the rollback: the local player's pad_bits for the tick being made,
// and a 64-bit hash of the game state. Kept across sessions.
void netplay_bind_callbacks(uint32_t (*sample_input)(void), uint64_t (*state_hash)(void));

// One FNV-1a 64 step over the bytes (the program's one hash, platform_hash); the hash
// unchanged for none. A hash starts from the offset basis.
constexpr uint64_t NETPLAY_HASH_BASIS = PLATFORM_HASH_BASIS;
uint64_t netplay_hash(uint64_t hash, const void* bytes, size_t length);

// The broker settings: SK_MQTT_BROKER1..3 (host names, tried in that order; an empty value
// leaves a slot out) and SK_MQTT_PORT (1..65535). A bad value is logged and its default
// kept. Reads the environment, so call it on the main thread after the settings files
// were loaded and before a session opens.
void netplay_settings_load(void);
constexpr int NETPLAY_BROKERS = 3;
constexpr int NETPLAY_HOST_MAX = 253; // characters of a broker's host name
extern const char* const NETPLAY_DEFAULT_BROKERS[NETPLAY_BROKERS];
constexpr uint16_t NETPLAY_DEFAULT_BROKER_PORT = 1883;
const char* netplay_broker_host(int index); // "" for a slot left out
uint16_t netplay_broker_port(void);

// The STUN servers that tell the race session its public UDP endpoint, and the address whose
// route gives the local interface address (no packet is sent to it): SK_STUN_SERVER1..2
// ("host" or "host:port", port 3478 when not given; an empty value leaves a server out) and
// SK_LOCAL_ADDRESS_PROBE (a dotted IPv4 address). Loaded with the brokers.
constexpr int NETPLAY_STUN_SERVERS = 2;
extern const char* const NETPLAY_DEFAULT_STUN[NETPLAY_STUN_SERVERS];
constexpr uint16_t NETPLAY_DEFAULT_STUN_PORT = 3478;
extern const char* const NETPLAY_DEFAULT_ADDRESS_PROBE;
const char* netplay_stun_host(int index); // "" for a server left out
uint16_t netplay_stun_port(int index);
const char* netplay_address_probe(void);
// SK_SYNC_TEST=1 (loaded with the brokers; 0, empty or unset: off): every race session runs the
// sync test's check on each tick as well, beside the peer (see netplay_sync_test_open).
// A switch for tests of two programs; any other value is logged and leaves it off.
int netplay_sync_test_setting(void);

// The online protocol's version tag: 17 characters made at build time from the program's
// version and the build, the first bytes of every content fingerprint.
constexpr int NETPLAY_VERSION_TAG_LEN = 17;
extern const char NETPLAY_VERSION_TAG[NETPLAY_VERSION_TAG_LEN + 1];

// The room of an error text: the session's, the fingerprint's.
constexpr int NETPLAY_ERROR_SIZE = 320;

// Status callback (connection progress, the fingerprint's progress): shows the text; 0
// cancels what is waiting.
typedef int (*netplay_status_fn)(void* user, const char* text);

// The content fingerprint of a session: the version tag, both game files (their size and
// every byte) and the description of the settings both peers must share. The files' part
// is kept while their paths, sizes, modification times and identities stay the same. The
// program path is not used. 1 with *out, or 0 with a message in error (nothing when size
// is 0). progress (may be null) is called after every 64 KiB read; 0 cancels.
int netplay_content_fingerprint(const char* program, const char* executable, const char* data,
                                const char* description, uint64_t* out, char* error, int size,
                                netplay_status_fn progress, void* user);

// Opens a session by the options' road (direct TCP host or joiner, quick match, a relay room
// "MQTT:" and a session id) and checks the peer's handshake and fingerprint; in the race
// session (netplay_host.race_mode) a relayed session tries a punched UDP path and the
// rollback buffers are made. status_fn sees every wait step. 1 connected, 0 with
// netplay_error set. Ends any session that was open.
int netplay_open(const netplay_options* options, uint64_t fingerprint, netplay_status_fn status_fn,
                 void* status_user);
// 1 when the peer's content fingerprint differed in a lobby session that accepts it (mod
// compatible), for the lobby to show.
int netplay_files_differ(void);
// The status text of the session's last step ("CONNECTED (RELAY ROLLBACK)" once open).
const char* netplay_status(void);

// The lobby's room exchange, once a frame between the lobby's open and the race: sends the
// own state when it changed or once a second, reads the peer's room packets and, at a direct
// host, takes and serves up to four further joiners. 1 to go on, 0 when the room is gone
// (error recorded). *received is 1 when a valid packet of the main peer arrived in this call
// and *peer holds the latest one.
int netplay_lobby_exchange(const room_info* own, room_info* peer, int* received);
// 1 when the latest netplay_lobby_exchange sent the own room packet (also when the call then
// failed reading), 0 when it sent none.
int netplay_lobby_sent(void);

// Ends the session: a relay session's retained handshake is taken off the broker, the
// sockets are closed and the rollback buffers freed. The error text and the counters stay
// until the next open. Harmless when nothing is open, and when called again.
void netplay_close(void);

// Queries of the session.
int netplay_active(void); // connected and not failed
int netplay_is_p2p(void); // connected over direct UDP or TCP (not through the relay)
uint32_t netplay_ping_ms(void);
uint32_t netplay_local_player(void); // 0 for a host; a joiner's player index
uint32_t netplay_player_count(void); // 1 when not connected, else at least 2
// A player's car as the room holds it (all zero, the title "", for indexes above 5).
const race_player& netplay_player(uint32_t player);
uint32_t netplay_player_ready(uint32_t player); // 0 for indexes above 5
uint32_t netplay_buttons(uint32_t player); // the tick's pad_bits; 0 for indexes above 5
const char* netplay_error(void);           // the session's first error, "" when none
const char* netplay_connected_address(void);
uint32_t netplay_connected_port(void);
uint32_t netplay_current_tick(void);
uint32_t netplay_confirmed_tick(void); // 0 while nothing is confirmed
uint32_t netplay_verified_frame(void);
uint32_t netplay_rollback_count(void);

// ---------------------------------------------------------------------------
// The rollback engine (netplay_rollback.cpp): the race in ticks of 25 ms of game time with
// both players' inputs, snapshots before every tick and re-simulation after a wrong guess
// of the peer's input.

// Runs n (0..2) ticks through tick_fn: samples and sends the local input (delayed by the
// input delay), predicts the peer's, saves a snapshot before each tick, re-simulates from
// the first wrongly predicted tick when the peer's inputs arrive, and exchanges state
// hashes of confirmed ticks. Waits (returning 1 without a tick) while the peer loads and
// holds at 16 unconfirmed ticks. 1 go on, 0 failed (netplay_error says why).
int netplay_rollback_advance(void (*tick_fn)(void), uint32_t n);
// Reads what has arrived. 1 when not connected or failed, else the receive's result.
int netplay_poll(void);
// Milliseconds (0..3) the host shell adds to this frame's deadline when this side runs
// ahead of the peer.
int netplay_time_sync_delay_ms(void);
// Tells the peer the match ended at tick last and waits up to 3 s for its end or the end
// of the stream. Over a relay or direct UDP, which can lose packets, the end and the inputs
// the peer has not acknowledged are repeated until the peer's end comes, a peer that keeps
// repeating its end is answered, and the wait ends once the peer has been quiet for 400 ms.
// 1 when the end packet went out.
int netplay_finish(uint32_t last);
// Waits up to ms for something from the peer to read (nothing for no session or the sync
// test's own peer). Reads nothing itself: the next advance takes it.
void netplay_wait_peer(uint32_t ms);

// The sync test, for tests and benchmarks (no player setting): a race session of one
// machine without a peer, in which every tick, once simulated, is restored from its
// snapshot and simulated again; the guest RAM, the scratchpad and every snapshot block
// after both runs must be equal. The first difference logs the tick and the first region
// (with its first differing byte) and fails the session. The peer's word for tick t is
// peer_input(t) (0 without one); the local word comes from the bound sampler. Ends any
// open session; 1 when the session is ready for netplay_rollback_advance.
int netplay_sync_test_open(uint32_t input_delay, uint32_t (*peer_input)(uint32_t tick));

// What the online layer asks of the host shell and the modules whose state the rollback
// keeps. Defaults: not an online race session, and empty module blocks.
struct netplay_host_t {
    int (*race_mode)(void); // multiplayer_race_mode is set
    // Bytes of each module block a rollback snapshot holds: the session glue's, the custom
    // track's and the track pick-ups'.
    size_t (*session_snapshot_size)(void);
    size_t (*track_mods_snapshot_size)(void);
    size_t (*track_items_snapshot_size)(void);
    // Each block's copy into a snapshot and back, in the order above. A module registers
    // its size and both copies together.
    void (*session_snapshot_save)(void* block);
    void (*session_snapshot_load)(const void* block);
    void (*track_mods_snapshot_save)(void* block);
    void (*track_mods_snapshot_load)(const void* block);
    void (*track_items_snapshot_save)(void* block);
    void (*track_items_snapshot_load)(const void* block);
    // The geometry coprocessor's registers, kept after the module blocks: a tick may leave
    // values in them that the next tick reads.
    size_t (*gte_snapshot_size)(void);
    void (*gte_snapshot_save)(void* block);
    void (*gte_snapshot_load)(const void* block);
};
extern netplay_host_t netplay_host;
void netplay_set_defaults(void);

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

// One FNV-1a 64 step over the bytes; the hash unchanged for none.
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

// Ends the session: a relay host's room announcement is taken back, the sockets are closed
// and the rollback buffers freed. The error text and the counters stay until the next open.
// Harmless when nothing is open, and when called again.
void netplay_close(void);

// Queries of the session.
int netplay_active(void); // connected and not failed
int netplay_is_p2p(void); // connected over direct UDP or TCP (not through the relay)
uint32_t netplay_ping_ms(void);
uint32_t netplay_local_player(void); // 0 for a host; a joiner's player index
uint32_t netplay_player_count(void); // 1 when not connected, else at least 2
uint32_t netplay_player_car(uint32_t player);      // 0 for indexes above 5
uint32_t netplay_player_mod_hash(uint32_t player); // 0 for indexes above 5
uint32_t netplay_player_donor(uint32_t player);    // 0 for indexes above 5
uint32_t netplay_player_ready(uint32_t player);    // 0 for indexes above 5
const char* netplay_player_title(uint32_t player); // "" for indexes above 5
uint32_t netplay_buttons(uint32_t player); // the tick's pad_bits; 0 for indexes above 5
const char* netplay_error(void);           // the session's first error, "" when none
const char* netplay_connected_address(void);
uint32_t netplay_connected_port(void);
uint32_t netplay_current_tick(void);
uint32_t netplay_confirmed_tick(void); // 0 while nothing is confirmed
uint32_t netplay_verified_frame(void);
uint32_t netplay_rollback_count(void);

// What the online layer asks of the host shell. Defaults: not an online race session.
struct netplay_host_t {
    int (*race_mode)(void); // multiplayer_race_mode is set
};
extern netplay_host_t netplay_host;
void netplay_set_defaults(void);

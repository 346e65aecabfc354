// Finding a match on the local network without any outside server. A host announces its
// room (lobby port, car, track, laps, input delay), answers UDP queries on the discovery
// port and leaves a beacon file for players on the same machine; a searcher sends queries
// by broadcast, multicast and a sweep of its /24 network for three seconds and collects the
// answers into a list of at most four rooms. Four-digit room codes stand for a host's last
// address byte and lobby port on the searcher's own /24 network. One static record; every
// operation runs on the caller's thread over a non-blocking socket.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/core/game_facts.h"
#include "runtime/net/netplay_options.h" // NETPLAY_MAX_DELAY

// A room as listed, and the beacon file's 104 bytes (little-endian).
struct lan_room {
    char address[64]; // dotted IPv4 text
    uint32_t port;    // lobby port, 1..65534
    uint32_t car;     // 0..255
    uint32_t track;   // 0..75
    uint32_t laps;    // 1..8
    uint32_t delay;   // input delay, 0..12
    uint32_t code;    // room code, 0..9999
    uint32_t players; // 1..6
    uint32_t reserved;
    uint64_t time; // monotonic milliseconds when written or received
};
static_assert(sizeof(lan_room) == 104, "the beacon file holds the record as it is");

constexpr uint16_t LAN_DISCOVERY_PORT = 27887;
constexpr uint32_t LAN_LOBBY_PORT_BASE = 27888;
constexpr uint8_t LAN_MULTICAST_GROUP[4] = {239, 255, 83, 75};
constexpr int LAN_MULTICAST_TTL = 2;
constexpr uint64_t LAN_SEARCH_MS = 3000;
constexpr uint64_t LAN_QUERY_EVERY_MS = 400;
constexpr uint64_t LAN_SWEEP_EVERY_MS = 1500;
constexpr uint64_t LAN_BEACON_VALID_MS = 20000;
constexpr const char* LAN_BEACON_FILE = "skdr_matchmaking_room.dat";
constexpr int LAN_ROOMS_MAX = 4;
constexpr int LAN_IFACES_MAX = 16;
constexpr int LAN_DATAGRAM = 40;     // queries and answers
constexpr int LAN_RECEIVE_BURST = 32; // datagrams read per poll at most
constexpr uint64_t LAN_RESOLVE_WAIT_MS = 250;
constexpr uint32_t LAN_RESOLVE_STEP_MS = 15;
constexpr uint32_t LAN_QUERY_ROOM_CODE = 1; // byte +12 of a query: include code and players

// The 32-bit mask of the eight- and twelve-digit hexadecimal codes.
constexpr uint32_t LAN_HEX_CODE_MASK = 0x5CA7D1E5u;

// A local interface address (host byte order) with its score.
struct lan_iface {
    uint32_t address, netmask, broadcast;
    int32_t score;
};

// How good an address is for reaching other players (0: unusable).
int score_wlan_ip(uint32_t address, uint32_t netmask);
// The scored interface list, best first, at most LAN_IFACES_MAX entries. The count.
int enumerate_wlan_ifaces(lan_iface* out);
// The room code of this machine for a lobby port (0..9999).
uint32_t lan_room_code(uint32_t port);
// The code of a host by its last address byte and lobby port.
uint32_t lan_room_code_of(uint32_t last_byte, uint32_t port);
// A typed four-digit code back to the host's last address byte and lobby port: 1, or 0
// when it stands for no host.
int lan_room_code_decode(uint32_t code, uint32_t* last_byte, uint32_t* port);

// The datagrams (LAN_DATAGRAM bytes each).
void lan_query_build(uint8_t out[LAN_DATAGRAM], uint32_t nonce, uint32_t flags);
// 1 with the flags byte when the bytes are a well-formed query.
int lan_query_parse(const uint8_t* bytes, size_t length, uint32_t* flags);
void lan_answer_build(uint8_t out[LAN_DATAGRAM], uint32_t nonce, const lan_room* room, uint32_t flags);
// 1 with the room filled (address left empty, time 0) when the bytes answer the nonce
// with settings in range; an answer without a code gets the one of the sender's last
// address byte and the port.
int lan_answer_parse(const uint8_t* bytes, size_t length, uint32_t nonce, lan_room* out,
                     uint32_t sender_last_byte);
// 1 when the 104 beacon bytes hold a room that is fresh at now (written at most 20 s
// before it, and not after it) with a port in range and an address (an empty one taken as
// "127.0.0.1").
int lan_beacon_parse(const uint8_t* bytes, size_t length, uint64_t now, lan_room* out);

// The service.
int netplay_discovery_host(uint32_t port, uint32_t car, uint32_t track, uint32_t laps, uint32_t delay);
void netplay_discovery_update(uint32_t port, uint32_t car, uint32_t track, uint32_t laps, uint32_t delay);
int netplay_discovery_search(void);
void netplay_discovery_poll(void);
int netplay_discovery_rooms(lan_room* out, int max);
int netplay_discovery_searching(void);
const char* netplay_discovery_error(void);
void netplay_discovery_close(void);

int netplay_wlan_local_ip(char* out, size_t size);
int netplay_room_code_generate(uint32_t port, char* out, size_t size);
int netplay_matchmaking_resolve(const char* text, const void* unused, char* address, size_t size,
                                uint32_t* port);
int netplay_room_code_parse(const char* text, char* address, size_t size, uint32_t* port);

// The beacon files: the private one (in XDG_RUNTIME_DIR when that is a folder of this user
// only, else in the working folder) and the working folder's copy. Paths into out.
void lan_beacon_paths(char* primary, char* copy, size_t size);

// Test seams. The discovery port (LAN_DISCOVERY_PORT in the product), so that parallel
// test runs never share one; the clock (the monotonic milliseconds when null); and the
// roads a search sends its queries by (all in the product).
extern uint16_t netplay_discovery_port;
extern uint64_t (*netplay_discovery_clock)(void);
constexpr uint32_t LAN_ROUTE_BROADCAST = 1; // 255.255.255.255 and each interface's broadcast
constexpr uint32_t LAN_ROUTE_LOOPBACK = 2;  // 127.0.0.1
constexpr uint32_t LAN_ROUTE_MULTICAST = 4; // the group, by default and through each interface
constexpr uint32_t LAN_ROUTE_SWEEP = 8;     // every address of the best interfaces' /24
constexpr uint32_t LAN_ROUTES_ALL = 15;
extern uint32_t netplay_discovery_routes;
// 0: the interface list leaves out the addresses of the host's name (whose lookup may ask a
// name server); 1 in the product.
extern int netplay_discovery_host_names;
// Back to the product's values, the service closed and the search counter kept.
void netplay_discovery_set_defaults(void);

// Finding a match on the local network without any outside server. A host announces its
// room (lobby port, car, track, laps, input delay), answers UDP queries on the discovery
// port and leaves a beacon file for players on the same machine; a searcher sends queries
// by broadcast, multicast and a sweep of its /24 network for three seconds and collects the
// answers into a list of at most four rooms. Four-digit room codes stand for a host's last
// address byte and lobby port on the searcher's own /24 network. One static record; every
// operation runs on the caller's thread over a non-blocking socket. The rooms' bytes and codes
// are netplay_room_codes.h, this machine's addresses netplay_interfaces.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/net/netplay_interfaces.h"
#include "runtime/net/netplay_room_codes.h"
#include "runtime/platform/sockets.h"

constexpr uint16_t LAN_DISCOVERY_PORT = 27887;
constexpr uint8_t LAN_MULTICAST_GROUP[4] = {239, 255, 83, 75};
constexpr int LAN_MULTICAST_TTL = 2;
constexpr uint64_t LAN_SEARCH_MS = 3000;
constexpr uint64_t LAN_QUERY_EVERY_MS = 400;
constexpr uint64_t LAN_SWEEP_EVERY_MS = 1500;
constexpr const char* LAN_BEACON_FILE = "skdr_matchmaking_room.dat";
constexpr int LAN_ROOMS_MAX = 4;
constexpr int LAN_RECEIVE_BURST = 32; // datagrams read per poll at most
constexpr uint64_t LAN_RESOLVE_WAIT_MS = 250;
constexpr uint32_t LAN_RESOLVE_STEP_MS = 15;
constexpr int LAN_ERROR_SIZE = 160;

// The service's record: its socket, whether it hosts or searches, the search's nonce and
// times, the hosted room, the rooms found (the first room_count) and the last error.
struct lan_discovery_state {
    platform_socket socket = PLATFORM_SOCKET_INVALID;
    uint32_t hosting = 0, searching = 0, wsa_started = 0;
    uint32_t room_count = 0;
    uint32_t search_nonce = 0;
    uint32_t other_answer_logged = 0; // an answer for a typed code not taken was logged
    uint64_t search_deadline = 0, next_query_time = 0, next_sweep_time = 0;
    lan_room own_room{};
    lan_room rooms[LAN_ROOMS_MAX]{};
    char error[LAN_ERROR_SIZE] = {};
};
extern lan_discovery_state lan_discovery;

// The service.
int netplay_discovery_host(uint32_t port, uint32_t car, uint32_t track, uint32_t laps, uint32_t delay);
void netplay_discovery_update(uint32_t port, uint32_t car, uint32_t track, uint32_t laps, uint32_t delay);
int netplay_discovery_search(void);
void netplay_discovery_poll(void);
const char* netplay_discovery_error(void);
void netplay_discovery_close(void);

// The room code of this machine for a lobby port (0..9999).
uint32_t lan_room_code(uint32_t port);
int netplay_room_code_generate(uint32_t port, char* out, size_t size);
// The room that stands for a code (LAN_ANY_CODE: any room), looked up as a typed code is:
// this machine's own room when it is the one asked for, the rooms found, else a search of a
// quarter of a second (one already running goes on). 1 with the room, 0 when none answered.
constexpr int64_t LAN_ANY_CODE = -1;
int lan_room_find(int64_t code, lan_room* out);
// A typed room code or address (lan_typed_parse) into the address to join (at least 16
// bytes) and the port: a code's room as found, else the address the code stands for on this
// machine's /24; any room found, else this machine ("127.0.0.1", the base lobby port when
// *port is 0). 0 when the text is neither or its address does not fit.
int netplay_room_code_parse(const char* text, char* address, size_t size, uint32_t* port);

// The beacon files: the private one (in XDG_RUNTIME_DIR when that is a folder of this user
// only, else in the working folder) and the working folder's copy. Paths into out.
void lan_beacon_paths(char* primary, char* copy, size_t size);

// Test seams. The discovery port (LAN_DISCOVERY_PORT in the product), so that parallel
// test runs never share one; the clock (the monotonic milliseconds when null); and the
// roads a search sends its queries by (all in the product). The interface list's seam is
// netplay_interface_hooks (netplay_interfaces.h).
extern uint16_t netplay_discovery_port;
extern uint64_t (*netplay_discovery_clock)(void);
constexpr uint32_t LAN_ROUTE_BROADCAST = 1; // 255.255.255.255 and each interface's broadcast
constexpr uint32_t LAN_ROUTE_LOOPBACK = 2;  // 127.0.0.1
constexpr uint32_t LAN_ROUTE_MULTICAST = 4; // the group, by default and through each interface
constexpr uint32_t LAN_ROUTE_SWEEP = 8;     // every address of the best interfaces' /24
constexpr uint32_t LAN_ROUTES_ALL = 15;
extern uint32_t netplay_discovery_routes;
// Back to the product's values, the service closed and the search counter kept.
void netplay_discovery_set_defaults(void);

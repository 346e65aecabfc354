// LAN discovery: hosting and searching over the discovery socket, the beacon files, and a
// typed room code or address looked up among the rooms found.
#include "runtime/net/netplay_discovery.h"

#include <cstdio>
#include <cstring>

#include "runtime/platform/clock.h"
#include "runtime/platform/env.h"
#include "runtime/platform/files.h"
#include "runtime/platform/paths.h"
#include "runtime/platform/sockets.h"

uint16_t netplay_discovery_port = LAN_DISCOVERY_PORT;
uint64_t (*netplay_discovery_clock)(void);
uint32_t netplay_discovery_routes = LAN_ROUTES_ALL;
lan_discovery_state lan_discovery;

namespace {

constexpr int RECEIVE_CAP = 128;
constexpr uint32_t LOOPBACK = 0x7F000001u;

lan_discovery_state& discovery = lan_discovery;
uint32_t sequence; // searches made by this process

uint64_t now_ms(void) { return netplay_discovery_clock ? netplay_discovery_clock() : platform_monotonic_ms(); }

void set_error(const char* text) { std::snprintf(discovery.error, sizeof discovery.error, "%s", text); }

uint32_t host_order(const uint8_t a[4]) {
    return (uint32_t)a[0] << 24 | (uint32_t)a[1] << 16 | (uint32_t)a[2] << 8 | a[3];
}
void net_order(uint32_t v, uint8_t out[4]) {
    out[0] = (uint8_t)(v >> 24);
    out[1] = (uint8_t)(v >> 16);
    out[2] = (uint8_t)(v >> 8);
    out[3] = (uint8_t)v;
}

void format_address(uint32_t address, char* out, size_t size) {
    uint8_t a[4];
    net_order(address, a);
    platform_format_ipv4(a, out, size);
}


// ---------------------------------------------------------------------------
// Beacon files

void beacon_remove(void) {
    char primary[PLATFORM_PATH_MAX], copy[PLATFORM_PATH_MAX];
    lan_beacon_paths(primary, copy, sizeof primary);
    platform_files_remove_private(primary);
    if (std::strcmp(primary, copy) != 0) platform_files_remove_private(copy);
}

void beacon_write(void) {
    lan_room room = discovery.own_room;
    if (!netplay_wlan_local_ip(room.address, sizeof room.address))
        std::snprintf(room.address, sizeof room.address, "127.0.0.1");
    room.time = now_ms();
    char primary[PLATFORM_PATH_MAX], copy[PLATFORM_PATH_MAX];
    lan_beacon_paths(primary, copy, sizeof primary);
    // Both copies are this user's own: a link or another user's file in their place is
    // left as it is and nothing is written through it.
    platform_files_replace_private(primary, &room, sizeof room);
    if (std::strcmp(primary, copy) != 0) platform_files_replace_private(copy, &room, sizeof room);
}

bool beacon_read_one(const char* path, lan_room* out) {
    uint8_t bytes[sizeof(lan_room) + 1];
    size_t got = 0;
    if (platform_files_read_private(path, bytes, sizeof bytes, &got) != PLATFORM_FILE_OK) return false;
    return lan_beacon_parse(bytes, got, now_ms(), out) != 0;
}

// The private beacon was written on this machine, so it is reached through loopback; the
// working folder's copy holds the address it was written with.
bool beacon_read(lan_room* out) {
    char primary[PLATFORM_PATH_MAX], copy[PLATFORM_PATH_MAX];
    lan_beacon_paths(primary, copy, sizeof primary);
    if (beacon_read_one(primary, out)) {
        std::snprintf(out->address, sizeof out->address, "127.0.0.1");
        return true;
    }
    return std::strcmp(primary, copy) != 0 && beacon_read_one(copy, out);
}

// ---------------------------------------------------------------------------
// Socket

void close_socket(void) {
    platform_socket_close(discovery.socket);
    discovery.socket = PLATFORM_SOCKET_INVALID;
    discovery.wsa_started = 0;
}

enum { MODE_HOST, MODE_SEARCH };

int open_socket(int mode) {
    if (discovery.hosting) beacon_remove();
    close_socket();
    discovery.error[0] = 0;
    discovery.hosting = discovery.searching = 0;
    discovery.room_count = 0;
    discovery.other_answer_logged = 0;
    discovery.wsa_started = 1; // POSIX sockets need no start-up
    const char* fail = nullptr;
    platform_socket s = platform_socket_udp();
    if (s == PLATFORM_SOCKET_INVALID) {
        fail = "LAN discovery: cannot open UDP socket";
    } else if (platform_socket_set_broadcast(s) != 0) {
        fail = "LAN discovery: broadcast unavailable";
    } else if (mode == MODE_HOST) {
        platform_endpoint at{{0, 0, 0, 0}, netplay_discovery_port};
        if (platform_socket_set_reuse_address(s) != 0)
            fail = "LAN discovery: cannot share discovery port";
        else if (platform_socket_set_nonblocking(s) != 0)
            fail = "LAN discovery: nonblocking socket unavailable";
        else if (platform_socket_bind(s, &at) != 0)
            fail = "LAN discovery: UDP 27887 unavailable; use JOIN BY IP";
    } else {
        platform_endpoint at{{0, 0, 0, 0}, 0};
        if (platform_socket_set_nonblocking(s) != 0)
            fail = "LAN discovery: nonblocking socket unavailable";
        else if (platform_socket_bind(s, &at) != 0)
            fail = "LAN discovery: UDP 27887 unavailable; use JOIN BY IP";
        else
            platform_socket_set_multicast_ttl(s, LAN_MULTICAST_TTL);
    }
    if (fail) {
        set_error(fail);
        platform_socket_close(s);
        discovery.wsa_started = 0;
        discovery.searching = discovery.hosting = 0;
        return 0;
    }
    discovery.socket = s;
    if (mode == MODE_HOST) {
        // Joining makes the system announce the membership on each network, so it belongs
        // to the multicast road.
        if (netplay_discovery_routes & LAN_ROUTE_MULTICAST) {
            const uint8_t any[4] = {0, 0, 0, 0};
            platform_socket_join_multicast(s, LAN_MULTICAST_GROUP, any);
            lan_iface ifaces[LAN_IFACES_MAX];
            int n = enumerate_wlan_ifaces(ifaces);
            for (int i = 0; i < n; i++) {
                uint8_t a[4];
                net_order(ifaces[i].address, a);
                platform_socket_join_multicast(s, LAN_MULTICAST_GROUP, a);
            }
        }
        discovery.hosting = 1;
    }
    return 1;
}

void send_query(const uint8_t* query, uint32_t address) {
    platform_endpoint to{{0, 0, 0, 0}, netplay_discovery_port};
    net_order(address, to.addr);
    platform_socket_sendto(discovery.socket, query, LAN_DATAGRAM, &to); // failures are the road's
}

void send_queries(uint64_t now) {
    const bool sweep = now >= discovery.next_sweep_time;
    if (sweep) discovery.next_sweep_time = now + LAN_SWEEP_EVERY_MS;
    uint8_t query[LAN_DATAGRAM];
    lan_query_build(query, discovery.search_nonce, LAN_QUERY_ROOM_CODE);
    const uint32_t routes = netplay_discovery_routes;
    const uint32_t group = host_order(LAN_MULTICAST_GROUP);
    const uint8_t any[4] = {0, 0, 0, 0};
    if (routes & LAN_ROUTE_BROADCAST) send_query(query, 0xFFFFFFFFu);
    if (routes & LAN_ROUTE_LOOPBACK) send_query(query, LOOPBACK);
    if (routes & LAN_ROUTE_MULTICAST) {
        platform_socket_set_multicast_interface(discovery.socket, any);
        send_query(query, group);
    }
    if (!(routes & (LAN_ROUTE_BROADCAST | LAN_ROUTE_MULTICAST | LAN_ROUTE_SWEEP))) return;
    lan_iface ifaces[LAN_IFACES_MAX];
    const int n = enumerate_wlan_ifaces(ifaces);
    for (int i = 0; i < n; i++) {
        const lan_iface& f = ifaces[i];
        if (routes & LAN_ROUTE_MULTICAST) {
            uint8_t a[4];
            net_order(f.address, a);
            platform_socket_set_multicast_interface(discovery.socket, a);
            send_query(query, group);
            platform_socket_set_multicast_interface(discovery.socket, any);
        }
        if (routes & LAN_ROUTE_BROADCAST) {
            if (f.broadcast != 0 && f.broadcast != 0xFFFFFFFFu) send_query(query, f.broadcast);
            send_query(query, f.address | 0xFFu);
            const uint32_t first = f.address >> 24;
            if (first == 10 || first == 100 || first == 25 || first == 26) send_query(query, f.address | 0xFFFFu);
        }
        if ((routes & LAN_ROUTE_SWEEP) && sweep && i < 3 && f.score >= 50) {
            for (uint32_t last = 1; last <= 254; last++) {
                const uint32_t to = (f.address & 0xFFFFFF00u) | last;
                if (to != f.address) send_query(query, to);
            }
        }
    }
}

// Puts a room into the list: over the listed room of the same address and port, else at
// the end while there is room; a fifth room is dropped.
void list_room(const lan_room& room) {
    for (uint32_t i = 0; i < discovery.room_count; i++) {
        lan_room& r = discovery.rooms[i];
        if (r.port == room.port && std::strcmp(r.address, room.address) == 0) {
            r = room;
            return;
        }
    }
    if (discovery.room_count < (uint32_t)LAN_ROOMS_MAX) discovery.rooms[discovery.room_count++] = room;
}

void receive(uint64_t now) {
    for (int k = 0; k < LAN_RECEIVE_BURST; k++) {
        uint8_t bytes[RECEIVE_CAP];
        platform_endpoint from{};
        long n = platform_socket_recvfrom(discovery.socket, bytes, sizeof bytes, &from);
        if (n == PLATFORM_NET_INTERRUPTED) continue;
        if (n < 0) break;
        if (n != LAN_DATAGRAM) continue;
        if (discovery.hosting) {
            uint32_t flags = 0;
            if (!lan_query_parse(bytes, (size_t)n, &flags)) continue;
            uint8_t answer[LAN_DATAGRAM];
            lan_answer_build(answer, lan_query_nonce(bytes), &discovery.own_room, flags);
            platform_socket_sendto(discovery.socket, answer, sizeof answer, &from);
        } else {
            lan_room room{};
            if (!lan_answer_parse(bytes, (size_t)n, discovery.search_nonce, &room, from.addr[3])) continue;
            platform_format_ipv4(from.addr, room.address, sizeof room.address);
            room.time = now;
            list_room(room);
        }
    }
}

// ---------------------------------------------------------------------------
// Resolving

// 1 when the room stands for the code: the code its answer gave (an answer without one has
// the code of its sender's address and port). Anyone on the network may answer a search, so
// a room with another code is never taken for the typed one, even when it is the only room
// listed.
bool room_has_code(const lan_room& room, uint32_t code) { return room.code == code; }

// An answer for the typed code that is not taken, logged once a search.
void other_answer(uint32_t code, const lan_room& r) {
    if (discovery.other_answer_logged) return;
    discovery.other_answer_logged = 1;
    std::fprintf(stderr, "lan: another answer for room code %04u (%s port %u) ignored\n", (unsigned)code, r.address,
                 r.port);
}

bool listed_match(int64_t code, lan_room* out) {
    if (discovery.room_count == 0) return false;
    if (code == LAN_ANY_CODE) {
        *out = discovery.rooms[0];
        return true;
    }
    // A code names its host's last address byte and lobby port: only an answer from there, on
    // one of this machine's networks, is the code's room (a stranger answering first with it
    // would take the joiner elsewhere). Any other answer with the code is logged and ignored,
    // and so is a second one from there (the session's handshake decides about the one taken).
    lan_iface ifaces[LAN_IFACES_MAX];
    const int n = enumerate_wlan_ifaces(ifaces);
    uint32_t networks[LAN_IFACES_MAX];
    for (int i = 0; i < n; i++) networks[i] = ifaces[i].address;
    int found = -1;
    for (uint32_t i = 0; i < discovery.room_count; i++) {
        const lan_room& r = discovery.rooms[i];
        if (!room_has_code(r, (uint32_t)code)) continue;
        uint8_t a[4];
        const bool there = platform_parse_ipv4(r.address, a) &&
                           lan_room_code_names((uint32_t)code, host_order(a), r.port, networks, n);
        if (there && found < 0) found = (int)i;
        else other_answer((uint32_t)code, r);
    }
    if (found < 0) return false;
    *out = discovery.rooms[found];
    return true;
}

// The room this machine hosts, when it is the one asked for (any room, or its code): a
// typed code of another room never gives this machine's own.
bool beacon_match(int64_t code, lan_room* out) {
    lan_room r;
    if (!beacon_read(&r) || (code != LAN_ANY_CODE && !room_has_code(r, (uint32_t)code))) return false;
    *out = r;
    return true;
}

bool waiting_search(int64_t code, lan_room* out) {
    bool started_here = false;
    if (!discovery.searching) {
        if (!netplay_discovery_search()) return beacon_match(code, out);
        started_here = true;
    }
    bool found = false;
    const uint64_t start = platform_monotonic_ms();
    while (platform_monotonic_ms() - start < LAN_RESOLVE_WAIT_MS) {
        netplay_discovery_poll();
        if (listed_match(code, out)) {
            found = true;
            break;
        }
        platform_sleep_ms(LAN_RESOLVE_STEP_MS);
    }
    if (started_here) netplay_discovery_close();
    return found || beacon_match(code, out);
}

bool resolve_room(int64_t code, lan_room* out) {
    if (beacon_match(code, out)) return true;
    if (listed_match(code, out)) return true;
    return waiting_search(code, out);
}

void put_room(const lan_room& room, char* address, size_t size, uint32_t* port) {
    std::snprintf(address, size, "%s", room.address);
    if (port) *port = room.port;
}

} // namespace

void lan_beacon_paths(char* primary, char* copy, size_t size) {
    std::snprintf(copy, size, "%s", LAN_BEACON_FILE);
    // The shared temporary folder is no place for it: anybody could plant a link or a
    // beacon of their own there. The session's private runtime folder, else the working one.
    const char* runtime = platform_env_get("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && platform_folder_private(runtime)) {
        int n = std::snprintf(primary, size, "%s/%s", runtime, LAN_BEACON_FILE);
        if (n > 0 && (size_t)n < size) return;
    }
    std::snprintf(primary, size, "%s", LAN_BEACON_FILE);
}

// ---------------------------------------------------------------------------
namespace {
// The hosted room's race settings and code, announced at once through the beacon.
void set_own_room(uint32_t port, uint32_t car, uint32_t track, uint32_t laps, uint32_t delay) {
    lan_room& r = discovery.own_room;
    r.port = port;
    r.car = car;
    r.track = track;
    r.laps = laps;
    r.delay = delay;
    r.code = lan_room_code(port);
    beacon_write();
}
} // namespace

int netplay_discovery_host(uint32_t port, uint32_t car, uint32_t track, uint32_t laps, uint32_t delay) {
    if (!lan_room_settings_valid(port, car, track, laps, delay)) {
        if (discovery.hosting) beacon_remove();
        close_socket();
        discovery.hosting = discovery.searching = 0;
        set_error("LAN discovery: invalid room settings");
        return 0;
    }
    if (!open_socket(MODE_HOST)) return 0;
    std::memset(&discovery.own_room, 0, sizeof discovery.own_room);
    discovery.own_room.players = 1;
    set_own_room(port, car, track, laps, delay);
    return 1;
}

void netplay_discovery_update(uint32_t port, uint32_t car, uint32_t track, uint32_t laps, uint32_t delay) {
    if (!discovery.hosting || !lan_room_settings_valid(port, car, track, laps, delay)) return;
    set_own_room(port, car, track, laps, delay);
}

int netplay_discovery_search(void) {
    if (!open_socket(MODE_SEARCH)) return 0;
    discovery.searching = 1;
    sequence += 1;
    const uint64_t now = now_ms();
    discovery.search_nonce = sequence * 0x9E3779B1u ^ (uint32_t)now;
    discovery.next_query_time = 0;
    discovery.search_deadline = now + LAN_SEARCH_MS;
    discovery.next_sweep_time = 0;
    netplay_discovery_poll();
    return 1;
}

void netplay_discovery_poll(void) {
    if (discovery.socket == PLATFORM_SOCKET_INVALID) return;
    const uint64_t now = now_ms();
    if (discovery.searching) {
        if (now >= discovery.search_deadline) {
            discovery.searching = 0;
            close_socket();
            return;
        }
        if (now >= discovery.next_query_time) {
            send_queries(now);
            discovery.next_query_time = now + LAN_QUERY_EVERY_MS;
        }
    }
    receive(now);
    if (!discovery.hosting) {
        lan_room room;
        if (beacon_read(&room)) {
            room.time = now;
            list_room(room);
        }
    }
}

const char* netplay_discovery_error(void) { return discovery.error; }

void netplay_discovery_close(void) {
    if (discovery.hosting) beacon_remove();
    close_socket();
    discovery.hosting = discovery.searching = 0;
    discovery.room_count = 0;
}

uint32_t lan_room_code(uint32_t port) {
    lan_iface ifaces[LAN_IFACES_MAX];
    if (enumerate_wlan_ifaces(ifaces) == 0) return lan_room_code_alone(port);
    return lan_room_code_of(ifaces[0].address & 0xFF, port);
}

int netplay_room_code_generate(uint32_t port, char* out, size_t size) {
    if (!out || size < 5) return 0;
    std::snprintf(out, size, "%04u", lan_room_code(port));
    return 1;
}

int lan_room_find(int64_t code, lan_room* out) { return resolve_room(code, out) ? 1 : 0; }

int netplay_room_code_parse(const char* text, char* address, size_t size, uint32_t* port) {
    if (!address || size < 16) return 0;
    const lan_typed t = lan_typed_parse(text);
    lan_room room;
    switch (t.kind) {
    case LAN_TYPED_NONE:
        return 0;
    case LAN_TYPED_ANY:
        if (resolve_room(LAN_ANY_CODE, &room)) {
            put_room(room, address, size, port);
        } else {
            std::snprintf(address, size, "127.0.0.1");
            if (port && *port == 0) *port = LAN_LOBBY_PORT_BASE;
        }
        return 1;
    case LAN_TYPED_CODE: {
        if (resolve_room(t.code, &room)) {
            put_room(room, address, size, port);
            return 1;
        }
        // No room answered for it: the code's own address on this machine's /24.
        uint32_t last = 0, lobby = 0;
        if (!lan_room_code_decode(t.code, &last, &lobby)) return 0;
        const uint32_t best = lan_best_address();
        if (last == 1 && (best == 0 || best >> 24 == 127))
            std::snprintf(address, size, "127.0.0.1");
        else
            format_address((best & 0xFFFFFF00u) | last, address, size);
        if (port) *port = lobby;
        return 1;
    }
    case LAN_TYPED_ADDRESS:
    case LAN_TYPED_HOST:
        if (t.has_port && port) *port = t.port;
        return lan_typed_address(t, address, size);
    }
    return 0;
}

void netplay_discovery_set_defaults(void) {
    netplay_discovery_close();
    discovery.error[0] = 0;
    netplay_discovery_port = LAN_DISCOVERY_PORT;
    netplay_discovery_clock = nullptr;
    netplay_discovery_routes = LAN_ROUTES_ALL;
    netplay_interface_hooks_set_defaults();
}

// The direct roads of a session's opening: the direct host with its waiting connections
// (the lobby host also announcing its room on a broker for quick matchers) and the direct
// joiner's connects (with quick match's search between them in the lobby), and the handshake
// over a TCP stream.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/log_repeats.h"
#include "runtime/net/mqtt.h"
#include "runtime/net/netplay_keys.h"
#include "runtime/net/netplay_open.h"
#include "runtime/net/netplay_transport.h"
#include "runtime/platform/clock.h"

namespace opening {
namespace {
constexpr uint64_t LOBBY_HOST_WAIT_MS = 600000;
constexpr uint64_t ATTEMPT_MS = 1000;      // one TCP connect of a direct joiner
constexpr uint64_t ATTEMPT_QUICK_MS = 120; // the same while quick matching
constexpr uint32_t ATTEMPT_PAUSE_MS = 25;
constexpr int CONNECT_STEP_MS = 15;
constexpr int LISTEN_BACKLOG = 16;
// Connections a direct host takes from its port per wait step: enough to empty the port's
// queue (LISTEN_BACKLOG) on every pass under a flood, so a joiner's connect is never left
// outside a full queue.
constexpr uint32_t ACCEPTS_PER_STEP = 256;
const char* const LOOPBACK = "127.0.0.1";

// ---------------------------------------------------------------------------
// The handshake over a TCP stream (net.stream_socket) before a deadline: ours out, the
// peer's in (its first 32 bytes, which every protocol's handshake has, are checked for the
// protocol before the rest is awaited), the keys, then both key confirmations. Nothing is
// recorded for a peer that fails it: the caller decides (a direct host keeps listening).

// One wait step: 1 go on, 0 the deadline passed, -1 the session ends (recorded).
int step_wait(int for_write, uint64_t deadline) {
    if (netplay_now_ms() >= deadline) return 0;
    if (!netplay_status_go_on()) return failure("Connection cancelled."), -1;
    if (net.failed) return -1;
    if (socket_ready(net.stream_socket, for_write, 1) < 0) return failure("Network wait error."), -1;
    return 1;
}

tcp_result tcp_write(const uint8_t* b, size_t n, uint64_t deadline, netplay_refusal* why) {
    for (size_t done = 0; done < n;) {
        long k = platform_socket_send(net.stream_socket, b + done, n - done);
        if (k > 0) {
            done += (size_t)k;
            continue;
        }
        if (k == 0 || !platform_net_retry(k)) {
            *why = REFUSAL_LEFT;
            return TCP_REFUSED;
        }
        int w = step_wait(1, deadline);
        if (w < 0) return TCP_ENDED;
        if (w == 0) {
            *why = REFUSAL_TIMED_OUT;
            return TCP_REFUSED;
        }
    }
    return TCP_OK;
}

tcp_result tcp_read(uint8_t* b, size_t n, uint64_t deadline, netplay_refusal* why) {
    for (size_t got = 0; got < n;) {
        long k = platform_socket_recv(net.stream_socket, b + got, n - got);
        if (k > 0) {
            got += (size_t)k;
            continue;
        }
        if (k == 0 || !platform_net_retry(k)) {
            *why = REFUSAL_LEFT;
            return TCP_REFUSED;
        }
        int w = step_wait(0, deadline);
        if (w < 0) return TCP_ENDED;
        if (w == 0) {
            *why = REFUSAL_TIMED_OUT;
            return TCP_REFUSED;
        }
    }
    return TCP_OK;
}

} // namespace

// The peer's handshake into peer (64 bytes) and the session's channel with it.
tcp_result tcp_handshake_on(uint64_t deadline, uint8_t* peer, netplay_refusal* why) {
    uint8_t own[NETPLAY_HANDSHAKE_PACKET];
    netplay_own_handshake(own);
    tcp_result r = tcp_write(own, sizeof own, deadline, why);
    if (r != TCP_OK) return r;
    if ((r = tcp_read(peer, NETPLAY_HANDSHAKE_HEAD, deadline, why)) != TCP_OK) return r;
    if (handshake_protocol_of(peer, NETPLAY_HANDSHAKE_HEAD) != NETPLAY_PROTOCOL) {
        *why = REFUSAL_VERSION;
        return TCP_REFUSED;
    }
    r = tcp_read(peer + NETPLAY_HANDSHAKE_HEAD, NETPLAY_HANDSHAKE_PACKET - NETPLAY_HANDSHAKE_HEAD, deadline, why);
    if (r != TCP_OK) return r;
    handshake_packet h;
    int differs;
    const uint32_t peer_role = netplay_own_role() == NETPLAY_ROLE_HOST ? NETPLAY_ROLE_JOIN : NETPLAY_ROLE_HOST;
    const bool valid = netplay_check_handshake(peer, peer_role, &h, why, &differs);
    if (!valid && *why == REFUSAL_VERSION) return TCP_REFUSED;
    // Other game files where they are refused: the host closes without a confirmation, and
    // the session's check (handshake) says why.
    if (valid && differs && (race_mode() || !net.options.mod_compatible)) return TCP_OK;
    if (!netplay_derive_with(peer, &net.road.channel)) {
        *why = REFUSAL_VERSION;
        return TCP_REFUSED;
    }
    uint8_t confirm[NETPLAY_SEALED_MAX];
    size_t n = netplay_sealed_confirm(&net.road.channel, confirm);
    if ((r = tcp_write(confirm, n, deadline, why)) != TCP_OK) return r;
    if ((r = tcp_read(confirm, n, deadline, why)) != TCP_OK) return r;
    if (!netplay_confirm_opens(&net.road.channel, confirm, n, peer_role)) {
        *why = REFUSAL_NOT_CONFIRMED;
        return TCP_REFUSED;
    }
    std::memcpy(net.peer_public, peer + NETPLAY_HANDSHAKE_HEAD, NETPLAY_PUBLIC_KEY);
    return TCP_OK;
}

namespace {
// A line for a connection the direct host closed while it waits (wait_s: the seconds it was
// given); the first few are logged.
void closed_connection(const char* from, netplay_refusal why, uint32_t wait_s = 0) {
    const log_limit step = log_limit_count(&net_counts.connection_refusals, NETPLAY_REFUSAL_LOGS);
    if (step == LOG_LIMIT_QUIET) return;
    char reason[80];
    std::snprintf(reason, sizeof reason, NETPLAY_REFUSALS[why].reason, wait_s);
    std::fprintf(stderr, "rollback: connection from %s closed (%s); still waiting for players\n", from, reason);
    if (step == LOG_LIMIT_SHOW_LAST)
        std::fprintf(stderr, "rollback: further connections closed while waiting are not logged\n");
}

// The direct host's waiting connections, one step: those at the port taken in, each served
// side by side. A scanner, another version or a silent connection is closed and the port
// listens on: only a peer that completes a valid handshake takes the session. 1 when one
// did (the session's stream and channel are then its), 0 none yet, -1 failed (recorded).
int serve_first_joiner(char* address, size_t address_size) {
    char closed[24];
    netplay_refusal why_closed;
    for (uint32_t k = 0; k < ACCEPTS_PER_STEP; k++) {
        const int a = pending_accept(NETPLAY_PENDING_JOINERS, NETPLAY_HOST_HANDSHAKE_MS, closed, sizeof closed, &why_closed);
        if (a < 0) return failure("COULD NOT ACCEPT CONNECTION"), -1;
        if (a == 0) break;
        if (why_closed != REFUSAL_NONE) closed_connection(closed, why_closed);
    }
    const int refuse_other_files = race_mode() || !net.options.mod_compatible;
    for (uint32_t p = 0; p < pending_served();) {
        netplay_refusal why;
        int differs;
        const pending_step step = pending_serve(p, refuse_other_files, &why, &differs);
        if (step == PENDING_WAITING) {
            p++;
            continue;
        }
        if (step == PENDING_CLOSED) {
            closed_connection(net.pending[p].from, why, pending_wait_s(p));
            pending_remove(p);
            continue;
        }
        net.stream_socket = net.pending[p].socket;
        net.pending[p].socket = PLATFORM_SOCKET_INVALID;
        net.road.channel = net.pending[p].channel;
        std::memcpy(net.road.peer_hello, net.pending[p].rx, sizeof net.road.peer_hello);
        std::memcpy(net.peer_public, net.road.peer_hello + NETPLAY_HANDSHAKE_HEAD, NETPLAY_PUBLIC_KEY);
        net.road.handshake_done = true;
        net.road.handshake_ms = netplay_now_ms() - net.pending[p].since;
        std::snprintf(address, address_size, "%.*s", (int)std::strcspn(net.pending[p].from, ":"),
                      net.pending[p].from);
        pending_remove(p);
        // The lobby's further joiners wait on where they are; a race has its one peer.
        if (race_mode())
            for (; net.pending_count; pending_remove(0))
                std::fprintf(stderr, "rollback: connection from %s closed (the race has its peer)\n",
                             net.pending[0].from);
        return 1;
    }
    return 0;
}

// One non-blocking connect, waited for until `until`. 1 connected, 0 not, -1 when the
// search must end (cancelled or failed: recorded).
int connect_once(platform_socket s, const platform_endpoint* to, uint64_t until) {
    long c = platform_socket_connect(s, to);
    if (c == 0) return 1;
    if (!platform_net_retry(c)) return 0; // an interrupted connect goes on by itself
    while (socket_ready(s, 1, 0) <= 0) {
        if (netplay_now_ms() >= until) break;
        if (!netplay_status_go_on()) return failure("Connection cancelled."), -1;
        if (net.failed) return -1;
        socket_ready(s, 1, CONNECT_STEP_MS);
    }
    return socket_ready(s, 1, 0) > 0 && platform_socket_pending_error(s) == 0 ? 1 : 0;
}
} // namespace

int open_direct_host(void) {
    const bool lobby = !race_mode();
    // The race's delay cap of a direct road, before the handshake that carries it goes out.
    if (!lobby && net.options.input_delay >= DIRECT_DELAY_CAP_FROM) net.options.input_delay = DIRECT_DELAY_CAP;
    lobby_handover.active_mqtt_sid[0] = 0;
    net.listen_socket = net.stream_socket;
    net.stream_socket = PLATFORM_SOCKET_INVALID;
    platform_socket_set_reuse_address(net.listen_socket);
    platform_endpoint any{{0, 0, 0, 0}, (uint16_t)net.options.port};
    if (platform_socket_bind(net.listen_socket, &any) != 0 ||
        platform_socket_listen(net.listen_socket, LISTEN_BACKLOG) != 0)
        return failure("COULD NOT OPEN GAME ROOM");
    status(NETPLAY_WAITING_FOR_PLAYERS, true);

    // In the lobby the room is also announced on a broker for quick matchers.
    announced_room room;
    if (lobby) announced_room_begin(room);
    const uint64_t deadline = netplay_now_ms() + (lobby ? LOBBY_HOST_WAIT_MS : net.options.timeout_ms);
    for (;;) {
        char text[24];
        const int taken = serve_first_joiner(text, sizeof text);
        if (taken != 0) {
            announced_room_end(room);
            if (taken < 0) return 0;
            if (text[0]) set_address(text);
            break;
        }
        if (announced_room_step(room) > 0) {
            // A quick matcher confirmed its keys in the relay room: the session is its.
            announced_room_take(room);
            for (; net.pending_count; pending_remove(0))
                std::fprintf(stderr, "rollback: connection from %s closed (the room has its peer)\n",
                             net.pending[0].from);
            netplay_close_socket(&net.listen_socket);
            return 1;
        }
        if (!wait_socket(net.listen_socket, 0, deadline)) {
            announced_room_end(room);
            return 0;
        }
    }
    // The lobby keeps listening for further joiners (netplay_lobby_exchange).
    if (!lobby) netplay_close_socket(&net.listen_socket);
    return 1;
}

int open_direct_joiner(quick_search& search) {
    const bool race = race_mode();
    const char* a = net.options.address;
    if (!race) lobby_handover.active_mqtt_sid[0] = 0;
    const bool quick = !race && (a[0] == 0 || std::strcmp(a, LOOPBACK) == 0);
    platform_endpoint given{{127, 0, 0, 1}, (uint16_t)net.options.port};
    const bool given_ok = a[0] && platform_parse_ipv4(a, given.addr);
    platform_endpoint target = given_ok ? given : platform_endpoint{{127, 0, 0, 1}, given.port};
    status(NETPLAY_SEARCHING, false);
    if (!search.active) quick_search_begin(search);
    const uint64_t deadline = search.deadline;
    for (;;) {
        uint64_t until = netplay_now_ms() + (quick ? ATTEMPT_QUICK_MS : ATTEMPT_MS);
        if (until > deadline) until = deadline;
        int c = connect_once(net.stream_socket, &target, until);
        if (c < 0) return search.stop(), 0;
        if (c > 0) break;
        netplay_close_socket(&net.stream_socket);
        if (quick) {
            const quick_step q = quick_search_step(search);
            if (q == QUICK_FAILED) return search.stop(), 0;
            if (q == QUICK_HOSTS) return 1;
            if (q == QUICK_JOINS) return net.failed ? 0 : 1;
        }
        if (netplay_now_ms() >= deadline) {
            search.stop();
            return failure("%s", quick ? quick_search_ended(search) : NETPLAY_NO_MATCH);
        }
        if (!netplay_status_go_on()) {
            search.stop();
            return failure("Connection cancelled.");
        }
        if (net.failed) return search.stop(), 0;
        search.attempts++;
        if (!race) {
            // In the lobby the search also looks on this machine.
            target = search.attempts % 2 ? platform_endpoint{{127, 0, 0, 1}, given.port}
                                         : (given_ok ? given : platform_endpoint{{127, 0, 0, 1}, given.port});
        }
        platform_sleep_ms(ATTEMPT_PAUSE_MS);
        net.stream_socket = platform_socket_tcp();
        if (net.stream_socket == PLATFORM_SOCKET_INVALID ||
            platform_socket_set_nonblocking(net.stream_socket) != 0) {
            search.stop();
            return failure("COULD NOT RETRY CONNECTION");
        }
    }
    char text[16];
    platform_format_ipv4(target.addr, text, sizeof text);
    set_address(text);
    net.options.port = target.port;
    search.stop();
    return 1;
}
} // namespace opening

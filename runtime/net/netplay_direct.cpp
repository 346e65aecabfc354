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
constexpr int LISTEN_BACKLOG = 16; // emptied on every pass (NETPLAY_ACCEPTS_PER_PASS)
const char* const LOOPBACK = "127.0.0.1";

// ---------------------------------------------------------------------------
// A joiner's handshake over a TCP stream, a step at a time: ours out, the host's in (its first
// 32 bytes, which every protocol's handshake has, are checked for the protocol before the rest
// is awaited), the keys and our confirmation out, the host's confirmation in. Nothing is
// recorded for a host that fails it: the caller decides (a typed address's session ends, a
// search's own road is given up and the search goes on).

// A joiner's handshake in progress on a socket: what the host sent so far (its handshake, then
// its confirmation after it), what is still to go out, the channel once the keys are made, and
// the time it began and must be done by. keyed: the host's confirmation opened (at the end
// without it, the host's files are refused and no keys were made).
struct tcp_joining {
    platform_socket socket = PLATFORM_SOCKET_INVALID;
    uint64_t since = 0, deadline = 0;
    uint8_t rx[NETPLAY_HANDSHAKE_PACKET + NETPLAY_SEALED_MAX] = {};
    size_t fill = 0;
    uint8_t tx[NETPLAY_SEALED_MAX] = {};
    size_t tx_length = 0, tx_sent = 0;
    uint32_t phase = 0; // 0: the host's handshake, 1: its confirmation, 2: done
    bool keyed = false;
    netplay_channel channel{};
};
enum join_step { JOIN_WAITING, JOIN_DONE, JOIN_REFUSED };

// The joiner's handshake on socket s begins: ours goes out.
void tcp_join_begin(tcp_joining& j, platform_socket s, uint64_t deadline) {
    j.socket = s;
    j.since = netplay_now_ms();
    j.deadline = deadline;
    j.fill = j.tx_sent = 0;
    j.phase = 0;
    j.keyed = false;
    netplay_own_handshake(j.tx);
    j.tx_length = NETPLAY_HANDSHAKE_PACKET;
}

// The rest of what is to go out, as far as the socket takes it: false when the stream failed.
bool join_flush(tcp_joining& j) {
    while (j.tx_sent < j.tx_length) {
        const long k = platform_socket_send(j.socket, j.tx + j.tx_sent, j.tx_length - j.tx_sent);
        if (k > 0) {
            j.tx_sent += (size_t)k;
            continue;
        }
        return k != 0 && platform_net_retry(k);
    }
    return true;
}

// The host's whole handshake: checked (one of another protocol or role refused), the keys
// made and our confirmation queued. JOIN_WAITING for its confirmation.
join_step join_keys(tcp_joining& j, netplay_refusal* why) {
    handshake_packet h;
    int differs;
    const bool valid = netplay_check_handshake(j.rx, NETPLAY_ROLE_HOST, &h, why, &differs);
    // A delay out of range is told by the session's check, after the fingerprint's.
    if (!valid && *why == REFUSAL_VERSION) return JOIN_REFUSED;
    *why = REFUSAL_NONE;
    // Other game files where they are refused: no keys are made, and the session's check
    // says why.
    if (valid && differs && (race_mode() || !net.options.mod_compatible)) {
        j.phase = 2;
        return JOIN_DONE;
    }
    if (!netplay_derive_with(j.rx, &j.channel)) {
        *why = REFUSAL_VERSION;
        return JOIN_REFUSED;
    }
    j.tx_length = netplay_sealed_confirm(&j.channel, j.tx);
    j.tx_sent = 0;
    j.phase = 1;
    return JOIN_WAITING;
}

join_step tcp_join_step(tcp_joining& j, netplay_refusal* why) {
    *why = REFUSAL_NONE;
    for (;;) {
        if (!join_flush(j)) {
            *why = REFUSAL_LEFT;
            return JOIN_REFUSED;
        }
        const size_t want = j.phase == 0 ? NETPLAY_HANDSHAKE_PACKET
                                         : NETPLAY_HANDSHAKE_PACKET + netplay_sealed_size(SEAL_CONFIRM);
        const size_t upto = j.phase == 0 && j.fill < NETPLAY_HANDSHAKE_HEAD ? NETPLAY_HANDSHAKE_HEAD : want;
        const long k = platform_socket_recv(j.socket, j.rx + j.fill, upto - j.fill);
        if (k == 0 || (k < 0 && !platform_net_retry(k))) {
            *why = REFUSAL_LEFT;
            return JOIN_REFUSED;
        }
        if (k < 0) break;
        j.fill += (size_t)k;
        if (j.phase == 0 && j.fill == NETPLAY_HANDSHAKE_HEAD &&
            handshake_protocol_of(j.rx, NETPLAY_HANDSHAKE_HEAD) != NETPLAY_PROTOCOL) {
            *why = REFUSAL_VERSION;
            return JOIN_REFUSED;
        }
        if (j.fill < want) continue;
        if (j.phase == 0) {
            const join_step s = join_keys(j, why);
            if (s != JOIN_WAITING) return s;
            continue;
        }
        if (!netplay_confirm_opens(&j.channel, j.rx + NETPLAY_HANDSHAKE_PACKET, want - NETPLAY_HANDSHAKE_PACKET,
                                   NETPLAY_ROLE_HOST)) {
            *why = REFUSAL_NOT_CONFIRMED;
            return JOIN_REFUSED;
        }
        j.keyed = true;
        j.phase = 2;
        return JOIN_DONE;
    }
    if (netplay_now_ms() >= j.deadline) {
        *why = REFUSAL_TIMED_OUT;
        return JOIN_REFUSED;
    }
    return JOIN_WAITING;
}
} // namespace

// The handshake on the session's stream, waited for: the host's handshake into peer (64
// bytes) and, unless its files are refused, the session's channel with it.
tcp_result tcp_handshake_on(uint64_t deadline, uint8_t* peer, netplay_refusal* why) {
    tcp_joining j;
    tcp_join_begin(j, net.stream_socket, deadline);
    for (;;) {
        const join_step s = tcp_join_step(j, why);
        if (s == JOIN_REFUSED) return TCP_REFUSED;
        if (s == JOIN_DONE) {
            std::memcpy(peer, j.rx, NETPLAY_HANDSHAKE_PACKET);
            if (j.keyed) {
                net.road.channel = j.channel;
                std::memcpy(net.peer_public, j.rx + NETPLAY_HANDSHAKE_HEAD, NETPLAY_PUBLIC_KEY);
            }
            return TCP_OK;
        }
        if (netplay_now_ms() >= deadline) {
            *why = REFUSAL_TIMED_OUT;
            return TCP_REFUSED;
        }
        if (!netplay_status_go_on()) return failure("Connection cancelled."), TCP_ENDED;
        if (net.failed) return TCP_ENDED;
        if (socket_ready(j.socket, j.tx_sent < j.tx_length, 1) < 0) return failure("Network wait error."), TCP_ENDED;
    }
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
    if (pending_accept_all(NETPLAY_PENDING_JOINERS, NETPLAY_HOST_HANDSHAKE_MS,
                           [](const char* from, netplay_refusal why) { closed_connection(from, why); }) < 0)
        return failure("COULD NOT ACCEPT CONNECTION"), -1;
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
            handshake_packet h;
            char what[NETPLAY_ERROR_SIZE];
            if (why == REFUSAL_FILES && handshake_decode(net.pending[p].rx, NETPLAY_HANDSHAKE_PACKET, &h) &&
                netplay_difference_text(&h, what, sizeof what) && net_counts.connection_refusals <= NETPLAY_REFUSAL_LOGS)
                std::fprintf(stderr, "rollback: what differs from %s: %s\n", net.pending[p].from, what);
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

namespace {
// The road a lobby's search takes on its own: this machine's port, beside the broker's rooms
// (quick match) or beside a typed address. Whatever listens there is a host only once its
// handshake is done: its handshake is stepped beside the search's other roads, and a refusal,
// another program or protocol, or silence for a direct host's own handshake window (a host of
// this game answers within it or has closed the connection) ends that attempt only; taken as
// the session at once, anything listening there ended the search or held it for its whole
// time-out. The port is tried again a second later: an older copy of the game there, which
// answers at once, costs a connection a second.
constexpr uint64_t LOCAL_ATTEMPT_MS = NETPLAY_HOST_HANDSHAKE_MS;
constexpr uint64_t LOCAL_AGAIN_MS = 1000;

struct local_attempt {
    tcp_joining join;
    uint64_t again = 0; // the road is not tried before this
    uint32_t ended = 0; // attempts that ended, the first few logged
};

bool attempting(const local_attempt& l) { return l.join.socket != PLATFORM_SOCKET_INVALID; }

void local_end(local_attempt& l, const platform_endpoint& at, netplay_refusal why) {
    const log_limit step = log_limit_count(&l.ended, NETPLAY_REFUSAL_LOGS);
    if (step != LOG_LIMIT_QUIET) {
        char reason[80], text[16];
        std::snprintf(reason, sizeof reason, NETPLAY_REFUSALS[why].reason, (unsigned)(LOCAL_ATTEMPT_MS / 1000));
        platform_format_ipv4(at.addr, text, sizeof text);
        std::fprintf(stderr, "rollback: the connection to %s:%u ended (%s); searching on\n", text, at.port, reason);
    }
    if (step == LOG_LIMIT_SHOW_LAST)
        std::fprintf(stderr, "rollback: further connections of the search that end are not logged\n");
    netplay_close_socket(&l.join.socket);
    l.again = netplay_now_ms() + LOCAL_AGAIN_MS;
}

// One step of the attempt: true when its host's handshake is done and valid (the attempt's
// socket and keys are then the session's).
bool local_step(local_attempt& l, const platform_endpoint& at) {
    netplay_refusal why;
    const join_step s = tcp_join_step(l.join, &why);
    if (s == JOIN_WAITING) return false;
    if (s == JOIN_DONE) {
        handshake_packet h;
        int differs;
        if (!l.join.keyed) why = REFUSAL_FILES;
        else if (netplay_check_handshake(l.join.rx, NETPLAY_ROLE_HOST, &h, &why, &differs)) return true;
    }
    local_end(l, at, why);
    return false;
}

// The attempt's host takes the session: its stream, handshake and channel.
void local_take(local_attempt& l) {
    netplay_close_socket(&net.stream_socket);
    net.stream_socket = l.join.socket;
    l.join.socket = PLATFORM_SOCKET_INVALID;
    net.road.channel = l.join.channel;
    std::memcpy(net.road.peer_hello, l.join.rx, NETPLAY_HANDSHAKE_PACKET);
    std::memcpy(net.peer_public, l.join.rx + NETPLAY_HANDSHAKE_HEAD, NETPLAY_PUBLIC_KEY);
    net.road.handshake_done = true;
    net.road.handshake_ms = netplay_now_ms() - l.join.since;
}

bool same_endpoint(const platform_endpoint& a, const platform_endpoint& b) {
    return a.port == b.port && std::memcmp(a.addr, b.addr, sizeof a.addr) == 0;
}
} // namespace

int open_direct_joiner(quick_search& search) {
    const bool race = race_mode();
    const char* a = net.options.address;
    if (!race) lobby_handover.active_mqtt_sid[0] = 0;
    const bool quick = !race && (a[0] == 0 || std::strcmp(a, LOOPBACK) == 0);
    platform_endpoint given{{127, 0, 0, 1}, (uint16_t)net.options.port};
    const bool given_ok = a[0] && platform_parse_ipv4(a, given.addr);
    const platform_endpoint local{{127, 0, 0, 1}, given.port};
    platform_endpoint target = given_ok ? given : local;
    status(NETPLAY_SEARCHING, false);
    if (!search.active) quick_search_begin(search);
    const uint64_t deadline = search.deadline;
    local_attempt attempt;
    // The search's way out: the attempt's connection closed (the session's stream is not it).
    auto leave = [&](int result) {
        netplay_close_socket(&attempt.join.socket);
        quick_search_stop(search);
        return result;
    };
    for (;;) {
        // A quick match's every road is its own; beside a typed address, this machine's port is.
        const bool own_road = !race && (quick || !same_endpoint(target, given));
        if (!own_road || (!attempting(attempt) && netplay_now_ms() >= attempt.again)) {
            uint64_t until = netplay_now_ms() + (quick ? ATTEMPT_QUICK_MS : ATTEMPT_MS);
            if (until > deadline) until = deadline;
            const int c = connect_once(net.stream_socket, &target, until);
            if (c < 0) return leave(0);
            if (c > 0 && !own_road) break; // the player's own address: the session's
            if (c > 0) {
                tcp_join_begin(attempt.join, net.stream_socket, netplay_now_ms() + LOCAL_ATTEMPT_MS);
                net.stream_socket = PLATFORM_SOCKET_INVALID;
            } else {
                netplay_close_socket(&net.stream_socket);
            }
        }
        if (attempting(attempt) && local_step(attempt, local)) {
            local_take(attempt);
            target = local;
            break;
        }
        if (quick) {
            const quick_step q = quick_search_step(search);
            if (q == QUICK_FAILED) return leave(0);
            if (q == QUICK_HOSTS) return leave(1);
            if (q == QUICK_JOINS) return leave(net.failed ? 0 : 1);
        }
        if (netplay_now_ms() >= deadline) {
            leave(0);
            return failure("%s", quick ? quick_search_ended(search) : NETPLAY_NO_MATCH);
        }
        if (!netplay_status_go_on()) {
            leave(0);
            return failure("Connection cancelled.");
        }
        if (net.failed) return leave(0);
        search.attempts++;
        if (!race) {
            // In the lobby the search also looks on this machine.
            target = search.attempts % 2 ? local : (given_ok ? given : local);
        }
        // The pause between two passes, in which an attempt's host may answer.
        if (attempting(attempt))
            socket_ready(attempt.join.socket, attempt.join.tx_sent < attempt.join.tx_length, (int)ATTEMPT_PAUSE_MS);
        else
            platform_sleep_ms(ATTEMPT_PAUSE_MS);
        if (net.stream_socket != PLATFORM_SOCKET_INVALID) continue; // not used in this pass
        net.stream_socket = platform_socket_tcp();
        if (net.stream_socket == PLATFORM_SOCKET_INVALID || platform_socket_set_nonblocking(net.stream_socket) != 0) {
            leave(0);
            return failure("COULD NOT RETRY CONNECTION");
        }
    }
    netplay_close_socket(&attempt.join.socket);
    char text[16];
    platform_format_ipv4(target.addr, text, sizeof text);
    set_address(text);
    net.options.port = target.port;
    quick_search_stop(search);
    return 1;
}
} // namespace opening

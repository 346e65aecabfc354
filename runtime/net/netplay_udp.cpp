// The race session's attempt at a direct UDP path beside the relay: the local and the
// public endpoint (STUN), their exchange through the relay, and hole punching towards the
// peer's candidates. Any local socket error ends the attempt and the session stays relayed.
#include "runtime/net/netplay_udp.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/log_repeats.h"
#include "runtime/net/mqtt_link.h"
#include "runtime/net/netplay_keys.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_state.h"
#include "runtime/net/netplay_transport.h"
#include "runtime/net/stun.h"


size_t punch_wire(int answer, uint8_t* out) {
    punch_packet p{answer ? 1u : 0u, netplay_own_role()};
    uint8_t plain[NETPLAY_PUNCH_PACKET];
    punch_encode(&p, plain);
    return netplay_seal(&net.road.channel, SEAL_PUNCH, plain, out);
}

int punch_unwire(const uint8_t* in, size_t length, punch_packet* p) {
    if (length != netplay_sealed_size(SEAL_PUNCH)) return 0;
    uint8_t plain[NETPLAY_PUNCH_PACKET], kind = 0;
    netplay_unseal_result r = netplay_unseal(&net.road.channel, in, length, plain, &kind);
    if (r != UNSEAL_OK) {
        netplay_seal_dropped(r, "punch datagram");
        return 0;
    }
    return kind == SEAL_PUNCH && punch_decode(plain, sizeof plain, p);
}

namespace {
constexpr uint64_t STUN_WAIT_MS = 450;
constexpr uint64_t EXCHANGE_MS = 2500;
constexpr uint64_t EXCHANGE_REPEAT_MS = 300;
constexpr uint64_t EXCHANGE_PUBLISH_MS = 300;
constexpr uint64_t PUNCH_MS = 1200;
constexpr uint64_t PROBE_EVERY_MS = 25;
constexpr int DATAGRAMS_PER_STEP = 16;
constexpr int WAIT_STEP_MS = 10;
constexpr int OK_REPEATS = 3;
constexpr uint16_t RESOLVER_PORT = 53;
constexpr int MAX_CANDIDATES = 4;

enum attempt { ATTEMPT_OK, ATTEMPT_OVER, ATTEMPT_FAILED };

bool same_endpoint(const platform_endpoint& a, const platform_endpoint& b) {
    return a.port == b.port && std::memcmp(a.addr, b.addr, 4) == 0;
}

bool zero_address(const platform_endpoint& e) {
    return e.addr[0] == 0 && e.addr[1] == 0 && e.addr[2] == 0 && e.addr[3] == 0;
}

const char* dotted(const platform_endpoint& e, char* out, size_t size) {
    platform_format_ipv4(e.addr, out, size);
    return out;
}

// Between waits: a cancellation is recorded; a failure of the session ends the attempt.
bool go_on(void) {
    if (!netplay_status_go_on()) {
        failure("Connection cancelled.");
        return false;
    }
    return !net.failed;
}

// The local interface address: the route towards the probe address, read from a UDP socket
// connected there (no datagram is sent). 127.0.0.1 when there is none.
platform_endpoint local_address(uint16_t port) {
    platform_endpoint local{{127, 0, 0, 1}, port};
    platform_endpoint probe{{0, 0, 0, 0}, RESOLVER_PORT};
    if (!platform_parse_ipv4(netplay_address_probe(), probe.addr)) return local;
    platform_socket s = platform_socket_udp();
    platform_endpoint got;
    if (s != PLATFORM_SOCKET_INVALID && platform_socket_connect(s, &probe) == 0 &&
        platform_socket_local_endpoint(s, &got) == 0 && !zero_address(got))
        std::memcpy(local.addr, got.addr, 4);
    platform_socket_close(s);
    return local;
}

// The public endpoint as the STUN servers see us; false when none answered in time (or the
// wait was cancelled: then recorded).
bool stun_public_endpoint(platform_socket s, platform_endpoint* out) {
    uint8_t id[STUN_TRANSACTION_ID];
    uint64_t r1 = crypto_random_u64(), r2 = crypto_random_u64();
    std::memcpy(id, &r1, 8);
    std::memcpy(id + 8, &r2, 4);
    uint8_t request[STUN_HEADER];
    stun_binding_request(id, request);
    platform_endpoint servers[NETPLAY_STUN_SERVERS];
    int sent = 0;
    for (int i = 0; i < NETPLAY_STUN_SERVERS; i++) {
        const char* host = netplay_stun_host(i);
        if (!*host || platform_resolve_ipv4(host, netplay_stun_port(i), &servers[sent]) != 0) continue;
        if (platform_socket_sendto(s, request, sizeof request, &servers[sent]) == (long)sizeof request) sent++;
    }
    if (sent == 0) return false;
    const uint64_t end = netplay_now_ms() + STUN_WAIT_MS;
    while (netplay_now_ms() < end) {
        uint8_t b[512];
        platform_endpoint from;
        long n;
        for (int k = 0; k < DATAGRAMS_PER_STEP && (n = platform_socket_recvfrom(s, b, sizeof b, &from)) >= 0; k++) {
            // Only a server we asked may answer, and only this request.
            bool asked = false;
            for (int i = 0; i < sent; i++) asked = asked || same_endpoint(from, servers[i]);
            size_t len = (size_t)n < sizeof b ? (size_t)n : sizeof b;
            if (asked && stun_binding_answer(b, len, id, out)) return true;
        }
        if (!go_on()) return false;
        socket_ready(s, 0, WAIT_STEP_MS);
    }
    return false;
}

// A lost endpoint message ends the attempt, not the session. Sealed once the session has
// keys: only the peer learns the addresses.
int publish_endpoint(const uint8_t* own, size_t length) {
    return mqtt_link_publish(net.link, net.publish_topic, own, length, 0, MQTT_SEND_QUIET,
                             netplay_now_ms() + EXCHANGE_PUBLISH_MS);
}

// The peer's endpoint message at the front of the relay queue: 1 taken (into peer), 0 none
// there (a stranger's that does not open is dropped).
bool take_endpoint(size_t n, endpoint_packet* peer) {
    const uint8_t* q = net.road.relay_queue;
    if (q[0] != SEAL_ENDPOINT) return false;
    uint8_t plain[NETPLAY_ENDPOINT_PACKET], kind = 0;
    netplay_unseal_result r = netplay_unseal(&net.road.channel, q, n, plain, &kind);
    if (r == UNSEAL_OK && endpoint_decode(plain, sizeof plain, peer)) return true;
    if (r != UNSEAL_OK) netplay_seal_dropped(r, "endpoint message");
    return false;
}

// Whether the sealed message in front of the relay queue opens under the peer's key. Opened
// on a copy of the channel, so the race opens it again; one that does not open is counted
// and logged as any dropped packet.
bool peers_packet(size_t n) {
    netplay_channel trial = net.road.channel;
    uint8_t plain[NETPLAY_SEALED_MAX], kind = 0;
    const netplay_unseal_result r = netplay_unseal(&trial, net.road.relay_queue, n, plain, &kind);
    netplay_channel_clear(&trial);
    if (r != UNSEAL_OK) netplay_seal_dropped(r, "relay message");
    return r == UNSEAL_OK;
}

// The endpoint exchange through the relay: ours at once and every 300 ms until the peer's
// arrives, which is answered once more with ours (each copy sealed anew).
attempt exchange_endpoints(const endpoint_packet* own, endpoint_packet* peer) {
    uint8_t plain[NETPLAY_ENDPOINT_PACKET], bytes[NETPLAY_SEALED_MAX];
    endpoint_encode(own, plain);
    auto send = [&](void) {
        return publish_endpoint(bytes, netplay_seal(&net.road.channel, SEAL_ENDPOINT, plain, bytes));
    };
    if (!send()) return ATTEMPT_OVER;
    uint64_t last = netplay_now_ms();
    const uint64_t end = last + EXCHANGE_MS;
    while (netplay_now_ms() < end) {
        if (netplay_now_ms() - last >= EXCHANGE_REPEAT_MS) {
            if (!send()) return ATTEMPT_OVER;
            last = netplay_now_ms();
        }
        mqtt_pump_rx();
        // The relay queue holds whole messages: look at the one in front.
        bool session_packet = false;
        for (size_t n; (n = relay_front_size()) != 0;) {
            const uint8_t* q = net.road.relay_queue;
            const bool handshake = std::memcmp(q, NETPLAY_TAG_HANDSHAKE, sizeof NETPLAY_TAG_HANDSHAKE) == 0;
            if (handshake || q[0] == SEAL_CONFIRM) {
                const size_t before = net.road.relay_queue_len;
                relay_drop_strays(); // a repeated handshake or confirmation (logged when a stranger's)
                if (net.road.relay_queue_len == before) relay_drop_front(n);
                continue;
            }
            if (take_endpoint(n, peer)) {
                relay_drop_front(n);
                send();
                return ATTEMPT_OK;
            }
            if (q[0] == SEAL_ENDPOINT) {
                relay_drop_front(n); // a stranger's, or a copy already opened
                continue;
            }
            if (!peers_packet(n)) {
                relay_drop_front(n); // anyone may publish a message of a session packet's shape
                continue;
            }
            session_packet = true;
            break;
        }
        // The peer's session packet in front: it has left its exchange and races on the
        // relay. The packets stay queued for the race.
        if (session_packet) return ATTEMPT_OVER;
        if (net.road.stream_eof) return ATTEMPT_OVER;
        if (!go_on()) return ATTEMPT_FAILED;
        if (socket_ready(mqtt_link_socket(net.link), 0, WAIT_STEP_MS) < 0) return ATTEMPT_OVER;
    }
    return ATTEMPT_OVER;
}

// The places the peer may be reached at, from its endpoint message.
int candidates_of(const endpoint_packet& p, platform_endpoint* list) {
    int n = 0;
    auto add = [&](const platform_endpoint& e) {
        for (int i = 0; i < n; i++)
            if (same_endpoint(list[i], e)) return;
        list[n++] = e;
    };
    const platform_endpoint& pub = p.public_endpoint;
    const platform_endpoint& loc = p.local_endpoint;
    if (!zero_address(pub) && pub.port) add(pub);
    if (!zero_address(loc) && loc.port) add(loc);
    if (loc.port) add(platform_endpoint{{127, 0, 0, 1}, loc.port});
    if (netplay_hooks.punch_candidates) netplay_hooks.punch_candidates(list, &n, MAX_CANDIDATES);
    if (n < 0) n = 0;
    if (n > MAX_CANDIDATES) n = MAX_CANDIDATES;
    return n;
}

void send_punch(platform_socket s, bool answer, const platform_endpoint& to) {
    uint8_t b[NETPLAY_SEALED_MAX];
    size_t n = punch_wire(answer ? 1 : 0, b);
    platform_socket_sendto(s, b, n, &to);
}

// Hole punching: probes to every candidate until the peer is known, answers to the peer
// after. Only a datagram from a candidate's address counts (its port may differ behind a
// NAT): a stranger who read the endpoints off the relay cannot become the peer.
attempt punch(platform_socket s, const platform_endpoint* cands, int count, platform_endpoint* peer) {
    const uint32_t peer_role = netplay_own_role() == NETPLAY_ROLE_HOST ? NETPLAY_ROLE_JOIN : NETPLAY_ROLE_HOST;
    bool known = false;
    uint64_t last_probe = 0;
    bool probed = false;
    const uint64_t end = netplay_now_ms() + PUNCH_MS;
    while (netplay_now_ms() < end) {
        uint64_t now = netplay_now_ms();
        if (!probed || now - last_probe >= PROBE_EVERY_MS) {
            if (known) send_punch(s, true, *peer);
            else for (int i = 0; i < count; i++) send_punch(s, false, cands[i]);
            last_probe = now;
            probed = true;
        }
        // Until the socket is empty: anyone may send to the port, and the peer's probes must
        // not wait behind a flood.
        for (datagram_budget budget; !budget.spent();) {
            uint8_t b[NETPLAY_DATAGRAM_MAX];
            platform_endpoint from;
            long n = platform_socket_recvfrom(s, b, sizeof b, &from);
            if (n < 0) break;
            // Where it came from first: a datagram from another address is dropped unopened.
            bool counted = false;
            if (known) {
                counted = same_endpoint(from, *peer);
            } else {
                for (int c = 0; c < count; c++) counted = counted || std::memcmp(from.addr, cands[c].addr, 4) == 0;
            }
            if (!counted) {
                if (log_limit_first(&net_counts.punch_strangers)) {
                    char text[16];
                    std::fprintf(stderr, "rollback: punch datagram from %s:%u ignored (not the peer's address)\n",
                                 dotted(from, text, sizeof text), from.port);
                }
                continue;
            }
            punch_packet p;
            if (!punch_unwire(b, (size_t)n, &p) || p.role != peer_role) continue;
            if (!known) {
                *peer = from;
                known = true;
            }
            send_punch(s, true, *peer);
            if (p.answer) return ATTEMPT_OK;
        }
        if (!go_on()) return ATTEMPT_FAILED;
        socket_ready(s, 0, WAIT_STEP_MS);
    }
    return ATTEMPT_OVER;
}

// Everything after the UDP socket is made. The socket is closed by the caller unless the
// path was punched.
attempt try_path(platform_socket s, const platform_endpoint& local) {
    endpoint_packet own{local, local};
    char text[16];
    if (!stun_public_endpoint(s, &own.public_endpoint)) {
        if (net.failed) return ATTEMPT_FAILED;
        own.public_endpoint = local;
        std::fprintf(stderr, "rollback: no STUN answer; the local endpoint %s:%u stands for the public one\n",
                     dotted(local, text, sizeof text), local.port);
    }
    endpoint_packet theirs;
    attempt a = exchange_endpoints(&own, &theirs);
    if (a != ATTEMPT_OK) {
        if (a == ATTEMPT_OVER) std::fprintf(stderr, "rollback: no endpoint came from the peer; using the relay\n");
        return a;
    }
    platform_endpoint cands[MAX_CANDIDATES];
    int count = candidates_of(theirs, cands);
    if (count == 0) {
        std::fprintf(stderr, "rollback: the peer's endpoint has no address to punch; using the relay\n");
        return ATTEMPT_OVER;
    }
    const uint64_t start = netplay_now_ms();
    platform_endpoint peer;
    a = punch(s, cands, count, &peer);
    if (a == ATTEMPT_FAILED) return a;
    if (a == ATTEMPT_OVER) {
        std::fprintf(stderr, "rollback: P2P UDP hole-punch timed out (strict NAT); using relay fallback\n");
        return a;
    }
    for (int i = 0; i < OK_REPEATS; i++) send_punch(s, true, peer);
    net.udp_socket = s;
    net.udp_peer = peer;
    uint64_t ping = netplay_now_ms() - start;
    net.ping_ms = ping < 1 ? 1 : (uint32_t)ping;
    // The relay stays until the peer's packets come over the new path: its side of the
    // punching may have timed out (our last answers lost), and then it stays on the relay.
    net.udp_pending = 1;
    std::fprintf(stderr, "rollback: direct P2P UDP established! peer=%s:%u ping=%ums\n",
                 dotted(peer, text, sizeof text), peer.port, net.ping_ms);
    return ATTEMPT_OK;
}
} // namespace

int netplay_try_direct_udp(void) {
    netplay_set_status("ESTABLISHING P2P CONNECTION...");
    platform_socket s = platform_socket_udp();
    platform_endpoint any{{0, 0, 0, 0}, 0}, bound;
    if (s == PLATFORM_SOCKET_INVALID || platform_socket_set_nonblocking(s) != 0 ||
        platform_socket_bind(s, &any) != 0 || platform_socket_local_endpoint(s, &bound) != 0) {
        std::fprintf(stderr, "rollback: no UDP socket for a direct path; using the relay\n");
        platform_socket_close(s);
        return 1;
    }
    platform_socket_set_buffers(s, NETPLAY_UDP_SOCKET_BUFFER);
    attempt a = try_path(s, local_address(bound.port));
    if (a != ATTEMPT_OK) platform_socket_close(s);
    return a != ATTEMPT_FAILED;
}

// The three transports of the session packets (a direct TCP stream, direct UDP datagrams,
// relay payloads through the broker), the bounded socket waits of the connection phases,
// and the receive path that hands the packets that open to the rollback engine
// (netplay_rollback_packets.cpp).
#include "runtime/net/netplay_transport.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/log_repeats.h"
#include "runtime/net/mqtt_link.h"
#include "runtime/net/netplay_keys.h"
#include "runtime/net/netplay_lobby.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_rollback.h"
#include "runtime/net/netplay_state.h"
#include "runtime/net/netplay_udp.h"
#include "runtime/platform/clock.h"

uint32_t netplay_own_role(void) {
    return net.options.mode == NETPLAY_MODE_HOST ? NETPLAY_ROLE_HOST : NETPLAY_ROLE_JOIN;
}

namespace {

bool same_endpoint(const platform_endpoint& a, const platform_endpoint& b) {
    return a.port == b.port && std::memcmp(a.addr, b.addr, 4) == 0;
}

} // namespace

// ---------------------------------------------------------------------------
int socket_ready(platform_socket s, int for_write, int ms) {
    return platform_socket_ready(s, for_write, ms);
}

int wait_socket(platform_socket s, int for_write, uint64_t deadline) {
    if (netplay_now_ms() >= deadline) return failure("Connection timed out.");
    if (!netplay_status_go_on()) return failure("Connection cancelled.");
    if (net.failed) return 0;
    if (socket_ready(s, for_write, 0) > 0) return 1;
    if (socket_ready(s, for_write, 1) < 0) return failure("Network wait error.");
    return 1;
}

namespace {
bool tagged_handshake(const uint8_t* q, size_t n) {
    return n >= sizeof NETPLAY_TAG_HANDSHAKE && std::memcmp(q, NETPLAY_TAG_HANDSHAKE, sizeof NETPLAY_TAG_HANDSHAKE) == 0;
}

// A handshake in the room after ours was bound: the peer's own, published again, goes
// quietly; any other is a stranger's (or a stale session's) and is logged once. The peer
// publishes its handshake again only while it has not bound ours (it did not take our
// handshake, or our confirmation was lost): while nothing but its confirmation has come
// from it, ours and our confirmation go out again, at most every NETPLAY_ANSWER_EVERY_MS.
void later_handshake(const uint8_t* q, size_t n) {
    if (n == relay_handshake_size() && std::memcmp(q + NETPLAY_HANDSHAKE_HEAD, net.peer_public, NETPLAY_PUBLIC_KEY) == 0) {
        const uint64_t now = netplay_now_ms();
        if (net.road.channel.rx_top == 0 && net.own_confirm_length && mqtt_link_up(net.link) &&
            now - net.own_confirm_answered_ms >= NETPLAY_ANSWER_EVERY_MS) {
            net.own_confirm_answered_ms = now;
            uint8_t wire[NETPLAY_HANDSHAKE_PACKET + NETPLAY_HANDSHAKE_PROOF];
            mqtt_link_publish(net.link, net.publish_topic, wire, relay_handshake_wire(net.own_hello, wire), 0,
                              MQTT_SEND_QUIET, now + NETPLAY_ANSWER_PUBLISH_MS);
            mqtt_link_publish(net.link, net.publish_topic, net.own_confirm, net.own_confirm_length, 0, MQTT_SEND_QUIET,
                              now + NETPLAY_ANSWER_PUBLISH_MS);
        }
        return;
    }
    if (log_limit_first(&net_counts.stranger_handshakes))
        std::fprintf(stderr, "rollback: another handshake in the room ignored (the session is bound to its peer)\n");
}

// Every message in front that is no sealed packet is taken away (handshakes published again,
// anything else a stranger sent), so the reader starts at a sealed packet, of whatever kind.
void relay_drop_unsealed(void) {
    for (;;) {
        size_t n = relay_front_size();
        if (n == 0) return;
        const uint8_t* q = net.road.relay_queue;
        if (netplay_sealed_size(q[0]) == n) return;
        if (tagged_handshake(q, n)) later_handshake(q, n);
        else netplay_bad_packet("unsealed relay message after the handshake");
        relay_drop_front(n);
    }
}
} // namespace

size_t relay_front_size(void) {
    const uint8_t* q = net.road.relay_queue;
    const size_t len = net.road.relay_queue_len;
    if (len == 0) return 0;
    size_t n;
    if (tagged_handshake(q, len))
        n = handshake_protocol_of(q, len) == NETPLAY_PROTOCOL ? relay_handshake_size() : NETPLAY_HANDSHAKE_HEAD;
    else if (netplay_sealed_size(q[0]))
        n = netplay_sealed_size(q[0]);
    else
        n = NETPLAY_PACKET_SIZE; // a watched topic's message (a relay room takes none)
    return n < len ? n : len;
}

void relay_drop_front(size_t n) {
    if (n > net.road.relay_queue_len) n = net.road.relay_queue_len;
    std::memmove(net.road.relay_queue, net.road.relay_queue + n, net.road.relay_queue_len - n);
    net.road.relay_queue_len -= n;
}

size_t relay_handshake_size(void) {
    return NETPLAY_HANDSHAKE_PACKET + (net.room_secret_length ? NETPLAY_HANDSHAKE_PROOF : 0);
}

size_t relay_handshake_wire(const uint8_t* hello, uint8_t* out) {
    std::memcpy(out, hello, NETPLAY_HANDSHAKE_PACKET);
    if (!net.room_secret_length) return NETPLAY_HANDSHAKE_PACKET;
    netplay_handshake_proof(net.room_secret, net.room_secret_length, hello, NETPLAY_HANDSHAKE_PACKET,
                            out + NETPLAY_HANDSHAKE_PACKET);
    return NETPLAY_HANDSHAKE_PACKET + NETPLAY_HANDSHAKE_PROOF;
}

int relay_handshake_proven(const uint8_t* q, size_t n) {
    if (n != relay_handshake_size()) return 0;
    return !net.room_secret_length || netplay_handshake_proven(net.room_secret, net.room_secret_length, q,
                                                               NETPLAY_HANDSHAKE_PACKET, q + NETPLAY_HANDSHAKE_PACKET);
}

// The relay queue holds whole messages (the parser takes nothing else), so a reader at the
// start of a packet is at the start of a message. The handshake is not read here: the readers
// want room or session packets.
void relay_drop_strays(void) {
    for (;;) {
        size_t n = relay_front_size();
        if (n == 0) return;
        const uint8_t* q = net.road.relay_queue;
        if (tagged_handshake(q, n)) later_handshake(q, n);
        else if (q[0] != SEAL_CONFIRM) return;
        relay_drop_front(n);
    }
}

stream_take stream_take_sealed(uint8_t* buf, size_t* fill, const char* unframed) {
    if (net.road.relay) {
        // The relay queue holds whole messages: the one in front, whole.
        mqtt_pump_rx();
        relay_drop_unsealed();
        const size_t n = relay_front_size();
        if (n == 0) return net.road.stream_eof ? TAKE_END : TAKE_NONE;
        std::memcpy(buf, net.road.relay_queue, n);
        relay_drop_front(n);
        *fill = n;
        return TAKE_PACKET;
    }
    const stream_take t = tcp_take_sealed(net.stream_socket, buf, fill);
    // No kind: the stream, which only the peer writes, cannot be framed any more.
    if (t == TAKE_FAILED) failure("%s", unframed);
    return t;
}

stream_take tcp_take_sealed(platform_socket s, uint8_t* buf, size_t* fill) {
    // The kind byte first, then as many bytes as the packet's kind has: read as many as the
    // kind expected, one packet of another kind would shift every packet after it.
    for (;;) {
        const size_t want = *fill == 0 ? 1 : netplay_sealed_size(buf[0]);
        if (want == 0) return TAKE_FAILED;
        if (*fill == want) return TAKE_PACKET;
        long n = platform_socket_recv(s, buf + *fill, want - *fill);
        if (n > 0) {
            *fill += (size_t)n;
            continue;
        }
        if (n == 0) return TAKE_END;
        return platform_net_retry(n) ? TAKE_NONE : TAKE_ERROR;
    }
}

sealed_open open_sealed_on(netplay_channel* channel, const uint8_t* in, size_t n, uint8_t wanted, uint8_t* plain,
                           const char* where) {
    uint8_t kind = 0;
    netplay_unseal_result r = netplay_unseal(channel, in, n, plain, &kind);
    // The peer's confirmation, once more (it answers our handshake with it while it waits).
    if (r == UNSEAL_REPLAYED && in[0] == SEAL_CONFIRM) return SEALED_DROPPED;
    if (r != UNSEAL_OK) {
        netplay_seal_dropped(r, where);
        return SEALED_DROPPED;
    }
    if (kind == wanted) return SEALED_WANTED;
    // The peer's confirmation and endpoint message may come again, or late, on the relay.
    if (kind == SEAL_CONFIRM || kind == SEAL_ENDPOINT) return SEALED_DROPPED;
    // The peer's, and not of this phase: a room packet in a race, a session packet in the
    // lobby, a punch datagram on a stream.
    return SEALED_OTHER_KIND;
}

int open_sealed(const uint8_t* in, size_t n, uint8_t wanted, uint8_t* plain, const char* where,
                const char* wrong_kind) {
    switch (open_sealed_on(&net.road.channel, in, n, wanted, plain, where)) {
    case SEALED_WANTED: return 1;
    case SEALED_DROPPED: return 0;
    case SEALED_OTHER_KIND: break;
    }
    return failure("%s", wrong_kind);
}

int send_bytes(const void* bytes, size_t length) {
    // No session packet goes out in the clear: a session without keys sends nothing.
    if (!net.road.channel.keyed) return failure("COULD NOT SECURE THE CONNECTION");
    uint8_t sealed[NETPLAY_SEALED_MAX];
    uint8_t kind = length == NETPLAY_ROOM_PACKET ? SEAL_ROOM : SEAL_SESSION;
    if (netplay_seal_plain_size(kind) != length) return failure("Invalid rollback packet size.");
    size_t n = netplay_seal(&net.road.channel, kind, static_cast<const uint8_t*>(bytes), sealed);
    return send_raw(sealed, n);
}

int send_raw(const void* bytes, size_t length) {
    bool udp = net.udp_socket != PLATFORM_SOCKET_INVALID && (net.udp_direct || net.udp_pending);
    if (udp) {
        // A lost datagram is made good by the next packets, which repeat the inputs.
        platform_socket_sendto(net.udp_socket, bytes, length, &net.udp_peer);
        // Until the peer's packets come over UDP it may still be on the relay only (its side
        // of the punching can have timed out): the packet goes there too.
        if (net.udp_direct) return 1;
    }
    uint64_t deadline = netplay_deadline();
    if (net.road.relay) {
        // The relay is the broker's connection, not the peer's: while it is made again the
        // packet is dropped like any relay message lost on the way (the rollback sends its
        // inputs again), and one the connection refuses makes it again.
        if (!mqtt_link_up(net.link)) return 1;
        mqtt_link_publish(net.link, net.publish_topic, bytes, length, 0, MQTT_SEND_WAIT, deadline);
        return net.failed ? 0 : 1;
    }
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    size_t done = 0;
    while (done < length) {
        long n = platform_socket_send(net.stream_socket, p + done, length - done);
        if (n > 0) {
            done += (size_t)n;
            continue;
        }
        if (n == 0 || !platform_net_retry(n)) {
            // A peer that ended the match may have closed: nothing sent now is awaited, and
            // the ticks up to its end still run from the words it sent.
            if (net_rollback.remote_ended) return 1;
            return failure("Remote peer disconnected while sending.");
        }
        if (!wait_socket(net.stream_socket, 1, deadline)) return 0;
    }
    return 1;
}

datagram_budget::datagram_budget(void)
    : start(platform_counter()), ticks(platform_counter_frequency() / 1000000u * NETPLAY_DATAGRAM_BUDGET_US) {}

bool datagram_budget::spent(void) {
    return ++reads % NETPLAY_DATAGRAMS_PER_LOOK == 0 && platform_counter() - start >= ticks;
}

namespace {
constexpr const char* WRONG_SESSION_KIND = "Invalid rollback packet received.";

// The datagrams waiting at the UDP socket, until it is empty or the time budget is spent. 1
// when a session packet of the peer came in. A datagram from any other address is dropped
// before anything else is looked at.
bool receive_datagrams(void) {
    bool session_packet = false;
    for (datagram_budget budget; !budget.spent();) {
        uint8_t buf[NETPLAY_DATAGRAM_MAX];
        platform_endpoint from;
        long n = platform_socket_recvfrom(net.udp_socket, buf, sizeof buf, &from);
        if (n < 0) break;
        if (!same_endpoint(from, net.udp_peer)) continue;
        if (n == 0 || (size_t)n != netplay_sealed_size(buf[0])) {
            netplay_bad_packet("UDP datagram of the wrong size");
            continue;
        }
        if (buf[0] == SEAL_PUNCH) {
            // A late probe of the hole punching is answered; late answers are expected.
            punch_packet probe;
            if (punch_unwire(buf, (size_t)n, &probe) && !probe.answer) {
                uint8_t out[NETPLAY_SEALED_MAX];
                size_t len = punch_wire(1, out);
                platform_socket_sendto(net.udp_socket, out, len, &from);
            }
            continue;
        }
        uint8_t plain[NETPLAY_SEALED_MAX];
        if (!open_sealed(buf, (size_t)n, SEAL_SESSION, plain, "UDP datagram", WRONG_SESSION_KIND)) {
            if (net.failed) return session_packet;
            continue;
        }
        if (!accept_packet(plain)) return session_packet;
        session_packet = true;
    }
    return session_packet;
}

// The session stream (TCP, or the relay queue). 1 go on, 0 failed.
int receive_stream(void) {
    // Bounded like the datagrams: a peer or broker that never stops sending cannot hold the
    // caller (the frame) here.
    for (uint32_t packets = 0; packets < NETPLAY_STREAM_PACKETS_PER_CALL; packets++) {
        switch (stream_take_sealed(net.road.packet_buffer, &net.road.packet_fill, WRONG_SESSION_KIND)) {
        case TAKE_NONE: return 1;
        case TAKE_END: net.road.stream_eof = 1; return 1;
        case TAKE_ERROR: return failure("Remote peer disconnected.");
        case TAKE_FAILED: return 0;
        case TAKE_PACKET: break;
        }
        const size_t n = net.road.packet_fill;
        net.road.packet_fill = 0;
        uint8_t plain[NETPLAY_SEALED_MAX];
        if (open_sealed(net.road.packet_buffer, n, SEAL_SESSION, plain, net.road.relay ? "relay message" : "stream packet",
                        WRONG_SESSION_KIND)) {
            if (!accept_packet(plain)) return 0;
        } else if (net.failed) {
            return 0;
        }
    }
    return 1;
}

// The peer's packets come over the punched path: the relay is read out once more, its
// retained handshake taken off and the broker connection closed.
void switch_to_udp(void) {
    int ok = receive_stream();
    mqtt_link_take_back(net.link, net.publish_topic);
    netplay_close_socket(&net.stream_socket);
    mqtt_link_close(net.link);
    net.road.relay = 0;
    net.udp_pending = 0;
    net.udp_direct = 1;
    net.road.relay_queue_len = 0;
    net.road.packet_fill = 0;
    if (ok) std::fprintf(stderr, "rollback: the peer's packets arrive over UDP; relay closed\n");
}
} // namespace

int receive_available(void) {
    if (net.udp_socket != PLATFORM_SOCKET_INVALID && (net.udp_direct || net.udp_pending)) {
        bool came = receive_datagrams();
        if (net.failed) return 0;
        if (net.udp_direct) return 1; // the stream is not read in this mode
        if (came) {
            switch_to_udp();
            return net.failed ? 0 : 1;
        }
    }
    return receive_stream();
}

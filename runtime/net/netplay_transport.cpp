// The three transports of the session packets (a direct TCP stream, direct UDP datagrams,
// relay payloads through the broker), the bounded socket waits of the connection phases,
// and the receive path that applies the packets to the rollback state.
#include <cstdio>
#include <cstring>

#include "runtime/net/mqtt.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_state.h"

uint32_t netplay_own_role(void) {
    return net.options.mode == NETPLAY_MODE_HOST ? NETPLAY_ROLE_HOST : NETPLAY_ROLE_JOIN;
}

namespace {

bool same_endpoint(const platform_endpoint& a, const platform_endpoint& b) {
    return a.port == b.port && std::memcmp(a.addr, b.addr, 4) == 0;
}

void apply_input(const input_packet& p) {
    net.peer_heard = 1;
    net.stall_start = 0;
    // An acknowledgement can only name a tick we sent: one beyond them (forged, or from a
    // confused peer) would stop the resends of inputs the peer still lacks, and is ignored.
    // (The older routine took any larger value.) The ticks below the input delay count as
    // sent: both sides know them from the start.
    const bool sent = (net.sent_highest_valid && p.ack <= net.sent_highest) ||
                      p.ack < net.options.input_delay;
    if (p.ack != NETPLAY_NO_ACK && !sent) {
        net.ack_refusals++;
        if (net.ack_refusals <= NETPLAY_ACK_REFUSAL_LOGS)
            std::fprintf(stderr, "rollback: acknowledgement of tick %u past the last input sent; ignored\n",
                         p.ack);
    } else if (p.ack != NETPLAY_NO_ACK && (!net.peer_ack_valid || p.ack > net.peer_ack)) {
        net.peer_ack = p.ack;
        net.peer_ack_valid = 1;
    }
    // Oldest first; a word for a tick already confirmed, or too far ahead for the ring,
    // is not taken.
    for (uint32_t k = p.count; k-- > 0;) {
        uint32_t j = p.tick - k;
        if ((uint64_t)j >= (uint64_t)net.tick + NETPLAY_RING) continue;
        if (net.confirmed_valid && j <= net.confirmed_tick) continue;
        remote_input_slot& s = net.remote_inputs[j % NETPLAY_RING];
        if (s.tick != j) {
            s.tick = j;
            s.buttons = p.words[k];
            s.received = 1;
            s.predicted = 0;
            s.predicted_buttons = 0;
        } else if (!s.received) {
            s.buttons = p.words[k];
            s.received = 1;
        } // else the first copy that arrived stays
        if (j > net.remote_highest) net.remote_highest = j;
    }
    if (!net.remote_contiguous_valid) {
        const remote_input_slot& first = net.remote_inputs[0];
        if (!first.received || first.tick != 0) return;
        net.remote_contiguous = 0;
        net.remote_contiguous_valid = 1;
    }
    for (;;) {
        uint32_t next = net.remote_contiguous + 1;
        const remote_input_slot& s = net.remote_inputs[next % NETPLAY_RING];
        if (!s.received || s.tick != next) break;
        net.remote_contiguous = next;
    }
}

void apply_check(const check_packet& p) {
    check_slot& s = net.checks[p.tick % NETPLAY_RING];
    if (s.flags == 0 || s.tick != p.tick) {
        std::memset(&s, 0, sizeof s);
        s.tick = p.tick;
    }
    s.remote_hash = p.hash;
    s.flags |= CHECK_REMOTE;
    // Only a local hash of a confirmed tick is compared: one that is known but not sent yet
    // may come from a predicted input that a rollback will still correct, and the send of
    // flush_confirmed_checks compares it once the tick is confirmed. (The older routine
    // compared any known local hash, and reported mismatches of races in step.)
    if (!(s.flags & CHECK_LOCAL) || !(s.flags & CHECK_SENT)) return;
    if (s.local_hash == p.hash) {
        net.verified_tick = p.tick;
        return;
    }
    // Only logged: the session goes on.
    std::fprintf(stderr,
                 "rollback: CHECKSUM MISMATCH at confirmed tick %u (local=%016llx remote=%016llx)\n",
                 p.tick, (unsigned long long)s.local_hash, (unsigned long long)p.hash);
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
// The relayed stream's bytes from the front of the relay queue.
long relay_take(void* out, size_t count) {
    if (net.relay_queue_len == 0) return net.stream_eof ? 0 : PLATFORM_NET_WOULD_BLOCK;
    size_t n = count < net.relay_queue_len ? count : net.relay_queue_len;
    std::memcpy(out, net.relay_queue, n);
    std::memmove(net.relay_queue, net.relay_queue + n, net.relay_queue_len - n);
    net.relay_queue_len -= n;
    return (long)n;
}

bool tagged_handshake(const uint8_t* q, size_t n) {
    return n >= sizeof NETPLAY_TAG_HANDSHAKE && std::memcmp(q, NETPLAY_TAG_HANDSHAKE, sizeof NETPLAY_TAG_HANDSHAKE) == 0;
}

// A handshake in the room after ours was bound: the peer's own, published again, goes
// quietly; any other is a stranger's (or a stale session's) and is logged once.
void later_handshake(const uint8_t* q, size_t n) {
    if (n == NETPLAY_HANDSHAKE_PACKET && std::memcmp(q + NETPLAY_HANDSHAKE_HEAD, net.peer_public, NETPLAY_PUBLIC_KEY) == 0)
        return;
    if (net.stranger_handshakes++ == 0)
        std::fprintf(stderr, "rollback: another handshake in the room ignored (the session is bound to its peer)\n");
}

// With keys: every message in front that is not a sealed packet of the kind the reader
// wants is taken away, so the reader starts at one of those.
void relay_drop_unwanted(uint8_t wanted) {
    for (;;) {
        size_t n = relay_front_size();
        if (n == 0) return;
        const uint8_t* q = net.relay_queue;
        if (q[0] == wanted && n == netplay_sealed_size(wanted)) return;
        if (tagged_handshake(q, n)) later_handshake(q, n);
        else if (q[0] == SEAL_CONFIRM || q[0] == SEAL_ENDPOINT) {
            // the peer's confirmation or endpoint message, repeated or late
        } else if (netplay_sealed_size(q[0])) {
            netplay_seal_dropped(UNSEAL_MALFORMED, "relay message of another kind");
        } else {
            netplay_bad_packet("unsealed relay message after the handshake");
        }
        relay_drop_front(n);
    }
}
} // namespace

size_t relay_front_size(void) {
    const uint8_t* q = net.relay_queue;
    const size_t len = net.relay_queue_len;
    if (len == 0) return 0;
    size_t n;
    if (tagged_handshake(q, len))
        n = handshake_protocol_of(q, len) == NETPLAY_PROTOCOL ? NETPLAY_HANDSHAKE_PACKET : NETPLAY_HANDSHAKE_HEAD;
    else if (netplay_sealed_size(q[0]))
        n = netplay_sealed_size(q[0]);
    else if (len >= sizeof NETPLAY_TAG_ENDPOINT && std::memcmp(q, NETPLAY_TAG_ENDPOINT, sizeof NETPLAY_TAG_ENDPOINT) == 0)
        n = NETPLAY_ENDPOINT_PACKET;
    else
        n = NETPLAY_PACKET_SIZE;
    return n < len ? n : len;
}

void relay_drop_front(size_t n) {
    if (n > net.relay_queue_len) n = net.relay_queue_len;
    std::memmove(net.relay_queue, net.relay_queue + n, net.relay_queue_len - n);
    net.relay_queue_len -= n;
}

size_t wire_size(size_t plain) {
    if (!net.channel.keyed) return plain;
    return plain + NETPLAY_SEAL_OVERHEAD;
}

long stream_recv_nonblock(void* out, size_t count) {
    if (!net.relay) return platform_socket_recv(net.stream_socket, out, count);
    if (net.stream_socket != PLATFORM_SOCKET_INVALID) mqtt_pump_rx();
    return relay_take(out, count);
}

// The relay queue holds whole messages (the parser takes nothing else), so a reader at the
// start of a packet is at the start of a message.
void relay_drop_strays(int keep_handshakes) {
    if (net.channel.keyed) {
        // Nothing of the handshake is read any more: the readers want room or session packets.
        for (;;) {
            size_t n = relay_front_size();
            if (n == 0) return;
            const uint8_t* q = net.relay_queue;
            if (tagged_handshake(q, n)) later_handshake(q, n);
            else if (q[0] != SEAL_CONFIRM) return;
            relay_drop_front(n);
        }
    }
    for (;;) {
        const uint8_t* q = net.relay_queue;
        if (net.relay_queue_len >= NETPLAY_ENDPOINT_PACKET &&
            std::memcmp(q, NETPLAY_TAG_ENDPOINT, sizeof NETPLAY_TAG_ENDPOINT) == 0) {
            relay_drop_front(NETPLAY_ENDPOINT_PACKET); // the UDP attempt's, late or repeated
        } else if (!keep_handshakes && net.relay_queue_len >= NETPLAY_PACKET_SIZE &&
                   std::memcmp(q, NETPLAY_TAG_HANDSHAKE, sizeof NETPLAY_TAG_HANDSHAKE) == 0) {
            relay_drop_front(relay_front_size()); // the peer's retained handshake, again
        } else {
            return;
        }
    }
}

long stream_recv_packet(void* out, size_t count, size_t held, int keep_handshakes) {
    if (!net.relay || held != 0) return stream_recv_nonblock(out, count);
    if (net.stream_socket != PLATFORM_SOCKET_INVALID) mqtt_pump_rx();
    if (net.channel.keyed) {
        // The reader wants a whole sealed packet of the size it asks for.
        relay_drop_unwanted(count == netplay_sealed_size(SEAL_ROOM) ? SEAL_ROOM : SEAL_SESSION);
    } else {
        relay_drop_strays(keep_handshakes);
    }
    return relay_take(out, count);
}

int send_bytes(const void* bytes, size_t length) {
    if (!net.channel.keyed) return send_raw(bytes, length);
    uint8_t sealed[NETPLAY_SEALED_MAX];
    uint8_t kind = length == NETPLAY_ROOM_PACKET_SIZE ? SEAL_ROOM : SEAL_SESSION;
    if (netplay_seal_plain_size(kind) != length) return failure("Invalid rollback packet size.");
    size_t n = netplay_seal(&net.channel, kind, static_cast<const uint8_t*>(bytes), sealed);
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
    if (net.relay) {
        if (mqtt_publish_topic(net.stream_socket, net.publish_topic, bytes, length, 0, deadline))
            return 1;
        return failure("Remote peer disconnected while sending.");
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
            if (net.remote_ended) return 1;
            return failure("Remote peer disconnected while sending.");
        }
        if (!wait_socket(net.stream_socket, 1, deadline)) return 0;
    }
    return 1;
}

int send_input_packet(uint32_t t) {
    input_packet p;
    std::memset(&p, 0, sizeof p);
    p.tick = t;
    p.ack = net.remote_contiguous_valid ? net.remote_contiguous : NETPLAY_NO_ACK;
    p.count = t + 1 < NETPLAY_INPUT_WORDS ? t + 1 : NETPLAY_INPUT_WORDS;
    for (uint32_t k = 0; k < p.count; k++) {
        const local_input_slot& s = net.local_inputs[(t - k) % NETPLAY_RING];
        p.words[k] = s.valid && s.tick == t - k ? s.buttons : 0;
    }
    if (!net.sent_highest_valid || t > net.sent_highest) net.sent_highest = t;
    net.sent_highest_valid = 1;
    net.last_send_time = netplay_now_ms();
    uint8_t bytes[NETPLAY_SESSION_PACKET];
    input_encode(&p, bytes);
    return send_bytes(bytes, sizeof bytes);
}

namespace {
// A packet that breaks the rules: sealed, the peer sent it, and the session ends with the
// rule's message; unsealed (a record without keys) it is logged and dropped.
int refuse(const char* why, int sealed) {
    if (sealed) return failure("%s", why);
    netplay_bad_packet(why);
    return 0;
}
} // namespace

// What does not open never gets here: a stranger's packet, a replay or a damaged message
// is dropped before (netplay_seal_dropped). A packet that opened is the peer's, and one that
// breaks the rules (an input count outside 1..8, a hash of a tick that is no multiple of
// 40, an unknown tag or a handshake) ends the session.
int accept_packet(const uint8_t* packet, int sealed) {
    switch (netplay_packet_kind_of(packet, NETPLAY_SESSION_PACKET)) {
    case PACKET_INPUT: {
        input_packet p;
        if (!input_decode(packet, NETPLAY_SESSION_PACKET, &p)) return refuse("Invalid rollback input count.", sealed);
        apply_input(p);
        return 1;
    }
    case PACKET_CHECK: {
        check_packet p;
        if (!check_decode(packet, NETPLAY_SESSION_PACKET, &p)) return refuse("Invalid rollback checksum tick.", sealed);
        apply_check(p);
        return 1;
    }
    case PACKET_END: {
        uint32_t t;
        end_decode(packet, NETPLAY_SESSION_PACKET, &t);
        net.remote_ended = 1;
        net.remote_end_tick = t;
        net.remote_end_count++;
        net.remote_end_time = netplay_now_ms();
        return 1;
    }
    case PACKET_READY:
        net.peer_heard = 1;
        net.stall_start = 0;
        return 1;
    case PACKET_HANDSHAKE: // only the relay drops repeated handshakes before they get here
    case PACKET_UNKNOWN:
        break;
    }
    return refuse("Invalid rollback packet received.", sealed);
}

size_t punch_wire(int answer, uint8_t* out) {
    punch_packet p{answer ? 1u : 0u, netplay_own_role()};
    uint8_t plain[NETPLAY_PUNCH_PACKET];
    punch_encode(&p, plain);
    if (!net.channel.keyed) {
        std::memcpy(out, plain, sizeof plain);
        return sizeof plain;
    }
    return netplay_seal(&net.channel, SEAL_PUNCH, plain, out);
}

int punch_unwire(const uint8_t* in, size_t length, punch_packet* p) {
    if (!net.channel.keyed) return length == NETPLAY_PUNCH_PACKET && punch_decode(in, length, p);
    if (length != netplay_sealed_size(SEAL_PUNCH)) return 0;
    uint8_t plain[NETPLAY_PUNCH_PACKET], kind = 0;
    netplay_unseal_result r = netplay_unseal(&net.channel, in, length, plain, &kind);
    if (r != UNSEAL_OK) {
        netplay_seal_dropped(r, "punch datagram");
        return 0;
    }
    return kind == SEAL_PUNCH && punch_decode(plain, sizeof plain, p);
}

// One whole session packet as it came off the wire (wire_size(32) bytes): opened when the
// session has keys, then applied. 0 when the session failed.
static int take_wire_packet(const uint8_t* bytes, const char* where) {
    if (!net.channel.keyed) {
        accept_packet(bytes);
        return 1;
    }
    uint8_t plain[NETPLAY_SESSION_PACKET], kind = 0;
    netplay_unseal_result r = netplay_unseal(&net.channel, bytes, wire_size(NETPLAY_SESSION_PACKET), plain, &kind);
    if (r != UNSEAL_OK) {
        netplay_seal_dropped(r, where);
        return 1;
    }
    if (kind != SEAL_SESSION) return failure("Invalid rollback packet received.");
    return accept_packet(plain, 1) || !net.failed;
}

namespace {
// The datagrams waiting at the UDP socket. 1 when a session packet of the peer came in.
bool receive_datagrams(void) {
    bool session_packet = false;
    for (uint32_t i = 0; i < NETPLAY_DATAGRAMS_PER_CALL; i++) {
        uint8_t buf[NETPLAY_DATAGRAM_MAX];
        platform_endpoint from;
        long n = platform_socket_recvfrom(net.udp_socket, buf, sizeof buf, &from);
        if (n < 0) break;
        if (!same_endpoint(from, net.udp_peer)) continue;
        if ((size_t)n == wire_size(NETPLAY_PUNCH_PACKET)) {
            // A late probe of the hole punching is answered; late answers are expected.
            punch_packet probe;
            if (punch_unwire(buf, (size_t)n, &probe) && !probe.answer) {
                uint8_t out[NETPLAY_SEALED_MAX];
                size_t len = punch_wire(1, out);
                platform_socket_sendto(net.udp_socket, out, len, &from);
            }
            continue;
        }
        if ((size_t)n == wire_size(NETPLAY_SESSION_PACKET)) {
            uint32_t drops = net.seal_drops, bad = net.bad_packets;
            if (!take_wire_packet(buf, "UDP datagram")) return session_packet;
            if (net.seal_drops == drops && net.bad_packets == bad) session_packet = true;
            continue;
        }
        netplay_bad_packet("UDP datagram of the wrong size");
    }
    return session_packet;
}

// The session stream (TCP, or the relay queue). 1 go on, 0 failed.
int receive_stream(void) {
    // Bounded like the datagrams: a peer or broker that never stops sending cannot hold the
    // caller (the frame) here.
    const size_t unit = wire_size(NETPLAY_SESSION_PACKET);
    for (uint32_t packets = 0; packets < NETPLAY_STREAM_PACKETS_PER_CALL;) {
        long n = stream_recv_packet(net.packet_buffer + net.packet_fill, unit - net.packet_fill, net.packet_fill, 0);
        if (n > 0) {
            net.packet_fill += (size_t)n;
            if (net.packet_fill < unit) continue;
            net.packet_fill = 0;
            packets++;
            if (!net.channel.keyed && net.relay && std::memcmp(net.packet_buffer, NETPLAY_TAG_HANDSHAKE, 8) == 0)
                continue; // the peer's retained handshake, published again
            if (!take_wire_packet(net.packet_buffer, net.relay ? "relay message" : "stream packet")) return 0;
            continue;
        }
        if (n == 0) {
            net.stream_eof = 1;
            return 1;
        }
        if (platform_net_retry(n)) return 1;
        return failure("Remote peer disconnected.");
    }
    return 1;
}

// The peer's packets come over the punched path: the relay is read out once more, its
// retained handshake taken off and the broker connection closed.
void switch_to_udp(void) {
    int ok = receive_stream();
    if (net.stream_socket != PLATFORM_SOCKET_INVALID && net.publish_topic[0])
        mqtt_publish_quiet(net.stream_socket, net.publish_topic, nullptr, 0, 1,
                           netplay_now_ms() + MQTT_CLEAR_CLOSE_MS);
    netplay_close_socket(&net.stream_socket);
    net.relay = 0;
    net.udp_pending = 0;
    net.udp_direct = 1;
    net.relay_queue_len = 0;
    net.packet_fill = 0;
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

// libFuzzer target of the direct UDP receive path and the answer to late hole-punching
// probes, over real sockets on loopback: the session's socket (keyed), the peer's and a
// stranger's. The input's first 9 bytes choose the session's role and rollback ticks; then
// each record is a datagram from the peer or the stranger: raw bytes, or a punch probe or
// answer or an input packet with the input's words, sealed by the peer. Every datagram is
// received; a probe from the peer is answered exactly once, to the peer, sealed; nothing from
// the stranger is taken or answered; an input that opens and breaks the rules ends the
// session with its message, and nothing else does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_keys.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_rollback.h"
#include "runtime/net/netplay_state.h"
#include "runtime/net/netplay_transport.h"

namespace {
platform_socket peer = PLATFORM_SOCKET_INVALID, stranger = PLATFORM_SOCKET_INVALID;
netplay_channel peer_channel; // the peer's side of the session's keys

platform_socket bound(void) {
    platform_socket s = platform_socket_udp();
    platform_endpoint at{{127, 0, 0, 1}, 0};
    if (s == PLATFORM_SOCKET_INVALID || platform_socket_bind(s, &at) != 0 || platform_socket_set_nonblocking(s) != 0)
        std::abort();
    return s;
}

uint32_t word(const uint8_t* p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Datagrams waiting at s, each checked to be a sealed punch answer of the session's role.
int answers_at(platform_socket s, uint32_t role) {
    int n = 0;
    for (;;) {
        uint8_t b[128], plain[NETPLAY_SEALED_MAX], kind = 0;
        platform_endpoint from;
        long got = platform_socket_recvfrom(s, b, sizeof b, &from);
        if (got < 0) return n;
        punch_packet p;
        if (s == peer && (netplay_unseal(&peer_channel, b, (size_t)got, plain, &kind) != UNSEAL_OK ||
                          kind != SEAL_PUNCH))
            std::abort();
        if (s == peer && (!punch_decode(plain, NETPLAY_PUNCH_PACKET, &p) || !p.answer || p.role != role)) std::abort();
        n++;
    }
}

// Lets the session take what was sent, then collects the answers it sent back (read at once,
// so that the peer's receive buffer never fills).
void receive_all(uint32_t role, int* answers) {
    // One call reads the socket until it is empty.
    if (receive_available() != 1 && !(net.failed && net.error[0])) std::abort();
    if (!net.failed && socket_ready(net.udp_socket, 0, 0) != 0) std::abort(); // everything was taken
    *answers += answers_at(peer, role);
    if (answers_at(stranger, role) != 0) std::abort(); // a stranger is never answered
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9) return 0;
    if (peer == PLATFORM_SOCKET_INVALID) {
        peer = bound();
        stranger = bound();
    }
    netplay_reset_session();
    net_counts.bad_packets = NETPLAY_BAD_PACKET_LOGS + 1; // no log lines for dropped packets
    net_counts.seal_drops = NETPLAY_SEAL_DROP_LOGS + 1;
    const bool host = data[8] & 2;
    net.options.mode = host ? NETPLAY_MODE_HOST : NETPLAY_MODE_JOIN;
    fuzz_session_keys().key_net(&peer_channel);
    net.connected = 1;
    net.udp_direct = 1;
    net.udp_socket = bound();
    platform_endpoint mine;
    if (platform_socket_local_endpoint(net.udp_socket, &mine) != 0 ||
        platform_socket_local_endpoint(peer, &net.udp_peer) != 0)
        std::abort();
    net_rollback.tick = word(data);
    net_rollback.confirmed_tick = word(data + 4);
    net_rollback.confirmed_valid = data[8] & 1;
    const uint32_t role = host ? NETPLAY_ROLE_HOST : NETPLAY_ROLE_JOIN;
    data += 9;
    size -= 9;
    int probes = 0, queued = 0, answers = 0;
    while (size >= 2 && !net.failed) {
        const uint8_t kind = data[0], param = data[1];
        data += 2;
        size -= 2;
        uint8_t d[96], plain[NETPLAY_SESSION_PACKET];
        size_t n = 0;
        switch (kind & 3) {
        case 0: // raw bytes
            n = param % 80;
            if (n > size) n = size;
            std::memcpy(d, data, n);
            data += n;
            size -= n;
            break;
        case 1:
        case 2: { // a probe or an answer
            punch_packet p{(uint32_t)(kind & 3) - 1, (uint32_t)(param & 3)};
            punch_encode(&p, plain);
            n = netplay_seal(&peer_channel, SEAL_PUNCH, plain, d);
            break;
        }
        case 3: { // an input packet with the input's ticks and words
            input_packet in;
            std::memset(&in, 0, sizeof in);
            in.count = 1 + param % 8;
            in.tick = size >= 4 ? word(data) : param;
            in.ack = size >= 8 ? word(data + 4) : NETPLAY_NO_ACK;
            for (uint32_t k = 0; k < in.count; k++) in.words[k] = (uint16_t)(param * 31 + k);
            input_encode(&in, plain);
            n = netplay_seal(&peer_channel, SEAL_SESSION, plain, d);
            break;
        }
        }
        // What the receive must answer: a well-formed probe from the peer.
        punch_packet probe;
        if (!(kind & 0x80) && (kind & 3) == 1 && punch_decode(plain, NETPLAY_PUNCH_PACKET, &probe) && !probe.answer)
            probes++;
        if (platform_socket_sendto(kind & 0x80 ? stranger : peer, d, n, &mine) != (long)n) std::abort();
        if (++queued == 16) {
            receive_all(role, &answers);
            queued = 0;
        }
    }
    receive_all(role, &answers);
    if (!net.failed && answers != probes) std::abort();
    netplay_close();
    return 0;
}

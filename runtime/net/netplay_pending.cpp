// A direct host's connections waiting for their handshake, served side by side (the race's
// or the lobby's first joiner, and the lobby's further joiners): each sends its handshake,
// is answered with ours and our key confirmation, and sends its confirmation. A connection
// that sends nothing cannot hold the port: with every place taken, the oldest silent one
// gives its place to the next.
#include <cstdio>
#include <cstring>

#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_state.h"

void pending_remove(uint32_t p) {
    netplay_close_socket(&net.pending[p].socket);
    for (uint32_t i = p; i + 1 < net.pending_count; i++) net.pending[i] = net.pending[i + 1];
    net.pending_count--;
    net.pending[net.pending_count] = netplay_pending{};
    net.pending[net.pending_count].socket = PLATFORM_SOCKET_INVALID;
}

int pending_accept(uint32_t places, uint64_t handshake_ms, char* evicted, size_t evicted_size) {
    if (evicted_size) evicted[0] = 0;
    if (places > NETPLAY_PENDING_JOINERS) places = NETPLAY_PENDING_JOINERS;
    if (places == 0) return 0;
    uint32_t silent = net.pending_count;
    if (net.pending_count >= places) {
        // Every place taken: the oldest connection that has sent nothing yet gives its place
        // up; with none, the connection waits in the port's queue for a place.
        const uint64_t now = netplay_now_ms();
        for (uint32_t p = 0; p < net.pending_count && silent == net.pending_count; p++)
            if (net.pending[p].phase == 0 && net.pending[p].fill == 0 &&
                now - net.pending[p].since >= NETPLAY_SILENT_GRACE_MS)
                silent = p;
        if (silent == net.pending_count) return 0;
    }
    long result;
    platform_endpoint from;
    platform_socket c = platform_socket_accept(net.listen_socket, &from, &result);
    if (c == PLATFORM_SOCKET_INVALID) return platform_net_retry(result) ? 0 : -1;
    if (platform_socket_set_nonblocking(c) != 0) {
        platform_socket_close(c);
        return 0;
    }
    platform_socket_set_nodelay(c);
    if (silent != net.pending_count) {
        if (evicted_size) std::snprintf(evicted, evicted_size, "%s", net.pending[silent].from);
        pending_remove(silent);
    }
    const uint32_t p = net.pending_count++;
    char text[16];
    platform_format_ipv4(from.addr, text, sizeof text);
    std::snprintf(net.pending[p].from, sizeof net.pending[p].from, "%s:%u", text, from.port);
    netplay_pending& e = net.pending[p];
    e.socket = c;
    e.fill = 0;
    e.phase = 0;
    e.since = netplay_now_ms();
    e.deadline = e.since + handshake_ms;
    return 1;
}

uint32_t pending_wait_s(uint32_t p) {
    return (uint32_t)((net.pending[p].deadline - net.pending[p].since + 999) / 1000);
}

namespace {
// A refused connection is told our handshake before it is closed (every protocol's first
// 32 bytes name it), so that program can say why: another version, other game files.
void tell_ours(uint32_t p) {
    uint8_t own[NETPLAY_HANDSHAKE_PACKET];
    netplay_own_handshake(own);
    platform_socket_send(net.pending[p].socket, own, sizeof own);
}

// The complete handshake of connection p: checked, keyed and answered with ours and our
// confirmation. false with why when it is refused.
bool answer(uint32_t p, int refuse_other_files, const char** why, int* differs) {
    handshake_packet h;
    const bool valid = netplay_check_handshake(net.pending[p].rx, NETPLAY_ROLE_JOIN, &h, why, differs);
    if (valid && *differs && refuse_other_files) *why = "game files differ";
    if (!valid || (*differs && refuse_other_files)) {
        tell_ours(p);
        return false;
    }
    // Ours first: the keys come from both handshakes as sent.
    uint8_t own[NETPLAY_HANDSHAKE_PACKET + NETPLAY_SEALED_MAX];
    netplay_own_handshake(own);
    if (!netplay_derive_with(net.pending[p].rx, &net.pending[p].channel)) {
        *why = "INCOMPATIBLE GAME VERSION";
        return false;
    }
    const size_t n =
        NETPLAY_HANDSHAKE_PACKET + netplay_sealed_confirm(&net.pending[p].channel, own + NETPLAY_HANDSHAKE_PACKET);
    if (platform_socket_send(net.pending[p].socket, own, n) != (long)n) {
        *why = "the handshake could not be answered";
        return false;
    }
    return true;
}
} // namespace

pending_step pending_serve(uint32_t p, int refuse_other_files, const char** why, int* differs) {
    *why = nullptr;
    *differs = 0;
    platform_socket s = net.pending[p].socket;
    size_t& fill = net.pending[p].fill;
    // Its handshake at the front, its confirmation after it (the handshake stays for the
    // session's checks).
    const size_t want = net.pending[p].phase ? NETPLAY_HANDSHAKE_PACKET + netplay_sealed_size(SEAL_CONFIRM)
                                             : NETPLAY_HANDSHAKE_PACKET;
    long n = platform_socket_recv(s, net.pending[p].rx + fill, want - fill);
    if (n > 0) fill += (size_t)n;
    if (n == 0 || (n < 0 && !platform_net_retry(n))) {
        *why = "left before its handshake";
        return PENDING_CLOSED;
    }
    if (!net.pending[p].phase && fill >= NETPLAY_HANDSHAKE_HEAD &&
        handshake_protocol_of(net.pending[p].rx, fill) != NETPLAY_PROTOCOL) {
        // Another protocol's handshake is refused on its first 32 bytes.
        tell_ours(p);
        *why = "INCOMPATIBLE GAME VERSION";
        return PENDING_CLOSED;
    }
    if (!net.pending[p].phase && fill == want) {
        if (!answer(p, refuse_other_files, why, differs)) return PENDING_CLOSED;
        net.pending[p].phase = 1;
        return PENDING_WAITING;
    }
    if (net.pending[p].phase && fill == want) {
        if (!netplay_confirm_opens(&net.pending[p].channel, net.pending[p].rx + NETPLAY_HANDSHAKE_PACKET,
                                   want - NETPLAY_HANDSHAKE_PACKET, NETPLAY_ROLE_JOIN)) {
            *why = NETPLAY_NOT_CONFIRMED;
            return PENDING_CLOSED;
        }
        // Checked again for the caller (the fingerprint's difference).
        handshake_packet h;
        const char* ignored;
        netplay_check_handshake(net.pending[p].rx, NETPLAY_ROLE_JOIN, &h, &ignored, differs);
        return PENDING_CONFIRMED;
    }
    if (netplay_now_ms() >= net.pending[p].deadline) {
        *why = nullptr; // the caller names its wait
        return PENDING_CLOSED;
    }
    return PENDING_WAITING;
}

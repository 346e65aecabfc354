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
    netplay_close_socket(&net.pending_sockets[p]);
    for (uint32_t i = p; i + 1 < net.pending_count; i++) {
        net.pending_sockets[i] = net.pending_sockets[i + 1];
        std::memcpy(net.pending_rx[i], net.pending_rx[i + 1], sizeof net.pending_rx[i]);
        std::memcpy(net.pending_from[i], net.pending_from[i + 1], sizeof net.pending_from[i]);
        net.pending_fill[i] = net.pending_fill[i + 1];
        net.pending_since[i] = net.pending_since[i + 1];
        net.pending_deadline[i] = net.pending_deadline[i + 1];
        net.pending_channel[i] = net.pending_channel[i + 1];
        net.pending_phase[i] = net.pending_phase[i + 1];
    }
    net.pending_count--;
    net.pending_sockets[net.pending_count] = PLATFORM_SOCKET_INVALID;
    net.pending_fill[net.pending_count] = 0;
    net.pending_phase[net.pending_count] = 0;
    net.pending_from[net.pending_count][0] = 0;
    netplay_channel_clear(&net.pending_channel[net.pending_count]);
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
            if (net.pending_phase[p] == 0 && net.pending_fill[p] == 0 &&
                now - net.pending_since[p] >= NETPLAY_SILENT_GRACE_MS)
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
        if (evicted_size) std::snprintf(evicted, evicted_size, "%s", net.pending_from[silent]);
        pending_remove(silent);
    }
    const uint32_t p = net.pending_count++;
    char text[16];
    platform_format_ipv4(from.addr, text, sizeof text);
    std::snprintf(net.pending_from[p], sizeof net.pending_from[p], "%s:%u", text, from.port);
    net.pending_sockets[p] = c;
    net.pending_fill[p] = 0;
    net.pending_phase[p] = 0;
    net.pending_since[p] = netplay_now_ms();
    net.pending_deadline[p] = net.pending_since[p] + handshake_ms;
    return 1;
}

uint32_t pending_wait_s(uint32_t p) {
    return (uint32_t)((net.pending_deadline[p] - net.pending_since[p] + 999) / 1000);
}

namespace {
// A refused connection is told our handshake before it is closed (every protocol's first
// 32 bytes name it), so that program can say why: another version, other game files.
void tell_ours(uint32_t p) {
    uint8_t own[NETPLAY_HANDSHAKE_PACKET];
    netplay_own_handshake(own);
    platform_socket_send(net.pending_sockets[p], own, sizeof own);
}

// The complete handshake of connection p: checked, keyed and answered with ours and our
// confirmation. false with why when it is refused.
bool answer(uint32_t p, int refuse_other_files, const char** why, int* differs) {
    handshake_packet h;
    const bool valid = netplay_check_handshake(net.pending_rx[p], NETPLAY_ROLE_JOIN, &h, why, differs);
    if (valid && *differs && refuse_other_files) *why = "game files differ";
    if (!valid || (*differs && refuse_other_files)) {
        tell_ours(p);
        return false;
    }
    // Ours first: the keys come from both handshakes as sent.
    uint8_t own[NETPLAY_HANDSHAKE_PACKET + NETPLAY_SEALED_MAX];
    netplay_own_handshake(own);
    if (!netplay_derive_with(net.pending_rx[p], &net.pending_channel[p])) {
        *why = "INCOMPATIBLE GAME VERSION";
        return false;
    }
    const size_t n =
        NETPLAY_HANDSHAKE_PACKET + netplay_sealed_confirm(&net.pending_channel[p], own + NETPLAY_HANDSHAKE_PACKET);
    if (platform_socket_send(net.pending_sockets[p], own, n) != (long)n) {
        *why = "the handshake could not be answered";
        return false;
    }
    return true;
}
} // namespace

pending_step pending_serve(uint32_t p, int refuse_other_files, const char** why, int* differs) {
    *why = nullptr;
    *differs = 0;
    platform_socket s = net.pending_sockets[p];
    size_t& fill = net.pending_fill[p];
    // Its handshake at the front, its confirmation after it (the handshake stays for the
    // session's checks).
    const size_t want = net.pending_phase[p] ? NETPLAY_HANDSHAKE_PACKET + netplay_sealed_size(SEAL_CONFIRM)
                                             : NETPLAY_HANDSHAKE_PACKET;
    long n = platform_socket_recv(s, net.pending_rx[p] + fill, want - fill);
    if (n > 0) fill += (size_t)n;
    if (n == 0 || (n < 0 && !platform_net_retry(n))) {
        *why = "left before its handshake";
        return PENDING_CLOSED;
    }
    if (!net.pending_phase[p] && fill >= NETPLAY_HANDSHAKE_HEAD &&
        handshake_protocol_of(net.pending_rx[p], fill) != NETPLAY_PROTOCOL) {
        // Another protocol's handshake is refused on its first 32 bytes.
        tell_ours(p);
        *why = "INCOMPATIBLE GAME VERSION";
        return PENDING_CLOSED;
    }
    if (!net.pending_phase[p] && fill == want) {
        if (!answer(p, refuse_other_files, why, differs)) return PENDING_CLOSED;
        net.pending_phase[p] = 1;
        return PENDING_WAITING;
    }
    if (net.pending_phase[p] && fill == want) {
        if (!netplay_confirm_opens(&net.pending_channel[p], net.pending_rx[p] + NETPLAY_HANDSHAKE_PACKET,
                                   want - NETPLAY_HANDSHAKE_PACKET, NETPLAY_ROLE_JOIN)) {
            *why = NETPLAY_NOT_CONFIRMED;
            return PENDING_CLOSED;
        }
        // Checked again for the caller (the fingerprint's difference).
        handshake_packet h;
        const char* ignored;
        netplay_check_handshake(net.pending_rx[p], NETPLAY_ROLE_JOIN, &h, &ignored, differs);
        return PENDING_CONFIRMED;
    }
    if (netplay_now_ms() >= net.pending_deadline[p]) {
        *why = nullptr; // the caller names its wait
        return PENDING_CLOSED;
    }
    return PENDING_WAITING;
}

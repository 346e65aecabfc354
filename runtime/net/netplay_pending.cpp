// A direct host's connections waiting for their handshake, served side by side (the race's
// or the lobby's first joiner, and the lobby's further joiners): each sends its handshake,
// is answered with ours and our key confirmation, and sends its confirmation. A connection
// cannot hold the port: with every place taken, the oldest silent one gives its place to
// the next; one whose handshake is not whole within a second of its first byte is closed;
// the port's queue is emptied on every pass. Nothing costs a key derivation before a whole
// handshake.
#include "runtime/net/netplay_pending.h"

#include <cstdio>
#include <cstring>

#include "runtime/net/netplay_keys.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_state.h"

void pending_remove(uint32_t p) {
    netplay_close_socket(&net.pending[p].socket);
    for (uint32_t i = p; i + 1 < net.pending_count; i++) net.pending[i] = net.pending[i + 1];
    net.pending_count--;
    net.pending[net.pending_count] = netplay_pending{};
    net.pending[net.pending_count].socket = PLATFORM_SOCKET_INVALID;
}

namespace {
void report(const netplay_pending& e, netplay_refusal reason, char* closed, size_t closed_size, netplay_refusal* why) {
    if (closed_size) std::snprintf(closed, closed_size, "%s", e.from);
    *why = reason;
}

// One connection that must go before another is taken, reported and removed: a queued one
// whose connection failed (a connect aborted at once), or, while one waits in the queue, the
// oldest placed one that has sent nothing for the grace. false when there is none.
bool make_room(char* closed, size_t closed_size, netplay_refusal* why) {
    const uint32_t places = net.pending_places;
    for (uint32_t p = places; p < net.pending_count; p++)
        if (platform_socket_pending_error(net.pending[p].socket) != 0) {
            report(net.pending[p], REFUSAL_LEFT, closed, closed_size, why);
            pending_remove(p);
            return true;
        }
    if (net.pending_count <= places) return false;
    const uint64_t now = netplay_now_ms();
    for (uint32_t p = 0; p < places; p++) {
        const netplay_pending& e = net.pending[p];
        if (e.placed && e.phase == 0 && e.fill == 0 && now - e.since >= NETPLAY_SILENT_GRACE_MS) {
            report(e, REFUSAL_SILENT, closed, closed_size, why);
            pending_remove(p);
            return true;
        }
    }
    return false;
}
} // namespace

uint32_t pending_served(void) { return net.pending_count < net.pending_places ? net.pending_count : net.pending_places; }

int pending_accept(uint32_t places, uint64_t handshake_ms, char* closed, size_t closed_size, netplay_refusal* why) {
    if (closed_size) closed[0] = 0;
    *why = REFUSAL_NONE;
    if (places > NETPLAY_PENDING_JOINERS) places = NETPLAY_PENDING_JOINERS;
    net.pending_places = places;
    if (places == 0) return 0;
    if (make_room(closed, closed_size, why)) return 1;
    long result;
    platform_endpoint from;
    platform_socket c = platform_socket_accept(net.listen_socket, &from, &result);
    if (c == PLATFORM_SOCKET_INVALID) return platform_net_retry(result) ? 0 : -1;
    if (platform_socket_set_nonblocking(c) != 0) {
        platform_socket_close(c);
        return 1;
    }
    platform_socket_set_nodelay(c);
    netplay_pending e{};
    char text[16];
    platform_format_ipv4(from.addr, text, sizeof text);
    std::snprintf(e.from, sizeof e.from, "%s:%u", text, from.port);
    e.socket = c;
    e.since = netplay_now_ms();
    e.wait_ms = handshake_ms;
    if (net.pending_count >= places + NETPLAY_PENDING_QUEUE) {
        // Every place and the queue taken: the newcomer goes (the port's own queue is emptied
        // on every pass all the same, so a flood never keeps a connect waiting outside it).
        report(e, REFUSAL_NO_PLACE, closed, closed_size, why);
        platform_socket_close(c);
        return 1;
    }
    net.pending[net.pending_count++] = e;
    return 1;
}

int pending_accept_all(uint32_t places, uint64_t handshake_ms, void (*closed)(const char* from, netplay_refusal why)) {
    char from[24];
    netplay_refusal why;
    for (uint32_t k = 0; k < NETPLAY_ACCEPTS_PER_PASS; k++) {
        const int a = pending_accept(places, handshake_ms, from, sizeof from, &why);
        if (a < 0) return -1;
        if (a == 0) return (int)k;
        if (why != REFUSAL_NONE && closed) closed(from, why);
    }
    return (int)NETPLAY_ACCEPTS_PER_PASS;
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
bool answer(uint32_t p, int refuse_other_files, netplay_refusal* why, int* differs) {
    handshake_packet h;
    const bool valid = netplay_check_handshake(net.pending[p].rx, NETPLAY_ROLE_JOIN, &h, why, differs);
    if (valid && *differs && refuse_other_files) *why = REFUSAL_FILES;
    if (!valid || (*differs && refuse_other_files)) {
        tell_ours(p);
        return false;
    }
    // Ours first: the keys come from both handshakes as sent.
    uint8_t own[NETPLAY_HANDSHAKE_PACKET + NETPLAY_SEALED_MAX];
    netplay_own_handshake(own);
    if (!netplay_derive_with(net.pending[p].rx, &net.pending[p].channel)) {
        *why = REFUSAL_VERSION;
        return false;
    }
    const size_t n =
        NETPLAY_HANDSHAKE_PACKET + netplay_sealed_confirm(&net.pending[p].channel, own + NETPLAY_HANDSHAKE_PACKET);
    if (platform_socket_send(net.pending[p].socket, own, n) != (long)n) {
        *why = REFUSAL_NOT_ANSWERED;
        return false;
    }
    return true;
}
} // namespace

pending_step pending_serve(uint32_t p, int refuse_other_files, netplay_refusal* why, int* differs) {
    *why = REFUSAL_NONE;
    *differs = 0;
    netplay_pending& e = net.pending[p];
    if (!e.placed) {
        // Its wait for a place is over: its handshake's time begins.
        e.placed = 1;
        e.since = netplay_now_ms();
        e.deadline = e.since + e.wait_ms;
    }
    platform_socket s = net.pending[p].socket;
    size_t& fill = net.pending[p].fill;
    // Its handshake at the front, its confirmation after it (the handshake stays for the
    // session's checks).
    const size_t want = net.pending[p].phase ? NETPLAY_HANDSHAKE_PACKET + netplay_sealed_size(SEAL_CONFIRM)
                                             : NETPLAY_HANDSHAKE_PACKET;
    long n = platform_socket_recv(s, net.pending[p].rx + fill, want - fill);
    if (n > 0 && fill == 0 && !net.pending[p].phase) net.pending[p].first_byte = netplay_now_ms();
    if (n > 0) fill += (size_t)n;
    if (n == 0 || (n < 0 && !platform_net_retry(n))) {
        *why = REFUSAL_LEFT;
        return PENDING_CLOSED;
    }
    if (!net.pending[p].phase && fill >= NETPLAY_HANDSHAKE_HEAD &&
        handshake_protocol_of(net.pending[p].rx, fill) != NETPLAY_PROTOCOL) {
        // Another protocol's handshake is refused on its first 32 bytes.
        tell_ours(p);
        *why = REFUSAL_VERSION;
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
            *why = REFUSAL_NOT_CONFIRMED;
            return PENDING_CLOSED;
        }
        // Checked again for the caller (the fingerprint's difference).
        handshake_packet h;
        netplay_refusal ignored;
        netplay_check_handshake(net.pending[p].rx, NETPLAY_ROLE_JOIN, &h, &ignored, differs);
        return PENDING_CONFIRMED;
    }
    const uint64_t now = netplay_now_ms();
    if (!net.pending[p].phase && fill && now - net.pending[p].first_byte >= NETPLAY_HANDSHAKE_PROGRESS_MS) {
        // A place is kept only while the handshake comes: a whole one is a single segment,
        // so one begun and not whole within the second is a stranger's hold on the place.
        *why = REFUSAL_STALLED;
        return PENDING_CLOSED;
    }
    if (now >= net.pending[p].deadline) {
        *why = REFUSAL_TIMED_OUT; // the texts name its wait
        return PENDING_CLOSED;
    }
    return PENDING_WAITING;
}

// libFuzzer target of the lobby's room exchange at a host: the main peer's bytes through
// the relay queue (room packets, repeated handshakes, endpoint messages, anything), and a
// further joiner over a real loopback connection that sends the input's other bytes in
// pieces (a handshake first, or not). Every call goes on or ends with a recorded error; the
// slot counts and the buffers' fills stay in their bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <cstdio>

#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_state.h"

namespace {
platform_socket listener = PLATFORM_SOCKET_INVALID;
platform_endpoint listen_at{{127, 0, 0, 1}, 0};
constexpr uint64_t kFingerprint = 0x0102030405060708ull;

#define check(ok) check_at(ok, __LINE__)
void check_at(bool ok, int line) {
    if (!ok) {
        fprintf(stderr, "check failed at line %d\n", line);
        __builtin_trap();
    }
}

void check_bounds(void) {
    check(net.extra_count <= NETPLAY_MAX_EXTRA);
    check(net.pending_count <= NETPLAY_PENDING_JOINERS);
    check(net.extra_count + net.pending_count <= NETPLAY_MAX_EXTRA);
    check(net.player_count == net.extra_count + 2);
    if (!net.failed) check(net.room_rx_fill < NETPLAY_ROOM_PACKET_SIZE);
    for (uint32_t e = 0; e < net.extra_count; e++) check(net.extra_rx_fill[e] < NETPLAY_ROOM_PACKET_SIZE);
    for (uint32_t p = 0; p < net.pending_count; p++) check(net.pending_fill[p] < NETPLAY_PACKET_SIZE);
    for (const auto& t : net.player_title) check(std::memchr(t, 0, sizeof t) != nullptr);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    if (listener == PLATFORM_SOCKET_INVALID) {
        listener = platform_socket_tcp();
        if (platform_socket_bind(listener, &listen_at) != 0 || platform_socket_listen(listener, 8) != 0 ||
            platform_socket_local_endpoint(listener, &listen_at) != 0 ||
            platform_socket_set_nonblocking(listener) != 0)
            std::abort();
    }
    netplay_reset_session();
    net.bad_packets = net.joiner_refusals = NETPLAY_BAD_PACKET_LOGS + 1; // quiet
    net.options.mode = NETPLAY_MODE_HOST;
    net.options.timeout_ms = 60000;
    net.options.mod_compatible = data[0] & 1;
    net.local_fingerprint = kFingerprint;
    net.connected = 1;
    net.player_count = 2;
    net.relay = 1; // the main peer through the relay queue; nothing is sent to it
    net.last_heard_time = netplay_now_ms();
    net.listen_socket = listener;
    room_info own{};
    own.car = 3;
    own.laps = 1;
    own.options_revision = 1;
    room_packet_encode(0, &own, net.room_last_sent);
    net.room_sent_valid = 1;
    net.room_last_send_time = netplay_now_ms(); // not resent within the input

    // The input: a split point, then the main peer's bytes and the joiner's bytes.
    size_t split = (size_t)data[1] * (size - 2) / 255;
    const uint8_t* main_bytes = data + 2;
    const uint8_t* joiner_bytes = data + 2 + split;
    size_t main_len = split, joiner_len = size - 2 - split;
    if (main_len > NETPLAY_RELAY_QUEUE_SIZE) main_len = NETPLAY_RELAY_QUEUE_SIZE;
    std::memcpy(net.relay_queue, main_bytes, main_len);
    net.relay_queue_len = main_len;

    platform_socket joiner = platform_socket_tcp();
    // A connect cut short by the fuzzer's timer signal goes on by itself.
    long c = platform_socket_connect(joiner, &listen_at);
    if (c != 0 && !(platform_net_retry(c) && platform_socket_ready(joiner, 1, 1000) > 0 &&
                    platform_socket_pending_error(joiner) == 0))
        std::abort();
    room_info peer;
    int received;
    int going = 1;
    // A joiner's handshake when the first joiner byte says so; then the rest in pieces.
    if (joiner_len > 0 && (joiner_bytes[0] & 1)) {
        handshake_packet h{NETPLAY_PROTOCOL, NETPLAY_ROLE_JOIN, 2, 0, kFingerprint, {}};
        static netplay_keypair keys;
        if (!keys.public_key[0]) netplay_keypair_make(&keys);
        std::memcpy(h.public_key, keys.public_key, sizeof h.public_key);
        uint8_t b[NETPLAY_HANDSHAKE_PACKET];
        handshake_encode(&h, b);
        platform_socket_send(joiner, b, sizeof b);
    }
    size_t at = joiner_len > 0 ? 1 : 0;
    for (int round = 0; going && round < 64; round++) {
        going = netplay_lobby_exchange(&own, &peer, &received);
        check_bounds();
        if (received) check(room_info_check(&peer, 1) == 1);
        if (at < joiner_len) {
            size_t piece = 1 + joiner_bytes[at] % 80;
            at++;
            if (piece > joiner_len - at) piece = joiner_len - at;
            if (piece) platform_socket_send(joiner, joiner_bytes + at, piece);
            at += piece;
        } else if (net.relay_queue_len == 0) {
            break;
        }
    }
    check(going || net.failed);
    // Closed with a reset, so that tens of thousands of inputs leave no TIME_WAIT behind
    // and the loopback ports do not run out.
    linger reset{1, 0};
    ::setsockopt((int)joiner, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    platform_socket_close(joiner);
    if (going) {
        netplay_lobby_exchange(&own, &peer, &received);
        check_bounds();
    }
    net.listen_socket = PLATFORM_SOCKET_INVALID; // kept for the next input
    netplay_reset_session();
    return 0;
}

// libFuzzer target of the lobby's room exchange at a keyed host: the main peer's messages
// through the relay queue (room packets it sealed, repeated handshakes, anything), and a
// further joiner over a real loopback connection that sends, in pieces, a handshake and its
// key confirmation first (or not), then room packets it sealed or the input's bytes as they
// are. Every call goes on or ends with a recorded error; the slot counts and the buffers'
// fills stay in their bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_keys.h"
#include "runtime/net/netplay_lobby.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_state.h"

namespace {
platform_socket listener = PLATFORM_SOCKET_INVALID;
platform_endpoint listen_at{{127, 0, 0, 1}, 0};
constexpr uint64_t kFingerprint = 7; // the fixed keys' handshakes carry it

#define check(ok) check_at(ok, __LINE__)
void check_at(bool ok, int line) {
    if (!ok) {
        fprintf(stderr, "check failed at line %d\n", line);
        __builtin_trap();
    }
}

void check_bounds(void) {
    check(net_room.extra_count <= NETPLAY_MAX_EXTRA);
    check(net.pending_count <= NETPLAY_PENDING_JOINERS + NETPLAY_PENDING_QUEUE);
    check(net_room.extra_count + pending_served() <= NETPLAY_MAX_EXTRA);
    check(net_room.player_count == net_room.extra_count + 2);
    if (!net.failed) check(net_room.room_rx_fill < netplay_sealed_size(SEAL_ROOM));
    // A further joiner's room packets are sealed with its own keys.
    for (uint32_t e = 0; e < net_room.extra_count; e++) {
        check(net_room.extras[e].channel.keyed == 1);
        check(net_room.extras[e].rx_fill < netplay_sealed_size(SEAL_ROOM));
    }
    // A waiting connection's buffer holds its handshake, then its confirmation after it.
    for (uint32_t p = 0; p < net.pending_count; p++)
        check(net.pending[p].phase ? net.pending[p].fill >= NETPLAY_HANDSHAKE_PACKET &&
                                         net.pending[p].fill < NETPLAY_HANDSHAKE_PACKET + netplay_sealed_size(SEAL_CONFIRM)
                                   : net.pending[p].fill < NETPLAY_HANDSHAKE_PACKET);
    for (const auto& s : net_room.slots) check(std::memchr(s.player.title, 0, sizeof s.player.title) != nullptr);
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
    net_counts.bad_packets = NETPLAY_BAD_PACKET_LOGS + 1; // quiet
    net_counts.joiner_refusals = NETPLAY_REFUSAL_LOGS + 1;
    net.options.mode = NETPLAY_MODE_HOST;
    net.options.timeout_ms = 60000;
    net.options.mod_compatible = data[0] & 1;
    net.local_fingerprint = kFingerprint;
    net.connected = 1;
    net_room.player_count = 2;
    net.road.relay = 1; // the main peer through the relay queue; nothing is sent to it
    net_room.last_heard_time = netplay_now_ms();
    net.listen_socket = listener;
    const fuzz_keys& keys = fuzz_session_keys();
    netplay_channel main_peer, joiner_channel;
    keys.key_net(&main_peer);
    keys.channel(false, &joiner_channel); // a further joiner with the joiner's fixed keys
    room_info own{};
    own.car = 3;
    own.laps = 1;
    own.options_revision = 1;
    room_packet_encode(0, &own, net_room.room_last_sent);
    net_room.room_sent_valid = 1;
    net_room.room_last_send_time = netplay_now_ms(); // not resent within the input

    // The input: a split point, then the main peer's bytes and the joiner's bytes. Each
    // part is records: a byte that says sealed (bit 0) or not, then up to a room packet's bytes.
    size_t split = (size_t)data[1] * (size - 2) / 255;
    const uint8_t* main_bytes = data + 2;
    const uint8_t* joiner_bytes = data + 2 + split;
    size_t main_len = split, joiner_len = size - 2 - split;
    auto records = [](const uint8_t* b, size_t n, netplay_channel* c) {
        std::string out;
        while (n > 0) {
            const bool sealed = b[0] & 1;
            uint8_t plain[NETPLAY_ROOM_PACKET] = {}, wire[NETPLAY_SEALED_MAX];
            size_t k = n - 1 < sizeof plain ? n - 1 : sizeof plain;
            std::memcpy(plain, b + 1, k);
            if (sealed) out.append(reinterpret_cast<char*>(wire), netplay_seal(c, SEAL_ROOM, plain, wire));
            else out.append(reinterpret_cast<char*>(plain), k);
            b += 1 + k;
            n -= 1 + k;
        }
        return out;
    };
    // The main peer's messages, each whole, as the relay queue holds them.
    const std::string main_stream = records(main_bytes, main_len, &main_peer);
    main_len = main_stream.size() < NETPLAY_RELAY_QUEUE_SIZE ? main_stream.size() : NETPLAY_RELAY_QUEUE_SIZE;
    std::memcpy(net.road.relay_queue, main_stream.data(), main_len);
    net.road.relay_queue_len = main_len;

    platform_socket joiner = platform_socket_tcp();
    // A connect cut short by the fuzzer's timer signal goes on by itself.
    long c = platform_socket_connect(joiner, &listen_at);
    if (c != 0 && !(platform_net_retry(c) && platform_socket_ready(joiner, 1, 1000) > 0 &&
                    platform_socket_pending_error(joiner) == 0))
        std::abort();
    room_info peer;
    int received;
    int going = 1;
    // A joiner's handshake and key confirmation when the first joiner byte says so; then
    // its records. The pieces' sizes come from the records' bytes.
    std::string joiner_stream;
    if (joiner_len > 0 && (joiner_bytes[0] & 1)) {
        uint8_t confirm[NETPLAY_SESSION_PACKET], wire[NETPLAY_SEALED_MAX];
        confirm_encode(NETPLAY_ROLE_JOIN, confirm);
        joiner_stream.append(reinterpret_cast<const char*>(keys.hello[1]), NETPLAY_HANDSHAKE_PACKET);
        joiner_stream.append(reinterpret_cast<char*>(wire), netplay_seal(&joiner_channel, SEAL_CONFIRM, confirm, wire));
    }
    if (joiner_len > 0) joiner_stream += records(joiner_bytes + 1, joiner_len - 1, &joiner_channel);
    size_t at = 0;
    for (int round = 0; going && round < 64; round++) {
        going = netplay_lobby_exchange(&own, &peer, &received);
        check_bounds();
        if (received) check(room_info_check(&peer, 1) == 1);
        if (at < joiner_stream.size()) {
            size_t piece = 1 + (uint8_t)joiner_stream[at] % 80;
            if (piece > joiner_stream.size() - at) piece = joiner_stream.size() - at;
            platform_socket_send(joiner, joiner_stream.data() + at, piece);
            at += piece;
        } else if (net.road.relay_queue_len == 0) {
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

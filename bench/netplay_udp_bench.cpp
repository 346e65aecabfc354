// What a flood of junk datagrams into a punched race's UDP port costs the frame: one
// receive_available call that finds N datagrams from another address and then one sealed
// input packet of the peer's in the socket (all on loopback). N = 267 is a frame's share of
// 16,000 datagrams a second at 60 frames a second, N = 1000 a burst of 60,000 a second; N = 0
// is the peer's packet alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "runtime/net/netplay_crypto.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_rollback.h"
#include "runtime/net/netplay_state.h"
#include "runtime/net/netplay_transport.h"

namespace {
platform_socket bound_at(uint8_t last) {
    platform_socket s = platform_socket_udp();
    platform_endpoint at{{127, 0, 0, last}, 0};
    platform_socket_bind(s, &at);
    platform_socket_set_nonblocking(s);
    return s;
}

// This side a joiner on direct UDP, keyed with the host whose channel seals into peer.
bool keyed_session(netplay_channel* peer) {
    netplay_reset_session();
    net.options.mode = NETPLAY_MODE_JOIN;
    net.connected = 1;
    net.udp_direct = 1;
    net.udp_socket = bound_at(1);
    platform_socket_set_buffers(net.udp_socket, NETPLAY_UDP_SOCKET_BUFFER);
    netplay_keypair host, joiner;
    if (!netplay_keypair_make(&host) || !netplay_keypair_make(&joiner)) return false;
    uint8_t hello_h[NETPLAY_HANDSHAKE_PACKET] = {1}, hello_j[NETPLAY_HANDSHAKE_PACKET] = {2};
    return netplay_channel_derive(&net.road.channel, 0, &joiner, host.public_key, hello_h, hello_j, sizeof hello_h,
                                  nullptr, 0) &&
           netplay_channel_derive(peer, 1, &host, joiner.public_key, hello_h, hello_j, sizeof hello_h, nullptr, 0);
}

void BM_FrameWithJunkDatagrams(benchmark::State& state) {
    const int junk_count = (int)state.range(0);
    netplay_channel peer_channel{};
    if (!keyed_session(&peer_channel)) {
        state.SkipWithError("no keys");
        return;
    }
    platform_socket peer = bound_at(1), stranger = bound_at(5);
    platform_endpoint mine;
    platform_socket_local_endpoint(net.udp_socket, &mine);
    platform_socket_local_endpoint(peer, &net.udp_peer);
    uint8_t junk[NETPLAY_SEALED_MAX] = {SEAL_SESSION};
    input_packet p{};
    p.tick = 0;
    p.ack = NETPLAY_NO_ACK;
    p.count = 1;
    uint8_t plain[NETPLAY_SESSION_PACKET], sealed[NETPLAY_SEALED_MAX];
    input_encode(&p, plain);
    long later = 0, resent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < junk_count; i++) {
            junk[1] = (uint8_t)i;
            platform_socket_sendto(stranger, junk, netplay_sealed_size(SEAL_SESSION), &mine);
        }
        const size_t n = netplay_seal(&peer_channel, SEAL_SESSION, plain, sealed);
        platform_socket_sendto(peer, sealed, n, &mine);
        net_rollback.remote_inputs[0].received = 0;
        state.ResumeTiming();
        if (!receive_available()) {
            state.SkipWithError(netplay_error());
            break;
        }
        // A call that spent its time budget (the thread was descheduled) leaves the rest to
        // the next; counted. The kernel drops what the receive buffer cannot hold (the session
        // asks for 1 MiB, the system may grant less), the peer's packet last: after 50 ms
        // without it, it is sealed and sent again (counted: the time is then no figure of the
        // junk's cost).
        for (auto since = std::chrono::steady_clock::now(); !net_rollback.remote_inputs[0].received; later++) {
            if (std::chrono::steady_clock::now() - since > std::chrono::milliseconds(50)) {
                platform_socket_sendto(peer, sealed, netplay_seal(&peer_channel, SEAL_SESSION, plain, sealed), &mine);
                since = std::chrono::steady_clock::now();
                resent++;
            }
            receive_available();
        }
    }
    state.counters["junk"] = junk_count;
    state.counters["later_calls"] = (double)later;
    state.counters["peer_resent"] = (double)resent;
    platform_socket_close(peer);
    platform_socket_close(stranger);
    netplay_close();
    netplay_set_defaults();
}
BENCHMARK(BM_FrameWithJunkDatagrams)->Arg(0)->Arg(267)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();

// What the session's keys and seals cost: the handshake's added work on both sides (two key
// pairs, both channels, both key confirmations sealed and opened) and a tick's added work for
// one input packet (encoded and sealed by one side, opened and decoded by the other, and the
// same plain packet alone for comparison). One thread.
#include <benchmark/benchmark.h>

#include <cstring>

#include "runtime/net/netplay_crypto.h"
#include "runtime/net/netplay_packets.h"

namespace {
struct side {
    netplay_keypair keys;
    uint8_t hello[NETPLAY_HANDSHAKE_PACKET];
    netplay_channel channel;
};

void make_side(side* s, uint32_t role) {
    netplay_keypair_make(&s->keys);
    handshake_packet h{NETPLAY_PROTOCOL, role, 2, 0, 0x1122334455667788ull, {}, {}};
    std::memcpy(h.public_key, s->keys.public_key, sizeof h.public_key);
    handshake_encode(&h, s->hello);
}

const uint8_t kSecret[NETPLAY_KEY] = {7, 7, 7};

void derive(side* host, side* joiner) {
    netplay_channel_derive(&host->channel, 1, &host->keys, joiner->keys.public_key, host->hello, joiner->hello,
                           NETPLAY_HANDSHAKE_PACKET, kSecret, sizeof kSecret);
    netplay_channel_derive(&joiner->channel, 0, &joiner->keys, host->keys.public_key, host->hello, joiner->hello,
                           NETPLAY_HANDSHAKE_PACKET, kSecret, sizeof kSecret);
}

void BM_Handshake(benchmark::State& state) {
    netplay_crypto_ready();
    for (auto _ : state) {
        side host, joiner;
        make_side(&host, NETPLAY_ROLE_HOST);
        make_side(&joiner, NETPLAY_ROLE_JOIN);
        derive(&host, &joiner);
        uint8_t plain[NETPLAY_SESSION_PACKET], sealed[NETPLAY_SEALED_MAX], kind = 0;
        confirm_encode(NETPLAY_ROLE_HOST, plain);
        size_t n = netplay_seal(&host.channel, SEAL_CONFIRM, plain, sealed);
        benchmark::DoNotOptimize(netplay_unseal(&joiner.channel, sealed, n, plain, &kind));
        confirm_encode(NETPLAY_ROLE_JOIN, plain);
        n = netplay_seal(&joiner.channel, SEAL_CONFIRM, plain, sealed);
        benchmark::DoNotOptimize(netplay_unseal(&host.channel, sealed, n, plain, &kind));
    }
}
BENCHMARK(BM_Handshake)->Unit(benchmark::kMicrosecond);

input_packet sample(uint32_t tick) {
    input_packet p{};
    p.tick = tick;
    p.ack = tick - 3;
    p.count = 8;
    for (uint32_t k = 0; k < 8; k++) p.words[k] = (uint16_t)(tick * 31 + k);
    return p;
}

// One input packet through both sides, sealed: the tick's added cost is this minus the plain one.
void BM_SealedInputPacket(benchmark::State& state) {
    side host, joiner;
    make_side(&host, NETPLAY_ROLE_HOST);
    make_side(&joiner, NETPLAY_ROLE_JOIN);
    derive(&host, &joiner);
    uint32_t tick = 100;
    for (auto _ : state) {
        input_packet p = sample(tick++), q;
        uint8_t plain[NETPLAY_SESSION_PACKET], sealed[NETPLAY_SEALED_MAX], opened[NETPLAY_SESSION_PACKET], kind = 0;
        input_encode(&p, plain);
        size_t n = netplay_seal(&host.channel, SEAL_SESSION, plain, sealed);
        benchmark::DoNotOptimize(netplay_unseal(&joiner.channel, sealed, n, opened, &kind));
        benchmark::DoNotOptimize(input_decode(opened, sizeof opened, &q));
    }
}
BENCHMARK(BM_SealedInputPacket)->Unit(benchmark::kNanosecond);

void BM_PlainInputPacket(benchmark::State& state) {
    uint32_t tick = 100;
    for (auto _ : state) {
        input_packet p = sample(tick++), q;
        uint8_t plain[NETPLAY_SESSION_PACKET];
        input_encode(&p, plain);
        benchmark::DoNotOptimize(plain);
        benchmark::DoNotOptimize(input_decode(plain, sizeof plain, &q));
    }
}
BENCHMARK(BM_PlainInputPacket)->Unit(benchmark::kNanosecond);
} // namespace

BENCHMARK_MAIN();

// The online fuzz targets' session keys: a host and a joiner with fixed key pairs (so a
// finding reproduces), their handshakes, fresh channels of both sides for each input, and
// net keyed as one side, as a handshake leaves a session.
#pragma once
#include <sodium.h>

#include <cstdlib>
#include <cstring>

#include "runtime/net/netplay_crypto.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_state.h"

struct fuzz_keys {
    netplay_keypair pair[2]; // the host's, the joiner's
    uint8_t hello[2][NETPLAY_HANDSHAKE_PACKET];

    fuzz_keys() {
        if (!netplay_crypto_ready()) std::abort();
        for (int i = 0; i < 2; i++) {
            uint8_t seed[crypto_kx_SEEDBYTES];
            std::memset(seed, i + 1, sizeof seed);
            crypto_kx_seed_keypair(pair[i].public_key, pair[i].secret_key, seed);
            handshake_packet h{NETPLAY_PROTOCOL, i ? NETPLAY_ROLE_JOIN : NETPLAY_ROLE_HOST, 2, 0, 7, {}, {}};
            std::memcpy(h.public_key, pair[i].public_key, 32);
            handshake_encode(&h, hello[i]);
        }
    }
    // A fresh channel of one side (host: the host's) with the other.
    void channel(bool host, netplay_channel* out) const {
        if (!netplay_channel_derive(out, host, &pair[host ? 0 : 1], pair[host ? 1 : 0].public_key, hello[0], hello[1],
                                    NETPLAY_HANDSHAKE_PACKET, nullptr, 0))
            std::abort();
    }
    // net keyed as one side (its role from net.options.mode), and the other side's channel.
    void key_net(netplay_channel* other) const {
        const bool host = net.options.mode == NETPLAY_MODE_HOST;
        net.own_keys = pair[host ? 0 : 1];
        std::memcpy(net.own_hello, hello[host ? 0 : 1], NETPLAY_HANDSHAKE_PACKET);
        std::memcpy(net.peer_public, pair[host ? 1 : 0].public_key, NETPLAY_PUBLIC_KEY);
        channel(host, &net.road.channel);
        channel(!host, other);
    }
};

// The keys, made once per process.
inline const fuzz_keys& fuzz_session_keys(void) {
    static const fuzz_keys keys;
    return keys;
}

// libFuzzer target of the sealed packets and the handshake: the input opened on a keyed
// channel; taken as a peer's handshake (its protocol read off the first 32 bytes, checked,
// and keys derived from it); read as a keyed relay stream through the receive path, where
// nothing a stranger makes opens; and cut into 32-byte packets that the peer seals, so the
// packets that open go through the rules (a bad one ends the session, recorded).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_keys.h"
#include "runtime/net/netplay_crypto.h"
#include "runtime/net/netplay_keys.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_rollback.h"
#include "runtime/net/netplay_state.h"
#include "runtime/net/netplay_transport.h"

namespace {
void check(bool ok) {
    if (!ok) __builtin_trap();
}

// A keyed host session reading the relay queue.
void keyed_session(const netplay_channel& host) {
    netplay_reset_session();
    net_counts.bad_packets = NETPLAY_BAD_PACKET_LOGS + 1; // no log lines
    net_counts.seal_drops = NETPLAY_SEAL_DROP_LOGS + 1;
    net_counts.stranger_handshakes = 1;
    net.options.mode = NETPLAY_MODE_HOST;
    net.road.relay = 1;
    net.road.channel = host;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz_keys& keys = fuzz_session_keys();
    netplay_channel host, joiner;
    keys.channel(true, &host);
    keys.channel(false, &joiner);

    uint8_t plain[NETPLAY_SEALED_MAX], kind = 0;
    if (netplay_unseal(&host, data, size, plain, &kind) == UNSEAL_OK) check(netplay_seal_plain_size(kind) != 0);

    // The input as a peer's handshake.
    uint32_t protocol = handshake_protocol_of(data, size);
    handshake_packet h;
    if (handshake_decode(data, size, &h)) check(protocol == h.protocol && size == NETPLAY_HANDSHAKE_PACKET);
    if (size >= NETPLAY_HANDSHAKE_PACKET) {
        netplay_reset_session();
        net.options.mode = NETPLAY_MODE_HOST;
        netplay_refusal why = REFUSAL_NONE;
        int differs = 0;
        if (!netplay_check_handshake(data, NETPLAY_ROLE_JOIN, &h, &why, &differs)) check(why != REFUSAL_NONE);
        uint8_t own[NETPLAY_HANDSHAKE_PACKET];
        netplay_own_handshake(own);
        netplay_channel c;
        if (netplay_derive_with(data, &c)) check(c.keyed == 1);
    }

    // The input as a stranger's relay messages: none opens, the session goes on.
    keyed_session(host);
    for (size_t at = 0; at < size;) {
        size_t n = size - at < NETPLAY_RELAY_QUEUE_SIZE / 2 ? size - at : NETPLAY_RELAY_QUEUE_SIZE / 2;
        std::memcpy(net.road.relay_queue, data + at, n);
        net.road.relay_queue_len = n;
        at += n;
        check(receive_available() == 1);
        check(net.failed == 0 && net_rollback.remote_ended == 0);
    }

    // The input's 32-byte pieces sealed by the peer: each opens; one that breaks the rules
    // ends the session with its message.
    keyed_session(host);
    net_rollback.tick = 10;
    for (size_t at = 0; at + NETPLAY_SESSION_PACKET <= size && !net.failed; at += NETPLAY_SESSION_PACKET) {
        net.road.relay_queue_len = netplay_seal(&joiner, SEAL_SESSION, data + at, net.road.relay_queue);
        int ok = receive_available();
        check(ok == 1 || (net.failed && net.error[0]));
    }
    netplay_reset_session();
    return 0;
}

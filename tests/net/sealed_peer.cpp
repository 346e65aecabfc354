/*
 * Plays one end of a keyed session for tests through the netplay calls, so its packets can be
 * exchanged with the session record net or a second peer. The handshake must come first, since it
 * sets the keys, hello and role that derive reads; derive then fills the channel used for
 * confirming, sealing and opening. Two free functions key net itself, one against such a peer, the
 * other from fixed seeds.
 */
#include "tests/net/sealed_peer.h"

#include <sodium.h>

#include <cstring>

#include "runtime/net/netplay_keys.h"
#include "runtime/net/netplay_state.h"
#include "runtime/net/netplay_transport.h"

std::string sealed_peer::handshake(uint32_t own_role, uint64_t fingerprint, uint32_t delay) {
    // Role 0 marks a handshake not yet made. Later calls ignore their arguments and return the
    // stored hello, which must stay as first sent because derive feeds it into the channel.
    if (role == 0) {
        netplay_keypair_make(&keys);
        role = own_role;
        handshake_packet h{NETPLAY_PROTOCOL, own_role, delay, 0, fingerprint, {}, {}};
        std::memcpy(h.public_key, keys.public_key, sizeof h.public_key);
        handshake_encode(&h, hello);
    }
    return std::string(reinterpret_cast<const char*>(hello), sizeof hello);
}

bool sealed_peer::derive(const std::string& other, const std::string& secret) {
    if (other.size() != NETPLAY_HANDSHAKE_PACKET) return false;
    const uint8_t* theirs = reinterpret_cast<const uint8_t*>(other.data());
    const bool host = role == NETPLAY_ROLE_HOST;
    // The host's handshake goes first on both sides: a host passes hello then theirs, a joiner
    // theirs then hello, so the two derive from one order.
    return netplay_channel_derive(&channel, host, &keys, theirs + NETPLAY_HANDSHAKE_HEAD, host ? hello : theirs,
                                  host ? theirs : hello, NETPLAY_HANDSHAKE_PACKET,
                                  reinterpret_cast<const uint8_t*>(secret.data()), secret.size());
}

std::string sealed_peer::confirm(void) {
    uint8_t plain[NETPLAY_SESSION_PACKET], out[NETPLAY_SEALED_MAX];
    confirm_encode(role, plain);
    size_t n = netplay_seal(&channel, SEAL_CONFIRM, plain, out);
    return std::string(reinterpret_cast<char*>(out), n);
}

bool sealed_peer::confirmed(const std::string& sealed) {
    uint8_t plain[NETPLAY_SESSION_PACKET], kind = 0;
    uint32_t r = 0;
    // The decoded role must be the opposite one: a host accepts only NETPLAY_ROLE_JOIN.
    return netplay_unseal(&channel, reinterpret_cast<const uint8_t*>(sealed.data()), sealed.size(), plain, &kind) ==
               UNSEAL_OK &&
           kind == SEAL_CONFIRM && confirm_decode(plain, sizeof plain, &r) &&
           r == (role == NETPLAY_ROLE_HOST ? NETPLAY_ROLE_JOIN : NETPLAY_ROLE_HOST);
}

std::string sealed_peer::seal(const std::string& plain) {
    return seal_as(plain.size() == NETPLAY_ROOM_PACKET ? SEAL_ROOM : SEAL_SESSION, plain);
}

std::string sealed_peer::seal_as(uint8_t kind, const std::string& plain) {
    // Zeroed so that a plain shorter than its kind's size is sealed with zeros after it.
    uint8_t in[NETPLAY_SEALED_MAX] = {}, out[NETPLAY_SEALED_MAX];
    std::memcpy(in, plain.data(), plain.size() < sizeof in ? plain.size() : sizeof in);
    size_t n = netplay_seal(&channel, kind, in, out);
    return std::string(reinterpret_cast<char*>(out), n);
}

std::string sealed_peer::open(const std::string& sealed) {
    uint8_t plain[NETPLAY_SEALED_MAX], kind = 0;
    if (netplay_unseal(&channel, reinterpret_cast<const uint8_t*>(sealed.data()), sealed.size(), plain, &kind) !=
        UNSEAL_OK)
        return "";
    return std::string(reinterpret_cast<char*>(plain), netplay_seal_plain_size(kind));
}

std::vector<std::string> sealed_peer::open_stream(std::string* bytes) {
    std::vector<std::string> out;
    while (!bytes->empty()) {
        const size_t n = netplay_sealed_size((uint8_t)(*bytes)[0]);
        // Stops at a kind without a size or at an incomplete packet and leaves those bytes: of one
        // and a half packets, the half stays for a later call.
        if (n == 0 || bytes->size() < n) break;
        out.push_back(open(bytes->substr(0, n)));
        bytes->erase(0, n);
    }
    return out;
}

bool key_session(sealed_peer* peer) {
    uint8_t own[NETPLAY_HANDSHAKE_PACKET];
    netplay_own_handshake(own);
    const uint32_t role = netplay_own_role() == NETPLAY_ROLE_HOST ? NETPLAY_ROLE_JOIN : NETPLAY_ROLE_HOST;
    const std::string theirs = peer->handshake(role, net.local_fingerprint);
    if (!netplay_derive_with(reinterpret_cast<const uint8_t*>(theirs.data()), &net.road.channel)) return false;
    std::memcpy(net.peer_public, theirs.data() + NETPLAY_HANDSHAKE_HEAD, NETPLAY_PUBLIC_KEY);
    return peer->derive(std::string(reinterpret_cast<const char*>(own), sizeof own));
}

bool key_session_seeded(void) {
    netplay_keypair pairs[2];
    uint8_t hellos[2][NETPLAY_HANDSHAKE_PACKET];
    for (uint32_t role = NETPLAY_ROLE_HOST; role <= NETPLAY_ROLE_JOIN; role++) {
        uint8_t seed[crypto_kx_SEEDBYTES];
        // The seed depends on the role alone (0x41 repeated for role 1, 0x42 for role 2), so
        // separate processes get the same pairs.
        std::memset(seed, (int)(0x40 + role), sizeof seed);
        netplay_keypair& k = pairs[role - 1];
        if (!netplay_crypto_ready() || crypto_kx_seed_keypair(k.public_key, k.secret_key, seed) != 0) return false;
        // Delay and fingerprint are fixed at 0 so both processes also build identical hellos.
        handshake_packet h{NETPLAY_PROTOCOL, role, 0, 0, 0, {}, {}};
        std::memcpy(h.public_key, k.public_key, sizeof h.public_key);
        handshake_encode(&h, hellos[role - 1]);
    }
    const uint32_t own = netplay_own_role(), peer = own == NETPLAY_ROLE_HOST ? NETPLAY_ROLE_JOIN : NETPLAY_ROLE_HOST;
    // Own keys and hello go into net first, as the derive call below is handed only the peer's
    // hello.
    net.own_keys = pairs[own - 1];
    std::memcpy(net.own_hello, hellos[own - 1], NETPLAY_HANDSHAKE_PACKET);
    std::memcpy(net.peer_public, pairs[peer - 1].public_key, NETPLAY_PUBLIC_KEY);
    return netplay_derive_with(hellos[peer - 1], &net.road.channel) != 0;
}

bool holds_bytes(const std::string& haystack, const std::string& needle) {
    // An empty needle would be found at position 0 of any haystack, so it counts as absent.
    return !needle.empty() && haystack.find(needle) != std::string::npos;
}

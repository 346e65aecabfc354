#include "tests/net/sealed_peer.h"

#include <cstring>

std::string sealed_peer::handshake(uint32_t own_role, uint64_t fingerprint, uint32_t delay) {
    if (role == 0) {
        netplay_keypair_make(&keys);
        role = own_role;
        handshake_packet h{NETPLAY_PROTOCOL, own_role, delay, 0, fingerprint, {}};
        std::memcpy(h.public_key, keys.public_key, sizeof h.public_key);
        handshake_encode(&h, hello);
    }
    return std::string(reinterpret_cast<const char*>(hello), sizeof hello);
}

bool sealed_peer::derive(const std::string& other, const std::string& secret) {
    if (other.size() != NETPLAY_HANDSHAKE_PACKET) return false;
    const uint8_t* theirs = reinterpret_cast<const uint8_t*>(other.data());
    const bool host = role == NETPLAY_ROLE_HOST;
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
    return netplay_unseal(&channel, reinterpret_cast<const uint8_t*>(sealed.data()), sealed.size(), plain, &kind) ==
               UNSEAL_OK &&
           kind == SEAL_CONFIRM && confirm_decode(plain, sizeof plain, &r) &&
           r == (role == NETPLAY_ROLE_HOST ? NETPLAY_ROLE_JOIN : NETPLAY_ROLE_HOST);
}

std::string sealed_peer::seal(const std::string& plain) {
    uint8_t out[NETPLAY_SEALED_MAX];
    uint8_t kind = plain.size() == NETPLAY_ROOM_PACKET ? SEAL_ROOM : SEAL_SESSION;
    size_t n = netplay_seal(&channel, kind, reinterpret_cast<const uint8_t*>(plain.data()), out);
    return std::string(reinterpret_cast<char*>(out), n);
}

std::string sealed_peer::open(const std::string& sealed) {
    uint8_t plain[NETPLAY_SEALED_MAX], kind = 0;
    if (netplay_unseal(&channel, reinterpret_cast<const uint8_t*>(sealed.data()), sealed.size(), plain, &kind) !=
        UNSEAL_OK)
        return "";
    return std::string(reinterpret_cast<char*>(plain), netplay_seal_plain_size(kind));
}

bool holds_bytes(const std::string& haystack, const std::string& needle) {
    return !needle.empty() && haystack.find(needle) != std::string::npos;
}

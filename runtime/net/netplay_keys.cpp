// The session's keys and the checks of the handshake every road shares: this side's key pair
// and handshake, the channel derived with a peer's, the key confirmations, and a peer's
// handshake checked.
#include "runtime/net/netplay_keys.h"

#include <cstdio>
#include <cstring>

#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_state.h"
#include "runtime/net/netplay_transport.h"

// Leads from this side's key pair to a channel confirmed by both ends. A peer's handshake passes
// netplay_check_handshake, netplay_derive_with combines it with this side's own into a channel,
// and each side then seals a confirmation that the other opens. The key pair, the handshake sent
// and the room secret live in net, so netplay_own_handshake must run before netplay_derive_with.
// The _as forms take the role from the caller instead of the session.
netplay_test_hooks netplay_hooks = {NETPLAY_HANDSHAKE_REPEAT_MS, netplay_keypair_make, nullptr};

void netplay_test_hooks_set_defaults(void) {
    netplay_hooks = netplay_test_hooks{NETPLAY_HANDSHAKE_REPEAT_MS, netplay_keypair_make, nullptr};
}

// Indexed by netplay_refusal, so the rows must stay in the enum's order and a new value needs its
// row at the same place.
const netplay_refusal_texts NETPLAY_REFUSALS[REFUSAL_COUNT] = {
    {"", "", ""},
    {"INCOMPATIBLE GAME VERSION", "INCOMPATIBLE GAME VERSION", "refused: incompatible game version"},
    {"INVALID ROOM DELAY SETTING", "INVALID ROOM DELAY SETTING", "refused: invalid delay"},
    {"Game files differ between peers.", "game files differ", "refused: game files differ"},
    {"COULD NOT SECURE THE CONNECTION", "COULD NOT SECURE THE CONNECTION", "refused: the handshake was not confirmed"},
    {"Remote peer disconnected during handshake.", "the handshake could not be answered",
     "closed: the handshake could not be answered"},
    {"Remote peer disconnected during handshake.", "left before its handshake", "closed: it left before its handshake"},
    {"Connection timed out.", "its handshake was not whole within 1 s of its first byte",
     "closed: its handshake was not whole within 1 s of its first byte"},
    {"Connection timed out.", "no complete handshake within %u s", "closed: no handshake within %u s"},
    {"Connection timed out.", "it sent nothing and its place was needed", "closed: it sent nothing and its place was needed"},
    {"Connection timed out.", "every place was taken", "closed: every place was taken"},
    {"", "the room is full", "refused: the room is full"},
    {"", "a packet that is no room packet", "closed: a packet that is no room packet"},
    {"", "its stream cannot be framed", "closed: its stream cannot be framed"},
    {"", "it stopped reading", "closed: it stopped reading"},
};

int netplay_own_keys(void) {
    // The key pair is made once per session, so every peer sees the same handshake.
    static const uint8_t none[NETPLAY_PUBLIC_KEY] = {0};
    if (std::memcmp(net.own_keys.public_key, none, sizeof none) != 0) return 1;
    if (netplay_hooks.make_keypair(&net.own_keys)) return 1;
    // A maker that fails may have written part of a pair. With it cleared, the next call tries
    // again instead of taking the remains for a finished pair.
    netplay_keypair_clear(&net.own_keys);
    return 0;
}

// Leaves net.own_hello alone: a caller using another role keeps these bytes itself and hands them
// to netplay_derive_as.
void netplay_hello_as(uint32_t role, uint8_t out[NETPLAY_HANDSHAKE_PACKET]) {
    netplay_own_keys();
    // The 0 after the delay is the reserved word; netplay_check_handshake refuses a handshake
    // where it is anything else.
    handshake_packet h{NETPLAY_PROTOCOL, role, net.options.input_delay, 0, net.local_fingerprint, {}, {}};
    std::memcpy(h.public_key, net.own_keys.public_key, sizeof h.public_key);
    std::memcpy(h.parts, net.options.parts.hash, sizeof h.parts);
    handshake_encode(&h, out);
}

void netplay_own_handshake(uint8_t out[NETPLAY_HANDSHAKE_PACKET]) {
    netplay_hello_as(netplay_own_role(), out);
    // The derivation reads the exact bytes that were sent, so they are kept here rather than
    // encoded again later.
    std::memcpy(net.own_hello, out, NETPLAY_HANDSHAKE_PACKET);
}

int netplay_derive_as(uint32_t role, const uint8_t* own_hello, const uint8_t* peer_hello, netplay_channel* out) {
    const bool host = role == NETPLAY_ROLE_HOST;
    // Both ends must feed the same bytes in the same order, so the host's handshake goes first
    // whichever side this is: the host passes own then peer, the joiner peer then own. The peer's
    // public key is read from its packet just after the head.
    return netplay_channel_derive(out, host, &net.own_keys, peer_hello + NETPLAY_HANDSHAKE_HEAD,
                                  host ? own_hello : peer_hello, host ? peer_hello : own_hello,
                                  NETPLAY_HANDSHAKE_PACKET, net.room_secret, net.room_secret_length);
}

int netplay_derive_with(const uint8_t* peer_hello, netplay_channel* out) {
    return netplay_derive_as(netplay_own_role(), net.own_hello, peer_hello, out);
}

size_t netplay_confirm_as(uint32_t role, netplay_channel* c, uint8_t* out) {
    uint8_t plain[NETPLAY_SESSION_PACKET];
    confirm_encode(role, plain);
    return netplay_seal(c, SEAL_CONFIRM, plain, out);
}

size_t netplay_sealed_confirm(netplay_channel* c, uint8_t* out) { return netplay_confirm_as(netplay_own_role(), c, out); }

// Three things must hold in turn: the bytes open on this channel, their kind is a confirmation,
// and the role inside is the peer's. The role check keeps this side's own confirmation, should it
// come back, from passing as the peer's.
int netplay_confirm_opens(netplay_channel* c, const uint8_t* in, size_t length, uint32_t peer_role) {
    uint8_t plain[NETPLAY_SESSION_PACKET], kind = 0;
    uint32_t role = 0;
    return netplay_unseal(c, in, length, plain, &kind) == UNSEAL_OK && kind == SEAL_CONFIRM &&
           confirm_decode(plain, sizeof plain, &role) && role == peer_role;
}

// Differing game files are only reported through *differs; the caller decides whether they refuse
// the peer. After REFUSAL_VERSION *differs is still 0, because the fingerprint is compared only
// once the packet is known to be of this protocol.
int netplay_check_handshake(const uint8_t* packet, uint32_t peer_role, handshake_packet* h,
                            netplay_refusal* why, int* differs) {
    *why = REFUSAL_NONE;
    *differs = 0;
    if (!handshake_decode(packet, NETPLAY_HANDSHAKE_PACKET, h) || h->protocol != NETPLAY_PROTOCOL ||
        h->role != peer_role || h->reserved != 0) {
        *why = REFUSAL_VERSION;
        return 0;
    }
    *differs = h->fingerprint != net.local_fingerprint;
    // A delay equal to the maximum is accepted.
    if (h->delay > NETPLAY_MAX_DELAY) {
        *why = REFUSAL_DELAY;
        return 0;
    }
    return 1;
}

namespace {
// One hash that is not 0 makes the whole set count as known.
bool parts_known(const uint64_t* parts) {
    for (int k = 0; k < CONTENT_PARTS; k++)
        if (parts[k]) return true;
    return false;
}
} // namespace

size_t netplay_difference_text(const handshake_packet* peer, char* out, size_t size) {
    if (!size) return 0;
    out[0] = 0;
    const netplay_content_parts& own = net.options.parts;
    if (!parts_known(own.hash) || !parts_known(peer->parts)) return 0;
    char what[CONTENT_PARTS][NETPLAY_PART_NAME + 40];
    int count = 0;
    bool mod_car = false;
    for (int k = 0; k < CONTENT_PARTS; k++) {
        if (own.hash[k] == peer->parts[k]) continue;
        const char* name = own.name[k][0] ? own.name[k] : "none";
        if (k == CONTENT_SETUP)
            std::snprintf(what[count++], sizeof what[0], "the race set-up (its laps or the online settings)");
        else if (k == CONTENT_TRACK)
            std::snprintf(what[count++], sizeof what[0], "the track (%.*s here)", NETPLAY_PART_NAME - 1, name);
        else {
            // Car parts follow one another from CONTENT_CAR1, so k = CONTENT_CAR1 + 1 is player 2.
            // The precision bounds how much of the name is read and printed.
            std::snprintf(what[count++], sizeof what[0], "player %d's car (%.*s here)", k - CONTENT_CAR1 + 1,
                          NETPLAY_PART_NAME - 1, name);
            // Bit 0 of mod_cars is player 1's car: a value of 2 marks player 2's alone.
            if (own.mod_cars >> (k - CONTENT_CAR1) & 1u) mod_car = true;
        }
    }
    int n;
    // The fingerprints differ though every part agrees, so the cause lies in something the parts
    // do not cover.
    if (count == 0) n = std::snprintf(out, size, "the game disc or the program's build");
    else {
        n = 0;
        // n adds up the lengths snprintf wanted, not what fitted, so it can pass size; the loop
        // then stops before size - n could wrap. Three parts join as "a, b and c".
        for (int i = 0; i < count && n >= 0 && (size_t)n < size; i++) {
            const char* join = i == 0 ? "" : i + 1 == count ? " and " : ", ";
            const int more = std::snprintf(out + n, size - (size_t)n, "%s%s", join, what[i]);
            n = more < 0 ? -1 : n + more;
        }
    }
    if (mod_car && n >= 0 && (size_t)n < size) {
        // The lobby agrees the cars and races a missing mod car as its donor; a race begun
        // without it names each car by its own machine's ids.
        const int more = std::snprintf(out + n, size - (size_t)n,
                                       "; a mod car races without the lobby only where both machines have "
                                       "the same car (the lobby races its donor where it is missing)");
        n = more < 0 ? -1 : n + more;
    }
    if (n < 0) {
        out[0] = 0;
        return 0;
    }
    // Turns the wanted length into the written one: with size 20 and a text of 30, n is 30 and the
    // result 19, the characters before the terminator.
    return (size_t)n < size ? (size_t)n : size - 1;
}

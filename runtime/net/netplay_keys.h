// The session's keys and the checks of the handshake every road shares (netplay_keys.cpp):
// this side's key pair and handshake, the channel derived with a peer's, the key
// confirmations, a peer's handshake checked, the refusals' texts, and the opening's test
// seams. Only the files of runtime/net and their tests include this.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/net/netplay_crypto.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/platform/sockets.h"

// How often a relay side publishes its handshake again while it waits for its peer.
constexpr uint64_t NETPLAY_HANDSHAKE_REPEAT_MS = 450;
// A relay side bound to its peer answers the peer's handshake, seen again, with its own and
// its confirmation at most as often as a side that waits publishes its own, and waits this
// long for each to go out.
constexpr uint64_t NETPLAY_ANSWER_EVERY_MS = NETPLAY_HANDSHAKE_REPEAT_MS;
constexpr uint64_t NETPLAY_ANSWER_PUBLISH_MS = 500;

// The opening's seams a test may change; netplay_test_hooks_set_defaults puts back the
// product's (a test fixture's TearDown calls it, so a failed assertion leaves none changed).
struct netplay_test_hooks {
    uint64_t handshake_repeat_ms;              // NETPLAY_HANDSHAKE_REPEAT_MS
    int (*make_keypair)(netplay_keypair* out); // the session's key pair: libsodium's
    // Called with the candidates of the peer's UDP endpoint (count of at most max); may change
    // them, as a test's UDP forwarder between the peers does. Null in the product.
    void (*punch_candidates)(platform_endpoint* list, int* count, int max);
};
extern netplay_test_hooks netplay_hooks;
void netplay_test_hooks_set_defaults(void);
// This side's key pair, made on the session's first call. 1, or 0 when none could be made.
int netplay_own_keys(void);
// The handshake packet of this side (with its public key; the key pair is made on the
// first call of a session).
void netplay_own_handshake(uint8_t out[NETPLAY_HANDSHAKE_PACKET]);
// The handshake of this side in the role (a quick matcher hosts its own room while it
// searches as a joiner), with the session's key and delay.
void netplay_hello_as(uint32_t role, uint8_t out[NETPLAY_HANDSHAKE_PACKET]);
// The channel of this side in the role, whose handshake was own_hello, with the peer's.
int netplay_derive_as(uint32_t role, const uint8_t* own_hello, const uint8_t* peer_hello, netplay_channel* out);
// This side's key confirmation in the role, sealed.
size_t netplay_confirm_as(uint32_t role, netplay_channel* c, uint8_t* out);
// The channel with a peer whose handshake (96 bytes) was accepted, from this side's
// handshake and keys and the session's room secret. 1, or 0 for a key that gives none.
int netplay_derive_with(const uint8_t* peer_hello, netplay_channel* out);
// This side's key confirmation sealed on the channel (NETPLAY_SEALED_MAX bytes at most).
size_t netplay_sealed_confirm(netplay_channel* c, uint8_t* out);
// 1 when the sealed bytes are the peer's key confirmation on the channel (peer_role: the
// role it must name).
int netplay_confirm_opens(netplay_channel* c, const uint8_t* in, size_t length, uint32_t peer_role);
// Why a peer's handshake was refused, a waiting connection closed or a further lobby joiner
// let go. Each has its texts in NETPLAY_REFUSALS: the session's error (a failed open's; none
// for the further joiners' own), the reason in a direct host's line "connection from
// ADDRESS:PORT closed (REASON)", and the lobby's line "further joiner LOBBY" (the last two may
// hold one %u: the seconds of the connection's wait).
enum netplay_refusal : uint8_t {
    REFUSAL_NONE,
    REFUSAL_VERSION,       // another protocol, role or reserved word, or a key that gives no channel
    REFUSAL_DELAY,         // the peer's input delay above NETPLAY_MAX_DELAY
    REFUSAL_FILES,         // other game files where they are refused
    REFUSAL_NOT_CONFIRMED, // its key confirmation did not open
    REFUSAL_NOT_ANSWERED,  // our answer to its handshake could not be sent
    REFUSAL_LEFT,          // it left (or its connection failed) before its handshake was done
    REFUSAL_STALLED,       // its handshake not whole within NETPLAY_HANDSHAKE_PROGRESS_MS of its first byte
    REFUSAL_TIMED_OUT,     // its handshake not done within its wait
    REFUSAL_SILENT,        // it sent nothing for its grace and its place was needed
    REFUSAL_NO_PLACE,      // every place and the queue were taken
    // A further lobby joiner's own:
    REFUSAL_ROOM_FULL,       // its handshake was done and the room is full
    REFUSAL_NOT_ROOM_PACKET, // its packet opened and is no room packet
    REFUSAL_UNFRAMED,        // its stream cannot be framed
    REFUSAL_NOT_READING,     // it took part of a room packet: it stopped reading
    REFUSAL_COUNT
};
struct netplay_refusal_texts {
    const char* error;
    const char* reason;
    const char* lobby;
};
extern const netplay_refusal_texts NETPLAY_REFUSALS[REFUSAL_COUNT];
// Checks a peer's handshake: 1 accepted; 0 with *why (REFUSAL_VERSION, REFUSAL_DELAY);
// *differs set when the fingerprint differs.
int netplay_check_handshake(const uint8_t* packet, uint32_t peer_role, handshake_packet* out,
                            netplay_refusal* why, int* differs);
// What differs between this side's content and a peer's whose fingerprint differs, by the
// parts in its handshake, named as this machine names them: "player 2's car (BOLT GT here)",
// "the track (OVAL.GLB here)", "the race set-up (...)", several joined by "and", or "the game
// disc or the program's build" when no part differs; with a word on mod cars when a player's
// car that differs is one here. Empty when either side's parts are not known. Its length.
size_t netplay_difference_text(const handshake_packet* peer, char* out, size_t size);

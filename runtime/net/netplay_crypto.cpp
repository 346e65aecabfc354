// The session's key exchange and packet seals over libsodium.
#include "runtime/net/netplay_crypto.h"

#include <sodium.h>

#include <cstring>

#include "runtime/core/byte_order.h"

namespace {
// Turns a key exchange into one key per direction and uses those keys to seal and open packets.
// netplay_channel_derive hashes both handshakes into a transcript and has final_key make the
// channel's two keys from it; netplay_seal and netplay_unseal then work on that keyed channel.
// Sealing advances tx_seq, while opening checks and moves the window held in rx_top and rx_seen.
// netplay_channel_secret draws a further secret from the two keys, and the handshake proof needs
// no channel, only a secret both sides hold.
constexpr uint32_t HOST_TO_JOINER = 1, JOINER_TO_HOST = 2;
const char KEY_LABEL[8] = {'S', 'K', 'D', 'R', 'K', 'E', 'Y', '3'};
const char RACE_LABEL[8] = {'S', 'K', 'D', 'R', 'R', 'A', 'C', 'E'};
constexpr size_t NONCE = crypto_aead_chacha20poly1305_IETF_NPUBBYTES;
static_assert(NONCE == 12, "direction and sequence number fill the nonce");
static_assert(crypto_aead_chacha20poly1305_IETF_ABYTES == NETPLAY_SEAL_TAG, "tag size");
static_assert(crypto_kx_PUBLICKEYBYTES == NETPLAY_PUBLIC_KEY && crypto_kx_SESSIONKEYBYTES == NETPLAY_KEY,
              "key sizes");

// Four bytes of direction and eight of sequence number, both big-endian: direction 1 with number 5
// gives 00 00 00 01, then seven zero bytes and 05.
void make_nonce(uint8_t out[NONCE], uint32_t direction, uint64_t seq) {
    sk_put_be32(out, direction);
    sk_put_be64(out + 4, seq);
}

// The final key of one direction: the exchange's key, keyed over the label, the direction,
// the transcript of both handshakes and the room secret.
void final_key(uint8_t out[NETPLAY_KEY], const uint8_t kx_key[NETPLAY_KEY], uint32_t direction,
               const uint8_t transcript[NETPLAY_KEY], const uint8_t* secret, size_t secret_length) {
    crypto_generichash_state st;
    crypto_generichash_init(&st, kx_key, NETPLAY_KEY, NETPLAY_KEY);
    uint8_t head[8 + 4 + 4];
    std::memcpy(head, KEY_LABEL, 8);
    sk_put_be32(head + 8, direction);
    // The length is hashed even when it is 0, so keys made without a secret differ from keys made
    // with one.
    sk_put_be32(head + 12, (uint32_t)secret_length);
    crypto_generichash_update(&st, head, sizeof head);
    crypto_generichash_update(&st, transcript, NETPLAY_KEY);
    if (secret_length) crypto_generichash_update(&st, secret, secret_length);
    crypto_generichash_final(&st, out, NETPLAY_KEY);
    sodium_memzero(&st, sizeof st);
}

// Needs seq at most rx_top and less than 256 behind it, or the index leaves rx_seen;
// netplay_unseal checks both first. With rx_top 100 and seq 30, back is 70: word 1, bit 6.
bool seen(const netplay_channel* c, uint64_t seq) {
    uint64_t back = c->rx_top - seq;
    return (c->rx_seen[back / 64] >> (back % 64)) & 1;
}

// Marks seq opened, moving the window when it is the newest.
void mark(netplay_channel* c, uint64_t seq) {
    constexpr uint32_t WORDS = NETPLAY_REPLAY_WINDOW / 64;
    if (!c->rx_any || seq > c->rx_top) {
        // The first packet counts as a full window's shift, so the bits are cleared and its number
        // becomes the top whatever it is.
        uint64_t shift = c->rx_any ? seq - c->rx_top : NETPLAY_REPLAY_WINDOW;
        if (shift >= NETPLAY_REPLAY_WINDOW) {
            std::memset(c->rx_seen, 0, sizeof c->rx_seen);
        } else {
            // Bit k moves to bit k + shift across the words.
            uint32_t words = (uint32_t)(shift / 64), bits = (uint32_t)(shift % 64);
            // Runs from the highest word down, so each source word is read before it is
            // overwritten. A shift of 70 is one word and 6 bits: word 3 becomes word 2 << 6 with
            // the top 6 bits of word 1 below.
            for (uint32_t i = WORDS; i-- > 0;) {
                uint64_t v = 0;
                if (i >= words) {
                    v = c->rx_seen[i - words] << bits;
                    // Without the test on bits, a whole-word shift would shift right by 64, which
                    // is undefined.
                    if (bits && i > words) v |= c->rx_seen[i - words - 1] >> (64 - bits);
                }
                c->rx_seen[i] = v;
            }
        }
        c->rx_top = seq;
        c->rx_any = 1;
    }
    // A new top gets bit 0; a late packet inside the window sets its own bit and leaves the top
    // alone.
    uint64_t back = c->rx_top - seq;
    c->rx_seen[back / 64] |= 1ull << (back % 64);
}
} // namespace

size_t netplay_seal_plain_size(uint8_t kind) {
    switch (kind) {
    case SEAL_SESSION: return 32;
    case SEAL_ROOM: return NETPLAY_ROOM_PACKET;
    case SEAL_ENDPOINT: return 24;
    case SEAL_CONFIRM: return 32;
    case SEAL_PUNCH: return 12;
    default: return 0;
    }
}

// A punch packet of 12 bytes becomes 37, a room packet of 332 becomes 357; an unknown kind stays 0
// rather than becoming the bare overhead.
size_t netplay_sealed_size(uint8_t kind) {
    size_t n = netplay_seal_plain_size(kind);
    return n ? n + NETPLAY_SEAL_OVERHEAD : 0;
}

int netplay_crypto_ready(void) {
    static int state = 0; // 1 ready, -1 failed
    // sodium_init returns 1 when the library was already started, so only a negative result is a
    // failure. A failure is remembered and not retried.
    if (state == 0) state = sodium_init() >= 0 ? 1 : -1;
    return state == 1;
}

int netplay_keypair_make(netplay_keypair* out) {
    if (!netplay_crypto_ready()) return 0;
    return crypto_kx_keypair(out->public_key, out->secret_key) == 0;
}

int netplay_channel_derive(netplay_channel* c, int host, const netplay_keypair* own,
                           const uint8_t peer_public[NETPLAY_PUBLIC_KEY], const uint8_t* host_hello,
                           const uint8_t* joiner_hello, size_t hello_length, const uint8_t* secret,
                           size_t secret_length) {
    // Cleared before anything can fail, so every failing return leaves keyed at 0 and
    // netplay_unseal refuses the channel.
    netplay_channel_clear(c);
    if (!netplay_crypto_ready()) return 0;
    uint8_t rx[NETPLAY_KEY], tx[NETPLAY_KEY];
    // The two sides must take opposite roles: the server's sending key is the client's receiving
    // key, and the other way round.
    int r = host ? crypto_kx_server_session_keys(rx, tx, own->public_key, own->secret_key, peer_public)
                 : crypto_kx_client_session_keys(rx, tx, own->public_key, own->secret_key, peer_public);
    if (r != 0) return 0; // a low-order point: no shared secret
    uint8_t transcript[NETPLAY_KEY];
    crypto_generichash_state st;
    crypto_generichash_init(&st, nullptr, 0, NETPLAY_KEY);
    // The host's handshake goes first on both sides. Another order, or one differing byte, would
    // give the sides different keys.
    crypto_generichash_update(&st, host_hello, hello_length);
    crypto_generichash_update(&st, joiner_hello, hello_length);
    crypto_generichash_final(&st, transcript, NETPLAY_KEY);
    c->tx_direction = host ? HOST_TO_JOINER : JOINER_TO_HOST;
    c->rx_direction = host ? JOINER_TO_HOST : HOST_TO_JOINER;
    final_key(c->tx_key, tx, c->tx_direction, transcript, secret, secret_length);
    final_key(c->rx_key, rx, c->rx_direction, transcript, secret, secret_length);
    sodium_memzero(rx, sizeof rx);
    sodium_memzero(tx, sizeof tx);
    c->keyed = 1;
    return 1;
}

size_t netplay_seal(netplay_channel* c, uint8_t kind, const uint8_t* plain, uint8_t* out) {
    const size_t n = netplay_seal_plain_size(kind);
    // The number is used up even if the packet is never sent, since using it again under this key
    // would repeat a nonce.
    const uint64_t seq = c->tx_seq++;
    out[0] = kind;
    sk_put_be64(out + 1, seq);
    uint8_t nonce[NONCE];
    make_nonce(nonce, c->tx_direction, seq);
    unsigned long long written = 0;
    // The nine header bytes are passed as additional data, so a changed kind or number makes
    // opening fail.
    crypto_aead_chacha20poly1305_ietf_encrypt(out + NETPLAY_SEAL_HEADER, &written, plain, n, out,
                                              NETPLAY_SEAL_HEADER, nullptr, nonce, c->tx_key);
    return n + NETPLAY_SEAL_OVERHEAD;
}

netplay_unseal_result netplay_unseal(netplay_channel* c, const uint8_t* in, size_t length, uint8_t* plain,
                                     uint8_t* kind) {
    if (!c->keyed || !in || length < NETPLAY_SEAL_OVERHEAD) return UNSEAL_MALFORMED;
    const size_t n = netplay_seal_plain_size(in[0]);
    if (n == 0 || length != n + NETPLAY_SEAL_OVERHEAD) return UNSEAL_MALFORMED;
    const uint64_t seq = sk_be64(in + 1);
    // A number above rx_top needs no window check. At rx_top 300, number 45 is 255 back and still
    // has a bit; 44 is stale.
    if (c->rx_any && seq <= c->rx_top) {
        if (c->rx_top - seq >= NETPLAY_REPLAY_WINDOW) return UNSEAL_STALE;
        if (seen(c, seq)) return UNSEAL_REPLAYED;
    }
    uint8_t nonce[NONCE];
    make_nonce(nonce, c->rx_direction, seq);
    unsigned long long got = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(plain, &got, nullptr, in + NETPLAY_SEAL_HEADER,
                                                  length - NETPLAY_SEAL_HEADER, in, NETPLAY_SEAL_HEADER, nonce,
                                                  c->rx_key) != 0)
        return UNSEAL_FORGED;
    // Marked only after the tag has verified; otherwise a packet that does not open could push the
    // window forward and make genuine ones stale.
    mark(c, seq);
    *kind = in[0];
    return UNSEAL_OK;
}

const char* netplay_unseal_text(netplay_unseal_result r) {
    switch (r) {
    case UNSEAL_OK: return "opened";
    case UNSEAL_MALFORMED: return "not a sealed packet";
    case UNSEAL_FORGED: return "a sealed packet does not open under the peer's key";
    case UNSEAL_REPLAYED: return "a sealed packet replayed";
    case UNSEAL_STALE: return "a sealed packet older than the window";
    }
    return "?";
}

int netplay_channel_secret(const netplay_channel* c, int host, uint8_t out[NETPLAY_KEY]) {
    if (!c->keyed) return 0;
    // Ordered by direction rather than by sending and receiving, so both sides hash the same two
    // keys in the same places.
    const uint8_t* h2j = host ? c->tx_key : c->rx_key;
    const uint8_t* j2h = host ? c->rx_key : c->tx_key;
    crypto_generichash_state st;
    crypto_generichash_init(&st, h2j, NETPLAY_KEY, NETPLAY_KEY);
    crypto_generichash_update(&st, reinterpret_cast<const uint8_t*>(RACE_LABEL), sizeof RACE_LABEL);
    crypto_generichash_update(&st, j2h, NETPLAY_KEY);
    crypto_generichash_final(&st, out, NETPLAY_KEY);
    sodium_memzero(&st, sizeof st);
    return 1;
}

namespace {
const char PROOF_LABEL[] = "SKDR handshake proof";
} // namespace

void netplay_handshake_proof(const uint8_t* secret, size_t secret_length, const uint8_t* hello, size_t hello_length,
                             uint8_t out[NETPLAY_HANDSHAKE_PROOF]) {
    uint8_t key[NETPLAY_KEY];
    crypto_generichash_state st;
    crypto_generichash_init(&st, nullptr, 0, NETPLAY_KEY);
    // sizeof counts the label's terminating zero, so 21 bytes are hashed; both sides must do the
    // same.
    crypto_generichash_update(&st, reinterpret_cast<const uint8_t*>(PROOF_LABEL), sizeof PROOF_LABEL);
    crypto_generichash_update(&st, secret, secret_length);
    crypto_generichash_final(&st, key, NETPLAY_KEY);
    crypto_generichash(out, NETPLAY_HANDSHAKE_PROOF, hello, hello_length, key, NETPLAY_KEY);
    sodium_memzero(key, sizeof key);
}

// Recomputes the proof from the same secret and handshake bytes, so both must match exactly what
// the sender used.
int netplay_handshake_proven(const uint8_t* secret, size_t secret_length, const uint8_t* hello, size_t hello_length,
                             const uint8_t proof[NETPLAY_HANDSHAKE_PROOF]) {
    uint8_t want[NETPLAY_HANDSHAKE_PROOF];
    netplay_handshake_proof(secret, secret_length, hello, hello_length, want);
    return sodium_memcmp(want, proof, NETPLAY_HANDSHAKE_PROOF) == 0;
}

// Also resets keyed and the counters, so the channel must be derived again before use;
// sodium_memzero is not optimized away as a plain memset may be.
void netplay_channel_clear(netplay_channel* c) { sodium_memzero(c, sizeof *c); }
void netplay_keypair_clear(netplay_keypair* k) { sodium_memzero(k, sizeof *k); }

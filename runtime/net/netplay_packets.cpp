// The session packets' encoders and decoders.
#include "runtime/net/netplay_packets.h"

#include <cstring>

#include "runtime/core/byte_order.h"
#include "runtime/net/netplay_options.h"

// Turns the session's packets into fixed-size byte buffers and back. An encoder zeroes the whole
// buffer, writes a tag at its start and puts the fields at fixed offsets, integers high byte
// first; the matching decoder tests length and tag before it reads a field, and returns 0 for a
// packet it refuses. Some decoders also check field values, so a refused packet may leave the
// output struct partly filled. Room packets are checked in two steps: room_packet_decode only
// unpacks, and room_info_check then judges the values. No state is kept between calls.
const char NETPLAY_TAG_HANDSHAKE[8] = {'S', 'K', 'O', 'N', 'L', '0', '4', '1'};
// The tags are plain char arrays without a terminating zero, so they are compared and copied with
// an explicit length of 4 or 8, never as strings.
const char NETPLAY_TAG_INPUT[4] = {'S', 'K', 'R', '2'};
const char NETPLAY_TAG_CHECK[4] = {'S', 'K', 'C', '2'};
const char NETPLAY_TAG_END[4] = {'S', 'K', 'E', '2'};
const char NETPLAY_TAG_READY[4] = {'S', 'K', 'Y', '2'};
const char NETPLAY_TAG_CONFIRM[8] = {'S', 'K', 'K', 'E', 'Y', 'O', 'K', '3'};
const char NETPLAY_TAG_ENDPOINT[8] = {'S', 'K', 'P', '2', 'P', '_', 'E', 'P'};
const char NETPLAY_TAG_PUNCH_GO[8] = {'S', 'K', 'P', '2', 'P', '_', 'G', 'O'};
const char NETPLAY_TAG_PUNCH_OK[8] = {'S', 'K', 'P', '2', 'P', '_', 'O', 'K'};
const char NETPLAY_TAG_ROOM[8] = {'S', 'K', 'M', 'Q', '0', '0', '0', '1'};
const char NETPLAY_TAG_QUICK[8] = {'S', 'K', 'Q', 'M', '0', '0', '0', '2'};
const char NETPLAY_TAG_LOBBY[4] = {'S', 'K', 'L', '2'};

namespace {

// A packet of exactly size bytes beginning with the tag.
bool tagged(const uint8_t* in, size_t length, size_t size, const char* tag, size_t tag_len) {
    // The null and length tests come first, so memcmp never reads past a short packet.
    return in && length == size && std::memcmp(in, tag, tag_len) == 0;
}

// A 32-byte packet: the tag, then zeros for the encoder to fill.
uint8_t* start(uint8_t* out, size_t size, const char* tag, size_t tag_len) {
    // Clearing everything first means that bytes no encoder writes go out as zeros instead of old
    // memory contents.
    std::memset(out, 0, size);
    std::memcpy(out, tag, tag_len);
    return out;
}

// An endpoint takes six bytes: the four address bytes as they stand, then the port high byte
// first. Port 27888 (0x6CF0) is sent as 6C F0.
void put_endpoint(uint8_t* p, const platform_endpoint& e) {
    std::memcpy(p, e.addr, 4);
    sk_put_be16(p + 4, e.port);
}
void get_endpoint(const uint8_t* p, platform_endpoint* e) {
    std::memcpy(e->addr, p, 4);
    e->port = sk_be16(p + 4);
}

// Reads at most NETPLAY_SESSION_ID_CHARS characters and does not look for a terminator after them.
// A shorter string fails at its own zero, which is no digit. "S0123456789A" passes; the same id
// with a lower-case "a" does not.
bool session_id_ok(const char* id) {
    if (id[0] != 'R' && id[0] != 'S') return false;
    for (int i = 1; i < NETPLAY_SESSION_ID_CHARS; i++) {
        char c = id[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}
} // namespace

// Sorts by length and tag alone. A packet given a kind here can still be refused by that kind's
// decoder, and tags not tested here, such as the confirmation's, give PACKET_UNKNOWN.
netplay_packet_kind netplay_packet_kind_of(const uint8_t* p, size_t length) {
    if (!p || length != NETPLAY_SESSION_PACKET) return PACKET_UNKNOWN;
    if (std::memcmp(p, NETPLAY_TAG_HANDSHAKE, 8) == 0) return PACKET_HANDSHAKE;
    if (std::memcmp(p, NETPLAY_TAG_INPUT, 4) == 0) return PACKET_INPUT;
    if (std::memcmp(p, NETPLAY_TAG_CHECK, 4) == 0) return PACKET_CHECK;
    if (std::memcmp(p, NETPLAY_TAG_END, 4) == 0) return PACKET_END;
    if (std::memcmp(p, NETPLAY_TAG_READY, 4) == 0) return PACKET_READY;
    return PACKET_UNKNOWN;
}

void handshake_encode(const handshake_packet* p, uint8_t out[NETPLAY_HANDSHAKE_PACKET]) {
    start(out, NETPLAY_HANDSHAKE_PACKET, NETPLAY_TAG_HANDSHAKE, 8);
    sk_put_be32(out + 8, p->protocol);
    sk_put_be32(out + 12, p->role);
    sk_put_be32(out + 16, p->delay);
    sk_put_be32(out + 20, p->reserved);
    sk_put_be64(out + 24, p->fingerprint);
    std::memcpy(out + NETPLAY_HANDSHAKE_HEAD, p->public_key, sizeof p->public_key);
}

// Unpacks without judging: any protocol, role or delay is returned as received, so the caller has
// to check them.
int handshake_decode(const uint8_t* in, size_t length, handshake_packet* p) {
    if (!tagged(in, length, NETPLAY_HANDSHAKE_PACKET, NETPLAY_TAG_HANDSHAKE, 8)) return 0;
    p->protocol = sk_be32(in + 8);
    p->role = sk_be32(in + 12);
    p->delay = sk_be32(in + 16);
    p->reserved = sk_be32(in + 20);
    p->fingerprint = sk_be64(in + 24);
    std::memcpy(p->public_key, in + NETPLAY_HANDSHAKE_HEAD, sizeof p->public_key);
    return 1;
}

// Accepts any length from the head upwards, unlike handshake_decode, so the protocol number can be
// read even from a handshake whose total size differs. 0 means that it is no handshake.
uint32_t handshake_protocol_of(const uint8_t* in, size_t length) {
    if (!in || length < NETPLAY_HANDSHAKE_HEAD || std::memcmp(in, NETPLAY_TAG_HANDSHAKE, 8) != 0) return 0;
    return sk_be32(in + 8);
}

void confirm_encode(uint32_t role, uint8_t out[NETPLAY_SESSION_PACKET]) {
    start(out, NETPLAY_SESSION_PACKET, NETPLAY_TAG_CONFIRM, 8);
    sk_put_be32(out + 8, role);
}

int confirm_decode(const uint8_t* in, size_t length, uint32_t* role) {
    if (!tagged(in, length, NETPLAY_SESSION_PACKET, NETPLAY_TAG_CONFIRM, 8)) return 0;
    *role = sk_be32(in + 8);
    return 1;
}

void input_encode(const input_packet* p, uint8_t out[NETPLAY_SESSION_PACKET]) {
    start(out, NETPLAY_SESSION_PACKET, NETPLAY_TAG_INPUT, 4);
    sk_put_be32(out + 4, p->tick);
    sk_put_be32(out + 8, p->ack);
    // The count is capped so that the words stay within their part of the packet; words beyond the
    // cap are dropped silently.
    uint32_t n = p->count > NETPLAY_INPUT_WORDS ? NETPLAY_INPUT_WORDS : p->count;
    out[12] = (uint8_t)n;
    for (uint32_t k = 0; k < n; k++) sk_put_be16(out + 16 + 2 * k, p->words[k]);
}

int input_decode(const uint8_t* in, size_t length, input_packet* p) {
    if (!tagged(in, length, NETPLAY_SESSION_PACKET, NETPLAY_TAG_INPUT, 4)) return 0;
    p->tick = sk_be32(in + 4);
    p->ack = sk_be32(in + 8);
    p->count = in[12];
    // 1..8 words, and no word for a tick before 0.
    if (p->count < 1 || p->count > NETPLAY_INPUT_WORDS) return 0;
    // The words end at tick, so at most tick + 1 of them can exist: tick 2 allows three words, and
    // a fourth is refused. The sum is made in 64 bits because the highest 32-bit tick plus 1 would
    // wrap to 0 and refuse every count.
    if ((uint64_t)p->count > (uint64_t)p->tick + 1) return 0;
    // Runs over the whole array, not just count, so that no words of an earlier packet remain in a
    // reused struct.
    for (uint32_t k = 0; k < NETPLAY_INPUT_WORDS; k++)
        p->words[k] = k < p->count ? sk_be16(in + 16 + 2 * k) : 0;
    return 1;
}

void check_encode(const check_packet* p, uint8_t out[NETPLAY_SESSION_PACKET]) {
    start(out, NETPLAY_SESSION_PACKET, NETPLAY_TAG_CHECK, 4);
    sk_put_be32(out + 4, p->tick);
    sk_put_be64(out + 8, p->hash);
}

int check_decode(const uint8_t* in, size_t length, check_packet* p) {
    if (!tagged(in, length, NETPLAY_SESSION_PACKET, NETPLAY_TAG_CHECK, 4)) return 0;
    p->tick = sk_be32(in + 4);
    p->hash = sk_be64(in + 8);
    // The fields are already filled when this refuses. With the interval of 40, ticks 0, 40 and 80
    // pass and 41 does not.
    return p->tick % NETPLAY_CHECK_INTERVAL == 0; // hashes are made only every 40th tick
}

void end_encode(uint32_t last_tick, uint8_t out[NETPLAY_SESSION_PACKET]) {
    start(out, NETPLAY_SESSION_PACKET, NETPLAY_TAG_END, 4);
    sk_put_be32(out + 4, last_tick);
}

int end_decode(const uint8_t* in, size_t length, uint32_t* last_tick) {
    if (!tagged(in, length, NETPLAY_SESSION_PACKET, NETPLAY_TAG_END, 4)) return 0;
    *last_tick = sk_be32(in + 4);
    return 1;
}

void ready_encode(uint32_t delay, uint8_t out[NETPLAY_SESSION_PACKET]) {
    start(out, NETPLAY_SESSION_PACKET, NETPLAY_TAG_READY, 4);
    sk_put_be32(out + 4, delay);
}

int ready_decode(const uint8_t* in, size_t length, uint32_t* delay) {
    if (!tagged(in, length, NETPLAY_SESSION_PACKET, NETPLAY_TAG_READY, 4)) return 0;
    *delay = sk_be32(in + 4);
    return 1;
}

// The two six-byte endpoints follow the tag directly: the public one at bytes 8 to 13, the local
// one at 14 to 19.
void endpoint_encode(const endpoint_packet* p, uint8_t out[NETPLAY_ENDPOINT_PACKET]) {
    start(out, NETPLAY_ENDPOINT_PACKET, NETPLAY_TAG_ENDPOINT, 8);
    put_endpoint(out + 8, p->public_endpoint);
    put_endpoint(out + 14, p->local_endpoint);
}

int endpoint_decode(const uint8_t* in, size_t length, endpoint_packet* p) {
    if (!tagged(in, length, NETPLAY_ENDPOINT_PACKET, NETPLAY_TAG_ENDPOINT, 8)) return 0;
    get_endpoint(in + 8, &p->public_endpoint);
    get_endpoint(in + 14, &p->local_endpoint);
    return 1;
}

void punch_encode(const punch_packet* p, uint8_t out[NETPLAY_PUNCH_PACKET]) {
    start(out, NETPLAY_PUNCH_PACKET, p->answer ? NETPLAY_TAG_PUNCH_OK : NETPLAY_TAG_PUNCH_GO, 8);
    sk_put_be32(out + 8, p->role);
}

// Either tag is accepted and becomes the answer flag. A role other than host or joiner is refused,
// after p has been written.
int punch_decode(const uint8_t* in, size_t length, punch_packet* p) {
    if (!in || length != NETPLAY_PUNCH_PACKET) return 0;
    if (std::memcmp(in, NETPLAY_TAG_PUNCH_GO, 8) == 0) p->answer = 0;
    else if (std::memcmp(in, NETPLAY_TAG_PUNCH_OK, 8) == 0) p->answer = 1;
    else return 0;
    p->role = sk_be32(in + 8);
    return p->role == NETPLAY_ROLE_HOST || p->role == NETPLAY_ROLE_JOIN;
}

void room_offer_encode(const room_offer* p, uint8_t out[NETPLAY_ROOM_OFFER]) {
    start(out, NETPLAY_ROOM_OFFER, p->quick ? NETPLAY_TAG_QUICK : NETPLAY_TAG_ROOM, 8);
    sk_put_be32(out + 8, p->port);
    // The id goes out without its terminator; room_offer_decode adds it back.
    std::memcpy(out + 12, p->session_id, NETPLAY_SESSION_ID_CHARS);
    sk_put_be64(out + 24, p->sent_at);
    std::memcpy(out + 32, p->host_key, sizeof p->host_key);
}

// Takes longer input too and ignores the rest; room_offer_take is the one that insists on the
// exact size.
int room_offer_decode(const uint8_t* in, size_t length, room_offer* p) {
    if (!in || length < NETPLAY_ROOM_OFFER) return 0;
    if (std::memcmp(in, NETPLAY_TAG_ROOM, 8) == 0) p->quick = 0;
    else if (std::memcmp(in, NETPLAY_TAG_QUICK, 8) == 0) p->quick = 1;
    else return 0;
    p->port = sk_be32(in + 8);
    if (p->port < 1 || p->port > LOBBY_PORT_MAX) return 0;
    std::memcpy(p->session_id, in + 12, NETPLAY_SESSION_ID_CHARS);
    p->session_id[NETPLAY_SESSION_ID_CHARS] = 0;
    if (!session_id_ok(p->session_id)) return 0;
    p->sent_at = sk_be64(in + 24);
    std::memcpy(p->host_key, in + 32, sizeof p->host_key);
    static const uint8_t none[sizeof p->host_key] = {};
    // An offer whose host key bytes are all zero counts as having no key and is refused.
    return std::memcmp(p->host_key, none, sizeof none) != 0;
}

// An offer received live passes whatever its time says. A retained one may be old, so it needs a
// nonzero sent_at close enough to now.
int room_offer_fresh(const room_offer* p, uint64_t now, int retained) {
    if (!retained) return 1;
    // The difference is taken in whichever direction is positive, since the sender's clock may be
    // ahead. With now 100 and sent_at 105 the age is 5, where a plain unsigned subtraction would
    // wrap to a huge number.
    uint64_t age = now >= p->sent_at ? now - p->sent_at : p->sent_at - now;
    return p->sent_at != 0 && age <= NETPLAY_ROOM_OFFER_MAX_AGE_S;
}

int room_offer_take(const uint8_t* in, size_t length, uint64_t now, int retained, room_offer* p) {
    // The order matters: room_offer_fresh reads the sent_at that the decoder has just filled in.
    return length == NETPLAY_ROOM_OFFER && room_offer_decode(in, length, p) &&
           room_offer_fresh(p, now, retained);
}

// ---------------------------------------------------------------------------
uint32_t room_packet_donor(const room_info* r) {
    // Without a mod hash the car is its own donor. An out-of-range result becomes 0, so the donor
    // sent always passes the range test in room_info_check.
    uint32_t d = r->mod_hash != 0 ? r->donor : r->car;
    return d > GAME_CAR_LAST ? 0 : d;
}

void room_packet_encode(uint32_t seq, const room_info* r, uint8_t out[NETPLAY_ROOM_PACKET]) {
    start(out, NETPLAY_ROOM_PACKET, NETPLAY_TAG_LOBBY, 4);
    sk_put_be32(out + 4, seq);
    // The order of this list is the wire order, four bytes each from byte 8 to 39. The list in
    // room_packet_decode must match it entry for entry.
    const uint32_t fields[8] = {r->car,   r->track, r->laps,        r->delay,
                                r->options_revision, r->ready, r->start_state, r->mod_hash};
    for (int i = 0; i < 8; i++) sk_put_be32(out + 8 + 4 * i, fields[i]);
    sk_put_be32(out + 40, room_packet_donor(r));
    car_title_copy(reinterpret_cast<char*>(out + 44), r->title);
}

int room_packet_decode(const uint8_t* in, size_t length, uint32_t* seq, room_info* r) {
    if (!tagged(in, length, NETPLAY_ROOM_PACKET, NETPLAY_TAG_LOBBY, 4)) return 0;
    *seq = sk_be32(in + 4);
    uint32_t* fields[8] = {&r->car,   &r->track, &r->laps,        &r->delay,
                           &r->options_revision, &r->ready, &r->start_state, &r->mod_hash};
    for (int i = 0; i < 8; i++) *fields[i] = sk_be32(in + 8 + 4 * i);
    r->donor = sk_be32(in + 40);
    std::memcpy(r->title, in + 44, CAR_TITLE_SIZE - 1);
    // The last byte is set here and not taken from the packet, so the title is terminated whatever
    // the peer sent.
    r->title[CAR_TITLE_SIZE - 1] = 0;
    return 1;
}

// Returns 1 only for values a peer in that role may send. It can also change r, but only just
// before it accepts.
int room_info_check(room_info* r, int from_joiner) {
    if (r->car > CAR_ID_LAST || r->track > TRACK_CHOICE_LAST) return 0;
    if (r->laps < RACE_LAPS_MIN || r->laps > RACE_LAPS_MAX) return 0;
    if (r->delay > NETPLAY_MAX_DELAY || r->options_revision == 0 || r->ready > 1) return 0;
    if (r->start_state > ROOM_START_STATE_MAX) return 0;
    // A joiner may send only ROOM_START_NONE or ROOM_START_JOINER_READY; a host may send any state
    // in range except ROOM_START_JOINER_READY.
    if (from_joiner ? r->start_state != ROOM_START_NONE && r->start_state != ROOM_START_JOINER_READY
                    : r->start_state == ROOM_START_JOINER_READY)
        return 0;
    if (r->donor > GAME_CAR_LAST) return 0;
    // Car ids above GAME_CAR_LAST are accepted only with a mod hash. Without one, the received
    // donor is replaced by the car itself, the same rule as in room_packet_donor.
    if (r->mod_hash == 0) {
        if (r->car > GAME_CAR_LAST) return 0;
        r->donor = r->car;
    }
    return 1;
}

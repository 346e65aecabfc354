// The local network's rooms as bytes and codes: the datagrams, the beacon file's record, the
// room codes' arithmetic and the typed text, read with no socket, file or clock.
#include "runtime/net/netplay_room_codes.h"

#include <cstdio>
#include <cstring>

#include "runtime/platform/sockets.h" // platform_parse_ipv4

namespace {
constexpr char QUERY_TAG[8] = {'S', 'K', 'Q', 'Y', '0', '0', '4', '2'};
constexpr char ANSWER_TAG[8] = {'S', 'K', 'R', 'M', '0', '0', '4', '2'};
// A code is (last address byte x CODE_STEP + CODE_BASE + the port's offset) mod 10000;
// CODE_TURN takes a code back to the byte and offset; codes above CODE_LAST_VALID stand for
// no host. CODE_NO_IFACE is the byte part of a machine without a usable interface.
constexpr uint32_t CODE_BASE = 1379, CODE_NO_IFACE = 1418, CODE_STEP = 39, CODE_TURN = 8621;
// A code's host is on its searcher's /24 network (or on the machine's own loopback one).
constexpr uint32_t CODE_NETWORK_MASK = 0xFFFFFF00u, LOOPBACK_NETWORK = 0x7F000000u;
constexpr uint32_t CODE_LAST_VALID = 9983;
constexpr int TYPED_DIGITS_MAX = 22; // a code's digits read at most

uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }
void put_be32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

// A lobby port's part of a code: its distance above the base, when that is below 39.
uint32_t port_offset(uint32_t port) {
    return port >= LAN_LOBBY_PORT_BASE && port - LAN_LOBBY_PORT_BASE < CODE_STEP ? port - LAN_LOBBY_PORT_BASE : 0;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool same_word(const char* a, const char* b) {
    for (; *a && *b; a++, b++) {
        char c = *a >= 'a' && *a <= 'z' ? (char)(*a - 32) : *a;
        if (c != *b) return false;
    }
    return *a == 0 && *b == 0;
}
} // namespace

int lan_room_settings_valid(uint32_t port, uint32_t car, uint32_t track, uint32_t laps, uint32_t delay) {
    return port >= 1 && port <= LOBBY_PORT_MAX && car <= CAR_ID_LAST && track <= TRACK_CHOICE_LAST && laps >= 1 &&
           laps <= RACE_LAPS_MAX && delay <= NETPLAY_MAX_DELAY;
}

uint32_t lan_room_code_of(uint32_t last_byte, uint32_t port) {
    return ((last_byte & 0xFF) * CODE_STEP + CODE_BASE + port_offset(port)) % LAN_CODES;
}

uint32_t lan_room_code_alone(uint32_t port) { return (CODE_NO_IFACE + port_offset(port)) % LAN_CODES; }

int lan_room_code_decode(uint32_t code, uint32_t* last_byte, uint32_t* port) {
    if (code >= LAN_CODES) return 0;
    const uint32_t v = (code + CODE_TURN) % LAN_CODES;
    if (v > CODE_LAST_VALID) return 0;
    *last_byte = v / CODE_STEP;
    *port = LAN_LOBBY_PORT_BASE + v % CODE_STEP;
    return 1;
}

int lan_room_code_names(uint32_t code, uint32_t address, uint32_t port, const uint32_t* networks, int count) {
    if (lan_room_code_of(address & 0xFFu, port) != code) return 0;
    const uint32_t network = address & CODE_NETWORK_MASK;
    if (network == LOOPBACK_NETWORK) return 1; // this machine itself
    for (int i = 0; i < count; i++)
        if ((networks[i] & CODE_NETWORK_MASK) == network) return 1;
    return 0;
}

void lan_query_build(uint8_t out[LAN_DATAGRAM], uint32_t nonce, uint32_t flags) {
    std::memset(out, 0, LAN_DATAGRAM);
    std::memcpy(out, QUERY_TAG, 8);
    put_be32(out + 8, nonce);
    out[12] = (uint8_t)(flags ? 1 : 0);
}

int lan_query_parse(const uint8_t* bytes, size_t length, uint32_t* flags) {
    if (length != LAN_DATAGRAM || std::memcmp(bytes, QUERY_TAG, 8) != 0 || bytes[12] > 1) return 0;
    for (int i = 13; i < LAN_DATAGRAM; i++)
        if (bytes[i]) return 0;
    *flags = bytes[12];
    return 1;
}

uint32_t lan_query_nonce(const uint8_t* query) { return be32(query + 8); }

void lan_answer_build(uint8_t out[LAN_DATAGRAM], uint32_t nonce, const lan_room* room, uint32_t flags) {
    std::memset(out, 0, LAN_DATAGRAM);
    std::memcpy(out, ANSWER_TAG, 8);
    put_be32(out + 8, nonce);
    put_be32(out + 12, room->port);
    put_be32(out + 16, room->car);
    put_be32(out + 20, room->track);
    put_be32(out + 24, room->laps);
    put_be32(out + 28, room->delay);
    if (flags) {
        put_be32(out + 32, room->code + 1);
        put_be32(out + 36, room->players ? room->players : 1);
    }
}

int lan_answer_parse(const uint8_t* bytes, size_t length, uint32_t nonce, lan_room* out, uint32_t sender_last_byte) {
    if (length != LAN_DATAGRAM || std::memcmp(bytes, ANSWER_TAG, 8) != 0 || be32(bytes + 8) != nonce) return 0;
    const uint32_t port = be32(bytes + 12), car = be32(bytes + 16), track = be32(bytes + 20);
    const uint32_t laps = be32(bytes + 24), delay = be32(bytes + 28), code = be32(bytes + 32);
    const uint32_t players = be32(bytes + 36);
    if (code > LAN_CODES || players > RACE_PLAYERS || !lan_room_settings_valid(port, car, track, laps, delay)) return 0;
    std::memset(out, 0, sizeof *out);
    out->port = port;
    out->car = car;
    out->track = track;
    out->laps = laps;
    out->delay = delay;
    out->code = code ? code - 1 : lan_room_code_of(sender_last_byte, port);
    out->players = players ? players : 1;
    return 1;
}

int lan_beacon_parse(const uint8_t* bytes, size_t length, uint64_t now, lan_room* out) {
    if (length != sizeof(lan_room)) return 0;
    lan_room room;
    std::memcpy(&room, bytes, sizeof room);
    if (room.port < 1 || room.port > LOBBY_PORT_MAX) return 0;
    // A time ahead of now was written before the machine last started (the clock counts
    // from then): as stale as an old one.
    if (room.time > now || now - room.time > LAN_BEACON_VALID_MS) return 0;
    // The text is the file's: it must end inside its field and be an address.
    room.address[sizeof room.address - 1] = 0;
    if (!room.address[0]) std::snprintf(room.address, sizeof room.address, "127.0.0.1");
    if (!platform_parse_ipv4(room.address, nullptr)) return 0;
    *out = room;
    return 1;
}

lan_typed lan_typed_parse(const char* text) {
    lan_typed t{};
    const char* s = text ? text : "";
    while (is_blank(*s)) s++;
    if (!*s || same_word(s, "ANY") || same_word(s, "AUTO") || same_word(s, "MATCH")) {
        t.kind = LAN_TYPED_ANY;
        return t;
    }
    if (std::strchr(s, '.')) {
        const char* colon = std::strchr(s, ':');
        if (colon) {
            const char* p = colon + 1;
            uint32_t v = 0;
            if (!*p) return t;
            for (; *p; p++) {
                if (*p < '0' || *p > '9' || v > LOBBY_PORT_MAX) return t;
                v = v * 10 + (uint32_t)(*p - '0');
            }
            if (v < 1 || v > LOBBY_PORT_MAX) return t;
            t.has_port = true;
            t.port = v;
        }
        t.kind = LAN_TYPED_ADDRESS;
        t.address = s;
        t.length = colon ? (size_t)(colon - s) : std::strlen(s);
        return t;
    }
    char digits[TYPED_DIGITS_MAX];
    int count = 0;
    bool decimal = true;
    for (const char* p = s; *p; p++) {
        const char c = *p;
        if (is_blank(c) || c == '-') continue;
        const bool dec = c >= '0' && c <= '9';
        const bool hex = dec || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!hex || count >= TYPED_DIGITS_MAX) return t;
        if (!dec) decimal = false;
        digits[count++] = c;
    }
    if (count == 0) {
        t.kind = LAN_TYPED_ANY;
        return t;
    }
    if (count == 4 && decimal) {
        t.kind = LAN_TYPED_CODE;
        for (int i = 0; i < 4; i++) t.code = t.code * 10 + (uint32_t)(digits[i] - '0');
        return t;
    }
    if (count != 8 && count != 12) return t;
    auto hex_value = [&](int from, int n) {
        uint32_t v = 0;
        for (int i = from; i < from + n; i++) {
            const char c = digits[i];
            const uint32_t d = c <= '9' ? (uint32_t)(c - '0') : c <= 'F' ? (uint32_t)(c - 'A' + 10) : (uint32_t)(c - 'a' + 10);
            v = v << 4 | d;
        }
        return v;
    };
    if (count == 12) {
        const uint32_t p = hex_value(8, 4);
        if (p < 1 || p > LOBBY_PORT_MAX) return t;
        t.has_port = true;
        t.port = p;
    }
    // The hexadecimal codes only obscure the address; they are no secret.
    t.kind = LAN_TYPED_HOST;
    t.host = hex_value(0, 8) ^ LAN_HEX_CODE_MASK;
    return t;
}

int lan_typed_address(const lan_typed& t, char* address, size_t size) {
    if (!address || size == 0) return 0;
    if (t.kind == LAN_TYPED_ADDRESS) {
        if (t.length >= size) return 0;
        std::memcpy(address, t.address, t.length);
        address[t.length] = 0;
        return 1;
    }
    if (t.kind != LAN_TYPED_HOST || size < 16) return 0;
    const uint8_t a[4] = {(uint8_t)(t.host >> 24), (uint8_t)(t.host >> 16), (uint8_t)(t.host >> 8), (uint8_t)t.host};
    platform_format_ipv4(a, address, size);
    return 1;
}

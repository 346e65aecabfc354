// The local network's rooms as bytes and codes, with no socket, file or clock of their own
// (netplay_room_codes.cpp; fuzz/netplay_discovery_fuzz.cpp reads any bytes with them): the
// room record and the beacon file's bytes, the query and answer datagrams, the four-digit
// room codes' arithmetic, and the reading of a typed room code or address.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/core/game_facts.h"
#include "runtime/net/netplay_options.h" // NETPLAY_MAX_DELAY

// A room as listed, and the beacon file's 104 bytes (little-endian).
struct lan_room {
    char address[64]; // dotted IPv4 text
    uint32_t port;    // lobby port, 1..65534
    uint32_t car;     // 0..255
    uint32_t track;   // 0..75
    uint32_t laps;    // 1..8
    uint32_t delay;   // input delay, 0..12
    uint32_t code;    // room code, 0..9999
    uint32_t players; // 1..6
    uint32_t reserved;
    uint64_t time; // monotonic milliseconds when written or received
};
static_assert(sizeof(lan_room) == 104, "the beacon file holds the record as it is");

constexpr uint32_t LAN_LOBBY_PORT_BASE = 27888;
constexpr uint64_t LAN_BEACON_VALID_MS = 20000;
constexpr int LAN_DATAGRAM = 40;            // queries and answers
constexpr uint32_t LAN_QUERY_ROOM_CODE = 1; // byte +12 of a query: include code and players
// The 32-bit mask of the eight- and twelve-digit hexadecimal codes.
constexpr uint32_t LAN_HEX_CODE_MASK = 0x5CA7D1E5u;
constexpr uint32_t LAN_CODES = 10000; // four decimal digits

// 1 when a room's settings are in range: lobby port, car, track, laps and input delay.
int lan_room_settings_valid(uint32_t port, uint32_t car, uint32_t track, uint32_t laps, uint32_t delay);

// The code of a host by its last address byte and lobby port.
uint32_t lan_room_code_of(uint32_t last_byte, uint32_t port);
// The code of a machine with no usable interface, for a lobby port.
uint32_t lan_room_code_alone(uint32_t port);
// A typed four-digit code back to the host's last address byte and lobby port: 1, or 0
// when it stands for no host.
int lan_room_code_decode(uint32_t code, uint32_t* last_byte, uint32_t* port);
// 1 when a room that answered from address (host order) with its lobby port is where the
// code says: its last address byte and port give the code (a port beyond the codes' 39 gives
// the first one's), and its address is on one of the searcher's networks (each an address of
// its, whose /24 is taken: count of them) or on the machine's own 127.0.0.0/24. Anyone on the
// network may answer a search with any code.
int lan_room_code_names(uint32_t code, uint32_t address, uint32_t port, const uint32_t* networks, int count);

// The datagrams (LAN_DATAGRAM bytes each).
void lan_query_build(uint8_t out[LAN_DATAGRAM], uint32_t nonce, uint32_t flags);
// 1 with the flags byte when the bytes are a well-formed query.
int lan_query_parse(const uint8_t* bytes, size_t length, uint32_t* flags);
// The nonce of a query (well-formed: LAN_DATAGRAM bytes), for its answer.
uint32_t lan_query_nonce(const uint8_t* query);
void lan_answer_build(uint8_t out[LAN_DATAGRAM], uint32_t nonce, const lan_room* room, uint32_t flags);
// 1 with the room filled (address left empty, time 0) when the bytes answer the nonce
// with settings in range; an answer without a code gets the one of the sender's last
// address byte and the port.
int lan_answer_parse(const uint8_t* bytes, size_t length, uint32_t nonce, lan_room* out,
                     uint32_t sender_last_byte);
// 1 when the 104 beacon bytes hold a room that is fresh at now (written at most 20 s
// before it, and not after it) with a port in range and an address (an empty one taken as
// "127.0.0.1").
int lan_beacon_parse(const uint8_t* bytes, size_t length, uint64_t now, lan_room* out);

// What a player typed to join a room, read: nothing or "ANY", "AUTO", "MATCH" (any room); a
// four-digit room code; an address with a dot ("a.b.c.d" or "a.b.c.d:port", its text as
// typed); or an eight- or twelve-digit hexadecimal code (an address, and a port). Blanks
// before it, and blanks and dashes between a code's digits, do not count.
enum lan_typed_kind { LAN_TYPED_NONE, LAN_TYPED_ANY, LAN_TYPED_CODE, LAN_TYPED_ADDRESS, LAN_TYPED_HOST };
struct lan_typed {
    lan_typed_kind kind; // NONE: neither a code nor an address
    uint32_t code;       // CODE
    const char* address; // ADDRESS: its text (in the typed text) and length
    size_t length;
    uint32_t host;  // HOST: the address (host order)
    bool has_port;  // ADDRESS, HOST: a port was given (1..65534), in port
    uint32_t port;
};
lan_typed lan_typed_parse(const char* text);
// The address of an ADDRESS or HOST reading as dotted text into address (size bytes): 1, or 0
// when it does not fit (an address is never cut short) or the reading is of another kind.
int lan_typed_address(const lan_typed& t, char* address, size_t size);

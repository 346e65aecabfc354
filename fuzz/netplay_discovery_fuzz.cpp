// libFuzzer target of LAN discovery's readers of outside bytes: the input as a query, an
// answer (against the nonce in its bytes 8..11 half of the time, so the fields are reached)
// and a beacon file, and its text as a typed room code (a code that would wait for a search
// is skipped: its answer needs the network). A taken answer or beacon holds settings in
// range; a parsed code holds an address text that fits its buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/net/netplay_discovery.h"

namespace {
uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

// The typed texts that go to the network first: none, a request for any room, or four
// decimal digits (blanks and dashes between them), with no other character.
bool waits_for_search(const char* text) {
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') text++;
    std::string word(text);
    for (char& c : word)
        if (c >= 'a' && c <= 'z') c = (char)(c - 32);
    if (word.empty() || word == "ANY" || word == "AUTO" || word == "MATCH") return true;
    if (word.find('.') != std::string::npos) return false;
    int decimal = 0, hex = 0;
    for (char c : word) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '-') continue;
        if (c >= '0' && c <= '9')
            decimal++;
        else if (c >= 'A' && c <= 'F')
            hex++;
        else
            return false;
    }
    return decimal + hex == 0 || (decimal == 4 && hex == 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Whatever reaches a search stays on loopback.
    netplay_discovery_routes = LAN_ROUTE_LOOPBACK;
    netplay_discovery_host_names = 0;
    uint32_t flags = 0;
    if (lan_query_parse(data, size, &flags) && (size != LAN_DATAGRAM || flags > 1)) __builtin_trap();

    const uint32_t nonce = size >= 12 && (data[0] & 1) ? be32(data + 8) : 0x12345678u;
    lan_room room;
    if (lan_answer_parse(data, size, nonce, &room, size ? data[size - 1] : 0)) {
        if (room.port < 1 || room.port > LOBBY_PORT_MAX || room.car > CAR_ID_LAST || room.track > TRACK_CHOICE_LAST ||
            room.laps < 1 || room.laps > RACE_LAPS_MAX || room.delay > NETPLAY_MAX_DELAY || room.code > 9999 ||
            room.players < 1 || room.players > RACE_PLAYERS)
            __builtin_trap();
    }
    const uint64_t now = size >= 104 ? *reinterpret_cast<const uint64_t*>(data + 96) : 5000;
    if (lan_beacon_parse(data, size, now, &room)) {
        if (size != sizeof(lan_room) || room.port < 1 || room.port > LOBBY_PORT_MAX ||
            std::memchr(room.address, 0, sizeof room.address) == nullptr)
            __builtin_trap();
    }

    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!waits_for_search(text.c_str())) {
        char address[16];
        uint32_t port = 0;
        std::memset(address, 'x', sizeof address);
        if (netplay_room_code_parse(text.c_str(), address, sizeof address, &port)) {
            if (std::memchr(address, 0, sizeof address) == nullptr || port > LOBBY_PORT_MAX) __builtin_trap();
        }
    }
    return 0;
}

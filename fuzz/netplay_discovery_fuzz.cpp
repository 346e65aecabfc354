// libFuzzer target of the local network's readers of outside bytes (runtime/net/
// netplay_room_codes.cpp, which has no socket, file or clock): the input as a query, an answer
// (against the nonce in its bytes 8..11 half of the time, so the fields are reached, and
// whether it is where its code says when those bytes are its sender's address), a beacon
// file, and its text as a typed room code or address. A taken answer or beacon holds settings
// in range; a typed reading holds a code, an address inside the text or a port in range, and
// its address text fits the buffer it is written into.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/net/netplay_room_codes.h"

namespace {
uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t flags = 0;
    if (lan_query_parse(data, size, &flags) && (size != LAN_DATAGRAM || flags > 1)) __builtin_trap();

    const uint32_t nonce = size >= 12 && (data[0] & 1) ? be32(data + 8) : 0x12345678u;
    lan_room room;
    if (lan_answer_parse(data, size, nonce, &room, size ? data[size - 1] : 0)) {
        if (room.port < 1 || room.port > LOBBY_PORT_MAX || room.car > CAR_ID_LAST || room.track > TRACK_CHOICE_LAST ||
            room.laps < 1 || room.laps > RACE_LAPS_MAX || room.delay > NETPLAY_MAX_DELAY || room.code >= LAN_CODES ||
            room.players < 1 || room.players > RACE_PLAYERS)
            __builtin_trap();
        // Its sender (the answer's bytes 8..11 stand for its address) is the code's room only
        // where its last address byte and port give the code, which then stands for a host.
        uint32_t last = 0, port = 0;
        const uint32_t from = be32(data + 8), networks[1] = {from};
        if (lan_room_code_names(room.code, from, room.port, networks, 1) &&
            (!lan_room_code_decode(room.code, &last, &port) || (from & 0xFF) != last))
            __builtin_trap();
    }
    uint64_t now = 5000;
    if (size >= 104) std::memcpy(&now, data + 96, sizeof now);
    if (lan_beacon_parse(data, size, now, &room)) {
        if (size != sizeof(lan_room) || room.port < 1 || room.port > LOBBY_PORT_MAX ||
            std::memchr(room.address, 0, sizeof room.address) == nullptr)
            __builtin_trap();
    }

    const std::string text(reinterpret_cast<const char*>(data), size);
    const lan_typed t = lan_typed_parse(text.c_str());
    if (t.kind == LAN_TYPED_CODE && t.code >= LAN_CODES) __builtin_trap();
    if (t.has_port && (t.port < 1 || t.port > LOBBY_PORT_MAX)) __builtin_trap();
    if (t.kind == LAN_TYPED_ADDRESS &&
        (t.address < text.c_str() || t.address + t.length > text.c_str() + text.size()))
        __builtin_trap();
    for (size_t room_for : {(size_t)0, (size_t)8, (size_t)16, (size_t)64}) {
        char address[64];
        std::memset(address, 'x', sizeof address);
        if (lan_typed_address(t, address, room_for) && std::memchr(address, 0, room_for) == nullptr) __builtin_trap();
    }
    return 0;
}

// The lobby's room exchange (netplay_lobby.cpp): the players' slots, the further joiners of a
// direct host, and the room packets sent and read. The lobby's part of a session, reset with
// it (netplay_reset_session). Only the files of runtime/net and their tests include this.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/core/game_facts.h"
#include "runtime/net/netplay_crypto.h"
#include "runtime/net/netplay_room.h"
#include "runtime/platform/sockets.h"

constexpr int NETPLAY_EXTRA_SOCKETS = 6;
constexpr uint32_t NETPLAY_MAX_EXTRA = 4; // further direct lobby joiners
constexpr uint64_t NETPLAY_JOINER_HANDSHAKE_MS = 5000; // a further lobby joiner's

// A further lobby joiner: its socket and channel, its room packet being read and the sequence
// number its next packet should carry; files_differ: its fingerprint differed (taken in a
// session that accepts other mods), the session's files_differ when it takes the main
// joiner's place.
struct netplay_extra {
    platform_socket socket = PLATFORM_SOCKET_INVALID;
    netplay_channel channel;
    uint8_t rx[NETPLAY_SEALED_MAX];
    size_t rx_fill;
    uint32_t seq;
    uint32_t files_differ;
};

// A player's slot in the lobby's room: the car it races and whether it is ready.
struct netplay_slot {
    race_player player;
    uint32_t ready;
};

// The room of a lobby session: its players (the first player_count slots: host, main joiner,
// then the further joiners in order) and the further joiners' connections (the first
// extra_count); the main peer's room packet being read, the sequence numbers sent and
// expected, the last packet sent and when, whether the latest exchange sent one, and when the
// main peer was last heard.
struct netplay_room_state {
    netplay_extra extras[NETPLAY_EXTRA_SOCKETS];
    uint32_t extra_count;
    uint32_t player_count;
    netplay_slot slots[RACE_PLAYERS];
    uint8_t room_rx[NETPLAY_SEALED_MAX], room_last_sent[NETPLAY_ROOM_PACKET];
    size_t room_rx_fill;
    uint32_t room_send_seq, room_recv_seq;
    uint32_t room_sent_valid;
    uint32_t room_sent_now; // the latest lobby exchange sent the own room packet
    uint64_t room_last_send_time, last_heard_time;
};
extern netplay_room_state net_room;

// The race session's direct UDP attempt (netplay_udp.cpp): STUN, the endpoint exchange
// through the relay, hole punching. Only the files of runtime/net and their tests include
// this.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/net/netplay_packets.h" // punch_packet

// The race session's attempt to replace the relay by a punched UDP path, after the
// handshake: STUN, the endpoint exchange through the relay, punching. 1 when the session
// goes on (with udp_pending set when a path was punched, else still relayed), 0 when a
// cancellation or another failure was recorded.
int netplay_try_direct_udp(void);
// A hole-punching probe (answer 0) or answer of this side as it goes on the wire (sealed):
// its size in out (NETPLAY_SEALED_MAX bytes at most).
size_t punch_wire(int answer, uint8_t* out);
// 1 with the probe or answer when the datagram is one of the peer's (opened; one that does
// not open is counted).
int punch_unwire(const uint8_t* in, size_t length, punch_packet* p);

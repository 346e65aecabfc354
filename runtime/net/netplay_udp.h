// The race session's direct UDP attempt (netplay_udp.cpp): STUN, the endpoint exchange
// through the relay, hole punching. Only the files of runtime/net and their tests include
// this.
#pragma once
#include <cstdint>

// The race session's attempt to replace the relay by a punched UDP path, after the
// handshake: STUN, the endpoint exchange through the relay, punching. 1 when the session
// goes on (with udp_pending set when a path was punched, else still relayed), 0 when a
// cancellation or another failure was recorded.
int netplay_try_direct_udp(void);

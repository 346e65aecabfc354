// The connection options of an online session, as the command line or the lobby give them.
#pragma once
#include <cstdint>

#include "runtime/core/game_facts.h" // NETPLAY_MODE_

constexpr uint32_t NETPLAY_DEFAULT_PORT = 27888;
constexpr uint32_t NETPLAY_DEFAULT_DELAY = 2;      // ticks
constexpr uint32_t NETPLAY_MAX_DELAY = 12;         // ticks
constexpr uint32_t NETPLAY_DEFAULT_TIMEOUT = 30000; // ms per connection phase
constexpr int NETPLAY_ADDRESS_SIZE = 64;

struct netplay_options {
    int32_t mode; // NETPLAY_MODE_NONE, _HOST or _JOIN
    uint32_t port; // TCP/UDP port and relay topic number, 1..65535
    uint32_t input_delay; // ticks, 0..12
    uint32_t timeout_ms; // for each connection phase; never 0
    // empty, a dotted IPv4 address, or "MQTT:" and a relay session id; zero-terminated
    char address[NETPLAY_ADDRESS_SIZE];
    int32_t mod_compatible; // 1: peers with other content fingerprints are accepted
};

// The connection options of an online session, as the command line or the lobby give them.
#pragma once
#include <cstdint>

#include "runtime/core/game_facts.h" // NETPLAY_MODE_

constexpr uint32_t NETPLAY_DEFAULT_PORT = 27888;
constexpr uint32_t NETPLAY_DEFAULT_DELAY = 2;      // ticks
constexpr uint32_t NETPLAY_MAX_DELAY = 12;         // ticks
constexpr uint32_t NETPLAY_DEFAULT_TIMEOUT = 30000; // ms per connection phase
constexpr int NETPLAY_ADDRESS_SIZE = 64;

// What a session's content fingerprint is made of besides the game files, part by part, each
// hashed alone: the handshake carries the hashes beside the fingerprint, so that peers whose
// fingerprints differ are told which part does (the disc or the program's build when none of
// these does). All hashes 0: not known.
enum netplay_content_part { CONTENT_SETUP, CONTENT_CAR1, CONTENT_CAR2, CONTENT_TRACK, CONTENT_PARTS };
constexpr int NETPLAY_PART_NAME = 64;
struct netplay_content_parts {
    uint64_t hash[CONTENT_PARTS];
    char name[CONTENT_PARTS][NETPLAY_PART_NAME]; // a car's or the track's name on this machine
    uint32_t mod_cars; // bit k: player k + 1's car is a mod car here
};

struct netplay_options {
    int32_t mode; // NETPLAY_MODE_NONE, _HOST or _JOIN
    uint32_t port; // TCP/UDP port and relay topic number, 1..65535
    uint32_t input_delay; // ticks, 0..12
    uint32_t timeout_ms; // for each connection phase; never 0
    // empty, a dotted IPv4 address, or "MQTT:" and a relay session id; zero-terminated
    char address[NETPLAY_ADDRESS_SIZE];
    int32_t mod_compatible; // 1: peers with other content fingerprints are accepted
    netplay_content_parts parts; // the fingerprint's parts, for naming a difference
};

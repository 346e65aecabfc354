// The lobby's member record: what host and joiner tell each other about themselves between
// the opening of the lobby session and the race (netplay_lobby_exchange); and a player's car
// as the room's slots and the race set-up hold it.
#pragma once
#include <cstdint>

#include "runtime/core/game_facts.h"

// A player's car: its id in this machine's numbering, the identity hash of a mod car (0 for a
// game car) and its donor (a game car is its own), and its title.
struct race_player {
    uint32_t car;
    uint32_t mod_hash;
    uint32_t donor;
    char title[CAR_TITLE_SIZE]; // zero-terminated
};

struct room_info {
    uint32_t car;              // car id, 0..255
    uint32_t track;            // 0..11 the game's tracks, 12..75 custom tracks
    uint32_t laps;             // 1..8
    uint32_t delay;            // input delay in ticks, 0..12
    uint32_t options_revision; // the host's options revision, never 0
    uint32_t ready;            // 0 or 1
    uint32_t start_state;      // the start handshake's state (room_start_state)
    uint32_t mod_hash;         // mod identity hash of the car, 0 for a game car
    uint32_t donor;            // donor car id of a mod car, 0..40
    char title[CAR_TITLE_SIZE]; // zero-terminated, at most 19 characters
};

// The start handshake's states, as room packets carry them: the host asks for the race (its
// START RACE, with both players ready), the joiner is ready to start it (in answer, or by its
// own START RACE), and the host starts it.
enum room_start_state : uint32_t {
    ROOM_START_NONE = 0,
    ROOM_START_HOST_ASKS = 1,
    ROOM_START_JOINER_READY = 2, // a start state only a joiner sends
    ROOM_START_RACE = 3,         // the host's: the race starts
};

// Accepted ranges of a room packet's fields: a car id, a donor among the game's cars, a
// track choice and laps (runtime/core/game_facts.h), and the start handshake's states.
constexpr uint32_t ROOM_START_STATE_MAX = ROOM_START_RACE;

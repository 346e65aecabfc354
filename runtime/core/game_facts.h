// What every layer counts by: the game's cars and their titles, the players of a race, the
// tracks and laps, and an online session's modes and lobby port. Each is said here once; the
// car catalog, the online layer, the lobby and the host shell include this.
#pragma once
#include <cstdint>
#include <cstring>

// Car ids are bytes: 0..40 are the game's own cars, 41..255 mod cars of the extended catalog.
constexpr int GAME_CAR_COUNT = 41;
constexpr int GAME_CAR_LAST = GAME_CAR_COUNT - 1;
constexpr int CAR_ID_COUNT = 256;
constexpr int CAR_ID_LAST = CAR_ID_COUNT - 1;

// A car's title: at most 19 characters and the terminator.
constexpr int CAR_TITLE_SIZE = 20;
// The title into out (CAR_TITLE_SIZE bytes): at most its first 19 bytes are read (a title
// field need not end inside its bytes), and out is terminated; null gives "".
inline void car_title_copy(char* out, const char* title) {
    const size_t n = title ? strnlen(title, CAR_TITLE_SIZE - 1) : 0;
    if (n) std::memcpy(out, title, n);
    out[n] = 0;
}

// The players of an online race, and its racers (the humans and the computer cars).
constexpr int RACE_PLAYERS = 6;

// Track choices: 0..11 the game's twelve, 12..75 the custom tracks (list index + 12).
constexpr int GAME_TRACK_COUNT = 12;
constexpr int CUSTOM_TRACK_COUNT = 64;
constexpr int CUSTOM_TRACK_FIRST = GAME_TRACK_COUNT;
constexpr int TRACK_CHOICE_LAST = CUSTOM_TRACK_FIRST + CUSTOM_TRACK_COUNT - 1;

// The laps a race may be set to.
constexpr int RACE_LAPS_MIN = 1, RACE_LAPS_MAX = 8;

// An online session's mode: none, the host, or a joiner.
constexpr int32_t NETPLAY_MODE_NONE = 0;
constexpr int32_t NETPLAY_MODE_HOST = 1;
constexpr int32_t NETPLAY_MODE_JOIN = 2;

// A lobby session's port, 1..65534: the race that follows it takes the next port.
constexpr uint32_t LOBBY_PORT_MAX = 65534;

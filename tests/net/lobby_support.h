// What the lobby's room tests share: the game's track names planted in guest memory, the
// lobby's own tick run until a condition holds, a side's outcome as one line, and the lines
// both sides end with after the agreed race (cars 4 and 12, track 3, 5 laps).
#pragma once
#include <functional>
#include <string>

#include "tests/net/net_support.h"

// The game's twelve track choices named in guest memory (RAM cleared first), but for the
// one left out (-1: none).
void lobby_plant_tracks(int missing);
// Ticks the lobby with no pad held (one every 2 ms) until done holds; false on time-out.
bool lobby_tick_until(const std::function<bool()>& done, int timeout_ms = NET_WAIT_MS);
// The side's restart request, status, page, race set-up and race options, as one line.
std::string lobby_outcome(void);

extern const char* const LOBBY_HOST_RACE;
extern const char* const LOBBY_JOINER_RACE;

// The seam between the translated race session and the online layer: each player's network
// input for the per-player controls and the online race stepper (the roster goes through the
// car catalog's seam, the local player's index comes from the online layer itself). The entry
// points the race calls are declared in runtime/guest/hooks.h. The defaults are the offline
// answers: no network input and no online session (the racing frame then runs its own
// ticks). The shell's online glue fills the stepper when it starts; the online multiplayer
// layer fills the input.
#pragma once
#include <cstdint>

#include "runtime/guest/hooks.h"

struct race_hooks_t {
    void (*multiplayer_prepare_player_input)(uint32_t player); // player's input into player 0's record
    // Runs this frame's online ticks through tick (frame_ms: 17 in, the frame time out);
    // non-zero when an online session ran them, 0 without one (frame_ms untouched).
    int (*host_netplay_race_tick_step)(void (*tick)(void), uint32_t* frame_ms);
};
extern race_hooks_t race_hooks;
void race_hooks_set_defaults(void);

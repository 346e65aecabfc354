// The seam between the translated race session and the online layer: the roster of an
// online race, each player's network input for the per-player controls, the local player's
// index and the online race stepper. The entry points the race calls are declared in
// runtime/guest/hooks.h. The defaults are the offline answers: no roster to rewrite, no
// network input, local player 0 and no online session (the racing frame then runs its own
// ticks). The shell's online glue fills the stepper when it starts; the online multiplayer
// layer fills the rest.
#pragma once
#include <cstdint>

#include "runtime/guest/hooks.h"

struct race_hooks_t {
    void (*multiplayer_setup_4car_roster)(void);               // rewrites the set-up record at 0x80138C94
    void (*multiplayer_prepare_player_input)(uint32_t player); // player's input into player 0's record
    uint32_t (*netplay_local_player)(void);                   // the local player's index
    // Runs this frame's online ticks through tick (frame_ms: 17 in, the frame time out);
    // non-zero when an online session ran them, 0 without one (frame_ms untouched).
    int (*host_netplay_race_tick_step)(void (*tick)(void), uint32_t* frame_ms);
};
extern race_hooks_t race_hooks;
void race_hooks_set_defaults(void);

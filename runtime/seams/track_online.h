// The seam between the custom-track layer and the online layer: whether the race is an
// online race (one view, the local player's car, the rollback's blocks) and which player
// is the local one. The shell's online layer fills it; the default is an offline race with
// the local player 0.
#pragma once
#include <cstdint>

struct track_online_hooks_t {
    int (*race_mode)(void);         // 1 in an online race
    uint32_t (*local_player)(void); // 0 on the hosting side and outside an online session
};
extern track_online_hooks_t track_online_hooks;
void track_online_hooks_set_defaults(void);

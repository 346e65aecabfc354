// What the game's race code asks the online layer while an online race runs: the local
// player's car. The online glue fills the seam when an online race starts; the default is
// the answer of a host and of the offline game, car 0.
#pragma once
#include <cstdint>

struct online_race_seam_t {
    uint32_t (*netplay_local_player)(void); // 0 for the host (and offline), 1 for the joiner
};
extern online_race_seam_t online_race_seam;
void online_race_seam_set_defaults(void);

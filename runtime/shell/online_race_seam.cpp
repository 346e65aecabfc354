/*
 * Answers the local-player query through a swappable function pointer, initially giving 0.
 */
#include "runtime/shell/online_race_seam.h"

#include "runtime/guest/hooks.h"

namespace {
uint32_t host_player(void) { return 0; }
} // namespace

// Filled at static initialisation, so queries need no set-up call first.
online_race_seam_t online_race_seam = {host_player};

void online_race_seam_set_defaults(void) { online_race_seam = {host_player}; }

uint32_t online_local_player(void) { return online_race_seam.netplay_local_player(); }

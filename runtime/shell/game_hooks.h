// The host's side of the hooks the game's system core calls (runtime/guest/hooks.h): the main
// menu's filter of event posts, behind a seam, and the cosmetic random seed of multiplayer
// races; and the online race's roster and view set-up that the cameras call, which pass on
// to the car catalog's and the frame hook's seams.
#pragma once
#include <cstdint>

#include "runtime/shell/multiplayer_session.h" // mp_cosmetic_rng_seed and its start

// Seams: the main menu installs its filter when it starts (default: every post goes on
// unchanged, 0); the start-up installs the report of a fatal stop.
struct game_hooks_t {
    int (*main_menu_event)(void);
    // The game's fatal error with its message. Default: nothing (the game idles).
    void (*fatal_stop)(const char* message);
};
extern game_hooks_t game_hooks;

// The seam back to its default and the cosmetic seed back to its start value.
void game_hooks_set_defaults(void);

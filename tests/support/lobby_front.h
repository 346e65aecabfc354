// The lobby tests' common guest state: RAM cleared, the shell's and the front end's seams
// back to their defaults with the lobby installed and the naming given the real track list,
// no custom track listed, the two player records at p0 and p1, and the game's main-menu
// state (descriptor) current with no event pending.
#pragma once
#include <cstdint>

void lobby_front_plant(uint32_t p0, uint32_t p1, uint32_t descriptor);

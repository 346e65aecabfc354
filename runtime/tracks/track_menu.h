// The track selector: the main menu's TRACK row steps through one list of the game's
// available tracks followed by the custom tracks, and prints a custom track's caption in
// place of the game's track name. It fills the track choice's seam (runtime/seams/track_menu.h),
// which the game's next-track, previous-track and text step routines call through the hooks
// of runtime/guest/hooks.h; it reads and writes guest memory through the normal loads and
// stores.
#pragma once
#include <cstdint>

#include "generated/guest_names.h"

// The game's words the hooks read (guest addresses).
constexpr uint32_t TRACK_MENU_STATE_CURRENT = GUEST_GAME_STATE_MACHINE + 8; // the machine's current state
constexpr uint32_t TRACK_MENU_STATES[2] = {0x800C57BCu, 0x800C57CCu}; // the menu screens with the TRACK row
constexpr uint32_t TRACK_MENU_CURSOR = GUEST_MAIN_MENU_ROW; // the main menu's row (gp + 0x62B)
constexpr uint32_t TRACK_MENU_ROW = 2;                      // the TRACK row
// The players' profile pointers.
constexpr uint32_t TRACK_MENU_PROFILES[2] = {GUEST_PROFILE_POINTERS, GUEST_PROFILE_POINTERS + 4};
constexpr uint32_t TRACK_MENU_PROFILE_UNLOCKS = 28;  // word: bit k for game track k
constexpr uint32_t TRACK_MENU_PROFILE_TRACK = 33;    // byte: the selected game track
constexpr uint32_t TRACK_MENU_PRESENCE = GUEST_TRACK_VARIANT_TABLE; // 12 words: not 0 = the track exists
constexpr uint32_t TRACK_MENU_GAME_TRACKS = 12;
constexpr uint32_t TRACK_MENU_PROFILE_MAX = 0x1FFFDEu; // a usable profile: low 29 bits 1..this
constexpr uint32_t TRACK_MENU_CAPTION = 0x1FA0FF00u;  // in the host strings
constexpr uint32_t TRACK_MENU_CAPTION_MAX = 63;

// direction -1: backward, anything else forward. 1 when the hook made the choice (the game's
// routine then returns at once), 0 to let the game's routine run.
int track_selector_cycle(int direction);
// The name the menu prints: the game's (name, unchanged) unless a custom track is chosen,
// else TRACK_MENU_CAPTION after writing the custom track's caption there.
uint32_t track_selector_caption(uint32_t name);

// Two small pieces that look at the game from outside. The frame hook runs at the start of
// every race frame the game draws: it counts the game's updates for the clock statistics,
// keeps player 1's name in the save data equal to the chosen PC profile, runs the car
// catalog's per-frame refresh, sets up the viewports and holds the next vertical blank in
// online races, and with SK_ANIMTRACE measures the game's update rhythm. The function
// profiler (SK_FUNCPROFILE) runs at every vertical blank and reports which translated
// functions the game calls at 60, 30, 20 or 15 Hz or twice per frame. Both log in Spanish.
// Main thread only.
#pragma once
#include <cstdint>

#include "generated/guest_names.h"

constexpr uint32_t FRAME_PROFILE_POINTER = 0x1C1Cu;                       // gp + this: player 1's profile record
constexpr uint32_t FRAME_PROFILE_NAME = 8;                                // its 12-byte name field
constexpr int FRAME_NAME_CHARS = 11;                                      // characters of the name, then a 0
constexpr uint32_t FRAME_RACE_FLAG = GUEST_FULL_CAR_LIST;                 // word: a race frame is being drawn
constexpr uint32_t FRAME_MODE_POINTERS = GUEST_ENGINE_SERVICE_TABLE + 16; // engine service slots +16..+44
constexpr int FRAME_MODE_POINTER_COUNT = 8;
constexpr int ANIMTRACE_WINDOW = 240;   // updates per animtrace line
constexpr int FUNCPROFILE_WINDOW = 300; // vertical blanks per report
constexpr uint32_t FUNCPROFILE_MAX = 4096; // functions followed at most
constexpr int FUNCPROFILE_LISTED = 70;  // functions listed per class at most
constexpr double FUNCPROFILE_TOLERANCE = 0.06;

extern uint64_t sk_game_updates;   // frame-hook calls
extern uint64_t sk_game_update_ms; // the frame times they were given, added up
extern uint32_t vbl;               // vertical blanks counted by prof_tick

// Services of other components. Defaults: no profile, no car catalog, offline, no menu
// overlay.
struct frame_hooks_t {
    const char* (*profile_current)(void);     // the chosen profile's name; null or "" = none
    void (*car_catalog_tick)(void);           // the extended car catalog's per-frame refresh
    void (*multiplayer_setup_viewports)(void);
    int (*main_menu_overlay_active)(void);
    int (*multiplayer_race_mode)(void);
};
extern frame_hooks_t frame_hooks;
void frame_hooks_set_defaults(void);

// hook_FrameUpdate (runtime/guest/hooks.h): a0 = the frame time in milliseconds.
// Once per vertical blank, from the presentation.
void prof_tick(void);

// Back to the state of process start (counters, traces and the switches read once), for
// tests.
void frame_hooks_forget(void);

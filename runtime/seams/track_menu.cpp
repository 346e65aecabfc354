/*
 * Routes the menu's track step and caption through a replaceable table, returning the hook's
 * result unchanged.
 */
#include "runtime/seams/track_menu.h"

namespace {

int no_custom_step(int) { return 0; }
// Hands the value back untouched: 5 in gives 5 out.
uint32_t game_caption(uint32_t name) { return name; }
constexpr track_menu_hooks_t NO_TRACKS = {no_custom_step, game_caption};

} // namespace

track_menu_hooks_t track_menu_hooks = NO_TRACKS;

void track_menu_hooks_set_defaults(void) { track_menu_hooks = NO_TRACKS; }

int track_menu_cycle(int direction) { return track_menu_hooks.cycle(direction); }

uint32_t track_menu_caption(uint32_t name) { return track_menu_hooks.caption(name); }

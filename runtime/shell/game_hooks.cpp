#include "runtime/shell/game_hooks.h"

#include "runtime/guest/hooks.h"
#include "runtime/core/hooks.h"
#include "runtime/mods/car_catalog.h"

namespace {
int post_goes_on(void) { return 0; }
void idle_on(const char*) {}
} // namespace

game_hooks_t game_hooks = {post_goes_on, idle_on};

void game_hooks_set_defaults(void) {
    game_hooks = {post_goes_on, idle_on};
    mp_cosmetic_rng_seed = MP_COSMETIC_SEED_START;
}

int main_menu_event(void) { return game_hooks.main_menu_event(); }
void game_fatal_stop(const char* message) { game_hooks.fatal_stop(message); }

// The online race's roster and views, through the seams the online layer fills (offline:
// nothing happens).
void multiplayer_setup_4car_roster(void) { car_hooks.multiplayer_setup_4car_roster(); }
void multiplayer_setup_viewports(void) { frame_hooks.multiplayer_setup_viewports(); }

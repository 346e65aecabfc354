#include "runtime/shell/game_hooks.h"

#include "runtime/guest/hooks.h"
#include "runtime/core/hooks.h"
#include "runtime/mods/car_catalog.h"

namespace {
int post_goes_on(void) { return 0; }
} // namespace

game_hooks_t game_hooks = {post_goes_on};

void game_hooks_set_defaults(void) {
    game_hooks = {post_goes_on};
    mp_cosmetic_rng_seed = MP_COSMETIC_SEED_START;
}

int main_menu_event(void) { return game_hooks.main_menu_event(); }

// The online race's roster and views, through the seams the online layer fills (offline:
// nothing happens).
void multiplayer_setup_4car_roster(void) { car_hooks.multiplayer_setup_4car_roster(); }
void multiplayer_setup_viewports(void) { frame_hooks.multiplayer_setup_viewports(); }

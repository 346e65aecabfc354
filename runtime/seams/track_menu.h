// The seam between the game's track choice in the menus and the custom-track layer: the
// game's next and previous track steps ask it first whether it makes the step itself, and the
// main menu's text step asks it for the caption to print. The entry points are declared in
// runtime/guest/hooks.h; the custom-track layer fills the seam when it starts. The default is
// no custom track: the layer never makes the step (0), so the game's own step runs, and the
// caption is the game's own name.
#pragma once
#include <cstdint>

#include "runtime/guest/hooks.h"

struct track_menu_hooks_t {
    int (*cycle)(int direction);
    uint32_t (*caption)(uint32_t name);
};
extern track_menu_hooks_t track_menu_hooks;
void track_menu_hooks_set_defaults(void);

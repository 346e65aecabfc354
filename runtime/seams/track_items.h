// The seam between the game's pick-up module and the custom-track layer's authored pick-ups:
// the hook at the end of the pick-up start that links them into the game's pick-up types, and
// the hook at the start of the pick-up end that unlinks them. The entry points are declared in
// runtime/guest/hooks.h; the custom-track layer fills the seam when it starts. The default is
// no custom track: nothing is linked or unlinked.
#pragma once
#include <cstdint>

#include "runtime/guest/hooks.h"

struct track_items_hooks_t {
    void (*items_ready)(void);
    void (*items_stop)(void);
};
extern track_items_hooks_t track_items_hooks;
void track_items_hooks_set_defaults(void);

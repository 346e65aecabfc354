/*
 * Passes the pick-up start and end calls to a replaceable table that begins with empty functions,
 * so neither pointer may be null.
 */
#include "runtime/seams/track_items.h"

namespace {

void no_track_items_ready(void) {}
void no_track_items_stop(void) {}
constexpr track_items_hooks_t NO_TRACK = {no_track_items_ready, no_track_items_stop};

} // namespace

track_items_hooks_t track_items_hooks = NO_TRACK;

void track_items_hooks_set_defaults(void) { track_items_hooks = NO_TRACK; }

void track_mods_items_ready(void) { track_items_hooks.items_ready(); }

void track_mods_items_stop(void) { track_items_hooks.items_stop(); }

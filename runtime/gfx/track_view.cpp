#include "runtime/gfx/track_view.h"

namespace {

int no_track_active(void) { return 0; }
void no_track_view(uint32_t) {}
uint32_t no_track_width(uint32_t half_width) { return half_width; }
constexpr track_view_hooks_t NO_TRACK = {no_track_active, no_track_view, no_track_width};

} // namespace

track_view_hooks_t track_view_hooks = NO_TRACK;

void track_view_hooks_set_defaults(void) { track_view_hooks = NO_TRACK; }

int track_mods_active(void) { return track_view_hooks.active(); }

void track_mods_view(uint32_t matrix) { track_view_hooks.view(matrix); }

uint32_t track_original_view_width(uint32_t half_width) { return track_view_hooks.original_view_width(half_width); }

/*
 * Passes level, world-frame and track-pass events to a replaceable table of callbacks, which
 * starts with stubs. The forwarders test no pointer for null, so a replacement table must fill
 * every entry.
 */
#include "runtime/seams/track_world.h"

namespace {

void no_track_reset(void) {}
void no_track_preload(void) {}
// The 0 is handed back unchanged by track_render_try_draw.
int no_track_draw(void) { return 0; }
void no_track_capture(uint32_t) {}
void no_track_after_world(void) {}
constexpr track_world_hooks_t NO_TRACK = {no_track_reset, no_track_preload, no_track_draw, no_track_capture,
                                          no_track_after_world};

} // namespace

track_world_hooks_t track_world_hooks = NO_TRACK;

void track_world_hooks_set_defaults(void) { track_world_hooks = NO_TRACK; }

void track_render_reset(void) { track_world_hooks.reset(); }

void track_render_preload(void) { track_world_hooks.preload(); }

int track_render_try_draw(void) { return track_world_hooks.try_draw(); }

void track_precision_view_capture(uint32_t matrix) { track_world_hooks.view_capture(matrix); }

void track_render_after_world(void) { track_world_hooks.after_world(); }

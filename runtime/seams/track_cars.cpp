/*
 * Sends the car-drawing calls through a replaceable table whose defaults do nothing; a null entry
 * would crash at its call.
 */
#include "runtime/seams/track_cars.h"

namespace {

void no_track_queue(uint32_t, uint32_t) {}
void no_track_flush(void) {}
void no_track_capture(uint32_t) {}
void no_track_after(void) {}
constexpr track_cars_hooks_t NO_TRACK = {no_track_queue, no_track_flush, no_track_capture, no_track_after};

} // namespace

track_cars_hooks_t track_cars_hooks = NO_TRACK;

// Assigns the whole table, so hooks set earlier all go together and the next call reaches the
// defaults.
void track_cars_hooks_set_defaults(void) { track_cars_hooks = NO_TRACK; }

void track_precision_car_queue(uint32_t part, uint32_t transform) { track_cars_hooks.precision_car_queue(part, transform); }

void track_mods_render_queue(void) { track_cars_hooks.render_queue(); }

void track_mods_capture_part(uint32_t part) { track_cars_hooks.capture_part(part); }

void track_render_after_cars(void) { track_cars_hooks.after_cars(); }

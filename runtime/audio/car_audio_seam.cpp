/*
 * Forwards each car-audio call through one global table of function pointers, filled from the
 * start so callers need no null check.
 */
#include "runtime/audio/car_audio_seam.h"

#include "runtime/guest/guest.h"
#include "runtime/guest/hooks.h"

namespace {
void no_car_audio(void) {}
void no_tag(uint32_t, uint32_t, uint32_t) {}
uint32_t same_engine(uint32_t name) { return name; }
} // namespace

// Filled by position; the reset below repeats this list, so change both together.
car_audio_seam_t car_audio_seam = {no_car_audio, no_tag, no_car_audio, same_engine};

void car_audio_seam_set_defaults(void) { car_audio_seam = {no_car_audio, no_tag, no_car_audio, same_engine}; }

void car_audio_before_sdk(void) { car_audio_seam.before_keyon(); }

void car_audio_tag(uint32_t owner, uint32_t kind, uint32_t event) { car_audio_seam.tag(owner, kind, event); }

void car_audio_before_wrapper(void) { car_audio_seam.before_wrapper(); }

// Rewrites a1 in place, so its next reader gets the replacement name.
void car_audio_init_engine(void) { R[5] = car_audio_seam.engine_template(R[5]); }

#include "runtime/audio/car_audio_seam.h"

#include "runtime/guest/hooks.h"

namespace {
void no_car_audio(void) {}
} // namespace

car_audio_seam_t car_audio_seam = {no_car_audio};

void car_audio_seam_set_defaults(void) { car_audio_seam = {no_car_audio}; }

void car_audio_before_sdk(void) { car_audio_seam.before_keyon(); }

// The seam between the car-part render queue and the custom-track layer: the repair of a
// queued part's view translation, the flush's start, the capture of the car pass's camera
// before each part, and the custom track's own packets after the cars. The entry points are
// declared in runtime/guest/hooks.h; the custom-track layer fills the seam when it starts. The
// default is no custom track: no translation changes, nothing is captured or linked.
#pragma once
#include <cstdint>

#include "runtime/guest/hooks.h"

struct track_cars_hooks_t {
    void (*precision_car_queue)(uint32_t part, uint32_t transform);
    void (*render_queue)(void);
    void (*capture_part)(uint32_t part);
    void (*after_cars)(void);
};
extern track_cars_hooks_t track_cars_hooks;
void track_cars_hooks_set_defaults(void);

// The seam between the car code and the external car models: the capture of a car's model
// block in its file form when it is relocated (for the part pivots a replacement model needs)
// and the drawing of a replacement in place of a car part. The entry points are declared in
// runtime/guest/hooks.h; the external-model layer fills the seam when it starts. The default is
// no external model: nothing is kept, and every part is drawn by the game (0).
#pragma once
#include <cstdint>

#include "runtime/guest/hooks.h"

struct external_models_hooks_t {
    void (*capture_car)(uint32_t car, uint32_t block);
    int (*draw_part)(uint32_t part);
};
extern external_models_hooks_t external_models_hooks;
void external_models_hooks_set_defaults(void);

#include "runtime/mods/external_models.h"

namespace {

void no_model_capture(uint32_t, uint32_t) {}
int no_model_draw(uint32_t) { return 0; }
constexpr external_models_hooks_t NO_MODELS = {no_model_capture, no_model_draw};

} // namespace

external_models_hooks_t external_models_hooks = NO_MODELS;

void external_models_hooks_set_defaults(void) { external_models_hooks = NO_MODELS; }

void external_models_capture_car(uint32_t car, uint32_t block) { external_models_hooks.capture_car(car, block); }

int external_models_draw_part(uint32_t part) { return external_models_hooks.draw_part(part); }

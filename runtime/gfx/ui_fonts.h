// The seam between the game's font and UI code and the PC shell's high-resolution UI assets:
// the UI reset withdraws them, the font loader names its font first and reports the loaded
// slot last. The entry points are declared in runtime/guest/hooks.h; the shell fills the seam when
// it starts. The default does nothing: no font is known (kind -1) and nothing is registered.
#pragma once
#include <cstdint>

#include "runtime/guest/hooks.h"

struct ui_asset_hooks_t {
    void (*assets_reset)(void);
    int (*kind_from_name)(uint32_t name);
    void (*font_loaded)(uint32_t slot, int kind);
};
extern ui_asset_hooks_t ui_asset_hooks;
void ui_asset_hooks_set_defaults(void);

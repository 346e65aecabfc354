/*
 * Passes the UI reset, the font naming and the font-loaded report to a replaceable hook table,
 * whose default stubs answer -1 for every name and ignore the other two.
 */
#include "runtime/gfx/ui_fonts.h"

namespace {

void no_assets_reset(void) {}
int no_font_kind(uint32_t) { return -1; }
void no_font_loaded(uint32_t, int) {}
constexpr ui_asset_hooks_t NO_ASSETS = {no_assets_reset, no_font_kind, no_font_loaded};

} // namespace

ui_asset_hooks_t ui_asset_hooks = NO_ASSETS;

void ui_asset_hooks_set_defaults(void) { ui_asset_hooks = NO_ASSETS; }

void ui_assets_reset(void) { ui_asset_hooks.assets_reset(); }

int ui_font_kind_from_name(uint32_t name) { return ui_asset_hooks.kind_from_name(name); }

void ui_font_loaded(uint32_t slot, int kind) { ui_asset_hooks.font_loaded(slot, kind); }

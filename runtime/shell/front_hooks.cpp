// The defaults of the front end's seam (no custom tracks, no lobby) and the front end's install.
#include "runtime/shell/front_hooks.h"

#include "runtime/shell/main_menu.h"
#include "runtime/shell/pc_options.h"
#include "runtime/shell/profile.h"
#include "runtime/shell/ui_font.h"

namespace {
void nothing(void) {}
int zero(void) { return 0; }
int none_selected(void) { return -1; }
void select_nothing(int) {}
const char* original_tracks(int) { return "Original tracks"; }

const front_hooks_t absent = {
    nothing, zero, nothing, zero, none_selected, select_nothing, original_tracks, nothing,
};
} // namespace

front_hooks_t front_hooks = absent;

void front_hooks_set_defaults(void) { front_hooks = absent; }

void front_install(void) {
    profile_install();
    pc_options_install();
    main_menu_install();
    ui_font_install();
}

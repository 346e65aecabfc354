// The defaults of the front end's seam (no custom tracks, no lobby) and the front end's install.
#include "runtime/shell/front_hooks.h"

#include "runtime/gfx/skr/gl.h"
#include "runtime/seams/track_menu.h"
#include "runtime/shell/main_menu.h"
#include "runtime/shell/pc_options.h"
#include "runtime/shell/profile.h"
#include "runtime/shell/shell.h"
#include "runtime/shell/ui_font.h"
#include "runtime/tracks/track_install.h"
#include "runtime/tracks/track_lifecycle.h"
#include "runtime/tracks/track_menu.h"
#include "runtime/tracks/track_mods.h"
#include "runtime/tracks/track_state.h"

namespace {
void nothing(void) {}
int zero(void) { return 0; }
int none_selected(void) { return -1; }
void select_nothing(int) {}
const char* original_tracks(int) { return "Original tracks"; }

const char* selected_track_name(void) { return track_mods_name(track_mods_selected()); }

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
    // The custom tracks' list, for the options page, the menus and the menu's track preview.
    front_hooks.track_scan = track_mods_scan;
    front_hooks.track_count = track_mods_count;
    front_hooks.track_selected = track_mods_selected;
    front_hooks.track_select = track_mods_select;
    front_hooks.track_name = track_mods_name;
    skr_draw_hooks.track_mods_selected = track_mods_selected;
    skr_draw_hooks.track_mods_name = selected_track_name;
    // The main menu's TRACK row through the game's tracks and then the custom ones.
    track_menu_hooks.cycle = track_selector_cycle;
    track_menu_hooks.caption = track_selector_caption;
    // The custom track in force: the game's hooks, the walker and the renderer; the menu's
    // reset, F2 and F3, and the notice's overlay drawers.
    track_mods_install();
    front_hooks.track_active = track_state_active;
    front_hooks.track_render_reset = track_render_reset;
    shell_front.track_respawn = track_mods_request_respawn;
    shell_front.track_validate = track_mods_request_validate;
    track_overlay_hooks.fill = ov_fill;
    track_overlay_hooks.text = ov_text;
}

// The PC options page: its lists, what each row shows and how it changes its setting, and
// the events that drive it.
#include "runtime/shell/pc_options.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "runtime/gfx/skr/post.h"
#include "runtime/mods/mods.h"
#include "runtime/platform/env.h"
#include "runtime/shell/display.h"
#include "runtime/shell/front_hooks.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/shell.h"

// Runs an options page as a small state machine over one shared pc_page, while the settings
// themselves live in cfg. settings_event takes SDL events: display changes come first, then a
// binding that waits for its key or button, then F1 and the commands made from key and button
// presses. run_command hands a command to the list on show. Lists are not stored; a row is built
// on demand as a kind plus an argument, pc_value turns it into text and pc_change alters the
// setting behind it. pc_options_install has to hook these functions into the shell before it can
// reach them.
pc_page_t pc_page;

namespace {
// SDL's scancode for the physical Escape key, so cancelling a binding does not depend on the
// keyboard layout.
constexpr int SCANCODE_ESCAPE = 41;

struct main_row {
    const char* label;
    int32_t kind;
};
// The order is the order on the page, and pc_sel indexes it directly. CONTROLS sits at index 7 and
// MODS at 8; main_command recognises them through PC_MAIN_CONTROLS and PC_MAIN_MODS, so moving a
// row means moving those constants with it.
const main_row pc_main[PC_MAIN_ROWS] = {
    {"WINDOW SIZE", PC_ROW_WINDOW_SIZE},   {"MONITOR", PC_ROW_MONITOR},
    {"FULL SCREEN", PC_ROW_WINDOW_MODE},   {"ASPECT RATIO", PC_ROW_ASPECT},
    {"VSYNC", PC_ROW_VSYNC},               {"FRAME RATE", PC_ROW_FRAME_RATE},
    {"GRAPHICS PRESET", PC_ROW_PRESET},    {"CONTROLS", PC_ROW_CONTROLS},
    {"MODS", PC_ROW_MOD},                  {"ORIGINAL ASSETS", PC_ROW_ORIGINAL_ASSETS},
};

// The tables below are indexed by the stored cfg value, so reordering one changes the meaning of
// saved settings. pc_change steps through them with literal counts (3 or 4), which must follow
// when an entry is added.
const char* const window_modes[3] = {"Windowed", "Fullscreen", "Borderless"};
const char* const aspects[4] = {"4:3 (original)", "16:9 Widescreen", "Panoramic", "Ultrawide 21:9"};
const char* const input_modes[3] = {"Gamepad + Keyboard", "Gamepad only", "Keyboard only"};
const char* const music_ends[3] = {"Repeat it", "Random song", "Next song"};
const char* const local_players[3] = {"Two gamepads (+ P1 keyboard)", "P1 keyboard / P2 gamepad",
                                      "Two keyboards"};

// fmt may have no %s, as in "BACK": the extra argument is then ignored. A label too long for the
// row's buffer is cut, never overrun.
settings_row row_of(int32_t kind, int32_t arg, const char* fmt, const char* name = "") {
    settings_row r{kind, arg, {}};
    std::snprintf(r.label, sizeof r.label, fmt, name);
    return r;
}

// value by index, or "" outside the table
template <int N>
const char* pick(const char* const (&names)[N], int32_t i) {
    // N is deduced from the table itself, so the bound cannot drift from its length. A bad value
    // in cfg therefore shows as blank text instead of reading past the table.
    return i >= 0 && i < N ? names[i] : "";
}

// (v + dir) within 0..n-1, wrapping
int32_t step(int32_t v, int dir, int32_t n) { return ((v + dir) % n + n) % n; }

const char* on_off(int32_t v) { return v ? "On" : "Off"; }

// Both kind and argument have to match: the same action index occurs in the key and pad rows of
// both players, and only one of those four rows is waiting.
bool row_waits(const settings_row& row) {
    return pc_page.waiting && pc_page.wait_kind == row.kind && pc_page.wait_arg == row.arg;
}

void log_display_failure(void) {
    std::fprintf(stderr, "display29: could not apply display settings: %s\n", SDL_GetError());
}

// Puts the window into the configured mode and size on the configured display (the
// display normalised first). 0, or -1 after the log line.
int apply_display(void) {
    cfg.display = sk_display_index((unsigned)cfg.display);
    int w, h;
    settings_window_size(&w, &h);
    if (sk_display_apply(pc_page.gwin, (unsigned)cfg.display, cfg.fullscreen, w, h) < 0) {
        log_display_failure();
        return -1;
    }
    return 0;
}

// Right runs 60, 120, 144, 0 and back to 60, and left runs the same ring backwards; 0 is the value
// pc_value shows as "Unlimited". A rate outside the ring, say 75, joins it at 60 going right and
// at 144 going left.
void change_frame_rate(int dir) {
    int32_t v = cfg.render_fps;
    if (dir > 0)
        cfg.render_fps = v == 60 ? 120 : v == 120 ? 144 : v == 144 ? 0 : 60;
    else
        cfg.render_fps = v == 60 ? 0 : v == 0 ? 144 : v == 144 ? 120 : v == 120 ? 60 : 144;
}

// A custom look lies outside the three presets, so it has no neighbour to step to: right enters at
// MODERN and left at PERFORMANCE. From a real preset the step wraps among the three.
void change_preset(int dir) {
    int32_t p = cfg.preset;
    if (p < SETTINGS_PRESET_CLASSIC || p > SETTINGS_PRESET_PERFORMANCE)
        p = dir > 0 ? SETTINGS_PRESET_MODERN : SETTINGS_PRESET_PERFORMANCE;
    else
        p = step(p, dir, 3);
    settings_set_preset(p);
}

// The window is moved before cfg.display changes, so a failed move leaves the setting on the old
// display. With no window yet, only the setting changes.
void change_monitor(int dir) {
    int n = sk_display_count();
    if (n <= 0) return;
    int next = step(sk_display_index((unsigned)cfg.display), dir, n);
    if (pc_page.gwin) {
        int w, h;
        settings_window_size(&w, &h);
        if (sk_display_apply(pc_page.gwin, (unsigned)next, cfg.fullscreen, w, h) < 0) {
            log_display_failure(); // the display is not taken over
            return;
        }
    }
    cfg.display = next;
}

// Selections run from -1, one below the first track, up to n - 1, and wrap at both ends. With 3
// tracks, right from 2 gives -1 and left from -1 gives 2. With no tracks both directions end at
// -1.
void custom_track_step(int dir) {
    int n = front_hooks.track_count();
    int i = front_hooks.track_selected() + (dir > 0 ? 1 : -1);
    if (i < -1) i = n - 1;
    if (i >= n) i = -1;
    front_hooks.track_select(i);
}

// For the graphics values that a preset also covers: changing one by hand means the look no longer
// matches a preset, so the preset becomes CUSTOM in the same step.
void custom(int32_t* field, int32_t value) {
    *field = value;
    cfg.preset = SETTINGS_PRESET_CUSTOM;
}

// ---------------------------------------------------------------------------
// Commands

enum command { CMD_NONE, CMD_UP, CMD_DOWN, CMD_LEFT, CMD_RIGHT, CMD_CHOOSE, CMD_BACK };

// Works on keycodes, not scancodes, so the keys follow the player's layout. Key repeats are not
// filtered on this path, so holding an arrow keeps moving through the list.
command key_command(SDL_Keycode sym) {
    switch (sym) {
    case SDLK_UP: return CMD_UP;
    case SDLK_DOWN: return CMD_DOWN;
    case SDLK_LEFT: return CMD_LEFT;
    case SDLK_RIGHT: return CMD_RIGHT;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_SPACE: return CMD_CHOOSE;
    case SDLK_ESCAPE:
    case SDLK_BACKSPACE: return CMD_BACK;
    default: return CMD_NONE;
    }
}

command button_command(uint8_t button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return CMD_UP;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return CMD_DOWN;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return CMD_LEFT;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return CMD_RIGHT;
    case SDL_CONTROLLER_BUTTON_A: return CMD_CHOOSE;
    case SDL_CONTROLLER_BUTTON_B: return CMD_BACK;
    default: return CMD_NONE;
    }
}

void close_page(void) {
    pc_page.open_ = pc_page.pc_open = 0;
    pc_page.pc_controls = 0;
    pc_page.waiting = 0;
    settings_save();
}

// sel is the main row that led to the sub-page, so the player comes back to the entry he left.
// pc_top may be 0 even if that row lies further down, because run_command scrolls it into view
// afterwards.
void to_main_list(int sel) {
    pc_page.pc_controls = pc_page.pc_mods = 0;
    pc_page.pc_sel = sel;
    pc_page.pc_top = 0;
}

void main_command(command c) {
    const int sel = pc_page.pc_sel;
    switch (c) {
    case CMD_UP: pc_page.pc_sel = step(sel, -1, PC_MAIN_ROWS); return;
    case CMD_DOWN: pc_page.pc_sel = step(sel, +1, PC_MAIN_ROWS); return;
    case CMD_BACK: close_page(); return;
    default: break;
    }
    // These two rows must be caught before pc_change. The MODS row has the kind PC_ROW_MOD with
    // argument 0, so passing it on would toggle the first mod instead of opening the list.
    if (sel == PC_MAIN_CONTROLS || sel == PC_MAIN_MODS) {
        pc_page.pc_controls = sel == PC_MAIN_CONTROLS;
        pc_page.pc_mods = sel == PC_MAIN_MODS;
        pc_page.pc_sel = pc_page.pc_top = 0;
        return;
    }
    // Choose counts as a step to the right, so a setting can be cycled with one button.
    pc_change(pc_main_row(sel), c == CMD_LEFT ? -1 : +1);
    settings_save();
}

bool is_key_row(int32_t kind) { return kind == PC_ROW_P1_KEY || kind == PC_ROW_P2_KEY; }
bool is_pad_row(int32_t kind) { return kind == PC_ROW_P1_PAD || kind == PC_ROW_P2_PAD; }

void controls_command(command c) {
    const settings_row row = pc_ctl_row(pc_page.pc_sel);
    switch (c) {
    case CMD_UP: pc_page.pc_sel = step(pc_page.pc_sel, -1, PC_CONTROL_ROWS); return;
    case CMD_DOWN: pc_page.pc_sel = step(pc_page.pc_sel, +1, PC_CONTROL_ROWS); return;
    case CMD_BACK: to_main_list(PC_MAIN_CONTROLS); return;
    case CMD_CHOOSE:
        if (row.kind == PC_ROW_BACK) {
            to_main_list(PC_MAIN_CONTROLS);
        } else if (is_key_row(row.kind) || is_pad_row(row.kind)) {
            // 1 waits for a key and 2 for a pad button or trigger. wait_kind later selects the
            // player's table and wait_arg the action in it, so all three are set together. The
            // binding itself is untouched until a press arrives.
            pc_page.waiting = is_key_row(row.kind) ? 1 : 2;
            pc_page.wait_kind = row.kind;
            pc_page.wait_arg = row.arg;
        } else if (row.kind == PC_ROW_RESET_CONTROLS) {
            reset_controls();
            settings_save();
        } else {
            pc_change(row, +1);
            settings_save();
        }
        return;
    case CMD_LEFT:
    case CMD_RIGHT:
        // Left and right do nothing on these rows: capturing a binding, resetting and going back
        // need a deliberate choose.
        if (is_key_row(row.kind) || is_pad_row(row.kind) || row.kind == PC_ROW_RESET_CONTROLS ||
            row.kind == PC_ROW_BACK)
            return;
        pc_change(row, c == CMD_LEFT ? -1 : +1);
        settings_save();
        return;
    default: return;
    }
}

void mods_command(command c) {
    // Row 0 is the track, rows 1 to n - 2 are the mods and row n - 1 is BACK, so n is at least 2
    // and the stepping below always has rows to wrap over.
    const int n = pc_list_rows();
    const settings_row row = pc_mods_row(pc_page.pc_sel);
    switch (c) {
    case CMD_UP: pc_page.pc_sel = step(pc_page.pc_sel, -1, n); return;
    case CMD_DOWN: pc_page.pc_sel = step(pc_page.pc_sel, +1, n); return;
    case CMD_BACK: to_main_list(PC_MAIN_MODS); return;
    default: break;
    }
    if (row.kind == PC_ROW_CUSTOM_TRACK) {
        custom_track_step(c == CMD_LEFT ? -1 : +1);
    } else if (row.kind == PC_ROW_MOD) {
        mods_toggle(row.arg); // left, right and choose all switch a mod
        // Mod switches are saved through the mods' own call, not with settings_save.
        mods_save();
    } else if (c == CMD_CHOOSE) {
        to_main_list(PC_MAIN_MODS);
    }
}

void run_command(command c) {
    // Set before the CMD_NONE test, so even a key without a command marks the page dirty.
    pc_page.pc_dirty = 1;
    if (c == CMD_NONE) return;
    if (pc_page.pc_controls)
        controls_command(c);
    else if (pc_page.pc_mods)
        mods_command(c);
    else
        main_command(c);
    // Scrolls by the least amount that keeps the selection visible. Above the window, the
    // selection becomes the top row; below it, the bottom row. Wrapping from the last row to row 0
    // thus pulls pc_top back to 0. It runs after the handler, which may have switched lists.
    if (pc_page.pc_sel < pc_page.pc_top) pc_page.pc_top = pc_page.pc_sel;
    if (pc_page.pc_sel >= pc_page.pc_top + PC_VISIBLE_ROWS)
        pc_page.pc_top = pc_page.pc_sel - (PC_VISIBLE_ROWS - 1);
}

// The binding of the action that waits; an action of the same player that had the key or
// button takes this one's old binding, so none presses two buttons.
void end_wait_with(int32_t* bindings, int32_t value, int32_t none) {
    // none is the table's own empty value. Keys use 0, which settings_key_binding gives for a key
    // that cannot be bound; pads need a separate marker because button 0 is SDL's A button.
    settings_bind(bindings, pc_page.wait_arg, value, none);
    pc_page.waiting = 0;
    settings_save();
}

// An event while a binding waits: every event is taken.
void waiting_event(const SDL_Event* e) {
    pc_page.pc_dirty = 1;
    // Repeats are skipped because the Enter or Space that chose the row may still be held down,
    // and its repeats would otherwise be bound at once. Escape is tested first, so it cancels a
    // pad wait as well and can never be bound here.
    if (e->type == SDL_KEYDOWN && !e->key.repeat) {
        if (e->key.keysym.scancode == SCANCODE_ESCAPE) {
            pc_page.waiting = 0; // the old binding stays
        } else if (pc_page.waiting == 1) {
            // A key SDL has no name for (on some layouts a scancode of its own) is bound by its
            // character; one it can name neither way could not be read back from the file, so
            // the old binding stays.
            const int32_t key = settings_key_binding((int)e->key.keysym.scancode, (int32_t)e->key.keysym.sym);
            if (key) {
                end_wait_with(pc_page.wait_kind == PC_ROW_P2_KEY ? cfg.keys2 : cfg.keys, key, 0);
            } else {
                std::fprintf(stderr, "pc-options: the key (scancode %d) has no name a settings file can keep: not bound\n",
                             (int)e->key.keysym.scancode);
                pc_page.waiting = 0;
            }
        }
        return;
    }
    // From here on only a pad wait is of interest. Other keys were already dropped above, and the
    // wait goes on.
    if (pc_page.waiting != 2) return;
    int32_t* pads = pc_page.wait_kind == PC_ROW_P2_PAD ? cfg.pads2 : cfg.pads;
    if (e->type == SDL_CONTROLLERBUTTONDOWN) {
        end_wait_with(pads, e->cbutton.button, SETTINGS_PAD_NONE);
    } else if (e->type == SDL_CONTROLLERAXISMOTION && e->caxis.value > PC_TRIGGER_BIND) {
        if (e->caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT)
            end_wait_with(pads, SETTINGS_PAD_LEFT_TRIGGER, SETTINGS_PAD_NONE);
        else if (e->caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT)
            end_wait_with(pads, SETTINGS_PAD_RIGHT_TRIGGER, SETTINGS_PAD_NONE);
    }
}

void apply_and_save(void) {
    if (pc_page.gwin) apply_display();
    settings_save();
    pc_page.pc_dirty = 1;
}

// cfg.display is an index, so removing a display can shift it. If the chosen one goes, display 0
// takes over. If a lower one goes, the index drops by one: with 2 chosen and 0 removed, the same
// monitor is now 1. Otherwise the setting stays as long as its index still exists.
void display_event(const SDL_DisplayEvent& d) {
    const int n = sk_display_count();
    const int32_t gone = (int32_t)d.display;
    if (d.event == SDL_DISPLAYEVENT_DISCONNECTED && gone == cfg.display) {
        cfg.display = 0;
        apply_and_save();
    } else if (d.event == SDL_DISPLAYEVENT_DISCONNECTED && gone < cfg.display) {
        cfg.display--;
        if (cfg.display >= n) cfg.display = 0;
        apply_and_save();
    } else if (cfg.display < n) {
        pc_page.pc_dirty = 1;
    } else {
        cfg.display = 0;
        apply_and_save();
    }
}

bool is_display_event(const SDL_Event* e) {
    return e->type == SDL_DISPLAYEVENT &&
           (e->display.event == SDL_DISPLAYEVENT_CONNECTED ||
            e->display.event == SDL_DISPLAYEVENT_DISCONNECTED ||
            e->display.event == SDL_DISPLAYEVENT_ORIENTATION);
}

// Repeats do not count; a held F1 would otherwise open and close the page over and over.
bool f1_pressed(const SDL_Event* e) {
    return e->type == SDL_KEYDOWN && !e->key.repeat && e->key.keysym.sym == SDLK_F1;
}

int is_open(void) { return pc_page.open_; }
} // namespace

// ---------------------------------------------------------------------------
int pc_list_rows(void) {
    if (pc_page.pc_controls) return PC_CONTROL_ROWS;
    // The two extra rows are the external track at the top and BACK at the bottom.
    if (pc_page.pc_mods) return mods_count() + 2;
    return PC_MAIN_ROWS;
}

settings_row pc_main_row(int index) {
    if (index < 0 || index >= PC_MAIN_ROWS) return row_of(PC_ROW_NONE, 0, "");
    return row_of(pc_main[index].kind, 0, "%s", pc_main[index].label);
}

// A fixed layout with four blocks of 14 actions: P1 keys from 3, P1 pad from 17, P2 keys from 32,
// P2 pad from 46. The argument is the offset in its block, so index 20 is P1 pad action 3. The
// blocks use btn_ini's order, and inserting a row shifts every bound after it.
settings_row pc_ctl_row(int index) {
    if (index == 0) return row_of(PC_ROW_INPUT_MODE, 0, "INPUT MODE");
    if (index == 1) return row_of(PC_ROW_LOCAL_PLAYERS, 0, "LOCAL PLAYERS");
    if (index == 2) return row_of(PC_ROW_P1_STICK, 0, "P1 LEFT STICK");
    if (index >= 3 && index < 17) return row_of(PC_ROW_P1_KEY, index - 3, "P1 KEY %s", btn_ini[index - 3]);
    if (index >= 17 && index < 31)
        return row_of(PC_ROW_P1_PAD, index - 17, "P1 PAD %s", btn_ini[index - 17]);
    if (index == 31) return row_of(PC_ROW_P2_STICK, 0, "P2 LEFT STICK");
    if (index >= 32 && index < 46)
        return row_of(PC_ROW_P2_KEY, index - 32, "P2 KEY %s", btn_ini[index - 32]);
    if (index >= 46 && index < 60)
        return row_of(PC_ROW_P2_PAD, index - 46, "P2 PAD %s", btn_ini[index - 46]);
    if (index == 60) return row_of(PC_ROW_RESET_CONTROLS, 0, "RESET CONTROLS");
    if (index == 61) return row_of(PC_ROW_BACK, 0, "BACK");
    return row_of(PC_ROW_NONE, 0, "");
}

// Mod i stands at index i + 1. With no mods, n is 2 and index 1 is already BACK.
settings_row pc_mods_row(int index) {
    const int n = mods_count() + 2;
    if (index == 0) return row_of(PC_ROW_CUSTOM_TRACK, 0, "EXTERNAL TRACK");
    if (index == n - 1) return row_of(PC_ROW_BACK, 0, "BACK");
    if (index > 0 && index < n - 1) return row_of(PC_ROW_MOD, index - 1, "%s", mods_name(index - 1));
    return row_of(PC_ROW_NONE, 0, "");
}

// Tests the sub-pages in the same order as pc_list_rows and run_command. The three must agree, or
// pc_sel would point into a different list from the one drawn.
settings_row pc_current_row(int index) {
    if (pc_page.pc_controls) return pc_ctl_row(index);
    if (pc_page.pc_mods) return pc_mods_row(index);
    return pc_main_row(index);
}

void pc_value(const settings_row& row, char* out, int size) {
    if (!out || size <= 0) return;
    const size_t n = (size_t)size;
    // Leaves an empty string for the paths that write nothing, such as BACK or an action out of
    // range.
    out[0] = 0;
    switch (row.kind) {
    case PC_ROW_WINDOW_SIZE: std::snprintf(out, n, "%s", settings_current_win()->label); break;
    case PC_ROW_WINDOW_MODE: std::snprintf(out, n, "%s", pick(window_modes, cfg.fullscreen)); break;
    case PC_ROW_ASPECT: std::snprintf(out, n, "%s", pick(aspects, cfg.aspect)); break;
    case PC_ROW_VSYNC: std::snprintf(out, n, "%s", on_off(cfg.vsync)); break;
    case PC_ROW_FRAME_RATE:
        if (cfg.render_fps == 0) std::snprintf(out, n, "Unlimited");
        else std::snprintf(out, n, "%d FPS", cfg.render_fps);
        break;
    // Values above 2 lie past the presets and read "Custom"; a negative one falls to pick and
    // shows blank.
    case PC_ROW_PRESET: std::snprintf(out, n, "%s", cfg.preset > 2 ? "Custom" : pick(looks, cfg.preset)); break;
    case PC_ROW_RESOLUTION:
        std::snprintf(out, n, "%s", cfg.res >= 0 && cfg.res < SETTINGS_RESS ? ress[cfg.res].label : "");
        break;
    case PC_ROW_FILTER: std::snprintf(out, n, "%s", cfg.filter ? "Smooth (bilinear)" : "Sharp (original)"); break;
    case PC_ROW_DITHER: std::snprintf(out, n, "%s", cfg.dither ? "On (original)" : "Off"); break;
    case PC_ROW_SCALING: std::snprintf(out, n, "%s", cfg.smooth ? "Smooth" : "Sharp"); break;
    case PC_ROW_P1_KEY:
    case PC_ROW_P2_KEY: {
        if (row_waits(row)) {
            std::snprintf(out, n, "press a key (Esc = cancel)");
            break;
        }
        const int32_t* keys = row.kind == PC_ROW_P2_KEY ? cfg.keys2 : cfg.keys;
        if (row.arg < 0 || row.arg >= SETTINGS_ACTIONS) break;
        const int32_t key = keys[row.arg];
        // A character kept from the file that no key of this keyboard gives presses nothing.
        const bool nowhere = (key & SETTINGS_KEY_CHARACTER) && !settings_key_scancode(key);
        // Both formats take exactly one string, so the choice between them only adds the note.
        std::snprintf(out, n, nowhere ? "%s (not on this keyboard)" : "%s", settings_key_name(key));
        break;
    }
    case PC_ROW_P1_PAD:
    case PC_ROW_P2_PAD: {
        if (row_waits(row)) {
            std::snprintf(out, n, "press a button (Esc = cancel)");
            break;
        }
        const int32_t* pads = row.kind == PC_ROW_P2_PAD ? cfg.pads2 : cfg.pads;
        std::snprintf(out, n, "%s", row.arg >= 0 && row.arg < SETTINGS_ACTIONS ? settings_pad_name(pads[row.arg]) : "");
        break;
    }
    case PC_ROW_P1_STICK: std::snprintf(out, n, "%s", on_off(cfg.stick)); break;
    case PC_ROW_P2_STICK: std::snprintf(out, n, "%s", on_off(cfg.stick2)); break;
    case PC_ROW_INPUT_MODE: std::snprintf(out, n, "%s", pick(input_modes, cfg.input)); break;
    case PC_ROW_CUSTOM_TRACK:
        std::snprintf(out, n, "%s", front_hooks.track_name(front_hooks.track_selected()));
        break;
    case PC_ROW_MOD:
        std::snprintf(out, n, "%s%s (%d files)", on_off(mods_enabled(row.arg)),
                      mods_pending(row.arg) ? " - restart" : "", mods_nfiles(row.arg));
        break;
    case PC_ROW_USER_SHADER: skr_shader_label(out, size); break;
    case PC_ROW_BLOOM: std::snprintf(out, n, "%s", skr_bloom_label()); break;
    case PC_ROW_SFX_BOOST:
        if (cfg.sfxboost == 0) std::snprintf(out, n, "Off");
        else std::snprintf(out, n, "+%d dB", cfg.sfxboost);
        break;
    case PC_ROW_MUSIC_END: std::snprintf(out, n, "%s", pick(music_ends, cfg.musicend)); break;
    case PC_ROW_ORIGINAL_ASSETS: std::snprintf(out, n, "%s", on_off(cfg.original_assets)); break;
    case PC_ROW_MONITOR: sk_display_label((unsigned)cfg.display, out, n); break;
    case PC_ROW_LOCAL_PLAYERS: std::snprintf(out, n, "%s", pick(local_players, cfg.local_play)); break;
    default: break; // reset, back, the sub-page entry and unknown kinds show nothing
    }
}

void pc_change(const settings_row& row, int dir) {
    // Reduces any dir to one step; 0 counts as +1.
    dir = dir < 0 ? -1 : +1;
    switch (row.kind) {
    case PC_ROW_WINDOW_SIZE:
    {
        // Only the sizes that fit the chosen display are offered.
        int dw, dh;
        // If the display's size cannot be read, there is nothing to fit against, so the step runs
        // through all nwins sizes instead.
        if (sk_display_size((unsigned)cfg.display, &dw, &dh) == 0)
            cfg.window_size = settings_step_win(cfg.window_size, dir, dw, dh);
        else
            cfg.window_size = step(cfg.window_size, dir, nwins);
        if (pc_page.gwin) apply_display();
    }
        break;
    case PC_ROW_WINDOW_MODE: settings_set_fullscreen(pc_page.gwin, step(cfg.fullscreen, dir, 3)); break;
    case PC_ROW_ASPECT: cfg.aspect = step(cfg.aspect, dir, 4); break;
    case PC_ROW_VSYNC:
        cfg.vsync = !cfg.vsync;
        // The swap interval belongs to the GL context, so it is set at once only when drawing goes
        // through GL.
        if (use_gl) SDL_GL_SetSwapInterval(cfg.vsync);
        break;
    case PC_ROW_FRAME_RATE: change_frame_rate(dir); break;
    case PC_ROW_PRESET: change_preset(dir); break;
    case PC_ROW_RESOLUTION: custom(&cfg.res, step(cfg.res, dir, SETTINGS_RESS)); break;
    case PC_ROW_FILTER: custom(&cfg.filter, !cfg.filter); break;
    case PC_ROW_DITHER: custom(&cfg.dither, !cfg.dither); break;
    case PC_ROW_SCALING: custom(&cfg.smooth, !cfg.smooth); break;
    case PC_ROW_P1_STICK: cfg.stick = !cfg.stick; break;
    case PC_ROW_P2_STICK: cfg.stick2 = !cfg.stick2; break;
    case PC_ROW_INPUT_MODE: cfg.input = step(cfg.input, dir, 3); break;
    case PC_ROW_CUSTOM_TRACK: custom_track_step(dir); break;
    case PC_ROW_MOD:
        mods_toggle(row.arg);
        mods_save();
        break;
    case PC_ROW_USER_SHADER: skr_shader_cycle(dir); break;
    case PC_ROW_BLOOM: skr_bloom_cycle(dir); break;
    case PC_ROW_SFX_BOOST:
        // Moves in 3 dB steps from 0 to 24 and wraps to the far end: 24 + 3 = 27 becomes 0, and 0
        // - 3 = -3 becomes 24.
        cfg.sfxboost += 3 * dir;
        if (cfg.sfxboost > 24) cfg.sfxboost = 0;
        if (cfg.sfxboost < 0) cfg.sfxboost = 24;
        break;
    case PC_ROW_MUSIC_END: cfg.musicend = step(cfg.musicend, dir, 3); break;
    case PC_ROW_ORIGINAL_ASSETS: {
        cfg.original_assets = !cfg.original_assets;
        // The new state also goes into the environment as "1" or "0", for code that reads the
        // switch from there and not from cfg.
        char v[16];
        std::snprintf(v, sizeof v, "%d", cfg.original_assets);
        platform_env_set("SK_ORIGINAL_ASSETS", v, 1);
        break;
    }
    case PC_ROW_MONITOR: change_monitor(dir); break;
    case PC_ROW_LOCAL_PLAYERS: cfg.local_play = step(cfg.local_play, dir, 3); break;
    default: break; // bindings wait for a press; reset, back and the sub-page entry do nothing here
    }
}

// Always starts at the top of the main list, whatever was open last. The scans belong here because
// the mods list takes its row count and names from their results.
void settings_open_pc(void) {
    pc_page.open_ = pc_page.pc_open = 1;
    pc_page.waiting = 0;
    pc_page.pc_sel = pc_page.pc_top = 0;
    pc_page.pc_mods = pc_page.pc_controls = 0;
    pc_page.pc_dirty = 1;
    mods_scan();
    front_hooks.track_scan();
}

int settings_is_open(void) { return pc_page.open_; }

int settings_event(const SDL_Event* e, SDL_Window* window) {
    if (!e) return 0;
    // Kept from each event for the handlers that resize or move the window. It may be null; the
    // display steps that test it then change only the settings.
    pc_page.gwin = window;
    // Handled even while the page is closed or a binding waits, since the display index must stay
    // right at any time. A pending wait survives it.
    if (is_display_event(e)) {
        display_event(e->display);
        return 1;
    }
    // Does not return here: a move event goes on to the checks below, so the result still depends
    // on whether the page is open.
    if (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_MOVED && window) {
        // A window the player moved to another display stays there; one the desktop placed
        // elsewhere than the settings asked keeps the player's setting.
        const int at = sk_display_moved_to(window);
        if (at >= 0 && at != cfg.display) {
            cfg.display = at;
            pc_page.pc_dirty = 1;
            settings_save();
        }
    }
    if (!pc_page.open_) {
        // F1 opens the page from anywhere in the game (the settings file's header says so).
        if (!f1_pressed(e)) return 0;
        settings_open_pc();
        return 1;
    }
    // Comes before the F1 test, so that F1 can itself be bound to an action while a key is
    // awaited.
    if (pc_page.waiting) {
        waiting_event(e);
        return 1;
    }
    if (f1_pressed(e)) {
        pc_page.pc_dirty = 1;
        close_page(); // the footer's "F1: CLOSE"
        return 1;
    }
    if (e->type == SDL_KEYDOWN)
        run_command(key_command(e->key.keysym.sym));
    else if (e->type == SDL_CONTROLLERBUTTONDOWN)
        run_command(button_command(e->cbutton.button));
    // While the page is open, events it has no use for are reported as taken too, so key releases
    // and stick motion count as handled.
    return 1;
}

void pc_options_install(void) {
    shell_front.settings_is_open = settings_is_open;
    shell_front.settings_pc_frame = settings_pc_frame;
    shell_front.settings_render = settings_render;
    shell_front.settings_event = settings_event;
    settings_hooks.page_open = is_open;
}

// The profile screen: a 640 x 480 overlay picture on which the player picks a profile, makes
// one with a typed name (keyboard or pad letters) and an asset style, deletes one or switches
// its autosave; a profile whose card another copy of the game holds is shown IN USE and
// cannot be played. SK_PROFSHOT keeps the picture as a file.
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/platform/clock.h"
#include "runtime/platform/env.h"
#include "runtime/platform/files.h"
#include "runtime/platform/hash.h"
#include "runtime/shell/display.h"
#include "runtime/shell/outside_text.h"
#include "runtime/shell/pc_options.h"
#include "runtime/shell/profile_parts.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/shell.h"
#include "runtime/shell/ui_text.h"

const char letters[PROFILE_LETTERS + 1] = " ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
profile_screen_t profile_screen = {PROFILE_MODE_LIST, 0, {}, 0, 0, -1};

namespace {
constexpr int LETTER_A = 1; // letters[1]
constexpr int ROW_Y0 = 84, ROW_STEP = 20;
constexpr const char* IN_USE = "IN USE";

// Colours of the screen (0xAARRGGBB).
constexpr uint32_t C_BACKGROUND = 0xFF0A0A18u, C_PANEL = 0xFF101028u, C_BAR = 0xFFE0B020u;
constexpr uint32_t C_TITLE = 0xFFFFD040u, C_TEXT = 0xFFE8E8E8u, C_WHITE = 0xFFFFFFFFu;
constexpr uint32_t C_CHOSEN = 0xFF284A8Cu, C_OTHER = 0xFF181834u, C_HELP = 0xFFB0B0B0u;
constexpr uint32_t C_NOTE_CHOSEN = 0xFFD0E8FFu, C_NOTE_OTHER = 0xFF8888A0u, C_NEW = 0xFF90D0FFu;
constexpr uint32_t C_ON = 0xFF80FF80u, C_OFF = 0xFFFF9080u, C_DELETE = 0xFF601010u;

uint64_t shot_hash; // the picture SK_PROFSHOT holds, 0 = none written
SDL_GameController* screen_pad;

// A typed character the name did not take, said under the name for a while: the character
// (a name's rule refused it), or none (the name was full).
constexpr uint64_t REFUSED_SHOWN_MS = 3000;
char refused_char[5];
uint64_t refused_until_ms;

void refuse(const char* bytes, int n, uint64_t now_ms) {
    std::memset(refused_char, 0, sizeof refused_char);
    if (bytes) std::memcpy(refused_char, bytes, (size_t)n);
    refused_until_ms = now_ms + REFUSED_SHOWN_MS;
}

void copy_cut(char* out, const char* in, size_t n) {
    std::memcpy(out, in, n);
    out[n] = 0;
}

void start_name_entry(void) {
    profile_screen.mode = PROFILE_MODE_NAME;
    profile_screen.entry[0] = 0;
    profile_screen.pad_letter = 0;
    profile_screen.new_assets_old = 0;
    SDL_StartTextInput();
}

void back_to_list(void) {
    profile_screen.mode = PROFILE_MODE_LIST;
    SDL_StopTextInput();
}

// The typed name's characters (it is UTF-8 throughout).
int entry_length(void) { return outside_length(profile_screen.entry); }

// One character (its UTF-8 bytes) at the name's end, while it is shorter than 16 characters.
// false when the name is full.
bool append(const char* bytes, int n) {
    const size_t at = std::strlen(profile_screen.entry);
    if (entry_length() >= PROFILE_NAME_MAX || at + (size_t)n > (size_t)PROFILE_NAME_BYTES) return false;
    std::memcpy(profile_screen.entry + at, bytes, (size_t)n);
    profile_screen.entry[at + (size_t)n] = 0;
    return true;
}
void append_letter(int index) { append(&letters[index], 1); }

// The last character, whole.
void erase_last(void) {
    size_t n = std::strlen(profile_screen.entry);
    while (n > 0 && ((unsigned char)profile_screen.entry[n - 1] & 0xC0) == 0x80) n--;
    if (n) n--;
    profile_screen.entry[n] = 0;
}

void toggle_assets(void) { profile_screen.new_assets_old = !profile_screen.new_assets_old; }

// d-pad up or down in name entry: the last letter steps through letters.
void step_letter(int dir) {
    if (entry_length() == 0) {
        profile_screen.pad_letter = LETTER_A;
        append_letter(LETTER_A);
        return;
    }
    profile_screen.pad_letter = (profile_screen.pad_letter + dir + PROFILE_LETTERS) % PROFILE_LETTERS;
    erase_last(); // a typed letter of another script too
    append_letter(profile_screen.pad_letter);
}

// 1 when the typed name chose a profile.
int confirm_name(void) {
    const char* s = profile_screen.entry;
    while (*s == ' ') s++;
    size_t n = std::strlen(s);
    while (n > 0 && s[n - 1] == ' ') n--;
    if (n == 0) return 0;
    char name[PROFILE_NAME_BYTES + 1];
    copy_cut(name, s, n);
    int i = profile_find(name);
    if (i < 0) {
        if (nprof >= PROFILE_MAX) return 0;
        i = profile_add(name, 1);
    }
    profile_screen.mode = PROFILE_MODE_LIST;
    profile_screen.sel = i;
    SDL_StopTextInput();
    if (!profile_activate(i)) return 0; // in use: the list shows it so
    profile_screen.created_original_assets = profile_screen.new_assets_old;
    return 1;
}

void delete_selected(void) {
    int d = profile_screen.sel;
    if (d < 0 || d >= nprof) {
        profile_screen.mode = PROFILE_MODE_LIST;
        return;
    }
    char name[PROFILE_NAME_BYTES + 1];
    std::snprintf(name, sizeof name, "%s", prof[d].name);
    std::memmove(&prof[d], &prof[d + 1], sizeof prof[0] * (size_t)(nprof - d - 1));
    nprof--;
    if (profile_current_index == d) profile_current_index = -1;
    else if (profile_current_index > d) profile_current_index--;
    profile_save_list(PROFILE_LIST_DELETE, name); // the folder and its files stay on disk
    profile_screen.mode = PROFILE_MODE_LIST;
}

// Enter (or A, Start) in each mode; 1 when a profile was chosen.
int enter(void) {
    switch (profile_screen.mode) {
    case PROFILE_MODE_NAME: return confirm_name();
    case PROFILE_MODE_DELETE: delete_selected(); return 0;
    default:
        if (profile_screen.sel >= nprof) {
            start_name_entry();
            return 0;
        }
        if (!profile_activate(profile_screen.sel)) return 0; // in use by another copy
        profile_screen.created_original_assets = -1;
        return 1;
    }
}

void list_move(int dir) {
    profile_screen.sel = (profile_screen.sel + dir + nprof + 1) % (nprof + 1);
}

void list_toggle_autosave(void) {
    if (profile_screen.sel >= nprof) return;
    prof[profile_screen.sel].autosave = !prof[profile_screen.sel].autosave;
    profile_save_list(PROFILE_LIST_KEEP, prof[profile_screen.sel].name);
}

void list_ask_delete(void) {
    if (profile_screen.sel < nprof) profile_screen.mode = PROFILE_MODE_DELETE;
}

void toggle_fullscreen(SDL_Window* window) {
    settings_set_fullscreen(window, cfg.fullscreen == SK_MODE_FULLSCREEN || cfg.fullscreen == SK_MODE_BORDERLESS
                                        ? SK_MODE_WINDOWED
                                        : SK_MODE_FULLSCREEN);
}

int key_event(const SDL_KeyboardEvent& k, SDL_Window* window) {
    const SDL_Keycode sym = k.keysym.sym;
    const bool enter_key = sym == SDLK_RETURN || sym == SDLK_KP_ENTER;
    if (!k.repeat && (sym == SDLK_F11 || (enter_key && (k.keysym.mod & KMOD_ALT)))) {
        toggle_fullscreen(window);
        return 0;
    }
    if (enter_key) return enter();
    switch (profile_screen.mode) {
    case PROFILE_MODE_LIST:
        if (sym == SDLK_UP) list_move(-1);
        else if (sym == SDLK_DOWN) list_move(+1);
        else if (sym == SDLK_LEFT || sym == SDLK_RIGHT) list_toggle_autosave();
        else if (sym == SDLK_DELETE) list_ask_delete();
        break;
    case PROFILE_MODE_NAME:
        if (sym == SDLK_BACKSPACE) erase_last();
        else if (sym == SDLK_LEFT || sym == SDLK_RIGHT || sym == SDLK_UP || sym == SDLK_DOWN || sym == SDLK_TAB)
            toggle_assets();
        else if (sym == SDLK_ESCAPE) back_to_list();
        break;
    case PROFILE_MODE_DELETE:
        if (sym == SDLK_ESCAPE) profile_screen.mode = PROFILE_MODE_LIST;
        break;
    default: break;
    }
    return 0;
}

int button_event(uint8_t b) {
    if (b == SDL_CONTROLLER_BUTTON_A || b == SDL_CONTROLLER_BUTTON_START) return enter();
    switch (profile_screen.mode) {
    case PROFILE_MODE_LIST:
        if (b == SDL_CONTROLLER_BUTTON_Y) list_ask_delete();
        else if (b == SDL_CONTROLLER_BUTTON_DPAD_UP) list_move(-1);
        else if (b == SDL_CONTROLLER_BUTTON_DPAD_DOWN) list_move(+1);
        else if (b == SDL_CONTROLLER_BUTTON_DPAD_LEFT || b == SDL_CONTROLLER_BUTTON_DPAD_RIGHT) list_toggle_autosave();
        break;
    case PROFILE_MODE_NAME:
        if (b == SDL_CONTROLLER_BUTTON_B) back_to_list();
        else if (b == SDL_CONTROLLER_BUTTON_X || b == SDL_CONTROLLER_BUTTON_LEFTSHOULDER ||
                 b == SDL_CONTROLLER_BUTTON_RIGHTSHOULDER)
            toggle_assets();
        else if (b == SDL_CONTROLLER_BUTTON_DPAD_UP) step_letter(-1);
        else if (b == SDL_CONTROLLER_BUTTON_DPAD_DOWN) step_letter(+1);
        else if (b == SDL_CONTROLLER_BUTTON_DPAD_RIGHT && entry_length() < PROFILE_NAME_MAX) {
            profile_screen.pad_letter = LETTER_A;
            append_letter(LETTER_A);
        } else if (b == SDL_CONTROLLER_BUTTON_DPAD_LEFT) {
            erase_last();
        }
        break;
    case PROFILE_MODE_DELETE:
        if (b == SDL_CONTROLLER_BUTTON_B) profile_screen.mode = PROFILE_MODE_LIST;
        break;
    default: break;
    }
    return 0;
}

// Typed text: each character a name may hold, of any script, in its UTF-8 bytes; one it may
// not hold, or one past the 16th, is said under the name.
void text_event(const char* text) {
    if (profile_screen.mode != PROFILE_MODE_NAME) return;
    for (const char* s = text; *s;) {
        uint32_t c;
        const int n = outside_char(s, &c);
        if (n == 0) {
            s++; // no UTF-8 character: passed over
            continue;
        }
        if (!profile_char_allowed(c)) refuse(s, n, platform_monotonic_ms());
        else if (!append(s, n)) refuse(nullptr, 0, platform_monotonic_ms());
        else refused_until_ms = 0;
        s += n;
    }
}

// ---------------------------------------------------------------------------
// Drawing

// The overlay font has the Latin-1 letters: one of Latin Extended-A (Turkish, Polish, Czech
// ...: ı, ş, ğ, İ, ł, ő) and a capital whose mark the font's cell cuts (Ê, Á) are drawn as their
// base letters, so that such a name stays readable ("Işık" shows as ISIK), a letter of another
// script as a hollow box (ov_text_name). The window's title and the log have the name whole.
int draw_name(uint32_t* px, int x, int y, const char* name, uint32_t colour) { return ov_text_name(px, x, y, name, colour); }

// The width of a text in the overlay font: 8 pixels a character.
int text_width(const char* text) {
    const int n = outside_length(text);
    return 8 * (n < 0 ? (int)std::strlen(text) : n);
}

void draw_name_entry(uint32_t* px) {
    const profile_screen_t& s = profile_screen;
    ov_text(px, 64, 78, "New profile - type a username:", C_TEXT);
    ov_fill(px, 64, 102, 144, 22, C_CHOSEN);
    ov_text(px, draw_name(px, 72, 105, s.entry, C_WHITE), 105, "_", C_WHITE);
    if (platform_monotonic_ms() < refused_until_ms) {
        char why[96];
        if (refused_char[0])
            std::snprintf(why, sizeof why, "'%s' is not taken: a name holds letters, digits, blanks, - and _",
                          refused_char);
        else
            std::snprintf(why, sizeof why, "A name holds at most %d characters", PROFILE_NAME_MAX);
        draw_name(px, 64, 126, why, C_OFF);
    }
    ov_text(px, 64, 142, "Assets style (Left/Right or Tab, LB/RB on pad):", C_TITLE);
    const bool old = s.new_assets_old != 0;
    ov_fill(px, 64, 164, 512, 62, old ? C_CHOSEN : C_OTHER);
    ov_fill(px, 64, 234, 512, 62, old ? C_OTHER : C_CHOSEN);
    ov_text(px, 76, 170, old ? "> OLD ASSETS" : "  OLD ASSETS", old ? C_WHITE : C_HELP);
    // What the style is, and how to quit the game later: its own menus have no exit row.
    ov_text(px, 92, 188, "(the game's own menus and art, as on the PlayStation;", old ? C_NOTE_CHOSEN : C_NOTE_OTHER);
    ov_text(px, 92, 204, " to quit it, close the window or press Alt+F4)", old ? C_NOTE_CHOSEN : C_NOTE_OTHER);
    ov_text(px, 76, 240, old ? "  NEW ASSETS" : "> NEW ASSETS", old ? C_HELP : C_WHITE);
    ov_text(px, 92, 258, "(new modern full hd menus and loading screens", old ? C_NOTE_OTHER : C_NOTE_CHOSEN);
    ov_text(px, 92, 274, " with online multiplayer WIP)", old ? C_NOTE_OTHER : C_NOTE_CHOSEN);
    ov_text(px, 64, 314, "Keyboard: type name, Left/Right/Tab = assets, Enter = create", C_HELP);
    ov_text(px, 64, 332, "          Esc = back; a name: letters, digits, blanks, - and _", C_HELP);
    ov_text(px, 64, 354, "Gamepad: Up/Down = letter, Right = next, Left = erase,", C_HELP);
    ov_text(px, 64, 372, "         LB/RB = assets, A/Start = create, B = back", C_HELP);
    ov_text(px, 64, 404, "Autosave starts ON (change it with Left/Right in the list).", C_NEW);
}

void draw_list(uint32_t* px) {
    const profile_screen_t& s = profile_screen;
    for (int row = 0; row <= nprof; row++) {
        const int y = ROW_Y0 + ROW_STEP * row;
        const bool selected = row == s.sel;
        if (selected) ov_fill(px, 52, y - 2, 536, 19, C_CHOSEN);
        if (row == nprof) {
            ov_text(px, 64, y, "+ New profile", C_NEW);
            continue;
        }
        draw_name(px, 64, y, prof[row].name, C_WHITE);
        if (profile_in_use(row)) {
            // Another copy of the game has this profile's card: it cannot be played here.
            ov_text(px, 580 - 8 * (int)std::strlen(IN_USE), y, IN_USE, C_OFF);
            continue;
        }
        char autosave[32];
        const char* state = prof[row].autosave ? "ON" : "OFF";
        std::snprintf(autosave, sizeof autosave, selected ? "< Autosave: %s >" : "Autosave: %s", state);
        ov_text(px, 580 - 8 * (int)std::strlen(autosave), y, autosave, prof[row].autosave ? C_ON : C_OFF);
    }
    if (s.mode == PROFILE_MODE_DELETE && s.sel < nprof) {
        ov_fill(px, 120, 380, 400, 40, C_DELETE);
        const char* before = "Delete \"";
        const char* after = "\"? Enter/A = yes, Esc/B = no";
        const int width = text_width(before) + text_width(prof[s.sel].name) + text_width(after);
        int x = ov_text(px, (OV_W - width) / 2, 392, before, C_WHITE);
        x = draw_name(px, x, 392, prof[s.sel].name, C_WHITE);
        ov_text(px, x, 392, after, C_WHITE);
    } else if (s.sel < nprof && profile_in_use(s.sel)) {
        ov_text(px, 48, 400, "This profile's memory card is in use by another copy of the game.", C_OFF);
        ov_text(px, 48, 418, "Close that copy to play it here, or choose another profile.", C_HELP);
    } else {
        ov_text(px, 48, 400, "Enter/A: play   Left/Right: autosave on/off", C_HELP);
        ov_text(px, 48, 418, "Delete key or pad Y: delete profile (its save files stay on disk)", C_HELP);
        ov_text(px, 48, 436, "Autosave answers YES to the game's save questions.", C_HELP);
    }
}

uint64_t picture_hash(const uint32_t* px) {
    return platform_hash(PLATFORM_HASH_BASIS, px, sizeof *px * OV_W * OV_H) | 1; // never 0: "nothing written"
}

// SK_PROFSHOT: the screen as a binary PPM, rewritten when the picture changed.
void write_shot(const uint32_t* px) {
    const char* path = platform_env_get("SK_PROFSHOT");
    if (!path || !*path) return;
    uint64_t h = picture_hash(px);
    if (h == shot_hash) return;
    char head[32];
    int n = std::snprintf(head, sizeof head, "P6\n%d %d\n255\n", OV_W, OV_H);
    std::vector<uint8_t> ppm((size_t)n + (size_t)OV_W * OV_H * 3);
    std::memcpy(ppm.data(), head, (size_t)n);
    uint8_t* p = ppm.data() + n;
    for (int i = 0; i < OV_W * OV_H; i++) {
        *p++ = (uint8_t)(px[i] >> 16);
        *p++ = (uint8_t)(px[i] >> 8);
        *p++ = (uint8_t)px[i];
    }
    if (platform_files_replace(path, ppm.data(), ppm.size()) == 0) shot_hash = h;
    else std::fprintf(stderr, "perfil: SK_PROFSHOT %s could not be written\n", path);
}
} // namespace

int profile_screen_event(const SDL_Event* e, SDL_Window* window) {
    switch (e->type) {
    case SDL_QUIT: shell_exit(0);
    case SDL_WINDOWEVENT:
        if (e->window.event == SDL_WINDOWEVENT_CLOSE) shell_exit(0);
        return 0;
    case SDL_KEYDOWN: return key_event(e->key, window);
    case SDL_TEXTINPUT: text_event(e->text.text); return 0;
    case SDL_CONTROLLERDEVICEADDED:
        if (!screen_pad) screen_pad = SDL_GameControllerOpen(e->cdevice.which);
        return 0;
    case SDL_CONTROLLERBUTTONDOWN: return button_event(e->cbutton.button);
    default: return 0;
    }
}

void profile_draw(uint32_t* px) {
    ov_fill(px, 0, 0, OV_W, OV_H, C_BACKGROUND);
    ov_fill(px, 32, 12, 576, 456, C_PANEL);
    ov_fill(px, 32, 12, 576, 2, C_BAR);
    ov_text(px, 248, 22, "SKARNEL DASHRUN", C_TITLE);
    ov_text(px, 264, 44, "SELECT PROFILE", C_TEXT);
    if (profile_screen.mode == PROFILE_MODE_NAME) draw_name_entry(px);
    else draw_list(px);
}

int profile_screen_run(SDL_Window* window, void (*present)(const uint32_t* picture)) {
    if (nprof == 0) {
        profile_screen.sel = 0;
        start_name_entry();
    } else {
        profile_screen.mode = PROFILE_MODE_LIST;
        int last = profile_find(profile_last_name);
        profile_screen.sel = last >= 0 ? last : 0;
    }
    std::vector<uint32_t> px((size_t)OV_W * OV_H);
    for (;;) {
        SDL_Event e;
        if (SDL_PollEvent(&e)) {
            if (profile_screen_event(&e, window)) break;
            continue;
        }
        profile_draw(px.data());
        write_shot(px.data());
        present(px.data());
        platform_sleep_ms(PROFILE_SCREEN_SLEEP_MS);
    }
    if (screen_pad) SDL_GameControllerClose(screen_pad);
    screen_pad = nullptr;
    return 0;
}

void profile_screen_forget(void) {
    profile_screen = {PROFILE_MODE_LIST, 0, {}, 0, 0, -1};
    shot_hash = 0;
    refused_until_ms = 0;
}

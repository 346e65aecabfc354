// The settings model: defaults, the window-size and resolution tables, building cfg from
// the environment, presets, bindings and the migration of outdated layouts, the monitor's
// largest mode and the window mode.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "runtime/platform/env.h"
#include "runtime/platform/letters.h"
#include "runtime/shell/display.h"
#include "runtime/shell/outside_text.h"
#include "runtime/shell/settings.h"

const char* const btn_ini[SETTINGS_ACTIONS] = {"UP",     "DOWN",   "LEFT",     "RIGHT", "CROSS",
                                               "CIRCLE", "SQUARE", "TRIANGLE", "L1",    "R1",
                                               "L2",     "R2",     "START",    "SELECT"};
const int32_t btn_bit[SETTINGS_ACTIONS] = {0x0010, 0x0040, 0x0080, 0x0020, 0x4000, 0x2000, 0x8000,
                                           0x1000, 0x0400, 0x0800, 0x0100, 0x0200, 0x0008, 0x0001};
// Arrows, A/D steer, W cross, C circle, S square, T triangle, Left Shift/R shoulders, Q/E
// triggers, Return start, Backspace select.
const int32_t def_key[SETTINGS_ACTIONS] = {82, 81, 4, 7, 26, 6, 22, 23, 225, 21, 20, 8, 40, 42};
// The keypad: 8/5/4/6, 0 cross, period circle, 1 square, 2 triangle, 7/9 shoulders,
// divide/multiply triggers, Enter start, minus select.
const int32_t def_key2[SETTINGS_ACTIONS] = {96, 93, 92, 94, 98, 99, 89, 90, 95, 97, 84, 85, 88, 86};
// D-pad, a/b/x/y, shoulders, triggers, start, back.
const int32_t def_pad[SETTINGS_ACTIONS] = {11, 12, 13, 14, 0, 1, 2, 3, 9, 10, 100, 101, 6, 4};
const int32_t old_def_key[SETTINGS_ACTIONS] = {82, 81, 80, 79, 4, 6, 29, 26, 20, 21, 224, 44, 40, 42};
const int32_t old_custom_pad[SETTINGS_ACTIONS] = {11, 12, 13, 14, 101, 3, 100, 10, 9, 4, 1, 0, 6, 4};

// The built-in window sizes, in table order.
#define SETTINGS_BUILTIN_WIN_LIST \
    {640, 480, "640x480"}, {800, 600, "800x600"}, {960, 720, "960x720"}, {1024, 768, "1024x768"}, \
    {1280, 960, "1280x960"}, {1440, 1080, "1440x1080"}, {1280, 720, "1280x720 (720p)"}, \
    {1280, 800, "1280x800 (16:10)"}, {1366, 768, "1366x768"}, {1440, 900, "1440x900 (16:10)"}, \
    {1600, 900, "1600x900"}, {1680, 1050, "1680x1050 (16:10)"}, {1920, 1080, "1920x1080 (1080p)"}, \
    {1920, 1200, "1920x1200 (16:10)"}, {2560, 1440, "2560x1440 (1440p)"}, \
    {2560, 1600, "2560x1600 (16:10)"}, {2880, 1800, "2880x1800 (16:10)"}, \
    {3840, 2160, "3840x2160 (4K)"}, {2560, 1080, "2560x1080 (21:9)"}, \
    {3440, 1440, "3440x1440 (21:9)"}, {3840, 1600, "3840x1600 (21:9)"}

namespace {
// The four fields a look preset sets: res, filter, dither, smooth.
struct preset_fields {
    int32_t res, filter, dither, smooth;
};
const preset_fields presets[3] = {
    {1, 0, 1, 0}, // Classic: 240 lines, sharp, dithered, sharp scaling
    {0, 1, 0, 1}, // Modern: match the window, bilinear, full colour, smooth
    {2, 0, 0, 1}, // Performance: 480 lines, sharp, full colour, smooth
};

int (*in_race_cb)(void);
int (*pause_menu_cb)(void);

void nothing_int(int) {}
void nothing(void) {}
int never(void) { return 0; }
const uint8_t* sdl_keyboard(int* count) { return SDL_GetKeyboardState(count); }
int sdl_button(SDL_GameController* c, int button) {
    return SDL_GameControllerGetButton(c, SDL_GameControllerButton(button));
}
int sdl_axis(SDL_GameController* c, int axis) {
    return SDL_GameControllerGetAxis(c, SDL_GameControllerAxis(axis));
}
int sdl_key_scancode(int32_t keycode) { return int(SDL_GetScancodeFromKey(SDL_Keycode(keycode))); }
int32_t sdl_scancode_key(int scancode) { return int32_t(SDL_GetKeyFromScancode(SDL_Scancode(scancode))); }
} // namespace

settings_win wins[SETTINGS_MAX_WINS] = {SETTINGS_BUILTIN_WIN_LIST};
int nwins = SETTINGS_BUILTIN_WINS;
int custom_win_count;
char custom_win_labels[SETTINGS_MAX_CUSTOM_WINS][32];
int win_configured;


settings_hooks_t settings_hooks = {nothing_int, nothing,  never,           sdl_keyboard,
                                   sdl_button,  sdl_axis, sdl_key_scancode, sdl_scancode_key};

void settings_hooks_set_defaults(void) {
    settings_hooks.bloom_set = nothing_int;
    settings_hooks.shader_disable = nothing;
    settings_hooks.page_open = never;
    settings_hooks.keyboard_state = sdl_keyboard;
    settings_hooks.controller_button = sdl_button;
    settings_hooks.controller_axis = sdl_axis;
    settings_hooks.key_scancode = sdl_key_scancode;
    settings_hooks.scancode_key = sdl_scancode_key;
}

void settings_reset(void) {
    std::memset(&cfg, 0, sizeof cfg);
    const settings_win builtin[SETTINGS_MAX_WINS] = {SETTINGS_BUILTIN_WIN_LIST};
    std::memcpy(wins, builtin, sizeof wins);
    nwins = SETTINGS_BUILTIN_WINS;
    custom_win_count = 0;
    std::memset(custom_win_labels, 0, sizeof custom_win_labels);
    win_configured = 0;
    settings_set_path(nullptr);
    settings_input_reset();
}

namespace {
// A decimal number at the start of s (after blanks; a sign allowed), saturated to int32.
// Returns false when there are no digits. end receives the first character after it.
bool parse_int(const char* s, int32_t* out, const char** end = nullptr) {
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '\v') s++;
    bool neg = false;
    if (*s == '+' || *s == '-') neg = *s++ == '-';
    if (*s < '0' || *s > '9') return false;
    int64_t v = 0;
    for (; *s >= '0' && *s <= '9'; s++)
        if (v <= int64_t(INT32_MAX) + 1) v = v * 10 + (*s - '0');
    if (neg) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    *out = int32_t(v);
    if (end) *end = s;
    return true;
}

void set_preset_fields(int preset) {
    cfg.res = presets[preset].res;
    cfg.filter = presets[preset].filter;
    cfg.dither = presets[preset].dither;
    cfg.smooth = presets[preset].smooth;
}

bool same14(const int32_t* a, const int32_t* b) {
    return std::memcmp(a, b, sizeof(int32_t) * SETTINGS_ACTIONS) == 0;
}

// The defaults and the "none" of each table of bindings (settings_bound_once's order).
const int32_t* const table_defaults[4] = {def_key, def_pad, def_key2, def_pad};
const int32_t table_none[4] = {0, SETTINGS_PAD_NONE, 0, SETTINGS_PAD_NONE};

void load_bindings(const char* key_prefix, const char* pad_prefix, int32_t* keys, int32_t* pads) {
    char name[32];
    for (int i = 0; i < SETTINGS_ACTIONS; i++) {
        std::snprintf(name, sizeof name, "%s%s", key_prefix, btn_ini[i]);
        int32_t k;
        if (settings_parse_key(platform_env_get(name), &k)) keys[i] = k;
        std::snprintf(name, sizeof name, "%s%s", pad_prefix, btn_ini[i]);
        int32_t p;
        if (settings_parse_pad(platform_env_get(name), &p)) pads[i] = p;
    }
}
} // namespace

namespace {
// A keycode that SDL names by its character and takes back by that name: a printable
// character (no control, no surrogate), whose name reads back as this very keycode.
bool character_key(int32_t keycode) {
    if (keycode <= 0x20 || (keycode & SDLK_SCANCODE_MASK) || keycode > 0x10FFFF) return false;
    if (keycode == 0x7F || (keycode >= 0x80 && keycode < 0xA0) || (keycode >= 0xD800 && keycode <= 0xDFFF))
        return false;
    const char* name = SDL_GetKeyName(SDL_Keycode(keycode));
    return name && *name && SDL_GetKeyFromName(name) == keycode;
}

// Where a US keyboard has the key of a character (its small letter, digit or unshifted sign):
// the place a name of SDL's own list stands for, and where a layout without that character
// (a Cyrillic one, or none known yet) reads it. 0 for none.
int us_place(uint32_t code) {
    if (code >= 'A' && code <= 'Z') code += 'a' - 'A';
    if (code >= 'a' && code <= 'z') return SDL_SCANCODE_A + int(code - 'a');
    if (code >= '1' && code <= '9') return SDL_SCANCODE_1 + int(code - '1');
    if (code == '0') return SDL_SCANCODE_0;
    static const struct {
        char c;
        int place;
    } signs[] = {{'-', SDL_SCANCODE_MINUS},      {'=', SDL_SCANCODE_EQUALS},     {'[', SDL_SCANCODE_LEFTBRACKET},
                 {']', SDL_SCANCODE_RIGHTBRACKET}, {'\\', SDL_SCANCODE_BACKSLASH}, {';', SDL_SCANCODE_SEMICOLON},
                 {'\'', SDL_SCANCODE_APOSTROPHE},  {'`', SDL_SCANCODE_GRAVE},      {',', SDL_SCANCODE_COMMA},
                 {'.', SDL_SCANCODE_PERIOD},       {'/', SDL_SCANCODE_SLASH}};
    for (const auto& s : signs)
        if (code == uint32_t((unsigned char)s.c)) return s.place;
    return 0;
}

// The key of the keyboard's layout that gives a character (a capital's small letter where
// the layout names only that), 0 for none.
int layout_place(uint32_t code) {
    int sc = settings_hooks.key_scancode(int32_t(code));
    if (sc <= 0) {
        const uint32_t small = platform_small_letter(code);
        if (small != code) sc = settings_hooks.key_scancode(int32_t(small));
    }
    return sc > 0 && sc < SDL_NUM_SCANCODES ? sc : 0;
}

// The one character of a name of one UTF-8 character, or 0.
uint32_t one_character(const char* name) {
    uint32_t c = 0;
    const int n = outside_char(name, &c);
    return n > 0 && name[n] == 0 ? c : 0;
}

// Letters of the Latin script (and the signs before them) are named on the page and in the
// files by the character the layout puts on the key; a key that gives a letter of another
// script (a Cyrillic layout) is named as on a US keyboard ("W"), which the page's font draws
// and which reads back on that layout and on a Latin one alike.
constexpr int32_t LATIN_SCRIPT_END = 0x24F;
} // namespace

int settings_parse_key(const char* value, int32_t* out) {
    if (!value || !*value) return 0;
    if (SDL_strcasecmp(value, "none") == 0) {
        *out = 0;
        return 1;
    }
    // A name of one character is the key that gives it in the keyboard's layout ("Z" is the
    // key marked Z, on a German keyboard where a US one has Y); where the layout has no key of
    // it, the key at its place on a US keyboard; where neither has one (ö on a US keyboard),
    // the character is kept, read again at each look in the layout then in use.
    if (one_character(value)) {
        const SDL_Keycode key = SDL_GetKeyFromName(value);
        if (const int sc = key > 0 && !(key & SDLK_SCANCODE_MASK) ? layout_place(uint32_t(key)) : 0) {
            *out = sc;
            return 1;
        }
        if (const SDL_Scancode sc = SDL_GetScancodeFromName(value)) {
            *out = int32_t(sc);
            return 1;
        }
        if (!character_key(key) || std::strcmp(SDL_GetKeyName(key), value) != 0) return 0;
        *out = SETTINGS_KEY_CHARACTER | int32_t(key);
        return 1;
    }
    SDL_Scancode sc = SDL_GetScancodeFromName(value);
    if (sc == SDL_SCANCODE_UNKNOWN) return 0;
    *out = int32_t(sc);
    return 1;
}

const char* settings_key_name(int32_t binding) {
    if (binding & SETTINGS_KEY_CHARACTER) {
        const int32_t code = binding & SETTINGS_KEY_CODE_MASK;
        return character_key(code) ? SDL_GetKeyName(SDL_Keycode(code)) : "none";
    }
    if (binding <= 0 || binding >= SDL_NUM_SCANCODES) return "none";
    // The character the layout puts on the key, where that name reads back as this key.
    const int32_t key = settings_hooks.scancode_key(binding);
    if (character_key(key) && key <= LATIN_SCRIPT_END) {
        const char* name = SDL_GetKeyName(SDL_Keycode(key));
        int32_t back = 0;
        if (settings_parse_key(name, &back) && back == binding) return SDL_GetKeyName(SDL_Keycode(key));
    }
    const char* name = SDL_GetScancodeName(SDL_Scancode(binding));
    return name && *name ? name : "none";
}

int32_t settings_key_binding(int scancode, int32_t keycode) {
    if (scancode > 0 && scancode < SDL_NUM_SCANCODES && std::strcmp(settings_key_name(scancode), "none") != 0)
        return scancode;
    return character_key(keycode) ? SETTINGS_KEY_CHARACTER | keycode : 0;
}

int settings_key_scancode(int32_t binding) {
    if (binding >= 1 && binding < SDL_NUM_SCANCODES) return binding;
    if (!(binding & SETTINGS_KEY_CHARACTER)) return 0;
    const uint32_t code = uint32_t(binding & SETTINGS_KEY_CODE_MASK);
    const int sc = layout_place(code);
    return sc ? sc : us_place(code);
}

int settings_bind(int32_t* table, int action, int32_t value, int32_t none) {
    if (action < 0 || action >= SETTINGS_ACTIONS) return -1;
    int other = -1;
    if (value != none)
        for (int i = 0; i < SETTINGS_ACTIONS; i++)
            if (i != action && table[i] == value) other = i;
    if (other >= 0) table[other] = table[action];
    table[action] = value;
    return other;
}

void settings_bound_once(int32_t* b, int table,
                         void (*report)(int table, int action, int kept_by, int32_t used, void* context),
                         void* context) {
    const int32_t none = table_none[table];
    const int32_t* defaults = table_defaults[table];
    for (int i = 1; i < SETTINGS_ACTIONS; i++) {
        if (b[i] == none) continue;
        int first = -1;
        for (int j = 0; j < i && first < 0; j++)
            if (b[j] == b[i]) first = j;
        if (first < 0) continue;
        // The later action takes its default, unless another action has that too.
        int32_t used = defaults[i];
        for (int j = 0; j < SETTINGS_ACTIONS; j++)
            if (j != i && b[j] == used) used = none;
        b[i] = used;
        if (report) report(table, i, first, used, context);
    }
}

void settings_bindings_from_environment(int32_t* keys, int32_t* pads, int32_t* keys2, int32_t* pads2) {
    std::memcpy(keys, def_key, sizeof(int32_t) * SETTINGS_ACTIONS);
    std::memcpy(keys2, def_key2, sizeof(int32_t) * SETTINGS_ACTIONS);
    std::memcpy(pads, def_pad, sizeof(int32_t) * SETTINGS_ACTIONS);
    std::memcpy(pads2, def_pad, sizeof(int32_t) * SETTINGS_ACTIONS);
    load_bindings("KEY_", "PAD_", keys, pads);
    load_bindings("KEY2_", "PAD2_", keys2, pads2);
    // Outdated default layouts found whole become today's defaults.
    if (same14(pads, old_custom_pad)) std::memcpy(pads, def_pad, sizeof(int32_t) * SETTINGS_ACTIONS);
    if (same14(pads2, old_custom_pad)) std::memcpy(pads2, def_pad, sizeof(int32_t) * SETTINGS_ACTIONS);
    if (same14(keys, old_def_key)) std::memcpy(keys, def_key, sizeof(int32_t) * SETTINGS_ACTIONS);
}

int settings_parse_pad(const char* value, int32_t* out) {
    if (!value || !*value) return 0;
    if (SDL_strcasecmp(value, "lefttrigger") == 0) {
        *out = SETTINGS_PAD_LEFT_TRIGGER;
    } else if (SDL_strcasecmp(value, "righttrigger") == 0) {
        *out = SETTINGS_PAD_RIGHT_TRIGGER;
    } else if (SDL_strcasecmp(value, "none") == 0) {
        *out = SETTINGS_PAD_NONE;
    } else {
        int b = SDL_GameControllerGetButtonFromString(value);
        if (b < 0 || b >= SETTINGS_PAD_BUTTONS) return 0;
        *out = b;
    }
    return 1;
}

namespace {
// How settings_load reads each numeric key: the one table that both the loader and the
// settings files' log line ("what is used instead") go by.
enum number_rule {
    N_RANGE,  // lo..hi as written, any other number gives `fallback`
    N_CLAMP,  // held in lo..hi
    N_ANY,    // any number as written
    N_FLAG,   // 0 or 1; any other number gives 1
    N_RATE,   // 0, 60, 120 or 144, else `fallback`
    N_LINES,  // a line count of the resolution table, else 0 (match the window)
    N_PRESET, // 0..2 a look preset; 3, and any other number, Custom
};
struct number_key {
    const char* key;
    int32_t cfg_t::*field;
    number_rule rule;
    int32_t lo, hi, fallback;
    // The field without the key, and what a value without digits gives; a look override
    // (which starts from the preset's value) reads a present value without digits as 0.
    int32_t absent;
    bool look_override; // a change of the field makes the look Custom
};
// In the loader's order: the preset before the four fields it sets.
const number_key number_keys[] = {
    {"SK_FULLSCREEN", &cfg_t::fullscreen, N_RANGE, 0, 2, SK_MODE_BORDERLESS, SK_MODE_BORDERLESS, false},
    {"SK_ASPECT", &cfg_t::aspect, N_RANGE, 0, 3, 2, 2, false},
    {"SK_DISPLAY", &cfg_t::display, N_CLAMP, 0, INT32_MAX, 0, 0, false}, // missing displays are mapped later
    {"SK_VSYNC", &cfg_t::vsync, N_FLAG, 0, 1, 1, 1, false},
    {"SK_ORIGINAL_ASSETS", &cfg_t::original_assets, N_FLAG, 0, 1, 1, 0, false},
    {"SK_RENDER_FPS", &cfg_t::render_fps, N_RATE, 0, 144, 60, 60, false},
    {"SK_ANIM_SYNC", &cfg_t::anim_sync, N_ANY, INT32_MIN, INT32_MAX, 1, 1, false},
    {"SK_MUSICEND", &cfg_t::musicend, N_RANGE, 0, 2, 1, 1, false},
    {"SK_SFXBOOST", &cfg_t::sfxboost, N_CLAMP, 0, 24, 0, 0, false},
    {"SK_PRESET", &cfg_t::preset, N_PRESET, 0, 3, SETTINGS_PRESET_CUSTOM, SETTINGS_PRESET_MODERN, false},
    {"SK_RES", &cfg_t::res, N_LINES, 0, 0, 0, 0, true},
    {"SK_FILTER", &cfg_t::filter, N_FLAG, 0, 1, 1, 0, true},
    {"SK_DITHER", &cfg_t::dither, N_FLAG, 0, 1, 1, 0, true},
    {"SK_SMOOTH", &cfg_t::smooth, N_FLAG, 0, 1, 1, 0, true},
    {"SK_LOCAL_PLAY", &cfg_t::local_play, N_RANGE, 0, 2, 0, 0, false},
    {"SK_STICK2", &cfg_t::stick2, N_FLAG, 0, 1, 1, 1, false},
    {"SK_STICK", &cfg_t::stick, N_FLAG, 0, 1, 1, 1, false},
    {"SK_INPUT", &cfg_t::input, N_RANGE, 0, 2, 0, 0, false},
};

bool all_blank(const char* s) {
    while (*s == ' ' || *s == '\t' || *s == '\r') s++;
    return *s == 0;
}

bool res_lines(int32_t v) {
    for (int i = 0; i < SETTINGS_RESS; i++)
        if (ress[i].lines == v) return true;
    return false;
}

// The value settings_load takes from a key's text (as a settings file writes it: lines for
// SK_RES); true when that is the text as written.
bool number_from_text(const number_key& k, const char* text, int32_t* used) {
    int32_t v;
    const char* end = nullptr;
    if (!parse_int(text, &v, &end)) {
        *used = k.look_override ? 0 : k.absent;
        return false;
    }
    bool exact = all_blank(end);
    bool taken = true;
    switch (k.rule) {
    case N_RANGE:
        taken = v >= k.lo && v <= k.hi;
        *used = taken ? v : k.fallback;
        break;
    case N_CLAMP:
        taken = v >= k.lo && v <= k.hi;
        *used = v < k.lo ? k.lo : v > k.hi ? k.hi : v;
        break;
    case N_ANY:
        *used = v;
        break;
    case N_FLAG:
        taken = v == 0 || v == 1;
        *used = v != 0;
        break;
    case N_RATE:
        taken = v == 0 || v == 60 || v == 120 || v == 144;
        *used = taken ? v : k.fallback;
        break;
    case N_LINES:
        taken = res_lines(v);
        *used = taken ? v : 0;
        break;
    case N_PRESET:
        taken = v >= k.lo && v <= k.hi;
        *used = v >= SETTINGS_PRESET_CLASSIC && v <= SETTINGS_PRESET_PERFORMANCE ? v : SETTINGS_PRESET_CUSTOM;
        break;
    }
    return exact && taken;
}

const number_key* number_key_of(const char* key) {
    for (const number_key& k : number_keys)
        if (std::strcmp(key, k.key) == 0) return &k;
    return nullptr;
}

// SK_WINDOW as settings_load reads it: a number, 'x' (or 'X', as the PC options page shows a
// size), a number, from 320x240 to the largest window SDL makes; *exact when nothing but
// blanks follows.
bool window_from_text(const char* text, int32_t* w, int32_t* h, bool* exact) {
    const char* rest = nullptr;
    if (!text || !parse_int(text, w, &rest) || (*rest != 'x' && *rest != 'X') || !parse_int(rest + 1, h, &rest))
        return false;
    *exact = all_blank(rest);
    return *w >= SK_FIT_MIN_W && *h >= SK_FIT_MIN_H && *w <= SETTINGS_WINDOW_MAX && *h <= SETTINGS_WINDOW_MAX;
}

// SK_SCALE as settings_load reads it: a positive number whose 320n x 240n size SDL makes.
bool scale_from_text(const char* text, int32_t* n, bool* exact) {
    const char* end = nullptr;
    if (!text || !parse_int(text, n, &end)) return false;
    *exact = all_blank(end);
    return *n > 0 && int64_t(*n) * 320 <= SETTINGS_WINDOW_MAX;
}

bool given(const char* text) { return text && *text; }

// A binding's action index for key with that prefix, or -1.
int action_of(const char* key, const char* prefix) {
    size_t n = std::strlen(prefix);
    if (std::strncmp(key, prefix, n) != 0) return -1;
    for (int i = 0; i < SETTINGS_ACTIONS; i++)
        if (std::strcmp(key + n, btn_ini[i]) == 0) return i;
    return -1;
}
} // namespace

int settings_check_value(const char* key, const char* value, char* instead, int size) {
    if (!key || !value || !instead || size <= 0) return 1;
    instead[0] = 0;
    if (const number_key* k = number_key_of(key)) {
        int32_t used;
        if (number_from_text(*k, value, &used)) return 1;
        std::snprintf(instead, (size_t)size, "%d", used);
        return 0;
    }
    int32_t b;
    int i;
    if ((i = action_of(key, "KEY_")) >= 0 || (i = action_of(key, "KEY2_")) >= 0) {
        if (settings_parse_key(value, &b)) return 1;
        const int32_t* defaults = key[3] == '2' ? def_key2 : def_key;
        std::snprintf(instead, (size_t)size, "%s", settings_key_name(defaults[i]));
        return 0;
    }
    if ((i = action_of(key, "PAD_")) >= 0 || (i = action_of(key, "PAD2_")) >= 0) {
        if (settings_parse_pad(value, &b)) return 1;
        std::snprintf(instead, (size_t)size, "%s", settings_pad_name(def_pad[i]));
        return 0;
    }
    bool exact = false;
    int32_t w, h, n;
    const settings_win& fallback = wins[SETTINGS_DEFAULT_WIN];
    if (std::strcmp(key, "SK_WINDOW") == 0) {
        if (window_from_text(value, &w, &h, &exact)) {
            if (exact) return 1;
            std::snprintf(instead, (size_t)size, "%dx%d", w, h);
        } else {
            std::snprintf(instead, (size_t)size, "the size SK_SCALE gives, else %dx%d (a size from %dx%d to %dx%d is "
                          "taken)", fallback.w, fallback.h, SK_FIT_MIN_W, SK_FIT_MIN_H, SETTINGS_WINDOW_MAX,
                          SETTINGS_WINDOW_MAX);
        }
        return 0;
    }
    if (std::strcmp(key, "SK_SCALE") == 0) {
        if (scale_from_text(value, &n, &exact)) {
            if (exact) return 1;
            std::snprintf(instead, (size_t)size, "%d", n);
        } else {
            std::snprintf(instead, (size_t)size, "the size SK_WINDOW gives, else %dx%d (1 to %d is taken)", fallback.w,
                          fallback.h, SETTINGS_WINDOW_MAX / 320);
        }
        return 0;
    }
    return 1;
}

void settings_set_preset(int preset) {
    if (preset < SETTINGS_PRESET_CLASSIC || preset > SETTINGS_PRESET_PERFORMANCE) return;
    cfg.preset = preset;
    set_preset_fields(preset);
    if (preset == SETTINGS_PRESET_PERFORMANCE) {
        settings_hooks.bloom_set(0);
        settings_hooks.shader_disable();
    }
}

void reset_controls(void) {
    cfg.stick = 1;
    cfg.stick2 = 1;
    std::memcpy(cfg.keys, def_key, sizeof cfg.keys);
    std::memcpy(cfg.keys2, def_key2, sizeof cfg.keys2);
    std::memcpy(cfg.pads, def_pad, sizeof cfg.pads);
    std::memcpy(cfg.pads2, def_pad, sizeof cfg.pads2);
}

int find_or_add_win(int w, int h, int native) {
    for (int i = 0; i < nwins; i++)
        if (wins[i].w == w && wins[i].h == h) return i;
    if (nwins >= SETTINGS_MAX_WINS || custom_win_count >= SETTINGS_MAX_CUSTOM_WINS ||
        w < SK_FIT_MIN_W || h < SK_FIT_MIN_H) {
        // No room (or too small to add): the largest entry that fits inside w x h.
        int best = -1;
        int64_t best_gap = 0;
        for (int i = 0; i < nwins; i++) {
            if (wins[i].w > w || wins[i].h > h) continue;
            int64_t gap = (int64_t(w) - wins[i].w) + (int64_t(h) - wins[i].h);
            if (best < 0 || gap < best_gap) {
                best = i;
                best_gap = gap;
            }
        }
        return best < 0 ? SETTINGS_DEFAULT_WIN : best;
    }
    char* label = custom_win_labels[custom_win_count++];
    std::snprintf(label, sizeof custom_win_labels[0], native ? "%dx%d (Native)" : "%dx%d", w, h);
    wins[nwins] = {w, h, label};
    return nwins++;
}

int settings_step_win(int current, int dir, int max_w, int max_h) {
    if (nwins <= 0) return current;
    int from = current >= 0 && current < nwins ? current : SETTINGS_DEFAULT_WIN;
    for (int k = 1; k <= nwins; k++) {
        int i = ((from + (dir < 0 ? -k : k)) % nwins + nwins) % nwins;
        if (i == from) break;
        if (wins[i].w <= max_w && wins[i].h <= max_h) return i;
    }
    return current;
}

void settings_load(void) {
    // 1. defaults: the window, the look's preset, the controls and every numeric key's own
    cfg.window_size = SETTINGS_DEFAULT_WIN;
    win_configured = 0;
    for (const number_key& k : number_keys)
        if (!k.look_override) cfg.*k.field = k.absent;
    set_preset_fields(SETTINGS_PRESET_MODERN);
    reset_controls();

    // 2. window size; a size given but refused is the default size, as the log line says,
    // not the monitor's largest mode
    int32_t w, h, n;
    bool exact;
    const char* window = platform_env_get("SK_WINDOW");
    const char* scale = platform_env_get("SK_SCALE");
    if (window_from_text(window, &w, &h, &exact)) {
        cfg.window_size = find_or_add_win(w, h, 0);
    } else if (scale_from_text(scale, &n, &exact)) {
        cfg.window_size = find_or_add_win(320 * n, 240 * n, 0);
    }
    win_configured = given(window) || given(scale) ? 1 : 0;

    // 3. the numbers, each as its table entry reads it (an absent key keeps the default); the
    // preset sets its four fields, and a single-field override that changes one of them turns
    // the look into Custom
    for (const number_key& k : number_keys) {
        const char* text = platform_env_get(k.key);
        if (!text) continue;
        int32_t v;
        number_from_text(k, text, &v);
        if (k.rule == N_LINES) {
            int32_t index = 0;
            for (int i = 1; i < SETTINGS_RESS; i++)
                if (ress[i].lines == v) index = i;
            v = index;
        }
        if (k.rule == N_PRESET) {
            // A preset sets its four fields (Performance also switches bloom and the user
            // shader off, at every load); Custom keeps Modern's as its start.
            if (v == SETTINGS_PRESET_CUSTOM) cfg.preset = v;
            else settings_set_preset(v);
        } else if (k.look_override) {
            if (cfg.*k.field != v) cfg.preset = SETTINGS_PRESET_CUSTOM;
            cfg.*k.field = v;
        } else {
            cfg.*k.field = v;
        }
    }
    // 4. bindings, outdated default layouts found whole made today's defaults; a key or button
    // bound to two actions of a player keeps one of them (load_ini says which)
    settings_bindings_from_environment(cfg.keys, cfg.pads, cfg.keys2, cfg.pads2);
    int32_t* tables[4] = {cfg.keys, cfg.pads, cfg.keys2, cfg.pads2};
    for (int t = 0; t < 4; t++) settings_bound_once(tables[t], t, nullptr, nullptr);
}

void settings_keys_in_layout(void) {
    int32_t keys[SETTINGS_ACTIONS], pads[SETTINGS_ACTIONS], keys2[SETTINGS_ACTIONS], pads2[SETTINGS_ACTIONS];
    settings_bindings_from_environment(keys, pads, keys2, pads2);
    settings_bound_once(keys, 0, nullptr, nullptr);
    settings_bound_once(keys2, 2, nullptr, nullptr);
    std::memcpy(cfg.keys, keys, sizeof cfg.keys);
    std::memcpy(cfg.keys2, keys2, sizeof cfg.keys2);
    // A name read from a file whose character no key gives is the player's to know of: the
    // action has no key on this keyboard (the file keeps the name for a layout that has it).
    static uint8_t said[2][SETTINGS_ACTIONS];
    for (int t = 0; t < 2; t++) {
        const int32_t* table = t ? cfg.keys2 : cfg.keys;
        for (int i = 0; i < SETTINGS_ACTIONS; i++) {
            if (!(table[i] & SETTINGS_KEY_CHARACTER) || settings_key_scancode(table[i]) || said[t][i]) continue;
            said[t][i] = 1;
            const char* name = settings_key_name(table[i]);
            std::fprintf(stderr,
                         "settings: %s%s=%s: no key of this keyboard's layout gives %s, nor has a US keyboard a place "
                         "for it: %s has no key while this layout is in use (the settings file keeps the name)\n",
                         t ? "KEY2_" : "KEY_", btn_ini[i], name, name, btn_ini[i]);
        }
    }
}

void settings_detect_display(void) {
    if (sk_display_count() <= 0) return;
    int i = sk_display_index(unsigned(cfg.display));
    int64_t w = 0, h = 0;
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode(i, &m) == 0 && m.w >= SK_FIT_MIN_W && m.h >= SK_FIT_MIN_H) {
        w = m.w;
        h = m.h;
    }
    int n = SDL_GetNumDisplayModes(i);
    for (int k = 0; k < n; k++) {
        if (SDL_GetDisplayMode(i, k, &m) != 0) continue;
        if (m.w < SK_FIT_MIN_W || m.h < SK_FIT_MIN_H) continue;
        if (int64_t(m.w) * m.h > w * h) {
            w = m.w;
            h = m.h;
        }
    }
    if (w < SK_FIT_MIN_W || h < SK_FIT_MIN_H) return;
    int index = find_or_add_win(int(w), int(h), 1);
    if (!win_configured) {
        cfg.window_size = index;
        std::fprintf(stderr, "display: fresh start auto-detected max display resolution %dx%d\n",
                     int(w), int(h));
    }
}

const settings_win* settings_current_win(void) {
    int i = cfg.window_size;
    if (i < 0 || i >= nwins) i = SETTINGS_DEFAULT_WIN;
    return &wins[i];
}

void settings_window_size(int* w, int* h) {
    const settings_win* e = settings_current_win();
    if (w) *w = e->w;
    if (h) *h = e->h;
}

void settings_display_position(int* x, int* y) {
    cfg.display = sk_display_index(unsigned(cfg.display));
    int pos = int(SDL_WINDOWPOS_CENTERED_DISPLAY(cfg.display));
    if (x) *x = pos;
    if (y) *y = pos;
}

int settings_set_fullscreen(SDL_Window* window, int mode) {
    if (mode < SK_MODE_WINDOWED || mode > SK_MODE_BORDERLESS) return -1;
    int previous = cfg.fullscreen;
    int rc = 0;
    cfg.fullscreen = mode;
    if (window) {
        int w, h;
        settings_window_size(&w, &h);
        if (sk_display_apply(window, unsigned(sk_display_index(unsigned(cfg.display))), mode, w, h) < 0) {
            cfg.fullscreen = previous;
            rc = -1;
        }
    }
    cfg.display = sk_display_index(unsigned(cfg.display));
    settings_save();
    return rc;
}


void settings_set_in_race_callback(int (*fn)(void)) { in_race_cb = fn; }
void settings_set_pause_menu_callback(int (*fn)(void)) { pause_menu_cb = fn; }
int settings_in_race(void) { return in_race_cb ? in_race_cb() : 0; }
int settings_pause_menu_active(void) { return pause_menu_cb ? pause_menu_cb() : 0; }

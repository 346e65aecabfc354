// Settings files: reading key=value lines into the environment (only the settings keys),
// and writing the current settings in their fixed, commented layout followed by every
// other line of the old file.
#include <SDL.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/log_repeats.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/env.h"
#include "runtime/platform/files.h"
#include "runtime/shell/outside_text.h"
#include "runtime/shell/save_notice.h"
#include "runtime/shell/settings.h"

char ini_path[SETTINGS_PATH_MAX] = "skarnel.ini";

namespace {
constexpr size_t INI_LINE_MAX = 255;

// Settings files that were not read and must not be written: over SETTINGS_FILE_MAX bytes, or
// in UTF-16. They stay as the player left them; the program runs on what it had before them.
constexpr int REFUSED_MAX = 4;
char refused[REFUSED_MAX][SETTINGS_PATH_MAX];
int refused_count;

bool is_refused(const char* path) {
    for (int i = 0; i < refused_count; i++)
        if (std::strcmp(refused[i], path) == 0) return true;
    return false;
}

// A file read (or gone) at its latest load is the player's to write again.
void unrefuse(const char* path) {
    for (int i = 0; i < refused_count; i++)
        if (std::strcmp(refused[i], path) == 0) {
            std::memmove(refused[i], refused[i + 1], (size_t)(refused_count - i - 1) * sizeof refused[0]);
            refused_count--;
            return;
        }
}

void refuse(const char* path) {
    if (is_refused(path) || std::strlen(path) >= SETTINGS_PATH_MAX) return;
    if (refused_count == REFUSED_MAX) refused_count--; // the newest refusals count
    std::snprintf(refused[refused_count++], SETTINGS_PATH_MAX, "%s", path);
}

// The text encoding a file's first bytes name, when it is one the settings reader cannot take
// (UTF-16, with its byte-order mark or as ASCII with every other byte zero); else null.
const char* foreign_encoding(const unsigned char* b, size_t n) {
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) return "UTF-16 little-endian";
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) return "UTF-16 big-endian";
    if (n >= 4 && b[0] && !b[1] && b[2] && !b[3]) return "UTF-16 little-endian";
    if (n >= 4 && !b[0] && b[1] && !b[2] && b[3]) return "UTF-16 big-endian";
    return nullptr;
}

// The settings keys that settings_load reads, SK_SOFT, the renderer choice that the
// written file carries, and the online layer's broker and STUN settings.
const char* const setting_keys[] = {
    "SK_WINDOW", "SK_SCALE", "SK_FULLSCREEN", "SK_ASPECT", "SK_VSYNC", "SK_ORIGINAL_ASSETS",
    "SK_RENDER_FPS", "SK_DISPLAY", "SK_PRESET", "SK_RES", "SK_FILTER", "SK_DITHER", "SK_SMOOTH",
    "SK_SFXBOOST", "SK_MUSICEND", "SK_ANIM_SYNC", "SK_INPUT", "SK_LOCAL_PLAY", "SK_STICK",
    "SK_STICK2", "SK_SOFT",
    "SK_MQTT_BROKER1", "SK_MQTT_BROKER2", "SK_MQTT_BROKER3", "SK_MQTT_PORT",
    "SK_STUN_SERVER1", "SK_STUN_SERVER2", "SK_LOCAL_ADDRESS_PROBE",
};
// Keys of older versions that nothing reads any more; settings_save drops their lines.
const char* const retired_keys[] = {"SK_FPS", "SK_CYCMUL"};
// Statistics switches a file may set while SK_DIAGNOSTICS is set in the environment.
const char* const diagnostic_keys[] = {"SK_TRACK_STATS", "SK_WHEEL_STATS"};
const char* const binding_prefixes[] = {"KEY_", "PAD_", "KEY2_", "PAD2_"};

// The keys settings_save writes or retires: their old lines are replaced. SK_ANIM_SYNC is
// written too: a kept old line of it would pile up at every save and, read last with
// override, undo a changed value at the next load.
const char* const written_keys[] = {
    "SK_ORIGINAL_ASSETS", "SK_WINDOW", "SK_DISPLAY", "SK_SCALE", "SK_FULLSCREEN", "SK_ASPECT",
    "SK_VSYNC", "SK_FPS", "SK_RENDER_FPS", "SK_CYCMUL", "SK_PRESET", "SK_RES", "SK_FILTER",
    "SK_DITHER", "SK_SMOOTH", "SK_STICK", "SK_INPUT", "SK_LOCAL_PLAY", "SK_STICK2",
    "SK_SFXBOOST", "SK_MUSICEND", "SK_ANIM_SYNC",
};

// The comment lines of the written layout, in order.
enum {
    C_TITLE, C_F1, C_WINDOW, C_DISPLAY, C_FULLSCREEN, C_ASPECT, C_VSYNC, C_ORIGINAL_ASSETS,
    C_RENDER_FPS, C_ANIM_SYNC, C_PRESET, C_RES, C_FILTER, C_DITHER, C_SMOOTH, C_MUSICEND,
    C_SFXBOOST, C_BINDINGS, C_STICK, C_INPUT, C_LOCAL_PLAY, C_STICK2, C_OTHER, C_MEMCARD,
    C_MEMCARD2, C_COUNT
};
// Each key's comment names every value the key takes.
const char* const layout_comments[] = {
    "; Skarnel Dashrun - PC settings.",
    "; Press F1 in the game (or Back+Start on a gamepad) to change these with a menu.",
    "; Window size when not fullscreen (one of the sizes in the F1 menu).",
    "; Monitor index: 0 = first display. Missing displays fall back to the first.",
    "; 0 = window, 1 = fullscreen, 2 = borderless windowed. F11 or Alt+Enter toggles it.",
    "; 0 = original 4:3, 1 = 16:9 widescreen, 2 = panoramic field of view (the window's shape), "
    "3 = ultrawide 21:9 (no stretching).",
    "; SK_VSYNC: 1 = wait for the monitor's refresh (no tearing), 0 = off.",
    "; SK_ORIGINAL_ASSETS: 1 = the game's own art and menus, 0 = HD art and the PC main menu.",
    "; Presentation rate: 60, 120, 144, or 0 (Unlimited).",
    "; Animation & simulation rate: 1 = match frame rate, 0 = locked 60 Hz.",
    "; Look: 0 = Original, 1 = Modern, 2 = Performance (Low End), 3 = Custom (uses values below).",
    "; Internal render height: 0 = match window, 240 = original PS1, 480, 540, 720, 960, 1080, "
    "1440, 2160 (4K), 2880 (5K), 4320 (8K).",
    "; Texture filtering: 0 = sharp pixels (original), 1 = smooth (bilinear).",
    "; 1 = PS1 dithering pattern and 15-bit color (original), 0 = full color.",
    "; Final scaling to the window: 0 = sharp, 1 = smooth.",
    "; Custom music when a song ends: 0 = repeat it, 1 = random song, 2 = next song.",
    "; Sound effects boost in dB (0 = off, up to 24; the game's own volume sliders still apply).",
    "; Keyboard keys (SDL key names) and gamepad buttons (SDL names, or lefttrigger/righttrigger, "
    "or none).",
    "; SK_STICK: 1 = the left stick also steers player 1, 0 = only the bound buttons.",
    "; SK_INPUT: 0 = gamepad + keyboard, 1 = gamepad only, 2 = keyboard only",
    "; Local play: 0 = two gamepads (keyboard also P1), 1 = P1 keyboard + P2 first gamepad, 2 = "
    "two keyboards.",
    "; SK_STICK2: 1 = the left stick also steers player 2, 0 = only the bound buttons.",
    "; Other options. SK_SOFT=1 uses the original-resolution software renderer (if OpenGL fails), "
    "0 = OpenGL.",
    ";SK_MEMCARD=memcard1.mcd",
    ";SK_MEMCARD2=memcard2.mcd",
};
static_assert(sizeof layout_comments / sizeof layout_comments[0] == C_COUNT);

// The comments earlier versions wrote in place of today's: still the writer's own, so a file
// saved by one of them does not keep them beside the new ones.
const char* const former_comments[] = {
    "; 0 = original 4:3, 2 = panoramic field of view, 3 = ultrawide 21:9 (no stretching).",
    "; Internal render height: 0 = match window, 240 = original PS1, 480, 720, 960, 1080, 1440, "
    "2160 (4K), 2880, 4320 (8K).",
    "; Other options. SK_SOFT=1 uses the original-resolution software renderer (if OpenGL fails).",
};

template <size_t N>
bool listed(const char* const (&list)[N], const char* key) {
    for (const char* k : list)
        if (std::strcmp(k, key) == 0) return true;
    return false;
}

bool starts_with(const char* s, const char* prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

bool binding_key(const char* key) {
    for (const char* prefix : binding_prefixes) {
        if (!starts_with(key, prefix)) continue;
        const char* action = key + std::strlen(prefix);
        for (int i = 0; i < SETTINGS_ACTIONS; i++)
            if (std::strcmp(action, btn_ini[i]) == 0) return true;
    }
    return false;
}

// A key or a value as a log line shows it: its UTF-8 characters (a key name "ö" is "ö"), the
// other bytes as '?', at most 64 characters.
std::string printable(const char* s) { return outside_shown(s, 64); }

bool blank(char c) { return c == ' ' || c == '\t'; }

// The kinds of complaint about a settings file's lines, each logged a few times per file.
struct line_complaints {
    log_repeats too_long, zero_byte, diagnostic, retired, not_read, not_set, bad_value, bound_twice;
    uint32_t hidden() const {
        return log_repeats_hidden(too_long) + log_repeats_hidden(zero_byte) +
               log_repeats_hidden(bad_value) + log_repeats_hidden(bound_twice) +
               log_repeats_hidden(diagnostic) + log_repeats_hidden(retired) +
               log_repeats_hidden(not_read) + log_repeats_hidden(not_set);
    }
};

// The tables of bindings in settings_bound_once's order, with their keys' prefixes.
const char* const table_prefixes[4] = {"KEY_", "PAD_", "KEY2_", "PAD2_"};

// The file's lines of the bindings that count (0: not this file's), per table and action.
struct binding_lines {
    int line[4][SETTINGS_ACTIONS] = {};
};

void note_binding_line(const char* key, int lineno, binding_lines* lines) {
    for (int t = 0; t < 4; t++) {
        if (!starts_with(key, table_prefixes[t])) continue;
        for (int i = 0; i < SETTINGS_ACTIONS; i++)
            if (std::strcmp(key + std::strlen(table_prefixes[t]), btn_ini[i]) == 0) lines->line[t][i] = lineno;
    }
}

// A key or button bound to two actions of a player, where this file set one of the two: the
// line of the later action says which action keeps it and what the later one has instead;
// else the line of the earlier action, which keeps it, says what the later one has instead.
struct twice_said {
    const char* path;
    const binding_lines* lines;
    line_complaints* said;
};

void say_bound_twice(int table, int action, int kept_by, int32_t used, void* context) {
    const twice_said* c = static_cast<const twice_said*>(context);
    const int later = c->lines->line[table][action], earlier = c->lines->line[table][kept_by];
    if ((!later && !earlier) || !log_repeats_take(&c->said->bound_twice)) return;
    const bool pad = table == 1 || table == 3;
    const char* what = pad ? "button" : "key";
    const char* instead = pad ? settings_pad_name(used) : settings_key_name(used);
    char key[32];
    std::snprintf(key, sizeof key, "%s%s", table_prefixes[table], btn_ini[later ? action : kept_by]);
    const char* value = platform_env_get(key);
    const std::string shown = printable(value ? value : "");
    if (later)
        std::fprintf(stderr, "settings: %s:%d: %s=%s is %s's %s too, which keeps it; %s is used instead\n", c->path,
                     later, key, shown.c_str(), btn_ini[kept_by], what, instead);
    else
        std::fprintf(stderr, "settings: %s:%d: %s=%s is %s's %s too; %s keeps it, and %s is used for %s instead\n",
                     c->path, earlier, key, shown.c_str(), btn_ini[action], what, btn_ini[kept_by], instead,
                     btn_ini[action]);
}

void say_bindings_twice(const char* path, const binding_lines& lines, line_complaints* said) {
    int32_t tables[4][SETTINGS_ACTIONS];
    settings_bindings_from_environment(tables[0], tables[1], tables[2], tables[3]);
    twice_said context{path, &lines, said};
    for (int t = 0; t < 4; t++) settings_bound_once(tables[t], t, say_bound_twice, &context);
}

// One line of an ini file into the environment.
void take_line(const char* path, int lineno, char* line, int override, line_complaints* said,
               binding_lines* lines) {
    char* p = line;
    while (blank(*p)) p++;
    if (*p == '#' || *p == ';' || *p == '[') return;
    char* eq = std::strchr(p, '=');
    if (!eq) return;
    char* key_end = eq;
    while (key_end > p && blank(key_end[-1])) key_end--;
    *key_end = 0;
    char* value = eq + 1;
    size_t n = std::strlen(value);
    while (n > 0 && (value[n - 1] == '\n' || value[n - 1] == '\r' || value[n - 1] == ' ')) n--;
    value[n] = 0;
    if (!*p || !*value) return;
    const char* key = p;
    if (listed(diagnostic_keys, key)) {
        if (!platform_env_on("SK_DIAGNOSTICS")) {
            if (log_repeats_take(&said->diagnostic))
                std::fprintf(stderr, "settings: %s:%d: %s ignored (needs SK_DIAGNOSTICS)\n", path,
                             lineno, key);
            return;
        }
    } else if (listed(retired_keys, key)) {
        if (log_repeats_take(&said->retired))
            std::fprintf(stderr, "settings: %s:%d: %s is no longer used\n", path, lineno, key);
        return;
    } else if (!settings_ini_key_allowed(key)) {
        if (log_repeats_take(&said->not_read))
            std::fprintf(stderr,
                         "settings: %s:%d: key %s ignored (only settings and bindings are read "
                         "from settings files)\n",
                         path, lineno, printable(key).c_str());
        return;
    }
    // A value that settings_load would not take as written is said, when this line is the
    // one that counts (without override an earlier value stays).
    char instead[128];
    const bool counts = override || !platform_env_get(key);
    if (counts && !settings_check_value(key, value, instead, sizeof instead) && log_repeats_take(&said->bad_value))
        std::fprintf(stderr, "settings: %s:%d: %s=%s is not a valid value; %s is used instead\n",
                     path, lineno, key, printable(value).c_str(), instead);
    if (platform_env_set(key, value, override) != 0) {
        if (log_repeats_take(&said->not_set)) std::fprintf(stderr, "settings: %s:%d: could not set %s\n", path, lineno, key);
    } else if (counts) {
        note_binding_line(key, lineno, lines);
    }
}
} // namespace

int settings_ini_key_allowed(const char* key) {
    if (!key) return 0;
    if (listed(setting_keys, key) || binding_key(key)) return 1;
    if (listed(diagnostic_keys, key)) return platform_env_on("SK_DIAGNOSTICS");
    return 0;
}

void load_ini(const char* path, int override) {
    if (!path) return;
    FILE* f = platform_files_open(path);
    if (!f) {
        unrefuse(path);
        return;
    }
    // A file too long for settings (a player's mistake, or another file under this name) is
    // neither read nor written back; nor is one in an encoding the reader cannot take.
    struct platform_file_info info;
    if (platform_files_query(path, &info) == PLATFORM_FILE_OK && info.size > (long long)SETTINGS_FILE_MAX) {
        std::fclose(f);
        std::fprintf(stderr,
                     "settings: %s is %lld bytes, more than a settings file can be (%zu): it is not read and "
                     "left as it is; the settings it would hold are the defaults, and they are not written to it\n",
                     path, info.size, SETTINGS_FILE_MAX);
        refuse(path);
        return;
    }
    unsigned char head[4];
    const size_t head_n = std::fread(head, 1, sizeof head, f);
    if (const char* encoding = foreign_encoding(head, head_n)) {
        std::fclose(f);
        std::fprintf(stderr,
                     "settings: %s is in %s, not UTF-8 or ASCII: it is not read and left as it is; the settings "
                     "it would hold are the defaults, and they are not written to it (save it as UTF-8)\n",
                     path, encoding);
        refuse(path);
        return;
    }
    unrefuse(path);
    std::rewind(f);
    char line[INI_LINE_MAX + 2];
    size_t len = 0;
    bool too_long = false, has_nul = false;
    int lineno = 0;
    line_complaints said;
    binding_lines lines;
    for (;;) {
        int c = std::getc(f);
        if (c != EOF && c != '\n') {
            if (c == 0) has_nul = true;
            if (len < INI_LINE_MAX) line[len++] = char(c);
            else too_long = true;
            continue;
        }
        if (c == EOF && len == 0 && !too_long) break;
        lineno++;
        line[len] = 0;
        char* text = line;
        // A byte-order mark that an editor put before the first line is not part of it.
        if (lineno == 1 && len >= 3 && (unsigned char)line[0] == 0xEF &&
            (unsigned char)line[1] == 0xBB && (unsigned char)line[2] == 0xBF)
            text += 3;
        if (too_long) {
            if (log_repeats_take(&said.too_long))
                std::fprintf(stderr, "settings: %s:%d: line longer than %zu characters skipped\n",
                             path, lineno, INI_LINE_MAX);
        } else if (has_nul) {
            if (log_repeats_take(&said.zero_byte))
                std::fprintf(stderr, "settings: %s:%d: line with a zero byte skipped\n", path, lineno);
        } else {
            take_line(path, lineno, text, override, &said, &lines);
        }
        len = 0;
        too_long = has_nul = false;
        if (c == EOF) break;
    }
    std::fclose(f);
    say_bindings_twice(path, lines, &said);
    if (uint32_t n = said.hidden())
        std::fprintf(stderr, "settings: %s: %u more lines skipped or ignored (not logged one by one)\n",
                     path, n);
}

void settings_set_path(const char* path) {
    if (!path) path = "skarnel.ini";
    size_t n = std::strlen(path);
    if (n >= SETTINGS_PATH_MAX) {
        // A cut path would name another file: keep writing where we did.
        std::fprintf(stderr, "settings: settings path longer than %d characters refused\n",
                     SETTINGS_PATH_MAX - 1);
        return;
    }
    std::memcpy(ini_path, path, n + 1);
}

const char* settings_pad_name(int32_t binding) {
    if (binding == SETTINGS_PAD_LEFT_TRIGGER) return "lefttrigger";
    if (binding == SETTINGS_PAD_RIGHT_TRIGGER) return "righttrigger";
    if (binding < 0 || binding >= SETTINGS_PAD_BUTTONS) return "none";
    const char* name = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(binding));
    return name && *name ? name : "none";
}

namespace {
// Reads the whole old settings file. False when it exists but cannot be read (then the
// save must not replace it, or its other lines would be lost).
bool read_old(const char* path, std::string* out) {
    out->clear();
    int st = PLATFORM_FILE_MISSING;
    FILE* f = platform_files_open(path, &st);
    if (!f) return st == PLATFORM_FILE_MISSING;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool blank_line(const std::string& s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r') return false;
    return true;
}

// True for a line the writer replaces: one of its own comments, or a line of a key it
// writes or retires (the key as written, leading blanks included, so an indented line
// stays the user's own).
bool replaced_line(const std::string& line) {
    std::string t = line;
    if (!t.empty() && t.back() == '\r') t.pop_back();
    for (const char* c : layout_comments)
        if (t == c) return true;
    for (const char* c : former_comments)
        if (t == c) return true;
    if (t.empty() || t[0] == '#' || t[0] == ';' || t[0] == '[') return false;
    size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    size_t end = eq;
    while (end > 0 && blank(t[end - 1])) end--;
    std::string key = t.substr(0, end);
    if (listed(written_keys, key.c_str())) return true;
    for (const char* prefix : binding_prefixes)
        if (starts_with(key.c_str(), prefix)) return true;
    return false;
}

// The old file's lines that the new one keeps, in order, each ending in a line feed;
// blank lines at the start and the end of the kept text are dropped (the layout has its
// own), so saving again gives the same file.
std::string kept_lines(const std::string& old) {
    std::vector<std::string> kept;
    size_t pos = 0;
    if (old.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    while (pos < old.size()) {
        size_t nl = old.find('\n', pos);
        std::string line = old.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? old.size() : nl + 1;
        if (replaced_line(line)) continue;
        if (kept.empty() && blank_line(line)) continue;
        kept.push_back(line);
    }
    while (!kept.empty() && blank_line(kept.back())) kept.pop_back();
    std::string text;
    bool has_soft = false;
    for (const std::string& line : kept) {
        if (line.find("SK_SOFT") != std::string::npos) has_soft = true;
        text += line;
        text += '\n';
    }
    if (!has_soft) text += "SK_SOFT=0\n";
    return text;
}

void put(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void put(std::string& out, const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n > 0) out.append(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
    out += '\n';
}

// 14 key lines, then 14 button lines.
void put_bindings(std::string& out, const char* key_prefix, const int32_t* keys,
                  const char* pad_prefix, const int32_t* pads) {
    for (int i = 0; i < SETTINGS_ACTIONS; i++)
        put(out, "%s%s=%s", key_prefix, btn_ini[i], settings_key_name(keys[i]));
    for (int i = 0; i < SETTINGS_ACTIONS; i++)
        put(out, "%s%s=%s", pad_prefix, btn_ini[i], settings_pad_name(pads[i]));
}
} // namespace

namespace {
// Whether the last save failed: the next one that works says so.
bool save_failed = false;

int save_failure(const char* what, int error) {
    if (!error) error = EIO;
    std::fprintf(stderr, "settings: could not %s %s: %s; settings not saved\n", what, ini_path,
                 platform_error_text(error));
    save_failed = true;
    save_notice_written(SAVE_NOTICE_SETTINGS, ini_path, error, platform_monotonic_ms());
    return -1;
}
} // namespace

int settings_ini_refused(const char* path) { return is_refused(path) ? 1 : 0; }

int settings_save(void) {
    if (is_refused(ini_path)) {
        static bool said;
        if (!said)
            std::fprintf(stderr, "settings: %s was not read (see above): the settings are not written to it\n",
                         ini_path);
        said = true;
        return -1;
    }
    std::string old;
    errno = 0;
    if (!read_old(ini_path, &old)) return save_failure("read", errno);
    std::string out;
    const settings_win* win = settings_current_win();
    int res = cfg.res >= 0 && cfg.res < SETTINGS_RESS ? cfg.res : 0;
    const char* const* c = layout_comments;
    put(out, "%s", c[C_TITLE]);
    put(out, "%s", c[C_F1]);
    put(out, "%s", "");
    put(out, "%s", c[C_WINDOW]);
    put(out, "SK_WINDOW=%dx%d", win->w, win->h);
    put(out, "%s", c[C_DISPLAY]);
    put(out, "SK_DISPLAY=%d", cfg.display);
    put(out, "%s", c[C_FULLSCREEN]);
    put(out, "SK_FULLSCREEN=%d", cfg.fullscreen);
    put(out, "%s", c[C_ASPECT]);
    put(out, "SK_ASPECT=%d", cfg.aspect);
    put(out, "%s", c[C_VSYNC]);
    put(out, "SK_VSYNC=%d", cfg.vsync);
    put(out, "%s", c[C_ORIGINAL_ASSETS]);
    put(out, "SK_ORIGINAL_ASSETS=%d", cfg.original_assets);
    put(out, "%s", c[C_RENDER_FPS]);
    put(out, "SK_RENDER_FPS=%d", cfg.render_fps);
    put(out, "%s", c[C_ANIM_SYNC]);
    put(out, "SK_ANIM_SYNC=%d", cfg.anim_sync);
    put(out, "%s", c[C_PRESET]);
    put(out, "SK_PRESET=%d", cfg.preset);
    put(out, "%s", c[C_RES]);
    put(out, "SK_RES=%d", ress[res].lines);
    put(out, "%s", c[C_FILTER]);
    put(out, "SK_FILTER=%d", cfg.filter);
    put(out, "%s", c[C_DITHER]);
    put(out, "SK_DITHER=%d", cfg.dither);
    put(out, "%s", c[C_SMOOTH]);
    put(out, "SK_SMOOTH=%d", cfg.smooth);
    put(out, "%s", c[C_MUSICEND]);
    put(out, "SK_MUSICEND=%d", cfg.musicend);
    put(out, "%s", c[C_SFXBOOST]);
    put(out, "SK_SFXBOOST=%d", cfg.sfxboost);
    put(out, "%s", "");
    put(out, "%s", c[C_BINDINGS]);
    put_bindings(out, "KEY_", cfg.keys, "PAD_", cfg.pads);
    put(out, "%s", c[C_STICK]);
    put(out, "SK_STICK=%d", cfg.stick);
    put(out, "%s", c[C_INPUT]);
    put(out, "SK_INPUT=%d", cfg.input);
    put(out, "%s", "");
    put(out, "%s", c[C_LOCAL_PLAY]);
    put(out, "SK_LOCAL_PLAY=%d", cfg.local_play);
    put(out, "%s", c[C_STICK2]);
    put(out, "SK_STICK2=%d", cfg.stick2);
    put_bindings(out, "KEY2_", cfg.keys2, "PAD2_", cfg.pads2);
    put(out, "%s", c[C_OTHER]);
    put(out, "%s", c[C_MEMCARD]);
    put(out, "%s", c[C_MEMCARD2]);
    out += kept_lines(old);
    errno = 0;
    if (platform_files_replace(ini_path, out.data(), out.size()) != 0) return save_failure("write", errno);
    if (save_failed) std::fprintf(stderr, "settings: %s written again\n", ini_path);
    save_failed = false;
    save_notice_written(SAVE_NOTICE_SETTINGS, ini_path, 0, platform_monotonic_ms());
    return 0;
}

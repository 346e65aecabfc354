// Player profiles: the list file, activating a profile (its folder, its card and settings
// paths, the card carried over from before profiles) and the profile screen.
#include "runtime/shell/profile.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/core/log_repeats.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/env.h"
#include "runtime/platform/files.h"
#include "runtime/platform/folders.h"
#include "runtime/platform/hash.h"
#include "runtime/platform/lock.h"
#include "runtime/platform/paths.h"
#include "runtime/shell/display.h"
#include "runtime/shell/pc_options.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/shell.h"

profile_list_entry prof[PROFILE_MAX];
int nprof;
char profile_deleted[PROFILE_DELETED_MAX][PROFILE_NAME_MAX + 1];
int profile_deleted_count;
int profile_current_index = -1;
const char letters[PROFILE_LETTERS + 1] = " ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
profile_screen_t profile_screen = {PROFILE_MODE_LIST, 0, {}, 0, 0, -1};

namespace {
constexpr const char* LIST_COMMENT =
    "; Profiles for Skarnel Dashrun PC. Each one has its own folder with memory card and settings.\n";
constexpr int LETTER_A = 1; // letters[1]
constexpr int ROW_Y0 = 84, ROW_STEP = 20;
constexpr int NAME_LOG_MAX = 40;
constexpr const char* IN_USE = "IN USE";

// Colours of the screen (0xAARRGGBB).
constexpr uint32_t C_BACKGROUND = 0xFF0A0A18u, C_PANEL = 0xFF101028u, C_BAR = 0xFFE0B020u;
constexpr uint32_t C_TITLE = 0xFFFFD040u, C_TEXT = 0xFFE8E8E8u, C_WHITE = 0xFFFFFFFFu;
constexpr uint32_t C_CHOSEN = 0xFF284A8Cu, C_OTHER = 0xFF181834u, C_HELP = 0xFFB0B0B0u;
constexpr uint32_t C_NOTE_CHOSEN = 0xFFD0E8FFu, C_NOTE_OTHER = 0xFF8888A0u, C_NEW = 0xFF90D0FFu;
constexpr uint32_t C_ON = 0xFF80FF80u, C_OFF = 0xFFFF9080u, C_DELETE = 0xFF601010u;

char card_path[PROFILE_PATH_MAX];
char settings_path[PROFILE_PATH_MAX];
char last_name[PROFILE_NAME_MAX + 1];
uint64_t shot_hash; // the picture SK_PROFSHOT holds, 0 = none written
SDL_GameController* screen_pad;

bool allowed_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '-' || c == '_';
}

// A name from a file or the environment: every character of it must be one a player could
// type (also the part beyond 16 that the cut drops), and the cut name must be valid.
bool outside_name_valid(const char* text, const char* cut) {
    for (const char* c = text; *c; c++)
        if (!allowed_char(*c)) return false;
    return profile_name_valid(cut) != 0;
}

// A name as a log line may show it: printable ASCII, cut.
void printable(const char* s, char* out, size_t size) {
    size_t n = 0;
    for (; *s && n + 1 < size && n < (size_t)NAME_LOG_MAX; s++) out[n++] = *s >= 0x20 && *s < 0x7F ? *s : '?';
    out[n] = 0;
}

void log_refused(const char* source, const char* name) {
    char shown[NAME_LOG_MAX + 1];
    printable(name, shown, sizeof shown);
    std::fprintf(stderr,
                 "perfil: nombre \"%s\" de %s rechazado (solo letras, cifras, espacios, '-' y '_', "
                 "hasta %d)\n",
                 shown, source, PROFILE_NAME_MAX);
}

// A name longer than a profile's is cut, and the log says to what.
void log_cut(const char* source, const char* name, const char* cut) {
    char shown[NAME_LOG_MAX + 1];
    printable(name, shown, sizeof shown);
    std::fprintf(stderr, "perfil: the name \"%s\" from %s is longer than %d characters: the profile is \"%s\"\n",
                 shown, source, PROFILE_NAME_MAX, cut);
}

// A decimal number as atoi reads one (leading blanks, a sign, digits; 0 without digits),
// without overflow.
long parse_long(const char* s) {
    while (*s == ' ' || *s == '\t') s++;
    bool neg = *s == '-';
    if (*s == '+' || *s == '-') s++;
    long v = 0;
    for (; *s >= '0' && *s <= '9'; s++)
        if (v < 100000000) v = v * 10 + (*s - '0');
    return neg ? -v : v;
}

void copy_cut(char* out, const char* in, size_t n) {
    std::memcpy(out, in, n);
    out[n] = 0;
}

int find_profile(const char* name) {
    for (int i = 0; i < nprof; i++)
        if (std::strcmp(prof[i].name, name) == 0) return i;
    return -1;
}

// The card file of a profile's name.
void card_of(const char* name, char* out, size_t size) {
    std::snprintf(out, size, "%s/%s/memcard1.mcd", PROFILE_FOLDER, name);
}

int add_profile(const char* name, int autosave) {
    if (nprof >= PROFILE_MAX) return -1;
    profile_list_entry& e = prof[nprof];
    std::memset(&e, 0, sizeof e);
    std::snprintf(e.name, sizeof e.name, "%.*s", PROFILE_NAME_MAX, name);
    e.autosave = autosave ? 1 : 0;
    return nprof++;
}

// The list file's size when it is over its limit and so neither read nor written (the program
// runs without its profiles, and the file stays as it is), else 0.
long long list_refused;

// The profiles' folders that hold a card but are missing from the list (lost by an older
// program that wrote the list at the same time as another copy, or by a player's edit) are
// listed again, said in the log; a profile deleted on the screen is named in the list's
// "DELETED=" lines, and its folder is not listed again.
void add_unlisted(const char* name, int kind, void*) {
    if (kind != PLATFORM_ENTRY_FOLDER || !profile_name_valid(name) || find_profile(name) >= 0 ||
        profile_deleted_index(name) >= 0 || nprof >= PROFILE_MAX)
        return;
    char card[PROFILE_PATH_MAX];
    card_of(name, card, sizeof card);
    if (platform_files_probe(card) != PLATFORM_FILE_OK) return;
    std::fprintf(stderr, "perfil: %s/%s holds a card but is missing from %s: listed again\n", PROFILE_FOLDER, name,
                 PROFILE_LIST);
    add_profile(name, 1);
}

// Reads the list file into prof (the list lock held by the caller when it writes after).
void read_list(void) {
    nprof = 0;
    profile_deleted_count = 0;
    last_name[0] = 0;
    list_refused = 0;
    struct platform_file_info info;
    if (platform_files_query(PROFILE_LIST, &info) == PLATFORM_FILE_OK && info.size > (long long)PROFILE_LIST_FILE_MAX) {
        list_refused = info.size;
        std::fprintf(stderr,
                     "perfil: %s is %lld bytes, more than a list of profiles can be (%zu): it is not read and "
                     "left as it is; no profiles are listed\n",
                     PROFILE_LIST, info.size, PROFILE_LIST_FILE_MAX);
        return;
    }
    std::vector<char> text(PROFILE_LIST_FILE_MAX);
    size_t got = 0;
    if (platform_files_read(PROFILE_LIST, text.data(), text.size(), &got) == PLATFORM_FILE_OK)
        profile_list_parse(text.data(), got, last_name, sizeof last_name);
    platform_folder_entries(PROFILE_FOLDER, add_unlisted, nullptr);
}

// What a write of the list changes in it.
enum list_change { LIST_KEEP, LIST_DELETE };

// Writes this program's change of the profile `name` into the list file: under the list's lock
// the file is read afresh (another copy of the game may have changed it since), the change
// made there (LIST_KEEP: the profile listed with its autosave as here, and the last profile
// this program's current one; LIST_DELETE: the profile removed) and the file replaced
// crash-safe. The list here becomes the file's. A file that cannot be written leaves the old one.
void save_list(list_change change, const char* name) {
    if (list_refused) return;
    platform_make_dirs(PROFILE_FOLDER);
    const bool locked = platform_lock_wait(PROFILE_LIST) == 0;
    if (!locked) std::fprintf(stderr, "perfil: %s cannot be locked: written without the lock\n", PROFILE_LIST);
    // What this program holds: the profile's entry, the current and the selected profiles.
    char changed[PROFILE_NAME_MAX + 1], current[PROFILE_NAME_MAX + 1] = {0}, selected[PROFILE_NAME_MAX + 1] = {0};
    std::snprintf(changed, sizeof changed, "%s", name);
    const int at = find_profile(changed);
    const int autosave = at >= 0 ? prof[at].autosave : 1;
    if (profile_current_index >= 0) std::snprintf(current, sizeof current, "%s", prof[profile_current_index].name);
    if (profile_screen.sel >= 0 && profile_screen.sel < nprof)
        std::snprintf(selected, sizeof selected, "%s", prof[profile_screen.sel].name);
    const int sel_row = profile_screen.sel;
    const bool sel_new = sel_row >= nprof;

    read_list();
    if (!list_refused) {
        int i = find_profile(changed);
        if (change == LIST_DELETE) {
            if (i >= 0) {
                std::memmove(&prof[i], &prof[i + 1], sizeof prof[0] * (size_t)(nprof - i - 1));
                nprof--;
            }
            profile_deleted_add(changed);
        } else {
            if (i < 0) i = add_profile(changed, autosave);
            if (i >= 0) prof[i].autosave = autosave;
            profile_deleted_remove(changed);
        }
        profile_current_index = *current ? find_profile(current) : -1;
        if (profile_current_index < 0 && *last_name) {
            // Not current here: the list's last profile stays the one it names.
            std::snprintf(current, sizeof current, "%s", last_name);
        }
        char text[8192];
        size_t n = profile_list_text(text, sizeof text, profile_current_index < 0 ? current : nullptr);
        if (platform_files_replace(PROFILE_LIST, text, n) != 0)
            std::fprintf(stderr, "perfil: no se pudo escribir %s\n", PROFILE_LIST);
    }
    if (locked) platform_lock_give(PROFILE_LIST);
    const int sel = *selected ? find_profile(selected) : -1;
    profile_screen.sel = sel >= 0 ? sel : sel_new || sel_row > nprof ? nprof : sel_row;
}

// The card of a player from before profiles becomes the first profile's card. It never
// replaces a card the profile already has.
void carry_old_card(void) {
    const char* from = platform_env_get("SK_MEMCARD");
    if (!from || !*from) from = PROFILE_OLD_CARD;
    if (platform_files_probe(from) != PLATFORM_FILE_OK) return;
    std::vector<uint8_t> card(PROFILE_CARD_COPY_MAX);
    size_t got = 0;
    if (platform_files_read(from, card.data(), card.size(), &got) != PLATFORM_FILE_OK) {
        std::fprintf(stderr, "perfil: no se pudo leer la tarjeta %s\n", from);
        return;
    }
    if (got >= PROFILE_CARD_COPY_MAX) {
        std::fprintf(stderr, "perfil: %s no parece una tarjeta (demasiado grande); no se copia\n", from);
        return;
    }
    if (platform_files_create(card_path, card.data(), got) != 0)
        std::fprintf(stderr, "perfil: no se pudo copiar la tarjeta %s a %s\n", from, card_path);
}

// 1 when another copy of the game holds the card of the list's profile (the copy's process id
// to *holder): it cannot be chosen here.
int in_use(int index, int* holder = nullptr) {
    if (index < 0 || index >= nprof) return 0;
    char path[PROFILE_PATH_MAX];
    card_of(prof[index].name, path, sizeof path);
    return platform_lock_in_use(path, holder);
}

void log_in_use(int index, int holder) {
    char path[PROFILE_PATH_MAX];
    card_of(prof[index].name, path, sizeof path);
    std::fprintf(stderr, "perfil: %s: memory card 1 (%s) is in use by another copy of the game (process %d)\n",
                 prof[index].name, path, holder);
}

// Makes the list's profile current; false, with nothing changed, when another copy of the
// game holds its card (its process id to *holder). The card's lock stays this program's.
bool activate(int index, int* holder = nullptr) {
    const profile_list_entry& e = prof[index];
    char card[PROFILE_PATH_MAX];
    card_of(e.name, card, sizeof card);
    char folder[64];
    std::snprintf(folder, sizeof folder, "%s/%s", PROFILE_FOLDER, e.name);
    platform_make_dirs(folder); // failures show later, when the card or settings are written
    int who = 0;
    if (platform_lock_take(card, &who) == PLATFORM_LOCK_IN_USE) {
        if (holder) *holder = who;
        log_in_use(index, who);
        return false;
    }
    profile_current_index = index;
    profile_autosave = e.autosave;
    if (card_path[0]) platform_lock_give(card_path); // the profile before: its card is free
    std::snprintf(card_path, sizeof card_path, "%s", card);
    std::snprintf(settings_path, sizeof settings_path, "%s/settings.ini", folder);
    if (platform_files_probe(card_path) == PLATFORM_FILE_MISSING && nprof == 1) carry_old_card();
    // The card layer opens the profile's card at the next console reset. (A copy of the
    // variable's value goes into the environment, never a buffer of ours.)
    platform_env_set("SK_MEMCARD", card_path, 1);
    char name[PROFILE_NAME_MAX + 1];
    std::snprintf(name, sizeof name, "%s", e.name);
    const int autosave = e.autosave;
    save_list(LIST_KEEP, name);
    std::fprintf(stderr, "perfil: %s (autoguardado %s), tarjeta %s\n", name, autosave ? "si" : "no", card_path);
    return true;
}

// ---------------------------------------------------------------------------
// The screen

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

size_t entry_length(void) { return std::strlen(profile_screen.entry); }

void append(char c) {
    size_t n = entry_length();
    if (n >= (size_t)PROFILE_NAME_MAX) return;
    profile_screen.entry[n] = c;
    profile_screen.entry[n + 1] = 0;
}

void erase_last(void) {
    size_t n = entry_length();
    if (n) profile_screen.entry[n - 1] = 0;
}

void toggle_assets(void) { profile_screen.new_assets_old = !profile_screen.new_assets_old; }

// d-pad up or down in name entry: the last letter steps through letters.
void step_letter(int dir) {
    if (entry_length() == 0) {
        profile_screen.pad_letter = LETTER_A;
        append(letters[LETTER_A]);
        return;
    }
    profile_screen.pad_letter = (profile_screen.pad_letter + dir + PROFILE_LETTERS) % PROFILE_LETTERS;
    profile_screen.entry[entry_length() - 1] = letters[profile_screen.pad_letter];
}

// 1 when the typed name chose a profile.
int confirm_name(void) {
    const char* s = profile_screen.entry;
    while (*s == ' ') s++;
    size_t n = std::strlen(s);
    while (n > 0 && s[n - 1] == ' ') n--;
    if (n == 0) return 0;
    char name[PROFILE_NAME_MAX + 1];
    copy_cut(name, s, n);
    int i = find_profile(name);
    if (i < 0) {
        if (nprof >= PROFILE_MAX) return 0;
        i = add_profile(name, 1);
    }
    profile_screen.mode = PROFILE_MODE_LIST;
    profile_screen.sel = i;
    SDL_StopTextInput();
    if (!activate(i)) return 0; // in use: the list shows it so
    profile_screen.created_original_assets = profile_screen.new_assets_old;
    return 1;
}

void delete_selected(void) {
    int d = profile_screen.sel;
    if (d < 0 || d >= nprof) {
        profile_screen.mode = PROFILE_MODE_LIST;
        return;
    }
    char name[PROFILE_NAME_MAX + 1];
    std::snprintf(name, sizeof name, "%s", prof[d].name);
    std::memmove(&prof[d], &prof[d + 1], sizeof prof[0] * (size_t)(nprof - d - 1));
    nprof--;
    if (profile_current_index == d) profile_current_index = -1;
    else if (profile_current_index > d) profile_current_index--;
    save_list(LIST_DELETE, name); // the folder and its files stay on disk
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
        if (!activate(profile_screen.sel)) return 0; // in use by another copy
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
    save_list(LIST_KEEP, prof[profile_screen.sel].name);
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
        else if (b == SDL_CONTROLLER_BUTTON_DPAD_RIGHT && entry_length() < (size_t)PROFILE_NAME_MAX) {
            profile_screen.pad_letter = LETTER_A;
            append(letters[LETTER_A]);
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

void text_event(const char* text) {
    if (profile_screen.mode != PROFILE_MODE_NAME) return;
    for (const char* c = text; *c; c++)
        if (allowed_char(*c)) append(*c);
}

// ---------------------------------------------------------------------------
// Drawing

void draw_name_entry(uint32_t* px) {
    const profile_screen_t& s = profile_screen;
    ov_text(px, 64, 78, "New profile - type a username:", C_TEXT);
    ov_fill(px, 64, 102, 144, 22, C_CHOSEN);
    char shown[40];
    std::snprintf(shown, sizeof shown, "%s_", s.entry);
    ov_text(px, 72, 105, shown, C_WHITE);
    ov_text(px, 64, 142, "Assets style (Left/Right or Tab, LB/RB on pad):", C_TITLE);
    const bool old = s.new_assets_old != 0;
    ov_fill(px, 64, 164, 512, 62, old ? C_CHOSEN : C_OTHER);
    ov_fill(px, 64, 234, 512, 62, old ? C_OTHER : C_CHOSEN);
    ov_text(px, 76, 170, old ? "> OLD ASSETS" : "  OLD ASSETS", old ? C_WHITE : C_HELP);
    ov_text(px, 92, 188, "(old assets from vanilla psx version; press Alt+F4", old ? C_NOTE_CHOSEN : C_NOTE_OTHER);
    ov_text(px, 92, 204, " or close the game from your end to exit)", old ? C_NOTE_CHOSEN : C_NOTE_OTHER);
    ov_text(px, 76, 240, old ? "  NEW ASSETS" : "> NEW ASSETS", old ? C_HELP : C_WHITE);
    ov_text(px, 92, 258, "(new modern full hd menus and loading screens", old ? C_NOTE_OTHER : C_NOTE_CHOSEN);
    ov_text(px, 92, 274, " with online multiplayer WIP)", old ? C_NOTE_OTHER : C_NOTE_CHOSEN);
    ov_text(px, 64, 314, "Keyboard: type name, Left/Right/Tab = assets, Enter = create", C_HELP);
    ov_text(px, 64, 332, "          Esc = back", C_HELP);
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
        ov_text(px, 64, y, prof[row].name, C_WHITE);
        if (in_use(row)) {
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
        char ask[96];
        std::snprintf(ask, sizeof ask, "Delete \"%s\"? Enter/A = yes, Esc/B = no", prof[s.sel].name);
        ov_text(px, (OV_W - 8 * (int)std::strlen(ask)) / 2, 392, ask, C_WHITE);
    } else if (s.sel < nprof && in_use(s.sel)) {
        ov_text(px, 48, 400, "This profile's memory card is in use by another copy of the game.", C_OFF);
        ov_text(px, 48, 418, "Close that copy to play it here, or choose another profile.", C_HELP);
    } else {
        ov_text(px, 48, 400, "Enter/A: play   Left/Right: autosave on/off", C_HELP);
        ov_text(px, 48, 418, "Delete/Y: delete profile (the save files stay on disk)", C_HELP);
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
    else std::fprintf(stderr, "perfil: no se pudo escribir SK_PROFSHOT %s\n", path);
}
} // namespace

// ---------------------------------------------------------------------------
int profile_deleted_index(const char* name) {
    for (int i = 0; i < profile_deleted_count; i++)
        if (std::strcmp(profile_deleted[i], name) == 0) return i;
    return -1;
}

void profile_deleted_remove(const char* name) {
    const int i = profile_deleted_index(name);
    if (i < 0) return;
    std::memmove(profile_deleted[i], profile_deleted[i + 1], sizeof profile_deleted[0] * (size_t)(profile_deleted_count - i - 1));
    profile_deleted_count--;
}

void profile_deleted_add(const char* name) {
    if (!profile_name_valid(name) || profile_deleted_index(name) >= 0) return;
    if (profile_deleted_count == PROFILE_DELETED_MAX) profile_deleted_remove(profile_deleted[0]); // the oldest goes
    std::snprintf(profile_deleted[profile_deleted_count++], sizeof profile_deleted[0], "%s", name);
}

int profile_name_valid(const char* name) {
    if (!name) return 0;
    size_t n = std::strlen(name);
    if (n == 0 || n > (size_t)PROFILE_NAME_MAX || name[0] == ' ' || name[n - 1] == ' ') return 0;
    for (size_t i = 0; i < n; i++)
        if (!allowed_char(name[i])) return 0;
    return 1;
}

void profile_list_parse(const char* text, size_t size, char* last, size_t last_size) {
    nprof = 0;
    profile_deleted_count = 0;
    if (last && last_size) last[0] = 0;
    log_repeats refused; // a few refused names are logged, the rest counted
    size_t pos = 0;
    while (pos < size) {
        // One line: at most PROFILE_LINE_MAX characters of it, cut at CR, LF or a zero byte;
        // the rest of a longer line is dropped rather than read as a line of its own.
        size_t end = pos;
        while (end < size && text[end] != '\n') end++;
        char line[PROFILE_LINE_MAX + 1];
        size_t n = 0;
        for (size_t i = pos; i < end && n < (size_t)PROFILE_LINE_MAX; i++) {
            if (text[i] == '\r' || text[i] == 0) break;
            line[n++] = text[i];
        }
        line[n] = 0;
        pos = end + 1;
        if (std::strncmp(line, "DELETED=", 8) == 0) {
            if (profile_name_valid(line + 8)) profile_deleted_add(line + 8);
            continue;
        }
        if (std::strncmp(line, "LAST=", 5) == 0) {
            if (last && last_size) std::snprintf(last, last_size, "%.*s", PROFILE_NAME_MAX, line + 5);
            continue;
        }
        if (std::strncmp(line, "PROFILE=", 8) != 0 || nprof >= PROFILE_MAX) continue;
        char* rest = line + 8;
        int autosave = 1;
        if (char* bar = std::strrchr(rest, '|')) {
            autosave = parse_long(bar + 1) != 0;
            *bar = 0;
        }
        if (!*rest) continue;
        char name[PROFILE_NAME_MAX + 1];
        std::snprintf(name, sizeof name, "%.*s", PROFILE_NAME_MAX, rest);
        // The name makes a folder: only what a player could type passes ("../x" would make
        // one outside profiles/).
        if (!outside_name_valid(rest, name)) {
            if (log_repeats_take(&refused)) log_refused(PROFILE_LIST, rest);
            continue;
        }
        if (std::strlen(rest) > (size_t)PROFILE_NAME_MAX && log_repeats_take(&refused)) log_cut(PROFILE_LIST, rest, name);
        add_profile(name, autosave);
    }
    if (uint32_t n = log_repeats_hidden(refused))
        std::fprintf(stderr, "perfil: %s: %u nombres rechazados mas (no se escriben uno a uno)\n",
                     PROFILE_LIST, n);
}

size_t profile_list_text(char* out, size_t size, const char* last) {
    size_t n = 0;
    auto put = [&](const char* fmt, const char* s, int v) {
        if (n >= size) return;
        int k = std::snprintf(out + n, size - n, fmt, s, v);
        if (k > 0) n += (size_t)k < size - n ? (size_t)k : size - n - 1;
    };
    put("%s", LIST_COMMENT, 0);
    put("LAST=%s\n", profile_current_index >= 0 ? prof[profile_current_index].name : last ? last : "", 0);
    for (int i = 0; i < nprof; i++) put("PROFILE=%s|%d\n", prof[i].name, prof[i].autosave ? 1 : 0);
    for (int i = 0; i < profile_deleted_count; i++) put("DELETED=%s\n", profile_deleted[i], 0);
    return n;
}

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

int profile_select(SDL_Window* window, void (*present)(const uint32_t* picture)) {
    profile_screen.created_original_assets = -1;
    profile_screen.new_assets_old = 0;
    read_list();

    const char* wanted = platform_env_get("SK_PROFILE");
    if (wanted && *wanted) {
        char name[PROFILE_NAME_MAX + 1];
        // The name is cut before it is looked up, so a longer name finds the profile it
        // made last time instead of adding it again.
        std::snprintf(name, sizeof name, "%.*s", PROFILE_NAME_MAX, wanted);
        if (!outside_name_valid(wanted, name)) {
            log_refused("SK_PROFILE", wanted);
            const char* screen = platform_env_get("SK_PROFILES");
            if (!window || !present || (screen && std::strcmp(screen, "0") == 0)) {
                // No screen to choose on: the game runs on the card outside the profiles.
                const char* card = platform_env_get("SK_MEMCARD");
                std::fprintf(stderr, "perfil: no profile: the game uses the card %s%s\n",
                             card && *card ? card : PROFILE_OLD_CARD,
                             card && *card ? " (SK_MEMCARD)" : " in the working folder");
            }
        } else {
            if (std::strlen(wanted) > (size_t)PROFILE_NAME_MAX) log_cut("SK_PROFILE", wanted, name);
            int i = find_profile(name);
            if (i < 0) i = add_profile(name, 1);
            if (i < 0) return -1;
            const char* autosave = platform_env_get("SK_AUTOSAVE");
            if (autosave && *autosave) prof[i].autosave = parse_long(autosave) != 0;
            int holder = 0;
            if (!activate(i, &holder)) {
                char card[PROFILE_PATH_MAX];
                card_of(prof[i].name, card, sizeof card);
                shell_card_in_use(0, card, holder); // no screen to choose another on
            }
            return 0;
        }
    }
    const char* screen = platform_env_get("SK_PROFILES");
    if (!window || !present || (screen && std::strcmp(screen, "0") == 0)) return -1;

    if (nprof == 0) {
        profile_screen.sel = 0;
        start_name_entry();
    } else {
        profile_screen.mode = PROFILE_MODE_LIST;
        int last = find_profile(last_name);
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

const char* profile_current(void) {
    return profile_current_index >= 0 && profile_current_index < nprof ? prof[profile_current_index].name : "";
}

const char* profile_settings_path(void) { return profile_current_index >= 0 ? settings_path : nullptr; }

const char* profile_card_path(void) { return profile_current_index >= 0 ? card_path : nullptr; }

int profile_created_original_assets(void) { return profile_screen.created_original_assets; }

void profile_install(void) {
    shell_front.profile_select = profile_select;
    shell_front.profile_settings_path = profile_settings_path;
    shell_front.profile_current = profile_current;
    shell_front.profile_created_original_assets = profile_created_original_assets;
}

void profile_forget(void) {
    nprof = 0;
    profile_deleted_count = 0;
    profile_current_index = -1;
    profile_screen = {PROFILE_MODE_LIST, 0, {}, 0, 0, -1};
    if (card_path[0]) platform_lock_give(card_path);
    card_path[0] = settings_path[0] = last_name[0] = 0;
    shot_hash = 0;
}

// The profile made current: its folder "profiles/<name>" made, its card's lock taken (a card
// another copy of the game holds cannot be played), its card and settings paths, the card of
// a player from before profiles carried over into the first profile; and the choice itself,
// by SK_PROFILE or on the profile screen.
#include "runtime/shell/profile.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/platform/env.h"
#include "runtime/platform/files.h"
#include "runtime/platform/lock.h"
#include "runtime/platform/paths.h"
#include "runtime/shell/outside_text.h"
#include "runtime/shell/profile_parts.h"
#include "runtime/shell/shell.h"

int profile_current_index = -1;

namespace {
char card_path[PROFILE_PATH_MAX];
char settings_path[PROFILE_PATH_MAX];

// The card of a player from before profiles becomes the first profile's card. It never
// replaces a card the profile already has.
void carry_old_card(void) {
    const char* from = platform_env_get("SK_MEMCARD");
    if (!from || !*from) from = PROFILE_OLD_CARD;
    if (platform_files_probe(from) != PLATFORM_FILE_OK) return;
    std::vector<uint8_t> card(PROFILE_CARD_COPY_MAX);
    size_t got = 0;
    if (platform_files_read(from, card.data(), card.size(), &got) != PLATFORM_FILE_OK) {
        std::fprintf(stderr, "perfil: the card %s could not be read\n", from);
        return;
    }
    if (got >= PROFILE_CARD_COPY_MAX) {
        std::fprintf(stderr, "perfil: %s is too large to be a memory card: not copied\n", from);
        return;
    }
    if (platform_files_create(card_path, card.data(), got) != 0)
        std::fprintf(stderr, "perfil: the card %s could not be copied to %s\n", from, card_path);
}

void log_in_use(int index, int holder) {
    char path[PROFILE_PATH_MAX];
    profile_card_of(prof[index].name, path, sizeof path);
    std::fprintf(stderr, "perfil: %s: memory card 1 (%s) is in use by another copy of the game (process %d)\n",
                 prof[index].name, path, holder);
}
} // namespace

void profile_card_of(const char* name, char* out, size_t size) {
    std::snprintf(out, size, "%s/%s/memcard1.mcd", PROFILE_FOLDER, name);
}

int profile_in_use(int index, int* holder) {
    if (index < 0 || index >= nprof) return 0;
    char path[PROFILE_PATH_MAX];
    profile_card_of(prof[index].name, path, sizeof path);
    return platform_lock_in_use(path, holder);
}

bool profile_activate(int index, int* holder) {
    const profile_list_entry& e = prof[index];
    char card[PROFILE_PATH_MAX];
    profile_card_of(e.name, card, sizeof card);
    char folder[PROFILE_PATH_MAX];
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
    char name[PROFILE_NAME_BYTES + 1];
    std::snprintf(name, sizeof name, "%s", e.name);
    const int autosave = e.autosave;
    profile_save_list(PROFILE_LIST_KEEP, name);
    std::fprintf(stderr, "perfil: %s (autoguardado %s), tarjeta %s\n", name, autosave ? "si" : "no", card_path);
    return true;
}

int profile_select(SDL_Window* window, void (*present)(const uint32_t* picture)) {
    profile_screen.created_original_assets = -1;
    profile_screen.new_assets_old = 0;
    profile_read_list();

    const char* wanted = platform_env_get("SK_PROFILE");
    if (wanted && *wanted) {
        char name[PROFILE_NAME_BYTES + 1];
        // The name is cut before it is looked up, so a longer name finds the profile it
        // made last time instead of adding it again.
        profile_name_cut(wanted, name, sizeof name);
        if (!profile_outside_name_valid(wanted, name)) {
            const bool no_screen = !window || !present || !platform_env_on("SK_PROFILES", true);
            // The player named a profile: said in plain words on the terminal too. With no
            // screen to choose another on the program ends, as for a refused switch, rather
            // than play on a card outside the profiles.
            shell_say("skarnel: SK_PROFILE=\"%s\" is refused: %s%s\n", outside_shown(wanted, 40).c_str(),
                      PROFILE_NAME_RULE, no_screen ? "" : "; the profile screen opens instead");
            if (no_screen) shell_exit(SHELL_EXIT_COMMAND_LINE);
        } else {
            if (std::strcmp(wanted, name) != 0) profile_log_cut("SK_PROFILE", wanted, name);
            int i = profile_find(name);
            if (i < 0) i = profile_add(name, 1);
            if (i < 0) return -1;
            const char* autosave = platform_env_get("SK_AUTOSAVE");
            if (autosave && *autosave) prof[i].autosave = platform_env_on("SK_AUTOSAVE");
            int holder = 0;
            if (!profile_activate(i, &holder)) {
                char card[PROFILE_PATH_MAX];
                profile_card_of(prof[i].name, card, sizeof card);
                shell_card_in_use(0, card, holder); // no screen to choose another on
            }
            return 0;
        }
    }
    if (!window || !present || !platform_env_on("SK_PROFILES", true)) return -1;
    return profile_screen_run(window, present);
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
    profile_list_forget();
    profile_current_index = -1;
    profile_screen_forget();
    if (card_path[0]) platform_lock_give(card_path);
    card_path[0] = settings_path[0] = 0;
}

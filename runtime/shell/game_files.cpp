// Finding the game files: the paths the command line names, else the first of the places
// looked in (gamedata/ and the working folder, then the same beside the program) that holds
// the executable; the card paths' lengths; and the "Game files not found" message that names
// what is missing and where the program looked.
#include <cstdio>
#include <cstring>

#include "runtime/core/mcd.h"
#include "runtime/platform/env.h"
#include "runtime/platform/files.h"
#include "runtime/platform/paths.h"
#include "runtime/shell/startup.h"

namespace {
char work_dir[SHELL_PATH_MAX]; // the working folder, for the message's full paths
shell_game_places game_places;
// The places looked in when the program looked for the files itself and found none, else null.
const shell_game_places* looked;
char missing_text[SHELL_MISSING_MESSAGE_SIZE + 2 + SHELL_NO_DISPLAY_SIZE];
} // namespace

void shell_game_places_make(const char* work_dir, const char* program_dir, shell_game_places* out) {
    out->count = 0;
    auto add = [&](const char* prefix, const char* dir, const char* sub, const char* what) {
        if (out->count >= SHELL_GAME_PLACES) return;
        const size_t n = std::strlen(dir);
        const char* slash = n && dir[n - 1] == '/' ? "" : "/";
        std::snprintf(out->prefix[out->count], sizeof out->prefix[0], "%s", prefix);
        std::snprintf(out->shown[out->count], sizeof out->shown[0], "%s%s%s%s", dir, slash, sub, what);
        out->count++;
    };
    add("gamedata/", work_dir, "gamedata/", "");
    add("", work_dir, "", " (the working folder)");
    if (!program_dir || !*program_dir) return;
    // The program's folder as the working folder is named, with or without its last slash.
    const size_t w = std::strlen(work_dir), p = std::strlen(program_dir);
    const size_t wn = w && work_dir[w - 1] == '/' ? w - 1 : w, pn = p && program_dir[p - 1] == '/' ? p - 1 : p;
    if (wn == pn && std::strncmp(work_dir, program_dir, wn) == 0) return;
    char beside[SHELL_PATH_MAX];
    if (std::snprintf(beside, sizeof beside, "%.*s/gamedata/", (int)pn, program_dir) >= (int)sizeof beside) return;
    add(beside, program_dir, "gamedata/", "");
    std::snprintf(beside, sizeof beside, "%.*s/", (int)pn, program_dir);
    add(beside, program_dir, "", " (beside the program)");
}

int shell_game_place_found(const shell_game_places* places) {
    for (int i = 0; i < places->count; i++) {
        char exe[SHELL_PATH_MAX];
        if (std::snprintf(exe, sizeof exe, "%sZNQPSX.EXE", places->prefix[i]) >= (int)sizeof exe) continue;
        if (platform_files_probe(exe) == PLATFORM_FILE_OK) return i;
    }
    return -1;
}

int shell_missing_files_message(const char* exe, const char* big, const char* work_dir,
                                const shell_game_places* places, char* out, int size) {
    const bool exe_ok = platform_files_probe(exe) == PLATFORM_FILE_OK;
    const bool big_ok = platform_files_probe(big) == PLATFORM_FILE_OK;
    if (exe_ok && big_ok) return 0;
    int at = std::snprintf(out, (size_t)size,
                           "Game files not found.\n\nCopy ZNQPSX.EXE and ZNQPSX.BIG from your disc into the "
                           "same folder as %s.\n\nMissing:",
                           PLATFORM_PROGRAM_FILE);
    auto put = [&](const char* format, const char* a, const char* b) {
        if (at < 0 || at >= size) return;
        at += std::snprintf(out + at, (size_t)(size - at), format, a, b);
    };
    for (const char* path : {exe, big}) {
        if ((path == exe ? exe_ok : big_ok)) continue;
        if (places) {
            const char* name = std::strrchr(path, '/');
            put("\n  %s%s", name ? name + 1 : path, "");
            continue;
        }
        char full[SHELL_PATH_MAX];
        put("\n  %s%s", platform_absolute_path(path, work_dir, full, sizeof full) == 0 ? full : path, "");
    }
    if (places) {
        put("\n\nLooked in:%s%s", "", "");
        for (int i = 0; i < places->count; i++) put("\n  %s%s", places->shown[i], "");
    }
    return 1;
}

int shell_game_paths(int argc, char** argv, const char* prefix, const char* start_dir, char* exe,
                     char* big, int size) {
    std::snprintf(exe, (size_t)size, "%sZNQPSX.EXE", prefix);
    std::snprintf(big, (size_t)size, "%sZNQPSX.BIG", prefix);
    char* out[SHELL_GAME_FILES] = {exe, big};
    for (int i = 1; i < argc && i <= SHELL_GAME_FILES; i++) {
        if (platform_absolute_path(argv[i], start_dir, out[i - 1], (size_t)size) == 0) continue;
        shell_say("skarnel: game file path %d is longer than %d characters: refused\n", i,
                  size - 1);
        return SHELL_EXIT_COMMAND_LINE;
    }
    return 0;
}

int shell_check_card_paths(void) {
    static const char* const names[] = {"SK_MEMCARD", "SK_MEMCARD2"};
    for (const char* name : names) {
        const char* v = platform_env_get(name);
        if (v && std::strlen(v) > MCD_PATH_MAX) {
            shell_say("skarnel: %s is longer than %u characters: refused\n", name, MCD_PATH_MAX);
            return SHELL_EXIT_COMMAND_LINE;
        }
    }
    return 0;
}

int shell_find_game_files(int argc, char** argv, const char* start_dir) {
    platform_current_dir(work_dir, sizeof work_dir);
    shell_game_places_make(work_dir, shell_program_dir(), &game_places);
    const int place = argc > 1 ? -1 : shell_game_place_found(&game_places);
    // The places are listed when the program looked for the files itself and found none.
    looked = argc == 1 && place < 0 ? &game_places : nullptr;
    if (shell_game_paths(argc, argv, place >= 0 ? game_places.prefix[place] : "", start_dir, session_exe,
                         session_big, SHELL_PATH_MAX) ||
        shell_check_card_paths())
        return SHELL_EXIT_COMMAND_LINE;
    return 0;
}

int shell_game_files_missing(char* out, int size) {
    return shell_missing_files_message(session_exe, session_big, work_dir, looked, out, size);
}

void shell_check_game_files(void) {
    if (shell_game_files_missing(missing_text, sizeof missing_text)) shell_fail(missing_text, SHELL_EXIT_STARTUP);
}

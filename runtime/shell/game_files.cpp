// Finding the game files: the paths the command line names, else the first of the places
// looked in (gamedata/ and the working folder, then the same beside the program) that holds
// the executable; the card paths' lengths; and the "Game files not found" message that names
// what is missing and where the program looked.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/mcd.h"
#include "runtime/platform/env.h"
#include "runtime/platform/files.h"
#include "runtime/platform/folders.h"
#include "runtime/platform/paths.h"
#include "runtime/shell/startup.h"

namespace {
char work_dir[SHELL_PATH_MAX]; // the working folder, for the message's full paths
shell_game_places game_places;
// The places looked in when the program looked for the files itself and found none, else null.
const shell_game_places* looked;
int named; // the game files the command line named
char missing_text[SHELL_MISSING_MESSAGE_SIZE + 2 + SHELL_NO_DISPLAY_SIZE];
} // namespace

namespace {
// A place added unless its folder is listed already.
void add_place(shell_game_places* out, const char* prefix, const char* folder, const char* what) {
    if (out->count >= SHELL_GAME_PLACES) return;
    for (int i = 0; i < out->count; i++)
        if (std::strcmp(out->folder[i], folder) == 0) return;
    std::snprintf(out->prefix[out->count], sizeof out->prefix[0], "%s", prefix);
    std::snprintf(out->folder[out->count], sizeof out->folder[0], "%s", folder);
    std::snprintf(out->shown[out->count], sizeof out->shown[0], "%s%s", folder, what);
    out->count++;
}

// dir with its last slash, and sub after it; false when that does not fit a path.
bool folder_of(const char* dir, const char* sub, char* out, size_t size) {
    const size_t n = std::strlen(dir);
    const int k = std::snprintf(out, size, "%.*s/%s", (int)(n && dir[n - 1] == '/' ? n - 1 : n), dir, sub);
    return k >= 0 && (size_t)k < size;
}

bool same_letters(const char* a, const char* b) {
    auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    for (; *a && *b; a++, b++)
        if (fold((unsigned char)*a) != fold((unsigned char)*b)) return false;
    return *a == *b;
}

// The names of a folder that differ from the one looked for only in letter case.
constexpr int CASE_NAMES_MAX = 8;
struct case_names {
    const char* wanted;
    int count;
    char name[CASE_NAMES_MAX][256];
};

void take_case_name(const char* name, int kind, void* context) {
    case_names* c = static_cast<case_names*>(context);
    if (kind != PLATFORM_ENTRY_FILE || !same_letters(name, c->wanted) || c->count >= CASE_NAMES_MAX) return;
    std::snprintf(c->name[c->count++], sizeof c->name[0], "%s", name);
}
} // namespace

void shell_game_places_make(const char* work_dir, const char* program_dir, shell_game_places* out) {
    out->count = 0;
    char folder[SHELL_PATH_MAX];
    if (folder_of(work_dir, "gamedata/", folder, sizeof folder)) add_place(out, "gamedata/", folder, "");
    if (folder_of(work_dir, "", folder, sizeof folder)) add_place(out, "", folder, " (the working folder)");
    if (!program_dir || !*program_dir) return;
    // Beside the program, when that is another folder (its path names its files there).
    if (folder_of(program_dir, "gamedata/", folder, sizeof folder)) add_place(out, folder, folder, "");
    if (folder_of(program_dir, "", folder, sizeof folder)) add_place(out, folder, folder, " (beside the program)");
}

void shell_game_places_beside(const char* exe, shell_game_places* places) {
    const char* slash = exe ? std::strrchr(exe, '/') : nullptr;
    if (!slash) return;
    char folder[SHELL_PATH_MAX];
    if (std::snprintf(folder, sizeof folder, "%.*s/", (int)(slash - exe), exe) >= (int)sizeof folder) return;
    shell_game_places with;
    with.count = 0;
    add_place(&with, folder, folder, " (beside the executable)");
    for (int i = 0; i < places->count; i++)
        add_place(&with, places->prefix[i], places->folder[i], places->shown[i] + std::strlen(places->folder[i]));
    *places = with;
}

int shell_game_file_find(const char* prefix, const char* name, char* out, int size) {
    case_names found;
    found.wanted = name;
    found.count = 0;
    platform_folder_entries(*prefix ? prefix : ".", take_case_name, &found);
    if (found.count == 0) return 0;
    // The name as the disc writes it wins; else the first in byte order, so that the same
    // folder gives the same file on every start.
    int used = 0;
    for (int i = 1; i < found.count; i++)
        if (std::strcmp(found.name[i], found.name[used]) < 0) used = i;
    for (int i = 0; i < found.count; i++)
        if (std::strcmp(found.name[i], name) == 0) used = i;
    if (found.count > 1) {
        // Said with every name, in byte order.
        std::vector<std::string> names(found.name, found.name + found.count);
        std::sort(names.begin(), names.end());
        std::string all;
        for (size_t i = 0; i < names.size(); i++)
            all += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
        std::fprintf(stderr, "game-files: %s holds %s, names that differ only in letter case: %s is used\n",
                     *prefix ? prefix : "the working folder", all.c_str(), found.name[used]);
    }
    return std::snprintf(out, (size_t)size, "%s%s", prefix, found.name[used]) < size ? 1 : 0;
}

int shell_game_place_found(const shell_game_places* places, char* exe, int size) {
    char path[SHELL_PATH_MAX];
    for (int i = 0; i < places->count; i++) {
        if (!shell_game_file_find(places->prefix[i], "ZNQPSX.EXE", path, sizeof path)) continue;
        if (platform_files_probe(path) != PLATFORM_FILE_OK) continue;
        if (exe) std::snprintf(exe, (size_t)size, "%s", path);
        return i;
    }
    return -1;
}

int shell_missing_files_message(const char* exe, const char* big, const char* work_dir,
                                const shell_game_places* places, char* out, int size, int named) {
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
    int index = 0;
    for (const char* path : {exe, big}) {
        const bool from_command_line = index++ < named;
        if ((path == exe ? exe_ok : big_ok)) continue;
        if (places && !from_command_line) {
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
    named = argc - 1 < SHELL_GAME_FILES ? argc - 1 : SHELL_GAME_FILES;
    char found[SHELL_PATH_MAX] = {0};
    const int place = named > 0 ? -1 : shell_game_place_found(&game_places, found, sizeof found);
    // The places are listed when the program looked for a file itself and found none.
    looked = named == 0 && place < 0 ? &game_places : nullptr;
    if (shell_game_paths(argc, argv, place >= 0 ? game_places.prefix[place] : "", start_dir, session_exe,
                         session_big, SHELL_PATH_MAX) ||
        shell_check_card_paths())
        return SHELL_EXIT_COMMAND_LINE;
    if (place >= 0) {
        // The executable as the folder names it; the data file beside it, in any letter case.
        std::snprintf(session_exe, sizeof session_exe, "%s", found);
        shell_game_file_find(game_places.prefix[place], "ZNQPSX.BIG", session_big, sizeof session_big);
    }
    if (named == 1) {
        // The executable alone: its data file is looked for beside it first, then where the
        // program looks without arguments.
        shell_game_places_beside(session_exe, &game_places);
        bool got = false;
        for (int i = 0; i < game_places.count && !got; i++)
            got = shell_game_file_find(game_places.prefix[i], "ZNQPSX.BIG", found, sizeof found) &&
                  platform_files_probe(found) == PLATFORM_FILE_OK;
        if (got) std::snprintf(session_big, sizeof session_big, "%s", found);
        else if (game_places.count > 0) {
            // Named missing beside the executable (a cut path would name another file).
            if (std::snprintf(session_big, sizeof session_big, "%sZNQPSX.BIG", game_places.prefix[0]) >=
                (int)sizeof session_big)
                std::snprintf(session_big, sizeof session_big, "ZNQPSX.BIG");
            looked = &game_places;
        }
    }
    if (platform_files_probe(session_exe) == PLATFORM_FILE_OK && platform_files_probe(session_big) == PLATFORM_FILE_OK) {
        char exe[SHELL_PATH_MAX], big[SHELL_PATH_MAX];
        std::fprintf(stderr, "game-files: the executable %s, the data file %s\n",
                     platform_absolute_path(session_exe, work_dir, exe, sizeof exe) == 0 ? exe : session_exe,
                     platform_absolute_path(session_big, work_dir, big, sizeof big) == 0 ? big : session_big);
    }
    return 0;
}

int shell_game_files_missing(char* out, int size) {
    return shell_missing_files_message(session_exe, session_big, work_dir, looked, out, size, named);
}

void shell_check_game_files(void) {
    if (shell_game_files_missing(missing_text, sizeof missing_text)) shell_fail(missing_text, SHELL_EXIT_STARTUP);
}

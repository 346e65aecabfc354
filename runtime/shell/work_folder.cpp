// The working folder and the log: the program works in its own folder when it can write there,
// else in the user's data folder (its pictures, fonts and movie still read beside it), and its
// log is standard error reopened onto "skarnel.log" there, the last run's kept one generation.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "runtime/platform/env.h"
#include "runtime/platform/files.h"
#include "runtime/platform/paths.h"
#include "runtime/platform/terminal.h"
#include "runtime/shell/crash_report.h"
#include "runtime/shell/startup.h"

namespace {
char program_dir[SHELL_PATH_MAX]; // the program's own folder
} // namespace

void shell_enter_work_folder(void) {
    char* base = SDL_GetBasePath();
    char work[SHELL_PATH_MAX] = {0};
    if (platform_pick_work_dir(base, work, sizeof work) == 0) platform_change_dir(work);
    // Working elsewhere (a read-only install), the program's pictures, fonts and movie are
    // still found beside it.
    if (base && std::strcmp(base, work) != 0) platform_files_set_program_dir(base);
    std::snprintf(program_dir, sizeof program_dir, "%s", base ? base : "");
    SDL_free(base);
}

const char* shell_program_dir(void) { return program_dir; }

void shell_open_log(void) {
    const char* session = platform_env_get("SK_SESSION_LOG");
    const char* path = session ? session : platform_env_get("SK_NOLOG") ? nullptr : "skarnel.log";
    char kept[SHELL_PATH_MAX + 8] = {0};
    char crashed[CRASH_LAST_RUN_TEXT] = {0};
    if (path) {
        // The last run's log is kept, one generation, so that what it says (a crash report)
        // outlives the next start.
        std::snprintf(kept, sizeof kept, "%s.1", path);
        if (platform_files_keep_previous(path, kept) != 0) kept[0] = 0;
        else crash_report_last_run(kept, crashed, sizeof crashed);
        // Tried first, so a log that cannot be written leaves standard error as it was
        // instead of closing it.
        FILE* f = std::fopen(path, "w");
        if (f) {
            std::fclose(f);
            platform_terminal_keep(); // fatal start-up messages go to the terminal as well
            FILE* log = std::freopen(path, "w", stderr);
            (void)log; // opened a moment ago; nothing is left to report a failure to
        } else {
            std::fprintf(stderr, "skarnel: cannot write the log %s\n", path);
        }
    }
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    if (crashed[0]) shell_say("skarnel: the last run crashed (%s): its log is kept as %s\n", crashed, kept);
}

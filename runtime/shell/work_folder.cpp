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
// What the player is told of the working folder once the log is open, "" nothing.
char work_note[3 * SHELL_PATH_MAX + 512];
char log_path[SHELL_PATH_MAX]; // the log file, "" when the log is the terminal

// Why the user's data folder cannot be the working folder.
void why_no_data_folder(char* out, size_t size) {
    char data[SHELL_PATH_MAX];
    const char* xdg = platform_env_get("XDG_DATA_HOME");
    const char* home = platform_env_get("HOME");
    if (platform_data_dir(data, sizeof data) == 0)
        std::snprintf(out, size, "the data folder %s cannot be made or written", data);
    else if (xdg && *xdg && home && *home)
        std::snprintf(out, size, "neither XDG_DATA_HOME=%.200s nor HOME=%.200s is a full path", xdg, home);
    else if (home && *home)
        std::snprintf(out, size, "HOME=%.200s is not a full path (and XDG_DATA_HOME is not set)", home);
    else
        std::snprintf(out, size, "HOME is not set (and XDG_DATA_HOME is not set or not a full path)");
}
} // namespace

int shell_pick_work_folder(const char* base, const char* start_dir, char* out, int size, char* note, int note_size) {
    note[0] = 0;
    if (platform_pick_work_dir(base, out, (size_t)size) == 0) {
        if (base && *base) return 0;
        std::snprintf(note, (size_t)note_size,
                      "skarnel: the program's own folder cannot be told (a path longer than the system takes?): the "
                      "log, the settings, the profiles and the saves are in %s\n",
                      out);
        return 1;
    }
    char program[SHELL_PATH_MAX + 64], data[2 * SHELL_PATH_MAX];
    if (base && *base) std::snprintf(program, sizeof program, "the program's folder %s cannot be written", base);
    else std::snprintf(program, sizeof program, "the program's own folder cannot be told");
    why_no_data_folder(data, sizeof data);
    if (start_dir && *start_dir && platform_dir_writable(start_dir) &&
        std::snprintf(out, (size_t)size, "%s", start_dir) < size) {
        std::snprintf(note, (size_t)note_size,
                      "skarnel: %s and %s: the log, the settings, the profiles and the saves are in the folder the "
                      "program was started from, %s\n",
                      program, data, out);
        return 1;
    }
    out[0] = 0;
    std::snprintf(note, (size_t)note_size,
                  "The game cannot start: no folder can be written for its log, settings, profiles and saves.\n\n"
                  "Tried: %s; %s; the folder it was started from, %s, cannot be written either.\n\nStart it from a "
                  "folder of yours, or set HOME (or XDG_DATA_HOME) to one.",
                  program, data, start_dir && *start_dir ? start_dir : "(not known)");
    return -1;
}

void shell_enter_work_folder(const char* start_dir) {
    char* base = SDL_GetBasePath();
    char work[SHELL_PATH_MAX] = {0};
    const int picked = shell_pick_work_folder(base, start_dir, work, sizeof work, work_note, sizeof work_note);
    if (picked < 0) {
        // Nowhere to keep a log or a save: the reason on the terminal (and in a box), code 1.
        SDL_free(base);
        headless = platform_env_on("SK_HEADLESS");
        shell_fail(work_note, SHELL_EXIT_STARTUP);
    }
    platform_change_dir(work);
    // Working elsewhere (a read-only install), the program's pictures, fonts and movie are
    // still found beside it.
    if (base && std::strcmp(base, work) != 0) platform_files_set_program_dir(base);
    std::snprintf(program_dir, sizeof program_dir, "%s", base ? base : "");
    SDL_free(base);
}

const char* shell_program_dir(void) { return program_dir; }

void shell_open_log(void) {
    const char* session = platform_env_get("SK_SESSION_LOG");
    const char* path = session ? session : platform_env_on("SK_NOLOG") ? nullptr : "skarnel.log";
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
            std::snprintf(log_path, sizeof log_path, "%s", path);
        } else {
            std::fprintf(stderr, "skarnel: cannot write the log %s\n", path);
        }
    }
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    if (work_note[0]) shell_say("%s", work_note);
    if (crashed[0]) shell_say("skarnel: the last run crashed (%s): its log is kept as %s\n", crashed, kept);
}

void shell_log_check(int error) {
    static bool said;
    if (said || !log_path[0] || !std::ferror(stderr)) return;
    said = true;
    char text[SHELL_PATH_MAX + 200];
    std::snprintf(text, sizeof text, "skarnel: the log %s could not be written (%s): what it would say is lost\n", log_path,
                  error ? platform_error_text(error) : "a write failed; is the disk full?");
    platform_terminal_write(text);
}

// The program's start-up, SDL_main: the working folder and the log, the command line, the
// settings, the game files, SDL and the window (none when headless), the profile, the intro
// and the sound, then the sessions. Each step lives in the file of its job (startup.h); here
// is their order and the process-wide state they fill.
//
// Windows-only steps (DPI awareness, the 1 ms timer resolution and its release at exit, the
// exported GPU-preference symbols) have no counterpart on Linux and are left out here.
#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/audio/spu.h"
#include "runtime/core/cpu.h"
#include "runtime/platform/env.h"
#include "runtime/platform/files.h"
#include "runtime/platform/paths.h"
#include "runtime/platform/thread.h"
#include "runtime/shell/console.h"
#include "runtime/shell/crash_report.h"
#include "runtime/shell/front_hooks.h"
#include "runtime/shell/intro.h"
#include "runtime/shell/local_input.h"
#include "runtime/shell/online_glue.h"
#include "runtime/shell/online_layer.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/startup.h"

int multiplayer_race_mode, multiplayer_frontend, multiplayer_vanilla;

int headless;
int max_frames;
const char* shot_prefix;
int use_gl;
SDL_Window* win;
SDL_Renderer* ren;
SDL_Texture* tex;
SDL_Texture* ovl;
uint32_t ovl_px[SHELL_OVL_W * SHELL_OVL_H];
char executable_path[SHELL_PATH_MAX];
char session_exe[SHELL_PATH_MAX];
char session_big[SHELL_PATH_MAX];
netplay_options online_options;
shell_restart_kind restart_request;
int core_loading, restoring_offline, return_to_multiplayer;
int profile_autosave;
cfg_t offline_options;
int offline_options_valid;
int offline_autosave;

namespace {
// The chosen profile's settings file over the settings read so far, and the window's title.
void apply_profile(void) {
    const char* path = shell_front.profile_settings_path();
    if (!path) return;
    if (platform_files_probe(path) == PLATFORM_FILE_OK) {
        load_ini(path, 1);
        settings_load();
        if (!headless) {
            settings_keys_in_layout();
            settings_detect_display();
        }
    }
    int oa = shell_front.profile_created_original_assets();
    if (oa == 0 || oa == 1) {
        cfg.original_assets = oa;
        platform_env_set("SK_ORIGINAL_ASSETS", oa ? "1" : "0", 1);
    }
    settings_set_path(path);
    settings_save();
    if (win) {
        settings_set_fullscreen(win, cfg.fullscreen);
        if (use_gl) SDL_GL_SetSwapInterval(cfg.vsync);
        const char* name = shell_front.profile_current();
        char title[160];
        std::snprintf(title, sizeof title, "%s - %s", SHELL_TITLE, name ? name : "");
        SDL_SetWindowTitle(win, title);
    }
}
} // namespace

int SDL_main(int argc, char** argv) {
    // The crash's message box, started by the crashed program: before anything else, so it
    // touches neither the working folder nor the log.
    if (argc == 3 && std::strcmp(argv[1], CRASH_BOX_OPTION) == 0) return shell_crash_box(argv[2]);
    // Asked for the usage or the version: it goes to standard output before the working folder
    // or the log is touched, so asking leaves the last run's log as it was.
    if (shell_wants_help(argc, argv) || shell_wants_version(argc, argv)) {
        std::fputs(shell_wants_help(argc, argv) ? shell_usage() : shell_version(), stdout);
        std::fflush(stdout);
        return SHELL_EXIT_OK;
    }
    char start_dir[SHELL_PATH_MAX];
    platform_current_dir(start_dir, sizeof start_dir);
    shell_enter_work_folder(start_dir);
    shell_open_log();
    crash_report_install();
    crash_report_doing("starting the program", nullptr);
    crash_report_set_box();
    shell_install_card_guards();

    if (int rc = shell_read_command_line(&argc, argv)) return rc;

    // Settings and files
    load_ini("skarnel.ini", 0);
    const char* session_settings = platform_env_get("SK_SESSION_SETTINGS");
    if (multiplayer_vanilla && session_settings && *session_settings) load_ini(session_settings, 1);
    settings_load();
    online_layer_settings();
    bool ini = platform_files_probe("skarnel.ini") == PLATFORM_FILE_OK;
    const char* fp = platform_env_get("SK_FUNCPROFILE");
    errno = 0;
    std::fprintf(stderr, "skarnel: compilado %s %s | skarnel.ini %s | SK_FUNCPROFILE=%s\n", __DATE__,
                 __TIME__, ini ? "leido" : "NO encontrado (debe estar junto al .exe)",
                 fp ? fp : "(sin definir)");
    shell_log_check(errno); // the log's first line: a disk with no room left is said at once
    if (int rc = shell_find_game_files(argc, argv, start_dir)) return rc;
    platform_executable_path(executable_path, sizeof executable_path);
    if (multiplayer_vanilla) shell_vanilla_start();
    if (int rc = shell_read_switches()) return rc;

    // The renderer's seams are filled; it starts only when the OpenGL window opens (not
    // headless, not with SK_SOFT), else the software path draws.
    shell_install_renderer();
    intro_install();
    front_install();
    online_glue_install();

    // SDL, window and renderer
    shell_start_video();
    shell_check_game_files();
    if (!headless) shell_open_window();

    // Profile, intro, audio
    crash_report_doing("showing the profile screen", nullptr);
    if (!multiplayer_vanilla &&
        shell_front.profile_select(headless ? nullptr : win, headless ? nullptr : present_overlay) == 0)
        apply_profile();
    if (!multiplayer_vanilla) shell_claim_cards();
    if (!headless) {
        crash_report_doing("playing the intro", nullptr);
        shell_show_black();
        if (!multiplayer_vanilla && !cfg.original_assets && !shell_front.intro(win)) {
            platform_process_ending();
            local_input_close();
            SDL_Quit();
            shell_exit(0);
        }
        shell_show_black();
        crash_report_doing("opening the sound device", nullptr);
        spu_open("");
        local_input_refresh();
    }
    const char* testfn = platform_env_get("SK_AUTOSAVE_TESTFN");
    if (testfn) save_prompt_extra = (uint32_t)std::strtoul(testfn, nullptr, 16) & 0x1FFFFFFFu;
    uint32_t entry = console_entry_address(session_exe);

    console_install();
    const int code = shell_run_sessions(entry);
    shell_cards_end();
    return code;
}

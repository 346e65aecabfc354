// The sessions: the restart point and the restart loop. Every session resets the console in
// its fixed order, loads the console executable and the data file, connects an online race
// when one is asked for, and calls the executable's entry; the whole game runs inside that
// one guest call. Switching sessions (into the online race, back to the offline game) jumps
// back to the restart point and starts the console again in the same process and window.
#include <SDL.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "runtime/audio/songs.h"
#include "runtime/audio/spu.h"
#include "runtime/core/cd.h"
#include "runtime/core/mcd.h"
#include "runtime/guest/hooks.h"
#include "runtime/platform/env.h"
#include "runtime/platform/files.h"
#include "runtime/shell/console.h"
#include "runtime/shell/crash_report.h"
#include "runtime/shell/local_input.h"
#include "runtime/shell/online_glue.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/startup.h"

namespace {
std::jmp_buf game_restart;

void close_online(void) { shell_online.close(); }

// The settings of a multiplayer session: no local play, the new assets, no autosave.
void vanilla_settings(void) {
    cfg.local_play = 0;
    cfg.original_assets = 0;
    cfg.musicend = 1;
    profile_autosave = 0;
    platform_env_set("SK_ORIGINAL_ASSETS", "0", 1);
}

// What a jump back does before the console starts again.
void after_jump(void) {
    const shell_restart_kind r = restart_request;
    restart_request = SHELL_RESTART_NONE;
    shell_online.close();
    shell_online.native_reset();
    track_render_reset(); // the custom track and its drawing are forgotten
    shell_renderer.loading_reset();
    if (r == SHELL_RESTART_ONLINE_RACE) {
        multiplayer_frontend = 0;
        multiplayer_race_mode = 1;
        multiplayer_vanilla = 1;
        if (offline_options_valid) cfg = offline_options;
        vanilla_settings();
        core_loading = 1;
        restoring_offline = 0;
    } else {
        shell_online.clear_race_roster();
        online_options = netplay_options{};
        multiplayer_race_mode = multiplayer_frontend = multiplayer_vanilla = 0;
        if (offline_options_valid) cfg = offline_options;
        char v[16];
        std::snprintf(v, sizeof v, "%d", cfg.original_assets);
        platform_env_set("SK_ORIGINAL_ASSETS", v, 1);
        return_to_multiplayer = 1;
        restoring_offline = 1;
        core_loading = 1;
        profile_autosave = 0;
    }
    spu_transition(1);
    mcd_set_volatile_mode(1);
}
} // namespace

void shell_vanilla_start(void) {
    vanilla_settings();
    mcd_set_volatile_mode(1);
    std::atexit(close_online);
}

void shell_restart(void) { std::longjmp(game_restart, 1); }

// Nothing here lives across the jump but the parameter, which is never changed.
int shell_run_sessions(uint32_t entry) {
    if (setjmp(game_restart)) after_jump();
    crash_report_doing("loading the game", nullptr);
    spu_core_restart();
    pacing_reset();
    local_input_reset();
    online_glue_reset();
    console_reset();
    char why[240];
    if (console_load_exe(session_exe, why, sizeof why) != CONSOLE_LOAD_OK)
        shell_fail_file("Could not load the PlayStation executable.", session_exe, "executable", why);
    spu_song_names();
    // A data file that is not the game's is refused here, as a bad executable is: the game
    // would otherwise stop on its first missing file, on a black screen, or at a race.
    if (cd_init(session_big) < 0) {
        platform_file_info info;
        const bool large = platform_files_query(session_big, &info) == PLATFORM_FILE_OK && info.size > (long long)CD_IMAGE_MAX;
        std::snprintf(why, sizeof why, large ? "it is larger than the %u bytes a data file can have" : "it cannot be read",
                      CD_IMAGE_MAX);
        shell_fail_file("Could not load the game data.", session_big, "data file", why);
    }
    if (!console_check_data(why, sizeof why))
        shell_fail_file("Could not load the game data.", session_big, "data file", why);
    std::fprintf(stderr, "online45: same process, same SDL window; race=%d restoring=%d\n",
                 multiplayer_race_mode, restoring_offline);
    if (online_options.mode != 0) {
        cfg.local_play = 0;
        profile_autosave = 0;
        int connected = online_race_connect();
        if (connected <= 0) {
            if (connected == 0) {
                const char* e = shell_online.error();
                std::fprintf(stderr, "%s\n", e ? e : "");
                if (!headless && !shell_frame_limited()) // no one to click it with a frame limit
                    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, SHELL_TITLE, e ? e : "", win);
            }
            restart_request = SHELL_RESTART_OFFLINE;
            shell_restart();
        }
        std::atexit(close_online);
        mcd_set_volatile_mode(1);
        std::fprintf(stderr,
                     "rollback: lockstep+rollback enabled (max_rb=%u ticks); two digital pads; "
                     "volatile memory card; PC settings locked\n",
                     16u);
    }
    crash_report_doing(nullptr, nullptr); // the console runs: its registers tell where
    psx_call(entry);
    if (multiplayer_race_mode) {
        restart_request = SHELL_RESTART_OFFLINE;
        shell_restart();
    }
    return SHELL_EXIT_OK;
}

// The program's entry and start-up: the working folder and the log, the command line, the
// settings, finding the game files, the window (none when headless), then the restart
// loop: every session resets the console in its fixed order, loads the console executable
// and calls its entry. The whole game runs inside that one guest call; presentation, pacing
// and input happen at its vertical blanks. Switching sessions jumps back to the restart
// point and starts the console again in the same process and window.
//
// Windows-only steps (DPI awareness, the 1 ms timer resolution and its release at exit, the
// exported GPU-preference symbols) have no counterpart on Linux and are left out here.
#include <SDL.h>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/audio/songs.h"
#include "runtime/audio/spu.h"
#include "runtime/core/cd.h"
#include "runtime/core/cpu.h"
#include "runtime/core/mcd.h"
#include "runtime/gfx/skr/art.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/gl.h"
#include "runtime/gfx/skr/mesh.h"
#include "runtime/gfx/skr/post.h"
#include "runtime/guest/hooks.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/crash.h"
#include "runtime/platform/env.h"
#include "runtime/platform/files.h"
#include "runtime/platform/paths.h"
#include "runtime/platform/terminal.h"
#include "runtime/platform/thread.h"
#include "runtime/shell/console.h"
#include "runtime/shell/crash_report.h"
#include "runtime/shell/display.h"
#include "runtime/shell/front_hooks.h"
#include "runtime/shell/intro.h"
#include "runtime/shell/local_input.h"
#include "runtime/shell/multiplayer_bridge.h"
#include "runtime/shell/online_glue.h"
#include "runtime/shell/online_layer.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/shell.h"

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
int restart_request;
int core_loading, restoring_offline, return_to_multiplayer;
int profile_autosave;
cfg_t offline_options;
int offline_options_valid;
int offline_autosave;

namespace {
constexpr const char* TITLE = "Skarnel Dashrun";
constexpr int ONLINE_ERROR_SIZE = 320;
// The missing files and the places looked in, each a full path.
constexpr int MISSING_MESSAGE_SIZE = 600 + (SHELL_GAME_PLACES + SHELL_GAME_FILES) * SHELL_PATH_MAX;
constexpr int NO_DISPLAY_SIZE = 320;

char program_dir[SHELL_PATH_MAX]; // the program's own folder
char work_dir[SHELL_PATH_MAX];    // the working folder
shell_game_places game_places;
// The missing files' message, and the no-display line after it.
char missing_text[MISSING_MESSAGE_SIZE + 2 + NO_DISPLAY_SIZE];

std::jmp_buf game_restart;

// ---------------------------------------------------------------------------
// Seam defaults: the paths for "absent" or "off".
int zero(void) { return 0; }
int one(void) { return 1; }
int minus_one(void) { return -1; }
void nothing(void) {}
const char* empty_text(void) { return ""; }
const char* no_text(void) { return nullptr; }
uint32_t zero_u32(void) { return 0; }
void no_finish(uint32_t) {}
uint32_t no_buttons(int) { return 0; }
void no_tick(uint32_t) {}
const uint32_t* no_picture(void) { return nullptr; }
int no_event(const SDL_Event*) { return 0; }
int no_window_event(const SDL_Event*, SDL_Window*) { return 0; }
uint32_t no_boot_buttons(int, int) { return 0; }
int no_input(int) { return 0; }
int no_fingerprint(const char*, const char*, const char*, const char*, uint64_t*, char* error,
                   int size, int (*)(void*, const char*), void*) {
    std::snprintf(error, (size_t)size, "no online play in this build");
    return 0;
}
int no_open(const netplay_options*, uint64_t, int (*)(void*, const char*), void*) { return 0; }
void no_bind(uint32_t (*)(void), uint64_t (*)(void)) {}
int no_advance(void (*)(void), uint32_t) { return 0; }
int no_car(uint32_t, mods_car_identity*) { return 0; }
void no_wait(uint32_t) {}
void donor_roster(int count, const mods_car_identity* identities, uint32_t* cars) {
    for (int i = 0; i < count; i++) cars[i] = identities[i].car;
}
void no_render(uint32_t*) {}
void no_present(SDL_Window*, const gpu_display*, const char*) {}
void no_overlay(SDL_Window*, const uint32_t*) {}
void no_video(SDL_Window*, const uint32_t*, int, int) {}
double no_times(double* up, double* swap) {
    *up = *swap = 0;
    return 0;
}
int no_profile(SDL_Window*, void (*)(const uint32_t*)) { return -1; }
int intro_done(SDL_Window*) { return 1; }

// Without an online layer the options stay as they were and no connect mode is set.
int offline_parse(int*, char**, netplay_options* o, char*, int) {
    *o = netplay_options{};
    o->port = 27888;
    o->input_delay = 2;
    o->timeout_ms = 30000;
    return 1;
}

const shell_renderer_t renderer_absent = {
    nullptr, no_present, no_overlay, no_video, zero, nothing, zero_u32, nothing, no_times,
};
const shell_online_t online_absent = {
    offline_parse, nothing,   zero,      one,        empty_text,      zero,
    zero_u32,      no_finish,  no_buttons, nothing,  nothing,    zero,            no_tick,
    no_picture,    zero_u32,   no_event,   zero,     no_boot_buttons, no_input,   nothing,
    no_fingerprint, no_open,  no_bind,   no_advance, nothing,    no_car,          donor_roster,
    no_wait,
};
const shell_front_t front_absent = {
    no_profile, no_text, no_text, minus_one, intro_done, zero,     zero,    zero, zero,
    no_picture, no_render, no_window_event, zero,     zero,    nothing, nothing,
};

int in_race_callback(void) { return shell_front.in_race(); }
int pause_menu_callback(void) { return shell_front.pause_menu_active(); }
void close_online(void) { shell_online.close(); }

// ---------------------------------------------------------------------------
void log_open(void) {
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

// A command-line number: non-empty, all decimal digits, at most max.
bool parse_number(const char* s, uint32_t min, uint32_t max, uint32_t* out) {
    if (!s || !*s) return false;
    uint64_t v = 0;
    for (; *s; s++) {
        if (*s < '0' || *s > '9') return false;
        v = v * 10 + (uint64_t)(*s - '0');
        if (v > max) return false;
    }
    if (v < min) return false;
    *out = (uint32_t)v;
    return true;
}

void remove_args(int* argc, char** argv, int at, int n) {
    for (int i = at; i + n <= *argc; i++) argv[i] = argv[i + n];
    *argc -= n;
}

void vanilla_settings(void) {
    cfg.local_play = 0;
    cfg.original_assets = 0;
    cfg.musicend = 1;
    profile_autosave = 0;
    platform_env_set("SK_ORIGINAL_ASSETS", "0", 1);
}

[[noreturn]] void fail(const char* text, int code) {
    shell_report(text);
    shell_exit(code);
}

// A game file that is not the game's: the message, the file and what is wrong with it.
[[noreturn]] void fail_file(const char* message, const char* path, const char* what, const char* why) {
    char text[SHELL_PATH_MAX + 400];
    std::snprintf(text, sizeof text, "%s\n\n%s is not the game's %s: %s.", message, path, what, why);
    fail(text, SHELL_EXIT_STARTUP);
}

// A window flag for the configured mode.
uint32_t mode_flags(int mode) {
    if (mode == SK_MODE_FULLSCREEN) return SDL_WINDOW_FULLSCREEN;
    if (mode == SK_MODE_BORDERLESS) return SDL_WINDOW_FULLSCREEN_DESKTOP;
    return 0;
}

// The OpenGL window and renderer; false after undoing everything when any step fails.
bool open_gl_window(int x, int y, int w, int h) {
    if (!shell_renderer.init) return false; // no renderer in this build: the software path
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                     mode_flags(cfg.fullscreen);
    win = SDL_CreateWindow(TITLE, x, y, w, h, flags);
    SDL_GLContext glc = nullptr;
    bool ok = win != nullptr;
    if (ok && cfg.fullscreen == SK_MODE_FULLSCREEN) {
        SDL_DisplayMode want{0, w, h, 0, nullptr}, got;
        if (SDL_GetClosestDisplayMode(sk_display_index((unsigned)cfg.display), &want, &got))
            SDL_SetWindowDisplayMode(win, &got);
        else
            SDL_SetWindowDisplayMode(win, &want);
    }
    if (ok && cfg.fullscreen == SK_MODE_BORDERLESS) SDL_SetWindowBordered(win, SDL_FALSE);
    if (ok) glc = SDL_GL_CreateContext(win);
    ok = ok && glc && shell_renderer.init() == 0;
    if (ok) {
        use_gl = 1;
        SDL_GL_SetSwapInterval(cfg.vsync);
        const char* sw = platform_env_get("SK_SWRASTER");
        gpu_swraster = sw ? std::atoi(sw) : 0;
        return true;
    }
    std::fprintf(stderr, "OpenGL no disponible (%s): uso el renderer por software\n",
                 SDL_GetError());
    if (glc) SDL_GL_DeleteContext(glc);
    if (win) SDL_DestroyWindow(win);
    win = nullptr;
    skr_active = 0;
    return false;
}

void open_software_window(int x, int y, int w, int h) {
    char msg[512];
    win = SDL_CreateWindow(TITLE, x, y, w, h, SDL_WINDOW_RESIZABLE | mode_flags(cfg.fullscreen));
    if (!win) {
        std::snprintf(msg, sizeof msg, "Could not create the game window: %s", SDL_GetError());
        fail(msg, SHELL_EXIT_STARTUP);
    }
    ren = SDL_CreateRenderer(win, -1, SDL_RENDERER_ACCELERATED);
    if (!ren) ren = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
    if (!ren) {
        std::snprintf(msg, sizeof msg, "Could not create a renderer: %s", SDL_GetError());
        fail(msg, SHELL_EXIT_STARTUP);
    }
    SDL_RenderSetLogicalSize(ren, multiplayer_frontend ? SHELL_LOBBY_W : SHELL_LOGICAL_W,
                             multiplayer_frontend ? SHELL_LOBBY_H : SHELL_LOGICAL_H);
    tex = SDL_CreateTexture(ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, SHELL_TEX_W,
                            SHELL_TEX_H);
    ovl = SDL_CreateTexture(ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, SHELL_OVL_W,
                            SHELL_OVL_H);
    if (ovl) SDL_SetTextureBlendMode(ovl, SDL_BLENDMODE_BLEND);
}

void show_black(void) {
    for (uint32_t& p : ovl_px) p = 0xFF000000u;
    present_overlay(ovl_px);
}

void apply_profile(void) {
    const char* path = shell_front.profile_settings_path();
    if (!path) return;
    if (platform_files_probe(path) == PLATFORM_FILE_OK) {
        load_ini(path, 1);
        settings_load();
        if (!headless) settings_detect_display();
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
        std::snprintf(title, sizeof title, "%s - %s", TITLE, name ? name : "");
        SDL_SetWindowTitle(win, title);
    }
}

// What a jump back does before the console starts again.
void after_jump(void) {
    int r = restart_request;
    restart_request = 0;
    shell_online.close();
    shell_online.native_reset();
    track_render_reset(); // the custom track and its drawing are forgotten
    shell_renderer.loading_reset();
    if (r == 1) {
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

// The restart point and the sessions. Nothing here lives across the jump but the
// parameter, which is never changed.
int run_sessions(uint32_t entry) {
    if (setjmp(game_restart)) after_jump();
    spu_core_restart();
    pacing_reset();
    local_input_reset();
    online_glue_reset();
    console_reset();
    char why[240];
    if (console_load_exe(session_exe, why, sizeof why) != CONSOLE_LOAD_OK)
        fail_file("Could not load the PlayStation executable.", session_exe, "executable", why);
    spu_song_names();
    // A data file that is not the game's is refused here, as a bad executable is: the game
    // would otherwise stop on its first missing file, on a black screen, or at a race.
    if (cd_init(session_big) < 0) {
        platform_file_info info;
        const bool large = platform_files_query(session_big, &info) == PLATFORM_FILE_OK && info.size > (long long)CD_IMAGE_MAX;
        std::snprintf(why, sizeof why, large ? "it is larger than the %u bytes a data file can have" : "it cannot be read",
                      CD_IMAGE_MAX);
        fail_file("Could not load the game data.", session_big, "data file", why);
    }
    if (!console_check_data(why, sizeof why)) fail_file("Could not load the game data.", session_big, "data file", why);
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
                    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, TITLE, e ? e : "", win);
            }
            restart_request = 2;
            shell_restart();
        }
        std::atexit(close_online);
        mcd_set_volatile_mode(1);
        std::fprintf(stderr,
                     "rollback: lockstep+rollback enabled (max_rb=%u ticks); two digital pads; "
                     "volatile memory card; PC settings locked\n",
                     16u);
    }
    psx_call(entry);
    if (multiplayer_race_mode) {
        restart_request = 2;
        shell_restart();
    }
    return SHELL_EXIT_OK;
}

struct thread_call {
    int argc;
    char** argv;
    int result;
};

// A normal end waiting for the game's save: its code (-1: none yet) and since when.
int quit_code = -1;
uint64_t quit_since_cycles, quit_since_ms;
std::atomic<int> stop_asked{0}; // a stop signal asked for the end
std::atomic<int> cards_ended{0};
thread_local bool on_game_thread;

// The cards when the process ends through exit() from inside the runtime (out of memory, a
// fatal error): on the game thread as shell_exit writes them; from another thread, where the
// game may still be changing them, each card's last whole image.
void cards_at_exit(void) {
    if (on_game_thread) shell_cards_end();
    else if (!cards_ended.load()) crash_report_cards();
}
void cards_last_words(int) { crash_report_cards(); }

void game_thread(void* p) {
    on_game_thread = true;
    thread_call* c = static_cast<thread_call*>(p);
    c->result = SDL_main(c->argc, c->argv);
    // SDL keeps per-thread data (its error text) for a thread it did not start; it goes
    // with the thread's end only when released here.
    SDL_TLSCleanup();
}
} // namespace

// ---------------------------------------------------------------------------
void shell_set_defaults(void) {
    shell_renderer = renderer_absent;
    shell_online = online_absent;
    shell_front = front_absent;
}

shell_renderer_t shell_renderer = renderer_absent;
shell_online_t shell_online = online_absent;
shell_front_t shell_front = front_absent;

void shell_restart(void) { std::longjmp(game_restart, 1); }

int shell_env_on(const char* name) {
    const char* v = platform_env_get(name);
    return v && *v && std::strcmp(v, "0") != 0;
}

void shell_cards_end(void) {
    if (cards_ended.exchange(1)) return;
    // The cards' last changes, still waiting for a quiet moment, go to their files (a card in
    // the middle of a save keeps its last whole image).
    if (!mcd_flush()) {
        // A last resort (a second stop signal, a crash on another thread) is writing the cards
        // and ends the program once they are whole: an exit here would cut its write, and the
        // cards' lines are its own.
        for (;;) platform_crash_wait_ms(1000);
    }
    for (uint32_t port = 0; port < MCD_PORTS; port++) {
        if (!mcd_unsaved(port)) continue;
        char line[MCD_PATH_MAX + 200];
        crash_card_lost_line(line, sizeof line, port, mcd_state.card_path[port],
                             platform_error_text(mcd_state.write_error[port]));
        shell_say("%s", line);
    }
}

void shell_exit(int code) {
    platform_process_ending();
    shell_cards_end();
    spu_session_pause(1);
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(code);
}

void shell_quit(int code) {
    const uint64_t now_ms = platform_monotonic_ms();
    if (quit_code < 0) {
        quit_code = code;
        quit_since_cycles = psx_cycles;
        quit_since_ms = now_ms;
        // The way out has begun: a stop signal's grace no longer cuts it short.
        platform_process_ending();
        if (mcd_busy())
            std::fprintf(stderr, "skarnel: a memory card is being written: the program ends once the "
                                 "game's save is done\n");
    }
    if (psx_cycles < quit_since_cycles) quit_since_cycles = psx_cycles; // a console reset
    const bool waited = psx_cycles - quit_since_cycles >= SHELL_QUIT_WAIT_CYCLES ||
                        now_ms - quit_since_ms >= SHELL_QUIT_WAIT_MS;
    if (!mcd_busy() || waited) shell_exit(quit_code);
}

int shell_quitting(void) { return quit_code >= 0 || stop_asked.load() ? 1 : 0; }

// A player's stop signal (SIGTERM, Ctrl+C, a closed terminal) ends the game as a closed
// window does: the game thread sees the request at its next vertical blank (headless too)
// or, with the event system, at its next look at the events.
bool shell_ask_quit(int) {
    stop_asked.store(1);
    if (SDL_WasInit(SDL_INIT_EVENTS)) {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
    }
    return true;
}

void shell_install_card_guards(void) {
    static bool installed;
    if (installed) return;
    installed = true;
    std::atexit(cards_at_exit);
    platform_set_last_words(cards_last_words);
}

int shell_frame_limited(void) { return max_frames > 0 || shell_env_on("SK_FRAMES"); }

int shell_check_race_config(multiplayer_config_t* c) {
    for (auto& p : c->players) {
        p.title[SHELL_MP_TITLE - 1] = 0;
    }
    bool ok = c->players[0].car <= SHELL_MP_CAR_MAX && c->players[1].car <= SHELL_MP_CAR_MAX &&
              c->track <= SHELL_MP_TRACK_MAX && c->laps >= SHELL_MP_LAPS_MIN &&
              c->laps <= SHELL_MP_LAPS_MAX;
    for (int i = 2; i < 6; i++) ok = ok && c->players[i].car <= SHELL_MP_CAR_MAX;
    return ok ? 1 : 0;
}

int shell_parse_multiplayer(int* argc, char** argv, int* frontend, int* race) {
    for (int i = 1; i < *argc;) {
        if (std::strcmp(argv[i], "--mp-frontend") == 0) {
            *frontend = 1;
            remove_args(argc, argv, i, 1);
        } else if (std::strcmp(argv[i], "--mp-race") == 0) {
            if (*argc - i - 1 < 4) {
                shell_say("multiplayer: --mp-race needs car1 car2 track laps\n");
                return SHELL_EXIT_COMMAND_LINE;
            }
            uint32_t car1, car2, track, laps;
            if (!parse_number(argv[i + 1], 0, SHELL_MP_CAR_MAX, &car1) ||
                !parse_number(argv[i + 2], 0, SHELL_MP_CAR_MAX, &car2) ||
                !parse_number(argv[i + 3], 0, SHELL_MP_TRACK_MAX, &track) ||
                !parse_number(argv[i + 4], SHELL_MP_LAPS_MIN, SHELL_MP_LAPS_MAX, &laps)) {
                shell_say("multiplayer: invalid vanilla race option\n");
                return SHELL_EXIT_COMMAND_LINE;
            }
            *race = 1;
            multiplayer_config.players[0].car = car1;
            multiplayer_config.players[1].car = car2;
            multiplayer_config.track = track;
            multiplayer_config.laps = laps;
            remove_args(argc, argv, i, 5);
        } else {
            i++;
        }
    }
    argv[*argc] = nullptr;
    return 0;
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

void shell_card_in_use(uint32_t port, const char* path, int holder) {
    if (holder) std::fprintf(stderr, "skarnel: process %d holds %s\n", holder, path);
    char text[MCD_PATH_MAX + 128];
    std::snprintf(text, sizeof text, "memory card %u (%s) is in use by another copy of the game", port + 1, path);
    fail(text, SHELL_EXIT_STARTUP);
}

void shell_claim_cards(void) {
    char path[MCD_PATH_MAX + 1];
    int holder = 0;
    const uint32_t port = mcd_claim_files(path, sizeof path, &holder);
    if (port < MCD_PORTS) shell_card_in_use(port, path, holder);
}

int shell_parse_frames(const char* text, int* frames) {
    uint32_t v = 0;
    // Empty is unset, as an empty setting is everywhere else (SK_FRAMES= in a shell line).
    if (text && *text && !parse_number(text, 0, INT32_MAX, &v)) return 0;
    *frames = (int)v;
    return 1;
}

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

int SDL_main(int argc, char** argv) {
    // The crash's message box, started by the crashed program: before anything else, so it
    // touches neither the working folder nor the log.
    if (argc == 3 && std::strcmp(argv[1], CRASH_BOX_OPTION) == 0) return shell_crash_box(argv[2]);
    // Asked for the usage: it goes to standard output before the working folder or the log
    // is touched, so asking leaves the last run's log as it was.
    if (shell_wants_help(argc, argv)) {
        std::fputs(shell_usage(), stdout);
        std::fflush(stdout);
        return SHELL_EXIT_OK;
    }
    char start_dir[SHELL_PATH_MAX];
    platform_current_dir(start_dir, sizeof start_dir);

    // The working folder: the program's own when writable, else the user's data folder.
    char* base = SDL_GetBasePath();
    char work[SHELL_PATH_MAX] = {0};
    if (platform_pick_work_dir(base, work, sizeof work) == 0) platform_change_dir(work);
    // Working elsewhere (a read-only install), the program's pictures, fonts and movie are
    // still found beside it.
    if (base && std::strcmp(base, work) != 0) platform_files_set_program_dir(base);
    std::snprintf(program_dir, sizeof program_dir, "%s", base ? base : "");
    SDL_free(base);
    log_open();
    crash_report_install();
    crash_report_set_box();
    shell_install_card_guards();

    // Command line
    int frontend = 0, race = 0;
    int rc = shell_parse_multiplayer(&argc, argv, &frontend, &race);
    if (rc) return rc;
    multiplayer_frontend = frontend;
    multiplayer_race_mode = race;
    char error[ONLINE_ERROR_SIZE] = {0};
    if (!shell_online.parse(&argc, argv, &online_options, error, sizeof error)) {
        headless = shell_env_on("SK_HEADLESS");
        shell_report(error);
        return SHELL_EXIT_COMMAND_LINE;
    }
    int mode = online_options.mode;
    if (shell_check_switches(argc, argv)) return SHELL_EXIT_COMMAND_LINE;
    if (frontend && mode) {
        shell_say("multiplayer: frontend and race roles cannot be combined\n");
        return SHELL_EXIT_COMMAND_LINE;
    }
    if (frontend) {
        if (race) {
            shell_say("multiplayer: race options require host or join\n");
            return SHELL_EXIT_COMMAND_LINE;
        }
        multiplayer_vanilla = 1;
    } else if (race) {
        if (!mode) {
            shell_say("multiplayer: race options require host or join\n");
            return SHELL_EXIT_COMMAND_LINE;
        }
        multiplayer_vanilla = 1;
    } else if (mode) {
        multiplayer_vanilla = multiplayer_race_mode = 1;
    }
    multiplayer_config.input_delay = online_options.input_delay;
    multiplayer_bind_mod_bridge(&host_mp_mod_bridge);
    shell_online.menu_init();
    if (multiplayer_vanilla)
        std::fprintf(stderr, "multiplayer: R41; vanilla session; frontend=%d; race=%d\n",
                     multiplayer_frontend, multiplayer_race_mode);

    // Settings and files
    load_ini("skarnel.ini", 0);
    const char* session_settings = platform_env_get("SK_SESSION_SETTINGS");
    if (multiplayer_vanilla && session_settings && *session_settings) load_ini(session_settings, 1);
    settings_load();
    online_layer_settings();
    bool ini = platform_files_probe("skarnel.ini") == PLATFORM_FILE_OK;
    const char* fp = platform_env_get("SK_FUNCPROFILE");
    std::fprintf(stderr, "skarnel: compilado %s %s | skarnel.ini %s | SK_FUNCPROFILE=%s\n", __DATE__,
                 __TIME__, ini ? "leido" : "NO encontrado (debe estar junto al .exe)",
                 fp ? fp : "(sin definir)");
    platform_current_dir(work_dir, sizeof work_dir);
    shell_game_places_make(work_dir, program_dir, &game_places);
    const int place = argc > 1 ? -1 : shell_game_place_found(&game_places);
    // The places are listed when the program looked for the files itself and found none.
    const shell_game_places* looked = argc == 1 && place < 0 ? &game_places : nullptr;
    if (shell_game_paths(argc, argv, place >= 0 ? game_places.prefix[place] : "", start_dir, session_exe,
                         session_big, SHELL_PATH_MAX) ||
        shell_check_card_paths())
        return SHELL_EXIT_COMMAND_LINE;
    platform_executable_path(executable_path, sizeof executable_path);
    if (multiplayer_vanilla) {
        vanilla_settings();
        mcd_set_volatile_mode(1);
        std::atexit(close_online);
    }
    headless = shell_env_on("SK_HEADLESS");
    const char* frames_text = platform_env_get("SK_FRAMES");
    if (!shell_parse_frames(frames_text, &max_frames)) {
        shell_say("skarnel: SK_FRAMES=%.40s refused: a number of vblanks from 0 (no limit) to %d "
                  "is expected\n",
                  frames_text, INT32_MAX);
        return SHELL_EXIT_COMMAND_LINE;
    }
    shot_prefix = platform_env_get("SK_SHOT");
    // Headless with nothing that looks at the pictures (no screenshots, no SK_SOFT, no
    // SK_SWRASTER=1): the primitives are not rasterised, until a read-back needs them.
    if (headless && !shot_prefix && !shell_env_on("SK_SOFT")) {
        const char* sw = platform_env_get("SK_SWRASTER");
        if (!(sw && std::atoi(sw))) {
            gpu_swraster = 0;
            gpu_skip_unread = 1;
        }
    }

    // The renderer's seams are filled; it starts only when the OpenGL window opens (not
    // headless, not with SK_SOFT), else the software path draws.
    shell_install_renderer();
    intro_install();
    front_install();
    online_glue_install();

    // SDL, window and renderer
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    char no_display[NO_DISPLAY_SIZE];
    shell_no_display_text(no_display, sizeof no_display);
    if (SDL_Init(headless ? 0 : SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
        char msg[1024];
        std::snprintf(msg, sizeof msg, "Could not start SDL video: %s\n\n%s", SDL_GetError(), no_display);
        fail(msg, SHELL_EXIT_STARTUP);
    }
    // SDL falls back to its offscreen driver where no display opens (over SSH, on a text
    // console): the game would run in a window nobody sees, and a message wait for ever for a
    // key. Only a driver named in SDL_VIDEODRIVER is taken as it is, as the player asked for it.
    const char* asked = platform_env_get("SDL_VIDEODRIVER");
    const char* driver = headless ? nullptr : SDL_GetCurrentVideoDriver();
    if (!headless && !shell_display_present() && !(asked && driver && SDL_strcasecmp(asked, driver) == 0)) {
        std::snprintf(missing_text, sizeof missing_text, "%s", no_display);
        char files[MISSING_MESSAGE_SIZE];
        if (shell_missing_files_message(session_exe, session_big, work_dir, looked, files, sizeof files))
            std::snprintf(missing_text, sizeof missing_text, "%s\n\n%s", files, no_display);
        fail(missing_text, SHELL_EXIT_STARTUP);
    }
    // Audio starts with the output (spu_open): without a sound device the game still runs,
    // silent, rather than not at all.
    if (!headless) {
        SDL_DisableScreenSaver();
        settings_detect_display();
    }
    if (shell_missing_files_message(session_exe, session_big, work_dir, looked, missing_text, sizeof missing_text))
        fail(missing_text, SHELL_EXIT_STARTUP);
    if (!headless) {
        int x, y, w, h;
        settings_display_position(&x, &y);
        settings_window_size(&w, &h);
        // A window (or a borderless one, which falls back to a window where the desktop
        // mode cannot be taken) from a settings file stays inside the display.
        if (cfg.fullscreen != SK_MODE_FULLSCREEN) sk_display_fit_window((unsigned)cfg.display, &w, &h);
        if (shell_env_on("SK_SOFT") || !open_gl_window(x, y, w, h)) open_software_window(x, y, w, h);
        sk_display_settle(win, (unsigned)cfg.display, cfg.fullscreen);
        settings_set_in_race_callback(in_race_callback);
        settings_set_pause_menu_callback(pause_menu_callback);
        local_input_refresh();
        std::atexit(local_input_close);
    }

    // Profile, intro, audio
    if (!multiplayer_vanilla &&
        shell_front.profile_select(headless ? nullptr : win, headless ? nullptr : present_overlay) == 0)
        apply_profile();
    if (!multiplayer_vanilla) shell_claim_cards();
    if (!headless) {
        show_black();
        if (!multiplayer_vanilla && !cfg.original_assets && !shell_front.intro(win)) {
            platform_process_ending();
            local_input_close();
            SDL_Quit();
            shell_exit(0);
        }
        show_black();
        spu_open("");
        local_input_refresh();
    }
    const char* testfn = platform_env_get("SK_AUTOSAVE_TESTFN");
    if (testfn) save_prompt_extra = (uint32_t)std::strtoul(testfn, nullptr, 16) & 0x1FFFFFFFu;
    uint32_t entry = console_entry_address(session_exe);

    console_install();
    const int code = run_sessions(entry);
    shell_cards_end();
    return code;
}

int shell_run(int argc, char** argv) {
    thread_call c{argc, argv, SHELL_EXIT_STARTUP};
    if (platform_run_on_thread(game_thread, &c, PLATFORM_GAME_STACK, shell_ask_quit) != 0) {
        std::fprintf(stderr, "skarnel: cannot start the game thread\n");
        return SHELL_EXIT_STARTUP;
    }
    return c.result;
}

#ifdef SK_PROGRAM_ENTRY
int main(int argc, char** argv) {
    online_layer_install();
    // The executable must be the one the translated game is: its data holds every value the
    // game's manifests fix.
    console_exe_expected = {console_exe_values_gen, console_exe_values_gen_n};
    return shell_run(argc, argv);
}
#endif

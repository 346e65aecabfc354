// The PC program around the emulated console: its entry and start-up, the restart loop
// between sessions, and the seams through which the start-up, the pacing and the input
// reach components that come later (renderer, online play, profiles, intro, PC options
// page). Every seam's default is the path for that component being absent or off.
// Main (game) thread only.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/core/cpu.h"
#include "runtime/gfx/gpu.h"
#include "runtime/net/netplay_options.h"
#include "runtime/shell/multiplayer_session.h"
#include "runtime/shell/settings.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;
struct mods_car_identity;

// ---------------------------------------------------------------------------
// Exit codes of SDL_main.
constexpr int SHELL_EXIT_OK = 0;
constexpr int SHELL_EXIT_STARTUP = 1;      // SDL, window, renderer, game files, executable, data
constexpr int SHELL_EXIT_COMMAND_LINE = 2; // command-line and multiplayer-role errors

constexpr const char* SHELL_TITLE = "Skarnel Dashrun"; // the window's and the message boxes' title

constexpr int SHELL_PATH_MAX = 4096;
constexpr int SHELL_GAME_PATH_MAX = 64; // the default game-file names

// The console executable's header.
constexpr uint32_t EXE_HEADER_SIZE = 2048;
constexpr uint32_t EXE_PC = 0x10;
constexpr uint32_t EXE_GP = 0x14;
constexpr uint32_t EXE_TEXT_ADDR = 0x18;
constexpr uint32_t EXE_TEXT_SIZE = 0x1C;
constexpr uint32_t EXE_STACK = 0x30;
constexpr uint32_t EXE_DEFAULT_STACK = 0x801FFFF0u; // a header stack address of 0
constexpr uint32_t EXE_DEFAULT_ENTRY = 0x8009FC10u; // when the entry word cannot be read

// Software-path picture sizes.
constexpr int SHELL_TEX_W = 640, SHELL_TEX_H = 512;
constexpr int SHELL_OVL_W = 640, SHELL_OVL_H = 480;
constexpr int SHELL_LOGICAL_W = 1440, SHELL_LOGICAL_H = 1080;
constexpr int SHELL_LOBBY_W = 1920, SHELL_LOBBY_H = 1080;

// --mp-race ranges (runtime/core/game_facts.h)
constexpr uint32_t SHELL_MP_CAR_MAX = CAR_ID_LAST;
constexpr uint32_t SHELL_MP_TRACK_MAX = TRACK_CHOICE_LAST;
constexpr uint32_t SHELL_MP_LAPS_MIN = RACE_LAPS_MIN, SHELL_MP_LAPS_MAX = RACE_LAPS_MAX;
constexpr int SHELL_MP_TITLE = CAR_TITLE_SIZE; // bytes of a player title, terminator included

// ---------------------------------------------------------------------------
// The online layer's shared records (netplay_options is the online layer's own; the race
// set-up multiplayer_config is the session glue's, runtime/shell/multiplayer_session.h).

extern int multiplayer_race_mode; // an online race session
extern int multiplayer_frontend;  // the lobby front end
extern int multiplayer_vanilla;   // any multiplayer session

// Range-checks a race set-up that came from a peer or a file: cars 0..255, track 0..75,
// laps 1..8; each title is cut to 19 bytes and terminated. 1 when the numbers were in
// range (the titles are mended either way), 0 otherwise (nothing changed but the titles).
int shell_check_race_config(multiplayer_config_t* config);

// ---------------------------------------------------------------------------
// Process-wide state of the start-up and the restart loop.
extern int headless;              // SK_HEADLESS
extern int max_frames;            // SK_FRAMES, 0 = unlimited
extern const char* shot_prefix;   // SK_SHOT, null = none
extern int use_gl;                // the OpenGL window and renderer are in use
extern SDL_Window* win;
extern SDL_Renderer* ren;         // software path
extern SDL_Texture* tex;          // 640 x 512 game picture (software path)
extern SDL_Texture* ovl;          // 640 x 480 overlay (software path)
extern uint32_t ovl_px[SHELL_OVL_W * SHELL_OVL_H];
extern char executable_path[SHELL_PATH_MAX];
extern char session_exe[SHELL_PATH_MAX];
extern char session_big[SHELL_PATH_MAX];
extern netplay_options online_options;
// What the next jump to the restart point does: nothing asked, enter the online race, or
// return to the offline game.
enum shell_restart_kind : int { SHELL_RESTART_NONE, SHELL_RESTART_ONLINE_RACE, SHELL_RESTART_OFFLINE };
extern shell_restart_kind restart_request;
extern int core_loading, restoring_offline, return_to_multiplayer;
extern int profile_autosave;
// The player's offline settings, kept by the online glue while a multiplayer session runs;
// a jump back puts them into cfg when valid.
extern cfg_t offline_options;
extern int offline_options_valid;
extern int offline_autosave;

// The program's entry: prepares the process, reads the command line and the settings,
// opens the window (none when headless), then runs sessions until the game ends. Returns
// the exit code; a frame limit, a closed window or a quit request end the process with
// exit(0) from inside.
extern "C" int SDL_main(int argc, char** argv); // C linkage, as SDL declares it
// Runs SDL_main on the game thread (a 256 MiB stack) and returns its exit code.
int shell_run(int argc, char** argv);

// Jumps back to the restart point with restart_request set; abandons the running guest
// call chain. Only from plain-C code that holds nothing across it.
[[noreturn]] void shell_restart(void);

// The start-up failure report: the text with a newline to the log (flushed) and to the
// terminal the program was started from, and unless headless an error box titled
// "Skarnel Dashrun" over the window (when it cannot be shown, the log says so).
void shell_report(const char* text);
// 1 when there is a screen to show a window or a message box on: SDL's video starts (it is
// started for the look and stopped again when it was not running) with a driver that draws
// on one; its offscreen and dummy drivers, which SDL falls back to where no display can be
// opened, show nothing.
int shell_display_present(void);
// 0 while the game window cannot be seen (minimised, hidden, unmapped, or its display gone: the
// X server ended, or the window or its connection was closed from outside, which is said on
// the terminal and in the log and ends the game as a closed window does): nothing is drawn
// then. 1 without a window.
int shell_window_seen(void);
// The "no display: ..." line of a run that is not headless and has no screen for its window
// (what the display variables say, and that SK_HEADLESS=1 runs without one).
void shell_no_display_text(char* out, int size);
// The message in the program's own window when SDL's box cannot be shown (and in a run with
// a frame limit, where no one would click SDL's box): drawn with the UI font over the whole
// overlay picture, written to SK_SHOT's "<prefix>_message.bmp", and shown until a key, a
// click, a closed window or a stop signal (a run with SK_FRAMES closes it after two seconds).
// Before the game window exists a window of its own is opened for it. 1 when it was shown;
// 0 headless, without SDL's video or without a window.
int shell_message_window(const char* text);
// The text broken into lines of at most width characters (at its line breaks, then at the
// last blank before the limit; a longer word goes on the next lines; a character is one UTF-8
// sequence and is never cut), for a box that does not wrap its text itself.
std::string shell_wrap_text(const char* text, int width);
// The message window's text: its left edge and width in the overlay picture; no line is drawn
// past it.
constexpr int SHELL_MESSAGE_TEXT_X = 52, SHELL_MESSAGE_TEXT_W = 536;
// The text, in UTF-8, with every character beyond Latin-1 (code points above 0xFF) as '?', for
// a box or window whose font draws Latin-1 at most; *replaced says whether any was.
std::string shell_text_latin1(const char* text, bool* replaced);
// Said under a text whose characters were replaced so.
constexpr const char* SHELL_TEXT_WHOLE_IN_LOG =
    "(A character shown as ? cannot be drawn here: skarnel.log has the message whole.)";
// The crash's message box, in the program started again for it (crash_report_set_box): an
// error box titled "Skarnel Dashrun" where a display can show one (the program's own window
// where SDL's box cannot be shown, and in a run with a frame limit); nothing without a
// display. Touches no file of the program's. The exit code.
int shell_crash_box(const char* text);
// The message's picture (SHELL_OVL_W x SHELL_OVL_H, 0xAARRGGBB).
void shell_message_picture(const char* text, uint32_t* pixels);
// A fatal start-up line (a refused argument or setting): printf-style, to the log and to the
// terminal the program was started from.
void shell_say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The usage text: every switch a player can give, the online ones among them, and the one the
// program starts itself with (the crash's message box).
const char* shell_usage(void);
// 1 when "--help" or "-h" is on the command line (among its options, before a "--").
int shell_wants_help(int argc, char** argv);
// 1 when "--version" is among the options of the command line.
int shell_wants_version(int argc, char** argv);
// The version line: the program's version, the build's date and time (in English), and the
// online version that another copy must have to race this one.
const char* shell_version(void);
// "--" ends the options: what follows are game files, whatever they start with. The index of
// the first "--" (argument 0 aside), or argc when there is none.
int shell_options_end(int argc, char** argv);
// The arguments after the "--" at argv[end] (argv[end + 1] .. argv[argc - 1]) moved to follow the
// n arguments left before it (argv[0] .. argv[n - 1]) once the options were read and removed;
// argv is closed by a null. The new count. Without a "--" (end == argc), n.
int shell_files_after_options(char** argv, int n, int end, int argc);
// 0 when every argument left on the command line is a path and there are at most two (the
// executable and the data file); for one before files_from that starts with '-' (a switch this
// program does not know) or a third path, the reason, the usage and SHELL_EXIT_COMMAND_LINE.
// Arguments from files_from on came after a "--": paths whatever they start with.
constexpr int SHELL_GAME_FILES = 2;
int shell_check_switches(int argc, char** argv, int files_from = 1 << 30);
// Flushes the log and ends the process with code (audio is stopped first once it exists).
// The cards' last changes go to their files first, never a card in the middle of a save
// (mcd_flush); a card whose changes could not be written says so in the log and on the
// terminal.
[[noreturn]] void shell_exit(int code);
// A normal end (a closed window, the frame limit, a quit, a stop signal): when the game is
// writing a memory card (mcd_busy) the game goes on until the cards have been quiet for
// their half second, at most SHELL_QUIT_WAIT_CYCLES of console time or SHELL_QUIT_WAIT_MS of
// wall time, and the program ends at a later call (every vertical blank makes one while the
// end waits, see shell_quitting); else it ends now with shell_exit(code). The first call's
// code is kept.
void shell_quit(int code);
constexpr uint64_t SHELL_QUIT_WAIT_CYCLES = 3 * PSX_CYCLES_PER_SECOND;
constexpr uint64_t SHELL_QUIT_WAIT_MS = 5000;
// 1 once a normal end has begun, or a stop signal asked for one.
int shell_quitting(void);
// What a stop signal asks (from the thread that takes the signals): the game ends as a
// closed window does, at its next vertical blank or look at the events. Always delivered.
bool shell_ask_quit(int signal);
// The program's card guards: an exit from inside the runtime (out of memory, a fatal error)
// writes the cards as shell_exit does, and a stop signal that ends the process at once
// (platform_set_last_words) writes each card's last whole image first.
void shell_install_card_guards(void);
// The cards at the end, on the game thread: mcd_flush, and a line in the log and on the
// terminal for each card whose changes could not be written. Once per process.
void shell_cards_end(void);
// A card file another copy of the game holds, where no profile screen lets the player choose
// another (SK_PROFILES=0, SK_PROFILE, headless): "memory card N (PATH) is in use by another copy
// of the game" on the terminal, in the log and in a box, and the program ends with
// SHELL_EXIT_STARTUP before the boot. holder: the other copy's process id, 0 when unknown.
[[noreturn]] void shell_card_in_use(uint32_t port, const char* path, int holder);
// The card files of the first boot become this program's (mcd_claim_files), or
// shell_card_in_use ends it. Not in online sessions, whose cards are in memory.
void shell_claim_cards(void);
// 1 when the run has a frame limit (SK_FRAMES set, not "0"): no one is there to close a
// message, so none waits for a click (the message window closes itself after two seconds).
int shell_frame_limited(void);

// The game-file paths from the remaining arguments, the defaults "ZNQPSX.EXE" and
// "ZNQPSX.BIG" under prefix. A relative argument is taken from start_dir, where the
// player started the program. 0, or SHELL_EXIT_COMMAND_LINE after logging the reason when
// a path does not fit size (a shortened path would name another file).
int shell_game_paths(int argc, char** argv, const char* prefix, const char* start_dir, char* exe,
                     char* big, int size);
// 0 when the card paths in SK_MEMCARD and SK_MEMCARD2 fit, else SHELL_EXIT_COMMAND_LINE
// after logging the reason.
int shell_check_card_paths(void);
// SK_FRAMES as a frame limit: unset or empty gives 0 (unlimited); a value must be a decimal number
// 0..2147483647 and nothing else. 1 with the limit in *frames, or 0 (refused).
int shell_parse_frames(const char* text, int* frames);
// The folders the game files are looked for in when no argument names them, in order:
// gamedata/ and the working folder itself, then the same two beside the program when that is
// another folder (a read-only install works in the user's data folder). prefix is what the
// file names are made with ("gamedata/" and "" in the working folder, absolute beside the
// program); folder is its full path (with its last slash), shown that path for the message,
// with what it is. A folder is listed once.
constexpr int SHELL_GAME_PLACES = 5;
struct shell_game_places {
    int count;
    char prefix[SHELL_GAME_PLACES][SHELL_PATH_MAX];
    char folder[SHELL_GAME_PLACES][SHELL_PATH_MAX];
    char shown[SHELL_GAME_PLACES][SHELL_PATH_MAX + 32];
};
void shell_game_places_make(const char* work_dir, const char* program_dir, shell_game_places* out);
// Where the data file is looked for when the command line names the executable alone: the
// executable's folder first (exe is its full path), then the places.
void shell_game_places_beside(const char* exe, shell_game_places* places);
// The game's file name in the folder prefix ("" the working folder) whatever its letter case:
// a copy from a disc is often all lower case. The name as the disc writes it when the folder
// holds it, else the first in byte order of the names that differ from it only in case (the
// log names the others and the one used). 1 with prefix and the name on disk in out, 0 when
// the folder holds no such regular file (a FIFO or a folder of the name is none).
int shell_game_file_find(const char* prefix, const char* name, char* out, int size);
// The first place that holds ZNQPSX.EXE in any letter case (its path into exe when given), or
// -1 (the working folder's own names are used then).
int shell_game_place_found(const shell_game_places* places, char* exe = nullptr, int size = 0);
// The "Game files not found" message, or 0 when both files open for reading. exe and big are
// the paths read; the message names each missing one as a full path (a relative one taken from
// work_dir). With places (the program looked for a file itself and found it in none of them)
// a file it looked for is named by its file name and every place looked in follows; the first
// `named` files (the executable, then the data file) came from the command line and are named
// by their full paths still.
int shell_missing_files_message(const char* exe, const char* big, const char* work_dir,
                                const shell_game_places* places, char* out, int size, int named = 0);
// The working folder: the program's folder (base) when it can be written, else the user's data
// folder ($XDG_DATA_HOME/skarnel or ~/.local/share/skarnel, made), else start_dir, the folder
// the program was started from. 0 with the folder in out; 1 when the player is to be told
// where the program works (start_dir, or a data folder because the program's own folder is
// not known), the log's line in note; -1 when no folder can be written, the reason in note.
int shell_pick_work_folder(const char* base, const char* start_dir, char* out, int size, char* note, int note_size);
// The command line's multiplayer options (--mp-frontend, --mp-race), removed from argv.
// 0, or SHELL_EXIT_COMMAND_LINE after logging the reason.
int shell_parse_multiplayer(int* argc, char** argv, int* frontend, int* race);

// ---------------------------------------------------------------------------
// Seams. Renderer (OpenGL): init null means there is no renderer, and the start-up takes
// the software path as with SK_SOFT; the other fields are used only after init returned 0.
struct shell_renderer_t {
    int (*init)(void); // 0 when the renderer runs
    void (*present)(SDL_Window* window, const gpu_display* display, const char* shot_name);
    void (*show_overlay)(SDL_Window* window, const uint32_t* picture);
    void (*show_video)(SDL_Window* window, const uint32_t* picture, int width, int height);
    int (*is_loading)(void);       // default 0
    void (*loading_reset)(void);   // default nothing
    uint32_t (*frame_sequence)(void); // default 0
    void (*request_capture)(void); // default nothing
    double (*take_times)(double* upload_ms, double* swap_ms); // default 0, 0
};
extern shell_renderer_t shell_renderer;

// Online layer and lobby. Defaults: no online play (parse keeps every argument and sets
// connect mode 0, nothing is ever active, the lobby is never shown, no session boots).
struct shell_online_t {
    int (*parse)(int* argc, char** argv, netplay_options* options, char* error, int size);
    void (*close)(void);
    int (*active)(void);
    int (*poll)(void); // 0 when the session failed
    const char* (*error)(void);
    int (*time_sync_delay_ms)(void);
    uint32_t (*current_tick)(void);
    void (*finish)(uint32_t last_tick);
    uint32_t (*buttons)(int player);
    void (*menu_init)(void);
    void (*native_reset)(void);
    int (*menu_active)(void);
    void (*menu_tick)(uint32_t buttons);
    const uint32_t* (*menu_frame)(void); // the 1920 x 1080 lobby canvas, null when hidden
    uint32_t (*menu_version)(void);
    int (*menu_event)(const SDL_Event* event); // 1 consumed
    int (*booting)(void);
    uint32_t (*boot_buttons)(int port, int frames);
    int (*session_accepts_input)(int frames);
    void (*clear_race_roster)(void);
    // The content fingerprint of the three files and the description; 1, or 0 with the
    // error text. Default: fails ("no online play in this build").
    int (*content_fingerprint)(const char* executable, const char* console_exe, const char* data,
                               const char* description, uint64_t* out, char* error, int size,
                               int (*progress)(void* context, const char* status), void* context);
    // Opens the session; non-zero when connected. Default 0.
    int (*open)(const netplay_options* options, uint64_t fingerprint,
                int (*progress)(void* context, const char* status), void* context);
    void (*bind_callbacks)(uint32_t (*sampler)(void), uint64_t (*hasher)(void));
    // Runs 0..2 race ticks through the tick body; 0 on failure (error() says why).
    int (*rollback_advance)(void (*tick_body)(void), uint32_t ticks);
    void (*menu_open)(void);
    // Mods: a car's identity (0 when there is none), and the local car ids of a race
    // roster (default: each identity's donor car).
    int (*describe_car)(uint32_t car, struct mods_car_identity* out);
    void (*set_race_roster)(int count, const struct mods_car_identity* identities, uint32_t* cars);
    // Waits up to ms for the peer's next packet. Default: returns at once.
    void (*wait_peer)(uint32_t ms);
};
extern shell_online_t shell_online;

// Front end: profile screen, intro and splash, the PC options page, the game's menus and
// the custom tracks. Defaults: no profile screen (nothing chosen), no intro, the page never
// open, no quit request, no overlay shown, no custom track.
struct shell_front_t {
    // 0 when a profile was chosen; present shows its 640 x 480 pictures (null headless)
    int (*profile_select)(SDL_Window* window, void (*present)(const uint32_t* picture));
    const char* (*profile_settings_path)(void);
    const char* (*profile_current)(void);
    int (*profile_created_original_assets)(void); // 0 or 1 to apply, else -1
    int (*intro)(SDL_Window* window); // 0 when the window was closed during it
    int (*quit_requested)(void);
    int (*main_menu_overlay_active)(void);
    int (*pc_options_overlay_active)(void);
    int (*settings_is_open)(void);
    const uint32_t* (*settings_pc_frame)(void); // 1920 x 1080 page picture, or null
    void (*settings_render)(uint32_t* overlay);
    int (*settings_event)(const SDL_Event* event, SDL_Window* window); // 1 consumed
    int (*in_race)(void);
    int (*pause_menu_active)(void);
    int (*track_respawn)(void);  // 1 when taken (a custom track in force)
    int (*track_validate)(void); // 1 when taken
};
extern shell_front_t shell_front;

void shell_set_defaults(void); // the three seams back to their defaults

// Connects the OpenGL renderer: its capture, art and mesh seams, the start-up's renderer
// seam, the presentation's picture sources (the PC options page, the settings overlay, the
// lobby) and the settings' renderer switches (bloom, user shader).
void shell_install_renderer(void);

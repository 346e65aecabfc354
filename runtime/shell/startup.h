// Inside the shell: the start-up's steps, each in the file of its job, that SDL_main
// (startup.cpp) takes in this order: the working folder and the log (work_folder.cpp), the
// command line and the run's switches (command_line.cpp), the game files (game_files.cpp),
// SDL's video and the game window (game_window.cpp), then the restart loop of the sessions
// (sessions.cpp). A refusal ends the program from the step that meets it, with its message
// (report.cpp).
#pragma once
#include <cstdint>

#include "runtime/shell/shell.h"

// The "Game files not found" message with every place looked in, each a full path, and the
// no-display line after it.
constexpr int SHELL_NO_DISPLAY_SIZE = 320;
constexpr int SHELL_MISSING_MESSAGE_SIZE = 600 + (SHELL_GAME_PLACES + SHELL_GAME_FILES) * SHELL_PATH_MAX;

// ---------------------------------------------------------------------------
// The start-up's messages (report.cpp).
// The text as shell_report shows it, then the end with code (shell_exit).
[[noreturn]] void shell_fail(const char* text, int code);
// A game file that is not the game's: the message, the file and what is wrong with it;
// SHELL_EXIT_STARTUP.
[[noreturn]] void shell_fail_file(const char* message, const char* path, const char* what, const char* why);
// The text SDL's message box is given, and in *over the window it is shown over (left as it
// is, or null): a text beyond ASCII goes to zenity where it is found (SDL uses it only for a
// box without a parent window), else it goes without its characters beyond Latin-1, which
// SDL's own box cannot draw, and says that the log has it whole.
std::string shell_box_text(const char* text, int zenity, SDL_Window** over);

// ---------------------------------------------------------------------------
// The working folder and the log (work_folder.cpp).
// The working folder (shell_pick_work_folder): the program's own when writable, else the
// user's data folder, else the folder the program was started from (start_dir), which the log
// and the terminal are told of once the log is open; entered, and the program's folder
// remembered (shell_program_dir) for the look beside the program. Where no folder can be
// written the program ends with the reason (SHELL_EXIT_STARTUP).
void shell_enter_work_folder(const char* start_dir);
const char* shell_program_dir(void); // "" when SDL does not know it
// The log: standard error reopened onto "skarnel.log" (SK_SESSION_LOG's file; none with
// SK_NOLOG), the last run's kept as "<log>.1", and a line when that run crashed.
void shell_open_log(void);
// Once a write to the log has failed (a full disk), the terminal is told, once; error: the
// system's error of that write, 0 when not known.
void shell_log_check(int error);

// ---------------------------------------------------------------------------
// The command line and the run's switches (command_line.cpp).
// The multiplayer roles and the online layer's options, taken out of argv, and the check of
// what is left (the game files only): 0, or the exit code after the reason was said.
int shell_read_command_line(int* argc, char** argv);
// The run's switches that the start-up reads once (SK_HEADLESS, SK_FRAMES, SK_SHOT, and
// headless whether the pictures are rasterised): 0, or SHELL_EXIT_COMMAND_LINE after the
// reason was said.
int shell_read_switches(void);

// ---------------------------------------------------------------------------
// The game files (game_files.cpp).
// session_exe and session_big from the command line, else from the first place that holds
// the executable; the card paths checked. 0, or SHELL_EXIT_COMMAND_LINE after the reason was
// said. start_dir: where the player started the program.
int shell_find_game_files(int argc, char** argv, const char* start_dir);
// The missing files' message for the files found (see shell_missing_files_message), or 0
// when both open.
int shell_game_files_missing(char* out, int size);
// Ends the program with the missing files' message when a game file is missing.
void shell_check_game_files(void);

// ---------------------------------------------------------------------------
// SDL's video and the game window (game_window.cpp).
// SDL started (its video, pads and controllers unless headless); a run that is not headless
// without a display to show its window on ends with the no-display line (after the missing
// files' message when files are missing too).
void shell_start_video(void);
// The way round a crash while the window opens, for the crash's report: SDL_VIDEODRIVER=x11 on
// a Wayland desktop (WAYLAND_DISPLAY set) where the program was not told to use X11 already;
// else null.
const char* shell_window_way_round(void);
// The game window (not headless): at the settings' place and size, fitted into its display,
// with the OpenGL renderer, else (SK_SOFT, or no OpenGL) SDL's software renderer.
void shell_open_window(void);
// A black overlay picture presented (before and after the intro).
void shell_show_black(void);

// ---------------------------------------------------------------------------
// The sessions (sessions.cpp).
// A multiplayer session from the command line: its settings (no local play, the new assets, no
// autosave), the cards in memory, and the online layer closed at the program's end.
void shell_vanilla_start(void);
// The restart point and the restart loop, from the entry of the console executable; the exit
// code when the game returned.
int shell_run_sessions(uint32_t entry);

// ---------------------------------------------------------------------------
// The game thread (game_thread.cpp): 1 on the thread that runs SDL_main.
int shell_on_game_thread(void);

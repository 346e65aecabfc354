// Paths and the working directory. The program works in its own folder when it may write
// there, else in the user's data folder, so an installed program can keep its log,
// settings, profiles and screenshots.
#pragma once
#include <cstddef>

constexpr size_t PLATFORM_PATH_MAX = 4096;

// The program's file as this platform names it ("skarnel" here, "skarnel.exe" on Windows),
// for the texts that tell the player where to put the game's files.
extern const char* const PLATFORM_PROGRAM_FILE;

// The running program's own file. 0, or -1 (out emptied) when it cannot be told or does
// not fit.
int platform_executable_path(char* out, size_t size);
// The current directory. 0, or -1 (out emptied).
int platform_current_dir(char* out, size_t size);
int platform_change_dir(const char* path); // 0 or -1
// 1 when a file can be created in the folder (tried, not guessed from permission bits).
int platform_dir_writable(const char* dir);
// Creates the folder and its missing parents (beneath the content folder for its paths, see
// files.h). 0 when it exists afterwards, else -1.
int platform_make_dirs(const char* path);
// The per-user data folder of the program: $XDG_DATA_HOME/skarnel, or
// $HOME/.local/share/skarnel when XDG_DATA_HOME is unset or not absolute. -1 when neither
// gives an absolute folder or the result does not fit.
int platform_data_dir(char* out, size_t size);
// The working folder: base when it is writable, else the data folder (created when
// missing). 0 with out set, -1 when neither can be used.
int platform_pick_work_dir(const char* base, char* out, size_t size);
// path made absolute against dir (an absolute path is copied as it is). 0 or -1.
int platform_absolute_path(const char* path, const char* dir, char* out, size_t size);

// Inside the platform layer: what the player files' functions (files_*_posix.cpp) share. A
// file's place for the *at calls, the renames that never replace, the writing of a write's own
// temporary file and its rename over the file, and the reading of an opened file.
#pragma once
#include <climits>
#include <cstddef>
#include <sys/types.h>

// Room for a path and the suffix of a temporary or set-aside name.
constexpr size_t FILES_PATH_CAP = PATH_MAX + 16;

// a and b joined into out (cap bytes); false when they do not fit.
bool files_join(char* out, size_t cap, const char* a, const char* b);

// The folder that holds path ("." for a bare name), cut to cap bytes. Async-signal-safe.
void files_folder_of(const char* path, char* out, size_t cap);
// Flushes the folder that holds path; the rename before it is made either way.
void files_flush_folder(const char* path);

// Renames from to to in the folder dir (AT_FDCWD: paths) without replacing what to names:
// false with errno EEXIST when something is there.
bool files_rename_noreplace_at(int dir, const char* from, const char* to);

// A file's folder: AT_FDCWD with the whole path as the name, or a folder opened beneath the
// content folder with the last component as the name.
struct files_place {
    int dir;
    const char* name;
    const char* path; // for the folder's flush when dir is AT_FDCWD
};

// Writes the bytes to a new temporary file of the file name's own in the folder dir
// ("<name>.tmp.<pid>.<n>", its name to tmp, FILES_PATH_CAP long) with the given mode, flushed
// and closed; the crashed writes' temporary files of the name go first. True when the file is
// complete on disk; false with errno the reason and the file removed (or, at a test seam's
// simulated crash, left as it is).
bool files_write_own_temp(int dir, const char* name, char* tmp, const void* data, size_t size, mode_t mode);
// Renames the flushed temporary file over the file, then flushes the folder; 0, or -1 with
// the temporary file gone (or left as it is at a simulated crash).
int files_rename_over(const files_place& at, const char* tmp);

// Reads up to cap bytes from the descriptor's start into buf and closes it; *got holds how
// many were read, also after an error. PLATFORM_FILE_OK or PLATFORM_FILE_UNREADABLE.
int files_read_and_close(int fd, void* buf, size_t cap, size_t* got);

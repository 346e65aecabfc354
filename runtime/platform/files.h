// Files that hold the player's data (memory-card images): read them whole, replace them so
// that a crash at any moment leaves the old or the new file, and move a damaged one aside
// without ever overwriting another file. Every input file of the program (the game files,
// cards, settings, sounds, pictures) is opened through platform_files_open, so nothing
// waits on a FIFO or a device put in a file's place.
//
// Paths in the folder of downloaded content (PLATFORM_CONTENT_FOLDER, "mods": mods, their cars
// and sounds, tracks and their side files) come from archives, and archives keep symbolic
// links. Every function here and in folders.h and paths.h resolves such a path beneath that
// folder: a link may lead anywhere inside it, but a link out of it (an absolute link, or a
// ".." past the folder) is refused with one log line naming the link, and the path counts as
// missing. A write never goes through a link: a file to replace that is a link is refused and
// logged, and the rename replaces the name, not what a link names. The folder itself, and
// every other path (the player's cards, settings, profiles, music, shaders), follow links as
// the player made them.
#pragma once
#include <cstddef>
#include <cstdio>

// The folder of downloaded content, relative to the working folder.
inline constexpr const char* PLATFORM_CONTENT_FOLDER = "mods";

// The folder of the program's own pictures, fonts and movie, relative to the working folder.
// An installed program whose working folder is the user's data folder still has them beside
// itself: a read of a missing path below this folder is tried again below the program's
// folder (see platform_files_set_program_dir).
inline constexpr const char* PLATFORM_RESOURCES_FOLDER = "resources";
// The program's own folder for that second look (null or empty: none). Start-up sets it.
void platform_files_set_program_dir(const char* dir);
// The path a read of path uses: path itself, or for a "resources/" path missing in the working
// folder the same path below the program's folder when something is there. 0 with out set,
// -1 when it does not fit.
int platform_files_resolve(const char* path, char* out, size_t size);

// What platform_files_read found.
constexpr int PLATFORM_FILE_OK = 0;
constexpr int PLATFORM_FILE_MISSING = 1;    // no file at that path
constexpr int PLATFORM_FILE_UNREADABLE = 2; // a file is there but cannot be opened or read

// Opens an input file for reading without waiting on it. Only a regular file is read: a FIFO,
// a device or a folder in its place counts as missing, so start-up neither hangs on it nor
// reads from it. Returns a descriptor, or -1 with *status (when given) set to
// PLATFORM_FILE_MISSING or PLATFORM_FILE_UNREADABLE.
int platform_files_open_fd(const char* path, int* status = nullptr);
// The same as a binary stream ("rb"); null when the file is missing or cannot be read.
FILE* platform_files_open(const char* path, int* status = nullptr);
// What an open of the input file would find: PLATFORM_FILE_OK, _MISSING or _UNREADABLE.
int platform_files_probe(const char* path);
void platform_files_close_fd(int fd);

// What a query finds of a regular file: its size, its modification time (nanoseconds since
// 1970) and its identity on the system (device and file number).
struct platform_file_info {
    long long size;
    long long mtime_ns;
    unsigned long long device, inode;
};
// Queries the file at path (a link is followed). PLATFORM_FILE_OK with *out filled for a
// regular file; PLATFORM_FILE_MISSING when nothing is there or it is no regular file (a
// FIFO, a device, a folder); PLATFORM_FILE_UNREADABLE when the system refused the query.
int platform_files_query(const char* path, platform_file_info* out);
// The same of a descriptor that platform_files_open_fd returned.
int platform_files_query_fd(int fd, platform_file_info* out);
// Reads up to cap bytes at the descriptor's position: the count, 0 at the end, -1 on error.
long platform_files_read_some(int fd, void* buf, size_t cap);

// 1 when something other than a regular file is at path, links followed (a folder, a FIFO,
// a device): what an input file's reader that says nothing for a missing file says something
// for. 0 for a regular file, for nothing there and for a refused link.
int platform_files_other_kind(const char* path);

// The system's text for an error code (errno) that a failed write left, for the log and for
// the player: "No space left on device".
const char* platform_error_text(int error);
// The same from the program's own table of the errors a player's file fails with, any other
// as "error N" in buf (at most size bytes, terminated). Async-signal-safe.
const char* platform_error_text_safe(int error, char* buf, size_t size);

// 1 when a file is at path (a link is followed) that the player made read-only: no write
// permission bit, or not writable by this process. platform_files_replace never replaces
// such a file, and nothing else may move it or write over it.
int platform_files_read_only(const char* path);

// Reads at most cap bytes from the start of the file into buf; *got receives how many.
// A file longer than cap is not an error (the rest is not read). Opened as above.
int platform_files_read(const char* path, void* buf, size_t cap, size_t* got);

// Replaces the file at path with the bytes: they go to a temporary file of this write's own
// in the same folder ("<file>.tmp.<pid>.<n>", made new), which is flushed to disk and renamed
// over the old file; then the folder is flushed. Two programs writing one file never share a
// temporary file; one left by a write that crashed (its program gone) is removed at the next
// write of the file, one whose program lives never.
// A crash leaves the old file or the new one, never a mixture. A symbolic link stays and
// the file it names is replaced (outside the content folder; in it a link is refused and
// logged, see above); the new file keeps the old one's permissions (0644 for a
// new file). A file the player made read-only (no write permission bit, or not writable by
// this process) is never replaced. Returns 0, or -1 with the old file untouched, no
// temporary file left and errno the reason (EACCES for a read-only file, ELOOP for a link in
// the content folder, ENOLINK for a link whose file is missing, ENOSPC for a full disk ...).
int platform_files_replace(const char* path, const void* data, size_t size);

// 1 when path is a symbolic link whose file is missing (a link into a folder that is not
// mounted); what the link says goes to target (cap bytes, cut when longer). 0 otherwise.
// platform_files_replace refuses such a path with ENOLINK and leaves the link as it is.
int platform_files_dangling_link(const char* path, char* target, size_t cap);

// Creates the file at path with the bytes, crash-safe as platform_files_replace, but never
// over an existing file: a file (or link) already at path, or one that appears before the
// rename, makes it fail. Returns 0, or -1 with nothing changed and no temporary file left.
int platform_files_create(const char* path, const void* data, size_t size);

// Calls each with the path of every temporary file that a write of path left and whose
// program has ended (the names platform_files_replace makes, "<file>.tmp.<pid>.<n>"), in the
// order of their names; the file is not touched. For the start's look at a write the program
// did not finish.
void platform_files_abandoned_temps(const char* path, void (*each)(const char* temp, void* ctx), void* ctx);

// Renames the file to path + suffix, or, when that name is taken, path + suffix + ".2",
// ".3" ... up to ".999"; an existing file is never replaced. The name used goes to out
// (cap bytes). Returns 0, or -1 when no rename was possible (the file stays where it was).
int platform_files_set_aside(const char* path, const char* suffix, char* out, size_t cap);
// Renames the regular file at path (not a link, device or FIFO) to kept, replacing what
// kept names: the previous generation of a file such as the log. 0, or -1 when nothing was
// renamed.
int platform_files_keep_previous(const char* path, const char* kept);
// The same under another name: path renamed to base, or base + ".2", ".3" ... (in the same
// folder as path, for a rename to work).
int platform_files_set_aside_as(const char* path, const char* base, char* out, size_t cap);

// Files of this user only, for the small state one copy of the program leaves for another on
// the same machine. platform_files_replace_private replaces the file as
// platform_files_replace does, but never through a link: a symbolic link, anything but a
// regular file, or a file of another user at path makes it fail with nothing written; a new
// file is readable by this user only (0600). platform_files_read_private reads as
// platform_files_read, but only a regular file of this user, never through a link (anything
// else counts as missing). platform_files_remove_private deletes such a file (0), else
// leaves what is there (-1).
int platform_files_replace_private(const char* path, const void* data, size_t size);
int platform_files_read_private(const char* path, void* buf, size_t cap, size_t* got);
int platform_files_remove_private(const char* path);
// 1 when path is a folder (not a link) of this user that no other user may write into.
int platform_folder_private(const char* path);

// The steps of a replacement, for the crash tests.
constexpr int PLATFORM_SAVE_PARTIAL = 0; // half of the bytes are in the temporary file
constexpr int PLATFORM_SAVE_WRITTEN = 1; // all bytes written, not yet flushed
constexpr int PLATFORM_SAVE_SYNCED = 2;  // the temporary file is flushed
constexpr int PLATFORM_SAVE_RENAMED = 3; // renamed over the old file, folder not flushed
constexpr int PLATFORM_SAVE_DONE = 4;    // the folder is flushed

// What a replacement tells of the flushes and renames it made.
constexpr int PLATFORM_SEEN_FLUSH = 0;        // the temporary file flushed (its name)
constexpr int PLATFORM_SEEN_RENAME = 1;       // renamed over the file (the file's name)
constexpr int PLATFORM_SEEN_FLUSH_FOLDER = 2; // the file's folder flushed (the folder, or the
                                              // file's path beneath the content folder)

// The files' test seams. The defaults are the product's: a replacement never stops, nobody is
// told of its steps, and the content folder's paths are resolved by the kernel where it can.
struct platform_files_hooks_t {
    // Called at every step of a replacement (PLATFORM_SAVE_...); a non-zero result stops it
    // right there, as a crash would, without any clean-up, and the replacement returns -1.
    // Called from the last-resort writer too (signal context).
    int (*crash_at)(int step);
    // Told of every flush and rename a replacement made, as it is made (PLATFORM_SEEN_...).
    void (*seen)(int op, const char* name);
    // Non-zero: the content folder's paths resolve by the component walk even where the
    // kernel has openat2.
    int (*walk_beneath)(void);
};
extern platform_files_hooks_t platform_files_hooks;
void platform_files_hooks_set_defaults(void);

// Forgets which refused links of the content folder the log named (each is named once), for
// tests.
void platform_files_forget_refusals(void);

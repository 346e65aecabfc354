// Moving a player's file aside on POSIX systems: a rename that never replaces another file (a
// damaged card, a newer image a cut write left), and the previous generation of a file kept
// under one name (the last run's log).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "runtime/platform/files.h"
#include "runtime/platform/files_shared.h"

int platform_files_set_aside(const char* path, const char* suffix, char* out, size_t cap) {
    if (!path || !*path || !suffix) return -1;
    char base[FILES_PATH_CAP];
    if (!files_join(base, sizeof base, path, suffix)) return -1;
    return platform_files_set_aside_as(path, base, out, cap);
}

int platform_files_set_aside_as(const char* path, const char* base, char* out, size_t cap) {
    if (!path || !*path || !base || !*base || !out || cap == 0) return -1;
    char name[FILES_PATH_CAP];
    for (int i = 1; i <= 999; i++) {
        int n = i == 1 ? std::snprintf(name, sizeof name, "%s", base)
                       : std::snprintf(name, sizeof name, "%s.%d", base, i);
        if (n < 0 || (size_t)n >= sizeof name || (size_t)n >= cap) return -1;
        if (files_rename_noreplace_at(AT_FDCWD, path, name)) {
            std::memcpy(out, name, (size_t)n + 1);
            files_flush_folder(name);
            return 0;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

int platform_files_keep_previous(const char* path, const char* kept) {
    struct stat st;
    if (!path || !*path || !kept || !*kept) return -1;
    // Only a regular file of that name: never a link's file elsewhere, a device (a log on
    // /dev/null) or a FIFO.
    if (::lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return ::rename(path, kept) == 0 ? 0 : -1;
}

// Files of this user only on POSIX systems, for the state one copy of the program leaves for
// another: written as a replacement that never goes through a link nor over another user's
// file, read only from a regular file of this user, never through a link.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/platform/files.h"
#include "runtime/platform/files_shared.h"

namespace {
// A regular file of this user at path, looked at without following a link: 1 yes, 0 nothing
// there, -1 something else (a link, another kind, another user's file).
int own_regular(const char* path, struct stat* st) {
    if (::lstat(path, st) != 0) return errno == ENOENT ? 0 : -1;
    return S_ISREG(st->st_mode) && st->st_uid == ::geteuid() ? 1 : -1;
}
} // namespace

int platform_files_replace_private(const char* path, const void* data, size_t size) {
    if (!path || !*path || (size && !data)) return -1;
    char tmp[FILES_PATH_CAP];
    struct stat st;
    int found = own_regular(path, &st);
    if (found < 0) return -1;
    if (found && platform_files_read_only(path)) return -1;
    if (!files_write_own_temp(AT_FDCWD, path, tmp, data, size, found ? st.st_mode & 0600 : 0600)) return -1;
    // The rename replaces the name itself: a link planted meanwhile is replaced, and the
    // file it named is left alone.
    return files_rename_over(files_place{AT_FDCWD, path, path}, tmp);
}

int platform_files_read_private(const char* path, void* buf, size_t cap, size_t* got) {
    *got = 0;
    if (!path || !*path) return PLATFORM_FILE_MISSING;
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == EACCES ? PLATFORM_FILE_UNREADABLE : PLATFORM_FILE_MISSING;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return PLATFORM_FILE_MISSING;
    }
    return files_read_and_close(fd, buf, cap, got);
}

int platform_files_remove_private(const char* path) {
    struct stat st;
    if (!path || !*path || own_regular(path, &st) != 1) return -1;
    return ::unlink(path) == 0 ? 0 : -1;
}

int platform_folder_private(const char* path) {
    struct stat st;
    if (!path || !*path || ::lstat(path, &st) != 0) return 0;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && !(st.st_mode & (S_IWGRP | S_IWOTH)) ? 1 : 0;
}

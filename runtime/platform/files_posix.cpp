// Player files on POSIX systems: open/read/write/fsync/rename, renameat2 without replace;
// input files opened without blocking and read only when they are regular files.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/platform/files.h"

int (*platform_files_crash_at)(int step);

namespace {

constexpr size_t PATH_CAP = PATH_MAX + 16;

bool crash(int step) { return platform_files_crash_at && platform_files_crash_at(step) != 0; }

bool write_all(int fd, const unsigned char* p, size_t n) {
    while (n > 0) {
        ssize_t k = ::write(fd, p, n);
        if (k < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += k;
        n -= (size_t)k;
    }
    return true;
}

bool join(char* out, size_t cap, const char* a, const char* b) {
    int n = std::snprintf(out, cap, "%s%s", a, b);
    return n >= 0 && (size_t)n < cap;
}

// The folder that holds path, for its flush.
void folder_of(const char* path, char* out, size_t cap) {
    const char* slash = std::strrchr(path, '/');
    if (!slash) {
        std::snprintf(out, cap, ".");
    } else if (slash == path) {
        std::snprintf(out, cap, "/");
    } else {
        size_t n = (size_t)(slash - path);
        if (n >= cap) n = cap - 1;
        std::memcpy(out, path, n);
        out[n] = 0;
    }
}

void flush_folder(const char* path) {
    char dir[PATH_CAP];
    folder_of(path, dir, sizeof dir);
    int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd); // some file systems cannot flush a folder; the rename is made either way
    ::close(fd);
}

// Renames without replacing: renameat2 where the file system has it, else a hard link and
// an unlink, else (no hard links either) a check and a rename.
bool rename_noreplace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    if (::link(from, to) == 0) {
        ::unlink(from);
        return true;
    }
    if (errno == EEXIST) return false;
    struct stat st;
    if (::lstat(to, &st) == 0) {
        errno = EEXIST;
        return false;
    }
    if (errno != ENOENT) return false;
    return ::rename(from, to) == 0;
}

// Writes the bytes to the temporary file tmp with the given mode and flushes it, stopping at
// the test seam's crash steps. True when the file is complete on disk; false with the file
// removed on a failure, or left as it is at a simulated crash.
bool write_temp(const char* tmp, const void* data, size_t size, mode_t mode) {
    // A temporary file left by a crash is ours: start it afresh.
    ::unlink(tmp);
    int fd = ::open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    size_t half = size / 2;
    bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, bytes, half);
    // (A simulated crash closes the descriptor only so that the test process does not
    // run out of them; the file is left as it is.)
    if (ok && crash(PLATFORM_SAVE_PARTIAL)) {
        ::close(fd);
        return false;
    }
    ok = ok && write_all(fd, bytes + half, size - half);
    if (ok && crash(PLATFORM_SAVE_WRITTEN)) {
        ::close(fd);
        return false;
    }
    ok = ok && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok && crash(PLATFORM_SAVE_SYNCED)) return false;
    if (!ok) ::unlink(tmp);
    return ok;
}

// Renames the flushed temporary file over target, then flushes the folder; 0, or -1 with
// the temporary file gone (or left as it is at a simulated crash).
int rename_over(const char* tmp, const char* target) {
    if (::rename(tmp, target) != 0) {
        ::unlink(tmp);
        return -1;
    }
    if (crash(PLATFORM_SAVE_RENAMED)) return -1;
    flush_folder(target);
    if (crash(PLATFORM_SAVE_DONE)) return -1;
    return 0;
}

// Reads up to cap bytes from the descriptor's start into buf and closes it; *got holds how
// many were read, also after an error.
int read_and_close(int fd, void* buf, size_t cap, size_t* got) {
    unsigned char* p = static_cast<unsigned char*>(buf);
    size_t n = 0;
    int status = PLATFORM_FILE_OK;
    while (n < cap) {
        ssize_t k = ::read(fd, p + n, cap - n);
        if (k < 0) {
            if (errno == EINTR) continue;
            status = PLATFORM_FILE_UNREADABLE;
            break;
        }
        if (k == 0) break;
        n += (size_t)k;
    }
    ::close(fd);
    *got = n;
    return status;
}

} // namespace

int platform_files_open_fd(const char* path, int* status) {
    int dummy;
    if (!status) status = &dummy;
    *status = PLATFORM_FILE_MISSING;
    if (!path || !*path) return -1;
    // Without O_NONBLOCK the open of a FIFO waits for a writer (for ever, and past SIGTERM
    // handling in a game thread); with it the open returns at once and fstat tells the kind.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *status = errno == ENOENT || errno == ENOTDIR ? PLATFORM_FILE_MISSING
                                                      : PLATFORM_FILE_UNREADABLE;
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        *status = PLATFORM_FILE_UNREADABLE;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1; // a FIFO, device or folder is no input file: missing
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    *status = PLATFORM_FILE_OK;
    return fd;
}

FILE* platform_files_open(const char* path, int* status) {
    int fd = platform_files_open_fd(path, status);
    if (fd < 0) return nullptr;
    FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        if (status) *status = PLATFORM_FILE_UNREADABLE;
    }
    return f;
}

namespace {
int file_info(const struct stat& st, platform_file_info* out) {
    if (!S_ISREG(st.st_mode)) return PLATFORM_FILE_MISSING;
    out->size = (long long)st.st_size;
    out->mtime_ns = (long long)st.st_mtim.tv_sec * 1000000000ll + st.st_mtim.tv_nsec;
    out->device = (unsigned long long)st.st_dev;
    out->inode = (unsigned long long)st.st_ino;
    return PLATFORM_FILE_OK;
}
} // namespace

int platform_files_query(const char* path, platform_file_info* out) {
    if (!path || !*path) return PLATFORM_FILE_MISSING;
    struct stat st;
    if (::stat(path, &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PLATFORM_FILE_MISSING : PLATFORM_FILE_UNREADABLE;
    return file_info(st, out);
}

int platform_files_query_fd(int fd, platform_file_info* out) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return PLATFORM_FILE_UNREADABLE;
    return file_info(st, out);
}

long platform_files_read_some(int fd, void* buf, size_t cap) {
    for (;;) {
        ssize_t n = ::read(fd, buf, cap);
        if (n >= 0) return (long)n;
        if (errno != EINTR) return -1;
    }
}

int platform_files_probe(const char* path) {
    int st = PLATFORM_FILE_MISSING;
    int fd = platform_files_open_fd(path, &st);
    if (fd >= 0) ::close(fd);
    return st;
}

void platform_files_close_fd(int fd) {
    if (fd >= 0) ::close(fd);
}

int platform_files_read(const char* path, void* buf, size_t cap, size_t* got) {
    *got = 0;
    int st = PLATFORM_FILE_MISSING;
    int fd = platform_files_open_fd(path, &st);
    if (fd < 0) return st;
    return read_and_close(fd, buf, cap, got);
}

int platform_files_read_only(const char* path) {
    struct stat st;
    if (!path || !*path || ::stat(path, &st) != 0) return 0;
    // The rename of a replacement would replace the file whatever its mode (and a superuser
    // may write anything), so the mode bits decide as well as the access check.
    if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) return 1;
    return ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0 ? 1 : 0;
}

int platform_files_replace(const char* path, const void* data, size_t size) {
    if (!path || !*path || (size && !data)) return -1;
    char target[PATH_CAP], tmp[PATH_CAP];
    if (!join(target, sizeof target, path, "")) return -1;
    struct stat st;
    mode_t mode = 0644;
    if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        char* real = ::realpath(path, nullptr);
        if (real) {
            bool fits = join(target, sizeof target, real, "");
            std::free(real);
            if (!fits) return -1;
        }
    }
    if (::stat(target, &st) == 0) {
        if (!S_ISREG(st.st_mode)) return -1;
        mode = st.st_mode & 07777;
        if (platform_files_read_only(target)) {
            errno = EACCES;
            return -1;
        }
    }
    if (!join(tmp, sizeof tmp, target, ".tmp")) return -1;
    if (!write_temp(tmp, data, size, mode)) return -1;
    return rename_over(tmp, target);
}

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
    char tmp[PATH_CAP];
    struct stat st;
    int found = own_regular(path, &st);
    if (found < 0) return -1;
    if (found && platform_files_read_only(path)) return -1;
    if (!join(tmp, sizeof tmp, path, ".tmp")) return -1;
    if (!write_temp(tmp, data, size, found ? st.st_mode & 0600 : 0600)) return -1;
    // The rename replaces the name itself: a link planted meanwhile is replaced, and the
    // file it named is left alone.
    return rename_over(tmp, path);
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
    return read_and_close(fd, buf, cap, got);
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

int platform_files_create(const char* path, const void* data, size_t size) {
    if (!path || !*path || (size && !data)) return -1;
    char tmp[PATH_CAP];
    struct stat st;
    if (::lstat(path, &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (!join(tmp, sizeof tmp, path, ".tmp")) return -1;
    if (!write_temp(tmp, data, size, 0644)) return -1;
    // The rename itself refuses a file that appeared in the meantime.
    if (!rename_noreplace(tmp, path)) {
        ::unlink(tmp);
        return -1;
    }
    if (crash(PLATFORM_SAVE_RENAMED)) return -1;
    flush_folder(path);
    if (crash(PLATFORM_SAVE_DONE)) return -1;
    return 0;
}

int platform_files_set_aside(const char* path, const char* suffix, char* out, size_t cap) {
    if (!path || !*path || !suffix || !out || cap == 0) return -1;
    char name[PATH_CAP];
    for (int i = 1; i <= 999; i++) {
        int n = i == 1 ? std::snprintf(name, sizeof name, "%s%s", path, suffix)
                       : std::snprintf(name, sizeof name, "%s%s.%d", path, suffix, i);
        if (n < 0 || (size_t)n >= sizeof name || (size_t)n >= cap) return -1;
        if (rename_noreplace(path, name)) {
            std::memcpy(out, name, (size_t)n + 1);
            flush_folder(name);
            return 0;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

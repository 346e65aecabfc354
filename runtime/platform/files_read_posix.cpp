// Reading the program's input files on POSIX systems: opened without blocking and read only
// when they are regular files; the paths of the content folder resolved beneath it
// (beneath_posix.cpp); a missing "resources/" path looked for again beside the program.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/platform/beneath.h"
#include "runtime/platform/files.h"
#include "runtime/platform/files_shared.h"

namespace {
char program_dir[4096];

// The second look's path for a relative "resources/" path, or null.
const char* beside_program(const char* path, char* out, size_t size) {
    if (!program_dir[0] || !path) return nullptr;
    size_t n = std::strlen(PLATFORM_RESOURCES_FOLDER);
    if (std::strncmp(path, PLATFORM_RESOURCES_FOLDER, n) != 0 || path[n] != '/') return nullptr;
    return files_join(out, size, program_dir, path) ? out : nullptr;
}

// Opens the input file at path itself (no second look) as platform_files_open_fd does.
int open_input(const char* path, int* status) {
    int dummy;
    if (!status) status = &dummy;
    *status = PLATFORM_FILE_MISSING;
    if (!path || !*path) return -1;
    // Without O_NONBLOCK the open of a FIFO waits for a writer (for ever, and past SIGTERM
    // handling in a game thread); with it the open returns at once and fstat tells the kind.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const char* rest;
    int fd = beneath_path(path, &rest) ? beneath_open(path, flags) : ::open(path, flags);
    if (fd < 0) {
        // A link refused beneath the content folder (EXDEV, logged) or a loop of links: missing.
        *status = errno == ENOENT || errno == ENOTDIR || errno == EXDEV || errno == ELOOP ? PLATFORM_FILE_MISSING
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
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    *status = PLATFORM_FILE_OK;
    return fd;
}

// A query's record of what stat found: only a regular file is one.
int file_info(const struct stat& st, platform_file_info* out) {
    if (!S_ISREG(st.st_mode)) return PLATFORM_FILE_MISSING;
    out->size = (long long)st.st_size;
    out->mtime_ns = (long long)st.st_mtim.tv_sec * 1000000000ll + st.st_mtim.tv_nsec;
    out->device = (unsigned long long)st.st_dev;
    out->inode = (unsigned long long)st.st_ino;
    return PLATFORM_FILE_OK;
}

// What is at path, links followed (beneath the content folder for its paths): 0, or -1 with
// errno set.
int stat_path(const char* path, struct stat* st) {
    const char* rest;
    if (!beneath_path(path, &rest)) return ::stat(path, st);
    int fd = beneath_open(path, O_PATH);
    if (fd < 0) return -1;
    int r = ::fstat(fd, st);
    int e = errno;
    ::close(fd);
    errno = e;
    return r;
}
} // namespace

void platform_files_set_program_dir(const char* dir) {
    program_dir[0] = 0;
    if (!dir || !*dir || std::strlen(dir) + 2 >= sizeof program_dir) return;
    size_t n = std::strlen(dir);
    std::snprintf(program_dir, sizeof program_dir, "%s%s", dir, dir[n - 1] == '/' ? "" : "/");
}

int platform_files_resolve(const char* path, char* out, size_t size) {
    if (!path || !out || size == 0) return -1;
    struct stat st;
    char other[4096];
    const char* second = beside_program(path, other, sizeof other);
    if (second && ::stat(path, &st) != 0 && errno == ENOENT && ::stat(second, &st) == 0) path = second;
    if (std::strlen(path) >= size) return -1;
    std::memcpy(out, path, std::strlen(path) + 1);
    return 0;
}

int platform_files_open_fd(const char* path, int* status) {
    int local;
    int* st = status ? status : &local;
    int fd = open_input(path, st);
    char other[4096];
    const char* second;
    if (fd < 0 && *st == PLATFORM_FILE_MISSING && (second = beside_program(path, other, sizeof other)))
        fd = open_input(second, st);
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

int platform_files_query(const char* path, platform_file_info* out) {
    if (!path || !*path) return PLATFORM_FILE_MISSING;
    struct stat st;
    char other[4096];
    const char* second;
    if (stat_path(path, &st) != 0 && errno == ENOENT && (second = beside_program(path, other, sizeof other)))
        path = second;
    if (stat_path(path, &st) != 0)
        return errno == ENOENT || errno == ENOTDIR || errno == EXDEV || errno == ELOOP ? PLATFORM_FILE_MISSING
                                                                                      : PLATFORM_FILE_UNREADABLE;
    return file_info(st, out);
}

int platform_files_other_kind(const char* path) {
    struct stat st;
    if (!path || !*path || stat_path(path, &st) != 0) return 0;
    return S_ISREG(st.st_mode) ? 0 : 1;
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
    return files_read_and_close(fd, buf, cap, got);
}

int files_read_and_close(int fd, void* buf, size_t cap, size_t* got) {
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

// Replacing the player's files on POSIX systems: the bytes go to a temporary file of the
// write's own (open, write, fsync), which is renamed over the file (renameat2 without replace
// for a new file), and the folder is flushed; the temporary files of crashed writes are
// found and removed; the last-resort writer's replacement under names fixed beforehand. The
// paths of the content folder are written in their folder opened beneath it (beneath_posix.cpp).
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/platform/beneath.h"
#include "runtime/platform/crash.h"
#include "runtime/platform/files.h"
#include "runtime/platform/files_shared.h"

namespace {

int never_stop(int) { return 0; }
void tell_nobody(int, const char*) {}
int kernel_resolves(void) { return 0; }
constexpr platform_files_hooks_t HOOKS_DEFAULT = {never_stop, tell_nobody, kernel_resolves};

// A simulated crash stops the replacement; the failure it reports says "Input/output error".
bool crash(int step) {
    if (platform_files_hooks.crash_at(step) == 0) return false;
    errno = EIO;
    return true;
}

// The test seam's record of a step the disk saw.
void seen(int op, const char* name) { platform_files_hooks.seen(op, name); }

bool flush_file(int fd, const char* name) {
    if (::fsync(fd) != 0) return false;
    seen(PLATFORM_SEEN_FLUSH, name);
    return true;
}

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

// The flush of the folder that holds the file at a place.
void flush_place(const files_place& at) {
    if (at.dir == AT_FDCWD) files_flush_folder(at.path);
    else if (::fsync(at.dir) == 0) seen(PLATFORM_SEEN_FLUSH_FOLDER, at.path);
}

// Writes the bytes to the new temporary file fd (named tmp in the folder dir) with the given
// mode, flushes and closes it, stopping at the test seam's crash steps. True when the file is
// complete on disk; false with the file removed and errno the reason on a failure, or left as
// it is at a simulated crash.
bool fill_temp(int dir, const char* tmp, int fd, const void* data, size_t size, mode_t mode) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    size_t half = size / 2;
    bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, bytes, half);
    // (A simulated crash closes the descriptor only so that the test process does not
    // run out of them; the file is left as it is.)
    if (ok && crash(PLATFORM_SAVE_PARTIAL)) {
        ::close(fd);
        errno = EIO;
        return false;
    }
    ok = ok && write_all(fd, bytes + half, size - half);
    if (ok && crash(PLATFORM_SAVE_WRITTEN)) {
        ::close(fd);
        errno = EIO;
        return false;
    }
    ok = ok && flush_file(fd, tmp);
    int e = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (ok && crash(PLATFORM_SAVE_SYNCED)) return false;
    if (!ok) {
        ::unlinkat(dir, tmp, 0);
        errno = e;
    }
    return ok;
}

// The last-resort writer's temporary file, its name fixed beforehand: a file of that name
// left by a crash is its own, started afresh (a link of that name goes, never what it names).
// Async-signal-safe.
bool write_temp(int dir, const char* tmp, const void* data, size_t size, mode_t mode) {
    ::unlinkat(dir, tmp, 0);
    int fd = ::openat(dir, tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    return fill_temp(dir, tmp, fd, data, size, mode);
}

// Every other write has a temporary name of its own beside the file, "<name>.tmp.<pid>.<n>",
// so two programs (or two writes) never share one. A name of that form whose program has
// ended, or of this program (its writes of one file follow each other), is a crashed write's
// and goes before the next write of the file; one whose program lives, or that a program holds
// locked (a program of another process namespace), is left alone.
std::atomic<unsigned> temp_serial;

// The process id of a temporary name of name's, or 0 when entry is no such name.
long temp_owner(const char* entry, const char* name) {
    size_t n = std::strlen(name);
    if (std::strncmp(entry, name, n) != 0 || std::strncmp(entry + n, ".tmp.", 5) != 0) return 0;
    const char* p = entry + n + 5;
    long pid = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        if ((pid = pid * 10 + (*p - '0')) > INT_MAX) return 0;
    if (*p++ != '.' || !(*p >= '0' && *p <= '9')) return 0;
    while (*p >= '0' && *p <= '9') p++;
    return *p ? 0 : pid;
}

bool temp_abandoned(int dir, const char* entry, long pid) {
    if (pid != (long)::getpid() && (::kill((pid_t)pid, 0) == 0 || errno != ESRCH)) return false;
    int fd = ::openat(dir, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// Opens the folder of the file name for reading its entries (dir AT_FDCWD: name is a path,
// else a name in the folder dir); -1 when it cannot. *base: the file's name in the folder.
int open_folder_of(int dir, const char* name, const char** base) {
    *base = name;
    if (dir != AT_FDCWD) return ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    char folder[FILES_PATH_CAP];
    files_folder_of(name, folder, sizeof folder);
    if (const char* slash = std::strrchr(name, '/')) *base = slash + 1;
    return ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Calls each(folder, entry) for every crashed write's temporary file of the file base in the
// folder (an open descriptor, closed here).
template <class Each> void each_abandoned_temp(int folder, const char* base, Each each) {
    if (folder < 0) return;
    DIR* d = ::fdopendir(folder);
    if (!d) {
        ::close(folder);
        return;
    }
    while (struct dirent* e = ::readdir(d)) {
        long pid = temp_owner(e->d_name, base);
        if (pid > 0 && temp_abandoned(folder, e->d_name, pid)) each(folder, e->d_name);
    }
    ::closedir(d);
}

// Removes the crashed writes' temporary files of the file name in the folder dir (AT_FDCWD:
// name is a path).
void remove_abandoned_temps(int dir, const char* name) {
    const char* base;
    const int folder = open_folder_of(dir, name, &base);
    each_abandoned_temp(folder, base, [](int at, const char* entry) { ::unlinkat(at, entry, 0); });
}


// 1 when the file, not followed, carries no write permission bit or this process may not
// write it (the rename of a replacement would replace it whatever its mode, and a superuser
// may write anything, so the mode bits decide as well as the access check).
int read_only_at(int dir, const char* name, const struct stat& st) {
    if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) return 1;
    return ::faccessat(dir, name, W_OK, AT_EACCESS | (dir == AT_FDCWD ? 0 : AT_SYMLINK_NOFOLLOW)) != 0 ? 1 : 0;
}

// Replaces the file at a place with the bytes, the temporary file tmp beside it (null: a name of
// its own); mode for a new file. The file, when there, must be a regular file that is not
// read-only.
int replace_at(const files_place& at, const char* tmp, const struct stat* old, const void* data, size_t size) {
    mode_t mode = 0644;
    if (old) {
        if (!S_ISREG(old->st_mode)) {
            errno = S_ISDIR(old->st_mode) ? EISDIR : EINVAL;
            return -1;
        }
        mode = old->st_mode & 07777;
        if (read_only_at(at.dir, at.name, *old)) {
            errno = EACCES;
            return -1;
        }
    }
    char own[FILES_PATH_CAP];
    if (!tmp) {
        if (!files_write_own_temp(at.dir, at.name, own, data, size, mode)) return -1;
        return files_rename_over(at, own);
    }
    if (!write_temp(at.dir, tmp, data, size, mode)) return -1;
    return files_rename_over(at, tmp);
}


// Beneath the content folder: the file's folder opened beneath it, a link in the file's
// place refused, the temporary file and the rename in that folder.
int replace_beneath(const char* path, const void* data, size_t size) {
    const char* name;
    int dir = beneath_parent(path, &name);
    if (dir < 0) return -1;
    struct stat st;
    int r = -1;
    bool there = ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (there && S_ISLNK(st.st_mode)) {
        beneath_write_refused(path);
        errno = ELOOP;
    } else if (!there && errno != ENOENT) {
        // (errno says why the file could not be looked at)
    } else {
        r = replace_at(files_place{dir, name, path}, nullptr, there ? &st : nullptr, data, size);
    }
    int e = errno;
    ::close(dir);
    errno = e;
    return r;
}

// The names a replacement of path writes: the file replaced (the path, or, for the player's
// own file linked into another folder such as a synced card, the file the link names, and
// the link stays) and the temporary file beside it, both FILES_PATH_CAP long. False with errno set:
// ENOLINK for a link whose file is missing (a folder not mounted: writing the new file in the
// link's place would lose the link and leave the player's file behind it), ENAMETOOLONG.
bool replaced_names(const char* path, char* target, char* tmp) {
    errno = ENAMETOOLONG;
    if (!files_join(target, FILES_PATH_CAP, path, "")) return false;
    struct stat st;
    if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        char* real = ::realpath(path, nullptr);
        if (real) {
            bool fits = files_join(target, FILES_PATH_CAP, real, "");
            std::free(real);
            if (!fits) {
                errno = ENAMETOOLONG;
                return false;
            }
        } else if (errno == ENOENT) {
            errno = ENOLINK;
            return false;
        }
    }
    errno = ENAMETOOLONG;
    return files_join(tmp, FILES_PATH_CAP, target, ".tmp");
}
} // namespace

platform_files_hooks_t platform_files_hooks = HOOKS_DEFAULT;
void platform_files_hooks_set_defaults(void) { platform_files_hooks = HOOKS_DEFAULT; }

bool files_join(char* out, size_t cap, const char* a, const char* b) {
    int n = std::snprintf(out, cap, "%s%s", a, b);
    return n >= 0 && (size_t)n < cap;
}

// The folder that holds path, for its flush (async-signal-safe: a last-resort write flushes
// its folder too).
void files_folder_of(const char* path, char* out, size_t cap) {
    const char* slash = std::strrchr(path, '/');
    if (!slash || slash == path) {
        out[0] = slash ? '/' : '.';
        out[1] = 0;
    } else {
        size_t n = (size_t)(slash - path);
        if (n >= cap) n = cap - 1;
        std::memcpy(out, path, n);
        out[n] = 0;
    }
}

void files_flush_folder(const char* path) {
    char dir[FILES_PATH_CAP];
    files_folder_of(path, dir, sizeof dir);
    int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // Some file systems cannot flush a folder; the rename is made either way.
    if (::fsync(fd) == 0) seen(PLATFORM_SEEN_FLUSH_FOLDER, dir);
    ::close(fd);
}

// Renames without replacing: renameat2 where the file system has it, else a hard link and
// an unlink, else (no hard links either) a check and a rename.
bool files_rename_noreplace_at(int dir, const char* from, const char* to) {
    if (::renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    if (::linkat(dir, from, dir, to, 0) == 0) {
        ::unlinkat(dir, from, 0);
        return true;
    }
    if (errno == EEXIST) return false;
    struct stat st;
    if (::fstatat(dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    if (errno != ENOENT) return false;
    return ::renameat(dir, from, dir, to) == 0;
}

// The temporary file is filled as fill_temp does.
bool files_write_own_temp(int dir, const char* name, char* tmp, const void* data, size_t size, mode_t mode) {
    remove_abandoned_temps(dir, name);
    for (int tries = 0;; tries++) {
        int n = std::snprintf(tmp, FILES_PATH_CAP, "%s.tmp.%ld.%u", name, (long)::getpid(), ++temp_serial);
        if (n < 0 || (size_t)n >= FILES_PATH_CAP) {
            errno = ENAMETOOLONG;
            return false;
        }
        int fd = ::openat(dir, tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX | LOCK_NB); // held until the file is closed
            return fill_temp(dir, tmp, fd, data, size, mode);
        }
        if (errno != EEXIST || tries >= 1000) return false;
    }
}

int files_rename_over(const files_place& at, const char* tmp) {
    if (::renameat(at.dir, tmp, at.dir, at.name) != 0) {
        int e = errno;
        ::unlinkat(at.dir, tmp, 0);
        errno = e;
        return -1;
    }
    seen(PLATFORM_SEEN_RENAME, at.name);
    if (crash(PLATFORM_SAVE_RENAMED)) return -1;
    flush_place(at);
    if (crash(PLATFORM_SAVE_DONE)) return -1;
    return 0;
}

void platform_files_abandoned_temps(const char* path, void (*each)(const char* temp, void* ctx), void* ctx) {
    const char* base;
    const int folder = open_folder_of(AT_FDCWD, path, &base);
    const char* slash = std::strrchr(path, '/');
    // A few names at most (one a crashed write): gathered first, so each may move them.
    constexpr int KEEP = 8;
    char names[KEEP][256];
    int n = 0;
    each_abandoned_temp(folder, base, [&](int, const char* entry) {
        if (n < KEEP && std::snprintf(names[n], sizeof names[n], "%s", entry) < (int)sizeof names[n]) n++;
    });
    std::qsort(names, (size_t)n, sizeof names[0],
               [](const void* a, const void* b) { return std::strcmp((const char*)a, (const char*)b); });
    for (int i = 0; i < n; i++) {
        char temp[FILES_PATH_CAP];
        const int dir_len = slash ? (int)(slash - path + 1) : 0;
        int len = std::snprintf(temp, sizeof temp, "%.*s%s", dir_len, path, names[i]);
        if (len > 0 && (size_t)len < sizeof temp) each(temp, ctx);
    }
}

int platform_files_read_only(const char* path) {
    if (!path || !*path) return 0;
    struct stat st;
    const char* rest;
    if (beneath_path(path, &rest)) {
        // Beneath the content folder the file is the name itself: a link is never written.
        const char* name;
        int dir = beneath_parent(path, &name);
        if (dir < 0) return 0;
        int r = ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) ? read_only_at(dir, name, st)
                                                                                            : 0;
        ::close(dir);
        return r;
    }
    if (::stat(path, &st) != 0) return 0;
    return read_only_at(AT_FDCWD, path, st);
}

int platform_files_replace(const char* path, const void* data, size_t size) {
    if (!path || !*path || (size && !data)) {
        errno = EINVAL;
        return -1;
    }
    const char* rest;
    if (beneath_path(path, &rest)) return replace_beneath(path, data, size);
    char target[FILES_PATH_CAP], tmp[FILES_PATH_CAP];
    if (!replaced_names(path, target, tmp)) return -1;
    struct stat st;
    bool there = ::stat(target, &st) == 0;
    return replace_at(files_place{AT_FDCWD, target, target}, nullptr, there ? &st : nullptr, data, size);
}

// The last-resort writer's file takes the same names and the same replacement; only the names
// are found beforehand, as they need the allocating realpath.
void platform_crash_file_prepare(platform_crash_file* f, const char* path) {
    std::memset(f, 0, sizeof *f);
    static_assert(sizeof f->target == FILES_PATH_CAP && sizeof f->temp == FILES_PATH_CAP);
    if (!path || !*path) f->refused = EINVAL;
    else if (!replaced_names(path, f->target, f->temp)) f->refused = errno;
}

int platform_crash_file_replace(const platform_crash_file* f, const void* data, size_t size) {
    if (f->refused) return f->refused;
    struct stat st;
    bool there = ::stat(f->target, &st) == 0;
    return replace_at(files_place{AT_FDCWD, f->target, f->target}, f->temp, there ? &st : nullptr, data, size) == 0 ? 0
                                                                                                              : errno;
}

int platform_files_dangling_link(const char* path, char* target, size_t cap) {
    struct stat st;
    if (!path || ::lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    if (::stat(path, &st) == 0 || errno != ENOENT) return 0;
    if (target && cap) {
        ssize_t n = ::readlink(path, target, cap - 1);
        target[n > 0 ? (size_t)n : 0] = 0;
    }
    return 1;
}

int platform_files_create(const char* path, const void* data, size_t size) {
    if (!path || !*path || (size && !data)) return -1;
    const char* rest;
    files_place at{AT_FDCWD, path, path};
    if (beneath_path(path, &rest) && (at.dir = beneath_parent(path, &at.name)) < 0) return -1;
    char tmp[FILES_PATH_CAP];
    struct stat st;
    int r = -1;
    if (::fstatat(at.dir, at.name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
    } else if (files_write_own_temp(at.dir, at.name, tmp, data, size, 0644)) {
        // The rename itself refuses a file that appeared in the meantime.
        if (!files_rename_noreplace_at(at.dir, tmp, at.name)) {
            ::unlinkat(at.dir, tmp, 0);
        } else if (seen(PLATFORM_SEEN_RENAME, at.name), !crash(PLATFORM_SAVE_RENAMED)) {
            flush_place(at);
            if (!crash(PLATFORM_SAVE_DONE)) r = 0;
        }
    }
    if (at.dir != AT_FDCWD) ::close(at.dir);
    return r;
}

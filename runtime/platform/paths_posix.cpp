// Paths on Linux and other POSIX systems.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/platform/beneath.h"
#include "runtime/platform/paths.h"

namespace {
// Copies the whole string or nothing: n + 1 counts the terminator, so "abc" needs size 4, and with
// size 3 out becomes empty and the result is -1. With size 0 nothing is written.
int copy_out(const char* s, char* out, size_t size) {
    size_t n = std::strlen(s);
    if (n + 1 > size) {
        if (size) out[0] = 0;
        return -1;
    }
    std::memcpy(out, s, n + 1);
    return 0;
}
} // namespace

const char* const PLATFORM_PROGRAM_FILE = "skarnel";

int platform_executable_path(char* out, size_t size) {
    if (!size) return -1;
    ssize_t n = ::readlink("/proc/self/exe", out, size - 1);
    // readlink cuts a long target silently and adds no terminator, so a result filling the whole
    // size - 1 bytes is taken as cut. With size 16, a path of 14 bytes passes and one of 15 is
    // refused.
    if (n <= 0 || (size_t)n >= size - 1) {
        out[0] = 0;
        return -1;
    }
    out[n] = 0;
    return 0;
}

int platform_current_dir(char* out, size_t size) {
    if (!size) return -1;
    if (!::getcwd(out, size)) {
        out[0] = 0;
        return -1;
    }
    return 0;
}

int platform_change_dir(const char* path) { return path && ::chdir(path) == 0 ? 0 : -1; }

int platform_dir_writable(const char* dir) {
    if (!dir || !*dir) return 0;
    // The probe is made inside the folder opened, so a folder whose path is near the longest
    // path the system takes is tried as well as any other.
    const int folder = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return 0;
    char probe[64];
    std::snprintf(probe, sizeof probe, ".skarnel-write-%ld", (long)::getpid());
    // O_EXCL makes the call fail when the name already exists, so the unlink below removes just
    // the file made here.
    const int fd = ::openat(folder, probe, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        ::unlinkat(folder, probe, 0);
    }
    ::close(folder);
    return fd >= 0 ? 1 : 0;
}

namespace {
// One folder made, beneath the content folder for its paths (an existing link in its place
// counts only when it leads to a folder inside). 0 when it exists afterwards.
int make_dir(const char* p) {
    const char* rest;
    // EEXIST counts as success even when the name belongs to a plain file; platform_make_dirs
    // settles that with is_folder at the end.
    if (!beneath_path(p, &rest)) return ::mkdir(p, 0755) != 0 && errno != EEXIST ? -1 : 0;
    int fd = beneath_open(p, O_PATH | O_DIRECTORY);
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    // Creation is tried just for a missing name. Another error means something is there that
    // cannot be used as a folder inside.
    if (errno != ENOENT) return -1;
    const char* name;
    int dir = beneath_parent(p, &name);
    if (dir < 0) return -1;
    int r = ::mkdirat(dir, name, 0755) != 0 && errno != EEXIST ? -1 : 0;
    ::close(dir);
    return r;
}

bool is_folder(const char* p) {
    struct stat st;
    const char* rest;
    if (!beneath_path(p, &rest)) return ::stat(p, &st) == 0 && S_ISDIR(st.st_mode);
    int fd = beneath_open(p, O_PATH | O_DIRECTORY);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}
} // namespace

int platform_make_dirs(const char* path) {
    if (!path || !*path) return -1;
    char p[PLATFORM_PATH_MAX];
    if (copy_out(path, p, sizeof p) != 0) return -1;
    // Starts at the second character so that the leading slash of an absolute path is not cut to
    // an empty string. "/a/b" makes "/a" in the loop and "/a/b" after it.
    for (char* s = p + 1; *s; s++) {
        if (*s != '/') continue;
        *s = 0;
        if (make_dir(p) != 0) return -1;
        *s = '/';
    }
    if (make_dir(p) != 0) return -1;
    return is_folder(p) ? 0 : -1;
}

int platform_data_dir(char* out, size_t size) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    int n;
    if (xdg && xdg[0] == '/') {
        n = std::snprintf(out, size, "%s/skarnel", xdg);
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') {
            if (size) out[0] = 0;
            return -1;
        }
        n = std::snprintf(out, size, "%s/.local/share/skarnel", home);
    }
    // snprintf returns the length it wanted, so n >= size means a cut path, which is emptied
    // instead of being handed on.
    if (n < 0 || (size_t)n >= size) {
        if (size) out[0] = 0;
        return -1;
    }
    return 0;
}

int platform_pick_work_dir(const char* base, char* out, size_t size) {
    // A writable base that does not fit in out ends in -1; the data folder is not tried then.
    if (base && *base && platform_dir_writable(base)) return copy_out(base, out, size);
    if (platform_data_dir(out, size) != 0) return -1;
    // The folder is created before the probe, which has to open it.
    if (platform_make_dirs(out) != 0 || !platform_dir_writable(out)) {
        out[0] = 0;
        return -1;
    }
    return 0;
}

int platform_absolute_path(const char* path, const char* dir, char* out, size_t size) {
    if (!path || !size) return -1;
    // With no dir, a relative path is copied unchanged and stays relative.
    if (path[0] == '/' || !dir || !*dir) return copy_out(path, out, size);
    size_t dn = std::strlen(dir);
    // Avoids a doubled slash: "/" and "x" give "/x". Parts such as ".." are kept as they are.
    bool slash = dir[dn - 1] == '/';
    int n = std::snprintf(out, size, slash ? "%s%s" : "%s/%s", dir, path);
    if (n < 0 || (size_t)n >= size) {
        out[0] = 0;
        return -1;
    }
    return 0;
}

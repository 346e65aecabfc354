// Paths below the content folder resolved beneath it on Linux: openat2 with RESOLVE_BENEATH
// where the kernel has it, else a walk of the path one component at a time that opens each
// folder without following links and follows a link only after reading where it leads. Both
// refuse a link out of the folder, an absolute link and a ".." past the folder, and follow
// links that stay inside. The refusals are logged once per link.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "runtime/platform/beneath.h"
#include "runtime/platform/files.h"
#include "runtime/platform/hash.h"

namespace {

constexpr int LINKS_MAX = 40; // links followed in one path, as the kernel allows
constexpr int LOGGED_MAX = 256;

// The paths already named in the log, by hash, so that a link met at every frame or at every
// scan is named once; once the table is full the rest are counted in one last line.
std::mutex log_lock;
uint64_t logged[LOGGED_MAX];
int nlogged;
bool told_full;

uint64_t path_hash(const char* s, char kind) {
    return platform_hash(PLATFORM_HASH_BASIS ^ (uint8_t)kind, s, std::strlen(s));
}

// True the first time the path is to be named.
bool first_time(const char* path, char kind) {
    const uint64_t h = path_hash(path, kind);
    std::lock_guard<std::mutex> hold(log_lock);
    for (int i = 0; i < nlogged; i++)
        if (logged[i] == h) return false;
    if (nlogged == LOGGED_MAX) {
        if (!told_full) {
            told_full = true;
            std::fprintf(stderr, "%s: more links refused; they are not named\n", PLATFORM_CONTENT_FOLDER);
        }
        return false;
    }
    logged[nlogged++] = h;
    return true;
}

void refused_out(const char* link) {
    if (first_time(link, 'r'))
        std::fprintf(stderr, "%s: the link %s leads out of %s/; it is not used\n", PLATFORM_CONTENT_FOLDER, link,
                     PLATFORM_CONTENT_FOLDER);
}

// The components of a path below the folder, or of a link's text, in order. Repeated '/'
// count as one, as the kernel reads them; a trailing '/' becomes a last component ".", so
// that what comes before it must be a folder ("file/" is ENOTDIR, as openat2 gives it, and so
// is a link "x/" to a file).
std::vector<std::string> components(const char* text) {
    std::vector<std::string> out;
    for (const char* s = text; *s;) {
        const char* e = std::strchr(s, '/');
        size_t n = e ? (size_t)(e - s) : std::strlen(s);
        if (n > 0) out.emplace_back(s, n);
        s += n;
        if (*s == '/' && !*++s && !out.empty()) out.emplace_back(".");
    }
    return out;
}

// A component still to resolve, and where it came from: the index of the original path's
// component whose link it was read from (so a refusal names that link), or -1.
struct part {
    std::string name;
    int origin;
};

// Pushes the components onto the stack (the first one on top).
void push_parts(std::vector<part>* stack, const std::vector<std::string>& in, int origin) {
    for (size_t i = in.size(); i-- > 0;) stack->push_back({in[i], origin});
}

// The path up to and including original component i.
std::string shown(const std::vector<std::string>& original, int i) {
    std::string out = PLATFORM_CONTENT_FOLDER;
    for (int k = 0; k <= i && k < (int)original.size(); k++) out += "/" + original[(size_t)k];
    return out;
}

// The walk. On a refusal *link gets the name of the link that led out (or the path itself
// when no link did). A descriptor, or -1 with errno set.
int walk(int root, const char* rest, int flags, std::string* link) {
    // The original components are numbered so that a refusal can name one of them.
    const std::vector<std::string> original = components(rest);
    std::vector<part> todo;
    for (size_t k = original.size(); k-- > 0;) todo.push_back({original[k], -2 - (int)k});
    std::vector<int> dirs;
    dirs.push_back(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (dirs.back() < 0) return -1;
    auto fail = [&](int e) {
        for (int d : dirs) ::close(d);
        errno = e;
        return -1;
    };
    // Original component i is marked -2 - i until it turns out to be a link.
    auto origin_of = [](const part& p) { return p.origin <= -2 ? -2 - p.origin : p.origin; };
    auto out = [&](const part& p) {
        *link = p.origin >= 0 ? shown(original, p.origin) : std::string(PLATFORM_CONTENT_FOLDER) + "/" + rest;
        return fail(EXDEV);
    };
    int links = 0;
    while (!todo.empty()) {
        part p = todo.back();
        todo.pop_back();
        if (p.name == ".") continue;
        if (p.name == "..") {
            if (dirs.size() == 1) return out(p);
            ::close(dirs.back());
            dirs.pop_back();
            continue;
        }
        struct stat st;
        if (::fstatat(dirs.back(), p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno);
        if (S_ISLNK(st.st_mode)) {
            if (++links > LINKS_MAX) return fail(ELOOP);
            char target[PATH_MAX];
            ssize_t n = ::readlinkat(dirs.back(), p.name.c_str(), target, sizeof target - 1);
            if (n < 0) return fail(errno);
            if (n == 0) return fail(ENOENT);
            target[n] = 0;
            const int origin = origin_of(p);
            // An absolute link names a place by the whole system, not by the folder.
            if (target[0] == '/') return out({p.name, origin});
            push_parts(&todo, components(target), origin);
            continue;
        }
        if (!todo.empty()) {
            if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
            int d = ::openat(dirs.back(), p.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (d < 0) {
                // Turned into a link since it was looked at: look again.
                if (errno == ELOOP || errno == ENOTDIR) {
                    todo.push_back(p);
                    if (++links > LINKS_MAX) return fail(ELOOP);
                    continue;
                }
                return fail(errno);
            }
            dirs.push_back(d);
            continue;
        }
        int fd = ::openat(dirs.back(), p.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
        struct stat now;
        bool became_link = fd < 0 ? errno == ELOOP : ::fstat(fd, &now) == 0 && S_ISLNK(now.st_mode);
        if (became_link) {
            if (fd >= 0) ::close(fd);
            todo.push_back(p);
            if (++links > LINKS_MAX) return fail(ELOOP);
            continue;
        }
        if (fd < 0) return fail(errno);
        for (int d : dirs) ::close(d);
        return fd;
    }
    // The path ends at a folder: that folder itself.
    int fd = ::openat(dirs.back(), ".", flags | O_CLOEXEC);
    int e = errno;
    for (int d : dirs) ::close(d);
    errno = e;
    return fd;
}

bool openat2_missing;

// openat2 with RESOLVE_BENEATH; -2 when the kernel does not have it.
int via_openat2(int root, const char* rest, int flags) {
#ifdef SYS_openat2
    if (!openat2_missing && !platform_files_hooks.walk_beneath()) {
        open_how how;
        std::memset(&how, 0, sizeof how);
        how.flags = (uint64_t)(flags | O_CLOEXEC);
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        for (int tries = 0; tries < 8; tries++) {
            long fd = ::syscall(SYS_openat2, root, rest, &how, sizeof how);
            if (fd >= 0) return (int)fd;
            // A rename elsewhere in the folder during a ".." asks for another try.
            if (errno == EAGAIN) continue;
            // No such call, or a sandbox that forbids it: the walk does the same.
            if (errno == ENOSYS || errno == EPERM || errno == E2BIG) {
                openat2_missing = true;
                return -2;
            }
            return -1;
        }
        return -1;
    }
#endif
    (void)root;
    (void)rest;
    (void)flags;
    return -2;
}

} // namespace

bool beneath_path(const char* path, const char** rest) {
    if (!path) return false;
    const size_t n = std::strlen(PLATFORM_CONTENT_FOLDER);
    if (std::strncmp(path, PLATFORM_CONTENT_FOLDER, n) != 0 || path[n] != '/') return false;
    const char* r = path + n;
    while (*r == '/') r++;
    if (!*r) return false;
    *rest = r;
    return true;
}

int beneath_open(const char* path, int flags) {
    const char* rest;
    if (!beneath_path(path, &rest)) {
        errno = EINVAL;
        return -1;
    }
    // The folder itself is the player's: it may be a link to another disk.
    int root = ::open(PLATFORM_CONTENT_FOLDER, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return -1;
    std::string link;
    int fd = via_openat2(root, rest, flags);
    if (fd == -2) {
        fd = walk(root, rest, flags, &link);
    } else if (fd < 0 && errno == EXDEV) {
        // The kernel refused; the walk finds which link led out, for the log.
        int again = walk(root, rest, O_PATH, &link);
        if (again >= 0) ::close(again);
        if (link.empty()) link = path;
        errno = EXDEV;
    }
    int e = errno;
    ::close(root);
    if (fd < 0 && e == EXDEV) refused_out(link.empty() ? path : link.c_str());
    errno = e;
    return fd;
}

int beneath_parent(const char* path, const char** name) {
    const char* rest;
    if (!beneath_path(path, &rest)) {
        errno = EINVAL;
        return -1;
    }
    const char* slash = std::strrchr(rest, '/');
    *name = slash ? slash + 1 : rest;
    if (!**name || std::strcmp(*name, ".") == 0 || std::strcmp(*name, "..") == 0) {
        errno = EINVAL;
        return -1;
    }
    if (!slash) return ::open(PLATFORM_CONTENT_FOLDER, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string parent(path, (size_t)(slash - path));
    return beneath_open(parent.c_str(), O_RDONLY | O_DIRECTORY);
}

void beneath_write_refused(const char* path) {
    if (first_time(path, 'w'))
        std::fprintf(stderr, "%s: %s is a link; nothing is written through it\n", PLATFORM_CONTENT_FOLDER, path);
}

void platform_files_forget_refusals(void) {
    std::lock_guard<std::mutex> hold(log_lock);
    nlogged = 0;
    told_full = false;
}

// Locks between copies of the program: flock on "<file>.lock", one open lock file per locked
// file in this program (a second open of it would be a second lock, refused by the first).
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "runtime/platform/lock.h"

namespace {

constexpr int HELD_MAX = 16;
constexpr int WAIT_MS = 5000, WAIT_STEP_MS = 10;

constexpr size_t NAME_CAP = PATH_MAX + 16;

struct held_lock {
    int fd; // -1: a free entry
    int count;
    dev_t device;
    ino_t inode;
    char name[NAME_CAP]; // the lock file's name as it was taken (its folder may be gone since)
};
std::mutex table_lock;
held_lock held[HELD_MAX] = {};
bool table_ready;

void ready(void) {
    if (table_ready) return;
    for (held_lock& h : held) h.fd = -1;
    table_ready = true;
}

// The lock file of path: beside the file a link names (a link whose file is missing: beside
// the link). False when the name does not fit.
bool lock_name(const char* path, char* out, size_t cap) {
    const char* base = path;
    char* real = nullptr;
    struct stat st;
    if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode) && (real = ::realpath(path, nullptr))) base = real;
    int n = std::snprintf(out, cap, "%s.lock", base);
    std::free(real);
    return n > 0 && (size_t)n < cap;
}

held_lock* find(const struct stat& st) {
    for (held_lock& h : held)
        if (h.fd >= 0 && h.device == st.st_dev && h.inode == st.st_ino) return &h;
    return nullptr;
}

held_lock* find_name(const char* name) {
    for (held_lock& h : held)
        if (h.fd >= 0 && std::strcmp(h.name, name) == 0) return &h;
    return nullptr;
}

int read_holder(int fd) {
    char text[24] = {0};
    ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    text[n] = 0;
    long pid = std::strtol(text, nullptr, 10);
    return pid > 0 && pid < INT_MAX ? (int)pid : 0;
}

void write_holder(int fd) {
    char text[24];
    int n = std::snprintf(text, sizeof text, "%d\n", (int)::getpid());
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, text, (size_t)n, 0) == n) return;
    // (The id only names the holder in a message; the lock holds without it.)
}

// Opens (creating) the lock file of path, its name to name (NAME_CAP); -1 with errno set.
int open_lock(const char* path, struct stat* st, char* name) {
    if (!path || !*path || !lock_name(path, name, NAME_CAP)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = ::open(name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) fd = ::open(name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC); // a read-only lock file locks too
    if (fd < 0) return -1;
    if (::fstat(fd, st) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

// Keeps the locked fd in the table; false (the fd closed, the lock dropped) when it is full.
bool keep(int fd, const struct stat& st, const char* name) {
    for (held_lock& h : held)
        if (h.fd < 0) {
            h.fd = fd;
            h.count = 1;
            h.device = st.st_dev;
            h.inode = st.st_ino;
            std::snprintf(h.name, sizeof h.name, "%s", name);
            return true;
        }
    ::close(fd);
    errno = EMFILE;
    return false;
}

void sleep_ms(int ms) {
    struct timespec t{ms / 1000, (long)(ms % 1000) * 1000000L};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

} // namespace

int platform_lock_take(const char* path, int* holder) {
    if (holder) *holder = 0;
    std::lock_guard<std::mutex> hold(table_lock);
    ready();
    struct stat st;
    char name[NAME_CAP];
    int fd = open_lock(path, &st, name);
    if (fd < 0) return PLATFORM_LOCK_FAILED;
    if (held_lock* h = find(st)) {
        ::close(fd);
        h->count++;
        return PLATFORM_LOCK_TAKEN;
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        int e = errno;
        if (e == EWOULDBLOCK && holder) *holder = read_holder(fd);
        ::close(fd);
        errno = e;
        return e == EWOULDBLOCK ? PLATFORM_LOCK_IN_USE : PLATFORM_LOCK_FAILED;
    }
    write_holder(fd);
    return keep(fd, st, name) ? PLATFORM_LOCK_TAKEN : PLATFORM_LOCK_FAILED;
}

void platform_lock_give(const char* path) {
    std::lock_guard<std::mutex> hold(table_lock);
    ready();
    char name[NAME_CAP];
    if (!path || !*path || !lock_name(path, name, sizeof name)) return;
    held_lock* h = find_name(name);
    struct stat st;
    if (!h && ::stat(name, &st) == 0) h = find(st);
    if (!h || --h->count > 0) return;
    ::close(h->fd); // the lock goes with the descriptor
    h->fd = -1;
}

int platform_lock_in_use(const char* path, int* holder) {
    if (holder) *holder = 0;
    std::lock_guard<std::mutex> hold(table_lock);
    ready();
    char name[NAME_CAP];
    if (!path || !*path || !lock_name(path, name, sizeof name)) return 0;
    int fd = ::open(name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0; // no lock file: nobody has held the file
    struct stat st;
    int used = 0;
    if (::fstat(fd, &st) == 0 && !find(st)) {
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
            ::flock(fd, LOCK_UN);
        } else if (errno == EWOULDBLOCK) {
            used = 1;
            if (holder) *holder = read_holder(fd);
        }
    }
    ::close(fd);
    return used;
}

int platform_lock_wait(const char* path) {
    struct stat st;
    char name[NAME_CAP];
    int fd;
    {
        std::lock_guard<std::mutex> hold(table_lock);
        ready();
        fd = open_lock(path, &st, name);
        if (fd < 0) return -1;
        if (held_lock* h = find(st)) {
            ::close(fd);
            h->count++;
            return 0;
        }
    }
    // A list is read and written in milliseconds; a holder that stays longer (stopped, hung)
    // is not waited for beyond WAIT_MS.
    for (int waited = 0;; waited += WAIT_STEP_MS) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= WAIT_MS) {
            int e = errno == EWOULDBLOCK ? ETIMEDOUT : errno;
            ::close(fd);
            errno = e;
            return -1;
        }
        sleep_ms(WAIT_STEP_MS);
    }
    std::lock_guard<std::mutex> hold(table_lock);
    write_holder(fd);
    return keep(fd, st, name) ? 0 : -1;
}

void platform_lock_close_inherited(void) {
    // No mutex: the child has one thread, and the table is only read.
    if (!table_ready) return;
    for (held_lock& h : held)
        if (h.fd >= 0) ::close(h.fd);
}

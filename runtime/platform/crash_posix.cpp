// Fatal signals with sigaction on an alternate stack, and the last-resort file replacement.
// Inside the handler only async-signal-safe calls are made: write, sigaction, raise,
// nanosleep, and open, write, fsync, fchmod, rename, unlink and close for a prepared file.
#include "runtime/platform/crash.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int SIGNAL_COUNT = (int)(sizeof SIGNALS / sizeof SIGNALS[0]);
constexpr size_t ALT_STACK = 256u << 10;

// Each thread that installs the handler gets an alternate stack of its own, mapped rather
// than static: two threads faulting at once must not share one, and a sanitizer's thread
// clean-up unmaps whatever alternate stack it finds on a thread that ends.
thread_local void* thread_stack;
pthread_key_t stack_key;
pthread_once_t stack_key_once = PTHREAD_ONCE_INIT;
bool stack_key_made;
void (*reporter)(int, const void*);
struct sigaction previous[SIGNAL_COUNT];
volatile sig_atomic_t reporting;
bool installed;

// At the end of a thread its stack is switched off and unmapped, unless a sanitizer's
// clean-up ran first and took it already (then the thread has no alternate stack left).
void release_stack(void* stack) {
    stack_t now{};
    if (sigaltstack(nullptr, &now) != 0) return;
    if ((now.ss_flags & SS_DISABLE) || now.ss_sp != stack) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    if (sigaltstack(&off, nullptr) == 0) munmap(stack, ALT_STACK);
}

void make_stack_key() { stack_key_made = pthread_key_create(&stack_key, release_stack) == 0; }

void* thread_alt_stack() {
    if (thread_stack) return thread_stack;
    void* p = mmap(nullptr, ALT_STACK, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    pthread_once(&stack_key_once, make_stack_key);
    if (stack_key_made) pthread_setspecific(stack_key, p);
    thread_stack = p;
    return p;
}

int index_of(int sig) {
    for (int i = 0; i < SIGNAL_COUNT; i++)
        if (SIGNALS[i] == sig) return i;
    return -1;
}

void on_fatal(int sig, siginfo_t* info, void*) {
    const int saved_errno = errno;
    int i = index_of(sig);
    // One report per process: a second fault (in the report, or on another thread) only
    // takes the signal's previous course.
    if (!reporting) {
        reporting = 1;
        if (reporter) reporter(sig, info ? info->si_addr : nullptr);
    }
    if (i >= 0) sigaction(sig, &previous[i], nullptr);
    // A fault raised by an instruction happens again when the handler returns, now with
    // the previous handling; a signal sent by a call (abort, kill) is sent again.
    if (!info || info->si_code <= 0) raise(sig);
    errno = saved_errno;
}
} // namespace

int platform_crash_install(void (*report)(int code, const void* address)) {
    reporter = report;
    void* stack = thread_alt_stack();
    if (!stack) return -1;
    stack_t ss{};
    ss.ss_sp = stack;
    ss.ss_size = ALT_STACK;
    ss.ss_flags = 0;
    if (sigaltstack(&ss, nullptr) != 0) return -1;
    if (installed) return 0; // the handlers stay; what they chain to is kept from the first time
    struct sigaction sa{};
    sa.sa_sigaction = on_fatal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < SIGNAL_COUNT; i++)
        if (sigaction(SIGNALS[i], &sa, &previous[i]) != 0) return -1;
    installed = true;
    return 0;
}

void platform_crash_write(const char* text, size_t size) {
    while (size > 0) {
        ssize_t n = write(2, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        size -= (size_t)n;
    }
}

void platform_crash_wait_ms(int ms) {
    timespec t{ms / 1000, (long)(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

namespace {
// Copies text into a name buffer; false when it does not fit.
bool name_copy(char* out, const char* a, const char* b) {
    size_t na = std::strlen(a), nb = b ? std::strlen(b) : 0;
    if (na + nb + 1 > PLATFORM_CRASH_PATH_MAX) return false;
    std::memcpy(out, a, na);
    if (nb) std::memcpy(out + na, b, nb);
    out[na + nb] = 0;
    return true;
}

int write_whole(int fd, const unsigned char* p, size_t n) {
    while (n > 0) {
        ssize_t k = write(fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return k < 0 ? errno : EIO;
        p += k;
        n -= (size_t)k;
    }
    return 0;
}
} // namespace

void platform_crash_file_prepare(platform_crash_file* f, const char* path) {
    std::memset(f, 0, sizeof *f);
    f->refused = ENAMETOOLONG;
    if (!path || !*path) {
        f->refused = EINVAL;
        return;
    }
    if (!name_copy(f->target, path, nullptr)) return;
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        // A link the player made (a card kept in a synced folder): the file it names is
        // replaced. A link whose file is missing (a folder not mounted) is never replaced.
        char* real = realpath(path, nullptr);
        if (!real) {
            f->refused = errno == ENOENT ? ENOLINK : errno;
            return;
        }
        bool fits = name_copy(f->target, real, nullptr);
        std::free(real);
        if (!fits) return;
    }
    if (!name_copy(f->temp, f->target, ".tmp")) return;
    const char* slash = std::strrchr(f->target, '/');
    if (!slash) {
        name_copy(f->folder, ".", nullptr);
    } else if (slash == f->target) {
        name_copy(f->folder, "/", nullptr);
    } else {
        std::memcpy(f->folder, f->target, (size_t)(slash - f->target));
        f->folder[slash - f->target] = 0;
    }
    f->refused = 0;
}

int platform_crash_file_replace(const platform_crash_file* f, const void* data, size_t size) {
    if (f->refused) return f->refused;
    // The file as it is now: a new one gets 0644, an old one keeps its mode; one the player
    // made read-only, or something else than a file, is never replaced (as by
    // platform_files_replace).
    mode_t mode = 0644;
    struct stat st;
    if (stat(f->target, &st) == 0) {
        if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) || access(f->target, W_OK) != 0) return EACCES;
        mode = st.st_mode & 07777;
    }
    int fd = open(f->temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    int error = write_whole(fd, static_cast<const unsigned char*>(data), size);
    if (!error && fchmod(fd, mode) != 0) error = errno;
    if (!error && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && !error) error = errno;
    if (!error && rename(f->temp, f->target) != 0) error = errno;
    if (error) {
        unlink(f->temp);
        return error;
    }
    int dir = open(f->folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 0;
}

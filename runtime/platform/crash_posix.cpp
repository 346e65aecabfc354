// Fatal signals with sigaction on an alternate stack. Inside the handler only
// async-signal-safe calls are made: write, sigaction, raise, nanosleep, and for a prepared
// file the last-resort replacement (files_posix.cpp).
#include "runtime/platform/crash.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sys/mman.h>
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

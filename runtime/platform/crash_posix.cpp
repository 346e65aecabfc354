// Fatal signals with sigaction on an alternate stack. Inside the handler only
// async-signal-safe calls are made: write, sigaction and raise.
#include "runtime/platform/crash.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {
constexpr int SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int SIGNAL_COUNT = (int)(sizeof SIGNALS / sizeof SIGNALS[0]);
constexpr size_t ALT_STACK = 256u << 10;

alignas(16) char alt_stack[ALT_STACK];
void (*reporter)(int, const void*);
struct sigaction previous[SIGNAL_COUNT];
volatile sig_atomic_t reporting;
bool installed;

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
    stack_t ss{};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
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

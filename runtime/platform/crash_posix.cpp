// Fatal signals with sigaction on an alternate stack. Inside the handler only
// async-signal-safe calls are made: write, sigaction, sigprocmask, raise, nanosleep, gettid,
// _Fork, dup2, close_range and execve for the box, and for a prepared file the last-resort
// replacement (files_replace_posix.cpp); and dladdr for the fault's place, which reads the
// loader's tables under its lock without allocating: the lock is recursive, so a fault inside
// the loader on this thread (a library's start in dlopen, as in SDL's start) does not hang it.
#include "runtime/platform/crash.h"

#include <dlfcn.h>
#include <ucontext.h>

#include <atomic>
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
#include <sys/syscall.h>
#include <unistd.h>

#include "runtime/platform/paths.h"

extern char** environ;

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
void (*reporter)(int, const void*, long, const platform_crash_place*);
const void* program_base; // where the program's own executable is loaded
std::atomic<long> reporting_thread{0}; // the thread whose report runs, once one started
static_assert(std::atomic<long>::is_always_lock_free, "taken in signal handlers");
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

long this_thread(void) { return (long)::syscall(SYS_gettid); }

// A signal sent by a call (kill, sigqueue, tgkill, and abort or raise in the program itself)
// rather than raised by the system for a fault: its info holds the sender's id where a
// fault's holds the faulting address.
bool sent(const siginfo_t* info) {
    return info && (info->si_code == SI_USER || info->si_code == SI_QUEUE || info->si_code == SI_TKILL);
}

// Ends the process with the signal's default action, from inside its handler.
[[noreturn]] void end_with(int sig) {
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig); // not reached: each of these signals ends the process by default
}

// The instruction the signal interrupted.
const void* interrupted_at(const void* context) {
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
    if (!uc) return nullptr;
#if defined(__x86_64__)
    return reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<const void*>(uc->uc_mcontext.pc);
#else
    return nullptr;
#endif
}

void place_of(const void* pc, platform_crash_place* place) {
    *place = platform_crash_place{};
    place->pc = pc;
    Dl_info dl{};
    if (!pc || dladdr(pc, &dl) == 0) return;
    place->file = dl.dli_fname && *dl.dli_fname ? dl.dli_fname : nullptr;
    place->file_base = dl.dli_fbase;
    place->symbol = dl.dli_sname;
    place->symbol_at = dl.dli_saddr;
    place->in_program = dl.dli_fbase && dl.dli_fbase == program_base ? 1 : 0;
}

void on_fatal(int sig, siginfo_t* info, void* context) {
    // One report per process. A fault inside the report itself ends the process at once; one
    // on another thread waits for the report, which ends the process.
    const long me = this_thread();
    long none = 0;
    if (reporting_thread.compare_exchange_strong(none, me)) {
        // Sent by another process: its id; by the program itself (abort): neither.
        const long sender = sent(info) && info->si_pid != ::getpid() ? (long)info->si_pid : -1;
        const void* address = info && !sent(info) ? info->si_addr : nullptr;
        platform_crash_place place{};
        if (!sent(info)) place_of(interrupted_at(context), &place);
        if (reporter) reporter(sig, address, sender, sent(info) ? nullptr : &place);
        end_with(sig);
    }
    if (none == me) end_with(sig);
    for (;;) platform_crash_wait_ms(1000);
}

char box_program[PLATFORM_PATH_MAX];
char box_option[64];
char box_text[PLATFORM_CRASH_BOX_TEXT];

} // namespace

int platform_crash_install(void (*report)(int code, const void* address, long sender,
                                          const platform_crash_place* place)) {
    reporter = report;
    Dl_info self{};
    if (!program_base && dladdr(reinterpret_cast<const void*>(&platform_crash_install), &self) != 0)
        program_base = self.dli_fbase;
    void* stack = thread_alt_stack();
    if (!stack) return -1;
    stack_t ss{};
    ss.ss_sp = stack;
    ss.ss_size = ALT_STACK;
    ss.ss_flags = 0;
    if (sigaltstack(&ss, nullptr) != 0) return -1;
    if (installed) return 0; // the handlers stay
    struct sigaction sa{};
    sa.sa_sigaction = on_fatal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < SIGNAL_COUNT; i++)
        if (sigaction(SIGNALS[i], &sa, nullptr) != 0) return -1;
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

void platform_crash_set_box(const char* program, const char* option) {
    box_program[0] = box_option[0] = 0;
    if (!program || !*program || std::strlen(program) >= sizeof box_program) return;
    if (!option || std::strlen(option) >= sizeof box_option) return;
    std::memcpy(box_program, program, std::strlen(program) + 1);
    std::memcpy(box_option, option, std::strlen(option) + 1);
}

void platform_crash_show_box(const char* message) {
    if (!box_program[0] || !message) return;
    size_t n = 0;
    for (; message[n] && n + 1 < sizeof box_text; n++) box_text[n] = message[n];
    box_text[n] = 0;
    // _Fork runs no fork handlers: the C library's would take locks that the crash may have
    // left taken (a fault inside malloc).
    const pid_t pid = _Fork();
    if (pid != 0) return; // the crashed program goes on ending at once (-1: no box)
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
    }
    // No descriptor of the crashed program outlives it in the box: a card file's lock, a
    // socket, the terminal's pipe a caller waits on.
    if (::close_range(3, ~0u, 0) != 0)
        for (int fd = 3; fd < 1024; fd++) ::close(fd);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    char* argv[] = {box_program, box_option, box_text, nullptr};
    ::execve(box_program, argv, environ);
    _exit(127);
}

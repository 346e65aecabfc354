// POSIX threads with an explicit stack size; the stop signals taken by the waiting thread
// with sigtimedwait while every other thread blocks them.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <new>

#include "runtime/platform/thread.h"

namespace {
constexpr long WAIT_STEP_NS = 50 * 1000000L;
constexpr int STOP_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};
std::atomic<int> ending{0};
void (*last_words)(int signal);

struct start {
    void (*fn)(void*);
    void* arg;
    std::atomic<int> done;
};
void* trampoline(void* p) {
    start* s = static_cast<start*>(p);
    s->fn(s->arg);
    s->done.store(1, std::memory_order_release);
    return nullptr;
}

int64_t now_ms(void) {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

[[noreturn]] void end_now(int sig) {
    std::fprintf(stderr, "skarnel: signal %d: the game did not end by itself; ending now\n", sig);
    std::fflush(stderr);
    if (last_words) last_words(sig);
    ::_exit(128 + sig);
}

// A process forked by this one (SDL's message box is drawn by a child it forks, and waited
// for) takes the stop signals again, which it inherited blocked, and ends with the process
// that made it: a stop signal that ends the program also takes its message box away.
void forked_child(void) {
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : STOP_SIGNALS) sigaddset(&stops, sig);
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
#ifdef __linux__
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
}
pthread_once_t fork_once = PTHREAD_ONCE_INIT;
void watch_forks(void) { pthread_atfork(nullptr, nullptr, forked_child); }

// Waits for the thread's end, passing stop signals on as platform_run_on_thread says.
void watch(start* s, const sigset_t* stops, bool (*ask_stop)(int)) {
    int asked = 0;
    int64_t deadline = 0;
    while (!s->done.load(std::memory_order_acquire)) {
        timespec step{0, WAIT_STEP_NS};
        int sig = ::sigtimedwait(stops, nullptr, &step);
        if (s->done.load(std::memory_order_acquire)) return;
        if (sig > 0) {
            if (asked) end_now(sig);
            asked = sig;
            deadline = now_ms() + PLATFORM_STOP_GRACE_MS;
            if (!ask_stop(sig)) end_now(sig);
        }
        if (asked && now_ms() >= deadline && !ending.load(std::memory_order_acquire)) end_now(asked);
    }
}
} // namespace

void platform_process_ending(void) { ending.store(1, std::memory_order_release); }

void platform_set_last_words(void (*fn)(int signal)) { last_words = fn; }

int platform_run_on_thread(void (*fn)(void*), void* arg, size_t stack_bytes,
                           bool (*ask_stop)(int signal)) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return -1;
    if (pthread_attr_setstacksize(&attr, stack_bytes) != 0) {
        pthread_attr_destroy(&attr);
        return -1;
    }
    // The new thread (and every thread it starts) inherits the blocked stop signals, so
    // they stay pending for this thread's wait and no handler elsewhere swallows them.
    sigset_t stops, before;
    sigemptyset(&stops);
    for (int sig : STOP_SIGNALS) sigaddset(&stops, sig);
    if (ask_stop) {
        pthread_once(&fork_once, watch_forks);
        pthread_sigmask(SIG_BLOCK, &stops, &before);
    }
    start s{fn, arg, {0}};
    pthread_t t;
    int rc = pthread_create(&t, &attr, trampoline, &s);
    pthread_attr_destroy(&attr);
    if (rc == 0 && ask_stop) watch(&s, &stops, ask_stop);
    if (rc == 0) pthread_join(t, nullptr);
    if (ask_stop) pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return rc == 0 ? 0 : -1;
}

// ---------------------------------------------------------------------------
struct platform_thread {
    pthread_t id;
    void (*fn)(void*);
    void* arg;
    char name[16]; // what the system keeps of a thread's name
};

namespace {
void* worker_entry(void* p) {
    platform_thread* t = (platform_thread*)p;
    // Named by the thread itself, so it has its name before its work begins.
    if (t->name[0]) pthread_setname_np(pthread_self(), t->name);
    t->fn(t->arg);
    return nullptr;
}
} // namespace

platform_thread* platform_thread_start(const char* name, void (*fn)(void*), void* arg) {
    platform_thread* t = new (std::nothrow) platform_thread{};
    if (!t) return nullptr;
    t->fn = fn;
    t->arg = arg;
    if (name) std::snprintf(t->name, sizeof t->name, "%s", name);
    if (pthread_create(&t->id, nullptr, worker_entry, t) != 0) {
        delete t;
        return nullptr;
    }
    return t;
}

void platform_thread_join(platform_thread* thread) {
    if (!thread) return;
    pthread_join(thread->id, nullptr);
    delete thread;
}

struct platform_mutex {
    pthread_mutex_t m;
};

platform_mutex* platform_mutex_create(void) {
    platform_mutex* m = new (std::nothrow) platform_mutex{};
    if (!m) return nullptr;
    if (pthread_mutex_init(&m->m, nullptr) != 0) {
        delete m;
        return nullptr;
    }
    return m;
}
void platform_mutex_lock(platform_mutex* mutex) { pthread_mutex_lock(&mutex->m); }
void platform_mutex_unlock(platform_mutex* mutex) { pthread_mutex_unlock(&mutex->m); }
void platform_mutex_destroy(platform_mutex* mutex) {
    if (!mutex) return;
    pthread_mutex_destroy(&mutex->m);
    delete mutex;
}

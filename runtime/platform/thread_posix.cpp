// POSIX threads with an explicit stack size.
#include <pthread.h>

#include "runtime/platform/thread.h"

namespace {
struct start {
    void (*fn)(void*);
    void* arg;
};
void* trampoline(void* p) {
    start* s = static_cast<start*>(p);
    s->fn(s->arg);
    return nullptr;
}
} // namespace

int platform_run_on_thread(void (*fn)(void*), void* arg, size_t stack_bytes) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return -1;
    if (pthread_attr_setstacksize(&attr, stack_bytes) != 0) {
        pthread_attr_destroy(&attr);
        return -1;
    }
    start s{fn, arg};
    pthread_t t;
    int rc = pthread_create(&t, &attr, trampoline, &s);
    pthread_attr_destroy(&attr);
    if (rc != 0) return -1;
    pthread_join(t, nullptr);
    return 0;
}

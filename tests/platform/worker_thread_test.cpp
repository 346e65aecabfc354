// Worker threads and the mutex between them: the joiner sees everything the worker wrote,
// the name reaches the system, and two threads counting under the mutex lose no count.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>

#include "runtime/platform/thread.h"

namespace {
struct shared {
    platform_mutex* lock;
    long count;
    char name[32];
};

void count_up(void* p) {
    shared* s = (shared*)p;
    for (int i = 0; i < 100000; i++) {
        platform_mutex_lock(s->lock);
        s->count++;
        platform_mutex_unlock(s->lock);
    }
}

void read_own_name(void* p) {
    shared* s = (shared*)p;
    pthread_getname_np(pthread_self(), s->name, sizeof s->name);
}

TEST(WorkerThread, CountsUnderTheMutexAreAllThereAfterTheJoin) {
    shared s{platform_mutex_create(), 0, {}};
    ASSERT_NE(s.lock, nullptr);
    platform_thread* a = platform_thread_start("count-a", count_up, &s);
    platform_thread* b = platform_thread_start("count-b", count_up, &s);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    platform_thread_join(a);
    platform_thread_join(b);
    EXPECT_EQ(s.count, 200000);
    platform_mutex_destroy(s.lock);
}

TEST(WorkerThread, NameIsCutToWhatTheSystemKeeps) {
    for (const char* name : {"online-connect", "a-name-longer-than-fifteen"}) {
        shared s{nullptr, 0, {}};
        platform_thread* t = platform_thread_start(name, read_own_name, &s);
        ASSERT_NE(t, nullptr);
        platform_thread_join(t);
        EXPECT_EQ(std::string(s.name), std::string(name).substr(0, 15));
    }
}
} // namespace

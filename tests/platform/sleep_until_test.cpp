// The absolute sleep of the frame pacing: it ends on its deadline of platform_counter's clock,
// never before (also when a signal wakes it), and a deadline already past returns at once.
// Only lower bounds are held: a busy machine may wake it late, never early.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "runtime/platform/clock.h"

namespace {
constexpr uint64_t MS = 1000000u; // counter ticks (ns) a millisecond
static_assert(MS * 1000 == 1000000000u, "the counter counts nanoseconds");

std::atomic<int> woken{0};
void on_signal(int) { woken.fetch_add(1); }
} // namespace

TEST(PlatformSleepUntil, EndsOnItsDeadlineAndAPastOneReturnsAtOnce) {
    ASSERT_EQ(platform_counter_frequency(), 1000u * MS);
    for (uint64_t wait_ms : {1u, 20u, 60u}) {
        const uint64_t start = platform_counter();
        platform_sleep_until(start + wait_ms * MS);
        EXPECT_GE(platform_counter() - start, wait_ms * MS) << wait_ms << " ms asked";
    }
    const uint64_t start = platform_counter();
    platform_sleep_until(start - 5 * MS);
    platform_sleep_until(0);
    EXPECT_LT(platform_counter() - start, 1000 * MS) << "a deadline already past";
}

TEST(PlatformSleepUntil, ASignalThatWakesItEarlySleepsOnToTheDeadline) {
    struct sigaction sa {}, old {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no restart: the sleep is woken with EINTR
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
    woken = 0;
    const pthread_t sleeper = pthread_self();
    const uint64_t start = platform_counter();
    std::thread poke([sleeper] {
        for (int i = 0; i < 3; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            pthread_kill(sleeper, SIGUSR1);
        }
    });
    platform_sleep_until(start + 80 * MS);
    const uint64_t slept = platform_counter() - start;
    poke.join();
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_GE(woken.load(), 1) << "the signal reached the sleep";
    EXPECT_GE(slept, 80 * MS);
}

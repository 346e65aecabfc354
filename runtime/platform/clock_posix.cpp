// The monotonic clock in nanoseconds; nanosleep has well under a millisecond of granularity
// on Linux, so no timer resolution needs raising.
#include <cerrno>
#include <sched.h>
#include <time.h>

#include "runtime/platform/clock.h"

uint64_t platform_counter(void) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

uint64_t platform_counter_frequency(void) { return 1000000000u; }

void platform_sleep_ms(uint32_t ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    timespec ts{(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void platform_sleep_until(uint64_t counter) {
    timespec ts{(time_t)(counter / 1000000000u), (long)(counter % 1000000000u)};
    // A signal wakes it early: the same deadline is slept to again.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

uint64_t platform_monotonic_ms(void) { return platform_counter() / 1000000u; }

// The high-resolution clock and sleeps that the frame pacing uses.
#pragma once
#include <cstdint>

uint64_t platform_counter(void);           // a monotonic counter
uint64_t platform_counter_frequency(void); // its ticks per second
// Sleeps about ms milliseconds (granularity about one millisecond); 0 only yields.
void platform_sleep_ms(uint32_t ms);
// Sleeps until platform_counter reads at least counter (an absolute sleep: the sleep ends
// on the deadline however long the call took to start); a deadline already past returns
// at once.
void platform_sleep_until(uint64_t counter);
// Milliseconds of the monotonic clock, the same for every process of the machine.
uint64_t platform_monotonic_ms(void);

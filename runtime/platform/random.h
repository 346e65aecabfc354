// Unpredictable bytes from the operating system's generator, for the online layer's session
// and client ids.
#pragma once
#include <cstddef>

// Fills out with n random bytes. 0, or -1 when the system gave none (out is then zeroed).
int platform_random_bytes(void* out, size_t n);

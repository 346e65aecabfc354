// Kernel calls in tests, made the way translated code makes them, and a fresh kernel.
#pragma once
#include <cstdint>

// Function number in t1, arguments in a0-a3, a jump to the vector; returns v0.
uint32_t kernel_call(uint32_t vector, uint32_t n, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0,
                     uint32_t a3 = 0);

// A fresh guest (sandbox_reset) with the real kernel installed and reset.
void fresh_kernel(void);

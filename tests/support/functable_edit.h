// Test-only changes of the live dispatch table: test functions added in the test range,
// fakes put into any call slot, and one restore that undoes them all. Each change clears the
// call cache.
#pragma once
#include <cstdint>

#include "runtime/core/cpu.h"

constexpr uint32_t PSX_TEST_BASE = 0x807F0000u;
constexpr uint32_t PSX_TEST_END = 0x807FFFFFu;

void functable_add(uint32_t addr, void (*fn)(void));         // T_ functions in the test range
void functable_add_slot(uint32_t addr, void (**slot)(void)); // a T_ function with its own slot
void functable_override(uint32_t addr, void (*fn)(void));    // replace any function or slot
void functable_restore(void);

// The call slot of an address: the table's entry, else the generated slot of an expected
// entry address; null when it has neither.
void (**psx_slot(uint32_t addr))(void);

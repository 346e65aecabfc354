// The guest-memory sandbox for testing translated functions: plant data at guest addresses,
// set argument registers, call through sandbox_call, check registers and memory.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/core/cpu.h"
#include "tests/support/functable_edit.h"

constexpr uint32_t SANDBOX_SP = 0x801FFF00u; // guest stack top for sandbox calls
constexpr uint32_t SANDBOX_GP = 0x800D0B48u; // the game's gp

// A call slot for a test function, so that T_ code can make direct calls with CALL(...):
//   SK_TEST_SLOT(807f0200, T_clamp);   then functable_add_slot(0x807F0200u, &psx_fn_807f0200)
// makes it known to psx_call and to fakes as well.
#define SK_TEST_SLOT(a, fn) void (*psx_fn_##a)(void) = fn

// Fresh guest: core reset, absent seams, the generated table, sp and gp as above.
void sandbox_reset(void);

// Calls the guest function at addr with the registers as the test set them. The preserved
// registers (s0-s7, fp) get canaries; afterwards they, gp and sp must be as before, else the
// test fails naming the register. Returns v0.
uint32_t sandbox_call(uint32_t addr);

// Arguments a fake saw.
struct sandbox_args {
    uint32_t a[4];
    uint32_t sp;
    uint32_t ra;
    uint32_t stack(int i) const; // the i-th stack argument (the fifth argument is stack(0))
};

// Installs a fake in the slot of addr (direct and indirect calls). At each call it records
// the arguments, scrambles every register a callee may change, then runs body, which sets
// the results (R[2], R[3]). Undone by sandbox_reset or functable_restore.
void sandbox_fake(uint32_t addr, std::function<void(const sandbox_args&)> body = nullptr);
const std::vector<sandbox_args>& sandbox_fake_calls(uint32_t addr);

// Writes bytes, words and strings into guest memory through the memory map.
void guest_write(uint32_t addr, const void* data, uint32_t n);
void guest_write_words(uint32_t addr, const std::vector<uint32_t>& words);
void guest_write_string(uint32_t addr, const std::string& s); // with its terminating 0
std::vector<uint8_t> guest_read(uint32_t addr, uint32_t n);
std::string guest_read_string(uint32_t addr, uint32_t max = 4096);

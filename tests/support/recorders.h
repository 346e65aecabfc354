// What tests of translated code record and stand in for: the kernel calls and register-bus
// accesses a routine makes (wrapped around the real kernel and bus, or answering alone), the
// game's main flow idling until a cycle while interrupts come, and the state of a running
// routine taken inside a callee so that a test can resume one of its entries in it.
#pragma once
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Kernel calls. A call is recorded with the arguments its function takes (the others 0, so
// stale registers never make two equal calls differ): kernel_call_arguments lists them.
struct kernel_call {
    uint32_t vector, fn;
    uint32_t a[4];   // the arguments the function takes, the others 0 (compared by ==)
    uint32_t raw[4] = {}; // a0-a3 as they were (not compared)
    uint32_t t2 = 0;      // the table address the call jumped through (not compared)
    bool operator==(const kernel_call& o) const;
};
std::ostream& operator<<(std::ostream& os, const kernel_call& k);
int kernel_call_arguments(uint32_t vector, uint32_t fn);
kernel_call kernel_call_of(uint32_t vector, uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0,
                           uint32_t a3 = 0);

// Installs the recorder into psx_hooks.bios_call. With `real` each call then goes to the
// real kernel (bios_call; install it first); otherwise v0 is left as it was, or set to the
// answer that kernel_recorder_answer gave.
// Console text (B0:35h to descriptor 1) is kept apart, without the carriage returns the
// console writer puts before new lines, and still passed on.
void kernel_recorder_start(bool real);
void kernel_recorder_answer(uint32_t v0);
std::vector<kernel_call>& kernel_calls(void);
std::string& kernel_console(void);
// Every B0:35h write to descriptor 1 as it reached the kernel, carriage returns included.
struct console_write {
    uint32_t fd, buf, len;
    std::string bytes;
};
std::vector<console_write>& kernel_console_writes(void);

// ---------------------------------------------------------------------------
// Register-bus accesses (address AND 0x1FFFFFFF, value, size). With `real` they go on to the
// real bus (psx_io_read/psx_io_write); otherwise reads answer `read_value` and writes go
// nowhere.
struct bus_access {
    uint32_t addr, value;
    int size;
    bool operator==(const bus_access& o) const { return addr == o.addr && value == o.value && size == o.size; }
};
std::ostream& operator<<(std::ostream& os, const bus_access& a);
void bus_recorder_start(bool real, uint32_t read_value = 0);
std::vector<bus_access>& bus_writes(void);
std::vector<bus_access>& bus_reads(void);
std::vector<bus_access> bus_writes_to(uint32_t addr);

// ---------------------------------------------------------------------------
// The game's main flow standing idle: a test function at `addr` (test range) that spins with
// a back-edge check until the clock reaches the cycle given to guest_idle_until, so
// interrupts and vertical blanks are taken at its back-edges as the real game's loops take
// them. guest_idle_install registers it (after sandbox_reset).
void guest_idle_install(uint32_t addr = 0x807F0000u);
void guest_idle_until(uint64_t cycle); // calls the idle function through psx_call

// ---------------------------------------------------------------------------
// A routine's state taken while it runs (inside a fake of one of its callees): every
// register and the guest stack from sp up to the caller's home slots (the sandbox's sp + 16).
struct taken_state {
    uint32_t regs[32];
    uint32_t sp;
    std::vector<uint8_t> stack;
};
taken_state take_state(void);
// Resumes a taken state at `entry`, as the routine's own dispatch would reach it: the stack
// is put back, s0-s7, fp and sp set as taken, then `adjust` may change what the case needs,
// and the entry is jumped to from a test function at `addr`. Returns v0 through
// sandbox_call, whose canary check shows that the entry closed the routine's frame and
// restored its registers.
uint32_t resume_entry(const taken_state& state, uint32_t entry, std::function<void(void)> adjust = nullptr,
                      uint32_t addr = 0x807F0000u);

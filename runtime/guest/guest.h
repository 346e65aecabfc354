// What every translated function includes: the guest register file, the services, the
// function shape (ENTRY, CALL, CHARGE), the console's arithmetic, the coprocessor entry points
// and guest frames, with its parts: the clock (guest_clock.h), memory access (guest_memory.h)
// and the views (guest_views.h). See docs/translated-code.md for the rules and worked examples.
#pragma once
#include <cstdint>

// The call slot of every expected entry address (generated from recomp/entries.txt).
#include "generated/recomp_slots.h"

// ---------------------------------------------------------------------------
// Guest CPU state
extern uint32_t R[32];  // general registers; R[0] is always 0
extern uint32_t LO, HI; // multiply/divide results

#include "runtime/guest/guest_clock.h"
#include "runtime/guest/guest_memory.h"
#include "runtime/guest/guest_views.h"

// ---------------------------------------------------------------------------
// Services
void psx_events(void);
// Non-zero while a test's double holds some call slot (the test support sets it; the product
// never changes a slot): a routine that does its callees' work itself then calls them.
extern int psx_slots_doubled;
void psx_call(uint32_t addr);
void psx_jump(uint32_t addr);
[[noreturn]] void psx_untranslated(uint32_t addr, const char* why);
[[noreturn]] void psx_fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A log line from translated code: always written to the log (standard error, flushed), for
// the places where translated code refuses bad input in place of the console routine's
// unbounded behaviour and says so. The text starts with its component tag.
int psx_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The trace (SK_TRACE) tests its switch inline, so a trace line costs nothing while it is
// off: -1 not read yet, 0 off, 1 on.
extern int psx_trace_switch;
int psx_trace_print(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
#define psx_trace(...) (psx_trace_switch == 0 ? 0 : psx_trace_print(__VA_ARGS__))
void psx_syscall(void);
void psx_break(uint32_t pc, uint32_t code);
uint32_t psx_mfc0(uint32_t reg);
void psx_mtc0(uint32_t reg, uint32_t value);
void psx_rfe(void);

// Geometry coprocessor (data and control registers, commands)
uint32_t gte_mfc2(uint32_t reg);
void gte_mtc2(uint32_t reg, uint32_t value);
uint32_t gte_cfc2(uint32_t reg);
void gte_ctc2(uint32_t reg, uint32_t value);
void gte_cmd(uint32_t op); // the 25-bit command field
void psx_lwc2(uint32_t addr, uint32_t reg);
void psx_swc2(uint32_t addr, uint32_t reg);

// ---------------------------------------------------------------------------
// Function shape
//
//   void F_800a1234(void) { ENTRY(800a1234);
//
// ENTRY counts the call in the function's profiler counter and makes the event check.
// It also names the function's own address (sk_self) for CALL's return-address hint.
#define EVENT_CHECK()                                                                              \
    do {                                                                                           \
        if (sk_event_due()) psx_events();                                                          \
    } while (0)

#define ENTRY(a)                                                                                   \
    [[maybe_unused]] constexpr uint32_t sk_self = 0x##a##u;                                        \
    do {                                                                                           \
        extern uint32_t psx_prof_##a;                                                              \
        ++psx_prof_##a;                                                                            \
    } while (0);                                                                                   \
    EVENT_CHECK()

// A call counted in the callee's profiler counter without being made: a routine that does its
// callees' work itself counts each call the guest makes.
#define PROFILE_CALL(a)                                                                            \
    do {                                                                                           \
        extern uint32_t psx_prof_##a;                                                              \
        ++psx_prof_##a;                                                                            \
    } while (0)

// Test-only guest code (T_ functions at 0x807F0000-0x807FFFFF) has no profiler counter.
#define T_ENTRY(a)                                                                                 \
    [[maybe_unused]] constexpr uint32_t sk_self = 0x##a##u;                                        \
    EVENT_CHECK()

// A direct guest call goes through the callee's slot, so a test can fake it and a callee that
// is not written yet reaches a trap. R[31] carries the caller's address as a trace hint. The
// slots are declared by the generated header, so these work in any scope.
#define CALL(a)                                                                                    \
    do {                                                                                           \
        R[31] = sk_self;                                                                           \
        psx_fn_##a();                                                                              \
    } while (0)

// The same where the routine's description states the return address the callee sees.
#define CALL_RA(a, ra)                                                                             \
    do {                                                                                           \
        R[31] = (ra);                                                                              \
        psx_fn_##a();                                                                              \
    } while (0)

// A tail jump to another function: ra is left as the caller gave it. Follow with return.
#define TAILCALL(a)                                                                                \
    do {                                                                                           \
        psx_fn_##a();                                                                              \
    } while (0)

// A call through a function pointer that guest memory holds at `word` (a handler table, a
// callback word): ra names the calling routine, as CALL does.
#define CALL_AT(word)                                                                              \
    do {                                                                                           \
        uint32_t sk_target = LW(word);                                                             \
        R[31] = sk_self;                                                                           \
        psx_call(sk_target);                                                                       \
    } while (0)

// A kernel call from inside a routine: the table address in t2, the function number in t1,
// ra naming the routine (the kernel's "sin implementar" line shows it). Only v0 (and v1)
// hold anything afterwards.
#define KERNEL_CALL(vector, n)                                                                     \
    do {                                                                                           \
        R[10] = (vector);                                                                          \
        R[9] = (n);                                                                                \
        R[31] = sk_self;                                                                           \
        psx_call(R[10]);                                                                           \
    } while (0)

// The whole body of a kernel call stub: the function number in t1, the table address in t2,
// and a jump to the table; the kernel answers in v0 and returns to the stub's caller.
//   void F_800a447c(void) { ENTRY(800a447c); KERNEL_STUB(KERNEL_A0, 0x39); }
#define KERNEL_STUB(vector, n)                                                                     \
    do {                                                                                           \
        R[10] = (vector);                                                                          \
        R[9] = (n);                                                                                \
        CHARGE(4);                                                                                 \
        psx_jump(R[10]);                                                                           \
        return;                                                                                    \
    } while (0)

// Return with a result in v0, charging the block that ends with the return.
#define RETURN(value, n)                                                                           \
    do {                                                                                           \
        R[2] = (value);                                                                            \
        CHARGE(n);                                                                                 \
        return;                                                                                    \
    } while (0)

// Half a cycle per guest instruction, the odd half carried: one add to the count of halves.
#define CHARGE(n)                                                                                  \
    do {                                                                                           \
        psx_cycles.halves += (uint32_t)(n);                                                        \
    } while (0)

// The end of a loop body: charge it, check events, then `goto` the loop head.
#define BACKEDGE(n)                                                                                \
    do {                                                                                           \
        CHARGE(n);                                                                                 \
        EVENT_CHECK();                                                                             \
    } while (0)

// ---------------------------------------------------------------------------
// Arithmetic the console's way. The CPU never traps on division.
static inline void psx_div(int32_t n, int32_t d) {
    if (d == 0) {
        LO = n >= 0 ? 0xFFFFFFFFu : 1u;
        HI = (uint32_t)n;
    } else if ((uint32_t)n == 0x80000000u && d == -1) {
        LO = 0x80000000u;
        HI = 0;
    } else {
        LO = (uint32_t)(n / d);
        HI = (uint32_t)(n % d);
    }
}
static inline void psx_divu(uint32_t n, uint32_t d) {
    if (d == 0) {
        LO = 0xFFFFFFFFu;
        HI = n;
    } else {
        LO = n / d;
        HI = n % d;
    }
}
static inline void DIV(uint32_t n, uint32_t d) { psx_div((int32_t)n, (int32_t)d); }
static inline void DIVU(uint32_t n, uint32_t d) { psx_divu(n, d); }
static inline void MULT(uint32_t a, uint32_t b) {
    int64_t r = (int64_t)(int32_t)a * (int64_t)(int32_t)b;
    LO = (uint32_t)r;
    HI = (uint32_t)((uint64_t)r >> 32);
}
static inline void MULTU(uint32_t a, uint32_t b) {
    uint64_t r = (uint64_t)a * (uint64_t)b;
    LO = (uint32_t)r;
    HI = (uint32_t)(r >> 32);
}
// Set-on-less-than, signed and unsigned.
static inline uint32_t SLT(uint32_t a, uint32_t b) { return (int32_t)a < (int32_t)b ? 1u : 0u; }
static inline uint32_t SLTU(uint32_t a, uint32_t b) { return a < b ? 1u : 0u; }
// Arithmetic shift right.
static inline uint32_t SRA(uint32_t a, uint32_t n) { return (uint32_t)((int32_t)a >> (n & 31)); }

// ---------------------------------------------------------------------------
// The kernel's three call tables.
constexpr uint32_t KERNEL_A0 = 0xA0u;
constexpr uint32_t KERNEL_B0 = 0xB0u;
constexpr uint32_t KERNEL_C0 = 0xC0u;

// ---------------------------------------------------------------------------
// Guest frames. A routine that needs one (a stated layout, a fifth argument, a local whose
// address it hands out, saved registers) opens it, saves into it and restores from it:
//   uint32_t sp = frame_open(WAIT_FRAME);
//   frame_save(sp, WAIT_SAVED_RA, 31);  ...  frame_restore(sp, WAIT_SAVED_RA, 31);
//   frame_close(sp, WAIT_FRAME);
static inline uint32_t frame_open(uint32_t size) {
    R[29] -= size;
    return R[29];
}
static inline void frame_close(uint32_t sp, uint32_t size) { R[29] = sp + size; }
static inline void frame_save(uint32_t sp, uint32_t off, int reg) { SW(sp + off, R[reg]); }
static inline void frame_restore(uint32_t sp, uint32_t off, int reg) { R[reg] = LW(sp + off); }

// What every translated function includes: the guest register file, the clock, the
// function shape (ENTRY, CALL, CHARGE), memory access and the coprocessor entry points.
// See docs/translated-code.md for the rules and worked examples.
#pragma once
#include <cstdint>

// The call slot of every expected entry address (generated from recomp/entries.txt).
#include "generated/recomp_slots.h"

// ---------------------------------------------------------------------------
// Guest CPU state
extern uint32_t R[32];  // general registers; R[0] is always 0
extern uint32_t LO, HI; // multiply/divide results

// The clock: one count of half cycles, whose lowest bit is the half cycle that translated
// code's charges carry, so a charge is one add. psx_cycles reads and writes it in whole
// cycles (guest cycles since the core reset, 33,868,800 a second) and leaves the carried half
// alone; psx_instruction_half reads and writes that half alone. A copy of a count into another
// takes it whole, half included.
struct psx_clock_count {
    uint64_t halves; // 2 x cycles + the carried half
    psx_clock_count() = default;
    psx_clock_count(const psx_clock_count&) = default;
    operator uint64_t() const { return halves >> 1; }
    psx_clock_count& operator=(uint64_t c) {
        halves = c << 1 | (halves & 1u);
        return *this;
    }
    psx_clock_count& operator=(const psx_clock_count&) = default; // the whole count, half included
    psx_clock_count& operator+=(uint64_t c) {
        halves += c << 1;
        return *this;
    }
    psx_clock_count& operator-=(uint64_t c) {
        halves -= c << 1;
        return *this;
    }
};
extern psx_clock_count psx_cycles;
struct psx_half_count {
    operator uint32_t() const;
    psx_half_count& operator=(uint32_t h);
};
extern psx_half_count psx_instruction_half;
inline psx_half_count::operator uint32_t() const { return (uint32_t)(psx_cycles.halves & 1u); }
inline psx_half_count& psx_half_count::operator=(uint32_t h) {
    psx_cycles.halves = (psx_cycles.halves & ~(uint64_t)1) | (h & 1u);
    return *this;
}
// The cycle at which psx_events must run, kept as a count of halves beside the clock's, so
// that the event check is one comparison of the two counts. It reads and writes in whole
// cycles; a cycle beyond 2^63 - 1 (never, in practice) is kept as never (UINT64_MAX).
struct psx_event_count {
    uint64_t halves; // 2 x the cycle
    psx_event_count() = default;
    psx_event_count(const psx_event_count&) = default;
    constexpr psx_event_count(uint64_t c) : halves(c > (UINT64_MAX >> 1) ? UINT64_MAX : c << 1) {}
    operator uint64_t() const { return halves == UINT64_MAX ? UINT64_MAX : halves >> 1; }
    psx_event_count& operator=(const psx_event_count&) = default;
    psx_event_count& operator=(uint64_t c) {
        halves = c > (UINT64_MAX >> 1) ? UINT64_MAX : c << 1;
        return *this;
    }
};
extern psx_event_count psx_next_event;
// Half cycles the clock advanced with no translated code running them one by one: the passes
// of waits charged at once and the devices' own costs (register reads that take time, CD
// sectors). The clock less these is the guest instructions run (a benchmark figure).
extern uint64_t psx_halves_unrun;
// The clock has reached the next event: (halves >> 1) >= c exactly when halves >= 2c.
static inline bool sk_event_due(void) { return psx_cycles.halves >= psx_next_event.halves; }

// One byte per 4 KiB page of RAM, set by every write since the rollback snapshots last
// looked (they copy only written pages); host writers call psx_ram_mark, and the marks are
// cleared only by psx_ram_marks_clear (cpu.h), which keeps the page bits below in step.
extern uint8_t psx_ram_dirty[512];
// One byte per 4 KiB page of the whole address space, by address >> 12, so that the inline
// loads and stores make one test: SK_PAGE_LOAD where a load is answered from RAM (main RAM and
// its mirrors in every segment, except the four pages that the directory window touches, whose
// loads make the map's RAM test); SK_PAGE_STORE where a store is too: such a page is marked
// written already and holds no precise-vertex tag that a store would have to clear;
// SK_PAGE_STORE_AROUND the same for the RAM around the window on its four pages (a plain
// store, out of line); SK_PAGE_STORE_TAGGED where a store is answered from RAM too but the
// page, marked written already, holds tags: a store is a plain one (out of line) when its own
// word holds none. Every other store takes the map's way, which marks the page, clears the
// tag and sets the bit again where it may.
constexpr uint8_t SK_PAGE_LOAD = 1, SK_PAGE_STORE = 2, SK_PAGE_STORE_AROUND = 4, SK_PAGE_STORE_TAGGED = 8;

// Main RAM, the page bits and the scratchpad lie in one block, so that a routine's inline
// accesses reach all three from one host register: the block's address is taken once, and
// each access is an offset from it (a position-independent program would otherwise take the
// address of each array again at almost every access). The arrays keep their own names.
struct psx_memory {
    uint8_t ram[0x200000]; // 2 MiB main RAM
    uint8_t page_bits[0x100000];
    uint8_t scratch[0x400]; // 1 KiB scratchpad
};
extern psx_memory psx_mem;
inline constexpr auto& psx_ram = psx_mem.ram;
inline constexpr auto& psx_page_bits = psx_mem.page_bits;
inline constexpr auto& psx_scratch = psx_mem.scratch;

// Precise-vertex tags: one bit and one epoch per guest word (RAM words, then scratchpad).
extern int gte_depth_active;
extern uint64_t gte_depth_bitmap[8196];
extern uint32_t gte_depth_write_epoch[524544];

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
// The trace (SK_TRACE) tests its switch inline, so a trace line costs nothing while it is
// off: -1 not read yet, 0 off, 1 on.
// A log line from translated code: always written to the log (standard error, flushed), for
// the places where translated code refuses bad input in place of the console routine's
// unbounded behaviour and says so. The text starts with its component tag.
int psx_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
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
// Memory access. RAM and the scratchpad are answered inline; every other address goes to the
// memory map.
#if defined(__GNUC__)
#define SK_COPY(d, s, n) __builtin_memcpy((d), (s), (n))
#define SK_LIKELY(x) __builtin_expect(!!(x), 1)
#else
#include <cstring>
#define SK_COPY(d, s, n) std::memcpy((d), (s), (n))
#define SK_LIKELY(x) (x)
#endif

uint32_t psx_load_slow(uint32_t addr, int size);
void psx_store_slow(uint32_t addr, uint32_t value, int size);
// A store that the page bits do not let through inline: the precise-vertex tag, the page's
// mark and store bit, the scratchpad's tagged words, then the map.
void psx_store_other(uint32_t addr, uint32_t value, int size);
void psx_depth_invalidate(uint32_t addr);
uint32_t psx_lwl(uint32_t addr, uint32_t old);
uint32_t psx_lwr(uint32_t addr, uint32_t old);
void psx_swl(uint32_t addr, uint32_t value);
void psx_swr(uint32_t addr, uint32_t value);

// Main RAM and its mirrors, except the directory window 0x00117E10-0x0011A393:
// one subtraction and two comparisons on the physical address.
static inline bool sk_ram_hit(uint32_t p) {
    return p - 0x0011A394u <= 0x007FFFFFu - 0x0011A394u || p < 0x00117E10u;
}

// The scratchpad (0x1F800000-0x1F8003FF in every segment), the map's next test after RAM:
// answered inline too.
constexpr uint32_t SK_SCRATCH_BASE = 0x1F800000u;
static inline bool sk_scratch_hit(uint32_t a) { return (a & 0x1FFFFC00u) == SK_SCRATCH_BASE; }

static inline bool sk_loads_ram(uint32_t a) {
    return SK_LIKELY(psx_page_bits[a >> 12] & SK_PAGE_LOAD) || sk_ram_hit(a & 0x1FFFFFFFu);
}
static inline bool sk_stores_ram(uint32_t a) {
    const uint8_t bits = psx_page_bits[a >> 12];
    return SK_LIKELY(bits & SK_PAGE_STORE) || ((bits & SK_PAGE_STORE_AROUND) && sk_ram_hit(a & 0x1FFFFFFFu));
}
// The precise-vertex tag of guest word `word` (RAM words, then the scratchpad's from
// SK_SCRATCH_TAGS), which a store to the word clears.
constexpr uint32_t SK_SCRATCH_TAGS = 0x80000u;
static inline bool sk_word_tagged(uint32_t word) { return (gte_depth_bitmap[word >> 6] >> (word & 63)) & 1u; }
// A single store answered from RAM without the map: a page that needs nothing more, or a word
// without a tag on a page that holds others (such a page is one of the first image's, so the
// word is the address's).
static inline bool sk_store_inline(uint32_t a) {
    return sk_stores_ram(a) || ((psx_page_bits[a >> 12] & SK_PAGE_STORE_TAGGED) && !sk_word_tagged((a & 0x1FFFFFu) >> 2));
}
// A single store answered inline from the scratchpad: no tags kept, or none on its word.
static inline bool sk_scratch_store_inline(uint32_t a) {
    return sk_scratch_hit(a) && (!gte_depth_active || !sk_word_tagged(SK_SCRATCH_TAGS + ((a >> 2) & 0xFFu)));
}
// The stores that neither a page needing nothing more nor the scratchpad lets through inline:
// the RAM beside the directory window on its pages and an untagged word of a page holding
// tags, each a plain store still, else the map's way (psx_store_other). Out of line, so that
// each inline store is two tests (the scratchpad's page bits are never set, so the order of
// the tests changes no answer).
void psx_store_rest(uint32_t addr, uint32_t value, int size);

// A single load is the page's load bit, the scratchpad's test, then the map's RAM test (RAM
// beside the directory window on its pages; where the address is a constant, the compiler
// answers it and the load of a global is one host load), then the map.
static inline bool sk_load_inline(uint32_t a) { return SK_LIKELY(psx_page_bits[a >> 12] & SK_PAGE_LOAD); }
static inline uint32_t LW(uint32_t a) {
    uint32_t v;
    if (sk_load_inline(a)) {
        SK_COPY(&v, psx_ram + (a & 0x1FFFFCu), 4);
        return v;
    }
    if (sk_scratch_hit(a)) {
        SK_COPY(&v, psx_scratch + (a & 0x3FCu), 4);
        return v;
    }
    if (sk_ram_hit(a & 0x1FFFFFFFu)) {
        SK_COPY(&v, psx_ram + (a & 0x1FFFFCu), 4);
        return v;
    }
    return psx_load_slow(a, 4);
}
static inline uint32_t LHU(uint32_t a) {
    uint16_t v;
    if (sk_load_inline(a)) {
        SK_COPY(&v, psx_ram + (a & 0x1FFFFEu), 2);
        return v;
    }
    if (sk_scratch_hit(a)) {
        SK_COPY(&v, psx_scratch + (a & 0x3FEu), 2);
        return v;
    }
    if (sk_ram_hit(a & 0x1FFFFFFFu)) {
        SK_COPY(&v, psx_ram + (a & 0x1FFFFEu), 2);
        return v;
    }
    return psx_load_slow(a, 2);
}
static inline uint32_t LBU(uint32_t a) {
    if (sk_load_inline(a)) return psx_ram[a & 0x1FFFFFu];
    if (sk_scratch_hit(a)) return psx_scratch[a & 0x3FFu];
    if (sk_ram_hit(a & 0x1FFFFFFFu)) return psx_ram[a & 0x1FFFFFu];
    return psx_load_slow(a, 1);
}
// Signed loads, sign-extended to the register width.
static inline uint32_t LH(uint32_t a) { return (uint32_t)(int32_t)(int16_t)LHU(a); }
static inline uint32_t LB(uint32_t a) { return (uint32_t)(int32_t)(int8_t)LBU(a); }

// A store the page bits let through needs no mark and clears no tag; the scratchpad is
// answered inline while its word holds no tag.
static inline void SW(uint32_t a, uint32_t v) {
    if (SK_LIKELY(psx_page_bits[a >> 12] & SK_PAGE_STORE)) {
        SK_COPY(psx_ram + (a & 0x1FFFFCu), &v, 4);
        return;
    }
    if (sk_scratch_store_inline(a)) {
        SK_COPY(psx_scratch + (a & 0x3FCu), &v, 4);
        return;
    }
    psx_store_rest(a, v, 4);
}
static inline void SH(uint32_t a, uint32_t v) {
    uint16_t h = (uint16_t)v;
    if (SK_LIKELY(psx_page_bits[a >> 12] & SK_PAGE_STORE)) {
        SK_COPY(psx_ram + (a & 0x1FFFFEu), &h, 2);
        return;
    }
    if (sk_scratch_store_inline(a)) {
        SK_COPY(psx_scratch + (a & 0x3FEu), &h, 2);
        return;
    }
    psx_store_rest(a, v & 0xFFFFu, 2);
}
static inline void SB(uint32_t a, uint32_t v) {
    if (SK_LIKELY(psx_page_bits[a >> 12] & SK_PAGE_STORE)) {
        psx_ram[a & 0x1FFFFFu] = (uint8_t)v;
        return;
    }
    if (sk_scratch_store_inline(a)) {
        psx_scratch[a & 0x3FFu] = (uint8_t)v;
        return;
    }
    psx_store_rest(a, v & 0xFFu, 1);
}

// A run of guest memory that plain host reads and writes reach exactly as the loads and stores
// above do: n bytes (at most 1024) from the word-aligned a, all in RAM on pages that load
// inline (and, for a run the caller writes, store inline: marked written already, no
// precise-vertex tag to clear), or all in the scratchpad (written only while no tags are
// kept). The host pointer, else null, and the caller takes the guest accesses. A fast routine
// takes its runs once and moves their bytes with the plain_* accessors.
[[gnu::always_inline]] static inline uint8_t* guest_plain_run(uint32_t a, uint32_t n, bool store) {
    // A word-aligned run on one page: that page's bit alone (no run on one page reaches past a
    // RAM image). Its offset in the page, rotated right by two, is at most the last word a run
    // of n bytes may start at on one page exactly when it is word-aligned and ends on the page:
    // one comparison for both (an offset off a word has a top bit set).
    const uint32_t in_page = a & 0xFFFu;
    if (SK_LIKELY(n - 1u <= 0xFFFu && ((in_page >> 2) | (in_page << 30)) <= (0x1000u - n) >> 2) &&
        (psx_page_bits[a >> 12] & (store ? SK_PAGE_STORE : SK_PAGE_LOAD)))
        return psx_ram + (a & 0x1FFFFFu);
    const uint32_t last = a + n - 1;
    if ((a & 3u) != 0) return nullptr;
    if (store ? sk_stores_ram(a) && sk_stores_ram(last) : sk_loads_ram(a) && sk_loads_ram(last))
        return (a & 0x1FFFFFu) + n <= 0x200000u ? psx_ram + (a & 0x1FFFFFu) : nullptr;
    if (sk_scratch_hit(a) && sk_scratch_hit(last) && (a & 0x3FFu) + n <= 0x400u && !(store && gte_depth_active))
        return psx_scratch + (a & 0x3FFu);
    return nullptr;
}
static inline uint32_t plain_lw(const uint8_t* p) {
    uint32_t v;
    SK_COPY(&v, p, 4);
    return v;
}
static inline uint32_t plain_lh(const uint8_t* p) {
    int16_t v;
    SK_COPY(&v, p, 2);
    return (uint32_t)(int32_t)v;
}
static inline void plain_sw(uint8_t* p, uint32_t v) { SK_COPY(p, &v, 4); }
static inline void plain_sh(uint8_t* p, uint32_t v) {
    const uint16_t h = (uint16_t)v;
    SK_COPY(p, &h, 2);
}

// Views: a record, matrix or frame that a routine reads or writes many times, tested once. A
// view is based at the record's own address (a frame's: sp), so that its accesses take the
// guest's own offsets, and holds a window of N bytes from byte FROM of it (the whole record
// by default):
//
//   const auto p = guest_view_at<PARTICLE_SIZE>(at);      // bytes 0..PARTICLE_SIZE of the record at `at`
//   const auto args = guest_store_view_at<24, 16>(sp);     // the frame's argument words 16..36
//   GET(PARTICLE_FLAGS, p)   view_lw(p, 12)   PUT(FACE_CLUT, q, c)   view_sw(args, 20, x)
//
// The window's host address is held where its bytes are a plain run (above; for a store view
// one for stores), else none. An access inside the window at its natural alignment is then
// one host access; any other (the view holds none, the access lies outside the window or off
// its alignment) takes the ordinary load or store out of line, so every access answers
// exactly as LW ... SW do. A view is its guest address wherever an address is wanted
// (`R[4] = p;`, `p + 4`). Pass views by value.
//
// Which addresses load from RAM and the scratchpad never changes, so a load view holds for
// the routine's whole life, across calls and events, and its loads see every store made
// meanwhile.
template <uint32_t N, uint32_t FROM = 0> struct guest_view {
    static_assert(N >= 1 && N <= 1024, "a view's window is a plain run of at most 1024 bytes");
    static_assert(FROM % 4 == 0, "a view's window starts on a word of the record");
    uint32_t addr;
    const uint8_t* host; // byte FROM of the record, or null
    constexpr operator uint32_t() const { return addr; }
};
template <uint32_t N, uint32_t FROM = 0> [[gnu::always_inline]] static inline guest_view<N, FROM> guest_view_at(uint32_t a) {
    return guest_view<N, FROM>{a, guest_plain_run(a + FROM, N, false)};
}
// The ordinary load of byte off from a, out of line, where a view does not answer.
[[gnu::cold]] uint32_t psx_load_any(uint32_t a, uint32_t off, int size);
// A view's window of N bytes from FROM answers an access of `size` bytes at off: it holds its
// run, and the access lies inside at its natural alignment.
template <int size, uint32_t N, uint32_t FROM>
[[gnu::always_inline]] static inline bool sk_view_answers(const void* host, uint32_t off) {
    return SK_LIKELY(host != nullptr) && off % (uint32_t)size == 0 && off - FROM <= N - (uint32_t)size && N >= (uint32_t)size;
}
template <uint32_t N, uint32_t F> [[gnu::always_inline]] static inline uint32_t view_lw(guest_view<N, F> v, uint32_t off) {
    return sk_view_answers<4, N, F>(v.host, off) ? plain_lw(v.host + (off - F)) : psx_load_any(v.addr, off, 4);
}
template <uint32_t N, uint32_t F> [[gnu::always_inline]] static inline uint32_t view_lhu(guest_view<N, F> v, uint32_t off) {
    uint16_t h;
    if (!sk_view_answers<2, N, F>(v.host, off)) return psx_load_any(v.addr, off, 2);
    SK_COPY(&h, v.host + (off - F), 2);
    return h;
}
template <uint32_t N, uint32_t F> [[gnu::always_inline]] static inline uint32_t view_lbu(guest_view<N, F> v, uint32_t off) {
    return sk_view_answers<1, N, F>(v.host, off) ? v.host[off - F] : psx_load_any(v.addr, off, 1);
}
template <uint32_t N, uint32_t F> [[gnu::always_inline]] static inline uint32_t view_lh(guest_view<N, F> v, uint32_t off) {
    return (uint32_t)(int32_t)(int16_t)view_lhu(v, off);
}
template <uint32_t N, uint32_t F> [[gnu::always_inline]] static inline uint32_t view_lb(guest_view<N, F> v, uint32_t off) {
    return (uint32_t)(int32_t)(int8_t)view_lbu(v, off);
}

// A store view, for bytes that a routine writes in one stretch with no call, event check or
// coprocessor store in it: it holds its window where plain stores need nothing more (RAM
// pages marked written already and holding no precise-vertex tag, or the scratchpad while no
// tags are kept), and its stores (view_sw ..., PUT of a field through it) are then one host
// store. That answer holds only for the stretch: a call or an event may clear the marks (a
// rollback snapshot) and a coprocessor store may tag a word, so a store view is taken after
// the last of them and again after each.
//
// The rule is checked where SK_VIEW_CHECKS is defined (the test code and the sanitizer
// build): every change that can end a store run (the marks cleared, a tag set, the page bits
// reset, tagging turned on or off) raises psx_store_epoch, a view keeps the count it was
// taken at, and a store through a view taken before the last change stops the program there
// (psx_store_view_stale names the view and the offset). Elsewhere the view carries no count
// and its stores test nothing more. The two forms are types of their own (an inline
// namespace of each), so code built with the checks and code built without them never share
// one.
extern uint32_t psx_store_epoch;
[[noreturn, gnu::cold]] void psx_store_view_stale(uint32_t addr, uint32_t off);
#ifdef SK_VIEW_CHECKS
inline namespace sk_checked_store_views {
#else
inline namespace sk_store_views {
#endif
template <uint32_t N, uint32_t FROM = 0> struct guest_store_view {
    static_assert(N >= 1 && N <= 1024, "a view's window is a plain run of at most 1024 bytes");
    static_assert(FROM % 4 == 0, "a view's window starts on a word of the record");
    uint32_t addr;
#ifdef SK_VIEW_CHECKS
    uint32_t epoch; // psx_store_epoch when the view was taken
#endif
    uint8_t* host; // byte FROM of the record, or null
    constexpr operator uint32_t() const { return addr; }
};
} // inline namespace
// The ordinary store of x at byte off from a, out of line, where a view does not answer.
[[gnu::cold]] void psx_store_any(uint32_t a, uint32_t off, uint32_t x, int size);
template <uint32_t N, uint32_t FROM = 0>
[[gnu::always_inline]] static inline guest_store_view<N, FROM> guest_store_view_at(uint32_t a) {
#ifdef SK_VIEW_CHECKS
    return guest_store_view<N, FROM>{a, psx_store_epoch, guest_plain_run(a + FROM, N, true)};
#else
    return guest_store_view<N, FROM>{a, guest_plain_run(a + FROM, N, true)};
#endif
}
// A store through v is made before any change that can end its run (the checked form).
template <uint32_t N, uint32_t F>
[[gnu::always_inline]] static inline void sk_view_fresh([[maybe_unused]] guest_store_view<N, F> v, [[maybe_unused]] uint32_t off) {
#ifdef SK_VIEW_CHECKS
    if (v.epoch != psx_store_epoch) psx_store_view_stale(v.addr, off);
#endif
}
template <uint32_t N, uint32_t F> [[gnu::always_inline]] static inline void view_sw(guest_store_view<N, F> v, uint32_t off, uint32_t x) {
    sk_view_fresh(v, off);
    if (sk_view_answers<4, N, F>(v.host, off)) plain_sw(v.host + (off - F), x);
    else psx_store_any(v.addr, off, x, 4);
}
template <uint32_t N, uint32_t F> [[gnu::always_inline]] static inline void view_sh(guest_store_view<N, F> v, uint32_t off, uint32_t x) {
    sk_view_fresh(v, off);
    if (sk_view_answers<2, N, F>(v.host, off)) plain_sh(v.host + (off - F), x);
    else psx_store_any(v.addr, off, x, 2);
}
template <uint32_t N, uint32_t F> [[gnu::always_inline]] static inline void view_sb(guest_store_view<N, F> v, uint32_t off, uint32_t x) {
    sk_view_fresh(v, off);
    if (sk_view_answers<1, N, F>(v.host, off)) v.host[off - F] = (uint8_t)x;
    else psx_store_any(v.addr, off, x, 1);
}

// A short stretch of many accesses through views is written once and compiled twice: once
// where every view named holds its window, so that each access through them is one host
// access with no test left, and once where some view does not.
//
//   WITH_VIEWS((g, p), {
//       PUT(Q_CLUT, p, GET(GLYPH_CLUT, g));
//       ...
//   });
//
// The block is the routine's own code (return, break and continue act on the routine, and
// its locals are the routine's), a statement of its own. What it calls with views runs
// inline in it only where the callee is a VIEW_HELPER, so its accesses are answered there
// too.
template <typename... V> [[gnu::always_inline]] static inline bool sk_views_hold(const V&... views) {
    return (... && (views.host != nullptr));
}
#define WITH_VIEWS(views, ...)                                                                     \
    if (sk_views_hold views) __VA_ARGS__                                                           \
    else __VA_ARGS__
// A helper of translated routines that takes views: inlined wherever it is called.
#define VIEW_HELPER [[gnu::always_inline]] inline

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

// Guest calls through the dispatch table, the CPU services that translated code calls for
// SYSCALL, BREAK and the system coprocessor, the fatal exit and the trace.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/platform/env.h"

const psx_func_entry* psx_functable = psx_functable_gen;
uint32_t psx_functable_n = psx_functable_gen_n;

uint32_t save_prompt_extra = 0xFFFFFFFFu;
void (*psx_fatal_hook)(const char* message);

// ---------------------------------------------------------------------------
// Seams
static void absent_void(void) {}
static uint64_t absent_deadline(void) { return UINT64_MAX; }
static void absent_bios_call(uint32_t, uint32_t) { R[2] = 0; }
static uint64_t absent_frame_count(void) { return 0; }

psx_hooks_t psx_hooks = {
    psx_io_read_absent, psx_io_write_absent, absent_void, absent_void,   absent_void,
    absent_void,        absent_void,         absent_void, absent_deadline, absent_void,
    absent_bios_call,   absent_void,         absent_frame_count,
};

void psx_hooks_set_defaults(void) {
    psx_hooks = psx_hooks_t{
        psx_io_read_absent, psx_io_write_absent, absent_void, absent_void,   absent_void,
        absent_void,        absent_void,         absent_void, absent_deadline, absent_void,
        absent_bios_call,   absent_void,         absent_frame_count,
    };
}

// ---------------------------------------------------------------------------
// Lookup cache: direct-mapped on (address >> 2) & 0x3FF, keyed by the 0x80000000 form. An
// entry holds the table index and the call slot, so a call that hits goes straight through
// the slot. call_key is the key again when psx_call may take that shortcut: not for the save
// prompts, and not while SK_WATCH is unread or watches calls; else 0, which no key equals.
struct call_cache_entry {
    uint32_t key;
    uint32_t call_key;
    void (**slot)(void);
    int32_t idx;
};
static call_cache_entry cache[1024];

static int watch_n = -1;

void psx_call_cache_clear(void) { std::memset(cache, 0, sizeof cache); }

uint64_t psx_call_searches;
int psx_slots_doubled;

static inline bool is_save_prompt(uint32_t p) {
    return p == 0x0008B6A4u || p == 0x000959ACu || p == save_prompt_extra;
}

static inline int32_t lookup(uint32_t addr) {
    uint32_t key = (addr & 0x1FFFFFFFu) | 0x80000000u;
    uint32_t slot = (addr >> 2) & 0x3FFu;
    if (cache[slot].key == key) return cache[slot].idx;
    psx_call_searches++;
    int32_t lo = 0, hi = (int32_t)psx_functable_n - 1;
    while (lo <= hi) {
        int32_t mid = (lo + hi) / 2;
        uint32_t at = psx_functable[mid].addr;
        if (at == key) {
            call_cache_entry& e = cache[slot];
            e.key = key;
            e.call_key = watch_n == 0 && !is_save_prompt(key & 0x1FFFFFFFu) ? key : 0;
            e.slot = psx_functable[mid].slot;
            e.idx = mid;
            return mid;
        }
        if (at < key)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

uint32_t psx_find(uint32_t addr) {
    int32_t i = lookup(addr);
    return i < 0 ? 0xFFFFFFFFu : (uint32_t)i;
}

uint32_t psx_prof(uint32_t index) {
    return index < psx_functable_n ? *psx_functable[index].prof : 0;
}

// ---------------------------------------------------------------------------
// SK_WATCH: log the first call of a watched function after at least one frame without one.
static uint32_t watch_addr[8];
static uint64_t watch_last[8];

static void watch_read(void) {
    watch_n = 0;
    psx_call_cache_clear(); // entries cached before the switch was read do not take the shortcut
    const char* s = platform_env_get("SK_WATCH");
    while (s && *s && watch_n < 8) {
        char* end;
        unsigned long v = std::strtoul(s, &end, 16);
        if (end == s) break;
        watch_addr[watch_n] = (uint32_t)v & 0x1FFFFFFFu;
        watch_last[watch_n] = 0;
        watch_n++;
        s = end;
        while (*s == ',' || *s == ' ') s++;
    }
}

static void watch_check(uint32_t p) {
    for (int i = 0; i < watch_n; i++) {
        if (watch_addr[i] != p) continue;
        uint64_t n = psx_hooks.host_frame_count();
        if (n != watch_last[i]) {
            if (watch_last[i] + 1 < n)
                std::fprintf(stderr, "watch %08x frame %llu\n", p | 0x80000000u,
                             (unsigned long long)n);
            watch_last[i] = n;
        }
    }
}

int psx_trace_switch = -1;

void psx_calls_forget_environment(void) {
    watch_n = -1;
    psx_trace_switch = -1;
    psx_call_cache_clear();
}

// True when the address is an expected entry (it has a call slot).
static bool expected_entry(uint32_t addr) {
    const uint32_t key = (addr & 0x1FFFFFFFu) | 0x80000000u;
    uint32_t lo = 0, hi = psx_slots_gen_n;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (psx_slots_gen[mid].addr < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < psx_slots_gen_n && psx_slots_gen[lo].addr == key;
}

// ---------------------------------------------------------------------------
// Everything a call can need besides the shortcut: kernel vectors, save prompts, watches,
// the table search and the message for an address without a function.
__attribute__((noinline)) static void call_slow(uint32_t addr) {
    uint32_t p = addr & 0x1FFFFFFFu;
    if (p == 0xA0u || p == 0xB0u || p == 0xC0u) {
        psx_hooks.bios_call(p, R[9] & 0xFFu);
        return;
    }
    if (is_save_prompt(p)) psx_hooks.save_prompt_call();
    if (watch_n != 0) {
        if (watch_n < 0) watch_read();
        watch_check(p);
    }
    int32_t i = lookup(addr);
    if (i < 0) {
        // An expected entry whose function is not written yet stops as its slot's trap does,
        // naming the caller; any other address is one the table does not know at all.
        if (expected_entry(addr)) psx_untranslated_slot(addr);
        psx_fatal("llamada a 0x%08x: funcion no traducida (agregar a tools/recomp/extra_entries.txt)",
                  addr);
    }
    (*psx_functable[i].slot)();
}

// A cached function that needs nothing else goes straight through its slot.
void psx_call(uint32_t addr) {
    const uint32_t key = (addr & 0x1FFFFFFFu) | 0x80000000u;
    const call_cache_entry& e = cache[(addr >> 2) & 0x3FFu];
    if (e.call_key == key && key != (save_prompt_extra | 0x80000000u)) {
        (*e.slot)();
        return;
    }
    call_slow(addr);
}

void psx_jump(uint32_t addr) { psx_call(addr); }

uint32_t guest_call(uint32_t addr, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    psx_saved_regs saved;
    psx_regs_save(&saved);
    R[4] = a0;
    R[5] = a1;
    R[6] = a2;
    R[7] = a3;
    R[31] = 0;
    R[29] -= 32;
    psx_call(addr);
    uint32_t v0 = R[2];
    psx_regs_restore(saved);
    return v0;
}

// ---------------------------------------------------------------------------
void psx_fatal(const char* fmt, ...) {
    char msg[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "\n*** ERROR: %s\n", msg);
    std::fprintf(stderr,
                 "    pc~ra=%08x sp=%08x v0=%08x a0=%08x a1=%08x a2=%08x a3=%08x cycles=%llu\n",
                 R[31], R[29], R[2], R[4], R[5], R[6], R[7], (unsigned long long)psx_cycles);
    std::fflush(stderr);
    if (psx_fatal_hook) psx_fatal_hook(msg);
    std::exit(1);
}

void psx_untranslated(uint32_t addr, const char* why) {
    psx_fatal("funcion 0x%08x no traducida: %s", addr, why);
}

int psx_log(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fflush(stderr);
    return r;
}

void psx_untranslated_slot(uint32_t addr) {
    psx_fatal("funcion 0x%08x no traducida: a call of a function not written yet, from 0x%08x", addr,
              R[31]);
}

void psx_fell_off(uint32_t addr) { psx_fatal("la funcion 0x%08x termino sin return", addr); }

int psx_trace_print(const char* fmt, ...) {
    if (psx_trace_switch < 0) psx_trace_switch = platform_env_on("SK_TRACE") ? 1 : 0;
    if (psx_trace_switch != 1) return 0;
    va_list ap;
    va_start(ap, fmt);
    int r = std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    return r;
}

// ---------------------------------------------------------------------------
// SYSCALL, BREAK and the system coprocessor. SR is cop0 register 12: bit 0 enables
// interrupts, bit 10 masks the hardware line.
uint32_t psx_sr(void) { return cop0[12]; }

void psx_set_sr(uint32_t value) {
    cop0[12] = value;
    psx_next_event = psx_cycles;
}

void psx_syscall(void) {
    switch (R[4]) {
    case 1: // enter critical section
        R[2] = (cop0[12] & 0x401u) == 0x401u ? 1u : 0u;
        cop0[12] &= ~0x401u;
        break;
    case 2: // leave critical section
        cop0[12] |= 0x401u;
        psx_next_event = psx_cycles;
        break;
    default: psx_trace("syscall(%u)\n", R[4]); break;
    }
}

void psx_break(uint32_t pc, uint32_t code) {
    psx_trace("break %d en 0x%08x (division por cero?)\n", (int)code, pc);
}

uint32_t psx_mfc0(uint32_t reg) {
    reg &= 31;
    if (reg == 13) return (sk_istat & sk_imask) ? 0x400u : 0u;
    return cop0[reg];
}

void psx_mtc0(uint32_t reg, uint32_t value) {
    reg &= 31;
    cop0[reg] = value;
    if (reg == 12) psx_next_event = psx_cycles;
}

void psx_rfe(void) {
    cop0[12] = (cop0[12] & ~0xFu) | ((cop0[12] >> 2) & 0xFu);
    psx_next_event = psx_cycles;
}

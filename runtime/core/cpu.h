// The guest CPU as the PC side sees it: registers, memory map, calls, dispatch table,
// clock and event point. Translated code sees the subset in runtime/guest/guest.h.
#pragma once
#include <cstdint>

#include "runtime/guest/guest.h"

// ---------------------------------------------------------------------------
// Memory map
extern uint32_t cop0[32];
extern uint8_t file_directory_mem[0x20000];   // 128 KiB at 0x1F900000; its start is also the
                                              // game's directory buffer (PSX_DIRECTORY_WINDOW)
extern uint8_t psx_hoststr[0x10000];          // 64 KiB at 0x1FA00000
extern uint8_t car_catalog_mem[0x10000];      // 64 KiB at 0x1FB00000
extern uint8_t car_preview_mem[0x800000];     // 8 MiB at 0x1E000000

constexpr uint32_t PSX_HOSTSTR_BASE = 0x1FA00000u;
constexpr uint32_t PSX_CATALOG_BASE = 0x1FB00000u;
constexpr uint32_t PSX_PREVIEW_BASE = 0x1E000000u;
constexpr uint32_t PSX_FILEDIR_BASE = 0x1F900000u;
constexpr uint32_t PSX_SCRATCH_BASE = 0x1F800000u;

// Host pointer to the byte at a guest address, or null for the register bus. When room is
// given it receives the number of bytes from there to the end of that store: never touch
// more than that through the pointer.
uint8_t* psx_ptr(uint32_t addr, uint32_t* room = nullptr);

// Marks the RAM pages under offsets [offset, offset + length) as written (offset is taken
// modulo the 2 MiB, the length cut at the end of RAM). Every host writer of guest RAM that
// goes past SW/SH/SB (block copies, DMA, CD and card reads, the PC side's glue) calls it
// for what it wrote, or the rollback snapshots miss the write.
void psx_ram_mark(uint32_t offset, uint32_t length);
// The same for a host pointer got from psx_ptr; a pointer outside RAM marks nothing.
void psx_ram_mark_ptr(const void* p, uint32_t length);

// Clears every page's mark (after the rollback snapshots have looked), with the pages' store
// bits, so the next store to each page marks it again. Nothing else clears psx_ram_dirty.
void psx_ram_marks_clear(void);
// The page bits as at the start: loads inline on every RAM page but the directory window's,
// stores on none until a store has marked its page.
void psx_pages_reset(void);
// A precise-vertex tag was set on a word of RAM page `page` (0-511): its stores to tagged words
// take the map's way, which clears tags, until the tags are gone.
void psx_page_tagged(uint32_t page);
// Every tag is gone (a new frame's tags): marked pages store inline again.
void psx_pages_untagged(void);

// Tag index of a guest word (RAM words of the first image, then the scratchpad), or -1.
int32_t psx_tag_index(uint32_t addr);

// ---------------------------------------------------------------------------
// Seams the core calls out through. Each default is the path for an absent component;
// the real component installs itself when it starts, tests install fakes.
struct psx_hooks_t {
    // register bus (loads and stores outside every store); default reads 0, ignores writes
    uint32_t (*io_read)(uint32_t addr, int size);
    void (*io_write)(uint32_t addr, uint32_t value, int size);
    // event point
    void (*io_vblank)(void);
    void (*bios_vblank)(void);
    void (*gpu_vblank)(void);
    void (*host_present)(void);
    void (*host_frame_wait)(void);
    void (*io_update)(void);
    uint64_t (*io_next_deadline)(void); // default: never
    void (*bios_exception)(void);       // default: the interrupt stays pending
    // calls
    void (*bios_call)(uint32_t vector, uint32_t function); // default: R[2] = 0
    void (*save_prompt_call)(void);
    uint64_t (*host_frame_count)(void);
};
extern psx_hooks_t psx_hooks;
void psx_hooks_set_defaults(void);

uint32_t psx_io_read_absent(uint32_t addr, int size);
void psx_io_write_absent(uint32_t addr, uint32_t value, int size);

// ---------------------------------------------------------------------------
// Dispatch table
struct psx_func_entry {
    uint32_t addr;           // 0x80000000-segment form
    void (**slot)(void);     // the call slot; calls through the table go through it too
    uint32_t* prof;          // profiler counter (a scratch counter for test functions)
};
struct psx_slot_entry {
    uint32_t addr;
    void (**slot)(void);
};

extern const psx_func_entry* psx_functable;
extern uint32_t psx_functable_n;

// The generated table: the translated functions and the call slot of every expected entry
// address, both ascending. psx_functable starts as psx_functable_gen; the test support may
// point it at a copy (then it clears the call cache).
extern const psx_func_entry psx_functable_gen[];
extern const uint32_t psx_functable_gen_n;
extern const psx_slot_entry psx_slots_gen[];
extern const uint32_t psx_slots_gen_n;

uint32_t psx_find(uint32_t addr); // table index or 0xFFFFFFFF
extern uint64_t psx_call_searches; // table searches made because the cache missed
uint32_t psx_prof(uint32_t index); // calls counted by the function at that index
void psx_call_cache_clear(void);   // after psx_functable or a slot changed
[[noreturn]] void psx_fell_off(uint32_t addr);
// The trap in the slot of a function not written yet: names the function and its caller (the
// address CALL leaves in ra), so a run that reaches a gap says which and from where.
[[noreturn]] void psx_untranslated_slot(uint32_t addr);

extern uint32_t save_prompt_extra; // physical address treated like the save prompts
extern void (*psx_fatal_hook)(const char* message);

// The general registers with HI and LO, as host code that runs guest code keeps and gives
// them back (a call from the host, an event handler, the exception entry).
struct psx_saved_regs {
    uint32_t r[32];
    uint32_t hi, lo;
};
inline void psx_regs_save(psx_saved_regs* out) {
    for (int i = 0; i < 32; i++) out->r[i] = R[i];
    out->hi = HI;
    out->lo = LO;
}
inline void psx_regs_restore(const psx_saved_regs& in) {
    for (int i = 0; i < 32; i++) R[i] = in.r[i];
    HI = in.hi;
    LO = in.lo;
}

// Host code calling guest code: saves R/HI/LO, sets ra = 0, lowers sp by 32, calls,
// takes v0 and restores everything.
uint32_t guest_call(uint32_t addr, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0,
                    uint32_t a3 = 0);

// Forget the diagnostics read from the environment (SK_TRACE, SK_WATCH), for tests.
void psx_calls_forget_environment(void);

// ---------------------------------------------------------------------------
// Status register and system coprocessor
uint32_t psx_sr(void);
void psx_set_sr(uint32_t value);

// ---------------------------------------------------------------------------
// Clock and event point
constexpr uint64_t PSX_CYCLES_PER_SECOND = 33868800u;
constexpr uint64_t PSX_VBLANK_CYCLES = 564480u;
constexpr uint64_t PSX_HOLD_STEP = 8192u;
constexpr uint64_t PSX_HOLD_MAX_AGE = 3386879u;
constexpr uint64_t PSX_HOLD_RELEASE = 4096u;
constexpr uint64_t PSX_RESIM_DEADLINE = 36126720u;

extern uint64_t frame_at;
extern uint32_t sk_istat, sk_imask;
extern int psx_in_exception;
extern int render_hold;
extern uint64_t render_hold_start;
extern int rollback_resim;

void irq_raise(int n);
void irq_poke(void);
void psx_check_irq(void);
void psx_render_hold_begin(void);
void psx_render_hold_end(void);
void psx_rollback_resim_begin(void);
void psx_rollback_resim_end(void);
int psx_rollback_resimulating(void);
void psx_core_reset(void);

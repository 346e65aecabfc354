// Guest memory as translated code reaches it: RAM, the page bits and the scratchpad in one
// block, the rollback's page marks, the precise-vertex tags a store clears, and the inline
// loads and stores with the map's ways out of line. A part of guest.h, which translated code
// includes.
#pragma once
#include <cstdint>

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

// Precise-vertex tags: one bit and one epoch per guest word, the words of RAM's first image
// first, then the scratchpad's from SK_SCRATCH_TAGS.
constexpr uint32_t SK_SCRATCH_TAGS = 0x80000u;
constexpr uint32_t GTE_TAG_WORDS = SK_SCRATCH_TAGS + 0x100u;
extern int gte_depth_active;
extern uint64_t gte_depth_bitmap[GTE_TAG_WORDS / 64];
extern uint32_t gte_depth_write_epoch[GTE_TAG_WORDS];

// The directory window: the game's 9,604-byte directory buffer, whose addresses in the first
// RAM image (and only there) are the start of the file-directory region (cpu.h).
constexpr uint32_t PSX_DIRECTORY_WINDOW = 0x00117E10u; // physical
constexpr uint32_t PSX_DIRECTORY_WINDOW_SIZE = 9604u;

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

// Main RAM and its mirrors (the 8 MiB of its four images), except the directory window:
// one subtraction and two comparisons on the physical address.
static inline bool sk_ram_hit(uint32_t p) {
    constexpr uint32_t above_window = PSX_DIRECTORY_WINDOW + PSX_DIRECTORY_WINDOW_SIZE;
    return p - above_window <= 0x007FFFFFu - above_window || p < PSX_DIRECTORY_WINDOW;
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

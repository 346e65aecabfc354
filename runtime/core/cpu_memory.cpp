// The guest address map: RAM with its mirrors and the directory window, the scratchpad,
// the host regions shared with the PC side, and the register bus for everything else.
#include <cstring>

#include "runtime/core/cpu.h"

alignas(64) uint32_t R[32];
uint32_t LO, HI;
uint32_t cop0[32];

alignas(4096) psx_memory psx_mem;
alignas(64) uint8_t psx_ram_dirty[512];
alignas(64) uint8_t file_directory_mem[0x20000];
alignas(64) uint8_t psx_hoststr[0x10000];
alignas(64) uint8_t car_catalog_mem[0x10000];
alignas(64) uint8_t car_preview_mem[0x800000];

int gte_depth_active;
uint64_t gte_depth_bitmap[GTE_TAG_WORDS / 64];
uint32_t gte_depth_write_epoch[GTE_TAG_WORDS];

uint32_t psx_store_epoch;

void psx_store_view_stale(uint32_t addr, uint32_t off) {
    psx_fatal("memory: store view of %08x stored through at +%u after the page marks were cleared or a "
              "precise-vertex tag set since it was taken (take it after the last call, event check or "
              "coprocessor store)",
              addr, off);
}

uint32_t psx_io_read_absent(uint32_t, int) { return 0; }
void psx_io_write_absent(uint32_t, uint32_t, int) {}

// Resolves a guest address by the map's tests in their fixed order. Returns null for the
// register bus; otherwise *room is the number of bytes left in the store.
static inline uint8_t* resolve(uint32_t a, uint32_t* room) {
    uint32_t p = a & 0x1FFFFFFFu;
    if (sk_ram_hit(p)) {
        uint32_t i = a & 0x1FFFFFu;
        *room = 0x200000u - i;
        return psx_ram + i;
    }
    if ((a & 0x1FFFFC00u) == PSX_SCRATCH_BASE) {
        uint32_t i = a & 0x3FFu;
        *room = 0x400u - i;
        return psx_scratch + i;
    }
    if (p >= PSX_FILEDIR_BASE && p <= PSX_FILEDIR_BASE + 0x1FFFFu) {
        uint32_t i = p - PSX_FILEDIR_BASE;
        *room = 0x20000u - i;
        return file_directory_mem + i;
    }
    if (p >= PSX_DIRECTORY_WINDOW && p < PSX_DIRECTORY_WINDOW + PSX_DIRECTORY_WINDOW_SIZE) {
        // The game's own directory buffer is the start of the file-directory region.
        uint32_t i = p - PSX_DIRECTORY_WINDOW;
        *room = PSX_DIRECTORY_WINDOW_SIZE - i;
        return file_directory_mem + i;
    }
    if (p >= PSX_PREVIEW_BASE && p <= PSX_PREVIEW_BASE + 0x7FFFFFu) {
        uint32_t i = p - PSX_PREVIEW_BASE;
        *room = 0x800000u - i;
        return car_preview_mem + i;
    }
    if ((a & 0x1FFF0000u) == PSX_CATALOG_BASE) {
        uint32_t i = a & 0xFFFFu;
        *room = 0x10000u - i;
        return car_catalog_mem + i;
    }
    if ((a & 0x1FFF0000u) == PSX_HOSTSTR_BASE) {
        uint32_t i = a & 0xFFFFu;
        *room = 0x10000u - i;
        return psx_hoststr + i;
    }
    *room = 0;
    return nullptr;
}

// The page bits. A page of RAM has an entry in each of the eight segments (the top three
// address bits) and each of its four images in the 8 MiB the map answers as RAM.
namespace {
constexpr uint32_t SEGMENT_PAGES = 0x20000u; // 512 MiB
constexpr uint32_t RAM_PAGES = 512, RAM_IMAGES = 4;
constexpr uint32_t WINDOW_FIRST_PAGE = PSX_DIRECTORY_WINDOW >> 12;
constexpr uint32_t WINDOW_LAST_PAGE = (PSX_DIRECTORY_WINDOW + PSX_DIRECTORY_WINDOW_SIZE - 1) >> 12;

constexpr uint8_t STORE_BITS = SK_PAGE_STORE | SK_PAGE_STORE_AROUND | SK_PAGE_STORE_TAGGED;

// The bit that lets stores to a marked page without tags through inline: the whole page's, or
// on the directory window's pages (which load through the map's test) the RAM's around it.
uint8_t store_bit(uint8_t bits) { return (bits & SK_PAGE_LOAD) ? SK_PAGE_STORE : SK_PAGE_STORE_AROUND; }

bool page_holds_tags(uint32_t page) {
    uint64_t any = 0;
    for (uint32_t i = 0; i < 16; i++) any |= gte_depth_bitmap[16 * page + i];
    return any != 0;
}

struct page_bits_at_start {
    page_bits_at_start() { psx_pages_reset(); }
} page_bits_at_start_;
} // namespace

void psx_pages_reset(void) {
    psx_store_epoch++;
    for (uint32_t seg = 0; seg < 8; seg++)
        for (uint32_t i = 0; i < RAM_IMAGES * RAM_PAGES; i++) {
            const bool window = i >= WINDOW_FIRST_PAGE && i <= WINDOW_LAST_PAGE;
            psx_page_bits[seg * SEGMENT_PAGES + i] = window ? 0 : SK_PAGE_LOAD;
        }
}

void psx_ram_marks_clear(void) {
    psx_store_epoch++;
    for (uint32_t page = 0; page < RAM_PAGES; page++) {
        if (!psx_ram_dirty[page]) continue;
        psx_ram_dirty[page] = 0;
        for (uint32_t seg = 0; seg < 8; seg++)
            for (uint32_t m = 0; m < RAM_IMAGES; m++)
                psx_page_bits[seg * SEGMENT_PAGES + m * RAM_PAGES + page] &= (uint8_t)~STORE_BITS;
    }
}

void psx_page_tagged(uint32_t page) {
    psx_store_epoch++;
    for (uint32_t seg = 0; seg < 8; seg++) {
        uint8_t& bits = psx_page_bits[seg * SEGMENT_PAGES + page];
        bits &= (uint8_t)~STORE_BITS;
        // A marked page of whole RAM keeps its untagged words' stores inline.
        if (psx_ram_dirty[page] && (bits & SK_PAGE_LOAD)) bits |= SK_PAGE_STORE_TAGGED;
    }
}

void psx_pages_untagged(void) {
    for (uint32_t page = 0; page < RAM_PAGES; page++) {
        if (!psx_ram_dirty[page]) continue;
        for (uint32_t seg = 0; seg < 8; seg++) {
            uint8_t& bits = psx_page_bits[seg * SEGMENT_PAGES + page];
            bits |= store_bit(bits);
        }
    }
}

void psx_ram_mark(uint32_t offset, uint32_t length) {
    offset &= 0x1FFFFFu;
    if (length == 0) return;
    if (length > 0x200000u - offset) length = 0x200000u - offset;
    const uint32_t last = (offset + length - 1) >> 12;
    for (uint32_t p = offset >> 12; p <= last; p++) psx_ram_dirty[p] = 1;
}

void psx_ram_mark_ptr(const void* p, uint32_t length) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    if (!b || b < psx_ram || b >= psx_ram + sizeof psx_ram) return;
    psx_ram_mark((uint32_t)(b - psx_ram), length);
}

uint8_t* psx_ptr(uint32_t addr, uint32_t* room) {
    uint32_t r;
    uint8_t* p = resolve(addr, &r);
    if (room) *room = r;
    return p;
}

int32_t psx_tag_index(uint32_t a) {
    uint32_t p = a & 0x1FFFFFFFu;
    if (p < 0x00200000u) return (int32_t)(p >> 2);
    if ((a & 0x1FFFFC00u) == PSX_SCRATCH_BASE) return (int32_t)(SK_SCRATCH_TAGS + ((a >> 2) & 0xFFu));
    return -1;
}

void psx_depth_invalidate(uint32_t a) {
    if (!gte_depth_active) return;
    int32_t idx = psx_tag_index(a);
    if (idx < 0) return;
    uint64_t bit = 1ull << (idx & 63);
    if (gte_depth_bitmap[idx >> 6] & bit) {
        gte_depth_bitmap[idx >> 6] &= ~bit;
        gte_depth_write_epoch[idx] = 0;
    }
}

// Loads and stores outside RAM. A word or halfword access is taken at its natural alignment
// so that no access reaches past the end of a store.
// The register bus's page, which no store of the map overlaps: its accesses go to the bus
// before the map's tests, as they would after all of them.
constexpr uint32_t IO_PAGE = 0x1F801000u, IO_PAGE_MASK = 0x1FFFF000u;
static_assert(PSX_SCRATCH_BASE == SK_SCRATCH_BASE && PSX_SCRATCH_BASE + 0x400u <= IO_PAGE && PSX_FILEDIR_BASE > IO_PAGE + 0xFFFu &&
              PSX_HOSTSTR_BASE > IO_PAGE + 0xFFFu && PSX_CATALOG_BASE > IO_PAGE + 0xFFFu &&
              PSX_PREVIEW_BASE + 0x800000u <= IO_PAGE && PSX_DIRECTORY_WINDOW < IO_PAGE);

uint32_t psx_load_slow(uint32_t a, int size) {
    uint32_t aligned = a & ~(uint32_t)(size - 1);
    uint32_t room;
    uint8_t* p = (a & IO_PAGE_MASK) == IO_PAGE ? nullptr : resolve(aligned, &room);
    if (!p) {
        uint32_t v = psx_hooks.io_read(a, size);
        return size == 4 ? v : size == 2 ? (v & 0xFFFFu) : (v & 0xFFu);
    }
    if (size == 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    if (size == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    return *p;
}

void psx_store_slow(uint32_t a, uint32_t v, int size) {
    uint32_t aligned = a & ~(uint32_t)(size - 1);
    uint32_t room;
    uint8_t* p = (a & IO_PAGE_MASK) == IO_PAGE ? nullptr : resolve(aligned, &room);
    if (!p) {
        uint32_t cut = size == 4 ? v : size == 2 ? (v & 0xFFFFu) : (v & 0xFFu);
        psx_hooks.io_write(a, cut, size);
        return;
    }
    psx_ram_mark_ptr(p, (uint32_t)size);
    if (size == 4) {
        std::memcpy(p, &v, 4);
    } else if (size == 2) {
        uint16_t h = (uint16_t)v;
        std::memcpy(p, &h, 2);
    } else {
        *p = (uint8_t)v;
    }
}

// A store of `size` bytes at its natural alignment inside a store of mask + 1 bytes.
static inline void put_sized(uint8_t* store, uint32_t mask, uint32_t a, uint32_t v, int size) {
    const uint32_t i = a & mask & ~(uint32_t)(size - 1);
    if (size == 4) {
        std::memcpy(store + i, &v, 4);
    } else if (size == 2) {
        const uint16_t h = (uint16_t)v;
        std::memcpy(store + i, &h, 2);
    } else {
        store[i] = (uint8_t)v;
    }
}

void psx_store_other(uint32_t a, uint32_t v, int size) {
    if (gte_depth_active) psx_depth_invalidate(a);
    const uint32_t p = a & 0x1FFFFFFFu;
    if (sk_ram_hit(p)) {
        const uint32_t page = (p & 0x1FFFFFu) >> 12;
        psx_ram_dirty[page] = 1;
        put_sized(psx_ram, 0x1FFFFFu, p, v, size);
        // From now on this entry's stores go inline: all of them, or where the page still holds
        // tags those to untagged words (a mirror's store clears none).
        uint8_t& bits = psx_page_bits[a >> 12];
        if (!gte_depth_active || p >= 0x200000u || !page_holds_tags(page)) bits |= store_bit(bits);
        else if (bits & SK_PAGE_LOAD) bits |= SK_PAGE_STORE_TAGGED;
        return;
    }
    if (sk_scratch_hit(a)) {
        put_sized(psx_scratch, 0x3FFu, a, v, size);
        return;
    }
    psx_store_slow(a, v, size);
}

void psx_store_rest(uint32_t a, uint32_t v, int size) {
    if (!sk_store_inline(a)) {
        psx_store_other(a, v, size);
        return;
    }
    put_sized(psx_ram, 0x1FFFFFu, a, v, size);
}

// Unaligned word access: the aligned word is read through the map (size 4 on the bus),
// merged, and written back as a word store (its tag cleared, its page marked).
static uint32_t aligned_word(uint32_t a) { return LW(a & ~3u); }

static void put_aligned_word(uint32_t a, uint32_t w) { psx_store_other(a & ~3u, w, 4); }

uint32_t psx_lwl(uint32_t a, uint32_t old) {
    uint32_t w = aligned_word(a);
    switch (a & 3) {
    case 0: return (old & 0x00FFFFFFu) | (w << 24);
    case 1: return (old & 0x0000FFFFu) | (w << 16);
    case 2: return (old & 0x000000FFu) | (w << 8);
    default: return w;
    }
}

uint32_t psx_lwr(uint32_t a, uint32_t old) {
    uint32_t w = aligned_word(a);
    switch (a & 3) {
    case 0: return w;
    case 1: return (old & 0xFF000000u) | (w >> 8);
    case 2: return (old & 0xFFFF0000u) | (w >> 16);
    default: return (old & 0xFFFFFF00u) | (w >> 24);
    }
}

void psx_swl(uint32_t a, uint32_t v) {
    uint32_t w = aligned_word(a);
    uint32_t n;
    switch (a & 3) {
    case 0: n = (w & 0xFFFFFF00u) | (v >> 24); break;
    case 1: n = (w & 0xFFFF0000u) | (v >> 16); break;
    case 2: n = (w & 0xFF000000u) | (v >> 8); break;
    default: n = v; break;
    }
    put_aligned_word(a, n);
}

void psx_swr(uint32_t a, uint32_t v) {
    uint32_t w = aligned_word(a);
    uint32_t n;
    switch (a & 3) {
    case 0: n = v; break;
    case 1: n = (w & 0x000000FFu) | (v << 8); break;
    case 2: n = (w & 0x0000FFFFu) | (v << 16); break;
    default: n = (w & 0x00FFFFFFu) | (v << 24); break;
    }
    put_aligned_word(a, n);
}

uint32_t psx_load_any(uint32_t a, uint32_t off, int size) {
    a += off;
    return size == 4 ? LW(a) : size == 2 ? LHU(a) : LBU(a);
}

void psx_store_any(uint32_t a, uint32_t off, uint32_t x, int size) {
    a += off;
    if (size == 4) SW(a, x);
    else if (size == 2) SH(a, x);
    else SB(a, x);
}

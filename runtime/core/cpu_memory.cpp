// The guest address map: RAM with its mirrors and the directory window, the scratchpad,
// the host regions shared with the PC side, and the register bus for everything else.
#include <cstring>

#include "runtime/core/cpu.h"

alignas(64) uint32_t R[32];
uint32_t LO, HI;
uint32_t cop0[32];

alignas(64) uint8_t psx_ram[0x200000];
alignas(64) uint8_t psx_ram_dirty[512];
alignas(64) uint8_t psx_scratch[0x400];
alignas(64) uint8_t file_directory_mem[0x20000];
alignas(64) uint8_t psx_hoststr[0x10000];
alignas(64) uint8_t car_catalog_mem[0x10000];
alignas(64) uint8_t car_preview_mem[0x800000];

int gte_depth_active;
uint64_t gte_depth_bitmap[8196];
uint32_t gte_depth_write_epoch[524544];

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
    if ((a & 0x1FFFFC00u) == PSX_SCRATCH_BASE) return (int32_t)(0x80000u + ((a >> 2) & 0xFFu));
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
static_assert(PSX_SCRATCH_BASE + 0x400u <= IO_PAGE && PSX_FILEDIR_BASE > IO_PAGE + 0xFFFu &&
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

// Unaligned word access: the aligned word is read through the map (size 4 on the bus),
// merged, and written back after the tag of that word is cleared.
static uint32_t aligned_word(uint32_t a) { return LW(a & ~3u); }

static void put_aligned_word(uint32_t a, uint32_t w) {
    uint32_t base = a & ~3u;
    if (gte_depth_active) psx_depth_invalidate(base);
    uint32_t p = base & 0x1FFFFFFFu;
    if (sk_ram_hit(p)) {
        std::memcpy(psx_ram + (base & 0x1FFFFCu), &w, 4);
        psx_ram_dirty[(base & 0x1FFFFFu) >> 12] = 1;
        return;
    }
    psx_store_slow(base, w, 4);
}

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

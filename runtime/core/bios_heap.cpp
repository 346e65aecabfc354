// The kernel heap: first fit over 8-byte block headers in guest memory, free neighbours
// merged while an allocation scans past them. Headers are guest data that the game can
// damage, so every size is checked against the heap's end before it is followed.
#include <cstdio>

#include "runtime/core/bios.h"
#include "runtime/core/cpu.h"

static int clamp_logged; // once per process

void bios_heap_init(uint32_t start, uint32_t size) {
    // Keep the range inside the RAM image of the start's segment.
    uint64_t base = start & 0xE0000000u;
    uint64_t lo = start, hi = (uint64_t)start + size;
    bool clamped = false;
    if ((start & 0x1FFFFFFFu) >= HEAP_RAM_SIZE) {
        lo = hi = 0;
        clamped = true;
    } else if (hi > base + HEAP_RAM_SIZE) {
        hi = base + HEAP_RAM_SIZE;
        clamped = true;
    }
    if (clamped && !clamp_logged) {
        clamp_logged = 1;
        std::fprintf(stderr, "bios: heap %08x+%08x outside main RAM, clamped to %08x-%08x\n", start,
                     size, (uint32_t)lo, (uint32_t)hi);
    }
    bios_state.heap_hi = (uint32_t)(hi & ~7ull);
    bios_state.heap_lo = (uint32_t)((lo + 7) & ~7ull);
    if ((uint64_t)bios_state.heap_lo + HEAP_HEADER < bios_state.heap_hi)
        SW(bios_state.heap_lo, bios_state.heap_hi - bios_state.heap_lo);
}

void bios_forget_environment(void) {
    clamp_logged = 0;
    bios_calls_forget();
}

// n is 64-bit so that neither the rounding nor A0:37h's product can wrap.
static uint32_t alloc_bytes(uint64_t n) {
    uint64_t need = ((n + 7) & ~7ull) + HEAP_HEADER;
    uint64_t lo = bios_state.heap_lo, hi = bios_state.heap_hi;
    if (hi > lo) {
        uint64_t b = lo;
        while (b + HEAP_HEADER <= hi) {
            uint32_t h = LW((uint32_t)b);
            uint64_t size = h & ~7u;
            if (size == 0 || b + size > hi) break; // damaged
            if (h & HEAP_USED) {
                b += size;
                continue;
            }
            // Merge the free blocks that follow.
            for (uint64_t m = b + size; m + HEAP_HEADER <= hi;) {
                uint32_t mh = LW((uint32_t)m);
                uint64_t msize = mh & ~7u;
                if ((mh & HEAP_USED) || mh < 8 || m + msize > hi) break;
                size += msize;
                m = b + size;
            }
            if (size < need) {
                SW((uint32_t)b, (uint32_t)size); // keep the merge
                b += size;
                continue;
            }
            if (size - need > 15) { // at least 16 bytes left: split
                SW((uint32_t)(b + need), (uint32_t)(size - need));
                size = need;
            }
            SW((uint32_t)b, (uint32_t)size | HEAP_USED);
            return (uint32_t)b + HEAP_HEADER;
        }
    }
    psx_trace("malloc(%u) sin memoria\n", need > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)need);
    return 0;
}

uint32_t heap_alloc(uint32_t size) { return alloc_bytes(size); }

uint32_t bios_heap_alloc_zeroed(uint32_t n, uint32_t size) {
    uint64_t bytes = (uint64_t)n * size;
    uint32_t a = alloc_bytes(bytes);
    if (a)
        for (uint32_t i = 0; i < (uint32_t)bytes; i++) SB(a + i, 0);
    return a;
}

void bios_heap_free(uint32_t addr) {
    if ((uint64_t)bios_state.heap_lo + HEAP_HEADER <= addr && addr < bios_state.heap_hi)
        SW(addr - HEAP_HEADER, LW(addr - HEAP_HEADER) & ~HEAP_USED);
}

// Sound memory: the list of blocks that tile sound memory from byte 0x1010 to its end, each
// taken or free, ending in a terminator that holds the unallocated rest. A first-fit
// allocator and a release, each followed by a five-phase compaction (merge, drop, sort, cut,
// fold), and the test whether any taken block reaches into the reverb work area.
#include "recomp/lib/sound/records.h"
#include "runtime/guest/guest.h"

namespace {

constexpr uint32_t NONE = 0xFFFFFFFFu; // -1
constexpr uint32_t FIRST_ENTRY = ALLOC_END | SOUND_MEMORY_FIRST;
constexpr uint32_t SOUND_MEMORY_UNITS = 0x10000; // sound memory in 8-byte units

uint32_t entry_at(uint32_t i) { return GET(SOUND_ALLOC_TABLE) + ALLOC_ENTRY_SIZE * i; }
uint32_t address_of(uint32_t word) { return word & ALLOC_ADDRESS; }

} // namespace

// Sets the list up: a0 entries at a1, one terminator over bytes 0x1010 to the end of sound
// memory. v0 = a0, or 0 (nothing written) for a count of 0 or less.
void F_800a6764(void) { ENTRY(800a6764);
    int32_t n = (int32_t)R[4];
    uint32_t table = R[5];
    CHARGE(3);
    if (n <= 0) RETURN(0, 2);
    SW(table, FIRST_ENTRY);
    PUT(SOUND_ALLOC_TABLE, table);
    PUT(SOUND_ALLOC_LAST, 0);
    PUT(SOUND_ALLOC_CAPACITY, (uint32_t)n);
    SW(table + 4, (SOUND_MEMORY_UNITS << (GET(SOUND_ADDRESS_SHIFT) & 31)) - SOUND_MEMORY_FIRST);
    RETURN((uint32_t)n, 12);
}

// Frees the taken block that starts at byte a0; the compaction runs in every case.
void F_800af780(void) { ENTRY(800af780);
    uint32_t a = R[4];
    uint32_t capacity = GET(SOUND_ALLOC_CAPACITY);
    CHARGE(4);
    for (uint32_t i = 0; i < capacity; i++) {
        uint32_t e = entry_at(i), w = GET(ALLOC_WORD, e);
        CHARGE(6);
        if (w & ALLOC_END) break;
        if (w == a) {
            PUT(ALLOC_WORD, e, w | ALLOC_FREE);
            CHARGE(2);
            break;
        }
        BACKEDGE(3);
    }
    CHARGE(2);
    CALL(800b3e0c);
    CHARGE(2);
}

// Reserves a0 bytes, rounded up to a multiple of 8, by first fit; v0 = the block's byte
// address, or -1 when nothing fits.
void F_800afbf0(void) { ENTRY(800afbf0);
    uint32_t s = R[4];
    uint32_t k = GET(SOUND_ADDRESS_MASK), h = GET(SOUND_ADDRESS_SHIFT);
    uint32_t capacity = GET(SOUND_ALLOC_CAPACITY);
    uint32_t chosen = 0, e, w;
    CHARGE(8);
    // The console rounds requests of 1 to 7 bytes down to 0 and hands back whatever word the
    // compaction leaves at the chosen place, and answers no request of 0; here every
    // non-zero request takes at least 8 bytes, and 0 (or a size that wraps) gets -1.
    if (s == 0) RETURN(NONE, 2);
    s = (s & ~k) != 0 ? s + k : k + 1;
    s = SRA(s, h) << (h & 31);
    CHARGE(6);
    if (s == 0) RETURN(NONE, 2);

    if ((GET(ALLOC_WORD, entry_at(0)) & ALLOC_END) == 0) {
        CHARGE(4);
        CALL(800b3e0c);
        for (chosen = 0; chosen < capacity; chosen++) {
            w = GET(ALLOC_WORD, entry_at(chosen));
            CHARGE(6);
            if (w & ALLOC_END) break;
            if ((w & ALLOC_FREE) && GET(ALLOC_SIZE, entry_at(chosen)) >= s) break;
            BACKEDGE(4);
        }
        if (chosen >= capacity) RETURN(NONE, 3);
    }
    e = entry_at(chosen);
    w = GET(ALLOC_WORD, e);
    CHARGE(4);
    if (w & ALLOC_FREE) {
        uint32_t b = GET(ALLOC_SIZE, e), t = GET(SOUND_ALLOC_LAST);
        CHARGE(5);
        if (s < b) {
            if (t < capacity) {
                // The rest of the block becomes a free entry; the compaction puts it in order.
                uint32_t end = entry_at(t), up = entry_at(t + 1);
                PUT(ALLOC_WORD, up, GET(ALLOC_WORD, end));
                PUT(ALLOC_SIZE, up, GET(ALLOC_SIZE, end));
                PUT(ALLOC_WORD, end, ((address_of(w) + s) | ALLOC_FREE));
                PUT(ALLOC_SIZE, end, b - s);
                PUT(SOUND_ALLOC_LAST, t + 1);
                CHARGE(16);
            } else {
                // With no entry left for the rest the console cut the block to the request
                // and lost the rest of it until the next set-up; the whole block goes out.
                s = b;
                CHARGE(1);
            }
        }
        PUT(ALLOC_SIZE, e, s);
        PUT(ALLOC_WORD, e, address_of(w));
        CHARGE(5);
        CALL(800b3e0c);
        RETURN(GET(ALLOC_WORD, e), 4);
    }
    // The terminator: the block is cut from its front.
    uint32_t t = chosen, r = GET(ALLOC_SIZE, e);
    CHARGE(4);
    if (t >= capacity || r < s) RETURN(NONE, 3);
    uint32_t up = entry_at(t + 1);
    PUT(ALLOC_WORD, up, ALLOC_END | (address_of(w) + s));
    PUT(ALLOC_SIZE, up, r - s);
    PUT(SOUND_ALLOC_LAST, t + 1);
    PUT(ALLOC_SIZE, e, s);
    PUT(ALLOC_WORD, e, address_of(w));
    CHARGE(16);
    CALL(800b3e0c);
    RETURN(GET(ALLOC_WORD, e), 4);
}

// v0 = 1 when a taken block lies at or above the work-area start a0 (8-byte units) or
// reaches past it; 0 when none does or there is no list.
void F_800b2ebc(void) { ENTRY(800b2ebc);
    uint32_t a = R[4] << (GET(SOUND_ADDRESS_SHIFT) & 31);
    CHARGE(5);
    if (GET(SOUND_ALLOC_TABLE) == 0) RETURN(0, 2);
    // The walk ends at the terminator; it is bounded by the table's room (capacity entries
    // and the terminator) so that a list without one cannot run through memory.
    uint32_t room = GET(SOUND_ALLOC_CAPACITY) + 1;
    for (uint32_t i = 0; i < room; i++) {
        uint32_t e = entry_at(i), w = GET(ALLOC_WORD, e);
        CHARGE(6);
        if (w & ALLOC_FREE) {
            BACKEDGE(2);
            continue;
        }
        if (w & ALLOC_END) RETURN(0, 3);
        uint32_t start = address_of(w), size = GET(ALLOC_SIZE, e);
        CHARGE(6);
        if (start >= a || a < start + size) RETURN(1, 3);
        BACKEDGE(2);
    }
    RETURN(0, 2);
}

// Compaction after every change: merge free neighbours, drop empty entries, sort by
// address, cut the list at the first dropped entry, fold a free tail into the terminator.
void F_800b3e0c(void) { ENTRY(800b3e0c);
    int32_t n = (int32_t)GET(SOUND_ALLOC_LAST);
    CHARGE(3);
    // Merge each free block with the free blocks that follow it without a gap.
    for (int32_t i = 0; i <= n; i++) {
        uint32_t ei = entry_at((uint32_t)i);
        CHARGE(3);
        while (GET(ALLOC_WORD, ei) & ALLOC_FREE) {
            int32_t j = i + 1;
            while (j <= n && GET(ALLOC_WORD, entry_at((uint32_t)j)) == ALLOC_REMOVED) {
                j++;
                BACKEDGE(5);
            }
            if (j > n) break;
            uint32_t ej = entry_at((uint32_t)j), wj = GET(ALLOC_WORD, ej);
            uint32_t wi = GET(ALLOC_WORD, ei);
            CHARGE(8);
            if (!(wj & ALLOC_FREE) || address_of(wi) + GET(ALLOC_SIZE, ei) != address_of(wj)) break;
            PUT(ALLOC_SIZE, ei, GET(ALLOC_SIZE, ei) + GET(ALLOC_SIZE, ej));
            PUT(ALLOC_WORD, ej, ALLOC_REMOVED);
            BACKEDGE(7);
        }
        BACKEDGE(2);
    }
    // Drop empty entries. The console dropped an empty terminator too (a request that took
    // its whole space) and every later walk ran off the list; the terminator stays.
    n = (int32_t)GET(SOUND_ALLOC_LAST);
    CHARGE(2);
    for (int32_t i = 0; i <= n; i++) {
        uint32_t ei = entry_at((uint32_t)i);
        CHARGE(5);
        if (GET(ALLOC_SIZE, ei) == 0 && !(GET(ALLOC_WORD, ei) & ALLOC_END)) {
            PUT(ALLOC_WORD, ei, ALLOC_REMOVED);
            CHARGE(2);
        }
        BACKEDGE(2);
    }
    // Exchange sort by address; dropped entries sort last, just ahead of the terminator.
    n = (int32_t)GET(SOUND_ALLOC_LAST);
    CHARGE(2);
    for (int32_t i = 0; i <= n && !(GET(ALLOC_WORD, entry_at((uint32_t)i)) & ALLOC_END); i++) {
        uint32_t ei = entry_at((uint32_t)i);
        CHARGE(5);
        for (int32_t j = i + 1; j <= n && !(GET(ALLOC_WORD, entry_at((uint32_t)j)) & ALLOC_END); j++) {
            uint32_t ej = entry_at((uint32_t)j);
            uint32_t wi = GET(ALLOC_WORD, ei), wj = GET(ALLOC_WORD, ej);
            CHARGE(8);
            if (address_of(wj) < address_of(wi)) {
                uint32_t si = GET(ALLOC_SIZE, ei);
                PUT(ALLOC_WORD, ei, wj);
                PUT(ALLOC_SIZE, ei, GET(ALLOC_SIZE, ej));
                PUT(ALLOC_WORD, ej, wi);
                PUT(ALLOC_SIZE, ej, si);
                CHARGE(6);
            }
            BACKEDGE(2);
        }
        BACKEDGE(2);
    }
    // The terminator moves up over the first dropped entry.
    n = (int32_t)GET(SOUND_ALLOC_LAST);
    CHARGE(2);
    for (int32_t i = 0; i <= n; i++) {
        uint32_t ei = entry_at((uint32_t)i), w = GET(ALLOC_WORD, ei);
        CHARGE(5);
        if (w & ALLOC_END) break;
        if (w == ALLOC_REMOVED) {
            uint32_t en = entry_at((uint32_t)n);
            PUT(ALLOC_WORD, ei, GET(ALLOC_WORD, en));
            PUT(ALLOC_SIZE, ei, GET(ALLOC_SIZE, en));
            PUT(SOUND_ALLOC_LAST, (uint32_t)i);
            CHARGE(8);
            break;
        }
        BACKEDGE(2);
    }
    // Free blocks just ahead of the terminator become part of it.
    n = (int32_t)GET(SOUND_ALLOC_LAST);
    CHARGE(2);
    for (int32_t i = n - 1; i >= 0; i--) {
        uint32_t ei = entry_at((uint32_t)i), w = GET(ALLOC_WORD, ei);
        CHARGE(5);
        if (!(w & ALLOC_FREE)) break;
        PUT(ALLOC_WORD, ei, address_of(w) | ALLOC_END);
        PUT(ALLOC_SIZE, ei, GET(ALLOC_SIZE, ei) + GET(ALLOC_SIZE, entry_at((uint32_t)n)));
        PUT(SOUND_ALLOC_LAST, (uint32_t)i);
        n = i;
        BACKEDGE(10);
    }
    CHARGE(2);
}

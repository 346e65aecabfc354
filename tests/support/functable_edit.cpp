/*
 * Swaps the generated dispatch table for an editable copy and redirects call slots. A change
 * either writes a new function into an existing slot, after saving the old pointer, or inserts an
 * entry in address order. functable_restore writes the saved pointers back and returns to the
 * generated table, so the slots, counters and copy made here live only until then.
 */
#include "tests/support/functable_edit.h"

#include <deque>
#include <vector>

// The live table becomes a copy; slots that a test sets are remembered with their old value
// so that restore puts everything back.
namespace {

std::vector<psx_func_entry> live_table;
// Deques, because growing at the end leaves existing elements in place: table entries hold
// pointers to them, which a growing vector would leave dangling.
std::deque<void (*)(void)> extra_slots;
std::deque<uint32_t> extra_prof;
struct saved_slot {
    void (**slot)(void);
    void (*old)(void);
};
std::vector<saved_slot> saved_slots;

// Drops the segment bits, so 0x00012340, 0x80012340 and 0xA0012340 all become 0x80012340.
uint32_t key_of(uint32_t addr) { return (addr & 0x1FFFFFFFu) | 0x80000000u; }

void (**generated_slot(uint32_t key))(void) {
    // Binary search for the first address not below key, which relies on ascending order. lo ends
    // at the count when every address is lower, hence the bounds test before the final read.
    uint32_t lo = 0, hi = psx_slots_gen_n;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (psx_slots_gen[mid].addr < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < psx_slots_gen_n && psx_slots_gen[lo].addr == key ? psx_slots_gen[lo].slot : nullptr;
}

bool in_table(uint32_t key) { return psx_find(key) != 0xFFFFFFFFu; }

void make_live(void) {
    // An existing copy is kept, or earlier insertions would be lost.
    if (psx_functable == live_table.data() && !live_table.empty()) return;
    live_table.assign(psx_functable_gen, psx_functable_gen + psx_functable_gen_n);
    psx_functable = live_table.data();
    psx_functable_n = (uint32_t)live_table.size();
}

void insert_entry(uint32_t key, void (**slot)(void)) {
    make_live();
    extra_prof.push_back(0);
    psx_func_entry e{key, slot, &extra_prof.back()};
    auto it = live_table.begin();
    while (it != live_table.end() && it->addr < key) ++it;
    live_table.insert(it, e);
    // The insertion may have moved the vector's storage, so pointer and count are set again.
    psx_functable = live_table.data();
    psx_functable_n = (uint32_t)live_table.size();
    psx_call_cache_clear();
}

void set_slot(void (**slot)(void), void (*fn)(void)) {
    saved_slots.push_back({slot, *slot});
    *slot = fn;
    psx_slots_doubled = 1;
}

void check_test_range(uint32_t key, uint32_t addr) {
    if (key < PSX_TEST_BASE || key > PSX_TEST_END) psx_fatal("functable_add: 0x%08x fuera del rango de prueba", addr);
}

} // namespace

void (**psx_slot(uint32_t addr))(void) {
    uint32_t key = key_of(addr);
    uint32_t i = psx_find(key);
    if (i != 0xFFFFFFFFu) return psx_functable[i].slot;
    return generated_slot(key);
}

void functable_add(uint32_t addr, void (*fn)(void)) {
    uint32_t key = key_of(addr);
    check_test_range(key, addr);
    psx_call_cache_clear();
    uint32_t i = psx_find(key);
    if (i != 0xFFFFFFFFu) {
        set_slot(psx_functable[i].slot, fn);
    } else {
        extra_slots.push_back(fn);
        insert_entry(key, &extra_slots.back());
    }
    psx_call_cache_clear();
}

void functable_add_slot(uint32_t addr, void (**slot)(void)) {
    uint32_t key = key_of(addr);
    check_test_range(key, addr);
    psx_call_cache_clear();
    if (!in_table(key)) insert_entry(key, slot);
    psx_call_cache_clear();
}

void functable_override(uint32_t addr, void (*fn)(void)) {
    uint32_t key = key_of(addr);
    psx_call_cache_clear();
    void (**slot)(void) = psx_slot(key);
    if (slot) {
        set_slot(slot, fn);
        // A generated slot can lack a table entry; it gets one here, so a lookup by address
        // reaches the same slot.
        if (!in_table(key)) insert_entry(key, slot);
    } else {
        extra_slots.push_back(fn);
        insert_entry(key, &extra_slots.back());
    }
    psx_call_cache_clear();
}

void functable_restore(void) {
    // Newest first: a slot changed from A to B and then C has saved A and B, and only the reverse
    // order ends on A.
    for (auto it = saved_slots.rbegin(); it != saved_slots.rend(); ++it) *it->slot = it->old;
    saved_slots.clear();
    psx_slots_doubled = 0;
    psx_functable = psx_functable_gen;
    psx_functable_n = psx_functable_gen_n;
    live_table.clear();
    extra_slots.clear();
    extra_prof.clear();
    psx_call_cache_clear();
}

/*
 * Copies the emulated machine into a value, puts it back, and names the parts in which two copies
 * differ. machine_both_ways rests on all three: it takes the start state, runs the routine, takes
 * the result, restores the start and runs again with psx_slots_doubled set. The state lives in the
 * runtime's globals, so whatever a copy leaves out carries over from the first run into the
 * second.
 */
#include "tests/support/machine_state.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/core/cpu.h"
#include "runtime/guest/gte.h"
#include "runtime/guest/guest.h"
#include "tests/support/sandbox.h"

namespace {
// The profiler counter of the translated routine at addr.
uint32_t& counter_of(uint32_t addr) {
    // The result is a reference, so machine_take reads through it and machine_put writes through
    // it. An address without a translated routine fails the test but still yields a counter, a
    // dummy shared by such addresses.
    const uint32_t i = psx_find(addr);
    if (i != 0xFFFFFFFFu) return *psx_functable[i].prof;
    ADD_FAILURE() << "no translated routine at 0x" << std::hex << addr << " to count";
    static uint32_t none;
    return none;
}
} // namespace

machine_state machine_take(const std::vector<uint32_t>& counted) {
    machine_state m{std::vector<uint8_t>(psx_ram, psx_ram + sizeof psx_ram),
            std::vector<uint8_t>(psx_scratch, psx_scratch + sizeof psx_scratch),
            std::vector<uint8_t>(psx_ram_dirty, psx_ram_dirty + sizeof psx_ram_dirty),
            std::vector<uint64_t>(gte_depth_bitmap, gte_depth_bitmap + sizeof gte_depth_bitmap / sizeof gte_depth_bitmap[0]),
            std::vector<uint32_t>(R, R + 32),
            std::vector<uint32_t>(gte_regs.r, gte_regs.r + 64),
            HI,
            LO,
            psx_cycles.halves,
            psx_next_event.halves,
            counted,
            {}};
    for (uint32_t a : counted) m.counts.push_back(counter_of(a));
    return m;
}

void machine_put(const machine_state& m) {
    std::copy(m.ram.begin(), m.ram.end(), psx_ram);
    std::copy(m.scratch.begin(), m.scratch.end(), psx_scratch);
    psx_ram_marks_clear();
    // Each mark covers a page of 4096 bytes, so entry 3 marks address 0x3000. The marks are
    // cleared first because this loop sets marks and never removes one.
    for (uint32_t page = 0; page < m.marks.size(); page++)
        if (m.marks[page]) psx_ram_mark(page << 12, 1);
    std::copy(m.tags.begin(), m.tags.end(), gte_depth_bitmap);
    std::copy(m.r.begin(), m.r.end(), R);
    std::copy(m.gte.begin(), m.gte.end(), gte_regs.r);
    HI = m.hi;
    LO = m.lo;
    psx_cycles.halves = m.halves;
    psx_next_event.halves = m.next_event;
    for (size_t i = 0; i < m.counted.size(); i++) counter_of(m.counted[i]) = m.counts[i];
}

std::string machine_difference(const machine_state& a, const machine_state& b) {
    std::string out;
    auto part = [&out](bool same, const char* name) {
        if (!same) out += (out.empty() ? "" : ", ") + std::string(name);
    };
    part(a.ram == b.ram, "RAM");
    part(a.scratch == b.scratch, "scratchpad");
    part(a.marks == b.marks, "page marks");
    part(a.tags == b.tags, "tags");
    part(a.r == b.r, "registers");
    part(a.gte == b.gte, "coprocessor");
    part(a.hi == b.hi && a.lo == b.lo, "HI and LO");
    part(a.halves == b.halves, "clock");
    part(a.next_event == b.next_event, "next event");
    part(a.counted == b.counted && a.counts == b.counts, "profiler counts");
    return out;
}

std::string machine_both_ways(uint32_t addr, machine_state* before, machine_state* written,
                              const std::vector<uint32_t>& counted) {
    *before = machine_take(counted);
    psx_slots_doubled = 0;
    sandbox_call(addr);
    const machine_state at_once = machine_take(counted);
    // Without this the second run would start from what the first one left, and the comparison
    // would mean nothing.
    machine_put(*before);
    psx_slots_doubled = 1;
    sandbox_call(addr);
    psx_slots_doubled = 0;
    *written = machine_take(counted);
    return machine_difference(at_once, *written);
}

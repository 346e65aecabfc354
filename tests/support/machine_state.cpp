#include "tests/support/machine_state.h"

#include <algorithm>

#include "runtime/core/cpu.h"
#include "runtime/guest/gte.h"
#include "runtime/guest/guest.h"
#include "tests/support/sandbox.h"

machine_state machine_take(void) {
    return {std::vector<uint8_t>(psx_ram, psx_ram + sizeof psx_ram),
            std::vector<uint8_t>(psx_scratch, psx_scratch + sizeof psx_scratch),
            std::vector<uint8_t>(psx_ram_dirty, psx_ram_dirty + sizeof psx_ram_dirty),
            std::vector<uint64_t>(gte_depth_bitmap, gte_depth_bitmap + sizeof gte_depth_bitmap / sizeof gte_depth_bitmap[0]),
            std::vector<uint32_t>(R, R + 32),
            std::vector<uint32_t>(gte_regs.r, gte_regs.r + 64),
            HI,
            LO,
            psx_cycles.halves,
            psx_next_event.halves};
}

void machine_put(const machine_state& m) {
    std::copy(m.ram.begin(), m.ram.end(), psx_ram);
    std::copy(m.scratch.begin(), m.scratch.end(), psx_scratch);
    psx_ram_marks_clear();
    for (uint32_t page = 0; page < m.marks.size(); page++)
        if (m.marks[page]) psx_ram_mark(page << 12, 1);
    std::copy(m.tags.begin(), m.tags.end(), gte_depth_bitmap);
    std::copy(m.r.begin(), m.r.end(), R);
    std::copy(m.gte.begin(), m.gte.end(), gte_regs.r);
    HI = m.hi;
    LO = m.lo;
    psx_cycles.halves = m.halves;
    psx_next_event.halves = m.next_event;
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
    return out;
}

std::string machine_both_ways(uint32_t addr, machine_state* before, machine_state* written) {
    *before = machine_take();
    psx_slots_doubled = 0;
    sandbox_call(addr);
    const machine_state at_once = machine_take();
    machine_put(*before);
    psx_slots_doubled = 1;
    sandbox_call(addr);
    psx_slots_doubled = 0;
    *written = machine_take();
    return machine_difference(at_once, *written);
}

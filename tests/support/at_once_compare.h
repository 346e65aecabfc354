// A routine that does work at once beside its written path, run both ways from one machine:
// first with the slots' switch clear (the work at once may run), then from the same machine put
// back with the switch set, as a test's double sets it (the written path runs). Guest RAM, the
// scratchpad, the page marks, the registers, the clock and the next event are compared.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/guest/guest.h"

struct at_once_machine {
    std::vector<uint8_t> ram, scratch, marks;
    std::vector<uint32_t> r;
    uint64_t halves;
    uint64_t next_event; // an event taken inside sets the next one afresh
};

inline at_once_machine at_once_take(void) {
    return {std::vector<uint8_t>(psx_ram, psx_ram + sizeof psx_ram), std::vector<uint8_t>(psx_scratch, psx_scratch + sizeof psx_scratch),
            std::vector<uint8_t>(psx_ram_dirty, psx_ram_dirty + sizeof psx_ram_dirty), std::vector<uint32_t>(R, R + 32),
            psx_cycles.halves, psx_next_event.halves};
}

inline void at_once_put_back(const at_once_machine& m) {
    std::copy(m.ram.begin(), m.ram.end(), psx_ram);
    std::copy(m.scratch.begin(), m.scratch.end(), psx_scratch);
    psx_ram_marks_clear(); // the marks put back through the map's own calls, the page bits with them
    for (uint32_t page = 0; page < m.marks.size(); page++)
        if (m.marks[page]) psx_ram_mark(page << 12, 1);
    std::copy(m.r.begin(), m.r.end(), R);
    psx_cycles.halves = m.halves;
    psx_next_event.halves = m.next_event;
}

// Runs `call` both ways from the machine as it stands and compares the two; returns the written
// path's machine.
inline at_once_machine expect_same_at_once(const std::function<void()>& call) {
    const at_once_machine start = at_once_take();
    psx_slots_doubled = 0;
    call();
    const at_once_machine at_once = at_once_take();
    at_once_put_back(start);
    psx_slots_doubled = 1;
    call();
    psx_slots_doubled = 0;
    const at_once_machine written = at_once_take();
    EXPECT_TRUE(at_once.ram == written.ram) << "RAM";
    EXPECT_TRUE(at_once.scratch == written.scratch) << "scratchpad";
    EXPECT_TRUE(at_once.marks == written.marks) << "page marks";
    EXPECT_EQ(at_once.r, written.r);
    EXPECT_EQ(at_once.halves, written.halves) << "clock";
    EXPECT_EQ(at_once.next_event, written.next_event) << "an event taken inside";
    return written;
}

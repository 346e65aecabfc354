// The whole machine as a translated routine leaves it, for tests that run a routine's fast
// path and its written path from one state and compare what each left: RAM, the scratchpad,
// the rollback's page marks, the precise-vertex tags, both processors' registers, HI and LO,
// the clock and the next event.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct machine_state {
    std::vector<uint8_t> ram, scratch, marks;
    std::vector<uint64_t> tags;
    std::vector<uint32_t> r, gte;
    uint32_t hi, lo;
    uint64_t halves, next_event;
};

machine_state machine_take(void);
// Puts a state back: the page marks through the map's own calls, the page bits with them.
void machine_put(const machine_state& m);
// The parts in which two states differ, named and comma-separated; "" where none does.
std::string machine_difference(const machine_state& a, const machine_state& b);

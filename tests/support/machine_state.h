// The whole machine as a translated routine leaves it, for tests that run a routine's fast
// path and its written path from one state and compare what each left: RAM, the scratchpad,
// the rollback's page marks, the precise-vertex tags, both processors' registers, HI and LO,
// the clock, the next event and the profiler counts of the routines a test names (a routine
// that does its callees' work itself counts each call the guest makes).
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
    std::vector<uint32_t> counted; // the routines whose profiler counts are kept
    std::vector<uint32_t> counts;  // their counts, in that order
};

machine_state machine_take(const std::vector<uint32_t>& counted = {});
// Puts a state back: the page marks through the map's own calls, the page bits with them, and
// the kept profiler counts.
void machine_put(const machine_state& m);
// The parts in which two states differ, named and comma-separated; "" where none does.
std::string machine_difference(const machine_state& a, const machine_state& b);

// Runs the routine at addr from the state as it stands the product's way (no double in any
// slot) and again from the same state through its written path (psx_slots_doubled set, as a
// test's double sets it), leaving the second run's state. The starting state goes to *before
// and the written path's to *written; the result is the parts in which the two runs' states
// differ.
std::string machine_both_ways(uint32_t addr, machine_state* before, machine_state* written,
                              const std::vector<uint32_t>& counted = {});

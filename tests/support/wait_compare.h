// A busy wait charged a stretch at a time against the same wait with its passes run out one by
// one, as the console loop runs: with the stretches off the wait helpers charge nothing, so each
// pass is the translated loop as written with its own charges and back-edge check. From the same
// prepared machine: every event point taken at the same cycle and half cycle with guest memory
// as the loop leaves it, the same end, guest RAM, scratchpad, registers, HI and LO; the loop's
// run charged no pass at once and the stretched run some (or the comparison shows nothing).
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

struct wait_outcome {
    std::vector<uint64_t> events;           // 2 x cycle + half at every event point taken
    std::vector<uint64_t> memory_at_events; // a hash of guest RAM and scratchpad at each
    uint64_t end = 0;             // 2 x cycle + half when the wait returned
    std::vector<uint8_t> ram, scratch;
    std::vector<uint32_t> regs; // R[0..31], HI, LO
    uint64_t skipped = 0;       // passes charged at once
};

// Runs `prepare` (a fresh machine), then `wait` with the stretches on or off (on again
// afterwards), noting every event point between.
wait_outcome wait_run(bool stretches, const std::function<void()>& prepare, const std::function<void()>& wait);

// Both ways from the same preparation, compared; returns the pass-by-pass run (for checks of
// what the wait should have done). `stretched`: whether the stretched run charges passes at once
// (false where the wait must run every pass, as with a double in a slot it calls).
wait_outcome expect_same_wait(const std::function<void()>& prepare, const std::function<void()>& wait,
                              bool stretched = true);

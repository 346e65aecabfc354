// A busy wait charged a stretch at a time against the same wait with its passes run out one by
// one, as the console loop runs: from the same prepared machine, every event point taken at
// the same cycle and half cycle, the same end, guest RAM, scratchpad, registers, HI and LO.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

struct wait_outcome {
    std::vector<uint64_t> events; // 2 x cycle + half at every event point taken
    uint64_t end = 0;             // 2 x cycle + half when the wait returned
    std::vector<uint8_t> ram, scratch;
    std::vector<uint32_t> regs; // R[0..31], HI, LO
};

// Runs `prepare` (a fresh machine), then `wait` with the stretches on or off (on again
// afterwards), noting every event point between.
wait_outcome wait_run(bool stretches, const std::function<void()>& prepare, const std::function<void()>& wait);

// Both ways from the same preparation, compared; returns the pass-by-pass run (for checks of
// what the wait should have done).
wait_outcome expect_same_wait(const std::function<void()>& prepare, const std::function<void()>& wait);

/*
 * Runs one wait twice from the same preparation, first pass by pass and then with stretches on,
 * and compares what each run leaves behind. During a run the io_update hook is replaced by
 * note_event, which records the time and a memory hash and then calls the hook it replaced. The
 * recording goes through file-level pointers into the current outcome, so runs cannot be nested or
 * run side by side.
 */
#include "tests/support/wait_compare.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/guest/waits.h"

namespace {

std::vector<uint64_t>* noted;
std::vector<uint64_t>* noted_memory;
void (*noted_update)(void);

// Guest RAM and the scratchpad as an event finds them (FNV-1a over their words).
uint64_t memory_hash(void) {
    uint64_t h = 1469598103934665603ull;
    // Both calls carry on the same h, so the order of the two regions is part of the result.
    auto mix = [&h](const uint8_t* p, size_t n) {
        for (size_t i = 0; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            h = (h ^ w) * 1099511628211ull;
        }
    };
    mix(psx_ram, sizeof psx_ram);
    mix(psx_scratch, sizeof psx_scratch);
    return h;
}

void note_event(void) {
    // Doubling the cycle keeps the half in a whole number: cycle 100 with a half of 1 is noted as
    // 201.
    noted->push_back(2 * psx_cycles + psx_instruction_half);
    // Hashed before the real update runs, so its own writes do not show at this event.
    noted_memory->push_back(memory_hash());
    noted_update();
}

} // namespace

wait_outcome wait_run(bool stretches, const std::function<void()>& prepare, const std::function<void()>& wait) {
    wait_outcome out;
    prepare();
    noted = &out.events;
    noted_memory = &out.memory_at_events;
    // Read after prepare, so a hook that prepare installs is the one called and put back.
    noted_update = psx_hooks.io_update;
    psx_hooks.io_update = note_event;
    psx_wait_stretches = stretches ? 1 : 0;
    // The counter is never reset here, so the run's share is the difference: from 40 to 52 is 12
    // passes.
    const uint64_t skipped = psx_wait_passes_skipped;
    wait();
    out.skipped = psx_wait_passes_skipped - skipped;
    psx_wait_stretches = 1;
    psx_hooks.io_update = noted_update;
    noted = nullptr;
    out.end = 2 * psx_cycles + psx_instruction_half;
    out.ram.assign(psx_ram, psx_ram + sizeof psx_ram);
    out.scratch.assign(psx_scratch, psx_scratch + sizeof psx_scratch);
    out.regs.assign(R, R + 32);
    out.regs.push_back(HI);
    out.regs.push_back(LO);
    return out;
}

wait_outcome expect_same_wait(const std::function<void()>& prepare, const std::function<void()>& wait,
                              bool stretched_expected) {
    wait_outcome loop = wait_run(false, prepare, wait);
    wait_outcome stretched = wait_run(true, prepare, wait);
    EXPECT_EQ(stretched.events, loop.events) << "every event at the loop's cycle and half cycle";
    EXPECT_EQ(stretched.memory_at_events, loop.memory_at_events) << "every event finds guest memory as the loop leaves it";
    EXPECT_EQ(stretched.end, loop.end);
    EXPECT_TRUE(stretched.ram == loop.ram) << "guest RAM as the loop leaves it";
    EXPECT_TRUE(stretched.scratch == loop.scratch);
    EXPECT_EQ(stretched.regs, loop.regs);
    EXPECT_EQ(loop.skipped, 0u) << "the loop's passes each run as written";
    if (stretched_expected) {
        EXPECT_GT(stretched.skipped, 0u) << "the stretched wait charged passes at once";
    } else {
        EXPECT_EQ(stretched.skipped, 0u) << "every pass of the wait ran";
    }
    return loop;
}

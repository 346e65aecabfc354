#include "tests/support/wait_compare.h"

#include <gtest/gtest.h>

#include "runtime/core/cpu.h"
#include "runtime/guest/waits.h"

namespace {

std::vector<uint64_t>* noted;
void (*noted_update)(void);

void note_event(void) {
    noted->push_back(2 * psx_cycles + psx_instruction_half);
    noted_update();
}

} // namespace

wait_outcome wait_run(bool stretches, const std::function<void()>& prepare, const std::function<void()>& wait) {
    wait_outcome out;
    prepare();
    noted = &out.events;
    noted_update = psx_hooks.io_update;
    psx_hooks.io_update = note_event;
    psx_wait_stretches = stretches ? 1 : 0;
    wait();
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

wait_outcome expect_same_wait(const std::function<void()>& prepare, const std::function<void()>& wait) {
    wait_outcome loop = wait_run(false, prepare, wait);
    wait_outcome stretched = wait_run(true, prepare, wait);
    EXPECT_EQ(stretched.events, loop.events) << "every event at the loop's cycle and half cycle";
    EXPECT_EQ(stretched.end, loop.end);
    EXPECT_TRUE(stretched.ram == loop.ram) << "guest RAM as the loop leaves it";
    EXPECT_TRUE(stretched.scratch == loop.scratch);
    EXPECT_EQ(stretched.regs, loop.regs);
    return loop;
}

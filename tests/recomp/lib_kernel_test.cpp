// The console library's kernel layer: critical sections, root counters and the kernel call
// stubs. The kernel and the register bus are recording fakes that model only what the
// kernel emulation and the bus are described to do, so the real ones pass the same tests.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/guest_data.h"
#include "tests/support/recorders.h"
#include "tests/support/sandbox.h"

namespace {

// ---------------------------------------------------------------------------
class KernelLayer : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        kernel_recorder_start(false);
        bus_recorder_start(false);
        guest_data_plant("root_counter_registers_word");
        guest_data_plant("irq_status_register_word");
        // The counters' interrupt lines on the console: 4, 5 and 6.
        guest_data_plant_values("root_counter_irq_bits", {0x10, 0x20, 0x40});
    }
};

// ---------------------------------------------------------------------------
// Critical sections

constexpr uint32_t ENTER_CRITICAL = 0x800A45B8u;
constexpr uint32_t EXIT_CRITICAL = 0x800A45A8u;
constexpr uint32_t SR_DISABLE = 0x800A35DCu;
constexpr uint32_t SR_ENABLE = 0x800A2D08u;

TEST_F(KernelLayer, EnterCriticalReportsWhetherInterruptsWereOnAndDoesNotNest) {
    psx_set_sr(0x40000401u); // the geometry coprocessor bit stays as it is
    EXPECT_EQ(sandbox_call(ENTER_CRITICAL), 1u);
    EXPECT_EQ(psx_sr(), 0x40000000u);
    EXPECT_EQ(sandbox_call(ENTER_CRITICAL), 0u) << "a second enter finds interrupts off";
    R[2] = 0x77;
    EXPECT_EQ(sandbox_call(EXIT_CRITICAL), 0x77u) << "leaving leaves v0 alone";
    EXPECT_EQ(psx_sr(), 0x40000401u) << "one leave enables interrupts for both enters";
    // Only one of the two bits set counts as off.
    psx_set_sr(0x00000001u);
    EXPECT_EQ(sandbox_call(ENTER_CRITICAL), 0u);
    EXPECT_EQ(psx_sr(), 0u);
}

TEST_F(KernelLayer, StatusRegisterPairClearsAndSetsBothInterruptBitsOnly) {
    psx_set_sr(0x40000C03u);
    sandbox_call(SR_DISABLE);
    EXPECT_EQ(psx_sr(), 0x40000802u) << "0xFFFFFBFE keeps every other bit";
    sandbox_call(SR_ENABLE);
    EXPECT_EQ(psx_sr(), 0x40000C03u);
    sandbox_call(SR_ENABLE);
    EXPECT_EQ(psx_sr(), 0x40000C03u);
}

int exceptions_taken;
void count_exception(void) {
    exceptions_taken++;
    sk_istat = 0; // the handler acknowledges the line
}

// Both ways of leaving make the runtime take a pending interrupt at the next event point of
// the translated code: here the entry of the next routine called.
TEST_F(KernelLayer, LeavingTakesAPendingInterruptAtTheNextEventPoint) {
    for (uint32_t leave : {EXIT_CRITICAL, SR_ENABLE}) {
        SCOPED_TRACE(leave);
        exceptions_taken = 0;
        psx_hooks.bios_exception = count_exception;
        psx_set_sr(0x401u);
        sandbox_call(leave == EXIT_CRITICAL ? ENTER_CRITICAL : SR_DISABLE);
        sk_imask = 1;
        irq_raise(0);
        sandbox_call(SR_DISABLE); // interrupts are off: the pending line waits
        EXPECT_EQ(exceptions_taken, 0);
        sandbox_call(leave);
        EXPECT_EQ(exceptions_taken, 0) << "nothing runs inside the leave itself";
        sandbox_call(0x800A4570u); // any routine: its entry is an event point
        EXPECT_EQ(exceptions_taken, 1);
    }
}

// ---------------------------------------------------------------------------
// Root counters

constexpr uint32_t COUNTER_PROGRAM = 0x800A44A4u;
constexpr uint32_t COUNTER_IRQ_ENABLE = 0x800A4540u;
constexpr uint32_t COUNTER_RESET = 0x800A4570u;

struct program_case {
    uint32_t id, target, flags;
    uint32_t regs; // counter n's registers, 0x1F801100 + 16n
    uint32_t mode; // worked from the mode rules
};

// Mode: 0x48 (reset and repeated interrupt at target); counters 0 and 1: +0x01 with flags
// bit 4, +0x100 without flags bit 0; counter 2: +0x200 without flags bit 0; +0x10 with
// flags bit 12. Every register write is 16 bits.
const program_case program_cases[] = {
    {0xF2000001u, 0xFFFF, 0x1000, 0x1F801110u, 0x158}, // the game's counter 1: 0x48 + 0x100 + 0x10
    {2, 100, 0x0000, 0x1F801120u, 0x248},
    {2, 100, 0x1001, 0x1F801120u, 0x058},
    {0, 100, 0x0011, 0x1F801100u, 0x049},
    {0, 100, 0x0010, 0x1F801100u, 0x149},
    {1, 5, 0x1011, 0x1F801110u, 0x059},
    {0xFFFF0002u, 7, 0x0001, 0x1F801120u, 0x048}, // only the low 16 bits name the counter
    {2, 0x12345, 0x0011, 0x1F801120u, 0x048},     // a target above 16 bits keeps its low half
};

TEST_F(KernelLayer, ProgrammingWritesModeZeroThenTargetThenTheMode) {
    for (const auto& c : program_cases) {
        SCOPED_TRACE(c.id);
        bus_writes().clear();
        R[4] = c.id;
        R[5] = c.target;
        R[6] = c.flags;
        EXPECT_EQ(sandbox_call(COUNTER_PROGRAM), 1u);
        std::vector<bus_access> want = {
            {c.regs + 4, 0, 2}, {c.regs + 8, c.target & 0xFFFFu, 2}, {c.regs + 4, c.mode, 2}};
        EXPECT_EQ(bus_writes(), want);
    }
}

TEST_F(KernelLayer, CounterAboveTwoTouchesNoRegister) {
    for (uint32_t fn : {COUNTER_PROGRAM, COUNTER_IRQ_ENABLE, COUNTER_RESET})
        for (uint32_t id : {3u, 0xFFFFu, 0x00010003u}) {
            R[4] = id;
            R[5] = 100;
            R[6] = 0x1001;
            EXPECT_EQ(sandbox_call(fn), 0u) << std::hex << fn << " " << id;
        }
    EXPECT_TRUE(bus_writes().empty());
    EXPECT_TRUE(bus_reads().empty());
}

TEST_F(KernelLayer, InterruptEnableOrsTheCountersBitIntoTheMaskRegister) {
    bus_recorder_start(false, 0x0001); // the vertical blank is already enabled
    R[4] = 0xF2000001u;
    EXPECT_EQ(sandbox_call(COUNTER_IRQ_ENABLE), 1u);
    ASSERT_EQ(bus_reads().size(), 1u);
    EXPECT_EQ(bus_reads()[0].addr, 0x1F801074u);
    EXPECT_EQ(bus_reads()[0].size, 4);
    EXPECT_EQ(bus_writes(), (std::vector<bus_access>{{0x1F801074u, 0x0021, 4}}));
    bus_writes().clear();
    R[4] = 2;
    sandbox_call(COUNTER_IRQ_ENABLE);
    EXPECT_EQ(bus_writes(), (std::vector<bus_access>{{0x1F801074u, 0x0041, 4}}));
}

TEST_F(KernelLayer, ResetWritesAZeroCount) {
    R[4] = 0xF2000001u;
    EXPECT_EQ(sandbox_call(COUNTER_RESET), 1u);
    R[4] = 0;
    EXPECT_EQ(sandbox_call(COUNTER_RESET), 1u);
    EXPECT_EQ(bus_writes(), (std::vector<bus_access>{{0x1F801110u, 0, 2}, {0x1F801100u, 0, 2}}));
}

// The register addresses and mask bits are the executable's words, read where it puts them.
TEST_F(KernelLayer, CounterRoutinesFollowThePlantedRegisterWords) {
    guest_data_plant_values("root_counter_registers_word", {0x1F802000u});
    guest_data_plant_values("irq_status_register_word", {0x1F803000u});
    guest_data_plant_values("root_counter_irq_bits", {0x100, 0x200, 0x400});
    R[4] = 1;
    R[5] = 9;
    R[6] = 1;
    sandbox_call(COUNTER_PROGRAM);
    R[4] = 1;
    sandbox_call(COUNTER_RESET);
    R[4] = 0;
    sandbox_call(COUNTER_IRQ_ENABLE);
    std::vector<bus_access> want = {
        {0x1F802014u, 0, 2}, {0x1F802018u, 9, 2}, {0x1F802014u, 0x48, 2}, {0x1F802010u, 0, 2}, {0x1F803004u, 0x100, 4}};
    EXPECT_EQ(bus_writes(), want);
}

// ---------------------------------------------------------------------------
// Kernel call stubs

struct stub_case {
    uint32_t addr, vector, fn;
};
const stub_case stub_cases[] = {
    {0x800A447Cu, 0xA0, 0x39}, {0x800A448Cu, 0xA0, 0x33}, {0x800A4498u, 0xA0, 0x34}, {0x800AA04Cu, 0xB0, 0x19},
    {0x800AA424u, 0xA0, 0x72}, {0x800AA43Cu, 0xB0, 0x17}, {0x800AA44Cu, 0xB0, 0x5B}, {0x800AA45Cu, 0xC0, 0x0A},
    {0x800AA46Cu, 0xB0, 0x18}, {0x800AA47Cu, 0xA0, 0x49}, {0x800AAD48u, 0xB0, 0x07}, {0x800B23A4u, 0xB0, 0x08},
    {0x800B23B4u, 0xB0, 0x0C}, {0x800B23C4u, 0xB0, 0x09}, {0x800B23D4u, 0xB0, 0x0B}, {0x800B29F4u, 0xA0, 0x44},
    {0x800B4244u, 0xC0, 0x03}, {0x800B4254u, 0xC0, 0x02},
};

TEST_F(KernelLayer, EveryStubReachesItsKernelFunctionWithTheArgumentsUntouched) {
    for (const auto& c : stub_cases) {
        SCOPED_TRACE(c.addr);
        const uint32_t kernel_v0 = 0xABC00000u | c.fn;
        kernel_recorder_start(false);
        kernel_recorder_answer(kernel_v0);
        R[4] = 0x11111111u;
        R[5] = 0x22222222u;
        R[6] = 0x33333333u;
        R[7] = 0x44444444u;
        EXPECT_EQ(sandbox_call(c.addr), kernel_v0) << "the kernel's answer comes back";
        ASSERT_EQ(kernel_calls().size(), 1u);
        const kernel_call& k = kernel_calls()[0];
        EXPECT_EQ(k.vector, c.vector);
        EXPECT_EQ(k.fn, c.fn);
        EXPECT_EQ(k.t2, c.vector) << "t2 holds the table address";
        EXPECT_EQ(k.raw[0], 0x11111111u);
        EXPECT_EQ(k.raw[1], 0x22222222u);
        EXPECT_EQ(k.raw[2], 0x33333333u);
        EXPECT_EQ(k.raw[3], 0x44444444u);
    }
}

TEST_F(KernelLayer, StubLeavesV0AloneWhereTheKernelDoes) {
    for (const auto& c : stub_cases) {
        kernel_recorder_start(false);
        R[2] = 0x5EED0000u | c.fn;
        EXPECT_EQ(sandbox_call(c.addr), 0x5EED0000u | c.fn) << std::hex << c.addr;
        EXPECT_EQ(kernel_calls().size(), 1u);
    }
}

} // namespace

// The sound processor behind the real register bus: register accesses, the sound DMA
// channel and the bus reset reach it once both are installed.
#include <gtest/gtest.h>

#include "runtime/audio/spu.h"
#include "runtime/core/io.h"
#include "tests/support/sandbox.h"

namespace {

class SpuOnTheBus : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        io_hooks_set_defaults();
        io_install();
        spu_install();
        io_reset();
    }
    void TearDown() override { io_hooks_set_defaults(); }
};

constexpr uint32_t SPU_REGS = 0x1F801C00u;

TEST_F(SpuOnTheBus, GuestRegisterAccessesReachTheSoundProcessor) {
    SH(SPU_REGS + 0x00, 0x1234); // voice 0 left volume
    EXPECT_EQ(spu.reg[0], 0x1234u);
    EXPECT_EQ(LHU(SPU_REGS + 0x00), 0x1234u);
    SW(SPU_REGS + 0x10, 0x56789ABCu); // voice 1 volumes: two halfword writes, low first
    EXPECT_EQ(spu.reg[8], 0x9ABCu);
    EXPECT_EQ(spu.reg[9], 0x5678u);
    EXPECT_EQ(LW(SPU_REGS + 0x10), 0x56789ABCu);
}

TEST_F(SpuOnTheBus, SoundDmaCopiesGuestWordsIntoSoundRam) {
    guest_write_words(0x80100000u, {0x11223344u, 0x55667788u});
    SH(SPU_REGS + 2 * SPU_TRANSFER_ADDR, 0x0100); // sound RAM byte 0x800
    SW(0x1F8010C0u, 0x80100000u);                  // channel 4 MADR
    SW(0x1F8010C4u, 0x00010002u);                  // one block of two words
    SW(0x1F8010C8u, 0x01000201u);                  // from RAM, blocks, start
    EXPECT_EQ(spu.ram[0x800], 0x44u);
    EXPECT_EQ(spu.ram[0x807], 0x55u);
}

TEST_F(SpuOnTheBus, BusResetResetsTheSoundProcessor) {
    SH(SPU_REGS + 0x00, 0x1234);
    io_reset();
    EXPECT_EQ(spu.reg[0], 0u);
}

} // namespace

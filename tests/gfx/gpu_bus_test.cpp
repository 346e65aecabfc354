// The GPU behind the real register bus: CPU writes to GP0 and GP1, the status register, and
// a frame's ordering table walked by the GPU channel, all through guest stores.
#include <gtest/gtest.h>

#include "runtime/core/io.h"
#include "runtime/gfx/gpu.h"
#include "tests/support/sandbox.h"

namespace {

constexpr uint32_t GP0 = 0x1F801810u, GP1 = 0x1F801814u;

class GpuOnTheBus : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        io_hooks_set_defaults();
        io_install();
        gpu_install();
        io_reset();
        gpu_reset();
        std::fill(std::begin(gpu_vram), std::end(gpu_vram), 0);
        gpu_swraster = 1;
        // Draw area the whole VRAM, no offset.
        SW(GP0, 0xE3000000u);
        SW(GP0, 0xE4000000u | (511u << 10) | 1023u);
        SW(GP0, 0xE5000000u);
    }
    void TearDown() override {
        io_hooks_set_defaults();
        psx_hooks_set_defaults();
    }
};

TEST_F(GpuOnTheBus, CpuWritesToGp0DrawIntoVram) {
    // A fill of 16x2 at (32, 8) with red 0xF8: 15-bit red is 31.
    SW(GP0, 0x020000F8u);
    SW(GP0, (8u << 16) | 32u);
    SW(GP0, (2u << 16) | 16u);
    EXPECT_EQ(gpu_vram[8 * 1024 + 32], 31u);
    EXPECT_EQ(gpu_vram[9 * 1024 + 47], 31u);
    EXPECT_EQ(gpu_vram[10 * 1024 + 32], 0u);
}

TEST_F(GpuOnTheBus, StatusAndVblankReachTheGpu) {
    uint32_t before = LW(GP1);
    EXPECT_EQ(before, gpu_status());
    psx_cycles = frame_at;
    psx_events(); // a vertical blank toggles the interlace field through the installed hook
    EXPECT_NE(gpu_status(), before);
}

TEST_F(GpuOnTheBus, OrderingTableWalkDrawsItsPackets) {
    // Two ordering-table entries, one packet hanging off the second: a fill of 16x1 at
    // (0, 100) with blue 0xF8 (15-bit blue 31 << 10).
    uint32_t ot = 0x80100000u, pkt = 0x80100100u;
    SW(ot + 0, 0x00FFFFFFu);                        // the end
    SW(ot + 4, (pkt & 0x00FFFFFFu));                 // entry 1 -> the packet
    SW(pkt + 0, (3u << 24) | (ot & 0x00FFFFFFu));    // three words, then the end entry
    SW(pkt + 4, 0x02F80000u);
    SW(pkt + 8, (100u << 16) | 0u);
    SW(pkt + 12, (1u << 16) | 16u);
    SW(0x1F8010A0u, ot + 4);     // channel 2 MADR
    SW(0x1F8010A4u, 0);
    SW(0x1F8010A8u, 0x01000401u); // linked list, from RAM, start
    EXPECT_EQ(gpu_vram[100 * 1024 + 15], 31u << 10);
    EXPECT_EQ(gpu_vram[100 * 1024 + 16], 0u);
}

} // namespace

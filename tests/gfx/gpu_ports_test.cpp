// GP1, GPUSTAT, GPUREAD and the display description.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <ostream>

#include "runtime/core/cpu.h"
#include "runtime/gfx/gpu.h"

namespace {
// The tests share one global GPU, so the ones that send words start here. VRAM is cleared by hand
// so that a nonzero pixel is one the test drew, and software drawing is on so that draws can be
// read from gpu_vram.
void fresh() {
    psx_core_reset();
    gpu_skr_set_defaults();
    gpu_reset();
    std::memset(gpu_vram, 0, sizeof gpu_vram);
    gpu_swraster = 1;
}

void send(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words)
        gpu_gp0(w);
}

// The mask keeps a negative x from spilling into the y half: xy(-1, 2) is 0x0002FFFF.
uint32_t xy(int x, int y) { return (uint32_t)(x & 0xFFFF) | (uint32_t)(y & 0xFFFF) << 16; }

// Together with READY this is 0x1E000000; the display-off bit 23 on top gives the 0x1E800000 seen
// after a reset.
constexpr uint32_t ALWAYS = 1u << 25 | 1u << 27 | 1u << 28;
constexpr uint32_t READY = 1u << 26;
} // namespace

TEST(GpuStatus, AfterResetShowsTheDisplayOffAndReady) {
    fresh();
    // display disabled (23), always-set bits 25, 27, 28 and ready (26)
    EXPECT_EQ(gpu_status(), 0x1E800000u);
}

struct status_case {
    const char* name;
    uint32_t word; // GP0 or GP1 (marked by gp1)
    bool gp1;
    uint32_t bits; // GPUSTAT without the always-set and ready bits
};
// Googletest finds this by argument lookup and prints the row's name in a failure instead of its
// raw bytes.
void PrintTo(const status_case& c, std::ostream* os) { *os << c.name; }
class GpuStatusBits : public ::testing::TestWithParam<status_case> {};

TEST_P(GpuStatusBits, ShowsTheState) {
    fresh();
    // Sent before the row's own word, so the display_off row can still set bit 23 again.
    gpu_gp1(0x03000000); // display on, so bit 23 is out of the way
    const status_case& c = GetParam();
    if (c.gp1)
        gpu_gp1(c.word);
    else
        gpu_gp0(c.word);
    // An exact match of the remaining bits, so a row also fails when its word sets a bit it should
    // not.
    EXPECT_EQ(gpu_status() & ~(ALWAYS | READY), c.bits) << c.name;
}

// In the rows without a note, E6h bits 0 and 1 land in 11 and 12, and the DMA direction lands in
// 29 and 30: 3 << 29 = 0x60000000. The row name becomes the test's suffix and so must be unique in
// the suite.
INSTANTIATE_TEST_SUITE_P(
    Cases, GpuStatusBits,
    ::testing::Values(
        // E1h: page x 0..15 -> bits 0-3, page y bit 4, semi mode 5-6, depth 7-8, dither 9,
        // draw-to-display 10, texture disable (E1h bit 11) -> GPUSTAT bit 15
        status_case{"page_x", 0xE100000F, false, 0x0000000F},
        status_case{"page_y", 0xE1000010, false, 0x00000010},
        status_case{"semi_mode", 0xE1000060, false, 0x00000060},
        status_case{"depth", 0xE1000100, false, 0x00000100},
        status_case{"dither", 0xE1000200, false, 0x00000200},
        status_case{"draw_to_display", 0xE1000400, false, 0x00000400},
        status_case{"texture_disable", 0xE1000800, false, 0x00008000},
        status_case{"set_mask", 0xE6000001, false, 0x00000800},
        status_case{"check_mask", 0xE6000002, false, 0x00001000},
        status_case{"display_off", 0x03000001, true, 0x00800000},
        status_case{"dma_direction", 0x04000003, true, 0x60000000},
        // display mode bits 0-5 -> 17-22, bit 6 -> 16
        status_case{"display_mode_low", 0x0800003F, true, 0x007E0000},
        status_case{"display_mode_368", 0x08000040, true, 0x00010000},
        status_case{"display_mode_bit7_hidden", 0x08000080, true, 0x00000000}),
    [](const auto& info) { return std::string(info.param.name); });

// The second vblank clears the bit again, so it is flipped and not just set.
TEST(GpuStatus, VblankTogglesTheFieldBit) {
    fresh();
    EXPECT_EQ(gpu_status() >> 31, 0u);
    gpu_vblank();
    EXPECT_EQ(gpu_status() >> 31, 1u);
    gpu_vblank();
    EXPECT_EQ(gpu_status() >> 31, 0u);
}

TEST(GpuStatus, BusyReadsCostFourCyclesReadyReadsNothing) {
    fresh();
    // A known start: with nothing drawn yet, the status read must leave the clock here.
    psx_cycles = 100;
    gpu_status();
    EXPECT_EQ(psx_cycles, 100u);
    send({0x68FFFFFF, xy(0, 0)}); // busy until 100 + 32
    // Read for its effect on the clock: one poll's cost is added, without a jump to the end of the
    // busy time at 132.
    gpu_status();
    EXPECT_EQ(psx_cycles, 100u + GPU_STATUS_POLL_CYCLES);
}

TEST(GpuRead, Gp1InfoSelectsWhatGpureadReturns) {
    fresh();
    // The fields within a word differ, so swapped ones would show. The window's four fields are
    // five bits wide, the area's corner coordinates ten.
    send({0xE2000000 | 3 | 5 << 5 | 7 << 10 | 9 << 15, 0xE3000000 | 17 | 33 << 10,
          0xE4000000 | 640 | 480 << 10});
    send({0xE5000000 | 0x7FF | 0x7FE << 11}); // offset (-1, -2)
    gpu_gp1(0x10000002);
    EXPECT_EQ(gpu_read(), 3u | 5u << 5 | 7u << 10 | 9u << 15);
    gpu_gp1(0x10000003);
    EXPECT_EQ(gpu_read(), 17u | 33u << 10);
    gpu_gp1(0x10000004);
    EXPECT_EQ(gpu_read(), 640u | 480u << 10);
    gpu_gp1(0x10000005); // -1 & 0x7FF = 0x7FF; (-2 << 11) & 0x3FF800 = 0x3FF000
    // The two masked halves join to 0x3FF7FF; bit 11, the low bit of -2, is clear.
    EXPECT_EQ(gpu_read(), 0x3FF7FFu);
    // other indexes keep the latch; bits above 2 of the index are not looked at
    gpu_gp1(0x10000000);
    EXPECT_EQ(gpu_read(), 0x3FF7FFu);
    gpu_gp1(0x10000006);
    EXPECT_EQ(gpu_read(), 0x3FF7FFu);
    // 0x0B & 7 = 3, and the new value replaces the latch that the two words before had kept.
    gpu_gp1(0x1000000B); // index 3
    EXPECT_EQ(gpu_read(), 17u | 33u << 10);
    gpu_gp1(0x10000007);
    EXPECT_EQ(gpu_read(), GPU_VERSION);
    EXPECT_EQ(GPU_VERSION, 2u);
}

TEST(GpuGp1, WordsAboveCommand10hAreIgnored) {
    fresh();
    gpu_gp1(0x03000000);
    // 0x83 without its top bit is 03h, display off, so a decoder that dropped the bit would set
    // bit 23.
    gpu_gp1(0x83000001); // no such command
    gpu_gp1(0x11000001);
    gpu_gp1(0x20000001);
    EXPECT_EQ(gpu_status() & (1u << 23), 0u);
    gpu_gp1(0x02000000); // listed as ignored too
    gpu_gp1(0x09000001);
    EXPECT_EQ(gpu_status() & ~(ALWAYS | READY), 0u);
}

TEST(GpuGp1, ResetRestoresStateButKeepsVramAndModes) {
    fresh();
    // These words move the draw state away from what the reset gives, such as a left edge of 0x101
    // instead of 0, so the checks below can tell that the reset did its work.
    send({0xE1000FFF, 0xE2012345, 0xE3000101, 0xE4000202, 0xE5001234, 0xE6000003});
    gpu_gp1(0x03000000);
    gpu_gp1(0x05000102);
    gpu_gp1(0x08000077);
    gpu_gp1(0x10000007);
    // Sets the field bit, which the status check after the reset expects to be clear.
    gpu_vblank();
    gpu_vram[77] = 0x4242;
    gpu_swraster = 0;
    gpu.sw_hold = 9;
    gpu_stat_cmds[7] = 5;
    psx_cycles = 10;
    send({0x68FFFFFF, xy(0, 0)}); // busy until 42
    send({0x2C000000, 1});        // and half a command
    gpu_gp1(0x00000000);
    EXPECT_EQ(gpu_pending(nullptr, nullptr, nullptr), 0);
    // The version latched by the 10000007h word is gone too.
    EXPECT_EQ(gpu_read(), 0u);
    EXPECT_EQ(gpu_status(), 0x1E800000u); // display off, ready: the busy time is gone too
    EXPECT_EQ(gpu.g.area_left, 0);
    EXPECT_EQ(gpu.g.area_top, 0);
    EXPECT_EQ(gpu.g.area_right, 1023);
    EXPECT_EQ(gpu.g.area_bottom, 511);
    EXPECT_EQ(gpu.g.offset_x, 0);
    EXPECT_EQ(gpu.g.win_mask_x, 0);
    EXPECT_EQ(gpu.g.disp_x, 0);
    EXPECT_EQ(gpu.g.hrange_x1, 0x200);
    EXPECT_EQ(gpu.g.hrange_x2, 0xC00);
    EXPECT_EQ(gpu.g.vrange_y1, 0x10);
    EXPECT_EQ(gpu.g.vrange_y2, 0x100);
    EXPECT_EQ(gpu_vram[77], 0x4242);
    EXPECT_EQ(gpu_swraster, 0);
    EXPECT_EQ(gpu.sw_hold, 9);
    EXPECT_EQ(gpu_stat_cmds[7], 5u);
    // The 2Ch command never got its nine words, so the last complete command, the rectangle, is
    // still the current one.
    EXPECT_EQ(gpu.cur_cmd, 0x68FFFFFFu);
    // the texture page set before the reset, set again, is the page again (E1h and a
    // textured polygon's page word)
    send({0xE1000FFF});
    // The mask covers bits 0-10 and 15: E1h bits 0-10 stay in place and bit 11 moves to 15, so
    // 0xFFF sets them all.
    EXPECT_EQ(gpu_status() & 0x87FFu, 0x87FFu);
    gpu_gp1(0x00000000);
    // The page word is the upper half of the second texture word. The reset before it cleared the
    // page, so only this polygon can bring the bits back.
    send({0x2C000000, xy(0, 0), 0, xy(1, 0), 0x0FFF0000u, xy(0, 1), 0, xy(1, 1), 0});
    EXPECT_EQ(gpu_status() & 0x87FFu, 0x87FFu);
    send({0xE1000000}); // and the reset's page after it
    EXPECT_EQ(gpu_status() & 0x87FFu, 0u);
}

TEST(GpuGp1, FifoClearDropsAHalfCommandAndEndsATransfer) {
    fresh();
    // A flat quad takes five words, so two are still due.
    send({0x28FFFFFF, xy(0, 0), xy(10, 0)});
    gpu_gp1(0x01000000);
    EXPECT_EQ(gpu_pending(nullptr, nullptr, nullptr), 0);
    // the next word is a command again
    send({0x68FFFFFF, xy(3, 3)});
    // Had the clear kept the quad, the 68h word would have been its next vertex. White becomes
    // 0x7FFF, here at row 3, column 3.
    EXPECT_EQ(gpu_vram[3 * 1024 + 3], 0x7FFF);
    send({0xA0000000, xy(0, 0), xy(8, 8)});
    // -1 stands for a transfer under way; this upload still waits for 32 words of two pixels each.
    EXPECT_EQ(gpu_pending(nullptr, nullptr, nullptr), -1);
    gpu_gp1(0x01000000);
    EXPECT_EQ(gpu_pending(nullptr, nullptr, nullptr), 0);
    // With the upload still open, these two words would be stored as pixels from (0, 0) on.
    send({0x68FFFFFF, xy(4, 4)});
    EXPECT_EQ(gpu_vram[4 * 1024 + 4], 0x7FFF);
    // a download ends too
    send({0xC0000000, xy(4, 4), xy(1, 1)});
    gpu_gp1(0x01000000);
    gpu_gp1(0x10000007);
    // The pixel at (4, 4) is 0x7FFF, so reading 2 shows that GPUREAD is back on the latch.
    EXPECT_EQ(gpu_read(), 2u);
}

struct display_case {
    const char* name;
    uint32_t mode, vrange;
    int width, height, depth24;
};
void PrintTo(const display_case& c, std::ostream* os) { *os << c.name; }
class GpuDisplay : public ::testing::TestWithParam<display_case> {};

TEST_P(GpuDisplay, DescribesTheDisplayedArea) {
    fresh();
    const display_case& c = GetParam();
    gpu_gp1(0x08000000 | c.mode);
    gpu_gp1(0x07000000 | c.vrange);
    gpu_display d{};
    gpu_get_display(&d);
    EXPECT_EQ(d.width, c.width) << c.name;
    EXPECT_EQ(d.height, c.height) << c.name;
    EXPECT_EQ(d.depth24, c.depth24) << c.name;
}

// vertical range y1 bits 0-9, y2 bits 10-19: lines = y2 - y1 when 1..288, else 240
constexpr uint32_t vr(int y1, int y2) { return (uint32_t)y1 | (uint32_t)y2 << 10; }

// Mode bits 0-1 pick the width and bit 6 overrides them with 368, so 0x43 is not 640. 480 lines
// need bits 2 and 5 together (0x24), and 0x11 is 320 wide with bit 4 for 24-bit colour. The range
// rows sit on both sides of the limits: 288 is kept, while 289, 0 and -100 become 240.
INSTANTIATE_TEST_SUITE_P(
    Cases, GpuDisplay,
    ::testing::Values(display_case{"w256", 0x00, vr(16, 256), 256, 240, 0},
                      display_case{"w320", 0x01, vr(16, 256), 320, 240, 0},
                      display_case{"w512", 0x02, vr(16, 256), 512, 240, 0},
                      display_case{"w640", 0x03, vr(16, 256), 640, 240, 0},
                      display_case{"w368", 0x40, vr(16, 256), 368, 240, 0},
                      display_case{"w368_over_640", 0x43, vr(16, 256), 368, 240, 0},
                      display_case{"interlaced_480", 0x24, vr(16, 256), 256, 480, 0},
                      display_case{"bit2_alone", 0x04, vr(16, 256), 256, 240, 0},
                      display_case{"bit5_alone", 0x20, vr(16, 256), 256, 240, 0},
                      display_case{"depth24", 0x11, vr(16, 256), 320, 240, 1},
                      display_case{"lines_224", 0x01, vr(24, 248), 320, 224, 0},
                      display_case{"lines_288", 0x01, vr(0, 288), 320, 288, 0},
                      display_case{"lines_289", 0x01, vr(0, 289), 320, 240, 0},
                      display_case{"lines_0", 0x01, vr(100, 100), 320, 240, 0},
                      display_case{"lines_negative", 0x01, vr(200, 100), 320, 240, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GpuDisplay, StartAndEnabled) {
    fresh();
    gpu_display d{};
    gpu_get_display(&d);
    EXPECT_EQ(d.enabled, 0);
    gpu_gp1(0x03000000);
    gpu_gp1(0x05000000 | 321 | 300 << 10); // x is even: 321 -> 320
    gpu_get_display(&d);
    EXPECT_EQ(d.x, 320);
    EXPECT_EQ(d.y, 300);
    EXPECT_EQ(d.enabled, 1);
    // Each end of the horizontal range has 12 bits, so x2 starts at bit 12 and not at bit 10 as y2
    // does in the vertical range.
    gpu_gp1(0x06000000 | 0x260 | 0xC60 << 12);
    EXPECT_EQ(gpu.g.hrange_x1, 0x260);
    EXPECT_EQ(gpu.g.hrange_x2, 0xC60);
}

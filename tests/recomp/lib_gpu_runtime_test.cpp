// The graphics library as the game drives it, on the real clock, kernel, register bus, DMA
// and GPU with the real command queue behind the operation table: the reset, the font, the
// display and draw environments, an ordering table cleared, packets linked into it and the
// table drawn. The GPU receives every packet, down to the library's own two packets, and the
// display words; the draw-completion callback runs once everything has drained.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/gfx/gpu.h"
#include "tests/recomp/lib_gpu_support.h"

namespace {

using namespace gpu_lib;


constexpr uint32_t OT = 0x80150000u;
constexpr uint32_t DISP = 0x80151000u;
constexpr uint32_t ENV = 0x80151100u;
constexpr uint32_t PACKETS = 0x80152000u;
constexpr uint32_t TILE_A = PACKETS, TILE_B = PACKETS + 0x20, MODE_P = PACKETS + 0x40, ENV_P = PACKETS + 0x60;
constexpr uint32_t T_IDLE = 0x807F0000u;
constexpr uint32_t T_DRAW_DONE = 0x807F0200u;

int draw_done_calls;
void T_draw_done(void) { T_ENTRY(807f0200); draw_done_calls++; }

uint16_t rgb15(uint32_t r, uint32_t g, uint32_t b) { return (uint16_t)(r >> 3 | (g >> 3) << 5 | (b >> 3) << 10); }
uint16_t vram(int x, int y) { return gpu_vram[y * GPU_VRAM_WIDTH + x]; }

class GpuLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        runtime_reset();
        kernel_recorder_start(true);
        bus_recorder_start(true);
        guest_idle_install(T_IDLE);
        functable_add(T_DRAW_DONE, T_draw_done);
        draw_done_calls = 0;
        // The library's own packets: the end packet's four command words and the second
        // packet, which ends the list. Command 0 words do nothing on the GPU.
        guest_data_plant_values("library_end_packet", {0, 0x00E00001u, 0x00E00002u, 0x00E00003u, 0x00E00004u});
        guest_data_plant_values("library_second_packet", {0x01FFFFFFu, 0x00E00005u, 0, 0, 0});
        // The font's data: a palette and an image of a pattern.
        std::vector<uint32_t> palette(16), image(2048);
        for (uint32_t i = 0; i < 16; i++) palette[i] = 0x8000u | i * 0x0421u;
        for (uint32_t i = 0; i < 2048; i++) image[i] = (i * 7 + 3) & 0xFF;
        guest_data_plant_values("debug_font_palette", palette);
        guest_data_plant_values("debug_font_image", image);
        guest_data_plant("debug_print_table");
    }
    // A flat rectangle packet of colour (r, g, b) at (x, y), w x h.
    void tile(uint32_t p, uint32_t rgb, int x, int y, int w, int h) {
        call(SET_TILE, p);
        SW(p + 4, (LW(p + 4) & 0xFF000000u) | rgb);
        SW(p + 8, (uint32_t)y << 16 | (uint32_t)x);
        SW(p + 12, (uint32_t)h << 16 | (uint32_t)w);
    }
    static std::vector<uint32_t> gp1_display_words() {
        std::vector<uint32_t> v;
        for (const auto& w : bus_writes_to(GP1))
            if ((w.value >> 24) >= 5 && (w.value >> 24) <= 8) v.push_back(w.value);
        return v;
    }
};

// Must show: reset, ordering-table clear, packets linked, environments applied, the table
// drawn; every packet reaches the GPU down to the library's end packet; the display words.
TEST_F(GpuLibrary, TheGamesFrameReachesTheGpuThroughTheQueue) {
    EXPECT_EQ(call(RESET, 3), 0u) << "the queue reset's cancel path: GPU type 0";
    EXPECT_EQ(kernel_console(), "GPU library state=800c77cc\n");
    call(SET_DEBUG, 0);
    call(SET_CALLBACK, T_DRAW_DONE);

    // The font goes up through the queue, its image by DMA blocks.
    call(LOAD_FONT, 960, 256);
    EXPECT_EQ(call(DRAW_SYNC, 0), 0u);
    EXPECT_EQ(vram(960, 384), 0x8000u) << "palette entry 0";
    EXPECT_EQ(vram(975, 384), 0x8000u | 15 * 0x0421u);
    EXPECT_EQ(vram(960, 256), (uint16_t)(3 | 10 << 8)) << "the image's first two bytes";
    EXPECT_EQ(vram(991, 287), (uint16_t)(((2046 * 7 + 3) & 0xFF) | ((2047 * 7 + 3) & 0xFF) << 8));

    // The display environment: after the reset all four display words go out.
    bus_writes().clear();
    call_args(DEF_DISP_ENV, {DISP, 0, 256, 320, 240});
    call(PUT_DISP_ENV, DISP);
    EXPECT_EQ(gp1_display_words(), (std::vector<uint32_t>{0x05040000u, 0x06C60260u, 0x07040010u, 0x08000001u}));
    gpu_display shown;
    gpu_get_display(&shown);
    EXPECT_EQ(shown.x, 0);
    EXPECT_EQ(shown.y, 256);
    EXPECT_EQ(shown.width, 320);
    EXPECT_EQ(shown.height, 240);
    bus_writes().clear();
    call(PUT_DISP_ENV, DISP);
    EXPECT_EQ(gp1_display_words(), (std::vector<uint32_t>{0x05040000u})) << "nothing else changed";

    // The draw environment with a background fill, applied through the queue.
    call_args(DEF_DRAW_ENV, {ENV, 0, 0, 320, 240});
    SB(ENV + 24, 1);
    guest_write(ENV + 25, "\x40\x80\xC0", 3);
    call(PUT_DRAW_ENV, ENV);
    EXPECT_EQ(call(DRAW_SYNC, 0), 0u);
    EXPECT_EQ(vram(0, 0), rgb15(0x40, 0x80, 0xC0));
    EXPECT_EQ(vram(319, 239), rgb15(0x40, 0x80, 0xC0));
    EXPECT_EQ(gpu.g.area_right, 319);
    EXPECT_EQ(gpu.g.area_bottom, 239);

    // The frame: an ordering table of 8 entries, packets linked into entries 2, 5 and 7.
    EXPECT_EQ(call(CLEAR_OT, OT, 8), OT);
    tile(TILE_A, 0x0000FF, 10, 10, 4, 4);
    tile(TILE_B, 0x00FF00, 12, 12, 4, 4); // drawn after A: entry 2 comes later in the walk
    call_args(DRAW_MODE_PACKET, {MODE_P, 0, 0, 0x1F, 0});
    call_args(DEF_DRAW_ENV, {ENV + 0x100, 0, 0, 320, 240});
    call(DRAW_ENV_PACKET, ENV_P, ENV + 0x100);
    call(ADD_PRIM, OT + 4 * 2, TILE_B);
    call(ADD_PRIM, OT + 4 * 5, TILE_A);
    call(ADD_PRIM, OT + 4 * 5, MODE_P); // linked later: walked first
    call(ADD_PRIM, OT + 4 * 7, ENV_P);
    dma_recorder_start();
    draw_done_calls = 0;
    EXPECT_EQ(call(DRAW_OT, OT + 4 * 7), 0u);
    EXPECT_EQ(call(DRAW_SYNC, 0), 0u);
    guest_idle_until(psx_cycles + 10000);

    // Every word, from the packet it lies in, in the walk's order.
    std::vector<std::pair<uint32_t, uint32_t>> from; // packet, words
    for (const auto& d : dma_words()) {
        uint32_t a = d.address | 0x80000000u;
        uint32_t packet = a >= 0x800C7878u && a < 0x800C78A0u ? (a < 0x800C788Cu ? SECOND_PACKET : END_PACKET)
                                                              : a & ~0x1Fu;
        if (from.empty() || from.back().first != packet) from.push_back({packet, 0});
        from.back().second++;
    }
    const std::vector<std::pair<uint32_t, uint32_t>> walk = {
        {ENV_P, 6}, {MODE_P, 2}, {TILE_A, 3}, {TILE_B, 3}, {END_PACKET, 4}, {SECOND_PACKET, 1}};
    EXPECT_EQ(from, walk);
    EXPECT_EQ(dma_words().back().word, 0x00E00005u);
    EXPECT_EQ(vram(10, 10), rgb15(0xFF, 0, 0));
    EXPECT_EQ(vram(13, 13), rgb15(0, 0xFF, 0)) << "B over A";
    EXPECT_EQ(vram(15, 15), rgb15(0, 0xFF, 0));
    EXPECT_EQ(gpu.g.tpage_x, 15 * 64) << "the draw-mode packet's page";
    EXPECT_GE(draw_done_calls, 1) << "the draw-completion callback ran once the queue drained";
    EXPECT_EQ(kernel_console(), "GPU library state=800c77cc\n") << "no time-out";
}

} // namespace

// Drawing that nobody reads: without a renderer and with gpu_skip_unread on, primitives are
// not rasterised, their busy time is the OpenGL presentation's estimate, fills, uploads and
// copies still reach VRAM, and a read-back of an area drawn since (or of a copy of one)
// starts the software hold. A recording renderer gives the presentation's busy times to compare with.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/gfx/gpu.h"
#include "runtime/gfx/precise.h"

namespace {

// The renderer table holds a pointer to this flag rather than its value, so it needs static
// storage that outlives fresh().
int renderer_on = 1;
void no_tri(const gpu_draw_vertex&, const gpu_draw_vertex&, const gpu_draw_vertex&, const gpu_draw_state&) {}

// skip has neither renderer nor software rasteriser, opengl installs no_tri as a renderer that
// draws nothing, and software turns gpu_swraster on.
enum class mode { skip, opengl, software };

// Every case starts here, so no VRAM, timing or hold carries over from the one before. The mode's
// switches are set last because gpu_forget() leaves gpu_skip_unread at 0, and the hooks go in
// after the defaults, which would otherwise replace them.
void fresh(mode m) {
    psx_core_reset();
    gpu_forget();
    gpu_skr_set_defaults();
    std::memset(gpu_vram, 0, sizeof gpu_vram);
    gpu_swraster = m == mode::software ? 1 : 0;
    gpu_skip_unread = m == mode::skip ? 1 : 0;
    if (m == mode::opengl) {
        gpu_skr.skr_active = &renderer_on;
        gpu_skr.skr_tri = no_tri;
    }
}

void send(const std::vector<uint32_t>& words) {
    for (uint32_t w : words) gpu_gp0(w);
}

// Packs a GP0 coordinate or size word, x in the low half and y in the high half: xy(320, 240) is
// 0x00F00140. The masks keep a negative x from spilling into y.
uint32_t xy(int x, int y) { return (uint32_t)(x & 0xFFFF) | (uint32_t)(y & 0xFFFF) << 16; }

// Black pixels count as untouched, so a primitive must be drawn in a non-zero colour to show up
// here.
int nonzero_total() {
    int n = 0;
    for (uint16_t p : gpu_vram) n += p != 0;
    return n;
}

// The difference is unsigned, so it has meaning only while busy_until is not behind psx_cycles.
uint64_t busy_cycles() { return gpu.busy_until - psx_cycles; }

constexpr uint32_t PACKET = 0x80010000u;

struct prim_case {
    const char* what;
    std::vector<uint32_t> words;
    bool precise; // tagged as the geometry's precise positions
};

TEST(GpuUnreadDrawing, PrimitivesAreNotRasterisedAndTakeThePresentationsBusyTime) {
    const prim_case cases[] = {
        {"flat triangle", {0x20FFFFFF, xy(0, 0), xy(40, 0), xy(0, 30)}, false},
        {"shaded quad", {0x38FF0000, xy(10, 10), 0x0000FF00, xy(90, 10), 0x000000FF, xy(10, 70), 0x00FFFFFF, xy(90, 70)}, false},
        {"precise triangle", {0x20FFFFFF, xy(0, 0), xy(40, 0), xy(0, 30)}, true},
        {"rectangle", {0x60FFFFFF, xy(5, 5), xy(64, 32)}, false},
        {"16x16 sprite", {0x78FFFFFF, xy(100, 100)}, false},
        {"line", {0x40FFFFFF, xy(0, 0), xy(200, 50)}, false},
    };
    for (const prim_case& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t busy[2];
        for (int m = 0; m < 2; m++) {
            fresh(m == 0 ? mode::skip : mode::opengl);
            for (size_t i = 0; i < c.words.size(); i++) {
                // Words 1 to 3 are the vertices, after the command and colour word. Each precise
                // position is stored under the address its word is then sent from, before it is
                // sent: word 2, xy(40, 0) at 0x80010008, gets (40.25, 0.5).
                if (c.precise && (i == 1 || i == 2 || i == 3))
                    gte_vertex_assign(PACKET + 4u * (uint32_t)i, c.words[i],
                                      gte_vertex{(float)(c.words[i] & 0xFFFF) + 0.25f, (float)(c.words[i] >> 16) + 0.5f, 100.0f, 1, 0});
                gpu_gp0_source(c.words[i], PACKET + 4u * (uint32_t)i);
            }
            busy[m] = busy_cycles();
            if (m == 0) {
                EXPECT_EQ(nonzero_total(), 0) << "nothing rasterised";
            }
        }
        // Equality alone would also hold if both modes charged only the fixed command cost or
        // nothing.
        EXPECT_GT(busy[0], GPU_CMD_CYCLES);
        EXPECT_EQ(busy[0], busy[1]) << "the busy time of the presentation's estimate";
    }
}

TEST(GpuUnreadDrawing, FillsUploadsAndCopiesStillReachVram) {
    fresh(mode::skip);
    send({0x02FFFFFF, xy(0, 0), xy(320, 240)}); // a screen clear
    // Rows are 1024 pixels apart, so this is the fill's last pixel, (319, 239); white becomes
    // 0x7FFF at five bits a channel.
    EXPECT_EQ(gpu_vram[239 * 1024 + 319], 0x7FFF);
    // One data word carries two pixels, the low half first.
    send({0xA0000000, xy(512, 0), xy(2, 1), 0x12345678u});
    EXPECT_EQ(gpu_vram[512], 0x5678);
    EXPECT_EQ(gpu_vram[513], 0x1234);
    // Source, destination, size: the second pixel moves from (513, 0) to (601, 8).
    send({0x80000000, xy(512, 0), xy(600, 8), xy(2, 1)});
    EXPECT_EQ(gpu_vram[8 * 1024 + 601], 0x1234);
    EXPECT_EQ(gpu_swraster, 0) << "nothing drawn was read";
}

struct read_case {
    const char* what;
    std::vector<uint32_t> words;
    const char* line; // the hold's log line, or null for none
};

// A triangle drawn at 100..140 x 200..230 while skipping; then reads and copies.
TEST(GpuUnreadDrawing, AReadBackOfADrawnAreaOrOfItsCopyStartsTheSoftwareHold) {
    // The copies take 96..111 x 192..207, which overlaps the triangle's corner, to 600..615 x
    // 400..415. Reading (610, 410) therefore reads what was at (106, 202), inside the triangle,
    // while (632, 400) lies outside the copy.
    const read_case cases[] = {
        {"read-back of the drawn area", {0xC0000000, xy(120, 210), xy(8, 8)},
         "gpu: el juego lee una zona dibujada (120,210 8x8); se activa el rasterizador por software\n"},
        {"read-back of the drawn area's copy",
         {0x80000000, xy(96, 192), xy(600, 400), xy(16, 16), 0xC0000000, xy(610, 410), xy(2, 2)},
         "gpu: el juego lee una zona dibujada (610,410 2x2); se activa el rasterizador por software\n"},
        {"copy of the drawn area alone", {0x80000000, xy(96, 192), xy(600, 400), xy(16, 16)}, nullptr},
        {"read-back beside the copy",
         {0x80000000, xy(96, 192), xy(600, 400), xy(16, 16), 0xC0000000, xy(632, 400), xy(2, 2)}, nullptr},
        {"read-back wrapping round the edge onto it", {0xC0000000, xy(1020, 220), xy(0, 4)}, // width 0: 1024
         "gpu: el juego lee una zona dibujada (1020,220 1024x4); se activa el rasterizador por software\n"},
        {"read-back beside it", {0xC0000000, xy(160, 200), xy(16, 16)}, nullptr},
        {"copy from an area only filled", {0x80000000, xy(0, 0), xy(600, 400), xy(32, 32)}, nullptr},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh(mode::skip);
        send({0x02808080, xy(0, 0), xy(64, 64)});
        send({0x20FFFFFF, xy(100, 200), xy(140, 200), xy(100, 230)});
        // Capture begins after the fill and triangle, so the exact comparison covers only the
        // case's own words.
        testing::internal::CaptureStderr();
        send(c.words);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line ? c.line : "");
        // GP1 command 0x01 resets the command buffer; the read-back's pixels are never fetched
        // here, and more GP0 words follow.
        gpu_gp1(0x01000000);
        EXPECT_EQ(gpu_swraster, c.line ? 1 : 0);
        if (!c.line) continue;
        // From now on the primitives are rasterised, for the hold's length.
        send({0x20FFFFFF, xy(300, 0), xy(310, 0), xy(300, 10)});
        EXPECT_EQ(gpu_vram[300], 0x7FFF);
        // The hold is counted in frame ticks and must have ended after exactly this many.
        for (int i = 0; i < GPU_SW_HOLD_PRESENTS; i++) gpu_frame_tick();
        EXPECT_EQ(gpu_swraster, 0);
        // Drawn at a new place, since the triangle at x 300 has already left its pixels in VRAM.
        send({0x20FFFFFF, xy(400, 0), xy(410, 0), xy(400, 10)});
        EXPECT_EQ(gpu_vram[400], 0) << "skipped again after the hold";
    }
}

TEST(GpuUnreadDrawing, OffByDefaultEveryPrimitiveIsRasterised) {
    fresh(mode::software);
    gpu_swraster = 0; // no renderer and no skipping: the rasteriser draws regardless
    send({0x20FFFFFF, xy(0, 0), xy(10, 0), xy(0, 10)});
    // Right and bottom edges are left out, so row y has 10 - y pixels: 10 + 9 + ... + 1 = 55.
    EXPECT_EQ(nonzero_total(), 55);
    gpu_forget();
    EXPECT_EQ(gpu_skip_unread, 0);
}

} // namespace

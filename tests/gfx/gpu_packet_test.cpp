// Linked-list packets taken whole: the command processor given a packet's words at once
// ends as it does given them one by one with their addresses (VRAM, busy time, the FIFO and
// a transfer in progress), whatever the packet holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/gfx/gpu.h"
#include "runtime/gfx/precise.h"

namespace {

uint32_t xy(int x, int y) { return (uint32_t)(x & 0xFFFF) | (uint32_t)(y & 0xFFFF) << 16; }

constexpr uint32_t AT = 0x00012340u; // the packets' RAM offset

struct gpu_end {
    std::vector<uint16_t> vram;
    uint64_t busy;
    int32_t nfifo, need, xfer_dir, xfer_i;
    std::vector<uint32_t> fifo;
};

// Runs the packets (each a list of words, placed one after the other in RAM) either whole
// or word by word, from the same fresh start.
gpu_end run(const std::vector<std::vector<uint32_t>>& packets, bool whole, bool precise) {
    psx_core_reset();
    gpu_forget();
    gpu_skr_set_defaults();
    std::memset(gpu_vram, 0, sizeof gpu_vram);
    gpu_swraster = 1;
    gte_depth_enable(precise ? 1 : 0);
    uint32_t at = AT;
    for (const auto& p : packets) {
        for (size_t i = 0; i < p.size(); i++) {
            SW(0x80000000u + at + 4 * (uint32_t)i, p[i]);
            if (precise)
                gte_vertex_assign(at + 4 * (uint32_t)i, p[i], gte_vertex{(float)(i * 3), (float)(i * 5), 50.0f, 1, 0});
        }
        if (whole) {
            gpu_gp0_packet(at, (uint32_t)p.size());
        } else {
            for (size_t i = 0; i < p.size(); i++) gpu_gp0_source(p[i], at + 4 * (uint32_t)i);
        }
        at += 4 * (uint32_t)p.size();
    }
    gpu_end e;
    e.vram.assign(gpu_vram, gpu_vram + GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT);
    e.busy = gpu.busy_until;
    e.nfifo = gpu.nfifo;
    e.need = gpu.need;
    e.xfer_dir = gpu.xfer_dir;
    e.xfer_i = gpu.xfer_i;
    e.fifo.assign(gpu.fifo, gpu.fifo + gpu.nfifo);
    gte_depth_enable(0);
    return e;
}

struct packet_case {
    const char* what;
    std::vector<std::vector<uint32_t>> packets;
};

TEST(GpuPackets, AWholePacketEndsAsItsWordsOneByOne) {
    const packet_case cases[] = {
        {"settings, a fill and two polygons",
         {{0xE1000200u, 0xE3000000u, 0xE4077E7Fu, 0x02204060u, xy(0, 0), xy(64, 32), 0x20FFFFFF, xy(0, 0),
           xy(40, 0), xy(0, 30), 0x3800FF00, xy(10, 10), 0x00FF0000, xy(60, 10), 0x000000FF, xy(10, 50),
           0x00FFFFFF, xy(60, 50)}}},
        {"a command split across two packets", {{0x2800FF00, xy(0, 0), xy(30, 0)}, {xy(0, 30), xy(30, 30)}}},
        {"an upload and its data, then a sprite",
         {{0xA0000000u, xy(100, 100), xy(4, 2), 0x11112222u, 0x33334444u, 0x55556666u, 0x77778888u, 0x74808080u,
           xy(100, 100), 0x00000000u}}},
        {"an upload whose data runs on into the next packet",
         {{0xA0000000u, xy(200, 0), xy(8, 1), 0x01020304u}, {0x05060708u, 0x090A0B0Cu, 0x0D0E0F10u, 0x60FFFFFF,
                                                             xy(5, 5), xy(3, 3)}}},
        {"a polyline up to its end word, then a line",
         {{0x48FFFFFF, xy(0, 100), xy(50, 120), xy(90, 100), 0x55555555u, 0x40FF00FF, xy(0, 0), xy(20, 70)}}},
        {"words that are no command, and an open command at the end",
         {{0x00000000u, 0x01000000u, 0x20FFFFFF, xy(5, 5), xy(9, 5)}}},
        {"a copy and a read-back", {{0x80000000u, xy(0, 0), xy(300, 300), xy(16, 16), 0xC0000000u, xy(300, 300), xy(2, 2)}}},
    };
    for (const packet_case& c : cases) {
        for (bool precise : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (precise ? ", tagged" : ""));
            const gpu_end one = run(c.packets, false, precise);
            const gpu_end whole = run(c.packets, true, precise);
            EXPECT_TRUE(one.vram == whole.vram);
            EXPECT_EQ(whole.busy, one.busy);
            EXPECT_EQ(whole.nfifo, one.nfifo);
            EXPECT_EQ(whole.need, one.need);
            EXPECT_EQ(whole.fifo, one.fifo);
            EXPECT_EQ(whole.xfer_dir, one.xfer_dir);
            EXPECT_EQ(whole.xfer_i, one.xfer_i);
        }
    }
}

} // namespace

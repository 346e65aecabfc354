// Linked-list packets taken whole: the command processor given a packet's words at once
// ends as it does given them one by one with their addresses, whatever the packet holds,
// with software drawing and with nobody reading the drawing (no renderer, primitives not
// rasterised), where a whole command is taken from RAM without the FIFO and without its
// decoding for drawing. Compared after each packet: the busy time and pixel count; at the
// end: VRAM, the drawn cells a read-back would find, the draw and display state, the
// command history and counts, the FIFO and a transfer in progress, the software hold and
// its log lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/gfx/gpu.h"
#include "runtime/gfx/precise.h"

namespace {

uint32_t xy(int x, int y) { return (uint32_t)(x & 0xFFFF) | (uint32_t)(y & 0xFFFF) << 16; }

constexpr uint32_t AT = 0x00012340u; // the packets' RAM offset

enum class drawing { software, unread };

struct gpu_end {
    std::vector<uint64_t> busy; // after each packet
    std::vector<uint32_t> npx;  // the last command's pixels, after each packet
    std::vector<uint16_t> vram;
    uint64_t cells[GPU_VRAM_HEIGHT / 16];
    gpu_env g;
    uint32_t cur_cmd, cur_n, prev_cmd, prev_n;
    uint32_t stats[8];
    int32_t nfifo, need, xfer_dir, xfer_i, xfer_n;
    std::vector<uint32_t> fifo;
    int swraster, sw_hold;
    std::string log;
};

// Runs the packets (each a list of words, placed one after the other in RAM) either whole
// or word by word, from the same fresh start. Between packets the clock moves on, so a later
// command's busy time can start later, and presents pass, so a hold a read-back starts ends
// within a few packets.
gpu_end run(const std::vector<std::vector<uint32_t>>& packets, bool whole, bool precise, drawing d) {
    psx_core_reset();
    gpu_forget();
    gpu_skr_set_defaults();
    std::memset(gpu_vram, 0, sizeof gpu_vram);
    gpu_swraster = d == drawing::software ? 1 : 0;
    gpu_skip_unread = d == drawing::unread ? 1 : 0;
    gte_depth_enable(precise ? 1 : 0);
    testing::internal::CaptureStderr();
    gpu_end e;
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
        e.busy.push_back(gpu.busy_until);
        e.npx.push_back(gpu.npx);
        psx_cycles += 23;
        for (int f = 0; f < 13; f++) gpu_frame_tick();
    }
    e.log = testing::internal::GetCapturedStderr();
    e.vram.assign(gpu_vram, gpu_vram + GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT);
    std::memcpy(e.cells, gpu.drawn_cells, sizeof e.cells);
    e.g = gpu.g;
    e.cur_cmd = gpu.cur_cmd;
    e.cur_n = gpu.cur_n;
    e.prev_cmd = gpu.prev_cmd;
    e.prev_n = gpu.prev_n;
    std::memcpy(e.stats, gpu_stat_cmds, sizeof e.stats);
    e.nfifo = gpu.nfifo;
    e.need = gpu.need;
    e.xfer_dir = gpu.xfer_dir;
    e.xfer_i = gpu.xfer_i;
    e.xfer_n = gpu.xfer_n;
    e.fifo.assign(gpu.fifo, gpu.fifo + gpu.nfifo);
    e.swraster = gpu_swraster;
    e.sw_hold = gpu.sw_hold;
    gte_depth_enable(0);
    return e;
}

void expect_same(const gpu_end& whole, const gpu_end& one) {
    EXPECT_EQ(whole.busy, one.busy) << "busy until, after each packet";
    EXPECT_EQ(whole.npx, one.npx) << "the last command's pixels, after each packet";
    EXPECT_TRUE(whole.vram == one.vram) << "VRAM";
    for (int r = 0; r < GPU_VRAM_HEIGHT / 16; r++) EXPECT_EQ(whole.cells[r], one.cells[r]) << "cell row " << r;
    EXPECT_EQ(std::memcmp(&whole.g, &one.g, sizeof whole.g), 0) << "draw and display state";
    EXPECT_EQ(whole.cur_cmd, one.cur_cmd);
    EXPECT_EQ(whole.cur_n, one.cur_n);
    EXPECT_EQ(whole.prev_cmd, one.prev_cmd);
    EXPECT_EQ(whole.prev_n, one.prev_n);
    for (int c = 0; c < 8; c++) EXPECT_EQ(whole.stats[c], one.stats[c]) << "commands of class " << c;
    EXPECT_EQ(whole.nfifo, one.nfifo);
    EXPECT_EQ(whole.need, one.need);
    EXPECT_EQ(whole.fifo, one.fifo);
    EXPECT_EQ(whole.xfer_dir, one.xfer_dir);
    EXPECT_EQ(whole.xfer_i, one.xfer_i);
    EXPECT_EQ(whole.xfer_n, one.xfer_n);
    EXPECT_EQ(whole.swraster, one.swraster);
    EXPECT_EQ(whole.sw_hold, one.sw_hold);
    EXPECT_EQ(whole.log, one.log);
}

struct packet_case {
    const char* what;
    std::vector<std::vector<uint32_t>> packets;
};

void expect_cases_same(const std::vector<packet_case>& cases, std::initializer_list<drawing> ways) {
    for (const packet_case& c : cases) {
        for (drawing d : ways) {
            for (bool precise : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + (d == drawing::unread ? ", unread" : ", software") +
                             (precise ? ", tagged" : ""));
                expect_same(run(c.packets, true, precise, d), run(c.packets, false, precise, d));
            }
        }
    }
}

TEST(GpuPackets, AWholePacketEndsAsItsWordsOneByOne) {
    expect_cases_same(
        {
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
        },
        {drawing::software, drawing::unread});
}

// With nobody reading the drawing, every kind of primitive and setting, at the limits of what
// is drawn, clipped, and around the read-backs and copies that decide what a later read-back
// finds.
TEST(GpuPackets, WithNobodyReadingTheDrawingEveryCommandEndsAsItsWordsOneByOne) {
    const uint32_t tex0 = 0x7FC00810u, tex1 = 0x01A51020u, tex2 = 0x00003010u, tex3 = 0x00003030u;
    expect_cases_same(
        {
            {"every kind of polygon, one a packet",
             {{0x20FF8040u, xy(10, 10), xy(60, 12), xy(20, 70)},
              {0x2280FF40u, xy(100, 10), xy(160, 10), xy(100, 50), xy(170, 60)},
              {0x2580FF40u, xy(200, 10), tex0, xy(260, 20), tex1, xy(210, 90), tex2},
              {0x2E808080u, xy(300, 10), tex0, xy(380, 10), 0x00951020u, xy(300, 60), tex2, xy(380, 70), tex3},
              {0x300000FFu, xy(10, 100), 0x0000FF00u, xy(60, 120), 0x00FF0000u, xy(30, 180)},
              {0x3A0000FFu, xy(100, 100), 0x0000FF00u, xy(180, 100), 0x00FF0000u, xy(100, 170), 0x00FFFFFFu, xy(190, 180)},
              {0x34808080u, xy(200, 100), tex0, 0x00404040u, xy(260, 110), tex1, 0x00202020u, xy(220, 190), tex2},
              {0x3C808080u, xy(300, 100), tex0, 0x00404040u, xy(390, 100), 0x00AD1020u, 0x00202020u, xy(300, 200), tex2,
               0x00101010u, xy(395, 205), tex3}}},
            {"the draw area, offset, window and masks set between primitives",
             {{0xE3000000u | 40u | 20u << 10, 0xE4000000u | 300u | 200u << 10, 0xE5000000u | 0x7F6u | 25u << 11,
               0xE2012345u, 0xE6000003u, 0xE10006A7u, 0x20FFFFFFu, xy(0, 0), xy(500, 30), xy(30, 400), 0x68FFFFFFu,
               xy(35, 15), 0x40FFFFFFu, xy(0, 0), xy(400, 250), 0xE3000000u | 600u | 300u << 10,
               0xE4000000u | 610u | 310u << 10, 0x28FFFFFFu, xy(0, 0), xy(50, 0), xy(0, 50), xy(50, 50)}}},
            {"rectangles of every size, none drawn when empty",
             {{0x60FFFFFFu, xy(5, 5), xy(64, 32), 0x64808080u, xy(100, 5), tex0, xy(20, 300), 0x68FF00FFu, xy(200, 5),
               0x70FF00FFu, xy(220, 5), 0x78FF00FFu, xy(240, 5), 0x7C808080u, xy(260, 5), tex0, 0x60FFFFFFu, xy(300, 5),
               xy(0, 20), 0x60FFFFFFu, xy(320, 5), xy(20, 0), 0x62FFFFFFu, xy(1015, 505), xy(30, 30)}}},
            {"lines, shaded and flat, too long ones and polylines",
             {{0x40FFFFFFu, xy(0, 0), xy(200, 50), 0x50FF0000u, xy(10, 300), 0x0000FF00u, xy(90, 200), 0x40FFFFFFu,
               xy(-1000, 0), xy(1000, 3), 0x42FFFFFFu, xy(5, -300), xy(6, 300)},
              {0x48FFFFFFu, xy(0, 100), xy(50, 120), xy(90, 100), 0x55555555u, 0x58FF0000u, xy(0, 400), 0x0000FF00u,
               xy(40, 420), 0x000000FFu, 0x50005000u, 0x55555555u}}},
            {"triangles and lines at the largest size drawn and one beyond, one a packet",
             {{0x20FFFFFFu, xy(-500, 0), xy(523, 10), xy(0, 40)},
              {0x20FFFFFFu, xy(-500, 100), xy(524, 110), xy(0, 140)},
              {0x20FFFFFFu, xy(0, -200), xy(10, 311), xy(40, 0)},
              {0x20FFFFFFu, xy(200, -200), xy(210, 312), xy(240, 0)},
              {0x40FFFFFFu, xy(-500, 20), xy(523, 30)},
              {0x40FFFFFFu, xy(-500, 50), xy(524, 60)},
              {0x40FFFFFFu, xy(300, -200), xy(310, 311)},
              {0x40FFFFFFu, xy(400, -200), xy(410, 312)}}},
            {"triangles too large, with no area, or outside the draw area",
             {{0x20FFFFFFu, xy(-1000, 0), xy(1000, 10), xy(0, 40), 0x20FFFFFFu, xy(0, -300), xy(10, 300), xy(40, 0),
               0x20FFFFFFu, xy(0, 0), xy(50, 50), xy(100, 100), 0xE4000000u | 200u | 200u << 10, 0x20FFFFFFu,
               xy(300, 300), xy(340, 300), xy(300, 340), 0x28FFFFFFu, xy(-20, -20), xy(10, -20), xy(-20, 10), xy(10, 10)}}},
            {"a read-back of a drawn area between primitives of one packet",
             {{0x02102030u, xy(0, 0), xy(64, 64), 0x20FFFFFFu, xy(100, 200), xy(140, 200), xy(100, 230), 0xC0000000u,
               xy(120, 210), xy(8, 8), 0x20FFFFFFu, xy(300, 0), xy(310, 0), xy(300, 10), 0x2C808080u, xy(400, 0), tex0,
               xy(440, 0), tex1, xy(400, 40), tex2, xy(440, 40), tex3}}},
            {"a copy carries the drawn cells; a read-back of the copy",
             {{0x20FFFFFFu, xy(100, 200), xy(140, 200), xy(100, 230), 0x80000000u, xy(96, 192), xy(600, 400), xy(16, 16)},
              {0xC0000000u, xy(610, 410), xy(2, 2)}}},
            {"words that are no command between primitives, an area inside out, quads whose halves differ",
             {{0x20FFFFFFu, xy(10, 10), xy(60, 12), xy(20, 70), 0x00000000u, 0x1F000000u, 0xE0000000u, 0xFF123456u,
               0x28FFFFFFu, xy(0, 0), xy(90, 0), xy(0, 0), xy(90, 95), 0x28FFFFFFu, xy(200, 0), xy(200, 0), xy(200, 60),
               xy(260, 60), 0xE3000000u | 500u | 100u << 10, 0xE4000000u | 100u | 300u << 10, 0x20FFFFFFu,
               xy(120, 150), xy(480, 150), xy(120, 250), 0x60FFFFFFu, xy(150, 160), xy(40, 40),
               0xE3000000u | 16u | 16u << 10, 0xE4000000u | 47u | 47u << 10, 0x28FFFFFFu, xy(0, 0), xy(63, 0),
               xy(0, 63), xy(63, 63), 0x28FFFFFFu, xy(47, 0), xy(100, 0), xy(47, 10), xy(100, 10)}}},
            {"triangles a pixel outside the draw area mark its edge's cells",
             {{0xE3000000u | 100u | 100u << 10, 0xE4000000u | 300u | 200u << 10, 0x20FFFFFFu, xy(40, 120), xy(99, 130),
               xy(60, 140), 0x20FFFFFFu, xy(150, 201), xy(190, 230), xy(160, 260), 0x28FFFFFFu, xy(301, 150),
               xy(340, 150), xy(301, 170), xy(340, 170)}}},
            {"commands across packets, words that are no command, an upload then primitives",
             {{0x00000000u, 0x2800FF00u, xy(0, 0), xy(30, 0)},
              {xy(0, 30), xy(30, 30), 0x01000000u, 0xA0000000u, xy(200, 0), xy(4, 1), 0x01020304u},
              {0x05060708u, 0x20FFFFFFu, xy(200, 0), xy(220, 0), xy(200, 20), 0xE1000000u}}},
        },
        {drawing::unread});
}

// Random streams of every command (fills, copies, short uploads and read-backs now and then),
// with random words, cut into packets at random places.
struct stream_rng {
    uint64_t s;
    uint32_t next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return (uint32_t)(s >> 33);
    }
    uint32_t below(uint32_t n) { return next() % n; }
    // A vertex word: mostly on screen, sometimes far off or at the 11-bit limits.
    uint32_t vertex() {
        if (below(8) == 0) return next();
        return xy((int)below(700) - 100, (int)below(400) - 50);
    }
};

std::vector<uint32_t> random_words(stream_rng& r, int commands) {
    std::vector<uint32_t> w;
    for (int c = 0; c < commands; c++) {
        const uint32_t pick = r.below(100);
        if (pick < 45) { // a polygon of any kind
            const uint32_t op = 0x20 | r.below(32);
            const int n = (op & 0x08) ? 4 : 3;
            w.push_back(op << 24 | (r.next() & 0xFFFFFF));
            for (int i = 0; i < n; i++) {
                if ((op & 0x10) && i > 0) w.push_back(r.next() & 0xFFFFFF);
                w.push_back(r.vertex());
                if (op & 0x04) w.push_back(r.next());
            }
        } else if (pick < 60) { // a rectangle of any size
            const uint32_t op = 0x60 | r.below(32);
            w.push_back(op << 24 | (r.next() & 0xFFFFFF));
            w.push_back(r.vertex());
            if (op & 0x04) w.push_back(r.next());
            if (((op >> 3) & 3) == 0) w.push_back(r.below(4) == 0 ? r.next() : xy((int)r.below(80), (int)r.below(80)));
        } else if (pick < 70) { // a line of two points, or a polyline up to its end word
            const uint32_t op = 0x40 | r.below(32);
            w.push_back(op << 24 | (r.next() & 0xFFFFFF));
            const int points = (op & 0x08) ? 2 + (int)r.below(4) : 2;
            for (int i = 0; i < points; i++) {
                if ((op & 0x10) && i > 0) w.push_back(r.next() & 0xFFFFFF);
                w.push_back(r.vertex());
            }
            if (op & 0x08) w.push_back(0x55555555u);
        } else if (pick < 88) { // a setting
            w.push_back((0xE1u + r.below(6)) << 24 | (r.next() & 0xFFFFFF));
        } else if (pick < 92) { // a fill
            w.push_back(0x02000000u | (r.next() & 0xFFFFFF));
            w.push_back(r.vertex());
            w.push_back(xy((int)r.below(128), (int)r.below(128)));
        } else if (pick < 95) { // a copy
            w.push_back(0x80000000u);
            w.push_back(r.vertex());
            w.push_back(r.vertex());
            w.push_back(xy(1 + (int)r.below(64), 1 + (int)r.below(64)));
        } else if (pick < 98) { // a short upload and its data
            const int width = 1 + (int)r.below(4), height = 1 + (int)r.below(3);
            w.push_back(0xA0000000u);
            w.push_back(r.vertex());
            w.push_back(xy(width, height));
            for (int i = 0; i < (width * height + 1) / 2; i++) w.push_back(r.next());
        } else { // a read-back, which may start the hold
            w.push_back(0xC0000000u);
            w.push_back(r.vertex());
            w.push_back(xy(1 + (int)r.below(32), 1 + (int)r.below(32)));
        }
    }
    return w;
}

TEST(GpuPackets, RandomStreamsEndAsTheirWordsOneByOne) {
    for (drawing d : {drawing::unread, drawing::software}) {
        for (uint64_t seed = 1; seed <= 60; seed++) {
            stream_rng r{seed};
            const std::vector<uint32_t> words = random_words(r, 120);
            std::vector<std::vector<uint32_t>> packets;
            for (size_t at = 0; at < words.size();) {
                const size_t n = std::min(words.size() - at, (size_t)(1 + r.below(24)));
                packets.emplace_back(words.begin() + (long)at, words.begin() + (long)(at + n));
                at += n;
            }
            SCOPED_TRACE(testing::Message() << (d == drawing::unread ? "unread" : "software") << ", seed " << seed);
            expect_same(run(packets, true, false, d), run(packets, false, false, d));
            if (testing::Test::HasFailure()) return;
        }
    }
}

} // namespace

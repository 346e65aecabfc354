// Linked-list packets taken whole: the command processor given a packet's words at once
// ends as it does given them one by one with their addresses, whatever the packet holds,
// with software drawing and with nobody reading the drawing (no renderer, primitives not
// rasterised), where a whole command is taken from RAM without the FIFO and without its
// decoding for drawing. Compared after each packet: the busy time and pixel count; at the
// end: VRAM, the drawn cells a read-back would find, the draw and display state, the
// command history and counts, the FIFO and a transfer in progress, the software hold and
// its log lines. And the drawing nobody reads, and the rasteriser drawing alone, each taken in
// place, against the full decode after each command of a list of every kind, with tags kept
// and without.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/core/io.h"
#include "runtime/gfx/gpu.h"
#include "runtime/gfx/precise.h"

namespace {

uint32_t xy(int x, int y) { return (uint32_t)(x & 0xFFFF) | (uint32_t)(y & 0xFFFF) << 16; }

constexpr uint32_t AT = 0x00012340u; // the packets' RAM offset

enum class drawing { software, unread };

// What a later command, read-back or GPUSTAT read can find of the GPU's work.
struct gpu_seen {
    uint32_t status;
    uint32_t tpage_bits;
    gpu_env g;
    uint64_t busy_until;
    uint32_t npx;
    uint64_t cells[GPU_VRAM_HEIGHT / 16];
    uint32_t stats[8];
    uint32_t cur_cmd, cur_n, prev_cmd, prev_n;
    int32_t nfifo, need, xfer_dir, xfer_i, xfer_n;
    size_t vram; // a hash of it
    int swraster, sw_hold;
};

// What the GPU shows now, VRAM as its hash; GPUSTAT as a read would give it, without the cost
// a read charges while the GPU is busy (so looking changes no later busy time).
gpu_seen seen_now() {
    gpu_seen s;
    const uint64_t cycles = psx_cycles, unrun = psx_halves_unrun;
    s.status = gpu_status();
    psx_cycles = cycles;
    psx_halves_unrun = unrun;
    s.tpage_bits = gpu.tpage_bits;
    s.g = gpu.g;
    s.busy_until = gpu.busy_until;
    s.npx = gpu.npx;
    std::memcpy(s.cells, gpu.drawn_cells, sizeof s.cells);
    std::memcpy(s.stats, gpu_stat_cmds, sizeof s.stats);
    s.cur_cmd = gpu.cur_cmd;
    s.cur_n = gpu.cur_n;
    s.prev_cmd = gpu.prev_cmd;
    s.prev_n = gpu.prev_n;
    s.nfifo = gpu.nfifo;
    s.need = gpu.need;
    s.xfer_dir = gpu.xfer_dir;
    s.xfer_i = gpu.xfer_i;
    s.xfer_n = gpu.xfer_n;
    s.vram = std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(gpu_vram), sizeof gpu_vram));
    s.swraster = gpu_swraster;
    s.sw_hold = gpu.sw_hold;
    return s;
}

// The names of what differs, or "".
std::string differences(const gpu_seen& a, const gpu_seen& b) {
    std::string d;
    const auto note = [&d](bool differs, const char* what) {
        if (differs) d += (d.empty() ? "" : ", ") + std::string(what);
    };
    note(a.status != b.status, "GPUSTAT");
    note(a.tpage_bits != b.tpage_bits, "texture page");
    note(std::memcmp(&a.g, &b.g, sizeof a.g) != 0, "draw and display state");
    note(a.busy_until != b.busy_until, "busy time");
    note(a.npx != b.npx, "pixels");
    note(std::memcmp(a.cells, b.cells, sizeof a.cells) != 0, "drawn cells");
    note(std::memcmp(a.stats, b.stats, sizeof a.stats) != 0, "command counts");
    note(a.cur_cmd != b.cur_cmd || a.cur_n != b.cur_n || a.prev_cmd != b.prev_cmd || a.prev_n != b.prev_n,
         "command history");
    note(a.nfifo != b.nfifo || a.need != b.need, "FIFO");
    note(a.xfer_dir != b.xfer_dir || a.xfer_i != b.xfer_i || a.xfer_n != b.xfer_n, "transfer");
    note(a.swraster != b.swraster || a.sw_hold != b.sw_hold, "software drawing");
    note(a.vram != b.vram, "VRAM");
    return d;
}

struct gpu_end {
    std::vector<uint64_t> busy; // after each packet
    std::vector<uint32_t> npx;  // the last command's pixels, after each packet
    gpu_seen last;              // after the last packet
    std::vector<uint32_t> fifo; // the words it holds
    std::string log;
};

// A fresh machine: no renderer, the drawing mode, precise-vertex tags kept or not.
void start(drawing d, bool precise) {
    psx_core_reset();
    gpu_forget();
    gpu_skr_set_defaults();
    std::memset(gpu_vram, 0, sizeof gpu_vram);
    gpu_swraster = d == drawing::software ? 1 : 0;
    gpu_skip_unread = d == drawing::unread ? 1 : 0;
    gte_depth_enable(precise ? 1 : 0);
}

// A packet's words into RAM at the offset at; tagged, each word carries a precise vertex a
// quarter and three quarters of a pixel off the position it would hold, in front of the camera.
void place(uint32_t at, const std::vector<uint32_t>& p, bool precise) {
    for (size_t i = 0; i < p.size(); i++) {
        SW(0x80000000u + at + 4 * (uint32_t)i, p[i]);
        if (precise)
            gte_vertex_assign(at + 4 * (uint32_t)i, p[i],
                              gte_vertex{(float)(int16_t)p[i] + 0.25f, (float)(int16_t)(p[i] >> 16) + 0.75f,
                                         50.0f + (float)i, 1, 0});
    }
}

// Between packets the clock moves on, so a later command's busy time can start later, and
// presents pass, so a hold a read-back starts ends within a few packets.
void between_packets() {
    psx_cycles += 23;
    for (int f = 0; f < 13; f++) gpu_frame_tick();
}

// Runs the packets (each a list of words, placed one after the other in RAM) either whole
// or word by word, from the same fresh start, with the command trace on or off.
gpu_end run(const std::vector<std::vector<uint32_t>>& packets, bool whole, bool precise, drawing d,
            bool traced = false) {
    start(d, precise);
    gpu_trace_on = traced ? 1 : 0;
    testing::internal::CaptureStderr();
    gpu_end e;
    uint32_t at = AT;
    for (const auto& p : packets) {
        place(at, p, precise);
        if (whole) {
            gpu_gp0_packet(at, (uint32_t)p.size());
        } else {
            for (size_t i = 0; i < p.size(); i++) gpu_gp0_source(p[i], at + 4 * (uint32_t)i);
        }
        at += 4 * (uint32_t)p.size();
        e.busy.push_back(gpu.busy_until);
        e.npx.push_back(gpu.npx);
        between_packets();
    }
    e.log = testing::internal::GetCapturedStderr();
    e.last = seen_now();
    e.fifo.assign(gpu.fifo, gpu.fifo + gpu.nfifo);
    gte_depth_enable(0);
    return e;
}

void expect_same(const gpu_end& whole, const gpu_end& one) {
    EXPECT_EQ(whole.busy, one.busy) << "busy until, after each packet";
    EXPECT_EQ(whole.npx, one.npx) << "the last command's pixels, after each packet";
    EXPECT_EQ(differences(whole.last, one.last), "") << "after the last packet";
    EXPECT_EQ(whole.fifo, one.fifo) << "the FIFO's words";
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

// With the command trace on, a packet's commands, those taken in place included, are each
// traced as they are given word by word.
TEST(GpuPackets, TracedAWholePacketsCommandsAreTracedAsItsWordsOneByOne) {
    setenv("SK_TRACE", "1", 1);
    psx_calls_forget_environment();
    const std::vector<std::vector<uint32_t>> packets = {
        {0xE1000200u, 0x20FFFFFFu, xy(0, 0), xy(40, 0), xy(0, 30), 0x60FFFFFFu, xy(5, 5), xy(8, 8), 0x40FFFFFFu,
         xy(0, 0), xy(20, 7)}};
    for (drawing d : {drawing::software, drawing::unread}) {
        SCOPED_TRACE(d == drawing::unread ? "unread" : "software");
        const gpu_end whole = run(packets, true, false, d, true);
        expect_same(whole, run(packets, false, false, d, true));
        for (const char* line : {"gp0 e1000200\n", "gp0 20ffffff 00000000 00000028 001e0000\n",
                                 "gp0 60ffffff 00050005 00080008\n", "gp0 40ffffff 00000000 00070014\n"})
            EXPECT_NE(whole.log.find(line), std::string::npos) << line;
    }
    unsetenv("SK_TRACE");
    psx_calls_forget_environment();
}

// With nobody reading the drawing, and with the rasteriser drawing alone, every kind of
// primitive and setting, at the limits of what is drawn, clipped, and around the read-backs and
// copies that decide what a later read-back finds.
TEST(GpuPackets, TakenInPlaceEveryCommandEndsAsItsWordsOneByOne) {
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
            {"a read-back of a drawn area and an upload that ends its transfer, then primitives, in one packet",
             {{0x20FFFFFFu, xy(100, 200), xy(140, 200), xy(100, 230), 0xC0000000u, xy(120, 210), xy(8, 8), 0xA0000000u,
               xy(500, 0), xy(2, 1), 0x12345678u, 0x20FFFFFFu, xy(300, 0), xy(340, 0), xy(300, 30), 0x28808080u,
               xy(400, 40), xy(450, 40), xy(400, 90), xy(450, 90)}}},
            {"settings taken while a read-back is open, an upload that ends it, then primitives in the new area",
             {{0xC0000000u, xy(600, 400), xy(4, 4), 0xE3000000u | 32u | 48u << 10, 0xE4000000u | 95u | 111u << 10,
               0xE5000000u | 40u | 0x7F8u << 11, 0xA0000000u, xy(500, 0), xy(2, 1), 0x12345678u, 0x28808080u, xy(0, 0),
               xy(200, 0), xy(0, 200), xy(200, 200), 0x20FFFFFFu, xy(-30, -30), xy(60, 10), xy(10, 60)}}},
            {"commands across packets, words that are no command, an upload then primitives",
             {{0x00000000u, 0x2800FF00u, xy(0, 0), xy(30, 0)},
              {xy(0, 30), xy(30, 30), 0x01000000u, 0xA0000000u, xy(200, 0), xy(4, 1), 0x01020304u},
              {0x05060708u, 0x20FFFFFFu, xy(200, 0), xy(220, 0), xy(200, 20), 0xE1000000u}}},
        },
        {drawing::unread, drawing::software});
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

// The packets of one linked list handed on together, as the list walk hands them, end as their
// words one by one: the list's frame (draw area, offset) and whether nobody reads the drawing
// carry from one packet to the next, and each packet's words are its own.
TEST(GpuPackets, AListsPacketsTakenTogetherEndAsTheirWordsOneByOne) {
    for (drawing d : {drawing::unread, drawing::software}) {
        for (uint64_t seed = 1; seed <= 30; seed++) {
            stream_rng r{seed};
            const std::vector<uint32_t> words = random_words(r, 120);
            std::vector<io_gpu_packet> packets;
            for (uint32_t at = 0; at < words.size();) {
                const uint32_t n = std::min((uint32_t)words.size() - at, 1 + r.below(24));
                packets.push_back(io_gpu_packet{AT + 4 * at, n});
                at += n;
            }
            SCOPED_TRACE(testing::Message() << (d == drawing::unread ? "unread" : "software") << ", seed " << seed);
            gpu_end ends[2];
            for (int together = 0; together < 2; together++) {
                start(d, false);
                testing::internal::CaptureStderr();
                place(AT, words, false);
                if (together) {
                    gpu_gp0_packets(packets.data(), (uint32_t)packets.size());
                } else {
                    for (size_t i = 0; i < words.size(); i++) gpu_gp0_source(words[i], AT + 4 * (uint32_t)i);
                }
                ends[together].log = testing::internal::GetCapturedStderr();
                ends[together].busy.push_back(gpu.busy_until);
                ends[together].npx.push_back(gpu.npx);
                ends[together].last = seen_now();
                ends[together].fifo.assign(gpu.fifo, gpu.fifo + gpu.nfifo);
            }
            expect_same(ends[1], ends[0]);
            if (testing::Test::HasFailure()) return;
        }
    }
}

// ---------------------------------------------------------------------------
// The drawing nobody reads and the rasteriser drawing alone against the full decode, command
// by command: one list of packets of every kind of command, given whole to the packet intake
// (which takes each polygon, rectangle and setting where it lies while no tags are kept, and
// each line too while nobody reads the drawing), and word by word to the FIFO, where every
// command is decoded for drawing. After each
// command both leave the same GPUSTAT, texture page and draw state, busy time and pixels,
// drawn cells, command counts and history, transfer, software drawing and VRAM.

uint32_t commands_counted() {
    uint32_t n = 0;
    for (uint32_t c : gpu_stat_cmds) n += c;
    return n;
}

// Between packets, as the other runs, and a read-back left open is read out by GPUREAD (as
// the game does), so the packets after it are taken in place again.
void between_commanded_packets() {
    between_packets();
    while (gpu.xfer_dir == GPU_XFER_FROM_VRAM) gpu_read();
}

using packet_list = std::vector<std::vector<uint32_t>>;

// Where a command ended: its packet and the word of it that completed the command.
struct command_end {
    size_t packet, word;
};

// The full decode: every word to the FIFO with its address; what each command leaves, and
// where it ended.
void full_decode(const packet_list& packets, drawing d, bool precise, std::vector<gpu_seen>& seen,
                 std::vector<command_end>& ends) {
    start(d, precise);
    testing::internal::CaptureStderr();
    uint32_t at = AT;
    for (size_t p = 0; p < packets.size(); p++) {
        place(at, packets[p], precise);
        for (size_t i = 0; i < packets[p].size(); i++) {
            const uint32_t before = commands_counted();
            gpu_gp0_source(packets[p][i], at + 4 * (uint32_t)i);
            if (commands_counted() == before) continue;
            seen.push_back(seen_now());
            ends.push_back(command_end{p, i});
        }
        at += 4 * (uint32_t)packets[p].size();
        between_commanded_packets();
    }
    testing::internal::GetCapturedStderr();
}

// The packet intake stopped after the command that ended at end: the packets before it
// whole, then its own packet up to that word.
gpu_seen whole_packets_up_to(const packet_list& packets, drawing d, bool precise, command_end end) {
    start(d, precise);
    testing::internal::CaptureStderr();
    uint32_t at = AT;
    for (size_t p = 0; p < end.packet; p++) {
        place(at, packets[p], precise);
        gpu_gp0_packet(at, (uint32_t)packets[p].size());
        at += 4 * (uint32_t)packets[p].size();
        between_commanded_packets();
    }
    place(at, packets[end.packet], precise);
    gpu_gp0_packet(at, (uint32_t)end.word + 1);
    const gpu_seen s = seen_now();
    testing::internal::GetCapturedStderr();
    return s;
}

// A texture word: palette or texture page bits in the high half, the texel u, v in the low.
uint32_t tex(uint32_t high, int u, int v) { return high << 16 | (uint32_t)v << 8 | (uint32_t)u; }

TEST(GpuPackets, TakenInPlaceTheDrawingLeavesWhatTheFullDecodeLeavesAfterEachCommand) {
    const uint32_t clut = 0x7FC0u;
    const packet_list packets = {
        // Every setting, with a texture page that dithers and draws to the display.
        {0xE1000000u | 0x6A5u, 0xE2000000u | 0x1A4C3u, 0xE3000000u | 8u | 4u << 10, 0xE4000000u | 631u | 475u << 10,
         0xE5000000u | 12u | 0x7FAu << 11, 0xE6000001u},
        // Every kind of polygon, one a packet, each textured one with a page of its own.
        {0x20FF8040u, xy(10, 10), xy(60, 12), xy(20, 70)},
        {0x2A80FF40u, xy(100, 10), xy(170, 10), xy(100, 50), xy(200, 90)},
        {0x25808080u, xy(200, 10), tex(clut, 0, 0), xy(260, 20), tex(0x0A1u, 60, 10), xy(210, 90), tex(0, 10, 80)},
        {0x2C808080u, xy(300, 10), tex(clut, 0, 0), xy(380, 10), tex(0x095u, 80, 0), xy(300, 60), tex(0, 0, 50),
         xy(380, 70), tex(0, 80, 60)},
        {0x300000FFu, xy(10, 100), 0x0000FF00u, xy(60, 120), 0x00FF0000u, xy(30, 180)},
        {0x3A0000FFu, xy(100, 100), 0x0000FF00u, xy(180, 100), 0x00FF0000u, xy(100, 170), 0x00FFFFFFu, xy(190, 180)},
        {0x34808080u, xy(200, 100), tex(clut, 0, 0), 0x00404040u, xy(260, 110), tex(0x1B3u, 60, 10), 0x00202020u,
         xy(220, 190), tex(0, 20, 90)},
        {0x3E808080u, xy(300, 100), tex(clut, 0, 0), 0x00404040u, xy(390, 100), tex(0x0C7u, 90, 0), 0x00202020u,
         xy(300, 200), tex(0, 0, 100), 0x00101010u, xy(395, 205), tex(0, 95, 105)},
        // Settings between primitives of one packet: the area and offset change under them, a
        // page set by E1h is kept by a rectangle and replaced by the next textured polygon, and
        // words that are no command lie between.
        {0xE3000000u | 40u | 20u << 10, 0xE4000000u | 300u | 200u << 10, 0xE5000000u | 0x7F6u | 25u << 11,
         0x26808080u, xy(0, 0), tex(clut, 0, 0), xy(500, 30), tex(0x1E4u, 255, 0), xy(30, 400), tex(0, 0, 255),
         0xE1000012u, 0x64808080u, xy(35, 15), tex(clut, 8, 8), xy(40, 24), 0x00000000u, 0xE0000000u, 0xFF123456u,
         0x2F808080u, xy(60, 60), tex(clut, 0, 0), xy(90, 60), tex(0x0F0u, 30, 0), xy(60, 95), tex(0, 0, 35),
         xy(120, 130), tex(0, 60, 70), 0xE5000000u, 0x20FFFFFFu, xy(290, 190), xy(320, 190), xy(290, 230)},
        // Over the whole of VRAM, each where nothing was drawn before (so its cells show): lines
        // flat, semi-transparent and shaded, one too long, and polylines (the FIFO's way).
        {0xE3000000u, 0xE4000000u | 1023u | 511u << 10, 0x40FFFFFFu, xy(420, 220), xy(620, 270), 0x42FFFFFFu,
         xy(430, 280), xy(431, 470), 0x50FF0000u, xy(450, 300), 0x0000FF00u, xy(600, 350), 0x40FFFFFFu,
         xy(-600, 0), xy(600, 3), 0x48FFFFFFu, xy(0, 100), xy(50, 120), xy(90, 100), 0x55555555u, 0x58FF0000u,
         xy(0, 400), 0x0000FF00u, xy(40, 420), 0x55555555u},
        // Rectangles of every size, textured ones, an empty one, one over VRAM's corner.
        {0x60FFFFFFu, xy(640, 220), xy(64, 32), 0x64808080u, xy(720, 220), tex(clut, 0, 0), xy(20, 30),
         0x68FF00FFu, xy(760, 220), 0x70FF00FFu, xy(780, 220), 0x78FF00FFu, xy(800, 220), 0x7C808080u,
         xy(830, 230), tex(clut, 4, 4), 0x66808080u, xy(860, 220), tex(clut, 0, 0), xy(9, 7), 0x60FFFFFFu,
         xy(880, 220), xy(0, 20), 0x62FFFFFFu, xy(1015, 505), xy(30, 30)},
        // Triangles at the largest span drawn and one beyond it, with no area, outside the
        // draw area, and a pixel outside its edge.
        {0x20FFFFFFu, xy(-500, 0), xy(523, 10), xy(0, 40), 0x20FFFFFFu, xy(-500, 100), xy(524, 110), xy(0, 140),
         0x20FFFFFFu, xy(0, -200), xy(10, 311), xy(40, 0), 0x20FFFFFFu, xy(200, -200), xy(210, 312), xy(240, 0),
         0x20FFFFFFu, xy(0, 0), xy(50, 50), xy(100, 100), 0xE3000000u | 100u | 100u << 10,
         0xE4000000u | 300u | 200u << 10, 0x20FFFFFFu, xy(400, 300), xy(440, 300), xy(400, 340), 0x20FFFFFFu,
         xy(40, 120), xy(99, 130), xy(60, 140), 0x28FFFFFFu, xy(301, 150), xy(340, 150), xy(301, 170), xy(340, 170)},
        // A quad that ends in the next packet.
        {0xE3000000u, 0xE4000000u | 639u | 479u << 10, 0x2800FF00u, xy(0, 300), xy(30, 300)},
        {xy(0, 330), xy(30, 330), 0x2D808080u, xy(500, 0), tex(clut, 0, 0), xy(540, 0), tex(0x1C9u, 40, 0),
         xy(500, 40), tex(0, 0, 40), xy(540, 40), tex(0, 40, 40)},
        // The FIFO's way among primitives: a fill, a copy of a drawn area, an upload whose data
        // runs on into the next packet, a read-back of an area nobody drew.
        {0x02102030u, xy(640, 0), xy(64, 64), 0x20FFFFFFu, xy(100, 200), xy(140, 200), xy(100, 230), 0x80000000u,
         xy(96, 192), xy(600, 400), xy(16, 16), 0x24808080u, xy(0, 0), tex(clut, 0, 0), xy(9, 0), tex(0x033u, 9, 0),
         xy(0, 9), tex(0, 0, 9), 0xA0000000u, xy(700, 100), xy(4, 2), 0x11112222u},
        {0x33334444u, 0x55556666u, 0x77778888u, 0x30FFFFFFu, xy(10, 10), 0x00FF00FFu, xy(30, 12), 0x0000FFFFu,
         xy(15, 40), 0xC0000000u, xy(800, 300), xy(8, 8)},
        // A read-back of the copy of a drawn area: from here on everything is rasterised.
        {0xC0000000u, xy(610, 410), xy(2, 2)},
        {0x2C808080u, xy(300, 300), tex(clut, 0, 0), xy(340, 300), tex(0x01Au, 40, 0), xy(300, 340), tex(0, 0, 40),
         xy(340, 340), tex(0, 40, 40), 0x38FF0000u, xy(10, 10), 0x0000FF00u, xy(90, 10), 0x000000FFu, xy(10, 70),
         0x00FFFFFFu, xy(90, 70), 0x68FFFFFFu, xy(400, 400)},
    };
    for (drawing d : {drawing::unread, drawing::software}) {
        std::vector<uint32_t> npx[2];
        for (bool precise : {false, true}) {
            SCOPED_TRACE(std::string(d == drawing::unread ? "unread, " : "software, ") + (precise ? "tags kept" : "no tags"));
            std::vector<gpu_seen> seen;
            std::vector<command_end> ends;
            full_decode(packets, d, precise, seen, ends);
            ASSERT_EQ(ends.size(), 65u) << "the commands the list holds";
            if (d == drawing::unread) {
                const size_t hold = ends.size() - 4; // the read-back of the copy
                EXPECT_EQ(seen[hold - 1].swraster, 0);
                EXPECT_EQ(seen[hold].swraster, 1) << "the read-back of the copy starts the software hold";
            }
            for (size_t k = 0; k < ends.size(); k++) {
                const gpu_seen whole = whole_packets_up_to(packets, d, precise, ends[k]);
                EXPECT_EQ(differences(whole, seen[k]), "")
                    << "after command " << k << ", " << std::hex << seen[k].cur_cmd << " (packet " << std::dec
                    << ends[k].packet << ", word " << ends[k].word << ")";
                npx[precise].push_back(seen[k].npx);
            }
        }
        // Nobody reading the drawing, the precise vertices change the full decode's busy times, so
        // the in-place way, which ignores them, would show where it is taken with tags kept.
        if (d == drawing::unread) {
            EXPECT_NE(npx[0], npx[1]);
        }
    }
}

} // namespace

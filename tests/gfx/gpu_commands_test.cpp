// GP0 word intake: the length of every command, ignored bytes, polylines and their end
// word, the FIFO limit, the pending report and the command trace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>

#include "runtime/core/cpu.h"
#include "runtime/gfx/gpu.h"

namespace {
// The GPU state, VRAM and counters are globals that outlive a test, so each test starts here.
// Software drawing is switched on because the pixel checks read gpu_vram.
void fresh() {
    psx_core_reset();
    gpu_skr_set_defaults();
    gpu_reset();
    std::memset(gpu_vram, 0, sizeof gpu_vram);
    std::memset(gpu_stat_cmds, 0, sizeof gpu_stat_cmds);
    gpu_swraster = 1;
    gpu_trace_on = 0;
}

// Words go in one at a time, so a list may hold several commands or stop in the middle of one; the
// GPU keeps what it holds between calls.
void send(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words)
        gpu_gp0(w);
}

// Masking keeps the sign bits of a negative x out of the y half: xy(-1, 2) is 0x0002FFFF, and
// xy(4, 3) is 0x00030004.
uint32_t xy(int x, int y) { return (uint32_t)(x & 0xFFFF) | (uint32_t)(y & 0xFFFF) << 16; }

uint16_t px(int x, int y) { return gpu_vram[y * GPU_VRAM_WIDTH + x]; }

// The counters are split by command class (the word's top three bits), so a sum of 0 proves that
// no command of any class has executed.
uint32_t counted() {
    uint32_t n = 0;
    for (uint32_t c : gpu_stat_cmds)
        n += c;
    return n;
}

// The count includes the command word itself, so a setting that runs at once has 1.
struct length_case {
    uint32_t word;
    int words;
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of length_case.
void PrintTo(const length_case& c, std::ostream* os) {
    *os << std::hex << c.word << " " << std::dec << c.words;
}
class GpuCommandLength : public ::testing::TestWithParam<length_case> {};
} // namespace

TEST_P(GpuCommandLength, ExecutesAfterExactlyItsWords) {
    fresh();
    const length_case c = GetParam();
    gpu_gp0(c.word);
    // Before each further word the command must still be held whole and uncounted. With a length
    // of 1 the loop does not run, and the first word alone must have executed.
    for (int i = 1; i < c.words; i++) {
        int first = 0, held = 0, needed = 0;
        EXPECT_EQ(gpu_pending(&first, &held, &needed), i);
        EXPECT_EQ((uint32_t)first, c.word);
        EXPECT_EQ(needed, c.words);
        EXPECT_EQ(counted(), 0u) << "executed after " << i << " words";
        gpu_gp0(0);
    }
    // The class is the word's top three bits: 0x2C000000 >> 29 is 1 for polygons, 0xE1000000 >> 29
    // is 7 for settings.
    EXPECT_EQ(gpu_stat_cmds[c.word >> 29], 1u);
    EXPECT_EQ(counted(), 1u);
    EXPECT_EQ(gpu.cur_cmd, c.word);
    EXPECT_EQ(gpu.cur_n, (uint32_t)c.words);
    EXPECT_EQ(gpu.nfifo, 0);
}

// A length adds up from the command's parts: for 0x3C, the word with the first colour, 4 vertices,
// 4 texture words and 3 more colours make 12. Polylines are absent because their length depends on
// the end word.
INSTANTIATE_TEST_SUITE_P(
    EveryClass, GpuCommandLength,
    ::testing::Values(
        length_case{0x02000000, 3},
        // polygons: flat tri 4, flat quad 5, textured tri 7, textured quad 9,
        // shaded tri 6, shaded quad 8, shaded textured tri 9, shaded textured quad 12
        length_case{0x20000000, 4}, length_case{0x22000000, 4}, length_case{0x28000000, 5},
        length_case{0x24000000, 7}, length_case{0x25000000, 7}, length_case{0x2C000000, 9},
        length_case{0x2F000000, 9}, length_case{0x30000000, 6}, length_case{0x38000000, 8},
        length_case{0x34000000, 9}, length_case{0x3C000000, 12}, length_case{0x3F000000, 12},
        // lines: flat 3, shaded 4
        length_case{0x40000000, 3}, length_case{0x42000000, 3}, length_case{0x50000000, 4},
        length_case{0x52000000, 4},
        // rectangles: 2 + textured + size word
        length_case{0x60000000, 3}, length_case{0x62000000, 3}, length_case{0x64000000, 4},
        length_case{0x68000000, 2}, length_case{0x6C000000, 3}, length_case{0x70000000, 2},
        length_case{0x74000000, 3}, length_case{0x78000000, 2}, length_case{0x7C000000, 3},
        length_case{0x7F000000, 3},
        // copies and transfers
        length_case{0x80000000, 4}, length_case{0x9F000000, 4}, length_case{0xA0000000, 3},
        length_case{0xBF000000, 3}, length_case{0xC0000000, 3}, length_case{0xDF000000, 3},
        // settings run at once
        length_case{0xE1000000, 1}, length_case{0xE2000000, 1}, length_case{0xE3000000, 1},
        length_case{0xE4000000, 1}, length_case{0xE5000000, 1}, length_case{0xE6000000, 1}),
    [](const auto& info) {
        // The test name comes from the top byte alone, and names in a suite must be unique, so two
        // cases may not share that byte.
        char name[16];
        std::snprintf(name, sizeof name, "cmd%02X", info.param.word >> 24);
        return std::string(name);
    });

TEST(GpuCommands, BytesThatAreNoCommandStoreNothing) {
    fresh();
    for (uint32_t op : {0x00u, 0x01u, 0x03u, 0x10u, 0x1Fu, 0xE0u, 0xE7u, 0xFFu}) {
        // The low 24 bits are nonzero to show that the top byte alone decides that the word is
        // ignored.
        gpu_gp0(op << 24 | 0x123456);
        EXPECT_EQ(gpu_pending(nullptr, nullptr, nullptr), 0) << std::hex << op;
    }
    EXPECT_EQ(counted(), 0u);
    EXPECT_EQ(gpu.cur_cmd, 0u);
    // the next real command is taken from its first word
    send({0x020000FF, xy(0, 0), xy(16, 1)});
    EXPECT_EQ(gpu_stat_cmds[0], 1u);
    // Red 0xFF >> 3 is 31, or 0x001F, and x = 15 is the last column of the 16-pixel fill.
    EXPECT_EQ(px(15, 0), 0x001F);
}

TEST(GpuCommands, CommandHistoryKeepsTheLastTwo) {
    fresh();
    send({0x02000000, xy(0, 0), xy(16, 16)});
    send({0x20FFFFFF, xy(0, 0), xy(4, 0), xy(0, 4)});
    EXPECT_EQ(gpu.prev_cmd, 0x02000000u);
    EXPECT_EQ(gpu.prev_n, 3u);
    EXPECT_EQ(gpu.cur_cmd, 0x20FFFFFFu);
    EXPECT_EQ(gpu.cur_n, 4u);
    // A one-word setting enters the history too: it moves the triangle to prev_cmd and pushes the
    // fill out.
    send({0xE1000000});
    EXPECT_EQ(gpu.prev_cmd, 0x20FFFFFFu);
    EXPECT_EQ(gpu_stat_cmds[1], 1u);
    EXPECT_EQ(gpu_stat_cmds[7], 1u);
}

TEST(GpuPolyline, FlatPolylineEndsAtItsEndWord) {
    fresh();
    // three vertices and the end word: executes with 4 words, two segments
    send({0x48FFFFFF, xy(0, 0), xy(4, 0), xy(4, 3)});
    EXPECT_EQ(counted(), 0u);
    EXPECT_EQ(gpu_pending(nullptr, nullptr, nullptr), 4);
    gpu_gp0(0x55555555);
    EXPECT_EQ(gpu_stat_cmds[2], 1u);
    // The end word is not counted: the command word and three vertices make 4.
    EXPECT_EQ(gpu.cur_n, 4u);
    EXPECT_EQ(gpu_pending(nullptr, nullptr, nullptr), 0);
    for (int x = 0; x <= 4; x++)
        EXPECT_EQ(px(x, 0), 0x7FFF);
    for (int y = 0; y <= 3; y++)
        EXPECT_EQ(px(4, y), 0x7FFF);
    // any word of the form 5xxx5xxx ends it
    send({0x48FFFFFF, xy(10, 10), xy(12, 10), 0x5ABC5DEF});
    // Here the command word and two vertices make 3; only the top digit of each half of 0x5ABC5DEF
    // marks the end.
    EXPECT_EQ(gpu.cur_n, 3u);
    EXPECT_EQ(px(12, 10), 0x7FFF);
}

TEST(GpuPolyline, EndWordCountsOnlyFromTheThirdWord) {
    fresh();
    // the second word is the first vertex even when it looks like an end word
    send({0x48FFFFFF, 0x55555555, xy(3, 0), 0x50005000});
    EXPECT_EQ(gpu_stat_cmds[2], 1u);
    // Had position 1 ended the line, the count would be 1; instead the command word and two
    // vertices were kept, and the word at position 3 ended it.
    EXPECT_EQ(gpu.cur_n, 3u);
}

// In a shaded polyline colours stand at even positions and vertices at odd ones, and the end word
// is looked for only at a colour's place. The low 11 bits of each half of 0x50005000 are 0, hence
// the vertex (0,0).
TEST(GpuPolyline, ShadedPolylineVertexNeverEndsIt) {
    fresh();
    // colour, vertex, colour, vertex 0x50005000 at the odd position 3: it is a vertex (0,0)
    send({0x58FFFFFF, xy(4, 4), 0x00FFFFFF, 0x50005000, 0x00FFFFFF, xy(4, 0)});
    EXPECT_EQ(counted(), 0u);
    gpu_gp0(0x55555555); // position 6, a colour position: the end
    EXPECT_EQ(gpu_stat_cmds[2], 1u);
    EXPECT_EQ(gpu.cur_n, 6u);
    EXPECT_EQ(px(0, 0), 0x7FFF); // the segment into (0,0) was drawn
    EXPECT_EQ(px(2, 2), 0x7FFF);
    EXPECT_EQ(px(4, 0), 0x7FFF);
}

TEST(GpuPolyline, PolylineWithoutEndWordWithinTheFifoIsDropped) {
    fresh();
    gpu_gp0(0x48FFFFFF);
    // This fills the FIFO to its last word without an end word; that last word makes the GPU drop
    // the whole line undrawn.
    for (int i = 1; i < GPU_FIFO_WORDS; i++)
        gpu_gp0(xy(1, 1));
    EXPECT_EQ(gpu_pending(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(counted(), 0u);
    EXPECT_EQ(px(1, 1), 0);
    // the next word starts a new command
    send({0x020000FF, xy(0, 0), xy(1, 1)});
    EXPECT_EQ(gpu_stat_cmds[0], 1u);
}

TEST(GpuPolyline, EndWordAsTheLastFifoWordExecutes) {
    fresh();
    gpu_gp0(0x48FFFFFF);
    // Stops one word earlier than the test above, leaving the last FIFO place for the end word.
    for (int i = 1; i < GPU_FIFO_WORDS - 1; i++)
        gpu_gp0(xy(i, 1));
    gpu_gp0(0x55555555);
    EXPECT_EQ(gpu_stat_cmds[2], 1u);
    // The FIFO holds 64 words: the command, 62 vertices and the end word, which is not counted.
    // The last vertex is therefore (62, 1).
    EXPECT_EQ(gpu.cur_n, 63u);
    EXPECT_EQ(px(62, 1), 0x7FFF);
}

TEST(GpuPending, ReportsHeldWordsAndUploads) {
    fresh();
    EXPECT_EQ(gpu_pending(nullptr, nullptr, nullptr), 0);
    send({0x2C808080, xy(0, 0)});
    int first = 0, held = 0, needed = 0;
    EXPECT_EQ(gpu_pending(&first, &held, &needed), 2);
    EXPECT_EQ((uint32_t)first, 0x2C808080u);
    EXPECT_EQ(held, 2);
    EXPECT_EQ(needed, 9);
    // Resets the command intake, dropping the half-sent quad; otherwise the upload's words would
    // be taken as the quad's missing parameters.
    gpu_gp1(0x01000000);
    send({0xA0000000, xy(0, 0), xy(4, 1)});
    // An upload waiting for pixels reports -1 instead of a word count. The 4 x 1 area needs two
    // data words, so it is still -1 after the first and 0 after the second.
    EXPECT_EQ(gpu_pending(&first, &held, &needed), -1);
    send({0x11112222});
    EXPECT_EQ(gpu_pending(nullptr, nullptr, nullptr), -1);
    send({0x33334444});
    EXPECT_EQ(gpu_pending(nullptr, nullptr, nullptr), 0);
}

TEST(GpuUpload, WordsOfAnUploadAreNeverCommands) {
    fresh();
    send({0xA0000000, xy(0, 0), xy(2, 1)});
    gpu_gp0(0x02FFFFFF); // looks like a fill, but carries two pixels
    // The low half of a data word is the left pixel: 0x02FFFFFF gives 0xFFFF, then 0x02FF.
    EXPECT_EQ(px(0, 0), 0xFFFF);
    EXPECT_EQ(px(1, 0), 0x02FF);
    EXPECT_EQ(gpu_stat_cmds[0], 0u);
    EXPECT_EQ(gpu_stat_cmds[5], 1u);
    EXPECT_EQ(gpu_pending(nullptr, nullptr, nullptr), 0);
}

TEST(GpuTrace, CommandTraceShowsUpToTwelveWords) {
    fresh();
    setenv("SK_TRACE", "1", 1);
    // Called after each change of the variable, here and after unsetenv, so that the new value is
    // the one seen and the setting does not leak into later tests.
    psx_calls_forget_environment();
    gpu_trace_on = 1;
    testing::internal::CaptureStderr();
    send({0x20112233, xy(1, 2), xy(3, 4), xy(5, 6)});
    gpu_gp0(0x48FFFFFF);
    // With the command word this makes 20 words, more than a trace line shows, so the expected
    // line stops at the twelfth, 0000000b.
    for (int i = 1; i < 20; i++)
        gpu_gp0((uint32_t)i);
    gpu_gp0(0x55555555);
    std::string out = testing::internal::GetCapturedStderr();
    unsetenv("SK_TRACE");
    psx_calls_forget_environment();
    EXPECT_EQ(
        out, "gp0 20112233 00020001 00040003 00060005\n"
             "gp0 48ffffff 00000001 00000002 00000003 00000004 00000005 00000006 00000007 00000008 "
             "00000009 0000000a 0000000b\n");
}

TEST(GpuTrace, NoTraceWhenOff) {
    fresh();
    setenv("SK_TRACE", "1", 1);
    psx_calls_forget_environment();
    // fresh() left gpu_trace_on at 0, so SK_TRACE alone must not be enough to print the triangle
    // that the test above traces.
    testing::internal::CaptureStderr();
    send({0x20112233, xy(1, 2), xy(3, 4), xy(5, 6)});
    std::string out = testing::internal::GetCapturedStderr();
    unsetenv("SK_TRACE");
    psx_calls_forget_environment();
    EXPECT_EQ(out, "");
}

// Full-screen pictures on the real graphics library and GPU: the fade's stream of tinted
// tiles frame by frame (in, hold timed by the frame clock, out, the two clears), its own
// environments alternating, the wait after each tile, the screen clear, the fixed picture and
// the loading bar. The vertical-blank wait and the frame clock are doubles: a blank per wait,
// 17 ms of frame clock per blank.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recomp/game_system_support.h"
#include "tests/recomp/lib_gpu_support.h"

namespace {

using namespace game_system;

constexpr uint32_t PICTURE = 0x80160000u;
constexpr uint32_t CLUT = 0x7FC0u, TPAGE = 0x0088u;
constexpr uint32_t GP0 = 0x1F801810u;
constexpr uint32_t FULL = 0x808080u, STEP = 0x080808u;

// One tile as the draw call saw it.
struct tile {
    int frame;
    uint32_t words[9];
};

class Pictures : public ::testing::Test {
protected:
    int frames = 0, clock_reads = 0;
    std::vector<tile> tiles;
    std::vector<int16_t> display_ys, draw_ys;
    std::vector<uint32_t> dithers;
    std::vector<std::string> order;

    void SetUp() override {
        frames = clock_reads = 0;
        tiles.clear();
        display_ys.clear();
        draw_ys.clear();
        dithers.clear();
        order.clear();
        gpu_lib::runtime_reset();
        kernel_recorder_start(true);
        bus_recorder_start(true);
        gpu_lib::dma_recorder_start();
        plant_system_texts();
        SH(PICTURE + 28, CLUT);
        SH(PICTURE + 30, TPAGE);
        sandbox_fake(VBLANK_WAIT, [this](const sandbox_args& a) {
            // The graphics library reads the blank counter (mode -1) for its time-outs.
            if ((int32_t)a.a[0] < 0) {
                R[2] = (uint32_t)frames;
                return;
            }
            EXPECT_EQ(a.a[0], 0u) << "every wait is for the next blank";
            frames++;
            R[2] = 0;
        });
        sandbox_fake(FRAME_CLOCK, [this](const sandbox_args&) {
            clock_reads++;
            R[2] = 17u * (uint32_t)frames;
        });
        pass_through(gpu_lib::DRAW_PRIM, [this](const sandbox_args& a) {
            tile t{frames, {}};
            for (int i = 0; i < 9; i++) t.words[i] = LW(a.a[0] + 4 + 4 * (uint32_t)i);
            if (LBU(a.a[0] + 3) == 9) tiles.push_back(t);
            order.push_back("draw");
        });
        pass_through(gpu_lib::PUT_DISP_ENV, [this](const sandbox_args& a) { display_ys.push_back((int16_t)LHU(a.a[0] + 2)); });
        pass_through(gpu_lib::PUT_DRAW_ENV, [this](const sandbox_args& a) {
            draw_ys.push_back((int16_t)LHU(a.a[0] + 2));
            dithers.push_back(LBU(a.a[0] + 22));
        });
    }
    // Records a call of a library routine, then runs the real one with the same arguments.
    void pass_through(uint32_t addr, std::function<void(const sandbox_args&)> record) {
        void (*real)(void) = *psx_slot(addr);
        sandbox_fake(addr, [real, record](const sandbox_args& a) {
            record(a);
            for (int i = 0; i < 4; i++) R[4 + i] = a.a[i];
            real();
        });
    }
    // The textured-polygon commands the GPU received through its command port, word by word.
    std::vector<uint32_t> gpu_polygon_words() {
        std::vector<uint32_t> out;
        std::vector<bus_access> w = bus_writes_to(GP0);
        for (size_t i = 0; i < w.size(); i++)
            if ((w[i].value >> 24) == 0x2C && i + 8 < w.size())
                for (size_t k = 0; k < 9; k++) out.push_back(w[i + k].value);
        return out;
    }
    std::vector<uint32_t> fill_commands() {
        std::vector<uint32_t> out;
        for (const auto& d : gpu_lib::dma_words())
            if ((d.word >> 24) == 0x02) out.push_back(d.word);
        return out;
    }
};

// The tile packet's words for tile i of tint t (the two padding halfwords are not set by the
// routine and not compared).
void expect_tile(const tile& t, uint32_t i, uint32_t tint, uint32_t width = 128) {
    EXPECT_EQ(t.words[0], 0x2C000000u | tint);
    EXPECT_EQ(t.words[1], width * i);
    EXPECT_EQ(t.words[2], CLUT << 16);
    EXPECT_EQ(t.words[3], width * (i + 1));
    EXPECT_EQ(t.words[4], (TPAGE + i) << 16 | 128u);
    EXPECT_EQ(t.words[5], 240u << 16 | width * i);
    EXPECT_EQ(t.words[6] & 0xFFFF, 240u << 8);
    EXPECT_EQ(t.words[7], 240u << 16 | width * (i + 1));
    EXPECT_EQ(t.words[8] & 0xFFFF, 240u << 8 | 128u);
}

// Must show: a recorded GPU stream of a fade: the tints frame by frame, the frame count, five
// tiles a frame in consecutive texture pages, the clears.
TEST_F(Pictures, FadeStreamsTintedTilesFrameByFrame) {
    struct fade_case {
        int32_t hold;
        std::vector<uint32_t> tints; // one per frame
        int clock_reads;
        int clears;
    };
    auto ramp_up = [] {
        std::vector<uint32_t> v;
        for (uint32_t t = 0; t < 16; t++) v.push_back(t * STEP);
        return v;
    };
    auto ramp_down = [] {
        std::vector<uint32_t> v;
        for (int t = 16; t >= 0; t--) v.push_back((uint32_t)t * STEP);
        return v;
    };
    auto join = [](std::vector<std::vector<uint32_t>> parts) {
        std::vector<uint32_t> v;
        for (auto& p : parts) v.insert(v.end(), p.begin(), p.end());
        return v;
    };
    // Hold 1000: the clock reads 17 per blank from the start taken after the fade in; the
    // hold ends once more than 1000 ms have passed, 57 hold frames after the two full ones.
    const fade_case cases[] = {
        {1000, join({ramp_up(), std::vector<uint32_t>(2 + 57, FULL), ramp_down()}), 1 + 57, 2},
        {0, join({ramp_up(), std::vector<uint32_t>(2, FULL)}), 1, 0},
        {-500, join({std::vector<uint32_t>(2 + 28, FULL), ramp_down()}), 1 + 28, 2},
        {1, join({ramp_up(), std::vector<uint32_t>(3, FULL), ramp_down()}), 2, 2},
    };
    for (const fade_case& c : cases) {
        SCOPED_TRACE(c.hold);
        SetUp();
        frames = clock_reads = 0;
        call(FADE, PICTURE, (uint32_t)c.hold);
        int drawn = (int)c.tints.size();
        EXPECT_EQ(frames, drawn + c.clears) << "a blank per frame and per clear";
        EXPECT_EQ(clock_reads, c.clock_reads);
        ASSERT_EQ(tiles.size(), 5u * (size_t)drawn);
        for (int f = 0; f < drawn; f++)
            for (uint32_t i = 0; i < 5; i++) {
                const tile& t = tiles[5 * (size_t)f + i];
                EXPECT_EQ(t.frame, f + 1) << "drawn after the frame's blank";
                expect_tile(t, i, c.tints[(size_t)f]);
            }
        // The GPU received exactly these polygons.
        std::vector<uint32_t> want;
        for (const tile& t : tiles) want.insert(want.end(), t.words, t.words + 9);
        EXPECT_EQ(gpu_polygon_words(), want);
        // Both clears are black fills of the draw areas, queued after the last frame.
        EXPECT_EQ(fill_commands(), std::vector<uint32_t>((size_t)c.clears, 0x02000000u));
        // The environments alternate: display 0 shows y 240 while draw 0 draws at 0.
        ASSERT_EQ(display_ys.size(), (size_t)(drawn + c.clears));
        for (size_t k = 0; k < display_ys.size(); k++) {
            EXPECT_EQ(display_ys[k], k % 2 == 0 ? 240 : 0) << k;
            EXPECT_EQ(draw_ys[k], k % 2 == 0 ? 0 : 240) << k;
            EXPECT_EQ(dithers[k], 0u) << "dither off";
        }
    }
}

TEST_F(Pictures, TileWaitEndsWhenTheGpuIsBusyOrAfterIdlePolls) {
    // On the real GPU the first poll after a tile finds it still drawing.
    int polls = 0;
    pass_through(gpu_lib::DRAW_SYNC, [&polls](const sandbox_args& a) {
        EXPECT_EQ(a.a[0], 1u);
        polls++;
    });
    call(DRAW_PICTURE, PICTURE, 0x123456u);
    EXPECT_EQ(polls, 5) << "one poll a tile";
    ASSERT_EQ(tiles.size(), 5u);
    for (uint32_t i = 0; i < 5; i++) expect_tile(tiles[i], i, 0x123456u);
    // A GPU that has finished before the first poll: the console routine polled for ever;
    // each tile's wait ends after eight idle polls.
    polls = 0;
    sandbox_fake(gpu_lib::DRAW_SYNC, [&polls](const sandbox_args&) {
        polls++;
        R[2] = 0;
    });
    tiles.clear();
    call(DRAW_PICTURE, PICTURE, 0xFF808080u);
    EXPECT_EQ(polls, 40);
    ASSERT_EQ(tiles.size(), 5u);
    EXPECT_EQ(tiles[0].words[0], 0x2C808080u) << "the tint's top byte is the command";
}

TEST_F(Pictures, ScreenClearFillsItsRectangleAndWaitsUntilTheGpuIsIdle) {
    guest_data_plant_values("screen_clear_rect", {0, 8, 640, 224});
    call(SCREEN_CLEAR);
    EXPECT_EQ(frames, 1);
    std::vector<uint32_t> fills;
    const auto& d = gpu_lib::dma_words();
    for (size_t i = 0; i + 2 < d.size(); i++)
        if ((d[i].word >> 24) == 0x02) fills = {d[i].word, d[i + 1].word, d[i + 2].word};
    EXPECT_EQ(fills, (std::vector<uint32_t>{0x02000000u, 8u << 16, 224u << 16 | 640u}));
    EXPECT_EQ(call(gpu_lib::DRAW_SYNC, 1), 0u) << "drawn and idle when it returns";
}

TEST_F(Pictures, FixedPictureIsShownAtOnceAndFadedOut) {
    std::vector<uint32_t> load;
    sandbox_fake(0x800117E0u, [this](const sandbox_args&) { order.push_back("queue empty"); });
    sandbox_fake(0x800128DCu, [this, &load](const sandbox_args& a) {
        order.push_back("load " + guest_read_string(a.a[0]));
        load = {a.a[2], a.a[3], a.stack(0), a.stack(1), a.stack(2)};
        SH(a.a[1] + 28, CLUT);
        SH(a.a[1] + 30, TPAGE);
    });
    sandbox_fake(0x80011798u, [this](const sandbox_args&) { order.push_back("retire"); });
    call(FIXED_PICTURE);
    EXPECT_EQ(load, (std::vector<uint32_t>{1, 640, 457, 640, 0}));
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order.front(), "queue empty");
    EXPECT_EQ(order[1], "load LOGO.TIM");
    EXPECT_EQ(order.back(), "retire");
    // Two full frames and one hold frame, then 17 frames down from full.
    ASSERT_EQ(tiles.size(), 5u * 20);
    for (size_t f = 0; f < 20; f++) {
        uint32_t tint = f < 3 ? FULL : (uint32_t)(16 - (f - 3)) * STEP;
        expect_tile(tiles[5 * f], 0, tint);
    }
    EXPECT_EQ(fill_commands().size(), 2u);
    EXPECT_EQ(call(gpu_lib::DRAW_SYNC, 1), 0u);
}

// Must show: the loading bar for a table of percentages.
TEST_F(Pictures, LoadingBarGrowsFromRedToGreen) {
    struct row {
        uint32_t percent, right, red, green;
    } rows[] = {{0, 79, 255, 0},    {50, 183, 128, 127}, {100, 288, 0, 255}, {1, 81, 253, 2},
                {99, 285, 3, 252},  {150, 392, 0x81, 0x7E}, {0x2000000u, (79 + (209u * 0x2000000u) / 100) & 0xFFFF, (uint8_t)~((255u * 0x2000000u) / 100), (uint8_t)((255u * 0x2000000u) / 100)}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.percent);
        bus_writes().clear();
        call(LOADING_BAR, r.percent);
        std::vector<uint32_t> words;
        for (const auto& w : bus_writes_to(GP0)) words.push_back(w.value);
        EXPECT_EQ(words, (std::vector<uint32_t>{0x28000000u | r.green << 8 | r.red, 211u << 16 | 78u, 211u << 16 | r.right,
                                                222u << 16 | 78u, 222u << 16 | r.right}));
        EXPECT_EQ(frames, 0) << "no wait for a blank";
    }
}

} // namespace

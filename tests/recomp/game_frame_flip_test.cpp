// The flip on the real runtime (kernel, interrupts with the vertical-blank table, root
// counter 1, GPU DMA, the graphics library and the renderer's capture side): frames built
// and queued by the main flow are presented one per vertical blank with the renderer's
// announcement of the top entry and the clip rectangle, and retired by the draw-completion
// callback; in a race the second queued frame is presented at once by a VRAM copy when the
// first ends within 190 lines, and at the next blank otherwise; two-player races link the
// area environments; stop and resume nest, and a queue that never drains halts on a magenta
// screen with a log line. Then the callbacks' conditions line by line, and the display reset.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/io.h"
#include "runtime/gfx/gpu.h"
#include "runtime/gfx/skr/capture.h"
#include "tests/recomp/game_frame_support.h"
#include "tests/support/wait_compare.h"

extern uint32_t psx_prof_80011d28; // the present
extern uint32_t psx_prof_8001219c; // the draw-completion callback

using namespace frame_test;

namespace {

constexpr uint32_t T_IDLE = 0x807F0000u;
constexpr uint32_t T_HOLD = 0x807F0500u;
constexpr uint64_t BLANK = 564480;
constexpr uint64_t LINE = BLANK / 263; // one line of the 60 Hz display

uint16_t rgb15(uint32_t r, uint32_t g, uint32_t b) { return (uint16_t)(r >> 3 | (g >> 3) << 5 | (b >> 3) << 10); }
uint16_t vram(int x, int y) { return gpu_vram[y * GPU_VRAM_WIDTH + x]; }
const uint16_t RED = rgb15(255, 0, 0), GREEN = rgb15(0, 255, 0), BLUE = rgb15(0, 0, 255);

// The renderer's announcement of each linked-list walk, as it stands when the walk begins.
struct announcement {
    uint32_t address;
    int32_t x, y, w, h;
    bool operator==(const announcement& o) const {
        return address == o.address && x == o.x && y == o.y && w == o.w && h == o.h;
    }
};
std::ostream& operator<<(std::ostream& os, const announcement& a) {
    return os << std::hex << a.address << std::dec << " (" << a.x << "," << a.y << " " << a.w << "x" << a.h << ")";
}
std::vector<announcement> announced;
void record_walk(uint32_t address) {
    announcement a{address & 0x1FFFFCu, 0, 0, 0, 0};
    for (int i = 0; i < skr_expected_count; i++)
        if (skr_expected_ot[i].address == a.address)
            a = {a.address, skr_expected_ot[i].x, skr_expected_ot[i].y, skr_expected_ot[i].width, skr_expected_ot[i].height};
    announced.push_back(a);
    skr_dma_begin(address);
}
announcement frame_at(uint32_t b, uint32_t top, int32_t y) { return {entry(b, top) & 0x1FFFFCu, 0, y, 384, 240}; }

// The main flow, idle, but holding interrupts off for 210 lines once a present has started,
// as a long critical section of the game would.
uint64_t hold_until;
bool held;
void T_hold(void) {
    T_ENTRY(807f0500);
    while (psx_cycles < hold_until) {
        if (!held && LBU(PRESENTING) == 1) {
            held = true;
            CALL(800a35dc);
            const uint64_t end = psx_cycles + 210 * LINE;
            while (psx_cycles < end) BACKEDGE(64);
            CALL(800a2d08);
        }
        BACKEDGE(64);
    }
}

class FlipRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        gpu_lib::runtime_reset();
        kernel_recorder_start(true);
        guest_idle_install(T_IDLE);
        functable_add(T_HOLD, T_hold);
        guest_data_plant_values("library_end_packet", {0, 0x00E00001u, 0x00E00002u, 0x00E00003u, 0x00E00004u});
        guest_data_plant_values("library_second_packet", {0x01FFFFFFu, 0x00E00005u, 0, 0, 0});
        guest_data_plant("debug_print_table");
        guest_data_plant_string("stop_flipping_message", "flip wait\n");
        plant_frame_tables();
        plant_root_table();
        fake_sine();
        fake_players(1);
        sandbox_fake(GTE_KERNEL_PATCH);
        call(DISPLAY_INIT);
        // The renderer's capture side, with every walk's announcement recorded.
        skr_mesh_refs_set_defaults();
        skr_capture_reset();
        skr_forget_environment();
        skr_install();
        io_hooks.skr_dma_begin = record_walk;
        skr_active = 1;
        announced.clear();
        std::memset(gpu_vram, 0, sizeof gpu_vram);
        call(SET_CLEAR, 0, 0, 255);
    }
    void TearDown() override {
        skr_active = 0;
        skr_capture_reset();
        gpu_skr_set_defaults();
        io_hooks_set_defaults();
        track_view_hooks_set_defaults();
    }
    // One frame: a tile of colour rgb at (x, y) in view slot 0, then frame end.
    static void build_frame(uint32_t rgb, uint32_t x, uint32_t y) {
        call(FRAME_BEGIN);
        uint32_t p = call(ALLOCATE, 16);
        ASSERT_NE(p, 0u);
        call(gpu_lib::SET_TILE, p);
        SW(p + 4, (LW(p + 4) & 0xFF000000u) | rgb);
        SW(p + 8, y << 16 | x);
        SW(p + 12, 8u << 16 | 8u);
        call(INSERT_DEPTH, 5, p);
        EXPECT_EQ(call(FRAME_END), 1u);
    }
    static uint64_t next_blank(void) { return (psx_cycles / BLANK + 1) * BLANK; }
    static void past_next_blank(uint64_t margin = 60000) { guest_idle_until(next_blank() + margin); }
};

TEST_F(FlipRuntime, OnePresentPerVerticalBlankAnnouncedWithTheTopEntryAndClipRectangle) {
    for (uint32_t i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        const uint32_t d = LW(DISPLAY_INDEX), pi = LW(PRESENT_INDEX), blanks = LW(VBLANKS), clock = LW(CLOCK);
        const uint32_t presents = psx_prof_80011d28, dones = psx_prof_8001219c;
        build_frame(i % 2 ? 0x00FF00u : 0x0000FFu, 10 + 20 * i, 20);
        EXPECT_EQ(queued(), 1u);
        EXPECT_EQ(psx_prof_80011d28, presents) << "nothing is presented before the blank";
        past_next_blank();
        EXPECT_EQ(psx_prof_80011d28, presents + 1);
        EXPECT_EQ(psx_prof_8001219c, dones + 1) << "retired by the draw-completion callback";
        EXPECT_EQ(queued(), 0u);
        EXPECT_EQ(LBU(PRESENTING), 0u);
        EXPECT_EQ(LW(DISPLAY_INDEX), d ^ 1);
        EXPECT_EQ(LW(PRESENT_INDEX), pi ^ 1);
        EXPECT_EQ(LW(VBLANKS), blanks + 1);
        EXPECT_EQ(LW(CLOCK), clock + 17);
        ASSERT_FALSE(announced.empty());
        EXPECT_EQ(announced.back(), frame_at(pi, 1023, (int32_t)(240 * d)));
        EXPECT_EQ(LW(ENV_PACKET), MAIN_PACKETS + 192 * d);
        EXPECT_EQ(vram(12 + 20 * i, 22 + 240 * d), i % 2 ? GREEN : RED) << "drawn into the hidden half";
        EXPECT_EQ(vram(300, 100 + 240 * d), BLUE) << "the clear colour";
    }
    // Blanks without frames present nothing; the clock runs on.
    const uint32_t presents = psx_prof_80011d28, clock = LW(CLOCK);
    past_next_blank();
    past_next_blank();
    EXPECT_EQ(psx_prof_80011d28, presents);
    EXPECT_EQ(LW(CLOCK), clock + 34);
    gpu_display shown;
    gpu_get_display(&shown);
    EXPECT_EQ(shown.y, LW(DISPLAY_INDEX) ? 240 : 0) << "the last frame drawn is the one shown";

    // On a custom track the frame goes out without the announcement of its rectangle.
    track_view_hooks.active = [] { return 1; };
    const uint32_t pi = LW(PRESENT_INDEX);
    build_frame(0xFFFFFFu, 0, 0);
    past_next_blank();
    EXPECT_EQ(announced.back(), (announcement{entry(pi, 1023) & 0x1FFFFCu, 0, 0, 0, 0}));
}

// In a race two frames queued in one frame time: the first finishes a few lines after the
// blank, so the draw-completion callback presents the second at once, copying the first onto
// the shown half; the display index stays. Outside a race the second waits for its blank.
TEST_F(FlipRuntime, AFrameFinishedEarlyInARaceIsShownAtOnceByAVramCopy) {
    for (uint32_t race : {1u, 0u}) {
        SCOPED_TRACE(race);
        SetUp();
        SB(RACE_FLAG, race);
        gpu_lib::dma_recorder_start();
        build_frame(0x0000FFu, 10, 10);
        build_frame(0x00FF00u, 20, 20);
        ASSERT_EQ(queued(), 2u);
        const uint32_t presents = psx_prof_80011d28;
        past_next_blank();
        if (race) {
            EXPECT_EQ(psx_prof_80011d28, presents + 2);
            EXPECT_EQ(queued(), 0u);
            EXPECT_EQ(LBU(PRESENTING), 0u);
            EXPECT_EQ(LW(DISPLAY_INDEX), 1u) << "toggled once, by the blank's present";
            EXPECT_EQ(announced, (std::vector<announcement>{frame_at(0, 1023, 0), frame_at(1, 1023, 0)}));
            EXPECT_EQ(vram(12, 252), RED) << "the first frame copied onto the shown half";
            EXPECT_EQ(vram(22, 22), GREEN) << "the second drawn into the hidden half";
            EXPECT_EQ(vram(12, 12), BLUE);
            bool copied = false;
            for (const auto& w : gpu_lib::dma_words())
                copied |= (w.address | 0x80000000u) == COPY_PACKET + 8 && w.word == 0x80000000u;
            EXPECT_TRUE(copied) << "the copy packet went to the GPU";
        } else {
            EXPECT_EQ(psx_prof_80011d28, presents + 1);
            EXPECT_EQ(queued(), 1u);
            past_next_blank();
            EXPECT_EQ(psx_prof_80011d28, presents + 2);
            EXPECT_EQ(announced, (std::vector<announcement>{frame_at(0, 1023, 0), frame_at(1, 1023, 240)}));
            EXPECT_EQ(vram(12, 12), RED);
            EXPECT_EQ(vram(22, 262), GREEN);
        }
    }
}

// The same race frames, with the main flow holding interrupts off for 210 lines after the
// present started: the first frame's completion comes too late, and the second frame is
// presented at the next blank into the other half.
TEST_F(FlipRuntime, AFrameFinishedLateInARaceWaitsForTheNextBlank) {
    SB(RACE_FLAG, 1);
    build_frame(0x0000FFu, 10, 10);
    build_frame(0x00FF00u, 20, 20);
    const uint32_t presents = psx_prof_80011d28;
    held = false;
    hold_until = next_blank() + 250 * LINE;
    call(T_HOLD);
    ASSERT_TRUE(held);
    EXPECT_EQ(psx_prof_80011d28, presents + 1);
    EXPECT_EQ(queued(), 1u);
    EXPECT_EQ(LBU(PRESENTING), 0u);
    past_next_blank();
    EXPECT_EQ(psx_prof_80011d28, presents + 2);
    EXPECT_EQ(queued(), 0u);
    EXPECT_EQ(LW(DISPLAY_INDEX), 0u);
    EXPECT_EQ(announced, (std::vector<announcement>{frame_at(0, 1023, 0), frame_at(1, 1023, 240)}));
    EXPECT_EQ(vram(12, 12), RED) << "not copied";
    EXPECT_EQ(vram(22, 262), GREEN);
}

// Two players in a race: the upper area's environment before view slot 0, the lower area's
// before view slot 1, the full screen again before the overlay entries, all drawn from 2039.
TEST_F(FlipRuntime, TwoPlayerRacesLinkTheAreaEnvironments) {
    fake_players(2);
    SB(RACE_FLAG, 1);
    build_frame(0x0000FFu, 30, 30);
    gpu_lib::dma_recorder_start();
    const uint32_t tile = PB0;
    past_next_blank();
    const uint32_t upper = SPLIT_PACKETS, lower = SPLIT_PACKETS + 64, full = SPLIT_PACKETS + 128;
    std::vector<uint32_t> packets;
    std::vector<std::vector<uint32_t>> words;
    for (const auto& w : gpu_lib::dma_words()) {
        uint32_t a = w.address | 0x80000000u;
        uint32_t base = a >= SPLIT_PACKETS && a < SPLIT_PACKETS + 192 ? a - (a - SPLIT_PACKETS) % 64
                        : a >= MAIN_PACKETS && a < MAIN_PACKETS + 384 ? a - (a - MAIN_PACKETS) % 192
                        : a >= PB0 && a < PB0 + 16 ? tile
                                                   : 0;
        if (packets.empty() || packets.back() != base) {
            packets.push_back(base);
            words.push_back({});
        }
        words.back().push_back(w.word);
    }
    EXPECT_EQ(packets, (std::vector<uint32_t>{MAIN_PACKETS, lower, upper, tile, full, 0}));
    EXPECT_EQ(announced.back(), frame_at(0, 2039, 0));
    // The draw areas of the three: (0, 0)-(383, 118), (0, 119)-(383, 237), (0, 0)-(383, 239).
    auto area = [&](uint32_t packet) {
        std::pair<uint32_t, uint32_t> r{0, 0};
        for (size_t i = 0; i < packets.size(); i++)
            if (packets[i] == packet)
                for (uint32_t w : words[i]) {
                    if (w >> 24 == 0xE3) r.first = w & 0xFFFFFu;
                    if (w >> 24 == 0xE4) r.second = w & 0xFFFFFu;
                }
        return r;
    };
    EXPECT_EQ(area(upper), (std::pair<uint32_t, uint32_t>{0, 118u << 10 | 383u}));
    EXPECT_EQ(area(lower), (std::pair<uint32_t, uint32_t>{119u << 10, 237u << 10 | 383u}));
    EXPECT_EQ(area(full), (std::pair<uint32_t, uint32_t>{0, 239u << 10 | 383u}));
}

TEST_F(FlipRuntime, StopAndResumeNest) {
    call(STOP);
    call(STOP);
    EXPECT_EQ(LW(HOLD), 2u);
    EXPECT_EQ(LBU(FLIP_ENABLED), 0u);
    const uint32_t presents = psx_prof_80011d28;
    call(FRAME_BEGIN);
    EXPECT_EQ(call(FRAME_END), 0u) << "dropped while flipping is stopped";
    past_next_blank();
    EXPECT_EQ(psx_prof_80011d28, presents);
    call(RESUME);
    EXPECT_EQ(LW(HOLD), 1u);
    EXPECT_EQ(LBU(FLIP_ENABLED), 0u) << "one resume for two stops";
    call(RESUME);
    EXPECT_EQ(LW(HOLD), 0u);
    EXPECT_EQ(LBU(FLIP_ENABLED), 1u);
    call(RESUME);
    EXPECT_EQ(LW(HOLD), 0u) << "without a hold nothing changes";
    EXPECT_EQ(LBU(FLIP_ENABLED), 1u);
    build_frame(0x0000FFu, 0, 0);
    past_next_blank();
    EXPECT_EQ(psx_prof_80011d28, presents + 1);
}

// Entered with two frames queued, every polling pass that finds one left prints the
// executable's message and flips the build index; the wait ends when both are retired.
TEST_F(FlipRuntime, StopFlippingWithTwoQueuedReportsEveryPassWhileOneRemains) {
    build_frame(0x0000FFu, 0, 0);
    build_frame(0x00FF00u, 0, 0);
    kernel_console().clear();
    const uint32_t before = build_index();
    call(STOP);
    EXPECT_EQ(queued(), 0u);
    EXPECT_EQ(LBU(FLIP_ENABLED), 0u);
    EXPECT_EQ(LW(HOLD), 1u);
    const std::string& text = kernel_console();
    size_t passes = 0;
    for (size_t at = text.find("flip wait\n"); at != std::string::npos; at = text.find("flip wait\n", at + 1)) passes++;
    EXPECT_GT(passes, 0u);
    EXPECT_EQ(text.size(), passes * 10) << "nothing but the message";
    EXPECT_EQ(build_index(), before ^ (uint32_t)(passes & 1));
}

// Stop flipping's wait, its passes charged a stretch at a time up to each event, takes every
// event where its passes run out one by one take it and ends with the same clock and state:
// with one frame queued, and with two (the passes that find one left print and go on one by
// one), from either half cycle.
struct stop_wait_case {
    int frames;
    uint32_t half;
};

TEST_F(FlipRuntime, StopFlippingWaitEndsWhereItsPassesRunOutOneByOneEnd) {
    const stop_wait_case cases[] = {{1, 0}, {1, 1}, {2, 1}};
    for (const stop_wait_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.frames << " queued, half " << c.half);
        auto prepare = [&] {
            SetUp();
            for (int i = 0; i < c.frames; i++) build_frame(0x0000FFu << (8 * i), 0, 0);
            psx_instruction_half = c.half;
        };
        wait_outcome loop = expect_same_wait(prepare, [] { call(STOP); });
        EXPECT_EQ(queued(), 0u);
        EXPECT_FALSE(loop.events.empty());
    }
}

// A frame begin that finds two frames queued waits, its delay loops and reads charged a
// stretch at a time up to each event, until the draw-completion callback retires one, where the
// loops run out one by one end it, with the same clock and state, from either half cycle.
TEST_F(FlipRuntime, QueueWaitEndsWhereItsPassesRunOutOneByOneEnd) {
    for (uint32_t half : {0u, 1u}) {
        SCOPED_TRACE(half);
        auto prepare = [&] {
            SetUp();
            build_frame(0x0000FFu, 0, 0);
            build_frame(0x00FF00u, 0, 0);
            ASSERT_EQ(queued(), 2u);
            psx_instruction_half = half;
        };
        wait_outcome loop = expect_same_wait(prepare, [] { call(FRAME_BEGIN); });
        EXPECT_LT(queued(), 2u);
        EXPECT_FALSE(loop.events.empty());
    }
}

// A drawing that never completes: after 5000 frame-clock units of vertical blanks the whole
// VRAM is filled magenta and the game stops there, as the console routine does; the log says
// why. (The GPU reads a 1024 x 512 fill's sizes as 0, so the picture only freezes.)
int fill_asked;     // 1: the fill as the routine asks it, 2: another
int blanks_halted;  // vertical blanks since
TEST_F(FlipRuntime, StopFlippingTimeOutHaltsWithALogLine) {
    EXPECT_EXIT(
        {
            SW(QUEUED, 1);
            SB(PRESENTING, 1); // a present that never ends
            fill_asked = blanks_halted = 0;
            sandbox_fake(gpu_lib::CLEAR_IMAGE, [](const sandbox_args& a) {
                const bool whole = LHU(a.a[0]) == 0 && LHU(a.a[0] + 2) == 0 && LHU(a.a[0] + 4) == 1024 &&
                                   LHU(a.a[0] + 6) == 512;
                fill_asked = whole && a.a[1] == 255 && a.a[2] == 0 && a.a[3] == 255 ? 1 : 2;
            });
            psx_hooks.host_present = [] {
                if (fill_asked && ++blanks_halted == 10) {
                    std::fflush(stderr);
                    std::_Exit(fill_asked == 1 && LW(CLOCK) >= 5000 + 10 * 17 && LW(QUEUED) == 1 ? 3 : 4);
                }
            };
            call(STOP);
        },
        ::testing::ExitedWithCode(3), "frame: the frame queue does not empty \\(1 queued after 50[0-9][0-9] ms\\)");
}

// ---------------------------------------------------------------------------
// The callbacks' conditions, with the line count and the present faked.

class FlipCallbacks : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        sandbox_fake(VBLANK_WAIT, [](const sandbox_args& a) {
            EXPECT_EQ(a.a[0], 1u) << "mode 1: the lines without waiting";
            R[2] = lines_now;
        });
        sandbox_fake(PRESENT);
    }
    static inline uint32_t lines_now = 0;
};

TEST_F(FlipCallbacks, TheDrawCompletionPresentsInARaceOnlyWithinTheLineThreshold) {
    struct done_case {
        const char* what;
        uint8_t flip, race;
        uint32_t queued, lines_at_blank, lines_now;
        bool catch_up;
        uint32_t queued_after;
        uint8_t presenting_after;
    };
    const done_case cases[] = {
        {"189 lines", 1, 1, 2, 100, 289, true, 1, 1},
        {"190 lines", 1, 1, 2, 100, 290, false, 1, 0},
        {"a wrapped difference of -1 is 65534", 1, 1, 2, 100, 99, false, 1, 0},
        {"a wrapped difference", 1, 1, 2, 65500, 20, true, 1, 1},
        {"one queued", 1, 1, 1, 100, 101, false, 0, 0},
        {"outside a race", 1, 0, 2, 100, 101, false, 1, 0},
        {"race flag 2 is no race", 1, 2, 2, 100, 101, false, 1, 0},
        {"nothing queued stays at 0", 1, 1, 0, 100, 101, false, 0, 0},
        {"flipping disabled: nothing", 0, 1, 2, 100, 101, false, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        SB(FLIP_ENABLED, c.flip);
        SB(RACE_FLAG, c.race);
        SW(QUEUED, c.queued);
        SW(BLANK_LINES, c.lines_at_blank);
        SB(PRESENTING, 1);
        lines_now = c.lines_now;
        call(DRAW_DONE_CB);
        EXPECT_EQ(sandbox_fake_calls(PRESENT).size(), c.catch_up ? 1u : 0u);
        if (c.catch_up) {
            EXPECT_EQ(sandbox_fake_calls(PRESENT)[0].a[0], 0u) << "catch-up mode";
        }
        EXPECT_EQ(queued(), c.queued_after);
        EXPECT_EQ(LBU(PRESENTING), c.presenting_after);
    }
}

TEST_F(FlipCallbacks, TheVerticalBlankPresentsOnAFreeBlankAndTogglesTheDisplay) {
    struct blank_case {
        uint8_t flip, presenting;
        int32_t queued;
        bool presents;
    };
    const blank_case cases[] = {{1, 0, 1, true}, {1, 0, 2, true}, {0, 0, 1, false},
                                {1, 1, 2, false}, {1, 0, 0, false}, {1, 0, -1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (int)c.flip << (int)c.presenting << c.queued);
        SetUp();
        SB(FLIP_ENABLED, c.flip);
        SB(PRESENTING, c.presenting);
        SW(QUEUED, (uint32_t)c.queued);
        SW(CLOCK, 0xFFFFFFF8u);
        SW(VBLANKS, 41);
        SW(DISPLAY_INDEX, 1);
        lines_now = 77;
        call(VBLANK_CB);
        EXPECT_EQ(LW(CLOCK), 9u) << "+17, wrapping";
        EXPECT_EQ(LW(VBLANKS), 42u);
        EXPECT_EQ(LW(BLANK_LINES), 77u);
        EXPECT_EQ(sandbox_fake_calls(PRESENT).size(), c.presents ? 1u : 0u);
        if (c.presents) {
            EXPECT_EQ(sandbox_fake_calls(PRESENT)[0].a[0], 1u) << "flip mode";
        }
        EXPECT_EQ(LW(DISPLAY_INDEX), c.presents ? 0u : 1u);
    }
}

TEST_F(FlipCallbacks, TheDisplayResetWaitsThenStartsAfresh) {
    static std::vector<std::string> order;
    order.clear();
    sandbox_fake(0x800A05A0u, [](const sandbox_args& a) { order.push_back("gpu wait " + std::to_string(a.a[0])); });
    sandbox_fake(VBLANK_WAIT, [](const sandbox_args& a) {
        order.push_back("blank wait " + std::to_string(a.a[0]));
        EXPECT_EQ(LBU(PRESENTING), 1u) << "the state changes after the waits";
    });
    sandbox_fake(gpu_lib::CLEAR_OT, [](const sandbox_args& a) {
        order.push_back("clear " + std::to_string(a.a[0] == OT0 ? 0 : a.a[0] == OT1 ? 1 : 9) + " " + std::to_string(a.a[1]));
    });
    sandbox_fake(gpu_lib::SET_CALLBACK, [](const sandbox_args& a) {
        EXPECT_EQ(a.a[0], DRAW_DONE_CB);
        order.push_back("callback");
    });
    plant_frame_tables();
    for (uint32_t a : {QUEUED, BUILD_INDEX, PRESENT_INDEX, DISPLAY_INDEX, HOLD}) SW(a, 1);
    SB(PRESENTING, 1);
    SB(FLIP_ENABLED, 0);
    call(DISPLAY_RESET);
    EXPECT_EQ(order, (std::vector<std::string>{"gpu wait 0", "blank wait 0", "clear 0 2048", "clear 1 2048", "callback"}));
    for (uint32_t a : {QUEUED, BUILD_INDEX, PRESENT_INDEX, DISPLAY_INDEX, HOLD}) EXPECT_EQ(LW(a), 0u) << std::hex << a;
    EXPECT_EQ(LBU(PRESENTING), 0u);
    EXPECT_EQ(LBU(FLIP_ENABLED), 1u);
}

} // namespace

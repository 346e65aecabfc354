// Display and draw environments: the GP1 display words with their clamps in both video
// modes and the change test against the current copy; the draw-environment packets with and
// without a background fill; the single environment words; the default fillers. The GP1
// write and the enqueue are fakes in the operation table's slots.
#include <gtest/gtest.h>

#include <vector>

#include "tests/recomp/lib_gpu_support.h"

namespace {

using namespace gpu_lib;

constexpr uint32_t APPLIED_ENV_PACKET = 0x800A10CCu;
constexpr uint32_t DRAW_MODE_WORD = 0x800A133Cu;
constexpr uint32_t AREA_TOP_LEFT = 0x800A135Cu;
constexpr uint32_t AREA_BOTTOM_RIGHT = 0x800A13F4u;
constexpr uint32_t OFFSET_WORD = 0x800A148Cu;
constexpr uint32_t WINDOW_WORD = 0x800A14A8u;

constexpr uint32_t ENV = 0x80110000u;
constexpr uint32_t DISP = 0x80111000u;
constexpr uint32_t BUF = 0x80112000u;
constexpr uint32_t WIN = 0x80113000u;

class GpuEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        plant_operation_table(OP_TABLE, operation_slots());
        plant_messages();
        set_limits(1024, 512);
        video(0);
        // An erased copy differs from the environments used below, so the first PUT_DISP_ENV sends
        // all four words.
        for (uint32_t i = 0; i < 20; i++) SB(DISPLAY_ENV_COPY + i, 0xFF);
        // With no action given the fake just records its calls, which gp1_words reads back in
        // order.
        sandbox_fake(GP1_WRITE);
        sandbox_fake(ENQUEUE, [](const sandbox_args&) { R[2] = 0; });
    }
    static void video(uint32_t mode) { guest_data_plant_values("video_mode_word", {mode}); }
    static std::vector<uint32_t> gp1_words() {
        std::vector<uint32_t> w;
        for (const auto& a : sandbox_fake_calls(GP1_WRITE)) w.push_back(a.a[0]);
        return w;
    }
    static void halves(uint32_t at, std::vector<int16_t> v) {
        for (size_t i = 0; i < v.size(); i++) SH(at + 2 * (uint32_t)i, (uint16_t)v[i]);
    }
};

// ---------------------------------------------------------------------------
// Display environment

struct display_case {
    const char* what;
    uint32_t video;
    // A screen width or height of 0 stands for the default, 256 units or 240 lines.
    std::vector<int16_t> area, screen; // x, y, w, h each
    uint8_t interlace, depth24, reverse;
    std::vector<uint32_t> gp1; // everything sent after an erased copy
};
// Horizontally a screen unit is 10 clocks: x = 0 starts at 608 and the default width ends at 608 +
// 2560 = 3168. Ends are counted from the start before clamping: x = -20 gives 408, raised to 500,
// but the end is 408 + 2560 = 2968. Likewise y = -30 starts at 16 and ends at -14 + 240 = 226.
// Both horizontal ends stop at 3290. A height of 1 still ends two lines below the start, at 18. At
// 60 Hz the start stops at 256 and the end at 258, at 50 Hz at 310 and 312.
const display_case display_cases[] = {
    {"default screen, 60 Hz", 0, {0, 0, 320, 240}, {0, 0, 0, 0}, 0, 0, 0,
     {0x05000000u, 0x06C60260u, 0x07040010u, 0x08000001u}},
    {"default screen, 50 Hz", 1, {0, 0, 320, 256}, {0, 0, 0, 0}, 0, 0, 0,
     {0x05000000u, 0x06C60260u, 0x07040C13u, 0x08000009u}},
    {"left of the picture", 0, {0, 240, 256, 240}, {-20, 0, 0, 0}, 0, 0, 0,
     {0x0503C000u, 0x06B981F4u, 0x07040010u, 0x08000000u}},
    {"right of the picture", 0, {0, 0, 256, 240}, {300, 0, 0, 0}, 0, 0, 0,
     {0x05000000u, 0x06CDACDAu, 0x07040010u, 0x08000000u}},
    {"too wide a picture", 0, {0, 0, 256, 240}, {0, 0, 300, 0}, 0, 0, 0,
     {0x05000000u, 0x06CDA260u, 0x07040010u, 0x08000000u}},
    {"above the picture", 0, {0, 0, 256, 240}, {0, -30, 0, 0}, 0, 0, 0,
     {0x05000000u, 0x06C60260u, 0x07038810u, 0x08000000u}},
    {"below the picture, 60 Hz", 0, {0, 0, 256, 240}, {0, 300, 0, 0}, 0, 0, 0,
     {0x05000000u, 0x06C60260u, 0x07040900u, 0x08000000u}},
    {"below the picture, 50 Hz", 1, {0, 0, 256, 240}, {0, 300, 0, 0}, 0, 0, 0,
     {0x05000000u, 0x06C60260u, 0x0704E136u, 0x08000008u}},
    {"one line high", 0, {0, 0, 256, 240}, {0, 0, 0, 1}, 0, 0, 0,
     {0x05000000u, 0x06C60260u, 0x07004810u, 0x08000000u}},
    {"640 x 480 interlaced", 0, {0, 0, 640, 480}, {0, 0, 0, 0}, 1, 0, 0,
     {0x05000000u, 0x06C60260u, 0x07040010u, 0x08000027u}},
    {"368 wide, 24-bit", 0, {0, 0, 368, 240}, {0, 0, 0, 0}, 0, 1, 0,
     {0x05000000u, 0x06C60260u, 0x07040010u, 0x08000050u}},
    {"512 wide, reversed", 0, {1000, 600, 512, 240}, {0, 0, 0, 0}, 0, 0, 1,
     {0x050963E8u, 0x06C60260u, 0x07040010u, 0x08000082u}},
    {"257 lines at 60 Hz are 480", 0, {0, 0, 280, 257}, {0, 0, 0, 0}, 0, 0, 0,
     {0x05000000u, 0x06C60260u, 0x07040010u, 0x08000024u}},
    {"288 lines at 50 Hz are not", 1, {0, 0, 352, 288}, {0, 0, 0, 0}, 0, 0, 0,
     {0x05000000u, 0x06C60260u, 0x07040C13u, 0x08000009u}},
};

// In the mode word a width of 320 gives 1, 512 gives 2, 640 gives 3 and 368 gives 0x40; 50 Hz adds
// 8, 24-bit colour 0x10 and the reverse flag 0x80. Height alone can add 0x24: 257 lines at 60 Hz
// do so with the interlace byte at 0.
TEST_F(GpuEnvironment, DisplayEnvironmentSendsTheClampedDisplayWordsInBothVideoModes) {
    for (const auto& c : display_cases) {
        SCOPED_TRACE(c.what);
        // The copy has to be erased again for each case, otherwise words that match the case
        // before would not be sent.
        SetUp();
        video(c.video);
        SB(REVERSE_FLAG, c.reverse);
        halves(DISP, c.area);
        halves(DISP + 8, c.screen);
        // Byte 18 starts as 0xAA, so the video mode found there afterwards must have been written
        // by the call. The copy contains it too, so it is taken after that write.
        guest_write_words(DISP + 16, {(uint32_t)c.interlace | (uint32_t)c.depth24 << 8 | 0xAA0000u});
        EXPECT_EQ(call(PUT_DISP_ENV, DISP), DISP);
        EXPECT_EQ(gp1_words(), c.gp1);
        EXPECT_EQ(LBU(DISP + 18), c.video) << "the video mode is kept in the record";
        EXPECT_EQ(guest_read(DISPLAY_ENV_COPY, 20), guest_read(DISP, 20)) << "the current copy";
    }
}

TEST_F(GpuEnvironment, DisplayEnvironmentSendsOnlyWhatChanged) {
    halves(DISP, {0, 0, 320, 240});
    halves(DISP + 8, {0, 0, 0, 0});
    guest_write_words(DISP + 16, {0});
    size_t seen = 0;
    // The fake's record grows through the whole test; this returns just the words added since the
    // last look.
    auto sent = [&] {
        std::vector<uint32_t> all = gp1_words();
        std::vector<uint32_t> last(all.begin() + (long)seen, all.end());
        seen = all.size();
        return last;
    };
    call(PUT_DISP_ENV, DISP);
    EXPECT_EQ(sent().size(), 4u) << "after an erased copy, all four";
    call(PUT_DISP_ENV, DISP);
    EXPECT_EQ(sent(), (std::vector<uint32_t>{0x05000000u})) << "the same again: the start only";
    // A change in this byte sends the mode word again, although its value stays 0x08000001.
    SB(DISP + 19, 1); // the spare byte
    call(PUT_DISP_ENV, DISP);
    EXPECT_EQ(sent(), (std::vector<uint32_t>{0x05000000u, 0x08000001u}));
    halves(DISP, {0, 256, 320, 240}); // another start, the same mode word
    call(PUT_DISP_ENV, DISP);
    EXPECT_EQ(sent(), (std::vector<uint32_t>{0x05040000u, 0x08000001u})) << "the display area takes part";
    // Now the two range words go out together, even though the horizontal one is unchanged, and
    // the mode word stays away.
    halves(DISP + 8, {0, 8, 0, 0});
    call(PUT_DISP_ENV, DISP);
    EXPECT_EQ(sent(), (std::vector<uint32_t>{0x05040000u, 0x06C60260u, 0x07040818u})) << "y1 24, y2 clamped to 258";
}

// ---------------------------------------------------------------------------
// Draw environment packets

struct packet_case {
    const char* what;
    uint32_t routine;
    std::vector<int16_t> clip, offset;
    uint8_t fill;
    std::vector<uint32_t> words; // after the tag
};
constexpr uint32_t E1 = 0xE100060Au; // page 10, dithered, drawing into the displayed area
// A size of 16 becomes the five-bit mask 30, the low bits of -16 / 8, once for the width and once
// for the height.
constexpr uint32_t E2 = 0xE20003DEu; // a 16 x 16 window at 0, 0
// The bottom right corner is inclusive: 0 + 320 - 1 = 319. The applied packet uses a VRAM fill,
// 0x02, at the absolute corner when x and width are multiples of 64. Otherwise a drawn rectangle,
// 0x60, is used, placed relative to the drawing offset: 64 - 10 = 54 and 0 - 20 = -20. The game's
// builder draws a rectangle even when aligned. Clamping comes before the alignment test: a width
// of 1024 becomes 1023 and so is no longer a multiple of 64. A negative size becomes 0.
const packet_case packet_cases[] = {
    {"no fill", DRAW_ENV_PACKET, {0, 0, 320, 240}, {0, 0}, 0,
     {0xE3000000u, 0xE403BD3Fu, 0xE5000000u, E1, E2, 0xE6000000u}},
    {"no fill, applied", APPLIED_ENV_PACKET, {0, 256, 320, 240}, {0, 256}, 0,
     {0xE3040000u, 0xE407BD3Fu, 0xE5080000u, E1, E2, 0xE6000000u}},
    {"aligned fill, game's builder", DRAW_ENV_PACKET, {64, 0, 256, 240}, {10, 20}, 1,
     {0xE3000040u, 0xE403BD3Fu, 0xE500A00Au, E1, E2, 0xE6000000u, 0x60302010u, 0xFFEC0036u, 0x00F00100u}},
    {"aligned fill, applied", APPLIED_ENV_PACKET, {64, 0, 256, 240}, {10, 20}, 1,
     {0xE3000040u, 0xE403BD3Fu, 0xE500A00Au, E1, E2, 0xE6000000u, 0x02302010u, 0x00000040u, 0x00F00100u}},
    {"unaligned x, applied", APPLIED_ENV_PACKET, {32, 0, 256, 240}, {0, 0}, 1,
     {0xE3000020u, 0xE403BD1Fu, 0xE5000000u, E1, E2, 0xE6000000u, 0x60302010u, 0x00000020u, 0x00F00100u}},
    {"unaligned width, applied", APPLIED_ENV_PACKET, {0, 0, 100, 50}, {0, 0}, 1,
     {0xE3000000u, 0xE400C463u, 0xE5000000u, E1, E2, 0xE6000000u, 0x60302010u, 0x00000000u, 0x00320064u}},
    {"whole VRAM, clamped", APPLIED_ENV_PACKET, {0, 0, 1024, 512}, {0, 0}, 1,
     {0xE3000000u, 0xE407FFFFu, 0xE5000000u, E1, E2, 0xE6000000u, 0x60302010u, 0x00000000u, 0x01FF03FFu}},
    {"negative size", DRAW_ENV_PACKET, {8, 8, -5, -5}, {0, 0}, 1,
     {0xE3002008u, 0xE4000802u, 0xE5000000u, E1, E2, 0xE6000000u, 0x60302010u, 0x00080008u, 0x00000000u}},
};

TEST_F(GpuEnvironment, DrawEnvironmentPacketsWithAndWithoutFill) {
    for (const auto& c : packet_cases) {
        SCOPED_TRACE(c.what);
        halves(ENV, c.clip);
        halves(ENV + 8, c.offset);
        halves(ENV + 12, {0, 0, 16, 16});
        SH(ENV + 20, 10);
        SB(ENV + 22, 1);
        SB(ENV + 23, 1);
        SB(ENV + 24, c.fill);
        guest_write(ENV + 25, "\x10\x20\x30", 3);
        // The longest packet takes a tag and nine words, so at least two of these twelve must
        // survive.
        for (uint32_t i = 0; i < 12; i++) SW(BUF + 4 * i, 0xEEEEEEEEu);
        SW(BUF, 0x00123456u);
        uint32_t length = (uint32_t)c.words.size();
        EXPECT_EQ(call(c.routine, BUF, ENV), length);
        EXPECT_EQ(LW(BUF), length << 24 | 0x123456u) << "the length, the link left as it was";
        for (uint32_t i = 0; i < length; i++) EXPECT_EQ(LW(BUF + 4 + 4 * i), c.words[i]) << i;
        EXPECT_EQ(LW(BUF + 4 + 4 * length), 0xEEEEEEEEu) << "nothing after the packet";
    }
}

TEST_F(GpuEnvironment, ApplyingADrawEnvironmentQueuesItsEndedPacketAndKeepsACopy) {
    // Corner and offset are both 64, so a fill relative to the offset would land at 0 and an
    // absolute one at 64.
    halves(ENV, {64, 0, 256, 240});
    halves(ENV + 8, {64, 0});
    halves(ENV + 12, {0, 0, 0, 0});
    SH(ENV + 20, 10);
    SB(ENV + 22, 1);
    SB(ENV + 23, 0);
    SB(ENV + 24, 1);
    guest_write(ENV + 25, "\x01\x02\x03", 3);
    // A link that must be replaced by the end mark 0xFFFFFF; the builder called alone leaves the
    // link as it was.
    SW(ENV + 28, 0x00ABCDEFu);
    EXPECT_EQ(call(PUT_DRAW_ENV, ENV), ENV);
    ASSERT_EQ(sandbox_fake_calls(ENQUEUE).size(), 1u);
    const sandbox_args& e = sandbox_fake_calls(ENQUEUE)[0];
    EXPECT_EQ(e.a[0], LINKED_LIST);
    EXPECT_EQ(e.a[1], ENV + 28);
    // The packet area is the last 64 of the environment's 92 bytes, from offset 28.
    EXPECT_EQ(e.a[2], 64u) << "the queue copies the packet area";
    EXPECT_EQ(e.a[3], 0u);
    EXPECT_EQ(LW(ENV + 28), 0x09FFFFFFu) << "ended, length 9";
    // Past the tag and the six environment words, 4 + 24 = 28 bytes into the packet.
    EXPECT_EQ(LW(ENV + 28 + 28), 0x02030201u) << "a VRAM fill: 64-aligned";
    EXPECT_EQ(LW(ENV + 28 + 32), 0x00000040u) << "at the absolute corner";
    // The copy includes the packet area as built.
    EXPECT_EQ(guest_read(DRAW_ENV_COPY, 92), guest_read(ENV, 92));
}

// ---------------------------------------------------------------------------
// Environment words

struct corner_case {
    int32_t x, y;
    uint32_t top_left;
};
// x sits in the low ten bits and y above it: 5000, 3 becomes 1023 | 3 << 10 = 0xFFF.
const corner_case corner_cases[] = {
    {0, 0, 0xE3000000u},     {1023, 511, 0xE307FFFFu}, {1024, 512, 0xE307FFFFu}, {-1, -1, 0xE3000000u},
    {5000, 3, 0xE3000FFFu},  {0x10005, 2, 0xE3000805u}, // only the low 16 bits count
};

TEST_F(GpuEnvironment, DrawAreaCornerWordsClampToTheVramLimits) {
    for (const auto& c : corner_cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(call(AREA_TOP_LEFT, (uint32_t)c.x, (uint32_t)c.y), c.top_left);
        // Both routines clamp alike, so the words differ by the command byte alone, E3 against E4.
        EXPECT_EQ(call(AREA_BOTTOM_RIGHT, (uint32_t)c.x, (uint32_t)c.y), c.top_left + 0x01000000u);
    }
    set_limits(640, 480);
    EXPECT_EQ(call(AREA_BOTTOM_RIGHT, 1000, 1000), 0xE4077E7Fu) << "639, 479";
}

TEST_F(GpuEnvironment, TextureWindowAndDrawModeAndOffsetWords) {
    // A null window pointer gives a zero word, while a window of all zeros still gives an E2
    // command.
    EXPECT_EQ(call(WINDOW_WORD, 0), 0u);
    halves(WIN, {0, 0, 16, 16});
    EXPECT_EQ(call(WINDOW_WORD, WIN), 0xE20003DEu);
    halves(WIN, {0, 0, 0, 0});
    EXPECT_EQ(call(WINDOW_WORD, WIN), 0xE2000000u) << "no window";
    halves(WIN, {264, 520, 32, 64}); // offsets from the low bytes: 8 and 8
    // The masks are 28 for width 32 and 24 for height 64, the low five bits of -4 and -8; both
    // offsets are 8 / 8 = 1.
    EXPECT_EQ(call(WINDOW_WORD, WIN), 0xE2000000u | 28 | 24 << 5 | 1 << 10 | 1 << 15);
    // The arguments are the drawing-into-display flag, the dither flag and the page. A flag counts
    // as set for any non-zero value, as 7 shows below.
    EXPECT_EQ(call(DRAW_MODE_WORD, 0, 0, 0xFFFF), 0xE10009FFu);
    EXPECT_EQ(call(DRAW_MODE_WORD, 1, 0, 0), 0xE1000400u);
    EXPECT_EQ(call(DRAW_MODE_WORD, 0, 7, 0), 0xE1000200u);
    // Each offset keeps 11 bits: -1 becomes 0x7FF and 3 << 11 adds 0x1800. In the next call 0x800
    // is cut to 0.
    EXPECT_EQ(call(OFFSET_WORD, 0xFFFFFFFFu, 3), 0xE5001FFFu);
    EXPECT_EQ(call(OFFSET_WORD, 1024, 0x800), 0xE5000400u);
}

TEST_F(GpuEnvironment, DrawModePacketHasLengthTwoAndKeepsItsLink) {
    SW(BUF, 0x00456789u);
    halves(WIN, {0, 0, 16, 16});
    // Five arguments, so the window's address travels on the stack. The answer is the last word of
    // the packet.
    EXPECT_EQ(call_args(DRAW_MODE_PACKET, {BUF, 1, 1, 0x1234A, WIN}), 0xE20003DEu);
    EXPECT_EQ(LW(BUF), 0x02456789u);
    EXPECT_EQ(LW(BUF + 4), 0xE100074Au) << "the page's low 16 bits, AND 0x9FF";
    EXPECT_EQ(LW(BUF + 8), 0xE20003DEu);
    EXPECT_EQ(call_args(DRAW_MODE_PACKET, {BUF, 0, 0, 0, 0}), 0u);
    EXPECT_EQ(LW(BUF + 8), 0u) << "no window: a no-operation word";
}

// ---------------------------------------------------------------------------
// Defaults

TEST_F(GpuEnvironment, DrawEnvironmentDefaultsAllowDrawingIntoTheDisplayForOneFieldsHeight) {
    struct dcase {
        uint32_t video;
        int16_t h;
        uint8_t on_display;
    };
    // The tallest height that still allows drawing into the display is 256 at 60 Hz and 288 at 50
    // Hz; one line more clears the flag.
    for (const dcase& c : {dcase{0, 240, 1}, dcase{0, 256, 1}, dcase{0, 257, 0}, dcase{1, 288, 1}, dcase{1, 289, 0}}) {
        SCOPED_TRACE(testing::Message() << c.video << " " << c.h);
        video(c.video);
        for (uint32_t i = 0; i < 92; i++) SB(ENV + i, 0x5A);
        EXPECT_EQ(call_args(DEF_DRAW_ENV, {ENV, 16, 32, 320, (uint32_t)(int32_t)c.h}), ENV);
        std::vector<uint8_t> head = guest_read(ENV, 28);
        // In bytes: the clip rectangle, the offset equal to its corner, an empty texture window,
        // page 10, dithering on, the display flag, then no fill and a black colour. 320 appears as
        // 64, 1.
        std::vector<uint8_t> expected = {16, 0, 32, 0, 64, 1, (uint8_t)c.h, (uint8_t)(c.h >> 8), 16, 0, 32, 0, 0, 0,
                                         0,  0, 0,  0, 0,  0, 10,           0,                   1,  c.on_display, 0, 0, 0, 0};
        EXPECT_EQ(head, expected);
        for (uint32_t i = 28; i < 92; i++) ASSERT_EQ(LBU(ENV + i), 0x5Au) << "the packet area is not touched";
    }
}

TEST_F(GpuEnvironment, DisplayEnvironmentDefaults) {
    // Non-zero filler, so the zeros expected for the screen area and the flags must have been
    // written by the call.
    for (uint32_t i = 0; i < 20; i++) SB(DISP + i, 0x5A);
    EXPECT_EQ(call_args(DEF_DISP_ENV, {DISP, 0, 256, 320, 240}), DISP);
    EXPECT_EQ(guest_read(DISP, 20), (std::vector<uint8_t>{0, 0, 0, 1, 64, 1, 240, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

} // namespace

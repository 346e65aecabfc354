// Texture pages, palettes and TIM headers, and the packet and ordering-table routines: the
// two attributes, the uploads' rectangles (through a fake of the upload front end), the
// header reader, the link order and the packet headers and lengths.
#include <gtest/gtest.h>

#include <vector>

#include "tests/recomp/lib_gpu_support.h"

namespace {

using namespace gpu_lib;

// Guest addresses of the routines under test. Each is entered through call or call_args with its
// arguments as the guest passes them, so a test sees a routine's return value, the guest memory it
// wrote and the uploads it asked for.
constexpr uint32_t TPAGE = 0x800A2938u;
constexpr uint32_t CLUT = 0x800A2974u;
constexpr uint32_t LOAD_TPAGE = 0x800A362Cu;
constexpr uint32_t LOAD_CLUT256 = 0x800A3714u;
constexpr uint32_t LOAD_CLUT16 = 0x800A3778u;
constexpr uint32_t TIM_HEADER = 0x800A438Cu;

constexpr uint32_t SET_SEMI = 0x800A29C8u;
constexpr uint32_t SET_POLY_FT4 = 0x800A29F0u;
constexpr uint32_t SET_SPRT8 = 0x800A2A04u;
constexpr uint32_t VRAM_COPY = 0x800A2A2Cu;
constexpr uint32_t INLINE_UPLOAD = 0x800A2A8Cu;

// Scratch blocks of guest RAM. DATA is passed on as an address and never filled, since the uploads
// here are faked and no pixel is read from it.
constexpr uint32_t DATA = 0x80120000u;
constexpr uint32_t TIM = 0x80121000u;
constexpr uint32_t INFO = 0x80122000u;
constexpr uint32_t P = 0x80123000u;
constexpr uint32_t RECT = 0x80124000u;

class GpuTexture : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        fake_uploads();
    }
};

// ---------------------------------------------------------------------------
// Attributes and uploads

struct tpage_case {
    uint32_t mode, semi, x, y, attribute;
};
// The attribute is x / 64 in bits 0-3, bit 8 of y in bit 4, semi in bits 5-6, mode in bits 7-8 and
// bit 9 of y in bit 11. For mode 2, semi 1, x 320, y 256 that is 0x100 + 0x20 + 0x10 + 5 = 0x135.
const tpage_case tpage_cases[] = {
    {0, 0, 640, 0, 0x000A}, {2, 1, 320, 256, 0x0135}, {1, 3, 960, 768, 0x08FF}, {0, 0, 0, 512, 0x0800},
    {7, 7, 1023, 1023, 0x09FF}, // each field keeps its own bits
};

TEST_F(GpuTexture, TexturePageAttribute) {
    for (const auto& c : tpage_cases) EXPECT_EQ(call(TPAGE, c.mode, c.semi, c.x, c.y), c.attribute) << c.x << "," << c.y;
}

struct clut_case {
    uint32_t x, y, attribute;
};
// The attribute is y << 6 | x >> 4 cut to 16 bits: (256, 500) gives 0x7D00 | 0x10. A y of 1024
// shifts out of the halfword and an x of 15 loses its low four bits, so both of those cases give
// 0.
const clut_case clut_cases[] = {{0, 480, 0x7800}, {256, 500, 0x7D10}, {1008, 511, 0x7FFF}, {0, 1024, 0}, {15, 0, 0}};

TEST_F(GpuTexture, PaletteAttribute) {
    for (const auto& c : clut_cases) EXPECT_EQ(call(CLUT, c.x, c.y), c.attribute) << c.x << "," << c.y;
}

// texels is the width asked for, while the recorded rectangle counts 16-bit pixels: four texels to
// a pixel in mode 0, two in mode 1, one in mode 2. So 256 texels become 64 pixels, and an odd 255
// in mode 1 rounds down to 127.
struct load_case {
    uint32_t mode;
    uint32_t texels;
    std::vector<upload> uploaded;
    uint32_t attribute;
};
const load_case load_cases[] = {
    {0, 256, {{640, 256, 64, 32, DATA}}, 0x001A},
    {1, 255, {{640, 256, 127, 32, DATA}}, 0x009A},
    {2, 100, {{640, 256, 100, 32, DATA}}, 0x011A},
    // No width for another colour mode: nothing is uploaded, the attribute is still given.
    {3, 100, {}, 0x019A},
    {0xFFFFFFFFu, 100, {}, 0x019A},
};

TEST_F(GpuTexture, TexturePageUploadDividesTheWidthByTheColourMode) {
    for (const auto& c : load_cases) {
        SCOPED_TRACE(c.mode);
        recorded_uploads.clear();
        EXPECT_EQ(call_args(LOAD_TPAGE, {DATA, c.mode, 0, 640, 256, c.texels, 32}), c.attribute);
        EXPECT_EQ(recorded_uploads, c.uploaded);
    }
    recorded_uploads.clear();
    // An arithmetic shift would give -2 here, so this case tells a signed division from a shift.
    call_args(LOAD_TPAGE, {DATA, 0, 0, 0, 0, 0xFFFFFFF9u, 1}); // -7 texels: -1 by truncation
    EXPECT_EQ(recorded_uploads, (std::vector<upload>{{0, 0, -1, 1, DATA}}));
}

TEST_F(GpuTexture, PaletteUploadsTakeOneRowOfTheirEntries) {
    EXPECT_EQ(call(LOAD_CLUT256, DATA, 0, 480), 0x7800u);
    EXPECT_EQ(call(LOAD_CLUT16, DATA + 512, 256, 500), 0x7D10u);
    EXPECT_EQ(recorded_uploads, (std::vector<upload>{{0, 480, 256, 1, DATA}, {256, 500, 16, 1, DATA + 512}}));
}

// ---------------------------------------------------------------------------
// TIM headers

TEST_F(GpuTexture, TimHeaderWithoutPaletteLeavesThePaletteFieldsAlone) {
    // The address passed names the flag word. After it comes a block of length, x and y, w and h,
    // then data, so the pixels start 4 + 12 bytes in. The 0xCC filling shows which bytes of the
    // result were written.
    guest_write_words(TIM, {0x2, 12 + 64, 0x01000280u, 0x00100020u});
    for (uint32_t i = 0; i < 28; i++) SB(INFO + i, 0xCC);
    call(TIM_HEADER, TIM, INFO);
    EXPECT_EQ(LW(INFO), 2u);
    EXPECT_EQ(guest_read(INFO + 4, 8), (std::vector<uint8_t>{0x80, 0x02, 0x00, 0x01, 0x20, 0x00, 0x10, 0x00}));
    EXPECT_EQ(LW(INFO + 12), TIM + 4 + 12);
    for (uint32_t i = 16; i < 28; i++) EXPECT_EQ(LBU(INFO + i), 0xCCu) << i;
}

TEST_F(GpuTexture, TimHeaderFindsThePixelsAfterAPaletteBlockOfAnyWordLength) {
    for (uint32_t clut_length : {12u + 32, 12u + 512, 12u + 36, 12u + 38}) {
        SCOPED_TRACE(clut_length);
        guest_write_words(TIM, {0x8, clut_length, 0x01E00000u, 0x00010010u});
        // The palette block's length is cut to whole words before it is skipped: 12 + 38 = 50
        // bytes moves on by 48, so the pixel block is planted at TIM + 52.
        uint32_t pixels = TIM + 4 + (clut_length & ~3u);
        guest_write_words(pixels, {12 + 128, 0x01000140u, 0x00200008u});
        call(TIM_HEADER, TIM, INFO);
        EXPECT_EQ(LW(INFO), 8u);
        EXPECT_EQ(LW(INFO + 16), 0x01E00000u) << "palette x, y";
        EXPECT_EQ(LW(INFO + 20), 0x00010010u) << "palette w, h";
        EXPECT_EQ(LW(INFO + 24), TIM + 16);
        EXPECT_EQ(LW(INFO + 4), 0x01000140u);
        EXPECT_EQ(LW(INFO + 8), 0x00200008u);
        EXPECT_EQ(LW(INFO + 12), pixels + 12);
    }
}

// ---------------------------------------------------------------------------
// Packets and links

TEST_F(GpuTexture, LinkedPacketsComeBeforeTheOnesLinkedEarlier) {
    // A packet's first word holds its length in the top byte and a 24-bit link below. Linking
    // copies the entry's link into the packet and points the entry at the packet, so the chain
    // runs P3, P2, P1, end. The stale link 0xABCDEF in P2 must go while its length 9 stays.
    constexpr uint32_t ENTRY = 0x80125000u, P1 = 0x80125100u, P2 = 0x80125200u, P3 = 0x80125300u;
    SW(ENTRY, 0x00FFFFFFu);
    SW(P1, 0x03000000u);
    SW(P2, 0x09ABCDEFu);
    SW(P3, 0x04000000u);
    for (uint32_t p : {P1, P2, P3}) call(ADD_PRIM, ENTRY, p);
    EXPECT_EQ(LW(ENTRY), P3 & 0xFFFFFFu) << "the entry's length byte stays 0";
    EXPECT_EQ(LW(P3), 0x04000000u | (P2 & 0xFFFFFFu));
    EXPECT_EQ(LW(P2), 0x09000000u | (P1 & 0xFFFFFFu));
    EXPECT_EQ(LW(P1), 0x03FFFFFFu);
}

// The code is the top byte of the second word, so bit one is 0x02000000 there and 0x74 becomes
// 0x76. Clearing twice shows that the bit is cleared and not toggled.
TEST_F(GpuTexture, SemiTransparencySwitchesBitOneOfTheCode) {
    SW(P, 0x03123456u);
    SW(P + 4, 0x74112233u);
    call(SET_SEMI, P, 1);
    EXPECT_EQ(LW(P + 4), 0x76112233u);
    call(SET_SEMI, P, 0);
    EXPECT_EQ(LW(P + 4), 0x74112233u);
    call(SET_SEMI, P, 0);
    EXPECT_EQ(LW(P + 4), 0x74112233u);
    EXPECT_EQ(LW(P), 0x03123456u);
}

TEST_F(GpuTexture, HeaderInitialisersWriteLengthAndCodeOnly) {
    struct hcase {
        uint32_t routine, tag, word;
    };
    for (const hcase& c : {hcase{SET_POLY_FT4, 0x09ABCDEFu, 0x2C445566u}, hcase{SET_SPRT8, 0x03ABCDEFu, 0x74445566u},
                           hcase{SET_TILE, 0x03ABCDEFu, 0x60445566u}}) {
        // The old top bytes, the link, the colour and the third word are all planted, so a store
        // wider than the length or code byte would show.
        SW(P, 0xFFABCDEFu);
        SW(P + 4, 0x00445566u);
        SW(P + 8, 0x12345678u);
        call(c.routine, P);
        EXPECT_EQ(LW(P), c.tag);
        EXPECT_EQ(LW(P + 4), c.word);
        EXPECT_EQ(LW(P + 8), 0x12345678u);
    }
}

TEST_F(GpuTexture, VramCopyPacketIsEmptyForAnEmptySource) {
    // The size word has the width in its low half: 32x16, then a zero width, then a zero height.
    // An empty source gets length 0, which leaves the packet linked but sends nothing, although
    // its five words are still written.
    for (uint32_t wh : {0x00100020u, 0x00100000u, 0x00000020u}) {
        SW(P, 0x00456789u);
        SW(RECT, 0x00200040u);
        SW(RECT + 4, wh);
        call(VRAM_COPY, P, RECT, 0x140, 0x1F0);
        EXPECT_EQ(LW(P), (wh == 0x00100020u ? 0x05000000u : 0) | 0x456789u);
        EXPECT_EQ(LW(P + 4), 0x01000000u);
        EXPECT_EQ(LW(P + 8), 0x80000000u);
        EXPECT_EQ(LW(P + 12), 0x00200040u);
        EXPECT_EQ(LW(P + 16), 0x01F00140u);
        EXPECT_EQ(LW(P + 20), wh);
    }
}

struct inline_case {
    int16_t w, h;
    uint32_t length; // 0: too large
};
// The length is three command words, the pixels rounded up to words, and one closing word. 4x6 is
// 24 pixels, 12 words, so 16; 5x5 needs 13 words and is refused with 0. A negative size is refused
// too, while an empty one keeps its 4 words.
const inline_case inline_cases[] = {{4, 6, 16}, {5, 5, 0}, {1, 1, 5}, {3, 1, 6}, {-2, 3, 0}, {0, 7, 4}};

TEST_F(GpuTexture, InlineUploadPacketCarriesAtMostTwelveWords) {
    for (const auto& c : inline_cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        for (uint32_t i = 0; i < 18; i++) SW(P + 4 * i, 0xEEEEEEEEu);
        SW(P, 0x00456789u);
        SH(RECT, 8);
        SH(RECT + 2, 9);
        SH(RECT + 4, (uint16_t)c.w);
        SH(RECT + 6, (uint16_t)c.h);
        call(INLINE_UPLOAD, P, RECT);
        EXPECT_EQ(LW(P), c.length << 24 | 0x456789u);
        EXPECT_EQ(LW(P + 4), 0xA0000000u);
        EXPECT_EQ(LW(P + 8), 0x00090008u);
        EXPECT_EQ(LW(P + 12), LW(RECT + 4));
        for (uint32_t i = 4; i < 18; i++) {
            // The pixel words stay as planted, for the caller to fill. The closing word lies at
            // index length, directly after them, and a refused packet has none.
            uint32_t expected = c.length != 0 && i == c.length ? 0x01000000u : 0xEEEEEEEEu;
            EXPECT_EQ(LW(P + 4 * i), expected) << i;
        }
    }
}

} // namespace

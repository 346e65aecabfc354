// The debug font: its upload, the streams' shares of the two pools and their packets, the
// selector, and the printer with its conversions, its width and zero flag, its refusal once
// a stream is full (without a store past the share), its dispatch through the planted table
// and digit characters, and its entries resumed in a running printer's frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recomp/lib_gpu_support.h"

namespace {

using namespace gpu_lib;

constexpr uint32_t SELECT = 0x800A2E58u;
constexpr uint32_t OPEN = 0x800A2F38u;
constexpr uint32_t PRINT = 0x800A31F0u;
// Addresses inside the printer's own code, past its start. The conversion table holds addresses of
// this kind, and the entry tests resume at them directly, so a resumed entry needs the frame and
// registers of a print already under way.
constexpr uint32_t E_DECIMAL = 0x800A3398u, E_HEX = 0x800A3418u, E_CHAR = 0x800A3490u, E_STRING = 0x800A34B0u,
                   E_OUTPUT = 0x800A34D0u;
constexpr uint32_t STRLEN = 0x800A5EC0u;

// Eight records of 48 bytes, 384 in total, which end exactly where OPEN_COUNT begins.
constexpr uint32_t STREAMS = 0x800C78FCu;
constexpr uint32_t OPEN_COUNT = 0x800C7A7Cu;
constexpr uint32_t CURRENT = 0x800C7A80u;
constexpr uint32_t PALETTE = 0x800C7A84u;
constexpr uint32_t IMAGE = 0x800C7C84u;
constexpr uint32_t POOL_COUNT = 0x800C8484u;
// Holds the address of the digit characters, not the characters themselves, so a test can swap the
// digit set by storing another address here.
constexpr uint32_t DIGITS_WORD = 0x800C8488u;
// One byte per character, 1024 in total. The sprite pool follows without a gap at TEXT_POOL +
// 0x400 and holds one 16-byte packet per character, so a store one byte past the text pool would
// damage the first sprite packet.
constexpr uint32_t TEXT_POOL = 0x8013BB18u;
constexpr uint32_t SPRITE_POOL = 0x8013BF18u;
constexpr uint32_t FONT_TPAGE = 0x8013FF18u;
constexpr uint32_t FONT_CLUT = 0x8013FF1Au;

constexpr uint32_t DIGITS = 0x80100000u;
constexpr uint32_t FMT = 0x80101000u;
constexpr uint32_t STR = 0x80102000u;


// Offsets used below: 0 to 7 the start of the background packet, 8 the position, 12 the size, 16
// the draw-mode packet, 28 the capacity in characters, 32 the sprite address, 36 the text address,
// 40 the character count, 44 the flag for width 0.
uint32_t rec(uint32_t id) { return STREAMS + 48 * id; }

// Every test starts with the font loaded at (640, 0), no stream open, and the conversion table and
// digits planted in guest memory. Tests then open streams, select one and print, and check the
// results in the stream records and pools.
class DebugFont : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        fake_uploads();
        guest_data_plant("debug_print_table");
        guest_write_string(DIGITS, "0123456789abcdef");
        SW(DIGITS_WORD, DIGITS);
        // A marker value: a test can tell a hook that was left alone from one that was pointed at
        // the printer.
        SW(PRINT_HOOK, 0x80012345u);
        call(LOAD_FONT, 640, 0);
    }
    // The int16_t parameters are sign-extended on their way to 32-bit argument words, so a
    // negative coordinate arrives as a negative word. The result is the new stream's id, or
    // 0xFFFFFFFF once eight are open.
    uint32_t open(int16_t x, int16_t y, int16_t w, int16_t h, uint32_t background, int32_t capacity) {
        return call_args(OPEN, {(uint32_t)x, (uint32_t)y, (uint32_t)w, (uint32_t)h, background, (uint32_t)capacity});
    }
    // Prints into the current stream with the format first.
    uint32_t print(const std::string& format, std::vector<uint32_t> values = {}) {
        guest_write_string(FMT, format);
        // The printer accepts either a stream id or a format as its first argument. Putting the
        // format first selects the current stream, and the values follow from the second argument
        // on.
        values.insert(values.begin(), FMT);
        return call_args(PRINT, values);
    }
    static std::string text(uint32_t id) {
        uint32_t t = LW(rec(id) + 36);
        // A refused character leaves the count one above the capacity, so the loop is bounded by
        // both. With capacity 5 and count 6 it reads 5 bytes and stays out of the next stream's
        // share.
        int32_t n = (int32_t)LW(rec(id) + 40), cap = (int32_t)LW(rec(id) + 28);
        std::string s;
        for (int32_t i = 0; i < n && i < cap; i++) s += (char)LBU(t + (uint32_t)i);
        return s;
    }
    static int32_t count(uint32_t id) { return (int32_t)LW(rec(id) + 40); }
};

// ---------------------------------------------------------------------------
// Font and streams

TEST_F(DebugFont, LoadingUploadsTheFontAndItsPaletteAndClosesEveryStream) {
    // The records and counters are dirtied first, so the zeros found afterwards must come from the
    // load and the values still standing show what it leaves alone.
    for (uint32_t i = 0; i < 384; i++) SB(STREAMS + i, 0x77);
    SW(OPEN_COUNT, 5);
    SW(CURRENT, 3);
    SW(POOL_COUNT, 100);
    // SetUp has already loaded the font once, and its two uploads would otherwise be in the list
    // as well.
    recorded_uploads.clear();
    call(LOAD_FONT, 960, 256);
    EXPECT_EQ(recorded_uploads, (std::vector<upload>{{960, 384, 16, 1, PALETTE}, {960, 256, 32, 32, IMAGE}}))
        << "the palette 128 lines below, the image 128 4-bit pixels (32 VRAM pixels) wide";
    EXPECT_EQ(LHU(FONT_CLUT), 0x603Cu) << "384 << 6 | 960 >> 4";
    EXPECT_EQ(LHU(FONT_TPAGE), 0x001Fu) << "x 960, y 256, 4-bit, rate 0";
    for (uint32_t i = 0; i < 384; i++) ASSERT_EQ(LBU(STREAMS + i), 0u) << i;
    EXPECT_EQ(LW(OPEN_COUNT), 0u);
    EXPECT_EQ(LW(CURRENT), 3u);
    EXPECT_EQ(LW(POOL_COUNT), 100u);
}

TEST_F(DebugFont, OpeningAStreamPreparesItsPacketsAndTakesItsShare) {
    // Marker bytes over the first four sprite packets and the background packet show which bytes
    // opening a stream writes and which it leaves.
    for (uint32_t i = 0; i < 16 * 4; i++) SB(SPRITE_POOL + i, 0xAB);
    for (uint32_t i = 0; i < 8; i++) SB(rec(0) + i, 0x77);
    EXPECT_EQ(open(16, 16, 304, 224, 0, 1200), 0u);
    uint32_t r = rec(0);
    EXPECT_EQ(guest_read(r, 8), std::vector<uint8_t>(8, 0x77)) << "no background: only the window is written";
    EXPECT_EQ(LW(r + 8), 16u << 16 | 16u);
    EXPECT_EQ(LW(r + 12), 224u << 16 | 304u);
    EXPECT_EQ(LBU(r + 19), 2u) << "the draw-mode packet's length";
    // The mask 0x9FF keeps bits 0 to 8 and bit 11 of the texture page, so bits 9 and 10, dithering
    // and drawing to the display area, stay clear. With the font at (640, 0) the page is 10 and
    // the word is 0xE100000A.
    EXPECT_EQ(LW(r + 20), 0xE1000000u | (LHU(FONT_TPAGE) & 0x9FFu));
    EXPECT_EQ(LW(r + 24), 0xE2000000u) << "a 256 x 256 window: no masking";
    EXPECT_EQ(LW(r + 28), 1024u) << "the pools hold 1024 characters";
    EXPECT_EQ(LW(r + 32), SPRITE_POOL);
    EXPECT_EQ(LW(r + 36), TEXT_POOL);
    EXPECT_EQ(LW(r + 40), 0u);
    EXPECT_EQ(LW(r + 44), 0u);
    EXPECT_EQ(LBU(TEXT_POOL), 0u);
    for (uint32_t s = 0; s < 4; s++) {
        uint32_t p = SPRITE_POOL + 16 * s;
        // Three words follow the link word, which makes up the 16 bytes of a packet. Code 0x74 is
        // an opaque textured 8 x 8 sprite.
        EXPECT_EQ(LBU(p + 3), 3u);
        EXPECT_EQ(LBU(p + 7), 0x74u);
        EXPECT_EQ(LHU(p + 14), LHU(FONT_CLUT));
        // The link, colour, position and texture coordinates keep their old bytes: opening fills
        // in just what is the same for each character.
        for (uint32_t b : {0u, 4u, 6u, 8u, 12u, 13u}) EXPECT_EQ(LBU(p + b), 0xABu) << s << " " << b;
    }
    EXPECT_EQ(LHU(SPRITE_POOL + 16 * 1023 + 14), LHU(FONT_CLUT));
    EXPECT_EQ(LW(POOL_COUNT), 1024u);
    EXPECT_EQ(LW(OPEN_COUNT), 1u);

    // The pools are used up: the next stream gets no room, and its text address is the sprite
    // pool's first byte, which must not be written.
    SB(SPRITE_POOL, 0xAB);
    EXPECT_EQ(open(0, 0, 0, 10, 2, 5), 1u);
    uint32_t r1 = rec(1);
    EXPECT_EQ(LW(r1 + 28), 0u);
    EXPECT_EQ(LW(r1 + 36), TEXT_POOL + 1024);
    EXPECT_EQ(LBU(SPRITE_POOL), 0xABu) << "nothing stored past the text pool";
    EXPECT_EQ(LW(r1 + 44), 1u) << "width 0";
    EXPECT_EQ(LBU(r1 + 3), 3u);
    EXPECT_EQ(LW(r1 + 4), 0x62000000u) << "semi-transparent black rectangle";
    EXPECT_EQ(open(0, 0, 8, 8, 1, 5), 2u);
    EXPECT_EQ(LBU(rec(2) + 7), 0x60u) << "any other background is opaque";
}

TEST_F(DebugFont, StreamsShareThePoolsInTheOrderTheyOpen) {
    struct scase {
        int32_t asked, got;
    };
    // Each stream gets what it asks for or what is left, whichever is less, and not below 0: 1000
    // of 1024, then 24 of the 100 asked, then nothing. The text address moves on by one byte per
    // character granted and the sprite address by 16.
    const scase cases[] = {{1000, 1000}, {100, 24}, {5, 0}, {-3, 0}};
    uint32_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        uint32_t before = LW(POOL_COUNT);
        EXPECT_EQ(open(0, 0, 8, 8, 0, c.asked), id);
        EXPECT_EQ((int32_t)LW(rec(id) + 28), c.got);
        EXPECT_EQ(LW(rec(id) + 36), TEXT_POOL + before);
        EXPECT_EQ(LW(rec(id) + 32), SPRITE_POOL + 16 * before);
        EXPECT_EQ(LW(POOL_COUNT), before + (uint32_t)c.got) << "a negative room hands nothing back";
        id++;
    }
    for (; id < 8; id++) EXPECT_EQ(open(0, 0, 8, 8, 0, 1), id);
    EXPECT_EQ(open(0, 0, 8, 8, 0, 1), 0xFFFFFFFFu) << "the ninth";
    EXPECT_EQ(LW(OPEN_COUNT), 8u);
    // Loading closes the streams but leaves POOL_COUNT at 1024. It is opening stream 0 that goes
    // back to the start of the pools, so without that restart this stream would get no room.
    call(LOAD_FONT, 640, 0);
    EXPECT_EQ(open(0, 0, 8, 8, 0, 10), 0u);
    EXPECT_EQ(LW(rec(0) + 36), TEXT_POOL) << "stream 0 restarts the pools";
}

TEST_F(DebugFont, SelectingAStreamPointsThePrintHookAtThePrinter) {
    open(0, 0, 8, 8, 0, 10);
    SW(CURRENT, 7);
    // With one stream open the accepted ids are 0 and 1, so these are the nearest values outside
    // on either side. A rejected id must change neither the current stream nor the hook.
    for (int32_t id : {-1, 2}) {
        call(SELECT, (uint32_t)id);
        EXPECT_EQ(LW(CURRENT), 7u) << id;
        EXPECT_EQ(LW(PRINT_HOOK), 0x80012345u);
    }
    call(SELECT, 1); // the next stream to open
    EXPECT_EQ(LW(CURRENT), 1u);
    EXPECT_EQ(LW(PRINT_HOOK), PRINT);
    // The record of stream 1 is still all zero from the load, its capacity included.
    EXPECT_EQ(print("x"), 0xFFFFFFFFu) << "stream 1 is not open yet";
    EXPECT_EQ(LBU(TEXT_POOL + 10), 0u);
    open(0, 0, 8, 8, 0, 10);
    EXPECT_EQ(print("x"), 1u);
    EXPECT_EQ(text(1), "x");
}

// ---------------------------------------------------------------------------
// The printer

struct print_case {
    const char* format;
    std::vector<uint32_t> values;
    const char* out;
};
// The printer's result is the stream's character count, which equals the length of the expected
// text here because each case starts with an empty stream. The two string addresses are filled in
// by the test below. For %c just the low byte counts: 0x169 prints 0x69, 'i'.
const print_case print_cases[] = {
    {"%d", {(uint32_t)-45}, "-45"},
    {"%5d", {(uint32_t)-45}, "  -45"},
    {"%05d", {(uint32_t)-45}, "  -45"}, // no zero padding for decimals
    {"%d", {0x80000000u}, "-2147483648"},
    {"%d|%d", {0, 1234567890}, "0|1234567890"},
    {"%04x", {0xAB}, "00ab"},
    {"%4x", {0xAB}, "  ab"},
    {"%x", {0}, "0"},
    {"%X", {0xFFFFFFFFu}, "ffffffff"},
    {"%08x", {0x1234}, "00001234"},
    {"%s", {0x80102100u}, " "},     // an empty string: the width is at least 1
    {"%3s", {0x80102110u}, "abcd"}, // no truncation
    {"%6s!", {0x80102110u}, "  abcd!"},
    {"%c%c", {'h', 0x169}, "hi"},
    {"%%", {}, "%"},
    {"100%% %d", {7}, "100% 7"},
    // No conversion: the width's spaces and nothing else.
    {"[%q]", {}, "[ ]"},
    {"[%3q]", {}, "[   ]"},
    {"[%3!]", {}, "[   ]"}, // outside the table
    {"[%W]", {}, "[ ]"},
    {"end%", {}, "end "},      // a format that ends after '%' ends there
    {"end%07", {}, "end       "},
};

TEST_F(DebugFont, PrinterConversions) {
    guest_write_string(0x80102100u, "");
    guest_write_string(0x80102110u, "abcd");
    for (const auto& c : print_cases) {
        SCOPED_TRACE(c.format);
        // Loading again closes stream 0, so the next open returns id 0 with its text at the start
        // of the pool for each case.
        call(LOAD_FONT, 640, 0);
        open(0, 0, 8, 8, 0, 200);
        call(SELECT, 0);
        // Nonzero filler, so that the zero checked after the text must have been stored by this
        // print.
        for (uint32_t i = 0; i < 64; i++) SB(TEXT_POOL + i, 0xEE);
        std::string want = c.out;
        EXPECT_EQ(print(c.format, c.values), (uint32_t)want.size());
        EXPECT_EQ(text(0), want);
        EXPECT_EQ(LBU(TEXT_POOL + (uint32_t)want.size()), 0u) << "terminated";
    }
}

TEST_F(DebugFont, PrintWithAnIdGoesToThatStream) {
    open(0, 0, 8, 8, 0, 20);
    open(0, 0, 8, 8, 0, 20);
    call(SELECT, 0);
    guest_write_string(FMT, "n=%d,%d");
    // A first argument of 1 is taken as a stream id, so the format moves to the second argument
    // and the values to the third and fourth. The current stream remains 0, as the next print
    // shows.
    EXPECT_EQ(call_args(PRINT, {1, FMT, 5, 6}), 5u);
    EXPECT_EQ(text(1), "n=5,6");
    EXPECT_EQ(text(0), "");
    EXPECT_EQ(print("%d%d%d%d%d", {1, 2, 3, 4, 5}), 5u) << "values from a1 on, then the stack";
    EXPECT_EQ(text(0), "12345");
    EXPECT_EQ(LW(SANDBOX_SP - 24), FMT) << "a0..a3 went to the caller's home slots";
}

// Must show: a stream takes prints up to its capacity, then refuses without writing past
// its share.
TEST_F(DebugFont, AFullStreamRefusesEveryLaterPrintWithoutWritingPastItsShare) {
    // Two neighbouring shares of 5 bytes: stream 1 starts at TEXT_POOL + 5, the first byte a store
    // past stream 0's share would hit. The results show that a print returns the stream's running
    // count, 3 and then 5, not the characters it added.
    open(0, 0, 8, 8, 0, 5);
    open(0, 0, 8, 8, 0, 5);
    call(SELECT, 0);
    SB(TEXT_POOL + 5, 0x5A); // stream 1's first byte
    EXPECT_EQ(print("abc"), 3u);
    EXPECT_EQ(print("de"), 5u) << "exactly full";
    EXPECT_EQ(text(0), "abcde");
    EXPECT_EQ(LBU(TEXT_POOL + 5), 0x5Au) << "no terminating zero past the share";
    EXPECT_EQ(print("f"), 0xFFFFFFFFu);
    EXPECT_EQ(count(0), 6) << "one above the capacity";
    EXPECT_EQ(LBU(TEXT_POOL + 5), 0x5Au) << "the character that found it full is not stored";
    EXPECT_EQ(print(""), 0xFFFFFFFFu) << "refused from now on";
    EXPECT_EQ(count(0), 6);

    call(SELECT, 1);
    SB(TEXT_POOL + 10, 0x5A);
    // Seven digits meet room for five: the first five are kept, the sixth raises the count to 6
    // and ends the print.
    EXPECT_EQ(print("%d", {1234567}), 0xFFFFFFFFu) << "the rest of the format is dropped";
    EXPECT_EQ(text(1), "12345");
    EXPECT_EQ(LBU(TEXT_POOL + 10), 0x5Au);
}

TEST_F(DebugFont, TheLastShareEndsAtTheSpritePool) {
    open(0, 0, 8, 8, 0, 1024);
    open(0, 0, 8, 8, 0, 1);
    call(SELECT, 0);
    uint8_t sprite_byte = (uint8_t)LBU(SPRITE_POOL);
    std::string full(1024, 'x');
    EXPECT_EQ(print(full), 1024u);
    EXPECT_EQ(LBU(SPRITE_POOL), sprite_byte) << "the first sprite packet keeps its link";
    call(SELECT, 1);
    EXPECT_EQ(print("y"), 0xFFFFFFFFu) << "no room at all";
    EXPECT_EQ(LBU(SPRITE_POOL), sprite_byte);
}

// Must show: the printer follows the planted table and digit characters.
TEST_F(DebugFont, PrinterFollowsThePlantedTableAndDigits) {
    std::vector<uint32_t> table = guest_data_read("debug_print_table");
    // The table is indexed from 'X', so 'd' is entry 12 and 'x' entry 32. 'X' is entry 0 and keeps
    // its own handler, which is why %X still prints hexadecimal below.
    std::swap(table['d' - 'X'], table['x' - 'X']); // %d hexadecimal, %x decimal
    table['c' - 'X'] = E_OUTPUT;                   // %c converts nothing
    guest_data_plant_values("debug_print_table", table);
    guest_write_string(0x80100100u, "FEDCBA9876543210");
    SW(DIGITS_WORD, 0x80100100u);
    open(0, 0, 8, 8, 0, 100);
    call(SELECT, 0);
    // With the reversed digits 0x1A prints as "E5" (entry 1 is 'E', entry 10 is '5'). The decimal
    // 18 stays "18", so decimals do not go through the digit characters. The 'z' is 0x7A and gives
    // "85", and 0xF0 is left unread.
    EXPECT_EQ(print("%d %x [%c] %X", {0x1A, 0x12, 'z', 0xF0}), 12u);
    EXPECT_EQ(text(0), "E5 18 [ ] 85") << "%c took no value, so %X converts 'z'";
}

// Zero padding stops at the conversion area's start: the width is still filled, with
// spaces before, and nothing below the area is written.
TEST_F(DebugFont, ZeroPaddingStaysInsideTheConversionArea) {
    open(0, 0, 8, 8, 0, 1000);
    call(SELECT, 0);
    uint32_t below = SANDBOX_SP - 560; // the printer's frame: its callee's home slots first
    for (uint32_t i = 0; i < 16; i++) SB(below + i, 0xC5);
    // The area holds 512 characters: the digit and 511 zeros fill it, and the remaining 600 - 512
    // = 88 columns become spaces.
    EXPECT_EQ(print("%0600x", {1}), 600u);
    std::string t = text(0);
    EXPECT_EQ(t.substr(0, 88), std::string(88, ' '));
    EXPECT_EQ(t.substr(88, 511), std::string(511, '0'));
    EXPECT_EQ(t.substr(599), "1");
    for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(LBU(below + i), 0xC5u) << i;
}

// ---------------------------------------------------------------------------
// The entries, resumed in the state a print had when it asked for a string's length.

taken_state taken;

// SetUp runs one real print of "ab%s!" and captures the machine state in the middle of it. Each
// resume then re-enters the printer at a chosen address with that frame, so what follows the
// conversion, here the "!", must still be printed.
class DebugFontEntries : public DebugFont {
protected:
    void SetUp() override {
        DebugFont::SetUp();
        open(0, 0, 8, 8, 0, 100);
        call(SELECT, 0);
        guest_write_string(STR, "abc");
        // The printer asks for the length once "ab" is stored and the text address is loaded,
        // which makes this call a fixed point inside the conversion to capture. The fake must
        // still return the true length in v0, or the print would not finish correctly.
        sandbox_fake(STRLEN, [](const sandbox_args& a) {
            taken = take_state();
            R[2] = (uint32_t)guest_read_string(a.a[0]).size();
        });
        ASSERT_EQ(print("ab%s!", {STR}), 6u);
        ASSERT_EQ(text(0), "ababc!");
        ASSERT_EQ(taken.regs[16], rec(0)) << "s0: the stream";
        ASSERT_EQ(taken.regs[21], STR) << "s5: the text";
    }
    // Resumes entry with the stream back at "ab", the next value word and the length and
    // text registers set.
    uint32_t resume(uint32_t entry, uint32_t value, uint32_t length = 0, uint32_t text_at = 0) {
        return resume_entry(taken, entry, [=] {
            // The captured print went on to store all 6 characters, so the count goes back to 2.
            // Register 18 points at the next value word, which is where the resumed conversion
            // fetches its argument.
            SW(rec(0) + 40, 2);
            SW(R[18], value);
            R[5] = length;
            if (text_at) R[21] = text_at;
        });
    }
};

TEST_F(DebugFontEntries, EveryStepResumesThePrintInItsFrame) {
    guest_write_string(0x80102200u, "xyz");
    guest_write_string(0x80102300u, "QRS");
    struct ecase {
        uint32_t entry, value, length, text;
        const char* out;
    };
    // The decimal, hexadecimal, character and string entries fetch the value themselves and work
    // out their own text and length. The output entry fetches nothing, so its row supplies a
    // length and a text address instead of a value.
    const ecase cases[] = {
        {E_DECIMAL, (uint32_t)-42, 0, 0, "ab-42!"},
        {E_HEX, 0xBEEF, 0, 0, "abbeef!"},
        {E_CHAR, 'Z', 0, 0, "abZ!"},
        {E_STRING, 0x80102200u, 0, 0, "abxyz!"},
        {E_OUTPUT, 0, 3, 0x80102300u, "abQRS!"}, // the length and text as they stand
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        std::string want = c.out;
        EXPECT_EQ(resume(c.entry, c.value, c.length, c.text), (uint32_t)want.size());
        EXPECT_EQ(text(0), want);
    }
}

} // namespace

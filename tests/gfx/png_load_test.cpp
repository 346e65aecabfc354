// PNG loading: every accepted colour type and row filter gives the RGBA the samples make,
// and each acceptance rule has a crafted file that breaks only that rule and is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "runtime/gfx/png_image.h"
#include "tests/support/fixtures/png.h"
#include "tests/support/fifo.h"
#include "tests/support/tempdir.h"

namespace {

// A deterministic sample pattern, so every pixel of an image differs from its neighbours.
png_bytes pattern(size_t n, uint32_t seed, uint32_t modulo = 256) {
    // Keeps the top half of a 32-bit generator, because the low bits of such a sequence repeat
    // after short periods. The multiplication wraps, which is well defined for unsigned values, so
    // a seed gives the same bytes on each run. modulo must not be 0; image passes 20 to keep
    // palette indices within a 20-entry palette.
    png_bytes b(n);
    uint32_t s = seed;
    for (size_t i = 0; i < n; i++) {
        s = s * 1103515245u + 12345u;
        b[i] = (uint8_t)((s >> 16) % modulo);
    }
    return b;
}

// Owns the buffer that png_image_load returns and releases it with free. It is handed around by
// reference, since a copy would free the same buffer twice. The -7 start values are sizes no
// picture can have, so a loader that writes them on failure is noticed.
struct loaded {
    uint8_t* pixels = nullptr;
    int width = -7, height = -7; // untouched on failure
    ~loaded() { std::free(pixels); }
    // Trusts width and height once pixels is set, so a successful load must have filled both. The
    // cast makes the product a size_t before the multiplication by 4. A failed load gives an empty
    // vector instead of reading through null.
    std::vector<uint8_t> rgba() const {
        return pixels ? std::vector<uint8_t>(pixels, pixels + (size_t)width * height * 4)
                      : std::vector<uint8_t>();
    }
};

// googletest builds a new fixture for each test, so each one has its own folder and starts
// numbering its files at 0 again.
class PngLoad : public ::testing::Test {
protected:
    temp_dir dir;
    int files = 0;
    // Goes through a real file because the loader takes a path, and the counter gives each call a
    // new name, so a test can load many files. ASSERT_TRUE needs a void function and leaves only
    // this helper: if the write fails, the caller goes on with out.pixels still null and the test
    // is already marked as failed.
    void load(const png_bytes& bytes, loaded& out) {
        std::string path = dir.file("p" + std::to_string(files++) + ".png");
        ASSERT_TRUE(png_write(path, bytes));
        out.pixels = png_image_load(path.c_str(), &out.width, &out.height);
    }
    // A refusal must leave no trace in the caller's variables, so the sizes are checked as well as
    // the null result. These are EXPECT checks, so one wrongly accepted file does not end the loop
    // that calls this.
    void expect_refused(const png_bytes& bytes, const std::string& why) {
        loaded l;
        load(bytes, l);
        EXPECT_EQ(l.pixels, nullptr) << why;
        EXPECT_EQ(l.width, -7) << why;
        EXPECT_EQ(l.height, -7) << why;
    }
};

// The RGBA a correct reader gives for plain samples, straight from the colour-type rules.
std::vector<uint8_t> expected_rgba(const png_spec& s) {
    // Works from the unfiltered samples in the spec and ignores filters, compression level and
    // chunk layout, so it shares no decoding step with the loader under test. Palette indices must
    // lie inside s.palette, because they are not checked here.
    std::vector<uint8_t> out;
    const size_t n = (size_t)s.width * s.height;
    for (size_t i = 0; i < n; i++) {
        const uint8_t* p = s.samples.data() + i * png_channels(s.colour);
        switch (s.colour) {
        case 0: out.insert(out.end(), {p[0], p[0], p[0], 255}); break;
        case 4: out.insert(out.end(), {p[0], p[0], p[0], p[1]}); break;
        case 2: out.insert(out.end(), {p[0], p[1], p[2], 255}); break;
        case 6: out.insert(out.end(), {p[0], p[1], p[2], p[3]}); break;
        case 3: {
            // tRNS may be shorter than the palette, and the entries past its end are opaque. With
            // the 12 alpha values that image sets, index 11 takes trns[11] while index 12 gets
            // 255.
            uint8_t a = p[0] < s.trns.size() ? s.trns[p[0]] : 255;
            out.insert(out.end(), {s.palette[3 * p[0]], s.palette[3 * p[0] + 1],
                                   s.palette[3 * p[0] + 2], a});
            break;
        }
        }
    }
    return out;
}

// The palette, its alpha values and the samples use neighbouring seeds, so the three byte runs
// differ and a mix-up between them shows in the result. The fields not set here keep the defaults
// of png_spec, and callers change them before building.
png_spec image(uint8_t colour, uint32_t w, uint32_t h, uint32_t seed) {
    png_spec s;
    s.width = w;
    s.height = h;
    s.colour = colour;
    if (colour == 3) {
        s.palette = pattern(3 * 20, seed + 1);
        s.trns = pattern(12, seed + 2); // shorter than the palette: entries 12..19 stay opaque
        // The modulo keeps each index in 0..19, the range of the 20 entries above. A larger index
        // would make the loader refuse the file and expected_rgba read past the palette.
        s.samples = pattern((size_t)w * h, seed, 20);
    } else {
        s.samples = pattern((size_t)w * h * png_channels(colour), seed);
    }
    return s;
}

TEST_F(PngLoad, EveryColourTypeAndFilterGivesTheSamplesAsRGBA) {
    const uint8_t colours[] = {0, 2, 3, 4, 6};
    // Each filter is tried alone and then all together. The mixed set has as many entries as the
    // image has rows. It begins with filter 4, which predicts from the row above, so the first row
    // also tests the case where that row does not exist and counts as zeros.
    const std::vector<std::vector<uint8_t>> filter_sets = {{0}, {1}, {2}, {3}, {4}, {4, 3, 2, 1, 0}};
    uint32_t seed = 1;
    for (uint8_t colour : colours)
        for (const auto& filters : filter_sets) {
            // The seed grows with each of the 30 images, so no two share their samples. Seven
            // pixels by five rows gives odd row lengths, such as 7 x 3 = 21 bytes for RGB.
            png_spec s = image(colour, 7, 5, seed++);
            s.filters = filters;
            loaded l;
            load(png_build(s), l);
            // The comparison further down needs a picture, so a refusal ends the test here, with
            // the colour type and the first filter of the set in the message.
            ASSERT_NE(l.pixels, nullptr) << "colour " << (int)colour << " filter " << (int)filters[0];
            EXPECT_EQ(l.width, 7);
            EXPECT_EQ(l.height, 5);
            EXPECT_EQ(l.rgba(), expected_rgba(s)) << "colour " << (int)colour;
        }
}

TEST_F(PngLoad, StoredBlocksSplitImageDataAndExtraChunksLoad) {
    // Filtered, this image is 9 rows of 1 + 33 x 4 = 133 bytes, 1197 in total. Stored blocks do
    // not shrink that, so the stream is long enough for many chunk borders, which fall without
    // regard to rows or pixels. The loader must treat the IDAT chunks as one continuous stream.
    png_spec s = image(6, 33, 9, 77);
    s.level = 0;        // stored blocks
    s.idat_split = 7;   // many small IDAT chunks
    s.filters = {4, 1};
    s.before_idat.push_back(png_chunk("tEXt", {'a', 0, 'b'}));  // ancillary: skipped
    s.before_idat.push_back(png_chunk("abCD", {1, 2, 3}));      // unknown ancillary: skipped
    s.before_idat.push_back(png_chunk("PLTE", {9, 9, 9}));      // a suggested palette: unused
    loaded l;
    load(png_build(s), l);
    ASSERT_NE(l.pixels, nullptr);
    EXPECT_EQ(l.rgba(), expected_rgba(s));
}

TEST_F(PngLoad, SmallestAndWidestImagesLoad) {
    // Colour type 6 already has the output layout, so for a single pixel the samples can be
    // compared directly, without expected_rgba.
    png_spec one = image(6, 1, 1, 5);
    loaded a;
    load(png_build(one), a);
    ASSERT_NE(a.pixels, nullptr);
    EXPECT_EQ(a.rgba(), one.samples); // four bytes, R G B A

    // 4096 is the largest side accepted, and the refusal table holds the matching 4097 cases.
    // Filter 1 carries each value along the whole row, so one early mistake would spread through
    // all the pixels after it.
    png_spec wide = image(0, 4096, 2, 6);
    wide.filters = {1, 4};
    loaded b;
    load(png_build(wide), b);
    ASSERT_NE(b.pixels, nullptr);
    EXPECT_EQ(b.width, 4096);
    EXPECT_EQ(b.rgba(), expected_rgba(wide));

    png_spec tall = image(4, 1, 4096, 7);
    loaded c;
    load(png_build(tall), c);
    ASSERT_NE(c.pixels, nullptr);
    EXPECT_EQ(c.height, 4096);
}

TEST_F(PngLoad, PaletteAlphaAndReplacementFollowTheLastChunks) {
    // A later PLTE replaces the earlier one; tRNS sets alpha of its entries only.
    png_spec s;
    s.width = 3;
    s.height = 1;
    s.colour = 3;
    s.samples = {0, 1, 2};
    // This palette has only two entries, while the samples also use index 2. The file can
    // therefore load only if the three-entry palette below takes its place.
    s.before_idat.push_back(png_chunk("PLTE", {1, 1, 1, 2, 2, 2}));
    s.palette = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    s.trns = {0, 128};
    loaded l;
    load(png_build(s), l);
    ASSERT_NE(l.pixels, nullptr);
    // Index 0 gives 10, 20, 30 with alpha 0, index 1 gives 40, 50, 60 with alpha 128, and index 2
    // has no tRNS value and stays at 255. Colour under alpha 0 must come through as it is, not
    // cleared or multiplied by the alpha.
    const std::vector<uint8_t> want = {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255};
    EXPECT_EQ(l.rgba(), want);
}

TEST_F(PngLoad, BytesAfterIendAndAfterTheFinalBlockAreIgnored) {
    png_spec s = image(2, 4, 4, 9);
    png_bytes file = png_build(s);
    // Eighteen bytes are more than the 12 of an empty chunk. A reader that went on past IEND would
    // take 1, 2, 3, 4 as the length of another chunk and refuse the file.
    file.insert(file.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
    loaded a;
    load(file, a);
    ASSERT_NE(a.pixels, nullptr);
    EXPECT_EQ(a.rgba(), expected_rgba(s));

    // Garbage between the end of the deflate data and the Adler-32.
    png_bytes raw = png_filter_rows(s.samples, 4, 4, 3, {});
    png_bytes z = png_zlib(raw);
    // The extra bytes go in front of the last four, so the checksum is still the end of the
    // stream. A loader that took the four bytes right after the final block would read DE AD BE EF
    // and fail the Adler-32 check.
    z.insert(z.end() - 4, {0xDE, 0xAD, 0xBE, 0xEF});
    loaded b;
    load(png_file({png_ihdr(4, 4, 8, 2), png_chunk("IDAT", z), png_chunk("IEND", {})}), b);
    ASSERT_NE(b.pixels, nullptr);
    EXPECT_EQ(b.rgba(), expected_rgba(s));
}

// ---------------------------------------------------------------------------
// Refusals. Each case starts from a good 4 x 3 RGB file (or a palette one) and breaks one rule.

// Little-endian bit writer for hand-made deflate data: header fields go in LSB first,
// Huffman codes MSB first.
struct bit_writer {
    png_bytes out;
    // Number of bits already filled in the last byte of out. Starting at 8 means that no byte is
    // open, so the first bit appends one and out.back() is not called on an empty vector.
    int used = 8;
    void bit(int b) {
        if (used == 8) out.push_back(0), used = 0;
        out.back() |= (uint8_t)(b << used++);
    }
    // The lowest bit goes first: field(1, 2) writes 1 and then 0, which deflate reads as the block
    // type 1.
    void field(uint32_t v, int n) {
        for (int i = 0; i < n; i++) bit((v >> i) & 1);
    }
    // The highest bit goes first: code(0x01, 7) writes six zeros and then a 1. Writing a Huffman
    // code with field instead would reverse it into a different symbol.
    void code(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; i--) bit((v >> i) & 1);
    }
};

png_bytes adler_be(const png_bytes& raw) {
    // An Adler-32 starts from 1, not 0, and zlib stores it with the highest byte first.
    uint32_t a = (uint32_t)adler32(1L, raw.data(), (uInt)raw.size());
    return {(uint8_t)(a >> 24), (uint8_t)(a >> 16), (uint8_t)(a >> 8), (uint8_t)a};
}

// A zlib stream with the given header bytes and deflate data, and the Adler-32 of raw.
png_bytes zlib_of(uint8_t cmf, uint8_t flg, const png_bytes& deflate, const png_bytes& raw) {
    // Nothing is checked here, so a case can pass a wrong header, damaged deflate data, or a raw
    // that differs from what the data inflates to.
    png_bytes z = {cmf, flg};
    z.insert(z.end(), deflate.begin(), deflate.end());
    png_bytes a = adler_be(raw);
    z.insert(z.end(), a.begin(), a.end());
    return z;
}

// The smallest valid second header byte for cmf with the given dictionary bit.
uint8_t flg_for(uint8_t cmf, int dict) {
    // The two header bytes, read as a big-endian number, must be a multiple of 31, and bit 5 of
    // the second announces a preset dictionary. For 0x78 this gives 0x01 without a dictionary
    // (30721 = 31 x 991) and 0x20 with one (30752 = 31 x 992). Both 0..31 and 32..63 cover each
    // remainder of 31, so a value is found for dict 0 and for dict 1.
    for (int f = 0; f < 256; f++)
        if (((cmf * 256 + f) % 31) == 0 && ((f >> 5) & 1) == dict) return (uint8_t)f;
    return 0;
}

png_bytes deflate_of(const png_bytes& raw) {
    // Removes the 2-byte zlib header and the 4-byte Adler-32, leaving bare deflate data that
    // zlib_of can wrap again with other ones.
    png_bytes z = png_zlib(raw);
    return png_bytes(z.begin() + 2, z.end() - 4);
}

png_bytes rgb_file_with_stream(const png_bytes& z) {
    // The header always says 4 x 3 RGB, so the stream must inflate to 3 x (1 + 12) = 39 bytes for
    // the file to be accepted.
    return png_file({png_ihdr(4, 3, 8, 2), png_chunk("IDAT", z), png_chunk("IEND", {})});
}

png_bytes with_bit_flipped(png_bytes b, size_t at, int bit) {
    // b is a copy, so the caller's good file stays intact for the next case. The CRC is left as it
    // was, which is the point: a single changed bit must be caught.
    b[at] ^= (uint8_t)(1 << bit);
    return b;
}

TEST_F(PngLoad, EachBrokenRuleIsRefusedCleanly) {
    const png_bytes good_samples = pattern(4 * 3 * 3, 42);
    const png_bytes raw = png_filter_rows(good_samples, 4, 3, 3, {});
    png_spec good;
    good.width = 4;
    good.height = 3;
    good.colour = 2;
    good.samples = good_samples;
    const png_bytes good_file = png_build(good);
    {
        // The cases below are variations of this file. If it were refused too, they would all pass
        // without testing the rule they name.
        loaded l;
        load(good_file, l);
        ASSERT_NE(l.pixels, nullptr) << "the base file must load";
    }
    const png_bytes idat = png_chunk("IDAT", png_zlib(raw));
    const png_bytes iend = png_chunk("IEND", {});
    const png_bytes ihdr = png_ihdr(4, 3, 8, 2);
    // offsets in good_file: signature 0..7, IHDR 8..32 (data 16..28), IDAT from 33
    const size_t idat_data = 33 + 8;

    // The highest index is 11: inside the 16 entries of plte16, but outside the 10-entry palette
    // that one of the cases pairs with the same image data.
    png_bytes pal_samples = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const png_bytes pal_raw = png_filter_rows(pal_samples, 4, 3, 1, {});
    const png_bytes pal_idat = png_chunk("IDAT", png_zlib(pal_raw));
    const png_bytes plte16 = png_chunk("PLTE", pattern(48, 3));

    png_bytes bad_filter_raw = raw;
    bad_filter_raw[2 * 13] = 5; // row 2 of 13 bytes each (filter byte + 12 samples)

    png_bytes stored_bad_nlen;
    {
        // BFINAL 1, BTYPE 00, aligned; LEN then NLEN that is not its complement.
        uint16_t len = (uint16_t)raw.size();
        // For 39 bytes LEN is 27 00 and the right NLEN would be D8 FF. Flipping the lowest bit of
        // its high byte gives D8 FE. The data and checksum that follow are correct, so a reader
        // that skipped the complement check would accept the block.
        stored_bad_nlen = {1, (uint8_t)len, (uint8_t)(len >> 8), (uint8_t)~len,
                           (uint8_t)(~len >> 8 ^ 1)};
        stored_bad_nlen.insert(stored_bad_nlen.end(), raw.begin(), raw.end());
    }
    bit_writer reserved; // BFINAL 1, BTYPE 11
    reserved.field(1, 1);
    reserved.field(3, 2);
    // Bits after the block header, so that the type itself is met before the input is used up.
    reserved.field(0, 16);
    bit_writer far_back; // fixed codes: a length-3 match at distance 1 as the first symbol
    far_back.field(1, 1);
    far_back.field(1, 2);
    // Nothing has been written to the output yet, so even the shortest distance, 1, points before
    // its start.
    far_back.code(0x01, 7); // symbol 257: length 3
    far_back.code(0x00, 5); // distance code 0: distance 1
    far_back.code(0x00, 7); // end of block
    for (int i = 0; i < 16; i++) far_back.field(0, 1);

    png_bytes deflate = deflate_of(raw);
    png_bytes truncated_deflate(deflate.begin(), deflate.end() - 3);
    // One byte less and one byte more than the 39 that the header calls for, to test the size rule
    // from both sides.
    png_bytes short_raw(raw.begin(), raw.end() - 1);
    png_bytes long_raw = raw;
    long_raw.push_back(0);
    png_bytes adler_flipped = png_zlib(raw);
    adler_flipped.back() ^= 1;

    png_bytes sig = good_file;
    sig[1] = 'p';
    // An empty chunk takes 12 bytes: length, type and CRC, 4 each. Cutting 12 removes IEND as a
    // whole, while cutting 1 leaves it with an incomplete CRC.
    png_bytes no_iend(good_file.begin(), good_file.end() - 12);
    png_bytes cut_iend(good_file.begin(), good_file.end() - 1);
    png_bytes long_chunk = good_file;
    // Lengths are big-endian, so this is the lowest byte. Only 4 + 12 = 16 bytes follow the IDAT
    // data, its CRC and IEND, so 40 more must end outside the file.
    long_chunk[33 + 3] += 40; // IDAT length runs past the end of the file

    struct refusal {
        const char* why;
        png_bytes file;
    };
    const refusal cases[] = {
        {"file below 33 bytes", png_bytes(good_file.begin(), good_file.begin() + 32)},
        {"signature", sig},
        {"CRC: a bit of IHDR data", with_bit_flipped(good_file, 20, 3)},
        {"CRC: a bit of IDAT data", with_bit_flipped(good_file, idat_data + 4, 0)},
        {"CRC: a bit of the stored CRC", with_bit_flipped(good_file, 29, 7)},
        {"CRC: a bit of the chunk type", with_bit_flipped(good_file, 33 + 5, 0)},
        {"chunk runs past the end", long_chunk},
        {"IHDR length 14", png_file({png_chunk("IHDR", png_bytes(14, 1)), idat, iend})},
        {"IHDR not first", png_file({png_chunk("tEXt", {'a', 0}), ihdr, idat, iend})},
        {"second IHDR", png_file({ihdr, ihdr, idat, iend})},
        {"width 0", png_file({png_ihdr(0, 3, 8, 2), idat, iend})},
        {"width 4097", png_file({png_ihdr(4097, 3, 8, 2), idat, iend})},
        {"height 4097", png_file({png_ihdr(4, 4097, 8, 2), idat, iend})},
        {"16-bit samples", png_file({png_ihdr(4, 3, 16, 2), idat, iend})},
        {"4-bit samples", png_file({png_ihdr(4, 3, 4, 0), idat, iend})},
        {"interlaced", png_file({png_ihdr(4, 3, 8, 2, 1), idat, iend})},
        {"compression method 1", png_file({png_ihdr(4, 3, 8, 2, 0, 1), idat, iend})},
        {"filter method 1", png_file({png_ihdr(4, 3, 8, 2, 0, 0, 1), idat, iend})},
        {"colour type 1", png_file({png_ihdr(4, 3, 8, 1), idat, iend})},
        {"colour type 5", png_file({png_ihdr(4, 3, 8, 5), idat, iend})},
        {"colour type 7", png_file({png_ihdr(4, 3, 8, 7), idat, iend})},
        {"PLTE not a multiple of 3", png_file({ihdr, png_chunk("PLTE", {1, 2, 3, 4}), idat, iend})},
        {"PLTE of 257 entries", png_file({ihdr, png_chunk("PLTE", pattern(771, 1)), idat, iend})},
        {"tRNS in a grey image", png_file({png_ihdr(4, 3, 8, 0), png_chunk("tRNS", {0, 1}), idat, iend})},
        {"tRNS in an RGB image", png_file({ihdr, png_chunk("tRNS", {0, 1, 0, 1, 0, 1}), idat, iend})},
        {"tRNS longer than the palette",
         png_file({png_ihdr(4, 3, 8, 3), plte16, png_chunk("tRNS", png_bytes(17, 9)), pal_idat, iend})},
        {"IDAT before IHDR", png_file({idat, ihdr, idat, iend})},
        {"no IDAT", png_file({ihdr, iend})},
        {"IEND missing", no_iend},
        {"IEND cut short", cut_iend},
        {"IEND with data", png_file({ihdr, idat, png_chunk("IEND", {0})})},
        {"unknown critical chunk", png_file({ihdr, png_chunk("ABCD", {1}), idat, iend})},
        {"palette image without PLTE", png_file({png_ihdr(4, 3, 8, 3), pal_idat, iend})},
        {"palette image with an empty PLTE",
         png_file({png_ihdr(4, 3, 8, 3), png_chunk("PLTE", {}), pal_idat, iend})},
        {"palette index 11 of a 10-entry palette",
         png_file({png_ihdr(4, 3, 8, 3), png_chunk("PLTE", pattern(30, 2)), pal_idat, iend})},
        {"zlib: five bytes of data", rgb_file_with_stream({0x78, 0x9C, 3, 0, 0})},
        {"zlib: method 7", rgb_file_with_stream(zlib_of(0x77, flg_for(0x77, 0), deflate, raw))},
        {"zlib: window bit 7 set", rgb_file_with_stream(zlib_of(0x88, flg_for(0x88, 0), deflate, raw))},
        {"zlib: check bits", rgb_file_with_stream(zlib_of(0x78, flg_for(0x78, 0) + 1, deflate, raw))},
        {"zlib: preset dictionary", rgb_file_with_stream(zlib_of(0x78, flg_for(0x78, 1), deflate, raw))},
        {"deflate: stored LEN/NLEN", rgb_file_with_stream(zlib_of(0x78, 0x01, stored_bad_nlen, raw))},
        {"deflate: block type 3", rgb_file_with_stream(zlib_of(0x78, 0x01, reserved.out, raw))},
        {"deflate: distance before the start", rgb_file_with_stream(zlib_of(0x78, 0x01, far_back.out, raw))},
        {"deflate: input runs out", rgb_file_with_stream(zlib_of(0x78, 0x01, truncated_deflate, raw))},
        // The Adler-32 of the bytes the stream gives, and of the image's own bytes for the
        // long one, so only the size rule can refuse them.
        {"inflated one byte short",
         rgb_file_with_stream(zlib_of(0x78, 0x01, deflate_of(short_raw), short_raw))},
        {"inflated one byte long", rgb_file_with_stream(zlib_of(0x78, 0x01, deflate_of(long_raw), raw))},
        {"Adler-32", rgb_file_with_stream(adler_flipped)},
        {"filter byte 5", rgb_file_with_stream(png_zlib(bad_filter_raw))},
    };
    // All the cases fail on the same lines of expect_refused, so the why text is what tells them
    // apart. Each new entry needs its own.
    for (const refusal& c : cases) expect_refused(c.file, c.why);
}

TEST_F(PngLoad, PaletteEntryBeyondTheCountIsRefused) {
    png_spec s;
    s.width = 2;
    s.height = 2;
    s.colour = 3;
    s.palette = pattern(48, 4); // 16 entries
    // Index 15 is the last of 16 entries and must load. Changing one sample of this same spec then
    // makes the index the only difference between the accepted and the refused file.
    s.samples = {0, 15, 3, 4};
    loaded ok;
    load(png_build(s), ok);
    ASSERT_NE(ok.pixels, nullptr);
    s.samples[3] = 200;
    expect_refused(png_build(s), "entry 200 of a 16-entry palette");
}

TEST_F(PngLoad, FilesTooLargeOrMissingAreRefused) {
    png_spec s = image(6, 2, 2, 3);
    png_bytes file = png_build(s);
    std::string big = dir.file("big.png");
    ASSERT_TRUE(png_write(big, file));
    // The start is still a good picture, and bytes after IEND are otherwise ignored, so it is the
    // size, one byte over the limit, that must cause the refusal.
    ASSERT_EQ(::truncate(big.c_str(), (off_t)PNG_FILE_MAX + 1), 0); // trailing zeros past IEND
    int w = -7, h = -7;
    EXPECT_EQ(png_image_load(big.c_str(), &w, &h), nullptr);
    EXPECT_EQ(png_image_load(dir.file("none.png").c_str(), &w, &h), nullptr);
    EXPECT_EQ(png_image_load(dir.path.c_str(), &w, &h), nullptr); // a folder
    std::string fifo = dir.file("fifo.png");
    ASSERT_TRUE(make_fifo(fifo));
    // Opening a FIFO for reading normally waits until a writer comes, and none does here. The time
    // limit turns such a wait into a failed check.
    EXPECT_TRUE(finishes_within(2000, {fifo}, [&] {
        EXPECT_EQ(png_image_load(fifo.c_str(), &w, &h), nullptr);
        EXPECT_EQ(png_image_exists(fifo.c_str()), 0);
    })) << "a FIFO is no picture, and nothing waits on it";
    EXPECT_EQ(w, -7);
    EXPECT_EQ(h, -7);
}

TEST_F(PngLoad, ExistsTellsWhetherTheFileOpens) {
    std::string p = dir.file("a.png");
    EXPECT_EQ(png_image_exists(p.c_str()), 0);
    // One byte is no PNG, yet the answer is 1: the function tells whether the file can be opened
    // and does not judge its content.
    ASSERT_TRUE(png_write(p, {1}));
    EXPECT_EQ(png_image_exists(p.c_str()), 1);
    EXPECT_EQ(png_image_exists(nullptr), 0);
}

TEST(PngDownscale, HalvesWithRoundedBlockMeans) {
    // 5 x 5: the odd last column and row are dropped; each channel is (sum + 2) >> 2.
    int w = 5, h = 5;
    // The buffer comes from malloc because the function takes it over: the caller goes on with the
    // returned pointer and frees only that one. The input is copied first, since it must not be
    // read through the old pointer after the call.
    uint8_t* p = (uint8_t*)std::malloc(5 * 5 * 4);
    for (int i = 0; i < 5 * 5 * 4; i++) p[i] = (uint8_t)(i * 7);
    std::vector<uint8_t> in(p, p + 100);
    p = png_image_downscale_half(p, &w, &h);
    ASSERT_EQ(w, 2);
    ASSERT_EQ(h, 2);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 2; x++)
            for (int c = 0; c < 4; c++) {
                // Coordinates reach 2 x 1 + 1 = 3 at most, so row 4 and column 4 are not read. For
                // the first channel of the first block the values are 0, 28, 140 and 168, whose
                // sum of 336 gives (336 + 2) / 4 = 84. Output rows are packed to the new width of
                // 2.
                auto at = [&](int xx, int yy) { return (unsigned)in[(yy * 5 + xx) * 4 + c]; };
                unsigned sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) +
                               at(2 * x + 1, 2 * y + 1);
                EXPECT_EQ(p[(y * 2 + x) * 4 + c], (sum + 2) / 4);
            }
    std::free(p);

    // block (1, 2, 2, 2) sums to 7: (7 + 2) >> 2 = 2
    uint8_t* q = (uint8_t*)std::calloc(4 * 4 * 4, 1);
    // Rows are 16 bytes long, so these offsets are the first channel of the top left 2 x 2 block.
    // Without the rounding term, 7 / 4 would give 1.
    q[0] = 1, q[4] = 2, q[16] = 2, q[20] = 2;
    w = 4, h = 4;
    q = png_image_downscale_half(q, &w, &h);
    EXPECT_EQ(q[0], 2);
    std::free(q);
}

TEST(PngDownscale, SmallOrMissingPicturesComeBackUnchanged) {
    struct Case {
        int w, h;
    };
    // One side below 4 is enough to leave the picture alone, whichever side it is, while the 4 x 4
    // picture above is still halved. The same pointer must come back, so the caller frees it once
    // in both situations.
    for (Case c : {Case{3, 8}, Case{8, 3}, Case{0, 8}}) {
        int w = c.w, h = c.h;
        uint8_t* p = (uint8_t*)std::malloc(4 * 8 * 8);
        EXPECT_EQ(png_image_downscale_half(p, &w, &h), p);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        std::free(p);
    }
    int w = 8, h = 8;
    // 8 x 8 is large enough to be halved, so the null pointer alone must stop the work, and the
    // size must stay as it was.
    EXPECT_EQ(png_image_downscale_half(nullptr, &w, &h), nullptr);
    EXPECT_EQ(w, 8);
}

} // namespace

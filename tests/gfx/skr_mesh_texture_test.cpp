// External texture slots from files a mod folder holds: one entry per path (found even
// when every slot is taken), PNG first and BMP through SDL second, both within the PNG
// reader's limits, failures logged and skipped, the 4 GiB budget, filtering and the GL seam.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/gfx/png_image.h"
#include "runtime/gfx/skr/mesh.h"
#include "tests/support/fixtures/png.h"
#include "tests/support/tempdir.h"

namespace {

// Builds small PNG and BMP files in a temporary folder, passes their paths to skr_external_texture
// and compares the returned slot, the log text and the store's counters. The store, the GL hooks
// and skr_active are globals, so the fixture resets them around each test. Tests that need a
// nearly full table or budget write the counter directly instead of loading thousands of files.
// The GL test replaces two hooks with fakes that record their calls, so no GL context is needed.
png_bytes rgba_png(uint32_t w, uint32_t h, std::vector<uint8_t> samples) {
    png_spec s;
    s.width = w;
    s.height = h;
    s.samples = std::move(samples);
    return png_build(s);
}

// Stores v in four bytes, lowest first, the order BMP headers use: 4097 becomes 01 10 00 00. The
// string must already reach at + 4.
void put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + (size_t)i] = (char)(v >> (8 * i));
}

// A 24-bit uncompressed BMP: rows bottom to top, each padded to 4 bytes, pixels B G R.
// pixels are given top row first as R G B triples.
std::string bmp24(int32_t w, int32_t h, const std::vector<uint8_t>& rgb) {
    // Rounds the row size up to a multiple of 4: one pixel takes 3 bytes and becomes 4, two take 6
    // and become 8, four take 12 and stay 12.
    const uint32_t row = (uint32_t)((w * 3 + 3) & ~3);
    // The zero fill matters: row padding, the compression field (0 means uncompressed) and the
    // high bytes of the 16-bit fields are not written later.
    std::string b(54 + row * (uint32_t)h, '\0');
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, (uint32_t)b.size());
    // Pixel data starts after the 14-byte file header and the 40-byte info header.
    put32(b, 10, 54);
    put32(b, 14, 40);
    put32(b, 18, (uint32_t)w);
    put32(b, 22, (uint32_t)h);
    b[26] = 1;  // planes
    b[28] = 24; // bits per pixel
    put32(b, 34, row * (uint32_t)h);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) {
            const uint8_t* p = &rgb[(size_t)(y * w + x) * 3];
            // Flips the rows. In a 2x2 image the top row (y = 0) starts at 54 + 8 * 1 = 62 and the
            // bottom row at 54.
            const size_t at = 54 + row * (uint32_t)(h - 1 - y) + (size_t)x * 3;
            b[at] = (char)p[2];
            b[at + 1] = (char)p[1];
            b[at + 2] = (char)p[0];
        }
    return b;
}

int texture_uploads = 0;
std::vector<uint8_t> uploaded;
// Copies the pixels, because the store drops its own buffer after the upload. The name returned is
// 500 plus the slot, so a texture name cannot be mistaken for a slot number.
uint32_t fake_texture(int32_t slot, const uint8_t* rgba, int32_t w, int32_t h) {
    texture_uploads++;
    uploaded.assign(rgba, rgba + (size_t)w * h * 4);
    return 500 + (uint32_t)slot;
}
std::vector<std::pair<uint32_t, int32_t>> filters;
void fake_filter(uint32_t texture, int32_t linear) { filters.push_back({texture, linear}); }

// Each test gets a new fixture object and so its own folder. The store is cleared before and
// after, so slot numbers start at 0 whatever ran earlier.
class SkrMeshTexture : public ::testing::Test {
  protected:
    temp_dir dir;
    void SetUp() override {
        skr_mesh_gl_set_defaults();
        skr_mesh_store_clear();
        // With this at 0 every load is refused with -1.
        skr_active = 1;
        texture_uploads = 0;
        uploaded.clear();
        filters.clear();
    }
    void TearDown() override {
        skr_active = 0;
        skr_mesh_store_clear();
        skr_mesh_gl_set_defaults();
    }
    std::string png_file(const std::string& name, const png_bytes& bytes) {
        const std::string path = dir.file(name);
        // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function
        // returning a string cannot do.
        EXPECT_TRUE(png_write(path, bytes));
        return path;
    }
    // The slot and what was logged.
    int32_t load(const std::string& path, std::string* log = nullptr) {
        // Only one stderr capture may be open at a time, so it is closed right after the call,
        // before anything can return.
        testing::internal::CaptureStderr();
        const int32_t slot = skr_external_texture(path.c_str());
        const std::string l = testing::internal::GetCapturedStderr();
        if (log) *log = l;
        return slot;
    }
};

TEST_F(SkrMeshTexture, APathLoadedTwiceIsOneEntry) {
    const std::string a = png_file("a.png", rgba_png(2, 1, {1, 2, 3, 4, 5, 6, 7, 8}));
    const std::string b = png_file("b.png", rgba_png(1, 1, {9, 9, 9, 9}));
    std::string log;
    EXPECT_EQ(load(a, &log), 0);
    EXPECT_EQ(log, "");
    // Stops the test here if nothing was stored, since the next checks read the slot's pixels.
    ASSERT_EQ(external_count, 1);
    EXPECT_EQ(external_tex[0].width, 2);
    EXPECT_EQ(std::vector<uint8_t>(external_tex[0].rgba, external_tex[0].rgba + 8),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(external_tex[0].linear, 1);
    // Gone from the disk: the cached slot comes back without loading.
    std::filesystem::remove(a);
    EXPECT_EQ(load(a, &log), 0);
    EXPECT_EQ(log, "");
    EXPECT_EQ(load(b), 1);
    EXPECT_EQ(external_count, 2);
    EXPECT_EQ(ext_cache_count, 2);
    // Four bytes per pixel: 2x1 gives 8 and 1x1 gives 4, so 12. The repeated load of a added
    // nothing.
    EXPECT_EQ(external_bytes, 2u * 4u + 4u);
    // Another spelling of a path is another path (comparison is exact).
    EXPECT_EQ(load(dir.path + "/./b.png"), 2);
}

TEST_F(SkrMeshTexture, AFullTableStillFindsThePathsItHolds) {
    const png_bytes one = rgba_png(1, 1, {1, 1, 1, 255});
    const std::string a = png_file("a.png", one), b = png_file("b.png", one);
    const std::string c = png_file("c.png", one);
    ASSERT_EQ(load(a), 0);
    // As if 4,092 more textures had come since: b takes the last slot.
    external_count = SKR_EXTERNAL_MAX - 1;
    // The new slot number is the old external_count, so setting the counter is enough to reach the
    // end of the table.
    ASSERT_EQ(load(b), SKR_EXTERNAL_MAX - 1);
    ASSERT_EQ(external_count, SKR_EXTERNAL_MAX);
    // Every slot is taken: paths loaded before are still found, a new one is refused.
    EXPECT_EQ(load(a), 0);
    EXPECT_EQ(load(b), SKR_EXTERNAL_MAX - 1);
    std::string log;
    EXPECT_EQ(load(c, &log), -1);
    EXPECT_EQ(log, "obj-gpu: external texture " + c + " skipped: every texture slot is in use\n");
    EXPECT_EQ(external_count, SKR_EXTERNAL_MAX);
    // Two real loads made two cache entries. The raised external_count does not affect this one,
    // and the refused path was not added.
    EXPECT_EQ(ext_cache_count, 2);
}

TEST_F(SkrMeshTexture, BmpFilesLoadThroughSdlInRgbaOrder) {
    const std::string path =
        dir.put("car.bmp", bmp24(2, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30}));
    const int32_t slot = load(path);
    ASSERT_EQ(slot, 0);
    const skr_external_slot& s = external_tex[0];
    ASSERT_EQ(s.width, 2);
    ASSERT_EQ(s.height, 2);
    // The source has no alpha, so each pixel gets 255. Each 6-byte row carries 2 padding bytes, so
    // a reader ignoring them would get the top row wrong.
    EXPECT_EQ(
        std::vector<uint8_t>(s.rgba, s.rgba + 16),
        (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 255}));
}

TEST_F(SkrMeshTexture, FilesThatFailAreLoggedAndSkipped) {
    // A BMP header claiming more than 4096 pixels a side is refused before SDL sees it.
    std::string wide = bmp24(1, 1, {1, 2, 3});
    // Only the header changes. The file stays 58 bytes, so the refusal comes from the claimed
    // width, one past the limit.
    put32(wide, 18, 4097);
    std::string tall = bmp24(1, 1, {1, 2, 3});
    put32(tall, 22, (uint32_t)-4097); // top-down rows, 4097 of them
    std::string cut = bmp24(4, 4, std::vector<uint8_t>(48, 7));
    // Leaves the 54 header bytes and 6 of the 48 pixel bytes, so the size check passes and
    // decoding fails.
    cut.resize(60);
    const png_bytes big_png = rgba_png(4097, 1, std::vector<uint8_t>(4097 * 4, 1));
    png_bytes broken_png = rgba_png(2, 2, std::vector<uint8_t>(16, 3));
    // The closing IEND chunk takes the last 12 bytes of a PNG, so this damages data before it and
    // leaves the signature and dimensions intact.
    broken_png[broken_png.size() - 20] ^= 0xFF;

    struct Case {
        std::string name, bytes, why;
    };
    const std::vector<Case> cases = {
        {"wide.bmp", wide, "BMP larger than 4096x4096 or of an unknown kind"},
        {"tall.bmp", tall, "BMP larger than 4096x4096 or of an unknown kind"},
        {"cut.bmp", cut, "damaged or unsupported BMP"},
        {"big.png", std::string(big_png.begin(), big_png.end()), "larger than 4096x4096"},
        {"broken.png", std::string(broken_png.begin(), broken_png.end()),
         "damaged or unsupported PNG"},
        {"text.png", "hello", "neither PNG nor BMP"},
        {"empty.png", "", "empty file"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.put(c.name, c.bytes);
        std::string log;
        EXPECT_EQ(load(path, &log), -1) << c.name;
        // Compares the whole captured text, so a second line or extra output from a decoder would
        // fail too.
        EXPECT_EQ(log, "obj-gpu: external texture " + path + " skipped: " + c.why + "\n") << c.name;
    }
    std::string log;
    EXPECT_EQ(load(dir.file("missing.png"), &log), -1);
    EXPECT_EQ(log, "obj-gpu: external texture " + dir.file("missing.png") +
                       " skipped: cannot be opened\n");
    // A failed path takes neither a slot nor a cache entry.
    EXPECT_EQ(external_count, 0);
    EXPECT_EQ(ext_cache_count, 0);
}

TEST_F(SkrMeshTexture, FilesLargerThanThePngLimitAreNotRead) {
    // A sparse file of 64 MiB and one byte: refused by its size alone.
    const std::string path = dir.file("huge.bmp");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("BM", f);
    std::fclose(f);
    // Growing the file keeps the "BM" signature at its start, so the file is not refused for being
    // of an unknown kind.
    std::filesystem::resize_file(path, PNG_FILE_MAX + 1);
    std::string log;
    EXPECT_EQ(load(path, &log), -1);
    EXPECT_EQ(log, "obj-gpu: external texture " + path + " skipped: file larger than 64 MiB\n");
}

TEST_F(SkrMeshTexture, TexturesStayWithinFourGibibytes) {
    const std::string four =
        png_file("four.png", rgba_png(2, 2, std::vector<uint8_t>(16, 5)));     // 16 bytes
    const std::string one = png_file("one.png", rgba_png(1, 1, {5, 5, 5, 5})); // 4 bytes
    // Leaves 15 bytes: the 16-byte image misses by one, while the 4-byte image fits and leaves 11.
    external_bytes = SKR_EXTERNAL_BYTES_MAX - 15;
    std::string log;
    EXPECT_EQ(load(four, &log), -1);
    EXPECT_EQ(log, "obj-gpu: external texture " + four +
                       " skipped: external textures would pass 4 GiB\n");
    EXPECT_EQ(external_count, 0);
    EXPECT_EQ(load(one), 0);
    EXPECT_EQ(external_bytes, SKR_EXTERNAL_BYTES_MAX - 11);
}

TEST_F(SkrMeshTexture, NothingLoadsWithoutTheRendererOrAUsablePath) {
    const std::string a = png_file("a.png", rgba_png(1, 1, {1, 2, 3, 4}));
    skr_active = 0;
    EXPECT_EQ(load(a), -1);
    skr_active = 1;
    // Called directly, because load takes a std::string, which cannot be built from a null
    // pointer.
    EXPECT_EQ(skr_external_texture(nullptr), -1);
    EXPECT_EQ(skr_external_texture(""), -1);
    // This file is never created. The log names the length, not a failed open, so the length is
    // checked first.
    const std::string long_path = dir.path + "/" + std::string(300, 'x') + ".png";
    std::string log;
    EXPECT_EQ(load(long_path, &log), -1);
    EXPECT_EQ(log, "obj-gpu: external texture " + long_path +
                       " skipped: path longer than 255 characters\n");
    EXPECT_EQ(external_count, 0);
}

TEST_F(SkrMeshTexture, TheGlSideMakesEachTextureOnceAndSetsItsFilter) {
    // The hooks must be in place before the first load, because the upload happens inside it.
    skr_mesh_gl.texture_upload = fake_texture;
    skr_mesh_gl.texture_filter = fake_filter;
    const std::string a = png_file("a.png", rgba_png(1, 1, {1, 2, 3, 4}));
    ASSERT_EQ(load(a), 0);
    EXPECT_EQ(load(a), 0);
    EXPECT_EQ(texture_uploads, 1);
    EXPECT_EQ(uploaded, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(external_tex[0].texture, 500u);
    EXPECT_EQ(external_tex[0].rgba, nullptr); // the pixels go once uploaded
    skr_external_texture_filter(0, 0);
    EXPECT_EQ(external_tex[0].linear, 0);
    // Any nonzero value counts as linear: 7 is stored as 1 and reaches the hook as 1.
    skr_external_texture_filter(0, 7);
    EXPECT_EQ(external_tex[0].linear, 1);
    skr_external_texture_filter(-1, 0); // no such slot: ignored
    skr_external_texture_filter(1, 0);
    // Exactly two calls, carrying the texture name 500 and not the slot. Slots -1 and 1, on either
    // side of the only one in use, reached no hook.
    EXPECT_EQ(filters, (std::vector<std::pair<uint32_t, int32_t>>{{500u, 0}, {500u, 1}}));
}

} // namespace

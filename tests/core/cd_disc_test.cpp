// The data file as the disc: opening it into memory, the mod layer's pass, the fallback to
// file reads when the image cannot be held, and range reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/core/cd.h"
#include "tests/support/fixtures/data_file.h"
#include "tests/support/sandbox.h"
#include "tests/support/tempdir.h"

namespace {

data_file three_packages() {
    return data_file_build({
        {"SCREENSBIG",
         {{"TITLETIM", data_file_pattern(5000, 1)}, {"FONTBMF", data_file_pattern(700, 2)}}},
        {"CARSBIG", {{"BASE3CAR", data_file_pattern(9000, 3)}}, 100},
        {"TRACKSBIG",
         {{"T1GEO", data_file_pattern(3000, 4)}, {"T1TIM", data_file_pattern(2048, 5)}},
         17},
    });
}

std::string as_string(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

struct Disc : ::testing::Test {
    temp_dir dir;
    std::string path;
    data_file df = three_packages();
    void SetUp() override {
        sandbox_reset();
        cd_set_defaults();
        psx_disc_close();
        path = dir.file("ZNQPSX.BIG");
        ASSERT_TRUE(write_file(path, as_string(df.image)));
    }
    void TearDown() override {
        psx_disc_close();
        cd_set_defaults();
    }
    std::vector<uint8_t> read_at(uint32_t offset, uint32_t n, int* ok) {
        std::vector<uint8_t> out(n + 1, 0xAB);
        *ok = psx_disc_read_at(offset, out.data(), n);
        EXPECT_EQ(out[n], 0xAB) << "no byte past the length";
        out.resize(n);
        return out;
    }
};

// Counts the mod layer's calls and patches byte 2048 (the first package's count).
int mods_calls, mods_calls_without_image;
void mods_patch_in_place(uint8_t** image, uint32_t* size) {
    mods_calls++;
    if (!*image) {
        mods_calls_without_image++;
        ASSERT_EQ(*size, 0u);
        return;
    }
    ASSERT_GT(*size, 2048u);
    (*image)[2048] ^= 0xFF;
}
// Replaces the image by a longer one: the old bytes, then 4096 bytes of 0x5A.
void mods_grow(uint8_t** image, uint32_t* size) {
    mods_calls++;
    uint8_t* bigger = static_cast<uint8_t*>(std::malloc(*size + 4096));
    std::memcpy(bigger, *image, *size);
    std::memset(bigger + *size, 0x5A, 4096);
    std::free(*image);
    *image = bigger;
    *size += 4096;
}
void* no_memory(size_t) { return nullptr; }

} // namespace

TEST_F(Disc, OpensIntoMemoryAtSector1000) {
    EXPECT_EQ(CD_FIRST_SECTOR, 1000);
    ASSERT_EQ(cd_init(path.c_str()), 0);
    EXPECT_EQ(cd_disc_mode(), CD_DISC_MEMORY);
    EXPECT_EQ(cd_disc_size(), df.image.size());
    EXPECT_EQ(cd_first_sector(), 1000);
    EXPECT_EQ(cd_location(), 1000);
    int ok;
    EXPECT_EQ(read_at(0, (uint32_t)df.image.size(), &ok), df.image);
    EXPECT_EQ(ok, 1);
}

// Range reads: inside, touching the end, past the end (unsigned comparisons, so a huge length
// cannot wrap around), and without a buffer.
TEST_F(Disc, RangeReadsStopAtTheEndOfTheImage) {
    ASSERT_EQ(cd_init(path.c_str()), 0);
    const uint32_t size = (uint32_t)df.image.size();
    struct row {
        uint32_t offset, length;
        int ok;
    } rows[] = {
        {0, 4, 1},
        {df.file_at(2, 1), 2048, 1},
        {size - 10, 10, 1},
        {size, 0, 1},
        {size - 10, 11, 0},
        {size + 1, 0, 0},
        {16, 0xFFFFFFF8u, 0}, // offset + length wraps
    };
    for (const row& r : rows) {
        int ok;
        if (r.length > 4096) { // refused before anything is copied
            uint8_t buf[16];
            EXPECT_EQ(psx_disc_read_at(r.offset, buf, r.length), r.ok);
            continue;
        }
        std::vector<uint8_t> got = read_at(r.offset, r.length, &ok);
        EXPECT_EQ(ok, r.ok) << r.offset << "+" << r.length;
        if (ok) {
            EXPECT_EQ(got, std::vector<uint8_t>(df.image.begin() + r.offset,
                                                df.image.begin() + r.offset + r.length));
        }
    }
    EXPECT_EQ(psx_disc_read_at(0, nullptr, 4), 0);
}

TEST_F(Disc, MissingFileFailsWithItsLogLine) {
    std::string missing = dir.file("nada.BIG");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(cd_init(missing.c_str()), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "psx_cd: no puedo abrir " + missing + "\n");
    EXPECT_EQ(cd_disc_mode(), CD_DISC_NONE);
    uint8_t b[4];
    EXPECT_EQ(psx_disc_read_at(0, b, 4), 0);
}

// A data file above 2 GiB cannot be addressed in sectors of 32-bit offsets: refused.
TEST_F(Disc, OversizedDataFileIsRefused) {
    std::string big = dir.file("HUGE.BIG");
    ASSERT_TRUE(write_file(big, "x"));
    ASSERT_EQ(::truncate(big.c_str(), 0x80000000L), 0); // sparse: no disk space used
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(cd_init(big.c_str()), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "psx_cd: " + big + " is too large (2147483648 bytes)\n");
    EXPECT_EQ(cd_disc_mode(), CD_DISC_NONE);
}

TEST_F(Disc, DefaultModLayerLeavesTheImageAsRead) {
    ASSERT_EQ(cd_init(path.c_str()), 0);
    int ok;
    EXPECT_EQ(read_at(2048, 4, &ok)[0], df.image[2048]);
}

// The mod layer runs over the image at every open and may replace it (and its size); the
// previous disc is closed first, so mods are applied to a fresh image each time.
TEST_F(Disc, ModLayerPatchesAndReplacesTheImageAtEveryOpen) {
    cd_hooks.mods_apply = mods_patch_in_place;
    mods_calls = 0;
    ASSERT_EQ(cd_init(path.c_str()), 0);
    int ok;
    EXPECT_EQ(read_at(2048, 1, &ok)[0], (uint8_t)(df.image[2048] ^ 0xFF));
    ASSERT_EQ(cd_init(path.c_str()), 0);
    EXPECT_EQ(read_at(2048, 1, &ok)[0], (uint8_t)(df.image[2048] ^ 0xFF))
        << "patched once, not twice";
    EXPECT_EQ(mods_calls, 2);

    cd_hooks.mods_apply = mods_grow;
    ASSERT_EQ(cd_init(path.c_str()), 0);
    EXPECT_EQ(cd_disc_size(), df.image.size() + 4096);
    EXPECT_EQ(read_at((uint32_t)df.image.size(), 4096, &ok), std::vector<uint8_t>(4096, 0x5A));
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(cd_disc_mode(), CD_DISC_MEMORY);
}

// Without memory for the image the disc is read from the file: the reads still give the
// right bytes, the mods are not applied (the mod layer runs once without an image, so that
// it starts its own state afresh), a log line says so and the state is visible.
TEST_F(Disc, ImageThatDoesNotFitIsReadFromTheFileWithoutMods) {
    cd_hooks.image_alloc = no_memory;
    cd_hooks.mods_apply = mods_patch_in_place;
    mods_calls = mods_calls_without_image = 0;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(cd_init(path.c_str()), 0);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("psx_cd: " + path + " does not fit in memory"), std::string::npos) << log;
    EXPECT_NE(log.find("without mods"), std::string::npos) << log;
    EXPECT_EQ(cd_disc_mode(), CD_DISC_FILE);
    EXPECT_EQ(mods_calls, 1);
    EXPECT_EQ(mods_calls_without_image, 1);
    int ok;
    uint32_t at = df.file_at(1, 0);
    EXPECT_EQ(read_at(at, 9000, &ok),
              std::vector<uint8_t>(df.image.begin() + at, df.image.begin() + at + 9000));
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(read_at((uint32_t)df.image.size() - 1, 2, &ok).size(), 2u);
    EXPECT_EQ(ok, 0);

    // The sector reads come from the file too: the first package's first sector.
    std::vector<uint8_t> sector(2048, 0x11);
    cd_set_location(1001);
    ASSERT_EQ(cd_read_sectors(1, sector.data(), 2048), 1);
    EXPECT_EQ(sector, std::vector<uint8_t>(df.image.begin() + 2048, df.image.begin() + 4096));
}

TEST_F(Disc, CloseForgetsTheDisc) {
    ASSERT_EQ(cd_init(path.c_str()), 0);
    psx_disc_close();
    EXPECT_EQ(cd_disc_mode(), CD_DISC_NONE);
    EXPECT_EQ(cd_disc_size(), 0u);
    uint8_t b[4];
    EXPECT_EQ(psx_disc_read_at(0, b, 4), 0);
}

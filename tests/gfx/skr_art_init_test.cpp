// Loading the PC pictures at start-up from a resources folder made by the test: the HD
// loading screens (numbered names first, then the others in byte order, at most 32), the
// built-in art with the start-up variant kept in "profiles/startup_art.txt", the pictures
// handed to the renderer's start-up, and the check of custom-track previews.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/gfx/skr/art.h"
#include "tests/support/fixtures/png.h"
#include "tests/support/tempdir.h"

namespace {

// Paints each pixel {r, 2, 3, 255}, so a picture's red value is its tag: a test reads rgba[0] back
// to tell which file ended up in a slot.
png_bytes solid(uint32_t w, uint32_t h, uint8_t r) {
    png_spec s;
    s.width = w;
    s.height = h;
    for (uint32_t i = 0; i < w * h; i++) s.samples.insert(s.samples.end(), {r, 2, 3, 255});
    return png_build(s);
}

// Indices into the built-in art table, so they must follow its order. ROW_RFA1 to ROW_RFA3 are
// also walked as a range and have to stay adjacent.
constexpr int ROW_LOADER = 0, ROW_MEM1 = 11, ROW_RFA1 = 17, ROW_RFA3 = 19, ROW_SPLS2 = 21;

// Gives each test an empty folder as its working folder, because the loaders open relative paths
// such as "resources/loading/...". The picture state is global and is put back before each test.
class SkrArtInit : public ::testing::Test {
  protected:
    // Declared before cwd on purpose to be kept in this order: members are destroyed in reverse,
    // so cwd goes before the folder it entered.
    temp_dir dir;
    working_folder cwd;

    void SetUp() override {
        ASSERT_TRUE(cwd.enter(dir.path));
        skr_pictures_set_defaults();
        // The start-up variant is chosen once per process. Without this call a test would inherit
        // the variant of the test before it.
        skr_art_forget_environment();
        skr_art_free();
        skr_art_use_table(nullptr, nullptr);
        skr_art_install();
    }
    void TearDown() override {
        skr_art_free();
    }
    // Creates the parent folders first, so a name may contain any path below the test's folder. A
    // failed ASSERT here leaves put() alone; the calling test carries on with its failure
    // recorded.
    void put(const std::string& name, const png_bytes& bytes) {
        std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
        ASSERT_TRUE(png_write(dir.file(name), bytes));
    }
    // Returns what loading_init wrote to stderr. The tests pass 0 for max_side where size must not
    // matter, and pictures still load with it.
    std::string run_loading(int32_t max_side) {
        testing::internal::CaptureStderr();
        loading_init(max_side);
        return testing::internal::GetCapturedStderr();
    }
    // Same capture for the built-in art. Calling it twice in one test stands for the renderer
    // starting again after it lost its textures.
    std::string run_art(int32_t max_side) {
        testing::internal::CaptureStderr();
        builtin_art_init(max_side);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(SkrArtInit, NumberedScreensComeFirstThenTheOthersInByteOrder) {
    // Files are written out of order, so the expected order cannot come from the order of
    // creation.
    put("resources/loading/PSXWAIT1.png", solid(3, 2, 1));
    put("resources/loading/PSXWAIT0.png", solid(2, 2, 0));
    put("resources/loading/PSXWAIT10.png", solid(1, 1, 10));
    put("resources/loading/PSXWAIT2.png", solid(9, 1, 2)); // wider than the limit: logged
    put("resources/loading/b.png", solid(1, 1, 'b'));
    put("resources/loading/a.png", solid(1, 1, 'a'));
    put("resources/loading/B.png", solid(1, 1, 'B'));
    put("resources/loading/wide.png", solid(1, 9, 'w'));          // too large: skipped quietly
    put("resources/loading/x.PNG", solid(1, 1, 'x'));             // not ".png"
    put("resources/loading/.png", solid(1, 1, '.'));              // name shorter than 5
    put("resources/loading/dir.png/inner.png", solid(1, 1, 'd')); // a folder
    // These two texts are 13 and 20 bytes long. One has a plain name and one a numbered name, so a
    // bad file is met in both passes over the folder.
    write_file(dir.file("resources/loading/broken.png"), "not a picture");
    write_file(dir.file("resources/loading/PSXWAIT3.png"), "not a picture either");
    const std::string log = run_loading(8);
    // Comparing the whole log also proves that wide.png, x.PNG, .png and dir.png leave no line.
    // Numbered names go by value: 2 and 3 come before 10, where byte order would put PSXWAIT10
    // ahead of PSXWAIT2. A refused file uses up no slot, so PSXWAIT10 gets [2].
    EXPECT_EQ(log, "loading-hd: [0] PSXWAIT0.png ready (2x2)\n"
                   "loading-hd: [1] PSXWAIT1.png ready (3x2)\n"
                   "loading-hd: resources/loading/PSXWAIT2.png exceeds GL limit; skipped\n"
                   "loading-hd: resources/loading/PSXWAIT3.png is not used: it is too short to be a PNG\n"
                   "loading-hd: [2] PSXWAIT10.png ready (1x1)\n"
                   "loading-hd: [3] B.png ready (1x1)\n"
                   "loading-hd: [4] a.png ready (1x1)\n"
                   "loading-hd: [5] b.png ready (1x1)\n"
                   "loading-hd: resources/loading/broken.png is not used: it is too short to be a PNG\n"
                   "loading-hd: total 6 HD loading screens loaded with randomized rotation\n");
    ASSERT_EQ(loading_count, 6);
    EXPECT_EQ(skr_pictures.loading_count, 6);
    // Compares addresses: the renderer sees the same array, not a copy, so a texture name stored
    // later shows up on both sides.
    EXPECT_EQ(skr_pictures.loading_textures, loading_textures);
    // Red tags by slot. 10 belongs to PSXWAIT10, and the letters sort as bytes: 'B' is 66, 'a' 97,
    // 'b' 98.
    const uint8_t firsts[6] = {0, 1, 10, 'B', 'a', 'b'};
    for (int i = 0; i < 6; i++) {
        ASSERT_NE(loading_pictures[i].rgba, nullptr);
        EXPECT_EQ(loading_pictures[i].rgba[0], firsts[i]) << i;
        // Texture name 0 means none made yet; the pixels wait in memory until
        // loading_texture_made.
        EXPECT_EQ(loading_textures[i], 0u);
    }
    EXPECT_EQ(std::string(loading_names[1]), "PSXWAIT1.png");
    EXPECT_EQ(std::string(loading_names[3]), "B.png");
}

TEST_F(SkrArtInit, AtMostThirtyTwoScreensAndNoneWithoutTheFolder) {
    // A missing folder is not an error: the total line is still written, with 0.
    EXPECT_EQ(run_loading(0),
              "loading-hd: total 0 HD loading screens loaded with randomized rotation\n");
    EXPECT_EQ(loading_count, 0);
    char name[64];
    // Makes s00 to s33, two more than fit. The two-digit numbers make byte order equal number
    // order, so s32 and s33 are the ones left out.
    for (int i = 0; i < 34; i++) {
        std::snprintf(name, sizeof name, "resources/loading/s%02d.png", i);
        put(name, solid(1, 1, (uint8_t)i));
    }
    const std::string log = run_loading(0);
    EXPECT_EQ(loading_count, 32);
    EXPECT_NE(log.find("loading-hd: [31] s31.png ready (1x1)\n"), std::string::npos);
    EXPECT_EQ(log.find("s32.png"), std::string::npos);
    EXPECT_NE(log.find("total 32 HD"), std::string::npos);
    // Loaded again: the same 32, none kept twice.
    run_loading(0);
    EXPECT_EQ(loading_count, 32);
    // Slot 31 still holds the picture with red 31, so the second load refilled the slots from the
    // start instead of adding to them.
    EXPECT_EQ(loading_pictures[31].rgba[0], 31);
}

TEST_F(SkrArtInit, PicturesAreHandedToTheRendererAndFreedWhenMadeTextures) {
    put("resources/loading/PSXWAIT0.png", solid(2, 2, 0));
    put("resources/ui/memory/MEM1.png", solid(16, 16, 5));
    run_loading(0);
    run_art(0);
    ASSERT_NE(loading_pictures[0].rgba, nullptr);
    // Hands over the texture's name, after which the pixels are freed and rgba is null. Code that
    // needs the pixels has to read them before this call.
    loading_texture_made(0, 41);
    EXPECT_EQ(loading_textures[0], 41u);
    EXPECT_EQ(loading_pictures[0].rgba, nullptr);
    // One screen was loaded, so the valid index is 0 and index 1 is the first one refused.
    loading_texture_made(1, 42); // beyond the count: ignored
    EXPECT_EQ(loading_textures[1], 0u);

    ASSERT_EQ(builtin_art_loaded[ROW_MEM1], 1);
    EXPECT_EQ(builtin_art_pictures[ROW_MEM1].width, 16);
    EXPECT_EQ(skr_pictures.art[ROW_MEM1].has_texture, 0);
    // For built-in art the call also sets has_texture in the row the renderer reads, so that flag
    // and the texture name change together.
    builtin_art_texture_made(ROW_MEM1, 43);
    EXPECT_EQ(builtin_art_texture[ROW_MEM1], 43u);
    EXPECT_EQ(skr_pictures.art[ROW_MEM1].has_texture, 1);
    EXPECT_EQ(builtin_art_pictures[ROW_MEM1].rgba, nullptr);
    // SKR_ART_ROWS is one past the last row. Nothing is compared afterwards; the call just has to
    // return without touching a row.
    builtin_art_texture_made(SKR_ART_ROWS, 44); // ignored

    // Called again after the renderer dropped its textures: names forgotten, pixels again.
    run_art(0);
    EXPECT_EQ(builtin_art_texture[ROW_MEM1], 0u);
    EXPECT_EQ(skr_pictures.art[ROW_MEM1].has_texture, 0);
    EXPECT_NE(builtin_art_pictures[ROW_MEM1].rgba, nullptr);
}

TEST_F(SkrArtInit, BuiltinArtLoadsEachRowAndLogsWhatIsMissing) {
    put("resources/ui/screens/LOADER.png", solid(4, 2, 1));
    put("resources/ui/memory/MEM1.png", solid(16, 16, 2));
    // One unit over the limit of 64 given to run_art below.
    put("resources/ui/hud/ACTNOVL2_000.png", solid(65, 27, 3)); // wider than the limit
    const std::string log = run_art(64);
    EXPECT_EQ(builtin_art_loaded[ROW_LOADER], 1);
    EXPECT_EQ(builtin_art_loaded[ROW_MEM1], 1);
    EXPECT_EQ(builtin_art_loaded[10], 0);
    EXPECT_NE(log.find("builtin-art: resources/ui/screens/LOADER.png ready (4x2)\n"),
              std::string::npos);
    EXPECT_NE(log.find("builtin-art: resources/ui/memory/MEM1.png ready (16x16)\n"),
              std::string::npos);
    // The missing pictures (43) are one line; the one there but too wide says why.
    EXPECT_NE(log.find("builtin-art: 43 of 46 HD pictures unavailable; the game's own are kept "
                       "(SK_ART_TRACE=1 names them)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("builtin-art: resources/ui/hud/ACTNOVL2_000.png is not used: it is 65x27, larger than "
                       "the GPU's largest texture (64); the game's own picture is kept\n"),
              std::string::npos)
        << log;
    int lines = 0;
    for (char c : log) lines += c == '\n';
    // Two ready lines, one for the picture that is too wide and one for the count. The 46 rows add
    // up as 2 ready, 1 refused and 43 missing.
    EXPECT_EQ(lines, 4);
    // LOADER is row 0 and MEM1 row 11, so the log follows the table.
    EXPECT_LT(log.find("LOADER.png"), log.find("MEM1.png"));

    // SK_ART_TRACE: one line per row, in row order, and no count.
    setenv("SK_ART_TRACE", "1", 1);
    // The environment is not forgotten between the two runs, so this passes only if SK_ART_TRACE
    // is looked up again on a later call.
    const std::string each = run_art(64);
    // Unset before the checks, so that a failing one cannot leave the variable set for later
    // tests.
    unsetenv("SK_ART_TRACE");
    EXPECT_NE(each.find("builtin-art: resources/ui/hud/ACTNOVL2_000.png is not used: it is 65x27"), std::string::npos);
    EXPECT_NE(
        each.find("builtin-art: resources/ui/screens/PSXGAR1.png unavailable; original retained\n"),
        std::string::npos);
    lines = 0;
    for (char c : each) lines += c == '\n';
    EXPECT_EQ(lines, SKR_ART_ROWS);
}

// A picture that is there but cannot be read says why, each on a line of its own whatever
// SK_ART_TRACE says, and is not counted with the missing ones.
TEST_F(SkrArtInit, APictureThereButUnreadableSaysWhy) {
    png_spec deep;
    deep.width = deep.height = 16;
    deep.depth = 16;
    // 256 pixels of four samples, two bytes each, make 2048 bytes.
    deep.samples.assign(16 * 16 * 8, 0x80); // RGBA of two bytes a sample
    put("resources/ui/memory/MEM1.png", png_build(deep));
    png_bytes damaged = solid(16, 16, 2);
    // A PNG ends with a 12-byte IEND chunk, and the 4-byte checksum of the chunk before it stands
    // just ahead. The 20th byte from the end is therefore the fourth from last of the image data,
    // and changing it leaves the stored checksum wrong.
    damaged[damaged.size() - 20] ^= 0xFF; // in the image data: its chunk's checksum differs
    put("resources/ui/memory/MEM2.png", damaged);
    png_spec laced;
    laced.width = laced.height = 16;
    laced.interlace = 1;
    laced.samples.assign(16 * 16 * 4, 9);
    put("resources/ui/memory/MEM3.png", png_build(laced));
    // The limit is far above 16, so size cannot be the reason for refusing these three.
    const std::string log = run_art(4096);
    for (int row : {ROW_MEM1, ROW_MEM1 + 1, ROW_MEM1 + 2}) EXPECT_EQ(builtin_art_loaded[row], 0) << row;
    EXPECT_NE(log.find("builtin-art: resources/ui/memory/MEM1.png is not used: it has 16 bits per sample, and 8 are "
                       "read; the game's own picture is kept\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("builtin-art: resources/ui/memory/MEM2.png is not used: it is damaged (a chunk's checksum "
                       "differs); the game's own picture is kept\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("builtin-art: resources/ui/memory/MEM3.png is not used: it is interlaced, and only plain rows "
                       "are read; the game's own picture is kept\n"),
              std::string::npos)
        << log;
    // 46 rows less the three unreadable ones; had they been counted as missing, this would say 46.
    EXPECT_NE(log.find("builtin-art: 43 of 46 HD pictures unavailable"), std::string::npos) << log;
    EXPECT_EQ(log.find("MEM1.png unavailable"), std::string::npos) << log;
}

// A stored 0 or 1 leads to the number after it; the other contents tried here give 0. There is no
// wrapping by remainder: 7 gives 0, although 8 modulo 3 is 2.
TEST_F(SkrArtInit, StartupVariantIsTheOneAfterTheStoredNumber) {
    struct Case {
        const char* stored; // null: no file
        int variant;
    };
    // "1\n" is the form the program itself writes, and " 1" shows that a leading space is
    // accepted. The last number is too large for 64 bits and counts as unusable, not as some
    // cut-off value.
    const Case cases[] = {{nullptr, 0}, {"0", 1},  {"1\n", 2},
                          {"2", 0},     {"7", 0},  {"text", 0},
                          {"-1", 0},    {" 1", 2}, {"99999999999999999999", 0}};
    for (const Case& c : cases) {
        // Clears the file of the previous case, which the null case depends on to start without
        // one.
        std::filesystem::remove_all(dir.file("profiles"));
        if (c.stored) write_file(dir.file("profiles/startup_art.txt"), c.stored);
        // Stands for a new process. Otherwise the variant chosen in the first case would be kept
        // for all the others.
        skr_art_forget_environment();
        run_art(0);
        EXPECT_EQ(startup_art_variant, c.variant) << (c.stored ? c.stored : "(none)");
        // The chosen variant, not the one after it, is written back, and the next start adds one
        // to it. With no file before, the folder is made too.
        EXPECT_EQ(read_file(dir.file("profiles/startup_art.txt")), std::to_string(c.variant) + "\n")
            << (c.stored ? c.stored : "(none)");
    }
    // So each start shows the next of three: 0, 1, 2, 0.
    std::vector<int> starts;
    std::filesystem::remove_all(dir.file("profiles"));
    for (int i = 0; i < 4; i++) {
        skr_art_forget_environment();
        run_art(0);
        starts.push_back(startup_art_variant);
    }
    EXPECT_EQ(starts, (std::vector<int>{0, 1, 2, 0}));
}

// Without profiles (SK_PROFILES=0) the start-up art makes no profiles folder: the variant is the
// first, and nothing is written.
TEST_F(SkrArtInit, WithoutProfilesNoProfilesFolderIsMade) {
    std::filesystem::remove_all(dir.file("profiles"));
    ::setenv("SK_PROFILES", "0", 1);
    // Forgets the variant so that run_art has to choose again, this time with SK_PROFILES set to
    // 0.
    skr_art_forget_environment();
    run_art(0);
    ::unsetenv("SK_PROFILES");
    EXPECT_EQ(startup_art_variant, 0);
    // Checks the folder rather than the file, since an empty folder left behind would also be
    // wrong.
    EXPECT_FALSE(std::filesystem::exists(dir.file("profiles")));
}

TEST_F(SkrArtInit, VariantIsChosenOncePerProcess) {
    write_file(dir.file("profiles/startup_art.txt"), "1");
    run_art(0);
    EXPECT_EQ(startup_art_variant, 2);
    // If the file were read again, 0 would give variant 1, so the 2 expected below can only be the
    // remembered choice.
    write_file(dir.file("profiles/startup_art.txt"), "0");
    run_art(0); // after the renderer dropped its textures: the same variant, the file alone
    EXPECT_EQ(startup_art_variant, 2);
    // Still "0" without a newline. A rewrite would have left "2\n", so the second run did not
    // write the file.
    EXPECT_EQ(read_file(dir.file("profiles/startup_art.txt")), "0");
}

TEST_F(SkrArtInit, RotatingScreensAllLoadTheVariantsPicture) {
    write_file(dir.file("profiles/startup_art.txt"), "0"); // variant 1: pictures numbered 2
    put("resources/ui/screens/PSXRFA2.png", solid(1, 1, 42));
    // Exists and is readable, but belongs to variant 0. If a row opened it, the log would name it
    // as ready.
    put("resources/ui/screens/PSXRFA1.png", solid(1, 1, 41));
    put("resources/ui/screens/PSXSPLS2.png", solid(1, 1, 52));
    const std::string log = run_art(0);
    // Rows 17 to 19 all take PSXRFA2, whatever their own place among the three.
    for (int row = ROW_RFA1; row <= ROW_RFA3; row++) {
        ASSERT_EQ(builtin_art_loaded[row], 1) << row;
        EXPECT_EQ(builtin_art_pictures[row].rgba[0], 42) << row;
    }
    ASSERT_EQ(builtin_art_loaded[ROW_SPLS2], 1);
    EXPECT_EQ(builtin_art_pictures[ROW_SPLS2].rgba[0], 52);
    EXPECT_EQ(log.find("PSXRFA1.png"), std::string::npos);
    size_t n = 0;
    for (size_t at = log.find("PSXRFA2.png ready"); at != std::string::npos;
         at = log.find("PSXRFA2.png ready", at + 1))
        n++;
    // One ready line for each of the three rows, so the shared file is reported per row and not
    // once.
    EXPECT_EQ(n, 3u);
}

// ---------------------------------------------------------------------------
// Custom-track previews

TEST_F(SkrArtInit, PreviewHeadersAreCheckedBeforeDecoding) {
    const png_bytes good = solid(2, 3, 7);
    // Adds zero bytes after a complete picture, to test the limit on file size without changing
    // what is decoded.
    auto padded = [&](size_t size) {
        png_bytes b = good;
        b.resize(size, 0); // the reader stops at IEND; the rest only makes the file larger
        return b;
    };
    png_bytes bad_signature = good;
    // Byte 1 is the 'P' of the PNG signature.
    bad_signature[1] = 'Q';
    png_bytes no_ihdr = good;
    // The signature takes 8 bytes and the chunk length 4, so byte 12 is the first letter of the
    // chunk type. A lower-case 'i' makes it a different chunk.
    no_ihdr[12] = 'i';
    struct Case {
        const char* name;
        png_bytes bytes;
        bool accepted;
    };
    // Limits are tried on both sides: 16 MiB (16,777,216 bytes) passes and one byte more fails; a
    // side of 2048 passes and 2049 fails, for width and height separately. Width and height end at
    // byte 24, so 23 bytes cut the height short. The last case has a sound header, and its
    // decoding is what fails.
    const Case cases[] = {
        {"2 x 3", good, true},
        {"16 MiB", padded(16u << 20), true},
        {"16 MiB and a byte", padded((16u << 20) + 1), false},
        {"2048 x 1", solid(2048, 1, 1), true},
        {"2049 x 16", solid(2049, 16, 1), false},
        {"16 x 2049", solid(16, 2049, 1), false},
        {"signature", bad_signature, false},
        {"IHDR", no_ihdr, false},
        {"23 bytes", png_bytes(good.begin(), good.begin() + 23), false},
        {"header fine, data cut", png_bytes(good.begin(), good.end() - 20), false},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("preview.png");
        ASSERT_TRUE(png_write(path, c.bytes));
        int w = -1, h = -1;
        // The pixels belong to the caller, who releases them with std::free. Null means the file
        // was refused.
        uint8_t* rgba = track_preview_read(path.c_str(), &w, &h);
        EXPECT_EQ(rgba != nullptr, c.accepted) << c.name;
        if (rgba && std::string(c.name) == "2 x 3") {
            EXPECT_EQ(w, 2);
            EXPECT_EQ(h, 3);
            EXPECT_EQ(rgba[0], 7);
            EXPECT_EQ(rgba[3], 255);
        }
        // Runs for refused files as well, as std::free accepts null.
        std::free(rgba);
    }
    int w, h;
    EXPECT_EQ(track_preview_read(dir.file("missing.png").c_str(), &w, &h), nullptr);
    // A null path is answered with null, like a file that does not exist.
    EXPECT_EQ(track_preview_read(nullptr, &w, &h), nullptr);
}

} // namespace

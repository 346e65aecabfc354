// Which HD loading screen stands in for each recognised loading picture: the shuffled deck
// (every screen once before any repeats, a new deal never starting with the screen shown
// last) and SK_LOADING_DETERMINISTIC (the picture number decides, the same on every run).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/gfx/gpu.h"
#include "runtime/gfx/skr/art.h"
#include "tests/support/fixtures/png.h"
#include "tests/support/tempdir.h"

namespace {

// Loading picture n is 192 x 240 units of the value n + 1; its hash goes in the test table.
uint32_t fnv_of_fill(uint16_t value) {
    uint32_t h = 2166136261u;
    for (int i = 0; i < 192 * 240; i++) {
        h = (h ^ (value & 0xFFu)) * 16777619u;
        h = (h ^ (uint32_t)(value >> 8)) * 16777619u;
    }
    return h;
}

std::vector<uint32_t> seeds; // handed out in order by the seed source, then 0
size_t seed_at = 0;
uint32_t next_seed(void) { return seed_at < seeds.size() ? seeds[seed_at++] : 0; }

class SkrArtDeck : public ::testing::Test {
  protected:
    temp_dir dir;
    working_folder cwd;
    uint32_t loading[SKR_LOADING_PICTURES];

    void SetUp() override {
        unsetenv("SK_LOADING_DETERMINISTIC");
        unsetenv("SK_LOADING_TRACE");
        ASSERT_TRUE(cwd.enter(dir.path));
        skr_pictures_set_defaults();
        skr_capture_reset();
        skr_art_forget_environment();
        skr_art_free();
        loading_deck_size = loading_deck_pos = 0;
        for (int n = 0; n < SKR_LOADING_PICTURES; n++) loading[n] = fnv_of_fill((uint16_t)(n + 1));
        skr_art_use_table(nullptr, loading);
        skr_art_install();
        seeds.clear();
        seed_at = 0;
        loading_seed_source = next_seed;
    }
    void TearDown() override {
        unsetenv("SK_LOADING_DETERMINISTIC");
        loading_seed_source = loading_seed_default;
        skr_art_use_table(nullptr, nullptr);
        skr_art_free();
        skr_capture_reset();
    }

    // Makes that many 1 x 1 screens in "resources/loading" and loads them.
    void screens(int count) {
        png_spec s;
        s.samples = {10, 20, 30, 255};
        std::filesystem::create_directories(dir.file("resources/loading"));
        for (int i = 0; i < count; i++)
            ASSERT_TRUE(png_write(
                dir.file("resources/loading/PSXWAIT" + std::to_string(i) + ".png"), png_build(s)));
        testing::internal::CaptureStderr();
        loading_init(0);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(loading_count, count);
    }

    // The game shows loading picture n: the screen chosen for it.
    int planted = -1;
    int32_t show(int n) {
        if (planted != n)
            for (int i = 0; i < 192 * 240; i++)
                gpu_vram[(i / 192) * GPU_VRAM_WIDTH + 512 + i % 192] = (uint16_t)(n + 1);
        planted = n;
        testing::internal::CaptureStderr();
        skr_loading_upload(512, 0, 192, 240);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(skr_is_loading(), 1);
        return skr_pictures.loading_active_idx;
    }
};

TEST_F(SkrArtDeck, DealFollowsTheShuffleRule) {
    // Three screens. Seed 0: k = 3: seed 1013904223, which is 1 mod 3 (digit sum 25), so
    // card 2 swaps with card 1: 0 2 1. k = 2: seed * 1664525 + 1013904223 is odd * odd +
    // odd, even, so card 1 swaps with card 0: 2 0 1.
    // Seed 2: k = 3: 2 * 1664525 + 1013904223 = 1017233273, 2 mod 3 (digit sum 29): card 2
    // stays: 0 1 2. k = 2: odd * odd + odd is even: 1 0 2. It starts with 1, the screen
    // shown last, so first and last swap: 2 0 1.
    screens(3);
    seeds = {0, 2};
    std::vector<int32_t> shown;
    for (int i = 0; i < 6; i++) shown.push_back(show(i % 10));
    EXPECT_EQ(shown, (std::vector<int32_t>{2, 0, 1, 2, 0, 1}));
    EXPECT_EQ(last_loading_picked, 1);
    EXPECT_EQ(loading_deck_size, 3);
}

TEST_F(SkrArtDeck, EveryScreenIsShownOnceBeforeAnyRepeats) {
    // For counts 1..5 and many seeds: each block of count loads is a permutation, and a
    // block never starts with the screen that ended the block before.
    for (int count = 1; count <= 5; count++) {
        skr_art_free();
        std::filesystem::remove_all(dir.file("resources"));
        screens(count);
        seeds.clear();
        for (uint32_t s = 0; s < 60; s++) seeds.push_back(s * 2654435761u);
        seed_at = 0;
        int32_t previous = -1;
        for (int block = 0; block < 60; block++) {
            std::vector<int32_t> b;
            for (int i = 0; i < count; i++) b.push_back(show(block % 10));
            if (count > 1) {
                EXPECT_NE(b[0], previous) << count << " " << block;
            }
            previous = b.back();
            std::sort(b.begin(), b.end());
            for (int i = 0; i < count; i++) ASSERT_EQ(b[i], i) << count << " " << block;
        }
        EXPECT_EQ(seed_at, 60u) << "one deal per block";
    }
}

TEST_F(SkrArtDeck, ANewNumberOfScreensDealsANewDeck) {
    screens(3);
    seeds = {0, 0};
    EXPECT_EQ(show(0), 2); // 2 0 1, as worked above
    skr_art_free();
    std::filesystem::remove_all(dir.file("resources"));
    screens(2);
    // Two screens, seed 0: k = 2: 1013904223 is odd, card 1 stays: 0 1.
    EXPECT_EQ(show(0), 0);
    EXPECT_EQ(show(0), 1);
    EXPECT_EQ(seed_at, 2u);
}

TEST_F(SkrArtDeck, DeterministicPicksFollowThePictureNumber) {
    struct Case {
        const char* value;
        int screens;
        std::vector<int32_t> want; // for pictures 0..9
    };
    const Case cases[] = {
        {"1", 3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"0", 3, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0}}, // below 1: modulo the screens
        {"", 4, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1}},  // empty counts as 0
        {"2", 3, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1}},
        {"5", 3, {0, 1, 2, 3, 4, 0, 1, 2, 3, 4}}, // 3 and 4: no HD screen shows
    };
    for (const Case& c : cases) {
        skr_art_free();
        std::filesystem::remove_all(dir.file("resources"));
        screens(c.screens);
        setenv("SK_LOADING_DETERMINISTIC", c.value, 1);
        skr_art_forget_environment();
        // Twice, with other seeds in between: the same order every time.
        for (int run = 0; run < 2; run++) {
            seeds = {run * 977u + 5u};
            seed_at = 0;
            std::vector<int32_t> got;
            for (int n = 0; n < 10; n++) got.push_back(show(n));
            EXPECT_EQ(got, c.want) << c.value << " run " << run;
            EXPECT_EQ(seed_at, 0u) << "no deck is dealt";
            EXPECT_EQ(last_loading_picked, -1);
        }
    }
}

TEST_F(SkrArtDeck, LoadingInitForgetsTheLastPickAndTheChoice) {
    screens(2);
    seeds = {1};
    show(0);
    ASSERT_NE(last_loading_picked, -1);
    testing::internal::CaptureStderr();
    loading_init(0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(last_loading_picked, -1);
    EXPECT_EQ(skr_pictures.loading_active_idx, -1);
    EXPECT_EQ(skr_is_loading(), 0);
}

} // namespace

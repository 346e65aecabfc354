// A listed custom track found by its file name and its content, wherever it lies in the list
// (another machine may list more tracks before it), on a temporary mods/tracks folder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "runtime/platform/files.h"
#include "runtime/tracks/track_mods.h"
#include "runtime/tracks/track_mods_find.h"
#include "tests/support/tempdir.h"

namespace {
// The content hash the caller gives: here the name's first letter, so each track's content is
// known to the test.
uint64_t first_letter(int index) { return (uint64_t)(unsigned char)track_mods_name(index)[0]; }

struct TrackFind : ::testing::Test {
    temp_dir dir;
    working_folder in;
    void SetUp() override {
        ASSERT_TRUE(in.enter(dir.path));
        std::filesystem::create_directories("mods/tracks");
        track_mods_forget();
        platform_files_forget_refusals();
        for (const char* n : {"alpha.glb", "beta.glb", "example.glb"}) ASSERT_TRUE(write_file(std::string("mods/tracks/") + n, "glTF"));
        track_mods_scan();
    }
    void TearDown() override { track_mods_forget(); }
};

TEST_F(TrackFind, TakesTheNameAndTheContentWhereverTheTrackLies) {
    const struct {
        const char* what;
        const char* name;
        uint64_t hash;
        int found;
    } rows[] = {
        {"the first", "alpha.glb", 'a', 0},
        {"after two that sort before it", "example.glb", 'e', 2},
        {"of other content", "example.glb", 'x', TRACK_MODS_OTHER_CONTENT},
        {"not listed", "zeta.glb", 'z', TRACK_MODS_ABSENT},
        {"a name of another case", "Example.glb", 'E', TRACK_MODS_ABSENT},
        {"the content of another name", "gamma.glb", 'b', TRACK_MODS_ABSENT},
        {"no name", "", 0, TRACK_MODS_ABSENT},
    };
    for (const auto& r : rows) EXPECT_EQ(track_mods_find(r.name, r.hash, first_letter), r.found) << r.what;
    // Another track sorting first moves it, and it is found at its new place.
    ASSERT_TRUE(write_file("mods/tracks/aaa.glb", "glTF"));
    track_mods_scan();
    EXPECT_EQ(track_mods_find("example.glb", 'e', first_letter), 3);
}
} // namespace

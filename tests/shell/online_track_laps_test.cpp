// The laps the lobby shows for a custom track are those its race runs: for each pair of a
// track file and a ".laps" side file, the lobby's reading (through the lobby's bridge, over
// the folder's list) is checked against the lap count the race runtime puts in force for the
// same files, and a track the race refuses gives no count of its own (the lobby's stands).
#include <gtest/gtest.h>

#include <string>

#include "runtime/core/cpu.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/mesh.h"
#include "runtime/platform/paths.h"
#include "runtime/shell/multiplayer_bridge.h"
#include "runtime/shell/online_layer.h"
#include "runtime/tracks/track_lifecycle.h"
#include "runtime/tracks/track_mods.h"
#include "runtime/tracks/track_state.h"
#include "tests/support/fixtures/glb.h"
#include "tests/support/tempdir.h"

namespace {

constexpr const char* NO_LAPS = nullptr;
const std::string NO_SIDE = "<none>";

struct laps_case {
    const char* what;
    const char* laps_member; // the JSON text of the track object's "laps" (NO_LAPS: none)
    std::string side;        // the ".laps" file's bytes (NO_SIDE: none)
    uint32_t want;           // the lobby's reading; 0: the race refuses the track
    int trim = 0;            // bytes added after the BIN chunk (> 0) or cut from its end (< 0)
};

const laps_case CASES[] = {
    {"the track's own", "4", NO_SIDE, 4},
    {"none given", NO_LAPS, NO_SIDE, 1},
    {"the side file wins", "4", "2\n", 2},
    {"side file with blanks and a sign", NO_LAPS, " \t+3 \r\n", 3},
    {"side file out of range", "4", "9", 4},
    {"side file of the largest count", "4", "8", 8},
    {"side file of no number", NO_LAPS, "three", 1},
    {"side file with a NUL", "5", std::string("2\0", 2), 5},
    {"side file too long", "6", "1                                                                 ", 6},
    {"side file empty", "2", "", 2},
    {"track laps out of range", "9", NO_SIDE, 0},
    {"track laps not whole", "2.5", NO_SIDE, 0},
    {"track laps zero, side file mends nothing", "0", "3", 0},
    {"bytes after the BIN chunk", "4", NO_SIDE, 0, 4},
    {"cut inside the BIN chunk", "4", "2", 0, -4},
};

class TrackLaps : public ::testing::Test {
protected:
    temp_dir dir;
    working_folder here;
    void SetUp() override {
        ASSERT_TRUE(here.enter(dir.path));
        ASSERT_EQ(platform_make_dirs("mods/tracks"), 0);
        psx_core_reset();
        skr_active = 1;
        online_layer_install();
    }
    void TearDown() override {
        track_mods_reset();
        skr_mesh_store_clear();
        skr_active = 0;
        track_mods_forget();
        multiplayer_host_set_defaults();
    }
};

TEST_F(TrackLaps, TheLobbysCountIsTheRacesForEachPairOfFiles) {
    for (const laps_case& c : CASES) {
        SCOPED_TRACE(c.what);
        glb_writer w = glb_flat_track(400);
        if (c.laps_member) w.track()["laps"] = nlohmann::json::parse(c.laps_member);
        glb_bytes bytes = w.build();
        if (c.trim > 0) bytes.insert(bytes.end(), (size_t)c.trim, 0);
        if (c.trim < 0) bytes.resize(bytes.size() - (size_t)-c.trim);
        ASSERT_TRUE(glb_write("mods/tracks/t.glb", bytes));
        std::remove("mods/tracks/t.glb.laps");
        if (c.side != NO_SIDE) {
            ASSERT_TRUE(write_file("mods/tracks/t.glb.laps", c.side));
        }
        ASSERT_TRUE(write_file("mods/tracks/selected.txt", "t.glb\n"));
        track_mods_forget();
        track_mods_scan();
        ASSERT_EQ(track_mods_count(), 1);
        EXPECT_EQ(track_mods_laps(0), c.want);
        // The lobby's laps (3) stand where the track cannot say.
        EXPECT_EQ(multiplayer_track_laps(CUSTOM_TRACK_FIRST, 3), c.want ? c.want : 3);
        EXPECT_EQ(multiplayer_track_laps(4, 3), 3u) << "a game track races the lobby's";

        ::testing::internal::CaptureStderr();
        const int in_force = track_mods_prepare();
        const std::string log = ::testing::internal::GetCapturedStderr();
        if (c.want) {
            ASSERT_EQ(in_force, 1) << log;
            EXPECT_EQ(tracks::world.laps, c.want) << "the race runs another count";
        } else {
            EXPECT_EQ(in_force, 0) << "the race took a track the lobby thought refused";
        }
        track_mods_reset();
        skr_mesh_store_clear();
    }
}

// A track whose JSON holds more values than a fixed-size reading takes (here a modder's notes
// in the asset's extras; a long path does the same) races its own laps: the lobby shows them.
TEST_F(TrackLaps, ATrackOfAMillionJsonValuesGivesItsCount) {
    glb_writer w = glb_flat_track(400);
    w.track()["laps"] = 2;
    w.doc["asset"]["extras"]["notes"] = std::vector<int>(1100000, 0);
    ASSERT_TRUE(glb_write("mods/tracks/t.glb", w.build()));
    ASSERT_TRUE(write_file("mods/tracks/selected.txt", "t.glb\n"));
    track_mods_scan();
    EXPECT_EQ(track_mods_laps(0), 2u);
    ::testing::internal::CaptureStderr();
    const int in_force = track_mods_prepare();
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(in_force, 1) << log;
    EXPECT_EQ(tracks::world.laps, 2u);
}

TEST_F(TrackLaps, NoFileOrNoTrackGivesNoCount) {
    track_mods_scan();
    EXPECT_EQ(track_mods_laps(0), 0u) << "no track listed";
    EXPECT_EQ(track_mods_laps(-1), 0u);
    ASSERT_TRUE(write_file("mods/tracks/t.glb", "glTF but no container"));
    track_mods_scan();
    ASSERT_EQ(track_mods_count(), 1);
    EXPECT_EQ(track_mods_laps(0), 0u);
    // A side file does not make a track of a file that is none; the race would not run on it.
    ASSERT_TRUE(write_file("mods/tracks/t.glb.laps", "2"));
    EXPECT_EQ(track_mods_laps(0), 0u);
}

} // namespace

// What the custom-track tests share: loads of written GLB files in a temporary working
// folder with their log, and tracks made straight from triangles for the queries
// (tests/tracks/made_tracks.h, for the tests that write no GLB file).
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/tracks/glb_track.h"
#include "runtime/tracks/track_collision.h"
#include "tests/support/fixtures/glb.h"
#include "tests/support/tempdir.h"
#include "tests/tracks/made_tracks.h"

constexpr const char* TRACK_FILE = "track.glb";
inline std::string rejected_line(const std::string& path = TRACK_FILE) {
    return "modern-track: rejected " + path + "; original terrain retained\n";
}

// A track in the working folder of a fresh temporary directory.
struct TrackFolder : ::testing::Test {
    temp_dir dir;
    working_folder in;
    std::vector<glb_track*> held;
    void SetUp() override { ASSERT_TRUE(in.enter(dir.path)); }
    void TearDown() override {
        for (glb_track* t : held) {
            glb_track_free(t);
            delete t;
        }
    }
    struct load_result {
        int ok;
        glb_track* track; // freed by the fixture
        std::string log;
    };
    load_result load_bytes(const glb_bytes& bytes, int mode = GLB_MODE_EXTERNAL) {
        EXPECT_TRUE(glb_write(TRACK_FILE, bytes));
        return load_path(TRACK_FILE, mode);
    }
    load_result load_path(const char* path, int mode = GLB_MODE_EXTERNAL) {
        auto* t = new glb_track;
        std::memset(t, 0xAB, sizeof *t); // the loader clears it
        held.push_back(t);
        ::testing::internal::CaptureStderr();
        int ok = mode == GLB_MODE_EXTERNAL ? glb_track_load_external(path, t)
                 : mode == GLB_MODE_GAME   ? glb_track_load(path, t)
                                           : glb_track_load_geometry(path, t);
        return {ok, t, ::testing::internal::GetCapturedStderr()};
    }
    load_result load(const glb_writer& w, int mode = GLB_MODE_EXTERNAL) { return load_bytes(w.build(), mode); }
};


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
// The reason in the loader's rejection line of path when the log has exactly one
// rejection line, that of path, else "".
inline std::string rejected_reason(const std::string& log, const std::string& path = TRACK_FILE) {
    const std::string any = "modern-track: rejected ", head = any + path + ": ",
                      tail = "; original terrain retained";
    std::string why;
    int lines = 0;
    for (size_t at = 0, end; at < log.size(); at = end + 1) {
        end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(at, end - at);
        if (line.rfind(any, 0) != 0) continue;
        lines++;
        if (line.size() > head.size() + tail.size() && line.rfind(head, 0) == 0 &&
            line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            why = line.substr(head.size(), line.size() - head.size() - tail.size());
    }
    return lines == 1 ? why : "";
}
// The log has one rejection line, of path, and its reason holds every part of `says`
// ("" for any reason).
inline ::testing::AssertionResult rejected_saying(const std::string& log, const std::vector<const char*>& says,
                                                   const std::string& path = TRACK_FILE) {
    const std::string why = rejected_reason(log, path);
    if (why.empty()) return ::testing::AssertionFailure() << "not one rejection line with a reason: " << log;
    for (const char* part : says)
        if (why.find(part) == std::string::npos)
            return ::testing::AssertionFailure() << "the reason \"" << why << "\" does not say \"" << part << "\"";
    return ::testing::AssertionSuccess();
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


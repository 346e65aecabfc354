// The custom track put in force on written tracks, with the mesh store under the renderer flag:
// the prepare's order and exact log lines with the ".laps", ".start_opening" and ".path" side
// files, each bad side file keeping its default, the AI modes, the failed choice read only
// once until the choice changes or a reset, the race parameters, the reset, F2 and F3, the
// validation save (written crash-safe and read back), and the notice in ASCII with its box
// through the shell's real overlay drawers.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/mesh.h"
#include "runtime/net/netplay.h"
#include "runtime/platform/files.h"
#include "runtime/seams/track_online.h"
#include "runtime/tracks/track_ai_tick.h"
#include "runtime/tracks/track_grid.h"
#include "runtime/tracks/track_lifecycle.h"
#include "runtime/tracks/track_mods.h"
#include "runtime/tracks/track_pickups.h"
#include "runtime/tracks/track_route.h"
#include "runtime/tracks/track_spawn.h"
#include "tests/support/folder_watch.h"
#include "tests/tracks/track_runtime.h"

void ov_fill(uint32_t* image, int x, int y, int w, int h, uint32_t colour);
int ov_text(uint32_t* image, int x, int y, const char* text, uint32_t colour);

using namespace track_runtime_test;
using nlohmann::json;
using namespace tracks;

namespace {

constexpr const char* NAME = "oval.glb";

json gate_at(float x, float y, float fy, float z = 50) {
    return {{"position", gltf(x, y, z)}, {"forward", {0, 0, -fy}}, {"up", {0, 1, 0}},
            {"width", 600 / UNIT}, {"height", 1500 / UNIT}};
}

// The oval with a finish gate at the start and a checkpoint across the track, both 50 above
// the road.
json gated(void) {
    json checkpoint = gate_at(-2000, 0, -1);
    checkpoint["order"] = 1;
    return {{"finishGate", gate_at(2000, 0, 1)}, {"checkpoints", json::array({checkpoint})}};
}

// A loop of n + 1 points (the last the first again) of radius 2000 around the oval's centre, in
// re-centred space (the start at the origin).
std::vector<std::array<float, 3>> loop_points(int n) {
    std::vector<std::array<float, 3>> p;
    for (int i = 0; i <= n; i++) {
        const double a = 2 * 3.14159265358979323846 * (i % n) / n;
        p.push_back({(float)(2000 * std::cos(a) - 2000), (float)(2000 * std::sin(a)), 0});
    }
    return p;
}
std::string path_file(const std::vector<std::array<float, 3>>& p, int count = -1) {
    std::ostringstream s;
    s << (count < 0 ? (int)p.size() : count) << "\n";
    for (const auto& q : p) s << q[0] << " " << q[1] << " " << q[2] << "\n";
    return s.str();
}
double length_of(const std::vector<std::array<float, 3>>& p) {
    double l = 0;
    for (size_t i = 1; i < p.size(); i++) {
        const double dx = (double)(p[i][0] - p[i - 1][0]), dy = (double)(p[i][1] - p[i - 1][1]),
                     dz = (double)(p[i][2] - p[i - 1][2]);
        l += std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    return l;
}

// The oval with its floor in tiles of 500, a road the road graph can route round the inner
// wall on (the plain oval's floor is two triangles).
glb_writer tiled_oval(const json& extra) {
    glb_writer w;
    std::vector<float> tiles;
    for (float x = -4000; x < 4000; x += 500)
        for (float y = -4000; y < 4000; y += 500) {
            const std::vector<float> f = glb_floor(x, y, x + 500, y + 500, 0, UNIT);
            tiles.insert(tiles.end(), f.begin(), f.end());
        }
    w.root(w.node({{"mesh", w.mesh(w.soup(tiles))}, {"name", "tiles"}}));
    std::vector<float> walls = ring(OUTER, 32, UNIT);
    const std::vector<float> inner = ring(INNER, 16, UNIT);
    walls.insert(walls.end(), inner.begin(), inner.end());
    const int m = w.material({{"extras", {{"skarnel", {{"collision", "barrier"}}}}}});
    w.root(w.node({{"mesh", w.mesh({{"attributes", {{"POSITION", w.floats(walls, "VEC3")}}}, {"material", m}})},
                   {"name", "walls"}}));
    w.track() = oval(extra).track();
    return w;
}

// The test switch SK_TRACK_AUTODRIVE for one test.
struct autodrive_on {
    autodrive_on() {
        setenv("SK_TRACK_AUTODRIVE", "1", 1);
        track_autodrive_forget();
    }
    ~autodrive_on() {
        unsetenv("SK_TRACK_AUTODRIVE");
        track_autodrive_forget();
    }
};

struct Lifecycle : GuestTrack {
    void SetUp() override {
        GuestTrack::SetUp();
        skr_active = 1;
        skr_mesh_gl_set_defaults();
        put("selected.txt", std::string(NAME) + "\n");
    }
    void TearDown() override {
        track_runtime_forget();
        skr_mesh_store_clear();
        skr_active = 0;
        netplay_set_defaults();
        track_online_hooks_set_defaults();
        GuestTrack::TearDown();
    }
    void put(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(write_file(dir.path + "/mods/tracks/" + name, bytes));
    }
    void put_track(const glb_writer& w, const std::string& name = NAME) {
        const glb_bytes b = w.build();
        put(name, std::string(b.begin(), b.end()));
    }
    std::string prepare(int want = 1) {
        ::testing::internal::CaptureStderr();
        const int r = track_mods_prepare();
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(r, want) << log;
        return log;
    }
    // The log's lines of these tags, in order.
    static std::vector<std::string> tagged(const std::string& log) {
        std::vector<std::string> out;
        std::istringstream in(log);
        for (std::string line; std::getline(in, line);)
            for (const char* tag : {"track-mod: ", "track-val: ", "track-path40: ", "track-diag: "})
                if (line.rfind(tag, 0) == 0) out.push_back(line);
        return out;
    }
    static std::string fmt(const char* f, double a) {
        char b[200];
        std::snprintf(b, sizeof b, f, a);
        return b;
    }
};

} // namespace

// The whole prepare with three good side files: the exact lines in order, the start at the
// origin, the lap count, the opening in the outer wall, the validated path, the race
// parameters, the status text.
TEST_F(Lifecycle, PrepareWithSideFilesLogsItsLinesInOrder) {
    put_track(oval(gated()));
    put("oval.glb.laps", " 3 \n");
    // The outer wall straight ahead of the start (x -600..600 of the oval, y 2900..3100).
    put("oval.glb.start_opening", "-2600 2900 -1 -1400 3100 600\n");
    const std::vector<std::array<float, 3>> loop = loop_points(64);
    put("oval.glb.path", path_file(loop));
    SB(GAME_TEXTURE_READY, 1);
    const std::string log = prepare();
    const std::vector<std::string> want = {
        "track-mod: lap override mods/tracks/oval.glb.laps: 3 laps",
        "track-mod: grounded 2 gate lower extents on ROAD",
        "track-mod: start opening mods/tracks/oval.glb.start_opening: box -2600 2900 -1 to -1400 3100 600",
        "track-mod: start opening disabled collision on 4 faces",
        "track-val: loaded 65 AI path points from mods/tracks/oval.glb.path",
        fmt("track-path40: map=oval.glb mode=HYBRID_AUTHORED: 65 points, length=%.1f closed=1", length_of(loop)),
        "track-mod: FREE DRIVE oval.glb, 98 triangles, start 0.00 0.00 80.00",
        "track-diag: version=26 gates=2 path_points=65 road_bounds=-6000.00 -4000.00 0.00 / 2000.00 4000.00 0.00",
        fmt("track-diag: gate_geometry index=1 pos=-4000.00 0.00 50.00 forward=0.0000 -1.0000 0.0000 up=0.0000 "
            "-0.0000 1.0000 width=600.00 height=%.2f floor=-50.00",
            world.gates[0].height),
        fmt("track-diag: gate_geometry index=2 pos=0.00 0.00 50.00 forward=0.0000 1.0000 0.0000 up=0.0000 -0.0000 "
            "1.0000 width=600.00 height=%.2f floor=-50.00",
            world.gates[1].height),
    };
    // (The up vectors' -0 is the file's z axis turned into the game's y.)
    EXPECT_EQ(tagged(log), want) << log;
    EXPECT_EQ(track_state_active(), 1);
    EXPECT_GT(map_gpu, 0);
    EXPECT_EQ(world.laps, 3u);
    EXPECT_EQ(LW(GAME_LAPS), 3u);
    EXPECT_EQ(LW(GAME_GATES), 2u);
    EXPECT_EQ(LBU(GAME_HUD_LAPS), 3u);
    EXPECT_EQ(LBU(GAME_TEXTURE_READY), 0u);
    EXPECT_STREQ(status, "LAP 1/3 - CHECKPOINT 0/1 - F2: START");
    EXPECT_EQ(ai_path.ready, 1u);
    EXPECT_EQ(val_active, 0u);
    // Re-centred: the start is the origin, the floor's box moved with it.
    EXPECT_FLOAT_EQ(road_min[0], -6000);
    EXPECT_FLOAT_EQ(spawn[2], 80);
    uint32_t off = 0;
    for (uint32_t i = 0; i < world.triangle_count; i++) off += world.triangles[i].collision == 0;
    EXPECT_EQ(off, 4u);
    // In force: the next passes return at once, reading no file.
    std::remove((dir.path + "/mods/tracks/oval.glb").c_str());
    EXPECT_EQ(prepare(), "");
}

// Each bad side file keeps its default and logs its line; the others are not disturbed.
TEST_F(Lifecycle, BadSideFilesKeepTheirDefaults) {
    put_track(oval(gated()));
    const std::string laps_line = "track-mod: invalid lap override mods/tracks/oval.glb.laps; using authored/default lap count\n";
    const std::string opening_line = "track-mod: invalid start opening mods/tracks/oval.glb.start_opening; collision retained\n";
    const std::string no_count = "track-val: path file mods/tracks/oval.glb.path does not begin with its point count "
                                 "(2 to 65536); not read\n";
    struct {
        const char* what;
        const char* file;
        std::string bytes;
        std::string line; // "" for a silent default
        uint32_t laps;
        uint32_t path_count;
    } cases[] = {
        {"laps 3", "oval.glb.laps", "3", "", 3, 0},
        {"a word after the number", "oval.glb.laps", "3 laps", laps_line, 1, 0},
        {"laps 0", "oval.glb.laps", "0\n", laps_line, 1, 0},
        {"laps 9", "oval.glb.laps", "9\n", laps_line, 1, 0},
        {"64 bytes", "oval.glb.laps", std::string(63, ' ') + "3", laps_line, 1, 0},
        {"63 bytes", "oval.glb.laps", std::string(62, ' ') + "3", "", 3, 0},
        {"an empty file", "oval.glb.laps", "", laps_line, 1, 0},
        {"a negative number", "oval.glb.laps", "-2", laps_line, 1, 0},
        {"a NUL byte", "oval.glb.laps", std::string("3\0", 2), laps_line, 1, 0},
        {"a seventh token", "oval.glb.start_opening", "-1 -1 -1 1 1 1 x", opening_line, 1, 0},
        {"five numbers", "oval.glb.start_opening", "-1 -1 -1 1 1", opening_line, 1, 0},
        {"256 bytes", "oval.glb.start_opening", std::string(245, ' ') + "-1 -1 -1 1 1 1", opening_line, 1, 0},
        {"a box of zero width", "oval.glb.start_opening", "-1 -1 -1 -1 1 1",
         "track-mod: start opening disabled collision on 0 faces\n", 1, 0},
        {"a NaN bound", "oval.glb.start_opening", "nan -1 -1 1 1 1",
         "track-mod: start opening disabled collision on 0 faces\n", 1, 0},
        {"a short path file", "oval.glb.path", "5\n0 0 0\n1 0 0\n2 0 0\n3 0 0\n",
         "track-val: incomplete path file mods/tracks/oval.glb.path (got 4 of 5)\n", 1, 3},
        {"a broken point", "oval.glb.path", "3\n0 0 0\n10 0 0\n20 x 0\n",
         "track-val: incomplete path file mods/tracks/oval.glb.path (got 2 of 3)\n", 1, 3},
        {"a count of 1", "oval.glb.path", "1\n0 0 0\n", no_count, 1, 3},
        {"a count past 65,536", "oval.glb.path", "65537\n0 0 0\n", no_count, 1, 3},
        {"no count", "oval.glb.path", "x\n", no_count, 1, 3},
    };
    for (const auto& c : cases) {
        track_mods_reset();
        for (const char* f : {"oval.glb.laps", "oval.glb.start_opening", "oval.glb.path"})
            std::remove((dir.path + "/mods/tracks/" + f).c_str());
        // An authored path of three points for the path cases.
        json extra = gated();
        extra["path"] = {gltf(2000, 0, 0), gltf(2000, 1000, 0), gltf(2000, 2000, 0)};
        put_track(oval(extra));
        put(c.file, c.bytes);
        const std::string log = prepare();
        if (c.line.empty()) {
            EXPECT_EQ(log.find("invalid"), std::string::npos) << c.what << log;
            EXPECT_EQ(log.find("incomplete"), std::string::npos) << c.what << log;
        } else {
            EXPECT_NE(log.find(c.line), std::string::npos) << c.what << log;
        }
        EXPECT_EQ(world.laps, c.laps) << c.what;
        if (c.path_count) { EXPECT_EQ(world.path_count, c.path_count) << c.what; }
        uint32_t off = 0;
        for (uint32_t i = 0; i < world.triangle_count; i++) off += world.triangles[i].collision == 0;
        EXPECT_EQ(off, 0u) << c.what;
    }
}

// The validated path file under the name without ".glb" too; the full name wins when both
// are there. AI modes: disabled without a path, validation without a usable one.
TEST_F(Lifecycle, PathFileNamesAndAiModes) {
    const std::vector<std::array<float, 3>> loop = loop_points(16);
    put_track(oval({{"aiEnabled", false}}));
    std::string log = prepare();
    EXPECT_NE(log.find("track-path40: map=oval.glb mode=AI_DISABLED\n"), std::string::npos) << log;
    EXPECT_EQ(val_active, 0u);
    EXPECT_EQ(ai_path.ready, 0u);
    // The same track with a validated path file under the short name.
    track_mods_reset();
    put("oval.path", path_file(loop));
    log = prepare();
    EXPECT_NE(log.find("track-val: loaded 17 AI path points from mods/tracks/oval.path\n"), std::string::npos) << log;
    EXPECT_NE(log.find("mode=HYBRID_AUTHORED: 17 points"), std::string::npos) << log;
    // Both names: the full one wins.
    track_mods_reset();
    put("oval.glb.path", path_file(loop_points(8)));
    log = prepare();
    EXPECT_NE(log.find("track-val: loaded 9 AI path points from mods/tracks/oval.glb.path\n"), std::string::npos) << log;
    // No path and AI on: validation mode.
    track_mods_reset();
    std::remove((dir.path + "/mods/tracks/oval.path").c_str());
    std::remove((dir.path + "/mods/tracks/oval.glb.path").c_str());
    put_track(oval(gated()));
    log = prepare();
    EXPECT_NE(log.find("track-path40: map=oval.glb mode=VALIDATION_REQUIRED; drive 1 lap to validate\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(val_active, 1u);
    EXPECT_STREQ(status, "LAP 1/1 - CHECKPOINT 0/1 - F2: START");
    // Without gates there is no lap to drive: free drive, no validation, the computer cars on
    // the grid; F3 still records a path there.
    track_mods_reset();
    put_track(oval());
    log = prepare();
    EXPECT_NE(log.find("track-path40: map=oval.glb mode=FREE_DRIVE: no gates and no AI path, so no lap to validate; "
                       "the computer cars stay on the grid (F3 records a path from a drive round the track and "
                       "back)\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("VALIDATION"), std::string::npos) << log;
    EXPECT_EQ(val_active, 0u);
    EXPECT_EQ(ai_path.ready, 0u);
    EXPECT_STREQ(status, "FREE DRIVE - F2: START");
    EXPECT_EQ(track_mods_request_validate(), 1);
    EXPECT_EQ(val_active, 1u);
}

// A file that fails is read once, not at every world pass; a new choice or a reset reads it
// again. A start facing straight up logs its one refusal (no loaded line before it) and sets
// the status, once.
TEST_F(Lifecycle, AFailingChoiceIsReadOnceUntilItChanges) {
    put(NAME, "not a glb file at all, and long enough to be read as one by the loader's checks");
    std::string log = prepare(0);
    EXPECT_NE(log.find("modern-track: rejected mods/tracks/oval.glb: it does not begin with \"glTF\""),
              std::string::npos)
        << log;
    EXPECT_STREQ(status, "Selected GLB could not load; original terrain retained");
    for (int pass = 0; pass < 3; pass++) EXPECT_EQ(prepare(0), "") << pass;
    // A reset forgets the failure: the next prepare reads the (now good) file.
    put_track(oval());
    EXPECT_EQ(prepare(0), "");
    track_mods_reset();
    prepare(1);
    // A start facing straight up: one line, the status, then silence.
    track_mods_reset();
    glb_writer up = oval();
    up.track()["forward"] = {0, 1, 0};
    put_track(up, "up.glb");
    put("selected.txt", "up.glb\n");
    track_mods_forget();
    log = prepare(0);
    EXPECT_EQ(log, "modern-track: rejected mods/tracks/up.glb: its start faces straight up or down; original terrain "
                   "retained\n");
    EXPECT_STREQ(status, "Selected GLB start faces straight up or down; original terrain retained");
    EXPECT_EQ(world.triangle_count, 0u);
    EXPECT_EQ(prepare(0), "");
    // Choosing another track reads it.
    put("selected.txt", "oval.glb\n");
    track_mods_forget();
    prepare(1);
    // Without the renderer the track is read all the same (the race must not depend on the
    // picture), with no GPU mesh; without a choice nothing is read.
    track_mods_reset();
    skr_active = 0;
    EXPECT_NE(prepare(1).find("modern-track: loaded mods/tracks/oval.glb"), std::string::npos);
    EXPECT_EQ(tracks::map_gpu, 0);
    EXPECT_GT(world.triangle_count, 0u);
    skr_active = 1;
    track_mods_reset();
    put("selected.txt", "\n");
    track_mods_forget();
    EXPECT_EQ(prepare(0), "");
}

// What the shell's notice hears: the refused choice with the loader's reason (or the
// lifecycle's own), and the same name with no reason once a track is in force.
std::vector<std::pair<std::string, std::string>> heard;
void hear(const char* name, const char* why) { heard.emplace_back(name, why ? why : "(none)"); }

TEST_F(Lifecycle, TheNoticeHearsWhyAChoiceIsRefused) {
    const track_notice_hooks_t kept = track_notice_hooks;
    track_notice_hooks.refused = hear;
    heard.clear();
    glb_writer cut = oval();
    cut.track()["unitScale"] = 5000;
    put_track(cut);
    prepare(0);
    prepare(0); // read once: heard once
    track_mods_reset();
    glb_writer up = oval();
    up.track()["forward"] = {0, 1, 0};
    put_track(up);
    prepare(0);
    track_mods_reset();
    put_track(oval());
    prepare(1);
    track_notice_hooks = kept;
    const std::vector<std::pair<std::string, std::string>> want = {
        {NAME, "its unitScale is 5000; it must be a number from 10 to 4000 (400 when absent)"},
        {NAME, "its start faces straight up or down"},
        {NAME, "(none)"},
    };
    EXPECT_EQ(heard, want);
}

// A start with no road under it is refused with that reason, in the log and the notice: the
// road exported on its side (Blender's +Y Up off stands a Z-up road up in glTF's Y-up), and
// a start given beside the road. The same start over the road loads.
TEST_F(Lifecycle, AStartWithNoRoadUnderItIsRefused) {
    const track_notice_hooks_t kept = track_notice_hooks;
    track_notice_hooks.refused = hear;
    heard.clear();
    const std::string why = "its start has no level road under it (none from 500 track units above it to 1000 below; a road "
                            "exported with another axis up, such as Blender's with +Y Up off, lies on its side)";
    glb_writer on_its_side = oval();
    for (auto& node : on_its_side.doc["nodes"]) node["rotation"] = {0.70710678, 0, 0, 0.70710678};
    glb_writer beside = oval();
    beside.track()["start"] = {4500 / UNIT, 0, 0};
    for (const glb_writer* w : {&on_its_side, &beside}) {
        put_track(*w);
        // Read, then refused for the race: the refusal is the file's one verdict.
        EXPECT_EQ(prepare(0), "modern-track: rejected mods/tracks/" + std::string(NAME) + ": " + why +
                                  "; original terrain retained\n");
        EXPECT_EQ(world.triangle_count, 0u);
        track_mods_reset();
    }
    put_track(oval());
    prepare(1);
    track_notice_hooks = kept;
    const std::vector<std::pair<std::string, std::string>> want = {{NAME, why}, {NAME, why}, {NAME, "(none)"}};
    EXPECT_EQ(heard, want);
}

int no_upload(skr_mesh_record*, uint32_t, uint32_t) { return 0; }

// Each file gets one verdict: a file the loader reads but the race refuses (its start facing
// straight up, its start beside the road, a mesh the renderer cannot make) logs its
// refusal alone, without the loaded line or the lines of what a raced file leaves out; a
// file the race takes logs those lines once it is taken, the loaded line last.
TEST_F(Lifecycle, EachFileGetsOneVerdictInTheLog) {
    auto left_out = [](glb_writer w) {
        w.doc["extensionsUsed"] = {"KHR_texture_transform"};
        return w;
    };
    const std::string rejected = "modern-track: rejected mods/tracks/" + std::string(NAME) + ": ";
    glb_writer up = left_out(oval()), beside = left_out(oval());
    up.track()["forward"] = {0, 1, 0};
    beside.track()["start"] = {4500 / UNIT, 0, 0};
    const struct {
        const char* what;
        glb_writer file;
        bool upload;
        std::string why;
    } refused[] = {
        {"a start facing straight up", up, true, "its start faces straight up or down"},
        {"a start beside the road", beside, true, "its start has no level road under it"},
        {"a mesh the renderer cannot make", left_out(oval()), false, "its mesh could not be made for the renderer"},
    };
    for (const auto& c : refused) {
        track_mods_reset();
        put_track(c.file);
        if (!c.upload) skr_mesh_gl.mesh_upload = no_upload;
        const std::string log = prepare(0);
        skr_mesh_gl_set_defaults();
        EXPECT_EQ(log.rfind(rejected + c.why, 0), 0u) << c.what << ": " << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << c.what << ": " << log;
    }
    track_mods_reset();
    put_track(left_out(oval()));
    const std::string log = prepare(1);
    const std::string loaded = "modern-track: loaded mods/tracks/" + std::string(NAME) + ": ";
    const size_t raced_without = log.find("modern-track: mods/tracks/oval.glb: KHR_texture_transform is not read");
    EXPECT_NE(log.find(loaded), std::string::npos) << log;
    EXPECT_EQ(log.find(loaded), log.rfind(loaded)) << "once: " << log;
    EXPECT_NE(raced_without, std::string::npos) << log;
    EXPECT_LT(raced_without, log.find(loaded)) << log;
    EXPECT_EQ(log.find("rejected"), std::string::npos) << log;
}

// A .gltf file named in the selection (Blender's separate or embedded export, a converter's
// copy) is refused with its reason, in the log and the notice, and is never listed.
TEST_F(Lifecycle, AGltfTextFileChosenIsRefusedWithItsReason) {
    const track_notice_hooks_t kept = track_notice_hooks;
    track_notice_hooks.refused = hear;
    heard.clear();
    put("road.gltf", R"({"asset": {"version": "2.0"}, "buffers": [{"uri": "road.bin", "byteLength": 4}]})");
    put("selected.txt", "road.gltf\n");
    track_mods_forget();
    track_mods_scan();
    EXPECT_EQ(track_mods_selected(), -1) << "a .gltf is not in the list";
    EXPECT_EQ(track_mods_requested(), 1);
    EXPECT_EQ(prepare(0), "modern-track: rejected mods/tracks/road.gltf: a .gltf text file: export it as .glb; "
                          "original terrain retained\n");
    track_notice_hooks = kept;
    const std::vector<std::pair<std::string, std::string>> want = {
        {"road.gltf", "a .gltf text file: export it as .glb"}};
    EXPECT_EQ(heard, want);
    EXPECT_EQ(world.triangle_count, 0u);
}

// A start with room for no grid at all, on a patch of road 200 square: behind it, along its AI
// path (when it has one) and side by side at it nothing fits, and the file is refused before
// it is raced, saying so for the racers of the race set-up (eight when it names none), and
// nothing of it stays in force, its path's lines not said. The patch 3000 square holds the grid
// and loads (unless its mesh cannot be made).
TEST_F(Lifecycle, AStartWithRoomForNoGridIsRefused) {
    const track_notice_hooks_t kept = track_notice_hooks;
    track_notice_hooks.refused = hear;
    heard.clear();
    auto patch = [](float half, bool path) {
        glb_writer w;
        const int floor = w.mesh(w.soup(glb_floor(-half, -half, half, half, 0, UNIT)));
        w.root(w.node({{"mesh", floor}, {"name", "floor"}}));
        w.track() = {{"start", {0, 0, 0}}, {"forward", {0, 0, -1}}, {"unitScale", UNIT}};
        if (path) w.track()["path"] = json::array({gltf(0, -2000, 0), gltf(0, 2000, 0)});
        return w;
    };
    const std::string head = "its start has no room for a grid of ", tail =
        " cars: no level road clear of walls behind it along its forward, ";
    const struct {
        bool path;
        uint8_t racers;
        std::string why;
    } cases[] = {
        {false, 0, head + "8" + tail + "nor side by side at it, and no AI path to line them up along (put the start on "
                                       "a straight part of the road, wide enough for two cars)"},
        {true, 6, head + "6" + tail + "nor along its AI path behind it, nor side by side at it (put the start on a "
                                      "straight part of the road, wide enough for two cars)"},
    };
    std::vector<std::pair<std::string, std::string>> want;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.racers);
        SB(GAME_RACE_SETUP + RACE_SETUP_RACERS, c.racers);
        put_track(patch(100, c.path));
        const std::string log = prepare(0);
        EXPECT_TRUE(rejected_saying(log, {c.why.c_str()}, "mods/tracks/" + std::string(NAME))) << log;
        // Its path was read for the grid, but a refused file says nothing of it.
        EXPECT_EQ(log.find("track-path40: "), std::string::npos) << log;
        EXPECT_EQ(world.triangle_count, 0u);
        EXPECT_EQ(ai_path.ready, 0u);
        EXPECT_EQ(val_active, 0u);
        EXPECT_EQ(tracks::loaded, 0u);
        EXPECT_EQ(track_mods_gpu_mesh(), 0);
        want.push_back({NAME, c.why});
        track_mods_reset();
    }
    // A start with room whose mesh the renderer cannot make: refused the same way, its path
    // dropped.
    skr_mesh_gl.mesh_upload = [](skr_mesh_record*, uint32_t, uint32_t) { return 0; };
    put_track(patch(1500, true));
    std::string log = prepare(0);
    EXPECT_EQ(log.find("track-path40: "), std::string::npos) << log;
    EXPECT_EQ(ai_path.ready, 0u);
    want.push_back({NAME, "its mesh could not be made for the renderer"});
    track_mods_reset();
    skr_mesh_gl_set_defaults();
    log = prepare(1);
    EXPECT_NE(log.find("track-path40: map=oval.glb mode=HYBRID_AUTHORED: 2 points"), std::string::npos) << log;
    EXPECT_EQ(ai_path.ready, 1u);
    want.push_back({NAME, "(none)"});
    track_notice_hooks = kept;
    EXPECT_EQ(heard, want);
}

// A side file named after the track without ".glb" is not read, and the log says the name
// it needs; the log names each side file read.
TEST_F(Lifecycle, SideFilesWithTheShortNameAreNotReadAndSaySo) {
    put_track(oval(gated()));
    put("oval.laps", "3\n");
    put("oval.start_opening", "-2600 2900 -1 -1400 3100 600\n");
    std::string log = prepare();
    EXPECT_NE(log.find("track-mod: mods/tracks/oval.laps is not read: the .laps file of oval.glb is named "
                       "mods/tracks/oval.glb.laps\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("track-mod: mods/tracks/oval.start_opening is not read: the .start_opening file of oval.glb "
                       "is named mods/tracks/oval.glb.start_opening\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(world.laps, 1u);
    // With the full names beside them the full names are read and nothing is said of the others.
    track_mods_reset();
    put("oval.glb.laps", "2\n");
    put("oval.glb.start_opening", "-2600 2900 -1 -1400 3100 600\n");
    log = prepare();
    EXPECT_EQ(log.find("is not read"), std::string::npos) << log;
    EXPECT_NE(log.find("track-mod: lap override mods/tracks/oval.glb.laps: 2 laps\n"), std::string::npos) << log;
    EXPECT_EQ(world.laps, 2u);
}

// A lapped track's path that does not come back to its first point is closed into a loop
// when the way back is road; a one-lap track, one without gates, a closed path and a way
// back over no road are left as they are.
TEST_F(Lifecycle, ALappedPathIsClosedOverRoad) {
    // The oval's floor with a hole of [-1000, 1000]^2 in its middle (track space): the circle
    // of loop_points lies on the road, the diameter does not.
    const auto holed = [](const json& extra) {
        glb_writer w = oval(extra);
        std::vector<float> road;
        for (const auto& r : std::vector<std::array<float, 4>>{
                 {-4000, -4000, 4000, -1000}, {-4000, 1000, 4000, 4000}, {-4000, -1000, -1000, 1000}, {1000, -1000, 4000, 1000}}) {
            const std::vector<float> f = glb_floor(r[0], r[1], r[2], r[3], 0, UNIT);
            road.insert(road.end(), f.begin(), f.end());
        }
        w.doc["meshes"][0]["primitives"][0] = w.soup(road);
        return w;
    };
    std::vector<std::array<float, 3>> circle = loop_points(16); // 17 points, the last the first
    const std::vector<std::array<float, 3>> open(circle.begin(), circle.end() - 1);
    const std::vector<std::array<float, 3>> half(circle.begin(), circle.begin() + 9); // ends opposite the start
    json lapped = gated();
    lapped["laps"] = 3;
    struct {
        const char* what;
        json extra;
        std::vector<std::array<float, 3>> path;
        std::string line; // "" when nothing is said
        uint32_t points;
        uint32_t closed;
    } cases[] = {
        {"3 laps, open", lapped, open,
         "track-path40: map=oval.glb: the AI path ends 780.4 from its first point; closed into a loop for the 3 "
         "laps\n",
         17, 1},
        {"1 lap, open", gated(), open, "", 16, 0},
        {"no gates", {{"laps", 3}}, open, "", 16, 0},
        {"3 laps, closed", lapped, circle, "", 17, 1},
        {"3 laps, the way back across the hole", lapped, half,
         "track-path40: map=oval.glb: the AI path ends 4000.0 from its first point and the way back is not all "
         "road; left open\n",
         9, 0},
    };
    for (const auto& c : cases) {
        track_mods_reset();
        put_track(holed(c.extra));
        put("oval.glb.path", path_file(c.path));
        const std::string log = prepare();
        if (c.line.empty())
            EXPECT_EQ(log.find("from its first point"), std::string::npos) << c.what << log;
        else
            EXPECT_NE(log.find(c.line), std::string::npos) << c.what << log;
        EXPECT_EQ(world.path_count, c.points) << c.what;
        EXPECT_EQ(ai_path.closed, c.closed) << c.what << log;
    }
}

// The reset forgets the track and every race static, and keeps what it keeps.
TEST_F(Lifecycle, ResetForgetsTheTrack) {
    put_track(oval(gated()));
    prepare();
    const int32_t mesh = map_gpu;
    slot_owner[3] = ACTOR;
    contact_frames = 9;
    respawn_requested = 1;
    previous_hits[2] = 4;
    std::snprintf(status, sizeof status, "kept");
    track_mods_reset();
    EXPECT_EQ(track_state_active(), 0);
    EXPECT_EQ(map_gpu, 0);
    EXPECT_EQ(world.triangle_count, 0u);
    EXPECT_EQ(slot_owner[3], 0u);
    EXPECT_EQ(contact_frames + respawn_requested + val_active, 0u);
    EXPECT_EQ(previous_hits[2], 4);
    EXPECT_STREQ(status, "kept");
    EXPECT_FLOAT_EQ(spawn[2], 80);
    EXPECT_EQ(ai_path.ready, 0u);
    EXPECT_EQ(track_items_registered(), 0u);
    (void)mesh;
}

// F2 and F3 only with a track in force: taken then (the key is not also the game's), and
// left to the game without one.
TEST_F(Lifecycle, RespawnAndRevalidationRequests) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(track_mods_request_respawn(), 0);
    EXPECT_EQ(track_mods_request_validate(), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(respawn_requested + val_active, 0u);
    put_track(oval());
    put("oval.glb.path", path_file(loop_points(16)));
    prepare();
    EXPECT_EQ(track_mods_request_respawn(), 1);
    EXPECT_EQ(respawn_requested, 1u);
    val_count = 40;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(track_mods_request_validate(), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "track-val: re-validation requested via F3\n");
    EXPECT_EQ(val_active, 1u);
    EXPECT_EQ(val_count, 0u);
    EXPECT_EQ(val_notice_ticks, 180u);
    EXPECT_STREQ(status, "RE-VALIDATING: DRIVE 1 LAP TO OVERWRITE AI PATH");
}

// The validation save: fewer than 10 points do nothing; else the loop is closed, written
// crash-safe, becomes the AI path, and the computer cars placed are re-seated on it. The file
// reads back at the next prepare.
TEST_F(Lifecycle, ValidationSaveWritesThePathAndReadsBack) {
    put_track(oval(gated()));
    prepare();
    ASSERT_EQ(val_active, 1u);
    const std::vector<std::array<float, 3>> loop = loop_points(40);
    for (int i = 0; i < 9; i++) std::memcpy(val_path[i], loop[i].data(), sizeof val_path[i]);
    val_count = 9;
    ::testing::internal::CaptureStderr();
    track_mods_save_validation_path();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(val_count, 9u);
    for (int i = 0; i < 40; i++) std::memcpy(val_path[i], loop[i].data(), sizeof val_path[i]);
    val_count = 40;
    // A computer car and a player's car placed.
    placed[0] = ACTOR;
    placed[1] = ACTOR + 2352;
    SW(ACTOR + 2352 + ACTOR_FLAGS, 1);
    ai_state[0].path_distance = 1234;
    ai_state[1].path_distance = 1234;
    ::testing::internal::CaptureStderr();
    track_mods_save_validation_path();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("track-val: saved 41 points to mods/tracks/oval.glb.path\n"), std::string::npos) << log;
    EXPECT_NE(log.find(fmt("track-val: validation SUCCESS! AI path ready: length=%.1f closed=1\n", ai_path.length)),
              std::string::npos)
        << log;
    EXPECT_EQ(val_active, 0u);
    EXPECT_EQ(val_notice_ticks, 300u);
    EXPECT_STREQ(status, "TRACK VALIDATED! AI PATH SAVED (41 PTS)");
    EXPECT_EQ(world.path_count, 41u);
    EXPECT_EQ(ai_state[0].located, 1u);
    EXPECT_DOUBLE_EQ(ai_state[0].path_distance, 0);
    EXPECT_DOUBLE_EQ(ai_state[1].path_distance, 1234) << "a player's car is left alone";
    std::ifstream in(dir.path + "/mods/tracks/oval.glb.path");
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "41");
    // No temporary file is left beside it.
    for (const auto& e : std::filesystem::directory_iterator(dir.path + "/mods/tracks"))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    track_mods_reset();
    const std::string again = prepare();
    EXPECT_NE(again.find("track-val: loaded 41 AI path points from mods/tracks/oval.glb.path\n"), std::string::npos)
        << again;
    EXPECT_EQ(val_active, 0u);
}

// An online race: a track without a usable AI path races without computer drivers (no
// validation mode), F2 and F3 are refused, and no validation save writes a path file.
TEST_F(Lifecycle, OnlineRaceHasNoRequestsNoValidationAndNoPathFile) {
    track_online_hooks.race_mode = [] { return 1; };
    put_track(oval());
    const std::string log = prepare();
    EXPECT_NE(log.find("track-path40: map=oval.glb mode=AI_DISABLED\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("VALIDATION_REQUIRED"), std::string::npos) << log;
    EXPECT_EQ(val_active, 0u);
    EXPECT_EQ(world.ai_disabled, 1u);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(track_mods_request_respawn(), 0);
    EXPECT_EQ(track_mods_request_validate(), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(respawn_requested + val_active, 0u);
    const std::vector<std::array<float, 3>> loop = loop_points(40);
    for (int i = 0; i < 40; i++) std::memcpy(val_path[i], loop[i].data(), sizeof val_path[i]);
    val_count = 40;
    track_mods_save_validation_path();
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/mods/tracks/oval.glb.path"));
    EXPECT_EQ(world.path_count, 0u);
    // A track with its own path keeps its computer drivers online.
    track_mods_reset();
    put("oval.glb.path", path_file(loop_points(16)));
    const std::string with_path = prepare();
    EXPECT_NE(with_path.find("mode=HYBRID_AUTHORED: 17 points"), std::string::npos) << with_path;
    EXPECT_EQ(ai_path.ready, 1u);
}

// A recording of exactly 65,535 points still gets its closing point.
TEST_F(Lifecycle, ValidationSaveAtTheRecordingLimit) {
    put_track(oval());
    prepare();
    for (uint32_t i = 0; i < 65535; i++) {
        const double a = 2 * 3.14159265358979323846 * i / 65535;
        val_path[i][0] = (float)(2000 * std::cos(a) - 2000);
        val_path[i][1] = (float)(2000 * std::sin(a));
        val_path[i][2] = 0;
    }
    val_count = 65535;
    ::testing::internal::CaptureStderr();
    track_mods_save_validation_path();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("track-val: saved 65536 points to mods/tracks/oval.glb.path\n"), std::string::npos) << log;
    EXPECT_EQ(world.path_count, 65536u);
}

// The notice through the shell's real drawers: ASCII texts (one 8-pixel cell per byte), the
// box centred with its border, the success notice counting down; nothing without a notice.
TEST_F(Lifecycle, NoticeInAsciiWithItsBox) {
    track_overlay_hooks.fill = ov_fill;
    track_overlay_hooks.text = ov_text;
    std::vector<uint32_t> image(TRACK_OVERLAY_W * TRACK_OVERLAY_H, 0x12345678u);
    put_track(oval(gated()));
    prepare();
    ASSERT_EQ(val_active, 1u);
    // The first view's car, past the finish gate: its next gate is 1.
    view_actors[0] = ACTOR;
    ASSERT_EQ(track_slot(ACTOR), 0);
    route[0].next_gate = 1;
    struct {
        const char* what;
        uint32_t count, ticks;
        int active;
        std::string text;
        uint32_t border;
    } cases[] = {
        {"validation", 0, 0, 1, "TRACK VALIDATION: DRIVE 1 LAP (PASS GATES) TO RECORD AI PATH", 0xFFF0A020u},
        {"recording", 25, 0, 1, "RECORDING AI PATH: GATE 1/1 - 25 POINTS (F3: RESTART)", 0xFFF0A020u},
        {"validated", 41, 5, 0, "TRACK VALIDATED! AI PATH SAVED (41 POINTS) - AI READY!", 0xFF30E060u},
    };
    for (const auto& c : cases) {
        val_active = (uint32_t)c.active;
        val_count = c.count;
        val_notice_ticks = c.ticks;
        for (unsigned char ch : c.text) ASSERT_LT(ch, 0x80) << c.what;
        std::fill(image.begin(), image.end(), 0x12345678u);
        EXPECT_EQ(track_mods_notice(image.data()), 1) << c.what;
        const int w = 8 * (int)c.text.size() + 24, x = (640 - w) >> 1;
        auto at = [&](int px, int py) { return image[(size_t)py * TRACK_OVERLAY_W + px]; };
        EXPECT_EQ(at(x, 14), c.border) << c.what;
        EXPECT_EQ(at(x + w - 1, 39), c.border) << c.what;
        EXPECT_EQ(at(x + w - 2, 30), c.border) << c.what;
        EXPECT_EQ(at(x + 5, 16), 0xD0101424u) << c.what;
        EXPECT_EQ(at(x + w, 20), 0u) << c.what << ": cleared outside the box";
        EXPECT_EQ(at(x - 1, 20), 0u) << c.what;
        // Text pixels only inside the text's cells.
        int lit_left = 640, lit_right = -1;
        for (int py = 19; py < 35; py++)
            for (int px = 0; px < 640; px++)
                if (at(px, py) != 0 && at(px, py) != 0xD0101424u && at(px, py) != c.border) {
                    lit_left = std::min(lit_left, px);
                    lit_right = std::max(lit_right, px);
                }
        EXPECT_GE(lit_left, x + 12) << c.what;
        EXPECT_LT(lit_right, x + 12 + 8 * (int)c.text.size()) << c.what;
        EXPECT_GE(lit_right, x + 12 + 8 * ((int)c.text.size() - 1)) << c.what << ": the last cell holds a glyph";
    }
    EXPECT_EQ(val_notice_ticks, 4u);
    // A first view's car without a slot: gate 0, and drawing claims no slot for it.
    view_actors[0] = ACTOR + 2352;
    val_active = 1;
    EXPECT_EQ(track_mods_notice(image.data()), 1);
    EXPECT_EQ(track_slot_find(ACTOR + 2352), -1);
    val_active = 0;
    val_notice_ticks = 0;
    std::fill(image.begin(), image.end(), 0x12345678u);
    EXPECT_EQ(track_mods_notice(image.data()), 0);
    EXPECT_EQ(image[0], 0x12345678u);
    track_mods_render_notification(nullptr);
}

// Side files are opened as regular files only: a FIFO or a folder in their place is no file
// (no hang waiting for a writer, no line), and the track still goes in force.
TEST_F(Lifecycle, SideFilesThatAreNoRegularFilesAreIgnored) {
    put_track(oval(gated()));
    ASSERT_EQ(::mkfifo((dir.path + "/mods/tracks/oval.glb.laps").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir.path + "/mods/tracks/oval.glb.start_opening").c_str(), 0600), 0);
    std::filesystem::create_directories(dir.path + "/mods/tracks/oval.glb.path");
    const std::string log = prepare();
    EXPECT_EQ(log.find("invalid"), std::string::npos) << log;
    EXPECT_EQ(log.find("start opening"), std::string::npos) << log;
    EXPECT_EQ(log.find("track-val:"), std::string::npos) << log;
    EXPECT_EQ(world.laps, 1u);
}

// Side files that are links out of mods/ are neither read nor written through: the lap
// count, the start opening and the validated path stay as if they were missing, each link
// is named once, and the validation save leaves the file outside as it was.
TEST_F(Lifecycle, SideFilesThatAreLinksOutAreNeitherReadNorWritten) {
    platform_files_forget_refusals();
    put_track(oval(gated()));
    ASSERT_TRUE(write_file(dir.path + "/outside/laps", "3\n"));
    ASSERT_TRUE(write_file(dir.path + "/outside/opening", "-100 -100 -100 100 100 100\n"));
    const std::string outside_path = path_file(loop_points(40));
    ASSERT_TRUE(write_file(dir.path + "/outside/path", outside_path));
    for (const char* side : {"laps", "start_opening", "path"})
        std::filesystem::create_symlink(std::string("../../outside/") + (std::strcmp(side, "start_opening") ? side : "opening"),
                                        dir.path + "/mods/tracks/oval.glb." + side);
    folder_watch watch(dir.path + "/outside");
    ASSERT_TRUE(watch.ok());
    const std::string log = prepare();
    for (const char* side : {"laps", "start_opening", "path"})
        EXPECT_NE(log.find(std::string("mods: the link mods/tracks/oval.glb.") + side +
                           " leads out of mods/; it is not used\n"),
                  std::string::npos)
            << side << "\n" << log;
    EXPECT_EQ(world.laps, 1u) << "the lap count outside was not read";
    EXPECT_EQ(log.find("start opening disabled"), std::string::npos) << log;
    EXPECT_EQ(val_active, 1u) << "no path read: validation mode";

    const std::vector<std::array<float, 3>> loop = loop_points(40);
    for (int i = 0; i < 40; i++) std::memcpy(val_path[i], loop[i].data(), sizeof val_path[i]);
    val_count = 40;
    ::testing::internal::CaptureStderr();
    track_mods_save_validation_path();
    const std::string saved = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(saved.find("track-val: saved"), std::string::npos) << saved;
    EXPECT_NE(saved.find("mods: mods/tracks/oval.glb.path is a link; nothing is written through it\n"),
              std::string::npos)
        << saved;
    EXPECT_EQ(watch.events(), std::vector<std::string>{});
    EXPECT_EQ(read_file(dir.path + "/outside/path"), outside_path);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path + "/mods/tracks/oval.glb.path"));
}

// A validation lap recorded from behind the finish line (where the grid stands) begins where
// the car first crossed the line: the loop closes at the line, not back across it to the grid.
TEST_F(Lifecycle, AValidationLapRecordedFromBehindTheLineBeginsAtTheLine) {
    put_track(oval(gated()));
    prepare();
    ASSERT_EQ(val_active, 1u);
    // Up to the line from 600 behind it, then once round the loop and over the line again.
    std::vector<std::array<float, 3>> lap;
    for (int y = -600; y < 0; y += 60) lap.push_back({0, (float)y, 0});
    const std::vector<std::array<float, 3>> loop = loop_points(40);
    for (size_t i = 1; i < loop.size(); i++) lap.push_back(loop[i]);
    lap.push_back({0, 40, 0});
    for (size_t i = 0; i < lap.size(); i++) std::memcpy(val_path[i], lap[i].data(), sizeof val_path[i]);
    val_count = (uint32_t)lap.size();
    ::testing::internal::CaptureStderr();
    track_mods_save_validation_path();
    const std::string log = ::testing::internal::GetCapturedStderr();
    // The ten points behind the line are dropped, the loop closed at its first point past it.
    const uint32_t kept = (uint32_t)lap.size() - 10;
    EXPECT_NE(log.find("track-val: saved " + std::to_string(kept + 1) + " points"), std::string::npos) << log;
    ASSERT_EQ(world.path_count, kept + 1);
    EXPECT_EQ(world.path[0][1], loop[1][1]);
    EXPECT_EQ(world.path[0][0], world.path[kept][0]);
    EXPECT_EQ(world.path[0][1], world.path[kept][1]);
    double back = 0; // no step of the saved path runs back towards the grid
    for (uint32_t i = 0; i + 1 <= kept; i++)
        if (std::fabs(world.path[i][0]) < 50 && world.path[i + 1][1] < world.path[i][1] - 1) back++;
    EXPECT_EQ(back, 0);
    EXPECT_EQ(ai_path.closed, 1u);
}

// Under the test switch SK_TRACK_AUTODRIVE a track with gates and no AI path is driven on the
// road graph's route through the gates: the computer cars and the players' cars drive it, and
// player 1's lap records the path, which every car then takes where it is along it. Where the
// computer cars stay on the grid (aiEnabled false) only the players' cars are driven; a route
// the road graph cannot find says what to do instead; a track with a path has no route.
TEST_F(Lifecycle, AutodriveDrivesATrackWithoutAPathOnTheRoadGraphsRoute) {
    autodrive_on on;
    put_track(tiled_oval(gated()));
    const std::string log = prepare();
    const std::string head = "track-path40: map=oval.glb: SK_TRACK_AUTODRIVE drives the cars on the road graph's route "
                             "through the gates (road graph ";
    const size_t at = log.find(head);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find("2 gates, point to point); player 1's lap records the AI path, which they drive from then on\n",
                       at),
              std::string::npos)
        << log;
    EXPECT_LT(log.find("mode=VALIDATION_REQUIRED"), at);
    ASSERT_EQ(guide_path.ready, 1u);
    EXPECT_EQ(ai_path.ready, 0u);
    EXPECT_EQ(val_active, 1u);
    // The route passes both gates in order.
    track_route_progress progress{};
    uint32_t passed = 0;
    for (uint32_t i = 0; i < guide_track.path_count; i++) passed += track_route_step(&world, &progress, guide_track.path[i], 40);
    EXPECT_EQ(passed, 2u);
    EXPECT_EQ(progress.finished, 1);

    // A computer car and player 1's car at the start, the race running: both driven.
    car_spec c;
    c.centre[0] = 0, c.centre[1] = -300, c.centre[2] = 40;
    plant_car(c, ACTOR, CENTRES);
    c.centre[0] = 200;
    plant_car(c, ACTOR + TRACK_ACTOR_BYTES, CENTRES + 0x100);
    SW(ACTOR + TRACK_ACTOR_BYTES + ACTOR_FLAGS, 1);
    for (uint32_t k = 0; k < 2; k++) {
        SB(ACTOR + TRACK_ACTOR_BYTES * k + ACTOR_SUPPORTED_PARTS, 4);
        placed[k] = slot_owner[k] = ACTOR + TRACK_ACTOR_BYTES * k;
    }
    view_actors[0] = ACTOR + TRACK_ACTOR_BYTES;
    grid_ready = 1;
    SW(GAME_RACE_CLOCK, 1000);
    track_ai_tick_native(25);
    EXPECT_GT(word(ACTOR + ACTOR_THROTTLE), 0) << "the computer car drives the route";
    EXPECT_GT(word(ACTOR + TRACK_ACTOR_BYTES + ACTOR_THROTTLE), 0) << "player 1's car drives it";
    EXPECT_EQ(ai_state[1].lane_preference, 0) << "the recording car keeps to the route's middle";

    // Player 1's lap ends: the recording becomes the path, and both cars take it where they are.
    const std::vector<std::array<float, 3>> loop = loop_points(40);
    for (int i = 0; i < 40; i++) std::memcpy(val_path[i], loop[i].data(), sizeof val_path[i]);
    val_count = 40;
    ::testing::internal::CaptureStderr();
    track_mods_save_validation_path();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ai_path.ready, 1u);
    EXPECT_EQ(guide_path.ready, 0u);
    const double own = track_grid_path_distance(&ai_path, c.centre);
    EXPECT_GT(own, 0);
    EXPECT_DOUBLE_EQ(ai_state[1].path_distance, own);
    EXPECT_EQ(ai_state[1].located, 1u);

    // The computer cars of a track that keeps them on the grid stay; the players' cars drive.
    track_mods_reset();
    std::remove((dir.path + "/mods/tracks/oval.glb.path").c_str());
    json still = gated();
    still["aiEnabled"] = false;
    put_track(tiled_oval(still));
    const std::string kept = prepare();
    EXPECT_NE(kept.find("SK_TRACK_AUTODRIVE drives the players' cars on the road graph's route through the gates ("),
              std::string::npos)
        << kept;
    EXPECT_EQ(kept.find("records the AI path"), std::string::npos) << kept;
    placed[0] = slot_owner[0] = ACTOR;
    placed[1] = slot_owner[1] = ACTOR + TRACK_ACTOR_BYTES;
    grid_ready = 1;
    track_ai_tick_native(25);
    EXPECT_EQ(word(ACTOR + ACTOR_THROTTLE), 0);
    EXPECT_GT(word(ACTOR + TRACK_ACTOR_BYTES + ACTOR_THROTTLE), 0);

    // No route on the plain oval's two floor triangles round the inner wall: the line says what
    // to do, and nothing is driven.
    track_mods_reset();
    put_track(oval(gated()));
    const std::string none = prepare();
    EXPECT_NE(none.find("track-path40: map=oval.glb: SK_TRACK_AUTODRIVE finds no route through the gates on the road ("),
              std::string::npos)
        << none;
    EXPECT_NE(none.find("); drive the validation lap yourself (on the test-made disc with a pad script, SK_PADSCRIPT), "
                        "or give the track a path\n"),
              std::string::npos)
        << none;
    EXPECT_EQ(guide_path.ready, 0u);
    // A track with a path needs no route.
    track_mods_reset();
    put("oval.glb.path", path_file(loop_points(16)));
    const std::string with_path = prepare();
    EXPECT_EQ(with_path.find("SK_TRACK_AUTODRIVE"), std::string::npos) << with_path;
    EXPECT_EQ(guide_path.ready, 0u);
}

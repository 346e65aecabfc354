// The loader's acceptance and rejections with their log lines: files that are not there or
// have the wrong size, the container, the JSON chunk's strictness, the asset, the track
// description (unit scale, start, laps, aiEnabled, gates, items, path), the lights and the
// clear colour, a scene without triangles or road; each rejection with its reason in its one
// line. A rejected load leaves the record all zero.
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>

#include "generated/test_paths.h"
#include "tests/tracks/track_runtime.h"
#include "tests/tracks/tracks.h"

using nlohmann::json;

namespace {

struct Loader : TrackFolder {
    // The base track with the track object's key replaced (null removes it).
    static glb_writer with(const std::string& key, const json& value) {
        glb_writer w = glb_flat_track(400);
        if (value.is_null())
            w.track().erase(key);
        else
            w.track()[key] = value;
        return w;
    }
    static std::string loaded_line(uint32_t triangles) {
        return "modern-track: loaded track.glb: " + std::to_string(triangles) + " triangles\n";
    }
    // The bytes of a writer's file with its JSON text edited.
    static glb_bytes edited(const glb_writer& w, const std::string& from, const std::string& to) {
        std::string text = w.json_text();
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        glb_container_spec s;
        s.json = text;
        s.bin = w.bin;
        return glb_container_bytes(s);
    }
    // Rejected with its one log line, whose reason holds every part of `says`.
    void expect_rejected(const load_result& r, const std::string& what, const std::vector<const char*>& says = {}) {
        EXPECT_EQ(r.ok, 0) << what;
        EXPECT_TRUE(rejected_saying(r.log, says)) << what;
        EXPECT_TRUE(all_zero(r.track, sizeof *r.track)) << what;
    }
    void expect_loaded(const load_result& r, const std::string& what) {
        EXPECT_EQ(r.ok, 1) << what;
        EXPECT_NE(r.log.find(loaded_line(r.track->triangle_count)), std::string::npos) << what << r.log;
    }
};

} // namespace

// A missing file, a folder or FIFO in the file's place return 0 without a log line: there is
// no file to refuse. A file too small or too large for the mode is refused with its size.
TEST_F(Loader, FilesThatAreNotThereOrHaveTheWrongSize) {
    load_result r = load_path("missing.glb");
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.log, "");
    EXPECT_TRUE(all_zero(r.track, sizeof *r.track));

    std::filesystem::create_directory("folder.glb");
    r = load_path("folder.glb");
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.log, "");

    ASSERT_EQ(::mkfifo("fifo.glb", 0644), 0);
    r = load_path("fifo.glb"); // never waits on the FIFO
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.log, "");

    ASSERT_TRUE(write_file("small.glb", std::string(27, 'g')));
    r = load_path("small.glb");
    EXPECT_EQ(r.ok, 0);
    EXPECT_TRUE(rejected_saying(r.log, {"27 bytes", "too few"}, "small.glb"));

    // Sparse files just past each mode's limit.
    struct {
        const char* name;
        uint64_t size;
        int mode;
    } big[] = {{"game.glb", GLB_FILE_MAX_GAME + 1, GLB_MODE_GAME},
               {"geometry.glb", GLB_FILE_MAX_GEOMETRY + 1, GLB_MODE_GEOMETRY},
               {"external.glb", GLB_FILE_MAX + 1, GLB_MODE_EXTERNAL}};
    for (const auto& b : big) {
        ASSERT_TRUE(write_file(b.name, "glTF"));
        std::filesystem::resize_file(b.name, b.size);
        r = load_path(b.name, b.mode);
        EXPECT_EQ(r.ok, 0) << b.name;
        const std::string size = std::to_string(b.size) + " bytes, more than the " + std::to_string(b.size - 1);
        EXPECT_TRUE(rejected_saying(r.log, {size.c_str()}, b.name));
        EXPECT_TRUE(all_zero(r.track, sizeof *r.track)) << b.name;
        std::filesystem::remove(b.name);
    }

    // 28 bytes with a bad magic are checked, and rejected with the reason.
    ASSERT_TRUE(write_file("bad.glb", std::string(28, 'x')));
    r = load_path("bad.glb");
    EXPECT_EQ(r.ok, 0);
    EXPECT_TRUE(rejected_saying(r.log, {"glTF"}, "bad.glb"));
}

// The container: magic, version 2, the total length, the JSON chunk and a BIN chunk that ends
// the file; no alignment is needed.
TEST_F(Loader, Container) {
    const glb_writer w = glb_flat_track(400);
    const std::string text = w.json_text();
    struct {
        const char* what;
        glb_container_spec spec;
        int ok;
    } cases[] = {
        {"as written", {}, 1},
        {"bad magic", {}, 0},
        {"version 1", {}, 0},
        {"total length one short", {}, 0},
        {"JSON length negative", {}, 0},
        {"JSON length past the file", {}, 0},
        {"JSON chunk type", {}, 0},
        {"BIN chunk type", {}, 0},
        {"no BIN chunk", {}, 0},
        {"bytes after the BIN chunk", {}, 0},
        {"a third chunk", {}, 0},
        {"lengths not multiples of 4", {}, 1},
    };
    for (auto& c : cases) {
        c.spec.json = text;
        c.spec.bin = w.bin;
    }
    cases[1].spec.magic = 0x46546C68u;
    cases[2].spec.version = 1;
    cases[3].spec.total_length = (int64_t)glb_container_bytes(cases[3].spec).size() - 1;
    cases[4].spec.json_length = 0x80000000ll;
    cases[5].spec.json_length = (int64_t)glb_container_bytes(cases[5].spec).size() - 28;
    cases[6].spec.json_type = 0x4E4F534Bu;
    cases[7].spec.bin_type = 0x004E4943u;
    cases[8].spec.bin_chunk = false;
    cases[9].spec.trailing = {0, 0, 0, 0};
    cases[10].spec.trailing = {4, 0, 0, 0, 'B', 'I', 'N', 0, 1, 2, 3, 4};
    cases[11].spec.json = text + " ";
    cases[11].spec.bin.push_back(0);
    for (const auto& c : cases) {
        const load_result r = load_bytes(glb_container_bytes(c.spec));
        if (c.ok)
            expect_loaded(r, c.what);
        else
            expect_rejected(r, c.what);
    }
}

// The JSON chunk is read strictly (the tolerant syntax of hand-written tokenizers is not
// kept): a chunk nlohmann-json refuses is a rejected file. Escaped keys compare decoded, and
// trailing padding that counts as white space is cut.
TEST_F(Loader, JsonStrictness) {
    const glb_writer w = glb_flat_track(400);
    struct {
        const char* what;
        std::string from, to;
        int ok;
    } cases[] = {
        {"trailing comma in an object", "\"version\":\"2.0\"}", "\"version\":\"2.0\",}", 0},
        {"two commas in an array", "\"start\":[0,0,0]", "\"start\":[0,,0,0]", 0},
        {"blanks as separators", "\"start\":[0,0,0]", "\"start\":[0 0 0]", 0},
        {"':' for ','", "\"start\":[0,0,0]", "\"start\":[0:0,0]", 0},
        {"a byte 0x80 between tokens", "\"start\":[0,0,0]", "\"start\":[0,\x80 0,0]", 0},
        {"a number too large for a double", "\"start\":[0,0,0]", "\"start\":[0,0,0],\"x\":1e999", 0},
        {"a comment", "\"start\":[0,0,0]", "\"start\":/*here*/[0,0,0]", 0},
        {"an escaped key", "\"asset\"", "\"\\u0061sset\"", 1},
        {"an escaped key of the track object", "\"start\"", "\"st\\u0061rt\"", 1},
        {"an escaped quote inside a string", "\"name\":\"floor\"", "\"name\":\"fl\\\"oor\"", 1},
        {"leading blanks", "{\"accessors\"", " \n\t{\"accessors\"", 1},
    };
    for (const auto& c : cases) {
        const load_result r = load_bytes(edited(w, c.from, c.to));
        if (c.ok)
            expect_loaded(r, c.what);
        else
            expect_rejected(r, c.what);
    }
    // Padding after the root: blanks, NULs, control bytes and bytes 0x80..0xFF; but nothing
    // else may follow it.
    glb_container_spec s;
    s.json = w.json_text() + std::string("   \0\0\x01\x80\xFF", 8);
    s.bin = w.bin;
    expect_loaded(load_bytes(glb_container_bytes(s)), "padding");
    s.json = w.json_text() + " []";
    expect_rejected(load_bytes(glb_container_bytes(s)), "something after the root");
}

// 65 levels of values (the root is level 0) are accepted; 66 reject the file.
TEST_F(Loader, DepthBound) {
    for (int levels : {65, 66}) {
        // The root object is depth 0, "extras" 1, its "deep" member 2.
        const std::string deep = std::string(levels - 2, '[') + std::string(levels - 2, ']');
        glb_writer w = glb_flat_track(400);
        w.doc["extras"]["deep"] = 0;
        const load_result r = load_bytes(edited(w, "\"deep\":0", "\"deep\":" + deep));
        if (levels == 65)
            expect_loaded(r, "65 levels");
        else
            expect_rejected(r, "66 levels");
    }
}

// The asset: "version" must be the string "2.0" and no "animations"; in modes 0 and 1 only
// the extensions they know may be required.
TEST_F(Loader, Asset) {
    struct {
        const char* what;
        json asset;
        json animations, required;
        int mode, ok;
    } cases[] = {
        {"2.0", {{"version", "2.0"}}, nullptr, nullptr, GLB_MODE_EXTERNAL, 1},
        {"2.1", {{"version", "2.1"}}, nullptr, nullptr, GLB_MODE_EXTERNAL, 0},
        {"a number", {{"version", 2.0}}, nullptr, nullptr, GLB_MODE_EXTERNAL, 0},
        {"no version", {{"generator", "x"}}, nullptr, nullptr, GLB_MODE_EXTERNAL, 0},
        {"animations", {{"version", "2.0"}}, json::array(), nullptr, GLB_MODE_EXTERNAL, 0},
        {"mode 2 ignores extensionsRequired", {{"version", "2.0"}}, nullptr, {"EXT_other"}, GLB_MODE_EXTERNAL, 1},
        {"mode 0 takes unlit", {{"version", "2.0"}}, nullptr, {"KHR_materials_unlit"}, GLB_MODE_GAME, 1},
        {"mode 0 refuses specular", {{"version", "2.0"}}, nullptr, {"KHR_materials_specular"}, GLB_MODE_GAME, 0},
        {"mode 1 takes specular", {{"version", "2.0"}}, nullptr,
         {"KHR_materials_unlit", "KHR_materials_specular"}, GLB_MODE_GEOMETRY, 1},
        {"mode 1 refuses others", {{"version", "2.0"}}, nullptr, {"EXT_other"}, GLB_MODE_GEOMETRY, 0},
    };
    for (const auto& c : cases) {
        glb_writer w = glb_flat_track(400);
        w.doc["asset"] = c.asset;
        if (!c.animations.is_null()) w.doc["animations"] = c.animations;
        if (!c.required.is_null()) w.doc["extensionsRequired"] = c.required;
        const load_result r = load(w, c.mode);
        if (c.ok)
            expect_loaded(r, c.what);
        else
            expect_rejected(r, c.what);
    }
}

// unitScale from 10 to 4000 (mode 2 only) scales every position and length; the start and
// forward are converted into the game's axes.
TEST_F(Loader, UnitScaleAndStart) {
    struct {
        json scale;
        int ok;
        float s;
    } cases[] = {{9.99, 0, 0}, {4000.5, 0, 0}, {"400", 0, 0}, {10, 1, 10}, {4000, 1, 4000}, {nullptr, 1, 400}};
    for (const auto& c : cases) {
        glb_writer w = with("unitScale", c.scale);
        w.track()["start"] = {1, 2, 3};
        w.track()["forward"] = {0, 0, -2};
        const load_result r = load(w);
        if (!c.ok) {
            expect_rejected(r, c.scale.dump());
            continue;
        }
        expect_loaded(r, c.scale.dump());
        EXPECT_EQ(r.track->has_start, 1u);
        EXPECT_FLOAT_EQ(r.track->start[0], c.s * 1);
        EXPECT_FLOAT_EQ(r.track->start[1], -c.s * 3);
        EXPECT_FLOAT_EQ(r.track->start[2], c.s * 2);
        EXPECT_FLOAT_EQ(r.track->forward[0], 0);
        EXPECT_FLOAT_EQ(r.track->forward[1], 1);
        EXPECT_FLOAT_EQ(r.track->forward[2], 0);
    }
    // Mode 1 keeps the scale 1000 whatever unitScale says.
    glb_writer w = with("unitScale", 9.99);
    w.track()["start"] = {1, 2, 3};
    const load_result r = load(w, GLB_MODE_GEOMETRY);
    expect_loaded(r, "mode 1");
    EXPECT_FLOAT_EQ(r.track->start[0], 1000);
}

// start and forward are required, three finite numbers of at most 1,000,000 each; the
// forward must not vanish. A file without them says so before its rejection.
TEST_F(Loader, StartAndForwardLimits) {
    struct {
        const char* key;
        json value;
        int ok;
    } cases[] = {
        {"start", nullptr, 0},
        {"start", {1, 2}, 0},
        {"start", {1, 2, 3, 4}, 0},
        {"start", {1000001, 0, 0}, 0},
        {"start", {-1000000, 0, 1000000}, 1},
        {"start", {0, "1", 0}, 0},
        {"start", json::parse(R"({"x":1})"), 0},
        {"forward", nullptr, 0},
        {"forward", {0, 0, 0}, 0},
        {"forward", {1e-7, 0, 0}, 0}, // squared length 1e-14
        {"forward", {2e-6, 0, 0}, 1},
        {"forward", {0, 1000001, 0}, 0},
    };
    for (const auto& c : cases) {
        const load_result r = load(with(c.key, c.value));
        const std::string what = std::string(c.key) + " " + c.value.dump();
        if (c.ok)
            expect_loaded(r, what);
        else
            expect_rejected(r, what, {"no valid"});
    }
}

// laps: integral 1..8, 1 when absent; aiEnabled: the bare token true or false.
TEST_F(Loader, LapsAndAiEnabled) {
    struct {
        const char* key;
        json value;
        int ok;
        uint32_t laps, ai_disabled;
    } cases[] = {
        {"laps", nullptr, 1, 1, 0},     {"laps", 8, 1, 8, 0},         {"laps", 8.0, 1, 8, 0},
        {"laps", 1, 1, 1, 0},           {"laps", 0, 0, 0, 0},         {"laps", 9, 0, 0, 0},
        {"laps", 2.5, 0, 0, 0},         {"laps", "3", 0, 0, 0},       {"laps", -1, 0, 0, 0},
        {"aiEnabled", true, 1, 1, 0},   {"aiEnabled", false, 1, 1, 1}, {"aiEnabled", "false", 0, 0, 0},
        {"aiEnabled", 0, 0, 0, 0},      {"aiEnabled", nullptr, 1, 1, 0},
    };
    for (const auto& c : cases) {
        const load_result r = load(with(c.key, c.value));
        const std::string what = std::string(c.key) + " " + c.value.dump();
        if (!c.ok) {
            expect_rejected(r, what);
            continue;
        }
        expect_loaded(r, what);
        EXPECT_EQ(r.track->laps, c.laps) << what;
        EXPECT_EQ(r.track->ai_disabled, c.ai_disabled) << what;
    }
}

namespace {

json gate(double x, double width = 10, double height = 20, json extra = json::object()) {
    json g = {{"position", {x, 0, 0}}, {"forward", {1, 0, 0}}, {"up", {0, 1, 0}}, {"width", width}, {"height", height}};
    for (auto& [k, v] : extra.items()) {
        if (v.is_null())
            g.erase(k);
        else
            g[k] = v;
    }
    return g;
}

json checkpoint(int order, double x) {
    json g = gate(x);
    g["order"] = order;
    return g;
}

} // namespace

// The gates: the checkpoints in array order with strictly rising orders, then the finish;
// nothing without a finish gate; each gate's vectors, window and stored height rule.
TEST_F(Loader, Gates) {
    struct {
        const char* what;
        json finish, checkpoints;
        int ok;
        uint32_t gates;
    } cases[] = {
        {"no gates", nullptr, nullptr, 1, 0},
        {"checkpoints alone are not read", nullptr, json::parse(R"([{"order":0}])"), 1, 0},
        {"a finish without checkpoints", gate(0), nullptr, 0, 0},
        {"a finish with no checkpoints", gate(0), json::array(), 1, 1},
        {"orders 2, 5, 9", gate(0), json::array({checkpoint(2, 1), checkpoint(5, 2), checkpoint(9, 3)}), 1, 4},
        {"orders 1, 3, 2", gate(0), json::array({checkpoint(1, 1), checkpoint(3, 2), checkpoint(2, 3)}), 0, 0},
        {"orders 1, 1", gate(0), json::array({checkpoint(1, 1), checkpoint(1, 2)}), 0, 0},
        {"order 0", gate(0), json::array({checkpoint(0, 1)}), 0, 0},
        {"order as a string", gate(0), json::array({gate(1, 10, 20, {{"order", "1"}})}), 0, 0},
        {"checkpoints not an array", gate(0), json::parse(R"({"a":1})"), 0, 0},
        {"up 0.02 off perpendicular", gate(0, 10, 20, {{"up", {0.02, 1, 0}}}), json::array(), 0, 0},
        {"up 0.005 off perpendicular", gate(0, 10, 20, {{"up", {0.005, 1, 0}}}), json::array(), 1, 1},
        {"up along forward", gate(0, 10, 20, {{"up", {1, 0, 0}}}), json::array(), 0, 0},
        {"no up", gate(0, 10, 20, {{"up", nullptr}}), json::array(), 0, 0},
        {"no width", gate(0, 10, 20, {{"width", nullptr}}), json::array(), 0, 0},
        {"width 0", gate(0, 0, 20), json::array(), 0, 0},
        {"width 10000", gate(0, 10000, 20), json::array(), 1, 1},
        {"width 10000.5", gate(0, 10000.5, 20), json::array(), 0, 0},
        {"no height", gate(0, 10, 20, {{"height", nullptr}}), json::array(), 0, 0},
        {"bottom above the height", gate(0, 10, 20, {{"bottom", 21}}), json::array(), 0, 0},
        {"bottom past 10000", gate(0, 10, 20, {{"bottom", -10001}}), json::array(), 0, 0},
        {"bottom as a string", gate(0, 10, 20, {{"bottom", "1"}}), json::array(), 0, 0},
    };
    for (const auto& c : cases) {
        glb_writer w = glb_flat_track(400);
        if (!c.finish.is_null()) w.track()["finishGate"] = c.finish;
        if (!c.checkpoints.is_null()) w.track()["checkpoints"] = c.checkpoints;
        const load_result r = load(w);
        if (!c.ok) {
            expect_rejected(r, c.what);
            continue;
        }
        expect_loaded(r, c.what);
        EXPECT_EQ(r.track->gate_count, c.gates) << c.what;
    }
    // 127 checkpoints at most.
    for (int n : {127, 128}) {
        json list = json::array();
        for (int i = 0; i < n; i++) list.push_back(checkpoint(i + 1, i));
        glb_writer w = glb_flat_track(400);
        w.track()["finishGate"] = gate(0);
        w.track()["checkpoints"] = list;
        const load_result r = load(w);
        if (n == 127) {
            expect_loaded(r, "127 checkpoints");
            EXPECT_EQ(r.track->gate_count, 128u);
        } else {
            expect_rejected(r, "128 checkpoints");
        }
    }
}

// A gate as stored: position, forward and up in the game's axes, the width scaled, the height
// the larger of the scaled height and twice the stored width, the bottom scaled; the array
// order kept and the finish last.
TEST_F(Loader, GateRecords) {
    glb_writer w = with("unitScale", 10);
    w.track()["checkpoints"] = json::array({checkpoint(2, 7), checkpoint(5, 8)});
    w.track()["checkpoints"][0]["height"] = 5;
    json finish = gate(9, 100, 50, {{"bottom", -3}, {"forward", {0, 0, 2}}, {"up", {0, 3, 0}}});
    w.track()["finishGate"] = finish;
    w.track()["checkpoints"][1]["height"] = 150;
    const load_result r = load(w);
    expect_loaded(r, "gates");
    ASSERT_EQ(r.track->gate_count, 3u);
    const glb_gate& a = r.track->gates[0];
    EXPECT_FLOAT_EQ(a.position[0], 70);
    EXPECT_FLOAT_EQ(a.forward[0], 1);
    EXPECT_FLOAT_EQ(a.up[2], 1);
    EXPECT_FLOAT_EQ(a.width, 100);
    EXPECT_FLOAT_EQ(a.height, 200); // twice the stored width, above 10 x 5
    EXPECT_EQ(a.has_bottom, 0u);
    EXPECT_FLOAT_EQ(a.bottom, 0);
    EXPECT_FLOAT_EQ(r.track->gates[1].position[0], 80);
    EXPECT_FLOAT_EQ(r.track->gates[1].height, 1500); // the scaled height when it is larger
    const glb_gate& f = r.track->gates[2];
    EXPECT_FLOAT_EQ(f.position[0], 90);
    EXPECT_FLOAT_EQ(f.forward[1], -1); // glTF +Z is the game's -y
    EXPECT_FLOAT_EQ(f.up[2], 1);
    EXPECT_FLOAT_EQ(f.width, 1000);
    EXPECT_FLOAT_EQ(f.height, 2000);
    EXPECT_FLOAT_EQ(f.bottom, -30);
    EXPECT_EQ(f.has_bottom, 1u);
}

// Pick-ups: an object with a position, one of the type names, a radius in (0, 10000] and a
// respawn time in [0, 3600] seconds (10 when absent), stored in milliseconds rounded half
// away from zero; at most 1,024.
TEST_F(Loader, Items) {
    struct {
        const char* what;
        json item;
        int ok;
        uint32_t type, respawn;
        float radius;
    } cases[] = {
        {"turbo", {{"position", {1, 2, 3}}, {"type", "turbo"}, {"radius", 2}}, 1, 1, 10000, 800},
        {"4x4 at the limits", {{"position", {0, 0, 0}}, {"type", "4x4"}, {"radius", 10000}, {"respawn", 3600}}, 1,
         11, 3600000, 4000000},
        {"respawn 0", {{"position", {0, 0, 0}}, {"type", "boing"}, {"radius", 1}, {"respawn", 0}}, 1, 8, 0, 400},
        {"half a millisecond", {{"position", {0, 0, 0}}, {"type", "steel"}, {"radius", 1}, {"respawn", 0.0005}}, 1,
         9, 1, 400},
        {"random of radius 0", {{"position", {0, 0, 0}}, {"type", "random"}, {"radius", 0}}, 0, 0, 0, 0},
        {"radius past 10000", {{"position", {0, 0, 0}}, {"type", "gyro"}, {"radius", 10000.5}}, 0, 0, 0, 0},
        {"respawn past an hour", {{"position", {0, 0, 0}}, {"type", "gyro"}, {"radius", 1}, {"respawn", 3601}}, 0,
         0, 0, 0},
        {"negative respawn", {{"position", {0, 0, 0}}, {"type", "gyro"}, {"radius", 1}, {"respawn", -1}}, 0, 0, 0, 0},
        {"unknown type", {{"position", {0, 0, 0}}, {"type", "nitro"}, {"radius", 1}}, 0, 0, 0, 0},
        {"type in capitals", {{"position", {0, 0, 0}}, {"type", "TURBO"}, {"radius", 1}}, 0, 0, 0, 0},
        {"no position", {{"type", "turbo"}, {"radius", 1}}, 0, 0, 0, 0},
        {"not an object", {1, 2, 3}, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const load_result r = load(with("items", json::array({c.item})));
        if (!c.ok) {
            expect_rejected(r, c.what);
            continue;
        }
        expect_loaded(r, c.what);
        ASSERT_EQ(r.track->item_count, 1u) << c.what;
        const glb_item& it = r.track->items[0];
        EXPECT_EQ(it.type, c.type) << c.what;
        EXPECT_EQ(it.respawn, c.respawn) << c.what;
        EXPECT_FLOAT_EQ(it.radius, c.radius) << c.what;
        EXPECT_EQ(it.active, 1u);
        EXPECT_EQ(it.mesh, 0u);
    }
    const load_result r = load(with("items", json::array({{{"position", {1, 2, 3}}, {"type", "handling"}, {"radius", 1}}})));
    EXPECT_FLOAT_EQ(r.track->items[0].position[0], 400);
    EXPECT_FLOAT_EQ(r.track->items[0].position[1], -1200);
    EXPECT_FLOAT_EQ(r.track->items[0].position[2], 800);
    for (int n : {1024, 1025}) {
        json list = json::array();
        for (int i = 0; i < n; i++) list.push_back({{"position", {i, 0, 0}}, {"type", "sticky"}, {"radius", 1}});
        const load_result many = load(with("items", list));
        if (n == 1024) {
            expect_loaded(many, "1024 items");
            EXPECT_EQ(many.track->item_count, 1024u);
        } else {
            expect_rejected(many, "1025 items");
        }
    }
}

// The AI path: at least two points of three numbers; at most 4,096 in mode 1.
TEST_F(Loader, Path) {
    struct {
        json path;
        int mode, ok;
    } cases[] = {
        {{{0, 0, 0}}, GLB_MODE_EXTERNAL, 0},
        {{{0, 0, 0}, {1, 2, 3}}, GLB_MODE_EXTERNAL, 1},
        {{{0, 0, 0}, {1, 2}}, GLB_MODE_EXTERNAL, 0},
        {{{0, 0, 0}, {1, 2, "3"}}, GLB_MODE_EXTERNAL, 0},
        {{{"x", 1}}, GLB_MODE_EXTERNAL, 0},
    };
    for (const auto& c : cases) {
        const load_result r = load(with("path", c.path), c.mode);
        if (!c.ok) {
            expect_rejected(r, c.path.dump());
            continue;
        }
        expect_loaded(r, c.path.dump());
        ASSERT_EQ(r.track->path_count, 2u);
        EXPECT_FLOAT_EQ(r.track->path[1][0], 400);
        EXPECT_FLOAT_EQ(r.track->path[1][1], -1200);
        EXPECT_FLOAT_EQ(r.track->path[1][2], 800);
    }
    for (int n : {4096, 4097}) {
        json list = json::array();
        for (int i = 0; i < n; i++) list.push_back({i, 0, 0});
        const load_result r = load(with("path", list), GLB_MODE_GEOMETRY);
        if (n == 4096)
            expect_loaded(r, "4096 points in mode 1");
        else
            expect_rejected(r, "4097 points in mode 1");
        if (n == 4097) expect_loaded(load(with("path", list)), "4097 points in mode 2");
    }
}

// The lights: defaults, the first node with a punctual light gives the sun (intensity curve
// and clamp, colour, ambient), else a node named for the sun gives its direction.
TEST_F(Loader, LightsIntensityCurveAndClamp) {
    struct {
        json intensity;
        float factor;
    } cases[] = {{1000, 2.0f}, {10, 3.0f}, {20, (float)(std::log10(2.0) * 0.5 + 1)},
                 {0.1, 0.2f},  {2, 2.0f},  {"x", 1.0f}, {nullptr, 1.0f}, {100000, 3.0f}};
    for (const auto& c : cases) {
        glb_writer w = glb_flat_track(400);
        json light = {{"type", "directional"}, {"color", {1, 0.5, 0.25}}};
        if (!c.intensity.is_null()) light["intensity"] = c.intensity;
        w.doc["extensions"]["KHR_lights_punctual"]["lights"] = json::array({{{"type", "spot"}}, light});
        w.node({{"name", "empty"}});
        w.node({{"extensions", {{"KHR_lights_punctual", {{"light", 1}}}}},
                {"rotation", {0, 0.70710678, 0, 0.70710678}}});
        const load_result r = load(w);
        expect_loaded(r, c.intensity.dump());
        const glb_lighting& l = r.track->lighting;
        EXPECT_EQ(l.own_light, 1);
        EXPECT_NEAR(l.values[GLB_LIGHT_SUN_COLOUR + 0], 1 * c.factor, 1e-6) << c.intensity.dump();
        EXPECT_NEAR(l.values[GLB_LIGHT_SUN_COLOUR + 1], 0.5 * c.factor, 1e-6);
        EXPECT_NEAR(l.values[GLB_LIGHT_SUN_COLOUR + 2], 0.25 * c.factor, 1e-6);
        EXPECT_FLOAT_EQ(l.values[GLB_LIGHT_AMBIENT + 0], 0.4f);
        EXPECT_FLOAT_EQ(l.values[GLB_LIGHT_AMBIENT + 1], 0.21f);
        EXPECT_FLOAT_EQ(l.values[GLB_LIGHT_AMBIENT + 2], 0.12f);
        // The light shines along the node's -Z, here the glTF -X: a sun low in the west.
        EXPECT_NEAR(l.values[GLB_LIGHT_SUN_DIRECTION + 0], -2 / std::sqrt(5.0), 1e-6);
        EXPECT_NEAR(l.values[GLB_LIGHT_SUN_DIRECTION + 1], 0, 1e-6);
        EXPECT_NEAR(l.values[GLB_LIGHT_SUN_DIRECTION + 2], 1 / std::sqrt(5.0), 1e-6);
        if (c.intensity == json(1000)) {
            EXPECT_NE(r.log.find("track-light: loaded Blender light 'directional' dir=(-0.89,0.00,0.45) "
                                 "color=(2.00,1.00,0.50)\n"),
                      std::string::npos)
                << r.log;
        }
    }
}

TEST_F(Loader, LightsSunNodeAndDefaults) {
    // Defaults without lights.
    {
        const load_result r = load(glb_flat_track(400));
        const glb_lighting& l = r.track->lighting;
        EXPECT_EQ(l.own_light, 0);
        const float want[9] = {0.35f, 0.45f, 0.82f, 1.0f, 0.98f, 0.92f, 0.42f, 0.45f, 0.5f};
        for (int i = 0; i < 9; i++) EXPECT_FLOAT_EQ(l.values[i], want[i]) << i;
    }
    // A light index out of range, a colour of two elements and a type that is no string: the
    // next usable node gives the sun.
    {
        glb_writer w = glb_flat_track(400);
        w.doc["extensions"]["KHR_lights_punctual"]["lights"] = json::parse(R"([{"color":[1,1],"type":5}])");
        w.node({{"extensions", {{"KHR_lights_punctual", {{"light", 1}}}}}});
        w.node({{"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}, {"scale", {0, 0, 0}}}); // no direction
        w.node({{"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}});
        const load_result r = load(w);
        const glb_lighting& l = r.track->lighting;
        EXPECT_EQ(l.own_light, 1);
        EXPECT_FLOAT_EQ(l.values[GLB_LIGHT_SUN_COLOUR + 1], 0.98f);
        EXPECT_NE(r.log.find("track-light: loaded Blender light 'punctual' dir=("), std::string::npos) << r.log;
    }
    // A light index equal to the number of lights or past it, or negative, names no light: that
    // node is passed over (its direction too) and the next node's light gives the sun.
    for (int bad : {1, 2, -1}) {
        SCOPED_TRACE(bad);
        glb_writer w = glb_flat_track(400);
        w.doc["extensions"]["KHR_lights_punctual"]["lights"] = json::parse(R"([{"color":[0.2,0.4,0.6]}])");
        w.node({{"extensions", {{"KHR_lights_punctual", {{"light", bad}}}}},
                {"rotation", {0, 0.70710678, 0, 0.70710678}}});
        w.node({{"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}});
        const load_result r = load(w);
        const glb_lighting& l = r.track->lighting;
        EXPECT_EQ(l.own_light, 1);
        EXPECT_FLOAT_EQ(l.values[GLB_LIGHT_SUN_COLOUR + 0], 0.2f);
        EXPECT_FLOAT_EQ(l.values[GLB_LIGHT_SUN_COLOUR + 2], 0.6f);
        EXPECT_NEAR(l.values[GLB_LIGHT_SUN_DIRECTION + 0], 0, 1e-6) << "the second node's direction";
    }
    // A sun node by its name, lower-cased in the log; the colours stay.
    {
        glb_writer w = glb_flat_track(400);
        w.node({{"name", "Skylight_Main"}, {"rotation", {0, 0.70710678, 0, 0.70710678}}});
        const load_result r = load(w);
        const glb_lighting& l = r.track->lighting;
        EXPECT_EQ(l.own_light, 1);
        EXPECT_NEAR(l.values[GLB_LIGHT_SUN_DIRECTION + 0], -2 / std::sqrt(5.0), 1e-6);
        EXPECT_FLOAT_EQ(l.values[GLB_LIGHT_SUN_COLOUR + 0], 1.0f);
        EXPECT_NE(r.log.find("track-light: node 'skylight_main' provides sun dir=(-0.89,0.00,0.45)\n"),
                  std::string::npos)
            << r.log;
    }
    // A file's text in a log line cannot break the line.
    {
        glb_writer w = glb_flat_track(400);
        w.doc["extensions"]["KHR_lights_punctual"]["lights"] = json::array({json::object({{"type", "a\nb\x01"}})});
        w.node({{"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}});
        const load_result r = load(w);
        EXPECT_NE(r.log.find("track-light: loaded Blender light 'a?b?' dir="), std::string::npos) << r.log;
    }
}

// The clear colour: the first of clearColor, background and skyColor that is present, of
// exactly three elements; values up to 1 are multiplied by 255, then clamped to 0..255.
// Without one: black behind a skybox, else 0.35 x ambient x 255.
TEST_F(Loader, ClearColour) {
    struct {
        const char* what;
        json keys;
        int set;
        float want[3];
    } cases[] = {
        {"scaled and clamped", {{"clearColor", {0.5, 2, -3}}}, 1, {127.5f, 2, 0}},
        {"past 255", {{"clearColor", {256, 1000, 255}}}, 1, {255, 255, 255}},
        {"an element that is no number", {{"clearColor", {"x", 1, 0.2}}}, 1, {0, 255, 51}},
        {"background", {{"background", {0, 0.2, 100}}}, 1, {0, 51, 100}},
        {"skyColor", {{"skyColor", {1, 1, 1}}}, 1, {255, 255, 255}},
        {"clearColor before background", {{"clearColor", {1, 0, 0}}, {"background", {0, 1, 0}}}, 1, {255, 0, 0}},
        {"two elements: no clear colour and the later keys unread",
         {{"clearColor", {1, 0}}, {"background", {0, 1, 0}}},
         0,
         {(float)(0.35 * 0.42f * 255), (float)(0.35 * 0.45f * 255), (float)(0.35 * 0.5f * 255)}},
        {"from the ambient", {{"ambient", {1, 2, -1}}}, 0, {(float)(0.35 * 255), 178.5f, 0}},
        {"an ambient of two elements is ignored",
         {{"ambient", {1, 2}}},
         0,
         {(float)(0.35 * 0.42f * 255), (float)(0.35 * 0.45f * 255), (float)(0.35 * 0.5f * 255)}},
    };
    for (const auto& c : cases) {
        glb_writer w = glb_flat_track(400);
        for (auto& [k, v] : c.keys.items()) w.track()[k] = v;
        const load_result r = load(w);
        expect_loaded(r, c.what);
        EXPECT_EQ(r.track->clear_colour_set, (uint32_t)c.set) << c.what;
        for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(r.track->clear_colour[i], c.want[i]) << c.what << " " << i;
    }
    glb_writer w = glb_flat_track(400);
    const int sky = w.mesh(w.soup(glb_floor(0, 0, 10, 10, 500, 400)));
    w.root(w.node({{"mesh", sky}, {"name", "skybox"}}));
    const load_result r = load(w);
    EXPECT_EQ(r.track->clear_colour_set, 0u);
    EXPECT_EQ(r.track->skybox_found, 1u);
    for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(r.track->clear_colour[i], 0);
}

// A scene without triangles is rejected even with a complete description; so are a missing
// scene, a scene without nodes and, in mode 2, a file without a "nodes" array.
TEST_F(Loader, SceneWithoutTriangles) {
    struct {
        const char* what;
        void (*edit)(glb_writer&);
    } cases[] = {
        {"no triangles", [](glb_writer& w) { w.doc["scenes"][0]["nodes"] = json::array(); }},
        {"an empty node", [](glb_writer& w) { w.doc["nodes"][0].erase("mesh"); }},
        {"scene 1 of 1", [](glb_writer& w) { w.doc["scene"] = 1; }},
        {"a scene without nodes", [](glb_writer& w) { w.doc["scenes"][0].erase("nodes"); }},
        {"no nodes array", [](glb_writer& w) {
             w.doc.erase("nodes");
             w.doc["scenes"][0]["nodes"] = json::array();
         }},
        {"nodes not an array", [](glb_writer& w) { w.doc["nodes"] = {{"a", 1}}; }},
    };
    for (const auto& c : cases) {
        glb_writer w = glb_flat_track(400);
        w.track()["laps"] = 3;
        w.track()["finishGate"] = gate(0);
        w.track()["checkpoints"] = json::array();
        c.edit(w);
        expect_rejected(load(w), c.what);
    }
    // "scene" that is no integer counts as scene 0.
    glb_writer w = glb_flat_track(400);
    w.doc["scene"] = "one";
    expect_loaded(load(w), "scene as a string");
}

// A loaded track's defaults: one lap, no gates, items or path, the tree and its arrays, zero
// selection bytes and bits.
TEST_F(Loader, LoadedRecordDefaults) {
    const load_result r = load(glb_flat_track(400));
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.log, "modern-track: loaded track.glb: 2 triangles\n"
                     "modern-track: track.glb: 2 road triangles, 0 barrier, 0 scenery or sky; no wall: untagged "
                     "triangles are road, so tag the walls \"barrier\" (extras.skarnel.collision, or "
                     "skarnel_track.py add --barrier NAME)\n");
    const glb_track& t = *r.track;
    EXPECT_EQ(t.laps, 1u);
    EXPECT_EQ(t.gate_count, 0u);
    EXPECT_EQ(t.item_count, 0u);
    EXPECT_EQ(t.items, nullptr);
    EXPECT_EQ(t.path_count, 0u);
    EXPECT_EQ(t.ai_disabled, 0u);
    EXPECT_EQ(t.tree_node_count, 1u);
    EXPECT_EQ(t.tree_nodes[0].count, 2u);
    EXPECT_EQ(t.triangle_order[1], 1u);
    EXPECT_EQ(t.selection_bytes[0] | t.selection_bytes[1], 0);
    EXPECT_EQ(t.selection_bits[0], 0u);
    EXPECT_EQ(t.skybox_found, 0u);
    glb_track copy = t;
    glb_track_free(&copy);
    EXPECT_TRUE(all_zero(&copy, sizeof copy));
    glb_track_free(&copy); // safe on a cleared record
    std::memset(r.track, 0, sizeof *r.track); // freed through the copy
}

// The load says once how many of its triangles are road, walls and scenery (with the sky): an
// exporter that writes no tags shows as no wall at all.
TEST_F(Loader, TheLoadSaysHowManyTrianglesAreWalls) {
    glb_writer w = glb_flat_track(400);
    const auto tagged = [&](const char* name, const json& tag) {
        json p = w.soup({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1});
        if (!tag.is_null()) p["extras"]["skarnel"]["collision"] = tag;
        w.root(w.node({{"mesh", w.mesh(p)}, {"name", name}}));
    };
    tagged("wall", "barrier");
    tagged("tree", false);
    tagged("Sky_Dome", nullptr);
    const load_result r = load(w);
    ASSERT_EQ(r.ok, 1) << r.log;
    EXPECT_EQ(r.log, "glb_track: detected custom 3D skybox center=(200.0,-200.0,200.0) radius=200.0\n"
                     "modern-track: loaded track.glb: 8 triangles\n"
                     "modern-track: track.glb: 2 road triangles, 2 barrier, 4 scenery or sky\n");
}

// Mode 0 reads geometry only, in the console's axes at scale 1000, without any description.
TEST_F(Loader, GameModeAxesWithoutDescription) {
    glb_writer w;
    const int m = w.mesh(w.soup({1, 2, 3, 2, 2, 3, 1, 3, 3}));
    w.root(w.node({{"mesh", m}}));
    const load_result r = load(w, GLB_MODE_GAME);
    expect_loaded(r, "mode 0");
    EXPECT_EQ(r.track->has_start, 0u);
    EXPECT_FLOAT_EQ(r.track->triangles[0].c[0].x, 1000);
    EXPECT_FLOAT_EQ(r.track->triangles[0].c[0].y, -2000);
    EXPECT_FLOAT_EQ(r.track->triangles[0].c[0].z, -3000);
    expect_rejected(load(w), "mode 2 needs a start", {"no track object", "start"});
}

// A file the project's writer did not make: Assimp's export of an OBJ road (a node tree, a
// 32-bit index buffer, normals, a material with a glossiness extension), with the track
// object added to its document's extras (tests/game/fixtures, made as their test says). It
// loads with every triangle as road, the start where the object puts it.
TEST_F(Loader, AFileMadeByAnOutsideToolLoads) {
    const std::string raw = read_file_or_missing(SK_SOURCE_DIR "/tests/game/fixtures/outside_oval.glb");
    ASSERT_NE(raw, "<missing>");
    load_result r = load_bytes(glb_bytes(raw.begin(), raw.end()));
    expect_loaded(r, "outside");
    ASSERT_EQ(r.track->triangle_count, 96u);
    EXPECT_NEAR(r.track->start[0], 400, 1e-3);
    EXPECT_NEAR(r.track->start[1], 600, 1e-3);
    EXPECT_NEAR(r.track->start[2], 0, 1e-3);
    for (uint32_t i = 0; i < r.track->triangle_count; i++) {
        const glb_triangle& t = r.track->triangles[i];
        EXPECT_TRUE(t.collision & GLB_COLLISION_ROAD) << i;
        for (const glb_corner& c : t.c) EXPECT_NEAR(c.z, 0, 1e-3) << i;
    }
    // Assimp's file as it wrote it, without the track object: a track needs its start and
    // forward, and the log says that the file has none.
    const uint32_t json_length = (uint8_t)raw[12] | (uint8_t)raw[13] << 8 | (uint8_t)raw[14] << 16 |
                                 (uint32_t)(uint8_t)raw[15] << 24;
    json doc = json::parse(raw.substr(20, json_length));
    ASSERT_TRUE(doc.contains("extras"));
    glb_container_spec again;
    again.bin.assign(raw.begin() + 20 + json_length + 8, raw.end());
    glb_container_spec plain = again;
    again.json = doc.dump();
    doc.erase("extras");
    plain.json = doc.dump();
    expect_loaded(load_bytes(glb_container_bytes(again)), "the same file made again");
    expect_rejected(load_bytes(glb_container_bytes(plain)), "plain export", {"no track object", "extras.skarnel"});
}

// The refusals a modder meets with an exported road: each names its reason in the one log
// line (and the same reason is kept for the shell's notice).
TEST_F(Loader, EveryRefusalSaysWhy) {
    const std::vector<float> floor = glb_floor(-4000, -4000, 4000, 4000, 0, 400);
    // The base track with one more primitive in its scene.
    const auto plus = [](const std::function<json(glb_writer&)>& primitive) {
        glb_writer w = glb_flat_track(400);
        w.root(w.node({{"mesh", w.mesh(primitive(w))}}));
        return w.build();
    };
    // A track whose only scene is the given primitive (its floor removed).
    const auto only = [](const std::function<json(glb_writer&)>& primitive) {
        glb_writer w = glb_flat_track(400);
        w.doc["scenes"][0]["nodes"] = json::array();
        w.root(w.node({{"mesh", w.mesh(primitive(w))}}));
        return w.build();
    };
    const auto tracked = [](const json& key, const json& value) {
        glb_writer w = glb_flat_track(400);
        w.track()[key.get<std::string>()] = value;
        return w.build();
    };
    const json gate = {{"position", {0, 1, -2}}, {"forward", {0, 0, -1}}, {"width", 6}, {"height", 2}};
    struct {
        const char* what;
        std::function<glb_bytes()> make;
        std::vector<const char*> says;
    } cases[] = {
        {"a textured material without TEXCOORD_0",
         [&] {
             return plus([&](glb_writer& w) {
                 const int texture = w.texture(w.image(glb_png(2, 2, 0xFF0000FFu)));
                 json p = w.soup(floor);
                 p["material"] =
                     w.material({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", texture}}}}}});
                 return p;
             });
         },
         {"node 1", "mesh 1, primitive 0", "material 0 is textured but it has no TEXCOORD_0"}},
        {"an index beyond the positions",
         [&] {
             return plus([&](glb_writer& w) {
                 json p = w.soup({0, 0, 0, 1, 0, 0, 0, 0, 1});
                 p["indices"] = w.unsigned_data({0, 1, 7}, GLB_U16, "SCALAR");
                 return p;
             });
         },
         {"index 2 names vertex 7, but POSITION has 3 vertices"}},
        {"a NaN position",
         [&] { return plus([&](glb_writer& w) { return w.soup({0, 0, 0, 1, 0, 0, 0, NAN, 1}); }); },
         {"POSITION of vertex 2", "NaN"}},
        {"a BIN chunk cut short: the file ends early",
         [&] {
             glb_bytes b = glb_flat_track(400).build();
             b.resize(b.size() - 16);
             return b;
         },
         {"cut short"}},
        {"a BIN chunk cut short: the chunk is whole, its data is not",
         [&] {
             const glb_writer w = glb_flat_track(400);
             glb_container_spec s;
             s.json = w.json_text();
             s.bin.assign(w.bin.begin(), w.bin.end() - 12);
             return glb_container_bytes(s);
         },
         {"reaches past the BIN chunk"}},
        {"unitScale 5000", [&] { return tracked("unitScale", 5000); }, {"unitScale is 5000", "from 10 to 4000"}},
        {"unitScale 1e6", [&] { return tracked("unitScale", 1e6); }, {"unitScale is 1000000", "from 10 to 4000"}},
        {"signed quantized positions (KHR_mesh_quantization)",
         [&] {
             return plus([&](glb_writer& w) {
                 const int16_t corners[9] = {0, 0, 0, 100, 0, 0, 0, 0, 100};
                 const int position = w.accessor(w.view(corners, sizeof corners), 5122, "VEC3", 3);
                 w.doc["accessors"][position]["min"] = {0, 0, 0};
                 w.doc["accessors"][position]["max"] = {100, 0, 100};
                 w.doc["extensionsUsed"] = {"KHR_mesh_quantization"};
                 return json{{"attributes", {{"POSITION", position}}}};
             });
         },
         {"componentType 5122, signed integers as gltf-transform quantize writes"}},
        {"Draco-compressed data",
         [&] {
             return plus([&](glb_writer& w) {
                 w.doc["accessors"].push_back({{"componentType", GLB_F32}, {"type", "VEC3"}, {"count", 3}});
                 const int position = (int)w.doc["accessors"].size() - 1;
                 const int blob = w.view(floor.data(), 16);
                 w.doc["extensionsUsed"] = {"KHR_draco_mesh_compression"};
                 return json{{"attributes", {{"POSITION", position}}},
                             {"extensions",
                              {{"KHR_draco_mesh_compression", {{"bufferView", blob}, {"attributes", {{"POSITION", 0}}}}}}}};
             });
         },
         {"no bufferView", "Draco"}},
        {"a finish gate without checkpoints", [&] { return tracked("finishGate", gate); }, {"finishGate but no checkpoints"}},
        {"no triangles",
         [&] {
             glb_writer w = glb_flat_track(400);
             w.doc["scenes"][0]["nodes"] = json::array();
             return w.build();
         },
         {"no triangles"}},
        {"a JPEG picture",
         [&] {
             return plus([&](glb_writer& w) {
                 const int texture = w.texture(w.image(glb_png(2, 2, 0xFF0000FFu), "asphalt", "image/jpeg"));
                 json p = w.soup(floor);
                 p["attributes"]["TEXCOORD_0"] = w.floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC2");
                 p["material"] = w.material({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", texture}}}}}});
                 return p;
             });
         },
         {"image 0 has the mimeType \"image/jpeg\"; only PNG images (image/png) inside the file are read: turn its "
          "pictures into PNG with gltf-transform (npm install -g @gltf-transform/cli): gltf-transform png IN.glb "
          "OUT.glb --formats jpeg"}},
        {"the track object in the scene's extras (three.js)",
         [&] {
             glb_writer w = glb_flat_track(400);
             w.doc["scenes"][0]["extras"]["skarnel"] = w.track();
             w.doc.erase("extras");
             return w.build();
         },
         {"it has no track object: extras.skarnel is in scene 0's extras (where three.js's GLTFExporter writes a "
          "scene's userData), but it must be in the glTF document's own extras, beside asset (python3 "
          "skarnel_track.py add puts it there)"}},
        {"the track object in a node's extras (an object's custom property)",
         [&] {
             glb_writer w = glb_flat_track(400);
             w.root(w.node({{"name", "Empty"}, {"extras", {{"skarnel", w.track()}}}}));
             w.doc.erase("extras");
             return w.build();
         },
         {"extras.skarnel is in node 1 \"Empty\"'s extras (an object's custom property)"}},
        {"no track object anywhere",
         [&] {
             glb_writer w = glb_flat_track(400);
             w.doc.erase("extras");
             return w.build();
         },
         {"it has no track object (extras.skarnel of the glTF document, with at least start and forward)"}},
        {"a road of zero-area triangles",
         [&] {
             return only([&](glb_writer& w) {
                 return w.soup({0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
             });
         },
         {"2 road triangles all have zero area"}},
        {"no road: all of it a barrier",
         [&] {
             return only([&](glb_writer& w) {
                 json p = w.soup(floor);
                 p["extras"]["skarnel"]["collision"] = "barrier";
                 return p;
             });
         },
         {"none of its 2 triangles is road"}},
    };
    for (const auto& c : cases) {
        const load_result r = load_bytes(c.make());
        expect_rejected(r, c.what, c.says);
        const std::string why = rejected_reason(r.log);
        EXPECT_STREQ(glb_track_last_refusal, why.c_str()) << c.what; // what the shell's notice shows
    }
}

// KHR_mesh_quantization: unsigned positions (bytes or shorts, normalized or not) under the
// node's transform that undoes them are read, whether the extension is required or only used:
// the quantized oval has the float oval's triangles, to the quantization's step. Signed
// positions (gltf-transform quantize's shorts, or its bytes) refuse the file, named by their
// accessor, required or used. Signed normals are not read: the faces get their own normals,
// as without NORMAL, not a normal straight up.
TEST_F(Loader, QuantizedPositionsThatTheReaderReadsLoadAsTheFloatOnes) {
    const glb_writer plain = track_runtime_test::oval();
    const load_result floats = load(plain);
    ASSERT_EQ(floats.ok, 1) << floats.log;
    const glb_track& want = *floats.track;
    const float extent = 8000; // the oval's largest extent, in track units
    const struct {
        const char* what;
        int component;
        bool normalized, required;
        const char* says; // refused saying this; null: loaded
    } cases[] = {
        {"unsigned shorts, normalized, required", GLB_U16, true, true, nullptr},
        {"unsigned shorts, normalized, used only", GLB_U16, true, false, nullptr},
        {"unsigned shorts, not normalized, required", GLB_U16, false, true, nullptr},
        {"unsigned bytes, normalized, required", GLB_U8, true, true, nullptr},
        {"signed shorts (gltf-transform quantize), required", GLB_I16, true, true,
         "node 2, mesh 0, primitive 0: POSITION: accessor 2 has componentType 5122, signed integers as gltf-transform "
         "quantize writes; only unsigned (5121, 5123, 5125) and float (5126) data is read"},
        {"signed shorts, used only", GLB_I16, true, false, "POSITION: accessor 2 has componentType 5122, signed"},
        {"signed bytes, required", GLB_I8, true, true, "POSITION: accessor 2 has componentType 5120, signed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        glb_writer w = plain;
        glb_quantize_positions(w, c.component, c.normalized, c.required);
        const load_result r = load(w);
        if (c.says) {
            expect_rejected(r, c.what, {c.says});
            continue;
        }
        ASSERT_EQ(r.ok, 1) << r.log;
        ASSERT_EQ(r.track->triangle_count, want.triangle_count);
        const float step = extent / (c.component == GLB_U8 ? 255.0f : 65535.0f) + 0.01f;
        for (uint32_t i = 0; i < want.triangle_count; i++) {
            const glb_triangle &a = want.triangles[i], &b = r.track->triangles[i];
            EXPECT_EQ(a.collision, b.collision) << i;
            for (int k = 0; k < 3; k++) {
                EXPECT_NEAR(a.c[k].x, b.c[k].x, step) << i << " corner " << k;
                EXPECT_NEAR(a.c[k].y, b.c[k].y, step) << i << " corner " << k;
                EXPECT_NEAR(a.c[k].z, b.c[k].z, step) << i << " corner " << k;
            }
        }
        if (::testing::Test::HasFailure()) break;
    }
    // Signed bytes for normals beside unsigned positions (as some tools write them).
    glb_writer w = plain;
    glb_quantize_positions(w, GLB_U16, true, true);
    for (auto& mesh : w.doc["meshes"])
        for (auto& p : mesh["primitives"]) {
            const uint32_t n = w.doc["accessors"][p["attributes"]["POSITION"].get<int>()]["count"];
            std::vector<int32_t> up;
            for (uint32_t v = 0; v < n; v++) up.insert(up.end(), {0, 127, 0});
            p["attributes"]["NORMAL"] = glb_integers(w, up, GLB_I8, "VEC3", true);
        }
    const load_result r = load(w);
    ASSERT_EQ(r.ok, 1) << r.log;
    ASSERT_EQ(r.track->triangle_count, want.triangle_count);
    uint32_t walls = 0;
    for (uint32_t i = 0; i < want.triangle_count; i++) {
        const glb_triangle &a = want.triangles[i], &b = r.track->triangles[i];
        walls += std::fabs(a.c[0].nz) < 0.5f;
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(a.c[k].nx, b.c[k].nx, 0.01) << i;
            EXPECT_NEAR(a.c[k].ny, b.c[k].ny, 0.01) << i;
            EXPECT_NEAR(a.c[k].nz, b.c[k].nz, 0.01) << i;
        }
    }
    EXPECT_GT(walls, 0u) << "the oval's walls face sideways";
}

// Extensions that change geometry or pictures and are not read, as the tools write them
// (gltf-transform optimize and meshopt: EXT_meshopt_compression; webp: EXT_texture_webp with
// no PNG left): a file that needs one is refused with the extension named and the way to
// write it without; a file that can be raced without it is, and one line before the loaded
// line says what is left out. Instancing (optimize --compress false) is read.
TEST_F(Loader, ExtensionsThatAreNotReadAreNamed) {
    using edit = std::function<void(glb_writer&)>;
    // A second mesh (two triangles beside the floor) under the given node members.
    const auto tree = [](glb_writer& w, const json& members) {
        json node = members;
        node["mesh"] = w.mesh(w.soup(glb_floor(5000, 5000, 5100, 5100, 0, 400)));
        w.root(w.node(node));
    };
    // A textured mesh whose texture is given by `texture`.
    const auto textured = [](glb_writer& w, const json& texture) {
        w.doc["textures"].push_back(texture);
        const int t = (int)w.doc["textures"].size() - 1;
        json p = w.soup(glb_floor(5000, 5000, 5100, 5100, 0, 400));
        p["attributes"]["TEXCOORD_0"] = w.floats({0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1}, "VEC2");
        p["material"] = w.material({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", t}}}}}});
        w.root(w.node({{"mesh", w.mesh(p)}}));
    };
    const json webp_only = {{"extensions", {{"EXT_texture_webp", {{"source", 0}}}}}};
    struct ext_case {
        const char* what;
        edit make;
        std::vector<const char*> says; // refused saying these; empty: loaded
        std::string line;              // loaded: the line before the loaded line ("": none)
        uint32_t triangles;
    } cases[] = {
        {"meshopt, required (gltf-transform optimize)",
         [](glb_writer& w) {
             w.doc["extensionsUsed"] = {"EXT_meshopt_compression", "KHR_mesh_quantization"};
             w.doc["extensionsRequired"] = {"EXT_meshopt_compression", "KHR_mesh_quantization"};
         },
         {"it requires the extension EXT_meshopt_compression (meshopt-compressed geometry), which is not read: "
          "write it without compression (gltf-transform optimize --compress false)"}, "", 0},
        {"meshopt, used only", [](glb_writer& w) { w.doc["extensionsUsed"] = {"EXT_meshopt_compression"}; },
         {"it uses the extension EXT_meshopt_compression"}, "", 0},
        {"Draco, required",
         [](glb_writer& w) { w.doc["extensionsRequired"] = {"KHR_draco_mesh_compression"}; },
         {"it requires the extension KHR_draco_mesh_compression (Draco-compressed geometry)", "untick Compression"}, "",
         0},
        {"quantization used but no quantized data",
         [](glb_writer& w) { w.doc["extensionsUsed"] = {"KHR_mesh_quantization"}; }, {}, "", 2},
        {"quantization required but no quantized data",
         [](glb_writer& w) { w.doc["extensionsUsed"] = w.doc["extensionsRequired"] = {"KHR_mesh_quantization"}; },
         {}, "", 2},
        {"WebP, required (gltf-transform webp)",
         [&](glb_writer& w) {
             w.image(glb_png(1, 1, 0xFFu));
             w.doc["images"][0]["mimeType"] = "image/webp";
             textured(w, webp_only);
             w.doc["extensionsUsed"] = w.doc["extensionsRequired"] = {"EXT_texture_webp"};
         },
         {"it requires the extension EXT_texture_webp (WebP pictures), which is not read: keep the pictures PNG"}, "",
         0},
        {"WebP used, a texture with no PNG",
         [&](glb_writer& w) {
             w.image(glb_png(1, 1, 0xFFu));
             w.doc["images"][0]["mimeType"] = "image/webp";
             textured(w, webp_only);
             w.doc["extensionsUsed"] = {"EXT_texture_webp"};
         },
         {"texture 0: its picture is only in EXT_texture_webp (WebP pictures), which is not read"}, "", 0},
        {"WebP used, a PNG fallback",
         [&](glb_writer& w) {
             const int png = w.image(glb_png(1, 1, 0xFFu));
             textured(w, {{"source", png}, {"extensions", {{"EXT_texture_webp", {{"source", png}}}}}});
             w.doc["extensionsUsed"] = {"EXT_texture_webp"};
         },
         {},
         "modern-track: track.glb: EXT_texture_webp is not read: its textures are drawn from their PNG pictures "
         "where they have one; keep the pictures PNG: no gltf-transform webp, --texture-compress false\n",
         4},
        {"instancing, required (gltf-transform optimize --compress false): read",
         [&](glb_writer& w) {
             const int at = w.floats({0, 0, 0, 10, 0, 0, 20, 0, 0}, "VEC3");
             tree(w, {{"extensions", {{"EXT_mesh_gpu_instancing", {{"attributes", {{"TRANSLATION", at}}}}}}}});
             w.doc["extensionsUsed"] = w.doc["extensionsRequired"] = {"EXT_mesh_gpu_instancing"};
         },
         {}, "", 8},
        {"texture transforms used",
         [&](glb_writer& w) {
             tree(w, json::object());
             w.doc["extensionsUsed"] = {"KHR_texture_transform"};
         },
         {},
         "modern-track: track.glb: KHR_texture_transform is not read: its textures are drawn without their offsets, "
         "rotations and scales; put the scale into the UVs (Blender: no Mapping node on the texture coordinates)\n",
         4},
        {"an extension that changes neither, required", [](glb_writer& w) { w.doc["extensionsRequired"] = {"EXT_other"}; },
         {}, "", 2},
    };
    for (const ext_case& c : cases) {
        SCOPED_TRACE(c.what);
        glb_writer w = glb_flat_track(400);
        c.make(w);
        const load_result r = load(w);
        if (!c.says.empty()) {
            expect_rejected(r, c.what, c.says);
            continue;
        }
        ASSERT_EQ(r.ok, 1) << r.log;
        EXPECT_EQ(r.track->triangle_count, c.triangles);
        const std::string loaded = loaded_line(c.triangles);
        ASSERT_NE(r.log.find(loaded), std::string::npos) << r.log;
        EXPECT_EQ(r.log.substr(0, r.log.find(loaded)).find("modern-track: track.glb:") == std::string::npos
                      ? std::string()
                      : r.log.substr(r.log.find("modern-track: track.glb:"), r.log.find(loaded) -
                                                                              r.log.find("modern-track: track.glb:")),
                  c.line);
    }
}

// EXT_mesh_gpu_instancing (gltf-transform optimize --compress false, Blender's linked copies
// through gltf-transform instance): the node's mesh at each instance, its translation,
// rotation and scale after the node's own transform, and not at the node itself; broken
// instance data refuses the file, named.
TEST_F(Loader, InstancedMeshesAreDrawnAtEachInstance) {
    const auto instanced = [](glb_writer& w, const json& attributes) {
        const int mesh = w.mesh(w.soup({0, 0, 0, 1, 0, 0, 0, 0, 1}));
        w.root(w.node({{"mesh", mesh}, {"translation", {100, 0, 0}},
                       {"extensions", {{"EXT_mesh_gpu_instancing", {{"attributes", attributes}}}}}}));
        w.doc["extensionsUsed"] = {"EXT_mesh_gpu_instancing"};
    };
    {
        glb_writer w = glb_flat_track(400);
        const int at = w.floats({0, 0, 0, 0, 0, 10}, "VEC3");
        const int turn = w.floats({0, 0.70710678f, 0, 0.70710678f, 0, 0, 0, 1}, "VEC4"); // 90 degrees about y
        const int size = w.floats({2, 2, 2, 1, 1, 1}, "VEC3");
        instanced(w, {{"TRANSLATION", at}, {"ROTATION", turn}, {"SCALE", size}});
        const load_result r = load(w);
        ASSERT_EQ(r.ok, 1) << r.log;
        ASSERT_EQ(r.track->triangle_count, 4u);
        // glTF (x, y, z) is track (400 x, -400 z, 400 y). Instance 0: turned and doubled at the
        // node (100, 0, 0): its corner (1, 0, 0) goes to (100, 0, -2); instance 1 at (100, 0, 10).
        const glb_triangle& a = r.track->triangles[2];
        EXPECT_NEAR(a.c[0].x, 400 * 100, 1e-2);
        EXPECT_NEAR(a.c[1].x, 400 * 100, 1e-2);
        EXPECT_NEAR(a.c[1].y, 400 * 2, 1e-2);
        const glb_triangle& b = r.track->triangles[3];
        EXPECT_NEAR(b.c[0].y, -400 * 10, 1e-2);
        EXPECT_NEAR(b.c[1].x, 400 * 101, 1e-2);
        EXPECT_EQ(r.log.find("is not read"), std::string::npos) << r.log;
    }
    struct broken {
        const char* what;
        std::function<json(glb_writer&)> attributes;
        const char* says;
    } cases[] = {
        {"counts that differ",
         [](glb_writer& w) {
             return json{{"TRANSLATION", w.floats({0, 0, 0, 1, 0, 0}, "VEC3")},
                         {"SCALE", w.floats({1, 1, 1}, "VEC3")}};
         },
         "its instances' attributes have different counts"},
        {"a rotation of length 2",
         [](glb_writer& w) { return json{{"ROTATION", w.floats({0, 0, 0, 2}, "VEC4")}}; },
         "the ROTATION of instance 0 is not a unit quaternion"},
        {"no attributes", [](glb_writer&) { return json::object(); }, "its EXT_mesh_gpu_instancing has no attributes"},
        {"a translation that is not there",
         [](glb_writer&) { return json{{"TRANSLATION", 99}}; }, "its instances' TRANSLATION"},
    };
    for (const broken& c : cases) {
        glb_writer w = glb_flat_track(400);
        instanced(w, c.attributes(w));
        expect_rejected(load(w), c.what, {c.says});
    }
}

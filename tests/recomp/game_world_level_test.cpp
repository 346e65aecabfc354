// The level's files: the image file's two rectangles, the level data file relocated in place,
// and the stops for a missing file, a full heap, a short read and a file whose counts or
// references leave it.
#include <gtest/gtest.h>

#include "tests/recomp/game_world_support.h"

namespace {

using namespace world_test;

// A small level file: a 2 x 1 grid, three scenery instances (a child and a sibling link), a
// drawn-instance list that names one instance twice, two level objects, a path with its
// transform, a named object, a start, a palette cycle, a marker and one face.
constexpr uint32_t CELLS = 104, INSTANCES = 152, LIST = 308, OBJECTS = 320, PATHS = 488, TRANSFORM = 512;
constexpr uint32_t NAMED = 544, STARTS = 576, CYCLES = 616, MARKERS = 660, FACES = 684, FILE_SIZE = 760;

std::vector<uint8_t> level_file(void) {
    std::vector<uint8_t> f(FILE_SIZE, 0);
    put32(f, 0, 2);
    put32(f, 4, 1);
    put32(f, 8, 7);
    put32(f, 12, 9);
    put32(f, 28, 0);
    put32(f, 32, 3);
    put32(f, 36, 3);
    put32(f, 40, INSTANCES);
    put32(f, 44, LIST);
    put32(f, 48, 2);
    put32(f, 52, OBJECTS);
    f[56] = 1;
    put32(f, 60, STARTS);
    put32(f, 64, 1);
    put32(f, 68, PATHS);
    put32(f, 72, 1);
    put32(f, 76, NAMED);
    put32(f, 80, 1);
    put32(f, 84, CYCLES);
    put32(f, 88, 1);
    put32(f, 92, MARKERS);
    put32(f, 96, 1);
    put32(f, 100, 0x11223344u);
    put32(f, CELLS + 4, FACES);
    put32(f, CELLS + 20, 700);
    // Instance 0: translation (1, -3, 2), child 1; instance 1: sibling 2, faces stored as 0.
    put32(f, INSTANCES + 20, 1);
    put32(f, INSTANCES + 24, (uint32_t)-3);
    put32(f, INSTANCES + 28, 2);
    put32(f, INSTANCES + 32, INSTANCES + 52);
    put32(f, INSTANCES + 44, FACES);
    put32(f, INSTANCES + 48, 0x02);
    put32(f, INSTANCES + 52 + 36, INSTANCES + 104);
    put32(f, INSTANCES + 52 + 48, 0x100);
    put32(f, INSTANCES + 104 + 44, FACES);
    put32(f, LIST, INSTANCES);
    put32(f, LIST + 4, INSTANCES + 104);
    put32(f, LIST + 8, INSTANCES + 104);
    put32(f, OBJECTS + 4, INSTANCES);
    put32(f, PATHS, TRANSFORM);
    put32(f, NAMED + 16, INSTANCES + 104);
    return f;
}

struct fixture {
    package pkg;
    uploads up;
    void start(void) {
        sandbox_reset();
        guest_data_plant_string("image_missing_format", "falta %s");
        guest_data_plant_string("image_no_heap_message", "sin memoria");
        guest_data_plant_string("image_short_read_message", "lectura corta");
        install_package(pkg);
        install_uploads(up);
        pkg.files["LEVEL.TIM"] = image_file(320, 0, 3, 3, 640, 256, 2, 1);
        pkg.files["LEVEL.DAT"] = level_file();
    }
    uint32_t load(void) {
        guest_write_string(0x80090000u, "LEVEL.DAT");
        guest_write_string(0x80090020u, "LEVEL.TIM");
        R[4] = 0x80090000u;
        R[5] = 0x80090020u;
        return sandbox_call(LEVEL_FILE_LOAD);
    }
};

TEST(GameWorldLevelFiles, ImageFileUploadsItsTwoRectanglesBackToBack) {
    fixture t;
    t.start();
    guest_write_string(0x80090020u, "LEVEL.TIM");
    R[4] = 0x80090020u;
    EXPECT_EQ(sandbox_call(IMAGE_FILE_LOAD), 1u);
    ASSERT_EQ(t.up.done.size(), 2u);
    // 3 x 3 pixels: the second rectangle starts at byte 26, with no alignment.
    EXPECT_EQ(t.up.done[0].rect, HEAP);
    EXPECT_EQ(t.up.done[0].pixels, HEAP + 8);
    EXPECT_EQ(t.up.done[0].x, 320);
    EXPECT_EQ(t.up.done[0].w, 3);
    EXPECT_EQ(t.up.done[1].rect, HEAP + 26);
    EXPECT_EQ(t.up.done[1].pixels, HEAP + 34);
    EXPECT_EQ(t.up.done[1].x, 640);
    EXPECT_EQ(t.up.done[1].y, 256);
    EXPECT_EQ(t.up.polls, 4) << "each upload is polled until the queue is idle";
    EXPECT_EQ(t.pkg.freed, std::vector<uint32_t>{HEAP});
    EXPECT_TRUE(t.pkg.stops.empty());
}

TEST(GameWorldLevelFiles, LevelFileIsRelocatedInPlace) {
    fixture t;
    t.start();
    SW(WORLD_COLOUR, 0x00808080u);
    uint32_t b = t.load();
    ASSERT_TRUE(t.pkg.stops.empty());
    EXPECT_EQ(t.pkg.opened, (std::vector<std::string>{"LEVEL.TIM", "LEVEL.DAT"}));
    EXPECT_EQ(t.up.done.size(), 2u);
    ASSERT_NE(b, 0u);
    // The nine header references, a stored 0 included.
    const uint32_t refs[][2] = {{28, 0},      {40, INSTANCES}, {44, LIST},  {52, OBJECTS}, {60, STARTS},
                                {68, PATHS},  {76, NAMED},     {84, CYCLES}, {92, MARKERS}};
    for (auto& r : refs) EXPECT_EQ(LW(b + r[0]), b + r[1]) << "header +" << r[0];
    EXPECT_EQ(LW(b + 32), 3u) << "counts stay";
    // Cells: words +4, +12, +20 of each, stored zeros become the block's address.
    EXPECT_EQ(LW(b + CELLS + 4), b + FACES);
    EXPECT_EQ(LW(b + CELLS + 12), b);
    EXPECT_EQ(LW(b + CELLS + 20), b + 700);
    EXPECT_EQ(LW(b + CELLS + 24 + 4), b);
    EXPECT_EQ(LW(b + CELLS + 24 + 20), b);
    EXPECT_EQ(LW(b + CELLS + 48), 0u) << "no third cell";
    // Instances: translations x 4096 once, links relocated when set, faces always.
    EXPECT_EQ(LW(b + INSTANCES + 20), 4096u);
    EXPECT_EQ(LW(b + INSTANCES + 24), (uint32_t)-12288);
    EXPECT_EQ(LW(b + INSTANCES + 28), 8192u);
    EXPECT_EQ(LW(b + INSTANCES + 32), b + INSTANCES + 52);
    EXPECT_EQ(LW(b + INSTANCES + 36), 0u);
    EXPECT_EQ(LW(b + INSTANCES + 44), b + FACES);
    EXPECT_EQ(LW(b + INSTANCES + 52 + 32), 0u);
    EXPECT_EQ(LW(b + INSTANCES + 52 + 36), b + INSTANCES + 104);
    EXPECT_EQ(LW(b + INSTANCES + 52 + 44), b);
    // The list: entries relocated once each, the roots marked drawn (twice named, once set).
    EXPECT_EQ(LW(b + LIST), b + INSTANCES);
    EXPECT_EQ(LW(b + LIST + 4), b + INSTANCES + 104);
    EXPECT_EQ(LW(b + LIST + 8), b + INSTANCES + 104);
    EXPECT_EQ(LW(b + INSTANCES + 48), 0x80000002u);
    EXPECT_EQ(LW(b + INSTANCES + 52 + 48), 0x100u) << "a child is not a root";
    EXPECT_EQ(LW(b + INSTANCES + 104 + 48), 0x80000000u);
    // Objects: the instance link when set; paths +0 and +12; named objects +16.
    EXPECT_EQ(LW(b + OBJECTS + 4), b + INSTANCES);
    EXPECT_EQ(LW(b + OBJECTS + 84 + 4), 0u);
    EXPECT_EQ(LW(b + PATHS), b + TRANSFORM);
    EXPECT_EQ(LW(b + PATHS + 12), b);
    EXPECT_EQ(LW(b + NAMED + 16), b + INSTANCES + 104);
    // Flags bit 0: the world colour is the file's.
    EXPECT_EQ(LW(WORLD_COLOUR), 0x11223344u);
    EXPECT_TRUE(t.pkg.freed.size() == 1) << "only the image file's block is freed";

    // Without bit 0 the world colour stays.
    fixture u;
    u.start();
    auto f = level_file();
    put32(f, 96, 0);
    u.pkg.files["LEVEL.DAT"] = f;
    SW(WORLD_COLOUR, 0x00808080u);
    u.load();
    EXPECT_EQ(LW(WORLD_COLOUR), 0x00808080u);
}

TEST(GameWorldLevelFiles, ZeroGridRelocatesNoCell) {
    for (uint32_t at : {0u, 4u}) {
        fixture t;
        t.start();
        auto f = level_file();
        put32(f, at, 0);
        t.pkg.files["LEVEL.DAT"] = f;
        uint32_t b = t.load();
        ASSERT_TRUE(t.pkg.stops.empty());
        EXPECT_EQ(LW(b + CELLS + 4), FACES);
        EXPECT_EQ(LW(b + CELLS + 12), 0u);
    }
}

TEST(GameWorldLevelFiles, BrokenFilesStopTheGameWithTheirMessage) {
    struct broken {
        const char* name;
        std::function<void(package&)> spoil;
        std::string stop;
    } cases[] = {
        {"missing data file", [](package& p) { p.files.erase("LEVEL.DAT"); }, "falta LEVEL.DAT"},
        {"missing image file", [](package& p) { p.files.erase("LEVEL.TIM"); }, "falta LEVEL.TIM"},
        {"heap full", [](package& p) { p.heap_end = HEAP + 64; }, "sin memoria"},
        {"short read", [](package& p) { p.short_by = 4; }, "lectura corta"},
        {"shorter than the header", [](package& p) { p.files["LEVEL.DAT"].resize(100); }, "lectura corta"},
        {"instance count past the end", [](package& p) { put32(p.files["LEVEL.DAT"], 36, 12); }, "lectura corta"},
        {"instance count that wraps", [](package& p) { put32(p.files["LEVEL.DAT"], 36, 0x4EC4EC4Fu); }, "lectura corta"},
        {"negative grid", [](package& p) { put32(p.files["LEVEL.DAT"], 0, (uint32_t)-1); }, "lectura corta"},
        {"instances over the header", [](package& p) { put32(p.files["LEVEL.DAT"], 40, 0); }, "lectura corta"},
        {"list entry naming the header", [](package& p) { put32(p.files["LEVEL.DAT"], LIST + 4, 0); }, "lectura corta"},
        {"header reference past the end", [](package& p) { put32(p.files["LEVEL.DAT"], 92, 10000); }, "lectura corta"},
        {"cell reference past the end", [](package& p) { put32(p.files["LEVEL.DAT"], CELLS + 12, 761); }, "lectura corta"},
        {"list entry whose record leaves the file", [](package& p) { put32(p.files["LEVEL.DAT"], LIST + 8, 720); },
         "lectura corta"},
        {"list count past the end", [](package& p) { put32(p.files["LEVEL.DAT"], 32, 200); }, "lectura corta"},
        {"object count past the end", [](package& p) { put32(p.files["LEVEL.DAT"], 48, 9); }, "lectura corta"},
        {"palette cycles past the end", [](package& p) { put32(p.files["LEVEL.DAT"], 80, 4); }, "lectura corta"},
        {"image shorter than its rectangles", [](package& p) { p.files["LEVEL.TIM"].resize(30); }, "lectura corta"},
    };
    for (const auto& c : cases) {
        fixture t;
        t.start();
        c.spoil(t.pkg);
        t.load();
        ASSERT_FALSE(t.pkg.stops.empty()) << c.name;
        EXPECT_EQ(t.pkg.stops[0], c.stop) << c.name;
        // A level file refused after its read is left as read: nothing relocated, no word marked.
        if (c.stop == "lectura corta" && t.pkg.short_by == 0 && t.pkg.files["LEVEL.DAT"].size() == FILE_SIZE &&
            t.pkg.files["LEVEL.TIM"].size() > 30) {
            uint32_t b = t.pkg.next - FILE_SIZE;
            EXPECT_EQ(LW(b + 40), get32(t.pkg.files["LEVEL.DAT"], 40)) << c.name;
            EXPECT_EQ(LW(b + INSTANCES + 48), 2u) << c.name;
        }
    }
}

} // namespace

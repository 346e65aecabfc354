// The showcase objects over a test-made package read through the real file layer, heap and
// CD layer, with the real image upload into VRAM: the load (images and palettes at their
// places, the model made absolute, its polygons fixed up into their textures' pages), the
// a..z-only name compare, binding by name, release and the accessor, drawing a two-level tree
// with the child on its parent (and a root sibling on the last object drawn); the bad files
// (an eighth image, chunks that do not fit or are not whole words, offsets, counts and links
// outside the model, a missing or short model) and slots above 31 leave the showcase list and
// the system service table alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/cd.h"
#include "runtime/core/file_directory.h"
#include "runtime/gfx/gpu.h"
#include "runtime/seams/track_view.h"
#include "tests/recomp/game_system_support.h"
#include "tests/recomp/game_world_support.h"
#include "tests/recomp/lib_gpu_support.h"
#include "tests/support/cd_library.h"
#include "tests/support/fixtures/data_file.h"
#include "tests/support/tempdir.h"

namespace {

constexpr uint32_t COMPARE = 0x80027F54u, BIND = 0x80027FE0u, RELEASE = 0x800280B0u, ACCESSOR = 0x800280B8u;
constexpr uint32_t FIX_UP = 0x800280D4u, LOAD = 0x80028184u, DRAW_TREE = 0x80028404u, DRAW = 0x800285D0u;
constexpr uint32_t VIEW_LIT = 0x80014E5Cu, LIT = 0x80010000u;
constexpr uint32_t TEXTURES = 0x8011DDA8u, LIST = 0x8011DEA8u, SYSTEM_TABLE = 0x8011DF28u;
constexpr uint32_t MODEL_WORD = 0x800D25B8u, CURRENT_OBJECT = 0x8011A7BCu, ASPECT = 0x8011A7DCu;
constexpr uint32_t NAME = 0x80090000u, NAME_2 = 0x80090040u;
constexpr uint32_t HEAP_START = 0x80180000u, HEAP_SIZE = 0x40000u;
constexpr uint32_t FS_STARTUP = 0x80012D90u, OPEN_PACKAGE = 0x80012E04u, VBLANK_WAIT = 0x800A38CCu;

// The images: 4 x 2 texels (2 x 2 VRAM units), palette entry k = k * 3.
constexpr uint16_t IMAGE_X[7] = {709, 754, 768, 832, 896, 960, 640};
constexpr uint16_t IMAGE_Y[7] = {300, 256, 0, 64, 128, 192, 320};

void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
void put32v(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A chunk: the size word, then an 8-bit TIM with a 256-entry palette and w x h VRAM units of
// pixels; `size_extra` is added to the size word only.
std::vector<uint8_t> chunk(uint32_t seed, uint16_t w = 2, uint16_t h = 2, int32_t size_extra = 0, uint32_t flags = 9) {
    std::vector<uint8_t> tim;
    put32v(tim, 0x10);
    put32v(tim, flags);
    put32v(tim, 12 + 512);
    for (uint32_t v : {0u, 0u, 256u, 1u}) put16(tim, v);
    for (uint32_t k = 0; k < 256; k++) put16(tim, (k * 3 + seed) & 0x7FFF);
    put32v(tim, 12 + 2u * w * h);
    for (uint32_t v : {0u, 0u, (uint32_t)w, (uint32_t)h}) put16(tim, v);
    for (uint32_t k = 0; k < 2u * w * h; k++) tim.push_back((uint8_t)(seed * 16 + k));
    std::vector<uint8_t> c;
    put32v(c, (uint32_t)((int32_t)tim.size() + size_extra));
    c.insert(c.end(), tim.begin(), tim.end());
    return c;
}
std::vector<uint8_t> texture_file(uint32_t images) {
    std::vector<uint8_t> f;
    for (uint32_t i = 0; i < images; i++) {
        std::vector<uint8_t> c = chunk(i);
        f.insert(f.end(), c.begin(), c.end());
    }
    return f;
}

// The model file: named objects, each a node with one polygon facing the camera.
struct model_object {
    int32_t t[3];
    int child, sibling;     // object index, -1 none
    int16_t texture;        // the polygon's texture number
    uint8_t u0;             // corner 0's u
};
struct model_name {
    std::string name;
    int object; // -1: the name stands for none
};
constexpr uint32_t M_OBJECTS = 20;
std::vector<uint8_t> model_file(const std::vector<model_name>& names, const std::vector<model_object>& objects) {
    uint32_t k = (uint32_t)objects.size(), n = (uint32_t)names.size();
    uint32_t table = M_OBJECTS + 52 * k, name_at = table + 4 * n, polygons = name_at + 16 * n;
    std::vector<uint8_t> f(polygons + 76 * k, 0);
    auto w32 = [&f](uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) f[at + i] = (uint8_t)(v >> (8 * i));
    };
    auto w16 = [&f](uint32_t at, uint32_t v) {
        f[at] = (uint8_t)v;
        f[at + 1] = (uint8_t)(v >> 8);
    };
    w32(0, n);
    w32(4, k);
    w32(8, M_OBJECTS);
    w32(12, table);
    w32(16, name_at);
    for (uint32_t j = 0; j < k; j++) {
        const model_object& o = objects[j];
        uint32_t at = M_OBJECTS + 52 * j;
        for (uint32_t r = 0; r < 9; r++) w16(at + 2 * r, r % 4 == 0 ? 4096 : 0);
        for (uint32_t c = 0; c < 3; c++) w32(at + 20 + 4 * c, (uint32_t)o.t[c]);
        w32(at + 32, o.child < 0 ? 0 : M_OBJECTS + 52 * (uint32_t)o.child);
        w32(at + 36, o.sibling < 0 ? 0 : M_OBJECTS + 52 * (uint32_t)o.sibling);
        w32(at + 40, 1);
        w32(at + 44, polygons + 76 * j);
        uint32_t p = polygons + 76 * j;
        const int16_t xs[4] = {-20, -20, 20, 20}, ys[4] = {-20, 20, -20, 20};
        for (uint32_t c = 0; c < 4; c++) {
            w16(p + 8 * c, (uint16_t)xs[c]);
            w16(p + 8 * c + 2, (uint16_t)ys[c]);
            f[p + 8 * c + 6] = c == 0 ? o.u0 : (uint8_t)(10 * c);
            f[p + 8 * c + 7] = (uint8_t)(20 * c + 1);
            w16(p + 32 + 8 * c + 4, (uint16_t)-4096);
        }
        w32(p + 64, 0x00808080u);
        w16(p + 68, (uint16_t)o.texture);
    }
    for (uint32_t i = 0; i < n; i++) {
        w32(table + 4 * i, names[i].object < 0 ? 0 : M_OBJECTS + 52 * (uint32_t)names[i].object);
        for (uint32_t c = 0; c < names[i].name.size() && c < 15; c++) f[name_at + 16 * i + c] = (uint8_t)names[i].name[c];
    }
    return f;
}

// Root 0 (its child 1, its sibling 2); names for both roots and one standing for none.
const std::vector<model_object> TREE = {
    {{0, 0, 0}, 1, 2, 0, 30},
    {{50, 0, 0}, -1, -1, 1, 200},
    {{0, 30, 0}, -1, -1, -1, 5},
    {{0, 0, 0}, -1, -1, 7, 6},
};
const std::vector<model_name> NAMES = {{"Turntable", 0}, {"spare", 2}, {"EMPTY", -1}, {"odd{", 3}};

class Showcase : public testing::Test {
protected:
    temp_dir dir;
    std::string log;

    void SetUp() override {
        gpu_lib::runtime_reset();
        kernel_recorder_start(true);
        plant_cd_library();
        game_system::plant_system_texts();
        cd_set_defaults();
        cd_forget_environment();
        filedir_set_defaults();
        track_view_hooks_set_defaults();
        sandbox_fake(VBLANK_WAIT, [](const sandbox_args&) { R[2] = 0; });
        game_system::call(0x800A447Cu, HEAP_START, HEAP_SIZE);
        guest_data_plant_string("showcase_texture_name", "SHOW.TEX");
        guest_data_plant_string("showcase_model_name", "SHOW.MOD");
        std::vector<uint32_t> positions;
        for (uint32_t i = 0; i < 7; i++) {
            positions.push_back(IMAGE_X[i]);
            positions.push_back(IMAGE_Y[i]);
        }
        guest_data_plant_values("showcase_positions", positions);
        for (uint32_t k = 0; k < 63; k++) SW(SYSTEM_TABLE + 4 * k, 0x80100000u + k);
        for (uint32_t k = 0; k < 32; k++) SW(LIST + 4 * k, 0xBAD00000u + k);
    }
    void TearDown() override {
        psx_disc_close();
        cd_set_defaults();
        filedir_set_defaults();
        gte_world_depth_only = 0;
        gte_car_depth_scope = 0;
        gte_depth_reset();
    }
    // The package MENU.BIG with the files given (absent ones left out), opened.
    void package(const std::vector<uint8_t>* textures, const std::vector<uint8_t>* model) {
        std::vector<data_file_member> files = {{"OTHER", data_file_pattern(100, 1)}};
        if (textures) files.push_back({"SHOWTEX", *textures}); // the directory keeps names without their dot
        if (model) files.push_back({"SHOWMOD", *model});
        data_file df = data_file_build({{"MENUBIG", files, 0}});
        std::string path = dir.file("ZNQPSX.BIG");
        ASSERT_TRUE(write_file(path, std::string(df.image.begin(), df.image.end())));
        ASSERT_EQ(cd_init(path.c_str()), 0);
        SB(0x800D0BB4u, 0); // the file system reads the new data file's package table
        game_system::call(FS_STARTUP);
        guest_write_string(NAME, "menu.big");
        game_system::call(OPEN_PACKAGE, NAME);
    }
    uint32_t load(const std::vector<uint8_t>* textures, const std::vector<uint8_t>* model) {
        package(textures, model);
        testing::internal::CaptureStderr();
        game_system::call(LOAD);
        log = testing::internal::GetCapturedStderr();
        return LW(MODEL_WORD);
    }
    uint32_t bind(uint32_t slot, const std::string& name) {
        guest_write_string(NAME_2, name);
        return game_system::call(BIND, slot, NAME_2);
    }
    std::vector<uint8_t> system_table() { return guest_read(SYSTEM_TABLE, 252); }
    uint16_t vram(uint32_t x, uint32_t y) { return gpu_vram[y * 1024 + x]; }
};

// Must show: the load: the list emptied, the images in VRAM with their palettes at row 450 + i,
// the texture records filled, the model made absolute, its polygons in their textures' pages
// (u 200 and an offset of 100 wrap to 44; texture -1 and 7 take texture 0's).
TEST_F(Showcase, TheLoadUploadsTheImagesAndMakesTheModelAbsolute) {
    std::vector<uint8_t> tex = texture_file(2), mod = model_file(NAMES, TREE);
    std::memset(gpu_vram, 0, sizeof gpu_vram);
    uint32_t m = load(&tex, &mod);
    EXPECT_EQ(log, "");
    for (uint32_t k = 0; k < 32; k++) EXPECT_EQ(LW(LIST + 4 * k), 0u) << k;
    for (uint32_t i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        uint32_t e = TEXTURES + 36 * i;
        EXPECT_EQ(LHU(e + 4), IMAGE_X[i]);
        EXPECT_EQ(LHU(e + 6), IMAGE_Y[i]);
        EXPECT_EQ(LHU(e + 8), 1u) << "width - 1";
        EXPECT_EQ(LHU(e + 16), 640u);
        EXPECT_EQ(LHU(e + 18), 450u + i);
        EXPECT_EQ(LHU(e + 28), (450u + i) << 6 | 640u >> 4) << "the palette's attribute";
        for (uint32_t k = 0; k < 256; k += 51) EXPECT_EQ(vram(640 + k, 450 + i), (k * 3 + i) & 0x7FFF) << k;
        EXPECT_EQ(vram(IMAGE_X[i], IMAGE_Y[i]), (uint16_t)((i * 16) | (i * 16 + 1) << 8));
        EXPECT_EQ(vram(IMAGE_X[i] + 1, IMAGE_Y[i] + 1), (uint16_t)((i * 16 + 6) | (i * 16 + 7) << 8));
    }
    ASSERT_NE(m, 0u);
    EXPECT_EQ(LW(m + 0), 4u);
    EXPECT_EQ(LW(m + 4), 4u);
    EXPECT_EQ(LW(m + 8), m + M_OBJECTS);
    uint32_t o0 = m + M_OBJECTS, o1 = o0 + 52, o2 = o1 + 52, o3 = o2 + 52;
    EXPECT_EQ(LW(o0 + 32), o1);
    EXPECT_EQ(LW(o0 + 36), o2);
    EXPECT_EQ(LW(o1 + 32), 0u) << "no child stays 0";
    EXPECT_EQ(LW(o1 + 20), 50u << 12) << "whole units to 20.12";
    EXPECT_EQ(LW(LW(m + 12) + 8), 0u) << "a name for none stays 0";
    EXPECT_EQ(LW(LW(m + 12)), o0);
    // Polygon fix-up.
    struct fix {
        uint32_t object, texture, u0, v0;
    };
    const uint32_t du0 = (2 * IMAGE_X[0]) & 0x7E, dv0 = IMAGE_Y[0] & 0xFF;
    const uint32_t du1 = (2 * IMAGE_X[1]) & 0x7E, dv1 = IMAGE_Y[1] & 0xFF;
    ASSERT_EQ(du1, 100u);
    const fix fixes[] = {{o0, 0, 30 + du0, 1 + dv0}, {o1, 1, (200 + du1) & 0xFF, (1 + dv1) & 0xFF},
                         {o2, 0, 5 + du0, 1 + dv0}, {o3, 0, 6 + du0, 1 + dv0}};
    for (const fix& f : fixes) {
        uint32_t p = LW(f.object + 44);
        uint32_t e = TEXTURES + 36 * f.texture;
        EXPECT_EQ(LHU(p + 68), LHU(e + 28));
        EXPECT_EQ(LHU(p + 70), LHU(e + 30));
        EXPECT_EQ(LBU(p + 6), f.u0);
        EXPECT_EQ(LBU(p + 7), f.v0);
        EXPECT_EQ(LBU(p + 8 + 6), (10 + (f.texture ? du1 : du0)) & 0xFF);
    }
    EXPECT_EQ(LBU(LW(o1 + 44) + 6), 44u) << "u 200 + 100 wraps to 44";
    EXPECT_EQ(system_table(), [] {
        std::vector<uint8_t> t;
        for (uint32_t k = 0; k < 63; k++) put32v(t, 0x80100000u + k);
        return t;
    }());
}

// The name compare: a..z fold, nothing else does; a prefix differs; the result's sign does not
// order the names.
TEST_F(Showcase, NamesCompareEqualButForTheCaseOfAToZ) {
    struct compare_case {
        const char *a, *b;
        uint32_t v0;
    };
    const compare_case cases[] = {
        {"Turntable", "TURNTABLE", 0}, {"turntable", "tURNTABLE", 0}, {"", "", 0},
        {"{", "[", 0x20},             {"[", "{", 0xFFFFFFE0u},       {"abc", "ab", 1},
        {"ab", "abc", 1},             {"", "a", 1},                  {"a", "B", 0xFFFFFFFFu},
        {"\xE9", "\xC9", 0x20},        {"car1", "CAR1", 0},
    };
    for (const auto& c : cases) {
        guest_write_string(NAME, c.a);
        guest_write_string(NAME_2, c.b);
        EXPECT_EQ(game_system::call(COMPARE, NAME, NAME_2), c.v0) << c.a << " / " << c.b;
    }
}

// Must show: case-insensitive binding; a name for none empties the slot; an unknown name
// keeps the slot; slots above 31 bind, read and draw nothing; release answers 1.
TEST_F(Showcase, BindingByNameTheAccessorAndRelease) {
    std::vector<uint8_t> tex = texture_file(2), mod = model_file(NAMES, TREE);
    uint32_t m = load(&tex, &mod);
    uint32_t o0 = m + M_OBJECTS, o2 = o0 + 104, o3 = o0 + 156;
    EXPECT_EQ(bind(3, "turnTABLE"), 1u);
    EXPECT_EQ(LW(LIST + 12), o0);
    EXPECT_EQ(bind(0x105, "SPARE"), 1u) << "the slot's low byte";
    EXPECT_EQ(LW(LIST + 20), o2);
    EXPECT_EQ(bind(7, "odd{"), 1u);
    EXPECT_EQ(LW(LIST + 28), o3);
    EXPECT_EQ(bind(7, "ODD["), 0u) << "a bracket is no brace";
    EXPECT_EQ(bind(3, "turntabl"), 0u);
    EXPECT_EQ(LW(LIST + 12), o0) << "an unknown name keeps the binding";
    EXPECT_EQ(bind(3, "empty"), 1u);
    EXPECT_EQ(LW(LIST + 12), 0u) << "a name for none empties the slot";
    EXPECT_EQ(game_system::call(ACCESSOR, 5), o2);
    EXPECT_EQ(game_system::call(ACCESSOR, 3), 0u);
    std::vector<uint8_t> table = system_table();
    for (uint32_t slot : {32u, 33u, 63u, 255u}) {
        EXPECT_EQ(bind(slot, "Turntable"), 0u) << slot;
        EXPECT_EQ(game_system::call(ACCESSOR, slot), 0u) << slot;
        EXPECT_EQ(game_system::call(DRAW, slot), 0u) << slot;
    }
    EXPECT_EQ(game_system::call(ACCESSOR, 0x105), 0u) << "the accessor takes the whole slot number";
    EXPECT_EQ(system_table(), table);
    EXPECT_EQ(game_system::call(RELEASE, 5), 1u);
    EXPECT_EQ(LW(LIST + 20), o2) << "release changes nothing";
}

// Must show: a two-level tree drawn with the child on its parent, each object lit and made
// the current object matrix; the root's sibling is placed on the last object drawn before it,
// as the game does. An empty slot draws nothing.
TEST_F(Showcase, ATwoLevelTreeIsDrawnWithTheChildOnItsParent) {
    std::vector<uint8_t> tex = texture_file(2), mod = model_file(NAMES, TREE);
    load(&tex, &mod);
    world_test::track::view_set_up(100);
    SW(world_test::track::STATE + 0x4C, 5400);
    SW(world_test::track::STATE + 0x78, 900);
    for (uint32_t k = 0; k < 9; k++) SH(ASPECT + 2 * k, k % 4 == 0 ? 4096 : 0);
    for (uint32_t k = 0; k < 3; k++) SW(ASPECT + 20 + 4 * k, 0);
    for (uint32_t k = 0; k < 9; k++) SH(CURRENT_OBJECT + 2 * k, k % 4 == 0 ? 4096 : 0);
    SW(CURRENT_OBJECT + 20, 0);
    SW(CURRENT_OBJECT + 24, 0);
    SW(CURRENT_OBJECT + 28, 1000u << 12);
    std::vector<std::array<int32_t, 3>> placed;
    void (*view)(void) = *psx_slot(VIEW_LIT);
    sandbox_fake(VIEW_LIT, [&placed, view](const sandbox_args& a) {
        placed.push_back({(int32_t)LW(a.a[0] + 20), (int32_t)LW(a.a[0] + 24), (int32_t)LW(a.a[0] + 28)});
        R[4] = a.a[0];
        view();
    });
    std::vector<uint32_t> biases;
    void (*lit)(void) = *psx_slot(LIT);
    sandbox_fake(LIT, [&biases, lit](const sandbox_args& a) {
        biases.push_back(a.a[1]);
        R[4] = a.a[0];
        R[5] = a.a[1];
        lit();
    });
    EXPECT_EQ(game_system::call(DRAW, 3), 0u) << "an empty slot";
    EXPECT_TRUE(placed.empty());
    ASSERT_EQ(bind(3, "Turntable"), 1u);
    EXPECT_EQ(game_system::call(DRAW, 0x303), 3u);
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(placed[0], (std::array<int32_t, 3>{0, 0, 1000 << 12}));
    EXPECT_EQ(placed[1], (std::array<int32_t, 3>{50 << 12, 0, 1000 << 12})) << "the child on its parent";
    EXPECT_EQ(placed[2], (std::array<int32_t, 3>{50 << 12, 30 << 12, 1000 << 12})) << "the sibling on the child";
    EXPECT_EQ(biases, (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(LW(CURRENT_OBJECT + 24), 30u << 12) << "the last object is the current object matrix";
}

// Objects linked in a ring (an object its own child and sibling) draw at most 4096 objects and
// 512 deep, with one log line: the game's routine walked such a tree for ever.
TEST_F(Showcase, ARingOfObjectsEndsAtTheWalksBounds) {
    std::vector<uint8_t> tex = texture_file(1), mod = model_file({{"RING", 0}}, {{{0, 0, 0}, 0, 0, 0, 0}});
    load(&tex, &mod);
    EXPECT_EQ(log, "");
    ASSERT_EQ(bind(0, "ring"), 1u);
    uint32_t views = 0, deepest = 0;
    sandbox_fake(VIEW_LIT, [&views, &deepest](const sandbox_args& a) {
        views++;
        deepest = std::max(deepest, SANDBOX_SP - a.sp);
    });
    sandbox_fake(LIT, [](const sandbox_args&) { R[2] = 1; });
    testing::internal::CaptureStderr();
    EXPECT_EQ(game_system::call(DRAW, 0), 4096u);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(views, 4096u);
    EXPECT_LE(deepest, 512u * 56 + 64) << "512 frames deep at most";
    EXPECT_EQ(err, "showcase: object tree deeper than 512 or larger than 4096 objects; the rest is not drawn\n");
}

// Must show: bad texture files leave the list and the system service table alone: an eighth
// image stops the load after seven, a chunk that does not fit or whose size is not whole
// words ends it with the images before it uploaded.
TEST_F(Showcase, BadTextureFilesStopAtTheChunkThatDoesNotFit) {
    struct texture_case {
        const char* what;
        std::vector<uint8_t> file;
        uint32_t uploaded;
        const char* line; // the log's start
    };
    std::vector<uint8_t> eight = texture_file(8);
    std::vector<uint8_t> long_size = texture_file(1), odd_size = texture_file(2), no_palette = texture_file(1);
    std::vector<uint8_t> big_image = texture_file(1), short_tail = texture_file(2);
    std::vector<uint8_t> c = chunk(1, 2, 2, 4);
    long_size.insert(long_size.end(), c.begin(), c.end()); // its size runs past the file
    c = chunk(2, 2, 2, 2);
    c.resize(c.size() + 2, 0);
    odd_size.insert(odd_size.end(), c.begin(), c.end()); // 2 more than whole words, and its bytes
    c = chunk(1, 2, 2, 0, 1);
    no_palette.insert(no_palette.end(), c.begin(), c.end()); // no palette block
    c = chunk(1, 2, 2);
    constexpr uint32_t PIXEL_WIDTH_AT = 4 + 8 + 12 + 512 + 4 + 4; // size word, TIM head, palette block
    c[PIXEL_WIDTH_AT] = 0x40;                                      // 64 units wide: past the chunk
    big_image.insert(big_image.end(), c.begin(), c.end());
    short_tail.resize(short_tail.size() + 2, 0); // two bytes that are no chunk
    const texture_case cases[] = {
        {"eight images", eight, 7, "showcase: the texture file holds more than 7 images"},
        {"a size past the file", long_size, 1, "showcase: texture image 1 does not fit its chunk"},
        {"a size not whole words", odd_size, 2, "showcase: texture image 2 does not fit its chunk"},
        {"no palette", no_palette, 1, "showcase: texture image 1 does not fit its chunk"},
        {"pixels past the chunk", big_image, 1, "showcase: texture image 1 does not fit its chunk"},
        {"a tail shorter than a size word", short_tail, 2, "showcase: texture image 2 does not fit its chunk"},
    };
    std::vector<uint8_t> mod = model_file(NAMES, TREE);
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        for (uint32_t b = 0; b < 7 * 36; b += 4) SW(TEXTURES + b, 0);
        std::vector<uint8_t> table = system_table();
        load(&t.file, &mod);
        for (uint32_t i = 0; i < 7; i++) EXPECT_EQ(LHU(TEXTURES + 36 * i + 18) != 0, i < t.uploaded) << i;
        for (uint32_t k = 0; k < 32; k++) ASSERT_EQ(LW(LIST + 4 * k), 0u) << k;
        EXPECT_EQ(system_table(), table);
        EXPECT_EQ(log.rfind(t.line, 0), 0u) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_EQ(bind(0, "Turntable"), 1u) << "the model still loads";
    }
    // A missing texture file uploads nothing and is no error of the showcase's.
    for (uint32_t b = 0; b < 7 * 36; b += 4) SW(TEXTURES + b, 0);
    load(nullptr, &mod);
    EXPECT_EQ(log, "");
    EXPECT_EQ(LHU(TEXTURES + 18), 0u);
}

// Must show: a bad model file is an empty model (no names, no objects) with one log line; no
// guest word outside its block is patched, and the list and the system table stay alone. Parts
// of the file that overlap so that a word would be made absolute twice are bad too.
TEST_F(Showcase, BadModelFilesAreEmptyModels) {
    auto with = [](std::vector<uint8_t> f, uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) f[at + i] = (uint8_t)(v >> (8 * i));
        return f;
    };
    std::vector<uint8_t> good = model_file(NAMES, TREE);
    const uint32_t table = M_OBJECTS + 52 * 4, names = table + 16;
    struct model_case {
        const char* what;
        std::vector<uint8_t> file;
        bool present;
        const char* line;
    };
    const char* OVERLAP = "showcase: the model file's header, objects, object table or polygons overlap";
    std::vector<uint8_t> unended = good;
    for (uint32_t c = 0; c < 16; c++) unended[names + 16 + c] = 'x';
    const model_case cases[] = {
        {"missing", {}, false, "showcase: the model file is missing"},
        {"shorter than its header", std::vector<uint8_t>(good.begin(), good.begin() + 12), true,
         "showcase: the model file is shorter than its header"},
        {"objects past the file", with(good, 4, 400), true, "showcase: the model file's objects lie outside it"},
        {"objects at the system table", with(good, 8, SYSTEM_TABLE - HEAP_START), true,
         "showcase: the model file's objects lie outside it"},
        {"a table past the file", with(good, 0, 100000), true, "showcase: the model file's object table lies outside it"},
        {"names past the file", with(good, 16, (uint32_t)good.size() - 8), true,
         "showcase: the model file's names lie outside it"},
        {"a name without its end", unended, true, "showcase: a name of the model file has no end"},
        {"a table entry inside an object", with(good, table, M_OBJECTS + 8), true,
         "showcase: an object table entry names no object"},
        {"a child past the objects", with(good, M_OBJECTS + 32, M_OBJECTS + 52 * 4), true,
         "showcase: an object's link names no object"},
        {"a sibling outside the file", with(good, M_OBJECTS + 36, 0x7FFFFFF0u), true,
         "showcase: an object's link names no object"},
        {"polygons past the file", with(good, M_OBJECTS + 40, 1000), true,
         "showcase: an object's polygons lie outside the file"},
        // Words that two steps of the load would make absolute or patch: the header's own
        // offsets taken as table entries, table entries taken as object words, an object's
        // links under its polygons' fix-up.
        {"a table over the header", with(good, 12, 4), true, OVERLAP},
        {"a table over the objects", with(good, 12, M_OBJECTS + 52), true, OVERLAP},
        {"objects over the header", with(good, 8, 0), true, OVERLAP},
        {"polygons over an object", with(good, M_OBJECTS + 44, M_OBJECTS + 52), true, OVERLAP},
        {"polygons over the header", with(good, M_OBJECTS + 44, 0), true, OVERLAP},
        {"polygons over the table", with(good, M_OBJECTS + 44, table), true, OVERLAP},
    };
    std::vector<uint8_t> tex = texture_file(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> table_before = system_table();
        uint32_t m = load(&tex, c.present ? &c.file : nullptr);
        ASSERT_NE(m, 0u);
        EXPECT_EQ(LW(m), 0u) << "no names";
        EXPECT_EQ(LW(m + 4), 0u) << "no objects";
        if (c.file.size() >= 20) {
            EXPECT_EQ(LW(m + 8), (uint32_t)c.file[8] | c.file[9] << 8 | c.file[10] << 16 | (uint32_t)c.file[11] << 24)
                << "the offsets are left as read";
            EXPECT_EQ(LW(m + M_OBJECTS + 52 + 20), 50u) << "no translation shifted";
        }
        EXPECT_EQ(log.rfind(c.line, 0), 0u) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_EQ(bind(0, "Turntable"), 0u);
        for (uint32_t k = 0; k < 32; k++) ASSERT_EQ(LW(LIST + 4 * k), 0u) << k;
        EXPECT_EQ(system_table(), table_before);
    }
}

// The texture fix-up on its own: numbers below 0 and from 7 take texture 0's attributes and
// offsets.
TEST_F(Showcase, TextureNumbersOutsideTheTableTakeTextureZero) {
    for (uint32_t i = 0; i < 7; i++) {
        uint32_t e = TEXTURES + 36 * i;
        SH(e + 4, 64 * i + i);
        SH(e + 6, 10 * i);
        SH(e + 28, 0x1000 + i);
        SH(e + 30, 0x2000 + i);
    }
    SW(TEXTURES + 36 * 7, 0x77777777u); // the word past the table: the list's
    const int16_t numbers[] = {0, 6, -1, 7, 32767, -32768};
    const uint32_t entries[] = {0, 6, 0, 0, 0, 0};
    const uint32_t P = 0x80120000u;
    for (uint32_t k = 0; k < 6; k++) {
        SH(P + 76 * k + 68, (uint16_t)numbers[k]);
        for (uint32_t c = 0; c < 4; c++) {
            SB(P + 76 * k + 8 * c + 6, 250);
            SB(P + 76 * k + 8 * c + 7, 3);
        }
    }
    game_system::call(FIX_UP, 6, P);
    for (uint32_t k = 0; k < 6; k++) {
        uint32_t e = entries[k];
        EXPECT_EQ(LHU(P + 76 * k + 68), 0x1000u + e) << numbers[k];
        EXPECT_EQ(LHU(P + 76 * k + 70), 0x2000u + e) << numbers[k];
        EXPECT_EQ(LBU(P + 76 * k + 6), (250 + 2 * e) & 0xFF) << numbers[k];
        EXPECT_EQ(LBU(P + 76 * k + 8 * 3 + 7), 3 + 10 * e) << numbers[k];
    }
}

} // namespace

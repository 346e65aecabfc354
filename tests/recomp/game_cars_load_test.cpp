// The race car loader on the real file system over a test-built package: the textures'
// uploads and palette rows, the pack's block table, the three models relocated into the car
// table with the body texture's ids, the visual state, the attachment lists and the effect
// flags; the relocation's and the block table's edges; the counts clamped; and the stops on a
// missing file, a full heap and a file that does not hold what its headers say.
#include "tests/recomp/game_cars_support.h"

#include "runtime/mods/external_models.h"
#include "tests/support/recorders.h"

#include <cctype>

namespace {

using namespace cars_test;

constexpr uint32_t NAME = 0x80090100u;

std::string upper(std::string s) {
    for (char& c : s) c = (char)std::toupper((unsigned char)c);
    return s;
}

struct car_files {
    model_spec near_model, middle_model, far_model;
    model_layout near_layout, middle_layout, far_layout;
    std::vector<uint8_t> body_tim, shadow_tim, pack;
    std::vector<std::vector<uint8_t>> blocks;
};

// Builds a near model with two parts, a middle one with one part and a far one with none, so one
// load covers three part counts. The three arguments become the counts in the attachment block.
car_files standard_car(uint8_t lights = 2, uint8_t streaks = 1, uint8_t thirds = 1) {
    car_files f;
    f.near_model.body = square_mesh(50, 400, 0x404040);
    f.near_model.body.translation[0] = 7;
    f.near_model.body.translation[1] = -3;
    f.near_model.body.translation[2] = 100;
    f.near_model.body.array_offset = 8;
    for (int i = 0; i < 2; i++) {
        mesh_spec p = square_mesh(10, 400);
        p.translation[0] = 20 * (i + 1);
        p.array_offset = i == 0 ? 0 : 12;
        f.near_model.parts.push_back(p);
    }
    f.middle_model.body = square_mesh(40, 400);
    f.middle_model.parts.push_back(square_mesh(8, 400));
    f.far_model.body = square_mesh(30, 400);
    // The file order is near, far, middle, which is not the order of the car table's levels: slot
    // 1 must therefore come from block 2 and slot 2 from block 1. The header and the attachment
    // lists are blocks 3 and 4.
    f.blocks = {build_model(f.near_model, &f.near_layout), build_model(f.far_model, &f.far_layout),
                build_model(f.middle_model, &f.middle_layout), build_header({{124, 4}}),
                build_attachments(lights, streaks, thirds)};
    f.pack = build_pack(f.blocks);
    f.body_tim = build_tim(true, 32, 16, 0x7FFF);
    f.shadow_tim = build_tim(false, 16, 64, 0x0010);
    return f;
}

class GameCarsLoad : public CarsTest {
protected:
    car_package pkg;
    // Plants the format strings, messages and image places that the loads depend on. The tests
    // that run several cases call cars_reset and then this again, so each case gets its planted
    // data and its doubles anew.
    void SetUp() override {
        CarsTest::SetUp();
        guest_data_plant_string("car_body_name_format", "%sb.tim");
        guest_data_plant_string("car_pack_name_format", "%sp.pak");
        guest_data_plant_string("car_shadow_name_format", "%ss.tim");
        guest_data_plant_string("car_lod_trace_near", "near %s\n");
        guest_data_plant_string("car_lod_trace_middle", "middle %s\n");
        guest_data_plant_string("car_lod_trace_far", "far %s\n");
        guest_data_plant_string("car_attachment_trace", "lists %s\n");
        // Six x, y pairs, one for each car index: car 5 reads the last pair, which is (400, 256)
        // here and (528, 0) in the shadow list.
        guest_data_plant_values("car_body_image_places", {320, 0, 336, 0, 352, 0, 368, 0, 384, 256, 400, 256});
        guest_data_plant_values("car_shadow_image_places", {448, 0, 464, 0, 480, 0, 496, 0, 512, 0, 528, 0});
        guest_data_plant_string("image_missing_format", "no file %s");
        guest_data_plant_string("image_no_heap_message", "no heap");
        guest_data_plant_string("image_short_read_message", "short");
        install_vram_doubles();
        install_stop_double();
    }
    void TearDown() override {
        pkg.stop();
        CarsTest::TearDown();
    }
    void start(const car_files& f, const std::string& name = "gcar07", uint32_t heap = 0x60000) {
        std::string n = upper(name);
        pkg.start({{n + "BTIM", f.body_tim}, {n + "PPAK", f.pack}, {n + "STIM", f.shadow_tim}}, heap);
        guest_write_string(NAME, name);
    }
    uint32_t answer = 0xFFFFFFFFu; // the last load's v0
    // Returns the host's log of the call, which is empty for a load without complaint. The guest's
    // own trace lines are read from kernel_console() instead.
    std::string load(uint32_t car) {
        std::string log;
        answer = call_logged(log, RACE_CAR_LOAD, NAME, car);
        return log;
    }
};

// Every relocated word of a model against the fixture's layout.
void expect_relocated(uint32_t b, const model_spec& m, const model_layout& l, uint32_t clut, uint32_t tpage) {
    EXPECT_EQ(LW(b), (uint32_t)m.parts.size());
    EXPECT_EQ(LW(b + 4), b + l.body);
    EXPECT_EQ(LW(b + 8), b + l.parts);
    EXPECT_EQ(LW(b + 12), b + l.rests);
    // Record 0 is the body and record k above 0 is part k - 1, with parts 72 bytes apart: k = 2
    // reads b + l.parts + 72.
    for (uint32_t k = 0; k <= m.parts.size(); k++) {
        const mesh_spec& s = k == 0 ? m.body : m.parts[k - 1];
        uint32_t r = k == 0 ? b + l.body : b + l.parts + 72 * (k - 1);
        // Whole units in the file become 4.12 fixed point: the near body's 7, -3 and 100 turn into
        // 28672, -12288 and 409600.
        for (uint32_t e = 0; e < 3; e++) EXPECT_EQ((int32_t)LW(r + 20 + 4 * e), s.translation[e] * 4096) << k;
        EXPECT_EQ(LW(r + 44), b + l.vertices[k]) << k;
        EXPECT_EQ(LW(r + 48), b + l.normals[k]) << k;
        EXPECT_EQ(LW(r + 56), b + l.quads[k]) << k;
        EXPECT_EQ(LHU(r + 40), s.vertices.size());
        EXPECT_EQ(LW(r + 52), s.quads.size());
        if (k == 0) {
            // The base is added to the body's word whatever its offset, whereas a part's word at
            // +36 stays 0 if it was 0. The two kinds of record keep this pointer in different
            // words, so neither may be relocated like the other.
            EXPECT_EQ(LW(r + 32), b + s.array_offset) << "the body's further array";
            EXPECT_EQ(LW(r + 36), 0u) << "the body's +36 keeps the file value";
        } else {
            EXPECT_EQ(LW(r + 36), s.array_offset ? b + s.array_offset : 0u) << "a part's further array, 0 kept";
            EXPECT_EQ(LW(r + 32), 0u) << "a part's +32 keeps the file value";
        }
        // The marker differs from record to record, so its survival shows both that the word was
        // left alone and that record k is still in its own place.
        EXPECT_EQ(LW(r + 60), 0x600D0000u + k);
        EXPECT_EQ(LHU(r + 64), clut);
        EXPECT_EQ(LHU(r + 66), tpage);
        EXPECT_EQ(LW(r + 68), s.colour);
    }
}

TEST_F(GameCarsLoad, PackageCarLoadsItsTexturesPackModelsAndLists) {
    car_files f = standard_car();
    start(f);
    // With one participant, car 0 is the human one; car 5 is driven by the computer, which decides
    // the effect flags expected at the end.
    call(PARTICIPANTS, 1);
    EXPECT_EQ(load(5), "");
    ASSERT_TRUE(stops().empty()) << stops()[0];
    EXPECT_EQ(answer, 1u) << "the car set-up reads 1 as a loaded car";

    // Car 5's body texture: its palette to (384, 469), its pixels to the planted place; the
    // shadow's palette to (384, 487).
    ASSERT_EQ(uploads().size(), 4u);
    EXPECT_EQ(uploads()[0].x, 384);
    EXPECT_EQ(uploads()[0].y, 469);
    EXPECT_EQ(uploads()[0].w, 256);
    EXPECT_EQ(uploads()[1].x, 400);
    EXPECT_EQ(uploads()[1].y, 256);
    EXPECT_EQ(uploads()[1].w, 32);
    EXPECT_EQ(uploads()[1].h, 16);
    EXPECT_EQ(uploads()[2].y, 487);
    EXPECT_EQ(uploads()[3].x, 528);
    EXPECT_EQ(uploads()[3].h, 64);
    uint32_t image = BODY_IMAGES + 36 * 5;
    uint32_t clut = LHU(image + 28), tpage = LHU(image + 30);
    // A CLUT id packs the row above the column, the column in steps of 16: 469 * 64 + 24 = 0x7558.
    EXPECT_EQ(clut, (469u << 6) | (384u >> 4));
    // The page number counts 64-pixel columns: 400 / 64 gives 6, 0x10 marks the half that starts
    // at y 256 and 0x80 the 8-bit mode, together 0x96.
    EXPECT_EQ(tpage, 0x80u | 0x10u | (400u >> 6)) << "8-bit page of (400, 256)";
    EXPECT_EQ(LHU(SHADOW_IMAGES + 36 * 5 + 28), (487u << 6) | (384u >> 4));

    // The palette rows: the first seven colours, and each halved with the semi bit.
    for (uint32_t k = 0; k < 7; k++) {
        // The addition wraps at 16 bits: k = 1 gives 0x8420. Halved it is 0x4210, and the mask
        // removes the bits that each channel shifted into its neighbour, leaving 0 and the semi
        // bit, 0x8000.
        uint16_t colour = (uint16_t)(0x7FFF + 0x0421u * k);
        EXPECT_EQ(LHU(ROWS_A + 14 * 5 + 2 * k), colour) << k;
        EXPECT_EQ(LHU(ROWS_B + 14 * 5 + 2 * k), (uint32_t)(((colour >> 1) & 0x3DEF) | 0x8000)) << k;
    }
    EXPECT_EQ(LHU(ROWS_B + 14 * 5), 0xBDEFu) << "row B of white";

    // The pack stays whole in the heap; its blocks follow the five size words.
    uint32_t p = LW(PACKS + 20);
    ASSERT_GE(p, HEAP_START);
    // The 8 header bytes and five size words put the first block 28 bytes into the pack. A car's
    // row in the block table is five words long, hence the 100 for car 5.
    uint32_t at = p + 8 + 4 * 5;
    for (uint32_t i = 0; i < 5; i++) {
        EXPECT_EQ(LW(BLOCKS + 100 + 4 * i), at) << "block " << i;
        at += (uint32_t)f.blocks[i].size() & ~3u;
    }
    EXPECT_EQ(LW(slot(5, 0)), LW(BLOCKS + 100 + 0)) << "near: block 0";
    EXPECT_EQ(LW(slot(5, 1)), LW(BLOCKS + 100 + 8)) << "middle: block 2";
    EXPECT_EQ(LW(slot(5, 2)), LW(BLOCKS + 100 + 4)) << "far: block 1";
    expect_relocated(LW(slot(5, 0)), f.near_model, f.near_layout, clut, tpage);
    expect_relocated(LW(slot(5, 1)), f.middle_model, f.middle_layout, clut, tpage);
    expect_relocated(LW(slot(5, 2)), f.far_model, f.far_layout, clut, tpage);

    // The visual state: linked from every level, set up, the lists pointing into the pack.
    uint32_t v = visual(5);
    for (uint32_t j = 0; j < 3; j++) EXPECT_EQ(LW(LW(slot(5, j)) + 16), v);
    EXPECT_EQ(LBU(v + 16), 7u);
    EXPECT_EQ(LW(v + 20), 4096u);
    EXPECT_EQ(LBU(v + 44), 2u);
    EXPECT_EQ(LBU(v + 45), 1u);
    EXPECT_EQ(LBU(v + 46), 1u);
    uint32_t a = LW(BLOCKS + 100 + 16);
    // A light takes 40 bytes in the file, after the 4 bytes of counts, and four pointers, 16
    // bytes, in the visual state. Two lights therefore end at a + 84, where the streak list
    // begins; its one 48-byte entry ends at a + 132, the third list's start.
    EXPECT_EQ(LW(v + 48), a + 4);
    EXPECT_EQ(LW(v + 52), a + 4 + 16);
    EXPECT_EQ(LW(v + 56), a + 4 + 32);
    EXPECT_EQ(LW(v + 60), a + 4 + 36);
    EXPECT_EQ(LW(v + 64), a + 44);
    EXPECT_EQ(LW(a + 4), 1u) << "no size option: the light positions stay";
    EXPECT_EQ(LW(v + 308), a + 84);
    EXPECT_EQ(LW(v + 316), a + 84 + 32);
    EXPECT_EQ(LW(v + 360), a + 132);
    EXPECT_EQ(LW(v + 364), a + 148);
    EXPECT_EQ(LW(v + 368), 0xC0u);
    EXPECT_EQ(LW(v + 376), 0xE0u);
    EXPECT_EQ(LW(v + 32), 0xFFFFFE5Fu) << "a computer car";
    EXPECT_EQ(kernel_console().find("near gcar07\nmiddle gcar07\nfar gcar07\nlists gcar07\n") != std::string::npos,
              true)
        << kernel_console();
}

TEST_F(GameCarsLoad, SizeOptionsScaleTheLightPositionsOnceInPlace) {
    // Option 0x02 doubles and 0x04 multiplies by 1365 / 4096 with the fraction dropped: 103
    // becomes 34 and 1 becomes 0. A second pass over the same list would show, since 0x02 would
    // then leave 4 in x0 and not 2.
    struct option_case {
        uint32_t options;
        uint32_t x0; // light 0's x (1) after the load
        uint32_t z1; // light 1's z (103)
    } cases[] = {{0x02, 2, 206}, {0x04, 0, (103 * 1365) >> 12}, {0x20, 1, 103}, {0, 1, 103}};
    for (const auto& c : cases) {
        cars_reset();
        SetUp();
        car_files f = standard_car(2, 0, 0);
        start(f);
        call(PARTICIPANTS, 1);
        SW(OPTION_WORD, c.options);
        load(0);
        uint32_t a = LW(BLOCKS + 16);
        EXPECT_EQ(LW(a + 4), c.x0) << c.options;
        EXPECT_EQ(LW(a + 4 + 40 + 8), c.z1) << c.options;
        EXPECT_EQ(LW(a + 4 + 16 + 8), 4096u) << "the direction is not scaled";
        EXPECT_EQ(LW(visual(0) + 32), 0xFFFFFEDFu) << "a human car without streaks or third list";
        pkg.stop();
    }
}

TEST_F(GameCarsLoad, MissingFilesAndAFullHeapStopTheGameWithTheFileName) {
    struct missing_case {
        const char* leave_out;
        const char* stop;
        uint32_t heap;
    } cases[] = {{"GCAR07BTIM", "no file gcar07b.tim", 0x60000},
                 {"GCAR07PPAK", "no file gcar07p.pak", 0x60000},
                 {"GCAR07STIM", "no file gcar07s.tim", 0x60000},
                 {"", "no heap", 0x2000}};
    for (const auto& c : cases) {
        cars_reset();
        SetUp();
        car_files f = standard_car();
        std::vector<data_file_member> files = {{"GCAR07BTIM", f.body_tim}, {"GCAR07PPAK", f.pack}, {"GCAR07STIM", f.shadow_tim}};
        std::vector<data_file_member> kept;
        for (auto& m : files)
            if (m.name != c.leave_out) kept.push_back(m);
        // The empty name matches no member, so all three files are kept and entry 0 is the body
        // texture. At 0x2400 bytes it is larger than the whole 0x2000-byte heap.
        if (c.heap == 0x2000) kept[0].bytes.resize(0x2400);
        pkg.start(kept, c.heap);
        guest_write_string(NAME, "gcar07");
        call(PARTICIPANTS, 1);
        std::string log = load(1);
        // The stop double returns to the loader, so this also checks that no later step runs on
        // after the failure and raises a second stop.
        ASSERT_EQ(stops().size(), 1u) << c.leave_out;
        EXPECT_EQ(stops()[0], c.stop);
        // The shadow texture's loader stops the game itself (the stop returns only here).
        if (std::string(c.leave_out) != "GCAR07STIM") {
            EXPECT_EQ(LW(slot(1, 0)), 0u) << "no model installed";
            EXPECT_EQ(answer, 0u) << "the car set-up reads 0 as a car that did not load";
        }
        if (c.heap == 0x2000) {
            EXPECT_NE(log.find("does not fit in the heap"), std::string::npos) << log;
        }
        pkg.stop();
    }
}

TEST_F(GameCarsLoad, FilesThatDoNotHoldWhatTheirHeadersSayStopTheGameUnchanged) {
    constexpr uint32_t PART_ARRAY_OFFSET = 0xFFFFFFFFu; // the value: the model's own part array offset
    struct bad_case {
        const char* what;
        int file; // 0 the body texture, 1 the pack
        // In the pack the near model starts at byte 28, so 28 + 4 is its body offset, 28 + 8 its
        // part array offset and 28 + 20 + 40 the body's vertex count. The block count 0x40000000
        // times 4 is 2^32, which is 0 in 32 bits, so a bound worked out in 32 bits would not
        // notice it.
        uint32_t at, value;
        const char* why;
    } cases[] = {
        {"pack count 2", 1, 0, 2, "fewer than the three models"},
        {"size words beyond the pack", 1, 0, 0x40000000u, "its block sizes lie outside it"},
        {"a block beyond the pack", 1, 8 + 4 * 4, 0x100000u, "its blocks lie outside it"},
        {"a part array beyond its block", 1, 28 + 8, 0x10000u, "a model that does not fit its block"},
        {"a vertex count beyond its block", 1, 28 + 20 + 40, 0x3000u, "a model that does not fit its block"},
        {"a body record over the header", 1, 28 + 4, 4, "a model that does not fit its block"},
        // The relocation makes the body's words absolute, then each part's: a body that is
        // also a part record would have its words made absolute twice.
        {"a body record over the part array", 1, 28 + 4, PART_ARRAY_OFFSET, "a model that does not fit its block"},
        {"a palette beyond the texture", 0, 8, 0x100000u, "a texture whose palette or pixels lie outside it"},
    };
    for (const auto& c : cases) {
        cars_reset();
        SetUp();
        car_files f = standard_car();
        uint32_t value = c.value;
        // The offset is read as a little-endian word from the built pack and then written over the
        // body offset, so that the two records coincide.
        if (value == PART_ARRAY_OFFSET)
            value = (uint32_t)f.pack[28 + 8] | f.pack[28 + 9] << 8 | f.pack[28 + 10] << 16 | (uint32_t)f.pack[28 + 11] << 24;
        if (c.file == 0) {
            put32(f.body_tim, c.at, value);
        } else {
            put32(f.pack, c.at, value);
        }
        start(f);
        call(PARTICIPANTS, 1);
        std::string log = load(2);
        ASSERT_EQ(stops().size(), 1u) << c.what;
        EXPECT_EQ(stops()[0], "short") << c.what;
        EXPECT_NE(log.find(c.why), std::string::npos) << c.what << ": " << log;
        EXPECT_EQ(LW(slot(2, 0)), 0u) << c.what;
        EXPECT_EQ(answer, 0u) << c.what;
        if (c.file == 1) {
            // f.pack already carries the damaged word, so equality here means that the models were
            // checked before any offset in them was made absolute.
            uint32_t p = LW(PACKS + 8);
            EXPECT_EQ(guest_read(p, (uint32_t)f.pack.size()), f.pack) << c.what << ": the pack is left as read";
        }
        pkg.stop();
    }
}

TEST_F(GameCarsLoad, LongResourceNamesAreCutBeforeTheyAreFormatted) {
    car_files f = standard_car();
    start(f, "gcar07");
    // start() has already written the short name, so the long one must come after it. The cut
    // leaves gcar07 and nine x, 15 characters, a name that no member has.
    guest_write_string(NAME, "gcar07xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
    call(PARTICIPANTS, 1);
    std::string log = load(0);
    EXPECT_NE(log.find("cut to 15 characters"), std::string::npos) << log;
    ASSERT_EQ(stops().size(), 1u);
    EXPECT_EQ(stops()[0], "no file gcar07xxxxxxxxxb.tim") << "15 characters of the name, then the format's";
}

// ---------------------------------------------------------------------------
// The relocation, texture ids, block table, attachment lists and effect flags alone.

struct GameCarsPieces : CarsTest {};

TEST_F(GameCarsPieces, RelocationShowsTheFileFormToTheExternalModelsFirst) {
    model_spec m;
    m.body = square_mesh(5, 10);
    m.body.translation[0] = -3;
    model_layout l;
    std::vector<uint8_t> b = build_model(m, &l);
    constexpr uint32_t B = 0x80170000u;
    guest_write(B, b.data(), (uint32_t)b.size());
    static std::vector<uint32_t> seen;
    seen.clear();
    external_models_hooks.capture_car = [](uint32_t car, uint32_t block) {
        // The body offset is still relative here, so the block's address is added by hand before
        // the translation is read. After the relocation this sum would point elsewhere, and the
        // translation would be -12288 instead of -3.
        seen = {car, block, LW(block + 4), LW(LW(block + 4) + block + 20)};
    };
    // The car number is taken from the low byte: 0x104 means car 4, and so does the 0x204 below.
    call(RELOCATE, 0x104, B);
    EXPECT_EQ(seen, (std::vector<uint32_t>{4, B, l.body, (uint32_t)-3})) << "the block still as in the file";
    EXPECT_EQ(LW(B + 4), B + l.body);
    EXPECT_EQ((int32_t)LW(B + l.body + 20), -12288);
    EXPECT_EQ(LW(B + 8), B + l.parts) << "n = 0: the header and body only";
    // Texture ids: the body and every part take car 4's body texture's CLUT id and page.
    SH(BODY_IMAGES + 36 * 4 + 28, 0x7654);
    SH(BODY_IMAGES + 36 * 4 + 30, 0x0123);
    call(TEXTURE_IDS, 0x204, B);
    EXPECT_EQ(LHU(B + l.body + 64), 0x7654u);
    EXPECT_EQ(LHU(B + l.body + 66), 0x0123u);
}

TEST_F(GameCarsPieces, BlockTablePlacesBlocksBySizesAndKeepsFiveAtMost) {
    // Sizes are rounded down to whole words: 21 counts as 20, so the first case puts its blocks at
    // P + 24, 40, 60 and 68 and leaves the fifth entry 0.
    struct table_case {
        uint32_t count;
        std::vector<uint32_t> sizes;
        bool logged;
    } cases[] = {{4, {16, 21, 8, 4}, false}, {5, {7, 8, 9, 10, 11}, false}, {7, {4, 8, 12, 16, 20, 24, 28}, true}};
    constexpr uint32_t P = 0x80170000u;
    for (const auto& c : cases) {
        cars_reset();
        for (uint32_t i = 0; i < 5 * 6; i++) SW(BLOCKS + 4 * i, 0xBADu);
        SW(P, c.count);
        for (uint32_t i = 0; i < c.count; i++) SW(P + 8 + 4 * i, c.sizes[i]);
        SW(PACKS + 4 * 2, P);
        std::string log;
        call_logged(log, BLOCK_TABLE, 0x302);
        EXPECT_EQ(!log.empty(), c.logged) << log;
        // The blocks start after all the size words, even those past the fifth: with a count of 7
        // the first block lies at P + 36.
        uint32_t x = P + 8 + 4 * c.count;
        for (uint32_t i = 0; i < 5; i++) {
            EXPECT_EQ(LW(BLOCKS + 40 + 4 * i), i < c.count ? x : 0u) << c.count << " block " << i;
            if (i < c.count) x += c.sizes[i] & ~3u;
        }
        EXPECT_EQ(LW(BLOCKS + 60), 0xBADu) << "car 3's table untouched";
    }
}

TEST_F(GameCarsPieces, AttachmentCountsAreClampedToTheLists) {
    constexpr uint32_t A = 0x80170000u, M = 0x80160000u;
    std::vector<uint8_t> a = build_attachments(20, 5, 9);
    guest_write(A, a.data(), (uint32_t)a.size());
    SW(slot(1, 0), M);
    SW(M + 16, visual(1));
    for (uint32_t i = 0; i < 500 + 16; i++) SB(visual(1) + i, 0x33);
    std::string log;
    call_logged(log, ATTACH_READ, A, 1);
    EXPECT_NE(log.find("attachment counts 20, 5, 9 cut to 16, 4, 6"), std::string::npos) << log;
    EXPECT_EQ(LBU(visual(1) + 44), 16u);
    EXPECT_EQ(LBU(visual(1) + 45), 4u);
    EXPECT_EQ(LBU(visual(1) + 46), 6u);
    EXPECT_EQ(LW(visual(1) + 48 + 16 * 15), A + 4 + 40 * 15) << "the sixteenth light";
    EXPECT_EQ(LW(visual(1) + 360 + 20 * 5 + 16), 0xE0u + 5) << "the sixth third-list entry";
    // Six entries of 20 bytes from +360 end exactly at +480, the first byte that must keep the
    // fill.
    EXPECT_EQ(LW(visual(1) + 480), 0x33333333u) << "nothing past the third list";
    EXPECT_EQ(LW(visual(1) + 484), 0x33333333u);
    EXPECT_EQ(LBU(visual(2)), 0x33u) << "the next car's record untouched";
    // No block: the three counts 0.
    call(ATTACH_READ, 0, 1);
    EXPECT_EQ(LBU(visual(1) + 44) + LBU(visual(1) + 45) + LBU(visual(1) + 46), 0u);
}

TEST_F(GameCarsPieces, EffectFlagsFollowTheViewAndTheLists) {
    // An empty list clears its bit: lights 0x10, streaks 0x20, the third list 0x100. With own at 0
    // the bits 0x1A0 are cleared although the lists are filled.
    struct flag_case {
        uint8_t own, lights, streaks, thirds;
        uint32_t flags;
    } cases[] = {{1, 2, 1, 1, 0xFFFFFFFFu}, {1, 0, 1, 1, 0xFFFFFFEFu}, {1, 2, 0, 1, 0xFFFFFFDFu},
                 {1, 2, 1, 0, 0xFFFFFEFFu}, {1, 0, 0, 0, 0xFFFFFECFu}, {0, 2, 1, 1, 0xFFFFFE5Fu}};
    constexpr uint32_t M = 0x80160000u;
    for (const auto& c : cases) {
        SW(M + 16, visual(0));
        SB(visual(0) + 494, c.own);
        SB(visual(0) + 44, c.lights);
        SB(visual(0) + 45, c.streaks);
        SB(visual(0) + 46, c.thirds);
        call(EFFECT_FLAGS, M);
        EXPECT_EQ(LW(visual(0) + 32), c.flags);
    }
}

} // namespace

// The front-end frame and its drawers: the frame's begin and end, the character drawer's
// arguments, the four glyph-string drawers, the base transform and the model drawer on the
// real coprocessor and geometry library against a slow model of the products, the layout
// object drawer, the two preview cars, the turntable and the scrolling item tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/recomp/game_widgets_support.h"
#include "tests/support/guest_library.h"

using namespace widgets_test;

namespace {

// The preview values are two-element arrays indexed by slot: words four bytes apart for the
// scales, spin and rest angle, single bytes for the hold flags. Positions and targets take 16
// bytes a slot.
constexpr uint32_t HIGHEST_GROUP = 0x800D1014u;
constexpr uint32_t PREVIEW_SCALE = 0x800D1090u, PREVIEW_TARGET_SCALE = 0x800D1098u, PREVIEW_SPIN = 0x800D10A0u;
constexpr uint32_t PREVIEW_REST = 0x800D10A8u, PREVIEW_HOLD = 0x800D10B0u;
constexpr uint32_t PREVIEW_POSITIONS = 0x80136C10u, PREVIEW_TARGETS = 0x80136C30u;
constexpr uint32_t TURNTABLE_ANGLE = 0x800D2724u, TURNTABLE_SCALE = 0x800D2728u, TURNTABLE_TARGET_SCALE = 0x800D2730u;
constexpr uint32_t TURNTABLE_POSITION = 0x80136C50u, TURNTABLE_TARGET_POSITION = 0x80136C60u, TURNTABLE_NAME = 0x800D10B4u;
// Ten word-sized stamps fill the gap between these two addresses, so channel n of either clock
// sits at base + 4 * n and the two arrays lie back to back.
constexpr uint32_t STEP_CLOCK = 0x800BFDDCu, PULSE_CLOCK = 0x800BFE04u;
constexpr uint32_t REGISTRY = 0x80136B18u, REGISTRY_COUNT = 0x800D1088u;
constexpr uint32_t MAIN_MENU = 0x800C04ACu;

// One call of the character drawer: its eight arguments.
struct character_call {
    // All eight stay unsigned, as they come from the guest's registers and stack; a negative
    // coordinate is therefore compared in its wrapped form, which is why the expectations below
    // cast values such as -20 to uint32_t.
    uint32_t code, font, x, y, fifth, red, green, blue;
    bool operator==(const character_call& o) const {
        return code == o.code && font == o.font && x == o.x && y == o.y && fifth == o.fifth && red == o.red &&
               green == o.green && blue == o.blue;
    }
};
std::ostream& operator<<(std::ostream& os, const character_call& c) {
    return os << "('" << (char)c.code << "' f" << c.font << " " << (int32_t)c.x << "," << (int32_t)c.y << " 5th "
              << c.fifth << " rgb " << c.red << "," << c.green << "," << c.blue << ")";
}
// Shared by the tests that draw text. It has to be emptied through record_characters between two
// draws, or the second expectation sees the first draw's glyphs as well.
std::vector<character_call> characters;
void record_characters(void) {
    characters.clear();
    // The first four arguments arrive in registers and the rest on the guest stack, so stack(0) is
    // the drawer's fifth argument and stack(1) to stack(3) are the colour.
    sandbox_fake(CHARACTER, [](const sandbox_args& a) {
        characters.push_back({a.a[0], a.a[1], a.a[2], a.a[3], a.stack(0), a.stack(1), a.stack(2), a.stack(3)});
    });
}

// ---------------------------------------------------------------------------
// Frame and characters

TEST(WidgetsFrame, BeginAndEndCallTheirServicesInOrder) {
    sandbox_reset();
    std::vector<std::string> order;
    const std::pair<uint32_t, uint32_t> services[] = {{144, CLEAR_COLOUR_SERVICE}, {156, FRAME_FLAG_SERVICE},
                                                      {168, PROJECTION_SERVICE}, {160, FRAME_END_SERVICE}};
    for (const auto& s : services) {
        // The services are reached through pointers stored in a guest table at fixed byte offsets.
        // Planting the address here and a fake behind it lets the test see which slot was used and
        // with what.
        SW(SYSTEM_TABLE + s.first, s.second);
        uint32_t slot = s.first;
        sandbox_fake(s.second, [&order, slot](const sandbox_args& a) {
            char text[64];
            std::snprintf(text, sizeof text, "+%u %x %x %x", slot, a.a[0], a.a[1], a.a[2]);
            order.push_back(text);
            // Register 2 carries the return value. The marker 0x77 lets the check on the frame's
            // end show that it passes on what its service returned.
            R[2] = 0x77;
        });
    }
    sandbox_call(FRAME_BEGIN);
    EXPECT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], "+144 0 0 0");
    // Only the slot is compared here, because this service's arguments are not part of what the
    // test fixes.
    EXPECT_EQ(order[1].rfind("+156", 0), 0u);
    EXPECT_EQ(order[2], "+168 30000 1388000 10c1") << "48 and 5000 in 20.12, 4289";
    EXPECT_EQ(sandbox_call(FRAME_END), 0x77u);
    EXPECT_EQ(order.back().rfind("+160", 0), 0u);
}

TEST(WidgetsFrame, TheCharacterDrawerSetsTheColourAndHalvesY) {
    sandbox_reset();
    SW(SYSTEM_TABLE + 124, CHAR_DRAW_SERVICE);
    SW(SYSTEM_TABLE + 128, TEXT_COLOUR_SERVICE);
    std::vector<std::string> order;
    // Both fakes append to the same list, so the comparison also proves that the colour is set
    // before the character is drawn.
    sandbox_fake(TEXT_COLOUR_SERVICE, [&order](const sandbox_args& a) {
        order.push_back("colour " + std::to_string(a.a[0]) + " " + std::to_string(a.a[1]) + " " + std::to_string(a.a[2]));
    });
    sandbox_fake(CHAR_DRAW_SERVICE, [&order](const sandbox_args& a) {
        char text[64];
        std::snprintf(text, sizeof text, "draw %u %u %d %d %u", a.a[0], a.a[1], (int32_t)a.a[2], (int32_t)a.a[3],
                      a.stack(0));
        order.push_back(text);
    });
    // Code, font and colours are cut to their low bytes: 0x143 becomes 67, 0x105 becomes 5 and
    // 0x280 becomes 128. The drawn y is half the given one less 8, rounded toward zero: 17 gives
    // 0, 512 gives 248 and -3 gives -9. The service receives font before code, and a final 1.
    struct character_case {
        uint32_t code, font;
        int32_t x, y;
        uint32_t red, green, blue;
        const char* colour;
        const char* draw;
    } cases[] = {
        {'A', 0, 100, 17, 255, 128, 0, "colour 255 128 0", "draw 0 65 100 0 1"},
        {'B', 2, -5, -3, 1, 2, 3, "colour 1 2 3", "draw 2 66 -5 -9 1"},
        {0x143, 0x105, 640, 512, 0x1FF, 0x100, 0x280, "colour 255 0 128", "draw 5 67 640 248 1"},
        {'D', 1, 0, 16, 0, 0, 0, "colour 0 0 0", "draw 1 68 0 0 1"},
    };
    for (const auto& c : cases) {
        order.clear();
        // The fifth argument is a marker that must show up in neither service call.
        call_n(CHARACTER, {c.code, c.font, (uint32_t)c.x, (uint32_t)c.y, 0x9999, c.red, c.green, c.blue});
        EXPECT_EQ(order, (std::vector<std::string>{c.colour, c.draw})) << (char)c.code;
    }
}

// ---------------------------------------------------------------------------
// Glyph strings

TEST(WidgetsDrawers, TextItemsLabelsOptionsAndRows) {
    sandbox_reset();
    record_characters();
    guest_builder b;
    layout_spec spec;
    spec.items = {{"HI", 0, 0, 0, 0, 2, {10, 20, 30}}};
    spec.labels = {{"LB", 0, 0, 0, 0, {40, 50, 60}}};
    spec.options = {{"OP", 0, 0, 0, 0, {255, 0, 0}}};
    spec.rows = {{"ROWS", 100, 300, 44, {7, 8, 9}}, {"NONE", 0, 0, 0, {1, 1, 1}, 0}, {"NEG", 0, 0, 0, {1, 1, 1}, -2},
                 {"ODD", 0, 5, 10, {3, 3, 3}}};
    uint32_t layout = build_layout(b, spec);
    // The layout keeps its arrays' addresses at fixed offsets: items at +4, labels at +12, options
    // at +20 and rows at +28. Each of these pointers is also the address of the array's first
    // record.
    uint32_t item = LW(layout + 4), label = LW(layout + 12), option = LW(layout + 20);
    // Overwrites the glyph positions in a string's buffer, whose records are 10 bytes long with x
    // at +2 and y at +4. Glyphs are set 11 apart, so a start of 5 puts the second at 16, and the
    // drawers must take these stored places as they are.
    auto place = [](uint32_t glyphs, uint32_t n, int32_t x0, int32_t y) {
        for (uint32_t i = 0; i < n; i++) {
            SH(glyphs + 10 * i + 2, (uint16_t)(x0 + 11 * (int32_t)i));
            SH(glyphs + 10 * i + 4, (uint16_t)y);
        }
    };
    place(LW(item + 28), 2, 5, 17);
    place(LW(label + 4), 2, -20, 30);
    place(LW(option + 4), 2, 600, -4);

    // Without the highlight the level of 200 has no effect and the item's own colour is used.
    call(DRAW_ITEM, item, 0, 200);
    EXPECT_EQ(characters, (std::vector<character_call>{{'H', 2, 5, 17, 0, 10, 20, 30}, {'I', 2, 16, 17, 0, 10, 20, 30}}));
    record_characters();
    // Both arguments count by their low byte alone: 0x101 is a highlight of 1, and 0x1C8 is a
    // level of 0xC8, that is 200.
    call(DRAW_ITEM, item, 0x101, 0x1C8);
    EXPECT_EQ(characters, (std::vector<character_call>{{'H', 2, 5, 17, 1, 200, 200, 200}, {'I', 2, 16, 17, 1, 200, 200, 200}}))
        << "highlighted: grey at the level, the highlight handed on";
    record_characters();
    // The three extra arguments must leave no trace: the label keeps its own colour and the fifth
    // argument stays 0.
    call(DRAW_LABEL, label, 1, 2, 3);
    EXPECT_EQ(characters, (std::vector<character_call>{{'L', 1, (uint32_t)-20, 30, 0, 40, 50, 60},
                                                       {'B', 1, (uint32_t)-9, 30, 0, 40, 50, 60}}));
    record_characters();
    // Unlike items and labels, an option takes its colour from the arguments, again by low byte:
    // 0x1FF gives 255 and 0x80 gives 128, although the option's own blue is 0.
    call_n(DRAW_OPTION, {option, 0x1FF, 0, 0x80, 0, 0x55, 200});
    EXPECT_EQ(characters, (std::vector<character_call>{{'O', 0, 600, (uint32_t)-4, 0, 255, 0, 128},
                                                       {'P', 0, 611, (uint32_t)-4, 0, 255, 0, 128}}));
    record_characters();
    call_n(DRAW_OPTION, {option, 255, 0, 0, 1, 0x55, 200});
    EXPECT_EQ(characters, (std::vector<character_call>{{'O', 0, 600, (uint32_t)-4, 1, 200, 200, 200},
                                                       {'P', 0, 611, (uint32_t)-4, 1, 200, 200, 200}}))
        << "a highlighted option is grey whatever the colour";
    record_characters();
    // Row and highlight are low bytes too, so 0x100 picks row 0. Its glyphs are 15 apart and
    // centred between 100 and 300: 200 - 60 / 2 = 170 for the first.
    call(DRAW_ROW, layout, 0x100, 0x101);
    EXPECT_EQ(characters, (std::vector<character_call>{{'R', 0, 170, 44, 1, 7, 8, 9}, {'O', 0, 185, 44, 1, 7, 8, 9},
                                                       {'W', 0, 200, 44, 1, 7, 8, 9}, {'S', 0, 215, 44, 1, 7, 8, 9}}));
    record_characters();
    call(DRAW_ROW, layout, 1, 0);
    call(DRAW_ROW, layout, 2, 0);
    EXPECT_TRUE(characters.empty()) << "counts of 0 and below";
    record_characters();
    call(DRAW_ROW, layout, 3, 0);
    EXPECT_EQ(characters.front().x, (uint32_t)(2 - 22)) << "(0 + 5) / 2 - 45 / 2, both toward zero";
    // Strings without their buffers: a failed allocation draws nothing.
    record_characters();
    SW(item + 28, 0);
    SW(label + 4, 0);
    SW(option + 4, 0);
    SW(LW(layout + 28), 0);
    call(DRAW_ITEM, item, 0, 0);
    call(DRAW_LABEL, label);
    call_n(DRAW_OPTION, {option, 0, 0, 0, 0, 0, 0});
    call(DRAW_ROW, layout, 0, 0);
    EXPECT_TRUE(characters.empty());
    // The opposite case: the buffer pointer is set but the glyph count byte at +24 is 0, so the
    // count alone has to stop the drawer.
    SB(item + 24, 0);
    SW(item + 28, 0x80070000u);
    call(DRAW_ITEM, item, 0, 0);
    EXPECT_TRUE(characters.empty()) << "no glyphs";
}

// ---------------------------------------------------------------------------
// Transforms on the real coprocessor against a slow model

struct mat {
    // Row by row, in 4.12 fixed point where 4096 stands for 1. The elements are held wider than
    // the guest's 16 bits so that the model can saturate them itself.
    int32_t m[9];
    int32_t t[3];
};
// With a k other than 4096 this doubles as a uniform scale, and with the last three arguments as a
// translation; the expected transforms below are chains of such records.
mat identity(int32_t k = 4096, int32_t x = 0, int32_t y = 0, int32_t z = 0) {
    mat a{{k, 0, 0, 0, k, 0, 0, 0, k}, {x, y, z}};
    return a;
}
int32_t clamp16(int64_t v) { return (int32_t)std::max<int64_t>(-32768, std::min<int64_t>(32767, v)); }
// A x B as the menu forms it: each element the 4.12 sum saturated to 16 bits; the
// translation A's rotation applied to B's (floored) plus A's.
mat product(const mat& a, const mat& b) {
    mat r{};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            int64_t s = 0;
            for (int k = 0; k < 3; k++) s += (int64_t)a.m[3 * i + k] * b.m[3 * k + j];
            // The sum is shifted first and clamped afterwards. The shift floors, so a sum of -1
            // gives -1 and not 0; another rounding would put elements off by one against the
            // coprocessor.
            r.m[3 * i + j] = clamp16(s >> 12);
        }
    for (int i = 0; i < 3; i++) {
        int64_t s = 0;
        for (int k = 0; k < 3; k++) s += (int64_t)a.m[3 * i + k] * b.t[k];
        // Added as unsigned so that an overflowing translation wraps as a 32-bit guest word does,
        // where a signed sum would be undefined.
        r.t[i] = (int32_t)((uint32_t)(s >> 12) + (uint32_t)a.t[i]);
    }
    return r;
}
mat read_mat(uint32_t at) {
    mat a{};
    // The nine elements are signed halfwords filling bytes 0 to 17. The translation words begin at
    // 20, leaving two bytes unused and making the record 32 bytes long.
    for (uint32_t i = 0; i < 9; i++) a.m[i] = (int16_t)LHU(at + 2 * i);
    for (uint32_t i = 0; i < 3; i++) a.t[i] = (int32_t)LW(at + 20 + 4 * i);
    return a;
}
void expect_mat(const mat& got, const mat& want, const std::string& what) {
    for (int i = 0; i < 9; i++) EXPECT_EQ(got.m[i], want.m[i]) << what << " element " << i;
    for (int i = 0; i < 3; i++) EXPECT_EQ(got.t[i], want.t[i]) << what << " translation " << i;
}
// Converts the menu's angles, 25736 to a turn, into the library's 4096 to a turn, rounding toward
// zero before the mask wraps negatives. 6434 gives 1024, a quarter; -4970 gives -790, which the
// mask turns into 3306; -25736 gives 0.
uint32_t turns(int32_t angle) { return (uint32_t)((int32_t)((uint32_t)angle * 4096u) / 25736) & 0xFFF; }

std::vector<uint32_t> sine_table(void) {
    std::vector<uint32_t> t(4096);
    for (int k = 0; k < 4096; k++) {
        double a = 2 * M_PI * k / 4096;
        int32_t s = (int32_t)std::lround(4096 * std::sin(a)), c = (int32_t)std::lround(4096 * std::cos(a));
        // One word holds the sine in its low half and the cosine in its high half. The mask keeps
        // the sign bits of a negative sine from spilling over the cosine. Entry 1024, a quarter
        // turn, is 0x00001000.
        t[k] = (uint32_t)(s & 0xFFFF) | (uint32_t)c << 16;
    }
    return t;
}

class MenuTransforms : public ::testing::Test {
protected:
    std::vector<mat> handed; // each record system service +164 was given
    void (*real_transform)(void) = nullptr;
    void SetUp() override {
        sandbox_reset();
        // The library's rotation routines read this table, so it has to be in place before any
        // test turns a matrix, including the expected ones built by axis().
        guest_data_plant_values("sine_cosine_table", sine_table());
        SW(SYSTEM_TABLE + 164, OBJECT_TRANSFORM_SERVICE);
        SW(SYSTEM_TABLE + 180, SHOWCASE_DRAW_SERVICE);
        SW(SYSTEM_TABLE + 184, FRAME_CLOCK_SERVICE);
        // The real object transform, its record taken as it is handed over.
        void (*real)(void) = real_transform = *psx_slot(OBJECT_TRANSFORM_SERVICE);
        sandbox_fake(OBJECT_TRANSFORM_SERVICE, [this, real](const sandbox_args& a) {
            handed.push_back(read_mat(a.a[0]));
            // The real routine is a void function that reads its argument from guest register 4,
            // so the record's address is put there before the call.
            R[4] = a.a[0];
            real();
            // Checks the real routine's effect as well: all 32 bytes of the record, padding
            // included, must have become the current object matrix.
            EXPECT_EQ(guest_read(CURRENT_OBJECT_MATRIX, 32), guest_read(a.a[0], 32)) << "the current object matrix";
        });
        sandbox_fake(SHOWCASE_DRAW_SERVICE);
    }
    // The geometry library's rotation about one axis applied to an identity record.
    static mat axis(uint32_t routine, uint32_t t) {
        uint32_t rec = 0x80070000u;
        // Indices 0, 4 and 8 are the diagonal. Using the library's own rotation keeps its rounding
        // in the expected matrix, so the slow model only has to reproduce the products.
        for (uint32_t i = 0; i < 9; i++) SH(rec + 2 * i, i % 4 == 0 ? 4096 : 0);
        for (uint32_t i = 0; i < 3; i++) SW(rec + 20 + 4 * i, 0);
        call(routine, t, rec);
        return read_mat(rec);
    }
    // The depth is 866 * 4096, so a model at z = 0 gets a depth factor of exactly 4096 in the
    // model drawer.
    static mat base(void) { return identity(4096, 0, 0, -3547136); }
};

TEST_F(MenuTransforms, TheBaseTransformStandsTheCameraBeforeThePlane) {
    uint32_t rec = 0x80071000u;
    for (uint32_t i = 0; i < 32; i++) SB(rec + i, 0xA5); // whatever it held
    call(BASE_TRANSFORM, rec);
    expect_mat(read_mat(rec), base(), "base");
}

TEST_F(MenuTransforms, TheModelDrawerScalesWithDepthAndTurnsXThenYThenZ) {
    // Positions are in the menu's units, angles in 25736ths of a turn and scales in 4.12. The rows
    // cover depth factors from 1 up to 8192, and angles that are negative or a whole turn.
    struct model_case {
        const char* what;
        int32_t x, y, z, ax, ay, az, scale;
    } cases[] = {
        {"at the plane, its own size", 409000, -768000, 0, 0, 0, 0, 4096},
        {"twice as far: doubled", 409000, -768000, -3547136, 0, 0, 0, 4096},
        {"next to the camera: s = 1", 100000, 100000, 3547136 - 866, 0, 0, 0, 4096},
        {"turned about x by a quarter", -2048000, 0, 409000, 6434, 0, 0, 6144},
        {"turned about all three", 1000, 2000, -1000000, 9230, -4970, 1468, 5000},
        {"a negative angle", 0, 0, 0, -4970, 12345, -25736, 2048},
        {"a large scale saturates", 0, 0, -3547136, 0, 3000, 0, 20000},
    };
    for (const auto& c : cases) {
        handed.clear();
        call_n(DRAW_MODEL, {0x105, (uint32_t)c.x, (uint32_t)c.y, (uint32_t)c.z, (uint32_t)c.ax, (uint32_t)c.ay,
                            (uint32_t)c.az, (uint32_t)c.scale});
        // The depth factor, 4096 at the plane. For z = -3547136 it is 7094272 / 866 = 8192, which
        // doubles x, y and the size; 866 short of the camera it is 1.
        int32_t s = (3547136 - c.z) / 866;
        // The size is cut to 16 bits, not clamped. In the last case 8192 * 20000 >> 12 is 40000,
        // which becomes -25536 in the matrix.
        int32_t k = (int16_t)(uint16_t)(uint32_t)(((int64_t)s * c.scale) >> 12);
        mat want = base();
        // Only x and y grow with the depth factor; z goes in unchanged. The products must be taken
        // in this order and one at a time, since each step rounds and a regrouped chain could
        // differ in the last bit.
        want = product(want, identity(4096, (int32_t)(((int64_t)s * c.x) >> 12), (int32_t)(((int64_t)s * c.y) >> 12), c.z));
        want = product(want, identity(k));
        want = product(want, axis(ROTATE_X, turns(c.ax)));
        want = product(want, axis(ROTATE_Y, turns(c.ay)));
        want = product(want, axis(ROTATE_Z, turns(c.az)));
        ASSERT_EQ(handed.size(), 1u) << c.what;
        expect_mat(handed[0], want, c.what);
    }
    const auto& draws = sandbox_fake_calls(SHOWCASE_DRAW_SERVICE);
    ASSERT_EQ(draws.size(), std::size(cases));
    EXPECT_EQ(draws[0].a[0], 5u) << "the slot's low byte";
    handed.clear();
    // A slot of 0xFF stands for no model.
    call_n(DRAW_MODEL, {0xFF, 0, 0, 0, 0, 0, 0, 4096});
    EXPECT_EQ(handed.size(), 1u) << "the transform is set for a slot of none";
    EXPECT_EQ(sandbox_fake_calls(SHOWCASE_DRAW_SERVICE).size(), std::size(cases)) << "but nothing is drawn";
}

TEST_F(MenuTransforms, TheLayoutObjectDrawerHandsEachStateToTheModelDrawer) {
    struct model_args {
        uint32_t slot;
        int32_t pos[3], rot[3], scale;
    };
    std::vector<model_args> models;
    // The model drawer itself is replaced here, so the test reads the arguments it is handed and
    // no transform is built.
    sandbox_fake(DRAW_MODEL, [&models](const sandbox_args& a) {
        models.push_back({a.a[0], {(int32_t)a.a[1], (int32_t)a.a[2], (int32_t)a.a[3]},
                          {(int32_t)a.stack(0), (int32_t)a.stack(1), (int32_t)a.stack(2)}, (int32_t)a.stack(3)});
    });
    guest_builder b;
    layout_spec spec;
    spec.objects = {{"KNOWN"}, {"UNKNOWN"}, {"KNOWN"}};
    uint32_t layout = build_layout(b, spec);
    uint32_t states = LW(layout + 40);
    const int16_t scales[3] = {150, 33, -50};
    for (uint32_t i = 0; i < 3; i++) {
        // A state is 68 bytes. Its first twelve words get distinct values, 1000 * i + w, so that a
        // misread offset shows in the result: the position must come from words 0 to 2 and the
        // rotation from words 8 to 10. The scale is the signed halfword at +66.
        for (uint32_t w = 0; w < 12; w++) SW(states + 68 * i + 4 * w, 1000 * i + w);
        SH(states + 68 * i + 66, (uint16_t)scales[i]);
    }
    SB(REGISTRY_COUNT, 1);
    SW(REGISTRY, b.string("KNOWN"));
    call(DRAW_OBJECTS, layout);
    ASSERT_EQ(models.size(), 3u);
    // The stored scales are percentages turned into 4.12 and rounded toward zero: 150 gives 6144,
    // 33 gives 1351 (from 1351.68) and -50 gives -2048.
    const int32_t want_scale[3] = {6144, 1351, -2048};
    // One name is registered, so KNOWN resolves to slot 0, and a name that is not found yields
    // 255, the slot of none.
    const uint32_t want_slot[3] = {0, 255, 0};
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(models[i].slot, want_slot[i]) << i;
        EXPECT_EQ(models[i].scale, want_scale[i]) << i;
        for (int k = 0; k < 3; k++) EXPECT_EQ(models[i].pos[k], (int32_t)(1000 * i + (uint32_t)k)) << i;
        for (int k = 0; k < 3; k++) EXPECT_EQ(models[i].rot[k], (int32_t)(1000 * i + 8 + (uint32_t)k)) << i;
    }
    models.clear();
    // The same layout, copied to the main menu's address with its states pointer intact, draws
    // nothing: the address decides, not the contents.
    guest_write(MAIN_MENU, guest_read(layout, 48).data(), 48);
    call(DRAW_OBJECTS, MAIN_MENU);
    EXPECT_TRUE(models.empty()) << "the main menu's layout";
    SW(layout + 40, 0);
    call(DRAW_OBJECTS, layout);
    EXPECT_TRUE(models.empty()) << "no states";
}

// ---------------------------------------------------------------------------
// Preview cars and the turntable

class Previews : public MenuTransforms {
protected:
    std::vector<std::string> log;
    uint32_t clock = 1000;
    void SetUp() override {
        MenuTransforms::SetUp();
        SW(SYSTEM_TABLE + 64, CAR_DRAW_SERVICE);
        SW(SYSTEM_TABLE + 68, CAR_WHEELS_SERVICE);
        sandbox_fake(CAR_DRAW_SERVICE, [this](const sandbox_args& a) { log.push_back("car " + std::to_string(a.a[0])); });
        sandbox_fake(CAR_WHEELS_SERVICE, [this](const sandbox_args& a) {
            log.push_back("wheels " + std::to_string(a.a[0]) + " " + std::to_string((int32_t)a.a[1]));
        });
        // The base fixture has already put a fake in the slot, so the routine it saved is used.
        // This second fake also writes to the log, which puts the transform in sequence with the
        // car services.
        void (*real)(void) = real_transform;
        sandbox_fake(OBJECT_TRANSFORM_SERVICE, [this, real](const sandbox_args& a) {
            handed.push_back(read_mat(a.a[0]));
            log.push_back("transform");
            R[4] = a.a[0];
            real();
        });
        // Every channel has run before: 17-ms frames give steps of 696 and 69.
        for (uint32_t ch = 0; ch < 10; ch++) {
            SW(STEP_CLOCK + 4 * ch, clock);
            SW(PULSE_CLOCK + 4 * ch, clock);
        }
    }
    // Every channel's stamps at the current clock.
    void restamp(void) {
        for (uint32_t ch = 0; ch < 10; ch++) {
            SW(STEP_CLOCK + 4 * ch, clock);
            SW(PULSE_CLOCK + 4 * ch, clock);
        }
    }
    void next_frame(uint32_t ms = 17) {
        // Time stands still unless this is called, so a test decides exactly how many milliseconds
        // the next draw sees.
        clock += ms;
        SW(FRAME_CLOCK_WORD, clock);
    }
};

TEST_F(Previews, SettersOfBothSlotsAndTheirChecks) {
    for (uint32_t s = 0; s < 2; s++) {
        // Values the reset would not write, so that a field it skips in slot 1, or touches in slot
        // 0, can be told apart.
        SW(PREVIEW_SPIN + 4 * s, 1);
        SW(PREVIEW_REST + 4 * s, 2);
        SB(PREVIEW_HOLD + s, 1);
    }
    call(PREVIEW_RESET, 1);
    EXPECT_EQ(LW(PREVIEW_SPIN + 4), 9230u);
    EXPECT_EQ(LW(PREVIEW_REST + 4), 9230u);
    EXPECT_EQ(LW(PREVIEW_SCALE + 4), 4096u);
    EXPECT_EQ(LW(PREVIEW_TARGET_SCALE + 4), 4096u);
    EXPECT_EQ(LBU(PREVIEW_HOLD + 1), 0u);
    EXPECT_EQ(LW(PREVIEW_SPIN), 1u) << "slot 0 untouched";
    struct setter {
        uint32_t routine, target;
        bool rest;
    } setters[] = {{PREVIEW_SHRINK, 0, false}, {PREVIEW_LARGE, 6144, false}, {PREVIEW_NORMAL, 4096, true},
                   {PREVIEW_LARGER, 7168, false}, {PREVIEW_LARGEST, 8192, false}};
    // Spin is not part of these setters' contract here: each one sets the target scale and clears
    // the hold, and PREVIEW_NORMAL alone also restores the rest angle. The seeds are planted anew
    // each round so that no setter profits from the one before.
    for (const auto& c : setters) {
        SW(PREVIEW_TARGET_SCALE, 1);
        SW(PREVIEW_REST, 2);
        SB(PREVIEW_HOLD, 1);
        // 0x100 has a low byte of 0 and so addresses slot 0.
        call(c.routine, 0x100);
        EXPECT_EQ(LW(PREVIEW_TARGET_SCALE), c.target) << std::hex << c.routine;
        EXPECT_EQ(LBU(PREVIEW_HOLD), 0u);
        EXPECT_EQ(LW(PREVIEW_REST), c.rest ? 9230u : 2u);
        SW(PREVIEW_TARGET_SCALE + 4, 1);
        // 0x22 bytes run from the first scale to the second hold flag: four pairs of words and two
        // bytes, the whole state apart from the positions.
        std::vector<uint8_t> all = guest_read(PREVIEW_SCALE, 0x22);
        call(c.routine, 2);
        EXPECT_EQ(guest_read(PREVIEW_SCALE, 0x22), all) << "slot 2 changes nothing";
    }
    SW(PREVIEW_SCALE, 7);
    // Growing starts from nothing: the current scale drops to 0 and the target becomes full size,
    // so the following draws ease it up.
    call(PREVIEW_GROW, 0);
    EXPECT_EQ(LW(PREVIEW_SCALE), 0u);
    EXPECT_EQ(LW(PREVIEW_TARGET_SCALE), 4096u);
    std::vector<uint8_t> all = guest_read(PREVIEW_SCALE, 0x22);
    call(PREVIEW_GROW, 2);
    EXPECT_EQ(guest_read(PREVIEW_SCALE, 0x22), all);
    call(PREVIEW_FACE, 0);
    EXPECT_EQ(LW(PREVIEW_SPIN), 9230u);
    call(PREVIEW_PLACE, 1, 500, 500, 0);
    // The coordinates are thousandths of the screen with 500 in the middle. The expected values
    // fit x = (775 * 4096 / 1000 - 2048) * 1000 = (3174 - 2048) * 1000, and y = (2048 - 450 * 4096
    // / 1000) * 750 = (2048 - 1843) * 750, so y is flipped.
    call(PREVIEW_TARGET, 1, 775, 450, 0);
    EXPECT_EQ(LW(PREVIEW_POSITIONS + 16), 0u);
    EXPECT_EQ((int32_t)LW(PREVIEW_TARGETS + 16), 1126000);
    EXPECT_EQ((int32_t)LW(PREVIEW_TARGETS + 20), 153750);
    // 64 bytes span the positions and the targets of both slots. A write to the position of a slot
    // 2 would land on slot 0's target, so the bounds check matters.
    std::vector<uint8_t> places = guest_read(PREVIEW_POSITIONS, 64);
    call(PREVIEW_PLACE, 2, 1, 1, 1);
    call(PREVIEW_TARGET, 2, 1, 1, 1);
    EXPECT_EQ(guest_read(PREVIEW_POSITIONS, 64), places);
}

TEST_F(Previews, ScaleSpinAndPositionFrameByFrame) {
    call(PREVIEW_RESET, 0);
    call(PREVIEW_SHRINK, 0);
    SW(PREVIEW_SPIN, 25700);
    SW(PREVIEW_POSITIONS, 0);
    SW(PREVIEW_TARGETS, 4096);
    // Each frame moves the scale by (target - scale) * 696 >> 12, floored: 4096 loses 696 and 3400
    // loses 578. From 1613 the next value would be 1338, and there it is set to 0 instead of
    // easing on.
    const int32_t shrinking[] = {3400, 2822, 2342, 1944, 1613, 0, 0};
    int32_t spin = 25700, x = 0;
    for (int32_t want : shrinking) {
        next_frame();
        call(PREVIEW_DRAW, 0, 0, 0);
        EXPECT_EQ((int32_t)LW(PREVIEW_SCALE), want);
        // 69 * 5147 >> 12 is 86 a frame. Spin and position are checked for all seven frames, so
        // they must go on moving after the scale has reached 0.
        spin += (69 * 5147) >> 12;
        if (spin > 25736) spin -= 25736;
        EXPECT_EQ((int32_t)LW(PREVIEW_SPIN), spin);
        x += ((4096 - x) * 696) >> 12;
        EXPECT_EQ((int32_t)LW(PREVIEW_POSITIONS), x);
    }
    EXPECT_EQ(spin, 50 + 6 * 86) << "25700 + 86 wrapped to 50, then 86 a frame";
    call(PREVIEW_GROW, 1);
    // Slot 1's channels have not been read while slot 0 ran for seven frames. Without new stamps
    // its first step would cover all that time, not 17 ms.
    restamp();
    // On the way up the low values are kept: 696 and 1273 stay as they are, though the shrinking
    // car above was dropped to 0 from a similar size.
    const int32_t growing[] = {696, 1273, 1752, 2150, 2480};
    for (int32_t want : growing) {
        next_frame();
        call(PREVIEW_DRAW, 1, 0, 0);
        EXPECT_EQ((int32_t)LW(PREVIEW_SCALE + 4), want);
    }
    // A spin of exactly a turn stays.
    SW(PREVIEW_SPIN, 25736 - 86);
    restamp();
    next_frame();
    call(PREVIEW_DRAW, 0, 0, 0);
    EXPECT_EQ(LW(PREVIEW_SPIN), 25736u);
}

TEST_F(Previews, TheDrawerOrdersItsServicesAndBuildsTheTransform) {
    call(PREVIEW_RESET, 1);
    // Scale and position already equal their targets, so nothing eases and the matrix can be
    // worked out from the planted values; only the spin moves.
    SW(PREVIEW_SCALE + 4, 6144);
    SW(PREVIEW_TARGET_SCALE + 4, 6144);
    SW(PREVIEW_SPIN + 4, 1000);
    for (uint32_t k = 0; k < 3; k++) {
        SW(PREVIEW_POSITIONS + 16 + 4 * k, 100000 * (k + 1));
        SW(PREVIEW_TARGETS + 16 + 4 * k, 100000 * (k + 1));
    }
    next_frame();
    log.clear();
    handed.clear();
    call(PREVIEW_DRAW, 0x101, 300, (uint32_t)-200);
    int32_t spin = 1000 + ((69 * 5147) >> 12);
    // The wheels get four times the spin after this frame's step: 1000 + 86 = 1086, so 4344. They
    // are set before the transform, and the car is drawn last.
    EXPECT_EQ(log, (std::vector<std::string>{"wheels 1 " + std::to_string(spin * 4), "transform", "car 1"}));
    // The scale stands before the position here, unlike in the model drawer, so the position is
    // scaled too: 100000 ends up at 150000.
    mat want = product(base(), identity(6144));
    want = product(want, identity(4096, 100000, 200000, 300000));
    // The tilt is fixed and already in 4096ths of a turn; 3193 is the same as -903.
    want = product(want, axis(ROTATE_X, 3193));
    want = product(want, axis(ROTATE_Z, turns(spin)));
    // The two offset arguments come last and negated, so they shift the car in its own axes before
    // it is turned, which moves the point it turns about.
    want = product(want, identity(4096, -300, 200, 0));
    ASSERT_EQ(handed.size(), 1u);
    expect_mat(handed[0], want, "preview");

    // Held: the spin eases to the rest angle, the wheels are left alone.
    SB(PREVIEW_HOLD + 1, 1);
    SW(PREVIEW_SPIN + 4, 1000);
    next_frame();
    log.clear();
    call(PREVIEW_DRAW, 1, 0, 0);
    EXPECT_EQ((int32_t)LW(PREVIEW_SPIN + 4), 1000 + (int32_t)(((int64_t)(9230 - 1000) * 696) >> 12));
    EXPECT_EQ(log, (std::vector<std::string>{"transform", "car 1"}));
}

TEST_F(Previews, TheTurntableGrowsTurnsGlidesAndDrawsItsRegisteredModel) {
    guest_data_plant_string("turntable_model_name", "SHOW");
    SB(REGISTRY_COUNT, 3);
    guest_builder b;
    SW(REGISTRY, b.string("A"));
    SW(REGISTRY + 4, b.string("B"));
    SW(REGISTRY + 8, b.string("SHOW"));
    sandbox_call(TURNTABLE_GROW);
    EXPECT_EQ(LW(TURNTABLE_TARGET_SCALE), 2048u);
    // 500, 500 is the origin, so the glide starts at 0 and the loop can follow x with the plain
    // easing formula.
    call(TURNTABLE_PLACE, 500, 500, 0);
    call(TURNTABLE_TARGET, 1070, 950, 0);
    EXPECT_EQ((int32_t)LW(TURNTABLE_TARGET_POSITION), 2334000);
    EXPECT_EQ((int32_t)LW(TURNTABLE_TARGET_POSITION + 4), -1382250);
    SW(TURNTABLE_ANGLE, 25700);
    // The same easing as the preview cars, toward 2048: 2048 * 696 >> 12 = 348, then 1700 * 696 >>
    // 12 = 288 more.
    const int32_t scales[] = {348, 636, 875, 1074, 1239};
    int32_t x = 0;
    for (int32_t want : scales) {
        next_frame();
        // Emptied each frame so that handed[0] after the loop belongs to the fifth frame, the one
        // whose scale, position and angle are read back below.
        handed.clear();
        sandbox_call(TURNTABLE_DRAW);
        EXPECT_EQ((int32_t)LW(TURNTABLE_SCALE), want);
        x += (int32_t)(((int64_t)(2334000 - x) * 696) >> 12);
        EXPECT_EQ((int32_t)LW(TURNTABLE_POSITION), x);
        ASSERT_EQ(handed.size(), 1u);
    }
    EXPECT_EQ(LW(TURNTABLE_ANGLE), 50u + 4 * 86) << "25700 + 86 wraps to 50";
    const auto& draws = sandbox_fake_calls(SHOWCASE_DRAW_SERVICE);
    ASSERT_EQ(draws.size(), 5u);
    EXPECT_EQ(draws[0].a[0], 2u) << "the registry's slot of the name";
    // The transform: base x scale x position x tilt x angle.
    int32_t angle = (int32_t)LW(TURNTABLE_ANGLE);
    mat want = product(base(), identity(1239));
    want = product(want, identity(4096, (int32_t)LW(TURNTABLE_POSITION), (int32_t)LW(TURNTABLE_POSITION + 4),
                                  (int32_t)LW(TURNTABLE_POSITION + 8)));
    // 3306 is what turns(-4970) gives: a fixed tilt, already in the library's units.
    want = product(want, axis(ROTATE_X, 3306));
    want = product(want, axis(ROTATE_Z, turns(angle)));
    expect_mat(handed[0], want, "turntable");

    // Shrinking: 0 once below 1365; the position keeps gliding. Sizes 3072 and 2048.
    sandbox_call(TURNTABLE_SHRINK);
    next_frame();
    sandbox_call(TURNTABLE_DRAW);
    EXPECT_EQ(LW(TURNTABLE_SCALE), 0u) << "1239 - 211 is below 1365";
    sandbox_call(TURNTABLE_LARGE);
    EXPECT_EQ(LW(TURNTABLE_TARGET_SCALE), 3072u);
    sandbox_call(TURNTABLE_SMALL);
    EXPECT_EQ(LW(TURNTABLE_TARGET_SCALE), 2048u);
    // The name no longer registered: the transform is still set, nothing drawn.
    SB(REGISTRY_COUNT, 2);
    next_frame();
    handed.clear();
    sandbox_call(TURNTABLE_DRAW);
    EXPECT_EQ(handed.size(), 1u);
    // Five frames of growing plus the one at scale 0, which still asked for a draw; the frame
    // without a registered name adds none.
    EXPECT_EQ(sandbox_fake_calls(SHOWCASE_DRAW_SERVICE).size(), 6u);
}

// ---------------------------------------------------------------------------
// Item tables

class ItemTables : public ::testing::Test {
protected:
    guest_builder b;
    uint32_t table = 0x800BFD9Cu;
    void SetUp() override {
        sandbox_reset();
        plant_char_classes(c_library_classes());
        SW(SYSTEM_TABLE + 120, CHAR_WIDTH_SERVICE);
        SW(SYSTEM_TABLE + 184, FRAME_CLOCK_SERVICE);
        plant_font_slot0();
        SW(HIGHEST_GROUP, 0);
        // One kerning pair, an A followed by a V drawn 2 closer. The centring test relies on it,
        // and on its other letters having no pair.
        plant_pair_group(0, {{'A', true, {{'V', -2}}}});
        record_characters();
    }
    void plant_table(const std::vector<std::pair<uint8_t, std::string>>& rows, int32_t top, int32_t bottom,
                     int32_t start, int32_t count) {
        // An entry is 8 bytes, the kind in byte 0 and the text's address at +4. At least one entry
        // is taken, so the table has a valid address even without rows.
        uint32_t entries = b.take(8 * (uint32_t)std::max<size_t>(rows.size(), 1));
        for (size_t i = 0; i < rows.size(); i++) {
            SB(entries + 8 * (uint32_t)i, rows[i].first);
            SW(entries + 8 * (uint32_t)i + 4, b.string(rows[i].second));
        }
        guest_data_plant_values("menu_item_table_a", std::vector<uint32_t>(32, 0));
        SW(table, entries);
        SW(table + 4, 100);
        SW(table + 8, 540);
        SW(table + 12, (uint32_t)top);
        SW(table + 16, (uint32_t)bottom);
        SW(table + 20, (uint32_t)start);
        SW(table + 28, (uint32_t)count);
        // The reset derives the rolling position at +24 from the start at +20, so it has to come
        // after the fields are written.
        call(ITEM_TABLE_RESET, table);
    }
    int32_t position(void) { return (int32_t)LW(table + 24); }
    std::vector<int32_t> drawn_rows(void) {
        std::vector<int32_t> ys;
        // Folds neighbouring characters of equal y into one row, which works because a row's
        // glyphs are drawn one after another.
        for (const auto& c : characters)
            if (ys.empty() || ys.back() != (int32_t)c.y) ys.push_back((int32_t)c.y);
        return ys;
    }
};

TEST_F(ItemTables, RowsInsideTheWindowAreDrawnAndTheRollClimbs) {
    plant_table({{0, "AB"}, {1, "CD"}, {0, "EF"}, {2, "GH"}}, 100, 172, 100, 4);
    EXPECT_EQ(position(), 100 << 12);
    // Channel 5 of the pulse clock. Stamped 17 ms before the frame clock, it gives the roll a step
    // of exactly 69.
    SW(0x800BFE04u + 20, 1000);
    SW(FRAME_CLOCK_WORD, 1017);
    call(ITEM_TABLE_DRAW, table);
    // Rows are 24 apart: 100, 124, 148 and 172. The window excludes both edges, and the rows are
    // drawn from the position before this frame's climb, or they would stand one higher.
    EXPECT_EQ(drawn_rows(), (std::vector<int32_t>{124, 148})) << "rows at the top (100) and bottom (172) are not drawn";
    // Each row has two letters, so characters[0] opens row 1 (kind 1) and characters[2] opens row
    // 2 (kind 0). Kind 0 is drawn white with the fifth argument set.
    EXPECT_EQ(characters[0].red, 170u) << "row 1's shade is grey";
    EXPECT_EQ(characters[2].red, 255u) << "row 2 is white";
    EXPECT_EQ(characters[0].fifth, 0u);
    EXPECT_EQ(characters[2].fifth, 1u);
    // The position is kept in 20.12, so 2070 is about half a pixel upward.
    EXPECT_EQ(position(), (100 << 12) - 2070) << "69 x 30 for one 17-ms frame";
    // Count 0 and negative: nothing drawn, still climbing.
    for (int32_t count : {0, -3}) {
        record_characters();
        plant_table({{0, "AB"}}, -1000, 1000, 100, count);
        SW(FRAME_CLOCK_WORD, LW(FRAME_CLOCK_WORD) + 17);
        call(ITEM_TABLE_DRAW, table);
        EXPECT_TRUE(characters.empty());
        EXPECT_EQ(position(), (100 << 12) - 2070) << count;
    }
}

TEST_F(ItemTables, TheRollStartsOverOnceItsLastRowIsAboveTheScreen) {
    plant_table({{0, "AB"}, {0, "CD"}}, 10, 100, 100, 2);
    SW(table + 24, (uint32_t)(-25 << 12)); // rows at -25 and -1
    SW(FRAME_CLOCK_WORD, LW(FRAME_CLOCK_WORD) + 17);
    call(ITEM_TABLE_DRAW, table);
    EXPECT_TRUE(characters.empty());
    EXPECT_EQ(position(), 100 << 12) << "back at the start, not moved this frame";
    // Rows not visible yet (below the window) keep climbing; the restart did not read the
    // channel, whose first call this is.
    SW(table + 24, (uint32_t)(500 << 12));
    SW(PULSE_CLOCK + 20, LW(FRAME_CLOCK_WORD));
    SW(FRAME_CLOCK_WORD, LW(FRAME_CLOCK_WORD) + 17);
    call(ITEM_TABLE_DRAW, table);
    EXPECT_EQ(position(), (500 << 12) - 2070);
    // The last row at 0 is not above the screen: no restart.
    SW(table + 24, (uint32_t)(-24 << 12));
    SW(FRAME_CLOCK_WORD, LW(FRAME_CLOCK_WORD) + 17);
    call(ITEM_TABLE_DRAW, table);
    EXPECT_EQ(position(), (-24 << 12) - 2070);
}

TEST_F(ItemTables, LabelsAreCentredOnTheirKernedWidth) {
    guest_builder g;
    auto draw = [&g](const std::string& text, int32_t left, int32_t right, uint32_t bright) {
        record_characters();
        call_n(LABEL_CENTRED, {g.string(text), (uint32_t)left, (uint32_t)right, 77, bright});
    };
    int32_t wa = (int32_t)test_width('A'), wv = (int32_t)test_width('V'), wb = (int32_t)test_width('B');
    draw("AV", 100, 540, 0x100);
    ASSERT_EQ(characters.size(), 2u);
    // The pair's -2 enters the width once, and the second glyph's advance once. With the centre at
    // (100 + 540) / 2 = 320, both places follow from the planted widths.
    int32_t w = wa - 2 + wv;
    EXPECT_EQ((int32_t)characters[0].x, 320 - (w >> 1)) << "the kerning narrows the width";
    EXPECT_EQ((int32_t)characters[1].x, 320 - (w >> 1) + wa - 2) << "and the advance";
    EXPECT_EQ(characters[0].red, 170u) << "the bright flag is its low byte";
    EXPECT_EQ(characters[0].font, 1u);
    EXPECT_EQ(characters[0].y, 77u);
    draw("B", -7, 0, 1);
    ASSERT_EQ(characters.size(), 1u);
    EXPECT_EQ((int32_t)characters[0].x, -3 - (wb >> 1)) << "(-7 + 0) / 2 toward zero";
    EXPECT_EQ(characters[0].red, 255u);
    draw("", 100, 540, 1);
    EXPECT_TRUE(characters.empty()) << "an empty label draws nothing";
    // Equal bounds of 0 leave no room at all, yet all three glyphs are drawn: the bounds serve to
    // find the centre and do not clip.
    draw("ABA", 0, 0, 1);
    EXPECT_EQ(characters.size(), 3u);
}

} // namespace

// The virtual screen's conversions, the measuring and placing of text items, labels and
// options against a slow model of the menu font's advances (real text width service, planted
// set and kerning), the slide-in starts and leaving targets by side, the walkers over one
// layout and all 30, the 3D objects' placement and re-targeting, and the layout operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/recomp/game_widgets_support.h"
#include "tests/support/guest_library.h"

using namespace widgets_test;

namespace {

constexpr uint32_t HIGHEST_GROUP = 0x800D1014u;
constexpr uint32_t LAYOUT_TABLE = 0x800C24E8u;

// ---------------------------------------------------------------------------
// Conversions

TEST(WidgetsVirtualScreen, ConversionsTruncateTowardZero) {
    sandbox_reset();
    // X is v * 4096 / 1000 truncated, times 1000, less 2048000: 999 gives 4091, so 2043000. Y is
    // 1536000 less the same quotient times 750: 999 gives 1536000 - 3068250 = -1532250. Depth is
    // the x conversion of v + 500, which is why -1 gives 2043 - 2048 = -5 thousands while 1 gives
    // 4.
    struct conversion {
        uint32_t routine;
        int32_t in, out;
    } cases[] = {
        {VIRTUAL_X, 0, -2048000},      {VIRTUAL_X, 1, -2044000},     {VIRTUAL_X, 250, -1024000},
        {VIRTUAL_X, 500, 0},           {VIRTUAL_X, 999, 2043000},    {VIRTUAL_X, 1000, 2048000},
        {VIRTUAL_X, -1, -2052000},     {VIRTUAL_X, 1070, 2334000},   {VIRTUAL_Y, 0, 1536000},
        {VIRTUAL_Y, 1, 1533000},       {VIRTUAL_Y, 500, 0},          {VIRTUAL_Y, 999, -1532250},
        {VIRTUAL_Y, 1000, -1536000},   {VIRTUAL_Y, -1, 1539000},     {VIRTUAL_DEPTH, -500, -2048000},
        {VIRTUAL_DEPTH, -1, -5000},    {VIRTUAL_DEPTH, 0, 0},        {VIRTUAL_DEPTH, 1, 4000},
        {VIRTUAL_DEPTH, 500, 2048000}, {VIRTUAL_DEPTH, -501, -2052000},
    };
    for (const auto& c : cases) EXPECT_EQ((int32_t)call(c.routine, (uint32_t)c.in), c.out) << std::hex << c.routine << std::dec << " " << c.in;
}

// ---------------------------------------------------------------------------
// Measuring: the real width service over a planted font, a planted set and kerning.

class Measuring : public ::testing::Test {
protected:
    // The single source of the kerning: SetUp derives the guest's pairs from this map, so model
    // and guest agree at the start of each test.
    font_model font{test_charset(), test_width, {{{'A', 'V'}, -3}, {{'T', 'O'}, -2}, {{'W', 'A'}, 4}}};
    guest_builder b;
    // Plants what the measuring routines read: character classes, the character set, the width
    // service, the font slot and kerning group 0.
    void SetUp() override {
        sandbox_reset();
        plant_char_classes(c_library_classes());
        guest_data_plant_values("menu_font_charset", font.set);
        SW(SYSTEM_TABLE + 120, CHAR_WIDTH_SERVICE);
        plant_font_slot0();
        SW(HIGHEST_GROUP, 0);
        std::vector<pair_entry> entries;
        // The guest's table has one entry per first character with a list of followers, while the
        // model has one value per pair, so the pairs are gathered by first character.
        std::map<uint8_t, pair_entry> by_first;
        for (const auto& k : font.kern) {
            by_first[k.first.first].first = k.first.first;
            // The flag is set because the values are final pixel advances, not percentages still
            // to be scaled.
            by_first[k.first.first].active = true;
            by_first[k.first.first].pairs.push_back({k.first.second, k.second});
        }
        for (auto& e : by_first) entries.push_back(e.second);
        plant_pair_group(0, entries);
    }
    // The four halfwords the placing and sliding routines work on: current position, then target.
    struct glyph {
        int16_t x, y, tx, ty;
    };
    // Reads record i of a glyph array. Records are 10 bytes apart, and the first halfword of a
    // record is skipped.
    static glyph glyph_of(uint32_t glyphs, uint32_t i) {
        uint32_t g = glyphs + 10 * i;
        return {(int16_t)LHU(g + 2), (int16_t)LHU(g + 4), (int16_t)LHU(g + 6), (int16_t)LHU(g + 8)};
    }
    // Returns the array's address, read from offset 28 of the 44-byte item record; item() returns
    // the record itself, which is what the routines take.
    static uint32_t item_glyphs(uint32_t layout, uint32_t i) { return LW(LW(layout + 4) + 44 * i + 28); }
    static uint32_t item(uint32_t layout, uint32_t i) { return LW(layout + 4) + 44 * i; }
    static uint32_t label(uint32_t layout, uint32_t i) { return LW(layout + 12) + 24 * i; }
    static uint32_t option(uint32_t layout, uint32_t i) { return LW(layout + 20) + 24 * i; }
    // Serves options as well as labels, since both record kinds keep the array's address at offset
    // 4.
    static uint32_t label_glyphs(uint32_t rec) { return LW(rec + 4); }
    // Expects every glyph at (x[i], y), current and target.
    static void expect_placed(uint32_t glyphs, const std::vector<int32_t>& x, int32_t y, const std::string& what) {
        for (size_t i = 0; i < x.size(); i++) {
            glyph g = glyph_of(glyphs, (uint32_t)i);
            EXPECT_EQ(g.tx, x[i]) << what << " glyph " << i;
            EXPECT_EQ(g.ty, y) << what << " glyph " << i;
            EXPECT_EQ(g.x, g.tx) << what << " glyph " << i;
            EXPECT_EQ(g.y, g.ty) << what << " glyph " << i;
        }
    }
};

// Runs PLACE_ITEM over texts that differ in alignment, kerning, case and font kind, and compares
// each glyph with the slow model.
TEST_F(Measuring, TextItemsAreMeasuredWithPairAdvancesAndPlaced) {
    struct item_case {
        const char* what;
        text_item_spec item;
    } cases[] = {
        {"left-aligned with kerning", {"AVTO WAY", 100, 40}},
        {"centred", {"AVTO WAY", 320, 60, 0, 1}},
        {"centred, one glyph", {"M", 320, 60, 0, 1}},
        {"lower case: the pairs are not kerned", {"avto", 20, 10}},
        {"a character outside the set advances 0", {"A~B", 50, 30}},
        {"the fixed kind: 35 a glyph", {"ABC", 500, 80, 0, 1, 2}},
        {"another font kind measures like 0", {"TOWA", 300, 90, 0, 1, 7}},
        {"negative positions", {"AB", -40, -8}},
    };
    for (const auto& c : cases) {
        // A new builder for each case, so that one layout does not depend on those built before
        // it.
        b = guest_builder();
        layout_spec spec;
        spec.items = {c.item};
        uint32_t layout = build_layout(b, spec);
        call(PLACE_ITEM, item(layout, 0));
        // Font kind 2 alone takes the fixed advance; the case with kind 7 has to measure with the
        // font's own widths.
        bool fixed = c.item.font == 2;
        int32_t x = c.item.x;
        // x is the left edge for plain items but the centre for centred ones, where half the width
        // comes off.
        if (c.item.centred) {
            int32_t w = font.measure(c.item.text, fixed);
            x -= w / 2;
        }
        expect_placed(item_glyphs(layout, 0), font.xs(c.item.text, x, fixed), c.item.y, c.what);
    }
    // The Part's figures: three fixed glyphs centred on 500 sit at 448, 483, 518.
    b = guest_builder();
    layout_spec spec;
    spec.items = {{"ABC", 500, 0, 0, 1, 2}};
    uint32_t layout = build_layout(b, spec);
    call(PLACE_ITEM, item(layout, 0));
    // Three advances of 35 make 105, and half of that truncates to 52: 500 - 52 = 448, then 483
    // and 518.
    expect_placed(item_glyphs(layout, 0), {448, 483, 518}, 0, "fixed centred");
}

// Checks the rounding where it shows: with an odd width, halving up or down gives positions one
// pixel apart.
TEST_F(Measuring, AnOddWidthIsHalvedTowardZero) {
    // 'M' alone: test_width('M') = 6 + 77 % 7 = 6; 'B' then 'N': a width of 7 + 6 + ... the
    // model decides; here a one-glyph item whose width is odd.
    uint32_t odd = 0;
    // Searches for a letter of odd width instead of naming one, so the test survives a change of
    // test_width.
    for (uint32_t c = 'A'; c <= 'Z'; c++)
        if (test_width(c) % 2 == 1) {
            odd = c;
            break;
        }
    ASSERT_NE(odd, 0u);
    layout_spec spec;
    spec.items = {{std::string(1, (char)odd), 100, 0, 0, 1}};
    uint32_t layout = build_layout(b, spec);
    call(PLACE_ITEM, item(layout, 0));
    // A width of 7, for instance, is halved to 3 and puts the glyph at 97.
    EXPECT_EQ(glyph_of(item_glyphs(layout, 0), 0).tx, 100 - (int32_t)test_width(odd) / 2);
    // A negative width halves toward zero too: 'W' before 'A' kerns +4, so take a pair that
    // kerns below its width.
    font.kern[{'A', 'V'}] = -20;
    plant_pair_group(0, {{'A', true, {{'V', -20}}}});
    b = guest_builder();
    spec.items = {{"AV", 100, 0, 0, 1}};
    layout = build_layout(b, spec);
    call(PLACE_ITEM, item(layout, 0));
    int32_t w = font.measure("AV", false);
    EXPECT_EQ(glyph_of(item_glyphs(layout, 0), 0).tx, 100 - w / 2) << w;
}

TEST_F(Measuring, LabelsAreCentredAndOptionsOfSideOneStandAtTheirLeft) {
    layout_spec spec;
    // The middle of 100 and 401 is 501 / 2 = 250, so an odd sum truncates before half the text
    // width is taken off.
    spec.labels = {{"AVTO", 100, 401, 70}, {"X", 0, 0, 5}};
    // The same text with side 1 and side 2 separates the two rules: side 1 starts at the left
    // bound, sides 2 and 3 are centred between the bounds.
    spec.options = {{"WAY", 100, 401, 90, 1}, {"WAY", 100, 401, 110, 2}, {"TO", 10, 20, 130, 3}};
    uint32_t layout = build_layout(b, spec);
    for (uint32_t i = 0; i < 2; i++) call(PLACE_LABEL, label(layout, i));
    for (uint32_t i = 0; i < 3; i++) call(PLACE_OPTION, option(layout, i));
    expect_placed(label_glyphs(label(layout, 0)), font.xs("AVTO", 250 - font.measure("AVTO", false) / 2, false), 70,
                  "label centred on 250");
    expect_placed(label_glyphs(label(layout, 1)), font.xs("X", 0 - font.measure("X", false) / 2, false), 5, "one glyph");
    expect_placed(label_glyphs(option(layout, 0)), font.xs("WAY", 100, false), 90, "option of side 1");
    expect_placed(label_glyphs(option(layout, 1)), font.xs("WAY", 250 - font.measure("WAY", false) / 2, false), 110,
                  "option of side 2");
    expect_placed(label_glyphs(option(layout, 2)), font.xs("TO", 15 - font.measure("TO", false) / 2, false), 130,
                  "option of side 3");
}

TEST_F(Measuring, EmptyStringsAndStringsWithoutAnArrayAreLeftAlone) {
    // Snapshot of the lowest guest memory, where a routine that used a null glyph array would
    // write.
    std::vector<uint8_t> low = guest_read(0x80000000u, 0x200);
    layout_spec spec;
    spec.items = {{"", 10, 10}, {"ABC", 10, 10}};
    spec.labels = {{"", 0, 0, 0}};
    uint32_t layout = build_layout(b, spec);
    uint32_t glyphs = item_glyphs(layout, 0);
    // 240 bytes cover 24 glyph records, so a stray write beyond the first one is noticed too.
    std::vector<uint8_t> before = guest_read(glyphs, 240);
    call(PLACE_ITEM, item(layout, 0));
    EXPECT_EQ(guest_read(glyphs, 240), before);
    call(PLACE_LABEL, label(layout, 0));
    // A failed allocation left item 1 with no array but three glyphs counted.
    SW(item(layout, 1) + 28, 0);
    // Placing, sliding in and leaving each walk the glyph array, so each has to notice the missing
    // array although the count is still 3.
    call(PLACE_ITEM, item(layout, 1));
    call(SLIDE_IN_ITEM, item(layout, 1));
    call(LEAVE_ITEM, item(layout, 1));
    SW(label(layout, 0) + 4, 0);
    // This label's text is empty, so its count is raised by hand; with a count of 0 the routine
    // could stop before it looked at the array.
    SB(label(layout, 0) + 2, 4);
    call(PLACE_LABEL, label(layout, 0));
    call(SLIDE_IN_LABEL, label(layout, 0));
    EXPECT_EQ(guest_read(0x80000000u, 0x200), low) << "nothing is written at guest 0";
}

// ---------------------------------------------------------------------------
// Slides

TEST_F(Measuring, SlideInStartsAndLeavingTargetsBySide) {
    // The expected effect of one slide side. INT32_MIN marks a side that must leave the glyphs
    // untouched, which 0 could not do because 0 is the real offset of side 0.
    struct slide_case {
        uint8_t side;
        int32_t in_dx;      // slide-in: current x - target x (INT32_MIN: untouched)
        int32_t leave_item; // leaving: target x - current x for an item
        bool item_jumps;    // the item's current x jumps to the target
        int32_t leave_label;
    } cases[] = {
        {0, 0, 640, true, INT32_MIN}, {1, -640, -640, false, -640}, {2, 640, 640, false, 640},
        {3, INT32_MIN, INT32_MIN, false, INT32_MIN}, {255, INT32_MIN, INT32_MIN, false, INT32_MIN},
    };
    for (const auto& c : cases) {
        b = guest_builder();
        layout_spec spec;
        // The item, the label and the option share side and text, so one table row drives the
        // three kinds of string.
        spec.items = {{"AB", 100, 50, c.side}};
        spec.labels = {{"AB", 100, 200, 50, c.side}};
        spec.options = {{"AB", 100, 200, 50, c.side}};
        uint32_t layout = build_layout(b, spec);
        uint32_t strings[3] = {item_glyphs(layout, 0), label_glyphs(label(layout, 0)), label_glyphs(option(layout, 0))};
        // Every glyph at a known current (7, 9) and target (100 + 10 i, 50).
        for (uint32_t s = 0; s < 3; s++)
            for (uint32_t i = 0; i < 2; i++) {
                uint32_t g = strings[s] + 10 * i;
                // Current and target are set to unrelated values, so a routine that changes
                // nothing can be told from one that writes.
                SH(g + 2, 7);
                SH(g + 4, 9);
                SH(g + 6, 100 + 10 * i);
                SH(g + 8, 50);
            }
        call(SLIDE_IN_ITEM, item(layout, 0));
        call(SLIDE_IN_LABEL, label(layout, 0));
        call(SLIDE_IN_OPTION, option(layout, 0));
        for (uint32_t s = 0; s < 3; s++)
            for (uint32_t i = 0; i < 2; i++) {
                glyph g = glyph_of(strings[s], i);
                // Unknown sides, here 3 and 255, keep the current position of (7, 9).
                if (c.in_dx == INT32_MIN) {
                    EXPECT_EQ(g.x, 7) << "side " << (int)c.side;
                    EXPECT_EQ(g.y, 9);
                } else {
                    EXPECT_EQ(g.x - g.tx, c.in_dx) << "side " << (int)c.side << " string " << s;
                    // Sliding in also brings y onto the target, so the string moves along its own
                    // line.
                    EXPECT_EQ(g.y, 50);
                }
                // Sliding in changes where the string starts, not where it ends.
                EXPECT_EQ(g.tx, (int16_t)(100 + 10 * i));
            }
        // Leaving, from current (7 + i, 9).
        for (uint32_t s = 0; s < 3; s++)
            for (uint32_t i = 0; i < 2; i++) {
                // Each glyph gets its own current x, which shows that leaving shifts a string
                // glyph by glyph from where it stands and ignores the old target of 100.
                SH(strings[s] + 10 * i + 2, 7 + i);
                SH(strings[s] + 10 * i + 4, 9);
                SH(strings[s] + 10 * i + 6, 100);
                SH(strings[s] + 10 * i + 8, 50);
            }
        call(LEAVE_ITEM, item(layout, 0));
        call(LEAVE_LABEL, label(layout, 0));
        call(LEAVE_OPTION, option(layout, 0));
        for (uint32_t s = 0; s < 3; s++)
            for (uint32_t i = 0; i < 2; i++) {
                glyph g = glyph_of(strings[s], i);
                int32_t want = s == 0 ? c.leave_item : c.leave_label;
                if (want == INT32_MIN) {
                    // A label or option of side 0 keeps its old target, while an item of side 0
                    // leaves by 640.
                    EXPECT_EQ(g.tx, 100) << "side " << (int)c.side << " string " << s;
                    EXPECT_EQ(g.ty, 50);
                    EXPECT_EQ(g.x, (int16_t)(7 + i));
                    continue;
                }
                // For side 2 the second glyph stands at 8, so its new target is 648.
                EXPECT_EQ(g.tx, (int16_t)(7 + i + want)) << "side " << (int)c.side << " string " << s;
                EXPECT_EQ(g.ty, 9);
                // An item of side 0 is at its leaving target at once; other strings keep their
                // current x until a transition moves them.
                EXPECT_EQ(g.x, s == 0 && c.item_jumps ? g.tx : (int16_t)(7 + i));
            }
    }
}

// ---------------------------------------------------------------------------
// Walkers

TEST_F(Measuring, TheWalkersCoverEveryListOfOneLayoutOrOfAllThirty) {
    // Sides 1 and 2 are both used, so the sign of an offset shows which record's side was applied.
    layout_spec spec;
    spec.items = {{"AB", 100, 10, 2}, {"CD", 100, 30, 1}};
    spec.labels = {{"EF", 0, 200, 50, 2}};
    spec.options = {{"GH", 0, 200, 70, 1}};
    uint32_t one = build_layout(b, spec);
    // LAY_OUT places and then slides in, so targets and starts can both be checked after this one
    // call.
    call(LAY_OUT, one);
    EXPECT_EQ(glyph_of(item_glyphs(one, 0), 0).x - glyph_of(item_glyphs(one, 0), 0).tx, 640);
    EXPECT_EQ(glyph_of(item_glyphs(one, 1), 1).x - glyph_of(item_glyphs(one, 1), 1).tx, -640);
    EXPECT_EQ(glyph_of(label_glyphs(label(one, 0)), 0).x - glyph_of(label_glyphs(label(one, 0)), 0).tx, 640);
    EXPECT_EQ(glyph_of(label_glyphs(option(one, 0)), 0).tx, 0) << "option of side 1 at its left";
    EXPECT_EQ(glyph_of(label_glyphs(option(one, 0)), 0).x, -640);
    call(LEAVE_TARGETS, one);
    // The string still stands at its slide-in start, and the leaving target is taken from there,
    // 640 further on.
    EXPECT_EQ(glyph_of(item_glyphs(one, 0), 0).tx - glyph_of(item_glyphs(one, 0), 0).x, 640);
    EXPECT_EQ(glyph_of(label_glyphs(option(one, 0)), 1).tx - glyph_of(label_glyphs(option(one, 0)), 1).x, -640);

    // All 30: each entry its own layout with one item, one label, one option.
    std::vector<uint32_t> layouts;
    // Positions grow with k, so a layout that was skipped or visited with another's data gives a
    // wrong number. Label k is centred on (0 + 20 * k) / 2 = 10 * k.
    for (int k = 0; k < 30; k++) {
        layout_spec s;
        s.items = {{"AB", (int16_t)(10 * k), (int16_t)k}};
        s.labels = {{"CD", 0, (int16_t)(20 * k), (int16_t)k, 2}};
        s.options = {{"EF", 0, (int16_t)(20 * k), (int16_t)k, 1}};
        layouts.push_back(build_layout(b, s));
    }
    // The walkers over all layouts take no argument and find them through this table, so it has to
    // be filled first.
    guest_data_plant_values("menu_layout_table", layouts);
    sandbox_call(PLACE_ALL);
    for (int k = 0; k < 30; k++) {
        uint32_t l = layouts[k];
        EXPECT_EQ(glyph_of(item_glyphs(l, 0), 0).tx, 10 * k) << k;
        EXPECT_EQ(glyph_of(item_glyphs(l, 0), 0).x, 10 * k) << k;
        EXPECT_EQ(glyph_of(label_glyphs(label(l, 0)), 0).x, 10 * k - font.measure("CD", false) / 2) << k;
        EXPECT_EQ(glyph_of(label_glyphs(option(l, 0)), 0).x, 0) << k;
    }
    sandbox_call(SLIDE_IN_ALL);
    for (int k = 0; k < 30; k++) {
        uint32_t l = layouts[k];
        EXPECT_EQ(glyph_of(item_glyphs(l, 0), 0).x, 10 * k) << "items are not slid in";
        // The targets set by PLACE_ALL stay; the slide moves the current x of labels and options
        // away from them.
        EXPECT_EQ(glyph_of(label_glyphs(label(l, 0)), 0).x - glyph_of(label_glyphs(label(l, 0)), 0).tx, 640) << k;
        EXPECT_EQ(glyph_of(label_glyphs(option(l, 0)), 1).x - glyph_of(label_glyphs(option(l, 0)), 1).tx, -640) << k;
    }
}

// ---------------------------------------------------------------------------
// 3D objects

struct object_state {
    // Host copy of a 68-byte state: position, target, rotation and target rotation, each three
    // words and a pad, then two scales.
    int32_t pos[3], target[3], rot[3], target_rot[3];
    int16_t target_scale, scale;
};
object_state read_state(uint32_t s) {
    object_state o{};
    for (uint32_t k = 0; k < 3; k++) {
        // The groups lie 16 bytes apart although they hold 12 bytes of data; the fourth word is
        // the pad.
        o.pos[k] = (int32_t)LW(s + 4 * k);
        o.target[k] = (int32_t)LW(s + 16 + 4 * k);
        o.rot[k] = (int32_t)LW(s + 32 + 4 * k);
        o.target_rot[k] = (int32_t)LW(s + 48 + 4 * k);
    }
    o.target_scale = (int16_t)LHU(s + 64);
    o.scale = (int16_t)LHU(s + 66);
    return o;
}
// Gives word w the value 0x1000 + w, so an unchanged field can be recognised by its offset. The
// last word puts 5 in the target scale at 64 and 7 in the scale at 66, the guest being
// little-endian.
void fill_state(uint32_t s) {
    for (uint32_t w = 0; w < 16; w++) SW(s + 4 * w, 0x1000 + w);
    SW(s + 64, 0x00070005u);
}

TEST(WidgetsObjects, PlacementByModeAndLeavingTargets) {
    sandbox_reset();
    guest_builder b;
    layout_spec spec;
    // The fifth field is the mode: 0 stands at its target, 2 comes from the right edge, and 1 and
    // 7 get a target but keep their position.
    spec.objects = {{"IN PLACE", 250, 750, 100, 0, 150}, {"FROM RIGHT", 100, 500, -100, 2, 80},
                    {"KEEPS", 600, 300, 0, 1, 100}, {"KEEPS TOO", 600, 300, 0, 7, 100}};
    uint32_t layout = build_layout(b, spec);
    uint32_t states = LW(layout + 40);
    for (uint32_t i = 0; i < 4; i++) fill_state(states + 68 * i);
    call(PLACE_OBJECTS, layout);
    // Depth 100 is converted as 600 * 4096 / 1000 = 2457, less 2048, giving 409000; y 750 gives
    // 1536000 - 3072 * 750 = -768000.
    const int32_t tx[4] = {-1024000, -1639000, 409000, 409000};
    const int32_t ty[4] = {-768000, 0, 615000, 615000};
    const int32_t tz[4] = {409000, -410000, 0, 0};
    for (uint32_t i = 0; i < 4; i++) {
        object_state o = read_state(states + 68 * i);
        EXPECT_EQ(o.target[0], tx[i]) << i;
        EXPECT_EQ(o.target[1], ty[i]) << i;
        EXPECT_EQ(o.target[2], tz[i]) << i;
        for (int k = 0; k < 3; k++) EXPECT_EQ(o.target_rot[k], 0) << i;
        // Both scales take the entry's value in each mode, so size does not change gradually on
        // entering.
        EXPECT_EQ(o.target_scale, (int16_t)spec.objects[i].scale) << i;
        EXPECT_EQ(o.scale, (int16_t)spec.objects[i].scale) << i;
        EXPECT_EQ(LW(states + 68 * i + 12), 0x1003u) << "the pads are not touched";
        if (i == 0) {
            for (int k = 0; k < 3; k++) EXPECT_EQ(o.pos[k], o.target[k]);
            for (int k = 0; k < 3; k++) EXPECT_EQ(o.rot[k], 0);
        } else if (i == 1) {
            // Only x starts elsewhere; y and z are already on target, so the object crosses the
            // screen in a straight line.
            EXPECT_EQ(o.pos[0], 2048000) << "the right edge";
            EXPECT_EQ(o.pos[1], o.target[1]);
            EXPECT_EQ(o.pos[2], o.target[2]);
            for (int k = 0; k < 3; k++) EXPECT_EQ(o.rot[k], 0);
        } else {
            // Modes 1 and 7 keep the filler: words 0 to 2 for the position and 8 to 10 for the
            // rotation.
            for (int k = 0; k < 3; k++) EXPECT_EQ(o.pos[k], (int32_t)(0x1000 + k)) << i;
            for (int k = 0; k < 3; k++) EXPECT_EQ(o.rot[k], (int32_t)(0x1008 + k)) << i;
        }
    }
    // Leaving: the right-edge object from x = 0 heads to 2048500, its y and z targets its own.
    for (uint32_t i = 0; i < 4; i++) {
        fill_state(states + 68 * i);
        SW(states + 68 * i, 0);
    }
    // Changes the scale in entry 1 after placement, to show that leaving reads it from the entry
    // again and not from the state.
    SH(LW(layout + 36) + 16 * 1 + 12, 90);
    call(RETARGET_OBJECTS, layout);
    for (uint32_t i = 0; i < 4; i++) {
        object_state o = read_state(states + 68 * i);
        for (int k = 0; k < 3; k++) EXPECT_EQ(o.rot[k], 0) << i;
        EXPECT_EQ(o.scale, i == 1 ? 90 : (int16_t)spec.objects[i].scale) << i;
        EXPECT_EQ(o.target_scale, o.scale) << i;
        if (i == 1) {
            // The leaving distance is added to the current x, which is 0 here; y and z targets
            // become the current y and z, so the object leaves sideways.
            EXPECT_EQ(o.target[0], 2048500);
            EXPECT_EQ(o.target[1], 0x1001);
            EXPECT_EQ(o.target[2], 0x1002);
            for (int k = 0; k < 3; k++) EXPECT_EQ(o.target_rot[k], 0);
        } else {
            // For other modes the targets are not touched, though the rotation and both scales
            // above were reset.
            for (int k = 0; k < 3; k++) EXPECT_EQ(o.target[k], (int32_t)(0x1004 + k)) << i;
            for (int k = 0; k < 3; k++) EXPECT_EQ(o.target_rot[k], (int32_t)(0x100C + k)) << i;
        }
    }
}

TEST(WidgetsObjects, NoObjectsOrNoStatesTouchNothing) {
    sandbox_reset();
    guest_builder b;
    layout_spec spec;
    spec.objects = {{"A", 500, 500, 0, 0, 100}};
    uint32_t layout = build_layout(b, spec);
    uint32_t states = LW(layout + 40);
    fill_state(states);
    // With the count at 0 the valid state array must stay as filled.
    SB(layout + 32, 0);
    call(PLACE_OBJECTS, layout);
    call(RETARGET_OBJECTS, layout);
    EXPECT_EQ(read_state(states).pos[0], 0x1000);
    EXPECT_EQ(read_state(states).scale, 7);
    // A failed allocation left the states at 0 with one object counted.
    SB(layout + 32, 1);
    SW(layout + 40, 0);
    // With one object counted and no array, a write would land at the bottom of guest memory.
    std::vector<uint8_t> low = guest_read(0x80000000u, 0x100);
    call(PLACE_OBJECTS, layout);
    call(RETARGET_OBJECTS, layout);
    EXPECT_EQ(guest_read(0x80000000u, 0x100), low);
}

// ---------------------------------------------------------------------------
// Layout operations

TEST(WidgetsLayoutOperations, EnterLeaveRemeasureRegisterAndRelease) {
    sandbox_reset();
    guest_builder b;
    layout_spec spec;
    spec.items = {{"A"}, {"B"}, {"C"}};
    spec.objects = {{"CAR"}, {"ARROW"}};
    uint32_t layout = build_layout(b, spec);
    std::vector<std::string> order;
    // Replaces a routine with one that records its name and first argument. The name is copied
    // into the fake, which outlives this call, while the log is shared by reference.
    auto logged = [&order](uint32_t addr, const std::string& name) {
        sandbox_fake(addr, [&order, name](const sandbox_args& a) {
            char text[48];
            std::snprintf(text, sizeof text, "%s %x", name.c_str(), a.a[0]);
            order.push_back(text);
        });
    };
    logged(LAY_OUT, "lay out");
    logged(PLACE_OBJECTS, "objects");
    logged(LEAVE_TARGETS, "leave");
    logged(RETARGET_OBJECTS, "retarget");
    logged(PLACE_ITEM, "place");
    logged(SLIDE_IN_ITEM, "slide");
    logged(REGISTRY_ADD_BIND, "register");
    logged(REGISTRY_EMPTY, "empty");
    // Formats addresses as the log does, so the expected entries can be built from guest pointers.
    auto hex = [](uint32_t v) {
        char t[16];
        std::snprintf(t, sizeof t, "%x", v);
        return std::string(t);
    };
    call(LAYOUT_ENTER, layout);
    call(LAYOUT_LEAVE, layout);
    // The strings are handled before the objects, both on entering and on leaving.
    EXPECT_EQ(order, (std::vector<std::string>{"lay out " + hex(layout), "objects " + hex(layout),
                                               "leave " + hex(layout), "retarget " + hex(layout)}));
    order.clear();
    uint32_t items = LW(layout + 4);
    call(LAYOUT_REMEASURE, layout);
    // Placing and sliding alternate for each item, 44 bytes apart; placing them all first would
    // give another log.
    EXPECT_EQ(order, (std::vector<std::string>{"place " + hex(items), "slide " + hex(items), "place " + hex(items + 44),
                                               "slide " + hex(items + 44), "place " + hex(items + 88),
                                               "slide " + hex(items + 88)}));
    // The count is read before every further item: a place that lowers it ends the walk.
    order.clear();
    // The fake sets the layout's item count, the byte at offset 0, from 3 to 1 during the first
    // call.
    sandbox_fake(PLACE_ITEM, [&order, layout](const sandbox_args&) {
        order.push_back("place");
        SB(layout, 1);
    });
    call(LAYOUT_SETTLE, layout);
    EXPECT_EQ(order, std::vector<std::string>{"place"});
    SB(layout, 0);
    order.clear();
    call(LAYOUT_SETTLE, layout);
    call(LAYOUT_REMEASURE, layout);
    EXPECT_TRUE(order.empty()) << "no items, nothing measured";

    uint32_t entries = LW(layout + 36);
    call(LAYOUT_REGISTER, layout);
    // Object entries are 16 bytes and begin with the name's address, which is what the registry
    // receives.
    EXPECT_EQ(order, (std::vector<std::string>{"register " + hex(LW(entries)), "register " + hex(LW(entries + 16))}));
    order.clear();
    SB(layout + 32, 0);
    call(LAYOUT_REGISTER, layout);
    EXPECT_TRUE(order.empty());

    std::vector<uint32_t> released;
    // The release routine is reached through the system table, so its address has to be planted
    // there as well as faked.
    SW(SYSTEM_TABLE + 176, SHOWCASE_RELEASE_SERVICE);
    sandbox_fake(SHOWCASE_RELEASE_SERVICE, [&released, &order](const sandbox_args& a) {
        released.push_back(a.a[0]);
        order.push_back("release");
        // R[2] carries the return value, and 1 is what the caller gets for each release.
        R[2] = 1;
    });
    sandbox_call(MODELS_RELEASE);
    ASSERT_EQ(released.size(), 32u);
    for (uint32_t s = 0; s < 32; s++) EXPECT_EQ(released[s], s);
    // Compares the start of the entry alone, because the logged argument of this call is not fixed
    // by the test.
    EXPECT_EQ(order.back().rfind("empty", 0), 0u) << "the registry is emptied last";
    // 32 releases and one emptying, so the registry is not emptied once per slot.
    EXPECT_EQ(order.size(), 33u);
}

} // namespace

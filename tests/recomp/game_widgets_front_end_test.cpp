// The toolkit as the front end runs it: a fixture layout entered, carried frame by frame at
// 17 ms and left, against the placement and transition rules; the enter sequence from a
// test-made text file and font over a two-layout table down to the exact character calls and
// the GPU packets the real text drawer sends for them; and a toolkit start after failed
// allocations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recomp/game_widgets_support.h"
#include "tests/support/guest_library.h"

using namespace widgets_test;

namespace {

// Both fixtures store 0 here beside plant_pair_group(0, ...), so group 0 is the last kerning group
// in use.
constexpr uint32_t HIGHEST_GROUP = 0x800D1014u;
// One 32-bit stamp per channel, the channel being TRANSITION's second argument: channel 7 keeps
// its stamp at TRANSITION_CLOCK + 28.
constexpr uint32_t TRANSITION_CLOCK = 0x80136B98u;
constexpr uint32_t FONT_IMAGE_0 = 0x8011B4F0u;
constexpr uint32_t KERNEL_INIT_HEAP = 0x800A447Cu, DRAW_SYNC = 0x800A05A0u;
// Shifts the pattern of menu_width, whose results run from 4 to 12: 'E' (69) gives 4 + 212 % 9 = 9
// and 'Y' (89) gives 4 + 272 % 9 = 6.
constexpr uint32_t MENU_WIDTHS_SEED = 5;

// ---------------------------------------------------------------------------
// A layout entered, transitioned and left

struct glyph_model {
    // Current position, then target, held wider than the guest's signed halfwords so that the
    // model's sums cannot wrap.
    int32_t x, y, tx, ty;
};
// One transition frame of a glyph, by the rule: a positive move approaches, anything else
// lands.
void glyph_frame(glyph_model& g, uint32_t step) {
    // The step is a fraction of 4096 and the shift rounds down. At step 696 a distance of 6 still
    // moves 1 (4176 >> 12), while 5 gives 0 and so lands; a negative distance is never positive
    // after the shift and lands in one frame.
    int64_t dx = ((int64_t)(g.tx - g.x) * step) >> 12, dy = ((int64_t)(g.ty - g.y) * step) >> 12;
    g.x = dx > 0 ? g.x + (int32_t)dx : g.tx;
    g.y = dy > 0 ? g.y + (int32_t)dy : g.ty;
}
// Objects have no landing rule. From below, a distance of 5 at step 696 moves 0 and stays; from
// above, the shift rounds a negative move down to at least -1, so the target is reached.
int32_t object_frame(int32_t v, int32_t t, uint32_t step) { return v + (int32_t)(((int64_t)(t - v) * step) >> 12); }

// Plants a font, one kerned pair and a layout in guest memory, and keeps host copies of the font
// and clock so that a test can predict what the guest routines write.
class Fixture : public ::testing::Test {
protected:
    // The A-V kerning of -3 must equal the pair planted in SetUp, or the expected glyph positions
    // drift from the guest's.
    font_model font{test_charset(), test_width, {{{'A', 'V'}, -3}}};
    guest_builder b;
    uint32_t layout = 0;
    // Host copy of the guest's clock word; frame() advances both together.
    uint32_t clock = 5000;
    // The reset comes first because the steps after it plant their data in the sandbox it
    // prepares.
    void SetUp() override {
        sandbox_reset();
        plant_char_classes(c_library_classes());
        guest_data_plant_values("menu_font_charset", font.set);
        SW(SYSTEM_TABLE + 120, CHAR_WIDTH_SERVICE);
        SW(SYSTEM_TABLE + 184, FRAME_CLOCK_SERVICE);
        plant_font_slot0();
        SW(HIGHEST_GROUP, 0);
        plant_pair_group(0, {{'A', true, {{'V', -3}}}});
        layout_spec spec;
        // Item fields are text, x, y, slide side, centred flag and font kind; kind 2 has a fixed
        // advance. Labels and options give left, right, y and side, so "AVE" between 0 and 640 is
        // centred on 320.
        spec.items = {{"SLIDE IN", 320, 100, 1, 1}, {"AT ONCE", 320, 140, 2, 1}, {"STILL", 50, 400, 0, 0, 2}};
        spec.labels = {{"AVE", 0, 640, 40, 0}, {"GO", 0, 640, 60, 2}};
        spec.options = {{"YES", 100, 300, 300, 1}, {"NO", 340, 540, 300, 2}};
        spec.objects = {{"CAR", 250, 500, 100, 2, 100}};
        layout = build_layout(b, spec);
        SW(FRAME_CLOCK_WORD, clock);
        // A cleared stamp makes the first transition on channel 7 use step 614 instead of one
        // taken from elapsed time.
        SW(TRANSITION_CLOCK + 4 * 7, 0);
    }
    // Lists the seven glyph arrays as three items, two labels, two options. counts(), the expected
    // strings and leave_dx rely on this same order. Item records are 44 bytes with the pointer at
    // 28; labels and options are 24 bytes with it at 4.
    std::vector<uint32_t> glyph_arrays() const {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < 3; i++) v.push_back(LW(LW(layout + 4) + 44 * i + 28));
        for (uint32_t i = 0; i < 2; i++) v.push_back(LW(LW(layout + 12) + 24 * i + 4));
        for (uint32_t i = 0; i < 2; i++) v.push_back(LW(LW(layout + 20) + 24 * i + 4));
        return v;
    }
    std::vector<uint32_t> counts() const {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < 3; i++) v.push_back(LBU(LW(layout + 4) + 44 * i + 24));
        for (uint32_t i = 0; i < 2; i++) v.push_back(LBU(LW(layout + 12) + 24 * i + 2));
        for (uint32_t i = 0; i < 2; i++) v.push_back(LBU(LW(layout + 20) + 24 * i + 2));
        return v;
    }
    // Copies the guest's glyphs into the model's form. A glyph record is 10 bytes; the halfwords
    // at 2, 4, 6 and 8 are x, y, target x and target y.
    std::vector<std::vector<glyph_model>> read_glyphs() const {
        std::vector<std::vector<glyph_model>> all;
        auto arrays = glyph_arrays();
        auto n = counts();
        for (size_t s = 0; s < arrays.size(); s++) {
            std::vector<glyph_model> g;
            for (uint32_t i = 0; i < n[s]; i++) {
                uint32_t a = arrays[s] + 10 * i;
                // The signed casts matter for strings that start off the left side: "YES" begins
                // at 100 - 640 = -540.
                g.push_back({(int16_t)LHU(a + 2), (int16_t)LHU(a + 4), (int16_t)LHU(a + 6), (int16_t)LHU(a + 8)});
            }
            all.push_back(g);
        }
        return all;
    }
    // The clock word must be updated before TRANSITION runs, since the step comes from the time
    // since the channel's last stamp.
    uint32_t frame(uint32_t ms = 17) {
        clock += ms;
        SW(FRAME_CLOCK_WORD, clock);
        call(TRANSITION, layout, 7);
        return ms;
    }
};

TEST_F(Fixture, EnteredTransitionedFrameByFrameAndLeft) {
    // Entering both places the strings at their targets and moves their current positions to the
    // slide-in starts.
    call(LAYOUT_ENTER, layout);
    // The placed targets by the measuring rules, and the starts by slide side.
    struct string_case {
        std::string text;
        int32_t x, y;
        bool centred, fixed;
        // Distance from target to start: -640 for slide side 1, 640 for side 2 and 0 for side 0.
        int32_t start_dx;
    } strings[] = {
        {"SLIDE IN", 320, 100, true, false, -640}, {"AT ONCE", 320, 140, true, false, 640},
        {"STILL", 50, 400, false, true, 0},        {"AVE", 320, 40, true, false, 0},
        {"GO", 320, 60, true, false, 640},          {"YES", 100, 300, false, false, -640},
        {"NO", 440, 300, true, false, 640},
    };
    std::vector<std::vector<glyph_model>> model;
    for (const auto& s : strings) {
        // Centring subtracts half the measured width, with the division truncating as the guest's
        // does.
        int32_t x = s.centred ? s.x - font.measure(s.text, s.fixed) / 2 : s.x;
        std::vector<glyph_model> g;
        // The slide is purely horizontal, so y starts on its target.
        for (int32_t gx : font.xs(s.text, x, s.fixed)) g.push_back({gx + s.start_dx, s.y, gx, s.y});
        model.push_back(g);
    }
    // Compares guest memory with the model string by string; the label names the frame in which
    // the two first part.
    auto expect_model = [&](const std::string& when) {
        auto got = read_glyphs();
        ASSERT_EQ(got.size(), model.size());
        for (size_t s = 0; s < model.size(); s++)
            for (size_t i = 0; i < model[s].size(); i++) {
                EXPECT_EQ(got[s][i].x, model[s][i].x) << when << " string " << s << " glyph " << i;
                EXPECT_EQ(got[s][i].y, model[s][i].y) << when << " string " << s << " glyph " << i;
                EXPECT_EQ(got[s][i].tx, model[s][i].tx) << when << " string " << s << " glyph " << i;
            }
    };
    expect_model("entered");
    uint32_t state = LW(layout + 40);
    // The virtual x of 250 becomes 250 * 4096 / 1000 = 1024 thousands, less 2048 thousands, which
    // is -1024000.
    int32_t object_x = (int32_t)LW(state), object_target = (int32_t)LW(state + 16);
    EXPECT_EQ(object_x, 2048000) << "the object enters from the right edge";
    EXPECT_EQ(object_target, -1024000);

    // 40 frames at 17 ms: the first step 614 (the stamps cleared), then 696.
    for (int f = 0; f < 40; f++) {
        // 696 is 17 * 4096 / 100 truncated, so a 17 ms frame covers just under 17 percent of the
        // remaining distance.
        uint32_t step = f == 0 ? 614 : 696;
        frame();
        for (auto& s : model)
            for (auto& g : s) glyph_frame(g, step);
        // The first frame covers -3072000 * 614 / 4096 = -460500, taking the object from 2048000
        // to 1587500.
        object_x = object_frame(object_x, object_target, step);
        expect_model("frame " + std::to_string(f + 1));
        EXPECT_EQ((int32_t)LW(state), object_x) << "frame " << f + 1;
    }
    // By then every glyph is home; the object is still approaching.
    for (const auto& s : model)
        for (const auto& g : s) EXPECT_EQ(g.x, g.tx);

    // Leaving: slide sides 2 head 640 right, 1 640 left (and land at once), item side 0 jumps
    // 640 right, labels and options of side 0 stay; the right-edge object heads off.
    call(LAYOUT_LEAVE, layout);
    // Target offsets in the order of glyph_arrays(). The 640 at index 2 belongs to the side 0
    // item, and the 0 at index 3 to the side 0 label.
    const int32_t leave_dx[7] = {-640, 640, 640, 0, 640, -640, 640};
    for (size_t s = 0; s < model.size(); s++)
        for (auto& g : model[s]) {
            // A leaving target is measured from the current x, not from the old target.
            g.tx = g.x + leave_dx[s];
            if (s == 2) g.x = g.tx;
        }
    expect_model("leaving");
    // The object's new target is also relative to where it stands, which is short of its entering
    // target or on it, so the model's own object_x is used.
    object_target = object_x + 2048500;
    EXPECT_EQ((int32_t)LW(state + 16), object_target);
    for (int f = 0; f < 3; f++) {
        frame();
        for (auto& s : model)
            for (auto& g : s) glyph_frame(g, 696);
        object_x = object_frame(object_x, object_target, 696);
        expect_model("leaving frame " + std::to_string(f + 1));
        EXPECT_EQ((int32_t)LW(state), object_x);
    }
    // A pause of more than 100 ms: step 409.
    frame(250);
    // Step 409 is about a tenth of the distance, so a long pause does not throw the strings to
    // their targets; those with a negative move have landed already.
    for (auto& s : model)
        for (auto& g : s) glyph_frame(g, 409);
    expect_model("after a pause");
}

// The Part's figure: a glyph 640 short moves 108 on a 696 step, is 5 short after 29 frames
// and lands in the 30th.
TEST_F(Fixture, AGlyphSixHundredFortyShortLandsInTheThirtiethFrame) {
    call(LAYOUT_ENTER, layout);
    SW(TRANSITION_CLOCK + 4 * 7, clock); // not the first frame: 696 from the start
    // The first glyph of "SLIDE IN", an item of side 1, starts 640 left of its target, so its
    // moves are positive and follow the approaching rule.
    uint32_t g = LW(LW(layout + 4) + 28);
    int32_t target = (int16_t)LHU(g + 6);
    std::vector<int32_t> short_by;
    for (int f = 0; f < 30; f++) {
        frame();
        // Recorded after the frame, so index f holds the distance left after f + 1 frames.
        short_by.push_back(target - (int16_t)LHU(g + 2));
    }
    // 640 * 696 = 445440, and shifting that right by 12 gives 108.
    EXPECT_EQ(short_by[0], 640 - 108);
    // With 5 left the move is 3480 >> 12 = 0, which is not positive, so the next frame sets x to
    // the target.
    EXPECT_EQ(short_by[28], 5);
    EXPECT_EQ(short_by[29], 0);
}

// ---------------------------------------------------------------------------
// The enter sequence down to the GPU

uint32_t menu_width(uint32_t c) { return 4 + (c * 3 + MENU_WIDTHS_SEED) % 9; }

// The layout's own label and option texts are empty, so the strings drawn for them come from here:
// "MENU" for the label, "YES" and "NO" for the options.
std::vector<uint8_t> text_file(void) {
    std::string t = "TITLE\r\nMENU\r\n\r\nYES\r\nNO\r\n";
    return std::vector<uint8_t>(t.begin(), t.end());
}

// One call of the character routine: the character, font and position from the registers, then the
// fifth argument and the colour from the stack.
struct drawn_char {
    uint32_t code;
    int32_t x, y;
    uint32_t font, fifth, r, g, b;
    // Lets EXPECT_EQ compare whole vectors of calls; the stream operator below makes a mismatch
    // readable.
    bool operator==(const drawn_char& o) const {
        return code == o.code && x == o.x && y == o.y && font == o.font && fifth == o.fifth && r == o.r && g == o.g &&
               b == o.b;
    }
};
std::ostream& operator<<(std::ostream& os, const drawn_char& c) {
    return os << "'" << (char)c.code << "' " << c.x << "," << c.y << " f" << c.font << " h" << c.fifth << " (" << c.r
              << "," << c.g << "," << c.b << ")";
}

// Runs the toolkit on files held in memory and wraps the character routine, so that a test sees
// the arguments of each call while the real routine still builds its packets.
class EnterSequence : public ::testing::Test {
protected:
    toolkit_runtime rt;
    guest_builder b;
    std::vector<drawn_char> drawn;
    uint32_t screen = 0, other = 0;
    void SetUp() override {
        rt.showcase_names = {"CAR"};
        // The keys are the file names without their dot: "MENU" put through the "%s.TXT" format is
        // found as "MENUTXT".
        rt.start({{"MENUFNTFNT", font_file(128, menu_width)}, {"MENUTXT", text_file()}});
        guest_data_plant_string("menu_font_name", "MENUFNT");
        guest_data_plant_string("menu_text_name_format", "%s.TXT");
        guest_data_plant_values("menu_font_charset", test_charset());
        guest_data_plant_values("menu_empty_text", {0, 0, 0, 0});
        SW(HIGHEST_GROUP, 0);
        // Kerning percentages of the first character's width.
        plant_pair_group(0, {{'E', false, {{'S', -50}}, 1}, {'Y', false, {{'E', -25}}, 1}});
        layout_spec spec;
        spec.items = {{""}, {""}, {""}};
        spec.labels = {{"", 0, 640, 40, 0, {10, 20, 30}, 1, false}};
        spec.options = {{"", 100, 300, 300, 1, {40, 50, 60}, 2, false}, {"", 340, 540, 300, 2, {70, 80, 90}, 3, false}};
        spec.rows = {{"", 200, 440, 450, {5, 6, 7}, 3, false}};
        spec.objects = {{"CAR", 500, 500, 0, 0, 100}};
        // The glyph arrays and object states are left out here because BUFFERS_MAKE is the step
        // that allocates them.
        spec.with_item_glyphs = false;
        spec.with_object_states = false;
        spec.highlight[0] = 250, spec.highlight[1] = 240, spec.highlight[2] = 230;
        screen = build_layout(b, spec);
        layout_spec small;
        small.items = {{""}};
        small.with_item_glyphs = false;
        other = build_layout(b, small);
        // The routines that walk the table expect 30 layouts, so the other 29 entries share one
        // small layout.
        std::vector<uint32_t> table(30, other);
        table[0] = screen;
        guest_data_plant_values("menu_layout_table", table);
        // The real routine must be fetched before the fake is installed, or the wrapper would end
        // up calling itself.
        void (*real)(void) = *psx_slot(CHARACTER);
        sandbox_fake(CHARACTER, [this, real](const sandbox_args& a) {
            drawn.push_back({a.a[0] & 0xFF, (int32_t)a.a[2], (int32_t)a.a[3], a.a[1], a.stack(0), a.stack(1), a.stack(2),
                             a.stack(3)});
            const uint32_t args[8] = {a.a[0], a.a[1], a.a[2], a.a[3], a.stack(0), a.stack(1), a.stack(2), a.stack(3)};
            // Rebuilds the call for the real routine. The MIPS convention passes four arguments in
            // R[4] to R[7] and keeps 16 bytes of stack for them, so the other four go at offsets
            // 16 to 28; eight words make the 32 bytes reserved.
            R[29] -= 32;
            for (uint32_t i = 4; i < 8; i++) SW(R[29] + 16 + 4 * (i - 4), args[i]);
            for (uint32_t i = 0; i < 4; i++) R[4 + i] = args[i];
            real();
            R[29] += 32;
        });
    }
    void TearDown() override { rt.stop(); }
    // Writes one item through the guest routine. The casts to uint32_t extend the sign, so a
    // negative position keeps its value in a register.
    void write_item(uint32_t i, const std::string& text, int16_t x, int16_t y, uint8_t slide, uint8_t centred,
                    uint8_t font, uint8_t r, uint8_t g, uint8_t bl) {
        call_n(ITEM_WRITE, {screen, i, b.string(text), (uint32_t)x, (uint32_t)y, 0, slide, centred, font, r, g, bl});
    }
};

TEST_F(EnterSequence, TheCharacterCallsAndTheGpuPacketsOfAFrontEndFrame) {
    ASSERT_EQ(call(LOAD_MENU_TEXT, b.string("MENU")), 1u);
    sandbox_call(FONT_LOAD);
    sandbox_call(BUFFERS_MAKE);
    sandbox_call(MODELS_RELEASE);
    for (uint32_t k = 0; k < 2; k++) call(LAYOUT_REGISTER, k == 0 ? screen : other);
    write_item(0, "PLAY", 320, 100, 2, 1, 0, 255, 200, 100);
    write_item(1, "OPTIONS", 320, 140, 1, 1, 0, 128, 128, 255);
    write_item(2, "24", 50, 400, 0, 0, 2, 9, 99, 199);
    // The item texts were written after the buffers were made, so their glyphs have to be rebuilt
    // before the layout is entered.
    sandbox_call(ITEMS_REBUILD);
    call(LAYOUT_ENTER, screen);
    call(LAYOUT_SETTLE, screen);
    // LAYOUT_SETTLE covers the items alone. Copying target x and y over the current ones does the
    // same for the label and both options, so the expected positions need no slide offset.
    for (uint32_t i = 0; i < 3; i++) { // the labels and options at their targets too
        uint32_t rec = i == 0 ? LW(screen + 12) : LW(screen + 20) + 24 * (i - 1);
        for (uint32_t g = 0; g < LBU(rec + 2); g++) {
            uint32_t glyph = LW(rec + 4) + 10 * g;
            SH(glyph + 2, LHU(glyph + 6));
            SH(glyph + 4, LHU(glyph + 8));
        }
    }
    drawn.clear();
    sandbox_call(FRAME_BEGIN);
    call_n(LAYOUT_DRAW, {screen, 1, 0, 0, 0xFF, 0, 0, 0});
    sandbox_call(FRAME_END);

    // The model: the font's widths, the kerning scaled once by the build.
    font_model font{test_charset(), menu_width, {}};
    // The division truncates toward zero: -50 * 9 / 100 gives -4 for E-S, and -25 * 6 / 100 gives
    // -1 for Y-E.
    font.kern[{'E', 'S'}] = (int8_t)(-50 * (int32_t)menu_width('E') / 100);
    font.kern[{'Y', 'E'}] = (int8_t)(-25 * (int32_t)menu_width('Y') / 100);
    // 614 * 1843200 = 1131724800, which still fits 32 bits; the top byte is 67.
    uint32_t level = (614 * 1843200u) >> 24; // channel 8's first call
    std::vector<drawn_char> want;
    // Appends one expected call per character. Calls are compared in order, so the strings below
    // must follow the drawing order: items, label, options, row.
    auto string = [&](const std::string& s, int32_t x, int32_t y, bool centred, bool fixed, uint32_t f, uint32_t h,
                      uint32_t r, uint32_t g, uint32_t bl) {
        int32_t x0 = centred ? x - font.measure(s, fixed) / 2 : x;
        std::vector<int32_t> xs = font.xs(s, x0, fixed);
        for (size_t i = 0; i < s.size(); i++) want.push_back({(uint8_t)s[i], xs[i], y, f, h, r, g, bl});
    };
    string("PLAY", 320, 100, true, false, 0, 0, 255, 200, 100);
    // The highlighted item and option have 1 as their fifth argument and the level in all three
    // channels, in place of their own colours.
    string("OPTIONS", 320, 140, true, false, 0, 1, level, level, level);
    string("24", 50, 400, false, true, 2, 0, 9, 99, 199);
    string("MENU", 320, 40, true, false, 1, 0, 10, 20, 30);
    string("YES", 100, 300, false, false, 0, 1, level, level, level);
    string("NO", 440, 300, true, false, 0, 0, 70, 80, 90);
    // Three characters at a fixed pitch of 15 are 45 wide; centred on (200 + 440) / 2 = 320 they
    // start at 320 - 22 = 298.
    for (int i = 0; i < 3; i++) want.push_back({'_', 320 - 22 + 15 * i, 450, 0, 0, 5, 6, 7});
    EXPECT_EQ(drawn, want);
    EXPECT_EQ(rt.log.back(), "frame end");
    EXPECT_NE(std::find(rt.log.begin(), rt.log.end(), "showcase 0"), rt.log.end()) << "the layout's object is drawn";
    EXPECT_NE(std::find(rt.log.begin(), rt.log.end(), "bind 0 CAR"), rt.log.end());

    // The real text drawer's packets: every character a textured quad in the frame's ordering
    // table; the GPU receives them by DMA, each entry's last-added first.
    gpu_lib::dma_recorder_start();
    // The walk starts at the table's last entry, as the links of a PlayStation ordering table run
    // from the highest index down.
    call(DRAW_OT, rt.ot_area + 4 * (rt.ot_size - 1));
    call(DRAW_SYNC, 0);
    const auto& words = gpu_lib::dma_words();
    // A textured quad takes nine words: one for command and colour, then a position and a texture
    // word for each of four corners. The exact count also shows that nothing but characters is in
    // the table.
    ASSERT_EQ(words.size(), 9 * want.size());
    uint32_t glyphs = LW(FONT_SLOTS) + 20;
    uint32_t clut = LHU(FONT_IMAGE_0 + 28), tpage = LHU(FONT_IMAGE_0 + 30);
    for (size_t k = 0; k < want.size(); k++) {
        // Packets come out in the reverse of the drawing order, hence the index from the end.
        const drawn_char& c = want[want.size() - 1 - k];
        const uint32_t* w = &words[9 * k].word;
        uint32_t g = glyphs + 12 * c.code;
        // The drawer halves y and subtracts 8, so a line at 100 lands at 42; x is used as it is.
        int32_t x = c.x, y = c.y / 2 - 8, gw = (int32_t)menu_width(c.code), gh = 12;
        auto xy = [](int32_t px, int32_t py) { return ((uint32_t)py << 16) | ((uint32_t)px & 0xFFFF); };
        // A glyph's four u bytes start at offset 4 and its four v bytes at 8, both indexed by
        // corner.
        auto uv = [g](uint32_t corner) { return LBU(g + 4 + corner) | LBU(g + 8 + corner) << 8; };
        std::string what = "packet of " + std::string(1, (char)c.code);
        // Colours are halved because the GPU treats 128 as full texture brightness: 255 is sent as
        // 127. Blue sits in the highest of the three colour bytes.
        EXPECT_EQ(words[9 * k + 0].word, 0x2C000000u | (c.b >> 1) << 16 | (c.g >> 1) << 8 | (c.r >> 1)) << what;
        EXPECT_EQ(words[9 * k + 1].word, xy(x, y)) << what;
        EXPECT_EQ(words[9 * k + 2].word, clut << 16 | uv(0)) << what;
        EXPECT_EQ(words[9 * k + 3].word, xy(x + gw, y)) << what;
        EXPECT_EQ(words[9 * k + 4].word, tpage << 16 | uv(1)) << what;
        EXPECT_EQ(words[9 * k + 5].word, xy(x, y + gh)) << what;
        // The GPU ignores the upper half of the third and fourth texture words, so only the
        // coordinates are compared.
        EXPECT_EQ(words[9 * k + 6].word & 0xFFFF, uv(2)) << what;
        EXPECT_EQ(words[9 * k + 7].word, xy(x + gw, y + gh)) << what;
        EXPECT_EQ(words[9 * k + 8].word & 0xFFFF, uv(3)) << what;
        (void)w;
    }
}

TEST_F(EnterSequence, AToolkitStartAfterFailedAllocationsWritesNothingAtZero) {
    ASSERT_EQ(call(LOAD_MENU_TEXT, b.string("MENU")), 1u);
    // A heap of 8 bytes makes the allocations in BUFFERS_MAKE fail, leaving strings with counts
    // but no arrays.
    call(KERNEL_INIT_HEAP, HEAP_START, 8);
    ::testing::internal::CaptureStderr();
    sandbox_call(BUFFERS_MAKE);
    ::testing::internal::GetCapturedStderr();
    // The full heap returns before the toolkit starts, so the font can load while the buffers are
    // still absent.
    call(KERNEL_INIT_HEAP, HEAP_START, HEAP_SIZE);
    write_item(0, "PLAY", 320, 100, 2, 1, 0, 255, 200, 100);
    // 0x80000000 is the cached address of physical 0 on this CPU. A write through a null pointer
    // plus a small offset would change this snapshot.
    std::vector<uint8_t> low = guest_read(0x80000000u, 0x2000);
    sandbox_call(TOOLKIT_START);
    EXPECT_NE(LW(FONT_SLOTS), 0u) << "the font loaded";
    sandbox_call(ITEMS_REBUILD);
    call(LAYOUT_ENTER, screen);
    for (int f = 0; f < 3; f++) {
        rt.set_clock(rt.clock + 17);
        call(TRANSITION, screen, 0);
    }
    drawn.clear();
    call_n(LAYOUT_DRAW, {screen, 0, 0, 0, 0, 0, 0, 0});
    call(LAYOUT_LEAVE, screen);
    sandbox_call(TOOLKIT_STOP);
    // Freeing is part of the check too: the buffers to be released here were never allocated.
    sandbox_call(BUFFERS_FREE);
    EXPECT_EQ(guest_read(0x80000000u, 0x2000), low);
    EXPECT_TRUE(drawn.empty()) << "strings without arrays draw nothing";
}

} // namespace

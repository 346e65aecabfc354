// Glyph strings and the front end's buffers on the real heap (making, freeing, rebuilding,
// failed allocations), the toolkit's start and stop, and the layout drawer with its pulse,
// the text-item writer, the help line with its symbols.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recomp/game_widgets_support.h"
#include "tests/support/guest_library.h"

using namespace widgets_test;

namespace {

// Guest addresses that the tests write to or read from directly, without going through a call.
constexpr uint32_t HIGHEST_GROUP = 0x800D1014u;
// The text buffer ends where the pointer table starts, 0x1800 bytes further on, so the 300 planted
// lines with their terminators must stay within 6144 bytes or they would run over their own
// pointers.
constexpr uint32_t LINES = 0x80135134u, MENU_TEXT = 0x80133934u;
// PULSE_CLOCK is the base of a row of words holding the last clock reading of each channel: the
// layout drawer's tests use the one at +32, the help line's the one at +16.
constexpr uint32_t PULSE_PHASE = 0x800D10BAu, PULSE_CLOCK = 0x800BFE04u, EMPTY_TEXT = 0x800D10BCu;
constexpr uint32_t REGISTRY = 0x80136B18u, REGISTRY_COUNT = 0x800D1088u;
constexpr uint32_t TRANSITION_CLOCK = 0x80136B98u;
constexpr uint32_t KERNEL_INIT_HEAP = 0x800A447Cu;

// Plants front-end text lines: line n's text at the text buffer, the table pointing at them.
void plant_lines(const std::vector<std::string>& lines) {
    uint32_t at = MENU_TEXT;
    for (size_t n = 0; n < 300; n++) {
        SW(LINES + 4 * (uint32_t)n, at);
        std::string s = n < lines.size() ? lines[n] : "";
        guest_write_string(at, s);
        at += (uint32_t)s.size() + 1;
    }
}

// The layout table: its first entries the layouts given, the others an empty layout.
void plant_table(guest_builder& b, const std::vector<uint32_t>& layouts) {
    // build_layout runs once here, so the unused entries all hold the address of the same empty
    // layout. A function that walks the whole table meets that layout many times and must find
    // nothing to do in it. At most 30 layouts can be given.
    std::vector<uint32_t> table(30, build_layout(b, layout_spec()));
    for (size_t k = 0; k < layouts.size(); k++) table[k] = layouts[k];
    guest_data_plant_values("menu_layout_table", table);
}

// Runs the real guest allocator behind a recording wrapper, so a test can check both what the
// buffers contain and which sizes were requested, in order.
class Strings : public ::testing::Test {
protected:
    guest_builder b;
    std::vector<uint32_t> sizes; // the heap's allocations asked for
    void SetUp() override {
        guest_runtime_reset();
        heap(HEAP_START, HEAP_SIZE);
        // The real function is fetched before the fake takes its slot; read afterwards, it would
        // be the fake itself and the call below would recurse.
        void (*real)(void) = *psx_slot(ALLOCATE);
        sandbox_fake(ALLOCATE, [this, real](const sandbox_args& a) {
            sizes.push_back(a.a[0]);
            // The first argument goes back into its register because the real allocator reads its
            // size from there and not from the recorded arguments.
            R[4] = a.a[0];
            real();
        });
    }
    // Starts the heap anew at the given place. Tests also call it in mid-run, with a tiny size to
    // make allocations fail and with the full size to give the room back.
    static void heap(uint32_t at, uint32_t size) { call(KERNEL_INIT_HEAP, at, size); }
};

// Item records are 44 bytes apart: text at 0, glyph count at 24, pointer to the glyph array at 28.
// The four items cover a short text, an empty one, one that fills the field, and one whose array
// is taken away.
TEST_F(Strings, ATextItemsStringIsItsTextWithinTwentyFourCharacters) {
    layout_spec spec;
    spec.items = {{"HELLO"}, {""}, {"ABCDEFGHIJKLMNOPQRSTUVWX"}, {"OLD"}};
    uint32_t layout = build_layout(b, spec);
    uint32_t items = LW(layout + 4);
    // Reads the string back from the glyphs: each takes 10 bytes with its character code first,
    // and the count byte says how many are valid.
    auto glyph_codes = [](uint32_t item) {
        std::string s;
        for (uint32_t i = 0; i < LBU(item + 24); i++) s += (char)LBU(LW(item + 28) + 10 * i);
        return s;
    };
    call(ITEM_BUILD, items);
    EXPECT_EQ(LBU(items + 24), 5u);
    EXPECT_EQ(glyph_codes(items), "HELLO");
    // 240 bytes is the whole array, 24 glyphs of 10 bytes. It is copied before the call so that a
    // write to any glyph would show.
    std::vector<uint8_t> empty_glyphs = guest_read(LW(items + 44 + 28), 240);
    call(ITEM_BUILD, items + 44);
    EXPECT_EQ(LBU(items + 44 + 24), 0u);
    EXPECT_EQ(guest_read(LW(items + 44 + 28), 240), empty_glyphs) << "the array untouched";
    // 24 characters without a terminator, then bytes that are not 0 for 235 more: the whole
    // string's length (259) would give a count of its low byte, 3.
    uint32_t full = items + 88;
    uint32_t glyphs = LW(full + 28);
    // The fill skips bytes 28 to 31, the item's own array pointer. It runs over the fourth item
    // and into the first item's glyph array, which build_layout places right behind the records,
    // so the first item has to be checked before this point.
    for (uint32_t i = 24; i < 24 + 235; i++)
        if (i < 28 || i >= 32) SB(full + i, 0x41);
    SB(full + 24 + 235, 0);
    // Confirms that the fill left the pointer alone; with a damaged one the build would write its
    // glyphs to an arbitrary address.
    ASSERT_EQ(LW(full + 28), glyphs);
    call(ITEM_BUILD, full);
    EXPECT_EQ(LBU(full + 24), 24u);
    EXPECT_EQ(glyph_codes(full), "ABCDEFGHIJKLMNOPQRSTUVWX");
    // Without an array (a failed allocation): no glyphs, nothing written at guest 0.
    std::vector<uint8_t> low = guest_read(0x80000000u, 0x100);
    // The fill above left 0x41 in this item's count and in its text, so the 0 expected below can
    // come only from the build storing it.
    SW(items + 132 + 28, 0);
    call(ITEM_BUILD, items + 132);
    EXPECT_EQ(LBU(items + 132 + 24), 0u);
    EXPECT_EQ(guest_read(0x80000000u, 0x100), low);
}

// Follows one layout through make, make again, rebuild and free. The order matters, since each
// stage is checked against the pointers and counts that the stage before it left.
TEST_F(Strings, MakeFreeAndRebuildEveryLayoutsBuffers) {
    plant_lines({"FIRST", "", "THIRD LINE"});
    layout_spec spec;
    spec.items = {{"ITEM"}, {"TWO"}};
    spec.labels = {{"", 0, 0, 0, 0, {1, 1, 1}, 0, false}, {"", 0, 0, 0, 0, {1, 1, 1}, 1, false}};
    spec.options = {{"", 0, 0, 0, 0, {1, 1, 1}, 2, false}, {"", 0, 0, 0, 0, {1, 1, 1}, 1, false}};
    // The first row has a length of 5 and no buffer, so the make must supply one; the second
    // already has a buffer and must be passed over.
    spec.rows = {{"", 0, 0, 0, {1, 1, 1}, 5, false}, {"KEEP", 0, 0, 0, {1, 1, 1}, 4, true}};
    spec.objects = {{"A"}, {"B"}, {"C"}};
    spec.with_item_glyphs = false;
    spec.with_object_states = false;
    uint32_t layout = build_layout(b, spec);
    plant_table(b, {layout});
    uint32_t items = LW(layout + 4), labels = LW(layout + 12), options = LW(layout + 20), rows = LW(layout + 28);
    uint32_t kept_row = LW(rows + 20);
    // Making a row clears byte 17, as the first row shows below, so a mark still there afterwards
    // means the second row was not made again.
    SB(rows + 20 + 17, 0x99);

    sandbox_call(BUFFERS_MAKE);
    // Text items: 24 glyphs each, built; labels from their lines; the second list's empty
    // line gets an empty array, the first's none.
    EXPECT_NE(LW(items + 28), 0u);
    EXPECT_EQ(LBU(items + 24), 4u);
    // Offset 30 is the fourth glyph, at 10 bytes each, and so the last letter of "ITEM". The other
    // glyph offsets here work the same way: 40 is the T of "FIRST", 60 the L of "THIRD LINE".
    EXPECT_EQ(LBU(LW(items + 28) + 30), (uint32_t)'M');
    EXPECT_EQ(LBU(labels + 2), 5u);
    EXPECT_EQ(LBU(LW(labels + 4) + 40), (uint32_t)'T');
    EXPECT_EQ(LBU(labels + 24 + 2), 0u);
    EXPECT_EQ(LW(labels + 24 + 4), 0u) << "an empty line: no array in the first list";
    EXPECT_EQ(LBU(options + 2), 10u);
    EXPECT_EQ(LBU(LW(options + 4) + 60), (uint32_t)'L');
    EXPECT_NE(LW(options + 24 + 4), 0u) << "an empty line: an empty array in the second list";
    EXPECT_NE(LW(layout + 40), 0u);
    // A new row buffer is filled with underscores over its whole length.
    EXPECT_EQ(guest_read(LW(rows), 5), std::vector<uint8_t>(5, '_'));
    EXPECT_EQ(LBU(rows + 17), 0u);
    EXPECT_EQ(LW(rows + 20), kept_row) << "a row with a buffer keeps it";
    EXPECT_EQ(LBU(rows + 20 + 17), 0x99u);
    // The requests in order: two items of 24 x 10, "FIRST" at 5 x 10, "THIRD LINE" at 10 x 10, 0
    // for the second list's empty line, 68 for each of three objects, and the row's 5 bytes. The
    // first list's empty line makes no request, and neither do the empty layouts in the rest of
    // the table.
    const std::vector<uint32_t> made = {240, 240, 50, 100, 0, 3 * 68, 5};
    EXPECT_EQ(sizes, made);

    // Making again: the items get new arrays, everything else stays.
    uint32_t item_glyphs = LW(items + 28), label_glyphs = LW(labels + 4), states = LW(layout + 40), row = LW(rows);
    // Emptied so that the comparison below sees the second make's requests alone.
    sizes.clear();
    sandbox_call(BUFFERS_MAKE);
    EXPECT_NE(LW(items + 28), item_glyphs);
    EXPECT_EQ(LW(labels + 4), label_glyphs);
    EXPECT_EQ(LW(layout + 40), states);
    EXPECT_EQ(LW(rows), row);
    EXPECT_EQ(sizes, (std::vector<uint32_t>{240, 240})) << "the first list's empty line is tried again: nothing";

    // A new text shows after the rebuild, which allocates nothing.
    guest_write_string(items, "NEW TEXT");
    sizes.clear();
    sandbox_call(ITEMS_REBUILD);
    EXPECT_EQ(LBU(items + 24), 8u);
    EXPECT_EQ(LBU(LW(items + 28) + 60), (uint32_t)'X');
    EXPECT_TRUE(sizes.empty());

    // Freeing: every array and buffer back to 0, the counts as they were; twice is harmless.
    sandbox_call(BUFFERS_FREE);
    EXPECT_EQ(LW(items + 28), 0u);
    EXPECT_EQ(LW(labels + 4), 0u);
    EXPECT_EQ(LW(options + 24 + 4), 0u);
    EXPECT_EQ(LW(layout + 40), 0u);
    EXPECT_EQ(LW(rows), 0u);
    // This buffer came from guest_builder and not from the allocator, yet freeing clears its
    // pointer like the others.
    EXPECT_EQ(LW(rows + 20), 0u);
    EXPECT_EQ(LBU(items + 24), 8u);
    EXPECT_EQ(LBU(labels + 2), 5u);
    // These 48 bytes are the layout's own record: the counts, the list pointers, the object
    // states' pointer and the highlight colour.
    std::vector<uint8_t> after = guest_read(layout, 48);
    sandbox_call(BUFFERS_FREE);
    EXPECT_EQ(guest_read(layout, 48), after);
}

// A failed allocation leaves a null array pointer, and code that trusted it would write at guest
// address 0. The test takes a layout in that state through the functions that walk its records and
// compares low memory before and after.
TEST_F(Strings, FailedAllocationsLeaveRecordsWithoutGlyphsAndWriteNothingAtZero) {
    plant_lines({"LINE", "TWO"});
    layout_spec spec;
    spec.items = {{"ITEM", 100, 50, 2, 1}};
    spec.labels = {{"", 0, 200, 60, 2, {1, 1, 1}, 0, false}};
    spec.options = {{"", 0, 200, 70, 1, {1, 1, 1}, 1, false}};
    // The negative length is -2 because build_layout reads -1 as "use the text's size", which
    // would turn it into 0 before the make ever saw it.
    spec.rows = {{"", 0, 0, 0, {1, 1, 1}, 6, false}, {"", 0, 0, 0, {1, 1, 1}, -2, false}};
    spec.objects = {{"A"}};
    spec.with_item_glyphs = false;
    spec.with_object_states = false;
    uint32_t layout = build_layout(b, spec);
    plant_table(b, {layout});
    uint32_t rows = LW(layout + 28);
    // The heap is full: every allocation fails.
    heap(HEAP_START, 8);
    sizes.clear();
    // Taken before the make, so the comparison at the end covers the make and everything called
    // after it. Guest 0 and 0x80000000 are the same RAM on the PlayStation.
    std::vector<uint8_t> low = guest_read(0x80000000u, 0x1000);
    ::testing::internal::CaptureStderr();
    sandbox_call(BUFFERS_MAKE);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("no heap"), std::string::npos) << log;
    EXPECT_EQ(LBU(LW(layout + 4) + 24), 0u) << "the item has no glyphs";
    EXPECT_EQ(LBU(LW(layout + 12) + 2), 0u);
    EXPECT_EQ(LBU(LW(layout + 20) + 2), 0u);
    EXPECT_EQ(LW(layout + 40), 0u);
    // build_layout puts 0x99 in byte 17 and a successful make clears it, so the value shows that
    // the row was given up when its buffer failed.
    EXPECT_EQ(LBU(rows + 17), 0x99u) << "the row is not made";
    // Rows come last in the make, so the last request belongs to the row of length -2. It arrives
    // as 0, not as -2 read as a huge unsigned size.
    EXPECT_EQ(sizes.back(), 0u) << "a negative length asks for an empty row";
    // Everything that walks the records now: placement, slides, transitions, drawing.
    SW(SYSTEM_TABLE + 184, FRAME_CLOCK_SERVICE);
    sandbox_fake(CHARACTER);
    call(LAYOUT_ENTER, layout);
    call(TRANSITION, layout, 0);
    call(LAYOUT_REMEASURE, layout);
    call(LAYOUT_LEAVE, layout);
    call(TRANSITION, layout, 0);
    // The last argument is the flag that hides the items. It is 0 here, so the lack of characters
    // below comes from the zero glyph counts and not from hiding.
    call_n(LAYOUT_DRAW, {layout, 0, 0, 0, 0, 0, 0, 0});
    sandbox_call(ITEMS_REBUILD);
    EXPECT_EQ(guest_read(0x80000000u, 0x1000), low) << "nothing is written at guest 0";
    EXPECT_TRUE(sandbox_fake_calls(CHARACTER).empty()) << "nothing drawn";
    // With room again, the next make builds them.
    heap(HEAP_START, HEAP_SIZE);
    sandbox_call(BUFFERS_MAKE);
    EXPECT_EQ(LBU(LW(layout + 4) + 24), 4u);
    EXPECT_EQ(LBU(LW(layout + 12) + 2), 4u);
    EXPECT_EQ(guest_read(LW(rows), 6), std::vector<uint8_t>(6, '_'));
    // The row of length 0 gets a buffer too: with room in the heap a request for 0 bytes still
    // returns an address.
    EXPECT_NE(LW(rows + 20), 0u);
}

TEST(WidgetsToolkit, StartPlacesEveryLayoutAndClearsTheStampsStopReleasesTheFont) {
    sandbox_reset();
    std::vector<std::string> order;
    // The four callees are replaced by fakes that add their names to one list, which makes the
    // order between them visible.
    for (const auto& r : std::vector<std::pair<uint32_t, std::string>>{
             {FONT_LOAD, "font"}, {PLACE_ALL, "place"}, {SLIDE_IN_ALL, "slide"}, {FONT_RELEASE, "release"}})
        sandbox_fake(r.first, [&order, r](const sandbox_args&) { order.push_back(r.second); });
    // Non-zero values in all 30 clocks, so that a clock the start skipped would stand out.
    for (uint32_t k = 0; k < 30; k++) SW(TRANSITION_CLOCK + 4 * k, 1000 + k);
    // A guard in the word behind the 30 clocks (30 x 4 = 120): clearing one too many would wipe
    // it.
    SW(TRANSITION_CLOCK + 120, 0x5555);
    sandbox_call(TOOLKIT_START);
    EXPECT_EQ(order, (std::vector<std::string>{"font", "place", "slide"}));
    for (uint32_t k = 0; k < 30; k++) EXPECT_EQ(LW(TRANSITION_CLOCK + 4 * k), 0u) << k;
    EXPECT_EQ(LW(TRANSITION_CLOCK + 120), 0x5555u);
    order.clear();
    sandbox_call(TOOLKIT_STOP);
    EXPECT_EQ(order, std::vector<std::string>{"release"});
}

// ---------------------------------------------------------------------------
// The layout drawer

class LayoutDrawer : public ::testing::Test {
protected:
    guest_builder b;
    uint32_t layout = 0;
    std::vector<std::string> order;
    void SetUp() override {
        sandbox_reset();
        SW(SYSTEM_TABLE + 184, FRAME_CLOCK_SERVICE);
        layout_spec spec;
        spec.items = {{"A"}, {"B"}, {"C"}};
        spec.labels = {{"L", 0, 0, 0, 0, {11, 12, 13}}};
        spec.options = {{"O", 0, 0, 0, 0, {21, 22, 23}}, {"P", 0, 0, 0, 0, {31, 32, 33}}};
        spec.rows = {{"R"}, {"S"}};
        spec.highlight[0] = 201, spec.highlight[1] = 202, spec.highlight[2] = 203;
        layout = build_layout(b, spec);
        // Makes a recorder that writes its name and the first few arguments as one line. The first
        // four arguments come from registers and the later ones from the stack, so argument 4 is
        // stack(0).
        auto rec = [this](uint32_t addr, const std::string& name, int args) {
            sandbox_fake(addr, [this, name, args](const sandbox_args& a) {
                std::string s = name;
                for (int i = 0; i < args; i++) s += " " + std::to_string(i < 4 ? a.a[i] : a.stack(i - 4));
                order.push_back(s);
            });
        };
        rec(DRAW_OBJECTS, "objects", 0);
        rec(DRAW_ITEM, "item", 3);
        rec(DRAW_LABEL, "label", 4);
        rec(DRAW_OPTION, "option", 7);
        rec(DRAW_ROW, "row", 3);
    }
    void draw(uint32_t item, uint32_t option, uint32_t row, uint32_t hidden, uint32_t clock) {
        order.clear();
        SW(FRAME_CLOCK_WORD, clock);
        // 0x77, 0x66 and 0x55 fill arguments the tests do not vary. None of the expected lines
        // contains them, so passing one on to a part drawer would show.
        call_n(LAYOUT_DRAW, {layout, item, option, 0x77, row, 0x66, 0x55, hidden});
    }
    // The line expected for item i: its record's address, whether it is selected, and the pulse
    // level it is given.
    std::string item(uint32_t i, uint32_t on, uint32_t level) {
        return "item " + std::to_string(LW(layout + 4) + 44 * i) + " " + std::to_string(on) + " " + std::to_string(level);
    }
};

TEST_F(LayoutDrawer, TheSelectedEntriesPulseAndTheHiddenFlagLeavesOutObjectsAndItems) {
    SB(PULSE_PHASE, 250);
    SW(PULSE_CLOCK + 32, 1000);
    // Option 0x1FF counts as 0xFF, that is -1, so no option is selected and both keep their own
    // colours. The 17 ms since the last reading become 17 x 4096 / 1000 = 69, and 69 x 450 / 4096
    // = 7 steps of phase.
    draw(1, 0x1FF, 0, 0, 1017);
    EXPECT_EQ(LBU(PULSE_PHASE), 1u) << "250 + 7 wraps at 256";
    uint32_t labels = LW(layout + 12), options = LW(layout + 20);
    // A selected item gets the phase as its level and the others get 0. Options get the phase
    // whether selected or not; for them the selection shows in the fifth argument and the colour.
    std::vector<std::string> want = {
        "objects",
        item(0, 0, 0),
        item(1, 1, 1),
        item(2, 0, 0),
        "label " + std::to_string(labels) + " 11 12 13",
        "option " + std::to_string(options) + " 21 22 23 0 1 1",
        "option " + std::to_string(options + 24) + " 31 32 33 0 1 1",
        "row " + std::to_string(layout) + " 0 1",
        "row " + std::to_string(layout) + " 1 0",
    };
    EXPECT_EQ(order, want);
    // Option 1 selected (its layout's highlight colour), item -1, row -1, texts hidden.
    draw(0xFF, 1, 0xFFFF, 0x101, 1517);
    EXPECT_EQ(LBU(PULSE_PHASE), (1 + 225) % 256u) << "a 500 ms gap: 2048 x 450 / 4096";
    want = {"label " + std::to_string(labels) + " 11 12 13",
            "option " + std::to_string(options) + " 21 22 23 0 1 226",
            "option " + std::to_string(options + 24) + " 201 202 203 1 1 226",
            "row " + std::to_string(layout) + " 0 0", "row " + std::to_string(layout) + " 1 0"};
    EXPECT_EQ(order, want);
    // An empty layout still advances the pulse.
    for (uint32_t off : {0u, 8u, 16u, 24u}) SB(layout + off, 0);
    draw(0, 0, 0, 0, 1534);
    EXPECT_EQ(order, std::vector<std::string>{"objects"});
    EXPECT_EQ(LBU(PULSE_PHASE), 233u);
}

// The writer changes an item's text and placement but not its glyphs. The glyph count lies right
// behind the 24 text bytes, so planted counts reveal how far each copy reached.
TEST_F(LayoutDrawer, TextItemsAreWrittenWithinTheirTwentyFourCharacters) {
    uint32_t items = LW(layout + 4);
    auto write = [this](uint32_t index, uint32_t text) {
        // Several values are wider than their fields, to show that the high bits are dropped:
        // 0x10034 is stored as 0x34, 0x102 as 2 and 0x1FA as 0xFA.
        call_n(ITEM_WRITE, {layout, index, text, (uint32_t)-12, 0x10034, 1, 2, 3, 0x102, 0x1FA, 0xFB, 0xFC});
    };
    // Texts of 5, 24 and 30 characters: below the field's size, equal to it and above it.
    uint32_t hello = b.string("HELLO"), exact = b.string("ABCDEFGHIJKLMNOPQRSTUVWX"),
             longer = b.string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
    guest_data_plant_values("menu_empty_text", {0, 0, 0, 0});
    SB(items + 24, 9);
    // The index is read as a byte, so 0x100 means item 0.
    write(0x100, hello);
    EXPECT_EQ(guest_read_string(items), "HELLO");
    EXPECT_EQ(LBU(items + 24), 9u) << "the glyph string is not rebuilt";
    EXPECT_EQ((int16_t)LHU(items + 32), -12);
    EXPECT_EQ(LHU(items + 34), 0x34u);
    EXPECT_EQ(LHU(items + 36), 1u);
    EXPECT_EQ(LBU(items + 38), 2u);
    EXPECT_EQ(LBU(items + 39), 3u);
    EXPECT_EQ(LBU(items + 40), 2u);
    EXPECT_EQ(guest_read(items + 41, 3), (std::vector<uint8_t>{0xFA, 0xFB, 0xFC}));
    write(1, exact);
    EXPECT_EQ(guest_read(items + 44, 24), guest_read(exact, 24));
    EXPECT_EQ(LBU(items + 44 + 24), 0u) << "the terminator lands on the count";
    SB(items + 88 + 24, 7);
    write(2, longer);
    EXPECT_EQ(guest_read(items + 88, 24), guest_read(longer, 24));
    EXPECT_EQ(LBU(items + 88 + 24), 7u) << "a longer text is cut without a terminator";
    write(0, 0);
    EXPECT_EQ(LBU(items), 0u) << "a null text empties it";
    // The second letter of "HELLO" is still there: emptying stores a terminator and leaves the
    // rest of the text.
    EXPECT_EQ(LBU(items + 1), (uint32_t)'E');
    std::vector<uint8_t> array = guest_read(items, 3 * 44);
    // With three items, index 3 is the first one out of range; the write must be dropped without
    // touching a neighbour.
    write(3, hello);
    EXPECT_EQ(guest_read(items, 3 * 44), array) << "an index past the count";
    SB(layout, 0);
    write(0, hello);
    EXPECT_EQ(guest_read(items, 3 * 44), array) << "a count of 0";
    // The count is restored because emptying goes by it, and with 0 it would visit no items.
    SB(layout, 3);
    call(ITEMS_EMPTY, layout);
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(LBU(items + 44 * i), 0u);
        EXPECT_EQ(LBU(items + 44 * i + 24), 0u);
    }
}

// ---------------------------------------------------------------------------
// The help line

class HelpLine : public ::testing::Test {
protected:
    guest_builder b;
    uint32_t ticker = 0x800C2714u;
    std::vector<std::string> drawn;
    void SetUp() override {
        sandbox_reset();
        plant_char_classes(c_library_classes());
        SW(SYSTEM_TABLE + 120, CHAR_WIDTH_SERVICE);
        SW(SYSTEM_TABLE + 184, FRAME_CLOCK_SERVICE);
        plant_font_slot0();
        SW(HIGHEST_GROUP, 0);
        plant_pair_group(0, {{'A', true, {{'B', -3}}}});
        // Recorded as character, x, y, font and the three colour values. stack(0), the fifth
        // argument, is left out.
        sandbox_fake(CHARACTER, [this](const sandbox_args& a) {
            drawn.push_back(std::string(1, (char)a.a[0]) + " " + std::to_string((int32_t)a.a[2]) + " " +
                            std::to_string(a.a[3]) + " f" + std::to_string(a.a[1]) + " " + std::to_string(a.stack(1)) +
                            "," + std::to_string(a.stack(2)) + "," + std::to_string(a.stack(3)));
        });
        sandbox_fake(SYMBOL_DRAW, [this](const sandbox_args& a) {
            drawn.push_back("symbol " + std::string(1, (char)a.a[0]) + " " + std::to_string((int32_t)a.a[1]) + " " +
                            std::to_string(a.a[2]));
        });
    }
    // Fills the ticker record: text line at 0, window bounds at 4 and 8, y at 12, start x at 16.
    // The restart comes last because it derives the current position from the start.
    void plant(const std::string& text, int32_t left, int32_t right, int32_t start) {
        plant_lines({"", "", text});
        SH(ticker, 2);
        SW(ticker + 4, (uint32_t)left);
        SW(ticker + 8, (uint32_t)right);
        SW(ticker + 12, 300);
        SW(ticker + 16, (uint32_t)start);
        call(TICKER_RESTART, ticker);
    }
    // The current position, in 1/4096 of a unit: x 100 is stored as 100 << 12.
    int32_t x(void) { return (int32_t)LW(ticker + 20); }
};

TEST_F(HelpLine, CharactersInsideTheWindowAreDrawnAndTheLineMovesLeft) {
    plant("AB*C", 0, 640, 100);
    EXPECT_EQ(x(), 100 << 12);
    SW(PULSE_CLOCK + 16, 1000);
    SW(FRAME_CLOCK_WORD, 1017);
    call(TICKER_DRAW, ticker);
    // A's advance is its width less 3 for the kerning pair, B's is its plain width because no pair
    // follows, and a symbol's is a fixed 22. The drawing uses the position from before this
    // frame's move.
    int32_t a = 100, bx = a + (int32_t)test_width('A') - 3, star = bx + (int32_t)test_width('B'), c = star + 22;
    EXPECT_EQ(drawn, (std::vector<std::string>{"A " + std::to_string(a) + " 300 f1 240,240,240",
                                               "B " + std::to_string(bx) + " 300 f1 240,240,240",
                                               "symbol * " + std::to_string(star) + " 300",
                                               "C " + std::to_string(c) + " 300 f1 240,240,240"}));
    EXPECT_EQ(x(), (100 << 12) - 3105) << "69 x 45 for 17 ms";
    // A stall: at most 500 ms, 22.5 units.
    SW(FRAME_CLOCK_WORD, 5000);
    call(TICKER_DRAW, ticker);
    EXPECT_EQ(x(), (100 << 12) - 3105 - 2048 * 45);
}

TEST_F(HelpLine, OnlyCharactersBetweenTheBoundsAreDrawnAndTheLineStartsOver) {
    plant("%%%", 110, 150, 100);
    SW(PULSE_CLOCK + 16, 1000);
    SW(FRAME_CLOCK_WORD, 1017);
    call(TICKER_DRAW, ticker);
    EXPECT_EQ(drawn, (std::vector<std::string>{"symbol % 122 300", "symbol % 144 300"}))
        << "symbols advance 22; x 100 is not right of 110, nor 166 left of 150";
    // Past the left bound with nothing drawn: the line starts over, unmoved this frame.
    drawn.clear();
    SW(ticker + 20, (uint32_t)(-200 << 12));
    SW(FRAME_CLOCK_WORD, 1034);
    call(TICKER_DRAW, ticker);
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(x(), 100 << 12);
    // Right of the window: nothing drawn, but the line is not left of it: it moves in.
    SW(ticker + 20, (uint32_t)(900 << 12));
    // Without this the channel would still hold 1017 from the first draw, and the move would be
    // for 34 ms instead of 17.
    SW(PULSE_CLOCK + 16, 1034); // the restart did not read the channel
    SW(FRAME_CLOCK_WORD, 1051);
    call(TICKER_DRAW, ticker);
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(x(), (900 << 12) - 3105);
}

// A symbol is drawn by finding its model's name in the registry and passing the slot on. The
// registry's order differs from that of the cases, and "PCT" is missing from it, which gives slot
// 255.
TEST(WidgetsSymbols, SymbolsAreModelsAtTheirVirtualPlace) {
    sandbox_reset();
    guest_data_plant_string("symbol_name_star", "STAR");
    guest_data_plant_string("symbol_name_hash", "HASH");
    guest_data_plant_string("symbol_name_percent", "PCT");
    guest_data_plant_string("symbol_name_bracket", "BRKT");
    guest_data_plant_string("symbol_name_caret", "CARET");
    guest_builder b;
    SB(REGISTRY_COUNT, 4);
    SW(REGISTRY, b.string("HASH"));
    SW(REGISTRY + 4, b.string("STAR"));
    SW(REGISTRY + 8, b.string("BRKT"));
    SW(REGISTRY + 12, b.string("CARET"));
    std::vector<sandbox_args> models;
    sandbox_fake(DRAW_MODEL, [&models](const sandbox_args& a) { models.push_back(a); });
    // Each case is a character, a screen position and the slot expected. 0x12A has the low byte of
    // '*' and must act like it.
    struct symbol_case {
        uint32_t c, x, y, slot;
    } cases[] = {{'*', 320, 256, 1}, {'#', 0, 0, 0}, {']', 640, 512, 2}, {'^', 100, 100, 3}, {'%', 320, 256, 255},
                 {0x12A, 320, 256, 1}};
    for (const auto& c : cases) {
        models.clear();
        call(SYMBOL_DRAW, c.c, c.x, c.y);
        ASSERT_EQ(models.size(), 1u) << c.c;
        EXPECT_EQ(models[0].a[0], c.slot) << c.c;
        // For 320, 256 this gives 1000 x 320 / 640 + 19 = 519 and (256000 >> 9) + 75 = 575; the
        // toolkit's own converters then turn both into the coordinates the model should receive.
        uint32_t vx = 1000 * c.x / 640 + 19, vy = ((1000 * c.y) >> 9) + 75;
        EXPECT_EQ(models[0].a[1], call(VIRTUAL_X, vx)) << c.c;
        EXPECT_EQ(models[0].a[2], call(VIRTUAL_Y, vy)) << c.c << ": y read as ((1000 y) >> 9) + 75";
        EXPECT_EQ(models[0].a[3], 0u);
        for (int i = 0; i < 3; i++) EXPECT_EQ(models[0].stack(i), 0u);
        EXPECT_EQ(models[0].stack(3), 4096u);
    }
    models.clear();
    call(SYMBOL_DRAW, 'A', 0, 0);
    EXPECT_TRUE(models.empty());
    // Going up to 0x1FF covers each byte value twice, the second time with bit 8 set, which must
    // not change the answer.
    for (uint32_t c = 0; c < 0x200; c++) {
        bool symbol = (c & 0xFF) == '*' || (c & 0xFF) == '#' || (c & 0xFF) == '%' || (c & 0xFF) == ']' || (c & 0xFF) == '^';
        EXPECT_EQ(call(IS_SYMBOL, c), symbol ? 1u : 0u) << c;
    }
}

} // namespace

// The widget toolkit's test support: pair tables, layouts and fonts built in guest memory, and
// the real runtime under the toolkit (see game_widgets_support.h).
#include "tests/recomp/game_widgets_support.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/cd.h"
#include "runtime/core/file_directory.h"
#include "runtime/gfx/ui_fonts.h"
#include "tests/recomp/game_system_support.h"
#include "tests/support/cd_library.h"
#include "tests/support/guest_library.h"

namespace widgets_test {

namespace {
// Pair groups are records of 8 bytes each, indexed by group number.
constexpr uint32_t PAIR_GROUPS = 0x800BEFE0u;
constexpr uint32_t DEFAULT_SLOT = 0x8005FB6Cu; // the service tables' stub, answers 0
constexpr uint32_t SYSTEM_SLOTS = 63;
constexpr uint32_t FS_STARTUP = 0x80012D90u, OPEN_PACKAGE = 0x80012E04u, KERNEL_INIT_HEAP = 0x800A447Cu;
constexpr uint32_t FRAME_STATE = 0x800D23CCu, OT_WORDS = 0x800D0B60u;
constexpr uint32_t PACKAGE_NAME = 0x80100000u;
} // namespace

// ---------------------------------------------------------------------------
// Pair tables

uint32_t plant_pair_group(uint32_t group, const std::vector<pair_entry>& entries, uint32_t at) {
    // Lays the group out as a record, then its 8-byte entries from `at`, then the pair lists one
    // after another. Room for one entry is kept even when there are none.
    uint32_t record = PAIR_GROUPS + 8 * group;
    uint32_t entry_base = at, pairs = at + 8 * (uint32_t)std::max<size_t>(entries.size(), 1);
    SW(record, entry_base);
    // The halfword is the highest entry index, not a count: one entry gives 0. An empty group gets
    // 0x8000, which is negative as a signed halfword.
    SH(record + 4, entries.empty() ? 0x8000u : (uint32_t)(entries.size() - 1));
    // Filler in bytes that carry no value of the group; 0x5A in each entry plays the same part.
    SH(record + 6, 0xBEEF);
    for (size_t i = 0; i < entries.size(); i++) {
        const pair_entry& e = entries[i];
        uint32_t ea = entry_base + 8 * (uint32_t)i;
        SW(ea, pairs);
        // The length byte is also a last index: three pairs give 2 and an empty list gives 0xFF. A
        // length_byte of 0 or more replaces it, so a test can plant a length that does not match
        // the list.
        int length = e.length_byte >= 0 ? e.length_byte : (int)e.pairs.size() - 1;
        SB(ea + 4, (uint32_t)length & 0xFF);
        SB(ea + 5, e.first);
        SB(ea + 6, e.active ? 1 : 0);
        SB(ea + 7, 0x5A);
        for (const auto& p : e.pairs) {
            SB(pairs, p.first);
            // The adjustment is signed and stored as one byte, so -3 becomes 0xFD.
            SB(pairs + 1, (uint8_t)p.second);
            pairs += 2;
        }
        // A guard pair behind every list: a search past the list's end would find it.
        SB(pairs, 0xFE);
        SB(pairs + 1, 0x77);
        pairs += 2;
    }
    return entry_base;
}

uint32_t pair_value_address(uint32_t entries, uint32_t entry_index, uint32_t k) {
    // A pair is a character followed by its adjustment, hence the 1. For k = 2 the result is the
    // list's address plus 5.
    return LW(entries + 8 * entry_index) + 2 * k + 1;
}

// ---------------------------------------------------------------------------
// Layouts

uint32_t guest_builder::take(uint32_t n, uint32_t align) {
    next = (next + align - 1) & ~(align - 1);
    uint32_t a = next;
    next += n;
    // An EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_LE(next, BUILD_AREA_END) << "the build area is full";
    // The builders below rely on this: fields they do not set, terminators and absent pointers
    // among them, are 0.
    for (uint32_t i = 0; i < n; i++) SB(a + i, 0);
    return a;
}

uint32_t guest_builder::string(const std::string& s) {
    uint32_t a = take((uint32_t)s.size() + 1, 1);
    guest_write_string(a, s);
    return a;
}

namespace {
// Fills in only the character code, the first byte of each 10-byte glyph. Entries past the text
// stay 0, and text past the entries is dropped.
uint32_t glyph_array(guest_builder& b, const std::string& text, uint32_t entries) {
    uint32_t g = b.take(10 * entries, 2);
    for (size_t i = 0; i < text.size() && i < entries; i++) SB(g + 10 * (uint32_t)i, (uint8_t)text[i]);
    return g;
}
} // namespace

// Builds the 48-byte layout record and its lists. Five count bytes sit at 0, 8, 16, 24 and 32,
// each with its list's pointer 4 bytes later. A list has room for at least one record, so its
// pointer is valid even when the count is 0.
uint32_t build_layout(guest_builder& b, const layout_spec& spec) {
    uint32_t layout = b.take(48);
    SB(layout + 0, (uint32_t)spec.items.size());
    SB(layout + 8, (uint32_t)spec.labels.size());
    SB(layout + 16, (uint32_t)spec.options.size());
    SB(layout + 24, (uint32_t)spec.rows.size());
    SB(layout + 32, (uint32_t)spec.objects.size());
    for (int i = 0; i < 3; i++) SB(layout + 44 + (uint32_t)i, spec.highlight[i]);
    uint32_t items = b.take(44 * (uint32_t)std::max<size_t>(spec.items.size(), 1));
    SW(layout + 4, items);
    for (size_t i = 0; i < spec.items.size(); i++) {
        const text_item_spec& t = spec.items[i];
        uint32_t it = items + 44 * (uint32_t)i;
        // A text of 24 characters or more fills the field and has no terminator; a shorter one
        // ends at the zeroed bytes behind it.
        for (size_t k = 0; k < t.text.size() && k < 24; k++) SB(it + (uint32_t)k, (uint8_t)t.text[k]);
        // Without glyphs both the pointer and the count stay 0, the state in which the buffers
        // have not been made yet.
        if (spec.with_item_glyphs) {
            SW(it + 28, glyph_array(b, t.text, 24));
            SB(it + 24, (uint32_t)std::min<size_t>(t.text.size(), 24));
        }
        SH(it + 32, (uint16_t)t.x);
        SH(it + 34, (uint16_t)t.y);
        SB(it + 38, t.slide);
        SB(it + 39, t.centred);
        SB(it + 40, t.font);
        for (int c = 0; c < 3; c++) SB(it + 41 + (uint32_t)c, t.colour[c]);
    }
    // Labels and options share one 24-byte record format, so one builder serves both lists.
    auto labels = [&b](const std::vector<label_spec>& list) {
        uint32_t a = b.take(24 * (uint32_t)std::max<size_t>(list.size(), 1));
        for (size_t i = 0; i < list.size(); i++) {
            const label_spec& l = list[i];
            uint32_t r = a + 24 * (uint32_t)i;
            SH(r + 0, l.line);
            if (l.with_glyphs) {
                SB(r + 2, (uint32_t)l.text.size());
                SW(r + 4, glyph_array(b, l.text, (uint32_t)l.text.size()));
            }
            SH(r + 8, (uint16_t)l.left);
            SH(r + 10, (uint16_t)l.right);
            SH(r + 12, (uint16_t)l.y);
            for (int c = 0; c < 3; c++) SB(r + 16 + (uint32_t)c, l.colour[c]);
            SB(r + 19, l.slide);
        }
        return a;
    };
    SW(layout + 12, labels(spec.labels));
    SW(layout + 20, labels(spec.options));
    uint32_t rows = b.take(20 * (uint32_t)std::max<size_t>(spec.rows.size(), 1));
    SW(layout + 28, rows);
    for (size_t i = 0; i < spec.rows.size(); i++) {
        const row_spec& r = spec.rows[i];
        uint32_t ra = rows + 20 * (uint32_t)i;
        if (r.with_buffer) {
            uint32_t text = b.take((uint32_t)r.text.size() + 1, 1);
            for (size_t k = 0; k < r.text.size(); k++) SB(text + (uint32_t)k, (uint8_t)r.text[k]);
            SW(ra, text);
        }
        // -1 means the length of the text; other values go in unchanged, negative ones included,
        // so a row can have a length that its buffer does not match.
        SH(ra + 4, (uint16_t)(r.length != -1 ? r.length : (int16_t)r.text.size()));
        SH(ra + 6, (uint16_t)r.left);
        SH(ra + 8, (uint16_t)r.right);
        SH(ra + 10, (uint16_t)r.y);
        for (int c = 0; c < 3; c++) SB(ra + 14 + (uint32_t)c, r.colour[c]);
        // A mark that a test can look for to see whether the code under test has set this byte.
        SB(ra + 17, 0x99);
    }
    uint32_t entries = b.take(16 * (uint32_t)std::max<size_t>(spec.objects.size(), 1));
    SW(layout + 36, entries);
    for (size_t i = 0; i < spec.objects.size(); i++) {
        const object_spec& o = spec.objects[i];
        uint32_t e = entries + 16 * (uint32_t)i;
        SW(e, b.string(o.name));
        SH(e + 4, (uint16_t)o.x);
        SH(e + 6, (uint16_t)o.y);
        SH(e + 8, (uint16_t)o.depth);
        SB(e + 10, o.slide);
        SH(e + 12, o.scale);
    }
    // One zeroed 68-byte state per object. When it is left out the pointer at 40 stays 0, and
    // making the layout's buffers has to allocate the block.
    if (spec.with_object_states && !spec.objects.empty()) SW(layout + 40, b.take(68 * (uint32_t)spec.objects.size()));
    return layout;
}

// ---------------------------------------------------------------------------
// Fonts

void plant_font_slot0(uint32_t at) {
    SW(at, 256);
    SW(at + 4, at + 20);
    for (uint32_t c = 0; c < 256; c++) {
        uint32_t g = at + 20 + 12 * c;
        SH(g, test_width(c));
        SH(g + 2, 12);
        // The bytes after the width and this 12 follow the character code, c in the first four and
        // c + 1 in the next, so a wrong record can be told from its contents. For code 255 the
        // second value wraps to 0.
        for (uint32_t k = 0; k < 4; k++) {
            SB(g + 4 + k, c & 0xFF);
            SB(g + 8 + k, (c + 1) & 0xFF);
        }
    }
    SW(FONT_SLOTS, at);
}

// Returns exactly 75 distinct character codes. The literal has 63, and the loop pads it with codes
// 0xBF to 0xCA.
std::vector<uint32_t> test_charset(void) {
    std::string s = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,:;!?-'\"()/+*#%]^&@=<>[_$";
    while (s.size() < 75) s += (char)(0xC0 + s.size() - 64);
    std::vector<uint32_t> v;
    // The cast to a byte keeps the padding codes positive where char is signed; 0xBF would
    // otherwise become 0xFFFFFFBF.
    for (size_t i = 0; i < 75; i++) v.push_back((uint8_t)s[i]);
    return v;
}

bool font_model::in_set(uint32_t c) const { return std::find(set.begin(), set.end(), c) != set.end(); }

// The distance from a to the b that follows it, or 0 if either is missing from the set. Set and
// width go by the upper-case form but the kerning lookup uses the characters as given, so a pair
// planted for A and B does not apply to a and b.
int32_t font_model::pair(uint32_t a, uint32_t b) const {
    if (!in_set(upper(a)) || !in_set(upper(b))) return 0;
    auto k = kern.find({(uint8_t)a, (uint8_t)b});
    return width(upper(a)) + (k == kern.end() ? 0 : k->second);
}

// The x of each character, starting from the given one. At x 100, "ABC" in fixed spacing gives
// 100, 135 and 170.
std::vector<int32_t> font_model::xs(const std::string& s, int32_t x, bool fixed) const {
    std::vector<int32_t> v;
    for (size_t i = 0; i < s.size(); i++) {
        if (i) x += fixed ? 35 : pair((uint8_t)s[i - 1], (uint8_t)s[i]);
        v.push_back(x);
    }
    return v;
}

// Adds the distances between neighbours and then the last character's own width, so "ABC" in fixed
// spacing measures 105. The string must not be empty, since its last character is read.
int32_t font_model::measure(const std::string& s, bool fixed) const {
    int32_t w = 0;
    for (size_t i = 0; i + 1 < s.size(); i++) w += fixed ? 35 : pair((uint8_t)s[i], (uint8_t)s[i + 1]);
    return w + (fixed ? 35 : last((uint8_t)s.back()));
}

// ---------------------------------------------------------------------------
// The real runtime

void toolkit_runtime::start(const std::vector<data_file_member>& files) {
    gpu_lib::runtime_reset();
    plant_buffer_format();
    plant_cd_library();
    game_system::plant_system_texts();
    guest_data_plant_string("font_name_format", "%s.FNT");
    guest_data_plant_string("image_missing_format", "no file %s");
    guest_data_plant_string("image_no_heap_message", "no heap");
    guest_data_plant_string("image_short_read_message", "read short");
    guest_data_plant_string("background_name_format", "%s.TIM");
    ui_asset_hooks_set_defaults();
    cd_set_defaults();
    cd_forget_environment();
    filedir_set_defaults();
    seen.clear();
    log.clear();
    bound.clear();

    // The vertical-blank wait: one blank a wait; the graphics library's time-outs read the
    // blank counter with mode -1.
    static uint32_t blanks;
    blanks = 0;
    // A negative mode returns the count without waiting. Other modes count one blank and return at
    // once, so code that waits in a loop still sees time pass.
    sandbox_fake(VBLANK_WAIT, [](const sandbox_args& a) {
        if ((int32_t)a.a[0] < 0) {
            R[2] = blanks;
            return;
        }
        blanks++;
        R[2] = 0;
    });

    // The given files are packed into one data file, written to the test's own directory, and the
    // disc layer is pointed at it.
    df = data_file_build({{"SCREENSBIG", files, 0}});
    std::string path = dir.file("ZNQPSX.BIG");
    ASSERT_FALSE(dir.put("ZNQPSX.BIG", std::string(df.image.begin(), df.image.end())).empty());
    ASSERT_EQ(cd_init(path.c_str()), 0);
    call(KERNEL_INIT_HEAP, HEAP_START, HEAP_SIZE);
    call(FS_STARTUP);
    // The guest opens the package by a name in its own memory, so the name is written there first.
    guest_write_string(PACKAGE_NAME, "screens.big");
    call(OPEN_PACKAGE, PACKAGE_NAME);
    // This writes every slot of the service table, so anything else that is to be placed in the
    // table must come after it.
    fill_services();
    call(INPUT_INSTALL);
    plant_frame();
    set_clock(0);
}

// Closes the disc and puts back the defaults of the host-side hooks, so that the next test does
// not inherit this one's.
void toolkit_runtime::stop(void) {
    psx_disc_close();
    cd_set_defaults();
    filedir_set_defaults();
    ui_asset_hooks_set_defaults();
}

// Keeps the host's copy of the clock and the guest word that the code under test reads in step.
void toolkit_runtime::set_clock(uint32_t ms) {
    clock = ms;
    SW(FRAME_CLOCK_WORD, ms);
}

void toolkit_runtime::fill_services(void) {
    // Every slot gets the stub first, so a call through one not named below does nothing instead
    // of jumping to address 0.
    for (uint32_t i = 0; i < SYSTEM_SLOTS; i++) SW(SYSTEM_TABLE + 4 * i, DEFAULT_SLOT);
    // The first number is a byte offset into the table: 28 is slot 7 and 184 is slot 46.
    const std::pair<uint32_t, uint32_t> slots[] = {
        {28, SOUND_SERVICE},          {64, CAR_DRAW_SERVICE},         {68, CAR_WHEELS_SERVICE},
        {80, LOAD_FILE_SERVICE},      {84, FILE_SIZE_SERVICE},        {112, FONT_LOAD_SERVICE},
        {116, FONT_RELEASE_SERVICE},  {120, CHAR_WIDTH_SERVICE},      {124, CHAR_DRAW_SERVICE},
        {128, TEXT_COLOUR_SERVICE},   {144, CLEAR_COLOUR_SERVICE},    {152, TEXTURE_SET_SERVICE},
        {156, FRAME_FLAG_SERVICE},    {160, FRAME_END_SERVICE},       {164, OBJECT_TRANSFORM_SERVICE},
        {168, PROJECTION_SERVICE},    {172, SHOWCASE_BIND_SERVICE},   {176, SHOWCASE_RELEASE_SERVICE},
        {180, SHOWCASE_DRAW_SERVICE}, {184, FRAME_CLOCK_SERVICE},
    };
    for (const auto& s : slots) SW(SYSTEM_TABLE + s.first, s.second);

    // Doubles of what is not built yet (the front-end sound, the car drawer, the showcase
    // services) and of the wheel turn and the frame end, which reach far beyond the toolkit.
    sandbox_fake(SOUND_SERVICE, [this](const sandbox_args& a) {
        seen[SOUND_SERVICE].push_back(a);
        log.push_back("sound " + std::to_string(a.a[0] & 0xFF));
        R[2] = 1;
    });
    sandbox_fake(CAR_DRAW_SERVICE, [this](const sandbox_args& a) {
        seen[CAR_DRAW_SERVICE].push_back(a);
        log.push_back("car " + std::to_string(a.a[0] & 0xFF));
        R[2] = 1;
    });
    sandbox_fake(CAR_WHEELS_SERVICE, [this](const sandbox_args& a) {
        seen[CAR_WHEELS_SERVICE].push_back(a);
        log.push_back("wheels " + std::to_string(a.a[0] & 0xFF) + " " + std::to_string((int32_t)a.a[1]));
    });
    sandbox_fake(FRAME_END_SERVICE, [this](const sandbox_args& a) {
        seen[FRAME_END_SERVICE].push_back(a);
        log.push_back("frame end");
        R[2] = 1;
    });
    sandbox_fake(SHOWCASE_BIND_SERVICE, [this](const sandbox_args& a) {
        seen[SHOWCASE_BIND_SERVICE].push_back(a);
        std::string name = guest_read_string(a.a[1], 64);
        log.push_back("bind " + std::to_string(a.a[0] & 0xFF) + " " + name);
        // Only names listed in showcase_names can be bound. An unknown one returns 0 and leaves
        // the slot's earlier binding in place.
        bool known = std::find(showcase_names.begin(), showcase_names.end(), name) != showcase_names.end();
        if (known) bound[a.a[0] & 0xFF] = name;
        R[2] = known ? 1 : 0;
    });
    sandbox_fake(SHOWCASE_RELEASE_SERVICE, [this](const sandbox_args& a) {
        seen[SHOWCASE_RELEASE_SERVICE].push_back(a);
        R[2] = 1;
    });
    sandbox_fake(SHOWCASE_DRAW_SERVICE, [this](const sandbox_args& a) {
        seen[SHOWCASE_DRAW_SERVICE].push_back(a);
        uint32_t slot = a.a[0] & 0xFF;
        log.push_back("showcase " + std::to_string(slot));
        // A bound slot answers 0x100 plus its number, so slot 0 gives 0x100 and can be told from
        // the 0 of an unbound slot.
        R[2] = bound.count(slot) ? 0x100 + slot : 0;
    });
}

void toolkit_runtime::plant_frame(uint32_t packets, uint32_t ot, uint32_t ot_entries) {
    packet_area = packets;
    ot_area = ot;
    ot_size = ot_entries;
    // Both frame buffers share one ordering table, so a test finds its packets there whichever
    // buffer is being built.
    SW(OT_WORDS, ot);
    SW(OT_WORDS + 4, ot);
    SW(FRAME_STATE + 0x54, 0);          // the build buffer
    SW(FRAME_STATE + 0x6C, packets);    // the packet pointer
    SW(FRAME_STATE + 0x74, 0x8000);     // bytes left
    SW(FRAME_STATE + 0x70, 0);          // the view's base entry
    // Links the table backwards: each entry holds the low 24 bits of the address of the one before
    // it, and entry 0 holds the end mark 0x00FFFFFF. Drawing starts at the highest entry and ends
    // at entry 0.
    for (uint32_t e = 0; e < ot_entries; e++) SW(ot + 4 * e, e == 0 ? 0x00FFFFFFu : (ot + 4 * (e - 1)) & 0x00FFFFFFu);
}

} // namespace widgets_test

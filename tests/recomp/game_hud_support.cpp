/*
 * Prepares guest memory for the HUD tests and records what the HUD code asks of the engine. SetUp
 * resets the runtime, plants tables, fonts and formats, and only then calls install, which wraps
 * engine functions in recorders or replaces them with doubles. Most recorders note the call and
 * pass it on to the function found in the slot, so drawing still takes place. Tests then read the
 * shared log and glyph list through calls, glyphs_of and runs, and use clear to start a new
 * recording.
 */
#include "tests/recomp/game_hud_support.h"

#include <cstdio>

#include "runtime/core/hooks.h"
#include "runtime/guest/hooks.h"
#include "runtime/net/netplay_state.h"
#include "tests/recomp/game_frame_support.h"
#include "tests/support/guest_data.h"
#include "tests/support/guest_library.h"

namespace hud_test {

namespace {

constexpr uint32_t FRAME_STATE = 0x800D23CCu, OT_WORDS = 0x800D0B60u;
constexpr uint32_t OT = 0x80150000u, PACKETS = 0x801A0000u, VIEW_BASE = 100;
// An 8-byte header followed by 256 glyph records of 12 bytes, 3080 bytes per font.
constexpr uint32_t FONT_BLOCK = 8 + 256 * 12;

std::string hex(uint32_t v) {
    char t[16];
    std::snprintf(t, sizeof t, "%x", v);
    return t;
}

} // namespace

// Lets a failed glyph comparison print its fields instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const glyph& g) {
    return os << "{font " << g.font << " code " << g.code << " at " << g.x << "," << g.y << " layer " << g.layer
              << " rgb " << g.r << "," << g.g << "," << g.b << "}";
}

// Loads the four MIPS argument registers, R[4] to R[7], and returns what sandbox_call gives back.
uint32_t HudTest::call(uint32_t addr, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    R[4] = a0;
    R[5] = a1;
    R[6] = a2;
    R[7] = a3;
    return sandbox_call(addr);
}

void HudTest::set_clock(uint32_t ms) { SW(RACE_CLOCK, ms); }

void HudTest::plant_line(uint32_t k, const std::string& text) {
    uint32_t at = TEXT_AREA + 128 * (k % 64);
    // A slot holds 127 characters and the terminator. Longer text goes behind the slots, at 64 *
    // 128 = 0x2000, where each new long line overwrites the one before.
    if (text.size() >= 128) at = TEXT_AREA + 0x2000; // one long line at a time
    guest_write_string(at, text);
    SW(TEXT_LINES + 4 * k, at);
}

// Each font is a count of 256, a pointer to the records just behind the header, and the records
// with width and height as halfwords. Slot 0 has widths that vary by character through width0; the
// other two use 10 throughout.
void HudTest::plant_fonts(void) {
    for (uint32_t slot = 0; slot < 3; slot++) {
        uint32_t f = FONT_AREA + FONT_BLOCK * slot, g = f + 8;
        SW(f, 256);
        SW(f + 4, g);
        for (uint32_t c = 0; c < 256; c++) {
            SH(g + 12 * c, slot == 0 ? width0(c) : 10);
            SH(g + 12 * c + 2, 12);
        }
        SW(FONT_SLOTS + 4 * slot, f);
    }
}

// One word for each character from 32 to 58. Everything starts at case 14, which leaves the
// character alone; then '0' to '9' take cases 0 to 9 and the four signs cases 10 to 13. ':' fills
// the last word, index 26.
std::vector<uint32_t> HudTest::digit_table(void) {
    std::vector<uint32_t> t(27, DIGIT_CASES[14]);
    for (uint32_t d = 0; d < 10; d++) t['0' + d - 32] = DIGIT_CASES[d];
    t[':' - 32] = DIGIT_CASES[10];
    t['.' - 32] = DIGIT_CASES[11];
    t['-' - 32] = DIGIT_CASES[12];
    t['/' - 32] = DIGIT_CASES[13];
    return t;
}

// Plants the texts that the HUD code reads from guest data. The time format takes its two decimals
// as separate digits, so 1, 5, 3 and 4 give 1:05.34.
void HudTest::plant_formats(void) {
    guest_data_plant_string("hud_number_format", "%d");
    guest_data_plant_string("hud_pair_format", "%d/%d");
    guest_data_plant_string("hud_time_format", "%d:%02d.%d%d");
    guest_data_plant_string("results_caption_format", "POS");
    guest_data_plant_string("results_text_format", "%s");
    guest_data_plant_string("stunt_score_format", "%d %s");
    guest_data_plant_string("stunt_units_format", "x%d %s");
    guest_data_plant_string("frame_rate_format", "%d FPS");
    guest_data_plant_string("results_no_time_text", "--:--.--");
    guest_data_plant_string("hud_font_name_0", "HUDTEXT");
    guest_data_plant_string("hud_font_name_1", "HUDPANEL");
    guest_data_plant_string("hud_font_name_2_single", "GAUGE1");
    guest_data_plant_string("hud_font_name_2_split", "GAUGE2");
    guest_data_plant_values("stunt_line_order", {0, 1, 2});
    guest_data_plant_values("digit_font_table", digit_table());
}

// A negative local means offline, 0 the host and 1 the joining side, which also becomes local
// player 1.
void HudTest::go_online(int local) {
    multiplayer_race_mode = local >= 0;
    net.options.mode = local == 1 ? NETPLAY_MODE_JOIN : local == 0 ? NETPLAY_MODE_HOST : NETPLAY_MODE_NONE;
    net.local_player = local == 1 ? 1 : 0;
}

// The reset comes first because it would undo anything planted earlier. install follows the
// engine's own install, so that the recorders wrap the functions then in the slots, and clear
// comes last to drop whatever the set-up logged.
void HudTest::SetUp() {
    guest_runtime_reset();
    plant_buffer_format();
    frame_hooks_set_defaults();
    go_online(-1);
    call(ENGINE_INSTALL);
    // Points the audio table's first word at EFFECT, the address whose double in install logs the
    // call.
    SW(AUDIO_TABLE, EFFECT);
    SW(RANDOM_SEED, 0x2468ACE1u);
    // The frame the glyphs are built in, the projection's tables.
    SW(OT_WORDS, OT);
    SW(FRAME_STATE + 0x54, 0);
    SW(FRAME_STATE + 0x70, VIEW_BASE);
    // 0x00FFFFFF is the end mark of a PlayStation primitive list, so every ordering-table entry
    // starts as an empty list.
    for (uint32_t e = 0; e < 2048; e++) SW(OT + 4 * e, 0x00FFFFFFu);
    frame_test::plant_root_table();
    frame_test::fake_sine();
    plant_fonts();
    plant_formats();
    // Gives 1 at the end of a string, -3 between 'A' and 'V' and 0 elsewhere, so a test can tell
    // whether the next character was passed on. Tests may assign another function, as the double
    // calls this member each time.
    kerning = [](uint32_t c, uint32_t next) { return next == 0 ? 1 : (c == 'A' && next == 'V') ? -3 : 0; };
    message_variants = {"STUNT"};
    message_numbers.clear();
    install();
    clear();
}

// The network state and the frame hooks live in host globals, which would otherwise carry over
// into the next test.
void HudTest::TearDown() {
    go_online(-1);
    frame_hooks_set_defaults();
}

// Also resets the packet pointer and the space value beside it, so each recording starts with the
// same packet area.
void HudTest::clear(void) {
    log.clear();
    glyphs.clear();
    SW(FRAME_STATE + 0x6C, PACKETS);
    SW(FRAME_STATE + 0x74, 132600);
}

// Matches the start of the line only, and not whole words: "font load 1" would also find "font
// load 10".
std::vector<std::string> HudTest::calls(const std::string& prefix) const {
    std::vector<std::string> v;
    for (const auto& l : log)
        if (l.rfind(prefix, 0) == 0) v.push_back(l);
    return v;
}

std::vector<glyph> HudTest::glyphs_of(uint32_t font) const {
    std::vector<glyph> v;
    for (const auto& g : glyphs)
        if (g.font == font) v.push_back(g);
    return v;
}

// Joins font 0 glyphs back into strings. A new run starts when y or the colour changes or x moves
// left, and it keeps the first glyph's position. Two texts drawn left to right on one line in one
// colour thus come back as a single run.
std::vector<text_run> HudTest::runs(void) const {
    std::vector<text_run> v;
    for (const auto& g : glyphs) {
        if (g.font != 0) continue;
        if (v.empty() || v.back().y != g.y || v.back().r != g.r || v.back().g != g.g || v.back().b != g.b ||
            g.x < v.back().x)
            v.push_back({"", g.x, g.y, g.r, g.g, g.b});
        v.back().text += (char)g.code;
    }
    return v;
}

void HudTest::log_call(uint32_t addr, const std::string& name, bool pass) {
    // The slot is read before the fake goes in, since afterwards it would no longer lead to the
    // real function. Without pass the call is only logged.
    void (*real)(void) = pass ? *psx_slot(addr) : nullptr;
    sandbox_fake(addr, [this, name, real](const sandbox_args& a) {
        log.push_back(name);
        if (real) {
            for (int i = 0; i < 4; i++) R[4 + i] = a.a[i];
            real();
        }
    });
}

void HudTest::install(void) {
    // Pass-through records of the engine services.
    static uint32_t red, green, blue;
    // The colour of the last COLOUR call, shared by the two recorders below so that each glyph is
    // stored with the colour in force. Static storage keeps it alive after install returns.
    red = green = blue = 0;
    void (*glyph_real)(void) = *psx_slot(GLYPH);
    sandbox_fake(GLYPH, [this, glyph_real](const sandbox_args& a) {
        // Font, code and layer are cut to a byte, and x and y are read as signed halfwords, so
        // 0xFFF0 is recorded as -16. The layer is the fifth argument and so comes from the stack.
        glyphs.push_back({a.a[0] & 0xFF, a.a[1] & 0xFF, (int16_t)a.a[2], (int16_t)a.a[3], a.stack(0) & 0xFF, red,
                          green, blue});
        log.push_back("glyph");
        for (int i = 0; i < 4; i++) R[4 + i] = a.a[i];
        glyph_real();
    });
    void (*colour_real)(void) = *psx_slot(COLOUR);
    sandbox_fake(COLOUR, [this, colour_real](const sandbox_args& a) {
        red = a.a[0];
        green = a.a[1];
        blue = a.a[2];
        log.push_back("colour " + std::to_string(red) + " " + std::to_string(green) + " " + std::to_string(blue));
        for (int i = 0; i < 4; i++) R[4 + i] = a.a[i];
        colour_real();
    });
    // Wraps one function so that its line is built before the real one runs and shows the
    // arguments and guest memory as the caller left them. The four registers are then loaded again
    // for the real call.
    auto record = [this](uint32_t addr, std::function<std::string(const sandbox_args&)> name) {
        void (*real)(void) = *psx_slot(addr);
        sandbox_fake(addr, [this, real, name](const sandbox_args& a) {
            log.push_back(name(a));
            for (int i = 0; i < 4; i++) R[4 + i] = a.a[i];
            real();
        });
    };
    auto s16 = [](uint32_t v) { return std::to_string((int16_t)v); };
    record(GLYPH_WIDTH, [](const sandbox_args& a) { return "width " + std::string(1, (char)a.a[1]); });
    record(FONT_LOAD, [](const sandbox_args& a) {
        return "font load " + std::to_string(a.a[0]) + " " + guest_read_string(a.a[1], 32);
    });
    record(FONT_RELEASE, [](const sandbox_args& a) { return "font release " + std::to_string(a.a[0]); });
    record(VIEW_OPEN, [s16](const sandbox_args& a) {
        return "view " + s16(a.a[0]) + " " + s16(a.a[1]) + " " + s16(a.a[2]) + " " + s16(a.a[3]);
    });
    record(BLACK_BAR, [s16](const sandbox_args& a) {
        return "bar " + s16(a.a[0]) + " " + s16(a.a[1]) + " " + s16(a.a[2]) + " " + s16(a.a[3]);
    });
    record(PROJECTION, [](const sandbox_args& a) {
        return "projection " + std::to_string(a.a[0]) + " " + std::to_string(a.a[1]);
    });
    record(FRAME_BEGIN, [](const sandbox_args&) { return std::string("frame begin"); });
    record(FRAME_END, [](const sandbox_args&) { return std::string("frame end"); });
    record(MARK, [](const sandbox_args&) { return std::string("mark"); });
    record(COUNTERS, [](const sandbox_args&) { return std::string("counters"); });
    record(SCREEN_W, [](const sandbox_args&) { return std::string("screen width"); });
    record(SCREEN_H, [](const sandbox_args&) { return std::string("screen height"); });
    sandbox_fake(FM_FRAME_BEGIN);
    sandbox_fake(FM_FRAME_END);
    sandbox_fake(TRACK_BATCH);

    // Doubles.
    sandbox_fake(ACTOR_GET, [](const sandbox_args& a) { R[2] = actor(a.a[0] & 0xFFu); });
    sandbox_fake(ACTOR_PASS, [this](const sandbox_args& a) { log.push_back("actor pass " + std::to_string(a.a[0])); });
    sandbox_fake(LOOSE_HANDOFF, [this](const sandbox_args&) { log.push_back("loose"); });
    // The result is cut to a byte, so -3 reaches the caller as 0xFD.
    sandbox_fake(KERNING, [this](const sandbox_args& a) { R[2] = (uint8_t)kerning(a.a[1] & 0xFF, a.a[2] & 0xFF); });
    sandbox_fake(MESSAGE_TEXT, [this](const sandbox_args& a) {
        message_numbers.push_back(a.a[0]);
        uint32_t out = a.a[1];
        // Draws from the guest's own random function, so a message advances the seed as well as
        // choosing a variant. message_variants must not be empty, because its size is the divisor
        // below.
        uint32_t r = guest_call(RANDOM_BELOW, (uint32_t)message_variants.size());
        const std::string& text = message_variants[r % message_variants.size()];
        guest_write_string(out, text);
        // Returns the length of the text without its terminator.
        R[2] = (uint32_t)text.size();
    });
    sandbox_fake(CAR_DRAW_FLAG, [this](const sandbox_args& a) {
        log.push_back("car " + std::to_string(a.a[0]) + " " + std::to_string(a.a[1]));
    });
    // The first three arguments after the position are addresses of axes, read at the time of the
    // call; the fifth argument comes from the stack.
    sandbox_fake(WORLD_VIEW, [this](const sandbox_args& a) {
        // The camera's position x and its three axes' first words, as the views read them.
        log.push_back("world " + std::to_string(a.stack(0)) + " at " + hex(LW(a.a[0])) + " axes " + hex(LW(a.a[1])) +
                      " " + hex(LW(a.a[2])) + " " + hex(LW(a.a[3])));
    });
    sandbox_fake(EFFECT, [this](const sandbox_args& a) {
        log.push_back("effect " + std::to_string(a.a[0]) + " " + std::to_string(a.a[1]) + " " +
                      std::to_string(a.a[2]) + " " + std::to_string(a.a[3]));
    });
}

} // namespace hud_test

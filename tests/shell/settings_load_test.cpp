// Building the settings record from the environment: defaults, ranges, window sizes,
// presets, bindings and the migration of outdated layouts.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/shell/settings.h"

namespace {
const char* const touched[] = {
    "SK_WINDOW", "SK_SCALE", "SK_FULLSCREEN", "SK_ASPECT", "SK_VSYNC", "SK_ORIGINAL_ASSETS",
    "SK_RENDER_FPS", "SK_DISPLAY", "SK_PRESET", "SK_RES", "SK_FILTER", "SK_DITHER", "SK_SMOOTH",
    "SK_SFXBOOST", "SK_MUSICEND", "SK_ANIM_SYNC", "SK_INPUT", "SK_LOCAL_PLAY", "SK_STICK",
    "SK_STICK2",
};
const char* const actions[14] = {"UP", "DOWN", "LEFT", "RIGHT", "CROSS", "CIRCLE", "SQUARE",
                                 "TRIANGLE", "L1", "R1", "L2", "R2", "START", "SELECT"};

void clear_env() {
    for (const char* k : touched) ::unsetenv(k);
    for (const char* prefix : {"KEY_", "PAD_", "KEY2_", "PAD2_"})
        for (const char* a : actions) ::unsetenv((std::string(prefix) + a).c_str());
}

int bloom_calls, bloom_level, shader_off_calls;
void fake_bloom(int level) {
    bloom_calls++;
    bloom_level = level;
}
void fake_shader_off(void) { shader_off_calls++; }

// No keyboard layout known, as before SDL's video starts (whatever ran before in this
// process): a name of one character is the key at its place on a US keyboard.
int load_no_layout_scancode(int32_t) { return 0; }
int32_t load_no_layout_key(int) { return 0; }

class SettingsLoad : public ::testing::Test {
protected:
    void SetUp() override {
        settings_reset();
        clear_env();
        settings_hooks.key_scancode = load_no_layout_scancode;
        settings_hooks.scancode_key = load_no_layout_key;
        bloom_calls = shader_off_calls = 0;
        bloom_level = -1;
        settings_hooks.bloom_set = fake_bloom;
        settings_hooks.shader_disable = fake_shader_off;
    }
    void TearDown() override {
        clear_env();
        settings_hooks_set_defaults();
    }
    static void set(const char* k, const char* v) { ::setenv(k, v, 1); }
};

// The defaults of the settings table, written out field by field.
cfg_t expected_defaults() {
    cfg_t c;
    std::memset(&c, 0, sizeof c);
    c.window_size = 6;
    c.fullscreen = 2;
    c.aspect = 2;
    c.vsync = 1;
    c.original_assets = 0;
    c.render_fps = 60;
    c.display = 0;
    c.preset = 1;
    c.res = 0;
    c.filter = 1;
    c.dither = 0;
    c.smooth = 1;
    c.sfxboost = 0;
    c.musicend = 1;
    c.anim_sync = 1;
    const int32_t k1[14] = {82, 81, 4, 7, 26, 6, 22, 23, 225, 21, 20, 8, 40, 42};
    const int32_t k2[14] = {96, 93, 92, 94, 98, 99, 89, 90, 95, 97, 84, 85, 88, 86};
    const int32_t pd[14] = {11, 12, 13, 14, 0, 1, 2, 3, 9, 10, 100, 101, 6, 4};
    std::memcpy(c.keys, k1, sizeof k1);
    std::memcpy(c.keys2, k2, sizeof k2);
    std::memcpy(c.pads, pd, sizeof pd);
    std::memcpy(c.pads2, pd, sizeof pd);
    c.stick = 1;
    c.input = 0;
    c.local_play = 0;
    c.stick2 = 1;
    return c;
}

void expect_cfg_eq(const cfg_t& want, const cfg_t& got) {
    const int32_t* w = reinterpret_cast<const int32_t*>(&want);
    const int32_t* g = reinterpret_cast<const int32_t*>(&got);
    for (int i = 0; i < 75; i++) EXPECT_EQ(w[i], g[i]) << "field " << i + 1;
}

// A kept character where the layout gives none is read at its place on a US keyboard: a
// letter of either case, a digit, a sign beside them; a character a US keyboard lacks has
// no key.
TEST_F(SettingsLoad, AKeptCharacterWithoutALayoutIsAtItsUsPlace) {
    const struct {
        uint32_t code;
        int place;
    } rows[] = {
        {'a', SDL_SCANCODE_A}, {'Z', SDL_SCANCODE_Z},       {'1', SDL_SCANCODE_1},     {'9', SDL_SCANCODE_9},
        {'0', SDL_SCANCODE_0}, {'-', SDL_SCANCODE_MINUS},   {'`', SDL_SCANCODE_GRAVE}, {'/', SDL_SCANCODE_SLASH},
        {' ', 0},              {0xF6 /* o with dieresis */, 0}, {0x416 /* Cyrillic Zhe */, 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(settings_key_scancode(SETTINGS_KEY_CHARACTER | int32_t(r.code)), r.place) << std::hex << r.code;
}

TEST_F(SettingsLoad, EmptyEnvironmentGivesTheDefaults) {
    settings_load();
    expect_cfg_eq(expected_defaults(), cfg);
    EXPECT_EQ(win_configured, 0);
    EXPECT_EQ(bloom_calls, 0);
    int w, h;
    settings_window_size(&w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
}

TEST_F(SettingsLoad, FieldLayoutIsTheFixedOrder) {
    // Neighbours of the online block copy rely on these positions (1-based field numbers).
    EXPECT_EQ(offsetof(cfg_t, window_size) / 4 + 1, 1u);
    EXPECT_EQ(offsetof(cfg_t, anim_sync) / 4 + 1, 15u);
    EXPECT_EQ(offsetof(cfg_t, keys) / 4 + 1, 16u);
    EXPECT_EQ(offsetof(cfg_t, pads) / 4 + 1, 30u);
    EXPECT_EQ(offsetof(cfg_t, stick) / 4 + 1, 44u);
    EXPECT_EQ(offsetof(cfg_t, input) / 4 + 1, 45u);
    EXPECT_EQ(offsetof(cfg_t, local_play) / 4 + 1, 46u);
    EXPECT_EQ(offsetof(cfg_t, keys2) / 4 + 1, 47u);
    EXPECT_EQ(offsetof(cfg_t, pads2) / 4 + 1, 61u);
    EXPECT_EQ(offsetof(cfg_t, stick2) / 4 + 1, 75u);
}

TEST_F(SettingsLoad, NumbersTakeTheirRangesAndFallbacks) {
    struct Case {
        const char* key;
        const char* value;
        int32_t cfg_t::*field;
        int32_t want;
    };
    const Case cases[] = {
        {"SK_FULLSCREEN", "0", &cfg_t::fullscreen, 0},
        {"SK_FULLSCREEN", "1", &cfg_t::fullscreen, 1},
        {"SK_FULLSCREEN", "3", &cfg_t::fullscreen, 2},
        {"SK_FULLSCREEN", "-1", &cfg_t::fullscreen, 2},
        {"SK_FULLSCREEN", "", &cfg_t::fullscreen, 2},
        {"SK_ASPECT", "3", &cfg_t::aspect, 3},
        {"SK_ASPECT", "0", &cfg_t::aspect, 0},
        {"SK_ASPECT", "4", &cfg_t::aspect, 2},
        {"SK_DISPLAY", "-3", &cfg_t::display, 0},
        {"SK_DISPLAY", "7", &cfg_t::display, 7}, // kept; mapped later by the display index
        {"SK_VSYNC", "0", &cfg_t::vsync, 0},
        {"SK_VSYNC", "5", &cfg_t::vsync, 1},
        {"SK_VSYNC", "-2", &cfg_t::vsync, 1},
        {"SK_ORIGINAL_ASSETS", "1", &cfg_t::original_assets, 1},
        {"SK_ORIGINAL_ASSETS", "9", &cfg_t::original_assets, 1},
        {"SK_RENDER_FPS", "90", &cfg_t::render_fps, 60},
        {"SK_RENDER_FPS", "0", &cfg_t::render_fps, 0},
        {"SK_RENDER_FPS", "120", &cfg_t::render_fps, 120},
        {"SK_RENDER_FPS", "144", &cfg_t::render_fps, 144},
        {"SK_ANIM_SYNC", "0", &cfg_t::anim_sync, 0},
        {"SK_ANIM_SYNC", "7", &cfg_t::anim_sync, 7}, // taken as written
        {"SK_MUSICEND", "2", &cfg_t::musicend, 2},
        {"SK_MUSICEND", "3", &cfg_t::musicend, 1},
        {"SK_SFXBOOST", "-5", &cfg_t::sfxboost, 0},
        {"SK_SFXBOOST", "12", &cfg_t::sfxboost, 12},
        {"SK_SFXBOOST", "30", &cfg_t::sfxboost, 24},
        {"SK_LOCAL_PLAY", "2", &cfg_t::local_play, 2},
        {"SK_LOCAL_PLAY", "3", &cfg_t::local_play, 0},
        {"SK_INPUT", "1", &cfg_t::input, 1},
        {"SK_INPUT", "-1", &cfg_t::input, 0},
        {"SK_STICK", "0", &cfg_t::stick, 0},
        {"SK_STICK", "4", &cfg_t::stick, 1},
        {"SK_STICK2", "0", &cfg_t::stick2, 0},
        // numbers are read as the start of the text; no digits keeps the default
        {"SK_RENDER_FPS", " 120 Hz", &cfg_t::render_fps, 120},
        {"SK_FULLSCREEN", "on", &cfg_t::fullscreen, 2},
        {"SK_VSYNC", "off", &cfg_t::vsync, 1},
        {"SK_SFXBOOST", "99999999999999999999", &cfg_t::sfxboost, 24}, // saturates
        {"SK_DISPLAY", "-99999999999999999999", &cfg_t::display, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        clear_env();
        set(c.key, c.value);
        settings_load();
        EXPECT_EQ(cfg.*c.field, c.want);
    }
}

TEST_F(SettingsLoad, WindowSizeFromWindowOrScale) {
    struct Case {
        const char* window; // null: unset
        const char* scale;
        int w, h;
        int configured;
    };
    // A size given but refused is the default size and counts as the player's (the monitor's
    // largest mode does not replace it).
    const Case cases[] = {
        {"1366x768", nullptr, 1366, 768, 1},
        {"1366x768", "2", 1366, 768, 1}, // SK_WINDOW wins
        {"300x200", "3", 960, 720, 1},   // too small, SK_SCALE is tried next
        {"320x239", nullptr, 1280, 720, 1},
        {"1280 x720", nullptr, 1280, 720, 1}, // not "%dx%d"
        {"1280x", nullptr, 1280, 720, 1},
        {"1024X600", nullptr, 1024, 600, 1}, // as the options page shows sizes
        {"16384x16384", nullptr, 16384, 16384, 1},
        {"100000x100000", nullptr, 1280, 720, 1}, // larger than any window
        {"16385x600", "2", 640, 480, 1},
        {nullptr, "3", 960, 720, 1},
        {nullptr, "51", 16320, 12240, 1},
        {nullptr, "52", 1280, 720, 1}, // 16640 wide
        {nullptr, "100000", 1280, 720, 1},
        {nullptr, "0", 1280, 720, 1},
        {nullptr, "-2", 1280, 720, 1},
        {nullptr, "99999999", 1280, 720, 1}, // 320n would not fit an int
        {"640x480junk", nullptr, 640, 480, 1},
        {"", "", 1280, 720, 0}, // empty is not given
        {nullptr, nullptr, 1280, 720, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.window ? c.window : "-") + " / " + (c.scale ? c.scale : "-"));
        clear_env();
        if (c.window) set("SK_WINDOW", c.window);
        if (c.scale) set("SK_SCALE", c.scale);
        settings_load();
        int w, h;
        settings_window_size(&w, &h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(win_configured, c.configured);
    }
}

TEST_F(SettingsLoad, NewWindowSizesAreAddedWithPlainOrNativeLabels) {
    EXPECT_EQ(find_or_add_win(1280, 720, 0), 6);
    EXPECT_EQ(nwins, 21);
    set("SK_WINDOW", "1000x700");
    settings_load();
    EXPECT_EQ(cfg.window_size, 21);
    EXPECT_STREQ(wins[21].label, "1000x700");
    EXPECT_EQ(find_or_add_win(1000, 700, 1), 21); // found again, not added twice
    EXPECT_EQ(find_or_add_win(5120, 2880, 1), 22);
    EXPECT_STREQ(wins[22].label, "5120x2880 (Native)");
    EXPECT_EQ(nwins, 23);
    EXPECT_EQ(custom_win_count, 2);
    // the built-in labels
    EXPECT_STREQ(wins[0].label, "640x480");
    EXPECT_STREQ(wins[6].label, "1280x720 (720p)");
    EXPECT_STREQ(wins[17].label, "3840x2160 (4K)");
    EXPECT_STREQ(wins[20].label, "3840x1600 (21:9)");
}

TEST_F(SettingsLoad, WithoutRoomTheLargestSizeInsideIsChosen) {
    // Eight added sizes use up the room for custom entries.
    for (int i = 0; i < 8; i++) EXPECT_EQ(find_or_add_win(700 + i, 500, 0), 21 + i);
    EXPECT_EQ(nwins, 29);
    struct Case {
        int w, h, want;
    };
    const Case cases[] = {
        {1300, 730, 6},  // 1280x720: gap 20 + 10; 1024x768 does not fit
        {1366, 800, 8},  // 1366x768 (gap 32) beats 1280x800 (gap 86)
        {1000, 10000, 2}, // 960x720: 40 + 9280 = 9320 beats 800x600 (9600) and 707x500 (9793)
        {710, 505, 28},  // the added 707x500 fits best
        {300, 300, 6},   // nothing fits: the default entry
        {641, 480, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(find_or_add_win(c.w, c.h, 0), c.want);
    }
    EXPECT_EQ(nwins, 29);
    // Too small to add, even with room: the fit rule too.
    settings_reset();
    EXPECT_EQ(find_or_add_win(319, 5000, 0), 6);
    EXPECT_EQ(find_or_add_win(700, 239, 0), 6);
    EXPECT_EQ(nwins, 21);
}

TEST_F(SettingsLoad, TieOnTheFitGapTakesTheFirstEntry) {
    EXPECT_EQ(find_or_add_win(500, 400, 0), 21);
    EXPECT_EQ(find_or_add_win(400, 500, 0), 22);
    for (int i = 0; i < 6; i++) find_or_add_win(330 + i, 250, 0);
    // 600x600: 500x400 and 400x500 both leave 100 + 200 = 300; 640x480 is too wide and the
    // 33x x 250 entries leave at least 265 + 350.
    EXPECT_EQ(find_or_add_win(600, 600, 0), 21);
    // 2000x1500: 1920x1200 leaves 80 + 300 = 380, 1920x1080 500, 1680x1050 770.
    EXPECT_EQ(find_or_add_win(2000, 1500, 0), 13);
}

TEST_F(SettingsLoad, PresetsSetTheirFourFields) {
    struct Case {
        const char* preset; // null: unset
        const char* res;
        const char* filter;
        int want_preset, want_res, filter_, dither, smooth;
        bool performance_calls;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, 1, 0, 1, 0, 1, false},
        {"0", nullptr, nullptr, 0, 1, 0, 1, 0, false},
        {"1", nullptr, nullptr, 1, 0, 1, 0, 1, false},
        {"2", nullptr, nullptr, 2, 2, 0, 0, 1, true},
        {"3", nullptr, nullptr, 3, 0, 1, 0, 1, false},  // Custom starts from Modern
        {"7", nullptr, nullptr, 3, 0, 1, 0, 1, false},
        {"-1", nullptr, nullptr, 3, 0, 1, 0, 1, false},
        {"", nullptr, nullptr, 1, 0, 1, 0, 1, false},   // empty: as absent
        {"2", "720", nullptr, 3, 4, 0, 0, 1, true},     // Custom, 720 lines, still switched off
        {"2", "480", nullptr, 2, 2, 0, 0, 1, true},     // same value: stays Performance
        {"0", "240", "0", 0, 1, 0, 1, 0, false},
        {"0", nullptr, "1", 3, 1, 1, 1, 0, false},
        {"1", "300", nullptr, 1, 0, 1, 0, 1, false},    // unknown lines: match window
        {"0", "300", nullptr, 3, 0, 0, 1, 0, false},
        {"1", "4320", nullptr, 3, 10, 1, 0, 1, false},
        {"1", nullptr, "", 3, 0, 0, 0, 1, false},       // empty override reads 0
        {"1", "", nullptr, 1, 0, 1, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preset ? c.preset : "-") + " res " + (c.res ? c.res : "-") +
                     " filter " + (c.filter ? c.filter : "-"));
        clear_env();
        bloom_calls = shader_off_calls = 0;
        if (c.preset) set("SK_PRESET", c.preset);
        if (c.res) set("SK_RES", c.res);
        if (c.filter) set("SK_FILTER", c.filter);
        settings_load();
        EXPECT_EQ(cfg.preset, c.want_preset);
        EXPECT_EQ(cfg.res, c.want_res);
        EXPECT_EQ(cfg.filter, c.filter_);
        EXPECT_EQ(cfg.dither, c.dither);
        EXPECT_EQ(cfg.smooth, c.smooth);
        EXPECT_EQ(bloom_calls, c.performance_calls ? 1 : 0);
        EXPECT_EQ(shader_off_calls, c.performance_calls ? 1 : 0);
        if (c.performance_calls) {
            EXPECT_EQ(bloom_level, 0);
        }
    }
}

TEST_F(SettingsLoad, DitherAndSmoothOverridesMakeCustom) {
    set("SK_PRESET", "1");
    set("SK_DITHER", "5");
    settings_load();
    EXPECT_EQ(cfg.dither, 1);
    EXPECT_EQ(cfg.preset, 3);
    clear_env();
    set("SK_PRESET", "0");
    set("SK_SMOOTH", "1");
    settings_load();
    EXPECT_EQ(cfg.smooth, 1);
    EXPECT_EQ(cfg.preset, 3);
}

TEST_F(SettingsLoad, ResolutionLinesFollowTheTable) {
    const int lines[11] = {0, 240, 480, 540, 720, 960, 1080, 1440, 2160, 2880, 4320};
    for (int i = 0; i < 11; i++) {
        cfg.res = i;
        EXPECT_EQ(settings_res_lines(777), i == 0 ? 777 : lines[i]) << i;
    }
    cfg.res = 11; // out of the table: as "Match window"
    EXPECT_EQ(settings_res_lines(777), 777);
    cfg.res = -1;
    EXPECT_EQ(settings_res_lines(500), 500);
    EXPECT_STREQ(ress[0].label, "Match window");
    EXPECT_STREQ(ress[1].label, "240p (original)");
    EXPECT_STREQ(ress[10].label, "4320p (8K)");
    EXPECT_STREQ(looks[2], "Performance");
}

TEST_F(SettingsLoad, BindingsByNameNoneAndUnknown) {
    set("KEY_CROSS", "none");
    set("KEY_CIRCLE", "NoSuchKey"); // unknown: the default (C, 6)
    set("KEY_L1", "Left Ctrl");
    set("KEY_UP", "");              // empty: the default
    set("PAD_L2", "righttrigger");
    set("PAD_R2", "lefttrigger");
    set("PAD_UP", "none");
    set("PAD_CROSS", "bogus");      // unknown: the default (a, 0)
    set("PAD_START", "guide");
    set("KEY2_UP", "Keypad 9");
    set("PAD2_SELECT", "touchpad");
    settings_load();
    EXPECT_EQ(cfg.keys[4], 0);
    EXPECT_EQ(cfg.keys[5], 6);
    EXPECT_EQ(cfg.keys[8], 224);
    EXPECT_EQ(cfg.keys[0], 82);
    EXPECT_EQ(cfg.pads[10], 101);
    EXPECT_EQ(cfg.pads[11], 100);
    EXPECT_EQ(cfg.pads[0], -1);
    EXPECT_EQ(cfg.pads[4], 0);
    EXPECT_EQ(cfg.pads[12], 5);
    EXPECT_EQ(cfg.keys2[0], 97);
    EXPECT_EQ(cfg.pads2[13], 20);
    // player 1 and 2 are independent
    EXPECT_EQ(cfg.keys2[4], 98);
    EXPECT_EQ(cfg.pads2[0], 11);
}

// Keys of German, Turkish and French keyboards that SDL names by their characters (no
// scancode has those names) are bound by the character and named as they were read; a name
// SDL does not take back is refused and the default kept.
TEST_F(SettingsLoad, KeysNamedByTheirCharactersAreTakenAndNamedAsRead) {
    struct row {
        const char* name;
        int32_t binding; // 0: refused, the default kept
    } rows[] = {
        {"\xC3\xB6", SETTINGS_KEY_CHARACTER | 0xF6},   // ö
        {"\xC3\xA4", SETTINGS_KEY_CHARACTER | 0xE4},   // ä
        {"\xC3\xBC", SETTINGS_KEY_CHARACTER | 0xFC},   // ü
        {"\xC3\x9F", SETTINGS_KEY_CHARACTER | 0xDF},   // ß
        {"\xC3\xA9", SETTINGS_KEY_CHARACTER | 0xE9},   // é
        {"\xC4\xB1", SETTINGS_KEY_CHARACTER | 0x131},  // ı
        {"\xC5\x9F", SETTINGS_KEY_CHARACTER | 0x15F},  // ş
        {"\xC4\x9F", SETTINGS_KEY_CHARACTER | 0x11F},  // ğ
        {"\xC4\xB0", SETTINGS_KEY_CHARACTER | 0x130},  // İ
        {"\xC3\x96", SETTINGS_KEY_CHARACTER | 0xD6},   // Ö, named as written
        {"<", SETTINGS_KEY_CHARACTER | '<'},            // the key beside a German Left Shift
        {";", 51},                                      // a scancode's name wins
        {"Semicolon", 0},                               // not SDL's name of that scancode
        {"\xC3\xB6\xC3\xB6", 0},                       // two characters
        {"\xC3", 0},                                    // cut
        {"\xC3\x41", 0},                                // no UTF-8
        {"\x01", 0},                                    // a control character
        {"\xED\xA0\x80", 0},                            // a surrogate
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        clear_env();
        set("KEY_CROSS", r.name);
        set("KEY2_SELECT", r.name);
        settings_load();
        const int32_t want = r.binding ? r.binding : def_key[4];
        EXPECT_EQ(cfg.keys[4], want);
        EXPECT_EQ(cfg.keys2[13], r.binding ? r.binding : def_key2[13]);
        if (r.binding & SETTINGS_KEY_CHARACTER) { EXPECT_STREQ(settings_key_name(cfg.keys[4]), r.name); }
        char instead[128];
        EXPECT_EQ(settings_check_value("KEY_CROSS", r.name, instead, sizeof instead), r.binding ? 1 : 0);
    }
}

void set_layout(const char* prefix, const int32_t* values, bool pad) {
    for (int i = 0; i < 14; i++) {
        const char* name;
        if (pad) name = values[i] == 100 ? "lefttrigger" : values[i] == 101 ? "righttrigger"
                                                                             : settings_pad_name(values[i]);
        else name = settings_key_name(values[i]);
        ::setenv((std::string(prefix) + actions[i]).c_str(), name, 1);
    }
}

TEST_F(SettingsLoad, OutdatedLayoutsFoundWholeBecomeTheDefaults) {
    const int32_t old_keys[14] = {82, 81, 80, 79, 4, 6, 29, 26, 20, 21, 224, 44, 40, 42};
    const int32_t old_pad[14] = {11, 12, 13, 14, 101, 3, 100, 10, 9, 4, 1, 0, 6, 4};
    cfg_t want = expected_defaults();
    set_layout("KEY_", old_keys, false);
    set_layout("PAD_", old_pad, true);
    set_layout("PAD2_", old_pad, true);
    set_layout("KEY2_", old_keys, false); // player 2's keys are never migrated
    settings_load();
    EXPECT_EQ(0, std::memcmp(cfg.keys, want.keys, sizeof cfg.keys));
    EXPECT_EQ(0, std::memcmp(cfg.pads, want.pads, sizeof cfg.pads));
    EXPECT_EQ(0, std::memcmp(cfg.pads2, want.pads2, sizeof cfg.pads2));
    EXPECT_EQ(0, std::memcmp(cfg.keys2, old_keys, sizeof old_keys));

    // one place different: the layout is the player's own and stays
    clear_env();
    int32_t almost[14];
    std::memcpy(almost, old_keys, sizeof almost);
    almost[13] = 43; // Tab
    set_layout("KEY_", almost, false);
    settings_load();
    EXPECT_EQ(0, std::memcmp(cfg.keys, almost, sizeof almost));
}

// A key or button bound to two actions of a player is kept by the first in the actions'
// order; the later one takes its default where that is free, else none. The players' tables
// are apart: one key may be player 1's and player 2's.
TEST_F(SettingsLoad, AKeyOrButtonBoundTwiceIsKeptByTheFirstAction) {
    struct row {
        const char* key;
        const char* value;
        int32_t* table;
        int action;   // the later action
        int32_t want; // what the later action has
    } rows[] = {
        {"KEY_START", "W", cfg.keys, 12, 40},          // CROSS keeps W; START keeps Return
        {"KEY_CROSS", "Return", cfg.keys, 12, 0},      // CROSS takes Return; START has none
        {"PAD_R1", "a", cfg.pads, 9, 10},              // CROSS keeps a; R1 its own rightshoulder
        {"KEY2_UP", "Keypad 9", cfg.keys2, 9, 0},      // UP takes Keypad 9 from R1
        {"PAD2_SELECT", "lefttrigger", cfg.pads2, 13, 4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.key) + "=" + r.value);
        clear_env();
        set(r.key, r.value);
        settings_load();
        EXPECT_EQ(r.table[r.action], r.want);
        for (int i = 0; i < 14; i++)
            for (int j = i + 1; j < 14; j++)
                if (r.table[i] != 0 && r.table[i] != -1) { EXPECT_NE(r.table[i], r.table[j]) << i << " and " << j; }
    }
    // Both set to one key: the earlier keeps it, the later's default is the kept one's: none.
    clear_env();
    set("KEY_CROSS", "Return");
    set("KEY_START", "Return");
    settings_load();
    EXPECT_EQ(cfg.keys[4], 40);
    EXPECT_EQ(cfg.keys[12], 0);
    // Player 1's key and player 2's may be one.
    clear_env();
    set("KEY_CROSS", "Keypad 0");
    settings_load();
    EXPECT_EQ(cfg.keys[4], 98);
    EXPECT_EQ(cfg.keys2[4], 98);
}

TEST_F(SettingsLoad, LoadRebuildsEveryFieldFromTheEnvironment) {
    set("SK_INPUT", "2");
    set("SK_LOCAL_PLAY", "1");
    set("KEY_UP", "W");
    set("SK_STICK", "0");
    settings_load();
    ASSERT_EQ(cfg.input, 2);
    clear_env();
    settings_load();
    expect_cfg_eq(expected_defaults(), cfg);
}

TEST_F(SettingsLoad, ResetControlsKeepsTheModes) {
    settings_load();
    cfg.keys[0] = 5;
    cfg.pads2[3] = 7;
    cfg.stick = 0;
    cfg.stick2 = 0;
    cfg.input = 2;
    cfg.local_play = 1;
    reset_controls();
    cfg_t want = expected_defaults();
    want.input = 2;
    want.local_play = 1;
    expect_cfg_eq(want, cfg);
}

TEST_F(SettingsLoad, AudioFieldsAndCallbacks) {
    settings_load();
    cfg.sfxboost = 9;
    cfg.musicend = 2;
    EXPECT_EQ(settings_sfxboost(), 9);
    EXPECT_EQ(settings_musicend(), 2);
    cfg.sfxboost = 50; // a record from elsewhere is still read within range
    cfg.musicend = 9;
    EXPECT_EQ(settings_sfxboost(), 24);
    EXPECT_EQ(settings_musicend(), 1);
    EXPECT_EQ(settings_in_race(), 0);
    EXPECT_EQ(settings_pause_menu_active(), 0);
    settings_set_in_race_callback([] { return 1; });
    settings_set_pause_menu_callback([] { return 1; });
    EXPECT_EQ(settings_in_race(), 1);
    EXPECT_EQ(settings_pause_menu_active(), 1);
    settings_set_in_race_callback(nullptr);
    settings_set_pause_menu_callback(nullptr);
    EXPECT_EQ(settings_in_race(), 0);
    EXPECT_EQ(settings_pause_menu_active(), 0);
}

TEST_F(SettingsLoad, OutOfRangeWindowIndexReadsTheDefaultSize) {
    cfg.window_size = 99;
    int w, h;
    settings_window_size(&w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    cfg.window_size = -4;
    settings_window_size(&w, &h);
    EXPECT_EQ(w, 1280);
}

TEST_F(SettingsLoad, WithoutDisplaysPositionIsCentredOnTheFirst) {
    // No video started: no displays, so any index maps to 0.
    cfg.display = 3;
    int x = 0, y = 0;
    settings_display_position(&x, &y);
    EXPECT_EQ(cfg.display, 0);
    EXPECT_EQ(x, 0x2FFF0000);
    EXPECT_EQ(y, 0x2FFF0000);
    // Detecting the monitor does nothing without one.
    settings_load();
    settings_detect_display();
    EXPECT_EQ(cfg.window_size, 6);
    EXPECT_EQ(nwins, 21);
}
} // namespace

namespace {
TEST_F(SettingsLoad, ResetReturnsToProcessStartButKeepsTheSeams) {
    settings_load();
    find_or_add_win(1000, 700, 0);
    settings_set_path("/tmp/elsewhere.ini");
    settings_reset();
    cfg_t zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(0, std::memcmp(&cfg, &zero, sizeof cfg));
    EXPECT_EQ(nwins, 21);
    EXPECT_EQ(custom_win_count, 0);
    EXPECT_EQ(wins[21].w, 0);
    EXPECT_STREQ(ini_path, "skarnel.ini");
    // the renderer's hooks installed before the reset still answer
    set("SK_PRESET", "2");
    settings_load();
    EXPECT_EQ(bloom_calls, 1);
    EXPECT_EQ(find_or_add_win(1000, 700, 0), 21); // added afresh
}
} // namespace

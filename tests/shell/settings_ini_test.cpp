// Reading settings files into the environment: the line rules, override, and which keys
// a file may set at all.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "generated/test_paths.h"
#include "runtime/core/log_repeats.h"
#include "runtime/platform/env.h"
#include "runtime/shell/settings.h"
#include "tests/support/tempdir.h"

namespace {
// Every key these tests touch, so each test starts from an environment without them.
const char* const touched[] = {
    "SK_WINDOW", "SK_SCALE", "SK_FULLSCREEN", "SK_ASPECT", "SK_VSYNC", "SK_ORIGINAL_ASSETS",
    "SK_RENDER_FPS", "SK_DISPLAY", "SK_PRESET", "SK_RES", "SK_FILTER", "SK_DITHER", "SK_SMOOTH",
    "SK_SFXBOOST", "SK_MUSICEND", "SK_ANIM_SYNC", "SK_INPUT", "SK_LOCAL_PLAY", "SK_STICK",
    "SK_STICK2", "SK_SOFT", "SK_FPS", "SK_CYCMUL", "SK_DIAGNOSTICS", "SK_TRACK_STATS",
    "SK_WHEEL_STATS", "SK_SHOT", "SK_MEMCARD", "SK_MEMCARD2", "SK_AUDIODUMP", "SK_HEADLESS",
    "SK_SESSION_SETTINGS", "SDL_VIDEO_GL_DRIVER", "SDL_VIDEODRIVER", "LD_PRELOAD", "sk_window",
    "KEY_UP", "KEY_CROSS", "PAD_L2", "KEY2_START", "PAD2_SELECT", "KEY_FOO", "KEY_",
};

void clear_env() {
    for (const char* k : touched) ::unsetenv(k);
}

const char* env(const char* key) { return std::getenv(key); }

class SettingsIni : public ::testing::Test {
protected:
    void SetUp() override {
        settings_reset();
        clear_env();
    }
    void TearDown() override { clear_env(); }
    temp_dir dir;
};

TEST_F(SettingsIni, LinesAreSplitByTheReaderRules) {
    struct Case {
        const char* line;
        const char* key;
        const char* value; // null: the line sets nothing
    };
    const Case cases[] = {
        // leading blanks and tabs before the key go; blanks before '=' go; the value keeps
        // its leading blank and its tabs, loses trailing blanks and carriage returns
        {"  \tSK_VSYNC \t= 0", "SK_VSYNC", " 0"},
        {"SK_ASPECT=3\t\t", "SK_ASPECT", "3\t\t"},
        {"SK_RES=720  \r", "SK_RES", "720"},
        {"SK_MUSICEND=1 \t \r", "SK_MUSICEND", "1 \t"},
        {"KEY_UP=W=X", "KEY_UP", "W=X"}, // the first '=' splits
        {"   SK_WINDOW=800x600", "SK_WINDOW", "800x600"},
        // skipped lines
        {"#SK_FILTER=0", "SK_FILTER", nullptr},
        {";SK_DITHER=1", "SK_DITHER", nullptr},
        {"[SK_SMOOTH=0]", "SK_SMOOTH", nullptr},
        {"\t # SK_SFXBOOST=5", "SK_SFXBOOST", nullptr},
        {"SK_FULLSCREEN", "SK_FULLSCREEN", nullptr}, // no '='
        {"SK_INPUT=", "SK_INPUT", nullptr},          // empty value
        {"SK_STICK=  \r", "SK_STICK", nullptr},      // value only blanks
        {"=5", "", nullptr},                         // empty key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        clear_env();
        load_ini(dir.put("a.ini", std::string(c.line) + "\n").c_str(), 1);
        if (!*c.key) continue;
        if (c.value) {
            ASSERT_NE(env(c.key), nullptr);
            EXPECT_STREQ(env(c.key), c.value);
        } else {
            EXPECT_EQ(env(c.key), nullptr);
        }
    }
}

TEST_F(SettingsIni, WithoutOverrideTheEnvironmentWins) {
    ::setenv("SK_VSYNC", "1", 1);
    std::string p = dir.put("a.ini", "SK_VSYNC=0\nSK_ASPECT=3\n");
    load_ini(p.c_str(), 0);
    EXPECT_STREQ(env("SK_VSYNC"), "1");
    EXPECT_STREQ(env("SK_ASPECT"), "3");
    load_ini(p.c_str(), 1);
    EXPECT_STREQ(env("SK_VSYNC"), "0");
}

TEST_F(SettingsIni, MissingFileChangesNothing) {
    ::setenv("SK_VSYNC", "1", 1);
    load_ini((dir.path + "/none.ini").c_str(), 1);
    load_ini(nullptr, 1);
    EXPECT_STREQ(env("SK_VSYNC"), "1");
}

TEST_F(SettingsIni, HostileKeysNeverReachTheEnvironment) {
    std::string p = dir.put("shared.ini",
                             "SDL_VIDEO_GL_DRIVER=/tmp/evil.so\n"
                             "SDL_VIDEODRIVER=dummy\n"
                             "LD_PRELOAD=/tmp/evil.so\n"
                             "SK_SHOT=/elsewhere/shot\n"
                             "SK_MEMCARD=/etc/passwd\n"
                             "SK_AUDIODUMP=/elsewhere/dump.wav\n"
                             "SK_SESSION_SETTINGS=/elsewhere/x.ini\n"
                             "SK_HEADLESS=1\n"
                             "SK_DIAGNOSTICS=1\n"
                             "SK_TRACK_STATS=1\n"
                             "sk_window=800x600\n"
                             "KEY_FOO=W\n"
                             "KEY_=W\n"
                             "SK_FPS=30\n"
                             "SK_VSYNC=0\n"
                             "KEY_UP=W\n");
    testing::internal::CaptureStderr();
    load_ini(p.c_str(), 1);
    testing::internal::GetCapturedStderr();
    const char* refused[] = {"SDL_VIDEO_GL_DRIVER", "SDL_VIDEODRIVER", "LD_PRELOAD", "SK_SHOT",
                             "SK_MEMCARD", "SK_AUDIODUMP", "SK_SESSION_SETTINGS", "SK_HEADLESS",
                             "SK_DIAGNOSTICS", "SK_TRACK_STATS", "sk_window", "KEY_FOO", "KEY_",
                             "SK_FPS"};
    for (const char* k : refused) {
        SCOPED_TRACE(k);
        EXPECT_EQ(env(k), nullptr);
    }
    // the settings lines of the same file are still taken
    EXPECT_STREQ(env("SK_VSYNC"), "0");
    EXPECT_STREQ(env("KEY_UP"), "W");
    // Each refusal is logged with its key (a file of one such line each: a file of many logs
    // only the first few of a kind).
    for (const char* k : refused) {
        SCOPED_TRACE(k);
        std::string one = dir.put("one.ini", std::string(k) + "=1\n");
        testing::internal::CaptureStderr();
        load_ini(one.c_str(), 1);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(env(k), nullptr);
        EXPECT_NE(log.find(std::string(" ") + k + " "), std::string::npos) << log;
    }
}

// A huge file of bad lines logs at most a few lines of each kind of complaint and then one
// line with the count of the rest, and its good lines are still read.
TEST_F(SettingsIni, AFloodOfBadLinesLogsAFewOfEachKindAndOneCount) {
    std::string text;
    for (int i = 0; i < 20000; i++) text += "UNKNOWN_" + std::to_string(i) + "=1\n";
    for (int i = 0; i < 5; i++) text += "SK_ASPECT=" + std::string(300, '1') + "\n";
    for (int i = 0; i < 5; i++) text += std::string("SK_ASPECT=1\0x\n", 14);
    for (int i = 0; i < 4; i++) text += "SK_FPS=30\n";
    text += "SK_VSYNC=0\n";
    std::string p = dir.put("flood.ini", text);
    testing::internal::CaptureStderr();
    load_ini(p.c_str(), 1);
    std::string log = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (char c : log) lines += c == '\n';
    EXPECT_EQ(lines, 4u * 3u + 1u) << log.substr(0, 2000);
    for (const char* kind : {"key UNKNOWN_", "line longer than", "line with a zero byte", "SK_FPS is no longer used"}) {
        size_t n = 0;
        for (size_t at = log.find(kind); at != std::string::npos; at = log.find(kind, at + 1)) n++;
        EXPECT_EQ(n, 3u) << kind;
    }
    EXPECT_NE(log.find("key UNKNOWN_2 ignored"), std::string::npos) << log;
    EXPECT_EQ(log.find("key UNKNOWN_3 ignored"), std::string::npos) << log;
    EXPECT_NE(log.find("settings: " + p + ": " + std::to_string(19997 + 2 + 2 + 1) +
                       " more lines skipped or ignored (not logged one by one)\n"),
              std::string::npos)
        << log;
    EXPECT_STREQ(env("SK_VSYNC"), "0");
    EXPECT_EQ(env("SK_ASPECT"), nullptr);
    // Every file is a count of its own.
    std::string q = dir.put("small.ini", "UNKNOWN=1\n");
    testing::internal::CaptureStderr();
    load_ini(q.c_str(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "settings: " + q + ":1: key UNKNOWN ignored (only settings and bindings are read from "
              "settings files)\n");
}

TEST_F(SettingsIni, StatisticsSwitchesNeedDiagnosticsFromTheRealEnvironment) {
    std::string p = dir.put("a.ini", "SK_DIAGNOSTICS=1\nSK_TRACK_STATS=1\nSK_WHEEL_STATS=1\n");
    load_ini(p.c_str(), 1);
    EXPECT_EQ(env("SK_DIAGNOSTICS"), nullptr);
    EXPECT_EQ(env("SK_TRACK_STATS"), nullptr);
    EXPECT_EQ(env("SK_WHEEL_STATS"), nullptr);
    EXPECT_EQ(settings_ini_key_allowed("SK_TRACK_STATS"), 0);

    ::setenv("SK_DIAGNOSTICS", "yes", 1);
    load_ini(p.c_str(), 1);
    EXPECT_STREQ(env("SK_TRACK_STATS"), "1");
    EXPECT_STREQ(env("SK_WHEEL_STATS"), "1");
    EXPECT_STREQ(env("SK_DIAGNOSTICS"), "yes"); // the file's line never reaches the environment

    // SK_DIAGNOSTICS=0 is off, as every switch at 0.
    ::unsetenv("SK_TRACK_STATS");
    ::setenv("SK_DIAGNOSTICS", "0", 1);
    load_ini(p.c_str(), 1);
    EXPECT_EQ(env("SK_TRACK_STATS"), nullptr);
}

TEST_F(SettingsIni, EverySettingAndBindingKeyIsAccepted) {
    const char* settings[] = {"SK_WINDOW", "SK_SCALE", "SK_FULLSCREEN", "SK_ASPECT", "SK_VSYNC",
                              "SK_ORIGINAL_ASSETS", "SK_RENDER_FPS", "SK_DISPLAY", "SK_PRESET",
                              "SK_RES", "SK_FILTER", "SK_DITHER", "SK_SMOOTH", "SK_SFXBOOST",
                              "SK_MUSICEND", "SK_ANIM_SYNC", "SK_INPUT", "SK_LOCAL_PLAY",
                              "SK_STICK", "SK_STICK2", "SK_SOFT", "SK_MQTT_BROKER1",
                              "SK_MQTT_BROKER2", "SK_MQTT_BROKER3", "SK_MQTT_PORT"};
    for (const char* k : settings) EXPECT_EQ(settings_ini_key_allowed(k), 1) << k;
    const char* actions[] = {"UP", "DOWN", "LEFT", "RIGHT", "CROSS", "CIRCLE", "SQUARE",
                             "TRIANGLE", "L1", "R1", "L2", "R2", "START", "SELECT"};
    const char* prefixes[] = {"KEY_", "PAD_", "KEY2_", "PAD2_"};
    for (const char* p : prefixes)
        for (const char* a : actions) {
            std::string k = std::string(p) + a;
            EXPECT_EQ(settings_ini_key_allowed(k.c_str()), 1) << k;
        }
    const char* others[] = {"KEY_up", "KEY3_UP", "PAD_UP ", "SK_WINDOWX", "SK_", "", "PATH",
                            "SK_NOLOG", "SK_PROFILE", "SK_PADSCRIPT", "SK_FRAMES"};
    for (const char* k : others) EXPECT_EQ(settings_ini_key_allowed(k), 0) << k;
    EXPECT_EQ(settings_ini_key_allowed(nullptr), 0);
}

TEST_F(SettingsIni, OverlongLinesAreSkippedWholeNotSplit) {
    // A 255-character line is read; a longer one is skipped whole, so its tail (here a
    // valid-looking setting past character 255) is never read as a line of its own.
    std::string ok_value(255 - std::strlen("SK_SOFT="), '1');
    std::string tail_trick = "# " + std::string(253, 'c') + "SK_VSYNC=0";
    std::string long_value = "SK_ASPECT=" + std::string(300, '3');
    std::string p = dir.put("a.ini", "SK_SOFT=" + ok_value + "\n" + tail_trick + "\n" +
                                          long_value + "\nSK_MUSICEND=2\n");
    testing::internal::CaptureStderr();
    load_ini(p.c_str(), 1);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(env("SK_SOFT") ? std::string(env("SK_SOFT")) : "", ok_value);
    EXPECT_EQ(env("SK_VSYNC"), nullptr);
    EXPECT_EQ(env("SK_ASPECT"), nullptr);
    EXPECT_STREQ(env("SK_MUSICEND"), "2");
    EXPECT_NE(log.find(":2: line longer than 255"), std::string::npos) << log;
    EXPECT_NE(log.find(":3: line longer than 255"), std::string::npos) << log;
}

TEST_F(SettingsIni, ByteOrderMarkAndLastLineWithoutLineFeed) {
    std::string p = dir.put("a.ini", "\xEF\xBB\xBFSK_VSYNC=0\r\nSK_ASPECT=1");
    load_ini(p.c_str(), 1);
    EXPECT_STREQ(env("SK_VSYNC"), "0");
    EXPECT_STREQ(env("SK_ASPECT"), "1");
}

TEST_F(SettingsIni, ZeroByteLineIsSkipped) {
    std::string text = "SK_VSYNC=0";
    text += '\0';
    text += "x\nSK_ASPECT=1\n";
    std::string p = dir.put("a.ini", text);
    testing::internal::CaptureStderr();
    load_ini(p.c_str(), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(env("SK_VSYNC"), nullptr);
    EXPECT_STREQ(env("SK_ASPECT"), "1");
}

TEST_F(SettingsIni, LogLinesShowOnlyPrintableKeyText) {
    std::string p = dir.put("a.ini", "EVIL\x1b[2J" + std::string(100, 'K') + "=1\n");
    testing::internal::CaptureStderr();
    load_ini(p.c_str(), 1);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
    EXPECT_NE(log.find("EVIL?[2J"), std::string::npos) << log;
    EXPECT_EQ(log.find(std::string(100, 'K')), std::string::npos);
}
// A refused value is shown as the UTF-8 it is (a key name of another keyboard is readable);
// only bytes that are no UTF-8 and control characters become '?'.
TEST_F(SettingsIni, RefusedValuesAndKeysAreShownAsTheUtf8TheyAre) {
    std::string p = dir.put("a.ini", "KEY_CROSS=\xC3\xB6\xC3\xB6\nKEY_UP=\xFF\xC4\xB1\x1B\nK\xC3\x89Y=1\n");
    testing::internal::CaptureStderr();
    load_ini(p.c_str(), 1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(p + ":1: KEY_CROSS=\xC3\xB6\xC3\xB6 is not a valid value; W is used instead\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find(p + ":2: KEY_UP=?\xC4\xB1? is not a valid value; Up is used instead\n"), std::string::npos) << log;
    EXPECT_NE(log.find(p + ":3: key K\xC3\x89Y ignored"), std::string::npos) << log;
}

// A key or button bound to two actions of a player is said on the line of the file that set it:
// the later action's line says which action keeps it and what the later one has instead; where
// the file set only the earlier action, its line says what the later one has instead. Nothing
// is said of two bindings the file set neither of.
TEST_F(SettingsIni, AKeyOrButtonBoundTwiceIsSaidOnTheLineThatSetIt) {
    struct row {
        const char* file;
        const char* line; // "" nothing
    } rows[] = {
        {"KEY_START=W\n", ":1: KEY_START=W is CROSS's key too, which keeps it; Return is used instead\n"},
        {"; mine\nKEY_CROSS=Return\n",
         ":2: KEY_CROSS=Return is START's key too; CROSS keeps it, and none is used for START instead\n"},
        {"KEY_CROSS=Return\nKEY_START=Return\n",
         ":2: KEY_START=Return is CROSS's key too, which keeps it; none is used instead\n"},
        {"PAD2_R1=a\n", ":1: PAD2_R1=a is CROSS's button too, which keeps it; rightshoulder is used instead\n"},
        {"KEY_CROSS=\xC3\xB6\nKEY_L1=\xC3\xB6\n",
         ":2: KEY_L1=\xC3\xB6 is CROSS's key too, which keeps it; Left Shift is used instead\n"},
        {"KEY_CROSS=Keypad 0\nKEY2_UP=W\n", ""}, // two players' keys
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.file);
        clear_env();
        for (const char* a : {"KEY_START", "KEY_L1", "PAD2_R1", "KEY2_UP"}) ::unsetenv(a);
        std::string p = dir.put("b.ini", r.file);
        testing::internal::CaptureStderr();
        load_ini(p.c_str(), 1);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log, *r.line ? "settings: " + p + r.line : "");
    }
    // The other file's binding: said where that file is read, not again here.
    clear_env();
    ::setenv("KEY_START", "W", 1);
    std::string p = dir.put("c.ini", "SK_VSYNC=0\n");
    testing::internal::CaptureStderr();
    load_ini(p.c_str(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (const char* a : {"KEY_START", "KEY_L1", "PAD2_R1", "KEY2_UP"}) ::unsetenv(a);
}
} // namespace

// A value that the settings cannot take as written gets one line naming the file, the line,
// the key, the value and what is used instead, and what it says is used is what the loaded
// settings hold. Good values say nothing.
TEST_F(SettingsIni, EachBadValueIsLoggedWithWhatIsUsedInstead) {
    struct row {
        const char* line;
        const char* instead; // null: a good value, no line
        int32_t (*field)(void);
        int32_t loaded;
    } rows[] = {
        {"SK_ASPECT=7", "2", [] { return cfg.aspect; }, 2},
        {"SK_ASPECT=3", nullptr, [] { return cfg.aspect; }, 3},
        {"SK_ASPECT=1x", "1", [] { return cfg.aspect; }, 1},
        {"SK_RENDER_FPS=abc", "60", [] { return cfg.render_fps; }, 60},
        {"SK_RENDER_FPS=75", "60", [] { return cfg.render_fps; }, 60},
        {"SK_RENDER_FPS=144", nullptr, [] { return cfg.render_fps; }, 144},
        {"SK_VSYNC=yes", "1", [] { return cfg.vsync; }, 1},
        {"SK_VSYNC=0", nullptr, [] { return cfg.vsync; }, 0},
        {"SK_FULLSCREEN=-1", "2", [] { return cfg.fullscreen; }, 2},
        {"SK_SFXBOOST=40", "24", [] { return cfg.sfxboost; }, 24},
        {"SK_DISPLAY=-3", "0", [] { return cfg.display; }, 0},
        {"SK_PRESET=9", "3", [] { return cfg.preset; }, 3},
        {"SK_MUSICEND=2", nullptr, [] { return cfg.musicend; }, 2},
        {"SK_LOCAL_PLAY=5", "0", [] { return cfg.local_play; }, 0},
        {"SK_FILTER=on", "0", [] { return cfg.filter; }, 0},
        {"SK_ANIM_SYNC=off", "1", [] { return cfg.anim_sync; }, 1},
        {"SK_WINDOW=99999x5", "the size SK_SCALE gives, else 1280x720 (a size from 320x240 to 16384x16384 is taken)",
         [] { return int32_t(cfg.window_size); }, SETTINGS_DEFAULT_WIN},
        {"SK_WINDOW=800x600", nullptr, [] { return settings_current_win()->w; }, 800},
        {"KEY_UP=NotAKey", "Up", [] { return cfg.keys[0]; }, def_key[0]},
        {"KEY2_START=Nope", "Keypad Enter", [] { return cfg.keys2[12]; }, def_key2[12]},
        {"KEY_UP=F5", nullptr, [] { return cfg.keys[0]; }, 62},
        {"PAD_L2=trigger", "lefttrigger", [] { return cfg.pads[10]; }, def_pad[10]},
    };
    for (const row& c : rows) {
        clear_env();
        std::string p = dir.put("skarnel.ini", std::string("; first\n") + c.line + "\n");
        testing::internal::CaptureStderr();
        load_ini(p.c_str(), 1);
        std::string log = testing::internal::GetCapturedStderr();
        settings_load();
        if (c.instead) {
            std::string eq = c.line;
            std::string want = "settings: " + p + ":2: " + eq + " is not a valid value; " +
                               c.instead + " is used instead\n";
            EXPECT_EQ(log, want) << c.line;
        } else {
            EXPECT_EQ(log, "") << c.line;
        }
        EXPECT_EQ(c.field(), c.loaded) << c.line;
    }
}

namespace {
// Every "KEY=value" line of a settings file, by key.
std::vector<std::pair<std::string, std::string>> file_lines(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        size_t eq = line.find('=');
        if (line.empty() || line[0] == ';' || eq == std::string::npos) continue;
        out.push_back({line.substr(0, eq), line.substr(eq + 1)});
    }
    return out;
}
std::string saved_value(const std::string& text, const std::string& key) {
    for (const auto& [k, v] : file_lines(text))
        if (k == key) return v;
    return "<missing>";
}
} // namespace

// What the log line says is used instead is what the loaded settings hold, for every key the
// settings file carries: each is loaded from a one-line file with values out of range, with
// junk after the number and without digits, and the file written from the loaded settings
// (the writer is an independent reader of cfg) holds the logged value; a value taken without
// a line is written back as it was given.
TEST_F(SettingsIni, WhatTheLogSaysIsUsedIsWhatEveryKeyLoadsAs) {
    settings_set_path(dir.file("written.ini").c_str());
    settings_load();
    ASSERT_EQ(settings_save(), 0);
    const std::string defaults = read_file(dir.file("written.ini"));
    std::vector<std::string> keys;
    for (const auto& [k, v] : file_lines(defaults))
        if (k != "SK_SOFT") keys.push_back(k); // the renderer's choice: not read by the settings
    keys.push_back("SK_SCALE");                  // written as the window size
    ASSERT_GT(keys.size(), 70u);
    const std::vector<std::string> number_values = {"-7", "7", "3x", "abc", "99999", "1.5", " 60", "0"};
    const std::vector<std::string> binding_values = {"NotAKey", "none", "W", "a", "lefttrigger"};
    const std::vector<std::string> window_values = {"99999x5", "800x600", "1024x768junk", "640", "2"};
    int lines_said = 0;
    for (const std::string& key : keys) {
        const bool binding = key.rfind("KEY", 0) == 0 || key.rfind("PAD", 0) == 0;
        const bool window = key == "SK_WINDOW" || key == "SK_SCALE";
        for (const std::string& value : binding ? binding_values : window ? window_values : number_values) {
            const std::string what = key + "=" + value;
            for (const auto& [k, v] : file_lines(defaults)) ::unsetenv(k.c_str());
            ::unsetenv("SK_SCALE");
            settings_reset();
            std::string p = dir.put("one.ini", what + "\n");
            testing::internal::CaptureStderr();
            load_ini(p.c_str(), 1);
            const std::string log = testing::internal::GetCapturedStderr();
            settings_load();
            settings_set_path(dir.file("written.ini").c_str());
            std::remove(dir.file("written.ini").c_str());
            ASSERT_EQ(settings_save(), 0);
            const std::string written = read_file(dir.file("written.ini"));
            const std::string saved = saved_value(written, key == "SK_SCALE" ? "SK_WINDOW" : key);
            const std::string tail = " is used instead\n";
            // A value refused, or a key or button another action has too, which keeps it; what is
            // used instead follows.
            size_t at = std::string::npos;
            for (const std::string marker : {"is not a valid value; ", ", which keeps it; "})
                if (at == std::string::npos && (at = log.find(marker)) != std::string::npos) at += marker.size();
            const size_t other = log.find(" keeps it, and ");
            if (at == std::string::npos && other != std::string::npos) {
                // Taken as written, and the action that had it by default has something else,
                // which the file holds.
                const std::string rest = log.substr(other + 15);
                const std::string used = rest.substr(0, rest.find(" is used for "));
                const std::string action = rest.substr(used.size() + 13, rest.find(" instead\n") - used.size() - 13);
                const std::string prefix = key.substr(0, key.find('_') + 1);
                EXPECT_EQ(saved_value(written, prefix + action), used) << what << ": " << log;
                EXPECT_EQ(SDL_strcasecmp(saved.c_str(), value.c_str()), 0) << what << " saved as " << saved;
                lines_said++;
                continue;
            }
            if (at == std::string::npos) {
                EXPECT_EQ(log, "") << what;
                // Taken as written: written back the same (names in any case, numbers as numbers).
                if (key == "SK_SCALE") {
                    EXPECT_EQ(saved, std::to_string(320 * std::stoi(value)) + "x" + std::to_string(240 * std::stoi(value)))
                        << what;
                } else if (binding) {
                    EXPECT_EQ(SDL_strcasecmp(saved.c_str(), value.c_str()), 0) << what << " saved as " << saved;
                } else if (key == "SK_WINDOW") {
                    EXPECT_EQ(saved, value) << what;
                } else {
                    EXPECT_EQ(std::stoi(saved), std::stoi(value)) << what;
                }
                continue;
            }
            lines_said++;
            ASSERT_GE(log.size(), at + tail.size()) << log;
            const std::string instead = log.substr(at, log.size() - tail.size() - at);
            EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;
            if (instead.rfind("the size ", 0) == 0) { // no size of its own: the default one
                EXPECT_EQ(saved, saved_value(defaults, "SK_WINDOW")) << what;
            } else if (key == "SK_SCALE") {
                EXPECT_EQ(saved, std::to_string(320 * std::stoi(instead)) + "x" + std::to_string(240 * std::stoi(instead)))
                    << what;
            } else {
                EXPECT_EQ(saved, instead) << what << ": the log says " << instead;
            }
        }
    }
    EXPECT_GT(lines_said, (int)keys.size()) << "the values are refused more often than not";
}

// Without override a value already set stays, so a bad line that does not count says nothing;
// a flood of bad values is held to a few lines and the count.
TEST_F(SettingsIni, BadValuesThatDoNotCountAreNotSaidAndFloodsAreCounted) {
    ::setenv("SK_ASPECT", "1", 1);
    std::string p = dir.put("a.ini", "SK_ASPECT=7\n");
    testing::internal::CaptureStderr();
    load_ini(p.c_str(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    clear_env();
    std::string text;
    for (int i = 0; i < 10; i++) text += "SK_ASPECT=" + std::to_string(10 + i) + "\n";
    std::string q = dir.put("b.ini", text);
    testing::internal::CaptureStderr();
    load_ini(q.c_str(), 1);
    std::string log = testing::internal::GetCapturedStderr();
    size_t n = 0;
    for (size_t at = log.find("is not a valid value"); at != std::string::npos;
         at = log.find("is not a valid value", at + 1))
        n++;
    EXPECT_EQ(n, 3u) << log;
    EXPECT_NE(log.find(": 7 more lines skipped or ignored"), std::string::npos) << log;
}

// The settings page says what the reader logs as the reader does: the first lines of each
// kind named (LOG_REPEATS_SHOWN of them), then one count, and the longest line it reads.
TEST(SettingsPage, SaysHowManyBadLinesAreNamedAndTheLongestLine) {
    std::ifstream in(SK_SOURCE_DIR "/docs/settings.md");
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(page.empty());
    std::string flat;
    for (char c : page) flat += c == '\n' ? ' ' : c;
    static const char* const words[] = {"no", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
    ASSERT_LT(LOG_REPEATS_SHOWN, 10u);
    EXPECT_NE(flat.find(std::string("Of each of these kinds the first ") + words[LOG_REPEATS_SHOWN] +
                        " lines of a file are named"),
              std::string::npos);
    EXPECT_NE(flat.find("more lines skipped or ignored (not logged one by one)"), std::string::npos);
    // The longest line read: one character more is said as too long.
    temp_dir dir;
    const std::string p = dir.file("long.ini");
    ASSERT_TRUE(write_file(p, "SK_VSYNC=" + std::string(255 - 9, '0') + "\nSK_ASPECT=" + std::string(256 - 10, '1') + "\n"));
    testing::internal::CaptureStderr();
    load_ini(p.c_str(), 1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find(p + ":1: line longer"), std::string::npos) << log;
    EXPECT_NE(log.find(p + ":2: line longer than 255 characters skipped"), std::string::npos) << log;
    EXPECT_NE(flat.find("a line longer than 255 characters"), std::string::npos);
    ::unsetenv("SK_VSYNC");
    ::unsetenv("SK_ASPECT");
}

// Writing the settings file: the layout, the lines kept from the old file, saving through
// a temporary file, and load-save-load round trips.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/shell/settings.h"
#include "tests/support/fifo.h"
#include "tests/support/tempdir.h"

namespace {
const char* const actions[14] = {"UP", "DOWN", "LEFT", "RIGHT", "CROSS", "CIRCLE", "SQUARE",
                                 "TRIANGLE", "L1", "R1", "L2", "R2", "START", "SELECT"};
const char* const touched[] = {
    "SK_WINDOW", "SK_SCALE", "SK_FULLSCREEN", "SK_ASPECT", "SK_VSYNC", "SK_ORIGINAL_ASSETS",
    "SK_RENDER_FPS", "SK_DISPLAY", "SK_PRESET", "SK_RES", "SK_FILTER", "SK_DITHER", "SK_SMOOTH",
    "SK_SFXBOOST", "SK_MUSICEND", "SK_ANIM_SYNC", "SK_INPUT", "SK_LOCAL_PLAY", "SK_STICK",
    "SK_STICK2", "SK_SOFT", "SK_FPS", "SK_CYCMUL", "SDL_VIDEO_GL_DRIVER", "SK_SHOT", "MY_TOOL",
};
void clear_env() {
    for (const char* k : touched) ::unsetenv(k);
    for (const char* prefix : {"KEY_", "PAD_", "KEY2_", "PAD2_"})
        for (const char* a : actions) ::unsetenv((std::string(prefix) + a).c_str());
}

// No keyboard layout known, as before SDL's video starts (whatever ran before in this
// process): a name of one character is the key at its place on a US keyboard.
int save_no_layout_scancode(int32_t) { return 0; }
int32_t save_no_layout_key(int) { return 0; }

class SettingsSave : public ::testing::Test {
protected:
    void SetUp() override {
        settings_reset();
        clear_env();
        settings_hooks.key_scancode = save_no_layout_scancode;
        settings_hooks.scancode_key = save_no_layout_key;
        path = dir.file("settings.ini");
        settings_set_path(path.c_str());
    }
    void TearDown() override {
        clear_env();
        settings_hooks_set_defaults();
    }
    // A fresh start from a file: the environment holds only what the file gives.
    void load_from_file() {
        clear_env();
        load_ini(path.c_str(), 1);
        settings_load();
    }
    temp_dir dir;
    std::string path;
};

// The whole file for the default settings, line by line as the layout lists them.
const char* const default_file =
    "; Skarnel Dashrun - PC settings.\n"
    "; Press F1 in the game (or Back+Start on a gamepad) to change these with a menu.\n"
    "\n"
    "; Window size when not fullscreen (one of the sizes in the F1 menu).\n"
    "SK_WINDOW=1280x720\n"
    "; Monitor index: 0 = first display. Missing displays fall back to the first.\n"
    "SK_DISPLAY=0\n"
    "; 0 = window, 1 = fullscreen, 2 = borderless windowed. F11 or Alt+Enter toggles it.\n"
    "SK_FULLSCREEN=2\n"
    "; 0 = original 4:3, 1 = 16:9 widescreen, 2 = panoramic field of view (the window's shape), "
    "3 = ultrawide 21:9 (no stretching).\n"
    "SK_ASPECT=2\n"
    "; SK_VSYNC: 1 = wait for the monitor's refresh (no tearing), 0 = off.\n"
    "SK_VSYNC=1\n"
    "; SK_ORIGINAL_ASSETS: 1 = the game's own art and menus, 0 = HD art and the PC main menu.\n"
    "SK_ORIGINAL_ASSETS=0\n"
    "; Presentation rate: 60, 120, 144, or 0 (Unlimited).\n"
    "SK_RENDER_FPS=60\n"
    "; Animation & simulation rate: 1 = match frame rate, 0 = locked 60 Hz.\n"
    "SK_ANIM_SYNC=1\n"
    "; Look: 0 = Original, 1 = Modern, 2 = Performance (Low End), 3 = Custom (uses values below).\n"
    "SK_PRESET=1\n"
    "; Internal render height: 0 = match window, 240 = original PS1, 480, 540, 720, 960, 1080, "
    "1440, 2160 (4K), 2880 (5K), 4320 (8K).\n"
    "SK_RES=0\n"
    "; Texture filtering: 0 = sharp pixels (original), 1 = smooth (bilinear).\n"
    "SK_FILTER=1\n"
    "; 1 = PS1 dithering pattern and 15-bit color (original), 0 = full color.\n"
    "SK_DITHER=0\n"
    "; Final scaling to the window: 0 = sharp, 1 = smooth.\n"
    "SK_SMOOTH=1\n"
    "; Custom music when a song ends: 0 = repeat it, 1 = random song, 2 = next song.\n"
    "SK_MUSICEND=1\n"
    "; Sound effects boost in dB (0 = off, up to 24; the game's own volume sliders still apply).\n"
    "SK_SFXBOOST=0\n"
    "\n"
    "; Keyboard keys (SDL key names) and gamepad buttons (SDL names, or lefttrigger/righttrigger, "
    "or none).\n"
    "KEY_UP=Up\nKEY_DOWN=Down\nKEY_LEFT=A\nKEY_RIGHT=D\nKEY_CROSS=W\nKEY_CIRCLE=C\n"
    "KEY_SQUARE=S\nKEY_TRIANGLE=T\nKEY_L1=Left Shift\nKEY_R1=R\nKEY_L2=Q\nKEY_R2=E\n"
    "KEY_START=Return\nKEY_SELECT=Backspace\n"
    "PAD_UP=dpup\nPAD_DOWN=dpdown\nPAD_LEFT=dpleft\nPAD_RIGHT=dpright\nPAD_CROSS=a\n"
    "PAD_CIRCLE=b\nPAD_SQUARE=x\nPAD_TRIANGLE=y\nPAD_L1=leftshoulder\nPAD_R1=rightshoulder\n"
    "PAD_L2=lefttrigger\nPAD_R2=righttrigger\nPAD_START=start\nPAD_SELECT=back\n"
    "; SK_STICK: 1 = the left stick also steers player 1, 0 = only the bound buttons.\n"
    "SK_STICK=1\n"
    "; SK_INPUT: 0 = gamepad + keyboard, 1 = gamepad only, 2 = keyboard only\n"
    "SK_INPUT=0\n"
    "\n"
    "; Local play: 0 = two gamepads (keyboard also P1), 1 = P1 keyboard + P2 first gamepad, 2 = "
    "two keyboards.\n"
    "SK_LOCAL_PLAY=0\n"
    "; SK_STICK2: 1 = the left stick also steers player 2, 0 = only the bound buttons.\n"
    "SK_STICK2=1\n"
    "KEY2_UP=Keypad 8\nKEY2_DOWN=Keypad 5\nKEY2_LEFT=Keypad 4\nKEY2_RIGHT=Keypad 6\n"
    "KEY2_CROSS=Keypad 0\nKEY2_CIRCLE=Keypad .\nKEY2_SQUARE=Keypad 1\nKEY2_TRIANGLE=Keypad 2\n"
    "KEY2_L1=Keypad 7\nKEY2_R1=Keypad 9\nKEY2_L2=Keypad /\nKEY2_R2=Keypad *\n"
    "KEY2_START=Keypad Enter\nKEY2_SELECT=Keypad -\n"
    "PAD2_UP=dpup\nPAD2_DOWN=dpdown\nPAD2_LEFT=dpleft\nPAD2_RIGHT=dpright\nPAD2_CROSS=a\n"
    "PAD2_CIRCLE=b\nPAD2_SQUARE=x\nPAD2_TRIANGLE=y\nPAD2_L1=leftshoulder\nPAD2_R1=rightshoulder\n"
    "PAD2_L2=lefttrigger\nPAD2_R2=righttrigger\nPAD2_START=start\nPAD2_SELECT=back\n"
    "; Other options. SK_SOFT=1 uses the original-resolution software renderer (if OpenGL fails), "
    "0 = OpenGL.\n"
    ";SK_MEMCARD=memcard1.mcd\n"
    ";SK_MEMCARD2=memcard2.mcd\n"
    "SK_SOFT=0\n";

TEST_F(SettingsSave, DefaultSettingsGiveTheDocumentedLayout) {
    settings_load();
    ASSERT_EQ(settings_save(), 0);
    EXPECT_EQ(read_file_or_missing(path), default_file);
}

// A file saved by the earlier layout, whose comments left out values (the 16:9 aspect, the
// 540 lines), is saved again as today's layout, without its old comments beside the new.
TEST_F(SettingsSave, CommentsOfTheEarlierLayoutAreReplaced) {
    const std::string earlier =
        "; 0 = original 4:3, 2 = panoramic field of view, 3 = ultrawide 21:9 (no stretching).\n"
        "SK_ASPECT=2\n"
        "; Internal render height: 0 = match window, 240 = original PS1, 480, 720, 960, 1080, 1440, "
        "2160 (4K), 2880, 4320 (8K).\n"
        "SK_RES=0\n"
        "; Other options. SK_SOFT=1 uses the original-resolution software renderer (if OpenGL "
        "fails).\n"
        "SK_SOFT=0\n";
    ASSERT_TRUE(write_file(path, earlier));
    load_from_file();
    ASSERT_EQ(settings_save(), 0);
    EXPECT_EQ(read_file_or_missing(path), default_file);
}

TEST_F(SettingsSave, ResolutionIsWrittenAsLinesAndBadBindingsAsNone) {
    settings_load();
    cfg.res = 4;          // 720 lines
    cfg.keys[0] = 0;      // unbound
    cfg.keys[1] = 9999;   // no such scancode
    cfg.pads[0] = -1;
    cfg.pads[1] = 50;     // no such button
    cfg.pads2[2] = 20;
    ASSERT_EQ(settings_save(), 0);
    std::string text = read_file_or_missing(path);
    EXPECT_NE(text.find("\nSK_RES=720\n"), std::string::npos);
    EXPECT_NE(text.find("\nKEY_UP=none\nKEY_DOWN=none\n"), std::string::npos);
    EXPECT_NE(text.find("\nPAD_UP=none\nPAD_DOWN=none\n"), std::string::npos);
    EXPECT_NE(text.find("\nPAD2_LEFT=touchpad\n"), std::string::npos);
}

TEST_F(SettingsSave, LoadSaveLoadGivesTheSameSettingsAndTheSameFile) {
    write_file(path,
         "# my own notes\n"
         "SK_WINDOW=1000x700\n"
         "SK_FULLSCREEN=0\n"
         "SK_ASPECT=3\n"
         "SK_VSYNC=0\n"
         "SK_ORIGINAL_ASSETS=1\n"
         "SK_RENDER_FPS=144\n"
         "SK_DISPLAY=1\n"
         "SK_PRESET=2\n"
         "SK_RES=720\n"
         "SK_MUSICEND=2\n"
         "SK_SFXBOOST=6\n"
         "SK_ANIM_SYNC=0\n"
         "KEY_CROSS=Space\n"
         "KEY_CIRCLE=none\n"
         "PAD_L2=x\n"
         "PAD2_START=none\n"
         "KEY2_UP=I\n"
         "SK_STICK=0\n"
         "SK_INPUT=2\n"
         "SK_LOCAL_PLAY=1\n"
         "SK_STICK2=0\n"
         "MY_TOOL=keep me\n"
         "[extra]\n"
         "; a comment of the player\n");
    load_from_file();
    cfg_t first = cfg;
    EXPECT_EQ(first.preset, 3);
    EXPECT_EQ(first.res, 4);
    ASSERT_EQ(settings_save(), 0);
    std::string file1 = read_file_or_missing(path);

    load_from_file();
    EXPECT_EQ(0, std::memcmp(&first, &cfg, sizeof cfg));
    ASSERT_EQ(settings_save(), 0);
    EXPECT_EQ(read_file_or_missing(path), file1);

    // and a third time, from the file the second save wrote
    load_from_file();
    EXPECT_EQ(0, std::memcmp(&first, &cfg, sizeof cfg));
    ASSERT_EQ(settings_save(), 0);
    EXPECT_EQ(read_file_or_missing(path), file1);
}

TEST_F(SettingsSave, OtherLinesAndCommentsSurviveInOrderAfterTheLayout) {
    std::string long_line = "MY_LONG=" + std::string(3000, 'v');
    std::string many;
    for (int i = 0; i < 200; i++) many += "TOOL_" + std::to_string(i) + "=value\n"; // > 2 KiB
    write_file(path,
         "\n\n# my own notes\n"
         "SK_FPS=30\n"           // retired: dropped
         "SK_CYCMUL=2\n"         // retired: dropped
         "KEY_UP=Up\n"           // rewritten by the layout
         "KEY_NOSUCH=1\n"        // a binding prefix: replaced too
         "  SK_WINDOW=800x600\n" // indented: the player's own line, kept verbatim
         "SK_WINDOW \t=640x480\n" // a written key with blanks before '='
         "MY_TOOL=1\n"
         "\n"
         "[section]\n"
         "no equals sign here\r\n"
         "; Skarnel Dashrun - PC settings.\r\n" // the layout's own comment, from an editor
         + long_line + "\n" + many +
         "last line without line feed");
    settings_load();
    ASSERT_EQ(settings_save(), 0);
    std::string text = read_file_or_missing(path);
    std::string layout_end = ";SK_MEMCARD2=memcard2.mcd\n";
    size_t end = text.find(layout_end);
    ASSERT_NE(end, std::string::npos);
    std::string kept = text.substr(end + layout_end.size());
    EXPECT_EQ(kept, "# my own notes\n"
                    "  SK_WINDOW=800x600\n"
                    "MY_TOOL=1\n"
                    "\n"
                    "[section]\n"
                    "no equals sign here\r\n" +
                        long_line + "\n" + many +
                        "last line without line feed\n"
                        "SK_SOFT=0\n");
    // nothing of the dropped lines anywhere
    EXPECT_EQ(text.find("SK_FPS"), std::string::npos);
    EXPECT_EQ(text.find("SK_CYCMUL"), std::string::npos);
    EXPECT_EQ(text.find("KEY_NOSUCH"), std::string::npos);
    EXPECT_EQ(text.find("SK_WINDOW=640x480"), std::string::npos);
    EXPECT_EQ(text.find("; Skarnel Dashrun - PC settings.\r"), std::string::npos);
}

TEST_F(SettingsSave, ChangedAnimationRateSurvivesAnOverridingReload) {
    // The layout writes SK_ANIM_SYNC; an old line of it must not stay behind and win when
    // the file is read again with override (as a profile's file is).
    write_file(path, "SK_ANIM_SYNC=0\n");
    load_from_file();
    ASSERT_EQ(cfg.anim_sync, 0);
    cfg.anim_sync = 1;
    ASSERT_EQ(settings_save(), 0);
    load_from_file();
    EXPECT_EQ(cfg.anim_sync, 1);
    std::string text = read_file_or_missing(path);
    EXPECT_EQ(text.find("SK_ANIM_SYNC="), text.rfind("SK_ANIM_SYNC="));
}

TEST_F(SettingsSave, SoftLineIsAddedOnceAndNotWhenTheFileHasOne) {
    settings_load();
    ASSERT_EQ(settings_save(), 0);
    ASSERT_EQ(settings_save(), 0);
    std::string text = read_file_or_missing(path);
    EXPECT_EQ(text.find("SK_SOFT=0"), text.rfind("SK_SOFT=0"));

    write_file(path, "SK_SOFT=1\n");
    ASSERT_EQ(settings_save(), 0);
    text = read_file_or_missing(path);
    EXPECT_EQ(text.find("SK_SOFT=0"), std::string::npos);
    EXPECT_NE(text.find("\nSK_SOFT=1\n"), std::string::npos);

    write_file(path, "# SK_SOFT is off here\n"); // any kept mention counts
    ASSERT_EQ(settings_save(), 0);
    EXPECT_EQ(read_file_or_missing(path).find("SK_SOFT=0"), std::string::npos);
}

TEST_F(SettingsSave, SavingWritesANewFileAndRenamesItOverTheOld) {
    // A hard link to the old file keeps the old text: the old file was not rewritten.
    write_file(path, "MY_TOOL=1\n");
    std::string link = dir.file("before.ini");
    ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
    settings_load();
    ASSERT_EQ(settings_save(), 0);
    EXPECT_EQ(read_file_or_missing(link), "MY_TOOL=1\n");
    EXPECT_NE(read_file_or_missing(path).find("\nMY_TOOL=1\n"), std::string::npos);
    std::vector<std::string> names = dir.names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"before.ini", "settings.ini"}));
}

TEST_F(SettingsSave, AFailedSaveLeavesTheOldFileAndReportsIt) {
    // The path names a folder: it cannot be read as the old file, nor replaced.
    std::string folder = dir.file("folder.ini");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    settings_set_path(folder.c_str());
    settings_load();
    testing::internal::CaptureStderr();
    EXPECT_EQ(settings_save(), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("settings: "), std::string::npos);
    // A missing folder: nothing is created anywhere.
    settings_set_path(dir.file("missing/settings.ini").c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(settings_save(), -1);
    testing::internal::GetCapturedStderr();
    std::vector<std::string> names = dir.names();
    EXPECT_EQ(names, std::vector<std::string>{"folder.ini"});
}

// A settings file the player made read-only is read but never replaced; a FIFO in its place
// is neither waited on nor replaced. The save reports the failure both times.
TEST_F(SettingsSave, ReadOnlyOrFifoSettingsFileIsKept) {
    write_file(path, "SK_VSYNC=0\nMY_TOOL=1\n");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    load_from_file();
    EXPECT_STREQ(std::getenv("SK_VSYNC"), "0");
    testing::internal::CaptureStderr();
    EXPECT_EQ(settings_save(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "settings: could not write " + path + ": Permission denied; settings not saved\n");
    EXPECT_EQ(read_file_or_missing(path), "SK_VSYNC=0\nMY_TOOL=1\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"settings.ini"});

    std::string fifo = dir.file("fifo.ini");
    ASSERT_TRUE(make_fifo(fifo));
    settings_set_path(fifo.c_str());
    int saved = 0;
    EXPECT_TRUE(finishes_within(2000, {fifo}, [&] {
        load_ini(fifo.c_str(), 1);
        testing::internal::CaptureStderr();
        saved = settings_save();
        testing::internal::GetCapturedStderr();
    }));
    EXPECT_EQ(saved, -1);
    struct stat st;
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(SettingsSave, OutdatedKeyLayoutIsSavedAsTheCurrentDefaults) {
    write_file(path, "KEY_UP=Up\nKEY_DOWN=Down\nKEY_LEFT=Left\nKEY_RIGHT=Right\nKEY_CROSS=A\n"
               "KEY_CIRCLE=C\nKEY_SQUARE=Z\nKEY_TRIANGLE=W\nKEY_L1=Q\nKEY_R1=R\n"
               "KEY_L2=Left Ctrl\nKEY_R2=Space\nKEY_START=Return\nKEY_SELECT=Backspace\n");
    load_from_file();
    ASSERT_EQ(settings_save(), 0);
    EXPECT_NE(read_file_or_missing(path).find("KEY_UP=Up\nKEY_DOWN=Down\nKEY_LEFT=A\nKEY_RIGHT=D\nKEY_CROSS=W\n"
                               "KEY_CIRCLE=C\nKEY_SQUARE=S\nKEY_TRIANGLE=T\nKEY_L1=Left Shift\n"
                               "KEY_R1=R\nKEY_L2=Q\nKEY_R2=E\nKEY_START=Return\n"
                               "KEY_SELECT=Backspace\n"),
              std::string::npos);
}

TEST_F(SettingsSave, HostileLinesStayInTheFileButNeverLoad) {
    write_file(path, "SDL_VIDEO_GL_DRIVER=/tmp/evil.so\nSK_SHOT=/elsewhere\n");
    testing::internal::CaptureStderr();
    load_from_file();
    ASSERT_EQ(settings_save(), 0);
    load_from_file();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::getenv("SDL_VIDEO_GL_DRIVER"), nullptr);
    EXPECT_EQ(std::getenv("SK_SHOT"), nullptr);
    std::string text = read_file_or_missing(path);
    EXPECT_NE(text.find("\nSDL_VIDEO_GL_DRIVER=/tmp/evil.so\nSK_SHOT=/elsewhere\n"),
              std::string::npos);
}

TEST_F(SettingsSave, EveryBindingNameRoundTripsThroughTheFile) {
    // Every scancode SDL names (and no other scancode shares that name), every button,
    // both triggers and "none", through save and load, 14 at a time in each of the four
    // binding lists (the rest of a list "none" once the names run out, so that no key or
    // button is bound to two actions).
    std::map<std::string, int> name_count;
    for (int s = 1; s < 512; s++) {
        const char* n = SDL_GetScancodeName(SDL_Scancode(s));
        if (n && *n) name_count[n]++;
    }
    std::vector<int32_t> keys;
    for (int s = 1; s < 512; s++) {
        const char* n = SDL_GetScancodeName(SDL_Scancode(s));
        if (n && *n && name_count[n] == 1) keys.push_back(s);
    }
    keys.push_back(0);
    ASSERT_GT(keys.size(), 200u);
    std::vector<int32_t> pads = {-1, 100, 101};
    for (int b = 0; b <= 20; b++) pads.push_back(b);

    settings_load();
    size_t ki = 0, pi = 0;
    while (ki < keys.size() || pi < pads.size()) {
        cfg_t want = cfg;
        for (int i = 0; i < 14; i++) {
            want.keys[i] = ki < keys.size() ? keys[ki++] : 0;
            want.keys2[i] = ki < keys.size() ? keys[ki++] : 0;
            want.pads[i] = pi < pads.size() ? pads[pi++] : -1;
            want.pads2[i] = pi < pads.size() ? pads[pi++] : -1;
        }
        cfg = want;
        ASSERT_EQ(settings_save(), 0);
        load_from_file();
        for (int i = 0; i < 14; i++) {
            EXPECT_EQ(cfg.keys[i], want.keys[i]) << SDL_GetScancodeName(SDL_Scancode(want.keys[i]));
            EXPECT_EQ(cfg.keys2[i], want.keys2[i]) << SDL_GetScancodeName(SDL_Scancode(want.keys2[i]));
            EXPECT_EQ(cfg.pads[i], want.pads[i]);
            EXPECT_EQ(cfg.pads2[i], want.pads2[i]);
        }
    }
}

// A key of a German, Turkish or French keyboard named by its character (KEY_CROSS=ö) is kept
// across a start and a save: loaded, written back as it was read, and loaded again the same.
TEST_F(SettingsSave, KeysNamedByTheirCharactersAreKeptAcrossAStartAndASave) {
    write_file(path, "KEY_CROSS=\xC3\xB6\nKEY_SQUARE=<\nKEY2_CIRCLE=\xC4\xB0\nKEY2_UP=\xC3\x9F\n");
    load_from_file();
    const cfg_t first = cfg;
    EXPECT_EQ(cfg.keys[4], SETTINGS_KEY_CHARACTER | 0xF6);
    ASSERT_EQ(settings_save(), 0);
    const std::string file = read_file_or_missing(path);
    for (const char* line : {"\nKEY_CROSS=\xC3\xB6\n", "\nKEY_SQUARE=<\n", "\nKEY2_CIRCLE=\xC4\xB0\n", "\nKEY2_UP=\xC3\x9F\n"})
        EXPECT_NE(file.find(line), std::string::npos) << line << file;
    load_from_file();
    EXPECT_EQ(0, std::memcmp(&first, &cfg, sizeof cfg));
    ASSERT_EQ(settings_save(), 0);
    EXPECT_EQ(read_file_or_missing(path), file);
}

TEST_F(SettingsSave, SettingsPathDefaultsAndRefusesPathsItWouldHaveToCut) {
    settings_set_path(nullptr);
    EXPECT_STREQ(ini_path, "skarnel.ini");
    std::string p599(599, 'p');
    settings_set_path(p599.c_str());
    EXPECT_EQ(std::string(ini_path), p599);
    std::string p600(600, 'q');
    testing::internal::CaptureStderr();
    settings_set_path(p600.c_str());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("settings: "), std::string::npos);
    EXPECT_EQ(std::string(ini_path), p599);
}

TEST_F(SettingsSave, FullscreenChangeWithoutAWindowIsStoredAndSaved) {
    settings_load();
    EXPECT_EQ(settings_set_fullscreen(nullptr, 1), 0);
    EXPECT_EQ(cfg.fullscreen, 1);
    EXPECT_NE(read_file_or_missing(path).find("\nSK_FULLSCREEN=1\n"), std::string::npos);
    EXPECT_EQ(settings_set_fullscreen(nullptr, 3), -1); // no such mode
    EXPECT_EQ(cfg.fullscreen, 1);
}

TEST_F(SettingsSave, FailedWindowModeChangeKeepsThePreviousMode) {
    // Video is not started here, so there is no display and applying fails before the
    // window is ever touched.
    settings_load();
    cfg.display = 4;
    int not_a_window = 0;
    EXPECT_EQ(settings_set_fullscreen(reinterpret_cast<SDL_Window*>(&not_a_window), 0), -1);
    EXPECT_EQ(cfg.fullscreen, 2);
    EXPECT_EQ(cfg.display, 0); // normalised
    EXPECT_NE(read_file_or_missing(path).find("\nSK_FULLSCREEN=2\n"), std::string::npos);
}
} // namespace

namespace {
std::string utf16(const std::string& ascii, bool big_endian, bool mark) {
    std::string out = mark ? (big_endian ? std::string("\xFE\xFF") : std::string("\xFF\xFE")) : std::string();
    for (char c : ascii) {
        if (big_endian) out += '\0';
        out += c;
        if (!big_endian) out += '\0';
    }
    return out;
}
} // namespace

// A settings file over 1 MiB, or one in UTF-16, is not read: one line names it (with its size
// or its encoding), the settings are the defaults, and the file is never written, byte for byte
// as the player left it. A file of exactly 1 MiB is read.
TEST_F(SettingsSave, AFileTooLongOrInUtf16IsNeitherReadNorWritten) {
    std::string big = "SK_VSYNC=0\n";
    while (big.size() <= SETTINGS_FILE_MAX) big += "; a comment line of the player's, over and over\n";
    const struct {
        const char* what;
        std::string bytes;
        std::string said;
    } rows[] = {
        {"longer than 1 MiB", big, "is " + std::to_string(big.size()) + " bytes, more than a settings file can be"},
        {"UTF-16 with its mark", utf16("SK_VSYNC=0\n", false, true), "is in UTF-16 little-endian"},
        {"UTF-16 big-endian", utf16("SK_VSYNC=0\n", true, true), "is in UTF-16 big-endian"},
        {"UTF-16 without a mark", utf16("SK_VSYNC=0\n", false, false), "is in UTF-16 little-endian"},
    };
    for (const auto& r : rows) {
        settings_reset();
        path = dir.file(std::string("s") + std::to_string(&r - rows) + ".ini");
        settings_set_path(path.c_str());
        ASSERT_TRUE(write_file(path, r.bytes));
        ::testing::internal::CaptureStderr();
        load_from_file();
        EXPECT_NE(cfg.vsync, 0) << r.what << ": the default, not the file's";
        EXPECT_EQ(settings_save(), -1) << r.what;
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("settings: " + path + " " + r.said), std::string::npos) << r.what << "\n" << log;
        EXPECT_TRUE(read_file(path) == r.bytes) << r.what << ": the file is left as it is";
    }
    // At the limit the file is read.
    std::string at_limit = "SK_VSYNC=0\n";
    at_limit += std::string(SETTINGS_FILE_MAX - at_limit.size() - 1, ';') + "\n";
    settings_reset();
    path = dir.file("limit.ini");
    settings_set_path(path.c_str());
    ASSERT_TRUE(write_file(path, at_limit));
    ::testing::internal::CaptureStderr();
    load_from_file();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(cfg.vsync, 0);
    EXPECT_EQ(settings_save(), 0);

    // A refused file that the player saves again as UTF-8 is read and written again at its
    // next load: the refusal is the file's as it was, not its name's for the whole run.
    settings_reset();
    path = dir.file("again.ini");
    settings_set_path(path.c_str());
    ASSERT_TRUE(write_file(path, utf16("SK_VSYNC=0\n", false, true)));
    ::testing::internal::CaptureStderr();
    load_from_file();
    EXPECT_EQ(settings_save(), -1);
    ASSERT_TRUE(write_file(path, "SK_VSYNC=0\n"));
    settings_reset();
    settings_set_path(path.c_str()); // the reset named skarnel.ini: this file is the one saved
    load_from_file();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(cfg.vsync, 0);
    EXPECT_EQ(settings_save(), 0);
    EXPECT_EQ(read_file(path).rfind("; Skarnel Dashrun - PC settings.\n", 0), 0u) << "written again";
    EXPECT_NE(read_file(path).find("\nSK_VSYNC=0\n"), std::string::npos);
}

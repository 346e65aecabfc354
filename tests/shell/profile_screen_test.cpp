// The profile screen in a window: each test starts its own Xvfb, and the screen's pictures
// go to a recording output that pushes the test's scripted events (typed text, keys,
// controller buttons) when a given picture is shown. Without Xvfb the tests are skipped.
#include <gtest/gtest.h>

#include <SDL.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "runtime/core/mcd.h"
#include "runtime/platform/lock.h"
#include "runtime/shell/pc_options.h"
#include "runtime/shell/profile.h"
#include "runtime/shell/settings.h"
#include "tests/support/fixtures/card_image.h"
#include "tests/support/fixtures/png.h"
#include "tests/support/sdl_events.h"
#include "tests/support/tempdir.h"
#include "tests/support/xvfb.h"
#include "tests/support/card_files.h"

namespace {
const char* const touched[] = {"SK_PROFILE", "SK_AUTOSAVE", "SK_PROFILES", "SK_MEMCARD", "SK_PROFSHOT"};

// The script: at the n-th picture shown, step n runs (it pushes events). A screen that is
// still showing pictures long after its script ended has failed.
std::vector<std::function<void()>> script;
size_t shown;
std::vector<uint32_t> last_picture;
void scripted_present(const uint32_t* picture) {
    last_picture.assign(picture, picture + OV_W * OV_H);
    if (shown < script.size()) script[shown]();
    if (++shown > script.size() + 200) {
        ADD_FAILURE() << "the profile screen did not finish its script";
        std::_Exit(1);
    }
}

void key(SDL_Keycode sym, Uint16 mod = 0) { sdl_push(sdl_key(sym, mod)); }
void text(const char* t) { sdl_push(sdl_text(t)); }
void button(SDL_GameControllerButton b) { sdl_push(sdl_button(b)); }

// A PPM (P6) picture as 0x00RRGGBB pixels; empty when it is not one of 640 x 480.
std::vector<uint32_t> read_ppm(const std::string& bytes) {
    const std::string head = "P6\n640 480\n255\n";
    if (bytes.compare(0, head.size(), head) != 0 || bytes.size() != head.size() + 640 * 480 * 3) return {};
    std::vector<uint32_t> px(640 * 480);
    for (size_t i = 0; i < px.size(); i++) {
        const unsigned char* p = (const unsigned char*)bytes.data() + head.size() + 3 * i;
        px[i] = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    }
    return px;
}

class ProfileScreen : public ::testing::Test {
protected:
    void SetUp() override {
        profile_forget();
        settings_reset();
        for (const char* k : touched) ::unsetenv(k);
        script.clear();
        shown = 0;
        if (server.start("800x600x24") < 0) GTEST_SKIP() << "Xvfb could not be started";
        ::setenv("DISPLAY", (":" + std::to_string(server.display)).c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) GTEST_SKIP() << SDL_GetError();
        video = true;
        window = SDL_CreateWindow("profiles", 0, 0, 640, 480, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        ASSERT_TRUE(cwd.enter(game.path));
        settings_set_path(game.file("skarnel.ini").c_str());
    }
    void TearDown() override {
        if (window) SDL_DestroyWindow(window);
        if (video) SDL_Quit();
        for (const char* k : touched) ::unsetenv(k);
        profile_forget();
        settings_reset();
    }
    int run(std::vector<std::function<void()>> steps, std::string* log = nullptr) {
        script = std::move(steps);
        shown = 0;
        testing::internal::CaptureStderr();
        int rc = profile_select(window, scripted_present);
        std::string err = testing::internal::GetCapturedStderr();
        if (log) *log = err;
        return rc;
    }
    temp_dir outside;                     // the player's disk around the program's folder
    temp_dir game;                        // the program's folder
    working_folder cwd;
    xvfb_server server;
    bool video = false;
    SDL_Window* window = nullptr;
};
} // namespace

TEST_F(ProfileScreen, TypedProfileGetsItsFolderSettingsAndTheOldCardAndSwitchingBackKeepsIt) {
    card_image old;
    old.add_file("BESLES-00000SAVE", {1}, std::vector<uint8_t>(8192, 0x5A));
    ASSERT_TRUE(write_file(game.file("memcard1.mcd"), old.str()));

    // First start, no profile yet: the screen opens in name entry. Two blanks before and
    // after the name are not part of it.
    std::string log;
    ASSERT_EQ(run({[] { text("  Max  "); key(SDLK_RETURN); }}, &log), 0);
    EXPECT_EQ(profile_screen.mode, PROFILE_MODE_LIST);
    EXPECT_STREQ(profile_current(), "Max");
    EXPECT_EQ(profile_created_original_assets(), 0) << "new assets unless the player chose old";
    EXPECT_NE(log.find("perfil: Max (autoguardado si), tarjeta profiles/Max/memcard1.mcd\n"), std::string::npos) << log;
    EXPECT_TRUE(read_file(game.file("profiles/Max/memcard1.mcd")) == old.str());
    EXPECT_STREQ(std::getenv("SK_MEMCARD"), "profiles/Max/memcard1.mcd");
    // The start-up then makes the profile's settings file the settings file and saves it.
    settings_set_path(profile_settings_path());
    ASSERT_EQ(settings_save(), 0);
    EXPECT_NE(read_file(game.file("profiles/Max/settings.ini")).find("SK_FULLSCREEN="), std::string::npos);

    // Second start: from the list, "+ New profile", and a name made with the d-pad:
    // down gives "A", down again "B", right adds "A"; X picks the old assets.
    profile_forget();
    ASSERT_EQ(run({[] { key(SDLK_DOWN); key(SDLK_RETURN); },
                   [] {
                       button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
                       button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
                       button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
                       button(SDL_CONTROLLER_BUTTON_X);
                   },
                   [] { button(SDL_CONTROLLER_BUTTON_A); }}),
              0);
    EXPECT_STREQ(profile_current(), "BA");
    EXPECT_EQ(profile_created_original_assets(), 1);
    EXPECT_STREQ(std::getenv("SK_MEMCARD"), "profiles/BA/memcard1.mcd");
    EXPECT_EQ(read_file_or_missing(game.file("profiles/BA/memcard1.mcd")), "<missing>")
        << "only the first profile takes the old card";
    // The game saves on BA's card.
    card_image other;
    other.add_file("BESLES-00000SAVE", {1}, std::vector<uint8_t>(8192, 0x11));
    ASSERT_TRUE(write_file(game.file("profiles/BA/memcard1.mcd"), other.str()));

    // Third start: the list opens on BA (the last one); up and Enter play Max.
    profile_forget();
    ASSERT_EQ(run({[] {
                  EXPECT_EQ(profile_screen.sel, 1);
                  key(SDLK_UP);
                  key(SDLK_RETURN);
              }}),
              0);
    EXPECT_STREQ(profile_current(), "Max");
    EXPECT_EQ(profile_created_original_assets(), -1);
    EXPECT_STREQ(std::getenv("SK_MEMCARD"), "profiles/Max/memcard1.mcd");
    EXPECT_TRUE(read_file(game.file("profiles/Max/memcard1.mcd")) == old.str());
    // The card layer opens Max's card, byte for byte the card from before profiles.
    mcd_reset();
    testing::internal::CaptureStderr();
    mcd_init();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::string((const char*)mcd_state.card[0], MCD_SIZE) == old.str());
    mcd_reset();
    EXPECT_EQ(read_file(game.file("profiles/profiles.ini")),
              "; Profiles for Skarnel Dashrun PC. Each one has its own folder with memory card and settings.\n"
              "LAST=Max\nPROFILE=Max|1\nPROFILE=BA|1\n");
}

TEST_F(ProfileScreen, HostileNamesInTheListAreRefusedAndNothingIsWrittenOutsideProfiles) {
    ASSERT_TRUE(write_file(game.file("profiles/profiles.ini"),
                           "LAST=../../x\nPROFILE=../../x|1\nPROFILE=..|1\nPROFILE=/tmp/abs|0\n"
                           "PROFILE=" + outside.path + "/y|1\nPROFILE=ok|0\n"));
    std::string log;
    ASSERT_EQ(run({[] {
                  EXPECT_EQ(nprof, 1);
                  key(SDLK_RETURN);
              }},
                  &log),
              0);
    EXPECT_STREQ(profile_current(), "ok");
    for (const char* name : {"../../x", "..", "/tmp/abs"})
        EXPECT_NE(log.find(std::string("the name \"") + name + "\" from profiles/profiles.ini is refused"), std::string::npos) << name << "\n" << log;
    EXPECT_EQ(outside.names(), (std::vector<std::string>{})) << "nothing outside the program's folder";
    EXPECT_EQ(game.names(), (std::vector<std::string>{"profiles"}));
    std::string listing;
    run_command("cd '" + game.path + "' && find . | sort", &listing);
    EXPECT_EQ(listing, ".\n./profiles\n./profiles/ok\n./profiles/ok/memcard1.mcd.lock\n./profiles/profiles.ini\n"
                       "./profiles/profiles.ini.lock\n");
    EXPECT_EQ(read_file(game.file("profiles/profiles.ini")),
              "; Profiles for Skarnel Dashrun PC. Each one has its own folder with memory card and settings.\n"
              "LAST=ok\nPROFILE=ok|0\n");
}

TEST_F(ProfileScreen, ListKeysToggleAutosaveAndDeleteWithConfirmation) {
    ASSERT_TRUE(write_file(game.file("profiles/profiles.ini"), "LAST=b\nPROFILE=a|1\nPROFILE=b|1\n"));
    ASSERT_EQ(run({[] {
                       key(SDLK_LEFT); // b's autosave off
                   },
                   [] {
                       EXPECT_NE(read_file("profiles/profiles.ini").find("PROFILE=b|0\n"), std::string::npos);
                       key(SDLK_DELETE);
                   },
                   [] {
                       EXPECT_EQ(profile_screen.mode, PROFILE_MODE_DELETE);
                       key(SDLK_ESCAPE); // cancelled
                   },
                   [] {
                       EXPECT_EQ(nprof, 2);
                       button(SDL_CONTROLLER_BUTTON_Y);
                       key(SDLK_RETURN); // deleted
                   },
                   [] {
                       EXPECT_EQ(nprof, 1);
                       EXPECT_EQ(profile_screen.sel, 1) << "the selection stays on + New profile";
                       button(SDL_CONTROLLER_BUTTON_DPAD_UP);
                       button(SDL_CONTROLLER_BUTTON_START);
                   }}),
              0);
    EXPECT_STREQ(profile_current(), "a");
    EXPECT_EQ(read_file(game.file("profiles/profiles.ini")),
              "; Profiles for Skarnel Dashrun PC. Each one has its own folder with memory card and settings.\n"
              "LAST=a\nPROFILE=a|1\nDELETED=b\n");
}

TEST_F(ProfileScreen, NameEntryKeysAndAFullList) {
    std::string list;
    for (int i = 0; i < 16; i++) list += "PROFILE=p" + std::to_string(i) + "|1\n";
    ASSERT_TRUE(write_file(game.file("profiles/profiles.ini"), list));
    ASSERT_EQ(run({[] {
                       key(SDLK_UP); // onto + New profile
                       key(SDLK_RETURN);
                   },
                   [] {
                       EXPECT_EQ(profile_screen.mode, PROFILE_MODE_NAME);
                       text("new/../one?");  // only letters, digits, blanks, - and _ are taken
                       key(SDLK_BACKSPACE);
                       key(SDLK_TAB);
                   },
                   [] {
                       EXPECT_STREQ(profile_screen.entry, "newon");
                       EXPECT_EQ(profile_screen.new_assets_old, 1);
                       key(SDLK_RETURN); // sixteen profiles: nothing happens
                   },
                   [] {
                       EXPECT_EQ(profile_screen.mode, PROFILE_MODE_NAME);
                       EXPECT_EQ(nprof, 16);
                       text("abcdefghijklmnopqrstuvwxyz");
                   },
                   [] {
                       EXPECT_STREQ(profile_screen.entry, "newonabcdefghijk") << "16 characters at most";
                       key(SDLK_ESCAPE);
                   },
                   [] {
                       EXPECT_EQ(profile_screen.mode, PROFILE_MODE_LIST);
                       key(SDLK_DOWN); // wraps to the first row
                       key(SDLK_RETURN);
                   }}),
              0);
    EXPECT_STREQ(profile_current(), "p0");
}

namespace {
// The line under the name box as the screen draws it: the panel, and the text in the
// refusal's colour (nothing for an empty text).
std::vector<uint32_t> refusal_band(const std::vector<uint32_t>& picture) {
    std::vector<uint32_t> band;
    for (int y = 126; y < 142; y++)
        for (int x = 64; x < 600; x++) band.push_back(picture[(size_t)y * OV_W + x]);
    return band;
}
std::vector<uint32_t> refusal_drawn(const char* text) {
    std::vector<uint32_t> px(OV_W * OV_H, 0xFF101028u);
    ov_text_name(px.data(), 64, 126, text, 0xFFFF9080u);
    return refusal_band(px);
}
} // namespace

// A typed character a name may not hold (@, !, .) is not dropped without a word: the screen
// says under the name which one and what a name holds, and a character past the 16th that the
// name is full; the next character taken ends the notice. The keyboard's help names the rule.
TEST_F(ProfileScreen, ACharacterTheNameDoesNotTakeIsSaidUnderTheName) {
    ASSERT_EQ(run({[] {
                       ASSERT_EQ(profile_screen.mode, PROFILE_MODE_NAME);
                       EXPECT_EQ(refusal_band(last_picture), refusal_drawn(""));
                       text("an@");
                   },
                   [] {
                       EXPECT_STREQ(profile_screen.entry, "an");
                       EXPECT_EQ(refusal_band(last_picture),
                                 refusal_drawn("'@' is not taken: a name holds letters, digits, blanks, - and _"));
                       text("a!");
                   },
                   [] {
                       EXPECT_EQ(refusal_band(last_picture),
                                 refusal_drawn("'!' is not taken: a name holds letters, digits, blanks, - and _"));
                       text("b");
                   },
                   [] {
                       EXPECT_EQ(refusal_band(last_picture), refusal_drawn("")) << "a character taken ends it";
                       text("cdefghijklmnopqrstu");
                   },
                   [] {
                       EXPECT_STREQ(profile_screen.entry, "anabcdefghijklmn");
                       EXPECT_EQ(refusal_band(last_picture), refusal_drawn("A name holds at most 16 characters"));
                       std::vector<uint32_t> help(OV_W * OV_H, 0);
                       ov_text(help.data(), 64, 332, "          Esc = back; a name: letters, digits, blanks, - and _",
                               0xFFB0B0B0u);
                       int differ = 0;
                       for (int y = 332; y < 348; y++)
                           for (int x = 64; x < 600; x++)
                               differ += (help[(size_t)y * OV_W + x] != 0) !=
                                         (last_picture[(size_t)y * OV_W + x] == 0xFFB0B0B0u);
                       EXPECT_EQ(differ, 0) << "the help line names the rule";
                       key(SDLK_RETURN);
                   }}),
              0);
    EXPECT_STREQ(profile_current(), "anabcdefghijklmn");
}

// Typed names of any script: each letter taken whole (Backspace and the pad's letter wheel
// replace a whole letter, never a byte of one), 16 letters at most however many bytes they
// take, and the profile made with its folder.
TEST_F(ProfileScreen, ANameOfAnyScriptIsTypedWholeLettersAtATime) {
    std::string sixteen;
    for (int i = 0; i < 16; i++) sixteen += "\xC5\x9F"; // ş
    ASSERT_EQ(run({[] {
                       ASSERT_EQ(profile_screen.mode, PROFILE_MODE_NAME);
                       text("I\xC5\x9F\xC4\xB1k");
                       key(SDLK_BACKSPACE);
                       key(SDLK_BACKSPACE);
                   },
                   [] {
                       EXPECT_STREQ(profile_screen.entry, "I\xC5\x9F");
                       text("\xC4\xB1k/\xC2\xA0.");
                   },
                   [&] {
                       EXPECT_STREQ(profile_screen.entry, "I\xC5\x9F\xC4\xB1k") << "no slash, no-break space or dot";
                       for (int i = 0; i < 5; i++) key(SDLK_BACKSPACE);
                       for (int i = 0; i < 20; i++) text("\xC5\x9F");
                   },
                   [sixteen] {
                       EXPECT_EQ(std::string(profile_screen.entry), sixteen) << "16 letters, 32 bytes";
                       button(SDL_CONTROLLER_BUTTON_DPAD_DOWN); // the last letter becomes one of the wheel's
                   },
                   [sixteen] {
                       EXPECT_EQ(std::string(profile_screen.entry), sixteen.substr(0, 30) + "A");
                       for (int i = 0; i < 16; i++) key(SDLK_BACKSPACE);
                       text("I\xC5\x9F\xC4\xB1k");
                       key(SDLK_RETURN);
                   }}),
              0);
    EXPECT_STREQ(profile_current(), "I\xC5\x9F\xC4\xB1k");
    struct stat st;
    EXPECT_EQ(::stat(game.file("profiles/I\xC5\x9F\xC4\xB1k").c_str(), &st), 0);
    EXPECT_NE(read_file(game.file("profiles/profiles.ini")).find("\nPROFILE=I\xC5\x9F\xC4\xB1k|1\n"), std::string::npos);
}

TEST_F(ProfileScreen, GamepadSpellsANameWithTheLetterWheel) {
    ASSERT_TRUE(write_file(game.file("profiles/profiles.ini"), "PROFILE=x|1\n"));
    ASSERT_EQ(run({[] {
                       button(SDL_CONTROLLER_BUTTON_DPAD_DOWN); // onto + New profile
                       button(SDL_CONTROLLER_BUTTON_A);
                   },
                   [] {
                       ASSERT_EQ(profile_screen.mode, PROFILE_MODE_NAME);
                       button(SDL_CONTROLLER_BUTTON_DPAD_UP);    // an empty name becomes "A"
                       button(SDL_CONTROLLER_BUTTON_DPAD_UP);    // the blank before A
                       button(SDL_CONTROLLER_BUTTON_DPAD_UP);    // wraps to the last letter
                       button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT); // a new "A"
                       button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);  // B
                       button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
                   },
                   [] {
                       EXPECT_STREQ(profile_screen.entry, "-B");
                       EXPECT_EQ(profile_screen.pad_letter, 2);
                       EXPECT_EQ(profile_screen.new_assets_old, 1);
                       button(SDL_CONTROLLER_BUTTON_DPAD_LEFT); // erases the B
                       button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
                   },
                   [] {
                       EXPECT_STREQ(profile_screen.entry, "-");
                       EXPECT_EQ(profile_screen.new_assets_old, 0);
                       button(SDL_CONTROLLER_BUTTON_B); // back to the list
                   },
                   [] {
                       EXPECT_EQ(profile_screen.mode, PROFILE_MODE_LIST);
                       EXPECT_EQ(nprof, 1) << "leaving name entry makes nothing";
                       button(SDL_CONTROLLER_BUTTON_A); // still on + New profile: a fresh name
                   },
                   [] {
                       EXPECT_STREQ(profile_screen.entry, "");
                       for (int i = 0; i < 17; i++) button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
                   },
                   [] {
                       EXPECT_STREQ(profile_screen.entry, "AAAAAAAAAAAAAAAA") << "16 letters at most";
                       button(SDL_CONTROLLER_BUTTON_X);
                       button(SDL_CONTROLLER_BUTTON_START);
                   }}),
              0);
    EXPECT_STREQ(profile_current(), "AAAAAAAAAAAAAAAA");
    EXPECT_EQ(profile_created_original_assets(), 1);
}

TEST_F(ProfileScreen, F11TogglesTheWindowModeAndAltEnterToo) {
    ASSERT_TRUE(write_file(game.file("profiles/profiles.ini"), "PROFILE=a|1\n"));
    cfg.fullscreen = 2;
    ASSERT_EQ(run({[] { key(SDLK_F11); },
                   [] {
                       EXPECT_EQ(cfg.fullscreen, 0);
                       key(SDLK_RETURN, KMOD_LALT);
                   },
                   [] {
                       EXPECT_EQ(cfg.fullscreen, 1) << "Alt+Enter does not play";
                       EXPECT_EQ(profile_current_index, -1);
                       key(SDLK_RETURN);
                   }}),
              0);
    EXPECT_STREQ(profile_current(), "a");
}

TEST_F(ProfileScreen, ProfShotWritesTheScreenAsAPpm) {
    ASSERT_TRUE(write_file(game.file("profiles/profiles.ini"), "LAST=Ann\nPROFILE=Max|1\nPROFILE=Ann|0\n"));
    const std::string shot = game.file("shot.ppm");
    ::setenv("SK_PROFSHOT", shot.c_str(), 1);
    std::vector<uint32_t> ppm;
    ASSERT_EQ(run({[&] {
        ppm = read_ppm(read_file_or_missing(shot));
        key(SDLK_RETURN);
    }}),
              0);
    ASSERT_EQ(ppm.size(), 640u * 480u) << "a 640 x 480 binary PPM";
    // The screen's own colours at their places: background, panel, bar, the selected row's
    // bar (Ann, row 1 at y 104), the title and the autosave states.
    EXPECT_EQ(ppm[0], 0x0A0A18u);
    EXPECT_EQ(ppm[300 * 640 + 40], 0x101028u);
    EXPECT_EQ(ppm[12 * 640 + 100], 0xE0B020u);
    EXPECT_EQ(ppm[(104 - 2) * 640 + 53], 0x284A8Cu);
    auto has = [&](int x0, int y0, int x1, int y1, uint32_t c) {
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                if (ppm[(size_t)y * 640 + x] == c) return true;
        return false;
    };
    EXPECT_TRUE(has(248, 22, 368, 38, 0xFFD040u)) << "SKARNEL DASHRUN";
    EXPECT_TRUE(has(400, 84, 580, 100, 0x80FF80u)) << "Max: Autosave: ON";
    EXPECT_TRUE(has(400, 104, 580, 120, 0xFF9080u)) << "Ann: < Autosave: OFF >";
    EXPECT_FALSE(has(0, 0, 640, 480, 0x601010u)) << "no delete box";
    for (size_t i = 0; i < ppm.size(); i++) ASSERT_EQ(ppm[i], last_picture[i] & 0xFFFFFFu) << i;
    EXPECT_TRUE(png_write_picture(game.file("profile_screen.png"), ppm.data(), 640, 480));
}

// Another copy of the game plays b: the list shows b as in use, Enter on it plays nothing and
// says so in the log; a is played.
TEST_F(ProfileScreen, AProfileAnotherCopyPlaysIsShownInUseAndCannotBeChosen) {
    ASSERT_TRUE(write_file(game.file("profiles/profiles.ini"), "LAST=b\nPROFILE=a|1\nPROFILE=b|1\n"));
    ASSERT_EQ(::mkdir(game.file("profiles/b").c_str(), 0755), 0);
    other_copy other("profiles/b/memcard1.mcd");
    ASSERT_GT(other.pid, 0);
    std::vector<uint32_t> in_use_row;
    std::string log;
    const int rc = run({[] {
                            EXPECT_EQ(profile_screen.sel, 1) << "on b, the last one";
                            key(SDLK_RETURN);
                        },
                        [&] {
                            in_use_row = last_picture;
                            EXPECT_EQ(profile_current_index, -1) << "b is not played here";
                            key(SDLK_UP);
                            key(SDLK_RETURN);
                        }},
                       &log);
    other.end();
    ASSERT_EQ(rc, 0);
    EXPECT_STREQ(profile_current(), "a");
    EXPECT_NE(log.find("perfil: b: memory card 1 (profiles/b/memcard1.mcd) is in use by another copy of the game"),
              std::string::npos)
        << log;
    // b's row (y = 104) ends with "IN USE" in the off colour where an autosave shows otherwise.
    int off = 0;
    for (int y = 104; y < 120; y++)
        for (int x = 580 - 8 * 6; x < 580; x++) off += (in_use_row[(size_t)y * OV_W + x] & 0xFFFFFF) == 0xFF9080;
    EXPECT_GT(off, 20) << "IN USE drawn on b's row";
}

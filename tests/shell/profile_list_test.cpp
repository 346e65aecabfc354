// The profile list file and the profiles chosen through the environment: reading and
// writing "profiles/profiles.ini", the name rule every source is held to, SK_PROFILE and
// SK_AUTOSAVE, and the start-up taking a profile's card and settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/platform/lock.h"
#include "runtime/shell/pc_options.h"
#include "runtime/shell/profile.h"
#include "runtime/shell/shell.h"
#include "tests/support/fixtures/boot_exe.h"
#include "tests/support/fixtures/card_image.h"
#include "tests/support/fixtures/psx_exe.h"
#include "tests/support/tempdir.h"
#include "tests/support/card_files.h"
#include "tests/support/spawn.h"

namespace {
const char* const touched[] = {"SK_PROFILE", "SK_AUTOSAVE", "SK_PROFILES", "SK_MEMCARD", "SK_PROFSHOT"};

std::vector<std::string> names(void) {
    std::vector<std::string> v;
    for (int i = 0; i < nprof; i++) v.push_back(std::string(prof[i].name) + "|" + std::to_string(prof[i].autosave));
    return v;
}

std::vector<std::string> parse(const std::string& text, std::string* log = nullptr, std::string* last = nullptr) {
    char l[PROFILE_NAME_BYTES + 1];
    testing::internal::CaptureStderr();
    profile_list_parse(text.data(), text.size(), l, sizeof l);
    std::string err = testing::internal::GetCapturedStderr();
    if (log) *log = err;
    if (last) *last = l;
    return names();
}

class ProfileList : public ::testing::Test {
protected:
    void SetUp() override {
        profile_forget();
        for (const char* k : touched) ::unsetenv(k);
        ASSERT_TRUE(cwd.enter(dir.path));
    }
    void TearDown() override {
        for (const char* k : touched) ::unsetenv(k);
        profile_forget();
    }
    int select_without_screen(std::string* log = nullptr) {
        testing::internal::CaptureStderr();
        int rc = profile_select(nullptr, nullptr);
        std::string err = testing::internal::GetCapturedStderr();
        if (log) *log = err;
        return rc;
    }
    temp_dir dir;
    working_folder cwd;
};
} // namespace

TEST_F(ProfileList, LinesGiveNamesAndAutosave) {
    const struct {
        const char* line;
        std::vector<std::string> want;
    } cases[] = {
        {"PROFILE=ana|0\n", {"ana|0"}},
        {"PROFILE=ana\n", {"ana|1"}},        // without "|" autosave is on
        {"PROFILE=|1\n", {}},                // an empty name is skipped
        {"PROFILE=ana|7\r\n", {"ana|1"}},    // non-zero is on; CR ends the line
        {"PROFILE=ana|x\n", {"ana|0"}},      // not a number reads as 0
        {"PROFILE=Max Power_2-b|1", {"Max Power_2-b|1"}},
        // Letters and digits of any script, in UTF-8.
        {"PROFILE=I\xC5\x9F\xC4\xB1k|1\nPROFILE=Ana L\xC3\xAD" "a|0\n", {"I\xC5\x9F\xC4\xB1k|1", "Ana L\xC3\xAD" "a|0"}},
        {"PROFILE=caf\xC3\xA9\nPROFILE=\xD0\x96\xD0\xB5\xD0\xBD\xD1\x8F|1\nPROFILE=\xE5\xA4\xAA\xE9\x83\x8E\xD9\xA3|0\n",
         {"caf\xC3\xA9|1", "\xD0\x96\xD0\xB5\xD0\xBD\xD1\x8F|1", "\xE5\xA4\xAA\xE9\x83\x8E\xD9\xA3|0"}},
        {"profile=ana|1\nLAST=x\n; PROFILE=b\n", {}},
    };
    // A name longer than 16 characters keeps its first 16: characters, not bytes.
    EXPECT_EQ(parse("PROFILE=abcdefghijklmnopqrst|0\n"), (std::vector<std::string>{"abcdefghijklmnop|0"}));
    const std::string sixteen_i = [] {
        std::string t;
        for (int i = 0; i < 16; i++) t += "\xC4\xB1"; // ı
        return t;
    }();
    EXPECT_EQ(parse("PROFILE=" + sixteen_i + "\xC5\x9F\xC5\x9F|0\n"), (std::vector<std::string>{sixteen_i + "|0"}));
    for (const auto& c : cases) EXPECT_EQ(parse(c.line), c.want) << c.line;
    std::string last;
    parse("LAST=abcdefghijklmnopqrstu\nPROFILE=b\n", nullptr, &last);
    EXPECT_EQ(last, "abcdefghijklmnop");
}

TEST_F(ProfileList, NamesThatCouldLeaveTheFolderAreRefusedWithALogLine) {
    // Separators, dots, controls, and what is no UTF-8 or no letter (a cut or overlong
    // sequence, a no-break space, a slash of another block, a mark that turns the text).
    const char* hostile[] = {"../../x", "..", "a/b", "/tmp/abs", "C:\\x", "a|b", " lead", "trail ", "n\x01l",
                             "abcdefghijklmnop/../x", "a.b", "caf\xC3", "caf\xE9", "\xC0\xAE\xC0\xAE",
                             "a\xC2\xA0" "b", "a\xE2\x88\x95" "b", "a\xE2\x80\xAE" "b", "\xF0\x9F\x98\x80"};
    for (const char* h : hostile) {
        std::string log;
        std::vector<std::string> got = parse(std::string("PROFILE=") + h + "|1\nPROFILE=ok|0\n", &log);
        EXPECT_EQ(got, (std::vector<std::string>{"ok|0"})) << h;
        EXPECT_NE(log.find("\" from profiles/profiles.ini is refused: a profile's name is 1 to 16 letters (of any "
                           "script), digits, blanks, '-' or '_', with no blank at either end\n"),
                  std::string::npos)
            << h << ": " << log;
    }
}

// The rule counts characters, not bytes: 16 of any width are a name, 17 are none (a folder of
// 17 letters with a card in it is not listed again).
TEST_F(ProfileList, TheNameRuleCountsCharactersNotBytes) {
    auto times = [](const std::string& c, int n) {
        std::string t;
        for (int i = 0; i < n; i++) t += c;
        return t;
    };
    struct row {
        std::string name;
        int valid;
    } rows[] = {
        {times("a", 16), 1}, {times("a", 17), 0}, {times("\xC5\x9F", 16), 1}, {times("\xC5\x9F", 17), 0},
        {times("\xE5\xA4\xAA", 16), 1}, {times("\xE5\xA4\xAA", 17), 0}, {"", 0}, {"a ", 0}, {" a", 0}, {"a b", 1},
    };
    for (const row& r : rows) EXPECT_EQ(profile_name_valid(r.name.c_str()), r.valid) << r.name;
    ASSERT_TRUE(write_file(dir.file("profiles/" + times("\xC5\x9F", 17) + "/memcard1.mcd"), "card"));
    ASSERT_TRUE(write_file(dir.file("profiles/" + times("\xC5\x9F", 16) + "/memcard1.mcd"), "card"));
    ::setenv("SK_PROFILE", "Max", 1);
    testing::internal::CaptureStderr();
    ASSERT_EQ(profile_select(nullptr, nullptr), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(names(), (std::vector<std::string>{times("\xC5\x9F", 16) + "|1", "Max|1"}));
}

// A list file of thousands of refused names logs the first few and one count of the rest,
// and the good names among them are still listed.
TEST_F(ProfileList, AFloodOfRefusedNamesLogsAFewAndOneCount) {
    std::string text;
    for (int i = 0; i < 10000; i++) text += "PROFILE=../evil" + std::to_string(i) + "|1\n";
    text += "PROFILE=ok|0\n";
    std::string log;
    EXPECT_EQ(parse(text, &log), (std::vector<std::string>{"ok|0"}));
    size_t lines = 0;
    for (char c : log) lines += c == '\n';
    EXPECT_EQ(lines, 4u) << log.substr(0, 2000);
    EXPECT_NE(log.find("\"../evil2\""), std::string::npos) << log;
    EXPECT_EQ(log.find("\"../evil3\""), std::string::npos) << log;
    EXPECT_NE(log.find("perfil: profiles/profiles.ini: 9997 more names refused (not written one by one)\n"),
              std::string::npos)
        << log;
}

TEST_F(ProfileList, LongLinesAreCutAndTheirRestIsNoLine) {
    // A line longer than 127 bytes: its first 127 are read and the rest is dropped, so a
    // name tail cannot smuggle in a line of its own.
    std::string line = "PROFILE=" + std::string(119, 'a') + "PROFILE=evil|1\nPROFILE=b|0\n";
    std::string log;
    EXPECT_EQ(parse(line, &log), (std::vector<std::string>{"aaaaaaaaaaaaaaaa|1", "b|0"}));
    EXPECT_EQ(parse(std::string("PROFILE=\0zero|1\nPROFILE=c\n", 26)), (std::vector<std::string>{"c|1"}));
}

TEST_F(ProfileList, SeventeenNamesAreNeverListed) {
    std::string text;
    for (int i = 0; i < 20; i++) text += "PROFILE=p" + std::to_string(i) + "|1\n";
    EXPECT_EQ(parse(text).size(), 16u);
    EXPECT_EQ(prof[15].name, std::string("p15"));
}

TEST_F(ProfileList, ListFileIsWrittenWholeAndReadBack) {
    parse("PROFILE=ana|0\nPROFILE=Max|1\n");
    profile_current_index = 1;
    char text[512];
    size_t n = profile_list_text(text, sizeof text);
    EXPECT_EQ(std::string(text, n),
              "; Profiles for Skarnel Dashrun PC. Each one has its own folder with memory card and settings.\n"
              "LAST=Max\nPROFILE=ana|0\nPROFILE=Max|1\n");
    std::string last;
    EXPECT_EQ(parse(std::string(text, n), nullptr, &last), (std::vector<std::string>{"ana|0", "Max|1"}));
    EXPECT_EQ(last, "Max");
}

TEST_F(ProfileList, EnvironmentProfileIsMadeAndActivated) {
    ::setenv("SK_PROFILE", "Max", 1);
    ASSERT_EQ(select_without_screen(), 0);
    EXPECT_STREQ(profile_current(), "Max");
    EXPECT_STREQ(profile_settings_path(), "profiles/Max/settings.ini");
    EXPECT_STREQ(std::getenv("SK_MEMCARD"), "profiles/Max/memcard1.mcd");
    EXPECT_EQ(read_file(dir.file("profiles/profiles.ini")),
              "; Profiles for Skarnel Dashrun PC. Each one has its own folder with memory card and settings.\n"
              "LAST=Max\nPROFILE=Max|1\n");
    EXPECT_EQ(profile_autosave, 1);
    EXPECT_EQ(profile_created_original_assets(), -1);

    // An existing profile named with SK_AUTOSAVE=0 has its autosave switched off and saved.
    ::setenv("SK_AUTOSAVE", "0", 1);
    profile_forget();
    ASSERT_EQ(select_without_screen(), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"Max|0"}));
    EXPECT_EQ(profile_autosave, 0);
    EXPECT_NE(read_file(dir.file("profiles/profiles.ini")).find("PROFILE=Max|0\n"), std::string::npos);

    // A name longer than 16 finds the profile its first 16 characters made.
    ::setenv("SK_PROFILE", "abcdefghijklmnopXYZ", 1);
    ASSERT_EQ(select_without_screen(), 0);
    ASSERT_EQ(select_without_screen(), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"Max|0", "abcdefghijklmnop|0"}));
}

// Forgetting the profiles (as a test does between cases) leaves none listed, none current and
// the current one's card free for another copy.
TEST_F(ProfileList, ForgettingLeavesNoProfileAndGivesTheCardBack) {
    ::setenv("SK_PROFILE", "Max", 1);
    ASSERT_EQ(select_without_screen(), 0);
    ASSERT_STREQ(profile_current(), "Max");
    profile_forget();
    EXPECT_EQ(nprof, 0);
    EXPECT_EQ(profile_current_index, -1);
    EXPECT_STREQ(profile_current(), "");
    EXPECT_EQ(profile_settings_path(), nullptr);
    EXPECT_EQ(profile_card_path(), nullptr);
    EXPECT_EQ(run_command("flock -n -s profiles/Max/memcard1.mcd.lock true"), 0) << "the card's lock was given back";
}

// A name SK_PROFILE gives that the rule refuses is said in plain words on the terminal and in
// the log; without a profile screen to choose another on, the program ends with the code of a
// refused switch (2) before anything is written, rather than play on a card outside the
// profiles. With a screen, the screen opens.
// A program that changed profiles.ini and goes on running gives the list's lock back at once,
// so another copy can take it (flock(1) asks without waiting); a switch to another profile gives
// the old profile's card back and holds the new one's.
TEST_F(ProfileList, TheListsLockIsGivenBackAfterAChangeAndASwitchGivesTheOldCardBack) {
    auto free_now = [](const std::string& lock) { return run_command("flock -n '" + lock + "' true") == 0; };
    ::setenv("SK_PROFILE", "Ana", 1);
    ASSERT_EQ(select_without_screen(), 0);
    ASSERT_STREQ(profile_current(), "Ana");
    EXPECT_TRUE(free_now("profiles/profiles.ini.lock")) << "the list's lock was kept after the change";
    EXPECT_FALSE(free_now("profiles/Ana/memcard1.mcd.lock"));
    ::setenv("SK_PROFILE", "Bo", 1);
    ASSERT_EQ(select_without_screen(), 0);
    ASSERT_STREQ(profile_current(), "Bo");
    EXPECT_TRUE(free_now("profiles/profiles.ini.lock"));
    EXPECT_TRUE(free_now("profiles/Ana/memcard1.mcd.lock")) << "the profile before: its card is free";
    EXPECT_FALSE(free_now("profiles/Bo/memcard1.mcd.lock"));
    EXPECT_EQ(names(), (std::vector<std::string>{"Ana|1", "Bo|1"}));
}

TEST_F(ProfileList, HostileEnvironmentNameIsRefusedAndNothingIsWritten) {
    for (const char* name : {"../../escape", "a/b", ".", "caf\xE9", "\xE2\x80\xAE" "evil"}) {
        SCOPED_TRACE(name);
        ::setenv("SK_PROFILE", name, 1);
        const std::string log = dir.file("../refused.log");
        spawned_program child;
        ASSERT_TRUE(child.run("SK_PROFILE refused", [&] {
            if (!std::freopen(log.c_str(), "w", stderr)) return 10;
            profile_select(nullptr, nullptr);
            return 0;
        }));
        EXPECT_EQ(child.wait(), 2);
        const std::string said = read_file_or_missing(log);
        std::remove(log.c_str());
        EXPECT_NE(said.find("\" is refused: a profile's name is 1 to 16 letters (of any script), digits, blanks, '-' or "
                            "'_', with no blank at either end\n"),
                  std::string::npos)
            << said;
        EXPECT_EQ(said.rfind("skarnel: SK_PROFILE=\"", 0), 0u) << said;
        EXPECT_EQ(dir.names(), std::vector<std::string>{});
    }
    EXPECT_EQ(profile_settings_path(), nullptr);
    EXPECT_STREQ(profile_current(), "");
}

// Names of letters outside ASCII (Turkish, Spanish, Cyrillic, Japanese) make their profiles and
// folders, cut after 16 characters, not bytes.
TEST_F(ProfileList, EnvironmentNamesOfAnyScriptMakeTheirProfiles) {
    for (const char* name : {"I\xC5\x9F\xC4\xB1k", "Ana L\xC3\xAD" "a", "\xD0\x96\xD0\xB5\xD0\xBD\xD1\x8F",
                             "\xE5\xA4\xAA\xE9\x83\x8E"}) {
        SCOPED_TRACE(name);
        profile_forget();
        ::setenv("SK_PROFILE", name, 1);
        ASSERT_EQ(select_without_screen(), 0);
        EXPECT_STREQ(profile_current(), name);
        EXPECT_EQ(std::string(std::getenv("SK_MEMCARD")), std::string("profiles/") + name + "/memcard1.mcd");
        struct stat st;
        EXPECT_EQ(::stat(dir.file(std::string("profiles/") + name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
    }
    std::string seventeen;
    for (int i = 0; i < 17; i++) seventeen += "\xC3\xB6";
    profile_forget();
    ::setenv("SK_PROFILE", seventeen.c_str(), 1);
    ASSERT_EQ(select_without_screen(), 0);
    EXPECT_EQ(std::string(profile_current()), seventeen.substr(0, 32));
}

// The screen's font draws the Latin-1 letters: a letter of Latin Extended-A is drawn as its base
// letter (Işık as ISIK), one of a script the font has no letters of as a hollow box a letter.
TEST_F(ProfileList, NamesTheFontCannotDrawAreDrawnAsBaseLettersOrBoxes) {
    auto row_pixels = [](const char* list) {
        profile_list_parse(list, std::strlen(list), nullptr, 0);
        profile_screen.mode = PROFILE_MODE_LIST;
        profile_screen.sel = 1;
        std::vector<uint32_t> px(OV_W * OV_H);
        profile_draw(px.data());
        std::vector<uint32_t> name; // the first row's name: 64.. at y 84, 16 rows
        for (int y = 84; y < 100; y++)
            for (int x = 64; x < 64 + 8 * 6; x++) name.push_back(px[(size_t)y * OV_W + x]);
        return name;
    };
    // A letter of Latin Extended-A, and a capital whose grave, acute or circumflex the 8 x 16
    // cell cuts (Ê would read as Ë, Á as À), is its base letter; a dieresis, ring, tilde or
    // cedilla keeps its mark.
    struct row {
        const char *name, *drawn;
        bool same;
    } rows[] = {
        {"I\xC5\x9F\xC4\xB1k", "ISIK", true},                 // Işık
        {"\xC5\x81\xC3\xB3" "d\xC5\xBA", "LODZ", true},        // Łódź
        {"Ana L\xC3\xAD" "a", "Ana Lia", true},                  // Lía
        {"Ren\xC3\xA9" "e", "RENEE", true},                      // Renée
        {"H\xC3\xA9l\xC3\xA8ne", "HELENE", true},               // Hélène
        {"J\xC3\xA9r\xC3\xB4me", "JEROME", true},               // Jérôme
        {"Andr\xC3\xA1s", "ANDRAS", true},                       // András
        {"P\xC3\xAA" "che", "PECHE", true},                      // Pêche
        {"J\xC3\xBCrgen", "JURGEN", false},                      // Jürgen
        {"Bj\xC3\xB6rk", "BJORK", false},                        // Björk
        {"N\xC3\xBA\xC3\xB1" "ez", "NUNEZ", false},             // Núñez: the ñ keeps its tilde
        {"Fran\xC3\xA7" "ois", "FRANCOIS", false},               // François
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.drawn);
        const bool same = row_pixels(("PROFILE=" + std::string(r.name) + "\n").c_str()) ==
                          row_pixels(("PROFILE=" + std::string(r.drawn) + "\n").c_str());
        EXPECT_EQ(same, r.same);
    }
    EXPECT_NE(row_pixels("PROFILE=\xC3\x8A\n"), row_pixels("PROFILE=\xC3\x8B\n")) << "Ê is not drawn as Ë";
    const std::vector<uint32_t> boxes = row_pixels("PROFILE=\xE5\xA4\xAA\xE9\x83\x8E\n");
    const int W = 8 * 6;
    auto at = [&](int x, int y) { return boxes[(size_t)y * W + x] == 0xFFFFFFFFu; };
    for (int letter = 0; letter < 2; letter++) {
        const int x0 = 8 * letter;
        EXPECT_TRUE(at(x0 + 1, 3) && at(x0 + 6, 3) && at(x0 + 1, 12) && at(x0 + 6, 12)) << "the box's corners";
        EXPECT_FALSE(at(x0 + 3, 7)) << "hollow";
    }
    EXPECT_FALSE(at(17, 7)) << "two letters, two boxes";
}

TEST_F(ProfileList, FullListRefusesANewEnvironmentName) {
    std::string text = "PROFILE=a|1\n";
    for (int i = 0; i < 15; i++) text += "PROFILE=q" + std::to_string(i) + "|1\n";
    ASSERT_TRUE(write_file(dir.file("profiles/profiles.ini"), text));
    ::setenv("SK_PROFILE", "newcomer", 1);
    EXPECT_EQ(select_without_screen(), -1);
    ::setenv("SK_PROFILE", "q3", 1);
    EXPECT_EQ(select_without_screen(), 0);
    EXPECT_STREQ(profile_current(), "q3");
}

TEST_F(ProfileList, OldCardIsCopiedIntoTheFirstProfileOnlyAndNeverReplacesOne) {
    card_image old;
    old.add_file("BESLES-00000SAVE", {1}, std::vector<uint8_t>(8192, 0x5A));
    ASSERT_TRUE(write_file(dir.file("memcard1.mcd"), old.str()));
    ::setenv("SK_PROFILE", "first", 1);
    ASSERT_EQ(select_without_screen(), 0);
    EXPECT_TRUE(read_file(dir.file("profiles/first/memcard1.mcd")) == old.str());
    // The profile's card changes; a second start copies nothing over it.
    ASSERT_TRUE(write_file(dir.file("profiles/first/memcard1.mcd"), card_image().str()));
    profile_forget();
    ASSERT_EQ(select_without_screen(), 0);
    EXPECT_TRUE(read_file(dir.file("profiles/first/memcard1.mcd")) == card_image().str());
    // A second profile gets no copy: the old card belongs to the first.
    ::setenv("SK_PROFILE", "second", 1);
    ASSERT_EQ(select_without_screen(), 0);
    EXPECT_EQ(read_file_or_missing(dir.file("profiles/second/memcard1.mcd")), "<missing>");
    EXPECT_TRUE(read_file(dir.file("memcard1.mcd")) == old.str()) << "the old card stays where it was";
}

TEST_F(ProfileList, CardNamedBySkMemcardIsTheOneCarriedOver) {
    card_image old;
    old.add_file("BESLES-00000ABCD", {2}, std::vector<uint8_t>(8192, 0x33));
    ASSERT_TRUE(write_file(dir.file("cards/mine.mcd"), old.str()));
    ::setenv("SK_MEMCARD", "cards/mine.mcd", 1);
    ::setenv("SK_PROFILE", "solo", 1);
    ASSERT_EQ(select_without_screen(), 0);
    EXPECT_TRUE(read_file(dir.file("profiles/solo/memcard1.mcd")) == old.str());
    EXPECT_STREQ(std::getenv("SK_MEMCARD"), "profiles/solo/memcard1.mcd");
}

TEST_F(ProfileList, StartupTakesTheProfilesCardAndSettings) {
    const std::string exe = dir.file("test.exe"), big = dir.file("test.big");
    ASSERT_TRUE(psx_exe_write(exe, boot_exe_build(0x0000FF00u)));
    ASSERT_TRUE(write_file(big, boot_data_file()));
    card_image old;
    old.add_file("BESLES-00000SAVE", {1}, std::vector<uint8_t>(8192, 0x77));
    ASSERT_TRUE(write_file(dir.file("memcard1.mcd"), old.str()));
    // The program works in its own folder: a link to it in the test's folder keeps the
    // profiles it makes there.
    const std::string program = dir.file("skarnel_boot");
    ASSERT_EQ(::link(boot_program_path().c_str(), program.c_str()), 0);
    boot_result r = boot_run(program, dir.path, "SK_HEADLESS=1 SK_NOSOUND=1 SK_FRAMES=3 SK_PROFILE=Max",
                             "test.exe test.big");
    ASSERT_EQ(r.code, 0) << r.out << r.log;
    EXPECT_NE(r.log.find("perfil: Max (autoguardado si), tarjeta profiles/Max/memcard1.mcd\n"), std::string::npos)
        << r.log;
    EXPECT_TRUE(read_file(dir.file("profiles/Max/memcard1.mcd")) == old.str());
    EXPECT_NE(read_file(dir.file("profiles/Max/settings.ini")).find("SK_WINDOW="), std::string::npos);
    EXPECT_NE(read_file(dir.file("profiles/profiles.ini")).find("PROFILE=Max|1\n"), std::string::npos);
}

// A name longer than a profile's says in the log what it is cut to; a refused name with no
// screen to choose on says which card the game uses.
TEST_F(ProfileList, ACutNameIsSaidWithTheProfileItMakes) {
    ::setenv("SK_PROFILE", "abcdefghijklmnopXYZ", 1);
    std::string log;
    ASSERT_EQ(select_without_screen(&log), 0);
    EXPECT_NE(log.find("perfil: the name \"abcdefghijklmnopXYZ\" from SK_PROFILE is longer than 16 characters: the "
                       "profile is \"abcdefghijklmnop\"\n"),
              std::string::npos)
        << log;
}

// Copies of the program making profiles at the same moment: each reads the list afresh under its
// lock when it writes it, so every profile made is listed.
TEST_F(ProfileList, CopiesMakingProfilesAtOnceAreAllListed) {
    constexpr int COPIES = 12;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<spawned_program> copies(COPIES);
    for (int i = 0; i < COPIES; i++) {
        ASSERT_TRUE(copies[i].run("profile copy " + std::to_string(i), [&] {
            ::close(go[1]);
            char c;
            if (::read(go[0], &c, 1) < 0) return 3; // all start together, when the pipe closes
            ::setenv("SK_PROFILE", ("copy" + std::to_string(i)).c_str(), 1);
            std::freopen("/dev/null", "w", stderr);
            return profile_select(nullptr, nullptr) == 0 ? 0 : 1;
        }));
    }
    ::close(go[0]);
    ::close(go[1]);
    // One deadline for all: the copies run at once.
    const long long until = spawn_now_ms() + SPAWN_WAIT_MS;
    for (spawned_program& copy : copies)
        EXPECT_EQ(copy.wait((int)std::max(0ll, until - spawn_now_ms())), 0) << copy.name;
    const std::string list = read_file(dir.file("profiles/profiles.ini"));
    for (int i = 0; i < COPIES; i++)
        EXPECT_NE(list.find("PROFILE=copy" + std::to_string(i) + "|1\n"), std::string::npos) << i << "\n" << list;
}

// A profile's folder that holds a card but is missing from the list is listed again, said in the
// log; a profile deleted on the screen (named in the list's DELETED= lines) is not, until a
// profile of that name is made again.
TEST_F(ProfileList, AProfileFolderWithACardMissingFromTheListIsListedAgain) {
    card_image card;
    ASSERT_EQ(::mkdir("profiles", 0755), 0);
    for (const char* name : {"Zed", "Gone", "empty"}) ASSERT_EQ(::mkdir(("profiles/" + std::string(name)).c_str(), 0755), 0);
    ASSERT_TRUE(write_file(dir.file("profiles/Zed/memcard1.mcd"), card.str()));
    ASSERT_TRUE(write_file(dir.file("profiles/Gone/memcard1.mcd"), card.str()));
    ASSERT_TRUE(write_file(dir.file("profiles/empty/settings.ini"), "SK_VSYNC=0\n"));
    ASSERT_TRUE(write_file(dir.file("profiles/profiles.ini"), "LAST=a\nPROFILE=a|0\nDELETED=Gone\n"));
    ::setenv("SK_PROFILE", "a", 1);
    std::string log;
    ASSERT_EQ(select_without_screen(&log), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"a|0", "Zed|1"}));
    EXPECT_NE(log.find("perfil: profiles/Zed holds a card but is missing from profiles/profiles.ini: listed again\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Gone"), std::string::npos) << log;
    EXPECT_NE(read_file(dir.file("profiles/profiles.ini")).find("PROFILE=Zed|1\n"), std::string::npos);
    ::setenv("SK_PROFILE", "Gone", 1);
    ASSERT_EQ(select_without_screen(&log), 0);
    const std::string list = read_file(dir.file("profiles/profiles.ini"));
    EXPECT_NE(list.find("PROFILE=Gone|1\n"), std::string::npos) << list;
    EXPECT_EQ(list.find("DELETED=Gone"), std::string::npos) << list;
}

// A list file over 1 MiB is not read and never written: the line names it and its size.
TEST_F(ProfileList, AListFileTooLongIsNeitherReadNorWritten) {
    std::string big = "PROFILE=a|1\n";
    while (big.size() <= PROFILE_LIST_FILE_MAX) big += "; a comment, over and over\n";
    ASSERT_TRUE(write_file(dir.file("profiles/profiles.ini"), big));
    ::setenv("SK_PROFILE", "b", 1);
    std::string log;
    select_without_screen(&log);
    EXPECT_NE(log.find("perfil: profiles/profiles.ini is " + std::to_string(big.size()) + " bytes"), std::string::npos)
        << log;
    EXPECT_TRUE(read_file(dir.file("profiles/profiles.ini")) == big);
}

// The profile's card held by another copy of the game, with no screen to choose another on:
// the program ends with code 1 before the boot, saying so.
TEST_F(ProfileList, AProfileWhoseCardAnotherCopyHoldsEndsTheProgram) {
    ASSERT_EQ(::mkdir("profiles", 0755), 0);
    ASSERT_EQ(::mkdir("profiles/a", 0755), 0);
    other_copy other("profiles/a/memcard1.mcd");
    ASSERT_GT(other.pid, 0);
    const std::string out = dir.file("out.txt");
    spawned_program copy;
    ASSERT_TRUE(copy.run("the second copy", [&] {
        std::freopen(out.c_str(), "w", stderr);
        ::setenv("SK_PROFILE", "a", 1);
        ::setenv("SK_HEADLESS", "1", 1);
        profile_select(nullptr, nullptr);
        return 0; // not reached: the program ends
    }));
    const int code = copy.wait();
    other.end();
    EXPECT_EQ(code, SHELL_EXIT_STARTUP);
    const std::string log = read_file(out);
    EXPECT_NE(log.find("memory card 1 (profiles/a/memcard1.mcd) is in use by another copy of the game"),
              std::string::npos)
        << log;
    EXPECT_EQ(profile_current_index, -1);
}

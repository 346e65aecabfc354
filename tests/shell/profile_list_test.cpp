// The profile list file and the profiles chosen through the environment: reading and
// writing "profiles/profiles.ini", the name rule every source is held to, SK_PROFILE and
// SK_AUTOSAVE, and the start-up taking a profile's card and settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/shell/profile.h"
#include "runtime/shell/shell.h"
#include "tests/support/fixtures/boot_exe.h"
#include "tests/support/fixtures/card_image.h"
#include "tests/support/fixtures/psx_exe.h"
#include "tests/support/tempdir.h"

namespace {
const char* const touched[] = {"SK_PROFILE", "SK_AUTOSAVE", "SK_PROFILES", "SK_MEMCARD", "SK_PROFSHOT"};

std::vector<std::string> names(void) {
    std::vector<std::string> v;
    for (int i = 0; i < nprof; i++) v.push_back(std::string(prof[i].name) + "|" + std::to_string(prof[i].autosave));
    return v;
}

std::vector<std::string> parse(const std::string& text, std::string* log = nullptr, std::string* last = nullptr) {
    char l[PROFILE_NAME_MAX + 1];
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
        {"profile=ana|1\nLAST=x\n; PROFILE=b\n", {}},
    };
    // A name longer than 16 characters keeps its first 16.
    EXPECT_EQ(parse("PROFILE=abcdefghijklmnopqrst|0\n"), (std::vector<std::string>{"abcdefghijklmnop|0"}));
    for (const auto& c : cases) EXPECT_EQ(parse(c.line), c.want) << c.line;
    std::string last;
    parse("LAST=abcdefghijklmnopqrstu\nPROFILE=b\n", nullptr, &last);
    EXPECT_EQ(last, "abcdefghijklmnop");
}

TEST_F(ProfileList, NamesThatCouldLeaveTheFolderAreRefusedWithALogLine) {
    const char* hostile[] = {"../../x", "..", "a/b", "/tmp/abs", "C:\\x", "a|b", " lead", "trail ", "n\x01l",
                             "caf\xC3\xA9", "abcdefghijklmnop/../x"};
    for (const char* h : hostile) {
        std::string log;
        std::vector<std::string> got = parse(std::string("PROFILE=") + h + "|1\nPROFILE=ok|0\n", &log);
        EXPECT_EQ(got, (std::vector<std::string>{"ok|0"})) << h;
        EXPECT_NE(log.find("rechazado"), std::string::npos) << h << ": " << log;
    }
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
    EXPECT_NE(log.find("perfil: profiles/profiles.ini: 9997 nombres rechazados mas (no se escriben uno a uno)\n"),
              std::string::npos)
        << log;
}

TEST_F(ProfileList, LongLinesAreCutAndTheirRestIsNoLine) {
    // A line longer than 63 characters: its first 63 are read and the rest is dropped, so a
    // name tail cannot smuggle in a line of its own.
    std::string line = "PROFILE=" + std::string(55, 'a') + "PROFILE=evil|1\nPROFILE=b|0\n";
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

TEST_F(ProfileList, HostileEnvironmentNameIsRefusedAndNothingIsWritten) {
    ::setenv("SK_PROFILE", "../../escape", 1);
    std::string log;
    EXPECT_EQ(select_without_screen(&log), -1) << "no window: no screen either";
    EXPECT_NE(log.find("SK_PROFILE"), std::string::npos) << log;
    EXPECT_EQ(dir.names(), std::vector<std::string>{});
    EXPECT_EQ(profile_settings_path(), nullptr);
    EXPECT_STREQ(profile_current(), "");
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

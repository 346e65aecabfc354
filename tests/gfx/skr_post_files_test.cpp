// The post-process chain's files, without a GL context: the "shaders/" listing and its
// order, the choice remembered in "shaders/current.txt", cycling and switching off, the
// settings page's labels, and the bloom level in "shaders/bloom.txt".
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/gfx/skr/post.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/shell.h"
#include "tests/support/tempdir.h"

namespace {

class SkrPostFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // the working folder is a child of the temporary one, so "../" has room to point at
        ASSERT_TRUE(write_file(dir.file("work/.keep"), ""));
        ASSERT_TRUE(cwd.enter(dir.file("work")));
        skr_post_forget();
    }
    void TearDown() override {
        skr_post_forget();
    }
    static void put(const std::string& name, const std::string& bytes = "void main() {}\n") {
        ASSERT_TRUE(write_file(name, bytes));
    }
    static std::string label() {
        char buf[128];
        skr_shader_label(buf, sizeof buf);
        return buf;
    }
    // The names the list holds, in its order: cycling forward from "off" writes each one to
    // "shaders/current.txt" until the cycle is back at "off".
    static std::vector<std::string> listed() {
        std::vector<std::string> out;
        for (int i = 0; i < 100; i++) {
            skr_shader_cycle(1);
            std::string line = read_file_or_missing("shaders/current.txt");
            if (line == "off\n" || line == "<missing>") break;
            out.push_back(line.substr(0, line.size() - 1));
        }
        return out;
    }
    temp_dir dir;
    working_folder cwd;
};

TEST_F(SkrPostFiles, ListsShaderFilesOfSixTo63CharactersInCaseIgnoringOrder) {
    const std::string name63 = std::string(58, 'd') + ".glsl"; // 58 + 5 = 63 characters
    const std::string name64 = std::string(59, 'd') + ".glsl"; // 64: too long
    put("shaders/" + name63);
    put("shaders/" + name64);
    put("shaders/c.Glsl");
    put("shaders/B.FRAG");
    put("shaders/a.frag"); // 6 characters, the shortest
    put("shaders/.glsl");  // 5 characters
    put("shaders/notes.txt");
    put("shaders/x.glsl.bak");
    put("shaders/current.txt", "off\n");
    ASSERT_EQ(::mkdir("shaders/folder.glsl", 0755), 0); // a folder is no shader
    skr_shader_rescan();
    EXPECT_EQ(listed(), (std::vector<std::string>{"a.frag", "B.FRAG", "c.Glsl", name63}));
}

TEST_F(SkrPostFiles, OfMoreThan64ShadersTheFirst64InListOrderAreKept) {
    // created in reverse order, so the folder's own order does not decide which ones stay
    for (int i = 69; i >= 0; i--) put("shaders/s" + std::to_string(100 + i) + ".glsl");
    skr_shader_rescan();
    std::vector<std::string> want;
    for (int i = 0; i < 64; i++) want.push_back("s" + std::to_string(100 + i) + ".glsl");
    EXPECT_EQ(listed(), want);
    // back from "off" lands on the last listed one
    skr_shader_cycle(-1);
    EXPECT_EQ(read_file("shaders/current.txt"), "s163.glsl\n");
}

struct remembered_case {
    const char* what;
    const char* current; // null: no "shaders/current.txt"
    const char* label;
};

void PrintTo(const remembered_case& c, std::ostream* os) { *os << c.what; }

class SkrPostRemembered : public SkrPostFiles,
                          public ::testing::WithParamInterface<remembered_case> {};

TEST_P(SkrPostRemembered, TheFirstLineOfCurrentTxtSelectsOnlyAListedName) {
    const remembered_case& c = GetParam();
    put("shaders/CRT-Warm.glsl");
    put("shaders/scan.frag");
    put("../outside.glsl"); // a real file, but not in the folder
    if (c.current) put("shaders/current.txt", c.current);
    EXPECT_EQ(label(), c.label);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SkrPostRemembered,
    ::testing::Values(remembered_case{"OtherCaseAndCrlf", "crt-warm.GLSL\r\n", "CRT-Warm"},
                      remembered_case{"TrailingSpaces", "scan.frag   \n", "scan"},
                      remembered_case{"OnlyTheFirstLine", "scan.frag\nCRT-Warm.glsl\n", "scan"},
                      remembered_case{"NoLineFeed", "scan.frag", "scan"},
                      remembered_case{"Off", "off\n", "Off"},
                      remembered_case{"NotListed", "missing.glsl\n", "Off"},
                      remembered_case{"PathOutsideTheFolder", "../outside.glsl\n", "Off"},
                      remembered_case{"PathInsideTheFolder", "shaders/scan.frag\n", "Off"},
                      remembered_case{"LeadingSpace", " scan.frag\n", "Off"},
                      remembered_case{
                          "LongerThanAName",
                          "scan.frag                                                       x\n",
                          "Off"},
                      remembered_case{"NoFile", nullptr, "Off"}),
    [](const ::testing::TestParamInfo<remembered_case>& i) { return std::string(i.param.what); });

TEST_F(SkrPostFiles, OneShaderCyclesShaderOffShaderAndSavesEachChoice) {
    put("shaders/only.glsl");
    skr_shader_rescan();
    ASSERT_EQ(label(), "Off");
    const char* forward[] = {"only.glsl\n", "off\n", "only.glsl\n"};
    const char* labels[] = {"only", "Off", "only"};
    for (int i = 0; i < 3; i++) {
        skr_shader_cycle(1);
        EXPECT_EQ(read_file("shaders/current.txt"), forward[i]) << i;
        EXPECT_EQ(label(), labels[i]) << i;
    }
    skr_shader_cycle(-1);
    EXPECT_EQ(label(), "Off");
    skr_shader_cycle(-1); // back from off selects it again
    EXPECT_EQ(label(), "only");
    EXPECT_EQ(read_file("shaders/current.txt"), "only.glsl\n");
}

TEST_F(SkrPostFiles, TheChoiceOutlivesTheRun) {
    put("shaders/one.glsl");
    put("shaders/two.glsl");
    skr_shader_cycle(1);
    skr_shader_cycle(1);
    ASSERT_EQ(label(), "two");
    skr_post_forget(); // a new run reads "shaders/current.txt" again
    EXPECT_EQ(label(), "two");
    skr_shader_disable();
    EXPECT_EQ(read_file("shaders/current.txt"), "off\n");
    skr_post_forget();
    EXPECT_EQ(label(), "Off");
}

// Two files whose names differ only in case: the one chosen is the one read back, in a new
// run and at a rescan (a name differing in case is taken only when none is the same).
TEST_F(SkrPostFiles, TheSavedChoiceWinsOverANameThatDiffersOnlyInCase) {
    put("shaders/Warm.glsl");
    put("shaders/warm.glsl");
    skr_shader_cycle(1);
    skr_shader_cycle(1);
    ASSERT_EQ(read_file("shaders/current.txt"), "warm.glsl\n");
    ASSERT_EQ(label(), "warm");
    skr_shader_rescan();
    EXPECT_EQ(label(), "warm");
    skr_post_forget();
    EXPECT_EQ(label(), "warm");
}

TEST_F(SkrPostFiles, RescanKeepsTheSelectedFileWhenOthersAppearBeforeIt) {
    put("shaders/m.glsl");
    put("shaders/z.glsl");
    skr_shader_cycle(1);
    skr_shader_cycle(1);
    ASSERT_EQ(label(), "z");
    put("shaders/a.glsl");
    ::unlink("shaders/m.glsl");
    skr_shader_rescan();
    EXPECT_EQ(label(), "z");
    ::unlink("shaders/z.glsl");
    skr_shader_rescan();
    EXPECT_EQ(label(), "Off");
}

TEST_F(SkrPostFiles, WithoutShadersTheLabelSaysSoAndCyclingChangesNothing) {
    EXPECT_EQ(label(), "none found (shaders folder)"); // no folder at all
    skr_shader_cycle(1);
    skr_shader_cycle(-1);
    EXPECT_EQ(read_file_or_missing("shaders/current.txt"), "<missing>");
    put("shaders/readme.txt", "");
    skr_shader_rescan();
    EXPECT_EQ(label(), "none found (shaders folder)");
    skr_shader_cycle(1);
    EXPECT_EQ(read_file_or_missing("shaders/current.txt"), "<missing>");
}

TEST_F(SkrPostFiles, LabelShowsTheNameUpToItsLastDotAtMost40Characters) {
    const std::string stem50 = std::string(25, 'a') + std::string(25, 'b');
    put("shaders/my.crt.shader.glsl");
    put("shaders/" + stem50 + ".frag");
    skr_shader_cycle(1);
    EXPECT_EQ(label(), std::string(25, 'a') + std::string(15, 'b'));
    skr_shader_cycle(1);
    EXPECT_EQ(label(), "my.crt.shader");
    char small[5];
    skr_shader_label(small, sizeof small); // cut to the buffer, still terminated
    EXPECT_EQ(std::string(small), "my.c");
}

TEST_F(SkrPostFiles, AnUnwritableChoiceFileHoldsForThisRun) {
    put("shaders/one.glsl");
    ASSERT_EQ(::mkdir("shaders/current.txt", 0755), 0); // cannot be replaced by a file
    skr_shader_cycle(1);
    EXPECT_EQ(label(), "one");
    skr_bloom_set(2);
    EXPECT_STREQ(skr_bloom_label(), "Medium");
}

struct bloom_file_case {
    const char* what;
    const char* content; // null: no file
    const char* label;
};

void PrintTo(const bloom_file_case& c, std::ostream* os) { *os << c.what; }

class SkrPostBloomFile : public SkrPostFiles,
                         public ::testing::WithParamInterface<bloom_file_case> {};

TEST_P(SkrPostBloomFile, ReadsALevelOnlyFromAnInteger0To3) {
    const bloom_file_case& c = GetParam();
    if (c.content) put("shaders/bloom.txt", c.content);
    EXPECT_STREQ(skr_bloom_label(), c.label);
}

INSTANTIATE_TEST_SUITE_P(
    Contents, SkrPostBloomFile,
    ::testing::Values(
        bloom_file_case{"Seven", "7\n", "Off"}, bloom_file_case{"One", "1\n", "Low"},
        bloom_file_case{"Two", "2", "Medium"}, bloom_file_case{"ThreeInSpaces", " 3 \r\n", "High"},
        bloom_file_case{"Negative", "-1\n", "Off"}, bloom_file_case{"TwoDigits", "12\n", "Off"},
        bloom_file_case{"TrailingText", "2x\n", "Off"}, bloom_file_case{"Word", "high\n", "Off"},
        bloom_file_case{"Empty", "", "Off"}, bloom_file_case{"NoFile", nullptr, "Off"}),
    [](const ::testing::TestParamInfo<bloom_file_case>& i) { return std::string(i.param.what); });

TEST_F(SkrPostFiles, BloomSetClampsAndSaves) {
    put("shaders/bloom.txt", "1\n");
    const struct {
        int asked;
        const char* saved;
        const char* label;
    } cases[] = {{9, "3\n", "High"}, {-4, "0\n", "Off"}, {2, "2\n", "Medium"}, {0, "0\n", "Off"}};
    for (const auto& c : cases) {
        skr_bloom_set(c.asked);
        EXPECT_EQ(read_file("shaders/bloom.txt"), c.saved) << c.asked;
        EXPECT_STREQ(skr_bloom_label(), c.label) << c.asked;
    }
}

TEST_F(SkrPostFiles, BloomCycleWrapsBothWaysFromTheFileLevel) {
    put("shaders/bloom.txt", "3\n");
    skr_bloom_cycle(1); // 3 -> 0
    EXPECT_EQ(read_file("shaders/bloom.txt"), "0\n");
    skr_bloom_cycle(-1); // 0 -> 3
    EXPECT_EQ(read_file("shaders/bloom.txt"), "3\n");
    skr_bloom_cycle(-1);
    EXPECT_STREQ(skr_bloom_label(), "Medium");
}

TEST_F(SkrPostFiles, ThePerformanceLookSwitchesBloomAndTheShaderOffThroughTheSettings) {
    settings_reset();
    settings_hooks_set_defaults();
    shell_install_renderer(); // the settings reach the renderer through the shell's glue
    put("shaders/bloom.txt", "3\n");
    put("shaders/crt.glsl");
    put("shaders/current.txt", "crt.glsl\n");
    ASSERT_EQ(label(), "crt");
    ::setenv("SK_PRESET", "2", 1);
    settings_load();
    ::unsetenv("SK_PRESET");
    settings_hooks_set_defaults();
    EXPECT_EQ(read_file("shaders/bloom.txt"), "0\n");
    EXPECT_EQ(read_file("shaders/current.txt"), "off\n");
    EXPECT_EQ(label(), "Off");
    EXPECT_STREQ(skr_bloom_label(), "Off");
}

TEST(SkrPostOrder, NamesCompareIgnoringCase) {
    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"abc.glsl", "ABC.GLSL", 0}, {"a.glsl", "B.glsl", -1}, {"B.glsl", "a.glsl", 1},
        {"ab", "abc", -1},           {"Z_", "z~", -1}, // '_' 0x5F before '~' 0x7E
        {"[.glsl", "A.glsl", -1}, // folded to lower case: '[' 0x5B before 'a' 0x61
    };
    for (const auto& c : cases) {
        const int r = sh_cmp(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
    }
}

} // namespace

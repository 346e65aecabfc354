// The test-made disc: every data item a manifest names is planted, an item without a value
// stops the disc naming it, and the executable holds what the tables plant where the game's
// code reads it.
#include <gtest/gtest.h>

#include <cstring>

#include "generated/test_paths.h"
#include "runtime/guest/guest.h"
#include "runtime/shell/main_menu.h"
#include "tests/support/guest_data.h"
#include "tests/game/whole_game.h"
#include "tests/support/tempdir.h"
#include "tools/test_disc/test_disc.h"

namespace {

// The word of the executable at a guest address (the text starts after the 2048-byte header).
uint32_t exe_word(const std::vector<uint8_t>& exe, uint32_t addr) {
    size_t at = 2048 + ((addr & 0x1FFFFFu) - 0x10000u);
    uint32_t w = 0;
    if (at + 4 <= exe.size()) std::memcpy(&w, exe.data() + at, 4);
    return w;
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += x + "\n";
    return s;
}

const test_disc& project_disc() {
    static const test_disc d = test_disc_build(SK_SOURCE_DIR);
    return d;
}

TEST(TestDisc, EveryManifestItemIsPlanted) {
    const test_disc& d = project_disc();
    EXPECT_TRUE(d.problems.empty()) << joined(d.problems);
    ASSERT_GT(d.exe.size(), 2048u);
    EXPECT_EQ(std::string(d.exe.begin(), d.exe.begin() + 8), "PS-X EXE");
    EXPECT_EQ(d.exe.size() % 2048, 0u);
    // The data file starts with its package table: the count, then the packages by name.
    ASSERT_GE(d.big.size(), 2048u);
    uint32_t packages = 0;
    std::memcpy(&packages, d.big.data(), 4);
    EXPECT_EQ(packages, 3u);
}

// Items with the manifest's own values, items the tables plant, and the state machine's
// record, each read back from the executable at the item's address.
TEST(TestDisc, TheExecutableHoldsEachItemAtItsAddress) {
    const test_disc& d = project_disc();
    ASSERT_TRUE(d.problems.empty()) << joined(d.problems);
    struct probe {
        const char* item;
        uint32_t element; // word index
        uint32_t want;
    };
    const probe table[] = {
        {"root_counter_registers_word", 0, 0x1F801100u}, // the manifest's value
        {"startup_stack_size", 0, 0x8000u},              // the tables' value
        {"button_test_dispatch", 0, 0x8001AC28u},        // a first-byte test
        {"button_test_dispatch", 26, 0x8001AC28u},       // start, on the first byte too
        {"button_test_dispatch", 18, 0x8001ACD8u},       // confirm, on the second byte
        {"camera_mode_jump_table", 1, 0x80036F20u},
        {"game_state_machine", 0, 0x800C5700u},          // the state table
        {"game_state_machine", 1, 0x00020000u},          // initial index 0, final 2
    };
    for (const probe& p : table) {
        SCOPED_TRACE(p.item);
        EXPECT_EQ(exe_word(d.exe, guest_data_addr(p.item) + 4 * p.element), p.want);
    }
    // The main menu's root state lies where the runtime looks for it, at index 26.
    EXPECT_EQ(exe_word(d.exe, 0x800C5700u + 4 * 26), 0x800C3118u);
    EXPECT_EQ(test_disc_state_name(d, 0x800C3118u), "main menu");
    EXPECT_EQ(test_disc_state_name(d, 0x80001234u), "80001234");
}

// The runtime takes the states in seven table slots for the main menu's (its overlay, and an
// online race leaves at once when it is shown): none of the screens the start passes through
// before the main menu lies in one of those slots.
TEST(TestDisc, TheStartsScreensAreNotInTheMainMenusSlots) {
    const test_disc& d = project_disc();
    ASSERT_TRUE(d.problems.empty()) << joined(d.problems);
    for (uint32_t word : main_menu_state_words) {
        const uint32_t descriptor = exe_word(d.exe, word);
        if (descriptor == 0) continue;
        const std::string name = test_disc_state_name(d, descriptor);
        for (const std::string& s : whole_game_boot_road()) {
            if (s == "main menu") continue;
            EXPECT_NE(name, s) << "the slot at " << std::hex << word;
        }
    }
    EXPECT_EQ(test_disc_state_name(d, exe_word(d.exe, main_menu_state_words[0])), "main menu");
}

// A manifest item that nothing plants stops the disc, and the problem names the item and
// where it is written; the program writes nothing then.
TEST(TestDisc, AnItemWithoutAValueStopsTheDiscNamingIt) {
    temp_dir t;
    // In a free stretch of the executable's data, after the car race costs.
    std::string manifest = t.put("extra.manifest", "new_lap_table | 0x800C2900 | u32 | 4 | a table added later\n"
                                                   "new_lap_text | 0x800C2910 | char | 8 | a text with its value | \"LAP\"\n");
    test_disc d = test_disc_build(SK_SOURCE_DIR, {manifest});
    ASSERT_EQ(d.problems.size(), 1u) << joined(d.problems);
    EXPECT_NE(d.problems[0].find("new_lap_table (" + manifest + ":1) has no value"), std::string::npos) << d.problems[0];
    EXPECT_EQ(joined(d.problems).find("new_lap_text"), std::string::npos) << "an item with values is planted from them";

    std::string out;
    int rc = run_command(std::string("'" SK_BINARY_DIR "/test_disc' '" SK_SOURCE_DIR "' '") + t.file("disc") + "' '" +
                             manifest + "' 2>&1",
                         &out);
    EXPECT_NE(rc, 0);
    EXPECT_NE(out.find("test_disc: new_lap_table ("), std::string::npos) << out;
    EXPECT_NE(out.find("the disc is not written"), std::string::npos) << out;
    EXPECT_EQ(read_file_or_missing(t.file("disc/ZNQPSX.EXE")), "<missing>");
}

// A first argument that is not the project folder (the program's own folder, as a modder who
// starts it where it lies gives ".", or a folder that is not there) is refused with code 2
// and a line that says what it must be; nothing is written. The library called so names the
// problem rather than failing.
TEST(TestDisc, AFirstArgumentThatIsNotTheProjectFolderIsRefusedSayingWhatItMustBe) {
    temp_dir t;
    ASSERT_TRUE(write_file(t.file("recomp"), "a file, not the folder"));
    const struct {
        const char* what;
        std::string command;
    } cases[] = {
        {"the program's folder as .", "cd '" SK_BINARY_DIR "' && ./test_disc . '" + t.file("disc") + "'"},
        {"a folder with a file named recomp", "'" SK_BINARY_DIR "/test_disc' '" + t.path + "' '" + t.file("disc") + "'"},
        {"a folder that is not there", "'" SK_BINARY_DIR "/test_disc' '" + t.file("none") + "' '" + t.file("disc") + "'"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(run_command(c.command, &out), 2) << c.what << ": " << out;
        EXPECT_NE(out.find("is not the project folder: PROJECT_FOLDER must be the folder of the project's sources, "
                           "the one that holds recomp/ and tests/support/guest_data/"),
                  std::string::npos)
            << c.what << ": " << out;
        EXPECT_EQ(read_file_or_missing(t.file("disc/ZNQPSX.EXE")), "<missing>") << c.what;
    }
    // The page's command from the build folder names the project as "..".
    std::string out;
    EXPECT_EQ(run_command("cd '" SK_BINARY_DIR "' && ./test_disc .. '" + t.file("disc") + "'", &out), 0) << out;
    EXPECT_NE(read_file_or_missing(t.file("disc/ZNQPSX.BIG")), "<missing>");

    EXPECT_FALSE(test_disc_project_folder(t.path));
    EXPECT_TRUE(test_disc_project_folder(SK_SOURCE_DIR));
    test_disc d = test_disc_build(t.file("none"));
    EXPECT_FALSE(d.problems.empty());
    EXPECT_TRUE(d.exe.empty());
}

// The program writes both files of a sound disc, the same bytes as the library builds.
TEST(TestDisc, TheProgramWritesBothFiles) {
    temp_dir t;
    std::string out;
    ASSERT_EQ(run_command(std::string("'" SK_BINARY_DIR "/test_disc' '" SK_SOURCE_DIR "' '") + t.file("disc") + "' 2>&1",
                          &out),
              0)
        << out;
    const test_disc& d = project_disc();
    EXPECT_EQ(read_file(t.file("disc/ZNQPSX.EXE")), std::string(d.exe.begin(), d.exe.end()));
    EXPECT_EQ(read_file(t.file("disc/ZNQPSX.BIG")), std::string(d.big.begin(), d.big.end()));
}

} // namespace

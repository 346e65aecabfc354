// The mod folders on a temporary mods/ tree: which folders are mods and in what order, the
// package files of each mod with their entry names and sub-folders, mods.ini read and
// written (crash-safe, keeping the lines of mods that are away), the pending state, and the
// mod layer in the disc layer's seams at a core reset.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "runtime/core/cd.h"
#include "runtime/core/file_directory.h"
#include "runtime/guest/hooks.h"
#include "runtime/mods/car_catalog.h"
#include "runtime/mods/mods.h"
#include "runtime/platform/files.h"
#include "tests/mods/cars.h"
#include "tests/support/fixtures/data_file.h"
#include "tests/support/tempdir.h"

namespace {

struct ModsTree : ::testing::Test {
    temp_dir dir;
    working_folder in;
    void SetUp() override {
        ASSERT_TRUE(in.enter(dir.path));
        std::filesystem::create_directory("mods");
    }
    void TearDown() override { platform_files_hooks_set_defaults(); }
    static void folder(const std::string& path) { std::filesystem::create_directories(path); }
    static void file(const std::string& path, const std::string& bytes = "x") {
        ASSERT_TRUE(write_file(path, bytes)) << path;
    }
    static std::string scan() {
        ::testing::internal::CaptureStderr();
        mods_scan();
        return ::testing::internal::GetCapturedStderr();
    }
    static std::vector<std::string> listed() {
        std::vector<std::string> out;
        for (int i = 0; i < mods_count(); i++) out.push_back(mods_folder(i));
        return out;
    }
    static std::vector<int> states() {
        std::vector<int> out;
        for (int i = 0; i < mods_count(); i++) out.push_back(mods_enabled(i));
        return out;
    }
    static int index_of(const std::string& folder) {
        for (int i = 0; i < mods_count(); i++)
            if (folder == mods_folder(i)) return i;
        return -1;
    }
    struct found {
        std::string entry, components, path;
        int mod;
        bool operator==(const found& o) const {
            return entry == o.entry && components == o.components && path == o.path && mod == o.mod;
        }
    };
    static std::vector<found> files() {
        int n = 0;
        const mod_file* f = mods_files(&n);
        std::vector<found> out;
        for (int i = 0; i < n; i++) {
            std::string comps;
            for (int k = 0; k < f[i].depth; k++) comps += std::string(k ? "/" : "") + f[i].components[k];
            out.push_back({f[i].entry, comps, f[i].host_path, f[i].mod_index});
        }
        return out;
    }
};

std::ostream& operator<<(std::ostream& os, const ModsTree::found& f) {
    return os << f.entry << " [" << f.components << "] " << f.path << " mod " << f.mod;
}

} // namespace

// Mods are the folders directly under mods/, sorted ignoring case; hidden folders, "tracks"
// in any case, plain files and names of 64 or more characters are not mods.
TEST_F(ModsTree, ModsAreTheFoldersUnderModsInNameOrder) {
    std::string long63(63, 'n'), long64(64, 'm');
    for (const std::string& f : std::vector<std::string>{"beta", "Alpha", "gamma", "Tracks", ".git", long63, long64, "ALPHA"})
        folder("mods/" + f);
    file("mods/readme.md");
    file("mods/plain");
    std::string log = scan();
    EXPECT_EQ(listed(), (std::vector<std::string>{"ALPHA", "Alpha", "beta", "gamma", long63}));
    EXPECT_EQ(log, "GRAVLOX: mod ALPHA ACTIVO\nGRAVLOX: mod Alpha ACTIVO\nGRAVLOX: mod beta ACTIVO\n"
                   "GRAVLOX: mod gamma ACTIVO\nGRAVLOX: mod " + long63 + " ACTIVO\n");
    EXPECT_EQ(std::string(mods_name(4)), std::string(28, 'n')) << "the settings page shows 28 characters";
    EXPECT_EQ(std::string(mods_name(2)), "beta");
    for (int bad : {-1, 5, 1000}) {
        EXPECT_STREQ(mods_name(bad), "");
        EXPECT_STREQ(mods_folder(bad), "");
        EXPECT_EQ(mods_enabled(bad), 0);
        EXPECT_EQ(mods_nfiles(bad), 0);
        EXPECT_EQ(mods_pending(bad), 0);
        mods_toggle(bad);
    }
    EXPECT_EQ(states(), (std::vector<int>{1, 1, 1, 1, 1}));

    // Without a mods folder there are no mods.
    std::filesystem::remove_all("mods");
    EXPECT_EQ(scan(), "");
    EXPECT_EQ(mods_count(), 0);
}

// A mod's package files: entry names by the name rule, sub-folders as path components down
// to six levels, models and sounds counted but not listed, notes and settings skipped.
TEST_F(ModsTree, PackageFilesCarryTheirEntryNamesAndSubFolders) {
    file("mods/Alpha/a b.c.tim");
    file("mods/Alpha/abcdefghi.tima"); // 13 characters without the dot
    file("mods/Alpha/twelvechars.x"); // 12
    file("mods/Alpha/caf\xC3\xA9.tim");
    for (const char* skipped : {"cars.ini", "notes.TXT", "README.md", "x.json", "thumbs.DB", ".hidden",
                                "a.md"})
        file(std::string("mods/Alpha/") + skipped);
    file("mods/Alpha/md"); // three characters or fewer are never skipped
    file("mods/Alpha/ini");
    file("mods/Alpha/screens/menu.tim");
    file("mods/Alpha/screens/s u b/deep.bmf");
    file("mods/Alpha/external/car.obj");
    file("mods/Alpha/Audio/engine.wav");
    file("mods/Alpha/screens/external/x.obj"); // counted at any depth
    file("mods/Alpha/tracks/t.glb");
    file("mods/Alpha/.git/x.tim");
    file("mods/Alpha/a_folder_name_too_long/x.tim");
    file("mods/Alpha/1/2/3/4/5/6/six.tim");
    file("mods/Alpha/1/2/3/4/5/6/7/seven.tim");
    file("mods/Alpha/1/2/3/4/5/six2.tim");
    file("mods/beta/z.tim");
    std::string log = scan();
    std::vector<found> want = {
        {"SIXTIM", "1/2/3/4/5/6", "mods/Alpha/1/2/3/4/5/6/six.tim", 0},
        {"SIX2TIM", "1/2/3/4/5", "mods/Alpha/1/2/3/4/5/six2.tim", 0},
        {"ABCTIM", "", "mods/Alpha/a b.c.tim", 0},
        {"INI", "", "mods/Alpha/ini", 0},
        {"MD", "", "mods/Alpha/md", 0},
        {"MENUTIM", "SCREENS", "mods/Alpha/screens/menu.tim", 0},
        {"DEEPBMF", "SCREENS/SUB", "mods/Alpha/screens/s u b/deep.bmf", 0},
        {"TWELVECHARSX", "", "mods/Alpha/twelvechars.x", 0},
        {"ZTIM", "", "mods/beta/z.tim", 1},
    };
    EXPECT_EQ(files(), want);
    EXPECT_EQ(mods_nfiles(0), 8 + 3) << "eight files, two model and sound folders, one deeper";
    EXPECT_EQ(mods_nfiles(1), 1);
    EXPECT_EQ(log,
              "GRAVLOX: mod Alpha ACTIVO\n"
              "mods: mods/Alpha/abcdefghi.tima: nombre demasiado largo (max. 12 letras sin el punto), "
              "se ignora\n"
              "mods: mods/Alpha/caf\xC3\xA9.tim: a name with letters outside ASCII, skipped\n"
              "GRAVLOX: mod beta ACTIVO\n");
}

TEST_F(ModsTree, AModWithOnlyCarsHasOneFile) {
    file("mods/Cars/cars.ini", "[car]\n");
    file("mods/Cars/external/car.obj");
    scan();
    ASSERT_EQ(mods_count(), 1);
    EXPECT_EQ(mods_nfiles(0), 1);
    EXPECT_TRUE(files().empty());
}

// mods.ini: the key before '=' loses trailing blanks only and matches ignoring case; the
// value counts as a decimal number; the last matching line wins; no line means enabled.
TEST(ModsIni, TheLastLineNamingAFolderGivesItsState) {
    struct row {
        const char* text;
        int state;
    } rows[] = {
        {"", -1},
        {"Alpha\n", -1},                       // no '='
        {"Alpha=0\n", 0},
        {"alpha=0", 0},                        // no final new line, any case
        {"  Alpha\t=0\n", -1},                 // leading blanks stay part of the key
        {"Alpha\t =0\n", 0},
        {"Alpha\t=0\nalpha=1\n", 1},
        {"Alpha=1\nALPHA=0\r\n", 0},
        {"Alpha= 2\n", 1},
        {"Alpha=-0\n", 0},
        {"Alpha=+7x\n", 1},
        {"Alpha=yes\n", 0},                    // not a number: 0
        {"Alpha=\n", 0},
        {"Alpha=00000000000000000000000000001\n", 1},
        {"Alpha=4294967296\n", 1},             // too big for an int, still not 0
        {"Alpha=0=1\n", 0},                    // the first '=' splits
        {"Alphabet=0\nAlph=0\n", -1},
        {"Beta=0\n", -1},
        {"\xEF\xBB\xBF" "Alpha=0\n", 0},         // the byte-order mark Notepad writes
        {"Beta=1\n\xEF\xBB\xBF" "Alpha=0\n", -1}, // only before the first line
    };
    for (const row& r : rows)
        EXPECT_EQ(mods_ini_state(r.text, std::strlen(r.text), "Alpha"), r.state) << r.text;
    // A line longer than any buffer is one line: its tail cannot pose as a line of its own.
    std::string long_line = std::string(300, 'x') + "Alpha=0\n";
    EXPECT_EQ(mods_ini_state(long_line.data(), long_line.size(), "Alpha"), -1);
    std::string nul("Al\0ha=0\nAlpha=0\n", 16);
    EXPECT_EQ(mods_ini_state(nul.data(), nul.size(), "Alpha"), 0);
    // A save over a file with the mark writes the mod's line once, without the mark.
    const char* const folders[] = {"Alpha"};
    const int on[] = {1};
    const std::string marked = "\xEF\xBB\xBF" "Alpha=0\nnote\n";
    EXPECT_EQ(mods_ini_merge(marked.data(), marked.size(), folders, on, 1), "Alpha=1\nnote\n");
    // A folder whose name begins with the mark's bytes keeps them: the file gets a mark first.
    const char* const odd[] = {"\xEF\xBB\xBFx"};
    const int off[] = {0};
    const std::string saved = mods_ini_merge("", 0, odd, off, 1);
    EXPECT_EQ(saved, "\xEF\xBB\xBF\xEF\xBB\xBFx=0\n");
    EXPECT_EQ(mods_ini_state(saved.data(), saved.size(), odd[0]), 0);
    EXPECT_EQ(mods_ini_merge(saved.data(), saved.size(), odd, off, 1), saved) << "saving again changes nothing";
}

TEST_F(ModsTree, ScanTakesTheStatesFromModsIni) {
    for (const char* f : {"Alpha", "beta", "gamma"}) folder(std::string("mods/") + f);
    file("mods/mods.ini", "  Alpha\t=0\nBETA=0\ngamma=0\nGamma=1\n");
    std::string log = scan();
    EXPECT_EQ(states(), (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(log, "GRAVLOX: mod Alpha ACTIVO\nGRAVLOX: mod beta DESACTIVADO\nGRAVLOX: mod gamma ACTIVO\n");
    // A mods.ini that cannot be read enables every mod (a folder of that name is a mod, too).
    std::filesystem::remove("mods/mods.ini");
    folder("mods/mods.ini");
    scan();
    EXPECT_EQ(listed(), (std::vector<std::string>{"Alpha", "beta", "gamma", "mods.ini"}));
    EXPECT_EQ(states(), (std::vector<int>{1, 1, 1, 1}));
}

// Toggle, save, scan again: the states come back; the file holds one line per mod in list
// order and keeps the lines of mods that are away, which come back with their state.
TEST_F(ModsTree, SaveRoundTripKeepsTheLinesOfModsThatAreAway) {
    for (const char* f : {"Alpha", "beta"}) folder(std::string("mods/") + f);
    file("mods/mods.ini", "Gone=0\n# a note of the player\nbeta=1\nBETA=1\r\nlater=1");
    scan();
    mods_toggle(index_of("beta"));
    mods_toggle(index_of("Alpha"));
    mods_toggle(index_of("Alpha"));
    ASSERT_EQ(mods_save(), 1);
    EXPECT_EQ(read_file("mods/mods.ini"), "Alpha=1\nbeta=0\nGone=0\n# a note of the player\nlater=1\n");
    EXPECT_FALSE(std::filesystem::exists("mods/mods.ini.tmp"));
    scan();
    EXPECT_EQ(states(), (std::vector<int>{1, 0}));

    // The folder comes back: so does its state.
    folder("mods/Gone");
    scan();
    EXPECT_EQ(listed(), (std::vector<std::string>{"Alpha", "beta", "Gone"}));
    EXPECT_EQ(states(), (std::vector<int>{1, 0, 0}));
    ASSERT_EQ(mods_save(), 1);
    EXPECT_EQ(read_file("mods/mods.ini"), "Alpha=1\nbeta=0\nGone=0\n# a note of the player\nlater=1\n");
}

// The replacement is crash-safe: a crash at any step leaves the old file or the new one.
// Without mods, or without a readable old file, nothing is written.
TEST_F(ModsTree, SaveIsCrashSafeAndWritesNothingWhenItCannotKeepTheOldLines) {
    folder("mods/Alpha");
    const std::string old = "Alpha=1\nGone=0\n";
    file("mods/mods.ini", old);
    scan();
    mods_toggle(0);
    static int stop_at;
    for (int step : {PLATFORM_SAVE_PARTIAL, PLATFORM_SAVE_WRITTEN, PLATFORM_SAVE_SYNCED}) {
        stop_at = step;
        platform_files_hooks.crash_at = [](int s) { return s == stop_at ? 1 : 0; };
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(mods_save(), 0);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "mods: cannot write mods/mods.ini: Input/output error\n");
        EXPECT_EQ(read_file("mods/mods.ini"), old) << step;
        std::filesystem::remove("mods/mods.ini.tmp");
    }
    platform_files_hooks_set_defaults();
    ASSERT_EQ(mods_save(), 1);
    EXPECT_EQ(read_file("mods/mods.ini"), "Alpha=0\nGone=0\n");

    std::filesystem::remove("mods/mods.ini");
    folder("mods/mods.ini"); // a folder in the file's place counts as no file, and is kept
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(mods_save(), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "mods: cannot write mods/mods.ini: Is a directory\n");
    EXPECT_TRUE(std::filesystem::is_directory("mods/mods.ini"));

    std::filesystem::remove_all("mods");
    scan();
    EXPECT_EQ(mods_save(), 0);
    EXPECT_FALSE(std::filesystem::exists("mods")) << "the mods folder is not created";
}

// Pending: a mod's state differs from the one the last core reset applied. A mod that reset
// did not see counts as having been disabled then.
TEST_F(ModsTree, PendingComparesWithTheStatesTheLastResetApplied) {
    for (const char* f : {"Alpha", "beta"}) folder(std::string("mods/") + f);
    file("mods/mods.ini", "beta=0\n");
    scan();
    mods_snapshot();
    EXPECT_EQ(mods_pending(0), 0);
    EXPECT_EQ(mods_pending(1), 0);
    mods_toggle(1);
    EXPECT_EQ(mods_pending(1), 1);
    ASSERT_EQ(mods_save(), 1);
    scan();
    EXPECT_EQ(mods_pending(1), 1) << "saved, but not applied until the next reset";
    mods_toggle(1);
    EXPECT_EQ(mods_pending(1), 0);

    folder("mods/NEW");
    folder("mods/off");
    file("mods/mods.ini", "off=0\n");
    scan();
    EXPECT_EQ(mods_pending(index_of("NEW")), 1);
    EXPECT_EQ(mods_pending(index_of("off")), 0);
    EXPECT_EQ(mods_pending(index_of("Alpha")), 0);
}

// At a core reset the disc layer runs the mod layer over the image: the catalog starts from
// the game's cars, the mod folders are listed and their states recorded. The catalog is the
// one the package opener asks for the aliases of mod cars.
TEST_F(ModsTree, TheCoreResetRunsTheModLayerThroughTheDiscSeams) {
    folder("mods/Alpha");
    sandbox_reset();
    cd_set_defaults();
    filedir_set_defaults();
    std::memset(car_catalog_mem, 0, sizeof car_catalog_mem);
    plant_game_cars();
    mods_install();
    std::vector<uint8_t> g3car = data_file_pattern(100, 1), g3tim = data_file_pattern(40, 2);
    data_file df = data_file_build({{"CARSBIG", {{"GCAR03CAR", g3car}, {"GCAR03TIM", g3tim}}}});
    std::string big = dir.file("ZNQPSX.BIG");
    ASSERT_TRUE(write_file(big, std::string(df.image.begin(), df.image.end())));

    ::testing::internal::CaptureStderr();
    ASSERT_EQ(cd_init(big.c_str()), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "GRAVLOX: mod Alpha ACTIVO\nmods: ningun archivo de los mods activos coincide con una entrada del BIG\n");
    EXPECT_EQ(cd_disc_mode(), CD_DISC_MEMORY);
    EXPECT_EQ(cd_disc_size(), df.image.size());
    EXPECT_EQ(car_catalog_count(), 41);
    EXPECT_EQ(LW(CATALOG + 4 * 3), GAME_NAMES_AT + 16 * 3);
    EXPECT_EQ(mods_pending(0), 0);
    EXPECT_EQ(mods_applied(), 0);

    ASSERT_EQ(CatalogTest::add(41, "zed9", 3, "Zed"), 1);
    data_file_plant_table(df);
    guest_write_string(0x80100800u, "CARS.BIG");
    R[4] = 0x80100800u;
    ::testing::internal::CaptureStderr();
    hle_PackageOpen();
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(R[2], 1u);
    EXPECT_EQ(log, "filedir: CARSBIG entries=4 (aliased +2; host capacity 5000)\n");
    EXPECT_EQ(guest_read_string(PSX_FILEDIR_BASE + 4 + 24 * 2), "ZED9CAR");
    EXPECT_EQ(LW(PSX_FILEDIR_BASE + 4 + 24 * 2 + 16), g3car.size());
    EXPECT_EQ(guest_read_string(PSX_FILEDIR_BASE + 4 + 24 * 3), "ZED9TIM");

    // A data file read from the file at every request still starts the catalog afresh.
    cd_hooks.image_alloc = [](size_t) -> void* { return nullptr; };
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(cd_init(big.c_str()), 0);
    log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("GRAVLOX: mod Alpha ACTIVO\n"), std::string::npos) << log;
    EXPECT_EQ(cd_disc_mode(), CD_DISC_FILE);
    EXPECT_EQ(car_catalog_count(), 41);
    EXPECT_EQ(car_catalog_template(41), -1);

    psx_disc_close();
    cd_set_defaults();
    filedir_set_defaults();
    EXPECT_EQ(filedir_hooks.car_catalog_count(), 41u) << "the default knows no mod cars";
}

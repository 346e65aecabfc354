// The mod patcher through the disc layer's seam over a test-made data file and a mods/ tree:
// the built-in save icons, the mods' files in place and added at every depth with their
// precedence, whole packages replaced, the donor clones of mod cars and their registration
// with the package check, the rebuilt image's checksums at every level, a data file that is
// no package, and both multiplayer roads, the online one on two machines with different mods.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "runtime/audio/car_audio_seam.h"
#include "runtime/audio/spu.h"
#include "runtime/core/cd.h"
#include "runtime/core/file_directory.h"
#include "runtime/core/io.h"
#include "runtime/mods/car_audio.h"
#include "runtime/mods/car_catalog.h"
#include "runtime/mods/external_models.h"
#include "runtime/mods/mod_cars.h"
#include "runtime/mods/mods.h"
#include "runtime/mods/mods_online.h"
#include "tests/mods/cars.h"
#include "tests/support/fixtures/data_file.h"
#include "tests/support/tempdir.h"

namespace {

const char* TRIANGLE = "v 0 0 -1\nv 1 0 1\nv 0 1 1\nf 1 2 3\n";

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// Every entry of an image by path ("SCREENSBIG/FONTSPAK/GLYPHS"), the nested packages named
// in `packages` opened; each entry's checksum checked on the way.
void walk(const std::vector<uint8_t>& img, const std::string& prefix, const std::vector<std::string>& packages,
          std::map<std::string, std::vector<uint8_t>>& out, bool root) {
    uint32_t n = le32(img, 0);
    for (uint32_t i = 0; i < n; i++) {
        size_t e = 4 + 24 * (size_t)i;
        std::string name(reinterpret_cast<const char*>(&img[e]), strnlen(reinterpret_cast<const char*>(&img[e]), 12));
        uint32_t off = le32(img, e + 12), size = le32(img, e + 16), sum = le32(img, e + 20);
        ASSERT_LE((uint64_t)off + size, img.size()) << prefix << name;
        std::vector<uint8_t> data(img.begin() + off, img.begin() + off + size);
        if (!root) {
            EXPECT_EQ(sum, data_file_checksum(data)) << "checksum of " << prefix << name;
        }
        std::string path = prefix + name;
        out[path] = data;
        bool nested = root;
        for (const std::string& p : packages) nested = nested || p == name;
        if (nested && size >= 4) walk(data, path + "/", packages, out, false);
    }
}

std::vector<uint8_t> tim(uint8_t fill) { return std::vector<uint8_t>(192, fill); }

struct ModsApply : CatalogTest {
    temp_dir dir;
    working_folder in;
    data_file df;
    std::vector<uint8_t> glyphs = data_file_pattern(50, 7), widths = data_file_pattern(9, 8);
    std::string log;

    void SetUp() override {
        CatalogTest::SetUp();
        ASSERT_TRUE(in.enter(dir.path));
        std::filesystem::create_directory("mods");
        cd_set_defaults();
        filedir_set_defaults();
        mods_hooks_set_defaults();
        mods_mp_clear_race_roster();
        mods_install();
        unsetenv("SK_ORIGINAL_ASSETS");
        // SCREENSBIG: the save icons, a title, a package inside it and car 3's six files;
        // CARSBIG: the four car files of cars 3 and 4 and a title of the same name.
        std::vector<data_file_member> screens = {
            {"MEM1TIM", tim(1)}, {"MEM2TIM", tim(2)}, {"MEM3TIM", tim(3)}, {"TITLETIM", data_file_pattern(30, 4)},
            {"FONTSPAK", data_file_pack({{"GLYPHS", glyphs}, {"WIDTHS", widths}})}};
        std::vector<data_file_member> cars = {{"TITLETIM", data_file_pattern(31, 5)}};
        const char* exts[6] = {"CAR", "TIM", "BMF", "SHD", "VH", "VB"};
        for (int x = 0; x < 6; x++) screens.push_back({std::string("GCAR03") + exts[x], data_file_pattern(20 + x, 30 + x)});
        for (int car : {3, 4})
            for (int x = 0; x < 4; x++)
                cars.push_back({"GCAR0" + std::to_string(car) + exts[x], data_file_pattern(40 + x, 50 + 10 * car + x)});
        df = data_file_build({{"SCREENSBIG", screens}, {"CARSBIG", cars}});
    }
    void TearDown() override {
        psx_disc_close();
        cd_set_defaults();
        filedir_set_defaults();
        mods_hooks_set_defaults();
        mods_mp_clear_race_roster();
        external_models_hooks_set_defaults();
        external_models_reset();
        car_audio_reset();
        car_audio_seam_set_defaults();
        spu_hooks_set_defaults();
        io_hooks_set_defaults();
        std::memset(mod_cars, 0, sizeof mod_cars);
        unsetenv("SK_ORIGINAL_ASSETS");
        CatalogTest::TearDown();
    }
    static void file(const std::string& path, const std::string& bytes = "x") { ASSERT_TRUE(write_file(path, bytes)); }
    // The core reset's disc open over the data file (the patcher runs in it); the log.
    void open(const std::vector<uint8_t>& image) {
        std::string big = dir.file("ZNQPSX.BIG");
        ASSERT_TRUE(write_file(big, std::string(image.begin(), image.end())));
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(cd_init(big.c_str()), 0);
        log = ::testing::internal::GetCapturedStderr();
    }
    void open(void) { open(df.image); }
    static std::vector<uint8_t> served(void) {
        std::vector<uint8_t> b(cd_disc_size());
        EXPECT_EQ(psx_disc_read_at(0, b.data(), (uint32_t)b.size()), 1);
        return b;
    }
    static std::map<std::string, std::vector<uint8_t>> entries(void) {
        std::map<std::string, std::vector<uint8_t>> out;
        walk(served(), "", {"FONTSPAK"}, out, true);
        return out;
    }
    std::map<std::string, std::vector<uint8_t>> original(void) const {
        std::map<std::string, std::vector<uint8_t>> out;
        walk(df.image, "", {"FONTSPAK"}, out, true);
        return out;
    }
    bool logged(const std::string& line) const { return log.find(line) != std::string::npos; }
};

std::string screen_icons(void) {
    std::string s;
    for (int f = 0; f < 3; f++) s += std::string(reinterpret_cast<const char*>(mods_builtin_save_icon(f)), 192);
    return s;
}

} // namespace

// ---------------------------------------------------------------------------
// Built-in save icons

TEST_F(ModsApply, WithOriginalAssetsAndNoModsTheImageStaysAsRead) {
    setenv("SK_ORIGINAL_ASSETS", "1", 1);
    open();
    EXPECT_EQ(log, "mods: ningun archivo de los mods activos coincide con una entrada del BIG\n");
    EXPECT_EQ(served(), df.image);
    EXPECT_EQ(mods_applied(), 0);
}

TEST_F(ModsApply, TheBuiltInSaveIconsReplaceTheThreeIconFramesAndTheImageIsLaidOutAgain) {
    setenv("SK_ORIGINAL_ASSETS", "0", 1); // a number 0: the icons are installed
    open();
    std::vector<uint8_t> img = served();
    EXPECT_EQ(log, "mods: 0 archivo(s) insertado(s)/reemplazado(s), BIG nuevo de " + std::to_string(img.size()) +
                       " bytes\nui-assets: built-in fonts/save icons applied to 3 resources\n");
    auto now = entries();
    auto before = original();
    EXPECT_EQ(now.size(), before.size());
    std::string icons;
    for (int f = 1; f <= 3; f++) icons += std::string(now["SCREENSBIG/MEM" + std::to_string(f) + "TIM"].begin(),
                                                      now["SCREENSBIG/MEM" + std::to_string(f) + "TIM"].end());
    EXPECT_EQ(icons, screen_icons());
    for (const auto& e : before)
        if (e.first.find("/MEM") == std::string::npos && e.first.find('/') != std::string::npos) {
            EXPECT_EQ(now[e.first], e.second) << e.first;
        }
    // The root's package table and the packages' directories are packed anew.
    EXPECT_EQ(le32(img, 0), 2u);
    EXPECT_EQ(le32(img, 4 + 12), 4u + 24 * 2) << "the first package right after the table";
    // The three frames are 4-bit TIM images of 16 x 16 pixels with a 16-colour table, and
    // differ from each other.
    const uint8_t* a = mods_builtin_save_icon(0);
    std::vector<uint8_t> head(a, a + 20);
    EXPECT_EQ(head, (std::vector<uint8_t>{0x10, 0, 0, 0, 8, 0, 0, 0, 44, 0, 0, 0, 0, 0, 0, 0, 16, 0, 1, 0}));
    EXPECT_EQ(le32(std::vector<uint8_t>(a + 52, a + 56), 0), 140u);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(a) + 64, 128),
              std::string(reinterpret_cast<const char*>(mods_builtin_save_icon(1)) + 64, 128));
}

// ---------------------------------------------------------------------------
// Mod files

TEST_F(ModsApply, ModFilesReplaceAndAddEntriesAtEveryDepthWithTheLastModWinning) {
    file("mods/Alpha/title.tim", "ALPHA TITLE");                   // depth 0: every TITLETIM
    file("mods/Alpha/SCREENS/NEW.TIM", "NEW ONE");                 // added to SCREENSBIG
    file("mods/Alpha/NOWHERE/X.TIM", "LOST");                      // no package of that name
    file("mods/Alpha/SCREENS/FONTSPAK/GLYPHS", "NEW GLYPHS");      // inside the nested package
    file("mods/Alpha/CARS/GCAR04BMF", "ALPHA BMF");
    file("mods/Beta/CARS/GCAR04BMF", "BETA BMF");                  // Beta sorts after Alpha: wins
    file("mods/Beta/SCREENS/MEM2TIM", std::string(192, 'm'));     // over the built-in icon
    file("mods/Beta/CARS/GCAR04TIM", "");                          // empty: not readable
    file("mods/Beta/notes.txt", "not a package file");
    open();
    auto now = entries();
    EXPECT_EQ(now["SCREENSBIG/TITLETIM"], bytes_of("ALPHA TITLE"));
    EXPECT_EQ(now["CARSBIG/TITLETIM"], bytes_of("ALPHA TITLE"));
    EXPECT_EQ(now["SCREENSBIG/NEWTIM"], bytes_of("NEW ONE"));
    EXPECT_EQ(now.count("SCREENSBIG/XTIM") + now.count("CARSBIG/XTIM"), 0u);
    EXPECT_EQ(now["SCREENSBIG/FONTSPAK/GLYPHS"], bytes_of("NEW GLYPHS"));
    EXPECT_EQ(now["SCREENSBIG/FONTSPAK/WIDTHS"], widths) << "the nested package laid out again around it";
    EXPECT_EQ(now["CARSBIG/GCAR04BMF"], bytes_of("BETA BMF"));
    EXPECT_EQ(now["SCREENSBIG/MEM2TIM"], bytes_of(std::string(192, 'm')));
    EXPECT_EQ(now["CARSBIG/GCAR04TIM"], original()["CARSBIG/GCAR04TIM"]) << "the empty file changes nothing";
    // The added entry follows the ones that were read.
    std::vector<uint8_t> img = served();
    uint32_t screens = le32(img, 4 + 12);
    std::vector<uint8_t> pkg(img.begin() + screens, img.end());
    EXPECT_EQ(le32(pkg, 0), 12u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&pkg[4 + 24 * 11])), "NEWTIM");

    EXPECT_TRUE(logged("mods: [Alpha] mods/Alpha/title.tim -> TITLETIM (11 bytes, antes 30)\n")) << log;
    EXPECT_TRUE(logged("mods: [Alpha] mods/Alpha/title.tim -> TITLETIM (11 bytes, antes 31)\n")) << log;
    EXPECT_TRUE(logged("mods: ADD [Alpha] NEWTIM (7 bytes)\n")) << log;
    EXPECT_TRUE(logged("mods: [Beta] mods/Beta/CARS/GCAR04BMF -> GCAR04BMF (8 bytes, antes 42)\n")) << log;
    EXPECT_TRUE(logged("mods: CARSBIG/GCAR04BMF comes from 2 mod files (mods/Alpha/CARS/GCAR04BMF and "
                       "mods/Beta/CARS/GCAR04BMF); mods/Beta/CARS/GCAR04BMF is used: of the mods, the one whose "
                       "folder name sorts last (ignoring case) wins\n"))
        << log;
    EXPECT_FALSE(logged("TITLETIM comes from")) << "one mod's file is no clash";
    EXPECT_TRUE(logged("mods: no puedo leer mods/Beta/CARS/GCAR04TIM\n")) << log;
    EXPECT_TRUE(logged("mods: 6 archivo(s) insertado(s)/reemplazado(s), BIG nuevo de " + std::to_string(img.size()) +
                       " bytes\n"))
        << log;
    EXPECT_EQ(mods_applied(), 6);
    // A disabled mod's files are not applied.
    file("mods/mods.ini", "Beta=0\n");
    psx_disc_close();
    open();
    EXPECT_EQ(entries()["CARSBIG/GCAR04BMF"], bytes_of("ALPHA BMF"));
}

// An entry that files of several mods reach, replaced or added, is named once with every
// such file and the one used: the mods in the order of their folder names ignoring case
// (alpha, Beta, Gamma), the last one's file wins, also over a file of an earlier mod that
// reaches the entry from the top of the mod (a depth-0 file reaches it in every package).
TEST_F(ModsApply, AnEntryThatSeveralModsBringIsNamedWithEveryFileAndTheOneUsed) {
    file("mods/alpha/title.tim", "ALPHA TITLE");
    file("mods/Gamma/SCREENS/title.tim", "GAMMA TITLE");
    file("mods/alpha/SCREENS/NEW.TIM", "ALPHA NEW");
    file("mods/Beta/SCREENS/new.tim", "BETA NEW");
    open();
    auto now = entries();
    EXPECT_EQ(now["SCREENSBIG/TITLETIM"], bytes_of("GAMMA TITLE"));
    EXPECT_EQ(now["CARSBIG/TITLETIM"], bytes_of("ALPHA TITLE"));
    EXPECT_EQ(now["SCREENSBIG/NEWTIM"], bytes_of("BETA NEW"));
    const std::string wins = "is used: of the mods, the one whose folder name sorts last (ignoring case) wins\n";
    EXPECT_TRUE(logged("mods: SCREENSBIG/TITLETIM comes from 2 mod files (mods/alpha/title.tim and "
                       "mods/Gamma/SCREENS/title.tim); mods/Gamma/SCREENS/title.tim " + wins))
        << log;
    EXPECT_TRUE(logged("mods: SCREENSBIG/NEWTIM comes from 2 mod files (mods/alpha/SCREENS/NEW.TIM and "
                       "mods/Beta/SCREENS/new.tim); mods/Beta/SCREENS/new.tim " + wins))
        << log;
    EXPECT_TRUE(logged("mods: ADD [Beta] NEWTIM (8 bytes)\n")) << log;
    EXPECT_FALSE(logged("CARSBIG/TITLETIM comes from")) << log;
}

// A mod file named like a whole package replaces it as one blob: nothing inside the old
// package is patched then, the built-in icons included.
TEST_F(ModsApply, AFileNamedLikeAPackageReplacesItWhole) {
    std::vector<uint8_t> blob = data_file_pack({{"ONLY", data_file_pattern(12, 9)}});
    file("mods/Gamma/screens.big", std::string(blob.begin(), blob.end()));
    file("mods/Gamma/SCREENS/TITLE.TIM", "NOT USED");
    open();
    auto now = entries();
    EXPECT_EQ(now["SCREENSBIG"], blob);
    EXPECT_EQ(now.count("SCREENSBIG/TITLETIM"), 0u);
    EXPECT_EQ(now["CARSBIG/TITLETIM"], original()["CARSBIG/TITLETIM"]);
    EXPECT_FALSE(logged("-> TITLETIM")) << log;
    EXPECT_TRUE(logged("mods: [Gamma] mods/Gamma/SCREENS/TITLE.TIM is not used: SCREENSBIG is replaced whole by a "
                       "mod file, so nothing inside it is patched\n"))
        << log;
    EXPECT_TRUE(logged("ui-assets: built-in fonts/save icons applied to 3 resources\n")) << "counted before";
}

// Every file of a mod that is on which reaches no entry is named with its mod and why, once,
// after the patching: a name that no package holds, a folder that names no package, or no
// package inside the one before it. Files that reach an entry (used or beaten by another
// mod's), the mod cars' own files (models, their libraries and pictures, previews) and the
// files of a mod that is off get no such line. An empty file that would add an entry is
// named as one that would replace an entry is.
TEST_F(ModsApply, EveryModFileThatReachesNoEntryIsNamedWithItsModAndWhy) {
    file("mods/Alpha/menubg1.tim", "NOT IN THIS DATA FILE");       // no package has MENUBG1TIM
    file("mods/Alpha/title.tim", "ALPHA TITLE");                    // used
    file("mods/Alpha/NOWHERE/X.TIM", "LOST");                       // no package NOWHERE
    file("mods/Alpha/SCREENS/NOPAK/GLYPHS", "LOST");                // SCREENSBIG holds no NOPAK
    file("mods/Alpha/SCREENS/FONTSPAK/NEW.BIN", "ADDED");           // added inside the nested package
    file("mods/Alpha/SCREENS/EMPTY.TIM", "");                       // would be added: empty
    file("mods/Beta/title.tim", "BETA TITLE");                      // wins over Alpha's: both reached
    file("mods/Cars/cars.ini", "Bolt,3,Bolt GT\n");
    file("mods/Cars/Bolt.obj", TRIANGLE);                           // a car's model in its mod's folder
    file("mods/Cars/Bolt.mtl", "newmtl paint\n");
    file("mods/Cars/textures/paint.png", "png");
    file("mods/Cars/preview/Bolt.rle", "rle");
    file("mods/Off/gone.tim", "OFF");
    file("mods/mods.ini", "Off=0\n");
    open();
    const std::string unused = "is not used: ";
    auto lines_naming = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) n++;
        return n;
    };
    EXPECT_TRUE(logged("mods: [Alpha] mods/Alpha/menubg1.tim is not used: no entry of the data file's packages is "
                       "named MENUBG1TIM\n"))
        << log;
    EXPECT_TRUE(logged("mods: [Alpha] mods/Alpha/NOWHERE/X.TIM is not used: its folder NOWHERE names no package of "
                       "the data file (they are SCREENSBIG, CARSBIG; a folder SCREENS or SCREENSBIG reaches "
                       "SCREENSBIG)\n"))
        << log;
    EXPECT_TRUE(logged("mods: [Alpha] mods/Alpha/SCREENS/NOPAK/GLYPHS is not used: SCREENSBIG holds no package "
                       "NOPAK\n"))
        << log;
    EXPECT_TRUE(logged("mods: no puedo leer mods/Alpha/SCREENS/EMPTY.TIM\n")) << log;
    EXPECT_EQ(entries()["SCREENSBIG/FONTSPAK/NEWBIN"], bytes_of("ADDED"));
    EXPECT_EQ(lines_naming(unused), 3u) << log;
    for (const char* quiet : {"title.tim", "NEW.BIN", "EMPTY.TIM", "Bolt.obj", "Bolt.mtl", "paint.png", "Bolt.rle",
                              "gone.tim"})
        EXPECT_FALSE(logged(std::string(quiet) + " " + unused)) << quiet << "\n" << log;
    EXPECT_FALSE(logged("gone.tim")) << "a mod that is off is not read: " << log;
    EXPECT_EQ(lines_naming("mods/Alpha/menubg1.tim"), 1u) << "one line a file, however many packages: " << log;
    // The lines come once the package is patched, before the count.
    EXPECT_LT(log.find("mods: [Alpha] mods/Alpha/NOWHERE/X.TIM"), log.find("archivo(s) insertado(s)")) << log;
}

// ---------------------------------------------------------------------------
// Mod cars

TEST_F(ModsApply, ModCarsGetTheirDonorsFilesAndAreRegisteredWhenEveryPackageHasThem) {
    file("mods/Cars/cars.ini", "Bolt,3,Bolt GT\nTank,4,Tank\n");
    file("mods/Cars/external/Bolt.obj", TRIANGLE);
    file("mods/Cars/external/Tank.obj", TRIANGLE);
    file("mods/Cars/CARS/BOLTTIM", "BOLT'S OWN TIM"); // the mod's own file wins over the clone
    open();
    auto now = entries();
    auto before = original();
    const char* exts[6] = {"CAR", "TIM", "BMF", "SHD", "VH", "VB"};
    for (int x = 0; x < 6; x++)
        EXPECT_EQ(now["SCREENSBIG/BOLT" + std::string(exts[x])], before["SCREENSBIG/GCAR03" + std::string(exts[x])]) << x;
    for (int x = 0; x < 4; x++) {
        if (x != 1) {
            EXPECT_EQ(now["CARSBIG/BOLT" + std::string(exts[x])], before["CARSBIG/GCAR03" + std::string(exts[x])]);
        }
        EXPECT_EQ(now["CARSBIG/TANK" + std::string(exts[x])], before["CARSBIG/GCAR04" + std::string(exts[x])]);
    }
    EXPECT_EQ(now.count("CARSBIG/BOLTVH"), 0u) << "sound banks only in SCREENSBIG";
    EXPECT_EQ(now["CARSBIG/BOLTTIM"], bytes_of("BOLT'S OWN TIM"));
    EXPECT_EQ(now.count("SCREENSBIG/TANKCAR"), 0u) << "car 4 has no files there to clone";

    // Bolt: 10 clones; Tank: 4; the mod's own TIM: 1.
    EXPECT_TRUE(logged("mods: 15 archivo(s) insertado(s)/reemplazado(s)")) << log;
    EXPECT_TRUE(logged("cars: ADD id=41 resource=BOLT donor=3 name=Bolt GT\n")) << log;
    EXPECT_TRUE(logged("external: id=41 OBJ 1 triangles (mods/Cars/external/Bolt.obj)\n")) << log;
    // The modder is told which donor lacked what, and every entry a donor car needs.
    EXPECT_TRUE(logged("cars: TANK (id 42) not registered: SCREENSBIG has no TANKCAR, and its donor car 4 (GCAR04) "
                       "has no GCAR04CAR there to copy; a donor car needs these entries: SCREENSBIG: GCAR04CAR "
                       "GCAR04TIM GCAR04BMF GCAR04SHD GCAR04VH GCAR04VB; CARSBIG: GCAR04CAR GCAR04TIM GCAR04BMF "
                       "GCAR04SHD\n"))
        << log;
    EXPECT_EQ(car_catalog_template(41), 3);
    EXPECT_EQ(car_catalog_mod_hash(41), car_identity_hash("Bolt", "Bolt GT"));
    EXPECT_EQ(car_catalog_template(42), -1) << "Tank's id stays free";
    EXPECT_EQ(mod_cars[42].active, 1) << "the entry stays";
    EXPECT_EQ(mod_cars[41].loaded, 1);
    EXPECT_EQ(car_catalog_count(), 42);

    // The package opener of the rebuilt image finds Bolt's own entries (no aliases needed).
    data_file_plant_table_entries({{"SCREENSBIG", le32(served(), 4 + 12), le32(served(), 4 + 16)},
                                   {"CARSBIG", le32(served(), 4 + 24 + 12), le32(served(), 4 + 24 + 16)}},
                                  2);
    guest_write_string(0x80100800u, "CARS.BIG");
    R[4] = 0x80100800u;
    ::testing::internal::CaptureStderr();
    hle_PackageOpen();
    std::string l = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(R[2], 1u);
    EXPECT_EQ(l, "filedir: CARSBIG entries=17 (aliased +0; host capacity 5000)\n");
}

// A car without a model of its own looks like its donor: its mod brings some of its files (a
// package file with CAR in its name lets the car in without a model) and the donor's fill the
// rest, in every package; a donor without files in some package leaves the car refused, named.
TEST_F(ModsApply, AModCarWithoutAModelTakesItsDonorsFilesForWhatItsModDoesNotBring) {
    file("mods/Cars/cars.ini", "Plain,3,Plain Van\nTank,4,Tank\n");
    file("mods/Cars/CARS/PLAINCAR", "PLAIN'S OWN CAR");
    file("mods/Cars/CARS/TANKCAR", "TANK'S OWN CAR");
    open();
    auto now = entries();
    auto before = original();
    const char* exts[6] = {"CAR", "TIM", "BMF", "SHD", "VH", "VB"};
    for (int x = 0; x < 6; x++)
        EXPECT_EQ(now["SCREENSBIG/PLAIN" + std::string(exts[x])], before["SCREENSBIG/GCAR03" + std::string(exts[x])]) << x;
    EXPECT_EQ(now["CARSBIG/PLAINCAR"], bytes_of("PLAIN'S OWN CAR")) << "the mod's own file wins";
    for (int x = 1; x < 4; x++)
        EXPECT_EQ(now["CARSBIG/PLAIN" + std::string(exts[x])], before["CARSBIG/GCAR03" + std::string(exts[x])]) << x;
    // Plain: 10 clones; Tank: 4; the mods' own CAR files: 2.
    EXPECT_TRUE(logged("mods: 16 archivo(s) insertado(s)/reemplazado(s)")) << log;
    EXPECT_TRUE(logged("cars: ADD id=41 resource=PLAIN donor=3 name=Plain Van\n")) << log;
    EXPECT_TRUE(logged("GRAVLOX: auto 41 PLAIN sin OBJ local; usando fisico/visual donante 3\n")) << log;
    EXPECT_EQ(car_catalog_template(41), 3);
    EXPECT_TRUE(logged("cars: TANK (id 42) not registered: SCREENSBIG has no TANKCAR, and its donor car 4 (GCAR04) "
                       "has no GCAR04CAR there to copy; a donor car needs these entries: SCREENSBIG: GCAR04CAR "
                       "GCAR04TIM GCAR04BMF GCAR04SHD GCAR04VH GCAR04VB; CARSBIG: GCAR04CAR GCAR04TIM GCAR04BMF "
                       "GCAR04SHD\n"))
        << log;
    EXPECT_EQ(car_catalog_template(42), -1);
}

// The names in one package's directory of an image, in order (repeats kept).
std::vector<std::string> directory_names(const std::vector<uint8_t>& img, const std::string& package) {
    std::vector<std::string> out;
    for (uint32_t i = 0, n = le32(img, 0); i < n; i++) {
        size_t e = 4 + 24 * (size_t)i;
        if (std::string(reinterpret_cast<const char*>(&img[e]), strnlen(reinterpret_cast<const char*>(&img[e]), 12)) !=
            package)
            continue;
        std::vector<uint8_t> pkg(img.begin() + le32(img, e + 12), img.begin() + le32(img, e + 12) + le32(img, e + 16));
        for (uint32_t k = 0, m = le32(pkg, 0); k < m; k++)
            out.emplace_back(reinterpret_cast<const char*>(&pkg[4 + 24 * (size_t)k]),
                             strnlen(reinterpret_cast<const char*>(&pkg[4 + 24 * (size_t)k]), 12));
    }
    return out;
}

// A data file that already holds a mod car's entries (TANKCAR in both packages, TANKTIM in
// CARSBIG) keeps one entry of each name: the donor's copy is not added beside it, and the mod's
// own file of that name replaces it in place; the entries it lacks are cloned once.
TEST_F(ModsApply, APackageThatHoldsTheModCarsEntriesKeepsOneOfEachName) {
    const char* exts[6] = {"CAR", "TIM", "BMF", "SHD", "VH", "VB"};
    std::vector<data_file_member> screens = {{"TANKCAR", bytes_of("SCREENS' OWN TANKCAR")}};
    std::vector<data_file_member> cars = {{"TANKCAR", bytes_of("CARS' OWN TANKCAR")}, {"TANKTIM", bytes_of("OLD")}};
    for (int x = 0; x < 6; x++) screens.push_back({std::string("GCAR03") + exts[x], data_file_pattern(20 + x, 30 + x)});
    for (int x = 0; x < 4; x++) cars.push_back({std::string("GCAR03") + exts[x], data_file_pattern(40 + x, 60 + x)});
    data_file held = data_file_build({{"SCREENSBIG", screens}, {"CARSBIG", cars}});
    file("mods/Cars/cars.ini", "Tank,3,Tank\n");
    file("mods/Cars/external/Tank.obj", TRIANGLE);
    file("mods/Cars/CARS/TANKTIM", "TANK'S OWN TIM");
    open(held.image);
    std::vector<uint8_t> img = served();
    for (const char* package : {"SCREENSBIG", "CARSBIG"}) {
        std::vector<std::string> names = directory_names(img, package);
        for (int x = 0; x < (std::string(package) == "SCREENSBIG" ? 6 : 4); x++) {
            std::string name = std::string("TANK") + exts[x];
            EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << package << "/" << name;
        }
    }
    auto now = entries();
    EXPECT_EQ(now["SCREENSBIG/TANKCAR"], bytes_of("SCREENS' OWN TANKCAR"));
    EXPECT_EQ(now["CARSBIG/TANKCAR"], bytes_of("CARS' OWN TANKCAR"));
    EXPECT_EQ(now["CARSBIG/TANKTIM"], bytes_of("TANK'S OWN TIM"));
    EXPECT_EQ(now["CARSBIG/TANKBMF"], data_file_pattern(42, 62)) << "what the package lacks is the donor's";
    EXPECT_TRUE(logged("mods: [Cars] mods/Cars/CARS/TANKTIM -> TANKTIM (14 bytes, antes 3)\n")) << log;
    EXPECT_FALSE(logged("mods: ADD")) << log;
    // Five clones in SCREENSBIG, two in CARSBIG; the mod's own TIM.
    EXPECT_TRUE(logged("mods: 8 archivo(s) insertado(s)/reemplazado(s)")) << log;
    EXPECT_EQ(car_catalog_template(41), 3);
}

TEST_F(ModsApply, ADataFileThatIsNoPackageIsServedUnpatchedWithoutModCars) {
    file("mods/Cars/cars.ini", "Bolt,3,Bolt GT\n");
    file("mods/Cars/external/Bolt.obj", TRIANGLE);
    file("mods/Cars/title.tim", "X");
    std::vector<uint8_t> junk(5000, 0xAB);
    open(junk);
    EXPECT_EQ(log, "GRAVLOX: mod Cars ACTIVO\nmods: el BIG no tiene el formato esperado, no se aplican mods\n");
    EXPECT_EQ(served(), junk);
    EXPECT_EQ(car_catalog_count(), 41);
}

// ---------------------------------------------------------------------------
// Multiplayer sessions

// In the lobby: the icons only; mod cars registered without models, their files left to the
// package opener's aliases.
TEST_F(ModsApply, InAMultiplayerSessionOnlyTheIconsArePatchedAndCarsComeWithoutModels) {
    mods_hooks.multiplayer_vanilla = [] { return 1; };
    file("mods/Cars/cars.ini", "Bolt,3,Bolt GT\n");
    file("mods/Cars/external/Bolt.obj", TRIANGLE);
    file("mods/Cars/title.tim", "X");
    open();
    auto now = entries();
    EXPECT_EQ(now["SCREENSBIG/TITLETIM"], original()["SCREENSBIG/TITLETIM"]);
    EXPECT_EQ(now.count("CARSBIG/BOLTCAR"), 0u) << "no clones";
    EXPECT_TRUE(logged("mods: 0 archivo(s) insertado(s)/reemplazado(s)")) << log;
    EXPECT_TRUE(logged("cars: ADD id=41 resource=BOLT donor=3 name=Bolt GT\n")) << log;
    EXPECT_FALSE(logged("external:")) << "no model loaded";
    EXPECT_EQ(car_catalog_mod_hash(41), car_identity_hash("Bolt", "Bolt GT"));
    EXPECT_EQ(external_cars[41].model.triangle_count, 0u);
}

// An online race: the agreed roster of a game car, a mod car twice and a second mod car gives
// two machines with different mods the same ids; each binds them to its own copy of the car,
// or to a fallback on the donor when it has none.
TEST_F(ModsApply, AnOnlineRosterGivesTwoMachinesTheSameIds) {
    mods_hooks.multiplayer_vanilla = [] { return 1; };
    uint32_t bolt = car_identity_hash("Bolt", "Bolt GT"), zed = car_identity_hash("Zed", "Zed");
    auto entry = [](uint32_t car, uint32_t hash, const char* title) {
        mods_car_identity e{};
        e.car = car;
        e.identity_hash = hash;
        std::snprintf(e.title, sizeof e.title, "%s", title);
        return e;
    };
    std::vector<mods_car_identity> roster = {entry(12, 0, "GAME CAR 12"), entry(3, bolt, "Bolt GT"),
                                             entry(3, bolt, "Bolt GT"), entry(5, zed, "Zed")};
    struct machine {
        std::string manifest;
        bool zed_local;
    } machines[2] = {{"Bolt,3,Bolt GT\nZed,6,Zed\n", true}, {"Aaa,1,A\n50=Bolt,3,Bolt GT\n", false}};
    for (const machine& m : machines) {
        SCOPED_TRACE(m.manifest);
        std::filesystem::remove_all("mods");
        file("mods/Local/cars.ini", m.manifest);
        file("mods/Local/external/model.obj", TRIANGLE);
        uint32_t ids[4] = {};
        EXPECT_EQ(mods_mp_set_race_roster(4, roster.data(), ids), 43);
        EXPECT_EQ(std::vector<uint32_t>(ids, ids + 4), (std::vector<uint32_t>{12, 41, 41, 42}));
        psx_disc_close();
        open();
        char r41[16], r42[16];
        std::snprintf(r41, sizeof r41, "MP%06X", bolt & 0xFFFFFF);
        std::snprintf(r42, sizeof r42, "MP%06X", zed & 0xFFFFFF);
        EXPECT_TRUE(logged("cars: ADD id=41 resource=" + std::string(r41) + " donor=3 name=Bolt GT\n")) << log;
        EXPECT_TRUE(logged("cars: ADD id=42 resource=" + std::string(r42) + " donor=5 name=Zed\n")) << log;
        EXPECT_TRUE(logged("mp-mods: slot 1 bound modded car 'Bolt GT' (id=41 donor=3 local OBJ matched)\n")) << log;
        EXPECT_EQ(car_catalog_template(41), 3);
        EXPECT_EQ(car_catalog_template(42), 5) << "the roster's donor, even for a local car of another donor";
        EXPECT_EQ(car_catalog_mod_hash(41), bolt);
        EXPECT_EQ(car_catalog_mod_hash(42), zed);
        EXPECT_EQ(external_cars[41].model.triangle_count, 1u) << "the local Bolt's model";
        if (m.zed_local) {
            EXPECT_TRUE(logged("mp-mods: slot 3 bound modded car 'Zed' (id=42 donor=5 local OBJ matched)\n")) << log;
            EXPECT_EQ(external_cars[42].model.triangle_count, 1u);
        } else {
            EXPECT_TRUE(logged("mp-mods: slot 3 mod 'Zed' (hash=" + [&] {
                char h[16];
                std::snprintf(h, sizeof h, "%08x", zed);
                return std::string(h);
            }() + ") not installed locally; safe donor=5 fallback active\n")) << log;
            EXPECT_EQ(external_cars[42].model.triangle_count, 0u);
            EXPECT_EQ(mod_cars[42].mod_index, -1);
            EXPECT_EQ(mod_cars[42].loaded, 1);
        }
        EXPECT_EQ(car_catalog_template(43), -1);
        if (::testing::Test::HasFailure()) std::printf("%s", log.c_str());
    }
}

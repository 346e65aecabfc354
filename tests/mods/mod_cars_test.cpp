// Mod car manifests across mods on a temporary mods/ tree: the line forms and their refusals,
// explicit ids first, then the others from the first free id in mod and line order, the model
// search, identity hashes and resource names with the clash rule, and the loading of a car's
// model, sound folders and preview. Online identities: describing cars, the online roster's
// local ids, and two machines with different mods giving a roster the same ids, bound to
// a local car or to a donor fallback.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "generated/test_paths.h"
#include "runtime/mods/car_audio.h"
#include "runtime/mods/car_catalog.h"
#include "runtime/mods/external_models.h"
#include "runtime/mods/mod_cars.h"
#include "runtime/mods/mods.h"
#include "runtime/mods/mods_online.h"
#include "tests/mods/cars.h"
#include "tests/support/fixtures/wav.h"
#include "tests/support/param_print.h"
#include "tests/support/tempdir.h"

namespace {

// FNV-1a over a text, as the identity hash is defined.
uint32_t fnv(const std::string& s) {
    // Unsigned 32-bit arithmetic wraps at each multiplication, which the hash relies on. The cast
    // of the loop variable to unsigned char matters too: a signed negative byte would flip the
    // upper bits of h.
    uint32_t h = 0x811C9DC5u;
    for (unsigned char c : s) h = (h ^ c) * 0x01000193u;
    // Zero is kept free as the mark of a game car, which has no mod identity (see the description
    // of car 7 below), so a text that hashes to 0 gives 1 instead.
    return h ? h : 1;
}
// Builds the name expected after a clash: the hash is stepped by a fixed constant, wrapping at 32
// bits, and its low 28 bits become seven hex digits after an M. The tests pass 1 step, the first
// substitute name tried.
std::string clash_name(uint32_t hash, int steps) {
    uint32_t v = hash;
    for (int i = 0; i < steps; i++) v += 0x9E3779B1u;
    char b[16];
    // The mask holds the value to seven hex digits, so the name is eight characters long, the same
    // length as the longest plain resource name seen here, LONGTITL.
    std::snprintf(b, sizeof b, "M%07X", v & 0x0FFFFFFFu);
    return b;
}

// Three vertices and one face, the least that makes a model with a surface. The loading test
// counts on it being exactly one triangle.
const char* TRIANGLE = "v 0 0 -1\nv 1 0 1\nv 0 1 1\nf 1 2 3\n";

// The log's lines that begin with tag, in order, without their line ends.
std::vector<std::string> lines_of(const std::string& log, const std::string& tag) {
    // Splits the log at each newline. A last line without one is still taken, since a failed find
    // makes the substring run to the end and moves the position to the log's size, which ends the
    // loop.
    std::vector<std::string> out;
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find('\n', at);
        std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // A line shorter than the tag compares as different, so it needs no length check of its
        // own.
        if (line.compare(0, tag.size(), tag) == 0) out.push_back(line);
        at = end == std::string::npos ? log.size() : end + 1;
    }
    return out;
}

// Runs each test inside its own temporary folder, so that the relative path mods/ names a tree
// that the test alone fills. The scanned mods, collected cars, sounds, models and roster are
// global state, hence the resets on both sides. Members are destroyed in reverse order, so the
// working folder object goes before the directory it entered.
struct ModCars : CatalogTest {
    temp_dir dir;
    working_folder in;
    // The folder is entered before mods is created, as that path is relative; a failed entry stops
    // the set-up there instead of writing into the folder the tests were started from.
    void SetUp() override {
        CatalogTest::SetUp();
        ASSERT_TRUE(in.enter(dir.path));
        std::filesystem::create_directory("mods");
        car_audio_reset();
        external_models_reset();
        mods_mp_clear_race_roster();
    }
    // Undoes the global state in the opposite order to the set-up, with the base fixture last.
    // Zeroing the whole table clears the active flag of each id, so no car of one test shows up in
    // the next.
    void TearDown() override {
        car_audio_reset();
        external_models_reset();
        mods_mp_clear_race_roster();
        std::memset(mod_cars, 0, sizeof mod_cars);
        CatalogTest::TearDown();
    }
    // The default content serves files that matter by their presence alone, such as a car package
    // file. A failed write is reported as a fatal failure but returns from this helper alone; the
    // calling test carries on.
    static void file(const std::string& path, const std::string& bytes = "x") { ASSERT_TRUE(write_file(path, bytes)); }
    // Runs the two stages in the order they depend on, the scan for mods and then the reading of
    // their manifests, and returns what both wrote to stderr. Tests compare this text, so the mod
    // lines of the scan come before those of the cars.
    static std::string collect(void) {
        ::testing::internal::CaptureStderr();
        // Scanning again on each call lets a test rewrite a manifest and collect once more.
        mods_scan();
        collect_mod_cars();
        return ::testing::internal::GetCapturedStderr();
    }
    // The active mod car ids in ascending order. A vector compared whole shows extra cars as well
    // as lost ones.
    static std::vector<int> ids(void) {
        std::vector<int> out;
        for (int id = 41; id <= 255; id++)
            if (mod_cars[id].active) out.push_back(id);
        return out;
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Lines

struct line_case {
    const char* what;
    std::string line;
    // The result is 1 for a car line, 0 for a line passed over in silence (comment or empty) and
    // -1 for a refused one. The fields after it count for result 1 alone, and id just when has_id
    // is 1.
    int result, has_id, id;
    std::string name, title;
    int donor;
};
SK_PRINT_CASE(line_case, what)
struct ModCarLines : ::testing::TestWithParam<line_case> {};

TEST_P(ModCarLines, ManifestLinesAreReadByTheirTwoForms) {
    const line_case& c = GetParam();
    // The outputs start at values no row expects, so an output the parser leaves unwritten fails
    // the comparison instead of matching by luck.
    int has_id = -7, id = -7, donor = -7;
    char name[MOD_CAR_NAME_MAX + 1] = "unset", title[CAR_TITLE_SIZE] = "unset";
    EXPECT_EQ(mod_car_parse_line(c.line.c_str(), &has_id, &id, name, &donor, title), c.result);
    // For skipped and refused lines the test demands nothing of the outputs, so a caller must not
    // read them unless the result is 1.
    if (c.result != 1) return;
    EXPECT_EQ(has_id, c.has_id);
    // Without an explicit id the 0 in the table is a filler and is not compared.
    if (c.has_id) {
        EXPECT_EQ(id, c.id);
    }
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(donor, c.donor);
}

// Some rows sit on an edge. 4294967337 is 2^32 + 41, which would wrap to the valid id 41 in 32
// bits, so it must come out as something above 255. Titles hold 19 bytes: 18 letters and a
// two-byte character make 20, so the cut falls back to 18, while 17 and two make 19 and fit.
// Blanks in front of a title are kept, those after it are dropped.
INSTANTIATE_TEST_SUITE_P(
    Forms, ModCarLines,
    ::testing::Values(line_case{"with an id", "50=Bolt,3,Bolt GT\r\n", 1, 1, 50, "Bolt", "Bolt GT", 3},
                      line_case{"without an id", "Bolt,3,Bolt GT\n", 1, 0, 0, "Bolt", "Bolt GT", 3},
                      line_case{"blanks before and after", " \t60=Bo-lt_2  ,40,  Title  \t\n", 1, 1, 60, "Bo-lt_2", "  Title", 40},
                      line_case{"a negative id counts as none", "-5=Bolt,3,T\n", 1, 0, 0, "Bolt", "T", 3},
                      line_case{"an id beyond the int range stays beyond", "4294967337=Bolt,3,T\n", 1, 1, 100000, "Bolt", "T", 3},
                      line_case{"a title cut at 19 bytes", "Bolt,0,0123456789abcdefghijklmno\n", 1, 0, 0, "Bolt", "0123456789abcdefghi", 0},
                      line_case{"a title cut before a character 19 bytes would split",
                                "Bolt,0,0123456789abcdefgh\xC3\xA9z\n", 1, 0, 0, "Bolt", "0123456789abcdefgh", 0},
                      line_case{"a title cut before a three-byte character",
                                "Bolt,0,0123456789abcdefg\xE2\x82\xAC\n", 1, 0, 0, "Bolt", "0123456789abcdefg", 0},
                      line_case{"a title whose last character ends at byte 19",
                                "Bolt,0,0123456789abcdefg\xC3\xA9z\n", 1, 0, 0, "Bolt", "0123456789abcdefg\xC3\xA9", 0},
                      line_case{"a name of 31 characters", std::string(31, 'n') + ",1,T\n", 1, 0, 0, std::string(31, 'n'), "T", 1},
                      line_case{"comment", "# Bolt,3,T\n", 0, 0, 0, "", "", 0},
                      line_case{"semicolon comment", ";x\n", 0, 0, 0, "", "", 0},
                      line_case{"empty line", "\n", 0, 0, 0, "", "", 0},
                      line_case{"carriage return", "\r\n", 0, 0, 0, "", "", 0},
                      line_case{"an indented comment", "  # Bolt,3,T\n", -1, 0, 0, "", "", 0},
                      line_case{"a line of blanks", "   \n", -1, 0, 0, "", "", 0},
                      line_case{"a name of 32 characters", std::string(32, 'n') + ",1,T\n", -1, 0, 0, "", "", 0},
                      line_case{"a space inside the name", "Bo lt,3,T\n", -1, 0, 0, "", "", 0},
                      line_case{"a dot in the name", "Bo.lt,3,T\n", -1, 0, 0, "", "", 0},
                      line_case{"donor 41", "Bolt,41,T\n", -1, 0, 0, "", "", 0},
                      line_case{"donor -1", "Bolt,-1,T\n", -1, 0, 0, "", "", 0},
                      line_case{"no title", "Bolt,3,\n", -1, 0, 0, "", "", 0},
                      line_case{"a title of blanks", "Bolt,3,   \n", -1, 0, 0, "", "", 0},
                      line_case{"no donor", "Bolt,,T\n", -1, 0, 0, "", "", 0}));

// ---------------------------------------------------------------------------
// Collection

// Explicit ids of all mods come first; then the lines without an id take the first free ids
// in mod and line order. Equal names and titles in two mods give equal identities, and the
// resource name already given makes the second take a name of the clash rule.
TEST_F(ModCars, ExplicitIdsFirstThenImplicitOnesFromTheFirstFreeId) {
    // The explicit pass gives 50 to A's Bolt and 42 to Taken, and drops Quark. The second pass
    // then gives 41 to Zap, skips 42, and gives 43 to B's Bolt and 44 to Nova.
    file("mods/A/cars.ini", "Zap,4,Zap\n50=Bolt,3,Bolt GT\n42=Taken,1,T\n");
    file("mods/A/external/model.obj", TRIANGLE);
    file("mods/B/cars.ini", "Bolt,3,Bolt GT\n42=Quark,5,Q\nNova,6,Nova\n");
    file("mods/B/Bolt.obj", TRIANGLE);
    file("mods/B/model.obj", TRIANGLE);
    std::string log = collect();
    const uint32_t bolt = fnv("bolt:boltgt");
    EXPECT_EQ(log, "GRAVLOX: mod A ACTIVO\nGRAVLOX: mod B ACTIVO\n"
                   "cars: mods/B/cars.ini line 2: id 42 is taken by Taken (mod A); the line is dropped\n"
                   "cars: mods/B/cars.ini line 1: Bolt (id 43) is known as " + clash_name(bolt, 1) +
                       ": the resource name BOLT is that of Bolt (id 50, mod A)\n");
    EXPECT_EQ(ids(), (std::vector<int>{41, 42, 43, 44, 50}));
    EXPECT_STREQ(mod_cars[50].name, "Bolt");
    EXPECT_STREQ(mod_cars[42].name, "Taken") << "the first explicit line of an id keeps it";
    EXPECT_STREQ(mod_cars[41].name, "Zap");
    EXPECT_STREQ(mod_cars[43].name, "Bolt") << "B's Bolt";
    EXPECT_STREQ(mod_cars[44].name, "Nova");
    // The index counts mods from 0 in scan order, so B is 1.
    EXPECT_EQ(mod_cars[43].mod_index, 1);
    // The hashed text is the name, a colon and the title, each in lower case with just its letters
    // and digits: "Bolt" and "Bolt GT" give bolt:boltgt.
    uint32_t h = fnv("bolt:boltgt");
    EXPECT_EQ(mod_cars[50].identity_hash, h);
    EXPECT_EQ(mod_cars[43].identity_hash, h) << "the same car in two mods is the same identity";
    EXPECT_STREQ(mod_cars[50].resource, "BOLT");
    // The clash changes the resource name alone. The identity hash stays equal, as it is what
    // tells two machines that they mean the same car.
    EXPECT_EQ(std::string(mod_cars[43].resource), clash_name(h, 1));
    EXPECT_STREQ(mod_cars[41].resource, "ZAP");
    EXPECT_EQ(mod_cars[41].donor, 4);
    EXPECT_STREQ(mod_cars[41].title, "Zap");
    // Mod A has no Bolt.obj, so its Bolt falls through to the shared external/model.obj.
    EXPECT_EQ(std::string(mod_cars[50].obj_path), "mods/A/external/model.obj");
    EXPECT_EQ(std::string(mod_cars[43].obj_path), "mods/B/Bolt.obj") << "NAME.obj before model.obj";
    EXPECT_EQ(std::string(mod_cars[44].obj_path), "mods/B/model.obj");
    // Collection records the path of the model without loading it; mods_ensure_car_loaded does
    // that later.
    EXPECT_EQ(mod_cars[41].loaded, 0);
}

// A UTF-8 byte-order mark before the first line, as Notepad writes one, is no part of the
// line: the car of that line is read, a comment there is one; elsewhere it is a byte of the name.
TEST_F(ModCars, AByteOrderMarkBeforeTheFirstLineIsSkipped) {
    // The mark stands in a literal of its own because a hex escape runs on through every hex digit
    // that follows: "\xBFBolt" would take the B of Bolt into the escape.
    file("mods/A/cars.ini", "\xEF\xBB\xBF" "Bolt,3,Bolt GT\n\xEF\xBB\xBF" "Zap,4,Zap\n");
    file("mods/A/external/model.obj", TRIANGLE);
    file("mods/B/cars.ini", "\xEF\xBB\xBF# my cars\r\nNova,6,Nova\r\n");
    file("mods/B/external/model.obj", TRIANGLE);
    const std::string log = collect();
    EXPECT_EQ(log, "GRAVLOX: mod A ACTIVO\nGRAVLOX: mod B ACTIVO\n"
                   "cars: invalid manifest entry in mods/A/cars.ini line 2: the name holds the byte 0xEF: only "
                   "letters, digits, '-' and '_' may be in it\n");
    // Zap's refused line uses up no id, so Nova gets 42 right after Bolt. A line dropped for want
    // of a model behaves differently and does use one up.
    EXPECT_EQ(ids(), (std::vector<int>{41, 42}));
    EXPECT_STREQ(mod_cars[41].name, "Bolt");
    EXPECT_EQ(mod_cars[41].identity_hash, fnv("bolt:boltgt"));
    EXPECT_STREQ(mod_cars[42].name, "Nova");
}

// The model of a car: external/NAME.obj, external/model.obj, NAME.obj, model.obj, then the
// first .obj of external/ by name; a mod with a car package file needs none.
struct model_case {
    const char* what;
    // Paths are relative to the mod's folder. One that ends in a slash is created as a folder
    // instead of a file.
    std::vector<std::string> files;
    std::string found; // "" no model
    bool accepted;
};
SK_PRINT_CASE(model_case, what)
struct ModCarModels : ModCars, ::testing::WithParamInterface<model_case> {};

// Each case has one car without an explicit id, so whatever the search finds, the car can stand at
// id 41 alone.
TEST_P(ModCarModels, TheModelIsTheFirstFileOfTheSearch) {
    file("mods/M/cars.ini", "Bolt,3,T\n");
    for (const std::string& f : GetParam().files) {
        if (f.back() == '/') std::filesystem::create_directories("mods/M/" + f);
        else file("mods/M/" + f, TRIANGLE);
    }
    std::string log = collect();
    // Without a model or a car package file the line is dropped, so the id is left inactive.
    EXPECT_EQ(mod_cars[41].active, GetParam().accepted ? 1 : 0);
    if (GetParam().accepted) {
        // For the car accepted through its package file the expected path is empty, which is how
        // the later steps can tell that there is no model to load.
        EXPECT_EQ(std::string(mod_cars[41].obj_path), GetParam().found);
        EXPECT_EQ(log.find("falta OBJ"), std::string::npos);
    } else {
        EXPECT_NE(log.find("GRAVLOX: falta OBJ para Bolt (mod M)\n"), std::string::npos) << log;
    }
}

// In the case of the first .obj by name, .obj and a.mtl both sort before b.obj and must be passed
// over: the first has no name before its extension, the second is another kind of file. The pair
// BOLTCAR and BOLTTIM shows that a file in CARS does not stand in for a model by being there; its
// name counts.
INSTANTIATE_TEST_SUITE_P(
    Search, ModCarModels,
    ::testing::Values(
        model_case{"external NAME first", {"external/Bolt.obj", "external/model.obj", "Bolt.obj", "model.obj"}, "mods/M/external/Bolt.obj", true},
        model_case{"external model next", {"external/model.obj", "Bolt.obj", "model.obj"}, "mods/M/external/model.obj", true},
        model_case{"NAME beside cars.ini", {"Bolt.obj", "model.obj", "external/a.obj"}, "mods/M/Bolt.obj", true},
        model_case{"model beside cars.ini", {"model.obj", "external/a.obj"}, "mods/M/model.obj", true},
        model_case{"the first .obj of external by name", {"external/zz.OBJ", "external/b.obj", "external/.obj", "external/a.mtl"}, "mods/M/external/b.obj", true},
        model_case{"a folder named like a model is no model", {"external/Bolt.obj/", "external/c.obj"}, "mods/M/external/c.obj", true},
        model_case{"no model but a car package file", {"CARS/BOLTCAR"}, "", true},
        model_case{"no model and no car file", {"CARS/BOLTTIM", "external/readme"}, "", false}));

// Every line that is not taken is named once with its number and why (an invalid one in the
// first pass only, not again by the second); an implicit line's id is used up even when it is
// dropped for its model; a second line of one explicit id and ids 0..40 and above 255 are
// dropped, named.
TEST_F(ModCars, RefusedLinesAndIdsThatAreUsedUp) {
    file("mods/A/cars.ini", "Bad line\n  # indented\n60=One,2,T\n60=Two,2,T\n40=Game,2,T\n256=High,2,T\nLater,2,T\n");
    file("mods/A/external/One.obj", TRIANGLE);
    file("mods/A/external/Later.obj", TRIANGLE);
    file("mods/B/cars.ini", "Lost,1,T\n"); // no model and no car file
    file("mods/C/cars.ini", "After,1,T\n");
    file("mods/C/model.obj", TRIANGLE);
    std::string log = collect();
    // Lost is absent from this list because the message for a missing model begins with another
    // tag; it is looked for separately below.
    EXPECT_EQ(lines_of(log, "cars: "),
              (std::vector<std::string>{
                  "cars: invalid manifest entry in mods/A/cars.ini line 1: it has no ',': a car line is "
                  "NAME,DONOR,TITLE or ID=NAME,DONOR,TITLE",
                  "cars: invalid manifest entry in mods/A/cars.ini line 2: a comment must begin in the line's first "
                  "column",
                  "cars: mods/A/cars.ini line 4: id 60 is taken by One (mod A); the line is dropped",
                  "cars: mods/A/cars.ini line 5: id 40 is a game car's (a mod car's id is 41..255); the line is dropped",
                  "cars: mods/A/cars.ini line 6: the id is above 255 (a mod car's id is 41..255); the line is dropped",
              }));
    EXPECT_NE(log.find("GRAVLOX: falta OBJ para Lost (mod B)\n"), std::string::npos) << log;
    EXPECT_STREQ(mod_cars[60].name, "One");
    EXPECT_STREQ(mod_cars[41].name, "Later");
    EXPECT_EQ(std::string(mod_cars[41].obj_path), "mods/A/external/Later.obj");
    EXPECT_STREQ(mod_cars[43].name, "After");
    EXPECT_EQ(ids(), (std::vector<int>{41, 43, 60})) << "Lost used up 42";
}

// A manifest of many bad lines names the first ones and counts the rest; ids run out.
TEST_F(ModCars, AManifestNamesAFewBadLinesAndCountsTheRest) {
    std::string many;
    // Donor 99 is out of range, so each of these lines is refused and takes no id. That leaves the
    // full range to mod B.
    for (int i = 0; i < MOD_CAR_LINES_NAMED + 4; i++) many += "Car" + std::to_string(i) + ",99,T\n";
    file("mods/A/cars.ini", many);
    // There are 255 - 41 + 1 = 215 ids, so the 216th line finds none free. The names Car0 to
    // Car215 stay within eight characters, so their resource names all differ and no clash
    // messages are added to the count below.
    std::string full;
    for (int i = 0; i < 216; i++) full += "Car" + std::to_string(i) + ",1,T\n"; // one more than 41..255
    file("mods/B/cars.ini", full);
    file("mods/B/model.obj", TRIANGLE);
    std::vector<std::string> said = lines_of(collect(), "cars: ");
    // The expected total is the named lines of A, one line that counts A's other four, and one for
    // the last line of B. It is an assertion because the indexing that follows would run past a
    // shorter list.
    ASSERT_EQ(said.size(), (size_t)MOD_CAR_LINES_NAMED + 2);
    EXPECT_EQ(said[0], "cars: invalid manifest entry in mods/A/cars.ini line 1: donor 99 is not one of the game's "
                       "cars 0..40");
    EXPECT_EQ(said[MOD_CAR_LINES_NAMED - 1], "cars: invalid manifest entry in mods/A/cars.ini line " +
                                                 std::to_string(MOD_CAR_LINES_NAMED) +
                                                 ": donor 99 is not one of the game's cars 0..40");
    EXPECT_EQ(said[MOD_CAR_LINES_NAMED], "cars: mods/A/cars.ini: 4 more lines not taken, not named one by one");
    EXPECT_EQ(said.back(), "cars: mods/B/cars.ini line 216: every mod car id 41..255 is taken; the line is dropped");
    EXPECT_EQ(ids().size(), 215u);
}

namespace {

// Each bad line is named with its manifest, its number and what is wrong with it.
struct message_case {
    const char* what;
    std::string manifest;
    std::vector<std::string> logged; // the "cars: " lines, in order
};
SK_PRINT_CASE(message_case, what)
struct ModCarMessages : ModCars, ::testing::WithParamInterface<message_case> {};

} // namespace

// The list of messages must match exactly, so a case also fails when a bad line is named twice or
// a good line beside it is complained about. An empty list means the manifest is read in silence.
TEST_P(ModCarMessages, ABadLineIsNamedWithWhatIsWrong) {
    const message_case& c = GetParam();
    file("mods/A/cars.ini", c.manifest);
    file("mods/A/model.obj", TRIANGLE);
    EXPECT_EQ(lines_of(collect(), "cars: "), c.logged);
}

namespace {
// Defined ahead of the parameter list in the same file, so it is initialised before the rows that
// append to it.
const std::string BAD = "cars: invalid manifest entry in mods/A/cars.ini line ";
} // namespace

INSTANTIATE_TEST_SUITE_P(
    Lines, ModCarMessages,
    ::testing::Values(
        message_case{"donor 77", "Bolt,77,Bolt GT\n", {BAD + "1: donor 77 is not one of the game's cars 0..40"}},
        message_case{"donor -1", "50=Bolt,-1,Bolt GT\n", {BAD + "1: donor -1 is not one of the game's cars 0..40"}},
        message_case{"a huge donor as written", "Bolt,99999999999999999,T\n",
                     {BAD + "1: donor 9999999999999999... is not one of the game's cars 0..40"}},
        message_case{"an empty donor", "Bolt,,Bolt GT\n", {BAD + "1: the donor is missing"}},
        message_case{"a donor of blanks", "Bolt,  ,Bolt GT\n", {BAD + "1: the donor is missing"}},
        message_case{"no donor and no title", "# cars\nBolt,\n", {BAD + "2: the donor is missing"}},
        message_case{"a donor that is no number", "Bolt,three,T\n", {BAD + "1: the donor \"three\" is not a number"}},
        message_case{"a donor with letters after it", "Bolt,3x,T\n", {BAD + "1: the donor \"3x\" is not a number"}},
        message_case{"no title", "Bolt,3\r\n", {BAD + "1: the title is missing: a car line is NAME,DONOR,TITLE"}},
        message_case{"an empty title", "Bolt,3,\n", {BAD + "1: the title is empty"}},
        message_case{"a title of blanks", "Bolt,3,  \t\n", {BAD + "1: the title is empty"}},
        message_case{"no comma", "Bolt\n", {BAD + "1: it has no ',': a car line is NAME,DONOR,TITLE or ID=NAME,DONOR,TITLE"}},
        message_case{"an empty name", "Good,1,T\n,3,T\n", {BAD + "2: the name is empty"}},
        message_case{"a name of 32 characters", std::string(32, 'n') + ",1,T\n",
                     {BAD + "1: the name is longer than 31 characters"}},
        message_case{"a blank in the name", "Bo lt,3,T\n",
                     {BAD + "1: the name holds a blank: only letters, digits, '-' and '_' may be in it"}},
        message_case{"a dot in the name", "Bo.lt,3,T\n",
                     {BAD + "1: the name holds '.': only letters, digits, '-' and '_' may be in it"}},
        message_case{"a control byte in the name", "Bo\x01lt,3,T\n",
                     {BAD + "1: the name holds the byte 0x01: only letters, digits, '-' and '_' may be in it"}},
        message_case{"an id that is no number", "x=Bolt,3,T\n",
                     {BAD + "1: the name holds '=': only letters, digits, '-' and '_' may be in it (an id before "
                            "'=' is a number)"}},
        message_case{"an id with a bad line", "60=Bolt,77,T\n", {BAD + "1: donor 77 is not one of the game's cars 0..40"}},
        message_case{"an indented comment", "  # Bolt,3,T\n", {BAD + "1: a comment must begin in the line's first column"}},
        message_case{"a line of blanks", "Good,1,T\n \t \nOther,2,T\n",
                     {BAD + "2: it holds only blanks (an empty line must be empty)"}},
        message_case{"a line longer than 255 characters", "Long,3,Title" + std::string(300, ' ') + "\nNext,1,T,\n",
                     {BAD + "1: the line is longer than 255 characters, and its rest is read as a line of its own"}},
        message_case{"an id of a game car", "5=Bolt,3,T\n",
                     {"cars: mods/A/cars.ini line 1: id 5 is a game car's (a mod car's id is 41..255); the line is "
                      "dropped"}},
        message_case{"an id above 255", "4294967337=Bolt,3,T\n",
                     {"cars: mods/A/cars.ini line 1: the id is above 255 (a mod car's id is 41..255); the line is "
                      "dropped"}},
        message_case{"good lines, comments and empty lines say nothing", "# c\n; c\n\n\r\nBolt,3,Bolt GT\n-5=X,0,T\n",
                     {}}));
namespace {

// The lines of a section of docs/mods.md: from its heading to the next heading.
std::vector<std::string> doc_section(const std::string& heading) {
    // The path starts from the source tree because the fixture has moved the working folder to a
    // temporary one.
    std::ifstream in(SK_SOURCE_DIR "/docs/mods.md");
    std::vector<std::string> out;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        // Any line that starts with '#' ends the section, subheadings included, and the heading
        // must match the whole line. The example's own "# My cars" does not count as one because
        // it is indented as a code block.
        if (line.compare(0, 1, "#") == 0) inside = line == heading;
        else if (inside) out.push_back(line);
    }
    return out;
}

// A table row "| `a` | `b` |" as its two quoted cells; false for any other line.
bool doc_row(const std::string& row, std::string* a, std::string* b) {
    if (row.compare(0, 3, "| `") != 0) return false;
    size_t mid = row.find("` | `");
    size_t end = row.rfind("` |");
    // If the second cell is not closed, the backward search lands on the separator itself and end
    // equals mid. Without this check the unsigned length below would wrap.
    if (mid == std::string::npos || end == std::string::npos || end <= mid) return false;
    *a = row.substr(3, mid - 3);
    *b = row.substr(mid + 5, end - mid - 5);
    return true;
}

} // namespace

// The page's example manifest reads as it says, and each row of its two tables of bad lines
// gives the log line the page shows: the page cannot drift from the program.
TEST_F(ModCars, TheModsPagesExamplesAreWhatTheLogSays) {
    std::string example;
    // Four leading spaces mark a code block on the page; they are stripped so that the manifest
    // begins in the first column, where a comment must stand.
    for (const std::string& line : doc_section("## A line of cars.ini"))
        if (line.compare(0, 4, "    ") == 0) example += line.substr(4) + "\n";
    // Pinned to the exact text because the ids, title and donor checked below belong to these
    // lines. Whoever edits the example on the page has to change this test with it.
    ASSERT_EQ(example, "# My cars\nBolt,3,Bolt GT\n50=Tank,12,Tank Mk II\n");
    file("mods/Cars/cars.ini", example);
    file("mods/Cars/model.obj", TRIANGLE);
    EXPECT_EQ(lines_of(collect(), "cars: "), std::vector<std::string>{});
    EXPECT_EQ(ids(), (std::vector<int>{41, 50}));
    EXPECT_STREQ(mod_cars[50].title, "Tank Mk II");
    EXPECT_EQ(mod_cars[50].donor, 12);

    // The page shows just the part of a message that varies. The two strings here complete it to
    // the full log line, with its manifest and line number in front and the common ending behind.
    struct table {
        const char* heading;
        std::string before, after;
    } tables[] = {
        {"### Lines that are refused", "cars: invalid manifest entry in mods/Cars/cars.ini line 1: ", ""},
        {"### Lines that are dropped for their id", "cars: mods/Cars/cars.ini line 1: ", "; the line is dropped"},
    };
    for (const table& t : tables) {
        int rows = 0;
        for (const std::string& row : doc_section(t.heading)) {
            std::string line, said;
            // Header, separator and prose lines do not have two quoted cells and are passed over.
            if (!doc_row(row, &line, &said)) continue;
            rows++;
            file("mods/Cars/cars.ini", line + "\n");
            EXPECT_EQ(lines_of(collect(), "cars: "), std::vector<std::string>{t.before + said + t.after}) << line;
        }
        // Guards against a pass without any checks: a renamed heading or a changed table layout
        // would otherwise leave the loop with nothing to compare.
        EXPECT_GE(rows, 2) << t.heading;
    }
}

// Names without letters or digits, names that spell a game car, and titles that differ only
// after their 19th byte.
TEST_F(ModCars, ResourceNamesAndHashesFollowTheLettersAndDigits) {
    // The names cover three situations: no usable character at all, the spelling of a game car's
    // resource, and two names alike in their first eight letters. The last two titles are equal
    // once cut to 19 bytes, so just the names tell those cars apart.
    file("mods/A/cars.ini", "---,3,My Car\nGcar03,3,Another\nLongTitle,3,0123456789abcdefghiXYZ\n"
                            "LongTitle2,3,0123456789abcdefghiQQQ\n");
    file("mods/A/model.obj", TRIANGLE);
    const std::string log = collect();
    EXPECT_STREQ(mod_cars[41].resource, "MODCAR");
    // With no letters or digits the name part of the hashed text is empty, but the colon stays, so
    // the text is ":mycar". MODCAR is a stand-by for the resource name and does not enter the
    // hash.
    EXPECT_EQ(mod_cars[41].identity_hash, fnv(":mycar"));
    uint32_t game = fnv("gcar03:another");
    EXPECT_EQ(std::string(mod_cars[42].resource), clash_name(game, 1)) << "GCAR03 is the game's car 3";
    EXPECT_STREQ(mod_cars[43].resource, "LONGTITL");
    // The hash is taken over the cut title, so XYZ plays no part in it.
    EXPECT_EQ(mod_cars[43].identity_hash, fnv("longtitle:0123456789abcdefghi"));
    EXPECT_EQ(std::string(mod_cars[44].resource), clash_name(fnv("longtitle2:0123456789abcdefghi"), 1))
        << "the same first eight letters";
    EXPECT_EQ(mod_cars[44].identity_hash, fnv("longtitle2:0123456789abcdefghi"));
    // Each name made anew is said, with whose the name was.
    EXPECT_EQ(lines_of(log, "cars: "),
              (std::vector<std::string>{
                  "cars: mods/A/cars.ini line 2: Gcar03 (id 42) is known as " + clash_name(game, 1) +
                      ": the resource name GCAR03 is that of the game's car 3",
                  "cars: mods/A/cars.ini line 4: LongTitle2 (id 44) is known as " +
                      clash_name(fnv("longtitle2:0123456789abcdefghi"), 1) +
                      ": the resource name LONGTITL is that of LongTitle (id 43, mod A)"}));
}

// ---------------------------------------------------------------------------
// Loading a car

TEST_F(ModCars, AModelCarLoadsItsModelAndEverySoundFolderOnce) {
    file("mods/A/cars.ini", "CarA,3,Car A\nCarB,4,Car B\n");
    file("mods/A/external/CarA.obj", TRIANGLE);
    file("mods/A/external/CarB.obj", TRIANGLE);
    // Each sound gets its own length, 10, 20 or 30 samples, so the frame count in the log and in
    // the stored clip tells which file it came from.
    wav_spec s;
    std::filesystem::create_directories("mods/A/audio/CarA");
    std::filesystem::create_directories("mods/A/audio/CarB");
    s.samples = std::vector<int16_t>(10, 1);
    ASSERT_TRUE(wav_write("mods/A/audio/announce.wav", s));
    s.samples = std::vector<int16_t>(20, 2);
    ASSERT_TRUE(wav_write("mods/A/audio/CarA/engine.wav", s));
    s.samples = std::vector<int16_t>(30, 3);
    ASSERT_TRUE(wav_write("mods/A/audio/CarB/engine.wav", s));
    collect();
    // The cars are entered in the catalogue under the ids and resource names that the collection
    // gave them, before anything is loaded.
    ASSERT_EQ(add(41, mod_cars[41].resource, 3, "Car A"), 1);
    ASSERT_EQ(add(42, mod_cars[42].resource, 4, "Car B"), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(mods_ensure_car_loaded(41), 1);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("external: id=41 OBJ 1 triangles (mods/A/external/CarA.obj)\n"), std::string::npos) << log;
    // Its own folder first, then every sub-folder in name order (its own again): the folder
    // listed last wins a key both give.
    size_t own = log.find("loaded id=41 engine.wav (44100 Hz, 20 frames)");
    size_t other = log.find("loaded id=41 engine.wav (44100 Hz, 30 frames)");
    EXPECT_LT(log.find("loaded id=41 announce.wav"), own);
    EXPECT_LT(own, other);
    int n = 0;
    const car_audio_stored_clip* c = car_audio_clips(41, &n);
    // Three files are read but two clips remain, as the second engine.wav replaces the first under
    // the same key instead of adding to it.
    ASSERT_EQ(n, 2);
    EXPECT_EQ(c[1].play.frames, 30u) << "CarB's folder, listed last";
    EXPECT_GT(car_catalog_preview_size(41), 0u) << "drawn from the model";
    EXPECT_EQ(mod_cars[41].loaded, 1);
    ::testing::internal::CaptureStderr();
    // A repeated call still reports success, and the empty log shows that neither the model nor
    // the sounds were read again.
    EXPECT_EQ(mods_ensure_car_loaded(41), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "loaded once";
    // 40 is a game car, 43 has no manifest line here, and 256 and -1 lie outside the table. All
    // four must be turned away with 0.
    for (int id : {40, 43, 256, -1}) EXPECT_EQ(mods_ensure_car_loaded(id), 0) << id;
}

// A car without a model shows its donor's body and takes its preview file when valid.
struct preview_case {
    const char* what;
    // Empty bytes mean that no preview file is written; a null line below means that the log must
    // not mention a preview at all.
    std::vector<uint8_t> bytes;
    const char* line;
};
SK_PRINT_CASE(preview_case, what)
struct ModCarPreviews : ModCars, ::testing::WithParamInterface<preview_case> {};

TEST_P(ModCarPreviews, ACarWithoutModelTakesItsPreviewFile) {
    file("mods/A/cars.ini", "Plain,3,Plain\n");
    // This package file is what lets a car without a model through the collection.
    file("mods/A/CARS/PLAINCAR");
    if (!GetParam().bytes.empty())
        file("mods/A/preview/Plain.rle", std::string(GetParam().bytes.begin(), GetParam().bytes.end()));
    collect();
    ASSERT_EQ(mod_cars[41].active, 1);
    ASSERT_EQ(add(41, mod_cars[41].resource, 3, "Plain"), 1);
    ::testing::internal::CaptureStderr();
    mods_ensure_car_loaded(41);
    std::string log = ::testing::internal::GetCapturedStderr();
    // The log names the car by its resource name, PLAIN, and the donor comes from the second field
    // of the manifest line.
    EXPECT_NE(log.find("GRAVLOX: auto 41 PLAIN sin OBJ local; usando fisico/visual donante 3\n"), std::string::npos) << log;
    if (GetParam().line) {
        EXPECT_NE(log.find(GetParam().line), std::string::npos) << log;
    } else {
        EXPECT_EQ(log.find("preview"), std::string::npos) << log;
    }
    // A preview counts as stored when a line is expected and it is not the one for an invalid
    // file. In the other cases the size has to stay 0, so a refused file leaves nothing behind.
    bool stored = GetParam().line && std::string(GetParam().line).find("invalid") == std::string::npos;
    EXPECT_EQ(car_catalog_preview_size(41), stored ? GetParam().bytes.size() : 0u);
}

// The oversized row has 40000 bytes against a limit of 32 * 1024 = 32768.
INSTANTIATE_TEST_SUITE_P(Files, ModCarPreviews,
                         ::testing::Values(preview_case{"a valid preview", preview_with_pixels(5), "cars: preview id=41 (14 bytes)\n"},
                                           preview_case{"an invalid preview", {1, 2, 3}, "cars: invalid preview mods/A/preview/Plain.rle\n"},
                                           preview_case{"a preview past 32 KiB", std::vector<uint8_t>(40000, 1),
                                                        "cars: invalid preview mods/A/preview/Plain.rle\n"},
                                           preview_case{"no preview file", {}, nullptr}));

// ---------------------------------------------------------------------------
// Online identities

TEST_F(ModCars, DescribingCarsGivesDonorHashAndTitle) {
    file("mods/A/cars.ini", "Bolt,3,Bolt GT\n");
    file("mods/A/model.obj", TRIANGLE);
    collect();
    ASSERT_EQ(add(41, "BOLT", 3, "Bolt GT"), 1);
    // The hash is set from the manifest entry, so that the catalogue and the manifest agree on car
    // 41. Car 60 gets no manifest entry, which makes it the case for titles taken from the
    // catalogue.
    car_catalog_set_mod_hash(41, mod_cars[41].identity_hash);
    ASSERT_EQ(add(60, "other", 5, "Catalog Name"), 1);
    mods_car_identity id;
    // A game car is described by its own number and hash 0; a mod car further down is described by
    // its donor's number and its own hash. The local id is not sent, since another machine may
    // give the same car a different one.
    ASSERT_EQ(mods_describe_car(7, &id), 1);
    EXPECT_EQ(id.car, 7u);
    EXPECT_EQ(id.identity_hash, 0u);
    EXPECT_STREQ(id.title, "GAME CAR 07");
    ASSERT_EQ(mods_describe_car(41, &id), 1);
    EXPECT_EQ(id.car, 3u);
    EXPECT_EQ(id.identity_hash, fnv("bolt:boltgt"));
    EXPECT_STREQ(id.title, "Bolt GT") << "the manifest's title";
    ASSERT_EQ(mods_describe_car(60, &id), 1);
    EXPECT_STREQ(id.title, "CATALOG NAME") << "the catalog's display name without a manifest entry";
    EXPECT_EQ(id.identity_hash, car_catalog_mod_hash(60));
    // Clears the catalogue's four-byte entry for car 9, so there is no name to read and the
    // description must fall back to a fixed title.
    SW(CATALOG + 0x400 + 4 * 9, 0);
    ASSERT_EQ(mods_describe_car(9, &id), 1);
    EXPECT_STREQ(id.title, "CAR");
    // 100 is within the id range but has no car, 300 is beyond it, and the null output comes with
    // a valid car. Each is refused with 0.
    EXPECT_EQ(mods_describe_car(100, &id), 0);
    EXPECT_EQ(mods_describe_car(300, &id), 0);
    EXPECT_EQ(mods_describe_car(3, nullptr), 0);
    // A title is found by hash and donor together, and through manifest entries alone. Hash 0
    // finds nothing, since it stands for a game car and not for a mod identity.
    EXPECT_STREQ(mods_find_local_title(fnv("bolt:boltgt"), 3), "Bolt GT");
    EXPECT_EQ(mods_find_local_title(fnv("bolt:boltgt"), 4), nullptr) << "another donor";
    EXPECT_EQ(mods_find_local_title(0, 3), nullptr);
    EXPECT_EQ(mods_find_local_title(car_catalog_mod_hash(60), 5), nullptr) << "no manifest entry";
}

// A plain test without the fixture, so it has to clear the global roster itself at the end.
TEST(ModsOnlineRoster, EveryModdedCarOfTheRosterGetsTheNextIdOnce) {
    auto entry = [](uint32_t car, uint32_t hash, const char* title) {
        mods_car_identity e{};
        e.car = car;
        e.identity_hash = hash;
        std::snprintf(e.title, sizeof e.title, "%s", title);
        return e;
    };
    // Traced in order: 12 has no hash and keeps its number; hash 0xAAAA on donor 3 gets 41, and
    // its repeat gets 41 again; 0xBBBB on donor 7 gets 42; 60 without a hash is no game car and
    // gets 0; 0xBBBB on donor 3 is a new pair and gets 43. The seventh entry is past the limit and
    // gets 0.
    std::vector<mods_car_identity> r = {entry(12, 0, "game"), entry(3, 0xAAAA, "H"), entry(3, 0xAAAA, "H again"),
                                        entry(7, 0xBBBB, "K"), entry(60, 0, "past the game cars"),
                                        entry(3, 0xBBBB, "K on another donor"), entry(9, 0xCCCC, "the seventh")};
    uint32_t ids[8] = {};
    // The result, 44, is one past the last id given out, 43.
    EXPECT_EQ(mods_mp_set_race_roster((int)r.size(), r.data(), ids), 44) << "six entries kept";
    EXPECT_EQ(std::vector<uint32_t>(ids, ids + 7), (std::vector<uint32_t>{12, 41, 41, 42, 0, 43, 0}));
    EXPECT_EQ(mods_mp_roster_active(), 1);
    // An empty roster gives 0, not 41, so a caller can tell it from one that was set.
    EXPECT_EQ(mods_mp_set_race_roster(0, r.data(), ids), 0);
    mods_mp_clear_race_roster();
    EXPECT_EQ(mods_mp_roster_active(), 0);
}

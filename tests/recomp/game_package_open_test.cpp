// Opening a package: the name rule, the table lookup, the directory copy into the
// file-directory region, the game's globals, the aliases of added cars from the catalog,
// and the failures that leave the directory in use alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/core/cd.h"
#include "runtime/core/cpu.h"
#include "runtime/core/file_directory.h"
#include "tests/support/fixtures/data_file.h"
#include "tests/support/sandbox.h"
#include "tests/support/tempdir.h"

namespace {

constexpr uint32_t F_PACKAGE_OPEN = 0x80013434u;
constexpr uint32_t NAME = 0x80100000u;
constexpr uint32_t STRINGS = 0x1FA00000u; // host strings region: the catalog's names

// The car catalog fake: ids 41.. with their base car and resource name address.
uint32_t cars = 41;
std::map<uint32_t, uint32_t> templates, resources;
uint32_t fake_count(void) { return cars; }
uint32_t fake_template(uint32_t id) { return templates.count(id) ? templates[id] : 0xFFFFFFFFu; }
uint32_t fake_resource(uint32_t id) { return resources.count(id) ? resources[id] : 0; }

std::string as_string(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

data_file_member file(const std::string& name, uint32_t n, uint32_t seed) {
    return {name, data_file_pattern(n, seed)};
}

struct entry {
    std::string name;
    uint32_t offset, size, checksum;
    bool operator==(const entry& o) const {
        return name == o.name && offset == o.offset && size == o.size && checksum == o.checksum;
    }
};

std::ostream& operator<<(std::ostream& os, const entry& e) {
    return os << e.name << "@" << e.offset << "+" << e.size << "#" << e.checksum;
}

// The directory as the game sees it through the memory map at 0x1F900000.
std::vector<entry> directory() {
    std::vector<entry> out;
    uint32_t n = LW(PSX_FILEDIR_BASE);
    for (uint32_t i = 0; i < n && i < 6000; i++) {
        uint32_t e = PSX_FILEDIR_BASE + 4 + 24 * i;
        std::string name;
        for (uint32_t k = 0; k < 12 && LBU(e + k); k++) name += (char)LBU(e + k);
        out.push_back({name, LW(e + 12), LW(e + 16), LW(e + 20)});
    }
    return out;
}

// The same read straight from the fixture's bytes.
std::vector<entry> package_entries(const data_file& df, size_t p) {
    std::vector<entry> out;
    const std::vector<uint8_t>& img = df.image;
    auto word = [&](uint32_t at) {
        return (uint32_t)img[at] | (uint32_t)img[at + 1] << 8 | (uint32_t)img[at + 2] << 16 |
               (uint32_t)img[at + 3] << 24;
    };
    uint32_t base = df.packages[p].offset, n = word(base);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t e = base + 4 + 24 * i;
        std::string name;
        for (uint32_t k = 0; k < 12 && img[e + k]; k++) name += (char)img[e + k];
        out.push_back({name, word(e + 12), word(e + 16), word(e + 20)});
    }
    return out;
}

const std::vector<std::string> BASE3_FILES = {"BASE3CAR", "BASE3TIM", "BASE3BMF",
                                              "BASE3SHD", "BASE3VH",  "BASE3VB"};

data_file three_packages() {
    std::vector<data_file_member> screens = {file("MENUTIM", 3000, 1)};
    for (size_t i = 0; i < BASE3_FILES.size(); i++)
        screens.push_back(file(BASE3_FILES[i], 100 + 10 * (uint32_t)i, 20 + (uint32_t)i));
    std::vector<data_file_member> cars_pkg;
    for (size_t i = 0; i < BASE3_FILES.size(); i++)
        cars_pkg.push_back(file(BASE3_FILES[i], 200 + 10 * (uint32_t)i, 40 + (uint32_t)i));
    cars_pkg.push_back(file("MYCARTIM", 64, 60)); // the mod's own TIM for the added car
    return data_file_build({
        {"SCREENSBIG", screens},
        {"CARSBIG", cars_pkg, 300},
        {"TRACKSBIG", {file("T1GEO", 5000, 7)}, 5},
    });
}

struct Package : ::testing::Test {
    temp_dir dir;
    std::string path;
    data_file df = three_packages();
    void SetUp() override { start(df); }
    void start(const data_file& d) {
        sandbox_reset();
        cd_set_defaults();
        filedir_set_defaults();
        cars = 41;
        templates.clear();
        resources.clear();
        path = dir.file("ZNQPSX.BIG");
        ASSERT_TRUE(write_file(path, as_string(d.image)));
        ASSERT_EQ(cd_init(path.c_str()), 0);
        data_file_plant_table(d);
    }
    void TearDown() override {
        psx_disc_close();
        filedir_set_defaults();
    }
    uint32_t open(const std::string& name, std::string* log = nullptr) {
        guest_write_string(NAME, name);
        return open_at(NAME, log);
    }
    uint32_t open_at(uint32_t addr, std::string* log = nullptr) {
        R[4] = addr;
        ::testing::internal::CaptureStderr();
        uint32_t r = sandbox_call(F_PACKAGE_OPEN);
        std::string l = ::testing::internal::GetCapturedStderr();
        if (log) *log = l;
        return r;
    }
    // An added car: id, base car, its resource name and the base car's name.
    void add_car(uint32_t id, uint32_t base, const std::string& own, const std::string& base_name) {
        static uint32_t next = STRINGS;
        if (cars <= id) cars = id + 1;
        filedir_hooks.car_catalog_count = fake_count;
        filedir_hooks.car_catalog_template = fake_template;
        filedir_hooks.car_catalog_resource = fake_resource;
        templates[id] = base;
        guest_write_string(next, own);
        resources[id] = next;
        next += 64;
        guest_write_string(next, base_name);
        guest_write_words(PSX_CATALOG_BASE + 4 * base, {next});
        next += 64;
    }
    std::vector<uint32_t> globals() {
        return {LW(0x8011A394u), LW(0x8011A398u), LW(0x800D2460u), LW(0x800D245Cu)};
    }
};

} // namespace

// Every spelling of a package name reaches its entry; the directory copy is the package's
// first 4 + 24 n bytes and the globals point at it: 0x1F900000, the offset's low 11 bits,
// and the package's first sector (offset >> 11 plus the data file's first sector, 1000).
TEST_F(Package, OpensByEveryFormOfTheName) {
    struct row {
        const char* name;
        size_t package;
    } rows[] = {{"SCREENS.BIG", 0}, {"screens", 0}, {"SCREENS", 0}, {"s c r e e n s . b i g", 0},
                {"cars.big", 1},    {"CARSBIG", 1}, {"Tracks", 2}};
    for (const row& r : rows) {
        guest_write_words(0x800D245Cu, {0x01010101u});
        std::string log;
        ASSERT_EQ(open(r.name, &log), 1u) << r.name;
        const data_file_placed& p = df.packages[r.package];
        std::vector<entry> want = package_entries(df, r.package);
        EXPECT_EQ(directory(), want) << r.name;
        EXPECT_EQ(LW(0x80117E10u), want.size()) << "the game's own buffer shows the same directory";
        EXPECT_EQ(globals(), (std::vector<uint32_t>{0x1F900000u, p.offset & 0x7FFu,
                                                    (p.offset >> 11) + 1000u, 0u}));
        char line[128];
        std::snprintf(line, sizeof line,
                      "filedir: %s entries=%zu (aliased +0; host capacity 5000)\n", p.name.c_str(),
                      want.size());
        EXPECT_EQ(log, line);
    }
    // Worked: CARSBIG starts 300 bytes after SCREENSBIG's end, which is not a sector edge.
    EXPECT_NE(df.packages[1].offset & 0x7FFu, 0u);
}

// Names that cannot be package names fail without a message; names that are not in the
// table fail with one. An address outside the map is an empty name, which becomes "BIG".
TEST_F(Package, NameRuleAndLookupFailures) {
    struct row {
        const char* name;
        const char* log;
    } rows[] = {
        {"ABCDEFGHIJKLM", ""},                                       // 13 characters
        {"ABCDEFGHIJ", ""},                                          // 10 without BIG
        {"ABCDEFGHI", "filedir: package not found: ABCDEFGHIBIG\n"}, // 9: BIG appended
        {"ABCDEFGHIBIG", "filedir: package not found: ABCDEFGHIBIG\n"},
        {"", "filedir: package not found: BIG\n"},
        {"..  ..", "filedir: package not found: BIG\n"},
        {"SCREEN", "filedir: package not found: SCREENBIG\n"},
    };
    for (const row& r : rows) {
        std::string log;
        EXPECT_EQ(open(r.name, &log), 0u) << r.name;
        EXPECT_EQ(log, r.log) << r.name;
    }
    std::string log;
    EXPECT_EQ(open_at(0x1F801000u, &log), 0u);
    EXPECT_EQ(log, "filedir: package not found: BIG\n");
}

TEST_F(Package, TableCountsOutsideItsLimits) {
    data_file_plant_table_entries({{"SCREENSBIG", df.packages[0].offset, df.packages[0].size}}, 26);
    std::string log;
    EXPECT_EQ(open("SCREENS", &log), 0u);
    EXPECT_EQ(log, "") << "a count above 25 fails without a message";
    data_file_plant_table_entries({{"SCREENSBIG", df.packages[0].offset, df.packages[0].size}}, 25);
    EXPECT_EQ(open("SCREENS", &log), 1u);
    data_file_plant_table_entries({}, 0);
    EXPECT_EQ(open("SCREENS", &log), 0u);
    EXPECT_EQ(log, "filedir: package not found: SCREENSBIG\n");
}

// Entry counts of 0, above 5,000, or larger than the package are refused with the
// invalid-package line. A package with exactly 5,000 entries opens.
TEST_F(Package, DirectoryCountsOutsideThePackageAreRefused) {
    std::vector<data_file_member> many;
    for (int i = 0; i < 5000; i++) many.push_back({"F" + std::to_string(i), {}});
    std::vector<data_file_member> one = {file("ONE", 10, 1)};
    data_file d = data_file_build({
        {"ZEROBIG", one, 0, 0},
        {"OVERBIG", one, 0, 5001, 4 + 24 * 5001},
        {"LONGBIG", one, 0, 2}, // claims 2 entries in a package of 4 + 24 + 10 bytes
        {"FULLBIG", many},
    });
    start(d);
    struct row {
        const char* name;
        uint32_t result;
        const char* log;
    } rows[] = {
        {"ZERO", 0, "filedir: invalid ZEROBIG (0 entries)\n"},
        {"OVER", 0, "filedir: invalid OVERBIG (5001 entries)\n"},
        {"LONG", 0, "filedir: invalid LONGBIG (2 entries)\n"},
        {"FULL", 1, "filedir: FULLBIG entries=5000 (aliased +0; host capacity 5000)\n"},
    };
    for (const row& r : rows) {
        std::string log;
        EXPECT_EQ(open(r.name, &log), r.result) << r.name;
        EXPECT_EQ(log, r.log);
    }
    EXPECT_EQ(LW(PSX_FILEDIR_BASE), 5000u);
    EXPECT_EQ(LW(PSX_FILEDIR_BASE + 4 + 24 * 4999 + 12), 4u + 24u * 5000u)
        << "offset of the last file";
}

// Every failure leaves the directory in use and the game's globals as they were, also a
// directory read that fails half-way: the data file is cut short under the open disc
// (served from the file) so that the copy cannot complete.
TEST_F(Package, FailedOpenLeavesThePreviousDirectoryIntact) {
    // TRACKSBIG lies 2 MiB in, beyond what the file's 1 MiB stream buffer holds after the
    // first open, so that its reads reach the cut file.
    df = data_file_build({
        {"SCREENSBIG", {file("MENUTIM", 3000, 1), file("BASE3CAR", 100, 2)}},
        {"CARSBIG", {file("BASE3CAR", 200, 3)}, 300},
        {"TRACKSBIG", {file("T1GEO", 5000, 7)}, 2u << 20},
    });
    start(df);
    cd_hooks.image_alloc = [](size_t) -> void* { return nullptr; };
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(cd_init(path.c_str()), 0);
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(cd_disc_mode(), CD_DISC_FILE);
    ASSERT_EQ(open("SCREENS"), 1u);
    std::vector<uint8_t> before = guest_read(PSX_FILEDIR_BASE, 4 + 24 * 20);
    std::vector<uint32_t> g = globals();

    // A package beyond the end of the data file: the count cannot be read.
    data_file_plant_table_entries({{"SCREENSBIG", df.packages[0].offset, df.packages[0].size},
                                   {"GHOSTBIG", (uint32_t)df.image.size() + 10, 1000}},
                                  2);
    std::string log;
    EXPECT_EQ(open("GHOST", &log), 0u);
    EXPECT_EQ(log, "");
    EXPECT_EQ(open("NOSUCH", &log), 0u);

    // Cut the data file inside TRACKSBIG's directory: its count still reads, the rest does not.
    data_file_plant_table(df);
    ASSERT_EQ(::truncate(path.c_str(), df.packages[2].offset + 4 + 10), 0);
    EXPECT_EQ(open("TRACKS", &log), 0u);
    EXPECT_EQ(log, "");

    EXPECT_EQ(guest_read(PSX_FILEDIR_BASE, 4 + 24 * 20), before);
    EXPECT_EQ(globals(), g);
}

// SCREENS.BIG with added car 41 built from base car 3 (resource names MYCAR and BASE3): six
// aliases MYCARCAR .. MYCARVB, each a copy of its donor's offset, size and checksum.
TEST_F(Package, AddedCarsBorrowTheirBaseCarsFiles) {
    add_car(41, 3, "MYCAR", "BASE3");
    std::string log;
    ASSERT_EQ(open("SCREENS.BIG", &log), 1u);
    std::vector<entry> want = package_entries(df, 0);
    size_t n = want.size();
    for (const char* ext : {"CAR", "TIM", "BMF", "SHD", "VH", "VB"}) {
        entry donor = *std::find_if(want.begin(), want.begin() + (long)n, [&](const entry& e) {
            return e.name == std::string("BASE3") + ext;
        });
        donor.name = std::string("MYCAR") + ext;
        want.push_back(donor);
    }
    EXPECT_EQ(directory(), want);
    EXPECT_EQ(log, "filedir: SCREENSBIG entries=13 (aliased +6; host capacity 5000)\n");

    // The same car in another package: only CAR, TIM, BMF and SHD, and not TIM, which the
    // package has of its own.
    ASSERT_EQ(open("CARS", &log), 1u);
    want = package_entries(df, 1);
    n = want.size();
    for (const char* ext : {"CAR", "BMF", "SHD"}) {
        entry donor = *std::find_if(want.begin(), want.begin() + (long)n, [&](const entry& e) {
            return e.name == std::string("BASE3") + ext;
        });
        donor.name = std::string("MYCAR") + ext;
        want.push_back(donor);
    }
    EXPECT_EQ(directory(), want);
    EXPECT_EQ(log, "filedir: CARSBIG entries=10 (aliased +3; host capacity 5000)\n");

    // No donors in this package: no aliases.
    ASSERT_EQ(open("TRACKS", &log), 1u);
    EXPECT_EQ(directory(), package_entries(df, 2));
}

// Which cars get aliases: names are cut to 8 significant characters, upper-cased, without
// dots and blanks; a car without a base (or with an added base), a missing name on either
// side or a name outside the map gets none.
TEST_F(Package, AliasRulesPerCar) {
    std::vector<data_file_member> files;
    for (const char* n : {"BASE3CAR", "LONGNAMECAR", "BASE7CAR", "CAR"})
        files.push_back(file(n, 32, 9));
    data_file d = data_file_build({{"CARSBIG", files}});
    start(d);
    add_car(41, 3, "long.name x", "base 3"); // LONGNAMEX is cut to LONGNAME: present already
    add_car(42, 3, "Two.Car", "BASE3");      // TWOCAR from BASE3CAR
    add_car(43, 0xFFFFFFFFu, "NOBASE", "BASE3");
    add_car(44, 41, "ADDEDBASE", "BASE3"); // a base that is itself an added car
    add_car(45, 8, "EMPTYBASE", "...");    // no significant characters (donor would be CAR)
    add_car(46, 7, "GHOST", "BASE7");
    resources[46] = 0x1F801000u; // outside the map: an empty name
    add_car(47, 9, "SEVEN", "BASE7");
    guest_write_words(PSX_CATALOG_BASE + 4 * 9, {0}); // base 9 has no name at all ...
    guest_write_string(0x80000000u, "BASE7");         // ... and address 0 is not read as one
    add_car(49, 3, "LAST", "BASE3");                  // ids 48 (not registered) and 49
    std::string log;
    ASSERT_EQ(open("CARS", &log), 1u);
    std::vector<entry> want = package_entries(d, 0);
    entry two = want[0];
    two.name = "TWOCARCAR";
    entry last = want[0];
    last.name = "LASTCAR"; // LAST + CAR
    want.push_back(two);
    want.push_back(last);
    EXPECT_EQ(directory(), want);
    EXPECT_EQ(log, "filedir: CARSBIG entries=6 (aliased +2; host capacity 5000)\n");

    // A catalog of 41 cars (no added cars) adds nothing, whatever the table holds.
    cars = 41;
    ASSERT_EQ(open("CARS", &log), 1u);
    EXPECT_EQ(directory(), package_entries(d, 0));
}

// Aliases stop when the directory holds 5,000 entries; the package's own count is kept.
TEST_F(Package, AliasesStopAtTheDirectorysCapacity) {
    std::vector<data_file_member> files;
    for (const char* n : {"BASE3CAR", "BASE3TIM", "BASE3BMF", "BASE3SHD"})
        files.push_back(file(n, 16, 3));
    for (int i = 0; i < 4998 - 4; i++) files.push_back({"X" + std::to_string(i), {}});
    data_file d = data_file_build({{"CARSBIG", files}});
    start(d);
    add_car(41, 3, "AAA", "BASE3");
    add_car(42, 3, "BBB", "BASE3");
    std::string log;
    ASSERT_EQ(open("CARS", &log), 1u);
    std::vector<entry> got = directory();
    ASSERT_EQ(got.size(), 5000u);
    EXPECT_EQ(got[4998].name, "AAACAR");
    EXPECT_EQ(got[4999].name, "AAATIM");
    EXPECT_EQ(log, "filedir: CARSBIG entries=5000 (aliased +2; host capacity 5000)\n");
}

// The start-up's check of the data file, in process: the disc opened from a test-made file,
// the main package named in guest memory as the game's executable names it, and every
// refusal's reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/cd.h"
#include "runtime/core/cpu.h"
#include "runtime/guest/guest.h"
#include "runtime/shell/console.h"
#include "tests/support/fixtures/data_file.h"
#include "tests/support/tempdir.h"

namespace {

using bytes = std::vector<uint8_t>;

void put32(bytes& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; i++) v[at + (size_t)i] = (uint8_t)(x >> (8 * i));
}

// The main package's name as the executable holds it.
void name_main_package(const std::string& name) {
    for (size_t i = 0; i <= name.size(); i++)
        SB(CONSOLE_MAIN_PACKAGE_NAME + (uint32_t)i, i < name.size() ? (uint8_t)name[i] : 0);
}

// The check's verdict on an image: "" when it is taken, else its reason.
std::string verdict(const temp_dir& d, const bytes& image, const std::string& main_name = "BOOT") {
    psx_core_reset();
    name_main_package(main_name);
    const std::string path = d.file("ZNQPSX.BIG");
    EXPECT_TRUE(write_file(path, std::string(image.begin(), image.end())));
    EXPECT_EQ(cd_init(path.c_str()), 0);
    char why[240] = "";
    const int ok = console_check_data(why, sizeof why);
    psx_disc_close();
    EXPECT_EQ(ok, why[0] == 0) << why;
    return why;
}

data_file_package package_of(const std::string& name, int files) {
    data_file_package p;
    p.name = name;
    for (int i = 0; i < files; i++) p.files.push_back({"F" + std::to_string(i) + "DAT", data_file_pattern(40 + 8 * i, i)});
    return p;
}

std::vector<data_file_package> game_like(void) { return {package_of("BOOTBIG", 3), package_of("COAST_1BIG", 2)}; }

} // namespace

// The packages the start needs are there and sound: the check takes the file. The main
// package is found by the game's own name rule (a dot, lower case), and the table may hold
// exactly 25 packages.
TEST(StartupData, AFileThatHoldsWhatTheStartNeedsIsTaken) {
    temp_dir d;
    EXPECT_EQ(verdict(d, data_file_build(game_like()).image), "");
    EXPECT_EQ(verdict(d, data_file_build(game_like()).image, "boot.big"), "");
    std::vector<data_file_package> full = game_like();
    while (full.size() < 25) full.push_back(package_of("P" + std::to_string(full.size()) + "BIG", 1));
    EXPECT_EQ(verdict(d, data_file_build(full).image), "");
}

// Each way a data file can fail the start gets its reason: the root's directory, the game's
// table room, the main package the executable names, and the directory of every package
// (the main one and one a race opens alike).
TEST(StartupData, EachFaultOfTheFileOrItsPackagesIsNamed) {
    temp_dir d;
    const data_file good = data_file_build(game_like());
    const data_file_placed& boot = good.packages[0];
    const data_file_placed& coast = good.packages[1];

    std::string text;
    for (int i = 0; i < 100; i++) text += "Not the data file.\n";
    bytes cut = good.image;
    cut.resize(coast.offset + 10);
    bytes nul_name = good.image;
    for (int k = 0; k < 12; k++) nul_name[4 + 24 + k] = 0; // the second package's name: all NULs
    bytes control_name = good.image;
    control_name[4 + 1] = 0x01;
    std::vector<data_file_package> thirty = game_like();
    while (thirty.size() < 30) thirty.push_back(package_of("P" + std::to_string(thirty.size()) + "BIG", 1));
    // A package cut inside: the table gives it fewer bytes than its directory says it holds.
    std::vector<data_file_package> boot_cut = game_like(), coast_cut = game_like();
    boot_cut[0].claimed_size = boot.size - 8;
    coast_cut[1].claimed_size = coast.size - 1;
    const uint32_t boot_last_end = boot.file_offset[2] + 56, coast_last_end = coast.file_offset[1] + 48;
    std::vector<data_file_package> coast_empty = game_like();
    coast_empty[1].claimed_entries = 0;
    bytes coast_nul_entry = good.image;
    for (int k = 0; k < 12; k++) coast_nul_entry[coast.offset + 4 + 24 + k] = 0;
    bytes inside = good.image;
    put32(inside, boot.offset + 4 + 12, 8); // BOOTBIG's first file starts in its directory
    bytes bad_count = good.image;
    put32(bad_count, coast.offset, 5001);

    struct row {
        const char* what;
        bytes image;
        std::string why;
    } rows[] = {
        {"a text file", bytes(text.begin(), text.end()),
         "its directory cannot be read (it claims " + std::to_string(0x20746F4Eu) + " entries; 1 to 5000 are possible)"},
        {"two bytes", {1, 0}, "its directory cannot be read (the file has only 2 bytes)"},
        {"cut in a package", cut,
         "it is shorter than its directory says (entry COAST_1BIG ends at byte " +
             std::to_string(coast.offset + coast.size) + ", the file has " + std::to_string(coast.offset + 10) + ")"},
        {"a name of NULs only", nul_name, "its directory cannot be read (entry 2 has no valid name)"},
        {"a control byte in a name", control_name, "its directory cannot be read (entry 1 has no valid name)"},
        {"thirty packages", data_file_build(thirty).image, "it holds 30 packages; the game reads at most 25"},
        {"no main package", data_file_build({package_of("MAIN2BIG", 1), package_of("COAST_1BIG", 1)}).image,
         "it has no package BOOTBIG, which the game opens first"},
        {"the main package cut inside", data_file_build(boot_cut).image,
         "its package BOOTBIG is damaged: it is shorter than its directory says (entry F2DAT ends at byte " +
             std::to_string(boot_last_end) + ", the package has " + std::to_string(boot.size - 8) + ")"},
        {"a race's package cut inside", data_file_build(coast_cut).image,
         "its package COAST_1BIG is damaged: it is shorter than its directory says (entry F1DAT ends at byte " +
             std::to_string(coast_last_end) + ", the package has " + std::to_string(coast.size - 1) + ")"},
        {"a package of no entries", data_file_build(coast_empty).image,
         "its package COAST_1BIG is damaged: its directory cannot be read (it claims 0 entries; 1 to 5000 are "
         "possible)"},
        {"a package claiming 5001 entries", bad_count,
         "its package COAST_1BIG is damaged: its directory cannot be read (it claims 5001 entries; 1 to 5000 are "
         "possible)"},
        {"a file of NULs only as its name", coast_nul_entry,
         "its package COAST_1BIG is damaged: its directory cannot be read (entry 2 has no valid name)"},
        {"a file inside its package's directory", inside,
         "its package BOOTBIG is damaged: its directory cannot be read (entry F0DAT starts inside the directory)"},
    };
    for (const row& c : rows) EXPECT_EQ(verdict(d, c.image), c.why) << c.what;
    // The main package's name is the executable's: another name asks for another package.
    EXPECT_EQ(verdict(d, good.image, "MAIN"), "it has no package MAINBIG, which the game opens first");
    EXPECT_EQ(verdict(d, good.image, "TOOLONGTOBEANAME"), "the executable names no package the game can open first");
}

// The game's file system on the real CD layer over a test-built data file (packages that start
// mid-sector, files at odd in-sector offsets, files aligned on and ending at sector bounds, a
// wrong checksum, a duplicate name): start-up and the package table, package open and the
// way back to the top level, the name rule, lookup, open, size and load by name, the checked
// read and its bounded failure, the direct read and its status, and the refusals of names and
// counts the game's buffers cannot hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/core/cd.h"
#include "runtime/core/file_directory.h"
#include "runtime/guest/hooks.h"
#include "tests/recomp/game_system_support.h"
#include "tests/support/cd_library.h"
#include "tests/support/fixtures/data_file.h"
#include "tests/support/guest_library.h"
#include "tests/support/recorders.h"
#include "tests/support/tempdir.h"

namespace {

using namespace game_system;

// Fixed guest addresses kept apart so that one buffer does not run into another: a name has 0x100
// bytes before WORD_OUT, and a load at DEST has 0x70000 bytes before the heap begins. A larger
// fixture file or a longer test name has to stay within those gaps.
constexpr uint32_t NAME = 0x80100000u;   // names handed to the routines
constexpr uint32_t DEST = 0x80110000u;   // destinations (well below the table words)
constexpr uint32_t WORD_OUT = 0x80100100u;
constexpr uint32_t HEAP_START = 0x80180000u, HEAP_SIZE = 0x40000u;

std::string as_string(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }
// Stores x in little-endian order, the order in which the guest's LW reads a word back, so 40
// becomes 28 00 00 00. The vector must already reach at + 4, since nothing here grows it or checks
// the index.
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; i++) v[at + i] = (uint8_t)(x >> (8 * i));
}

// Package 0 (SCREENSBIG): its lead puts the first file on a sector bound; the second ends on
// one; the others lie at odd in-sector offsets. BADSUM's entry holds a wrong checksum. The
// package table's entries get the packages' true checksums.
const std::vector<std::string> SCREEN_FILES = {"ALIGNED", "ENDEXACT", "MENUTIM", "SMALL", "BIGFILE", "ABCDEF",
                                               "ABCEF",   "ABCDEFG",  "BADSUM",  "DUPE",  "DUPE"};
// Runs parallel to SCREEN_FILES, so an entry added to one list needs its partner in the other, and
// BADSUM must keep matching the position of its name. 4196 is 2 * 2048 + 100, so ALIGNED ends 100
// bytes into a sector and the 1948 bytes of ENDEXACT fill it up to 2048.
const std::vector<uint32_t> SCREEN_SIZES = {4196, 1948, 3000, 100, 9000, 50, 60, 70, 500, 40, 41};
constexpr size_t BADSUM = 8, DUPE = 9;

// Builds the data file image and then patches checksums from the inside out. The wrong file
// checksum must go in before the package sums are taken, because a package's bytes include its own
// directory; in the other order a load of the whole first package would fail its check as well.
data_file build_fixture() {
    std::vector<data_file_member> screens;
    for (size_t i = 0; i < SCREEN_FILES.size(); i++)
        screens.push_back({SCREEN_FILES[i], data_file_pattern(SCREEN_SIZES[i], 3 + (uint32_t)i)});
    // A directory is a 4-byte count and 24 bytes per entry. Eleven files give 4 + 264 = 268 bytes,
    // so the lead below is 2048 - 268 = 1780 and lead plus directory fill exactly one sector. The
    // outer remainder turns a lead of 2048 into 0 when the directory already ends on a bound.
    uint32_t head = 4 + 24 * (uint32_t)screens.size();
    data_file df = data_file_build({
        {"SCREENSBIG", screens, (2048 - head % 2048) % 2048},
        {"TRACKSBIG", {{"T1GEO", data_file_pattern(4000, 9)}, {"T2GEO", data_file_pattern(10, 1)}}, 17},
    });
    // The checksum is the last word of an entry, at byte 20. For index 8 that is 4 + 192 + 20 =
    // 216 bytes into the package. The true sum plus one is stored there, so the file's data stays
    // intact and the comparison alone fails.
    uint32_t bad = df.packages[0].offset + 4 + 24 * (uint32_t)BADSUM + 20;
    put32(df.image, bad, data_file_checksum(data_file_pattern(SCREEN_SIZES[BADSUM], 3 + (uint32_t)BADSUM)) + 1);
    for (size_t p = 0; p < df.packages.size(); p++) {
        std::vector<uint8_t> bytes(df.image.begin() + df.packages[p].offset,
                                   df.image.begin() + df.packages[p].offset + df.packages[p].size);
        // The package table at the start of the image has the same layout as a package directory,
        // so entry p begins at 4 + 24 * p and its checksum is again at byte 20.
        put32(df.image, 4 + 24 * p + 20, data_file_checksum(bytes));
    }
    return df;
}

// Each test gets a fresh guest, a fresh image on disk and a CD layer opened on it. The fakes set
// up here record what the game asks of the drive and pass the request on, so a test can check both
// the bytes that arrive and the commands that fetched them.
class GameFiles : public ::testing::Test {
protected:
    temp_dir dir;
    data_file df = build_fixture();
    std::vector<uint32_t> commands;  // CD commands sent through the non-waiting entry
    std::vector<int32_t> reads;      // sector counts of the reads
    std::vector<uint32_t> vblanks;   // modes of the vertical-blank waits
    std::string log;                 // standard error of the last call

    // The order matters: the runtime reset comes before anything is planted in guest memory, the
    // image is written before cd_init opens it, and the heap is set up before any start-up call,
    // which takes its sector buffer from there. A failed ASSERT in SetUp keeps the test body from
    // running.
    void SetUp() override {
        guest_runtime_reset();
        kernel_recorder_start(true);
        plant_console_output();
        plant_cd_library();
        plant_system_texts();
        cd_set_defaults();
        cd_forget_environment();
        filedir_set_defaults();
        std::string path = dir.file("ZNQPSX.BIG");
        ASSERT_TRUE(write_file(path, as_string(df.image)));
        ASSERT_EQ(cd_init(path.c_str()), 0);
        call(0x800A447Cu, HEAP_START, HEAP_SIZE); // the kernel heap the game's blocks come from
        // Records the mode and returns at once, so waits cost no time and their number and modes
        // can be compared exactly. R[2] is the MIPS result register.
        sandbox_fake(VBLANK_WAIT, [this](const sandbox_args& a) {
            vblanks.push_back(a.a[0]);
            R[2] = 0;
        });
        // Records the command, then puts the arguments back in R[4] to R[6], the MIPS argument
        // registers, before running the real handler. The result is whatever the handler leaves,
        // so the game sees the drive's true answer. A test that installs its own fake for this
        // address replaces the recording too.
        sandbox_fake(CD_CONTROL, [this](const sandbox_args& a) {
            commands.push_back(a.a[0]);
            R[4] = a.a[0];
            R[5] = a.a[1];
            R[6] = a.a[2];
            hle_CdControl();
        });
        // The same pass-through for reads. Only the sector count is kept, which is enough to tell
        // a one-sector read through the buffer from a straight read of several sectors.
        sandbox_fake(CD_READ, [this](const sandbox_args& a) {
            reads.push_back((int32_t)a.a[0]);
            R[4] = a.a[0];
            R[5] = a.a[1];
            R[6] = a.a[2];
            hle_CdRead();
        });
    }
    // The disc is closed while the test's directory still exists, since members are destroyed
    // after TearDown. The defaults are put back because the CD and directory settings live outside
    // the fixture and would reach the next test.
    void TearDown() override {
        psx_disc_close();
        cd_set_defaults();
        filedir_set_defaults();
    }
    // Calls with standard error captured into `log` and the console text cleared first.
    uint32_t logged(uint32_t addr, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        // Clearing here means an expected console text covers one call. Text from earlier calls is
        // gone, so a test must compare the console before it makes the next logged call.
        kernel_console().clear();
        ::testing::internal::CaptureStderr();
        uint32_t r = call(addr, a0, a1, a2, a3);
        log = ::testing::internal::GetCapturedStderr();
        return r;
    }
    // Every name goes to the same guest address, so a later call overwrites the earlier name.
    // Nothing may rely on the guest text at NAME from a previous call.
    uint32_t with_name(uint32_t addr, const std::string& name, uint32_t a1 = 0) {
        guest_write_string(NAME, name);
        return logged(addr, NAME, a1);
    }
    void forget_records() {
        commands.clear();
        reads.clear();
        vblanks.clear();
    }
    // Brings the game to the top level with the package table loaded, then drops the records so
    // that a test counts its own commands. A failed ASSERT in this helper or in open_screens
    // returns from the helper alone, and the test body goes on.
    void start_up() {
        logged(FS_STARTUP);
        ASSERT_EQ(LW(PACKAGE_COUNT), 2u);
        forget_records();
    }
    // Needs start_up first, because the package is looked up in the table that start-up loads. The
    // check on CURRENT_NAME does not prove that the open succeeded, as a failed open stores the
    // name too; the tests notice that through their lookups.
    void open_screens() {
        with_name(OPEN_PACKAGE, "screens.big");
        ASSERT_EQ(guest_read_string(CURRENT_NAME), "screens.big");
        forget_records();
    }
    // Takes the expected bytes straight from the host image, independently of the game's own
    // reading. file_at gives a position in the whole data file, not in the package.
    std::vector<uint8_t> file_bytes(size_t p, size_t f, uint32_t n) const {
        uint32_t at = df.file_at(p, f);
        return std::vector<uint8_t>(df.image.begin() + at, df.image.begin() + at + n);
    }
    uint32_t handle_of(const std::string& name) { return with_name(LOOKUP, name); }
    // The sector counts one pass reads for file f of package 0: the first sector through the
    // buffer, the whole ones straight, a partial last one through the buffer.
    std::vector<int32_t> pass_reads(size_t f) const {
        // ALIGNED has r = 0 and n = 4196: the first piece takes 2048, the remaining 2148 give one
        // whole sector and 100 bytes, so the list is 1, 1, 1. ENDEXACT has r = 100 and n = 1948:
        // the first piece takes it whole and the list is just 1. The min covers files that end
        // inside their first sector.
        uint32_t r = df.file_at(0, f) % 2048, n = SCREEN_SIZES[f];
        uint32_t first = std::min(2048 - r, n), rest = n - first;
        std::vector<int32_t> want = {1};
        if (rest / 2048) want.push_back((int32_t)(rest / 2048));
        if (rest % 2048) want.push_back(1);
        return want;
    }
};

// ---------------------------------------------------------------------------
// Start-up and the package table

TEST_F(GameFiles, StartUpReadsThePackageTableOnceAndStandsAtTheTopLevel) {
    // Both bytes are planted with values that start-up must clear, so the later checks for an
    // empty name and a zero flag cannot pass on memory that was zero from the reset.
    SB(CURRENT_NAME, 'X');
    SB(CHECKSUM_SKIP, 1);
    logged(FS_STARTUP);
    EXPECT_EQ(kernel_console(), "table of ZNQPSX.BIG\n2 packages in ZNQPSX.BIG\n");
    EXPECT_EQ(LW(PACKAGE_COUNT), 2u);
    // Two copies are kept: PACKAGE_TABLE holds the 2 * 24 = 48 bytes of entries without the count,
    // while DIRECTORY holds the count as well, 4 + 48 = 52 bytes.
    EXPECT_EQ(guest_read(PACKAGE_TABLE, 48), std::vector<uint8_t>(df.image.begin() + 4, df.image.begin() + 52));
    EXPECT_EQ(guest_read(DIRECTORY, 52), std::vector<uint8_t>(df.image.begin(), df.image.begin() + 52))
        << "the current directory is the table";
    uint32_t block = LW(TABLE_BUFFER);
    EXPECT_EQ(block, HEAP_START + 8) << "a 2048-byte heap block";
    EXPECT_EQ(guest_read(block, 2048), std::vector<uint8_t>(df.image.begin(), df.image.begin() + 2048));
    EXPECT_EQ(LW(DIRECTORY_POINTER), block);
    EXPECT_EQ(LW(SECTOR_OFFSET), 0u);
    // The CD layer places the data file at sector 1000, so the sector expectations in these tests
    // are 1000 plus a byte offset divided by 2048.
    EXPECT_EQ(LW(PACKAGE_SECTOR), 1000u);
    EXPECT_EQ(LW(DATA_FILE_SECTOR), 1000u);
    EXPECT_EQ(LBU(TABLE_READ_FLAG), 1u);
    EXPECT_EQ(LBU(CHECKSUM_SKIP), 0u);
    EXPECT_EQ(guest_read_string(CURRENT_NAME), "");
    EXPECT_EQ(commands, (std::vector<uint32_t>{2, 2})) << "its own position command, then the whole-file read's";
    // Two position commands but one wait of mode 3: of the two, just one goes through the routine
    // that waits for the drive to settle.
    EXPECT_EQ(vblanks, (std::vector<uint32_t>{3}));

    // A second call only initialises the CD library again.
    SB(CHECKSUM_SKIP, 1);
    // New marker values show that the second call leaves the state alone. The flag checked above
    // as TABLE_READ_FLAG is what separates the first call from later ones.
    SB(CURRENT_NAME, 'Y');
    commands.clear();
    logged(FS_STARTUP);
    EXPECT_EQ(kernel_console(), "");
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(LBU(CHECKSUM_SKIP), 1u);
    EXPECT_EQ(LBU(CURRENT_NAME), (uint32_t)'Y');
}

TEST_F(GameFiles, MissingDataFileIsReportedAndNotReadAgain) {
    psx_disc_close();
    logged(FS_STARTUP);
    EXPECT_EQ(kernel_console(),
              "table of ZNQPSX.BIG\nnot found: ZNQPSX.BIG\nread failed: ZNQPSX.BIG\nstartup failed: ZNQPSX.BIG\n");
    EXPECT_EQ(LW(PACKAGE_COUNT), 0u);
    // The flag is set even though the read failed, so the second start-up stays silent and does
    // not try again. The package count remains 0, and a later package open therefore finds
    // nothing.
    EXPECT_EQ(LBU(TABLE_READ_FLAG), 1u);
    logged(FS_STARTUP);
    EXPECT_EQ(kernel_console(), "");
    with_name(OPEN_PACKAGE, "screens.big");
    EXPECT_NE(log.find("filedir: package not found: SCREENSBIG"), std::string::npos) << log;
}

TEST_F(GameFiles, OversizedPackageCountIsClampedToTheTable) {
    // The data file claims 40 packages: its first sector holds 40 entries' worth of bytes.
    std::vector<uint8_t> image = df.image;
    // Forty entries need 4 + 24 * 40 = 964 bytes, which still fit in the first sector, so the
    // claim is consistent with the data read and the table's own limit of 25 has to stop the copy.
    // Entries from 2 on get a letter as their first byte; the two real packages stay as they are.
    put32(image, 0, 40);
    for (uint32_t i = 2; i < 40; i++) image[4 + 24 * i] = (uint8_t)('A' + i % 26);
    ASSERT_TRUE(write_file(dir.file("ZNQPSX.BIG"), as_string(image)));
    // The CD layer is opened again because the image on disk was replaced after SetUp opened it.
    ASSERT_EQ(cd_init(dir.file("ZNQPSX.BIG").c_str()), 0);
    guest_write_string(CURRENT_NAME, "KEEP");
    // The 64 bytes right after the 25th entry are saved before the read and compared after it. A
    // copy that followed the claimed 40 would write 15 * 24 = 360 bytes beyond that point.
    std::vector<uint8_t> after_25 = guest_read(DIRECTORY + 4 + 24 * 25, 64);
    EXPECT_EQ(logged(READ_TABLE), 1u);
    EXPECT_NE(log.find("filesys: data file lists 40 packages, the table holds 25"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << "one line";
    EXPECT_EQ(LW(PACKAGE_COUNT), 25u);
    EXPECT_EQ(LW(DIRECTORY), 25u);
    EXPECT_EQ(kernel_console(), "table of ZNQPSX.BIG\n25 packages in ZNQPSX.BIG\n");
    EXPECT_EQ(guest_read(PACKAGE_TABLE, 600), std::vector<uint8_t>(image.begin() + 4, image.begin() + 604));
    EXPECT_EQ(guest_read_string(CURRENT_NAME), "KEEP") << "nothing written past the table";
    EXPECT_EQ(guest_read(DIRECTORY + 4 + 24 * 25, 64), after_25);
}

TEST_F(GameFiles, PackageTableReadWaitsOutAReadInProgress) {
    int busy = 2;
    // Answers 2, 1 and then 0. Each nonzero answer prints one "reading" line and costs one wait of
    // mode 0, which gives the two zeros after the 3 of the positioning.
    sandbox_fake(CD_READ_SYNC, [&busy](const sandbox_args&) { R[2] = busy > 0 ? (uint32_t)busy-- : 0; });
    EXPECT_EQ(logged(READ_TABLE), 1u);
    EXPECT_EQ(kernel_console(), "table of ZNQPSX.BIG\nreading 2\nreading 1\n2 packages in ZNQPSX.BIG\n");
    EXPECT_EQ(vblanks, (std::vector<uint32_t>{3, 0, 0}));
    // A status that never reads complete gives up after its polls, with a line in the log.
    sandbox_fake(CD_READ_SYNC, [](const sandbox_args&) { R[2] = 1; });
    vblanks.clear();
    EXPECT_EQ(logged(READ_TABLE), 1u);
    EXPECT_NE(log.find("filesys: package table read still busy after 600 polls"), std::string::npos) << log;
    // One wait from the positioning and one for each of the 600 polls. The routine still returns
    // 1, as the data reached the buffer when the read was issued.
    EXPECT_EQ(vblanks.size(), 1u + 600u);
}

// ---------------------------------------------------------------------------
// Packages, names and lookups

TEST_F(GameFiles, PackageOpenLoadsItsDirectoryAndKeepsTheNameWhateverTheOutcome) {
    start_up();
    open_screens();
    EXPECT_EQ(LW(DIRECTORY), (uint32_t)SCREEN_FILES.size());
    EXPECT_EQ(LW(DIRECTORY_POINTER), DIRECTORY);
    // The package start is split into a whole sector and a remainder. Both are needed because
    // packages begin mid-sector, and a file's place is found by adding its offset in the package
    // to that remainder.
    EXPECT_EQ(LW(SECTOR_OFFSET), df.packages[0].offset % 2048);
    EXPECT_EQ(LW(PACKAGE_SECTOR), 1000u + df.packages[0].offset / 2048);
    // A failed open keeps the directory and the sector words but replaces the name.
    with_name(OPEN_PACKAGE, "nothere.big");
    EXPECT_EQ(guest_read_string(CURRENT_NAME), "nothere.big");
    EXPECT_EQ(LW(DIRECTORY), (uint32_t)SCREEN_FILES.size());
    EXPECT_EQ(LW(PACKAGE_SECTOR), 1000u + df.packages[0].offset / 2048);
    EXPECT_EQ(handle_of("menu.tim"), 2u) << "later lookups search the previous directory";
}

TEST_F(GameFiles, PackageNameIsKeptWithinFifteenCharacters) {
    start_up();
    // Marks the words directly behind the 16-byte name field, so a terminator or a character
    // written too far shows up. Fifteen characters and the zero byte fill the field exactly.
    guest_write_words(CURRENT_NAME + 16, {0xA5A5A5A5u, 0xA5A5A5A5u});
    with_name(OPEN_PACKAGE, "averyveryverylongname.big");
    EXPECT_EQ(guest_read_string(CURRENT_NAME), "averyveryverylo");
    EXPECT_EQ(LW(CURRENT_NAME + 16), 0xA5A5A5A5u) << "nothing past the name's 16 bytes";
    EXPECT_NE(log.find("filesys: package name longer than 15 characters, kept as \"averyveryverylo\""),
              std::string::npos)
        << log;
    with_name(OPEN_PACKAGE, "fifteen_chars_x");
    EXPECT_EQ(guest_read_string(CURRENT_NAME), "fifteen_chars_x");
    EXPECT_EQ(log.find("filesys:"), std::string::npos) << "15 characters fit";
}

TEST_F(GameFiles, NormalisationDropsTheDotOrTheThirdLastCharacter) {
    // A dot in fourth-last place is dropped, which covers three-letter extensions. Otherwise the
    // third-last character goes, whatever it is: in "abcd.ef" that is the dot, but "abcdef" loses
    // its d. Names under three characters come back unchanged.
    struct row {
        const char *in, *out;
    } rows[] = {{"abcd.efg", "abcdefg"}, {"abcd.ef", "abcdef"}, {"abcdef", "abcef"}, {"a.bc", "abc"},
                {"abc", "bc"},           {"ab", "ab"},          {"", ""}};
    for (const row& r : rows) {
        guest_write_string(NAME, r.in);
        // Filling the destination with 16 marks means the comparison passes only if the routine
        // writes its own terminator; stale zero bytes cannot stand in for it.
        guest_write_string(DEST, "################");
        call(NORMALISE, NAME, DEST);
        EXPECT_EQ(guest_read_string(DEST), r.out) << r.in;
        EXPECT_EQ(LBU(DEST - 1), 0u) << "nothing written before the destination";
        // In place.
        guest_write_string(NAME, r.in);
        // With source and destination the same, the copy must move characters towards the front
        // without overwriting ones it has yet to read.
        call(NORMALISE, NAME, NAME);
        EXPECT_EQ(guest_read_string(NAME), r.out) << r.in << " in place";
    }
}

TEST_F(GameFiles, LookupUpperCasesNormalisesAndTakesTheFirstMatch) {
    start_up();
    open_screens();
    // The expected handles follow from the name rule. "abcdef" becomes ABCEF and finds entry 6,
    // while "abcd.ef" becomes ABCDEF and finds 5. "aligned" loses its n and becomes ALIGED, which
    // is not in the directory, so a stored name given without its dot is not found. "du.pe"
    // matches entries 9 and 10, and the lower one wins.
    struct row {
        const char* name;
        uint32_t handle;
    } rows[] = {{"menu.tim", 2},   {"MENU.TIM", 2},   {"abcd.ef", 5},   {"abcdef", 6}, {"abcd.efg", 7},
                {"du.pe", 9},      {"aligned", 0xFFFFFFFFu}, {"alig.ned", 0}};
    for (const row& r : rows) EXPECT_EQ(handle_of(r.name), r.handle) << r.name;
    EXPECT_EQ(handle_of("no.such"), 0xFFFFFFFFu);
    EXPECT_EQ(kernel_console(), "no file NO.SUCH\n") << "the upper-cased name before normalisation";
    // Size by name prints only the lookup's message; open by name adds its trace and its own.
    EXPECT_EQ(with_name(SIZE_BY_NAME, "no.such"), 0u);
    EXPECT_EQ(kernel_console(), "no file NO.SUCH\n");
    EXPECT_EQ(with_name(OPEN_BY_NAME, "no.such"), 0xFFFFFFFFu);
    // The outer routine prints the name as it was given, before and after the lookup prints its
    // upper-cased copy. The caller's string is therefore not changed by the lookup.
    EXPECT_EQ(kernel_console(), "open no.such\nno file NO.SUCH\ncannot open no.such\n");
    EXPECT_EQ(with_name(OPEN_BY_NAME, "menu.tim"), 2u);
    EXPECT_EQ(kernel_console(), "open menu.tim\n");
    EXPECT_EQ(with_name(SIZE_BY_NAME, "bigf.ile"), 9000u);
    // A directory with count 0 finds nothing.
    SW(DIRECTORY, 0);
    EXPECT_EQ(handle_of("menu.tim"), 0xFFFFFFFFu);
}

TEST_F(GameFiles, NamesTheLookupCannotHoldAreNotFound) {
    start_up();
    open_screens();
    // Longer than 15 characters: the console routine copied it over its 16-byte buffers.
    EXPECT_EQ(handle_of("abcdefghijklmnop.tim"), 0xFFFFFFFFu);
    EXPECT_EQ(kernel_console(), "no file ABCDEFGHIJKLMNO\n");
    EXPECT_NE(log.find("filesys: file name longer than 15 characters is not looked up"), std::string::npos) << log;
    // Shorter than the extension rule: the normalisation would index before the buffer.
    EXPECT_EQ(handle_of("ab"), 0xFFFFFFFFu);
    EXPECT_EQ(kernel_console(), "no file AB\n");
    EXPECT_EQ(handle_of(""), 0xFFFFFFFFu);
    // 15 characters are looked up.
    EXPECT_EQ(handle_of("abcdefghijk.tim"), 0xFFFFFFFFu);
    EXPECT_EQ(log.find("filesys:"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Reads

TEST_F(GameFiles, LoadByNameReadsEveryPlacementExactly) {
    start_up();
    open_screens();
    const char* names[] = {"alig.ned", "endex.act", "menu.tim", "sma.ll", "bigf.ile", "abcd.ef", "abcdef", "abcd.efg"};
    // Stops before BADSUM at index 8, whose load would end in the fatal error. The names are in
    // directory order, so f serves as handle, size index and image index at once.
    for (size_t f = 0; f < 8; f++) {
        SCOPED_TRACE(names[f]);
        // Covers 10000 bytes, more than the largest file's 9000, so the byte just behind any of
        // these files is a known mark. A last sector copied whole instead of cut to length would
        // overwrite it.
        for (uint32_t i = 0; i < 10000; i += 4) SW(DEST + i, 0xEEEEEEEEu);
        commands.clear();
        reads.clear();
        vblanks.clear();
        EXPECT_EQ(with_name(LOAD_BY_NAME, names[f], DEST), SCREEN_SIZES[f]);
        EXPECT_EQ(guest_read(DEST, SCREEN_SIZES[f]), file_bytes(0, f, SCREEN_SIZES[f]));
        EXPECT_EQ(LBU(DEST + SCREEN_SIZES[f]), 0xEEu) << "nothing past the file";
        std::vector<int32_t> want = pass_reads(f);
        EXPECT_EQ(reads, want) << "the first sector through the buffer, whole ones straight, the last through the buffer";
        EXPECT_EQ(commands, std::vector<uint32_t>(want.size(), 2)) << "one position command per piece";
        EXPECT_EQ(vblanks, std::vector<uint32_t>(want.size(), 3)) << "3 vertical blanks at every position";
    }
    // The aligned file still has its first sector through the buffer; the one ending on a bound
    // needs no last piece; the small one is one piece.
    EXPECT_EQ(df.file_at(0, 0) % 2048, 0u);
    EXPECT_EQ((df.file_at(0, 1) + SCREEN_SIZES[1]) % 2048, 0u);
    // A missing file leaves the destination alone.
    SW(DEST, 0x12345678u);
    EXPECT_EQ(with_name(LOAD_BY_NAME, "gone.tim", DEST), 0u);
    EXPECT_EQ(LW(DEST), 0x12345678u);
    EXPECT_EQ(kernel_console(), "open gone.tim\nno file GONE.TIM\ncannot open gone.tim\n");
}

TEST_F(GameFiles, ReadOfZeroBytesReadsOneSectorAndPassesOnAZeroChecksum) {
    start_up();
    open_screens();
    uint32_t entry = DIRECTORY + 4 + 24 * 3;
    // The sum over no bytes is 0, so the entry's checksum has to be 0 for the pass to be accepted.
    // With the stored value left in place, the read would count as a mismatch and be repeated.
    SW(entry + 20, 0);
    SW(DEST, 0x55555555u);
    EXPECT_EQ(logged(READ_FILE, 3, DEST, 0), 0u);
    EXPECT_EQ(reads, (std::vector<int32_t>{1}));
    EXPECT_EQ(LW(DEST), 0x55555555u);
}

TEST_F(GameFiles, WrongChecksumStopsTheGameAfterThreePassesWithOneLogLine) {
    start_up();
    open_screens();
    std::vector<std::string> stops;
    sandbox_fake(FATAL, [&stops](const sandbox_args& a) { stops.push_back(guest_read_string(a.a[0])); });
    uint32_t truth = data_file_checksum(file_bytes(0, BADSUM, SCREEN_SIZES[BADSUM]));
    logged(READ_FILE, (uint32_t)BADSUM, DEST, SCREEN_SIZES[BADSUM]);
    // BADSUM may cross a sector bound, so the expected total is three times the pieces of one pass
    // rather than a fixed number.
    EXPECT_EQ(reads.size(), 3 * pass_reads(BADSUM).size()) << "three passes";
    EXPECT_EQ(stops, (std::vector<std::string>{"BADSUM"})) << "stopped through the fatal error with the file's name";
    char want[128];
    std::snprintf(want, sizeof want, "filesys: BADSUM reads with checksum %08x, its entry says %08x (3 passes)\n", truth,
                  truth + 1);
    EXPECT_EQ(log, want);
    // With the checksum-skip flag set the pass is accepted as read.
    SB(CHECKSUM_SKIP, 1);
    stops.clear();
    reads.clear();
    EXPECT_EQ(logged(READ_FILE, (uint32_t)BADSUM, DEST, SCREEN_SIZES[BADSUM]), SCREEN_SIZES[BADSUM]);
    EXPECT_TRUE(stops.empty());
    EXPECT_EQ(reads, pass_reads(BADSUM)) << "one pass";
}

TEST_F(GameFiles, WrongChecksumOnTheRealStopPrintsOnceAndIdles) {
    start_up();
    open_screens();
    // FATAL is not faked here, so the call is expected to idle instead of returning. Running it
    // under a limit of 3 blanks lets the test take control back.
    bool idled = GAME_SYSTEM_RUN_UNTIL_BLANKS(3, call(READ_FILE, (uint32_t)BADSUM, DEST, SCREEN_SIZES[BADSUM]));
    EXPECT_TRUE(idled) << "the game halted";
    EXPECT_NE(kernel_console().find("BADSUM\n"), std::string::npos) << kernel_console();
}

TEST_F(GameFiles, TopLevelHandlesIndexThePackageTableAndReadWholePackages) {
    start_up();
    open_screens();
    // Set so that the checks below can show that returning to the top level does not clear the
    // flag, whereas the first start-up does.
    SB(CHECKSUM_SKIP, 1);
    logged(TOP_LEVEL);
    EXPECT_EQ(guest_read_string(CURRENT_NAME), "");
    EXPECT_EQ(LW(DIRECTORY), 2u);
    EXPECT_EQ(LW(SECTOR_OFFSET), 0u);
    EXPECT_EQ(LW(DIRECTORY_POINTER), LW(TABLE_BUFFER));
    EXPECT_EQ(LW(PACKAGE_SECTOR), 1000u + df.packages[0].offset / 2048) << "left as it was";
    EXPECT_EQ(LBU(CHECKSUM_SKIP), 1u) << "left as it was";
    // Turns checking back on before the load. The whole package is then verified against the sum
    // that build_fixture stored in the package table, and a wrong sum there would stop the game.
    SB(CHECKSUM_SKIP, 0);
    uint32_t size = df.packages[1].size;
    EXPECT_EQ(with_name(LOAD_BY_NAME, "tracks.big", DEST), size);
    EXPECT_EQ(guest_read(DEST, size), std::vector<uint8_t>(df.image.begin() + df.packages[1].offset,
                                                          df.image.begin() + df.packages[1].offset + size));
}

TEST_F(GameFiles, SizesChecksumsAndClose) {
    start_up();
    open_screens();
    EXPECT_EQ(call(SIZE_BY_HANDLE, 0xFFFFFFFFu), 0u);
    EXPECT_EQ(call(SIZE_BY_HANDLE, 4), 9000u);
    EXPECT_EQ(call(STORED_CHECKSUM, 4), data_file_checksum(file_bytes(0, 4, 9000)));
    R[2] = 0xABCDu;
    call(CLOSE, 4);
    // The sum adds little-endian words and then the leftover bytes one by one. "abc" has no whole
    // word: 0x61 + 0x62 + 0x63 = 0x126. "abcde" is 0x64636261 + 0x65 = 0x646362C6. Each row runs
    // at four alignments, since the result must depend on the bytes and not on their address.
    struct row {
        std::string bytes;
        uint32_t sum;
    } rows[] = {{"abc", 0x126}, {"abcde", 0x646362C6u}, {"", 0}, {"a", 0x61}, {"abcdefgh", 0x64636261u + 0x68676665u}};
    for (const row& r : rows)
        for (uint32_t misalign = 0; misalign < 4; misalign++) {
            guest_write(DEST + misalign, r.bytes.data(), (uint32_t)r.bytes.size());
            EXPECT_EQ(call(CHECKSUM, DEST + misalign, (uint32_t)r.bytes.size()), r.sum) << r.bytes << " at +" << misalign;
        }
}

TEST_F(GameFiles, DirectReadStartsWithoutWaitingAndItsStatusReadsComplete) {
    start_up();
    open_screens();
    std::vector<uint32_t> syncs;
    sandbox_fake(CD_READ_SYNC, [&syncs](const sandbox_args& a) {
        syncs.push_back(a.a[0]);
        R[4] = a.a[0];
        R[5] = a.a[1];
        hle_CdReadSync();
    });
    EXPECT_EQ(call(DIRECT_STATUS), 0u);
    EXPECT_TRUE(syncs.empty()) << "before any direct read the drive is not asked";
    EXPECT_EQ(logged(DIRECT_READ, 4, DEST, 9000, WORD_OUT), 1u);
    uint32_t r = df.file_at(0, 4) % 2048;
    EXPECT_EQ(LW(WORD_OUT), r);
    // The count covers the in-sector lead and rounds up. With r = 1240 the span is 10240 bytes and
    // 5 sectors suffice; with r = 1241 it takes 6.
    EXPECT_EQ(reads, (std::vector<int32_t>{(int32_t)((r + 9000 + 2047) / 2048)}));
    EXPECT_EQ(commands, (std::vector<uint32_t>{14, 2})) << "drive mode, then the position";
    EXPECT_EQ(kernel_console(), "direct read\n");
    // Whole sectors go straight to the destination, so the file begins r bytes into it and the
    // caller needs WORD_OUT to find it. The destination must have room for the full sectors, not
    // just for the file's 9000 bytes.
    EXPECT_EQ(guest_read(DEST + r, 9000), file_bytes(0, 4, 9000));
    EXPECT_EQ(LBU(DIRECT_FLAG), 1u);
    EXPECT_EQ(call(DIRECT_STATUS), 0u);
    EXPECT_EQ(syncs, (std::vector<uint32_t>{1}));
    // A read the drive reports as still running answers its sectors to come.
    sandbox_fake(CD_READ_SYNC, [](const sandbox_args&) { R[2] = 3; });
    EXPECT_EQ(call(DIRECT_STATUS), 3u);
}

TEST_F(GameFiles, DirectReadOfNothingGivesUpAfterSeventyFiveAttempts) {
    start_up();
    open_screens();
    // Clears the entry's word at byte 16 to go with the length of 0 passed in. File 0 starts on a
    // sector bound, so the count is (0 + 0 + 2047) / 2048 = 0, and a read of 0 sectors is one that
    // every attempt reports as failed.
    SW(DIRECTORY + 4 + 24 * 0 + 16, 0);
    EXPECT_EQ(logged(DIRECT_READ, 0, DEST, 0, WORD_OUT), 0u);
    EXPECT_EQ(LW(WORD_OUT), 0u);
    EXPECT_EQ(reads, std::vector<int32_t>(75, 0));
    std::string want = "direct read\n";
    // The retry line is printed between attempts, so 75 attempts leave 74 of them, and the last
    // failure prints the closing line instead.
    for (int i = 1; i <= 74; i++) want += "retry " + std::to_string(i) + "\n";
    want += "direct gave up 75\n";
    EXPECT_EQ(kernel_console(), want);
}

TEST_F(GameFiles, DirectReadStatusGivesUpAfterSeventyFiveErrors) {
    // Sets by hand the flag that a direct read leaves behind. Without it the status routine
    // answers 0 and does not ask the drive, and the fake below would not be called.
    SB(DIRECT_FLAG, 1);
    int calls = 0;
    sandbox_fake(CD_READ_SYNC, [&calls](const sandbox_args&) {
        calls++;
        R[2] = 0xFFFFFFFFu;
    });
    EXPECT_EQ(logged(DIRECT_STATUS), 0xFFFFFFFFu);
    EXPECT_EQ(calls, 75);
    EXPECT_EQ(kernel_console(), "status gave up\n");
    // Errors that clear in time are not reported.
    calls = 0;
    // Fails 73 times and answers 0 on the 74th call, which is within the limit of 75, so the
    // caller sees success and the console stays empty.
    sandbox_fake(CD_READ_SYNC, [&calls](const sandbox_args&) { R[2] = ++calls < 74 ? 0xFFFFFFFFu : 0; });
    EXPECT_EQ(logged(DIRECT_STATUS), 0u);
    EXPECT_EQ(kernel_console(), "");
}

TEST_F(GameFiles, RefusedCommandsAndEndlessStatusesAreBounded) {
    start_up();
    open_screens();
    // A drive that refuses every command: the position gives up after 75 tries with a line
    // in the log, and the direct read gives up on its drive mode.
    sandbox_fake(CD_CONTROL, [this](const sandbox_args& a) {
        commands.push_back(a.a[0]);
        R[2] = 0;
    });
    commands.clear();
    EXPECT_EQ(logged(SET_POSITION, 4, 0), 0u);
    EXPECT_EQ(commands, std::vector<uint32_t>(75, 2));
    EXPECT_NE(log.find("filesys: CD command 2 refused 75 times"), std::string::npos) << log;
    EXPECT_EQ(vblanks.back(), 3u) << "the wait still follows";
    commands.clear();
    EXPECT_EQ(logged(DIRECT_READ, 4, DEST, 9000, WORD_OUT), 0u);
    // All 75 commands are the drive mode. The direct read stops there and sends no position
    // command, because a transfer needs both to have been accepted.
    EXPECT_EQ(commands, std::vector<uint32_t>(75, 14));
    EXPECT_NE(log.find("filesys: CD command 14 refused 75 times"), std::string::npos) << log;

    // A read status that never reads complete: each wait ends after its polls and the
    // pass's checksum decides.
    sandbox_fake(CD_CONTROL, [](const sandbox_args& a) {
        R[4] = a.a[0];
        R[5] = a.a[1];
        R[6] = a.a[2];
        hle_CdControl();
    });
    int polls = 0;
    sandbox_fake(CD_READ_SYNC, [&polls](const sandbox_args&) {
        polls++;
        R[2] = 1;
    });
    EXPECT_EQ(logged(READ_FILE, 3, DEST, 100), 100u);
    // The total of 65537 polls belongs to a single wait: the file's 100 bytes come in one piece,
    // and its matching checksum means that no second pass is made.
    EXPECT_EQ(polls, 65537);
    EXPECT_NE(log.find("filesys: CD read not complete after 65536 status polls (status 1)"), std::string::npos) << log;
    EXPECT_EQ(guest_read(DEST, 100), file_bytes(0, 3, 100)) << "the data had arrived";
}

TEST_F(GameFiles, SetPositionPlacesFromTheBaseSectorOfTheLevel) {
    start_up();
    open_screens();
    std::vector<uint32_t> sectors;
    sandbox_fake(CD_CONTROL, [&sectors](const sandbox_args& a) {
        uint32_t p = a.a[1];
        // The position arrives as minute, second and frame bytes in BCD, with 75 frames to the
        // second and 150 frames before sector 0. Bytes 00 15 25 give (0 * 60 + 15) * 75 + 25 - 150
        // = 1000.
        auto bcd = [](uint32_t b) { return (b >> 4) * 10 + (b & 15); };
        sectors.push_back((bcd(LBU(p)) * 60 + bcd(LBU(p + 1))) * 75 + bcd(LBU(p + 2)) - 150);
        R[2] = 1;
    });
    EXPECT_EQ(call(SET_POSITION, 4, 0), 1u);
    EXPECT_EQ(call(SET_POSITION, 4, 3), 1u);
    uint32_t first = 1000 + df.file_at(0, 4) / 2048;
    EXPECT_EQ(sectors, (std::vector<uint32_t>{first, first + 3}));
    call(TOP_LEVEL);
    sectors.clear();
    // At the top level the handle names a package, and its sector counts from the start of the
    // data file. PACKAGE_SECTOR still holds the package opened earlier, so using it as the base
    // here would give a different sector.
    call(SET_POSITION, 1, 0);
    EXPECT_EQ(sectors, (std::vector<uint32_t>{1000 + df.packages[1].offset / 2048}));
}

} // namespace

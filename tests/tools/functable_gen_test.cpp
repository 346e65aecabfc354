// The dispatch-table generator: what it accepts, what fails the build, and what it writes.
#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "generated/test_paths.h"
#include "tests/support/tempdir.h"

namespace {

// The result of one generator run: its exit status, its captured text, and the table and report
// read back after it ended. The tests search these strings for fragments, so they fix the named
// lines of the output and not its whole layout.
struct gen_result {
    int status;
    std::string output;
    std::string table;
    std::string report;
};

// Lays out a complete input in the caller's directory, runs the generator and reads its files
// back. The tool gets the folder recomp/, not the single files, so finding the sources is part of
// what is tested. With an empty `files` nothing is written under recomp/, yet the folder is still
// passed.
gen_result generate(const temp_dir& d, const std::string& entries, const std::vector<std::pair<std::string, std::string>>& files) {
    write_file(d.file("entries.txt"), entries);
    for (const auto& [name, text] : files) write_file(d.file("recomp/" + name), text);
    gen_result r;
    r.status = run_command(std::string(SK_BINARY_DIR "/functable_gen") + " --entries " + d.file("entries.txt") +
                               " --out " + d.file("table.cpp") + " --report " + d.file("report.txt") + " " +
                               d.file("recomp"),
                           &r.output);
    r.table = read_file(d.file("table.cpp"));
    r.report = read_file(d.file("report.txt"));
    return r;
}

// Three expected addresses, in bare lower-case hex under a comment line. The counts in the tests
// below (3 slots, "1 of 3 expected") come from this list, so an added address changes them too.
const char* ENTRIES = "# expected\n80010000\n80010010\n80020000\n";

// b.cpp holds the higher address and calls 80010010, which no source defines. One input thus gives
// two table rows, one slot left on its trap and one line in the report.
TEST(FunctableGen, WritesAscendingTableSlotsAndTraps) {
    temp_dir d;
    auto r = generate(d, ENTRIES,
                      {{"b.cpp", "void F_80020000(void) { ENTRY(80020000);\n    CALL(80010010);\n}\n"},
                       {"a.cpp", "void F_80010000(void) { ENTRY(80010000);\n}\n"}});
    ASSERT_EQ(r.status, 0) << r.output;
    size_t first = r.table.find("{0x80010000u, &psx_fn_80010000");
    size_t second = r.table.find("{0x80020000u, &psx_fn_80020000");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second) << "the table is ascending whatever the file order";
    EXPECT_NE(r.table.find("psx_functable_gen_n = 2u"), std::string::npos);
    // A slot is a function pointer variable. The one for an address without a definition starts at
    // its trap, so a call through it still has a target.
    EXPECT_NE(r.table.find("void (*psx_fn_80010010)(void) = trap_80010010;"), std::string::npos);
    EXPECT_NE(r.table.find("psx_untranslated_slot(0x80010010u)"), std::string::npos);
    EXPECT_NE(r.table.find("uint32_t psx_prof_80020000;"), std::string::npos);
    EXPECT_EQ(r.table.find("psx_prof_80010010"), std::string::npos) << "no counter for an unwritten function";
    // 80010000 and 80020000 are defined, which makes 2. The body of F_80020000 calls 80010010,
    // which is the 1 called but not defined, and it is also the 1 missing of the 3 addresses in
    // ENTRIES.
    EXPECT_NE(r.report.find("2 defined, 1 called but not defined, 1 of 3 expected not defined"), std::string::npos)
        << r.report;
    EXPECT_NE(r.report.find("called, not defined: 80010010"), std::string::npos);
}

// One run writes the full table, the empty table and the slot header. Later runs of the same
// command check which of the three are touched.
TEST(FunctableGen, EmptyTableKeepsEverySlotAsATrapAndTheHeaderDeclaresThem) {
    temp_dir d;
    write_file(d.file("entries.txt"), ENTRIES);
    write_file(d.file("recomp/a.cpp"), "void F_80010000(void) { ENTRY(80010000);\n}\n");
    std::string cmd = std::string(SK_BINARY_DIR "/functable_gen") + " --entries " + d.file("entries.txt") + " --out " +
                      d.file("table.cpp") + " --empty-out " + d.file("empty.cpp") + " --slots-header " +
                      d.file("slots.h") + " " + d.file("recomp");
    std::string out;
    ASSERT_EQ(run_command(cmd, &out), 0) << out;
    std::string empty = read_file(d.file("empty.cpp")), slots = read_file(d.file("slots.h"));
    EXPECT_NE(empty.find("psx_functable_gen_n = 0u"), std::string::npos);
    // a.cpp does define F_80010000, so a trap here shows that the empty table ignores definitions
    // that the full table would use.
    EXPECT_NE(empty.find("void (*psx_fn_80010000)(void) = trap_80010000;"), std::string::npos)
        << "the empty table has no functions, only traps";
    // Slots are counted from the entry list, not from the definitions: 0 functions but still 3
    // slots.
    EXPECT_NE(empty.find("psx_slots_gen_n = 3u"), std::string::npos);
    for (const char* a : {"80010000", "80010010", "80020000"})
        EXPECT_NE(slots.find(std::string("extern void (*psx_fn_") + a + ")(void);"), std::string::npos) << a;
    // A second run with nothing changed rewrites nothing, so nothing is rebuilt.
    struct stat before[3], after[3];
    const std::string files[3] = {d.file("table.cpp"), d.file("empty.cpp"), d.file("slots.h")};
    for (int i = 0; i < 3; i++) ::stat(files[i].c_str(), &before[i]);
    ::usleep(20000);
    // The 20 ms pause before this run gives a rewritten file a later modification time. Without it
    // a rewrite could fall on the same timestamp and go unnoticed.
    ASSERT_EQ(run_command(cmd, &out), 0) << out;
    for (int i = 0; i < 3; i++) {
        ::stat(files[i].c_str(), &after[i]);
        EXPECT_EQ(before[i].st_mtim.tv_nsec, after[i].st_mtim.tv_nsec) << files[i];
        EXPECT_EQ(before[i].st_mtim.tv_sec, after[i].st_mtim.tv_sec) << files[i];
    }
    // A new function changes the table but neither the empty table nor the slot header.
    write_file(d.file("recomp/b.cpp"), "void F_80010010(void) { ENTRY(80010010);\n}\n");
    // F_80010010 joins F_80010000, so the full table goes from 1 function to 2, while the entry
    // list, and with it the slots, stays the same.
    ASSERT_EQ(run_command(cmd, &out), 0) << out;
    struct stat table_now, empty_now, slots_now;
    ::stat(files[0].c_str(), &table_now);
    ::stat(files[1].c_str(), &empty_now);
    ::stat(files[2].c_str(), &slots_now);
    EXPECT_NE(read_file(files[0]).find("psx_functable_gen_n = 2u"), std::string::npos);
    // Compared with the time taken after the second run, so a difference could only come from the
    // third.
    EXPECT_EQ(empty_now.st_mtim.tv_nsec, after[1].st_mtim.tv_nsec);
    EXPECT_EQ(slots_now.st_mtim.tv_nsec, after[2].st_mtim.tv_nsec);
}

struct failure_case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    const char* message;
};

// Each case runs against ENTRIES and breaks one rule. A definition stays on one line, is not
// static, has a lower-case address and repeats that address in ENTRY; a call takes a bare address
// from the list.
TEST(FunctableGen, RefusesBadDefinitionsAndCalls) {
    const failure_case cases[] = {
        {"duplicate address",
         {{"a.cpp", "void F_80010000(void) { ENTRY(80010000);\n}\n"}, {"b.cpp", "void F_80010000(void) { ENTRY(80010000);\n}\n"}},
         "F_80010000 defined twice (first at"},
        {"definition over two lines", {{"a.cpp", "void F_80010000(void)\n{ ENTRY(80010000);\n}\n"}}, "malformed definition"},
        {"upper-case address", {{"a.cpp", "void F_8001000A(void) { ENTRY(8001000A);\n}\n"}}, "malformed definition"},
        {"entry of another address", {{"a.cpp", "void F_80010000(void) { ENTRY(80010010);\n}\n"}}, "malformed definition"},
        {"static definition", {{"a.cpp", "static void F_80010000(void) { ENTRY(80010000);\n}\n"}}, "malformed definition"},
        {"address not expected", {{"a.cpp", "void F_80030000(void) { ENTRY(80030000);\n}\n"}}, "F_80030000 is not an expected entry address"},
        {"call of an unexpected address", {{"a.cpp", "void F_80010000(void) { ENTRY(80010000);\n    CALL(80010014);\n}\n"}},
         "call of 80010014, which is not an expected entry address"},
        {"malformed call", {{"a.cpp", "void F_80010000(void) { ENTRY(80010000);\n    TAILCALL(0x80010010);\n}\n"}},
         "malformed call TAILCALL(0x80010010)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case: sources of an earlier case would be scanned again, and a
        // table left by one would spoil the check that nothing was written.
        temp_dir d;
        auto r = generate(d, ENTRIES, c.files);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_TRUE(r.table.empty()) << "nothing is written on failure";
    }
}

// 80030000 and 80030004 are not in ENTRIES, so reading any of them as code, from the line comment,
// the block comment or the log text, would fail the run. Status 0 therefore covers all three.
TEST(FunctableGen, CommentsAndLogTextsAreNotCode) {
    temp_dir d;
    auto r = generate(d, ENTRIES,
                      {{"a.cpp",
                        "// void F_80030000(void) { ENTRY(80030000); an old note\n"
                        "/* CALL(80030000)\n   void F_80030004(void) */\n"
                        "void F_80010000(void) { ENTRY(80010000);\n"
                        "    psx_trace(\"CALL(80030000) is not a call\\n\");\n}\n"}});
    EXPECT_EQ(r.status, 0) << r.output;
}

// Both messages are expected from one run, so the generator must go on after the first bad line. G
// is no hex digit, which makes the third line malformed.
TEST(FunctableGen, RefusesABadEntriesList) {
    temp_dir d;
    auto r = generate(d, "80010000\n80010000\n8001000G\n", {});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("address listed twice: 80010000"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("not an entry address"), std::string::npos) << r.output;
}

TEST(FunctableGen, EmptySourcesGiveAnEmptyTable) {
    temp_dir d;
    auto r = generate(d, ENTRIES, {});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.table.find("psx_functable_gen_n = 0u"), std::string::npos);
    EXPECT_NE(r.table.find("psx_slots_gen_n = 3u"), std::string::npos);
}

TEST(FunctableGen, ProjectEntriesAreAscendingAndComplete) {
    // The committed list: sorted, unique, 4-aligned, inside the program's text.
    std::string text = read_file(SK_SOURCE_DIR "/recomp/entries.txt");
    std::istringstream in(text);
    std::string line;
    // Starting at 0 lets the first address pass; from then on the strict comparison catches a
    // wrong order and a duplicate alike.
    uint32_t prev = 0;
    int n = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        uint32_t a = (uint32_t)std::stoul(line, nullptr, 16);
        EXPECT_GT(a, prev) << line;
        // The low two bits must be clear: 0x80010014 & 3 is 0, while 0x80010016 & 3 would be 2.
        EXPECT_EQ(a & 3, 0u) << line;
        EXPECT_GE(a, 0x80010000u);
        EXPECT_LE(a, 0x800C3010u);
        prev = a;
        n++;
    }
    // A lower bound and not an exact count, so the list may grow but a truncated one fails.
    EXPECT_GE(n, 2100);
}

} // namespace

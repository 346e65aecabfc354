// The check that translated code copies no executable data into host code.
#include <gtest/gtest.h>

#include "generated/test_paths.h"
#include "tests/support/tempdir.h"

namespace {

// Lints one source without any option, so neither entry addresses nor manifests are known to the
// tool. The directory goes when the function returns, and only the status and the text in `out`
// remain. The signature is the one expect_refused calls.
int lint(const std::string& source, std::string* out) {
    temp_dir d;
    write_file(d.file("x.cpp"), source);
    return run_command(std::string(SK_BINARY_DIR "/recomp_lint ") + d.file("x.cpp"), out);
}

// A planted source and what the lint must print for it.
struct refused_case {
    const char* name;
    const char* source;
    const char* message;
};

// Each case's source fails the lint with its message as the one problem.
template <typename Lint, size_t N> void expect_refused(const refused_case (&cases)[N], Lint lint) {
    // The array comes by reference so that its length N is deduced from the table. Lint can be any
    // callable that takes a source and a string pointer and returns the exit status; the tests
    // pass both plain functions and a lambda.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        EXPECT_EQ(lint(c.source, &out), 1);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // The count keeps a case honest: a source that also broke a second rule would report more
        // problems, so a new case must be clean in all other respects.
        EXPECT_NE(out.find("1 problem(s)"), std::string::npos) << out;
    }
}

// Holds what lies just inside the rules: an initialiser of exactly 16 elements, a nested one, a
// character constant, an include path in quotes, and texts passed straight to log calls, one of
// them in two adjacent pieces. The comment line has 17 elements and a quoted text, and would fail
// if comments were read as code.
TEST(RecompLint, AcceptsLogTextsSmallInitialisersAndCharacterConstants) {
    std::string out;
    EXPECT_EQ(lint("#include \"runtime/guest/guest.h\"\n"
                   "static const uint32_t t[16] = {1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16};\n"
                   "void F_80010000(void) { ENTRY(80010000);\n"
                   "    if (R[4] >= 'a') psx_trace(\"x %d\\n\", 1);\n"
                   "    psx_fatal(\"no \" \"way\");\n"
                   "    psx_untranslated(0x80010000u, \"salto en delay slot\");\n"
                   "    uint32_t m[2][2] = {{1, 2}, {3, 4}};\n"
                   "    // \"a comment is not code\" {1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17}\n"
                   "}\n",
                   &out),
              0)
        << out;
}

// 17 elements is the first size refused, one above the 16 accepted in the test before. The count
// is taken from the braces, since t[] gives no size, and it carries on over line ends; the comma
// after the 20th element adds none. In the nested case the outer psx_trace excuses its own text
// but not the one handed to g.
TEST(RecompLint, RefusesCopiedData) {
    const refused_case cases[] = {
        {"table of 17", "static const uint8_t t[] = {0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16};\n", "initialiser of 17 elements"},
        {"table over lines", "const int t[20] = {\n 1, 2, 3, 4, 5,\n 6, 7, 8, 9, 10,\n 11, 12, 13, 14, 15,\n 16, 17, 18, 19, 20,\n};\n",
         "initialiser of 20 elements"},
        {"digit string", "static const char* d = \"0123456789abcdef\";\n", "string literal outside a log text"},
        {"string argument", "void f(void) { puts(\"menu\"); }\n", "string literal outside a log text"},
        {"string nested in a log call", "void f(void) { psx_trace(\"%s\", g(\"x\")); }\n", "string literal outside a log text"},
    };
    expect_refused(cases, lint);
}

// With the entry list and the manifests: numbers that are registers, or guest addresses that
// a manifest names or no manifest names, are refused; entry addresses pass.
int lint_with_data(const std::string& source, std::string* out) {
    // The data the lint compares with. x_state is four u32 words, so it covers 0x800C0000 to
    // 0x800C000F, and x_bound names a single address. The entry 800a0040 is in lower case here,
    // while a test below writes it as 0x800A0040u, so the comparison must be by value and not by
    // spelling.
    temp_dir d;
    write_file(d.file("entries.txt"), "# expected\n80010000\n800a0040\n");
    write_file(d.file("m/lib_x.manifest"),
               "# test manifest\n"
               "x_state | 0x800C0000 | u32 | 4 | four state words\n"
               "x_bound | 0x80100000 | addr | 1 | a region's end\n");
    write_file(d.file("src/x.cpp"), source);
    // Unlike lint(), this passes the folder src/ and not the file in it, so the search for sources
    // is covered too.
    return run_command(std::string(SK_BINARY_DIR "/recomp_lint --entries ") + d.file("entries.txt") +
                           " --manifests " + d.file("m") + " " + d.file("src"),
                       out);
}

TEST(RecompLint, RefusesRegisterLiteralsAndAddressesThatAManifestNames) {
    // The top three address bits select a mirror of the same memory and are ignored in the lookup:
    // 0xBF801070 and 0x9F8010A8 are 0x1F801070 and 0x1F8010A8, and 0xA00C0004 is 0x800C0004, that
    // is x_state+4. Offsets are in bytes, so 0x800C0008 is x_state+8, its third word. The last
    // case is an address in guest memory that no item covers; translated code may not write that
    // as a number either.
    const refused_case cases[] = {
        {"GPU status register", "uint32_t f() { return LW(0x1F801814u); }\n", "0x1F801814 is a hardware register"},
        {"uncached register", "void f() { SW(0xBF801070, 0); }\n", "0xBF801070 is a hardware register"},
        {"cached mirror", "void f() { SW(0x9F8010A8u, 0); }\n", "0x9F8010A8 is a hardware register"},
        {"scratchpad", "void f() { SW(0x1F8003E4u, 0); }\n", "0x1F8003E4 is a scratchpad address"},
        {"manifest item as a number", "uint32_t f() { return LW(0x800C0000u); }\n", "0x800C0000 is x_state in a manifest"},
        {"inside a manifest item", "uint32_t f() { return LW(0x800C0008u); }\n", "0x800C0008 is x_state+8 in a manifest"},
        {"addr item as a number", "uint32_t b = 0x80100000u;\n", "0x80100000 is x_bound in a manifest"},
        {"uncached form of an item", "uint32_t f() { return LW(0xA00C0004u); }\n", "0xA00C0004 is x_state+4"},
        {"unnamed guest address", "uint32_t f() { return LW(0x8013A318u); }\n", "0x8013A318 is a guest address that no manifest names"},
    };
    expect_refused(cases, lint_with_data);
}

// The other side of the previous test. 0x800A0040 and 0x80010000 are listed entries. The masks and
// colours are large numbers that must not be taken for guest addresses, and 0x80000000 passes
// although it has the same top bits as one. The register's address in a comment and in a log text
// is not code.
TEST(RecompLint, AcceptsEntryAddressesNamesAndPlainNumbers) {
    std::string out;
    EXPECT_EQ(lint_with_data("constexpr uint32_t RUNNER = 0x800A0040u; // an entry\n"
                             "uint32_t mask = 0x80000000u, field = 0x00FFFFFFu, colour = 0x00808080u;\n"
                             "uint32_t top = 0xFF000000u, gte = 0x0280030u;\n"
                             "// 0x1F801814 in a comment is no code\n"
                             "void f() { psx_trace(\"at 0x1F801814\\n\"); CALL_RA(80010000, 0x80010000u); }\n",
                             &out),
              0)
        << out;
}

// Three faults in the manifest, all expected from one run. a_table is 4 words from 0x800C0000 and
// ends before 0x800C0010, so b_table at 0x800C0008 lies inside it. The second a_table has an
// address of its own, so only its name clashes.
TEST(RecompLint, RefusesABrokenManifest) {
    temp_dir d;
    write_file(d.file("m/a.manifest"), "a_table | 0x800C0000 | u32 | 4 | a table\n"
                                       "b_table | 0x800C0008 | u32 | 1 | inside a_table\n"
                                       "a_table | 0x800D0000 | u8 | 1 | named twice\n"
                                       "regs | 0x1F801810 | u32 | 2 | the GPU's registers\n");
    // A source with nothing to report, so the failure must come from the manifest alone.
    write_file(d.file("src/x.cpp"), "int x;\n");
    std::string out;
    EXPECT_EQ(run_command(std::string(SK_BINARY_DIR "/recomp_lint --manifests ") + d.file("m") + " " + d.file("src"), &out),
              1);
    EXPECT_NE(out.find("items overlap: a_table and b_table"), std::string::npos) << out;
    EXPECT_NE(out.find("item named twice: a_table"), std::string::npos) << out;
    EXPECT_NE(out.find("regs: a hardware register is no item"), std::string::npos) << out;
}

// a.cpp has only includes that are allowed and a forbidden one in a comment; b.h and c.cpp each
// have one that is refused. A header generated from a manifest under recomp/ counts as translated
// code too. The spaces around the # in b.h are legal C++ and must not hide the include.
TEST(RecompLint, RefusesARuntimeFileThatIncludesTranslatedCode) {
    temp_dir d;
    write_file(d.file("rt/core/a.cpp"), "#include \"runtime/guest/guest.h\"\n#include <cstdio>\n// #include \"recomp/x.h\" in a comment\n");
    write_file(d.file("rt/gfx/b.h"), "#pragma once\n  #  include \"recomp/game/records/actor_record.h\"\n");
    write_file(d.file("rt/audio/c.cpp"), "#include \"generated/recomp/lib/gpu/lib_gpu.h\"\n");
    std::string out;
    EXPECT_EQ(run_command(std::string(SK_BINARY_DIR "/recomp_lint --runtime ") + d.file("rt"), &out), 1) << out;
    // The file's name may not appear at all, since a single mention would mean that one of its
    // three lines was taken for a violation.
    EXPECT_EQ(out.find("a.cpp"), std::string::npos) << out;
    EXPECT_NE(out.find("b.h:2: the runtime includes recomp/game/records/actor_record.h"), std::string::npos) << out;
    EXPECT_NE(out.find("c.cpp:1: the runtime includes generated/recomp/lib/gpu/lib_gpu.h"), std::string::npos) << out;
}

// A cycle between the runtime's folders is named with the includes that close it; includes
// inside a folder, of other kinds of path and in one direction only are no cycle.
TEST(RecompLint, RefusesRuntimeFoldersThatIncludeEachOther) {
    // The first tree runs one way only: shell includes gfx and base, and gfx includes base.
    // base/a.h includes a header of its own folder, which is no edge. runtime/base/b.h and
    // generated/x.h are never written, so the check must work from the text of the include lines.
    temp_dir d;
    write_file(d.file("rt/base/a.h"), "#pragma once\n#include <cstdint>\n#include \"runtime/base/b.h\"\n");
    write_file(d.file("rt/gfx/mesh.h"), "#pragma once\n#include \"runtime/base/a.h\"\n#include \"generated/x.h\"\n");
    write_file(d.file("rt/shell/main.cpp"), "#include \"runtime/gfx/mesh.h\"\n#include \"runtime/base/a.h\"\n");
    std::string out;
    const std::string lint_folders = std::string(SK_BINARY_DIR "/recomp_lint --folders ") + d.file("rt");
    EXPECT_EQ(run_command(lint_folders, &out), 0) << out;

    // This file alone adds only the edge from tracks to gfx; the next one adds the way back and
    // closes the cycle.
    write_file(d.file("rt/tracks/records.h"), "#pragma once\n#include \"runtime/gfx/mesh.h\"\n");
    // The file lies in gfx/skr but counts as gfx: the folder that matters is the first one below
    // the given root.
    write_file(d.file("rt/gfx/skr/draw.cpp"), "#include \"runtime/base/a.h\"\n  # include \"runtime/tracks/records.h\"\n");
    // The same folder with a slash at its end. The expected paths below have a single slash after
    // the root, so this spelling must neither double it nor shift where the folder name begins.
    EXPECT_EQ(run_command(lint_folders + "/", &out), 1) << out;
    EXPECT_NE(out.find("the runtime's folders gfx, tracks include each other"), std::string::npos) << out;
    EXPECT_NE(out.find("gfx -> tracks: " + d.file("rt") + "/gfx/skr/draw.cpp:2"), std::string::npos) << out;
    EXPECT_NE(out.find("tracks -> gfx: " + d.file("rt") + "/tracks/records.h:2"), std::string::npos) << out;
    // base and shell are connected to the cycle but are not part of it. Naming their edges would
    // point to includes that need no change.
    for (const char* edge : {"base ->", "-> base", "shell ->"}) EXPECT_EQ(out.find(edge), std::string::npos) << out;
}

// The folder rule of the build on a small source tree: a folder includes its own headers, the
// contract and the folders its library's DEPS name; each planted include outside that is
// refused with the library that lacks the name, and the tree without it passes.
TEST(RecompLint, RefusesAnIncludeThatItsFoldersDepsDoNotName) {
    // Pairs of path and text for a tree that keeps the rule. The CMakeLists.txt has the forms the
    // tool must read: a library in a comment, a call over two lines with its DEPS on the second, a
    // folder behind ${CMAKE_SOURCE_DIR}, and DEPS that are no library of the project. Its line
    // numbers appear in the expected messages (sk_core on 3, sk_gfx on 4), so a line added above
    // them changes those. Some included headers, such as runtime/gfx/gpu.h, are not in the tree:
    // the path alone decides.
    const char* const tree[][2] = {
        {"CMakeLists.txt", "# sk_library(sk_net runtime/net DEPS sk_core) in a comment is no library\n"
                           "sk_library(sk_platform runtime/platform DEPS Threads::Threads ${CMAKE_DL_LIBS})\n"
                           "sk_library(sk_core runtime/core DEPS sk_platform)\n"
                           "sk_library(sk_gfx runtime/gfx\n"
                           "           DEPS sk_core PkgConfig::SDL2) # the renderer\n"
                           "sk_library(sk_shell ${CMAKE_SOURCE_DIR}/runtime/shell DEPS sk_gfx sk_core sk_platform)\n"},
        {"runtime/guest/guest.h", "#pragma once\n#include <cstdint>\n#include \"generated/recomp_slots.h\"\n"},
        {"runtime/guest/gte.h", "#pragma once\n#include \"runtime/guest/guest.h\"\n"},
        {"runtime/platform/files.h", "#pragma once\n#include <cstdio>\n"},
        {"runtime/core/cpu.h", "#pragma once\n#include \"runtime/guest/guest.h\"\n#include \"runtime/platform/files.h\"\n"},
        {"runtime/gfx/gpu.cpp", "#include \"runtime/core/cpu.h\"\n#include \"runtime/gfx/skr/gl.h\"\n"
                                "// #include \"runtime/shell/shell.h\" in a comment\n"},
        {"runtime/gfx/skr/gl.h", "#pragma once\n#include \"runtime/gfx/gpu.h\"\n#include \"runtime/guest/gte.h\"\n"},
        {"runtime/shell/main.cpp", "#include \"runtime/gfx/skr/gl.h\"\n#include \"runtime/platform/files.h\"\n#include <SDL.h>\n"},
        {"recomp/game/world/cell.cpp", "#include \"generated/recomp/game/world/game_world.h\"\n"
                                       "#include \"recomp/game/world/world_shared.h\"\n#include \"runtime/guest/gte.h\"\n"},
    };
    // Writes the tree afresh into the directory of each run, so that no planted file is left over
    // for the next case.
    const auto plant_tree = [&](const temp_dir& d) {
        for (const auto& f : tree) write_file(d.file("src/") + f[0], f[1]);
    };
    // Each case adds one file to the tree. DEPS count only when named directly: sk_gfx reaches
    // sk_platform through sk_core and is still refused. A path is resolved before it is judged, so
    // runtime/core/../shell/shell.h is a header of shell. Folders are compared by whole names, so
    // shellx is not covered by the library of shell, and net has no library because its only
    // sk_library is in a comment. The last two cases guard the contract: runtime/guest may not
    // include the runtime, and translated code may include nothing else of it.
    const struct {
        const char* name;
        const char* file;
        const char* source;
        const char* message;
    } cases[] = {
        {"a library its DEPS reach only through another", "runtime/gfx/skr/draw.cpp",
         "#include \"runtime/core/cpu.h\"\n  #  include \"runtime/platform/files.h\"\n",
         "gfx/skr/draw.cpp:2: includes runtime/platform/files.h of sk_platform, which the DEPS of sk_gfx (CMakeLists.txt:4) "
         "do not name"},
        {"a library above it", "runtime/core/bus.cpp", "#include \"runtime/gfx/skr/gl.h\"\n",
         "core/bus.cpp:1: includes runtime/gfx/skr/gl.h of sk_gfx, which the DEPS of sk_core (CMakeLists.txt:3) do not name"},
        {"a path that climbs into another folder", "runtime/core/dma.h", "#pragma once\n#include \"runtime/core/../shell/shell.h\"\n",
         "core/dma.h:2: includes runtime/shell/shell.h of sk_shell, which the DEPS of sk_core"},
        {"a folder with no library", "runtime/net/netplay.cpp", "#include \"runtime/core/cpu.h\"\n",
         "no sk_library(...) of CMakeLists.txt takes runtime/net/"},
        {"a folder whose name starts with a library's", "runtime/shellx/a.cpp", "#include \"runtime/core/cpu.h\"\n",
         "no sk_library(...) of CMakeLists.txt takes runtime/shellx/"},
        {"an include of a folder with no library", "runtime/shell/lobby.cpp", "#include \"runtime/net/netplay.h\"\n",
         "shell/lobby.cpp:1: includes runtime/net/netplay.h, whose folder no sk_library(...) of CMakeLists.txt takes"},
        {"the contract including the runtime", "runtime/guest/hooks.h", "#pragma once\n#include \"runtime/core/cpu.h\"\n",
         "guest/hooks.h:2: the contract of translated code (runtime/guest/) includes runtime/core/cpu.h"},
        {"translated code including the renderer", "recomp/game/cars/part_queue.cpp",
         "#include \"runtime/guest/gte.h\"\n#include \"runtime/gfx/precise.h\"\n",
         "part_queue.cpp:2: translated code includes runtime/gfx/precise.h: of the runtime it includes only its contract"},
    };
    {
        // The tree without any planted file has to pass first. Otherwise a failure below could
        // come from the tree and not from the file under test.
        temp_dir d;
        plant_tree(d);
        std::string out;
        EXPECT_EQ(run_command(std::string(SK_BINARY_DIR "/recomp_lint --deps ") + d.file("src/CMakeLists.txt"), &out), 0) << out;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir d;
        plant_tree(d);
        // None of the planted paths is in the tree already, so this adds a file and replaces none.
        write_file(d.file("src/") + c.file, c.source);
        std::string out;
        // The option takes the path of the CMakeLists.txt, and the tool finds runtime/ and recomp/
        // beside it.
        EXPECT_EQ(run_command(std::string(SK_BINARY_DIR "/recomp_lint --deps ") + d.file("src/CMakeLists.txt"), &out), 1);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // One problem for one planted include: a file in a folder without a library is reported
        // for the folder and not a second time for what it includes.
        EXPECT_NE(out.find("1 problem(s)"), std::string::npos) << out;
    }
}

// The directory stays empty. Without its libraries the rule has nothing to check against, and that
// must be an error and not a pass.
TEST(RecompLint, RefusesAMissingCMakeListsForTheFolderRule) {
    temp_dir d;
    std::string out;
    EXPECT_EQ(run_command(std::string(SK_BINARY_DIR "/recomp_lint --deps ") + d.file("CMakeLists.txt"), &out), 1);
    EXPECT_NE(out.find("CMakeLists.txt: cannot read"), std::string::npos) << out;
}

// With the manifests, a runtime file that writes a manifest's address as a number is refused
// with the name to write; unnamed guest addresses, other numbers, comments and texts pass.
TEST(RecompLint, RefusesARuntimeLiteralOfAManifestsAddress) {
    // Gives --manifests and --runtime together, which turns on the check of address literals in
    // runtime files. x_clock_slot lies inside x_services: 0x8011DF28 + 184 is 0x8011DFE0. The
    // manifest is still accepted, so an addr item may share memory with another item, while the
    // two u32 tables of the broken manifest above may not.
    const auto lint_runtime = [](const std::string& source, std::string* out) {
        temp_dir d;
        write_file(d.file("m/game_x.manifest"),
                   "x_machine | 0x800C5BDC | u8 | 24 | a state machine\n"
                   "x_profiles | 0x800D2764 | u32 | 2 | two profile words\n"
                   "x_names | 0x800C5D8C | addr | 1 | a table the catalog relocates\n"
                   "x_services | 0x8011DF28 | u32 | 63 | a service table\n"
                   "x_clock_slot | 0x8011DFE0 | addr | 1 | its slot +184\n");
        write_file(d.file("rt/shell/x.h"), source);
        return run_command(std::string(SK_BINARY_DIR "/recomp_lint --manifests ") + d.file("m") + " --runtime " + d.file("rt"),
                           out);
    };
    // An address inside an item is reported with its byte offset: 0x800D2768 is x_profiles+4, the
    // second word, and 0x800C5BF3 is x_machine+23, the last of its 24 bytes. Where two items cover
    // an address, the one that starts there gives the name, so 0x8011DFE0 is x_clock_slot and not
    // x_services+184. In the last case 0x800C04AC belongs to no item and passes, which keeps the
    // count at one problem.
    const refused_case cases[] = {
        {"an item's start", "constexpr uint32_t MACHINE = 0x800C5BDCu; // the machine\n",
         "x.h:1: 0x800C5BDC is x_machine in a manifest: write it as GUEST_X_MACHINE (generated/guest_names.h)"},
        {"inside an item", "#pragma once\nconstexpr uint32_t SECOND = 0x800D2768u;\n",
         "x.h:2: 0x800D2768 is x_profiles+4 in a manifest: write it as GUEST_X_PROFILES + 4"},
        {"an addr item, uncached", "uint32_t t = LW(0xA00C5D8C + 4 * car);\n", "0xA00C5D8C is x_names in a manifest"},
        {"an item's start inside another item", "uint32_t slot = 0x8011DFE0u;\n",
         "0x8011DFE0 is x_clock_slot in a manifest: write it as GUEST_X_CLOCK_SLOT "},
        {"in a preprocessor line", "#define PROFILES 0x800D2764u\n", "0x800D2764 is x_profiles in a manifest"},
        {"in an initialiser", "const uint32_t words[] = {0x800C04ACu, 0x800C5BF3u};\n", "0x800C5BF3 is x_machine+23"},
    };
    expect_refused(cases, lint_runtime);
    std::string out;
    // Near misses that must pass. 0x8006BAAC has no name in a manifest, which is allowed in the
    // runtime but refused in translated code. 0x800C5BF4 is one past the end of x_machine,
    // 0x000C5BDC has only the low digits of its address, and 0x800C5BDC0 starts with the digits of
    // an address but is a longer number. The constant '"' must not be taken for the start of a
    // text.
    EXPECT_EQ(lint_runtime("constexpr uint32_t POST_EVENT = 0x8006BAACu;   // a routine no manifest names\n"
                           "constexpr uint32_t END = 0x800C5BF4u, MASK = 0x80000000u, LOW = 0x000C5BDCu;\n"
                           "// 0x800C5BDC in a comment\n/* 0x800D2764 */\n"
                           "void f() { psx_log(\"at 0x800C5BDC\\n\"); char q = '\"'; uint32_t m = 0x800C5BDC0u; }\n",
                           &out),
              0)
        << out;
}

} // namespace

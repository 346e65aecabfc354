// The generator of named guest addresses: a header per manifest, typed by the item's type.
#include <gtest/gtest.h>

#include "generated/test_paths.h"
#include "tests/support/tempdir.h"

namespace {

// Writes one manifest at a fixed path below src/ and runs the generator over src/recomp. The
// header's place follows from the manifest's path relative to --source-dir, so
// recomp/lib/x/lib_x.manifest becomes gen/recomp/lib/x/lib_x.h. Returns the exit status; the
// tool's messages go to `out`.
int generate(const temp_dir& d, const std::string& manifest, std::string* out) {
    write_file(d.file("src/recomp/lib/x/lib_x.manifest"), manifest);
    return run_command(std::string(SK_BINARY_DIR "/manifest_gen --source-dir ") + d.file("src") + " --out-dir " +
                           d.file("gen") + " " + d.file("src/recomp"),
                       out);
}

// manifest_gen over the game's manifests (src/recomp) and a test's own (src/tests), writing the
// one file that `option` names (gen/NAME).
int generate_file(const temp_dir& d, const std::string& option, const std::string& name, std::string* out) {
    // Both folders are passed on purpose: the tests below check that the items from src/tests stay
    // out of the file, which they could not show if that folder were never read.
    return run_command(std::string(SK_BINARY_DIR "/manifest_gen --source-dir ") + d.file("src") + " --out-dir " +
                           d.file("gen") + " " + option + " " + d.file("gen/" + name) + " " + d.file("src/recomp") + " " +
                           d.file("src/tests"),
                       out);
}

// One item for each way a type is written: unsigned, signed, char and addr, with and without the
// optional sixth field. The expected lines carry only address and count, so initial values do not
// change a declaration. The 16 digits also fill their count of 16 exactly, which is accepted
// without room for a terminator.
TEST(ManifestGen, WritesATypedGlobalPerItemNamedInUpperCase) {
    temp_dir d;
    std::string out;
    ASSERT_EQ(generate(d,
                       "# globals\n"
                       "blank_counter | 0x800C86B4 | u32 | 1 | blanks since the set-up\n"
                       "started | 0x800C66D4 | u16 | 1 | started flag\n"
                       "offsets | 0x800C1000 | i8 | 6 | analogue offsets | 1 -2 3 -4 5 -6\n"
                       "digits | 0x800D04D8 | char | 16 | digit characters | \"0123456789abcdef\"\n"
                       "bss_end | 0x80143B44 | addr | 1 | end of the zero-initialised data\n",
                       &out),
              0)
        << out;
    std::string h = read_file(d.file("gen/recomp/lib/x/lib_x.h"));
    EXPECT_NE(h.find("#include \"runtime/guest/fields.h\""), std::string::npos);
    EXPECT_NE(h.find("constexpr guest_var<uint32_t> BLANK_COUNTER{0x800C86B4u, 1};"), std::string::npos) << h;
    EXPECT_NE(h.find("constexpr guest_var<uint16_t> STARTED{0x800C66D4u, 1};"), std::string::npos);
    EXPECT_NE(h.find("constexpr guest_var<int8_t> OFFSETS{0x800C1000u, 6};"), std::string::npos);
    EXPECT_NE(h.find("constexpr guest_var<uint8_t> DIGITS{0x800D04D8u, 16};"), std::string::npos) << "char loads unsigned";
    // An addr item becomes a plain number and not a guest_var: it names a place, with no element
    // type to load through.
    EXPECT_NE(h.find("constexpr uint32_t BSS_END = 0x80143B44u;"), std::string::npos);
    EXPECT_NE(h.find("// blanks since the set-up"), std::string::npos);
}

// The table of the executable's expected data: every element a manifest under recomp/ gives
// a value for, a text up to its terminator, nothing of the zero-initialised data, of the
// kernel's memory or of the test-only manifests.
TEST(ManifestGen, WritesTheExecutablesExpectedDataFromTheGamesManifests) {
    // Seven items, of which three must reach the table. The other four are each left out for a
    // different reason, so a broken filter shows up under its own name.
    temp_dir d;
    write_file(d.file("src/recomp/lib/x/lib_x.manifest"),
               "bss_start | 0x800D23CC | addr | 1 | first byte of the zero-initialised data\n"
               "cases | 0x800CE278 | u32 | 2 | a case table | 0x8007B3D8 0x8007B4BC\n"
               "regs | 0x800C8A64 | u16 | 1 | a register's half | 0x1F80\n"
               "digits | 0x800D04D8 | char | 8 | digits | \"0123\"\n"
               "open | 0x800C1000 | u32 | 1 | a word the description leaves open\n"
               "zeroed | 0x800D2400 | u32 | 1 | in the zero-initialised data | 7\n"
               "kernel | 0x8000F000 | u32 | 1 | in the kernel's memory | 7\n");
    // This item has a value, so only the folder it lies in can keep it out.
    write_file(d.file("src/tests/only.manifest"), "test_only | 0x800C2000 | u32 | 1 | a test's own | 9\n");
    std::string out;
    ASSERT_EQ(generate_file(d, "--exe-values", "exe_values.cpp", &out), 0) << out;
    std::string c = read_file(d.file("gen/exe_values.cpp"));
    // A row is address, element size and value. The second u32 of `cases` lies 4 bytes on, at
    // 0x800CE278 + 4 = 0x800CE27C. The text "0123" gives four char rows, 0x30 to 0x33, and a
    // terminator at 0x800D04DC. The total is 2 words, 1 half and 5 chars, which makes 8.
    for (const char* want : {"{0x800CE278u, 4, 0x8007B3D8u}, // cases", "{0x800CE27Cu, 4, 0x8007B4BCu}, // cases",
                             "{0x800C8A64u, 2, 0x00001F80u}, // regs", "{0x800D04D8u, 1, 0x00000030u}, // digits",
                             "{0x800D04DBu, 1, 0x00000033u}, // digits", "{0x800D04DCu, 1, 0x00000000u}, // digits",
                             "const uint32_t console_exe_values_gen_n = 8;"})
        EXPECT_NE(c.find(want), std::string::npos) << want << " in\n" << c;
    // `digits` has a count of 8 but its rows stop after the terminator, so 0x800D04DD is absent.
    // `open` has no value, `zeroed` lies past bss_start (0x800D2400 against 0x800D23CC) and
    // `kernel` lies below 0x80010000. The search covers the whole file, comments included.
    for (const char* not_there : {"0x800D04DDu", "open", "zeroed", "kernel", "test_only"})
        EXPECT_EQ(c.find(not_there), std::string::npos) << not_there << " in\n" << c;
}

// The runtime's header of the game's named addresses: every item of a manifest under recomp/
// as a plain address named GUEST_ and its name, nothing of the test-only manifests, and no
// include of the translated code's headers.
TEST(ManifestGen, WritesTheRuntimesGuestNamesFromTheGamesManifests) {
    // The names of two manifests end up in one header, so unlike the header per manifest this file
    // has to gather items across folders.
    temp_dir d;
    write_file(d.file("src/recomp/game/system/game_system.manifest"),
               "game_state_machine | 0x800C5BDC | u8 | 24 | the machine every screen runs in\n"
               "global_pointer | 0x800D0B48 | addr | 1 | the program's gp\n");
    write_file(d.file("src/recomp/lib/x/lib_x.manifest"), "digits | 0x800D04D8 | char | 16 | digits | \"0123456789abcdef\"\n"
                                                          "clock | 0xA00D0000 | i32 | 1 | an uncached word\n");
    write_file(d.file("src/tests/only.manifest"), "test_only | 0x800C2000 | u32 | 1 | a test's own\n");
    std::string out;
    ASSERT_EQ(generate_file(d, "--guest-names", "guest_names.h", &out), 0) << out;
    const std::string h = read_file(d.file("gen/guest_names.h"));
    // The trailing comment gives the type and adds the count only above 1: "u8 x 24", but "i32"
    // alone. The uncached address 0xA00D0000 is kept as the manifest writes it and not turned into
    // its 0x800D0000 form.
    for (const char* want : {"#pragma once\n#include <cstdint>\n",
                             "// the machine every screen runs in\nconstexpr uint32_t GUEST_GAME_STATE_MACHINE = 0x800C5BDCu; // u8 x 24\n",
                             "constexpr uint32_t GUEST_GLOBAL_POINTER = 0x800D0B48u; // addr\n",
                             "constexpr uint32_t GUEST_DIGITS = 0x800D04D8u; // char x 16\n",
                             "constexpr uint32_t GUEST_CLOCK = 0xA00D0000u; // i32\n"})
        EXPECT_NE(h.find(want), std::string::npos) << want << " in\n" << h;
    // Only project includes are looked for, by the start of their path; <cstdint> is expected
    // above.
    for (const char* not_there : {"TEST_ONLY", "#include \"runtime", "#include \"recomp", "#include \"generated"})
        EXPECT_EQ(h.find(not_there), std::string::npos) << not_there << " in\n" << h;
}

// Each manifest has a single faulty line. A value list must fill its count, so 2 values for 3 are
// refused instead of being padded, while a text may be shorter than its count but not longer:
// "abc" has 3 characters for 2.
TEST(ManifestGen, ABadManifestFailsTheBuild) {
    const struct {
        const char* name;
        const char* manifest;
        const char* message;
    } cases[] = {
        {"unknown type", "x | 0x800C0000 | u64 | 1 | wide\n", "unknown type u64"},
        {"values for a count", "x | 0x800C0000 | u32 | 3 | three | 1 2\n", "2 values for a count of 3"},
        {"string too long", "x | 0x800C0000 | char | 2 | two | \"abc\"\n", "string longer than the count"},
        {"decimal address", "x | 800C0000 | u32 | 1 | no 0x\n", "the address is a 0x"},
        {"upper-case name", "Big | 0x800C0000 | u32 | 1 | name\n", "is not lower case"},
        {"addr with a count", "x | 0x800C0000 | addr | 2 | two addresses\n", "an addr item has a count of 1"},
        {"too few fields", "x | 0x800C0000 | u32\n", "expected 5 or 6 fields"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir d;
        std::string out;
        // The status is what stops a build, the message is what a person reads; a case needs both
        // to pass.
        EXPECT_EQ(generate(d, c.manifest, &out), 1);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
}

} // namespace

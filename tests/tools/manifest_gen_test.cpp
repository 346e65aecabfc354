// The generator of named guest addresses: a header per manifest, typed by the item's type.
#include <gtest/gtest.h>

#include "generated/test_paths.h"
#include "tests/support/tempdir.h"

namespace {

int generate(const temp_dir& d, const std::string& manifest, std::string* out) {
    write_file(d.file("src/recomp/lib/x/lib_x.manifest"), manifest);
    return run_command(std::string(SK_BINARY_DIR "/manifest_gen --source-dir ") + d.file("src") + " --out-dir " +
                           d.file("gen") + " " + d.file("src/recomp"),
                       out);
}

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
    EXPECT_NE(h.find("constexpr uint32_t BSS_END = 0x80143B44u;"), std::string::npos);
    EXPECT_NE(h.find("// blanks since the set-up"), std::string::npos);
}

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
        EXPECT_EQ(generate(d, c.manifest, &out), 1);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
}

} // namespace

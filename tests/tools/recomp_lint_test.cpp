// The check that translated code copies no executable data into host code.
#include <gtest/gtest.h>

#include "tests/support/tempdir.h"

namespace {

int lint(const std::string& source, std::string* out) {
    temp_dir d;
    write_file(d.file("x.cpp"), source);
    return run_command(std::string(SK_BINARY_DIR "/recomp_lint ") + d.file("x.cpp"), out);
}

TEST(RecompLint, AcceptsLogTextsSmallInitialisersAndCharacterConstants) {
    std::string out;
    EXPECT_EQ(lint("#include \"recomp/guest.h\"\n"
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

TEST(RecompLint, RefusesCopiedData) {
    const struct {
        const char* name;
        const char* source;
        const char* message;
    } cases[] = {
        {"table of 17", "static const uint8_t t[] = {0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16};\n", "initialiser of 17 elements"},
        {"table over lines", "const int t[20] = {\n 1, 2, 3, 4, 5,\n 6, 7, 8, 9, 10,\n 11, 12, 13, 14, 15,\n 16, 17, 18, 19, 20,\n};\n",
         "initialiser of 20 elements"},
        {"digit string", "static const char* d = \"0123456789abcdef\";\n", "string literal outside a log text"},
        {"string argument", "void f(void) { puts(\"menu\"); }\n", "string literal outside a log text"},
        {"string nested in a log call", "void f(void) { psx_trace(\"%s\", g(\"x\")); }\n", "string literal outside a log text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        EXPECT_EQ(lint(c.source, &out), 1);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
}

} // namespace

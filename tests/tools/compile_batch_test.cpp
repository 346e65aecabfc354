// A batch of test files packed before one of its files gained an include still builds: the
// file's new header is not read inside the file's own namespace (where its functions would be
// other symbols than the ones defined elsewhere) but the batch is compiled a file at a time.
#include <gtest/gtest.h>

#include <string>

#include "generated/test_paths.h"
#include "tests/support/tempdir.h"

namespace {

// A small tree with the batch compiler at its place: a header whose function one source
// defines, a test file that calls it at start-up, and a batch packed when the test file had no include
// (so its head includes nothing).
void write_tree(const temp_dir& d, bool packed_with_include) {
    run_command("mkdir -p " + d.file("tools/test_batches") + " && cp " SK_SOURCE_DIR
                "/tools/test_batches/compile_batch.sh " + d.file("tools/test_batches/"));
    write_file(d.file("lib/count.h"), "#pragma once\nint count_up(int n);\n");
    write_file(d.file("lib/count.cpp"), "#include \"lib/count.h\"\nint counted;\n"
                                        "int count_up(int n) { return counted += n; }\n");
    // As a test file registers its cases: at start-up, through the library's function.
    write_file(d.file("t/a_test.cpp"), "#include \"lib/count.h\"\nstatic const int added = count_up(42);\n");
    write_file(d.file("t/main.cpp"), "extern int counted;\nint main() { return counted == 42 ? 0 : 1; }\n");
    write_file(d.file("build/test_batches/t_batch00.cpp"),
               std::string("// packed\n") + (packed_with_include ? "#include \"lib/count.h\"\n" : "") +
                   "namespace sk_file_t_a_test {\n#include \"t/a_test.cpp\"\n} // namespace sk_file_t_a_test\n");
}

// Compiles the batch through the batch compiler, then links it with the rest; the link's
// status and what the two printed.
int build(const temp_dir& d, std::string* out) {
    const std::string cxx = "c++ -I" + d.path + " ";
    std::string o1, o2;
    int rc = run_command("cd " + d.file("build") + " && bash " + d.file("tools/test_batches/compile_batch.sh") + " " +
                             cxx + "-c " + d.file("build/test_batches/t_batch00.cpp") + " -o " + d.file("build/b.o"),
                         &o1);
    if (rc == 0)
        rc = run_command(cxx + d.file("build/b.o") + " " + d.file("lib/count.cpp") + " " + d.file("t/main.cpp") +
                             " -o " + d.file("build/prog") + " && " + d.file("build/prog"),
                         &o2);
    *out = o1 + o2;
    return rc;
}

TEST(TestBatches, ABatchPackedBeforeAFileGainedAnIncludeIsCompiledAFileAtATime) {
    struct {
        bool packed_with_include;
        bool note;
    } cases[] = {{true, false}, {false, true}};
    for (const auto& c : cases) {
        temp_dir d;
        write_tree(d, c.packed_with_include);
        std::string out;
        EXPECT_EQ(build(d, &out), 0) << out;
        EXPECT_EQ(out.find("was packed before t/a_test.cpp (#include \"lib/count.h\")") != std::string::npos, c.note)
            << out;
    }
}

} // namespace

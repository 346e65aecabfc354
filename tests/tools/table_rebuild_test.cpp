// The dispatch table follows the translated sources through deletes, renames and additions
// with no other file touched: a small project built with the project's own table rules and
// generators.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "generated/test_paths.h"
#include "tests/support/tempdir.h"

namespace {

// A project of its own: translated files under recomp/, the table rules, and a program that
// prints the addresses its table holds.
void write_project(const temp_dir& d) {
    write_file(d.file("src/CMakeLists.txt"),
               "cmake_minimum_required(VERSION 3.25)\n"
               "project(rebuild CXX)\n"
               "set(CMAKE_CXX_STANDARD 20)\n"
               "include_directories(" SK_SOURCE_DIR " ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})\n"
               "include(" SK_SOURCE_DIR "/cmake/recomp_table.cmake)\n"
               "sk_recomp_tables(SOURCE_DIR ${CMAKE_SOURCE_DIR} RECOMP_DIR ${CMAKE_SOURCE_DIR}/recomp\n"
               "  ENTRIES ${CMAKE_SOURCE_DIR}/entries.txt MANIFEST_ROOTS ${CMAKE_SOURCE_DIR}/recomp\n"
               "  FUNCTABLE_GEN " SK_BINARY_DIR "/functable_gen MANIFEST_GEN " SK_BINARY_DIR "/manifest_gen)\n"
               "file(GLOB_RECURSE code CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/recomp/*.cpp)\n"
               "add_library(code STATIC ${code})\n"
               "add_dependencies(code sk_generated)\n"
               "add_executable(prog main.cpp ${SK_FUNCTABLE})\n"
               "target_link_libraries(prog code)\n");
    write_file(d.file("src/entries.txt"), "80010000\n80010010\n80010020\n");
    write_file(d.file("src/shape.h"), "#include <cstdint>\n"
                                      "#define ENTRY(a) extern uint32_t psx_prof_##a; ++psx_prof_##a\n");
    write_file(d.file("src/main.cpp"), "#include <cstdio>\n"
                                       "#include \"runtime/core/cpu.h\"\n"
                                       "void psx_untranslated_slot(uint32_t) { for (;;) {} }\n"
                                       "int main() {\n"
                                       "    for (uint32_t i = 0; i < psx_functable_gen_n; i++)\n"
                                       "        std::printf(\"%08x\\n\", psx_functable_gen[i].addr);\n"
                                       "}\n");
}

void write_function(const temp_dir& d, const std::string& file, const std::string& addr) {
    write_file(d.file("src/recomp/" + file), "#include \"shape.h\"\nvoid F_" + addr + "(void) { ENTRY(" + addr + "); }\n");
}

// Builds (configuring the first time) and runs the program; its output, or the build's
// failure text.
std::string build_and_run(const temp_dir& d, bool configure) {
    std::string out;
    if (configure &&
        run_command(std::string(SK_CMAKE) + " -S " + d.file("src") + " -B " + d.file("build") + " -G Ninja", &out) != 0)
        return "configure failed: " + out;
    if (run_command(std::string(SK_CMAKE) + " --build " + d.file("build"), &out) != 0) return "build failed: " + out;
    std::string listing;
    run_command(d.file("build/prog"), &listing);
    return listing;
}

TEST(TableRebuild, DeletedRenamedAndAddedFilesNeedNothingElseTouched) {
    temp_dir d;
    write_project(d);
    write_function(d, "a.cpp", "80010000");
    write_function(d, "b.cpp", "80010010");
    EXPECT_EQ(build_and_run(d, true), "80010000\n80010010\n");
    // Deleting a file: the next build links, without the function.
    std::remove(d.file("src/recomp/b.cpp").c_str());
    EXPECT_EQ(build_and_run(d, false), "80010000\n");
    // Renaming one: its function is found under the new name.
    std::rename(d.file("src/recomp/a.cpp").c_str(), d.file("src/recomp/renamed.cpp").c_str());
    EXPECT_EQ(build_and_run(d, false), "80010000\n");
    // Adding a function to an existing file: the table takes it at the next build.
    write_file(d.file("src/recomp/renamed.cpp"), read_file(d.file("src/recomp/renamed.cpp")) +
                                                     "void F_80010020(void) { ENTRY(80010020); }\n");
    EXPECT_EQ(build_and_run(d, false), "80010000\n80010020\n");
}

} // namespace

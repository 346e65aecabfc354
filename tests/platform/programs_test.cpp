// A program looked for along PATH: found only as an executable file, in any folder of PATH,
// as a shell would run it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "runtime/platform/programs.h"
#include "tests/support/tempdir.h"

TEST(PlatformPrograms, AProgramIsFoundOnlyAsAnExecutableFileInAFolderOfPath) {
    temp_dir d;
    ASSERT_TRUE(write_file(d.file("bin/zenity"), "#!/bin/sh\n"));
    ASSERT_EQ(::chmod(d.file("bin/zenity").c_str(), 0755), 0);
    ASSERT_TRUE(write_file(d.file("bin/plain"), "not a program\n"));
    ASSERT_EQ(::chmod(d.file("bin/plain").c_str(), 0644), 0);
    ASSERT_EQ(::mkdir(d.file("bin/folder").c_str(), 0755), 0);
    const char* before = std::getenv("PATH");
    const std::string kept = before ? before : "";
    struct row {
        std::string path;
        const char* name;
        int found;
    } rows[] = {
        {d.file("none") + ":" + d.file("bin"), "zenity", 1}, // in the second folder
        {d.file("bin"), "plain", 0},                         // not executable
        {d.file("bin"), "folder", 0},                        // a folder of that name
        {d.file("bin"), "missing", 0},
        {d.file("none"), "zenity", 0},
        {"/bin:" + d.file("bin"), "bin/zenity", 0}, // a name with a folder is no program's name
        {d.file("bin"), "", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.path + " " + r.name);
        setenv("PATH", r.path.c_str(), 1);
        EXPECT_EQ(platform_program_found(r.name), r.found);
    }
    setenv("PATH", kept.c_str(), 1);
}

/*
 * Checks what platform_folder_entries reports for a folder and how it fails. A helper runs it with
 * a callback that gathers pairs of name and kind, and the main test compares the whole sorted
 * list, so an entry too many fails as surely as one too few.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "runtime/platform/folders.h"
#include "tests/support/tempdir.h"

namespace {

using entries = std::vector<std::pair<std::string, int>>;

entries list(const std::string& folder, int* result) {
    entries out;
    *result = platform_folder_entries(
        folder.c_str(),
        [](const char* name, int kind, void* context) {
            static_cast<entries*>(context)->push_back({name, kind});
        },
        &out);
    // A folder yields its entries in no fixed order, so they are sorted by name before being
    // compared.
    std::sort(out.begin(), out.end());
    return out;
}

// Files and folders are reported with their kind, links as what they lead to; broken links,
// other kinds of entry and "." and ".." are not reported.
TEST(PlatformFolderEntries, ReportsFilesAndFoldersFollowingLinks) {
    temp_dir dir;
    write_file(dir.file("a.tim"), "x");
    // The expected list has sub but not inner.tim: what lies in a subfolder is not reported.
    write_file(dir.file("sub/inner.tim"), "y");
    ASSERT_EQ(::symlink("sub", dir.file("to_sub").c_str()), 0);
    ASSERT_EQ(::symlink("a.tim", dir.file("to_a").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", dir.file("broken").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    // Starts at 1 so that the 0 expected below has to come from the call.
    int r = 1;
    entries got = list(dir.path, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(got, (entries{{"a.tim", PLATFORM_ENTRY_FILE},
                            {"sub", PLATFORM_ENTRY_FOLDER},
                            {"to_a", PLATFORM_ENTRY_FILE},
                            {"to_sub", PLATFORM_ENTRY_FOLDER}}));
}

TEST(PlatformFolderEntries, AMissingFolderReportsNothing) {
    temp_dir dir;
    write_file(dir.file("file"), "x");
    // A regular file given as the folder fails like a missing one: -1, and the callback adds
    // nothing.
    for (const std::string& p : {dir.file("missing"), dir.file("file")}) {
        int r = 0;
        EXPECT_TRUE(list(p, &r).empty()) << p;
        EXPECT_EQ(r, -1) << p;
    }
}

} // namespace

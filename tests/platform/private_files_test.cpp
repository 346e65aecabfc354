// Files of this user only: replaced crash-safe and never through a link, read only when
// they are regular files of this user, removed only then; and the private-folder check.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/platform/files.h"
#include "tests/support/tempdir.h"

namespace {
// Nonzero at the PLATFORM_SAVE_SYNCED step alone, so the save runs normally up to there and then
// breaks off.
int crash_at_rename(int step) { return step == PLATFORM_SAVE_SYNCED; }

TEST(PlatformPrivateFile, ReplacesOwnFileReadableByThisUserOnly) {
    temp_dir dir;
    const std::string p = dir.file("state.dat");
    ASSERT_EQ(platform_files_replace_private(p.c_str(), "one", 3), 0);
    struct stat st;
    ASSERT_EQ(::lstat(p.c_str(), &st), 0);
    // The mask drops the file type bits; 0600 leaves read and write to the owner and nothing to
    // group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(platform_files_replace_private(p.c_str(), "two!", 4), 0);
    char buf[8];
    size_t got = 0;
    ASSERT_EQ(platform_files_read_private(p.c_str(), buf, sizeof buf, &got), PLATFORM_FILE_OK);
    // The length comes from got, so the bytes need no terminator: 4 of the 8 in buf are used here.
    EXPECT_EQ(std::string(buf, got), "two!");
    // The name list also shows that two completed saves left no temporary file beside the target.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"state.dat"});
    // A crash before the rename leaves the old file.
    platform_files_hooks.crash_at = crash_at_rename;
    EXPECT_EQ(platform_files_replace_private(p.c_str(), "three", 5), -1);
    // The hooks are shared by the whole process, so the crash must be unset before later saves.
    // The check above is non-fatal, so this line is reached even when it fails.
    platform_files_hooks_set_defaults();
    EXPECT_EQ(read_file(p), "two!");
    EXPECT_EQ(platform_files_remove_private(p.c_str()), 0);
    EXPECT_EQ(read_file_or_missing(p), "<missing>");
}

TEST(PlatformPrivateFile, LinkIsNeitherFollowedNorRemoved) {
    temp_dir dir;
    const std::string target = dir.put("target.txt", "keep");
    const std::string p = dir.file("state.dat");
    ASSERT_EQ(::symlink(target.c_str(), p.c_str()), 0);
    EXPECT_EQ(platform_files_replace_private(p.c_str(), "new", 3), -1);
    char buf[8];
    // Starts at a wrong value, so the 0 expected below proves that a refused read sets the length
    // itself.
    size_t got = 9;
    EXPECT_EQ(platform_files_read_private(p.c_str(), buf, sizeof buf, &got), PLATFORM_FILE_MISSING);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(platform_files_remove_private(p.c_str()), -1);
    struct stat st;
    // lstat describes the link itself, where stat would follow it and report the target.
    ASSERT_EQ(::lstat(p.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(target), "keep");
    // A free name in the same folder can be written, so the refusal above came from the link and
    // not from the folder.
    EXPECT_EQ(platform_files_replace_private(dir.file("sub").c_str(), "x", 1), 0);
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
    EXPECT_EQ(platform_files_replace_private(dir.file("folder").c_str(), "x", 1), -1);
}

// A private file the player made read-only is never replaced.
TEST(PlatformPrivateFile, AReadOnlyFileIsKept) {
    temp_dir dir;
    const std::string p = dir.file("state.dat");
    ASSERT_EQ(platform_files_replace_private(p.c_str(), "kept", 4), 0);
    // A rename needs write permission on the folder, not on the file it replaces, so mode 0400
    // alone would not stop the replacement. The refusal has to come from a check of the file.
    ASSERT_EQ(::chmod(p.c_str(), 0400), 0);
    EXPECT_EQ(platform_files_replace_private(p.c_str(), "new", 3), -1);
    EXPECT_EQ(read_file(p), "kept");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"state.dat"});
}

TEST(PlatformPrivateFile, AnotherUsersFileIsNotTaken) {
    temp_dir dir;
    const std::string p = dir.put("state.dat", "theirs");
    // Giving a file to another user normally takes privilege, so an ordinary run skips here. A
    // privileged run could open the file anyway, which makes the refusals below depend on the
    // owner check.
    if (::chown(p.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "no file of another user can be made here";
    char buf[8];
    size_t got = 0;
    EXPECT_EQ(platform_files_read_private(p.c_str(), buf, sizeof buf, &got), PLATFORM_FILE_MISSING);
    EXPECT_EQ(platform_files_replace_private(p.c_str(), "mine", 4), -1);
    EXPECT_EQ(platform_files_remove_private(p.c_str()), -1);
    EXPECT_EQ(read_file(p), "theirs");
}

TEST(PlatformPrivateFolder, OnlyAFolderOfThisUserThatOthersCannotWrite) {
    temp_dir dir;
    const std::string f = dir.file("run");
    ASSERT_EQ(::mkdir(f.c_str(), 0700), 0);
    EXPECT_EQ(platform_folder_private(f.c_str()), 1);
    ASSERT_EQ(::chmod(f.c_str(), 0770), 0);
    EXPECT_EQ(platform_folder_private(f.c_str()), 0);
    // Back to the accepted mode, so that the link below can fail only for being a link.
    ASSERT_EQ(::chmod(f.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(f.c_str(), dir.file("link").c_str()), 0);
    EXPECT_EQ(platform_folder_private(dir.file("link").c_str()), 0);
    EXPECT_EQ(platform_folder_private(dir.put("file", "x").c_str()), 0);
    EXPECT_EQ(platform_folder_private(dir.file("none").c_str()), 0);
}
} // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/platform/files.h"
#include "tests/support/spawn.h"
#include "tests/support/tempdir.h"

namespace {
TEST(PlatformReplaceFile, CreatesAndReplacesWithoutLeavingTemporaries) {
    temp_dir dir;
    std::string p = dir.file("a.ini");
    ASSERT_EQ(platform_files_replace(p.c_str(), "one\n", 4), 0);
    EXPECT_EQ(read_file_or_missing(p), "one\n");
    ASSERT_EQ(platform_files_replace(p.c_str(), "two two\n", 8), 0);
    EXPECT_EQ(read_file_or_missing(p), "two two\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"a.ini"});
}

// The files' seams back at their defaults are the product's: every step of a replacement goes
// on, and the content folder's paths are left to the kernel.
TEST(PlatformReplaceFile, TheSeamsDefaultsStopNothingAndLeaveTheKernelToResolve) {
    platform_files_hooks.crash_at = [](int) { return 1; };
    platform_files_hooks.seen = [](int, const char*) { std::abort(); };
    platform_files_hooks.walk_beneath = [] { return 1; };
    platform_files_hooks_set_defaults();
    for (int step = PLATFORM_SAVE_PARTIAL; step <= PLATFORM_SAVE_DONE; step++)
        EXPECT_EQ(platform_files_hooks.crash_at(step), 0) << step;
    EXPECT_EQ(platform_files_hooks.walk_beneath(), 0);
    temp_dir dir;
    const std::string p = dir.file("a.ini");
    ASSERT_EQ(platform_files_replace(p.c_str(), "one\n", 4), 0) << "told nobody, stopped nowhere";
    EXPECT_EQ(read_file_or_missing(p), "one\n");
}

TEST(PlatformReplaceFile, OldFileIsNotRewrittenInPlace) {
    // A hard link to the old file keeps the old bytes: the new text went to another
    // file that was renamed over the name.
    temp_dir dir;
    std::string p = dir.file("a.ini"), link = dir.file("old.ini");
    write_file(p, "old text\n");
    ASSERT_EQ(::link(p.c_str(), link.c_str()), 0);
    ASSERT_EQ(platform_files_replace(p.c_str(), "new\n", 4), 0);
    EXPECT_EQ(read_file_or_missing(p), "new\n");
    EXPECT_EQ(read_file_or_missing(link), "old text\n");
}

TEST(PlatformReplaceFile, WriteFailureMidwayKeepsTheOldFile) {
    // A file-size limit makes the write fail after the first bytes, as a full disk would.
    temp_dir dir;
    std::string p = dir.file("a.ini");
    write_file(p, "precious\n");
    std::string big(100000, 'x');
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_lim;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_lim), 0);
    rlimit lim = old_lim;
    lim.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
    int rc = platform_files_replace(p.c_str(), big.data(), big.size());
    ::setrlimit(RLIMIT_FSIZE, &old_lim);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(read_file_or_missing(p), "precious\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"a.ini"});
}

TEST(PlatformReplaceFile, MissingFolderFailsCleanly) {
    temp_dir dir;
    std::string p = dir.file("nowhere/a.ini");
    EXPECT_EQ(platform_files_replace(p.c_str(), "x", 1), -1);
    EXPECT_EQ(platform_files_replace("", "x", 1), -1);
    EXPECT_EQ(platform_files_replace(nullptr, "x", 1), -1);
}

TEST(PlatformReplaceFile, SymlinkStaysAndItsTargetIsReplaced) {
    temp_dir dir;
    std::string target = dir.file("real.ini"), link = dir.file("link.ini");
    write_file(target, "old\n");
    ASSERT_EQ(::symlink("real.ini", link.c_str()), 0);
    ASSERT_EQ(platform_files_replace(link.c_str(), "new\n", 4), 0);
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file_or_missing(target), "new\n");
}

TEST(PlatformReplaceFile, KeepsTheOldFilesPermissions) {
    temp_dir dir;
    std::string p = dir.file("a.ini");
    write_file(p, "x\n");
    ASSERT_EQ(::chmod(p.c_str(), 0600), 0);
    ASSERT_EQ(platform_files_replace(p.c_str(), "y\n", 2), 0);
    struct stat st;
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string fresh = dir.file("fresh.ini");
    ASSERT_EQ(platform_files_replace(fresh.c_str(), "z\n", 2), 0);
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}
} // namespace

// A link whose file is missing (a folder not mounted) is not replaced: the write is refused
// with ENOLINK and the link stays.
TEST(PlatformReplaceFile, DanglingLinkIsRefusedAndStays) {
    temp_dir dir;
    const std::string link = dir.file("settings.ini"), target = dir.file("gone/settings.ini");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    char said[256];
    EXPECT_EQ(platform_files_dangling_link(link.c_str(), said, sizeof said), 1);
    EXPECT_EQ(std::string(said), target);
    errno = 0;
    EXPECT_EQ(platform_files_replace(link.c_str(), "x\n", 2), -1);
    EXPECT_EQ(errno, ENOLINK);
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(platform_files_dangling_link(dir.file("none").c_str(), nullptr, 0), 0);
    ASSERT_TRUE(write_file(target, "old\n"));
    EXPECT_EQ(platform_files_dangling_link(link.c_str(), nullptr, 0), 0) << "its file is there";
}

namespace {
// The write stopped half-way lets another program write the same file whole; then it goes on.
std::string shared_path;
int another_write_at(int step) {
    if (step != PLATFORM_SAVE_PARTIAL) return 0;
    spawned_program other;
    if (!other.run("the other program's write", [] {
            platform_files_hooks_set_defaults();
            return platform_files_replace(shared_path.c_str(), "the other copy\n", 15) == 0 ? 0 : 1;
        }))
        return 1;
    return other.wait() == 0 ? 0 : 1;
}
} // namespace

// Two programs writing one file at once: each write has its temporary file of its own, so
// neither removes or renames the other's half-written one, and both writes end whole (the
// last rename's bytes are the file's).
TEST(PlatformReplaceFile, TwoProgramsWritingOneFileShareNoTemporaryFile) {
    temp_dir dir;
    shared_path = dir.file("card.mcd");
    write_file(shared_path, "old\n");
    const std::string mine(70000, 'm');
    platform_files_hooks.crash_at = another_write_at;
    errno = 0;
    const int rc = platform_files_replace(shared_path.c_str(), mine.data(), mine.size());
    const int e = errno;
    platform_files_hooks_set_defaults();
    EXPECT_EQ(rc, 0) << "the write of this program failed: " << std::strerror(e);
    EXPECT_EQ(read_file_or_missing(shared_path), mine) << "this program's write came last, whole";
    EXPECT_EQ(dir.names(), std::vector<std::string>{"card.mcd"});
}

// A temporary file left by a write whose program ended is removed at the next write of the
// file; one of a program still running, the last-resort writer's fixed name, and another
// file's are left alone.
TEST(PlatformReplaceFile, RemovesOnlyTheTemporaryFilesOfEndedPrograms) {
    temp_dir dir;
    const std::string p = dir.file("card.mcd");
    spawned_program program;
    ASSERT_TRUE(program.run("a program that ends", [] { return 0; }));
    ASSERT_EQ(program.wait(), 0);
    const pid_t ended = program.pid;
    const std::string gone = "card.mcd.tmp." + std::to_string(ended) + ".3";
    const std::string living = "card.mcd.tmp." + std::to_string(::getppid()) + ".1";
    for (const std::string& n : {gone, living, std::string("card.mcd.tmp"), std::string("other.mcd.tmp.1.1"),
                                 "card.mcd.tmp." + std::to_string(ended) + ".x"})
        write_file(dir.file(n), "half");
    ASSERT_EQ(platform_files_replace(p.c_str(), "new\n", 4), 0);
    EXPECT_EQ(read_file_or_missing(p), "new\n");
    std::vector<std::string> names = dir.names();
    EXPECT_EQ(std::count(names.begin(), names.end(), gone), 0) << "the ended program's is removed";
    EXPECT_EQ(std::count(names.begin(), names.end(), living), 1) << "a living program's stays";
    EXPECT_EQ(names.size(), 5u);
}

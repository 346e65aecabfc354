// Paths in the content folder ("mods") resolve beneath it, with openat2 and with the
// component walk alike: links that stay inside are followed, a link out of the folder (also
// an absolute one, a chain of links, a linked folder, a ".." past the folder) is refused as
// missing with one log line naming the link, and nothing outside is read or written; every
// spelling of a path (slashes, ".", a trailing slash) resolves alike both ways. A write
// never goes through a link. Paths outside the folder follow links as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "runtime/platform/beneath.h"
#include "runtime/platform/files.h"
#include "runtime/platform/folders.h"
#include "runtime/platform/paths.h"
#include "tests/support/tempdir.h"

namespace {

using entries = std::vector<std::pair<std::string, int>>;

entries list(const char* folder, int others = 0) {
    entries out;
    platform_folder_entries(
        folder, [](const char* name, int kind, void* c) { static_cast<entries*>(c)->push_back({name, kind}); },
        &out, others);
    std::sort(out.begin(), out.end());
    return out;
}

std::string read_or_missing(const char* path) {
    char buf[64];
    size_t got = 0;
    int st = platform_files_read(path, buf, sizeof buf, &got);
    return st == PLATFORM_FILE_OK ? std::string(buf, got) : st == PLATFORM_FILE_MISSING ? "<missing>" : "<unreadable>";
}

std::string refused(const std::string& link) { return "mods: the link " + link + " leads out of mods/; it is not used\n"; }

// Whether this kernel (and sandbox) lets openat2 resolve beneath a folder; without it both
// ways of the content folder are the walk.
bool kernel_has_openat2(void) {
#ifdef SYS_openat2
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH;
    long fd = ::syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof how);
    if (fd >= 0) ::close((int)fd);
    return fd >= 0;
#else
    return false;
#endif
}

// The file a descriptor opened, by device and number; {0, 0} for none.
std::pair<dev_t, ino_t> identity(int fd) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return {0, 0};
    return {st.st_dev, st.st_ino};
}
std::pair<dev_t, ino_t> identity(const char* path) {
    struct stat st;
    if (::stat(path, &st) != 0) return {0, 0};
    return {st.st_dev, st.st_ino};
}

struct ContentFolder : ::testing::Test {
    temp_dir dir;
    working_folder here;
    std::string outside;
    void SetUp() override {
        ASSERT_TRUE(here.enter(dir.path));
        platform_files_forget_refusals();
        outside = dir.path + "/outside";
        write_file("outside/secret", "SECRET");
        write_file("mods/a/in.txt", "inside a");
        write_file("mods/b/file", "inside b");
        struct {
            const char *target, *link;
        } links[] = {
            {"in.txt", "mods/a/link_in"},          {"../b/file", "mods/a/up_in"},
            {"../b", "mods/a/dir_in"},             {"../../outside/secret", "mods/a/out"},
            {"../../outside", "mods/a/ext"},       {"c2", "mods/a/c1"},
            {"../../outside/secret", "mods/a/c2"}, {"l2", "mods/a/l1"},
            {"l1", "mods/a/l2"},                   {"../../outside", "mods/evil"},
        };
        for (const auto& l : links) ASSERT_EQ(::symlink(l.target, l.link), 0) << l.link;
        ASSERT_EQ(::symlink((outside + "/secret").c_str(), "mods/a/abs"), 0);
        ASSERT_EQ(::symlink((dir.path + "/mods/b/file").c_str(), "mods/a/abs_in"), 0);
    }
    void TearDown() override { platform_files_hooks_set_defaults(); }
    // The content folder's paths resolved by the component walk, or (0) as the product does.
    static void walk_beneath(int walk) {
        platform_files_hooks_set_defaults();
        if (walk) platform_files_hooks.walk_beneath = [] { return 1; };
    }
    void outside_untouched() {
        EXPECT_EQ(read_file_or_missing(outside + "/secret"), "SECRET");
        std::string names;
        run_command("ls -A '" + outside + "'", &names);
        EXPECT_EQ(names, "secret\n") << "nothing was made outside";
    }
};

// Reads, queries and listings, by openat2 and by the walk.
TEST_F(ContentFolder, LinksInsideAreFollowedAndLinksOutAreRefusedOnce) {
    for (int walk : {0, 1}) {
        SCOPED_TRACE(walk ? "walk" : "openat2");
        walk_beneath(walk);
        platform_files_forget_refusals();
        struct row {
            const char* path;
            const char* want;
            std::string log;
        } rows[] = {
            {"mods/a/in.txt", "inside a", ""},
            {"mods/a/link_in", "inside a", ""},
            {"mods/a/up_in", "inside b", ""},
            {"mods/a/dir_in/file", "inside b", ""},
            {"mods/a/../b/file", "inside b", ""},
            {"mods/a/out", "<missing>", refused("mods/a/out")},
            {"mods/a/abs", "<missing>", refused("mods/a/abs")},
            // An absolute link names a place by the whole system, even one inside.
            {"mods/a/abs_in", "<missing>", refused("mods/a/abs_in")},
            {"mods/a/ext/secret", "<missing>", refused("mods/a/ext")},
            {"mods/a/c1", "<missing>", refused("mods/a/c1")},
            {"mods/evil/secret", "<missing>", refused("mods/evil")},
            {"mods/../outside/secret", "<missing>", refused("mods/../outside/secret")},
            {"mods/a/l1", "<missing>", ""}, // a loop leads nowhere, least of all out
        };
        for (const row& r : rows) {
            ::testing::internal::CaptureStderr();
            EXPECT_EQ(read_or_missing(r.path), r.want) << r.path;
            // The same link met again by the queries is not named again.
            int64_t mtime = 0, size = 0;
            EXPECT_EQ(platform_file_info(r.path, &mtime, &size) == 0, std::string(r.want) != "<missing>") << r.path;
            struct platform_file_info info;
            EXPECT_EQ(platform_files_query(r.path, &info) == PLATFORM_FILE_OK, std::string(r.want) != "<missing>")
                << r.path;
            EXPECT_EQ(platform_files_other_kind(r.path), 0) << r.path;
            EXPECT_EQ(::testing::internal::GetCapturedStderr(), r.log) << r.path;
        }
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(list("mods/a"), (entries{{"dir_in", PLATFORM_ENTRY_FOLDER},
                                           {"in.txt", PLATFORM_ENTRY_FILE},
                                           {"link_in", PLATFORM_ENTRY_FILE},
                                           {"up_in", PLATFORM_ENTRY_FILE}}));
        EXPECT_EQ(list("mods/a/ext"), entries{});
        // A mod folder that is a link out of the folder is no entry of it.
        EXPECT_EQ(list("mods"), (entries{{"a", PLATFORM_ENTRY_FOLDER}, {"b", PLATFORM_ENTRY_FOLDER}}));
        std::vector<std::string> files;
        platform_folder_files(
            "mods/a", [](const char* n, void* c) { static_cast<std::vector<std::string>*>(c)->push_back(n); }, &files);
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"in.txt", "link_in", "up_in"}));
        // Listed on its own, the second link of the chain is named too; the others were already.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), refused("mods/a/c2"));
        outside_untouched();
    }
}

// The spelling of a path resolves alike both ways: repeated slashes count as one, "." names
// the folder it is in, and a trailing slash, a "." or a ".." after a file (or a link to one)
// is no folder (ENOTDIR), as the kernel resolves it.
TEST_F(ContentFolder, TheWalkResolvesEverySpellingAsOpenat2Does) {
    ASSERT_EQ(::symlink("file/", "mods/b/slash_link"), 0);
    struct row {
        const char* path;
        int flags;
        const char* opens; // the real path it must open, or null for a failure
        int error;
    } rows[] = {
        {"mods/b/file", O_RDONLY, "mods/b/file", 0},
        {"mods//b///file", O_RDONLY, "mods/b/file", 0},
        {"mods/./b/./file", O_RDONLY, "mods/b/file", 0},
        {"mods/b/file/", O_RDONLY, nullptr, ENOTDIR},
        {"mods/b/file/", O_PATH, nullptr, ENOTDIR},
        {"mods/b/file//", O_RDONLY, nullptr, ENOTDIR},
        {"mods/b/file/.", O_RDONLY, nullptr, ENOTDIR},
        {"mods/b/file/..", O_PATH, nullptr, ENOTDIR},
        {"mods/a/link_in/", O_RDONLY, nullptr, ENOTDIR},   // a link to a file
        {"mods/a/up_in/", O_PATH, nullptr, ENOTDIR},       // the same through ".."
        {"mods/b/slash_link", O_RDONLY, nullptr, ENOTDIR}, // a link whose text ends in '/'
        {"mods/b/", O_RDONLY | O_DIRECTORY, "mods/b", 0},
        {"mods/b//.", O_RDONLY | O_DIRECTORY, "mods/b", 0},
        {"mods/a/dir_in/", O_RDONLY | O_DIRECTORY, "mods/b", 0}, // a link to a folder
        {"mods/a/dir_in/file", O_RDONLY, "mods/b/file", 0},
        {"mods/b/file", O_RDONLY | O_DIRECTORY, nullptr, ENOTDIR},
        {"mods/b/none/", O_RDONLY, nullptr, ENOENT},
    };
    const bool openat2 = kernel_has_openat2();
    for (int walk : {0, 1}) {
        if (!walk && !openat2) {
            std::printf("openat2 is not available here: only the walk is checked\n");
            continue;
        }
        SCOPED_TRACE(walk ? "walk" : "openat2");
        walk_beneath(walk);
        for (const row& r : rows) {
            errno = 0;
            int fd = beneath_open(r.path, r.flags);
            const int error = errno;
            if (r.opens) {
                EXPECT_GE(fd, 0) << r.path << ": " << std::strerror(error);
                EXPECT_EQ(identity(fd), identity(r.opens)) << r.path;
            } else {
                EXPECT_EQ(fd, -1) << r.path;
                EXPECT_EQ(error, r.error) << r.path << ": " << std::strerror(error);
            }
            if (fd >= 0) ::close(fd);
        }
        // What the files' readers make of it: a file named with a trailing slash is missing.
        EXPECT_EQ(read_or_missing("mods/b/file/"), "<missing>");
        EXPECT_EQ(read_or_missing("mods//b//file"), "inside b");
    }
}

// A write never goes through a link, not even one that stays inside; a file in a folder
// reached through a link out is never made; a folder is made only inside.
TEST_F(ContentFolder, WritesNeverGoThroughALink) {
    for (int walk : {0, 1}) {
        SCOPED_TRACE(walk ? "walk" : "openat2");
        walk_beneath(walk);
        platform_files_forget_refusals();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(platform_files_replace("mods/a/new.txt", "new", 3), 0);
        EXPECT_EQ(platform_files_replace("mods/a/in.txt", "changed", 7), 0);
        EXPECT_EQ(platform_files_replace("mods/a/dir_in/made", "made", 4), 0) << "a folder link inside";
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(read_file_or_missing("mods/a/new.txt"), "new");
        EXPECT_EQ(read_file_or_missing("mods/b/made"), "made");

        struct row {
            const char* path;
            int error;
            std::string log;
        } rows[] = {
            {"mods/a/out", ELOOP, "mods: mods/a/out is a link; nothing is written through it\n"},
            {"mods/a/link_in", ELOOP, "mods: mods/a/link_in is a link; nothing is written through it\n"},
            {"mods/a/ext/secret", EXDEV, refused("mods/a/ext")},
            {"mods/a/ext/planted", EXDEV, ""},
            {"mods/evil/planted", EXDEV, refused("mods/evil")},
        };
        for (const row& r : rows) {
            ::testing::internal::CaptureStderr();
            errno = 0;
            EXPECT_EQ(platform_files_replace(r.path, "X", 1), -1) << r.path;
            EXPECT_EQ(errno, r.error) << r.path;
            EXPECT_EQ(platform_files_create(r.path, "X", 1), -1) << r.path;
            EXPECT_EQ(platform_files_read_only(r.path), 0) << r.path;
            EXPECT_EQ(::testing::internal::GetCapturedStderr(), r.log) << r.path;
        }
        struct stat st;
        EXPECT_EQ(::lstat("mods/a/link_in", &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
        EXPECT_EQ(read_file_or_missing("mods/a/in.txt"), "changed");
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(platform_make_dirs("mods/a/ext/sub"), -1);
        EXPECT_EQ(platform_make_dirs("mods/evil/sub"), -1);
        EXPECT_EQ(platform_make_dirs("mods/c/d"), 0);
        EXPECT_EQ(platform_make_dirs("mods/a/dir_in/e"), 0);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(::stat("mods/c/d", &st), 0);
        EXPECT_EQ(::stat("mods/b/e", &st), 0);
        outside_untouched();
        ASSERT_EQ(run_command("rm -rf mods/c mods/b/e mods/b/made mods/a/new.txt"), 0);
    }
}

// The content folder itself may be a link (a player's mods on another disk), and paths
// outside it keep following links as the player made them; a FIFO or a folder in a file's
// place is another kind of file, not a missing one.
TEST_F(ContentFolder, TheFolderItselfAndOtherPathsFollowLinks) {
    ASSERT_EQ(::rename("mods", "real_mods"), 0);
    ASSERT_EQ(::symlink("real_mods", "mods"), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(read_or_missing("mods/a/in.txt"), "inside a");
    EXPECT_EQ(read_or_missing("mods/a/out"), "<missing>") << "the links below it are still checked";
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(::symlink("outside/secret", "card.mcd"), 0);
    EXPECT_EQ(read_or_missing("card.mcd"), "SECRET");
    EXPECT_EQ(platform_files_replace("card.mcd", "NEW", 3), 0);
    EXPECT_EQ(read_file_or_missing("outside/secret"), "NEW") << "the player's link leads where it leads";

    ASSERT_EQ(::mkfifo("mods/a/pipe", 0600), 0);
    EXPECT_EQ(platform_files_other_kind("mods/a/pipe"), 1);
    EXPECT_EQ(platform_files_other_kind("mods/a"), 1);
    EXPECT_EQ(platform_files_other_kind("mods/a/in.txt"), 0);
    EXPECT_EQ(platform_files_other_kind("mods/a/none"), 0);
    EXPECT_EQ(list("mods/a", 1).front(), (std::pair<std::string, int>{"dir_in", PLATFORM_ENTRY_FOLDER}));
    entries with_others = list("mods/a", 1);
    EXPECT_NE(std::find(with_others.begin(), with_others.end(), std::pair<std::string, int>{"pipe", PLATFORM_ENTRY_OTHER}),
              with_others.end());
}

} // namespace

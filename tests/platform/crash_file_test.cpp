// The last resort's file replacement (names fixed beforehand, nothing but system calls at the
// write): what each kind of player's file gets, and what is refused and left as it is.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/platform/crash.h"
#include "tests/support/tempdir.h"

namespace {
// Follows links, so for a linked card this is the mode of the file the link names. With nothing at
// the path it gives 0, which the row whose folder is gone expects.
mode_t mode_of(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}
// Asks about the name itself: stat would follow the link and could not report one.
bool is_link(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}
} // namespace

// Every row runs in a fresh folder: before, prepare, after_prepare, replace, then the checks. The
// prepare's own outcome is not looked at, so a refusal has to show in the number the replacement
// returns.
TEST(CrashFile, PreparedFilesAreReplacedOrRefusedAsThePlayersFilesAre) {
    struct row {
        const char* what;
        // Makes what is at dir/card.mcd before the prepare, and between it and the write.
        void (*before)(const temp_dir&);
        // Separates what the prepare settles from what the replacement still notices: a link's
        // file that first appears here is refused with ENOLINK all the same, while a file made
        // read-only here gives EACCES.
        void (*after_prepare)(const temp_dir&);
        int error;            // of the replacement
        const char* file;     // where the bytes go (or stay as they were), in dir
        // Null skips the comparison, for the rows that end with no regular file to read.
        const char* content;  // afterwards
        mode_t mode;          // of that file afterwards
    } rows[] = {
        {"a new file", [](const temp_dir&) {}, [](const temp_dir&) {}, 0, "card.mcd", "new", 0644},
        {"an old file keeps its mode", [](const temp_dir& d) {
             write_file(d.file("card.mcd"), "old");
             ::chmod(d.file("card.mcd").c_str(), 0600);
         }, [](const temp_dir&) {}, 0, "card.mcd", "new", 0600},
        {"a link: the file it names", [](const temp_dir& d) {
             write_file(d.file("synced/card.mcd"), "old");
             ::symlink("synced/card.mcd", d.file("card.mcd").c_str());
         }, [](const temp_dir&) {}, 0, "synced/card.mcd", "new", 0644},
        {"a link whose file is missing", [](const temp_dir& d) {
             ::symlink(d.file("usb/card.mcd").c_str(), d.file("card.mcd").c_str());
         }, [](const temp_dir& d) { write_file(d.file("usb/card.mcd"), "theirs"); }, ENOLINK, "usb/card.mcd", "theirs",
         0644},
        {"a read-only file", [](const temp_dir& d) {
             write_file(d.file("card.mcd"), "old");
             ::chmod(d.file("card.mcd").c_str(), 0444);
         }, [](const temp_dir&) {}, EACCES, "card.mcd", "old", 0444},
        {"a file made read-only after the prepare", [](const temp_dir& d) { write_file(d.file("card.mcd"), "old"); },
         [](const temp_dir& d) { ::chmod(d.file("card.mcd").c_str(), 0444); }, EACCES, "card.mcd", "old", 0444},
        {"a folder in its place", [](const temp_dir& d) { ::mkdir(d.file("card.mcd").c_str(), 0755); },
         [](const temp_dir&) {}, EISDIR, "card.mcd", nullptr, 0755},
        {"the temporary file's name a link: the link goes, not what it names", [](const temp_dir& d) {
             write_file(d.file("card.mcd"), "old");
             // Writing through the link at card.mcd.tmp would change these bytes, which the loop's
             // last check reads again.
             write_file(d.file("other"), "theirs");
             ::symlink("other", d.file("card.mcd.tmp").c_str());
         }, [](const temp_dir&) {}, 0, "card.mcd", "new", 0644},
        {"its folder gone", [](const temp_dir& d) { ::mkdir(d.file("gone").c_str(), 0755); },
         [](const temp_dir& d) { ::rmdir(d.file("gone").c_str()); }, ENOENT, "gone/card.mcd", nullptr, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        temp_dir d;
        r.before(d);
        // r.file can be a link's target and so differ from the path to prepare: "synced/card.mcd"
        // still prepares card.mcd, and only a name starting with "gone/" keeps its folder.
        const std::string path = d.file(std::string(r.file).rfind("gone/", 0) == 0 ? "gone/card.mcd" : "card.mcd");
        platform_crash_file f;
        platform_crash_file_prepare(&f, path.c_str());
        r.after_prepare(d);
        EXPECT_EQ(platform_crash_file_replace(&f, "new", 3), r.error);
        if (r.content) {
            EXPECT_EQ(read_file_or_missing(d.file(r.file)), r.content);
        }
        EXPECT_EQ(mode_of(d.file(r.file)), r.mode);
        // Goes by the row's text, so its wording matters: the two rows starting with "a link" are
        // checked, the one about the temporary file's name is not.
        if (std::string(r.what).rfind("a link", 0) == 0) {
            EXPECT_TRUE(is_link(path)) << "the link stays";
        }
        // For a link the name looked for is beside its target, as in synced/card.mcd.tmp.
        EXPECT_NE(::access((d.file(r.file) + ".tmp").c_str(), F_OK), 0) << "no temporary file left";
        if (::access(d.file("other").c_str(), F_OK) == 0) {
            EXPECT_EQ(read_file_or_missing(d.file("other")), "theirs");
        }
    }
}

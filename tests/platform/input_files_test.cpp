// Input files are opened without waiting and read only when they are regular files: a FIFO,
// a device or a folder in a file's place counts as missing, at once. Replacing a file never
// overwrites one the player made read-only.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/platform/files.h"
#include "tests/support/fifo.h"
#include "tests/support/tempdir.h"

namespace {
constexpr int IN_TIME_MS = 2000;

TEST(PlatformInputFiles, OnlyRegularFilesAreReadAndNothingWaitsOnAFifo) {
    temp_dir dir;
    const std::string regular = dir.put("card.mcd", "MC data"), fifo = dir.file("fifo"),
                      folder = dir.file("folder"), absent = dir.file("absent");
    ASSERT_TRUE(make_fifo(fifo));
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    struct row {
        std::string path;
        int status;
    } rows[] = {{regular, PLATFORM_FILE_OK},      {fifo, PLATFORM_FILE_MISSING},
                {folder, PLATFORM_FILE_MISSING},  {"/dev/null", PLATFORM_FILE_MISSING},
                {absent, PLATFORM_FILE_MISSING},  {regular + "/below", PLATFORM_FILE_MISSING}};
    for (const row& r : rows) {
        bool ok = finishes_within(IN_TIME_MS, {fifo}, [&] {
            EXPECT_EQ(platform_files_probe(r.path.c_str()), r.status) << r.path;
            int st = -1;
            FILE* f = platform_files_open(r.path.c_str(), &st);
            EXPECT_EQ(st, r.status) << r.path;
            EXPECT_EQ(f != nullptr, r.status == PLATFORM_FILE_OK) << r.path;
            if (f) {
                char text[16] = {0};
                EXPECT_EQ(std::fread(text, 1, sizeof text, f), 7u);
                EXPECT_STREQ(text, "MC data");
                std::fclose(f);
            }
            char buf[16];
            size_t got = 99;
            EXPECT_EQ(platform_files_read(r.path.c_str(), buf, sizeof buf, &got), r.status)
                << r.path;
            EXPECT_EQ(got, r.status == PLATFORM_FILE_OK ? 7u : 0u) << r.path;
        });
        EXPECT_TRUE(ok) << r.path << " kept the reader waiting";
    }
}

// A read takes at most the buffer and as much as the file has: a longer file is no error.
// The same for this user's private files.
TEST(PlatformInputFiles, AReadTakesAtMostTheBufferAndAllTheFileHas) {
    temp_dir dir;
    const std::string text = "0123456789";
    const std::string input = dir.put("input.txt", text), own = dir.file("own.dat");
    ASSERT_EQ(platform_files_replace_private(own.c_str(), text.data(), text.size()), 0);
    struct reader {
        const char* what;
        int (*read)(const char* path, void* buf, size_t cap, size_t* got);
        std::string path;
    } readers[] = {{"input file", platform_files_read, input}, {"private file", platform_files_read_private, own}};
    for (const reader& r : readers)
        for (size_t cap : {size_t{1}, text.size() - 1, text.size(), text.size() + 1}) {
            std::vector<char> buf(cap + 1, '#');
            size_t got = 99;
            EXPECT_EQ(r.read(r.path.c_str(), buf.data(), cap, &got), PLATFORM_FILE_OK) << r.what << " " << cap;
            const size_t want = cap < text.size() ? cap : text.size();
            EXPECT_EQ(got, want) << r.what << " " << cap;
            EXPECT_EQ(std::string(buf.data(), want), text.substr(0, want)) << r.what << " " << cap;
            EXPECT_EQ(buf[cap], '#') << r.what << ": written past the buffer at " << cap;
        }
}

// The mode bits say whether the player lets the file be written; the rename that replaces a
// file would go through whatever they say (and the superuser may write anything), so a file
// with no write bit stays as it is, in every folder.
// A read-only install works in the user's data folder: its pictures, fonts and movie are
// still read from "resources/" beside the program, while the working folder's own copy wins
// and no other path is looked up there.
TEST(PlatformInputFiles, ResourcesMissingInTheWorkingFolderAreReadBesideTheProgram) {
    temp_dir program, work;
    program.put("resources/fonts/atlas.png", "program atlas");
    program.put("resources/loading/PSXWAIT1.png", "program wait");
    program.put("resources/Intro.mp4", "program movie");
    program.put("settings.ini", "program settings");
    program.put("resourcesX/a.png", "not resources");
    work.put("resources/loading/PSXWAIT1.png", "work wait");
    char start[4096];
    ASSERT_NE(::getcwd(start, sizeof start), nullptr);
    ASSERT_EQ(::chdir(work.path.c_str()), 0);
    platform_files_set_program_dir(program.path.c_str()); // without a closing slash
    struct row {
        const char* path;
        const char* text; // null: missing
    } rows[] = {
        {"resources/fonts/atlas.png", "program atlas"},
        {"resources/loading/PSXWAIT1.png", "work wait"},
        {"resources/Intro.mp4", "program movie"},
        {"resources/none.png", nullptr},
        {"settings.ini", nullptr},
        {"resourcesX/a.png", nullptr},
        {"./resources/Intro.mp4", nullptr},
    };
    for (const row& r : rows) {
        char buf[64] = {0};
        size_t got = 0;
        int st = platform_files_read(r.path, buf, sizeof buf - 1, &got);
        EXPECT_EQ(st, r.text ? PLATFORM_FILE_OK : PLATFORM_FILE_MISSING) << r.path;
        if (r.text) {
            EXPECT_EQ(std::string(buf, got), r.text) << r.path;
        }
        struct platform_file_info info;
        EXPECT_EQ(platform_files_query(r.path, &info) == PLATFORM_FILE_OK, r.text != nullptr) << r.path;
    }
    char folder[4096];
    ASSERT_EQ(platform_files_resolve("resources/fonts", folder, sizeof folder), 0);
    EXPECT_EQ(std::string(folder), program.path + "/resources/fonts");
    ASSERT_EQ(platform_files_resolve("resources/loading", folder, sizeof folder), 0);
    EXPECT_EQ(std::string(folder), "resources/loading");
    // Without a program folder nothing is looked up beside it.
    platform_files_set_program_dir(nullptr);
    EXPECT_EQ(platform_files_probe("resources/fonts/atlas.png"), PLATFORM_FILE_MISSING);
    ASSERT_EQ(::chdir(start), 0);
}

TEST(PlatformReplaceFile, ReadOnlyFileIsKept) {
    temp_dir dir;
    const std::string p = dir.put("memcard1.mcd", "precious\n");
    for (mode_t mode : {0444, 0400, 0}) {
        ASSERT_EQ(::chmod(p.c_str(), mode), 0);
        EXPECT_EQ(platform_files_replace(p.c_str(), "new\n", 4), -1) << std::oct << mode;
        ASSERT_EQ(::chmod(p.c_str(), 0644), 0);
        EXPECT_EQ(read_file_or_missing(p), "precious\n") << std::oct << mode;
        EXPECT_EQ(dir.names(), std::vector<std::string>{"memcard1.mcd"}) << "no temporary file";
    }
    ASSERT_EQ(platform_files_replace(p.c_str(), "new\n", 4), 0) << "writable again";
    EXPECT_EQ(read_file_or_missing(p), "new\n");
}
} // namespace

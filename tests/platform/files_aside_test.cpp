// Moving a file aside never replaces another file: the first free name of base, base.2,
// base.3 ..., the rename made lasting by a flush of its folder; and the previous generation of
// a file kept under one name, only for a regular file of that name.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "runtime/platform/files.h"
#include "tests/support/fifo.h"
#include "tests/support/tempdir.h"

namespace {

std::vector<std::pair<int, std::string>> seen;

struct FilesAside : ::testing::Test {
    temp_dir dir;
    void SetUp() override {
        seen.clear();
        platform_files_hooks.seen = [](int op, const char* name) { seen.emplace_back(op, name); };
    }
    void TearDown() override { platform_files_hooks_set_defaults(); }
};

TEST_F(FilesAside, TheFirstFreeNameIsTakenAndNoFileIsReplaced) {
    const std::string card = dir.file("card.mcd");
    dir.put("card.mcd.damaged", "first");
    dir.put("card.mcd.damaged.2", "second");
    for (const char* bytes : {"third", "fourth"}) {
        dir.put("card.mcd", bytes);
        char out[512];
        ASSERT_EQ(platform_files_set_aside(card.c_str(), ".damaged", out, sizeof out), 0) << bytes;
        EXPECT_EQ(read_file_or_missing(out), bytes);
    }
    EXPECT_EQ(read_file(dir.file("card.mcd.damaged")), "first");
    EXPECT_EQ(read_file(dir.file("card.mcd.damaged.2")), "second");
    EXPECT_EQ(read_file(dir.file("card.mcd.damaged.3")), "third");
    EXPECT_EQ(read_file(dir.file("card.mcd.damaged.4")), "fourth");
    EXPECT_EQ(read_file_or_missing(card), "<missing>");
    // Each rename is made lasting: the folder is flushed after it.
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& s : seen) EXPECT_EQ(s, std::make_pair(PLATFORM_SEEN_FLUSH_FOLDER, dir.path));
}

// A name that does not fit the caller's buffer, nothing to move, or no name given: -1 and the
// file stays where it was.
TEST_F(FilesAside, WhatCannotBeMovedStaysWhereItWas) {
    const std::string card = dir.put("card.mcd", "card");
    char small[8], out[512];
    EXPECT_EQ(platform_files_set_aside(card.c_str(), ".damaged", small, sizeof small), -1);
    EXPECT_EQ(platform_files_set_aside(dir.file("none").c_str(), ".damaged", out, sizeof out), -1);
    EXPECT_EQ(platform_files_set_aside_as(card.c_str(), "", out, sizeof out), -1);
    EXPECT_EQ(read_file(card), "card");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"card.mcd"});
    EXPECT_TRUE(seen.empty());
}

// The previous generation replaces the kept one, but only a regular file of that name moves:
// a link, a FIFO or nothing at the path leaves everything as it is.
TEST_F(FilesAside, OnlyARegularFileIsKeptAsThePreviousGeneration) {
    const std::string log = dir.file("skarnel.log"), kept = dir.file("skarnel.log.1");
    dir.put("skarnel.log", "this run");
    dir.put("skarnel.log.1", "older run");
    ASSERT_EQ(platform_files_keep_previous(log.c_str(), kept.c_str()), 0);
    EXPECT_EQ(read_file(kept), "this run");
    EXPECT_EQ(read_file_or_missing(log), "<missing>");

    EXPECT_EQ(platform_files_keep_previous(log.c_str(), kept.c_str()), -1) << "nothing there";
    const std::string elsewhere = dir.put("elsewhere.log", "a log elsewhere");
    ASSERT_EQ(::symlink(elsewhere.c_str(), log.c_str()), 0);
    EXPECT_EQ(platform_files_keep_previous(log.c_str(), kept.c_str()), -1) << "a link";
    ASSERT_EQ(::unlink(log.c_str()), 0);
    ASSERT_TRUE(make_fifo(log));
    EXPECT_EQ(platform_files_keep_previous(log.c_str(), kept.c_str()), -1) << "a FIFO";
    EXPECT_EQ(read_file(kept), "this run");
    EXPECT_EQ(read_file(elsewhere), "a log elsewhere");
}

} // namespace

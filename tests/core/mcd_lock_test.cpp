// One program per card file: a card whose file another copy of the game holds is not loaded
// (said in the log and to the card layer's hooks) and its file is never written; a card taken
// again once the other copy ends. A card refused at load (its link's folder not mounted) is
// written again once the folder is back and the cards are loaded again. The last resort keeps
// the files once it has them, whatever resets the card layer.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/core/mcd.h"
#include "runtime/platform/lock.h"
#include "tests/core/card_test.h"
#include "tests/support/card_files.h"
#include "tests/support/fixtures/card_image.h"
#include "tests/support/sandbox.h"
#include "tests/support/spawn.h"

namespace {

struct CardLock : card_test {
    std::string log;
    void SetUp() override {
        card_test::SetUp();
        card_hooks_record();
    }
    void TearDown() override {
        mcd_hooks_set_defaults();
        card_test::TearDown();
    }
    void boot() {
        ::testing::internal::CaptureStderr();
        mcd_init();
        log = ::testing::internal::GetCapturedStderr();
    }
};

} // namespace

// The second copy finds card 1 taken: it does not load it (no card in the port), says so with
// the file and the other copy's process, and never writes the file; card 2, another file, is
// its own. Once the other copy ends, the next load takes card 1.
TEST_F(CardLock, ACardAnotherCopyHoldsIsNotLoadedAndNeverWritten) {
    card_image theirs;
    theirs.add_file("THEIRS", {1});
    ASSERT_TRUE(write_file(path, theirs.str()));
    const std::string path2 = dir.file("memcard2.mcd");
    setenv("SK_MEMCARD2", path2.c_str(), 1);
    other_copy other(path);
    ASSERT_GT(other.pid, 0);

    char held[MCD_PATH_MAX + 1] = {0};
    int holder = 0;
    EXPECT_EQ(mcd_claim_files(held, sizeof held, &holder), 0u) << "before the boot: card 1 is taken";
    EXPECT_EQ(std::string(held), path);
    EXPECT_EQ(holder, other.pid);

    boot();
    EXPECT_NE(log.find("mcd: memory card 1 (" + path + ") is in use by another copy of the game (process " +
                       std::to_string(other.pid) + "): it is not loaded\n"),
              std::string::npos)
        << log;
    // The load's reports come after the one that says the cards were loaded again (which ends
    // what was said of the cards before).
    ASSERT_FALSE(card_reports().empty());
    EXPECT_EQ(card_reports()[0].hook, card_hook::loaded);
    const std::vector<card_report> in_use = card_reports_of(card_hook::in_use);
    ASSERT_EQ(in_use.size(), 1u);
    EXPECT_EQ(in_use[0].port, 0u);
    EXPECT_EQ(in_use[0].path, path);
    EXPECT_EQ(in_use[0].holder, other.pid);
    EXPECT_EQ(mcd_present(0), 0) << "no card in port 1";
    EXPECT_EQ(mcd_present(1), 1) << "card 2 is this copy's";
    EXPECT_EQ(mcd_open("bu00:SAVE", 0x200), -1) << "the game cannot save on it";
    card_files_written_after_quiet();
    EXPECT_EQ(mcd_flush(), 1);
    EXPECT_TRUE(read_file(path) == theirs.str()) << "the other copy's card is never written";

    other.end();
    boot();
    EXPECT_EQ(mcd_present(0), 1);
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(mcd_state.card[0]), MCD_SIZE) == theirs.str());
    EXPECT_EQ(mcd_claim_files(held, sizeof held, &holder), (uint32_t)MCD_PORTS) << "both cards are this copy's";
    EXPECT_EQ(platform_lock_in_use(path.c_str()), 0) << "held here, not by another copy";
    unsetenv("SK_MEMCARD2");
}

// A card loaded here is held: a second program that looks finds it in use, also after the
// cards are loaded again from the same file (the new load's hold is taken before the old one
// is given back, and both count), until the cards are loaded again from other files.
TEST_F(CardLock, TheLoadedCardIsHeldUntilTheCardsAreLoadedAgain) {
    boot();
    ASSERT_EQ(mcd_present(0), 1);
    // What another program finds: flock(1) asks for the lock file's lock without waiting.
    auto looks = [&](const std::string& file) {
        return run_command("flock -n -s '" + file + ".lock' true") != 0;
    };
    EXPECT_TRUE(looks(path));
    boot();
    boot();
    EXPECT_EQ(mcd_present(0), 1);
    EXPECT_TRUE(looks(path)) << "loaded again from the same file: still held";
    const std::string other = dir.file("other.mcd");
    setenv("SK_MEMCARD", other.c_str(), 1);
    boot();
    EXPECT_FALSE(looks(path)) << "given up with its card";
    EXPECT_TRUE(looks(other));
}

// The card's link leads into a folder that is not mounted: refused at load. The folder comes
// back and the cards are loaded again: the card behind the link is read, and the game's saves
// reach it.
TEST_F(CardLock, ACardRefusedForItsMissingFolderIsWrittenOnceTheFolderIsBack) {
    const std::string mount = dir.file("usb"), behind = mount + "/card.mcd";
    ASSERT_EQ(::symlink(behind.c_str(), path.c_str()), 0);
    boot();
    ASSERT_EQ(mcd_state.refused[0], ENOLINK);
    card_image theirs;
    theirs.add_file("THEIRS", {1});
    ASSERT_EQ(::mkdir(mount.c_str(), 0755), 0);
    ASSERT_TRUE(write_file(behind, theirs.str()));
    boot();
    EXPECT_EQ(mcd_state.refused[0], 0);
    ASSERT_TRUE(card_frame_change(0x5A));
    ::testing::internal::CaptureStderr();
    card_files_written_after_quiet();
    const std::string wrote = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(wrote, "");
    EXPECT_EQ(mcd_unsaved(0), 0);
    const std::string disk = read_file(behind);
    ASSERT_EQ(disk.size(), (size_t)MCD_SIZE);
    EXPECT_EQ((uint8_t)disk[1000 * MCD_FRAME_SIZE], 0x5A) << "the save reached the card behind the link";
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
}

// Once a last resort has the card files, a reset of the card layer (mcd_reset) leaves them its
// own: the card layer's writes stay shut out.
TEST_F(CardLock, AResetNeverTakesTheFilesFromALastResort) {
    boot();
    mcd_end_card out[MCD_PORTS];
    mcd_write_last_whole(out);
    mcd_disk_reset();
    EXPECT_FALSE(mcd_disk_take()) << "the files stay the last resort's";
    mcd_reset();
    EXPECT_FALSE(mcd_disk_take());
    EXPECT_EQ(mcd_flush(), 0);
}

// A child forked from the program (a crash's message box) that closes what it inherited leaves
// the card to end with the program: once the program gives it up, the card is free though the
// child still runs.
TEST_F(CardLock, AForkedChildThatClosesWhatItInheritedHoldsNoCard) {
    boot();
    ASSERT_EQ(mcd_present(0), 1);
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    spawned_program child;
    ASSERT_TRUE(child.run("the forked child", [&] {
        ::close(go[1]);
        platform_lock_close_inherited();
        char c;
        return ::read(go[0], &c, 1) < 0 ? 1 : 0;
    }));
    ::close(go[0]);
    mcd_reset(); // this program's cards are given up
    EXPECT_EQ(run_command("flock -n -s '" + path + ".lock' true"), 0) << "free while the child runs";
    ::close(go[1]);
    EXPECT_EQ(child.wait(), 0);
}

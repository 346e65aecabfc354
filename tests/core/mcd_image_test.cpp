// Card files at the console reset: a valid card is used as it is, a damaged one (short,
// longer than a card, another format) is renamed aside byte for byte and replaced by a fresh
// card, unless the player made it read-only; a card's changes reach its file once the card
// is quiet, and a card that cannot be written keeps working in memory, each failed write
// logged with its reason, until a write works.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/core/mcd.h"
#include "runtime/platform/files.h"
#include "tests/core/card_test.h"
#include "tests/support/card_files.h"
#include "tests/support/fifo.h"
#include "tests/support/fixtures/card_image.h"
#include "tests/support/sandbox.h"
#include "tests/support/spawn.h"
#include "tests/support/tempdir.h"

namespace {

constexpr uint32_t BUF = 0x80100000u, REC = 0x80180000u;

std::string bytes(size_t n, uint32_t seed) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++) s[i] = (char)(seed + i * 5 + (i >> 7));
    return s;
}

struct CardFile : card_test {
    std::string log;
    void boot() {
        ::testing::internal::CaptureStderr();
        mcd_init();
        log = ::testing::internal::GetCapturedStderr();
    }
    std::string memory(uint32_t port = 0) const {
        return std::string(reinterpret_cast<const char*>(mcd_state.card[port]), MCD_SIZE);
    }
};

} // namespace

TEST_F(CardFile, ValidCardIsUsedAsItIs) {
    card_image c;
    c.add_file("SAVE", {1, 2}, std::vector<uint8_t>(9000, 7));
    ASSERT_TRUE(write_file(path, c.str()));
    boot();
    EXPECT_EQ(log, "");
    EXPECT_TRUE(memory() == c.str());
    EXPECT_EQ(mcd_present(0), 1);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"memcard1.mcd", "memcard1.mcd.lock"}));
}

// A card file that is there but is no card (short, empty, another layout, or longer than a
// card even when it starts as one, which the next save would cut) keeps its bytes under
// "<name>.damaged"; the path gets a fresh card; the log names both files.
TEST_F(CardFile, DamagedCardIsKeptAsideByteForByte) {
    struct row {
        const char* what;
        std::string content;
        const char* reason;
    } rows[] = {
        {"131,071 bytes", bytes(131071, 1), "too short"},
        {"empty", "", "too short"},
        {"no MC header", "XC" + bytes(131070, 2), "no MC header"},
        {"other format", "123-456-STD" + bytes(131072 + 3904 - 11, 3), "no MC header"},
        {"a card and more", card_image().str() + "trailing", "too long"},
        {"one byte more", "MC" + bytes(131071, 4), "too long"},
    };
    for (const row& r : rows) {
        SetUp();
        ASSERT_TRUE(write_file(path, r.content));
        boot();
        EXPECT_EQ(read_file(path + ".damaged"), r.content) << r.what;
        EXPECT_TRUE(read_file(path) == card_image().str()) << r.what;
        EXPECT_TRUE(memory() == card_image().str()) << r.what;
        EXPECT_EQ(mcd_present(0), 1);
        EXPECT_EQ(log, "mcd: " + path + " is not a valid card (" + r.reason + "): kept as " + path +
                           ".damaged; a new card in " + path + "\n")
            << r.what;
        ASSERT_EQ(run_command("rm -rf " + dir.path + "/*"), 0);
    }
}

// A folder, a FIFO or a device where the card should be is no card file: it counts as
// missing (at once: nothing waits on the FIFO), the port gets a fresh card in memory, and as
// the fresh card cannot replace it, it stays as it was and each save says so.
TEST_F(CardFile, FolderOrFifoInTheCardsPlaceCountsAsMissing) {
    for (const std::string kind : {"folder", "fifo"}) {
        SetUp();
        const bool folder = kind == "folder";
        if (folder) {
            ASSERT_TRUE(write_file(path + "/inside.txt", "kept"));
        } else {
            ASSERT_TRUE(make_fifo(path));
        }
        EXPECT_TRUE(finishes_within(2000, {path}, [&] { boot(); })) << kind;
        EXPECT_EQ(mcd_present(0), 1) << kind;
        EXPECT_TRUE(memory() == card_image().str()) << kind;
        EXPECT_EQ(log, "mcd: no se puede escribir " + path + (folder ? ": Is a directory" : ": Invalid argument") +
                           "\nmcd: the new card of " + path +
                           " is in memory only, until it can be saved\n")
            << kind;
        if (folder) {
            EXPECT_EQ(read_file(path + "/inside.txt"), "kept");
        }
        EXPECT_FALSE(::access((path + ".damaged").c_str(), F_OK) == 0) << kind;
        ASSERT_EQ(run_command("rm -rf " + dir.path + "/*"), 0);
    }
}

// A card file the player made read-only is loaded and never replaced: the game's writes work
// on the card in memory, each write of the card to its file fails with its log line, and the
// file keeps its bytes.
TEST_F(CardFile, ReadOnlyCardIsReadButNeverReplaced) {
    card_image c;
    c.add_file("SAVE", {1}, std::vector<uint8_t>(100, 9));
    ASSERT_TRUE(write_file(path, c.str()));
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    boot();
    EXPECT_EQ(log, "");
    EXPECT_TRUE(memory() == c.str());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(mcd_open("bu00:NEW", 0x200), 2);
    card_files_written_after_quiet();
    int32_t fd = mcd_open("bu00:SAVE", 0);
    ASSERT_EQ(fd, 3);
    guest_write(BUF, "hello", 5);
    EXPECT_EQ(mcd_rw((uint32_t)fd, BUF, 5, 1), 5);
    card_files_written_after_quiet();
    std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "mcd: no se puede escribir " + path + ": Permission denied\nmcd: no se puede escribir " +
                          path + ": Permission denied\n");
    EXPECT_TRUE(read_file(path) == c.str());
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"memcard1.mcd", "memcard1.mcd.lock"}));
}

// Earlier damaged cards are never overwritten: the next one takes .damaged.2, .damaged.3 ...
TEST_F(CardFile, EveryDamagedCardGetsItsOwnName) {
    ASSERT_TRUE(write_file(path + ".damaged", "first"));
    ASSERT_TRUE(write_file(path + ".damaged.2", "second"));
    ASSERT_TRUE(write_file(path, "third"));
    boot();
    EXPECT_EQ(read_file(path + ".damaged"), "first");
    EXPECT_EQ(read_file(path + ".damaged.2"), "second");
    EXPECT_EQ(read_file(path + ".damaged.3"), "third");
    EXPECT_NE(log.find("kept as " + path + ".damaged.3;"), std::string::npos) << log;
    ASSERT_TRUE(write_file(path, "fourth"));
    boot();
    EXPECT_EQ(read_file(path + ".damaged.4"), "fourth");
}

// When the damaged card cannot be moved aside, nothing is written over it: the port has no
// card at all.
TEST_F(CardFile, DamagedCardThatCannotBeMovedLeavesThePortEmpty) {
    ASSERT_TRUE(write_file(path + ".damaged", "taken"));
    for (int i = 2; i <= 999; i++)
        ASSERT_TRUE(write_file(path + ".damaged." + std::to_string(i), "taken"));
    ASSERT_TRUE(write_file(path, "precious"));
    boot();
    EXPECT_EQ(read_file(path), "precious");
    EXPECT_EQ(mcd_present(0), 0);
    EXPECT_NE(log.find("cannot be moved aside"), std::string::npos) << log;
    EXPECT_EQ(mcd_open("bu00:X", 0x200), -1);
    EXPECT_EQ(mcd_format("bu00:"), 0);
    EXPECT_EQ(read_file(path), "precious");
}

// A read-only card file that is no card is never moved or replaced, whatever is wrong with
// it (cut short, longer than a card, unreadable): the game runs with a fresh card in memory,
// the log says so, and writing it to its file fails as for every read-only card.
TEST_F(CardFile, ReadOnlyDamagedCardIsLeftAsItIsAndTheGameUsesACardInMemory) {
    struct row {
        const char* what;
        std::string content;
        mode_t mode;
        const char* reason;
    } rows[] = {
        {"cut short", card_image().str().substr(0, 70000), 0444, "too short"},
        {"longer than a card", card_image().str() + "more", 0444, "too long"},
        {"unreadable", card_image().str(), 0000, "unreadable"},
    };
    for (const row& r : rows) {
        // (A superuser reads any file: there the unreadable one is a good card.)
        if (r.mode == 0000 && ::geteuid() == 0) continue;
        SetUp();
        ASSERT_TRUE(write_file(path, r.content));
        ASSERT_EQ(::chmod(path.c_str(), r.mode), 0);
        boot();
        EXPECT_EQ(log, "mcd: " + path + " is not a valid card (" + r.reason +
                           ") and is read-only: it is left as it is; the game uses a card in memory\n")
            << r.what;
        EXPECT_EQ(mcd_present(0), 1) << r.what;
        EXPECT_TRUE(memory() == card_image().str()) << r.what;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(mcd_open("bu00:NEW", 0x200), 2) << r.what;
        card_files_written_after_quiet();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "mcd: no se puede escribir " + path + ": Permission denied\n");
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"memcard1.mcd", "memcard1.mcd.lock"})) << r.what;
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        EXPECT_TRUE(read_file(path) == r.content) << r.what;
        ASSERT_EQ(run_command("rm -rf " + dir.path + "/*"), 0);
    }
}

// A disk with no room: the damaged card is set aside, the new card cannot be written, so no
// card file exists and the log says the new card lives in memory only; the first write of
// the card that works (room again) puts it on disk and says so.
TEST_F(CardFile, NewCardThatCannotBeWrittenLivesInMemoryUntilASaveWorks) {
    ASSERT_TRUE(write_file(path, "damaged"));
    // A file-size limit below a card's size fails the write as a full disk does.
    rlimit before;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 100000;
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    boot();
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(log, "mcd: " + path + " is not a valid card (too short): kept as " + path +
                       ".damaged; a new card in " + path + "\nmcd: no se puede escribir " + path +
                       ": File too large\nmcd: the new card of " + path +
                       " is in memory only, until it can be saved\n");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"memcard1.mcd.damaged", "memcard1.mcd.lock"}));
    EXPECT_EQ(read_file(path + ".damaged"), "damaged");
    EXPECT_EQ(mcd_present(0), 1);
    ASSERT_EQ(mcd_open("bu00:NEW", 0x200), 2);
    ::testing::internal::CaptureStderr();
    card_files_written_after_quiet();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "mcd: " + path + " written again\n");
    card_image want;
    want.add_file("NEW", {1});
    EXPECT_TRUE(read_file(path) == want.str());
}

TEST_F(CardFile, WherePortsFindTheirCards) {
    // SK_MEMCARD empty: no card; too long: no card (a cut path would name another file).
    setenv("SK_MEMCARD", "", 1);
    boot();
    EXPECT_EQ(mcd_present(0), 0);
    setenv("SK_MEMCARD", (dir.path + "/" + std::string(520, 'x')).c_str(), 1);
    boot();
    EXPECT_EQ(mcd_present(0), 0);
    EXPECT_NE(log.find("card path too long"), std::string::npos) << log;
    // Unset: "memcard1.mcd" in the working folder.
    unsetenv("SK_MEMCARD");
    ASSERT_EQ(::chdir(dir.path.c_str()), 0);
    boot();
    EXPECT_EQ(mcd_present(0), 1);
    EXPECT_TRUE(read_file(dir.file("memcard1.mcd")) == card_image().str());
}

// A card file that cannot be written (its folder gone): the game's card calls all work on
// the card in memory; each write of the card to its file fails with one line and the
// reason, and none is tried again before the next change; when the folder is back, the next
// change writes the card as the game knows it.
TEST_F(CardFile, FailedWritesAreLoggedAndTheCardKeepsItsChanges) {
    std::string folder = dir.file("profile");
    path = folder + "/memcard1.mcd";
    setenv("SK_MEMCARD", path.c_str(), 1);
    boot();
    EXPECT_EQ(log, "mcd: no se puede escribir " + path + ": No such file or directory\nmcd: the new card of " +
                       path + " is in memory only, until it can be saved\n");
    EXPECT_EQ(mcd_present(0), 1);

    ::testing::internal::CaptureStderr();
    int32_t fd = mcd_open("bu00:FIRST", 0x200);
    EXPECT_EQ(fd, 2);
    guest_write(BUF, "hello", 5);
    EXPECT_EQ(mcd_rw((uint32_t)fd, BUF, 5, 1), 5);
    guest_write(BUF, std::vector<uint8_t>(128, 0x5A).data(), 128);
    EXPECT_EQ(mcd_sector(0, 900, BUF, 1), 1);
    EXPECT_EQ(mcd_open("bu00:SECOND", 0x200), 3);
    EXPECT_EQ(mcd_erase("bu00:SECOND"), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "nothing is written during the save";
    psx_cycles += MCD_QUIET_CYCLES;
    ::testing::internal::CaptureStderr();
    mcd_vblank();
    mcd_vblank();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "mcd: no se puede escribir " + path + ": No such file or directory\n")
        << "one line, and no retry before the next change";
    guest_write(REC, std::vector<uint8_t>(40, 0).data(), 40);
    EXPECT_EQ(mcd_firstfile("bu00:", REC), REC) << "the card in memory keeps the save";

    // The folder comes back: the next change writes the card as the game knows it.
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    guest_write(BUF, "world", 5);
    EXPECT_EQ(mcd_lseek((uint32_t)fd, 8187, 0), 8187);
    EXPECT_EQ(mcd_rw((uint32_t)fd, BUF, 5, 1), 5);
    psx_cycles += MCD_QUIET_CYCLES;
    ::testing::internal::CaptureStderr();
    mcd_vblank();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "mcd: " + path + " written again\n");
    card_image want;
    std::vector<uint8_t> data(8192, 0);
    std::memcpy(data.data(), "hello", 5);
    std::memcpy(data.data() + 8187, "world", 5);
    want.add_file("FIRST", {1}, data);
    want.add_file("SECOND", {2});
    want.frame(2)[0] = 0xA1; // erased
    want.seal(2);
    std::memset(want.bytes.data() + 900 * 128, 0x5A, 128);
    EXPECT_TRUE(read_file(path) == want.str());
}

// The cards are loaded again (a restart, a profile switch, an online session's card in
// memory): a change still waiting for its file goes to the card's own file first, also one
// made after the switch was asked for, once the card has had its half second of quiet; one
// that cannot be written is lost with a line that says so. A card written less than half a
// second before (a save may be going on) is not written: its file keeps the card's last whole
// image.
TEST_F(CardFile, ChangesWaitingForTheirFileAreWrittenBeforeTheCardsAreLoadedAgain) {
    const struct {
        const char* what;
        bool other_card, online, folder_gone, mid_save;
    } cases[] = {
        {"a restart", false, false, false, false},
        {"a profile switch", true, false, false, false},
        {"an online session", false, true, false, false},
        {"a restart with the folder gone", false, false, true, false},
        {"a restart during a save", false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = dir.file(std::string("profile-") + c.what);
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        path = folder + "/memcard1.mcd";
        const std::string other = folder + "/other.mcd";
        card_image theirs;
        theirs.add_file("THEIRS", {1});
        ASSERT_TRUE(write_file(path, card_image().str()));
        ASSERT_TRUE(write_file(other, theirs.str()));
        setenv("SK_MEMCARD", path.c_str(), 1);
        boot();
        EXPECT_EQ(mcd_open("bu00:NEW", 0x200), 2);
        card_image changed;
        changed.add_file("NEW", {1});
        EXPECT_TRUE(read_file(path) == card_image().str()) << "the change waits";
        psx_cycles += MCD_QUIET_CYCLES;
        mcd_vblank();
        EXPECT_TRUE(read_file(path) == changed.str()) << "the card has been quiet";
        const std::string whole = changed.str();
        if (c.other_card) setenv("SK_MEMCARD", other.c_str(), 1);
        if (c.online) mcd_set_volatile_mode(1);
        if (c.folder_gone) {
            ASSERT_EQ(run_command("rm -rf '" + folder + "'"), 0);
        }
        // A change between the switch and the load still belongs to this card.
        guest_write(BUF, std::vector<uint8_t>(128, 0x77).data(), 128);
        EXPECT_EQ(mcd_sector(0, 1000, BUF, 1), 1);
        std::memset(changed.bytes.data() + 1000 * 128, 0x77, 128);
        if (!c.mid_save) psx_cycles += MCD_QUIET_CYCLES;
        boot();
        mcd_set_volatile_mode(0);
        if (c.folder_gone) {
            EXPECT_NE(log.find("mcd: the changes to " + path + " that could not be written are lost\n"),
                      std::string::npos)
                << log;
            continue;
        }
        if (c.mid_save) {
            EXPECT_TRUE(read_file(path) == whole) << "the card's last whole image";
            EXPECT_NE(log.find("mcd: " + path + " was written less than half a second ago"), std::string::npos) << log;
            continue;
        }
        EXPECT_TRUE(read_file(path) == changed.str()) << "the change is in the card's own file";
        EXPECT_TRUE(memory() == (c.other_card ? theirs.str() : c.online ? card_image().str() : changed.str()))
            << "the card loaded next";
        EXPECT_TRUE(read_file(other) == theirs.str());
    }
}

// What a card's temporary file may hold at a start: only a whole card image other than the
// card's is a newer image a cut write left; it is kept aside (as "<card>.newer", or ".newer.2"
// when that name is taken) and never loaded. That holds for the last resort's fixed temporary
// file and for a write's own one whose program has ended; a living program's is its write
// going on. A write cut short, the card's own bytes or no card at all are left for the next
// write, and the start says nothing of them.
TEST_F(CardFile, OnlyAWholeNewerImageInTheTemporaryFileIsKeptAside) {
    card_image old_card, new_card;
    old_card.add_file("SAVE", {1}, std::vector<uint8_t>(8192, 1));
    new_card.add_file("SAVE", {1}, std::vector<uint8_t>(8192, 2));
    // A program that has ended, and one that lives (this test's own parent).
    spawned_program program;
    ASSERT_TRUE(program.run("a program that ends", [] { return 0; }));
    ASSERT_EQ(program.wait(), 0);
    const pid_t ended = program.pid;
    const std::string of_ended = ".tmp." + std::to_string(ended) + ".3";
    const std::string of_living = ".tmp." + std::to_string(getppid()) + ".3";
    struct row {
        const char* what;
        bool card_there, newer_there;
        std::string tmp;
        std::string temp_name;
        const char* kept_as; // nullptr: the temporary file is left as it is
    } rows[] = {
        {"a whole newer image", true, false, new_card.str(), ".tmp", ".newer"},
        {"a whole newer image, .newer taken", true, true, new_card.str(), ".tmp", ".newer.2"},
        {"a whole image and no card file", false, false, new_card.str(), ".tmp", ".newer"},
        {"a write cut short", true, false, new_card.str().substr(0, MCD_SIZE / 2), ".tmp", nullptr},
        {"the card's own bytes", true, false, old_card.str(), ".tmp", nullptr},
        {"a card's size that is no card", true, false, bytes(MCD_SIZE, 9), ".tmp", nullptr},
        {"an ended program's write", true, false, new_card.str(), of_ended, ".newer"},
        {"an ended program's write cut short", true, false, new_card.str().substr(0, 100), of_ended, nullptr},
        {"a living program's write", true, false, new_card.str(), of_living, nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        temp_dir d;
        path = d.file("memcard1.mcd");
        setenv("SK_MEMCARD", path.c_str(), 1);
        mcd_reset();
        if (r.card_there) {
            ASSERT_TRUE(write_file(path, old_card.str()));
        }
        if (r.newer_there) {
            ASSERT_TRUE(write_file(path + ".newer", "another"));
        }
        const std::string temp = path + r.temp_name;
        ASSERT_TRUE(write_file(temp, r.tmp));
        boot();
        if (r.card_there) {
            EXPECT_TRUE(memory() == old_card.str()) << "the card is loaded from its file";
        } else {
            card_image fresh;
            EXPECT_TRUE(memory() == fresh.str()) << "a fresh card";
        }
        if (r.kept_as) {
            EXPECT_TRUE(read_file_or_missing(path + r.kept_as) == r.tmp);
            EXPECT_EQ(read_file_or_missing(temp), "<missing>");
            EXPECT_NE(log.find("mcd: memory card 1: a newer image than " + path + " was left in " + temp +
                               " by a write that did not finish (the program ended during it): it is kept as " +
                               path + r.kept_as + " and the card is loaded from " + path +
                               "; to use the newer image, put it in the card's place while the game is closed\n"),
                      std::string::npos)
                << log;
        } else {
            EXPECT_TRUE(read_file_or_missing(temp) == r.tmp);
            EXPECT_EQ(read_file_or_missing(path + ".newer"), r.newer_there ? "another" : "<missing>");
            EXPECT_EQ(log.find("newer image"), std::string::npos) << log;
        }
    }
}

// A card whose directory frames are damaged (a wrong XOR, a state no block has, a file's name
// that is no name, a chain that loops) is loaded as it is: one log line per damaged frame, the
// hooks told once, and neither the card nor its file changed. A whole card says nothing.
TEST_F(CardFile, DamagedDirectoryFramesAreLoggedAndLeftAsTheyAre) {
    card_image c;
    c.add_file("GOOD", {1, 2});
    c.add_file("XOR", {3});
    c.frame(3)[MCD_FRAME_XOR] ^= 0x40;
    c.frame(5)[MCD_DIR_STATE] = 0x33;
    c.seal(5);
    c.add_file("\x01NAME", {7});
    c.add_file("LOOP", {9, 10});
    c.set_next(10, 8); // frame 10 leads back to frame 9
    c.seal(10);
    ASSERT_TRUE(write_file(path, c.str()));
    card_hooks_record();
    boot();
    mcd_hooks_set_defaults();
    const std::string head = "mcd: card 1 (" + path + "): directory frame ";
    EXPECT_EQ(log, head + "3 is damaged (wrong XOR); the file is left as it is\n" + head +
                       "5 is damaged (bad state); the file is left as it is\n" + head +
                       "7 is damaged (bad name); the file is left as it is\n" + head +
                       "9 is damaged (looping chain); the file is left as it is\n");
    const std::vector<card_report> damage = card_reports_of(card_hook::damaged);
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_EQ(damage[0].port, 0u);
    EXPECT_EQ(damage[0].frame, 3u);
    EXPECT_EQ(damage[0].what, "wrong XOR");
    EXPECT_EQ(damage[0].more, 3u);
    EXPECT_EQ(damage[0].path, path);
    EXPECT_TRUE(memory() == c.str()) << "the card as it was";
    EXPECT_EQ(mcd_flush(), 1);
    EXPECT_TRUE(read_file(path) == c.str()) << "the file as it was";

    card_image whole;
    whole.add_file("GOOD", {1, 2, 3});
    ASSERT_TRUE(write_file(path, whole.str()));
    card_hooks_record();
    boot();
    mcd_hooks_set_defaults();
    EXPECT_EQ(log, "");
    EXPECT_TRUE(card_reports_of(card_hook::damaged).empty());
}

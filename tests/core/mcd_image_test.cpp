// Card files at the console reset: a valid card is used as it is, a damaged one (short,
// longer than a card, another format) is renamed aside byte for byte and replaced by a fresh
// card, unless the player made it read-only, and a card that cannot be written back keeps
// working in memory while the game hears of every failed save.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/core/mcd.h"
#include "runtime/platform/files.h"
#include "tests/core/card_test.h"
#include "tests/support/fifo.h"
#include "tests/support/fixtures/card_image.h"
#include "tests/support/sandbox.h"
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
    EXPECT_EQ(dir.names(), std::vector<std::string>{"memcard1.mcd"});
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
        {"131,071 bytes", bytes(131071, 1), "corta"},
        {"empty", "", "corta"},
        {"no MC header", "XC" + bytes(131070, 2), "sin cabecera MC"},
        {"other format", "123-456-STD" + bytes(131072 + 3904 - 11, 3), "sin cabecera MC"},
        {"a card and more", card_image().str() + "trailing", "larga"},
        {"one byte more", "MC" + bytes(131071, 4), "larga"},
    };
    for (const row& r : rows) {
        SetUp();
        ASSERT_TRUE(write_file(path, r.content));
        boot();
        EXPECT_EQ(read_file(path + ".damaged"), r.content) << r.what;
        EXPECT_TRUE(read_file(path) == card_image().str()) << r.what;
        EXPECT_TRUE(memory() == card_image().str()) << r.what;
        EXPECT_EQ(mcd_present(0), 1);
        EXPECT_EQ(log, "mcd: " + path + " no es una tarjeta valida (" + r.reason +
                           "): guardada como " + path + ".damaged; tarjeta nueva en " + path + "\n")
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
        EXPECT_EQ(log, "mcd: no se puede escribir " + path + "\nmcd: la tarjeta nueva de " + path +
                           " solo esta en memoria hasta que se pueda guardar\n")
            << kind;
        if (folder) {
            EXPECT_EQ(read_file(path + "/inside.txt"), "kept");
        }
        EXPECT_FALSE(::access((path + ".damaged").c_str(), F_OK) == 0) << kind;
        ASSERT_EQ(run_command("rm -rf " + dir.path + "/*"), 0);
    }
}

// A card file the player made read-only is loaded and never replaced: every save fails with
// its log line and the file keeps its bytes.
TEST_F(CardFile, ReadOnlyCardIsReadButNeverReplaced) {
    card_image c;
    c.add_file("SAVE", {1}, std::vector<uint8_t>(100, 9));
    ASSERT_TRUE(write_file(path, c.str()));
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    boot();
    EXPECT_EQ(log, "");
    EXPECT_TRUE(memory() == c.str());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(mcd_open("bu00:NEW", 0x200), -1);
    int32_t fd = mcd_open("bu00:SAVE", 0);
    ASSERT_EQ(fd, 2);
    guest_write(BUF, "hello", 5);
    EXPECT_EQ(mcd_rw((uint32_t)fd, BUF, 5, 1), MCD_RW_NOT_SAVED);
    std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "mcd: no se puede escribir " + path + "\nmcd: no se puede escribir " + path +
                          "\n");
    EXPECT_TRUE(read_file(path) == c.str());
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"memcard1.mcd"});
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
    EXPECT_NE(log.find("guardada como " + path + ".damaged.3;"), std::string::npos) << log;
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
    EXPECT_NE(log.find("no se puede apartar"), std::string::npos) << log;
    EXPECT_EQ(mcd_open("bu00:X", 0x200), -1);
    EXPECT_EQ(mcd_format("bu00:"), 0);
    EXPECT_EQ(read_file(path), "precious");
}

// A read-only card file that is no card is never moved or replaced, whatever is wrong with
// it (cut short, longer than a card, unreadable): the game runs with a fresh card in memory,
// the log says so, and saves to it fail as every save to a read-only card does.
TEST_F(CardFile, ReadOnlyDamagedCardIsLeftAsItIsAndTheGameUsesACardInMemory) {
    struct row {
        const char* what;
        std::string content;
        mode_t mode;
        const char* reason;
    } rows[] = {
        {"cut short", card_image().str().substr(0, 70000), 0444, "corta"},
        {"longer than a card", card_image().str() + "more", 0444, "larga"},
        {"unreadable", card_image().str(), 0000, "ilegible"},
    };
    for (const row& r : rows) {
        // (A superuser reads any file: there the unreadable one is a good card.)
        if (r.mode == 0000 && ::geteuid() == 0) continue;
        SetUp();
        ASSERT_TRUE(write_file(path, r.content));
        ASSERT_EQ(::chmod(path.c_str(), r.mode), 0);
        boot();
        EXPECT_EQ(log, "mcd: " + path + " no es una tarjeta valida (" + r.reason +
                           ") y es de solo lectura: se deja como esta; el juego usa una tarjeta en "
                           "memoria\n")
            << r.what;
        EXPECT_EQ(mcd_present(0), 1) << r.what;
        EXPECT_TRUE(memory() == card_image().str()) << r.what;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(mcd_open("bu00:NEW", 0x200), -1) << r.what;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "mcd: no se puede escribir " + path + "\n");
        EXPECT_EQ(dir.names(), std::vector<std::string>{"memcard1.mcd"}) << r.what;
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        EXPECT_TRUE(read_file(path) == r.content) << r.what;
        ASSERT_EQ(run_command("rm -rf " + dir.path + "/*"), 0);
    }
}

// A disk with no room: the damaged card is set aside, the new card cannot be written, so no
// card file exists and the log says the new card lives in memory only; the first save that
// works (room again) writes it.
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
    EXPECT_EQ(log, "mcd: " + path + " no es una tarjeta valida (corta): guardada como " + path +
                       ".damaged; tarjeta nueva en " + path + "\nmcd: no se puede escribir " + path +
                       "\nmcd: la tarjeta nueva de " + path +
                       " solo esta en memoria hasta que se pueda guardar\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"memcard1.mcd.damaged"});
    EXPECT_EQ(read_file(path + ".damaged"), "damaged");
    EXPECT_EQ(mcd_present(0), 1);
    ASSERT_EQ(mcd_open("bu00:NEW", 0x200), 2);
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
    EXPECT_NE(log.find("demasiado larga"), std::string::npos) << log;
    // Unset: "memcard1.mcd" in the working folder.
    unsetenv("SK_MEMCARD");
    ASSERT_EQ(::chdir(dir.path.c_str()), 0);
    boot();
    EXPECT_EQ(mcd_present(0), 1);
    EXPECT_TRUE(read_file(dir.file("memcard1.mcd")) == card_image().str());
}

// A card file that cannot be written: every failed save says so in the log and to the game
// (open -1, write MCD_RW_NOT_SAVED, erase, raw write and format 0), and the card in memory
// is left as it was before that call, so the next save that works never writes what the
// game was told had failed.
TEST_F(CardFile, FailedSavesAreReportedAndUndoneInMemory) {
    std::string folder = dir.file("profile");
    path = folder + "/memcard1.mcd";
    setenv("SK_MEMCARD", path.c_str(), 1);
    boot();
    EXPECT_EQ(log, "mcd: no se puede escribir " + path + "\nmcd: la tarjeta nueva de " + path +
                       " solo esta en memoria hasta que se pueda guardar\n");
    EXPECT_EQ(mcd_present(0), 1);

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(mcd_open("bu00:FIRST", 0x200), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "mcd: no se puede escribir " + path + "\n");
    guest_write(REC, std::vector<uint8_t>(40, 0).data(), 40);
    EXPECT_EQ(mcd_firstfile("bu00:", REC), 0u) << "the failed create left no file in memory";
    EXPECT_TRUE(memory() == card_image().str());

    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    int32_t fd = mcd_open("bu00:FIRST", 0x200);
    ASSERT_EQ(fd, 2);
    guest_write(BUF, "hello", 5);
    EXPECT_EQ(mcd_rw((uint32_t)fd, BUF, 5, 1), 5);
    card_image want;
    want.add_file("FIRST", {1}, {'h', 'e', 'l', 'l', 'o'});
    ASSERT_TRUE(read_file(path) == want.str());

    ASSERT_EQ(run_command("rm -rf " + folder), 0);
    ::testing::internal::CaptureStderr();
    guest_write(BUF, "world", 5);
    EXPECT_EQ(mcd_rw((uint32_t)fd, BUF, 5, 1), MCD_RW_NOT_SAVED);
    EXPECT_EQ(mcd_lseek((uint32_t)fd, 0, 1), 5) << "the position is where it was";
    guest_write(BUF, std::vector<uint8_t>(128, 0x5A).data(), 128);
    EXPECT_EQ(mcd_sector(0, 900, BUF, 1), 0);
    EXPECT_EQ(mcd_erase("bu00:FIRST"), 0);
    EXPECT_EQ(mcd_format("bu00:"), 0);
    EXPECT_EQ(mcd_open("bu00:SECOND", 0x200), -1);
    std::string errors = ::testing::internal::GetCapturedStderr();
    std::string five;
    for (int i = 0; i < 5; i++) five += "mcd: no se puede escribir " + path + "\n";
    EXPECT_EQ(errors, five);
    EXPECT_TRUE(memory() == want.str()) << "every failed call was undone in memory";

    // The folder comes back: the next save that works writes the card as the game knows it.
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    EXPECT_EQ(mcd_close((uint32_t)fd), fd);
    EXPECT_EQ(mcd_erase("bu00:FIRST"), 1);
    card_image erased;
    erased.add_file("FIRST", {1}, {'h', 'e', 'l', 'l', 'o'});
    erased.frame(1)[0] = 0xA1; // the block marked deleted
    erased.seal(1);
    EXPECT_TRUE(read_file(path) == erased.str());
}

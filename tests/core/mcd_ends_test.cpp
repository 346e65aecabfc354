// The card files at the ends of a save and of the program: the quiet time counts from a
// save's last write; the flush before the end or a reload writes a quiet card and tries a
// failed one again, but never writes a card in the middle of a save (its file keeps the last
// whole image); the last-resort writer writes each card's last whole image that its file does
// not hold, shuts the card layer out, waits for a write running on another thread and takes
// over one cut on its own; a card file that is a link whose file is missing is neither read
// nor replaced.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/core/mcd.h"
#include "runtime/platform/files.h"
#include "tests/core/card_test.h"
#include "tests/support/card_files.h"
#include "tests/support/fixtures/card_image.h"
#include "tests/support/sandbox.h"
#include "tests/support/tempdir.h"

namespace {

constexpr uint64_t VBLANK = PSX_CYCLES_PER_SECOND / 60;

struct CardEnds : card_test {
    std::string log;
    void SetUp() override {
        card_test::SetUp();
        mcd_hooks_set_defaults();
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
    // A write of the game's: raw frame 1000 filled with the byte.
    static void change(uint8_t byte) { ASSERT_TRUE(card_frame_change(byte)); }
    // The card written once it has been quiet (the vertical blank's write).
    static void quiet_and_vblank() {
        psx_cycles += MCD_QUIET_CYCLES;
        mcd_vblank();
    }
    static std::string memory() { return std::string(reinterpret_cast<const char*>(mcd_state.card[0]), MCD_SIZE); }
    static std::string with_frame(uint8_t byte) { return card_with_frame(byte); }
    template <class F> std::string logged(F f) {
        ::testing::internal::CaptureStderr();
        f();
        return ::testing::internal::GetCapturedStderr();
    }
    // A fresh start with card 1 in a folder of its own, of that name, and the cards loaded.
    void start_in(const std::string& name) {
        SetUp();
        const std::string folder = dir.file(name);
        path = folder + "/memcard1.mcd";
        setenv("SK_MEMCARD", path.c_str(), 1);
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        boot();
    }
};

// The card's folder goes, a change's quiet-time write fails, and the folder comes back: the
// card's last whole image is not on disk.
void folder_gone_then_back(CardEnds& t, uint8_t byte) {
    bool done = false;
    t.logged([&] { done = card_folder_gone_then_back(t.path, byte); });
    ASSERT_TRUE(done);
}

std::atomic<int> held{0}, let_go{0};

} // namespace

// Writes every 0.3 s of console time for 1.8 s: the card file follows half a second after
// the last of them, not after the first, and holds the card as the last write left it.
TEST_F(CardEnds, TheQuietTimeCountsFromTheSavesLastWrite) {
    boot();
    const std::string before = read_file(path);
    const uint64_t start = psx_cycles, step = 3 * PSX_CYCLES_PER_SECOND / 10;
    const uint64_t last = 6 * step;
    uint64_t next = 0;
    int64_t first_on_disk = -1;
    for (uint64_t t = 0; t <= last + 2 * MCD_QUIET_CYCLES; t += VBLANK) {
        psx_cycles = start + t;
        for (; next <= last && next <= t; next += step) change((uint8_t)(1 + next / step));
        mcd_vblank();
        if (first_on_disk < 0 && read_file(path) != before) first_on_disk = (int64_t)t;
    }
    ASSERT_GE(first_on_disk, 0) << "the card never reached its file";
    EXPECT_GE((uint64_t)first_on_disk, last + MCD_QUIET_CYCLES) << "written before the saves had ended";
    EXPECT_LT((uint64_t)first_on_disk, last + MCD_QUIET_CYCLES + VBLANK) << "at the first vertical blank after";
    EXPECT_TRUE(read_file(path) == with_frame(7));
}

// A card whose write failed (its folder gone) and that had no change since: once the folder
// is back, the program's end and the next load of the cards each write it.
TEST_F(CardEnds, AFailedWriteIsTriedAgainAtTheEndAndWhenTheCardsAreLoadedAgain) {
    for (const bool at_the_end : {true, false}) {
        SCOPED_TRACE(at_the_end ? "the end" : "cards loaded again");
        start_in(at_the_end ? "end" : "reload");
        folder_gone_then_back(*this, 0x42);
        ASSERT_EQ(mcd_unsaved(0), 1);
        if (at_the_end) {
            EXPECT_EQ(logged(mcd_flush), "mcd: " + path + " written again\n");
        } else {
            boot();
            EXPECT_NE(log.find("mcd: " + path + " written again\n"), std::string::npos) << log;
        }
        EXPECT_TRUE(read_file(path) == with_frame(0x42));
        EXPECT_EQ(mcd_unsaved(0), 0);
    }
}

// The program ends, or the cards are loaded again, less than half a second after a card's
// last write: the game may be in the middle of a save, so the card is not written. Its file
// keeps, or gets, the newest image in which the card was quiet.
TEST_F(CardEnds, TheFlushNeverWritesACardInTheMiddleOfASave) {
    boot();
    EXPECT_EQ(mcd_busy(), 0);
    change(0x11);
    EXPECT_EQ(mcd_busy(), 1) << "a write less than half a second ago";
    EXPECT_EQ(logged(mcd_flush), "mcd: " + path +
                                     " was written less than half a second ago (a save may be going on): its file "
                                     "keeps the card's last whole image\n");
    EXPECT_TRUE(read_file(path) == card_image().str()) << "the card as it was before the save";

    // The last quiet image could not be written (its folder gone); then a save begins.
    start_in("profile");
    folder_gone_then_back(*this, 0x22);
    change(0x33);
    logged(mcd_flush);
    EXPECT_TRUE(read_file(path) == with_frame(0x22)) << "the last whole image, not the save going on";
    psx_cycles += MCD_QUIET_CYCLES;
    EXPECT_EQ(mcd_busy(), 0);
}

// The last resort at an end that cannot let the game go on: what each card's file gets.
TEST_F(CardEnds, TheLastResortWritesEachCardsLastWholeImage) {
    struct row {
        const char* what;
        void (*before)(CardEnds&); // after the load of the empty card
        int outcome, save_cut;
        std::string file; // afterwards; empty: the empty card
        int error;
    };
    const row rows[] = {
        {"nothing changed", [](CardEnds&) {}, MCD_END_KEPT, 0, "", 0},
        {"a save going on", [](CardEnds&) { CardEnds::change(0x11); }, MCD_END_KEPT, 1, "", 0},
        {"a quiet card whose write failed, then a save going on",
         [](CardEnds& t) {
             folder_gone_then_back(t, 0x22);
             CardEnds::change(0x33);
         },
         MCD_END_WRITTEN, 1, with_frame(0x22), 0},
        {"a read-only card whose write failed",
         [](CardEnds& t) {
             ASSERT_EQ(::chmod(t.path.c_str(), 0444), 0);
             CardEnds::change(0x44);
             t.logged(CardEnds::quiet_and_vblank);
         },
         MCD_END_FAILED, 0, "", EACCES},
        {"the card layer writing on another thread for a moment",
         [](CardEnds& t) {
             folder_gone_then_back(t, 0x55);
             held = 0;
             let_go = 0;
             std::thread([] {
                 mcd_disk_take();
                 held = 1;
                 while (!let_go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                 mcd_disk_give();
             }).detach();
             while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
             std::thread([] {
                 std::this_thread::sleep_for(std::chrono::milliseconds(100));
                 let_go = 1;
             }).detach();
         },
         MCD_END_WRITTEN, 0, with_frame(0x55), 0},
        {"a write of this thread's cut short (a crash inside it)",
         [](CardEnds& t) {
             folder_gone_then_back(t, 0x66);
             ASSERT_TRUE(mcd_disk_take());
         },
         MCD_END_WRITTEN, 0, with_frame(0x66), 0},
    };
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        start_in("profile" + std::to_string(n++));
        r.before(*this);
        mcd_end_card cards[MCD_PORTS];
        mcd_write_last_whole(cards);
        EXPECT_EQ(cards[0].outcome, r.outcome);
        EXPECT_EQ(cards[0].save_cut, r.save_cut);
        EXPECT_EQ(cards[0].error, r.error);
        EXPECT_EQ(std::string(cards[0].path), path);
        EXPECT_EQ(cards[1].outcome, MCD_END_NONE) << "no second card";
        EXPECT_TRUE(read_file(path) == (r.file.empty() ? card_image().str() : r.file));
        EXPECT_FALSE(run_command("test -e '" + path + ".tmp'") == 0) << "no temporary file left";

        // From then on the files are the last resort's: the card layer writes nothing more.
        ::chmod(path.c_str(), 0644);
        const std::string now = read_file(path);
        change(0x77);
        logged(quiet_and_vblank);
        logged(mcd_flush);
        EXPECT_TRUE(read_file(path) == now) << "the card layer is shut out";
    }
}

// The card file is a link into a folder that is not mounted: the link stays as it is, the
// game gets a card in memory that is never written (also once the folder is back: the card
// behind the link is the player's), and the log and the card layer's report say why. The next
// load of the cards reads the card behind the link.
TEST_F(CardEnds, ADanglingLinkAsTheCardFileIsNeitherReadNorReplaced) {
    const std::string mount = dir.file("usb"), behind = mount + "/card.mcd";
    ASSERT_EQ(::symlink(behind.c_str(), path.c_str()), 0);
    card_hooks_record();
    boot();
    EXPECT_EQ(log, "mcd: " + path + " is a link to " + behind +
                       ", which is missing (a folder not mounted?): the link is left as it is, and the game uses a "
                       "card in memory that is not saved\n");
    const std::vector<card_report> written = card_reports_of(card_hook::written);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].error, ENOLINK);
    EXPECT_EQ(written[0].path, path);
    EXPECT_EQ(mcd_present(0), 1);
    EXPECT_TRUE(memory() == card_image().str()) << "an empty card in memory";
    EXPECT_EQ(mcd_open("bu00:SAVE", 0x200), 2) << "the game saves on it";

    card_image theirs;
    theirs.add_file("THEIRS", {1});
    ASSERT_EQ(::mkdir(mount.c_str(), 0755), 0);
    ASSERT_TRUE(write_file(behind, theirs.str()));
    EXPECT_EQ(logged(quiet_and_vblank),
              "mcd: no se puede escribir " + path + ": The file its link names is missing\n");
    EXPECT_EQ(mcd_unsaved(0), 1);
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
    EXPECT_TRUE(read_file(behind) == theirs.str()) << "the card behind the link is not written over";

    boot();
    EXPECT_TRUE(memory() == theirs.str()) << "loaded again: the card behind the link";
    EXPECT_NE(log.find("mcd: the changes to " + path + " that could not be written are lost\n"), std::string::npos)
        << log;
}

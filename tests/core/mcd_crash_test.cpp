// Crash safety of card files: a card's write to disk stopped at each of its steps, and a
// child process killed at random moments in the middle of writes, always leave the card file
// equal to the old or the new image, and the next start loads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/core/mcd.h"
#include "runtime/platform/files.h"
#include "tests/core/card_test.h"
#include "tests/support/card_files.h"
#include "tests/support/fixtures/card_image.h"
#include "tests/support/kill_runs.h"
#include "tests/support/sandbox.h"
#include "tests/support/spawn.h"
#include "tests/support/tempdir.h"

namespace {

constexpr uint32_t BUF = 0x80100000u;
constexpr uint32_t SAVE_BYTES = 8192;

std::vector<uint8_t> filled(uint8_t seed) {
    std::vector<uint8_t> v(SAVE_BYTES);
    for (uint32_t i = 0; i < SAVE_BYTES; i++) v[i] = (uint8_t)(seed + i * 3);
    return v;
}

// The card with the game's save file SAVE in block 1 holding data.
std::string card_with(const std::vector<uint8_t>& data) {
    card_image c;
    c.add_file("SAVE", {1}, data);
    return c.str();
}

bool exists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

// Kills of the random-kill test. A sanitized process is many times slower to fork, and the
// sanitizer adds nothing to what a kill can show, so that build makes fewer. Longer runs set
// SK_CARD_KILLS, and SK_CARD_KILL_SEED explores other moments.
#if defined(__SANITIZE_ADDRESS__)
constexpr int KILLS = 50;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) // Clang's way of saying so
constexpr int KILLS = 50;
#else
constexpr int KILLS = 200;
#endif
#else
constexpr int KILLS = 200;
#endif
constexpr uint32_t KILL_SEED = 20260101u;

int crash_step = -1;
int crash_at(int step) { return step == crash_step ? 1 : 0; }

struct CardCrash : card_test {
    // A fresh start of the program: the card loaded from disk again. What it logged.
    std::string restart() {
        mcd_reset();
        ::testing::internal::CaptureStderr();
        mcd_init();
        return ::testing::internal::GetCapturedStderr();
    }
    // The save's bytes written to the card and the card written to its file at once.
    int32_t save(int32_t fd, const std::vector<uint8_t>& data) {
        guest_write(BUF, data.data(), (uint32_t)data.size());
        mcd_lseek((uint32_t)fd, 0, 0);
        int32_t r = mcd_rw((uint32_t)fd, BUF, (int32_t)data.size(), 1);
        card_files_written_after_quiet();
        return r;
    }
};

} // namespace

// The save is stopped, as a crash would stop it, at each step: half the temporary file
// written, all of it written, flushed, renamed, the folder flushed. Before the rename the
// card file is the old image, from the rename on it is the new one; the restarted program
// loads that image. A whole new image left in the temporary file is kept aside as
// "<card>.newer" and the start says so (it is never loaded in the card's place); a cut one is
// replaced by the next save.
TEST_F(CardCrash, SaveStoppedAtEachStepLeavesTheOldOrTheNewCard) {
    const std::string old_card = card_with(filled(1)), new_card = card_with(filled(2));
    struct row {
        int step;
        bool is_new;
        bool tmp_left;
        bool newer_kept;
    } rows[] = {
        {PLATFORM_SAVE_PARTIAL, false, true, false}, {PLATFORM_SAVE_WRITTEN, false, true, true},
        {PLATFORM_SAVE_SYNCED, false, true, true},   {PLATFORM_SAVE_RENAMED, true, false, false},
        {PLATFORM_SAVE_DONE, true, false, false},
    };
    for (const row& r : rows) {
        ASSERT_TRUE(write_file(path, old_card));
        for (const std::string& t : card_temp_files(path)) ::unlink(t.c_str());
        ::unlink((path + ".newer").c_str());
        restart();
        int32_t fd = mcd_open("bu00:SAVE", 0);
        ASSERT_EQ(fd, 2);
        crash_step = r.step;
        platform_files_hooks.crash_at = crash_at;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(save(fd, filled(2)), (int32_t)SAVE_BYTES) << r.step << ": the game's write is done in memory";
        ::testing::internal::GetCapturedStderr();
        platform_files_hooks_set_defaults();

        EXPECT_TRUE(read_file(path) == (r.is_new ? new_card : old_card)) << "step " << r.step;
        const std::vector<std::string> left = card_temp_files(path);
        EXPECT_EQ(left.size(), r.tmp_left ? 1u : 0u) << "step " << r.step;
        if (r.step == PLATFORM_SAVE_PARTIAL && !left.empty()) {
            EXPECT_EQ(read_file(left[0]).size(), (size_t)MCD_SIZE / 2) << "half the image";
        }

        const std::string log = restart();
        EXPECT_TRUE(std::string(reinterpret_cast<const char*>(mcd_state.card[0]), MCD_SIZE) ==
                    (r.is_new ? new_card : old_card))
            << "step " << r.step;
        EXPECT_FALSE(exists(path + ".damaged")) << "a crashed save is no damaged card";
        EXPECT_EQ(read_file_or_missing(path + ".newer") == new_card, r.newer_kept) << "step " << r.step;
        // The cut write's own temporary file (the restarted program stands in for the next one).
        const std::string temp = left.empty() ? path + ".tmp" : left[0];
        const std::string told = "mcd: memory card 1: a newer image than " + path + " was left in " + temp +
                                 " by a write that did not finish (the program ended during it): it is kept as " +
                                 path + ".newer and the card is loaded from " + path + ";";
        EXPECT_EQ(log.find(told) != std::string::npos, r.newer_kept) << "step " << r.step << ": " << log;
        if (r.newer_kept) {
            EXPECT_FALSE(exists(temp)) << "step " << r.step;
        }
        fd = mcd_open("bu00:SAVE", 0);
        EXPECT_EQ(save(fd, filled(3)), (int32_t)SAVE_BYTES);
        EXPECT_TRUE(read_file(path) == card_with(filled(3)));
        EXPECT_TRUE(card_temp_files(path).empty()) << "the crashed write's temporary file is gone";
    }
}

// A real write failure half-way (the file-size limit stands in for a full disk) keeps the
// old card file, leaves no temporary file and says why; the card keeps the save in memory,
// and the next write that works puts it on disk.
TEST_F(CardCrash, WriteFailureKeepsTheOldCard) {
    const std::string old_card = card_with(filled(1));
    ASSERT_TRUE(write_file(path, old_card));
    restart();
    int32_t fd = mcd_open("bu00:SAVE", 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_lim;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_lim), 0);
    rlimit lim = old_lim;
    lim.rlim_cur = 5000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
    ::testing::internal::CaptureStderr();
    int32_t r = save(fd, filled(2));
    std::string log = ::testing::internal::GetCapturedStderr();
    ::setrlimit(RLIMIT_FSIZE, &old_lim);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(r, (int32_t)SAVE_BYTES);
    EXPECT_EQ(log, "mcd: no se puede escribir " + path + ": File too large\n");
    EXPECT_TRUE(read_file(path) == old_card);
    EXPECT_TRUE(card_temp_files(path).empty());
    EXPECT_EQ(mcd_state.unsaved[0], 1u);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(mcd_sector(0, 1000, BUF, 1), 1);
    card_files_written_after_quiet();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "mcd: " + path + " written again\n");
    EXPECT_TRUE(read_file(path).substr(64 * 128, 8192) == card_with(filled(2)).substr(64 * 128, 8192));
    EXPECT_EQ(mcd_state.unsaved[0], 0u);
}

// Child processes (KILLS of them, or SK_CARD_KILLS) save the card over and over, switching
// between two images, and are killed at random moments from a seed (printed; SK_CARD_KILL_SEED
// picks another). After every kill the card file is byte-equal to one of the two images, and
// the program starts with it.
//
// A killed process loses nothing that reached the page cache, so the folder's file system
// plays no part in what a kill can show; a memory-backed folder, where there is one, keeps
// the saves short and the test fast.
TEST_F(CardCrash, CardSurvivesRandomKillsMidSave) {
    memory_dir shm("skarnel-card");
    if (!shm.path.empty()) {
        path = shm.path + "/memcard1.mcd";
        setenv("SK_MEMCARD", path.c_str(), 1);
    }
    const std::vector<uint8_t> a = filled(10), b = filled(20);
    const std::string card_a = card_with(a), card_b = card_with(b);
    ASSERT_TRUE(write_file(path, card_a));

    // How long one save takes here, to spread the kills over a few saves.
    restart();
    int32_t fd = mcd_open("bu00:SAVE", 0);
    ASSERT_EQ(fd, 2);
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; i++) ASSERT_EQ(save(fd, i & 1 ? a : b), (int32_t)SAVE_BYTES);
    auto per_save = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - t0) /
                    10;
    long span_us = std::max<long>(50, std::min<long>(3 * (long)per_save.count(), 20000));
    ASSERT_EQ(save(fd, a), (int32_t)SAVE_BYTES);

    const uint32_t seed = (uint32_t)env_number("SK_CARD_KILL_SEED", KILL_SEED);
    const int kills = (int)env_number("SK_CARD_KILLS", KILLS);
    std::printf("card kills: seed %u, %d kills\n", seed, kills);
    std::mt19937 rng(seed);
    int tmp_seen = 0, as_a = 0, as_b = 0;
    // At least that many kills; on a loaded machine the first ones may all land between saves,
    // so it goes on (with longer delays) until kills have landed mid-save and after each
    // image, up to four times as many.
    auto covered = [&] { return tmp_seen > 0 && as_a > 0 && as_b > 0; };
    int kill_n = 0;
    for (; kill_n < kills || (!covered() && kill_n < 4 * kills); kill_n++) {
        long span = kill_n < kills ? span_us : span_us << std::min(6, 1 + (kill_n - kills) / 25);
        std::uniform_int_distribution<long> delay(0, span);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        spawned_program child;
        // The child carries on with the open card file, saving until it is killed.
        ASSERT_TRUE(child.run("saving child " + std::to_string(kill_n), [&]() -> int {
            ::close(ready[0]);
            if (::write(ready[1], "r", 1) != 1) return 4;
            for (uint32_t i = 0;; i++) save(fd, i & 1 ? a : b);
        }));
        ::close(ready[1]);
        char c;
        ASSERT_EQ(::read(ready[0], &c, 1), 1) << "child " << kill_n << " did not start";
        ::close(ready[0]);
        ::usleep((useconds_t)delay(rng));
        child.signal(SIGKILL);
        ASSERT_EQ(child.wait(), 128 + SIGKILL) << "child " << kill_n << " ended on its own";

        std::string disk = read_file(path);
        bool is_a = disk == card_a, is_b = disk == card_b;
        ASSERT_TRUE(is_a || is_b) << "kill " << kill_n << ": the card file is neither image ("
                                  << disk.size() << " bytes)";
        as_a += is_a;
        as_b += is_b;
        tmp_seen += !card_temp_files(path).empty();
    }
    std::printf("card kills: %d kills, %d mid-save, %d after image a, %d after image b\n", kill_n,
                tmp_seen, as_a, as_b);
    // The kills landed in the middle of saves, not only between them.
    EXPECT_GT(tmp_seen, 0);
    EXPECT_GT(as_a, 0);
    EXPECT_GT(as_b, 0);

    restart();
    std::string loaded(reinterpret_cast<const char*>(mcd_state.card[0]), MCD_SIZE);
    EXPECT_TRUE(loaded == card_a || loaded == card_b);
    EXPECT_FALSE(exists(path + ".damaged"));
}

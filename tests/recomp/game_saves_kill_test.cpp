// A kill at any moment of a game save: child processes run the save layer's write of both
// slots on the real card library, the kernel's card calls and two card files (slot 1 without
// the save, so the write creates the file, writes its header and then its data; slot 2 with
// an older save, overwritten), and are killed at random moments of it. Every card file
// afterwards is byte for byte the card before the save or the card after it: never the save's
// directory frame without its blocks, nor a header without its data.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/recomp/game_saves_test.h"
#include "tests/recomp/lib_card_test.h"
#include "tests/support/card_files.h"
#include "tests/support/kill_runs.h"

using namespace saves_test;

namespace {

constexpr uint32_t RECORDS = 0x8012FF44u;

// Kills of the test; SK_CARD_KILLS asks for more (1,000 by hand), SK_CARD_KILL_SEED for
// other moments.
constexpr int KILLS = 40;
constexpr uint32_t KILL_SEED = 20260217u;

// Wall time a displayed frame of the save's message box takes in a child: the frames of the
// save are spread out as a real game's are, so that a kill lands between its writes as often
// as at them. The vertical blanks after the save cost no wall time.
useconds_t frame_sleep_us = 0;

class CardSaveKills : public card_test::CardLibrary {
protected:
    memory_dir shm{"skarnel-save"};
    std::string path2;
    void SetUp() override {
        card_test::CardLibrary::SetUp();
        if (!shm.path.empty()) {
            path = shm.path + "/memcard1.mcd";
            setenv("SK_MEMCARD", path.c_str(), 1);
        }
        plant_saves_data();
        install_neighbours();
        nb.on_frame = [] {
            guest_idle_until(frame_at + 1000);
            if (frame_sleep_us) ::usleep(frame_sleep_us);
        };
        path2 = shm.path.empty() ? dir.file("memcard2.mcd") : shm.path + "/memcard2.mcd";
    }
    void TearDown() override {
        unsetenv("SK_MEMCARD2");
        card_test::CardLibrary::TearDown();
    }
    // The child: the save, then 32 vertical blanks (0.64 s of console time, in which the card
    // files are written once the cards have been quiet); it ends without a flush, so the files
    // change only through the card layer's own quiet-time write.
    [[noreturn]] static void child_saves(int ready) {
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, 2);
        frame_sleep_us = 1000;
        if (::write(ready, "r", 1) != 1) ::_exit(4);
        uint32_t ok = sandbox_call(WRITE_BOTH);
        for (int k = 0; k < 32; k++) next_blank();
        ::_exit(ok == 1 ? 0 : 3);
    }
    // Starts a child from the state the test set up; its pid, once it runs.
    static pid_t start_child(void) {
        int ready[2];
        if (::pipe(ready) != 0) return -1;
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            child_saves(ready[1]);
        }
        ::close(ready[1]);
        char c;
        if (pid < 0 || ::read(ready[0], &c, 1) != 1) pid = -1;
        ::close(ready[0]);
        return pid;
    }
};

} // namespace

TEST_F(CardSaveKills, AKillAtAnyMomentOfASaveLeavesEachCardWithTheOldOrTheNewSave) {
    // Slot 2's older save: made by a first save on a card in slot 1, then moved over.
    insert_card();
    boot();
    call(BOOT);
    ASSERT_EQ(call(LAYER_SCAN), 0u);
    std::vector<uint8_t> first = pattern_bytes(RECORD_SIZE, 3);
    guest_write(RECORDS, first.data(), RECORD_SIZE);
    ASSERT_EQ(call(WRITE_BOTH), 1u);
    card_files_written_after_quiet();
    const std::string old2 = read_file(path);
    ASSERT_NE(old2.find(SAVE_NAME), std::string::npos);

    // The cards before the save: slot 1 holds another game's file, slot 2 the older save.
    SetUp();
    card_image other;
    other.add_file("BASLUS-00001OTHER", {1}, pattern_bytes(8192, 9));
    const std::string old1 = other.str();
    ASSERT_TRUE(write_file(path2, old2));
    setenv("SK_MEMCARD2", path2.c_str(), 1);
    insert_card(other);
    boot();
    call(BOOT);
    call(LAYER_SCAN);
    ASSERT_EQ(word_of("card_slot_status", 0), 4u) << "slot 1: no save, room";
    ASSERT_EQ(word_of("card_slot_has_save", 1), 1u) << "slot 2: the older save";
    std::vector<uint8_t> record = pattern_bytes(RECORD_SIZE, 77);
    guest_write(RECORDS, record.data(), RECORD_SIZE);
    std::signal(SIGPIPE, SIG_IGN);

    // Children left alone: the cards after the save, and how long a save takes here (the
    // shortest of three, the first being slowed by its first touches of the memory).
    long whole_us = 0;
    int status = 0;
    pid_t pid = 0;
    for (int run = 0; run < 3; run++) {
        ASSERT_TRUE(write_file(path, old1));
        ASSERT_TRUE(write_file(path2, old2));
        auto t0 = std::chrono::steady_clock::now();
        pid = start_child();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        long us = (long)std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
                      .count();
        whole_us = run == 0 ? us : std::min(whole_us, us);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const std::string new1 = read_file(path), new2 = read_file(path2);
    ASSERT_NE(new1, old1);
    ASSERT_NE(new1.find(SAVE_NAME), std::string::npos) << "the save file made on slot 1";
    ASSERT_NE(new2, old2);

    const uint32_t seed = (uint32_t)env_number("SK_CARD_KILL_SEED", KILL_SEED);
    const int kills = (int)env_number("SK_CARD_KILLS", KILLS);
    std::printf("save kills: seed %u, %d kills over %ld us\n", seed, kills, whole_us);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<long> delay(0, whole_us);
    int old_cards = 0, new_cards = 0, ended = 0;
    for (int n = 0; n < kills; n++) {
        ASSERT_TRUE(write_file(path, old1));
        ASSERT_TRUE(write_file(path2, old2));
        pid = start_child();
        ASSERT_GT(pid, 0) << "child " << n;
        ::usleep((useconds_t)delay(rng));
        ::kill(pid, SIGKILL);
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ended += WIFEXITED(status);
        const std::string disk[2] = {read_file(path), read_file(path2)};
        const std::string* olds[2] = {&old1, &old2};
        const std::string* news[2] = {&new1, &new2};
        for (int c = 0; c < 2; c++) {
            const bool is_old = disk[c] == *olds[c], is_new = disk[c] == *news[c];
            ASSERT_TRUE(is_old || is_new) << "kill " << n << ": card " << c + 1
                                          << " holds neither the old nor the new save";
            old_cards += is_old;
            new_cards += is_new;
        }
    }
    std::printf("save kills: %d kills, %d cards old, %d cards new, %d children done before the kill\n", kills,
                old_cards, new_cards, ended);
    EXPECT_GT(old_cards, 0);
    EXPECT_GT(new_cards, 0);
}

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
#include <unistd.h>

#include "runtime/platform/files.h"

#include "tests/recomp/game_saves_test.h"
#include "tests/recomp/lib_card_test.h"
#include "tests/support/card_files.h"
#include "tests/support/kill_runs.h"
#include "tests/support/spawn.h"

using namespace saves_test;

namespace {

constexpr uint32_t RECORDS = 0x8012FF44u;

// Kills of the test; SK_CARD_KILLS asks for more (1,000 by hand), SK_CARD_KILL_SEED for
// other moments.
constexpr int KILLS = 40;
constexpr uint32_t KILL_SEED = 20260217u;

// Wall time a displayed frame of the save's message box takes in a child: the frames of the
// save are spread out as a real game's are. The vertical blanks after the save cost no wall time.
useconds_t frame_sleep_us = 0;

// The child's progress: each flush and rename of a card file's write (the file seam) is told
// to the test through one pipe, and the child goes on when the test answers through another.
// The test so places each kill after a chosen step of the child's own writes, at a random
// moment before the next one, whatever the machine's load.
int progress_fd = -1, answer_fd = -1;
void tell_progress(int, const char*) {
    char c = 's';
    if (::write(progress_fd, &c, 1) != 1 || ::read(answer_fd, &c, 1) != 1) ::_exit(5);
}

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
        platform_files_hooks.seen = tell_progress;
        if (::write(ready, "r", 1) != 1) ::_exit(4);
        uint32_t ok = sandbox_call(WRITE_BOTH);
        for (int k = 0; k < 32; k++) next_blank();
        ::_exit(ok == 1 ? 0 : 3);
    }
    // Starts a child from the state the test set up; true once it runs, with the ends of its
    // progress pipes (*progress to read its steps, *answer to let it go on).
    static bool start_child(spawned_program* child, const std::string& name, int* progress, int* answer) {
        int ready[2], steps[2], answers[2];
        if (::pipe(ready) != 0 || ::pipe(steps) != 0 || ::pipe(answers) != 0) return false;
        bool running = child->run(name, [&]() -> int {
            ::close(ready[0]);
            ::close(steps[0]);
            ::close(answers[1]);
            progress_fd = steps[1];
            answer_fd = answers[0];
            child_saves(ready[1]);
        });
        ::close(ready[1]);
        ::close(steps[1]);
        ::close(answers[0]);
        *progress = steps[0];
        *answer = answers[1];
        char c;
        if (running && ::read(ready[0], &c, 1) != 1) running = false;
        ::close(ready[0]);
        return running;
    }
    // Lets the child's first `steps` steps go (a child that ended sooner: fewer); the count.
    static int let_steps(int progress, int answer, int steps) {
        int n = 0;
        char c = 'a';
        for (; n < steps; n++)
            if (::read(progress, &c, 1) != 1 || ::write(answer, &c, 1) != 1) break;
        return n;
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

    // Children left alone: the cards after the save, and the steps of its writes (each card
    // file's temporary file flushed, renamed, its folder flushed).
    int progress = -1, answer = -1, steps = 0;
    ASSERT_TRUE(write_file(path, old1));
    ASSERT_TRUE(write_file(path2, old2));
    {
        spawned_program child;
        ASSERT_TRUE(start_child(&child, "the saving child left alone", &progress, &answer));
        steps = let_steps(progress, answer, 1000);
        ::close(progress);
        ::close(answer);
        ASSERT_EQ(child.wait(), 0);
    }
    ASSERT_EQ(steps, 6) << "two card files, each flushed, renamed and its folder flushed";
    const std::string new1 = read_file(path), new2 = read_file(path2);
    ASSERT_NE(new1, old1);
    ASSERT_NE(new1.find(SAVE_NAME), std::string::npos) << "the save file made on slot 1";
    ASSERT_NE(new2, old2);

    // Each kill after a step of the child's (0: before its first), at a random moment before the
    // next step, the steps taken in turn: kills land before the save's writes, between the two
    // cards' and after both, whatever the machine's load.
    const uint32_t seed = (uint32_t)env_number("SK_CARD_KILL_SEED", KILL_SEED);
    const int kills = (int)env_number("SK_CARD_KILLS", KILLS);
    std::printf("save kills: seed %u, %d kills over %d steps\n", seed, kills, steps);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<long> delay(0, 2000);
    int old_cards = 0, new_cards = 0, ended = 0, mixed = 0;
    for (int n = 0; n < kills; n++) {
        ASSERT_TRUE(write_file(path, old1));
        ASSERT_TRUE(write_file(path2, old2));
        spawned_program child;
        ASSERT_TRUE(start_child(&child, "saving child " + std::to_string(n), &progress, &answer));
        const int after = n % (steps + 1);
        EXPECT_EQ(let_steps(progress, answer, after), after) << "child " << n;
        ::usleep((useconds_t)delay(rng));
        child.signal(SIGKILL);
        const int code = child.wait();
        ::close(progress);
        ::close(answer);
        ended += code < 128;
        const std::string disk[2] = {read_file(path), read_file(path2)};
        const std::string* olds[2] = {&old1, &old2};
        const std::string* news[2] = {&new1, &new2};
        bool card_new[2] = {false, false};
        for (int c = 0; c < 2; c++) {
            const bool is_old = disk[c] == *olds[c], is_new = disk[c] == *news[c];
            ASSERT_TRUE(is_old || is_new) << "kill " << n << " after step " << after << ": card " << c + 1
                                          << " holds neither the old nor the new save";
            old_cards += is_old;
            new_cards += is_new;
            card_new[c] = is_new;
        }
        // Before its rename (step 2 of 6) a card is old; from it on, new.
        for (int c = 0; c < 2; c++) {
            if (after >= 3 * c + 2) {
                EXPECT_TRUE(card_new[c]) << "kill " << n << ": card " << c + 1 << " renamed";
            } else if (after < 3 * c + 1) {
                EXPECT_FALSE(card_new[c]) << "kill " << n << ": card " << c + 1;
            }
        }
        mixed += card_new[0] != card_new[1];
    }
    std::printf("save kills: %d kills, %d cards old, %d cards new, %d with one card new, %d children done "
                "before the kill\n",
                kills, old_cards, new_cards, mixed, ended);
    EXPECT_GT(old_cards, 0);
    EXPECT_GT(new_cards, 0);
}

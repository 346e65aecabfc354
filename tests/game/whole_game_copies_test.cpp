// Two copies of the program on one set of files: the second finds the cards taken and ends
// before the boot, saying so; the first plays and saves as if alone. Without profiles
// (SK_PROFILES=0) no profiles folder is made.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/game/whole_game.h"
#include "tests/support/sandbox.h"

TEST_F(WholeGame, ASecondCopyOnTheSameCardsEndsBeforeTheBootAndTheFirstSavesAlone) {
    const std::string save = "SK_PROFILES=0 SK_FRAMES=800 SK_ORIGINAL_ASSETS=1 "
                             "SK_PADSCRIPT=240:start,400:down,420:down,440:right,470:down,490:right,520:x";
    scenario_run first;
    std::thread running([&] { first = run_scenario(t, save); });
    // The first copy has its cards once its fresh card 1 is written.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (run_command("test -s '" + t.file("card1.mcd") + "'") != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    scenario_run other = run_scenario(second, "SK_PROFILES=0 SK_FRAMES=300 SK_MEMCARD='" + t.file("card1.mcd") +
                                                  "' SK_MEMCARD2='" + t.file("card2.mcd") + "'");
    running.join();

    EXPECT_EQ(other.result.code, 1) << other.all();
    const std::string said = "memory card 1 (" + t.file("card1.mcd") + ") is in use by another copy of the game";
    EXPECT_NE(other.result.out.find(said), std::string::npos) << "on the terminal:\n" << other.result.out;
    EXPECT_NE(other.result.log.find(said), std::string::npos) << "in the log:\n" << other.result.log;
    EXPECT_TRUE(other.states.empty()) << "no boot";
    expect_clean_end(first, 800);
    EXPECT_NE(read_file(t.file("card1.mcd")).find("SKARNEL"), std::string::npos) << "the first copy's save is there";
    EXPECT_NE(run_command("test -e '" + t.file("profiles") + "'"), 0) << "no profiles folder without profiles";
    EXPECT_NE(run_command("test -e '" + second.file("profiles") + "'"), 0);
}

// The game's files as a player copies them from a disc on Linux, where they often come out in
// lower case: the test-made disc's two files as znqpsx.exe and znqpsx.big in gamedata/ beside
// the program, which is started without arguments, as a player starts it, and boots through
// the start prompt to the main menu.
#include <gtest/gtest.h>

#include <string>

#include "tests/game/whole_game.h"

TEST_F(WholeGame, LowerCaseGameFilesInGamedataStartTheGame) {
    ASSERT_TRUE(whole_game_disc().problems.empty());
    ASSERT_TRUE(test_disc_write(whole_game_disc(), t.file("disc")));
    const std::string bin = t.file("bin");
    ASSERT_EQ(run_command("mkdir -p '" + bin + "/gamedata' && cp '" + skarnel_program_path() + "' '" + bin +
                          "/' && cp '" + t.file("disc/ZNQPSX.EXE") + "' '" + bin + "/gamedata/znqpsx.exe' && cp '" +
                          t.file("disc/ZNQPSX.BIG") + "' '" + bin + "/gamedata/znqpsx.big'"),
              0);
    scenario_run r;
    r.result = boot_run(bin + "/skarnel", t.path,
                        "SK_HEADLESS=1 SK_FRAMES=900 SK_PADSCRIPT=240:start SK_STATE_TRACE='" + t.file("states.txt") +
                            "' SK_MEMCARD='" + t.file("card1.mcd") + "' SK_MEMCARD2='" + t.file("card2.mcd") + "'",
                        "", 60);
    read_trace(t, &r);
    EXPECT_NE(r.result.log.find("game-files: the executable " + bin + "/gamedata/znqpsx.exe, the data file " + bin +
                                "/gamedata/znqpsx.big\n"),
              std::string::npos)
        << r.result.log;
    EXPECT_EQ(state_names(r), whole_game_boot_road()) << r.trace_text << r.all();
    expect_clean_end(r, 900);
}

// The player's files as a player makes them on Linux: the game's two files copied from a disc,
// where they often come out in lower case (the test-made disc's as znqpsx.exe and znqpsx.big in
// gamedata/ beside the program, started without arguments, as a player starts it, booting
// through the start prompt to the main menu); and a profile's settings file with a key of a
// German keyboard that SDL names by its character (KEY_CROSS=ö), kept across a start and the
// save the start makes.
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

TEST_F(WholeGame, AKeyOfAGermanKeyboardIsKeptAcrossAStartAndASave) {
    ASSERT_TRUE(whole_game_disc().problems.empty());
    ASSERT_TRUE(test_disc_write(whole_game_disc(), t.file("disc")));
    const std::string bin = t.file("bin");
    ASSERT_EQ(run_command("mkdir -p '" + bin + "' && cp '" + skarnel_program_path() + "' '" + bin + "/'"), 0);
    const std::string settings = bin + "/profiles/Ana/settings.ini";
    ASSERT_TRUE(write_file(settings, "; my keys\nKEY_CROSS=\xC3\xB6\nKEY2_CIRCLE=\xC3\x9F\n"));
    scenario_run r;
    r.result = boot_run(bin + "/skarnel", t.path,
                        "SK_HEADLESS=1 SK_FRAMES=120 SK_PROFILE=Ana SK_STATE_TRACE='" + t.file("states.txt") + "'",
                        "'" + t.file("disc/ZNQPSX.EXE") + "' '" + t.file("disc/ZNQPSX.BIG") + "'", 60);
    read_trace(t, &r);
    expect_clean_end(r, 120);
    EXPECT_EQ(r.result.log.find("KEY_CROSS="), std::string::npos) << "taken without a word: " << r.result.log;
    const std::string saved = read_file_or_missing(settings);
    EXPECT_EQ(saved.rfind("; Skarnel Dashrun - PC settings.\n", 0), 0u) << "the start saves the profile's file";
    EXPECT_NE(saved.find("\nKEY_CROSS=\xC3\xB6\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\nKEY2_CIRCLE=\xC3\x9F\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\n; my keys\n"), std::string::npos) << saved;
}

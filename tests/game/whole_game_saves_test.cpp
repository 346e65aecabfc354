// The whole game's saves on the test-made disc: one run takes a step of progress (the next
// track choice), moves the load/save row to saving and confirms it, so player 1's profile is
// stored on the card in slot 1 and the saves are written; a second run on that card image
// finds the game's save at start, installs it and the main menu shows the progress.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/game/whole_game.h"
#include "tests/support/spawn.h"
#include "tests/support/xvfb.h"

namespace {

// Down twice to the track row, right (the next track), down to the load/save row, right (the
// save choice), confirm.
const char* const SAVE_ENV = "SK_FRAMES=800 SK_ORIGINAL_ASSETS=1 "
                             "SK_PADSCRIPT=240:start,400:down,420:down,440:right,470:down,490:right,520:x";
const char* const LOAD_ENV = "SK_FRAMES=500 SK_ORIGINAL_ASSETS=1 SK_PADSCRIPT=240:start SK_TRACE=1 SK_GPUTRACE=490";

bool copy_file(const std::string& from, const std::string& to) {
    return run_command("cp '" + from + "' '" + to + "'") == 0;
}

bool drawn(const std::map<int32_t, std::string>& texts, const std::string& want) {
    for (const auto& [y, s] : texts)
        if (s == want) return true;
    return false;
}

std::string listed(const std::map<int32_t, std::string>& texts) {
    std::string all;
    for (const auto& [y, s] : texts) all += std::to_string(y) + ": " + s + "\n";
    return all;
}

TEST_F(WholeGame, Stage5SavesTheProgressToTheCardAndTheNextRunShowsIt) {
    scenario_run saved = run_scenario(t, SAVE_ENV);
    std::vector<std::string> road = whole_game_boot_road();
    road.insert(road.end(), {"main menu row down", "main menu", "main menu row down", "main menu",
                             "main menu sideways", "main menu next track", "main menu",
                             "main menu row down", "main menu",
                             "main menu sideways", "main menu next load/save choice", "main menu",
                             "main menu confirm", "load/save route", "profile store", "main menu"});
    EXPECT_EQ(state_names(saved), road) << saved.trace_text << saved.all();
    expect_clean_end(saved, 800);
    // The card holds the game's save file now (its directory frame names it).
    const std::string card = read_file_or_missing(t.file("card1.mcd"));
    ASSERT_EQ(card.size(), 131072u) << "a card image of 128 KiB";
    EXPECT_NE(card.find("SKARNEL"), std::string::npos) << "no save file on the card";

    // The second run on that card: the scan finds the save, the set-up installs it, and
    // there is no card check on the way to the menu.
    ASSERT_TRUE(copy_file(t.file("card1.mcd"), second.file("card1.mcd")));
    scenario_run loaded = run_scenario(second, LOAD_ENV);
    EXPECT_EQ(state_names(loaded), (std::vector<std::string>{"start prompt", "start prompt fade-out", "card scan",
                                                             "save set-up", "main menu entry", "main menu"}))
        << loaded.trace_text << loaded.all();
    expect_clean_end(loaded, 500);
    EXPECT_EQ(loaded.all().find("found no save"), std::string::npos) << loaded.all();
    // The track row shows the choice saved: the next after the first.
    const std::map<int32_t, std::string> texts = drawn_texts(loaded.all());
    EXPECT_TRUE(drawn(texts, "TRACK 1")) << listed(texts);
    EXPECT_FALSE(drawn(texts, "TRACK 0")) << listed(texts);
}

// The game's save is card writes over a second (card 1 from about vblank 617, card 2 up to
// about 681). A frame limit inside them (card 1's writes, card 2's) does not end the program
// with a card in the middle of the save: the game finishes its save and the program ends once
// the cards have had their half second of quiet, so each card file holds the whole new save,
// byte for byte as a run that ends later leaves it, and the next run loads it.
TEST_F(WholeGame, Stage5AnEndDuringTheSavesWritesLetsTheGameFinishItsSave) {
    const std::string save_script = std::string(SAVE_ENV).substr(std::string(SAVE_ENV).find(" SK_ORIGINAL_ASSETS"));
    scenario_run whole = run_scenario(t, SAVE_ENV);
    const std::string new1 = read_file_or_missing(t.file("card1.mcd")), new2 = read_file_or_missing(t.file("card2.mcd"));
    ASSERT_NE(new1.find("SKARNEL"), std::string::npos) << whole.all();
    for (int frames : {625, 665}) {
        SCOPED_TRACE(frames);
        temp_dir d;
        scenario_run cut = run_scenario(d, "SK_FRAMES=" + std::to_string(frames) + save_script);
        expect_clean_end(cut, frames);
        EXPECT_NE(cut.all().find("skarnel: a memory card is being written: the program ends once the game's save is done"),
                  std::string::npos)
            << cut.all();
        EXPECT_TRUE(read_file_or_missing(d.file("card1.mcd")) == new1) << "card 1 is not the whole save";
        EXPECT_TRUE(read_file_or_missing(d.file("card2.mcd")) == new2) << "card 2 is not the whole save";
        if (frames != 665) continue;
        ASSERT_TRUE(copy_file(d.file("card1.mcd"), second.file("card1.mcd")));
        scenario_run loaded = run_scenario(second, LOAD_ENV);
        EXPECT_EQ(loaded.all().find("found no save"), std::string::npos) << loaded.all();
        EXPECT_TRUE(drawn(drawn_texts(loaded.all()), "TRACK 1")) << listed(drawn_texts(loaded.all()));
    }
}

// A run on a card without the game's save goes the boot road and shows the first choice;
// taking the step of progress without saving it leaves the next run at the first choice too.
TEST_F(WholeGame, Stage5ProgressNotSavedIsNotShownNextRun) {
    scenario_run unsaved =
        run_scenario(t, "SK_FRAMES=600 SK_ORIGINAL_ASSETS=1 SK_PADSCRIPT=240:start,400:down,420:down,440:right");
    expect_clean_end(unsaved, 600);
    ASSERT_TRUE(copy_file(t.file("card1.mcd"), second.file("card1.mcd")));
    scenario_run next = run_scenario(second, LOAD_ENV);
    EXPECT_EQ(state_names(next), whole_game_boot_road()) << next.trace_text << next.all();
    const std::map<int32_t, std::string> texts = drawn_texts(next.all());
    EXPECT_TRUE(drawn(texts, "TRACK 0")) << listed(texts);
}

// The saving run ends with the same road, RAM and card on a second try, with every thread on
// one processor, and presented by the software path or drawn by OpenGL (the last skipped
// without Xvfb or a GL context).
TEST_F(WholeGame, Stage5IsDeterministic) {
    scenario_run one = run_scenario(t, SAVE_ENV + std::string(" SK_SOFT=1"));
    const std::string card = read_file_or_missing(t.file("card1.mcd"));
    struct run_case {
        const char* name;
        presentation how;
    };
    for (const run_case& k : {run_case{"a second run", presentation::headless}, {"one core", presentation::one_core},
                              {"OpenGL", presentation::opengl}}) {
        SCOPED_TRACE(k.name);
        temp_dir d;
        xvfb_server x;
        if (k.how == presentation::opengl && x.start("1280x1024x24") < 0) {
            std::printf("whole game: no Xvfb; the OpenGL case is left out\n");
            continue;
        }
        scenario_run other = run_scenario(d, SAVE_ENV, k.how, x.display);
        if (other.all().find("OpenGL no disponible") != std::string::npos) {
            std::printf("whole game: no OpenGL context; the OpenGL case is left out\n");
            continue;
        }
        expect_same_end(one, other);
        EXPECT_EQ(read_file_or_missing(d.file("card1.mcd")), card) << "the card written differs";
    }
}

// The X server killed (a logout) while the game writes its save, in a window under Xvfb: the
// program does not end inside Xlib with code 1; it says on the terminal and in the log that
// the display went away and ends as a closed window does, with code 0, once the game has
// finished its save, so each card file holds the whole new save, byte for byte as a run that
// ends later leaves it. Skipped without Xvfb or an OpenGL context.
TEST_F(WholeGame, Stage5TheDisplayGoneDuringTheSavesWritesEndsAsACloseWithWholeCards) {
    scenario_run whole = run_scenario(t, SAVE_ENV);
    const std::string new1 = read_file_or_missing(t.file("card1.mcd")), new2 = read_file_or_missing(t.file("card2.mcd"));
    ASSERT_NE(new1.find("SKARNEL"), std::string::npos) << whole.all();
    xvfb_server x;
    if (x.start("1280x1024x24") < 0) GTEST_SKIP() << "Xvfb could not be started";
    ASSERT_TRUE(test_disc_write(whole_game_disc(), second.file("disc")));
    ASSERT_EQ(run_command("mkdir -p '" + second.file("bin") + "' && cp '" + skarnel_program_path() + "' '" +
                          second.file("bin") + "/'"),
              0);
    // A picture every 10 vblanks tells how far the game is: the save's card writes run from
    // about vblank 617 to 681. No frame limit: the display's loss ends the run.
    const std::string script = std::string(SAVE_ENV).substr(std::string(SAVE_ENV).find(" SK_ORIGINAL_ASSETS"));
    const std::string cmd =
        "exec env DISPLAY=:" + std::to_string(x.display) +
        " SDL_VIDEODRIVER=x11 SK_NOSOUND=1 SK_HEADLESS=0 XDG_RUNTIME_DIR=/tmp LIBGL_ALWAYS_SOFTWARE=1"
        " GALLIUM_DRIVER=llvmpipe SK_VSYNC=0 SK_FULLSCREEN=0 SK_WINDOW=320x240 SK_PROFILES=0 SK_SESSION_LOG='" +
        second.file("skarnel.log") + "' SK_MEMCARD='" + second.file("card1.mcd") + "' SK_MEMCARD2='" +
        second.file("card2.mcd") + "' SK_SHOT='" + second.file("shot") + "' SK_SHOTEVERY=10" + script + " '" +
        second.file("bin/skarnel") + "' '" + second.file("disc/ZNQPSX.EXE") + "' '" + second.file("disc/ZNQPSX.BIG") +
        "' >'" + second.file("out.txt") + "' 2>&1";
    spawned_program program;
    ASSERT_TRUE(program.start("/bin/sh", {"-c", cmd}, second.path, {}));
    const std::string inside = second.file("shot_gl_00630.bmp");
    struct stat st{};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::stat(inside.c_str(), &st) != 0 && !program.ended_within(0) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool reached = ::stat(inside.c_str(), &st) == 0;
    ::kill(x.pid, SIGKILL); // the server goes at once, as at a logout
    const int code = program.wait(15000);
    x.stop();
    const std::string out = read_file_or_missing(second.file("out.txt")), log = read_file_or_missing(second.file("skarnel.log"));
    if ((out + log).find("OpenGL no disponible") != std::string::npos) GTEST_SKIP() << "no OpenGL context";
    ASSERT_TRUE(reached) << "the game never reached its save's writes\n" << out << log;
    EXPECT_EQ(code, 0) << "not ended as a close\n" << out << log;
    const std::string said = "skarnel: the display went away (the X server ended, or the game's window or its "
                             "connection was closed from outside): the game ends as a closed window does\n";
    EXPECT_NE(out.find(said), std::string::npos) << "not on the terminal\n" << out;
    EXPECT_NE(log.find(said), std::string::npos) << "not in the log\n" << log;
    EXPECT_NE(log.find("skarnel: a memory card is being written: the program ends once the game's save is done"),
              std::string::npos)
        << log;
    EXPECT_TRUE(read_file_or_missing(second.file("card1.mcd")) == new1) << "card 1 is not the whole save";
    EXPECT_TRUE(read_file_or_missing(second.file("card2.mcd")) == new2) << "card 2 is not the whole save";
}

} // namespace

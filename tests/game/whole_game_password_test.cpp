// The whole game's progress password on the test-made disc, with no card in either slot.
//
// One run takes a step of progress: a cup race run to its end (the cup menu then shows race 2
// of the cup and player 1's standing). On the cup menu, the load/save row's password choice
// leads to the progress check, which finds both players' passwords changed since they were
// last noted (the disc's noted texts are empty at start) and, with no card in either slot,
// shows them: player 1's screen (the name and the password in two rows of ten) closes with
// player 1's confirm after its five-second lock (not with a press within the lock, nor with
// player 2's pad), then player 2's with player 2's. A fresh run types player 1's password on the name grid by
// pad input (the main menu's load/save row, the password choice): the check takes it, and
// the cup menu shows the progress of the first run. A password with one character changed
// is refused and the cup menu shows a fresh cup.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tests/game/whole_game.h"
#include "tools/test_disc/disc_parts.h"

namespace {

using WholeGamePassword = WholeGame;

// Without a card the scan at start takes longer: the main menu comes at about vblank 490.
constexpr int MENU = 650;
// The cup race of the progress run: the confirm on the cup menu's race row, the accelerator
// held, the confirms on the results and the standings.
constexpr int RACE = 950, DRIVE = 1440, RESULTS = 2750, STANDINGS = 2950;
// Back on the cup menu: the load/save row, the password choice and its confirm; the two
// players' closing presses, each after its screen's lock; a frame on player 1's screen; player
// 1's press within the lock (about 300 vblanks from vblank 3460) and player 2's after it.
constexpr int CUP_PASSWORD = 3150, CLOSE_1 = 3900, CLOSE_2 = 4400, SHOWN = 3700, PROGRESS_FRAMES = 4800;
constexpr int LOCKED = 3550, OTHER_PAD = 3820;
// The grid's moves are pressed this far apart (each press held for 6 vblanks).
constexpr int STEP = 12;

const char* const NO_CARD = "SK_MEMCARD= SK_MEMCARD2= SK_ORIGINAL_ASSETS=1 ";

std::string at(int frame, const char* button) { return "," + std::to_string(frame) + ":" + button; }

// Down five times to the game-mode row and right twice to the cup, start: the cup menu.
std::string to_the_cup_menu(int from) {
    std::string p;
    for (int k = 0; k < 5; k++) p += at(from + 20 * k, "down");
    return p + at(from + 120, "right") + at(from + 160, "right") + at(from + 200, "start");
}

std::string progress_env(int traced) {
    std::string p = "SK_PADSCRIPT=240:start" + to_the_cup_menu(MENU) + at(RACE, "x");
    for (int f = RACE + 60; f < RACE + 60 + DRIVE; f += 6) p += at(f, "l3");
    p += at(RESULTS, "x") + at(STANDINGS, "x");
    // Down three times to the load/save row, right twice to the password, confirm.
    for (int k = 0; k < 3; k++) p += at(CUP_PASSWORD + 20 * k, "down");
    p += at(CUP_PASSWORD + 60, "right") + at(CUP_PASSWORD + 90, "right") + at(CUP_PASSWORD + 120, "x");
    p += at(LOCKED, "x") + at(CLOSE_1, "x");
    return std::string(NO_CARD) + "SK_FRAMES=" + std::to_string(PROGRESS_FRAMES) + " SK_TRACE=1 SK_GPUTRACE=" +
           std::to_string(traced) + " " + p + " SK_PADSCRIPT2=" + std::to_string(OTHER_PAD) + ":x," +
           std::to_string(CLOSE_2) + ":x";
}

// The pad entries that type `text` on the grid from cell 0, then go down to the end cell and
// confirm it; `frame` is the first entry's and comes back past the last. The cells are the
// password's alphabet in seven columns, then delete and end: moving up the row changes
// first, moving down the column (so that a move down never lands on the end cell).
std::string typing(const std::string& text, int* frame) {
    const std::string cells = disc::password_alphabet();
    std::string p;
    int c = 0;
    auto press = [&](const char* b) {
        p += at(*frame, b);
        *frame += STEP;
    };
    for (char ch : text) {
        size_t t = cells.find(ch);
        if (t == std::string::npos) {
            ADD_FAILURE() << "'" << ch << "' is not on the grid";
            continue;
        }
        int row = (int)t / 7, col = (int)t % 7;
        while (c / 7 > row) press("up"), c -= 7;
        while (c % 7 < col) press("right"), c++;
        while (c % 7 > col) press("left"), c--;
        while (c / 7 < row) press("down"), c += 7;
        press("x");
    }
    // Down until the end cell (the last row ends before the seventh column).
    for (; c + 7 < (int)cells.size() + 1; c += 7) press("down");
    press("down");
    press("x");
    return p;
}

// A fresh run: the main menu's load/save row, the password choice, the text typed on the
// grid and the message closed (or the grid left with back at once), then the cup menu
// (traced).
struct entry_run {
    scenario_run run;
    int cup_menu_frame;
};
entry_run enter_password(const temp_dir& d, const std::string& text, bool leave = false) {
    int f = MENU;
    std::string p = "SK_PADSCRIPT=240:start";
    for (int k = 0; k < 3; k++) p += at(f + 20 * k, "down");
    p += at(f + 60, "right") + at(f + 90, "right") + at(f + 120, "x");
    f += 300;
    if (leave) {
        p += at(f, "o");
    } else {
        p += typing(text, &f);
        p += at(f + 100, "x"); // the message
    }
    // The main menu's entry keeps the load/save row: down twice to the game-mode row.
    f += 300;
    p += at(f, "down") + at(f + 20, "down") + at(f + 60, "right") + at(f + 100, "right") + at(f + 140, "start");
    int traced = f + 400;
    entry_run r;
    r.run = run_scenario(d, std::string(NO_CARD) + "SK_FRAMES=" + std::to_string(traced + 40) +
                                " SK_TRACE=1 SK_GPUTRACE=" + std::to_string(traced) + " " + p);
    r.cup_menu_frame = traced;
    return r;
}

std::string listed(const std::map<int32_t, std::string>& texts) {
    std::string all;
    for (const auto& [y, s] : texts) all += std::to_string(y) + ": " + s + "\n";
    return all;
}

// Player 1's password as the screen shows it: the two rows after the caption with the name.
std::string shown_password(const std::map<int32_t, std::string>& texts) {
    std::string rows;
    bool after = false;
    int taken = 0;
    for (const auto& [y, s] : texts) {
        if (after && taken < 2) {
            rows += s;
            taken++;
        }
        if (s == "PLAYER 1!") after = true;
    }
    return rows;
}

// The cup menu's texts without the load/save row's caption (each menu keeps its own choice).
std::map<int32_t, std::string> cup_menu_texts(const scenario_run& r) {
    std::map<int32_t, std::string> texts = drawn_texts(r.all());
    for (auto it = texts.begin(); it != texts.end();)
        it = it->second == "LOAD GAME" || it->second == "SAVE GAME" || it->second == "PASSWORD" ? texts.erase(it)
                                                                                                  : std::next(it);
    return texts;
}

bool in_road(const std::vector<std::string>& road, const std::string& state) {
    return std::find(road.begin(), road.end(), state) != road.end();
}

// The progress run: the road through the cup race to the check and both players' screens,
// each closed by its own player's pad after the lock; player 1's password read off the
// screen.
std::string progress_password(const temp_dir& d) {
    scenario_run r = run_scenario(d, progress_env(SHOWN));
    expect_clean_end(r, PROGRESS_FRAMES);
    const std::vector<std::string> road = state_names(r);
    const std::vector<std::string> tail = {"cup menu confirm", "cup load/save route", "cup menu to the progress check",
                                           "progress check", "password screen", "password screen fade-out",
                                           "password decision", "password screen", "password screen fade-out",
                                           "password decision", "cup menu route", "cup menu entry", "cup menu"};
    EXPECT_TRUE(in_road(road, "cup race counted")) << r.trace_text;
    EXPECT_TRUE(road.size() >= tail.size() && std::equal(tail.begin(), tail.end(), road.end() - tail.size()))
        << r.trace_text;
    // Player 1's screen closes at player 1's press, player 2's at player 2's.
    std::vector<uint64_t> closed;
    for (size_t i = 0; i < road.size(); i++)
        if (road[i] == "password screen fade-out") closed.push_back(state_frame(r, i));
    EXPECT_EQ(closed.size(), 2u);
    if (closed.size() == 2) {
        EXPECT_GE(closed[0], (uint64_t)CLOSE_1);
        EXPECT_LT(closed[0], (uint64_t)CLOSE_1 + 20);
        EXPECT_GE(closed[1], (uint64_t)CLOSE_2);
        EXPECT_LT(closed[1], (uint64_t)CLOSE_2 + 20);
    }
    const std::map<int32_t, std::string> texts = drawn_texts(r.all());
    const std::string password = shown_password(texts);
    EXPECT_EQ(password.size(), 20u) << listed(texts);
    EXPECT_EQ(password.find_first_not_of(disc::password_alphabet()), std::string::npos) << listed(texts);
    return password;
}

// The road of an entry run from the main menu's confirm to the check's message and back.
std::vector<std::string> entry_road(const scenario_run& r) {
    std::vector<std::string> road;
    for (const std::string& n : state_names(r))
        if (n.rfind("password grid", 0) != 0 || n == "password grid end" || n == "password grid back")
            road.push_back(n);
    return road;
}

TEST_F(WholeGamePassword, Stage5PasswordScreenShowsTheProgressAndAFreshRunWithNoCardTypesItBack) {
    const std::string password = progress_password(t);
    ASSERT_EQ(password.size(), 20u);

    entry_run typed = enter_password(second, password);
    expect_clean_end(typed.run, typed.cup_menu_frame + 40);
    const std::vector<std::string> road = entry_road(typed.run);
    const std::vector<std::string> want = {"main menu confirm", "load/save route", "main menu to the password entry",
                                           "password entry set-up", "password grid end", "password check",
                                           "password taken", "password message fade-out", "main menu entry"};
    EXPECT_NE(std::search(road.begin(), road.end(), want.begin(), want.end()), road.end()) << typed.run.trace_text;
    EXPECT_EQ(road.back(), "cup menu") << typed.run.trace_text;

    // The cup menu shows what it showed in the progress run after its race (the race count,
    // player 1's standing), traced there in a second run of the same scenario.
    temp_dir again;
    scenario_run progress = run_scenario(again, progress_env(PROGRESS_FRAMES - 60));
    const std::map<int32_t, std::string> saved = cup_menu_texts(progress), shown = cup_menu_texts(typed.run);
    EXPECT_FALSE(saved.empty());
    EXPECT_EQ(shown, saved) << "typed:\n" << listed(shown) << "progress run:\n" << listed(saved);
}

TEST_F(WholeGamePassword, Stage5WrongPasswordIsRefusedAndChangesNothing) {
    std::string wrong = progress_password(t);
    ASSERT_EQ(wrong.size(), 20u);
    // One character changed: the sum the check character guards changes with it.
    const std::string cells = disc::password_alphabet();
    wrong[0] = cells[(cells.find(wrong[0]) + 1) % cells.size()];

    entry_run refused = enter_password(second, wrong);
    expect_clean_end(refused.run, refused.cup_menu_frame + 40);
    const std::vector<std::string> road = entry_road(refused.run);
    EXPECT_TRUE(in_road(road, "password refused")) << refused.run.trace_text;
    EXPECT_FALSE(in_road(road, "password taken")) << refused.run.trace_text;
    EXPECT_EQ(road.back(), "cup menu") << refused.run.trace_text;

    // The cup menu is a fresh cup's, as in a run that leaves the grid with back instead.
    temp_dir fresh;
    entry_run left = enter_password(fresh, "", true);
    EXPECT_TRUE(in_road(entry_road(left.run), "password grid back")) << left.run.trace_text;
    const std::map<int32_t, std::string> after = cup_menu_texts(refused.run), untouched = cup_menu_texts(left.run);
    EXPECT_FALSE(untouched.empty());
    EXPECT_EQ(after, untouched) << "refused:\n" << listed(after) << "no password:\n" << listed(untouched);
}

} // namespace

// The whole game's cup on the test-made disc, run as the program itself (headless, a scripted
// pad, no profile screen), following the state machine's road through the state trace.
//
// Stage 4, a cup of two races: on the main menu down five times to the game-mode row and
// right twice steps the fresh save data's exhibition (mode 2) to the cup (mode 4); start runs
// the race action, whose cup event leaves the main menu for the cup menu. Its race row's
// confirm leaves the menu into the cup's race, built by the cup launcher from the cup's next
// track (the disc's cup 0 is two races on the track it holds). Player 1 holds the
// accelerator and runs the six laps; the race counted, the standings screen shows the cup
// so far, and confirm leads by the decision back to the cup menu for race 2. After race 2
// the standings again, then the cup's end: player 1 leads, so the first cup-end screen, which
// takes the pads only after its five-second lock; a new cup is set up and the road goes back
// to the main menu.
//
// Around each race the front end is closed and opened again: after a race its screens draw,
// and their fades take their frames. Each standings screen lists the racers of the race's
// results table (the race's finishing order) with the points their places earned, added up
// over the cup; after the cup the main menu draws the texts it drew before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tests/game/whole_game.h"

namespace {

using WholeGameCup = WholeGame;

constexpr int FRAMES = 6000;

// Frames at which the scenario's confirms fall: on the cup menu's race row, on the race's
// results (which ends their wait), on the standings; the cup-end screen's.
constexpr int RACE_1 = 700, RESULTS_1 = 2500, STANDINGS_1 = 2700, RACE_2 = 2900, RESULTS_2 = 4700,
              STANDINGS_2 = 4900, CUP_END = 5100;
// The accelerator is held (a press every 6 frames) this long from each race's countdown: the
// script keeps 512 entries, room for both races' presses.
constexpr int DRIVE = 1440;

std::string accelerator(int from, int to) {
    std::string pads;
    for (int f = from; f < to; f += 6) pads += "," + std::to_string(f) + ":l3";
    return pads;
}

std::string stage_4_env(void) {
    std::string pads = "240:start,400:down,420:down,440:down,460:down,480:down,520:right,560:right,600:start";
    pads += "," + std::to_string(RACE_1) + ":x" + accelerator(RACE_1 + 60, RACE_1 + 60 + DRIVE);
    pads += "," + std::to_string(RESULTS_1) + ":x," + std::to_string(STANDINGS_1) + ":x";
    pads += "," + std::to_string(RACE_2) + ":x" + accelerator(RACE_2 + 60, RACE_2 + 60 + DRIVE);
    pads += "," + std::to_string(RESULTS_2) + ":x," + std::to_string(STANDINGS_2) + ":x";
    // Once within the cup-end screen's lock (not taken), once after it.
    pads += "," + std::to_string(CUP_END) + ":x," + std::to_string(CUP_END + 400) + ":x";
    return "SK_FRAMES=" + std::to_string(FRAMES) + " SK_PADSCRIPT=" + pads;
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The road of one race of the cup from the cup menu's route to the decision.
std::vector<std::string> cup_race_road(bool enter) {
    std::vector<std::string> r = {"cup menu route"};
    if (enter) r.push_back("cup menu entry");
    return with(r, {"cup menu", "cup menu confirm", "cup menu fade-out", "cup race", "cup race over",
                    "cup race counted", "standings", "standings fade-out", "cup decision"});
}

std::vector<std::string> stage_4_road(void) {
    std::vector<std::string> r = whole_game_boot_road();
    for (int k = 0; k < 5; k++) r = with(r, {"main menu row down", "main menu"});
    for (int k = 0; k < 2; k++) r = with(r, {"main menu sideways", "main menu game mode on", "main menu"});
    r = with(r, {"main menu race action", "main menu to the cup menu"});
    r = with(r, cup_race_road(true));
    r = with(r, cup_race_road(true));
    return with(r, {"cup won", "cup won fade-out", "cup end", "main menu entry", "main menu"});
}

// The frame at which the game's machine made the named state current the n-th time (0 the
// first), -1 when never.
int64_t frame_of(const scenario_run& r, const std::string& state, int n = 0) {
    const std::vector<std::string> names = state_names(r);
    for (size_t i = 0; i < names.size(); i++)
        if (names[i] == state && n-- == 0) return (int64_t)state_frame(r, i);
    return -1;
}

// A frame on the main menu before the cup (its root after the boot, before the first press)
// and one after it (back from the cup's end).
constexpr int MAIN_MENU_BEFORE = 390, MAIN_MENU_AFTER = 5900;

// The traced frame's texts as columns per screen line: the glyph quads of one line from left
// to right (a glyph drawn twice at one place, a text's shadow, counts once), a new column
// where the gap to the glyph before is wider than any inside a name or a number.
constexpr int32_t COLUMN_GAP = 40;

std::map<int32_t, std::vector<std::string>> drawn_columns(const std::string& log) {
    std::map<int32_t, std::vector<std::pair<int32_t, char>>> lines = drawn_glyphs(log);
    std::map<int32_t, std::vector<std::string>> columns;
    for (auto& [y, glyphs] : lines) {
        glyphs.erase(std::unique(glyphs.begin(), glyphs.end()), glyphs.end());
        std::vector<std::string>& c = columns[y];
        for (size_t i = 0; i < glyphs.size(); i++) {
            if (i == 0 || glyphs[i].first - glyphs[i - 1].first > COLUMN_GAP) c.emplace_back();
            c.back() += glyphs[i].second;
        }
    }
    return columns;
}

std::string shown(const std::map<int32_t, std::vector<std::string>>& columns) {
    std::string s;
    for (const auto& [y, c] : columns) {
        s += std::to_string(y) + ":";
        for (const std::string& x : c) s += " [" + x + "]";
        s += "\n";
    }
    return s;
}

// A run of the scenario up to the frame it traces.
scenario_run traced(const temp_dir& d, int frame) {
    const std::string whole = "SK_FRAMES=" + std::to_string(FRAMES);
    std::string env = stage_4_env();
    env.replace(env.find(whole), whole.size(), "SK_FRAMES=" + std::to_string(frame + 1));
    return run_scenario(d, env + " SK_TRACE=1 SK_GPUTRACE=" + std::to_string(frame));
}

TEST_F(WholeGameCup, Stage4CupOfTwoRacesWithTheStandingsBetweenThemAndBackToTheMainMenu) {
    scenario_run r = run_scenario(t, stage_4_env() + " SK_TRACE=1 SK_GPUTRACE=" + std::to_string(MAIN_MENU_AFTER));
    const std::string all = r.all();
    EXPECT_EQ(state_names(r), stage_4_road()) << r.trace_text << all;
    expect_clean_end(r, FRAMES);
    // Every fade down takes its frames, those after a race as the one before the first: 255
    // to 0 in steps of 25, one a frame.
    for (const auto& [fade, n] : std::vector<std::pair<std::string, int>>{{"cup menu fade-out", 0},
                                                                           {"cup menu fade-out", 1},
                                                                           {"standings fade-out", 0},
                                                                           {"standings fade-out", 1},
                                                                           {"cup won fade-out", 0}}) {
        const std::vector<std::string> names = state_names(r);
        int64_t began = -1, ended = -1;
        for (size_t i = 0, k = 0; i + 1 < names.size(); i++)
            if (names[i] == fade && k++ == (size_t)n) {
                began = (int64_t)state_frame(r, i);
                ended = (int64_t)state_frame(r, i + 1);
            }
        EXPECT_GE(ended - began, 10) << fade << " " << n << "\n" << r.trace_text;
        EXPECT_LE(ended - began, 13) << fade << " " << n << "\n" << r.trace_text;
    }
    // Back on the main menu after the cup, it draws the texts it drew before the cup.
    scenario_run before = traced(second, MAIN_MENU_BEFORE);
    ASSERT_EQ(state_names(before).back(), "main menu") << before.trace_text;
    const std::map<int32_t, std::string> menu = drawn_texts(before.result.log), again = drawn_texts(r.result.log);
    EXPECT_GE(menu.size(), 3u) << before.result.log;
    EXPECT_EQ(again, menu);
    // Each race is entered after its confirm and the menu's fade, each standings screen after
    // its race and left at its confirm.
    for (const auto& [race, standings] : std::vector<std::pair<int, int>>{{RACE_1, STANDINGS_1}, {RACE_2, STANDINGS_2}}) {
        const int n = race == RACE_1 ? 0 : 1;
        const int64_t entered = frame_of(r, "cup race", n), shown = frame_of(r, "standings", n),
                      left = frame_of(r, "standings fade-out", n);
        EXPECT_GE(entered, race) << r.trace_text;
        EXPECT_LT(entered - race, 40) << r.trace_text;
        EXPECT_LT(shown, standings) << r.trace_text;
        EXPECT_GE(left, standings) << r.trace_text;
        EXPECT_LT(left - standings, 6) << r.trace_text;
        // The standings' pictures are kept (every 120 vblanks).
        for (int64_t f = (shown / 120 + 1) * 120; f < left; f += 120) {
            char name[32];
            std::snprintf(name, sizeof name, "shot_%05lld.bmp", (long long)f);
            EXPECT_NE(read_file_or_missing(t.file(name)), "<missing>") << name;
        }
    }
    // The cup-end screen's lock holds the first confirm; the one after it is taken.
    const int64_t won_out = frame_of(r, "cup won fade-out");
    EXPECT_GE(won_out, CUP_END + 400) << r.trace_text;
    EXPECT_LT(won_out - (CUP_END + 400), 6) << r.trace_text;
}

// The race's results table: its racers' names in the finishing order, the rows below the
// caption line, each a name and a time.
std::vector<std::string> finishing_order(const scenario_run& r) {
    const std::map<int32_t, std::vector<std::string>> columns = drawn_columns(r.result.log);
    std::vector<std::string> order;
    if (columns.empty()) return order;
    for (auto it = std::next(columns.begin()); it != columns.end(); ++it) {
        EXPECT_EQ(it->second.size(), 2u) << shown(columns);
        if (!it->second.empty()) order.push_back(it->second[0]);
    }
    return order;
}

// A standings row: its shared place, the racer's name, the racer's cup points.
struct standing {
    int place;
    std::string name;
    int points;
};

std::vector<standing> standings_rows(const scenario_run& r) {
    const std::map<int32_t, std::vector<std::string>> columns = drawn_columns(r.result.log);
    std::vector<standing> rows;
    for (const auto& [y, c] : columns) {
        if (c.size() != 2) continue; // the title
        const size_t space = c[0].find(' ');
        EXPECT_NE(space, std::string::npos) << shown(columns);
        if (space == std::string::npos) continue;
        rows.push_back({std::stoi(c[0].substr(0, space)), c[0].substr(space + 1), std::stoi(c[1])});
    }
    return rows;
}

// After each race the standings list the racers of that race's results table, each with the
// points its places earned in the cup so far (10, 8, 7, 6, 5 and 4 for places 1 to 6), from
// the most points down, each row's place one more than the racers with more points.
TEST_F(WholeGameCup, Stage4StandingsShowEachRacesFinishingOrderWithItsPoints) {
    const int PLACE_POINTS[6] = {10, 8, 7, 6, 5, 4};
    // A frame of each race's results table (shown from well before its confirm) and one of
    // the standings after it (their rows in place), each in a run of its own up to it.
    const std::pair<int, int> frames[2] = {{RESULTS_1 - 500, STANDINGS_1 - 120}, {RESULTS_2 - 500, STANDINGS_2 - 120}};
    std::map<std::string, int> cup;
    for (int n = 0; n < 2; n++) {
        SCOPED_TRACE("race " + std::to_string(n + 1));
        temp_dir race_dir, standings_dir;
        const scenario_run race = traced(race_dir, frames[n].first), table = traced(standings_dir, frames[n].second);
        ASSERT_EQ(state_names(race).back(), "cup race") << race.trace_text;
        ASSERT_EQ(state_names(table).back(), "standings") << table.trace_text;
        const std::vector<std::string> order = finishing_order(race);
        ASSERT_EQ(order.size(), 6u) << shown(drawn_columns(race.result.log));
        EXPECT_EQ(order[0], "PLAYER 1") << "player 1 finished the race; the computer cars' times are projected";
        for (size_t place = 0; place < order.size(); place++) cup[order[place]] += PLACE_POINTS[place];

        const std::vector<standing> rows = standings_rows(table);
        ASSERT_EQ(rows.size(), 6u) << shown(drawn_columns(table.result.log));
        std::map<std::string, int> listed;
        for (size_t i = 0; i < rows.size(); i++) {
            SCOPED_TRACE(rows[i].name);
            listed[rows[i].name] = rows[i].points;
            if (i > 0) {
                EXPECT_LE(rows[i].points, rows[i - 1].points);
            }
            int more = 0;
            for (const auto& [name, points] : cup) more += points > rows[i].points;
            EXPECT_EQ(rows[i].place, more + 1);
        }
        EXPECT_EQ(listed, cup);
    }
}

TEST_F(WholeGameCup, Stage4IsDeterministic) {
    expect_same_end(run_scenario(t, stage_4_env()), run_scenario(second, stage_4_env()));
}

TEST_F(WholeGameCup, Stage4IsTheSameOnOneCore) {
    expect_same_end(run_scenario(t, stage_4_env()), run_scenario(second, stage_4_env(), presentation::one_core));
}

} // namespace

namespace {

// After the race the front end is opened again in the menu package the race end opened: the
// standings screen draws its texts (player 1's name among them), as does the cup menu of the
// next race.
TEST_F(WholeGameCup, Stage4MenusAfterTheRaceAreDrawn) {
    struct traced_case {
        const char* name;
        int frame;
    };
    for (const traced_case& k : {traced_case{"standings", STANDINGS_1 - 60}, {"cup menu", RACE_2 - 60}}) {
        SCOPED_TRACE(k.name);
        temp_dir d;
        scenario_run r = run_scenario(d, stage_4_env() + " SK_FRAMES=" + std::to_string(k.frame + 20) +
                                              " SK_TRACE=1 SK_GPUTRACE=" + std::to_string(k.frame));
        const std::map<int32_t, std::string> texts = drawn_texts(r.all());
        bool named = false;
        std::string all;
        for (const auto& [y, s] : texts) {
            named = named || s.find("PLAYER 1") != std::string::npos;
            all += std::to_string(y) + ": " + s + "\n";
        }
        EXPECT_TRUE(named) << all;
        EXPECT_EQ(r.all().find("system: fatal error"), std::string::npos);
    }
}

} // namespace

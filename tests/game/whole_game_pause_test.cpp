// The whole game's pause menu on the test-made disc, run as the program itself (headless, a
// scripted pad, no profile screen), following both machines' roads through the state trace:
// the game's and the pause menu's own.
//
// Stage 6, the pause menu: in the exhibition race of stage 2 player 1 asks for the pause (the
// pause button, value kind 13, which the disc's button readers answer from right) and the
// menu opens on its main page. Down, confirm: the sound page; down: the music row, right: the
// music one step louder; back to the main page, up, confirm on continue: the race goes on.
// The pause again, down three times to quit and confirm: the race is left with the result of
// a race left from the pause menu, and the road goes back to the main menu.
#include <gtest/gtest.h>

#include "tests/game/whole_game.h"

namespace {

using WholeGamePause = WholeGame;

constexpr int FRAMES = 2400;

// The race of stage 2 until the pause (a short push on the accelerator only: held, the car
// runs the short laps to the finish before the second pause), the menu's presses, the pause
// again and the quit.
std::string stage_6_env(void) {
    std::string pads = "240:start,500:start";
    for (int f = 560; f < 620; f += 6) pads += "," + std::to_string(f) + ":l3";
    pads += ",1300:right,1340:down,1360:x,1380:down,1400:right,1430:o,1450:up,1470:x";
    pads += ",1700:right,1740:down,1760:down,1780:down,1800:x";
    return "SK_FRAMES=" + std::to_string(FRAMES) + " SK_PADSCRIPT=" + pads;
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The frame at which the machine first made the named state current, -1 when never.
int64_t frame_of(const scenario_run& r, uint32_t machine, const std::string& state) {
    for (const trace_line& l : r.states)
        if (l.machine == machine && test_disc_state_name(whole_game_disc(), l.state) == state) return (int64_t)l.frame;
    return -1;
}

TEST_F(WholeGamePause, Stage6PauseMenuChangesTheMusicVolumeResumesAndQuitsToTheMainMenu) {
    scenario_run r = run_scenario(t, stage_6_env());
    const std::string all = r.all();
    std::vector<std::string> road = whole_game_boot_road();
    road = with(road, {"main menu race action", "exhibition race", "race over", "race left from the pause menu",
                       "main menu entry", "main menu"});
    EXPECT_EQ(state_names(r), road) << r.trace_text << all;
    // The first pause: the sound page, the music louder, back, continue. The second: quit.
    EXPECT_EQ(state_names(r, PAUSE_MACHINE),
              (std::vector<std::string>{"pause menu open", "pause continue", "pause sound", "pause sound page",
                                        "pause sound effects volume", "pause music volume", "pause music louder",
                                        "pause music volume", "pause main page again", "pause sound",
                                        "pause continue", "pause resume", "pause menu end",
                                        "pause menu open", "pause continue", "pause sound", "pause jukebox",
                                        "pause quit", "pause leave the race", "pause menu end"}))
        << r.trace_text;
    expect_clean_end(r, FRAMES);
    // Each press reaches the menu within a few frames; the race is left at the quit, long
    // before the results' wait of a race run to its end.
    for (const auto& [state, pressed] : std::vector<std::pair<std::string, int64_t>>{
             {"pause menu open", 1300}, {"pause music louder", 1400}, {"pause resume", 1470}}) {
        const int64_t f = frame_of(r, PAUSE_MACHINE, state);
        EXPECT_GE(f, pressed) << state;
        EXPECT_LT(f - pressed, 6) << state << "\n" << r.trace_text;
    }
    const int64_t over = frame_of(r, GAME_MACHINE, "race over");
    EXPECT_GE(over, 1800);
    EXPECT_LT(over - 1800, 60) << r.trace_text;
    // The paused race's menu pictures are kept (every 120 vblanks).
    for (int f : {1320, 1440, 1800}) {
        char name[32];
        std::snprintf(name, sizeof name, "shot_%05d.bmp", f);
        EXPECT_NE(read_file_or_missing(t.file(name)), "<missing>") << name;
    }
}

// The sound page's percentages (sound effects, then music) drawn in the traced frame, in
// screen order. Each glyph is drawn twice, its shadow a little beside it, so a line reads
// every glyph doubled ("1100%%" for 10%).
std::vector<std::string> percentages(const scenario_run& r) {
    std::vector<std::string> p;
    for (const auto& [y, text] : drawn_texts(r.result.log)) {
        if (text.empty() || text.back() != '%') continue;
        std::string once;
        for (size_t i = 0; i < text.size(); i += 2) once += text[i];
        p.push_back(once);
    }
    return p;
}

// On the music row the music's percentage goes up a step of ten at right; the sound
// effects' stays. The pause menu shows the volumes the front end handed over when it was
// closed for the race, the fresh save data's full ones; so left on the music row first takes
// the music a step down (100% to 90%), then right brings it back up.
TEST_F(WholeGamePause, Stage6RightOnTheMusicRowRaisesTheMusicVolumeByOneStep) {
    std::string env = stage_6_env() + " SK_TRACE=1";
    env.replace(env.find(",1400:right"), 11, ",1390:left,1400:right");
    scenario_run before = run_scenario(t, env + " SK_GPUTRACE=1396");
    scenario_run after = run_scenario(second, env + " SK_GPUTRACE=1420");
    const std::vector<std::string> b = percentages(before), a = percentages(after);
    ASSERT_EQ(b.size(), 2u) << before.result.log;
    ASSERT_EQ(a.size(), 2u) << after.result.log;
    EXPECT_EQ(a[0], b[0]) << "sound effects " << b[0] << ", music " << b[1];
    EXPECT_EQ(b[0], "100%") << "the sound effects' volume of the fresh save data";
    EXPECT_EQ(b[1], "90%") << "the music a step down from full";
    EXPECT_EQ(std::stoi(a[1]), std::stoi(b[1]) + 10) << b[1] << " then " << a[1];
}

TEST_F(WholeGamePause, Stage6IsDeterministic) {
    expect_same_end(run_scenario(t, stage_6_env()), run_scenario(second, stage_6_env()));
}

TEST_F(WholeGamePause, Stage6IsTheSameOnOneCore) {
    expect_same_end(run_scenario(t, stage_6_env()), run_scenario(second, stage_6_env(), presentation::one_core));
}

} // namespace

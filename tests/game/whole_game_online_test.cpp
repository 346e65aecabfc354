// The whole game's online race on the test-made disc: two copies of the program (headless,
// scripted pads, no profile screen), a host and a joiner, race each other over a direct TCP
// connection on loopback with the sync test on in both (SK_SYNC_TEST: every tick runs twice
// and both runs must leave the same state).
//
// Stage 7: both start with --mp-race (cars 0 and 1 on track 0) and connect before the console
// starts; each boots through the start prompt and the saves to the main menu, where the online
// race writes its set-up into the players' records and confirms the race row, which leads to
// the exhibition race. Both players hold the accelerator, drive over the one-gate laps and
// finish first and second ahead of the four computer cars; the results and the wait after the
// race run in the ticks, so both machines end the race at the same tick with the same order,
// log it, and go back to the offline game. The state hashes of the confirmed ticks agree
// throughout. A second case races with no input delay and both players tapping the
// accelerator out of step, so the sides roll back again and again. (The lagging, lossy relay road of the
// online layer's own tests is theirs: this road is a direct TCP connection.)
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <cstdio>
#include <set>
#include <sstream>
#include <thread>

#include "tests/game/whole_game.h"
#include "tests/support/held_port.h"

namespace {

// Room beyond the race's end for the waits of a side that runs ahead of a slower one: on a
// loaded machine a side holds at its tick for hundreds of vblanks, and 7,000 left the longer
// race unfinished at the run's end.
constexpr int FRAMES = 8000;

// Start of the race's countdown onward: the accelerator (L3 in the disc's button map) held
// (every 6 vblanks, each press holding 6), or tapped (every 12: 6 on, 6 off) from vblank
// `from`, which changes the player's word every few ticks.
std::string pad_script(bool tapped, int from) {
    std::string pads = std::to_string(from) + ":l3";
    for (int f = from + (tapped ? 12 : 6); f < 2600; f += tapped ? 12 : 6) pads += "," + std::to_string(f) + ":l3";
    return pads;
}

// A picture every 600 vblanks is enough for a failed run's folder, and keeps the race fast.
std::string online_env(bool tapped, int from) {
    return "SK_FRAMES=" + std::to_string(FRAMES) + " SK_SHOTEVERY=600 SK_SYNC_TEST=1 SK_PADSCRIPT=" +
           pad_script(tapped, from);
}

// The rollbacks the last progress line of a run counts.
unsigned rollbacks(const std::string& all) {
    unsigned n = 0;
    static const std::regex count("rollbacks=([0-9]+)");
    for (std::sregex_iterator i(all.begin(), all.end(), count), end; i != end; ++i)
        n = (unsigned)std::stoul((*i)[1]);
    return n;
}

// The race set-up both sides start with: cars 0 and 1, track 0, laps.
std::string race_args(int laps) { return "--mp-race 0 1 0 " + std::to_string(laps); }

struct race_end {
    bool found = false;
    unsigned tick = 0;
    std::vector<unsigned> order;
};

// The "race over" line of a run: its tick and the finishing order.
race_end race_over(const std::string& all) {
    race_end e;
    std::smatch m;
    static const std::regex line("rollback: race over at tick ([0-9]+); finishing order:((?: +[0-9]+)+)");
    if (!std::regex_search(all, m, line)) return e;
    e.found = true;
    e.tick = (unsigned)std::stoul(m[1]);
    std::istringstream in(m[2].str());
    unsigned a;
    while (in >> a) e.order.push_back(a);
    return e;
}

// The game machine's road from reset into the online race: the boot road, the confirm the
// race application posts, the exhibition race; then the console starts again (the offline
// game after the race).
std::vector<std::string> road_into_the_race(void) {
    std::vector<std::string> r = whole_game_boot_road();
    r.push_back("main menu confirm");
    r.push_back("exhibition race");
    r.push_back("start prompt");
    return r;
}

struct online_case {
    const char* name;
    int delay; // ticks of input delay
    int laps;
    bool tapping; // both tap the accelerator, out of step: the side ahead mispredicts the other
};

// Named in the test list by its name, not its bytes.
void PrintTo(const online_case& c, std::ostream* os) { *os << c.name; }

class WholeGameOnlineRace : public WholeGame, public ::testing::WithParamInterface<online_case> {};

TEST_P(WholeGameOnlineRace, TwoProgramsRaceToTheSameEndWithTheSyncTestOn) {
    const online_case c = GetParam();
    held_port room; // the host's port, held for this case while both programs run
    ASSERT_GT(room.port, 0) << room.why;
    const int port = room.port;
    const std::string common = " --online-port " + std::to_string(port) + " --online-delay " +
                               std::to_string(c.delay) + " " + race_args(c.laps);
    scenario_run host, join;
    const auto started = std::chrono::steady_clock::now();
    std::thread host_side([&] { host = run_scenario(t, online_env(c.tapping, 560), presentation::headless, -1, "--online-host" + common); });
    // The joiner connects once the host listens (its connection attempts are retried).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::thread join_side(
        [&] { join = run_scenario(second, online_env(c.tapping, 566), presentation::headless, -1, "--online-join 127.0.0.1" + common); });
    host_side.join();
    join_side.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("online race: both programs ran %.1f s; rollbacks host %u, joiner %u\n", seconds,
                rollbacks(host.all()), rollbacks(join.all())); // for the log

    race_end ends[2];
    for (int side = 0; side < 2; side++) {
        const scenario_run& r = side == 0 ? host : join;
        SCOPED_TRACE(side == 0 ? "host" : "joiner");
        const std::string all = r.all();
        EXPECT_NE(all.find(side == 0 ? "rollback: connected player=1" : "rollback: connected player=2"),
                  std::string::npos)
            << all;
        EXPECT_NE(all.find("rollback: sync test on every tick (SK_SYNC_TEST)"), std::string::npos) << all;
        // Both reach the race with the agreed set-up.
        std::vector<std::string> names = state_names(r);
        const std::vector<std::string> road = road_into_the_race();
        ASSERT_GE(names.size(), road.size()) << r.trace_text << all;
        names.resize(road.size());
        EXPECT_EQ(names, road) << r.trace_text << all;
        EXPECT_NE(all.find("online41: starting multiplayer exhibition cars=0/1 track=0"), std::string::npos) << all;
        // Every tick's second run left the state of its first; the confirmed ticks' hashes
        // agreed with the peer's.
        EXPECT_EQ(all.find("rollback: sync test: tick"), std::string::npos) << all;
        EXPECT_EQ(all.find("Sync test failed"), std::string::npos) << all;
        EXPECT_EQ(count_of(all, "CHECKSUM MISMATCH"), 0u) << all;
        // The race ended by its own rules here, not by the peer's end or a lost connection.
        EXPECT_EQ(all.find("Remote player ended the match."), std::string::npos) << all;
        EXPECT_EQ(all.find("Remote peer disconnected"), std::string::npos) << all;
        EXPECT_EQ(all.find("Connection timed out."), std::string::npos) << all;
        ends[side] = race_over(all);
        EXPECT_TRUE(ends[side].found) << all;
        expect_clean_end(r, FRAMES);
    }
    // At each tick one side runs first and guesses the other's word: with both words changing,
    // some guesses are wrong and rolled back.
    if (c.tapping) {
        EXPECT_GT(rollbacks(host.all()) + rollbacks(join.all()), 0u);
    }
    ASSERT_TRUE(ends[0].found && ends[1].found);
    // The same end on both machines: the tick and the order. The two players drove their laps
    // and took the first two places; the computer cars follow, each once.
    EXPECT_EQ(ends[1].tick, ends[0].tick);
    EXPECT_EQ(ends[1].order, ends[0].order);
    ASSERT_EQ(ends[0].order.size(), 6u);
    EXPECT_EQ(std::set<unsigned>(ends[0].order.begin(), ends[0].order.end()), (std::set<unsigned>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(std::set<unsigned>(ends[0].order.begin(), ends[0].order.begin() + 2), (std::set<unsigned>{0, 1}));
}

// The input delay of the command line's default with both players holding the accelerator,
// and none at all with both tapping it out of step, where the changes of a word are predicted
// wrongly by the side ahead and rolled back (each re-simulated tick checked as well).
INSTANTIATE_TEST_SUITE_P(Delays, WholeGameOnlineRace,
                         ::testing::Values(online_case{"DelayTwoTwoLaps", 2, 2, false},
                                           online_case{"NoDelayOneLapBothTapping", 0, 1, true}),
                         [](const ::testing::TestParamInfo<online_case>& i) { return std::string(i.param.name); });

} // namespace

// The online lobby in the whole game, run as the program itself on the test-made disc: two
// copies started with --mp-frontend, each with the same mod car (Bolt, car 41) and the custom
// oval (one lap) beside it, boot into the lobby from a cold start, meet there and race.
// Each side's lobby is steered by its lobby script (SK_LOBBY_SCRIPT: presses, typed text,
// and waits on the room): the host takes the mod car, opens a match and picks the oval (the
// first custom track, 12) while it waits; the joiner takes another car and joins, by an
// address typed on the main page, by quick match into the host's relay room on a mosquitto
// on loopback, by quick match with another quick matcher, or by the host's room code on a
// local network (two network namespaces joined by a veth pair). Both ready, the race runs to
// its end with the sync test on, the track AI driving both players' cars, and both sides end
// it at the same tick with the same order; then each goes back to the offline game and from
// it into the lobby again. A further stage races after the main joiner left and a further
// joiner took its place; one more runs the direct road in two windows under Xvfb and keeps
// pictures of the lobby's pages.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/net/netplay_discovery.h"
#include "tests/game/whole_game_tracks.h"
#include "tests/support/held_port.h"
#include "tests/support/mosquitto.h"
#include "tests/support/netns.h"
#include "tests/support/xvfb.h"

namespace {

using namespace stage_tracks;
using clock_type = std::chrono::steady_clock;

// Frames of each of a run's sessions (the count starts again at every restart): the boot and
// the meeting, the race with room for the waits of a side ahead of a slower one, the way back
// into the lobby.
constexpr int FRAMES = 9000;
// A lobby run's time limit: its end is its frame limit in its last session (the frames that fix
// the RAM it leaves, most of the run's time on a slow machine), so the limit only ends a run
// that hangs. Two programs racing with the sync test on two busy cores, under the
// sanitizers, take longer than a minute.
constexpr int LOBBY_RUN_LIMIT_S = 150;
constexpr const char* RACE_TRACK = "12"; // the first custom track, the oval
constexpr const char* HOST_ADDRESS = "127.0.0.2"; // loopback, but no quick match's 127.0.0.1

// The lobby's scripts: a car and the way to meet on the main page, then the room, the same
// for every side: the TRACK row one left (the host goes from track 0 to the oval; a joiner's
// TRACK row changes nothing), a wait for the race's track (a joiner readied before the host's
// change would lapse), READY, a wait for the other's readiness, START RACE. The mod car is one
// left of car 0, where each side's lobby starts (the car ids wrap).
constexpr const char* MOD_CAR = "l1";   // car 41
constexpr const char* GAME_CAR = "r1";  // car 1
std::string in_the_room(void) { return std::string("room,down,left,track=") + RACE_TRACK + ",down,x,ready,down,x"; }
std::string creates_match(const char* car) { return std::string(car) + ",down,down,x," + in_the_room(); }
std::string quick_matches(const char* car, const std::string& typed = "") {
    return (typed.empty() ? "" : "type=" + typed + ",") + car + ",down,x," + in_the_room();
}

// The settings of a run: the brokers (none, or the local mosquitto alone) and no STUN server.
std::string network_settings(int broker_port) {
    std::string s = "SK_MQTT_BROKER2= SK_MQTT_BROKER3= SK_STUN_SERVER1= SK_STUN_SERVER2= SK_LOCAL_ADDRESS_PROBE=127.0.0.1";
    if (broker_port > 0)
        return "SK_MQTT_BROKER1=127.0.0.1 SK_MQTT_PORT=" + std::to_string(broker_port) + " " + s;
    return "SK_MQTT_BROKER1= " + s;
}

// Both sides' folders get the mod car and the oval; the lobby's private files (the local
// network's beacon) go into a folder of the run's own.
void prepare(const temp_dir& t) {
    install(t, oval(1).build(), "oval.glb");
    install_obj_car(t);
    EXPECT_EQ(::mkdir(t.file("run").c_str(), 0700), 0);
}

// The pads tap the accelerator (L3 in the disc's button map) every 12 vblanks of each session
// from vblank `from`: in the race, where the track AI drives, the words of the two sides
// change out of step, so each mispredicts the other and rolls back (the lobby reads no L3).
std::string tapping(int from) {
    std::string pads = std::to_string(from) + ":l3";
    for (int f = from + 12; f < 2600; f += 12) pads += "," + std::to_string(f) + ":l3";
    return pads;
}

scenario_run run_lobby(const temp_dir& t, int port, const std::string& script, const std::string& settings,
                       int tap_from, presentation how = presentation::headless, int display = -1,
                       const std::string& more = "") {
    const std::string env = "SK_FRAMES=" + std::to_string(FRAMES) +
                            " SK_SHOTEVERY=600 SK_SYNC_TEST=1 SK_TRACK_STATS=1 SK_TRACK_AUTODRIVE=1 XDG_RUNTIME_DIR='" +
                            t.file("run") + "' SK_LOBBY_SCRIPT='" + script + "' SK_PADSCRIPT=" + tapping(tap_from) +
                            " " + settings + " " + more;
    return run_scenario(t, env, how, display, "--mp-frontend --online-port " + std::to_string(port) + " --online-delay 2",
                        "", LOBBY_RUN_LIMIT_S);
}

// The road of the lobby session's connection ("P2P-TCP", "RELAY", ...) and the player this
// side was (1 the host), from the first connected line; {"", 0} when none.
std::pair<std::string, int> meeting_road(const std::string& all) {
    const size_t at = all.find("rollback: connected player=");
    if (at == std::string::npos) return {"", 0};
    int player = 0;
    char mode[16] = {};
    if (std::sscanf(all.c_str() + at, "rollback: connected player=%d mode=%15s", &player, mode) != 2) return {"", 0};
    return {mode, player};
}

// Seconds from the start of the runs until each log first held a text, read as they run
// (for the figures only: nothing waits on them).
struct log_times {
    double ready[2] = {-1, -1}, met[2] = {-1, -1};
};
void watch(const std::vector<const temp_dir*>& dirs, clock_type::time_point start, const std::atomic<bool>& done,
           log_times* out) {
    while (!done.load()) {
        const double now = std::chrono::duration<double>(clock_type::now() - start).count();
        for (size_t i = 0; i < dirs.size() && i < 2; i++) {
            const std::string log = read_file_or_missing(dirs[i]->file("skarnel.log"));
            if (out->ready[i] < 0 && log.find("multiplayer: lobby ready") != std::string::npos) out->ready[i] = now;
            if (out->met[i] < 0 && log.find("rollback: connected player=") != std::string::npos) out->met[i] = now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// What both sides of a lobby race must show: the lobby reached from the cold start, the
// meeting by the road, the race set up as the lobby agreed it (the host's car first) and run
// to the same end, and the lobby again after it.
void expect_lobby_race(const scenario_run& host, const scenario_run& join, const std::string& road,
                       const std::string& cars) {
    for (const scenario_run* r : {&host, &join}) {
        SCOPED_TRACE(r == &host ? "host" : "joiner");
        const std::string all = r->all();
        EXPECT_EQ(all.find("multiplayer: SK_LOBBY_SCRIPT stops"), std::string::npos) << all;
        EXPECT_EQ(meeting_road(all), std::make_pair(road, r == &host ? 1 : 2)) << all;
        EXPECT_NE(all.find("online41: starting multiplayer exhibition cars=" + cars + " track=12 (oval.glb) laps=1"),
                  std::string::npos)
            << all;
        expect_online_oval_race(*r, FRAMES);
        // Nobody left the room: its end at the race start is the race's.
        EXPECT_EQ(count_of(all, "OTHER PLAYER LEFT THE ROOM"), 0u) << all;
        // Ready at the cold start, and again once the offline game after the race reached its
        // main menu and the lobby opened on it.
        const size_t over = all.find("rollback: race over");
        EXPECT_EQ(count_of(all, "multiplayer: lobby ready"), 2u) << all;
        EXPECT_NE(all.find("multiplayer: lobby ready", over == std::string::npos ? 0 : over), std::string::npos)
            << all;
        const std::vector<std::string> names = state_names(*r);
        const std::vector<std::string>& boot = whole_game_boot_road();
        ASSERT_GE(names.size(), boot.size()) << r->trace_text;
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + (long)boot.size()), boot) << r->trace_text;
        EXPECT_NE(std::find(names.begin(), names.end(), "exhibition race"), names.end()) << r->trace_text;
        EXPECT_EQ(names.back(), "main menu") << r->trace_text;
    }
    EXPECT_EQ(race_over(join.all()), race_over(host.all()));
    EXPECT_GT(rollbacks(host.all()) + rollbacks(join.all()), 0u);
}

// A run's outcome kept in its folder (a run in a network namespace is a child process's):
// its output and exit code beside the log and the trace it left; read back in the test.
void keep(const temp_dir& t, const scenario_run& r) {
    EXPECT_TRUE(write_file(t.file("out.txt"), r.result.out));
    EXPECT_TRUE(write_file(t.file("code.txt"), std::to_string(r.result.code)));
}
scenario_run kept(const temp_dir& t) {
    scenario_run r;
    const std::string code = read_file_or_missing(t.file("code.txt"));
    r.result.code = code.empty() || code == "<missing>" ? -1 : std::stoi(code);
    r.result.out = read_file_or_missing(t.file("out.txt"));
    r.result.log = read_file_or_missing(t.file("skarnel.log"));
    read_trace(t, &r);
    return r;
}

// Waits until the run's log holds the text (bounded); false on time-out.
bool log_has(const temp_dir& t, const std::string& text, int timeout_ms = 40000) {
    const auto until = clock_type::now() + std::chrono::milliseconds(timeout_ms);
    while (clock_type::now() < until) {
        if (read_file_or_missing(t.file("skarnel.log")).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The four-digit code a host at 10.211.0.1 shows for its lobby port.
std::string room_code(int port) {
    char code[8];
    std::snprintf(code, sizeof code, "%04u", lan_room_code_of(1, (uint32_t)port));
    return code;
}

// ---------------------------------------------------------------------------
struct meeting {
    const char* name;
    const char* road;  // of the lobby session
    bool broker;       // the local mosquitto is the only broker (else none)
    bool host_creates; // the host opens a match (else both quick-match)
    bool typed;        // the joiner types the host's address
    bool lan;          // host and joiner on a local network of their own; the joiner types the code
};
void PrintTo(const meeting& c, std::ostream* os) { *os << c.name; }

class WholeGameLobby : public WholeGame, public ::testing::WithParamInterface<meeting> {};

TEST_P(WholeGameLobby, TwoProgramsMeetInTheLobbyFromAColdStartAndRaceToTheSameEnd) {
    const meeting c = GetParam();
    mosquitto_server broker;
    if (c.broker) {
        ASSERT_GT(broker.start(), 0) << broker.why;
    }
    const std::string settings = network_settings(c.broker ? broker.port : -1);
    prepare(t);
    prepare(second);
    whole_game_disc(); // made once, before any side runs
    scenario_run runs[2];
    const auto start = clock_type::now();
    std::atomic<bool> done{false};
    log_times times;
    // The namespaces' sides are forked children that run test code: no thread of this process
    // may be running then (one holding the allocator's lock at the fork leaves the child stuck
    // in its first allocation, as the sanitizer build's allocator does), so the local-network
    // meeting goes without the watcher's times.
    std::thread watcher;
    if (!c.lan) watcher = std::thread(watch, std::vector<const temp_dir*>{&t, &second}, start, std::cref(done), &times);
    if (c.lan) {
        // The host in one namespace, the joiner in the other: the joiner knows only the code
        // the host's lobby shows, and types it once the host's match is open (the search for
        // it lasts a quarter of a second).
        const netns_result ns = netns_run(
            [&](line_channel& to_b) {
                held_port_pair ports;
                if (ports.port() <= 0) return 1;
                std::thread host([&] { keep(t, run_lobby(t, ports.port(), creates_match(MOD_CAR), settings, 560)); });
                const bool open = log_has(t, "multiplayer: local network room " + room_code(ports.port()));
                to_b.send(open ? room_code(ports.port()) : "none");
                host.join();
                return open ? 0 : 1;
            },
            [&](line_channel& to_a) {
                std::string code;
                if (!to_a.receive(&code, 45000) || code == "none") return 1;
                held_port_pair ports;
                if (ports.port() <= 0) return 1;
                keep(second, run_lobby(second, ports.port(), quick_matches(GAME_CAR, code), settings, 566));
                return 0;
            },
            55000);
        done = true;
        if (watcher.joinable()) watcher.join();
        if (ns.skipped) GTEST_SKIP() << ns.reason;
        EXPECT_EQ(ns.a, 0) << ns.reason;
        EXPECT_EQ(ns.b, 0) << ns.reason;
        runs[0] = kept(t);
        runs[1] = kept(second);
        // The code stood for the host's address on the network, the only way there.
        EXPECT_NE(runs[1].all().find(std::string("rollback: race connect mode=2 addr=") + NETNS_A_ADDRESS + " port="),
                  std::string::npos)
            << runs[1].all();
    } else {
        // Each side's lobby port and the race's after it. Quick matchers on other ports meet
        // only through the broker: their attempts on this machine's own port find nobody.
        held_port_pair ports[2];
        ASSERT_GT(ports[0].port(), 0);
        ASSERT_GT(ports[1].port(), 0);
        const std::string host_script = c.host_creates ? creates_match(MOD_CAR) : quick_matches(MOD_CAR);
        const std::string typed = c.typed ? std::string(HOST_ADDRESS) + ":" + std::to_string(ports[0].port()) : "";
        const int join_port = c.typed ? ports[0].port() : ports[1].port();
        std::thread first([&] { runs[0] = run_lobby(t, ports[0].port(), host_script, settings, 560); });
        std::thread other([&] { runs[1] = run_lobby(second, join_port, quick_matches(GAME_CAR, typed), settings, 566); });
        first.join();
        other.join();
        done = true;
        watcher.join();
    }
    const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    // In quick match the matchmaking chose the host: the side that became player 1.
    const bool swapped = meeting_road(runs[1].all()).second == 1;
    const scenario_run& host = runs[swapped ? 1 : 0];
    const scenario_run& join = runs[swapped ? 0 : 1];
    std::printf("lobby %s: ready at %.1f / %.1f s, met at %.1f / %.1f s; side %d hosted; rollbacks host %u, "
                "joiner %u; both ran %.1f s; %s\n",
                c.name, times.ready[0], times.ready[1], times.met[0], times.met[1], swapped ? 1 : 0,
                rollbacks(host.all()), rollbacks(join.all()), seconds, race_over(host.all()).c_str()); // figures
    expect_lobby_race(host, join, c.road, swapped ? "1/41" : "41/1");
}

INSTANTIATE_TEST_SUITE_P(Roads, WholeGameLobby,
                         ::testing::Values(meeting{"TypedAddress", "P2P-TCP", false, true, true, false},
                                           meeting{"RelayRoom", "RELAY", true, true, false, false},
                                           meeting{"QuickMatch", "RELAY", true, false, false, false},
                                           meeting{"LanRoomCode", "P2P-TCP", false, true, false, true}),
                         [](const ::testing::TestParamInfo<meeting>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// The process of a run whose copy of the program is in folder t (its bin/skarnel), or -1.
pid_t program_of(const temp_dir& t) {
    const std::string exe = t.file("bin/skarnel");
    DIR* d = ::opendir("/proc");
    if (!d) return -1;
    pid_t found = -1;
    while (dirent* e = ::readdir(d)) {
        char path[300], target[4096];
        std::snprintf(path, sizeof path, "/proc/%s/exe", e->d_name);
        const ssize_t n = ::readlink(path, target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = 0;
        if (exe == target) found = (pid_t)std::atoi(e->d_name);
    }
    ::closedir(d);
    return found;
}

// A host, its main joiner and a further joiner, all by the host's typed address. Once the
// further joiner is in the room, the main joiner's program ends (killed, as a program that
// crashed or a player who pulled the plug); the host gives its place to the further joiner,
// which readied and started in the meantime, and the race after the lobby is theirs. Both
// joiners take the same car, so the host's own readiness holds across the change.
TEST_F(WholeGameLobby, AFurtherJoinerTakesTheMainJoinersPlaceAndRaces) {
    temp_dir third;
    const std::string settings = network_settings(-1);
    for (const temp_dir* d : {&t, &second, &third}) prepare(*d);
    whole_game_disc();
    held_port_pair ports;
    ASSERT_GT(ports.port(), 0);
    const std::string address = std::string(HOST_ADDRESS) + ":" + std::to_string(ports.port());
    scenario_run host, main_joiner, further;
    std::thread h([&] { host = run_lobby(t, ports.port(), creates_match(MOD_CAR), settings, 560); });
    std::thread j1([&] {
        main_joiner = run_lobby(third, ports.port(), std::string("type=") + address + "," + GAME_CAR + ",down,x,room",
                                settings, 560);
    });
    ASSERT_TRUE(log_has(third, "rollback: connected player=2"));
    std::thread j2([&] { further = run_lobby(second, ports.port(), quick_matches(GAME_CAR, address), settings, 566); });
    const bool in = log_has(second, "rollback: connected player=");
    const pid_t gone = program_of(third);
    EXPECT_GT(gone, 0);
    if (gone > 0) ::kill(gone, SIGKILL);
    h.join();
    j1.join();
    j2.join();
    ASSERT_TRUE(in) << further.all();
    std::printf("lobby after a promotion: rollbacks host %u, joiner %u; %s\n", rollbacks(host.all()),
                rollbacks(further.all()), race_over(host.all()).c_str()); // the figures, for the log
    EXPECT_NE(host.all().find("rollback: the main joiner left; a further joiner takes its place"), std::string::npos)
        << host.all();
    EXPECT_NE(main_joiner.result.code, 0) << "the main joiner's program was ended";
    EXPECT_EQ(main_joiner.all().find("online41: starting"), std::string::npos) << main_joiner.all();
    expect_lobby_race(host, further, "P2P-TCP", "41/1");
}

// ---------------------------------------------------------------------------
// The typed-address road in two windows under Xvfb (OpenGL through Mesa's llvmpipe), the
// lobby's canvas laid over the game's frame: the scripts linger on each page for its
// pictures (the joiner's attempts wait for the host's match to open). The pictures of the
// lobby's session (every 20 vblanks) are kept as the race's session starts (its pictures take
// the same names), and copied into SK_TEST_PICTURES when that names a folder. Windows run at
// the display's pace, so these runs end a while into the race; the headless stages run races
// to their ends.
TEST_F(WholeGameLobby, InTwoWindowsShowsItsPagesAndStartsTheRace) {
    constexpr int WINDOW_FRAMES = 800;
    xvfb_server x;
    if (x.start("1280x1024x24") < 0) GTEST_SKIP() << "Xvfb could not be started";
    const std::string settings = network_settings(-1);
    prepare(t);
    prepare(second);
    whole_game_disc();
    held_port_pair ports;
    ASSERT_GT(ports.port(), 0);
    const std::string address = std::string(HOST_ADDRESS) + ":" + std::to_string(ports.port());
    const std::string window = "SK_WINDOW=960x540 SK_SHOTEVERY=20 SK_FRAMES=" + std::to_string(WINDOW_FRAMES);
    const std::string linger = "wait=30,";
    const std::string room = "room," + linger + "down,left,track=" + RACE_TRACK + ",down,x," + linger + "ready,down,x";
    const std::string host_script = linger + MOD_CAR + ",down,down,x," + linger + room;
    const std::string join_script = linger + "type=" + address + "," + linger + linger + GAME_CAR + ",down,x," + room;
    scenario_run runs[2];
    auto keep_lobby_pictures = [](const temp_dir& d) {
        if (!log_has(d, "rollback: race connect")) return;
        EXPECT_EQ(run_command("mkdir -p '" + d.file("lobby") + "' && cp '" + d.path + "'/shot_gl_*.bmp '" +
                              d.file("lobby") + "/'"),
                  0);
    };
    std::thread h([&] {
        runs[0] = run_lobby(t, ports.port(), host_script, settings, 560, presentation::opengl, x.display, window);
    });
    std::thread j([&] {
        runs[1] = run_lobby(second, ports.port(), join_script, settings, 566, presentation::opengl, x.display, window);
    });
    std::thread keep_host([&] { keep_lobby_pictures(t); });
    std::thread keep_join([&] { keep_lobby_pictures(second); });
    h.join();
    j.join();
    keep_host.join();
    keep_join.join();
    for (const scenario_run* r : {&runs[0], &runs[1]})
        if (r->all().find("OpenGL no disponible") != std::string::npos) GTEST_SKIP() << "no OpenGL context";
    const char* pictures = std::getenv("SK_TEST_PICTURES");
    for (int side = 0; side < 2; side++) {
        const temp_dir& d = side == 0 ? t : second;
        SCOPED_TRACE(side == 0 ? "host" : "joiner");
        const std::string all = runs[side].all();
        EXPECT_NE(all.find("multiplayer: lobby ready"), std::string::npos) << all;
        EXPECT_EQ(meeting_road(all), std::make_pair(std::string("P2P-TCP"), side + 1)) << all;
        EXPECT_NE(all.find("online41: starting multiplayer exhibition cars=41/1 track=12 (oval.glb) laps=1"),
                  std::string::npos)
            << all;
        EXPECT_NE(all.find("modern-track: loaded mods/tracks/oval.glb"), std::string::npos) << all;
        EXPECT_EQ(all.find("CHECKSUM MISMATCH"), std::string::npos) << all;
        expect_clean_end(runs[side], WINDOW_FRAMES);
        // The lobby's session drew its pages: pictures of at least its first 300 vblanks.
        EXPECT_EQ(run_command("test $(ls '" + d.file("lobby") + "' | wc -l) -ge 15"), 0);
        EXPECT_EQ(all.find("multiplayer: SK_LOBBY_SCRIPT stops"), std::string::npos) << all;
        if (pictures && *pictures)
            run_command("mkdir -p '" + std::string(pictures) + "/" + (side == 0 ? "host" : "joiner") + "' && cp '" +
                        d.file("lobby") + "'/*.bmp '" + std::string(pictures) + "/" + (side == 0 ? "host" : "joiner") +
                        "/'");
    }
}

} // namespace

// Mod cars in the whole game, run as the program itself on the test-made disc (headless unless
// said, scripted pads, no profile screen). A mod folder beside the program brings a car; the
// mod patcher gives it the donor's files that the disc's packages hold, the extended car
// catalog registers it, and the player chooses it on the main menu's car row (right steps to
// the next car that may be chosen, the mod cars after the game's) and races it on the custom
// oval:
//   stage 5, a car with an OBJ model (parts, wheels, MTL and PNG texture), and a car without a
//     model that looks like its donor and races with the data its mod brings; the steps of
//     docs/mods.md that choose the mod car, pressed as the page says;
//   stage 6, two programs with the same mod folder race the mod car online over loopback with
//     the sync test on, to the same end; programs whose mod cars differ refuse each other.
// What the race did is read in the RAM the run leaves (SK_RAM_DUMP): player 1's profile, the
// race's roster and player 1's actor, whose car data carries the disc's car number in its
// rating bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "generated/test_paths.h"
#include "tests/game/whole_game_tracks.h"
#include "tests/support/fixtures/png.h"
#include "tests/support/held_port.h"
#include "tests/support/xvfb.h"

namespace {

using namespace stage_tracks;
using WholeGameModCars = WholeGame;

constexpr int RACE_FRAMES = 7000;

// Guest addresses the stages read in the RAM the run leaves: the word naming player 1's
// profile, the race set-up record, the first actor (player 1's car) and the fields read.
constexpr uint32_t PLAYER_1_PROFILE_WORD = 0x800D2764u, RACE_SETUP_RECORD = 0x80138C94u, FIRST_ACTOR = 0x80128FCCu;
constexpr uint32_t PROFILE_CAR = 32, ROSTER = 36, ROSTER_CAR_ID = 10;
constexpr uint32_t ACTOR_CAR_PARAMS = 1596, PARAMS_RATING = 304, PARAMS_MASS = 8;

// Guest RAM as the run left it (2 MiB; empty when none was written).
struct guest_ram {
    std::string bytes;
    bool has(uint32_t a, uint32_t n) const { return (a & 0x1FFFFFu) + n <= bytes.size(); }
    uint8_t byte(uint32_t a) const { return has(a, 1) ? (uint8_t)bytes[a & 0x1FFFFFu] : 0; }
    uint32_t word(uint32_t a) const {
        uint32_t w = 0;
        for (int i = 3; i >= 0; i--) w = w << 8 | byte(a + i);
        return w;
    }
    std::string text(uint32_t a) const {
        std::string s;
        for (uint32_t i = 0; i < 16 && byte(a + i); i++) s += (char)byte(a + i);
        return s;
    }
};

guest_ram ram_of(const temp_dir& t) { return {read_file_or_missing(t.file("ram.bin"))}; }

// The menus' presses that choose a car: start on the prompt; on the main menu down to the car
// row and right `rights` times (each the next car that may be chosen), then start.
std::string choosing(int rights) {
    std::string pads = "240:start,400:down";
    for (int k = 0; k < rights; k++) pads += "," + std::to_string(430 + 30 * k) + ":right";
    return pads + "," + std::to_string(460 + 30 * rights) + ":start";
}
// From car 29 of fresh save data the cars that may be chosen next are 31, 32, 35 and 40,
// then the first mod car, 41.
constexpr int TO_FIRST_MOD_CAR = 5;
int race_from(int rights) { return 520 + 30 * rights; }

std::string chosen_env(int frames, const temp_dir& t, int rights = TO_FIRST_MOD_CAR) {
    return race_env(frames, 1, choosing(rights), race_from(rights)) + " SK_RAM_DUMP='" + t.file("ram.bin") + "'";
}

// The road to the main menu and down to its car row, then `rights` steps to the next car.
std::vector<std::string> to_the_car(int rights) {
    std::vector<std::string> road = with(whole_game_boot_road(), {"main menu row down", "main menu"});
    for (int k = 0; k < rights; k++) road = with(road, {"main menu sideways", "main menu next car", "main menu"});
    return road;
}

// The texts of a traced frame, a line each, and whether one holds `want` (spaces aside).
std::string text_of(const std::map<int32_t, std::string>& drawn) {
    std::string all;
    for (const auto& [y, s] : drawn) all += std::to_string(y) + ": " + s + "\n";
    return all;
}

bool drawn_anywhere(const std::map<int32_t, std::string>& drawn, const std::string& want) {
    auto bare = [](std::string s) {
        s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
        return s;
    };
    for (const auto& [y, s] : drawn)
        if (bare(s).find(bare(want)) != std::string::npos) return true;
    return false;
}

// The car row shows the chosen car's name: right five times from car 29 of fresh save data
// reaches the mod car, whose title the main menu draws (the extended car catalog's display
// name, in the menu font's capitals); left once more steps back to car 40, the last of the
// game's cars that may be chosen.
TEST_F(WholeGameModCars, Stage5TheCarRowStepsThroughTheCarsToTheModCarAndBack) {
    install_obj_car(t);
    install_obj_car(second);
    std::string pads = "240:start,400:down";
    for (int k = 0; k < TO_FIRST_MOD_CAR; k++) pads += "," + std::to_string(430 + 30 * k) + ":right";
    scenario_run there = run_scenario(t, "SK_FRAMES=700 SK_TRACE=1 SK_GPUTRACE=640 SK_PADSCRIPT=" + pads);
    scenario_run back =
        run_scenario(second, "SK_FRAMES=700 SK_TRACE=1 SK_GPUTRACE=680 SK_PADSCRIPT=" + pads + ",600:left");
    const std::vector<std::string> road = to_the_car(TO_FIRST_MOD_CAR);
    EXPECT_EQ(state_names(there), road) << there.trace_text;
    EXPECT_EQ(state_names(back), with(road, {"main menu sideways back", "main menu previous car", "main menu"}))
        << back.trace_text;
    const std::map<int32_t, std::string> at_mod = drawn_texts(there.all()), at_40 = drawn_texts(back.all());
    EXPECT_TRUE(drawn_anywhere(at_mod, "BOLT GT")) << text_of(at_mod);
    EXPECT_FALSE(drawn_anywhere(at_mod, "CAR 29")) << text_of(at_mod);
    EXPECT_TRUE(drawn_anywhere(at_40, "CAR 40")) << text_of(at_40);
    EXPECT_FALSE(drawn_anywhere(at_40, "BOLT GT")) << text_of(at_40);
    expect_clean_end(there, 700);
    expect_clean_end(back, 700);
}

// Cross on the car row (also the keyboard's Enter in the menus) asks for the game's car pages,
// which the test-made disc does not have: the menu comes back as it was and goes on.
TEST_F(WholeGameModCars, Stage5CrossOnTheCarRowLeavesTheMenuAsItWas) {
    install_obj_car(t);
    scenario_run r = run_scenario(t, "SK_FRAMES=700 SK_PADSCRIPT=240:start,400:down,460:x,520:right");
    EXPECT_EQ(state_names(r), with(to_the_car(0), {"main menu confirm", "main menu", "main menu sideways",
                                                   "main menu next car", "main menu"}))
        << r.trace_text;
    expect_clean_end(r, 700);
}

// The page's steps (docs/mods.md, "Choosing a mod car for a race"): its table read out of the
// page, each step's presses as a player makes them, one a second and waiting for each screen
// (the start prompt's at 5 s, the main menu's from 10 s on), from a new profile's fresh card as
// at a modder's first start. Once with the keyboard's column (Enter is Start and Cross in the
// menus), the mod's cars.ini as Notepad writes it (a byte-order mark, CR LF), and once with
// the controller's: both race the mod car, and the log names it at the race's start with the
// page's own line.
struct page_step {
    std::string keyboard, controller;
};

std::vector<page_step> page_steps(const std::string& page) {
    std::vector<page_step> steps;
    std::istringstream in(page);
    std::string line;
    while (std::getline(in, line) && line != "<!-- steps: the first mod car on the test-made disc -->") {
    }
    for (int row = 0; std::getline(in, line) && line.rfind("|", 0) == 0; row++) {
        if (row < 2) continue; // the header and its rule
        std::vector<std::string> cells;
        std::istringstream cut(line.substr(1));
        for (std::string c; std::getline(cut, c, '|');) cells.push_back(c.substr(1, c.size() - 2));
        if (cells.size() == 4) steps.push_back({cells[1], cells[2]});
    }
    return steps;
}

// A cell's presses as pad-script buttons: the name, and ", N times".
std::vector<std::vector<std::string>> presses_of(std::string cell, bool keyboard) {
    int times = 1;
    const size_t comma = cell.find(", ");
    if (comma != std::string::npos) {
        times = std::atoi(cell.c_str() + comma + 2);
        EXPECT_EQ(cell.substr(cell.find(' ', comma + 2)), " times") << cell;
        cell = cell.substr(0, comma);
    }
    static const std::map<std::string, std::vector<std::string>> keys = {
        {"Enter", {"start", "x"}}, {"Up", {"up"}}, {"Down", {"down"}}, {"Left", {"left"}}, {"Right", {"right"}}};
    static const std::map<std::string, std::vector<std::string>> buttons = {
        {"Start", {"start"}},    {"A", {"x"}},          {"D-pad up", {"up"}},
        {"D-pad down", {"down"}}, {"D-pad left", {"left"}}, {"D-pad right", {"right"}}};
    const auto& names = keyboard ? keys : buttons;
    const auto found = names.find(cell);
    EXPECT_NE(found, names.end()) << "a press the stage does not know: " << cell;
    if (found == names.end()) return {};
    return std::vector<std::vector<std::string>>((size_t)times, found->second);
}

std::string page_pads(const std::vector<page_step>& steps, bool keyboard) {
    std::string pads;
    int at = 300;
    for (size_t i = 0; i < steps.size(); i++) {
        if (i == 1) at = 600;
        for (const auto& press : presses_of(keyboard ? steps[i].keyboard : steps[i].controller, keyboard)) {
            for (const std::string& b : press) pads += (pads.empty() ? "" : ",") + std::to_string(at) + ":" + b;
            at += 60;
        }
    }
    return pads;
}

TEST_F(WholeGameModCars, Stage5ThePagesStepsChooseTheModCarFromAFreshCard) {
    const std::string page = read_file_or_missing(SK_SOURCE_DIR "/docs/mods.md");
    const std::vector<page_step> steps = page_steps(page);
    ASSERT_EQ(steps.size(), 5u) << "the page's table of steps";
    const std::string said = "cars: player 1 drives car 41, the mod car Bolt \"Bolt GT\" of mod bolt (resource BOLT, donor 3)";
    ASSERT_NE(page.find("    " + said + "\n"), std::string::npos) << "the page's example of the log line";
    for (bool keyboard : {true, false}) {
        SCOPED_TRACE(keyboard ? "keyboard" : "controller");
        const temp_dir& d = keyboard ? t : second;
        install_obj_car(d);
        if (keyboard) {
            ASSERT_TRUE(write_file(d.file("bin/mods/bolt/cars.ini"), "\xEF\xBB\xBF" "Bolt,3,Bolt GT\r\n"));
        }
        const std::string pads = page_pads(steps, keyboard);
        scenario_run r = run_scenario(d, "SK_FRAMES=1500 SK_PROFILE=modder SK_RAM_DUMP='" + d.file("ram.bin") +
                                             "' SK_PADSCRIPT=" + pads);
        const std::string all = r.all();
        EXPECT_NE(all.find("perfil: modder (autoguardado si), tarjeta profiles/modder/memcard1.mcd"), std::string::npos)
            << all;
        const std::vector<std::string> road = state_names(r);
        EXPECT_EQ(std::count(road.begin(), road.end(), "main menu next car"), 5) << pads << "\n" << r.trace_text;
        EXPECT_EQ(std::count(road.begin(), road.end(), "exhibition race"), 1) << pads << "\n" << r.trace_text;
        const guest_ram ram = ram_of(d);
        EXPECT_EQ(ram.byte(ram.word(PLAYER_1_PROFILE_WORD) + PROFILE_CAR), 41) << pads;
        EXPECT_EQ(ram.byte(RACE_SETUP_RECORD + ROSTER + ROSTER_CAR_ID), 41) << pads;
        EXPECT_NE(all.find(said + "\n"), std::string::npos) << all;
        expect_clean_end(r, 1500);
    }
}

// The mod car with an OBJ model chosen and raced on the oval to the end: the race's roster
// and player 1's actor hold it, with its donor's data; its model loaded.
TEST_F(WholeGameModCars, Stage5AModCarWithAnObjModelIsChosenOnTheCarRowAndRaced) {
    install(t, oval().build(), "oval.glb");
    install_obj_car(t);
    scenario_run r = run_scenario(t, chosen_env(RACE_FRAMES, t));
    const std::string all = r.all();
    EXPECT_EQ(state_names(r), with(to_the_car(TO_FIRST_MOD_CAR), {"main menu race action", "exhibition race",
                                                                   "race over", "race run to its end",
                                                                   "main menu entry", "main menu"}))
        << r.trace_text << all;
    // The donor's files copied for the mod car: four in each of the main and level packages,
    // six in the menu package.
    EXPECT_NE(all.find("mods: 14 archivo(s) insertado(s)/reemplazado(s)"), std::string::npos) << all;
    EXPECT_EQ(all.find("not registered"), std::string::npos) << all;
    EXPECT_NE(all.find("cars: ADD id=41 resource=BOLT donor=3 name=Bolt GT"), std::string::npos) << all;
    EXPECT_NE(all.find("external: id=41 OBJ 6 triangles (mods/bolt/external/Bolt.obj)"), std::string::npos) << all;
    const guest_ram ram = ram_of(t);
    ASSERT_EQ(ram.bytes.size(), 0x200000u);
    const uint32_t profile = ram.word(PLAYER_1_PROFILE_WORD);
    EXPECT_EQ(ram.byte(profile + PROFILE_CAR), 41);
    // The race's roster names the car by the catalog's resource name (kept in lower case, as
    // the game's car0..car40), and player 1's actor took the donor's car data (its rating
    // bytes hold the disc's car number), the data the patcher copied for the mod car.
    EXPECT_EQ(ram.text(RACE_SETUP_RECORD + ROSTER), "bolt");
    EXPECT_EQ(ram.byte(RACE_SETUP_RECORD + ROSTER + ROSTER_CAR_ID), 41);
    EXPECT_EQ(ram.word(FIRST_ACTOR + ACTOR_CAR_PARAMS + PARAMS_RATING), 3u);
    EXPECT_NE(all.find("track-diag: lap actor=80128fcc lap=3"), std::string::npos) << all;
    expect_clean_end(r, RACE_FRAMES);
}

// A mod car without a model of its own, on donor car 5: its mod brings only the car's model
// pack (its handling: a heavier car, and its own number in the rating bytes), a package file
// named with CAR, which lets the car in without a model. The patcher copies the donor's files
// for every other entry (pictures, front-end model, sound bank) in every package, and the
// mod's pack over the copies; the car is registered and, without a model, shows its donor's
// body. Chosen on the car row and raced to the end, player 1's actor holds the mod's data.
constexpr int32_t PLAIN_MASS = 5 * 4096 / 2, PLAIN_NUMBER = 77;

void install_plain_car(const temp_dir& t) {
    const std::string m = t.file("bin/mods/plain");
    EXPECT_TRUE(write_file(m + "/cars.ini", "Plain,5,Plain Van\n"));
    const std::vector<uint8_t> pack = test_disc_car_pack(5, {{PARAMS_MASS, PLAIN_MASS}, {PARAMS_RATING, PLAIN_NUMBER}});
    EXPECT_TRUE(write_file(m + "/PLAINCAR", std::string(pack.begin(), pack.end())));
}

TEST_F(WholeGameModCars, Stage5AModCarWithoutAModelLooksLikeItsDonorAndRacesWithItsOwnData) {
    install(t, oval().build(), "oval.glb");
    install_plain_car(t);
    scenario_run r = run_scenario(t, chosen_env(RACE_FRAMES, t));
    const std::string all = r.all();
    EXPECT_EQ(all.find("not registered"), std::string::npos) << all;
    EXPECT_NE(all.find("cars: ADD id=41 resource=PLAIN donor=5 name=Plain Van"), std::string::npos) << all;
    EXPECT_NE(all.find("GRAVLOX: auto 41 PLAIN sin OBJ local; usando fisico/visual donante 5"), std::string::npos)
        << all;
    // The donor's fourteen files copied (four in each level and main package, six in the menu
    // package), the mod's pack over the three copies of it.
    EXPECT_NE(all.find("mods: 17 archivo(s) insertado(s)/reemplazado(s)"), std::string::npos) << all;
    const guest_ram ram = ram_of(t);
    EXPECT_EQ(ram.byte(ram.word(PLAYER_1_PROFILE_WORD) + PROFILE_CAR), 41);
    EXPECT_EQ(ram.text(RACE_SETUP_RECORD + ROSTER), "plain");
    EXPECT_EQ(ram.word(FIRST_ACTOR + ACTOR_CAR_PARAMS + PARAMS_RATING), (uint32_t)PLAIN_NUMBER);
    EXPECT_EQ(ram.word(FIRST_ACTOR + ACTOR_CAR_PARAMS + PARAMS_MASS), (uint32_t)PLAIN_MASS);
    EXPECT_EQ(all.find("external: id=41"), std::string::npos) << "no model of its own";
    EXPECT_NE(all.find("track-diag: lap actor=80128fcc lap=3"), std::string::npos) << all;
    expect_clean_end(r, RACE_FRAMES);
}

// The same choice and start twice, side by side, well into the race: the same road and the
// same RAM.
scenario_run chosen_start(const temp_dir& t) {
    install(t, oval().build(), "oval.glb");
    install_obj_car(t);
    return run_scenario(t, chosen_env(1300, t));
}

TEST_F(WholeGameModCars, Stage5IsDeterministic) {
    std::future<scenario_run> first = std::async(std::launch::async, chosen_start, std::cref(t));
    scenario_run b = chosen_start(second), a = first.get();
    EXPECT_NE(a.all().find("cars: ADD id=41"), std::string::npos) << a.all();
    EXPECT_EQ(ram_of(t).byte(RACE_SETUP_RECORD + ROSTER + ROSTER_CAR_ID), 41);
    expect_same_end(a, b);
    expect_clean_end(a, 1300);
}

// Under OpenGL (a window under Xvfb with Mesa's llvmpipe) mod cars are drawn with their OBJ
// models: the renderer makes a mesh of each of the model's five parts (the body's two
// triangles, each wheel's one) when the car is first drawn, and the car's parts are drawn
// through them. The disc's cameras ride in the player's car (every style at distance 0), so
// the chosen car is not in its own player's view; twenty more cars of the mod make it all but
// sure that computer cars are mod cars too (the opponents are drawn from every car that may
// race), and those are seen. Skipped without Xvfb or OpenGL.
TEST_F(WholeGameModCars, Stage5ModCarsAreDrawnWithTheirObjModelsUnderOpenGl) {
    constexpr int FRAMES = 1300;
    xvfb_server x;
    if (x.start("1280x1024x24") < 0) GTEST_SKIP() << "Xvfb could not be started";
    install(t, oval().build(), "oval.glb");
    std::string more;
    for (int k = 0; k < 20; k++) more += "Bolt" + std::to_string(k) + ",3,Bolt " + std::to_string(k) + "\n";
    install_obj_car(t, more);
    scenario_run r = run_scenario(t, chosen_env(FRAMES, t), presentation::opengl, x.display);
    const std::string all = r.all();
    if (all.find("OpenGL no disponible") != std::string::npos) GTEST_SKIP() << "no OpenGL context";
    EXPECT_EQ(ram_of(t).byte(ram_of(t).word(PLAYER_1_PROFILE_WORD) + PROFILE_CAR), 41) << all;
    EXPECT_NE(all.find("opponents: AI slot="), std::string::npos) << all;
    EXPECT_NE(all.find("obj-gpu: part=0 2 triangles, 4 indexed vertices, 1 material draws; uploaded once"),
              std::string::npos)
        << all;
    for (int part = 1; part <= 4; part++)
        EXPECT_NE(all.find("obj-gpu: part=" + std::to_string(part) +
                           " 1 triangles, 3 indexed vertices, 1 material draws; uploaded once"),
                  std::string::npos)
            << part;
    EXPECT_EQ(all.find("donor retained"), std::string::npos) << all;
    expect_clean_end(r, FRAMES);
}

// Stage 6, online with a mod car: two copies of the program, each with the same mod folder
// (the car Bolt with its OBJ model) and the oval beside it, race each other over a direct TCP
// connection on loopback with the sync test on in both (every tick runs twice and must leave
// the same state). Both start with --mp-race on car 41, the mod car, for both players, track
// 12 (the first custom track), one lap: an online session patches no mod files, so each
// registers the mod car on its donor's files (the package opener's aliases); the track AI
// drives the computer cars and (the test switch) both players' cars, the players tapping the
// accelerator out of step besides so that the sides mispredict each other and roll back. The
// race ends on both at the same tick with the same order, with no mismatch.
struct online_pair {
    scenario_run host, join;
};

online_pair race_online(const temp_dir& a, const temp_dir& b, int frames) {
    held_port held; // the host's port, held for this case while both programs run
    EXPECT_GT(held.port, 0) << held.why;
    auto env = [frames](int from) {
        std::string pads = "240:start";
        for (int f = from; f < 2600; f += 12) pads += "," + std::to_string(f) + ":l3";
        return "SK_FRAMES=" + std::to_string(frames) + " SK_SHOTEVERY=600 SK_SYNC_TEST=1 SK_TRACK_STATS=1 SK_TRACK_AUTODRIVE=1 SK_PADSCRIPT=" + pads;
    };
    const std::string common =
        " --online-port " + std::to_string(held.port) + " --online-delay 0 --mp-race 41 41 12 1";
    online_pair p;
    std::thread host_side([&] { p.host = run_scenario(a, env(560), presentation::headless, -1, "--online-host" + common); });
    // Started at once: the joiner's connection attempts are retried until the host listens.
    std::thread join_side(
        [&] { p.join = run_scenario(b, env(566), presentation::headless, -1, "--online-join 127.0.0.1" + common); });
    host_side.join();
    join_side.join();
    return p;
}

TEST_F(WholeGameModCars, Stage6TwoProgramsRaceTheModCarOnACustomTrackOnlineToTheSameEnd) {
    // The race ends at tick 2,219 (about 4,100 vblanks with the loading); the rest is room for
    // the waits of a side that runs ahead of a slower one (on a loaded machine a side holds at
    // its tick for hundreds of vblanks), after which the program is back in the menus.
    constexpr int FRAMES = 8000;
    for (const temp_dir* d : {&t, &second}) {
        install(*d, oval(1).build(), "oval.glb");
        install_obj_car(*d);
    }
    const online_pair p = race_online(t, second, FRAMES);
    std::printf("online mod-car race: rollbacks host %u, joiner %u; %s\n", rollbacks(p.host.all()),
                rollbacks(p.join.all()), race_over(p.host.all()).c_str()); // for the log
    for (const scenario_run* r : {&p.host, &p.join}) {
        SCOPED_TRACE(r == &p.host ? "host" : "joiner");
        const std::string all = r->all();
        EXPECT_NE(all.find("cars: ADD id=41 resource=BOLT donor=3 name=Bolt GT"), std::string::npos) << all;
        expect_online_oval_race(*r, FRAMES);
        // Both players race the mod car, its model loaded for the race (the session ends with
        // the race, and the program goes back to the offline game: its RAM is the menus').
        EXPECT_NE(all.find("online41: starting multiplayer exhibition cars=41/41 track=12 (oval.glb) laps=1"),
                  std::string::npos)
            << all;
        EXPECT_NE(all.find("external: id=41 OBJ 6 triangles (mods/bolt/external/Bolt.obj)"), std::string::npos)
            << all;
    }
    EXPECT_EQ(race_over(p.join.all()), race_over(p.host.all()));
    EXPECT_GT(rollbacks(p.host.all()) + rollbacks(p.join.all()), 0u);
}

// Two programs whose mod cars differ (the joiner's Bolt stands on another donor, so car 41 is
// another car there) do not race: the session's game-files check counts the race's mod cars.
// The joiner is refused with its message and goes on offline; the host closes that connection
// and waits on for a player until its wait runs out (30 s), then goes on offline too; neither
// starts the race.
TEST_F(WholeGameModCars, Stage6ProgramsWhoseModCarsDifferRefuseEachOther) {
    constexpr int FRAMES = 1500;
    install(t, oval(1).build(), "oval.glb");
    install(second, oval(1).build(), "oval.glb");
    install_obj_car(t);
    install_obj_car(second);
    EXPECT_TRUE(write_file(second.file("bin/mods/bolt/cars.ini"), "Bolt,7,Bolt GT\n"));
    const online_pair p = race_online(t, second, FRAMES);
    for (const scenario_run* r : {&p.host, &p.join}) {
        SCOPED_TRACE(r == &p.host ? "host" : "joiner");
        const std::string all = r->all();
        EXPECT_NE(all.find(r == &p.host ? "closed (game files differ); still waiting for players"
                                         : "rollback: Game files differ between peers (local="),
                  std::string::npos)
            << all;
        EXPECT_EQ(all.find("starting multiplayer exhibition"), std::string::npos) << all;
        EXPECT_EQ(race_over(all), "") << all;
        const std::vector<std::string> road = state_names(*r);
        EXPECT_EQ(std::count(road.begin(), road.end(), "exhibition race"), 0) << r->trace_text;
        expect_clean_end(*r, FRAMES);
    }
}

} // namespace

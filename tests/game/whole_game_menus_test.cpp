// The whole game's menus on the test-made disc, run as the program itself, following the
// state machine's road through the state trace.
//
// Stage 1, boot to the main menu: the boot opens the front end on the start prompt (its
// texts loaded), start leads through the prompt's fade-out and the card scan, the save set-up
// and the card check (a formatted card without the game's save: fresh save data) to the main
// menu's entry and on to its root, whose text, glyph, layout, slide, draw, input and request timer steps then run
// frame after frame; its texts reach the GPU's command lists. Down moves the row; on the
// options row confirm fades the menu down to the options screen, back fades that down and the
// main menu comes again. The same road and RAM come from two runs, from one core and all, and
// from the software and the OpenGL presentation.
//
// Every run keeps pictures of the screen (SK_SHOT, every 120 vblanks) in its temporary folder;
// when a test fails the folder is kept and its path printed, so a person can look.
#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "generated/test_paths.h"
#include "tests/game/whole_game.h"
#include "tests/support/fixtures/tim.h"
#include "tests/support/xvfb.h"
#include "tools/test_disc/disc_parts.h"

namespace {

const char* const STAGE_1_ENV = "SK_FRAMES=900 SK_PADSCRIPT=240:start";
const std::vector<std::string>& BOOT_ROAD = whole_game_boot_road();
// Down four times to the options row, confirm, and back on the options screen.
const char* const OPTIONS_ENV = "SK_FRAMES=1100 SK_PADSCRIPT=240:start,500:down,520:down,540:down,560:down,600:x,800:o";

// A BMP file written to its end: the picture writer puts the file's size into the header
// last, so it is 0 until then.
bool bmp_written_whole(const std::string& path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) return false;
    const std::streamoff size = f.tellg();
    unsigned char head[6] = {};
    f.seekg(0);
    if (size < 6 || !f.read(reinterpret_cast<char*>(head), 6) || head[0] != 'B' || head[1] != 'M') return false;
    const uint32_t stated = head[2] | head[3] << 8 | head[4] << 16 | (uint32_t)head[5] << 24;
    return stated != 0 && stated == (uint64_t)size;
}

std::string without_spaces(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

TEST_F(WholeGame, Stage1BootsThroughTheStartPromptToTheMainMenu) {
    scenario_run r = run_scenario(t, STAGE_1_ENV);
    EXPECT_EQ(state_names(r), BOOT_ROAD) << r.trace_text << r.all();
    ASSERT_EQ(r.states.size(), BOOT_ROAD.size());
    // Start is pressed at vblank 240: the prompt waits for it, and its fade-out takes frames;
    // the card operations show their message box for frames of their own.
    EXPECT_LT(r.states[1].frame - 240, 4u) << r.trace_text;
    EXPECT_GT(r.states[2].frame, r.states[1].frame) << r.trace_text;
    for (size_t i = 3; i < r.states.size(); i++) EXPECT_GE(r.states[i].frame, r.states[i - 1].frame) << r.trace_text;
    expect_clean_end(r, 900);
    // The front end's text file and the car text are read, and nothing it asks is missing.
    EXPECT_EQ(r.all().find("frontend: the car text file"), std::string::npos) << r.all();
    EXPECT_EQ(r.all().find("widgets: the front-end text file"), std::string::npos) << r.all();
    // The game's own console chatter about its files is in the log, not on the terminal.
    EXPECT_NE(r.result.log.find("\nopen "), std::string::npos) << r.result.log;
    EXPECT_EQ(r.result.out.find("open "), std::string::npos) << r.result.out;
    // The start prompt's picture at vblank 240, the main menu's after it.
    EXPECT_NE(read_file_or_missing(t.file("shot_00240.bmp")), "<missing>");
    EXPECT_NE(read_file_or_missing(t.file("shot_00840.bmp")), "<missing>");
}

// The lines of docs/mods.md that begin, after their indent, with `prefix`.
std::vector<std::string> page_lines(const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(read_file_or_missing(SK_SOURCE_DIR "/docs/mods.md"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("    " + prefix, 0) == 0) out.push_back(line.substr(4) + "\n");
    return out;
}

// A mod as docs/mods.md shows it: its picture named like an entry of the disc's packages
// (menubg2.tim) replaces the main menu's backdrop in both packages that hold it, and the menu
// shows it; a file that matches no entry (title.tim: the test-made disc has no TITLETIM) and
// one in a folder that names no package are named in the log with their mod and why, as the
// page's lines say. The road to the main menu is the same.
TEST_F(WholeGame, Stage1AModsPictureReplacesTheMenusBackdropAndAFileThatMatchesNothingIsNamed) {
    tim_spec backdrop; // the disc's backdrop's place and size, other colours
    backdrop.palette_y = 496;
    backdrop.x = 640;
    backdrop.units = 160;
    backdrop.lines = 240;
    backdrop.first_colour = 0x001F;
    backdrop.colour_step = 0x0020;
    const std::vector<uint8_t> picture = tim_file(backdrop);
    ASSERT_EQ(run_command("mkdir -p '" + t.file("bin/mods/look/NOWHERE") + "'"), 0);
    ASSERT_TRUE(write_file(t.file("bin/mods/look/menubg2.tim"), std::string(picture.begin(), picture.end())));
    ASSERT_TRUE(write_file(t.file("bin/mods/look/title.tim"), "a title the disc does not have"));
    ASSERT_TRUE(write_file(t.file("bin/mods/look/NOWHERE/x.tim"), "in no package"));
    scenario_run r = run_scenario(t, STAGE_1_ENV);
    scenario_run plain = run_scenario(second, STAGE_1_ENV);
    EXPECT_EQ(state_names(r), BOOT_ROAD) << r.trace_text << r.all();
    expect_clean_end(r, 900);
    const std::string all = r.all();
    const std::vector<std::string> lines = page_lines("mods: [look] ");
    ASSERT_EQ(lines.size(), 3u) << "the page's lines of the mod look";
    EXPECT_EQ(count_of(all, lines[0]), 2u) << lines[0] << all; // MAINBIG's and SCREENSBIG's
    for (size_t k = 1; k < lines.size(); k++) EXPECT_EQ(count_of(all, lines[k]), 1u) << lines[k] << all;
    for (const char* name : {"shot_00840.bmp", "shot_vram_00840.bmp"}) {
        const std::string shot = read_file_or_missing(t.file(name)), plain_shot = read_file_or_missing(second.file(name));
        EXPECT_TRUE(shot != "<missing>" && plain_shot != "<missing>") << name;
        EXPECT_TRUE(shot != plain_shot) << name << ": the main menu shows the mod's backdrop";
    }
    // The game reads the backdrop by the name the page says the log shows.
    EXPECT_NE(all.find("\nopen MENUBG2.TIM\n"), std::string::npos) << all;
}

// The main menu's texts from the front-end and car text files reach the GPU as the menu
// font's glyphs. In the PC look the runtime draws the row captions itself (the game's layout
// keeps five items); in the game's own look the row captions slide in from the left and are
// the game's glyphs too.
struct look_case {
    const char* name;
    const char* env;
    std::vector<std::string> texts, hidden;
};

TEST_F(WholeGame, Stage1MainMenuTextsAreInTheCommandLists) {
    const std::vector<std::string> shared = {disc::menu_text_line(96), "CAR 29", "TRACK 0"}; // join prompt, car, track
    std::vector<std::string> own = shared;
    // The race row's caption, the load/save choice and the game mode the fresh save data
    // starts in (the exhibition, mode 2: its caption is line 62 + 2).
    std::vector<std::string> captions;
    for (uint32_t line : {110u, 120u, 64u}) captions.push_back(disc::menu_text_line(line));
    own.insert(own.end(), captions.begin(), captions.end());
    const look_case looks[] = {
        {"the PC look", "SK_ORIGINAL_ASSETS=0", shared, captions},
        {"the game's own look", "SK_ORIGINAL_ASSETS=1", own, {}},
    };
    for (const look_case& k : looks) {
        SCOPED_TRACE(k.name);
        const temp_dir& d = &k == &looks[0] ? t : second; // kept when the test fails
        scenario_run r = run_scenario(d, std::string(STAGE_1_ENV) + " SK_TRACE=1 SK_GPUTRACE=840 " + k.env);
        ASSERT_EQ(state_names(r).back(), "main menu") << r.trace_text;
        std::map<int32_t, std::string> drawn = drawn_texts(r.all());
        std::string all;
        for (const auto& [y, s] : drawn) all += std::to_string(y) + ": " + s + "\n";
        for (const std::string& want : k.texts) {
            bool found = false;
            for (const auto& [y, s] : drawn) found = found || without_spaces(s).find(without_spaces(want)) != std::string::npos;
            EXPECT_TRUE(found) << want << " is not drawn; the frame's texts:\n" << all;
        }
        // The PC look's own captions stand where the game's would: the runtime keeps the
        // layout's first five items.
        for (const std::string& gone : k.hidden)
            for (const auto& [y, s] : drawn) EXPECT_NE(without_spaces(s), without_spaces(gone)) << "drawn at " << y;
        // Every text lies on the 640-pixel screen (the front end's screen mode).
        for (const auto& [y, s] : drawn) EXPECT_TRUE(y >= 0 && y < 240) << y << ": " << s;
    }
}

// The main menu's input step acts: down in the menu posts the row move, whose sub-state moves
// the cursor and comes back to the root; the game's memory differs from the run without it.
TEST_F(WholeGame, Stage1MainMenuTakesTheRowMove) {
    scenario_run still = run_scenario(t, STAGE_1_ENV);
    scenario_run moved = run_scenario(second, "SK_FRAMES=900 SK_PADSCRIPT=240:start,500:down");
    std::vector<std::string> road = state_names(still);
    road.push_back("main menu row down");
    road.push_back("main menu");
    EXPECT_EQ(state_names(moved), road) << moved.trace_text << moved.all();
    ASSERT_EQ(moved.states.size(), road.size());
    // The press is seen within a few frames, and the sub-state ends at once.
    const size_t down = BOOT_ROAD.size();
    EXPECT_LT(state_frame(moved, down) - 500, 4u) << moved.trace_text;
    EXPECT_LT(state_frame(moved, down + 1) - state_frame(moved, down), 2u) << moved.trace_text;
    expect_clean_end(moved, 900);
    ASSERT_EQ(still.ram.size(), 16u);
    EXPECT_NE(still.ram, moved.ram);
}

// Confirm on the options row: the menu fades down (its texts hidden, its pad unread) and the
// options screen comes with its own fade up; back there fades it down, and the main menu's
// entry fades it up again. A fade takes 255 / 25 levels, one a frame.
TEST_F(WholeGame, Stage1FadesToTheOptionsScreenAndBack) {
    scenario_run r = run_scenario(t, OPTIONS_ENV + std::string(" SK_SHOTEVERY=5"));
    std::vector<std::string> road = BOOT_ROAD;
    for (int k = 0; k < 4; k++) road.insert(road.end(), {"main menu row down", "main menu"});
    const size_t confirm = road.size(), out = confirm + 1, options = confirm + 3, back = confirm + 4,
                 entry = confirm + 5;
    road.insert(road.end(), {"main menu confirm", "main menu fade-out", "options screen entry", "options screen",
                             "options fade-out", "main menu entry", "main menu"});
    ASSERT_EQ(state_names(r), road) << r.trace_text << r.all();
    EXPECT_LT(state_frame(r, confirm) - 600, 4u) << r.trace_text;
    EXPECT_EQ(state_frame(r, out), state_frame(r, confirm)) << "the options row's action is taken at once";
    for (size_t fade : {out, back}) {
        const uint64_t frames = state_frame(r, fade + 1) - state_frame(r, fade);
        EXPECT_GE(frames, 10u) << "fade from state " << fade << "\n" << r.trace_text;
        EXPECT_LE(frames, 13u) << "fade from state " << fade << "\n" << r.trace_text;
    }
    EXPECT_LT(state_frame(r, back) - 800, 4u) << "back on the options screen\n" << r.trace_text;
    EXPECT_GT(state_frame(r, entry), state_frame(r, back));
    expect_clean_end(r, 1100);
    // Pictures of the menu, mid-fade, the options screen and the menu again.
    for (uint64_t f : {state_frame(r, out) + 5, state_frame(r, options) + 50, state_frame(r, entry) + 100}) {
        char name[32];
        std::snprintf(name, sizeof name, "shot_%05u.bmp", (unsigned)(f / 5 * 5));
        EXPECT_NE(read_file_or_missing(t.file(name)), "<missing>") << name;
    }
}

// The options screen's PC OPTIONS row, as a player meets it: up from the first row reaches
// it (the cursor's sub-state comes back at once), the renderer draws its caption there,
// highlighted and marked, and confirm on it is taken by the PC side, whose event brings the
// screen back (the page itself shows in a window: the next stage).
TEST_F(WholeGame, Stage1OptionsScreenShowsThePcOptionsRowAndTakesItsConfirm) {
    const std::string to_row = "SK_FRAMES=900 SK_TRACE=1 SK_PADSCRIPT=240:start,500:down,520:down,540:down,560:down,"
                               "600:x,700:up";
    scenario_run on_row = run_scenario(t, to_row + ",800:x SK_GPUTRACE=760");
    scenario_run before = run_scenario(second, to_row + " SK_GPUTRACE=680");
    std::vector<std::string> road = BOOT_ROAD;
    for (int k = 0; k < 4; k++) road.insert(road.end(), {"main menu row down", "main menu"});
    road.insert(road.end(), {"main menu confirm", "main menu fade-out", "options screen entry", "options screen",
                             "options cursor up", "options screen"});
    const size_t up = road.size() - 2;
    EXPECT_EQ(state_names(before), road) << before.trace_text;
    road.insert(road.end(), {"options confirm", "options screen"});
    EXPECT_EQ(state_names(on_row), road) << on_row.trace_text << on_row.all();
    ASSERT_EQ(on_row.states.size(), road.size());
    EXPECT_LT(state_frame(on_row, up) - 700, 4u) << on_row.trace_text;
    EXPECT_LT(state_frame(on_row, up + 1) - state_frame(on_row, up), 2u) << on_row.trace_text;
    EXPECT_LT(state_frame(on_row, road.size() - 2) - 800, 4u) << on_row.trace_text;
    EXPECT_LT(state_frame(on_row, road.size() - 1) - state_frame(on_row, road.size() - 2), 2u) << on_row.trace_text;
    expect_clean_end(on_row, 900);
    expect_clean_end(before, 900);

    // The captions the renderer draws over the options screen: before the move the row alone,
    // not highlighted; on the row the caption highlighted and its mark beside it.
    const auto shown = [](const scenario_run& r) {
        std::string s;
        for (const drawn_caption& c : drawn_captions(r.all()))
            s += c.text + " " + std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.size) +
                 (c.highlighted ? " lit" : "") + "\n";
        return s;
    };
    EXPECT_EQ(shown(before), "PC OPTIONS 310,892 34\n") << before.all();
    EXPECT_EQ(shown(on_row), "PC OPTIONS 310,892 34 lit\n> 270,894 32 lit\n") << on_row.all();
}

// The same row in a window (Xvfb with OpenGL), as the program runs for a player: confirm on
// it opens the PC options page, which holds the game and shows in the window (SK_SHOT's
// picture of it); the player's stop signal then ends the program as a closed window does.
TEST_F(WholeGame, Stage1PcOptionsRowOpensThePageInAWindow) {
    xvfb_server x;
    if (x.start("1280x1024x24") < 0) GTEST_SKIP() << "Xvfb could not be started";
    ASSERT_TRUE(whole_game_disc().problems.empty());
    ASSERT_TRUE(test_disc_write(whole_game_disc(), t.file("disc")));
    // A copy of the program of its own: what it writes beside itself stays out of the build.
    ASSERT_EQ(run_command("mkdir -p '" + t.file("bin") + "' && cp '" + skarnel_program_path() + "' '" + t.file("bin") + "/'"), 0);
    const std::string cmd =
        "cd '" + t.path + "' && exec env DISPLAY=:" + std::to_string(x.display) +
        " SDL_VIDEODRIVER=x11 SK_NOSOUND=1 SK_HEADLESS=0 XDG_RUNTIME_DIR=/tmp LIBGL_ALWAYS_SOFTWARE=1"
        " GALLIUM_DRIVER=llvmpipe SK_VSYNC=0 SK_FULLSCREEN=0 SK_WINDOW=320x240 SK_PROFILES=0"
        " SK_SESSION_LOG='" + t.file("skarnel.log") + "' SK_MEMCARD='" + t.file("card1.mcd") + "' SK_MEMCARD2='" +
        t.file("card2.mcd") + "' SK_SHOT='" + t.file("shot") + "' SK_SHOTEVERY=600 SK_STATE_TRACE='" +
        t.file("states.txt") + "' SK_FRAMES=3000 SK_PADSCRIPT=240:start,400:down,420:down,440:down,460:down,"
        "500:x,600:up,680:x '" + t.file("bin/skarnel") + "' '" + t.file("disc/ZNQPSX.EXE") + "' '" +
        t.file("disc/ZNQPSX.BIG") + "' </dev/null >'" + t.file("out.txt") + "' 2>&1";
    const char* argv[] = {"sh", "-c", cmd.c_str(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    // The page's picture comes once the game is held; once it is written whole, the stop signal.
    const std::string page = t.file("shot_page.bmp");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (!bmp_written_whole(page) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(pid, SIGTERM);
    int status = 0, waited = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0 && waited++ < 200)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waited > 200) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    const std::string all = read_file_or_missing(t.file("out.txt")) + read_file_or_missing(t.file("skarnel.log"));
    if (all.find("OpenGL no disponible") != std::string::npos) GTEST_SKIP() << "no OpenGL context";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the stop signal ends it as a closed window\n" << all;
    scenario_run r;
    r.trace_text = read_file_or_missing(t.file("states.txt"));
    std::istringstream in(r.trace_text);
    for (std::string word; in >> word;)
        if (word == "state") {
            trace_line l{};
            in >> std::hex >> l.machine >> l.state >> std::dec >> l.frame;
            r.states.push_back(l);
        }
    std::vector<std::string> road = BOOT_ROAD;
    for (int k = 0; k < 4; k++) road.insert(road.end(), {"main menu row down", "main menu"});
    road.insert(road.end(), {"main menu confirm", "main menu fade-out", "options screen entry", "options screen",
                             "options cursor up", "options screen", "options confirm", "options screen"});
    EXPECT_EQ(state_names(r), road) << r.trace_text << all;
    EXPECT_EQ(all.find("SK_FRAMES alcanzado"), std::string::npos) << "the page holds the game";

    SDL_Surface* s = SDL_LoadBMP(page.c_str());
    ASSERT_NE(s, nullptr) << "no picture of the PC options page\n" << all;
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(s);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->w, 1920);
    EXPECT_EQ(c->h, 1080);
    // The page's footer line is written over its background (the line above it is bare).
    int ink = 0;
    if (c->w == 1920 && c->h == 1080) {
        const auto at = [&](int px, int py) { return static_cast<const uint32_t*>(c->pixels)[py * (c->pitch / 4) + px]; };
        for (int py = 1030; py < 1054; py++)
            for (int px = 510; px < 1900; px++) ink += at(px, py) != at(px, 1010);
    }
    SDL_FreeSurface(c);
    EXPECT_GT(ink, 500) << "the page's footer is drawn";
}

TEST_F(WholeGame, Stage1WaitsOnTheStartPromptWithoutStart) {
    scenario_run r = run_scenario(t, "SK_FRAMES=400");
    EXPECT_EQ(state_names(r), (std::vector<std::string>{"start prompt"})) << r.trace_text << r.all();
    expect_clean_end(r, 400);
}

// Two runs of a scenario leave the same road, frame for frame, and the same guest RAM.
TEST_F(WholeGame, Stage1IsDeterministic) {
    scenario_run one = run_scenario(t, OPTIONS_ENV);
    scenario_run two = run_scenario(second, OPTIONS_ENV);
    expect_same_end(one, two);
}

// The same road and RAM with every thread of the program on one processor as on all of them.
TEST_F(WholeGame, Stage1IsTheSameOnOneCore) {
    scenario_run all = run_scenario(t, OPTIONS_ENV);
    scenario_run one = run_scenario(second, OPTIONS_ENV, presentation::one_core);
    expect_same_end(all, one);
}

// The same road and RAM whether the picture is presented by the software path or drawn by
// the OpenGL renderer in a window (Xvfb with Mesa's llvmpipe); skipped without either.
TEST_F(WholeGame, Stage1IsTheSameInSoftwareAndOpenGlPresentation) {
    xvfb_server x;
    if (x.start("1280x1024x24") < 0) GTEST_SKIP() << "Xvfb could not be started";
    scenario_run soft = run_scenario(t, OPTIONS_ENV + std::string(" SK_SOFT=1"));
    scenario_run gl = run_scenario(second, OPTIONS_ENV, presentation::opengl, x.display);
    if (gl.all().find("OpenGL no disponible") != std::string::npos) GTEST_SKIP() << "no OpenGL context";
    expect_same_end(soft, gl);
    expect_clean_end(gl, 1100);
    // The renderer's own pictures (named by its frames, which a loaded machine may skip).
    const std::vector<std::string> files = second.names();
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [](const std::string& n) { return n.rfind("shot_gl_", 0) == 0; }))
        << "no picture of the renderer";
}

} // namespace

// A disc whose data file lacks a file the game cannot do without (the menu font): the game's
// own fatal stop is reported as a fatal error, on the terminal and in the log, and the
// program ends with code 1 instead of idling on a black screen.
TEST_F(WholeGame, FatalStopOfTheGameIsReportedAndEndsTheProgramWithCodeOne) {
    std::vector<uint8_t> big = whole_game_disc().big;
    const std::string name = "MENUFNT";
    auto at = std::search(big.begin(), big.end(), name.begin(), name.end());
    ASSERT_NE(at, big.end());
    at[6] = 'X'; // the directory's entry renamed: the file is gone for the game
    ASSERT_TRUE(write_file(t.file("nofont.big"), std::string(big.begin(), big.end())));
    scenario_run r =
        run_scenario(t, "SK_FRAMES=900 SK_PADSCRIPT=240:start", presentation::headless, -1, "", t.file("nofont.big"));
    EXPECT_EQ(r.result.code, 1) << r.all();
    const std::string said = "The game stopped because of an internal error:\n\nfalta MENUFNT.FNT\n\nDetails are in "
                             "skarnel.log.\n";
    EXPECT_NE(r.result.out.find(said), std::string::npos) << r.result.out;
    EXPECT_NE(r.result.log.find(said), std::string::npos) << r.result.log;
    EXPECT_NE(r.result.log.find("system: fatal error: falta MENUFNT.FNT; the game stops here\n"), std::string::npos)
        << r.result.log;
    EXPECT_EQ(r.result.log.find("SK_FRAMES alcanzado"), std::string::npos) << "it ended at the stop";
}

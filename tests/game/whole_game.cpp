/*
 * Runs the whole program on the test-made disc and turns what it leaves behind into values that
 * tests can compare. A run writes the disc into the test's temporary folder, starts the program
 * with its settings in the environment, then reads the state trace back into a scenario_run. The
 * checks and lookups below work on that record, while the drawing readers take the log's text and
 * rebuild the glyphs and captions on the screen. One disc is built per process and shared, both
 * for writing the files and for naming the states in a trace. When a test fails, its folders are
 * copied out before they go.
 */
#include "tests/game/whole_game.h"

#include <sched.h>

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <sstream>

#include "generated/test_paths.h"
#include "tests/support/fixtures/font.h"
#include "tests/support/fixtures/png.h"

const test_disc& whole_game_disc(void) {
    // Built at the first call and kept for the life of the process, so later runs pay just for
    // writing the files.
    static const test_disc d = test_disc_build(SK_SOURCE_DIR);
    return d;
}

namespace {

// The processor a one-core run is pinned to: the one this test runs on, so the one-core runs
// of tests running side by side are spread over the processors, and always one this process
// may use (processor 0 may be outside a container's or a pinned run's set).
int one_core_processor(void) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // If the allowed set cannot be read, processor 0 is the fallback.
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
    int now = ::sched_getcpu();
    // The range is checked before CPU_ISSET, as sched_getcpu gives -1 on failure and the set holds
    // CPU_SETSIZE entries.
    if (now >= 0 && now < CPU_SETSIZE && CPU_ISSET(now, &allowed)) return now;
    for (int c = 0; c < CPU_SETSIZE; c++)
        if (CPU_ISSET(c, &allowed)) return c;
    return 0;
}

} // namespace

// Prepares the folder, builds the command for the chosen presentation, runs it and reads its
// trace. Mods must be in bin/mods before the call, since their presence decides which copy of the
// program runs.
scenario_run run_scenario(const temp_dir& t, const std::string& env, presentation how, int display,
                          const std::string& args, const std::string& data_file, int time_limit_s) {
    scenario_run r;
    // EXPECT rather than ASSERT, because an ASSERT returns without a value and this function must
    // return a record.
    EXPECT_TRUE(whole_game_disc().problems.empty());
    EXPECT_TRUE(test_disc_write(whole_game_disc(), t.file("disc")));
    std::string program = skarnel_program_path(), pinned;
    // The program reads its mods beside itself: a folder with bin/mods runs its own copy.
    const bool own_copy = run_command("test -d '" + t.file("bin/mods") + "'") == 0;
    if (how == presentation::one_core || own_copy) {
        EXPECT_EQ(run_command("mkdir -p '" + t.file("bin") + "' && cp '" + program + "' '" + t.file("bin") + "/'"), 0);
    }
    if (own_copy) program = t.file("bin/skarnel");
    // taskset becomes the program started, and the real one moves into its arguments: "-c 3
    // '<folder>/bin/skarnel' " comes before the game's own arguments, which taskset passes on.
    if (how == presentation::one_core) {
        pinned = "-c " + std::to_string(one_core_processor()) + " '" + t.file("bin/skarnel") + "' ";
        program = "taskset";
    }
    std::string shown = "SK_HEADLESS=1";
    // The window at the game's own size: these runs compare the road the game takes, and
    // software OpenGL and the X server take several times as long over a larger window.
    if (how == presentation::opengl)
        shown = "DISPLAY=:" + std::to_string(display) +
                " SDL_VIDEODRIVER=x11 SK_NOSOUND=1 SK_HEADLESS=0 XDG_RUNTIME_DIR=/tmp LIBGL_ALWAYS_SOFTWARE=1"
                " GALLIUM_DRIVER=llvmpipe SK_VSYNC=0 SK_FULLSCREEN=0 SK_WINDOW=320x240";
    // The trace, pictures and both memory cards go into the test's folder, so runs in different
    // folders share no files. An empty data_file means the data file of the test-made disc.
    r.result = boot_run(program, t.path,
                        shown + " SK_SHOT='" + t.file("shot") + "' SK_SHOTEVERY=120 SK_STATE_TRACE='" +
                            t.file("states.txt") + "' SK_MEMCARD='" + t.file("card1.mcd") + "' SK_MEMCARD2='" +
                            t.file("card2.mcd") + "' " + env,
                        pinned + args + (args.empty() ? "" : " ") + "'" + t.file("disc/ZNQPSX.EXE") + "' '" +
                            (data_file.empty() ? t.file("disc/ZNQPSX.BIG") : data_file) + "'",
                        time_limit_s);
    read_trace(t, &r);
    return r;
}

void read_trace(const temp_dir& t, scenario_run* r) {
    r->trace_text = read_file_or_missing(t.file("states.txt"));
    // Emptied first, so a record read twice does not hold its states twice.
    r->states.clear();
    std::istringstream in(r->trace_text);
    std::string word;
    // Reads word by word and skips words it does not know. A missing trace reads as "<missing>",
    // which matches neither kind, so the list of states stays empty.
    while (in >> word) {
        if (word == "state") {
            trace_line l{};
            in >> std::hex >> l.machine >> l.state >> std::dec >> l.frame;
            r->states.push_back(l);
        } else if (word == "ram") {
            in >> r->ram;
        }
    }
}

// Puts a small car mod under bin/mods, which makes run_scenario use its own copy of the program;
// call it before the run. Lines in `more` follow the car's own line in cars.ini.
void install_obj_car(const temp_dir& t, const std::string& more) {
    const std::string m = t.file("bin/mods/bolt");
    EXPECT_EQ(run_command("mkdir -p '" + m + "/external'"), 0);
    EXPECT_TRUE(write_file(m + "/cars.ini", "Bolt,3,Bolt GT\n" + more));
    // The body is two triangles over vertices 1 to 4, with the four texture corners that the
    // wheels use again.
    std::string obj = "mtllib bolt.mtl\nusemtl paint\n"
                      "v -1 0 -2\nv 1 0 -2\nv 1 1 2\nv -1 1 2\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                      "f 1/1 2/2 3/3\nf 1/1 3/3 4/4\n";
    const double wheel[4][2] = {{-1, -1.5}, {1, -1.5}, {-1, 1.5}, {1, 1.5}};
    for (int w = 0; w < 4; w++) {
        // OBJ vertex numbers count from 1 through the whole file, so each wheel's three follow
        // those before it: wheel1 has b = 9 and uses 5, 6 and 7, and wheel4 has b = 18 and uses
        // 14, 15 and 16.
        const int b = 9 + 3 * w;
        char part[256];
        std::snprintf(part, sizeof part, "o wheel%d\nv %g -0.2 %g\nv %g 0.2 %g\nv %g 0 %g\nf %d/1 %d/2 %d/3\n", w + 1,
                      wheel[w][0], wheel[w][1] - 0.2, wheel[w][0], wheel[w][1], wheel[w][0], wheel[w][1] + 0.2, b - 4,
                      b - 3, b - 2);
        obj += part;
    }
    EXPECT_TRUE(write_file(m + "/external/Bolt.obj", obj));
    EXPECT_TRUE(write_file(m + "/external/bolt.mtl", "newmtl paint\nKd 0.8 0.1 0.1\nmap_Kd paint.png\n"));
    EXPECT_TRUE(png_write(m + "/external/paint.png", png_solid(8, 8, 0xC02020)));
}

// The order matters, and the names must be spelled as test_disc_state_name gives them, since tests
// compare them as strings.
const std::vector<std::string>& whole_game_boot_road(void) {
    static const std::vector<std::string> road = {"start prompt", "start prompt fade-out", "card scan",
                                                  "save set-up", "card check", "fresh save data",
                                                  "main menu entry", "main menu"};
    return road;
}

void expect_clean_end(const scenario_run& r, int frames) {
    const std::string all = r.all();
    EXPECT_EQ(all.find("no traducida"), std::string::npos) << all;
    EXPECT_EQ(all.find("system: fatal error"), std::string::npos) << all;
    EXPECT_NE(all.find("SK_FRAMES alcanzado (" + std::to_string(frames) + ")"), std::string::npos) << all;
    EXPECT_EQ(r.result.code, 0) << all;
    EXPECT_EQ(r.ram.size(), 16u) << "the trace ends with the RAM hash however the run ends";
    // The log is plain text: no NUL and no control byte but tab and new line, whatever the
    // game's own console text holds.
    size_t bad = r.result.log.find_first_of(std::string("\0\x01\x02\x03\x04\x05\x06\x07\x08\x0b\x0c\r"
                                                        "\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a"
                                                        "\x1b\x1c\x1d\x1e\x1f\x7f",
                                                        31));
    // On failure it shows 80 characters, starting 60 before the bad byte, or at the log's start
    // when the byte is nearer to it than that.
    EXPECT_EQ(bad, std::string::npos) << "a control byte in the log: "
                                      << r.result.log.substr(bad == std::string::npos ? 0 : bad < 60 ? 0 : bad - 60, 80);
}

void expect_same_end(const scenario_run& a, const scenario_run& b) {
    // Checked first, because two runs that both ended without a RAM hash would otherwise compare
    // as equal.
    ASSERT_EQ(a.ram.size(), 16u) << a.trace_text << a.all();
    EXPECT_EQ(state_names(b), state_names(a)) << b.all();
    EXPECT_EQ(b.trace_text, a.trace_text);
    EXPECT_EQ(b.ram, a.ram);
}

// Matches may overlap, as the search goes on one character after each hit: "aa" is found twice in
// "aaa".
size_t count_of(const std::string& s, const std::string& text) {
    size_t n = 0;
    for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) n++;
    return n;
}

// Keeps the trace's order and any repeats, leaving out the states of other machines.
std::vector<std::string> state_names(const scenario_run& r, uint32_t machine) {
    std::vector<std::string> n;
    for (const trace_line& l : r.states)
        if (l.machine == machine) n.push_back(test_disc_state_name(whole_game_disc(), l.state));
    return n;
}

uint64_t state_frame(const scenario_run& r, size_t i) {
    size_t k = i;
    // The index counts this machine's states alone: k goes down just when the machine matches.
    // With i = 1 the first match is passed over and the second gives the frame.
    for (const trace_line& l : r.states)
        if (l.machine == GAME_MACHINE && k-- == 0) return l.frame;
    // Marks the test as failed but lets it go on, with 0 as the frame.
    ADD_FAILURE() << "no state " << i << " in\n" << r.trace_text;
    return 0;
}

std::map<int32_t, std::vector<std::pair<int32_t, char>>> drawn_glyphs(const std::string& log) {
    std::map<int32_t, std::vector<std::pair<int32_t, char>>> lines;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        // A textured four-point polygon: colour and code, then vertex and texture place pairs.
        if (line.compare(0, 6, "gp0 2c") != 0) continue;
        // Skipping "gp0 " leaves the polygon's nine words: one for colour and code, then two for
        // each of the four corners.
        std::istringstream words(line.substr(4));
        uint32_t w[9] = {};
        for (uint32_t& x : w) words >> std::hex >> x;
        // A line with fewer than nine readable words is dropped whole.
        if (!words) continue;
        // The first corner places the glyph, with x in the low half and y in the high half, both
        // signed: 0x00100020 is x 32, y 16, and a half of 0xFFF0 is -16.
        const int32_t x = (int16_t)(w[1] & 0xFFFF), y = (int16_t)(w[1] >> 16);
        const uint32_t code = font_glyph_at(w[2] & 0xFF, (w[2] >> 8) & 0xFF);
        if (code < ' ' || code > '~') continue; // a picture's quad (a backdrop), not a glyph
        lines[y].push_back({x, (char)code});
    }
    // The log has glyphs in drawing order; sorting the pairs puts each line in order of x, from
    // left to right.
    for (auto& [y, glyphs] : lines) std::sort(glyphs.begin(), glyphs.end());
    return lines;
}

// Joins the glyphs of each height into one string. A gap on the screen adds nothing, so words run
// together unless a space was itself drawn as a glyph.
std::map<int32_t, std::string> drawn_texts(const std::string& log) {
    std::map<int32_t, std::string> texts;
    for (const auto& [y, glyphs] : drawn_glyphs(log))
        for (const auto& g : glyphs) texts[y] += g.second;
    return texts;
}

std::vector<drawn_caption> drawn_captions(const std::string& log) {
    std::vector<drawn_caption> captions;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 8, "caption ") != 0) continue;
        std::istringstream words(line.substr(8));
        drawn_caption c{};
        // The four values before the text must all be readable, or the line is skipped.
        words >> c.x >> c.y >> c.size >> c.highlighted;
        if (!words) continue;
        // Takes the rest of the line, so a caption keeps its inner spaces.
        std::getline(words >> std::ws, c.text);
        captions.push_back(c);
    }
    return captions;
}

void WholeGame::TearDown() {
    if (!HasFailure()) return;
    for (const temp_dir* d : {&t, &second}) {
        // mkdtemp writes the chosen name into this array, so each folder needs a fresh one with
        // its X's in place.
        char kept[] = "/tmp/whole_game_XXXXXX";
        // The "/." copies the folder's contents, hidden files included, straight into the new one.
        // If either step fails no path is printed, and the other folder is still tried.
        if (!mkdtemp(kept) || run_command("cp -r '" + d->path + "/.' '" + kept + "'") != 0) continue;
        std::printf("whole game: the failed run's folder (trace, log, pictures) is kept in %s\n", kept);
    }
}

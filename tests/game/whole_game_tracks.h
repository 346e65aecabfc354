// The custom tracks of the whole-game stages: GLB files made with the test support's writer
// (track space: x, y on the ground, z up; glTF holds (x, z, -y) / scale), put beside the
// run's copy of the program in mods/tracks/ and chosen in selected.txt as the PC options page
// does.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/game/whole_game.h"
#include "tests/support/fixtures/glb.h"

namespace stage_tracks {

constexpr float UNIT = 100.0f; // the files' unit scale
constexpr double PI = 3.14159265358979323846;
using point = std::array<double, 3>;

inline nlohmann::json gltf(double x, double y, double z) {
    const float t[3] = {(float)x, (float)y, (float)z};
    float g[3];
    glb_from_track(t, UNIT, g);
    return {g[0], g[1], g[2]};
}

// The triangles between two lines of as many points (track space), as glTF positions:
// a[i], b[i], b[i + 1] and a[i], b[i + 1], a[i + 1].
inline std::vector<float> strip(const std::vector<point>& a, const std::vector<point>& b) {
    std::vector<float> out;
    auto put = [&](const point& p) {
        const nlohmann::json g = gltf(p[0], p[1], p[2]);
        for (int i = 0; i < 3; i++) out.push_back(g[i].get<float>());
    };
    for (size_t i = 0; i + 1 < a.size(); i++) {
        put(a[i]), put(b[i]), put(b[i + 1]);
        put(a[i]), put(b[i + 1]), put(a[i + 1]);
    }
    return out;
}

// The middle line of a stadium oval, counter-clockwise seen from above: the straight along
// x = +r from y = -h to +h, the half circle about (0, h), the straight back along x = -r, the
// half circle about (0, -h); n points a half circle, closed (the last point is the first).
inline std::vector<point> stadium(double r, double h, int n = 16) {
    std::vector<point> p;
    const int straight = 8;
    for (int i = 0; i < straight; i++) p.push_back({r, -h + 2 * h * i / straight, 0});
    for (int i = 0; i < n; i++) p.push_back({r * std::cos(PI * i / n), h + r * std::sin(PI * i / n), 0});
    for (int i = 0; i < straight; i++) p.push_back({-r, h - 2 * h * i / straight, 0});
    for (int i = 0; i < n; i++) p.push_back({-r * std::cos(PI * i / n), -h - r * std::sin(PI * i / n), 0});
    p.push_back(p.front());
    return p;
}

// A closed line moved sideways by `by` (positive: to the left of the way along it, inwards
// on a counter-clockwise loop) and up by `z`.
inline std::vector<point> beside(const std::vector<point>& line, double by, double z = 0) {
    std::vector<point> out;
    const size_t n = line.size();
    for (size_t i = 0; i < n; i++) {
        const point& a = line[i == 0 ? n - 2 : i - 1];
        const point& b = line[i + 1 < n ? i + 1 : 1];
        double tx = b[0] - a[0], ty = b[1] - a[1];
        const double l = std::sqrt(tx * tx + ty * ty);
        tx /= l, ty /= l;
        out.push_back({line[i][0] - ty * by, line[i][1] + tx * by, line[i][2] + z});
    }
    return out;
}

// A gate at p facing the way (dx, dy) (track space) across a road of the given width.
inline nlohmann::json gate_at(const point& p, double dx, double dy, double width) {
    // glTF: a track direction (x, y, z) is (x, z, -y).
    return nlohmann::json{{"position", gltf(p[0], p[1], p[2])}, {"forward", {dx, 0, -dy}}, {"up", {0, 1, 0}},
                          {"width", width / UNIT}, {"height", 80 / UNIT}};
}

constexpr double OVAL_R = 400, OVAL_H = 800, OVAL_ROAD = 300, OVAL_WALL = 40;

// What stands in the way on the oval's left straight between y = 200 and 600 (between its
// first two checkpoints): nothing, a wall 80 high across the road at y = 400, or a gap of
// 400 where the road and its walls are missing.
enum class oval_stop { none, wall, gap };

// The triangles of a glTF position list whose middle lies outside the gap of the left straight.
inline std::vector<float> without_gap(const std::vector<float>& g) {
    std::vector<float> out;
    for (size_t i = 0; i + 9 <= g.size(); i += 9) {
        // glTF (x, y, z) is track (x, -z, y) x UNIT.
        const double x = (g[i] + g[i + 3] + g[i + 6]) / 3 * UNIT, y = -(g[i + 2] + g[i + 5] + g[i + 8]) / 3 * UNIT;
        if (x < -OVAL_R + OVAL_ROAD && y > 200 && y < 600) continue;
        out.insert(out.end(), g.begin() + (long)i, g.begin() + (long)i + 9);
    }
    return out;
}

// The oval of the stages: a stadium road 300 wide round a middle line of two straights of
// 1,600 and two half circles of radius 400 (a lap of about 5,700 units), barrier walls along
// both edges; the finish gate and the start on the right straight at y = 600 facing +y (the
// grid fits behind it on the straight), checkpoints at the top, on the left straight and at
// the bottom; `laps` laps; the AI path along the middle line unless `path` is false; no walls
// when `walls` is false; `stop` in the way on the left straight.
inline glb_writer oval(uint32_t laps = 3, bool path = true, bool walls = true, oval_stop stop = oval_stop::none) {
    const std::vector<point> middle = stadium(OVAL_R, OVAL_H);
    glb_writer w;
    std::vector<float> floor = strip(beside(middle, -OVAL_ROAD / 2), beside(middle, OVAL_ROAD / 2));
    if (stop == oval_stop::gap) floor = without_gap(floor);
    const int road = w.mesh(w.soup(floor));
    w.root(w.node({{"mesh", road}, {"name", "road"}}));
    if (walls) {
        std::vector<float> outer = strip(beside(middle, -OVAL_ROAD / 2, OVAL_WALL), beside(middle, -OVAL_ROAD / 2));
        const std::vector<float> inner = strip(beside(middle, OVAL_ROAD / 2), beside(middle, OVAL_ROAD / 2, OVAL_WALL));
        outer.insert(outer.end(), inner.begin(), inner.end());
        if (stop == oval_stop::gap) outer = without_gap(outer);
        if (stop == oval_stop::wall) {
            const double a = -OVAL_R - OVAL_ROAD / 2 - 10, b = -OVAL_R + OVAL_ROAD / 2 + 10;
            const std::vector<float> across = strip({{a, 400, 0}, {b, 400, 0}}, {{a, 400, 80}, {b, 400, 80}});
            outer.insert(outer.end(), across.begin(), across.end());
        }
        const int m = w.material({{"extras", {{"skarnel", {{"collision", "barrier"}}}}}});
        const int wall = w.mesh({{"attributes", {{"POSITION", w.floats(outer, "VEC3")}}}, {"material", m}});
        w.root(w.node({{"mesh", wall}, {"name", "walls"}}));
    }
    nlohmann::json checkpoints = nlohmann::json::array();
    const nlohmann::json gates[3] = {gate_at({0, OVAL_H + OVAL_R, 0}, -1, 0, OVAL_ROAD),
                                     gate_at({-OVAL_R, 0, 0}, 0, -1, OVAL_ROAD),
                                     gate_at({0, -OVAL_H - OVAL_R, 0}, 1, 0, OVAL_ROAD)};
    for (int i = 0; i < 3; i++) {
        nlohmann::json g = gates[i];
        g["order"] = i + 1;
        checkpoints.push_back(g);
    }
    const point start = {OVAL_R, 600, 0};
    w.track() = {{"start", gltf(start[0], start[1], start[2])}, {"forward", {0, 0, -1}}, {"unitScale", UNIT},
                 {"finishGate", gate_at(start, 0, 1, OVAL_ROAD)}, {"checkpoints", checkpoints}, {"laps", laps}};
    if (path) {
        nlohmann::json pts = nlohmann::json::array();
        for (const point& p : middle) pts.push_back(gltf(p[0], p[1], p[2]));
        w.track()["path"] = pts;
    }
    return w;
}

constexpr double EIGHT_L = 700, EIGHT_DECK = 45, EIGHT_ROAD = 300, EIGHT_WALL = 25;

// The figure eight of the bridge stage: straight A from (-L, -L) to (L, L) on the ground,
// a loop of 270 degrees clockwise about (2L, 0), straight B from (L, -L) to (-L, L) rising to a
// deck 60 high where it crosses over A at the origin, a loop counter-clockwise about (-2L, 0)
// back to A's beginning (a lap of about 13,300 units); the road 300 wide between walls 25
// high (those of A pass under the deck, those of the deck over A). The start and finish on A
// 700 along it (the grid behind it on the straight, clear of the deck above A); checkpoints on
// A past the crossing, at the right loop's far side, on the deck and at the left loop's far
// side. Returns the middle line too.
inline glb_writer figure_eight(std::vector<point>* line = nullptr) {
    const double L = EIGHT_L, r = std::sqrt(2.0) * L, a = 2 * std::sqrt(2.0) * L;
    std::vector<point> m;
    const int steps = 24, arc = 36;
    for (int i = 0; i < steps; i++) m.push_back({-L + 2 * L * i / steps, -L + 2 * L * i / steps, 0});
    for (int i = 0; i < arc; i++) {
        const double t = (135.0 - 270.0 * i / arc) * PI / 180;
        m.push_back({2 * L + r * std::cos(t), r * std::sin(t), 0});
    }
    for (int i = 0; i < steps; i++) {
        // Up a long ramp, over the deck (flat 170 either side of the crossing, wider than A),
        // down again.
        const double u = (double)i / steps, x = std::fabs(u - 0.5) * 4; // 0 at the crossing, 2 at the ends
        const double z = x <= 0.35 ? EIGHT_DECK : EIGHT_DECK * (0.5 + 0.5 * std::cos(PI * (x - 0.35) / 1.65));
        m.push_back({L - 2 * L * u, -L + 2 * L * u, z});
    }
    for (int i = 0; i < arc; i++) {
        const double t = (45.0 + 270.0 * i / arc) * PI / 180;
        m.push_back({-2 * L + r * std::cos(t), r * std::sin(t), 0});
    }
    m.push_back(m.front());
    if (line) *line = m;
    glb_writer w;
    const int road = w.mesh(w.soup(strip(beside(m, -EIGHT_ROAD / 2), beside(m, EIGHT_ROAD / 2))));
    w.root(w.node({{"mesh", road}, {"name", "road"}}));
    std::vector<float> walls = strip(beside(m, -EIGHT_ROAD / 2, EIGHT_WALL), beside(m, -EIGHT_ROAD / 2));
    const std::vector<float> inner = strip(beside(m, EIGHT_ROAD / 2), beside(m, EIGHT_ROAD / 2, EIGHT_WALL));
    walls.insert(walls.end(), inner.begin(), inner.end());
    const int material = w.material({{"extras", {{"skarnel", {{"collision", "barrier"}}}}}});
    const int wall = w.mesh({{"attributes", {{"POSITION", w.floats(walls, "VEC3")}}}, {"material", material}});
    w.root(w.node({{"mesh", wall}, {"name", "walls"}}));
    const double d = 1 / std::sqrt(2.0);
    auto along_a = [&](double s) { return point{-L + s * d, -L + s * d, 0}; };
    nlohmann::json checkpoints = nlohmann::json::array();
    const nlohmann::json gates[4] = {gate_at(along_a(a - 250), d, d, EIGHT_ROAD),
                                     gate_at({2 * L + r, 0, 0}, 0, -1, EIGHT_ROAD),
                                     gate_at({0, 0, EIGHT_DECK}, -d, d, EIGHT_ROAD),
                                     gate_at({-2 * L - r, 0, 0}, 0, -1, EIGHT_ROAD)};
    for (int i = 0; i < 4; i++) {
        nlohmann::json g = gates[i];
        g["order"] = i + 1;
        checkpoints.push_back(g);
    }
    const point start = along_a(700);
    nlohmann::json pts = nlohmann::json::array();
    for (const point& p : m) pts.push_back(gltf(p[0], p[1], p[2]));
    w.track() = {{"start", gltf(start[0], start[1], start[2])}, {"forward", {d, 0, -d}}, {"unitScale", UNIT},
                 {"finishGate", gate_at(start, d, d, EIGHT_ROAD)}, {"checkpoints", checkpoints}, {"laps", 1},
                 {"path", pts}};
    return w;
}

// Puts the track beside the run's copy of the program (t/bin, where it reads its mods) as
// mods/tracks/<name> and chooses it as the PC options page does.
inline void install(const temp_dir& t, const glb_bytes& bytes, const std::string& name) {
    EXPECT_EQ(run_command("mkdir -p '" + t.file("bin/mods/tracks") + "'"), 0);
    EXPECT_TRUE(glb_write(t.file("bin/mods/tracks/" + name), bytes));
    EXPECT_TRUE(write_file(t.file("bin/mods/tracks/selected.txt"), name + "\n"));
}

// The menus' presses of a race: start on the prompt and on the main menu.
constexpr const char* RACE_MENU_PADS = "240:start,500:start";

// Start with the menus' presses `menu`, the accelerator held in the race from vblank `from`
// to 2600; player 1's car handed to the track AI from the race clock `autodrive` (ms; 1 from
// the start).
inline std::string race_env(int frames, int autodrive = 1, const std::string& menu = RACE_MENU_PADS, int from = 560) {
    std::string pads = menu;
    for (int f = from; f < 2600; f += 6) pads += "," + std::to_string(f) + ":l3";
    return "SK_FRAMES=" + std::to_string(frames) + " SK_TRACK_STATS=1 SK_TRACK_AUTODRIVE=" + std::to_string(autodrive) +
           " SK_PADSCRIPT=" + pads;
}

inline std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The lap lines of the log: per actor, the race clock (ms) at the end of each lap.
inline std::map<uint32_t, std::vector<uint32_t>> lap_clocks(const std::string& log) {
    std::map<uint32_t, std::vector<uint32_t>> laps;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        unsigned actor = 0, lap = 0, clock = 0;
        if (std::sscanf(line.c_str(), "track-diag: lap actor=%x lap=%u clock=%u", &actor, &lap, &clock) == 3)
            laps[actor].push_back(clock);
    }
    return laps;
}

// The highest a car's reference point stood above the road (z 0) in the contact lines once
// the cars were on the grid (from the contact step's tick 100; they are let down from 80).
inline double highest(const std::string& log) {
    double top = -1e9;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        unsigned actor = 0, step = 0;
        if (std::sscanf(line.c_str(), "track-diag: contact actor=%x step=%u", &actor, &step) != 2 || step < 100)
            continue;
        const size_t at = line.find(" pos=");
        double x, y, z;
        if (at != std::string::npos && std::sscanf(line.c_str() + at, " pos=%lf %lf %lf", &x, &y, &z) == 3)
            top = std::max(top, z);
    }
    return top;
}

// The rollbacks the last progress line of a run counts.
inline unsigned rollbacks(const std::string& all) {
    unsigned n = 0;
    static const std::regex count("rollbacks=([0-9]+)");
    for (std::sregex_iterator i(all.begin(), all.end(), count), end; i != end; ++i) n = (unsigned)std::stoul((*i)[1]);
    return n;
}

// The "race over" line of an online run: its tick and the finishing order ("" when none).
inline std::string race_over(const std::string& all) {
    std::smatch m;
    static const std::regex line("rollback: race over at tick [0-9]+; finishing order:(?: +[0-9]+)+");
    return std::regex_search(all, m, line) ? m[0].str() : "";
}

// One side of an online race on the oval with the sync test on: the track loaded, no sync-test
// or checksum mismatch, no lost peer, the race over, both players' cars round the lap on the
// custom road, and a clean end.
inline void expect_online_oval_race(const scenario_run& r, int frames) {
    const std::string all = r.all();
    EXPECT_NE(all.find("modern-track: loaded mods/tracks/oval.glb"), std::string::npos) << all;
    EXPECT_NE(all.find("rollback: sync test on every tick (SK_SYNC_TEST)"), std::string::npos) << all;
    EXPECT_EQ(all.find("rollback: sync test: tick"), std::string::npos) << all;
    EXPECT_EQ(all.find("Sync test failed"), std::string::npos) << all;
    EXPECT_EQ(all.find("CHECKSUM MISMATCH"), std::string::npos) << all;
    EXPECT_EQ(all.find("Remote peer disconnected"), std::string::npos) << all;
    EXPECT_NE(race_over(all), "") << all;
    EXPECT_NE(all.find("track-diag: lap actor=80128fcc lap=1"), std::string::npos) << all;
    EXPECT_NE(all.find("track-diag: lap actor=801298fc lap=1"), std::string::npos) << all;
    expect_clean_end(r, frames);
}

} // namespace stage_tracks

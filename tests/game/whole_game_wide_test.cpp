// The wide picture as a player sees it: the program on the test-made disc in a 16:9 window
// (Xvfb with Mesa's llvmpipe) at the default aspect (the window's own), its pictures taken
// by SK_SHOT (the renderer's frame) during the race, 4:3 middle and the areas beside it.
//
// On the disc's own track the areas beside the middle show the race's own picture (the cars
// and the sky beside the road), not a faded, blurred copy of it; in split screen the divider
// between the two views spans the whole width with nothing striped beside it; on a custom
// track whose file gives a clear colour the sky of that colour fills the whole width, its top
// corners included. Each test is skipped without Xvfb or an OpenGL context; a failed test's
// folder, its pictures with it, is kept.
#include <gtest/gtest.h>

#include <SDL.h>

#include <set>

#include "tests/game/whole_game.h"
#include "tests/game/whole_game_tracks.h"
#include "tests/support/xvfb.h"

namespace {

using namespace stage_tracks;
using WholeGameWide = WholeGame;

struct picture {
    int w = 0, h = 0;
    std::vector<uint32_t> px; // 0x00RRGGBB, rows top to bottom
    uint32_t at(int x, int y) const { return px[(size_t)y * w + x]; }
    // The 4:3 middle: its left column and width.
    int middle_x(void) const { return (w - h * 4 / 3) / 2; }
    int middle_w(void) const { return h * 4 / 3; }
    bool beside(int x) const { return x < middle_x() || x >= middle_x() + middle_w(); }
};

picture load(const std::string& path) {
    picture p;
    SDL_Surface* s = SDL_LoadBMP(path.c_str());
    if (!s) return p;
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(s);
    if (!c) return p;
    p.w = c->w;
    p.h = c->h;
    p.px.resize((size_t)p.w * p.h);
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++)
            p.px[(size_t)y * p.w + x] = static_cast<const uint32_t*>(c->pixels)[y * (c->pitch / 4) + x] & 0xFFFFFFu;
    SDL_FreeSurface(c);
    return p;
}

// The renderer's pictures of the run (shot_gl_NNNNN.bmp) from vblank `from` on, in order.
std::vector<std::pair<int, picture>> race_pictures(const temp_dir& t, int from) {
    std::vector<std::pair<int, picture>> out;
    std::vector<std::string> names = t.names();
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        int frame = 0;
        if (std::sscanf(n.c_str(), "shot_gl_%d.bmp", &frame) != 1 || frame < from) continue;
        picture p = load(t.file(n));
        if (p.w > 0) out.push_back({frame, std::move(p)});
    }
    return out;
}

// The program in a 16:9 window, a picture every 100 vblanks; skipped (false) without a
// display or OpenGL.
bool run_wide(const temp_dir& t, const std::string& env, const xvfb_server& x, scenario_run* r) {
    *r = run_scenario(t, env + " SK_WINDOW=1280x720 SK_SHOTEVERY=100", presentation::opengl, x.display);
    return r->all().find("OpenGL no disponible") == std::string::npos;
}

std::string race_pads(int p1_start, int accelerator_from, int until) {
    std::string pads = "240:start," + std::to_string(p1_start) + ":start";
    for (int f = accelerator_from; f < until; f += 6) pads += "," + std::to_string(f) + ":l3";
    return pads;
}

// One player on the disc's own track: every colour beside the middle is one the middle has
// (the blur of a copy mixes new ones: about 2% of those pixels before), and the race's own
// picture reaches there in at least one of them (the road and cars run past the edge).
TEST_F(WholeGameWide, OwnTrackBesideTheMiddleIsTheRacesOwnPictureNotAFadedCopy) {
    xvfb_server x;
    if (x.start("1280x1024x24") < 0) GTEST_SKIP() << "Xvfb could not be started";
    scenario_run r;
    if (!run_wide(t, "SK_FRAMES=1100 SK_PADSCRIPT=" + race_pads(500, 560, 1800), x, &r))
        GTEST_SKIP() << "no OpenGL context";
    expect_clean_end(r, 1100);
    const auto pictures = race_pictures(t, 700);
    ASSERT_GE(pictures.size(), 3u) << r.all();
    bool reached = false;
    for (const auto& [frame, p] : pictures) {
        SCOPED_TRACE("vblank " + std::to_string(frame));
        std::set<uint32_t> middle;
        for (int y = 0; y < p.h; y++)
            for (int xx = p.middle_x(); xx < p.middle_x() + p.middle_w(); xx++) middle.insert(p.at(xx, y));
        size_t foreign = 0, drawn = 0, all = 0;
        for (int y = 0; y < p.h; y++)
            for (int xx = 0; xx < p.w; xx++) {
                if (!p.beside(xx)) continue;
                all++;
                foreign += middle.count(p.at(xx, y)) == 0;
                drawn += p.at(xx, y) != p.at(0, 0);
            }
        EXPECT_LT(foreign * 1000, all) << foreign << " of " << all << " pixels beside the middle are new colours";
        reached = reached || drawn > 1000;
    }
    EXPECT_TRUE(reached) << "the race's picture never reached beside the middle";
}

// Split screen: the divider's rows (black at the middle column) are black from the left edge
// to the right one, and near it beside the middle there are no grey stripes (the divider's
// blurred copies).
TEST_F(WholeGameWide, SplitScreenDividerSpansTheWidthWithoutStripes) {
    xvfb_server x;
    if (x.start("1280x1024x24") < 0) GTEST_SKIP() << "Xvfb could not be started";
    std::string p2 = "400:start";
    for (int f = 620; f < 1800; f += 6) p2 += "," + std::to_string(f) + ":l3";
    scenario_run r;
    if (!run_wide(t, "SK_FRAMES=1100 SK_PADSCRIPT=" + race_pads(560, 620, 1800) + " SK_PADSCRIPT2=" + p2, x, &r))
        GTEST_SKIP() << "no OpenGL context";
    expect_clean_end(r, 1100);
    const auto pictures = race_pictures(t, 800);
    ASSERT_GE(pictures.size(), 2u) << r.all();
    for (const auto& [frame, p] : pictures) {
        SCOPED_TRACE("vblank " + std::to_string(frame));
        std::vector<int> rows;
        for (int y = p.h / 3; y < 2 * p.h / 3; y++)
            if (p.at(p.w / 2, y) == 0) rows.push_back(y);
        ASSERT_FALSE(rows.empty()) << "no divider at the middle column";
        for (int y : rows)
            for (int xx : {0, p.middle_x() / 2, p.w - 1 - p.middle_x() / 2, p.w - 1})
                EXPECT_EQ(p.at(xx, y), 0u) << "divider row " << y << " at x " << xx << std::hex << " is " << p.at(xx, y);
        size_t stripes = 0;
        for (int y = rows.front() - 40; y <= rows.back() + 40; y++) {
            if (y < 0 || y >= p.h || (y >= rows.front() && y <= rows.back())) continue;
            for (int xx = 0; xx < p.w; xx++) {
                const uint32_t c = p.at(xx, y), v = c & 0xFF;
                stripes += p.beside(xx) && c == v * 0x010101u && v > 8 && v < 0x78;
            }
        }
        EXPECT_EQ(stripes, 0u) << "grey stripes beside the middle near the divider";
    }
}

// A custom track whose file gives a clear colour (0.2, 0.4, 0.9: 51, 102, 229): its sky fills
// the width, the top corners as the top of the middle.
TEST_F(WholeGameWide, CustomTrackClearColourFillsTheTopCorners) {
    xvfb_server x;
    if (x.start("1280x1024x24") < 0) GTEST_SKIP() << "Xvfb could not be started";
    glb_writer w = oval();
    w.track()["clearColor"] = {0.2, 0.4, 0.9};
    install(t, w.build(), "oval.glb");
    scenario_run r;
    if (!run_wide(t, "SK_FRAMES=1000 SK_TRACK_AUTODRIVE=1 SK_PADSCRIPT=" + race_pads(500, 560, 1400), x, &r))
        GTEST_SKIP() << "no OpenGL context";
    expect_clean_end(r, 1000);
    ASSERT_NE(r.all().find("modern-track: loaded mods/tracks/oval.glb"), std::string::npos) << r.all();
    const auto pictures = race_pictures(t, 800);
    ASSERT_GE(pictures.size(), 1u) << r.all();
    for (const auto& [frame, p] : pictures) {
        SCOPED_TRACE("vblank " + std::to_string(frame));
        const uint32_t sky = p.at(p.w / 2, 4);
        const int r8 = (int)(sky >> 16), g8 = (int)(sky >> 8 & 0xFF), b8 = (int)(sky & 0xFF);
        EXPECT_TRUE(std::abs(r8 - 51) <= 2 && std::abs(g8 - 102) <= 2 && std::abs(b8 - 229) <= 2) << std::hex << sky;
        for (int y : {0, 20})
            for (int xx : {0, 20, p.w - 21, p.w - 1})
                EXPECT_EQ(p.at(xx, y), sky) << "at " << xx << ", " << y << std::hex << ": " << p.at(xx, y);
    }
}

} // namespace

// The race's files on the test-made disc: the loading pictures, the menu picture the race
// end brings back, and the level package of each track the disc's races use. Every file is
// made by the fixture builder of its format that the owning subsystem's tests use.
#include "tests/support/fixtures/car_files.h"
#include "tests/support/fixtures/font.h"
#include "tests/support/fixtures/level.h"
#include "tests/support/fixtures/tim.h"
#include "tests/support/fixtures/track_collision.h"
#include "tools/test_disc/disc_parts.h"

namespace disc {
namespace {

// An 8-bit picture of `width` x 240 pixels at VRAM (x, 0), its palette at (x, 256).
std::vector<uint8_t> picture(uint16_t x, uint16_t width) {
    tim_spec s;
    s.palette_x = x;
    s.palette_y = 256;
    s.x = x;
    s.y = 0;
    s.units = width / 2;
    s.lines = 240;
    return tim_file(s);
}

constexpr int32_t UNIT = 4096; // one world unit in 20.12

// A level: one empty cell, six start places in three rows of two (ten units apart along z,
// six across x), and one path of four keys around them for the intro fly-by.
std::vector<uint8_t> level_data(void) {
    level_spec l;
    for (int i = 0; i < 6; i++) {
        level_start_spec st;
        st.x = (i % 2 ? 3 : -3) * UNIT;
        st.z = -10 * (i / 2) * UNIT;
        l.starts.push_back(st);
    }
    l.paths.push_back({{-40 * UNIT, -10 * UNIT, -40 * UNIT, 40 * UNIT, -10 * UNIT, -40 * UNIT, 40 * UNIT, -10 * UNIT,
                        40 * UNIT, -40 * UNIT, -10 * UNIT, 40 * UNIT}});
    return l.starts.empty() ? std::vector<uint8_t>() : level_data_file(l);
}

// The track's collision data: eight boxes of 256 x 256 x 64 units in a row along x, cell c
// from x = 256 c, y = -128..128, z = 0..64, open between neighbours, walled at the ends and
// sides, a floor of ground kind 2. The disc's tracks have one gate, the lap line (the track
// choice's gate count is 1), and cell 0 is its gate cell: the six grid places stand in it,
// two abreast, facing along x, so every tick a car stands there counts a lap, and a race
// over the fewest laps ends by its own rules a few ticks after the start signal.
std::vector<uint8_t> collision_data(void) {
    constexpr int CELLS = 8;
    track_spec t;
    for (int c = 0; c < CELLS; c++) {
        cell_spec cell;
        cell.origin[0] = (int8_t)c;
        cell.planes = 6;
        cell.first_plane = (uint16_t)(6 * c);
        cell.progress = (uint16_t)(8 * c);
        if (c > 0) {
            cell.flags = 0x0001;
            cell.parameter = 1;
        }
        t.cells.push_back(cell);
        const uint8_t back = c > 0 ? 0 : 1, ahead = c < CELLS - 1 ? 0 : 1;
        t.planes.push_back({{4096, 0, 0}, 0, (uint16_t)(c > 0 ? c - 1 : 0), back});
        t.planes.push_back({{-4096, 0, 0}, 256, (uint16_t)(c < CELLS - 1 ? c + 1 : 0), ahead});
        t.planes.push_back({{0, 4096, 0}, 128, 0, 1});
        t.planes.push_back({{0, -4096, 0}, 128, 0, 1});
        t.planes.push_back({{0, 0, 4096}, 0, 0, 2});
        t.planes.push_back({{0, 0, -4096}, 64, 0, 1});
    }
    for (int s = 0; s < 6; s++) {
        t.grid_position[s] = {units(190 - 60 * (s / 2)), units(s % 2 ? 30 : -30), units(8), 0};
        t.grid_orientation[s] = {0, 0, 2896, 2896}; // a quarter turn about z: forward along x
    }
    return track_file(t);
}

// A car's header: test-made handling of a four-wheeled car with front steering and rear drive
// (its mass, brakes, drag, springs, grips, dampers, ride lengths, box and four wheels), and an
// engine of four gears. The wheels sit 1 below the body centre's level with a radius of 4, so
// at rest their bottoms lie 5 below it; the box (8 high about the body centre, 2 above the
// reference point) ends 2 below it, leaving 3 units of ground clearance, and each wheel may
// compress by at most 2.5 (force = preload + 2.5 x the spring, about 1.5 times the car's
// weight) before the box would touch. The steering range (the scale of a player's steering,
// in radians at full lock) is 0.6, the range the custom-track AI takes for a car without one:
// without it a player's steering is scaled to nothing and the car cannot turn. The rating
// bytes (+304..+307, which only the front end's bars read) hold the car's number, so that a
// race's actor, which copies the header, shows whose data it took. `changed` words are put in
// place of the planted ones.
std::vector<uint8_t> car_header(int car, const std::vector<std::pair<uint32_t, int32_t>>& changed) {
    constexpr int32_t U = 4096;
    std::vector<std::pair<uint32_t, int32_t>> p = {
        {0, 0x00000101 << 8},   // drive and steer bytes: front steers, rear drives
        {4, 2458},               // steering range 0.6
        {8, 2 * U},              // mass
        {12, U / 4},             // force point forward
        {16, -U / 2},            // force point up
        {20, U},                 // braking
        {24, 2458},              // front share of the braking
        {28, U / 64},            // drag
        {32, U}, {36, U}, {40, -U / 8}, {44, -U / 4}, // lift
        {48, 40 * U}, {52, U}, {56, 5 * U / 2}, {60, 2 * U}, {64, 3 * U}, {68, 3 * U}, // front suspension and grip
        {72, 45 * U}, {76, 4505}, {80, 5 * U / 2}, {84, 2 * U}, {88, 3 * U}, {92, 4 * U}, // rear
        {96, U}, {100, U}, {104, U}, // air control
        {116, U},                // difficulty factor
        {124, 4},                // four contacts
        {128, 0}, {132, U}, {136, 2 * U}, // body centre
        {144, 20 * U}, {148, 50 * U}, {152, 8 * U}, // box
    };
    for (uint32_t k = 0; k < 6; k++) {
        const int32_t x = (k % 2 == 0 ? -10 : 10) * U, y = (k < 2 ? 18 : k < 4 ? -15 : -20) * U;
        p.push_back({160 + 16 * k, x});
        p.push_back({164 + 16 * k, y});
        p.push_back({168 + 16 * k, -U});
        p.push_back({256 + 4 * k, U});
        p.push_back({280 + 4 * k, 4 * U});
    }
    p.push_back({304, car});
    for (const auto& c : changed) {
        bool put = false;
        for (auto& q : p)
            if (q.first == c.first) q.second = c.second, put = true;
        if (!put) p.push_back(c);
    }
    // The engine: rev limit and idle speed, four gears, the final drive, the ratios, reverse,
    // the peak torque and a torque curve rising to the peak.
    std::vector<uint8_t> engine(64, 0);
    auto word = [&engine](uint32_t at, int32_t v) {
        for (int i = 0; i < 4; i++) engine[at + i] = (uint8_t)((uint32_t)v >> (8 * i));
    };
    word(0, 6000 * U);
    word(4, 1000 * U);
    word(8, 4);
    word(12, 14336);
    const int32_t ratios[4] = {12288, 8192, 5734, 4096};
    for (int g = 0; g < 4; g++) word(16 + 4 * g, ratios[g]);
    word(40, 12288);
    word(44, 2000 * U);
    for (int i = 0; i < 16; i++) engine[48 + i] = (uint8_t)(128 + 8 * i);
    return car_file::build_header(p, engine);
}

// A car's model pack: the near, far and middle models (a body square with two, one and no
// wheel squares), the car header and an attachment block of two lights, a streak and a third
// entry.
std::vector<uint8_t> car_pack(int car, const std::vector<std::pair<uint32_t, int32_t>>& changed = {}) {
    using namespace car_file;
    model_spec near_model, middle_model, far_model;
    near_model.body = square_mesh(50, 0, 0x404080);
    for (int i = 0; i < 2; i++) {
        mesh_spec w = square_mesh(10, 0);
        w.translation[0] = 20 * (i + 1);
        near_model.parts.push_back(w);
    }
    middle_model.body = square_mesh(40, 0, 0x404080);
    middle_model.parts.push_back(square_mesh(8, 0));
    far_model.body = square_mesh(30, 0, 0x404080);
    return build_pack({build_model(near_model), build_model(far_model), build_model(middle_model), car_header(car, changed),
                       build_attachments(2, 1, 1)});
}

// A car's body picture (8-bit, 64 x 16 pixels) and shadow picture (4-bit, 64 x 64 pixels).
std::vector<uint8_t> car_picture(bool body) {
    tim_spec s;
    s.eight_bit = body;
    s.units = body ? 32 : 16;
    s.lines = body ? 16 : 64;
    s.first_colour = body ? 0x7FFF : 0x0010;
    return tim_file(s);
}

// Every game car's files, named by its resource name (car0..car40) and the extension of the
// kind, as the game's package names a car's files: the model pack (CAR), the body picture
// (TIM), the shadow picture (SHD) and the front-end model (BMF), and in the menu package the
// car's sound bank, header (VH) and samples (VB). Every package holds them, as the game's do,
// so any car may race and any car may be the donor a mod car's files are copied from. The race
// reads the first three (the name formats of the car loader); the others are small stand-ins
// that nothing on this disc reads, there for the copies.
std::vector<std::pair<std::string, std::vector<uint8_t>>> car_files(bool screens) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> f;
    const std::vector<uint8_t> body = car_picture(true), shadow = car_picture(false);
    const std::vector<uint8_t> stand_in(16, 0);
    for (int c = 0; c <= 40; c++) {
        const std::string n = "CAR" + std::to_string(c);
        f.push_back({n + ".CAR", car_pack(c)});
        f.push_back({n + ".TIM", body});
        f.push_back({n + ".BMF", stand_in});
        f.push_back({n + ".SHD", shadow});
        if (screens)
            for (const char* x : {".VH", ".VB"}) f.push_back({n + x, stand_in});
    }
    return f;
}

// The files and every car's files after them.
std::vector<std::pair<std::string, std::vector<uint8_t>>> with_cars(std::vector<std::pair<std::string, std::vector<uint8_t>>> f) {
    for (auto& c : car_files(false)) f.push_back(c);
    return f;
}

// The race settings file (RACESET.BIN, 256 bytes), which the start prompt's enter loads into
// the race settings block. Test-made: only the steering bytes are planted, the rest stays 0 as
// the block is without the file. A player's steering stays whole up to the threshold speed
// (byte +8, 17.6 speed a step: 528) and falls to 40 per cent at top speed (byte +9 at top,
// byte +58 at the threshold); without them the steering falls to nothing once the car moves.
std::vector<uint8_t> race_settings_file(void) {
    std::vector<uint8_t> f(256, 0);
    f[8] = 30;
    f[9] = 40;
    f[58] = 100;
    return f;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> with_settings(std::vector<std::pair<std::string, std::vector<uint8_t>>> f) {
    f.push_back({"RACESET.BIN", race_settings_file()});
    return f;
}

// The files of a level package.
std::vector<std::pair<std::string, std::vector<uint8_t>>> level_files(void) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> f = car_files(false);
    // The level's data (also under the variant's name) and its image file, the distant
    // scenery's pair (the same kind of level), and the race's fixed sprite image: two small
    // rectangles of VRAM each, in the texture pages beside the display.
    for (const char* n : {"COAST1.DAT", "COAST1V.DAT", "COAST1D.DAT"}) f.push_back({n, level_data()});
    f.push_back({"COAST1.TIM", level_image_file(640, 256, 64, 64, 704, 256, 16, 1)});
    f.push_back({"COAST1D.TIM", level_image_file(768, 256, 64, 64, 832, 256, 16, 1)});
    f.push_back({"COAST1.COL", collision_data()});
    f.push_back({"EFECTOS.TIM", level_image_file(896, 256, 64, 64, 960, 256, 16, 1)});
    // The HUD's fonts: the text, the panel and the gauges of one view and of two; a glyph for
    // every character from the space on.
    for (const char* n : {"HUDTEXT", "HUDPANEL", "GAUGE1", "GAUGE2"})
        f.push_back({std::string(n) + ".FNT", font_file(96, [](uint32_t c) { return 6 + c % 4; })});
    return f;
}

} // namespace

std::vector<uint8_t> car_model_pack(int car, const std::vector<std::pair<uint32_t, int32_t>>& changed) {
    return car_pack(car, changed);
}

std::vector<package> race_packages(void) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> pictures;
    // The loading pictures: 384 x 240 pixels at VRAM (384, 0).
    for (int d = 0; d < 10; d++) pictures.push_back({"LOADING" + std::to_string(d) + ".TIM", picture(384, 384)});
    // The menu package the race end opens, which the front end keeps open until the next race:
    // a race started after a race (the cup's next one) reads its loading picture there.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> screens = pictures;
    for (auto& c : car_files(true)) screens.push_back(c);
    for (const char* name : {"MENU", "MENUBG1", "MENUBG2", "MENUBG3", "STANDBG1", "STANDBG2", "STANDBG3", "WONBG1",
                             "WONBG2", "WONBG3", "OVERBG1", "OVERBG2", "OVERBG3", "CUPBG1", "CUPBG2", "CUPBG3"})
        screens.push_back({std::string(name) + ".TIM", picture(640, 320)});
    return {
        // The loading pictures are read before the level package opens, in the front end's.
        // So is the race settings file, by the start prompt.
        {"MAINBIG", with_cars(with_settings(pictures))},
        // The menu picture the race end brings back, the main menu's backdrops (which the main
        // menu's entry then reads there), the cup's screens' backdrops (320 x 240 pixels at VRAM
        // (640, 0)) and the loading pictures.
        {"SCREENSBIG", screens},
        // The first track's first variant, the track the players' profiles start on.
        {"COAST_1BIG", level_files()},
    };
}

} // namespace disc

// The data file of the test-made disc: the main package the boot opens and the menus'
// package, each file made by the fixture builder of its format that the owning subsystem's
// tests use. Formats without a shared builder yet are left out (the game then reports the
// missing file in its own words and goes on where it does).
#include "tests/support/fixtures/font.h"
#include "tests/support/fixtures/tim.h"
#include "tools/test_disc/disc_parts.h"

namespace disc {
namespace {

// The race's files added to the packages of the same name, its own packages after them.
std::vector<package> with_race_files(std::vector<package> all) {
    for (package& r : race_packages()) {
        package* same = nullptr;
        for (package& p : all)
            if (p.name == r.name) same = &p;
        if (same)
            same->files.insert(same->files.end(), r.files.begin(), r.files.end());
        else
            all.push_back(r);
    }
    return all;
}

// The menu package that the race end opens holds the front end's files too (its font, texts,
// pictures), which the front end's enter reads again after a race; those it has of its own
// (the race end's menu picture, the backdrops) stay.
std::vector<package> with_front_end_after_races(std::vector<package> all) {
    package *front = nullptr, *screens = nullptr;
    for (package& p : all) {
        if (p.name == "MAINBIG") front = &p;
        if (p.name == "SCREENSBIG") screens = &p;
    }
    if (!front || !screens) return all;
    for (const auto& f : front->files) {
        bool there = false;
        for (const auto& g : screens->files) there = there || g.first == f.first;
        if (!there) screens->files.push_back(f);
    }
    return all;
}

} // namespace

std::vector<package> packages(void) {
    // The start prompt's and the main menu's backdrops in their three variants: 8-bit pictures of 320 x 240 pixels
    // in the display's second half.
    tim_spec backdrop;
    backdrop.palette_x = 0;
    backdrop.palette_y = 496;
    backdrop.x = 640;
    backdrop.y = 0;
    backdrop.units = 160;
    backdrop.lines = 240;
    // The menu font: the text service draws a character by its code, so a glyph for every
    // code below 128 (the font's set of 75 is for widths and pairs), each on the picture.
    const std::vector<uint8_t> menu_font = font_file(128, [](uint32_t c) { return 8 + c % 5; }, true);
    std::vector<package> all = {
        {"MAINBIG",
         {{"MENUFNT.FNT", menu_font},
          {"PRESS1.TIM", tim_file(backdrop)},
          {"PRESS2.TIM", tim_file(backdrop)},
          {"PRESS3.TIM", tim_file(backdrop)},
          // The main menu's backdrop in its three variants, the same kind of picture.
          {"MENUBG1.TIM", tim_file(backdrop)},
          {"MENUBG2.TIM", tim_file(backdrop)},
          {"MENUBG3.TIM", tim_file(backdrop)}}},
        // The menu package the race end opens: the front end, entered again after a race,
        // loads its font there.
        {"SCREENSBIG", {{"MENUFNT.FNT", menu_font}}},
    };
    for (auto& f : menu_files(tim_file(backdrop))) all[0].files.push_back(f);
    for (auto& f : password_files(tim_file(backdrop))) all[0].files.push_back(f);
    return with_front_end_after_races(with_race_files(all));
}

} // namespace disc

// The menus' files on the test-made disc: the front-end text file (MENU.TXT, the line table
// every screen's texts come from), the car text (CARS.TXT, five fields a car) and the
// backdrops of the screens the main menu leads to, the save file's icons. The game's own texts are unknown: these are test-made, readable where a screen of the
// menus shows the line, "T<n>" for the others, every character in the menu font's set.
#include <map>

#include "recomp/game/records/car_text.h"
#include "tests/support/fixtures/front_end_text.h"
#include "tests/support/fixtures/tim.h"
#include "tools/test_disc/disc_parts.h"

namespace disc {

namespace {

constexpr uint32_t MENU_TEXT_LINES = 300;

const std::map<uint32_t, std::string>& shown_lines() {
    static const std::map<uint32_t, std::string> lines = {
        {59, "GOLD CUP"},     {60, "SILVER CUP"}, {61, "BRONZE CUP"}, // the cups
        {62, "SINGLE RACE"},  {63, "TIME TRIAL"}, {64, "VERSUS"},     {65, "PRACTICE"}, // the game modes
        {83, "PLAYER"},       {84, "EMPTY"},      {85, "OPTIONS"},
        {90, "NO"},           {93, "YES"},        {96, "PRESS START"}, {97, "NO CAR"},  {98, "SONG"},
        {99, "PLEASE WAIT"},  {101, "END"},       {102, "PLAYER 1"},   {103, "PLAYER 2"},
        {110, "START RACE"},  {111, "START CUP"},                       // the race row's captions
        {120, "LOAD GAME"},   {121, "SAVE GAME"}, {122, "PASSWORD"},   // the load/save row's choices
        {123, "BEST LAPS"},   {124, "BEST RACES"}, {125, "BEST CUPS"},
        {238, "PASSWORD"},    {255, "RANDOM"},    {256, "BY TRACK"},   {257, "CHOSEN"},
    };
    return lines;
}

} // namespace

std::string menu_text_line(uint32_t n) {
    auto at = shown_lines().find(n);
    return at != shown_lines().end() ? at->second : "T" + std::to_string(n);
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> menu_files(const std::vector<uint8_t>& backdrop) {
    std::vector<std::string> lines;
    for (uint32_t n = 0; n < MENU_TEXT_LINES; n++) lines.push_back(menu_text_line(n));
    // Test-made car names: car c is "CAR c", its other fields "c.k".
    std::vector<uint8_t> cars = car_text_file(CAR_TEXT_CARS * CAR_TEXT_FIELDS, [](uint32_t c, uint32_t k) {
        return k == 0 ? "CAR " + std::to_string(c) : std::to_string(c) + "." + std::to_string(k);
    });
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {{"MENU.TXT", front_end_text_file(lines)},
                                                                       {"CARS.TXT", cars}};
    // The options screen's backdrop in its three variants.
    for (const char* name : {"OPTBG1.TIM", "OPTBG2.TIM", "OPTBG3.TIM"}) files.push_back({name, backdrop});
    // The cup menu's backdrop in its three variants.
    for (const char* name : {"CUPBG1.TIM", "CUPBG2.TIM", "CUPBG3.TIM"}) files.push_back({name, backdrop});
    // The save file's three icon frames: 16 x 16 pixels of 4 bits with their 16 colours.
    tim_spec icon;
    icon.eight_bit = false;
    icon.units = 4;
    icon.lines = 16;
    icon.palette_x = 0;
    icon.palette_y = 500;
    icon.x = 960;
    icon.y = 256;
    for (uint16_t k = 1; k <= 3; k++) {
        icon.first_colour = (uint16_t)(0x001F * k);
        files.push_back({"ICON" + std::to_string(k) + ".TIM", tim_file(icon)});
    }
    return files;
}

} // namespace disc

// The HUD's text drawer and result overlays on the world's real glyph and colour services,
// the real formatter and the car catalog's real relocation: the text drawer's kerning, the
// race table with places, names and times (timed and not), the score table with its order
// and time-allowance cut, the time format, the blinking no-player text, and outside texts
// handled safely: a 100-character name and text lines holding "%n" and "%s".
#include <gtest/gtest.h>

#include "runtime/mods/car_catalog.h"
#include "tests/recomp/game_hud_support.h"
#include "tests/support/guest_data.h"

using namespace hud_test;

namespace {

constexpr uint32_t CAR_NAMES = PSX_CATALOG_BASE + CATALOG_DISPLAY_NAMES; // where the relocation puts the table

class HudOverlays : public HudTest {
protected:
    void SetUp() override {
        HudTest::SetUp();
        // Every text the drawer is given, with the colour set last.
        void (*draw)(void) = *psx_slot(DRAW_TEXT);
        sandbox_fake(DRAW_TEXT, [this, draw](const sandbox_args& a) {
            texts.push_back(std::to_string((int16_t)a.a[0]) + "," + std::to_string((int16_t)a.a[1]) + " " +
                            colour_now() + " " + guest_read_string(a.a[2], 300));
            for (int i = 0; i < 4; i++) R[4 + i] = a.a[i];
            draw();
        });
        plant_line(214, "NO PLAYERS");
        plant_line(215, "NO TIME");
        plant_line(289, "TIME");
        plant_line(290, "BEST LAP");
        plant_line(291, "SCORE");
        guest_write_string(FIRST_NAME, "ANA");
        guest_write_string(SECOND_NAME, "BEA");
        for (uint32_t id = 0; id < 42; id++) SW(CAR_NAMES + 4 * id, 0);
        guest_write_string(NAME_AREA, "CAR FIVE");
        SW(CAR_NAMES + 4 * 5, NAME_AREA);
    }
    std::string colour_now(void) const {
        for (auto it = log.rbegin(); it != log.rend(); ++it)
            if (it->rfind("colour ", 0) == 0) return it->substr(7);
        return "none";
    }
    std::vector<std::string> texts;
    void draw(uint32_t routine) {
        clear();
        texts.clear();
        call(routine);
    }
};

TEST_F(HudOverlays, TheTextDrawerAdvancesByEachGlyphAndItsPairsKerning) {
    guest_write_string(TEXT_AREA, "AVA");
    call(DRAW_TEXT, 10, 50, TEXT_AREA);
    // A (4) and the pair AV (-3), V (5), A (4) and its pair with the terminator (+1).
    EXPECT_EQ(glyphs, (std::vector<glyph>{at(0, 'A', 10, 50, 1), at(0, 'V', 11, 50, 1), at(0, 'A', 16, 50, 1)}));
    clear();
    guest_write_string(TEXT_AREA, "");
    call(DRAW_TEXT, 10, 50, TEXT_AREA);
    EXPECT_TRUE(glyphs.empty());
    EXPECT_TRUE(calls("colour").empty()) << "the caller sets the colour";
}

TEST_F(HudOverlays, TheRaceTableListsPlacesNamesAndTimes) {
    SB(RACER_COUNT, 4);
    SB(LAP_TOTAL, 3);
    guest_write(RESULT_SLOTS, "\x02\xFF\x00\x01", 4);
    SB(RACER_CARS + 2, 5);
    SW(actor(0) + A_FLAGS, 1);
    SW(actor(1) + A_FLAGS, 1);
    SW(actor(2) + A_FLAGS, 0);
    SW(actor(2) + A_LAP_CROSSING + 12, 83456);
    SW(actor(0) + A_LAP_CROSSING + 12, 59999);
    SW(actor(1) + A_LAP_CROSSING + 12, 0);
    draw(RESULTS);
    EXPECT_EQ(texts, (std::vector<std::string>{"26,60 0 255 255 POS", "248,60 0 255 255 TIME",
                                               "26,80 255 255 255 CAR FIVE", "248,80 255 255 255 1:23.45",
                                               "26,120 0 255 0 ANA", "248,120 0 255 0 0:59.99",
                                               "26,140 0 255 0 BEA", "248,140 0 255 0 NO TIME"}));
    // A timed race shows the best laps; a racer without one the fixed no-time text.
    SB(TIMED_RACE, 1);
    SW(actor(2) + A_BEST_LAP, 61230);
    SW(actor(0) + A_BEST_LAP, 0);
    SB(RACER_COUNT, 3);
    draw(RESULTS);
    EXPECT_EQ(texts, (std::vector<std::string>{"26,60 0 255 255 POS", "248,60 0 255 255 BEST LAP",
                                               "26,80 255 255 255 CAR FIVE", "248,80 255 255 255 1:01.23",
                                               "26,120 0 255 0 ANA", "248,120 0 255 0 --:--.--"}));
}

TEST_F(HudOverlays, TheScoreTableOrdersThePlayersAndCutsTheTimeAllowance) {
    SB(SCORE_RACE, 1);
    SB(PLAYER_COUNT, 2);
    SW(actor(0) + A_SCORE, 100);
    SW(actor(1) + A_SCORE, 250);
    SW(actor(0) + A_START, 2000);
    SW(ALLOWANCE, 90000);
    set_clock(50000);
    draw(RESULTS);
    EXPECT_EQ(texts, (std::vector<std::string>{"26,60 0 255 255 POS", "248,60 0 255 255 SCORE",
                                               "26,80 255 255 255 BEA", "248,80 255 255 255 250",
                                               "26,100 255 255 255 ANA", "248,100 255 255 255 100"}));
    EXPECT_EQ(LW(ALLOWANCE), 48000u) << "at most the time actor 0 has raced";
    set_clock(60000);
    draw(SCORE_TABLE);
    EXPECT_EQ(LW(ALLOWANCE), 48000u);
    // Ties go to actor 0; the comparison is unsigned; one HUD player is one row.
    struct order_case {
        uint32_t s0, s1, players;
        std::vector<std::string> names;
    } cases[] = {{7, 7, 2, {"ANA", "BEA"}}, {(uint32_t)-1, 5, 2, {"ANA", "BEA"}}, {5, (uint32_t)-1, 2, {"BEA", "ANA"}},
                 {1, 9, 1, {"ANA"}}};
    for (const auto& c : cases) {
        SW(actor(0) + A_SCORE, c.s0);
        SW(actor(1) + A_SCORE, c.s1);
        SB(PLAYER_COUNT, c.players);
        draw(SCORE_TABLE);
        std::vector<std::string> names;
        for (size_t i = 2; i < texts.size(); i += 2) names.push_back(texts[i].substr(texts[i].rfind(' ') + 1));
        EXPECT_EQ(names, c.names) << c.s0 << " " << c.s1;
    }
}

TEST_F(HudOverlays, TheTimeFormat) {
    struct time_case {
        uint32_t ms, choice;
        std::string text;
    } cases[] = {{83456, 0, "1:23.45"}, {59999, 1, "0:59.99"}, {1, 0, "0:00.00"}, {0xFFFFFFFFu, 0, "71582:47.29"},
                 {0, 1, "NO TIME"},     {0, 0, "--:--.--"},   {0, 0x100, "--:--.--"}};
    for (const auto& c : cases) {
        call(TIME_FORMAT, TEXT_AREA, c.ms, c.choice);
        EXPECT_EQ(guest_read_string(TEXT_AREA), c.text) << c.ms;
    }
}

TEST_F(HudOverlays, TheNoPlayerTextBlinksWithTheRaceClock) {
    const uint32_t clocks[] = {0, 749, 750, 1499, 1500, 2999, 3000};
    const bool shown[] = {true, true, false, false, true, false, true};
    for (int i = 0; i < 7; i++) {
        set_clock(clocks[i]);
        draw(NO_PLAYER);
        EXPECT_EQ(texts, shown[i] ? std::vector<std::string>{"130,20 255 0 0 NO PLAYERS"} : std::vector<std::string>{})
            << clocks[i];
    }
}

TEST_F(HudOverlays, ALongNameIsCutTo79CharactersInsideTheTablesBuffer) {
    // A mod car with a name of 100 characters.
    std::string name;
    for (int i = 0; i < 100; i++) name += (char)('a' + i % 26);
    guest_write_string(NAME_AREA + 0x100, name);
    SW(CAR_NAMES + 4 * 41, NAME_AREA + 0x100);
    SB(RACER_CARS + 0, 41);
    SB(RACER_COUNT, 1);
    SB(RESULT_SLOTS, 0);
    SW(actor(0) + A_FLAGS, 0);
    SW(actor(0) + A_LAP_CROSSING + 4, 1000);
    SB(LAP_TOTAL, 1);
    // What lies above the table's frame (the caller's) must stay as it was.
    for (uint32_t i = 0; i < 64; i++) SB(SANDBOX_SP + i, 0xC3);
    draw(RACE_TABLE);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[2], "26,80 255 255 255 " + name.substr(0, 79));
    EXPECT_EQ(texts[3], "248,80 255 255 255 0:01.00");
    for (uint32_t i = 0; i < 64; i++) ASSERT_EQ(LBU(SANDBOX_SP + i), 0xC3u) << i;
    // A player's name that runs on past its field is cut alike.
    std::string long_player(90, 'P');
    guest_write_string(FIRST_NAME, long_player);
    SW(actor(0) + A_FLAGS, 1);
    draw(RACE_TABLE);
    EXPECT_EQ(texts[2], "26,80 0 255 0 " + long_player.substr(0, 79));
    for (uint32_t i = 0; i < 64; i++) ASSERT_EQ(LBU(SANDBOX_SP + i), 0xC3u) << i;
}

TEST_F(HudOverlays, TextLinesWithConversionsAreShownAsTheyStand) {
    // The no-time line as the race table's time column shows it: its "%n" writes nothing, its
    // "%s" reads nothing, "%%" is one '%'.
    plant_line(215, "%n%s NO %d TIME 100%%");
    static int formats;
    formats = 0;
    void (*format)(void) = *psx_slot(SPRINTF);
    sandbox_fake(SPRINTF, [format](const sandbox_args& a) {
        formats++;
        for (int i = 0; i < 4; i++) R[4 + i] = a.a[i];
        format();
    });
    for (uint32_t i = 0; i < 16; i++) SB(TEXT_AREA + 0x200 + i, 0xEE);
    call(TIME_FORMAT, TEXT_AREA, 0, 1, TEXT_AREA + 0x200); // a3: where a "%n" could have pointed
    EXPECT_EQ(guest_read_string(TEXT_AREA), "%n%s NO %d TIME 100%");
    EXPECT_EQ(formats, 0);
    for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(LBU(TEXT_AREA + 0x200 + i), 0xEEu);
    // A long line is cut to the buffer's 79 characters.
    plant_line(215, std::string(200, 'T'));
    SB(TEXT_AREA + 80, 0x42);
    call(TIME_FORMAT, TEXT_AREA, 0, 1);
    EXPECT_EQ(guest_read_string(TEXT_AREA), std::string(79, 'T'));
    EXPECT_EQ(LBU(TEXT_AREA + 80), 0x42u);
    // A caption line is an argument: its "%s" stays text too.
    plant_line(289, "T%sIME");
    SB(RACER_COUNT, 0);
    draw(RACE_TABLE);
    EXPECT_EQ(texts, (std::vector<std::string>{"26,60 0 255 255 POS", "248,60 0 255 255 T%sIME"}));
}

} // namespace

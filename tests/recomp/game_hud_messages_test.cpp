// The HUD's messages on the world's real glyph, advance and colour services: a scripted stunt
// message (slide in with interleaved letters, hold, slide out, glyph x per frame, lines
// centred and mirrored about the clip centre, ended by the toggle), the stunt post's lines
// (long race messages on two lines and cut to 78 characters, the score and unit lines, split
// screen), its charge gain and cosmetic random stream online, the lap and charge posters and
// their online rule, the text width, the visibility toggle and the wrong-way warning with a
// text line that holds conversions; the stunt post over the real stunt name routine and pair
// tables.
#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/guest/hooks.h"
#include "tests/support/functable_edit.h"
#include "tests/recomp/game_hud_support.h"
#include "tests/support/guest_data.h"

using namespace hud_test;

namespace {

constexpr uint32_t CLIP_CENTRE = (65 + 275) / 2;

class HudMessages : public HudTest {
protected:
    void SetUp() override {
        HudTest::SetUp();
        SB(PLAYER_COUNT, 1);
        SB(PLAYER_ACTOR, 0);
        plant_line(217, "POINTS");
        plant_line(292, "TRICK");
        plant_line(293, "TRICKS");
        plant_line(216, "WRONG WAY");
        set_clock(1000);
    }
    std::string text_of(uint32_t at) const { return guest_read_string(at, 300); }
    int16_t entry_word(uint32_t p, uint32_t i, uint32_t off) const { return (int16_t)LHU(slide(p, i) + off); }
    // The x of the glyphs drawn on line y, left to right.
    std::vector<int32_t> xs_on(int32_t y) const {
        std::vector<int32_t> v;
        for (const glyph& g : glyphs)
            if (g.font == 0 && g.y == y) v.push_back(g.x);
        std::sort(v.begin(), v.end());
        return v;
    }
    std::string text_on(int32_t y) const {
        std::vector<glyph> v;
        for (const glyph& g : glyphs)
            if (g.font == 0 && g.y == y) v.push_back(g);
        std::sort(v.begin(), v.end(), [](const glyph& a, const glyph& b) { return a.x < b.x; });
        std::string s;
        for (const glyph& g : v) s += (char)g.code;
        return s;
    }
    // The width the measure gives with the tests' kerning: every advance, each pair's kerning
    // (the last with the terminator) less the spacing.
    int32_t model_width(const std::string& t, int32_t spacing = 0) const {
        int32_t w = 0;
        for (size_t i = 0; i < t.size(); i++)
            w += (int32_t)width0((uint8_t)t[i]) + kerning((uint8_t)t[i], i + 1 < t.size() ? (uint8_t)t[i + 1] : 0) - spacing;
        return w;
    }
};

TEST_F(HudMessages, AStuntMessageSlidesInHoldsAndSlidesOutUntilTheToggleEndsIt) {
    message_variants = {"BIG AIR"};
    call(POST_STUNT, 0, 150, 7, 3);
    EXPECT_EQ(message_numbers, std::vector<uint32_t>{7});
    EXPECT_EQ(text_of(line(0, 0)), "");
    EXPECT_EQ(text_of(line(0, 1)), "BIG AIR");
    EXPECT_EQ(text_of(line(0, 2)), "150 POINTS");
    // Widths 0, 41 and 70; the narrower lines start half their difference to the right, and
    // each mirror is the even entry's image about the clip range's centre.
    EXPECT_EQ(model_width("BIG AIR"), 41);
    EXPECT_EQ(LHU(slide(0, 2) + E_WIDTH), 41u);
    EXPECT_EQ(LHU(slide(0, 4) + E_WIDTH), 70u);
    EXPECT_EQ(entry_word(0, 4, E_X), 275);
    EXPECT_EQ(entry_word(0, 2, E_X), 275 + 14);
    EXPECT_EQ(entry_word(0, 0, E_X), 275 + 35);
    EXPECT_EQ(entry_word(0, 5, E_X), 65 + 275 - 70 - 275);
    EXPECT_EQ(entry_word(0, 3, E_X), 65 + 275 - 41 - 289);
    EXPECT_EQ(entry_word(0, 1, E_X), 65 + 275 - 0 - 310);
    for (uint32_t k = 0; k < 3; k++) {
        EXPECT_EQ(entry_word(0, 2 * k, E_Y), 160 + 20 * (int32_t)k);
        EXPECT_EQ(entry_word(0, 2 * k + 1, E_Y), 160 + 20 * (int32_t)k);
        EXPECT_EQ(entry_word(0, 2 * k, E_SPEED), -20);
        EXPECT_EQ(LHU(slide(0, 2 * k) + E_CLIP_LEFT), 65u);
        EXPECT_EQ(LHU(slide(0, 2 * k) + E_CLIP_RIGHT), 275u);
    }

    // Line 1 (y 180) from both sides, 20 pixels per frame, snapping to x 150 together.
    const int16_t even_x[] = {269, 249, 229, 209, 189, 169, 150};
    const int16_t mirror_x[] = {30, 50, 70, 90, 110, 130, 150};
    uint32_t clock = 1000;
    for (int f = 0; f < 7; f++) {
        SCOPED_TRACE(f);
        set_clock(clock += 17);
        clear();
        call(STUNT, 0);
        EXPECT_EQ(entry_word(0, 2, E_X), even_x[f]);
        EXPECT_EQ(entry_word(0, 3, E_X), mirror_x[f]);
        EXPECT_EQ(LBU(slide(0, 2) + E_ARRIVED), f == 6 ? 1u : 0u);
        // The even entry draws characters 0, 2, 4, 6 inside the clip range, the mirror 1, 3, 5.
        const int32_t prefix[] = {0, 5, 12, 17, 23, 27, 34};
        std::vector<int32_t> want;
        int32_t from_even = f == 0 ? 289 : even_x[f - 1], from_mirror = f == 0 ? 10 : mirror_x[f - 1];
        for (int j = 0; j < 7; j++) {
            int32_t x = (j % 2 == 0 ? from_even : from_mirror) + prefix[j];
            bool beyond = false;
            for (int i = 0; i <= j; i++)
                if ((j % 2 == 0 ? from_even : from_mirror) + prefix[i] > 275) beyond = true;
            if (x >= 65 && !beyond) want.push_back(x);
        }
        std::sort(want.begin(), want.end());
        EXPECT_EQ(xs_on(180), want);
        for (const glyph& g : glyphs) EXPECT_TRUE(g.r == 255 && g.g == 255 && g.b == 0) << "yellow " << g;
    }
    EXPECT_EQ(entry_word(0, 4, E_X), 135);
    EXPECT_EQ(entry_word(0, 5, E_X), 135);

    // The hold: the next frame stamps it and stops every entry; the lines read whole at the
    // centre for a second.
    set_clock(clock += 17);
    const uint32_t hold = clock;
    clear();
    call(STUNT, 0);
    EXPECT_EQ(LW(message(0) + 4), hold);
    EXPECT_EQ(text_on(180), "BIG AIR");
    EXPECT_EQ(xs_on(180), (std::vector<int32_t>{150, 155, 162, 167, 173, 177, 184}));
    EXPECT_EQ(text_on(200), "150 POINTS");
    EXPECT_EQ(xs_on(200).front(), 135);
    EXPECT_TRUE(xs_on(160).empty()) << "the empty line 0 is never drawn";
    for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(entry_word(0, i, E_SPEED), 0) << i;
    while (clock + 17 - hold <= 1000) {
        set_clock(clock += 17);
        clear();
        call(STUNT, 0);
        ASSERT_EQ(xs_on(180).front(), 150);
    }
    // Then out to the left at 20 pixels per frame, the even entry drawing the whole line.
    std::vector<int32_t> starts;
    for (int f = 0; f < 12; f++) {
        set_clock(clock += 17);
        clear();
        call(STUNT, 0);
        starts.push_back(xs_on(180).empty() ? -1 : xs_on(180).front());
        if (f == 0) {
            EXPECT_EQ(text_on(180), "BIG AIR");
            for (uint32_t k = 0; k < 3; k++) EXPECT_EQ(LBU(slide(0, 2 * k + 1) + E_DONE), 1u);
        }
    }
    // Characters left of x 65 are measured, not drawn; at x 10 the pen's end (51) is out.
    EXPECT_EQ(starts, (std::vector<int32_t>{150, 130, 110, 90, 70, 67, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(LBU(slide(0, 2) + E_DONE), 1u);
    EXPECT_EQ(entry_word(0, 2, E_X), 10) << "a line that is out stays where it is";
    EXPECT_EQ(LBU(slide(0, 4) + E_DONE), 1u);
    // The empty line keeps the message running, drawing nothing, until the toggle ends it.
    EXPECT_EQ(LBU(message(0) + 237), 1u);
    EXPECT_TRUE(glyphs.empty());
    call(TOGGLE, 0, 1);
    call(STUNT, 0);
    EXPECT_EQ(LBU(message(0) + 237), 0u);
}

TEST_F(HudMessages, APairedLineOfThreeCharactersComesTogetherAtTheCentre) {
    // One line of three characters at line 1, both entries already facing the centre.
    for (uint32_t i = 2; i < 4; i++) {
        uint32_t e = slide(0, i);
        SH(e + E_CLIP_LEFT, 65);
        SH(e + E_CLIP_RIGHT, 275);
        SH(e + E_Y, 100);
        SH(e + E_SPEED, (uint32_t)-20);
        SH(e + E_WIDTH, 15);
    }
    guest_write_string(line(0, 1), "ABC");
    SH(slide(0, 2) + E_X, 170);
    SH(slide(0, 3) + E_X, 150);
    call(SLIDE_RIGHT, line(0, 1), slide(0, 2), 2, 1);
    call(SLIDE_LEFT, line(0, 1), slide(0, 3), 2, 0);
    // A (4 wide) and C at the even entry's 170 and 170 + 4 + 5 (B is 5); B at the mirror's 154.
    EXPECT_EQ(text_on(100), "BAC");
    EXPECT_EQ(xs_on(100), (std::vector<int32_t>{154, 170, 179}));
    // Both snap to 170 - 7 = 163 this frame.
    EXPECT_EQ(entry_word(0, 2, E_X), 163);
    EXPECT_EQ(entry_word(0, 3, E_X), 163);
    EXPECT_EQ(LBU(slide(0, 2) + E_ARRIVED), 1u);
    // Once arrived an entry keeps moving by its speed.
    clear();
    call(SLIDE_RIGHT, line(0, 1), slide(0, 2), 2, 1);
    call(SLIDE_LEFT, line(0, 1), slide(0, 3), 2, 0);
    EXPECT_EQ(text_on(100), "ABC");
    EXPECT_EQ(xs_on(100), (std::vector<int32_t>{163, 167, 172}));
    EXPECT_EQ(entry_word(0, 2, E_X), 143);
    EXPECT_EQ(entry_word(0, 3, E_X), 183);
    // Spacing comes off every advance; a mirror that starts at the clip's right edge is done.
    SB(slide(0, 2) + E_SPACING, 2);
    SH(slide(0, 2) + E_X, 100);
    clear();
    call(SLIDE_RIGHT, line(0, 1), slide(0, 2), 1, 0);
    EXPECT_EQ(xs_on(100), (std::vector<int32_t>{100, 102, 105}));
    SH(slide(0, 3) + E_X, 275);
    call(SLIDE_LEFT, line(0, 1), slide(0, 3), 1, 0);
    EXPECT_EQ(LBU(slide(0, 3) + E_DONE), 1u);
    EXPECT_EQ(entry_word(0, 3, E_X), 275);
}

TEST_F(HudMessages, LongRaceMessagesGoOnTwoLinesAndAreCutTo78Characters) {
    std::string sixty;
    for (int i = 0; i < 60; i++) sixty += (char)('A' + i % 26);
    struct long_case {
        std::string text, line0, line1;
    } cases[] = {
        // Over 40: line 0 ends in its 40-byte room, line 1 goes on from the character after
        // line 0's last: every character shown once.
        {sixty, sixty.substr(0, 39), sixty.substr(39)},
        {sixty.substr(0, 41), sixty.substr(0, 39), sixty.substr(39, 2)},
        // Exactly 40: the whole text on line 0, line 1 empty, line 2 its own.
        {sixty.substr(0, 40), sixty.substr(0, 40), ""},
        {sixty.substr(0, 39), "", sixty.substr(0, 39)},
        // 78 characters fill both lines; a hundred keep those 78, nothing written past line 2.
        {(sixty + sixty).substr(0, 78), sixty.substr(0, 39), (sixty + sixty).substr(39, 39)},
        {sixty + sixty.substr(0, 40), sixty.substr(0, 39), (sixty + sixty).substr(39, 39)},
    };
    for (const long_case& c : cases) {
        SCOPED_TRACE(c.text.size());
        for (uint32_t i = 236; i < 240 + 240; i++) SB(message(0) + i, 0x5A);
        message_variants = {c.text};
        call(POST_STUNT, 0, 42, 3, 1);
        EXPECT_EQ(text_of(line(0, 0)), c.line0);
        EXPECT_EQ(text_of(line(0, 1)), c.line1);
        EXPECT_EQ(text_of(line(0, 2)), "42 POINTS");
        EXPECT_EQ(LBU(message(0) + 236), 0x5Au);
        EXPECT_EQ(LBU(message(0) + 238), 0x5Au);
        EXPECT_EQ(LBU(message(0) + 239), 0x5Au);
        for (uint32_t i = 0; i < 240; i++) ASSERT_EQ(LBU(message(1) + i), 0x5Au) << "player 1's record, byte " << i;
    }
}

TEST_F(HudMessages, ScoreAndUnitLinesAndTheirWordsCutToTheLine) {
    struct line_case {
        uint32_t score, units;
        std::string line2;
    } cases[] = {{0, 3, "x3 TRICKS"}, {0, 1, "x1 TRICK"}, {70000, 2, "4464 POINTS"}, {65535, 2, "-1 POINTS"},
                 {0x10000, 9, "0 POINTS"}};
    for (const line_case& c : cases) {
        call(POST_STUNT, 0, c.score, 1, c.units);
        EXPECT_EQ(text_of(line(0, 2)), c.line2) << c.score;
        EXPECT_EQ(LW(message(0) + 16), c.score);
    }
    // A long word from the text file is cut to the line's 39 characters.
    std::string word(100, 'W');
    plant_line(217, word);
    SB(message(0) + 236, 0x77);
    call(POST_STUNT, 0, 12, 1, 1);
    EXPECT_EQ(text_of(line(0, 2)), "12 " + word.substr(0, 36));
    EXPECT_EQ(LBU(message(0) + 236), 0x77u);
}

TEST_F(HudMessages, TheStuntPostsChargeGainIsCutAtTenAndRestartsTheFall) {
    SB(actor(0) + A_CHARGES, 8);
    SB(charge(0) + 8, 1);
    set_clock(4321);
    call(POST_STUNT, 0, 10, 1, 5);
    EXPECT_EQ(LW(charge(0)), 4321u);
    EXPECT_EQ(LBU(charge(0) + 4), 8u);
    EXPECT_EQ(LBU(charge(0) + 5), 2u);
    EXPECT_EQ(LBU(charge(0) + 6), 9u);
    EXPECT_EQ(LBU(charge(0) + 7), 1u);
    EXPECT_EQ(LBU(charge(0) + 8), 0u) << "the stunt post clears the lamp's phase";
    EXPECT_EQ(LBU(message(0) + 237), 1u);
    EXPECT_EQ(LW(message(0) + 4), 0u);
    // The pick-up's gain leaves the phase and ignores players at or above the HUD count.
    SB(charge(0) + 8, 1);
    SB(actor(0) + A_CHARGES, 3);
    set_clock(5000);
    call(POST_CHARGE, 0, 0x101);
    EXPECT_EQ(LW(charge(0)), 5000u);
    EXPECT_EQ(LBU(charge(0) + 4), 3u);
    EXPECT_EQ(LBU(charge(0) + 5), 1u);
    EXPECT_EQ(LBU(charge(0) + 8), 1u);
    std::vector<uint8_t> before = guest_read(CHARGES, 24);
    call(POST_CHARGE, 1, 1);
    call(POST_CHARGE, 5, 1);
    EXPECT_EQ(guest_read(CHARGES, 24), before);
    SB(PLAYER_COUNT, 2);
    SB(PLAYER_ACTOR + 1, 1);
    call(POST_CHARGE, 1, 1);
    EXPECT_EQ(LW(charge(1)), 5000u);
}

TEST_F(HudMessages, SplitScreenKeepsOnlyTheScoreLine) {
    SB(PLAYER_COUNT, 2);
    SB(PLAYER_ACTOR + 1, 1);
    message_variants = {"FLIP"};
    for (uint32_t p = 0; p < 2; p++) {
        call(POST_STUNT, p, 99, 1, 1);
        EXPECT_EQ(text_of(line(p, 0)), "");
        EXPECT_EQ(text_of(line(p, 1)), "");
        EXPECT_EQ(text_of(line(p, 2)), "99 POINTS");
        for (uint32_t k = 0; k < 3; k++) {
            EXPECT_EQ(entry_word(p, 2 * k, E_Y), (p == 0 ? 54 : 160) + 20 * (int32_t)k);
            EXPECT_EQ(LHU(slide(p, 2 * k) + E_CLIP_RIGHT), 260u);
        }
        EXPECT_NE(LHU(slide(p, 2) + E_WIDTH), 0u) << "measured before the lines were emptied";
        call(POST_STUNT, p, 0, 1, 2);
        EXPECT_EQ(text_of(line(p, 2)), "") << "a stunt without a score shows nothing";
    }
}

TEST_F(HudMessages, PostersFollowTheOnlineRuleAndTheVariantComesFromTheCosmeticStream) {
    message_variants = {"ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX"};
    // Offline the draw advances the game's seed.
    SW(RANDOM_SEED, 0x1234u);
    mp_cosmetic_rng_seed = 0x5678u;
    call(POST_STUNT, 1, 7, 1, 1);
    EXPECT_NE(LW(RANDOM_SEED), 0x1234u);
    EXPECT_EQ(mp_cosmetic_rng_seed, 0x5678u);
    // Online the remote player's posts change nothing; the local player's land in record 0,
    // its variant drawn from the cosmetic seed, the game's seed as it was.
    go_online(1);
    SH(FLAGS, 0x0D7F);
    SH(ALT_FLAGS, 0x0D7F);
    std::vector<uint8_t> records = guest_read(MESSAGES, 480 + 24);
    SW(RANDOM_SEED, 0x1234u);
    call(POST_STUNT, 0, 7, 1, 1);
    call(POST_LAP, 0, 5000, 1);
    call(POST_CHARGE, 0, 1);
    call(TOGGLE, 0, 1);
    EXPECT_EQ(guest_read(MESSAGES, 480 + 24), records);
    EXPECT_EQ(LHU(FLAGS), 0x0D7Fu) << "the remote player's toggle changed nothing";
    call(POST_STUNT, 1, 7, 1, 1);
    EXPECT_EQ(LW(RANDOM_SEED), 0x1234u);
    uint32_t cosmetic = 0x5678u * 1103515245u + 12345u;
    EXPECT_EQ(mp_cosmetic_rng_seed, cosmetic);
    EXPECT_EQ(text_of(line(0, 1)), message_variants[((cosmetic >> 16) & 0x7FFF) % 6]);
    EXPECT_EQ(LBU(message(0) + 237), 1u);
    set_clock(2500);
    call(POST_LAP, 1, 61230, 1);
    EXPECT_EQ(LW(message(0) + 8), 61230u);
    EXPECT_EQ(LW(message(0) + 12), 2500u);
    EXPECT_EQ(LBU(message(0) + 238), 1u);
    EXPECT_EQ(LBU(message(0) + 239), 1u);
    EXPECT_EQ(LBU(message(1) + 238), 0u);
}

TEST_F(HudMessages, ALapPostReplacesARunningOne) {
    set_clock(1000);
    call(POST_LAP, 1, 61230, 1);
    set_clock(3000);
    call(POST_LAP, 1, 0x10000 + 59000, 0x102);
    EXPECT_EQ(LW(message(1) + 8), 0x10000u + 59000);
    EXPECT_EQ(LW(message(1) + 12), 3000u);
    EXPECT_EQ(LBU(message(1) + 238), 1u);
    EXPECT_EQ(LBU(message(1) + 239), 2u);
}

TEST_F(HudMessages, TextWidthMeasuresEveryCharacterWithItsPairAndSpacing) {
    struct width_case {
        std::string text;
        uint32_t spacing, width;
    } cases[] = {{"", 0, 0}, {"AV", 0, 4 - 3 + 5 + 1}, {"AV", 2, 4 - 3 - 2 + 5 + 1 - 2}, {"A", 200, (4u + 1 - 200) & 0xFFFF},
                 {"AV", 0x102, 4 - 3 - 2 + 5 + 1 - 2}};
    for (const auto& c : cases) {
        guest_write_string(TEXT_AREA, c.text);
        EXPECT_EQ(call(TEXT_WIDTH, TEXT_AREA, c.spacing), c.width) << c.text << " " << c.spacing;
    }
    EXPECT_EQ(calls("width"), (std::vector<std::string>{"width A", "width V", "width A", "width V", "width A",
                                                        "width A", "width V"}));
}

TEST_F(HudMessages, TheToggleHidesAndRestoresTheElementsAndEndsAStuntMessage) {
    SH(FLAGS, 0x0D7F);
    SH(ALT_FLAGS, 0x0D7F);
    struct press {
        uint32_t value, flags;
    } presses[] = {{1, 0}, {1, 0}, {0, 0}, {2, 0x0D7F}, {0, 0x0D7F}, {0, 0x0D7F}, {0x101, 0}};
    for (const press& p : presses) {
        for (uint32_t i = 0; i < 6; i++) SB(slide(0, i) + E_DONE, 0);
        uint8_t before = LBU(TOGGLE_STATE);
        call(TOGGLE, 0, p.value);
        EXPECT_EQ(LHU(FLAGS), p.flags) << p.value;
        EXPECT_EQ(LBU(TOGGLE_STATE), p.value & 0xFF);
        bool changed = before != (p.value & 0xFF);
        for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(LBU(slide(0, i) + E_DONE), changed ? 1u : 0u) << i;
    }
    EXPECT_EQ(LHU(ALT_FLAGS), 0x0D7Fu);
    EXPECT_EQ(LHU(FLAGS + 2), 0u) << "player 1 untouched";
}

TEST_F(HudMessages, TheWrongWayWarningBlinksAndLingersTwoHundredMilliseconds) {
    struct frame {
        uint32_t clock;
        bool flag, drawn, shown;
    } frames[] = {{1000, true, true, true},   {1499, true, true, true},   {1500, true, false, true},
                  {2000, true, true, true},   {2150, false, true, true},  {2200, false, true, true},
                  {2201, false, false, false}, {2300, false, false, false}};
    for (const frame& f : frames) {
        SCOPED_TRACE(f.clock);
        SB(actor(0) + A_WRONG_WAY, f.flag);
        set_clock(f.clock);
        clear();
        call(WRONG_WAY, 0);
        EXPECT_EQ(text_on(18), f.drawn ? "WRONG WAY" : "");
        EXPECT_EQ(LBU(message(0) + 236), f.shown ? 1u : 0u);
    }
    EXPECT_EQ(LW(message(0)), 2000u) << "the last frame that saw the flag";
    // Drawn from x 94 with each advance and pair's kerning, in red; the lower half for player 1.
    SB(PLAYER_COUNT, 2);
    SB(PLAYER_ACTOR + 1, 1);
    SB(actor(1) + A_WRONG_WAY, 1);
    plant_line(216, "AVA");
    clear();
    call(WRONG_WAY, 1);
    EXPECT_EQ(xs_on(124), (std::vector<int32_t>{94, 95, 100}));
    for (const glyph& g : glyphs) EXPECT_TRUE(g.r == 255 && g.g == 0 && g.b == 0) << g;
}

TEST_F(HudMessages, AWrongWayLineWithConversionsIsShownAsTextAndCutToItsBuffer) {
    SB(actor(0) + A_WRONG_WAY, 1);
    plant_line(216, "%n%s 50%% %d");
    static int formats;
    formats = 0;
    void (*format)(void) = *psx_slot(SPRINTF);
    sandbox_fake(SPRINTF, [format](const sandbox_args& a) {
        formats++;
        for (int i = 0; i < 4; i++) R[4 + i] = a.a[i];
        format();
    });
    call(WRONG_WAY, 0);
    EXPECT_EQ(text_on(18), "%n%s 50% %d");
    EXPECT_EQ(formats, 0) << "the line is no format";
    plant_line(216, std::string(40, 'Z'));
    clear();
    call(WRONG_WAY, 0);
    EXPECT_EQ(text_on(18), std::string(23, 'Z'));
}

// The stunt post over its landed neighbours: the race session's real stunt name routine (a
// wording drawn by the engine's random service and printed through the stunt text format) and
// the widgets' real pair tables for the kerning of the measure.
class HudMessagesOverTheirNeighbours : public HudMessages {
protected:
    static constexpr uint32_t STUNT_TEXTS = 0x800BF114u, PAIR_GROUPS = 0x800BEFE0u, HIGHEST_GROUP = 0x800D1014u;
    static constexpr uint32_t PAIRS = 0x80094000u, STUNT = 7;
    const std::string sixty = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGH";
    const std::vector<std::string> wordings = {"FLIP", sixty, "SPIN"};
    std::vector<uint32_t> draws; // what each draw of the random service answered

    void SetUp() override {
        functable_restore();
        void (*name)(void) = *psx_slot(MESSAGE_TEXT);
        void (*kerning_lookup)(void) = *psx_slot(KERNING);
        void (*random)(void) = *psx_slot(RANDOM_BELOW);
        HudMessages::SetUp();
        functable_override(MESSAGE_TEXT, name);
        functable_override(KERNING, kerning_lookup);
        sandbox_fake(RANDOM_BELOW, [this, random](const sandbox_args& a) {
            R[4] = a.a[0];
            random();
            draws.push_back(R[2]);
        });
        SW(ENGINE_TABLE + 4, RANDOM_BELOW);
        // Stunt 7 has three wordings, text lines 240, 241 and 242.
        SB(STUNT_TEXTS + 14 * STUNT, 3);
        for (uint32_t k = 0; k < 3; k++) {
            SH(STUNT_TEXTS + 14 * STUNT + 2 + 2 * k, 240 + k);
            plant_line(240 + k, wordings[k]);
        }
        guest_data_plant_string("stunt_text_format", "%s");
        // Group 0: "AV" kerns by -3, "W" before the end of a text by +2.
        SW(HIGHEST_GROUP, 0);
        SW(PAIR_GROUPS, PAIRS);
        SH(PAIR_GROUPS + 4, 1); // entries 0 and 1
        guest_write_words(PAIRS, {PAIRS + 16, 0x00014100u, PAIRS + 20, 0x00015700u}); // 'A' and 'W', active, one pair
        SB(PAIRS + 16, 'V');
        SB(PAIRS + 17, (uint8_t)-3);
        SB(PAIRS + 20, 0);
        SB(PAIRS + 21, 2);
    }
    // Lines 0 and 1 as the post leaves them for wording k.
    std::pair<std::string, std::string> lines_of(uint32_t k) const {
        if (wordings[k].size() > 40) return {wordings[k].substr(0, 39), wordings[k].substr(39)};
        return {"", wordings[k]};
    }
};

TEST_F(HudMessagesOverTheirNeighbours, EachPostDrawsOneWordingFromTheGamesSeedOffline) {
    SW(RANDOM_SEED, 0x2468ACE1u);
    mp_cosmetic_rng_seed = 0x5678u;
    std::vector<uint32_t> seen;
    for (int post = 0; post < 12; post++) {
        SCOPED_TRACE(post);
        uint32_t seed = LW(RANDOM_SEED);
        call(POST_STUNT, 0, 500, STUNT, 2);
        ASSERT_EQ(draws.size(), (size_t)post + 1) << "one draw a post";
        uint32_t k = draws.back();
        ASSERT_LT(k, 3u);
        seen.push_back(k);
        EXPECT_NE(LW(RANDOM_SEED), seed);
        EXPECT_EQ(text_of(line(0, 0)), lines_of(k).first);
        EXPECT_EQ(text_of(line(0, 1)), lines_of(k).second);
        EXPECT_EQ(text_of(line(0, 2)), "500 POINTS");
    }
    EXPECT_EQ(mp_cosmetic_rng_seed, 0x5678u);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()) - seen.begin(), 3) << "every wording drawn in twelve posts";
}

TEST_F(HudMessagesOverTheirNeighbours, OnlineTheWordingComesFromTheCosmeticSeed) {
    go_online(0);
    SW(RANDOM_SEED, 0x2468ACE1u);
    mp_cosmetic_rng_seed = 0x5678u;
    call(POST_STUNT, 1, 500, STUNT, 2);
    EXPECT_TRUE(draws.empty()) << "the other machine's player draws nothing";
    for (int post = 0; post < 4; post++) {
        uint32_t cosmetic = mp_cosmetic_rng_seed;
        call(POST_STUNT, 0, 500, STUNT, 2);
        ASSERT_EQ(draws.size(), (size_t)post + 1);
        EXPECT_EQ(LW(RANDOM_SEED), 0x2468ACE1u) << "the game's seed is both machines' and stays";
        EXPECT_NE(mp_cosmetic_rng_seed, cosmetic);
        EXPECT_EQ(text_of(line(0, 1)), lines_of(draws.back()).second);
    }
}

TEST_F(HudMessagesOverTheirNeighbours, TheMeasureTakesThePairTablesKerning) {
    struct width_case {
        std::string text;
        uint32_t spacing, width;
    } cases[] = {{"AV", 0, width0('A') - 3 + width0('V')},
                 {"VA", 0, width0('V') + width0('A')},
                 {"AVW", 1, width0('A') - 3 - 1 + width0('V') - 1 + width0('W') + 2 - 1},
                 {"WA", 0, width0('W') + width0('A')}};
    for (const auto& c : cases) {
        guest_write_string(TEXT_AREA, c.text);
        EXPECT_EQ(call(TEXT_WIDTH, TEXT_AREA, c.spacing), c.width) << c.text;
    }
}

} // namespace

// The HUD's readouts on the world's real glyph and colour services: the element selector for
// one and two players (every element's glyphs, the split-screen positions, online single
// screen), the lap-time message's blink and expiry against the lap counter, the remaining
// and lap times, the right-aligned score, the hidden position, the held icon, the speed
// mapping, and the ten-segment gauge over a scripted race clock.
#include <gtest/gtest.h>

#include "tests/recomp/game_hud_support.h"
#include "tests/support/guest_data.h"
#include "tests/support/param_print.h"

using namespace hud_test;

namespace {

// The digit font's code of a character under the tests' table.
uint32_t code_of(char c) {
    // Digits take codes 14 to 23, so '5' is 19. Code 27 is left out because the lap counter draws
    // that glyph by number, not as a character.
    if (c >= '0' && c <= '9') return 14 + (uint32_t)(c - '0');
    if (c == ':') return 24;
    if (c == '.') return 25;
    if (c == '-') return 26;
    if (c == '/') return 28;
    return (uint8_t)c;
}

// The glyphs of a text in font 1 at the x positions given, on line y, layer 1.
void add_row(std::vector<glyph>& v, const std::string& text, std::vector<int32_t> xs, int32_t y) {
    // A failed ASSERT leaves only this helper, not the test; it keeps the loop from reading past
    // the end of xs when a row has too few positions.
    ASSERT_EQ(text.size(), xs.size());
    for (size_t i = 0; i < text.size(); i++) v.push_back(at(1, code_of(text[i]), xs[i], y, 1));
}

// Gives both actors the same readings except for the position, and maps HUD player p to actor p,
// so a difference between two players' glyphs comes from layout or position alone. Tests override
// single values and then call elements().
class HudReadouts : public HudTest {
protected:
    void SetUp() override {
        HudTest::SetUp();
        for (uint32_t a = 0; a < 2; a++) {
            SW(actor(a) + A_SPEED, 4000000); // shows 69
            SB(actor(a) + A_ICON, 5);
            // Stored from 0 and shown from 1, like the lap count below: lap value 1 of 5 is drawn
            // as 2/5.
            SB(actor(a) + A_POSITION, a);
            SB(actor(a) + A_LAPS, 1);
            SW(actor(a) + A_LAP_CROSSING + 4, 30000);
            SW(actor(a) + A_SCORE, 1234);
        }
        for (uint32_t p = 0; p < 2; p++) SB(PLAYER_ACTOR + p, p);
        SB(RACER_COUNT, 4);
        SB(LAP_TOTAL, 5);
        set_clock(95430); // the lap has run 65430 ms
    }
    void elements(uint32_t p, uint32_t flags) {
        // The flags choose which elements the selector draws. Clearing after that lets one test
        // call elements() repeatedly without collecting the glyphs of earlier frames.
        SH(FLAGS + 2 * p, flags);
        clear();
        EXPECT_EQ(call(SELECTOR, p), 1u);
    }
};

struct layout_case {
    const char* what;
    uint32_t players;
    bool online;
    uint32_t p;
    int32_t upper, lower; // how far the upper and lower elements move
};
SK_PRINT_CASE(layout_case, what)

class HudLayout : public HudReadouts, public ::testing::WithParamInterface<layout_case> {};

TEST_P(HudLayout, EveryElementsGlyphsAtItsPlace) {
    const layout_case& c = GetParam();
    SB(PLAYER_COUNT, c.players);
    if (c.online) go_online(0);
    elements(c.p, 0x0D7F); // speed, race time, lap counter, position, held icon, gauge
    const int32_t u = c.upper, l = c.lower;
    std::vector<glyph> want;
    // The vector comparison fixes the drawing order as well as the places: each panel (layer 2)
    // comes before its text (layer 1).
    want.push_back(at(1, 2, 4, 21 + u, 2));
    // Speed digits are 12 wide and centred on x 40, so two of them start at 28. In the other rows
    // a digit advances 13, ':' and '.' 7 and '/' 9.
    add_row(want, "69", {28, 40}, 18 + u);
    want.push_back(at(1, 5 + 2, 314, 178 + l, 2));
    want.push_back(at(1, 3, 259, 21 + u, 2));
    add_row(want, "1:05.43", {263, 276, 283, 296, 309, 316, 329}, 18 + u);
    want.push_back(at(1, 2, 315, 215 + l, 2));
    add_row(want, std::to_string(c.p + 1) + "/4", {319, 332, 341}, 212 + l);
    want.push_back(at(1, 0, 276, 35 + u, 2));
    want.push_back(at(1, 27, 284, 32 + u, 1));
    add_row(want, "2/5", {320, 333, 342}, 32 + u);
    EXPECT_EQ(glyphs_of(1), want);
    // The gauge comes last.
    ASSERT_FALSE(glyphs_of(2).empty());
    EXPECT_EQ(glyphs.back().font, 2u);
    // Colours: the leader's position in yellow, the others' in green; the speed in cyan.
    for (const glyph& g : glyphs_of(1)) {
        // The race time shares this line but starts at x 263, so x < 100 picks out the speed
        // digits. Cyan has two full channels, hence 510.
        if (g.y == 18 + u && g.x < 100) {
            EXPECT_EQ(g.r + g.g + g.b, 510u) << g;
        }
        if (g.y == 212 + l) {
            EXPECT_EQ(g.r, c.p == 0 ? 255u : 0u) << g;
        }
    }
}

// Player 0's lower elements move up by 108 and player 1's upper ones down by 106, which puts them
// on lines such as 212 - 108 = 104 and 18 + 106 = 124. Going online cancels both shifts even with
// a count of 2.
const layout_case LAYOUT_CASES[] = {
    {"one player", 1, false, 0, 0, 0},
    {"split screen, player 0", 2, false, 0, 0, -108},
    {"split screen, player 1", 2, false, 1, 106, 0},
    {"online with two HUD players: single screen", 2, true, 1, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Players, HudLayout, ::testing::ValuesIn(LAYOUT_CASES));

TEST_F(HudReadouts, ScoreRaceShowsTheRemainingTimeAndTheScoreRightAligned) {
    SB(PLAYER_COUNT, 2);
    // Flag 0x0200 gives the remaining time although the race is not marked as timed.
    SB(TIMED_RACE, 0);
    SW(ALLOWANCE, 120000);
    SW(actor(1) + A_START, 500);
    elements(1, 0x0200);
    std::vector<glyph> want;
    want.push_back(at(1, 3, 259, 127, 2));
    add_row(want, "0:25.07", {263, 276, 283, 296, 309, 316, 329}, 124); // 120000 + 500 - 95430
    want.push_back(at(1, 3, 259, 141, 2));
    // Digits are emitted from the last one leftwards, starting at x 342 and stepping back 13, so
    // the expected list runs 4, 3, 2, 1.
    for (auto [c, x] : std::vector<std::pair<char, int32_t>>{{'4', 342}, {'3', 329}, {'2', 316}, {'1', 303}})
        want.push_back(at(1, code_of(c), x, 138, 1));
    EXPECT_EQ(glyphs_of(1), want);
    // A negative score: each glyph's own advance is taken after it, leftwards.
    SW(actor(1) + A_SCORE, (uint32_t)-56);
    clear();
    // Called directly, the score takes its vertical shift as the second argument: with 0 the panel
    // sits at y 35, not at the split-screen 141 used above.
    call(SCORE, 1, 0);
    want = {at(1, 3, 259, 35, 2), at(1, code_of('6'), 342, 32, 1), at(1, code_of('5'), 329, 32, 1),
            at(1, code_of('-'), 316, 32, 1)};
    EXPECT_EQ(glyphs_of(1), want);
}

TEST_F(HudReadouts, RaceTimeIsTheAllowanceLeftInATimedRaceAndZeroOnceItIsSpent) {
    SB(PLAYER_COUNT, 1);
    SB(TIMED_RACE, 1);
    SW(ALLOWANCE, 90000);
    SW(actor(0) + A_START, 100);
    elements(0, 0x0002);
    std::vector<glyph> want{at(1, 3, 259, 21, 2)};
    add_row(want, "0:00.00", {263, 276, 283, 296, 309, 316, 329}, 18); // 90100 - 95430 < 0
    EXPECT_EQ(glyphs_of(1), want);
    SW(ALLOWANCE, 100000);
    elements(0, 0x0002);
    want = {at(1, 3, 259, 21, 2)};
    // 100000 + 100 - 95430 leaves 4670 ms; the hundredths are cut, not rounded.
    add_row(want, "0:04.67", {263, 276, 283, 296, 309, 316, 329}, 18);
    EXPECT_EQ(glyphs_of(1), want);
    // The lap time is not clamped: a clock below the lap's start wraps.
    SB(TIMED_RACE, 0);
    set_clock(500);
    SW(actor(0) + A_LAP_CROSSING + 4, 1000);
    elements(0, 0x0002);
    want = {at(1, 3, 259, 21, 2)};
    // 500 - 1000 wraps to 4294966796 ms, which is 71582 minutes, 46 seconds and 79 hundredths. The
    // five minute digits push the rest of the row to the right.
    add_row(want, "71582:46.79",
            {263, 276, 289, 302, 315, 328, 335, 348, 361, 368, 381}, 18);
    EXPECT_EQ(glyphs_of(1), want);
}

TEST_F(HudReadouts, LapMessageBlinksForFiveSecondsAndKeepsTheLapCounterAway) {
    SB(PLAYER_COUNT, 1);
    // In this record +8 holds the lap time to show, +12 the clock at which the message began, +238
    // whether it is running and +239 whether it was a best lap.
    uint32_t rec = message(0);
    SW(rec + 8, 61230);
    SW(rec + 12, 10000);
    SB(rec + 238, 1);
    SB(rec + 239, 1);
    SW(actor(0) + A_LAP_CROSSING + 4, 0); // the lap time is the clock
    // The text is on for 500 ms and off for 500 ms, while its panel stays. At 15000 exactly five
    // seconds have passed and it still shows; at 15001 the running byte is cleared and the lap
    // counter returns in that same frame. The frames must stay in order, because the last one
    // relies on that cleared byte.
    struct frame {
        uint32_t clock;
        bool text, counter, active;
    } frames[] = {
        {10000, true, false, true},  {10499, true, false, true},  {10500, false, false, true},
        {11000, true, false, true},  {15000, true, false, true},  {15001, false, true, false},
        {16000, false, true, false},
    };
    for (const frame& f : frames) {
        SCOPED_TRACE(f.clock);
        set_clock(f.clock);
        elements(0, 0x0006);
        std::vector<glyph> got = glyphs_of(1);
        // Stops the test before the erase below, which would run past the end of a shorter vector.
        ASSERT_GE(got.size(), 8u);
        EXPECT_EQ(got[0], at(1, 3, 259, 21, 2)) << "the lap time's panel";
        got.erase(got.begin(), got.begin() + 8); // and its seven glyphs
        std::vector<glyph> rest;
        if (f.active) rest.push_back(at(1, 3, 259, 35, 2));
        if (f.text) add_row(rest, "1:01.23", {263, 276, 283, 296, 309, 316, 329}, 32);
        if (f.counter) {
            rest.push_back(at(1, 0, 276, 35, 2));
            rest.push_back(at(1, 27, 284, 32, 1));
            add_row(rest, "2/5", {320, 333, 342}, 32);
        }
        EXPECT_EQ(got, rest);
        EXPECT_EQ(LBU(rec + 238), f.active ? 1u : 0u);
        if (f.text)
            for (const glyph& g : glyphs_of(1))
                if (g.y == 32) {
                    EXPECT_TRUE(g.r == 255 && g.g == 255 && g.b == 0) << "a best lap in yellow " << g;
                }
    }
    // Not a best lap: red; the panel's v0 while it runs.
    SB(rec + 238, 1);
    SB(rec + 239, 0);
    // The clock still stands at 16000 from the last frame, so this stamp restarts the message with
    // no time elapsed, in the visible half of its blink.
    SW(rec + 12, 16000);
    clear();
    EXPECT_EQ(call(LAP_MESSAGE, 0, 0), 1u);
    ASSERT_EQ(glyphs_of(1).size(), 8u);
    // Index 0 is the panel; index 1 is the first character of the time.
    EXPECT_TRUE(glyphs_of(1)[1].r == 255 && glyphs_of(1)[1].g == 0 && glyphs_of(1)[1].b == 0);
    SB(rec + 238, 0);
    EXPECT_EQ(call(LAP_MESSAGE, 0, 0), 0u);
}

TEST_F(HudReadouts, HiddenPositionHeldIconsAndAStandingCar) {
    SB(PLAYER_COUNT, 1);
    SW(actor(0) + A_FLAGS, 0x4001);
    elements(0, 0x0008);
    EXPECT_TRUE(glyphs.empty()) << "a hidden position draws not even its panel";
    struct icon_case {
        uint32_t icon;
        int code;
    } icons[] = {{0, -1}, {1, 3}, {253, 255}, {254, 0}, {255, 1}};
    for (const auto& c : icons) {
        SB(actor(0) + A_ICON, c.icon);
        elements(0, 0x0010);
        std::vector<glyph> want;
        if (c.code >= 0) want.push_back(at(1, (uint32_t)c.code, 314, 178, 2));
        EXPECT_EQ(glyphs_of(1), want) << c.icon;
    }
    SB(actor(0) + A_AT_REST, 1);
    elements(0, 0x0001);
    // The stored speed is still 4000000, yet a car at rest shows a single 0, centred at 40 - 6 =
    // 34.
    EXPECT_EQ(glyphs_of(1), (std::vector<glyph>{at(1, 2, 4, 21, 2), at(1, 14, 34, 18, 1)}));
}

TEST_F(HudReadouts, SpeedMappingRisesByAQuarterThenBySixTenthsAndStopsAt180) {
    struct speed_case {
        uint32_t in, shown;
    } cases[] = {{0, 0},           {1000000, 17},   {4000000, 69},   {5785365, 100}, {7000000, 126},
                 {9000000, 171},   {9500000, 180},  {20000000, 180}, {0x7FFFFFFF, 180},
                 {(uint32_t)-1000000, (uint32_t)-18}};
    for (const auto& c : cases) EXPECT_EQ(call(SPEED_MAP, c.in), c.shown) << c.in;
    // The readout shows the mapping's low 16 bits, centred on x 40.
    SB(PLAYER_COUNT, 1);
    SW(actor(0) + A_SPEED, 9000000);
    elements(0, 0x0001);
    std::vector<glyph> want{at(1, 2, 4, 21, 2)};
    add_row(want, "171", {22, 34, 46}, 18);
    EXPECT_EQ(glyphs_of(1), want);
}

// ---------------------------------------------------------------------------
// The gauge

class HudGauge : public HudTest {
protected:
    // Plants tables whose values reveal their index: rows step by 3 for one player and by 2 from
    // 50 for two, and segment i has the colour (10i, 20 + i, 30 + i). A wrong row or colour entry
    // therefore shows up in the cap's y or in the checks in frame().
    void SetUp() override {
        HudTest::SetUp();
        std::vector<uint32_t> rows(20), colours(30);
        for (uint32_t i = 0; i < 10; i++) {
            rows[i] = 3 * i + 1;       // one HUD player
            rows[10 + i] = 2 * i + 50; // two
            colours[3 * i] = 10 * i;
            colours[3 * i + 1] = 20 + i;
            colours[3 * i + 2] = 30 + i;
        }
        guest_data_plant_values("gauge_segment_rows", rows);
        guest_data_plant_values("gauge_segment_colours", colours);
        SB(PLAYER_COUNT, 1);
        SB(PLAYER_ACTOR, 0);
        // Read as a signed byte this is -1, meaning no fall is running.
        SB(charge(0) + 6, 0xFF);
    }
    // The gauge at `clock` with `charges`; the segments drawn (indexes), the cap's y and the
    // lamp (1 dark, 2 lit).
    struct drawn {
        std::vector<uint32_t> segments;
        int32_t cap_y;
        uint32_t lamp;
    };
    // Draws one frame and sorts the font 2 glyphs by code: 0 is the cap, 1 and 2 the lamp, and 3 +
    // i segment i. A cap_y of -1 or a lamp of 0 in the result means that part was not drawn. The
    // charge record is left as the gauge changed it, so successive frames continue one animation.
    drawn frame(uint32_t clock, uint32_t charges, uint32_t p = 0, uint32_t split = 0) {
        set_clock(clock);
        SB(actor(actor_of(p)) + A_CHARGES, charges);
        clear();
        call(GAUGE, p, split);
        drawn d{{}, -1, 0};
        for (const glyph& g : glyphs_of(2)) {
            if (g.code >= 3) {
                uint32_t i = g.code - 3;
                d.segments.push_back(i);
                EXPECT_EQ(g.x, 34);
                EXPECT_EQ(g.layer, 2u);
                EXPECT_EQ(g.r, 10 * i);
                EXPECT_EQ(g.g, 20 + i);
                EXPECT_EQ(g.b, 30 + i);
            } else if (g.code == 0) {
                d.cap_y = g.y;
                EXPECT_EQ(g.r + g.g + g.b, 765u) << "the cap in white";
            } else {
                d.lamp = g.code;
                EXPECT_EQ(g.x, 26);
                EXPECT_EQ(g.layer, 1u);
            }
        }
        return d;
    }
    static uint32_t actor_of(uint32_t p) { return LBU(PLAYER_ACTOR + p); }
    // Writes a gain into player 0's charge record: its clock at +0, the steady count before it at
    // +4, the number added at +5 and the fall index at +6, set to 9 for the top segment. The gauge
    // updates these bytes, so a test stamps again before each new case.
    void stamp(uint32_t at, uint32_t before, uint32_t added, uint32_t active = 1) {
        SW(charge(0), at);
        SB(charge(0) + 4, before);
        SB(charge(0) + 5, added);
        SB(charge(0) + 6, 9);
        SB(charge(0) + 7, active);
    }
};

TEST_F(HudGauge, AGainFallsFromIndexNineToItsPlaceAndTheLampFlashesForASecond) {
    using v = std::vector<uint32_t>;
    drawn d = frame(500, 3);
    EXPECT_EQ(d.segments, (v{0, 1, 2}));
    EXPECT_EQ(d.cap_y, 159 + 7);
    EXPECT_EQ(d.lamp, 1u);
    stamp(1000, 3, 2);
    struct step {
        uint32_t clock;
        v segments;
        uint32_t lamp;
    } steps[] = {
        {1000, {0, 1, 2, 9}, 2},    {1099, {0, 1, 2, 9}, 2},          {1100, {0, 1, 2, 8, 9}, 2},
        {1300, {0, 1, 2, 6, 7}, 1}, {1500, {0, 1, 2, 4, 5}, 2},       {1600, {0, 1, 2, 3, 4}, 2},
        {1999, {0, 1, 2, 3, 4}, 1}, {2000, {0, 1, 2, 3, 4}, 1},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.clock);
        d = frame(s.clock, 5);
        EXPECT_EQ(d.segments, s.segments);
        // The cap sits at the row of the highest segment drawn, falling ones included: with index
        // 9 on top it is at 159 + 28 = 187.
        EXPECT_EQ(d.cap_y, (int32_t)(159 + 3 * s.segments.back() + 1));
        EXPECT_EQ(d.lamp, s.lamp);
    }
    EXPECT_EQ((int8_t)LBU(charge(0) + 6), -1) << "the fall ended once the block reached the steady count";
    EXPECT_TRUE(calls("effect").empty()) << "no sound below a full gauge";
}

TEST_F(HudGauge, AFullGaugeBlinksAtTwoHertzAndSoundsAtEveryLitHalf) {
    SW(charge(0), 1000);
    struct step {
        uint32_t clock, lamp;
        bool sound;
    } steps[] = {{2000, 2, true}, {2100, 2, false}, {2250, 1, false}, {2400, 1, false},
                 {2500, 2, true}, {2600, 2, false}, {2750, 1, false}, {3000, 2, true}};
    for (const step& s : steps) {
        SCOPED_TRACE(s.clock);
        drawn d = frame(s.clock, 10);
        EXPECT_EQ(d.segments.size(), 10u);
        EXPECT_EQ(d.lamp, s.lamp);
        EXPECT_EQ(calls("effect"), s.sound ? std::vector<std::string>{"effect 60 1 4096 4096"}
                                            : std::vector<std::string>{});
        // Byte +8 remembers that the current lit half has already sounded. It is set at 2000, so
        // 2100 is silent, and the dark half at 2250 clears it so that 2500 sounds again. The steps
        // depend on this order.
        EXPECT_EQ(LBU(charge(0) + 8), s.lamp == 2 ? 1u : 0u);
    }
    // More than ten: ten segments, and no blinking without a fresh gain.
    drawn d = frame(5000, 12);
    EXPECT_EQ(d.segments, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(d.lamp, 1u);
}

TEST_F(HudGauge, ACountThatChangesDuringTheFall) {
    using v = std::vector<uint32_t>;
    // Grown past steady + added: the fall is not drawn and the record stays.
    stamp(1000, 3, 2);
    drawn d = frame(1100, 7);
    EXPECT_EQ(d.segments, (v{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(LBU(charge(0) + 5), 2u);
    EXPECT_EQ(LBU(charge(0) + 6), 9u);
    // Dropped but above steady: fewer segments fall.
    stamp(1000, 3, 4);
    // Only 5 - 3 = 2 of the 4 added segments are left to fall, and the record's added count is
    // lowered to match.
    d = frame(1100, 5);
    EXPECT_EQ(d.segments, (v{0, 1, 2, 8, 9}));
    EXPECT_EQ(LBU(charge(0) + 5), 2u);
    // Dropped to steady: the fall ends.
    stamp(1000, 3, 4);
    d = frame(1100, 3);
    EXPECT_EQ(d.segments, (v{0, 1, 2}));
    EXPECT_EQ((int8_t)LBU(charge(0) + 6), -1);
    // Nothing at all: the cap at the base and a dark lamp after the flash's second.
    stamp(1000, 0, 0, 0);
    // Has to follow stamp(), which writes 9 here and would start a fall.
    SB(charge(0) + 6, 0xFF);
    d = frame(1100, 0);
    EXPECT_TRUE(d.segments.empty());
    EXPECT_EQ(d.cap_y, 159);
    EXPECT_EQ(d.lamp, 1u);
}

TEST_F(HudGauge, SplitScreenBasesAndRows) {
    SB(PLAYER_COUNT, 2);
    SB(PLAYER_ACTOR + 1, 1);
    SB(actor(1) + A_CHARGES, 2);
    for (uint32_t p = 0; p < 2; p++) {
        drawn d = frame(100, 2, p, 1);
        // With two charges the top index is 1, whose two-player row is 2 * 1 + 50 = 52, so the
        // caps lie at 119 and 227.
        const int32_t base = p == 0 ? 67 : 175;
        EXPECT_EQ(d.segments, (std::vector<uint32_t>{0, 1}));
        EXPECT_EQ(d.cap_y, base + 2 * 1 + 50) << "the two-player row";
        bool lamp_at_base = false;
        // frame() keeps the lamp's code but not its y, so the glyphs are searched again for a dark
        // lamp on the base line.
        for (const glyph& g : glyphs_of(2))
            if (g.code == 1) lamp_at_base = g.y == base;
        EXPECT_TRUE(lamp_at_base) << p;
    }
}

} // namespace

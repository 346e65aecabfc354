// The records page on the real toolkit, pads, translators, fades, state machine and the
// front end's choice and time services, with a scripted random source: the enter, the three
// tables' texts (times as minutes, seconds and hundredths, long names cut), the markers,
// the row and value steps with their walks over open track choices and cups, the cycle
// mode's random tables and staged reveal, profiles without an open track choice (the walks
// and the draws end with the choice kept and a log line), and the page's other steps.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "tests/recomp/game_cup_support.h"
#include "tests/recomp/game_input_support.h"

using namespace cup_test;
using namespace input_test;
using frontend_test::item_view;

namespace {

constexpr uint32_t PROFILE_1 = frontend_test::PROFILE_1, PROFILE_2 = frontend_test::PROFILE_2;
constexpr uint32_t SAVE_BLOCK = frontend_test::SAVE_BLOCK, RANDOM_SERVICE = 0x800145F0u;
constexpr uint32_t TABLES[3] = {4, 964, 1924};

uint32_t slot_at(uint32_t kind, uint32_t e, uint32_t r) { return SAVE_BLOCK + TABLES[kind] + 80 * e + 16 * r; }

class CupRecords : public ::testing::Test {
protected:
    cup_runtime rt;
    std::deque<uint32_t> randoms; // the scripted random numbers
    std::vector<uint32_t> asked;  // the ranges asked for
    void SetUp() override {
        rt.start();
        sandbox_fake(RANDOM_SERVICE, [this](const sandbox_args& a) {
            asked.push_back(a.a[0]);
            uint32_t v = randoms.empty() ? 0 : randoms.front();
            if (!randoms.empty()) randoms.pop_front();
            R[2] = v % a.a[0];
        });
        // Every record slot named and valued after its place.
        for (uint32_t kind = 0; kind < 3; kind++)
            for (uint32_t e = 0; e < (kind == 2 ? 3u : 12u); e++)
                for (uint32_t r = 0; r < 5; r++) {
                    std::string name = std::string(1, (char)('A' + kind)) + std::to_string(e) + "-" + std::to_string(r);
                    guest_write(slot_at(kind, e, r), std::vector<uint8_t>(12, 0).data(), 12);
                    guest_write_string(slot_at(kind, e, r), name);
                    SW(slot_at(kind, e, r) + 12, 1000 * kind + 100 * e + r);
                }
        // Track choices open: 2 and 5 in player 1's profile, 9 in player 2's; 5 has no object.
        SW(PROFILE_1 + frontend_test::PROFILE_TRACKS_AT, (1u << 2) | (1u << 5));
        SW(PROFILE_2 + frontend_test::PROFILE_TRACKS_AT, 1u << 9);
        SW(TRACK_OBJECTS + 4 * 5, 0);
        groups(true, false);
    }
    void TearDown() override { rt.stop(); }
    uint32_t page(void) const { return rt.layouts[27]; }
    static void groups(bool one, bool two) {
        uint32_t tracks = LW(PROFILE_1 + frontend_test::PROFILE_TRACKS_AT) & ~0x180u;
        SW(PROFILE_1 + frontend_test::PROFILE_TRACKS_AT, tracks | (one ? 0x180u : 0));
        SW(PROFILE_1 + frontend_test::PROFILE_CARS_HIGH_AT, two ? 0x40 : 0);
    }
    // The twelve texts of the page.
    std::vector<std::string> texts(void) const {
        std::vector<std::string> t;
        for (uint32_t i = 0; i < 12; i++) t.push_back(item(page(), i).text);
        return t;
    }
    // The markers' target size and y on the plane (marker 0 is object 2, marker 1 object 1).
    std::pair<int32_t, int32_t> marker(uint32_t k) const {
        object_view v = object(page(), k == 0 ? 2 : 1);
        return {v.target_scale, v.y};
    }
};

TEST_F(CupRecords, TheEnterResetsThePageAndItsFirstTableShowsWhole) {
    for (uint32_t a : {RP_ROW, RP_KIND, RP_CHOICE, RP_CUP, RP_CYCLE_ON, RP_CYCLE_FRAMES}) SB(a, 1);
    SB(frontend_test::FADE_LEAVING, 1);
    sandbox_call(RP_ENTER);
    for (uint32_t a : {RP_ROW, RP_KIND, RP_CHOICE, RP_CUP, RP_CYCLE_ON, RP_CYCLE_FRAMES}) EXPECT_EQ(LBU(a), 0u) << a;
    EXPECT_EQ(rt.fe.texture_sets.size(), 1u);
    EXPECT_EQ(rt.fe.texture_sets[0].rfind("RECBG", 0), 0u);
    EXPECT_EQ(LBU(frontend_test::FADE_MODE), 1u);
    EXPECT_EQ(texts(), std::vector<std::string>(12, "")) << "every text emptied";
    EXPECT_EQ(marker(0), std::make_pair(100, plane_y(390)));
    EXPECT_EQ(marker(1), std::make_pair(100, plane_y(390)));
    EXPECT_EQ(object(page(), 2).x, plane_x(30));
    EXPECT_EQ(object(page(), 1).x, plane_x(430));
    EXPECT_EQ(object(page(), 0).target_scale, 100) << "another object is left alone";
    sandbox_call(RP_TEXTS);
    EXPECT_EQ(texts(), (std::vector<std::string>{"KIND A", "TRACK 0", "1 A0-0", "2 A0-1", "3 A0-2", "4 A0-3", "5 A0-4",
                                                 "0", "1", "2", "3", "4"}));
    EXPECT_EQ(item(page(), 0), (item_view{"KIND A", 33, 180, 0, 0, 0, 0, 255, 255, 255}));
    EXPECT_EQ(item(page(), 1), (item_view{"TRACK 0", 33, 240, 0, 0, 0, 0, 255, 255, 255}));
    for (uint32_t r = 0; r < 5; r++) {
        EXPECT_EQ(item(page(), 2 + r).x, 290);
        EXPECT_EQ(item(page(), 7 + r).x, 508);
        EXPECT_EQ(item(page(), 2 + r).y, 155 + 53 * (int32_t)r);
        EXPECT_EQ(item(page(), 7 + r).y, 155 + 53 * (int32_t)r);
    }
}

TEST_F(CupRecords, TheTextsShowTheCurrentKindsEntryWithTimesForTableB) {
    struct row {
        uint32_t kind, choice, cup;
        std::vector<std::string> texts;
    } rows[] = {
        {0, 9, 2, {"KIND A", "TRACK 9", "1 A9-0", "2 A9-1", "3 A9-2", "4 A9-3", "5 A9-4", "900", "901", "902", "903", "904"}},
        {2, 9, 2, {"KIND C", "CUP C", "1 C2-0", "2 C2-1", "3 C2-2", "4 C2-3", "5 C2-4", "2200", "2201", "2202", "2203",
                   "2204"}},
        {1, 3, 0, {"KIND B", "TRACK 3", "1 B3-0", "2 B3-1", "3 B3-2", "4 B3-3", "5 B3-4", "0:01.30", "0:01.30", "0:01.30",
                   "0:01.30", "0:01.30"}},
    };
    for (const row& r : rows) {
        SB(RP_KIND, r.kind);
        SB(RP_CHOICE, r.choice);
        SB(RP_CUP, r.cup);
        sandbox_call(RP_TEXTS);
        EXPECT_EQ(texts(), r.texts) << r.kind;
    }
    // Times: minutes, seconds and hundredths.
    const uint32_t ms[5] = {0, 61234, 59999, 600000, 0xFFFFFFFFu};
    const char* shown[5] = {"0:00.00", "1:01.23", "0:59.99", "10:00.00", "6046:47.29"}; // minutes in 16 bits
    for (uint32_t r = 0; r < 5; r++) SW(slot_at(1, 3, r) + 12, ms[r]);
    SB(RP_KIND, 1);
    sandbox_call(RP_TEXTS);
    for (uint32_t r = 0; r < 5; r++) EXPECT_EQ(item(page(), 7 + r).text, shown[r]) << ms[r];
    // A holder's name without its end within the slot is read within the text's room.
    guest_write(slot_at(1, 3, 0), std::vector<uint8_t>(16, 'X').data(), 16);
    ::testing::internal::CaptureStderr();
    sandbox_call(RP_TEXTS);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(item(page(), 2).text.substr(0, 14), "1 XXXXXXXXXXXX");
}

TEST_F(CupRecords, TimeFormatsArePlainOrGiveTheEmptyTextWithALogLine) {
    // 61234 ms: minutes 1, seconds 1, hundredths 23.
    SW(slot_at(1, 0, 0) + 12, 61234);
    SB(RP_KIND, 1);
    SB(RP_CHOICE, 0);
    struct row {
        const char* format;
        const char* text;
    } rows[] = {
        {"%d:%02d.%02d", "1:01.23"}, {"%3d|%-2d|%+d", "  1|1 |+23"}, {"%d%%%u%i", "1%123"},
        {"%x:%d.%d", ""},            {"%d:%d", ""},                  {"%d:%s.%d", ""},
        {"%d:%10d.%d", ""},          {"%d:%d.%d %d", ""},            {"%d:%d.%", ""},
    };
    for (const row& r : rows) {
        guest_data_plant_string("records_time_format", r.format);
        ::testing::internal::CaptureStderr();
        sandbox_call(RP_TEXTS);
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(item(page(), 7).text, r.text) << r.format;
        EXPECT_EQ(log.find("not a plain text format") != std::string::npos, std::string(r.text).empty())
            << r.format << ": " << log;
    }
}

TEST_F(CupRecords, TheRowsMoveTheMarkersAndTheInputMaskFollowsTheRow) {
    sandbox_call(RP_ENTER);
    sandbox_call(RP_ROW_UP);
    EXPECT_EQ(LBU(RP_ROW), 0u);
    EXPECT_EQ(marker(0).second, plane_y(390));
    sandbox_call(RP_ROW_DOWN);
    EXPECT_EQ(LBU(RP_ROW), 1u);
    EXPECT_EQ(marker(0).second, plane_y(520));
    EXPECT_EQ(marker(1).second, plane_y(520));
    // Row down on the entry row stays but places the markers again.
    frontend_test::call(RP_MARKER, 0, 5, 5, 7);
    sandbox_call(RP_ROW_DOWN);
    EXPECT_EQ(LBU(RP_ROW), 1u);
    EXPECT_EQ(marker(0), std::make_pair(100, plane_y(520)));
    sandbox_call(RP_ROW_UP);
    EXPECT_EQ(LBU(RP_ROW), 0u);
    struct row {
        uint32_t row;
        uint16_t pad;
        std::vector<uint32_t> events;
    } rows[] = {{0, DOWN, {25}},  {0, UP, {}},    {0, LEFT, {46}}, {0, RIGHT, {47}}, {0, TRIANGLE, {74}}, {0, START, {1}},
                {0, CROSS, {}},   {1, UP, {24}},  {1, DOWN, {}},   {1, LEFT, {46}},  {1, CROSS, {}},      {1, 0, {}}};
    for (const row& r : rows) {
        SB(RP_ROW, r.row);
        EXPECT_EQ(cup_runtime::press(r.pad, 0, RP_INPUT), r.events) << r.row << " " << r.pad;
    }
    EXPECT_TRUE(cup_runtime::press(0, DOWN, RP_INPUT).empty()) << "player 2's pad is not read";
    // The named marker: a place only unless both coordinates are negative.
    frontend_test::call(RP_MARKER, 1, 200, 300, 0x150);
    EXPECT_EQ(marker(1), std::make_pair(0x50, plane_y(300)));
    frontend_test::call(RP_MARKER, 1, (uint32_t)-1, (uint32_t)-1, 60);
    EXPECT_EQ(marker(1), std::make_pair(60, plane_y(300)));
    frontend_test::call(RP_MARKER, 1, (uint32_t)-1, 100, 61);
    EXPECT_EQ(object(page(), 1).x, plane_x(-1));
    EXPECT_EQ(marker(1), std::make_pair(61, plane_y(100)));
}

TEST_F(CupRecords, ValueStepsWrapAndWalkOverOpenEntriesOnly) {
    struct row {
        const char* what;
        uint32_t row, kind, choice, cup, step;
        bool one, two;
        uint32_t kind_after, choice_after, cup_after;
    } rows[] = {
        {"previous kind from 0", 0, 0, 4, 1, RP_PREVIOUS, true, false, 2, 4, 1},
        {"next kind from 2", 0, 2, 4, 1, RP_NEXT, true, false, 0, 4, 1},
        {"next kind", 0, 1, 4, 1, RP_NEXT, true, false, 2, 4, 1},
        {"next choice over a choice without an object", 1, 0, 2, 1, RP_NEXT, true, false, 0, 7, 1},
        {"next choice from 11 wraps", 1, 1, 11, 1, RP_NEXT, true, false, 1, 2, 1},
        {"previous choice from 2 wraps past 0", 1, 0, 2, 1, RP_PREVIOUS, true, false, 0, 9, 1},
        {"next cup from 2", 1, 2, 4, 2, RP_NEXT, true, true, 2, 4, 0},
        {"next cup over a closed cup", 1, 2, 4, 0, RP_NEXT, false, true, 2, 4, 2},
        {"previous cup with both closed", 1, 2, 4, 0, RP_PREVIOUS, false, false, 2, 4, 0},
        {"next cup with both closed", 1, 2, 4, 0, RP_NEXT, false, false, 2, 4, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        groups(r.one, r.two);
        SB(RP_ROW, r.row);
        SB(RP_KIND, r.kind);
        SB(RP_CHOICE, r.choice);
        SB(RP_CUP, r.cup);
        sandbox_call(r.step);
        EXPECT_EQ(LBU(RP_KIND), r.kind_after);
        EXPECT_EQ(LBU(RP_CHOICE), r.choice_after);
        EXPECT_EQ(LBU(RP_CUP), r.cup_after);
    }
}

TEST_F(CupRecords, WithoutAnOpenTrackChoiceTheWalksAndDrawsKeepTheChoiceAndSaySo) {
    // Group 1's bits are tracks 7 and 8: without them nothing is open.
    groups(false, false);
    SW(PROFILE_1 + frontend_test::PROFILE_TRACKS_AT, 0);
    SW(PROFILE_2 + frontend_test::PROFILE_TRACKS_AT, 1u << 5); // open, but without an object
    SB(RP_ROW, 1);
    SB(RP_KIND, 0);
    SB(RP_CHOICE, 6);
    ::testing::internal::CaptureStderr();
    sandbox_call(RP_NEXT);
    sandbox_call(RP_PREVIOUS);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(LBU(RP_CHOICE), 6u);
    EXPECT_NE(log.find("no track choice is open"), std::string::npos) << log;
    // The random table: kind 1, then the draws; with nothing open the choice stays too.
    SW(PROFILE_2 + frontend_test::PROFILE_TRACKS_AT, 0);
    randoms = {1};
    asked.clear();
    ::testing::internal::CaptureStderr();
    sandbox_call(RP_RANDOM);
    log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(LBU(RP_KIND), 1u);
    EXPECT_EQ(LBU(RP_CHOICE), 6u);
    EXPECT_NE(log.find("no track choice is open"), std::string::npos) << log;
    ASSERT_GT(asked.size(), 2u);
    EXPECT_EQ(asked[0], 3u);
    EXPECT_LE(asked.size(), 1u + 64u) << "the draws are bounded";
    // A choice open only after the draws: the walk from the last draw finds it.
    SW(PROFILE_2 + frontend_test::PROFILE_TRACKS_AT, 1u << 3);
    randoms = {0};
    for (int i = 0; i < 100; i++) randoms.push_back(11); // every draw lands on closed choice 11
    sandbox_call(RP_RANDOM);
    EXPECT_EQ(LBU(RP_KIND), 0u);
    EXPECT_EQ(LBU(RP_CHOICE), 3u);
}

TEST_F(CupRecords, TheCycleDrawsRandomTablesAndRevealsTheirEntriesTickByTick) {
    sandbox_call(RP_ENTER);
    // The draw: kind 0, then choices 4 (closed), 11 (closed), 5 (open, no object: the draw
    // does not ask for one).
    randoms = {0, 4, 11, 5};
    asked.clear();
    sandbox_call(RP_CYCLE_START);
    EXPECT_EQ(asked, (std::vector<uint32_t>{3, 12, 12, 12}));
    EXPECT_EQ(LBU(RP_KIND), 0u);
    EXPECT_EQ(LBU(RP_CHOICE), 5u);
    EXPECT_EQ(LBU(RP_CYCLE_ON), 1u);
    EXPECT_EQ(LBU(RP_CYCLE_FRAMES), 0u);
    // A second start keeps the table.
    asked.clear();
    sandbox_call(RP_CYCLE_START);
    EXPECT_TRUE(asked.empty());
    // The reveal: none at count 0, slots 0..k-1 at count k, all from 5.
    for (uint32_t k = 0; k <= 6; k++) {
        SCOPED_TRACE(k);
        sandbox_call(RP_TEXTS);
        std::vector<std::string> t = texts();
        EXPECT_EQ(t[0], "KIND A");
        EXPECT_EQ(t[1], "TRACK 5");
        for (uint32_t r = 0; r < 5; r++) {
            bool shown = r < k;
            EXPECT_EQ(t[2 + r], shown ? std::to_string(r + 1) + " A5-" + std::to_string(r) : "-") << r;
            EXPECT_EQ(t[7 + r], shown ? std::to_string(500 + r) : "-") << r;
        }
        sandbox_call(RP_CYCLE_TICK);
    }
    EXPECT_EQ(LBU(RP_CYCLE_FRAMES), 7u);
    // Count 39 ticks to 40: a new table (kind 2, cup 1 open) and the count from 0.
    SB(RP_CYCLE_FRAMES, 39);
    randoms = {2, 1};
    asked.clear();
    sandbox_call(RP_CYCLE_TICK);
    EXPECT_EQ(asked, (std::vector<uint32_t>{3, 3}));
    EXPECT_EQ(LBU(RP_KIND), 2u);
    EXPECT_EQ(LBU(RP_CUP), 1u);
    EXPECT_EQ(LBU(RP_CHOICE), 5u) << "the other entry keeps its value";
    EXPECT_EQ(LBU(RP_CYCLE_FRAMES), 0u);
    sandbox_call(RP_TEXTS);
    EXPECT_EQ(texts()[1], "CUP B");
    EXPECT_EQ(texts()[2], "-");
    // Stopped: the tick counts nothing and every slot shows.
    sandbox_call(RP_CYCLE_STOP);
    EXPECT_EQ(LBU(RP_CYCLE_ON), 0u);
    sandbox_call(RP_CYCLE_TICK);
    EXPECT_EQ(LBU(RP_CYCLE_FRAMES), 0u);
    sandbox_call(RP_TEXTS);
    EXPECT_EQ(texts()[6], "5 C1-4");
    // A closed cup is drawn again: cup 2 closed, then cup 0.
    groups(false, false);
    randoms = {2, 2, 2, 0};
    sandbox_call(RP_RANDOM);
    EXPECT_EQ(LBU(RP_CUP), 0u);
}

TEST_F(CupRecords, TheDrawLeaveAndSmallStepsOfThePage) {
    rt.fe.draws.clear();
    rt.trace(0x800867CCu, "caption", 1);
    SB(RP_ROW, 1);
    sandbox_call(RP_DRAW);
    SB(frontend_test::FADE_LEAVING, 1);
    sandbox_call(RP_DRAW);
    ASSERT_EQ(rt.fe.draws.size(), 2u);
    EXPECT_EQ(rt.fe.draws[0].layout, page());
    EXPECT_EQ(rt.fe.draws[0].item, 1u) << "the entry name pulses on row 1";
    EXPECT_EQ(rt.fe.draws[0].option, ~0u);
    EXPECT_EQ(rt.fe.draws[0].hidden, 0u);
    EXPECT_EQ(rt.fe.draws[1].hidden, 1u);
    EXPECT_EQ(rt.take_calls(), std::vector<std::string>{"caption " + std::to_string((int32_t)0x800C2744u)})
        << "the caption only while the texts show";
    rt.trace(0x800831BCu, "slide", 1);
    rt.trace(0x800831ECu, "remeasure", 1);
    SB(frontend_test::FADE_MODE, 0);
    sandbox_call(RP_LEAVE);
    EXPECT_EQ(LBU(frontend_test::FADE_MODE), 2u);
    sandbox_call(RP_REMEASURE);
    EXPECT_EQ(rt.take_calls(), (std::vector<std::string>{"slide " + std::to_string((int32_t)page()),
                                                          "remeasure " + std::to_string((int32_t)page())}));
    rt.fe.rt.set_clock(8642);
    sandbox_call(RP_MOTION);
    EXPECT_EQ(LW(TRANSITION_CLOCKS + 4 * 27), 8642u);
    sandbox_call(RP_DONE);
    EXPECT_EQ(cup_runtime::take_posts(), std::vector<uint32_t>{10});
    std::vector<uint8_t> before = guest_read(0x800D1100u, 0x1800);
    sandbox_call(RP_NOTHING);
    EXPECT_EQ(guest_read(0x800D1100u, 0x1800), before);
}

} // namespace

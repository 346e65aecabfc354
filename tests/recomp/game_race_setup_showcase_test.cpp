// The unlock showcase over the new-unlock words, a layout of four text items, the real model
// registry, turntable and layout steps, a scripted frame clock and doubles of the car module's
// and the showcase's services: the cup-win award with its grants and the next cup, the
// decision, the items in lowest-bit order with their event pairs, the auto-advance and the
// model request on the shared clock, the model load, the draw step and the release.
#include <gtest/gtest.h>

#include "tests/recomp/game_race_setup_support.h"

using namespace race_setup_test;

namespace {

constexpr uint32_t P1 = frontend_test::PROFILE_1, P2 = frontend_test::PROFILE_2;
constexpr uint32_t SYSTEM = frontend_test::SYSTEM_TABLE, SAVE = frontend_test::SAVE_BLOCK;
// The first two are arrays of guest pointers that SetUp fills with the test layout and the cup
// names. CUP_WON is a byte flag that the award consumes.
constexpr uint32_t LAYOUT_TABLE = 0x800C24E8u, CUP_NAMES = 0x80138E44u, CUP_WON = 0x800D1168u;
// SHOWN is the first of five signed bytes: player 1's car and track choice, player 2's car and
// track choice, and the cup, with -1 for none. ITEM_CLOCK holds when the item came up,
// REQUEST_CLOCK when a model was last asked for.
constexpr uint32_t SHOWN = 0x800D27E9u, ITEM_CLOCK = 0x800D27CCu, REQUEST_CLOCK = 0x800D279Cu;
constexpr uint32_t MODEL_READY = 0x800D2794u, MODEL_PENDING = 0x800D2796u, PICTURE_SHOWN = 0x800D2798u;
constexpr uint32_t CAR_PARAMS = 0x80138EB4u;
// The showcase's routines.
constexpr uint32_t AWARD = 0x80099AB8u, DECIDE = 0x80099C7Cu, LOWEST_BIT = 0x80099D18u, ENTER = 0x80099D88u;
constexpr uint32_t ADVANCE = 0x80099DC4u, REQUEST = 0x80099E10u, MODEL_LOAD = 0x80099EB8u, RELEASE = 0x80099F84u;
constexpr uint32_t PICTURE = 0x8009A05Cu, TURNTABLE = 0x8009A0ACu, NEXT = 0x8009A170u, PROMPT = 0x8009A7C4u;
constexpr uint32_t REMEASURE_1 = 0x8009A824u, REMEASURE_2 = 0x8009A84Cu, MOTION = 0x8009A874u, DRAW = 0x8009A89Cu;
constexpr uint32_t INPUT = 0x8009AA28u, LEAVE = 0x8009AAA4u, NOTHING = 0x8009AAD4u;
// The services the doubles stand in for (the car module's and the showcase's).
constexpr uint32_t DOUBLED[] = {36, 40, 44, 48, 72, 132, 136, 140, 172, 176};
// The double for an offset sits at this address plus the offset, so 132 gives 0x80015C84. The
// offsets differ, and so do the addresses, which lets one loop install them all.
constexpr uint32_t DOUBLE_AT = 0x80015C00u;

// The tests plant bits in the new-unlock words and then drive the steps one by one. NEXT takes the
// next item into the SHOWN bytes, and the later steps (advance, request, load, draw, input,
// release) act on what is shown there, so it has to run before them. Service calls are logged as
// text in services and events through the front end's posted list. Time moves just when a test
// sets the clock.
class UnlockShowcase : public RaceSetupTest {
protected:
    widgets_test::guest_builder b;
    uint32_t layout = 0;
    std::vector<std::string> services; // "+132 0 <name>" ...
    // The answer of service +48, which steps a model load: 0 means still loading, non-zero means
    // finished.
    uint32_t load_step_answer = 0;

    void SetUp() override {
        RaceSetupTest::SetUp();
        widgets_test::layout_spec spec;
        for (int i = 0; i < 4; i++) spec.items.push_back({"ITEM" + std::to_string(i)});
        layout = widgets_test::build_layout(b, spec);
        // All 30 table entries point at the one layout, so whichever entry a step picks, it works
        // on the four items the tests inspect.
        for (uint32_t k = 0; k < 30; k++) SW(LAYOUT_TABLE + 4 * k, layout);
        for (uint32_t k = 0; k < 3; k++) SW(CUP_NAMES + 4 * k, b.string("CUP NAME " + std::to_string(k)));
        for (uint32_t slot : DOUBLED) {
            SW(SYSTEM + slot, DOUBLE_AT + slot);
            sandbox_fake(DOUBLE_AT + slot, [this, slot](const sandbox_args& a) {
                std::string s = "+" + std::to_string(slot);
                // Service +72 is logged without arguments, because nothing here reads any for it.
                if (slot == 72) {
                    services.push_back(s);
                    R[2] = 1;
                    return;
                }
                // The name is the second argument of +44, +132 and +172 and the first of +40. The
                // remaining services log a plain number.
                if (slot == 44 || slot == 132 || slot == 172) s += " " + std::to_string(a.a[0]) + " " + guest_read_string(a.a[1]);
                else if (slot == 40) s += " " + guest_read_string(a.a[0]);
                else s += " " + std::to_string(a.a[0]);
                services.push_back(s);
                // The four words depend on the sixth character of the name. For "gcar34" that is
                // '4' (0x34), so they become 0x1034, 0x2034, 0x3034 and 0x4034, and the load test
                // can tell that they were carried over.
                if (slot == 40) // the car's records: words 32..35 of the first tell the car
                    for (uint32_t k = 0; k < 4; k++) SW(a.a[1] + 4 * (32 + k), 0x1000 * (k + 1) + LBU(a.a[0] + 5));
                R[2] = slot == 48 ? load_step_answer : 1;
            });
        }
        // Each test starts with nothing new and no cup, so the items it sees are those it planted.
        for (uint32_t k = 0; k < 6; k++) SW(NEW_UNLOCKS + 4 * k, 0);
        SB(NEW_CUP, 0);
        rt.set_clock(10000);
    }
    std::vector<int> shown(void) {
        std::vector<int> v;
        // The cast to a signed byte turns a stored 0xFF into -1, the mark for nothing shown.
        for (uint32_t k = 0; k < 5; k++) v.push_back((int8_t)LBU(SHOWN + k));
        return v;
    }
    frontend_test::item_view item(uint32_t i) { return frontend_test::item_at(layout, i); }
    // The words run: low car words of players 1 and 2, high car words of players 1 and 2, then
    // track words of players 1 and 2. High word bit n is car 32 + n.
    std::vector<uint32_t> new_words(void) {
        std::vector<uint32_t> v;
        for (uint32_t k = 0; k < 6; k++) v.push_back(LW(NEW_UNLOCKS + 4 * k));
        return v;
    }
};

// ---------------------------------------------------------------------------
// The award and the decision

TEST_F(UnlockShowcase, TheCupWinAwardGrantsTheCupsUnlocksAndTheNextCup) {
    // New words hold what the profile lacked. In the first entry the tracks go from 0x7F to 0x3FF
    // and 0x380 is new; in the second 0x180 is owned, so just 0x200 is new and no cup opens. In
    // the last, car 37 (bit 5 of the high word) is left out: 0x1DF is new, and with the owned 0x20
    // the word becomes 0x1FF.
    struct row {
        const char* what;
        uint32_t cup, cars_low, cars_high, tracks;        // the profile before
        std::vector<uint32_t> new_words;                  // afterwards
        uint32_t cars_low_after, cars_high_after, tracks_after, new_cup;
    } rows[] = {
        {"cup 0 opens cup 1", 0, 0x1, 0x0, 0x7F, {0x00200080, 0, 0x2, 0, 0x380, 0}, 0x00200081, 0x2, 0x3FF, 1},
        {"cup 0 with cup 1 open already", 0, 0x0, 0x0, 0x180, {0x00200081, 0, 0x2, 0, 0x200, 0}, 0x00200081, 0x2,
         0x380, 0},
        {"cup 1 opens cup 2", 1, 0x0, 0x0, 0x180, {0, 0, 0xC0, 0, 0xC00, 0}, 0x0, 0xC0, 0xD80, 2},
        {"cup 1 with car 38 open already", 1, 0x0, 0x40, 0x180, {0, 0, 0x80, 0, 0xC00, 0}, 0x0, 0xC0, 0xD80, 0},
        {"cup 2 gives every car but 37", 2, 0x0F, 0x20, 0x0, {0xFFFFFFF0u, 0, 0x1DF, 0, 0, 0}, 0xFFFFFFFFu, 0x1FF, 0x0, 0},
    };
    for (const row& r : rows) {
        for (uint32_t k = 0; k < 6; k++) SW(NEW_UNLOCKS + 4 * k, 0);
        SB(NEW_CUP, 0);
        // The award runs on this flag and clears it, so it is set again for each entry.
        SB(CUP_WON, 1);
        SB(P1 + 34, r.cup);
        SW(P1 + 20, r.cars_low);
        SW(P1 + 24, r.cars_high);
        SW(P1 + 28, r.tracks);
        // The cup points, different for each cup, so the check on table C also shows that the
        // entry went into the right cup's row.
        SW(P1 + 36, 77 + r.cup);
        call(AWARD);
        EXPECT_EQ(new_words(), r.new_words) << r.what;
        EXPECT_EQ(LW(P1 + 20), r.cars_low_after) << r.what;
        EXPECT_EQ(LW(P1 + 24), r.cars_high_after) << r.what;
        EXPECT_EQ(LW(P1 + 28), r.tracks_after) << r.what;
        EXPECT_EQ(LBU(NEW_CUP), r.new_cup) << r.what;
        EXPECT_EQ(LBU(CUP_WON), 0u) << r.what;
        // The cup number selects the table C row. Cups 0 and 1 come up twice in the list with
        // equal points; the later entry ties behind the first, so the top slot reads the same both
        // times.
        EXPECT_EQ(guest_read_string(SAVE + TABLE_C + 80 * r.cup), "ALICE") << r.what;
        EXPECT_EQ(LW(SAVE + TABLE_C + 80 * r.cup + 12), 77 + r.cup) << r.what;
    }
    // Without a won cup nothing happens.
    std::vector<uint8_t> profile = guest_read(P1, 180), save = guest_read(SAVE, 2180);
    // The last award has cleared the flag, so this call must leave the profile and the save block
    // untouched.
    call(AWARD);
    EXPECT_EQ(guest_read(P1, 180), profile);
    EXPECT_EQ(guest_read(SAVE, 2180), save);
}

TEST_F(UnlockShowcase, TheDecisionLooksAtEveryWordAndTheCup) {
    frontend_test::posted().clear();
    call(DECIDE);
    for (uint32_t k = 0; k < 6; k++) {
        // One bit at a time at positions 0, 5, 10, 15, 20 and 25. A decision that skipped a word
        // or looked at its low byte alone would post 85 for one of them.
        SW(NEW_UNLOCKS + 4 * k, 1u << (5 * k));
        call(DECIDE);
        SW(NEW_UNLOCKS + 4 * k, 0);
    }
    SB(NEW_CUP, 2);
    call(DECIDE);
    // Eight decisions: the first with nothing new posts 85, the six words and the cup post 84
    // each.
    EXPECT_EQ(frontend_test::posted(), (std::vector<uint32_t>{85, 84, 84, 84, 84, 84, 84, 84}));
}

TEST_F(UnlockShowcase, TheLowestBitIsTakenAndCleared) {
    const uint32_t W = 0x80050000u;
    struct row {
        uint32_t word, result, after;
    } rows[] = {{0x1, 0, 0}, {0x80000000u, 31, 0}, {0x0A0, 5, 0x080}, {0, 0xFFFFFFFFu, 0}};
    for (const row& r : rows) {
        SW(W, r.word);
        EXPECT_EQ(call(LOWEST_BIT, W), r.result) << std::hex << r.word;
        EXPECT_EQ(LW(W), r.after) << std::hex << r.word;
    }
}

// ---------------------------------------------------------------------------
// The items

TEST_F(UnlockShowcase, ItemsComeInLowestBitOrderWithTheirEventPairs) {
    SW(NEW_UNLOCKS + 0, 0x00000102u); // player 1 cars 1 and 8
    SW(NEW_UNLOCKS + 8, 0x00000001u); // player 1 car 32
    SW(NEW_UNLOCKS + 16, 0x00000800u); // player 1 track choice 11
    SW(NEW_UNLOCKS + 4, 0x00000008u); // player 2 car 3
    SW(NEW_UNLOCKS + 20, 0x00000004u); // player 2 track choice 2
    SB(NEW_CUP, 1);
    // One entry for each call of NEXT, in the order expected: player 1's cars by number with 32
    // from the high word last, then his track choice, then player 2's car and track choice, and
    // the cup at the end. The cup is shown under player 1's name and starts higher, at 210 in
    // place of 300.
    struct step {
        std::vector<int> shown;
        std::string player, name;
        int32_t y;
    } steps[] = {
        {{1, -1, -1, -1, -1}, "ALICE", "GAME CAR 01", 300}, {{8, -1, -1, -1, -1}, "ALICE", "GAME CAR 08", 300},
        {{32, -1, -1, -1, -1}, "ALICE", "GAME CAR 32", 300}, {{-1, 11, -1, -1, -1}, "ALICE", choice_name(11), 300},
        {{-1, -1, 3, -1, -1}, "BOB", "GAME CAR 03", 300},   {{-1, -1, -1, 2, -1}, "BOB", choice_name(2), 300},
        {{-1, -1, -1, -1, 1}, "ALICE", "CUP NAME 1", 210},
    };
    for (const step& s : steps) {
        frontend_test::posted().clear();
        services.clear();
        // The clock differs between the cup and the other items, which shows that the item clock
        // takes the current time and not a leftover value.
        rt.set_clock(20000 + s.y);
        call(NEXT);
        EXPECT_EQ(shown(), s.shown) << s.name;
        EXPECT_EQ(frontend_test::posted(), (std::vector<uint32_t>{139, 10})) << s.name;
        EXPECT_EQ(item(0).text, s.player) << s.name;
        EXPECT_EQ(item(0).y, s.y) << s.name;
        EXPECT_EQ(item(1).text, frontend_test::line_text(239)) << s.name;
        EXPECT_EQ(item(1).y, s.y + 30) << s.name;
        EXPECT_EQ(item(2).text, s.name) << s.name;
        EXPECT_EQ(item(2).y, s.y + 60) << s.name;
        EXPECT_EQ(item(2).x, 320) << s.name;
        EXPECT_EQ(item(3).y, 450) << s.name;
        EXPECT_EQ(LW(ITEM_CLOCK), 20000u + s.y) << s.name;
        // A car in either player's byte asks for its picture through +132 and marks the picture as
        // shown. A track choice makes one service call whose text ends in the object's name.
        if (s.shown[0] >= 0 || s.shown[2] >= 0) {
            int id = s.shown[0] >= 0 ? s.shown[0] : s.shown[2];
            EXPECT_EQ(services, (std::vector<std::string>{"+132 0 " + car_name(id)})) << s.name;
            EXPECT_EQ(LBU(PICTURE_SHOWN), 1u);
        } else if (s.shown[1] >= 0 || s.shown[3] >= 0) {
            int c = s.shown[1] >= 0 ? s.shown[1] : s.shown[3];
            ASSERT_EQ(services.size(), 1u) << s.name;
            EXPECT_EQ(services[0].substr(services[0].rfind(' ') + 1), object_name(c)) << s.name;
        }
    }
    // NEXT clears the bit it shows, so after seven calls the words and the cup byte are all used
    // up.
    EXPECT_EQ(new_words(), (std::vector<uint32_t>(6, 0)));
    EXPECT_EQ(LBU(NEW_CUP), 0u);
    // Nothing left: only the blank and event 10.
    frontend_test::posted().clear();
    call(NEXT);
    EXPECT_EQ(shown(), (std::vector<int>(5, -1)));
    EXPECT_EQ(frontend_test::posted(), (std::vector<uint32_t>{10}));
    // The prompt step gives the fourth item its text and moves it from 450, where NEXT had put it,
    // to 434.
    call(PROMPT);
    EXPECT_EQ(item(3).text, frontend_test::line_text(96));
    EXPECT_EQ(item(3).y, 434);
}

TEST_F(UnlockShowcase, TheItemAdvancesAfterFiveSecondsOnTheClock) {
    SW(NEW_UNLOCKS + 16, 0x1u);
    rt.set_clock(0xFFFFF000u); // the clock wraps while the item shows
    call(NEXT);
    struct row {
        uint32_t now;
        bool advance;
    } rows[] = {{0xFFFFF000u, false}, {0xFFFFF000u + 5000, false}, {0xFFFFF000u + 5001, true}, {0x10000, true}};
    for (const row& r : rows) {
        frontend_test::posted().clear();
        rt.set_clock(r.now);
        call(ADVANCE);
        EXPECT_EQ(frontend_test::posted(), r.advance ? std::vector<uint32_t>{140} : std::vector<uint32_t>{}) << r.now;
    }
}

TEST_F(UnlockShowcase, TheModelIsRequestedOnTheSharedClock) {
    SW(NEW_UNLOCKS + 4, 0x20u); // player 2 car 5
    rt.set_clock(5000);
    call(NEXT);
    // Set after NEXT, so that the first entry is measured from 4000: at 6000 exactly 2000 have
    // passed, which is not yet enough, and at 6001 the request goes out.
    SW(REQUEST_CLOCK, 4000); // another screen asked a second ago
    struct row {
        const char* what;
        uint32_t now, ready, pending;
        bool request;
    } rows[] = {
        {"within two seconds of the last request", 6000, 0, 0, false},
        {"past them", 6001, 0, 0, true},
        {"not again at once", 7000, 0, 0, false},
        {"not while loading", 9000, 0, 1, false},
        {"not once loaded", 9000, 1, 0, false},
        {"again two seconds after", 8002, 0, 0, true},
    };
    for (const row& r : rows) {
        frontend_test::posted().clear();
        rt.set_clock(r.now);
        SB(MODEL_READY, r.ready);
        SB(MODEL_PENDING, r.pending);
        call(REQUEST);
        EXPECT_EQ(frontend_test::posted(), r.request ? std::vector<uint32_t>{50} : std::vector<uint32_t>{}) << r.what;
    }
    EXPECT_EQ(LW(REQUEST_CLOCK), 8002u);
    // A track choice asks for no model.
    SW(NEW_UNLOCKS + 20, 0x1u);
    call(NEXT);
    SB(MODEL_READY, 0);
    SB(MODEL_PENDING, 0);
    rt.set_clock(20000);
    // NEXT has just posted its own events, so the list is emptied before the request step is
    // checked. The clock is far past the last request and no model is ready or pending, which
    // leaves the track choice as the reason for the silence.
    frontend_test::posted().clear();
    call(REQUEST);
    EXPECT_TRUE(frontend_test::posted().empty());
}

TEST_F(UnlockShowcase, ACarsModelLoadsDrawsAndIsReleased) {
    // Bit 2 of player 2's high car word is car 32 + 2 = 34, which the load names "gcar34".
    SW(NEW_UNLOCKS + 12, 0x4u); // player 2 car 34
    call(NEXT);
    // NEXT has already logged the call for the picture; clearing the list leaves just the load's
    // calls to compare.
    services.clear();
    call(MODEL_LOAD);
    EXPECT_EQ(services, (std::vector<std::string>{"+44 0 gcar34", "+72", "+40 gcar34"}));
    for (uint32_t k = 0; k < 4; k++) EXPECT_EQ(LW(CAR_PARAMS + 4 * k), 0x1000 * (k + 1) + '4') << k;
    // The load only starts here. The model counts as pending, not ready, until a draw sees the
    // load step finish.
    EXPECT_EQ(LBU(MODEL_READY), 0u);
    EXPECT_EQ(LBU(MODEL_PENDING), 1u);
    // Draws while loading step the load; the step that finishes swaps the picture out.
    services.clear();
    call(DRAW);
    EXPECT_EQ(services, (std::vector<std::string>{"+48 0", "+140 0"}));
    // With the load step now answering 1, the same draw calls +136 where it called +140 before,
    // and it turns pending into ready.
    load_step_answer = 1;
    services.clear();
    call(DRAW);
    EXPECT_EQ(services, (std::vector<std::string>{"+48 0", "+136 0"}));
    EXPECT_EQ(LBU(MODEL_READY), 1u);
    EXPECT_EQ(LBU(MODEL_PENDING), 0u);
    EXPECT_EQ(LBU(PICTURE_SHOWN), 0u);
    services.clear();
    call(DRAW);
    EXPECT_TRUE(services.empty()) << "the loaded model is drawn by the car view, not loaded again";
    call(RELEASE);
    EXPECT_EQ(services, (std::vector<std::string>{"+36 0"}));
    EXPECT_EQ(LBU(MODEL_READY), 0u);
}

TEST_F(UnlockShowcase, ATrackChoiceSpinsOnTheTurntableAndLeavesTheRegistry) {
    SW(NEW_UNLOCKS + 16, 0x10u); // player 1 track choice 4
    services.clear();
    call(NEXT);
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services[0].substr(0, 5), "+172 ");
    EXPECT_EQ(services[0].substr(services[0].rfind(' ') + 1), object_name(4));
    services.clear();
    call(DRAW);
    EXPECT_TRUE(services.empty()) << "no car services for a track choice";
    // An object put up through +172 is given back through +176, whereas a car's model is released
    // through +36.
    call(RELEASE);
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services[0].substr(0, 5), "+176 ");
    // The steps around the items run on the layout: the enter fades up, the leave down.
    constexpr uint32_t FADE_LEAVING = 0x800D2770u;
    // Planted as 1 so that the enter step has something to clear; the leave step must set it again
    // at the end.
    SB(FADE_LEAVING, 1);
    call(ENTER);
    EXPECT_EQ(LBU(FADE_LEAVING), 0u);
    call(REMEASURE_1);
    call(REMEASURE_2);
    call(MOTION);
    // Copies guest memory from 0x80010000 up to 0x80200000, so a write by the empty step anywhere
    // in that range would show.
    std::vector<uint8_t> before = guest_read(0x80000000u + 0x10000, 0x1F0000);
    call(NOTHING);
    EXPECT_EQ(guest_read(0x80000000u + 0x10000, 0x1F0000), before) << "the empty step changes nothing";
    call(LEAVE);
    EXPECT_EQ(LBU(FADE_LEAVING), 1u);
}

TEST_F(UnlockShowcase, StartIsReadFromThePresentedItemsPlayer) {
    // The translators are spied on: the step hands start alone to the presented player's.
    std::vector<std::string> translated;
    // Both translators are replaced, so the log tells which player's was called and with what
    // mask. They answer 0, so the input step sees no button.
    sandbox_fake(0x80086CD8u, [&translated](const sandbox_args& a) {
        translated.push_back("player 1 mask " + std::to_string(a.a[0]));
        R[2] = 0;
    });
    sandbox_fake(0x80087088u, [&translated](const sandbox_args& a) {
        translated.push_back("player 2 mask " + std::to_string(a.a[0]));
        R[2] = 0;
    });
    struct row {
        const char* what;
        // word is a byte offset into the new-unlock words: 0 and 16 are player 1's cars and
        // tracks, 12 and 20 player 2's high cars and tracks. The cup entry writes a zero bit and
        // sets the cup byte.
        uint32_t word, bit, cup;
        std::vector<std::string> translated;
    } rows[] = {
        {"player 1's car", 0, 0x1, 0, {"player 1 mask 64"}},
        {"player 1's track choice", 16, 0x1, 0, {"player 1 mask 64"}},
        {"player 2's car", 12, 0x1, 0, {"player 2 mask 64"}},
        {"player 2's track choice", 20, 0x1, 0, {"player 2 mask 64"}},
        {"a cup", 0, 0, 2, {"player 1 mask 64"}},
        {"nothing", 0, 0, 0, {}},
    };
    for (const row& r : rows) {
        for (uint32_t k = 0; k < 6; k++) SW(NEW_UNLOCKS + 4 * k, 0);
        SW(NEW_UNLOCKS + r.word, r.bit);
        SB(NEW_CUP, r.cup);
        // NEXT puts the planted item on show, and the input step reads the player from there. With
        // nothing shown no translator is called at all; a cup belongs to player 1.
        call(NEXT);
        translated.clear();
        call(INPUT);
        EXPECT_EQ(translated, r.translated) << r.what;
    }
}

} // namespace

// The progress password on test-made card images through the real card layer, the real
// password encoder, pads, translators and state machine: the first check noting both
// passwords, a change with the game's save on a card (the saves loaded), a change with a
// slot that does not answer as needed, a change shown to its player, both players'
// passwords shown in turn with their own pads only, the five-second lock over the clock's
// wrap, a short memo's empty second row, and the screen's steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recomp/game_cup_support.h"
#include "tests/recomp/game_input_support.h"

using namespace cup_test;
using namespace input_test;
using frontend_test::item_view;
using frontend_test::set_pads;

namespace {

constexpr uint32_t PROFILE_1 = frontend_test::PROFILE_1, PROFILE_2 = frontend_test::PROFILE_2;
constexpr uint32_t PASSWORD_TEXT = 0x8006A140u, BUFFER = 0x80070000u;

class CupPassword : public ::testing::Test {
protected:
    cup_runtime rt;
    void SetUp() override {
        rt.start();
        guest_write_string(MEMO_1, "-");
        guest_write_string(MEMO_2, "-");
        SW(PROFILE_1 + frontend_test::PROFILE_TRACKS_AT, 0x5);
        SW(PROFILE_2 + frontend_test::PROFILE_TRACKS_AT, 0x30);
    }
    void TearDown() override { rt.stop(); }
    // The encoder's password of a profile.
    static std::string password(uint32_t profile) {
        frontend_test::call(PASSWORD_TEXT, profile, BUFFER);
        return guest_read_string(BUFFER, 32);
    }
    static std::string memo(uint32_t player) { return guest_read_string(player == 0 ? MEMO_1 : MEMO_2, 32); }
    static card_image card_with_save(uint32_t id) {
        card_image c;
        c.add_file(frontend_test::frontend_runtime::save_name(), {1},
                   frontend_test::frontend_runtime::save_file(id, frontend_test::pattern_bytes(2180, 2), {}));
        return c;
    }
    uint32_t screen(void) const { return rt.layouts[2]; }
};

TEST_F(CupPassword, TheFirstCheckNotesBothPasswordsAndFindsNoChange) {
    sandbox_call(PW_CHECK);
    EXPECT_EQ(memo(0), password(PROFILE_1));
    EXPECT_EQ(memo(1), password(PROFILE_2));
    EXPECT_EQ(memo(0).size(), 20u);
    EXPECT_TRUE(cup_runtime::take_posts().empty());
    EXPECT_EQ(LBU(PW_SHOW) | LBU(PW_SHOW + 1), 0u);
    EXPECT_EQ(rt.fe.frame_ends, 0) << "no card was asked";
    // Unchanged progress: again nothing.
    sandbox_call(PW_CHECK);
    EXPECT_TRUE(cup_runtime::take_posts().empty());
    EXPECT_EQ(rt.fe.frame_ends, 0);
}

TEST_F(CupPassword, AChangeWithTheGamesSaveOnACardNotesBothAndLoadsTheSaves) {
    sandbox_call(PW_CHECK);
    SW(PROFILE_2 + frontend_test::PROFILE_TRACKS_AT, 0x31); // player 2 progresses
    guest_write_string(MEMO_1, "OLD ONE");
    rt.fe.insert_card(1, card_with_save(77));
    SW(frontend_test::CARD_RECORDS + 2180, 0);
    sandbox_call(PW_CHECK);
    EXPECT_EQ(cup_runtime::take_posts(), std::vector<uint32_t>{38});
    EXPECT_EQ(memo(0), password(PROFILE_1)) << "both noted, changed or not";
    EXPECT_EQ(memo(1), password(PROFILE_2));
    EXPECT_EQ(LBU(PW_SHOW) | LBU(PW_SHOW + 1), 0u) << "no password is shown";
    EXPECT_EQ(LW(frontend_test::CARD_RECORDS + 2180), 77u) << "slot 1's save record loaded";
}

TEST_F(CupPassword, AChangeWithASlotThatDoesNotAnswerAsNeededReportsTheCards) {
    sandbox_call(PW_CHECK);
    std::string noted = memo(1);
    SW(PROFILE_2 + frontend_test::PROFILE_TRACKS_AT, 0x31);
    // Slot 0 holds a card without the game's save; slot 1 none.
    rt.fe.insert_card(0);
    sandbox_call(PW_CHECK);
    EXPECT_EQ(cup_runtime::take_posts(), std::vector<uint32_t>{41});
    EXPECT_EQ(memo(1), noted) << "the old text stays";
    EXPECT_EQ(LBU(PW_SHOW + 1), 0u);
    // The card taken out: both slots answer alike and the change is shown.
    rt.fe.remove_card(0);
    sandbox_call(PW_CHECK);
    EXPECT_TRUE(cup_runtime::take_posts().empty());
    EXPECT_EQ(memo(1), password(PROFILE_2));
    EXPECT_EQ(LBU(PW_SHOW), 0u);
    EXPECT_EQ(LBU(PW_SHOW + 1), 1u);
}

TEST_F(CupPassword, BothChangedPasswordsAreShownInTurnEachClosedOnlyByItsPlayer) {
    sandbox_call(PW_CHECK);
    SW(PROFILE_1 + frontend_test::PROFILE_TRACKS_AT, 0x7);
    SW(PROFILE_2 + frontend_test::PROFILE_TRACKS_AT, 0x31);
    sandbox_call(PW_CHECK);
    EXPECT_EQ(LBU(PW_SHOW), 1u);
    EXPECT_EQ(LBU(PW_SHOW + 1), 1u);
    struct turn {
        uint32_t player;
        std::string caption;
        uint16_t confirm, start;
        std::vector<uint32_t> confirm_events, start_events;
    } turns[] = {{0, "ANNA!", CROSS, START, {26}, {1}}, {1, "BORIS!", CROSS, START, {29}, {2}}};
    uint32_t clock = 40000;
    for (const turn& t : turns) {
        SCOPED_TRACE(t.caption);
        rt.fe.rt.set_clock(clock);
        sandbox_call(PW_DECIDE);
        EXPECT_EQ(cup_runtime::take_posts(), std::vector<uint32_t>{39});
        EXPECT_EQ(LW(PW_STAMP), clock);
        rt.fe.texture_sets.clear();
        sandbox_call(PW_SETUP);
        EXPECT_EQ(rt.fe.texture_sets, std::vector<std::string>{"<none>"}) << "no backdrop";
        EXPECT_EQ(LBU(frontend_test::FADE_MODE), 1u);
        EXPECT_EQ(LBU(PW_SHOW + t.player), 0u);
        EXPECT_EQ(LBU(PW_SHOWN), t.player == 0 ? 1u : 0u);
        EXPECT_EQ(LBU(PW_SHOWN + 1), t.player == 0 ? 0u : 1u);
        std::string pw = password(t.player == 0 ? PROFILE_1 : PROFILE_2);
        const item_view rows[6] = {{"INTRO", 320, 155, 0, 0, 1, 1, 255, 255, 255},
                                   {"CHECKING", 320, 181, 0, 0, 1, 1, 255, 255, 255},
                                   {"WRITE IT DOWN", 320, 207, 0, 0, 1, 1, 255, 255, 255},
                                   {t.caption, 320, 233, 0, 0, 1, 1, 255, 255, 255},
                                   {pw.substr(0, 10), 320, 259, 0, 0, 1, 1, 255, 255, 255},
                                   {pw.substr(10, 10), 320, 285, 0, 0, 1, 1, 255, 255, 255}};
        for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(item(screen(), i), rows[i]) << i;
        // Locked for five seconds; then only the shown player's pad counts.
        uint32_t other = t.player == 0 ? 1 : 0;
        rt.fe.rt.set_clock(clock + 5000);
        EXPECT_TRUE(cup_runtime::press(t.player == 0 ? t.confirm : 0, t.player == 1 ? t.confirm : 0, PW_INPUT).empty());
        rt.fe.rt.set_clock(clock + 5001);
        EXPECT_TRUE(cup_runtime::press(other == 0 ? CROSS | START : 0, other == 1 ? CROSS | START : 0, PW_INPUT).empty())
            << "the other player's pad";
        EXPECT_EQ(cup_runtime::press(t.player == 0 ? t.start : 0, t.player == 1 ? t.start : 0, PW_INPUT), t.start_events);
        EXPECT_EQ(cup_runtime::press(t.player == 0 ? t.confirm : 0, t.player == 1 ? t.confirm : 0, PW_INPUT),
                  t.confirm_events);
        clock += 9000;
    }
    sandbox_call(PW_DECIDE);
    EXPECT_EQ(cup_runtime::take_posts(), std::vector<uint32_t>{40});
}

TEST_F(CupPassword, TheLockHoldsAcrossTheClocksWrap) {
    SB(PW_SHOWN, 1);
    SB(PW_SHOWN + 1, 0);
    struct row {
        uint32_t stamp, now;
        bool open;
    } rows[] = {{0xFFFFF000u, 0xFFFFF010u, false}, // the sum stamp + 5000 has wrapped, the clock not yet
                {0xFFFFF000u, 0x100, false}, {0xFFFFF000u, 0x389, true}, {0xFFFFFFFFu, 4999, false},
                {0xFFFFFFFFu, 5000, true}};
    for (const row& r : rows) {
        SW(PW_STAMP, r.stamp);
        rt.fe.rt.set_clock(r.now);
        EXPECT_EQ(cup_runtime::press(CROSS, 0, PW_INPUT), r.open ? std::vector<uint32_t>{26} : std::vector<uint32_t>{})
            << r.stamp << " " << r.now;
    }
    // Neither flag: no pad is read.
    SB(PW_SHOWN, 0);
    EXPECT_TRUE(cup_runtime::press(CROSS, CROSS, PW_INPUT).empty());
}

TEST_F(CupPassword, AShortMemoShowsAnEmptySecondRow) {
    // A six-character memo with old bytes behind its end.
    guest_write(MEMO_2, std::vector<uint8_t>(32, 'Z').data(), 32);
    guest_write_string(MEMO_2, "ABCDEF");
    SB(PW_SHOW, 0);
    SB(PW_SHOW + 1, 1);
    sandbox_call(PW_SETUP);
    EXPECT_EQ(item(screen(), 3).text, "BORIS!");
    EXPECT_EQ(item(screen(), 4).text, "ABCDEF");
    EXPECT_EQ(item(screen(), 5).text, "") << "nothing read past the memo's end";
    // Exactly ten: the second row empty too; a long memo is cut to ten a row.
    guest_write_string(MEMO_2, "0123456789");
    SB(PW_SHOW + 1, 1);
    sandbox_call(PW_SETUP);
    EXPECT_EQ(item(screen(), 4).text, "0123456789");
    EXPECT_EQ(item(screen(), 5).text, "");
    guest_write_string(MEMO_2, "0123456789abcdefghijKLMNO");
    SB(PW_SHOW + 1, 1);
    sandbox_call(PW_SETUP);
    EXPECT_EQ(item(screen(), 5).text, "abcdefghij") << "ten a row";
}

TEST_F(CupPassword, TheScreenReplacesItsTextsAndDrawsThemUntilTheFadeDown) {
    rt.trace(0x800831ECu, "remeasure", 1);
    sandbox_call(PW_UPDATE);
    EXPECT_EQ(rt.take_calls(), std::vector<std::string>{"remeasure " + std::to_string((int32_t)screen())});
    rt.fe.draws.clear();
    sandbox_call(PW_DRAW);
    SB(frontend_test::FADE_LEAVING, 1);
    sandbox_call(PW_DRAW);
    ASSERT_EQ(rt.fe.draws.size(), 2u);
    EXPECT_EQ(rt.fe.draws[0].layout, screen());
    EXPECT_EQ(rt.fe.draws[0].item, ~0u);
    EXPECT_EQ(rt.fe.draws[0].hidden, 0u);
    EXPECT_EQ(rt.fe.draws[1].hidden, 1u);
}

} // namespace

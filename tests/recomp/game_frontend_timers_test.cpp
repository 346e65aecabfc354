// Hold-to-repeat and the front end's timers on a scripted frame clock through the real clock
// service and the real state machine's post: a held button repeats first after 500 ms and
// then every 250 ms, also across the clock's wrap; a stamp just before the wrap does not fire
// at once; the delay's steps; players other than 1 and 2 touch nothing; the timed jingle's
// sound and its event 73; the main menu's auto-step stamps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recomp/game_frontend_support.h"

using namespace frontend_test;

namespace {

constexpr uint32_t DELAYS = 0x800D2780u, STAMPS = 0x800D2788u, JINGLE_STAMP = 0x800D2790u;
constexpr uint32_t AUTO_STAMPS = 0x800D279Cu;
constexpr uint32_t FRAME_MS = 17;

class FrontEndTimers : public ::testing::Test {
protected:
    light_runtime rt;
    void SetUp() override { rt.start(); }
    static uint32_t due(uint32_t player) { return call(REPEAT_DUE, player); }
};

// The screens' repeat as the menus run it, one frame: while the button is held and a repeat
// is due the event is offered again, the delay steps and the time is stamped; once released
// the delay stops. The frame clock of every offer is kept.
struct repeater {
    uint32_t player;
    bool repeating = false;
    std::vector<uint32_t> offers;
    void frame(uint32_t now, bool held) {
        SW(FRAME_CLOCK_WORD, now);
        if (held && call(REPEAT_DUE, player) == 1) {
            offers.push_back(now);
            call(REPEAT_STEP, player);
            call(REPEAT_STAMP, player);
            repeating = true;
        } else if (!held && repeating) {
            sandbox_call(player == 0 ? REPEAT_RESET_1 : REPEAT_RESET_2);
            repeating = false;
        }
    }
};

TEST_F(FrontEndTimers, AHeldButtonRepeatsAfterHalfASecondThenEveryQuarterAlsoAcrossTheWrap) {
    struct run {
        const char* what;
        uint32_t start;
    } runs[] = {{"early in the clock", 40000}, {"the wrap falls between repeats", 0xFFFFFFFFu - 600}};
    for (const run& r : runs) {
        SCOPED_TRACE(r.what);
        for (uint32_t p = 0; p < 2; p++) {
            SW(DELAYS + 4 * p, 0);
            SW(STAMPS + 4 * p, r.start - 100000);
        }
        repeater rep;
        rep.player = 1;
        uint32_t now = r.start;
        for (int f = 0; f < 90; f++, now += FRAME_MS) rep.frame(now, f < 70); // held for 70 frames
        // The press frame offers at once (the translator's own event is still pending then);
        // the next offers follow the delays.
        ASSERT_GE(rep.offers.size(), 4u);
        EXPECT_EQ(rep.offers[0], r.start);
        for (size_t k = 1; k < rep.offers.size(); k++) {
            uint32_t gap = rep.offers[k] - rep.offers[k - 1];
            uint32_t delay = k == 1 ? 500 : 250;
            EXPECT_GT(gap, delay) << "offer " << k;
            EXPECT_LE(gap, delay + FRAME_MS) << "offer " << k << ": the first frame after the delay";
        }
        EXPECT_EQ(rep.offers.size(), 4u) << "70 frames of 17 ms: the press, then 510, 765 and 1020 ms";
        EXPECT_EQ(LW(DELAYS + 4), 0u) << "released: the delay stopped";
        EXPECT_EQ(LW(DELAYS), 0u) << "player 1 untouched";
    }
}

TEST_F(FrontEndTimers, AStampJustBeforeTheClockWrapsWaitsItsWholeDelay) {
    // The sum stamp + delay wraps to a small number well before the clock does.
    const uint32_t stamp = 0xFFFFFF00u;
    SW(STAMPS, stamp);
    SW(DELAYS, 500);
    struct row {
        uint32_t now, due;
    } rows[] = {{stamp, 0}, {stamp + 0x10, 0}, {stamp + 499, 0}, {stamp + 500, 0}, {stamp + 501, 1}, {stamp + 9000, 1}};
    for (const row& r : rows) {
        rt.set_clock(r.now);
        EXPECT_EQ(due(0), r.due) << "clock " << std::hex << r.now;
    }
    // A stamp ahead of the clock is not due, however far ahead.
    for (uint32_t ahead : {1u, 500u, 501u, 0x10000000u}) {
        SW(STAMPS, 40000 + ahead);
        rt.set_clock(40000);
        EXPECT_EQ(due(0), 0u) << "stamp " << ahead << " ms ahead";
    }
    // A never-stamped player with no delay is due as soon as the clock has moved.
    SW(STAMPS + 4, 0);
    SW(DELAYS + 4, 0);
    rt.set_clock(0);
    EXPECT_EQ(due(1), 0u);
    rt.set_clock(17);
    EXPECT_EQ(due(1), 1u);
}

TEST_F(FrontEndTimers, TheDelayStepsTo500ThenHalvesNoLowerThan250) {
    struct row {
        uint32_t from, to;
    } rows[] = {{0, 500}, {500, 250}, {250, 250}, {1000, 500}, {600, 300}, {499, 250}, {1, 250}, {0xFFFFFFFFu, 0x7FFFFFFFu}};
    for (const row& r : rows) {
        SW(DELAYS + 4, r.from);
        call(REPEAT_STEP, 1);
        EXPECT_EQ(LW(DELAYS + 4), r.to) << r.from;
    }
    SW(DELAYS, 250);
    SW(DELAYS + 4, 500);
    sandbox_call(REPEAT_RESET_1);
    EXPECT_EQ(LW(DELAYS), 0u);
    EXPECT_EQ(LW(DELAYS + 4), 500u);
    sandbox_call(REPEAT_RESET_2);
    EXPECT_EQ(LW(DELAYS + 4), 0u);
    // Only the low byte names the player.
    rt.set_clock(777);
    call(REPEAT_STAMP, 0x101);
    EXPECT_EQ(LW(STAMPS + 4), 777u);
}

TEST_F(FrontEndTimers, PlayersOtherThanTheTwoRepeatNothingAndChangeNothing) {
    std::vector<uint32_t> words = {250, 500, 1000, 2000, 3000, 0, 0, 4000, 5000};
    for (uint32_t player : {2u, 3u, 255u}) {
        SCOPED_TRACE(player);
        guest_write_words(DELAYS, words);
        rt.set_clock(900000);
        call(REPEAT_STAMP, player);
        call(REPEAT_STEP, player);
        EXPECT_EQ(due(player), 0u);
        std::vector<uint32_t> now;
        for (uint32_t i = 0; i < words.size(); i++) now.push_back(LW(DELAYS + 4 * i));
        EXPECT_EQ(now, words) << "the delays, the stamps, the jingle's stamp and what follows";
    }
}

TEST_F(FrontEndTimers, TheTimedJinglePlaysOnceAndOffersEvent73AfterMoreThan1800Ms) {
    struct run {
        const char* what;
        uint32_t start;
    } runs[] = {{"early", 5000}, {"across the wrap", 0xFFFFFFFFu - 1000}};
    for (const run& r : runs) {
        SCOPED_TRACE(r.what);
        machine_listing({73});
        rt.log.clear();
        rt.set_clock(r.start);
        sandbox_call(JINGLE_START);
        EXPECT_EQ(rt.log, std::vector<std::string>{"sound 54"});
        EXPECT_EQ(LW(JINGLE_STAMP), r.start);
        for (uint32_t t : {17u, 1000u, 1799u, 1800u}) {
            rt.set_clock(r.start + t);
            sandbox_call(JINGLE_UPDATE);
            EXPECT_TRUE(posted().empty()) << t;
        }
        rt.set_clock(r.start + 1801);
        sandbox_call(JINGLE_UPDATE);
        EXPECT_EQ(posted(), std::vector<uint32_t>{73});
        EXPECT_EQ(pending(), 73);
        clear_pending();
        rt.set_clock(r.start + 5000);
        sandbox_call(JINGLE_UPDATE);
        EXPECT_EQ(posted(), (std::vector<uint32_t>{73, 73})) << "offered again on every later update";
        EXPECT_EQ(rt.log.size(), 1u) << "the sound only at the start";
    }
}

TEST_F(FrontEndTimers, TheAutoStepStampsTakeTheClock) {
    SW(AUTO_STAMPS, 1);
    SW(AUTO_STAMPS + 4, 2);
    rt.set_clock(31337);
    sandbox_call(AUTO_STAMP_1);
    EXPECT_EQ(LW(AUTO_STAMPS), 31337u);
    EXPECT_EQ(LW(AUTO_STAMPS + 4), 2u);
    rt.set_clock(31338);
    sandbox_call(AUTO_STAMP_2);
    EXPECT_EQ(LW(AUTO_STAMPS + 4), 31338u);
    EXPECT_EQ(LW(AUTO_STAMPS), 31337u);
}

} // namespace
